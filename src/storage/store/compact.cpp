// Compaction: the engine never gives freed pages back to the file system,
// so a file that grew during a delivery backlog stays at its high-water
// size. A compacting copy holds only the live pages; it replaces the file
// when the file is large and mostly free.

#include "storage/store/compact.h"

#include <fcntl.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/osfs/osfs.h"
#include "storage/store/meta.h"
#include "storage/store/store.h"

namespace tolvin::store {
namespace {

// Bytes in pages the engine keeps for reuse: those on its free list
// (including pages still pinned by old readers) and any unused tail of the
// file.
Result<std::uint64_t> FreeBytes(MDB_env* env, std::uint64_t file_size) {
  MDB_stat st{};
  int rc = mdb_env_stat(env, &st);
  if (rc != 0) return MdbError("mdb_env_stat", rc);
  MDB_envinfo info{};
  rc = mdb_env_info(env, &info);
  if (rc != 0) return MdbError("mdb_env_info", rc);
  MDB_txn* txn = nullptr;
  rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
  if (rc != 0) return MdbError("mdb_txn_begin", rc);
  // The free list is database 0: each entry lists page numbers, the first
  // word being how many.
  std::uint64_t pages = 0;
  MDB_cursor* c = nullptr;
  rc = mdb_cursor_open(txn, 0, &c);
  if (rc == 0) {
    MDB_val k{}, v{};
    while ((rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) == 0) {
      if (v.mv_size >= sizeof(size_t)) pages += *static_cast<const size_t*>(v.mv_data);
    }
    mdb_cursor_close(c);
    if (rc == MDB_NOTFOUND) rc = 0;
  }
  mdb_txn_abort(txn);
  if (rc != 0) return MdbError("free list", rc);
  const std::uint64_t psize = st.ms_psize;
  const std::uint64_t used_end = (static_cast<std::uint64_t>(info.me_last_pgno) + 1) * psize;
  const std::uint64_t tail = file_size > used_end ? file_size - used_end : 0;
  return pages * psize + tail;
}

Status FsyncDir(const std::filesystem::path& dir) {
  osfs::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return osfs::PathError("open", dir, errno);
  if (::fsync(fd.get()) != 0) return osfs::PathError("fsync", dir, errno);
  return OkStatus();
}

}  // namespace

bool Reclaimable(std::uint64_t size, std::uint64_t free_bytes, std::int64_t live_bytes) {
  if (size < kCompactMinSize) return false;
  if (static_cast<double>(size) / 2 > static_cast<double>(free_bytes)) return false;
  return static_cast<double>(size) >= 2 * 1.5 * static_cast<double>(live_bytes);
}

Result<bool> Store::Compact(const Context& ctx) {
  std::unique_lock lock(compact_mu_);
  if (db_ == nullptr) {
    TOLVIN_RETURN_IF_ERROR(Reopen(OkStatus()));
    logger_->Warn(
        "store: reopened a closed engine (recovered from an earlier failed compaction swap)");
    return false;
  }
  if (ctx.Done()) return ctx.Err();
  TOLVIN_ASSIGN_OR_RETURN(bool worth, IsReclaimable());
  if (!worth) return false;
  if (ctx.Done()) return ctx.Err();
  TOLVIN_RETURN_IF_ERROR(CompactSwap());
  return true;
}

Result<bool> Store::IsReclaimable() {
  const std::filesystem::path path = dir_ / kFileName;
  TOLVIN_ASSIGN_OR_RETURN(struct stat st, osfs::Stat(path), "store: stat for compaction");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!reclaimable_ && size < kCompactMinSize) return false;
  TOLVIN_ASSIGN_OR_RETURN(
      std::int64_t live,
      [&]() -> Result<std::int64_t> {
        TOLVIN_ASSIGN_OR_RETURN(Txn txn, db_->Begin(false));
        TOLVIN_ASSIGN_OR_RETURN(std::int64_t records, ReadMetaInt64(txn, kMetaRecordBytes));
        TOLVIN_ASSIGN_OR_RETURN(std::int64_t dead, ReadMetaInt64(txn, kMetaDeadLetterBytes));
        return records + dead;
      }(),
      "store: live bytes for compaction");
  TOLVIN_ASSIGN_OR_RETURN(std::uint64_t free_bytes, FreeBytes(db_->env(), size),
                          "store: free pages for compaction");
  if (reclaimable_) return reclaimable_(size, free_bytes, live);
  return Reclaimable(size, free_bytes, live);
}

