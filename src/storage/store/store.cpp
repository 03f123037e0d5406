#include "storage/store/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/format.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"
#include "storage/eventpb/eventpb.h"
#include "storage/store/keys.h"
#include "storage/store/meta.h"

namespace tolvin::store {
namespace {

// Address space, not disk: the file grows only as it is used. Beyond the
// largest initial size the map grows when it is full.
constexpr size_t kMinMapSize = size_t{8} << 30;           // 8 GiB
constexpr size_t kMaxInitialMapSize = size_t{256} << 30;  // 256 GiB

// The global counter is at least the last record key, so the next append
// continues after it even when the counter was lost.
Status ReconcileGlobalSeq(Txn& txn) {
  TOLVIN_ASSIGN_OR_RETURN(RecordSpan span, ReadRecordSpan(txn));
  if (span.empty) return OkStatus();
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string_view> raw,
                          txn.Get(Bucket::kCounters, "global"));
  std::optional<std::uint64_t> global = raw ? DecodeU64(*raw) : std::nullopt;
  if (global && *global >= span.last) return OkStatus();
  return txn.Put(Bucket::kCounters, "global", EncodeU64(span.last));
}

Status ReconcileRecordBytes(Txn& txn) {
  TOLVIN_ASSIGN_OR_RETURN(bool has, HasU64(txn, Bucket::kMeta, kMetaRecordBytes));
  if (has) return OkStatus();
  std::int64_t sum = 0;
  TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kRecords, "", [&](const Entry& e) {
    sum += static_cast<std::int64_t>(e.value.size());
    return true;
  }));
  return SetMetaInt64(txn, kMetaRecordBytes, sum);
}

Status ReconcileTraceCounters(Txn& txn) {
  TOLVIN_ASSIGN_OR_RETURN(bool has, HasU64(txn, Bucket::kMeta, kMetaTraceCounters));
  if (has) return OkStatus();
  std::int64_t n = 0;
  TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kCounters, "trace:", [&](const Entry&) {
    ++n;
    return true;
  }));
  return SetMetaInt64(txn, kMetaTraceCounters, n);
}

Status ReconcileDeadLetter(Txn& txn) {
  TOLVIN_ASSIGN_OR_RETURN(bool has_bytes, HasU64(txn, Bucket::kMeta, kMetaDeadLetterBytes));
  TOLVIN_ASSIGN_OR_RETURN(bool has_count, HasU64(txn, Bucket::kMeta, kMetaDeadLetterCount));
  if (has_bytes && has_count) return OkStatus();
  std::int64_t bytes = 0, count = 0;
  TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kDeadLetter, "", [&](const Entry& e) {
    bytes += static_cast<std::int64_t>(e.value.size());
    ++count;
    return true;
  }));
  TOLVIN_RETURN_IF_ERROR(SetMetaInt64(txn, kMetaDeadLetterBytes, bytes));
  return SetMetaInt64(txn, kMetaDeadLetterCount, count);
}

// Fills in running totals that are missing; a present 8-byte value is
// trusted as it stands.
Status Reconcile(Txn& txn) {
  TOLVIN_RETURN_IF_ERROR(ReconcileGlobalSeq(txn));
  TOLVIN_RETURN_IF_ERROR(ReconcileRecordBytes(txn));
  TOLVIN_RETURN_IF_ERROR(ReconcileTraceCounters(txn));
  return ReconcileDeadLetter(txn);
}

}  // namespace

Store::Store(std::filesystem::path dir, std::shared_ptr<log::Logger> logger, Options options)
    : dir_(std::move(dir)),
      logger_(logger != nullptr ? std::move(logger) : log::Discard()),
      clock_(options.clock),
      map_size_option_(options.map_size),
      before_put_(std::move(options.before_put)),
      caps_(ResolveCaps(nullptr)),
      open_engine_fn_([this](const std::filesystem::path& p) { return OpenEngine(p); }),
      compact_fault_(std::move(options.compact_fault)),
      reclaimable_(std::move(options.reclaimable)) {}

Store::~Store() {
  Status s = Close();
  if (!s.ok()) logger_->Error("store: close", {{"error", s}});
}

Store& Store::Configure(const Configuration& section) {
  caps_ = ResolveCaps(&section);
  return *this;
}

size_t Store::InitialMapSize() const {
  if (map_size_option_ > 0) return map_size_option_;
  // Room for four times everything the caps let live at once; the map only
  // reserves address space, and it grows when full anyway.
  const std::uint64_t live = static_cast<std::uint64_t>(caps_.records.max_bytes) +
                             static_cast<std::uint64_t>(caps_.dead_letter_max_bytes);
  return std::clamp<std::uint64_t>(live, kMinMapSize / 4, kMaxInitialMapSize / 4) * 4;
}

