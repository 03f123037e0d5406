#include "testing/fake_clock.h"

#include <algorithm>

#include "base/wait_reason.h"

namespace tolvin::test {

FakeClock::FakeClock()
    // Start well away from the epoch so "zero time" sentinels stay distinct.
    : mono_ns_(std::int64_t{1000} * 1'000'000'000),
      wall_ns_(std::int64_t{1'767'225'600} * 1'000'000'000) {}  // 2026-01-01T00:00:00Z

Clock::Time FakeClock::Now() const { return Time(std::chrono::nanoseconds(mono_ns_.load())); }

Clock::WallTime FakeClock::WallNow() const {
  return WallTime(
      std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(wall_ns_.load())));
}

void FakeClock::SetWall(WallTime t) {
  wall_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool FakeClock::SleepUntil(std::stop_token stop, Time deadline, const Wakeup* wake) {
  ScopedWait waiting(wake ? "select" : "sleep");
  Wakeup local;
  std::shared_ptr<Wakeup::State> s = (wake ? *wake : local).state();
  std::unique_lock lock(s->mu);
  {
    std::lock_guard g(mu_);
    sleepers_.push_back(s);
    ++parks_;
  }
  parks_cv_.notify_all();
  s->cv.wait(lock, stop, [&] { return s->pending || Now() >= deadline; });
  s->pending = false;
  {
    std::lock_guard g(mu_);
    auto it = std::find(sleepers_.begin(), sleepers_.end(), s);
    if (it != sleepers_.end()) sleepers_.erase(it);
  }
  return !stop.stop_requested();
}

void FakeClock::Advance(Duration d) {
  mono_ns_ += d.count();
  wall_ns_ += d.count();
  std::vector<std::shared_ptr<Wakeup::State>> copy;
  {
    std::lock_guard g(mu_);
    copy = sleepers_;
  }
  for (auto& s : copy) {
    std::lock_guard g(s->mu);  // Orders the notify after the sleeper's check.
    s->cv.notify_all();
  }
}

void FakeClock::AwaitParks(int n) {
  std::unique_lock lock(mu_);
  parks_cv_.wait(lock, [&] { return parks_ >= n; });
}

int FakeClock::parks() const {
  std::lock_guard g(mu_);
  return parks_;
}

int FakeClock::sleeping() const {
  std::lock_guard g(mu_);
  return static_cast<int>(sleepers_.size());
}

}  // namespace tolvin::test
