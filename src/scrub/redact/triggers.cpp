#include "scrub/redact/triggers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "scrub/redact/thread_buffers.h"
#include "scrub/redact/weigh_sixteen.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin::redact {
namespace {

constexpr std::size_t kBlankSeconds = 2;

// The union of every index's slots, by lane, and how many words were added
// to it: lanes are only ever set, so a walk made under an older count
// missed at most the positions of words added since.
struct UnionBits {
  // By slot, the lanes of the indexes with a word of that slot.
  std::array<std::atomic<std::uint8_t>, 65536> lanes{};
  std::atomic<std::uint32_t> next_lane{0};
  // For the words that begin with a blank or a newline, which most texts
  // are full of and few words begin with, by that byte (" " then "\n"), the bytes
  // that follow it with the 0x20 bit set, up to kBlankSeconds of each; a
  // count beyond that keeps every blank of that kind a start. A blank
  // before any other byte begins none of their words.
  std::array<std::array<std::atomic<std::uint8_t>, kBlankSeconds>, 2> blank_seconds{};
  std::array<std::atomic<std::uint32_t>, 2> blank_second_count{};
  std::atomic<std::uint64_t> words{0};
};

UnionBits& Union() {
  static UnionBits* u = new UnionBits();
  return *u;
}

// The last text walked on this thread: its bytes, the union's word count
// then, and its word starts.
struct LastWalk {
  std::string text;
  std::uint64_t words = ~std::uint64_t{0};
  // The starts with their slots' lanes, and the slot of every position
  // (a start's among them), in buffers that only grow (a vector would zero
  // what it grows by): one entry per byte of the longest text walked.
  std::unique_ptr<std::uint32_t[]> starts;
  std::unique_ptr<std::uint8_t[]> lanes;
  std::unique_ptr<std::uint16_t[]> every;
  std::size_t capacity = 0;
  std::size_t count = 0;
};

std::size_t HeapBytes(const LastWalk& w) {
  return redact::HeapBytes(w.text) +
         w.capacity * (sizeof(std::uint32_t) + sizeof(std::uint16_t) + sizeof(std::uint8_t));
}

constexpr std::size_t kMaxRemembered = TriggerIndex::kMostRemembered;

// Which blanks (" " and "\n", by kind) a walk passes over: every one of a
// kind no word begins with, and of the others those before a byte no such
// word has second. Read once per walk.
struct BlankFilter {
  std::array<bool, 2> all{};  // Every blank of the kind may begin a word.
  std::array<std::uint32_t, 2> count{};
  std::array<std::array<std::uint8_t, kBlankSeconds>, 2> seconds{};
};

BlankFilter ReadBlankFilter(const UnionBits& u) {
  BlankFilter f;
  for (std::size_t k = 0; k < 2; ++k) {
    const std::uint32_t c = u.blank_second_count[k].load(std::memory_order_acquire);
    f.all[k] = c > kBlankSeconds;
    f.count[k] = f.all[k] ? 0 : c;
    for (std::size_t j = 0; j < f.count[k]; ++j) {
      f.seconds[k][j] = u.blank_seconds[k][j].load(std::memory_order_acquire);
    }
  }
  return f;
}

// Whether the blank test of the walk passes over p[i] (REQUIRES: a byte
// follows it). A word's bytes are compared folded, so the byte after a
// blank that begins one reads as the word's second byte once its 0x20 bit
// is set, whatever its case.
inline bool PassedBlank(const char* p, std::size_t i, const BlankFilter& f) {
  const std::size_t k = p[i] == ' ' ? 0 : p[i] == '\n' ? 1 : 2;
  if (k == 2 || f.all[k]) return false;
  const auto next = static_cast<std::uint8_t>(p[i + 1] | 0x20);
  for (std::size_t j = 0; j < f.count[k]; ++j) {
    if (f.seconds[k][j] == next) return false;
  }
  return true;
}

#if defined(__SSE2__)
// PassedBlank for sixteen bytes at a time, for a walk whose filter has
// kSeconds0 second bytes for " " and kSeconds1 for "\n" (kKept: every blank
// of the kind may begin a word), so that only the compares the filter needs
// are made; the second bytes are set up once per walk.
constexpr std::size_t kKept = kBlankSeconds + 1;

template <std::size_t kSeconds0, std::size_t kSeconds1>
class PassedBlanks {
 public:
  explicit PassedBlanks(const BlankFilter& f) {
    for (std::size_t k = 0; k < 2; ++k) {
      for (std::size_t j = 0; j < kBlankSeconds; ++j) {
        seconds_[k][j] =
            _mm_set1_epi8(static_cast<char>(j < f.count[k] ? f.seconds[k][j] : std::uint8_t{0}));
      }
    }
  }
  // Bit k for p[k], of the sixteen bytes `v` at p (REQUIRES: p[16] may be
  // read).
  std::uint32_t At(const char* p, __m128i v) const {
    if constexpr (kSeconds0 == kKept && kSeconds1 == kKept) {
      return 0;
    } else {
      __m128i next = _mm_setzero_si128();
      if constexpr ((kSeconds0 > 0 && kSeconds0 < kKept) || (kSeconds1 > 0 && kSeconds1 < kKept)) {
        next = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)),
                            _mm_set1_epi8(0x20));
      }
      return static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_or_si128(Passed<kSeconds0>(0, ' ', v, next), Passed<kSeconds1>(1, '\n', v, next))));
    }
  }

 private:
  template <std::size_t kSeconds>
  __m128i Passed(std::size_t k, char blank, __m128i v, __m128i next) const {
    if constexpr (kSeconds == kKept) {
      return _mm_setzero_si128();
    } else {
      const __m128i is = _mm_cmpeq_epi8(v, _mm_set1_epi8(blank));
      if constexpr (kSeconds == 0) {
        return is;
      } else {
        __m128i fits = _mm_cmpeq_epi8(next, seconds_[k][0]);
        for (std::size_t j = 1; j < kSeconds; ++j) {
          fits = _mm_or_si128(fits, _mm_cmpeq_epi8(next, seconds_[k][j]));
        }
        return _mm_andnot_si128(fits, is);
      }
    }
  }

  __m128i seconds_[2][kBlankSeconds];
};
#endif

