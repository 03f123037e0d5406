// What the daemon's pipeline shares beyond its two workers: the scrubber
// source, which rebuilds the scrubber whenever the organisation policy's hash
// changes and serves the ingest loop and every other road that stores
// events; and the spool drop counter, which records the spool's losses and
// seals in the event store.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "log/log.h"
#include "scrub/policy/policy.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/redact.h"
#include "scrub/redactapply/redactapply.h"
#include "storage/spool/drainer.h"

namespace tolvin::store {
class Store;
}

namespace tolvin::pipeline {

// The daemon's start refuses an enabled OTLP receiver, which is not built
// yet: an error naming the setting to turn off when `otlp_enabled`, else OK.
Status RefuseOtlpReceiver(bool otlp_enabled);

// Holds the current scrubber and rebuilds it from the current policy when
// the policy's hash differs from the one it was built for. Thread-safe: a
// rebuild happens under the source's mutex, so callers wait for it; every
// caller gets its own reference, so a rebuild never frees a scrubber in use.
class ScrubberSource {
 public:
  using Builder = std::function<Result<std::shared_ptr<const redact::Scrubber>>(
      const std::vector<std::string>& entity_types, const std::vector<redact::CustomRule>& custom)>;

  // Builds from the current snapshot at once; the builder's error fails the
  // construction. `builder` is redact::NewScrubberFromRules when empty.
  static Result<std::shared_ptr<ScrubberSource>> New(std::shared_ptr<const policy::Provider> policy,
                                                     std::shared_ptr<log::Logger> logger,
                                                     Builder builder = {});

  // The scrubber for the current policy. A failed rebuild logs a warning,
  // keeps the previous scrubber and is tried again at the next call.
  std::shared_ptr<const redact::Scrubber> Current();
  // Current as the function every road takes.
  redactapply::ScrubberSource Supplier();

 private:
  ScrubberSource(std::shared_ptr<const policy::Provider> policy,
                 std::shared_ptr<log::Logger> logger, Builder builder);
  Status Refresh(const policy::Snapshot* snapshot);

  std::shared_ptr<const policy::Provider> policy_;
  std::shared_ptr<log::Logger> logger_;
  Builder builder_;
  std::mutex mu_;
  std::string hash_;                                  // Guarded by mu_.
  bool seen_ = false;                                 // Guarded by mu_; a build succeeded.
  std::shared_ptr<const redact::Scrubber> scrubber_;  // Guarded by mu_.
};

// The spool drainer's observer, drop recorder and seal store over the event
// store: every drop is counted durably (and an entry's drop sealed with it in
// one transaction), and committed entries that could not be deleted are
// sealed. Thread-safety is the store's.
class DropCounter final : public spool::Observer,
                          public spool::DropRecorder,
                          public spool::SealStore,
                          public spool::LossTallyStore,
                          public spool::UnflushedCounter {
 public:
  // `store` must outlive the counter; `logger` may be null.
  DropCounter(store::Store& store, std::shared_ptr<log::Logger> logger);

  // Counts the drop; a failure is logged ("ingest: could not count spool
  // drop"), not returned.
  void OnDrop(const std::filesystem::path& path, spool::DropReason reason,
              const Status& err) override;
  // A drop marker (".drop") is counted; an entry is counted and sealed under
  // its base name, in one store transaction.
  Status RecordDrop(const std::filesystem::path& path, spool::DropReason reason,
                    const Status& err) override;
  Status ClearSeal(const std::string& name) override;
  Status ClearSeals(const std::vector<std::string>& names) override;
  Status Seal(const std::string& name) override;
  Result<std::vector<std::string>> SealedEntries() override;
  Status CountUnflushed(const std::filesystem::path& marker) override;

  Result<std::string> CountedLossTally() override;
  Status CountLossTally(const std::vector<std::pair<spool::DropReason, std::int64_t>>& losses,
                        const std::string& tally) override;

  spool::DropRecorder* drop_recorder() override { return this; }
  spool::SealStore* seal_store() override { return this; }
  spool::LossTallyStore* loss_tally_store() override { return this; }
  spool::UnflushedCounter* unflushed_counter() override { return this; }

 private:
  store::Store& store_;
  std::shared_ptr<log::Logger> logger_;
};

}  // namespace tolvin::pipeline
