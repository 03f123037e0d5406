// Finds where any of a fixed set of words begins a word of a text (after a
// byte that is no lower-case letter, or at a camel-case step), ASCII letters
// folded to lower case, in one pass: each such position's three bytes hashed
// to a bit, and only the words behind a set bit compared. The structure detectors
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
    bool prev_lower = false;
    for (std::size_t i = 0; i + 3 <= n; ++i) {
      // Words are found where a word of the text begins: after a byte that
      // is no lower-case letter, or at a camel-case step ("monkey" and
      // "export" hold no tool's name). Both tests are made without a branch:
      // on random text (base64) a branch on either is a coin toss.
      const bool lower = static_cast<unsigned char>(p[i] - 'a') < 26;
      const bool inside = lower & prev_lower;
      prev_lower = lower;
      std::uint32_t key;
      if (i + 4 <= n) {
        std::memcpy(&key, p + i, 4);
        key &= 0x00FFFFFFu;
      } else {
        key = static_cast<unsigned char>(p[i]) | (static_cast<unsigned char>(p[i + 1]) << 8) |
              (static_cast<unsigned char>(p[i + 2]) << 16);
      }
      key |= 0x00202020u;
      const std::uint32_t slot = Slot(key);
      const bool set = (bits_[slot >> 6] >> (slot & 63)) & 1;
      if (!(set & !inside)) continue;
      auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                 [](const Entry& e, std::uint32_t k) { return e.key < k; });
      for (; it != entries_.end() && it->key == key; ++it) {
        if (it->word.size() <= n - i && FoldedEqual(p + i, it->word)) on(it->id, i);
      }
    }
  }

  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

 private:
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
