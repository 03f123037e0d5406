#include "cli/cmd/hooks.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/cmd/commands.h"
#include "cli/cmd/ops.h"
#include "cli/installid/installid.h"
#include "daemon/appinfo/appinfo.h"
#include "log/log.h"

namespace tolvin::cmd {
namespace {

namespace im = installmode;
using im::PlacementTier;

Status HooksRefusal(std::string text) { return Status(std::move(text)).WithExitCode(1); }

void HooksPrint(std::FILE* f, std::string_view text) {
  // A broken standard output cannot be reported anywhere better.
  (void)std::fwrite(text.data(), 1, text.size(), f);
  (void)std::fflush(f);
}

std::string TierText(PlacementTier tier) { return im::ToString(tier); }

std::string HooksHome(const std::string& home) {
  return home.empty() ? appinfo::RunspaceHome() : home;
}

// The home whose user marker guards a system placement: the invoking
// user's, as the managed install would resolve it; the command's own home
// when that fails, and always for the user tier.
std::string GuardHome(PlacementTier tier, const std::string& home) {
  if (tier != PlacementTier::kSystem) return home;
  Result<installid::Target> target = Slots().resolve_target("");
  if (!target.ok() || target->identity.home.empty()) return home;
  return (std::filesystem::path(target->identity.home) / appinfo::kDefaultHomeName).string();
}

// The tools a tier's hooks are placed in: the system-placeable ones for the
// system tier (VS Code has no system location), all of them for the user
// tier.
Tools PlacementCells(const std::string& home, PlacementTier tier) {
  Tools tools = Slots().for_placement(home, tier);
  if (tier == PlacementTier::kSystem) return PartitionManagedScope(tools).first;
  return tools;
}

// The user-tier tools that a `hooks install` places but VS Code's own
// wiring (by `tolvin install`) does not.
Tools UserTierPlaceable(const std::string& home) {
  return PartitionManagedScope(Slots().for_placement(home, PlacementTier::kUser)).first;
}

Tools UserScopedCells(const std::string& home) {
  return PartitionManagedScope(Slots().for_placement(home, PlacementTier::kUser)).second;
}

// The system cells, after telling the user that VS Code is left out.
Tools SystemHookCells(std::FILE* out, const std::string& home) {
  auto [placeable, user_scoped] =
      PartitionManagedScope(Slots().for_placement(home, PlacementTier::kSystem));
  if (!user_scoped.empty()) {
    HooksPrint(
        out,
        "  note: VS Code hooks are user-scoped (no system-tier path) — not placed here. Wire "
        "them per-user with `tolvin install` / `tolvin hooks install`, or declare them in the "
        "Dev Container Feature's VS Code settings.\n");
  }
  return placeable;
}

// Whether the tool's capture hooks are in place and why the tool would not
// run them; a tool that cannot tell counts as not wired.
Result<adapter::WiringState> HookWiring(const Context& ctx, const catalog::ToolPtr& tool) {
  const adapter::WiringProbe* probe = tool->wiring_probe();
  if (probe == nullptr) return adapter::WiringState{};
  return probe->Inspect(ctx);
}

bool AnyWired(const Context& ctx, const Tools& tools) {
  for (const catalog::ToolPtr& tool : tools) {
    Result<adapter::WiringState> wiring = HookWiring(ctx, tool);
    if (wiring.ok() && wiring->wired) return true;
  }
  return false;
}

// The program every wired hook of the user tier runs; empty for the system
// tier, whose program the machine's package puts in place.
std::string CaptureProgram(PlacementTier tier, const std::string& home) {
  if (tier == PlacementTier::kSystem) return "";
  return appinfo::CaptureBinaryPath(home);
}

// Why hooks running `program` capture nothing when it is not there; empty
// when it is a file or there is no program to check.
std::string MissingProgram(const std::string& program) {
  struct stat st;
  if (program.empty() || (::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode))) return "";
  return fmt::format("{} does not exist \u2014 run `tolvin install` to put it there", program);
}

// Prints each tool's wiring; true when every one is wired and captures.
// `absent` says why nothing captures even where the hooks are in place.
bool PrintHookWiring(const Context& ctx, std::FILE* out, const Tools& tools,
                     const std::string& program, const std::string& absent = "") {
  const std::string missing = MissingProgram(program);
  const std::string why_not = missing.empty() ? absent : missing;
  std::string text;
  bool all = true;
  for (const catalog::ToolPtr& tool : tools) {
    Result<adapter::WiringState> wiring = HookWiring(ctx, tool);
    if (!wiring.ok()) {
      text += fmt::format("    ⚠ {:<12} unknown: {}\n", tool->slug(), wiring.status().message());
      all = false;
    } else if (!wiring->wired) {
      text += fmt::format("    ✗ {:<12} not wired\n", tool->slug());
      all = false;
    } else if (!why_not.empty() || !wiring->problem.empty()) {
      text += fmt::format("    ✗ {:<12} wired, not capturing: {}\n", tool->slug(),
                          wiring->problem.empty() ? why_not : wiring->problem);
      all = false;
    } else {
      text += fmt::format("    ✓ {:<12} wired\n", tool->slug());
    }
  }
  HooksPrint(out, text);
  return all;
}

// The exit status of a report that found something not capturing: what it
// printed is the explanation.
Status NotCapturing() { return Status("").WithExitCode(1); }

Status WritePlacementMarker(PlacementTier tier, const std::string& home) {
  if (tier == PlacementTier::kSystem) return Slots().write_system_marker();
  return Slots().write_user_marker_at(home);
}

Status RemovePlacementMarker(PlacementTier tier, const std::string& home) {
  if (tier == PlacementTier::kSystem) return Slots().remove_system_marker();
  return Slots().remove_user_marker_at(home);
}

}  // namespace

