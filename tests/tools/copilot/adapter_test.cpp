/*
 * Pins how the Copilot adapter turns one hook call into a telemetry mapping. The table tests build
 * an input from a JSON payload plus the files read beside it, have the adapter classify the event
 * name, and map the input under the event that comes back. The result is compared in two parts:
 * the attributes and body against protobuf text, and the list of degradations by equality.
 * Separate tests pin the name table, the tool types, the output size limit and the way file images
 * are tied to changed files. Inputs are built afresh for each case and the mapping helper makes
 * its own adapter, so no case depends on an earlier one.
 */
#include "tools/copilot/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/mapping_matchers.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::copilot {
namespace {

using test::MapsTo;
using transform::Mapping;
using D = v1::Degradation;

// What the hook read for the call, by path as named: content, or a skip
// reason when it starts with "!".
struct Disk {
  // Kept in the spelling the hook used, absolute or relative. Matching "a.txt" and "/r/a.txt" to
  // one file is left to the adapter, and some cases rely on that.
  std::string path;
  // Because of the "!" convention, a file whose real text begins with "!" cannot be expressed
  // here; such content would turn into a skip reason.
  std::string content;
};

// Builds the input the adapter sees for one call. The vector is taken by value so that its strings
// can be moved out below. The default worktree "/r" matches the absolute paths in the payloads,
// which is why "/r/src/app.js" is expected back as "src/app.js".
transform::Input InputFor(std::string payload, std::vector<Disk> disk = {},
                          std::string worktree = "/r") {
  transform::Input in;
  in.entry.tool = "copilot";
  in.entry.payload = std::move(payload);
  // An empty worktree leaves the git part unset, which is how a call made outside a repository is
  // expressed. That differs from a git part with an empty root.
  if (!worktree.empty()) {
    in.entry.git.emplace();
    in.entry.git->worktree_root = std::move(worktree);
  }
  // Order is preserved, and it matters: the expected results depend on which read of a file came
  // first and on the order in which skipped reads are reported.
  for (Disk& d : disk) {
    spool::DiskContent c{.path = std::move(d.path)};
    // Either the skip reason or the content is set, not both. "!file_too_large:9000000" becomes
    // the reason "file_too_large:9000000" with the content left untouched.
    if (d.content.starts_with('!')) {
      c.skip_reason = d.content.substr(1);
    } else {
      // An empty string takes this branch too, so a Disk without content stands for a file that
      // was read and found empty, not for a skipped read.
      c.content = std::move(d.content);
    }
    in.entry.disk.push_back(std::move(c));
  }
  return in;
}

// Runs the two adapter steps in the order they depend on: the hook's name is classified first, and
// the event found is what Map is given. Despite the name, nothing aborts: both checks are EXPECTs,
// so a failure is recorded and the caller carries on with whatever is returned.
Mapping MapOrDie(const transform::Input& in, std::string_view hook_event) {
  Adapter a;
  transform::Classification c = a.Classify(hook_event);
  EXPECT_TRUE(c.ok) << hook_event;
  Result<Mapping> m = a.Map(in, c.name);
  EXPECT_THAT(m, test::IsOk());
  // On an error the value must not be taken out of the result, so an empty Mapping is returned.
  // Callers that look inside the body therefore have to check that it is there.
  return m.ok() ? std::move(m).value() : Mapping{};
}

// Reads a payload from the source tree, through the root that the build passes in as
// TOLVIN_SOURCE_DIR. The name is given without its ".json" ending.
std::string Fixture(std::string_view name) {
  return test::ReadFile(std::string(TOLVIN_SOURCE_DIR) + "/tests/tools/copilot/fixtures/" +
                        std::string(name) + ".json");
}

// Checks the table in both directions: each wired name must give the expected event and severity,
// and names close to a wired one must be refused.
TEST(ClassifyTest, Table) {
  struct Case {
    std::string_view name;
    v1::EventName want;
    std::int32_t severity;
  };
  // A newly wired hook event needs a row here, or the size check below fails. Of these rows only
  // the tool failure has severity 17; the others have 9.
  const Case cases[] = {
      {"sessionStart", v1::EVENT_NAME_SESSION_STARTED, 9},
      {"sessionEnd", v1::EVENT_NAME_SESSION_ENDED, 9},
      {"userPromptSubmitted", v1::EVENT_NAME_USER_PROMPT_SUBMITTED, 9},
      {"preToolUse", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
      {"postToolUse", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
      {"postToolUseFailure", v1::EVENT_NAME_TOOL_USE_FAILED, 17},
      {"agentStop", v1::EVENT_NAME_AGENT_TURN_COMPLETED, 9},
      {"subagentStart", v1::EVENT_NAME_SUBAGENT_STARTED, 9},
      {"subagentStop", v1::EVENT_NAME_SUBAGENT_COMPLETED, 9},
      {"preCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED, 9},
  };
  Adapter a;
  // Together with the lookup in the loop, this shows that the two lists hold the same names. Equal
  // sizes alone would let a renamed event through, and the lookup alone would miss a wired event
  // that has no row here. It holds because the names in the table are distinct.
  ASSERT_EQ(std::size(cases), std::size(kHookEvents));
  for (const Case& c : cases) {
    // Adds the row's name to the message of a failed check, since the line number alone is the
    // same for each pass of the loop.
    SCOPED_TRACE(c.name);
    transform::Classification got = a.Classify(c.name);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.name, c.want);
    EXPECT_EQ(got.severity, c.severity);
    // The array is searched for the exact name, so a spelling that Classify accepts but that is
    // not in kHookEvents fails here.
    EXPECT_NE(std::find(std::begin(kHookEvents), std::end(kHookEvents), c.name),
              std::end(kHookEvents))
        << "classified but not wired";
  }
  // The PascalCase names switch the CLI to another payload; the events not
  // wired are not classified either.
  for (std::string_view bad : {"PreToolUse", "SessionStart", "Stop", "pretooluse", "errorOccurred",
                               "notification", "permissionRequest", "", "agentStop "}) {
    // The list also covers wrong case ("pretooluse"), a trailing blank ("agentStop ") and the
    // empty string, so a match that trims or folds case would be caught.
    SCOPED_TRACE(bad);
    transform::Classification got = a.Classify(bad);
    EXPECT_FALSE(got.ok);
    // A refused name must not leave a usable event behind: callers such as MapOrDie pass the name
    // on even when ok is false.
    EXPECT_EQ(got.name, v1::EVENT_NAME_UNSPECIFIED);
  }
}

// One fixture per event, as the CLI's hook documentation gives the payload,
// with what the hook read beside it.
TEST(MapTest, Fixtures) {
  struct Case {
    // Doubles as the source of the hook event: the part before the first "-" is the event, and the
    // rest tells apart several fixtures for one event.
    std::string fixture;
    std::vector<Disk> disk;
    std::string want;
    // Left out, it means that no degradation is expected, not that none is checked; the loop
    // compares the list for every row.
    std::vector<D> degradations = {};
    // What the subagent said last. It reaches the adapter beside the payload rather than in it,
    // and is expected as the body's transcript_summary.
    std::string subagent_answer = "";
  };
  // A file_ref joins a file in the attributes to its image in the body, and numbering starts at 1.
  // The origin of an image decides the degradation: the edit and patch completions take the after
  // image from a disk read and are marked unverified, while create takes it from its own file_text
  // argument and is not. The before image of an edit that is about to start is not marked either.
  const Case cases[] =
      {
          {"sessionStart", {}, R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "c1" }
                 context { cwd: "/r" }
               }
               session_lifecycle { source: "new" }
             }
             body {})pb"},
          {"sessionEnd", {}, R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "c1" }
                 context { cwd: "/r" }
               }
               session_lifecycle { reason: "complete" }
             }
             body {})pb"},
          {"userPromptSubmitted", {}, R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "c1" operation_name: "chat" }
                 context { cwd: "/r" }
               }
             }
             body {
               gen_ai { input_messages { role: "user" content: "Fix the authentication bug" } }
             })pb"},
          {"preToolUse-bash", {}, R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "execute_tool"
                   tool_name: "bash"
                   tool_type: "command"
                 }
                 context { cwd: "/r" }
               }
             }
             body {
               tool_use { tool_input: "{\"command\":\"ls -la\",\"description\":\"List files\"}" }
             })pb"},
          // Arguments serialised inside a string come out as sent.
          {"preToolUse-edit", {{"/r/src/app.js", "a\n"}}, R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "execute_tool"
                   tool_name: "edit"
                   tool_type: "file_edit"
                 }
                 context { cwd: "/r" }
               }
               tool_use { code_change { files { path: "src/app.js" file_ref: 1 } } }
             }
             body {
               tool_use {
                 tool_input: "{\"path\": \"/r/src/app.js\", \"old_str\": \"a\", \"new_str\": \"b\"}"
                 file_content { before_content: "a\n" file_ref: 1 }
               }
             })pb"},
          {"postToolUse-bash", {}, R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "execute_tool"
                   tool_name: "bash"
                   tool_type: "command"
                 }
                 context { cwd: "/r" }
               }
             }
             body { tool_use { tool_input: "{\"command\":\"ls\"}" tool_output: "a\nb" } })pb"},
          {"postToolUse-edit",
           {{"/r/src/app.js", "b\n"}},
           R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "execute_tool"
                   tool_name: "edit"
                   tool_type: "file_edit"
                 }
                 context { cwd: "/r" }
               }
               tool_use {
                 code_change {
                   files {
                     path: "src/app.js"
                     change_type: CHANGE_TYPE_MODIFY
                     native_change_type: "edit"
                     file_ref: 1
                   }
                 }
               }
             }
             body {
               tool_use {
                 tool_input: "{\"path\":\"/r/src/app.js\",\"old_str\":\"a\",\"new_str\":\"b\"}"
                 tool_output: "File /r/src/app.js updated with changes."
                 file_content { after_content: "b\n" file_ref: 1 }
               }
             })pb",
           {v1::DEGRADATION_DISK_READ_UNVERIFIED}},
          {"postToolUse-create", {}, R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "execute_tool"
                   tool_name: "create"
                   tool_type: "file_edit"
                 }
                 context { cwd: "/r" }
               }
               tool_use {
                 code_change {
                   files {
                     path: "notes/todo.md"
                     change_type: CHANGE_TYPE_CREATE
                     native_change_type: "create"
                     file_ref: 1
                   }
                 }
               }
             }
             body {
               tool_use {
                 tool_input: "{\"path\":\"notes/todo.md\",\"file_text\":\"- ship it\\n\"}"
                 tool_output: "Created file /r/notes/todo.md with 10 characters"
                 file_content { after_content: "- ship it\n" file_ref: 1 }
               }
             })pb"},
          // The file read under its new name attaches to the rename; a patch
          // never carries its result as output.
          {"postToolUse-apply_patch",
           {{"src/b.txt", "new\n"}},
           R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "execute_tool"
                   tool_name: "apply_patch"
                   tool_type: "file_edit"
                 }
                 context { cwd: "/r" }
               }
               tool_use {
                 code_change {
                   files {
                     path: "src/b.txt"
                     previous_path: "src/a.txt"
                     change_type: CHANGE_TYPE_RENAME
                     native_change_type: "move"
                     file_ref: 1
                   }
                   files {
                     path: "gone.txt"
                     change_type: CHANGE_TYPE_DELETE
                     native_change_type: "delete"
                   }
                 }
               }
             }
             body {
               tool_use {
                 tool_input: "*** Begin Patch\n*** Update File: src/a.txt\n*** Move to: src/b.txt\n@@\n-old\n+new\n*** Delete File: gone.txt\n*** End Patch\n"
                 file_content { after_content: "new\n" file_ref: 1 }
               }
             })pb",
           {v1::DEGRADATION_DISK_READ_UNVERIFIED}},
          {"postToolUseFailure", {}, R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "execute_tool"
                   tool_name: "bash"
                   tool_type: "command"
                 }
                 context { cwd: "/r" }
               }
               tool_use { error { type: "tool_error" } }
             }
             body {
               tool_use {
                 tool_input: "{\"command\":\"npm test\"}"
                 error_message: "Command exited with code 1"
               }
             })pb"},
          {"agentStop", {}, R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "c1" operation_name: "chat" }
                 context { cwd: "/r" }
               }
             }
             body {})pb"},
          {"subagentStart", {}, R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "invoke_agent"
                   agent_name: "explore"
                 }
                 context { cwd: "/r" }
               }
               subagent { transcript_path: "/home/dev/.copilot/session-state/c1/events.jsonl" }
             }
             body {})pb"},
          {"subagentStop",
           {},
           R"pb(
             attributes {
               common {
                 gen_ai {
                   conversation_id: "c1"
                   operation_name: "invoke_agent"
                   agent_name: "explore"
                 }
                 context { cwd: "/r" }
               }
               subagent { transcript_path: "/home/dev/.copilot/session-state/c1/events.jsonl" }
             }
             body { subagent { transcript_summary: "Found 3 callers." } })pb",
           {},
           "Found 3 callers."},
          {"preCompact", {}, R"pb(
             attributes {
               common {
                 gen_ai { conversation_id: "c1" }
                 context { cwd: "/r" }
               }
               compaction { trigger: "auto" }
             }
             body {})pb"},
      };
  for (const Case& c : cases) {
    // The traced name carries the suffix, so a failure tells "postToolUse-edit" from
    // "postToolUse-create" although both run as the same event.
    SCOPED_TRACE(c.fixture);
    transform::Input in = InputFor(Fixture(c.fixture), c.disk);
    // Set for every row. It is empty except for subagentStop, where "Found 3 callers." has to
    // appear in the mapping without being part of the expected payload fields.
    in.subagent_summary.final_message = c.subagent_answer;
    // For "preToolUse-bash" the dash is at index 10, so the event is "preToolUse". For "agentStop"
    // find returns npos and substr then keeps the whole name. An event name must therefore not
    // contain a dash itself.
    Mapping m = MapOrDie(in, c.fixture.substr(0, c.fixture.find('-')));
    EXPECT_THAT(m, MapsTo(c.want));
    // Compares the vectors element by element, so order and repeats count: a degradation reported
    // twice fails the row.
    EXPECT_EQ(m.degradations, c.degradations);
  }
}

