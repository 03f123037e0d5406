// The daemon's side of the spool. A Drainer hands the ingest worker batches
// of entries in key (firing-time) order and deletes each batch's files once
// the worker's commit step has stored them. Around that core it keeps the
// spool bounded (byte, count and age caps, oldest first), counts and removes
// the drop markers hook processes leave, drops entries that cannot be read,
// sweeps stale temporary files, and keeps an entry that was committed or
// dropped but could not be deleted from being offered or counted twice: such
// an entry is sealed in memory at once and durably through the observer's
// SealStore, so the seal also holds across restarts.
//
// Delivery to the commit step is at least once: a committed entry whose file
// was neither deleted nor durably sealed when the daemon stopped is offered
// again after the restart. A drop is counted exactly once, across restarts.
//
// Not thread-safe: one task (the ingest worker's) calls every operation.
// Hook processes add files at any time; they appear whole (rename), and a
// file that appears after a listing waits for the next pass.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "log/log.h"
#include "platform/osfs/osfs.h"
#include "platform/retention/retention.h"
#include "storage/spool/spool.h"

namespace tolvin::spool {

// Why a spool entry or a hook firing was lost. The event store counts drops
// per reason, so these texts are stored and reported as they stand.
using DropReason = std::string_view;
inline constexpr DropReason kDropCapEvicted = "cap_evicted";   // Evicted over a cap.
inline constexpr DropReason kDropUndecodable = "undecodable";  // Cannot be opened or decoded.
inline constexpr DropReason kDropHookWrite = "hook_write";  // Write-failure or unreadable marker.
inline constexpr DropReason kDropHookTimeout = "hook_timeout";  // Timeout marker.
// A payload over its cap, dropped unread by the hook.
inline constexpr DropReason kDropHookPayloadOverCap = "hook_payload_over_cap";
// Drops after lock retries. No file is ever reported locked on Linux, so the
// drainer never produces these; they exist for observers that report them.
inline constexpr DropReason kDropLockTimeout = "lock_timeout";
inline constexpr DropReason kDropAccessDenied = "access_denied";
// Firings the hook could not spool nor mark, counted in the loss tally: the
// disk was full, or the spool refused files.
inline constexpr DropReason kDropHookNoSpace = "hook_no_space";
inline constexpr DropReason kDropHookSpoolUnwritable = "hook_spool_unwritable";
// Firings the hook skipped, counted in the loss tally: the daemon's
// heartbeat was stale and no daemon held the instance lock.
inline constexpr DropReason kDropHookDaemonDown = "hook_daemon_down";
// A hook's temporary left older than Drainer::kTempSweepAge: its writer died
// between staging and the rename, so the firing (an entry, or the marker
// that would have counted one) never arrived.
inline constexpr DropReason kDropStaleTemp = "stale_temp";
// Something other than a file stands under an entry's name (a directory
// "<key>.ev"): nothing can be read from it. It is left where it is.
inline constexpr DropReason kDropNotAFile = "not_a_file";
// Entries the ingest worker read but could not turn into events: their
// tool has no adapter, or the tool has no such event (wrong name, wrong
// case, empty), or its adapter failed on the payload.
inline constexpr DropReason kDropNoAdapter = "no_adapter";
inline constexpr DropReason kDropUnknownEvent = "unknown_event";
inline constexpr DropReason kDropUntransformable = "untransformable";

class DropRecorder;
class SealStore;
class LossTallyStore;
class UnflushedCounter;

// Told of what the drainer loses. Implementations must not call back into the
// drainer.
class Observer {
 public:
  virtual ~Observer() = default;
  // A lost firing that no DropRecorder took.
  virtual void OnDrop(const fs::path& path, DropReason reason, const Status& err) = 0;

