// Wiring of the health report: adapts the daemon's components to the
// report's readers and provides the control server's health reporter.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::healthreport {

// Provides control::HealthReporter. Needs health::Registry,
// resourcebounds::Bounds, runspace::Handles, policy::Provider,
// deviceid::Resolver and BuildVersion;
// uses store::Store and wedge::Watchdog when the daemon has them.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::healthreport
