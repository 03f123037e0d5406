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

class ConfigRegistrar final : public hooks::Registrar {
 public:
  explicit ConfigRegistrar(const Adapter& adapter) : adapter_(adapter) {}

  Result<hooks::Edit> Add(const std::optional<std::string>& current) const override {
    return internal::AddFeatureFlag(current);
  }
  Result<std::string> Path() const override { return adapter_.ConfigPath(); }
  Result<hooks::Edit> Remove(const std::optional<std::string>& current) const override {
    return internal::RemoveFeatureFlag(current);
  }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }

 private:
  const Adapter& adapter_;
};

// Codex's trust in our handlers, in config.toml.
class TrustRegistrar final : public hooks::Registrar {
 public:
  TrustRegistrar(const Adapter& adapter, std::vector<internal::OwnHandler> own,
                 std::string hooks_path)
      : adapter_(adapter), own_(std::move(own)), hooks_path_(std::move(hooks_path)) {}

  Result<hooks::Edit> Add(const std::optional<std::string>& current) const override {
    return internal::RecordTrust(current, own_);
  }
  Result<std::string> Path() const override { return adapter_.ConfigPath(); }
  Result<hooks::Edit> Remove(const std::optional<std::string>& current) const override {
    return internal::ForgetTrust(current, hooks_path_);
  }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }

 private:
  const Adapter& adapter_;
  std::vector<internal::OwnHandler> own_;
  std::string hooks_path_;
};

// A file's bytes without a byte-order mark; nullopt when it does not exist.
Result<std::optional<std::string>> ReadUnmarked(const std::string& path, std::string_view what) {
  // The kit's read refuses a FIFO, a device or an oversized file at once
  // and strips the byte-order mark.
  Result<std::optional<std::string>> bytes = hooks::ReadHookFile(path);
  if (!bytes.ok()) return Errorf("codex: read {}: {}", what, bytes.status());
  return std::move(bytes).value();
}

// What the user must do when the trust cannot be recorded for them.
constexpr std::string_view kTrustStep =
    "trust tolvin's hooks in Codex's /hooks screen to activate capture";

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
  if (SystemTier()) {
    TOLVIN_ASSIGN_OR_RETURN(std::string path, HooksPath());
    Status s = osfs::MkdirManaged(osfs::Dir(path));
    if (!s.ok()) return Errorf("codex: ensure system config dir: {}", s);
    TOLVIN_RETURN_IF_ERROR(CheckSystemFile(path));
  }
  Result<adapter::CaptureOutcome> wired = hooks::Apply(
      HooksRegistrar(*this, Executable()), hooks::Op::kAdd, hooks::TierFor(options_.placement));
  if (!wired.ok()) return Errorf("codex: merge hooks: {}", wired.status());
  *result = std::move(wired).value();
  if (SystemTier()) return OkStatus();
  result->note = TrustNote();
  Result<adapter::CaptureOutcome> flag =
      hooks::Apply(ConfigRegistrar(*this), hooks::Op::kAdd, hooks::Tier::kUser);
  if (!flag.ok()) return Errorf("codex: enable [features].hooks: {}", flag.status());
  Append(*result, std::move(flag).value());
  if (!options_.record_trust) return OkStatus();

  // The user asked for capture: Codex is told to run our handlers, as its
  // own /hooks screen would record it.
  result->note.clear();
  TOLVIN_ASSIGN_OR_RETURN(std::string hooks_path, HooksPath());
  TOLVIN_ASSIGN_OR_RETURN(std::string key_path, TrustKeyPath());
  TOLVIN_ASSIGN_OR_RETURN(std::string config_path, ConfigPath());
  Result<std::vector<internal::OwnHandler>> own =
      [&]() -> Result<std::vector<internal::OwnHandler>> {
    TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> bytes,
                            ReadUnmarked(hooks_path, "hooks.json"));
    return internal::OwnHandlers(bytes, key_path);
  }();
  Result<adapter::CaptureOutcome> trust =
      own.ok()
          ? hooks::Apply(TrustRegistrar(*this, *own, key_path), hooks::Op::kAdd, hooks::Tier::kUser)
          : Result<adapter::CaptureOutcome>(own.status());
  if (!trust.ok()) {
    return Errorf("codex: record trust in {}: {} \u2014 {}", config_path, trust.status(),
                  kTrustStep);
  }
  if (trust->Changed()) {
    result->note =
        fmt::format("Codex trust recorded for tolvin's {} hooks in {}", own->size(), config_path);
  }
  return OkStatus();
}

Status Adapter::Unwire(const Context&, adapter::CaptureOutcome* result) const {
  *result = adapter::CaptureOutcome{};
  Result<adapter::CaptureOutcome> stripped = hooks::Apply(
      HooksRegistrar(*this, Executable()), hooks::Op::kRemove, hooks::TierFor(options_.placement));
  if (!stripped.ok()) return Errorf("codex: strip hooks: {}", stripped.status());
  *result = std::move(stripped).value();
  if (SystemTier()) return OkStatus();

  // The switch stays on while anyone else's handler still needs it.
  TOLVIN_ASSIGN_OR_RETURN(std::string path, HooksPath());
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> bytes, ReadUnmarked(path, "hooks.json"));
  TOLVIN_ASSIGN_OR_RETURN(bool remain, internal::HooksRemain(bytes));
  if (!remain) {
    Result<adapter::CaptureOutcome> flag =
        hooks::Apply(ConfigRegistrar(*this), hooks::Op::kRemove, hooks::Tier::kUser);
    if (!flag.ok()) return Errorf("codex: disable [features].hooks: {}", flag.status());
    Append(*result, std::move(flag).value());
  }

  // Only the trust this program recorded goes, whoever else's remains.
  TOLVIN_ASSIGN_OR_RETURN(std::string key_path, TrustKeyPath());
  Result<adapter::CaptureOutcome> trust =
      hooks::Apply(TrustRegistrar(*this, {}, key_path), hooks::Op::kRemove, hooks::Tier::kUser);
  if (!trust.ok()) return Errorf("codex: forget trust: {}", trust.status());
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
