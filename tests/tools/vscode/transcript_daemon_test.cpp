// VS Code's chat-session file and agent transcript, named by a hook payload,
// followed by the running daemon: each chat request's token usage and each
// agent turn's text arrive in run/events.jsonl once, complete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/json.h"
#include "testing/capture_daemon.h"

namespace tolvin::vscode {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

std::vector<std::string> DaemonFixtureLines(std::string_view name) {
  std::ifstream in(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/vscode/fixtures/transcripts" /
                   std::string(name));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void Append(const fs::path& path, const std::vector<std::string>& lines, std::size_t from,
            std::size_t to) {
  std::ofstream out(path, std::ios::app);
  for (std::size_t i = from; i < to && i < lines.size(); ++i) out << lines[i] << "\n";
}

// An integer attribute of a delivered record; -1 when absent.
std::int64_t IntAttribute(const test::DeliveredRecord& r, std::string_view key) {
  Result<json::Document> doc = json::Parse(r.json);
  if (!doc.ok()) return -1;
  std::optional<json::Node> attrs = doc->root().Find("attributes");
  if (!attrs || !attrs->is_array()) return -1;
  for (json::Node kv : attrs->elements()) {
    std::optional<json::Node> k = kv.Find("key");
    std::optional<json::Node> v = kv.Find("value");
    if (!k || !k->is_string() || k->AsString() != key || !v) continue;
    std::optional<json::Node> i = v->Find("intValue");
    if (!i) return -1;
    std::string text(i->is_string() ? i->AsString() : i->AsNumber());
    return std::stoll(text);
  }
  return -1;
}

// "<ingest key> <input>/<output>", and whether the record is marked degraded.
std::string Usage(const test::DeliveredRecord& r) {
  std::string s = r.attribute("tolvin.processing.ingest_key") + " " +
                  std::to_string(IntAttribute(r, "gen_ai.usage.input_tokens")) + "/" +
                  std::to_string(IntAttribute(r, "gen_ai.usage.output_tokens"));
  if (r.json.find("tolvin.processing.degraded") != std::string::npos) s += " degraded";
  return s;
}

TEST(VscodeDaemonTest, ChatSessionUsageAndTurnTextArriveOnce) {
  test::CaptureDaemon d;
  const fs::path ws = d.user_home() / ".config/Code/User/workspaceStorage/ab12";
  const fs::path transcript = ws / "GitHub.copilot-chat/transcripts/5e1c.jsonl";
  const fs::path chat = ws / "chatSessions/5e1c.jsonl";
  fs::create_directories(transcript.parent_path());
  fs::create_directories(chat.parent_path());

  // The agent transcript holds one finished turn; the chat session its
  // first request up to the settle.
  const std::vector<std::string> turn = DaemonFixtureLines("cut-last-turn.jsonl");
  Append(transcript, turn, 0, 8);
  const std::vector<std::string> ops = DaemonFixtureLines("settle-after-usage.jsonl");
  Append(chat, ops, 0, 7);

  const std::string payload = R"({"timestamp":"2026-12-15T03:00:00.000Z",)"
                              R"("hookEventName":"UserPromptSubmit","sessionId":"5e1c",)"
                              R"("transcript_path":")" +
                              transcript.string() + R"(","cwd":")" + d.repo().string() +
                              R"(","prompt":"add a test"})";
  test::RunResult fired = d.Fire("vscode", "UserPromptSubmit", payload);
  ASSERT_EQ(fired.exit_code, 0) << fired.err;

  constexpr std::string_view kUsage = "tolvin.token_usage.reported";
  constexpr std::string_view kTurn = "tolvin.agent_turn.enriched";
  ASSERT_TRUE(d.WaitForRecords([&](const std::vector<test::DeliveredRecord>&) {
    return !d.RecordsNamed(kUsage, "vscode").empty() && !d.RecordsNamed(kTurn, "vscode").empty();
  })) << d.EventsText()
      << d.Output();

  // The second request runs while the daemon follows the file.
  Append(chat, ops, 7, ops.size());
  ASSERT_TRUE(d.WaitForRecords([&](const std::vector<test::DeliveredRecord>&) {
    return d.RecordsNamed(kUsage, "vscode").size() >= 2;
  })) << d.EventsText()
      << d.Output();
  ASSERT_TRUE(d.WaitForSpoolDrained());
  EXPECT_EQ(d.Stop(), 0) << d.Output();

  std::vector<std::string> usage;
  for (const test::DeliveredRecord& r : d.RecordsNamed(kUsage, "vscode")) {
    usage.push_back(Usage(r));
    EXPECT_EQ(r.attribute("gen_ai.request.model"), "gpt-4.1");
    EXPECT_EQ(r.attribute("gen_ai.conversation.id"), "5e1c") << r.json;
  }
  EXPECT_THAT(usage, UnorderedElementsAre("5e1c:0 1850/240", "5e1c:1 2400/95"));
  const std::vector<test::DeliveredRecord> turns = d.RecordsNamed(kTurn, "vscode");
  ASSERT_THAT(turns, SizeIs(1)) << d.EventsText();
  EXPECT_EQ(turns[0].attribute("tolvin.processing.ingest_key"), "l8");
  EXPECT_EQ(turns[0].attribute("tolvin.agent_turn.turn_id"), "turn-1");
}

TEST(VscodeDaemonTest, OneFiringByTwoRoutesIsOneEvent) {
  // VS Code runs its own hooks and, where its settings enable them, the
  // Copilot CLI's too: the same tool call reaches the daemon twice.
  test::CaptureDaemon d;
  const std::string cwd = d.repo().string();
  const std::string own =
      R"({"timestamp":"2026-12-15T03:00:00.000Z","hookEventName":"PostToolUse",)"
      R"("sessionId":"5e1c","cwd":")" +
      cwd +
      R"(","tool_name":"run_in_terminal","tool_use_id":"call_7",)"
      R"("tool_input":{"command":"ls"},"tool_response":"a\n"})";
  const std::string copilot =
      R"({"timestamp":"2026-12-15T03:00:00.000Z","hook_event_name":"PostToolUse",)"
      R"("session_id":"5e1c","cwd":")" +
      cwd +
      R"(","tool_name":"run_in_terminal","tool_use_id":"call_7",)"
      R"("tool_input":{"command":"ls"},"tool_response":"a\n"})";
  ASSERT_EQ(d.Fire("vscode", "PostToolUse", own).exit_code, 0);
  ASSERT_EQ(d.Fire("copilot", "postToolUse", copilot).exit_code, 0);
  // A later call of the same session is another firing.
  std::string next = own;
  next.replace(next.find("call_7"), 6, "call_8");
  ASSERT_EQ(d.Fire("vscode", "PostToolUse", next).exit_code, 0);

  constexpr std::string_view kCompleted = "tolvin.tool_use.completed";
  ASSERT_TRUE(d.WaitForSpoolDrained());
  ASSERT_TRUE(d.WaitForRecords([&](const std::vector<test::DeliveredRecord>&) {
    return d.RecordsNamed(kCompleted, "vscode").size() >= 2;
  })) << d.EventsText()
      << d.Output();
  EXPECT_EQ(d.Stop(), 0) << d.Output();
  std::vector<std::string> calls;
  for (const test::DeliveredRecord& r : d.RecordsNamed(kCompleted)) {
    calls.push_back(r.tool() + " " + r.attribute("gen_ai.tool.call.id"));
  }
  EXPECT_THAT(calls, UnorderedElementsAre("vscode call_7", "vscode call_8")) << d.EventsText();
}

}  // namespace
}  // namespace tolvin::vscode
