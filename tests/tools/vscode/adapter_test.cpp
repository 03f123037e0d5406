#include "tools/vscode/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/mapping_matchers.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/vscode/skills.h"

namespace tolvin::vscode {
namespace {

using test::MapsTo;
using transform::Mapping;
using D = v1::Degradation;

std::string Fixture(std::string_view name) {
  return test::ReadFile(std::string(TOLVIN_SOURCE_DIR) + "/tests/tools/vscode/fixtures/" +
                        std::string(name) + ".json");
}

// The fixture's common members in the other spelling: "session_id" and
// "hook_event_name" for VS Code's "sessionId" and "hookEventName".
std::string SnakeCase(std::string payload) {
  for (auto [from, to] :
       {std::pair<std::string_view, std::string_view>{"\"sessionId\"", "\"session_id\""},
        {"\"hookEventName\"", "\"hook_event_name\""}}) {
    const std::size_t at = payload.find(from);
    if (at != std::string::npos) payload.replace(at, from.size(), to);
  }
  return payload;
}

transform::Input InputFor(std::string payload, std::string worktree = "/r") {
  transform::Input in;
  in.entry.tool = "vscode";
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

struct Skill {
  std::string name;
  std::string path;
  bool operator==(const Skill&) const = default;
};

std::vector<Skill> Skills(const Mapping& m) {
  std::vector<Skill> out;
  for (const transform::ExtraEvent& e : m.extra) {
    EXPECT_EQ(e.name, v1::EVENT_NAME_SKILL_INVOKED);
    EXPECT_EQ(e.severity, 9);
    EXPECT_EQ(e.skill_content, "");
    out.push_back({e.skill_name, e.skill_file_path});
  }
  return out;
}

TEST(ClassifyTest, Table) {
  struct Case {
    std::string_view name;
    v1::EventName want;
  };
  const Case cases[] = {
      {"SessionStart", v1::EVENT_NAME_SESSION_STARTED},
      {"UserPromptSubmit", v1::EVENT_NAME_USER_PROMPT_SUBMITTED},
      {"PreToolUse", v1::EVENT_NAME_TOOL_USE_STARTED},
      {"PostToolUse", v1::EVENT_NAME_TOOL_USE_COMPLETED},
      {"Stop", v1::EVENT_NAME_AGENT_TURN_COMPLETED},
      {"SubagentStart", v1::EVENT_NAME_SUBAGENT_STARTED},
      {"SubagentStop", v1::EVENT_NAME_SUBAGENT_COMPLETED},
      {"PreCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED},
  };
  Adapter a;
  EXPECT_EQ(a.slug(), "vscode");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transform::Classification got = a.Classify(c.name);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.name, c.want);
    EXPECT_EQ(got.severity, 9);
  }
  // No session end and no failure event; names are exact.
  for (std::string_view bad :
       {"SessionEnd", "stop", "PostToolUseFailure", "preToolUse", "", "Stop "}) {
    SCOPED_TRACE(bad);
    transform::Classification got = a.Classify(bad);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.name, v1::EVENT_NAME_UNSPECIFIED);
  }
}

// Every fixture maps the same whichever spelling its common members use.
TEST(MapTest, FixturesInBothSpellings) {
  struct Case {
    std::string fixture;
    std::string want;
    std::vector<D> degradations = {};
    std::vector<Skill> skills = {};
  };
  const Case cases[] = {
      {"SessionStart", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "v1" request_model: "gpt-5" }
             context { cwd: "/r" }
           }
           session_lifecycle { source: "new" }
         }
         body {})pb"},
      {"UserPromptSubmit", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "v1" operation_name: "chat" }
             context { cwd: "/r" }
           }
         }
         body {
           gen_ai { input_messages { role: "user" content: "Add a unit test for parseConfig" } }
         })pb"},
      {"UserPromptSubmit-slash",
       R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "v1" operation_name: "chat" }
             context { cwd: "/r" }
           }
         }
         body { gen_ai { input_messages { role: "user" content: "  /fix-tests now" } } })pb",
       {},
       {{"fix-tests", ""}}},
      {"PreToolUse-replace_string_in_file", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "replace_string_in_file"
               tool_call_id: "call_1"
               tool_type: "file_edit"
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"filePath\":\"/r/src/app.ts\",\"oldString\":\"let x = 1;\",\"newString\":\"const x = 1;\"}"
           }
         })pb"},
      {"PreToolUse-run_in_terminal", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "run_in_terminal"
               tool_call_id: "call_2"
               tool_type: "command"
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"command\":\"npm test\",\"explanation\":\"Run the tests\",\"isBackground\":false}"
           }
         })pb"},
      {"PostToolUse-replace_string_in_file", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "replace_string_in_file"
               tool_call_id: "call_1"
               tool_type: "file_edit"
             }
           }
           tool_use { code_change { files { path: "src/app.ts" change_type: CHANGE_TYPE_MODIFY } } }
         }
         body {
           tool_use {
             tool_input: "{\"filePath\":\"/r/src/app.ts\",\"oldString\":\"let x = 1;\",\"newString\":\"const x = 1;\"}"
             tool_output: "The following files were successfully edited:\n/r/src/app.ts"
           }
         })pb"},
      // Two edits of a.ts and a possible creation of new.ts.
      {"PostToolUse-multi_replace_string_in_file", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "multi_replace_string_in_file"
               tool_call_id: "call_3"
               tool_type: "file_edit"
             }
           }
           tool_use {
             code_change {
               files { path: "src/a.ts" change_type: CHANGE_TYPE_MODIFY }
               files { path: "src/new.ts" }
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"explanation\":\"Tidy\",\"replacements\":[{\"filePath\":\"/r/src/a.ts\",\"oldString\":\"a\",\"newString\":\"b\"},{\"filePath\":\"/r/src/new.ts\",\"oldString\":\"\",\"newString\":\"export {};\"},{\"filePath\":\"/r/src/a.ts\",\"oldString\":\"c\",\"newString\":\"d\"}]}"
             tool_output: "Edited 2 files"
           }
         })pb"},
      {"PostToolUse-apply_patch", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "apply_patch"
               tool_call_id: "call_4"
               tool_type: "file_edit"
             }
           }
           tool_use {
             code_change {
               files { path: "docs/new.md" change_type: CHANGE_TYPE_CREATE }
               files {
                 path: "src/renamed.ts"
                 previous_path: "src/old.ts"
                 change_type: CHANGE_TYPE_RENAME
               }
               files { path: "src/gone.ts" change_type: CHANGE_TYPE_DELETE }
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"input\":\"*** Begin Patch\\n*** Add File: /r/docs/new.md\\n+hello\\n*** Update File: /r/src/old.ts\\n*** Move to: /r/src/renamed.ts\\n@@\\n-a\\n+b\\n*** Delete File: /r/src/gone.ts\\n*** End Patch\",\"explanation\":\"Restructure\"}"
             tool_output: "Patch applied"
           }
         })pb"},
      {"PostToolUse-apply_patch_failed", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "apply_patch"
               tool_call_id: "call_5"
               tool_type: "file_edit"
             }
           }
           tool_use { error { type: "tool_error" } }
         }
         body {
           tool_use {
             tool_input: "{\"input\":\"*** Begin Patch\\n*** Update File: /r/src/app.ts\\n@@\\n-x\\n+y\\n*** End Patch\"}"
             error_message: "Applying patch failed with error: context not found"
           }
         })pb"},
      {"PostToolUse-create_file", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "create_file"
               tool_call_id: "call_6"
               tool_type: "file_edit"
             }
           }
           tool_use {
             code_change { files { path: "src/util.ts" change_type: CHANGE_TYPE_CREATE } }
           }
         }
         body {
           tool_use {
             tool_input: "{\"filePath\":\"/r/src/util.ts\",\"content\":\"export const one = 1;\\n\"}"
             tool_output: "The following files were successfully edited:\n/r/src/util.ts"
           }
         })pb"},
      {"PostToolUse-run_in_terminal", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "run_in_terminal"
               tool_call_id: "call_2"
               tool_type: "command"
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"command\":\"npm test\",\"explanation\":\"Run the tests\",\"isBackground\":false}"
             tool_output: "3 passing"
           }
         })pb"},
      {"PostToolUse-read_file", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "read_file"
               tool_call_id: "call_7"
               tool_type: "file_read"
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"filePath\":\"/r/README.md\",\"startLine\":1,\"endLine\":20}"
             tool_output: "# Project"
           }
         })pb"},
      {"PostToolUse-list_dir", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "list_dir"
               tool_call_id: "call_8"
               tool_type: "search"
             }
           }
         }
         body { tool_use { tool_input: "{\"path\":\"/r/src\"}" tool_output: "app.ts\nutil.ts" } })pb"},
      {"PostToolUse-skill",
       R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "skill"
               tool_call_id: "call_9"
               tool_type: "function"
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"skill\":\"pdf\"}"
             tool_output: "Loaded skill pdf.\nBase directory: /home/u/.copilot/skills/pdf/\nUse the scripts below."
           }
         })pb",
       {},
       {{"pdf", "/home/u/.copilot/skills/pdf/SKILL.md"}}},
      {"PostToolUse-fetch_webpage", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "execute_tool"
               tool_name: "fetch_webpage"
               tool_call_id: "call_10"
               tool_type: "function"
             }
           }
         }
         body {
           tool_use {
             tool_input: "{\"urls\":[\"https://example.com\"],\"query\":\"docs\"}"
             tool_output: "Example Domain"
           }
         })pb"},
      {"Stop", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "v1" operation_name: "chat" }
             context { cwd: "/r" }
           }
         }
         body {})pb"},
      {"SubagentStart", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "invoke_agent"
               agent_id: "sub-1"
               agent_name: "Plan"
             }
             context { cwd: "/r" }
           }
           subagent { generation_id: "sub-1" }
         }
         body {})pb"},
      {"SubagentStop", R"pb(
         attributes {
           common {
             gen_ai {
               conversation_id: "v1"
               operation_name: "invoke_agent"
               agent_id: "sub-1"
               agent_name: "Plan"
             }
             context { cwd: "/r" }
           }
           agent_turn { stop_hook_active: true }
           subagent { generation_id: "sub-1" }
         }
         body {})pb"},
      {"PreCompact", R"pb(
         attributes {
           common {
             gen_ai { conversation_id: "v1" }
             context { cwd: "/r" }
           }
           compaction { trigger: "auto" }
         }
         body {})pb"},
  };
  for (const Case& c : cases) {
    const std::string event = c.fixture.substr(0, c.fixture.find('-'));
    const std::string camel = Fixture(c.fixture);
    ASSERT_NE(camel.find("\"sessionId\""), std::string::npos) << c.fixture;
    for (const std::string& payload : {camel, SnakeCase(camel)}) {
      SCOPED_TRACE(c.fixture + ": " + payload.substr(0, 120));
      Mapping m = MapOrDie(InputFor(payload), event);
      EXPECT_THAT(m, MapsTo(c.want));
      EXPECT_EQ(m.degradations, c.degradations);
      EXPECT_EQ(Skills(m), c.skills);
    }
  }
}

