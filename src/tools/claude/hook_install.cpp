// Where Claude Code's settings lie and how the adapter wires them through
// the hook-file kit.
#include "base/format.h"
#include "platform/filepath/filepath.h"
#include "tools/claude/adapter.h"
#include "tools/claude/settings.h"
#include "tools/hooks/document.h"
#include "tools/hooks/hooks.h"

namespace tolvin::claude {
namespace {

// The user's settings file (or, placed machine-wide, the drop-in), edited in
// place with the user-tier handler.
class SettingsRegistrar final : public hooks::Registrar {
 public:
  SettingsRegistrar(const Adapter& adapter, installmode::PlacementTier placement,
                    std::string executable)
      : adapter_(adapter), placement_(placement), executable_(std::move(executable)) {}

  Result<hooks::Edit> Add(const std::optional<std::string>& current) const override {
    return internal::Merge(current, executable_);
  }
  Result<std::string> Path() const override {
    if (placement_ == installmode::PlacementTier::kSystem) return adapter_.ManagedPath();
    return adapter_.SettingsPath();
  }
  Result<hooks::Edit> Remove(const std::optional<std::string>& current) const override {
    return internal::Unmerge(current);
  }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }

 private:
  const Adapter& adapter_;
  installmode::PlacementTier placement_;
  std::string executable_;
};

// The machine-wide drop-in, which holds nothing but this program's hooks.
class DropInRegistrar final : public hooks::OwnFileRegistrar {
 public:
  explicit DropInRegistrar(const Adapter& adapter) : adapter_(adapter) {}

  Result<std::string> Content() const override { return adapter_.ManagedContent(); }
  std::vector<std::string> Events() const override {
    std::vector<std::string> out;
    for (const internal::HookEvent& e : internal::kHookEvents) out.emplace_back(e.name);
    return out;
  }
  Result<std::string> Path() const override { return adapter_.ManagedPath(); }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }
  bool Owns(std::string_view bytes) const override { return hooks::OwnsDocument(bytes, kSlug); }

 private:
  const Adapter& adapter_;
};

}  // namespace

std::optional<std::string> Adapter::Env(const std::string& name) const {
  return hooks::NonEmptyEnv(options_.env, name);
}

std::string Adapter::UserExecutable() const { return options_.home + "/bin/tolvin"; }

Result<std::string> Adapter::ConfigDir() const {
  return hooks::ToolConfigDir(options_.env, "claude", "CLAUDE_CONFIG_DIR", ".claude");
}

Result<std::string> Adapter::SettingsPath() const {
  TOLVIN_ASSIGN_OR_RETURN(std::string dir, ConfigDir());
  return filepath::Join(dir, "settings.json");
}

std::string Adapter::ManagedPath() const {
  if (std::optional<std::string> dir = Env("CLAUDE_MANAGED_DIR")) {
    return filepath::Join(*dir, "tolvin.json");
  }
  return filepath::Join(
      {options_.system_root, "/etc/claude-code", "managed-settings.d", "tolvin.json"});
}

Result<std::string> Adapter::ManagedContent() const {
  TOLVIN_ASSIGN_OR_RETURN(hooks::Edit edit,
                          internal::Merge(std::nullopt, hooks::kManagedExecutable));
  return std::move(edit.bytes);
}

Result<bool> Adapter::Detect(const Context&) const {
  Result<std::string> dir = ConfigDir();
  return hooks::Present(dir.ok() ? *dir : std::string(), "claude", Env("PATH").value_or(""));
}

Status Adapter::Wire(const Context&, adapter::CaptureOutcome* result) const {
  if (options_.placement == installmode::PlacementTier::kSystem) {
    return hooks::Report(hooks::WireFile(DropInRegistrar(*this), hooks::Tier::kManaged), result);
  }
  SettingsRegistrar reg(*this, options_.placement, UserExecutable());
  return hooks::Report(hooks::Apply(reg, hooks::Op::kAdd, hooks::Tier::kUser), result);
}

Status Adapter::Unwire(const Context&, adapter::CaptureOutcome* result) const {
  if (options_.placement == installmode::PlacementTier::kSystem) {
    return hooks::Report(hooks::UnwireFile(DropInRegistrar(*this), hooks::Tier::kManaged), result);
  }
  SettingsRegistrar reg(*this, options_.placement, UserExecutable());
  return hooks::Report(hooks::Apply(reg, hooks::Op::kRemove, hooks::Tier::kUser), result);
}

Result<bool> Adapter::Wired(const Context&) const {
  if (options_.placement == installmode::PlacementTier::kSystem) {
    return hooks::WiredFile(DropInRegistrar(*this), hooks::Tier::kManaged);
  }
  return hooks::Wired(SettingsRegistrar(*this, options_.placement, UserExecutable()));
}

}  // namespace tolvin::claude
