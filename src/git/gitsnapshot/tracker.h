// Episodes: the attribution window of one AI session in one worktree. The
// changes a session's snapshots show are diffed against its episode's
// baseline commit and attributed to that session. The EpisodeTracker keeps
// the current episode per (session, worktree root), fed by the HEAD facts
// ingest observes with every hook event, and decides per observation
// whether the episode goes on (is stitched) or a new one opens, and why.
// When an episode closes, its committed range is queued once as a
// FlushRequest for the capture pass to diff and ship.
//
// Thread-safe: one mutex guards all state. An observation releases it
// while its git probes run, so probes never block the capture pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/diff.h"
#include "git/gitsnapshot/runner.h"

namespace tolvin::gitsnapshot {

class GitProbes;

// The state of a session's HEAD at a hook firing.
enum class HeadState : std::uint8_t {
  kKnown = 0,         // A commit.
  kUnborn = 1,        // The branch has no commit yet.
  kUnresolved = 2,    // The commit at the event's time is not known.
  kResolvedLate = 3,  // The ref's commit now, without evidence for the event's time.
};

// The HEAD facts of one repository at one event.
struct HeadSignal {
  std::string sha = {};
  std::string branch = {};  // Short name.
  HeadState state = HeadState::kKnown;
  bool branch_unknown = false;
  // The branch HEAD is on now; scopes the remote-sync probe when the
  // event's branch is unknown.
  std::string scope_branch = {};
};

// Why an episode was opened.
enum class ReopenReason : std::uint8_t {
  kNone = 0,          // The root's first episode.
  kDormant = 1,       // The session was idle past the dormancy gap.
  kNonLinear = 2,     // HEAD moved to a commit not descending from the start.
  kBranchChange = 3,  // HEAD moved to another branch.
  kRemoteSync = 4,    // HEAD moved forward onto commits other remote branches hold.
  kLateAnchor = 5,    // A pending episode's baseline became known.
};
// "none", "dormant", "non_linear", "branch_change", "remote_sync", "late_anchor".
std::string_view ReopenReasonName(ReopenReason reason);

// Attribution degradations of an episode's deltas.
inline constexpr std::string_view kReanchoredNonlinear = "reanchored_nonlinear";
inline constexpr std::string_view kAnchoredLate = "anchored_late";
inline constexpr std::string_view kResolvedLate = "resolved_late";

struct FileDelta {
  std::string path = {};
  std::string old_path = {};
  std::string change_type = {};
  bool binary = false;
  int additions = 0;
  int deletions = 0;
  bool operator==(const FileDelta&) const = default;
};

// The compact delta of a snapshot: its files and counts, no content.
struct Delta {
  std::vector<FileDelta> files = {};
  int additions = 0;
  int deletions = 0;
  std::vector<std::string> degradations = {};  // Attribution degradations, sorted.
  bool operator==(const Delta&) const = default;
};

// The attribution degradations of an episode opened for `reason`: sorted,
// empty when there are none.
std::vector<std::string> AttributionDegradations(ReopenReason reason, bool resolved_late);
// The compact delta of `result` for an episode opened for `reason`.
Delta ComputeDelta(ReopenReason reason, bool resolved_late, const SnapshotResult& result);

struct Episode {
  std::string id = {};  // 16 lower-case hexadecimal digits.
  Repo repo = {};
  std::string base_sha = {};  // Empty when unborn or unresolved at its opening.
  std::int64_t start_unix_nano = 0;
  std::int64_t last_unix_nano = 0;  // The latest observation's event time.
  ReopenReason reason = ReopenReason::kNone;
  bool pending = false;  // Opened on an unresolved HEAD: no usable baseline.
  bool resolved_late = false;
  Delta delta = {};
  bool has_delta = false;
  std::string head_sha = {};  // The latest observed commit.
  std::string branch = {};    // The latest known branch.
  bool branch_unknown = false;
  std::uint64_t start_seq = 0;

  // Observed within `gap` of `now_unix_nano`.
  bool Active(std::int64_t now_unix_nano, Clock::Duration gap) const {
    return now_unix_nano - last_unix_nano < gap.count();
  }
};

// The committed range of a closed episode, queued for one shipment.
struct FlushRequest {
  std::string session = {};
  Repo repo = {};
  std::string episode_id = {};
  std::string base = {};
  std::string head = {};
  std::string branch = {};
  ReopenReason reason = ReopenReason::kNone;  // The closed episode's own.
  bool late = false;
  bool branch_unknown = false;
  // Kept by the capture pass while it works the request; zero here.
  int curtailed = 0;
  bool marker_only = false;
};

// The probes the tracker classifies HEAD moves with; each may be empty.
using AncestryFunc = std::function<Result<bool>(
    const Context&, const Repo&, std::string_view ancestor, std::string_view descendant)>;
using RemoteReachableFunc = std::function<Result<bool>(
    const Context&, const Repo&, std::string_view commit, std::string_view branch)>;
using LocalHistoryFunc =
    std::function<Result<bool>(const Context&, const Repo&, std::string_view commit,
                               std::string_view branch, std::int64_t start_unix_nano)>;

inline constexpr std::size_t kTrackerCap = 256;
inline constexpr Clock::Duration kDormancyGap = std::chrono::minutes(30);

// The id of the episode of `session` in `root` opened at `base` as the
// tracker's `seq`-th: the first 16 hexadecimal digits of the SHA-256 of
// the four fields, each as its length in decimal, ":" and its bytes.
std::string MintEpisodeId(std::string_view session, std::string_view root, std::string_view base,
                          std::uint64_t seq);

class EpisodeTracker {
 public:
  struct Options {
    std::size_t cap = kTrackerCap;
    Clock::Duration gap = kDormancyGap;
    // Its wall time is "now" for LiveSessions. Must outlive the tracker.
    Clock* clock = &Clock::Real();
    AncestryFunc ancestry = {};
    RemoteReachableFunc remote_reachable = {};
    LocalHistoryFunc local_history = {};
  };
  explicit EpisodeTracker(Options options);
  EpisodeTracker(const EpisodeTracker&) = delete;
  EpisodeTracker& operator=(const EpisodeTracker&) = delete;

