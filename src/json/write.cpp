// The writer: escapes, number forms, layout and sorted objects.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/cpu.h"
#include "json/json.h"
#include "json/text_internal.h"

namespace tolvin::json {
namespace internal {
namespace {

// 0: written as it is; 1: escaped; 2: first byte of a multi-byte sequence
// (or a stray byte).
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// What stands for each byte quoting escapes, padded to eight bytes so that
// it is written with one store, and its length; zero for the bytes written
// as they are.
struct EscapeText {
  char text[8];
  std::uint8_t size;
};
constexpr std::array<EscapeText, 256> kEscapes = [] {
  std::array<EscapeText, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (kByteClass[c] != 1) continue;
    char short_form = 0;
    switch (c) {
      case '"':
        short_form = '"';
        break;
      case '\\':
        short_form = '\\';
        break;
      case '\n':
        short_form = 'n';
        break;
      case '\r':
        short_form = 'r';
        break;
      case '\t':
        short_form = 't';
        break;
      case '\b':
        short_form = 'b';
        break;
      case '\f':
        short_form = 'f';
        break;
      default:
        t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
        continue;
    }
    t[c] = {{'\\', short_form}, 2};
  }
  return t;
}();

void AppendNewline(std::string* out, std::size_t depth) {
  out->push_back('\n');
  out->append(2 * depth, ' ');
}

}  // namespace

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// High bit set in each byte of `w` that is zero; bytes above a zero byte may
// be marked too, the lowest mark is always right.
constexpr std::uint64_t ZeroBytes(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// Marks the bytes of `w` that AppendQuoted cannot copy as they are (the
// lowest mark is exact, see ZeroBytes).
constexpr std::uint64_t SpecialBytes(std::uint64_t w) {
  return ((w - 0x20 * kOnes) & ~w & kHighs) | ZeroBytes(w ^ ('"' * kOnes)) |
         ZeroBytes(w ^ ('\\' * kOnes)) | ZeroBytes(w ^ ('<' * kOnes)) |
         ZeroBytes(w ^ ('>' * kOnes)) | ZeroBytes(w ^ ('&' * kOnes)) | (w & kHighs);
}

#if defined(__SSE2__)
// One bit per byte of the 16 at `p` that AppendQuoted cannot copy as it is.
inline unsigned SpecialMask16(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed: the control bytes and every byte from 0x80 on are below 0x20.
  __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  // '<' (0x3C) and '>' (0x3E) differ in one bit, as do '"' (0x22) and '&'
  // (0x26): one comparison finds each pair.
  special = _mm_or_si128(special,
                         _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E)));
  special = _mm_or_si128(special,
                         _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26)));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// How many of the `block` (8 or 16) bytes at `p` AppendQuoted copies as they
// are before the first that it cannot; `block` when none.
inline std::size_t CopyableBytes(const unsigned char* p, std::size_t block) {
#if defined(__SSE2__)
  if (block == 16) return static_cast<std::size_t>(std::countr_zero(SpecialMask16(p) | 0x10000u));
#endif
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i < block; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      const std::uint64_t special = SpecialBytes(w);
      if (special != 0) return i + static_cast<std::size_t>(std::countr_zero(special)) / 8;
    }
  }
  return i;
}

// From `i`, the position of the first byte in p[i, n) that AppendQuoted
// cannot copy as it is, or n.
inline std::size_t NextSpecial(const unsigned char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  // Two blocks per test: most text runs far between its special bytes.
  for (; n - i >= 32; i += 32) {
    const unsigned m = SpecialMask16(p + i) | (SpecialMask16(p + i + 16) << 16);
    if (m != 0) return i + static_cast<std::size_t>(std::countr_zero(m));
  }
#endif
  while (n - i >= 8) {
    const std::size_t block = n - i >= 16 ? 16 : 8;
    const std::size_t skip = CopyableBytes(p + i, block);
    i += skip;
    if (skip != block) break;
  }
  while (i < n && kByteClass[p[i]] == 0) ++i;
  return i;
}

