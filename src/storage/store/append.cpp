// Appending: sequence stamping, record puts and the record caps.

#include <google/protobuf/stubs/logging.h>

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "storage/eventpb/eventpb.h"
#include "storage/sequence/sequence.h"
#include "storage/store/keys.h"
#include "storage/store/meta.h"
#include "storage/store/store.h"
#include "storage/store/text_check.h"

namespace tolvin::store {
namespace {

// The sequencer's storage over the "counters" bucket of the current write
// transaction. Counters are read once and written back by Flush, before the
// transaction commits: one append batch touches each counter many times,
// and the transaction makes the write-back as atomic as direct writes. A
// new "trace:" key is counted in "trace_counters".
class CounterStore final : public sequence::Counters {
 public:
  explicit CounterStore(Txn& txn) : txn_(txn) {}

  Status Commit(std::span<const sequence::CounterValue> values) override {
    for (const auto& [name, value] : values) {
      TOLVIN_ASSIGN_OR_RETURN(auto* c, Load(name));
      c->value = value;
      c->dirty = true;
    }
    return OkStatus();
  }

  Result<std::uint64_t> Last(std::string_view name) override {
    TOLVIN_ASSIGN_OR_RETURN(auto* c, Load(name));
    return c->value;
  }

  // Writes the changed counters and the number of new session counters.
  Status Flush() {
    std::int64_t created = 0;
    for (auto& [name, c] : counters_) {
      if (!c.dirty) continue;
      TOLVIN_RETURN_IF_ERROR(txn_.Put(Bucket::kCounters, name, EncodeU64(c.value)));
      if (!c.existed && name.starts_with(sequence::kTracePrefix)) ++created;
      c.existed = true;
      c.dirty = false;
    }
    if (created == 0) return OkStatus();
    return AddMetaInt64(txn_, kMetaTraceCounters, created);
  }

 private:
  struct Counter {
    std::uint64_t value = 0;  // 0 when absent or not 8 bytes.
    bool existed = false;     // The key is in the bucket.
    bool dirty = false;
  };

  Result<Counter*> Load(std::string_view name) {
    auto it = counters_.find(name);
    if (it != counters_.end()) return &it->second;
    TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string_view> raw, txn_.Get(Bucket::kCounters, name));
    Counter c{.value = raw ? DecodeU64(*raw).value_or(0) : 0, .existed = raw.has_value()};
    return &counters_.emplace(std::string(name), c).first->second;
  }

  Txn& txn_;
  std::map<std::string, Counter, std::less<>> counters_;
};

// The text check of the event schema, built on first use.
const TextCheck& EventTextCheck() {
  static const TextCheck check(Event::descriptor());
  return check;
}

bool HasProcessing(const Event& e) {
  return e.has_attributes() && e.attributes().has_common() &&
         e.attributes().common().has_processing();
}

}  // namespace

Status Store::Append(const Context& ctx, Event& event) {
  if (ctx.Done()) return Errorf("store: append: {}", ctx.Err());
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  if (ctx.Done()) return Errorf("store: append: {}", ctx.Err());
  Event* one[] = {&event};
  Status s = RetryOnMapFull(lock, [&] { return AppendAttempt(one, /*flush=*/false); });
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: append"));
  return OkStatus();
}

Status Store::AppendBatch(const Context& ctx, std::span<Event* const> events) {
  return AppendBatchOf(ctx, events, /*within_room=*/false);
}

Status Store::AppendBatchWithinRoom(const Context& ctx, std::span<Event* const> events) {
  return AppendBatchOf(ctx, events, /*within_room=*/true);
}

Status Store::AppendBatchRecording(const Context& ctx, std::span<Event* const> events,
                                   const SpoolRecord& record) {
  return AppendBatchOf(ctx, events, /*within_room=*/false, &record);
}

Status Store::AppendBatchLending(const Context& ctx, std::span<Event* const> events,
                                 const SpoolRecord& record) {
  return AppendBatchOf(ctx, events, /*within_room=*/false, &record, /*lend=*/true);
}

