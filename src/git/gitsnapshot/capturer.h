// The Capturer runs the capture passes of the git-snapshot side. A pass
// ships the committed ranges the episode tracker queued, settles and evicts
// sessions that stopped, drops its own state of sessions the registry no
// longer holds, then snapshots the worktrees of every live session and
// decides per worktree whether the snapshot ships. It keeps, from pass to
// pass, what shipped (per session and worktree), which worktree of each
// repository is active, the sessions waiting to be evicted and where the
// session rotation stopped, and eleven counters the health report shows.
//
// Thread-safe. Passes are meant to run one at a time (the worker's), but the
// teardown Flush may overlap a late pass; RequestEvict and Stats may be
// called from any thread at any time. Four mutexes guard the state (ship
// states, selection, lifecycle, rotation); none is taken while another is
// held. The registry's, the tracker's and the emitter's locks, and the
// backoff mutex of failing repositories, are only ever taken after the
// ship-state mutex, and call out to nothing while held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/capture_internal.h"
#include "git/gitsnapshot/emitter.h"
#include "git/gitsnapshot/registry.h"
#include "git/gitsnapshot/snapshotter.h"
#include "git/gitsnapshot/tracker.h"
#include "log/log.h"

namespace tolvin::gitsnapshot {

// The daemon's run mode, numbered as the event schema numbers it.
enum class RunMode : int { kUnspecified = 0, kService = 1, kSupervised = 2, kForeground = 3 };

// A shipping tree is throttled to one ship per this long per worktree.
inline constexpr Clock::Duration kShipThrottle = std::chrono::seconds(300);
// The slow-ship threshold when the pass has no deadline.
inline constexpr Clock::Duration kSlowShipThreshold = std::chrono::seconds(10);
// Curtailed tries after which a flush or a settle is abandoned; also the
// passes a tree whose changes could not be listed is tried again (with a
// longer listing each time) before it ships as unknown.
inline constexpr int kMaxCurtailedTries = 3;
// A repository whose snapshot or diff fails is left out of the next 1, 2,
// 4, ... unforced passes, up to this many, until one works again.
inline constexpr std::int64_t kMaxBackoffPasses = 32;
// Repositories whose failures are remembered.
inline constexpr std::size_t kMaxBackedOffRepos = 1024;
// The ship signature of the baseline-unresolved marker.
inline constexpr std::string_view kBaselineUnresolvedSig = "baseline-unresolved";
// Result degradation of the baseline-unresolved marker.
inline constexpr std::string_view kDegradedBaselineUnresolved = "baseline_unresolved";

// What is logged when a worktree that no longer exists is retired.
inline constexpr std::string_view kWorktreeGone =
    "gitsnapshot: worktree no longer exists; retiring it from capture";

// The counters, each read atomically on its own (not one consistent cut).
// They only grow.
struct Stats {
  std::int64_t snapshots_taken = 0;
  std::int64_t deltas_produced = 0;
  std::int64_t degradations = 0;
  std::int64_t failures = 0;
  std::int64_t emits_suppressed = 0;
  std::int64_t flushes_curtailed = 0;
  std::int64_t passes_truncated = 0;
  std::int64_t worktrees_retired = 0;
  std::int64_t flushes_abandoned = 0;
  std::int64_t settles_abandoned = 0;
  // HEAD facts of hook entries the git side had no room to queue.
  std::int64_t observations_dropped = 0;
  bool operator==(const Stats&) const = default;
};

// True when the directory `root` no longer exists.
using WorktreeMissing = std::function<bool(const std::string& root)>;
// True exactly when stat of `root` fails with ENOENT.
bool WorktreeRootMissing(const std::string& root);

class Capturer {
 public:
  struct Options {
    Clock* clock = &Clock::Real();                  // Must outlive the Capturer.
    Clock::Duration ship_throttle = kShipThrottle;  // <= 0: kShipThrottle.
    WorktreeMissing worktree_missing = WorktreeRootMissing;
  };

  // A missing tracker, snapshotter or registry makes every pass succeed at
  // once without doing anything. A null logger logs nothing.
  Capturer(std::shared_ptr<EpisodeTracker> episodes, std::shared_ptr<const Snapshotter> snapshotter,
           std::shared_ptr<Registry> registry, RunMode run_mode,
           std::shared_ptr<log::Logger> logger, Options options);
  Capturer(std::shared_ptr<EpisodeTracker> episodes, std::shared_ptr<const Snapshotter> snapshotter,
           std::shared_ptr<Registry> registry, RunMode run_mode,
           std::shared_ptr<log::Logger> logger)
      : Capturer(std::move(episodes), std::move(snapshotter), std::move(registry), run_mode,
                 std::move(logger), Options{}) {}
  Capturer(const Capturer&) = delete;
  Capturer& operator=(const Capturer&) = delete;

