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
  caps.records.max_bytes = OrFallback(c.max_bytes, kFallbackMaxBytes);
  caps.records.max_records = static_cast<int>(
      std::min<std::int64_t>(OrFallback(c.max_records, kFallbackMaxRecords), INT_MAX));
  if (c.max_age_days > 0) caps.records.max_age = SaturatingDuration<std::chrono::days>(c.max_age_days);
  caps.max_trace_counters = std::max<std::int64_t>(
      OrFallback(c.max_trace_counters, kFallbackMaxTraceCounters), caps.records.max_records);
  caps.dead_letter_max_bytes = OrFallback(c.dead_letter_max_bytes, kFallbackDeadLetterMaxBytes);
  caps.dead_letter_max_records = OrFallback(c.dead_letter_max_records, kFallbackDeadLetterMaxRecords);
  caps.max_tail_cursors = OrFallback(c.max_tail_cursors, kFallbackMaxTailCursors);
  return caps;
}

}  // namespace tolvin::store
