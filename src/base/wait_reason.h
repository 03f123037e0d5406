// What a blocked thread is waiting on, published for the dump of stuck tasks
// (platform/stuckframe). A thread that a task registry watches owns a
// WaitSlot and points CurrentWaitSlot() at it; the project's blocking helpers
// (Clock sleeps, and any helper that blocks for long) name their wait with a
// ScopedWait. On threads nobody watches a ScopedWait costs one thread-local
// read. Thread-safe: the owner writes the slot, any thread may read it.
#pragma once

#include <atomic>
#include <cstdint>

namespace tolvin {

struct WaitSlot {
  // A string with static storage ("sleep", "select", "IO wait"), or null.
  std::atomic<const char*> reason{nullptr};
  // Monotonic nanoseconds at which the current wait began; 0 when none.
  std::atomic<std::int64_t> since_ns{0};
};

// The calling thread's slot; null when no registry watches the thread.
WaitSlot*& CurrentWaitSlot();

// Names the calling thread's wait for the scope's life; nests (the outer wait
// is restored on exit). `reason` must have static storage.
class ScopedWait {
 public:
  explicit ScopedWait(const char* reason);
  ~ScopedWait();
  ScopedWait(const ScopedWait&) = delete;
  ScopedWait& operator=(const ScopedWait&) = delete;

 private:
  WaitSlot* slot_;
  const char* prev_reason_ = nullptr;
  std::int64_t prev_since_ = 0;
};

}  // namespace tolvin