Status RunHooksInstall(const Context& ctx, const std::string& home_flag, PlacementTier want,
                       log::Logger& debug, std::FILE* out, std::FILE* err) {
  Ops& ops = Slots();
  const std::string home = HooksHome(home_flag);
  const std::string tier = TierText(want);
  debug.Debug("hooks install starting", {{"placement", tier}, {"home", home}});

  if (want == PlacementTier::kSystem && !ops.is_elevated()) {
    debug.Debug("hooks install refused: system placement needs elevation");
    return HooksRefusal(
        "tolvin hooks install --system: requires elevation — re-run with sudo. System-tier hooks "
        "live in root-owned /etc files; re-run elevated, or drop --system to place per-user "
        "hooks.");
  }
  if (want == PlacementTier::kUser && ops.resolve() == im::InstallMode::kManaged) {
    debug.Debug("hooks install refused: device is centrally managed");
    return HooksRefusal(
        "tolvin hooks install: this device is centrally managed (system-tier hooks are governed "
        "by an MDM configuration) — refusing a user-tier placement that would double-capture "
        "with them. Run `tolvin hooks install --system` to re-assert the system tier, or "
        "`tolvin status` to inspect.");
  }
  if (want == PlacementTier::kUser) {
    TOLVIN_RETURN_IF_ERROR(CheckUserTierPaths("tolvin hooks install", home));
    TOLVIN_RETURN_IF_ERROR(CheckHomeIsText("tolvin hooks install", home));
  }
  const std::string guard = GuardHome(want, home);
  if (auto [present, conflict] = ops.conflicting_placement(guard, want); conflict) {
    const std::string other = TierText(present);
    debug.Debug("hooks install refused: opposite tier already placed",
                {{"present", other}, {"want", tier}, {"guard_home", guard}});
    return HooksRefusal(fmt::format(
        "tolvin hooks install: capture hooks are already placed at the {} tier — placing them "
        "at the {} tier too would double-capture every event. Run `tolvin hooks uninstall{}` to "
        "remove the {}-tier hooks first, or `tolvin hooks status` to inspect.",
        other, tier, present == PlacementTier::kSystem ? " --system" : "", other));
  }

  const Tools cells =
      want == PlacementTier::kSystem ? SystemHookCells(out, home) : PlacementCells(home, want);
  Rows rows;
  const auto place = [&]() -> Status {
    rows = ops.wire(ctx, cells);
    PrintProvisionReport(out, fmt::format("capture hooks ({} tier)", tier), rows);
    const int failed = ProvisionCounts(rows).failed;
    if (failed < static_cast<int>(rows.size())) {
      const std::string program = CaptureProgram(want, home);
      if (!MissingProgram(program).empty()) {
        HooksPrint(err, fmt::format("  ⚠ the hooks run {}, which does not exist \u2014 run `tolvin "
                                    "install` to put it there\n",
                                    program));
      }
    }
    // Any tool carrying hooks puts the tier in force.
    if (rows.empty() || failed < static_cast<int>(rows.size())) {
      if (Status s = WritePlacementMarker(want, home); !s.ok()) {
        HooksPrint(err, fmt::format("  ⚠ could not record the {}-tier placement marker: {}\n", tier,
                                    s.message()));
        debug.Debug("placement marker write failed", {{"placement", tier}, {"error", s}});
      }
    }
    return OkStatus();
  };
  TOLVIN_RETURN_IF_ERROR(
      want == PlacementTier::kSystem ? place() : AsHomeOwner("tolvin hooks install", place));
  const int failed = ProvisionCounts(rows).failed;
  debug.Debug("hooks install done", {{"placement", tier}, {"tools_failed", failed}});
  if (failed > 0) {
    return HooksRefusal(fmt::format(
        "tolvin hooks install: {} tool(s) failed to wire at the {} tier (see the report above)",
        failed, tier));
  }
  return OkStatus();
}