#if defined(__SSE2__)
// The starts of a block are walked one by one up to this many; past it
// every position's lanes are read at once, which costs about as much as
// walking this many.
constexpr int kFewStarts = 4;
// The bits set in each byte (the build need not have a popcount
// instruction).
constexpr std::array<std::uint8_t, 256> kStartsIn = [] {
  std::array<std::uint8_t, 256> bits{};
  for (std::size_t b = 0; b < 256; ++b) {
    bits[b] = static_cast<std::uint8_t>(std::popcount(b));
  }
  return bits;
}();
#endif

// Appends position i, with its key's slot's lanes, when a word begins there
// and some index holds a word of the slot.
inline void TestStart(std::size_t i, std::uint32_t slot,
                      const std::array<std::atomic<std::uint8_t>, 65536>& lanes, std::uint32_t* out,
                      std::uint8_t* out_lanes, std::size_t& count) {
  const std::uint8_t l = lanes[slot].load(std::memory_order_relaxed);
  out[count] = static_cast<std::uint32_t>(i);
  out_lanes[count] = l;
  count += static_cast<std::size_t>(l != 0);
}

#if defined(__SSE2__)
// The walk's blocks of sixteen bytes, for a filter of kSeconds0 and
// kSeconds1 second bytes (see PassedBlanks): where the blocks end.
template <std::size_t kSeconds0, std::size_t kSeconds1>
std::size_t WalkBlocks(const char* p, std::size_t n, const BlankFilter& blanks,
                       const std::array<std::atomic<std::uint8_t>, 65536>& lanes,
                       std::uint16_t* every, std::uint32_t* out, std::uint8_t* out_lanes,
                       std::size_t& count_out, std::uint32_t& prev_lower_out) {
  // Locals, which the stores through `out` cannot alias.
  std::size_t count = count_out;
  std::uint32_t prev_lower = prev_lower_out;
  const __m128i below_a = _mm_set1_epi8('a' - 1), above_z = _mm_set1_epi8('z' + 1),
                zero = _mm_setzero_si128();
  const PassedBlanks<kSeconds0, kSeconds1> passed_blanks(blanks);
  std::size_t i = 0;
  for (; i + 16 + 3 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto lower = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below_a), _mm_cmplt_epi8(v, above_z))));
    std::uint32_t cand = ~(lower & ((lower << 1) | prev_lower)) & 0xFFFFu;
    cand &= ~passed_blanks.At(p + i, v);
    prev_lower = (lower >> 15) & 1;
    std::uint16_t(&slots)[16] = *reinterpret_cast<std::uint16_t(*)[16]>(every + i);
    WeighSixteen<0>(p + i, TriggerIndex::kSlotWeights, slots);
    if (cand == 0) continue;
    if (kStartsIn[cand & 0xFF] + kStartsIn[cand >> 8] <= kFewStarts) {
      do {
        const auto k = static_cast<std::size_t>(__builtin_ctz(cand));
        TestStart(i + k, slots[k], lanes, out, out_lanes, count);
        cand &= cand - 1;
      } while (cand != 0);
      continue;
    }
    // Many starts (code, identifiers, encoded data, where every capital
    // and digit begins one): every position's lanes looked up without a
    // branch, and only the starts with some walked.
    alignas(16) std::uint8_t here[16];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < 16; ++k) here[k] = lanes[slots[k]].load(std::memory_order_relaxed);
    const auto none = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(here)), zero)));
    for (std::uint32_t hit = cand & ~none; hit != 0; hit &= hit - 1) {
      const auto k = static_cast<std::size_t>(__builtin_ctz(hit));
      out[count] = static_cast<std::uint32_t>(i + k);
      out_lanes[count] = here[k];
      ++count;
    }
  }
  count_out = count;
  prev_lower_out = prev_lower;
  return i;
}

