#include "pipeline/gitsnapshotegress/gitsnapshotegress.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/sha256.h"
#include "storage/store/store.h"

namespace tolvin::gitsnapshotegress {
namespace {

constexpr int kSeverityInfo = 9;
constexpr char kSeverityText[] = "INFO";
constexpr char kServiceName[] = "tolvin";
constexpr char kSchemaVersion[] = "1";
constexpr char kSummaryScopeRoot[] = ".";

v1::ChangeType ChangeTypeOf(std::string_view t) {
  if (t == gitsnapshot::kAdded) return v1::CHANGE_TYPE_CREATE;
  if (t == gitsnapshot::kModified) return v1::CHANGE_TYPE_MODIFY;
  if (t == gitsnapshot::kDeleted) return v1::CHANGE_TYPE_DELETE;
  if (t == gitsnapshot::kRenamed) return v1::CHANGE_TYPE_RENAME;
  return v1::CHANGE_TYPE_UNSPECIFIED;
}

std::optional<v1::ChangeDeltaAttributionDegradation> AttributionOf(std::string_view d) {
  if (d == kReanchoredNonlinear) {
    return v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_REANCHORED_NONLINEAR;
  }
  if (d == kAnchoredLate) return v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_ANCHORED_LATE;
  if (d == kResolvedLate) return v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_RESOLVED_LATE;
  return std::nullopt;
}

std::optional<v1::Degradation> DegradationOf(std::string_view d) {
  if (d == gitsnapshot::kDegradedBinary) return v1::DEGRADATION_DIFF_BINARY;
  if (d == gitsnapshot::kDegradedGenerated) return v1::DEGRADATION_DIFF_GENERATED;
  if (d == gitsnapshot::kDegradedFileTooLarge) return v1::DEGRADATION_DIFF_FILE_TOO_LARGE;
  if (d == gitsnapshot::kDegradedBudgetExceeded) return v1::DEGRADATION_DIFF_BUDGET_EXCEEDED;
  if (d == kDegradedBaselineUnresolved) return v1::DEGRADATION_BASELINE_UNRESOLVED;
  return std::nullopt;
}

// The result's degradations mapped, unknown ones dropped, each once.
std::vector<v1::Degradation> SnapshotDegradations(const gitsnapshot::SnapshotResult& r) {
  std::vector<v1::Degradation> out;
  for (const std::string& d : r.degradations) {
    std::optional<v1::Degradation> m = DegradationOf(d);
    if (m && std::find(out.begin(), out.end(), *m) == out.end()) out.push_back(*m);
  }
  return out;
}

std::string AssembleDiff(const gitsnapshot::FileChange& f) {
  std::string out;
  for (std::size_t i = 0; i < f.hunks.size(); ++i) {
    if (i > 0) out += '\n';
    out += f.hunks[i].raw_diff;
  }
  return out;
}

void AddFeed(std::string& buf, std::string_view field) {
  buf += std::to_string(field.size());
  buf += ':';
  buf.append(field);
}

// What every event of one Emit shares.
struct Batch {
  std::int64_t unix_nano = 0;
  std::string device_id;
  std::vector<v1::ChangeDeltaAttributionDegradation> attribution;
};

}  // namespace

std::string PartId(std::string_view tree, std::string_view path, std::int64_t index,
                   std::string_view content) {
  std::string buf;
  buf.reserve(tree.size() + path.size() + content.size() + 64);
  AddFeed(buf, tree);
  AddFeed(buf, path);
  AddFeed(buf, std::to_string(index));
  AddFeed(buf, content);
  return Sha256Hex(buf).substr(0, 32);
}

std::string SummaryDigest(const gitsnapshot::Summary& s) {
  std::string out =
      fmt::format("{}\n{}\n{}\n{}\n{}", s.file_count, s.change_counts.added,
                  s.change_counts.modified, s.change_counts.deleted, s.change_counts.renamed);
  for (const gitsnapshot::DirCount& d : s.top_dirs) {
    out += fmt::format("\n{}={}", d.path, d.files);
  }
  return out;
}

Status StoreSnapshotAppender::AppendBatch(const Context& ctx, std::span<v1::Event* const> events) {
  return store_->AppendBatchWithinRoom(ctx, events);
}

Status RedactingAppender::AppendBatch(const Context& ctx, std::span<v1::Event* const> events) {
  std::shared_ptr<const redact::Scrubber> scrubber = scrubber_for_ ? scrubber_for_() : nullptr;
  for (v1::Event* e : events) {
    if (ctx.Done()) return ctx.Err();
    redactapply::ApplyWithBudget(e, scrubber.get(), redactapply::kDefaultScrubBudget, clock_);
  }
  return inner_->AppendBatch(ctx, events);
}

Emitter::Emitter(std::shared_ptr<SnapshotAppender> appender, ResourceStamp id, Options options)
    : appender_(std::move(appender)), id_(std::move(id)), options_(options) {
  if (!options_.clock) options_.clock = &Clock::Real();
  if (options_.max_batch_events == 0) options_.max_batch_events = kMaxBatchEvents;
}

namespace {

class Builder {
 public:
  Builder(const ResourceStamp& id, const Batch& batch, const gitsnapshot::SnapshotResult& result,
          const EmitContext& ec)
      : id_(id), batch_(batch), result_(result), ec_(ec) {}

