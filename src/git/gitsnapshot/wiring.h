// Wiring of the git-snapshot side ("gitsnapshotfx"): points the git
// executable at the configured binary and logs what it finds, builds the
// daemon's one git process budget, ref resolver, session registry, episode
// tracker, snapshotter and Capturer, tells them what the ingest loop learns
// of each hook entry, and flushes once when the daemon stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "git/gitbin/gitbin.h"
#include "git/gitsnapshot/capturer.h"
#include "git/gitsnapshot/gate.h"
#include "git/gitsnapshot/refresolver.h"
#include "git/gitsnapshot/registry.h"
#include "git/gitsnapshot/tracker.h"
#include "lifecycle/lifecycle.h"
#include "log/log.h"
#include "pipeline/ingest/ingest.h"

namespace tolvin::gitsnapshot {

// What the git-snapshot side learns of each hook entry, while the
// organisation enables git snapshot capture: the session's worktrees and
// who works in it go to the registry; the HEAD of each worktree root (read
// through the ref resolver when the hook could not tell) to the episode
// tracker; a session's end to the Capturer. Runs on the ingest task.
class IngestRecorder final : public ingest::EntryObserver {
 public:
  // Asks for a session's settling and eviction once it ended at the given
  // time (the Capturer's RequestEvict).
  using EvictFn = std::function<void(std::string_view session, std::int64_t end_unix_nano)>;

  // Each may be null or empty; its part is then skipped. Worktrees `gate`
  // refuses are left out of all of it; a null gate is one of the
  // recorder's own, on the process-wide git, that logs nothing.
  IngestRecorder(std::shared_ptr<Registry> registry, std::shared_ptr<EpisodeTracker> tracker,
                 std::shared_ptr<RefResolver> resolver, EvictFn evict,
                 std::shared_ptr<RepoGate> gate = nullptr)
      : registry_(std::move(registry)),
        tracker_(std::move(tracker)),
        resolver_(std::move(resolver)),
        evict_(std::move(evict)),
        gate_(gate ? std::move(gate) : std::make_shared<RepoGate>(RepoGate::Options{})) {}

  void Observe(const Context& ctx, const ingest::EntryView& view) override;
  void ObserveIdentity(const ingest::EntryView& view,
                       const ingest::SessionIdentity& identity) override;

  // The HEAD signal of one worktree root from the first stamp that names it
  // and the commit and branch the entry gives for the root.
  HeadSignal Signal(const Context& ctx, const gitmeta::GitStamp& ref, const std::string& commit,
                    const std::string& branch, std::int64_t at_unix_nano) const;

 private:
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<EpisodeTracker> tracker_;
  std::shared_ptr<RefResolver> resolver_;
  EvictFn evict_;
  std::shared_ptr<RepoGate> gate_;
};

// The change notice handed to the git executable: one log line per new
// resolution, never more.
gitbin::ChangeCallback GitNotice(std::shared_ptr<log::Logger> logger);

// How long the teardown flush may take out of what the stop context has
// left: all of it up to 2 s, 2 s up to 2.5 s, 80 % above; 2 s without a
// deadline; nothing when none is left.
Clock::Duration TeardownFlushBudget(const Context& stop, Clock::Time now);

// Runs `flush` (the Capturer's Flush) under `stop` with the teardown budget
// when `enabled`; logs a curtailed or failed flush and never fails.
void TeardownFlush(const Context& stop, const std::function<Status(const Context&)>& flush,
                   bool enabled, log::Logger& logger);

// Provides GitBudget, RepoGate, RefResolver, Registry, EpisodeTracker, Snapshotter,
// Capturer and the ingest observer (ingest::EntryObserver named
// ingest::kGitSnapshotObserver). Needs the run
// space, the run mode, the policy and the logger; reads the capture
// section when supplied. Invokes the git configuration at build and
// registers the teardown flush's stop hook, which runs after the workers
// registered later have stopped.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::gitsnapshot