  // The optional capabilities below: an observer that offers one returns it
  // (usually itself); null means absent. The result lives as long as the
  // observer.
  virtual DropRecorder* drop_recorder() { return nullptr; }
  virtual SealStore* seal_store() { return nullptr; }
  virtual LossTallyStore* loss_tally_store() { return nullptr; }
  virtual UnflushedCounter* unflushed_counter() { return nullptr; }
};

// Optional capability of an Observer: counts a drop durably before the file
// is deleted.
class DropRecorder {
 public:
  virtual ~DropRecorder() = default;
  // An error keeps the entry or marker on disk for the next pass.
  virtual Status RecordDrop(const fs::path& path, DropReason reason, const Status& err) = 0;
};

// Optional capability of an Observer: the durable record of sealed entries
// (committed but not yet deleted) and drop tombstones (counted but not yet
// deleted), keyed by the file's base name.
class SealStore {
 public:
  virtual ~SealStore() = default;
  virtual Status ClearSeal(const std::string& name) = 0;
  virtual Status ClearSeals(const std::vector<std::string>& names) = 0;
  virtual Status Seal(const std::string& name) = 0;
  virtual Result<std::vector<std::string>> SealedEntries() = 0;
};

// Optional capability of an Observer: counts what the hook's loss tally
// (spool.h) grew by, durably, with the tally it counted up to.
class LossTallyStore {
 public:
  virtual ~LossTallyStore() = default;
  // The tally last counted, as EncodeLossTally wrote it; empty before any.
  virtual Result<std::string> CountedLossTally() = 0;
  // Counts `n` drops of each reason and keeps `tally` as counted, both or
  // neither.
  virtual Status CountLossTally(const std::vector<std::pair<DropReason, std::int64_t>>& losses,
                                const std::string& tally) = 0;
};

// Optional capability of an Observer: counts the entries that hooks renamed
// into place unflushed when their time ran out during the flush (delivered,
// not lost), once for each marker before it is deleted.
class UnflushedCounter {
 public:
  virtual ~UnflushedCounter() = default;
  // An error keeps the marker on disk for the next pass.
  virtual Status CountUnflushed(const fs::path& marker) = 0;
};

// An Observer that ignores everything; the drainer's default.
class NoopObserver final : public Observer {
 public:
  void OnDrop(const fs::path&, DropReason, const Status&) override {}
};

// The fan-out over several observers. It offers every capability itself, so
// a drainer given one always finds a DropRecorder and a SealStore; members
// without a capability are passed over for it (without any SealStore member,
// Seal succeeds and SealedEntries is empty). Thread-safety is the members'.
class Observers final : public Observer,
                        public DropRecorder,
                        public SealStore,
                        public LossTallyStore,
                        public UnflushedCounter {
 public:
  // Null members are left out; the order of the rest is kept.
  explicit Observers(std::vector<std::shared_ptr<Observer>> members);
  ~Observers() override;

  // To every member in order.
  void OnDrop(const fs::path& path, DropReason reason, const Status& err) override;
  // RecordDrop to every DropRecorder member in order (the first error is
  // returned at once), then OnDrop to every other member.
  Status RecordDrop(const fs::path& path, DropReason reason, const Status& err) override;
  // To every SealStore member in order; the first error stops and is
  // returned.
  Status ClearSeal(const std::string& name) override;
  Status ClearSeals(const std::vector<std::string>& names) override;
  Status Seal(const std::string& name) override;
  // The members' lists concatenated in order; the first error is returned.
  Result<std::vector<std::string>> SealedEntries() override;
  // To every UnflushedCounter member in order; the first error is returned.
  Status CountUnflushed(const fs::path& marker) override;

  // The first member's that offers it (none: nothing counted, and the
  // loss tally is not counted).
  Result<std::string> CountedLossTally() override;
  Status CountLossTally(const std::vector<std::pair<DropReason, std::int64_t>>& losses,
                        const std::string& tally) override;

  DropRecorder* drop_recorder() override { return this; }
  SealStore* seal_store() override { return this; }
  LossTallyStore* loss_tally_store() override;
  UnflushedCounter* unflushed_counter() override { return this; }

 private:
  std::vector<std::shared_ptr<Observer>> members_;
};

using DirEntry = osfs::DirEntry;

// What the drainer needs of a file's metadata (lstat: a link is not
// followed).
struct FileInfo {
  std::int64_t size = 0;
  Clock::WallTime mtime = {};
};

// The file-system operations a Drainer uses; each one left empty is the
// operating system's. Tests replace one to make it fail.
struct DrainerOps {
  // The directory's entries sorted by name in byte order, "." and ".."
  // left out. A missing directory is an error carrying ENOENT.
  std::function<Result<std::vector<DirEntry>>(const fs::path& dir)> list = {};
  // Removes one file; a file already gone is an error carrying ENOENT.
  std::function<Status(const fs::path& path)> remove = {};
  // Opens a file for reading (the default refuses anything but a regular
  // file, so a pipe put in the spool cannot block the worker).
  std::function<Result<osfs::UniqueFd>(const fs::path& path)> open = {};
  // Metadata of one file; a missing file is an error carrying ENOENT.
  std::function<Result<FileInfo>(const fs::path& path)> stat = {};
};

// The bytes of an entry that count towards a batch's kBatchMaxBytes: its
// payload and the files read for it.
std::size_t EntryBytes(const Entry& entry);

// Receives one batch, in key order, and stores it; an error keeps every file
// of the batch for the next call.
using CommitFn = std::function<Status(std::vector<Entry> batch)>;

// What a recorded commit writes beside the batch's events, in the same
// transaction, into the store the observer's SealStore reads: each name in
// `committed` is then among SealedEntries, and each in `forget` no longer
// is. An entry so recorded is never offered again, even when the daemon
// dies between the commit and the deletion of its file, so a kill can
// double nothing the spool offered.
struct CommitRecord {
  std::vector<std::string> committed = {};  // The batch's file names.
  // Names earlier commits recorded whose files are gone since.
  std::vector<std::string> forget = {};
};
// As CommitFn, and writes `record` with the batch (both or neither).
using RecordedCommitFn =
    std::function<Status(std::vector<Entry> batch, const CommitRecord& record)>;

class Drainer {
 public:
  // How often the drainer sweeps temporary files, and how old they must be.
  static constexpr Clock::Duration kTempSweepInterval = std::chrono::minutes(10);
  static constexpr Clock::Duration kTempSweepAge = std::chrono::minutes(5);
  // A batch ends once its entries hold this many bytes of payload and read
  // files (it always holds one): a burst of large tool outputs would
  // otherwise be held whole, with every scrubbed event made of it, until
  // its one commit. Each entry's events hold its output about twice over
  // (the raw payload and the field read from it), and the store's commit
  // as much again in its pages, so a batch of long outputs holds about
  // four times this at its peak; a batch of small entries (a few KiB each)
  // ends at its count long before.
  static constexpr std::size_t kBatchMaxBytes = 4 << 20;
  // Markers handled per pass, and the largest marker read.
  static constexpr int kMarkersPerPass = 64;
  static constexpr std::size_t kMarkerMaxBytes = 2048;
  // At most one timeout-marker log per this interval.
  static constexpr Clock::Duration kTimeoutLogInterval = std::chrono::minutes(10);
  // Sealed entries at which the pile-up warning first comes; it then doubles.
  static constexpr int kSealWarnThreshold = 16;
  // A hook may leave its entry's temporary to a flusher that renames it into
  // place after the hook has ended, so the entry of a tool's next hook can
  // land first. Entries whose keys sort after such a temporary's are held
  // back until it lands, for at most this long after its key's time: the
  // hook's capture budget of a second, and a margin. After that its flusher
  // is gone or stuck, and the entries after it go on.
  static constexpr Clock::Duration kPendingEntryHold = std::chrono::seconds(5);

