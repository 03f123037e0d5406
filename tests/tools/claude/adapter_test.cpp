#include "tools/claude/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/mapping_matchers.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::claude {
namespace {

using transform::Mapping;
using D = v1::Degradation;

using test::MapsTo;

transform::Input InputFor(std::string payload, std::string worktree = "/r") {
  transform::Input in;
  in.entry.tool = "claude-code";
  in.entry.payload = std::move(payload);
  if (!worktree.empty()) {
    in.entry.git.emplace();
    in.entry.git->worktree_root = std::move(worktree);
  }
  return in;
}

Mapping MapOrDie(const transform::Input& in, std::string_view hook_event) {
  Adapter a;
  transform::Classification c = a.Classify(hook_event);
  EXPECT_TRUE(c.ok) << hook_event;
  Result<Mapping> m = a.Map(in, c.name);
  EXPECT_THAT(m, test::IsOk());
  return m.ok() ? std::move(m).value() : Mapping{};
}

TEST(ClassifyTest, Table) {
  struct Case {
    std::string_view name;
    v1::EventName want;
    std::int32_t severity;
  };
  const Case cases[] = {
      {"SessionStart", v1::EVENT_NAME_SESSION_STARTED, 9},
      {"SessionEnd", v1::EVENT_NAME_SESSION_ENDED, 9},
      {"UserPromptSubmit", v1::EVENT_NAME_USER_PROMPT_SUBMITTED, 9},
      {"PreToolUse", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
      {"PostToolUse", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
      {"PostToolUseFailure", v1::EVENT_NAME_TOOL_USE_FAILED, 17},
      {"Stop", v1::EVENT_NAME_AGENT_TURN_COMPLETED, 9},
      {"SubagentStart", v1::EVENT_NAME_SUBAGENT_STARTED, 9},
      {"SubagentStop", v1::EVENT_NAME_SUBAGENT_COMPLETED, 9},
      {"PreCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED, 9},
  };
  Adapter a;
  EXPECT_EQ(a.slug(), "claude-code");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transform::Classification got = a.Classify(c.name);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.name, c.want);
    EXPECT_EQ(got.severity, c.severity);
  }
  for (std::string_view bad : {"stop", "posttoolusefailure", "Notification", "", "Stop "}) {
    SCOPED_TRACE(bad);
    transform::Classification got = a.Classify(bad);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.name, v1::EVENT_NAME_UNSPECIFIED);
    EXPECT_EQ(got.severity, 0);
  }
}

// One fixture per event, as Claude Code sends it.
TEST(MapTest, Fixtures) {
  struct Case {
    std::string fixture;
    std::string want;
    std::vector<D> degradations = {};
  };
  const Case cases[] = {
      {"SessionStart", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "s1" }
             context { cwd: "/r" permission_mode: "default" }
           }
           session_lifecycle { source: "startup" }
         }
         body {})pb"},
      {"SessionEnd", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "s1" }
             context { cwd: "/r" }
           }
           session_lifecycle { reason: "logout" }
         }
         body {})pb"},
      {"UserPromptSubmit", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "s1" operation_name: "chat" }
             context { cwd: "/r" permission_mode: "default" effort: "high" }
           }
         }
         body { gen_ai { input_messages { role: "user" content: "hi" } } })pb"},
      {"PreToolUse-Write", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "Write"
               tool_call_id: "toolu_1"
               tool_type: "file_edit"
             }
           }
         }
         body { tool_use { tool_input: "{\"file_path\":\"/r/a.txt\",\"content\":\"x\"}" } })pb"},
      {"PostToolUse-Write", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "Write"
               tool_call_id: "toolu_1"
               tool_type: "file_edit"
               agent_id: "ag1"
             }
           }
           tool_use {
             code_change {
               files {
                 path: "a.txt"
                 change_type: CHANGE_TYPE_CREATE
                 native_change_type: "create"
                 file_ref: 1
               }
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"content\":\"x\"}"
             tool_output: "x"
             file_content { after_content: "x" file_ref: 1 }
           }
         })pb"},
      {"PostToolUse-Edit", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "Edit"
               tool_call_id: "toolu_2"
               tool_type: "file_edit"
             }
           }
           tool_use {
             code_change { files { path: "src/a.go" change_type: CHANGE_TYPE_MODIFY file_ref: 1 } }
           }
         }
         body {
           tool_use {
             tool_input: "{\"file_path\":\"/r/src/a.go\",\"old_string\":\"a\",\"new_string\":\"b\"}"
             file_content { before_content: "a\n" file_ref: 1 }
           }
         })pb"},
      {"PostToolUse-MultiEdit", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "MultiEdit"
               tool_call_id: "toolu_3"
               tool_type: "file_edit"
             }
           }
           tool_use {
             code_change {
               files {
                 path: "/elsewhere/b.go"
                 change_type: CHANGE_TYPE_MODIFY
                 native_change_type: "update"
                 file_ref: 1
               }
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"file_path\":\"/elsewhere/b.go\",\"edits\":[{\"old_string\":\"a\",\"new_string\":\"b\"}]}"
             file_content { before_content: "a\nc\n" file_ref: 1 }
           }
         })pb"},
      {"PostToolUse-Bash", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "Bash"
               tool_call_id: "toolu_4"
               tool_type: "command"
             }
           }
           tool_use { process { exit_code: 0 sandbox: "read-only" } }
         }
         body {
           tool_use {
             tool_input: "{\"command\":\"make test\",\"description\":\"Run the tests\"}"
             tool_output: "ok\nwarn"
           }
         })pb"},
      {"PostToolUse-Read", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "Read"
               tool_call_id: "toolu_5"
               tool_type: "file_read"
             }
           }
         }
         body { tool_use { tool_input: "{\"file_path\":\"/r/a.txt\"}" tool_output: "hello" } })pb"},
      {"PostToolUse-Unknown",
       R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "mcp__files__lookup"
               tool_call_id: "toolu_6"
               tool_type: "mcp"
             }
           }
           tool_use { code_change { files { native_change_type: "result" } } }
         }
         body {
           tool_use {
             tool_input: "{\"q\":\"x\"}"
             tool_output: "{\"type\":\"result\",\"data\":[1,2]}"
           }
         })pb",
       {v1::DEGRADATION_UNKNOWN_ENUM, v1::DEGRADATION_MISSING_EXPECTED_FIELD}},
      {"PostToolUse-NotebookEdit", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "NotebookEdit"
               tool_call_id: "toolu_7"
               tool_type: "file_edit"
             }
           }
           tool_use {
             code_change { files { path: "n.ipynb" change_type: CHANGE_TYPE_MODIFY file_ref: 1 } }
           }
         }
         body {
           tool_use {
             tool_input: "{\"notebook_path\":\"/r/n.ipynb\",\"new_source\":\"print(1)\"}"
             file_content {
               before_content: "{\"cells\":[]}"
               after_content: "{\"cells\":[1]}"
               file_ref: 1
             }
           }
         })pb"},
      {"PostToolUseFailure", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "execute_tool"
               tool_name: "Bash"
               tool_call_id: "toolu_8"
               tool_type: "command"
             }
           }
           tool_use { error { type: "tool_error" } }
         }
         body { tool_use { tool_input: "{\"command\":\"false\"}" error_message: "Exit code 1" } })pb"},
      {"Stop", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "s1" operation_name: "chat" }
             context { cwd: "/r" permission_mode: "acceptEdits" }
           }
           agent_turn { stop_hook_active: true }
         }
         body { gen_ai { output_messages { role: "assistant" content: "Done." } } })pb"},
      {"SubagentStart", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "invoke_agent"
               agent_id: "ag1"
               agent_name: "Explore"
             }
             context { cwd: "/r" }
           }
           subagent { generation_id: "ag1" }
         }
         body {})pb"},
      {"SubagentStop", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "s1"
               operation_name: "invoke_agent"
               agent_id: "ag1"
               agent_name: "Explore"
             }
             context { cwd: "/r" permission_mode: "default" }
           }
           agent_turn { stop_hook_active: true }
           subagent { generation_id: "ag1" transcript_path: "/t/agent-ag1.jsonl" }
         }
         body { gen_ai { output_messages { role: "assistant" content: "Found it." } } })pb"},
      {"PreCompact", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "s1" }
             context { cwd: "/r" permission_mode: "default" }
           }
           compaction { trigger: "auto" }
         }
         body {})pb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string payload = test::ReadFile(std::string(TOLVIN_SOURCE_DIR) +
                                         "/tests/tools/claude/fixtures/" + c.fixture + ".json");
    std::string hook_event = c.fixture.substr(0, c.fixture.find('-'));
    Mapping m = MapOrDie(InputFor(payload), hook_event);
    EXPECT_THAT(m, MapsTo(c.want));
    EXPECT_EQ(m.degradations, c.degradations);
  }
}

