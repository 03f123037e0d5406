#include "platform/retention/retention.h"

#include <gtest/gtest.h>

namespace tolvin::retention {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

TEST(CapsTest, EnabledWhenAnyLimitIsPositive) {
  EXPECT_FALSE(Caps{}.Enabled());
  EXPECT_FALSE((Caps{.max_bytes = -1, .max_records = -5, .max_age = -1s}.Enabled()));
  EXPECT_TRUE(Caps{.max_bytes = 1}.Enabled());
  EXPECT_TRUE(Caps{.max_records = 1}.Enabled());
  EXPECT_TRUE(Caps{.max_age = 1ns}.Enabled());
}

TEST(CapsTest, CountsAreStrictlyGreater) {
  const Caps caps{.max_bytes = 100, .max_records = 20000};
  EXPECT_FALSE(caps.OverBytes(100));
  EXPECT_TRUE(caps.OverBytes(101));
  EXPECT_FALSE(caps.OverRecords(20000));
  EXPECT_TRUE(caps.OverRecords(20001));

  const Caps off{.max_bytes = 0, .max_records = -3};  // Negative behaves as zero.
  EXPECT_FALSE(off.OverBytes(INT64_MAX));
  EXPECT_FALSE(off.OverRecords(INT64_MAX));
}

TEST(CapsTest, OverAge) {
  const Time now = Time{} + std::chrono::hours(24 * 365 * 50);
  const Caps caps{.max_age = 10min};
  struct Case {
    const char* name;
    Caps caps;
    Time oldest;
    bool want;
  } cases[] = {
      {"exactly at the cap", caps, now - 10min, false},
      {"one nanosecond over", caps, now - 10min - 1ns, true},
      {"no item at all", caps, kNoTime, false},
      {"no item, tiny cap", Caps{.max_age = 1ns}, kNoTime, false},
      {"clock went back", caps, now + 1h, false},
      {"age limit off", Caps{.max_age = 0s}, now - 1000h, false},
      {"negative age limit", Caps{.max_age = -1s}, now - 1000h, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.caps.OverAge(c.oldest, now), c.want) << c.name;
}

TEST(CapsTest, Exceeded) {
  const Time now = Time{} + std::chrono::hours(1000);
  const Caps caps{.max_bytes = 128, .max_records = 3, .max_age = 600s};
  EXPECT_FALSE(caps.Exceeded(128, 3, now - 600s, now));
  EXPECT_TRUE(caps.Exceeded(129, 0, kNoTime, now));
  EXPECT_TRUE(caps.Exceeded(0, 4, kNoTime, now));
  EXPECT_TRUE(caps.Exceeded(0, 0, now - 601s, now));
  EXPECT_FALSE(Caps{}.Exceeded(INT64_MAX, INT64_MAX, Time{} + 1ns, now));
}

}  // namespace
}  // namespace tolvin::retention
