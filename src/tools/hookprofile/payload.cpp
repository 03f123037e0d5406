#include "intake/hook/diskkeys/payload.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "intake/hook/diskkeys/payload_internal.h"
#include "json/json.h"
#include "platform/filepath/filepath.h"

namespace tolvin::diskkeys {
namespace {

// A member kept as the parsed value it is, so that it can be bound again
// without parsing its text a second time. JSON null leaves it absent.
struct Sub {
  std::optional<json::Node> node;
};

}  // namespace
}  // namespace tolvin::diskkeys

namespace tolvin::json {
template <>
struct Codec<diskkeys::Sub> {
  static Status Decode(const Node& node, diskkeys::Sub* out) {
    out->node = node;
    return OkStatus();
  }
  static void Encode(Writer& writer, const diskkeys::Sub&) { writer.Null(); }
};
}  // namespace tolvin::json

namespace tolvin::diskkeys {
namespace {

using internal::PatchFiles;
using internal::PatchPaths;

// ---- Payload shapes ----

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

// Cursor, VS Code and Claude Code name the tool and keep its input apart.
struct ToolPayload {
  std::string tool_name;
  Sub tool_input;
  Sub tool_response;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("tool_name", &ToolPayload::tool_name),
                        json::Field("tool_input", &ToolPayload::tool_input),
                        json::Field("tool_response", &ToolPayload::tool_response));
  }
};

struct CopilotPayload {
  std::string tool_name;
  Sub tool_args;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("toolName", &CopilotPayload::tool_name),
                        json::Field("toolArgs", &CopilotPayload::tool_args));
  }
};

struct FilePathInput {
  std::string file_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("file_path", &FilePathInput::file_path));
  }
};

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

struct EditArgs {
  std::string path;
  static constexpr auto JsonFields() { return json::Fields(json::Field("path", &EditArgs::path)); }
};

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
  Sub file;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("file", &ResponseFile::file));
  }
};

struct CwdPayload {
  std::string cwd;
  static constexpr auto JsonFields() { return json::Fields(json::Field("cwd", &CwdPayload::cwd)); }
};

struct RootsPayload {
  std::vector<std::string> workspace_roots;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("workspace_roots", &RootsPayload::workspace_roots));
  }
};

// ---- Helpers ----

bool OneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Binds the payload's value onto `out`; false when it is not JSON or a
// member does not fit.
template <typename T>
bool DecodeRoot(Payload& payload, T* out) {
  const json::Node* root = payload.Root();
  return root != nullptr && json::Decode(*root, out).ok();
}

template <typename T>
bool DecodeSub(const Sub& sub, T* out) {
  return sub.node.has_value() && json::Decode(*sub.node, out).ok();
}

std::vector<std::string> NonEmpty(std::vector<std::string> paths) {
  std::erase(paths, std::string());
  return paths;
}

std::vector<std::string> One(std::string path) {
  if (path.empty()) return {};
  return {std::move(path)};
}

// Non-empty paths, each once, at its first occurrence.
std::vector<std::string> Dedupe(std::vector<std::string> paths) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (std::string& p : paths) {
    if (p.empty() || !seen.insert(p).second) continue;
    out.push_back(std::move(p));
  }
  return out;
}

std::string ArgsOf(const CopilotPayload& c) {
  return c.tool_args.node ? internal::ArgsText(c.tool_args.node->raw()) : std::string();
}

std::string CopilotEditPath(const CopilotPayload& c) {
  EditArgs args;
  if (!json::Decode(ArgsOf(c), &args).ok()) return std::string();
  return args.path;
}

// ---- Read paths per tool ----

std::vector<std::string> CodexPaths(Payload& payload, bool after) {
  CodexPayload c;
  if (!DecodeRoot(payload, &c) || c.tool_name != "apply_patch") return {};
  PatchFiles f = PatchPaths(c.tool_input.command);
  return NonEmpty(after ? std::move(f.after) : std::move(f.before));
}
std::vector<std::string> CodexPre(Payload& p) { return CodexPaths(p, false); }
std::vector<std::string> CodexPost(Payload& p) { return CodexPaths(p, true); }