// Payloads cut down to the members a rule reads, each with what the hook
// read for it.
struct EdgeCase {
  std::string name;
  // Given separately because the payloads do not name their event. It is passed on whole, without
  // the cut at a dash that the fixture names get.
  std::string hook_event;
  std::string payload;
  // Protobuf text for the attributes and the body. A payload that cannot be decoded is expected to
  // give "body {}" with no attributes at all.
  std::string want;
  // This and the fields after it have defaults, and the rows are filled by position. A row that
  // needs a later field must spell out the earlier ones, which is why some rows contain bare "{}"
  // entries.
  std::vector<D> degradations = {};
  std::vector<Disk> disk = {};
  // Set to "" to run the case outside a repository; file names are then expected unchanged.
  std::string worktree = "/r";
  // Pairs a file name as the call gave it with the location it resolved to. With "l/a.txt"
  // resolved to "/r/real/a.txt", the expected path is "real/a.txt", the resolved location made
  // relative to the worktree.
  std::vector<transform::EditRepo> edit_repos = {};
};

// Shared loop for the tables below. Each row gets a fresh input, so a row can be added, moved or
// removed without affecting the others.
void RunEdgeCases(const std::vector<EdgeCase>& cases) {
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    transform::Input in = InputFor(c.payload, c.disk, c.worktree);
    // InputFor has no parameter for this, so it is set afterwards, but it must be in place before
    // the mapping runs.
    in.edit_repos = c.edit_repos;
    Mapping m = MapOrDie(in, c.hook_event);
    EXPECT_THAT(m, MapsTo(c.want));
    EXPECT_EQ(m.degradations, c.degradations);
  }
}