#if defined(__x86_64__)
// NextMarkedWindow's long plain runs 32 bytes a compare: from `i`, steps
// over the 64-byte blocks that hold none of the bytes its looser test stops
// at (the same test, so it stops where that loop would), and returns where
// it stopped. The 16-byte loop took 47 instructions a block, and a small
// event quotes its prompt three times (the scrub's writer, egress twice).
[[gnu::target("avx2")]] std::size_t SkipLongPlainRunWide(const unsigned char* p, std::size_t i,
                                                         std::size_t n) {
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i four = _mm256_set1_epi8(0x04);
  const __m256i amp = _mm256_set1_epi8(0x26);
  const __m256i cube_bits = _mm256_set1_epi8(0x62);
  const __m256i tilde = _mm256_set1_epi8(0x7E);
  while (n - i >= 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    // As NextMarkedWindow's test: below 0x20 or from 0x80 on (signed), '"'
    // and '&', and the eight bytes 0x7E with some of 0x02, 0x20 and 0x40
    // cleared.
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi8(space, a), _mm256_cmpgt_epi8(space, b)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, four), amp),
                                        _mm256_cmpeq_epi8(_mm256_or_si256(b, four), amp))),
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, cube_bits), tilde),
                        _mm256_cmpeq_epi8(_mm256_or_si256(b, cube_bits), tilde)));
    if (_mm256_movemask_epi8(any) != 0) break;
    i += 64;
  }
  return i;
}
#endif

#if defined(__SSE2__)
// From `i`, steps over 32-byte windows that hold no byte quoting must look
// at, in a loop of its own, so that its constants stay in registers; returns
// where it stopped with that window's marks in `marks` (zero when fewer than
// 32 bytes are left). With `kLongRuns`, plain text goes on 64 bytes a test
// after a few plain windows: cheaper for prose, about as dear for text
// marked every few dozen bytes; the hook's quoting keeps the plain loop.
template <bool kLongRuns>
[[gnu::always_inline]] inline std::size_t NextMarkedWindow(const unsigned char* p, std::size_t i,
                                                           std::size_t n, unsigned& marks) {
  int plain = 0;  // Windows in a row without a mark.
  while (n - i >= 32) {
    marks = SpecialMask16(p + i) | (SpecialMask16(p + i + 16) << 16);
    if (marks != 0) return i;
    i += 32;
    if (!kLongRuns || ++plain < 3) continue;
    plain = 0;
#if defined(__x86_64__)
    if (HasAvx2()) {
      i = SkipLongPlainRunWide(p, i, n);
      continue;
    }
#endif
    // Three comparisons a block instead of four: the test also stops at
    // '^', '|' and '~' (and at nothing else it need not), where the exact
    // test above decides.
    while (n - i >= 64) {
      const auto maybe = [p, i](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + at));
        // Below 0x20 or from 0x80 on (signed); '"' and '&' (0x22, 0x26); and
        // 0x7E with any of 0x02, 0x20 and 0x40 cleared: 0x1C, 0x1E, '<',
        // '>', backslash, '^', '|' and '~'.
        const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        const __m128i pair =
            _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26));
        const __m128i cube =
            _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x62)), _mm_set1_epi8(0x7E));
        return _mm_or_si128(low, _mm_or_si128(pair, cube));
      };
      const __m128i any =
          _mm_or_si128(_mm_or_si128(maybe(0), maybe(16)), _mm_or_si128(maybe(32), maybe(48)));
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
  }
  marks = 0;
  return i;
}
#endif

// Whether the well-formed sequence at p is U+2028 or U+2029, which are
// escaped: JavaScript reads them as line ends.
inline bool IsLineSeparator(const unsigned char* p) {
  return p[0] == 0xE2 && p[1] == 0x80 && (p[2] | 1) == 0xA9;
}

#if defined(__SSE2__)
// One bit per byte of the 32 at `p` that quoting well-formed text must look
// at: the bytes it escapes, and A8 and A9, the last bytes of U+2028 and
// U+2029 (and of other characters, which it then copies). `high` gets one
// bit per byte from 0x80 on, from the same loads.
inline unsigned EscapeMask32(const unsigned char* p, unsigned& high) {
  unsigned high_half[2];
  const auto half = [&high_half](const unsigned char* q, int k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    high_half[k] = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Below 0x20 (unsigned): the byte is its own minimum with 0x1F.
    __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E)));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26)));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    return _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x01)),
                                          _mm_set1_epi8(static_cast<char>(0xA9))));
  };
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(half(p, 0))) |
                        (static_cast<unsigned>(_mm_movemask_epi8(half(p + 16, 1))) << 16);
  high = high_half[0] | (high_half[1] << 16);
  return mask;
}
#endif