using WalkBlocksFn = std::size_t (*)(const char*, std::size_t, const BlankFilter&,
                                     const std::array<std::atomic<std::uint8_t>, 65536>&,
                                     std::uint16_t*, std::uint32_t*, std::uint8_t*, std::size_t&,
                                     std::uint32_t&);
template <std::size_t... kFirst>
constexpr std::array<std::array<WalkBlocksFn, kKept + 1>, kKept + 1> WalkBlocksTable(
    std::index_sequence<kFirst...>) {
  const auto row = []<std::size_t k0, std::size_t... k1>(std::index_sequence<k1...>) {
    return std::array<WalkBlocksFn, kKept + 1>{&WalkBlocks<k0, k1>...};
  };
  return {row.template operator()<kFirst>(std::make_index_sequence<kKept + 1>())...};
}
constexpr auto kWalkBlocks = WalkBlocksTable(std::make_index_sequence<kKept + 1>());
#endif

void Walk(std::string_view text, LastWalk& last) {
  last.count = 0;
  const std::size_t n = text.size();
  if (n < 3) return;
  UnionBits& u = Union();
  const auto& lanes = u.lanes;
  const BlankFilter blanks = ReadBlankFilter(u);
  if (last.capacity < n) {
    last.starts.reset(new std::uint32_t[n]);
    last.lanes.reset(new std::uint8_t[n]);
    last.every.reset(new std::uint16_t[n]);
    last.capacity = n;
  }
  std::uint32_t* out = last.starts.get();
  std::uint8_t* out_lanes = last.lanes.get();
  std::uint16_t* every = last.every.get();
  std::size_t count = 0;
  const char* p = text.data();
  // Words are found where a word of the text begins: after a byte that is
  // no lower-case letter, or at a camel-case step ("monkey" and "export"
  // hold no tool's name).
  std::uint32_t prev_lower = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the lower-case letters by two compares, the
  // word starts from them, and the slots of all sixteen positions
  // (TriggerIndex::Slot of KeyAt), from the bytes at them and the two
  // after, each with its 0x20 bit set.
  i = kWalkBlocks[blanks.all[0] ? kKept : blanks.count[0]][blanks.all[1] ? kKept : blanks.count[1]](
      p, n, blanks, lanes, every, out, out_lanes, count, prev_lower);
#endif
  for (; i + 3 <= n; ++i) {
    const std::uint32_t lower = static_cast<unsigned char>(p[i] - 'a') < 26;
    const bool inside = (lower & prev_lower) != 0;
    prev_lower = lower;
    every[i] = static_cast<std::uint16_t>(TriggerIndex::Slot(TriggerIndex::KeyAt(p, i, n)));
    if (inside || PassedBlank(p, i, blanks)) continue;
    TestStart(i, every[i], lanes, out, out_lanes, count);
  }
  last.count = count;
}

}  // namespace