Status RunHooksUninstall(const Context& ctx, const std::string& home_flag, bool system,
                         log::Logger& debug, std::FILE* out, std::FILE* err) {
  Ops& ops = Slots();
  const std::string home = HooksHome(home_flag);
  PlacementTier want = PlacementTier::kSystem;
  if (!system) {
    auto [active, present] = ops.active_placement(home);
    want = active;
    if (!present) {
      // The marker may never have been recorded: the tools' own files tell
      // whether this program's hooks are in place at the user tier.
      TOLVIN_RETURN_IF_ERROR(CheckUserTierPaths("tolvin hooks uninstall", home));
      if (!AnyWired(ctx, UserTierPlaceable(home))) {
        HooksPrint(out, "tolvin hooks: no capture hooks are placed — nothing to uninstall\n");
        debug.Debug("hooks uninstall: no placement marker");
        return OkStatus();
      }
      HooksPrint(out,
                 "tolvin hooks: no placement marker is recorded, but capture hooks are in place "
                 "at the user tier — removing them\n");
      debug.Debug("hooks uninstall: no placement marker, user-tier hooks found");
      want = PlacementTier::kUser;
    }
  }
  const std::string tier = TierText(want);
  if (want == PlacementTier::kSystem && !ops.is_elevated()) {
    debug.Debug("hooks uninstall refused: system placement needs elevation");
    return HooksRefusal(
        "tolvin hooks uninstall --system: requires elevation — re-run with sudo. System-tier "
        "hooks live in root-owned /etc files; re-run elevated.");
  }
  if (want == PlacementTier::kUser) {
    TOLVIN_RETURN_IF_ERROR(CheckUserTierPaths("tolvin hooks uninstall", home));
  }
  debug.Debug("hooks uninstall starting", {{"placement", tier}, {"home", home}});

  int failed = 0;
  const auto remove = [&]() -> Status {
    const Rows rows = ops.deprovision(ctx, PlacementCells(home, want));
    PrintProvisionReport(out, fmt::format("capture hooks removed ({} tier)", tier), rows);
    failed = ProvisionCounts(rows).failed;
    if (failed > 0) {
      // The tier stays in force while any tool still carries its hooks.
      debug.Debug("placement marker kept: tool teardown incomplete", {{"tools_failed", failed}});
      return OkStatus();
    }
    if (Status s = RemovePlacementMarker(want, home); !s.ok()) {
      HooksPrint(err, fmt::format("  ⚠ could not remove the {}-tier placement marker: {}\n", tier,
                                  s.message()));
      debug.Debug("placement marker remove failed", {{"placement", tier}, {"error", s}});
    }
    return OkStatus();
  };
  TOLVIN_RETURN_IF_ERROR(
      want == PlacementTier::kSystem ? remove() : AsHomeOwner("tolvin hooks uninstall", remove));
  if (failed > 0) {
    return HooksRefusal(fmt::format(
        "tolvin hooks uninstall: {} tool(s) failed to unwire at the {} tier (see the report "
        "above)",
        failed, tier));
  }
  debug.Debug("hooks uninstall done", {{"placement", tier}});
  return OkStatus();
}

Status RunHooksStatus(const Context& ctx, const std::string& home_flag, std::FILE* out) {
  Ops& ops = Slots();
  const std::string home = HooksHome(home_flag);
  auto [tier, present] = ops.active_placement(home);
  const Tools user_scoped = UserScopedCells(home);
  // Hooks in place capture only while a daemon drains what they leave.
  std::optional<std::string> why_absent;
  const auto absent = [&] {
    if (!why_absent) why_absent = ops.daemon_absent(ctx, home);
    return *why_absent;
  };
  if (present) {
    HooksPrint(out, fmt::format("tolvin hooks: placed at the {} tier\n", TierText(tier)));
    bool all = PrintHookWiring(ctx, out, PlacementCells(home, tier), CaptureProgram(tier, home),
                               absent());
    // Every tool is listed, wired or not: a user-scoped one the user's
    // uninstall unwired is still one of the machine's tools.
    if (tier == PlacementTier::kSystem && !user_scoped.empty()) {
      HooksPrint(out, "  user-scoped (marker-exempt, not part of the system tier):\n");
      all = PrintHookWiring(ctx, out, user_scoped, CaptureProgram(PlacementTier::kUser, home),
                            absent()) &&
            all;
      if (AnyWired(ctx, user_scoped)) {
        HooksPrint(out, "    remove VS Code with `tolvin uninstall` (it has no system tier)\n");
      }
    }
    return all ? OkStatus() : NotCapturing();
  }
  if (AnyWired(ctx, UserTierPlaceable(home))) {
    HooksPrint(out,
               "tolvin hooks: no placement marker is recorded, but capture hooks are in place at "
               "the user tier:\n");
    const bool all = PrintHookWiring(ctx, out, PlacementCells(home, PlacementTier::kUser),
                                     CaptureProgram(PlacementTier::kUser, home), absent());
    return all ? OkStatus() : NotCapturing();
  }
  if (AnyWired(ctx, user_scoped)) {
    HooksPrint(
        out,
        "tolvin hooks: no tier marker is recorded, but the user-scoped VS Code cell is wired:\n");
    PrintHookWiring(ctx, out, user_scoped, CaptureProgram(PlacementTier::kUser, home), absent());
    HooksPrint(out,
               "    remove it with `tolvin uninstall` (VS Code is user-scoped — it has no `hooks` "
               "tier)\n");
    // The other tools capture nothing.
    return NotCapturing();
  }
  HooksPrint(
      out,
      "tolvin hooks: no capture hooks are placed (run `tolvin hooks install`, or `tolvin hooks "
      "install --system` for the /etc tier)\n");
  return NotCapturing();
}

