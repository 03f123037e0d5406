#include "cli/cmd/system_install.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "cli/cmd/install.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/config/config.h"
#include "daemon/runspace/runspace.h"
#include "log/log.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/configuration/configuration.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "platform/ownership/ownership.h"
#include "platform/rootwalk/rootwalk.h"

namespace tolvin::cmd {
namespace {

namespace im = installmode;

constexpr std::string_view kOwnershipRow = "ownership-repair";
constexpr std::string_view kPrivilegeRow = "privilege";

Status SystemRefusal(std::string text) { return Status(std::move(text)).WithExitCode(1); }

void SystemPrint(std::FILE* f, std::string_view text) {
  // A broken standard output cannot be reported anywhere better.
  (void)std::fwrite(text.data(), 1, text.size(), f);
  (void)std::fflush(f);
}

catalog::ProvisionReport FailedRow(std::string_view name, Status err) {
  return {.tool = std::string(name),
          .status = std::string(catalog::kFailed),
          .result = {},
          .err = std::move(err)};
}

int FailedCount(const Rows& rows) { return ProvisionCounts(rows).failed; }

// For a re-rooted target, HOME set to the user's home and TOLVIN_HOME unset
// (and, on request, the tools' location variables) for one scope; the
// caller's values come back, in the order saved, when it ends. Nothing for a
// target that is not re-rooted. Process-wide: single-threaded use only.
class ScopedUserEnv {
 public:
  explicit ScopedUserEnv(const ConvergeTarget& t) {
    if (!t.reroot) return;
    Save("HOME");
    Save("TOLVIN_HOME");
    ::setenv("HOME", t.id.home.c_str(), 1);
    ::unsetenv("TOLVIN_HOME");
    if (!t.clear_tool_env) return;
    for (const char* key : kToolLocationVars) {
      Save(key);
      ::unsetenv(key);
    }
  }
  ~ScopedUserEnv() {
    for (const Saved& s : saved_) {
      if (s.had) {
        ::setenv(s.key.c_str(), s.val.c_str(), 1);
      } else {
        ::unsetenv(s.key.c_str());
      }
    }
  }
  ScopedUserEnv(const ScopedUserEnv&) = delete;
  ScopedUserEnv& operator=(const ScopedUserEnv&) = delete;

