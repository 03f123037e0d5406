// Clock is the one source of time: monotonic time for deadlines and timers,
// wall time for timestamps, and interruptible sleeps. Components take a
// Clock& so tests can drive time with test::FakeClock instead of sleeping.
// Implementations are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace tolvin {

// An auto-reset wake-up: Notify() ends one current or future SleepUntil that
// was given this Wakeup, and is consumed by it. Notifies coalesce. Copies
// share one state, so a Wakeup can be handed to a producer by value.
class Wakeup {
 public:
  Wakeup();
  void Notify() const;
  // Consumes a pending notification without sleeping; true when there was one.
  bool Consume() const;

  // For Clock implementations only.
  struct State {
    std::mutex mu;
    std::condition_variable_any cv;
    bool pending = false;  // Guarded by mu.
  };
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

class Clock {
 public:
  using Time = std::chrono::steady_clock::time_point;  // Deadlines: monotonic only.
  using Duration = std::chrono::nanoseconds;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual Time Now() const = 0;
  virtual WallTime WallNow() const = 0;  // Timestamps.

  // Blocks until `deadline`, a stop request on `stop`, or a Notify() of
  // `wake` (when given, consumed on return). Returns false iff stop was
  // requested.
  virtual bool SleepUntil(std::stop_token stop, Time deadline, const Wakeup* wake = nullptr) = 0;
  bool SleepFor(std::stop_token stop, Duration d, const Wakeup* wake = nullptr) {
    return SleepUntil(std::move(stop), Now() + d, wake);
  }

  // The process's real clock.
  static Clock& Real();
};

class RealClock final : public Clock {
 public:
  Time Now() const override { return std::chrono::steady_clock::now(); }
  WallTime WallNow() const override { return std::chrono::system_clock::now(); }
  bool SleepUntil(std::stop_token stop, Time deadline, const Wakeup* wake = nullptr) override;
};

}  // namespace tolvin
