// The control socket as the real daemon serves it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/control/control.h"
#include "testing/http_server.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::control {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class ControlWiringTest : public ::testing::Test {
 protected:
  test::RunOptions Options() {
    return test::DaemonOptions(home_.path(), {{"TOLVIN_CLOUD_API_BASE_URL", cloud_.url()},
                                              {"TOLVIN_CLOUD_LOGS_URL", cloud_.url()}});
  }
  fs::path Run() const { return home_ / "run"; }
  fs::path Socket() const { return Run() / "tolvin.sock"; }

  test::TempDir home_;
  test::HttpServer cloud_;
};

TEST_F(ControlWiringTest, DaemonServesTheSocketFromTheMarkersAndRemovesItAtStop) {
  // Switches left on while the daemon was down.
  fs::create_directories(Run());
  fs::permissions(Run(), fs::perms::owner_all, fs::perm_options::replace);
  test::WriteFile(Run() / "privacy", "", 0600);
  test::WriteFile(Run() / "echo-local", "", 0600);

  std::atomic<int> verdict_status = 200;
  cloud_.Serve([&](const test::HttpRequest&) { return test::HttpReply{.status = verdict_status}; });
  auto o = Options();
  o.env["TOLVIN_CLOUD_TOKEN"] = "tok-123";
  test::Child daemon(test::TolvinBinary(), o);
  Client client(Socket());
  const Context ctx = Context::Background();
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(ctx).ok(); })) << daemon.Err();
  EXPECT_EQ(test::ModeOf(Socket()), 0600u);

  TOLVIN_ASSERT_OK_AND_ASSIGN(PrivacyState p, client.Privacy(ctx));
  EXPECT_TRUE(p.engaged && p.local);
  EXPECT_TRUE(fs::exists(Run() / "privacy-effective"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool echo, client.EchoLocal(ctx));
  EXPECT_TRUE(echo);

  TOLVIN_ASSERT_OK_AND_ASSIGN(p, client.SetPrivacy(ctx, false));
  EXPECT_FALSE(p.engaged);
  EXPECT_FALSE(fs::exists(Run() / "privacy"));
  EXPECT_FALSE(fs::exists(Run() / "privacy-effective"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(echo, client.SetEchoLocal(ctx, false));
  EXPECT_FALSE(echo);
  EXPECT_FALSE(fs::exists(Run() / "echo-local"));

  TOLVIN_ASSERT_OK_AND_ASSIGN(IdentityResponse id, client.Identity(ctx));
  EXPECT_TRUE(id.enrolled);
  EXPECT_EQ(id.token_source, "env");

  struct Case {
    int http_status;
    std::string_view want;
  };
  for (Case c : {Case{200, "pass"}, Case{401, "fail"}, Case{500, "warn"}}) {
    SCOPED_TRACE(c.http_status);
    verdict_status = c.http_status;
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto check, client.CheckToken(ctx));
    EXPECT_EQ(check.name, "token_validity");
    EXPECT_EQ(check.status, c.want);
    EXPECT_EQ(check.age_ns, 0);
  }
  EXPECT_GE(cloud_.Requests().size(), 3u);  // Each check asked the control plane.

  // The daemon's own health report: every check in its fixed order.
  TOLVIN_ASSERT_OK_AND_ASSIGN(healthreport::Report report, client.HealthReport(ctx));
  std::vector<std::string> names;
  for (const healthreport::Check& check : report.checks) names.push_back(check.name);
  EXPECT_THAT(names, ::testing::ElementsAre("capture_wiring", "tool_versions", "worker_liveness",
                                            "runspace_heartbeat_fresh", "policy_sync",
                                            "privacy_state", "memory_headroom", "git",
                                            "worker_wedge", "delivery", "ingest", "identity"));
  EXPECT_EQ(report.device.platform, healthreport::BuildPlatform());
  EXPECT_EQ(report.device.arch, healthreport::BuildArch());
  EXPECT_FALSE(report.device.device_id.empty());
  EXPECT_NE(report.device.installed_at, healthreport::kZeroTime);
  EXPECT_FALSE(report.privacy);
  // The catalog's one tool is detected but its hooks are not in the user's
  // settings; lock holders cannot be looked up here, so there is no block.
  EXPECT_EQ(report.checks[0].status, "fail");
  EXPECT_EQ(report.checks[0].detail, "1 of 1 tools unwired: claude-code");
  EXPECT_FALSE(report.lock_holders.has_value());
  ASSERT_TRUE(report.queue.has_value());
  EXPECT_EQ(report.queue->recent_loss.window_hours, 72);

  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(20s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(Socket()));
  EXPECT_TRUE(fs::exists(Socket().native() + ".lock"));
  EXPECT_TRUE(client.Privacy(ctx).status().Is(ErrDaemonUnreachable));
}

TEST_F(ControlWiringTest, AToolWhoseWiringProbeFailsCountsAsWired) {
  // Claude Code's settings cannot be read, so nobody can tell.
  test::WriteFile(home_ / "user" / ".claude" / "settings.json", "{not json");
  test::Child daemon(test::TolvinBinary(), Options());
  Client client(Socket());
  const Context ctx = Context::Background();
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(ctx).ok(); })) << daemon.Err();
  TOLVIN_ASSERT_OK_AND_ASSIGN(healthreport::Report report, client.HealthReport(ctx));
  ASSERT_FALSE(report.checks.empty());
  EXPECT_EQ(report.checks[0].name, "capture_wiring");
  EXPECT_EQ(report.checks[0].status, "pass");
  EXPECT_EQ(report.checks[0].detail, "all 1 tools wired");
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(20s).exit_code, 0);
}

TEST_F(ControlWiringTest, DaemonDoesNotStartWhileAnotherProcessAnswersOnTheSocket) {
  fs::create_directories(Run());
  fs::permissions(Run(), fs::perms::owner_all, fs::perm_options::replace);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Listener squatter, Listen(Context::Background(), Socket()));
  test::RunResult r = test::RunTolvin(Options());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("tolvin: daemon: start: control: socket " + Socket().native() +
                               " already in use"));
  EXPECT_TRUE(fs::exists(Socket()));
}

TEST_F(ControlWiringTest, StaleSocketOfAKilledDaemonIsReclaimed) {
  test::Child first(test::TolvinBinary(), Options());
  Client client(Socket());
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(Context::Background()).ok(); }))
      << first.Err();
  first.Signal(SIGKILL);
  (void)first.Wait();
  ASSERT_TRUE(fs::exists(Socket()));

  test::Child second(test::TolvinBinary(), Options());
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(Context::Background()).ok(); }))
      << second.Err();
  EXPECT_EQ(test::ModeOf(Socket()), 0600u);
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(20s).exit_code, 0);
}

}  // namespace
}  // namespace tolvin::control
