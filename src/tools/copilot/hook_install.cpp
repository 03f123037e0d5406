// The Copilot CLI's capture hooks: one hook file of this program's own,
// written whole through the hook-file kit. The CLI runs every "*.json" of
// its user hooks directory and of its policy directory, so the user's own
// files there are never read or touched.
//
// Each handler is the documented one-command-line form ("bash"), not an
// executable with "args": the CLI takes "exec" and "args" only from about
// 1.0.55, and earlier versions reject such an entry and run nothing.
#include <map>
#include <vector>

#include "base/format.h"
#include "platform/filepath/filepath.h"
#include "tools/copilot/adapter.h"
#include "tools/hooks/document.h"
#include "tools/hooks/hooks.h"

namespace tolvin::copilot {
namespace {

struct HookEntry {
  std::string type = "command";
  std::string bash;
  int timeout_sec = 5;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &HookEntry::type),
                        json::Field("bash", &HookEntry::bash),
                        json::Field("timeoutSec", &HookEntry::timeout_sec));
  }
};

struct HookFile {
  int version = 1;
  std::map<std::string, std::vector<HookEntry>> hooks;  // Written in byte order.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("version", &HookFile::version),
                        json::Field("hooks", &HookFile::hooks));
  }
};

class Registrar final : public hooks::OwnFileRegistrar {
 public:
  explicit Registrar(const Adapter& adapter) : adapter_(adapter) {}

  Result<std::string> Content() const override { return adapter_.HookFileContent(); }
  std::vector<std::string> Events() const override {
    return std::vector<std::string>(std::begin(kHookEvents), std::end(kHookEvents));
  }
  Result<std::string> Path() const override { return adapter_.HookFilePath(); }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }
  bool Owns(std::string_view bytes) const override { return hooks::OwnsDocument(bytes, kSlug); }

 private:
  const Adapter& adapter_;
};

}  // namespace

std::optional<std::string> Adapter::Env(const std::string& name) const {
  return hooks::NonEmptyEnv(options_.env, name);
}

Result<std::string> Adapter::ConfigDir() const {
  return hooks::ToolConfigDir(options_.env, "copilot", "COPILOT_HOME", ".copilot");
}

Result<std::string> Adapter::HookFilePath() const {
  if (options_.placement == installmode::PlacementTier::kSystem) {
    return filepath::Join({options_.system_root, "/etc/github-copilot/policy.d", "zz-tolvin.json"});
  }
  TOLVIN_ASSIGN_OR_RETURN(std::string dir, ConfigDir());
  return filepath::Join({dir, "hooks", "tolvin.json"});
}

Result<std::string> Adapter::HookFileContent() const {
  const bool managed = options_.placement == installmode::PlacementTier::kSystem;
  HookFile file;
  for (std::string_view event : kHookEvents) {
    Result<std::string> line = managed ? hooks::ManagedCommandFor(kSlug, event)
                                       : hooks::Command(options_.home, kSlug, event);
    if (!line.ok()) return line.status();
    file.hooks[std::string(event)].push_back(HookEntry{.bash = std::move(*line)});
  }
  Result<std::string> text = json::Encode(file, json::EncodeOptions{.indent = true});
  if (!text.ok()) {
    if (managed) return Errorf("copilot: encode managed hook file: {}", text.status());
    return Errorf("copilot: encode hook file: {}", text.status());
  }
  return *text + "\n";
}

Result<bool> Adapter::Detect(const Context&) const {
  TOLVIN_ASSIGN_OR_RETURN(std::string dir, ConfigDir());
  return hooks::Present(dir, "copilot", Env("PATH").value_or(""));
}

Status Adapter::Wire(const Context&, adapter::CaptureOutcome* result) const {
  return hooks::Report(hooks::WireFile(Registrar(*this), hooks::TierFor(options_.placement)),
                       result);
}

Status Adapter::Unwire(const Context&, adapter::CaptureOutcome* result) const {
  return hooks::Report(hooks::UnwireFile(Registrar(*this), hooks::TierFor(options_.placement)),
                       result);
}

Result<bool> Adapter::Wired(const Context&) const {
  return hooks::WiredFile(Registrar(*this), hooks::TierFor(options_.placement));
}

}  // namespace tolvin::copilot
