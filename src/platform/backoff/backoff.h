// Exponential backoff with jitter: the delay rule shared by the supervised
// workers' restarts and by every retry loop that paces itself (spool drain,
// delivery). A Schedule is a plain value; Delay is a pure function of the
// attempt and a random number, so callers and tests control both.
#pragma once

#include <chrono>

namespace tolvin::backoff {

struct Schedule {
  std::chrono::nanoseconds initial{0};  // Delay for attempt 0.
  std::chrono::nanoseconds max{0};      // Upper bound of every delay; <= 0: none.
  double multiplier = 0;                // Growth factor per attempt.
  double jitter = 0;                    // Relative spread; <= 0: none.

  // The delay for attempt `n` (a negative n counts as 0) with the random
  // number `r` in [0, 1): initial * multiplier^n, capped at max, then spread
  // by (1 + (2r - 1) * jitter), floored at 0 and capped at max again, so the
  // jitter never takes a delay above max. Computed in double nanoseconds and
  // truncated toward zero.
  std::chrono::nanoseconds Delay(int n, double r) const;
};

// The pace of retrying what only time mends (a control plane that is down, a
// full disk): 1 s, doubling to at most 60 s, spread by up to 20 % either way.
inline constexpr Schedule kRetry{std::chrono::seconds(1), std::chrono::seconds(60), 2.0, 0.2};

// 53 random bits scaled into [0, 1), from one process-wide pseudo-random
// source seeded from the kernel. Safe for concurrent use.
double Rand();

}  // namespace tolvin::backoff
