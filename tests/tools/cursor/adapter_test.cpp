/*
 * Runs tool hook entries through an Adapter and compares the resulting Mapping with expected
 * protobuf text or single fields. InputFor wraps a JSON payload in a spool entry with a worktree
 * root and, where a case needs them, disk contents. MapOrDie classifies the hook name first and
 * hands the resulting event name to Map, so the two calls run in that order. MapMembers shortens
 * this for small inline payloads, while full payloads are read through Fixture. Content that Map
 * cannot decode or has to cut is expected as a degradation beside the mapping, not as a failed
 * status.
 */
#include "tools/cursor/adapter.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/mapping_matchers.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cursor {
namespace {

namespace fs = std::filesystem;
using test::MapsTo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using transform::Mapping;
using D = v1::Degradation;

// Worktree root of the entries InputFor builds. Edited files below it are expected relative to it,
// so "/home/dev/project/src/new.ts" becomes "src/new.ts". The inline payloads and the expected
// texts spell this path out, so a change here has to be repeated there.
constexpr std::string_view kRoot = "/home/dev/project";

// Takes the bare fixture name and adds the directory and ".json" itself. TOLVIN_SOURCE_DIR has to
// be defined by the build, and the path starts there.
std::string Fixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/cursor/fixtures" /
                        (std::string(name) + ".json"));
}

// An entry of `hook_event` from inside the project's worktree.
transform::Input InputFor(std::string hook_event, std::string payload,
                          std::vector<spool::DiskContent> disk = {}) {
  transform::Input in;
  in.entry.tool = "cursor";
  in.entry.event = std::move(hook_event);
  in.entry.payload = std::move(payload);
  // The git block has to exist before its worktree root can be set, as nothing else creates it for
  // this entry.
  in.entry.git.emplace();
  in.entry.git->worktree_root = std::string(kRoot);
  // Disk contents are handed in as data, so the paths in the cases need not exist on the machine
  // that runs the tests.
  in.entry.disk = std::move(disk);
  return in;
}

// Despite its name this does not stop the test: both checks are EXPECTs, and after a failed Map
// the caller gets an empty Mapping and goes on. That is why several tests use ASSERT_TRUE on an
// optional part before they dereference it.
Mapping MapOrDie(const transform::Input& in) {
  Adapter a;
  transform::Classification c = a.Classify(in.entry.event);
  EXPECT_TRUE(c.ok) << in.entry.event;
  // Map gets the whole input besides the classified name, because the name alone does not identify
  // the hook: beforeShellExecution, beforeReadFile and preToolUse all classify as
  // EVENT_NAME_TOOL_USE_STARTED, yet their expected mappings differ.
  Result<Mapping> m = a.Map(in, c.name);
  EXPECT_THAT(m, test::IsOk());
  return m.ok() ? std::move(m).value() : Mapping{};
}

// Maps `payload` (a JSON object's members, without braces) as `hook_event`.
Mapping MapMembers(std::string hook_event, std::string_view members,
                   std::vector<spool::DiskContent> disk = {}) {
  // Adds the braces, so the members "command":"ls" become the payload {"command":"ls"}. The text
  // is pasted in as it is, which means that quotes and backslashes inside values must already be
  // escaped for JSON.
  return MapOrDie(
      InputFor(std::move(hook_event), "{" + std::string(members) + "}", std::move(disk)));
}

