/*
 * Runs a piece of work under another user's effective uid, gid and supplementary groups, then puts
 * the caller's credentials back. The switching code reaches the system only through a table of
 * operations, whose default entries wrap the C library calls. It records the current ids and
 * groups, switches, reads the result back, runs the work and restores, joining the failures of
 * these steps into one status. Credentials belong to the whole process, so other threads also act
 * as the user while the work runs, and overlapping calls would record each other's switched ids as
 * the old ones.
 */
#include "platform/privilege/privilege.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace tolvin::privilege {
namespace {

// Reads errno, so it must be called directly after the failing call, before anything else can
// overwrite it.
Status Errno(const char* op) { return ErrnoStatus(errno).Wrap(op); }

Result<Ids> SystemGetIds() {
  Ids ids;
  if (::getresuid(&ids.ruid, &ids.euid, &ids.suid) != 0) return Errno("getresuid");
  if (::getresgid(&ids.rgid, &ids.egid, &ids.sgid) != 0) return Errno("getresgid");
  return ids;
}

Result<std::vector<gid_t>> SystemGetGroups() {
  for (;;) {
    int n = ::getgroups(0, nullptr);
    if (n < 0) return Errno("getgroups");
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    int got = ::getgroups(n, groups.data());
    if (got < 0 && errno == EINVAL) continue;  // The list grew in between.
    if (got < 0) return Errno("getgroups");
    groups.resize(static_cast<std::size_t>(got));
    return groups;
  }
}

// pw.pw_name points into buf, so buf has to outlive the getgrouplist calls below.
Result<std::vector<gid_t>> SystemUserGroups(uid_t uid, gid_t gid) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384, '\0');
  struct passwd pw;
  struct passwd* found = nullptr;
  int rc;
  // ERANGE means the record did not fit. From 16384 bytes the buffer doubles up to ten times, to
  // 16 MiB; if that is still too small, ERANGE is returned as the error.
  while ((rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE &&
         buf.size() < (std::size_t{1} << 24)) {
    buf.resize(buf.size() * 2);
  }
  // getpwuid_r returns its error number, so rc is used here and not errno.
  if (rc != 0) return ErrnoStatus(rc).Wrap("getpwuid_r");
  // A uid without a name has no group memberships beyond its own gid.
  if (found == nullptr) return std::vector<gid_t>{gid};
  // When the array is too small, getgrouplist fails and stores the needed count in want: with 40
  // groups the first pass has n = 32, gets want = 40 and retries with 40.
  int n = 32;
  for (;;) {
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    int want = n;
    if (::getgrouplist(pw.pw_name, gid, groups.data(), &want) >= 0) {
      groups.resize(static_cast<std::size_t>(want));
      return groups;
    }
    if (want <= n) return Status("getgrouplist failed");  // Not a size problem.
    n = want;
  }
}

// Makes group lists comparable whatever their order or repeats: {27, 4, 27} becomes {4, 27}.
std::vector<gid_t> SortedSet(std::vector<gid_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// One error for several: their texts on separate lines, each kept as a cause.
Status Join(std::vector<Status> errs) {
  // Successes are dropped first, so callers can pass the status of every step unchecked. A single
  // failure comes back unchanged, without a joined text.
  std::erase_if(errs, [](const Status& s) { return s.ok(); });
  if (errs.empty()) return OkStatus();
  if (errs.size() == 1) return errs.front();
  std::string text;
  for (const Status& s : errs) {
    if (!text.empty()) text += '\n';
    text += s.message();
  }
  return Status::WithCauses(std::move(text), std::move(errs));
}

}  // namespace

bool IsElevated() { return ::geteuid() == 0; }

const Ops& SystemOps() {
  // Allocated once and never deleted, so the reference stays valid even during static destruction.
  static const Ops* ops = new Ops{
      .get_ids = SystemGetIds,
      .set_euid = [](uid_t u) { return ::seteuid(u) == 0 ? OkStatus() : ErrnoStatus(errno); },
      .set_egid = [](gid_t g) { return ::setegid(g) == 0 ? OkStatus() : ErrnoStatus(errno); },
      .get_groups = SystemGetGroups,
      .set_groups =
          [](const std::vector<gid_t>& g) {
            return ::setgroups(g.size(), g.data()) == 0 ? OkStatus() : ErrnoStatus(errno);
          },
      .user_groups = SystemUserGroups,
  };
  return *ops;
}

