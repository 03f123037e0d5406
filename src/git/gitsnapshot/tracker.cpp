/*
 * Applies a session's HEAD observations to per-root episodes and hands closed ranges to whoever
 * drains them. The observation entry points converge on a per-repo step that copies the current
 * episode's facts under the mutex, classifies the change without it, then locks again to extend
 * the episode or replace it. Replacing an episode with a usable baseline queues its range, which
 * waits until drained and can be put back. Consumers read an episode by copy and store a delta by
 * episode id, so a result for a replaced episode is refused. Sessions leave by explicit eviction,
 * by losing their last root, or as least recently used once the cap is exceeded.
 */
#include "git/gitsnapshot/tracker.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/sha256.h"
#include "git/gitsnapshot/probes.h"

namespace tolvin::gitsnapshot {
namespace {

// Gives the clock's reading as nanoseconds since the epoch, the form episode times are kept in, so
// LiveSessions can subtract one from the other.
std::int64_t UnixNanos(Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// How a probe's answer classifies a head move.
enum class Linearity { kLinear, kNonLinear, kUndecided };

// An answer counts; an error while the caller's context ended decides
// nothing (the episode stays as it was); any other error counts against
// linearity, so doubtful history gets an episode of its own.
Linearity FromProbe(const Context& ctx, const Result<bool>& linear) {
  // Tested before the context, so an answer that did arrive counts even if the context has ended
  // since.
  if (linear.ok()) return *linear ? Linearity::kLinear : Linearity::kNonLinear;
  if (ctx.Done()) return Linearity::kUndecided;
  return Linearity::kNonLinear;
}

}  // namespace

std::string_view ReopenReasonName(ReopenReason reason) {
  switch (reason) {
    case ReopenReason::kNone:
      return "none";
    case ReopenReason::kDormant:
      return "dormant";
    case ReopenReason::kNonLinear:
      return "non_linear";
    case ReopenReason::kBranchChange:
      return "branch_change";
    case ReopenReason::kRemoteSync:
      return "remote_sync";
    case ReopenReason::kLateAnchor:
      return "late_anchor";
  }
  // Reached only for a value outside the enumerators. Leaving out a default case lets compilers
  // warn when a new reason has no name here.
  return "unknown";
}

// A reason has one value, so at most one of the first two entries is added; kResolvedLate is
// independent. For example, kNonLinear with resolved_late gives reanchored_nonlinear,
// resolved_late.
std::vector<std::string> AttributionDegradations(ReopenReason reason, bool resolved_late) {
  std::vector<std::string> out;
  if (reason == ReopenReason::kNonLinear) out.emplace_back(kReanchoredNonlinear);
  if (reason == ReopenReason::kLateAnchor) out.emplace_back(kAnchoredLate);
  if (resolved_late) out.emplace_back(kResolvedLate);
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the files in the result's order and sums their counts: files with 3 added, 1 deleted and 2
// added, 0 deleted give totals of 5 and 1. The degradations come from how the episode was opened,
// not from the result.
Delta ComputeDelta(ReopenReason reason, bool resolved_late, const SnapshotResult& result) {
  Delta d;
  d.files.reserve(result.files.size());
  for (const FileChange& f : result.files) {
    d.files.push_back(FileDelta{.path = f.path,
                                .old_path = f.old_path,
                                .change_type = f.change_type,
                                .binary = f.binary,
                                .additions = f.additions,
                                .deletions = f.deletions});
    d.additions += f.additions;
    d.deletions += f.deletions;
  }
  d.degradations = AttributionDegradations(reason, resolved_late);
  return d;
}

// The length prefixes keep field borders distinct: session "ab" with root "c" starts "2:ab1:c",
// while "a" with "bc" starts "1:a2:bc"; plain joining would give "abc" for both. An empty base
// still adds "0:". The sequence number separates episodes reopened at the same base.
std::string MintEpisodeId(std::string_view session, std::string_view root, std::string_view base,
                          std::uint64_t seq) {
  // Named so that it outlives the loop, whose list holds only views.
  const std::string seq_text = std::to_string(seq);
  std::string input;
  for (std::string_view field : {session, root, base, std::string_view(seq_text)}) {
    input += std::to_string(field.size());
    input += ':';
    input += field;
  }
  return Sha256Hex(input).substr(0, 16);
}

// What an observation needs of the root's current episode, copied out so
// the decision can run without the lock.
struct EpisodeTracker::Prior {
  std::string base_sha;
  std::string head_sha;
  std::string branch;
  std::int64_t last_unix_nano = 0;
  std::int64_t start_unix_nano = 0;
  bool pending = false;
  // Copied with the rest because WithDormancyGap may change the option while the decision runs
  // unlocked.
  Clock::Duration gap{};
};

// What Decide tells ObserveOne to do. Either an episode opens, using reason and flush_head, or the
// current one goes on, using head.
struct EpisodeTracker::Decision {
  bool open = false;
  ReopenReason reason = ReopenReason::kNone;
  // For an opening: the head of the closed episode's range when not its own.
  std::string flush_head;
  // For a stitch: the new head; none leaves it.
  std::optional<std::string> head;

  static Decision Open(ReopenReason reason, std::string flush_head = {}) {
    return Decision{
        .open = true, .reason = reason, .flush_head = std::move(flush_head), .head = {}};
  }
  static Decision Stitch(std::optional<std::string> head) {
    return Decision{
        .open = false, .reason = ReopenReason::kNone, .flush_head = {}, .head = std::move(head)};
  }
};

EpisodeTracker::EpisodeTracker(Options options) : options_(std::move(options)) {}

// The closures hold a pointer to the probes, so copies of these options call the same object. The
// cap and the gap keep their defaults.
EpisodeTracker::Options EpisodeTracker::WithGitProbes(const GitProbes& probes, Clock& clock) {
  const GitProbes* p = &probes;
  Options o;
  o.clock = &clock;
  o.ancestry = [p](const Context& ctx, const Repo& repo, std::string_view a, std::string_view d) {
    return p->Ancestry(ctx, repo, a, d);
  };
  o.remote_reachable = [p](const Context& ctx, const Repo& repo, std::string_view c,
                           std::string_view b) { return p->RemoteReachable(ctx, repo, c, b); };
  o.local_history = [p](const Context& ctx, const Repo& repo, std::string_view c,
                        std::string_view b,
                        std::int64_t start) { return p->LocalHistory(ctx, repo, c, b, start); };
  return o;
}

EpisodeTracker& EpisodeTracker::WithDormancyGap(Clock::Duration gap) {
  // A gap of zero would make even two observations with the same event time count as dormant,
  // reopening the episode each time.
  if (gap > Clock::Duration::zero()) {
    std::lock_guard lock(mu_);
    options_.gap = gap;
  }
  return *this;
}

// With an empty probe, the first commit after an unborn start counts as linear.
EpisodeTracker& EpisodeTracker::WithLocalHistory(LocalHistoryFunc probe) {
  options_.local_history = std::move(probe);
  return *this;
}

// An empty probe turns off reopening for remote sync.
EpisodeTracker& EpisodeTracker::WithRemoteReachable(RemoteReachableFunc probe) {
  options_.remote_reachable = std::move(probe);
  return *this;
}

void EpisodeTracker::Observe(const Context& ctx, std::string_view session,
                             const std::vector<Repo>& repos,
                             const std::map<std::string, std::string, std::less<>>& heads,
                             const std::map<std::string, std::string, std::less<>>& branches,
                             std::int64_t at_unix_nano) {
  ObserveWithState(ctx, session, repos, heads, branches, {}, at_unix_nano);
}

void EpisodeTracker::ObserveWithState(
    const Context& ctx, std::string_view session, const std::vector<Repo>& repos,
    const std::map<std::string, std::string, std::less<>>& heads,
    const std::map<std::string, std::string, std::less<>>& branches,
    const std::map<std::string, HeadState, std::less<>>& states, std::int64_t at_unix_nano) {
  std::map<std::string, HeadSignal, std::less<>> signals;
  for (const Repo& repo : repos) {
    const std::string& root = repo.worktree_root;
    if (root.empty()) continue;
    // Leaves branch_unknown false, so a root missing from the branches map counts as "no news" and
    // the episode keeps the branch it had.
    HeadSignal s;
    if (auto it = heads.find(root); it != heads.end()) s.sha = it->second;
    if (auto it = branches.find(root); it != branches.end()) s.branch = it->second;
    if (auto it = states.find(root); it != states.end()) s.state = it->second;
    signals[root] = std::move(s);
  }
  ObserveSignals(ctx, session, repos, signals, at_unix_nano);
}

void EpisodeTracker::ObserveSignals(const Context& ctx, std::string_view session,
                                    const std::vector<Repo>& repos,
                                    const std::map<std::string, HeadSignal, std::less<>>& signals,
                                    std::int64_t at_unix_nano) {
  if (session.empty()) return;
  const std::string sid(session);
  for (const Repo& repo : repos) {
    if (repo.worktree_root.empty()) continue;
    HeadSignal signal;
    if (auto it = signals.find(repo.worktree_root); it != signals.end()) signal = it->second;
    // These states have no commit to rely on, so a sha passed along with them is dropped. Later
    // steps can then test for an empty sha alone, and an episode opened here gets an empty base.
    if (signal.state == HeadState::kUnborn || signal.state == HeadState::kUnresolved) {
      signal.sha.clear();
    }
    ObserveOne(ctx, sid, repo, std::move(signal), at_unix_nano);
  }
}

// Works in three steps: copy the facts under the lock, decide without it, apply under it again.
// The copy is needed because the episode may be replaced or erased while the probes run.
void EpisodeTracker::ObserveOne(const Context& ctx, const std::string& session, const Repo& repo,
                                HeadSignal signal, std::int64_t at) {
  std::optional<Prior> prior;
  {
    std::lock_guard lock(mu_);
    if (auto s = sessions_.find(session); s != sessions_.end()) {
      if (auto e = s->second.roots.find(repo.worktree_root); e != s->second.roots.end()) {
        const Episode& p = e->second;
        prior = Prior{.base_sha = p.base_sha,
                      .head_sha = p.head_sha,
                      .branch = p.branch,
                      .last_unix_nano = p.last_unix_nano,
                      .start_unix_nano = p.start_unix_nano,
                      .pending = p.pending,
                      .gap = options_.gap};
      }
    }
  }
  Decision d = Decide(ctx, repo, signal, at, prior);

  std::lock_guard lock(mu_);
  bool current = false;
  if (auto s = sessions_.find(session); s != sessions_.end()) {
    current = s->second.roots.contains(repo.worktree_root);
  }
  // Needs no check that the episode still exists: if it was evicted meanwhile, OpenLocked finds
  // none and queues no flush.
  if (d.open) {
    OpenLocked(session, repo, signal, at, d.reason, d.flush_head);
  } else if (!current) {
    // Evicted while the decision ran: start afresh.
    OpenLocked(session, repo, signal, at, ReopenReason::kNone, {});
  } else {
    StitchLocked(session, repo.worktree_root, signal, at, d.head);
  }
}

// The order of the tests sets which reason wins. Dormancy goes before the branch and head tests,
// so a session returning after a long pause on another branch reopens as kDormant, without running
// a probe.
EpisodeTracker::Decision EpisodeTracker::Decide(const Context& ctx, const Repo& repo,
                                                const HeadSignal& o, std::int64_t at,
                                                const std::optional<Prior>& p) const {
  if (!p) return Decision::Open(ReopenReason::kNone);
  // The exact counterpart of Episode::Active: an idle time equal to the gap is dormant here and
  // inactive there.
  const bool dormant = at - p->last_unix_nano >= p->gap.count();
  // A pending episode has no baseline to compare with, so only a resolved HEAD or dormancy
  // replaces it. The resolved HEAD is tested first, so it gives kLateAnchor even after a long
  // pause. Another unresolved signal just keeps the episode going.
  if (p->pending) {
    if (!o.sha.empty() || o.state == HeadState::kUnborn) {
      return Decision::Open(ReopenReason::kLateAnchor);
    }
    if (dormant) return Decision::Open(ReopenReason::kDormant);
    return Decision::Stitch(std::nullopt);
  }
  if (dormant) return Decision::Open(ReopenReason::kDormant);
  // Both names must be known; an empty one is missing information, not a change.
  if (!o.branch.empty() && !p->branch.empty() && o.branch != p->branch) {
    return Decision::Open(ReopenReason::kBranchChange, BranchChangeFlushHead(ctx, repo, o, *p));
  }
  // The base and the last head need no probe. With base A and head B, seeing A again, as after a
  // reset, stitches and sets the head back to A, while a new commit C goes on to be classified.
  if (!o.sha.empty() && o.sha != p->base_sha && o.sha != p->head_sha) {
    return DecideHeadMove(ctx, repo, o, *p);
  }
  // No commit was observed, so the head stays, though the stitch still refreshes the time and
  // perhaps the branch.
  if (o.sha.empty()) return Decision::Stitch(std::nullopt);
  return Decision::Stitch(o.sha);
}

// Returns the new commit if it descends from the old head, otherwise an empty string, which makes
// OpenLocked end the range at the old head. With base A, head B and a new branch at C on top of B,
// the closed range is A to C. A failed probe gives the shorter range, A to B.
std::string EpisodeTracker::BranchChangeFlushHead(const Context& ctx, const Repo& repo,
                                                  const HeadSignal& o, const Prior& p) const {
  // The new branch grew on top of the old head (switch -c, then commit):
  // the closed range reaches the new commit.
  if (o.sha.empty() || p.head_sha.empty() || o.sha == p.head_sha || !options_.ancestry) return {};
  Result<bool> descends = options_.ancestry(ctx, repo, p.head_sha, o.sha);
  return descends.ok() && *descends ? o.sha : std::string();
}

// Reached only with a non-empty sha that differs from both the base and the last head.
EpisodeTracker::Decision EpisodeTracker::DecideHeadMove(const Context& ctx, const Repo& repo,
                                                        const HeadSignal& o, const Prior& p) const {
  std::string branch = !o.branch.empty() ? o.branch : p.branch;
  bool scoped = false;
  if (branch.empty() && o.branch_unknown) {
    branch = o.scope_branch;
    scoped = true;
  }
  // Measured from the base rather than the last head, so amending B into B' on top of base A stays
  // linear. The head stands in when the episode began unborn and has since gained its first
  // commit.
  const std::string& start = p.base_sha.empty() ? p.head_sha : p.base_sha;
  Linearity lin;
  if (!start.empty()) {
    // Without an ancestry probe, descent can't be shown, so the move counts as non-linear.
    lin = options_.ancestry ? FromProbe(ctx, options_.ancestry(ctx, repo, start, o.sha))
                            : Linearity::kNonLinear;
  } else {
    // Begun on an unborn branch: the first commit continues the episode
    // only when the history behind it was made here and now.
    lin = options_.local_history
              ? FromProbe(ctx, options_.local_history(ctx, repo, o.sha, branch, p.start_unix_nano))
              : Linearity::kLinear;
  }
  // The head is left as it was, so the next observation of this commit still differs from it and
  // runs the probe again.
  if (lin == Linearity::kUndecided) return Decision::Stitch(std::nullopt);
  if (lin == Linearity::kNonLinear) return Decision::Open(ReopenReason::kNonLinear);
  if (scoped || !options_.remote_reachable) return Decision::Stitch(o.sha);
  Result<bool> synced = options_.remote_reachable(ctx, repo, o.sha, branch);
  // The move is linear, but the commits are already on the remote, so they must not be added to
  // this episode's range. A failed probe does not reopen; the episode goes on with the new head.
  if (synced.ok() && *synced) return Decision::Open(ReopenReason::kRemoteSync);
  return Decision::Stitch(o.sha);
}

// Replaces the root's episode or creates its first one, adding the session if needed. The caller
// must hold mu_.
void EpisodeTracker::OpenLocked(const std::string& session, const Repo& repo, const HeadSignal& o,
                                std::int64_t at, ReopenReason reason,
                                const std::string& flush_head) {
  SessionState& s = sessions_[session];
  const std::string& root = repo.worktree_root;
  auto prev = s.roots.find(root);
  const Episode* p = prev == s.roots.end() ? nullptr : &prev->second;
  // A pending episode has no base, hence no range to ship. The request must be built before the
  // new episode overwrites the one p points to.
  if (p != nullptr && reason != ReopenReason::kNone && !p->pending) {
    pending_flush_.push_back(FlushRequest{.session = session,
                                          .repo = p->repo,
                                          .episode_id = p->id,
                                          .base = p->base_sha,
                                          .head = flush_head.empty() ? p->head_sha : flush_head,
                                          .branch = p->branch,
                                          .reason = p->reason,
                                          .late = p->resolved_late,
                                          .branch_unknown = p->branch_unknown});
  }
  std::string branch = o.branch;
  // A signal without a branch inherits the former episode's, unless it says the branch is unknown;
  // then the name stays empty and the flag is set below.
  if (branch.empty() && p != nullptr && !o.branch_unknown) branch = p->branch;
  // Raised before use, so the first episode gets 1, and start_seq is the same number that went
  // into the id.
  ++seq_;
  Episode e;
  e.id = MintEpisodeId(session, root, o.sha, seq_);
  e.repo = repo;
  e.base_sha = o.sha;
  e.start_unix_nano = at;
  e.last_unix_nano = at;
  e.reason = reason;
  // An unborn HEAD also leaves the base empty but is not pending: its first commit can still
  // continue the episode through DecideHeadMove.
  e.pending = o.state == HeadState::kUnresolved;
  e.resolved_late = o.state == HeadState::kResolvedLate;
  e.head_sha = o.sha;
  e.branch_unknown = branch.empty() && o.branch_unknown;
  e.branch = std::move(branch);
  e.start_seq = seq_;
  s.roots.insert_or_assign(root, std::move(e));
  // Touching before evicting gives this session the highest tick, so with a cap above zero it is
  // not the one evicted.
  TouchLocked(s);
  EvictLocked();
}

// Moves the episode's time, head and branch forward, while its id, base, reason and recorded delta
// stay. The caller must hold mu_.
void EpisodeTracker::StitchLocked(const std::string& session, const std::string& root,
                                  const HeadSignal& o, std::int64_t at,
                                  const std::optional<std::string>& head) {
  auto s = sessions_.find(session);
  if (s == sessions_.end()) return;
  auto it = s->second.roots.find(root);
  if (it == s->second.roots.end()) return;
  Episode& e = it->second;
  e.last_unix_nano = at;
  if (head) e.head_sha = *head;
  // A known branch replaces the old one and clears the flag. An unknown one sets the flag only if
  // no name was ever recorded, so it can't erase what is known.
  if (!o.branch.empty()) {
    e.branch = o.branch;
    e.branch_unknown = false;
  } else if (o.branch_unknown && e.branch.empty()) {
    e.branch_unknown = true;
  }
  TouchLocked(s->second);
}

// Uses a counter rather than event times, so the eviction order follows the order of calls even
// when events carry odd timestamps.
void EpisodeTracker::TouchLocked(SessionState& s) { s.last_use = ++tick_; }

// Scans all sessions for the lowest tick; with a cap of 256, the 257th session pushes out the
// least recently observed one. Its open episodes go without a flush, but requests already queued
// stay. Reading a session does not renew its tick.
void EpisodeTracker::EvictLocked() {
  while (sessions_.size() > options_.cap) {
    auto victim = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.last_use < victim->second.last_use) victim = it;
    }
    sessions_.erase(victim);
  }
}

// Returns a copy so the caller can diff without the lock; the copy's id is what RecordDelta later
// checks.
std::optional<Episode> EpisodeTracker::BaselineFor(std::string_view session,
                                                   std::string_view root) const {
  std::lock_guard lock(mu_);
  auto s = sessions_.find(std::string(session));
  if (s == sessions_.end()) return std::nullopt;
  auto e = s->second.roots.find(std::string(root));
  if (e == s->second.roots.end()) return std::nullopt;
  return e->second;
}

bool EpisodeTracker::RecordDelta(std::string_view session, std::string_view root,
                                 std::string_view episode_id, Delta delta) {
  std::lock_guard lock(mu_);
  auto s = sessions_.find(std::string(session));
  if (s == sessions_.end()) return false;
  auto e = s->second.roots.find(std::string(root));
  // The root may have been reopened while the delta was computed. Without the id test, a delta
  // against the old base would land on the new episode.
  if (e == s->second.roots.end() || e->second.id != episode_id) return false;
  e->second.delta = std::move(delta);
  e->second.has_delta = true;
  return true;
}

// Ownership passes to the caller: requests it neither ships nor requeues are gone.
std::vector<FlushRequest> EpisodeTracker::DrainPendingFlushes() {
  std::lock_guard lock(mu_);
  std::vector<FlushRequest> out(std::make_move_iterator(pending_flush_.begin()),
                                std::make_move_iterator(pending_flush_.end()));
  pending_flush_.clear();
  return out;
}

// Keeps the given order: requeueing A, B while C waits yields A, B, C.
void EpisodeTracker::RequeuePendingFlushes(std::vector<FlushRequest> requests) {
  std::lock_guard lock(mu_);
  pending_flush_.insert(pending_flush_.begin(), std::make_move_iterator(requests.begin()),
                        std::make_move_iterator(requests.end()));
}

// One active root is enough to list a session. An event time ahead of the clock gives a negative
// age and counts as active. The order of the result is unspecified, as it follows an unordered
// map.
std::vector<std::string> EpisodeTracker::LiveSessions() const {
  const std::int64_t now = UnixNanos(options_.clock->WallNow());
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [id, s] : sessions_) {
    if (std::any_of(s.roots.begin(), s.roots.end(),
                    [&](const auto& kv) { return kv.second.Active(now, options_.gap); })) {
      out.push_back(id);
    }
  }
  return out;
}

