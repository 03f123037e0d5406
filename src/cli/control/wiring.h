// The control socket's wiring: builds the server from the daemon's
// components, listens and re-reads the privacy and echo-local markers when
// the daemon starts, serves in the background, and shuts the server down and
// removes the socket when the daemon stops. A serving failure is logged and
// stops the daemon with kServeFailedExitCode.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::control {

// The daemon's exit status after its control server failed: a failure, which
// both the service unit (restart on failure) and `daemon --supervise` restart.
inline constexpr int kServeFailedExitCode = 1;

void Wire(lifecycle::Container& c);

}  // namespace tolvin::control
