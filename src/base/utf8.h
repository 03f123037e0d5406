// UTF-8 validation for texts read from disk or payloads. Header-only so that
// the hook's light libraries can use it without another archive.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvin {

// One decoded UTF-8 sequence: the code point and its length in bytes.
// `len` is 0 when the bytes at the position are not a well-formed sequence
// (overlong, surrogate, above U+10FFFF, cut short or a stray byte).
struct Rune {
  char32_t value = 0;
  std::size_t len = 0;
};

// Decodes the sequence that starts at s[i]. REQUIRES: i < s.size().
inline Rune DecodeRune(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  char32_t r = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + n > s.size()) return {};
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {};
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {};
  return {r, n};
}

// Length of the well-formed UTF-8 sequence at p[0..n) (n > 0), or 0 when the
// byte at p starts none: overlong forms, surrogates and code points past
// U+10FFFF are ill-formed, as is a sequence cut short.
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return (n >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  if (c < 0xF0) {
    if (n < 3 || (p[2] & 0xC0) != 0x80) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    return (p[1] >= lo && p[1] <= hi) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (n < 4 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    return (p[1] >= lo && p[1] <= hi) ? 4 : 0;
  }
  return 0;
}

// The marks of a 32-byte window from bit `end` on (end <= 32). Walks over a
// window take its marks lowest first, so clearing a sequence's marks clears
// all below its end.
inline unsigned Utf8MarksFrom(std::size_t end) {
  return static_cast<unsigned>(~std::uint64_t{0} << end);
}

// Where a walk over one 32-byte window's marked bytes ended.
struct Utf8Window {
  std::size_t step = 32;  // Offset of the stop, or where the next window starts.
  bool at_ascii = false;  // Stopped at a marked byte below 0x80, at `step`.
  bool ill_formed = false;
};

// Walks the marked bytes of the 32 at `w` (`marks`, one bit per byte,
// every byte from 0x80 among them marked), lowest first: a marked byte from
// 0x80 on must start a well-formed sequence, which is stepped over with its
// bytes' marks; the first marked byte below 0x80 ends the walk. A sequence
// that runs into the next window moves the next window's start past it.
// REQUIRES: `left`, the bytes from w to the text's end, is at least 32.
inline Utf8Window WalkUtf8Window(const unsigned char* w, std::size_t left, unsigned marks) {
  Utf8Window r;
  while (marks != 0) {
    const auto at = static_cast<std::size_t>(std::countr_zero(marks));
    if (w[at] < 0x80) {
      r.step = at;
      r.at_ascii = true;
      return r;
    }
    const std::size_t len = Utf8SequenceLength(w + at, left - at);
    if (len == 0) {
      r.step = at;
      r.ill_formed = true;
      return r;
    }
    if (at + len > 32) {
      r.step = at + len;
      return r;
    }
    marks &= Utf8MarksFrom(at + len);
  }
  return r;
}

// Unicode's White_Space property: the ASCII blanks, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// True when `s` is entirely well-formed UTF-8: no overlong forms, no
// surrogate halves (U+D800..U+DFFF), nothing above U+10FFFF. Empty is valid.
// Most text is ASCII, so it steps over 32 (or eight) bytes at a time; the
// multi-byte sequences of a 32-byte window are found from the window's mask
// of high bits, each checked and its bytes cleared from the mask together,
// without testing the window again.
inline bool ValidUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 32 <= n) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(lo)) |
                      (static_cast<unsigned>(_mm_movemask_epi8(hi)) << 16);
    if (high == 0) {
      i += 32;
      continue;
    }
    const Utf8Window r = WalkUtf8Window(p + i, n - i, high);
    if (r.ill_formed) return false;
    i += r.step;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      const std::uint64_t high = w & 0x8080808080808080ULL;
      if (high == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(high)) / 8;
      const std::size_t len = Utf8SequenceLength(p + i, n - i);
      if (len == 0) return false;
      i += len;
    }
  }
  while (i < n) {
    const std::size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace tolvin
