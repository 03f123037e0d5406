// Small text helpers on ASCII, shared so that every reader of files,
// headers and payloads trims and compares the same way. Header-only and
// free of static state: the hook's start-up path uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin {

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `s` without leading and trailing kAsciiSpace.
constexpr std::string_view TrimSpace(std::string_view s) {
  const std::size_t b = s.find_first_not_of(kAsciiSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kAsciiSpace) - b + 1);
}

// `c` with an ASCII capital made lower case; other bytes as they are.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `s` with its ASCII capitals made lower case.
inline std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Equal when ASCII letters are compared without case; other bytes exactly.
constexpr bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Whether `s` holds `lower` (written in lower case) with the case of its
// ASCII letters ignored: what ToLowerAscii(s).find(lower) tells, without
// the copy.
constexpr bool ContainsFoldAscii(std::string_view s, std::string_view lower) {
  if (lower.empty()) return true;
  if (s.size() < lower.size()) return false;
  for (std::size_t i = 0; i + lower.size() <= s.size(); ++i) {
    if (LowerAscii(s[i]) != lower[0]) continue;
    std::size_t k = 1;
    while (k < lower.size() && LowerAscii(s[i + k]) == lower[k]) ++k;
    if (k == lower.size()) return true;
  }
  return false;
}

// Whether `s` ends with `lower` (written in lower case), ASCII letters
// compared without case.
constexpr bool EndsWithFoldAscii(std::string_view s, std::string_view lower) {
  if (s.size() < lower.size()) return false;
  s.remove_prefix(s.size() - lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (LowerAscii(s[i]) != lower[i]) return false;
  }
  return true;
}

// Whether `s` holds a byte past ASCII; read thirty-two bytes at a time
// (eight without SSE2), since most texts are ASCII throughout and are read
// whole.
inline bool HasNonAsciiByte(std::string_view s) {
  std::uint64_t any = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i high = _mm_setzero_si128();
  for (; i + 32 <= s.size(); i += 32) {
    const auto* p = reinterpret_cast<const __m128i*>(s.data() + i);
    high = _mm_or_si128(high, _mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)));
  }
  if (_mm_movemask_epi8(high) != 0) return true;
#endif
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    any |= w;
  }
  for (; i < s.size(); ++i) any |= static_cast<unsigned char>(s[i]);
  return (any & 0x8080808080808080ull) != 0;
}

}  // namespace tolvin
