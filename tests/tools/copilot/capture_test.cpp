// A Copilot CLI subagent stop end to end as far as the hook and the adapter
// go: the real binary captures the payload into the spool of a temporary
// home, and the spooled entry, with the subagent's answer the adapter finds,
// composes into the completed-subagent event.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "storage/spool/spool.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/copilot/adapter.h"

namespace tolvin::copilot {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CopilotCaptureTest : public ::testing::Test {
 protected:
  CopilotCaptureTest() : base_(fs::canonical(tmp_.path())), home_(base_ / "home") {
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    // Capture without a running daemon.
    test::WriteFile(home_ / "run" / "run-mode", "", 0600);
  }

  // The hook's run of `tool`'s `event` with `payload` on its input, in the
  // home.
  test::RunOptions Hook(const std::string& tool, const std::string& event,
                        const std::string& payload) const {
    test::RunOptions o;
    o.args = {"hooks", "capture", tool, event};
    o.env = {{"TOLVIN_HOME", home_.string()}};
    o.stdin_data = payload;
    o.cwd = base_;
    o.timeout = 20s;
    return o;
  }

  spool::Entry Capture(const std::string& event, const std::string& payload) {
    test::RunResult r = test::RunTolvin(Hook("copilot", event, payload));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<spool::Entry> entries;
    for (const auto& e : fs::directory_iterator(home_ / "run" / "spool")) {
      if (!e.path().string().ends_with(".ev")) continue;
      Result<spool::Entry> entry = spool::Decode(test::ReadFile(e.path()));
      EXPECT_THAT(entry, test::IsOk());
      if (entry.ok()) entries.push_back(*entry);
      fs::remove(e.path());
    }
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? spool::Entry{} : entries[0];
  }

  // The completed-subagent event as the ingest loop composes it: the
  // adapter's answer in the input.
  v1::Event Compose(const spool::Entry& entry) {
    Adapter tool;
    transform::Input in;
    in.entry = entry;
    EXPECT_TRUE(tool.EnrichesSubagent(entry.event));
    if (auto s = tool.ResolveSubagent(entry)) in.subagent_summary = *s;
    Result<std::vector<v1::Event>> events = adapter::TransformAll(tool, in);
    EXPECT_THAT(events, test::IsOk());
    if (!events.ok() || events->size() != 1) return v1::Event{};
    return (*events)[0];
  }

  test::TempDir tmp_;
  fs::path base_, home_;
};

TEST_F(CopilotCaptureTest, SubagentAnswerBecomesTheTranscriptSummary) {
  const fs::path events = base_ / "events.jsonl";
  test::WriteFile(
      events,
      R"({"type":"subagent.started","data":{"toolCallId":"call-1","agentName":"explore"}})"
      "\n"
      R"({"type":"assistant.message","agentId":"call-1",)"
      R"("data":{"phase":"final_answer","content":"Three callers."}})"
      "\n"
      R"({"type":"subagent.completed","data":{"toolCallId":"call-1","agentName":"explore"}})"
      "\n");
  const std::string pointer = R"({"sessionId":"c1","timestamp":1797328804000,"transcriptPath":")";
  struct Case {
    std::string name;
    std::string payload;
    std::string summary;
  };
  const Case cases[] = {
      {"from the session-events file",
       pointer + events.string() + R"(","agentName":"explore","response":"R"})", "Three callers."},
      {"without the file, the response",
       pointer + (base_ / "gone.jsonl").string() + R"(","agentName":"explore","response":"R"})",
       "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const v1::Event ev = Compose(Capture("subagentStop", c.payload));
    EXPECT_EQ(ev.event_name(), v1::EVENT_NAME_SUBAGENT_COMPLETED);
    EXPECT_EQ(ev.attributes().common().tool().name(), "copilot");
    EXPECT_EQ(ev.attributes().common().gen_ai().agent_name(), "explore");
    EXPECT_EQ(ev.body().subagent().transcript_summary(), c.summary);
  }
}

struct HandlerJson {
  std::string bash;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("bash", &HandlerJson::bash));
  }
};
struct CaptureHookFileJson {
  std::map<std::string, std::vector<HandlerJson>> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &CaptureHookFileJson::hooks));
  }
};

