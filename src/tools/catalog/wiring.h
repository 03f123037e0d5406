// Wiring of the tool catalog ("catalogfx"): the registered tools
// (tools/registry/tools.h) in catalog order, each built for the daemon's
// home and install tier, and the cache of their last known versions.
#pragma once

#include <filesystem>

#include "daemon/installmode/installmode.h"
#include "lifecycle/lifecycle.h"

namespace tolvin::catalog {

// Provides catalog::Catalog and toolversion::Cache. Needs runspace::Handles
// and the install tier (eventpb::v1::InstallTier). The catalog's tools place
// their hooks in the system tier when the install is managed or the system
// install marker exists under `system_home`.
void Wire(lifecycle::Container& c,
          const std::filesystem::path& system_home = installmode::kSystemConfigHome);

}  // namespace tolvin::catalog