  // One periodic pass. An error that is or wraps the deadline counts a
  // truncated pass. The error is returned as it is.
  Status Capture(const Context& ctx);
  // The teardown flush: one forced pass, in the supervised run mode only
  // (elsewhere OK at once, nothing done). An error that is or wraps the
  // context's end counts a curtailed flush.
  Status Flush(const Context& ctx);

  // The session ended at `end_unix_nano`: settle and evict it in the next
  // periodic pass. Keeps the latest end per session; ignores an empty id.
  void RequestEvict(std::string_view session, std::int64_t end_unix_nano);

  Stats GetStats() const;
  // Counts HEAD facts the ingest side dropped (attribution degraded); logs
  // the first and then each time the total doubles.
  void NoteObservationsDropped(std::int64_t total);

  // Set before the first pass. The emitter's absence makes passes record
  // compact deltas only; `progress` is called whenever a pass moves on (a
  // root snapshotted, an emit tried, a flush tried).
  Capturer& WithEmitter(std::shared_ptr<Emitter> emitter);
  Capturer& WithProgress(std::function<void()> progress);

  const std::shared_ptr<Registry>& registry() const { return registry_; }
  const std::shared_ptr<EpisodeTracker>& episodes() const { return episodes_; }

 private:
  // A pass's context and the time it had from its start to its deadline
  // (zero without a deadline).
  struct Pass {
    Context ctx;
    Clock::Duration envelope = {};
    // Each snapshot has the repository's own time, not what is left of the
    // pass's (periodic passes; the teardown flush keeps to its deadline).
    bool own_time = false;
  };
  using SessionRoot = std::pair<std::string, std::string>;  // {session, worktree root}
  using RepoKey = std::pair<std::string, std::string>;      // {session, common dir or root}

  struct EmitState {
    std::string episode_id = {};
    std::string prev_tree = {};
    std::string last_sig = {};
    bool last_sig_set = false;
    Clock::Time last_emit_at = {};
    // Passes in a row whose diff could not even list the names.
    int unlisted = 0;
  };
  struct Snapped {
    std::unique_ptr<CaptureHandle> handle = {};  // Null: nothing to ship.
    bool settled = false;
    Episode episode = {};
  };
  struct Candidate {
    Repo repo = {};
    std::unique_ptr<CaptureHandle> handle = {};
    Episode episode = {};
    std::string tree = {};
  };

  Status CapturePass(const Context& ctx, bool forced);
  Status CoverSessions(const Pass& pass, const std::vector<std::string>& live, bool forced);
  std::vector<std::string> RotateForCoverage(std::vector<std::string> live);
  void MarkCovered(const std::string& session);
  Status CaptureSession(const Pass& pass, const std::string& session, bool forced);

  // One session's roots (the per-repository focus).
  Result<std::vector<Candidate>> SnapshotSessionRoots(const Pass& pass, const std::string& session);
  Status EgressFocus(const Pass& pass, const std::string& session,
                     std::vector<Candidate> candidates);
  std::pair<std::set<std::string>, std::set<std::string>> PlanFocus(
      const std::string& session, const std::vector<Candidate>& candidates);
  Result<bool> CaptureRepo(const Pass& pass, const std::string& session, bool forced,
                           const Repo& repo);
  Result<Snapped> SnapshotRepo(const Pass& pass, const std::string& session, const Repo& repo);
  Result<bool> EmitRepo(const Pass& pass, CaptureHandle& handle, const std::string& session,
                        bool forced, const Repo& repo, const Episode& ep);
  Result<bool> EmitAtShip(const Pass& pass, CaptureHandle& handle, const std::string& session,
                          bool forced, const Repo& repo, const Episode& ep);
  Result<bool> RecordCompactDelta(const Pass& pass, CaptureHandle& handle,
                                  const std::string& session, const Repo& repo, const Episode& ep);
  Result<bool> ShipPendingMarker(const Pass& pass, const std::string& session, const Repo& repo,
                                 const Episode& ep);
  // REQUIRES: emit_mu_ held.
  bool DecideEmitLocked(const std::string& session, const std::string& root,
                        const std::string& episode_id, const std::string& tree, bool forced);
  // REQUIRES: emit_mu_ held.
  void RecordEmittedLocked(const std::string& session, const std::string& root,
                           const std::string& episode_id, const std::string& tree);