// Quotes `s` in one append when it is shorter than a window and plain
// ASCII with nothing to escape, as most names and values are; false, with
// nothing written, otherwise.
[[gnu::always_inline]] inline bool AppendQuotedShortPlain(std::string* out, std::string_view s) {
#if defined(__SSE2__)
  const std::size_t n = s.size();
  if (n >= 32) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  alignas(16) unsigned char quoted[48];
  // Two blocks that overlap cover 16 to 31 bytes without reading past them;
  // a shorter text is tested from a copy padded with plain bytes.
  if (n >= 16) {
    if ((SpecialMask16(p) | SpecialMask16(p + n - 16)) != 0) return false;
    std::memcpy(quoted + 1, p, 16);
    std::memcpy(quoted + 1 + n - 16, p + n - 16, 16);
  } else {
    std::memset(quoted, 'a', 32);
    std::memcpy(quoted + 1, p, n);
    if (SpecialMask16(quoted + 1) != 0) return false;
  }
  quoted[0] = '"';
  quoted[n + 1] = '"';
  out->append(reinterpret_cast<const char*>(quoted), n + 2);
  return true;
#else
  (void)out;
  (void)s;
  return false;
#endif
}

// The quoted text as it is written: the bytes of `s` from `run` on are not
// copied yet. Each step copies the plain bytes before a position, then what
// stands for the byte or sequence there. Both go to a buffer on the stack
// first, which is appended to `out` when full and at the end: text with an
// escape every few bytes (code, logs, JSON held as text) cost two appends
// an escape, each several times the work of the copy itself.
struct QuotedOut {
  QuotedOut(std::string* to, std::string_view text) : out(to), s(text) {}

  std::string* out;
  std::string_view s;
  std::size_t run = 0;
  // buf[0, used) is written after what `out` holds.
  std::size_t used = 0;
  // Room for a short run copied whole (32 bytes, see Gap) and an escape's
  // eight after the buffer's last byte taken.
  static constexpr std::size_t kSlack = 40;
  char buf[512 + kSlack];

  void Flush() {
    out->append(buf, used);
    used = 0;
  }
  // Appends the rest of `s` up to `to`, and all the buffer holds.
  void Copy(std::size_t to) {
    if (used != 0) Flush();
    out->append(s.data() + run, to - run);
    run = to;
  }
  // The plain bytes s[run, at) into the buffer, with room for eight more
  // after them.
  [[gnu::always_inline]] void Gap(std::size_t at) {
    const std::size_t len = at - run;
    const char* from = s.data() + run;
    run = at;
    // Most runs between escapes are short: copied as 32 bytes, two moves
    // instead of a call, while the text has 32 bytes left to read.
    if (len <= 32 && used <= sizeof buf - kSlack && s.size() - (at - len) >= 32) {
      std::memcpy(buf + used, from, 32);
      used += len;
      return;
    }
    if (used + len > sizeof buf - kSlack) {
      Flush();
      if (len > sizeof buf - kSlack) {
        out->append(from, len);
        return;
      }
    }
    std::memcpy(buf + used, from, len);
    used += len;
  }
  // Writes the eight bytes at `text`, of which `size` count.
  [[gnu::always_inline]] void Put(const char* text, std::size_t size) {
    std::memcpy(buf + used, text, 8);
    used += size;
  }
  // The byte at `at` escaped.
  [[gnu::always_inline]] void Escape(std::size_t at) {
    Gap(at);
    const EscapeText& e = kEscapes[static_cast<unsigned char>(s[at])];
    Put(e.text, e.size);
    run = at + 1;
  }
  // U+2028 or U+2029, whose three bytes start at `at`.
  [[gnu::always_inline]] void Separator(std::size_t at) {
    Gap(at);
    Put(static_cast<unsigned char>(s[at + 2]) == 0xA8 ? "\\u2028\0" : "\\u2029\0", 6);
    run = at + 3;
  }
  // The byte at `at`, which starts no well-formed sequence, as U+FFFD.
  [[gnu::always_inline]] void Replacement(std::size_t at) {
    Gap(at);
    Put("\\ufffd\0", 6);
    run = at + 1;
  }
};

}  // namespace

