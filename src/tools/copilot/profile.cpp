#include "tools/copilot/profile.h"

#include "tools/hookprofile/shapes.h"

namespace tolvin::copilot {
namespace {

using hookprofile::Payload;

struct CopilotPayload {
  std::string tool_name;
  hookprofile::Sub tool_args;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("toolName", &CopilotPayload::tool_name),
                        json::Field("toolArgs", &CopilotPayload::tool_args));
  }
};

struct EditArgs {
  std::string path;
  static constexpr auto JsonFields() { return json::Fields(json::Field("path", &EditArgs::path)); }
};

std::string ArgsOf(const CopilotPayload& c) {
  return c.tool_args.node ? hookprofile::internal::ArgsText(c.tool_args.node->raw())
                          : std::string();
}

std::string EditPath(const CopilotPayload& c) {
  EditArgs args;
  if (!json::Decode(ArgsOf(c), &args).ok()) return std::string();
  return args.path;
}

bool ToolUseEvent(std::string_view event) {
  return event == "preToolUse" || event == "postToolUse";
}

std::vector<std::string> Paths(Payload& payload, bool after) {
  CopilotPayload c;
  if (!hookprofile::DecodeRoot(payload, &c)) return {};
  if (c.tool_name == "edit") return hookprofile::One(EditPath(c));
  if (c.tool_name == "apply_patch") return hookprofile::PatchSide(ArgsOf(c), after);
  return {};
}

hookprofile::ReadPathsFunc ReadPaths(std::string_view event) {
  return hookprofile::PrePostPaths<Paths>(event, "preToolUse", "postToolUse");
}

std::optional<std::string> ApplyPatchText(std::string_view event, Payload& payload) {
  if (!ToolUseEvent(event)) return std::nullopt;
  CopilotPayload c;
  if (!hookprofile::DecodeRoot(payload, &c) || c.tool_name != "apply_patch") return std::nullopt;
  return ArgsOf(c);
}

std::optional<std::vector<std::string>> EditPaths(std::string_view event, Payload& payload) {
  if (!ToolUseEvent(event)) return std::nullopt;
  CopilotPayload c;
  if (hookprofile::DecodeRoot(payload, &c) && (c.tool_name == "edit" || c.tool_name == "create")) {
    return hookprofile::One(EditPath(c));
  }
  return std::nullopt;
}

constexpr std::string_view kToolOutputEvents[] = {"postToolUse"};

constexpr hookprofile::SkillRoot kSkillRoots[] = {
    {hookprofile::Anchor::kProject, ".github/skills"},
    {hookprofile::Anchor::kHome, ".copilot/skills"},
};

}  // namespace

constinit const hookprofile::HookProfile kHookProfile{
    .slug = kSlug,
    .tool_output_events = kToolOutputEvents,
    .read_paths = ReadPaths,
    .apply_patch_text = ApplyPatchText,
    .edit_paths = EditPaths,
    .base_dir_from_payload_cwd = true,
    .skill_roots = kSkillRoots,
    .version_env = "COPILOT_CLI_BINARY_VERSION",
};

}  // namespace tolvin::copilot
