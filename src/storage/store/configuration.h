// The store's options: the `store` section of the daemon's configuration,
// which the configuration's key table binds into directly.
#pragma once

#include <cstdint>

namespace tolvin::store {

// Every field is read together when the store's caps are resolved; zero (or
// a negative value) selects the store's fallback for that cap.
struct Configuration {
  std::int64_t max_bytes = 0;                // "max_bytes": in-use record data.
  std::int64_t max_records = 0;              // "max_records": stored records.
  std::int64_t max_age_days = 0;             // "max_age_days": 0 means no age cap.
  std::int64_t max_trace_counters = 0;       // "max_trace_counters".
  std::int64_t dead_letter_max_bytes = 0;    // "deadletter_max_bytes".
  std::int64_t dead_letter_max_records = 0;  // "deadletter_max_records".
  std::int64_t max_tail_cursors = 0;         // "max_tail_cursors".
};

}  // namespace tolvin::store
