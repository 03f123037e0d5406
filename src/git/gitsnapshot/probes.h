// Yes/no questions to git about a repository's history, asked when the
// episode tracker classifies a HEAD move and when the ref resolver reads a
// reflog: is one commit an ancestor of another, is a commit already on some
// other remote branch, is the history behind a first commit new, and which
// commits does a shallow clone's graft list name. Probes only read the
// repository.
//
// Each probe that runs git holds one GitBudget permit across all its
// processes, which share one 15 s deadline derived from the caller's
// context; exit status 1 is git's "no" only while that context lives.
// Thread-safe; the budget and locator must outlive the GitProbes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/runner.h"
#include "platform/process/process.h"

namespace tolvin::gitsnapshot {

// A root commit made this long before an episode began still counts as
// made during it (clocks and hooks are not exact).
inline constexpr std::int64_t kLocalHistorySlackNanos = 120'000'000'000;
// The largest shallow list read.
inline constexpr std::int64_t kMaxShallowFile = 1 << 20;

// What the probes and the ref loader need to run git.
struct GitReadOptions {
  GitBudget* budget = nullptr;  // Null: no limit.
  gitbin::Locator* locator = &gitbin::Default();
  // The daemon's environment the probe environment starts from.
  std::vector<std::string> environ = process::Environ();
  Clock::Duration timeout = kProbeTimeout;
};

// A read-only git command for `repo`: run in its worktree root, or in its
// git directory when the root is gone, with the probe environment.
process::Command ReadOnlyGit(const GitReadOptions& options, const Context& ctx, const Repo& repo,
                             std::vector<std::string> args);

class GitProbes {
 public:
  explicit GitProbes(GitReadOptions options) : options_(std::move(options)) {}

  // Whether `ancestor` is an ancestor of `descendant` (a commit is its own).
  // Errors: "gitsnapshot: ancestry check needs both shas", an invalid
  // commit id, or git's failure (an unknown commit, the time-out).
  Result<bool> Ancestry(const Context& ctx, const Repo& repo, std::string_view ancestor,
                        std::string_view descendant) const;
  // Whether `commit` is on a remote-tracking branch other than those of
  // `branch` itself: its upstream, its namesake on any remote, a remote's
  // HEAD. Error: "gitsnapshot: remote-reachable check needs a head sha".
  Result<bool> RemoteReachable(const Context& ctx, const Repo& repo, std::string_view commit,
                               std::string_view branch) const;
  // Whether the whole history behind `commit` was made during an episode
  // that began at `start_unix_nano`: not shallow, every root commit made no
  // earlier than 120 s before the start, and no root on a foreign remote
  // branch. Error: "gitsnapshot: local-history check needs a head sha".
  Result<bool> LocalHistory(const Context& ctx, const Repo& repo, std::string_view commit,
                            std::string_view branch, std::int64_t start_unix_nano) const;

 private:
  // The full name of `branch`'s upstream; empty when it has none or the
  // name is not one git could have created.
  std::string UpstreamFullRef(const Context& ctx, const Repo& repo, std::string_view branch) const;
  // Whether some remote-tracking ref containing any of `commits` is foreign.
  Result<bool> ForeignRemoteReaches(const Context& ctx, const Repo& repo,
                                    const std::vector<std::string>& commits,
                                    std::string_view branch) const;

  GitReadOptions options_;
};

// The branch part of a remote-tracking ref ("refs/remotes/<remote>/<branch>");
// empty when there is none.
std::string_view RemoteRefBranch(std::string_view ref);
// A remote-tracking ref that belongs to `branch` itself: its upstream, its
// namesake on any remote, or a remote's HEAD. A ref without a branch part
// is foreign.
bool IsOwnRemoteRef(std::string_view ref, std::string_view branch, std::string_view upstream);

// Whether the repository is a shallow clone: a non-empty "shallow" entry in
// its common (else own) git directory. Errors: "gitsnapshot: open git dir:
// <cause>", "gitsnapshot: stat shallow file: <cause>".
Result<bool> IsShallowRepo(const Repo& repo);
// The commits a shallow clone's graft list names; empty when there is none.
// The file is opened beneath the git directory without following links or
// blocking, and read up to 1 MiB. Errors: "gitsnapshot: open git dir: ...",
// "gitsnapshot: open shallow file: ...", "gitsnapshot: shallow file is not
// a regular file", "gitsnapshot: read shallow file: ...", "gitsnapshot:
// shallow file over 1048576 bytes".
Result<std::set<std::string>> ShallowCommits(const Repo& repo);

}  // namespace tolvin::gitsnapshot