  // The stamp every change-delta event carries, its degradations and key
  // still to come.
  v1::Event Base() const {
    v1::Event e;
    e.set_event_name(v1::EVENT_NAME_CODE_CHANGE_DELTA);
    v1::Envelope* env = e.mutable_envelope();
    env->set_timestamp_unix_nano(batch_.unix_nano);
    env->set_observed_timestamp_unix_nano(batch_.unix_nano);
    env->set_severity_number(kSeverityInfo);
    env->set_severity_text(kSeverityText);
    v1::Resource* res = e.mutable_resource();
    res->set_service_name(kServiceName);
    res->set_service_version(id_.service_version);
    res->set_schema_version(kSchemaVersion);
    res->set_device_id(batch_.device_id);
    res->set_run_mode(id_.run_mode);
    res->set_install_tier(id_.install_tier);
    v1::Common* common = e.mutable_attributes()->mutable_common();
    const SessionIdentity& who = ec_.identity;
    if (!who.tool_name.empty() || !who.tool_version.empty()) {
      common->mutable_tool()->set_name(who.tool_name);
      common->mutable_tool()->set_version(who.tool_version);
    }
    v1::Vcs* vcs = common->mutable_vcs();
    vcs->set_ref_head_name(ec_.branch);
    vcs->set_worktree_root(ec_.repo.worktree_root);
    vcs->set_gitdir(ec_.repo.git_dir);
    vcs->set_commondir(ec_.repo.common_dir);
    common->mutable_session()->set_id(ec_.session);
    if (!who.git_email.empty() || !who.git_author.empty()) {
      common->mutable_user()->set_git_email(who.git_email);
      common->mutable_user()->set_git_author(who.git_author);
    }
    common->mutable_processing()->set_source(v1::EVENT_SOURCE_GIT_SNAPSHOT);
    v1::ChangeDeltaSnapshot* snap =
        e.mutable_attributes()->mutable_change_delta()->mutable_snapshot();
    snap->set_tree_oid(result_.tree_oid);
    snap->set_episode_id(ec_.episode_id);
    snap->set_base_sha(result_.base_sha);
    snap->set_head_sha(ec_.head_sha);
    snap->set_file_count(static_cast<std::int32_t>(result_.files.size()));
    snap->set_summary_count(static_cast<std::int32_t>(result_.summaries.size()));
    for (v1::ChangeDeltaAttributionDegradation d : batch_.attribution) snap->add_degradations(d);
    return e;
  }

