// The scheduler in the real daemon: at start it fetches the organisation's
// configuration and sends a device-health beat at once, persists a changed
// configuration, and picks up a token written by `auth set` within a tick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/http_server.h"
#include "testing/testing.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr char kOrgDocument[] = R"({"updatedAt":"2026-03-01T12:00:00Z"})";

class SchedulerDaemonTest : public ::testing::Test {
 protected:
  SchedulerDaemonTest() {
    fs::create_directories(home_ / "user");
    server_.Serve([](const test::HttpRequest& r) {
      if (r.target == "/v1/hooks/config")
        return test::HttpReply{.status = 200, .body = kOrgDocument};
      return test::HttpReply{.status = 200};
    });
  }

  std::map<std::string, std::string> Env() const {
    return test::IsolatedEnv(home_.path(), {{"TOLVIN_CLOUD_API_BASE_URL", server_.url()},
                                            {"TOLVIN_CLOUD_LOGS_URL", server_.url()},
                                            // A tick a second, and the configuration asked for on
                                            // every tick, so a new token shows in the next request.
                                            {"TOLVIN_SCHEDULER_INTERVAL_SECONDS", "1"},
                                            {"TOLVIN_SCHEDULER_CONFIG_INTERVAL_SECONDS", "1"}});
  }

  test::RunResult AuthSet(const std::string& token) const {
    test::RunOptions o;
    o.args = {"auth", "set", "--token", token};
    o.env = Env();
    o.cwd = home_.path();
    return test::RunTolvin(o);
  }

  // Whether the server saw a request for `target` carrying `token`, whose
  // (decompressed) body holds `body_part`.
  bool Saw(std::string_view target, std::string_view token, std::string_view body_part = "") const {
    for (const test::HttpRequest& r : server_.Requests()) {
      if (r.target != target) continue;
      // The API takes a bearer token, the log ingest its own header.
      if (r.Header("Authorization") != "Bearer " + std::string(token) &&
          r.Header("X-Veyl-Token") != std::string(token)) {
        continue;
      }
      const std::string body = r.Header("Content-Encoding") ? test::Gunzip(r.body) : r.body;
      if (body.find(body_part) != std::string::npos) return true;
    }
    return false;
  }

  test::TempDir home_;
  test::HttpServer server_;
};

TEST_F(SchedulerDaemonTest, FetchesBeatsAndFollowsANewToken) {
  ASSERT_EQ(AuthSet("veyl_first").exit_code, 0);
  test::RunOptions o = test::DaemonOptions(home_.path());
  o.env = Env();
  test::Child daemon(test::TolvinBinary(), o);

  // The first tick runs at start: the configuration fetch and the beat.
  ASSERT_TRUE(test::WaitFor([&] { return Saw("/v1/hooks/config", "veyl_first"); }, 30000ms))
      << daemon.Out() << daemon.Err();
  ASSERT_TRUE(
      test::WaitFor([&] { return Saw("/v1/logs", "veyl_first", "tolvin.device.health"); }, 30000ms))
      << daemon.Out();
  // The changed configuration is persisted for the next start.
  const fs::path policy = home_ / "run" / "policy.json";
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return fs::exists(policy) &&
               test::ReadFile(policy).find("2026-03-01T12:00:00Z") != std::string::npos;
      },
      30000ms));

  // A rotated token is used from the next tick on, without a restart.
  ASSERT_EQ(AuthSet("veyl_second").exit_code, 0);
  EXPECT_TRUE(test::WaitFor([&] { return Saw("/v1/hooks/config", "veyl_second"); }, 30000ms))
      << daemon.Out();
  EXPECT_THAT(daemon.Out(),
              HasSubstr("scheduler: identity reloaded (provisioning change picked up)"));

  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(30s).exit_code, 0);
}

}  // namespace
}  // namespace tolvin
