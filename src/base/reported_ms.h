// Durations that tools report (how long a tool call, a thought or a subagent
// took), as events keep them: whole milliseconds from 0 to
// kMaxReportedMs. Every tool's mapping goes through these, so a value the
// tool got wrong cannot wrap into a negative or absurd duration.
//
// A value outside the range (negative, not a number, infinite, or longer
// than a year) is dropped, not clamped: no tool call lasts a year, so such a
// number is a fault or a sentinel, and any clamped value would read as a
// measurement.
#pragma once

#include <cstdint>
#include <optional>

#include "base/mathfn.h"

namespace tolvin {

inline constexpr std::int64_t kMaxReportedMs = std::int64_t{365} * 24 * 3600 * 1000;

// Whole milliseconds, as given.
constexpr std::optional<std::int64_t> ReportedMs(std::int64_t ms) {
  if (ms < 0 || ms > kMaxReportedMs) return std::nullopt;
  return ms;
}

// Fractional milliseconds, rounded half away from zero.
inline std::optional<std::int64_t> ReportedMs(double ms) {
  // Also false for NaN; the bound is checked before the conversion, so no
  // value past 2^63 reaches it.
  if (!(ms >= 0 && ms <= static_cast<double>(kMaxReportedMs))) return std::nullopt;
  return ReportedMs(static_cast<std::int64_t>(LLRound(ms)));
}

// Seconds and nanoseconds (as Rust's Duration serialises), in whole
// milliseconds; both parts must be in range on their own.
constexpr std::optional<std::int64_t> ReportedMsOf(std::int64_t secs, std::int64_t nanos) {
  if (secs < 0 || secs > kMaxReportedMs / 1000 || nanos < 0 || nanos >= 1000000000) {
    return std::nullopt;
  }
  return ReportedMs(secs * 1000 + nanos / 1000000);
}

}  // namespace tolvin
