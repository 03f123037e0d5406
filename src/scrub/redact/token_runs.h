// Runs of token characters (letters, digits and "+/=_-", kTokenByte),
// found 64 bytes at a time: the entropy detector judges them, the public
// material guard names some of them. Internal to the redact module.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scrub/redact/detectors.h"
#include "scrub/redact/thread_buffers.h"

namespace tolvin::redact {

// The token symbols but "/", which TokenBits ranges with the digits.
inline constexpr auto kOtherSymbols = [] {
  static_assert('/' + 1 == '0' && kTokenSymbols.find('/') != std::string_view::npos);
  std::array<char, kTokenSymbols.size() - 1> out{};
  std::size_t k = 0;
  for (char c : kTokenSymbols) {
    if (c != '/') out[k++] = c;
  }
  return out;
}();

// The token characters of 64 bytes at `p`, bit k for byte k.
inline std::uint64_t TokenBits(const unsigned char* p) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  // One signed compare a range: adding 0x80 - lo moves lo to -128 and
  // every other byte value to a value of its own, so the range's bytes are
  // the hi - lo + 1 values from -128 on.
  const auto in = [](__m128i x, char lo, char hi) {
    const int shift = 0x80 - static_cast<unsigned char>(lo);
    const int bound = -128 + (static_cast<unsigned char>(hi) - static_cast<unsigned char>(lo)) + 1;
    return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(shift))),
                          _mm_set1_epi8(static_cast<char>(bound)));
  };
  // Written out, so the quarters hold no count and share their constants.
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Setting bit 5 folds "A"-"Z" onto "a"-"z" and nothing else into it.
    // "/" stands just before "0": one range holds both.
    __m128i token =
        _mm_or_si128(in(v, '/', '9'), in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'));
    // Unrolled, so each symbol's compare has its constant at hand.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((token = _mm_or_si128(token, _mm_cmpeq_epi8(v, _mm_set1_epi8(kOtherSymbols[I])))), ...);
    }
    (std::make_index_sequence<kOtherSymbols.size()>());
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(token))) << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    if (kTokenByte[p[k]]) bits |= std::uint64_t{1} << k;
  }
#endif
  return bits;
}

// Bit k set where bytes k to k + least - 1 of a 64-byte word all have a
// class: `bits` holds the word's class bits and `next` the next word's.
// The span checked doubles at each step, so runs shorter than `least` (most
// in code and logs) cost no step of their own.
inline std::uint64_t LongRunStarts(std::uint64_t bits, std::uint64_t next, std::size_t least) {
  std::uint64_t all = bits, all_next = next;
  for (std::size_t covered = 1; covered < least;) {
    const std::size_t k = std::min(covered, least - covered);
    all &= (all >> k) | (all_next << (64 - k));
    all_next &= all_next >> k;
    covered += k;
  }
  return all;
}

// LongRunStarts for a `least` known when compiled, its steps unrolled: the
// entropy detector's pass over every text takes them for each 64 bytes.
template <std::size_t kLeast, std::size_t kCovered = 1>
inline std::uint64_t LongRunStarts(std::uint64_t all, std::uint64_t all_next) {
  if constexpr (kCovered >= kLeast) {
    return all;
  } else {
    constexpr std::size_t k = std::min(kCovered, kLeast - kCovered);
    return LongRunStarts<kLeast, kCovered + k>(all & ((all >> k) | (all_next << (64 - k))),
                                               all_next & (all_next >> k));
  }
}

