// Repository facts of events: the origin remote (full URL, name and
// host-and-path slug), read straight from the repository's config file, and
// the commit, branch and git user, from short git commands ("probes").
// Credentials in a remote URL are removed before the URL goes anywhere.
//
// No operation reports an error: whatever fails leaves the facts empty.
// Thread-safe; each probe runs its own child process, at most 3 s plus the
// git command's wait delay.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intake/transform/records.h"

namespace tolvin::gitbin {
class Locator;
}

namespace tolvin::transform {

// The origin remote of the repository whose git directory is `git_dir`
// (callers pass a stamp's common directory, where the shared config lives).
RepoInfo ResolveRepo(std::string_view git_dir);

// ResolveRepo with the answers kept per git directory: each event of a busy
// session names the same repository, and reading its config anew for every
// one is a confined open, a read and a parse. A kept answer serves while the
// config file (not followed when it is a link) keeps its identity, size and
// change time, which every rewrite of it (git's is a rename) changes; one
// lstat a call. A config changed in the last two seconds is read every time,
// since a second change within one tick of the file system's clock could
// leave all of those as they were. Not thread-safe: one per task.
//
// A caller that works in batches may call NewRound at each: a kept answer
// is then checked once a round, since the events of a batch, worked on
// within moments of each other, would see the same config anyway.
class RepoCache {
 public:
  RepoInfo Resolve(std::string_view git_dir);
  void NewRound() { ++round_; }

 private:
  struct Kept {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    RepoInfo info;
    std::uint64_t round = 0;  // The round it was last checked in.
  };
  // More repositories than this at once: every answer goes.
  static constexpr std::size_t kMaxKept = 64;
  // How long ago the config must have last changed for its answer to be kept.
  static constexpr std::int64_t kSettledNs = 2'000'000'000;
  std::map<std::string, Kept, std::less<>> kept_;
  std::uint64_t round_ = 0;  // 0: no rounds, every call checks.
};

// The commit HEAD names and the branch it is on ("" when detached), by
// running git in `worktree`. No commit: both empty, and the branch is not
// probed.
std::pair<std::string, std::string> ResolveHead(std::string_view worktree, gitbin::Locator& git);
std::pair<std::string, std::string> ResolveHead(std::string_view worktree);

// git's user.email and user.name in `worktree`.
GitIdentity ResolveGitIdentity(std::string_view worktree, gitbin::Locator& git);
GitIdentity ResolveGitIdentity(std::string_view worktree);

}  // namespace tolvin::transform
