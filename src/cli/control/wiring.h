// The control socket's wiring: builds the server from the daemon's
// components, listens and re-reads the privacy and echo-local markers when
// the daemon starts, serves in the background, and shuts the server down and
// removes the socket when the daemon stops. A serving failure stops the
// daemon with exit code 0.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::control {

void Wire(lifecycle::Container& c);

}  // namespace tolvin::control
