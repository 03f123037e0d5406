#include "base/strings.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tolvin {
namespace {

// The case-free comparisons fold ASCII capitals only: bytes beyond ASCII
// (UTF-8 of "É" and "é") and other bytes compare exactly, so a search of a
// lower-case word never matches across them.
TEST(StringsTest, AsciiCaseFolding) {
  static_assert(LowerAscii('A') == 'a' && LowerAscii('Z') == 'z' && LowerAscii('@') == '@' &&
                LowerAscii('[') == '[' && LowerAscii('a') == 'a');
  EXPECT_EQ(ToLowerAscii("DB_Password=\xC3\x89T\xC3\xA9"), "db_password=\xC3\x89t\xC3\xA9");
  EXPECT_EQ(ToLowerAscii(""), "");

  struct Case {
    std::string_view text, lower;
    bool contains, ends;
  };
  const Case cases[] = {
      {"MY_SECRET_KEY", "secret", true, false},
      {"MY_SECRET_KEY", "key", true, true},
      {"apiToken", "token", true, true},
      {"api-tok", "token", false, false},
      {"tok", "tok", true, true},
      {"", "", true, true},
      {"x", "", true, true},
      {"", "x", false, false},
      {"ssssecret", "ssecret", true, true},
      {"@[`{", "`{", true, true},
      {"@[`{", "`[", false, false},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.lower));
    EXPECT_EQ(ContainsFoldAscii(c.text, c.lower), c.contains);
    EXPECT_EQ(EndsWithFoldAscii(c.text, c.lower), c.ends);
    // As a search of a lower-cased copy tells.
    EXPECT_EQ(ContainsFoldAscii(c.text, c.lower),
              ToLowerAscii(c.text).find(c.lower) != std::string::npos);
  }
  EXPECT_TRUE(EqualFoldAscii("Cookie", "cOOKIE"));
  EXPECT_FALSE(EqualFoldAscii("Cookie", "Cookies"));
  EXPECT_FALSE(EqualFoldAscii("@", "`"));
}

// A byte past ASCII is seen wherever it stands: in the words read eight at
// a time, in the tail after them, and first or last.
TEST(StringsTest, NonAsciiBytesAnywhere) {
  std::string eight_and_tail(13, 'a');
  EXPECT_FALSE(HasNonAsciiByte(""));
  EXPECT_FALSE(HasNonAsciiByte(eight_and_tail));
  EXPECT_FALSE(HasNonAsciiByte(std::string(16, '\x7F')));
  for (std::size_t at = 0; at < eight_and_tail.size(); ++at) {
    std::string s = eight_and_tail;
    s[at] = '\x80';
    EXPECT_TRUE(HasNonAsciiByte(s)) << at;
  }
  EXPECT_TRUE(HasNonAsciiByte("caf\xC3\xA9"));
  // Texts around the steps of thirty-two and eight bytes, the byte past
  // ASCII at each place, and each of those bytes.
  for (std::size_t size = 0; size <= 100; ++size) {
    const std::string ascii(size, '\x7F');
    EXPECT_FALSE(HasNonAsciiByte(ascii)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char c : {'\x80', '\xC3', '\xFF'}) {
        std::string s = ascii;
        s[at] = c;
        ASSERT_TRUE(HasNonAsciiByte(s)) << size << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tolvin
