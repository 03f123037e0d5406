// The registered tools (tools/registry/tools.h) for command tests, with every
// machine-wide file under a scratch system root (adapter::Setup::system_root),
// so that system-tier wiring never reaches the real /etc.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cmd/ops.h"
#include "cli/cmd/system_install.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "testing/captured_file.h"
#include "tools/catalog/catalog.h"
#include "tools/registry/adapters.h"

namespace tolvin::test {

// The tools' machine-wide files under one root: a tool's "/etc/<tool>/..."
// is "<root>/etc/<tool>/...".
class ToolSandbox {
 public:
  // `env` answers every variable the tools read (HOME, PATH, their own),
  // less the tools' location variables (cmd::kToolLocationVars), which
  // could move a machine-wide file out of the root.
  ToolSandbox(std::filesystem::path system_root, appinfo::EnvLookup env)
      : root_(std::move(system_root)), env_(std::move(env)) {}

  const std::filesystem::path& root() const { return root_; }

  // The machine-wide hook files present now, backups left out.
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(root_)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      if (e.is_regular_file() && e.path().extension() != ".bak") out.push_back(e.path());
    }
    return out;
  }

  // Every registered tool, wiring at the user's own request.
  std::vector<catalog::ToolPtr> Build(const std::string& home,
                                      installmode::PlacementTier tier) const {
    const appinfo::EnvLookup base = env_;
    appinfo::EnvLookup env = [base](const std::string& name) -> std::optional<std::string> {
      if (std::ranges::find(cmd::kToolLocationVars, name) != std::end(cmd::kToolLocationVars)) {
        return std::nullopt;
      }
      return base(name);
    };
    std::vector<catalog::ToolPtr> out;
    for (registry::RegisteredTool& t : registry::NewTools({.home = home,
                                       .placement = tier,
                                       .env = env,
                                       .on_user_request = true,
                                       .system_root = root_.string()})) {
      out.push_back(std::move(t.tool));
    }
    return out;
  }

  // How many registered tools the system tier wires in a machine-wide file
  // (one file each).
  std::size_t MachineWide() const {
    return cmd::PartitionManagedScope(Build("/nonexistent", installmode::PlacementTier::kSystem))
        .first.size();
  }
  // How many it wires in each managed user's own files instead.
  std::size_t UserScoped() const {
    return cmd::PartitionManagedScope(Build("/nonexistent", installmode::PlacementTier::kSystem))
        .second.size();
  }

 private:
  std::filesystem::path root_;
  appinfo::EnvLookup env_;
};

// An environment lookup of `overrides` over the process environment.
inline appinfo::EnvLookup OverProcessEnv(std::map<std::string, std::string> overrides) {
  return [overrides = std::move(overrides)](const std::string& name) -> std::optional<std::string> {
    if (auto it = overrides.find(name); it != overrides.end()) return it->second;
    return appinfo::ProcessEnv(name);
  };
}

}  // namespace tolvin::test
