/*
 * Runs the codex Adapter over hook payloads and checks what comes out, in three stages: Classify
 * turns a hook event name into an event kind, Map turns payload, worktree and disk contents into a
 * Mapping, and ResolveToolVersion reads a version from the rollout that the payload names. The
 * mapping tests build an Input, send it through Classify and then Map, and compare the result with
 * a text-format message and an exact list of degradations. Further tables check the tool type
 * lookup and the patch parser directly, without the adapter. Each table row is independent, and
 * traces name the failing row.
 */
#include "tools/codex/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/mapping_matchers.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/codex/patch.h"

namespace tolvin::codex {
namespace {

namespace fs = std::filesystem;
using transform::Mapping;
using D = v1::Degradation;

using test::FromText;
using test::MapsTo;

// Builds the smallest Input that Map accepts here: tool, event, payload and worktree root. The
// default root "/r" equals the cwd used by most payloads, so paths below it come out relative.
// Disk contents are not set here; PatchCall adds them afterwards.
transform::Input InputFor(std::string_view hook_event, std::string payload,
                          std::string worktree = "/r") {
  transform::Input in;
  in.entry.tool = "codex";
  in.entry.event = std::string(hook_event);
  in.entry.payload = std::move(payload);
  if (!worktree.empty()) {
    // The git stamp is optional, so it must be created before its root is written. An empty
    // worktree leaves it unset, which differs from a stamp with an empty root.
    in.entry.git.emplace();
    in.entry.git->worktree_root = std::move(worktree);
  }
  return in;
}

// Takes the route of a real entry: the event name is classified first and the resulting kind is
// handed to Map. The checks are non-fatal, so a failed Map is reported and yields an empty
// Mapping, and a table loop carries on with its next row.
Mapping MapOrDie(const transform::Input& in) {
  Adapter a;
  transform::Classification c = a.Classify(in.entry.event);
  EXPECT_TRUE(c.ok) << in.entry.event;
  Result<Mapping> m = a.Map(in, c.name);
  EXPECT_THAT(m, test::IsOk());
  return m.ok() ? std::move(m).value() : Mapping{};
}

// The name is the file's stem, so "PreToolUse-Bash" reads PreToolUse-Bash.json from the fixtures
// directory.
std::string Fixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/codex/fixtures" /
                        (std::string(name) + ".json"));
}

// Pins the full list of accepted names. Stop and Interrupt share one event kind, so the kind alone
// cannot tell them apart; Map has to look at the entry's event name to set the "interrupt" status.
TEST(ClassifyTest, Table) {
  const std::pair<std::string_view, v1::EventName> cases[] = {
      {"SessionStart", v1::EVENT_NAME_SESSION_STARTED},
      {"SessionEnd", v1::EVENT_NAME_SESSION_ENDED},
      {"UserPromptSubmit", v1::EVENT_NAME_USER_PROMPT_SUBMITTED},
      {"PreToolUse", v1::EVENT_NAME_TOOL_USE_STARTED},
      {"PostToolUse", v1::EVENT_NAME_TOOL_USE_COMPLETED},
      {"PermissionRequest", v1::EVENT_NAME_TOOL_USE_PERMISSION_REQUESTED},
      {"Stop", v1::EVENT_NAME_AGENT_TURN_COMPLETED},
      {"Interrupt", v1::EVENT_NAME_AGENT_TURN_COMPLETED},
      {"PreCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED},
      {"PostCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_COMPLETED},
      {"SubagentStart", v1::EVENT_NAME_SUBAGENT_STARTED},
      {"SubagentStop", v1::EVENT_NAME_SUBAGENT_COMPLETED},
  };
  Adapter a;
  EXPECT_EQ(a.slug(), "codex");
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    transform::Classification got = a.Classify(name);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.name, want);
    // Every accepted name carries the same severity, while a refused one has 0, as checked below.
    EXPECT_EQ(got.severity, 9);
  }
  // Other tools' names and other spellings.
  for (std::string_view bad :
       {"PostToolUseFailure", "StopFailure", "stop", "interrupt", "Notification", "", "Stop "}) {
    SCOPED_TRACE(bad);
    // Matching is exact: case counts ("stop" is refused) and nothing is trimmed ("Stop " is
    // refused too). A refusal leaves the kind unspecified instead of falling back to a near match.
    transform::Classification got = a.Classify(bad);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.name, v1::EVENT_NAME_UNSPECIFIED);
    EXPECT_EQ(got.severity, 0);
  }
}

// These two ids must equal the ones in the fixture payloads, because Expand writes them into the
// expected texts.
constexpr std::string_view kSession = "019b2c1e-5d6f-7a80-9b1c-2d3e4f5a6b7c";
constexpr std::string_view kTurn = "019b2c1f-0a1b-7c2d-8e3f-405162738495";

// The fixture texts name the session and turn as S and T.
std::string Expand(std::string_view text) {
  std::string out(text);
  // The quotes are part of the search key, so only a whole value "S" or "T" is replaced. A capital
  // S inside a longer string, as in "Success.", stays as it is.
  for (auto [from, to] : {std::pair{"\"S\"", kSession}, std::pair{"\"T\"", kTurn}}) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at)) {
      const std::string quoted = "\"" + std::string(to) + "\"";
      // The key is a plain character pointer here, so its length is taken through a string_view.
      // Three characters give way to 38: the 36 of the id and two quotes.
      out.replace(at, std::string_view(from).size(), quoted);
      // Continues behind the inserted text, so a replacement is never searched again and the loop
      // ends once no key is left.
      at += quoted.size();
    }
  }
  return out;
}

