#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/control/control.h"
#include "cli/control/socket_internal.h"

namespace tolvin::control {

Listener::Listener(Listener&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

void Listener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool IsVacant(const Status& s) { return s.Is(ECONNREFUSED) || s.Is(ENOENT) || s.Is(ENOTSOCK); }

namespace internal {

Result<sockaddr_un> UnixAddress(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof(addr.sun_path)) {
    return ErrnoStatus(ENAMETOOLONG, "socket path too long");
  }
  std::memcpy(addr.sun_path, p.data(), p.size());
  return addr;
}

Result<int> Connect(const Context& ctx, const fs::path& path) {
  TOLVIN_ASSIGN_OR_RETURN(sockaddr_un addr, UnixAddress(path));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Errorf("dial unix {}: {}", path.native(), ErrnoStatus(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
  if (errno != EINPROGRESS && errno != EAGAIN) {
    Status s = Errorf("dial unix {}: {}", path.native(), ErrnoStatus(errno));
    ::close(fd);
    return s;
  }
  // A unix connect that has to wait (a full backlog): wait for it, in
  // slices so that the context's end is seen.
  for (;;) {
    if (ctx.Done()) {
      ::close(fd);
      return Errorf("dial unix {}: {}", path.native(), ctx.Err());
    }
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, 50);
    if (r < 0 && errno != EINTR) {
      Status s = Errorf("dial unix {}: {}", path.native(), ErrnoStatus(errno));
      ::close(fd);
      return s;
    }
    if (r <= 0) continue;
    int err = 0;
    socklen_t len = sizeof(err);
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) return fd;
    ::close(fd);
    return Errorf("dial unix {}: {}", path.native(), ErrnoStatus(err));
  }
}

}  // namespace internal

namespace {

// Holds the reclaim lock until destroyed; the lock file stays.
class ReclaimLock {
 public:
  ~ReclaimLock() {
    if (fd_ >= 0) ::close(fd_);  // Closing releases the lock.
  }
  Status Acquire(const fs::path& lock_path) {
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      return Errorf("control: open reclaim lock {}: {}", lock_path.native(), ErrnoStatus(errno));
    }
    for (;;) {
      if (::flock(fd_, LOCK_EX) == 0) return OkStatus();
      if (errno == EINTR) continue;
      Status s =
          Errorf("control: acquire reclaim lock {}: {}", lock_path.native(), ErrnoStatus(errno));
      ::close(fd_);
      fd_ = -1;
      return s;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

Result<Listener> Listen(const Context& ctx, const fs::path& path) {
  ReclaimLock lock;
  TOLVIN_RETURN_IF_ERROR(lock.Acquire(fs::path(path.native() + ".lock")));

  auto probe = internal::Connect(ctx, path);
  if (probe.ok()) {
    ::close(*probe);
    return Errorf("control: socket {} already in use", path.native());
  }
  if (!IsVacant(probe.status())) {
    return Errorf("control: probe socket {} (refusing to reclaim — may be live): {}", path.native(),
                  probe.status());
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Errorf("control: remove stale socket: {}", ErrnoStatus(errno));
  }

  auto addr = internal::UnixAddress(path);
  if (!addr.ok()) return Errorf("control: listen unix {}: {}", path.native(), addr.status());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Errorf("control: listen unix {}: {}", path.native(), ErrnoStatus(errno));
  Listener listener(fd, path);
  // The file bind creates takes the socket's own mode (less the umask), so
  // the socket is private from the moment it exists, without changing the
  // process-wide umask under the daemon's other threads.
  if (::fchmod(fd, 0600) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    return Errorf("control: listen unix {}: {}", path.native(), ErrnoStatus(errno));
  }
  if (::chmod(path.c_str(), 0600) != 0) {
    Status s = Errorf("control: chmod socket: {}", ErrnoStatus(errno));
    listener.Close();
    return s;
  }
  return listener;
}

}  // namespace tolvin::control
