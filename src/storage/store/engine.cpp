#include "storage/store/engine.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/word_list.h"
#include "storage/store/keys.h"
#include "storage/store/structure.h"

namespace tolvin::store {
namespace {

// ---- Faults inside LMDB ----
//
// A page LMDB trusts but cannot use (a damaged file the open check did not
// catch, a lock file the kernel stops letting it write) ends the process
// with a signal or an assertion, and would again at every start. While a
// thread is inside an LMDB call, such an end is first written down in the
// fault record beside the file, so that the next start knows why the last
// run ended and what to do about it (FaultRecordPath).

thread_local int t_in_lmdb = 0;

// Marks the calling thread as inside LMDB for the guard's life.
class InLmdb {
 public:
  InLmdb() { ++t_in_lmdb; }
  ~InLmdb() { --t_in_lmdb; }
  InLmdb(const InLmdb&) = delete;
  InLmdb& operator=(const InLmdb&) = delete;
};

// What the handlers need, set before the engine is used and read from
// signal handlers: fixed storage only.
char g_fault_path[PATH_MAX] = {};
std::atomic<std::uintptr_t> g_lock_map_start{0};
std::atomic<std::uintptr_t> g_lock_map_end{0};
struct sigaction g_prior_segv {};
struct sigaction g_prior_bus {};

// Writes the fault record with plain system calls (safe in a handler).
void WriteFaultRecord(const char* kind, const char* detail) {
  if (g_fault_path[0] == '\0') return;
  const int fd = ::open(g_fault_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  auto put = [fd](const char* s) { (void)!::write(fd, s, std::strlen(s)); };
  put(kind);
  put("\n");
  put(detail);
  put("\n");
  ::fsync(fd);
  ::close(fd);
}

// "signal <n>" into `out`, without the allocating formatters.
void SignalText(int sig, char* out, std::size_t size) {
  char digits[12];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(sig); n == 0 || v != 0; v /= 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
  }
  std::size_t at = 0;
  for (const char* p = "signal "; *p != '\0' && at + 1 < size; ++p) out[at++] = *p;
  while (n > 0 && at + 1 < size) out[at++] = digits[--n];
  out[at] = '\0';
}

void OnFault(int sig, siginfo_t* info, void* uctx) {
  if (t_in_lmdb > 0) {
    const auto addr = reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    const bool in_lock =
        addr != 0 && addr >= g_lock_map_start.load() && addr < g_lock_map_end.load();
    char detail[32];
    SignalText(sig, detail, sizeof detail);
    if (in_lock) {
      // The data is sound; only the lock file cannot be written (made
      // immutable, say). Said and ended, not left to the signal: the next
      // start reports the file and refuses to map it until it can be written.
      WriteFaultRecord(kFaultLock.data(), detail);
      static constexpr char kText[] =
          "tolvin: store: the store's lock file cannot be written any more; stopping\n";
      (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
      ::_exit(kExitStoreLockFault);
    }
    WriteFaultRecord(kFaultData.data(), detail);
  }
  const struct sigaction& prior = sig == SIGBUS ? g_prior_bus : g_prior_segv;
  if ((prior.sa_flags & SA_SIGINFO) != 0 && prior.sa_sigaction != nullptr) {
    prior.sa_sigaction(sig, info, uctx);
    return;
  }
  if (prior.sa_handler != SIG_DFL && prior.sa_handler != SIG_IGN && prior.sa_handler != nullptr) {
    prior.sa_handler(sig);
    return;
  }
  // The default action, as without the guard: the fault happens again on
  // return and ends the process as it would have.
  ::signal(sig, SIG_DFL);
}

void OnAssert(MDB_env*, const char* msg) {
  // LMDB aborts right after; the record is what the next start goes by.
  WriteFaultRecord(kFaultData.data(), msg != nullptr ? msg : "assertion");
}

void InstallFaultHandlers(const std::filesystem::path& record) {
  const std::string p = record.string();
  if (p.size() < sizeof g_fault_path) {
    std::memcpy(g_fault_path, p.c_str(), p.size() + 1);
  } else {
    g_fault_path[0] = '\0';
  }
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ours {};
    ours.sa_sigaction = OnFault;
    ours.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    ::sigaction(SIGSEGV, &ours, &g_prior_segv);
    ::sigaction(SIGBUS, &ours, &g_prior_bus);
  });
}

// LMDB maps its lock file shared and writes through that map: a lock file
// it cannot write (immutable, append-only, on a file system gone read-only)
// faults the process at the first write rather than failing a call. So the
// file is opened for writing first; a missing one LMDB makes itself.
Status CheckLockWritable(const std::filesystem::path& lock) {
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return OkStatus();
    return Errorf("lock file {} cannot be written: {}", lock.string(), ErrnoStatus(errno));
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return Errorf("lock file {} is not a regular file", lock.string());
  return OkStatus();
}

constexpr WordList kBucketNames = {"records", "cursors",    "counters",
                                   "meta",    "deadletter", "tail_cursors"};

// Room for the six buckets and a few more a later version may add.
constexpr MDB_dbi kMaxBuckets = 8;

MDB_val Val(std::string_view s) {
  return MDB_val{.mv_size = s.size(), .mv_data = const_cast<char*>(s.data())};
}
std::string_view View(const MDB_val& v) {
  return std::string_view(static_cast<const char*>(v.mv_data), v.mv_size);
}

// The caller's view of a stored entry: unwrapped when the key is mapped.
// nullopt for a mapped entry whose value is malformed.
std::optional<Entry> Unmap(std::string_view stored_key, std::string_view value) {
  if (!IsMappedKey(stored_key)) return Entry{.key = stored_key, .value = value};
  std::optional<Unwrapped> u = UnwrapValue(value);
  if (!u) return std::nullopt;
  return Entry{.key = u->key, .value = u->value};
}

// Set while this thread reads a file that may be cut short.
thread_local sigjmp_buf* t_bus_jump = nullptr;

void OnBusError(int sig, siginfo_t*, void*) {
  if (t_bus_jump != nullptr) siglongjmp(*t_bus_jump, 1);
  // Another thread's fault: the default action, as without the guard.
  ::signal(sig, SIG_DFL);
}

// The free pages at or past `first` that the free list of the last commit
// holds, or nullopt when reading the list touched a page past the file's
// end. Runs with a handler for SIGBUS in place, so that such a page costs an
// answer rather than the process.
std::optional<std::vector<std::size_t>> FreePagesFrom(MDB_env* env, std::size_t first) {
  struct sigaction ours {
  }, theirs{};
  ours.sa_sigaction = OnBusError;
  ours.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&ours.sa_mask);
  if (::sigaction(SIGBUS, &ours, &theirs) != 0) return std::nullopt;
  std::vector<std::size_t> pages;
  MDB_txn* txn = nullptr;
  MDB_cursor* cursor = nullptr;
  sigjmp_buf jump;
  volatile bool faulted = true;
  if (sigsetjmp(jump, 1) == 0) {
    t_bus_jump = &jump;
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) == 0 &&
        mdb_cursor_open(txn, 0 /* the free list */, &cursor) == 0) {
      MDB_val k{}, v{};
      int rc = 0;
      while ((rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) == 0) {
        const auto* ids = static_cast<const std::size_t*>(v.mv_data);
        const std::size_t n = v.mv_size / sizeof(std::size_t);
        if (n == 0 || ids[0] >= n) break;  // Not a page list: judged damaged below.
        for (std::size_t i = 1; i <= ids[0]; ++i) {
          if (ids[i] >= first) pages.push_back(ids[i]);
        }
      }
      faulted = rc != MDB_NOTFOUND;
    }
  }
  t_bus_jump = nullptr;
  ::sigaction(SIGBUS, &theirs, nullptr);
  if (cursor != nullptr) mdb_cursor_close(cursor);
  if (txn != nullptr) mdb_txn_abort(txn);
  if (faulted) return std::nullopt;
  return pages;
}