// Pins both halves of the classification: which hook names are accepted, with their event name and
// severity, and what a refused name returns.
TEST(ClassifyTest, Table) {
  struct Case {
    std::string_view name;
    v1::EventName want;
    std::int32_t severity;
  };
  // The relation is many to one: three hooks start a tool use and three complete one. Only
  // postToolUseFailure has severity 17, and the other rows have 9. A newly supported hook needs a
  // row here, and has to leave the refused names below if it is listed there.
  const Case cases[] = {
      {"sessionStart", v1::EVENT_NAME_SESSION_STARTED, 9},
      {"sessionEnd", v1::EVENT_NAME_SESSION_ENDED, 9},
      {"beforeSubmitPrompt", v1::EVENT_NAME_USER_PROMPT_SUBMITTED, 9},
      {"beforeShellExecution", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
      {"afterShellExecution", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
      {"beforeReadFile", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
      {"preToolUse", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
      {"postToolUse", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
      {"postToolUseFailure", v1::EVENT_NAME_TOOL_USE_FAILED, 17},
      {"afterFileEdit", v1::EVENT_NAME_FILE_EDIT_OBSERVED, 9},
      {"afterMCPExecution", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
      {"afterAgentResponse", v1::EVENT_NAME_AGENT_TURN_COMPLETED, 9},
      {"afterAgentThought", v1::EVENT_NAME_AGENT_TURN_THOUGHT, 9},
      {"preCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED, 9},
      {"subagentStart", v1::EVENT_NAME_SUBAGENT_STARTED, 9},
      {"subagentStop", v1::EVENT_NAME_SUBAGENT_COMPLETED, 9},
  };
  Adapter a;
  EXPECT_EQ(a.slug(), "cursor");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transform::Classification got = a.Classify(c.name);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.name, c.want);
    EXPECT_EQ(got.severity, c.severity);
  }
  // Names must match exactly. "SessionStart" differs only in case and "preToolUse " only by a
  // trailing blank, and both are refused, as is the empty name. Hook names without a mapping, such
  // as "stop", give the same result: not ok, the unspecified event and severity 0.
  for (std::string_view bad : {"SessionStart", "stop", "beforeMCPExecution", "beforeTabFileRead",
                               "afterTabFileEdit", "workspaceOpen", "", "preToolUse "}) {
    SCOPED_TRACE(bad);
    transform::Classification got = a.Classify(bad);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.name, v1::EVENT_NAME_UNSPECIFIED);
    EXPECT_EQ(got.severity, 0);
  }
}

// One fixture per event and tool kind, as Cursor sends them (with
// "transcript_path" null, as the IDE sends it).
TEST(MapTest, Fixtures) {
  // The fields with defaults may be left out of a row, but they are still checked or passed on: a
  // row without degradations asserts that there are none.
  struct Case {
    // Names the fixture file and also gives the hook: the part before the first '-' is the event,
    // and the rest tells apart several fixtures of one event.
    std::string fixture;
    std::string want;
    std::vector<D> degradations = {};
    std::vector<spool::DiskContent> disk = {};
    // Subagent details that reach Map beside the payload, through Input::subagent_summary. Only
    // the subagentStop row fills it, and its counts and final message turn up in the expected
    // metrics and transcript_summary.
    transform::SubagentSummary summary = {};
  };
  // Content handed in as the file on disk for postToolUse-Edit. The expected after_content of that
  // row repeats this text, so the two must change together.
  const std::string kEditedFile = "export function parse(text: string) {}\n";
  // Prompts, replies and thoughts expect the operation "chat", tool hooks "execute_tool" and
  // subagent hooks "invoke_agent", while session, compaction and afterFileEdit rows expect no
  // operation. File contents stay out of the attributes: in postToolUse-Edit the file entry has
  // file_ref 1, and the body's file_content with the same number holds the text. In
  // preToolUse-Write the disk entry was skipped as "not_found", so the path is listed without a
  // file_ref, and no degradation is expected for it.
  const Case cases[] = {
      {"sessionStart", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               request_model: "claude-4.5-sonnet"
             }
             context { roots: "/home/dev/project" composer_mode: "agent" }
             user { tool_email: "dev@example.com" }
           }
         }
         body {})pb"},
      {"sessionStart-background", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               request_model: "claude-4.5-sonnet"
             }
             context { roots: "/home/dev/project" composer_mode: "ask" }
             user { tool_email: "dev@example.com" }
           }
           session_lifecycle { source: "background_agent" }
         }
         body {})pb"},
      {"sessionEnd", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               request_model: "claude-4.5-sonnet"
             }
             context { roots: "/home/dev/project" }
             user { tool_email: "dev@example.com" }
           }
           session_lifecycle { reason: "user_close" }
         }
         body {})pb"},
      {"beforeSubmitPrompt", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "chat"
               request_model: "claude-4.5-sonnet"
             }
             context { roots: "/home/dev/project" composer_mode: "agent" effort: "high" }
             user { tool_email: "dev@example.com" }
           }
           agent_turn { turn_id: "g-5e2b9c1d" }
         }
         body {
           gen_ai {
             input_messages { role: "user" content: "Fix the failing test in src/parser.ts" }
           }
         })pb"},
      {"beforeShellExecution", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_type: "command"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
         }
         body { tool_use { tool_input: "npm test" } })pb"},
      {"afterShellExecution", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_type: "command"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           tool_use {
             duration_ms: 13
             process { sandbox: "sandboxed" }
           }
         }
         body { tool_use { tool_input: "ls" tool_output: "x" } })pb"},
      {"beforeReadFile", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_type: "file_read"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
         }
         body { tool_use { tool_output: "export function parse() {}\n" } })pb"},
      {"preToolUse-Write",
       R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_name: "Write"
               tool_call_id: "toolu_01Write"
               tool_type: "file_edit"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           tool_use { code_change { files { path: "src/new.ts" } } }
         }
         body {
           tool_use {
             tool_input: "{\"file_path\":\"/home/dev/project/src/new.ts\",\"contents\":\"export const x = 1;\\n\"}"
           }
         })pb",
       {},
       {{.path = "/home/dev/project/src/new.ts", .skip_reason = "not_found"}}},
      {"preToolUse-Shell", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_name: "Shell"
               tool_call_id: "toolu_01Shell\nsecond-line"
               tool_type: "command"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
         }
         body {
           tool_use {
             tool_input: "{\"command\":\"git status\",\"working_directory\":\"/home/dev/project\"}"
           }
         })pb"},
      {"postToolUse-Edit",
       R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_name: "Edit"
               tool_call_id: "toolu_01Edit"
               tool_type: "file_edit"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           tool_use {
             duration_ms: 41
             code_change { files { path: "src/parser.ts" file_ref: 1 } }
           }
         }
         body {
           tool_use {
             tool_input: "{\"file_path\":\"/home/dev/project/src/parser.ts\",\"old_string\":\"parse()\",\"new_string\":\"parse(text: string)\"}"
             tool_output: "{\"success\":true}"
             file_content { file_ref: 1 after_content: "export function parse(text: string) {}\n" }
           }
         })pb",
       {v1::DEGRADATION_DISK_READ_UNVERIFIED},
       {{.path = "/home/dev/project/src/parser.ts", .content = kEditedFile}}},
      {"postToolUse-Delete", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_name: "Delete"
               tool_call_id: "toolu_01Delete"
               tool_type: "file_edit"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           tool_use {
             duration_ms: 3
             code_change { files { path: "src/old.ts" change_type: CHANGE_TYPE_DELETE } }
           }
         }
         body { tool_use { tool_input: "{\"file_path\":\"/home/dev/project/src/old.ts\"}" } })pb"},
      {"postToolUseFailure", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_name: "Shell"
               tool_call_id: "toolu_01Fail"
               tool_type: "command"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           tool_use {
             duration_ms: 30000
             error { type: "timeout" }
           }
         }
         body {
           tool_use {
             tool_input: "{\"command\":\"sleep 600\"}"
             error_message: "Command timed out after 30s"
           }
         })pb"},
      {"afterFileEdit", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01" }
             user { tool_email: "dev@example.com" }
           }
         }
         body {})pb"},
      {"afterMCPExecution", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "execute_tool"
               tool_name: "github__create_issue"
               tool_type: "mcp"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           tool_use { duration_ms: 250 }
         }
         body {
           tool_use { tool_input: "{\"title\": \"Flaky  test\"}" tool_output: "{\"number\":42}" }
         })pb"},
      {"afterAgentResponse", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "chat"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           agent_turn {
             turn_id: "g-5e2b9c1d"
             usage { input_tokens: 1200 output_tokens: 85 cache_read_tokens: 900 }
           }
         }
         body { gen_ai { output_messages { role: "assistant" content: "The test now passes." } } })pb"},
      {"afterAgentThought", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "chat"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           agent_turn { turn_id: "g-5e2b9c1d" thinking_ms: 1830 }
         }
         body { agent_turn { thought: "The parser drops the last token." } })pb"},
      {"preCompact", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               request_model: "claude-4.5-sonnet"
             }
             user { tool_email: "dev@example.com" }
           }
           compaction {
             trigger: "auto"
             context_tokens: 120000
             context_usage_percent: 85
             messages_to_compact: 30
             context_window_size: 200000
             is_first_compaction: true
           }
         }
         body {})pb"},
      {"subagentStart", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "invoke_agent"
               agent_id: "sa-7f3e"
               agent_name: "explore"
               tool_call_id: "toolu_01Task"
             }
             user { tool_email: "dev@example.com" }
           }
           subagent { generation_id: "g-5e2b9c1d" }
         }
         body {})pb"},
      {"subagentStop",
       R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c0a1f3e2-7b4d-4f21-9d1e-5a6b7c8d9e01"
               operation_name: "invoke_agent"
               agent_id: "sa-7f3e"
               agent_name: "explore"
               tool_call_id: "toolu_01Task"
             }
             user { tool_email: "dev@example.com" }
           }
           subagent {
             generation_id: "g-5e2b9c1d"
             transcript_path: "/home/dev/.cursor/projects/p/agent-transcripts/sa-7f3e.jsonl"
             metrics { duration_ms: 9120 model: "claude-4.5-sonnet" tool_calls: 4 message_count: 6 }
           }
         }
         body { subagent { transcript_summary: "Three callers in src/cli." } })pb",
       {},
       {},
       {.final_message = "Three callers in src/cli.",
        .message_count = 6,
        .tool_calls = 4,
        .transcript_path = "/home/dev/.cursor/projects/p/agent-transcripts/sa-7f3e.jsonl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Cuts the hook name out of the fixture name: for "preToolUse-Write" find returns 10, which
    // leaves "preToolUse". A name without '-', such as "sessionEnd", gives npos, and substr then
    // takes the whole string.
    transform::Input in =
        InputFor(c.fixture.substr(0, c.fixture.find('-')), Fixture(c.fixture), c.disk);
    in.subagent_summary = c.summary;
    Mapping m = MapOrDie(in);
    EXPECT_THAT(m, MapsTo(c.want));
    // Degradations are compared as a whole vector, so an additional one or another order fails
    // too.
    EXPECT_EQ(m.degradations, c.degradations);
    // Extra events are expected only when a skill file is read, which none of these rows does.
    // SkillReadFansOutUncut covers that case.
    EXPECT_THAT(m.extra, IsEmpty());
  }
}

