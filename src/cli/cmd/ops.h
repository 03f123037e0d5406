// The collaborators of the install, uninstall, hooks, status, auth and
// support commands, reached through replaceable slots so that a test can put
// a fake in place of one operation (the installer, the privilege drop, the
// readiness probe...) and run the rest of a command for real; and the one
// shape in which the commands that wire or unwire capture hooks print, count
// and split their work.
//
// The slots are module-level state used from the command's single thread.
// Commands always call through Slots(); tests swap operations inside a
// ScopedOps, which puts every slot back when it ends.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "daemon/installmode/installmode.h"
#include "tools/catalog/catalog.h"

namespace tolvin::installid {
struct UserAccount;
struct Target;
}  // namespace tolvin::installid
namespace tolvin::installer {
struct InstallReport;
}

namespace tolvin::log {
class Logger;
}

namespace tolvin::cmd {

// One user the managed install converges; defined by the managed install.
struct ConvergeTarget;
struct InstallFlags;

// What the managed install's converge step did: the user-tier teardown rows
// and the managed-tier wiring rows.
struct ConvergeRows {
  std::vector<catalog::ProvisionReport> teardown = {};
  std::vector<catalog::ProvisionReport> wiring = {};
  // The targets (by their index) whose user tier was left in place, wholly
  // or in part: their user-tier markers stay.
  std::vector<std::size_t> kept = {};
};

// The outcome of waiting for a freshly registered daemon: ready, or why not.
struct Readiness {
  bool ready = false;
  std::string note = {};
};

using Rows = std::vector<catalog::ProvisionReport>;
using Tools = std::vector<catalog::ToolPtr>;

struct Ops {
  // `install --force` / `hooks install --force`: the default for_placement
  // builds tools that switch on hooks the user's own settings keep off.
  bool force = false;
  // The catalog's tools, built for a home and a placement tier.
  std::function<Tools(const std::string& home, installmode::PlacementTier tier)> for_placement;
  // The catalog's tools for a home and install mode (system tier when managed).
  std::function<Tools(const std::string& home, installmode::InstallMode mode)> default_tools;
  std::function<Rows(const Context& ctx, const Tools& tools)> wire;
  std::function<Rows(const Context& ctx, const Tools& tools)> deprovision;

  // Install mode and markers, on the machine-wide configuration home.
  std::function<installmode::InstallMode()> resolve;
  std::function<Status()> write_system_marker;
  std::function<Status()> remove_system_marker;
  std::function<std::pair<installmode::PlacementTier, bool>(const std::filesystem::path& home,
                                                            installmode::PlacementTier requested)>
      conflicting_placement;
  std::function<std::pair<installmode::PlacementTier, bool>(const std::filesystem::path& home)>
      active_placement;
  std::function<Status(const std::filesystem::path& home)> write_user_marker_at;
  std::function<Status(const std::filesystem::path& home)> remove_user_marker_at;
  std::function<bool(const std::filesystem::path& home)> both_present_at;

  // Privilege and users.
  std::function<bool()> is_elevated;
  // Runs `work` with the effective ids (and groups) of uid/gid, then
  // restores root's.
  std::function<Status(uid_t uid, gid_t gid, const std::function<Status()>& work)>
      with_dropped_privileges;
  std::function<Result<std::vector<installid::UserAccount>>(const Context& ctx)>
      enumerate_human_users;
  // The target user of the managed install from `--target-user` (may be
  // empty), and whether to act for it with its own ids and environment.
  std::function<Result<installid::Target>(std::string_view target_user)> resolve_target;

  // The per-user installer. `report` is filled also when an error is
  // returned after something was placed.
  std::function<Status(const Context& ctx, const std::string& home, const std::string& config_from,
                       bool service, installer::InstallReport* report)>
      install;
  std::function<Status(const Context& ctx, const std::string& home,
                       installer::InstallReport* report)>
      uninstall;
  // The home baked into the installed per-user unit; empty when none.
  std::function<Result<std::string>()> installed_daemon_home;

