// What the ingest loop asks of a VS Code entry before mapping it: the
// chat-session file beside the agent transcript, the identity of a firing
// across its routes and the final message of a finished subagent.
#include "tools/vscode/locators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "intake/transform/scan.h"
#include "testing/testing.h"

namespace tolvin::vscode {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::string_literals::operator""s;

spool::Entry EntryOf(std::string event, std::string payload, std::string via = "") {
  return spool::Entry{.key = "k",
                      .tool = "vscode",
                      .event = std::move(event),
                      .payload = std::move(payload),
                      .via = std::move(via)};
}

TEST(LocateChatSessionTest, SiblingOfTheTranscriptsDirectory) {
  struct Case {
    std::string payload;
    std::vector<adapter::Pointer> want;
  };
  const std::string ws = "/home/u/.config/Code/User/workspaceStorage/ab12";
  for (const Case& c : std::vector<Case>{
           {R"({"session_id":"s1","transcript_path":")" + ws +
                R"(/GitHub.copilot-chat/transcripts/5e1c.jsonl"})",
            {{.session_id = "s1", .path = ws + "/chatSessions/5e1c.jsonl"}}},
           // VS Code's own route names the session "sessionId".
           {R"({"sessionId":"s2","transcript_path":")" + ws +
                R"(/GitHub.copilot-chat/transcripts/5e1c.jsonl"})",
            {{.session_id = "s2", .path = ws + "/chatSessions/5e1c.jsonl"}}},
           {"\xEF\xBB\xBF"
            R"({"session_id":"","transcript_path":")" +
                ws + R"(/GitHub.copilot-chat/transcripts/x.json"})",
            {{.session_id = "", .path = ws + "/chatSessions/x.json"}}},
           {R"({"session_id":"s1","transcript_path":")" + ws +
                R"(/github.copilot-chat/transcripts/5e1c.jsonl"})",
            {}},
           {R"({"session_id":"s1","transcript_path":")" + ws +
                R"(/GitHub.copilot-chat/Transcripts/5e1c.jsonl"})",
            {}},
           {R"({"session_id":"s1","transcript_path":")" + ws + R"(/transcripts/5e1c.jsonl"})", {}},
           {R"({"session_id":"s1","transcript_path":""})", {}},
           {R"({"session_id":7,"transcript_path":")" + ws +
                R"(/GitHub.copilot-chat/transcripts/5e1c.jsonl"})",
            {}},
           {"null", {}},
       }) {
    EXPECT_EQ(LocateChatSession(EntryOf("Stop", c.payload)), c.want) << c.payload;
  }
}

TEST(FiringIdentityTest, ToolCallsByEventSessionAndCall) {
  const std::string own =
      R"({"hookEventName":"PostToolUse","sessionId":"s1","tool_use_id":"call_7","tool_name":"read_file"})";
  const std::string copilot =
      R"({"hook_event_name":"PostToolUse","session_id":"s1","tool_use_id":"call_7","tool_name":"read_file","timestamp":1})";
  const std::string pre =
      R"({"hookEventName":"PreToolUse","sessionId":"s1","tool_use_id":"call_7"})";
  const std::string want = "PostToolUse\0s1\0call_7"s;
  EXPECT_EQ(FiringIdentity(EntryOf("PostToolUse", own)), want);
  EXPECT_EQ(FiringIdentity(EntryOf("PostToolUse", copilot, "copilot")), want);
  EXPECT_NE(FiringIdentity(EntryOf("PreToolUse", pre)), want);
  EXPECT_EQ(FiringIdentity(EntryOf("PreToolUse", pre)), "PreToolUse\0s1\0call_7"s);
}

TEST(FiringIdentityTest, OtherFiringsByPayloadHash) {
  const std::string stop = R"({"hookEventName":"Stop","sessionId":"s1"})";
  const std::string id = FiringIdentity(EntryOf("Stop", stop));
  ASSERT_EQ(id.size(), 5u + 64u);
  EXPECT_EQ(id.substr(0, 5), "Stop\0"s);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 5), std::string::npos);
  EXPECT_EQ(FiringIdentity(EntryOf("Stop", stop)), id);
  EXPECT_NE(FiringIdentity(EntryOf("Stop", "\xEF\xBB\xBF" + stop)), id);
  EXPECT_NE(FiringIdentity(EntryOf("Stop", stop + " ")), id);
  // An empty call id and an undecodable payload hash too.
  EXPECT_EQ(FiringIdentity(EntryOf("PostToolUse", R"({"sessionId":"s1","tool_use_id":""})")).size(),
            12u + 64u);
  EXPECT_EQ(FiringIdentity(EntryOf("PostToolUse", "not json")).size(), 12u + 64u);
}

class SubagentTest : public ::testing::Test {
 protected:
  // The fixture's lines with `before` ahead of them and `after` behind.
  std::string Write(const std::string& before = "", const std::string& after = "") {
    std::ifstream in(fs::path(TOLVIN_SOURCE_DIR) /
                     "tests/tools/vscode/fixtures/transcripts/subagent-window.jsonl");
    std::stringstream body;
    body << in.rdbuf();
    const fs::path path = dir_ / "transcript.jsonl";
    std::ofstream(path) << before << body.str() << after;
    return path.string();
  }
  std::optional<transform::SubagentSummary> Resolve(const std::string& path,
                                                    std::string agent = "call_sub") {
    return Locators().ResolveSubagent(
        EntryOf("SubagentStop", R"({"sessionId":"s1","transcript_path":")" + path +
                                    R"(","agent_id":")" + agent + R"(","agent_type":"Explore"})"));
  }

  test::TempDir dir_;
};

