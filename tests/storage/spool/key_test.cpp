#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "storage/spool/spool.h"

namespace tolvin::spool {
namespace {

const std::regex kKeyPattern("^[0-9]{19}-[0-9a-f]+-[0-9a-f]{8}$");

std::string PidHex() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(::getpid()));
  return buf;
}

TEST(KeyTest, CarriesTimePidAndRandomPart) {
  const struct {
    std::int64_t ns;
    std::string prefix;
    std::int64_t fire;
  } cases[] = {
      {.ns = 1234, .prefix = "0000000000000001234-", .fire = 1234},
      {.ns = 0, .prefix = "0000000000000000000-", .fire = 0},
      {.ns = -5'000'000'000, .prefix = "0000000000000000000-", .fire = 0},  // 1969.
      {.ns = 1'760'000'000'123'456'789,
       .prefix = "1760000000123456789-",
       .fire = 1'760'000'000'123'456'789},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    const std::string key = NewKeyAt(FromUnixNanos(c.ns));
    EXPECT_TRUE(std::regex_match(key, kKeyPattern)) << key;
    EXPECT_EQ(key.substr(0, 20), c.prefix);
    EXPECT_EQ(key.substr(20, key.size() - 20 - 9), PidHex());
    EXPECT_EQ(FireNanos(key), std::make_pair(c.fire, true));
  }
  EXPECT_TRUE(std::regex_match(NewKey(), kKeyPattern));
}

TEST(KeyTest, SortByNameInTimeOrderAndNeverRepeat) {
  const std::int64_t times[] = {9, 10, 999'999'999, 1'000'000'000, 1'700'000'000'000'000'000};
  std::vector<std::string> keys;
  for (std::int64_t t : times) keys.push_back(NewKeyAt(FromUnixNanos(t)));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // Same nanosecond, same process: the time and pid parts are fixed, and 32
  // random bits set the keys apart. Those bits may repeat (a birthday clash
  // among 1000 keys is about one in 8000), so what is guaranteed is the form
  // and that the suffix is drawn afresh each time: a stuck or weak source
  // would repeat far more often than twice.
  const std::string prefix = fmt::format("0000000000000000042-{:x}-", ::getpid());
  std::set<std::string> same;
  const auto t = FromUnixNanos(42);
  for (int i = 0; i < 1000; ++i) {
    const std::string key = NewKeyAt(t);
    ASSERT_TRUE(key.starts_with(prefix)) << key;
    ASSERT_EQ(key.size(), prefix.size() + 8) << key;
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << key;
    same.insert(key);
  }
  EXPECT_GE(same.size(), 998u);
}

TEST(KeyTest, FireNanosParsesTheFirstPart) {
  const struct {
    std::string text;
    std::int64_t ns;
    bool ok;
  } cases[] = {
      {"12-x", 12, true},
      {"12-", 12, true},
      {"0000000000000001234-1f-deadbeef.ev", 1234, true},
      {"0000000000000000000-1-00000000", 0, true},
      {"abc", 0, false},
      {"1234", 0, false},  // No "-".
      {"", 0, false},
      {"-12", 0, false},  // Empty first part.
      {"1x-2", 0, false},
      {"abc-12", 0, false},
      {"99999999999999999999-x", 0, false},  // Beyond 64 bits.
      {"9223372036854775807-x", INT64_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FireNanos(c.text), std::make_pair(c.ns, c.ok));
  }
}

}  // namespace
}  // namespace tolvin::spool
