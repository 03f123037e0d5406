#include "intake/transform/compose.h"

#include <algorithm>

#include "intake/payloadkit/payloadkit.h"
#include "intake/transform/paths.h"

namespace tolvin::transform {
namespace {

constexpr std::string_view kInvalidBranch = ".invalid";

// ---- Repository attribution ----

// Whether a record is matched by its named path: unless that path is a
// relative one resolving inside the own tree (then only its resolved path
// counts).
bool KeyedByNamedPath(const EditRepo& e, std::string_view own_root) {
  const bool relative_inside = !e.path.empty() && e.path[0] != '~' && !IsAbsAnyForm(e.path) &&
                               !e.resolved.empty() && InTree(Relativize(own_root, e.resolved));
  return !relative_inside;
}

const EditRepo* MatchRecord(const std::vector<EditRepo>& records, std::string_view own_root,
                            std::string_view path, std::string_view previous) {
  auto matches = [&](const std::string& rel) {
    return rel == path || (!previous.empty() && rel == previous);
  };
  for (const EditRepo& e : records) {
    if (!e.resolved.empty() && matches(Relativize(own_root, e.resolved))) return &e;
  }
  for (const EditRepo& e : records) {
    if (KeyedByNamedPath(e, own_root) && matches(Relativize(own_root, e.path))) return &e;
  }
  return nullptr;
}

std::string RewriteBelow(const std::vector<EditRepo>& records, std::string_view own_root,
                         const std::string& x, const std::string& worktree) {
  const EditRepo* m = MatchRecord(records, own_root, x, "");
  if (m != nullptr && m->git.worktree_root == worktree && !m->resolved.empty()) {
    std::string p = Relativize(worktree, m->resolved);
    if (!p.empty()) return p;
  }
  std::string candidate = Relativize(worktree, x);
  if (candidate != x && InTree(candidate)) return candidate;
  return x;
}

// ---- Common facts ----

std::string OwnRoot(const Input& in) { return in.entry.git ? in.entry.git->worktree_root : ""; }

// A text field without presence of its own reads and encodes as unset when
// empty, so an empty one is not set: that would still allocate the field's
// string, for every event.
void BaseAttributes(v1::Common* common, const Input& in) {
  v1::Tool* tool = common->mutable_tool();
  if (!in.entry.tool.empty()) tool->set_name(in.entry.tool);
  if (!in.tool_version.empty()) tool->set_version(in.tool_version);
  if (!in.entry.event.empty()) tool->set_hook_name(in.entry.event);

  if (in.entry.git || !in.repo.empty()) {
    v1::Vcs* vcs = common->mutable_vcs();
    if (!in.repo.url_full.empty()) vcs->set_repository_url_full(in.repo.url_full);
    if (!in.repo.name.empty()) vcs->set_repository_name(in.repo.name);
    if (!in.repo.slug.empty()) vcs->set_repository_slug(in.repo.slug);
    if (const auto& g = in.entry.git) {
      const bool branch = g->branch != kInvalidBranch && !g->branch.empty();
      if (branch) {
        vcs->set_ref_type("branch");
        vcs->set_ref_head_name(g->branch);
      } else if (!g->commit_sha.empty()) {
        vcs->set_ref_type("detached");
      }
      if (!g->commit_sha.empty()) vcs->set_ref_head_revision(g->commit_sha);
      if (!g->worktree_root.empty()) vcs->set_worktree_root(g->worktree_root);
      if (!g->git_dir.empty()) vcs->set_gitdir(g->git_dir);
      if (!g->common_dir.empty()) vcs->set_commondir(g->common_dir);
    }
  }
  if (!in.git_user.email.empty() || !in.git_user.author.empty()) {
    v1::User* user = common->mutable_user();
    if (!in.git_user.email.empty()) user->set_git_email(in.git_user.email);
    if (!in.git_user.author.empty()) user->set_git_author(in.git_user.author);
  }
}

std::string SeverityText(std::int32_t severity) {
  switch (severity) {
    case 9:
      return "INFO";
    case 13:
      return "WARN";
    case 17:
      return "ERROR";
    default:
      return "";
  }
}

void EnvelopeAndResource(v1::Event& ev, const Input& in, v1::EventName name,
                         std::int32_t severity) {
  ev.set_event_name(name);
  v1::Envelope* env = ev.mutable_envelope();
  auto [fired, ok] = spool::FireNanos(in.entry.key);
  env->set_timestamp_unix_nano(ok ? fired : 0);
  env->set_observed_timestamp_unix_nano(in.observed_unix_nano);
  env->set_severity_number(severity);
  if (std::string text = SeverityText(severity); !text.empty()) {
    env->set_severity_text(std::move(text));
  }
  v1::Resource* res = ev.mutable_resource();
  res->set_service_name(std::string(eventpb::kServiceName));
  if (!in.service_version.empty()) res->set_service_version(in.service_version);
  res->set_schema_version(std::string(eventpb::kSchemaVersion));
  if (!in.device_id.empty()) res->set_device_id(in.device_id);
  res->set_run_mode(in.run_mode);
  res->set_install_tier(in.install_tier);
}

void MergeUser(v1::User* into, const v1::User& from) {
  if (into->email().empty()) into->set_email(from.email());
  if (into->git_email().empty()) into->set_git_email(from.git_email());
  if (into->git_author().empty()) into->set_git_author(from.git_author());
  if (into->tool_email().empty()) into->set_tool_email(from.tool_email());
}

v1::Event ComposePrimary(const Input& in, v1::EventName name, std::int32_t severity, Mapping& m) {
  v1::Event ev;
  v1::Attributes* attrs = ev.mutable_attributes();
  v1::Common* common = attrs->mutable_common();
  BaseAttributes(common, in);
  if (m.gen_ai) {
    std::string conversation = m.gen_ai->conversation_id();
    *common->mutable_gen_ai() = std::move(*m.gen_ai);
    if (!conversation.empty()) common->mutable_session()->set_id(std::move(conversation));
  }
  if (m.context) *common->mutable_context() = std::move(*m.context);
  if (m.user) MergeUser(common->mutable_user(), *m.user);
  if (m.tool_use) *attrs->mutable_tool_use() = std::move(*m.tool_use);
  if (m.agent_turn) *attrs->mutable_agent_turn() = std::move(*m.agent_turn);
  if (m.subagent) *attrs->mutable_subagent() = std::move(*m.subagent);
  if (m.compaction) *attrs->mutable_compaction() = std::move(*m.compaction);
  if (m.session_lifecycle) *attrs->mutable_session_lifecycle() = std::move(*m.session_lifecycle);

  std::vector<v1::Degradation> attributed;
  if (attrs->has_tool_use()) attributed = AttributeFileChanges(attrs->mutable_tool_use(), in);
  std::vector<v1::Degradation> degradations =
      MergeDegradations(MergeDegradations(m.degradations, attributed), in.degradations);

  v1::Processing p;
  if (in.event_seq != 0 || in.trace_event_seq != 0) {
    p.set_sequence_global(in.event_seq);
    p.set_sequence_trace(in.trace_event_seq);
  }
  if (in.entry.capture_ns > 0) {
    std::int64_t ms = (in.entry.capture_ns + 500000) / 1000000;
    if (ms > 0) p.set_capture_duration_ms(ms);
  }
  p.set_ingest_key(in.entry.key);
  if (!degradations.empty()) {
    p.set_degraded(true);
    for (v1::Degradation d : degradations) p.add_degradations(d);
  }
  p.set_source(v1::EVENT_SOURCE_HOOK);
  if (p.sequence_global() != 0 || p.sequence_trace() != 0 || p.capture_duration_ms() != 0 ||
      p.degraded() || !p.ingest_key().empty()) {
    *common->mutable_processing() = std::move(p);
  }

  v1::Body* body = ev.mutable_body();
  if (m.body) *body = std::move(*m.body);
  body->set_raw_payload(in.entry.payload);
  EnvelopeAndResource(ev, in, name, severity);
  return ev;
}

v1::Event ComposeExtra(const Input& in, const std::string& conversation, const ExtraEvent& x) {
  v1::Event ev;
  v1::Attributes* attrs = ev.mutable_attributes();
  v1::Common* common = attrs->mutable_common();
  BaseAttributes(common, in);
  if (!conversation.empty()) {
    common->mutable_gen_ai()->set_conversation_id(conversation);
    common->mutable_session()->set_id(conversation);
  }

  const std::string own_root = OwnRoot(in);
  v1::SkillInvocation* skill = attrs->mutable_skill_invocation();
  if (!x.skill_file_path.empty()) {
    auto it = in.skill_repos.find(x.skill_file_path);
    EditRepo repo =
        it != in.skill_repos.end() ? it->second : EditRepo{.resolved = x.skill_file_path};
    if (!own_root.empty()) {
      *skill = ComposeSkillInvocation(x.skill_name, own_root, repo);
    } else {
      skill->set_skill_name(x.skill_name);
      skill->set_skill_file_path(Relativize(repo.git.worktree_root, repo.resolved));
    }
  } else {
    skill->set_skill_name(x.skill_name);
  }

  v1::Body* body = ev.mutable_body();
  v1::Degradation degradation = v1::DEGRADATION_UNSPECIFIED;
  auto place = [&](std::string_view text) {
    SkillContentResult r = ComposeSkillContent(text);
    if (r.content) *body->mutable_skill_invocation() = std::move(*r.content);
    degradation = r.degradation;
  };
  if (!x.skill_content.empty()) {
    place(x.skill_content);
  } else {
    const SkillContent* stored = nullptr;
    if (!x.skill_file_path.empty()) {
      auto it = in.skill_contents.find(x.skill_file_path);
      if (it != in.skill_contents.end()) stored = &it->second;
    }
    if (stored == nullptr && !x.skill_name.empty()) {
      auto it = in.skill_contents_by_name.find(x.skill_name);
      if (it != in.skill_contents_by_name.end()) stored = &it->second;
    }
    if (stored != nullptr) {
      if (!stored->content.empty()) {
        place(stored->content);
      } else if (!stored->skip_reason.empty() && stored->skip_reason != "not_found") {
        degradation = payloadkit::SkipReasonDegradation(stored->skip_reason);
      }
    }
  }

  if (!in.entry.key.empty() || degradation != v1::DEGRADATION_UNSPECIFIED) {
    v1::Processing* p = common->mutable_processing();
    p->set_source(v1::EVENT_SOURCE_HOOK);
    p->set_ingest_key(eventpb::FurtherEventIngestKey(in.entry.key, x.name));
    if (degradation != v1::DEGRADATION_UNSPECIFIED) {
      p->set_degraded(true);
      p->add_degradations(degradation);
    }
  }
  EnvelopeAndResource(ev, in, x.name, x.severity);
  return ev;
}

}  // namespace

std::vector<v1::Degradation> MergeDegradations(const std::vector<v1::Degradation>& base,
                                               const std::vector<v1::Degradation>& added) {
  if (added.empty()) return base;
  std::vector<v1::Degradation> out;
  for (const auto* list : {&base, &added}) {
    for (v1::Degradation d : *list) {
      if (d != v1::DEGRADATION_UNSPECIFIED && std::find(out.begin(), out.end(), d) == out.end()) {
        out.push_back(d);
      }
    }
  }
  return out;
}

std::vector<v1::Degradation> AttributeFileChanges(v1::ToolUse* tool_use, const Input& input) {
  std::vector<v1::Degradation> out;
  if (tool_use == nullptr || !tool_use->has_code_change() || input.edit_repos.empty()) return out;
  const std::string own_root = OwnRoot(input);
  for (v1::FileChange& f : *tool_use->mutable_code_change()->mutable_files()) {
    const EditRepo* e = MatchRecord(input.edit_repos, own_root, f.path(), f.previous_path());
    if (e == nullptr) continue;
    if (e->unresolved) {
      f.set_repo_attribution(v1::REPO_ATTRIBUTION_UNKNOWN);
      out.push_back(v1::DEGRADATION_REPO_ATTRIBUTION_UNKNOWN);
    } else if (e->git.worktree_root.empty()) {
      f.set_repo_attribution(v1::REPO_ATTRIBUTION_NOT_IN_REPO);
    } else if (e->git.worktree_root == own_root) {
      f.set_repo_attribution(v1::REPO_ATTRIBUTION_SAME_REPO);
    } else {
      f.set_repo_attribution(v1::REPO_ATTRIBUTION_OTHER_REPO);
      v1::FileRepo* r = f.mutable_file_repo();
      r->set_worktree_root(e->git.worktree_root);
      r->set_ref_head_name(e->git.branch == kInvalidBranch ? "" : e->git.branch);
      r->set_ref_head_revision(e->git.commit_sha);
      r->set_repository_url_full(e->repo.url_full);
      r->set_repository_slug(e->repo.slug);
      const std::string worktree = e->git.worktree_root;  // `e` may be matched again below.
      f.set_path(RewriteBelow(input.edit_repos, own_root, f.path(), worktree));
      if (!f.previous_path().empty()) {
        f.set_previous_path(RewriteBelow(input.edit_repos, own_root, f.previous_path(), worktree));
      }
    }
  }
  return out;
}

std::vector<v1::Event> Compose(const Input& input, const Classification& c, Mapping&& m) {
  const std::string conversation = m.gen_ai ? m.gen_ai->conversation_id() : "";
  std::vector<v1::Event> out;
  out.reserve(1 + m.extra.size());
  std::vector<ExtraEvent> extra = std::move(m.extra);
  out.push_back(ComposePrimary(input, c.name, c.severity, m));
  for (const ExtraEvent& x : extra) out.push_back(ComposeExtra(input, conversation, x));
  return out;
}

}  // namespace tolvin::transform