std::vector<std::string> CursorPaths(Payload& payload) {
  ToolPayload c;
  if (!DecodeRoot(payload, &c) || !c.tool_input.node) return {};
  if (!OneOf(c.tool_name, {"Edit", "Write", "Create", "MultiEdit"})) return {};
  FilePathInput in;
  if (!DecodeSub(c.tool_input, &in)) return {};
  return One(std::move(in.file_path));
}

std::vector<std::string> VSCodePaths(Payload& payload, bool after) {
  ToolPayload v;
  if (!DecodeRoot(payload, &v)) return {};
  if (v.tool_name == "apply_patch") {
    PatchInput in;
    if (!DecodeSub(v.tool_input, &in)) return {};
    PatchFiles f = PatchPaths(in.input);
    return NonEmpty(after ? std::move(f.after) : std::move(f.before));
  }
  if (v.tool_name == "multi_replace_string_in_file") {
    MultiReplaceInput in;
    if (!DecodeSub(v.tool_input, &in)) return {};
    std::vector<std::string> paths;
    for (FilePathCamel& r : in.replacements) paths.push_back(std::move(r.file_path));
    return Dedupe(std::move(paths));
  }
  if ((after && v.tool_name == "create_file") ||
      OneOf(v.tool_name,
            {"edit_notebook_file", "insert_edit_into_file", "replace_string_in_file"})) {
    FilePathCamel in;
    if (!DecodeSub(v.tool_input, &in)) return {};
    return One(std::move(in.file_path));
  }
  return {};
}
std::vector<std::string> VSCodePre(Payload& p) { return VSCodePaths(p, false); }
std::vector<std::string> VSCodePost(Payload& p) { return VSCodePaths(p, true); }

std::vector<std::string> CopilotPaths(Payload& payload, bool after) {
  CopilotPayload c;
  if (!DecodeRoot(payload, &c)) return {};
  if (c.tool_name == "edit") return One(CopilotEditPath(c));
  if (c.tool_name == "apply_patch") {
    PatchFiles f = PatchPaths(ArgsOf(c));
    return NonEmpty(after ? std::move(f.after) : std::move(f.before));
  }
  return {};
}
std::vector<std::string> CopilotPre(Payload& p) { return CopilotPaths(p, false); }
std::vector<std::string> CopilotPost(Payload& p) { return CopilotPaths(p, true); }

// The apply_patch text of a tool's pre- or post-tool-use payload; nothing
// when the call is no apply_patch or the tool has no such event.
std::optional<std::string> ApplyPatchText(std::string_view tool, std::string_view event,
                                          Payload& payload) {
  if (tool == "codex" || tool == "vscode") {
    if (event != "PreToolUse" && event != "PostToolUse") return std::nullopt;
    if (tool == "codex") {
      CodexPayload c;
      if (!DecodeRoot(payload, &c) || c.tool_name != "apply_patch") return std::nullopt;
      return std::move(c.tool_input.command);
    }
    ToolPayload v;
    PatchInput in;
    if (!DecodeRoot(payload, &v) || v.tool_name != "apply_patch" || !DecodeSub(v.tool_input, &in)) {
      return std::nullopt;
    }
    return std::move(in.input);
  }
  if (tool == "copilot" && (event == "preToolUse" || event == "postToolUse")) {
    CopilotPayload c;
    if (!DecodeRoot(payload, &c) || c.tool_name != "apply_patch") return std::nullopt;
    return ArgsOf(c);
  }
  return std::nullopt;
}

// The file a Claude Code tool's input or response names: its "file_path",
// else "filePath", else "notebook_path"; none for a value that is not an
// object.
std::string FileMember(const json::Node& node) {
  FileMembers m;
  if (!json::Decode(node, &m).ok()) return std::string();
  if (!m.file_path.empty()) return m.file_path;
  if (!m.file_path_camel.empty()) return m.file_path_camel;
  return m.notebook_path;
}

}  // namespace

// ---- Payload ----

struct Payload::Parsed {
  std::optional<json::Document> doc;
  std::optional<json::Node> root;
  bool only_json_blanks = true;
};