  static void Degrade(v1::Event& e, const std::vector<v1::Degradation>& ds) {
    if (ds.empty()) return;
    v1::Processing* p = e.mutable_attributes()->mutable_common()->mutable_processing();
    p->set_degraded(true);
    for (v1::Degradation d : ds) p->add_degradations(d);
  }

  void FileEvents(const gitsnapshot::FileChange& f, std::int64_t threshold,
                  std::vector<v1::Event>& out) const {
    const std::string diff = AssembleDiff(f);
    auto file_event = [&] {
      v1::Event e = Base();
      v1::ChangeDeltaFile* fb = e.mutable_attributes()->mutable_change_delta()->mutable_file();
      fb->set_path(f.path);
      fb->set_old_path(f.old_path);
      fb->set_change_type(ChangeTypeOf(f.change_type));
      fb->set_binary(f.binary);
      fb->set_additions(f.additions);
      fb->set_deletions(f.deletions);
      fb->set_hunk_count(static_cast<std::int32_t>(f.hunks.size()));
      return e;
    };
    auto with_content = [&](v1::Event& e, bool sharded, std::int64_t index,
                            const std::string& content) {
      std::string part = PartId(result_.tree_oid, f.path, index, content);
      v1::ChangeDeltaShard* shard = e.mutable_attributes()->mutable_change_delta()->mutable_shard();
      shard->set_file_sharded(sharded);
      shard->set_hunk_index(static_cast<std::int32_t>(index));
      shard->set_part_id(part);
      e.mutable_attributes()->mutable_common()->mutable_processing()->set_ingest_key(
          std::move(part));
      e.mutable_body()->mutable_change_delta()->set_raw_diff(content);
    };
    if (static_cast<std::int64_t>(diff.size()) > threshold && f.hunks.size() > 1) {
      for (std::size_t j = 0; j < f.hunks.size(); ++j) {
        v1::Event e = file_event();
        with_content(e, true, static_cast<std::int64_t>(j), f.hunks[j].raw_diff);
        out.push_back(std::move(e));
      }
      return;
    }
    v1::Event e = file_event();
    if (!diff.empty()) {
      with_content(e, false, 0, diff);
    } else if (f.binary) {
      Degrade(e, {v1::DEGRADATION_DIFF_BINARY});
    } else if (std::optional<v1::Degradation> d = DegradationOf(f.degradation)) {
      Degrade(e, {*d});
    }
    out.push_back(std::move(e));
  }

  v1::Event SummaryEvent(const gitsnapshot::Summary& s) const {
    v1::Event e = Base();
    v1::ChangeDeltaSummary* sb = e.mutable_attributes()->mutable_change_delta()->mutable_summary();
    sb->set_scope_path(s.path.empty() ? kSummaryScopeRoot : s.path);
    sb->set_file_count(s.file_count);
    sb->set_added_files(s.change_counts.added);
    sb->set_modified_files(s.change_counts.modified);
    sb->set_deleted_files(s.change_counts.deleted);
    sb->set_renamed_files(s.change_counts.renamed);
    for (const gitsnapshot::DirCount& d : s.top_dirs) {
      v1::ChangeDeltaDirCount* dc = sb->add_top_dirs();
      dc->set_path(d.path.empty() ? kSummaryScopeRoot : d.path);
      dc->set_file_count(d.files);
    }
    std::vector<v1::Degradation> ds = SnapshotDegradations(result_);
    if (s.kind == gitsnapshot::kSummaryNamesOnly) {
      ds.push_back(v1::DEGRADATION_DIFF_NAMES_ONLY_SUMMARY);
    }
    Degrade(e, ds);
    e.mutable_attributes()->mutable_common()->mutable_processing()->set_ingest_key(PartId(
        result_.tree_oid, fmt::format("summary:{}:{}", s.kind, s.path), 0, SummaryDigest(s)));
    return e;
  }

