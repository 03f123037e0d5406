/*
 * Opens the path once, checks the opened descriptor, then the parent directory, and reads the
 * content through that same descriptor. A refusal over type, owner or mode wraps ErrUntrusted,
 * while a missing file keeps its plain open error, so a caller can tell absent from refused. One
 * owner and mode check serves both the file and its directory.
 */
#include "platform/trustedread/trustedread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "platform/osfs/osfs.h"

namespace tolvin::trustedread {
namespace {

namespace fs = std::filesystem;

// Owner and write-bit rules shared by the file and its directory.
Status CheckOwnerAndMode(const fs::path& path, const struct stat& st) {
  if (st.st_uid != osfs::kManagedOwnerUid) {
    return Errorf("{}: {} is owned by uid {}, not the managed-file owner ({})", ErrUntrusted,
                  path.string(), st.st_uid, osfs::kManagedOwnerUid);
  }
  // 0022 holds the group and other write bits: 0644 passes, 0664 leaves 0020 and is refused.
  if ((st.st_mode & 0022) != 0) {
    return Errorf("{}: {} is group- or world-writable ({})", ErrUntrusted, path.string(),
                  FormatOctal(st.st_mode & 0777));
  }
  return OkStatus();
}

Status CheckParent(const fs::path& path) {
  const fs::path dir = osfs::Dir(path);
  struct stat st {};
  // lstat sees a link as a link, so one in the directory's place fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) {
    // A missing directory passes, and Read then reports the file's own ENOENT.
    if (errno == ENOENT) return OkStatus();
    return Errorf("{}: {}: cannot stat parent dir {}: {}", ErrUntrusted, path.string(),
                  dir.string(), osfs::PathError("lstat", dir, errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    return Errorf("{}: {} is not a directory ({})", ErrUntrusted, dir.string(),
                  osfs::TypeText(st.st_mode));
  }
  return CheckOwnerAndMode(dir, st);
}

}  // namespace

Result<std::string> Read(const fs::path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    // Saved because CheckParent makes system calls that can overwrite errno.
    const int e = errno;
    if (e == ENOENT) {
      TOLVIN_RETURN_IF_ERROR(CheckParent(path));
      return osfs::PathError("open", path, e);
    }
    return Errorf("{}: {}: open refused: {}", ErrUntrusted, path.string(),
                  osfs::PathError("open", path, e));
  }
  osfs::UniqueFd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return osfs::PathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) {
    return Errorf("{}: {} is not a regular file ({})", ErrUntrusted, path.string(),
                  osfs::TypeText(st.st_mode));
  }
  TOLVIN_RETURN_IF_ERROR(CheckOwnerAndMode(path, st));
  TOLVIN_RETURN_IF_ERROR(CheckParent(path));

  std::string out;
  // The size is a hint for the reservation; the loop reads to end of file whatever it says.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osfs::PathError("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace tolvin::trustedread
