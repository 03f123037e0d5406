// Buffers a thread's scrubs keep from one text to the next (the shared word
// walk's starts, the last text's runs, a pass's remembered text, a
// detector's lists), each sized by the longest text the thread scrubbed
// lately. Keeping them spares every text of a burst their allocation and
// page faults; after a burst of long tool outputs they hold megabytes that
// an idle thread has no use for. Each links itself into its thread's list,
// so that the thread can measure and let go of all of them at once
// (ThreadBufferBytes, ReleaseThreadBuffers in redact.h). Not shared between
// threads.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvin::redact {

// One buffer on its thread's list, for as long as it lives.
class ThreadBuffer {
 public:
  ThreadBuffer(const ThreadBuffer&) = delete;
  ThreadBuffer& operator=(const ThreadBuffer&) = delete;

  // The heap bytes every buffer of the calling thread holds.
  static std::size_t ThreadBytes() {
    std::size_t bytes = 0;
    for (const ThreadBuffer* b = Head(); b != nullptr; b = b->next_) bytes += b->Bytes();
    return bytes;
  }
  // Empties every buffer of the calling thread, giving its storage back.
  static void ReleaseThread() {
    for (ThreadBuffer* b = Head(); b != nullptr; b = b->next_) b->Release();
  }

 protected:
  ThreadBuffer() noexcept : next_(Head()) {
    if (next_ != nullptr) next_->prev_ = this;
    Head() = this;
  }
  // A thread's buffers end with the thread, in any order.
  virtual ~ThreadBuffer() {
    if (prev_ != nullptr) {
      prev_->next_ = next_;
    } else {
      Head() = next_;
    }
    if (next_ != nullptr) next_->prev_ = prev_;
  }

 private:
  virtual std::size_t Bytes() const = 0;
  virtual void Release() = 0;

  // Trivially destroyed, so it outlives every buffer of the thread.
  static ThreadBuffer*& Head() noexcept {
    thread_local constinit ThreadBuffer* head = nullptr;
    return head;
  }

  ThreadBuffer* prev_ = nullptr;
  ThreadBuffer* next_ = nullptr;
};

// The heap bytes of a kept buffer's usual members; a type of its own adds
// a HeapBytes(const T&) beside it (found by argument-dependent lookup).
inline std::size_t HeapBytes(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}
template <typename T>
std::size_t HeapBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}
inline std::size_t HeapBytes(const std::vector<bool>& v) { return v.capacity() / 8; }
template <typename T>
requires std::is_trivially_copyable_v<T> std::size_t HeapBytes(const T&) { return 0; }

// A T kept on its thread: `thread_local ThreadKept<T> name;` is used as the
// T it is; letting it go leaves it as T() leaves it, with no storage.
template <typename T>
class ThreadKept final : public T, private ThreadBuffer {
 public:
  ThreadKept() = default;
  using T::operator=;

 private:
  std::size_t Bytes() const override { return HeapBytes(static_cast<const T&>(*this)); }
  void Release() override {
    T& self = *this;
    // Assigning T() alone would keep a string's storage (an empty string's
    // move copies into the buffer it finds): the storage goes with `gone`,
    // and the assignment resets the rest.
    const T gone(std::move(self));
    self = T();
  }
};

}  // namespace tolvin::redact
