#include "git/gitsnapshot/capturer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"

namespace tolvin::gitsnapshot {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Runs `fn` when the scope ends, whichever way.
template <typename F>
class AtExit {
 public:
  explicit AtExit(F fn) : fn_(std::move(fn)) {}
  ~AtExit() { fn_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F fn_;
};

// Files (a summary counts its files) and raw diff bytes of a result.
struct Size {
  std::int64_t files = 0;
  std::int64_t diff_bytes = 0;
};

Size ResultSize(const SnapshotResult& r) {
  Size s;
  s.files = static_cast<std::int64_t>(r.files.size());
  for (const Summary& sum : r.summaries) s.files += sum.file_count;
  for (const FileChange& f : r.files) {
    for (const Hunk& h : f.hunks) s.diff_bytes += static_cast<std::int64_t>(h.raw_diff.size());
  }
  return s;
}

bool Degraded(const SnapshotResult& r) { return r.partial || !r.degradations.empty(); }

std::string CommonDirOrRoot(const Repo& repo) {
  return repo.common_dir.empty() ? repo.worktree_root : repo.common_dir;
}

std::int64_t Ms(Clock::Duration d) { return duration_cast<milliseconds>(d).count(); }

// What a closed episode's range (or its marker) ships under: the episode as
// it was, not the root's current one.
EmitContext FlushEmitContext(const FlushRequest& req, const Registry& registry,
                             const SnapshotResult& result) {
  Delta delta = ComputeDelta(req.reason, req.late, result);
  return EmitContext{.session = req.session,
                     .repo = req.repo,
                     .episode_id = req.episode_id,
                     .head_sha = req.head,
                     .branch = req.branch,
                     .identity = registry.Identity(req.session),
                     .degradations = std::move(delta.degradations)};
}

}  // namespace

bool WorktreeRootMissing(const std::string& root) {
  struct stat st {};
  return ::stat(root.c_str(), &st) != 0 && errno == ENOENT;
}

Capturer::Capturer(std::shared_ptr<EpisodeTracker> episodes,
                   std::shared_ptr<const Snapshotter> snapshotter,
                   std::shared_ptr<Registry> registry, RunMode run_mode,
                   std::shared_ptr<log::Logger> logger, Options options)
    : episodes_(std::move(episodes)),
      snapshotter_(std::move(snapshotter)),
      registry_(std::move(registry)),
      run_mode_(run_mode),
      logger_(logger ? std::move(logger)
                     : std::make_shared<log::Logger>(log::Level::kError, true,
                                                     std::make_shared<log::DiscardWriter>())),
      clock_(options.clock ? *options.clock : Clock::Real()),
      ship_throttle_(options.ship_throttle > Clock::Duration::zero() ? options.ship_throttle
                                                                     : kShipThrottle),
      worktree_missing_(options.worktree_missing ? std::move(options.worktree_missing)
                                                 : WorktreeMissing(WorktreeRootMissing)) {}

Capturer& Capturer::WithEmitter(std::shared_ptr<Emitter> emitter) {
  emitter_ = std::move(emitter);
  return *this;
}

Capturer& Capturer::WithProgress(std::function<void()> progress) {
  progress_ = std::move(progress);
  return *this;
}

Stats Capturer::GetStats() const {
  return Stats{.snapshots_taken = snapshots_taken_.load(),
               .deltas_produced = deltas_produced_.load(),
               .degradations = degradations_.load(),
               .failures = failures_.load(),
               .emits_suppressed = emits_suppressed_.load(),
               .flushes_curtailed = flushes_curtailed_.load(),
               .passes_truncated = passes_truncated_.load(),
               .worktrees_retired = worktrees_retired_.load(),
               .flushes_abandoned = flushes_abandoned_.load(),
               .settles_abandoned = settles_abandoned_.load(),
               .observations_dropped = observations_dropped_.load()};
}

void Capturer::NoteObservationsDropped(std::int64_t total) {
  std::int64_t seen = observations_dropped_.load();
  while (seen < total && !observations_dropped_.compare_exchange_weak(seen, total)) {
  }
  // 1, 2, 4, ...: a flood logs a handful of lines, not one per entry.
  if (logger_ && total > 0 && (total & (total - 1)) == 0) {
    logger_->Warn(
        "gitsnapshot: the git side is behind; HEAD facts of hook entries dropped, attribution "
        "degraded",
        {{"dropped", total}});
  }
}

namespace {

// The cause of a failure as logged once: its text without the random names
// of pass directories, which differ from pass to pass.
std::string CauseOf(const Status& err) {
  std::string text = err.message();
  for (std::string_view prefix : {"/snap-", "/flush-"}) {
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
      for (std::size_t i = at + prefix.size(); i < text.size() && i < at + prefix.size() + 6; ++i) {
        text[i] = '*';
      }
    }
  }
  return text;
}

}  // namespace

