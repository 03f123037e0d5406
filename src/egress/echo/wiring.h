// Wiring of the echo-local switch ("echofx").
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::echo {

// Provides echo::EchoToggle over the run space's echo-local marker; a
// marker that cannot be read fails the daemon's assembly. No hooks: the
// control server syncs the toggle from its marker when it starts.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::echo
