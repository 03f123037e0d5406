#include "tools/vscode/hook_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "base/word_list.h"
#include "json/json.h"
#include "json/jsonc/jsonc.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "tools/hooks/document.h"
#include "tools/vscode/profile.h"

namespace tolvin::vscode {
namespace {

constexpr std::string_view kLocations = "chat.hookFilesLocations";
constexpr std::string_view kUseHooks = "chat.useHooks";
// Hook files VS Code reads unless told otherwise: they carry other tools'
// hooks, which would fire a second time inside VS Code.
constexpr WordList kDefaultLocations = {"~/.claude/settings.json", "~/.copilot/hooks"};
constexpr WordList kHookEvents = {"SessionStart",  "UserPromptSubmit", "PreToolUse", "PostToolUse",
                                  "SubagentStart", "SubagentStop",     "Stop",       "PreCompact"};
constexpr int kHookTimeoutSeconds = 5;

bool BlankText(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The settings document; a missing or blank file is an empty object.
Result<jsonc::Document> ParseSettings(const std::optional<std::string>& bytes,
                                      std::string_view path) {
  std::string_view text = bytes ? std::string_view(*bytes) : std::string_view();
  if (BlankText(text)) text = "{\n}\n";
  Result<jsonc::Document> doc = jsonc::Document::Parse(text);
  if (!doc.ok()) {
    return Errorf("vscode: settings.json is not valid JSONC: {}: {}", path, doc.status());
  }
  if (!doc->root().is_object()) return Status("vscode: settings.json is not a JSON object");
  return doc;
}

Status NotAnObject(std::string_view name) {
  return Status(fmt::format("vscode: {} is not a JSON object", Quote(name)));
}

bool IsTrue(const jsonc::Member* m) {
  return m != nullptr && m->value.kind() == jsonc::Value::Kind::kTrue;
}

std::vector<std::string> HookEventList() {
  return {std::begin(kHookEvents), std::end(kHookEvents)};
}

void AppendSteps(adapter::CaptureOutcome& to, adapter::CaptureOutcome step) {
  to.added.insert(to.added.end(), step.added.begin(), step.added.end());
  to.updated.insert(to.updated.end(), step.updated.begin(), step.updated.end());
  to.removed.insert(to.removed.end(), step.removed.begin(), step.removed.end());
}

// Several targets' errors, one per line; each stays findable by identity.
Status JoinLines(std::vector<Status> errors) {
  std::erase_if(errors, [](const Status& s) { return s.ok(); });
  if (errors.empty()) return OkStatus();
  if (errors.size() == 1) return errors[0];
  std::string text;
  for (const Status& s : errors) {
    if (!text.empty()) text += '\n';
    text += s.message();
  }
  return Status::WithCauses(std::move(text), std::move(errors));
}

// The kit's refusal of a link whose target lies outside the user's home or
// is not the user's, in VS Code's own words.
Status CheckLinkTarget(const std::string& path, const std::optional<std::string>& home) {
  Status s = hooks::CheckLinkTarget(path, home);
  if (s.ok()) return s;
  std::string text = s.message();
  if (text.starts_with("hooks: ")) text.replace(0, 7, "vscode: ");
  return Status(std::move(text));
}

// ~/.tolvin/vscode/hooks.json, written whole.
class OwnHookFile final : public hooks::OwnFileRegistrar {
 public:
  OwnHookFile(const HookWiring& wiring, std::optional<std::string> home)
      : wiring_(wiring), home_(std::move(home)) {}

  Result<std::string> Content() const override { return wiring_.HookFileContent(); }
  std::vector<std::string> Events() const override { return HookEventList(); }
  Result<std::string> Path() const override {
    TOLVIN_ASSIGN_OR_RETURN(std::string path, wiring_.OwnFilePath());
    TOLVIN_RETURN_IF_ERROR(CheckLinkTarget(path, home_));
    return path;
  }
  std::optional<std::string> UserHome() const override { return home_; }
  bool Owns(std::string_view bytes) const override { return hooks::OwnsDocument(bytes, kSlug); }

 private:
  const HookWiring& wiring_;
  std::optional<std::string> home_;
};

// One variant's settings.json, edited on its bytes.
class SettingsFile final : public hooks::Registrar {
 public:
  // `record`: what the install put into the file (nullptr: not known);
  // `force`: the user's "chat.useHooks": false is turned on.
  SettingsFile(std::string path, std::optional<std::string> home,
               const internal::SettingsRecord* record = nullptr, bool force = false)
      : path_(std::move(path)), home_(std::move(home)), record_(record), force_(force) {}

  Result<hooks::Edit> Add(const std::optional<std::string>& current) const override {
    TOLVIN_ASSIGN_OR_RETURN(internal::SettingsMerge merge,
                            internal::MergeSettings(current, path_, force_));
    hooks::Edit edit = std::move(merge.edit);
    merge.edit = {};
    last_ = std::move(merge);
    return edit;
  }
  Result<std::string> Path() const override {
    TOLVIN_RETURN_IF_ERROR(CheckLinkTarget(path_, home_));
    return path_;
  }
  Result<hooks::Edit> Remove(const std::optional<std::string>& current) const override {
    return internal::UnmergeSettings(current, path_, record_);
  }
  std::optional<std::string> UserHome() const override { return home_; }
  bool EditsInPlace() const override { return true; }

  // What the last Add put in and found (its edit left out).
  const internal::SettingsMerge& last() const { return last_; }

 private:
  std::string path_;
  std::optional<std::string> home_;
  const internal::SettingsRecord* record_;
  bool force_;
  mutable internal::SettingsMerge last_;
};

using Records = std::map<std::string, internal::SettingsRecord>;

// What the installs put into each settings file, by path. A missing or
// unreadable record reads as none: an uninstall then takes out only this
// program's own key.
Records LoadRecords(const std::string& path) {
  Records records;
  Result<std::optional<std::string>> bytes = hooks::ReadHookFile(path);
  if (!bytes.ok() || !bytes->has_value() || !json::Decode(**bytes, &records).ok()) return {};
  return records;
}

Status SaveRecords(const std::string& path, const Records& records) {
  if (records.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Errorf("vscode: remove {}: {}", Quote(path), osfs::PathError("remove", path, errno));
    }
    return OkStatus();
  }
  Result<std::string> text = json::Encode(records, json::EncodeOptions{.indent = true});
  if (!text.ok()) return Errorf("vscode: encode {}: {}", Quote(path), text.status());
  if (Status s = osfs::MkdirPrivate(osfs::Dir(path)); !s.ok()) {
    return Errorf("vscode: ensure {}: {}", Quote(osfs::Dir(path).string()), s);
  }
  if (Status s = atomicfile::Write(path, *text + "\n", 0600); !s.ok()) {
    return Errorf("vscode: write {}: {}", Quote(path), s);
  }
  return OkStatus();
}

// Whether the file's "chat.useHooks" is true; a missing file is false.
Result<bool> HooksEnabled(const std::string& path) {
  Result<std::optional<std::string>> bytes = hooks::ReadHookFile(path);
  if (!bytes.ok()) return Errorf("vscode: read {}: {}", Quote(path), bytes.status());
  if (!bytes->has_value()) return false;
  TOLVIN_ASSIGN_OR_RETURN(jsonc::Document doc, ParseSettings(*bytes, path));
  return IsTrue(doc.root().Find(kUseHooks));
}

}  // namespace

namespace internal {

namespace {

Status GivenTwice(std::string_view name, std::string_view path) {
  return Status(fmt::format(
      "vscode: {} is given more than once in {}; left as it is, since the editor could not tell "
      "which one counts",
      Quote(name), path));
}

std::string TwiceWarning(std::string_view name, std::string_view path) {
  return fmt::format("{} is given more than once in {}; left as it is", Quote(name), path);
}

}  // namespace

Result<SettingsMerge> MergeSettings(const std::optional<std::string>& current,
                                    std::string_view path, bool force) {
  TOLVIN_ASSIGN_OR_RETURN(jsonc::Document doc, ParseSettings(current, path));
  SettingsMerge out;
  hooks::Changes& changes = out.edit.changes;
  SettingsRecord& record = out.record;
  jsonc::Value& root = doc.root();
  if (root.Count(kLocations) > 1) return GivenTwice(kLocations, path);
  jsonc::Member* locations = root.Find(kLocations);
  if (locations == nullptr) {
    locations = &root.Append(kLocations, jsonc::Value::Object(doc.newline() + doc.Indent()),
                             doc.LeadingFor(root, 1));
    record.created_locations = true;
  } else if (!locations->value.is_object()) {
    return NotAnObject(kLocations);
  }
  jsonc::Value& object = locations->value;
  if (object.Count(kHookFileKey) > 1) return GivenTwice(kHookFileKey, path);
  if (jsonc::Member* key = object.Find(kHookFileKey); key == nullptr) {
    object.Append(kHookFileKey, jsonc::Value::Literal("true"), doc.LeadingFor(object, 2));
    record.set.push_back(
        {.object = std::string(kLocations), .name = std::string(kHookFileKey), .value = "true"});
    changes.added.emplace_back(kLocations);
  } else if (key->value.is_object()) {
    return Status(fmt::format("vscode: {} in {} of {} is an object, not a switch",
                              Quote(kHookFileKey), Quote(kLocations), path));
  } else if (key->value.kind() != jsonc::Value::Kind::kTrue) {
    record.set.push_back({.object = std::string(kLocations),
                          .name = std::string(kHookFileKey),
                          .value = "true",
                          .prior = key->value.text()});
    key->value = jsonc::Value::Literal("true");
    changes.added.emplace_back(kLocations);
  }
  for (std::string_view location : kDefaultLocations) {
    if (object.Find(location) != nullptr) continue;
    object.Append(location, jsonc::Value::Literal("false"), doc.LeadingFor(object, 2));
    record.set.push_back(
        {.object = std::string(kLocations), .name = std::string(location), .value = "false"});
    changes.added.emplace_back(location);
  }
  // `locations` may dangle from here on: the top level grows.
  const int use_hooks = root.Count(kUseHooks);
  if (use_hooks > 1) {
    out.edit.warnings.push_back(TwiceWarning(kUseHooks, path));
  } else if (jsonc::Member* m = root.Find(kUseHooks); m == nullptr) {
    root.Append(kUseHooks, jsonc::Value::Literal("true"), doc.LeadingFor(root, 1));
    record.set.push_back({.name = std::string(kUseHooks), .value = "true"});
    changes.added.emplace_back(kUseHooks);
  } else if (m->value.kind() == jsonc::Value::Kind::kFalse) {
    if (force) {
      record.set.push_back(
          {.name = std::string(kUseHooks), .value = "true", .prior = m->value.text()});
      m->value = jsonc::Value::Literal("true");
      changes.added.emplace_back(kUseHooks);
    } else {
      out.switched_off = fmt::format("\"chat.useHooks\": false in {}:{}", path, doc.LineOf(*m));
    }
  }
  out.edit.bytes = doc.Emit();
  return out;
}

namespace {

bool IsDefaultLocation(std::string_view name) {
  return std::find(std::begin(kDefaultLocations), std::end(kDefaultLocations), name) !=
         std::end(kDefaultLocations);
}

// A value an install keeps as what stood before it: one JSON value written
// exactly, no object (an install refuses one there), nothing around it.
bool IsPriorValue(const std::string& text) {
  return !text.empty() && text.front() != '{' && TrimSpace(text) == text && json::Valid(text);
}

// Whether `set` is a member an install writes, with the value it writes and
// a prior value only where an install keeps one: the hook-file key (true,
// after any value but an object) and a default location (false, where
// there was none) in "chat.hookFilesLocations", and "chat.useHooks" (true,
// where there was none or, forced, after false) at the top level. Error: why
// it is not.
Status CheckRecorded(const SetMember& set) {
  const auto refuse = [&](std::string_view why) {
    return Status(fmt::format("{} in {} {}", Quote(set.name),
                              set.object.empty() ? std::string("the top level") : Quote(set.object),
                              why));
  };
  std::string_view value;
  bool prior_allowed = false;
  if (set.object == kLocations && set.name == kHookFileKey) {
    value = "true";
    prior_allowed = true;
  } else if (set.object == kLocations && IsDefaultLocation(set.name)) {
    value = "false";
  } else if (set.object.empty() && set.name == kUseHooks) {
    value = "true";
    if (set.prior && *set.prior != "false") return refuse("has a former value no install keeps");
  } else {
    return refuse("is no member an install writes");
  }
  if (set.value != value) return refuse("was not recorded with the value an install writes");
  if (set.prior && !(prior_allowed ? IsPriorValue(*set.prior) : set.object.empty())) {
    return refuse("has a former value no install keeps");
  }
  return OkStatus();
}

// A member of `object` named `name` when it stands there once.
const jsonc::Member* Single(const jsonc::Value& object, std::string_view name) {
  return object.Count(name) == 1 ? object.Find(name) : nullptr;
}

std::string LeftWarning(std::string_view member, std::string_view path) {
  return fmt::format(
      "{} left in {}: no record of the install says it set it, and it does not stand where an "
      "install writes it",
      member, path);
}

// Without a record to go by, this program's own key goes, and with it what
// an install writes beside it, known by where it writes it: the default
// locations set false right after that key, and "chat.useHooks": true
// right after a "chat.hookFilesLocations" that held nothing else. The
// same members anywhere else may be the user's: they stay, and a warning
// says so.
void UnmergeUnrecorded(jsonc::Value& root, std::string_view path, hooks::Edit& edit) {
  const jsonc::Member* locations = Single(root, kLocations);
  if (locations == nullptr || !locations->value.is_object()) return;
  const jsonc::Value& object = locations->value;
  if (object.Count(kHookFileKey) > 1) {
    edit.warnings.push_back(TwiceWarning(kHookFileKey, path));
    return;
  }
  const std::vector<jsonc::Member>& members = object.members();
  std::size_t own = members.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].name == kHookFileKey) own = i;
  }
  if (own == members.size()) return;
  std::vector<std::string> gone = {std::string(kHookFileKey)};
  for (std::size_t i = own + 1; i < members.size(); ++i) {
    const jsonc::Member& m = members[i];
    if (!IsDefaultLocation(m.name) || m.value.kind() != jsonc::Value::Kind::kFalse ||
        object.Count(m.name) != 1) {
      break;
    }
    gone.push_back(m.name);
  }
  for (const std::string_view location : kDefaultLocations) {
    const jsonc::Member* m = object.Find(location);
    if (m != nullptr && m->value.kind() == jsonc::Value::Kind::kFalse &&
        std::find(gone.begin(), gone.end(), location) == gone.end()) {
      edit.warnings.push_back(
          LeftWarning(fmt::format("{}: false in {}", Quote(location), Quote(kLocations)), path));
    }
  }
  const bool only_ours = gone.size() == members.size();
  bool use_hooks = false;
  if (const jsonc::Member* m = Single(root, kUseHooks);
      m != nullptr && m->value.kind() == jsonc::Value::Kind::kTrue) {
    const std::vector<jsonc::Member>& top = root.members();
    for (std::size_t i = 0; i + 1 < top.size(); ++i) {
      if (&top[i] == locations) use_hooks = only_ours && &top[i + 1] == m;
    }
    if (!use_hooks) edit.warnings.push_back(LeftWarning("\"chat.useHooks\": true", path));
  }
  jsonc::Value& editable = root.Find(kLocations)->value;
  for (const std::string& name : gone) {
    editable.Remove(name);
    edit.changes.removed.push_back(name == kHookFileKey ? std::string(kLocations) : name);
  }
  if (only_ours) root.Remove(kLocations);
  if (use_hooks) {
    root.Remove(kUseHooks);
    edit.changes.removed.emplace_back(kUseHooks);
  }
}

}  // namespace