Payload::Payload(std::string_view bytes) : bytes_(bytes) {}
Payload::~Payload() = default;

void Payload::Parse() {
  parsed_ = std::make_unique<Parsed>();
  std::string_view text = bytes_;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string_view trimmed = internal::TrimSpace(text);
  const auto json_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const std::size_t head = static_cast<std::size_t>(trimmed.data() - text.data());
  const std::size_t tail = text.size() - head - trimmed.size();
  parsed_->only_json_blanks = std::all_of(text.begin(), text.begin() + head, json_blank) &&
                              std::all_of(text.end() - tail, text.end(), json_blank);
  // The bytes outlive the Payload, so the parse reads them in place.
  tolvin::Result<json::Document> doc = json::ParseBorrowed(trimmed);
  if (!doc.ok()) return;
  parsed_->doc.emplace(std::move(doc).value());
  parsed_->root = parsed_->doc->root();
}

const json::Node* Payload::Root() {
  if (!parsed_) Parse();
  return parsed_->root ? &*parsed_->root : nullptr;
}

bool Payload::TrimmedOnlyJSONBlanks() {
  if (!parsed_) Parse();
  return parsed_->only_json_blanks;
}

// ---- Public operations ----

ReadPathsFunc For(std::string_view tool, std::string_view event) {
  if (tool == "codex") {
    if (event == "PreToolUse") return CodexPre;
    if (event == "PostToolUse") return CodexPost;
  } else if (tool == "cursor") {
    if (event == "preToolUse" || event == "postToolUse") return CursorPaths;
  } else if (tool == "vscode") {
    if (event == "PreToolUse") return VSCodePre;
    if (event == "PostToolUse") return VSCodePost;
  } else if (tool == "copilot") {
    if (event == "preToolUse") return CopilotPre;
    if (event == "postToolUse") return CopilotPost;
  }
  return nullptr;
}

std::vector<std::string> AttributionPaths(std::string_view tool, std::string_view event,
                                          Payload& payload) {
  // An apply_patch changes its destinations and its sources, on either side
  // of the call.
  if (std::optional<std::string> patch = ApplyPatchText(tool, event, payload)) {
    PatchFiles f = PatchPaths(*patch);
    if (!f.before.empty() || !f.after.empty()) {
      std::vector<std::string> all = std::move(f.after);
      all.insert(all.end(), std::make_move_iterator(f.before.begin()),
                 std::make_move_iterator(f.before.end()));
      return Dedupe(std::move(all));
    }
  }
  // A deletion is attributed though nothing is left to read.
  if (tool == "cursor" && event == "postToolUse") {
    ToolPayload c;
    FilePathInput in;
    if (DecodeRoot(payload, &c) &&
        OneOf(c.tool_name, {"Edit", "Write", "Create", "Delete", "MultiEdit"}) &&
        DecodeSub(c.tool_input, &in)) {
      return One(std::move(in.file_path));
    }
  }
  if (tool == "copilot" && (event == "preToolUse" || event == "postToolUse")) {
    CopilotPayload c;
    if (DecodeRoot(payload, &c) && (c.tool_name == "edit" || c.tool_name == "create")) {
      return One(CopilotEditPath(c));
    }
  }
  if (ReadPathsFunc read = For(tool, event)) return NonEmpty(read(payload));
  return InBandEditPaths(tool, event, payload);
}

std::vector<std::string> AttributionPaths(std::string_view tool, std::string_view event,
                                          std::string_view payload) {
  Payload p(payload);
  return AttributionPaths(tool, event, p);
}

