#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scrub/redact/notice.h"
#include "testing/testing.h"

namespace tolvin::redact {
namespace {

using ::testing::HasSubstr;

TEST(NoticeTest, VersionPrintsTheCorpusLicenceOnRequest) {
  test::RunOptions options;
  options.args = {"version"};
  const test::RunResult plain = test::RunTolvin(options);
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_THAT(plain.out, ::testing::Not(HasSubstr("MIT License")));

  options.args = {"version", "--licenses"};
  const test::RunResult notices = test::RunTolvin(options);
  EXPECT_EQ(notices.exit_code, 0);
  EXPECT_THAT(notices.out, HasSubstr("betterleaks"));
  EXPECT_THAT(notices.out, HasSubstr(std::string(BetterleaksLicense())));
  EXPECT_THAT(std::string(BetterleaksLicense()), HasSubstr("Permission is hereby granted"));
}

}  // namespace
}  // namespace tolvin::redact
