// Wiring of the git-snapshot side ("gitsnapshotfx"): points the git
// executable at the configured binary and logs what it finds, builds the
// daemon's one git process budget, ref resolver, session registry, episode
// tracker, snapshotter and Capturer, tells them what the ingest loop learns
// of each hook entry through the IngestRecorder, and flushes once when the
// daemon stops.
#pragma once

#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitbin/gitbin.h"
#include "lifecycle/lifecycle.h"
#include "log/log.h"
#include "pipeline/gitrecorder/recorder.h"

namespace tolvin::gitrecorder {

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

// Provides the git-snapshot side's GitBudget, RepoGate, RefResolver,
// Registry, EpisodeTracker, Snapshotter and Capturer, the IngestRecorder and
// it as the ingest observer (ingest::EntryObserver named
// ingest::kGitSnapshotObserver). Needs the run space, the run mode, the
// policy and the logger; reads the capture section when supplied. Invokes
// the git configuration at build and registers the teardown flush's stop
// hook, which runs after the workers "ingest" and "git-snapshot" have
// stopped, whatever the order of registration, and lets the recorder work
// what it was handed first.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::gitrecorder