bool AppendQuoted(std::string* out, std::string_view s) {
  if (AppendQuotedShortPlain(out, s)) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  bool well_formed = true;
  out->reserve(out->size() + n + 2);
  out->push_back('"');
  QuotedOut q(out, s);
  std::size_t i = 0;
#if defined(__SSE2__)
  // 32 bytes a window: every byte the window marks is dealt with from its
  // mask, without testing the bytes again. A multi-byte sequence's bytes are
  // all marked (high bit); a well-formed one clears them together.
  for (;;) {
    unsigned m = 0;
    i = NextMarkedWindow<false>(p, i, n, m);
    if (m == 0) break;
    std::size_t next = i + 32;
    while (m != 0) {
      const std::size_t at = static_cast<std::size_t>(std::countr_zero(m));
      const std::size_t j = i + at;
      if (p[j] < 0x80) {
        q.Escape(j);
        m &= m - 1;
        continue;
      }
      const std::size_t len = Utf8SequenceLength(p + j, n - j);
      const bool separator = len == 3 && IsLineSeparator(p + j);
      if (len != 0 && !separator) {
        if (at + len > 32) {  // Runs into the next window.
          next = j + len;
          break;
        }
        m &= Utf8MarksFrom(at + len);
        continue;
      }
      if (len == 0) {
        // Only this byte: the next is looked at as a start of its own.
        q.Replacement(j);
        well_formed = false;
        m &= m - 1;
        continue;
      }
      q.Separator(j);
      if (at + 3 > 32) {
        next = j + 3;
        break;
      }
      m &= Utf8MarksFrom(at + 3);
    }
    i = next;
  }
#endif
  while ((i = NextSpecial(p, i, n)) < n) {
    if (kByteClass[p[i]] == 2) {
      std::size_t len = Utf8SequenceLength(p + i, n - i);
      bool separator = len == 3 && IsLineSeparator(p + i);
      if (len != 0 && !separator) {
        i += len;
        continue;
      }
      if (len == 0) {
        q.Replacement(i);
        well_formed = false;
      } else {
        q.Separator(i);
      }
      i = q.run;
      continue;
    }
    q.Escape(i);
    i = q.run;
  }
  q.Copy(n);
  out->push_back('"');
  return well_formed;
}

void AppendQuotedValid(std::string* out, std::string_view s) {
  if (AppendQuotedShortPlain(out, s)) return;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  out->reserve(out->size() + n + 2);
  out->push_back('"');
  QuotedOut q(out, s);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Well-formed text needs no look at its multi-byte sequences but for the
  // two separators, found from their last byte; plain ASCII windows, most of
  // most text, pass the cheaper test first.
  for (;;) {
    unsigned marked = 0;
    i = NextMarkedWindow<true>(p, i, n, marked);
    if (marked == 0) break;
    // Marked windows come in runs (text beyond ASCII, a redaction marker
    // every few dozen bytes, escapes on every line): inside a run each window
    // is read once, for the bytes quoting acts on and for those beyond ASCII,
    // and the plain loop takes over again after a window with neither.
    bool quiet = false;
    while (!quiet) {
      unsigned high = 0;
      const unsigned escapes = EscapeMask32(p + i, high);
      for (unsigned m = escapes; m != 0; m &= m - 1) {
        const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(m));
        if (p[j] < 0x80) {
          q.Escape(j);
        } else if (j >= 2 && IsLineSeparator(p + j - 2)) {
          q.Separator(j - 2);
        }
      }
      i += 32;
      quiet = (escapes | high) == 0 || n - i < 32;
    }
  }