 private:
  struct Saved {
    std::string key;
    std::string val;
    bool had = false;
  };
  void Save(const char* key) {
    const char* v = std::getenv(key);
    saved_.push_back({key, v != nullptr ? v : "", v != nullptr});
  }
  std::vector<Saved> saved_;
};

// Runs `work` as the target (its ids, when re-rooted).
Status AsUser(const ConvergeTarget& t, const std::function<Status()>& work) {
  if (!t.reroot) return work();
  return Slots().with_dropped_privileges(static_cast<uid_t>(t.id.uid), static_cast<gid_t>(t.id.gid),
                                         work);
}

// A user whose home is empty, relative or the root directory would have
// root walk and hand over whatever that resolves to.
Status CheckUserHome(const installid::UserAccount& id) {
  const std::filesystem::path home(id.home);
  if (id.home.empty() || !home.is_absolute() || home.lexically_normal() == "/") {
    return Errorf("repair ownership: home directory {} of {} is empty, relative or / — refusing",
                  Quote(id.home), Quote(id.username));
  }
  return OkStatus();
}

// `rows` as rows about `t`'s files.
Rows NamedFor(const ConvergeTarget& t, Rows rows) {
  for (catalog::ProvisionReport& row : rows) row.user = t.id.username;
  return rows;
}

// The rows of `work` run as `t`, a failed switch to the user as one more,
// all naming the user.
Rows RowsAsUser(const ConvergeTarget& t, const std::function<Rows()>& work) {
  Rows rows;
  Status sw = AsUser(t, [&] {
    rows = work();
    return OkStatus();
  });
  if (!sw.ok()) rows.push_back(FailedRow(kPrivilegeRow, sw));
  return NamedFor(t, std::move(rows));
}

// A failed row for each tool whose hook file its probe cannot read or
// understand: the wiring or unwiring would fail on it.
Rows UnreadableHookFiles(const Context& ctx, const Tools& tools) {
  Rows rows;
  for (const catalog::ToolPtr& tool : tools) {
    const adapter::WiringProbe* probe = tool->wiring_probe();
    if (probe == nullptr) continue;
    Result<bool> wired = probe->Wired(ctx);
    if (!wired.ok()) rows.push_back(FailedRow(tool->slug(), wired.status()));
  }
  return rows;
}

// Whether the converge can take `t`'s user tier down: a usable home, the
// tolvin home handed back to the user, and every tool's hook file readable
// by the user. Each problem is a failed row; none: the user may be unwired.
Rows CheckUser(const Context& ctx, const ConvergeTarget& t) {
  Ops& ops = Slots();
  if (!t.refused.ok()) return NamedFor(t, {FailedRow(kOwnershipRow, t.refused)});
  const ScopedUserEnv env(t);
  Status home = CheckUserHome(t.id);
  if (!home.ok()) return NamedFor(t, {FailedRow(kOwnershipRow, home)});
  // As root: as the user, the unwiring could not rewrite what root left in
  // the home.
  Status repaired =
      ownership::Repair(t.home, static_cast<uid_t>(t.id.uid), static_cast<gid_t>(t.id.gid));
  if (!repaired.ok()) return NamedFor(t, {FailedRow(kOwnershipRow, repaired)});
  return RowsAsUser(t, [&] {
    return UnreadableHookFiles(ctx, ops.default_tools(t.home, im::InstallMode::kUser));
  });
}

Rows TeardownUser(const Context& ctx, const ConvergeTarget& t) {
  Ops& ops = Slots();
  const ScopedUserEnv env(t);
  return RowsAsUser(
      t, [&] { return ops.deprovision(ctx, ops.default_tools(t.home, im::InstallMode::kUser)); });
}

// Whether the machine-wide tools' files can take the managed wiring, read as
// root: each one that cannot be read or understood is a failed row.
Rows CheckManagedSystem(const Context& ctx, const ConvergeTarget& primary) {
  Ops& ops = Slots();
  const ScopedUserEnv env(primary);
  return UnreadableHookFiles(
      ctx, PartitionManagedScope(ops.default_tools(primary.home, im::InstallMode::kManaged)).first);
}

// The machine-wide tools, wired as root.
Rows WireManagedSystem(const Context& ctx, const ConvergeTarget& primary) {
  Ops& ops = Slots();
  const ScopedUserEnv env(primary);
  Tools placeable =
      PartitionManagedScope(ops.default_tools(primary.home, im::InstallMode::kManaged)).first;
  if (placeable.empty()) return {};
  return ops.wire(ctx, placeable);
}

// The user-scoped tools in the target's own files, as the target.
Rows WireManagedUserScoped(const Context& ctx, const ConvergeTarget& t) {
  Ops& ops = Slots();
  const ScopedUserEnv env(t);
  Tools user_scoped =
      PartitionManagedScope(ops.default_tools(t.home, im::InstallMode::kManaged)).second;
  if (user_scoped.empty()) return {};
  return RowsAsUser(t, [&] { return ops.wire(ctx, user_scoped); });
}

std::string TolvinHomeOf(const installid::UserAccount& id) {
  return (std::filesystem::path(id.home) / appinfo::kDefaultHomeName).string();
}

// A home directory as the converge tells homes apart: by the directory
// itself, so that two spellings of one home (a trailing slash, a link to
// it) are one home, and by its owner.
struct HomeDir {
  std::string key;
  std::optional<uid_t> owner;  // Unknown when the directory cannot be stat'ed.
  mode_t mode = 0;             // Its permission bits, when known.
};

HomeDir HomeDirOf(const installid::UserAccount& id) {
  struct stat st {};
  // Only looked at: the path is the user database's, and nothing is written.
  if (!id.home.empty() && ::stat(id.home.c_str(), &st) == 0) {
    return {.key = fmt::format("{}:{}", st.st_dev, st.st_ino),
            .owner = st.st_uid,
            .mode = static_cast<mode_t>(st.st_mode & 07777)};
  }
  std::string key = std::filesystem::path(id.home).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return {.key = key, .owner = std::nullopt};
}

// A home another account can write into (group- or world-writable, sticky
// or not) may hold a tolvin home, or anything in one, that another account
// made: nothing there can be told to be the user's, so nothing there is
// handed to the user, nor is the organisation's token written there.
Status OpenToOthers(const HomeDir& dir, const ConvergeTarget& t) {
  if ((dir.mode & (S_IWGRP | S_IWOTH)) == 0) return OkStatus();
  return Errorf(
      "repair ownership: home directory {} of {} is writable by other accounts (mode {:04o}) — "
      "refusing to converge it: its tolvin home could be anyone's; make the home writable by "
      "its owner only and re-run",
      Quote(t.id.home), Quote(t.id.username), dir.mode);
}

std::string Names(const std::vector<const ConvergeTarget*>& group) {
  std::string out;
  for (const ConvergeTarget* t : group) {
    if (!out.empty()) out += ", ";
    out += t->id.username;
  }
  return out;
}

// Whose tolvin home each home directory is, decided before any file is
// touched: the ownership repair hands a tolvin home (with the
// organisation's token in it) to the target it runs for. One target per
// home directory. A home shared by accounts of different uids goes to the
// account that owns the directory; when none of them does, nobody gets it.
// A home that another (non-root) uid owns is not handed over either, nor
// one that other accounts can write into.
std::vector<ConvergeTarget> DecideHomes(const std::vector<ConvergeTarget>& candidates,
                                        log::Logger& debug) {
  std::vector<std::string> order;
  std::map<std::string, std::pair<HomeDir, std::vector<const ConvergeTarget*>>> groups;
  for (const ConvergeTarget& t : candidates) {
    HomeDir dir = HomeDirOf(t.id);
    auto [it, added] = groups.try_emplace(dir.key, dir, std::vector<const ConvergeTarget*>{});
    if (added) order.push_back(dir.key);
    it->second.second.push_back(&t);
  }
  std::vector<ConvergeTarget> set;
  for (const std::string& key : order) {
    const auto& [dir, group] = groups.at(key);
    std::set<std::int64_t> uids;
    for (const ConvergeTarget* t : group) uids.insert(t->id.uid);
    const ConvergeTarget* chosen = group.front();
    if (uids.size() > 1) {
      auto owner = std::find_if(group.begin(), group.end(), [&](const ConvergeTarget* t) {
        return dir.owner && static_cast<std::int64_t>(*dir.owner) == t->id.uid;
      });
      if (owner != group.end()) chosen = *owner;
      for (const ConvergeTarget* t : group) {
        if (t == chosen) continue;
        debug.Debug("home directory shared with another account; converged once",
                    {{"user", t->id.username}, {"home", t->id.home}});
      }
      set.push_back(*chosen);
      if (owner == group.end()) {
        set.back().refused = Errorf(
            "repair ownership: home directory {} is shared by {} and owned by none of them — "
            "refusing to hand its tolvin home to any of them",
            Quote(chosen->id.home), Names(group));
      }
      if (Status open = OpenToOthers(dir, *chosen); !open.ok()) set.back().refused = open;
      continue;
    }
    set.push_back(*chosen);
    if (Status open = OpenToOthers(dir, *chosen); !open.ok()) {
      set.back().refused = open;
    } else if (dir.owner && *dir.owner != 0 &&
               static_cast<std::int64_t>(*dir.owner) != chosen->id.uid) {
      set.back().refused = Errorf(
          "repair ownership: home directory {} of {} belongs to uid {} — refusing to hand its "
          "tolvin home to uid {}",
          Quote(chosen->id.home), Quote(chosen->id.username), *dir.owner, chosen->id.uid);
    }
  }
  return set;
}

// The primary first, then every other human user's home once, by ascending
// uid: accounts sharing a uid each have their own files when their homes
// differ. Only the primary's tolvin home comes from --home. Whose each home
// is, is settled here (DecideHomes), before the converge touches anything.
std::vector<ConvergeTarget> ResolveTeardownSet(const Context& ctx, const SystemInstallRequest& req,
                                               const ConvergeTarget& primary, log::Logger& debug) {
  std::vector<ConvergeTarget> candidates = {primary};
  if (req.target_user.empty() && primary.reroot) {
    Result<std::vector<installid::UserAccount>> users = Slots().enumerate_human_users(ctx);
    if (!users.ok()) {
      debug.Debug("human-user enumeration failed; sweeping the primary user only",
                  {{"error", users.status()}});
    } else {
      for (const installid::UserAccount& id : *users) {
        candidates.push_back(
            {.id = id, .reroot = true, .home = TolvinHomeOf(id), .clear_tool_env = true});
      }
    }
  }
  if (!primary.reroot) return candidates;
  return DecideHomes(candidates, debug);
}

// Removes the user-tier marker of every target whose user tier came down.
void ClearUserMarkers(const std::vector<ConvergeTarget>& targets,
                      const std::vector<std::size_t>& kept, log::Logger& debug, std::FILE* err) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const ConvergeTarget& t = targets[i];
    if (std::find(kept.begin(), kept.end(), i) != kept.end()) {
      debug.Debug("user marker kept: user-tier teardown incomplete", {{"user", t.id.username}});
      continue;
    }
    // As the user: a home swapped for a link since the repair then leads
    // nowhere the user could not remove a file anyway.
    Status s = AsUser(t, [&] { return Slots().remove_user_marker_at(t.home); });
    if (!s.ok()) {
      SystemPrint(err, fmt::format("  ⚠ could not remove the user-tier install marker for {}: {}\n",
                                   t.id.username, s.message()));
      debug.Debug("user marker remove failed", {{"user", t.id.username}, {"error", s}});
    }
  }
}

