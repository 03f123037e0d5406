#include "platform/confined/confined.h"

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/confined/confined_internal.h"

namespace tolvin::confined {
namespace {

// Set once openat2 has been found missing or forbidden; constant-initialised,
// so it costs nothing at start-up.
std::atomic<bool> g_openat2_unavailable{false};

// `s` NUL-terminated, in `small` when it fits there, else in `large`; null
// when it is PATH_MAX bytes or longer or holds a NUL. Paths are mostly short:
// a PATH_MAX buffer on the stack would put the frames below it a page deeper
// (the hook's first call from here goes through the symbol lookup, which
// saves every register there).
template <std::size_t N>
const char* ToCString(std::string_view s, char (&small)[N], std::string& large) {
  if (s.size() >= PATH_MAX || s.find('\0') != std::string_view::npos) return nullptr;
  if (s.size() >= N) {
    large.assign(s);
    return large.c_str();
  }
  std::memcpy(small, s.data(), s.size());
  small[s.size()] = '\0';
  return small;
}

// Opens beneath `dirfd`, preferring the kernel's confinement. -errno on failure.
int OpenBeneath(int dirfd, std::string_view rel, int flags) {
  if (!g_openat2_unavailable.load(std::memory_order_relaxed)) {
    int fd = internal::OpenAt2Beneath(dirfd, rel, flags);
    if (fd != -ENOSYS && fd != -EPERM) return fd;
    g_openat2_unavailable.store(true, std::memory_order_relaxed);
  }
  return internal::WalkBeneath(dirfd, rel, flags);
}

}  // namespace

namespace internal {

int OpenAt2Beneath(int dirfd, std::string_view rel, int flags) {
  char small[256];
  std::string large;
  const char* path = ToCString(rel, small, large);
  if (path == nullptr) return -ENAMETOOLONG;
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<unsigned>(flags) | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a concurrent rename raced the ".." check; the kernel asks for a
  // retry. A few retries, then give up rather than spin.
  for (int attempt = 0; attempt < 4; ++attempt) {
    long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -errno;
  }
  return -EAGAIN;
}

int WalkBeneath(int dirfd, std::string_view rel, int flags) {
  if (rel.size() >= PATH_MAX) return -ENAMETOOLONG;
  if (!rel.empty() && rel[0] == '/') return -EXDEV;
  if (rel.empty()) return -ENOENT;
  int cur = dirfd;
  UniqueFd held;  // The directory opened by the previous step.
  size_t pos = 0;
  char name[NAME_MAX + 1];
  while (true) {
    while (pos < rel.size() && rel[pos] == '/') ++pos;
    size_t end = rel.find('/', pos);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view elem = rel.substr(pos, end - pos);
    size_t next = end;
    while (next < rel.size() && rel[next] == '/') ++next;
    const bool last = next >= rel.size();
    if (elem == "..") return -EXDEV;
    if (elem.size() > NAME_MAX) return -ENAMETOOLONG;
    if (!elem.empty() && elem != ".") {
      std::memcpy(name, elem.data(), elem.size());
      name[elem.size()] = '\0';
      if (last) {
        int fd;
        do {
          fd = ::openat(cur, name, flags | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        return fd >= 0 ? fd : -errno;
      }
      int fd = ::openat(cur, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return -errno;
      held = UniqueFd(fd);
      cur = fd;
    }
    if (last) break;
    pos = next;
  }
  // Only "." elements: the directory reached so far itself.
  int fd;
  do {
    fd = ::openat(cur, ".", flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : -errno;
}

void DisableOpenAt2ForTesting(bool disabled) {
  g_openat2_unavailable.store(disabled, std::memory_order_relaxed);
}

}  // namespace internal

tolvin::Result<Root> Root::Open(const std::string& dir) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Errorf("confined: open root {}: {}", dir, ErrnoStatus(errno));
  return Root(UniqueFd(fd));
}

tolvin::Result<UniqueFd> Root::OpenFile(std::string_view rel, int flags) const {
  int fd = OpenBeneath(fd_.get(), rel, flags);
  if (fd < 0) return Errorf("confined: open {}: {}", rel, ErrnoStatus(-fd));
  return UniqueFd(fd);
}

Status Root::Lstat(std::string_view rel, struct stat* st) const {
  int fd = OpenBeneath(fd_.get(), rel, O_PATH | O_NOFOLLOW);
  if (fd < 0) return Errorf("confined: lstat {}: {}", rel, ErrnoStatus(-fd));
  UniqueFd held(fd);
  if (::fstat(fd, st) != 0) return Errorf("confined: lstat {}: {}", rel, ErrnoStatus(errno));
  return OkStatus();
}

Status ReadUpTo(int fd, size_t limit, std::string* out) {
  const size_t start = out->size();
  while (out->size() - start < limit) {
    // Fill the room the caller reserved before growing: a caller that
    // reserves the file's size plus one byte gets the whole file and the
    // end-of-file check without another allocation.
    size_t room = out->capacity() - out->size();
    if (room == 0) room = std::max<size_t>(out->size(), 4096);
    size_t want = std::min(limit - (out->size() - start), room);
    size_t at = out->size();
    out->resize(at + want);
    ssize_t n = ::read(fd, out->data() + at, want);
    if (n < 0) {
      int e = errno;
      out->resize(at);
      if (e == EINTR) continue;
      return Errorf("confined: read: {}", ErrnoStatus(e));
    }
    out->resize(at + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return OkStatus();
}

}  // namespace tolvin::confined
