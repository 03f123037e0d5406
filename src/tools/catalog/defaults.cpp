#include "tools/catalog/defaults.h"

#include "tools/registry/adapters.h"

namespace tolvin::catalog {

std::vector<ToolPtr> ForPlacement(const std::string& home, installmode::PlacementTier placement,
                                  bool on_user_request, bool force) {
  std::vector<ToolPtr> tools;
  for (registry::RegisteredTool& t : registry::NewTools({.home = home,
                                     .placement = placement,
                                     .on_user_request = on_user_request,
                                     .force = force})) {
    tools.push_back(std::move(t.tool));
  }
  return tools;
}

std::vector<ToolPtr> Default(const std::string& home, installmode::InstallMode mode) {
  return ForPlacement(home, mode == installmode::InstallMode::kManaged
                                ? installmode::PlacementTier::kSystem
                                : installmode::PlacementTier::kUser);
}

installmode::PlacementTier DaemonPlacement(installmode::InstallMode mode,
                                           const std::filesystem::path& system_home) {
  return installmode::EffectivePlacement(mode == installmode::InstallMode::kManaged
                                             ? installmode::PlacementTier::kSystem
                                             : installmode::PlacementTier::kUser,
                                         system_home);
}

}  // namespace tolvin::catalog
