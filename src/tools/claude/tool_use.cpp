// The tool-call events: PreToolUse, PostToolUse and PostToolUseFailure. A
// completed call's change, before and after images and output all come from
// its "tool_response"; reads into the tool's input and response are lenient
// (a member of an unexpected JSON type counts as absent), unlike the strict
// decode of the payload itself.
#include <charconv>
#include <limits>

#include "base/strings.h"
#include "git/difx/difx.h"
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/paths.h"
#include "tools/claude/adapter.h"
#include "tools/claude/payload.h"

namespace tolvin::claude::internal {
namespace {

using transform::Mapping;

// The root of `raw` when it is an object.
std::optional<json::Node> ObjectOf(const json::RawNode& raw) {
  const std::optional<json::Node>& n = raw.node();
  return n && n->is_object() ? n : std::nullopt;
}

// `raw` compacted; empty when absent.
std::string CompactOf(const json::RawNode& raw) {
  return raw.node() ? json::CompactJSON(*raw.node()) : std::string();
}

// The tool's response as the mappers read it: the payload's own value, read
// in place, or, when that is a JSON string holding JSON, the inner JSON,
// parsed apart.
class Response {
 public:
  explicit Response(const json::RawNode& raw) : root_(raw.node()) {
    if (!root_ || !root_->is_string()) return;
    std::string_view inner = TrimSpace(root_->AsString());
    if (!inner.starts_with('{') && !inner.starts_with('[')) return;
    // The inner text lies in the payload's parse, which outlives this.
    Result<json::Document> d = json::ParseBorrowed(inner);
    if (!d.ok()) return;
    inner_.emplace(std::move(*d));
    root_ = inner_->root();
  }
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  bool empty() const { return !root_; }
  // The response's JSON text compacted; empty when there is none.
  std::string Compact() const { return root_ ? json::CompactJSON(*root_) : std::string(); }
  // The root when it is an object.
  std::optional<json::Node> object() const {
    return root_ && root_->is_object() ? root_ : std::nullopt;
  }