  // Options with the three probes of `probes` (which must outlive their
  // use) and the given clock.
  static Options WithGitProbes(const GitProbes& probes, Clock& clock);

  // Only a positive gap replaces the dormancy gap.
  EpisodeTracker& WithDormancyGap(Clock::Duration gap);
  EpisodeTracker& WithLocalHistory(LocalHistoryFunc probe);
  EpisodeTracker& WithRemoteReachable(RemoteReachableFunc probe);

  // One observation of `session` at event time `at_unix_nano`: for each
  // repo with a worktree root, in order, its signal from `signals`
  // (absent: an empty one) stitches or opens the root's episode.
  void ObserveSignals(const Context& ctx, std::string_view session, const std::vector<Repo>& repos,
                      const std::map<std::string, HeadSignal, std::less<>>& signals,
                      std::int64_t at_unix_nano);
  // ObserveSignals with signals built from per-root maps: absent entries
  // are empty, the state kKnown.
  void Observe(const Context& ctx, std::string_view session, const std::vector<Repo>& repos,
               const std::map<std::string, std::string, std::less<>>& heads,
               const std::map<std::string, std::string, std::less<>>& branches,
               std::int64_t at_unix_nano);
  void ObserveWithState(const Context& ctx, std::string_view session,
                        const std::vector<Repo>& repos,
                        const std::map<std::string, std::string, std::less<>>& heads,
                        const std::map<std::string, std::string, std::less<>>& branches,
                        const std::map<std::string, HeadState, std::less<>>& states,
                        std::int64_t at_unix_nano);

  // A copy of the current episode of `root` in `session`.
  std::optional<Episode> BaselineFor(std::string_view session, std::string_view root) const;
  // Stores `delta` on the current episode of `root` only while it still has
  // `episode_id`; false when it was replaced or forgotten.
  bool RecordDelta(std::string_view session, std::string_view root, std::string_view episode_id,
                   Delta delta);

  // The queued flushes, oldest first; the queue is left empty.
  std::vector<FlushRequest> DrainPendingFlushes();
  // Puts `requests` back in front of whatever was queued meanwhile.
  void RequeuePendingFlushes(std::vector<FlushRequest> requests);

  // The sessions with an episode observed within the gap of now.
  std::vector<std::string> LiveSessions() const;
  // The latest event time of the session's episodes.
  std::optional<std::int64_t> LastObservedNano(std::string_view session) const;
  void EvictSession(std::string_view session);
  // Forgets `session` unless one of its episodes was observed after
  // `cutoff_unix_nano`; true when it is gone (also when it never was there),
  // false for an empty id.
  bool EvictSessionIfIdleSince(std::string_view session, std::int64_t cutoff_unix_nano);
  // Forgets the root's episode, and the session with its last root. No
  // flush is queued.
  void ForgetRoot(std::string_view session, std::string_view root);
  std::size_t Sessions() const;

 private:
  struct Decision;
  struct Prior;
  struct SessionState {
    std::unordered_map<std::string, Episode> roots;
    std::uint64_t last_use = 0;
  };

  void ObserveOne(const Context& ctx, const std::string& session, const Repo& repo,
                  HeadSignal signal, std::int64_t at);
  Decision Decide(const Context& ctx, const Repo& repo, const HeadSignal& o, std::int64_t at,
                  const std::optional<Prior>& p) const;
  Decision DecideHeadMove(const Context& ctx, const Repo& repo, const HeadSignal& o,
                          const Prior& p) const;
  std::string BranchChangeFlushHead(const Context& ctx, const Repo& repo, const HeadSignal& o,
                                    const Prior& p) const;
  void OpenLocked(const std::string& session, const Repo& repo, const HeadSignal& o,
                  std::int64_t at, ReopenReason reason, const std::string& flush_head);
  void StitchLocked(const std::string& session, const std::string& root, const HeadSignal& o,
                    std::int64_t at, const std::optional<std::string>& head);
  void TouchLocked(SessionState& s);
  void EvictLocked();

  Options options_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, SessionState> sessions_;  // Guarded by mu_.
  std::uint64_t tick_ = 0;                                  // Guarded by mu_.
  std::uint64_t seq_ = 0;                                   // Guarded by mu_.
  std::deque<FlushRequest> pending_flush_;                  // Guarded by mu_.
};

}  // namespace tolvin::gitsnapshot
