#include "base/url.h"

#include <gtest/gtest.h>

namespace tolvin {
namespace {

TEST(RedactURLTest, UserInformationIsHidden) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"http://user:PASS@127.0.0.1:8080/v1/logs", "http://***@127.0.0.1:8080/v1/logs"},
      {"https://TOKEN@h.test", "https://***@h.test"},
      {"ssh://git@h.test:22/x", "ssh://***@h.test:22/x"},
      {"https://u@x:PA@SS@h.test/p", "https://***@h.test/p"},
      // A password's unescaped "/", "?" or "#" does not end it.
      {"https://u:PA/SS@h.test/p", "https://***@h.test/p"},
      {"https://u:PA?SS@h.test/p", "https://***@h.test/p"},
      {"https://u:PA#SS@h.test", "https://***@h.test"},
      {"https://u:@h.test/", "https://***@h.test/"},
      {"https://@h.test/", "https://***@h.test/"},
      // Nothing to hide.
      {"https://h.test/v1/logs", "https://h.test/v1/logs"},
      {"https://h.test:8443/o/r", "https://h.test:8443/o/r"},
      {"https://h.test/org/tool@v2", "https://h.test/org/tool@v2"},
      {"https://h.test/p?mail=a@b.test", "https://h.test/p?mail=a@b.test"},
      {"git@h.test:o/r.git", "git@h.test:o/r.git"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RedactURL(c.in), c.want);
  }
}

TEST(RedactURLTest, SpanEndsAtTheClosingAt) {
  const std::string url = "https://u:p@h.test/x";
  std::optional<UserinfoSpan> span = FindUserinfo(url);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(url.substr(span->begin, span->end - span->begin), "u:p");
  EXPECT_EQ(url[span->end], '@');
  EXPECT_FALSE(FindUserinfo("https://h.test/a@b").has_value());
}

}  // namespace
}  // namespace tolvin