  // A drainer over `dir` with no caps, the no-op observer and the operating
  // system's operations. `clock` must outlive the drainer. Nothing touches
  // the disk until the first DrainBatch or EnforceCap.
  Drainer(fs::path dir, std::shared_ptr<log::Logger> logger, Clock& clock = Clock::Real());
  Drainer(const Drainer&) = delete;
  Drainer& operator=(const Drainer&) = delete;

  // Each cap of 0 or less is off; every test is strictly greater-than.
  Drainer& WithCaps(std::int64_t max_bytes, int max_entries, Clock::Duration max_age);
  // A null observer installs the no-op one.
  Drainer& WithObserver(std::shared_ptr<Observer> observer);
  // Replaces the operations that are set in `ops`.
  Drainer& WithOps(DrainerOps ops);

  // Entries whose key `apart` holds for are handed over in a batch of their
  // own: a batch ends before such an entry, and one that starts with it
  // holds nothing else. Empty: none.
  void KeepApart(std::function<bool(const std::string& key)> apart) { apart_ = std::move(apart); }

  // The spool directory (the ingest loop watches it for changes).
  const fs::path& Dir() const { return dir_; }

  // Loads the durable seals once, enforces the caps, counts and removes up
  // to 64 drop markers, then hands up to `n` decodable entries in key order
  // (fewer once they hold kBatchMaxBytes) to `commit` and deletes (or seals)
  // their files. Returns the number committed; a missing directory or
  // nothing to offer gives 0. Errors:
  // "spool: load drop tombstones: ...", "spool: read spool dir <dir>: ...",
  // "spool: commit batch of <n>: ..." (every file of the batch is kept, and
  // the next call offers the same entries first). Everything else is logged
  // and retried on a later pass.
  Result<int> DrainBatch(int n, const CommitFn& commit);
  // As DrainBatch, with a commit that records the batch (CommitRecord). The
  // names it recorded are forgotten by the next commit once their files are
  // gone; until then, and across a restart, the drainer holds them as
  // sealed. A commit that ignores `forget` leaves those records to the next
  // start, which clears the ones whose files are gone.
  Result<int> DrainBatch(int n, const RecordedCommitFn& commit);

