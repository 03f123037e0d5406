// The Copilot CLI's session-events file: the line parser, the final answers
// of subagents and the CLI version, over small session-events files.
#include <google/protobuf/util/message_differencer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/mapping_matchers.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/copilot/adapter.h"

namespace tolvin::copilot {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path EventsFixture(std::string_view name) {
  return fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/copilot/fixtures/events" / name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// One emission in a form a table can hold.
struct Want {
  std::string key;
  v1::EventName name;
  std::string attributes;  // Text form; "" for none.
  std::string body;        // Text form; "" for none.
  std::int64_t time;
  std::string skill = "";  // "name|path|content"; "" for none.
};

void ExpectEmission(const tailer::Emission& got, const Want& want) {
  EXPECT_EQ(got.ingest_key, want.key);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.occurred_unix_nano, want.time);
  ASSERT_EQ(got.attributes.has_value(), !want.attributes.empty());
  if (got.attributes) {
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
        *got.attributes, test::FromText<v1::Attributes>(want.attributes)))
        << got.attributes->DebugString();
  }
  ASSERT_EQ(got.body.has_value(), !want.body.empty());
  if (got.body) {
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
        *got.body, test::FromText<v1::Body>(want.body)))
        << got.body->DebugString();
  }
  ASSERT_EQ(got.skill.has_value(), !want.skill.empty());
  if (got.skill) {
    EXPECT_EQ(got.skill->name + "|" + got.skill->path + "|" + got.skill->content, want.skill);
  }
}

// The main agent's session, line by line, the context carried as the
// tailer carries it.
TEST(EventsParserTest, MainSession) {
  EventsParser parser;
  tailer::RollingContext context;
  std::vector<tailer::Emission> emissions;
  std::vector<std::string> efforts;  // The effort after each line.
  for (const std::string& line : Lines(test::ReadFile(EventsFixture("main.jsonl")))) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(tailer::ParseResult r, parser.Parse(line, context));
    context = r.context;
    efforts.push_back(context.contains("effort") ? context.at("effort") : "-");
    for (tailer::Emission& e : r.emissions) emissions.push_back(std::move(e));
  }
  // Set by the main agent's model change, untouched by the subagent's,
  // cleared by a resume without one.
  EXPECT_EQ(efforts, (std::vector<std::string>{"-", "high", "high", "high", "high", "high", "high",
                                               "high", "high", "high", "-", "-"}));

  const Want want[] = {
      {"m2", v1::EVENT_NAME_AGENT_TURN_ENRICHED,
       R"pb(common {
              gen_ai { request_model: "gpt-5" }
              context { effort: "high" }
            }
            agent_turn { turn_id: "t1" })pb",
       R"pb(gen_ai { output_messages { role: "assistant" content: "Fixed." } })pb",
       1797328804250000000},
      {"e8", v1::EVENT_NAME_SKILL_INVOKED, "", "", 1797328805000000000,
       "pdf|/r/.github/skills/pdf/SKILL.md|# PDF"},
      {"e10:a-model", v1::EVENT_NAME_TOKEN_USAGE_REPORTED,
       R"pb(common {
              gen_ai { request_model: "a-model" }
              context { effort: "high" }
            }
            agent_turn {
              usage {
                input_tokens: 1
                output_tokens: 2
                cache_read_tokens: 3
                cache_write_tokens: 4
                reasoning_tokens: 5
              }
            })pb",
       "", 1797328806000000000},
      {"e10:b-model", v1::EVENT_NAME_TOKEN_USAGE_REPORTED,
       R"pb(common {
              gen_ai { request_model: "b-model" }
              context { effort: "high" }
            }
            agent_turn { usage { input_tokens: 10 output_tokens: 20 } })pb",
       "", 1797328806000000000},
      // No effort after the resume; a time that does not parse is 0.
      {"m3", v1::EVENT_NAME_AGENT_TURN_ENRICHED, R"pb(agent_turn { turn_id: "t2" })pb",
       R"pb(gen_ai { output_messages { role: "assistant" content: "Again." } })pb", 0},
  };
  ASSERT_EQ(emissions.size(), std::size(want));
  for (std::size_t i = 0; i < emissions.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectEmission(emissions[i], want[i]);
  }
}