  // Catch-up work.
  Result<bool> FlushPending(const Pass& pass);
  Status FlushOne(const Pass& pass, FlushRequest& req);
  Status FlushDiffFailed(const Pass& pass, const FlushRequest& req, const Status& err);
  void AbandonFlush(const FlushRequest& req);
  Status ShipAbandonedFlushMarker(const Pass& pass, const FlushRequest& req);
  Status SettleAndEvictStopping(const Pass& pass, const std::vector<std::string>& live,
                                bool flushed);
  Result<std::set<std::string>> SettleStopping(const Pass& pass,
                                               const std::vector<std::string>& sessions,
                                               std::map<std::string, std::int64_t>& taken,
                                               bool flushed);
  Result<bool> SettleFlushSession(const Pass& pass, const std::string& session);
  void AbandonSettle(const std::string& session, std::map<std::string, std::int64_t>& taken);
  // Both the tracker and the registry agree; then the pass's state goes.
  bool EvictIfIdle(const std::string& session, std::int64_t end_unix_nano);
  void RetireWorktree(const std::string& session, const std::string& episode_id, const Repo& repo,
                      std::string_view why = kWorktreeGone);

  // Pruning.
  void PruneSessions(const std::vector<std::string>& ids);
  void DropEmitStatesForSession(const std::string& session);
  void DropSelectionForSession(const std::string& session);

  void NoteSlowShip(const Pass& pass, std::string_view activity, const std::string& episode,
                    const std::string& worktree, std::int64_t files, std::int64_t diff_bytes,
                    Clock::Duration diff_time, Clock::Duration emit_time);
  // Backoff of failing repositories, by worktree root.
  bool BackedOff(const std::string& root);
  // Notes a failure of `root`; true when its cause was not logged yet.
  bool NoteFailure(const std::string& root, const Status& err);
  void NoteSuccess(const std::string& root);

  void ReportProgress() const;
  bool Missing(const std::string& root) const;

  const std::shared_ptr<EpisodeTracker> episodes_;
  const std::shared_ptr<const Snapshotter> snapshotter_;
  const std::shared_ptr<Registry> registry_;
  const RunMode run_mode_;
  const std::shared_ptr<log::Logger> logger_;
  Clock& clock_;
  const Clock::Duration ship_throttle_;
  const WorktreeMissing worktree_missing_;
  std::shared_ptr<Emitter> emitter_;
  std::function<void()> progress_;

  std::mutex emit_mu_;
  std::map<SessionRoot, EmitState> emit_states_;  // Guarded by emit_mu_.

  std::mutex lifecycle_mu_;
  std::map<std::string, std::int64_t> pending_evict_;  // Guarded by lifecycle_mu_.
  std::set<std::string> prev_live_;                    // Guarded by lifecycle_mu_.
  std::map<std::string, int> settle_tries_;            // Guarded by lifecycle_mu_.

  std::mutex sel_mu_;
  std::map<RepoKey, std::string> active_roots_;   // Guarded by sel_mu_.
  std::map<SessionRoot, std::string> last_tree_;  // Guarded by sel_mu_.

  struct Backoff {
    std::int64_t failures = 0;
    std::int64_t retry_at_pass = 0;
    std::set<std::string> logged;  // The causes already logged.
  };
  std::mutex backoff_mu_;                   // A leaf: held around its two fields only.
  std::int64_t pass_seq_ = 0;               // Unforced passes begun. Guarded by backoff_mu_.
  std::map<std::string, Backoff> backoff_;  // Guarded by backoff_mu_.

  std::mutex cover_mu_;
  std::string last_covered_;  // Guarded by cover_mu_.

  std::atomic<std::int64_t> snapshots_taken_{0};
  std::atomic<std::int64_t> deltas_produced_{0};
  std::atomic<std::int64_t> degradations_{0};
  std::atomic<std::int64_t> failures_{0};
  std::atomic<std::int64_t> emits_suppressed_{0};
  std::atomic<std::int64_t> flushes_curtailed_{0};
  std::atomic<std::int64_t> passes_truncated_{0};
  std::atomic<std::int64_t> worktrees_retired_{0};
  std::atomic<std::int64_t> flushes_abandoned_{0};
  std::atomic<std::int64_t> settles_abandoned_{0};
  std::atomic<std::int64_t> observations_dropped_{0};
};

}  // namespace tolvin::gitsnapshot