// One fixture per event, as Codex sends it.
TEST(MapTest, Fixtures) {
  // One row pairs a payload file with the Mapping it must give. The degradations default to none,
  // and no row below sets them, so a complete payload must map without any loss being reported.
  struct Case {
    // File stem; the part before the first dash is also the hook event.
    std::string fixture;
    std::string want;
    std::vector<D> degradations = {};
  };
  // Shared by the two apply_patch rows that succeed. The text is escaped twice: the text-format
  // parser turns \\n into the two characters \n, which is how the tool input, itself JSON text,
  // spells a line break. Dropping one level would put real line breaks into the expected JSON.
  const std::string patch_input =
      R"(tool_input: "{\"command\":\"*** Begin Patch\\n*** Update File: hello.txt\\n@@\\n-hi\\n+hello\\n*** End Patch\\n\"}")";
  // Details that are easy to miss: the failed patch expects an exit code and an error but no
  // code_change, as nothing was changed; SessionEnd has no model or permission mode; a permission
  // request has no tool_call_id; and the compaction rows have no operation_name. For a subagent
  // the one id appears twice, as agent_id and as generation_id.
  const Case cases[] =
      {
          {"SessionStart", R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "S" request_model: "gpt-5.2-codex" }
                 context { cwd: "/r" permission_mode: "default" }
               }
               session_lifecycle { source: "startup" }
             }
             body {})pb"},
          {"SessionEnd", R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "S" }
                 context { cwd: "/r" }
               }
               session_lifecycle { reason: "other" }
             }
             body {})pb"},
          {"UserPromptSubmit", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "chat"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" }
             }
             body {
               gen_ai { input_messages { role: "user" content: "add a greeting to hello.txt" } }
             })pb"},
          {"PreToolUse-Bash", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "execute_tool"
                   tool_name: "Bash"
                   tool_call_id: "call_bash_1"
                   tool_type: "command"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" }
             }
             body { tool_use { tool_input: "{\"command\":\"ls -la\"}" } })pb"},
          {"PostToolUse-Bash", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "execute_tool"
                   tool_name: "Bash"
                   tool_call_id: "call_bash_1"
                   tool_type: "command"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" }
             }
             body {
               tool_use {
                 tool_input: "{\"command\":\"ls -la\"}"
                 tool_output: "total 8\nhello.txt\n"
               }
             })pb"},
          {"PreToolUse-apply_patch", R"pb(
                                           attributes {
                                             common {
                                               gen_ai {
                                                 conversation_id: "S"
                                                 operation_name: "execute_tool"
                                                 tool_name: "apply_patch"
                                                 tool_call_id: "call_patch_1"
                                                 tool_type: "file_edit"
                                                 request_model: "gpt-5.2-codex"
                                               }
                                               context { cwd: "/r" permission_mode: "default" }
                                             }
                                             agent_turn { turn_id: "T" }
                                             tool_use {
                                               code_change {
                                                 files {
                                                   path: "hello.txt"
                                                   change_type: CHANGE_TYPE_MODIFY
                                                   native_change_type: "update"
                                                 }
                                               }
                                             }
                                           }
                                           body { tool_use {)pb" +
                                         patch_input + R"pb(}
                                                            })pb"},
          {"PostToolUse-apply_patch", R"pb(
                                            attributes {
                                              common {
                                                gen_ai {
                                                  conversation_id: "S"
                                                  operation_name: "execute_tool"
                                                  tool_name: "apply_patch"
                                                  tool_call_id: "call_patch_1"
                                                  tool_type: "file_edit"
                                                  request_model: "gpt-5.2-codex"
                                                }
                                                context { cwd: "/r" permission_mode: "default" }
                                              }
                                              agent_turn { turn_id: "T" }
                                              tool_use {
                                                code_change {
                                                  files {
                                                    path: "hello.txt"
                                                    change_type: CHANGE_TYPE_MODIFY
                                                    native_change_type: "update"
                                                  }
                                                }
                                                process { exit_code: 0 }
                                              }
                                            }
                                            body { tool_use {
                                          )pb" +
                                          patch_input + R"pb(
             tool_output: "Exit code: 0\nWall time: 0 seconds\nOutput:\nSuccess. Updated the following files:\nM hello.txt\n"
           }
                          })pb"},
          {"PostToolUse-apply_patch-failed", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "execute_tool"
                   tool_name: "apply_patch"
                   tool_call_id: "call_patch_2"
                   tool_type: "file_edit"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" }
               tool_use {
                 process { exit_code: 1 }
                 error { type: "tool_error" }
               }
             }
             body {
               tool_use {
                 tool_input: "{\"command\":\"*** Begin Patch\\n*** Update File: missing.txt\\n@@\\n-a\\n+b\\n*** End Patch\\n\"}"
                 tool_output: "Exit code: 1\nWall time: 0 seconds\nOutput:\nFailed to find expected lines in missing.txt\n"
               }
             })pb"},
          {"PermissionRequest", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "execute_tool"
                   tool_name: "Bash"
                   tool_type: "command"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" }
             }
             body {
               tool_use {
                 tool_input: "{\"command\":\"rm -rf build\",\"description\":\"clean the build folder\"}"
               }
             })pb"},
          {"Stop", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "chat"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" }
             }
             body {
               gen_ai { output_messages { role: "assistant" content: "hello.txt now says hello." } }
             })pb"},
          {"Interrupt", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "chat"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" status: "interrupt" }
             }
             body {})pb"},
          {"PreCompact", R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "S" request_model: "gpt-5.2-codex" }
                 context { cwd: "/r" }
               }
               agent_turn { turn_id: "T" }
               compaction { trigger: "auto" }
             }
             body {})pb"},
          {"PostCompact", R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "S" request_model: "gpt-5.2-codex" }
                 context { cwd: "/r" }
               }
               agent_turn { turn_id: "T" }
               compaction { trigger: "manual" }
             }
             body {})pb"},
          {"SubagentStart", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "invoke_agent"
                   agent_id: "019b2c20-1111-7222-8333-444455556666"
                   agent_name: "explorer"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" }
               subagent { generation_id: "019b2c20-1111-7222-8333-444455556666" }
             }
             body {})pb"},
          {"SubagentStop", R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "S"
                   operation_name: "invoke_agent"
                   agent_id: "019b2c20-1111-7222-8333-444455556666"
                   agent_name: "explorer"
                   request_model: "gpt-5.2-codex"
                 }
                 context { cwd: "/r" permission_mode: "default" }
               }
               agent_turn { turn_id: "T" stop_hook_active: true }
               subagent {
                 generation_id: "019b2c20-1111-7222-8333-444455556666"
                 transcript_path: "/home/dev/.codex/sessions/2026/12/15/rollout-2026-12-15T03-01-00-019b2c20-1111-7222-8333-444455556666.jsonl"
               }
             }
             body {
               gen_ai { output_messages { role: "assistant" content: "Found 3 call sites." } }
             })pb"},
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Cuts at the first dash: "PostToolUse-apply_patch-failed" gives "PostToolUse". Without a
    // dash, find returns npos and substr keeps the whole name, as for "Stop".
    const std::string hook_event = c.fixture.substr(0, c.fixture.find('-'));
    Mapping m = MapOrDie(InputFor(hook_event, Fixture(c.fixture)));
    EXPECT_THAT(m, MapsTo(Expand(c.want)));
    // Compared apart from the message, and as an ordered list, so an extra, missing or reordered
    // degradation fails the row.
    EXPECT_EQ(m.degradations, c.degradations);
  }
}

