#include "base/saturate.h"

#include <limits>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(SaturateTest, ProductsStopAtTheBoundOfTheirSign) {
  struct Case {
    std::int64_t a, b, want;
  };
  const Case cases[] = {
      {0, kMax, 0},           {3, 7, 21},          {-3, 7, -21},
      {kMax, 2, kMax},        {kMax, -2, kMin},    {kMin, -1, kMax},
      {24'000'000, 3'600'000'000'000, kMax},       {-24'000'000, 3'600'000'000'000, kMin},
      {kMax, 1, kMax},        {kMin, 1, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
    EXPECT_EQ(SaturatingMul(c.a, c.b), c.want);
  }
}

TEST(SaturateTest, DurationsInNanosecondsSaturate) {
  using std::chrono::days;
  EXPECT_EQ(SaturatingDuration<days>(2), days(2));
  EXPECT_EQ(SaturatingDuration<std::chrono::seconds>(-5), std::chrono::seconds(-5));
  EXPECT_EQ(SaturatingDuration<days>(106751), days(106751));  // The last whole day that fits.
  EXPECT_EQ(SaturatingDuration<days>(106752).count(), kMax);
  EXPECT_EQ(SaturatingDuration<days>(213504).count(), kMax);
  EXPECT_EQ(SaturatingDuration<std::chrono::seconds>(kMin).count(), kMin);
}

}  // namespace
}  // namespace tolvin
