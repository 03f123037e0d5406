#include "cli/cmd/install.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <CLI/CLI.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/ops.h"
#include "cli/cmd/output_internal.h"
#include "cli/installer/installer.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/runspace/runspace.h"
#include "egress/cloud/identity.h"
#include "log/log.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "platform/rootwalk/rootwalk.h"

namespace tolvin::cmd {
namespace {

// An install or uninstall whose output is cut short (`tolvin install | head
// -1`) must still finish and leave its trail: a closed pipe makes the
// remaining writes fail instead of ending the process half way.
void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

namespace im = installmode;

// An install or uninstall failure: its own full text, exit code 1.
Status InstallFailure(std::string text) { return Status(std::move(text)).WithExitCode(1); }

void Put(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

constexpr char kExclusive[] =
    "tolvin install: --service and --supervised are mutually exclusive (--service = "
    "OS-managed at login; --supervised = tolvin-supervised for dev containers / cloud agents)";

constexpr char kManagedRefusal[] =
    "tolvin install: this device is centrally managed (a managed tolvin configuration is "
    "present) — refusing to wire a user-tier install the managed install outranks. Run "
    "`tolvin install --system` under elevation to converge this device to the managed tier, or "
    "`tolvin status` to inspect.";

// The largest token file read: a token is well under a kilobyte.
constexpr std::size_t kMaxTokenFileBytes = 64 << 10;

// The token file's bytes. Run as root for other users, the file's path may
// pass through their hands: as root, every directory on the way is opened
// from the one above without following links, and a link (the file itself
// included) is followed only when root owns it; otherwise a link at the
// file is followed only when the caller owns it. Nothing but a small
// regular file is read (a pipe or device is refused at once, never waited
// on).
Result<std::string> ReadTokenFile(const std::string& path) {
  if (::geteuid() == 0) return rootwalk::ReadRegular(path, kMaxTokenFileBytes);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return osfs::PathError("open", path, errno);
  const bool follow = S_ISLNK(st.st_mode);
  if (follow && st.st_uid != ::geteuid()) {
    return Errorf(
        "{} is a symbolic link owned by uid {}, not by the caller (uid {}) — refusing "
        "to follow it",
        path, st.st_uid, ::geteuid());
  }
  osfs::ReadResult r = osfs::ReadRegularCapped(path, kMaxTokenFileBytes, follow);
  if (!r.status.ok()) return r.status;
  if (!r.present) return osfs::PathError("open", path, ENOENT);
  return std::move(r.data);
}

// `home` as the summary names it: "~/..." below HOME.
std::string ShortHome(const std::string& home) {
  const std::optional<std::string> user_home = appinfo::ProcessEnv("HOME");
  if (!user_home || user_home->empty() || *user_home == "/") return home;
  const std::optional<std::string> rel = filepath::Rel(*user_home, home);
  if (!rel || *rel == "." || *rel == ".." || rel->starts_with("../")) return home;
  return "~/" + *rel;
}

// The home whose binary the PATH link an install made
// (~/.local/bin/tolvin → <home>/bin/tolvin) runs: a binary of the caller's
// that is a regular file. nullopt when the link leads to none.
std::optional<std::string> LinkedHome() {
  const std::string link = installer::DefaultLinkPath();
  if (link.empty()) return std::nullopt;
  Result<std::string> target = osfs::Readlink(link);
  constexpr std::string_view kTail = "/bin/tolvin";
  if (!target.ok() || !target->starts_with('/') || !target->ends_with(kTail)) {
    return std::nullopt;
  }
  struct stat st {};
  if (::lstat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  std::string home = target->substr(0, target->size() - kTail.size());
  if (home.empty()) return std::nullopt;
  return home;
}

void ReconcileRunModeMarker(const InstallFlags& flags, log::Logger& debug,
                            const installer::InstallReport& report, std::FILE* err) {
  const std::string& home = report.home;
  if (flags.supervised) {
    Status s = [&]() -> Status {
      TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
      TOLVIN_RETURN_IF_ERROR(layout->Ensure());
      return layout->RunModeMarker().Touch();
    }();
    if (!s.ok()) {
      Put(err, fmt::format("  ⚠ could not arm the supervised cold-start capture relax: {}\n",
                           s.message()));
      debug.Debug("run-mode relax marker arm failed", {{"error", s}});
      return;
    }
    debug.Debug("run-mode relax marker armed", {{"home", home}});
    return;
  }
  Status s = [&]() -> Status {
    TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
    return layout->RunModeMarker().Remove();
  }();
  if (!s.ok()) {
    Put(err,
        fmt::format("  ⚠ could not clear a stale cold-start capture relax: {}\n", s.message()));
    debug.Debug("run-mode relax marker clear failed", {{"error", s}});
    return;
  }
  debug.Debug("run-mode relax marker cleared", {{"home", home}});
}

void PrintFixedHomePostscript(const Context& ctx, const InstallFlags& flags, log::Logger& debug,
                              const installer::InstallReport& report, std::FILE* out) {
  if (report.service || flags.supervised) PrintHomeDivergenceAdvisory(out, report);
  if (!report.service) return;
  const Readiness r = Slots().probe_ready(ctx, report.home);
  PrintReadiness(out, r.ready, r.note);
  debug.Debug("readiness probe", {{"ready", r.ready}, {"note", r.note}});
}

bool AllFailed(const Rows& rows) {
  return !rows.empty() && std::all_of(rows.begin(), rows.end(),
                                      [](const auto& r) { return r.status == catalog::kFailed; });
}

// Warns of the tools whose hooks failed (`failed_tools`, FailedTools of
// `rows`); returns whether every tool failed, which `done` ("wired",
// "unwired") then says too.
bool WarnFailedTools(std::FILE* err, const Rows& rows, const std::string& failed_tools,
                     std::string_view done) {
  const bool none = AllFailed(rows);
  if (!failed_tools.empty()) {
    Put(err, fmt::format("  ⚠ capture hooks: {}{} (see the report above)\n", failed_tools,
                         none ? fmt::format(" — no tool was {}", done) : std::string()));
  }
  return none;
}

// The user tier's hooks of an install, and its marker; VS Code alone when
// the other tier is placed.
void WireOnInstall(const Context& ctx, log::Logger& debug, const std::string& home,
                   im::PlacementTier tier, bool conflict, Streams io, Rows* out_rows) {
  Ops& ops = Slots();
  Rows& rows = *out_rows;
  if (conflict) {
    rows = ops.provision_delegating_on_install(ctx, io.out, home);
    Put(io.out, fmt::format("  capture hooks: {}-tier hooks already placed — wired VS Code "
                            "(user-scoped, no system tier) and left the machine-wide tools "
                            "untouched; run `tolvin hooks status` to inspect\n",
                            im::ToString(tier)));
    debug.Debug(
        "user-tier auto-wire partial-deferred: machine-wide cells system-placed, VS Code still "
        "wired",
        {{"present", im::ToString(tier)}});
  } else {
    rows = ops.provision_on_install(ctx, io.out, home);
    if (!AllFailed(rows)) {
      if (Status s = ops.write_user_marker_at(home); !s.ok()) {
        Put(io.err,
            fmt::format("  ⚠ could not record the user-tier install marker: {}\n", s.message()));
        debug.Debug("user marker write failed", {{"error", s}});
      }
    }
  }
}

}  // namespace

Result<std::string> ResolveInstallToken(const InstallFlags& flags) {
  if (flags.token_file_given) {
    auto data = ReadTokenFile(flags.token_file);
    if (!data.ok()) return Errorf("read --{}: {}", "token-file", data.status());
    const std::string decoded = cloud::DecodeHonoringBOM(*data);
    const std::string_view token = TrimSpace(decoded);
    if (token.empty()) {
      return Status(fmt::format(
          "--{} {} is empty (whitespace-only) — provisioning was requested but no token was "
          "supplied",
          "token-file", Quote(flags.token_file)));
    }
    return std::string(token);
  }
  if (flags.token_given) {
    const std::string_view token = TrimSpace(flags.token);
    if (token.empty()) {
      return Status(fmt::format(
          "--{} was set but empty — provisioning was requested but no token was supplied",
          "token"));
    }
    return std::string(token);
  }
  const char* env = std::getenv("TOLVIN_CLOUD_TOKEN");
  return std::string(TrimSpace(env == nullptr ? "" : env));
}

Status ProvisionInstallIdentity(std::FILE* out, const std::string& home, std::string_view token,
                                std::string_view email) {
  if (token.empty() && email.empty()) return OkStatus();
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
  TOLVIN_RETURN_IF_ERROR(layout->Ensure());
  const cloud::UserFile file(layout->IdentityFile().Path());
  TOLVIN_RETURN_IF_ERROR(cloud::WriteIdentity(file, token, email, /*managed=*/false));
  Put(out, "  identity: user tier provisioned\n");
  return OkStatus();
}

void PrintPlacement(std::FILE* out, const installer::InstallReport& report) {
  std::string text = fmt::format("  home:    {}\n", report.home);
  text += fmt::format("  binary:  {}\n", report.binary);
  if (!report.link.empty()) {
    text += fmt::format("  command: {}\n", report.link);
    if (!report.on_path) {
      text += fmt::format("           ⚠ add {} to your PATH to run `tolvin` directly\n",
                          filepath::Dir(report.link));
    }
  } else if (!report.on_path) {
    text += fmt::format(
        "           ⚠ add {} to your PATH to run `tolvin` directly (or invoke it by its full "
        "path)\n",
        filepath::Dir(report.binary));
  }
  const std::string config =
      report.home.empty() ? std::string() : filepath::Join(report.home, "config.yaml");
  text += fmt::format("  config:  {} ({})\n", report.config, config);
  Put(out, text);
}

void PrintInstallSummary(std::FILE* out, const installer::InstallReport& report, bool supervised) {
  Put(out, "tolvin installed:\n");
  PrintPlacement(out, report);
  if (report.service) {
    Put(out, fmt::format("  service: {}\n", report.service_label));
  } else if (supervised) {
    Put(out,
        "  ready — run `tolvin daemon --supervise` to start the supervised daemon (it restarts "
        "its worker by itself)\n");
  } else {
    Put(out,
        "  ready — run `tolvin daemon` to start now, or `tolvin install --service` to run at "
        "login\n");
  }
}

// Whether systemctl's failure says there is no user service manager to talk
// to at all (containers, WSL, remote shells without a login session), which
// no retry of the same command mends.
bool NoUserServiceManager(const Status& err) {
  const std::string& m = err.message();
  for (std::string_view sign :
       {"Failed to connect to bus", "No medium found", "$XDG_RUNTIME_DIR",
        "$DBUS_SESSION_BUS_ADDRESS", "System has not been booted with systemd",
        "Failed to connect to user scope bus"}) {
    if (m.find(sign) != std::string::npos) return true;
  }
  return false;
}

void PrintPartialInstall(std::FILE* out, const installer::InstallReport& report,
                         const Status& placed) {
  Put(out,
      "tolvin partially installed — the binary and config are in place, but a later step failed "
      "(see the error below):\n");
  PrintPlacement(out, report);
  if (NoUserServiceManager(placed)) {
    Put(out,
        "  → this machine has no user service manager (systemd --user cannot be reached), so "
        "--service cannot start the daemon here. Run `tolvin install --supervised` and then "
        "`tolvin daemon --supervise` (it restarts its worker by itself), or `tolvin daemon` in a "
        "terminal; until a daemon runs, hook firings are counted as lost\n");
    return;
  }
  Put(out,
      "  → run `tolvin daemon` to start now, or re-run `tolvin install` once the error below is "
      "resolved\n");
}

void PrintUninstallSummary(std::FILE* out, const installer::InstallReport& report) {
  std::string text = fmt::format("tolvin uninstalled (service {}):\n", report.service_label);
  for (const int pid : report.stopped) {
    text += fmt::format("  stopped the daemon (pid {})\n", pid);
  }
  if (!report.daemon_left.empty()) text += fmt::format("  ⚠ {}\n", report.daemon_left);
  for (const std::string& p : report.removed) text += fmt::format("  removed {}\n", p);
  if (report.removed.empty()) {
    text += fmt::format(
        "  no installed binary was found for the home {} — if the install used --home, run "
        "`tolvin uninstall --home <dir>` with it\n",
        report.home.empty() ? appinfo::RunspaceHome() : report.home);
  }
  // Only a home that is there holds anything that was kept.
  struct stat st {};
  const std::string home = report.home.empty() ? appinfo::RunspaceHome() : report.home;
  if (::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    text += fmt::format("  kept your config and captured data under {}\n", ShortHome(home));
  }
  Put(out, text);
}

void PrintHomeDivergenceAdvisory(std::FILE* out, const installer::InstallReport& report) {
  if (report.home.empty()) return;
  // The hooks run this home's binary, which finds the home it lies in by
  // the install marker; without one they capture into the default home.
  const std::string hook_home = ToolHookHome(report.home);
  if (report.home == hook_home) return;
  Put(out,
      fmt::format("  ⚠ home divergence: the daemon runs under {}, but coding-tool hooks don't "
                  "inherit {} and resolve {} — captures would be silently dropped. Set {}={} in "
                  "each coding tool's hook environment, or reinstall without --home.\n",
                  report.home, appinfo::kHomeEnv, hook_home, appinfo::kHomeEnv, report.home));
}

void PrintReadiness(std::FILE* out, bool ready, std::string_view note) {
  if (ready) {
    Put(out, "  status:  capture live ✓\n");
    return;
  }
  Put(out, fmt::format("  status:  ⚠ {} (verify with `tolvin status`)\n", note));
}

Status RunInstall(const Context& ctx, const InstallFlags& flags, Streams io) {
  auto debug = DebugLogger(flags.debug);
  if (flags.service && flags.supervised) return InstallFailure(kExclusive);
  Ops& ops = Slots();
  const im::InstallMode mode = ops.resolve();
  if (flags.system) return ops.system_install(ctx, flags, *debug, mode);
  if (mode == im::InstallMode::kManaged) {
    debug->Debug("install refused: device is centrally managed", {{"mode", im::ToString(mode)}});
    return InstallFailure(kManagedRefusal);
  }
  return RunUserInstall(ctx, flags, *debug, mode, io);
}

Status RunUserInstall(const Context& ctx, const InstallFlags& flags, log::Logger& debug,
                      im::InstallMode mode, Streams io) {
  Ops& ops = Slots();
  debug.Debug("install starting", {{"home_flag", flags.home},
                                   {"config_from", flags.config_from},
                                   {"service", flags.service},
                                   {"mode", im::ToString(mode)}});
  const std::string wanted_home = flags.home.empty() ? appinfo::RunspaceHome() : flags.home;
  TOLVIN_RETURN_IF_ERROR(CheckUserTierPaths("tolvin install", wanted_home));
  TOLVIN_RETURN_IF_ERROR(CheckHomeIsText("tolvin install", wanted_home));
  installer::InstallReport report;
  const Status placed = ops.install(ctx, flags.home, flags.config_from, flags.service, &report);
  std::string home = report.home;
  if (home.empty()) home = flags.home;
  if (home.empty()) home = appinfo::RunspaceHome();

  if (!placed.ok() && report.binary.empty()) {
    ops.record_install_trail("install", home, {}, placed, report, io.err);
    debug.Debug("install failed before placement", {{"home", home}, {"error", placed}});
    // A home that cannot be made is told by its cause, not by the layers
    // that met it.
    const std::string unusable = ops.is_elevated() ? "" : UnusableHome(home);
    return InstallFailure("tolvin install: " + (unusable.empty() ? placed.message() : unusable));
  }
  if (!placed.ok()) {
    PrintPartialInstall(io.out, report, placed);
  } else {
    PrintInstallSummary(io.out, report, flags.supervised);
  }
  // The config passed, but a key in it that nothing reads is most likely a
  // slip the user wants to hear of now rather than in the daemon's log.
  for (const std::string& warning : report.config_warnings) {
    Put(io.err, fmt::format("  ⚠ {}\n", warning));
  }

  Rows rows;
  const auto [tier, conflict] = ops.conflicting_placement(home, im::PlacementTier::kUser);
  const Status wired = AsHomeOwner("tolvin install", [&]() -> Status {
    WireOnInstall(ctx, debug, home, tier, conflict, io, &rows);
    return OkStatus();
  });
  if (!wired.ok()) return wired;
  const std::string failed_tools = FailedTools(rows);
  const bool none_wired = WarnFailedTools(io.err, rows, failed_tools, "wired");

  ReconcileRunModeMarker(flags, debug, report, io.err);

  Status identity_err;
  if (auto token = ResolveInstallToken(flags); !token.ok()) {
    identity_err = token.status();
  } else {
    identity_err = ProvisionInstallIdentity(io.out, home, *token, flags.email);
  }

  ops.record_install_trail("install", home, rows, placed, report, io.err);
  const ProvisionTotals t = ProvisionCounts(rows);
  debug.Debug("install placed", {{"home", home},
                                 {"binary", report.binary},
                                 {"on_path", report.on_path},
                                 {"config", report.config},
                                 {"service", report.service},
                                 {"tools_added", t.added},
                                 {"tools_updated", t.updated},
                                 {"tools_removed", t.removed},
                                 {"tools_failed", t.failed}});
  if (!placed.ok()) return InstallFailure("tolvin install: " + placed.message());
  if (none_wired) {
    return InstallFailure(fmt::format(
        "tolvin install: no tool was wired — capture hooks failed for every tool ({}); see the "
        "report above",
        failed_tools));
  }
  // As `hooks install` has it: a tool left without the hooks asked for is a
  // failed install, even when the others are wired.
  if (!failed_tools.empty()) {
    return InstallFailure(fmt::format(
        "tolvin install: capture hooks failed for some tools ({}); see the report above",
        failed_tools));
  }
  if (!identity_err.ok()) {
    return InstallFailure(
        "tolvin install: placement succeeded but the requested identity provisioning failed: " +
        identity_err.message());
  }
  PrintFixedHomePostscript(ctx, flags, debug, report, io.out);
  return OkStatus();
}

Status RunUninstall(const Context& ctx, const std::string& home_flag, bool debug_on, Streams io) {
  auto debug = DebugLogger(debug_on);
  Ops& ops = Slots();
  debug->Debug("uninstall starting", {{"home_flag", home_flag}});
  std::string home = home_flag.empty() ? appinfo::RunspaceHome() : home_flag;
  TOLVIN_RETURN_IF_ERROR(CheckUserTierPaths("tolvin uninstall", home));
  // As install: root is refused before anything is touched (run as root
  // with a user's HOME, the hooks would go and the binary stay).
  if (ops.is_elevated()) {
    const Status refusal{std::string(installer::kRootRefusal)};
    ops.record_install_trail("uninstall", home, {}, refusal, {}, io.err);
    debug->Debug("uninstall refused: elevated", {{"home", home}});
    return InstallFailure("tolvin uninstall: " + refusal.message());
  }
  if (home_flag.empty() && !appinfo::ProcessEnv(appinfo::kHomeEnv)) {
    if (std::optional<std::string> linked = LinkedHome(); linked && *linked != home) {
      Put(io.out, fmt::format("tolvin uninstall: {} runs the binary of the home {}, not of {}: "
                              "uninstalling {} (pass --home to choose)\n",
                              installer::DefaultLinkPath(), *linked, home, *linked));
      debug->Debug("uninstall home found from the PATH link", {{"home", *linked}});
      home = *linked;
    }
  }
  TOLVIN_RETURN_IF_ERROR(CheckUserTierPaths("tolvin uninstall", home));
  installer::InstallReport report;
  const Status removed = ops.uninstall(ctx, home, &report);
  if (report.home.empty()) report.home = home;
  if (removed.ok()) PrintUninstallSummary(io.out, report);

  Rows rows;
  const Status unwired = AsHomeOwner("tolvin uninstall", [&]() -> Status {
    rows = ops.deprovision_on_uninstall(ctx, io.out);
    if (const int failed = ProvisionCounts(rows).failed; failed > 0) {
      debug->Debug("user marker kept: tool teardown incomplete", {{"deprov_failed", failed}});
    } else if (Status s = ops.remove_user_marker_at(home); !s.ok()) {
      Put(io.err,
          fmt::format("  ⚠ could not remove the user-tier install marker: {}\n", s.message()));
      debug->Debug("user marker remove failed", {{"error", s}});
    }
    return OkStatus();
  });
  if (!unwired.ok()) return unwired;
  const std::string failed_tools = FailedTools(rows);
  const bool none_unwired = WarnFailedTools(io.err, rows, failed_tools, "unwired");
  Status cleared = [&]() -> Status {
    TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
    return layout->RunModeMarker().Remove();
  }();
  if (!cleared.ok()) {
    Put(io.err, fmt::format("  ⚠ could not clear the supervised cold-start capture relax: {}\n",
                            cleared.message()));
    debug->Debug("run-mode relax marker remove failed", {{"error", cleared}});
  }

  ops.record_install_trail("uninstall", home, rows, removed, report, io.err);
  debug->Debug("uninstall done",
               {{"removed_count", report.removed.size()}, {"failed", !removed.ok()}});
  if (!removed.ok()) return InstallFailure("tolvin uninstall: " + removed.message());
  if (none_unwired) {
    return InstallFailure(fmt::format(
        "tolvin uninstall: no tool was unwired — removing the capture hooks failed for every "
        "tool ({}); see the report above",
        failed_tools));
  }
  if (!failed_tools.empty()) {
    return InstallFailure(fmt::format(
        "tolvin uninstall: removing the capture hooks failed for some tools ({}); see the report "
        "above",
        failed_tools));
  }
  return OkStatus();
}

void RegisterInstallCommands(CLI::App& app, const Context& ctx, Status* result) {
  auto flags = std::make_shared<InstallFlags>();
  auto* install = app.add_subcommand(
      "install",
      "install tolvin on your PATH and scaffold config (add --service to run it at login)");
  install->add_option("--home", flags->home,
                      "tolvin home for the binary, config, and runspace (default ~/.tolvin); with "
                      "--service, baked into the unit — the ambient TOLVIN_HOME is ignored");
  install->add_option("--config-from", flags->config_from,
                      "seed <home>/config.yaml from this file (validated; the daemon reads that "
                      "path thereafter) — omit to scaffold a commented default");
  install->add_flag(
      "--service", flags->service,
      "also register the daemon as a systemd user unit that starts at login (where no "
      "service manager runs, use --supervised with `tolvin daemon --supervise`)");
  install->add_flag("--supervised", flags->supervised,
                    "install for a tolvin-supervised run (dev containers / cloud agents): no OS "
                    "service — instead arm the cold-start capture relax so the hook spools before "
                    "the first heartbeat; pair with `tolvin daemon --supervise`. Mutually "
                    "exclusive with --service");
  install->add_flag("--system", flags->system,
                    "converge this (MDM-managed) device to the managed tier: tear down the user "
                    "tier and wire the managed one (requires elevation)");
  install->add_option("--target-user", flags->target_user,
                      "with --system: the human user whose user tier to tear down and probe for "
                      "presence (defaults to the sudo invoker via SUDO_USER/SUDO_UID); set it "
                      "when MDM invokes --system without sudo");
  auto* token = install->add_option(
      "--token", flags->token,
      "provision the org Veyl token at install time (DISCOURAGED — visible in ps/shell "
      "history/MDM logs; prefer --token-file or the TOLVIN_CLOUD_TOKEN env). User-tier by "
      "default, managed-tier (root-owned) with --system");
  auto* token_file = install->add_option(
      "--token-file", flags->token_file,
      "read the org Veyl token from this file (trimmed) instead of --token — keeps the secret "
      "out of the process argument list");
  install->add_option("--email", flags->email,
                      "provision the device work email (X-Veyl-Work-Email) at install time, "
                      "alongside the token");
  install->add_flag("--debug", flags->debug,
                    "emit verbose install diagnostics to stderr (stdout stays the clean summary)");
  auto force = std::make_shared<bool>(false);
  install->add_flag("--force", *force,
                    "switch on a tool's hooks where your own setting keeps them off (Codex "
                    "`hooks = false`, VS Code `chat.useHooks: false`); uninstall switches them "
                    "off again");
  install->callback([flags, force, token, token_file, &ctx, result] {
    IgnoreBrokenPipe();
    Slots().force = *force;
    flags->token_given = token->count() > 0;
    flags->token_file_given = token_file->count() > 0;
    *result = RunInstall(ctx, *flags);
  });

  struct UninstallFlags {
    std::string home;
    bool debug = false;
  };
  auto uflags = std::make_shared<UninstallFlags>();
  auto* uninstall = app.add_subcommand(
      "uninstall",
      "remove the tolvin daemon's per-user service and binary (keeps your config + captured "
      "data)");
  uninstall->add_option("--home", uflags->home,
                        "the tolvin home the install used (default ~/.tolvin); pass the same "
                        "--home so the binary + PATH link are found and removed");
  uninstall->add_flag(
      "--debug", uflags->debug,
      "emit verbose uninstall diagnostics to stderr (stdout stays the clean summary)");
  uninstall->callback([uflags, &ctx, result] {
    IgnoreBrokenPipe();
    *result = RunUninstall(ctx, uflags->home, uflags->debug);
  });
}

}  // namespace tolvin::cmd
