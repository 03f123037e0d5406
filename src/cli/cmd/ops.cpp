#include "cli/cmd/ops.h"

#include <fmt/format.h>

#include <chrono>

#include "base/format.h"
#include "base/utf8.h"
#include "cli/cmd/output_internal.h"
#include "cli/cmd/system_install.h"
#include "cli/control/control.h"
#include "cli/installer/installer.h"
#include "cli/installer/systemd.h"
#include "cli/installer/trail.h"
#include "cli/installid/installid.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/runspace/runspace.h"
#include "egress/cloud/identity.h"
#include "log/log.h"
#include "platform/privilege/privilege.h"
#include "tools/catalog/defaults.h"
#include "tools/hooks/hooks.h"

#include <pwd.h>
#include <sys/stat.h>

namespace tolvin::cmd {
namespace {

namespace im = installmode;
using std::chrono::milliseconds;

Ops MakeDefaults() {
  Ops o;
  o.for_placement = [](const std::string& home, im::PlacementTier tier) {
    return catalog::ForPlacement(home, tier, /*on_user_request=*/true, Slots().force);
  };
  o.default_tools = [](const std::string& home, im::InstallMode mode) {
    return catalog::Default(home, mode);
  };
  o.wire = [](const Context& ctx, const Tools& tools) { return catalog::Wire(ctx, tools); };
  o.deprovision = [](const Context& ctx, const Tools& tools) {
    return catalog::Deprovision(ctx, tools);
  };
  o.resolve = [] { return im::Resolve(); };
  o.write_system_marker = [] { return im::WriteSystemMarker(); };
  o.remove_system_marker = [] { return im::RemoveSystemMarker(); };
  o.conflicting_placement = [](const std::filesystem::path& home, im::PlacementTier requested) {
    return im::ConflictingPlacement(home, requested);
  };
  o.active_placement = [](const std::filesystem::path& home) { return im::ActivePlacement(home); };
  o.write_user_marker_at = [](const std::filesystem::path& home) {
    return im::WriteUserMarkerAt(home);
  };
  o.remove_user_marker_at = [](const std::filesystem::path& home) {
    return im::RemoveUserMarkerAt(home);
  };
  o.both_present_at = [](const std::filesystem::path& home) { return im::BothPresentAt(home); };
  o.is_elevated = [] { return privilege::IsElevated(); };
  o.with_dropped_privileges = [](uid_t uid, gid_t gid, const std::function<Status()>& work) {
    return privilege::WithDroppedPrivileges(uid, gid, work);
  };
  o.enumerate_human_users = [](const Context& ctx) { return installid::EnumerateHumanUsers(ctx); };
  o.resolve_target = [](std::string_view target) { return installid::ResolveTarget(target); };
  o.install = [](const Context& ctx, const std::string& home, const std::string& config_from,
                 bool service, installer::InstallReport* report) {
    installer::Outcome out = installer::Install(ctx, home, config_from, service);
    *report = std::move(out.report);
    return out.status;
  };
  o.uninstall = [](const Context& ctx, const std::string& home, installer::InstallReport* report) {
    installer::Outcome out = installer::Uninstall(ctx, home);
    *report = std::move(out.report);
    return out.status;
  };
  o.installed_daemon_home = [] { return installer::InstalledDaemonHome(); };
  o.probe_ready = DefaultProbeReady;
  o.daemon_absent = DefaultDaemonAbsent;
  o.provision_on_install = DefaultProvisionOnInstall;
  o.provision_delegating_on_install = DefaultProvisionDelegatingOnInstall;
  o.deprovision_on_uninstall = DefaultDeprovisionOnUninstall;
  o.record_install_trail = [](std::string_view event, const std::string& home, const Rows& rows,
                              const Status& err, const installer::InstallReport& report,
                              std::FILE* fallback) {
    std::fflush(fallback);
    installer::RecordInstallTrail(event, home, rows, err, report,
                                  std::make_shared<log::FdWriter>(::fileno(fallback)));
  };
  o.system_install = SystemInstallAction;
  o.system_converge = DefaultSystemConverge;
  o.read_managed_identity = [] { return cloud::ManagedFile(cloud::kManagedIdentityPath).Read(); };
  return o;
}

}  // namespace

Ops& Slots() {
  static Ops* ops = new Ops(MakeDefaults());
  return *ops;
}

Readiness DefaultProbeReady(const Context& ctx, const std::string& home) {
  constexpr auto kWait = std::chrono::seconds(10);
  constexpr milliseconds kPoll(200);
  auto layout = runspace::New(home.empty() ? appinfo::RunspaceHome() : home);
  if (!layout.ok()) {
    return {.ready = false,
            .note = "could not resolve the daemon socket: " + layout.status().message()};
  }
  const control::Client client((*layout)->Socket(), {.timeout = milliseconds(5000)});
  Clock& clock = ctx.clock();
  const Clock::Time deadline = clock.Now() + kWait;
  const std::string late = fmt::format(
      "daemon registered but not healthy within {}s — it will keep retrying (check logs)",
      kWait.count());
  for (;;) {
    if (client.Health(ctx).ok()) return {.ready = true};
    const Clock::Time now = clock.Now();
    if (now >= deadline) return {.ready = false, .note = late};
    if (!ctx.SleepUntil(std::min<Clock::Time>(now + kPoll, deadline))) {
      return {.ready = false, .note = late};
    }
  }
}

std::string DefaultDaemonAbsent(const Context& ctx, const std::string& home) {
  const std::string where = home.empty() ? appinfo::RunspaceHome() : home;
  auto layout = runspace::New(where);
  if (!layout.ok()) return "no daemon can run for it: " + layout.status().message();
  const control::Client client((*layout)->Socket(), {.timeout = milliseconds(2000)});
  if (client.Health(ctx).ok()) return "";
  // A command run without --home would start a daemon for another home.
  const std::string flag = HomeFlag(where);
  return fmt::format(
      "no daemon runs for {} — firings are counted as lost until one does (start it with "
      "`tolvin daemon{}`, or `tolvin install --service{}`)",
      where, flag, flag);
}

Rows DefaultProvisionOnInstall(const Context& ctx, std::FILE* out, const std::string& home) {
  Ops& ops = Slots();
  Rows rows = ops.wire(ctx, ops.for_placement(home, im::PlacementTier::kUser));
  PrintProvisionReport(out, "capture hooks", rows);
  return rows;
}

Rows DefaultProvisionDelegatingOnInstall(const Context& ctx, std::FILE* out,
                                         const std::string& home) {
  Ops& ops = Slots();
  auto [system_placeable, user_scoped] =
      PartitionManagedScope(ops.for_placement(home, im::PlacementTier::kUser));
  Rows rows = ops.wire(ctx, user_scoped);
  PrintProvisionReport(out, "capture hooks (VS Code, user-scoped)", rows);
  return rows;
}

Rows DefaultDeprovisionOnUninstall(const Context& ctx, std::FILE* out) {
  Ops& ops = Slots();
  Rows rows = ops.deprovision(ctx, ops.for_placement("", im::PlacementTier::kUser));
  PrintProvisionReport(out, "capture hooks removed", rows);
  return rows;
}

std::string EventCount(const adapter::CaptureOutcome& result) {
  const size_t n = result.added.size() + result.updated.size() + result.removed.size();
  return n == 0 ? std::string() : fmt::format(" ({} events)", n);
}

void PrintProvisionReport(std::FILE* out, std::string_view title, const Rows& rows) {
  std::string text = fmt::format("  {}:\n", title);
  for (const catalog::ProvisionReport& row : rows) {
    const std::string who = row.user.empty() ? "" : row.user + ": ";
    if (row.status == catalog::kFailed) {
      text += fmt::format("    ✗ {:<12} {}: {}{}\n", row.tool, row.status, who, row.err.message());
    } else if (row.user.empty()) {
      text += fmt::format("    ✓ {:<12} {}{}\n", row.tool, row.status, EventCount(row.result));
    } else {
      text += fmt::format("    ✓ {:<12} {} for {}{}\n", row.tool, row.status, row.user,
                          EventCount(row.result));
    }
    // A note may hold several lines (a warning per file): each gets its mark.
    for (std::string_view note = row.result.note; !note.empty();) {
      const std::size_t nl = note.find('\n');
      text += fmt::format("      ↳ {}\n", note.substr(0, nl));
      note = nl == std::string_view::npos ? std::string_view() : note.substr(nl + 1);
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

ProvisionTotals ProvisionCounts(const Rows& rows) {
  ProvisionTotals t;
  for (const catalog::ProvisionReport& row : rows) {
    t.added += static_cast<int>(row.result.added.size());
    t.updated += static_cast<int>(row.result.updated.size());
    t.removed += static_cast<int>(row.result.removed.size());
    if (row.status == catalog::kFailed) ++t.failed;
  }
  return t;
}

Status CheckUserTierPaths(std::string_view command, const std::string& home) {
  Status s = hooks::CheckUserTierPaths(appinfo::ProcessEnv, home);
  // The home goes into every hook's command line: a line break or other
  // control character there would split or hide what the tools run.
  if (s.ok()) s = appinfo::ValidateHome(home);
  if (s.ok()) return s;
  return Status(
             fmt::format("{}: {} — refusing to wire or unwire capture hooks", command, s.message()))
      .WithExitCode(1);
}

Status CheckHomeIsText(std::string_view command, const std::string& home) {
  if (ValidUTF8(home)) return OkStatus();
  return Status(fmt::format("{}: the tolvin home {} is not valid UTF-8 — the tools' settings "
                            "(JSON, TOML) cannot name it exactly, and their hooks would run a "
                            "program that does not exist; refusing to wire capture hooks (give "
                            "--home a path that is UTF-8)",
                            command, Quote(home)))
      .WithExitCode(1);
}

Status AsHomeOwner(std::string_view command, const std::function<Status()>& work) {
  Ops& ops = Slots();
  if (!ops.is_elevated()) return work();
  const std::string home = appinfo::ProcessEnv("HOME").value_or("");
  struct stat st {};
  if (home.empty() || ::stat(home.c_str(), &st) != 0) {
    const Status why = home.empty() ? Status("HOME is not set") : ErrnoStatus(errno);
    return Status(fmt::format("{}: cannot tell who owns HOME {}: {}", command, home, why.message()))
        .WithExitCode(1);
  }
  if (st.st_uid == 0) return work();
  gid_t gid = st.st_gid;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr) {
    gid = found->pw_gid;
  }
  return ops.with_dropped_privileges(st.st_uid, gid, work);
}

std::string FailedTools(const Rows& rows) {
  std::string names;
  int failed = 0;
  for (const catalog::ProvisionReport& row : rows) {
    if (row.status != catalog::kFailed) continue;
    names += (failed++ == 0 ? "" : ", ") + row.tool;
  }
  if (failed == 0) return {};
  return fmt::format("{} of {} tools failed: {}", failed, rows.size(), names);
}

std::pair<Tools, Tools> PartitionManagedScope(const Tools& tools) {
  std::pair<Tools, Tools> split;
  for (const catalog::ToolPtr& tool : tools) {
    const adapter::ManagedUserDelegating* d = tool->managed_user_delegating();
    (d != nullptr && d->DelegatesToManagedUsers() ? split.second : split.first).push_back(tool);
  }
  return split;
}

}  // namespace tolvin::cmd