void TriggerIndex::Add(std::string_view word, int id) {
  std::string w(word);
  for (char& c : w) c = Lower(c);
  const std::uint32_t key = Key(w.data());
  const std::uint32_t slot = Slot(key);
  const std::uint64_t bit = std::uint64_t{1} << (slot & 63);
  bits_[slot >> 6] |= bit;
  UnionBits& u = Union();
  u.lanes[slot].fetch_or(lane_, std::memory_order_release);
  if (w[0] == ' ' || w[0] == '\n') {
    const std::size_t k = w[0] == ' ' ? 0 : 1;
    const auto second = static_cast<std::uint8_t>(w[1] | 0x20);
    const std::uint32_t had = u.blank_second_count[k].load(std::memory_order_acquire);
    bool known = false;
    for (std::size_t j = 0; j < std::min<std::size_t>(had, kBlankSeconds); ++j) {
      known = known || u.blank_seconds[k][j].load(std::memory_order_acquire) == second;
    }
    if (!known) {
      const std::uint32_t at = u.blank_second_count[k].fetch_add(1, std::memory_order_acq_rel);
      if (at < kBlankSeconds) u.blank_seconds[k][at].store(second, std::memory_order_release);
    }
  }
  u.words.fetch_add(1, std::memory_order_acq_rel);
  // Kept in key order as words come, those of one key in the order added: a
  // sort after each word cost a daemon's start over 100 million
  // instructions for the tables' few thousand words.
  const auto at = std::upper_bound(entries_.begin(), entries_.end(), key,
                                   [](std::uint32_t k, const Entry& e) { return k < e.key; });
  Entry e{key, std::move(w), id, 0, 0};
  const std::size_t head = std::min<std::size_t>(e.word.size(), 8);
  std::memcpy(&e.head, e.word.data(), head);
  std::memset(&e.mask, 0xFF, head);
  entries_.insert(at, std::move(e));
}

std::uint8_t TriggerIndex::NextLane() {
  return static_cast<std::uint8_t>(
      1u << (Union().next_lane.fetch_add(1, std::memory_order_relaxed) % 8));
}

namespace {

ThreadKept<LastWalk>& ThreadWalk() {
  thread_local ThreadKept<LastWalk> last;
  return last;
}

}  // namespace

const std::uint16_t* TriggerIndex::PositionSlots(std::string_view text) {
  WordStarts(text);
  return ThreadWalk().every.get();
}

TriggerIndex::Starts TriggerIndex::WordStarts(std::string_view text) {
  ThreadKept<LastWalk>& last = ThreadWalk();
  const std::uint64_t words = Union().words.load(std::memory_order_acquire);
  // A buffer sized for a long text is not kept for the short ones after it.
  if (last.capacity > kMaxRemembered && text.size() <= kMaxRemembered) {
    last = LastWalk();
  }
  if (text.size() > kMaxRemembered) {
    last.words = ~std::uint64_t{0};
    last.text.clear();
  } else if (last.words == words && last.text.size() == text.size() &&
             std::memcmp(last.text.data(), text.data(), text.size()) == 0) {
    return {last.starts.get(), last.every.get(), last.lanes.get(), last.count};
  } else {
    last.words = words;
    last.text.assign(text);
  }
  Walk(text, last);
  return {last.starts.get(), last.every.get(), last.lanes.get(), last.count};
}

}  // namespace tolvin::redact
