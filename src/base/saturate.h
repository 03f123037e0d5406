// Products and durations of configured counts (days, seconds, megabytes)
// that saturate at the bounds of the result instead of wrapping: a setting
// too large to represent means "as much as can be", never a small or
// negative number. Every such conversion goes through these.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace tolvin {

// a × b, or the bound on the product's side of zero when it does not fit.
constexpr std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
}

// `count` units of `Unit` (e.g. std::chrono::days) in nanoseconds, the
// program's duration, saturated at its bounds.
template <typename Unit>
constexpr std::chrono::nanoseconds SaturatingDuration(std::int64_t count) {
  return std::chrono::nanoseconds(
      SaturatingMul(count, std::chrono::duration_cast<std::chrono::nanoseconds>(Unit(1)).count()));
}

}  // namespace tolvin