// Covers the choice between the two ids and the trimming of the e-mail address. The afterFileEdit
// hook serves well here, since its mapping holds little besides these two values.
TEST(MapTest, ConversationIdAndToolEmail) {
  struct Case {
    std::string members;
    std::string conversation_id;
    std::optional<std::string> tool_email;
  };
  // A non-empty conversation_id wins over session_id, and only the empty string falls back, so " "
  // counts as an id. The e-mail address is treated differently: " a@b " is trimmed to "a@b", and
  // one made up only of blanks and tabs is dropped.
  const Case cases[] = {
      {R"("conversation_id":"","session_id":"s-1")", "s-1", std::nullopt},
      // Used as sent, blanks and all.
      {R"("conversation_id":" ","session_id":"s-1")", " ", std::nullopt},
      {R"("conversation_id":"c-1","session_id":"s-1","user_email":" a@b ")", "c-1", "a@b"},
      {R"("session_id":"s-1","user_email":" \t ")", "s-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    Mapping m = MapMembers("afterFileEdit", c.members);
    ASSERT_TRUE(m.gen_ai);
    EXPECT_EQ(m.gen_ai->conversation_id(), c.conversation_id);
    // Compares presence as well as value. With nullopt expected, a user block that holds an empty
    // address would fail, because an optional with "" in it is not equal to nullopt.
    EXPECT_EQ(m.user ? std::optional<std::string>(m.user->tool_email()) : std::nullopt,
              c.tool_email);
  }
}

// Pins the order in which model parameters are consulted: the first "reasoning" with a value, then
// the last "reasoning_effort", then the last "effort".
TEST(MapTest, EffortFromModelParams) {
  struct Case {
    std::string params;
    std::optional<std::string> effort;  // nullopt: no Context at all.
  };
  // In the first row "reasoning" is present but empty, so it is passed over, and "high" from
  // "reasoning_effort" beats "low" from "effort". The ids are case-sensitive: "Reasoning" in the
  // last row is not recognised, and no effort comes out.
  const Case cases[] = {
      {R"([{"id":"reasoning","value":""},{"id":"reasoning_effort","value":"high"},)"
       R"({"id":"effort","value":"low"}])",
       "high"},
      {R"([{"id":"effort","value":"low"}])", "low"},
      {R"([])", std::nullopt},
      // The first "reasoning" with a value wins over everything after it.
      {R"([{"id":"reasoning","value":"medium"},{"id":"reasoning","value":"max"},)"
       R"({"id":"reasoning_effort","value":"high"}])",
       "medium"},
      // Of "reasoning_effort" the last counts, and an empty last one falls
      // through to "effort".
      {R"([{"id":"reasoning_effort","value":"high"},{"id":"reasoning_effort","value":""},)"
       R"({"id":"effort","value":"low"},{"id":"effort","value":"minimal"}])",
       "minimal"},
      {R"([{"id":"Reasoning","value":"high"}])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // These payloads send no workspace roots and no composer mode, so the effort is the only thing
    // that could bring a context into being. That lets the absence of the whole block stand for
    // "no effort found".
    Mapping m =
        MapMembers("beforeSubmitPrompt", R"("conversation_id":"c-1","model_params":)" + c.params);
    EXPECT_EQ(m.context ? std::optional<std::string>(m.context->effort()) : std::nullopt, c.effort);
  }
}

// Covers payloads with values that are missing, zero, false or empty, where the question is which
// blocks vanish and which remain empty.
TEST(MapTest, ConversationEventsEdgeCases) {
  struct Case {
    std::string event;
    std::string members;
    std::string want;
    transform::SubagentSummary summary = {};
  };
  // Zero and empty values leave no trace of their own: token counts of 0 give no usage, and an
  // empty text gives no message. The enclosing agent_turn stays, though, as an empty block. A
  // false is_background_agent adds no session_lifecycle. Without a tool call id in the payload,
  // the subagent rows expect the subagent's id in its place, so "sa-1" appears both as agent_id
  // and as tool_call_id.
  const Case cases[] = {
      {"sessionStart", R"("conversation_id":"c-1","is_background_agent":false)", R"pb(
         attributes { common { gen_ai { conversation_id: "c-1" } } }
         body {})pb"},
      // No trigger, no compaction, whatever the counts say.
      {"preCompact", R"("conversation_id":"c-1","context_tokens":5,"messages_to_compact":2)",
       R"pb(
         attributes { common { gen_ai { conversation_id: "c-1" } } }
         body {})pb"},
      {"afterAgentResponse",
       R"("conversation_id":"c-1","input_tokens":0,"output_tokens":0,"text":"")", R"pb(
         attributes {
           common { gen_ai { conversation_id: "c-1" operation_name: "chat" } }
           agent_turn {}
         }
         body {})pb"},
      {"afterAgentThought", R"("conversation_id":"c-1","generation_id":"g","duration_ms":0)",
       R"pb(
         attributes {
           common { gen_ai { conversation_id: "c-1" operation_name: "chat" } }
           agent_turn { turn_id: "g" }
         }
         body {})pb"},
      {"subagentStart", R"("conversation_id":"c-1","subagent_id":"sa-1","subagent_type":"x")",
       R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c-1"
               operation_name: "invoke_agent"
               agent_id: "sa-1"
               agent_name: "x"
               tool_call_id: "sa-1"
             }
           }
           subagent {}
         }
         body {})pb"},
      // An empty summary still leaves the metrics; the model falls back to
      // the subagent's own.
      {"subagentStop",
       R"("conversation_id":"c-1","subagent_id":"sa-1","subagent_model":"m2","duration_ms":0)",
       R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "c-1"
               operation_name: "invoke_agent"
               agent_id: "sa-1"
               tool_call_id: "sa-1"
             }
           }
           subagent { metrics { model: "m2" } }
         }
         body {})pb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event + " " + c.members);
    transform::Input in = InputFor(c.event, "{" + c.members + "}");
    in.subagent_summary = c.summary;
    Mapping m = MapOrDie(in);
    EXPECT_THAT(m, MapsTo(c.want));
    if (c.event == "subagentStop") {
      ASSERT_TRUE(m.subagent);
      // Asks for presence directly, because metrics() on an unset field returns a default message
      // and could not show the difference.
      EXPECT_TRUE(m.subagent->has_metrics());
    }
  }
}

