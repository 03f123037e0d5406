// Wiring of the wedge watchdog: built at assembly (even when no worker
// watches), polling from its start hook until its stop hook.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::wedge {

// Provides wedge::Watchdog over the run space's wedge.json. Needs
// runspace::Handles, the run mode (eventpb::v1::RunMode: the service and
// supervised modes relaunch the daemon) and log::Logger. A stall within the
// restart budget asks the container to shut down with exit code 71, with a
// forced exit 20 s later.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::wedge