// The same call with its arguments in every form the CLI may send them.
TEST(ToolUseTest, ArgumentForms) {
  // Wraps a body in the attributes that these bash rows have in common and adds the closing brace,
  // so the argument must be balanced in itself. An empty argument gives "body {}", the expectation
  // for arguments that are null, absent or blank. There is no context because these payloads have
  // no cwd.
  auto want = [](std::string_view body) {
    return std::string(R"pb(attributes {
                              common {
                                gen_ai {
                                  conversation_id: "c1"
                                  operation_name: "execute_tool"
                                  tool_name: "bash"
                                  tool_type: "command"
                                }
                              }
                            }
                            body {)pb") +
           std::string(body) + "}";
  };
  // The form decides how the text is carried. An object is rewritten without blanks, so { "n": [1,
  // 2] } becomes {"n":[1,2]}, whereas a string is decoded once and keeps its blanks. Two layers of
  // escapes are in play: the raw literals hand their backslashes to the JSON decoder, and those in
  // the expected text are undone by the protobuf text parser. A failure keeps its error type even
  // when the message is empty or missing, but then has no error_message.
  RunEdgeCases({
      {"object with blanks is compacted", "preToolUse",
       R"({"sessionId":"c1","toolName":"bash","toolArgs":{ "command" : "ls",  "n": [1, 2] }})",
       want(R"pb(tool_use { tool_input: "{\"command\":\"ls\",\"n\":[1,2]}" })pb")},
      {"string holding an object is its text exactly", "preToolUse",
       R"({"sessionId":"c1","toolName":"bash","toolArgs":"{ \"command\" : \"ls\" }"})",
       want(R"pb(tool_use { tool_input: "{ \"command\" : \"ls\" }" })pb")},
      {"string holding plain text", "preToolUse",
       R"({"sessionId":"c1","toolName":"bash","toolArgs":"ls -la"})",
       want(R"pb(tool_use { tool_input: "ls -la" })pb")},
      {"escapes inside the string are decoded", "preToolUse",
       R"({"sessionId":"c1","toolName":"bash","toolArgs":"{\"command\":\"echo \\\"hi\\\"\"}"})",
       want(R"pb(tool_use { tool_input: "{\"command\":\"echo \\\"hi\\\"\"}" })pb")},
      {"number", "preToolUse", R"({"sessionId":"c1","toolName":"bash","toolArgs": 42 })",
       want(R"pb(tool_use { tool_input: "42" })pb")},
      {"null", "preToolUse", R"({"sessionId":"c1","toolName":"bash","toolArgs":null})", want("")},
      {"absent", "preToolUse", R"({"sessionId":"c1","toolName":"bash"})", want("")},
      {"blank string", "preToolUse", R"({"sessionId":"c1","toolName":"bash","toolArgs":" \n "})",
       want("")},
      {"failure with string arguments", "postToolUseFailure",
       R"({"sessionId":"c1","toolName":"bash","toolArgs":"{\"command\":\"x\"}","error":""})",
       R"pb(attributes {
              common {
                gen_ai {
                  conversation_id: "c1"
                  operation_name: "execute_tool"
                  tool_name: "bash"
                  tool_type: "command"
                }
              }
              tool_use { error { type: "tool_error" } }
            }
            body { tool_use { tool_input: "{\"command\":\"x\"}" } })pb"},
      {"failure with nothing to carry", "postToolUseFailure",
       R"({"sessionId":"c1","toolName":"bash"})",
       R"pb(attributes {
              common {
                gen_ai {
                  conversation_id: "c1"
                  operation_name: "execute_tool"
                  tool_name: "bash"
                  tool_type: "command"
                }
              }
              tool_use { error { type: "tool_error" } }
            }
            body {})pb"},
  });
}

