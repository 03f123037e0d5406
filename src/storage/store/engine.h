// The store's engine: one LMDB file with its lock file beside it ("<path>-lock"),
// six named databases used as buckets, and transactions over them. Every
// key goes through the long-key mapping of keys.h, so callers use keys of
// any length and always see the original keys.
//
// An Engine is safe for use by many threads: read transactions run beside
// the one write transaction LMDB allows at a time (a second writer waits in
// Begin). A Txn belongs to one thread at a time, and a thread that holds a
// write Txn must not begin another Txn. Map-size changes need the caller to
// guarantee that no Txn is live.
#pragma once

#include <lmdb.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::store {

// The buckets, in the order they are created.
enum class Bucket : int { kRecords, kCursors, kCounters, kMeta, kDeadLetter, kTailCursors };
inline constexpr int kBucketCount = 6;
// "records", "cursors", "counters", "meta", "deadletter", "tail_cursors".
std::string_view BucketName(Bucket b);

// LMDB's answer when the map is full; the store grows the map and retries.
inline const Status ErrMapFull =
    Status::Sentinel([] { return "MDB_MAP_FULL: Environment mapsize limit reached"; });

// The file is damaged: LMDB finds it is no LMDB file, finds a page it
// cannot read, or would read pages past the file's end.
inline const Status ErrStoreDamaged = Status::Sentinel([] { return "the store file is damaged"; });

// The fault record of the file at `file`: "<file>-fault". Written when the
// process ends on a fault inside LMDB (a signal, or an assertion LMDB
// aborts on), so the next start can act on it. Its first line is the kind:
// kFaultData (the data is not to be trusted) or kFaultLock (the lock file
// could not be written); the second says what happened.
std::filesystem::path FaultRecordPath(const std::filesystem::path& file);
inline constexpr std::string_view kFaultData = "data";
inline constexpr std::string_view kFaultLock = "lock";
// The exit status of a process whose store lock file faulted: a said stop
// rather than a bus error.
inline constexpr int kExitStoreLockFault = 74;

// "op: cause" for an LMDB return code: an errno as ErrnoStatus, MDB_MAP_FULL
// as ErrMapFull, a damaged file wrapping ErrStoreDamaged, any other as LMDB's
// own text.
Status MdbError(std::string_view op, int rc);

// One key and value as the caller sees them (original key, unwrapped value).
// Views into the map: valid until the next write in the transaction, or its
// end.
struct Entry {
  std::string_view key;
  std::string_view value;
};

class Engine;

// A cursor over one bucket of a live Txn, in stored key order. Mapped keys
// sort by their first 128 bytes, then by hash.
class BucketCursor {
 public:
  BucketCursor(BucketCursor&& o) noexcept : cursor_(o.cursor_) { o.cursor_ = nullptr; }
  BucketCursor& operator=(BucketCursor&&) = delete;
  ~BucketCursor();

  // Each gives the entry the cursor now stands on, or nullopt past either end.
  Result<std::optional<Entry>> First();
  Result<std::optional<Entry>> Last();
  Result<std::optional<Entry>> Next();
  // The first entry whose stored key is at least `stored_key`.
  Result<std::optional<Entry>> SeekStored(std::string_view stored_key);
  // Deletes the entry the cursor stands on.
  Status DeleteCurrent();

 private:
  friend class Txn;
  explicit BucketCursor(MDB_cursor* c) : cursor_(c) {}
  Result<std::optional<Entry>> Get(MDB_cursor_op op, std::string_view stored_key = {});
  MDB_cursor* cursor_;
};

// A read or write transaction. Ends by Commit, or is aborted when destroyed.
class Txn {
 public:
  Txn(Txn&& o) noexcept : engine_(o.engine_), txn_(o.txn_), writable_(o.writable_) {
    o.txn_ = nullptr;
  }
  Txn& operator=(Txn&&) = delete;
  ~Txn();

  bool writable() const { return writable_; }

  // The value under `key`, nullopt when absent.
  Result<std::optional<std::string_view>> Get(Bucket b, std::string_view key);
  Status Put(Bucket b, std::string_view key, std::string_view value);
  // Puts `key` at the end of the bucket. REQUIRES: `key` is at most
  // kMaxKeySize bytes and sorts after every key in the bucket.
  Status Append(Bucket b, std::string_view key, std::string_view value);
  // As Append, for a value of `size` bytes the caller writes in place: the
  // room for it, valid until the transaction's next write or its end.
  Result<char*> AppendReserved(Bucket b, std::string_view key, std::size_t size);
  // Removes `key`; false when it was absent.
  Result<bool> Delete(Bucket b, std::string_view key);
  // Calls `fn` for each entry whose original key begins with `prefix`, in
  // stored order, until `fn` returns false. Entries that cannot be unwrapped
  // are passed over. `fn` must not write to the transaction.
  Status Scan(Bucket b, std::string_view prefix, const std::function<bool(const Entry&)>& fn);
  // Number of entries in the bucket.
  Result<std::uint64_t> Count(Bucket b);
  Result<BucketCursor> Cursor(Bucket b);

  // Commits; the Txn is finished either way.
  Status Commit();
  void Abort();

 private:
  friend class Engine;
  Txn(Engine* e, MDB_txn* t, bool writable) : engine_(e), txn_(t), writable_(writable) {}
  MDB_dbi dbi(Bucket b) const;
  Engine* engine_;
  MDB_txn* txn_;
  bool writable_;
};

class Engine {
 public:
  // Opens (creating with mode 0600) the LMDB file at `path` with a map of
  // `map_size` bytes (or the size the file already has, if larger). The
  // buckets are not usable before InitBuckets. First the file's trees are
  // checked (structure.h: damage wraps ErrStoreDamaged) and the lock file
  // opened for writing ("lock file <path> cannot be written: <cause>").
  static Result<std::unique_ptr<Engine>> Open(const std::filesystem::path& path, size_t map_size);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // In one write transaction: creates the missing buckets, in order, then
  // runs `init` (may be empty). Call once, right after Open.
  Status InitBuckets(const std::function<Status(Txn&)>& init);

  Result<Txn> Begin(bool write);

  const std::filesystem::path& path() const { return path_; }
  size_t map_size() const;
  // REQUIRES: no live Txn of this engine in this process.
  Status SetMapSize(size_t size);
  // Unmaps the pages of the file this process has touched; the kernel keeps
  // them cached and the next access maps them again. LMDB writes through
  // the file, never through the map, so nothing is lost, and live read
  // transactions see the same bytes after the refault.
  Status ReleaseMappedPages();
  MDB_env* env() { return env_; }

 private:
  friend class Txn;
  Engine(std::filesystem::path path, MDB_env* env) : path_(std::move(path)), env_(env) {}
  std::filesystem::path path_;
  MDB_env* env_;
  std::array<MDB_dbi, kBucketCount> dbis_{};
  bool buckets_ready_ = false;
  // Where ReleaseMappedPages last found the file mapped, for that file and
  // map size: LMDB maps it again only when the size is set (SetMapSize
  // forgets it), and reading the process's map list each time egress caught
  // up cost more than the release itself. Guarded by map_mu_.
  struct FoundMap {
    std::uint64_t dev = 0, ino = 0;
    size_t map_size = 0;
    void* start = nullptr;
    size_t size = 0;  // 0: none found.
  };
  std::mutex map_mu_;
  FoundMap found_map_;
};

}  // namespace tolvin::store
