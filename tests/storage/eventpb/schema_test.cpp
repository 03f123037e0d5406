// Pins the event schema's wire contract. Stored events are read back by
// later builds, so a renumbered, renamed, retyped or re-used field would
// silently corrupt them; every such edit must fail here first. The tables are
// written out by hand on purpose: never regenerate them from the schema.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "storage/eventpb/eventpb.h"

namespace tolvin::eventpb {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

struct FieldRow {
  std::string message;
  int number = 0;
  std::string name;
  std::string type;  // As the schema spells it: "repeated string", "map<string, int64>".

  auto operator<=>(const FieldRow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FieldRow& r) {
  return os << r.message << "." << r.name << " = " << r.number << " (" << r.type << ")";
}

struct EnumRow {
  std::string type;
  int number = 0;
  std::string name;

  auto operator<=>(const EnumRow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const EnumRow& r) {
  return os << r.type << "." << r.name << " = " << r.number;
}

// Reserved numbers as ranges "a-b" or single numbers, and reserved names.
struct Reserved {
  std::string numbers;
  std::vector<std::string> names;
};

const std::vector<std::string> kMessageOrder = {"Event",
                                                "Envelope",
                                                "Resource",
                                                "Attributes",
                                                "Common",
                                                "Tool",
                                                "GenAi",
                                                "Vcs",
                                                "Session",
                                                "User",
                                                "Context",
                                                "Processing",
                                                "ToolUse",
                                                "AgentTurn",
                                                "Subagent",
                                                "SubagentMetrics",
                                                "Compaction",
                                                "SessionLifecycle",
                                                "DeviceHealth",
                                                "ToolVersion",
                                                "HealthCheck",
                                                "CodeChange",
                                                "FileChange",
                                                "FileRepo",
                                                "ChangeDelta",
                                                "ChangeDeltaSnapshot",
                                                "ChangeDeltaFile",
                                                "ChangeDeltaSummary",
                                                "ChangeDeltaDirCount",
                                                "ChangeDeltaShard",
                                                "SkillInvocation",
                                                "SkillInvocationContent",
                                                "PromptContext",
                                                "PromptFile",
                                                "PromptContextContent",
                                                "PromptFileContent",
                                                "ChangeDeltaContent",
                                                "Process",
                                                "Error",
                                                "Usage",
                                                "Body",
                                                "GenAiContent",
                                                "ToolUseContent",
                                                "AgentTurnContent",
                                                "SubagentContent",
                                                "SessionContent",
                                                "Message",
                                                "FileContent"};

const std::vector<std::string> kEnumOrder = {
    "EventName",       "RunMode",    "InstallTier",     "Degradation",
    "EventSource",     "ChangeType", "RepoAttribution", "ChangeDeltaAttributionDegradation",
    "PromptFileSource"};

const std::map<std::string, Reserved> kReserved = {
    {"Resource",
     {"3-7",
      {"telemetry_sdk_name", "telemetry_sdk_language", "telemetry_sdk_version", "host_name",
       "os_type"}}},
    {"GenAi", {"2, 10", {"provider_name", "response_finish_reasons"}}},
    {"Session", {"2", {"title"}}},
    {"ToolUse", {"3, 7", {"file_path", "file_pre_existing"}}},
    {"CodeChange", {"1-4", {"additions", "deletions", "chunk_count", "hunks"}}},
    {"FileChange", {"3-5", {"additions", "deletions", "hunks"}}},
    {"AgentTurn",
     {"3, 6-10, 13-17",
      {"tool_results", "thinking_count", "thinking_total_chars", "thinking_avg_chars",
       "thread_depth", "total_messages", "tool_usage", "stop_reason_counts", "steering_count",
       "btw_count", "slash_count"}}},
    {"ChangeDelta", {"4", {"content_redacted"}}},
    {"ChangeDeltaSnapshot", {"5", {"confidence"}}},
    {"Body", {"6", {"context"}}},
    {"ToolUseContent", {"3, 5-6", {"diff", "file_operations", "disk_read_content"}}},
    {"FileContent", {"1", {"path"}}},
    {"SessionContent", {"1", {"session_summary"}}},
};

std::vector<FieldRow> ExpectedFields() {
  return {
      {"Event", 1, "event_name", "EventName"},
      {"Event", 2, "envelope", "Envelope"},
      {"Event", 3, "resource", "Resource"},
      {"Event", 4, "attributes", "Attributes"},
      {"Event", 5, "body", "Body"},
      {"Envelope", 1, "timestamp_unix_nano", "int64"},
      {"Envelope", 2, "observed_timestamp_unix_nano", "int64"},
      {"Envelope", 3, "severity_number", "int32"},
      {"Envelope", 4, "severity_text", "string"},
      {"Envelope", 5, "trace_id", "bytes"},
      {"Envelope", 6, "span_id", "bytes"},
      {"Resource", 1, "service_name", "string"},
      {"Resource", 2, "service_version", "string"},
      {"Resource", 8, "device_id", "string"},
      {"Resource", 9, "tenant_slug", "string"},
      {"Resource", 10, "schema_version", "string"},
      {"Resource", 11, "run_mode", "RunMode"},
      {"Resource", 12, "install_tier", "InstallTier"},
      {"Attributes", 1, "common", "Common"},
      {"Attributes", 2, "tool_use", "ToolUse"},
      {"Attributes", 3, "agent_turn", "AgentTurn"},
      {"Attributes", 4, "subagent", "Subagent"},
      {"Attributes", 5, "compaction", "Compaction"},
      {"Attributes", 6, "session_lifecycle", "SessionLifecycle"},
      {"Attributes", 7, "device_health", "DeviceHealth"},
      {"Attributes", 8, "skill_invocation", "SkillInvocation"},
      {"Attributes", 9, "change_delta", "ChangeDelta"},
      {"Attributes", 10, "prompt_context", "PromptContext"},
      {"Common", 1, "tool", "Tool"},
      {"Common", 2, "gen_ai", "GenAi"},
      {"Common", 3, "vcs", "Vcs"},
      {"Common", 4, "session", "Session"},
      {"Common", 5, "user", "User"},
      {"Common", 6, "context", "Context"},
      {"Common", 7, "processing", "Processing"},
      {"Tool", 1, "name", "string"},
      {"Tool", 2, "version", "string"},
      {"Tool", 3, "hook_name", "string"},
      {"GenAi", 1, "conversation_id", "string"},
      {"GenAi", 3, "request_model", "string"},
      {"GenAi", 4, "operation_name", "string"},
      {"GenAi", 5, "tool_name", "string"},
      {"GenAi", 6, "tool_call_id", "string"},
      {"GenAi", 7, "tool_type", "string"},
      {"GenAi", 8, "agent_id", "string"},
      {"GenAi", 9, "agent_name", "string"},
      {"Vcs", 1, "ref_head_name", "string"},
      {"Vcs", 2, "ref_head_revision", "string"},
      {"Vcs", 3, "ref_type", "string"},
      {"Vcs", 4, "repository_url_full", "string"},
      {"Vcs", 5, "repository_name", "string"},
      {"Vcs", 6, "repository_slug", "string"},
      {"Vcs", 7, "worktree_root", "string"},
      {"Vcs", 8, "gitdir", "string"},
      {"Vcs", 9, "commondir", "string"},
      {"Session", 1, "id", "string"},
      {"User", 1, "email", "string"},
      {"User", 2, "git_email", "string"},
      {"User", 3, "git_author", "string"},
      {"User", 4, "tool_email", "string"},
      {"Context", 1, "cwd", "string"},
      {"Context", 2, "roots", "repeated string"},
      {"Context", 3, "permission_mode", "string"},
      {"Context", 4, "effort", "string"},
      {"Context", 5, "composer_mode", "string"},
      {"Processing", 1, "sequence_global", "uint64"},
      {"Processing", 2, "sequence_trace", "uint64"},
      {"Processing", 3, "capture_duration_ms", "int64"},
      {"Processing", 4, "degraded", "bool"},
      {"Processing", 5, "degradations", "repeated Degradation"},
      {"Processing", 6, "ingest_key", "string"},
      {"Processing", 7, "redaction_hits", "map<string, uint32>"},
      {"Processing", 8, "source", "EventSource"},
      {"ToolUse", 1, "duration_ms", "int64"},
      {"ToolUse", 2, "is_interrupt", "bool"},
      {"ToolUse", 4, "code_change", "CodeChange"},
      {"ToolUse", 5, "process", "Process"},
      {"ToolUse", 6, "error", "Error"},
      {"CodeChange", 5, "files", "repeated FileChange"},
      {"FileChange", 1, "path", "string"},
      {"FileChange", 2, "change_type", "ChangeType"},
      {"FileChange", 6, "previous_path", "string"},
      {"FileChange", 7, "native_change_type", "string"},
      {"FileChange", 8, "file_ref", "uint32"},
      {"FileChange", 9, "repo_attribution", "RepoAttribution"},
      {"FileChange", 10, "file_repo", "FileRepo"},
      {"FileRepo", 1, "worktree_root", "string"},
      {"FileRepo", 2, "ref_head_name", "string"},
      {"FileRepo", 3, "ref_head_revision", "string"},
      {"FileRepo", 4, "repository_url_full", "string"},
      {"FileRepo", 5, "repository_slug", "string"},
      {"Process", 1, "exit_code", "optional int32"},
      {"Process", 2, "sandbox", "string"},
      {"Error", 1, "type", "string"},
      {"AgentTurn", 1, "stop_hook_active", "bool"},
      {"AgentTurn", 2, "thinking_ms", "int64"},
      {"AgentTurn", 4, "usage", "Usage"},
      {"AgentTurn", 5, "turn_id", "string"},
      {"AgentTurn", 11, "message_ids", "repeated string"},
      {"AgentTurn", 12, "request_ids", "repeated string"},
      {"AgentTurn", 18, "status", "string"},
      {"AgentTurn", 19, "stop_reason", "string"},
      {"Usage", 1, "input_tokens", "int64"},
      {"Usage", 2, "output_tokens", "int64"},
      {"Usage", 3, "cache_read_tokens", "int64"},
      {"Usage", 4, "cache_write_tokens", "int64"},
      {"Usage", 5, "cache_5m_tokens", "int64"},
      {"Usage", 6, "cache_1h_tokens", "int64"},
      {"Usage", 7, "reasoning_tokens", "int64"},
      {"Subagent", 1, "generation_id", "string"},
      {"Subagent", 2, "transcript_path", "string"},
      {"Subagent", 3, "metrics", "SubagentMetrics"},
      {"SubagentMetrics", 1, "tool_calls", "int32"},
      {"SubagentMetrics", 2, "message_count", "int32"},
      {"SubagentMetrics", 3, "duration_ms", "int64"},
      {"SubagentMetrics", 4, "model", "string"},
      {"Compaction", 1, "trigger", "string"},
      {"Compaction", 2, "context_tokens", "int64"},
      {"Compaction", 3, "context_usage_percent", "double"},
      {"Compaction", 4, "messages_to_compact", "int32"},
      {"Compaction", 5, "context_window_size", "int64"},
      {"Compaction", 6, "is_first_compaction", "bool"},
      {"Compaction", 7, "total_messages", "int32"},
      {"Compaction", 8, "user_messages", "int32"},
      {"Compaction", 9, "assistant_messages", "int32"},
      {"Compaction", 10, "thinking_instances", "int32"},
      {"Compaction", 11, "tool_calls", "int32"},
      {"Compaction", 12, "thread_depth", "int32"},
      {"Compaction", 13, "avg_thinking_length", "int32"},
      {"Compaction", 14, "tool_success_rate", "double"},
      {"SessionLifecycle", 1, "reason", "string"},
      {"SessionLifecycle", 2, "source", "string"},
      {"SessionLifecycle", 3, "compact_count", "int32"},
      {"SessionLifecycle", 4, "compaction_triggers", "repeated string"},
      {"SessionLifecycle", 5, "local_command_slugs", "repeated string"},
      {"DeviceHealth", 1, "status", "string"},
      {"DeviceHealth", 2, "pass_count", "int32"},
      {"DeviceHealth", 3, "warn_count", "int32"},
      {"DeviceHealth", 4, "fail_count", "int32"},
      {"DeviceHealth", 5, "privacy", "bool"},
      {"DeviceHealth", 6, "platform", "string"},
      {"DeviceHealth", 7, "checks", "repeated HealthCheck"},
      {"DeviceHealth", 8, "queue_depth", "int32"},
      {"DeviceHealth", 9, "queue_in_flight", "int32"},
      {"DeviceHealth", 10, "undelivered_evicted", "int64"},
      {"DeviceHealth", 11, "deadlettered", "int64"},
      {"DeviceHealth", 12, "deadletter_depth", "int32"},
      {"DeviceHealth", 13, "arch", "string"},
      {"DeviceHealth", 14, "os_version", "string"},
      {"DeviceHealth", 15, "installed_at_unix_nano", "int64"},
      {"DeviceHealth", 16, "tool_versions", "repeated ToolVersion"},
      {"DeviceHealth", 17, "event_counter", "uint64"},
      {"DeviceHealth", 18, "active_trace_count", "int32"},
      {"DeviceHealth", 19, "privacy_org_enforced", "bool"},
      {"DeviceHealth", 20, "spool_dropped", "int64"},
      {"DeviceHealth", 21, "spool_dropped_by_reason", "map<string, int64>"},
      {"DeviceHealth", 22, "spool_lock_retries", "int64"},
      {"HealthCheck", 1, "name", "string"},
      {"HealthCheck", 2, "status", "string"},
      {"HealthCheck", 3, "age_ms", "int64"},
      {"ToolVersion", 1, "slug", "string"},
      {"ToolVersion", 2, "version", "string"},
      {"SkillInvocation", 1, "skill_name", "string"},
      {"SkillInvocation", 2, "skill_file_path", "string"},
      {"SkillInvocation", 3, "skill_repo", "FileRepo"},
      {"PromptContext", 1, "files", "repeated PromptFile"},
      {"PromptContext", 2, "request_id", "string"},
      {"PromptFile", 1, "file_ref", "uint32"},
      {"PromptFile", 2, "path", "string"},
      {"PromptFile", 3, "source", "PromptFileSource"},
      {"PromptFile", 4, "skip_reason", "string"},
      {"PromptFile", 5, "size_bytes", "uint64"},
      {"PromptFile", 6, "content_type", "string"},
      {"ChangeDelta", 1, "snapshot", "ChangeDeltaSnapshot"},
      {"ChangeDelta", 2, "file", "ChangeDeltaFile"},
      {"ChangeDelta", 3, "shard", "ChangeDeltaShard"},
      {"ChangeDelta", 5, "summary", "ChangeDeltaSummary"},
      {"ChangeDeltaSnapshot", 1, "tree_oid", "string"},
      {"ChangeDeltaSnapshot", 2, "episode_id", "string"},
      {"ChangeDeltaSnapshot", 3, "base_sha", "string"},
      {"ChangeDeltaSnapshot", 4, "file_count", "int32"},
      {"ChangeDeltaSnapshot", 6, "empty", "bool"},
      {"ChangeDeltaSnapshot", 7, "degradations", "repeated ChangeDeltaAttributionDegradation"},
      {"ChangeDeltaSnapshot", 8, "head_sha", "string"},
      {"ChangeDeltaSnapshot", 9, "summary_count", "int32"},
      {"ChangeDeltaFile", 1, "path", "string"},
      {"ChangeDeltaFile", 2, "old_path", "string"},
      {"ChangeDeltaFile", 3, "change_type", "ChangeType"},
      {"ChangeDeltaFile", 4, "binary", "bool"},
      {"ChangeDeltaFile", 5, "additions", "int32"},
      {"ChangeDeltaFile", 6, "deletions", "int32"},
      {"ChangeDeltaFile", 7, "hunk_count", "int32"},
      {"ChangeDeltaShard", 1, "file_sharded", "bool"},
      {"ChangeDeltaShard", 2, "hunk_index", "int32"},
      {"ChangeDeltaShard", 3, "part_id", "string"},
      {"ChangeDeltaSummary", 1, "scope_path", "string"},
      {"ChangeDeltaSummary", 2, "file_count", "int32"},
      {"ChangeDeltaSummary", 3, "added_files", "int32"},
      {"ChangeDeltaSummary", 4, "modified_files", "int32"},
      {"ChangeDeltaSummary", 5, "deleted_files", "int32"},
      {"ChangeDeltaSummary", 6, "renamed_files", "int32"},
      {"ChangeDeltaSummary", 7, "top_dirs", "repeated ChangeDeltaDirCount"},
      {"ChangeDeltaDirCount", 1, "path", "string"},
      {"ChangeDeltaDirCount", 2, "file_count", "int32"},
      {"Body", 1, "raw_payload", "bytes"},
      {"Body", 2, "gen_ai", "GenAiContent"},
      {"Body", 3, "tool_use", "ToolUseContent"},
      {"Body", 4, "agent_turn", "AgentTurnContent"},
      {"Body", 5, "subagent", "SubagentContent"},
      {"Body", 7, "session_lifecycle", "SessionContent"},
      {"Body", 8, "skill_invocation", "SkillInvocationContent"},
      {"Body", 9, "change_delta", "ChangeDeltaContent"},
      {"Body", 10, "prompt_context", "PromptContextContent"},
      {"GenAiContent", 1, "input_messages", "repeated Message"},
      {"GenAiContent", 2, "output_messages", "repeated Message"},
      {"Message", 1, "role", "string"},
      {"Message", 2, "content", "string"},
      {"ToolUseContent", 1, "tool_input", "string"},
      {"ToolUseContent", 2, "tool_output", "string"},
      {"ToolUseContent", 4, "error_message", "string"},
      {"ToolUseContent", 7, "file_content", "repeated FileContent"},
      {"FileContent", 2, "before_content", "optional string"},
      {"FileContent", 3, "after_content", "optional string"},
      {"FileContent", 4, "file_ref", "uint32"},
      {"AgentTurnContent", 1, "thought", "string"},
      {"SubagentContent", 1, "transcript_summary", "string"},
      {"SessionContent", 2, "session_title", "string"},
      {"SessionContent", 3, "away_summaries", "repeated string"},
      {"SessionContent", 4, "api_errors", "repeated string"},
      {"SkillInvocationContent", 1, "skill_content", "string"},
      {"ChangeDeltaContent", 1, "raw_diff", "string"},
      {"PromptContextContent", 1, "files", "repeated PromptFileContent"},
      {"PromptFileContent", 1, "file_ref", "uint32"},
      {"PromptFileContent", 2, "content", "string"},
  };
}

std::vector<EnumRow> ExpectedEnumValues() {
  return {
      {"EventName", 0, "EVENT_NAME_UNSPECIFIED"},
      {"EventName", 1, "EVENT_NAME_SESSION_STARTED"},
      {"EventName", 2, "EVENT_NAME_SESSION_ENDED"},
      {"EventName", 3, "EVENT_NAME_USER_PROMPT_SUBMITTED"},
      {"EventName", 4, "EVENT_NAME_TOOL_USE_STARTED"},
      {"EventName", 5, "EVENT_NAME_TOOL_USE_COMPLETED"},
      {"EventName", 6, "EVENT_NAME_TOOL_USE_FAILED"},
      {"EventName", 7, "EVENT_NAME_TOOL_USE_PERMISSION_REQUESTED"},
      {"EventName", 8, "EVENT_NAME_AGENT_TURN_COMPLETED"},
      {"EventName", 9, "EVENT_NAME_AGENT_TURN_THOUGHT"},
      {"EventName", 10, "EVENT_NAME_SUBAGENT_STARTED"},
      {"EventName", 11, "EVENT_NAME_SUBAGENT_COMPLETED"},
      {"EventName", 12, "EVENT_NAME_CONTEXT_COMPACTION_STARTED"},
      {"EventName", 13, "EVENT_NAME_CONTEXT_COMPACTION_COMPLETED"},
      {"EventName", 14, "EVENT_NAME_TOKEN_USAGE_REPORTED"},
      {"EventName", 15, "EVENT_NAME_HOOK_ERROR"},
      {"EventName", 16, "EVENT_NAME_DEVICE_HEALTH"},
      {"EventName", 17, "EVENT_NAME_AGENT_TURN_ENRICHED"},
      {"EventName", 18, "EVENT_NAME_SUBAGENT_METRICS"},
      {"EventName", 19, "EVENT_NAME_FILE_EDIT_OBSERVED"},
      {"EventName", 20, "EVENT_NAME_SKILL_INVOKED"},
      {"EventName", 21, "EVENT_NAME_CODE_CHANGE_DELTA"},
      {"EventName", 22, "EVENT_NAME_TOOL_USE_ENRICHED"},
      {"EventName", 23, "EVENT_NAME_USER_PROMPT_ENRICHED"},
      {"RunMode", 0, "RUN_MODE_UNSPECIFIED"},
      {"RunMode", 1, "RUN_MODE_SERVICE"},
      {"RunMode", 2, "RUN_MODE_SUPERVISED"},
      {"RunMode", 3, "RUN_MODE_FOREGROUND"},
      {"InstallTier", 0, "INSTALL_TIER_UNSPECIFIED"},
      {"InstallTier", 1, "INSTALL_TIER_USER"},
      {"InstallTier", 2, "INSTALL_TIER_MANAGED"},
      {"EventSource", 0, "EVENT_SOURCE_UNSPECIFIED"},
      {"EventSource", 1, "EVENT_SOURCE_HOOK"},
      {"EventSource", 2, "EVENT_SOURCE_SESSION_LOG"},
      {"EventSource", 3, "EVENT_SOURCE_GIT_SNAPSHOT"},
      {"Degradation", 0, "DEGRADATION_UNSPECIFIED"},
      {"Degradation", 1, "DEGRADATION_UNDECODABLE_PAYLOAD"},
      {"Degradation", 2, "DEGRADATION_UNKNOWN_ENUM"},
      {"Degradation", 3, "DEGRADATION_UNMAPPED_FIELDS"},
      {"Degradation", 4, "DEGRADATION_MISSING_EXPECTED_FIELD"},
      {"Degradation", 5, "DEGRADATION_UNRESOLVED_TOOL_VERSION"},
      {"Degradation", 6, "DEGRADATION_RAW_DROPPED"},
      {"Degradation", 7, "DEGRADATION_RAW_CAPPED"},
      {"Degradation", 8, "DEGRADATION_RECORD_CAPPED"},
      {"Degradation", 9, "DEGRADATION_CONTENT_TRUNCATED"},
      {"Degradation", 10, "DEGRADATION_SESSION_SUMMARY_UNAVAILABLE"},
      {"Degradation", 11, "DEGRADATION_REDACTION_FAILED"},
      {"Degradation", 12, "DEGRADATION_DISK_READ_UNVERIFIED"},
      {"Degradation", 13, "DEGRADATION_DISK_READ_TOO_LARGE"},
      {"Degradation", 14, "DEGRADATION_DISK_READ_BINARY"},
      {"Degradation", 15, "DEGRADATION_DISK_READ_UNREADABLE"},
      {"Degradation", 16, "DEGRADATION_DISK_READ_OUT_OF_TREE"},
      {"Degradation", 17, "DEGRADATION_TAIL_INCOMPLETE"},
      {"Degradation", 18, "DEGRADATION_SUBAGENT_TRANSCRIPT_UNAVAILABLE"},
      {"Degradation", 19, "DEGRADATION_REPO_ATTRIBUTION_UNKNOWN"},
      {"Degradation", 20, "DEGRADATION_DIFF_BINARY"},
      {"Degradation", 21, "DEGRADATION_DIFF_FILE_TOO_LARGE"},
      {"Degradation", 22, "DEGRADATION_DIFF_BUDGET_EXCEEDED"},
      {"Degradation", 23, "DEGRADATION_REDACTION_TIMEOUT"},
      {"Degradation", 24, "DEGRADATION_DIFF_GENERATED"},
      {"Degradation", 25, "DEGRADATION_CONTENT_OPAQUE"},
      {"Degradation", 26, "DEGRADATION_DIFF_NAMES_ONLY_SUMMARY"},
      {"Degradation", 27, "DEGRADATION_BASELINE_UNRESOLVED"},
      {"ChangeType", 0, "CHANGE_TYPE_UNSPECIFIED"},
      {"ChangeType", 1, "CHANGE_TYPE_CREATE"},
      {"ChangeType", 2, "CHANGE_TYPE_MODIFY"},
      {"ChangeType", 3, "CHANGE_TYPE_DELETE"},
      {"ChangeType", 4, "CHANGE_TYPE_RENAME"},
      {"RepoAttribution", 0, "REPO_ATTRIBUTION_UNSPECIFIED"},
      {"RepoAttribution", 1, "REPO_ATTRIBUTION_SAME_REPO"},
      {"RepoAttribution", 2, "REPO_ATTRIBUTION_OTHER_REPO"},
      {"RepoAttribution", 3, "REPO_ATTRIBUTION_NOT_IN_REPO"},
      {"RepoAttribution", 4, "REPO_ATTRIBUTION_UNKNOWN"},
      {"ChangeDeltaAttributionDegradation", 0, "CHANGE_DELTA_ATTRIBUTION_DEGRADATION_UNSPECIFIED"},
      {"ChangeDeltaAttributionDegradation", 1,
       "CHANGE_DELTA_ATTRIBUTION_DEGRADATION_REANCHORED_NONLINEAR"},
      {"ChangeDeltaAttributionDegradation", 2,
       "CHANGE_DELTA_ATTRIBUTION_DEGRADATION_ANCHORED_LATE"},
      {"ChangeDeltaAttributionDegradation", 3,
       "CHANGE_DELTA_ATTRIBUTION_DEGRADATION_RESOLVED_LATE"},
      {"PromptFileSource", 0, "PROMPT_FILE_SOURCE_UNSPECIFIED"},
      {"PromptFileSource", 1, "PROMPT_FILE_SOURCE_MENTION"},
      {"PromptFileSource", 2, "PROMPT_FILE_SOURCE_CHIP"},
      {"PromptFileSource", 3, "PROMPT_FILE_SOURCE_LINK"},
  };
}

std::string TypeOf(const FieldDescriptor* f) {
  if (f->is_map()) {
    return "map<" + TypeOf(f->message_type()->map_key()) + ", " +
           TypeOf(f->message_type()->map_value()) + ">";
  }
  std::string base = f->type() == FieldDescriptor::TYPE_MESSAGE ? f->message_type()->name()
                     : f->type() == FieldDescriptor::TYPE_ENUM  ? f->enum_type()->name()
                                                                : f->type_name();
  if (f->is_repeated()) return "repeated " + base;
  if (f->has_optional_keyword()) return "optional " + base;
  return base;
}

// "3-7" style text of a message's reserved numbers, merged and sorted.
std::string ReservedNumbers(const Descriptor* m) {
  std::vector<std::pair<int, int>> ranges;  // [start, end]
  for (int i = 0; i < m->reserved_range_count(); ++i) {
    ranges.emplace_back(m->reserved_range(i)->start, m->reserved_range(i)->end - 1);
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first == merged.back().second + 1) {
      merged.back().second = r.second;
    } else {
      merged.push_back(r);
    }
  }
  std::string out;
  for (const auto& [a, b] : merged) {
    if (!out.empty()) out += ", ";
    out += a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b);
  }
  return out;
}

std::string LowerCamel(const std::string& snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

int CountMessageTypes(const Descriptor* m) {
  int n = 1;
  for (int i = 0; i < m->nested_type_count(); ++i) n += CountMessageTypes(m->nested_type(i));
  return n;
}

// Reports each row missing from `got` and each row not in `want`.
template <typename Row>
void ExpectSameRows(std::vector<Row> got, std::vector<Row> want) {
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  std::vector<Row> missing, unexpected;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(),
                      std::back_inserter(unexpected));
  for (const Row& r : missing) ADD_FAILURE() << "missing or changed: " << r;
  for (const Row& r : unexpected) ADD_FAILURE() << "not in the contract: " << r;
}

class SchemaTest : public ::testing::Test {
 protected:
  const FileDescriptor* file_ = RegisterSchema();
};

TEST_F(SchemaTest, FileIsOneSelfContainedProto3Package) {
  EXPECT_EQ(file_->name(), "tolvin/egress/v1/event.proto");
  EXPECT_EQ(file_->package(), "tolvin.egress.v1");
  EXPECT_EQ(file_->syntax(), FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file_->dependency_count(), 0);
  EXPECT_EQ(file_->service_count(), 0);
  EXPECT_EQ(file_->extension_count(), 0);
  EXPECT_EQ(file_->options().ByteSizeLong(), 0u) << file_->options().ShortDebugString();

  int message_types = 0;
  std::vector<std::string> messages;
  for (int i = 0; i < file_->message_type_count(); ++i) {
    messages.push_back(file_->message_type(i)->name());
    message_types += CountMessageTypes(file_->message_type(i));
  }
  EXPECT_EQ(messages, kMessageOrder);
  EXPECT_EQ(message_types, 50);

  std::vector<std::string> enums;
  for (int i = 0; i < file_->enum_type_count(); ++i) enums.push_back(file_->enum_type(i)->name());
  EXPECT_EQ(enums, kEnumOrder);
}

TEST_F(SchemaTest, FieldNumbersNamesAndTypesArePinned) {
  std::vector<FieldRow> got;
  for (int i = 0; i < file_->message_type_count(); ++i) {
    const Descriptor* m = file_->message_type(i);
    EXPECT_EQ(m->real_oneof_decl_count(), 0) << m->name();
    EXPECT_EQ(m->options().ByteSizeLong(), 0u) << m->name();
    for (int j = 0; j < m->field_count(); ++j) {
      const FieldDescriptor* f = m->field(j);
      got.push_back({m->name(), f->number(), f->name(), TypeOf(f)});
      if (j > 0) {
        EXPECT_LT(m->field(j - 1)->number(), f->number()) << m->name() << " order";
      }
      EXPECT_FALSE(f->has_default_value()) << f->full_name();
      EXPECT_EQ(f->options().ByteSizeLong(), 0u) << f->full_name();
      // Default JSON names only: the JSON encoding is part of the format too.
      EXPECT_FALSE(f->has_json_name()) << f->full_name();
      EXPECT_EQ(f->json_name(), LowerCamel(f->name())) << f->full_name();
    }
  }
  EXPECT_EQ(got.size(), 234u);
  ExpectSameRows(got, ExpectedFields());

  EXPECT_EQ(FindField("tolvin.egress.v1.Usage.cache_5m_tokens")->json_name(), "cache5mTokens");
}

TEST_F(SchemaTest, OnlyThreeScalarsHaveExplicitPresence) {
  std::set<std::string> got;
  for (int i = 0; i < file_->message_type_count(); ++i) {
    const Descriptor* m = file_->message_type(i);
    for (int j = 0; j < m->field_count(); ++j) {
      const FieldDescriptor* f = m->field(j);
      if (f->has_presence() && f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
        got.insert(f->full_name());
      }
    }
  }
  EXPECT_EQ(got, (std::set<std::string>{"tolvin.egress.v1.FileContent.after_content",
                                        "tolvin.egress.v1.FileContent.before_content",
                                        "tolvin.egress.v1.Process.exit_code"}));
}

TEST_F(SchemaTest, MapEntriesAreNestedInTheirOwners) {
  struct Case {
    std::string field, entry, key, value;
  };
  const Case cases[] = {
      {"tolvin.egress.v1.Processing.redaction_hits",
       "tolvin.egress.v1.Processing.RedactionHitsEntry", "string", "uint32"},
      {"tolvin.egress.v1.DeviceHealth.spool_dropped_by_reason",
       "tolvin.egress.v1.DeviceHealth.SpoolDroppedByReasonEntry", "string", "int64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const FieldDescriptor* f = FindField(c.field);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->is_map());
    const Descriptor* entry = f->message_type();
    EXPECT_EQ(entry->full_name(), c.entry);
    EXPECT_EQ(entry->map_key()->number(), 1);
    EXPECT_EQ(entry->map_key()->type_name(), c.key);
    EXPECT_EQ(entry->map_value()->number(), 2);
    EXPECT_EQ(entry->map_value()->type_name(), c.value);
  }
}

TEST_F(SchemaTest, ReservedNumbersAndNamesArePinned) {
  for (int i = 0; i < file_->message_type_count(); ++i) {
    const Descriptor* m = file_->message_type(i);
    SCOPED_TRACE(m->name());
    auto it = kReserved.find(m->name());
    const Reserved want = it == kReserved.end() ? Reserved{} : it->second;
    EXPECT_EQ(ReservedNumbers(m), want.numbers);
    std::vector<std::string> names;
    for (int j = 0; j < m->reserved_name_count(); ++j) names.push_back(m->reserved_name(j));
    EXPECT_EQ(names, want.names);

    // A retired number must be reserved, never left as a silent gap.
    std::set<int> used;
    int max = 0;
    for (int j = 0; j < m->field_count(); ++j) {
      used.insert(m->field(j)->number());
      max = std::max(max, m->field(j)->number());
    }
    for (int n = 1; n < max; ++n) {
      if (used.count(n) == 0) {
        EXPECT_TRUE(m->IsReservedNumber(n)) << "gap at " << n;
      }
    }
  }
}

TEST_F(SchemaTest, EnumValuesArePinned) {
  std::vector<EnumRow> got;
  for (int i = 0; i < file_->enum_type_count(); ++i) {
    const EnumDescriptor* e = file_->enum_type(i);
    EXPECT_EQ(e->options().ByteSizeLong(), 0u) << e->name();
    for (int j = 0; j < e->value_count(); ++j) {
      got.push_back({e->name(), e->value(j)->number(), e->value(j)->name()});
      EXPECT_EQ(e->value(j)->options().ByteSizeLong(), 0u) << e->value(j)->name();
    }
  }
  ExpectSameRows(got, ExpectedEnumValues());
}

}  // namespace
}  // namespace tolvin::eventpb