// Clients that write no phase (1.0.102 over a chat-completions provider,
// 0.0.423): a user's turn's last assistant message is its reply.
TEST(EventsParserTest, WithoutPhasesTheTurnsLastMessageIsItsReply) {
  // As 1.0.102 writes them over a chat-completions provider: each model call
  // is a "turnId" of the prompt's "interactionId".
  const std::string lines[] = {
      R"({"type":"user.message","data":{"content":"fix it","interactionId":"i1","turnId":"0"}})",
      R"({"type":"assistant.message","data":{"messageId":"a1","interactionId":"i1","turnId":"0","content":"Looking.","toolRequests":[{"toolCallId":"c"}]}})",
      R"({"type":"assistant.turn_end","data":{"turnId":"0"}})",
      R"({"type":"assistant.message","data":{"messageId":"a2","interactionId":"i1","turnId":"1","content":"Fixed it.","toolRequests":[]}})",
      R"({"type":"assistant.message","data":{"messageId":"a3","interactionId":"i1","turnId":"1","content":""}})",
      R"({"type":"assistant.turn_end","data":{"turnId":"1"}})",
      // A user's turn with a phase keeps to it.
      R"({"type":"assistant.message","data":{"messageId":"b1","interactionId":"i2","turnId":"2","phase":"final_answer","content":"Phased."}})",
      R"({"type":"assistant.message","data":{"messageId":"b2","interactionId":"i2","turnId":"3","content":"after"}})",
      R"({"type":"assistant.turn_end","data":{"turnId":"3"}})",
      // 0.0.423 writes no interaction: the model call stands for it. The
      // next prompt ends a turn that ended on a tool request; a subagent's
      // prompt does not.
      R"({"type":"assistant.message","data":{"messageId":"c1","turnId":"4","content":"Done.","toolRequests":[{"toolCallId":"d"}]}})",
      R"({"type":"assistant.turn_end","data":{"turnId":"4"}})",
      R"({"type":"user.message","agentId":"sub","data":{"content":"x"}})",
      R"({"type":"user.message","data":{"content":"next"}})",
      R"({"type":"assistant.message","data":{"messageId":"d1","turnId":"5","content":"Bye.","toolRequests":[{"toolCallId":"e"}]}})",
      R"({"type":"session.shutdown","id":"s","data":{}})",
  };
  EventsParser parser;
  tailer::RollingContext context;
  std::vector<std::string> replies;  // "key:content", in order.
  for (const std::string& line : lines) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(tailer::ParseResult r, parser.Parse(line, context));
    context = r.context;
    for (const tailer::Emission& e : r.emissions) {
      ASSERT_EQ(e.name, v1::EVENT_NAME_AGENT_TURN_ENRICHED);
      replies.push_back(e.ingest_key + ":" + e.body->gen_ai().output_messages(0).content());
    }
  }
  EXPECT_EQ(replies,
            (std::vector<std::string>{"a2:Fixed it.", "b1:Phased.", "c1:Done.", "d1:Bye."}));
}

