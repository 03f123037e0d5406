// The Snapshotter turns a working tree into a git tree without touching the
// user's index, object store, configuration or hooks, and diffs it against
// a baseline commit; it also diffs a committed range. All git work happens
// in private directories: an index seeded from the user's (or rebuilt from
// the baseline), an object directory that receives every object git writes,
// and the repository's objects read through alternates.
//
// Each worktree keeps its private index and the objects it names from pass
// to pass (a "keep-" directory): git then skips every file whose stat data
// is unchanged, so a pass over an unchanged tree costs about what "git
// status" costs, untracked trees included, instead of hashing them again.
// The kept index follows the user's: entries the user tracks are added,
// untracked ones that became ignored leave. A user index with skip-worktree
// or assume-unchanged entries is seeded afresh every pass, as before.
//
// Thread-safe: calls for different repositories may run in parallel; the
// number of git processes is bounded by the runner's GitBudget.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/diff.h"
#include "git/gitsnapshot/gate.h"
#include "git/gitsnapshot/runner.h"

namespace tolvin::gitsnapshot {

// A repository that holds, where git reads its rules, a file git would
// block on or read without end: no git runs in it.
inline const Status ErrRepoHostile =
    Status::Sentinel([] { return "gitsnapshot: repository hostile"; });

inline constexpr std::int64_t kMaxDiffBytes = 64 << 20;
inline constexpr Clock::Duration kNamesOnlyTimeout = std::chrono::seconds(5);
// Paths per "update-index" command.
inline constexpr std::size_t kIndexFlagBatch = 256;
// Worktrees whose index and objects are kept between passes; the least
// recently used goes first.
inline constexpr std::size_t kMaxKeptWorktrees = 16;
// Kept objects may grow to twice what their seeding wrote plus this much;
// past it they are dropped and the next pass seeds afresh.
inline constexpr std::int64_t kKeptObjectsSlack = 64 << 20;
// Untracked files past the size limit remembered per worktree.
inline constexpr std::size_t kMaxBigFiles = 256;
// Repositories whose object format is remembered.
inline constexpr std::size_t kMaxKnownFormats = 256;

class Snapshotter;

// One captured snapshot: its pass directory lives until Close (or the
// handle's destruction). The Snapshotter that made it must outlive it. Not
// thread-safe.
class CaptureHandle {
 public:
  ~CaptureHandle() { Close(); }
  CaptureHandle(const CaptureHandle&) = delete;
  CaptureHandle& operator=(const CaptureHandle&) = delete;

  const std::string& TreeOid() const { return tree_; }
  // The diff of the baseline against the snapshot's tree, within what is
  // left of the capture's time budget; time or size exhaustion gives a
  // names-only result (unlisted when the names could not be had either), a
  // cancelled `ctx` the error. The names-only listing has the names-only
  // time-out doubled `widen` times (at most the whole budget): a later try
  // at a tree that could not be listed.
  Result<SnapshotResult> Diff(const Context& ctx, int widen = 0);
  // Removes the pass directory. Idempotent.
  void Close();

 private:
  friend class Snapshotter;
  CaptureHandle() = default;

  const Snapshotter* s_ = nullptr;
  Repo repo_;
  std::string tree_;
  std::string pass_dir_;
  std::string objects_;
  std::shared_ptr<void> keep_;  // The worktree's kept state, held until Close.
  std::string baseline_;
  std::optional<Clock::Time> budget_deadline_;
};

// The outcome of DiffCommits.
struct RangeDiff {
  SnapshotResult result = {};
  // Some commit of the range is already on another remote branch.
  bool remote_reachable = false;
};

class Snapshotter {
 public:
  struct Options {
    // The run directory; the state directory is "gitsnapshot" inside it.
    std::string run_dir = {};
    GitBudget* git_budget = nullptr;  // Must outlive the Snapshotter.
    gitbin::Locator* locator = &gitbin::Default();
    std::vector<std::string> environ = process::Environ();
    Budget budget = DefaultBudget();
    std::int64_t max_diff_bytes = kMaxDiffBytes;
    // Skip the copy of the user's index and the kept index: every snapshot
    // starts cold.
    bool force_cold_seed = false;
    // Keep each worktree's private index and objects between passes.
    bool keep_index = true;
    Clock::Duration names_only_timeout = kNamesOnlyTimeout;
    // Which repositories may be snapshotted; null: a gate of the
    // Snapshotter's own, on its locator and environment, that logs nothing.
    std::shared_ptr<RepoGate> gate = {};
  };
  explicit Snapshotter(Options options);
  Snapshotter(const Snapshotter&) = delete;
  Snapshotter& operator=(const Snapshotter&) = delete;