void RecordSystemPlacement(log::Logger& debug, std::FILE* err) {
  if (Status s = Slots().write_system_marker(); !s.ok()) {
    SystemPrint(err,
                fmt::format("  ⚠ could not record the system placement marker: {}\n", s.message()));
    debug.Debug("system placement marker write failed", {{"error", s}});
  }
}

// The bytes of --config-from, read as root reads a path that may pass
// through a user's hands (rootwalk), and validated as the user install
// validates its file: from the very bytes that will be written. Errors:
// "read --config-from <path>: <cause>", "config: validate <path>: ...".
Result<std::string> ReadConfigFrom(const Context& ctx, const std::string& path) {
  Result<std::string> bytes =
      ::geteuid() == 0 ? rootwalk::ReadRegular(path, configuration::kMaxFileBytes) : [&] {
        osfs::ReadResult r =
            osfs::ReadRegularCapped(path, configuration::kMaxFileBytes, /*follow_links=*/true);
        if (r.status.ok() && !r.present) r.status = osfs::PathError("open", path, ENOENT);
        return r.status.ok() ? Result<std::string>(std::move(r.data))
                             : Result<std::string>(r.status);
      }();
  if (!bytes.ok()) return Errorf("read --config-from {}: {}", path, bytes.status());
  // The validation takes a path: it reads a private in-memory copy.
  osfs::UniqueFd copy(::memfd_create("config-from", MFD_CLOEXEC));
  if (!copy.valid()) return Errorf("read --config-from {}: {}", path, ErrnoStatus(errno));
  for (std::string_view left = *bytes; !left.empty();) {
    const ssize_t n = ::write(copy.get(), left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Errorf("read --config-from {}: {}", path, ErrnoStatus(errno));
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  const std::string through = rootwalk::Through(copy.get());
  if (Status valid = config::ValidateFile(ctx, through); !valid.ok()) {
    std::string text = valid.message();
    for (std::size_t at = text.find(through); at != std::string::npos;
         at = text.find(through, at + path.size())) {
      text.replace(at, through.size(), path);
    }
    return Status(std::move(text));
  }
  return std::move(bytes).value();
}

// config.yaml of the primary target seeded with `bytes`, as that user; the
// previous one is kept as config.yaml.bak.
Status SeedPrimaryConfig(const ConvergeTarget& primary, const std::string& bytes, std::FILE* out) {
  const ScopedUserEnv env(primary);
  const std::string path = filepath::Join(primary.home, config::kConfigFileName);
  TOLVIN_RETURN_IF_ERROR(AsUser(primary, [&]() -> Status {
    if (Status s = osfs::EnsurePrivateDir(primary.home); !s.ok()) {
      return Errorf("create config dir: {}", s);
    }
    TOLVIN_RETURN_IF_ERROR(atomicfile::BackupOnce(path));
    if (Status s = atomicfile::Write(path, bytes, 0600); !s.ok()) {
      return Errorf("write config: {}", s);
    }
    return OkStatus();
  }));
  SystemPrint(out, fmt::format("  config: seeded for {} from --config-from ({})\n",
                               primary.id.username, path));
  return OkStatus();
}

struct ProvisioningInputs {
  std::string token;
  std::string email;
};

// `token`: the token as resolved before the converge began.
Result<ProvisioningInputs> ResolveProvisioningInputs(const SystemInstallRequest& req,
                                                     const Result<std::string>& token) {
  TOLVIN_RETURN_IF_ERROR(token.status());
  if (!token->empty()) return ProvisioningInputs{.token = *token, .email = req.email};
  TOLVIN_ASSIGN_OR_RETURN(cloud::ManagedValues managed,
                          cloud::ReadManagedIdentity(req.managed_identity));
  return ProvisioningInputs{.token = managed.token,
                            .email = req.email.empty() ? managed.work_email : req.email};
}

Status ProvisionEnabledIdentities(const std::vector<ConvergeTarget>& targets,
                                  const ProvisioningInputs& in, const SystemInstallRequest& req,
                                  std::FILE* out) {
  if (in.token.empty() && in.email.empty()) return OkStatus();
  for (const ConvergeTarget& t : targets) {
    const ScopedUserEnv env(t);
    Status s = AsUser(t, [&]() -> Status {
      TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(t.home));
      TOLVIN_RETURN_IF_ERROR(layout->Ensure());
      return cloud::WriteIdentity(cloud::UserFile(layout->IdentityFile().Path()), in.token,
                                  in.email, /*managed=*/false);
    });
    if (!s.ok()) return Errorf("{}: {}", t.id.username, s);
    SystemPrint(out,
                fmt::format("  identity: provisioned for {} (user tier, 0600)\n", t.id.username));
  }
  // The device identity now lives only in the users' own files.
  return cloud::RemoveManagedIdentity(req.managed_identity);
}

}  // namespace

