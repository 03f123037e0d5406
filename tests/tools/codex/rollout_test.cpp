// The Codex rollout parser over short line sequences and over rollouts shaped
// like the ones current Codex versions write (camelCase items, a forked
// subagent, a code-mode exec, a turn left open at the end of the file).
#include "tools/codex/rollout_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/parse_lines.h"
#include "testing/status_matchers.h"
#include "tools/catalog/catalog.h"
#include "tools/codex/adapter.h"

namespace tolvin::codex {
namespace {

namespace fs = std::filesystem;
using tailer::RollingContext;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> RolloutLines(std::string_view name) {
  std::ifstream in(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/codex/fixtures/rollouts" / name);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

using Parsed = test::ParsedLines;
// The lines through the parser as the follower feeds them.
Parsed ParseAll(const std::vector<std::string>& lines, RollingContext context = {}) {
  return test::ParseLines(RolloutParser(), lines, std::move(context));
}

// One emission in short: its key and name, then only the fields it sets.
std::string Describe(const tailer::Emission& e) {
  std::ostringstream s;
  s << (e.ingest_key.empty() ? "-" : e.ingest_key) << " "
    << v1::EventName_Name(e.name).substr(std::string_view("EVENT_NAME_").size());
  if (e.skill) s << " skill=" << e.skill->name << "@" << e.skill->path;
  if (e.attributes) {
    const v1::Attributes& a = *e.attributes;
    if (a.has_agent_turn()) {
      s << " turn=" << a.agent_turn().turn_id();
      if (a.agent_turn().has_usage()) {
        const v1::Usage& u = a.agent_turn().usage();
        s << " usage=" << u.input_tokens() << "/" << u.cache_read_tokens() << "/"
          << u.output_tokens() << "/" << u.reasoning_tokens();
      }
    }
    if (a.has_tool_use()) {
      const v1::ToolUse& t = a.tool_use();
      if (t.has_process() && t.process().has_exit_code()) s << " exit=" << t.process().exit_code();
      if (t.duration_ms() != 0) s << " ms=" << t.duration_ms();
      if (t.has_error()) s << " error=" << t.error().type();
    }
    if (a.has_subagent()) {
      s << " thread=" << a.subagent().generation_id();
      if (a.subagent().has_metrics()) s << " spawn_model=" << a.subagent().metrics().model();
    }
    const v1::Common& c = a.common();
    if (c.has_gen_ai()) {
      const v1::GenAi& g = c.gen_ai();
      if (!g.request_model().empty()) s << " model=" << g.request_model();
      if (!g.agent_id().empty()) s << " agent=" << g.agent_id();
      if (!g.tool_call_id().empty()) s << " call=" << g.tool_call_id();
    }
    if (c.has_context()) s << " effort=" << c.context().effort();
    if (c.has_processing()) {
      s << " degraded=" << c.processing().degraded();
      for (int d : c.processing().degradations()) {
        s << " " << v1::Degradation_Name(static_cast<v1::Degradation>(d));
      }
    }
  }
  if (e.occurred_unix_nano != 0) s << " @" << e.occurred_unix_nano;
  return s.str();
}

std::vector<std::string> Describe(const std::vector<tailer::Emission>& es) {
  std::vector<std::string> out;
  for (const tailer::Emission& e : es) out.push_back(Describe(e));
  return out;
}

// Lines of the rollout shape; `payload` and `extra` are JSON text.
std::string Line(std::string_view type, std::string_view payload, std::string_view extra = "") {
  std::string l = "{\"type\":\"" + std::string(type) + "\",\"payload\":" + std::string(payload);
  if (!extra.empty()) l += "," + std::string(extra);
  return l + "}";
}
std::string Event(std::string_view payload, std::string_view extra = "") {
  return Line("event_msg", payload, extra);
}
std::string Usage(int in, int cached, int out, int reasoning) {
  return "{\"input_tokens\":" + std::to_string(in) +
         ",\"cached_input_tokens\":" + std::to_string(cached) +
         ",\"output_tokens\":" + std::to_string(out) +
         ",\"reasoning_output_tokens\":" + std::to_string(reasoning) +
         ",\"total_tokens\":" + std::to_string(in + out) + "}";
}
// A token_count whose last and total usage are given; an empty total is left
// out.
std::string Tokens(const std::string& last, const std::string& total) {
  std::string info = "{\"last_token_usage\":" + last;
  if (!total.empty()) info += ",\"total_token_usage\":" + total;
  return Event("{\"type\":\"token_count\",\"info\":" + info + "}}");
}
std::string Completed(std::string_view item, std::string_view turn = "t1") {
  return Event("{\"type\":\"item_completed\",\"turn_id\":\"" + std::string(turn) +
               "\",\"item\":" + std::string(item) + "}");
}
std::string SubagentMeta(std::string_view id, int start) {
  return Line("session_meta", "{\"id\":\"" + std::string(id) +
                                  "\",\"source\":{\"subagent\":{\"thread_spawn\":{}}},"
                                  "\"subagent_history_start_ordinal\":" +
                                  std::to_string(start) + "}");
}

TEST(RolloutParserTest, Sequences) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  };
  const std::string started = Event(R"({"type":"task_started","turn_id":"t1"})");
  const Case cases[] = {
      {"equal totals count once",
       {Tokens(Usage(10, 4, 2, 1), Usage(10, 4, 2, 1)),
        Tokens(Usage(10, 4, 2, 1), Usage(10, 4, 2, 1))},
       {"- TOKEN_USAGE_REPORTED turn= usage=10/4/2/1"}},
      {"a report without a total always counts and forgets the last total",
       {Tokens(Usage(10, 4, 2, 1), Usage(10, 4, 2, 1)), Tokens(Usage(1, 0, 1, 0), ""),
        Tokens(Usage(10, 4, 2, 1), Usage(10, 4, 2, 1))},
       {"- TOKEN_USAGE_REPORTED turn= usage=10/4/2/1", "- TOKEN_USAGE_REPORTED turn= usage=1/0/1/0",
        "- TOKEN_USAGE_REPORTED turn= usage=10/4/2/1"}},
      {"a total alone or no info at all reports nothing",
       {Event(R"({"type":"token_count","info":null,"rate_limits":{}})"),
        Event("{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + Usage(1, 1, 1, 1) +
              "}}")},
       {}},
      {"turn, model and effort from turn_context",
       {Line("turn_context", R"({"turn_id":"t7","model":"gpt-5.1-codex","effort":"low"})"),
        Tokens(Usage(5, 0, 1, 0), "")},
       {"- TOKEN_USAGE_REPORTED turn=t7 usage=5/0/1/0 model=gpt-5.1-codex effort=low"}},
      {"effort from the collaboration mode when the turn's own is empty",
       {Line(
            "turn_context",
            R"({"turn_id":"t1","effort":"","collaboration_mode":{"settings":{"reasoning_effort":"high"}}})"),
        Tokens(Usage(5, 0, 1, 0), "")},
       {"- TOKEN_USAGE_REPORTED turn=t1 usage=5/0/1/0 effort=high"}},
      {"task_started forgets the last turn's model and effort",
       {Line("turn_context", R"({"turn_id":"t1","model":"m","effort":"low"})"),
        Event(R"({"type":"task_started","turn_id":"t2"})"), Tokens(Usage(5, 0, 1, 0), "")},
       {"- TOKEN_USAGE_REPORTED turn=t2 usage=5/0/1/0"}},
      {"a command that failed",
       {Completed(
           R"({"type":"CommandExecution","id":"c1","status":"failed","exit_code":2,"duration":{"secs":1,"nanos":250000000}})")},
       {"c1:enriched TOOL_USE_ENRICHED turn=t1 exit=2 ms=1250 error=tool_error call=c1"}},
      {"a command as current Codex writes it, camelCase",
       {Completed(
           R"({"type":"CommandExecution","id":"c1","status":"completed","exitCode":0,"aggregatedOutput":"ok","duration":{"secs":0,"nanos":1999999}})",
           "")},
       {"c1:enriched TOOL_USE_ENRICHED exit=0 ms=1 call=c1"}},
      {"a camelCase command with its duration in milliseconds",
       {Completed(
           R"({"type":"CommandExecution","id":"c1","status":"completed","exitCode":0,"durationMs":842})",
           "")},
       {"c1:enriched TOOL_USE_ENRICHED exit=0 ms=842 call=c1"}},
      {"both durations: the structured one wins",
       {Completed(
           R"({"type":"CommandExecution","id":"c1","durationMs":5,"duration":{"secs":2,"nanos":0}})")},
       {"c1:enriched TOOL_USE_ENRICHED turn=t1 ms=2000 call=c1"}},
      {"durations out of range are left out, never wrapped",
       {Completed(
            R"({"type":"CommandExecution","id":"c1","duration":{"secs":9223372036854775807,"nanos":0}})"),
        Completed(R"({"type":"CommandExecution","id":"c2","duration":{"secs":-3,"nanos":0}})"),
        Completed(R"({"type":"CommandExecution","id":"c3","durationMs":9223372036854775807})"),
        Completed(R"({"type":"CommandExecution","id":"c4","durationMs":-8})")},
       {"c1:enriched TOOL_USE_ENRICHED turn=t1 call=c1",
        "c2:enriched TOOL_USE_ENRICHED turn=t1 call=c2",
        "c3:enriched TOOL_USE_ENRICHED turn=t1 call=c3",
        "c4:enriched TOOL_USE_ENRICHED turn=t1 call=c4"}},
      {"both spellings of the exit code: snake_case wins",
       {Completed(R"({"type":"CommandExecution","id":"c1","exitCode":7,"exit_code":3})")},
       {"c1:enriched TOOL_USE_ENRICHED turn=t1 exit=3 call=c1"}},
      {"a command without exit code, and one without id",
       {Completed(R"({"type":"CommandExecution","id":"c1","status":"declined"})"),
        Completed(R"({"type":"CommandExecution","status":"failed","exitCode":1})")},
       {"c1:enriched TOOL_USE_ENRICHED turn=t1 call=c1"}},
      {"spawn_agent with three receivers, one without a thread",
       {Completed(
           R"({"type":"CollabAgentToolCall","id":"k1","tool":"spawn_agent","model":"mini","receiver_agents":[{"thread_id":"a"},{"thread_id":""},{"thread_id":"b"}]})")},
       {"k1:subagent:a SUBAGENT_METRICS thread=a spawn_model=mini call=k1",
        "k1:subagent:b SUBAGENT_METRICS thread=b spawn_model=mini call=k1"}},
      {"spawnAgent with camelCase receivers",
       {Completed(
           R"({"type":"CollabAgentToolCall","id":"k1","tool":"spawnAgent","receiverAgents":[{"threadId":"a"},{"threadId":""},{"threadId":"b"}]})")},
       {"k1:subagent:a SUBAGENT_METRICS thread=a call=k1",
        "k1:subagent:b SUBAGENT_METRICS thread=b call=k1"}},
      {"other collaboration tools spawn nothing",
       {Completed(
           R"({"type":"CollabAgentToolCall","id":"k1","tool":"sendInput","receiverAgents":[{"threadId":"a"}]})")},
       {}},
      {"subagent activity, both spellings of its thread",
       {Completed(
            R"({"type":"SubAgentActivity","id":"s1","kind":"started","agent_thread_id":"a"})"),
        Completed(R"({"type":"SubAgentActivity","id":"s2","kind":"started","agentThreadId":"b"})"),
        Completed(R"({"type":"SubAgentActivity","id":"s3","kind":"finished","agentThreadId":"c"})"),
        Completed(R"({"type":"SubAgentActivity","kind":"started","agentThreadId":"d"})")},
       {"s1:subagent:a SUBAGENT_METRICS thread=a call=s1",
        "s2:subagent:b SUBAGENT_METRICS thread=b call=s2",
        ":subagent:d SUBAGENT_METRICS thread=d"}},
      {"a subagent's lines copied from its parent are skipped",
       {SubagentMeta("A", 40), Tokens(Usage(9, 0, 9, 0), ""),
        Line("event_msg",
             "{\"type\":\"token_count\",\"info\":{\"last_token_usage\":" + Usage(1, 0, 1, 0) + "}}",
             "\"ordinal\":39"),
        Line("event_msg",
             "{\"type\":\"token_count\",\"info\":{\"last_token_usage\":" + Usage(2, 0, 2, 0) + "}}",
             "\"ordinal\":40"),
        Completed(R"({"type":"CommandExecution","id":"c9","exitCode":0})")},
       {"- TOKEN_USAGE_REPORTED turn= usage=9/0/9/0 agent=A",
        "- TOKEN_USAGE_REPORTED turn= usage=2/0/2/0 agent=A",
        "c9:enriched TOOL_USE_ENRICHED turn=t1 exit=0 agent=A call=c9"}},
      {"only the first session_meta counts",
       {Line("session_meta", R"({"id":"main","source":"cli"})"), SubagentMeta("A", 40),
        Line("event_msg",
             "{\"type\":\"token_count\",\"info\":{\"last_token_usage\":" + Usage(1, 0, 1, 0) + "}}",
             "\"ordinal\":3")},
       {"- TOKEN_USAGE_REPORTED turn= usage=1/0/1/0"}},
      {"a subagent's skills carry its id",
       {SubagentMeta("A", 0),
        Line(
            "response_item",
            R"({"type":"message","id":"m1","content":[{"text":"<skill><name>lint</name><path>/s/lint/SKILL.md</path>"}]})")},
       {"m1:skill SKILL_INVOKED skill=lint@/s/lint/SKILL.md agent=A"}},
      {"unknown line, event and item types give nothing",
       {Line("compacted", R"({"message":"x"})"),
        Event(R"({"type":"agent_message","message":"hi"})"),
        Completed(R"({"type":"AgentMessage","id":"x"})"), started},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed run = ParseAll(c.lines);
    EXPECT_THAT(run.errors, IsEmpty());
    EXPECT_EQ(Describe(run.emissions), c.want);
  }
}

TEST(RolloutParserTest, UndecodableLinesAreErrorsAndKeepTheContext) {
  const RollingContext before = {
      {"turn_id", "t1"}, {"turn_open", "1"}, {"last_total", "1/1/1/1/2"}};
  const std::string lines[] = {
      "not json",
      R"({"type":"turn_context","payload":{"turn_id":"t2","model":5}})",
      R"({"type":"event_msg","payload":{"type":7}})",
      R"({"type":"event_msg","payload":{"type":"task_started","turn_id":["t2"]}})",
      R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":"many"}}}})",
      R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","id":"c1","exitCode":"one"}}})",
      R"({"type":"session_meta","payload":{"id":"x","subagent_history_start_ordinal":"40"}})",
      R"({"type":"response_item","payload":{"type":"message","content":"<skill>"}})",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Parsed run = ParseAll({line}, before);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_THAT(run.errors[0], HasSubstr("codex: decode rollout"));
    EXPECT_EQ(run.context, before);
    EXPECT_THAT(run.emissions, IsEmpty());
  }
}

TEST(RolloutParserTest, FinalizeReportsOnlyAnOpenTurn) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"started, never finished",
       {Event(R"({"type":"task_started","turn_id":"t1"})")},
       {"- TOKEN_USAGE_REPORTED turn=t1 degraded=1 DEGRADATION_TAIL_INCOMPLETE"}},
      {"opened by turn_context alone",
       {Line("turn_context", R"({"turn_id":"t3","model":"m","effort":"high"})")},
       {"- TOKEN_USAGE_REPORTED turn=t3 model=m effort=high degraded=1 "
        "DEGRADATION_TAIL_INCOMPLETE"}},
      {"completed",
       {Event(R"({"type":"task_started","turn_id":"t1"})"),
        Event(R"({"type":"task_complete","turn_id":"t1"})")},
       {}},
      {"aborted",
       {Event(R"({"type":"task_started","turn_id":"t1"})"),
        Event(R"({"type":"turn_aborted","reason":"interrupted"})")},
       {}},
      {"no turn at all", {Line("session_meta", R"({"id":"s"})")}, {}},
  };
  RolloutParser p;
  ASSERT_NE(p.finalizer(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed run = ParseAll(c.lines);
    EXPECT_EQ(Describe(p.finalizer()->Finalize(run.context)), c.want);
  }
}

TEST(RolloutParserTest, CurrentRollout) {
  Parsed run = ParseAll(RolloutLines("main.jsonl"));
  EXPECT_THAT(run.errors, IsEmpty());
  EXPECT_THAT(
      Describe(run.emissions),
      ElementsAre(
          "msg_skill1:skill SKILL_INVOKED skill=lint@/home/dev/.codex/skills/lint/SKILL.md "
          "@1772445601030000000",
          "ctc_read1:skill SKILL_INVOKED "
          "skill=review@/home/dev/repo/.agents/skills/review/SKILL.md @1772445602500000000",
          "- TOKEN_USAGE_REPORTED turn=turn-1 usage=12000/8000/300/120 model=gpt-5.1-codex "
          "effort=high @1772445604000000000",
          "call_cmd1:enriched TOOL_USE_ENRICHED turn=turn-1 exit=1 ms=2040 error=tool_error "
          "call=call_cmd1 @1772445606000000000",
          "call_spawn1:subagent:0199a1b2-sub1 SUBAGENT_METRICS thread=0199a1b2-sub1 "
          "spawn_model=gpt-5.1-codex-mini call=call_spawn1 @1772445607000000000",
          "call_spawn1:subagent:0199a1b2-sub2 SUBAGENT_METRICS thread=0199a1b2-sub2 "
          "spawn_model=gpt-5.1-codex-mini call=call_spawn1 @1772445607000000000",
          "- TOKEN_USAGE_REPORTED turn=turn-1 usage=13000/11000/400/80 model=gpt-5.1-codex "
          "effort=high @1772445609000000000",
          "- TOKEN_USAGE_REPORTED turn=turn-2 usage=14000/12000/50/0 model=gpt-5.1-codex "
          "effort=medium @1772445665000000000"));
  // The file ends inside turn-2.
  EXPECT_THAT(Describe(RolloutParser().Finalize(run.context)),
              ElementsAre("- TOKEN_USAGE_REPORTED turn=turn-2 model=gpt-5.1-codex effort=medium "
                          "degraded=1 DEGRADATION_TAIL_INCOMPLETE"));
}

TEST(RolloutParserTest, ForkedSubagentRollout) {
  Parsed run = ParseAll(RolloutLines("subagent-fork.jsonl"));
  EXPECT_THAT(run.errors, IsEmpty());
  EXPECT_THAT(Describe(run.emissions),
              ElementsAre("ctc_sub1:skill SKILL_INVOKED "
                          "skill=test-runner@/home/dev/repo/skills/test-runner/SKILL.md "
                          "agent=0199a1b2-sub1 @1772445608000000000",
                          "- TOKEN_USAGE_REPORTED turn=turn-s1 usage=15000/9000/200/30 "
                          "model=gpt-5.1-codex-mini agent=0199a1b2-sub1 effort=low "
                          "@1772445609000000000",
                          "call_sub_cmd1:enriched TOOL_USE_ENRICHED turn=turn-s1 exit=0 ms=480 "
                          "agent=0199a1b2-sub1 call=call_sub_cmd1 @1772445610000000000"));
  EXPECT_THAT(RolloutParser().Finalize(run.context), IsEmpty());
}

// The tailer finds the parser, with its finalizer, through the catalog.
TEST(RolloutParserTest, ServedForCodexByTheCatalog) {
  auto codex = std::make_shared<const Adapter>();
  TOLVIN_ASSERT_OK_AND_ASSIGN(catalog::Catalog c, catalog::Catalog::New({codex}));
  const tailer::Parser* p = c.ParserFor("codex");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, codex->tail_parser());
  EXPECT_NE(p->finalizer(), nullptr);
  EXPECT_EQ(p->reseeder(), nullptr);
}

}  // namespace
}  // namespace tolvin::codex