// Payloads cut down to the members a rule reads.
struct EdgeCase {
  std::string name;
  std::string hook_event;
  std::string payload;
  std::string want;
  std::vector<D> degradations = {};
};

void RunEdgeCases(const std::vector<EdgeCase>& cases,
                  const transform::SessionSummary& summary = {}) {
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    transform::Input in = InputFor(c.payload);
    in.session_summary = summary;
    Mapping m = MapOrDie(in, c.hook_event);
    EXPECT_THAT(m, MapsTo(c.want));
    EXPECT_EQ(m.degradations, c.degradations);
  }
}

TEST(MapTest, KitFallbacks) {
  RunEdgeCases({
      {"null", "Stop", "null", "body {}", {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
      {"empty", "Stop", "", "body {}", {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
      {"wrongly typed member",
       "UserPromptSubmit",
       R"({"session_id":"s1","prompt":5})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
            body {})pb",
       {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
      {"wrongly typed effort",
       "UserPromptSubmit",
       R"({"session_id":"s1","effort":"high"})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
            body {})pb",
       {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
  });
  // A kind without a mapper keeps the conversation.
  Adapter a;
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Mapping m, a.Map(InputFor(R"({"session_id":"s1"})"), v1::EVENT_NAME_TOKEN_USAGE_REPORTED));
  EXPECT_THAT(m, MapsTo(R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
                             body {})pb"));
  EXPECT_EQ(m.degradations, (std::vector<D>{v1::DEGRADATION_MISSING_EXPECTED_FIELD}));
}

TEST(MapTest, ConversationEventsEdgeCases) {
  RunEdgeCases({
      {"stop without the flag or a turn id", "Stop", R"({"session_id":"s1"})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" operation_name: "chat" } } }
            body {})pb"},
      {"compaction without trigger or summary", "PreCompact", R"({"session_id":"s1","cwd":"/r"})",
       R"pb(attributes {
              common {
                gen_ai { conversation_id: "s1" }
                context { cwd: "/r" }
              }
            }
            body {})pb"},
      {"session end with a reason only", "SessionEnd", R"({"session_id":"s1","reason":"other"})",
       R"pb(attributes {
              common { gen_ai { conversation_id: "s1" } }
              session_lifecycle { reason: "other" }
            }
            body {})pb"},
      {"subagent start drops the permission mode", "SubagentStart",
       R"({"session_id":"s1","permission_mode":"plan","stop_hook_active":true,"last_assistant_message":"x"})",
       R"pb(attributes {
              common { gen_ai { conversation_id: "s1" operation_name: "invoke_agent" } }
              subagent {}
            }
            body {})pb"},
      {"subagent stop keeps it", "SubagentStop", R"({"session_id":"s1","permission_mode":"plan"})",
       R"pb(attributes {
              common {
                gen_ai { conversation_id: "s1" operation_name: "invoke_agent" }
                context { permission_mode: "plan" }
              }
              subagent {}
            }
            body {})pb"},
      {"effort alone makes a context", "UserPromptSubmit",
       R"({"session_id":"s1","effort":{"level":"high"}})",
       R"pb(attributes {
              common {
                gen_ai { conversation_id: "s1" operation_name: "chat" }
                context { effort: "high" }
              }
            }
            body {})pb"},
      {"an empty level changes nothing", "SessionStart",
       R"({"session_id":"s1","effort":{"level":""}})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
            body {})pb"},
      {"effort on a tool call", "PreToolUse",
       R"({"session_id":"s1","tool_name":"Grep","effort":{"level":"low"}})",
       R"pb(attributes {
              common {
                gen_ai {
                  conversation_id: "s1"
                  operation_name: "execute_tool"
                  tool_name: "Grep"
                  tool_type: "search"
                }
                context { effort: "low" }
              }
            }
            body {})pb"},
  });
}

