// The Snapshotter turns a working tree into a git tree without touching the
// user's index, object store, configuration or hooks, and diffs it against
// a baseline commit; it also diffs a committed range. All git work happens
// in a private pass directory: an index seeded from the user's (or rebuilt
// from the baseline), an object directory that receives every object git
// writes, and the repository's objects read through alternates.
//
// Thread-safe: calls for different repositories may run in parallel; the
// number of git processes is bounded by the runner's GitBudget.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/diff.h"
#include "git/gitsnapshot/gate.h"
#include "git/gitsnapshot/runner.h"

namespace tolvin::gitsnapshot {

inline constexpr std::int64_t kMaxDiffBytes = 64 << 20;
inline constexpr Clock::Duration kNamesOnlyTimeout = std::chrono::seconds(5);
// Paths per "update-index" command.
inline constexpr std::size_t kIndexFlagBatch = 256;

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
  // names-only result, a cancelled `ctx` the error.
  Result<SnapshotResult> Diff(const Context& ctx);
  // Removes the pass directory. Idempotent.
  void Close();

 private:
  friend class Snapshotter;
  CaptureHandle() = default;

  const Snapshotter* s_ = nullptr;
  Repo repo_;
  std::string tree_;
  std::string pass_dir_;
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
    // Skip the copy of the user's index: every snapshot starts cold.
    bool force_cold_seed = false;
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
  // calling `progress` after each attempt.
  Reaped ReapOrphans(const std::function<void()>& progress = {}) const;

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
  struct Pass {
    std::string dir;
    std::string index;
    std::string objects;
    std::vector<std::string> env;
  };
  Result<Pass> MakePass(const Repo& repo, std::string_view prefix) const;
  Result<std::string> WriteTree(const Context& ctx, const Repo& repo, const std::string& baseline,
                                Pass& pass) const;
  Status StageWorkingTree(const Context& ctx, const Repo& repo, const std::string& baseline,
                          const Pass& pass) const;
  // Copies the user's index to `to` (a new file in the pass directory),
  // made whole when it is split.
  Status CopyUserIndex(const Context& ctx, const Repo& repo, const Pass& pass,
                       const std::string& to) const;
  Status ColdSeed(const Context& ctx, const Repo& repo, const std::string& baseline,
                  const Pass& pass) const;
  Status ReconcileIndexFlags(const Context& ctx, const Repo& repo, const Pass& pass) const;
  // The full diff of base against target, degraded to names only where
  // `budget_spent` says the time budget is gone.
  Result<SnapshotResult> DiffTrees(const Context& ctx, const Context& diff_ctx,
                                   const std::function<bool()>& budget_spent,
                                   const std::vector<std::string>& env, const Repo& repo,
                                   const std::string& base, const std::string& target,
                                   const std::string& tree_oid) const;

  Options options_;
  std::string state_dir_;
  std::shared_ptr<RepoGate> gate_;
  mutable Isolation isolation_;
  Runner runner_;
};

}  // namespace tolvin::gitsnapshot