Result<hooks::Edit> UnmergeSettings(const std::optional<std::string>& current,
                                    std::string_view path, const SettingsRecord* record) {
  TOLVIN_ASSIGN_OR_RETURN(jsonc::Document doc, ParseSettings(current, path));
  hooks::Edit edit;
  hooks::Changes& changes = edit.changes;
  jsonc::Value& root = doc.root();
  if (root.Count(kLocations) > 1) return GivenTwice(kLocations, path);
  if (const jsonc::Member* locations = root.Find(kLocations);
      locations != nullptr && !locations->value.is_object()) {
    return NotAnObject(kLocations);
  }
  // A record anything that writes the user's files could have changed is
  // used only when each member it names is one an install writes: else it
  // could take out the user's own settings, or write what is no JSON.
  if (record != nullptr) {
    for (const SetMember& set : record->set) {
      if (Status s = CheckRecorded(set); !s.ok()) {
        edit.warnings.push_back(fmt::format(
            "the record of what the install set in {} does not hold ({}): it was not used, and "
            "only what this program writes, where it writes it, was taken out",
            path, s.message()));
        record = nullptr;
        break;
      }
    }
  }
  if (record == nullptr) {
    UnmergeUnrecorded(root, path, edit);
    edit.bytes = doc.Emit();
    return edit;
  }
  // The object a recorded member stands in; nullptr when it is gone.
  const auto holder = [&](const std::string& object) -> jsonc::Value* {
    if (object.empty()) return &root;
    jsonc::Member* m = root.Find(object);
    return m != nullptr && m->value.is_object() ? &m->value : nullptr;
  };
  for (const SetMember& set : record->set) {
    jsonc::Value* object = holder(set.object);
    if (object == nullptr || object->Find(set.name) == nullptr) continue;
    if (object->Count(set.name) > 1) {
      edit.warnings.push_back(TwiceWarning(set.name, path));
      continue;
    }
    jsonc::Member* m = object->Find(set.name);
    // A value changed since the install is the user's now.
    if (m->value.is_object() || m->value.text() != set.value) continue;
    if (set.prior) {
      m->value = jsonc::Value::Literal(*set.prior);
    } else {
      object->Remove(set.name);
    }
    changes.removed.push_back(set.name == kHookFileKey ? std::string(kLocations) : set.name);
  }
  if (record->created_locations) {
    if (const jsonc::Value* object = holder(std::string(kLocations));
        object != nullptr && object->members().empty()) {
      root.Remove(kLocations);
    }
  }
  edit.bytes = doc.Emit();
  return edit;
}

