// Which human user an elevated install acts for, and which human users the
// machine has.
//
// A managed install runs as root but places per-user state: it acts for the
// user named by --target-user, else for the user who invoked sudo
// (SUDO_UID, then SUDO_USER). With no target at all it may sweep every human
// account, which EnumerateHumanUsers lists.
//
// Every outside fact (effective uid, environment, user database, the passwd
// listing program) comes in through an operation, so tests never depend on
// the machine's real accounts. Plain functions without state; safe from any
// thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "base/word_list.h"

namespace tolvin::installid {

// The human user an elevated install acts for.
struct UserAccount {
  std::int64_t uid = -1;
  std::int64_t gid = -1;
  std::string home = {};  // The home directory from the user database.
  std::string username = {};

  bool operator==(const UserAccount&) const = default;
};

// Sentinels, wrapped by the messages below and compared with Status::Is.
inline const Status ErrNotFound =
    Status::Sentinel([] { return "installid: target user not found"; });
inline const Status ErrNoTarget = Status::Sentinel([] {
  return "installid: elevated but no target user (set SUDO_USER/SUDO_UID or pass --target-user)";
});
inline const Status ErrBadSudoUID =
    Status::Sentinel([] { return "installid: malformed SUDO_UID"; });
inline const Status ErrRootTarget = Status::Sentinel(
    [] { return "installid: target user resolves to root (uid 0); expected a non-root user"; });

// Accounts with one of these login shells are no human users.
inline constexpr WordList kNonLoginShells = {
    "", "/usr/sbin/nologin", "/sbin/nologin", "/usr/bin/nologin", "/bin/false", "/usr/bin/false"};
// Service accounts by name.
inline constexpr WordList kServiceAccounts = {"root", "daemon", "nobody"};
// The lowest uid of a human account.
inline constexpr std::int64_t kLowestHumanUid = 1000;

// Looks an environment variable up: nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The outside facts Resolve reads.
struct ResolveOps {
  std::function<uid_t()> euid;
  EnvLookup env;
  // A user by uid (decimal text) or by name; any failure counts as "not
  // found" (the lookup's own error is not kept).
  std::function<Result<UserAccount>(std::string_view uid_text)> lookup_id;
  std::function<Result<UserAccount>(std::string_view name)> lookup_name;
  // The uid of the user at the console; Linux knows none (nullopt).
  std::function<std::optional<std::int64_t>()> console_uid;
};

// The process's own facts: geteuid, the process environment, the system
// user database, no console user.
ResolveOps SystemResolveOps();

// The target user of a run.
//  - `target` given: that user; "installid: target user not found: "name""
//    when unknown; ErrRootTarget for uid 0 while running as root.
//  - no target, not root: the caller itself ("...not found: uid N" when the
//    database has no entry for it).
//  - no target, root: SUDO_UID (decimal, else ErrBadSudoUID: "value"; it wins
//    over SUDO_USER), else SUDO_USER, else the console user, else
//    ErrNoTarget. A sudo user with uid 0 gives ErrRootTarget.
Result<UserAccount> Resolve(std::string_view target, const ResolveOps& ops);

// What the managed install's target-resolver slot returns.
struct Target {
  UserAccount identity = {};
  // The caller should switch to the target's ids for per-user work.
  bool reroot = false;
};

// The default target resolver: Resolve with SystemResolveOps; reroot is
// always set.
Result<Target> ResolveTarget(std::string_view target);

// The system user database (getpwuid_r / getpwnam_r). Errors wrap
// ErrNotFound: a uid text that is not a decimal number, an unknown user, or
// a failed lookup.
Result<UserAccount> LookupID(std::string_view uid_text);
Result<UserAccount> LookupName(std::string_view name);

// Runs `program` with `args` under `ctx` and returns its standard output
// (standard error is dropped); collection is abandoned 5 s after the process
// exits or the context ends. A non-zero exit is an error ("exit status N").
using RunOutputFunc = std::function<Result<std::string>(
    const Context& ctx, const std::string& program, const std::vector<std::string>& args)>;
Result<std::string> RunOutput(const Context& ctx, const std::string& program,
                              const std::vector<std::string>& args);

// Where EnumerateHumanUsers looks.
struct EnumerateOps {
  RunOutputFunc run_output = RunOutput;
  std::string getent = "/usr/bin/getent";  // Run with "passwd".
  std::string passwd = "/etc/passwd";      // Read when getent does not exist.
};

// The machine's human users, sorted by uid (same-uid entries in no
// particular order, none removed): the lines of `getent passwd` (or of
// /etc/passwd when getent does not exist) that ParsePasswdHumans keeps and
// whose home is an existing directory. Errors: "installid: enumerate users
// (getent absent and /etc/passwd unreadable): ..." and "installid:
// enumerate users via getent: ..." (a non-zero exit, a cancelled context).
Result<std::vector<UserAccount>> EnumerateHumanUsers(const Context& ctx,
                                                     const EnumerateOps& ops = {});

// The human accounts of passwd text, in order: lines of at least 7
// ":"-separated fields (more are ignored) with a decimal uid of at least
// `lowest_uid`, a decimal gid, a non-empty home, a login shell and a name
// that is no service account. Empty and "#" lines are skipped; a line
// longer than 64 KiB ends the reading (the records before it are kept).
std::vector<UserAccount> ParsePasswdHumans(std::string_view passwd, std::int64_t lowest_uid);

// A non-empty path whose stat, following links, shows a directory.
bool DirExists(const std::string& path);

}  // namespace tolvin::installid