// Payloads cut down to the members a rule reads.
struct EdgeCase {
  // Shown in the trace when the row fails; it states the rule that the row pins.
  std::string name;
  std::string hook_event;
  std::string payload;
  // Used as written, without Expand, so these rows spell out short ids such as "s1".
  std::string want;
  std::vector<D> degradations = {};
};

// The same check as for the fixtures, with the payload given inline. Every row runs with the
// default worktree "/r".
void RunEdgeCases(const std::vector<EdgeCase>& cases) {
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mapping m = MapOrDie(InputFor(c.hook_event, c.payload));
    EXPECT_THAT(m, MapsTo(c.want));
    EXPECT_EQ(m.degradations, c.degradations);
  }
}

// What is left when a payload cannot be mapped normally: an empty body in each case, the
// conversation id if it can still be read, and a degradation that says what went wrong.
TEST(MapTest, KitFallbacks) {
  // A payload of null is valid JSON but no object, so not even the conversation survives. A
  // byte-order mark and blanks around the object are skipped without a degradation. One member of
  // the wrong type gives up the event's own mapping: the expected text lacks the operation_name
  // "chat" that a good Stop has, yet keeps the session id.
  RunEdgeCases({
      {"null", "Stop", "null", "body {}", {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
      {"byte-order mark and blanks", "SessionEnd", "\xEF\xBB\xBF \n{\"session_id\":\"s1\"}\n",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
            body {})pb"},
      {"wrongly typed member",
       "Stop",
       R"({"session_id":"s1","stop_hook_active":"yes"})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
            body {})pb",
       {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
  });
  // A kind without a mapper keeps the conversation.
  Adapter a;
  // Calls Map directly with a kind that Classify does not return for any codex event, since
  // MapOrDie could not reach this branch.
  TOLVIN_ASSERT_OK_AND_ASSIGN(Mapping m, a.Map(InputFor("Stop", R"({"session_id":"s1"})"),
                                               v1::EVENT_NAME_TOKEN_USAGE_REPORTED));
  EXPECT_THAT(m, MapsTo(R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
                             body {})pb"));
  EXPECT_EQ(m.degradations, (std::vector<D>{v1::DEGRADATION_MISSING_EXPECTED_FIELD}));
}

// Pins when a group exists at all. An agent_turn appears if there is a turn id, a true stop flag
// or an interrupt, and is left out otherwise, whereas the subagent group is present even when
// empty. Members that an event has no use for are dropped without a degradation.
TEST(MapTest, TurnsAndSubagents) {
  // Rows that send a member the event must ignore: the Interrupt row has a last_assistant_message
  // but expects an empty body, and so does SubagentStart; the prompt row sends the stop flag; the
  // SessionEnd row sends a model and a permission mode. The compaction row shows agent_type
  // becoming agent_name, with no compaction group because there is no trigger.
  RunEdgeCases({
      // The capture command line names the event; the payload's own name is
      // not consulted.
      {"a Stop entry whose payload says Interrupt", "Stop",
       R"({"session_id":"s1","hook_event_name":"Interrupt","turn_id":"t1"})",
       R"pb(attributes {
              common { gen_ai { conversation_id: "s1" operation_name: "chat" } }
              agent_turn { turn_id: "t1" }
            }
            body {})pb"},
      {"an Interrupt without a turn id is still a turn", "Interrupt",
       R"({"session_id":"s1","hook_event_name":"Stop","last_assistant_message":"x"})",
       R"pb(attributes {
              common { gen_ai { conversation_id: "s1" operation_name: "chat" } }
              agent_turn { status: "interrupt" }
            }
            body {})pb"},
      {"stop without a turn id or the flag", "Stop", R"({"session_id":"s1"})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" operation_name: "chat" } } }
            body {})pb"},
      {"the stop flag alone makes a turn", "Stop", R"({"session_id":"s1","stop_hook_active":true})",
       R"pb(attributes {
              common { gen_ai { conversation_id: "s1" operation_name: "chat" } }
              agent_turn { stop_hook_active: true }
            }
            body {})pb"},
      {"a prompt's turn never carries the stop flag", "UserPromptSubmit",
       R"({"session_id":"s1","stop_hook_active":true})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" operation_name: "chat" } } }
            body {})pb"},
      {"subagent start has no output message", "SubagentStart",
       R"({"session_id":"s1","agent_id":"a1","last_assistant_message":"done"})",
       R"pb(attributes {
              common {
                gen_ai { conversation_id: "s1" operation_name: "invoke_agent" agent_id: "a1" }
              }
              subagent { generation_id: "a1" }
            }
            body {})pb"},
      {"subagent without ids still has its group", "SubagentStop", R"({"session_id":"s1"})",
       R"pb(attributes {
              common { gen_ai { conversation_id: "s1" operation_name: "invoke_agent" } }
              subagent {}
            }
            body {})pb"},
      {"session end keeps only the cwd", "SessionEnd",
       R"({"session_id":"s1","permission_mode":"plan","model":"m"})",
       R"pb(attributes { common { gen_ai { conversation_id: "s1" } } }
            body {})pb"},
      {"compaction inside a subagent", "PreCompact",
       R"({"session_id":"s1","agent_id":"a1","agent_type":"worker","permission_mode":"plan"})",
       R"pb(attributes {
              common {
                gen_ai { conversation_id: "s1" agent_id: "a1" agent_name: "worker" }
                context { permission_mode: "plan" }
              }
            }
            body {})pb"},
  });
}

