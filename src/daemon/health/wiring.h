// Wiring of the health registry: the daemon's one Registry.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::health {

// Provides health::Registry (on the wall clock).
void Wire(lifecycle::Container& c);

}  // namespace tolvin::health
