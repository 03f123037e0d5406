// resourceboundsfx: logs the installed bounds and runs the memory watchdog
// while the daemon runs (only when there is a hard ceiling).
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::resourcebounds {

// Needs: Bounds (supplied by the launch), log::Logger.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::resourcebounds
