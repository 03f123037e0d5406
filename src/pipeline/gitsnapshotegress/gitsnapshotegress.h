// Change-delta events: what the git-snapshot side ships to the event store.
// An Emitter turns one snapshot diff and what it is about (EmitContext) into
// CODE_CHANGE_DELTA events and appends them in one batch: one event per
// changed file (one per hunk for a file whose diff is over the shard
// threshold), one per names-only summary, or one empty marker when a result
// has nothing to show but its degradations. The diff travels in the body;
// the facts about it in the change_delta attributes.
//
// A RedactingAppender scrubs each event before the store sees it, failing
// closed: an event whose scrub fails, runs out of time or has no scrubber
// is stored without its body, degraded. No diff text is stored unscrubbed.
//
// Thread-safe: an Emitter keeps no state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/diff.h"
#include "git/gitsnapshot/emitter.h"
#include "git/gitsnapshot/runner.h"
#include "scrub/redactapply/redactapply.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::store {
class Store;
}

namespace tolvin::gitsnapshotegress {

namespace v1 = ::tolvin::eventpb::v1;

// A file's diff above this many bytes with more than one hunk ships one
// event per hunk.
inline constexpr std::int64_t kShardThreshold = 1 << 20;
// The most events one Emit appends: a result that would give more (many
// files, or a file sharded into many hunks) ships as one summary.
inline constexpr std::size_t kMaxBatchEvents = 1000;

// Values of EmitContext::degradations: how the episode's attribution is
// less than certain.
inline constexpr std::string_view kReanchoredNonlinear = "reanchored_nonlinear";
inline constexpr std::string_view kAnchoredLate = "anchored_late";
inline constexpr std::string_view kResolvedLate = "resolved_late";

// A result degradation the capture pass sets on the marker it ships when
// the episode's baseline cannot be resolved.
inline constexpr std::string_view kDegradedBaselineUnresolved = "baseline_unresolved";

// Where the events go: all of a batch, or none.
class SnapshotAppender {
 public:
  virtual ~SnapshotAppender() = default;
  virtual Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) = 0;
};

// The event store as a SnapshotAppender. A batch that fits only by evicting
// records not yet delivered is refused whole (store::ErrNoRoom).
class StoreSnapshotAppender final : public SnapshotAppender {
 public:
  explicit StoreSnapshotAppender(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}
  Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) override;

 private:
  std::shared_ptr<store::Store> store_;
};

// Scrubs every event's body under the default budget, then hands the whole
// batch to `inner`. A context that ends while it scrubs stops it before
// anything is appended (the context's error). An empty `scrubber_for`, or
// one that gives no scrubber, fails every event with a body closed.
class RedactingAppender final : public SnapshotAppender {
 public:
  RedactingAppender(std::shared_ptr<SnapshotAppender> inner,
                    redactapply::ScrubberSource scrubber_for, const Clock& clock = Clock::Real())
      : inner_(std::move(inner)), scrubber_for_(std::move(scrubber_for)), clock_(clock) {}
  Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) override;

 private:
  std::shared_ptr<SnapshotAppender> inner_;
  redactapply::ScrubberSource scrubber_for_;
  const Clock& clock_;
};

// The resource stamp of change-delta events.
struct ResourceStamp {
  std::function<std::string()> device_id = {};  // Empty: an empty device id.
  std::string service_version = {};
  v1::RunMode run_mode = v1::RUN_MODE_UNSPECIFIED;
  v1::InstallTier install_tier = v1::INSTALL_TIER_UNSPECIFIED;
};

// What one emit is about; its attribution degradations (kReanchoredNonlinear,
// ...) are kept in order, repeats too, and unknown ones are left out.
using EmitContext = gitsnapshot::EmitContext;
using SessionIdentity = gitsnapshot::SessionIdentity;

class Emitter final : public gitsnapshot::Emitter {
 public:
  struct Options {
    const Clock* clock = &Clock::Real();  // Must outlive the Emitter.
    std::int64_t shard_threshold = kShardThreshold;
    std::size_t max_batch_events = kMaxBatchEvents;  // 0: kMaxBatchEvents.
  };

  Emitter(std::shared_ptr<SnapshotAppender> appender, ResourceStamp id)
      : Emitter(std::move(appender), std::move(id), Options{}) {}
  Emitter(std::shared_ptr<SnapshotAppender> appender, ResourceStamp id, Options options);

  // Appends the events of `result` in one batch: true when they were
  // appended, false (and no append) when there was nothing to ship. More
  // than max_batch_events events, or a batch the store has no room for
  // (store::ErrNoRoom), ship folded into one names-only summary instead;
  // a summary without room is refused too. The appender's error is
  // returned unchanged.
  Result<bool> Emit(const Context& ctx, const gitsnapshot::SnapshotResult& result,
                    const EmitContext& ec) override;

  // The events Emit appends, unscrubbed.
  std::vector<v1::Event> Events(const gitsnapshot::SnapshotResult& result,
                                const EmitContext& ec) const;

 private:
  std::shared_ptr<SnapshotAppender> appender_;
  ResourceStamp id_;
  Options options_;
};

// The identity of one piece of diff content: the first 32 hexadecimal
// digits of a SHA-256 over the length-prefixed tree, path, index and
// content. Equal inputs give equal ids.
std::string PartId(std::string_view tree, std::string_view path, std::int64_t index,
                   std::string_view content);

// The counts of a summary as text, one per line, for its ingest key.
std::string SummaryDigest(const gitsnapshot::Summary& summary);

}  // namespace tolvin::gitsnapshotegress