 private:
  std::optional<json::Document> inner_;
  std::optional<json::Node> root_;
};

// The member named `name` (letter case aside; of repeated names the last),
// absent when null.
std::optional<json::Node> Member(const std::optional<json::Node>& obj, std::string_view name) {
  if (!obj || !obj->is_object()) return std::nullopt;
  std::optional<json::Node> found;
  for (const json::Member& m : obj->members()) {
    if (EqualFoldAscii(m.key, name)) found = m.value;
  }
  if (found && found->is_null()) return std::nullopt;
  return found;
}

std::optional<std::string> StringMember(const std::optional<json::Node>& obj,
                                        std::string_view name) {
  std::optional<json::Node> m = Member(obj, name);
  if (!m || !m->is_string()) return std::nullopt;
  return std::string(m->AsString());
}

std::string NonEmptyString(const std::optional<json::Node>& obj, std::string_view name) {
  return StringMember(obj, name).value_or("");
}

// As NonEmptyString, read in place: valid while the node's document lives.
std::string_view StringView(const std::optional<json::Node>& obj, std::string_view name) {
  std::optional<json::Node> m = Member(obj, name);
  if (!m || !m->is_string()) return {};
  return m->AsString();
}

std::optional<std::int32_t> Int32Member(const std::optional<json::Node>& obj,
                                        std::string_view name) {
  std::optional<json::Node> m = Member(obj, name);
  if (!m || !m->is_number()) return std::nullopt;
  std::string_view lit = m->AsNumber();
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  if (ec != std::errc() || end != lit.data() + lit.size() ||
      v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

// The first non-empty of "file_path", "filePath" and "notebook_path".
std::string FilePathOf(const std::optional<json::Node>& obj) {
  for (std::string_view name : {"file_path", "filePath", "notebook_path"}) {
    std::string p = NonEmptyString(obj, name);
    if (!p.empty()) return p;
  }
  return "";
}

// Some hunk of "structuredPatch" holds a line beginning "+" or "-".
bool HasEdits(const std::optional<json::Node>& resp) {
  std::optional<json::Node> patch = Member(resp, "structuredPatch");
  if (!patch || !patch->is_array()) return false;
  for (json::Node hunk : patch->elements()) {
    std::optional<json::Node> lines = Member(hunk, "lines");
    if (!lines || !lines->is_array()) continue;
    for (json::Node line : lines->elements()) {
      if (!line.is_string()) continue;
      std::string_view l = line.AsString();
      if (l.starts_with('+') || l.starts_with('-')) return true;
    }
  }
  return false;
}

struct ChangeKind {
  v1::ChangeType type = v1::CHANGE_TYPE_UNSPECIFIED;
  std::string native;
  bool unknown = false;
};

ChangeKind ChangeTypeOf(const std::optional<json::Node>& resp, bool edits) {
  if (!resp) return {};
  std::optional<json::Node> t = Member(resp, "type");
  if (t && !t->is_string()) return {};
  const std::string type = t ? std::string(t->AsString()) : "";
  if (type == "create") return {v1::CHANGE_TYPE_CREATE, type};
  if (type == "delete") return {v1::CHANGE_TYPE_DELETE, type};
  if (type == "edit" || type == "modify" || type == "update") return {v1::CHANGE_TYPE_MODIFY, type};
  const v1::ChangeType by_edits = edits ? v1::CHANGE_TYPE_MODIFY : v1::CHANGE_TYPE_UNSPECIFIED;
  for (std::string_view known :
       {"", "text", "image", "parts", "pdf", "notebook", "file_unchanged"}) {
    if (type == known) return {by_edits, ""};
  }
  return {by_edits, type, true};
}

// Process, interruption and output of a completed call.
void ResponseFacts(const Response& response, const std::optional<json::Node>& resp, bool edits,
                   v1::ToolUse& u, v1::ToolUseContent& content, Mapping& m) {
  if (!resp) return;
  std::optional<std::int32_t> exit = Int32Member(resp, "exit_code");
  if (!exit) exit = Int32Member(resp, "exitCode");
  std::string sandbox = NonEmptyString(resp, "sandbox");
  if (exit || !sandbox.empty()) {
    v1::Process* p = u.mutable_process();
    if (exit) p->set_exit_code(*exit);
    p->set_sandbox(sandbox);
  }
  if (std::optional<json::Node> i = Member(resp, "interrupted"); i && i->is_bool() && i->AsBool()) {
    u.set_is_interrupt(true);
  }

  // Read in place where it can be: only what is kept of a long output (its
  // two ends) is copied.
  std::string joined;
  std::string_view output;
  if (Member(resp, "stdout")) {
    std::string_view out = StringView(resp, "stdout");
    const std::string_view err = StringView(resp, "stderr");
    if (err.empty()) {
      output = out;
    } else if (out.empty()) {
      output = err;
    } else {
      while (out.ends_with('\n')) out.remove_suffix(1);
      joined.reserve(out.size() + 1 + err.size());
      joined.append(out).append(1, '\n').append(err);
      output = joined;
    }
  } else if (!edits) {
    std::optional<json::Node> file = Member(resp, "file");
    output = file && file->is_object() ? StringView(file, "content") : std::string_view();
    if (output.empty()) output = StringView(resp, "content");
    if (output.empty()) {
      joined = response.Compact();
      output = joined;
    }
  }
  if (output.empty()) return;
  // Only a text over the limit is cut, and a cut one is always shorter.
  if (output.size() > difx::kMaxToolOutput) {
    m.degradations.push_back(v1::DEGRADATION_CONTENT_TRUNCATED);
  }
  content.set_tool_output(difx::TruncateMiddle(output, difx::kMaxToolOutput));
}

void EnrichResponse(const Response& response, const std::optional<json::Node>& input_obj,
                    const std::string& rel, v1::ToolUse& u, v1::ToolUseContent& content,
                    Mapping& m) {
  const std::optional<json::Node> resp = response.object();

  // A notebook edit result.
  std::string notebook = NonEmptyString(resp, "notebook_path");
  std::optional<std::string> updated = StringMember(resp, "updated_file");
  if (!notebook.empty() && updated) {
    bool edits = false;
    if (NonEmptyString(resp, "error").empty()) {
      v1::FileChange* f = u.mutable_code_change()->add_files();
      f->set_path(rel);
      f->set_change_type(v1::CHANGE_TYPE_MODIFY);
      if (!rel.empty()) {
        transform::FileRefTable refs;
        v1::FileContent* c =
            transform::FileContentFor(content, transform::AnchorFileRef(&u, refs, rel));
        if (std::optional<std::string> before = StringMember(resp, "original_file")) {
          c->set_before_content(*before);
        }
        c->set_after_content(*updated);
      }
      edits = true;
    }
    ResponseFacts(response, resp, edits, u, content, m);
    return;
  }

  const bool edits = HasEdits(resp);
  ChangeKind kind = ChangeTypeOf(resp, edits);
  if (kind.unknown) m.degradations.push_back(v1::DEGRADATION_UNKNOWN_ENUM);
  if (edits || kind.type != v1::CHANGE_TYPE_UNSPECIFIED || !kind.native.empty()) {
    v1::FileChange* f = u.mutable_code_change()->add_files();
    f->set_path(rel);
    f->set_change_type(kind.type);
    f->set_native_change_type(kind.native);
    if (!rel.empty()) {
      std::optional<std::string> before = StringMember(resp, "originalFile");
      std::optional<std::string> after = StringMember(resp, "content");
      if (!after) after = StringMember(input_obj, "content");
      if (before || after) {
        transform::FileRefTable refs;
        v1::FileContent* c =
            transform::FileContentFor(content, transform::AnchorFileRef(&u, refs, rel));
        if (before) c->set_before_content(*before);
        if (after) c->set_after_content(*after);
      }
    }
    if (kind.type != v1::CHANGE_TYPE_DELETE && content.file_content_size() == 0) {
      m.degradations.push_back(v1::DEGRADATION_MISSING_EXPECTED_FIELD);
    }
  }
  ResponseFacts(response, resp, edits, u, content, m);
}

// GenAi of a tool call; failed calls carry no agent id.
Mapping ToolCallBase(const Payload& p, bool with_agent) {
  Mapping m;
  v1::GenAi& g = m.gen_ai.emplace();
  g.set_conversation_id(p.session_id);
  g.set_operation_name(std::string(adapterkit::kOperationExecuteTool));
  g.set_tool_name(p.tool_name);
  g.set_tool_call_id(p.tool_use_id);
  g.set_tool_type(std::string(ToolType(p.tool_name)));
  if (with_agent) g.set_agent_id(p.agent_id);
  m.body.emplace();
  return m;
}

bool HasContent(const v1::ToolUseContent& c) {
  return !c.tool_input().empty() || !c.tool_output().empty() || !c.error_message().empty() ||
         c.file_content_size() > 0;
}

}  // namespace

Mapping MapToolUse(const transform::Input& input, const Payload& p, v1::EventName name) {
  Mapping m = ToolCallBase(p, /*with_agent=*/true);
  v1::ToolUse u;
  v1::ToolUseContent content;

  // Both are read in the payload's own parse.
  const std::optional<json::Node> input_obj = ObjectOf(p.tool_input);
  const Response response(p.tool_response);

  std::string file = FilePathOf(input_obj);
  if (file.empty() && !response.empty()) {
    std::optional<json::Node> resp = response.object();
    file = FilePathOf(resp);
    if (file.empty()) file = FilePathOf(Member(resp, "file"));
  }
  const std::string rel =
      transform::Relativize(input.entry.git ? input.entry.git->worktree_root : "", file);

  if (std::string compact = CompactOf(p.tool_input); !compact.empty()) {
    content.set_tool_input(std::move(compact));
  }
  if (name == v1::EVENT_NAME_TOOL_USE_COMPLETED && !p.tool_response.empty()) {
    EnrichResponse(response, input_obj, rel, u, content, m);
  }
  if (u.is_interrupt() || u.has_code_change() || u.has_process() || u.has_error() ||
      u.duration_ms() != 0) {
    m.tool_use = std::move(u);
  }
  if (HasContent(content)) *m.body->mutable_tool_use() = std::move(content);
  return m;
}

Mapping MapToolFailure(const Payload& p) {
  Mapping m = ToolCallBase(p, /*with_agent=*/false);
  v1::ToolUse& u = m.tool_use.emplace();
  u.set_is_interrupt(p.is_interrupt);
  u.mutable_error()->set_type(p.is_interrupt ? "interrupt" : "tool_error");
  v1::ToolUseContent content;
  if (std::string compact = CompactOf(p.tool_input); !compact.empty()) {
    content.set_tool_input(std::move(compact));
  }
  content.set_error_message(p.error);
  if (HasContent(content)) *m.body->mutable_tool_use() = std::move(content);
  return m;
}

}  // namespace tolvin::claude::internal