void FoldRecord(SettingsRecord& into, const SettingsRecord& more) {
  into.created_locations = into.created_locations || more.created_locations;
  for (const SetMember& set : more.set) {
    auto same = std::find_if(into.set.begin(), into.set.end(), [&](const SetMember& s) {
      return s.object == set.object && s.name == set.name;
    });
    // The first install's record of what stood there before stays.
    if (same == into.set.end()) {
      into.set.push_back(set);
    } else {
      same->value = set.value;
    }
  }
}

}  // namespace internal

HookWiring::HookWiring(std::string home, installmode::PlacementTier placement,
                       appinfo::EnvLookup env, bool force, bool report_switched_off)
    : home_(std::move(home)),
      placement_(placement),
      env_(std::move(env)),
      force_(force),
      report_switched_off_(report_switched_off) {}

std::optional<std::string> HookWiring::Env(const std::string& name) const {
  return hooks::NonEmptyEnv(env_, name);
}

Result<std::string> HookWiring::Home() const {
  std::optional<std::string> home = Env("HOME");
  if (!home) return Errorf("vscode: resolve home dir: {}", Status("$HOME is not defined"));
  return *home;
}

Result<std::string> HookWiring::ConfigRoot() const {
  // A relative directory would put the settings wherever VS Code runs.
  const auto absolute = [](std::string_view var, std::string dir) -> Result<std::string> {
    if (!dir.starts_with('/')) {
      return Status(fmt::format("vscode: {}={} is not an absolute path", var, Quote(dir)));
    }
    return dir;
  };
  if (std::optional<std::string> root = Env("TOLVIN_VSCODE_CONFIG_ROOT")) {
    return absolute("TOLVIN_VSCODE_CONFIG_ROOT", *root);
  }
  TOLVIN_ASSIGN_OR_RETURN(std::string home, Home());
  if (std::optional<std::string> xdg = Env("XDG_CONFIG_HOME")) {
    return absolute("XDG_CONFIG_HOME", *xdg);
  }
  TOLVIN_ASSIGN_OR_RETURN(home, absolute("HOME", std::move(home)));
  return filepath::Join(home, ".config");
}

