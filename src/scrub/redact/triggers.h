// Finds where any of a fixed set of words begins a word of a text (after a
// byte that is no lower-case letter, or at a camel-case step), ASCII letters
// folded to lower case. The structure detectors run their tables only where
// a word of theirs stands, so a text that holds none costs them little.
//
// Several detectors look for words in every text they search, and a text is
// searched by all of them in turn. The byte walk is made once per text for
// all of them: it keeps the word starts whose first three bytes (folded)
// hash to a slot that any index of the process set, with the lanes of the
// indexes that set it (the process's indexes share eight lanes), and each
// index then reads only the positions of its lane, comparing its own words
// where its own bit is set. What every index finds, and in what order, is what a walk of its own
// would find. Immutable once built; thread-safe to scan.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "scrub/redact/fold_eight.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin::redact {

class TriggerIndex {
 public:
  // `word`: three bytes or more; its ASCII letters are folded.
  void Add(std::string_view word, int id);

  // Calls on(id, position) for every occurrence of every word, by position.
  // `on` must not scan a text itself: the walk read here is the thread's one.
  template <typename F>
  void Scan(std::string_view text, F&& on) const {
    const std::size_t n = text.size();
    if (n < 3) return;
    const char* p = text.data();
    if (n > UINT32_MAX) {
      // Longer than a position of the shared walk can tell: walked here.
      bool prev_lower = false;
      for (std::size_t i = 0; i + 3 <= n; ++i) {
        const bool lower = static_cast<unsigned char>(p[i] - 'a') < 26;
        const bool inside = lower && prev_lower;
        prev_lower = lower;
        if (!inside) ScanAt(p, i, n, on);
      }
      return;
    }
    // The walk hashed each start already and kept beside it the lanes of
    // the indexes with a word of its slot: an index passes over the starts
    // without its lane sixteen at a time, reads its own bit from the slot
    // of each other start, and reads the text only where that is set.
    const Starts starts = WordStarts(text);
    Recent recent;
    const auto at = [&](std::size_t k) {
      const std::uint32_t slot = starts.every[starts.at[k]];
      if ((bits_[slot >> 6] >> (slot & 63)) & 1) WordsAt(p, starts.at[k], n, on, &recent, slot);
    };
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i lane = _mm_set1_epi8(static_cast<char>(lane_)), zero = _mm_setzero_si128();
    for (; k + 16 <= starts.count; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts.lanes + k));
      auto mine =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, lane), zero))) ^
          0xFFFFu;
      for (; mine != 0; mine &= mine - 1) at(k + static_cast<std::size_t>(__builtin_ctz(mine)));
    }
