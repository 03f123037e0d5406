#include "tools/claude/adapter.h"

#include "intake/adapterkit/adapterkit.h"
#include "tools/claude/payload.h"

namespace tolvin::claude {
namespace {

using internal::Payload;
using transform::Mapping;

constexpr adapterkit::HookKind kKinds[] = {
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

// Every mapper fills the mapping it is given (where the adapter returns it:
// a move of a Mapping swaps every message it holds), starting from the
// conversation and an empty body. The payload is decoded for its mapping
// alone, so the texts a mapper reads once are moved out of it.
void Base(Payload& p, Mapping& m) {
  m.gen_ai.emplace().set_conversation_id(std::move(p.session_id));
  m.body.emplace();
}

void PromptContext(Payload& p, Mapping& m) {
  if (p.cwd.empty() && p.permission_mode.empty()) return;
  v1::Context& c = m.context.emplace();
  c.set_cwd(std::move(p.cwd));
  c.set_permission_mode(std::move(p.permission_mode));
}

// `content` by value: a caller done with its text moves it in.
v1::Message* AddMessage(google::protobuf::RepeatedPtrField<v1::Message>* list, const char* role,
                        std::string content) {
  v1::Message* msg = list->Add();
  msg->set_role(role);
  msg->set_content(std::move(content));
  return msg;
}

void MapSessionStart(Payload& p, Mapping& m) {
  Base(p, m);
  PromptContext(p, m);
  if (!p.source.empty()) m.session_lifecycle.emplace().set_source(p.source);
}

// The prompt moves into its message: the payload is decoded for this mapping
// alone, and a prompt is often kilobytes.
void MapUserPrompt(Payload& p, Mapping& m) {
  Base(p, m);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  PromptContext(p, m);
  if (!p.prompt.empty()) {
    AddMessage(m.body->mutable_gen_ai()->mutable_input_messages(), "user", std::move(p.prompt));
  }
}

void MapAgentTurn(const transform::Input& in, Payload& p, Mapping& m) {
  Base(p, m);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  PromptContext(p, m);
  const std::string& turn_id = in.session_summary.turn_id;
  if (p.stop_hook_active || !turn_id.empty()) {
    m.agent_turn.emplace();
    m.agent_turn->set_stop_hook_active(p.stop_hook_active);
    m.agent_turn->set_turn_id(turn_id);
  }
  if (!p.last_assistant_message.empty()) {
    AddMessage(m.body->mutable_gen_ai()->mutable_output_messages(), "assistant",
               p.last_assistant_message);
  }
}

void MapSubagent(Payload& p, v1::EventName name, Mapping& m) {
  const bool completed = name == v1::EVENT_NAME_SUBAGENT_COMPLETED;
  Base(p, m);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationInvokeAgent));
  m.gen_ai->set_agent_id(p.agent_id);
  m.gen_ai->set_agent_name(p.agent_type);
  m.subagent.emplace();
  m.subagent->set_generation_id(p.agent_id);
  m.subagent->set_transcript_path(p.agent_transcript_path);
  const std::string& permission_mode = completed ? p.permission_mode : std::string();
  if (!p.cwd.empty() || !permission_mode.empty()) {
    m.context.emplace();
    m.context->set_cwd(p.cwd);
    m.context->set_permission_mode(permission_mode);
  }
  if (completed) {
    if (p.stop_hook_active) m.agent_turn.emplace().set_stop_hook_active(true);
    if (!p.last_assistant_message.empty()) {
      AddMessage(m.body->mutable_gen_ai()->mutable_output_messages(), "assistant",
                 p.last_assistant_message);
    }
  }
}

void MapCompaction(const transform::Input& in, Payload& p, Mapping& m) {
  Base(p, m);
  v1::Compaction c;
  c.set_trigger(p.trigger);
  const transform::SessionSummary& s = in.session_summary;
  if (!s.Empty()) {
    c.set_total_messages(s.total_messages);
    c.set_user_messages(s.user_messages);
    c.set_assistant_messages(s.assistant_messages);
    c.set_thinking_instances(s.thinking_instances);
    c.set_tool_calls(s.tool_calls);
    c.set_thread_depth(s.thread_depth);
    c.set_avg_thinking_length(s.avg_thinking_length);
    c.set_tool_success_rate(s.tool_success_rate);
    if (!s.session_title.empty()) {
      m.body->mutable_session_lifecycle()->set_session_title(s.session_title);
    }
  }
  if (!c.trigger().empty() || c.total_messages() != 0) m.compaction = std::move(c);
  PromptContext(p, m);
}

void MapSessionEnd(const transform::Input& in, Payload& p, Mapping& m) {
  Base(p, m);
  v1::SessionLifecycle l;
  l.set_reason(p.reason);
  const transform::SessionSummary& s = in.session_summary;
  if (!s.Empty()) {
    l.set_compact_count(s.compact_count);
    for (const std::string& t : s.compaction_triggers) l.add_compaction_triggers(t);
    for (const std::string& t : s.local_command_slugs) l.add_local_command_slugs(t);
    if (!s.agent_name.empty()) m.gen_ai->set_agent_name(s.agent_name);
    if (!s.session_title.empty() || !s.away_summaries.empty() || !s.api_errors.empty()) {
      v1::SessionContent* content = m.body->mutable_session_lifecycle();
      content->set_session_title(s.session_title);
      for (const std::string& a : s.away_summaries) content->add_away_summaries(a);
      for (const std::string& e : s.api_errors) content->add_api_errors(e);
    }
  }
  if (!l.reason().empty() || l.compact_count() != 0 || l.compaction_triggers_size() > 0 ||
      l.local_command_slugs_size() > 0) {
    m.session_lifecycle = std::move(l);
  }
  if (!p.cwd.empty()) m.context.emplace().set_cwd(p.cwd);
}

// Fills `m`; false for a kind with no mapping, `m` untouched.
bool MapFamily(const transform::Input& in, Payload& p, v1::EventName name, Mapping& m) {
  switch (name) {
    case v1::EVENT_NAME_SESSION_STARTED:
      MapSessionStart(p, m);
      return true;
    case v1::EVENT_NAME_SESSION_ENDED:
      MapSessionEnd(in, p, m);
      return true;
    case v1::EVENT_NAME_USER_PROMPT_SUBMITTED:
      MapUserPrompt(p, m);
      return true;
    case v1::EVENT_NAME_TOOL_USE_STARTED:
    case v1::EVENT_NAME_TOOL_USE_COMPLETED:
      m = internal::MapToolUse(in, p, name);
      return true;
    case v1::EVENT_NAME_TOOL_USE_FAILED:
      m = internal::MapToolFailure(p);
      return true;
    case v1::EVENT_NAME_AGENT_TURN_COMPLETED:
      MapAgentTurn(in, p, m);
      return true;
    case v1::EVENT_NAME_SUBAGENT_STARTED:
    case v1::EVENT_NAME_SUBAGENT_COMPLETED:
      MapSubagent(p, name, m);
      return true;
    case v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED:
      MapCompaction(in, p, m);
      return true;
    default:
      return false;
  }
}

}  // namespace