  const Budget& ContentBudget() const { return options_.budget; }
  const std::string& StateDir() const { return state_dir_; }

  // What a reap did: how many directories went, and why the others stayed
  // (OK when none did).
  struct Reaped {
    int removed = 0;
    Status err = {};
  };
  // Removes the "snap-" and "flush-" directories a crashed process left,
  // and the kept state of an earlier process ("keep-"), calling `progress`
  // after each attempt.
  // Also ends the processes an earlier daemon's snapshots left running,
  // and reaps what this process adopted.
  Reaped ReapOrphans(const std::function<void()>& progress = {}) const;

  // Removes the kept index and objects of `repo`'s worktree (one that is
  // gone from capture); one in use goes with its turn among the kept.
  void DropKept(const Repo& repo) const;

  // Writes the working tree of `repo` as a tree. `baseline` is a commit id,
  // or blank for a branch with no commit yet (the empty tree). A repository
  // the gate refuses runs no git: the error wraps ErrRepoSkipped (also from
  // Snapshot and DiffCommits).
  Result<std::unique_ptr<CaptureHandle>> Capture(const Context& ctx, const Repo& repo,
                                                 std::string_view baseline) const;
  // Capture and Diff in one, within one time budget.
  Result<SnapshotResult> Snapshot(const Context& ctx, const Repo& repo,
                                  std::string_view baseline) const;
  // The diff of the committed range base..head (base blank: from the empty
  // tree), and whether another remote branch already holds part of it.
  Result<RangeDiff> DiffCommits(const Context& ctx, const Repo& repo, std::string_view base,
                                std::string_view head, std::string_view branch) const;

