#include "intake/tailer/parser.h"

#include <gtest/gtest.h>

namespace tolvin::tailer {
namespace {

TEST(OccurredUnixNanoTest, Table) {
  struct Case {
    std::string_view text;
    std::int64_t want;
  };
  const Case cases[] = {
      {"2023-11-14T22:13:20Z", 1700000000000000000},
      {"2023-11-14T22:13:20.5Z", 1700000000500000000},
      {"2023-11-14T23:13:20.000000001+01:00", 1700000000000000001},
      {"", 0},
      {"yesterday", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OccurredUnixNano(c.text), c.want);
  }
}

}  // namespace
}  // namespace tolvin::tailer
