// Which repositories the git-snapshot side may run git in. git itself
// refuses a repository another user owns ("dubious ownership"), since its
// configuration names programs (filters, hooks, fsmonitor) git would run as
// the caller; commands that name GIT_DIR skip that check, so it is made
// here: the worktree root, the git directory and the common directory must
// be the daemon user's own, or the user's global safe.directory must list
// the worktree. And while the git in use may fetch from a partial clone's
// promisor remote as it reads it (before 2.45), partial clones are not
// snapshotted.
//
// Each refusal is logged once per repository. Thread-safe.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "git/gitbin/gitbin.h"
#include "git/gitsnapshot/runner.h"
#include "log/log.h"
#include "platform/process/process.h"

namespace tolvin::gitsnapshot {

// A repository this side leaves alone; the reason wraps it.
inline const Status ErrRepoSkipped =
    Status::Sentinel([] { return "gitsnapshot: repository skipped"; });

// How long the user's safe.directory values are trusted before they are
// read again.
inline constexpr Clock::Duration kSafeDirectoriesTtl = std::chrono::seconds(60);
// The most repositories remembered as already logged.
inline constexpr std::size_t kGateLoggedCap = 4096;

// Whether git's safe.directory values `safe` (in the order configured; an
// empty value clears those before it) admit the directory `path`: "*"
// admits all, a value ending "/*" every path below it, any other the path
// itself. Both sides are compared as absolute, normalised paths.
bool SafeDirectoryAdmits(const std::vector<std::string>& safe, const std::string& path);

// The first of the worktree root, git directory and common directory (the
// empty ones aside) that `uid` does not own, or that cannot be looked at;
// nullopt when it owns them all.
std::optional<std::string> FirstNotOwned(const Repo& repo, uid_t uid);

// Whether the repository is a partial clone: a promisor pack in its object
// store, or a configuration that names a promisor remote or a partial
// clone filter.
bool IsPartialClone(const Repo& repo);

class RepoGate {
 public:
  struct Options {
    // Runs "git config" for the user's safe.directory; must outlive the gate.
    gitbin::Locator* locator = &gitbin::Default();
    // The daemon's environment the "git config" read starts from.
    std::vector<std::string> environ = process::Environ();
    std::shared_ptr<log::Logger> logger = {};  // Null: nothing is logged.
    Clock* clock = &Clock::Real();
    uid_t uid = ::geteuid();
  };
  explicit RepoGate(Options options);
  RepoGate(const RepoGate&) = delete;
  RepoGate& operator=(const RepoGate&) = delete;

  // OK for a repository git may be run in; else ErrRepoSkipped wrapped as
  // "gitsnapshot: repository skipped: <path> is not owned by this user".
  Status Admit(const Repo& repo);
  // Admit, and for a partial clone a git that never fetches while it
  // reads; else ErrRepoSkipped wrapped as "...: partial clone needs git
  // 2.45 to be snapshotted".
  Status AdmitSnapshot(const Repo& repo);
  // Whose repositories are admitted without a look at safe.directory.
  uid_t uid() const { return options_.uid; }

 private:
  std::vector<std::string> SafeDirectories();
  // Logs `what` for `repo` unless it was logged for it already.
  void LogOnce(const std::string& kind, const Repo& repo, std::string_view what, const Status& why);

  Options options_;
  std::mutex mu_;
  std::vector<std::string> safe_;            // Guarded by mu_.
  std::optional<Clock::Time> safe_read_at_;  // Guarded by mu_.
  std::set<std::string> logged_;             // Guarded by mu_.
};

}  // namespace tolvin::gitsnapshot
