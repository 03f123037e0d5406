// Transcripts through the real binary: a Claude Code hook names its
// transcript, the daemon follows it, and the transcript's lines reach
// run/events.jsonl once each, complete lines only, across daemon restarts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/testing.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TranscriptDaemonTest : public ::testing::Test {
 protected:
  TranscriptDaemonTest() { fs::create_directories(home_ / "user"); }

  std::map<std::string, std::string> Env() const { return test::IsolatedEnv(home_.path()); }
  test::RunOptions Daemon() const { return test::DaemonOptions(home_.path()); }
  static bool Up(const test::Child& d) {
    return d.Out().find("\"msg\":\"started.done\"") != std::string::npos;
  }
  static void Stop(test::Child& d) {
    d.Signal(SIGTERM);
    test::RunResult r = d.Wait(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  void Fire(const std::string& payload) const {
    test::RunOptions o;
    o.args = {"hooks", "capture", "claude-code", "UserPromptSubmit"};
    o.env = Env();
    o.cwd = home_.path();
    o.stdin_data = payload;
    test::RunResult r = test::RunTolvin(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string Events() const {
    const fs::path f = home_ / "run" / "events.jsonl";
    return fs::exists(f) ? test::ReadFile(f) : std::string();
  }
  int Count(const std::string& needle) const {
    const std::string text = Events();
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
      ++n;
    }
    return n;
  }
  // An assistant line with token usage; the parser keys its event by uuid.
  static std::string Assistant(const std::string& uuid, const std::string& message) {
    return R"({"type":"assistant","sessionId":"s-1","uuid":")" + uuid + R"(","message":{"id":")" +
           message + R"(","model":"claude-x","usage":{"input_tokens":3,"output_tokens":5}}})";
  }
  void Append(const std::string& text) const {
    std::ofstream(transcript_, std::ios::app | std::ios::binary) << text;
  }

  test::TempDir home_;
  fs::path transcript_ = home_ / "user" / ".claude" / "projects" / "p" / "s-1.jsonl";
};

TEST_F(TranscriptDaemonTest, LinesArriveOnceAndCompleteAcrossRestarts) {
  fs::create_directories(transcript_.parent_path());
  Append(Assistant("uuid-one", "m-1") + "\n");
  {
    test::Child daemon(test::TolvinBinary(), Daemon());
    ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out();
    Fire(R"({"session_id":"s-1","hook_event_name":"UserPromptSubmit","cwd":"/tmp",)"
         R"("prompt":"hi","transcript_path":")" +
         transcript_.string() + R"("})");
    ASSERT_TRUE(test::WaitFor([&] { return Count("\"uuid-one\"") == 1; }, 30000ms))
        << Events() << daemon.Out();
    EXPECT_THAT(Events(), ::testing::HasSubstr("SESSION_LOG"));

    // A line written in two pieces arrives once it is complete.
    const std::string two = Assistant("uuid-two", "m-2");
    Append(two.substr(0, 30));
    std::this_thread::sleep_for(2500ms);  // At least one rescan sees the partial line.
    EXPECT_EQ(Count("\"uuid-two\""), 0);
    Append(two.substr(30) + "\n");
    ASSERT_TRUE(test::WaitFor([&] { return Count("\"uuid-two\"") == 1; }, 30000ms)) << Events();
    Stop(daemon);
  }
  Append(Assistant("uuid-three", "m-3") + "\n");  // Written while the daemon is down.
  {
    test::Child daemon(test::TolvinBinary(), Daemon());
    ASSERT_TRUE(test::WaitFor([&] { return Count("\"uuid-three\"") == 1; }, 30000ms))
        << Events() << daemon.Out();
    std::this_thread::sleep_for(2500ms);
    Stop(daemon);
  }
  EXPECT_EQ(Count("\"uuid-one\""), 1);
  EXPECT_EQ(Count("\"uuid-two\""), 1);
  EXPECT_EQ(Count("\"uuid-three\""), 1);
}

}  // namespace
}  // namespace tolvin
