// Finds where any of a fixed set of words begins a word of a text (after a
// byte that is no lower-case letter, or at a camel-case step), ASCII letters
// folded to lower case, in one pass: each such position's three bytes hashed
// to a bit, and only the words behind a set bit compared; positions inside a
// word are passed over sixteen at a time. The structure detectors
// run their tables only where a word of theirs stands, so a text that holds
// none costs them one pass. Immutable once built; thread-safe to scan.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin::redact {

class TriggerIndex {
 public:
  // `word`: three bytes or more; its ASCII letters are folded.
  void Add(std::string_view word, int id) {
    std::string w(word);
    for (char& c : w) c = Lower(c);
    const std::uint32_t key = Key(w.data());
    bits_[Slot(key) >> 6] |= std::uint64_t{1} << (Slot(key) & 63);
    entries_.push_back({key, std::move(w), id});
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }

  // Calls on(id, position) for every occurrence of every word, by position.
  template <typename F>
  void Scan(std::string_view text, F&& on) const {
    const std::size_t n = text.size();
    if (n < 3) return;
    const char* p = text.data();
    std::size_t i = 0;
    bool prev_lower = false;
#if defined(__SSE2__)
    // Sixteen positions at a time: a position inside a word (a lower-case
    // letter after one) begins none, so only the others are looked up; in
    // prose and code that is one in three or fewer. Blocks stop where a
    // position's four bytes would reach past the text.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(128 - 'a'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
    for (; i + 19 <= n; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const auto lower = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(bytes, shift), limit)));
      std::uint32_t starts = ~(lower & ((lower << 1) | std::uint32_t{prev_lower})) & 0xFFFFu;
      prev_lower = (lower >> 15) & 1u;
      while (starts != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(starts));
        starts &= starts - 1;
        std::uint32_t key;
        std::memcpy(&key, p + at, 4);
        key = (key & 0x00FFFFFFu) | 0x00202020u;
        if (Set(key)) Look(p, n, at, key, on);
      }
    }
#endif
    for (; i + 3 <= n; ++i) {
      // Words are found where a word of the text begins: after a byte that
      // is no lower-case letter, or at a camel-case step ("monkey" and
      // "export" hold no tool's name). Both tests are made without a branch:
      // on random text (base64) a branch on either is a coin toss.
      const bool lower = static_cast<unsigned char>(p[i] - 'a') < 26;
      const bool inside = lower & prev_lower;
      prev_lower = lower;
      if (inside) continue;
      std::uint32_t key;
      if (i + 4 <= n) {
        std::memcpy(&key, p + i, 4);
        key &= 0x00FFFFFFu;
      } else {
        key = static_cast<unsigned char>(p[i]) | (static_cast<unsigned char>(p[i + 1]) << 8) |
              (static_cast<unsigned char>(p[i + 2]) << 16);
      }
      key |= 0x00202020u;
      if (Set(key)) Look(p, n, i, key, on);
    }
  }

  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

 private:
  // Whether a word's first three bytes may hash as `key` does: tested in
  // the scan's loop, since most positions fail it.
  bool Set(std::uint32_t key) const {
    const std::uint32_t slot = Slot(key);
    return (bits_[slot >> 6] >> (slot & 63)) & 1;
  }
  // The words whose first three bytes hash as `key` does, compared at `i`.
  template <typename F>
  void Look(const char* p, std::size_t n, std::size_t i, std::uint32_t key, F& on) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::uint32_t k) { return e.key < k; });
    for (; it != entries_.end() && it->key == key; ++it) {
      if (it->word.size() <= n - i && FoldedEqual(p + i, it->word)) on(it->id, i);
    }
  }

  struct Entry {
    std::uint32_t key;
    std::string word;
    int id;
  };
  static std::uint32_t Key(const char* w) {
    return (static_cast<unsigned char>(w[0]) | (static_cast<unsigned char>(w[1]) << 8) |
            (static_cast<unsigned char>(w[2]) << 16)) |
           0x00202020u;
  }
  static std::uint32_t Slot(std::uint32_t key) { return (key * 0x9E3779B1u) >> 16; }
  static bool FoldedEqual(const char* at, const std::string& word) {
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (Lower(at[k]) != word[k]) return false;
    }
    return true;
  }

  std::array<std::uint64_t, 1024> bits_{};
  std::vector<Entry> entries_;
};

}  // namespace tolvin::redact
