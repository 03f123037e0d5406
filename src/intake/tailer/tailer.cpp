#include "intake/tailer/tailer.h"

#include <algorithm>
#include <utility>

#include <filesystem>

#include "base/format.h"
#include "platform/dirwatch/dirwatch.h"
#include "platform/stuckframe/stuckframe.h"
#include "platform/supervisor/supervisor.h"

namespace tolvin::tailer {
namespace {

class DirNotifier final : public Notifier {
 public:
  explicit DirNotifier(std::unique_ptr<dirwatch::DirWatcher> w) : w_(std::move(w)) {}
  Status Add(const std::string& dir) override { return w_->Add(dir); }
  void Remove(const std::string& dir) override { w_->Remove(dir); }
  bool NamesEntries() const override { return true; }

 private:
  std::unique_ptr<dirwatch::DirWatcher> w_;
};

std::string DirOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// `path` as the notifier names it: its directory as watched, "/", its name.
std::string NotifiedName(const std::string& path) {
  const std::filesystem::path p(path);
  return p.parent_path().string() + "/" + p.filename().string();
}

}  // namespace

Result<std::unique_ptr<Notifier>> NewDirNotifier(NotifierCallbacks callbacks) {
  TOLVIN_ASSIGN_OR_RETURN(
      std::unique_ptr<dirwatch::DirWatcher> w,
      dirwatch::DirWatcher::New({.on_change = std::move(callbacks.on_change),
                                 .on_error = std::move(callbacks.on_error),
                                 .on_entries = std::move(callbacks.on_entries)}));
  return std::unique_ptr<Notifier>(std::make_unique<DirNotifier>(std::move(w)));
}

Tailer::Tailer(TailerDeps deps) : deps_(std::move(deps)), env_{.clock = deps_.clock} {
  if (!deps_.logger) deps_.logger = log::Discard();
  env_.line_cap = deps_.config.PerLineCap();
  env_.wake_cap = deps_.config.WakeCap();
  env_.lookback = deps_.config.LookbackHorizon();
  env_.discarding = [this] { return deps_.discarding && deps_.discarding(); };
  env_.logger = deps_.logger;
  env_.commit = [this](const Context& ctx, const std::string& path, std::vector<Emission> emissions,
                       const Checkpoint& cp) {
    return CommitStep(ctx, path, std::move(emissions), cp);
  };
}

std::int64_t Tailer::NowNanos() const { return UnixNanos(deps_.clock.WallNow()); }

void Tailer::Register(Registration r) {
  std::uint64_t dropped_total = 0;
  {
    std::lock_guard lock(mu_);
    auto last = last_of_.find(r.path);
    if (last != last_of_.end() && pending_[last->second] == r) {
      // Taking the same registration twice in a row for a path changes
      // nothing the first did not, so the pending one stands for both.
    } else if (pending_.size() >= deps_.pending_cap) {
      dropped_total = ++dropped_;
    } else {
      last_of_[r.path] = pending_.size();
      pending_.push_back(std::move(r));
    }
  }
  if (dropped_total > 0 && deps_.on_dropped) deps_.on_dropped(dropped_total);
  wake_.Notify();
}

void Tailer::ReportProgress() {
  if (supervisor::Liveness* live = live_.load()) live->Report();
}

bool Tailer::Holding() const {
  bool held = deps_.held && deps_.held();
  return held && !env_.discarding();
}

Status Tailer::Run(const Context& ctx, supervisor::Liveness* live) {
  TOLVIN_STUCK_FRAME("tolvin::tailer::Tailer::Run");
  live_ = live;
  if (!ctx.Done()) StartWatch(ctx);
  Clock& clock = deps_.clock;
  const Clock::Duration interval = deps_.config.RescanInterval();
  Clock::Time next_tick = clock.Now() + interval;
  while (!ctx.Done()) {
    ReportProgress();
    Pass(ctx);
    std::function<void()> stop_reporting = supervisor::WhileWaiting(live, clock, next_tick);
    clock.SleepUntil(ctx.token(), next_tick, &wake_);
    stop_reporting();
    Clock::Time now = clock.Now();
    while (next_tick <= now) next_tick += interval;
  }
  notifier_.reset();  // Ends the notifier's thread.
  watched_.clear();
  live_ = nullptr;
  return ctx.Err();
}

void Tailer::Pass(const Context& ctx) {
  if (Holding()) {
    deps_.heartbeat.Beat();
    return;
  }
  DrainWake(ctx);
}

void Tailer::DrainWake(const Context& ctx) {
  commit_attempts_ = 0;
  commit_failures_ = 0;
  bool recovery_failed = false;
  if (!recovered_) {
    recovered_ = Recover(ctx);
    recovery_failed = !recovered_;
  }
  Intake(ctx);
  PollAll(ctx);
  Reap(ctx);
  const Clock::Time now = deps_.clock.Now();
  if (commit_attempts_ > 0) {
    committed_at_ = now;
  } else if (committed_at_ && now - *committed_at_ >= deps_.idle_after) {
    committed_at_.reset();
    if (deps_.on_idle) deps_.on_idle();
  }
  int attempts = commit_attempts_ + (recovery_failed ? 1 : 0);
  int failures = commit_failures_ + (recovery_failed ? 1 : 0);
  if (attempts == 0 || failures < attempts) deps_.heartbeat.Beat();
}

Follower& Tailer::AddFollower(const std::string& path, const std::string& tool,
                              const Parser& parser) {
  auto f = std::make_unique<Follower>(path, tool, parser, env_);
  Follower& ref = *f;
  followers_[path] = std::move(f);
  // A link is never read (transcripts are opened without following one), so
  // every file read lies in the directory that is watched.
  quiet_keys_[path] = NotifiedName(path);
  RetainWatch(path);
  return ref;
}

bool Tailer::Recover(const Context& ctx) {
  Result<std::map<std::string, Checkpoint>> stored = deps_.checkpoints->List(ctx);
  if (!stored.ok()) {
    deps_.logger->Warn("tailer: checkpoint recovery failed; will retry",
                       {{"error", stored.status()}});
    return false;
  }
  for (const auto& [path, cp] : *stored) {
    if (followers_.count(path)) continue;
    const Parser* parser = deps_.parsers->ParserFor(cp.tool);
    if (parser == nullptr) continue;
    AddFollower(path, cp.tool, *parser).Restore(cp);
  }
  return true;
}

void Tailer::Intake(const Context& ctx) {
  std::vector<Registration> taken;
  {
    std::lock_guard lock(mu_);
    taken.swap(pending_);
    last_of_.clear();
  }
  if (std::uint64_t dropped = dropped_.load(); dropped != dropped_reported_) {
    deps_.logger->Warn("tailer: too many transcript registrations waiting; some were dropped",
                       {{"dropped", dropped - dropped_reported_}, {"dropped_total", dropped}});
    dropped_reported_ = dropped;
  }
  std::vector<Registration> kept;
  for (Registration& r : taken) {
    auto it = followers_.find(r.path);
    if (it != followers_.end()) {
      it->second->Apply(r.session_id, r.origin_worktree_root);
      continue;
    }
    const Parser* parser = deps_.parsers->ParserFor(r.tool);
    if (parser == nullptr) continue;
    Result<std::optional<Checkpoint>> stored = deps_.checkpoints->Read(ctx, r.path);
    if (!stored.ok()) {
      deps_.logger->Warn("tailer: checkpoint read failed; deferring registration",
                         {{"path", r.path}, {"error", stored.status()}});
      kept.push_back(std::move(r));
      continue;
    }
    Follower& f = AddFollower(r.path, r.tool, *parser);
    if (stored->has_value()) f.Restore(**stored);
    f.Apply(r.session_id, r.origin_worktree_root);
  }
  if (kept.empty()) return;
  std::lock_guard lock(mu_);
  for (Registration& r : kept) {
    last_of_[r.path] = pending_.size();
    pending_.push_back(std::move(r));
  }
}

void Tailer::PollAll(const Context& ctx) {
  std::set<std::string> changed;
  bool lost = false;
  {
    std::lock_guard lock(changed_mu_);
    changed.swap(changed_);
    lost = std::exchange(changes_lost_, false);
  }
  // A follower whose file has not changed since it read everything costs
  // nothing: only those the notifier names are read, and every one now and
  // then. Privacy mode is no change of a file: every follower must see it
  // begin (and mark its skip) and end.
  const Clock::Time now = deps_.clock.Now();
  const bool all = lost || now >= next_rescan_ || env_.discarding();
  if (now >= next_rescan_) next_rescan_ = now + kQuietRescan;
  for (auto& [path, f] : followers_) {
    if (!all && f->quiet() && NotifiedOnly(path) && !changed.count(quiet_keys_.at(path))) continue;
    if (Status s = f->Poll(ctx); !s.ok()) {
      deps_.logger->Warn("tailer: follower poll failed", {{"path", path}, {"error", s}});
    }
    ReportProgress();
  }
}

bool Tailer::NotifiedOnly(const std::string& path) const {
  if (!notifier_ || notifier_down_.load() || !notifier_->NamesEntries()) return false;
  return quiet_keys_.count(path) > 0 && watched_.count(DirOf(path)) > 0;
}

void Tailer::NoteChanged(const std::vector<std::string>& paths, bool lost) {
  std::lock_guard lock(changed_mu_);
  changed_.insert(paths.begin(), paths.end());
  changes_lost_ = changes_lost_ || lost;
}

void Tailer::Reap(const Context& ctx) {
  const std::int64_t idle =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deps_.config.TeardownIdle()).count();
  const std::int64_t now = NowNanos();
  for (auto it = followers_.begin(); it != followers_.end();) {
    Follower& f = *it->second;
    if (f.in_privacy() || now - f.last_activity() <= idle) {
      ++it;
      continue;
    }
    Result<bool> may_go = f.Finalize(ctx);
    if (!may_go.ok() || !*may_go) {
      ++it;  // Its final commit failed: tried again next pass.
      continue;
    }
    std::string path = it->first;
    it = followers_.erase(it);
    quiet_keys_.erase(path);
    ReleaseWatch(path);
  }
  if (followers_.size() <= deps_.follower_cap) return;
  // Over the cap: the least recently active go first, as if idle.
  std::vector<std::pair<std::int64_t, std::string>> by_activity;
  by_activity.reserve(followers_.size());
  for (const auto& [path, f] : followers_) {
    if (!f->in_privacy()) by_activity.emplace_back(f->last_activity(), path);
  }
  std::sort(by_activity.begin(), by_activity.end());
  for (const auto& [at, path] : by_activity) {
    if (followers_.size() <= deps_.follower_cap) break;
    auto it = followers_.find(path);
    Result<bool> may_go = it->second->Finalize(ctx);
    if (!may_go.ok() || !*may_go) continue;  // Tried again next pass.
    followers_.erase(it);
    quiet_keys_.erase(path);
    ReleaseWatch(path);
  }
}

