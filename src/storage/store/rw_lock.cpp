#include "storage/store/rw_lock.h"

namespace tolvin::store {

void RwLock::lock() {
  std::unique_lock l(mu_);
  ++waiting_writers_;
  writers_cv_.wait(l, [this] { return !writer_ && readers_ == 0; });
  --waiting_writers_;
  writer_ = true;
}

bool RwLock::try_lock() {
  std::lock_guard l(mu_);
  if (writer_ || readers_ > 0) return false;
  writer_ = true;
  return true;
}

void RwLock::unlock() {
  std::lock_guard l(mu_);
  writer_ = false;
  // A queued writer goes first; readers are woken too and wait again while
  // one is queued.
  if (waiting_writers_ > 0) writers_cv_.notify_one();
  readers_cv_.notify_all();
}

void RwLock::lock_shared() {
  std::unique_lock l(mu_);
  readers_cv_.wait(l, [this] { return !writer_ && waiting_writers_ == 0; });
  ++readers_;
}

bool RwLock::try_lock_shared() {
  std::lock_guard l(mu_);
  if (writer_ || waiting_writers_ > 0) return false;
  ++readers_;
  return true;
}

void RwLock::unlock_shared() {
  std::lock_guard l(mu_);
  if (--readers_ == 0 && waiting_writers_ > 0) writers_cv_.notify_one();
}

int RwLock::waiting_writers() const {
  std::lock_guard l(mu_);
  return waiting_writers_;
}

}  // namespace tolvin::store
