// RwLock is a read-write lock that prefers writers: once a writer waits, new
// readers wait behind it, so a writer (the store's compaction) is never
// starved by a steady stream of readers. std::shared_mutex promises no such
// order (glibc's prefers readers). Not recursive: a thread that holds the
// lock in either mode must not take it again.
//
// Meets the SharedMutex requirements, so std::shared_lock and
// std::unique_lock work with it. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tolvin::store {

class RwLock {
 public:
  RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  void lock_shared();
  // False while a writer holds the lock or waits for it.
  bool try_lock_shared();
  void unlock_shared();

  // Writers waiting for the lock now; for tests that need to know a writer
  // has queued.
  int waiting_writers() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable readers_cv_;  // Readers wait here for writers to go.
  std::condition_variable writers_cv_;  // Writers wait here for everyone to go.
  int readers_ = 0;                     // Readers holding the lock. Guarded by mu_.
  int waiting_writers_ = 0;             // Guarded by mu_.
  bool writer_ = false;                 // A writer holds the lock. Guarded by mu_.
};

}  // namespace tolvin::store
