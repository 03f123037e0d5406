#include "base/clock.h"

#include "base/wait_reason.h"

namespace tolvin {

Wakeup::Wakeup() : state_(std::make_shared<State>()) {}

void Wakeup::Notify() const {
  {
    std::lock_guard lock(state_->mu);
    state_->pending = true;
  }
  state_->cv.notify_all();
}

bool Wakeup::Consume() const {
  std::lock_guard lock(state_->mu);
  bool was = state_->pending;
  state_->pending = false;
  return was;
}

Clock& Clock::Real() {
  static RealClock clock;
  return clock;
}

bool RealClock::SleepUntil(std::stop_token stop, Time deadline, const Wakeup* wake) {
  ScopedWait waiting(wake ? "select" : "sleep");
  Wakeup local;
  const Wakeup& w = wake ? *wake : local;
  Wakeup::State& s = *w.state();
  std::unique_lock lock(s.mu);
  s.cv.wait_until(lock, stop, deadline, [&] { return s.pending; });
  s.pending = false;
  return !stop.stop_requested();
}

}  // namespace tolvin
