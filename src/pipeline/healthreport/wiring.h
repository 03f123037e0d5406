// Wiring of the health report: binds the daemon's components to the
// report's sources and provides the reporter the control server and the
// scheduler's health job share.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::healthreport {

// Provides healthreport::Reporter. Needs health::Registry,
// resourcebounds::Bounds, runspace::Handles, policy::Provider,
// deviceid::Resolver and BuildVersion;
// uses store::Store and wedge::Watchdog when the daemon has them.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::healthreport