#endif
    for (; k < starts.count; ++k) {
      if (starts.lanes[k] & lane_) at(k);
    }
  }

  static char Lower(char c) { return LowerAscii(c); }

  // Word starts, by position, each with the lanes of the indexes that hold
  // a word of its key's slot, and the slot (Slot(KeyAt(...))) of every
  // position: start k's is every[at[k]].
  struct Starts {
    const std::uint32_t* at = nullptr;
    const std::uint16_t* every = nullptr;
    const std::uint8_t* lanes = nullptr;
    std::size_t count = 0;
  };
  // The word starts of `text` whose key's bit some index has set; the
  // calling thread's last answer when asked again for the same bytes (and no
  // index was built in between). Valid until the next call on this thread.
  // REQUIRES: text.size() <= UINT32_MAX.
  static Starts WordStarts(std::string_view text);

  // Texts of at most this many bytes are remembered by the walk.
  static constexpr std::size_t kMostRemembered = std::size_t{1} << 20;
  // The slot of every position i of `text` from which three bytes remain,
  // Slot(KeyAt(p, i, n)) at [i], as the walk hashed them: an index that
  // looks up every position, not only word starts, reads them instead of
  // hashing the text again. Of the calling thread's last walk; valid until
  // the next call on this thread. REQUIRES: text.size() <= kMostRemembered
  // (a longer text would be walked anew for each call).
  static const std::uint16_t* PositionSlots(std::string_view text);

  // The key of the three bytes at p + i (of a text of n bytes), folded, read
  // in one load where a fourth byte follows; and the bit it hashes to.
  static std::uint32_t KeyAt(const char* p, std::size_t i, std::size_t n) {
    if (i + 4 > n) return Key(p + i);
    std::uint32_t key;
    std::memcpy(&key, p + i, 4);
    return (key & 0x00FFFFFFu) | 0x00202020u;
  }
  // The key's three bytes weighted and summed in sixteen bits, so that the
  // walk takes the slots of sixteen positions from a few vector multiplies.
  static constexpr std::array<std::uint16_t, 3> kSlotWeights = {0x9F77, 0x4165, 0xBDE7};
  static std::uint32_t Slot(std::uint32_t key) {
    return ((key & 0xFF) * kSlotWeights[0] + ((key >> 8) & 0xFF) * kSlotWeights[1] +
            ((key >> 16) & 0xFF) * kSlotWeights[2]) &
           0xFFFF;
  }

 private:
  // This index's words at position i, a word start of the text.
  template <typename F>
  void ScanAt(const char* p, std::size_t i, std::size_t n, F& on) const {
    const std::uint32_t slot = Slot(KeyAt(p, i, n));
    if (!((bits_[slot >> 6] >> (slot & 63)) & 1)) return;
    WordsAt(p, i, n, on);
  }

  // Where the entries of a key begin, for the keys one scan looked up last,
  // by the low bits of their slots: prose repeats its words, and the search
  // for each occurrence's entries cost a binary search. A key is never 0
  // (its bytes are folded), so a zeroed entry holds none.
  struct Recent {
    std::array<std::uint32_t, 64> key{};
    std::array<std::uint32_t, 64> at;
  };

  // This index's words at position i, whose key's bit is set (`slot` its
  // slot, where `recent` is given). Where eight bytes are left, they are
  // folded once and each word's first eight (or all) compared with them in
  // one step: the words behind a key mostly part after a few bytes.
  template <typename F>
  void WordsAt(const char* p, std::size_t i, std::size_t n, F& on, Recent* recent = nullptr,
               std::uint32_t slot = 0) const {
    const std::uint32_t key = KeyAt(p, i, n);
    const auto first = [&] {
      return std::lower_bound(entries_.begin(), entries_.end(), key,
                              [](const Entry& e, std::uint32_t k) { return e.key < k; });
    };
    auto it = entries_.begin();
    if (recent == nullptr) {
      it = first();
    } else if (const std::size_t r = slot & 63; recent->key[r] == key) {
      it += recent->at[r];
    } else {
      it = first();
      recent->key[r] = key;
      recent->at[r] = static_cast<std::uint32_t>(it - entries_.begin());
    }
    if (n - i >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p + i, 8);
      eight = FoldEight(eight);
      for (; it != entries_.end() && it->key == key; ++it) {
        if ((eight & it->mask) != it->head) continue;
        if (it->word.size() <= 8 ||
            (it->word.size() <= n - i && FoldedEqual(p + i + 8, it->word, 8))) {
          on(it->id, i);
        }
      }
      return;
    }
    for (; it != entries_.end() && it->key == key; ++it) {
      if (it->word.size() <= n - i && FoldedEqual(p + i, it->word, 0)) on(it->id, i);
    }
  }

  struct Entry {
    std::uint32_t key;
    std::string word;
    int id;
    std::uint64_t head;  // The word's first eight bytes (fewer: the rest 0), in memory order.
    std::uint64_t mask;  // 0xFF for each byte of those.
  };
  static std::uint32_t Key(const char* w) {
    return (static_cast<unsigned char>(w[0]) | (static_cast<unsigned char>(w[1]) << 8) |
            (static_cast<unsigned char>(w[2]) << 16)) |
           0x00202020u;
  }
  // Whether `at` holds word[from...] folded, read from at[0].
  static bool FoldedEqual(const char* at, const std::string& word, std::size_t from) {
    for (std::size_t k = from; k < word.size(); ++k) {
      if (Lower(at[k - from]) != word[k]) return false;
    }
    return true;
  }

  std::array<std::uint64_t, 1024> bits_{};
  std::vector<Entry> entries_;
  // This index's lane: the indexes of the process share eight, so that a
  // scan passes over the starts no index of its lane has a word at.
  std::uint8_t lane_ = NextLane();
  static std::uint8_t NextLane();
};

}  // namespace tolvin::redact
