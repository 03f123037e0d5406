// VS Code's capture hooks. VS Code's agent chat runs the hooks of the hook
// files its settings list, so wiring takes two places: a hook file of this
// program's own, ~/.tolvin/vscode/hooks.json (the capture command for eight
// events), and the settings.json of every VS Code variant ("Code",
// "Code - Insiders", "VSCodium", "VSCodium - Insiders"), where that file is
// listed as an enabled entry of "chat.hookFilesLocations" and
// "chat.useHooks" is switched on.
//
// The settings files are JSON with comments and trailing commas that users
// edit by hand: they are edited through the jsonc editor, which keeps every
// byte outside the members this program adds or takes out. A file the editor
// cannot read is reported and left as it was.
//
// All files are per-user files on both placements (user-tier rules of the
// hook-file kit: private directories, the file's mode kept, links followed),
// so on a managed device the wiring is done in each user's own files; the
// placement only picks the executable the hook command names. A file that is
// a symbolic link is written through only when its target lies inside the
// user's home directory.
//
// Holds only values fixed at construction; the environment (HOME,
// TOLVIN_VSCODE_CONFIG_ROOT, XDG_CONFIG_HOME) is read at each call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"
#include "tools/hooks/hooks.h"

namespace tolvin::vscode {

// The own hook file as VS Code's settings name it.
inline constexpr std::string_view kHookFileKey = "~/.tolvin/vscode/hooks.json";

// The variants, in wiring order.
inline constexpr std::string_view kVariants[] = {"Code", "Code - Insiders", "VSCodium",
                                                 "VSCodium - Insiders"};

// One variant's settings file that wiring edits.
struct VariantSettings {
  std::string name = {};
  std::string settings_path = {};  // <root>/<name>/User/settings.json
  bool operator==(const VariantSettings&) const = default;
};

class HookWiring final : public adapter::WiringProbe, public adapter::ManagedUserDelegating {
 public:
  // `home` is the program home (the user-tier executable is
  // "<home>/bin/tolvin"); `env` is read at each call.
  HookWiring(std::string home, installmode::PlacementTier placement, appinfo::EnvLookup env);

  // True when some variant's "<root>/<variant>/User" directory exists; the
  // configuration root's error when there is no root.
  Result<bool> Detect(const Context& ctx) const;
  // Writes the own hook file, then merges into each target's settings.
  // Errors of several targets are joined one per line; the targets that
  // succeeded stay wired and `*result` holds their changes.
  Status Wire(const Context& ctx, adapter::CaptureOutcome* result) const;
  // Strips each target's settings, then deletes the own hook file.
  Status Unwire(const Context& ctx, adapter::CaptureOutcome* result) const;
  // The own hook file is up to date and, for every target, a merge would
  // change nothing and "chat.useHooks" is true.
  Result<bool> Wired(const Context& ctx) const override;
  bool DelegatesToManagedUsers() const override { return true; }

  // $TOLVIN_VSCODE_CONFIG_ROOT, else $XDG_CONFIG_HOME, else "$HOME/.config".
  // Error: "vscode: resolve home dir: ..." when neither the override nor
  // HOME is set.
  Result<std::string> ConfigRoot() const;
  // "$HOME/.tolvin/vscode/hooks.json", whatever the program home.
  Result<std::string> OwnFilePath() const;
  // The own hook file's complete content.
  Result<std::string> HookFileContent() const;
  // The settings files wiring edits: every present variant in order, and
  // before them the stable "Code" one when it is not present (unless a link
  // lies along its path). The errors are the reasons a target is missing.
  std::vector<VariantSettings> Targets(std::vector<Status>* errors) const;

 private:
  std::optional<std::string> Env(const std::string& name) const;
  Result<std::string> Home() const;
  std::vector<VariantSettings> PresentVariants(const std::string& root) const;

  std::string home_;
  installmode::PlacementTier placement_;
  appinfo::EnvLookup env_;
};

namespace internal {

// The settings edits on a file's bytes (nullopt: no file); `path` names the
// file in errors. Merge lists "~/.tolvin/vscode/hooks.json" as true in
// "chat.hookFilesLocations" (reported as "chat.hookFilesLocations"), adds
// the default locations "~/.claude/settings.json" and "~/.copilot/hooks" as
// false when absent and "chat.useHooks": true when absent. Unmerge takes out
// the key and, only when it was there, the default locations that are
// false; drops the emptied object and "chat.useHooks" when no location is
// true any more.
Result<hooks::Edit> MergeSettings(const std::optional<std::string>& current, std::string_view path);
Result<hooks::Edit> UnmergeSettings(const std::optional<std::string>& current,
                                    std::string_view path);

}  // namespace internal

}  // namespace tolvin::vscode
