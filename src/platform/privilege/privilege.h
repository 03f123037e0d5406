// Whether the process runs as root, and running a piece of work as another
// user: the managed install runs as root but creates per-user files (hook
// settings, identity files, run directories) that must belong to the user.
//
// WithDroppedPrivileges switches the effective ids only; the real and saved
// ids stay root, which is what lets it switch back. It also switches the
// supplementary groups to the user's own, so that file access during the
// work is checked as the user's and never through a group only root holds,
// and it verifies the switch (getresuid/getresgid, getgroups) before the work
// runs: a switch it cannot verify is undone and the work does not run.
//
// The ids and groups are process-wide state (glibc applies them to every
// thread): nothing else may run in the process while the work runs. Not
// reentrant.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

#include "base/status.h"

namespace tolvin::privilege {

// The effective uid is 0.
bool IsElevated();

// The work run under the user's ids; its error is the result.
using Work = std::function<Status()>;

// The process's ids as getresuid / getresgid report them.
struct Ids {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
};

// The process operations WithDroppedPrivileges uses; replaceable in tests.
struct Ops {
  std::function<Result<Ids>()> get_ids;                         // getresuid + getresgid
  std::function<Status(uid_t)> set_euid;                        // seteuid
  std::function<Status(gid_t)> set_egid;                        // setegid
  std::function<Result<std::vector<gid_t>>()> get_groups;       // getgroups
  std::function<Status(const std::vector<gid_t>&)> set_groups;  // setgroups
  // The supplementary groups of the user `uid` whose primary group is `gid`
  // (getgrouplist of the user's name; just {gid} for a uid without a name).
  std::function<Result<std::vector<gid_t>>(uid_t, gid_t)> user_groups;
};

// The real operations of this process.
const Ops& SystemOps();

// Runs `work` with the effective uid `uid`, the effective gid `gid` and the
// user's supplementary groups, then restores the caller's ids and groups,
// also when the work throws (the exception travels on after the restore).
//
// Order: groups, gid, uid in; uid, gid, groups back. Errors, their texts
// joined by line feeds when several happen:
//   "privilege: groups of uid %d: %w", "privilege: getgroups: %w",
//   "privilege: setgroups: %w"                     — nothing changed;
//   "privilege: setegid(%d): %w"                   — groups put back;
//   "privilege: seteuid(%d): %w" and, when putting the gid back fails too,
//   "privilege: roll back setegid(%d): %w";
//   "privilege: verify: ..."                       — the switch did not take;
//   the work's own error;
//   "privilege: restore seteuid(%d): %w", "privilege: restore setegid(%d): %w",
//   "privilege: restore setgroups: %w".
// A failed switch never runs the work. A non-root caller asking for another
// user fails at the first switch.
Status WithDroppedPrivileges(uid_t uid, gid_t gid, const Work& work);
Status WithDroppedPrivileges(uid_t uid, gid_t gid, const Work& work, const Ops& ops);

}  // namespace tolvin::privilege
