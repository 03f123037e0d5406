// A Process runs one named worker function in its own thread and keeps it
// running: a worker that returns, fails or throws is logged and restarted
// after an exponential backoff with jitter (1 s doubling to 30 s, 20 %), its
// restarts are counted against a crash-loop budget (10 in 60 s), and its
// liveness observer hears from it before every run. An exception escaping the
// worker is a "panic": recorded by crashlog and treated like a failure.
//
//   auto p = NewProcess("ingest", [&](const Context& ctx, Liveness& live) {
//     return ingest.Run(ctx, live);
//   }, logger, WithLiveness(watch), WithOnBudgetExceeded(signal));
//   p->Start();
//   ...
//   Status s = p->Stop(stop_ctx);   // ErrWorkerNotStopped past the deadline
//
// The loop thread is detached and shares its state with the Process, so a
// worker that ignores cancellation never takes the program down with it; it
// keeps running until it notices. Start, Cancel, Stop and Wait may be called
// from any thread. The clock, the worker's captures and the liveness must
// outlive the loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "log/log.h"
#include "platform/supervisor/liveness.h"

namespace tolvin::supervisor {

inline const Status ErrWorkerPanicked =
    Status::Sentinel([] { return "supervisor: worker panicked"; });
inline const Status ErrWorkerNotStopped =
    Status::Sentinel([] { return "supervisor: worker did not stop before shutdown deadline"; });

// The body of a supervised worker. It returns when `ctx` is cancelled or
// when it fails; returning at any other time counts as an unexpected end.
using Worker = std::function<Status(const Context& ctx, Liveness& liveness)>;

// Restart pacing and crash-loop budget.
struct Backoff {
  std::chrono::nanoseconds initial = std::chrono::seconds(1);
  std::chrono::nanoseconds max = std::chrono::seconds(30);
  double multiplier = 2;
  double jitter = 0.2;
  int budget = 10;  // Restarts allowed per window; <= 0: no budget.
  std::chrono::nanoseconds window = std::chrono::seconds(60);
};

struct Options {
  Backoff backoff;  // The defaults above: no option changes it.
  // Called with the worker's name when the crash-loop budget is exceeded.
  std::function<void(const std::string&)> on_budget_exceeded;
  std::shared_ptr<Liveness> liveness;  // Null: unwatched.
  Clock* clock = &Clock::Real();       // Set through WithClock; never null.
  // The jitter's random number in [0, 1); backoff::Rand when empty.
  std::function<double()> random;
};

using Option = std::function<void(Options&)>;
Option WithLiveness(std::shared_ptr<Liveness> liveness);
Option WithOnBudgetExceeded(std::function<void(const std::string&)> fn);
// Seams for time and for the jitter: a test clock, a fixed random number.
Option WithClock(Clock& clock);
Option WithRandom(std::function<double()> random);

class Process {
 public:
  Process(std::string name, Worker worker, std::shared_ptr<log::Logger> logger,
          std::vector<Option> options = {});
  // Cancels a loop that is still running; does not wait for it.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Runs the restart loop in a new thread under a fresh cancellable context
  // (derived from no caller's). Call once; later calls do nothing.
  void Start();
  // Cancels the loop's context without waiting. Nothing before Start.
  void Cancel();
  // Cancel, then Wait with `ctx`.
  Status Stop(const Context& ctx);
  // OK at once when never started or already ended; otherwise OK when the
  // loop ends first, or, when `ctx` ends first, logs a warning and returns
  // "<ErrWorkerNotStopped>: <quoted name>: <ctx error>" (both wrapped). The
  // loop is left running.
  Status Wait(const Context& ctx);

  const std::string& name() const { return name_; }

 private:
  struct Shared;
  std::string name_;
  std::shared_ptr<Shared> shared_;
};

template <typename... Opts>
std::unique_ptr<Process> NewProcess(std::string name, Worker worker,
                                    std::shared_ptr<log::Logger> logger, Opts&&... options) {
  return std::make_unique<Process>(std::move(name), std::move(worker), std::move(logger),
                                   std::vector<Option>{Option(std::forward<Opts>(options))...});
}

// A Process whose worker reaches `owner` weakly and runs
// `run(owner&, ctx, liveness)`: whoever holds `owner` (the daemon's start and
// stop hooks) keeps the worker's state alive, and a loop that outlives a stop
// that timed out finds it gone and ends instead of touching freed state.
// `owner` may hold the returned Process itself.
template <typename T, typename Run>
std::unique_ptr<Process> NewOwnedProcess(std::string name, const std::shared_ptr<T>& owner, Run run,
                                         std::shared_ptr<log::Logger> logger,
                                         std::vector<Option> options = {}) {
  std::weak_ptr<T> weak = owner;
  return std::make_unique<Process>(
      std::move(name),
      [weak, run = std::move(run)](const Context& ctx, Liveness& live) -> Status {
        std::shared_ptr<T> held = weak.lock();
        if (!held) return ctx.Err();
        return run(*held, ctx, live);
      },
      std::move(logger), std::move(options));
}

// The restart loop itself, on the calling thread, until `ctx` is done. Start
// runs it; tests may call it with a Backoff of their own.
void RunWithOptions(const Context& ctx, const std::string& name, const Worker& worker,
                    const std::shared_ptr<log::Logger>& logger, const Options& options);

// For a worker about to block for long: reports `liveness` every 60 s (the
// first 60 s from now) until the returned stop function is called; the stop
// function ends the reporter before returning, so no Report follows it. A
// null liveness gives a stop function that does nothing.
std::function<void()> WhileWaiting(Liveness* liveness, Clock& clock = Clock::Real());
// As above, for a wait that ends by `until` at the latest. A wait that ends
// before the first report would be due gets no reporter, so a loop that
// wakes every few seconds does not start and end a thread on every tick.
std::function<void()> WhileWaiting(Liveness* liveness, Clock& clock, Clock::Time until);

// Counts restarts against the crash-loop budget. Record(t) keeps the restart
// times after t - window, adds t, and is true exactly once per crossing: the
// first time more than `budget` times are kept, then false until a Record
// finds `budget` or fewer again. Not thread-safe (the loop's own).
class BudgetTracker {
 public:
  BudgetTracker(int budget, std::chrono::nanoseconds window);
  bool Record(Clock::Time t);
  // Restart times inside the window after the last Record.
  int count() const { return static_cast<int>(times_.size()); }

 private:
  int budget_;
  std::chrono::nanoseconds window_;
  std::vector<Clock::Time> times_;
  bool exceeded_ = false;
};

}  // namespace tolvin::supervisor
