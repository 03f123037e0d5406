#include "pipeline/tailpipe/tailpipe.h"

#include "base/format.h"
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/paths.h"
#include "storage/store/store.h"
#include "storage/store/tail_checkpoint.h"

namespace tolvin::tailpipe {
namespace {

void PlaceSkillContent(v1::Event& event, std::string_view content) {
  transform::SkillContentResult r = transform::ComposeSkillContent(content);
  if (r.content) {
    *event.mutable_body()->mutable_skill_invocation() = *r.content;
  } else {
    eventpb::AddDegradation(event, r.degradation);
  }
}

}  // namespace

Status StoreCheckpoints::AppendWithCheckpoint(const Context& ctx, const std::string& file_id,
                                              const tailer::Checkpoint& cp,
                                              std::span<v1::Event* const> events) {
  return store_.AppendWithCheckpoint(ctx, file_id, cp, events);
}

Result<std::map<std::string, tailer::Checkpoint>> StoreCheckpoints::ListTailCheckpoints(
    const Context& ctx) {
  return store_.ListTailCheckpoints(ctx);
}

Result<std::optional<tailer::Checkpoint>> StoreCheckpoints::ReadTailCheckpoint(
    const Context& ctx, const std::string& file_id) {
  return store_.ReadTailCheckpoint(ctx, file_id);
}

Pipe::Option Pipe::WithSkillResolver(SkillRepoResolver fn) {
  return [fn = std::move(fn)](Pipe& p) { p.resolve_skill_ = fn; };
}
Pipe::Option Pipe::WithSkillContentResolver(SkillContentResolver fn) {
  return [fn = std::move(fn)](Pipe& p) { p.read_skill_content_ = fn; };
}
Pipe::Option Pipe::WithPromptContext(PromptContextEnricher fn) {
  return [fn = std::move(fn)](Pipe& p) { p.enrich_prompt_ = fn; };
}
Pipe::Option Pipe::WithProgress(std::function<void()> fn) {
  return [fn = std::move(fn)](Pipe& p) { p.progress_ = fn; };
}

Pipe::Pipe(std::shared_ptr<CheckpointStore> store, redactapply::ScrubberSource scrubber_for,
           std::function<std::string()> device_id_for, std::string version, v1::RunMode run_mode,
           v1::InstallTier install_tier, Clock& now, std::vector<Option> options)
    : store_(std::move(store)),
      scrubber_for_(std::move(scrubber_for)),
      device_id_for_(std::move(device_id_for)),
      version_(std::move(version)),
      run_mode_(run_mode),
      install_tier_(install_tier),
      now_(now) {
  for (const Option& o : options) o(*this);
}

v1::Event Pipe::MapEvent(tailer::Emission& e, const tailer::Checkpoint& cp,
                         const std::string& device_id) const {
  v1::Event ev;
  ev.set_event_name(e.name);
  v1::Envelope* env = ev.mutable_envelope();
  env->set_observed_timestamp_unix_nano(UnixNanos(now_.WallNow()));
  env->set_severity_number(9);
  env->set_severity_text("INFO");
  if (e.occurred_unix_nano > 0) env->set_timestamp_unix_nano(e.occurred_unix_nano);
  v1::Resource* res = ev.mutable_resource();
  res->set_service_name(std::string(eventpb::kServiceName));
  res->set_service_version(version_);
  res->set_schema_version(std::string(eventpb::kSchemaVersion));
  res->set_device_id(device_id);
  res->set_run_mode(run_mode_);
  res->set_install_tier(install_tier_);
  if (e.attributes) ev.mutable_attributes()->Swap(&*e.attributes);
  v1::Common* common = ev.mutable_attributes()->mutable_common();
  if (common->tool().name().empty()) common->mutable_tool()->set_name(cp.tool);
  if (!cp.session_id.empty()) {
    if (common->gen_ai().conversation_id().empty()) {
      common->mutable_gen_ai()->set_conversation_id(cp.session_id);
    }
    if (common->session().id().empty()) common->mutable_session()->set_id(cp.session_id);
  }
  v1::Processing* processing = common->mutable_processing();
  if (processing->ingest_key().empty()) processing->set_ingest_key(e.ingest_key);
  processing->set_source(v1::EVENT_SOURCE_SESSION_LOG);
  if (e.body) {
    ev.mutable_body()->Swap(&*e.body);
  } else {
    ev.mutable_body();
  }
  return ev;
}

void Pipe::PlaceSkill(const Context& ctx, const tailer::SkillRef& ref, const tailer::Checkpoint& cp,
                      v1::Event& event) const {
  // Resolve: the reader may find the skill by name and tell its path.
  std::string name = ref.name, path = ref.path;
  bool read = false;
  SkillRead got;
  if (read_skill_content_ && (!ref.path.empty() || !ref.name.empty())) {
    got = read_skill_content_(ctx, cp.tool, ref.name, ref.path, cp.origin_worktree_root);
    read = true;
    if (path.empty()) path = got.path;
  }

  // Compose the invocation.
  if (!name.empty() || !path.empty()) {
    v1::SkillInvocation inv;
    if (path.empty()) {
      inv.set_skill_name(name);
    } else {
      transform::EditRepo repo = resolve_skill_ ? resolve_skill_(path) : transform::EditRepo{};
      if (repo.resolved.empty()) repo.resolved = path;
      if (!cp.origin_worktree_root.empty()) {
        inv = transform::ComposeSkillInvocation(name, cp.origin_worktree_root, repo);
      } else {
        inv.set_skill_name(name);
        inv.set_skill_file_path(transform::Relativize(repo.git.worktree_root, repo.resolved));
      }
    }
    *event.mutable_attributes()->mutable_skill_invocation() = std::move(inv);
  }

  // Place the content: what was read, else why not, else the reference's own.
  if (read) {
    if (!got.content.empty()) {
      PlaceSkillContent(event, got.content);
      return;
    }
    if (ref.content.empty() && !got.skip_reason.empty() && got.skip_reason != "not_found") {
      eventpb::AddDegradation(event, adapterkit::SkipReasonDegradation(got.skip_reason));
      return;
    }
  }
  if (!ref.content.empty()) PlaceSkillContent(event, ref.content);
}

Status Pipe::Commit(const Context& ctx, const std::string& path,
                    std::vector<tailer::Emission> emissions, const tailer::Checkpoint& checkpoint) {
  std::shared_ptr<const redact::Scrubber> scrubber = scrubber_for_ ? scrubber_for_() : nullptr;
  const std::string device_id = device_id_for_ ? device_id_for_() : std::string();
  std::vector<v1::Event> events;
  events.reserve(emissions.size());
  for (tailer::Emission& e : emissions) {
    v1::Event ev = MapEvent(e, checkpoint, device_id);
    if (e.skill) PlaceSkill(ctx, *e.skill, checkpoint, ev);
    if (enrich_prompt_) enrich_prompt_(ctx, &ev, checkpoint.origin_worktree_root);
    // No scrubber fails the event closed: its body never reaches the store.
    redactapply::ApplyWithBudget(&ev, scrubber.get(), redactapply::kDefaultScrubBudget);
    events.push_back(std::move(ev));
    if (progress_) progress_();
  }
  std::vector<v1::Event*> ptrs;
  ptrs.reserve(events.size());
  for (v1::Event& ev : events) ptrs.push_back(&ev);
  return store_->AppendWithCheckpoint(ctx, path, checkpoint, ptrs);
}

Result<std::map<std::string, tailer::Checkpoint>> Pipe::List(const Context& ctx) {
  return store_->ListTailCheckpoints(ctx);
}

Result<std::optional<tailer::Checkpoint>> Pipe::Read(const Context& ctx, const std::string& path) {
  return store_->ReadTailCheckpoint(ctx, path);
}

}  // namespace tolvin::tailpipe
