#include "tools/codex/adapter.h"

#include "intake/adapterkit/adapterkit.h"
#include "tools/codex/payload.h"

namespace tolvin::codex {
namespace {

using internal::Payload;
using transform::Mapping;

constexpr adapterkit::HookKind kKinds[] = {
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

// Every mapper starts from the conversation and an empty body.
Mapping Base(const Payload& p) {
  Mapping m;
  m.gen_ai.emplace().set_conversation_id(p.session_id);
  m.body.emplace();
  return m;
}

std::optional<v1::Context> WorkContext(const Payload& p) {
  if (p.cwd.empty() && p.permission_mode.empty()) return std::nullopt;
  v1::Context c;
  c.set_cwd(p.cwd);
  c.set_permission_mode(p.permission_mode);
  return c;
}

// The turn the event belongs to; with `stop` also whether a stop hook keeps
// the turn going.
std::optional<v1::AgentTurn> Turn(const Payload& p, bool stop) {
  const bool stop_hook_active = stop && p.stop_hook_active;
  if (p.turn_id.empty() && !stop_hook_active) return std::nullopt;
  v1::AgentTurn t;
  t.set_turn_id(p.turn_id);
  t.set_stop_hook_active(stop_hook_active);
  return t;
}

void AddMessage(google::protobuf::RepeatedPtrField<v1::Message>* list, const char* role,
                const std::string& content) {
  v1::Message* msg = list->Add();
  msg->set_role(role);
  msg->set_content(content);
}

void AddAssistantOutput(const Payload& p, Mapping& m) {
  if (p.last_assistant_message.empty()) return;
  AddMessage(m.body->mutable_gen_ai()->mutable_output_messages(), "assistant",
             p.last_assistant_message);
}

Mapping MapSessionStart(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_request_model(p.model);
  m.context = WorkContext(p);
  if (!p.source.empty()) m.session_lifecycle.emplace().set_source(p.source);
  return m;
}

Mapping MapSessionEnd(const Payload& p) {
  Mapping m = Base(p);
  if (!p.cwd.empty()) m.context.emplace().set_cwd(p.cwd);
  if (!p.reason.empty()) m.session_lifecycle.emplace().set_reason(p.reason);
  return m;
}

Mapping MapUserPrompt(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  m.gen_ai->set_request_model(p.model);
  m.gen_ai->set_agent_id(p.agent_id);
  m.gen_ai->set_agent_name(p.agent_type);
  m.context = WorkContext(p);
  m.agent_turn = Turn(p, /*stop=*/false);
  if (!p.prompt.empty()) {
    AddMessage(m.body->mutable_gen_ai()->mutable_input_messages(), "user", p.prompt);
  }
  return m;
}

Mapping MapAgentTurn(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  m.gen_ai->set_request_model(p.model);
  m.context = WorkContext(p);
  m.agent_turn = Turn(p, /*stop=*/true);
  AddAssistantOutput(p, m);
  return m;
}

// An interrupted turn is a turn all the same, known or not.
Mapping MapInterrupt(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  m.gen_ai->set_request_model(p.model);
  m.context = WorkContext(p);
  m.agent_turn.emplace();
  m.agent_turn->set_turn_id(p.turn_id);
  m.agent_turn->set_status("interrupt");
  return m;
}

Mapping MapCompaction(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_request_model(p.model);
  m.gen_ai->set_agent_id(p.agent_id);
  m.gen_ai->set_agent_name(p.agent_type);
  m.context = WorkContext(p);
  m.agent_turn = Turn(p, /*stop=*/false);
  if (!p.trigger.empty()) m.compaction.emplace().set_trigger(p.trigger);
  return m;
}

Mapping MapSubagent(const Payload& p, v1::EventName name) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationInvokeAgent));
  m.gen_ai->set_agent_id(p.agent_id);
  m.gen_ai->set_agent_name(p.agent_type);
  m.gen_ai->set_request_model(p.model);
  m.subagent.emplace();
  m.subagent->set_generation_id(p.agent_id);
  m.subagent->set_transcript_path(p.agent_transcript_path);
  m.context = WorkContext(p);
  m.agent_turn = Turn(p, /*stop=*/true);
  if (name == v1::EVENT_NAME_SUBAGENT_COMPLETED) AddAssistantOutput(p, m);
  return m;
}

std::optional<Mapping> MapFamily(const transform::Input& in, const Payload& p, v1::EventName name) {
  switch (name) {
    case v1::EVENT_NAME_SESSION_STARTED:
      return MapSessionStart(p);
    case v1::EVENT_NAME_SESSION_ENDED:
      return MapSessionEnd(p);
    case v1::EVENT_NAME_USER_PROMPT_SUBMITTED:
      return MapUserPrompt(p);
    case v1::EVENT_NAME_TOOL_USE_STARTED:
    case v1::EVENT_NAME_TOOL_USE_COMPLETED:
      return internal::MapToolUse(in, p, name);
    case v1::EVENT_NAME_TOOL_USE_PERMISSION_REQUESTED:
      return internal::MapPermission(p);
    case v1::EVENT_NAME_AGENT_TURN_COMPLETED:
      return in.entry.event == "Interrupt" ? MapInterrupt(p) : MapAgentTurn(p);
    case v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED:
    case v1::EVENT_NAME_CONTEXT_COMPACTION_COMPLETED:
      return MapCompaction(p);
    case v1::EVENT_NAME_SUBAGENT_STARTED:
    case v1::EVENT_NAME_SUBAGENT_COMPLETED:
      return MapSubagent(p, name);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup) {
  return std::make_shared<Adapter>(Options{.home = setup.home,
                                           .placement = setup.placement,
                                           .env = setup.env,
                                           .record_trust = setup.on_user_request,
                                           .force = setup.force,
                                           .report_switched_off = setup.on_user_request,
                                           .system_root = setup.system_root});
}

transform::Classification Adapter::Classify(std::string_view hook_event) const {
  return adapterkit::Classify(kKinds, hook_event);
}

Result<Mapping> Adapter::Map(const transform::Input& input, v1::EventName name) const {
  auto families = [](const transform::Input& in, const Payload& p,
                     v1::EventName n) -> Result<std::optional<Mapping>> {
    return MapFamily(in, p, n);
  };
  return adapterkit::Map<Payload>(input, name, families,
                                  [](const Payload& p) { return p.session_id; });
}

std::string_view ToolType(std::string_view n) {
  if (n.starts_with("mcp__")) return adapterkit::kToolTypeMcp;
  for (std::string_view s : {"Bash", "Shell", "local_shell"}) {
    if (n == s) return adapterkit::kToolTypeCommand;
  }
  for (std::string_view s : {"Glob", "Grep", "search", "list_dir"}) {
    if (n == s) return adapterkit::kToolTypeSearch;
  }
  for (std::string_view s : {"Read", "view", "read_file"}) {
    if (n == s) return adapterkit::kToolTypeFileRead;
  }
  if (n == "apply_patch") return adapterkit::kToolTypeFileEdit;
  return adapterkit::kToolTypeFunction;
}

}  // namespace tolvin::codex