TEST(EventsParserTest, LineEdgeCases) {
  struct Case {
    std::string name;
    std::string line;
    std::size_t emissions;
    std::string effort;  // After the line, from "mid"; "-" for none.
  };
  const Case cases[] = {
      {"unknown type with any data", R"({"type":"tool.execution_start","data":7})", 0, "mid"},
      {"start without data keeps the effort", R"({"type":"session.start","id":"x"})", 0, "mid"},
      {"start with null data keeps the effort", R"({"type":"session.start","data":null})", 0,
       "mid"},
      {"start without an effort clears it", R"({"type":"session.start","data":{}})", 0, "-"},
      {"a subagent's final answer",
       R"({"type":"assistant.message","agentId":"a1",)"
       R"("data":{"phase":"final_answer","content":"x"}})",
       0, "mid"},
      {"a final answer without content",
       R"({"type":"assistant.message",)"
       R"("data":{"phase":"final_answer","content":""}})",
       0, "mid"},
      {"a final answer without a message id still counts",
       R"({"type":"assistant.message","data":{"phase":"final_answer","content":"x"}})", 1, "mid"},
      {"shutdown without metrics", R"({"type":"session.shutdown","id":"s","data":{}})", 0, "mid"},
      {"a skill named by its path only",
       R"({"type":"skill.invoked","data":{"path":"/p/skills/x/SKILL.md"}})", 1, "mid"},
  };
  EventsParser parser;
  const tailer::RollingContext mid = {{"effort", "mid"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK_AND_ASSIGN(tailer::ParseResult r, parser.Parse(c.line, mid));
    EXPECT_EQ(r.emissions.size(), c.emissions);
    EXPECT_EQ(r.context.contains("effort") ? r.context.at("effort") : "-", c.effort);
  }

  // Lines, or the data a type reads, that do not decode are errors.
  for (std::string_view bad : {
           std::string_view("not json"),
           std::string_view(""),
           std::string_view(R"({"type":5})"),
           std::string_view(R"({"type":"session.model_change","data":{"reasoningEffort":1}})"),
           std::string_view(R"({"type":"assistant.message","data":{"content":["x"]}})"),
           std::string_view(R"({"type":"session.shutdown","id":"s","data":{"modelMetrics":[1]}})"),
           std::string_view(R"({"type":"skill.invoked","data":"pdf"})"),
       }) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(parser.Parse(bad, mid), test::StatusIs(HasSubstr("copilot: decode session event")));
  }
  // A shutdown keyed without a line id leaves the key to the tailer.
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      tailer::ParseResult r,
      parser.Parse(R"({"type":"session.shutdown","data":{"modelMetrics":{"m":{}}}})", {}));
  ASSERT_EQ(r.emissions.size(), 1u);
  EXPECT_EQ(r.emissions[0].ingest_key, "");
  EXPECT_EQ(r.emissions[0].attributes->agent_turn().usage().input_tokens(), 0);
}

spool::Entry StopEntry(const std::string& payload) {
  spool::Entry e;
  e.tool = "copilot";
  e.event = "subagentStop";
  e.payload = payload;
  return e;
}

std::string StopPayload(const fs::path& events, std::string_view members) {
  std::string p = R"({"sessionId":"c1","transcriptPath":")" + events.string() + "\"";
  if (!members.empty()) p += "," + std::string(members);
  return p + "}";
}

// A session-events file over the 1 MiB the search reads: a subagent's
// answer and the version line at its head.
fs::path OversizedEvents(const fs::path& dir) {
  std::string text = test::ReadFile(EventsFixture("subagents.jsonl"));
  const std::size_t want = (std::size_t{1} << 20) + 1;
  std::string pad = R"({"type":"pad","data":")";
  pad.append(want - text.size() - pad.size() - 3, 'x');
  pad += "\"}\n";
  text += pad;
  EXPECT_EQ(text.size(), want);
  const fs::path p = dir / "big.jsonl";
  test::WriteFile(p, text);
  return p;
}

