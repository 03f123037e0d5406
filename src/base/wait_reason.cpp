#include "base/wait_reason.h"

#include <chrono>

namespace tolvin {

WaitSlot*& CurrentWaitSlot() {
  thread_local WaitSlot* slot = nullptr;
  return slot;
}

ScopedWait::ScopedWait(const char* reason) : slot_(CurrentWaitSlot()) {
  if (slot_ == nullptr) return;
  prev_reason_ = slot_->reason.load(std::memory_order_relaxed);
  prev_since_ = slot_->since_ns.load(std::memory_order_relaxed);
  // A nested wait keeps the outer wait's start: the thread has been blocked
  // since then.
  if (prev_reason_ == nullptr) {
    slot_->since_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count(),
                          std::memory_order_relaxed);
  }
  slot_->reason.store(reason, std::memory_order_release);
}

ScopedWait::~ScopedWait() {
  if (slot_ == nullptr) return;
  slot_->reason.store(prev_reason_, std::memory_order_release);
  slot_->since_ns.store(prev_since_, std::memory_order_relaxed);
}

}  // namespace tolvin
