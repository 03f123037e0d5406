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

// An identity file the daemon cannot decode leaves the device unenrolled as
// before, but not quietly: one log record names the cause, status warns,
// `auth show` says the file is unreadable rather than that no token is set,
// and the file is left as it was.
TEST_F(DaemonIdentityTest, AnUnreadableIdentityFileIsAWarningNotASilentUnenrolment) {
  const std::filesystem::path file = home_ / "run" / "identity.json";
  const std::string broken = R"({"token":"u-s3cr3t","work_email":)";
  test::WriteFile(file, broken, 0600);
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
  test::RunOptions o = test::DaemonOptions(home_.path());
  o.cwd.clear();
  test::Child daemon(test::TolvinBinary(), o);
  ASSERT_TRUE(test::WaitFor(
      [&] { return Log().find("\"msg\":\"started.done\"") != std::string::npos; }, 20s))
      << daemon.Err();
  auto cli = [&](std::vector<std::string> args) {
    test::RunOptions c;
    c.args = std::move(args);
    c.env = test::IsolatedEnv(home_.path());
    return test::RunTolvin(c);
  };
  test::RunResult status = cli({"status"});
  EXPECT_THAT(status.out, HasSubstr("[WARN] identity: identity file unreadable: " + file.string() +
                                    ": not a JSON object of token and work_email; this device "
                                    "runs unenrolled until it is fixed"));
  test::RunResult show = cli({"auth", "show"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("token:      unknown — the identity file is unreadable\n"));
  EXPECT_THAT(show.out, HasSubstr("note:       the identity file is unreadable (" + file.string() +
                                  ": not a JSON object of token and work_email)"));
  EXPECT_THAT(show.out, Not(HasSubstr("not set")));
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(20s).exit_code, 0);

  const std::string log = Log();
  const std::string warning =
      "\"msg\":\"cloud: identity file unreadable, its token and work "
      "email are ignored\",\"error\":\"" +
      file.string() + ": not a JSON object of token and work_email\"";
  const std::size_t at = log.find(warning);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "logged more than once";
  EXPECT_THAT(log + status.out + show.out + daemon.Out(), Not(HasSubstr("s3cr3t")));
  EXPECT_EQ(test::ReadFile(file), broken);
}

}  // namespace
}  // namespace tolvin::cloud