// Contrasts two kinds of number: a duration may be written with or without a fraction, as the
// rounding in ShellDurationsAndOutput also shows, while a token count has to be whole.
TEST(MapTest, NumberTypes) {
  // A whole number is a fine duration; a fraction is no token count.
  Mapping whole = MapMembers("afterShellExecution", R"("command":"ls","duration":7)");
  ASSERT_TRUE(whole.tool_use);
  EXPECT_EQ(whole.tool_use->duration_ms(), 7);
  // The fraction in one field makes the whole payload undecodable. Map still has to return an ok
  // status, which MapOrDie checks, and reports the problem as a single degradation.
  Mapping frac = MapMembers("afterAgentResponse", R"("conversation_id":"c","input_tokens":1.5)");
  EXPECT_THAT(frac.degradations, ElementsAre(v1::DEGRADATION_UNDECODABLE_PAYLOAD));
  // Undecodable, it still keeps the conversation it names.
  ASSERT_TRUE(frac.gen_ai);
  EXPECT_EQ(frac.gen_ai->conversation_id(), "c");
}

// Whatever a hook payload gives as a duration, only one in range is kept:
// a value past 2^63 milliseconds once came out as -2^63.
TEST(MapTest, OutOfRangeDurationsAreLeftOut) {
  // This is 2^63 - 1, the largest signed 64-bit integer. As a double it rounds up to 2^63, which
  // no longer fits the type, so a range check made after converting back would come too late. It
  // is kept as text to be pasted into the JSON.
  const std::string huge = "9223372036854775807";
  struct Case {
    std::string event;
    std::string members;
  };
  // Tries values above the range and below zero on hooks that store their duration in different
  // places: the tool use, the thinking time of an agent turn and the metrics of a subagent.
  const Case cases[] = {
      {"postToolUse", R"("tool_name":"Read","tool_use_id":"t","duration":)" + huge},
      {"postToolUse", R"("tool_name":"Read","tool_use_id":"t","duration":1e300)"},
      {"afterShellExecution", R"("command":"ls","duration":)" + huge},
      {"afterShellExecution", R"("command":"ls","duration":-5)"},
      {"afterAgentThought", R"("conversation_id":"c-1","generation_id":"g","duration_ms":)" + huge},
      {"subagentStop", R"("conversation_id":"c-1","subagent_id":"sa-1","duration_ms":-7)"},
      {"subagentStop", R"("conversation_id":"c-1","subagent_id":"sa-1","duration_ms":)" + huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event + " " + c.members);
    Mapping m = MapMembers(c.event, c.members);
    // A block left without anything in range is left out whole.
    if (m.tool_use) {
      // An unset duration reads as 0 in protobuf, so 0 here means that the value was dropped and
      // not clamped to a limit.
      EXPECT_EQ(m.tool_use->duration_ms(), 0);
    }
    if (m.agent_turn) {
      EXPECT_EQ(m.agent_turn->thinking_ms(), 0);
    }
    if (m.subagent) {
      // This also holds without a metrics block, since metrics() then returns a default message
      // whose duration is 0.
      EXPECT_EQ(m.subagent->metrics().duration_ms(), 0);
    }
  }
}