// Pins both the exact names and the fallback. Matching is case-sensitive, so "bash" is a command
// but "Bash" is a function, as is any name in the table that fits no other row, the empty one
// included.
TEST(ToolTypeTest, Table) {
  struct Case {
    std::string_view name, want;
  };
  // The mcp type needs both underscores and nothing more: "mcp__" qualifies with no server or tool
  // after it, while "mcp_" does not.
  const Case cases[] = {
      {"mcp__", "mcp"},
      {"mcp__github__list", "mcp"},
      {"glob", "search"},
      {"grep", "search"},
      {"search", "search"},
      {"view", "file_read"},
      {"read", "file_read"},
      {"bash", "command"},
      {"shell", "command"},
      {"edit", "file_edit"},
      {"write", "file_edit"},
      {"create", "file_edit"},
      {"apply_patch", "file_edit"},
      {"Bash", "function"},
      {"Read", "function"},
      {"mcp_", "function"},
      {"task", "function"},
      {"", "function"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolType(c.name), c.want) << c.name;
}

// Tests the sizes on either side of the limit: 51200 bytes must come through whole with no
// degradation, and 51201 must be cut and reported as truncated.
TEST(ToolUseTest, OutputIsCutAboveTheLimit) {
  for (std::size_t size : {std::size_t{51200}, std::size_t{51201}}) {
    SCOPED_TRACE(size);
    // A run of "x" can be pasted into the JSON as it is, and with one byte per character the
    // string's length equals its size in bytes.
    const std::string text(size, 'x');
    Mapping m = MapOrDie(InputFor(R"({"sessionId":"c1","toolName":"view","toolResult":)"
                                  R"({"resultType":"success","textResultForLlm":")" +
                                  text + "\"}}"),
                         "postToolUse");
    // Stops the test before the body is read. MapOrDie returns an empty Mapping after an error,
    // and reading through an absent body would be undefined behaviour.
    ASSERT_TRUE(m.body && m.body->has_tool_use());
    const std::string& out = m.body->tool_use().tool_output();
    if (size == 51200) {
      EXPECT_EQ(out, text);
      EXPECT_THAT(m.degradations, ::testing::IsEmpty());
    } else {
      // Pins an upper bound rather than the exact cut, so the adapter may shorten the text
      // further, for example to make room for a marker, without breaking the test.
      EXPECT_LE(out.size(), 51200u);
      EXPECT_NE(out, text);
      EXPECT_EQ(m.degradations, (std::vector<D>{v1::DEGRADATION_CONTENT_TRUNCATED}));
    }
  }
}

