// The local sink's options: the `local` section of the daemon's
// configuration, which the configuration's key table binds into directly.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/saturate.h"

namespace tolvin::localsink {

struct Configuration {
  std::int64_t max_bytes = 0;     // "max_bytes": rotation threshold; <= 0: 128 MiB.
  std::int64_t max_backups = 0;   // "max_backups": rotated files kept; < 1: 1.
  std::int64_t max_age_days = 0;  // "max_age_days": older rotated files go; <= 0: none.

  // days × 24 h; 0 when not positive (no pruning by age).
  std::chrono::nanoseconds MaxAge() const {
    return SaturatingDuration<std::chrono::days>(std::max<std::int64_t>(max_age_days, 0));
  }
};

}  // namespace tolvin::localsink