void AddHooksCommands(CLI::App& app, const Context& ctx, Status* result) {
  struct Flags {
    std::string home;
    bool system = false;
    bool debug = false;
    bool force = false;
  };
  auto* hooks = app.add_subcommand("hooks",
                                   "place, remove, and inspect tolvin capture hooks in your coding "
                                   "tools (user or --system tier)");
  hooks->require_subcommand(1);

  auto install_flags = std::make_shared<Flags>();
  auto* install = hooks->add_subcommand(
      "install",
      "wire tolvin capture hooks into every supported coding tool at the user tier (default) or "
      "the system /etc tier (--system)");
  install->add_option("--home", install_flags->home,
                      "tolvin home whose installed binary the wired hook command invokes (default "
                      "~/.tolvin); pass the same --home the binary was installed under");
  install->add_flag("--system", install_flags->system,
                    "place hooks at the system (/etc) tier — root-owned, auto-trusted, "
                    "clobber-isolated, and the only tier that fires under Claude's "
                    "allowManagedHooksOnly lockdown; requires elevation (default: the per-user "
                    "tier)");
  install->add_flag("--debug", install_flags->debug,
                    "emit verbose hook-placement diagnostics to stderr (stdout stays the clean "
                    "summary)");
  install->add_flag("--force", install_flags->force,
                    "switch on a tool's hooks where your own setting keeps them off (Codex "
                    "`hooks = false`, VS Code `chat.useHooks: false`); uninstall switches them "
                    "off again");
  install->callback([install_flags, &ctx, result] {
    Slots().force = install_flags->force;
    auto logger = DebugLogger(install_flags->debug);
    *result = RunHooksInstall(ctx, install_flags->home,
                              install_flags->system ? PlacementTier::kSystem : PlacementTier::kUser,
                              *logger);
  });

  auto uninstall_flags = std::make_shared<Flags>();
  auto* uninstall = hooks->add_subcommand(
      "uninstall",
      "remove tolvin's capture hooks from every supported coding tool (surgically — your own "
      "hooks are left in place)");
  uninstall->add_option("--home", uninstall_flags->home,
                        "the tolvin home the hooks were placed under (default ~/.tolvin); pass "
                        "the same --home used at install");
  uninstall->add_flag("--system", uninstall_flags->system,
                      "uninstall the system (/etc) tier's hooks (requires elevation); omit to "
                      "uninstall the active tier read from the placement marker");
  uninstall->add_flag("--debug", uninstall_flags->debug,
                      "emit verbose hook-removal diagnostics to stderr (stdout stays the clean "
                      "summary)");
  uninstall->callback([uninstall_flags, &ctx, result] {
    auto logger = DebugLogger(uninstall_flags->debug);
    *result = RunHooksUninstall(ctx, uninstall_flags->home, uninstall_flags->system, *logger);
  });

  auto status_flags = std::make_shared<Flags>();
  auto* status = hooks->add_subcommand(
      "status",
      "report the active hook placement tier and each supported tool's capture-wiring state");
  status->add_option("--home", status_flags->home,
                     "the tolvin home the hooks were placed under (default ~/.tolvin); pass the "
                     "same --home used at install");
  status->add_flag("--debug", status_flags->debug, "emit verbose diagnostics to stderr");
  status->callback(
      [status_flags, &ctx, result] { *result = RunHooksStatus(ctx, status_flags->home); });
}

}  // namespace tolvin::cmd