bool Capturer::BackedOff(const std::string& root) {
  std::lock_guard lock(backoff_mu_);
  auto it = backoff_.find(root);
  return it != backoff_.end() && pass_seq_ < it->second.retry_at_pass;
}

bool Capturer::NoteFailure(const std::string& root, const Status& err) {
  std::lock_guard lock(backoff_mu_);
  if (backoff_.size() >= kMaxBackedOffRepos && !backoff_.count(root)) backoff_.clear();
  Backoff& b = backoff_[root];
  ++b.failures;
  // git ran out of the repository's own time: stuck on something of the
  // repository's (a named pipe it opens, say); or the repository holds such
  // a thing where git would open it. It is retired for the longest backoff
  // at once rather than stall pass after pass.
  if (err.Is(ErrDeadlineExceeded) || err.Is(ErrRepoHostile)) {
    b.failures = std::max<std::int64_t>(b.failures, 6);
  }
  const std::int64_t skip = std::min<std::int64_t>(
      kMaxBackoffPasses, std::int64_t{1} << std::min<std::int64_t>(b.failures - 1, 6));
  b.retry_at_pass = pass_seq_ + 1 + skip;
  return b.logged.insert(CauseOf(err)).second;
}

void Capturer::NoteSuccess(const std::string& root) {
  std::lock_guard lock(backoff_mu_);
  backoff_.erase(root);
}

void Capturer::ReportProgress() const {
  if (progress_) progress_();
}

bool Capturer::Missing(const std::string& root) const { return worktree_missing_(root); }

Status Capturer::Capture(const Context& ctx) {
  Status s = CapturePass(ctx, /*forced=*/false);
  if (s.Is(ErrDeadlineExceeded)) passes_truncated_.fetch_add(1);
  return s;
}

Status Capturer::Flush(const Context& ctx) {
  if (run_mode_ != RunMode::kSupervised) return OkStatus();
  Status s = CapturePass(ctx, /*forced=*/true);
  if (s.Is(ErrCanceled) || s.Is(ErrDeadlineExceeded)) flushes_curtailed_.fetch_add(1);
  return s;
}

void Capturer::RequestEvict(std::string_view session, std::int64_t end_unix_nano) {
  if (session.empty()) return;
  std::lock_guard lock(lifecycle_mu_);
  auto [it, added] = pending_evict_.emplace(std::string(session), end_unix_nano);
  if (!added) it->second = std::max(it->second, end_unix_nano);
}

// ---- The pass ----

Status Capturer::CapturePass(const Context& ctx, bool forced) {
  if (!episodes_ || !snapshotter_ || !registry_) return OkStatus();
  // What git processes of earlier passes left to this process when their
  // groups were killed.
  process::ReapAdopted();
  if (!forced) {
    std::lock_guard lock(backoff_mu_);
    ++pass_seq_;
  }
  Pass pass{.ctx = ctx, .own_time = !forced};
  if (std::optional<Clock::Time> deadline = ctx.Deadline()) {
    pass.envelope = *deadline - ctx.clock().Now();
  }

  TOLVIN_ASSIGN_OR_RETURN(const bool flushed, FlushPending(pass));
  const std::vector<std::string> live = episodes_->LiveSessions();
  if (!forced) TOLVIN_RETURN_IF_ERROR(SettleAndEvictStopping(pass, live, flushed));
  PruneSessions(registry_->SessionIds());
  return CoverSessions(pass, live, forced);
}

Status Capturer::CoverSessions(const Pass& pass, const std::vector<std::string>& live,
                               bool forced) {
  std::vector<std::string> order;
  if (forced) {
    order = live;
    std::sort(order.begin(), order.end());
  } else {
    order = RotateForCoverage(live);
  }
  const int n = static_cast<int>(order.size());
  for (int i = 0; i < n; ++i) {
    const std::string& session = order[i];
    if (pass.ctx.Done()) return pass.ctx.Err();
    Status s = CaptureSession(pass, session, forced);
    if (!s.ok()) {
      if (!forced && i == 0) MarkCovered(session);
      return Errorf("gitsnapshot: capture session {} ({} of {} live): {}", session, i + 1, n, s);
    }
    if (!forced) MarkCovered(session);
  }
  return OkStatus();
}

std::vector<std::string> Capturer::RotateForCoverage(std::vector<std::string> live) {
  std::string last;
  {
    std::lock_guard lock(cover_mu_);
    last = last_covered_;
  }
  return capture_internal::RotateForCoverage(std::move(live), last);
}

void Capturer::MarkCovered(const std::string& session) {
  std::lock_guard lock(cover_mu_);
  last_covered_ = session;
}