ConvergeRows DefaultSystemConverge(const Context& ctx, std::FILE* out,
                                   const std::vector<ConvergeTarget>& targets,
                                   const ConvergeTarget& primary) {
  // Every user is checked before anyone is unwired: a user whose files stop
  // the teardown is skipped and keeps the user tier, so the others are not
  // left uncaptured because of it.
  std::vector<Rows> checks;
  std::vector<std::size_t> passed;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    checks.push_back(CheckUser(ctx, targets[i]));
    if (checks.back().empty()) passed.push_back(i);
  }
  ConvergeRows rows;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!checks[i].empty()) rows.kept.push_back(i);
  }
  // Nor is anyone unwired while the managed tier could not take over.
  const Rows system = passed.empty() ? Rows{} : CheckManagedSystem(ctx, primary);
  if (!system.empty()) {
    for (const Rows& r : checks) rows.teardown.insert(rows.teardown.end(), r.begin(), r.end());
    rows.wiring = system;
    rows.kept.clear();
    for (std::size_t i = 0; i < targets.size(); ++i) rows.kept.push_back(i);
    PrintProvisionReport(out, "user-tier capture removed", rows.teardown);
    PrintProvisionReport(out, "managed-tier capture", rows.wiring);
    SystemPrint(out, "  ⚠ no user was unwired: the managed tier cannot be written\n");
    return rows;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Rows r = checks[i].empty() ? TeardownUser(ctx, targets[i]) : checks[i];
    if (checks[i].empty() && FailedCount(r) > 0) rows.kept.push_back(i);
    rows.teardown.insert(rows.teardown.end(), r.begin(), r.end());
  }
  std::sort(rows.kept.begin(), rows.kept.end());
  PrintProvisionReport(out, "user-tier capture removed", rows.teardown);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (checks[i].empty()) continue;
    SystemPrint(out, fmt::format("  ⚠ {} skipped: their user-tier capture stays until the error "
                                 "above is resolved and the install re-run\n",
                                 targets[i].id.username));
  }
  if (passed.empty()) return rows;
  rows.wiring = WireManagedSystem(ctx, primary);
  for (std::size_t i : passed) {
    Rows r = WireManagedUserScoped(ctx, targets[i]);
    rows.wiring.insert(rows.wiring.end(), r.begin(), r.end());
  }
  PrintProvisionReport(out, "managed-tier capture", rows.wiring);
  return rows;
}