  v1::Event MarkerEvent() const {
    v1::Event e = Base();
    v1::ChangeDeltaSnapshot* snap =
        e.mutable_attributes()->mutable_change_delta()->mutable_snapshot();
    snap->set_file_count(0);
    snap->set_summary_count(0);
    // A tree whose changes could not be listed says so: no files, and
    // not "nothing changed".
    snap->set_empty(!result_.unlisted);
    Degrade(e, SnapshotDegradations(result_));
    return e;
  }

 private:
  const ResourceStamp& id_;
  const Batch& batch_;
  const gitsnapshot::SnapshotResult& result_;
  const EmitContext& ec_;
};

}  // namespace

std::vector<v1::Event> Emitter::Events(const gitsnapshot::SnapshotResult& result,
                                       const EmitContext& ec) const {
  Batch batch;
  batch.unix_nano = UnixNanos(options_.clock->WallNow());
  batch.device_id = id_.device_id ? id_.device_id() : std::string();
  for (const std::string& d : ec.degradations) {
    if (std::optional<v1::ChangeDeltaAttributionDegradation> m = AttributionOf(d)) {
      batch.attribution.push_back(*m);
    }
  }
  Builder b(id_, batch, result, ec);
  std::vector<v1::Event> out;
  if (!result.files.empty() || !result.summaries.empty()) {
    for (const gitsnapshot::FileChange& f : result.files) {
      b.FileEvents(f, options_.shard_threshold, out);
    }
    for (const gitsnapshot::Summary& s : result.summaries) out.push_back(b.SummaryEvent(s));
    return out;
  }
  if (!result.partial && result.degradations.empty()) return out;
  out.push_back(b.MarkerEvent());
  return out;
}

namespace {

// `r` with its files folded into one names-only summary; only the names
// and change types are copied, never the hunks.
gitsnapshot::SnapshotResult Folded(const gitsnapshot::SnapshotResult& r) {
  gitsnapshot::SnapshotResult f{.tree_oid = r.tree_oid,
                                .base_sha = r.base_sha,
                                .files = {},
                                .summaries = r.summaries,
                                .degradations = r.degradations,
                                .partial = r.partial};
  f.files.reserve(r.files.size());
  for (const gitsnapshot::FileChange& fc : r.files) {
    f.files.push_back({.path = fc.path, .change_type = fc.change_type});
  }
  gitsnapshot::FoldIntoSummary(f);
  return f;
}

}  // namespace

Result<bool> Emitter::Emit(const Context& ctx, const gitsnapshot::SnapshotResult& result,
                           const EmitContext& ec) {
  auto append = [&](std::vector<v1::Event>& events) {
    std::vector<v1::Event*> ptrs;
    ptrs.reserve(events.size());
    for (v1::Event& e : events) ptrs.push_back(&e);
    return appender_->AppendBatch(ctx, ptrs);
  };
  std::vector<v1::Event> events = Events(result, ec);
  if (events.empty()) return false;
  // Folding shrinks only what has files to fold.
  const bool foldable = !result.files.empty();
  if (foldable && events.size() > options_.max_batch_events) {
    events.clear();
    events.shrink_to_fit();
    std::vector<v1::Event> folded = Events(Folded(result), ec);
    Status s = append(folded);
    if (s.Is(store::ErrNoRoom)) return Errorf("{}: {}", gitsnapshot::ErrNoRoom, s);
    TOLVIN_RETURN_IF_ERROR(s);
    return true;
  }
  Status s = append(events);
  if (s.Is(store::ErrNoRoom) && foldable && events.size() > 1) {
    events.clear();
    std::vector<v1::Event> folded = Events(Folded(result), ec);
    s = append(folded);
  }
  if (s.Is(store::ErrNoRoom)) return Errorf("{}: {}", gitsnapshot::ErrNoRoom, s);
  TOLVIN_RETURN_IF_ERROR(s);
  return true;
}

}  // namespace tolvin::gitsnapshotegress
