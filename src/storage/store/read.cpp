// The consumer side: reads after a cursor, acknowledgement, dead letters.

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "storage/store/keys.h"
#include "storage/store/meta.h"
#include "storage/store/store.h"

namespace tolvin::store {
namespace {

// Dead-letter value: frame byte, reason code, time (Unix ns, big-endian),
// then the record value as it stood.
constexpr size_t kDeadLetterHeader = 10;
// Records a read makes room for up front, whatever larger `max` it is given.
constexpr size_t kReadReserve = 128;

char ReasonCode(std::string_view reason) {
  if (reason == "undecodable") return 1;
  if (reason == "shape") return 2;
  if (reason == "oversized") return 3;
  if (reason == kDeadLetterCrashLoop) return 4;
  return 0;
}

std::string DeadLetterValue(char code, std::int64_t ns, std::string_view record) {
  std::string v;
  v.reserve(kDeadLetterHeader + record.size());
  v.push_back(kRecordFrame);
  v.push_back(code);
  v.append(EncodeU64(static_cast<std::uint64_t>(ns)));
  v.append(record);
  return v;
}

// Deletes the oldest dead letters while `over` holds for the running
// totals; dead letters leave only this way and are not counted as lost.
Status TrimDeadLetters(Txn& txn, std::int64_t& count, std::int64_t& bytes,
                       const std::function<bool()>& over) {
  TOLVIN_ASSIGN_OR_RETURN(BucketCursor c, txn.Cursor(Bucket::kDeadLetter));
  while (over()) {
    TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> first, c.First());
    if (!first) break;
    const auto size = static_cast<std::int64_t>(first->value.size());
    TOLVIN_RETURN_IF_ERROR(c.DeleteCurrent());
    bytes -= size;
    --count;
  }
  return OkStatus();
}

// Adds `added` dead letters of `added_bytes` to the running totals, counts
// them as lost at `now` and trims the dead letters to `caps`.
Status SettleDeadLetters(Txn& txn, const Caps& caps, std::int64_t added, std::int64_t added_bytes,
                         Clock::WallTime now) {
  TOLVIN_ASSIGN_OR_RETURN(std::int64_t total, ReadMetaInt64(txn, kMetaDeadLetteredTotal));
  TOLVIN_ASSIGN_OR_RETURN(std::int64_t count, ReadMetaInt64(txn, kMetaDeadLetterCount));
  TOLVIN_ASSIGN_OR_RETURN(std::int64_t bytes, ReadMetaInt64(txn, kMetaDeadLetterBytes));
  if (added > 0) {
    TOLVIN_RETURN_IF_ERROR(SetMetaInt64(txn, kMetaDeadLetteredTotal, total + added));
    TOLVIN_RETURN_IF_ERROR(RecordLoss(txn, kLossDeadLettered, added, now));
  }
  std::int64_t n = count + added, b = bytes + added_bytes;
  if (caps.dead_letter_max_records > 0) {
    TOLVIN_RETURN_IF_ERROR(
        TrimDeadLetters(txn, n, b, [&] { return n > caps.dead_letter_max_records; }));
  }
  if (caps.dead_letter_max_bytes > 0) {
    TOLVIN_RETURN_IF_ERROR(
        TrimDeadLetters(txn, n, b, [&] { return b > caps.dead_letter_max_bytes; }));
  }
  TOLVIN_RETURN_IF_ERROR(SetMetaInt64(txn, kMetaDeadLetterCount, n));
  return SetMetaInt64(txn, kMetaDeadLetterBytes, b);
}

// The record number a stored key stands at. A damaged file can hold a longer
// key, which sorts just after the number its first eight bytes give, or a
// shorter one, which gives none (0).
std::uint64_t KeyNumber(std::string_view key) {
  return key.size() >= 8 ? DecodeU64(key.substr(0, 8)).value_or(0) : 0;
}

}  // namespace