// These three fragments differ only in tool_name. They hold just the gen_ai block, without the
// enclosing "common", because Common adds that. None sets a context, so they fit only payloads
// without a cwd.
constexpr std::string_view kGenAiPatch = R"pb(
  gen_ai {
    conversation_id: "c1"
    operation_name: "execute_tool"
    tool_name: "apply_patch"
    tool_type: "file_edit"
  })pb";
constexpr std::string_view kGenAiEdit = R"pb(
  gen_ai {
    conversation_id: "c1"
    operation_name: "execute_tool"
    tool_name: "edit"
    tool_type: "file_edit"
  })pb";
constexpr std::string_view kGenAiCreate = R"pb(
  gen_ai {
    conversation_id: "c1"
    operation_name: "execute_tool"
    tool_name: "create"
    tool_type: "file_edit"
  })pb";

// Closes the "common" block but not the "attributes" block the rows open before it. The text that
// follows has to supply that brace, which is why some expectations below start with a lone "}".
std::string Common(std::string_view gen_ai) { return "common {" + std::string(gen_ai) + "}"; }

// A patch payload; `patch` is JSON-escaped by the caller.
std::string PatchPayload(std::string_view patch, std::string_view result = "success") {
  // The patch is pasted between quotes unchanged, so line breaks must arrive as the two characters
  // \n and a bare quote would end the string early. The result text is the fixed "Done"; it
  // appears in no expectation, so a patch whose output leaked into tool_output would fail its row.
  return R"({"sessionId":"c1","toolName":"apply_patch","toolArgs":")" + std::string(patch) +
         R"(","toolResult":{"resultType":")" + std::string(result) +
         R"(","textResultForLlm":"Done"}})";
}