Status Capturer::CaptureSession(const Pass& pass, const std::string& session, bool forced) {
  if (forced) {
    for (const Repo& repo : registry_->Repos(session)) {
      if (pass.ctx.Done()) return pass.ctx.Err();
      TOLVIN_RETURN_IF_ERROR(CaptureRepo(pass, session, /*forced=*/true, repo).status());
    }
    return OkStatus();
  }
  TOLVIN_ASSIGN_OR_RETURN(std::vector<Candidate> candidates, SnapshotSessionRoots(pass, session));
  return EgressFocus(pass, session, std::move(candidates));
}

// ---- One session's roots ----

Result<std::vector<Capturer::Candidate>> Capturer::SnapshotSessionRoots(
    const Pass& pass, const std::string& session) {
  // Handles taken so far close with the vector when an error returns.
  std::vector<Candidate> out;
  for (const Repo& repo : registry_->Repos(session)) {
    if (pass.ctx.Done()) return pass.ctx.Err();
    TOLVIN_ASSIGN_OR_RETURN(Snapped snap, SnapshotRepo(pass, session, repo));
    if (!snap.handle) continue;
    std::string tree = snap.handle->TreeOid();
    out.push_back(Candidate{.repo = repo,
                            .handle = std::move(snap.handle),
                            .episode = std::move(snap.episode),
                            .tree = std::move(tree)});
  }
  return out;
}

Status Capturer::EgressFocus(const Pass& pass, const std::string& session,
                             std::vector<Candidate> candidates) {
  auto [active, handed_off] = PlanFocus(session, candidates);
  std::vector<Candidate> kept;
  for (Candidate& c : candidates) {
    const std::string& root = c.repo.worktree_root;
    if (active.count(root) || handed_off.count(root)) {
      kept.push_back(std::move(c));
    } else {
      c.handle->Close();
    }
  }
  candidates.clear();
  // Every kept handle closes with `kept`, whatever happens below.
  for (Candidate& c : kept) {
    if (pass.ctx.Done()) return pass.ctx.Err();
    const bool forced =
        handed_off.count(c.repo.worktree_root) > 0 && active.count(c.repo.worktree_root) == 0;
    TOLVIN_RETURN_IF_ERROR(EmitRepo(pass, *c.handle, session, forced, c.repo, c.episode).status());
  }
  return OkStatus();
}

std::pair<std::set<std::string>, std::set<std::string>> Capturer::PlanFocus(
    const std::string& session, const std::vector<Candidate>& candidates) {
  std::set<std::string> active, handed_off;
  // Groups by repository, in candidate order within a group.
  std::map<RepoKey, std::vector<const Candidate*>> groups;
  for (const Candidate& c : candidates) {
    groups[RepoKey{session, CommonDirOrRoot(c.repo)}].push_back(&c);
  }
  std::lock_guard lock(sel_mu_);
  for (const auto& [key, group] : groups) {
    auto it = active_roots_.find(key);
    const std::string prev = it == active_roots_.end() ? std::string() : it->second;
    std::vector<capture_internal::RootSel> sels;
    for (const Candidate* c : group) {
      capture_internal::RootSel sel{
          .root = c->repo.worktree_root, .tree = c->tree, .recency = c->episode.last_unix_nano};
      if (auto lt = last_tree_.find(SessionRoot{session, sel.root}); lt != last_tree_.end()) {
        sel.prev_tree = lt->second;
        sel.prev_seen = true;
      }
      sels.push_back(std::move(sel));
    }
    std::string chosen = capture_internal::SelectActiveRoot(sels, prev);
    active_roots_[key] = chosen;
    active.insert(chosen);
    if (!prev.empty() && prev != chosen) {
      for (const Candidate* c : group) {
        if (c->repo.worktree_root == prev) {
          handed_off.insert(prev);
          break;
        }
      }
    }
    for (const Candidate* c : group)
      last_tree_[SessionRoot{session, c->repo.worktree_root}] = c->tree;
  }
  return {std::move(active), std::move(handed_off)};
}

Result<bool> Capturer::CaptureRepo(const Pass& pass, const std::string& session, bool forced,
                                   const Repo& repo) {
  TOLVIN_ASSIGN_OR_RETURN(Snapped snap, SnapshotRepo(pass, session, repo));
  if (!snap.handle) return snap.settled;
  Result<bool> r = EmitRepo(pass, *snap.handle, session, forced, repo, snap.episode);
  snap.handle->Close();
  return r;
}

