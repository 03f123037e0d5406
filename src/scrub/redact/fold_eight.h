// ASCII lower-casing of eight bytes held in one word, for the keyword
// indexes that compare a text's bytes to their words eight at a time.
#pragma once

#include <cstdint>

namespace tolvin::redact {

// The 0x20 bit set on each byte from "A" to "Z"; every other byte, UTF-8's
// included, as it was.
inline std::uint64_t FoldEight(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  const std::uint64_t low = x & ~kHigh;
  const std::uint64_t at_least_a = low + (0x80 - 'A') * kOnes;
  const std::uint64_t beyond_z = low + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = at_least_a & ~beyond_z & ~x & kHigh;
  return x | (upper >> 2);
}

}  // namespace tolvin::redact