// The handler the wiring writes, run the way the CLI runs a "bash" entry
// (by bash -c, the payload on standard input), captures the firing into the
// home's spool, also when the path of the executable holds blanks or quotes.
// The CLI tells its hook processes its version in the environment; the real
// hook keeps it with the entry when it reads as a version, and only for the
// tool whose variable it is.
TEST_F(CopilotCaptureTest, TheVersionTheCliTellsTheHookIsKeptWithTheEntry) {
  struct Case {
    const char* name;
    std::string tool;
    std::string event;
    std::optional<std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {"copilot, told", "copilot", "postToolUse", "1.0.102", "1.0.102"},
      {"copilot, not told", "copilot", "postToolUse", std::nullopt, ""},
      {"not a version", "copilot", "postToolUse", "1.0.102; rm -rf /", ""},
      {"too long", "copilot", "postToolUse", std::string(65, '1'), ""},
      {"another tool's hook", "claude-code", "PostToolUse", "1.0.102", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions o =
        Hook(c.tool, c.event, R"({"sessionId":"s","session_id":"s","toolName":"bash"})");
    if (c.env) o.env["COPILOT_CLI_BINARY_VERSION"] = *c.env;
    test::RunResult r = test::RunTolvin(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The hook may leave its entry's flush to a child after it exits.
    std::vector<spool::Entry> entries;
    ASSERT_TRUE(test::WaitFor(
        [&] {
          entries.clear();
          for (const auto& e : fs::directory_iterator(home_ / "run" / "spool")) {
            if (!e.path().string().ends_with(".ev")) continue;
            Result<spool::Entry> entry = spool::Decode(test::ReadFile(e.path()));
            if (entry.ok()) entries.push_back(*entry);
          }
          return entries.size() == 1;
        },
        20000ms));
    EXPECT_EQ(entries[0].tool_version, c.want);
    for (const auto& e : fs::directory_iterator(home_ / "run" / "spool")) fs::remove(e.path());
  }
}

// A firing whose writer stalls past the hook's second, in a home whose
// spool no firing has made yet: the hook's time-out leaves a counted marker
// (making the spool directory for it), never nothing.
TEST_F(CopilotCaptureTest, ASlowFiringInAFreshHomeLeavesATimeOutMarker) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a signal's handler only once the call it came in
  // returns; the self-kill's handler would wait on a read that never does.
  GTEST_SKIP() << "the self-kill's signal cannot end a blocked read under ThreadSanitizer";
#endif
  ASSERT_FALSE(fs::exists(home_ / "run" / "spool"));
  test::RunOptions o =
      Hook("copilot", "postToolUse", R"({"sessionId":"s-slow","toolName":"bash","toolArgs":)");
  o.keep_stdin_open = true;  // The rest never comes.
  test::RunResult r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<spool::DropMarker> markers;
  for (const auto& e : fs::directory_iterator(home_ / "run" / "spool")) {
    EXPECT_NE(e.path().extension(), ".ev");
    if (e.path().extension() != ".drop") continue;
    Result<spool::DropMarker> m = spool::DecodeDropMarker(test::ReadFile(e.path()));
    EXPECT_THAT(m, test::IsOk());
    if (m.ok()) markers.push_back(*m);
  }
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0].reason, spool::kReasonHookTimeout);
  EXPECT_EQ(markers[0].tool, "copilot");
  EXPECT_EQ(markers[0].event, "postToolUse");
}

TEST_F(CopilotCaptureTest, WiredCommandCapturesThroughTheShell) {
  const fs::path cwd = base_ / "session dir";
  fs::create_directories(cwd);
  for (const std::string folder : {"tools", "my tools", "it's \"mine\" $HOME"}) {
    SCOPED_TRACE(folder);
    const fs::path home = base_ / folder / ".tolvin";
    fs::create_directories(home / "bin");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    test::WriteFile(home / "run" / "run-mode", "", 0600);
    fs::create_symlink(test::TolvinBinary(), home / "bin" / "tolvin");
    const fs::path user = base_ / folder / "user";
    Adapter copilot(Options{.home = home.string(), .env = test::MapEnv({{"HOME", user.string()}})});
    adapter::CaptureOutcome wired;
    ASSERT_THAT(copilot.Wire(Context::Background(), &wired), test::IsOk());
    CaptureHookFileJson file;
    ASSERT_THAT(json::Decode(test::ReadFile(wired.path), &file), test::IsOk());
    ASSERT_EQ(file.hooks["userPromptSubmitted"].size(), 1u);
    const std::string line = file.hooks["userPromptSubmitted"][0].bash;

    test::RunOptions o;
    o.args = {"-c", line};
    o.env = test::IsolatedEnv(home);
    o.stdin_data = R"({"sessionId":"c-sh","timestamp":1,"cwd":"/x","prompt":"hi"})";
    o.cwd = cwd;
    o.timeout = 20s;
    test::RunResult r = test::Run("/bin/bash", o);
    EXPECT_EQ(r.exit_code, 0) << line << ": " << r.err;

    std::vector<spool::Entry> entries;
    if (fs::is_directory(home / "run" / "spool")) {
      for (const auto& e : fs::directory_iterator(home / "run" / "spool")) {
        if (!e.path().string().ends_with(".ev")) continue;
        Result<spool::Entry> entry = spool::Decode(test::ReadFile(e.path()));
        ASSERT_THAT(entry, test::IsOk());
        entries.push_back(*entry);
      }
    }
    ASSERT_EQ(entries.size(), 1u) << line;
    EXPECT_EQ(entries[0].tool, "copilot");
    EXPECT_EQ(entries[0].event, "userPromptSubmitted");
    EXPECT_THAT(entries[0].payload, ::testing::HasSubstr("\"c-sh\""));
  }
}

}  // namespace
}  // namespace tolvin::copilot
