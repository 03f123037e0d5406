// Store is the daemon's durable, sequenced queue of captured events, kept in
// one LMDB file "store.db" (plus its lock file) in the store directory. Every
// appended event gets a global sequence number, which is also its record key,
// and a per-session one; the record caps evict the oldest records and count
// every eviction as a loss, all-time and per UTC day.
//
// Buckets: "records" (8-byte big-endian key, value = frame byte 1 + event +
// acceptance time, record.h), "cursors", "counters" ("global" and
// "trace:<session>"), "meta" (running totals and loss counters),
// "deadletter" and "tail_cursors".
//
// Thread-safe. Every operation holds the writer-preferring `compact_mu_`
// shared for its whole length; Open, Close and compaction hold it
// exclusively, so a waiting exclusive holder keeps new operations out. Inside
// it the engine runs one write transaction at a time beside any number of
// read transactions. Lock order: compact_mu_, then lock_retries_.mu, then the
// engine's transaction. Only the daemon opens the store, once per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "log/log.h"
#include "storage/store/caps.h"
#include "storage/store/configuration.h"
#include "storage/store/consumer.h"
#include "storage/store/engine.h"
#include "storage/store/record.h"
#include "storage/store/rw_lock.h"
#include "storage/store/stats.h"
#include "storage/store/tail_checkpoint.h"

namespace tolvin::sequence {
class Counters;
}

namespace tolvin::store {

inline const Status ErrNotOpen = Status::Sentinel([] { return "store: not open"; });
// A batch that fits only by evicting records not yet delivered.
inline const Status ErrNoRoom = Status::Sentinel(
    [] { return "store: append batch: no room without evicting undelivered records"; });

inline constexpr std::string_view kFileName = "store.db";
// Damaged store files kept for a look, the newest.
inline constexpr std::size_t kKeptDamagedFiles = 3;

// The dead-letter reason of a spool entry that was being processed each time
// the daemon died; and where spool entries stand among the dead letters (a
// record's key is its 8-byte sequence number).
inline constexpr std::string_view kDeadLetterCrashLoop = "crash_loop";
inline constexpr std::string_view kDeadLetterSpoolPrefix = "spool/";

// A global sequence number used as a read and acknowledgement position.
using Cursor = std::uint64_t;

class Store {
 public:
  // Seams for tests; the daemon leaves them at their defaults.
  struct Options {
    // Wall time for acceptance times, age eviction and loss days.
    Clock& clock = Clock::Real();
    // The engine's initial map size; 0 sizes it from the caps.
    size_t map_size = 0;
    // Runs inside the append transaction before each record is put, with the
    // record's key; an error fails the transaction as a put error would.
    std::function<Status(std::uint64_t key)> before_put;
    // Compaction: runs before each step of the swap ("copy", "close engine",
    // "rename"); an error fails that step as a real failure would.
    std::function<Status(std::string_view step)> compact_fault = {};
    // Compaction: replaces the decision on (file size, free bytes, live
    // bytes), which is Reclaimable otherwise.
    std::function<bool(std::uint64_t, std::uint64_t, std::int64_t)> reclaimable = {};
  };

  // A closed store over `dir` with the fallback caps. `logger` may be null.
  Store(std::filesystem::path dir, std::shared_ptr<log::Logger> logger, Options options);
  Store(std::filesystem::path dir, std::shared_ptr<log::Logger> logger)
      : Store(std::move(dir), std::move(logger), Options()) {}
  // Closes the store when still open.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Replaces the caps with those resolved from `section`. REQUIRES: before
  // Open.
  Store& Configure(const Configuration& section);
  const Caps& caps() const { return caps_; }
  const std::filesystem::path& Dir() const { return dir_; }

  // Opens "store.db" in the directory (creating the directory 0700 and the
  // file 0600 when missing; a directory with group or other access is
  // refused), creates missing buckets and rebuilds missing running totals.
  // Opening an open store does nothing. `ctx` is not consulted. A file that
  // is damaged (ErrStoreDamaged) is moved aside as
  // "store.db.damaged-<UTC time>", kept for a look, logged, and a new one
  // started in its place: the daemon never stays down over it. Errors:
  // "store: open <path>: ..." and "store: init buckets: ...".
  //
  // A file is damaged when LMDB refuses it, when its trees do not hold
  // together (structure.h), or when the last run ended on a fault inside
  // LMDB (engine.h's fault record). The newest kKeptDamagedFiles such files
  // are kept; how many were moved aside in all is kept beside the store
  // ("store.db-moved-aside").
  Status Open(const Context& ctx);
  // Where this process moved a damaged file aside; empty when it did not.
  std::filesystem::path moved_aside();
  // How many damaged files were moved aside in this home, all-time.
  std::int64_t moved_aside_count();