Result<std::string> HookWiring::OwnFilePath() const {
  TOLVIN_ASSIGN_OR_RETURN(std::string home, Home());
  return filepath::Join({home, ".tolvin", "vscode", "hooks.json"});
}

Result<std::string> HookWiring::RecordPath() const {
  TOLVIN_ASSIGN_OR_RETURN(std::string home, Home());
  return filepath::Join({home, ".tolvin", "vscode", "settings-wired.json"});
}

Result<std::string> HookWiring::HookFileContent() const {
  std::vector<std::string_view> events(std::begin(kHookEvents), std::end(kHookEvents));
  std::sort(events.begin(), events.end());
  json::Writer w(json::EncodeOptions{.indent = true});
  w.BeginObject();
  w.Key("hooks");
  w.BeginObject();
  for (std::string_view event : events) {
    Result<std::string> command = placement_ == installmode::PlacementTier::kSystem
                                      ? hooks::ManagedCommandFor(kSlug, event)
                                      : hooks::Command(home_, kSlug, event);
    if (!command.ok()) return Errorf("vscode: encode hook file: {}", command.status());
    w.Key(event);
    w.BeginArray();
    w.BeginObject();
    // The tool events take a matcher; VS Code's lifecycle events have none.
    if (event == "PreToolUse" || event == "PostToolUse") {
      w.Key("matcher");
      w.String("*");
    }
    w.Key("hooks");
    w.BeginArray();
    w.BeginObject();
    w.Key("type");
    w.String("command");
    w.Key("command");
    w.String(*command);
    w.Key("timeout");
    w.Int(kHookTimeoutSeconds);
    w.EndObject();
    w.EndArray();
    w.EndObject();
    w.EndArray();
  }
  w.EndObject();
  w.EndObject();
  Result<std::string> text = w.Finish();
  if (!text.ok()) return Errorf("vscode: encode hook file: {}", text.status());
  return *text + "\n";
}

