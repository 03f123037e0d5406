// What one pass learned about a text, kept on its thread for a later pass
// over the end of that text.
//
// An event often holds one text twice: a raw payload's member scanned with
// its key path in front ("prompt\n" + text) and the same text in a field of
// its own, scanned without. A whole-text pass (a keyword scan, a screen, the
// entropy detector's search for runs) over the first text, told what it
// found where, can answer for the second, which is its end, without reading
// it again. Each user states what its answer may take from the earlier pass
// and why that is exactly what a pass of its own would give.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "scrub/redact/thread_buffers.h"

namespace tolvin::redact {

// A number for a pass's owner (a detector, a screen) that no other owner of
// the process gets, even at the same address after the first is gone.
inline std::uint64_t NewSuffixCacheOwner() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// One remembered text per thread and owner type. `Info` is what the pass
// learned, in positions of the remembered text.
template <typename Info>
class SuffixCache {
 public:
  // Texts shorter than this are not worth a copy (and would push out the
  // long text an event repeats); longer than the most are searched in
  // windows and never repeated whole.
  static constexpr std::size_t kMinBytes = 512;
  static constexpr std::size_t kMaxBytes = 64 << 10;

  static SuffixCache& ForThread() {
    thread_local ThreadKept<SuffixCache> cache;
    return cache;
  }

  // When `owner` last remembered a text that ends with `text`, the info and
  // where `text` begins in it (0: the same text); otherwise nullptr.
  const Info* Lookup(std::uint64_t owner, std::string_view text, std::size_t& offset) const {
    if (owner != owner_ || text.size() < kMinBytes || text.size() > text_.size()) return nullptr;
    offset = text_.size() - text.size();
    if (std::memcmp(text_.data() + offset, text.data(), text.size()) != 0) return nullptr;
    return &info_;
  }

  // The remembered text.
  std::string_view text() const { return text_; }

  // Whether `text` is worth remembering; Remember takes only those.
  static bool Worth(std::string_view text) {
    return text.size() >= kMinBytes && text.size() <= kMaxBytes;
  }
  void Remember(std::uint64_t owner, std::string_view text, Info info) {
    owner_ = owner;
    text_.assign(text.data(), text.size());
    info_ = std::move(info);
  }
  friend std::size_t HeapBytes(const SuffixCache& c) {
    return HeapBytes(c.text_) + HeapBytes(c.info_);
  }

 private:
  std::uint64_t owner_ = 0;
  std::string text_;
  Info info_{};
};

}  // namespace tolvin::redact