// Follows patched files through start, completion and failure, and pins how the names in the patch
// are matched to the names the hook read.
TEST(FileEditTest, ApplyPatch) {
  // Used for both ends of a delete: at the start the old content is the before image, and at
  // completion the change is recorded without an image or file_ref. The raw literal keeps \n as
  // two characters, as PatchPayload needs.
  const std::string del = R"(*** Begin Patch\n*** Delete File: d.txt\n*** End Patch\n)";
  // A one-file update used by two rows: one where the patch failed, so that the image read from
  // disk is ignored, and one where the same file was read under two spellings.
  const std::string two = R"(*** Begin Patch\n*** Update File: a.txt\n*** End Patch\n)";
  // In the row with skipped reads, big.bin is listed without a file_ref, so n.txt gets 1 and m.txt
  // gets 2: numbers go to placed images, not to files. x.bin is not in the patch, yet its skip is
  // still reported. The skip reasons come first, in read order, and the unverified mark follows
  // once although two images were placed. In the row with two reads, "a.txt" and "/r/a.txt" are
  // one file, so "second" replaces "first" and a single image is left.
  RunEdgeCases({
      {"delete: the before image at the start",
       "preToolUse",
       PatchPayload(del),
       "attributes {" + Common(kGenAiPatch) +
           R"pb(                tool_use { code_change { files { path: "d.txt" file_ref: 1 } } } }
                                body {
                  tool_use {
                    tool_input: "*** Begin Patch\n*** Delete File: d.txt\n*** End Patch\n"
                    file_content { before_content: "gone soon" file_ref: 1 }
                  }
                })pb",
       {},
       {{"d.txt", "gone soon"}}},
      {"delete: no image at completion", "postToolUse", PatchPayload(del),
       "attributes {" + Common(kGenAiPatch) +
           R"pb(                tool_use {
                  code_change {
                    files { path: "d.txt" change_type: CHANGE_TYPE_DELETE native_change_type: "delete" }
                  }
                }
              }
                                body {
                tool_use { tool_input: "*** Begin Patch\n*** Delete File: d.txt\n*** End Patch\n" }
              })pb"},
      {"failed completion: neither output nor change",
       "postToolUse",
       PatchPayload(two, "failure"),
       "attributes {" + Common(kGenAiPatch) + R"pb(}
                                                   body {
                tool_use { tool_input: "*** Begin Patch\n*** Update File: a.txt\n*** End Patch\n" }
              })pb",
       {},
       {{"a.txt", "after"}}},
      {"two reads of one file share one image, the later wins",
       "postToolUse",
       PatchPayload(two),
       "attributes {" + Common(kGenAiPatch) +
           R"pb(                tool_use {
                  code_change {
                    files {
                      path: "a.txt"
                      change_type: CHANGE_TYPE_MODIFY
                      native_change_type: "update"
                      file_ref: 1
                    }
                  }
                }
              }
                                body {
                tool_use {
                  tool_input: "*** Begin Patch\n*** Update File: a.txt\n*** End Patch\n"
                  file_content { after_content: "second" file_ref: 1 }
                }
              })pb",
       {v1::DEGRADATION_DISK_READ_UNVERIFIED},
       {{"a.txt", "first"}, {"/r/a.txt", "second"}}},
      {"skipped reads degrade, the rest still placed, unverified once",
       "postToolUse",
       PatchPayload(R"(*** Begin Patch\n*** Add File: big.bin\n*** Add File: n.txt\n)"
                    R"(*** Add File: m.txt\n)"),
       "attributes {" + Common(kGenAiPatch) +
           R"pb(                tool_use {
                  code_change {
                    files { path: "big.bin" change_type: CHANGE_TYPE_CREATE native_change_type: "add" }
                    files {
                      path: "n.txt"
                      change_type: CHANGE_TYPE_CREATE
                      native_change_type: "add"
                      file_ref: 1
                    }
                    files {
                      path: "m.txt"
                      change_type: CHANGE_TYPE_CREATE
                      native_change_type: "add"
                      file_ref: 2
                    }
                  }
                }
              }
                                body {
                tool_use {
                  tool_input: "*** Begin Patch\n*** Add File: big.bin\n*** Add File: n.txt\n*** Add File: m.txt\n"
                  file_content { after_content: "n" file_ref: 1 }
                  file_content { after_content: "m" file_ref: 2 }
                }
              })pb",
       {v1::DEGRADATION_DISK_READ_TOO_LARGE, v1::DEGRADATION_DISK_READ_BINARY,
        v1::DEGRADATION_DISK_READ_UNVERIFIED},
       {{"big.bin", "!file_too_large:9000000"},
        {"n.txt", "n"},
        {"x.bin", "!binary_or_non_utf8"},
        {"m.txt", "m"}}},
      {"no envelope: images still placed as path-only entries",
       "postToolUse",
       PatchPayload(R"(*** Update File: a.txt\n)"),
       "attributes {" + Common(kGenAiPatch) +
           R"pb(                tool_use { code_change { files { path: "a.txt" file_ref: 1 } } } }
                                body {
                  tool_use {
                    tool_input: "*** Update File: a.txt\n"
                    file_content { after_content: "x" file_ref: 1 }
                  }
                })pb",
       {v1::DEGRADATION_DISK_READ_UNVERIFIED},
       {{"a.txt", "x"}}},
      // The hook resolved the relative name through a link elsewhere in the
      // tree; its resolved location names the file.
      {"relative names take the location the hook resolved",
       "postToolUse",
       PatchPayload(R"(*** Begin Patch\n*** Update File: l/a.txt\n)"),
       "attributes {" + Common(kGenAiPatch) +
           R"pb(                tool_use {
                  code_change {
                    files {
                      path: "real/a.txt"
                      change_type: CHANGE_TYPE_MODIFY
                      native_change_type: "update"
                      file_ref: 1
                    }
                  }
                }
              }
                                body {
                tool_use {
                  tool_input: "*** Begin Patch\n*** Update File: l/a.txt\n"
                  file_content { after_content: "x" file_ref: 1 }
                }
              })pb",
       {v1::DEGRADATION_DISK_READ_UNVERIFIED},
       {{"l/a.txt", "x"}},
       "/r",
       {{.path = "l/a.txt", .resolved = "/r/real/a.txt"}}},
      {"relative names are taken against the working directory", "postToolUse",
       R"({"sessionId":"c1","cwd":"/r/sub","toolName":"apply_patch","toolArgs":)"
       R"("*** Begin Patch\n*** Add File: x.txt\n*** Add File: /elsewhere/y.txt\n"})",
       R"pb(attributes {
              common {
                gen_ai {
                  conversation_id: "c1"
                  operation_name: "execute_tool"
                  tool_name: "apply_patch"
                  tool_type: "file_edit"
                }
                context { cwd: "/r/sub" }
              }
              tool_use {
                code_change {
                  files {
                    path: "sub/x.txt"
                    change_type: CHANGE_TYPE_CREATE
                    native_change_type: "add"
                  }
                  files {
                    path: "/elsewhere/y.txt"
                    change_type: CHANGE_TYPE_CREATE
                    native_change_type: "add"
                  }
                }
              }
            }
            body {
              tool_use {
                tool_input: "*** Begin Patch\n*** Add File: x.txt\n*** Add File: /elsewhere/y.txt\n"
              }
            })pb"},
      {"without a repository, names stay as the patch gives them",
       "postToolUse",
       R"({"sessionId":"c1","cwd":"/w","toolName":"apply_patch","toolArgs":)"
       R"("*** Begin Patch\n*** Add File: x.txt\n"})",
       R"pb(attributes {
              common {
                gen_ai {
                  conversation_id: "c1"
                  operation_name: "execute_tool"
                  tool_name: "apply_patch"
                  tool_type: "file_edit"
                }
                context { cwd: "/w" }
              }
              tool_use {
                code_change {
                  files { path: "x.txt" change_type: CHANGE_TYPE_CREATE native_change_type: "add" }
                }
              }
            }
            body { tool_use { tool_input: "*** Begin Patch\n*** Add File: x.txt\n" } })pb",
       {},
       {},
       ""},
  });
}

