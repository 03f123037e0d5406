#include "pipeline/gitrecorder/wiring.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "daemon/config/config.h"
#include "daemon/runspace/runspace.h"
#include "git/gitsnapshot/probes.h"
#include "git/gitsnapshot/runner.h"
#include "git/gitsnapshot/snapshotter.h"
#include "scrub/policy/policy.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::gitrecorder {

// The git-snapshot side this module wires and feeds.
using gitsnapshot::Capturer;
using gitsnapshot::EpisodeTracker;
using gitsnapshot::FirstNotOwned;
using gitsnapshot::GitBudget;
using gitsnapshot::GitProbes;
using gitsnapshot::GitReadOptions;
using gitsnapshot::GitRefLoader;
using gitsnapshot::HeadAnswer;
using gitsnapshot::HeadSignal;
using gitsnapshot::HeadState;
using gitsnapshot::kDormancyGap;
using gitsnapshot::kRegistryCap;
using gitsnapshot::kTrackerCap;
using gitsnapshot::RefLoader;
using gitsnapshot::RefResolver;
using gitsnapshot::Registry;
using gitsnapshot::Repo;
using gitsnapshot::RepoGate;
using gitsnapshot::RunMode;
using gitsnapshot::Snapshotter;

namespace {

constexpr char kModule[] = "gitsnapshotfx";
// The placeholder branch a hook records when HEAD names no usable branch.
constexpr char kInvalidBranch[] = ".invalid";
constexpr Clock::Duration kFlushFloor = std::chrono::seconds(2);
constexpr int kGitPermits = 2;

Repo RepoOf(const gitmeta::GitStamp& s) {
  return {.worktree_root = s.worktree_root, .git_dir = s.git_dir, .common_dir = s.common_dir};
}

std::string Lookup(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// A Snapshotter with the budget it holds by pointer.
struct OwnedSnapshotter {
  OwnedSnapshotter(std::shared_ptr<GitBudget> b, Snapshotter::Options o)
      : budget(std::move(b)), snapshotter(std::move(o)) {}
  std::shared_ptr<GitBudget> budget;
  Snapshotter snapshotter;
};

}  // namespace

// ---- The ingest observer ----

HeadSignal IngestRecorder::Signal(const Context& ctx, const gitmeta::GitStamp& ref,
                                  const std::string& commit, const std::string& branch,
                                  std::int64_t at_unix_nano) const {
  HeadSignal s;
  s.state = !ref.commit_sha.empty()                      ? HeadState::kKnown
            : ref.commit_state == gitmeta::kCommitUnborn ? HeadState::kUnborn
                                                         : HeadState::kUnresolved;
  s.sha = commit;
  s.branch = branch;
  if (branch == kInvalidBranch || ref.branch_state == gitmeta::kBranchUnknown) {
    s.branch_unknown = true;
    s.branch.clear();
  }
  if (!resolver_) return s;
  const Repo repo = RepoOf(ref);
  if (s.state == HeadState::kUnresolved) {
    HeadAnswer a = resolver_->Resolve(ctx, repo, s.branch, at_unix_nano);
    s.sha = std::move(a.sha);
    s.state = a.state;
  }
  if (s.branch_unknown && !s.sha.empty() && s.state != HeadState::kUnresolved) {
    std::string b = resolver_->ResolveBranch(ctx, repo, at_unix_nano, s.sha);
    if (!b.empty()) {
      s.branch = std::move(b);
      s.branch_unknown = false;
    } else {
      s.scope_branch = resolver_->CurrentBranch(ctx, repo, at_unix_nano);
    }
  }
  return s;
}

IngestRecorder::IngestRecorder(std::shared_ptr<Registry> registry,
                               std::shared_ptr<EpisodeTracker> tracker,
                               std::shared_ptr<RefResolver> resolver, EvictFn evict,
                               Options options)
    : registry_(std::move(registry)),
      tracker_(std::move(tracker)),
      resolver_(std::move(resolver)),
      evict_(std::move(evict)),
      options_(std::move(options)) {
  if (options_.queue_cap == 0) options_.queue_cap = kObservationQueueCap;
  if (!options_.gate) options_.gate = std::make_shared<RepoGate>(RepoGate::Options{});
}

IngestRecorder::~IngestRecorder() {
  thread_.request_stop();
  changed_.notify_all();
}

void IngestRecorder::Observe(const Context& ctx, const ingest::EntryView& view) {
  (void)ctx;  // Nothing here waits.
  // The loop leaves `repos` empty while capture is off; the session's end
  // is gated the same way.
  if (!view.git_snapshots || !view.session) return;
  const std::string& session = *view.session;
  const ingest::EntryRepos& er = view.repos;
  Job job{.session = session, .at = view.unix_nano, .ended = evict_ && view.SessionEnded()};
  if (!er.refs.empty()) {
    // The registry only remembers: the capture pass finds the session's
    // worktrees whatever becomes of the queued HEAD facts. A repository
    // this user does not own waits for the git side, which may read the
    // user's safe.directory with git before it is recorded at all.
    std::vector<Repo> repos;
    repos.reserve(er.refs.size());
    bool strangers = false;
    for (const gitmeta::GitStamp& r : er.refs) {
      Repo repo = RepoOf(r);
      if (FirstNotOwned(repo, options_.gate->uid())) {
        strangers = true;
      } else {
        repos.push_back(std::move(repo));
      }
    }
    if (registry_ && !repos.empty()) registry_->RecordAt(session, view.unix_nano, repos);
    if (tracker_ || strangers) {
      job.refs = er.refs;
      job.commit_by_root = er.commit_by_root;
      job.branch_by_root = er.branch_by_root;
      job.strangers = strangers;
    }
  }
  if (job.refs.empty() && !job.ended) return;
  std::int64_t dropped = 0;
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= options_.queue_cap) {
      dropped = dropped_.fetch_add(1) + 1;
      // A session's end still goes, after its queued HEAD facts, unless even
      // that would let the queue grow without bound.
      job.refs.clear();
      if (job.ended && queue_.size() >= 2 * options_.queue_cap) {
        if (evict_) evict_(job.session, job.at);
        job.ended = false;
      }
    }
    if (!job.refs.empty() || job.ended) {
      queue_.push_back(std::move(job));
      ++queued_;
      // Started by the first entry that brings work: a daemon without git
      // snapshots keeps no idle thread for it.
      if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token stop) { Loop(std::move(stop)); });
      }
    }
  }
  changed_.notify_all();
  if (dropped > 0 && options_.dropped) options_.dropped(dropped);
}

