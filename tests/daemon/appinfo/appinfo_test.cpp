#include "daemon/appinfo/appinfo.h"

#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

#include <map>

namespace tolvin::appinfo {
namespace {

constexpr auto Env = test::MapEnv;

TEST(RunspaceHomeTest, VariableThenUserHome) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {"variable wins", {{"TOLVIN_HOME", "/srv/t"}, {"HOME", "/home/ann"}}, "/srv/t"},
      {"variable kept verbatim", {{"TOLVIN_HOME", "rel/t/"}}, "rel/t/"},
      {"empty variable is unset",
       {{"TOLVIN_HOME", ""}, {"HOME", "/home/ann"}},
       "/home/ann/.tolvin"},
      {"home with trailing slash", {{"HOME", "/home/ann//"}}, "/home/ann/.tolvin"},
      {"root home", {{"HOME", "/"}}, "/.tolvin"},
      {"nothing set", {}, ""},
      {"empty HOME", {{"HOME", ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunspaceHome(Env(c.env)), c.want);
  }
  EXPECT_EQ(DefaultHome(Env({{"TOLVIN_HOME", "/x"}})), "");
}

TEST(ValidateHomeTest, Messages) {
  struct Case {
    std::string home;
    std::string want;  // Empty: accepted.
  };
  const Case cases[] = {
      {"", ""},
      {"/home/ann/.tolvin", ""},
      {"/home/ren\xC3\xA9/.tolvin", ""},  // U+00E9 is a letter.
      {"/bad\xFF/x", ""},                 // Invalid bytes are not refused.
      {"state/tolvin", "tolvin home \"state/tolvin\" must be an absolute path"},
      {"~/.tolvin", "tolvin home \"~/.tolvin\" must be an absolute path"},
      {"/home/a\tb",
       "tolvin home \"/home/a\\tb\" must not contain control characters (found at "
       "byte 7)"},
      {"/x\x7F", "tolvin home \"/x\\x7f\" must not contain control characters (found at byte 2)"},
      // U+0085 (NEL) is a C1 control character, two bytes in UTF-8.
      {"/h\xC3\xA9\xC2\x85",
       "tolvin home \"/h\xC3\xA9\\u0085\" must not contain control "
       "characters (found at byte 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    Status s = ValidateHome(c.home);
    if (c.want.empty()) {
      TOLVIN_EXPECT_OK(s);
    } else {
      EXPECT_EQ(s.message(), c.want);
    }
  }
}

}  // namespace
}  // namespace tolvin::appinfo

namespace tolvin::appinfo {
namespace {

TEST(CommandAtForTest, QuotesOnlyTheExecutableWhenNeeded) {
  EXPECT_EQ(CaptureBinaryPath("/h/.tolvin"), "/h/.tolvin/bin/tolvin");
  EXPECT_EQ(CaptureBinaryPath(""), "");
  EXPECT_EQ(CommandAtFor("/a-b_c.d/@x:y+z=w", {"hooks", "capture"}),
            "/a-b_c.d/@x:y+z=w hooks capture");
  EXPECT_EQ(CommandAtFor("/a b/it's", {"x"}), "'/a b/it'\\''s' x");
  EXPECT_EQ(CommandAtFor("", {}), "''");
}

}  // namespace
}  // namespace tolvin::appinfo
