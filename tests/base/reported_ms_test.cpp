#include "base/reported_ms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tolvin {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

TEST(ReportedMsTest, OutOfRangeDurationsAreDroppedWhateverTheirForm) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> got;
    std::optional<std::int64_t> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"whole ms", ReportedMs(std::int64_t{1234}), 1234},
      {"zero", ReportedMs(std::int64_t{0}), 0},
      {"negative", ReportedMs(std::int64_t{-1}), std::nullopt},
      {"int64 max", ReportedMs(kI64Max), std::nullopt},
      {"int64 min", ReportedMs(kI64Min), std::nullopt},
      {"a year", ReportedMs(kMaxReportedMs), kMaxReportedMs},
      {"past a year", ReportedMs(kMaxReportedMs + 1), std::nullopt},
      {"fraction rounds half up", ReportedMs(12.5), 13},
      {"fraction rounds down", ReportedMs(12.4), 12},
      {"2^63 as a double", ReportedMs(9223372036854775807.0), std::nullopt},
      {"1e300", ReportedMs(1e300), std::nullopt},
      {"negative double", ReportedMs(-0.4), std::nullopt},
      {"infinity", ReportedMs(inf), std::nullopt},
      {"NaN", ReportedMs(std::nan("")), std::nullopt},
      {"secs and nanos", ReportedMsOf(2, 345678901), 2345},
      {"secs past a year", ReportedMsOf(kI64Max / 1000 + 1, 0), std::nullopt},
      {"secs that would overflow", ReportedMsOf(kI64Max, 999999999), std::nullopt},
      {"negative secs", ReportedMsOf(-1, 0), std::nullopt},
      {"nanos past a second", ReportedMsOf(1, 1000000000), std::nullopt},
      {"negative nanos", ReportedMsOf(1, -1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace tolvin