// LMDB maps the whole file and trusts its meta: touching a page past the end
// of a cut file kills the process with SIGBUS. The meta's last page is only
// the highest LMDB allocated, though: a page allocated and freed within one
// transaction (a large batch that evicts others) is never written, so a
// sound file can end before it. What LMDB reads are the pages not free, so
// those must lie within the file; pages past its end are fine while the
// free list holds every one of them (LMDB writes a page before it uses it
// again).
Status CheckWholeFile(MDB_env* env) {
  MDB_envinfo info{};
  MDB_stat st{};
  int rc = mdb_env_info(env, &info);
  if (rc == 0) rc = mdb_env_stat(env, &st);
  if (rc != 0) return MdbError("mdb_env_info", rc);
  mdb_filehandle_t fd = -1;
  if ((rc = mdb_env_get_fd(env, &fd)) != 0) return MdbError("mdb_env_get_fd", rc);
  struct stat file {};
  if (fstat(fd, &file) != 0) return Errorf("fstat: {}", ErrnoStatus(errno));
  const std::uint64_t page = static_cast<std::uint64_t>(st.ms_psize);
  const std::uint64_t in_use = (static_cast<std::uint64_t>(info.me_last_pgno) + 1) * page;
  const std::uint64_t size = static_cast<std::uint64_t>(file.st_size);
  if (size >= in_use) return OkStatus();
  const std::size_t first_missing = static_cast<std::size_t>(size / page);
  std::optional<std::vector<std::size_t>> free = FreePagesFrom(env, first_missing);
  if (free) {
    std::sort(free->begin(), free->end());
    free->erase(std::unique(free->begin(), free->end()), free->end());
    if (free->size() == info.me_last_pgno + 1 - first_missing) return OkStatus();
  }
  return Errorf("{}: file is truncated: {} bytes, its pages in use need {}", ErrStoreDamaged,
                file.st_size, in_use);
}