// ToolType works on the name alone. Both MCP spellings, "mcp__..." and "MCP:...", are recognised
// with any tool behind them in these rows, whereas the built-in names need the exact case: "Grep"
// is a search, but "grep" is not. A name it does not know, including the empty one, gives
// "function" and not an error.
TEST(ToolTypeTest, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mcp__github__create_issue", "mcp"},
      {"MCP:search", "mcp"},
      {"Glob", "search"},
      {"Grep", "search"},
      {"grep", "function"},
      {"Search", "search"},
      {"ListDir", "search"},
      {"Codebase", "search"},
      {"Read", "file_read"},
      {"Bash", "command"},
      {"Shell", "command"},
      {"Terminal", "command"},
      {"Edit", "file_edit"},
      {"Write", "file_edit"},
      {"Create", "file_edit"},
      {"Delete", "file_edit"},
      {"MultiEdit", "file_edit"},
      {"StrReplace", "function"},
      {"", "function"},
  };
  // The name is streamed into the failure message to show which row failed, as this loop sets no
  // trace.
  for (const auto& [name, want] : cases) EXPECT_EQ(ToolType(name), want) << name;
}

TEST(ToolUseTest, ShellDurationsAndOutput) {
  // Exactly 51200 bytes, the longest output that is expected to come through whole. The last check
  // of this test adds one byte to it.
  const std::string at_limit(51200, 'o');
  struct Case {
    std::string event;
    std::string members;
    std::optional<std::int64_t> duration_ms;  // nullopt: no ToolUse.
    std::string output;
    std::vector<D> degradations = {};
  };
  // Fractions are rounded to the nearest millisecond: 1234.5 gives 1235. A value of 0.4 rounds to
  // 0, which is treated like no duration, and as these rows have nothing else to put into the tool
  // use, the block is missing altogether. The same goes for a negative duration.
  const Case cases[] = {
      {"afterShellExecution", R"("command":"ls","duration":1234.5)", 1235, ""},
      {"afterShellExecution", R"("command":"ls","duration":0.4)", std::nullopt, ""},
      {"afterShellExecution", R"("command":"ls","duration":-3)", std::nullopt, ""},
      // Only a completed command has a duration, a sandbox and an output.
      {"beforeShellExecution", R"("command":"ls","duration":9,"sandbox":true,"output":"x")",
       std::nullopt, ""},
      {"afterShellExecution", R"("command":"ls","output":")" + at_limit + "\"", std::nullopt,
       at_limit},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters go into the trace, because one row has an output of 51200 bytes
    // that would flood a failure message.
    SCOPED_TRACE(c.event + " " + c.members.substr(0, 60));
    Mapping m = MapMembers(c.event, c.members);
    EXPECT_EQ(m.tool_use ? std::optional<std::int64_t>(m.tool_use->duration_ms()) : std::nullopt,
              c.duration_ms);
    // The command belongs to the body, so the body is there even in rows where the tool use
    // attributes are absent.
    ASSERT_TRUE(m.body);
    EXPECT_EQ(m.body->tool_use().tool_input(), "ls");
    EXPECT_EQ(m.body->tool_use().tool_output(), c.output);
    EXPECT_EQ(m.degradations, c.degradations);
  }

  // One byte over the limit, so the output has to be cut and the cut has to be reported.
  Mapping cut =
      MapMembers("afterShellExecution", R"("command":"ls","output":")" + at_limit + "x\"");
  // Allows at most 51200 bytes but does not pin where the cut falls.
  EXPECT_LT(cut.body->tool_use().tool_output().size(), at_limit.size() + 1);
  EXPECT_THAT(cut.degradations, ElementsAre(v1::DEGRADATION_CONTENT_TRUNCATED));
}

