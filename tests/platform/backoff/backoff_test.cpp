#include "platform/backoff/backoff.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvin::backoff {
namespace {

using namespace std::chrono_literals;

constexpr Schedule kRestarts{.initial = 1s, .max = 30s, .multiplier = 2, .jitter = 0.2};

TEST(ScheduleTest, DelayTable) {
  const Schedule exact{.initial = 1s, .max = 30s, .multiplier = 2, .jitter = 0};
  const Schedule unbounded{.initial = 1s, .max = 0s, .multiplier = 2, .jitter = 0};
  struct Case {
    std::string name;
    Schedule s;
    int n;
    double r;
    std::chrono::nanoseconds want;
  };
  const Case cases[] = {
      {"attempt 0", exact, 0, 0.5, 1s},
      {"doubles", exact, 3, 0.9, 8s},
      {"capped", exact, 5, 0.0, 30s},
      {"negative attempt counts as 0", exact, -4, 0.5, 1s},
      {"no bound", unbounded, 10, 0.5, 1024s},
      {"huge attempt saturates", unbounded, 5000, 0.5,
       std::chrono::nanoseconds(9'200'000'000'000'000'000)},
      {"jitter low end", kRestarts, 0, 0.0, 800ms},
      {"jitter middle", kRestarts, 2, 0.5, 4s},
      {"jitter never above max", kRestarts, 10, 0.999999, 30s},
      {"jitter below max at the cap", kRestarts, 10, 0.0, 24s},
      {"truncated to whole ns", Schedule{.initial = 3ns, .max = 0s, .multiplier = 1.5}, 1, 0, 4ns},
      {"negative jitter is none", Schedule{.initial = 1s, .max = 0s, .multiplier = 1, .jitter = -1},
       0, 0, 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.s.Delay(c.n, c.r), c.want);
  }
}

TEST(ScheduleTest, RestartDelaysStayWithinTwentyPercentAndTheCap) {
  const double want[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (int i = 0; i < 2000; ++i) {
    int n = i % 8;
    double r = Rand();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    auto d = std::chrono::duration<double>(kRestarts.Delay(n, r)).count();
    EXPECT_GE(d, want[n] * 0.8 - 1e-9);
    EXPECT_LE(d, std::min(want[n] * 1.2, 30.0));
  }
}

}  // namespace
}  // namespace tolvin::backoff
