// The tool-call events. The file images of an edit come from the hook's own
// read of the file (the entry's first disk content): before the edit at
// preToolUse, after it at postToolUse.
#include "base/reported_ms.h"
#include "git/difx/difx.h"
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/paths.h"
#include "tools/cursor/adapter.h"
#include "tools/cursor/payload.h"

namespace tolvin::cursor::internal {
namespace {

using transform::Mapping;

// Milliseconds rounded half away from zero; 0 (not set) unless positive
// and in range.
std::int64_t DurationMs(const Payload& p) {
  return p.duration > 0 ? ReportedMs(p.duration).value_or(0) : 0;
}

// `text` cut to the tool-output limit, the cut noted.
std::string Cut(const std::string& text, Mapping& m) {
  std::string cut = difx::TruncateMiddle(text, difx::kMaxToolOutput);
  if (cut != text) m.degradations.push_back(v1::DEGRADATION_CONTENT_TRUNCATED);
  return cut;
}

Mapping ToolBase(const Payload& p) {
  Mapping m;
  v1::GenAi& g = m.gen_ai.emplace();
  g.set_conversation_id(ConversationId(p));
  g.set_operation_name(std::string(adapterkit::kOperationExecuteTool));
  g.set_request_model(p.model);
  m.body.emplace();
  return m;
}

// Attaches the tool use and its content when either holds anything.
void Attach(Mapping& m, v1::ToolUse u, v1::ToolUseContent c) {
  if (u.duration_ms() != 0 || u.is_interrupt() || u.has_code_change() || u.has_process() ||
      u.has_error()) {
    m.tool_use = std::move(u);
  }
  if (!c.tool_input().empty() || !c.tool_output().empty() || !c.error_message().empty() ||
      c.file_content_size() > 0) {
    *m.body->mutable_tool_use() = std::move(c);
  }
}

std::string WorktreeRoot(const transform::Input& in) {
  return in.entry.git ? in.entry.git->worktree_root : std::string();
}

// "file_path" of the tool input when it is an object holding that string.
std::string FilePathField(const json::RawValue& raw) {
  if (raw.empty()) return "";
  Result<json::Document> doc = json::Parse(raw.text());
  if (!doc.ok() || !doc->root().is_object()) return "";
  std::optional<json::Node> f = doc->root().Find("file_path");
  return f && f->is_string() ? std::string(f->AsString()) : "";
}

// A JSON string's own text; any other value compacted.
std::string McpToolInput(const json::RawValue& raw) {
  if (raw.empty()) return "";
  Result<json::Document> doc = json::Parse(raw.text());
  if (doc.ok() && doc->root().is_string()) return std::string(doc->root().AsString());
  return json::CompactJSON(raw.text());
}

void SetPathChange(v1::ToolUse& u, const std::string& path, v1::ChangeType type) {
  v1::FileChange* f = u.mutable_code_change()->add_files();
  f->set_path(path);
  f->set_change_type(type);
}

// The entry's first disk content as an image of the edited file.
void PlaceDiskLeaf(const transform::Input& in, bool after, v1::ToolUse& u, v1::ToolUseContent& c,
                   transform::FileRefTable& refs, Mapping& m) {
  if (in.entry.disk.empty()) return;
  const spool::DiskContent& d = in.entry.disk.front();
  if (!d.skip_reason.empty()) {
    m.degradations.push_back(adapterkit::SkipReasonDegradation(d.skip_reason));
    return;
  }
  const std::string path = transform::Relativize(WorktreeRoot(in), d.path);
  v1::FileContent* f = c.add_file_content();
  f->set_file_ref(transform::AnchorFileRef(&u, refs, path));
  const std::string& text = d.content ? *d.content : std::string();
  if (after) {
    f->set_after_content(text);
    m.degradations.push_back(v1::DEGRADATION_DISK_READ_UNVERIFIED);
  } else {
    f->set_before_content(text);
  }
}

// A file that does not exist yet has no before image, and that is no fault.
void PlaceBeforeImage(const transform::Input& in, v1::ToolUse& u, v1::ToolUseContent& c,
                      transform::FileRefTable& refs, Mapping& m) {
  if (in.entry.disk.empty() || in.entry.disk.front().skip_reason == "not_found") return;
  PlaceDiskLeaf(in, /*after=*/false, u, c, refs, m);
}

Mapping MapShell(const Payload& p, v1::EventName name) {
  Mapping m = ToolBase(p);
  m.gen_ai->set_tool_type(std::string(adapterkit::kToolTypeCommand));
  v1::ToolUse u;
  v1::ToolUseContent c;
  c.set_tool_input(p.command);
  if (name == v1::EVENT_NAME_TOOL_USE_COMPLETED) {
    u.set_duration_ms(DurationMs(p));
    if (p.sandbox) u.mutable_process()->set_sandbox("sandboxed");
    if (!p.output.empty()) c.set_tool_output(Cut(p.output, m));
  }
  Attach(m, std::move(u), std::move(c));
  return m;
}

Mapping MapReadFile(const Payload& p) {
  Mapping m = ToolBase(p);
  m.gen_ai->set_tool_type(std::string(adapterkit::kToolTypeFileRead));
  v1::ToolUseContent c;
  if (!p.content.empty()) c.set_tool_output(Cut(p.content, m));
  Attach(m, v1::ToolUse(), std::move(c));
  if (std::optional<std::string> skill = transform::SkillNameFromPath(p.file_path)) {
    m.extra.push_back(transform::ExtraEvent{.name = v1::EVENT_NAME_SKILL_INVOKED,
                                            .severity = 9,
                                            .skill_name = std::move(*skill),
                                            .skill_file_path = p.file_path,
                                            .skill_content = p.content});
  }
  return m;
}

Mapping MapMcpExecution(const Payload& p) {
  Mapping m = ToolBase(p);
  m.gen_ai->set_tool_name(p.tool_name);
  m.gen_ai->set_tool_type(std::string(adapterkit::kToolTypeMcp));
  v1::ToolUse u;
  v1::ToolUseContent c;
  u.set_duration_ms(DurationMs(p));
  c.set_tool_input(McpToolInput(p.tool_input));
  if (!p.result_json.empty()) c.set_tool_output(Cut(p.result_json, m));
  Attach(m, std::move(u), std::move(c));
  return m;
}

Mapping MapGenericTool(const transform::Input& in, const Payload& p, v1::EventName name) {
  Mapping m = ToolBase(p);
  m.gen_ai->set_tool_name(p.tool_name);
  m.gen_ai->set_tool_call_id(p.tool_use_id);
  m.gen_ai->set_tool_type(std::string(ToolType(p.tool_name)));
  const std::string path = transform::Relativize(WorktreeRoot(in), FilePathField(p.tool_input));
  v1::ToolUse u;
  v1::ToolUseContent c;
  transform::FileRefTable refs;
  c.set_tool_input(json::CompactJSON(p.tool_input.text()));
  const bool edit = IsEditTool(p.tool_name);
  if (in.entry.event == "preToolUse" && edit) {
    if (!path.empty()) SetPathChange(u, path, v1::CHANGE_TYPE_UNSPECIFIED);
    PlaceBeforeImage(in, u, c, refs, m);
  }
  if (name == v1::EVENT_NAME_TOOL_USE_COMPLETED) {
    u.set_duration_ms(DurationMs(p));
    if (!p.tool_output.empty()) c.set_tool_output(Cut(p.tool_output, m));
    if (in.entry.event == "postToolUse" && edit) {
      if (!path.empty()) SetPathChange(u, path, v1::CHANGE_TYPE_UNSPECIFIED);
      PlaceDiskLeaf(in, /*after=*/true, u, c, refs, m);
    }
    if (p.tool_name == "Delete" && !path.empty()) {
      SetPathChange(u, path, v1::CHANGE_TYPE_DELETE);
    }
  }
  Attach(m, std::move(u), std::move(c));
  return m;
}

}  // namespace

Mapping MapToolUse(const transform::Input& input, const Payload& p, v1::EventName name) {
  const std::string& event = input.entry.event;
  if (event == "beforeReadFile") return MapReadFile(p);
  if (event == "afterMCPExecution") return MapMcpExecution(p);
  if (event == "beforeShellExecution" || event == "afterShellExecution") return MapShell(p, name);
  return MapGenericTool(input, p, name);
}

Mapping MapToolFailure(const Payload& p) {
  Mapping m = ToolBase(p);
  m.gen_ai->set_tool_name(p.tool_name);
  m.gen_ai->set_tool_call_id(p.tool_use_id);
  m.gen_ai->set_tool_type(std::string(ToolType(p.tool_name)));
  v1::ToolUse& u = m.tool_use.emplace();
  u.set_duration_ms(DurationMs(p));
  u.set_is_interrupt(p.is_interrupt);
  u.mutable_error()->set_type(p.is_interrupt            ? "interrupt"
                              : !p.failure_type.empty() ? p.failure_type
                                                        : "tool_error");
  v1::ToolUseContent c;
  c.set_tool_input(json::CompactJSON(p.tool_input.text()));
  c.set_error_message(p.error_message);
  if (!c.tool_input().empty() || !c.error_message().empty()) {
    *m.body->mutable_tool_use() = std::move(c);
  }
  return m;
}

}  // namespace tolvin::cursor::internal
