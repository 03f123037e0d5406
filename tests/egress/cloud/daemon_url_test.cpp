// The real daemon with credentials in its configured control-plane URLs:
// the log shows each such URL with its user information as "***".
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::cloud {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::string DaemonLog(const std::filesystem::path& home) {
  std::error_code ec;
  if (!std::filesystem::exists(home / "logs" / "daemon.log", ec)) return {};
  return test::ReadFile(home / "logs" / "daemon.log");
}

TEST(DaemonURLTest, PasswordsInConfiguredURLsNeverReachTheLog) {
  test::TempDir home;
  // Both addresses refuse connections, so the first delivery (the health
  // heartbeat, sent at start) fails and is logged with its endpoint.
  test::RunOptions o = test::DaemonOptions(
      home.path(), {{"TOLVIN_CLOUD_TOKEN", "tok-1"},
                    {"TOLVIN_CLOUD_LOGS_URL", "http://ingest:L0gs-PASS@127.0.0.1:9"},
                    {"TOLVIN_CLOUD_API_BASE_URL", "http://api:Ap1/PASS@127.0.0.1:9"}});
  test::Child daemon(test::TolvinBinary(), o);
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return DaemonLog(home.path()).find("egress: veyl sink request failed") != std::string::npos;
      },
      30s))
      << DaemonLog(home.path()) << daemon.Err();
  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(20s);
  EXPECT_EQ(r.exit_code, 0) << r.err;

  const std::string log = DaemonLog(home.path());
  EXPECT_THAT(log, HasSubstr(R"("endpoint":"http://***@127.0.0.1:9/v1/logs")"));
  EXPECT_THAT(log, HasSubstr(R"("error":"http: POST http://***@127.0.0.1:9/v1/logs: )"));
  EXPECT_THAT(log, Not(HasSubstr("PASS")));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("PASS")));
}

}  // namespace
}  // namespace tolvin::cloud
