// Spool loss counters, spool seals and the statistics snapshot.

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "storage/store/keys.h"
#include "storage/store/meta.h"
#include "storage/store/store.h"

namespace tolvin::store {
namespace {

// Joined by hand: a batch writes or clears one of these per entry.
std::string MarkKey(std::string_view prefix, std::string_view entry) {
  // Reserving the joint size first lets both appends fill the string without growing it again.
  std::string key;
  key.reserve(prefix.size() + entry.size());
  key.append(prefix).append(entry);
  return key;
}
// An entry can carry two marks. The seal's value is a drop reason or kSealCommitted; the done mark
// is put by WriteSpoolRecord inside its caller's transaction. SpoolSeals reads both kinds, Stats
// counts seals only.
std::string SealKey(std::string_view entry) { return MarkKey(kMetaSpoolSealPrefix, entry); }
std::string DoneKey(std::string_view entry) { return MarkKey(kMetaSpoolDonePrefix, entry); }

// Both marks of an entry go together.
Status ClearMarks(Txn& txn, std::string_view entry) {
  // Delete answers false for an absent key, and status() drops that answer, so an entry with one
  // mark or none clears without an error.
  TOLVIN_RETURN_IF_ERROR(txn.Delete(Bucket::kMeta, SealKey(entry)).status());
  return txn.Delete(Bucket::kMeta, DoneKey(entry)).status();
}

// Zero or less gives the default time, which is what a field keeps when the scan for its latest
// loss finds nothing.
Clock::WallTime TimeOr0(std::int64_t ns) { return ns > 0 ? FromUnixNanos(ns) : Clock::WallTime{}; }

// Sums the loss-day counters whose date lies in the window around `now`
// that loss counting keeps, and takes the latest loss of each kind.
Result<RecentLoss> ReadRecentLoss(Txn& txn, Clock::WallTime now) {
  // Both ends count: at noon on the 10th the window runs from the 7th to the 11th. Dates are
  // compared as text, so this relies on LossDay giving strings that sort in day order.
  const std::string lo = LossDay(now - std::chrono::hours(72));
  const std::string hi = LossDay(now + std::chrono::hours(24));
  RecentLoss r;
  // The writers below hand RecordLoss the total's own meta key as the kind, prefix and reason
  // together. The same prefix therefore picks out spool losses here, and cutting it off leaves the
  // reason.
  const std::string spool_kind(kMetaSpoolDroppedPrefix);
  TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kMeta, kMetaLossDayPrefix, [&](const Entry& e) {
    const std::string_view rest = e.key.substr(kMetaLossDayPrefix.size());
    // The last slash parts kind from date, so a kind may hold slashes itself: "a/b/D" splits into
    // "a/b" and "D".
    const size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) return true;
    const std::string_view kind = rest.substr(0, slash), date = rest.substr(slash + 1);
    if (date < lo || date > hi) return true;
    // A value that does not decode adds zero rather than failing the whole read.
    const auto n = static_cast<std::int64_t>(DecodeU64(e.value).value_or(0));
    if (kind == kLossUndeliveredEvicted) {
      r.undelivered_evicted += n;
    } else if (kind == kLossDeadLettered) {
      r.dead_lettered += n;
    } else if (kind.starts_with(spool_kind)) {
      // The map is made at the first spool loss in the window, so an unset field means that none
      // was found.
      if (!r.spool_dropped) r.spool_dropped.emplace();
      (*r.spool_dropped)[std::string(kind.substr(spool_kind.size()))] += n;
    }
    return true;
  }));
  // The times of the latest losses are not held to the window: one may be older than 72 hours
  // while its count above is zero.
  TOLVIN_ASSIGN_OR_RETURN(
      std::int64_t evicted,
      ReadMetaInt64(txn, fmt::format("{}{}", kMetaLastLossAtPrefix, kLossUndeliveredEvicted)));
  r.last_evicted_at = TimeOr0(evicted);
  TOLVIN_ASSIGN_OR_RETURN(
      std::int64_t dead,
      ReadMetaInt64(txn, fmt::format("{}{}", kMetaLastLossAtPrefix, kLossDeadLettered)));
  r.last_dead_lettered_at = TimeOr0(dead);
  std::int64_t spool = 0;
  TOLVIN_RETURN_IF_ERROR(txn.Scan(
      Bucket::kMeta, fmt::format("{}{}", kMetaLastLossAtPrefix, spool_kind), [&](const Entry& e) {
        // Each reason has its own time, and the latest wins: 100, 300 and 200 give 300.
        spool = std::max(spool, static_cast<std::int64_t>(DecodeU64(e.value).value_or(0)));
        return true;
      }));
  r.last_spool_dropped_at = TimeOr0(spool);
  return r;
}

}  // namespace

Status Store::RecordSpoolDrop(std::string_view reason) { return RecordSpoolDropIn(reason, {}); }

Status Store::RecordSpoolDropSealed(std::string_view reason, std::string_view entry) {
  // RecordSpoolDropIn takes an empty entry to mean "no seal", so without this check the drop would
  // be counted and the caller never told that nothing was sealed.
  if (entry.empty()) return ErrSpoolSealNeedsEntry;
  return RecordSpoolDropIn(reason, entry);
}

