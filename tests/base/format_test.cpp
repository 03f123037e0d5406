#include "base/format.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

using namespace std::chrono_literals;

TEST(FormatTest, Durations) {
  struct Case {
    std::chrono::nanoseconds in;
    const char* want;
  };
  const Case cases[] = {
      {0s, "0s"},       {60s, "1m0s"},      {31s, "31s"},       {1500ms, "1.5s"},
      {250ms, "250ms"}, {3600s, "1h0m0s"},  {7ns, "7ns"},       {1500ns, "1.5µs"},
      {-2s, "-2s"},     {90min, "1h30m0s"}, {1001ms, "1.001s"}, {1ns + 1s, "1.000000001s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.in), c.want) << c.want;
}

TEST(FormatTest, Quote) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  EXPECT_EQ(Quote("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
  EXPECT_EQ(Quote(std::string("\x1b\xff", 2)), "\"\\x1b\\xff\"");
  EXPECT_EQ(Quote("é"), "\"é\"");
  EXPECT_EQ(Quote("\u2028"), "\"\\u2028\"");
}

TEST(FormatTest, ModesAndOctal) {
  EXPECT_EQ(FormatOctal(0755), "0755");
  EXPECT_EQ(FormatOctal(0), "0");
  EXPECT_EQ(ModeText(S_IFLNK), "L---------");
  EXPECT_EQ(ModeText(S_IFCHR), "Dc---------");
  EXPECT_EQ(ModeText(S_IFDIR | 0755), "drwxr-xr-x");
  EXPECT_EQ(ModeText(S_IFREG | 0600), "-rw-------");
  EXPECT_EQ(ModeText(S_IFIFO), "p---------");
}

TEST(FormatTest, RFC3339Nano) {
  auto t = FromUnixNanos(1'767'225'600'500'000'000);  // 2026-01-01T00:00:00.5Z
  EXPECT_EQ(FormatRFC3339Nano(t), "2026-01-01T00:00:00.5Z");
  EXPECT_EQ(FormatRFC3339Nano(FromUnixNanos(1'767'225'600'000'000'001)),
            "2026-01-01T00:00:00.000000001Z");
  EXPECT_EQ(UnixNanos(t), 1'767'225'600'500'000'000);
}

TEST(FormatTest, ParseRFC3339NanoRoundTripsAndRefusesOddText) {
  for (std::int64_t ns : {std::int64_t{1'767'225'600'000'000'001},
                          std::int64_t{1'767'225'600'500'000'000}, std::int64_t{0}}) {
    auto t = FromUnixNanos(ns);
    auto back = ParseRFC3339Nano(FormatRFC3339Nano(t));
    ASSERT_TRUE(back.has_value()) << ns;
    EXPECT_EQ(UnixNanos(*back), ns);
  }
  auto off = ParseRFC3339Nano("2026-01-01T01:30:00+01:30");
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(UnixNanos(*off), std::int64_t{1'767'225'600} * 1'000'000'000);
  for (std::string_view bad : {"", "2026-01-01", "2026-01-01T00:00:00", "2026-01-01T00:00:00.Z",
                               "2026-01-01T00:00:00.1234567890Z", "2026-13-01T00:00:00Z",
                               "2026-01-01T00:00:00Zx", "x026-01-01T00:00:00Z"}) {
    EXPECT_FALSE(ParseRFC3339Nano(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tolvin
