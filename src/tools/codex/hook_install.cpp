// Where Codex's hooks file and config.toml lie and how the adapter wires
// them through the hook-file kit.
#include <sys/stat.h>

#include "base/format.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "tools/codex/adapter.h"
#include "tools/codex/features.h"
#include "tools/codex/hooks_file.h"
#include "tools/codex/trust.h"
#include "tools/hooks/hooks.h"

namespace tolvin::codex {
namespace {

class HooksRegistrar final : public hooks::Registrar {
 public:
  HooksRegistrar(const Adapter& adapter, std::string executable)
      : adapter_(adapter), executable_(std::move(executable)) {}

  Result<hooks::Edit> Add(const std::optional<std::string>& current) const override {
    return internal::MergeHooks(current, executable_);
  }
  Result<std::string> Path() const override { return adapter_.HooksPath(); }
  Result<hooks::Edit> Remove(const std::optional<std::string>& current) const override {
    return internal::UnmergeHooks(current);
  }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }

 private:
  const Adapter& adapter_;
  std::string executable_;
};

// What the user must do when the trust cannot be recorded for them.
constexpr std::string_view kTrustStep =
    "trust tolvin's hooks in Codex's /hooks screen to activate capture";

// What tolvin keeps in config.toml: the hooks feature switch and, when the
// user asked for capture, Codex's trust in our handlers. One registrar for
// both, so that one install writes the file, and its backup, once.
class ConfigRegistrar final : public hooks::Registrar {
 public:
  // `trust`: the handlers to record the trust of (nullopt: none); `key_path`:
  // the hooks file as trust keys name it; `switch_off`: Remove also takes
  // the switch out.
  // `force`: Add turns on the user's own "hooks = false".
  ConfigRegistrar(const Adapter& adapter, std::optional<std::vector<internal::OwnHandler>> trust,
                  std::string key_path, bool switch_off, bool force = false)
      : adapter_(adapter),
        trust_(std::move(trust)),
        key_path_(std::move(key_path)),
        switch_off_(switch_off),
        force_(force) {}

  Result<hooks::Edit> Add(const std::optional<std::string>& current) const override {
    Result<hooks::Edit> flag = internal::AddFeatureFlag(current, force_);
    if (!flag.ok()) return Errorf("codex: enable [features].hooks: {}", flag.status());
    if (!trust_) return flag;
    Result<hooks::Edit> trust = internal::RecordTrust(flag->bytes, *trust_);
    if (!trust.ok()) {
      TOLVIN_ASSIGN_OR_RETURN(std::string path, Path());
      return Errorf("codex: record trust in {}: {} \u2014 {}", path, trust.status(), kTrustStep);
    }
    return Combine(std::move(flag).value(), std::move(trust).value());
  }
  Result<std::string> Path() const override { return adapter_.ConfigPath(); }
  Result<hooks::Edit> Remove(const std::optional<std::string>& current) const override {
    hooks::Edit flag{.bytes = current.value_or("")};
    if (switch_off_) {
      Result<hooks::Edit> off = internal::RemoveFeatureFlag(current);
      if (!off.ok()) return Errorf("codex: disable [features].hooks: {}", off.status());
      flag = std::move(off).value();
    }
    Result<hooks::Edit> trust = internal::ForgetTrust(flag.bytes, key_path_);
    if (!trust.ok()) return Errorf("codex: forget trust: {}", trust.status());
    return Combine(std::move(flag), std::move(trust).value());
  }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }
  bool EditsInPlace() const override { return true; }

 private:
  // `second` ran on `first`'s bytes.
  static hooks::Edit Combine(hooks::Edit first, hooks::Edit second) {
    hooks::Edit out{.bytes = std::move(second.bytes), .changes = std::move(first.changes)};
    const auto append = [](std::vector<std::string>& to, std::vector<std::string>& from) {
      for (std::string& s : from) to.push_back(std::move(s));
    };
    append(out.changes.added, second.changes.added);
    append(out.changes.updated, second.changes.updated);
    append(out.changes.removed, second.changes.removed);
    append(out.warnings, first.warnings);
    append(out.warnings, second.warnings);
    return out;
  }

  const Adapter& adapter_;
  std::optional<std::vector<internal::OwnHandler>> trust_;
  std::string key_path_;
  bool switch_off_;
  bool force_;
};

// A file's bytes without a byte-order mark; nullopt when it does not exist.
Result<std::optional<std::string>> ReadUnmarked(const std::string& path, std::string_view what) {
  // The kit's read refuses a FIFO, a device or an oversized file at once
  // and strips the byte-order mark.
  Result<std::optional<std::string>> bytes = hooks::ReadHookFile(path);
  if (!bytes.ok()) return Errorf("codex: read {}: {}", what, bytes.status());
  return std::move(bytes).value();
}