 private:
  friend class CaptureHandle;
  struct Keep;
  struct Pass {
    std::string dir = {};
    std::string index = {};
    std::string objects = {};
    std::vector<std::string> env = {};
    std::shared_ptr<Keep> keep = {};  // Held: its index and objects are this pass's.
    bool from_keep = false;           // Staged on the kept index.
    bool user_flags = false;          // The user's index has entries a kept one cannot follow.
    bool unchanged = false;           // Staging left the kept index as it was.
    // The tree the kept index was last written as, taken from the kept
    // state for this pass (which stages that index in place): it goes back
    // only when the pass ends well.
    std::string kept_tree = {};
  };
  // "add -A", less the untracked files `keep` (may be null) holds too large.
  static std::vector<std::string> AddArgs(const Keep* keep);
  // Lets files that are no longer too large back into the snapshot.
  void ForgetShrunkBigFiles(const Repo& repo, Keep& keep) const;
  // Before a pass seeds the kept index: notes the untracked files past the
  // size limit, so that staging never reads them.
  void FindBigUntracked(const Context& ctx, const Repo& repo, Pass& pass) const;
  // Takes the untracked entries past the size limit out of the pass's index
  // and their blobs out of the kept objects, and remembers them.
  // `tracked`: the paths that are not untracked.
  Status DropBigUntracked(const Context& ctx, const Repo& repo, Pass& pass,
                          const std::unordered_set<std::string>& tracked) const;
  // Looks at the files git reads its rules from before any git of the pass
  // runs: the ignore and attributes files of the worktree's root and of
  // every directory the user's index names (with `keep`; else the root's
  // only), those of the git directories, the configuration files and the
  // excludes and attributes files they or the defaults name. One that is
  // there but is no regular file (a named pipe holds git until its time
  // runs out) gives ErrRepoHostile wrapped as "...: <path> is not a
  // regular file". Links in the worktree are not followed, as git follows
  // none there; /dev/null stands for an empty file.
  Status CheckRuleFiles(const Context& ctx, const Repo& repo, const std::vector<std::string>& env,
                        Keep* keep) const;
  // The excludes files beside `repo`'s worktree ("info/exclude", the
  // user's excludes file) as their status tells.
  std::string ExcludesStamp(const Repo& repo) const;
  // The kept state of `repo`'s worktree, held for the caller; null when
  // keeping is off or another snapshot holds it.
  std::shared_ptr<Keep> AcquireKeep(const Repo& repo) const;
  // Ends a pass: its directory goes (at the lowest priority) and its kept
  // state is let go.
  void EndPass(Pass& pass) const;
  // Keeps the pass's index for the next pass; now and then prunes the kept
  // objects to what `tree` holds, and drops them once they outgrew their
  // bound all the same.
  void SaveKeep(const Context& ctx, const Repo& repo, Pass& pass, const std::string& tree) const;
  void PruneKept(const Context& ctx, const Repo& repo, const Pass& pass,
                 const std::string& tree) const;
  static std::string KeepId(const Repo& repo);
  // Stages the worktree on the kept index: false when there is none, or the
  // user's index holds what a kept one cannot follow.
  Result<bool> StageFromKeep(const Context& ctx, const Repo& repo, Pass& pass) const;
  // Brings the user's tracked entries into the pass's index and notes them
  // in the kept state; false when the user's index has skip-worktree or
  // assume-unchanged entries, cannot be read, or differs too much.
  Result<bool> FollowUserIndex(const Context& ctx, const Repo& repo, Pass& pass) const;
  // Kills (SIGKILL) the processes of this user whose environment names a
  // pass directory of this state directory; gives how many.
  int KillLeftoverProcesses() const;
  // The baseline, trimmed; blank: the empty tree of the repository's
  // object format.
  Result<std::string> ResolveBaseTree(const Context& ctx, const Repo& repo,
                                      std::string_view baseline) const;
  Result<Pass> MakePass(const Repo& repo, std::string_view prefix,
                        std::shared_ptr<Keep> keep = nullptr) const;
  Result<std::string> WriteTree(const Context& ctx, const Repo& repo, const std::string& baseline,
                                Pass& pass) const;
  Status StageWorkingTree(const Context& ctx, const Repo& repo, const std::string& baseline,
                          Pass& pass) const;
  // Copies the user's index to `to` (a new file in the pass directory),
  // made whole when it is split.
  Status CopyUserIndex(const Context& ctx, const Repo& repo, const Pass& pass,
                       const std::string& to) const;
  Status ColdSeed(const Context& ctx, const Repo& repo, const std::string& baseline,
                  const Pass& pass) const;
  Status ReconcileIndexFlags(const Context& ctx, const Repo& repo, const Pass& pass) const;
  // "update-index <option> [<second_option>] -- <paths>", kIndexFlagBatch
  // paths a command.
  Status UpdateIndex(const Context& ctx, const std::string& dir,
                     const std::vector<std::string>& env, std::string_view option,
                     const std::vector<std::string>& paths,
                     std::string_view second_option = {}) const;
  // The full diff of base against target, degraded to names only where
  // `budget_spent` says the time budget is gone.
  Result<SnapshotResult> DiffTrees(const Context& ctx, const Context& diff_ctx,
                                   const std::function<bool()>& budget_spent,
                                   const std::vector<std::string>& env, const Repo& repo,
                                   const std::string& base, const std::string& target,
                                   const std::string& tree_oid, int widen = 0) const;

  Options options_;
  std::string state_dir_;
  std::shared_ptr<RepoGate> gate_;
  mutable Isolation isolation_;
  Runner runner_;
  mutable std::mutex keeps_mu_;
  mutable std::map<std::string, std::shared_ptr<Keep>> keeps_;  // Guarded by keeps_mu_.
  mutable std::uint64_t keep_tick_ = 0;                         // Guarded by keeps_mu_.
  mutable std::mutex formats_mu_;
  // The empty tree of each repository (by common directory) seen with a
  // blank baseline. Guarded by formats_mu_.
  mutable std::map<std::string, std::string> formats_;
};

}  // namespace tolvin::gitsnapshot
