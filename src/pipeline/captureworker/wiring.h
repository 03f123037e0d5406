// Runs the capture passes as the supervised worker "git-snapshot", the last
// worker to start and the first to stop. Needs the Capturer and the
// Snapshotter of the git-snapshot wiring, the policy provider and the
// health registry; the wedge watchdog when there is one.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::captureworker {

void Wire(lifecycle::Container& c);

}  // namespace tolvin::captureworker
