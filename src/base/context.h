// Context carries cancellation and a deadline down a call chain, passed
// explicitly as the first parameter of anything that may block. Cancelling a
// context cancels every context derived from it. Contexts are cheap handles
// to shared state; copies refer to the same context. Thread-safe.
//
//   Context ctx = Context::Background().WithTimeout(clock, 5s);
//   if (!ctx.SleepUntil(next)) return ctx.Err();   // cancelled or timed out
#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "base/clock.h"
#include "base/status.h"

namespace tolvin {

inline const Status ErrCanceled = Status::Sentinel([] { return "context canceled"; });
inline const Status ErrDeadlineExceeded =
    Status::Sentinel([] { return "context deadline exceeded"; });

class Context {
 public:
  // Never cancelled, no deadline, real clock.
  static Context Background();
  // A context whose cancellation follows `token` (for a worker's jthread).
  static Context FromStopToken(std::stop_token token, Clock& clock = Clock::Real());

  Context WithCancel() const;
  // The earlier of `deadline` and this context's own deadline applies.
  Context WithDeadline(Clock::Time deadline) const;
  Context WithTimeout(Clock::Duration timeout) const;

  // Cancels this context and every context derived from it. Idempotent.
  void Cancel() const;

  // Cancelled, or the deadline has passed on the context's clock.
  bool Done() const;
  // OK while not done; ErrCanceled or ErrDeadlineExceeded after.
  Status Err() const;
  std::optional<Clock::Time> Deadline() const;
  // Requested on Cancel (not on the deadline alone: waits use Deadline()).
  std::stop_token token() const;
  Clock& clock() const;

  // Sleeps until `t` (or the deadline, if sooner), a cancellation, or a
  // notify of `wake`. Returns false when the context is done.
  bool SleepUntil(Clock::Time t, const Wakeup* wake = nullptr) const;
  bool SleepFor(Clock::Duration d, const Wakeup* wake = nullptr) const {
    return SleepUntil(clock().Now() + d, wake);
  }

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tolvin