// Every user's Codex runs the commands of the machine-wide file, so a file
// that someone other than root could have written is not merged into and
// blessed with a root-owned rewrite: it is left for an administrator.
Status CheckSystemFile(const std::string& path) {
  Result<struct stat> st = osfs::Lstat(path);
  if (!st.ok()) {
    if (st.status().Is(ENOENT)) return OkStatus();
    return Errorf("codex: lstat {}: {}", path, st.status());
  }
  if (!S_ISREG(st->st_mode) || st->st_uid != 0 || (st->st_mode & 022) != 0) {
    return Errorf(
        "codex: refuse {}: not a regular file owned by root that only root can write "
        "(mode {}, owner uid {})",
        path, FormatOctal(st->st_mode & 07777), st->st_uid);
  }
  return OkStatus();
}

// `failure` of a step after hooks.json was written, the file put back as it
// was.
Status PutBack(const hooks::Undo& undo, Status failure) {
  Status undone = undo.Restore();
  if (undone.ok()) return failure;
  return Errorf("{}; hooks.json could not be put back: {}", failure, undone);
}

// `step`'s lists appended to `into`'s; its path only when `into` has none.
void Append(adapter::CaptureOutcome& into, adapter::CaptureOutcome step) {
  if (into.path.empty()) into.path = std::move(step.path);
  for (std::string& s : step.added) into.added.push_back(std::move(s));
  for (std::string& s : step.updated) into.updated.push_back(std::move(s));
  for (std::string& s : step.removed) into.removed.push_back(std::move(s));
}

}  // namespace

std::optional<std::string> Adapter::Env(const std::string& name) const {
  return hooks::NonEmptyEnv(options_.env, name);
}

std::string Adapter::Executable() const {
  if (SystemTier()) return std::string(hooks::kManagedExecutable);
  return options_.home + "/bin/tolvin";
}

Result<std::string> Adapter::ConfigDir() const {
  return hooks::ToolConfigDir(options_.env, "codex", "CODEX_HOME", ".codex");
}

Result<std::string> Adapter::HooksPath() const {
  if (SystemTier()) {
    if (std::optional<std::string> dir = Env("TOLVIN_CODEX_SYSTEM_DIR")) {
      return filepath::Join(*dir, "hooks.json");
    }
    return filepath::Join({options_.system_root, "/etc/codex", "hooks.json"});
  }
  TOLVIN_ASSIGN_OR_RETURN(std::string dir, ConfigDir());
  return filepath::Join(dir, "hooks.json");
}

Result<std::string> Adapter::TrustKeyPath() const {
  TOLVIN_ASSIGN_OR_RETURN(std::string path, HooksPath());
  std::optional<std::string> codex_home = Env("CODEX_HOME");
  if (!codex_home) return path;
  std::optional<std::string> real = filepath::RealPath(*codex_home);
  return real ? filepath::Join(*real, "hooks.json") : path;
}

Result<std::string> Adapter::ConfigPath() const {
  TOLVIN_ASSIGN_OR_RETURN(std::string dir, ConfigDir());
  return filepath::Join(dir, "config.toml");
}

std::string Adapter::TrustNote() const {
  if (SystemTier()) return "";
  return "user-tier hooks are trust-gated \u2014 run `/hooks` in Codex and trust tolvin to "
         "activate capture";
}

Result<bool> Adapter::Detect(const Context&) const {
  Result<std::string> dir = ConfigDir();
  return hooks::Present(dir.ok() ? *dir : std::string(), "codex", Env("PATH").value_or(""));
}