Result<Capturer::Snapped> Capturer::SnapshotRepo(const Pass& pass, const std::string& session,
                                                 const Repo& repo) {
  AtExit progress([this] { ReportProgress(); });
  std::optional<Episode> ep = episodes_->BaselineFor(session, repo.worktree_root);
  if (!ep) {
    logger_->Warn("gitsnapshot: registered repo has no episode baseline; skipping",
                  {{"session", session}, {"worktree", repo.worktree_root}});
    return Snapped{.settled = true};
  }
  // The root (or its git directory) leads elsewhere than when the session
  // was first seen in it: a link to another clone, say. Whatever that holds
  // is no change of this episode's; the root starts afresh when the session
  // is next seen in it.
  if (std::optional<WorktreeLocation> then = registry_->Location(session, repo.worktree_root);
      then && LocationOf(repo).MovedFrom(*then)) {
    RetireWorktree(session, ep->id, repo,
                   "gitsnapshot: worktree now leads to another directory; retiring it from "
                   "capture until the session is seen there again");
    return Snapped{.settled = true};
  }
  if (ep->pending) {
    Result<bool> settled = ShipPendingMarker(pass, session, repo, *ep);
    if (settled.ok() && *settled && Missing(repo.worktree_root)) {
      RetireWorktree(session, ep->id, repo);
    }
    if (!settled.ok()) return settled.status();
    return Snapped{.settled = *settled};
  }
  if (BackedOff(repo.worktree_root)) return Snapped{.settled = false};
  // The snapshot's time is the repository's own (the snapshotter's budget),
  // not what is left of the pass's: a repository whose git is stuck is
  // charged with it and retired, and cannot leave the next repository to
  // start with no time, nor itself be tried again and again at each pass's
  // end as though the pass ran out. The teardown flush keeps to its
  // deadline, which bounds the daemon's stop.
  const Context own =
      pass.own_time ? Context::FromStopToken(pass.ctx.token(), pass.ctx.clock()) : pass.ctx;
  Result<std::unique_ptr<CaptureHandle>> handle = snapshotter_->Capture(own, repo, ep->base_sha);
  if (!handle.ok()) {
    if (own.Done()) return Errorf("stage worktree {}: {}", repo.worktree_root, own.Err());
    if (Missing(repo.worktree_root)) {
      RetireWorktree(session, ep->id, repo);
      return Snapped{.settled = true};
    }
    // Left alone on purpose, and said so once already.
    if (handle.status().Is(ErrRepoSkipped)) return Snapped{.settled = true};
    failures_.fetch_add(1);
    if (NoteFailure(repo.worktree_root, handle.status())) {
      logger_->Warn(
          "gitsnapshot: repo snapshot failed",
          {{"episode", ep->id}, {"worktree", repo.worktree_root}, {"error", handle.status()}});
    }
    return Snapped{.settled = false};
  }
  snapshots_taken_.fetch_add(1);
  return Snapped{.handle = std::move(handle).value(), .settled = true, .episode = std::move(*ep)};
}

Result<bool> Capturer::EmitRepo(const Pass& pass, CaptureHandle& handle, const std::string& session,
                                bool forced, const Repo& repo, const Episode& ep) {
  AtExit progress([this] { ReportProgress(); });
  if (emitter_) return EmitAtShip(pass, handle, session, forced, repo, ep);
  return RecordCompactDelta(pass, handle, session, repo, ep);
}

Result<bool> Capturer::EmitAtShip(const Pass& pass, CaptureHandle& handle,
                                  const std::string& session, bool forced, const Repo& repo,
                                  const Episode& ep) {
  const std::string& root = repo.worktree_root;
  std::lock_guard lock(emit_mu_);
  const std::string tree = handle.TreeOid();
  if (!DecideEmitLocked(session, root, ep.id, tree, forced)) {
    emits_suppressed_.fetch_add(1);
    return true;
  }
  EmitState& st = emit_states_[SessionRoot{session, root}];
  const Clock::Time diff_start = clock_.Now();
  Result<SnapshotResult> diff = handle.Diff(pass.ctx, st.unlisted);
  const Clock::Duration diff_time = clock_.Now() - diff_start;
  if (!diff.ok()) {
    if (pass.ctx.Done()) return Errorf("diff worktree {}: {}", root, pass.ctx.Err());
    failures_.fetch_add(1);
    if (NoteFailure(root, diff.status())) {
      logger_->Warn("gitsnapshot: change-delta diff failed",
                    {{"episode", ep.id}, {"worktree", root}, {"error", diff.status()}});
    }
    return false;
  }
  NoteSuccess(root);
  const SnapshotResult& result = *diff;
  if (result.unlisted) {
    // What changed is not known: not shipped as though nothing did, and
    // not throttled as though shipped. Tried again at the next passes with
    // a longer listing; a tree that still cannot be listed (or a forced
    // ship) goes out as unknown.
    if (++st.unlisted < kMaxCurtailedTries && !forced) {
      logger_->Warn("gitsnapshot: changes could not be listed in time; trying again next pass",
                    {{"episode", ep.id}, {"worktree", root}, {"attempt", st.unlisted}});
      return false;
    }
    st.unlisted = 0;
  } else {
    st.unlisted = 0;
  }
  if (Degraded(result)) degradations_.fetch_add(1);
  Delta delta = ComputeDelta(ep.reason, ep.resolved_late, result);
  std::vector<std::string> attribution = delta.degradations;
  // An unknown list is no delta: the last known one stays.
  if (!result.unlisted && episodes_->RecordDelta(session, root, ep.id, std::move(delta))) {
    deltas_produced_.fetch_add(1);
  }

  const EmitContext about{.session = session,
                          .repo = repo,
                          .episode_id = ep.id,
                          .head_sha = ep.head_sha,
                          .branch = ep.branch,
                          .identity = registry_->Identity(session),
                          .degradations = std::move(attribution)};
  const Size size = ResultSize(result);
  const Clock::Time emit_start = clock_.Now();
  Result<bool> shipped = emitter_->Emit(pass.ctx, result, about);
  const Clock::Duration emit_time = clock_.Now() - emit_start;
  if (!shipped.ok()) {
    if (pass.ctx.Done()) {
      return Errorf("emit worktree {} ({} files, {} diff bytes): {}", root, size.files,
                    size.diff_bytes, pass.ctx.Err());
    }
    logger_->Warn("gitsnapshot: change-delta emit failed",
                  {{"episode", ep.id}, {"worktree", root}, {"error", shipped.status()}});
    return false;
  }
  if (*shipped) {
    NoteSlowShip(pass, "change-delta ship", ep.id, root, size.files, size.diff_bytes, diff_time,
                 emit_time);
    if (!result.unlisted) RecordEmittedLocked(session, root, ep.id, tree);
  }
  return true;
}

