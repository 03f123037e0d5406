#include "tools/claude/profile.h"

#include "tools/hookprofile/shapes.h"

namespace tolvin::claude {
namespace {

using hookprofile::Payload;

// The members that may name a Claude Code tool's file.
struct FileMembers {
  std::string file_path;
  std::string file_path_camel;
  std::string notebook_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("file_path", &FileMembers::file_path),
                        json::Field("filePath", &FileMembers::file_path_camel),
                        json::Field("notebook_path", &FileMembers::notebook_path));
  }
};

struct ResponseFile {
  hookprofile::Sub file;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("file", &ResponseFile::file));
  }
};

// The file a tool's input or response names: its "file_path", else
// "filePath", else "notebook_path"; none for a value that is not an object.
std::string FileMember(const json::Node& node) {
  FileMembers m;
  if (!json::Decode(node, &m).ok()) return std::string();
  if (!m.file_path.empty()) return m.file_path;
  if (!m.file_path_camel.empty()) return m.file_path_camel;
  return m.notebook_path;
}

std::vector<std::string> InBandEditPaths(std::string_view event, Payload& payload) {
  if (event != "PostToolUse") return {};
  hookprofile::ToolPayload c;
  if (!hookprofile::DecodeRoot(payload, &c)) return {};
  if (!hookprofile::OneOf(c.tool_name, {"Write", "Edit", "MultiEdit", "NotebookEdit"})) return {};
  if (c.tool_input.node) {
    if (std::string p = FileMember(*c.tool_input.node); !p.empty()) return {std::move(p)};
  }
  if (!c.tool_response.node) return {};
  // Some versions send the response as a JSON text inside a string.
  std::optional<json::Document> inner;
  json::Node response = *c.tool_response.node;
  if (response.is_string()) {
    const std::string_view text = hookprofile::internal::TrimSpace(response.AsString());
    if (text.starts_with("{") || text.starts_with("[")) {
      tolvin::Result<json::Document> doc = json::ParseBorrowed(text);
      if (doc.ok()) {
        inner.emplace(std::move(doc).value());
        response = inner->root();
      }
    }
  }
  if (std::string p = FileMember(response); !p.empty()) return {std::move(p)};
  ResponseFile rf;
  if (!json::Decode(response, &rf).ok() || !rf.file.node) return {};
  return hookprofile::One(FileMember(*rf.file.node));
}

constexpr std::string_view kToolOutputEvents[] = {"PostToolUse"};

constexpr hookprofile::SkillRoot kSkillRoots[] = {
    {hookprofile::Anchor::kSystem, "/etc/claude-code/.claude/skills"},
    {hookprofile::Anchor::kHome, ".claude/skills"},
    {hookprofile::Anchor::kProject, ".claude/skills"},
};

}  // namespace

constinit const hookprofile::HookProfile kHookProfile{
    .slug = kSlug,
    .tool_output_events = kToolOutputEvents,
    .in_band_edit_paths = InBandEditPaths,
    .skill_roots = kSkillRoots,
};

}  // namespace tolvin::claude