void IngestRecorder::Work(const Context& ctx, const Job& job) {
  // Another user's repository is never recorded or probed, so nothing runs
  // git in it; one the user's safe.directory lists joins the registry here.
  std::vector<const gitmeta::GitStamp*> admitted;
  std::vector<Repo> repos;
  admitted.reserve(job.refs.size());
  repos.reserve(job.refs.size());
  std::vector<Repo> listed;
  for (const gitmeta::GitStamp& r : job.refs) {
    Repo repo = RepoOf(r);
    const bool stranger = job.strangers && FirstNotOwned(repo, options_.gate->uid()).has_value();
    if (stranger && !options_.gate->Admit(repo).ok()) continue;
    if (stranger) listed.push_back(repo);
    admitted.push_back(&r);
    repos.push_back(std::move(repo));
  }
  if (registry_ && !listed.empty()) registry_->RecordAt(job.session, job.at, listed);
  if (tracker_ && !admitted.empty()) {
    std::map<std::string, HeadSignal, std::less<>> signals;
    for (const gitmeta::GitStamp* ref : admitted) {
      const gitmeta::GitStamp& r = *ref;
      if (signals.count(r.worktree_root)) continue;
      signals.emplace(r.worktree_root, Signal(ctx, r, Lookup(job.commit_by_root, r.worktree_root),
                                              Lookup(job.branch_by_root, r.worktree_root), job.at));
    }
    tracker_->ObserveSignals(ctx, job.session, repos, signals, job.at);
  }
  if (evict_ && job.ended) evict_(job.session, job.at);
}

void IngestRecorder::Loop(std::stop_token stop) {
  // The git side's own priority: its probes and its bookkeeping yield to
  // everything else the user runs, ingest among them.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  const Context ctx = Context::FromStopToken(stop);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      if (!changed_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Work(ctx, job);
    {
      std::lock_guard lock(mu_);
      ++worked_;
    }
    changed_.notify_all();
  }
}

bool IngestRecorder::WaitIdle(const Context& ctx) const {
  std::unique_lock lock(mu_);
  const std::uint64_t target = queued_;
  // The context's cancellation wakes the wait; its deadline is looked at
  // each time the queue moves, and at least every 50 ms.
  while (worked_ < target) {
    if (ctx.Done()) return false;
    changed_.wait_for(lock, ctx.token(), std::chrono::milliseconds(50),
                      [&] { return worked_ >= target; });
  }
  return true;
}

void IngestRecorder::ObserveIdentity(const ingest::EntryView& view,
                                     const ingest::SessionIdentity& identity) {
  if (!registry_ || !view.git_snapshots || !view.session) return;
  registry_->RecordIdentity(*view.session, {.tool_name = identity.tool_name,
                                            .tool_version = identity.tool_version,
                                            .git_email = identity.git_email,
                                            .git_author = identity.git_author});
}

// ---- Git configuration ----

