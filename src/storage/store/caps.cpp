#include "storage/store/caps.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "base/saturate.h"

namespace tolvin::store {
namespace {

std::int64_t OrFallback(std::int64_t v, std::int64_t fallback) { return v > 0 ? v : fallback; }

}  // namespace

Caps ResolveCaps(const Configuration* section) {
  const Configuration empty;
  const Configuration& c = section != nullptr ? *section : empty;
  Caps caps;
  caps.records.MaxBytes = OrFallback(c.MaxBytes, kFallbackMaxBytes);
  caps.records.MaxRecords = static_cast<int>(
      std::min<std::int64_t>(OrFallback(c.MaxRecords, kFallbackMaxRecords), INT_MAX));
  if (c.MaxAgeDays > 0) caps.records.MaxAge = SaturatingDuration<std::chrono::days>(c.MaxAgeDays);
  caps.max_trace_counters = std::max<std::int64_t>(
      OrFallback(c.MaxTraceCounters, kFallbackMaxTraceCounters), caps.records.MaxRecords);
  caps.dead_letter_max_bytes = OrFallback(c.DeadLetterMaxBytes, kFallbackDeadLetterMaxBytes);
  caps.dead_letter_max_records = OrFallback(c.DeadLetterMaxRecords, kFallbackDeadLetterMaxRecords);
  caps.max_tail_cursors = OrFallback(c.MaxTailCursors, kFallbackMaxTailCursors);
  return caps;
}

}  // namespace tolvin::store