  // Loads the durable seals once, then evicts the oldest entries over the
  // caps. Returns the number dropped. Errors: "spool: load drop tombstones:
  // ...", "spool: read spool dir <dir>: ...".
  Result<int> EnforceCap();

  // When entries held back behind an earlier one still on its way are due
  // again (its hold ends, kPendingEntryHold); nothing when none is held.
  std::optional<Clock::Time> NextRetry() const { return hold_until_; }

 private:
  Result<int> Drain(int n, const RecordedCommitFn& commit, bool recorded);
  Status SeedSeals();
  Result<int> EnforceCapPass();
  // Evicts the oldest live entries of `listing` over the caps; the number
  // dropped. `dir_fd`, when valid, is the spool directory opened for this
  // pass.
  int EvictOverCaps(std::span<const DirEntry> listing, int dir_fd = -1);
  // What the cap passes know of a live entry: its size, and when a listing
  // first showed it, on the monotonic clock. The age cap reads that time,
  // never the wall time in the entry's key, so no step of the wall clock
  // can age an entry; entries found at start arrive then.
  struct Known {
    std::string name;
    std::int64_t size = 0;
    Clock::Time arrived = {};
  };
  // Reads the size of every live entry of `listing` into sizes_ (a size
  // already known is kept) and totals them; `complete` is false when a size
  // could not be read.
  struct LiveTally {
    std::int64_t bytes = 0;
    std::int64_t count = 0;
    bool complete = true;
  };
  LiveTally TallyLive(std::span<const DirEntry> listing, int dir_fd);
  // The size sizes_ holds for `name`, if any.
  std::optional<std::int64_t> KnownSize(std::string_view name) const;
  // What sizes_ holds for `name`, if anything.
  const Known* Find(std::string_view name) const;
  // Counts and removes the temporaries older than kTempSweepAge, each a
  // lost firing (kDropStaleTemp).
  void SweepTempFiles();
  // Counts each directory named like an entry once (kDropNotAFile).
  void SweepNonFiles(std::span<const DirEntry> listing);
  // The directory's entries in name order: the last listing while the watch
  // on the directory shows that nothing but the drainer's own removals
  // changed it since, else a fresh one. Valid until the next call.
  Result<std::span<const DirEntry>> List(bool* missing);
  // Sets up the watch, or empties its queue; false when there is none.
  bool Watch();
  // Hands each queued event to `each` until the queue is empty (true) or
  // `each` refuses one (false). When events were lost or the watch ended it
  // closes the watch and gives false.
  bool ReadWatch(const std::function<bool(std::uint32_t mask, std::string_view name)>& each);
  // Whether listing_ still holds the directory's entries; takes out of it
  // the files the drainer removed since.
  bool ListingStillCurrent();
  // The entries of listing_ that are still there.
  std::span<const DirEntry> Listed() const {
    return std::span<const DirEntry>(listing_).subspan(listing_start_);
  }
  void Prune(std::span<const DirEntry> listing);
  void RetrySealed();
  // The markers ending in `suffix` this pass handles: those not sealed or
  // removed, at most kMarkersPerPass, in name order.
  std::vector<const DirEntry*> MarkersDue(std::span<const DirEntry> listing,
                                          std::string_view suffix);
  void SweepDropMarkers(std::span<const DirEntry> listing);
  // Counts and removes the markers of entries hooks renamed into place
  // unflushed.
  void SweepUnflushedMarkers(std::span<const DirEntry> listing);
  // Brings a listing taken under the watch up to the changes the watch saw
  // during it (a name renamed while the directory was read may be missed in
  // both its forms); false when the watch was lost.
  bool CatchUp(std::vector<DirEntry>* listing);
  // The key of the earliest entry still on its way (its temporary named after
  // it, younger than kPendingEntryHold), empty when there is none; sets when
  // the holds end.
  std::string EarliestPending(std::span<const DirEntry> listing);
  // `dir_fd`, when valid, is the spool directory opened for this pass; no
  // entry whose key sorts after `hold` (when not empty) is taken.
  std::vector<std::string> CollectBatch(std::span<const DirEntry> listing, int n, int dir_fd,
                                        std::string_view hold, std::vector<Entry>* batch);
  Result<Entry> ReadEntry(const std::string& name, int dir_fd);
  // Counts the drop, runs `log_drop`, then deletes or seals the file.
  // Returns false when the drop could not be recorded (the file stays).
  bool DropEntry(const std::string& name, DropReason reason, const Status& err,
                 const std::function<void()>& log_drop);
  // `removed`, when given, is the outcome of a removal already tried.
  void RemoveOrSeal(const std::string& name, bool committed, const Status* removed = nullptr);
  // Tries to remove every file of a committed batch; the outcome of each.
  std::vector<Status> RemoveEach(const std::vector<std::string>& names, int dir_fd);
  void PersistSeal(const std::string& name);
  void ClearTombstone(const std::string& name);
  bool IsLive(const DirEntry& e) const;
  fs::path PathOf(std::string_view name) const { return dir_ / std::string(name); }
  DropRecorder* recorder() const { return observer_->drop_recorder(); }
  SealStore* seal_store() const { return observer_->seal_store(); }
  // Counts what the hook's loss tally grew by since it was last counted,
  // and makes the tally when there is none.
  void CountHookLosses();