Result<bool> Capturer::RecordCompactDelta(const Pass& pass, CaptureHandle& handle,
                                          const std::string& session, const Repo& repo,
                                          const Episode& ep) {
  Result<SnapshotResult> diff = handle.Diff(pass.ctx);
  if (!diff.ok()) {
    if (pass.ctx.Done()) return Errorf("diff worktree {}: {}", repo.worktree_root, pass.ctx.Err());
    failures_.fetch_add(1);
    if (NoteFailure(repo.worktree_root, diff.status())) {
      logger_->Warn(
          "gitsnapshot: repo diff failed",
          {{"episode", ep.id}, {"worktree", repo.worktree_root}, {"error", diff.status()}});
    }
    return false;
  }
  NoteSuccess(repo.worktree_root);
  if (Degraded(*diff)) degradations_.fetch_add(1);
  if (diff->unlisted) return false;  // Unknown: the last known delta stays.
  if (episodes_->RecordDelta(session, repo.worktree_root, ep.id,
                             ComputeDelta(ep.reason, ep.resolved_late, *diff))) {
    deltas_produced_.fetch_add(1);
  }
  return true;
}

Result<bool> Capturer::ShipPendingMarker(const Pass& pass, const std::string& session,
                                         const Repo& repo, const Episode& ep) {
  if (!emitter_) return true;
  const std::string& root = repo.worktree_root;
  const std::string sig(kBaselineUnresolvedSig);
  std::lock_guard lock(emit_mu_);
  if (!DecideEmitLocked(session, root, ep.id, sig, /*forced=*/false)) {
    emits_suppressed_.fetch_add(1);
    return true;
  }
  SnapshotResult marker;
  marker.degradations = {std::string(kDegradedBaselineUnresolved)};
  const EmitContext about{.session = session,
                          .repo = repo,
                          .episode_id = ep.id,
                          .branch = ep.branch,
                          .identity = registry_->Identity(session)};
  Result<bool> shipped = emitter_->Emit(pass.ctx, marker, about);
  if (!shipped.ok()) {
    if (pass.ctx.Done()) {
      return Errorf("emit baseline-unresolved marker {}: {}", root, pass.ctx.Err());
    }
    logger_->Warn("gitsnapshot: baseline-unresolved marker emit failed",
                  {{"episode", ep.id}, {"worktree", root}, {"error", shipped.status()}});
    return false;
  }
  if (*shipped) {
    degradations_.fetch_add(1);
    RecordEmittedLocked(session, root, ep.id, sig);
  }
  return true;
}

bool Capturer::DecideEmitLocked(const std::string& session, const std::string& root,
                                const std::string& episode_id, const std::string& tree,
                                bool forced) {
  EmitState& st = emit_states_[SessionRoot{session, root}];
  if (st.episode_id != episode_id) st = EmitState{.episode_id = episode_id};
  const std::string prev = std::exchange(st.prev_tree, tree);
  if (st.last_sig_set && st.last_sig == tree) return false;
  if (tree.empty() || !st.last_sig_set || forced || tree == prev) return true;
  return clock_.Now() - st.last_emit_at >= ship_throttle_;
}

void Capturer::RecordEmittedLocked(const std::string& session, const std::string& root,
                                   const std::string& episode_id, const std::string& tree) {
  EmitState& st = emit_states_[SessionRoot{session, root}];
  if (st.episode_id != episode_id) st = EmitState{.episode_id = episode_id, .prev_tree = tree};
  st.last_sig = tree;
  st.last_sig_set = true;
  st.last_emit_at = clock_.Now();
}

