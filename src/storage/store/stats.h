// The store's statistics for the health report: queue depth, losses all-time
// and recent, and the spool's counters and seals.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/status.h"

namespace tolvin::store {

inline const Status ErrSpoolDropNeedsReason =
    Status::Sentinel([] { return "store: spool drop needs a reason"; });
inline const Status ErrSpoolSealNeedsEntry =
    Status::Sentinel([] { return "store: spool seal needs an entry name"; });

// Seal values: an entry whose events are stored but whose file is not yet
// deleted; otherwise the seal holds the drop reason (a tombstone).
inline constexpr std::string_view kSealCommitted = "committed";

// Losses on the five UTC dates from three days before today to tomorrow.
struct RecentLoss {
  std::int64_t undelivered_evicted = 0;
  std::int64_t dead_lettered = 0;
  // By drop reason; absent when there was none.
  std::optional<std::map<std::string, std::int64_t>> spool_dropped = {};
  // The latest loss of each kind, all time; the zero time when none.
  Clock::WallTime last_evicted_at{};
  Clock::WallTime last_dead_lettered_at{};
  Clock::WallTime last_spool_dropped_at{};  // Over every reason.
};

struct Stats {
  std::int64_t depth = 0;                // Records stored.
  std::int64_t in_flight = 0;            // Stored records a read has handed out.
  std::int64_t undelivered_evicted = 0;  // All time.
  std::int64_t dead_lettered = 0;        // All time.
  std::int64_t dead_letter_depth = 0;    // Dead letters kept now.
  std::uint64_t event_counter = 0;       // The last global sequence number issued.
  std::int64_t active_trace_count = 0;   // Session counters kept.
  // All-time spool losses by reason; absent when there was none.
  std::optional<std::map<std::string, std::int64_t>> spool_dropped = {};
  RecentLoss recent = {};
  std::int64_t spool_lock_retries = 0;  // Stored and not yet stored.
  std::int64_t spool_sealed = 0;        // Seals kept.
  std::int64_t spool_unflushed = 0;     // All time: entries hooks renamed into place unflushed.
  // All time: records stored with a payload that did not decode.
  std::int64_t undecodable_payloads = 0;
};

}  // namespace tolvin::store
