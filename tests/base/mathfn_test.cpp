// The libm-free functions against libm itself (this test binary links it).
#include "base/mathfn.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace tolvin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Distance in units in the last place between two finite doubles of one sign.
std::int64_t UlpDistance(double a, double b) {
  const auto ia = static_cast<std::int64_t>(Bits(a));
  const auto ib = static_cast<std::int64_t>(Bits(b));
  return ia > ib ? ia - ib : ib - ia;
}

// Both roundings bit for bit equal to libm's at `x`; true when they are.
::testing::AssertionResult SameRounding(double x) {
  // volatile: the compiler must not fold libm's call into its own rounding.
  volatile double vx = x;
  const double want = std::round(vx);
  const long long want_ll = std::llround(vx);
  const double got = Round(x);
  const long long got_ll = LLRound(x);
  if (Bits(got) != Bits(want) && !(std::isnan(got) && std::isnan(want))) {
    return ::testing::AssertionFailure()
           << "Round(" << x << " = " << std::hexfloat << x << ") = " << got << ", libm " << want;
  }
  if (got_ll != want_ll) {
    return ::testing::AssertionFailure()
           << "LLRound(" << std::hexfloat << x << ") = " << got_ll << ", libm " << want_ll;
  }
  return ::testing::AssertionSuccess();
}

TEST(RoundTest, EdgeCasesMatchLibm) {
  const double edges[] = {
      0.0,
      0.5,
      1.5,
      2.5,
      0.49999999999999994,  // Just below a half: adding 0.5 first would round it up.
      std::nextafter(0.5, 1.0),
      1.0,
      0x1p-1074,
      std::numeric_limits<double>::min(),
      0x1p52 - 0.5,
      0x1p52 + 1,
      0x1p52 - 1.5,
      0x1p52,
      0x1p53,
      0x1p53 + 2,
      4503599627370495.5,
      0x1p62,
      0x1p63,
      std::nextafter(0x1p63, 0.0),
      0x1p64,
      1e300,
      std::numeric_limits<double>::max(),
      kInf,
  };
  for (double e : edges) {
    EXPECT_TRUE(SameRounding(e));
    EXPECT_TRUE(SameRounding(-e));
  }
  EXPECT_TRUE(SameRounding(kNaN));
  EXPECT_TRUE(SameRounding(-kNaN));
  EXPECT_TRUE(std::signbit(Round(-0.0)));
  EXPECT_TRUE(std::signbit(Round(-0.3)));
  EXPECT_EQ(LLRound(-0x1p63), std::numeric_limits<long long>::min());
  EXPECT_EQ(LLRound(kNaN), std::numeric_limits<long long>::min());
}

TEST(RoundTest, RandomDoublesMatchLibm) {
  std::mt19937_64 gen(20261215);
  std::uniform_int_distribution<int> exponent(-60, 70);
  std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
  int failures = 0;
  for (int i = 0; i < 3'000'000 && failures < 10; ++i) {
    // Varied magnitudes, and every tenth a raw bit pattern (any double).
    const double x =
        i % 10 == 0 ? std::bit_cast<double>(gen()) : std::ldexp(mantissa(gen), exponent(gen));
    // Halves are where rounding goes wrong; make plenty of them.
    const double y = i % 3 == 0 ? std::trunc(x) + std::copysign(0.5, x) : x;
    if (!SameRounding(y)) {
      ADD_FAILURE() << SameRounding(y).message();
      ++failures;
    }
  }
}

TEST(Log2Test, ExactOnPowersOfTwo) {
  for (int e = -1074; e <= 1023; ++e) {
    const double x = std::ldexp(1.0, e);
    ASSERT_EQ(Log2(x), static_cast<double>(e)) << "2^" << e;
  }
}

TEST(Log2Test, SpecialValues) {
  EXPECT_EQ(Log2(0.0), -kInf);
  EXPECT_EQ(Log2(kInf), kInf);
  EXPECT_TRUE(std::isnan(Log2(kNaN)));
  EXPECT_TRUE(std::isnan(Log2(-1.0)));
}

// Log2 against libm over `xs`: never more than one ulp apart; the number of
// inputs where they differ at all is printed.
void ExpectNearLibmLog2(const std::vector<double>& xs, const char* what) {
  int differ = 0;
  int failures = 0;
  for (double x : xs) {
    volatile double vx = x;
    const double want = std::log2(vx);
    const double got = Log2(x);
    if (got == want) continue;
    ++differ;
    // Across zero (log2 of values near 1) compare by absolute distance.
    const bool near = (std::signbit(got) == std::signbit(want) && UlpDistance(got, want) <= 1) ||
                      std::fabs(got - want) <= std::numeric_limits<double>::denorm_min();
    if (!near && failures++ < 10) {
      ADD_FAILURE() << what << ": Log2(" << std::hexfloat << x << ") = " << got << ", libm "
                    << want;
    }
  }
  std::printf("[ note     ] %s: %d of %zu differ from libm by one ulp\n", what, differ, xs.size());
}

TEST(Log2Test, IntegersWithinOneUlp) {
  std::vector<double> xs;
  for (int n = 1; n <= 100000; ++n) xs.push_back(n);
  ExpectNearLibmLog2(xs, "integers 1..100000");
}

TEST(Log2Test, RandomPositiveDoublesWithinOneUlp) {
  std::mt19937_64 gen(7);
  std::vector<double> xs;
  for (int i = 0; i < 1'000'000; ++i) {
    // Any positive finite double: random exponent and mantissa bits.
    double x = std::bit_cast<double>(gen() & 0x7fffffffffffffffULL);
    if (!std::isfinite(x) || x == 0) continue;
    xs.push_back(x);
  }
  // Near 1, where log2 is small and its relative accuracy is hardest.
  std::uniform_real_distribution<double> near_one(0.5, 2.0);
  for (int i = 0; i < 200'000; ++i) xs.push_back(near_one(gen));
  // What the entropy detector asks: p = c / n for counts of short strings.
  for (int n = 1; n <= 400; ++n) {
    for (int c = 1; c <= n; ++c) xs.push_back(static_cast<double>(c) / n);
  }
  ExpectNearLibmLog2(xs, "random positive doubles");
}

TEST(PowIntTest, BackoffBasesWithinOneUlp) {
  const double bases[] = {1.0, 1.1, 1.5, 1.6, 2.0, 2.5, 3.0, 0.5, 10.0, 1.0000001};
  for (double base : bases) {
    for (int n = 0; n <= 2000; ++n) {
      volatile double vb = base;
      const double want = std::pow(vb, n);
      const double got = PowInt(base, n);
      if (std::isinf(want)) {
        EXPECT_TRUE(std::isinf(got)) << base << "^" << n;
        continue;
      }
      if (want == 0) {
        // Underflow: both to zero or the least subnormals.
        EXPECT_LE(std::fabs(got), 0x1p-1073) << base << "^" << n;
        continue;
      }
      ASSERT_LE(UlpDistance(got, want), 1) << base << "^" << n << ": " << got << ", libm " << want;
    }
  }
  EXPECT_EQ(PowInt(2.0, 30), 1073741824.0);
  EXPECT_EQ(PowInt(3.0, 0), 1.0);
  EXPECT_EQ(PowInt(3.0, -2), 1.0);  // Below zero counts as none.
}

}  // namespace
}  // namespace tolvin
