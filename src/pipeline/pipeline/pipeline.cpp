#include "pipeline/pipeline/pipeline.h"

#include "storage/store/store.h"

namespace tolvin::pipeline {

Status RefuseOtlpReceiver(bool otlp_enabled) {
  if (!otlp_enabled) return OkStatus();
  return Status(
      "capture: OTLP receiver is not implemented yet — set capture.otlp_enabled=false (a real "
      "loopback receiver is pending; until then an enabled flag would spawn a no-op worker)");
}

// ---- ScrubberSource ----

Result<std::shared_ptr<ScrubberSource>> ScrubberSource::New(
    std::shared_ptr<const policy::Provider> policy, std::shared_ptr<log::Logger> logger,
    Builder builder) {
  if (!builder) builder = redact::NewScrubberFromRules;
  if (!logger) logger = log::Discard();
  std::shared_ptr<ScrubberSource> s(
      new ScrubberSource(std::move(policy), std::move(logger), std::move(builder)));
  std::shared_ptr<const policy::Snapshot> snap = s->policy_->Current();
  std::lock_guard lock(s->mu_);
  TOLVIN_RETURN_IF_ERROR(s->Refresh(snap.get()));
  return s;
}

ScrubberSource::ScrubberSource(std::shared_ptr<const policy::Provider> policy,
                               std::shared_ptr<log::Logger> logger, Builder builder)
    : policy_(std::move(policy)), logger_(std::move(logger)), builder_(std::move(builder)) {}

Status ScrubberSource::Refresh(const policy::Snapshot* snapshot) {
  std::vector<std::string> entity_types;
  std::vector<redact::CustomRule> custom;
  if (snapshot) {
    if (snapshot->redaction.enabled_entity_types) {
      entity_types = *snapshot->redaction.enabled_entity_types;
    }
    if (snapshot->redaction.custom_patterns) {
      for (const policy::CustomPattern& p : *snapshot->redaction.custom_patterns) {
        custom.push_back(redact::CustomRule{.name = p.name, .pattern = p.pattern});
      }
    }
  }
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const redact::Scrubber> built,
                          builder_(entity_types, custom));
  scrubber_ = std::move(built);
  hash_ = snapshot ? snapshot->hash : std::string();
  seen_ = true;
  return OkStatus();
}

std::shared_ptr<const redact::Scrubber> ScrubberSource::Current() {
  std::lock_guard lock(mu_);
  std::shared_ptr<const policy::Snapshot> snap = policy_->Current();
  const std::string hash = snap ? snap->hash : std::string();
  if (!seen_ || hash != hash_) {
    if (Status s = Refresh(snap.get()); !s.ok()) {
      logger_->Warn("redact: policy recompile failed; keeping previous scrubber",
                    {{"error", s}, {"hash", hash}});
    }
  }
  return scrubber_;
}

redactapply::ScrubberSource ScrubberSource::Supplier() {
  return [self = this] { return self->Current(); };
}

// ---- DropCounter ----

DropCounter::DropCounter(store::Store& store, std::shared_ptr<log::Logger> logger)
    : store_(store), logger_(logger ? std::move(logger) : log::Discard()) {}

void DropCounter::OnDrop(const std::filesystem::path& path, spool::DropReason reason,
                         const Status& err) {
  if (Status s = RecordDrop(path, reason, err); !s.ok()) {
    logger_->Warn("ingest: could not count spool drop", {{"reason", reason}, {"error", s}});
  }
}

Status DropCounter::RecordDrop(const std::filesystem::path& path, spool::DropReason reason,
                               const Status&) {
  // A drop marker has nothing to seal; an entry's tombstone keeps it from
  // being counted twice when its deletion fails.
  if (path.extension() == spool::kDropSuffix) return store_.RecordSpoolDrop(reason);
  return store_.RecordSpoolDropSealed(reason, path.filename().string());
}

Status DropCounter::ClearSeal(const std::string& name) { return store_.ClearSpoolSeal(name); }
Status DropCounter::ClearSeals(const std::vector<std::string>& names) {
  return store_.ClearSpoolSeals(names);
}
Status DropCounter::Seal(const std::string& name) { return store_.SealSpoolEntry(name); }
Result<std::vector<std::string>> DropCounter::SealedEntries() { return store_.SpoolSeals(); }
Status DropCounter::CountUnflushed(const std::filesystem::path&) {
  return store_.RecordSpoolUnflushed();
}

Result<std::string> DropCounter::CountedLossTally() { return store_.SpoolLossTally(); }

Status DropCounter::CountLossTally(
    const std::vector<std::pair<spool::DropReason, std::int64_t>>& losses,
    const std::string& tally) {
  std::vector<std::pair<std::string_view, std::int64_t>> counts(losses.begin(), losses.end());
  return store_.RecordSpoolLosses(counts, tally);
}

}  // namespace tolvin::pipeline