Result<Store::ReadResult> Store::Read(const Context&, std::string_view route, Cursor after, int max,
                                      std::vector<Record>* spare, std::size_t max_bytes) {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  ReadResult out{.records = {}, .next = after};
  if (max <= 0) return out;
  lends_unread_.store(0, std::memory_order_relaxed);

  // The spare records are decoded into in order; `used` of them hold this
  // read's records, and the rest go back to the caller at the end.
  if (spare != nullptr) out.records.swap(*spare);
  std::size_t used = 0;
  // A full batch is the common read while a backlog drains; sized at once,
  // its records are not moved on every growth.
  out.records.reserve(std::min<size_t>(static_cast<size_t>(max), kReadReserve));
  std::vector<std::uint64_t> skipped;
  Status s = [&]() -> Status {
    TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(false));
    TOLVIN_ASSIGN_OR_RETURN(std::uint64_t stored, ReadU64(txn, Bucket::kCursors, route));
    const Cursor from = std::max(after, stored);
    if (from == UINT64_MAX) return OkStatus();  // Nothing can lie beyond it.
    TOLVIN_ASSIGN_OR_RETURN(BucketCursor c, txn.Cursor(Bucket::kRecords));
    Result<std::optional<Entry>> e = c.SeekStored(EncodeU64(from + 1));
    std::size_t bytes = 0;  // Of the decodable records taken.
    for (;; e = c.Next()) {
      if (!e.ok()) return e.status();
      if (!*e || used >= static_cast<size_t>(max)) break;
      if (max_bytes > 0 && bytes >= max_bytes) break;
      const std::uint64_t key = KeyNumber((*e)->key);
      // A key that is no record number holds no record. Neither it nor keys
      // out of order in a damaged file may move `next` back: a consumer
      // following it would read the same records again forever.
      const bool numbered = (*e)->key.size() == 8;
      if (used == out.records.size()) out.records.emplace_back();
      Record& r = out.records[used];
      r.event_seq = key;
      // A parse clears the message first: what a spare record held before
      // does not show through.
      if (numbered &&
          (TakeLent(key, (*e)->value, &r.event) || DecodeRecord((*e)->value, &r.event))) {
        // Decodable records never follow a skipped run in one batch: the
        // caller must dead-letter the run first.
        if (!skipped.empty()) break;
        out.next = std::max(out.next, key);
        bytes += (*e)->value.size();
        ++used;
      } else {
        if (used > 0) break;  // Leads the next batch instead.
        out.next = std::max(out.next, key);
        skipped.push_back(key);
      }
    }
    return OkStatus();
  }();
  // What this read did not fill goes back as spare; a record whose decode
  // failed holds a half-parsed message, which the next parse clears.
  if (!s.ok()) used = 0;
  if (spare != nullptr) {
    spare->clear();
    for (std::size_t k = used; k < out.records.size(); ++k) {
      spare->push_back(std::move(out.records[k]));
    }
  }
  out.records.resize(used);
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: read"));
  for (std::uint64_t seq : skipped) {
    logger_->Warn("store: skipping undecodable record", {{"route", route}, {"seq", seq}});
  }
  consumers_.NoteLease(route, out.next);
  return out;
}

bool Store::TakeLent(std::uint64_t key, std::string_view value, Event* event) {
  if (!any_lent_.load(std::memory_order_acquire)) return false;
  // What `event` holds now (a spare record's earlier event) goes back to
  // the appender's thread to be freed (FreeOneTakenBack) once swapped out,
  // unless enough wait there already. It is the caller's: judged unlocked.
  const bool holds = event->has_envelope() || event->has_resource() || event->has_attributes() ||
                     event->has_body() || !event->GetReflection()->GetUnknownFields(*event).empty();
  // Freed outside the lock: the appender waits on it.
  Lent taken;
  bool took = false;
  std::lock_guard lock(lent_mu_);
  // Those before `key` were passed over (another route's, or taken out
  // of the store since): no read of this one asks for them again.
  while (!lent_.empty() && lent_.front().key < key) {
    lent_bytes_ -= lent_.front().size;
    lent_.pop_front();
  }
  if (!lent_.empty() && lent_.front().key == key) {
    taken = std::move(lent_.front());
    lent_bytes_ -= taken.size;
    lent_.pop_front();
  }
  any_lent_.store(!lent_.empty(), std::memory_order_release);
  // The stored bytes are the lent event's record (AppendBatchLending):
  // decoding them would give exactly that event. Their length is checked
  // all the same, which costs nothing.
  if (taken.key == key && FramedAsRecordOf(value, taken.size)) {
    event->Swap(&taken.event);
    took = true;
    if (holds && taken_back_.size() < kMaxLentEvents) {
      taken_back_.push_back(std::move(taken.event));
      any_taken_back_.store(true, std::memory_order_release);
    }
  }
  return took;
}

bool Store::FreeOneTakenBack() {
  if (!any_taken_back_.load(std::memory_order_acquire)) return false;
  Event freed;
  {
    std::lock_guard lock(lent_mu_);
    if (taken_back_.empty()) return false;
    freed.Swap(&taken_back_.back());
    taken_back_.pop_back();
    any_taken_back_.store(!taken_back_.empty(), std::memory_order_release);
  }
  return true;
}

std::size_t Store::LentEvents() {
  std::lock_guard lock(lent_mu_);
  return lent_.size();
}

void Store::DropLent(bool taken_back_too) {
  std::deque<Lent> dropped;
  std::vector<Event> taken_back;
  {
    std::lock_guard lock(lent_mu_);
    dropped.swap(lent_);
    lent_bytes_ = 0;
    any_lent_.store(false, std::memory_order_release);
    // A reader catches up after each batch of a drain, before the appender
    // has freed what that batch's reads gave back; only a second catch-up
    // with nothing lent between says the burst is over.
    if (taken_back_too || ++drops_unlent_ >= 2) {
      taken_back.swap(taken_back_);
      any_taken_back_.store(false, std::memory_order_release);
    }
  }
}

bool Store::ReleaseConsumer(std::string_view consumer) { return consumers_.Release(consumer); }