std::vector<VariantSettings> HookWiring::PresentVariants(const std::string& root) const {
  std::vector<VariantSettings> out;
  for (std::string_view name : kVariants) {
    const std::string user = filepath::Join({root, name, "User"});
    Result<struct stat> st = osfs::Stat(user);
    if (!st.ok() || !S_ISDIR(st->st_mode)) continue;
    out.push_back(
        {.name = std::string(name), .settings_path = filepath::Join(user, "settings.json")});
  }
  return out;
}

std::vector<VariantSettings> HookWiring::Targets(std::vector<Status>* errors) const {
  Result<std::string> root = ConfigRoot();
  if (!root.ok()) {
    errors->push_back(root.status());
    return {};
  }
  std::vector<VariantSettings> present = PresentVariants(*root);
  if (std::any_of(present.begin(), present.end(),
                  [](const VariantSettings& v) { return v.name == kVariants[0]; })) {
    return present;
  }
  // The stable variant is created when absent, so that a VS Code installed
  // later finds capture on; never through a link someone laid in its place.
  const std::string code = filepath::Join(*root, kVariants[0]);
  const std::string user = filepath::Join(code, "User");
  const std::string settings = filepath::Join(user, "settings.json");
  for (const std::string& p : {code, user, settings}) {
    Result<struct stat> st = osfs::Lstat(p);
    if (!st.ok()) {
      if (st.status().Is(ENOENT)) continue;
      errors->push_back(Errorf("vscode: lstat {}: {}", Quote(p), st.status()));
      return present;
    }
    if (S_ISLNK(st->st_mode)) {
      errors->push_back(
          Status(fmt::format("vscode: refusing to pre-provision through symlink {}", Quote(p))));
      return present;
    }
  }
  std::vector<VariantSettings> out{{.name = std::string(kVariants[0]), .settings_path = settings}};
  out.insert(out.end(), present.begin(), present.end());
  return out;
}