// Whether the file system holding `file` has (next to) no room left.
bool DiskFull(const std::filesystem::path& file) {
  constexpr std::uint64_t kNextToNothing = std::uint64_t{1} << 20;
  struct statvfs vfs {};
  if (::statvfs(file.parent_path().c_str(), &vfs) != 0) return false;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < kNextToNothing;
}

// Where a file is mapped in this process, whole from offset 0.
struct MapRange {
  void* start = nullptr;
  size_t size = 0;  // 0: no such map.
};

// LMDB keeps its map's address to itself (its info call reports only a
// fixed map's), so the map is found by the file's device and inode in the
// process's map list: a shared map from offset 0. The store maps its file
// once, so the largest such map is the engine's.
Result<MapRange> FindFileMap(dev_t dev, ino_t ino) {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return Status("read /proc/self/maps: cannot open");
  MapRange best;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0, offset = 0, inode = 0;
    unsigned int major_id = 0, minor_id = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %lx %x:%x %lu", &start, &end, perms, &offset,
                    &major_id, &minor_id, &inode) != 7) {
      continue;
    }
    if (inode != ino || major_id != major(dev) || minor_id != minor(dev) || offset != 0 ||
        perms[3] != 's' || end - start <= best.size) {
      continue;
    }
    best = MapRange{.start = reinterpret_cast<void*>(start), .size = end - start};
  }
  return best;
}

// Where LMDB mapped the lock file, so that a fault there is told apart from
// one in the data.
void NoteLockMap(const std::filesystem::path& lock) {
  struct stat st {};
  if (::stat(lock.c_str(), &st) != 0) return;
  Result<MapRange> map = FindFileMap(st.st_dev, st.st_ino);
  if (!map.ok() || map->size == 0) return;
  const auto start = reinterpret_cast<std::uintptr_t>(map->start);
  g_lock_map_start.store(start);
  g_lock_map_end.store(start + map->size);
}

}  // namespace

std::filesystem::path FaultRecordPath(const std::filesystem::path& file) {
  return file.string() + "-fault";
}

std::string_view BucketName(Bucket b) { return kBucketNames[static_cast<int>(b)]; }

Status MdbError(std::string_view op, int rc) {
  if (rc == MDB_MAP_FULL) return Errorf("{}: {}", op, ErrMapFull);
  if (rc == MDB_INVALID || rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND) {
    // Found in use, not only at the open: the next start is to set the
    // file aside even when this run goes on (or ends) without doing so.
    WriteFaultRecord(kFaultData.data(), mdb_strerror(rc));
    return Errorf("{}: {}: {}", op, ErrStoreDamaged, mdb_strerror(rc));
  }
  if (rc > 0) return Errorf("{}: {}", op, ErrnoStatus(rc));
  return Errorf("{}: {}", op, mdb_strerror(rc));
}

// BucketCursor

BucketCursor::~BucketCursor() {
  InLmdb in;
  if (cursor_ != nullptr) mdb_cursor_close(cursor_);
}

