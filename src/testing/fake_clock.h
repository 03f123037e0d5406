// A Clock whose time moves only when a test calls Advance. Sleepers park
// until Advance passes their deadline, a stop request or a Notify; tests wait
// for a thread to park with AwaitParks instead of sleeping. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace tolvin::test {

class FakeClock final : public Clock {
 public:
  FakeClock();
  Time Now() const override;
  WallTime WallNow() const override;
  bool SleepUntil(std::stop_token stop, Time deadline, const Wakeup* wake = nullptr) override;

  // Moves both clocks forward and wakes every sleeper whose deadline passed.
  void Advance(Duration d);
  void SetWall(WallTime t);
  // Blocks until SleepUntil has been entered at least `n` times in total.
  void AwaitParks(int n);
  int parks() const;
  // Sleepers currently parked.
  int sleeping() const;

 private:
  std::atomic<std::int64_t> mono_ns_;
  std::atomic<std::int64_t> wall_ns_;
  mutable std::mutex mu_;
  std::condition_variable parks_cv_;
  int parks_ = 0;                                         // Guarded by mu_.
  std::vector<std::shared_ptr<Wakeup::State>> sleepers_;  // Guarded by mu_.
};

}  // namespace tolvin::test
