#include "intake/transform/paths.h"

#include <algorithm>
#include <vector>

#include "base/strings.h"
#include "intake/payloadkit/payloadkit.h"
#include "json/json.h"
#include "platform/confinedread/confinedread.h"
#include "platform/filepath/filepath.h"

namespace tolvin::transform {
namespace {

constexpr std::int64_t kSkillContentCap = 1 << 20;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasDriveLetter(std::string_view p) {
  return p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == ':';
}

// The part of `p` after "/home/<user>" or "/Users/<user>" (its own
// separators kept), when `p` lies under a user home.
std::optional<std::string_view> HomeRest(std::string_view p) {
  std::string q(p);
  std::replace(q.begin(), q.end(), '\\', '/');
  std::size_t i = HasDriveLetter(q) ? 2 : 0;
  if (i >= q.size() || q[i] != '/') return std::nullopt;
  ++i;
  std::size_t seg_end = q.find('/', i);
  if (seg_end == std::string::npos) return std::nullopt;
  std::string_view seg = std::string_view(q).substr(i, seg_end - i);
  if (!EqualFoldAscii(seg, "home") && !EqualFoldAscii(seg, "Users")) return std::nullopt;
  std::size_t user_end = q.find('/', seg_end + 1);
  if (user_end == std::string::npos) user_end = q.size();
  return p.substr(user_end);
}

// `p` taken against the working directory `w`, lexically.
std::string ResolveAgainst(std::string_view w, std::string_view p) {
  if (p.empty() || w.empty() || p[0] == '~' || IsAbsAnyForm(p) || w[0] != '/') {
    return std::string(p);
  }
  return filepath::Join(w, p);
}

std::uint32_t Number(FileRefTable& table, const std::string& path) {
  auto it = table.find(path);
  if (it != table.end()) return it->second;
  auto n = static_cast<std::uint32_t>(table.size() + 1);
  table.emplace(path, n);
  return n;
}

// A payload member one locator reads. A value of another type marks it
// instead of failing the decode the other locators share; the mark sticks,
// as the failure it stands for would have ended that locator's decode.
struct LocatorString {
  std::string value;
  bool mistyped = false;
};

struct PointerFields {
  LocatorString conversation_id, session_id, sessionId, transcript_path, transcriptPath,
      agent_transcript_path;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("conversation_id", &PointerFields::conversation_id),
        json::Field("session_id", &PointerFields::session_id),
        json::Field("sessionId", &PointerFields::sessionId),
        json::Field("transcript_path", &PointerFields::transcript_path),
        json::Field("transcriptPath", &PointerFields::transcriptPath),
        json::Field("agent_transcript_path", &PointerFields::agent_transcript_path));
  }
};

const std::string& FirstNonEmpty(const std::string& a, const std::string& b) {
  return a.empty() ? b : a;
}

}  // namespace
}  // namespace tolvin::transform

namespace tolvin::json {
template <>
struct Codec<transform::LocatorString> {
  static Status Decode(const Node& node, transform::LocatorString* out) {
    if (!node.is_string()) {
      out->mistyped = true;
    } else if (!out->mistyped) {
      out->value.assign(node.AsString());
    }
    return OkStatus();
  }
  static void Encode(Writer& w, const transform::LocatorString& s) { w.String(s.value); }
};
}  // namespace tolvin::json

namespace tolvin::transform {

bool IsAbsAnyForm(std::string_view path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || HasDriveLetter(path));
}

bool InTree(std::string_view path) {
  return !path.empty() && !IsAbsAnyForm(path) && path[0] != '~';
}

std::string Relativize(std::string_view root, std::string_view path) {
  if (path.empty()) return "";
  if (path[0] == '/' && !root.empty()) {
    std::optional<std::string> rel = filepath::Rel(filepath::Clean(root), filepath::Clean(path));
    if (rel && *rel != ".." && !rel->starts_with("../")) return *rel;
  }
  if (std::optional<std::string_view> rest = HomeRest(path)) return "~" + std::string(*rest);
  return std::string(path);
}

std::string RelativizeFromCwd(std::string_view root, std::string_view cwd, std::string_view path) {
  if (root.empty() || InTree(Relativize(root, cwd))) {
    return Relativize(root, ResolveAgainst(cwd, path));
  }
  return Relativize(root, path);
}