// Checks how the input of an MCP call is turned into text, depending on whether the payload holds
// it as a string or as an object.
TEST(ToolUseTest, McpInput) {
  struct Case {
    std::string members;
    std::string input;
  };
  // A string loses only its JSON escapes, so its double blanks survive. An object is written out
  // again in compact form: { "path" : "a" } becomes {"path":"a"}. A missing input gives an empty
  // string.
  const Case cases[] = {
      // A string is its own decoded text, blanks kept.
      {R"("tool_name":"Read","tool_input":"{ \"path\":  \"a\" }")", R"({ "path":  "a" })"},
      {R"("tool_name":"Read","tool_input":"plain  text")", "plain  text"},
      {R"("tool_name":"Read","tool_input":{ "path" : "a" })", R"({"path":"a"})"},
      {R"("tool_name":"Read")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    Mapping m = MapMembers("afterMCPExecution", c.members);
    // The hook decides the type here. ToolType would call "Read" a "file_read", but whatever
    // arrives through afterMCPExecution is expected as "mcp".
    EXPECT_EQ(m.gen_ai->tool_type(), "mcp");
    EXPECT_EQ(m.body->tool_use().tool_input(), c.input);
  }
}

// Follows the file named by an edit or delete into the two places it can appear: the change list
// in the attributes and the file contents in the body.
TEST(ToolUseTest, EditImagesAndChanges) {
  const std::string edit =
      R"("tool_name":"Edit","tool_input":{"file_path":"/home/dev/project/a.ts"})";
  const std::string del =
      R"("tool_name":"Delete","tool_input":{"file_path":"/home/dev/project/a.ts"})";
  // Names the same file as the two payloads above, so it supplies the disk content for that edit.
  const spool::DiskContent read{.path = "/home/dev/project/a.ts", .content = "v1"};
  struct Case {
    std::string name;
    std::string event;
    std::string members;
    std::vector<spool::DiskContent> disk;
    std::string want_tool_use;  // "" for none.
    std::string want_files;     // The body's file contents, text form.
    std::vector<D> degradations = {};
  };
  // Content read at preToolUse becomes before_content, and at postToolUse after_content, the
  // latter with an "unverified" degradation. A skipped read keeps the path but has no file_ref and
  // no content, and its reason selects the degradation; for "file_too_large:9999999" the number
  // after the colon does not appear in the result. A delete is listed only once it has completed,
  // and a write without file_path yields no tool use.
  const Case cases[] = {
      {"before image",
       "preToolUse",
       edit,
       {read},
       R"pb(code_change { files { path: "a.ts" file_ref: 1 } })pb",
       R"pb(file_content { file_ref: 1 before_content: "v1" })pb"},
      {"unreadable after",
       "postToolUse",
       edit,
       {{.path = "/home/dev/project/a.ts", .skip_reason = "unreadable"}},
       R"pb(code_change { files { path: "a.ts" } })pb",
       "",
       {v1::DEGRADATION_DISK_READ_UNREADABLE}},
      {"too large before",
       "preToolUse",
       edit,
       {{.path = "/home/dev/project/a.ts", .skip_reason = "file_too_large:9999999"}},
       R"pb(code_change { files { path: "a.ts" } })pb",
       "",
       {v1::DEGRADATION_DISK_READ_TOO_LARGE}},
      {"no disk read",
       "postToolUse",
       edit,
       {},
       R"pb(code_change { files { path: "a.ts" } })pb",
       ""},
      {"no file_path",
       "postToolUse",
       R"("tool_name":"Write","tool_input":{"contents":"x"})",
       {},
       "",
       ""},
      {"delete started", "preToolUse", del, {}, "", ""},
      {"delete completed",
       "postToolUse",
       del,
       {},
       R"pb(code_change { files { path: "a.ts" change_type: CHANGE_TYPE_DELETE } })pb",
       ""},
      // An edit outside the worktree keeps the path as named.
      {"outside",
       "postToolUse",
       R"("tool_name":"Create","tool_input":{"file_path":"/srv/b.ts"})",
       {{.path = "/srv/b.ts", .content = "b"}},
       R"pb(code_change { files { path: "/srv/b.ts" file_ref: 1 } })pb",
       R"pb(file_content { file_ref: 1 after_content: "b" })pb",
       {v1::DEGRADATION_DISK_READ_UNVERIFIED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mapping m = MapMembers(c.event, c.members, c.disk);
    if (c.want_tool_use.empty()) {
      EXPECT_FALSE(m.tool_use);
    } else {
      ASSERT_TRUE(m.tool_use);
      // Parsed as a complete ToolUse so that rows can use the field's name, although only
      // code_change is compared.
      v1::ToolUse want = test::FromText<v1::ToolUse>(c.want_tool_use);
      // Protobuf messages have no operator==, so their printed forms are compared, which also
      // makes a mismatch readable.
      EXPECT_EQ(m.tool_use->code_change().DebugString(), want.code_change().DebugString());
    }
    // An empty text parses to an empty message, so rows with "" assert that no file contents were
    // produced.
    v1::ToolUseContent files = test::FromText<v1::ToolUseContent>(c.want_files);
    // A copy, because the tool input is removed from it before the comparison. Anything else left
    // in the body, such as a tool output, would still make the comparison fail.
    v1::ToolUseContent got = m.body->tool_use();
    got.clear_tool_input();
    EXPECT_EQ(got.DebugString(), files.DebugString());
    EXPECT_EQ(m.degradations, c.degradations);
  }
}

// Pins how a failed tool use gets its error type, and that the attributes are present even for a
// payload with only a tool name.
TEST(ToolUseTest, FailureErrorType) {
  // An interrupt outranks the stated failure_type: with both present, "timeout" is ignored.
  // Otherwise failure_type is used as sent, and "tool_error" stands in when there is neither.
  const std::pair<std::string, std::string> cases[] = {
      {R"("is_interrupt":true,"failure_type":"timeout")", "interrupt"},
      {R"("failure_type":"permission_denied")", "permission_denied"},
      {R"("error_message":"")", "tool_error"},
  };
  for (const auto& [members, want] : cases) {
    SCOPED_TRACE(members);
    Mapping m = MapMembers("postToolUseFailure", R"("tool_name":"Shell",)" + members);
    ASSERT_TRUE(m.tool_use);
    EXPECT_EQ(m.tool_use->error().type(), want);
  }
  // Nothing in the body: no body tool use, but the tool use is always there.
  Mapping bare = MapMembers("postToolUseFailure", R"("tool_name":"Shell")");
  ASSERT_TRUE(bare.tool_use);
  EXPECT_FALSE(bare.body->has_tool_use());
}

// Reading a skill file yields a second event besides the tool use. The size limit applies only to
// the tool output, so the skill's text must arrive whole in that second event.
TEST(ToolUseTest, SkillReadFansOutUncut) {
  // 100 bytes over the 51200 that a tool output may have, which forces a cut in one place and
  // shows that there is none in the other.
  const std::string big(51300, 's');
  Mapping m = MapMembers(
      "beforeReadFile",
      R"("file_path":"/home/dev/project/.cursor/skills/release-notes/SKILL.md","content":")" + big +
          "\"");
  EXPECT_LT(m.body->tool_use().tool_output().size(), big.size());
  EXPECT_THAT(m.degradations, ElementsAre(v1::DEGRADATION_CONTENT_TRUNCATED));
  // An ASSERT, because the lines after it index the first element, which would be out of bounds in
  // an empty vector.
  ASSERT_EQ(m.extra.size(), 1u);
  EXPECT_EQ(m.extra[0].name, v1::EVENT_NAME_SKILL_INVOKED);
  EXPECT_EQ(m.extra[0].severity, 9);
  // The name comes from the directory that holds SKILL.md, here "release-notes", as the payload
  // has no field for it.
  EXPECT_EQ(m.extra[0].skill_name, "release-notes");
  EXPECT_EQ(m.extra[0].skill_file_path, "/home/dev/project/.cursor/skills/release-notes/SKILL.md");
  EXPECT_EQ(m.extra[0].skill_content, big);

  Mapping fixture = MapOrDie(InputFor("beforeReadFile", Fixture("beforeReadFile-skill")));
  ASSERT_EQ(fixture.extra.size(), 1u);
  EXPECT_EQ(fixture.extra[0].skill_name, "release-notes");
  // With content that needs no cut, the tool output and the skill content are the same text.
  EXPECT_EQ(fixture.body->tool_use().tool_output(), fixture.extra[0].skill_content);
}

}  // namespace
}  // namespace tolvin::cursor
