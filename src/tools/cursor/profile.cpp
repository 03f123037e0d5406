#include "tools/cursor/profile.h"

#include "tools/hookprofile/shapes.h"

namespace tolvin::cursor {
namespace {

using hookprofile::Payload;

std::vector<std::string> Paths(Payload& payload) {
  hookprofile::ToolPayload c;
  if (!hookprofile::DecodeRoot(payload, &c) || !c.tool_input.node) return {};
  if (!hookprofile::OneOf(c.tool_name, {"Edit", "Write", "Create", "MultiEdit"})) return {};
  hookprofile::FilePathInput in;
  if (!hookprofile::DecodeSub(c.tool_input, &in)) return {};
  return hookprofile::One(std::move(in.file_path));
}

hookprofile::ReadPathsFunc ReadPaths(std::string_view event) {
  if (event == "preToolUse" || event == "postToolUse") return Paths;
  return nullptr;
}

// A deletion is attributed though nothing is left to read.
std::optional<std::vector<std::string>> EditPaths(std::string_view event, Payload& payload) {
  if (event != "postToolUse") return std::nullopt;
  hookprofile::ToolPayload c;
  hookprofile::FilePathInput in;
  if (hookprofile::DecodeRoot(payload, &c) &&
      hookprofile::OneOf(c.tool_name, {"Edit", "Write", "Create", "Delete", "MultiEdit"}) &&
      hookprofile::DecodeSub(c.tool_input, &in)) {
    return hookprofile::One(std::move(in.file_path));
  }
  return std::nullopt;
}

constexpr hookprofile::SkillRoot kSkillRoots[] = {
    {hookprofile::Anchor::kProject, ".cursor/skills"},
    {hookprofile::Anchor::kHome, ".cursor/skills"},
};

}  // namespace

constinit const hookprofile::HookProfile kHookProfile{
    .slug = kSlug,
    .read_paths = ReadPaths,
    .edit_paths = EditPaths,
    .own_payload_key = "\"cursor_version\"",
    .skill_roots = kSkillRoots,
    .prompt_refs = {.bare_paths = true},
};

}  // namespace tolvin::cursor
