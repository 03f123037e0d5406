#include "storage/store/caps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace tolvin::store {
namespace {

using std::chrono::hours;

TEST(CapsTest, FallbacksAndTheTraceCounterFloor) {
  const Configuration s{.max_records = 100000, .max_trace_counters = 10, .max_tail_cursors = 0};
  const Caps caps = ResolveCaps(&s);
  EXPECT_EQ(caps.max_trace_counters, 100000);
  EXPECT_EQ(caps.max_tail_cursors, 10000);
  EXPECT_EQ(caps.records.max_bytes, 805306368);
  EXPECT_EQ(caps.records.max_age, hours(0));
  EXPECT_EQ(caps.dead_letter_max_bytes, 67108864);
  EXPECT_EQ(caps.dead_letter_max_records, 10000);

  const Configuration small{.max_records = 5, .max_trace_counters = 10};
  EXPECT_EQ(ResolveCaps(&small).max_trace_counters, 10);
  const Configuration week{.max_age_days = 7};
  EXPECT_EQ(ResolveCaps(&week).records.max_age, hours(168));
  EXPECT_EQ(ResolveCaps(nullptr).records.max_records, 100000);
}

TEST(CapsTest, AnAgeTooLargeForADurationSaturates) {
  const Configuration huge{.max_age_days = std::numeric_limits<std::int64_t>::max() / 2};
  EXPECT_EQ(ResolveCaps(&huge).records.max_age, std::chrono::nanoseconds::max());
}

}  // namespace
}  // namespace tolvin::store