TEST(MapTest, SummaryFacts) {
  transform::SessionSummary s;
  s.turn_id = "turn-9";
  s.total_messages = 40;
  s.user_messages = 10;
  s.tool_calls = 7;
  s.tool_success_rate = 0.5;
  s.session_title = "Fix the build";
  s.compact_count = 1;
  s.compaction_triggers = {"auto"};
  s.agent_name = "main";
  s.api_errors = {"overloaded"};
  RunEdgeCases(
      {
          {"stop takes the turn id", "Stop", R"({"session_id":"s1"})",
           R"pb(attributes {
                  common { gen_ai { conversation_id: "s1" operation_name: "chat" } }
                  agent_turn { turn_id: "turn-9" }
                }
                body {})pb"},
          {"compaction without a trigger still attached", "PreCompact", R"({"session_id":"s1"})",
           R"pb(attributes {
                  common { gen_ai { conversation_id: "s1" } }
                  compaction {
                    total_messages: 40
                    user_messages: 10
                    tool_calls: 7
                    tool_success_rate: 0.5
                  }
                }
                body { session_lifecycle { session_title: "Fix the build" } })pb"},
          {"session end without a reason", "SessionEnd", R"({"session_id":"s1"})",
           R"pb(attributes {
                  common { gen_ai { conversation_id: "s1" agent_name: "main" } }
                  session_lifecycle { compact_count: 1 compaction_triggers: "auto" }
                }
                body {
                  session_lifecycle { session_title: "Fix the build" api_errors: "overloaded" }
                })pb"},
      },
      s);
}

