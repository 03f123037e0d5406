// Cursor firings through the real binary into a running daemon: every wired
// event's fixture, fired from inside a repository, arrives in
// run/events.jsonl once as its mapped event; an event the wiring leaves out
// yields nothing and breaks nothing.
#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/capture_daemon.h"

namespace tolvin::cursor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string DaemonFixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/cursor/fixtures" /
                        (std::string(name) + ".json"));
}

TEST(CursorDaemonTest, WiredEventsArriveOnceAsTheirMappedEvents) {
  test::CaptureDaemon d;
  const std::pair<std::string, std::string> cases[] = {
      {"sessionStart", "tolvin.session.started"},
      {"sessionEnd", "tolvin.session.ended"},
      {"beforeSubmitPrompt", "tolvin.user_prompt.submitted"},
      {"beforeShellExecution", "tolvin.tool_use.started"},
      {"afterShellExecution", "tolvin.tool_use.completed"},
      {"beforeReadFile", "tolvin.tool_use.started"},
      {"preToolUse-Write", "tolvin.tool_use.started"},
      {"postToolUse-Edit", "tolvin.tool_use.completed"},
      {"postToolUseFailure", "tolvin.tool_use.failed"},
      {"afterFileEdit", "tolvin.file_edit.observed"},
      {"afterMCPExecution", "tolvin.tool_use.completed"},
      {"afterAgentResponse", "tolvin.agent_turn.completed"},
      {"afterAgentThought", "tolvin.agent_turn.thought"},
      {"preCompact", "tolvin.context_compaction.started"},
      {"subagentStart", "tolvin.subagent.started"},
      {"subagentStop", "tolvin.subagent.completed"},
  };
  std::map<std::string, std::size_t> want;
  for (const auto& [fixture, event_name] : cases) {
    const std::string event = fixture.substr(0, fixture.find('-'));
    test::RunResult r = d.Fire("cursor", event, DaemonFixture(fixture));
    EXPECT_EQ(r.exit_code, 0) << event << ": " << r.err;
    // Nothing on standard output: Cursor reads it as the hook's answer.
    EXPECT_EQ(r.out, "") << event;
    ++want[event_name];
  }
  // Cursor's stop is not wired: captured by nobody, harms nothing.
  test::RunResult stop = d.Fire(
      "cursor", "stop", R"({"conversation_id":"c-1","hook_event_name":"stop","status":"aborted"})");
  EXPECT_EQ(stop.exit_code, 0) << stop.err;

  ASSERT_TRUE(d.WaitForRecords(
      [&](const std::vector<test::DeliveredRecord>& records) {
        return records.size() >= std::size(cases);
      },
      60000ms))
      << d.EventsText() << d.Output();
  ASSERT_TRUE(d.WaitForSpoolDrained());
  EXPECT_EQ(d.Stop(), 0) << d.Output();

  std::map<std::string, std::size_t> got;
  for (const test::DeliveredRecord& rec : d.Records()) {
    EXPECT_EQ(rec.tool(), "cursor") << rec.json;
    ++got[rec.event_name];
  }
  EXPECT_EQ(got, want) << d.EventsText();

  // What a prompt and a finished command carry through to the record.
  std::vector<test::DeliveredRecord> prompts =
      d.RecordsNamed("tolvin.user_prompt.submitted", "cursor");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].attribute("tolvin.context.effort"), "high");
  EXPECT_EQ(prompts[0].attribute("tolvin.context.composer_mode"), "agent");
  EXPECT_EQ(prompts[0].attribute("tolvin.agent_turn.turn_id"), "g-5e2b9c1d");
  EXPECT_EQ(prompts[0].attribute("tolvin.user.tool_email"), "dev@example.com");
  bool shell = false;
  for (const test::DeliveredRecord& rec : d.RecordsNamed("tolvin.tool_use.completed", "cursor")) {
    if (rec.attribute("gen_ai.tool.type") != "command") continue;
    shell = true;
    EXPECT_EQ(rec.attribute("tolvin.tool_use.process.sandbox"), "sandboxed") << rec.json;
    EXPECT_THAT(rec.json, ::testing::HasSubstr("\"tolvin.tool_use.duration_ms\""));
    EXPECT_THAT(rec.json, ::testing::HasSubstr("\"13\"")) << rec.json;
  }
  EXPECT_TRUE(shell) << d.EventsText();
}

}  // namespace
}  // namespace tolvin::cursor
