#include "tools/codex/profile.h"

#include "tools/hookprofile/shapes.h"

namespace tolvin::codex {
namespace {

using hookprofile::Payload;

struct CodexInput {
  std::string command;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("command", &CodexInput::command));
  }
};
struct CodexPayload {
  std::string tool_name;
  CodexInput tool_input;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("tool_name", &CodexPayload::tool_name),
                        json::Field("tool_input", &CodexPayload::tool_input));
  }
};

std::optional<std::string> PatchText(Payload& payload) {
  CodexPayload c;
  if (!hookprofile::DecodeRoot(payload, &c) || c.tool_name != "apply_patch") return std::nullopt;
  return std::move(c.tool_input.command);
}

std::vector<std::string> Paths(Payload& p, bool after) {
  std::optional<std::string> patch = PatchText(p);
  return patch ? hookprofile::PatchSide(*patch, after) : std::vector<std::string>();
}

hookprofile::ReadPathsFunc ReadPaths(std::string_view event) {
  return hookprofile::PrePostPaths<Paths>(event, "PreToolUse", "PostToolUse");
}

std::optional<std::string> ApplyPatchText(std::string_view event, Payload& payload) {
  if (event != "PreToolUse" && event != "PostToolUse") return std::nullopt;
  return PatchText(payload);
}

constexpr hookprofile::SkillRoot kSkillRoots[] = {
    {hookprofile::Anchor::kProject, ".agents/skills"},
    {hookprofile::Anchor::kHome, ".agents/skills"},
    {hookprofile::Anchor::kHome, ".codex/skills"},
    {hookprofile::Anchor::kSystem, "/etc/codex/skills"},
};

}  // namespace

constinit const hookprofile::HookProfile kHookProfile{
    .slug = kSlug,
    .read_paths = ReadPaths,
    .apply_patch_text = ApplyPatchText,
    .skill_roots = kSkillRoots,
    .prompt_refs = {.bare_paths = true},
};

}  // namespace tolvin::codex
