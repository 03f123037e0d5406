#include "tools/vscode/profile.h"

#include <optional>

#include "base/word_list.h"
#include "tools/hookprofile/shapes.h"

namespace tolvin::vscode {
namespace {

using hookprofile::Payload;

struct PatchInput {
  std::string input;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("input", &PatchInput::input));
  }
};

struct FilePathCamel {
  std::string file_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("filePath", &FilePathCamel::file_path));
  }
};

struct MultiReplaceInput {
  std::vector<FilePathCamel> replacements;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("replacements", &MultiReplaceInput::replacements));
  }
};

struct RerouteProbe {
  std::optional<std::string> hook_event_name;
  // Raw, so that its type matters only when it is the name consulted.
  json::RawValue hook_event_name_camel;
  json::RawValue session_id;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hook_event_name", &RerouteProbe::hook_event_name),
                        json::Field("hookEventName", &RerouteProbe::hook_event_name_camel),
                        json::Field("sessionId", &RerouteProbe::session_id));
  }
};

constexpr WordList kEvents = {
    "SessionStart",  "UserPromptSubmit", "PreToolUse", "PostToolUse",
    "SubagentStart", "SubagentStop",     "Stop",       "PreCompact",
};

std::vector<std::string> Paths(Payload& payload, bool after) {
  hookprofile::ToolPayload v;
  if (!hookprofile::DecodeRoot(payload, &v)) return {};
  if (v.tool_name == "apply_patch") {
    PatchInput in;
    if (!hookprofile::DecodeSub(v.tool_input, &in)) return {};
    return hookprofile::PatchSide(in.input, after);
  }
  if (v.tool_name == "multi_replace_string_in_file") {
    MultiReplaceInput in;
    if (!hookprofile::DecodeSub(v.tool_input, &in)) return {};
    std::vector<std::string> paths;
    for (FilePathCamel& r : in.replacements) paths.push_back(std::move(r.file_path));
    return hookprofile::Dedupe(std::move(paths));
  }
  if ((after && v.tool_name == "create_file") ||
      hookprofile::OneOf(
          v.tool_name, {"edit_notebook_file", "insert_edit_into_file", "replace_string_in_file"})) {
    FilePathCamel in;
    if (!hookprofile::DecodeSub(v.tool_input, &in)) return {};
    return hookprofile::One(std::move(in.file_path));
  }
  return {};
}

hookprofile::ReadPathsFunc ReadPaths(std::string_view event) {
  return hookprofile::PrePostPaths<Paths>(event, "PreToolUse", "PostToolUse");
}

std::optional<std::string> ApplyPatchText(std::string_view event, Payload& payload) {
  if (event != "PreToolUse" && event != "PostToolUse") return std::nullopt;
  hookprofile::ToolPayload v;
  PatchInput in;
  if (!hookprofile::DecodeRoot(payload, &v) || v.tool_name != "apply_patch" ||
      !hookprofile::DecodeSub(v.tool_input, &in)) {
    return std::nullopt;
  }
  return std::move(in.input);
}

bool IsEvent(std::string_view name) {
  for (std::string_view e : kEvents) {
    if (name == e) return true;
  }
  return false;
}

// VS Code's agent chat fires through the Copilot CLI's hook route too. Its
// payloads name their event in "hook_event_name" or, in VS Code's own
// spelling, "hookEventName"; Copilot CLI payloads carry neither. A payload
// with "hook_event_name" and a "sessionId" is Copilot's; one with only
// "hookEventName" is VS Code's whatever else it carries.
std::optional<std::string> ClaimedEvent(std::string_view event, Payload& payload) {
  if (event.empty() || event[0] < 'a' || event[0] > 'z') return std::nullopt;
  if (!hookprofile::HasAnyObjectKey(payload.bytes(),
                                    {"\"hook_event_name\"", "\"hookEventName\""})) {
    return std::nullopt;
  }
  // Only the byte-order mark is dropped before this decode: a payload that
  // needs more trimming than JSON's own blanks does not decode here.
  const json::Node* root = payload.Root();
  if (root == nullptr || !payload.TrimmedOnlyJSONBlanks()) return std::nullopt;
  RerouteProbe p;
  if (!json::Decode(*root, &p).ok()) return std::nullopt;
  if (p.hook_event_name) {
    if (!p.session_id.empty() || !IsEvent(*p.hook_event_name)) return std::nullopt;
    return std::move(*p.hook_event_name);
  }
  std::string name;
  if (p.hook_event_name_camel.empty() ||
      !json::Decode(p.hook_event_name_camel.text(), &name).ok() || !IsEvent(name)) {
    return std::nullopt;
  }
  return name;
}

constexpr hookprofile::SkillRoot kSkillRoots[] = {
    {hookprofile::Anchor::kProject, ".github/skills"},
    {hookprofile::Anchor::kHome, ".copilot/skills"},
};

}  // namespace

constinit const hookprofile::HookProfile kHookProfile{
    .slug = kSlug,
    .read_paths = ReadPaths,
    .apply_patch_text = ApplyPatchText,
    .claim = {.via = "copilot", .event = ClaimedEvent},
    .skill_roots = kSkillRoots,
    .prompt_refs = {.hash_refs = true},
};

}  // namespace tolvin::vscode
