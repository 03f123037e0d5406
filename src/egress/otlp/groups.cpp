// The per-kind attribute groups of a log record: what a tool call did to
// files, the conversation (turns, subagents, compaction, session
// lifecycle), device health, skills, change deltas and prompt context.
#include "egress/otlp/projection_internal.h"

namespace tolvin::otlp::internal {
namespace {

void FileRepoMembers(const v1::FileRepo& r, Attrs& m) {
  m.Str("worktree_root", r.worktree_root());
  m.Str("ref_head_name", r.ref_head_name());
  m.Str("ref_head_revision", r.ref_head_revision());
  m.Str("repository_url_full", r.repository_url_full());
  m.Str("repository_slug", r.repository_slug());
}

void ProjectToolUse(const v1::ToolUse& t, Attrs& a) {
  a.Int("tolvin.tool_use.duration_ms", t.duration_ms());
  a.Bool("tolvin.tool_use.is_interrupt", t.is_interrupt());
  const auto& files = t.code_change().files();
  a.KvlistArray("tolvin.tool_use.code_change.files", files.size(), [&files](int i, Attrs& m) {
    const v1::FileChange& f = files[i];
    m.Str("path", f.path());
    m.Enum("change_type", f.change_type());
    m.Str("previous_path", f.previous_path());
    m.Str("native_change_type", f.native_change_type());
    m.Uint("file_ref", f.file_ref());
    m.Enum("repo_attribution", f.repo_attribution());
    m.Kvlist("file_repo", [&f](Attrs& r) { FileRepoMembers(f.file_repo(), r); });
  });
  // A zero exit code is a fact worth keeping: written whenever it is set.
  if (t.process().has_exit_code()) {
    a.IntAlways("tolvin.tool_use.process.exit_code", t.process().exit_code());
  }
  a.Str("tolvin.tool_use.process.sandbox", t.process().sandbox());
  a.Str("error.type", t.error().type());
}

void ProjectAgentTurn(const v1::AgentTurn& t, Attrs& a) {
  a.Bool("tolvin.agent_turn.stop_hook_active", t.stop_hook_active());
  a.Int("tolvin.agent_turn.thinking_ms", t.thinking_ms());
  a.Str("tolvin.agent_turn.turn_id", t.turn_id());
  a.Str("tolvin.agent_turn.status", t.status());
  a.Str("tolvin.agent_turn.stop_reason", t.stop_reason());
  if (t.has_usage()) {
    const v1::Usage& u = t.usage();
    a.Int("gen_ai.usage.input_tokens", u.input_tokens());
    a.Int("gen_ai.usage.output_tokens", u.output_tokens());
    a.Int("tolvin.agent_turn.usage.cache_read_tokens", u.cache_read_tokens());
    a.Int("tolvin.agent_turn.usage.cache_write_tokens", u.cache_write_tokens());
    a.Int("tolvin.agent_turn.usage.cache_5m_tokens", u.cache_5m_tokens());
    a.Int("tolvin.agent_turn.usage.cache_1h_tokens", u.cache_1h_tokens());
    a.Int("tolvin.agent_turn.usage.reasoning_tokens", u.reasoning_tokens());
  }
  a.Strings("tolvin.agent_turn.message_ids", t.message_ids());
  a.Strings("tolvin.agent_turn.request_ids", t.request_ids());
}

void ProjectSubagent(const v1::Subagent& s, Attrs& a) {
  a.Str("tolvin.subagent.generation_id", s.generation_id());
  a.Str("tolvin.subagent.transcript_path", s.transcript_path());
  if (s.has_metrics()) {
    const v1::SubagentMetrics& m = s.metrics();
    a.Int("tolvin.subagent.metrics.tool_calls", m.tool_calls());
    a.Int("tolvin.subagent.metrics.message_count", m.message_count());
    a.Int("tolvin.subagent.metrics.duration_ms", m.duration_ms());
    a.Str("tolvin.subagent.metrics.model", m.model());
  }
}

void ProjectCompaction(const v1::Compaction& c, Attrs& a) {
  a.Str("tolvin.compaction.trigger", c.trigger());
  a.Int("tolvin.compaction.context_tokens", c.context_tokens());
  a.Double("tolvin.compaction.context_usage_percent", c.context_usage_percent());
  a.Int("tolvin.compaction.messages_to_compact", c.messages_to_compact());
  a.Int("tolvin.compaction.context_window_size", c.context_window_size());
  a.Bool("tolvin.compaction.is_first_compaction", c.is_first_compaction());
  a.Int("tolvin.compaction.total_messages", c.total_messages());
  a.Int("tolvin.compaction.user_messages", c.user_messages());
  a.Int("tolvin.compaction.assistant_messages", c.assistant_messages());
  a.Int("tolvin.compaction.thinking_instances", c.thinking_instances());
  a.Int("tolvin.compaction.tool_calls", c.tool_calls());
  a.Int("tolvin.compaction.thread_depth", c.thread_depth());
  a.Int("tolvin.compaction.avg_thinking_length", c.avg_thinking_length());
  a.Double("tolvin.compaction.tool_success_rate", c.tool_success_rate());
}

void ProjectSessionLifecycle(const v1::SessionLifecycle& s, Attrs& a) {
  a.Str("tolvin.session_lifecycle.reason", s.reason());
  a.Str("tolvin.session_lifecycle.source", s.source());
  a.Int("tolvin.session_lifecycle.compact_count", s.compact_count());
  a.Strings("tolvin.session_lifecycle.compaction_triggers", s.compaction_triggers());
  a.Strings("tolvin.session_lifecycle.local_command_slugs", s.local_command_slugs());
}

void ProjectDeviceHealth(const v1::DeviceHealth& d, Attrs& a) {
  a.Str("tolvin.device_health.status", d.status());
  a.Int("tolvin.device_health.pass_count", d.pass_count());
  a.Int("tolvin.device_health.warn_count", d.warn_count());
  a.Int("tolvin.device_health.fail_count", d.fail_count());
  a.Bool("tolvin.device_health.privacy", d.privacy());
  a.Bool("tolvin.device_health.privacy_org_enforced", d.privacy_org_enforced());
  a.Str("tolvin.device_health.platform", d.platform());
  a.Str("tolvin.device_health.arch", d.arch());
  a.Str("tolvin.device_health.os_version", d.os_version());
  a.Int("tolvin.device_health.installed_at_unix_nano", d.installed_at_unix_nano());
  a.Int("tolvin.device_health.queue_depth", d.queue_depth());
  a.Int("tolvin.device_health.queue_in_flight", d.queue_in_flight());
  a.Int("tolvin.device_health.undelivered_evicted", d.undelivered_evicted());
  a.Int("tolvin.device_health.deadlettered", d.deadlettered());
  a.Int("tolvin.device_health.deadletter_depth", d.deadletter_depth());
  a.Uint("tolvin.device_health.event_counter", d.event_counter());
  a.Int("tolvin.device_health.active_trace_count", d.active_trace_count());
  a.Int("tolvin.device_health.spool_dropped", d.spool_dropped());
  a.MapI64("tolvin.device_health.spool_dropped_by_reason", d.spool_dropped_by_reason());
  a.Int("tolvin.device_health.spool_lock_retries", d.spool_lock_retries());
  const auto& checks = d.checks();
  a.KvlistArray("tolvin.device_health.checks", checks.size(), [&checks](int i, Attrs& m) {
    m.Str("name", checks[i].name());
    m.Str("status", checks[i].status());
    m.Int("age_ms", checks[i].age_ms());
  });
  const auto& tools = d.tool_versions();
  a.KvlistArray("tolvin.device_health.tool_versions", tools.size(), [&tools](int i, Attrs& m) {
    m.Str("slug", tools[i].slug());
    m.Str("version", tools[i].version());
  });
}

void ProjectSkillInvocation(const v1::SkillInvocation& s, Attrs& a) {
  a.Str("tolvin.skill_invocation.skill_name", s.skill_name());
  a.Str("tolvin.skill_invocation.skill_file_path", s.skill_file_path());
  a.Kvlist("tolvin.skill_invocation.skill_repo",
           [&s](Attrs& r) { FileRepoMembers(s.skill_repo(), r); });
}

void ProjectChangeDelta(const v1::ChangeDelta& c, Attrs& a) {
  const v1::ChangeDeltaSnapshot& snap = c.snapshot();
  a.Str("tolvin.change_delta.snapshot.tree_oid", snap.tree_oid());
  a.Str("tolvin.change_delta.snapshot.episode_id", snap.episode_id());
  a.Str("tolvin.change_delta.snapshot.base_sha", snap.base_sha());
  a.Str("tolvin.change_delta.snapshot.head_sha", snap.head_sha());
  // A summary's file count is meaningful at 0 too.
  if (c.has_summary()) {
    a.IntAlways("tolvin.change_delta.snapshot.file_count", snap.file_count());
  } else {
    a.Int("tolvin.change_delta.snapshot.file_count", snap.file_count());
  }
  a.Int("tolvin.change_delta.snapshot.summary_count", snap.summary_count());
  a.Bool("tolvin.change_delta.snapshot.empty", snap.empty());
  a.Enums<v1::ChangeDeltaAttributionDegradation>("tolvin.change_delta.snapshot.degradations",
                                                 snap.degradations());

  const v1::ChangeDeltaFile& f = c.file();
  a.Str("tolvin.change_delta.file.path", f.path());
  a.Str("tolvin.change_delta.file.old_path", f.old_path());
  a.Enum("tolvin.change_delta.file.change_type", f.change_type());
  a.Bool("tolvin.change_delta.file.binary", f.binary());
  a.Int("tolvin.change_delta.file.additions", f.additions());
  a.Int("tolvin.change_delta.file.deletions", f.deletions());
  a.Int("tolvin.change_delta.file.hunk_count", f.hunk_count());

  const v1::ChangeDeltaShard& sh = c.shard();
  a.Bool("tolvin.change_delta.shard.file_sharded", sh.file_sharded());
  // The first hunk of a sharded file is hunk 0.
  if (sh.file_sharded()) a.IntAlways("tolvin.change_delta.shard.hunk_index", sh.hunk_index());
  a.Str("tolvin.change_delta.shard.part_id", sh.part_id());

  const v1::ChangeDeltaSummary& s = c.summary();
  a.Str("tolvin.change_delta.summary.scope_path", s.scope_path());
  a.Int("tolvin.change_delta.summary.file_count", s.file_count());
  a.Int("tolvin.change_delta.summary.added_files", s.added_files());
  a.Int("tolvin.change_delta.summary.modified_files", s.modified_files());
  a.Int("tolvin.change_delta.summary.deleted_files", s.deleted_files());
  a.Int("tolvin.change_delta.summary.renamed_files", s.renamed_files());
  const auto& dirs = s.top_dirs();
  a.KvlistArray("tolvin.change_delta.summary.top_dirs", dirs.size(), [&dirs](int i, Attrs& m) {
    m.Str("path", dirs[i].path());
    m.Int("file_count", dirs[i].file_count());
  });
}

void ProjectPromptContext(const v1::PromptContext& p, Attrs& a) {
  const auto& files = p.files();
  a.KvlistArray("tolvin.prompt_context.files", files.size(), [&files](int i, Attrs& m) {
    const v1::PromptFile& f = files[i];
    m.Uint("file_ref", f.file_ref());
    m.Str("path", f.path());
    m.Enum("source", f.source());
    m.Str("skip_reason", f.skip_reason());
    m.Uint("size_bytes", f.size_bytes());
    m.Str("content_type", f.content_type());
  });
  a.Str("tolvin.prompt_context.request_id", p.request_id());
}

}  // namespace

void ProjectKindGroups(const v1::Attributes& g, Attrs& a) {
  if (g.has_tool_use()) ProjectToolUse(g.tool_use(), a);
  if (g.has_agent_turn()) ProjectAgentTurn(g.agent_turn(), a);
  if (g.has_subagent()) ProjectSubagent(g.subagent(), a);
  if (g.has_compaction()) ProjectCompaction(g.compaction(), a);
  if (g.has_session_lifecycle()) ProjectSessionLifecycle(g.session_lifecycle(), a);
  if (g.has_device_health()) ProjectDeviceHealth(g.device_health(), a);
  if (g.has_skill_invocation()) ProjectSkillInvocation(g.skill_invocation(), a);
  if (g.has_change_delta()) ProjectChangeDelta(g.change_delta(), a);
  if (g.has_prompt_context()) ProjectPromptContext(g.prompt_context(), a);
}

}  // namespace tolvin::otlp::internal
