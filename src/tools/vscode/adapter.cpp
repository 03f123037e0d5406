#include "tools/vscode/adapter.h"

#include "intake/adapterkit/adapterkit.h"
#include "tools/vscode/payload.h"
#include "tools/vscode/skills.h"

namespace tolvin::vscode {
namespace {

using internal::Payload;
using transform::Mapping;

constexpr adapterkit::HookKind kKinds[] = {
    {"SessionStart", v1::EVENT_NAME_SESSION_STARTED},
    {"UserPromptSubmit", v1::EVENT_NAME_USER_PROMPT_SUBMITTED},
    {"PreToolUse", v1::EVENT_NAME_TOOL_USE_STARTED},
    {"PostToolUse", v1::EVENT_NAME_TOOL_USE_COMPLETED},
    {"Stop", v1::EVENT_NAME_AGENT_TURN_COMPLETED},
    {"SubagentStart", v1::EVENT_NAME_SUBAGENT_STARTED},
    {"SubagentStop", v1::EVENT_NAME_SUBAGENT_COMPLETED},
    {"PreCompact", v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED},
};

constexpr std::int32_t kSeverity = 9;

// Every mapper starts from the conversation, the working directory and an
// empty body.
Mapping Base(const Payload& p) {
  Mapping m;
  m.gen_ai.emplace().set_conversation_id(p.conversation_id());
  if (!p.cwd.empty()) m.context.emplace().set_cwd(p.cwd);
  m.body.emplace();
  return m;
}

Mapping MapSessionStart(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_request_model(p.model);
  if (!p.source.empty()) m.session_lifecycle.emplace().set_source(p.source);
  return m;
}

Mapping MapUserPrompt(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  if (!p.prompt.empty()) {
    v1::Message* msg = m.body->mutable_gen_ai()->add_input_messages();
    msg->set_role("user");
    msg->set_content(p.prompt);
  }
  if (std::optional<std::string> skill = SlashCommandName(p.prompt)) {
    m.extra.push_back(
        {.name = v1::EVENT_NAME_SKILL_INVOKED, .severity = kSeverity, .skill_name = *skill});
  }
  return m;
}

Mapping MapAgentTurn(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  if (p.stop_hook_active) m.agent_turn.emplace().set_stop_hook_active(true);
  return m;
}

Mapping MapSubagent(const transform::Input& in, const Payload& p, v1::EventName name) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationInvokeAgent));
  m.gen_ai->set_agent_id(p.agent_id);
  m.gen_ai->set_agent_name(p.agent_type);
  m.subagent.emplace().set_generation_id(p.agent_id);
  if (name == v1::EVENT_NAME_SUBAGENT_COMPLETED && p.stop_hook_active) {
    m.agent_turn.emplace().set_stop_hook_active(true);
  }
  if (!in.subagent_summary.final_message.empty()) {
    m.body->mutable_subagent()->set_transcript_summary(in.subagent_summary.final_message);
  }
  return m;
}

Mapping MapCompaction(const Payload& p) {
  Mapping m = Base(p);
  if (!p.trigger.empty()) m.compaction.emplace().set_trigger(p.trigger);
  return m;
}

std::optional<Mapping> MapFamily(const transform::Input& in, const Payload& p, v1::EventName name) {
  switch (name) {
    case v1::EVENT_NAME_SESSION_STARTED:
      return MapSessionStart(p);
    case v1::EVENT_NAME_USER_PROMPT_SUBMITTED:
      return MapUserPrompt(p);
    case v1::EVENT_NAME_TOOL_USE_STARTED:
    case v1::EVENT_NAME_TOOL_USE_COMPLETED:
      return internal::MapToolUse(in, p, name);
    case v1::EVENT_NAME_AGENT_TURN_COMPLETED:
      return MapAgentTurn(p);
    case v1::EVENT_NAME_SUBAGENT_STARTED:
    case v1::EVENT_NAME_SUBAGENT_COMPLETED:
      return MapSubagent(in, p, name);
    case v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED:
      return MapCompaction(p);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup) {
  return std::make_shared<Adapter>(Options{.home = setup.home,
                                           .placement = setup.placement,
                                           .env = setup.env,
                                           .force = setup.force,
                                           .report_switched_off = setup.on_user_request});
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
                                  [](const Payload& p) { return p.conversation_id(); });
}

Result<bool> Adapter::Detect(const Context& ctx) const { return wiring_.Detect(ctx); }

Status Adapter::Wire(const Context& ctx, adapter::CaptureOutcome* result) const {
  return wiring_.Wire(ctx, result);
}

Status Adapter::Unwire(const Context& ctx, adapter::CaptureOutcome* result) const {
  return wiring_.Unwire(ctx, result);
}

std::string_view ToolType(std::string_view n) {
  if (n == "list_dir") return adapterkit::kToolTypeSearch;
  if (n == "read_file") return adapterkit::kToolTypeFileRead;
  for (std::string_view s :
       {"apply_patch", "create_file", "edit_notebook_file", "insert_edit_into_file",
        "replace_string_in_file", "multi_replace_string_in_file"}) {
    if (n == s) return adapterkit::kToolTypeFileEdit;
  }
  if (n == "run_in_terminal") return adapterkit::kToolTypeCommand;
  return adapterkit::kToolTypeFunction;
}

}  // namespace tolvin::vscode
