// Wiring of the wedge watchdog: built at assembly (even when no worker
// watches), polling from its start hook until its stop hook.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::wedge {

// Whether something relaunches the daemon when it exits (the service and
// supervised runs), supplied by the daemon's assembly.
struct Relaunched {
  bool value = false;
};

// Provides wedge::Watchdog over the run space's wedge.json. Needs
// runspace::Handles, Relaunched and log::Logger. A stall within the
// restart budget asks the container to shut down with exit code 71, with a
// forced exit 20 s later.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::wedge