TEST(ToolTypeTest, Table) {
  struct Case {
    std::string_view name, want;
  };
  const Case cases[] = {
      {"mcp__files__read", "mcp"},   {"mcp__", "mcp"},       {"mcp_x", "function"},
      {"mcp", "function"},           {"Glob", "search"},     {"Grep", "search"},
      {"grep", "function"},          {"WebFetch", "search"}, {"WebSearch", "search"},
      {"ToolSearch", "search"},      {"Read", "file_read"},  {"NotebookRead", "file_read"},
      {"Edit", "file_edit"},         {"Write", "file_edit"}, {"MultiEdit", "file_edit"},
      {"NotebookEdit", "file_edit"}, {"Bash", "command"},    {"BashOutput", "command"},
      {"KillShell", "command"},      {"Task", "function"},   {"", "function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolType(c.name), c.want);
  }
}

// Completed calls with the response shapes the rules tell apart. Each
// payload names tool "T" (a "function"), so only the response varies.
std::string Completed(std::string response, std::string input = "") {
  std::string p = R"({"session_id":"s1","tool_name":"T")";
  if (!input.empty()) p += R"(,"tool_input":)" + input;
  if (!response.empty()) p += R"(,"tool_response":)" + response;
  return p + "}";
}

constexpr const char* kGenAi = R"pb(gen_ai {
                                      conversation_id: "s1"
                                      operation_name: "execute_tool"
                                      tool_name: "T"
                                      tool_type: "function"
                                    })pb";

std::string Want(std::string tool_use, std::string body) {
  std::string s = "attributes { common { " + std::string(kGenAi) + " } ";
  if (!tool_use.empty()) s += "tool_use { " + tool_use + " } ";
  return s + "} body { " + body + " }";
}