Status Store::AppendBatchOf(const Context& ctx, std::span<Event* const> events, bool within_room,
                            const SpoolRecord* record, bool lend) {
  if (ctx.Done()) return Errorf("store: append batch: {}", ctx.Err());
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  const bool recording = record != nullptr && !record->empty();
  if (events.empty() && !recording) return OkStatus();
  if (ctx.Done()) return Errorf("store: append batch: {}", ctx.Err());
  const Work then =
      recording ? Work([&](Txn& txn) { return WriteSpoolRecord(txn, *record); }) : Work();
  Status s = RetryOnMapFull(
      lock, [&] { return AppendAttempt(events, /*flush=*/true, then, within_room); });
  if (s.Is(ErrNoRoom)) return ErrNoRoom;
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: append batch"));
  if (lend) Lend(events);
  return OkStatus();
}

Status Store::CheckRoom(Txn& txn) const {
  const retention::Caps& rc = caps_.records;
  TOLVIN_ASSIGN_OR_RETURN(RecordSpan span, ReadRecordSpan(txn));
  if (rc.max_records > 0 && rc.OverRecords(static_cast<std::int64_t>(span.count()))) {
    return ErrNoRoom;
  }
  TOLVIN_ASSIGN_OR_RETURN(std::int64_t bytes, ReadMetaInt64(txn, kMetaRecordBytes));
  if (rc.max_bytes > 0 && rc.OverBytes(bytes)) return ErrNoRoom;
  return OkStatus();
}

Status Store::AppendAttempt(std::span<Event* const> events, bool flush, const Work& then,
                            bool within_room) {
  std::vector<SeqSnapshot> snaps;
  snaps.reserve(events.size());
  for (const Event* e : events) {
    const auto& p = e->attributes().common().processing();
    snaps.push_back({.had_processing = HasProcessing(*e),
                     .global = p.sequence_global(),
                     .trace = p.sequence_trace()});
  }
  Work work = [&](Txn& txn) -> Status {
    CounterStore counters(txn);
    std::string buf;
    std::int64_t bytes = 0;
    const std::int64_t accepted = UnixNanos(clock_.WallNow());
    std::int64_t undecodable = 0;
    for (Event* e : events) {
      TOLVIN_RETURN_IF_ERROR(AppendOne(txn, counters, *e, accepted, buf, bytes));
      undecodable +=
          eventpb::HasDegradation(*e, egress::v1::DEGRADATION_UNDECODABLE_PAYLOAD) ? 1 : 0;
    }
    // Counted with the records themselves: a payload that did not decode is
    // delivered marked, and the count says how often that happened.
    if (undecodable > 0) {
      TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, kMetaUndecodablePayloads, undecodable));
    }
    TOLVIN_RETURN_IF_ERROR(counters.Flush());
    TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, kMetaRecordBytes, bytes));
    if (within_room) TOLVIN_RETURN_IF_ERROR(CheckRoom(txn));
    TOLVIN_RETURN_IF_ERROR(EnforceCaps(txn));
    return then ? then(txn) : OkStatus();
  };
  Status s = flush ? Update(work) : WriteTxn(work);
  if (s.ok()) {
    appended_.Notify();
    return s;
  }
  // Nothing was stored: give the events their earlier numbers back. Groups
  // the append created stay, empty.
  for (size_t i = 0; i < events.size(); ++i) {
    Event& e = *events[i];
    if (!e.has_attributes() || !e.attributes().has_common()) continue;
    auto* common = e.mutable_attributes()->mutable_common();
    if (!snaps[i].had_processing) {
      common->clear_processing();
      continue;
    }
    common->mutable_processing()->set_sequence_global(snaps[i].global);
    common->mutable_processing()->set_sequence_trace(snaps[i].trace);
  }
  return s;
}