  // Writes pending spool lock retries, then closes the file. A closed store
  // stays closed and succeeds.
  Status Close();

  // Stamps `event` with its sequence numbers, stores it with the time of
  // acceptance, from which the age cap counts, and enforces the caps, in
  // one plain write transaction. Text fields that are not UTF-8 are
  // repaired in place first (each bad sequence becomes U+FFFD), so every
  // stored record parses again; the repair stays when the append fails.
  // Errors: ErrNotOpen; "store: append: ..." with a done context or the
  // failure, in which case nothing is stored and the event's earlier
  // sequence values are back. A full map is grown and the append retried.
  Status Append(const Context& ctx, Event& event);

  // As Append for a whole batch, in batch order, in one transaction with one
  // durable commit; it also writes pending spool lock retries. All or none of
  // the batch is stored. An empty batch succeeds without a transaction. The
  // caller must not touch the events from another thread meanwhile. Errors:
  // ErrNotOpen; "store: append batch: ...".
  Status AppendBatch(const Context& ctx, std::span<Event* const> events);
  // What a batch taken from the spool writes beside its events: the names
  // of its entries, committed with them, and the names of entries an
  // earlier batch recorded whose files are gone since, to forget.
  struct SpoolRecord {
    std::span<const std::string> committed = {};
    std::span<const std::string> forget = {};
    // Spool drop reasons, one per entry of the batch that became no event:
    // counted with the batch, so a death after its commit neither loses
    // nor doubles them.
    std::span<const std::string_view> drops = {};
    bool empty() const { return committed.empty() && forget.empty() && drops.empty(); }
  };
  // As AppendBatch, and writes `record` in the same transaction, so that an
  // entry is stored and marked committed (SpoolSeals names it) together or
  // not at all. A batch with no events but a record still commits the
  // record. Errors: ErrSpoolSealNeedsEntry (an empty name), and
  // AppendBatch's.
  Status AppendBatchRecording(const Context& ctx, std::span<Event* const> events,
                              const SpoolRecord& record);
  // As AppendBatchRecording, and each event's contents go, once stored, to
  // the first Read of its record, which takes them in place of decoding the
  // stored bytes again. A record is never written again under its key while
  // the file stays open (keys come from counters the same commits advance),
  // and what was lent goes whenever the file is closed or opened afresh, so
  // the stored bytes a read finds under a lent key are the ones this append
  // wrote, and the lent event is what decoding them would give. An event with
  // unknown fields of its own is not lent. The events lent are left empty;
  // a failed append leaves the events as AppendBatchRecording does and lends
  // none. What no read takes goes when the lent events pass
  // kMaxLentEvents or kMaxLentBytes, when appends lend kLendsUnread times
  // with no read between, when a read finds nothing (ReleaseMappedPages) and
  // on Close.
  Status AppendBatchLending(const Context& ctx, std::span<Event* const> events,
                            const SpoolRecord& record);
  // Events lent and not yet taken or let go.
  std::size_t LentEvents();
  // Frees, on the calling thread, one event a read let go of when it took a
  // lent one in its place (TakeLent); false when none waits. The appender
  // that lends calls it before it builds each event: freed where they were
  // made, just before blocks of the same sizes are asked for again, an
  // event's allocations come back from the thread's own cache instead of
  // crossing between the reader's heap and the appender's.
  bool FreeOneTakenBack();
  static constexpr std::size_t kMaxLentEvents = 512;
  static constexpr std::size_t kMaxLentBytes = 8 << 20;
  static constexpr int kLendsUnread = 4;
  // As AppendBatch, but a batch that would put the store over its record or
  // byte cap is refused whole (ErrNoRoom, nothing stored, nothing evicted):
  // for producers whose batch must not push out what others are still to
  // deliver. Records past the age cap still go as with every append.
  Status AppendBatchWithinRoom(const Context& ctx, std::span<Event* const> events);

  // Counts one spool lock retry in memory; the next write through the
  // flushing path stores it. Lock-free; counts on a closed store too.
  void NoteSpoolLockRetry();

  // ---- Consumer side: reads, acknowledgement, dead letters ----
  //
  // One consumer at a time may acknowledge and dead-letter: the first name
  // to do so binds the store until ReleaseConsumer, and any other name is
  // refused meanwhile (ErrSecondConsumer). None of these consults `ctx`.

