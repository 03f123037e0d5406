// The five real tool adapters for command tests, with every machine-wide
// location moved under a scratch directory, so that system-tier wiring never
// reaches the real /etc.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "testing/captured_file.h"
#include "tools/catalog/catalog.h"
#include "tools/claude/adapter.h"
#include "tools/codex/adapter.h"
#include "tools/copilot/adapter.h"
#include "tools/cursor/adapter.h"
#include "tools/vscode/adapter.h"

namespace tolvin::test {

// The tools' machine-wide files under one root:
// <root>/claude-code/tolvin.json, <root>/codex/hooks.json,
// <root>/copilot/zz-tolvin.json, <root>/cursor/hooks.json.
class ToolSandbox {
 public:
  // `env` answers every variable the tools read (HOME, PATH, their own);
  // the machine-wide locations are pinned over it.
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

  std::vector<catalog::ToolPtr> Build(const std::string& home,
                                      installmode::PlacementTier tier) const {
    const std::filesystem::path root = root_;
    const appinfo::EnvLookup base = env_;
    appinfo::EnvLookup env = [root, base](const std::string& name) -> std::optional<std::string> {
      if (name == "CLAUDE_MANAGED_DIR") return (root / "claude-code").string();
      if (name == "TOLVIN_CODEX_SYSTEM_DIR") return (root / "codex").string();
      return base(name);
    };
    return {
        std::make_shared<claude::Adapter>(claude::Options{
            .home = home, .placement = tier, .env = env, .managed_root = (root / "cc").string()}),
        std::make_shared<codex::Adapter>(
            codex::Options{.home = home, .placement = tier, .env = env, .record_trust = true}),
        std::make_shared<copilot::Adapter>(
            copilot::Options{.home = home,
                             .placement = tier,
                             .env = env,
                             .policy_dir = (root / "copilot").string()}),
        std::make_shared<vscode::Adapter>(
            vscode::Options{.home = home, .placement = tier, .env = env}),
        std::make_shared<cursor::Adapter>(
            cursor::Options{.home = home,
                            .placement = tier,
                            .env = env,
                            .system_path = (root / "cursor" / "hooks.json").string()}),
    };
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