gitbin::ChangeCallback GitNotice(std::shared_ptr<log::Logger> logger) {
  return [logger = std::move(logger)](const gitbin::Binary& b) {
    if (!logger) return;
    if (!b.err.ok()) {
      logger->Warn("gitsnapshotfx: git unavailable; git snapshots and identity probes will fail",
                   {{"error", b.err}});
    } else if (b.NoLazyFetch()) {
      logger->Info("gitsnapshotfx: using git",
                   {{"version", b.version.String()}, {"configured", b.configured}});
    } else if (b.Supported()) {
      logger->Info("gitsnapshotfx: using git; partial clones are not snapshotted",
                   {{"version", b.version.String()},
                    {"partial_clones_from",
                     fmt::format("{}.{}", gitbin::kNoLazyFetchMajor, gitbin::kNoLazyFetchMinor)},
                    {"configured", b.configured}});
    } else {
      logger->Warn("gitsnapshotfx: git is older than tolvin supports",
                   {{"version", b.version.String()},
                    {"minimum", fmt::format("{}.{}", gitbin::kMinMajor, gitbin::kMinMinor)},
                    {"configured", b.configured}});
    }
  };
}

// ---- Teardown flush ----

Clock::Duration TeardownFlushBudget(const Context& stop, Clock::Time now) {
  std::optional<Clock::Time> deadline = stop.Deadline();
  if (!deadline) return kFlushFloor;
  const Clock::Duration remaining = *deadline - now;
  if (remaining <= Clock::Duration::zero()) return Clock::Duration::zero();
  return std::max<Clock::Duration>(remaining * 4 / 5, std::min(remaining, kFlushFloor));
}

void TeardownFlush(const Context& stop, const std::function<Status(const Context&)>& flush,
                   bool enabled, log::Logger& logger) {
  if (!enabled || !flush) return;
  const Clock::Duration budget = TeardownFlushBudget(stop, stop.clock().Now());
  Status err = flush(stop.WithTimeout(budget));
  if (err.ok()) return;
  if (err.Is(ErrCanceled) || err.Is(ErrDeadlineExceeded)) {
    logger.Warn("gitsnapshot: teardown flush curtailed at shutdown budget", {{"budget", budget}});
  } else {
    logger.Warn("gitsnapshot: teardown flush failed", {{"error", err}, {"budget", budget}});
  }
}

// ---- The container ----

namespace {

Status ConfigureGit(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto capture, c.Optional<config::CaptureConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  gitbin::Configure(capture ? capture->git_binary : std::string(), GitNotice(logger));
  return OkStatus();
}

Result<std::shared_ptr<RefResolver>> ProvideRefResolver(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto budget, c.Get<GitBudget>());
  RefLoader load = GitRefLoader(GitReadOptions{.budget = budget.get()});
  // The loader keeps the budget it counts against alive.
  RefLoader bound = [budget, load = std::move(load)](const Context& ctx, const Repo& repo,
                                                     const std::string& ref) {
    return load(ctx, repo, ref);
  };
  return std::make_shared<RefResolver>(Clock::Real(), std::move(bound));
}

Result<std::shared_ptr<EpisodeTracker>> ProvideEpisodeTracker(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto budget, c.Get<GitBudget>());
  // Each probe keeps the probes and their budget alive.
  auto probes = std::make_shared<const GitProbes>(GitReadOptions{.budget = budget.get()});
  EpisodeTracker::Options o;
  o.cap = kTrackerCap;
  o.gap = kDormancyGap;
  o.clock = &Clock::Real();
  o.ancestry = [probes, budget](const Context& ctx, const Repo& repo, std::string_view ancestor,
                                std::string_view descendant) {
    return probes->Ancestry(ctx, repo, ancestor, descendant);
  };
  auto tracker = std::make_shared<EpisodeTracker>(std::move(o));
  tracker->WithRemoteReachable([probes, budget](const Context& ctx, const Repo& repo,
                                                std::string_view commit, std::string_view branch) {
    return probes->RemoteReachable(ctx, repo, commit, branch);
  });
  tracker->WithLocalHistory([probes, budget](const Context& ctx, const Repo& repo,
                                             std::string_view commit, std::string_view branch,
                                             std::int64_t start) {
    return probes->LocalHistory(ctx, repo, commit, branch, start);
  });
  return tracker;
}

Result<std::shared_ptr<Snapshotter>> ProvideSnapshotter(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
  TOLVIN_ASSIGN_OR_RETURN(auto budget, c.Get<GitBudget>());
  TOLVIN_ASSIGN_OR_RETURN(auto gate, c.Get<RepoGate>());
  Snapshotter::Options o;
  o.run_dir = handles->RunDir().string();
  o.git_budget = budget.get();
  o.gate = std::move(gate);
  auto owned = std::make_shared<OwnedSnapshotter>(budget, std::move(o));
  return std::shared_ptr<Snapshotter>(owned, &owned->snapshotter);
}

