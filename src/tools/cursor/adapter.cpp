#include "tools/cursor/adapter.h"

#include "base/reported_ms.h"
#include "base/strings.h"
#include "intake/adapterkit/adapterkit.h"
#include "tools/cursor/payload.h"

namespace tolvin::cursor {
namespace {

using internal::Payload;
using transform::Mapping;

// In wiring order.
constexpr adapterkit::HookKind kKinds[] = {
    {"sessionStart", v1::EVENT_NAME_SESSION_STARTED, 9},
    {"sessionEnd", v1::EVENT_NAME_SESSION_ENDED, 9},
    {"beforeSubmitPrompt", v1::EVENT_NAME_USER_PROMPT_SUBMITTED, 9},
    {"beforeShellExecution", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
    {"afterShellExecution", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
    {"beforeReadFile", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
    {"preToolUse", v1::EVENT_NAME_TOOL_USE_STARTED, 9},
    {"postToolUse", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
    {"postToolUseFailure", v1::EVENT_NAME_TOOL_USE_FAILED, 17},
    {"afterFileEdit", v1::EVENT_NAME_FILE_EDIT_OBSERVED, 9},
    {"afterMCPExecution", v1::EVENT_NAME_TOOL_USE_COMPLETED, 9},
    {"afterAgentResponse", v1::EVENT_NAME_AGENT_TURN_COMPLETED, 9},
    {"afterAgentThought", v1::EVENT_NAME_AGENT_TURN_THOUGHT, 9},
    {"preCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED, 9},
    {"subagentStart", v1::EVENT_NAME_SUBAGENT_STARTED, 9},
    {"subagentStop", v1::EVENT_NAME_SUBAGENT_COMPLETED, 9},
};

// The first "reasoning" with a value, else the last "reasoning_effort" when
// it has one, else the last "effort".
std::string EffortOf(const Payload& p) {
  const std::string* reasoning_effort = nullptr;
  const std::string* effort = nullptr;
  for (const internal::ModelParam& m : p.model_params) {
    if (m.id == "reasoning" && !m.value.empty()) return m.value;
    if (m.id == "reasoning_effort") reasoning_effort = &m.value;
    if (m.id == "effort") effort = &m.value;
  }
  if (reasoning_effort && !reasoning_effort->empty()) return *reasoning_effort;
  return effort ? *effort : std::string();
}

Mapping Base(const Payload& p) {
  Mapping m;
  m.gen_ai.emplace().set_conversation_id(internal::ConversationId(p));
  m.body.emplace();
  return m;
}

// Attached only when one of its fields is set; Cursor sends neither a
// working directory nor a permission mode.
void SetContext(Mapping& m, const Payload& p, std::string effort) {
  if (p.workspace_roots.empty() && p.composer_mode.empty() && effort.empty()) return;
  v1::Context& c = m.context.emplace();
  for (const std::string& r : p.workspace_roots) c.add_roots(r);
  c.set_composer_mode(p.composer_mode);
  c.set_effort(std::move(effort));
}

void AddMessage(google::protobuf::RepeatedPtrField<v1::Message>* list, const char* role,
                const std::string& content) {
  v1::Message* msg = list->Add();
  msg->set_role(role);
  msg->set_content(content);
}

// Cursor names the composer mode on sessionStart only, so the session's
// start carries it too.
Mapping MapSession(const Payload& p, bool start) {
  Mapping m = Base(p);
  m.gen_ai->set_request_model(p.model);
  SetContext(m, p, "");
  if (start && p.is_background_agent) m.session_lifecycle.emplace().set_source("background_agent");
  if (!start && !p.reason.empty()) m.session_lifecycle.emplace().set_reason(p.reason);
  return m;
}

Mapping MapUserPrompt(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  m.gen_ai->set_request_model(p.model);
  SetContext(m, p, EffortOf(p));
  if (!p.generation_id.empty()) m.agent_turn.emplace().set_turn_id(p.generation_id);
  if (!p.prompt.empty()) {
    AddMessage(m.body->mutable_gen_ai()->mutable_input_messages(), "user", p.prompt);
  }
  return m;
}

Mapping MapAgentTurn(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  m.gen_ai->set_request_model(p.model);
  v1::AgentTurn& t = m.agent_turn.emplace();
  t.set_turn_id(p.generation_id);
  if (p.input_tokens != 0 || p.output_tokens != 0 || p.cache_read_tokens != 0 ||
      p.cache_write_tokens != 0) {
    v1::Usage* u = t.mutable_usage();
    u->set_input_tokens(p.input_tokens);
    u->set_output_tokens(p.output_tokens);
    u->set_cache_read_tokens(p.cache_read_tokens);
    u->set_cache_write_tokens(p.cache_write_tokens);
  }
  if (!p.text.empty()) {
    AddMessage(m.body->mutable_gen_ai()->mutable_output_messages(), "assistant", p.text);
  }
  return m;
}

Mapping MapThought(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  m.gen_ai->set_request_model(p.model);
  v1::AgentTurn& t = m.agent_turn.emplace();
  t.set_turn_id(p.generation_id);
  if (p.duration_ms > 0) t.set_thinking_ms(ReportedMs(p.duration_ms).value_or(0));
  if (!p.text.empty()) m.body->mutable_agent_turn()->set_thought(p.text);
  return m;
}

Mapping MapCompaction(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_request_model(p.model);
  if (!p.trigger.empty()) {
    v1::Compaction& c = m.compaction.emplace();
    c.set_trigger(p.trigger);
    c.set_context_tokens(p.context_tokens);
    c.set_context_usage_percent(p.context_usage_percent);
    c.set_messages_to_compact(p.messages_to_compact);
    c.set_context_window_size(p.context_window_size);
    c.set_is_first_compaction(p.is_first_compaction);
  }
  return m;
}

Mapping MapSubagent(const transform::Input& in, const Payload& p, v1::EventName name) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationInvokeAgent));
  m.gen_ai->set_agent_id(p.subagent_id);
  m.gen_ai->set_agent_name(p.subagent_type);
  m.gen_ai->set_tool_call_id(p.tool_call_id.empty() ? p.subagent_id : p.tool_call_id);
  v1::Subagent& s = m.subagent.emplace();
  s.set_generation_id(p.generation_id);
  if (name != v1::EVENT_NAME_SUBAGENT_COMPLETED) return m;
  const transform::SubagentSummary& sum = in.subagent_summary;
  v1::SubagentMetrics* metrics = s.mutable_metrics();
  metrics->set_duration_ms(ReportedMs(p.duration_ms).value_or(0));
  metrics->set_model(p.model.empty() ? p.subagent_model : p.model);
  if (sum.tool_calls > 0) metrics->set_tool_calls(sum.tool_calls);
  if (sum.message_count > 0) metrics->set_message_count(sum.message_count);
  if (!sum.transcript_path.empty()) s.set_transcript_path(sum.transcript_path);
  if (!sum.final_message.empty()) {
    m.body->mutable_subagent()->set_transcript_summary(sum.final_message);
  }
  return m;
}

std::optional<Mapping> MapFamily(const transform::Input& in, const Payload& p, v1::EventName name) {
  switch (name) {
    case v1::EVENT_NAME_SESSION_STARTED:
      return MapSession(p, /*start=*/true);
    case v1::EVENT_NAME_SESSION_ENDED:
      return MapSession(p, /*start=*/false);
    case v1::EVENT_NAME_USER_PROMPT_SUBMITTED:
      return MapUserPrompt(p);
    case v1::EVENT_NAME_TOOL_USE_STARTED:
    case v1::EVENT_NAME_TOOL_USE_COMPLETED:
      return internal::MapToolUse(in, p, name);
    case v1::EVENT_NAME_TOOL_USE_FAILED:
      return internal::MapToolFailure(p);
    case v1::EVENT_NAME_AGENT_TURN_COMPLETED:
      return MapAgentTurn(p);
    case v1::EVENT_NAME_AGENT_TURN_THOUGHT:
      return MapThought(p);
    case v1::EVENT_NAME_SUBAGENT_STARTED:
    case v1::EVENT_NAME_SUBAGENT_COMPLETED:
      return MapSubagent(in, p, name);
    case v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED:
      return MapCompaction(p);
    case v1::EVENT_NAME_FILE_EDIT_OBSERVED:
      return Base(p);
    default:
      return std::nullopt;
  }
}

}  // namespace

namespace internal {

const std::string& ConversationId(const Payload& p) {
  return p.conversation_id.empty() ? p.session_id : p.conversation_id;
}

}  // namespace internal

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
  auto families = [](const transform::Input& in, const Payload& p,
                     v1::EventName n) -> Result<std::optional<Mapping>> {
    std::optional<Mapping> m = MapFamily(in, p, n);
    if (m) {
      std::string email(TrimSpace(p.user_email));
      if (!email.empty()) {
        if (!m->user) m->user.emplace();
        m->user->set_tool_email(std::move(email));
      }
    }
    return m;
  };
  return adapterkit::Map<Payload>(input, name, families,
                                  [](const Payload& p) { return internal::ConversationId(p); });
}

std::optional<std::string> Adapter::ResolveToolVersion(const spool::Entry& entry) const {
  return ToolVersion(entry);
}

std::string_view ToolType(std::string_view n) {
  if (n.starts_with("mcp__") || n.starts_with("MCP:")) return adapterkit::kToolTypeMcp;
  for (std::string_view s : {"Glob", "Grep", "Search", "ListDir", "Codebase"}) {
    if (n == s) return adapterkit::kToolTypeSearch;
  }
  if (n == "Read") return adapterkit::kToolTypeFileRead;
  for (std::string_view s : {"Bash", "Shell", "Terminal"}) {
    if (n == s) return adapterkit::kToolTypeCommand;
  }
  if (IsEditTool(n) || n == "Delete") return adapterkit::kToolTypeFileEdit;
  return adapterkit::kToolTypeFunction;
}

bool IsEditTool(std::string_view n) {
  return n == "Edit" || n == "Write" || n == "Create" || n == "MultiEdit";
}

}  // namespace tolvin::cursor