TEST(SubagentTest, FinalAnswers) {
  test::TempDir tmp;
  const fs::path events = EventsFixture("subagents.jsonl");
  const fs::path big = OversizedEvents(tmp.path());
  const fs::path missing = tmp.path() / "missing.jsonl";
  struct Case {
    std::string name;
    std::string payload;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"by agent id: that agent's last final answer",
       StopPayload(events, R"("agentId":"call-1","agentName":"review")"), "first run answer"},
      {"by name, ran once: that run, though it answered nothing",
       StopPayload(events, R"("agentName":"review")"), ""},
      {"by name, ran once, no answer: the response",
       StopPayload(events, R"("agentName":"review","response":"R")"), "R"},
      {"by name, ran twice: the run completed nearest the stop",
       StopPayload(events, R"("agentName":"explore","timestamp":1797328804000)"),
       "second run answer"},
      {"by name, ran twice, nearer the first run",
       StopPayload(events, R"("agentName":"explore","timestamp":1797328801000)"),
       "first run answer"},
      {"by name, ran twice, equally near both: the earlier",
       StopPayload(events, R"("agentName":"explore","timestamp":1797328802500)"),
       "first run answer"},
      {"by name, ran twice, no stop time: not identified",
       StopPayload(events, R"("agentName":"explore")"), std::nullopt},
      {"by name, ran twice, no stop time: the response",
       StopPayload(events, R"("agentName":"explore","response":"R")"), "R"},
      {"an agent id nowhere in the file falls back to the name",
       StopPayload(events, R"("agentId":"call-9","agentName":"review","response":"R")"), "R"},
      {"an agent id nowhere in the file and no name: the response",
       StopPayload(events, R"("agentId":"call-9","response":"R")"), "R"},
      {"a name that never ran", StopPayload(events, R"("agentName":"nobody")"), std::nullopt},
      {"a file over 1 MiB identifies nothing",
       StopPayload(big, R"("agentId":"call-1","agentName":"explore")"), std::nullopt},
      {"a file over 1 MiB: the response",
       StopPayload(big, R"("agentId":"call-1","agentName":"explore","response":"R")"), "R"},
      {"no file: the response", StopPayload(missing, R"("agentName":"explore","response":"R")"),
       "R"},
      {"no file, no response", StopPayload(missing, R"("agentName":"explore")"), std::nullopt},
      {"no transcript path: the response", R"({"agentName":"explore","response":"R"})", "R"},
      {"neither id nor name: the response", StopPayload(events, R"("response":"R")"), "R"},
      {"undecodable payload", R"({"agentName":7,"response":"R"})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" + StopPayload(events, R"("agentName":"review")"), ""},
  };
  Adapter a;
  EXPECT_TRUE(a.EnrichesSubagent("subagentStop"));
  for (std::string_view other : {"subagentStart", "agentStop", "SubagentStop"}) {
    EXPECT_FALSE(a.EnrichesSubagent(other)) << other;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<transform::SubagentSummary> got = a.ResolveSubagent(StopEntry(c.payload));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, transform::SubagentSummary{.final_message = *c.want});
    }
  }
}

TEST(VersionTest, FromTheSessionStartLine) {
  test::TempDir tmp;
  const fs::path events = EventsFixture("subagents.jsonl");
  const fs::path later = tmp.path() / "later.jsonl";
  test::WriteFile(later,
                  "garbage\n"
                  R"({"type":"session.start","data":{"copilotVersion":""}})"
                  "\n"
                  R"({"type":"session.resume","data":{"copilotVersion":"0.9"}})"
                  "\n"
                  R"({"type":"session.start","data":{"copilotVersion":"1.0.12"}})"
                  "\n");
  const fs::path none = tmp.path() / "none.jsonl";
  test::WriteFile(none, R"({"type":"user.message","data":{}})");
  // The head of a session as Copilot CLI 1.0.102 writes it.
  const fs::path cli = tmp.path() / "cli.jsonl";
  test::WriteFile(
      cli,
      R"({"type":"session.start","data":{"sessionId":"cd51a6b6-4939-4ea2-ab25-758336227972",)"
      R"("version":1,"producer":"copilot-agent","copilotVersion":"1.0.102",)"
      R"("startTime":"2026-12-16T17:25:40.628Z","selectedModel":"claude-sonnet-4.5",)"
      R"("contextTier":null,"context":{"cwd":"/home/dev/shop","gitRoot":"/home/dev/shop",)"
      R"("branch":"master","headCommit":"0f224ac71e7f5355f4ca84cfd16dc42d991c5567"},)"
      R"("alreadyInUse":false,"remoteSteerable":false},"id":"de6446cf-6741-4ff0-9a3c-8b9460c9de9d",)"
      R"("timestamp":"2026-12-16T17:25:40.653Z","parentId":null})"
      "\n"
      R"({"type":"hook.start","data":{"hookInvocationId":"8c3b0896","hookType":"sessionStart"},)"
      R"("id":"736bdae8","timestamp":"2026-12-16T17:25:40.710Z","parentId":"de6446cf"})"
      "\n");
  struct Case {
    std::string name;
    std::string payload;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"transcriptPath", R"({"transcriptPath":")" + events.string() + "\"}", "1.0.40"},
      {"transcript_path", R"({"transcript_path":")" + events.string() + "\"}", "1.0.40"},
      {"the first start line with a version", R"({"transcriptPath":")" + later.string() + "\"}",
       "1.0.12"},
      {"a file over 1 MiB still gives it",
       R"({"transcriptPath":")" + OversizedEvents(tmp.path()).string() + "\"}", "1.0.40"},
      {"as the CLI writes it", R"({"transcriptPath":")" + cli.string() + "\"}", "1.0.102"},
      {"no start line", R"({"transcriptPath":")" + none.string() + "\"}", std::nullopt},
      {"no file", R"({"transcriptPath":")" + (tmp.path() / "x").string() + "\"}", std::nullopt},
      {"no path", R"({"sessionId":"c1"})", std::nullopt},
      {"undecodable", R"({"transcriptPath":1})", std::nullopt},
  };
  Adapter a;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.ResolveToolVersion(StopEntry(c.payload)), c.want);
  }
}