Result<std::unique_ptr<Engine>> Store::OpenEngine(const std::filesystem::path& path) {
  Status dir = osfs::EnsurePrivateDir(path.parent_path());
  if (!dir.ok()) return Errorf("store: open {}: {}", path.string(), dir);
  Result<std::unique_ptr<Engine>> e = Engine::Open(path, InitialMapSize());
  if (!e.ok()) return Errorf("store: open {}: {}", path.string(), e.status());
  TOLVIN_RETURN_IF_ERROR(
      (*e)->InitBuckets(Reconcile).Wrap("store: init buckets"));  // Closes the engine.
  return e;
}

// The first `limit` bytes of a small file beside the store; nullopt when it
// cannot be read (missing among others).
std::optional<std::string> ReadSmall(const std::filesystem::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

// What the fault record of the last run says; nullopt without one.
struct FaultRecord {
  std::string kind;
  std::string detail;
};
std::optional<FaultRecord> ReadFaultRecord(const std::filesystem::path& path) {
  std::optional<std::string> text = ReadSmall(path, 4096);
  if (!text) return std::nullopt;
  FaultRecord r;
  const std::string_view t = *text;
  const std::size_t nl = t.find('\n');
  r.kind = std::string(t.substr(0, nl));
  if (nl != std::string_view::npos) {
    std::string_view rest = t.substr(nl + 1);
    while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    r.detail = std::string(rest);
  }
  return r;
}

// The number of files moved aside so far, kept beside the store so that it
// outlives the files it counts.
std::int64_t ReadMovedAsideCount(const std::filesystem::path& path) {
  std::optional<std::string> text = ReadSmall(path, 64);
  if (!text) return 0;
  std::int64_t n = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') break;
    if (n > (INT64_MAX - 9) / 10) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Keeps the newest kKeptDamagedFiles files moved aside, removing older ones:
// a store damaged again and again must not fill the disk with copies.
void PruneDamaged(const std::filesystem::path& dir, const std::shared_ptr<log::Logger>& logger) {
  const std::string prefix = std::string(kFileName) + ".damaged-";
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  }
  if (found.size() <= kKeptDamagedFiles) return;
  std::sort(found.begin(), found.end());
  for (std::size_t i = 0; i + kKeptDamagedFiles < found.size(); ++i) {
    std::filesystem::remove(found[i], ec);
    if (ec) {
      logger->Warn("store: cannot remove an old damaged store file",
                   {{"path", found[i].string()}, {"error", ErrnoStatus(ec.value())}});
    }
  }
}

Status Store::Open(const Context&) {
  // Reflection (UTF-8 repair) registers the schema on first use; do it
  // before worker threads can race for it.
  eventpb::RegisterSchema();
  std::unique_lock lock(compact_mu_);
  // A second engine on the same file in one process would break LMDB's locks.
  if (db_ != nullptr) return OkStatus();
  const std::filesystem::path file = dir_ / kFileName;
  const std::filesystem::path record = FaultRecordPath(file);
  const std::filesystem::path count_file = dir_ / (std::string(kFileName) + "-moved-aside");
  moved_aside_count_ = ReadMovedAsideCount(count_file);
  std::error_code ec;
  const std::optional<FaultRecord> fault = ReadFaultRecord(record);
  Result<std::unique_ptr<Engine>> e = Status();
  if (fault && fault->kind == kFaultLock) {
    // The data is sound; the lock file is checked again as the file opens.
    logger_->Error("store: the last run stopped on a fault in the store's lock file",
                   {{"lock_file", file.string() + "-lock"}, {"fault", fault->detail}});
    std::filesystem::remove(record, ec);
    e = open_engine_fn_(file);
  } else if (fault && std::filesystem::exists(file, ec)) {
    // LMDB crashed or asserted on this file: opened again, it would again.
    e = Errorf("{}: the last run ended on a fault inside the store: {}", ErrStoreDamaged,
               fault->detail.empty() ? fault->kind : fault->detail);
  } else {
    if (fault) std::filesystem::remove(record, ec);
    e = open_engine_fn_(file);
  }
  if (!e.ok() && e.status().Is(ErrStoreDamaged)) {
    // Whatever it still holds is kept beside; events pending in it are lost
    // to delivery, which beats capturing nothing until someone deletes it.
    // The spool's entries are not touched: what was not yet taken in is
    // taken into the new file.
    const std::string stamp =
        FormatRFC3339Nano(std::chrono::floor<std::chrono::seconds>(clock_.WallNow()));
    std::filesystem::path aside = dir_ / fmt::format("{}.damaged-{}", kFileName, stamp);
    for (int i = 2; std::filesystem::exists(aside, ec) && i < 1000; ++i) {
      aside = dir_ / fmt::format("{}.damaged-{}-{}", kFileName, stamp, i);
    }
    std::filesystem::rename(file, aside, ec);
    if (ec) {
      return Errorf("{} (cannot move it aside: {})", e.status(), ErrnoStatus(ec.value()));
    }
    std::filesystem::remove(dir_ / (std::string(kFileName) + "-lock"), ec);
    std::filesystem::remove(record, ec);
    ++moved_aside_count_;
    if (Status s = atomicfile::Write(count_file, fmt::format("{}\n", moved_aside_count_), 0600);
        !s.ok()) {
      logger_->Warn("store: cannot keep the count of damaged store files", {{"error", s}});
    }
    logger_->Error("store: the store file is damaged; moved it aside and started a new one",
                   {{"error", e.status()},
                    {"moved_to", aside.string()},
                    {"moved_aside_total", moved_aside_count_}});
    moved_aside_ = aside;
    PruneDamaged(dir_, logger_);
    e = open_engine_fn_(file);
  }
  TOLVIN_RETURN_IF_ERROR(e.status());
  DropLent();  // Lent from another file, if any: not read from this one.
  db_ = std::move(*e);
  return OkStatus();
}

std::filesystem::path Store::moved_aside() {
  std::shared_lock lock(compact_mu_);
  return moved_aside_;
}

std::int64_t Store::moved_aside_count() {
  std::shared_lock lock(compact_mu_);
  return moved_aside_count_;
}

Status Store::Close() {
  std::unique_lock lock(compact_mu_);
  if (db_ == nullptr) return OkStatus();
  Status flush;
  if (lock_retries_.pending.load() != 0) flush = Update([](Txn&) { return OkStatus(); });
  db_.reset();
  DropLent();
  if (!flush.ok()) return Errorf("store: close: {}", flush);
  return OkStatus();
}

void Store::NoteSpoolLockRetry() { lock_retries_.pending.fetch_add(1); }

Status Store::WriteTxn(const Work& work) {
  TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(true));
  TOLVIN_RETURN_IF_ERROR(work(txn));
  return txn.Commit();
}