// The total, the dated loss and the optional seal are written in one Update, so that a sealed
// entry and its count belong to the same transaction.
Status Store::RecordSpoolDropIn(std::string_view reason, std::string_view entry) {
  if (reason.empty()) return ErrSpoolDropNeedsReason;
  // The lock comes before the look at db_, as an answer got without it could be out of date when
  // db_ is used.
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  // Read once, outside the lambda, so that a repeated attempt dates the loss the same.
  const Clock::WallTime now = clock_.WallNow();
  const std::string kind = fmt::format("{}{}", kMetaSpoolDroppedPrefix, reason);
  Status s = RetryOnMapFull(lock, [&] {
    return Update([&](Txn& txn) -> Status {
      TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, kind, 1));
      TOLVIN_RETURN_IF_ERROR(RecordLoss(txn, kind, 1, now));
      if (entry.empty()) return OkStatus();
      // The put replaces an earlier seal of this entry, so the latest reason stands.
      return txn.Put(Bucket::kMeta, SealKey(entry), reason);
    });
  });
  if (!s.ok()) return Errorf("store: record spool drop {}: {}", Quote(reason), s);
  return OkStatus();
}

Status Store::RecordSpoolLosses(std::span<const std::pair<std::string_view, std::int64_t>> losses,
                                std::string_view tally) {
  // The whole batch is checked before anything is written, including reasons whose count would be
  // skipped below.
  for (const auto& [reason, n] : losses) {
    if (reason.empty()) return ErrSpoolDropNeedsReason;
  }
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  const Clock::WallTime now = clock_.WallNow();
  Status s = RetryOnMapFull(lock, [&] {
    return Update([&](Txn& txn) -> Status {
      for (const auto& [reason, n] : losses) {
        // Counts of zero or less leave no trace: a=3, b=0, c=-2 adds 3 to a and touches neither b
        // nor c.
        if (n <= 0) continue;
        const std::string kind = fmt::format("{}{}", kMetaSpoolDroppedPrefix, reason);
        TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, kind, n));
        TOLVIN_RETURN_IF_ERROR(RecordLoss(txn, kind, n, now));
      }
      // The tally replaces the previous one in the same transaction as the counts it goes with,
      // and is written even when no loss was counted.
      return txn.Put(Bucket::kMeta, kMetaSpoolLossTally, tally);
    });
  });
  if (!s.ok()) return Errorf("store: record spool losses: {}", s);
  return OkStatus();
}

Result<std::string> Store::SpoolLossTally() {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  std::string out;
  Status s = [&]() -> Status {
    TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(false));
    TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string_view> v,
                            txn.Get(Bucket::kMeta, kMetaSpoolLossTally));
    // The view points into LMDB's memory and is good only while the transaction lives, which ends
    // with this lambda; hence the copy. A missing tally leaves the result empty, without an error.
    if (v) out = std::string(*v);
    return OkStatus();
  }();
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: read spool loss tally"));
  return out;
}

Status Store::RecordSpoolUnflushed() {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  Status s = RetryOnMapFull(lock, [&] {
    // Only the total grows: without RecordLoss this shows up in Stats as spool_unflushed but not
    // among the recent losses.
    return Update([](Txn& txn) { return AddMetaInt64(txn, kMetaSpoolUnflushed, 1); });
  });
  if (!s.ok()) return Errorf("store: record unflushed spool entry: {}", s);
  return OkStatus();
}

Status Store::SealSpoolEntry(std::string_view entry) {
  if (entry.empty()) return ErrSpoolSealNeedsEntry;
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  Status s = RetryOnMapFull(lock, [&] {
    // Seals without counting a drop; kSealCommitted stands where a dropped entry has its reason.
    return Update([&](Txn& txn) { return txn.Put(Bucket::kMeta, SealKey(entry), kSealCommitted); });
  });
  if (!s.ok()) return Errorf("store: seal spool entry {}: {}", Quote(entry), s);
  return OkStatus();
}

Result<std::vector<std::string>> Store::SpoolSeals() {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  std::vector<std::string> names;
  Status s = [&]() -> Status {
    // One read transaction serves both scans, so an entry whose marks change meanwhile is seen in
    // a single state.
    TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(false));
    TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kMeta, kMetaSpoolSealPrefix, [&](const Entry& e) {
      names.emplace_back(e.key.substr(kMetaSpoolSealPrefix.size()));
      return true;
    }));
    return txn.Scan(Bucket::kMeta, kMetaSpoolDonePrefix, [&](const Entry& e) {
      names.emplace_back(e.key.substr(kMetaSpoolDonePrefix.size()));
      return true;
    });
  }();
  // An entry both sealed and recorded committed is named once.
  std::sort(names.begin(), names.end());
  // unique drops only neighbours, so the sort must come first: seals a, b and done marks b, c
  // become a, b, b, c and then a, b, c.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: list spool seals"));
  return names;
}