Status Store::CompactSwap() {
  const std::filesystem::path path = dir_ / kFileName;
  std::filesystem::path tmp = path;
  tmp += ".compact";
  const auto fault = [&](std::string_view step) {
    return compact_fault_ ? compact_fault_(step) : OkStatus();
  };
  const auto remove_tmp = [&] {
    (void)osfs::RemoveIfPresent(tmp);
  };  // Best effort; the next swap retries.

  remove_tmp();  // A leftover of an interrupted swap.
  // Exclusive and not through a link: the copy goes only into a file made
  // here, private from the start.
  osfs::UniqueFd fd(
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    return Errorf("store: open compaction temp: {}", osfs::PathError("open", tmp, errno));
  }
  if (::fchmod(fd.get(), 0600) != 0) {
    Status err = osfs::PathError("chmod", tmp, errno);
    fd.reset();
    remove_tmp();
    return Errorf("store: open compaction temp: {}", err);
  }

  // The copy must be on disk before it can replace the store: a rename of
  // unsynced pages can leave a truncated file after a power loss.
  Status copied = fault("copy");
  if (copied.ok()) {
    int rc = mdb_env_copyfd2(db_->env(), fd.get(), MDB_CP_COMPACT);
    if (rc != 0) copied = MdbError("mdb_env_copyfd2", rc);
  }
  if (copied.ok() && ::fsync(fd.get()) != 0) copied = osfs::PathError("fsync", tmp, errno);
  if (!copied.ok()) {
    fd.reset();
    remove_tmp();
    return Errorf("store: compact copy: {}", copied);
  }
  if (::close(fd.release()) != 0) {
    Status err = osfs::PathError("close", tmp, errno);
    remove_tmp();
    return Errorf("store: close compaction temp: {}", err);
  }

  // Every commit is already synced; a failing sync here means the disk is in
  // trouble, and the store stays closed until the next compaction reopens it.
  Status closed = fault("close engine");
  if (closed.ok()) {
    int rc = mdb_env_sync(db_->env(), 1);
    if (rc != 0) closed = MdbError("mdb_env_sync", rc);
  }
  db_.reset();
  if (!closed.ok()) {
    remove_tmp();
    return Errorf("store: close for compaction swap: {}", closed);
  }

  Status renamed = fault("rename");
  if (renamed.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) {
    renamed = osfs::PathError("rename", tmp, errno);
  }
  if (!renamed.ok()) {
    remove_tmp();
    return Reopen(Errorf("store: rename compacted file: {}", renamed));
  }
  // The new name must be durable too; the old file or the new one is whole
  // either way, so a failure here does not undo the swap.
  Status synced = FsyncDir(dir_);
  if (!synced.ok())
    logger_->Warn("store: sync store directory after compaction", {{"error", synced}});
  return Reopen(OkStatus());
}

Status Store::Reopen(Status earlier) {
  // What was lent is read from the file it was stored in only.
  DropLent();
  Result<std::unique_ptr<Engine>> e = open_engine_fn_(dir_ / kFileName);
  if (e.ok()) {
    db_ = std::move(*e);
    return earlier;
  }
  db_.reset();
  if (!earlier.ok()) return Errorf("{}; reopen also failed: {}", earlier, e.status());
  return Errorf("store: reopen after compaction: {}", e.status());
}

}  // namespace tolvin::store