Status Adapter::Wire(const Context&, adapter::CaptureOutcome* result) const {
  *result = adapter::CaptureOutcome{};
  const HooksRegistrar hooks_file(*this, Executable());
  if (SystemTier()) {
    TOLVIN_ASSIGN_OR_RETURN(std::string path, HooksPath());
    Status s = osfs::MkdirManaged(osfs::Dir(path));
    if (!s.ok()) return Errorf("codex: ensure system config dir: {}", s);
    TOLVIN_RETURN_IF_ERROR(CheckSystemFile(path));
    Result<adapter::CaptureOutcome> wired =
        hooks::Apply(hooks_file, hooks::Op::kAdd, hooks::Tier::kManaged);
    if (!wired.ok()) return Errorf("codex: merge hooks: {}", wired.status());
    *result = std::move(wired).value();
    return OkStatus();
  }

  // Both files are read and checked before either is written.
  Result<hooks::Edit> planned = hooks::Plan(hooks_file, hooks::Op::kAdd);
  if (!planned.ok()) return Errorf("codex: merge hooks: {}", planned.status());
  TOLVIN_ASSIGN_OR_RETURN(std::string hooks_path, HooksPath());
  TOLVIN_ASSIGN_OR_RETURN(std::string key_path, TrustKeyPath());
  TOLVIN_ASSIGN_OR_RETURN(std::string config_path, ConfigPath());
  // The user asked for capture: Codex is told to run our handlers, as its
  // own /hooks screen would record it.
  const auto trust_of = [&](const std::optional<std::string>& hooks_bytes)
      -> Result<std::optional<std::vector<internal::OwnHandler>>> {
    if (!options_.record_trust) return std::optional<std::vector<internal::OwnHandler>>();
    Result<std::vector<internal::OwnHandler>> own = internal::OwnHandlers(hooks_bytes, key_path);
    if (!own.ok()) {
      return Errorf("codex: record trust in {}: {} \u2014 {}", config_path, own.status(),
                    kTrustStep);
    }
    return std::optional<std::vector<internal::OwnHandler>>(std::move(own).value());
  };
  TOLVIN_ASSIGN_OR_RETURN(auto trust, trust_of(planned->bytes));
  TOLVIN_RETURN_IF_ERROR(
      hooks::Plan(ConfigRegistrar(*this, trust, key_path, false, options_.force), hooks::Op::kAdd)
          .status());

  Result<hooks::Undo> undo = hooks::Undo::Of(hooks_path);
  if (!undo.ok()) return Errorf("codex: merge hooks: {}", undo.status());
  Result<adapter::CaptureOutcome> wired =
      hooks::Apply(hooks_file, hooks::Op::kAdd, hooks::Tier::kUser);
  if (!wired.ok()) return Errorf("codex: merge hooks: {}", wired.status());
  // A step that fails after hooks.json was written puts it back as it was.
  const auto undo_with = [&](Status failure) { return PutBack(*undo, std::move(failure)); };
  Result<std::optional<std::string>> hooks_bytes = ReadUnmarked(hooks_path, "hooks.json");
  if (!hooks_bytes.ok()) return undo_with(hooks_bytes.status());
  auto written_trust = trust_of(*hooks_bytes);
  if (!written_trust.ok()) return undo_with(written_trust.status());
  Result<adapter::CaptureOutcome> config =
      hooks::Apply(ConfigRegistrar(*this, *written_trust, key_path, false, options_.force),
                   hooks::Op::kAdd, hooks::Tier::kUser);
  if (!config.ok()) return undo_with(config.status());

  adapter::CaptureOutcome out = std::move(wired).value();
  std::vector<std::string> notes;
  if (!out.note.empty()) notes.push_back(std::move(out.note));
  if (!config->note.empty()) notes.push_back(std::move(config->note));
  bool trust_changed = false;
  adapter::CaptureOutcome flag{.path = config->path};
  for (std::string& s : config->added) {
    if (s == internal::kFeatureChange) {
      flag.added.push_back(std::move(s));
    } else {
      trust_changed = true;
    }
  }
  for (std::string& s : config->removed) {
    if (s == internal::kFeatureChange) flag.removed.push_back(std::move(s));
  }
  if (!config->updated.empty()) trust_changed = true;
  Append(out, std::move(flag));
  if (!options_.record_trust) {
    notes.insert(notes.begin(), TrustNote());
  } else if (trust_changed) {
    notes.insert(notes.begin(), fmt::format("Codex trust recorded for tolvin's {} hooks in {}",
                                            (*written_trust)->size(), config_path));
  }
  for (const std::string& n : notes) {
    if (!out.note.empty()) out.note += '\n';
    out.note += n;
  }
  *result = std::move(out);
  // The user's own switch keeps Codex from running any hook: the hooks are
  // in place, and the install says it is not capturing.
  Result<std::optional<std::string>> config_bytes = ReadUnmarked(config_path, "config.toml");
  if (!config_bytes.ok()) return config_bytes.status();
  if (options_.report_switched_off && config_bytes->has_value()) {
    TOLVIN_ASSIGN_OR_RETURN(internal::FeatureState state, internal::ParseFeatures(**config_bytes));
    if (state.flag_present && !state.flag) {
      return Status(fmt::format(
          "codex: capture hooks are in place but switched off by the user: {} = false under "
          "[features] in {}:{} \u2014 set it to true, or install again with --force to switch it "
          "on",
          state.flag_key, config_path, state.flag_line));
    }
  }
  return OkStatus();
}