Status Store::AppendOne(Txn& txn, sequence::Counters& counters, Event& event, std::int64_t accepted,
                        std::string& buf, std::int64_t& bytes) {
  // Text that is not UTF-8 would encode but never parse again, so it is
  // repaired. The session id first, as it names a counter; the rest is
  // checked on the encoded bytes, far cheaper than walking the message.
  if (!eventpb::IsValidUtf8(event.attributes().common().session().id())) {
    eventpb::SanitizeUtf8(event);
  }
  TOLVIN_ASSIGN_OR_RETURN(sequence::Numbers n, sequence::Sequencer(counters).Next(
                                                   event.attributes().common().session().id()));
  auto* p = event.mutable_attributes()->mutable_common()->mutable_processing();
  p->set_sequence_global(n.global);
  p->set_sequence_trace(n.trace);
  if (before_put_) TOLVIN_RETURN_IF_ERROR(before_put_(n.global));
  // The record is encoded straight into the store's room for it, saving a
  // copy of every event's bytes.
  const std::string key = EncodeU64(n.global);
  TOLVIN_ASSIGN_OR_RETURN(const std::size_t size, SizeRecord(event, accepted));
  TOLVIN_ASSIGN_OR_RETURN(char* const room, txn.AppendReserved(Bucket::kRecords, key, size));
  {
    // The encoder complains on standard error about each text field that
    // is not UTF-8; the check below finds and repairs those itself.
    google::protobuf::LogSilencer quiet;
    WriteRecord(event, accepted, room, size);
  }
  if (EventTextCheck().TextIsUtf8(std::string_view(room + 1, size - 1))) {
    bytes += static_cast<std::int64_t>(size);
    return OkStatus();
  }
  // Rare: the repaired event replaces what was just stored.
  eventpb::SanitizeUtf8(event);
  TOLVIN_RETURN_IF_ERROR(EncodeRecord(event, accepted, &buf));
  TOLVIN_RETURN_IF_ERROR(txn.Put(Bucket::kRecords, key, buf));
  bytes += static_cast<std::int64_t>(buf.size());
  return OkStatus();
}

void Store::Lend(std::span<Event* const> events) {
  std::lock_guard lock(lent_mu_);
  drops_unlent_ = 0;
  // Appends that lend with no read between have no reader behind them (none
  // is set up, or it stopped): what they lent would only take room.
  if (lends_unread_.fetch_add(1, std::memory_order_relaxed) >= kLendsUnread) {
    lent_.clear();
    lent_bytes_ = 0;
    any_lent_.store(false, std::memory_order_release);
    return;
  }
  for (Event* e : events) {
    // A read drops the acceptance time's field from a parsed record, so an
    // event with unknown fields of its own is left to be decoded.
    if (!e->GetReflection()->GetUnknownFields(*e).empty()) continue;
    // Sized by the append just now. A record as long as the byte check's
    // bound is decoded by its read, as before: the event it would keep here
    // is as large as its record.
    const auto size = static_cast<std::size_t>(e->GetCachedSize());
    if (size >= kMostComparedRecord) continue;
    lent_bytes_ += size;
    lent_.push_back(Lent{.key = e->attributes().common().processing().sequence_global(),
                         .size = size,
                         .event = std::move(*e)});
  }
  while (!lent_.empty() && (lent_.size() > kMaxLentEvents || lent_bytes_ > kMaxLentBytes)) {
    lent_bytes_ -= lent_.front().size;
    lent_.pop_front();
  }
  any_lent_.store(!lent_.empty(), std::memory_order_release);
}

namespace {

// Removes records from the front of "records" for the caps, keeping the
// running totals in memory until Finish writes them.
class Evictor {
 public:
  explicit Evictor(Txn& txn) : txn_(txn) {}

  Status Init() {
    TOLVIN_ASSIGN_OR_RETURN(BucketCursor c, txn_.Cursor(Bucket::kRecords));
    cursor_.emplace(std::move(c));
    TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> last, cursor_->Last());
    if (last) last_key_ = DecodeU64(last->key).value_or(0);
    TOLVIN_ASSIGN_OR_RETURN(std::int64_t bytes, ReadMetaInt64(txn_, kMetaRecordBytes));
    bytes_ = bytes;
    return OkStatus();
  }

  // The oldest record; nullopt when "records" is empty.
  Result<std::optional<Entry>> Oldest() { return cursor_->First(); }
  // The number of records while `oldest` is the first: keys form one
  // unbroken run, so no counting.
  std::int64_t CountFrom(const Entry& oldest) const {
    return static_cast<std::int64_t>(last_key_ - DecodeU64(oldest.key).value_or(0) + 1);
  }
  std::int64_t bytes() const { return bytes_; }
  std::int64_t evicted() const { return evicted_; }

