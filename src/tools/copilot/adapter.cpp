#include "tools/copilot/adapter.h"

#include "base/strings.h"
#include "intake/adapterkit/adapterkit.h"
#include "tools/copilot/payload.h"

namespace tolvin::copilot {
namespace {

using internal::Payload;
using transform::Mapping;

constexpr adapterkit::HookKind kKinds[] = {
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

// Every mapper starts from the conversation, the working directory and an
// empty body.
Mapping Base(const Payload& p) {
  Mapping m;
  m.gen_ai.emplace().set_conversation_id(p.session_id);
  if (!p.cwd.empty()) m.context.emplace().set_cwd(p.cwd);
  m.body.emplace();
  return m;
}

Mapping MapSessionStart(const Payload& p) {
  Mapping m = Base(p);
  if (!p.source.empty()) m.session_lifecycle.emplace().set_source(p.source);
  return m;
}

Mapping MapSessionEnd(const Payload& p) {
  Mapping m = Base(p);
  if (!p.reason.empty()) m.session_lifecycle.emplace().set_reason(p.reason);
  return m;
}

Mapping MapCompaction(const Payload& p) {
  Mapping m = Base(p);
  if (!p.trigger.empty()) m.compaction.emplace().set_trigger(p.trigger);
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
  return m;
}

Mapping MapAgentTurn(const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationChat));
  return m;
}

// Start and stop alike; only a stop is given a subagent summary.
Mapping MapSubagent(const transform::Input& in, const Payload& p) {
  Mapping m = Base(p);
  m.gen_ai->set_operation_name(std::string(adapterkit::kOperationInvokeAgent));
  m.gen_ai->set_agent_name(p.agent_name);
  if (!p.transcript_path.empty()) m.subagent.emplace().set_transcript_path(p.transcript_path);
  if (!in.subagent_summary.final_message.empty()) {
    m.body->mutable_subagent()->set_transcript_summary(in.subagent_summary.final_message);
  }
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
    case v1::EVENT_NAME_TOOL_USE_FAILED:
      return internal::MapToolFailure(p);
    case v1::EVENT_NAME_AGENT_TURN_COMPLETED:
      return MapAgentTurn(p);
    case v1::EVENT_NAME_SUBAGENT_STARTED:
    case v1::EVENT_NAME_SUBAGENT_COMPLETED:
      return MapSubagent(in, p);
    case v1::EVENT_NAME_CONTEXT_COMPACTION_STARTED:
      return MapCompaction(p);
    default:
      return std::nullopt;
  }
}

}  // namespace

namespace internal {

bool Payload::Succeeded() const {
  return !tool_result || tool_result->result_type.empty() || tool_result->result_type == "success";
}

const std::string& Payload::ResultText() const {
  static const std::string kNone;
  return tool_result ? tool_result->text_result_for_llm : kNone;
}

std::string ToolArgsText(const json::RawValue& raw) {
  const std::string_view text = TrimSpace(raw.text());
  if (text.empty() || text == "null") return "";
  if (text.starts_with('"')) {
    std::string inner;
    if (json::Decode(text, &inner).ok()) return TrimSpace(inner).empty() ? "" : inner;
  }
  std::string compact = json::CompactJSON(text);
  return compact.empty() ? std::string(text) : compact;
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
  return adapterkit::Map<Payload>(
      input, name,
      [](const transform::Input& in, const Payload& p,
         v1::EventName n) -> Result<std::optional<Mapping>> { return MapFamily(in, p, n); },
      [](const Payload& p) { return p.session_id; });
}

std::string_view ToolType(std::string_view n) {
  if (n.starts_with("mcp__")) return adapterkit::kToolTypeMcp;
  if (n == "glob" || n == "grep" || n == "search") return adapterkit::kToolTypeSearch;
  if (n == "view" || n == "read") return adapterkit::kToolTypeFileRead;
  if (n == "bash" || n == "shell") return adapterkit::kToolTypeCommand;
  if (n == "edit" || n == "write" || n == "create" || n == "apply_patch") {
    return adapterkit::kToolTypeFileEdit;
  }
  return adapterkit::kToolTypeFunction;
}

}  // namespace tolvin::copilot
