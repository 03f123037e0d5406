// Retention caps shared by the bounded collections (the spool directory, the
// event store's records, the local events file's backups): a size, a count
// and an age limit, each of which may be off. Every test is strictly
// greater-than: a collection exactly at a cap is within it.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolvin::retention {

// The time that stands for "no item at all": the default-constructed
// time_point (the Unix epoch). A collection whose oldest time is kNoTime is
// empty and never over age. Every owner of caps (spool, store, local sink)
// reports an empty collection's oldest time as kNoTime.
inline constexpr std::chrono::system_clock::time_point kNoTime{};

// A plain value passed by copy. A field of zero or less switches its limit
// off. Owners fill the fields from their configuration after their own
// fallbacks.
struct Caps {
  std::int64_t max_bytes = 0;
  int max_records = 0;
  std::chrono::nanoseconds max_age{0};

  // At least one limit is on.
  bool Enabled() const;
  // MaxBytes is on and `bytes` is greater than it.
  bool OverBytes(std::int64_t bytes) const;
  // MaxRecords is on and `records` is greater than it.
  bool OverRecords(std::int64_t records) const;
  // MaxAge is on, `oldest` is not kNoTime, and now - oldest is greater than
  // MaxAge (a clock that went back, now before oldest, is never over age).
  bool OverAge(std::chrono::system_clock::time_point oldest,
               std::chrono::system_clock::time_point now) const;
  // OverBytes, OverRecords or OverAge, tested in that order.
  bool Exceeded(std::int64_t bytes, std::int64_t records,
                std::chrono::system_clock::time_point oldest,
                std::chrono::system_clock::time_point now) const;
};

}  // namespace tolvin::retention