  // Removes `oldest`, the entry Oldest gave last.
  Status Remove(const Entry& oldest) {
    const auto size = static_cast<std::int64_t>(oldest.value.size());
    TOLVIN_RETURN_IF_ERROR(cursor_->DeleteCurrent());
    bytes_ -= size;
    ++evicted_;
    return OkStatus();
  }

  // Writes "record_bytes" and adds the evictions to "undelivered_evicted".
  Status Finish() {
    if (evicted_ == 0) return OkStatus();
    TOLVIN_RETURN_IF_ERROR(SetMetaInt64(txn_, kMetaRecordBytes, bytes_));
    return AddMetaInt64(txn_, kMetaUndeliveredEvicted, evicted_);
  }

 private:
  Txn& txn_;
  std::optional<BucketCursor> cursor_;
  std::uint64_t last_key_ = 0;
  std::int64_t bytes_ = 0;
  std::int64_t evicted_ = 0;
};

}  // namespace

Status Store::EnforceCaps(Txn& txn) {
  const Clock::WallTime now = clock_.WallNow();
  const retention::Caps& rc = caps_.records;
  Evictor ev(txn);
  TOLVIN_RETURN_IF_ERROR(ev.Init());

  // Age runs from when the store accepted a record, never from when its
  // event happened: a transcript replayed from its start and hook firings
  // spooled while the daemon was down arrive with old times, and evicting
  // them by those would lose them in the append that brings them. Keys
  // follow acceptance, so only the oldest record is judged. An undecodable
  // one goes whatever its age; one without an acceptance time (written by an
  // earlier build) is of unknown age: it stops the pass and shields those
  // behind it, and leaves by delivery or the count and byte caps.
  if (rc.max_age.count() > 0) {
    Event oldest;
    for (;;) {
      TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> first, ev.Oldest());
      if (!first) break;
      std::int64_t accepted = 0;
      if (DecodeRecord(first->value, &oldest, &accepted)) {
        if (accepted <= 0 || !rc.OverAge(FromUnixNanos(accepted), now)) break;
      }
      TOLVIN_RETURN_IF_ERROR(ev.Remove(*first));
    }
  }

  if (rc.max_records > 0) {
    for (;;) {
      TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> first, ev.Oldest());
      if (!first || !rc.OverRecords(ev.CountFrom(*first))) break;
      TOLVIN_RETURN_IF_ERROR(ev.Remove(*first));
    }
  }

  if (rc.max_bytes > 0) {
    while (rc.OverBytes(ev.bytes())) {
      TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> first, ev.Oldest());
      if (!first) break;
      TOLVIN_RETURN_IF_ERROR(ev.Remove(*first));
    }
  }
  TOLVIN_RETURN_IF_ERROR(ev.Finish());

  if (caps_.max_trace_counters > 0) {
    TOLVIN_ASSIGN_OR_RETURN(std::int64_t traces, ReadMetaInt64(txn, kMetaTraceCounters));
    if (traces > caps_.max_trace_counters) TOLVIN_RETURN_IF_ERROR(SweepOrphanTraceCounters(txn));
  }
  return RecordLoss(txn, kLossUndeliveredEvicted, ev.evicted(), now);
}

Status Store::SweepOrphanTraceCounters(Txn& txn) {
  std::unordered_set<std::string> live;
  Event e;
  TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kRecords, "", [&](const Entry& entry) {
    e.Clear();
    if (DecodeRecord(entry.value, &e) && !e.attributes().common().session().id().empty()) {
      live.insert(e.attributes().common().session().id());
    }
    return true;
  }));
  std::vector<std::string> orphans;
  TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kCounters, sequence::kTracePrefix, [&](const Entry& c) {
    if (!live.contains(std::string(c.key.substr(sequence::kTracePrefix.size())))) {
      orphans.emplace_back(c.key);
    }
    return true;
  }));
  std::int64_t deleted = 0;
  for (const std::string& k : orphans) {
    TOLVIN_ASSIGN_OR_RETURN(bool gone, txn.Delete(Bucket::kCounters, k));
    if (gone) ++deleted;
  }
  return AddMetaInt64(txn, kMetaTraceCounters, -deleted);
}

}  // namespace tolvin::store