  struct ReadResult {
    std::vector<Record> records = {};
    Cursor next = 0;  // Where the next read goes on from.
  };
  // Up to `max` decodable records in key order after the larger of `after`
  // and the route's stored cursor. `next` is the last record's key; with no
  // records it is the last key of a leading run of undecodable records
  // (skipped in one call and logged, for the caller to dead-letter), or
  // `after` when nothing lies beyond the start. An undecodable record after
  // decodable ones ends the batch. Notes `next` as the route's lease. A
  // `max` of 0 or less gives nothing and `after` and notes no lease. Errors
  // (continue from `after`): ErrNotOpen; "store: read: ...".
  //
  // With `spare`, records a caller is done with are decoded into again: a
  // cleared event keeps the room of its own strings, so a reader that hands
  // its batches back allocates fewer of them per read (its parts are made
  // anew: a generated proto3 message deletes them when cleared). The result
  // takes the records over, and what it does not need is left in `spare`.
  // The records read are the same either way.
  //
  // A `max_bytes` above 0 also ends the read once its records' stored bytes
  // reach it (it always holds one): a backlog of long events decoded a
  // hundred at a time, with their encoding beside them, would hold hundreds
  // of MiB. What it leaves is read next, from `next`.
  Result<ReadResult> Read(const Context& ctx, std::string_view route, Cursor after, int max,
                          std::vector<Record>* spare = nullptr, std::size_t max_bytes = 0);

  // Notified after every committed append (records and checkpoint appends
  // alike), so the one reader that waits for new records can sleep on it
  // instead of polling. It latches: an append that lands between a Read
  // that found nothing and the reader's sleep ends that sleep at once.
  const Wakeup& appended() const { return appended_; }
  // Removes every record up to `upto` and stores `upto` as the route's
  // cursor (also when nothing went, also when lower). Refused, changing
  // nothing: a second consumer; `upto` beyond the lease frontier (the
  // largest `next` any read gave; no limit before the first read), wrapping
  // ErrAckBeyondFrontier. Errors: ErrNotOpen; "store: ack: ...".
  Status Ack(const Context& ctx, std::string_view consumer, std::string_view route, Cursor upto);
  // Moves every record up to `upto` into the dead letters with the code of
  // `reason` ("undecodable", "shape", "oversized"; others 0), counts them as
  // lost, trims the dead letters to their caps and stores the cursor. No
  // frontier check. Errors: ErrNotOpen; "store: dead-letter: ...".
  Status DeadLetter(const Context& ctx, std::string_view consumer, std::string_view route,
                    Cursor upto, std::string_view reason);
  // Puts the spool entry named `entry` (its base name) into the dead letters
  // under "spool/<entry>", as a letter of `reason` holding `summary` only:
  // the entry itself was never scrubbed and is not kept. Counted as one
  // dead letter (all-time and today) and trimmed to the caps like the
  // others; an entry already there is not counted again. Not bound to a
  // consumer. Errors: ErrSpoolSealNeedsEntry (empty name), ErrNotOpen,
  // "store: dead-letter spool entry <entry>: ...".
  Status DeadLetterSpoolEntry(std::string_view entry, std::string_view reason,
                              std::string_view summary);
  // Unbinds `consumer` when it is the bound one (true), so that its
  // successor can bind. A consumer calls it when it ends.
  bool ReleaseConsumer(std::string_view consumer);
  // Stored records a read has handed out (keys up to the lease frontier).
  // Errors: ErrNotOpen; "store: in-flight: ...".
  Result<std::int64_t> InFlight();
  // Dead letters kept. Errors: ErrNotOpen; "store: dead-letter depth: ...".
  Result<std::int64_t> DeadLetterDepth();

  // ---- Spool counters and seals, statistics ----
  //
  // Seals are keyed by a spool entry's base name; a seal holds the drop
  // reason of a counted loss, or kSealCommitted.

