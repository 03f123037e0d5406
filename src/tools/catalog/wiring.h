// Wiring of the tool catalog ("catalogfx"): the registered tools
// (tools/registry/tools.h) in catalog order, each built for the daemon's
// home and install tier, and the cache of their last known versions.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::catalog {

// Provides catalog::Catalog and toolversion::Cache. Needs runspace::Handles
// and the install tier (egress::v1::InstallTier).
void Wire(lifecycle::Container& c);

}  // namespace tolvin::catalog