Result<std::optional<Entry>> BucketCursor::Get(MDB_cursor_op op, std::string_view stored_key) {
  InLmdb in;
  MDB_val k = Val(stored_key), v{};
  int rc = mdb_cursor_get(cursor_, &k, &v, op);
  if (rc == MDB_NOTFOUND) return std::optional<Entry>();
  if (rc != 0) return MdbError("mdb_cursor_get", rc);
  std::optional<Entry> e = Unmap(View(k), View(v));
  // A malformed wrapped value is shown as stored, so cursor moves stay exact.
  if (!e) e = Entry{.key = View(k), .value = View(v)};
  return e;
}

Result<std::optional<Entry>> BucketCursor::First() { return Get(MDB_FIRST); }
Result<std::optional<Entry>> BucketCursor::Last() { return Get(MDB_LAST); }
Result<std::optional<Entry>> BucketCursor::Next() { return Get(MDB_NEXT); }
Result<std::optional<Entry>> BucketCursor::SeekStored(std::string_view stored_key) {
  return Get(MDB_SET_RANGE, stored_key);
}

Status BucketCursor::DeleteCurrent() {
  InLmdb in;
  int rc = mdb_cursor_del(cursor_, 0);
  if (rc != 0) return MdbError("mdb_cursor_del", rc);
  return OkStatus();
}

// Txn

Txn::~Txn() { Abort(); }

void Txn::Abort() {
  InLmdb in;
  if (txn_ != nullptr) mdb_txn_abort(txn_);
  txn_ = nullptr;
}

Status Txn::Commit() {
  InLmdb in;
  MDB_txn* t = txn_;
  txn_ = nullptr;
  int rc = mdb_txn_commit(t);
  // LMDB has no better code than EIO for a write the disk took only in part,
  // which on a full disk is what happens: say what it is.
  if (rc == EIO && DiskFull(engine_->path())) rc = ENOSPC;
  if (rc != 0) return MdbError("mdb_txn_commit", rc);
  return OkStatus();
}

MDB_dbi Txn::dbi(Bucket b) const { return engine_->dbis_[static_cast<int>(b)]; }

Result<std::optional<std::string_view>> Txn::Get(Bucket b, std::string_view key) {
  InLmdb in;
  const bool mapped = NeedsMapping(key);
  std::string stored = mapped ? MappedKey(key) : std::string();
  MDB_val k = Val(mapped ? std::string_view(stored) : key), v{};
  int rc = mdb_get(txn_, dbi(b), &k, &v);
  if (rc == MDB_NOTFOUND) return std::optional<std::string_view>();
  if (rc != 0) return MdbError("mdb_get", rc);
  if (!mapped) return std::optional<std::string_view>(View(v));
  std::optional<Unwrapped> u = UnwrapValue(View(v));
  // A malformed value, or another key under the same hash, is not this key.
  if (!u || u->key != key) return std::optional<std::string_view>();
  return std::optional<std::string_view>(u->value);
}

Status Txn::Put(Bucket b, std::string_view key, std::string_view value) {
  InLmdb in;
  if (!NeedsMapping(key)) {
    MDB_val k = Val(key), v = Val(value);
    int rc = mdb_put(txn_, dbi(b), &k, &v, 0);
    if (rc != 0) return MdbError("mdb_put", rc);
    return OkStatus();
  }
  std::string stored = MappedKey(key);
  MDB_val k = Val(stored), old{};
  int rc = mdb_get(txn_, dbi(b), &k, &old);
  if (rc == 0) {
    std::optional<Unwrapped> u = UnwrapValue(View(old));
    if (u && u->key != key) return Status("mdb_put: two keys share one hash");
  } else if (rc != MDB_NOTFOUND) {
    return MdbError("mdb_get", rc);
  }
  std::string wrapped = WrapValue(key, value);
  MDB_val v = Val(wrapped);
  rc = mdb_put(txn_, dbi(b), &k, &v, 0);
  if (rc != 0) return MdbError("mdb_put", rc);
  return OkStatus();
}

Status Txn::Append(Bucket b, std::string_view key, std::string_view value) {
  InLmdb in;
  MDB_val k = Val(key), v = Val(value);
  int rc = mdb_put(txn_, dbi(b), &k, &v, MDB_APPEND);
  if (rc != 0) return MdbError("mdb_put", rc);
  return OkStatus();
}

