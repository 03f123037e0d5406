#include "pipeline/gitrecorder/wiring.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "daemon/config/config.h"
#include "daemon/runspace/runspace.h"
#include "git/gitsnapshot/capturer.h"
#include "git/gitsnapshot/gate.h"
#include "git/gitsnapshot/probes.h"
#include "git/gitsnapshot/refresolver.h"
#include "git/gitsnapshot/registry.h"
#include "git/gitsnapshot/runner.h"
#include "git/gitsnapshot/snapshotter.h"
#include "git/gitsnapshot/tracker.h"
#include "scrub/policy/policy.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::gitrecorder {

// The git-snapshot side this module wires and feeds.
using gitsnapshot::Capturer;
using gitsnapshot::EpisodeTracker;
using gitsnapshot::GitBudget;
using gitsnapshot::GitProbes;
using gitsnapshot::GitReadOptions;
using gitsnapshot::GitRefLoader;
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
constexpr Clock::Duration kFlushFloor = std::chrono::seconds(2);
constexpr int kGitPermits = 2;

// A Snapshotter with the budget it holds by pointer.
struct OwnedSnapshotter {
  OwnedSnapshotter(std::shared_ptr<GitBudget> b, Snapshotter::Options o)
      : budget(std::move(b)), snapshotter(std::move(o)) {}
  std::shared_ptr<GitBudget> budget;
  Snapshotter snapshotter;
};

}  // namespace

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
       // Ingest hands the recorder its facts and the capture worker runs
       // the Capturer: both stopped first.
       .stop_after = {"pipelinefx", "captureworkerfx"},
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
