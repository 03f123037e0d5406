// Builds the scheduler's jobs from the daemon's components and runs the loop
// as the supervised worker "scheduler", started after the tailer.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::scheduler {

void Wire(lifecycle::Container& c);

}  // namespace tolvin::scheduler