Status Tailer::CommitStep(const Context& ctx, const std::string& path,
                          std::vector<Emission> emissions, const Checkpoint& cp) {
  ++commit_attempts_;
  Status s = deps_.sink->Commit(ctx, path, std::move(emissions), cp);
  ReportProgress();
  if (!s.ok()) {
    ++commit_failures_;
    return s;
  }
  deps_.heartbeat.Beat();
  return OkStatus();
}

void Tailer::StartWatch(const Context&) {
  if (!deps_.notifier) return;
  Wakeup wake = wake_;
  std::shared_ptr<log::Logger> logger = deps_.logger;
  notifier_down_ = false;
  Result<std::unique_ptr<Notifier>> n =
      deps_.notifier({.on_change = [wake] { wake.Notify(); },
                      .on_entries = [this](const std::vector<std::string>& paths,
                                           bool lost) { NoteChanged(paths, lost); },
                      .on_error =
                          [this, wake, logger](const Status& err) {
                            logger->Warn("tailer: watch error", {{"error", err}});
                            // Nothing is named from now on: every follower is read on the tick.
                            notifier_down_ = true;
                            wake.Notify();
                          }});
  if (!n.ok()) {
    deps_.logger->Warn("tailer: change notification unavailable; polling only",
                       {{"error", n.status()}});
    return;
  }
  notifier_ = std::move(*n);
  // A restarted loop watches again what its followers already need.
  watched_.clear();
  for (const auto& [dir, refs] : dir_refs_) {
    if (notifier_->Add(dir).ok()) watched_.insert(dir);
  }
}

void Tailer::RetainWatch(const std::string& path) {
  std::string dir = DirOf(path);
  if (dir_refs_[dir]++ == 0 && notifier_) {
    // A directory that cannot be watched is still polled on the tick.
    if (notifier_->Add(dir).ok()) watched_.insert(dir);
  }
}

void Tailer::ReleaseWatch(const std::string& path) {
  std::string dir = DirOf(path);
  auto it = dir_refs_.find(dir);
  if (it == dir_refs_.end()) return;
  if (--it->second > 0) return;
  dir_refs_.erase(it);
  watched_.erase(dir);
  if (notifier_) notifier_->Remove(dir);
}

const Follower* Tailer::follower(const std::string& path) const {
  auto it = followers_.find(path);
  return it == followers_.end() ? nullptr : it->second.get();
}

int Tailer::watched_dirs() const { return static_cast<int>(dir_refs_.size()); }

}  // namespace tolvin::tailer
