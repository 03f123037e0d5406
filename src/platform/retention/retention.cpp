#include "platform/retention/retention.h"

namespace tolvin::retention {

bool Caps::Enabled() const { return max_bytes > 0 || max_records > 0 || max_age.count() > 0; }

bool Caps::OverBytes(std::int64_t bytes) const { return max_bytes > 0 && bytes > max_bytes; }

bool Caps::OverRecords(std::int64_t records) const {
  return max_records > 0 && records > max_records;
}

bool Caps::OverAge(std::chrono::system_clock::time_point oldest,
                   std::chrono::system_clock::time_point now) const {
  if (max_age.count() <= 0 || oldest == kNoTime) return false;
  // Compare in nanoseconds: system_clock's own period may be coarser.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - oldest) > max_age;
}

bool Caps::Exceeded(std::int64_t bytes, std::int64_t records,
                    std::chrono::system_clock::time_point oldest,
                    std::chrono::system_clock::time_point now) const {
  return OverBytes(bytes) || OverRecords(records) || OverAge(oldest, now);
}

}  // namespace tolvin::retention