  // Counts one spool loss of `reason`, all-time and for today. Errors:
  // ErrSpoolDropNeedsReason, ErrNotOpen, "store: record spool drop <reason>: ...".
  Status RecordSpoolDrop(std::string_view reason);
  // As RecordSpoolDrop, and seals `entry` with the reason in the same
  // transaction. ErrSpoolSealNeedsEntry is checked first.
  Status RecordSpoolDropSealed(std::string_view reason, std::string_view entry);
  // Counts `n` spool losses of each reason (n of 0 or less: none) and keeps
  // `tally` as the hook's loss tally counted, in one transaction, so that
  // what the tally grew by is counted exactly once. Errors:
  // ErrSpoolDropNeedsReason, ErrNotOpen, "store: record spool losses: ...".
  Status RecordSpoolLosses(std::span<const std::pair<std::string_view, std::int64_t>> losses,
                           std::string_view tally);
  // The tally kept by the last RecordSpoolLosses; empty before any. Errors:
  // ErrNotOpen, "store: read spool loss tally: ...".
  Result<std::string> SpoolLossTally();
  // Counts one entry a hook renamed into place unflushed (delivered, not a
  // loss), all-time. Errors: ErrNotOpen, "store: record unflushed spool entry: ...".
  Status RecordSpoolUnflushed();
  // Seals `entry` as committed. Errors: ErrSpoolSealNeedsEntry, ErrNotOpen,
  // "store: seal spool entry <entry>: ...".
  Status SealSpoolEntry(std::string_view entry);
  // The sealed entries' names in key order, with those recorded committed
  // by AppendBatchRecording (each name once). Errors: ErrNotOpen, "store:
  // list spool seals: ...".
  Result<std::vector<std::string>> SpoolSeals();
  // Remove seals and committed records; a missing one is fine and no name is
  // refused. Errors:
  // ErrNotOpen, "store: clear spool seal <entry>: ...", "store: clear <n>
  // spool seals: ..." (all or none).
  Status ClearSpoolSeal(std::string_view entry);
  Status ClearSpoolSeals(std::span<const std::string> entries);
  // One consistent snapshot. Errors: ErrNotOpen; "store: stats: ...".
  Result<store::Stats> Stats();

  // ---- Tail checkpoints ----

  // Appends `events` as AppendBatch does and stores `cp` under `file_id`,
  // in one transaction: both or neither. Then drops the least recently seen
  // checkpoints over their cap. No events: the checkpoint alone. Errors:
  // ErrNotOpen; "store: append with checkpoint: ..." (an empty file id, a
  // done context, or the failure, after which the events' earlier sequence
  // values are back).
  Status AppendWithCheckpoint(const Context& ctx, std::string_view file_id,
                              const TailCheckpoint& cp, std::span<Event* const> events);
  // The checkpoint under `file_id`; nullopt when there is none. Errors:
  // ErrNotOpen; "store: read tail checkpoint: ..." (also for a damaged one).
  Result<std::optional<TailCheckpoint>> ReadTailCheckpoint(const Context& ctx,
                                                           std::string_view file_id);
  // Every checkpoint that decodes, by file id (damaged ones are logged and
  // passed over). Errors: ErrNotOpen; "store: list tail checkpoints: ...".
  Result<std::map<std::string, TailCheckpoint>> ListTailCheckpoints(const Context& ctx);

  // Gives back the file's pages this process has mapped by reading: after a
  // burst is delivered they would otherwise count as the daemon's resident
  // memory until the file is reopened. Costs the next reads a refault from
  // the page cache, nothing more. Errors: ErrNotOpen; "store: release mapped
  // pages: ...".
  Status ReleaseMappedPages();

  // ---- Compaction ----

  // Rewrites the file with only its live pages when it is large and mostly
  // free (Reclaimable): true when it did. The copy is synced, renamed over
  // the file and the directory synced, so a power loss leaves the old file
  // or the complete new one. Holds every other operation up meanwhile. A
  // store that an earlier swap left closed is reopened instead (false).
  // Errors: the done context's error as it is; "store: ..." for each step.
  Result<bool> Compact(const Context& ctx);

 private:
  using Work = std::function<Status(Txn&)>;
  // What an append changes on an event, to put back when it fails.
  struct SeqSnapshot {
    bool had_processing = false;
    std::uint64_t global = 0;
    std::uint64_t trace = 0;
  };

  // Opens the engine on `path`, creating and reconciling the buckets.
  Result<std::unique_ptr<Engine>> OpenEngine(const std::filesystem::path& path);
  size_t InitialMapSize() const;

  // REQUIRES: compact_mu_ held (either mode) and the store open.
  // One write transaction running `work`.
  Status WriteTxn(const Work& work);
  // The flushing write path: as WriteTxn, and pending spool lock retries are
  // added in the same transaction; given back when it fails.
  Status Update(const Work& work);
  // Runs `attempt`; when the map was full, doubles the map size under the
  // exclusive lock (dropping and retaking `shared`) and runs it again, for a
  // few rounds at most.
  Status RetryOnMapFull(std::shared_lock<RwLock>& shared, const std::function<Status()>& attempt);