std::optional<std::int64_t> EpisodeTracker::LastObservedNano(std::string_view session) const {
  std::lock_guard lock(mu_);
  auto s = sessions_.find(std::string(session));
  // The test for no roots also protects the read of the first one, which seeds the maximum.
  if (s == sessions_.end() || s->second.roots.empty()) return std::nullopt;
  std::int64_t last = s->second.roots.begin()->second.last_unix_nano;
  for (const auto& [root, e] : s->second.roots) last = std::max(last, e.last_unix_nano);
  return last;
}

// Queues no flush for the open episodes; requests queued earlier stay.
void EpisodeTracker::EvictSession(std::string_view session) {
  if (session.empty()) return;
  std::lock_guard lock(mu_);
  sessions_.erase(std::string(session));
}

// Checks and erases under one lock, so no observation can be applied in between.
bool EpisodeTracker::EvictSessionIfIdleSince(std::string_view session,
                                             std::int64_t cutoff_unix_nano) {
  if (session.empty()) return false;
  std::lock_guard lock(mu_);
  auto s = sessions_.find(std::string(session));
  if (s == sessions_.end()) return true;
  for (const auto& [root, e] : s->second.roots) {
    // Strictly later keeps the session: with a cutoff of 100, an episode last seen at 100 may go,
    // one at 101 stays.
    if (e.last_unix_nano > cutoff_unix_nano) return false;
  }
  sessions_.erase(s);
  return true;
}

void EpisodeTracker::ForgetRoot(std::string_view session, std::string_view root) {
  if (session.empty() || root.empty()) return;
  std::lock_guard lock(mu_);
  auto s = sessions_.find(std::string(session));
  if (s == sessions_.end()) return;
  s->second.roots.erase(std::string(root));
  // Keeps sessions without roots from using up places under the cap.
  if (s->second.roots.empty()) sessions_.erase(s);
}

// Counts dormant sessions too, unlike LiveSessions.
std::size_t EpisodeTracker::Sessions() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

}  // namespace tolvin::gitsnapshot