// Makes a token of a fixed six-character prefix, body_chars further characters and the padding.
// The tests count only the part after the prefix, so Token(60) is 66 characters long.
std::string Token(std::size_t body_chars, std::string_view pad = "") {
  std::string t = "gAAAAA";
  // Cycles through six characters so that a lower-case letter, an upper-case letter, digits, an
  // underscore and a dash all occur in the body.
  for (std::size_t i = 0; i < body_chars; ++i) t += "aZ09_-"[i % 6];
  return t + std::string(pad);
}

// Codex passes some inputs as encrypted tokens; only a whole top-level
// string that is one is masked.
TEST(ToolUseTest, OpaqueInputMasking) {
  struct Case {
    std::string name;
    std::string input;  // The raw "tool_input" value.
    std::string want;   // The tool input attribute; "" for none.
    // Also decides which degradations the row expects.
    bool masked;
  };
  const std::string kEnc = "\u2039ENCRYPTED\u203A";
  // At least 60 characters must follow the prefix, with at most two pad signs; 59 characters or
  // three signs leave the value alone. A blank in front or a line feed behind also prevents
  // masking, so the whole string has to match. Masking changes the layout too: {"z":1,"token":...}
  // comes out with token before z, while an unmasked object loses its blanks but keeps "b" before
  // "a".
  const Case cases[] = {
      {"60 characters", R"({"z":1,"token":")" + Token(60) + R"("})",
       R"({"token":")" + kEnc + R"(","z":1})", true},
      {"with two pad signs", R"({"token":")" + Token(70, "==") + R"("})",
       R"({"token":")" + kEnc + R"("})", true},
      {"59 characters", R"({"token":")" + Token(59) + R"("})",
       R"({"token":")" + Token(59) + R"("})", false},
      {"three pad signs", R"({"token":")" + Token(60, "===") + R"("})",
       R"({"token":")" + Token(60, "===") + R"("})", false},
      {"a leading blank", R"({"token":" )" + Token(60) + R"("})",
       R"({"token":" )" + Token(60) + R"("})", false},
      {"a trailing line feed", R"({"token":")" + Token(60) + R"(\n"})",
       R"({"token":")" + Token(60) + R"(\n"})", false},
      {"nested", R"({"b":{"token":")" + Token(60) + R"("},"a":1})",
       R"({"b":{"token":")" + Token(60) + R"("},"a":1})", false},
      {"an array", R"([")" + Token(60) + R"("])", R"([")" + Token(60) + R"("])", false},
      {"a string", R"(")" + Token(60) + R"(")", R"(")" + Token(60) + R"(")", false},
      {"unmasked keeps member order", R"({ "b" : 1, "a" : "x" })", R"({"b":1,"a":"x"})", false},
  };
  // Both events carry an input that has not run yet and must follow the same rule, so each row
  // runs twice, and the event is put in the trace to tell the runs apart.
  for (std::string_view event : {"PreToolUse", "PermissionRequest"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(event) + ": " + c.name);
      Mapping m = MapOrDie(InputFor(
          event, R"({"session_id":"s1","tool_name":"Bash","tool_input":)" + c.input + "}"));
      // Fatal on purpose: the next line reads through the optional body.
      ASSERT_TRUE(m.body.has_value());
      EXPECT_EQ(m.body->tool_use().tool_input(), c.want);
      EXPECT_EQ(m.degradations,
                c.masked ? std::vector<D>{v1::DEGRADATION_CONTENT_OPAQUE} : std::vector<D>{});
    }
  }
  // Not JSON: no input at all.
  Mapping m = MapOrDie(InputFor("PreToolUse", R"({"session_id":"s1","tool_name":"Bash"})"));
  // The body itself is still there; only its tool_use part is missing when the payload has no
  // tool_input.
  EXPECT_FALSE(m.body->has_tool_use());
  // apply_patch inputs are never masked.
  m = MapOrDie(InputFor(
      "PreToolUse", R"({"session_id":"s1","tool_name":"apply_patch","tool_input":{"command":")" +
                        Token(60) + R"("}})"));
  // The same token would be masked for Bash, as the table shows, so the tool name decides here.
  // The patch text must stay readable because the changed files are parsed from it.
  EXPECT_EQ(m.body->tool_use().tool_input(), R"({"command":")" + Token(60) + R"("})");
  EXPECT_THAT(m.degradations, ::testing::IsEmpty());
}