// ---- Re-anchor flushes ----

Result<bool> Capturer::FlushPending(const Pass& pass) {
  std::vector<FlushRequest> reqs = episodes_->DrainPendingFlushes();
  if (reqs.empty()) return false;
  if (!emitter_) return false;  // Nothing could ship them: they are dropped.
  const int n = static_cast<int>(reqs.size());
  for (int i = 0; i < n; ++i) {
    FlushRequest& req = reqs[i];
    if (pass.ctx.Done()) {
      const Status err = pass.ctx.Err();
      std::string session = req.session, episode = req.episode_id;
      episodes_->RequeuePendingFlushes(std::vector<FlushRequest>(reqs.begin() + i, reqs.end()));
      return Errorf(
          "gitsnapshot: re-anchor flush {} of {} (session {}, episode {}): not started: {}", i + 1,
          n, session, episode, err);
    }
    Status s = FlushOne(pass, req);
    if (s.ok()) continue;
    if (i == 0 && !req.marker_only && s.Is(ErrDeadlineExceeded)) {
      if (++req.curtailed >= kMaxCurtailedTries) {
        AbandonFlush(req);
        req.marker_only = true;
      }
    }
    std::string session = req.session, episode = req.episode_id;
    episodes_->RequeuePendingFlushes(std::vector<FlushRequest>(reqs.begin() + i, reqs.end()));
    return Errorf("gitsnapshot: re-anchor flush {} of {} (session {}, episode {}): {}", i + 1, n,
                  session, episode, s);
  }
  return true;
}

Status Capturer::FlushOne(const Pass& pass, FlushRequest& req) {
  AtExit progress([this] { ReportProgress(); });
  if (req.head.empty() || req.head == req.base) return OkStatus();
  if (req.marker_only) return ShipAbandonedFlushMarker(pass, req);

  const std::string& root = req.repo.worktree_root;
  const Clock::Time diff_start = clock_.Now();
  Result<RangeDiff> range =
      snapshotter_->DiffCommits(pass.ctx, req.repo, req.base, req.head, req.branch);
  const Clock::Duration diff_time = clock_.Now() - diff_start;
  if (!range.ok()) return FlushDiffFailed(pass, req, range.status());
  const SnapshotResult& result = range->result;
  const Size size = ResultSize(result);
  const bool foreign = !req.branch_unknown && range->remote_reachable;
  if (foreign) {
    logger_->Warn(
        "gitsnapshot: re-anchor flush range holds a remote-reachable commit; shipping the full "
        "range (possible foreign content, over-attribution residual)",
        {{"episode", req.episode_id},
         {"worktree", root},
         {"branch", req.branch},
         {"base", req.base},
         {"head", req.head},
         {"reason", static_cast<int>(req.reason)},
         {"files", size.files},
         {"diff_bytes", size.diff_bytes}});
  }
  if (foreign || Degraded(result)) degradations_.fetch_add(1);

  const EmitContext about = FlushEmitContext(req, *registry_, result);
  const Clock::Time emit_start = clock_.Now();
  Result<bool> shipped = emitter_->Emit(pass.ctx, result, about);
  const Clock::Duration emit_time = clock_.Now() - emit_start;
  if (!shipped.ok()) {
    if (pass.ctx.Done()) {
      return Errorf("emit worktree {} ({} files, {} diff bytes): {}", root, size.files,
                    size.diff_bytes, pass.ctx.Err());
    }
    // A full store is waited out: the range stays queued for a later pass,
    // which finds room once delivery catches up.
    if (shipped.status().Is(ErrNoRoom)) {
      return Errorf("emit worktree {} ({} files, {} diff bytes): {}", root, size.files,
                    size.diff_bytes, shipped.status());
    }
    // Given up: the range is not retried. Counted, so the loss shows.
    failures_.fetch_add(1);
    logger_->Warn("gitsnapshot: re-anchor flush emit failed",
                  {{"episode", req.episode_id}, {"worktree", root}, {"error", shipped.status()}});
    return OkStatus();
  }
  NoteSlowShip(pass, "re-anchor flush", req.episode_id, root, size.files, size.diff_bytes,
               diff_time, emit_time);
  deltas_produced_.fetch_add(1);
  return OkStatus();
}

Status Capturer::FlushDiffFailed(const Pass& pass, const FlushRequest& req, const Status& err) {
  const std::string& root = req.repo.worktree_root;
  if (pass.ctx.Done()) {
    return Errorf("diff worktree {} {}..{}: {}", root, req.base, req.head, pass.ctx.Err());
  }
  if (Missing(root)) {
    logger_->Info("gitsnapshot: worktree no longer exists; re-anchor flush skipped",
                  {{"episode", req.episode_id}, {"worktree", root}});
    return OkStatus();
  }
  if (err.Is(ErrRepoSkipped)) return OkStatus();
  failures_.fetch_add(1);
  logger_->Warn("gitsnapshot: re-anchor flush diff failed",
                {{"episode", req.episode_id}, {"worktree", root}, {"error", err}});
  return OkStatus();
}

