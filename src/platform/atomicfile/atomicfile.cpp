#include "platform/atomicfile/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"

namespace tolvin::atomicfile {
namespace {

struct Temp {
  osfs::UniqueFd fd;
  fs::path path;
};

enum class TempName { kRandom, kNamed };

// Creates a fresh temporary file, exclusively and 0600, in the directory of
// `target`.
Result<Temp> CreateTemp(const fs::path& target, TempName naming = TempName::kRandom) {
  // The directory and the names as text: every spool entry is made here, on
  // every hook firing, and each path object built on the way parses its
  // components into a list on the heap.
  const std::string dir = filepath::Dir(target.native());
  // Named: "<target>", then "<target>.<n>" while that is taken; else "<n>".
  const std::string target_name =
      naming == TempName::kNamed ? target.filename().native() : std::string();
  for (int attempt = 0;; ++attempt) {
    // As `fs::path(dir) / temp` spells it.
    std::string text = dir;
    if (!text.empty() && text.back() != '/') text += '/';
    text += NamedTemp(naming == TempName::kNamed && attempt == 0 ? target_name
                      : naming == TempName::kNamed
                          ? target_name + "." + std::to_string(osfs::RandomTempNumber())
                          : std::to_string(osfs::RandomTempNumber()));
    fs::path name(std::move(text));
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return Temp{osfs::UniqueFd(fd), std::move(name)};
    if (errno == EEXIST && attempt < 10000) continue;
    return Errorf(
        "atomicfile: create temp in {}: {}", dir,
        osfs::PathError("open",
                        fs::path(dir) / (std::string(kTempPrefix) + "*" + std::string(kTempSuffix)),
                        errno));
  }
}

Status WriteAll(int fd, std::string_view data, const fs::path& temp) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osfs::PathError("write", temp, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return OkStatus();
}

enum class Flush { kSync, kNone };

using WrittenFn = void (*)(const fs::path& temp, int fd);

// Sets the final mode, tells `written` (when given), flushes (unless told
// not to) and closes the temporary file; on failure the file is closed and
// removed.
Status Seal(Temp& temp, mode_t mode, Flush flush, WrittenFn written = nullptr) {
  Status s;
  const bool moded = ::fchmod(temp.fd.get(), mode & 07777) == 0;
  if (moded && written != nullptr) written(temp.path, temp.fd.get());
  if (!moded) {
    s = Errorf("atomicfile: chmod temp: {}", osfs::PathError("chmod", temp.path, errno));
  } else if (flush == Flush::kSync && ::fsync(temp.fd.get()) != 0) {
    s = Errorf("atomicfile: sync temp: {}", osfs::PathError("sync", temp.path, errno));
  } else if (::close(temp.fd.release()) != 0) {
    // The descriptor is released even when close reports an error.
    s = Errorf("atomicfile: close temp: {}", osfs::PathError("close", temp.path, errno));
  }
  if (!s.ok()) {
    temp.fd.reset();
    Discard(temp.path);
  }
  return s;
}

Result<fs::path> StageFlushed(const fs::path& path, std::string_view data, mode_t mode, Flush flush,
                              WrittenFn written = nullptr) {
  TOLVIN_ASSIGN_OR_RETURN(
      Temp temp, CreateTemp(path, written != nullptr ? TempName::kNamed : TempName::kRandom));
  if (Status s = WriteAll(temp.fd.get(), data, temp.path); !s.ok()) {
    temp.fd.reset();
    Discard(temp.path);
    return Errorf("atomicfile: write temp for {}: {}", path.string(), s);
  }
  TOLVIN_RETURN_IF_ERROR(Seal(temp, mode, flush, written));
  return std::move(temp.path);
}

Status WriteFlushed(const fs::path& path, std::string_view data, mode_t mode, Flush flush) {
  TOLVIN_ASSIGN_OR_RETURN(fs::path temp, StageFlushed(path, data, mode, flush));
  Status s = Commit(temp, path);
  if (!s.ok()) Discard(temp);
  return s;
}

}  // namespace

Status Write(const fs::path& path, std::string_view data, mode_t mode) {
  return WriteFlushed(path, data, mode, Flush::kSync);
}

Status WriteUnsynced(const fs::path& path, std::string_view data, mode_t mode) {
  return WriteFlushed(path, data, mode, Flush::kNone);
}

Result<fs::path> Stage(const fs::path& path, std::string_view data, mode_t mode) {
  return StageFlushed(path, data, mode, Flush::kSync);
}

Result<fs::path> StageWatched(const fs::path& path, std::string_view data, mode_t mode,
                              void (*written)(const fs::path& temp, int fd)) {
  return StageFlushed(path, data, mode, Flush::kSync, written);
}

std::string NamedTemp(std::string_view name) {
  std::string out;
  out.reserve(kTempPrefix.size() + name.size() + kTempSuffix.size());
  out += kTempPrefix;
  out += name;
  out += kTempSuffix;
  return out;
}

std::string_view NamedTempTarget(std::string_view temp_name) {
  if (!temp_name.starts_with(kTempPrefix) || !temp_name.ends_with(kTempSuffix)) return {};
  temp_name.remove_prefix(kTempPrefix.size());
  temp_name.remove_suffix(kTempSuffix.size());
  return temp_name;
}

Status Commit(const fs::path& temp, const fs::path& path) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    return Errorf("atomicfile: rename into place {}: {}", path.string(),
                  Errorf("rename {} {}: {}", temp.string(), path.string(), ErrnoStatus(e)));
  }
  return OkStatus();
}

void Discard(const fs::path& temp) {
  // Removing is best effort: the file may be gone already, and a leftover is
  // swept by its ".tmp" suffix.
  (void)::unlink(temp.c_str());
}

Status Copy(const fs::path& dst, const fs::path& src, mode_t mode) {
  int in_fd;
  do {
    in_fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in_fd < 0 && errno == EINTR);
  if (in_fd < 0) {
    return Errorf("atomicfile: open {}: {}", src.string(), osfs::PathError("open", src, errno));
  }
  osfs::UniqueFd in(in_fd);
  TOLVIN_ASSIGN_OR_RETURN(Temp temp, CreateTemp(dst));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    Status s;
    if (n < 0) {
      s = osfs::PathError("read", src, errno);
    } else if (n > 0) {
      s = WriteAll(temp.fd.get(), std::string_view(buf, static_cast<size_t>(n)), temp.path);
    }
    if (!s.ok()) {
      temp.fd.reset();
      Discard(temp.path);
      return Errorf("atomicfile: copy into temp for {}: {}", dst.string(), s);
    }
    if (n == 0) break;
  }
  TOLVIN_RETURN_IF_ERROR(Seal(temp, mode, Flush::kSync));
  Status s = Commit(temp.path, dst);
  if (!s.ok()) Discard(temp.path);
  return s;
}

Status BackupOnce(const fs::path& path) {
  osfs::ReadResult r = osfs::ReadOrAbsent(path);
  if (!r.status.ok()) return Errorf("atomicfile: read for backup {}: {}", path.string(), r.status);
  if (!r.present) return OkStatus();
  fs::path bak = path;
  bak += ".bak";
  return Write(bak, r.data, 0600);
}

}  // namespace tolvin::atomicfile