Status Adapter::Unwire(const Context&, adapter::CaptureOutcome* result) const {
  *result = adapter::CaptureOutcome{};
  const HooksRegistrar hooks_file(*this, Executable());
  if (SystemTier()) {
    Result<adapter::CaptureOutcome> stripped =
        hooks::Apply(hooks_file, hooks::Op::kRemove, hooks::Tier::kManaged);
    if (!stripped.ok()) return Errorf("codex: strip hooks: {}", stripped.status());
    *result = std::move(stripped).value();
    return OkStatus();
  }

  // Both files are read and checked before either is written. The switch
  // stays on while anyone else's handler still needs it; only the trust
  // this program recorded goes, whoever else's remains.
  Result<hooks::Edit> planned = hooks::Plan(hooks_file, hooks::Op::kRemove);
  if (!planned.ok()) return Errorf("codex: strip hooks: {}", planned.status());
  TOLVIN_ASSIGN_OR_RETURN(bool remain, internal::HooksRemain(planned->bytes));
  TOLVIN_ASSIGN_OR_RETURN(std::string key_path, TrustKeyPath());
  TOLVIN_ASSIGN_OR_RETURN(std::string hooks_path, HooksPath());
  const ConfigRegistrar config_file(*this, std::nullopt, key_path, !remain);
  TOLVIN_RETURN_IF_ERROR(hooks::Plan(config_file, hooks::Op::kRemove).status());

  Result<hooks::Undo> undo = hooks::Undo::Of(hooks_path);
  if (!undo.ok()) return Errorf("codex: strip hooks: {}", undo.status());
  Result<adapter::CaptureOutcome> stripped =
      hooks::Apply(hooks_file, hooks::Op::kRemove, hooks::Tier::kUser);
  if (!stripped.ok()) return Errorf("codex: strip hooks: {}", stripped.status());
  Result<adapter::CaptureOutcome> config =
      hooks::Apply(config_file, hooks::Op::kRemove, hooks::Tier::kUser);
  if (!config.ok()) return PutBack(*undo, config.status());
  adapter::CaptureOutcome out = std::move(stripped).value();
  adapter::CaptureOutcome flag{.path = config->path};
  for (std::string& s : config->removed) {
    if (s == internal::kFeatureChange) flag.removed.push_back(std::move(s));
  }
  Append(out, std::move(flag));
  *result = std::move(out);
  return OkStatus();
}

Result<bool> Adapter::Wired(const Context&) const {
  TOLVIN_ASSIGN_OR_RETURN(bool wired, hooks::Wired(HooksRegistrar(*this, Executable())));
  if (!wired) return false;
  if (SystemTier()) {
    TOLVIN_ASSIGN_OR_RETURN(std::string path, HooksPath());
    if (!CheckSystemFile(path).ok()) return false;
  }
  TOLVIN_ASSIGN_OR_RETURN(std::string config, ConfigPath());
  return internal::FlagEnabled(config);
}

Result<adapter::WiringState> Adapter::Inspect(const Context&) const {
  TOLVIN_ASSIGN_OR_RETURN(bool in_place, hooks::Wired(HooksRegistrar(*this, Executable())));
  adapter::WiringState state{.wired = in_place};
  if (!in_place) return state;
  TOLVIN_ASSIGN_OR_RETURN(std::string hooks_path, HooksPath());
  if (SystemTier() && !CheckSystemFile(hooks_path).ok()) return adapter::WiringState{};
  // The user's switch counts in both tiers.
  TOLVIN_ASSIGN_OR_RETURN(std::string config_path, ConfigPath());
  TOLVIN_ASSIGN_OR_RETURN(bool enabled, internal::FlagEnabled(config_path));
  if (!enabled) {
    state.problem = fmt::format(
        "Codex's hooks are turned off (hooks = false under [features] in {}) \u2014 set it to "
        "true",
        config_path);
    return state;
  }
  // Managed hooks need no trust.
  if (SystemTier()) return state;
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> hooks_bytes,
                          ReadUnmarked(hooks_path, "hooks.json"));
  TOLVIN_ASSIGN_OR_RETURN(std::string key_path, TrustKeyPath());
  TOLVIN_ASSIGN_OR_RETURN(std::vector<internal::OwnHandler> own,
                          internal::OwnHandlers(hooks_bytes, key_path));
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> config,
                          ReadUnmarked(config_path, "config.toml"));
  TOLVIN_ASSIGN_OR_RETURN(auto trust, internal::ParseTrust(config.value_or("")));
  state.problem = internal::TrustProblem(own, trust);
  return state;
}

}  // namespace tolvin::codex
