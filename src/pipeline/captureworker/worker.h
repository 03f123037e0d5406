// The capture worker "git-snapshot": every interval it runs one capture pass
// under a deadline, while the organisation policy enables the feature
// gitSnapshotCapture and no privacy source is engaged, and beats its
// heartbeat either way. Pass directories an earlier process left behind
// are reaped once at every start of the loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "daemon/health/health.h"
#include "log/log.h"
#include "platform/supervisor/liveness.h"
#include "scrub/policy/policy.h"

namespace tolvin::captureworker {

inline constexpr char kWorkerName[] = "git-snapshot";
// The loop function as its task marks it, for the wedge watch.
inline constexpr char kRunFunc[] = "tolvin::captureworker::Run";
inline constexpr Clock::Duration kDefaultInterval = std::chrono::seconds(120);

// Heartbeat stale-after: two intervals and four git time-outs.
constexpr Clock::Duration StaleWindow(Clock::Duration interval, Clock::Duration timeout) {
  return 2 * interval + 4 * timeout;
}
// A pass's deadline: two git time-outs.
constexpr Clock::Duration PassDeadline(Clock::Duration timeout) { return 2 * timeout; }

// What a reap of orphaned pass directories did.
struct Reaped {
  int removed = 0;
  Status err = {};  // OK when every one went.
};

struct Worker {
  std::shared_ptr<const policy::Provider> provider;
  // One capture pass; empty: passes do nothing.
  std::function<Status(const Context& ctx)> capture;
  // Removes orphaned pass directories, calling the callback after each;
  // gives how many went and, when some stayed, why. May be empty.
  std::function<Reaped(const std::function<void()>& progress)> reap;
  Clock::Duration interval = kDefaultInterval;
  Clock::Duration deadline = PassDeadline(std::chrono::seconds(120));
  health::Heartbeat beat;
  std::shared_ptr<log::Logger> logger;  // Never null.
};

// The worker body: reaps orphans, then loops pass, beat, wait until `ctx`
// is cancelled, and returns its error. A failed pass does not end it.
Status Run(const Context& ctx, const Worker& w, supervisor::Liveness* liveness);

// One pass when the policy allows it; its failure is logged.
void CapturePass(const Context& ctx, const Worker& w);

}  // namespace tolvin::captureworker