Result<bool> HookWiring::Detect(const Context&) const {
  TOLVIN_ASSIGN_OR_RETURN(std::string root, ConfigRoot());
  return !PresentVariants(root).empty();
}

Status HookWiring::Wire(const Context&, adapter::CaptureOutcome* result) const {
  *result = adapter::CaptureOutcome{};
  std::vector<Status> errors;
  const std::vector<VariantSettings> targets = Targets(&errors);
  if (targets.empty()) return JoinLines(std::move(errors));
  const std::optional<std::string> home = Env("HOME");
  Result<adapter::CaptureOutcome> own =
      hooks::WireFile(OwnHookFile(*this, home), hooks::Tier::kUser);
  if (!own.ok()) return Errorf("vscode: write hooks file: {}", own.status());
  adapter::CaptureOutcome out = std::move(own).value();
  // A hook file this call created that no settings file came to list is
  // taken away again.
  const bool own_created = !out.added.empty();
  std::size_t merged = 0;
  TOLVIN_ASSIGN_OR_RETURN(const std::string record_path, RecordPath());
  Records records = LoadRecords(record_path);
  std::vector<std::string> switched_off;
  for (const VariantSettings& target : targets) {
    const auto failed = [&](const Status& s) {
      errors.push_back(Errorf("vscode: merge {} settings: {}", Quote(target.name), s));
    };
    Result<hooks::Undo> undo = hooks::Undo::Of(target.settings_path);
    if (!undo.ok()) {
      failed(undo.status());
      continue;
    }
    const SettingsFile file(target.settings_path, home, nullptr, force_);
    Result<adapter::CaptureOutcome> step = hooks::Apply(file, hooks::Op::kAdd, hooks::Tier::kUser);
    if (!step.ok()) {
      failed(step.status());
      continue;
    }
    const internal::SettingsMerge& merge = file.last();
    if (merge.record.created_locations || !merge.record.set.empty()) {
      // Without the record an uninstall could not tell what to take out:
      // the file goes back as it was.
      Records updated = records;
      internal::FoldRecord(updated[target.settings_path], merge.record);
      if (Status s = SaveRecords(record_path, updated); !s.ok()) {
        Status undone = undo->Restore();
        failed(undone.ok()
                   ? s
                   : Errorf("{}; {} could not be put back: {}", s, target.settings_path, undone));
        continue;
      }
      records = std::move(updated);
    }
    if (report_switched_off_ && !merge.switched_off.empty()) {
      switched_off.push_back(merge.switched_off);
    }
    if (!step->note.empty()) out.note += (out.note.empty() ? "" : "\n") + step->note;
    AppendSteps(out, std::move(step).value());
    ++merged;
  }
  if (merged == 0 && own_created) {
    if (hooks::UnwireFile(OwnHookFile(*this, home), hooks::Tier::kUser).ok()) {
      *result = adapter::CaptureOutcome{};
      return JoinLines(std::move(errors));
    }
  }
  for (const std::string& setting : switched_off) {
    errors.push_back(Status(fmt::format(
        "vscode: capture hooks are in place but switched off by the user: {} \u2014 set it to "
        "true, or install again with --force to switch it on",
        setting)));
  }
  *result = std::move(out);
  return JoinLines(std::move(errors));
}