TEST(ToolUseTest, ResponseShapes) {
  const std::string out60k(60000, 'o');
  const std::string out70k(70000, 'o');
  RunEdgeCases({
      {"a string holding plain text", "PostToolUse", Completed(R"("just text")"), Want("", "")},
      {"a string holding an object is unwrapped", "PostToolUse",
       Completed(R"(" {\"stdout\":\"x\"} ")"), Want("", R"pb(tool_use { tool_output: "x" })pb")},
      {"a null response", "PostToolUse", Completed("null"), Want("", "")},
      {"stdout only", "PostToolUse", Completed(R"({"stdout":"a\n"})"),
       Want("", R"pb(tool_use { tool_output: "a\n" })pb")},
      {"stderr only", "PostToolUse", Completed(R"({"stdout":"","stderr":"e"})"),
       Want("", R"pb(tool_use { tool_output: "e" })pb")},
      {"interrupted, exit code spelled in camel case", "PostToolUse",
       Completed(R"({"stdout":"","interrupted":true,"exitCode":2})"),
       Want(R"pb(is_interrupt: true
                 process { exit_code: 2 })pb",
            "")},
      {"a null exit code falls back", "PostToolUse",
       Completed(R"({"stdout":"","exit_code":null,"exitCode":3})"),
       Want(R"pb(process { exit_code: 3 })pb", "")},
      {"an exit code of the wrong type is absent", "PostToolUse",
       Completed(R"({"stdout":"","exit_code":"1","sandbox":""})"), Want("", "")},
      {"delete without content", "PostToolUse",
       Completed(R"({"type":"delete","filePath":"/r/gone.txt"})"),
       Want(
           R"pb(code_change {
                  files {
                    path: "gone.txt"
                    change_type: CHANGE_TYPE_DELETE
                    native_change_type: "delete"
                  }
                })pb",
           R"pb(tool_use { tool_output: "{\"type\":\"delete\",\"filePath\":\"/r/gone.txt\"}" })pb")},
      {"unknown type without a patch or a path",
       "PostToolUse",
       Completed(R"({"type":"weird"})"),
       Want(R"pb(code_change { files { native_change_type: "weird" } })pb",
            R"pb(tool_use { tool_output: "{\"type\":\"weird\"}" })pb"),
       {v1::DEGRADATION_UNKNOWN_ENUM, v1::DEGRADATION_MISSING_EXPECTED_FIELD}},
      // Edits alone record a change, of no known type.
      {"a type that is not text",
       "PostToolUse",
       Completed(R"({"type":5,"structuredPatch":[{"lines":["+x"]}]})"),
       Want(R"pb(code_change { files {} })pb", ""),
       {v1::DEGRADATION_MISSING_EXPECTED_FIELD}},
      {"a type that is not text, no edits", "PostToolUse", Completed(R"({"type":5})"),
       Want("", R"pb(tool_use { tool_output: "{\"type\":5}" })pb")},
      {"content from the input when the response has none", "PostToolUse",
       Completed(R"({"type":"edit","filePath":"/r/f","structuredPatch":[{"lines":["+x"]}]})",
                 R"({"content":"new"})"),
       Want(R"pb(code_change {
                   files {
                     path: "f"
                     change_type: CHANGE_TYPE_MODIFY
                     native_change_type: "edit"
                     file_ref: 1
                   }
                 })pb",
            R"pb(tool_use {
                   tool_input: "{\"content\":\"new\"}"
                   file_content { after_content: "new" file_ref: 1 }
                 })pb")},
      {"an empty original file is a before image", "PostToolUse",
       Completed(R"({"type":"update","filePath":"/r/f","originalFile":""})"),
       Want(R"pb(code_change {
                   files {
                     path: "f"
                     change_type: CHANGE_TYPE_MODIFY
                     native_change_type: "update"
                     file_ref: 1
                   }
                 })pb",
            R"pb(tool_use {
                   tool_output: "{\"type\":\"update\",\"filePath\":\"/r/f\",\"originalFile\":\"\"}"
                   file_content { before_content: "" file_ref: 1 }
                 })pb")},
      {"edits without stdout give no output", "PostToolUse",
       Completed(
           R"({"filePath":"/r/f","content":"c","structuredPatch":[{"lines":[" a"]},{"lines":["-a"]}]})"),
       Want(
           R"pb(code_change { files { path: "f" change_type: CHANGE_TYPE_MODIFY file_ref: 1 } })pb",
           R"pb(tool_use { file_content { after_content: "c" file_ref: 1 } })pb")},
      {"a file path from the response's file object",
       "PostToolUse",
       Completed(R"({"type":"create","file":{"file_path":"/home/u/x.md","content":"c"}})"),
       Want(R"pb(code_change {
                   files {
                     path: "~/x.md"
                     change_type: CHANGE_TYPE_CREATE
                     native_change_type: "create"
                   }
                 })pb",
            R"pb(tool_use { tool_output: "c" })pb"),
       {v1::DEGRADATION_MISSING_EXPECTED_FIELD}},
      {"a notebook result with an error", "PostToolUse",
       Completed(R"({"notebook_path":"/r/n.ipynb","updated_file":"u","error":"bad cell"})"),
       Want(
           "",
           R"pb(tool_use {
                  tool_output: "{\"notebook_path\":\"/r/n.ipynb\",\"updated_file\":\"u\",\"error\":\"bad cell\"}"
                })pb")},
      {"a notebook with a null updated file is not one", "PostToolUse",
       Completed(R"({"notebook_path":"/r/n.ipynb","updated_file":null,"stdout":"s"})"),
       Want("", R"pb(tool_use { tool_output: "s" })pb")},
      {"an output over the cap is cut once",
       "PostToolUse",
       Completed(R"({"stdout":")" + out60k + R"("})"),
       Want("", R"pb(tool_use { tool_output: ")pb" + std::string(25590, 'o') +
                    "\\n...[truncated]...\\n" + std::string(25591, 'o') + "\" }"),
       {v1::DEGRADATION_CONTENT_TRUNCATED}},
      // Past the size of a payload whose parse a thread keeps: read in the
      // mapping's own parse of the payload.
      {"a long output joined with its error text is cut once",
       "PostToolUse",
       Completed(R"({"stdout":")" + out70k + R"(\n\n","stderr":"err"})"),
       Want("", R"pb(tool_use { tool_output: ")pb" + std::string(25590, 'o') +
                    "\\n...[truncated]...\\n" + std::string(25587, 'o') + "\\nerr\" }"),
       {v1::DEGRADATION_CONTENT_TRUNCATED}},
      {"a long response held as a string is unwrapped",
       "PostToolUse",
       Completed(R"("{\"stdout\":\")" + out70k + R"(\"}")"),
       Want("", R"pb(tool_use { tool_output: ")pb" + std::string(25590, 'o') +
                    "\\n...[truncated]...\\n" + std::string(25591, 'o') + "\" }"),
       {v1::DEGRADATION_CONTENT_TRUNCATED}},
      {"a started call reads nothing of the response", "PreToolUse",
       Completed(R"({"type":"create","filePath":"/r/a","stdout":"x"})"), Want("", "")},
  });
}

TEST(ToolUseTest, FailureEdgeCases) {
  RunEdgeCases({
      {"interrupt without an error text", "PostToolUseFailure",
       R"({"session_id":"s1","tool_name":"T","is_interrupt":true,"agent_id":"ag"})",
       Want(R"pb(is_interrupt: true
                 error { type: "interrupt" })pb",
            "")},
  });
}

TEST(ToolUseTest, NoStampKeepsThePathAsNamed) {
  transform::Input in = InputFor(
      Completed(R"({"type":"create","filePath":"/srv/a.txt","content":"x"})"), /*worktree=*/"");
  Mapping m = MapOrDie(in, "PostToolUse");
  ASSERT_TRUE(m.tool_use.has_value());
  EXPECT_EQ(m.tool_use->code_change().files(0).path(), "/srv/a.txt");
}

}  // namespace
}  // namespace tolvin::claude
