// The real daemon loads the device identity at start: from the environment,
// or from the per-user file, and never writes the token anywhere.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::cloud {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

class DaemonIdentityTest : public ::testing::Test {
 protected:
  test::RunResult RunDaemon(std::map<std::string, std::string> env) {
    // Nothing reaches a control plane: both addresses refuse connections.
    test::RunOptions o = test::DaemonOptions(home_.path());
    o.cwd.clear();
    for (auto& [k, v] : env) o.env[k] = v;
    test::Child daemon(test::TolvinBinary(), o);
    EXPECT_TRUE(test::WaitFor(
        [&] { return Log().find("\"msg\":\"started.done\"") != std::string::npos; }, 20s))
        << daemon.Err();
    daemon.Signal(SIGTERM);
    return daemon.Wait(20s);
  }
  std::string Log() {
    std::error_code ec;
    if (!std::filesystem::exists(home_ / "logs" / "daemon.log", ec)) return {};
    return test::ReadFile(home_ / "logs" / "daemon.log");
  }
  test::TempDir home_;
};

TEST_F(DaemonIdentityTest, EnvironmentTokenEnrolsAndIsNeverWritten) {
  test::RunResult r = RunDaemon({{"TOLVIN_CLOUD_TOKEN", "tok-s3cr3t"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(Log(), HasSubstr("\"msg\":\"identity loaded\",\"enrolled\":true"));
  EXPECT_THAT(Log(), Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cr3t")));
}

TEST_F(DaemonIdentityTest, UserFileEnrolsAndNoTokenDoesNot) {
  test::RunResult bare = RunDaemon({});
  EXPECT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_THAT(Log(), HasSubstr("\"msg\":\"identity loaded\",\"enrolled\":false"));

  test::WriteFile(home_ / "run" / "identity.json", R"({"token":"u-s3cr3t","work_email":"a@b.co"})",
                  0600);
  std::filesystem::remove(home_ / "logs" / "daemon.log");
  test::RunResult r = RunDaemon({});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(Log(), HasSubstr("\"msg\":\"identity loaded\",\"enrolled\":true"));
  EXPECT_THAT(Log() + r.out + r.err, Not(HasSubstr("s3cr3t")));
}

}  // namespace
}  // namespace tolvin::cloud