TEST(MapTest, ConversationIdPrefersSnakeCaseThenCamelCase) {
  struct Case {
    std::string payload;
    std::string want;
  };
  const Case cases[] = {
      {R"({"session_id":"a","sessionId":"b"})", "a"},
      {R"({"session_id":"","sessionId":"b"})", "b"},
      {R"({"sessionId":"b"})", "b"},
      {R"({"session_id":"a"})", "a"},
      {R"({"cwd":"/r"})", ""},
  };
  Adapter a;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Every family, and the fallback of a kind with no mapping.
    for (v1::EventName name :
         {v1::EVENT_NAME_SESSION_STARTED, v1::EVENT_NAME_USER_PROMPT_SUBMITTED,
          v1::EVENT_NAME_TOOL_USE_STARTED, v1::EVENT_NAME_TOOL_USE_COMPLETED,
          v1::EVENT_NAME_AGENT_TURN_COMPLETED, v1::EVENT_NAME_SUBAGENT_STARTED,
          v1::EVENT_NAME_SUBAGENT_COMPLETED, v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED,
          v1::EVENT_NAME_SESSION_ENDED}) {
      Result<Mapping> m = a.Map(InputFor(c.payload), name);
      ASSERT_THAT(m, test::IsOk());
      ASSERT_TRUE(m->gen_ai.has_value());
      EXPECT_EQ(m->gen_ai->conversation_id(), c.want) << v1::EventName_Name(name);
    }
  }
}