// Covers the tools that name one file in their "path" argument. The two differ in where the after
// image comes from: edit needs the disk read, create uses the text in its own arguments.
TEST(FileEditTest, EditAndCreate) {
  // Spliced in as the last member of a payload, so the row adds the closing brace. The result text
  // is empty, which is why these rows expect no tool_output.
  const std::string ok = R"("toolResult":{"resultType":"success","textResultForLlm":""})";
  // A failed edit drops the change and the image but keeps its output "no match", unlike a failed
  // patch. Without a usable string path the read is ignored and adds no degradation. Where two
  // reads are given, the first wins, the reverse of the patch rule, and the skipped second one is
  // not reported. For create, a missing file_text and an empty one differ: the first gives a
  // change with no image, the second an empty image with file_ref 1. A create without any
  // toolResult still counts as a completed change.
  RunEdgeCases({
      {"edit with a failed result: nothing",
       "postToolUse",
       R"({"sessionId":"c1","toolName":"edit","toolArgs":{"path":"a.txt"},)"
       R"("toolResult":{"resultType":"failure","textResultForLlm":"no match"}})",
       "attributes {" + Common(kGenAiEdit) +
           R"pb(}
                body { tool_use { tool_input: "{\"path\":\"a.txt\"}" tool_output: "no match" } })pb",
       {},
       {{"a.txt", "x"}}},
      {"edit of a file too large: the change without an image",
       "postToolUse",
       R"({"sessionId":"c1","toolName":"edit","toolArgs":{"path":"a.txt"},)" + ok + "}",
       "attributes {" + Common(kGenAiEdit) +
           R"pb(                tool_use {
                  code_change {
                    files { path: "a.txt" change_type: CHANGE_TYPE_MODIFY native_change_type: "edit" }
                  }
                }
              }
                                body { tool_use { tool_input: "{\"path\":\"a.txt\"}" } })pb",
       {v1::DEGRADATION_DISK_READ_TOO_LARGE},
       {{"a.txt", "!file_too_large:2000000"}}},
      {"edit: only the first read counts, under the argument's path",
       "postToolUse",
       R"({"sessionId":"c1","toolName":"edit","toolArgs":"{\"path\":\"/r/a.txt\"}",)" + ok + "}",
       "attributes {" + Common(kGenAiEdit) +
           R"pb(                tool_use {
                  code_change {
                    files {
                      path: "a.txt"
                      change_type: CHANGE_TYPE_MODIFY
                      native_change_type: "edit"
                      file_ref: 1
                    }
                  }
                }
              }
                                body {
                tool_use {
                  tool_input: "{\"path\":\"/r/a.txt\"}"
                  file_content { after_content: "first" file_ref: 1 }
                }
              })pb",
       {v1::DEGRADATION_DISK_READ_UNVERIFIED},
       {{"/r/./a.txt", "first"}, {"/r/a.txt", "!unreadable"}}},
      {"edit without a path: nothing",
       "postToolUse",
       R"({"sessionId":"c1","toolName":"edit","toolArgs":{"old_str":"a"},)" + ok + "}",
       "attributes {" + Common(kGenAiEdit) +
           R"pb(}
                body { tool_use { tool_input: "{\"old_str\":\"a\"}" } })pb",
       {},
       {{"a.txt", "x"}}},
      {"edit with a path of the wrong type: nothing",
       "postToolUse",
       R"({"sessionId":"c1","toolName":"edit","toolArgs":{"path":7},)" + ok + "}",
       "attributes {" + Common(kGenAiEdit) +
           R"pb(}
                body { tool_use { tool_input: "{\"path\":7}" } })pb",
       {},
       {{"a.txt", "x"}}},
      {"create without file_text: the change without an image", "postToolUse",
       R"({"sessionId":"c1","toolName":"create","toolArgs":{"path":"n.txt"}})",
       "attributes {" + Common(kGenAiCreate) +
           R"pb(                tool_use {
                  code_change {
                    files { path: "n.txt" change_type: CHANGE_TYPE_CREATE native_change_type: "create" }
                  }
                }
              }
                                body { tool_use { tool_input: "{\"path\":\"n.txt\"}" } })pb"},
      {"create with an empty file_text: an empty image", "postToolUse",
       R"({"sessionId":"c1","toolName":"create","toolArgs":{"path":"n.txt","file_text":""}})",
       "attributes {" + Common(kGenAiCreate) +
           R"pb(                tool_use {
                  code_change {
                    files {
                      path: "n.txt"
                      change_type: CHANGE_TYPE_CREATE
                      native_change_type: "create"
                      file_ref: 1
                    }
                  }
                }
              }
                                body {
                tool_use {
                  tool_input: "{\"path\":\"n.txt\",\"file_text\":\"\"}"
                  file_content { after_content: "" file_ref: 1 }
                }
              })pb"},
      {"create at the start: nothing placed", "preToolUse",
       R"({"sessionId":"c1","toolName":"create","toolArgs":{"path":"n.txt","file_text":"x"}})",
       "attributes {" + Common(kGenAiCreate) +
           R"pb(}
                body { tool_use { tool_input: "{\"path\":\"n.txt\",\"file_text\":\"x\"}" } })pb"},
  });
}

