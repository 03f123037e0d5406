// The main road to the control plane through the real daemon: with a device
// token, hook firings arrive at a test control plane on 127.0.0.1 as one
// OTLP logs request per batch, gzip-compressed unless compression is off,
// and decode with an independent OTLP decoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scrub/policy/policy.h"
#include "testing/http_server.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kAwsKey[] = "AKIAZ3MSJV4WXQ7RKP2N";
constexpr char kEmail[] = "jane.doe@example.org";

class PipelineCloudTest : public ::testing::Test {
 protected:
  PipelineCloudTest() {
    // An organisation policy is already known, so ingest does not hold.
    fs::create_directories(home_ / "run");
    fs::create_directories(home_ / "user");
    fs::permissions(home_.path(), fs::perms::owner_all);
    fs::permissions(home_ / "run", fs::perms::owner_all);
    policy::Snapshot s = policy::Merge(nullptr);
    s.hash = "2026-12-01T00:00:00Z";
    auto text = policy::Marshal(s);
    TOLVIN_EXPECT_OK(text);
    test::WriteFile(home_ / "run" / "policy.json", text.ok() ? *text : "", 0600);
  }

  std::map<std::string, std::string> Env(const std::string& compression) const {
    return test::IsolatedEnv(home_.path(), {{"TOLVIN_CLOUD_TOKEN", "tok-e2e"},
                                            {"TOLVIN_CLOUD_WORK_EMAIL", "dev@corp.example"},
                                            {"TOLVIN_CLOUD_LOGS_URL", server_.url() + "///"},
                                            {"TOLVIN_CLOUD_API_BASE_URL", server_.url()},
                                            {"TOLVIN_CLOUD_COMPRESSION", compression}});
  }

  test::RunOptions DaemonOptions(const std::string& compression) const {
    test::RunOptions o = test::DaemonOptions(home_.path());
    o.env = Env(compression);
    return o;
  }

  // Whether `daemon` got its pipeline running.
  static bool PipelineStarted(test::Child& daemon) {
    return test::WaitFor(
        [&] { return daemon.Out().find("\"msg\":\"started.done\"") != std::string::npos; },
        30000ms);
  }

  // One prompt of `session` through the hook, as Claude Code fires it.
  int Fire(const std::string& session, const std::string& prompt,
           const std::string& compression = "") const {
    test::RunOptions hook;
    hook.args = {"hooks", "capture", "claude-code", "UserPromptSubmit"};
    hook.env = Env(compression);
    hook.cwd = home_.path();
    hook.stdin_data = R"({"session_id":")" + session +
                      R"(","hook_event_name":"UserPromptSubmit","cwd":"/tmp","prompt":")" + prompt +
                      R"("})";
    return test::RunTolvin(hook).exit_code;
  }

  // Decodes an OTLP logs request body with the independent decoder.
  static std::string Decode(const fs::path& body) {
    test::RunOptions o;
    o.args = {TOLVIN_SOURCE_DIR "/tests/egress/otlp/interop/decode.js", TOLVIN_OTLP_NPM_DIR,
              body.string()};
    o.timeout = 60000ms;
    test::RunResult r = test::Run(TOLVIN_NODE, o);
    EXPECT_EQ(r.exit_code, 0) << "node failed (is the npm fixture installed?): " << r.err;
    return r.out;
  }

  test::TempDir home_;
  test::HttpServer server_;
};