Result<char*> Txn::AppendReserved(Bucket b, std::string_view key, std::size_t size) {
  InLmdb in;
  MDB_val k = Val(key);
  MDB_val v{size, nullptr};
  int rc = mdb_put(txn_, dbi(b), &k, &v, MDB_APPEND | MDB_RESERVE);
  if (rc != 0) return MdbError("mdb_put", rc);
  return static_cast<char*>(v.mv_data);
}

Result<bool> Txn::Delete(Bucket b, std::string_view key) {
  InLmdb in;
  std::string stored;
  if (NeedsMapping(key)) {
    TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string_view> got, Get(b, key));
    if (!got) return false;  // Absent, or another key's entry: leave it.
    stored = MappedKey(key);
    key = stored;
  }
  MDB_val k = Val(key);
  int rc = mdb_del(txn_, dbi(b), &k, nullptr);
  if (rc == MDB_NOTFOUND) return false;
  if (rc != 0) return MdbError("mdb_del", rc);
  return true;
}

Status Txn::Scan(Bucket b, std::string_view prefix, const std::function<bool(const Entry&)>& fn) {
  TOLVIN_ASSIGN_OR_RETURN(BucketCursor c, Cursor(b));
  // Mapped keys keep only their first bytes, so seek by those and filter on
  // the original key.
  const std::string_view stored_prefix = prefix.substr(0, kMappedPrefixSize);
  MDB_val k = Val(stored_prefix), v{};
  // The guard covers LMDB's moves, not `fn`.
  auto move = [&](MDB_cursor_op op) {
    InLmdb in;
    return mdb_cursor_get(c.cursor_, &k, &v, op);
  };
  int rc = move(stored_prefix.empty() ? MDB_FIRST : MDB_SET_RANGE);
  for (; rc == 0; rc = move(MDB_NEXT)) {
    std::string_view stored = View(k);
    if (stored.substr(0, stored_prefix.size()) != stored_prefix) return OkStatus();
    std::optional<Entry> e = Unmap(stored, View(v));
    if (!e || e->key.substr(0, prefix.size()) != prefix) continue;
    if (!fn(*e)) return OkStatus();
  }
  if (rc != MDB_NOTFOUND) return MdbError("mdb_cursor_get", rc);
  return OkStatus();
}

Result<std::uint64_t> Txn::Count(Bucket b) {
  InLmdb in;
  MDB_stat st{};
  int rc = mdb_stat(txn_, dbi(b), &st);
  if (rc != 0) return MdbError("mdb_stat", rc);
  return static_cast<std::uint64_t>(st.ms_entries);
}

Result<BucketCursor> Txn::Cursor(Bucket b) {
  InLmdb in;
  MDB_cursor* c = nullptr;
  int rc = mdb_cursor_open(txn_, dbi(b), &c);
  if (rc != 0) return MdbError("mdb_cursor_open", rc);
  return BucketCursor(c);
}

// Engine

Result<std::unique_ptr<Engine>> Engine::Open(const std::filesystem::path& path, size_t map_size) {
  const std::filesystem::path lock = path.string() + "-lock";
  TOLVIN_RETURN_IF_ERROR(CheckLockWritable(lock));
  InstallFaultHandlers(FaultRecordPath(path));
  MDB_env* env = nullptr;
  int rc = mdb_env_create(&env);
  if (rc != 0) return MdbError("mdb_env_create", rc);
  std::unique_ptr<Engine> e(new Engine(path, env));
  (void)mdb_env_set_assert(env, OnAssert);  // Only fails for a null env.
  if ((rc = mdb_env_set_maxdbs(env, kMaxBuckets)) != 0) {
    return MdbError("mdb_env_set_maxdbs", rc);
  }
  if ((rc = mdb_env_set_mapsize(env, map_size)) != 0) {
    return MdbError("mdb_env_set_mapsize", rc);
  }
  // One file plus "<path>-lock"; read transactions not tied to threads, since
  // store operations hop between worker threads. Every commit is synced.
  {
    InLmdb in;
    rc = mdb_env_open(env, path.c_str(), MDB_NOSUBDIR | MDB_NOTLS, 0600);
  }
  if (rc != 0) return MdbError("mdb_env_open", rc);
  NoteLockMap(lock);
  // LMDB has read only the meta pages so far: the trees are checked before
  // any page of them is touched (structure.h).
  TOLVIN_RETURN_IF_ERROR(CheckStructure(path));
  TOLVIN_RETURN_IF_ERROR(CheckWholeFile(env));
  // The key mapping assumes the engine takes keys of kMaxKeySize bytes.
  if (static_cast<size_t>(mdb_env_get_maxkeysize(env)) < kMaxKeySize) {
    return Status(fmt::format("engine takes keys of only {} bytes", mdb_env_get_maxkeysize(env)));
  }
  return e;
}

