#include "tools/catalog/wiring.h"

#include <string>
#include <vector>

#include "daemon/installmode/installmode.h"
#include "daemon/runspace/runspace.h"
#include "intake/toolversion/toolversion.h"
#include "storage/eventpb/eventpb.h"
#include "tools/catalog/catalog.h"
#include "tools/registry/adapters.h"

namespace tolvin::catalog {

void Wire(lifecycle::Container& c) {
  const std::string m = "catalogfx";
  c.Provide<Catalog>(
      m, "catalog::Wire", [](lifecycle::Container& c) -> Result<std::shared_ptr<Catalog>> {
        TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
        TOLVIN_ASSIGN_OR_RETURN(auto tier, c.Get<eventpb::v1::InstallTier>());
        const adapter::Setup setup{.home = handles->Home().string(),
                                   .placement = *tier == eventpb::v1::INSTALL_TIER_MANAGED
                                                    ? installmode::PlacementTier::kSystem
                                                    : installmode::PlacementTier::kUser};
        std::vector<ToolPtr> tools;
        for (registry::RegisteredTool& t : registry::NewTools(setup))
          tools.push_back(std::move(t.tool));
        TOLVIN_ASSIGN_OR_RETURN(Catalog cat, Catalog::New(std::move(tools)));
        return std::make_shared<Catalog>(std::move(cat));
      });
  c.Provide<toolversion::Cache>(
      m, "toolversion::Cache",
      [](lifecycle::Container&) -> Result<std::shared_ptr<toolversion::Cache>> {
        return std::make_shared<toolversion::Cache>();
      });
}

}  // namespace tolvin::catalog