TEST(MapTest, KindWithoutMappingFallsBack) {
  Adapter a;
  Result<Mapping> m =
      a.Map(InputFor(R"({"sessionId":"v1","cwd":"/r"})"), v1::EVENT_NAME_SESSION_ENDED);
  ASSERT_THAT(m, test::IsOk());
  EXPECT_THAT(*m, MapsTo(R"pb(attributes { common { gen_ai { conversation_id: "v1" } } }
                              body {})pb"));
  EXPECT_EQ(m->degradations, std::vector<D>{v1::DEGRADATION_MISSING_EXPECTED_FIELD});
}

TEST(MapTest, UndecodablePayloads) {
  // Those that still name their session keep it as the conversation.
  const std::string named = R"pb(attributes { common { gen_ai { conversation_id: "v1" } } }
                                 body {})pb";
  const std::pair<std::string, std::string> cases[] = {
      // The response must be a JSON string.
      {R"({"sessionId":"v1","tool_name":"read_file","tool_response":{"text":"x"}})", named},
      {R"({"sessionId":"v1","tool_name":"read_file","tool_response":["x"]})", named},
      {R"({"sessionId":"v1","stop_hook_active":"yes"})", named},
      {"null", "body {}"},
      {"", "body {}"},
      {"{", "body {}"},
  };
  for (const auto& [payload, want] : cases) {
    SCOPED_TRACE(payload);
    Mapping m = MapOrDie(InputFor(payload), "PostToolUse");
    EXPECT_THAT(m, MapsTo(want));
    EXPECT_EQ(m.degradations, std::vector<D>{v1::DEGRADATION_UNDECODABLE_PAYLOAD});
  }
}