Status RunSystemInstall(const Context& ctx, const SystemInstallRequest& req, im::InstallMode mode,
                        log::Logger& debug, std::FILE* out, std::FILE* err) {
  Ops& ops = Slots();
  if (!ops.is_elevated()) {
    debug.Debug("system install refused: not elevated");
    return SystemRefusal(
        "tolvin install --system: requires elevation — re-run with sudo. --system converges this "
        "device to a centrally-managed install (tears down the user tier, wires the managed "
        "tier).");
  }
  if (mode != im::InstallMode::kManaged) {
    debug.Debug("system install refused: no managed configuration present",
                {{"mode", im::ToString(mode)}});
    return SystemRefusal(
        "tolvin install --system: no managed configuration present — deploy the managed config "
        "tree first (via your MDM). --system converges an already-managed device; it does not "
        "create the managed tier.");
  }
  Result<installid::Target> target = ops.resolve_target(req.target_user);
  if (!target.ok()) {
    debug.Debug("system install refused: target user unresolvable", {{"error", target.status()}});
    return SystemRefusal(fmt::format(
        "tolvin install --system: could not resolve the target user — {}. Invoke via sudo (so "
        "SUDO_USER/SUDO_UID are set) or pass --target-user <name>.",
        target.status().message()));
  }
  const ConvergeTarget primary = {
      .id = target->identity,
      .reroot = target->reroot,
      .home = req.home.empty() ? TolvinHomeOf(target->identity) : req.home,
      .clear_tool_env = !req.target_user.empty(),
  };
  // A configuration asked for is read and judged before anything is
  // touched: a converge that then silently leaves it out would look done.
  std::optional<std::string> config_bytes;
  if (!req.config_from.empty()) {
    Result<std::string> read = ReadConfigFrom(ctx, req.config_from);
    if (!read.ok()) {
      debug.Debug("system install refused: --config-from unusable", {{"error", read.status()}});
      return SystemRefusal(fmt::format("tolvin install --system: {} — nothing was changed",
                                       read.status().message()));
    }
    config_bytes = std::move(read).value();
  }
  const std::vector<ConvergeTarget> targets = ResolveTeardownSet(ctx, req, primary, debug);
  // Read before anything is torn down: whatever stands at a --token-file
  // path is met while the device is still as it was. Its failure is
  // reported where the identity is provisioned.
  const Result<std::string> token =
      req.resolve_token ? req.resolve_token() : Result<std::string>(std::string());
  debug.Debug("system converge starting", {{"home", primary.home},
                                           {"target_user", primary.id.username},
                                           {"reroot", primary.reroot},
                                           {"teardown_users", targets.size()}});

  const ConvergeRows rows = ops.system_converge ? ops.system_converge(ctx, out, targets, primary)
                                                : DefaultSystemConverge(ctx, out, targets, primary);
  const int down = FailedCount(rows.teardown);
  const int up = FailedCount(rows.wiring);
  ClearUserMarkers(targets, rows.kept, debug, err);
  debug.Debug("system converge done", {{"torn_down", rows.teardown.size()},
                                       {"wired", rows.wiring.size()},
                                       {"down_failed", down},
                                       {"up_failed", up}});
  // The managed tier now captures whoever was unwired: recorded even when
  // some users were skipped, so that it is found and taken down again.
  if (up == 0 && rows.kept.size() < targets.size()) RecordSystemPlacement(debug, err);
  if (down > 0 || up > 0) {
    return SystemRefusal(fmt::format(
        "tolvin install --system: convergence incomplete — {} user-tier teardown failure(s), {} "
        "managed-tier wire failure(s) (see the report above). The device is NOT cleanly "
        "managed; resolve the errors and re-run.",
        down, up));
  }

  if (config_bytes) {
    if (Status s = SeedPrimaryConfig(primary, *config_bytes, out); !s.ok()) {
      debug.Debug("config seeding failed", {{"error", s}});
      return SystemRefusal(
          fmt::format("tolvin install --system: converged, but seeding {}'s configuration from "
                      "--config-from failed: {}",
                      primary.id.username, s.message()));
    }
  }
  Status provisioned = [&]() -> Status {
    TOLVIN_ASSIGN_OR_RETURN(ProvisioningInputs in, ResolveProvisioningInputs(req, token));
    return ProvisionEnabledIdentities(targets, in, req, out);
  }();
  if (!provisioned.ok()) {
    debug.Debug("per-user identity provisioning failed", {{"error", provisioned}});
    return SystemRefusal(fmt::format(
        "tolvin install --system: converged, but the requested per-user identity provisioning "
        "failed: {}",
        provisioned.message()));
  }
  SystemPrint(out, "tolvin converged to the managed tier (user tier torn down).\n");
  return OkStatus();
}

Status SystemInstallAction(const Context& ctx, const InstallFlags& flags, log::Logger& debug,
                           im::InstallMode mode) {
  const SystemInstallRequest req = {
      .home = flags.home,
      .target_user = flags.target_user,
      .email = flags.email,
      .config_from = flags.config_from,
      .resolve_token = [&flags] { return ResolveInstallToken(flags); },
  };
  return RunSystemInstall(ctx, req, mode, debug);
}

}  // namespace tolvin::cmd
