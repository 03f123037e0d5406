#include "tools/catalog/wiring.h"

#include <string>

#include "daemon/installmode/installmode.h"
#include "daemon/runspace/runspace.h"
#include "intake/toolversion/toolversion.h"
#include "storage/eventpb/eventpb.h"
#include "tools/catalog/catalog.h"
#include "tools/claude/adapter.h"

namespace tolvin::catalog {

void Wire(lifecycle::Container& c) {
  const std::string m = "catalogfx";
  c.Provide<Catalog>(
      m, "catalog::Wire", [](lifecycle::Container& c) -> Result<std::shared_ptr<Catalog>> {
        TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
        TOLVIN_ASSIGN_OR_RETURN(auto tier, c.Get<eventpb::v1::InstallTier>());
        // The store directory's parent is the run directory, whose parent is
        // the home.
        const std::string home = handles->StoreDir().Path().parent_path().parent_path().string();
        const installmode::PlacementTier placement = *tier == eventpb::v1::INSTALL_TIER_MANAGED
                                                         ? installmode::PlacementTier::kSystem
                                                         : installmode::PlacementTier::kUser;
        TOLVIN_ASSIGN_OR_RETURN(Catalog cat,
                                Catalog::New({std::make_shared<claude::Adapter>(
                                    claude::Options{.home = home, .placement = placement})}));
        return std::make_shared<Catalog>(std::move(cat));
      });
  c.Provide<toolversion::Cache>(
      m, "toolversion::Cache",
      [](lifecycle::Container&) -> Result<std::shared_ptr<toolversion::Cache>> {
        return std::make_shared<toolversion::Cache>();
      });
}

}  // namespace tolvin::catalog