Status WithDroppedPrivileges(uid_t uid, gid_t gid, const Work& work) {
  return WithDroppedPrivileges(uid, gid, work, SystemOps());
}

Status WithDroppedPrivileges(uid_t uid, gid_t gid, const Work& work, const Ops& ops) {
  Result<Ids> before = ops.get_ids();
  if (!before.ok()) return Errorf("privilege: read ids: {}", before.status());
  const uid_t old_uid = before->euid;
  const gid_t old_gid = before->egid;
  Result<std::vector<gid_t>> old_groups = ops.get_groups();
  if (!old_groups.ok()) return Errorf("privilege: getgroups: {}", old_groups.status());
  Result<std::vector<gid_t>> user_groups = ops.user_groups(uid, gid);
  if (!user_groups.ok()) {
    return Errorf("privilege: groups of uid {}: {}", uid, user_groups.status());
  }
  const std::vector<gid_t> want_groups = SortedSet(*user_groups);
  // Setting the list needs root; a caller that already has the user's
  // groups (a user acting for itself) leaves it alone.
  const bool switch_groups = SortedSet(*old_groups) != want_groups;

  // Groups go first, then gid, then uid: once the effective uid is no longer root's, the process
  // may lack the privilege for the other two.
  if (switch_groups) {
    if (Status s = ops.set_groups(want_groups); !s.ok()) {
      return Errorf("privilege: setgroups: {}", s);
    }
  }
  auto put_groups_back = [&](std::string_view what) -> Status {
    if (!switch_groups) return OkStatus();
    Status s = ops.set_groups(*old_groups);
    return s.ok() ? s : Errorf("privilege: {} setgroups: {}", what, s);
  };
  if (Status s = ops.set_egid(gid); !s.ok()) {
    return Join({Errorf("privilege: setegid({}): {}", gid, s), put_groups_back("roll back")});
  }
  // On failure the effective uid is still the old one, so gid and groups can be rolled back
  // directly.
  if (Status s = ops.set_euid(uid); !s.ok()) {
    std::vector<Status> errs{Errorf("privilege: seteuid({}): {}", uid, s)};
    if (Status r = ops.set_egid(old_gid); !r.ok()) {
      errs.push_back(Errorf("privilege: roll back setegid({}): {}", old_gid, r));
    }
    errs.push_back(put_groups_back("roll back"));
    return Join(std::move(errs));
  }

  // Switches back; returns the errors of each step.
  auto restore = [&]() -> std::vector<Status> {
    // The uid comes first because regaining it brings back the privilege the next two steps may
    // need. A failed step does not stop the later ones.
    std::vector<Status> errs;
    if (Status s = ops.set_euid(old_uid); !s.ok()) {
      errs.push_back(Errorf("privilege: restore seteuid({}): {}", old_uid, s));
    }
    if (Status s = ops.set_egid(old_gid); !s.ok()) {
      errs.push_back(Errorf("privilege: restore setegid({}): {}", old_gid, s));
    }
    errs.push_back(put_groups_back("restore"));
    return errs;
  };

  // The switch must show in what the kernel reports before anything runs
  // as the user: work done with half-switched credentials would create
  // files owned, or readable, by the wrong party.
  Status verified;
  if (Result<Ids> now = ops.get_ids(); !now.ok()) {
    verified = Errorf("privilege: verify: {}", now.status());
  } else if (now->euid != uid || now->egid != gid) {
    verified = Errorf("privilege: verify: effective uid {} gid {}, want uid {} gid {}", now->euid,
                      now->egid, uid, gid);
  } else if (Result<std::vector<gid_t>> groups = ops.get_groups(); !groups.ok()) {
    verified = Errorf("privilege: verify: getgroups: {}", groups.status());
  } else if (SortedSet(*groups) != want_groups) {
    verified = Status("privilege: verify: supplementary groups did not switch");
  }
  if (!verified.ok()) {
    std::vector<Status> errs{verified};
    for (Status& s : restore()) errs.push_back(std::move(s));
    return Join(std::move(errs));
  }

  Status result;
  try {
    result = work();
  } catch (...) {
    (void)restore();  // Nothing to report them through; the failure travels on.
    throw;
  }
  // The work's own status leads the joined text. If the work succeeds but a restore step fails,
  // the caller gets an error although the work was done.
  std::vector<Status> errs{result};
  for (Status& s : restore()) errs.push_back(std::move(s));
  return Join(std::move(errs));
}

}  // namespace tolvin::privilege
