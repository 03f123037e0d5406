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
// byte outside the members this program adds or takes out. What each install
// put into each settings file is recorded (~/.tolvin/vscode/
// settings-wired.json), and the uninstall takes out exactly that: a setting
// the user had before stays as it was. A file the editor cannot read is
// reported and left as it was.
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
#include "base/word_list.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"
#include "json/json.h"
#include "tools/hooks/hooks.h"

namespace tolvin::vscode {

// The own hook file as VS Code's settings name it.
inline constexpr std::string_view kHookFileKey = "~/.tolvin/vscode/hooks.json";

// The variants, in wiring order.
inline constexpr WordList kVariants = {"Code", "Code - Insiders", "VSCodium",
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
  // `force`: a "chat.useHooks": false of the user's is turned on (and
  // turned off again by Unwire); without it Wire reports it as an error
  // after wiring everything else.
  // `report_switched_off` false: that error is left out (the daemon's
  // re-wiring).
  HookWiring(std::string home, installmode::PlacementTier placement, appinfo::EnvLookup env,
             bool force = false, bool report_switched_off = true);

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
  // "$HOME/.tolvin/vscode/settings-wired.json": what each install put into
  // each settings file, so that Unwire takes out exactly that.
  Result<std::string> RecordPath() const;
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
  bool force_;
  bool report_switched_off_;
};

namespace internal {

// One member a merge set: at the top level (`object` empty) or inside
// "chat.hookFilesLocations", the literal it wrote and the literal that
// stood there before (nullopt: the member was not there).
struct SetMember {
  std::string object = {};
  std::string name = {};
  std::string value = {};
  std::optional<std::string> prior = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("object", &SetMember::object),
                        json::Field("name", &SetMember::name),
                        json::Field("value", &SetMember::value),
                        json::Field("prior", &SetMember::prior, json::kOmitEmpty));
  }
};

// What the installs put into one settings file: an uninstall takes out
// exactly that, and only where the value is still the one written.
struct SettingsRecord {
  bool created_locations = false;  // "chat.hookFilesLocations" was added whole.
  std::vector<SetMember> set = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("created_locations", &SettingsRecord::created_locations),
                        json::Field("set", &SettingsRecord::set));
  }
};

struct SettingsMerge {
  hooks::Edit edit = {};
  SettingsRecord record = {};
  // Set when the user's own "chat.useHooks": false keeps VS Code from
  // running any hook: the setting, its file and line.
  std::string switched_off = {};
};

// The settings edits on a file's bytes (nullopt: no file); `path` names the
// file in errors. Merge lists "~/.tolvin/vscode/hooks.json" as true in
// "chat.hookFilesLocations" (reported as "chat.hookFilesLocations"), adds
// the default locations "~/.claude/settings.json" and "~/.copilot/hooks" as
// false when absent and "chat.useHooks": true when absent (or, with
// `force`, in place of the user's false), and records each member it set.
// A "chat.hookFilesLocations" or hook-file key given twice is refused; a
// "chat.useHooks" given twice is left alone with a warning.
Result<SettingsMerge> MergeSettings(const std::optional<std::string>& current,
                                    std::string_view path, bool force = false);
// Takes out what `record` says the installs set, where the value is still
// the one written: a member that was not there goes, one that was gets its
// former value back, and the locations object goes when it was added whole
// and is left empty. A record that names a member no install writes, or a
// value or former value no install writes, is not used, and a warning says
// so. Without a record (or with one not used), the hook-file key goes, with
// what an install writes where it writes it: the default locations set
// false right after that key, the locations object when nothing else is
// left in it, and "chat.useHooks": true right after such an object; each of
// those settings found elsewhere stays, with a warning. A member given twice
// is left alone with a warning.
Result<hooks::Edit> UnmergeSettings(const std::optional<std::string>& current,
                                    std::string_view path, const SettingsRecord* record);
// `more` (a later install's record) folded into `into`: what stood there
// before the first install stays recorded.
void FoldRecord(SettingsRecord& into, const SettingsRecord& more);

}  // namespace internal

}  // namespace tolvin::vscode
