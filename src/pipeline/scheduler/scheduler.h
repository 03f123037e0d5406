// The daemon's maintenance loop: one worker that runs a fixed, ordered list
// of jobs once at start and then on a jittered tick, each job under its own
// deadline. The jobs keep the daemon in line with the world outside it (the
// device identity, the organisation's configuration, the privacy marker, the
// tools' hook wiring, the device-health beat, store compaction); their state
// (throttles, the last beat) lives in the job objects, which outlive restarts
// of the worker.
//
// The loop and its jobs run on one thread, one job at a time: no two jobs
// overlap and a tick never overlaps the next. A job that ignores its deadline
// is not abandoned; the wedge watchdog reports it like any stuck worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "daemon/health/health.h"
#include "log/log.h"
#include "platform/supervisor/liveness.h"

namespace tolvin::scheduler {

enum class Outcome : int { kOk = 0, kFail = 1, kSkip = 2 };

// "ok" (the job did its work), "fail" (it tried and failed), "skip" (nothing
// to do, not due, or not applicable).
std::string_view OutcomeText(Outcome outcome);

// One maintenance job. A job reports its own failures in the log and in its
// outcome; it never throws on purpose (a throw is caught and counted as
// "fail").
class Job {
 public:
  virtual ~Job() = default;
  virtual std::string_view Name() const = 0;
  // `ctx` carries the job's deadline.
  virtual Outcome Run(const Context& ctx) = 0;
};

// A minimum interval between runs of one job. Jobs mark before they work, so
// a failed attempt waits a whole interval like a successful one.
// Thread-safe.
class Throttle {
 public:
  explicit Throttle(Clock::Duration interval) : interval_(interval) {}
  // True when the interval is 0 or less, when never marked, when `now` is
  // before the last mark (the clock went back), or when at least the
  // interval has passed since the last mark.
  bool Ready(Clock::WallTime now) const;
  void Mark(Clock::WallTime now);

 private:
  const Clock::Duration interval_;
  mutable std::mutex mu_;
  Clock::WallTime last_{};  // Guarded by mu_.
  bool marked_ = false;     // Guarded by mu_.
};

// Ready and Mark of a throttle that may be absent (always ready, marks
// nothing).
bool Ready(const Throttle* throttle, Clock::WallTime now);
void Mark(Throttle* throttle, Clock::WallTime now);

// The delay until the next tick: 0 for an interval of 0 or less; otherwise
// the interval plus a uniform random number of nanoseconds below a fifth of
// it (none when that fifth truncates to 0).
Clock::Duration NextTick(Clock::Duration interval, std::mt19937_64& rng);

struct Loop {
  Clock::Duration interval{0};
  Clock::Duration job_timeout{0};
  std::vector<std::shared_ptr<Job>> jobs = {};
  health::Heartbeat heartbeat = {};
  std::shared_ptr<log::Logger> logger = {};
  // Seeds the jitter; a random seed when nullopt.
  std::optional<std::uint64_t> seed = std::nullopt;
};

// Ticks at once, then one fresh NextTick delay after the start of each tick
// (at once when a tick outlasted it), until `ctx` ends; returns the
// context's error. Time and waiting follow `ctx`'s clock. `liveness` may be
// null.
Status Run(const Context& ctx, const Loop& loop, supervisor::Liveness* liveness);

}  // namespace tolvin::scheduler