void Capturer::AbandonFlush(const FlushRequest& req) {
  flushes_abandoned_.fetch_add(1);
  logger_->Warn(
      "gitsnapshot: re-anchor flush abandoned after repeated deadline-curtailed passes; shipping "
      "a content-free marker for its committed range",
      {{"episode", req.episode_id},
       {"worktree", req.repo.worktree_root},
       {"base", req.base},
       {"head", req.head},
       {"attempts", req.curtailed}});
}

Status Capturer::ShipAbandonedFlushMarker(const Pass& pass, const FlushRequest& req) {
  SnapshotResult marker;
  marker.base_sha = req.base;
  marker.degradations = {std::string(kDegradedBudgetExceeded)};
  marker.partial = true;
  const EmitContext about = FlushEmitContext(req, *registry_, marker);
  Result<bool> shipped = emitter_->Emit(pass.ctx, marker, about);
  if (!shipped.ok()) {
    if (pass.ctx.Done()) return pass.ctx.Err();
    logger_->Warn("gitsnapshot: abandoned re-anchor flush marker emit failed",
                  {{"episode", req.episode_id},
                   {"worktree", req.repo.worktree_root},
                   {"error", shipped.status()}});
    return OkStatus();
  }
  degradations_.fetch_add(1);
  return OkStatus();
}

// ---- Settling and eviction ----

Status Capturer::SettleAndEvictStopping(const Pass& pass, const std::vector<std::string>& live,
                                        bool flushed) {
  std::map<std::string, std::int64_t> taken;
  std::set<std::string> prev_live;
  {
    std::lock_guard lock(lifecycle_mu_);
    taken.swap(pending_evict_);
    prev_live = prev_live_;
  }
  const std::set<std::string> live_set(live.begin(), live.end());

  std::set<std::string> evictable;
  for (const auto& [session, end] : taken) {
    std::optional<std::int64_t> last = episodes_->LastObservedNano(session);
    if (!last || end >= *last) evictable.insert(session);
  }
  std::vector<std::string> to_settle(evictable.begin(), evictable.end());
  for (const std::string& s : prev_live) {
    if (!live_set.count(s) && !evictable.count(s)) to_settle.push_back(s);
  }
  {
    std::lock_guard lock(lifecycle_mu_);
    if (!settle_tries_.empty()) {
      std::stable_sort(to_settle.begin(), to_settle.end(),
                       [&](const std::string& a, const std::string& b) {
                         auto ta = settle_tries_.find(a), tb = settle_tries_.find(b);
                         const int ca = ta == settle_tries_.end() ? 0 : ta->second;
                         const int cb = tb == settle_tries_.end() ? 0 : tb->second;
                         return ca > cb;
                       });
    }
  }

  Result<std::set<std::string>> not_settled = SettleStopping(pass, to_settle, taken, flushed);
  if (!not_settled.ok()) {
    std::lock_guard lock(lifecycle_mu_);
    for (const auto& [session, end] : taken) {
      auto [it, added] = pending_evict_.emplace(session, end);
      if (!added) it->second = std::max(it->second, end);
    }
    return not_settled.status();
  }

  for (const auto& [session, end] : taken) {
    if (not_settled->count(session)) {
      RequestEvict(session, end);
      continue;
    }
    EvictIfIdle(session, end);
  }

  std::lock_guard lock(lifecycle_mu_);
  prev_live_ = live_set;
  for (const std::string& s : *not_settled) {
    if (!evictable.count(s)) prev_live_.insert(s);
  }
  return OkStatus();
}

Result<std::set<std::string>> Capturer::SettleStopping(const Pass& pass,
                                                       const std::vector<std::string>& sessions,
                                                       std::map<std::string, std::int64_t>& taken,
                                                       bool flushed) {
  std::set<std::string> not_settled;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const std::string& session = sessions[i];
    if (pass.ctx.Done()) {
      return Errorf("gitsnapshot: settle-flush session {}: not started: {}", session,
                    pass.ctx.Err());
    }
    Result<bool> settled = SettleFlushSession(pass, session);
    if (settled.ok()) {
      {
        std::lock_guard lock(lifecycle_mu_);
        settle_tries_.erase(session);
      }
      if (!*settled) not_settled.insert(session);
      continue;
    }
    if (i == 0 && !flushed && settled.status().Is(ErrDeadlineExceeded)) {
      int tries;
      {
        std::lock_guard lock(lifecycle_mu_);
        tries = ++settle_tries_[session];
      }
      if (tries >= kMaxCurtailedTries) AbandonSettle(session, taken);
    }
    return Errorf("gitsnapshot: settle-flush session {}: {}", session, settled.status());
  }
  return not_settled;
}