#endif
  // The tail eight bytes at a time while they are plain ASCII. A separator
  // that began in the last window ends here, so its first byte is found
  // from its last here too.
  while (i < n) {
    if constexpr (std::endian::native == std::endian::little) {
      if (n - i >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t special = SpecialBytes(w);
        if (special == 0) {
          i += 8;
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(special)) / 8;
      }
    }
    const std::uint8_t c = kByteClass[p[i]];
    if (c == 1) {
      q.Escape(i);
    } else if (c == 2 && i >= 2 && (p[i] | 1) == 0xA9 && IsLineSeparator(p + i - 2)) {
      q.Separator(i - 2);
    }
    ++i;
  }
  q.Copy(n);
  out->push_back('"');
}

bool IsNumberLiteral(std::string_view s) { return !s.empty() && NumberLength(s, 0) == s.size(); }

void AppendReformatted(std::string* out, std::string_view json, bool indent, std::size_t depth) {
  // An opening bracket's line break waits for the first member or element,
  // so that empty objects and arrays stay "{}" and "[]".
  bool need_indent = false;
  std::size_t i = 0;
  const std::size_t n = json.size();
  while (i < n) {
    char c = json[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (need_indent && c != '}' && c != ']') {
      need_indent = false;
      AppendNewline(out, ++depth);
    }
    switch (c) {
      case '"': {
        // The closing quote is the first one after an even run of
        // backslashes.
        std::size_t j = i + 1;
        for (;;) {
          const void* q = std::memchr(json.data() + j, '"', n - j);
          j = q == nullptr ? n
                           : static_cast<std::size_t>(static_cast<const char*>(q) - json.data());
          std::size_t k = j;
          while (k > i + 1 && json[k - 1] == '\\') --k;
          if (j >= n || (j - k) % 2 == 0) break;
          ++j;
        }
        out->append(json.data() + i, std::min(j + 1, n) - i);
        i = j + 1;
        continue;
      }
      case '{':
      case '[':
        out->push_back(c);
        need_indent = indent;
        break;
      case ',':
        out->push_back(c);
        if (indent) AppendNewline(out, depth);
        break;
      case ':':
        out->push_back(c);
        if (indent) out->push_back(' ');
        break;
      case '}':
      case ']':
        if (need_indent) {
          need_indent = false;
        } else if (indent) {
          AppendNewline(out, --depth);
        }
        out->push_back(c);
        break;
      default: {
        std::size_t j = i;
        while (j < n && json[j] != ',' && json[j] != ']' && json[j] != '}' && json[j] != ' ' &&
               json[j] != '\t' && json[j] != '\n' && json[j] != '\r') {
          ++j;
        }
        out->append(json.data() + i, j - i);
        i = j;
        continue;
      }
    }
    ++i;
  }
}

}  // namespace internal

bool AppendQuoted(std::string& out, std::string_view s) { return internal::AppendQuoted(&out, s); }

void AppendQuotedValid(std::string& out, std::string_view s) {
  internal::AppendQuotedValid(&out, s);
}

