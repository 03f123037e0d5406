#include "git/difx/difx.h"

#include <gtest/gtest.h>

namespace tolvin::difx {
namespace {

TEST(TruncateMiddleTest, OneByteOverTheToolOutputCap) {
  std::string text(kMaxToolOutput + 1, 'x');
  text.front() = 'H';
  text.back() = 'T';
  std::string got = TruncateMiddle(text, kMaxToolOutput);
  EXPECT_EQ(got.size(), kMaxToolOutput);
  EXPECT_EQ(got.substr(0, 25590), "H" + std::string(25589, 'x'));
  EXPECT_EQ(got.substr(25590, 19), kTruncationMarker);
  EXPECT_EQ(got.substr(25609), std::string(25590, 'x') + "T");
}

TEST(TruncateMiddleTest, Table) {
  struct Case {
    std::string name, text;
    std::size_t max;
    std::string want;
  };
  const std::string alpha = "abcdefghijklmnopqrstuvwxyz";
  const Case cases[] = {
      {"fits", "short", 10, "short"},
      {"exactly the maximum", alpha, 26, alpha},
      {"small maximum: prefix, no marker", alpha, 10, "abcdefghij"},
      {"maximum 19: prefix", alpha, 19, alpha.substr(0, 19)},
      {"maximum 20: no head, one tail byte", alpha, 20, "\n...[truncated]...\nz"},
      {"maximum 23", alpha, 23, "ab\n...[truncated]...\nyz"},
      // "é" is two bytes; a cut through it drops it whole at either edge.
      {"multibyte cut at the head", "a\xC3\xA9" + alpha, 22, "a\n...[truncated]...\nyz"},
      {"multibyte cut at the tail", alpha + "\xC3\xA9z", 22, "a\n...[truncated]...\nz"},
      {"multibyte cut in a prefix", "ab\xC3\xA9", 3, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TruncateMiddle(c.text, c.max), c.want);
  }
}

}  // namespace
}  // namespace tolvin::difx