// The payload is identical in both halves and only the event differs, so the missing call id comes
// from the event and not from the input. The getter returns "" for an unset id.
TEST(ToolUseTest, PermissionNeverCarriesTheCallId) {
  Mapping m =
      MapOrDie(InputFor("PermissionRequest",
                        R"({"session_id":"s1","tool_name":"mcp__db__query","tool_use_id":"c1"})"));
  EXPECT_EQ(m.gen_ai->tool_call_id(), "");
  EXPECT_EQ(m.gen_ai->tool_type(), "mcp");
  m = MapOrDie(InputFor("PreToolUse",
                        R"({"session_id":"s1","tool_name":"mcp__db__query","tool_use_id":"c1"})"));
  EXPECT_EQ(m.gen_ai->tool_call_id(), "c1");
}

// How tool_response becomes text: a JSON string is decoded, any other value is written as compact
// JSON in its own member order, and null or an empty string gives no output.
TEST(ToolUseTest, ResponseText) {
  struct Case {
    std::string name;
    std::string response;  // The raw "tool_response" value.
    // nullopt means no output is expected, or, in the truncated row, that the exact text is not
    // compared.
    std::optional<std::string> want;
    bool truncated = false;
  };
  // The limit is 50 * 1024 = 51,200 bytes and is inclusive. It applies to the decoded text: with
  // its two quotes the first value takes 51,202 bytes in the payload and still stays whole.
  const std::string at_limit(51200, 'x');
  const std::string over_limit(51201, 'x');
  const Case cases[] = {
      {"a string is decoded", R"("line\none \u00e9")", "line\none \u00e9"},
      {"an object keeps its member order", R"({ "z": 1, "a": [true, null] })",
       R"({"z":1,"a":[true,null]})"},
      {"a number", "42", "42"},
      {"null", "null", std::nullopt},
      {"an empty string", R"("")", std::nullopt},
      {"51,200 bytes stay whole", "\"" + at_limit + "\"", at_limit},
      {"51,201 bytes are cut", "\"" + over_limit + "\"", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mapping m = MapOrDie(
        InputFor("PostToolUse",
                 R"({"session_id":"s1","tool_name":"Bash","tool_response":)" + c.response + "}"));
    if (c.truncated) {
      // Only the bound and the reported degradation are pinned, not where the cut falls or what
      // the shortened text looks like. The exact comparison below is skipped for this row.
      EXPECT_LE(m.body->tool_use().tool_output().size(), 51200u);
      EXPECT_NE(m.body->tool_use().tool_output(), over_limit);
      EXPECT_EQ(m.degradations, std::vector<D>{v1::DEGRADATION_CONTENT_TRUNCATED});
      continue;
    }
    // An unset output reads as "", so value_or lets the rows without output share this comparison.
    EXPECT_EQ(m.body->tool_use().tool_output(), c.want.value_or(""));
    EXPECT_THAT(m.degradations, ::testing::IsEmpty());
  }
  // A start never reads the response.
  Mapping m = MapOrDie(
      InputFor("PreToolUse", R"({"session_id":"s1","tool_name":"Bash","tool_response":"x"})"));
  // With neither an input nor a readable response there is nothing to put into tool_use, so the
  // part is absent and not merely empty.
  EXPECT_FALSE(m.body->has_tool_use());
}

// An apply_patch call with the files the hook read around it.
transform::Input PatchCall(std::string_view event, std::string_view response,
                           std::vector<spool::DiskContent> disk) {
  // A raw string, so each \n stays a JSON escape and becomes a line break when the payload is
  // parsed. The patch covers three kinds of section: an added file, an update with a move, and a
  // deletion.
  const std::string patch =
      R"(*** Begin Patch\n*** Add File: src/new.txt\n+n\n*** Update File: old.txt\n*** Move to: moved.txt\n@@\n-a\n+b\n*** Delete File: gone.txt\n*** End Patch)";
  std::string payload =
      R"({"session_id":"s1","cwd":"/r","tool_name":"apply_patch","tool_input":{"command":")" +
      patch + "\"}";
  // The response is raw JSON and must bring its own quotes. An empty one leaves the member out, as
  // for a start event. The object is still open here; its closing brace is added in the next
  // statement.
  if (!response.empty()) payload += R"(,"tool_response":)" + std::string(response);
  transform::Input in = InputFor(event, payload + "}");
  in.entry.disk = std::move(disk);
  return in;
}

