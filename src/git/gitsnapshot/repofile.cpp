#include "git/gitsnapshot/repofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/format.h"

namespace tolvin::gitsnapshot {
namespace {

// A descriptor closed on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `path` for reading as a regular file of at most `ceiling` bytes;
// `st` gets its status.
Status OpenRegular(const std::string& path, std::int64_t ceiling, Fd& in, struct stat& st) {
  // A device is not even opened (an open alone can act on some). What is
  // put in its place between this look and the open is refused by the
  // open's flags and the look at what was opened.
  if (::lstat(path.c_str(), &st) != 0) {
    return Errorf("gitsnapshot: open {}: {}", path, ErrnoStatus(errno));
  }
  if (!S_ISREG(st.st_mode)) return Errorf("gitsnapshot: {} is not a regular file", path);
  // O_NONBLOCK: the open of a pipe with no writer returns at once, and the
  // type check below refuses it. It changes nothing for a regular file.
  do {
    in.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (in.fd < 0 && errno == EINTR);
  if (in.fd < 0) {
    struct stat lst {};
    if (errno == ELOOP && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      return Errorf("gitsnapshot: {} is not a regular file", path);
    }
    return Errorf("gitsnapshot: open {}: {}", path, ErrnoStatus(errno));
  }
  if (::fstat(in.fd, &st) != 0) return Errorf("gitsnapshot: stat {}: {}", path, ErrnoStatus(errno));
  if (!S_ISREG(st.st_mode)) return Errorf("gitsnapshot: {} is not a regular file", path);
  if (st.st_size > ceiling) {
    return Errorf("gitsnapshot: {} holds more than {} bytes", path, ceiling);
  }
  return OkStatus();
}

// Reads up to `want` bytes into `buf`; fewer only at the end of the file.
Result<std::size_t> ReadPiece(int fd, const std::string& path, char* buf, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd, buf + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errorf("gitsnapshot: read {}: {}", path, ErrnoStatus(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

Status CopyRepoFile(const Context& ctx, const std::string& from, const std::string& to,
                    std::int64_t ceiling) {
  Fd in;
  struct stat st {};
  TOLVIN_RETURN_IF_ERROR(OpenRegular(from, ceiling, in, st));
  Fd out;
  out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out.fd < 0) return Errorf("gitsnapshot: create {}: {}", to, ErrnoStatus(errno));
  auto fail = [&](Status err) {
    ::unlink(to.c_str());
    return err;
  };
  // What the file held when it was opened, and no more: one that grows
  // while it is read (or lies about its size) cannot make the copy grow.
  std::int64_t left = st.st_size;
  std::vector<char> buf(std::min<std::size_t>(kCopyPiece, static_cast<std::size_t>(left) + 1));
  while (left > 0) {
    if (ctx.Done()) return fail(Errorf("gitsnapshot: copy {}: {}", from, ctx.Err()));
    const std::size_t want = std::min<std::size_t>(buf.size(), static_cast<std::size_t>(left));
    Result<std::size_t> got = ReadPiece(in.fd, from, buf.data(), want);
    if (!got.ok()) return fail(got.status());
    if (*got == 0) break;  // Shrunk meanwhile: git judges what it finds.
    for (std::size_t off = 0; off < *got;) {
      ssize_t w = ::write(out.fd, buf.data() + off, *got - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        return fail(Errorf("gitsnapshot: write {}: {}", to, ErrnoStatus(w < 0 ? errno : EIO)));
      }
      off += static_cast<std::size_t>(w);
    }
    left -= static_cast<std::int64_t>(*got);
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.fd, times) != 0) {
    return fail(Errorf("gitsnapshot: keep the time of {}: {}", from, ErrnoStatus(errno)));
  }
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return fail(Errorf("gitsnapshot: close {}: {}", to, ErrnoStatus(errno)));
  return OkStatus();
}

Result<std::string> ReadRepoFile(const std::string& path, std::int64_t ceiling) {
  Fd in;
  struct stat st {};
  TOLVIN_RETURN_IF_ERROR(OpenRegular(path, ceiling, in, st));
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  TOLVIN_ASSIGN_OR_RETURN(std::size_t got, ReadPiece(in.fd, path, data.data(), data.size()));
  data.resize(got);
  return data;
}

}  // namespace tolvin::gitsnapshot
