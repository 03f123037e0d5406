// A search for a fixed string of two bytes or more that reads sixteen
// positions at a time: a position is looked at only where both the needle's
// first and its last byte stand, which few positions of a text hold even
// when each byte alone is common ("i" and "t" of "ingerprint").
#pragma once

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin::redact {

// text.find(needle, from).
inline std::size_t FindNeedle(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t n = text.size(), m = needle.size();
  if (m < 2) return text.find(needle, from);
  if (from > n || m > n - from) return std::string_view::npos;
  const char* p = text.data();
  const char head = needle.front(), tail = needle.back();
  const char* middle = needle.data() + 1;
  const std::size_t inner = m - 2;
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i heads = _mm_set1_epi8(head), tails = _mm_set1_epi8(tail);
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
    auto both = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, heads), _mm_cmpeq_epi8(b, tails))));
    while (both != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(both));
      if (std::memcmp(p + at + 1, middle, inner) == 0) return at;
      both &= both - 1;
    }
  }
#endif
  for (; i + m <= n; ++i) {
    if (p[i] == head && p[i + m - 1] == tail && std::memcmp(p + i + 1, middle, inner) == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace tolvin::redact