TEST(MapTest, StopFlagGivesAnAgentTurn) {
  Mapping m = MapOrDie(InputFor(R"({"sessionId":"v1","stop_hook_active":true})"), "Stop");
  EXPECT_THAT(m, MapsTo(R"pb(attributes {
                               common { gen_ai { conversation_id: "v1" operation_name: "chat" } }
                               agent_turn { stop_hook_active: true }
                             }
                             body {})pb"));
}

TEST(MapTest, SubagentSummaryAndEmptyIds) {
  transform::Input in = InputFor(R"({"sessionId":"v1","stop_hook_active":false})");
  in.subagent_summary.final_message = "Found three call sites.";
  in.subagent_summary.message_count = 4;
  Mapping m = MapOrDie(in, "SubagentStop");
  // The generation id is there even when empty; no metrics are set.
  EXPECT_THAT(
      m, MapsTo(R"pb(attributes {
                       common { gen_ai { conversation_id: "v1" operation_name: "invoke_agent" } }
                       subagent {}
                     }
                     body { subagent { transcript_summary: "Found three call sites." } })pb"));
  ASSERT_TRUE(m.subagent.has_value());
  // A started subagent with the flag set gets no agent turn.
  m = MapOrDie(InputFor(R"({"sessionId":"v1","agent_id":"s","stop_hook_active":true})"),
               "SubagentStart");
  EXPECT_FALSE(m.agent_turn.has_value());
}

TEST(MapTest, ToolTypes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"list_dir", "search"},
      {"read_file", "file_read"},
      {"apply_patch", "file_edit"},
      {"create_file", "file_edit"},
      {"edit_notebook_file", "file_edit"},
      {"insert_edit_into_file", "file_edit"},
      {"replace_string_in_file", "file_edit"},
      {"multi_replace_string_in_file", "file_edit"},
      {"run_in_terminal", "command"},
      {"runInTerminal", "function"},
      {"read_file2", "function"},
      {"file_search", "function"},
      {"mcp__github__list_issues", "function"},
      {"", "function"},
  };
  for (auto [name, want] : cases) {
    EXPECT_EQ(ToolType(name), want) << name;
  }
}