Status Store::Update(const Work& work) {
  if (lock_retries_.pending.load() == 0) return WriteTxn(work);
  std::lock_guard lock(lock_retries_.mu);
  std::int64_t taken = 0;
  Status s = WriteTxn([&](Txn& txn) {
    TOLVIN_RETURN_IF_ERROR(work(txn));
    taken = lock_retries_.pending.exchange(0);
    if (taken == 0) return OkStatus();
    return AddMetaInt64(txn, kMetaSpoolLockRetries, taken);
  });
  // Not written: give the count back, so it is stored exactly once.
  if (!s.ok() && taken != 0) lock_retries_.pending.fetch_add(taken);
  return s;
}

Status Store::RetryOnMapFull(std::shared_lock<RwLock>& shared,
                             const std::function<Status()>& attempt) {
  // One growth is normally enough; more rounds only when other appenders
  // filled the grown map before this one got the engine's write lock again.
  constexpr int kMaxGrowths = 8;
  for (int round = 0;; ++round) {
    const size_t seen = db_->map_size();
    Status s = attempt();
    if (!s.Is(ErrMapFull) || round == kMaxGrowths) return s;
    shared.unlock();
    {
      // No operation runs under the exclusive lock, so no transaction is
      // live, which is what resizing the map requires.
      std::unique_lock exclusive(compact_mu_);
      if (db_ != nullptr && db_->map_size() == seen) {  // Else another caller grew it.
        Status grown = db_->SetMapSize(seen * 2);
        if (!grown.ok()) {
          // LMDB unmaps the file before mapping it larger and leaves the
          // handle without a map when that fails: open the file afresh, at
          // the size it has, or stay closed.
          db_.reset();
          DropLent();
          Result<std::unique_ptr<Engine>> e = open_engine_fn_(dir_ / kFileName);
          if (e.ok()) db_ = std::move(*e);
          Status err = Errorf("{}; growing the map also failed: {}", s, grown);
          if (!e.ok()) err = Errorf("{}; reopen also failed: {}", err, e.status());
          logger_->Error("store: map growth failed", {{"error", err}});
          exclusive.unlock();
          shared.lock();
          return err;
        }
        logger_->Info("store: map size raised",
                      {{"map_size", static_cast<std::uint64_t>(seen * 2)}});
      }
    }
    shared.lock();
    if (db_ == nullptr) return ErrNotOpen;
  }
}

Status Store::ReleaseMappedPages() {
  // The reader caught up: what it did not take, it never will.
  DropLent(/*taken_back_too=*/false);
  std::shared_lock lock(compact_mu_);
  if (db_ == nullptr) return ErrNotOpen;
  return db_->ReleaseMappedPages().Wrap("store: release mapped pages");
}

}  // namespace tolvin::store