// The CLI names its session-events file only in agentStop; every other event
// finds it under the configuration directory by its session id.
TEST(VersionTest, FromTheSessionStateOfTheSessionId) {
  test::TempDir tmp;
  const fs::path config = tmp.path() / "copilot-home";
  const std::string id = "3d7da3a1-5512-4896-88fb-3cab611837bc";
  test::WriteFile(config / "session-state" / id / "events.jsonl",
                  test::ReadFile(EventsFixture("subagents.jsonl")));
  test::WriteFile(tmp.path() / "outside" / "events.jsonl",
                  test::ReadFile(EventsFixture("subagents.jsonl")));
  Adapter a(Options{
      .env = test::MapEnv({{"COPILOT_HOME", config.string()}, {"HOME", tmp.path().string()}})});
  struct Case {
    std::string name;
    std::string payload;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"sessionStart", R"({"sessionId":")" + id + R"(","source":"new"})", "1.0.40"},
      {"a named file wins", R"({"sessionId":")" + id + R"(","transcriptPath":"/nonexistent"})",
       std::nullopt},
      {"another session", R"({"sessionId":"c2"})", std::nullopt},
      {"a session id that climbs out", R"({"sessionId":"../../outside"})", std::nullopt},
      {"a session id of dots", R"({"sessionId":".."})", std::nullopt},
      {"no session id", R"({"source":"new"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.ResolveToolVersion(StopEntry(c.payload)), c.want);
  }
}

// In a prompt run the CLI writes its session-events file only at the end, so
// hook events find no version there; the CLI's own word to the hook, kept
// with the entry, stands in. The file, when it names one, still wins.
TEST(VersionTest, TheVersionTheHookWasToldStandsInForTheFile) {
  test::TempDir tmp;
  const fs::path events = tmp.path() / "events.jsonl";
  test::WriteFile(events, test::ReadFile(EventsFixture("subagents.jsonl")));
  Adapter a(Options{.env = test::MapEnv({{"COPILOT_HOME", (tmp.path() / "none").string()},
                                         {"HOME", tmp.path().string()}})});
  struct Case {
    std::string name;
    std::string payload;
    std::string told;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"no file yet", R"({"sessionId":"c-new","toolName":"bash"})", "1.0.102", "1.0.102"},
      {"a named file that is not there",
       R"({"sessionId":"c","transcriptPath":")" + (tmp.path() / "x").string() + R"("})", "1.0.102",
       "1.0.102"},
      {"a payload that does not decode", R"({"sessionId":)", "1.0.102", "1.0.102"},
      {"the file wins", R"({"transcriptPath":")" + events.string() + R"("})", "1.0.102", "1.0.40"},
      {"told nothing", R"({"sessionId":"c-new"})", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spool::Entry e = StopEntry(c.payload);
    e.tool_version = c.told;
    EXPECT_EQ(a.ResolveToolVersion(e), c.want);
  }
}

}  // namespace
}  // namespace tolvin::copilot