std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup) {
  return std::make_shared<Adapter>(Options{.home = setup.home,
                                           .placement = setup.placement,
                                           .env = setup.env,
                                           .system_root = setup.system_root});
}

transform::Classification Adapter::Classify(std::string_view hook_event) const {
  return adapterkit::Classify(kKinds, hook_event);
}

Result<Mapping> Adapter::Map(const transform::Input& input, v1::EventName name) const {
  auto families = [](const transform::Input& in, Payload& p, v1::EventName n,
                     Mapping& m) -> Result<bool> {
    if (!MapFamily(in, p, n, m)) return false;
    if (!p.effort.level.empty()) {
      if (!m.context) m.context.emplace();
      m.context->set_effort(p.effort.level);
    }
    return true;
  };
  return adapterkit::Map<Payload>(input, name, families,
                                  [](const Payload& p) { return p.session_id; });
}

std::string_view ToolType(std::string_view n) {
  if (n.size() >= 5 && n.starts_with("mcp__")) return adapterkit::kToolTypeMcp;
  for (std::string_view s : {"Glob", "Grep", "WebFetch", "WebSearch", "ToolSearch"}) {
    if (n == s) return adapterkit::kToolTypeSearch;
  }
  if (n == "Read" || n == "NotebookRead") return adapterkit::kToolTypeFileRead;
  for (std::string_view s : {"Edit", "Write", "MultiEdit", "NotebookEdit"}) {
    if (n == s) return adapterkit::kToolTypeFileEdit;
  }
  if (n == "Bash" || n == "BashOutput" || n == "KillShell") return adapterkit::kToolTypeCommand;
  return adapterkit::kToolTypeFunction;
}

}  // namespace tolvin::claude