// Checks that Map returns a usable result rather than an error for input it cannot fully use, and
// that the loss shows up as a degradation.
TEST(MapTest, KitFallbacks) {
  // One badly typed member discards the whole payload: with "prompt":5 even the valid sessionId
  // "c1" is missing from the expected mapping. JSON null is treated in the same way. An empty
  // sessionId is not a decoding failure, so it yields a mapping without a conversation_id and
  // without a degradation.
  RunEdgeCases({
      {"null", "agentStop", "null", "body {}", {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
      {"wrongly typed member",
       "userPromptSubmitted",
       R"({"sessionId":"c1","prompt":5})",
       "body {}",
       {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
      {"result not an object",
       "postToolUse",
       R"({"sessionId":"c1","toolName":"bash","toolResult":"ok"})",
       "body {}",
       {v1::DEGRADATION_UNDECODABLE_PAYLOAD}},
      {"nothing but the conversation", "sessionStart", R"({"sessionId":""})",
       R"pb(attributes { common { gen_ai {} } }
            body {})pb"},
  });
  // Calls Map directly because the event used here is not one that the wired hook names classify
  // to, so MapOrDie has no name that would reach it.
  Adapter a;
  // Fails the test at once if Map returns an error, so m is a real mapping in the checks below.
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Mapping m, a.Map(InputFor(R"({"sessionId":"c1"})"), v1::EVENT_NAME_TOKEN_USAGE_REPORTED));
  // The conversation is still carried, so the shared attributes do not depend on the event being
  // one the adapter handles.
  EXPECT_THAT(m, MapsTo(R"pb(attributes { common { gen_ai { conversation_id: "c1" } } }
                             body {})pb"));
  // This is what separates an event without a mapping of its own from a payload that could not be
  // decoded, which is reported as undecodable and loses its attributes.
  EXPECT_EQ(m.degradations, (std::vector<D>{v1::DEGRADATION_MISSING_EXPECTED_FIELD}));
}

}  // namespace
}  // namespace tolvin::copilot
