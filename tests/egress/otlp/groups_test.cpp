// One table per event kind: a fully populated group projects to exactly
// these keys, value kinds and order; the edge rows pin the presence rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "egress/otlp/otlp.h"
#include "tests/egress/otlp/render.h"

namespace tolvin::otlp {
namespace {

using test::AttrsOf;
using test::BodyOf;
using ::testing::ElementsAre;

void FillRepo(v1::FileRepo* r, const std::string& p) {
  r->set_worktree_root(p + "w");
  r->set_ref_head_name(p + "n");
  r->set_ref_head_revision(p + "r");
  r->set_repository_url_full(p + "u");
  r->set_repository_slug(p + "s");
}

TEST(GroupsTest, ToolUseFullyPopulated) {
  v1::Event e;
  auto* t = e.mutable_attributes()->mutable_tool_use();
  t->set_duration_ms(12);
  t->set_is_interrupt(true);
  auto* f = t->mutable_code_change()->add_files();
  f->set_path("b.txt");
  f->set_change_type(v1::CHANGE_TYPE_RENAME);
  f->set_previous_path("a.txt");
  f->set_native_change_type("mv");
  f->set_file_ref(2);
  f->set_repo_attribution(v1::REPO_ATTRIBUTION_SAME_REPO);
  FillRepo(f->mutable_file_repo(), "f");
  t->mutable_code_change()->add_files();  // All empty: an empty list keeps its place.
  auto* g = t->mutable_code_change()->add_files();
  g->set_path("c");
  g->mutable_file_repo();  // Present but empty: no member.
  t->mutable_process()->set_exit_code(-2);
  t->mutable_process()->set_sandbox("seatbelt");
  t->mutable_error()->set_type("timeout");
  EXPECT_THAT(
      AttrsOf(e),
      ElementsAre("tolvin.tool_use.duration_ms=12", "tolvin.tool_use.is_interrupt=true",
                  "tolvin.tool_use.code_change.files=[{path: \"b.txt\", change_type: "
                  "\"CHANGE_TYPE_RENAME\", previous_path: \"a.txt\", native_change_type: \"mv\", "
                  "file_ref: 2, repo_attribution: \"REPO_ATTRIBUTION_SAME_REPO\", file_repo: "
                  "{worktree_root: \"fw\", ref_head_name: \"fn\", ref_head_revision: \"fr\", "
                  "repository_url_full: \"fu\", repository_slug: \"fs\"}}, {}, {path: \"c\"}]",
                  "tolvin.tool_use.process.exit_code=-2",
                  "tolvin.tool_use.process.sandbox=\"seatbelt\"", "error.type=\"timeout\""));
}

TEST(GroupsTest, ToolUsePresenceRules) {
  struct Case {
    std::string name;
    std::function<void(v1::ToolUse*)> fill;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"exit code 0 is written",
       [](v1::ToolUse* t) { t->mutable_process()->set_exit_code(0); },
       {"tolvin.tool_use.process.exit_code=0"}},
      {"exit code unset is not", [](v1::ToolUse* t) { t->mutable_process()->set_sandbox(""); }, {}},
      {"empty code change list", [](v1::ToolUse* t) { t->mutable_code_change(); }, {}},
      {"group present, all zero", [](v1::ToolUse*) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    c.fill(e.mutable_attributes()->mutable_tool_use());
    EXPECT_EQ(AttrsOf(e), c.want);
  }
}

TEST(GroupsTest, AgentTurnFullyPopulated) {
  v1::Event e;
  auto* t = e.mutable_attributes()->mutable_agent_turn();
  t->set_stop_hook_active(true);
  t->set_thinking_ms(40);
  t->set_turn_id("t1");
  t->set_status("done");
  t->set_stop_reason("end_turn");
  auto* u = t->mutable_usage();
  u->set_input_tokens(1);
  u->set_output_tokens(2);
  u->set_cache_read_tokens(3);
  u->set_cache_write_tokens(4);
  u->set_cache_5m_tokens(5);
  u->set_cache_1h_tokens(6);
  u->set_reasoning_tokens(7);
  t->add_message_ids("m");
  t->add_message_ids("m");
  t->add_request_ids("r");
  EXPECT_THAT(
      AttrsOf(e),
      ElementsAre(
          "tolvin.agent_turn.stop_hook_active=true", "tolvin.agent_turn.thinking_ms=40",
          "tolvin.agent_turn.turn_id=\"t1\"", "tolvin.agent_turn.status=\"done\"",
          "tolvin.agent_turn.stop_reason=\"end_turn\"", "gen_ai.usage.input_tokens=1",
          "gen_ai.usage.output_tokens=2", "tolvin.agent_turn.usage.cache_read_tokens=3",
          "tolvin.agent_turn.usage.cache_write_tokens=4",
          "tolvin.agent_turn.usage.cache_5m_tokens=5", "tolvin.agent_turn.usage.cache_1h_tokens=6",
          "tolvin.agent_turn.usage.reasoning_tokens=7",
          "tolvin.agent_turn.message_ids=[\"m\", \"m\"]", "tolvin.agent_turn.request_ids=[\"r\"]"));

  // A usage of all zeros gives no token key.
  v1::Event zeros;
  zeros.mutable_attributes()->mutable_agent_turn()->mutable_usage();
  EXPECT_THAT(AttrsOf(zeros), ElementsAre());
}

TEST(GroupsTest, SubagentCompactionAndSessionLifecycle) {
  v1::Event e;
  auto* s = e.mutable_attributes()->mutable_subagent();
  s->set_generation_id("g");
  s->set_transcript_path("/t");
  s->mutable_metrics()->set_tool_calls(1);
  s->mutable_metrics()->set_message_count(2);
  s->mutable_metrics()->set_duration_ms(3);
  s->mutable_metrics()->set_model("m");
  auto* c = e.mutable_attributes()->mutable_compaction();
  c->set_trigger("auto");
  c->set_context_tokens(1);
  c->set_context_usage_percent(0.5);
  c->set_messages_to_compact(2);
  c->set_context_window_size(3);
  c->set_is_first_compaction(true);
  c->set_total_messages(4);
  c->set_user_messages(5);
  c->set_assistant_messages(6);
  c->set_thinking_instances(7);
  c->set_tool_calls(8);
  c->set_thread_depth(9);
  c->set_avg_thinking_length(10);
  c->set_tool_success_rate(std::numeric_limits<double>::quiet_NaN());
  auto* l = e.mutable_attributes()->mutable_session_lifecycle();
  l->set_reason("exit");
  l->set_source("startup");
  l->set_compact_count(2);
  l->add_compaction_triggers("manual");
  l->add_local_command_slugs("");
  EXPECT_THAT(
      AttrsOf(e),
      ElementsAre(
          "tolvin.subagent.generation_id=\"g\"", "tolvin.subagent.transcript_path=\"/t\"",
          "tolvin.subagent.metrics.tool_calls=1", "tolvin.subagent.metrics.message_count=2",
          "tolvin.subagent.metrics.duration_ms=3", "tolvin.subagent.metrics.model=\"m\"",
          "tolvin.compaction.trigger=\"auto\"", "tolvin.compaction.context_tokens=1",
          "tolvin.compaction.context_usage_percent=0.5d", "tolvin.compaction.messages_to_compact=2",
          "tolvin.compaction.context_window_size=3", "tolvin.compaction.is_first_compaction=true",
          "tolvin.compaction.total_messages=4", "tolvin.compaction.user_messages=5",
          "tolvin.compaction.assistant_messages=6", "tolvin.compaction.thinking_instances=7",
          "tolvin.compaction.tool_calls=8", "tolvin.compaction.thread_depth=9",
          "tolvin.compaction.avg_thinking_length=10", "tolvin.compaction.tool_success_rate=NaNd",
          "tolvin.session_lifecycle.reason=\"exit\"", "tolvin.session_lifecycle.source=\"startup\"",
          "tolvin.session_lifecycle.compact_count=2",
          "tolvin.session_lifecycle.compaction_triggers=[\"manual\"]",
          "tolvin.session_lifecycle.local_command_slugs=[\"\"]"));

  // Metrics present but zero, a percent of 0 and of -0: no key.
  v1::Event zeros;
  zeros.mutable_attributes()->mutable_subagent()->set_generation_id("g");
  zeros.mutable_attributes()->mutable_subagent()->mutable_metrics();
  zeros.mutable_attributes()->mutable_compaction()->set_tool_success_rate(-0.0);
  EXPECT_THAT(AttrsOf(zeros), ElementsAre("tolvin.subagent.generation_id=\"g\""));
}

v1::Event Beat(const std::vector<std::pair<std::string, std::int64_t>>& reasons) {
  v1::Event e;
  e.set_event_name(v1::EVENT_NAME_DEVICE_HEALTH);
  auto* d = e.mutable_attributes()->mutable_device_health();
  d->set_status("degraded");
  d->set_pass_count(1);
  d->set_warn_count(2);
  d->set_fail_count(3);
  d->set_privacy(true);
  d->set_privacy_org_enforced(true);
  d->set_platform("linux");
  d->set_arch("amd64");
  d->set_os_version("12");
  d->set_installed_at_unix_nano(4);
  d->set_queue_depth(5);
  d->set_queue_in_flight(6);
  d->set_undelivered_evicted(7);
  d->set_deadlettered(8);
  d->set_deadletter_depth(9);
  d->set_event_counter(std::numeric_limits<std::uint64_t>::max());
  d->set_active_trace_count(10);
  d->set_spool_dropped(11);
  for (const auto& [k, v] : reasons) (*d->mutable_spool_dropped_by_reason())[k] = v;
  d->set_spool_lock_retries(12);
  auto* c = d->add_checks();
  c->set_name("store");
  c->set_status("pass");
  c->set_age_ms(13);
  auto* c0 = d->add_checks();
  c0->set_name("socket");
  c0->set_status("warn");
  auto* t = d->add_tool_versions();
  t->set_slug("codex");
  t->set_version("1.0");
  d->add_tool_versions()->set_slug("cursor");
  return e;
}

TEST(GroupsTest, DeviceHealthFullyPopulated) {
  v1::Event e = Beat({{"undecodable", 0}, {"cap_evicted", 2}, {"hook_write", 1}});
  EXPECT_THAT(
      AttrsOf(e),
      ElementsAre(
          "tolvin.device_health.status=\"degraded\"", "tolvin.device_health.pass_count=1",
          "tolvin.device_health.warn_count=2", "tolvin.device_health.fail_count=3",
          "tolvin.device_health.privacy=true", "tolvin.device_health.privacy_org_enforced=true",
          "tolvin.device_health.platform=\"linux\"", "tolvin.device_health.arch=\"amd64\"",
          "tolvin.device_health.os_version=\"12\"", "tolvin.device_health.installed_at_unix_nano=4",
          "tolvin.device_health.queue_depth=5", "tolvin.device_health.queue_in_flight=6",
          "tolvin.device_health.undelivered_evicted=7", "tolvin.device_health.deadlettered=8",
          "tolvin.device_health.deadletter_depth=9", "tolvin.device_health.event_counter=-1",
          "tolvin.device_health.active_trace_count=10", "tolvin.device_health.spool_dropped=11",
          "tolvin.device_health.spool_dropped_by_reason={cap_evicted: 2, hook_write: 1, "
          "undecodable: 0}",
          "tolvin.device_health.spool_lock_retries=12",
          "tolvin.device_health.checks=[{name: \"store\", status: \"pass\", age_ms: 13}, "
          "{name: \"socket\", status: \"warn\"}]",
          "tolvin.device_health.tool_versions=[{slug: \"codex\", version: \"1.0\"}, "
          "{slug: \"cursor\"}]"));
  EXPECT_EQ(BodyOf(e), "<none>");  // The group has no body key.
}

TEST(GroupsTest, DeviceHealthBytesDoNotDependOnMapOrder) {
  std::vector<std::pair<std::string, std::int64_t>> reasons;
  for (int i = 0; i < 40; ++i) reasons.emplace_back("reason-" + std::to_string(i), i);
  v1::Event a = Beat(reasons);
  std::reverse(reasons.begin(), reasons.end());
  v1::Event b = Beat(reasons);
  const v1::Event* first[] = {&a};
  const v1::Event* second[] = {&b};
  EXPECT_EQ(OTLPLogsProtoEncoder().Encode(first).value(),
            OTLPLogsProtoEncoder().Encode(second).value());

  v1::Event healthy;
  healthy.mutable_attributes()->mutable_device_health()->set_status("ok");
  EXPECT_THAT(AttrsOf(healthy), ElementsAre("tolvin.device_health.status=\"ok\""));
}

TEST(GroupsTest, SkillChangeDeltaAndPromptContextFullyPopulated) {
  v1::Event e;
  auto* s = e.mutable_attributes()->mutable_skill_invocation();
  s->set_skill_name("deploy");
  s->set_skill_file_path("/s/SKILL.md");
  FillRepo(s->mutable_skill_repo(), "k");
  auto* d = e.mutable_attributes()->mutable_change_delta();
  auto* snap = d->mutable_snapshot();
  snap->set_tree_oid("t");
  snap->set_episode_id("ep");
  snap->set_base_sha("b");
  snap->set_head_sha("h");
  snap->set_file_count(3);
  snap->set_summary_count(1);
  snap->set_empty(true);
  snap->add_degradations(v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_ANCHORED_LATE);
  snap->add_degradations(v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_UNSPECIFIED);
  auto* f = d->mutable_file();
  f->set_path("p");
  f->set_old_path("o");
  f->set_change_type(v1::CHANGE_TYPE_DELETE);
  f->set_binary(true);
  f->set_additions(1);
  f->set_deletions(2);
  f->set_hunk_count(3);
  d->mutable_shard()->set_file_sharded(true);
  d->mutable_shard()->set_part_id("0123");
  auto* sum = d->mutable_summary();
  sum->set_scope_path("src");
  sum->set_file_count(4);
  sum->set_added_files(1);
  sum->set_modified_files(2);
  sum->set_deleted_files(3);
  sum->set_renamed_files(4);
  auto* dir = sum->add_top_dirs();
  dir->set_path("src/a");
  dir->set_file_count(2);
  sum->add_top_dirs();
  auto* p = e.mutable_attributes()->mutable_prompt_context();
  auto* pf = p->add_files();
  pf->set_file_ref(1);
  pf->set_path("README.md");
  pf->set_source(v1::PROMPT_FILE_SOURCE_MENTION);
  pf->set_skip_reason("file_too_large:9");
  pf->set_size_bytes(std::numeric_limits<std::uint64_t>::max());
  pf->set_content_type("text/markdown");
  p->add_files()->set_path("only-path");
  p->set_request_id("req");
  EXPECT_THAT(
      AttrsOf(e),
      ElementsAre(
          "tolvin.skill_invocation.skill_name=\"deploy\"",
          "tolvin.skill_invocation.skill_file_path=\"/s/SKILL.md\"",
          "tolvin.skill_invocation.skill_repo={worktree_root: \"kw\", ref_head_name: \"kn\", "
          "ref_head_revision: \"kr\", repository_url_full: \"ku\", repository_slug: \"ks\"}",
          "tolvin.change_delta.snapshot.tree_oid=\"t\"",
          "tolvin.change_delta.snapshot.episode_id=\"ep\"",
          "tolvin.change_delta.snapshot.base_sha=\"b\"",
          "tolvin.change_delta.snapshot.head_sha=\"h\"",
          "tolvin.change_delta.snapshot.file_count=3",
          "tolvin.change_delta.snapshot.summary_count=1", "tolvin.change_delta.snapshot.empty=true",
          "tolvin.change_delta.snapshot.degradations=["
          "\"CHANGE_DELTA_ATTRIBUTION_DEGRADATION_ANCHORED_LATE\", "
          "\"CHANGE_DELTA_ATTRIBUTION_DEGRADATION_UNSPECIFIED\"]",
          "tolvin.change_delta.file.path=\"p\"", "tolvin.change_delta.file.old_path=\"o\"",
          "tolvin.change_delta.file.change_type=\"CHANGE_TYPE_DELETE\"",
          "tolvin.change_delta.file.binary=true", "tolvin.change_delta.file.additions=1",
          "tolvin.change_delta.file.deletions=2", "tolvin.change_delta.file.hunk_count=3",
          "tolvin.change_delta.shard.file_sharded=true", "tolvin.change_delta.shard.hunk_index=0",
          "tolvin.change_delta.shard.part_id=\"0123\"",
          "tolvin.change_delta.summary.scope_path=\"src\"",
          "tolvin.change_delta.summary.file_count=4", "tolvin.change_delta.summary.added_files=1",
          "tolvin.change_delta.summary.modified_files=2",
          "tolvin.change_delta.summary.deleted_files=3",
          "tolvin.change_delta.summary.renamed_files=4",
          "tolvin.change_delta.summary.top_dirs=[{path: \"src/a\", file_count: 2}, {}]",
          "tolvin.prompt_context.files=[{file_ref: 1, path: \"README.md\", source: "
          "\"PROMPT_FILE_SOURCE_MENTION\", skip_reason: \"file_too_large:9\", size_bytes: -1, "
          "content_type: \"text/markdown\"}, {path: \"only-path\"}]",
          "tolvin.prompt_context.request_id=\"req\""));
}

TEST(GroupsTest, ChangeDeltaPresenceRules) {
  struct Case {
    std::string name;
    std::function<void(v1::ChangeDelta*)> fill;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"summary present: file count 0 written",
       [](v1::ChangeDelta* d) {
         d->mutable_snapshot();
         d->mutable_summary();
       },
       {"tolvin.change_delta.snapshot.file_count=0"}},
      {"no summary: file count 0 not written",
       [](v1::ChangeDelta* d) { d->mutable_snapshot(); },
       {}},
      {"summary without snapshot",
       [](v1::ChangeDelta* d) { d->mutable_summary(); },
       {"tolvin.change_delta.snapshot.file_count=0"}},
      {"not sharded: no hunk index",
       [](v1::ChangeDelta* d) { d->mutable_shard()->set_hunk_index(5); },
       {}},
      {"an empty file repo gives no member",
       [](v1::ChangeDelta* d) { d->mutable_file()->set_path("x"); },
       {"tolvin.change_delta.file.path=\"x\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    c.fill(e.mutable_attributes()->mutable_change_delta());
    EXPECT_EQ(AttrsOf(e), c.want);
  }
}

// Every group at once: the groups follow one another in their fixed order,
// after the common and processing keys.
TEST(GroupsTest, GroupOrder) {
  v1::Event e;
  auto* a = e.mutable_attributes();
  a->mutable_prompt_context()->set_request_id("r");
  a->mutable_change_delta()->mutable_file()->set_path("p");
  a->mutable_skill_invocation()->set_skill_name("s");
  a->mutable_device_health()->set_status("ok");
  a->mutable_session_lifecycle()->set_reason("r");
  a->mutable_compaction()->set_trigger("t");
  a->mutable_subagent()->set_generation_id("g");
  a->mutable_agent_turn()->set_turn_id("t");
  a->mutable_tool_use()->set_duration_ms(1);
  a->mutable_common()->mutable_session()->set_id("s");
  a->mutable_common()->mutable_processing()->set_ingest_key("k");
  EXPECT_THAT(
      AttrsOf(e),
      ElementsAre("session.id=\"s\"", "tolvin.processing.ingest_key=\"k\"",
                  "tolvin.tool_use.duration_ms=1", "tolvin.agent_turn.turn_id=\"t\"",
                  "tolvin.subagent.generation_id=\"g\"", "tolvin.compaction.trigger=\"t\"",
                  "tolvin.session_lifecycle.reason=\"r\"", "tolvin.device_health.status=\"ok\"",
                  "tolvin.skill_invocation.skill_name=\"s\"", "tolvin.change_delta.file.path=\"p\"",
                  "tolvin.prompt_context.request_id=\"r\""));
}

// ---- The body ----

TEST(BodyTest, EveryKeyInOrder) {
  v1::Event e;
  auto* b = e.mutable_body();
  b->set_raw_payload("{}");
  auto* in = b->mutable_gen_ai()->add_input_messages();
  in->set_role("user");
  in->set_content("hi");
  b->mutable_gen_ai()->add_output_messages();  // Empty role and content.
  auto* tu = b->mutable_tool_use();
  tu->set_tool_input("i");
  tu->set_tool_output("o");
  tu->set_error_message("e");
  auto* created = tu->add_file_content();
  created->set_file_ref(1);
  created->set_after_content("new");
  auto* emptied = tu->add_file_content();
  emptied->set_file_ref(2);
  emptied->set_before_content("old");
  emptied->set_after_content("");
  tu->add_file_content();  // Neither set, file_ref 0: an empty list.
  b->mutable_agent_turn()->set_thought("hmm");
  b->mutable_subagent()->set_transcript_summary("never shipped");
  auto* s = b->mutable_session_lifecycle();
  s->set_session_title("title");
  s->add_away_summaries("a");
  s->add_api_errors("429");
  b->mutable_skill_invocation()->set_skill_content("skill");
  b->mutable_change_delta()->set_raw_diff("diff");
  auto* pc = b->mutable_prompt_context()->add_files();
  pc->set_file_ref(1);
  b->mutable_prompt_context()->add_files()->set_content("c");
  EXPECT_EQ(BodyOf(e),
            "{raw_payload: \"{}\", gen_ai.input.messages: [{role: \"user\", content: \"hi\"}], "
            "gen_ai.output.messages: [{}], tolvin.tool_use.tool_input: \"i\", "
            "tolvin.tool_use.tool_output: \"o\", tolvin.tool_use.error_message: \"e\", "
            "tolvin.tool_use.file_content: [{file_ref: 1, after_content: \"new\"}, "
            "{file_ref: 2, before_content: \"old\", after_content: \"\"}, {}], "
            "tolvin.agent_turn.thought: \"hmm\", tolvin.session.title: \"title\", "
            "tolvin.session_lifecycle.away_summaries: [\"a\"], "
            "tolvin.session_lifecycle.api_errors: [\"429\"], "
            "tolvin.skill_invocation.skill_content: \"skill\", "
            "tolvin.change_delta.raw_diff: \"diff\", "
            "tolvin.prompt_context.file_content: [{file_ref: 1, content: \"\"}, "
            "{content: \"c\"}]}");
}

TEST(BodyTest, PresenceRules) {
  struct Case {
    std::string name;
    std::function<void(v1::Event&)> fill;
    std::string want;
  };
  const Case cases[] = {
      {"no body", [](v1::Event&) {}, "<none>"},
      {"an empty body", [](v1::Event& e) { e.mutable_body(); }, "<none>"},
      {"only a dropped raw payload",
       [](v1::Event& e) { e.mutable_body()->set_raw_payload("words"); }, "<none>"},
      {"only the output messages",
       [](v1::Event& e) {
         e.mutable_body()->mutable_gen_ai()->add_output_messages()->set_content("x");
       },
       "{gen_ai.output.messages: [{content: \"x\"}]}"},
      {"a subagent summary alone is not shipped",
       [](v1::Event& e) { e.mutable_body()->mutable_subagent()->set_transcript_summary("s"); },
       "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    c.fill(e);
    EXPECT_EQ(BodyOf(e), c.want);
  }
}

}  // namespace
}  // namespace tolvin::otlp