  // AppendBatch, or AppendBatchWithinRoom when `within_room`; with `record`
  // written in the same transaction when given; lending the events to the
  // reads when `lend`.
  Status AppendBatchOf(const Context& ctx, std::span<Event* const> events, bool within_room,
                       const SpoolRecord* record = nullptr, bool lend = false);
  Status WriteSpoolRecord(Txn& txn, const SpoolRecord& record);
  // One attempt at appending `events`; restores their stamps on failure.
  // `then` (may be empty) runs last in the same transaction.
  Status AppendAttempt(std::span<Event* const> events, bool flush, const Work& then = {},
                       bool within_room = false);
  // ErrNoRoom when the records stored (the batch among them) are over the
  // record or byte cap.
  Status CheckRoom(Txn& txn) const;
  // Stamps, encodes (into `buf`, with `accepted` as its acceptance time)
  // and puts one event; adds its value length to `bytes`.
  Status AppendOne(Txn& txn, sequence::Counters& counters, Event& event, std::int64_t accepted,
                   std::string& buf, std::int64_t& bytes);
  // Lends the stored `events` to the reads, leaving them empty.
  void Lend(std::span<Event* const> events);
  // Moves the event lent for record `key` into `event` when `value` has that
  // event's record's length; true when it did. Lent events of smaller keys
  // go.
  bool TakeLent(std::uint64_t key, std::string_view value, Event* event);
  // Lets go of what was lent, and of what the reads gave back
  // (FreeOneTakenBack) when `taken_back_too` or after a second call with
  // nothing lent between.
  void DropLent(bool taken_back_too = true);
  // Evicts the oldest records while a record cap is exceeded (the age cap
  // counts from each record's acceptance), counts them as lost, and sweeps
  // orphaned session counters.
  Status EnforceCaps(Txn& txn);
  Status SweepOrphanTraceCounters(Txn& txn);

  const std::filesystem::path dir_;
  const std::shared_ptr<log::Logger> logger_;
  Clock& clock_;
  const size_t map_size_option_;
  const std::function<Status(std::uint64_t)> before_put_;
  Caps caps_;

  // Exclusive: open, close, compaction, map growth. Shared: every operation.
  RwLock compact_mu_;
  // The open engine; null while closed. Written only under compact_mu_
  // exclusively.
  std::unique_ptr<Engine> db_;
  // Opens the engine; compaction reopens through it too.
  std::function<Result<std::unique_ptr<Engine>>(const std::filesystem::path&)> open_engine_fn_;

  // REQUIRES: compact_mu_ held (either mode) and the store open.
  Status RecordSpoolDropIn(std::string_view reason, std::string_view entry);
  static Result<std::int64_t> InFlightIn(Txn& txn, Cursor frontier);
  // REQUIRES: compact_mu_ held exclusively.
  Result<bool> IsReclaimable();
  Status CompactSwap();
  // Opens the file afresh: `earlier` back on success; closed on failure.
  Status Reopen(Status earlier);

  std::filesystem::path moved_aside_;   // Guarded by compact_mu_.
  std::int64_t moved_aside_count_ = 0;  // Guarded by compact_mu_.
  const std::function<Status(std::string_view)> compact_fault_;
  const std::function<bool(std::uint64_t, std::uint64_t, std::int64_t)> reclaimable_;
  Consumers consumers_;  // The bound consumer and the leases.
  const Wakeup appended_;

  // Events appends lent to the reads (AppendBatchLending), in key order.
  struct Lent {
    std::uint64_t key = 0;
    std::size_t size = 0;  // The event's encoded size (a move leaves its cached one behind).
    Event event;
  };
  std::mutex lent_mu_;
  std::deque<Lent> lent_;              // Guarded by lent_mu_.
  std::size_t lent_bytes_ = 0;         // Their encoded sizes; guarded by lent_mu_.
  std::atomic<bool> any_lent_{false};  // !lent_.empty(), read without the lock.
  std::atomic<int> lends_unread_{0};   // Lends since the last read.
  // The events reads held before they took lent ones, for FreeOneTakenBack;
  // at most kMaxLentEvents, and freed by DropLent too.
  std::vector<Event> taken_back_;            // Guarded by lent_mu_.
  int drops_unlent_ = 0;                     // DropLent calls since the last Lend; lent_mu_.
  std::atomic<bool> any_taken_back_{false};  // !taken_back_.empty(), read without the lock.

  struct LockRetries {
    std::mutex mu;                         // Serialises flushes (and statistics reads).
    std::atomic<std::int64_t> pending{0};  // Noted, not yet written.
  } lock_retries_;
};

}  // namespace tolvin::store