Status Store::ClearSpoolSeal(std::string_view entry) {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  Status s = RetryOnMapFull(
      lock, [&] { return Update([&](Txn& txn) -> Status { return ClearMarks(txn, entry); }); });
  if (!s.ok()) return Errorf("store: clear spool seal {}: {}", Quote(entry), s);
  return OkStatus();
}

Status Store::ClearSpoolSeals(std::span<const std::string> entries) {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  Status s = RetryOnMapFull(lock, [&] {
    return Update([&](Txn& txn) -> Status {
      // All entries share one transaction, and the first failure ends the loop with an error.
      for (const std::string& entry : entries) TOLVIN_RETURN_IF_ERROR(ClearMarks(txn, entry));
      return OkStatus();
    });
  });
  if (!s.ok()) return Errorf("store: clear {} spool seals: {}", entries.size(), s);
  return OkStatus();
}

Status Store::WriteSpoolRecord(Txn& txn, const SpoolRecord& record) {
  // Forgetting comes before marking, so an entry in both lists ends up marked done. Only the done
  // mark goes; a seal stays until ClearMarks.
  for (const std::string& entry : record.forget) {
    TOLVIN_RETURN_IF_ERROR(txn.Delete(Bucket::kMeta, DoneKey(entry)).status());
  }
  for (const std::string& entry : record.committed) {
    // Unlike RecordSpoolLosses, this checks as it writes. An error can leave earlier writes in the
    // transaction, so the caller must not commit after one.
    if (entry.empty()) return ErrSpoolSealNeedsEntry;
    TOLVIN_RETURN_IF_ERROR(txn.Put(Bucket::kMeta, DoneKey(entry), ""));
  }
  if (record.drops.empty()) return OkStatus();
  const Clock::WallTime now = clock_.WallNow();
  // Each listing counts as one drop, so a reason named twice adds 2.
  for (const std::string_view reason : record.drops) {
    if (reason.empty()) return ErrSpoolDropNeedsReason;
    const std::string kind = fmt::format("{}{}", kMetaSpoolDroppedPrefix, reason);
    TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, kind, 1));
    TOLVIN_RETURN_IF_ERROR(RecordLoss(txn, kind, 1, now));
  }
  return OkStatus();
}

Result<store::Stats> Store::Stats() {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  const Cursor frontier = consumers_.Frontier();
  const Clock::WallTime now = clock_.WallNow();
  // Held across the read so that a flush running beside it is counted once:
  // either still pending or already stored.
  std::lock_guard retries(lock_retries_.mu);
  store::Stats st;
  Status s = [&]() -> Status {
    // All stored figures come from this one read transaction, so they describe the same commit.
    TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(false));
    TOLVIN_ASSIGN_OR_RETURN(RecordSpan span, ReadRecordSpan(txn));
    st.depth = static_cast<std::int64_t>(span.count());
    TOLVIN_ASSIGN_OR_RETURN(std::int64_t in_flight, InFlightIn(txn, frontier));
    st.in_flight = in_flight;
    const std::pair<std::string_view, std::int64_t*> totals[] = {
        {kMetaUndeliveredEvicted, &st.undelivered_evicted},
        {kMetaDeadLetteredTotal, &st.dead_lettered},
        {kMetaDeadLetterCount, &st.dead_letter_depth},
        {kMetaTraceCounters, &st.active_trace_count},
        {kMetaSpoolLockRetries, &st.spool_lock_retries},
        {kMetaSpoolUnflushed, &st.spool_unflushed},
        {kMetaUndecodablePayloads, &st.undecodable_payloads},
    };
    // A failed read ends the snapshot with an error; no partly filled Stats is returned.
    for (const auto& [key, field] : totals) {
      TOLVIN_ASSIGN_OR_RETURN(std::int64_t v, ReadMetaInt64(txn, key));
      *field = v;
    }
    // Must follow the loop, which assigns the stored total and would overwrite the sum: 5 stored
    // and 2 pending give 7.
    st.spool_lock_retries += lock_retries_.pending.load();
    TOLVIN_ASSIGN_OR_RETURN(std::uint64_t global, ReadU64(txn, Bucket::kCounters, "global"));
    st.event_counter = global;
    // These are running totals with one key per reason, so the value is assigned, where
    // ReadRecentLoss has to add up several days.
    TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kMeta, kMetaSpoolDroppedPrefix, [&](const Entry& e) {
      if (!st.spool_dropped) st.spool_dropped.emplace();
      (*st.spool_dropped)[std::string(e.key.substr(kMetaSpoolDroppedPrefix.size()))] =
          static_cast<std::int64_t>(DecodeU64(e.value).value_or(0));
      return true;
    }));
    // Done marks are left out, so this can be lower than the number of names SpoolSeals returns.
    TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kMeta, kMetaSpoolSealPrefix, [&](const Entry&) {
      ++st.spool_sealed;
      return true;
    }));
    TOLVIN_ASSIGN_OR_RETURN(RecentLoss recent, ReadRecentLoss(txn, now));
    st.recent = std::move(recent);
    return OkStatus();
  }();
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: stats"));
  return st;
}

}  // namespace tolvin::store
