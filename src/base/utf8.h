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

#if defined(__SSE2__)
// One bit per byte of the 16 in `v` that breaks UTF-8, given for each of
// them the byte one before (`prev1`), two before (`prev2`) and three before
// (`prev3`). A byte is in error when it is a continuation byte that no lead
// before it asks for, or is not one where a lead asks for it; when it is C0,
// C1 or F5..FF; or when, second in its sequence, it makes the sequence
// overlong, a surrogate or larger than U+10FFFF. Whether a lead among the
// last bytes of `v` is answered is the next block's test (or, at the end of
// the text, the caller's).
inline unsigned Utf8ErrorMask16(__m128i v, __m128i prev1, __m128i prev2, __m128i prev3) {
  const auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const __m128i zero = _mm_setzero_si128();
  // Non-zero where a lead asks for a continuation byte here: a lead of any
  // length one byte before, of three or four bytes two before, of four
  // bytes three before.
  const __m128i wanted = _mm_or_si128(
      _mm_or_si128(_mm_subs_epu8(prev1, set(0xBF)), _mm_subs_epu8(prev2, set(0xDF))),
      _mm_subs_epu8(prev3, set(0xEF)));
  // Signed, the continuation bytes 0x80..0xBF are those below -64. A byte
  // is right when exactly one of "none wanted" and "continuation" holds.
  const __m128i cont = _mm_cmplt_epi8(v, set(0xC0));
  __m128i err = _mm_cmpeq_epi8(_mm_cmpeq_epi8(wanted, zero), cont);
  err = _mm_or_si128(err, _mm_cmpeq_epi8(_mm_and_si128(v, set(0xFE)), set(0xC0)));
  // The second byte's narrower ranges after E0, ED, F0 and F4 (signed
  // comparisons again; any byte that is no continuation is flagged above).
  err = _mm_or_si128(err, _mm_and_si128(_mm_cmpeq_epi8(prev1, set(0xE0)),
                                        _mm_cmplt_epi8(v, set(0xA0))));
  err = _mm_or_si128(err, _mm_and_si128(_mm_cmpeq_epi8(prev1, set(0xED)),
                                        _mm_cmpgt_epi8(v, set(0x9F))));
  err = _mm_or_si128(err, _mm_and_si128(_mm_cmpeq_epi8(prev1, set(0xF0)),
                                        _mm_cmplt_epi8(v, set(0x90))));
  err = _mm_or_si128(err, _mm_and_si128(_mm_cmpeq_epi8(prev1, set(0xF4)),
                                        _mm_cmpgt_epi8(v, set(0x8F))));
  const auto beyond = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, set(0xF4)), zero)));
  return static_cast<unsigned>(_mm_movemask_epi8(err)) | (~beyond & 0xFFFFu);
}
#endif

// True when `s` is entirely well-formed UTF-8: no overlong forms, no
// surrogate halves (U+D800..U+DFFF), nothing above U+10FFFF. Empty is valid.
// Most text is ASCII, so it steps over 32 bytes at a time while the blocks
// hold no high bit; text with other characters is tested 16 bytes at a time
// as a whole (each byte against the three before it), without stepping
// sequence by sequence. Texts too short for a block go byte-wise.
inline bool ValidUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 19) {
    const auto load = [p](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    const auto block_ok = [&](std::size_t at, __m128i v) {
      if (at != 0) return Utf8ErrorMask16(v, load(at - 1), load(at - 2), load(at - 3)) == 0;
      // Nothing is before the first byte: zeros stand for ASCII.
      alignas(16) unsigned char head[19] = {};
      std::memcpy(head + 3, p, 16);
      const auto at_head = [&head](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(head + k));
      };
      return Utf8ErrorMask16(v, at_head(2), at_head(1), at_head(0)) == 0;
    };
    // Whether the block before may have left a sequence open into this one.
    bool open = false;
    while (i + 16 <= n) {
      if (!open && i + 32 <= n) {
        const __m128i lo = load(i), hi = load(i + 16);
        if (_mm_movemask_epi8(_mm_or_si128(lo, hi)) == 0) {
          i += 32;
          continue;
        }
      }
      const __m128i v = load(i);
      const bool high = _mm_movemask_epi8(v) != 0;
      if ((open || high) && !block_ok(i, v)) return false;
      open = high;
      i += 16;
    }
    // The last 16 bytes, overlapping bytes already tested: a byte's test
    // depends only on it and the three before it.
    if (i < n && !block_ok(n - 16, load(n - 16))) return false;
    // A sequence cut short by the end.
    return p[n - 1] < 0xC0 && p[n - 2] < 0xE0 && p[n - 3] < 0xF0;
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