Result<bool> Capturer::SettleFlushSession(const Pass& pass, const std::string& session) {
  bool all = true;
  for (const Repo& repo : registry_->Repos(session)) {
    if (pass.ctx.Done()) return pass.ctx.Err();
    TOLVIN_ASSIGN_OR_RETURN(const bool settled, CaptureRepo(pass, session, /*forced=*/true, repo));
    all = all && settled;
  }
  return all;
}

void Capturer::AbandonSettle(const std::string& session,
                             std::map<std::string, std::int64_t>& taken) {
  bool evicted = false;
  if (auto it = taken.find(session); it != taken.end()) {
    const std::int64_t end = it->second;
    taken.erase(it);
    evicted = EvictIfIdle(session, end);
  }
  {
    std::lock_guard lock(lifecycle_mu_);
    prev_live_.erase(session);
    settle_tries_.erase(session);
  }
  settles_abandoned_.fetch_add(1);
  logger_->Warn(
      "gitsnapshot: settle-flush abandoned after repeated deadline-curtailed passes; the "
      "session's last unshipped changes will not ship",
      {{"session", session}, {"attempts", kMaxCurtailedTries}, {"evicted", evicted}});
}

bool Capturer::EvictIfIdle(const std::string& session, std::int64_t end_unix_nano) {
  if (!episodes_->EvictSessionIfIdleSince(session, end_unix_nano)) return false;
  if (!registry_->EvictSessionIfNotRecordedAfter(session, end_unix_nano)) return false;
  DropEmitStatesForSession(session);
  DropSelectionForSession(session);
  return true;
}

void Capturer::RetireWorktree(const std::string& session, const std::string& episode_id,
                              const Repo& repo, std::string_view why) {
  const std::string& root = repo.worktree_root;
  registry_->ForgetRepo(session, root);
  episodes_->ForgetRoot(session, root);
  snapshotter_->DropKept(repo);
  {
    std::lock_guard lock(emit_mu_);
    emit_states_.erase(SessionRoot{session, root});
  }
  {
    std::lock_guard lock(sel_mu_);
    last_tree_.erase(SessionRoot{session, root});
    auto it = active_roots_.find(RepoKey{session, CommonDirOrRoot(repo)});
    if (it != active_roots_.end() && it->second == root) active_roots_.erase(it);
  }
  worktrees_retired_.fetch_add(1);
  logger_->Info(why, {{"session", session}, {"episode", episode_id}, {"worktree", root}});
}

// ---- Pruning ----

void Capturer::PruneSessions(const std::vector<std::string>& ids) {
  const std::set<std::string> keep(ids.begin(), ids.end());
  {
    std::lock_guard lock(emit_mu_);
    std::erase_if(emit_states_, [&](const auto& e) { return !keep.count(e.first.first); });
  }
  {
    std::lock_guard lock(sel_mu_);
    std::erase_if(active_roots_, [&](const auto& e) { return !keep.count(e.first.first); });
    std::erase_if(last_tree_, [&](const auto& e) { return !keep.count(e.first.first); });
  }
  std::lock_guard lock(lifecycle_mu_);
  std::erase_if(settle_tries_, [&](const auto& e) { return !keep.count(e.first); });
}

void Capturer::DropEmitStatesForSession(const std::string& session) {
  std::lock_guard lock(emit_mu_);
  std::erase_if(emit_states_, [&](const auto& e) { return e.first.first == session; });
}

void Capturer::DropSelectionForSession(const std::string& session) {
  std::lock_guard lock(sel_mu_);
  std::erase_if(active_roots_, [&](const auto& e) { return e.first.first == session; });
  std::erase_if(last_tree_, [&](const auto& e) { return e.first.first == session; });
}

// ---- Diagnostics ----

void Capturer::NoteSlowShip(const Pass& pass, std::string_view activity, const std::string& episode,
                            const std::string& worktree, std::int64_t files,
                            std::int64_t diff_bytes, Clock::Duration diff_time,
                            Clock::Duration emit_time) {
  const Clock::Duration threshold =
      pass.envelope > Clock::Duration::zero() ? pass.envelope / 2 : kSlowShipThreshold;
  const log::Attrs attrs = {{"episode", episode},       {"worktree", worktree},
                            {"files", files},           {"diff_bytes", diff_bytes},
                            {"diff_ms", Ms(diff_time)}, {"emit_ms", Ms(emit_time)}};
  if (diff_time + emit_time < threshold) {
    if (logger_->Enabled(log::Level::kDebug)) {
      logger_->Debug(fmt::format("gitsnapshot: {} timing", activity), attrs);
    }
    return;
  }
  logger_->Warn(
      fmt::format("gitsnapshot: slow {} (emit = redaction scrub + store append)", activity), attrs);
}

}  // namespace tolvin::gitsnapshot