  // Command-side steps.
  std::function<Readiness(const Context& ctx, const std::string& home)> probe_ready;
  // Why no daemon captures for `home` (nothing answers on its control
  // socket); empty when one answers.
  std::function<std::string(const Context& ctx, const std::string& home)> daemon_absent;
  std::function<Rows(const Context& ctx, std::FILE* out, const std::string& home)>
      provision_on_install;
  std::function<Rows(const Context& ctx, std::FILE* out, const std::string& home)>
      provision_delegating_on_install;
  std::function<Rows(const Context& ctx, std::FILE* out)> deprovision_on_uninstall;
  // Appends one record to the home's install trail; `fallback` takes it when
  // the trail cannot be opened. Never changes a command's outcome.
  std::function<void(std::string_view event, const std::string& home, const Rows& rows,
                     const Status& err, const installer::InstallReport& report,
                     std::FILE* fallback)>
      record_install_trail;
  // `install --system`: the managed install, given the install mode. Until
  // the managed install provides it, a refusal.
  std::function<Status(const Context& ctx, const InstallFlags& flags, log::Logger& debug,
                       installmode::InstallMode mode)>
      system_install;
  // The managed install's converge step. Empty until the managed install's
  // own file provides the default; callers treat an empty slot as absent.
  std::function<ConvergeRows(const Context& ctx, std::FILE* out,
                             const std::vector<ConvergeTarget>& targets,
                             const ConvergeTarget& primary)>
      system_converge;

  // The machine-wide identity file's bytes by the trusted read; absent reads
  // as empty.
  std::function<Result<std::string>()> read_managed_identity;
};

// The slots, holding their defaults until a test swaps one.
Ops& Slots();

// Puts every slot back as it was when the guard was made.
class ScopedOps {
 public:
  ScopedOps() : saved_(Slots()) {}
  ~ScopedOps() { Slots() = std::move(saved_); }
  ScopedOps(const ScopedOps&) = delete;
  ScopedOps& operator=(const ScopedOps&) = delete;

  Ops& operator*() const { return Slots(); }
  Ops* operator->() const { return &Slots(); }

 private:
  Ops saved_;
};

// The default operations of the command side.
Readiness DefaultProbeReady(const Context& ctx, const std::string& home);
std::string DefaultDaemonAbsent(const Context& ctx, const std::string& home);
Rows DefaultProvisionOnInstall(const Context& ctx, std::FILE* out, const std::string& home);
Rows DefaultProvisionDelegatingOnInstall(const Context& ctx, std::FILE* out,
                                         const std::string& home);
Rows DefaultDeprovisionOnUninstall(const Context& ctx, std::FILE* out);

// "  <title>:" and one line per row: "    ✗ <tool> failed: <error>" or
// "    ✓ <tool> <status>[ (<n> events)]", the tool padded to 12 columns; a
// row that names a user reads "    ✗ <tool> failed: <user>: <error>" or
// "    ✓ <tool> <status> for <user>[ (<n> events)]". A row's note follows on
// a line of its own.
void PrintProvisionReport(std::FILE* out, std::string_view title, const Rows& rows);

// " (<n> events)" with n the added, updated and removed entries; empty for 0.
std::string EventCount(const adapter::CaptureOutcome& result);

struct ProvisionTotals {
  int added = 0;
  int updated = 0;
  int removed = 0;
  int failed = 0;  // Rows whose status is "failed".
};
ProvisionTotals ProvisionCounts(const Rows& rows);

// The first check of a command that wires or unwires user-tier hooks with
// the program home `home`: the home, HOME and every tool directory variable
// that is set are absolute (hooks::CheckUserTierPaths on the process
// environment), and the home holds no control character
// (appinfo::ValidateHome). Error, exit code 1: "<command>: <reason> —
// refusing to wire or unwire capture hooks".
Status CheckUserTierPaths(std::string_view command, const std::string& home);

// What a command that wires user-tier hooks checks besides
// CheckUserTierPaths: the home, which every hook command names, is UTF-8.
// The tools' settings are JSON and TOML, text that cannot hold other bytes:
// written anyway, the command would name a path with U+FFFD in it, which
// does not exist. Error, exit code 1: "<command>: the tolvin home <home> is
// not valid UTF-8 ...".
Status CheckHomeIsText(std::string_view command, const std::string& home);

// Runs `work` as the owner of $HOME: as it is when not elevated or when root
// owns that home, else with the owner's ids (with_dropped_privileges), so
// that root never writes, backs up or deletes in a user's tree under its own
// name. Error, exit code 1: "<command>: cannot tell who owns HOME <home>:
// ...".
Status AsHomeOwner(std::string_view command, const std::function<Status()>& work);

// "<n> of <m> tools failed: <tool>, <tool>"; empty when none failed.
std::string FailedTools(const Rows& rows);

// Splits tools, order kept, into those placed machine-wide under a managed
// install and those wired per user even then (ManagedUserDelegating).
std::pair<Tools, Tools> PartitionManagedScope(const Tools& tools);

}  // namespace tolvin::cmd