// The exit code in the response decides between two results. Zero or no readable code counts as
// success and gives the changes and file contents; any other code gives an error and neither of
// them.
TEST(ToolUseTest, ApplyPatchOutcomes) {
  // One path is absolute and one relative to the worktree, and both must find their file in the
  // patch. The move is looked up under its new name, since this is the state after the call.
  const std::vector<spool::DiskContent> after = {
      {.path = "/r/src/new.txt", .content = "n\n"},
      {.path = "moved.txt", .content = "b\n"},
  };
  // A file_ref links a changed file to its file_content entry and counts from 1 in order. The
  // deleted file has no content to link to, so it has no reference.
  const std::string changes = R"pb(
    code_change {
      files {
        path: "src/new.txt"
        change_type: CHANGE_TYPE_CREATE
        native_change_type: "add"
        file_ref: 1
      }
      files {
        path: "moved.txt"
        change_type: CHANGE_TYPE_RENAME
        native_change_type: "move"
        previous_path: "old.txt"
        file_ref: 2
      }
      files { path: "gone.txt" change_type: CHANGE_TYPE_DELETE native_change_type: "delete" }
    })pb";
  // The after images, with the same references as in the changes above; a mismatch would attach
  // content to the wrong file.
  const std::string images = R"pb(
    file_content { after_content: "n\n" file_ref: 1 }
    file_content { after_content: "b\n" file_ref: 2 })pb";
  struct Case {
    std::string name;
    std::string response;
    std::string tool_use;  // The ToolUse attribute group.
    std::string contents;  // file_content of the body.
  };
  // The first "Exit code:" line decides, wherever it stands, and blanks and a plus sign are
  // accepted: "  Exit code:  +0  " gives 0 although a later line says 1. If that first line cannot
  // be read, the search does not go on, so "one" followed by 1 still counts as success without a
  // code. 4294967296 is 2^32 and is treated the same way, not wrapped round to 0.
  const Case cases[] = {
      {"exit code 0", R"("Exit code: 0\nOutput:\nSuccess.")", changes + " process { exit_code: 0 }",
       images},
      {"no exit code line", R"("Success. Updated the following files:")", changes, images},
      {"an exit code further down, padded", R"("Output:\n  Exit code:  +0  \nExit code: 1")",
       changes + " process { exit_code: 0 }", images},
      {"an unreadable exit code counts as none", R"("Exit code: one\nExit code: 1")", changes,
       images},
      {"a code beyond 32 bits counts as none", R"("Exit code: 4294967296")", changes, images},
      {"exit code 1", R"("Exit code: 1\nOutput:\nFailed.")", R"pb(process { exit_code: 1 }
                                                                  error { type: "tool_error" })pb",
       ""},
      {"a negative exit code", R"("Exit code: -9")", R"pb(process { exit_code: -9 }
                                                          error { type: "tool_error" })pb",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets the same disk contents, so the failing rows prove that images are withheld
    // and not just unavailable.
    Mapping m = MapOrDie(PatchCall("PostToolUse", c.response, after));
    v1::ToolUse want_use = FromText<v1::ToolUse>(c.tool_use);
    EXPECT_EQ(m.tool_use.value_or(v1::ToolUse()).DebugString(), want_use.DebugString());
    v1::ToolUseContent want_body = FromText<v1::ToolUseContent>(c.contents);
    v1::ToolUseContent got_body = m.body->tool_use();
    EXPECT_FALSE(got_body.tool_output().empty());
    // Input and output are cleared so that the comparison covers the file contents alone. That an
    // output exists has been checked before.
    got_body.clear_tool_input();
    got_body.clear_tool_output();
    EXPECT_EQ(got_body.DebugString(), want_body.DebugString());
    EXPECT_THAT(m.degradations, ::testing::IsEmpty());
  }
}