  fs::path dir_;
  std::shared_ptr<log::Logger> logger_;
  Clock& clock_;
  retention::Caps caps_;
  std::shared_ptr<Observer> observer_;
  DrainerOps ops_;
  std::function<bool(const std::string& key)> apart_;
  // The loss tally as counted; nullopt until read from the store.
  std::optional<LossTally> losses_counted_;
  bool losses_failing_ = false;  // The last count failed (logged once).
  bool tally_unmade_ = false;    // The tally could not be made (logged once).
  bool tally_prepared_ = false;  // PrepareLossTally ran once for this drainer.
  // The operating system's removal and open are in use (not a test's), so
  // a batch's files may be removed and opened relative to the directory.
  bool os_remove_ = true;
  bool os_open_ = true;
  bool os_stat_ = true;
  bool os_list_ = true;  // Only the operating system's listing is watched.

  // The last listing. While listing_current_, a watch on the directory has
  // seen no change to it but the drainer's own removals, which are taken
  // out as they are seen: with a backlog of thousands, listing and sorting
  // the whole directory for every batch would cost more than the batch.
  std::vector<DirEntry> listing_;
  // listing_'s first entries up to here were removed: a drain removes the
  // oldest entries, so each pass's removals are skipped over rather than
  // the whole listing moved down over them.
  std::size_t listing_start_ = 0;
  bool listing_current_ = false;
  osfs::UniqueFd watch_fd_;                   // inotify, on the directory at dir_.
  std::pair<dev_t, ino_t> watched_dir_ = {};  // The watched directory's identity.

  // Entries (and markers) whose removal failed after they were committed or
  // dropped; never offered or counted again.
  std::set<std::string> sealed_;
  // Names whose removal succeeded; ignored until a listing no longer shows
  // them.
  std::set<std::string, std::less<>> removed_;
  // Names with a durable seal or drop tombstone in the observer's store.
  std::set<std::string> tombstoned_;
  // Names a recorded commit marked committed whose files are not yet known
  // to be gone; then they move to forget_, for the next recorded commit.
  std::set<std::string> recorded_;
  std::vector<std::string> forget_;
  // While set, tombstones to clear are collected here rather than cleared.
  std::vector<std::string>* clear_later_ = nullptr;
  // Each live entry the last cap pass listed, in name order.
  std::vector<Known> sizes_;
  // The bytes and count of the live entries of listing_, kept from the cap
  // pass that totalled them while the listing is reused: each removal takes
  // its entry out, so a pass over a backlog of thousands does not total
  // them all again. None after a fresh listing, or when a size could not be
  // read.
  std::optional<LiveTally> live_tally_;
  // Names ending in the drop and the unflushed marker suffix are in
  // listing_ (unknown: nullopt). A reused listing only loses names, so once
  // a pass saw none, later passes over it need not look again.
  std::optional<bool> drop_markers_listed_;
  std::optional<bool> unflushed_markers_listed_;
  // Names whose seal could not be persisted and were already warned about.
  std::set<std::string> seal_warned_;
  // Retry state of sealed entries; no retry time means due at once.
  std::optional<Clock::Time> seal_retry_at_;
  int seal_retry_rounds_ = 0;
  int seal_warn_at_ = kSealWarnThreshold;
  bool seeded_ = false;                         // Durable seals loaded.
  std::optional<Clock::Time> last_temp_sweep_;  // None before the first sweep.
  std::optional<Clock::Time> hold_until_;       // When the earliest hold ends; none without one.
  std::optional<Clock::Time> timeout_log_at_;   // None before the first timeout log.
  std::int64_t timeout_log_suppressed_ = 0;     // Timeout logs left out since the last one.
};

}  // namespace tolvin::spool