Engine::~Engine() {
  InLmdb in;
  if (env_ != nullptr) mdb_env_close(env_);
}

Status Engine::InitBuckets(const std::function<Status(Txn&)>& init) {
  MDB_txn* t = nullptr;
  int rc = 0;
  {
    InLmdb in;
    rc = mdb_txn_begin(env_, nullptr, 0, &t);
  }
  if (rc != 0) return MdbError("mdb_txn_begin", rc);
  Txn txn(this, t, true);
  for (int i = 0; i < kBucketCount; ++i) {
    std::string name(kBucketNames[i]);
    {
      InLmdb in;
      rc = mdb_dbi_open(t, name.c_str(), MDB_CREATE, &dbis_[i]);
    }
    if (rc != 0) return MdbError(fmt::format("mdb_dbi_open {}", name), rc);
  }
  if (init) TOLVIN_RETURN_IF_ERROR(init(txn));
  TOLVIN_RETURN_IF_ERROR(txn.Commit());
  buckets_ready_ = true;
  return OkStatus();
}

Result<Txn> Engine::Begin(bool write) {
  InLmdb in;
  if (!buckets_ready_) return Status("engine: buckets not initialised");
  MDB_txn* t = nullptr;
  int rc = mdb_txn_begin(env_, nullptr, write ? 0 : MDB_RDONLY, &t);
  if (rc != 0) return MdbError("mdb_txn_begin", rc);
  return Txn(this, t, write);
}

size_t Engine::map_size() const {
  InLmdb in;
  MDB_envinfo info{};
  mdb_env_info(env_, &info);
  return info.me_mapsize;
}

Status Engine::SetMapSize(size_t size) {
  InLmdb in;
  {
    // The file is mapped again (elsewhere, or not at all when this fails).
    std::lock_guard lock(map_mu_);
    found_map_ = {};
  }
  int rc = mdb_env_set_mapsize(env_, size);
  if (rc != 0) return MdbError("mdb_env_set_mapsize", rc);
  return OkStatus();
}

Status Engine::ReleaseMappedPages() {
  MDB_envinfo info{};
  MDB_stat st{};
  int rc = mdb_env_info(env_, &info);
  if (rc != 0) return MdbError("mdb_env_info", rc);
  if ((rc = mdb_env_stat(env_, &st)) != 0) return MdbError("mdb_env_stat", rc);
  mdb_filehandle_t fd = -1;
  if ((rc = mdb_env_get_fd(env_, &fd)) != 0) return MdbError("mdb_env_get_fd", rc);
  struct stat file {};
  if (::fstat(fd, &file) != 0) return Errorf("fstat {}: {}", path_.string(), ErrnoStatus(errno));
  std::lock_guard lock(map_mu_);
  FoundMap& found = found_map_;
  if (found.size == 0 || found.dev != file.st_dev || found.ino != file.st_ino ||
      found.map_size != info.me_mapsize) {
    TOLVIN_ASSIGN_OR_RETURN(MapRange map, FindFileMap(file.st_dev, file.st_ino));
    if (map.size == 0) return OkStatus();  // Not mapped (yet): nothing to give back.
    found = {.dev = file.st_dev,
             .ino = file.st_ino,
             .map_size = info.me_mapsize,
             .start = map.start,
             .size = map.size};
  }
  const MapRange map{.start = found.start, .size = found.size};
  // Pages past the last one in use were never touched through the map.
  const size_t used = std::min<size_t>(map.size, (info.me_last_pgno + 1) * st.ms_psize);
  if (::madvise(map.start, used, MADV_DONTNEED) != 0) {
    return Errorf("madvise: {}", ErrnoStatus(errno));
  }
  return OkStatus();
}

}  // namespace tolvin::store
