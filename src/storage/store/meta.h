// Running totals, counters and loss days inside the caller's transaction:
// the bookkeeping every store operation shares. Numbers are exactly 8 bytes
// big-endian; a value of any other length reads as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/status.h"
#include "storage/store/engine.h"

namespace tolvin::store {

// Meta keys.
inline constexpr std::string_view kMetaRecordBytes = "record_bytes";
inline constexpr std::string_view kMetaTraceCounters = "trace_counters";
inline constexpr std::string_view kMetaUndeliveredEvicted = "undelivered_evicted";
inline constexpr std::string_view kMetaDeadLetteredTotal = "deadlettered_total";
inline constexpr std::string_view kMetaDeadLetterBytes = "deadletter_bytes";
inline constexpr std::string_view kMetaDeadLetterCount = "deadletter_count";
inline constexpr std::string_view kMetaSpoolDroppedPrefix = "spool_dropped/";
inline constexpr std::string_view kMetaSpoolSealPrefix = "spool_seal/";
// A spool entry committed with its batch's events, in their transaction:
// "spool_done/<entry name>", empty value. Stores written before these keys
// simply hold none.
inline constexpr std::string_view kMetaSpoolDonePrefix = "spool_done/";
inline constexpr std::string_view kMetaSpoolLockRetries = "spool_lock_retries";
// The hook's loss tally as last counted (see the spool's LossTally).
inline constexpr std::string_view kMetaSpoolLossTally = "spool_loss_tally";
inline constexpr std::string_view kMetaSpoolUnflushed = "spool_unflushed";
// Records stored with a payload that did not decode (marked with that
// degradation), all time.
inline constexpr std::string_view kMetaUndecodablePayloads = "undecodable_payloads";
inline constexpr std::string_view kMetaTailCursorsCount = "tail_cursors_count";
inline constexpr std::string_view kMetaLossDayPrefix = "loss_day/";
inline constexpr std::string_view kMetaLastLossAtPrefix = "last_loss_at/";

// Loss kinds; spool losses are kMetaSpoolDroppedPrefix + reason.
inline constexpr std::string_view kLossUndeliveredEvicted = "undelivered_evicted";
inline constexpr std::string_view kLossDeadLettered = "deadlettered";

// The unsigned number under `key` of `bucket` ("counters", "cursors"); 0 when
// absent or not 8 bytes.
Result<std::uint64_t> ReadU64(Txn& txn, Bucket bucket, std::string_view key);
// True when `key` of `bucket` holds exactly 8 bytes.
Result<bool> HasU64(Txn& txn, Bucket bucket, std::string_view key);

// A meta number as signed 64-bit; 0 when absent or not 8 bytes.
Result<std::int64_t> ReadMetaInt64(Txn& txn, std::string_view key);
// Writes the larger of `value` and 0.
Status SetMetaInt64(Txn& txn, std::string_view key, std::int64_t value);
// Read, add `delta`, write (clamped at 0).
Status AddMetaInt64(Txn& txn, std::string_view key, std::int64_t delta);

// The UTC date of `t` as eight digits, YYYYMMDD.
std::string LossDay(Clock::WallTime t);

// Counts `count` losses of `kind` at `t`: adds to the kind's day key and
// raises its "last_loss_at", then deletes the kind's day keys outside the
// dates from `t` - 72h to `t` + 24h. Nothing happens for a count of 0 or
// less.
Status RecordLoss(Txn& txn, std::string_view kind, std::int64_t count, Clock::WallTime t);

// The first and last keys of "records".
struct RecordSpan {
  bool empty = true;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // The number of records: keys form one unbroken run, so no counting.
  std::uint64_t count() const { return empty ? 0 : last - first + 1; }
};
Result<RecordSpan> ReadRecordSpan(Txn& txn);

}  // namespace tolvin::store