namespace {

Status Unsupported(double v) {
  return Errorf("json: unsupported value: {}", std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf");
}

// The float text: shortest round-trip digits, exponent form below 1e-6 and
// from 1e21 on, with "e-07" shortened to "e-7".
template <typename F>
void AppendFloat(std::string* out, F v) {
  F abs = std::fabs(v);
  bool exponent = abs != 0 && (abs < F(1e-6) || abs >= F(1e21));
  char buf[64];
  std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, v,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t len = static_cast<std::size_t>(r.ptr - buf);
  if (exponent && len >= 4 && buf[len - 4] == 'e' && buf[len - 3] == '-' && buf[len - 2] == '0') {
    buf[len - 2] = buf[len - 1];
    --len;
  }
  out->append(buf, len);
}

}  // namespace

// A writer's buffers, kept by its thread between writers: a writer usually
// writes one document and goes, and growing fresh buffers to a document of a
// few KiB takes a dozen allocations and copies of what is already written.
struct Writer::Room {
  bool taken = false;
  std::string out;
  std::vector<Level> levels;
  std::vector<Segment> segments;
  std::string segment_keys;
  std::vector<std::size_t> sort_order;
  std::vector<std::uint32_t> scratch;
};

namespace {
// Larger buffers are let go with their writer, so one big document does not
// stay resident for the thread's life.
constexpr std::size_t kKeptRoomCapacity = 64 << 10;
}  // namespace

Writer::Room& Writer::ThreadRoom() {
  thread_local Room room;
  return room;
}

Writer::Writer(EncodeOptions options) : options_(options) {
  Room& room = ThreadRoom();
  if (room.taken) return;  // Another writer of this thread holds it.
  room.taken = true;
  kept_room_ = true;
  out_.swap(room.out);
  levels_.swap(room.levels);
  segments_.swap(room.segments);
  segment_keys_.swap(room.segment_keys);
  sort_order_.swap(room.sort_order);
  scratch_.swap(room.scratch);
}

Writer::~Writer() {
  if (!kept_room_) return;
  Room& room = ThreadRoom();
  room.taken = false;
  const auto give_back = [](auto& mine, auto& kept) {
    if (mine.capacity() * sizeof(mine[0]) > kKeptRoomCapacity) return;
    mine.clear();
    kept.swap(mine);
  };
  give_back(out_, room.out);
  give_back(levels_, room.levels);
  give_back(segments_, room.segments);
  give_back(segment_keys_, room.segment_keys);
  give_back(sort_order_, room.sort_order);
  give_back(scratch_, room.scratch);
}

void Writer::Fail(Status status) {
  if (status_.ok() && !status.ok()) status_ = std::move(status);
}

void Writer::Newline(std::size_t depth) { internal::AppendNewline(&out_, depth); }

bool Writer::BeforeValue() {
  if (!status_.ok()) return false;
  if (levels_.empty()) {
    if (done_) {
      Fail(Status("json: writer: more than one top-level value"));
      return false;
    }
    return true;
  }
  Level& level = levels_.back();
  if (level.object) {
    if (!level.after_key) {
      Fail(Status("json: writer: object member without a name"));
      return false;
    }
    level.after_key = false;
    return true;
  }
  if (level.count > 0) out_.push_back(',');
  if (options_.indent) Newline(levels_.size());
  ++level.count;
  return true;
}

void Writer::BeginObject(Order order) {
  if (!BeforeValue()) return;
  out_.push_back('{');
  levels_.push_back(Level{.object = true,
                          .sorted = order == Order::kSorted,
                          .after_key = false,
                          .count = 0,
                          .first_segment = segments_.size()});
}

void Writer::BeginArray() {
  if (!BeforeValue()) return;
  out_.push_back('[');
  levels_.push_back(Level{});
}

void Writer::Key(std::string_view name) {
  if (!status_.ok()) return;
  if (levels_.empty() || !levels_.back().object || levels_.back().after_key) {
    Fail(Status("json: writer: member name outside an object"));
    return;
  }
  Level& level = levels_.back();
  // A sorted object's member is a segment from its comma on, so that
  // members written in order need no rearranging at the end.
  if (level.sorted) {
    segments_.push_back(
        Segment{.key_begin = segment_keys_.size(), .key_size = name.size(), .begin = out_.size()});
    segment_keys_.append(name);
  }
  if (level.count > 0) out_.push_back(',');
  if (options_.indent) Newline(levels_.size());
  internal::AppendQuoted(&out_, name);
  out_.push_back(':');
  if (options_.indent) out_.push_back(' ');
  level.after_key = true;
  ++level.count;
}

namespace {
constexpr std::size_t kKeptJoinedCapacity = 64 << 10;
// Objects of up to this many members are put in name order by insertion.
constexpr std::size_t kFewSortedMembers = 24;
}  // namespace

void Writer::EndObject() {
  if (!status_.ok()) return;
  if (levels_.empty() || !levels_.back().object || levels_.back().after_key) {
    Fail(Status("json: writer: unbalanced end of object"));
    return;
  }
  Level level = levels_.back();
  levels_.pop_back();
  const auto in_order = [this](std::size_t first) {
    for (std::size_t i = first; i + 1 < segments_.size(); ++i) {
      if (!(SegmentKey(i) < SegmentKey(i + 1))) return false;
    }
    return true;
  };
  // The object's segments, and their names, are dropped once it is written.
  const auto drop_segments = [this](std::size_t first) {
    if (first < segments_.size()) segment_keys_.resize(segments_[first].key_begin);
    segments_.resize(first);
  };
  if (level.sorted && level.count > 0 && in_order(level.first_segment)) {
    // Already in order, without repeated names: nothing to move, so nested
    // objects cost no copy per level.
    drop_segments(level.first_segment);
  } else if (level.sorted && level.count > 0) {
    // Each segment runs from its name (or the comma before it) to the next
    // segment; put them in name order, keep the last of equal names, and
    // join them with commas.
    std::size_t first = level.first_segment;
    std::size_t count = segments_.size() - first;
    std::vector<std::size_t>& order = sort_order_;
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = first + i;
    const auto before = [this](std::size_t a, std::size_t b) {
      return SegmentKey(a) < SegmentKey(b);
    };
    if (count <= kFewSortedMembers) {
      // The usual object: sorted in place, as stably, without the merge
      // sort's buffer.
      for (std::size_t i = 1; i < count; ++i) {
        const std::size_t s = order[i];
        std::size_t j = i;
        for (; j > 0 && before(s, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = s;
      }
    } else {
      std::stable_sort(order.begin(), order.end(), before);
    }
    std::size_t base = segments_[first].begin;
    // Built in a buffer the thread keeps, as a writer often writes a single
    // document; given back when it grew large. When what comes before the
    // object is the shorter part (a document's outermost object), that is
    // copied in first and the buffers trade places, instead of copying the
    // members back.
    thread_local std::string joined;
    const bool trade = base < out_.size() - base;
    joined.clear();
    joined.reserve((trade ? out_.size() : out_.size() - base) + count);
    if (trade) joined.append(out_, 0, base);
    const std::size_t joined_base = joined.size();
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t s = order[k];
      if (k + 1 < count && SegmentKey(order[k + 1]) == SegmentKey(s)) continue;
      std::size_t end = s + 1 < segments_.size() ? segments_[s + 1].begin : out_.size();
      const std::size_t begin = segments_[s].begin + (s == first ? 0 : 1);
      if (joined.size() > joined_base) joined.push_back(',');
      joined.append(out_, begin, end - begin);
    }
    if (trade) {
      out_.swap(joined);
    } else {
      out_.resize(base);
      out_.append(joined);
    }
    if (joined.capacity() > kKeptJoinedCapacity) std::string().swap(joined);
    drop_segments(first);
  }
  if (level.count > 0 && options_.indent) Newline(levels_.size());
  out_.push_back('}');
  if (levels_.empty()) done_ = true;
}

void Writer::EndArray() {
  if (!status_.ok()) return;
  if (levels_.empty() || levels_.back().object) {
    Fail(Status("json: writer: unbalanced end of array"));
    return;
  }
  Level level = levels_.back();
  levels_.pop_back();
  if (level.count > 0 && options_.indent) Newline(levels_.size());
  out_.push_back(']');
  if (levels_.empty()) done_ = true;
}

void Writer::Null() {
  if (!BeforeValue()) return;
  out_.append("null");
  if (levels_.empty()) done_ = true;
}

void Writer::Bool(bool value) {
  if (!BeforeValue()) return;
  out_.append(value ? "true" : "false");
  if (levels_.empty()) done_ = true;
}

void Writer::Int(std::int64_t value) {
  if (!BeforeValue()) return;
  char buf[24];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
  if (levels_.empty()) done_ = true;
}

void Writer::Uint(std::uint64_t value) {
  if (!BeforeValue()) return;
  char buf[24];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
  if (levels_.empty()) done_ = true;
}

void Writer::Double(double value) {
  if (!std::isfinite(value)) {
    Fail(Unsupported(value));
    return;
  }
  if (!BeforeValue()) return;
  AppendFloat(&out_, value);
  if (levels_.empty()) done_ = true;
}

void Writer::Float(float value) {
  if (!std::isfinite(value)) {
    Fail(Unsupported(value));
    return;
  }
  if (!BeforeValue()) return;
  AppendFloat(&out_, value);
  if (levels_.empty()) done_ = true;
}

void Writer::Number(std::string_view literal) {
  if (!internal::IsNumberLiteral(literal)) {
    Fail(Status("json: invalid number literal"));
    return;
  }
  if (!BeforeValue()) return;
  out_.append(literal);
  if (levels_.empty()) done_ = true;
}

void Writer::String(std::string_view value) {
  if (!BeforeValue()) return;
  internal::AppendQuoted(&out_, value);
  if (levels_.empty()) done_ = true;
}

void Writer::ValidString(std::string_view value) {
  if (!BeforeValue()) return;
  internal::AppendQuotedValid(&out_, value);
  if (levels_.empty()) done_ = true;
}

void Writer::Raw(std::string_view json) {
  if (!status_.ok()) return;
  Status valid = internal::Validate(json);
  if (!valid.ok()) {
    Fail(Errorf("json: raw value: {}", valid));
    return;
  }
  if (!BeforeValue()) return;
  internal::AppendReformatted(&out_, json, options_.indent, levels_.size());
  if (levels_.empty()) done_ = true;
}

void Writer::WriteNode(const internal::Tape& tape, std::uint32_t root) {
  // The open containers on the heap, not the call stack: documents nest up to
  // kMaxDepth levels, more than a small thread stack holds in frames.
  struct Open {
    std::uint32_t index;  // The container's node.
    std::size_t next;     // Arrays: the next element's node; objects: the next slot of scratch_.
    std::size_t base;     // Objects: their slots in scratch_ are [base, end).
    std::size_t end;
  };
  std::vector<Open> open;
  auto key = [&tape](std::uint32_t k) { return internal::StringOf(tape, tape.nodes[k]); };
  // Writes a scalar whole, or begins a container and opens it.
  auto begin = [&](std::uint32_t index) {
    const internal::TapeNode& n = tape.nodes[index];
    switch (n.kind) {
      case Kind::kNull:
        Null();
        return;
      case Kind::kBool:
        Bool(n.truth);
        return;
      case Kind::kNumber:
        if (!BeforeValue()) return;
        out_.append(tape.text, n.raw_begin, n.raw_end - n.raw_begin);
        if (levels_.empty()) done_ = true;
        return;
      case Kind::kString:
        String(internal::StringOf(tape, n));
        return;
      case Kind::kArray:
        BeginArray();
        open.push_back({.index = index, .next = index + 1, .base = 0, .end = 0});
        return;
      case Kind::kObject: {
        // Members in name order; of repeated names the last, as a map would
        // hold them.
        BeginObject();
        const std::size_t base = scratch_.size();
        for (std::uint32_t k = index + 1; k < n.a; k = internal::NextOf(tape, k + 1)) {
          scratch_.push_back(k);
        }
        auto first = scratch_.begin() + static_cast<std::ptrdiff_t>(base);
        auto less = [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); };
        if (!std::is_sorted(first, scratch_.end(), less))
          std::stable_sort(first, scratch_.end(), less);
        open.push_back({.index = index, .next = base, .base = base, .end = scratch_.size()});
        return;
      }
    }
  };
  begin(root);
  while (!open.empty()) {
    Open& o = open.back();
    if (tape.nodes[o.index].kind == Kind::kArray) {
      if (o.next < tape.nodes[o.index].a) {
        const auto i = static_cast<std::uint32_t>(o.next);
        o.next = internal::NextOf(tape, i);
        begin(i);  // May grow `open`: `o` is not used after it.
        continue;
      }
      open.pop_back();
      EndArray();
      continue;
    }
    while (o.next + 1 < o.end && key(scratch_[o.next + 1]) == key(scratch_[o.next])) ++o.next;
    if (o.next < o.end) {
      const std::uint32_t k = scratch_[o.next++];
      Key(key(k));
      begin(k + 1);
      continue;
    }
    scratch_.resize(o.base);
    open.pop_back();
    EndObject();
  }
}

Result<std::string> Writer::Finish() {
  if (!status_.ok()) return status_;
  if (!levels_.empty()) return Status("json: writer: unclosed object or array");
  if (!done_) return Status("json: writer: nothing written");
  // A buffer too large to stay for the thread's next writer is the
  // document itself, not copied.
  if (!kept_room_ || out_.capacity() > kKeptRoomCapacity) return std::move(out_);
  // The buffer stays for the thread's next writer; the document gets a
  // string of its own size.
  std::string document(out_);
  out_.clear();
  return document;
}

}  // namespace tolvin::json
