// `status`: the running daemon's health report, as text or JSON.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/cmd/commands.h"
#include "cli/cmd/ops.h"
#include "cli/cmd/output_internal.h"
#include "cli/control/control.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/config/config.h"
#include "daemon/installmode/installmode.h"
#include "daemon/runspace/runspace.h"
#include "log/log.h"
#include "pipeline/healthreport/report.h"
#include "storage/spool/spool.h"

namespace tolvin::cmd {
namespace {

constexpr std::string_view kBothMarkers =
    "tolvin: error: both a managed and a user install marker are present — install mode is "
    "mutually exclusive (managed outranks, so capture resolves as managed; the stale user marker "
    "should be cleared). Re-run `tolvin install --system` to converge, or remove the user-tier "
    "marker.\n";

using Outcome = control::ProbeOutcome;

std::string HomeDivergenceWarning(const std::string& daemon_home, const std::string& hook_home) {
  if (daemon_home.empty() || hook_home.empty() || daemon_home == hook_home) return "";
  return fmt::format(
      "home divergence — daemon serves {} but a tool-spawned hook resolves {}; captures may be "
      "silently dropped. Set {}={} in the coding tool's hook environment, or install without a "
      "custom home.",
      daemon_home, hook_home, "TOLVIN_HOME", daemon_home);
}

Status WriteCheck(std::FILE* out, const healthreport::Check& c) {
  std::string_view tag = c.status == healthreport::kFail   ? "FAIL"
                         : c.status == healthreport::kWarn ? "WARN"
                                                           : "OK";
  std::string line = fmt::format("  [{}] {}: {}", tag, c.name, c.detail);
  if (c.age_ns > 0) line += fmt::format(" ({})", FormatAge(std::chrono::nanoseconds(c.age_ns)));
  line += "\n";
  return Write(out, line);
}

Status RenderReport(std::FILE* out, bool verbose, const healthreport::Report& r) {
  TOLVIN_RETURN_IF_ERROR(Write(out, fmt::format("tolvin daemon: {}\n", r.status)));
  if (r.privacy) {
    TOLVIN_RETURN_IF_ERROR(Write(
        out, r.privacy_org_enforced
                 ? "  privacy mode: engaged — enforced by your organization (you cannot turn this "
                   "off)\n"
                 : "  privacy mode: engaged (capture paused)\n"));
  }
  for (const healthreport::Check& c : r.checks) {
    if (c.status == healthreport::kPass && !verbose) continue;
    TOLVIN_RETURN_IF_ERROR(WriteCheck(out, c));
  }
  if (verbose) {
    auto or_unknown = [](const std::string& s) { return s.empty() ? "(unknown)" : s; };
    TOLVIN_RETURN_IF_ERROR(Write(
        out,
        fmt::format("  device: {}  platform: {}  version: {}\n", or_unknown(r.device.device_id),
                    or_unknown(r.device.platform), or_unknown(r.device.version))));
    if (!r.device.delivery.empty()) {
      TOLVIN_RETURN_IF_ERROR(Write(out, fmt::format("  delivery: {}\n", r.device.delivery)));
    }
  }
  return OkStatus();
}

healthreport::Check TokenValidityCheck(const Context& ctx, const std::string& socket,
                                       log::Logger& debug) {
  auto check = control::Client(socket).CheckToken(ctx);
  if (!check.ok()) {
    debug.Debug("token probe failed", {{"socket", socket}, {"error", check.status()}});
    return {.name = "token_validity",
            .status = std::string(healthreport::kWarn),
            .detail = "token validity unavailable (the daemon could not run the probe)"};
  }
  debug.Debug("token probe done", {{"status", check->status}, {"detail", check->detail}});
  return *check;
}

// What a supervisor restarting a crash-looping daemon in `run` recorded;
// empty when it recorded nothing.
std::string CrashLoopNote(const runspace::Handles& run) {
  Result<std::string> text = run.CrashLoopFile().Read();
  if (!text.ok()) return "";
  std::optional<runspace::CrashLoop> loop = runspace::ParseCrashLoop(*text);
  if (!loop) return "";
  const std::string how = loop->last_exit_code < 0
                              ? std::string("the last ended by a signal")
                              : fmt::format("the last with exit code {}", loop->last_exit_code);
  return fmt::format(
      "; critical: the daemon is crash-looping ({} failures in a row, {}) and its supervisor "
      "keeps restarting it",
      loop->failures, how);
}

// What the hook lost while no daemon counted it (firings skipped for want
// of a daemon, or that the spool could not take): the hook's loss tally,
// which the daemon empties as it counts. Empty when it holds nothing.
std::string UncountedLosses(const runspace::Handles& run) {
  Result<spool::LossTally> t = spool::ReadLossTally(spool::LossTallyPath(run.SpoolDir().Path()));
  if (!t.ok() || t->Total() <= 0) return "";
  return fmt::format(
      "tolvin: {} hook firings lost and not yet counted (daemon down: {}, no space: {}, spool "
      "not writable: {}, other: {}); the daemon counts them as spool drops when it starts\n",
      t->Total(), t->daemon_down, t->no_space, t->not_writable, t->other);
}

// Whether anything was installed for `home`: its install marker, or the
// program its hooks run.
bool InstalledAt(const std::string& home) {
  if (home.empty()) return false;
  std::error_code ec;
  return installmode::ActivePlacement(home).second ||
         std::filesystem::exists(std::filesystem::path(home) / "bin" / "tolvin", ec);
}

// How the user starts the daemon of `home`, by the way it was installed.
std::string StartCommand(const std::string& home, const runspace::Handles* run) {
  const std::string flag = HomeFlag(home);
  if (Result<std::string> unit_home = Slots().installed_daemon_home();
      unit_home.ok() && !unit_home->empty() && *unit_home == home) {
    return "systemctl --user start tolvin";
  }
  if (run != nullptr) {
    if (Result<bool> supervised = run->RunModeMarker().Present(); supervised.ok() && *supervised) {
      return "tolvin daemon --supervise" + flag;
    }
  }
  return "tolvin daemon" + flag;
}

// What status says when no daemon answers: not installed, or not running,
// and the command that changes that. The socket's error is shown only when
// something other than an absent daemon stands in the way.
std::string NoDaemonText(const std::string& home, const runspace::Handles* run,
                         const control::HealthProbe& probe) {
  std::string cause;
  if (!control::IsVacant(probe.err)) cause = fmt::format(" ({})", probe.err.message());
  if (!InstalledAt(home)) {
    return fmt::format(
        "tolvin: not installed for {} and no daemon runs for it{}: run `tolvin install{}` (with "
        "--service to start it at login), or `{}` to run one in this terminal",
        home, cause, HomeFlag(home), StartCommand(home, run));
  }
  return fmt::format("tolvin: not running: no daemon answers for {}{}; start it with `{}`", home,
                     cause, StartCommand(home, run));
}

}  // namespace

Status RunStatus(const Context& ctx, log::Logger& debug, bool verbose, bool json,
                 bool check_token) {
  // No installed unit bakes a home of its own here: the daemon serves the
  // home this command resolves.
  const std::string daemon_home = appinfo::RunspaceHome();
  // Captures go astray only where some hooks run: the home they capture
  // into must hold an install for another home's daemon to miss them.
  const bool installed = InstalledAt(daemon_home);
  const std::string hook_home = ToolHookHome(daemon_home);
  std::string warning = InstalledAt(hook_home) ? HomeDivergenceWarning(daemon_home, hook_home) : "";
  if (!warning.empty()) {
    TOLVIN_RETURN_IF_ERROR(Write(stderr, fmt::format("tolvin: warning: {}\n", warning)));
  }
  // A key the daemon passes over is most often why a setting "does nothing".
  for (const std::string& slip : config::FileWarnings(daemon_home)) {
    TOLVIN_RETURN_IF_ERROR(Write(stderr, fmt::format("tolvin: warning: {}\n", slip)));
  }
  if (installed || installmode::SystemPlacementPresent()) {
    TOLVIN_RETURN_IF_ERROR(Write(
        stderr,
        fmt::format("tolvin: install mode: {}\n", installmode::ToString(installmode::Resolve()))));
  }
  const bool both = !daemon_home.empty() && installmode::BothPresentAt(daemon_home);
  if (both) TOLVIN_RETURN_IF_ERROR(Write(stderr, kBothMarkers));

  control::HealthProbe probe = control::ProbeHealth(ctx, DaemonSocket());
  if (!probe.socket.empty()) debug.Debug("resolved control socket", {{"socket", probe.socket}});
  switch (probe.outcome) {
    case Outcome::kSocketUnresolved:
      return Errorf("status: {}", probe.err);
    case Outcome::kUnreachable: {
      debug.Debug("health probe failed", {{"socket", probe.socket}, {"error", probe.err}});
      std::string crash_loop;
      Result<std::shared_ptr<runspace::Layout>> run = runspace::New(daemon_home);
      if (run.ok()) {
        if (const std::string lost = UncountedLosses(**run); !lost.empty()) {
          TOLVIN_RETURN_IF_ERROR(Write(stderr, lost));
        }
        crash_loop = CrashLoopNote(**run);
      }
      return Status(NoDaemonText(daemon_home, run.ok() ? run->get() : nullptr, probe) + crash_loop)
          .WithExitCode(4);
    }
    case Outcome::kReportUnavailable:
      debug.Debug("health probe failed", {{"socket", probe.socket}, {"error", probe.err}});
      return Status(fmt::format("tolvin: daemon reachable but health report unavailable ({})",
                                probe.err.message()))
          .WithExitCode(1);
    case Outcome::kOk:
      debug.Debug("health probe ok", {{"status", probe.report.status}});
      break;
  }
  healthreport::Report& report = probe.report;
  if (check_token) {
    report.checks.push_back(TokenValidityCheck(ctx, probe.socket, debug));
    report.status = healthreport::Rollup(report.checks);
  }
  if (json) {
    TOLVIN_ASSIGN_OR_RETURN(std::string text, json::Encode(report, {.indent = true}));
    TOLVIN_RETURN_IF_ERROR(Write(stdout, text + "\n"));
  } else {
    TOLVIN_RETURN_IF_ERROR(RenderReport(stdout, verbose, report));
  }
  if (report.status == healthreport::kCritical || both) return Status("").WithExitCode(1);
  return OkStatus();
}

}  // namespace tolvin::cmd