// A start event takes the disk contents as before images. The rows cover a moved file found by its
// old name, a file too large to read, a binary one that the patch does not name, and an empty file
// that it does not name either.
TEST(ToolUseTest, ApplyPatchStartReadsBeforeImagesAndSkips) {
  // The empty response means the payload has no tool_response member at all.
  Mapping m = MapOrDie(PatchCall("PreToolUse", "",
                                 {
                                     {.path = "old.txt", .content = "a\n"},
                                     {.path = "gone.txt", .skip_reason = "file_too_large:9000000"},
                                     {.path = "other.bin", .skip_reason = "binary_or_non_utf8"},
                                     {.path = "/r/empty.txt", .content = ""},
                                 }));
  // old.txt matches the move through previous_path and gets reference 1. The skipped gone.txt
  // keeps its change entry without a reference, and other.bin gets no entry. /r/empty.txt is not
  // in the patch, so it is appended as a bare path with reference 2, and its empty text still
  // counts as content.
  EXPECT_THAT(
      m, MapsTo(R"pb(
        attributes {
          common {
            gen_ai {
              conversation_id: "s1"
              operation_name: "execute_tool"
              tool_name: "apply_patch"
              tool_type: "file_edit"
            }
            context { cwd: "/r" }
          }
          tool_use {
            code_change {
              files {
                path: "src/new.txt"
                change_type: CHANGE_TYPE_CREATE
                native_change_type: "add"
              }
              files {
                path: "moved.txt"
                change_type: CHANGE_TYPE_RENAME
                native_change_type: "move"
                previous_path: "old.txt"
                file_ref: 1
              }
              files {
                path: "gone.txt"
                change_type: CHANGE_TYPE_DELETE
                native_change_type: "delete"
              }
              files { path: "empty.txt" file_ref: 2 }
            }
          }
        }
        body {
          tool_use {
            tool_input: "{\"command\":\"*** Begin Patch\\n*** Add File: src/new.txt\\n+n\\n*** Update File: old.txt\\n*** Move to: moved.txt\\n@@\\n-a\\n+b\\n*** Delete File: gone.txt\\n*** End Patch\"}"
            file_content { before_content: "a\n" file_ref: 1 }
            file_content { before_content: "" file_ref: 2 }
          }
        })pb"));
  // One degradation per skipped file, in disk order; the size after the colon in
  // "file_too_large:9000000" does not hinder recognition. The outer parentheses keep the comma
  // inside the braces from splitting the macro's arguments.
  EXPECT_EQ(m.degradations, (std::vector<D>{v1::DEGRADATION_DISK_READ_TOO_LARGE,
                                            v1::DEGRADATION_DISK_READ_BINARY}));
}

// The lookup goes by exact, case-sensitive names, apart from the prefix "mcp__", which is enough
// on its own. So "Shell" is a command but "shell" is not, and "Grep" is a search but "grep" is
// not. Unknown and empty names fall back to "function".
TEST(ToolTypeTest, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mcp__github__search", "mcp"}, {"mcp__", "mcp"},      {"MCP__x", "function"},
      {"mcp_x", "function"},          {"Bash", "command"},   {"Shell", "command"},
      {"local_shell", "command"},     {"Glob", "search"},    {"Grep", "search"},
      {"grep", "function"},           {"search", "search"},  {"list_dir", "search"},
      {"Read", "file_read"},          {"view", "file_read"}, {"read_file", "file_read"},
      {"apply_patch", "file_edit"},   {"shell", "function"}, {"", "function"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(ToolType(name), want) << name;
}

using internal::PatchFile;

// Tests the splitter by itself: paths come back as written in the patch, trimmed but not yet
// resolved against a directory.
TEST(PatchTest, SplitPatchFiles) {
  struct Case {
    std::string name;
    std::string patch;
    std::vector<PatchFile> want;
  };
  // The helpers name only the members that matter. The others keep their defaults and still take
  // part in the comparison, so a stray previous_path on an add would fail.
  const auto add = [](std::string p) {
    return PatchFile{.path = std::move(p), .change_type = v1::CHANGE_TYPE_CREATE, .native = "add"};
  };
  const auto update = [](std::string p) {
    return PatchFile{
        .path = std::move(p), .change_type = v1::CHANGE_TYPE_MODIFY, .native = "update"};
  };
  const auto del = [](std::string p) {
    return PatchFile{
        .path = std::move(p), .change_type = v1::CHANGE_TYPE_DELETE, .native = "delete"};
  };
  // The path is the new name and previous_path the old one, the reverse of the argument order.
  const auto move = [](std::string from, std::string to) {
    return PatchFile{.path = std::move(to),
                     .previous_path = std::move(from),
                     .change_type = v1::CHANGE_TYPE_RENAME,
                     .native = "move"};
  };
  // Parsing starts at the begin marker, which may stand inside a line, and stops at the end
  // marker, which may be missing. A move line rewrites the section opened last, whatever its kind,
  // and is ignored if none is open. Headers must start in the first column, otherwise they are
  // content. Trimming affects the ends only, so "  a b.txt  \t" gives "a b.txt", and repeated
  // files are not merged.
  const Case cases[] = {
      {"add, update, delete",
       "*** Begin Patch\n*** Add File: a.txt\n+a\n*** Update File: b.txt\n@@\n-x\n+y\n"
       "*** Delete File: c.txt\n*** End Patch\n",
       {add("a.txt"), update("b.txt"), del("c.txt")}},
      {"update then move",
       "*** Begin Patch\n*** Update File: old.txt\n*** Move to: new.txt\n@@\n-a\n+b\n"
       "*** End Patch",
       {move("old.txt", "new.txt")}},
      {"a move turns an add too",
       "*** Begin Patch\n*** Add File: a.txt\n*** Move to: b.txt\n*** End Patch",
       {move("a.txt", "b.txt")}},
      {"no begin line", "*** Add File: a.txt\n+a\n*** End Patch\n", {}},
      {"empty", "", {}},
      {"begin somewhere inside a line", "x *** Begin Patch\n*** Add File: a.txt\n", {add("a.txt")}},
      {"CRLF",
       "*** Begin Patch\r\n*** Add File: a.txt\r\n+a\r\n*** Delete File: c.txt\r\n"
       "*** End Patch\r\n",
       {add("a.txt"), del("c.txt")}},
      {"move before any section",
       "*** Begin Patch\n*** Move to: x.txt\n*** Add File: a.txt\n*** End Patch",
       {add("a.txt")}},
      {"move after the end",
       "*** Begin Patch\n*** Add File: a.txt\n*** End Patch\n*** Move to: x.txt\n",
       {add("a.txt")}},
      {"an indented header is a hunk line",
       "*** Begin Patch\n *** Add File: a.txt\n*** Update File: b.txt\n*** End Patch",
       {update("b.txt")}},
      {"paths are trimmed", "*** Begin Patch\n*** Add File:   a b.txt  \t\n", {add("a b.txt")}},
      {"the same file twice stays twice",
       "*** Begin Patch\n*** Update File: a.txt\n*** Update File: a.txt\n*** End Patch",
       {update("a.txt"), update("a.txt")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::SplitPatchFiles(c.patch), c.want) << c.name;
  }
}

// Relative patch paths are resolved against the cwd first and then shortened against the worktree
// root.
TEST(PatchTest, PathsRelativeToTheWorktree) {
  const std::string patch =
      "*** Begin Patch\n*** Update File: ../lib/a.c\n*** Move to: /r/lib/b.c\n"
      "*** Add File: /elsewhere/x\n*** Delete File: sub/c.txt\n*** End Patch";
  // An empty root stands for an entry without a git stamp.
  struct Case {
    std::string name;
    std::string cwd;
    std::string root;
    std::vector<std::pair<std::string, std::string>> want;  // path, previous
  };
  // With cwd /r/app, "../lib/a.c" becomes /r/lib/a.c and then lib/a.c, while sub/c.txt becomes
  // app/sub/c.txt. A path outside the root stays absolute. Without a root, /home/dev/p/app gives
  // /home/dev/p/lib/a.c, written as ~/p/lib/a.c, and /r/lib/b.c keeps its full form.
  const Case cases[] = {
      {"inside the worktree",
       "/r/app",
       "/r",
       {{"lib/b.c", "lib/a.c"}, {"/elsewhere/x", ""}, {"app/sub/c.txt", ""}}},
      {"without a stamp",
       "/home/dev/p/app",
       "",
       {{"/r/lib/b.c", "~/p/lib/a.c"}, {"/elsewhere/x", ""}, {"~/p/app/sub/c.txt", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<v1::CodeChange> change = internal::ParseApplyPatch(patch, c.cwd, c.root);
    ASSERT_TRUE(change.has_value());
    // Fatal, because the loop below indexes the expected list by the number of files found.
    ASSERT_EQ(change->files_size(), static_cast<int>(c.want.size()));
    for (int i = 0; i < change->files_size(); ++i) {
      EXPECT_EQ(change->files(i).path(), c.want[i].first) << i;
      EXPECT_EQ(change->files(i).previous_path(), c.want[i].second) << i;
      // The parser leaves references at 0; they are numbered from 1 only when disk contents are
      // matched to the files, as the outcome tests show.
      EXPECT_EQ(change->files(i).file_ref(), 0u) << i;
    }
  }
  // A patch without any file section gives no change at all, not an empty one.
  EXPECT_FALSE(internal::ParseApplyPatch("*** Begin Patch\n*** End Patch\n", "/r", "/r"));
}

// Supplies rollout files on disk for the version lookup, which reads a file and not just the
// payload. The files are written below a temporary directory held by the fixture.
class VersionTest : public ::testing::Test {
 protected:
  // An entry whose payload names a rollout holding `lines`.
  spool::Entry EntryFor(const std::vector<std::string>& lines, std::string_view prefix = "") {
    // The counter gives each call its own file, so several entries built in one test do not
    // overwrite each other.
    const fs::path rollout = tmp_.path() / ("rollout-" + std::to_string(n_++) + ".jsonl");
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    test::WriteFile(rollout, text);
    spool::Entry e;
    // The prefix goes in front of the payload's JSON, not into the rollout. The path is pasted in
    // without escaping, so it must hold no quotes or backslashes.
    e.payload = std::string(prefix) + R"({"session_id":"s1","transcript_path":")" +
                rollout.string() + R"("})";
    return e;
  }

  test::TempDir tmp_;
  int n_ = 0;
};

// The version comes from cli_version in a session_meta record on the first line of the rollout.
// Whatever is missing or unreadable along the way gives nullopt, not an error or an empty string.
TEST_F(VersionTest, FirstLineSessionMeta) {
  const std::string meta =
      R"({"timestamp":"2026-12-15T03:00:00.000Z","type":"session_meta","payload":{"id":"s1","cwd":"/r","originator":"codex_cli_rs","cli_version":"0.150.0"}})";
  const std::string turn = R"({"type":"turn_context","payload":{"cwd":"/r"}})";
  Adapter a;
  EXPECT_EQ(a.ResolveToolVersion(EntryFor({meta, turn})), "0.150.0");
  // A byte-order mark before the payload must not hide the transcript path.
  EXPECT_EQ(a.ResolveToolVersion(EntryFor({meta}, "\xEF\xBB\xBF")), "0.150.0");
  // The same two records in reverse order: the session_meta on the second line is not searched
  // for.
  EXPECT_EQ(a.ResolveToolVersion(EntryFor({turn, meta})), std::nullopt);
  EXPECT_EQ(a.ResolveToolVersion(EntryFor({R"({"type":"session_meta","payload":{"id":"s1"}})"})),
            std::nullopt);
  EXPECT_EQ(
      a.ResolveToolVersion(EntryFor({R"({"type":"session_meta","payload":{"cli_version":""}})"})),
      std::nullopt);
  // A broken first line is not skipped in favour of the valid one after it.
  EXPECT_EQ(a.ResolveToolVersion(EntryFor({"not json", meta})), std::nullopt);

  // These entries fail before any record is read: no transcript path, then a path to a file that
  // does not exist, then a payload that is no object.
  spool::Entry none;
  none.payload = R"({"session_id":"s1"})";
  EXPECT_EQ(a.ResolveToolVersion(none), std::nullopt);
  none.payload =
      R"({"session_id":"s1","transcript_path":")" + (tmp_.path() / "missing").string() + R"("})";
  EXPECT_EQ(a.ResolveToolVersion(none), std::nullopt);
  none.payload = "null";
  EXPECT_EQ(a.ResolveToolVersion(none), std::nullopt);
}

}  // namespace
}  // namespace tolvin::codex