std::uint32_t AnchorFileRef(v1::ToolUse* tool_use, FileRefTable& table, std::string_view path) {
  const std::string p(path);
  if (tool_use == nullptr) return Number(table, p);
  v1::CodeChange* cc = tool_use->mutable_code_change();
  v1::FileChange* found = nullptr;
  for (v1::FileChange& f : *cc->mutable_files()) {
    if (f.path() == p) {
      found = &f;
      break;
    }
  }
  if (found == nullptr) {
    for (v1::FileChange& f : *cc->mutable_files()) {
      if (!f.previous_path().empty() && f.previous_path() == p) {
        found = &f;
        break;
      }
    }
  }
  if (found != nullptr) {
    std::uint32_t n = Number(table, found->path());
    found->set_file_ref(n);
    return n;
  }
  std::uint32_t n = Number(table, p);
  v1::FileChange* f = cc->add_files();
  f->set_path(p);
  f->set_file_ref(n);
  return n;
}

v1::FileContent* FileContentFor(v1::ToolUseContent& content, std::uint32_t ref) {
  for (v1::FileContent& f : *content.mutable_file_content()) {
    if (f.file_ref() == ref) return &f;
  }
  v1::FileContent* f = content.add_file_content();
  f->set_file_ref(ref);
  return f;
}

std::optional<std::string> SkillNameFromPath(std::string_view path) {
  std::string q(path);
  std::replace(q.begin(), q.end(), '\\', '/');
  std::string_view s = q;
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  std::vector<std::string_view> segs;
  for (;;) {
    std::size_t slash = s.find('/');
    segs.push_back(s.substr(0, slash));
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  const std::size_t n = segs.size();
  if (n < 3 || !EqualFoldAscii(segs[n - 1], "SKILL.md") || segs[n - 3] != "skills" ||
      segs[n - 2].empty()) {
    return std::nullopt;
  }
  return std::string(segs[n - 2]);
}

SkillContentResult ComposeSkillContent(std::string_view text) {
  confinedread::Classified c = confinedread::ClassifyBytes(std::string(text), kSkillContentCap);
  if (!c.skip_reason.empty()) {
    return {.content = std::nullopt,
            .degradation = payloadkit::SkipReasonDegradation(c.skip_reason)};
  }
  if (!c.content || c.content->empty()) return {};
  v1::SkillInvocationContent content;
  content.set_skill_content(std::move(*c.content));
  return {.content = std::move(content)};
}

v1::SkillInvocation ComposeSkillInvocation(std::string_view name, std::string_view own_root,
                                           const EditRepo& repo) {
  v1::SkillInvocation s;
  std::string_view base = own_root;
  if (!repo.unresolved && !repo.git.worktree_root.empty() && repo.git.worktree_root != own_root) {
    v1::FileRepo* r = s.mutable_skill_repo();
    r->set_worktree_root(repo.git.worktree_root);
    r->set_ref_head_name(repo.git.branch);
    r->set_ref_head_revision(repo.git.commit_sha);
    r->set_repository_url_full(repo.repo.url_full);
    r->set_repository_slug(repo.repo.slug);
    base = repo.git.worktree_root;
  }
  s.set_skill_name(std::string(name));
  s.set_skill_file_path(Relativize(base, repo.resolved));
  return s;
}

std::optional<TranscriptPointer> LocateTranscript(const spool::Entry& entry) {
  return LocatePointers(entry).transcript;
}

std::optional<std::string> LocateSession(const spool::Entry& entry) {
  return LocatePointers(entry).session;
}

std::optional<TranscriptPointer> LocateSubagentTranscript(const spool::Entry& entry) {
  return LocatePointers(entry).subagent_transcript;
}

PayloadPointers LocatePointers(const spool::Entry& entry) {
  PayloadPointers out;
  PointerFields r;
  // The payload's other decoders bind the same parse.
  if (!payloadkit::DecodeUntrimmed(entry.payload, &r).ok()) return out;
  const bool session_ids = !r.session_id.mistyped && !r.sessionId.mistyped;
  // "conversation_id", else "session_id", else "sessionId"; never empty.
  if (session_ids && !r.conversation_id.mistyped) {
    const std::string& key = FirstNonEmpty(r.conversation_id.value,
                                           FirstNonEmpty(r.session_id.value, r.sessionId.value));
    if (!key.empty()) out.session = key;
  }
  // "transcript_path", else "transcriptPath", with the session id.
  if (session_ids && !r.transcript_path.mistyped && !r.transcriptPath.mistyped) {
    const std::string& path = FirstNonEmpty(r.transcript_path.value, r.transcriptPath.value);
    if (!path.empty()) {
      out.transcript = TranscriptPointer{
          .session_id = FirstNonEmpty(r.session_id.value, r.sessionId.value), .path = path};
    }
  }
  // "agent_transcript_path" with "session_id" only.
  if (!r.session_id.mistyped && !r.agent_transcript_path.mistyped &&
      !r.agent_transcript_path.value.empty()) {
    out.subagent_transcript =
        TranscriptPointer{.session_id = r.session_id.value, .path = r.agent_transcript_path.value};
  }
  return out;
}

}  // namespace tolvin::transform
