// The configuration's wiring: the loaded record handed to the container.
#pragma once

#include <memory>

#include "daemon/config/config.h"
#include "lifecycle/lifecycle.h"

namespace tolvin::config {

// Supplies `cfg` as itself and each section under its own type: the logging,
// control and runspace sections only when present, the others as their
// accessors give them, the cloud section as a copy.
void Wire(lifecycle::Container& c, std::shared_ptr<Configuration> cfg);

}  // namespace tolvin::config