TEST(MapTest, LongResponsesAreCut) {
  const std::string big(60000, 'x');
  for (std::string_view tool : {"run_in_terminal", "apply_patch"}) {
    SCOPED_TRACE(tool);
    const std::string response = tool == "apply_patch" ? "Applying patch failed" + big : big;
    Mapping m = MapOrDie(InputFor(R"({"sessionId":"v1","tool_name":")" + std::string(tool) +
                                  R"(","tool_input":{},"tool_response":")" + response + "\"}"),
                         "PostToolUse");
    ASSERT_TRUE(m.body.has_value());
    const std::string& text = tool == "apply_patch" ? m.body->tool_use().error_message()
                                                    : m.body->tool_use().tool_output();
    EXPECT_LE(text.size(), 51200u);
    EXPECT_GT(text.size(), 50000u);
    EXPECT_EQ(m.degradations, std::vector<D>{v1::DEGRADATION_CONTENT_TRUNCATED});
  }
}

TEST(MapTest, FailedPatchTextIsOrdinaryOutputForOtherTools) {
  Mapping m = MapOrDie(
      InputFor(R"({"sessionId":"v1","tool_name":"create_file","tool_input":{"filePath":"/r/a"},)"
               R"("tool_response":"Applying patch failed"})"),
      "PostToolUse");
  EXPECT_FALSE(m.tool_use->has_error());
  EXPECT_EQ(m.body->tool_use().tool_output(), "Applying patch failed");
  // Letter case counts.
  m = MapOrDie(InputFor(R"({"sessionId":"v1","tool_name":"apply_patch","tool_input":{},)"
                        R"("tool_response":"applying patch failed"})"),
               "PostToolUse");
  EXPECT_FALSE(m.tool_use.has_value());
  EXPECT_EQ(m.body->tool_use().tool_output(), "applying patch failed");
}

TEST(SkillTest, SlashCommandName) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/review please", "review"},
      {"  /fix-tests now", "fix-tests"},
      {"/review", "review"},
      {"\t/review\nmore", "review"},
      {"\xE3\x80\x80/wide\xE3\x80\x80rest", "wide"},  // U+3000 around the command.
      {"/name\xC2\xA0tail", "name"},                  // U+00A0 ends the name.
      {"/", std::nullopt},
      {"/ review", std::nullopt},
      {"/a/b", std::nullopt},
      {"/a\\b", std::nullopt},
      {"review /this", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [prompt, want] : cases) {
    EXPECT_EQ(SlashCommandName(prompt), want) << prompt;
  }
}

TEST(SkillTest, ToolTargets) {
  struct Case {
    std::string_view tool;
    std::string_view input;
    std::string_view response;
    std::optional<SkillTarget> want;
  };
  const Case cases[] = {
      {"skill", R"({"skill":"pdf"})", "Base directory: /home/u/.copilot/skills/pdf/\nrest",
       SkillTarget{"pdf", "/home/u/.copilot/skills/pdf/SKILL.md"}},
      {"skill", R"({"skill":"pdf"})", "x Base directory:\t/s/pdf//\r\nBase directory: /other",
       SkillTarget{"pdf", "/s/pdf/SKILL.md"}},
      {"skill", R"({"skill":"pdf"})", "Loaded.", SkillTarget{"pdf", ""}},
      {"skill", R"({"skill":"pdf"})", "Base directory:   \n/s", SkillTarget{"pdf", ""}},
      {"skill", R"({"skill":""})", "Base directory: /s", std::nullopt},
      {"skill", R"({"skill":3})", "", std::nullopt},
      {"skill", "", "", std::nullopt},
      {"read_file", R"({"filePath":"/r/.github/skills/lint/SKILL.md"})", "",
       SkillTarget{"lint", "/r/.github/skills/lint/SKILL.md"}},
      {"read_file", R"({"filePath":"/r/src/SKILL.md"})", "", std::nullopt},
      {"read_file", R"({"path":"/r/.github/skills/lint/SKILL.md"})", "", std::nullopt},
      {"Skill", R"({"skill":"pdf"})", "Base directory: /s", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.input));
    EXPECT_EQ(SkillToolTarget(c.tool, c.input, c.response), c.want);
  }
}