Status HookWiring::Unwire(const Context&, adapter::CaptureOutcome* result) const {
  *result = adapter::CaptureOutcome{};
  std::vector<Status> errors;
  const std::vector<VariantSettings> targets = Targets(&errors);
  const std::optional<std::string> home = Env("HOME");
  adapter::CaptureOutcome out;
  Result<std::string> record_path = RecordPath();
  Records records = record_path.ok() ? LoadRecords(*record_path) : Records{};
  bool forgotten = false;
  for (const VariantSettings& target : targets) {
    auto record = records.find(target.settings_path);
    Result<adapter::CaptureOutcome> step =
        hooks::Apply(SettingsFile(target.settings_path, home,
                                  record == records.end() ? nullptr : &record->second),
                     hooks::Op::kRemove, hooks::Tier::kUser);
    if (!step.ok()) {
      errors.push_back(Errorf("vscode: strip {} settings: {}", Quote(target.name), step.status()));
      continue;
    }
    if (record != records.end()) {
      records.erase(record);
      forgotten = true;
    }
    if (!step->note.empty()) out.note += (out.note.empty() ? "" : "\n") + step->note;
    AppendSteps(out, std::move(step).value());
  }
  if (forgotten) {
    if (Status s = SaveRecords(*record_path, records); !s.ok()) errors.push_back(s);
  }
  Result<adapter::CaptureOutcome> own =
      hooks::UnwireFile(OwnHookFile(*this, home), hooks::Tier::kUser);
  if (own.ok()) {
    AppendSteps(out, std::move(own).value());
  } else {
    errors.push_back(Errorf("vscode: delete hooks file: {}", own.status()));
  }
  if (Result<std::string> path = OwnFilePath(); path.ok()) out.path = *path;
  *result = std::move(out);
  return JoinLines(std::move(errors));
}

Result<bool> HookWiring::Wired(const Context&) const {
  std::vector<Status> errors;
  const std::vector<VariantSettings> targets = Targets(&errors);
  if (!errors.empty()) return JoinLines(std::move(errors));
  if (targets.empty()) return false;
  const std::optional<std::string> home = Env("HOME");
  TOLVIN_ASSIGN_OR_RETURN(bool own_wired,
                          hooks::WiredFile(OwnHookFile(*this, home), hooks::Tier::kUser));
  if (!own_wired) return false;
  for (const VariantSettings& target : targets) {
    TOLVIN_ASSIGN_OR_RETURN(bool merged, hooks::Wired(SettingsFile(target.settings_path, home)));
    if (!merged) return false;
    TOLVIN_ASSIGN_OR_RETURN(bool enabled, HooksEnabled(target.settings_path));
    if (!enabled) return false;
  }
  return true;
}

}  // namespace tolvin::vscode