Status Store::Ack(const Context&, std::string_view consumer, std::string_view route, Cursor upto) {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  TOLVIN_RETURN_IF_ERROR(consumers_.Bind(consumer));
  const Cursor frontier = consumers_.Frontier();
  if (frontier != 0 && upto > frontier) {
    return Errorf("{}: route {} upto={} frontier={}", ErrAckBeyondFrontier, Quote(route), upto,
                  frontier);
  }
  Status s = RetryOnMapFull(lock, [&] {
    return WriteTxn([&](Txn& txn) -> Status {
      TOLVIN_ASSIGN_OR_RETURN(BucketCursor c, txn.Cursor(Bucket::kRecords));
      std::int64_t removed = 0;
      for (;;) {
        TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> first, c.First());
        if (!first || DecodeU64(first->key).value_or(0) > upto) break;
        removed += static_cast<std::int64_t>(first->value.size());
        TOLVIN_RETURN_IF_ERROR(c.DeleteCurrent());
      }
      if (removed > 0) TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, kMetaRecordBytes, -removed));
      // Written even when nothing went, and even when lower than before.
      return txn.Put(Bucket::kCursors, route, EncodeU64(upto));
    });
  });
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: ack"));
  return OkStatus();
}

Status Store::DeadLetter(const Context&, std::string_view consumer, std::string_view route,
                         Cursor upto, std::string_view reason) {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  TOLVIN_RETURN_IF_ERROR(consumers_.Bind(consumer));
  const char code = ReasonCode(reason);
  const Clock::WallTime now = clock_.WallNow();
  const std::int64_t ns = UnixNanos(now);
  Status s = RetryOnMapFull(lock, [&] {
    return WriteTxn([&](Txn& txn) -> Status {
      TOLVIN_ASSIGN_OR_RETURN(BucketCursor c, txn.Cursor(Bucket::kRecords));
      std::int64_t moved = 0, record_bytes = 0, dl_bytes = 0;
      std::string value;
      for (;;) {
        TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> first, c.First());
        if (!first) break;
        const std::string key(first->key);
        if (DecodeU64(key).value_or(0) > upto) break;
        // The views die with the first write, so copy before putting.
        value = DeadLetterValue(code, ns, first->value);
        record_bytes += static_cast<std::int64_t>(first->value.size());
        TOLVIN_RETURN_IF_ERROR(c.DeleteCurrent());
        TOLVIN_RETURN_IF_ERROR(txn.Put(Bucket::kDeadLetter, key, value));
        dl_bytes += static_cast<std::int64_t>(value.size());
        ++moved;
      }
      if (moved > 0) {
        TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, kMetaRecordBytes, -record_bytes));
      }
      TOLVIN_RETURN_IF_ERROR(SettleDeadLetters(txn, caps_, moved, dl_bytes, now));
      return txn.Put(Bucket::kCursors, route, EncodeU64(upto));
    });
  });
  TOLVIN_RETURN_IF_ERROR(s.Wrap("store: dead-letter"));
  return OkStatus();
}

Status Store::DeadLetterSpoolEntry(std::string_view entry, std::string_view reason,
                                   std::string_view summary) {
  if (entry.empty()) return ErrSpoolSealNeedsEntry;
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  const Clock::WallTime now = clock_.WallNow();
  const std::string key = fmt::format("{}{}", kDeadLetterSpoolPrefix, entry);
  const std::string value = DeadLetterValue(ReasonCode(reason), UnixNanos(now), summary);
  Status s = RetryOnMapFull(lock, [&] {
    return WriteTxn([&](Txn& txn) -> Status {
      TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string_view> held,
                              txn.Get(Bucket::kDeadLetter, key));
      if (held) return OkStatus();
      TOLVIN_RETURN_IF_ERROR(txn.Put(Bucket::kDeadLetter, key, value));
      return SettleDeadLetters(txn, caps_, 1, static_cast<std::int64_t>(value.size()), now);
    });
  });
  if (!s.ok()) return Errorf("store: dead-letter spool entry {}: {}", Quote(entry), s);
  return OkStatus();
}

Result<std::int64_t> Store::InFlight() {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  const Cursor frontier = consumers_.Frontier();
  TOLVIN_ASSIGN_OR_RETURN(
      std::int64_t n,
      [&]() -> Result<std::int64_t> {
        TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(false));
        return InFlightIn(txn, frontier);
      }(),
      "store: in-flight");
  return n;
}

Result<std::int64_t> Store::InFlightIn(Txn& txn, Cursor frontier) {
  TOLVIN_ASSIGN_OR_RETURN(RecordSpan span, ReadRecordSpan(txn));
  // Keys form one unbroken run, so the count needs no walk.
  if (span.empty || frontier < span.first) return std::int64_t{0};
  return static_cast<std::int64_t>(std::min(frontier, span.last) - span.first + 1);
}

Result<std::int64_t> Store::DeadLetterDepth() {
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  TOLVIN_ASSIGN_OR_RETURN(
      std::int64_t n,
      [&]() -> Result<std::int64_t> {
        TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(false));
        return ReadMetaInt64(txn, kMetaDeadLetterCount);
      }(),
      "store: dead-letter depth");
  return n;
}

}  // namespace tolvin::store