TEST(SkillTest, OnlyCompletedCallsNameSkills) {
  const std::string payload = Fixture("PostToolUse-skill");
  EXPECT_TRUE(MapOrDie(InputFor(payload), "PreToolUse").extra.empty());
  EXPECT_EQ(Skills(MapOrDie(InputFor(payload), "PostToolUse")),
            (std::vector<Skill>{{"pdf", "/home/u/.copilot/skills/pdf/SKILL.md"}}));
}

TEST(SkillTest, EntryLocators) {
  spool::Entry e;
  e.event = "UserPromptSubmit";
  e.payload = R"({"sessionId":"v1","prompt":"/review please"})";
  EXPECT_EQ(EntrySkillName(e), "review");
  EXPECT_EQ(EntrySkillTarget(e), std::nullopt);
  e.event = "PostToolUse";
  EXPECT_EQ(EntrySkillName(e), std::nullopt);
  e.payload = Fixture("PostToolUse-skill");
  EXPECT_EQ(EntrySkillTarget(e), (SkillTarget{"pdf", "/home/u/.copilot/skills/pdf/SKILL.md"}));
  e.event = "PreToolUse";
  EXPECT_EQ(EntrySkillTarget(e), std::nullopt);
  e.event = "PostToolUse";
  e.payload = R"({"tool_name":"skill","tool_input":{"skill":"pdf"},"tool_response":{}})";
  EXPECT_EQ(EntrySkillTarget(e), std::nullopt);
}

class VersionTest : public ::testing::Test {
 protected:
  spool::Entry EntryFor(std::string_view transcript) {
    const std::string path = (tmp_.path() / "t.jsonl").string();
    test::WriteFile(path, transcript);
    return EntryWithPath(path);
  }
  static spool::Entry EntryWithPath(const std::string& path) {
    spool::Entry e;
    e.tool = "vscode";
    e.event = "Stop";
    e.payload = "\xEF\xBB\xBF{\"sessionId\":\"v1\",\"transcript_path\":\"" + path + "\"}";
    return e;
  }
  test::TempDir tmp_;
  Adapter adapter_;
};

constexpr std::string_view kStart =
    R"({"type":"session.start","id":"e1","data":{"sessionId":"v1","copilotVersion":"0.31.2"}})";

TEST_F(VersionTest, FirstSessionStartWithAVersion) {
  EXPECT_EQ(adapter_.ResolveToolVersion(EntryFor(std::string(kStart) + "\n")), "0.31.2");
  EXPECT_EQ(adapter_.ResolveToolVersion(
                EntryFor(R"({"type":"session.start","data":{"copilotVersion":""}})"
                         "\n"
                         "not json\n"
                         R"({"type":"user.message","data":{"copilotVersion":"9.9.9"}})"
                         "\n"
                         R"({"type":"session.start","data":{"copilotVersion":"0.32.0"}})"
                         "\n" +
                         std::string(kStart))),
            "0.32.0");
}

TEST_F(VersionTest, NotResolved) {
  // Beyond the first MiB.
  const std::string filler =
      R"({"type":"user.message","data":{"text":")" + std::string(1 << 20, 'x') + "\"}}\n";
  EXPECT_EQ(adapter_.ResolveToolVersion(EntryFor(filler + std::string(kStart) + "\n")),
            std::nullopt);
  EXPECT_EQ(adapter_.ResolveToolVersion(EntryFor("")), std::nullopt);
  EXPECT_EQ(adapter_.ResolveToolVersion(EntryWithPath((tmp_.path() / "missing").string())),
            std::nullopt);
  spool::Entry e;
  e.payload = R"({"sessionId":"v1"})";
  EXPECT_EQ(adapter_.ResolveToolVersion(e), std::nullopt);
  e.payload = R"({"transcript_path":7})";
  EXPECT_EQ(adapter_.ResolveToolVersion(e), std::nullopt);
}

}  // namespace
}  // namespace tolvin::vscode