Result<std::shared_ptr<Capturer>> ProvideCapturer(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto tracker, c.Get<EpisodeTracker>());
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const Snapshotter> snapshotter,
                          c.Optional<Snapshotter>());
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto run_mode, c.Get<eventpb::v1::RunMode>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  return std::make_shared<Capturer>(std::move(tracker), std::move(snapshotter), std::move(registry),
                                    static_cast<RunMode>(*run_mode), std::move(logger));
}

Result<std::shared_ptr<IngestRecorder>> ProvideIngestRecorder(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto tracker, c.Get<EpisodeTracker>());
  TOLVIN_ASSIGN_OR_RETURN(auto resolver, c.Get<RefResolver>());
  TOLVIN_ASSIGN_OR_RETURN(auto capturer, c.Get<Capturer>());
  TOLVIN_ASSIGN_OR_RETURN(auto gate, c.Get<RepoGate>());
  IngestRecorder::EvictFn evict = [capturer](std::string_view session, std::int64_t end) {
    capturer->RequestEvict(session, end);
  };
  IngestRecorder::Options o{
      .queue_cap = kObservationQueueCap,
      .dropped = [capturer](std::int64_t total) { capturer->NoteObservationsDropped(total); },
      .gate = std::move(gate)};
  return std::make_shared<IngestRecorder>(std::move(registry), std::move(tracker),
                                          std::move(resolver), std::move(evict), std::move(o));
}

Result<std::shared_ptr<ingest::EntryObserver>> ProvideObserver(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<IngestRecorder> recorder, c.Get<IngestRecorder>());
  return std::shared_ptr<ingest::EntryObserver>(std::move(recorder));
}

Status RegisterTeardownFlush(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto capturer, c.Get<Capturer>());
  TOLVIN_ASSIGN_OR_RETURN(auto recorder, c.Get<IngestRecorder>());
  TOLVIN_ASSIGN_OR_RETURN(auto provider, c.Get<policy::Provider>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  c.AppendHook(
      {.callee = "gitsnapshot::TeardownFlush",
       .caller = kModule,
       .on_start = {},
       .on_stop = [capturer, recorder, provider, logger](const Context& stop) {
         std::shared_ptr<const policy::Snapshot> s = provider->Current();
         const bool enabled =
             s && policy::FeatureEnabled(s.get(), policy::FeatureFlag::kGitSnapshotCapture) &&
             !policy::PrivacyDiscarding(s.get());
         // The HEAD facts ingest handed over last may close an episode
         // whose range the flush ships: worked first, within half the
         // flush's budget.
         if (enabled) {
           (void)recorder->WaitIdle(
               stop.WithTimeout(TeardownFlushBudget(stop, stop.clock().Now()) / 2));
         }
         TeardownFlush(
             stop, [&](const Context& ctx) { return capturer->Flush(ctx); }, enabled, *logger);
         // A failed flush never fails the daemon's stop.
         return OkStatus();
       }});
  return OkStatus();
}

}  // namespace

void Wire(lifecycle::Container& c) {
  const std::string m = kModule;
  c.Invoke(m, "gitsnapshotfx.configureGit", ConfigureGit);
  c.Provide<GitBudget>(m, "gitsnapshot::NewGitBudget",
                       [](lifecycle::Container&) -> Result<std::shared_ptr<GitBudget>> {
                         return std::make_shared<GitBudget>(kGitPermits);
                       });
  c.Provide<RepoGate>(m, "gitsnapshot::NewRepoGate",
                      [](lifecycle::Container& c) -> Result<std::shared_ptr<RepoGate>> {
                        TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
                        return std::make_shared<RepoGate>(RepoGate::Options{.logger = logger});
                      });
  c.Provide<RefResolver>(m, "gitsnapshot::NewRefResolver", ProvideRefResolver);
  c.Provide<Registry>(m, "gitsnapshot::NewRegistry",
                      [](lifecycle::Container&) -> Result<std::shared_ptr<Registry>> {
                        return std::make_shared<Registry>(kRegistryCap);
                      });
  c.Provide<EpisodeTracker>(m, "gitsnapshot::NewEpisodeTracker", ProvideEpisodeTracker);
  c.Provide<Snapshotter>(m, "gitsnapshot::NewSnapshotter", ProvideSnapshotter);
  c.Provide<IngestRecorder>(m, "gitsnapshotfx.provideRecorder", ProvideIngestRecorder);
  c.Provide<ingest::EntryObserver>(m, "gitsnapshotfx.provideObserver", ProvideObserver,
                                   std::string(ingest::kGitSnapshotObserver));
  c.Provide<Capturer>(m, "gitsnapshot::New", ProvideCapturer);
  c.Invoke(m, "gitsnapshotfx.registerTeardownFlush", RegisterTeardownFlush);
}

}  // namespace tolvin::gitrecorder
