// The slots of sixteen positions from the three bytes at each, for the
// keyword indexes that look a text's word starts up by a three-byte key.
#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tolvin::redact {

// slots[k] = (w0*b[k] + w1*b[k+1] + w2*b[k+2]) mod 2^16 >> kShift, each
// byte with its 0x20 bit set (so case does not count), for k in 0..15.
// Reads p[0..17]; `weights` are the three multipliers.
template <int kShift>
inline void WeighSixteen(const char* p, const std::array<std::uint16_t, 3>& weights,
                         std::uint16_t (&slots)[16]) {
  const __m128i coarse = _mm_set1_epi8(0x20), zero = _mm_setzero_si128();
  const __m128i w0 = _mm_set1_epi16(static_cast<short>(weights[0]));
  const __m128i w1 = _mm_set1_epi16(static_cast<short>(weights[1]));
  const __m128i w2 = _mm_set1_epi16(static_cast<short>(weights[2]));
  const __m128i b0 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), coarse);
  const __m128i b1 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), coarse);
  const __m128i b2 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), coarse);
  const auto weigh = [&](__m128i c0, __m128i c1, __m128i c2) {
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(c0, w0), _mm_mullo_epi16(c1, w1)), _mm_mullo_epi16(c2, w2));
    if constexpr (kShift == 0) {
      return sum;
    } else {
      return _mm_srli_epi16(sum, kShift);
    }
  };
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(slots),
      weigh(_mm_unpacklo_epi8(b0, zero), _mm_unpacklo_epi8(b1, zero), _mm_unpacklo_epi8(b2, zero)));
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(slots + 8),
      weigh(_mm_unpackhi_epi8(b0, zero), _mm_unpackhi_epi8(b1, zero), _mm_unpackhi_epi8(b2, zero)));
}

}  // namespace tolvin::redact

#endif
