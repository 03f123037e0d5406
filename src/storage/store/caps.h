// The event store's effective limits, resolved from its configuration
// section with the store's fallbacks.
#pragma once

#include <cstdint>

#include "platform/retention/retention.h"
#include "storage/store/configuration.h"

namespace tolvin::store {

inline constexpr std::int64_t kFallbackMaxBytes = 805306368;  // 768 MiB
inline constexpr int kFallbackMaxRecords = 100000;
inline constexpr std::int64_t kFallbackMaxTraceCounters = 100000;
inline constexpr std::int64_t kFallbackDeadLetterMaxBytes = 67108864;  // 64 MiB
inline constexpr std::int64_t kFallbackDeadLetterMaxRecords = 10000;
inline constexpr std::int64_t kFallbackMaxTailCursors = 10000;

struct Caps {
  retention::Caps records;  // Bytes, count and age of the records.
  std::int64_t max_trace_counters = 0;
  std::int64_t dead_letter_max_bytes = 0;
  std::int64_t dead_letter_max_records = 0;
  std::int64_t max_tail_cursors = 0;
};

// The caps for `section` (null: no section). A zero or negative value picks
// the fallback, so only the age cap can be off; the trace-counter cap is
// never below the record cap, so one orphan sweep always brings the counters
// back under it.
Caps ResolveCaps(const Configuration* section);

}  // namespace tolvin::store
