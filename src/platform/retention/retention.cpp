#include "platform/retention/retention.h"

namespace tolvin::retention {

bool Caps::Enabled() const { return MaxBytes > 0 || MaxRecords > 0 || MaxAge.count() > 0; }

bool Caps::OverBytes(std::int64_t bytes) const { return MaxBytes > 0 && bytes > MaxBytes; }

bool Caps::OverRecords(std::int64_t records) const {
  return MaxRecords > 0 && records > MaxRecords;
}

bool Caps::OverAge(std::chrono::system_clock::time_point oldest,
                   std::chrono::system_clock::time_point now) const {
  if (MaxAge.count() <= 0 || oldest == kNoTime) return false;
  // Compare in nanoseconds: system_clock's own period may be coarser.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - oldest) > MaxAge;
}

bool Caps::Exceeded(std::int64_t bytes, std::int64_t records,
                    std::chrono::system_clock::time_point oldest,
                    std::chrono::system_clock::time_point now) const {
  return OverBytes(bytes) || OverRecords(records) || OverAge(oldest, now);
}

}  // namespace tolvin::retention