TEST_F(PipelineCloudTest, HookFiringsArriveAtTheControlPlaneAsOtlpProtobuf) {
  struct Case {
    std::string compression;
    bool gzip;
  };
  for (const Case& c : {Case{"", true}, Case{"off", false}}) {
    SCOPED_TRACE(c.compression);
    const std::size_t before = server_.Requests().size();
    test::Child daemon(test::TolvinBinary(), DaemonOptions(c.compression));
    ASSERT_TRUE(PipelineStarted(daemon)) << daemon.Out() << daemon.Err();

    const std::string session =
        "cloud-" + (c.compression.empty() ? std::string("gzip") : c.compression);
    EXPECT_EQ(
        Fire(session, std::string("use ") + kAwsKey + " and write to " + kEmail, c.compression), 0);

    // The daemon's device-health beat goes to the same resource; the
    // firing's batch is the one that names its session.
    auto posted = [&]() -> std::optional<test::HttpRequest> {
      std::vector<test::HttpRequest> all = server_.Requests();
      for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].target != "/v1/logs") continue;
        const std::string body =
            all[i].Header("Content-Encoding") ? test::Gunzip(all[i].body) : all[i].body;
        if (body.find(session) != std::string::npos) return all[i];
      }
      return std::nullopt;
    };
    ASSERT_TRUE(test::WaitFor([&] { return posted().has_value(); }, 30000ms)) << daemon.Out();
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(30s).exit_code, 0);

    const test::HttpRequest req = *posted();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v1/logs");
    EXPECT_EQ(req.Header("X-Veyl-Token"), "tok-e2e");
    EXPECT_EQ(req.Header("Content-Type"), "application/x-protobuf");
    EXPECT_EQ(req.Header("Content-Encoding").has_value(), c.gzip);
    fs::path body = home_ / ("body-" + session + ".bin");
    if (c.gzip) {
      EXPECT_EQ(req.Header("Content-Encoding"), "gzip");
      test::WriteFile(home_ / "body.gz", req.body);
      test::Sh("gzip -dc body.gz > " + body.filename().string(), home_.path());
    } else {
      test::WriteFile(body, req.body);
    }
    const std::string decoded = Decode(body);
    EXPECT_THAT(decoded, HasSubstr("\"" + session + "\""));
    EXPECT_THAT(decoded, HasSubstr("‹REDACTED:aws-access-token:1›"));
    EXPECT_THAT(decoded, Not(HasSubstr(kAwsKey)));
    EXPECT_THAT(decoded, Not(HasSubstr(kEmail)));
    EXPECT_THAT(req.body, Not(HasSubstr(kAwsKey)));
  }
  // The control plane was the primary route: nothing went to the local file.
  const fs::path local = home_ / "run" / "events.jsonl";
  EXPECT_TRUE(!fs::exists(local) || fs::file_size(local) == 0);
}

// With a token but no organisation policy yet, firings wait in the spool and
// nothing is posted: they are to be processed under the policy once it comes.
TEST_F(PipelineCloudTest, HoldsFiringsUntilTheFirstOrganisationPolicy) {
  fs::remove(home_ / "run" / "policy.json");
  test::Child daemon(test::TolvinBinary(), DaemonOptions(""));
  ASSERT_TRUE(PipelineStarted(daemon)) << daemon.Out() << daemon.Err();
  EXPECT_EQ(Fire("held", "x"), 0);
  // Several rescan ticks pass; the entry stays.
  std::this_thread::sleep_for(3s);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(home_ / "run" / "spool")) {
    entries += e.path().extension() == ".ev";
  }
  EXPECT_EQ(entries, 1);
  for (const test::HttpRequest& r : server_.Requests()) {
    if (r.target != "/v1/logs") continue;
    // Only the device-health beat may go out, never the held firing.
    const std::string body = r.Header("Content-Encoding") ? test::Gunzip(r.body) : r.body;
    EXPECT_THAT(body, HasSubstr("tolvin.device.health"));
    EXPECT_THAT(body, Not(HasSubstr("held")));
  }
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(30s).exit_code, 0);
}

// Without a persisted policy the daemon's own configuration fetch at start
// brings the first one, and firings then go out under it.
TEST_F(PipelineCloudTest, FiringsGoOutUnderThePolicyTheDaemonFetches) {
  fs::remove(home_ / "run" / "policy.json");
  server_.Serve([](const test::HttpRequest& r) {
    if (r.target == "/v1/hooks/config") {
      return test::HttpReply{.status = 200, .body = R"({"updatedAt":"2026-12-02T00:00:00Z"})"};
    }
    return test::HttpReply{.status = 200};
  });
  test::Child daemon(test::TolvinBinary(), DaemonOptions(""));
  ASSERT_TRUE(PipelineStarted(daemon)) << daemon.Out() << daemon.Err();
  EXPECT_EQ(Fire("released", "x"), 0);

  auto delivered = [&] {
    for (const test::HttpRequest& r : server_.Requests()) {
      if (r.target == "/v1/logs" && test::Gunzip(r.body).find("released") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(test::WaitFor(delivered, 30000ms)) << daemon.Out() << daemon.Err();
  EXPECT_THAT(test::ReadFile(home_ / "run" / "policy.json"), HasSubstr("2026-12-02T00:00:00Z"));
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(30s).exit_code, 0);
}

}  // namespace
}  // namespace tolvin