// A line of about `n` bytes that no window reads.
std::string Padding(std::size_t n) {
  return R"({"type":"session.info","id":"p","data":{"pad":")" + std::string(n, 'x') + "\"}}\n";
}

constexpr std::string_view kClose =
    R"({"type":"tool.execution_complete","id":"s8","data":{"toolCallId":"call_sub","success":true}})"
    "\n";

TEST_F(SubagentTest, ResolvedByItsClosedOrSettledWindow) {
  struct Case {
    std::string name;
    std::string before, after;
    std::optional<std::string> final_message;
  };
  const std::string big = Padding(transform::kTranscriptWindow);
  const std::string two_mib = Padding(2 * transform::kTranscriptWindow);
  for (
      const Case& c : std::vector<Case>{
          {"open, settled, small", "", "", "The bug is in parse.go."},
          {"closed", "", std::string(kClose), "The bug is in parse.go."},
          {"open, settled, large", "", big, std::nullopt},
          {"closed within the window of a large file", "", std::string(kClose) + big,
           "The bug is in parse.go."},
          // A pasted image or a large tool result ahead of the call is read
          // over, not a wall the window hides behind.
          {"closed after a line longer than the window", big, std::string(kClose),
           "The bug is in parse.go."},
          {"closed after a 2 MiB line", two_mib, std::string(kClose), "The bug is in parse.go."},
          {"open, settled, after a 2 MiB line", two_mib, "", "The bug is in parse.go."},
          {"a line too long to read inside the window", "", two_mib + std::string(kClose),
           std::nullopt},
          {"open, asking for a tool at the end", "",
           R"({"type":"assistant.message","id":"s9","data":{"content":"","toolRequests":[{"toolCallId":"c"}]}})"
           "\n",
           std::nullopt},
          {"open, no turn end after the last message", "",
           R"({"type":"assistant.message","id":"s9","data":{"content":"More.","toolRequests":[]}})"
           "\n",
           std::nullopt},
          {"the last non-empty text counts", "",
           R"({"type":"assistant.message","id":"s9","data":{"content":""}})"
           "\n"
           R"({"type":"assistant.turn_end","id":"s10","data":{}})"
           "\n",
           "The bug is in parse.go."},
      }) {
    std::optional<transform::SubagentSummary> got = Resolve(Write(c.before, c.after));
    ASSERT_EQ(got.has_value(), c.final_message.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, transform::SubagentSummary{.final_message = *c.final_message}) << c.name;
    }
  }
}

TEST_F(SubagentTest, WindowOpensOnlyAtTheSubagentCall) {
  // Another tool under the same call id opens nothing; an unknown agent id
  // never opens a window.
  std::string path = Write();
  std::string text;
  {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  const std::string start = R"("toolName":"runSubagent")";
  text.replace(text.find(start), start.size(), R"("toolName":"read_file")");
  std::ofstream(path) << text;
  EXPECT_EQ(Resolve(path), std::nullopt);

  EXPECT_EQ(Resolve(Write("", std::string(kClose)), "call_other"), std::nullopt);

  // "execution_subagent" opens it as well.
  text.replace(text.find(R"("toolName":"read_file")"), 22, R"("toolName":"execution_subagent")");
  std::ofstream(path) << text;
  EXPECT_EQ(Resolve(path), transform::SubagentSummary{.final_message = "The bug is in parse.go."});
}

TEST_F(SubagentTest, ClosedWithoutMessagesIsResolvedEmpty) {
  const fs::path path = dir_ / "t.jsonl";
  std::ofstream(path)
      << R"({"type":"tool.execution_start","id":"a","data":{"toolCallId":"call_sub","toolName":"runSubagent"}})"
         "\n"
         R"({"type":"tool.execution_complete","id":"b","data":{"toolCallId":"call_sub"}})"
         "\n"
         R"({"type":"assistant.message","id":"c","data":{"content":"after the window"}})"
         "\n";
  std::optional<transform::SubagentSummary> got = Resolve(path.string());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->Empty());
}

TEST_F(SubagentTest, NothingToReadIsUnresolved) {
  EXPECT_EQ(Resolve((dir_ / "missing.jsonl").string()), std::nullopt);
  EXPECT_EQ(Resolve(Write(), ""), std::nullopt);
  EXPECT_EQ(Locators().ResolveSubagent(EntryOf("SubagentStop", "{")), std::nullopt);
}

TEST(LocatorsTest, OnlySubagentStopIsEnriched) {
  Locators l;
  EXPECT_TRUE(l.EnrichesSubagent("SubagentStop"));
  EXPECT_FALSE(l.EnrichesSubagent("SubagentStart"));
  EXPECT_FALSE(l.EnrichesSubagent("subagentStop"));
  EXPECT_THAT(l.LocateTranscripts(EntryOf("Stop", "{}")), IsEmpty());
}

}  // namespace
}  // namespace tolvin::vscode