// Calls f(start, end) for each run of token characters of `text` that is
// at least kLeast bytes long, in order, until f returns false; the bytes are
// classed 64 at a time, as the runs reach them. A run starts at a token byte
// after another byte (or at the text's start) and ends at the first byte
// after it that is none; a run's end is the first end after its start. The
// starts of the runs long enough are read from the next word's bits too, so
// shorter runs (most words of prose) cost no step of their own.
template <std::size_t kLeast = 1, typename F>
void ForEachRun(std::string_view text, F f) {
  static_assert(kLeast >= 1 && kLeast <= 64);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t whole = text.size() / 64;
  // One word past the whole ones, the last part padded with bytes that are
  // no token character: a run that ends with the text ends in it.
  const auto bits_of = [&](std::size_t w) -> std::uint64_t {
    if (w < whole) return TokenBits(p + 64 * w);
    if (w > whole) return 0;
    unsigned char tail[64] = {};
    // An empty text may have no bytes at all to copy from.
    if (const std::size_t rest = text.size() - 64 * whole; rest > 0) {
      std::memcpy(tail, p + 64 * whole, rest);
    }
    return TokenBits(tail);
  };
  std::uint64_t carry = 0;  // The byte before the word is a token byte.
  std::size_t start = 0;
  bool open = false;
  std::uint64_t next = bits_of(0);
  for (std::size_t w = 0; w <= whole; ++w) {
    const std::uint64_t t = next;
    next = bits_of(w + 1);
    const std::uint64_t before = (t << 1) | carry;
    std::uint64_t starts = t & ~before;
    std::uint64_t ends = ~t & before;
    carry = t >> 63;
    if constexpr (kLeast > 1) starts &= LongRunStarts<kLeast>(t, next);
    const std::size_t base = w << 6;
    while (true) {
      if (!open) {
        if (starts == 0) break;
        const int at = __builtin_ctzll(starts);
        start = base + static_cast<std::size_t>(at);
        starts &= starts - 1;
        // The ends before it are those of runs too short.
        ends &= at == 63 ? 0 : ~std::uint64_t{0} << (at + 1);
        open = true;
      }
      if (ends == 0) break;
      const std::size_t end = base + static_cast<std::size_t>(__builtin_ctzll(ends));
      ends &= ends - 1;
      open = false;
      if (!f(start, end)) return;
    }
  }
}

// Where a run that begins at text[start] begins once the escape that JSON
// writes for a tab, a line break or any character ("\\t", "\\n", "\\r",
// "\\u0060") is left off: the escape's letters belong to it, not to the
// token after it ("ID:\\t\\tcqj0..." in a payload's JSON holds the id
// "cqj0...").
inline std::size_t RunStartAfterEscape(std::string_view text, std::size_t start) {
  if (start == 0 || text[start - 1] != '\\') return start;
  const char c = text[start];
  std::size_t letters = 0;
  if (c == 'n' || c == 't' || c == 'r') {
    letters = 1;
  } else if (c == 'u' && start + 5 <= text.size()) {
    const auto hex = [](char h) {
      return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
    };
    if (hex(text[start + 1]) && hex(text[start + 2]) && hex(text[start + 3]) &&
        hex(text[start + 4])) {
      letters = 5;
    }
  }
  if (letters == 0) return start;
  std::size_t slashes = 0;
  while (slashes < start && text[start - 1 - slashes] == '\\') ++slashes;
  return slashes % 2 == 1 ? start + letters : start;
}

// The runs of kLeast bytes or more of the last text a thread listed them
// for (the entropy detector lists those of eight bytes or more), so that a
// later reader of the same bytes (the public-material guard) takes them
// instead of finding them again. The text is compared whole: another text
// may lie at the same address.
class RememberedRuns {
 public:
  static constexpr std::size_t kLeast = 8;
  // Texts longer than this are not copied.
  static constexpr std::size_t kMostBytes = std::size_t{256} << 10;

  static RememberedRuns& ForThread() {
    thread_local ThreadKept<RememberedRuns> remembered;
    return remembered;
  }
  // Starts a list for `text`; Add each of its runs in order.
  bool Begin(std::string_view text) {
    runs_.clear();
    valid_ = text.size() <= kMostBytes;
    if (valid_) text_.assign(text);
    return valid_;
  }
  void Add(std::size_t start, std::size_t end) { runs_.emplace_back(start, end); }
  bool Holds(std::string_view text) const { return valid_ && text_ == text; }
  const std::vector<std::pair<std::size_t, std::size_t>>& runs() const { return runs_; }
  friend std::size_t HeapBytes(const RememberedRuns& r) {
    return HeapBytes(r.text_) + HeapBytes(r.runs_);
  }

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> runs_;
  bool valid_ = false;
};

// As ForEachRun<kLeast>, from the runs remembered for `text` when there are,
// each begun after an escape's letter (RunStartAfterEscape).
template <std::size_t kLeast, typename F>
void ForEachRememberedRun(std::string_view text, F f) {
  static_assert(kLeast >= RememberedRuns::kLeast);
  const RememberedRuns& remembered = RememberedRuns::ForThread();
  if (!remembered.Holds(text)) {
    ForEachRun<kLeast>(text, [&](std::size_t start, std::size_t end) {
      start = RunStartAfterEscape(text, start);
      return end - start < kLeast || f(start, end);
    });
    return;
  }
  for (const auto& [start, end] : remembered.runs()) {
    if (end - start >= kLeast && !f(start, end)) return;
  }
}

}  // namespace tolvin::redact