std::vector<std::string> InBandEditPaths(std::string_view tool, std::string_view event,
                                         Payload& payload) {
  if (tool != "claude-code" || event != "PostToolUse") return {};
  ToolPayload c;
  if (!DecodeRoot(payload, &c)) return {};
  if (!OneOf(c.tool_name, {"Write", "Edit", "MultiEdit", "NotebookEdit"})) return {};
  if (c.tool_input.node) {
    if (std::string p = FileMember(*c.tool_input.node); !p.empty()) return {std::move(p)};
  }
  if (!c.tool_response.node) return {};
  // Some versions send the response as a JSON text inside a string.
  std::optional<json::Document> inner;
  json::Node response = *c.tool_response.node;
  if (response.is_string()) {
    const std::string_view text = internal::TrimSpace(response.AsString());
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
  return One(FileMember(*rf.file.node));
}

std::string ResolveDir(std::string_view tool, Payload& payload, std::string_view working_dir) {
  if (tool == "copilot") {
    CwdPayload c;
    if (DecodeRoot(payload, &c) && filepath::IsAbs(c.cwd)) {
      return internal::SameTreeSpelling(filepath::Clean(c.cwd), working_dir);
    }
  }
  return std::string(working_dir);
}

std::vector<std::string> WorkspaceRoots(Payload& payload) {
  RootsPayload r;
  if (!DecodeRoot(payload, &r)) return {};
  return std::move(r.workspace_roots);
}

std::vector<std::string> WorkspaceRoots(std::string_view payload) {
  Payload p(payload);
  return WorkspaceRoots(p);
}

// ---- Internal ----

namespace internal {
namespace {

// The length of the Unicode space that `s` begins with; 0 when none.
std::size_t LeadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  switch (b(0)) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return 1;
    case 0xC2:  // U+0085, U+00A0
      return s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
    case 0xE1:  // U+1680
      return s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (s.size() < 3) return 0;
      if (b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
      return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// The length of the Unicode space that `s` ends with; 0 when none.
std::size_t TrailingSpace(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (LeadingSpace(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (std::size_t n = LeadingSpace(s)) s.remove_prefix(n);
  while (std::size_t n = TrailingSpace(s)) s.remove_suffix(n);
  return s;
}

std::string_view StripBOM(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return TrimSpace(s);
}

PatchFiles PatchPaths(std::string_view patch) {
  constexpr std::string_view kAdd = "*** Add File: ";
  constexpr std::string_view kDelete = "*** Delete File: ";
  constexpr std::string_view kUpdate = "*** Update File: ";
  constexpr std::string_view kMove = "*** Move to: ";
  PatchFiles out;
  // An update's destination, until the next header.
  bool has_pending = false;
  std::string pending;
  const auto flush = [&] {
    if (has_pending) out.after.push_back(std::move(pending));
    has_pending = false;
    pending.clear();
  };
  while (true) {
    const std::size_t nl = patch.find('\n');
    const std::string_view line = patch.substr(0, nl);
    if (line.starts_with(kAdd)) {
      flush();
      out.after.emplace_back(TrimSpace(line.substr(kAdd.size())));
    } else if (line.starts_with(kDelete)) {
      flush();
      out.before.emplace_back(TrimSpace(line.substr(kDelete.size())));
    } else if (line.starts_with(kUpdate)) {
      flush();
      out.before.emplace_back(TrimSpace(line.substr(kUpdate.size())));
      pending = out.before.back();
      has_pending = true;
    } else if (line.starts_with(kMove)) {
      if (has_pending) pending = std::string(TrimSpace(line.substr(kMove.size())));
    } else if (line == "*** Begin Patch" || line == "*** End Patch") {
      flush();
    }
    if (nl == std::string_view::npos) break;
    patch.remove_prefix(nl + 1);
  }
  flush();
  return out;
}

std::string ArgsText(std::string_view raw) {
  const std::string_view text = TrimSpace(raw);
  if (text.starts_with("\"")) {
    std::string decoded;
    if (json::Decode(text, &decoded).ok()) return decoded;
  }
  return std::string(text);
}

std::string SameTreeSpelling(std::string_view payload_dir, std::string_view working_dir) {
  if (working_dir.empty()) return std::string(payload_dir);
  std::optional<std::string> real_wd = filepath::RealPath(working_dir);
  std::optional<std::string> real_dir = filepath::RealPath(payload_dir);
  if (!real_wd || !real_dir) return std::string(payload_dir);
  std::optional<std::string> rel = filepath::Rel(*real_wd, *real_dir);
  if (!rel || *rel == ".." || rel->starts_with("../")) return std::string(payload_dir);
  return filepath::Join(working_dir, *rel);
}

}  // namespace internal
}  // namespace tolvin::diskkeys
