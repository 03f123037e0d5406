#include "daemon/logloc/logloc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::logloc {
namespace {

namespace fs = std::filesystem;

TEST(LoglocTest, EnsureCreatesThePrivateLogsDirectory) {
  test::TempDir home;
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto dir, Ensure(home.path().string() + "/"));
  EXPECT_EQ(dir, (home / "logs").string());
  EXPECT_EQ(test::ModeOf(home / "logs"), 0700u);
  TOLVIN_EXPECT_OK(Ensure(home.path().string()));  // Again: already there.
}

TEST(LoglocTest, EnsureRefusals) {
  test::TempDir open_home;
  fs::create_directory(open_home / "logs");
  fs::permissions(open_home / "logs", static_cast<fs::perms>(0755));
  struct Case {
    std::string home;
    std::string error;
  };
  const Case cases[] = {
      {"", "logloc: empty tolvin home"},
      {"logs/rel", "tolvin home \"logs/rel\" must be an absolute path"},
      {open_home.path().string(), "logloc: osfs: " + (open_home / "logs").string() +
                                      " has mode 0755, must be 0700 (no group/other access)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    auto r = Ensure(c.home);
    ASSERT_THAT(r, testing::Not(test::IsOk()));
    EXPECT_EQ(r.status().message(), c.error);
  }
  EXPECT_EQ(test::ModeOf(open_home / "logs"), 0755u);
}

TEST(LoglocTest, FileIn) {
  EXPECT_EQ(FileIn("/h/.tolvin", kDaemonLog), "/h/.tolvin/logs/daemon.log");
  EXPECT_EQ(FileIn("/h/.tolvin/", kInstallLog), "/h/.tolvin/logs/install.log");
  EXPECT_EQ(FileIn("/h", kHookErrorsLog), "/h/logs/hook-errors.log");
  EXPECT_EQ(FileIn("", kDaemonLog), "");
  // Cleaned as the home's own path is.
  EXPECT_EQ(FileIn("/", kHookErrorsLog), "/logs/hook-errors.log");
  EXPECT_EQ(FileIn("//h//./x/../.tolvin//", kDaemonLog), "/h/.tolvin/logs/daemon.log");
  EXPECT_EQ(FileIn("/..", kDaemonLog), "/logs/daemon.log");
}

}  // namespace
}  // namespace tolvin::logloc
