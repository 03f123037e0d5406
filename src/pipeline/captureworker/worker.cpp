#include "pipeline/captureworker/worker.h"

#include "platform/stuckframe/stuckframe.h"
#include "platform/supervisor/supervisor.h"

namespace tolvin::captureworker {
namespace {

void ReapOrphans(const Worker& w, supervisor::Liveness* liveness) {
  if (!w.reap) return;
  const Reaped reaped = w.reap([liveness] {
    if (liveness) liveness->Report();
  });
  if (!reaped.err.ok()) {
    w.logger->Warn("captureworker: orphan reap incomplete",
                   {{"reaped", reaped.removed}, {"error", reaped.err}});
    return;
  }
  if (reaped.removed > 0) {
    w.logger->Info("captureworker: reaped orphan pass dirs", {{"count", reaped.removed}});
  }
}

}  // namespace

void CapturePass(const Context& ctx, const Worker& w) {
  std::shared_ptr<const policy::Snapshot> snap = w.provider ? w.provider->Current() : nullptr;
  if (!snap || !policy::FeatureEnabled(snap.get(), policy::FeatureFlag::kGitSnapshotCapture) ||
      policy::PrivacyDiscarding(snap.get())) {
    return;
  }
  if (!w.capture) return;
  Clock& clock = ctx.clock();
  const Clock::Time began = clock.Now();
  Status s = w.capture(ctx.WithTimeout(w.deadline));
  if (s.ok()) return;
  const auto elapsed = std::chrono::round<std::chrono::milliseconds>(clock.Now() - began);
  w.logger->Warn("captureworker: git-snapshot capture failed",
                 {{"error", s}, {"elapsed", elapsed}, {"deadline", w.deadline}});
}

Status Run(const Context& ctx, const Worker& w, supervisor::Liveness* liveness) {
  TOLVIN_STUCK_FRAME(kRunFunc);
  ReapOrphans(w, liveness);
  Clock& clock = ctx.clock();
  for (;;) {
    if (liveness) liveness->Report();
    CapturePass(ctx, w);
    if (liveness) liveness->Report();
    w.beat.Beat();
    const Clock::Time next = clock.Now() + w.interval;
    std::function<void()> stop_waiting = supervisor::WhileWaiting(liveness, clock, next);
    const bool woke = ctx.SleepUntil(next);
    stop_waiting();
    if (!woke) return ctx.Err();
  }
}

}  // namespace tolvin::captureworker
