#include "pipeline/ingest/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/status.h"

namespace tolvin::ingest {
namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE;

}  // namespace

std::unique_ptr<SpoolWatch> SpoolWatch::Start(const std::filesystem::path& dir, Wakeup wake,
                                              std::shared_ptr<log::Logger> logger) {
  const int ifd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (ifd < 0) {
    logger->Warn("ingest: spool change notification unavailable; polling only",
                 {{"error", ErrnoStatus(errno, "inotify_init1")}});
    return nullptr;
  }
  if (inotify_add_watch(ifd, dir.c_str(), kMask | IN_ONLYDIR) < 0) {
    const int e = errno;
    ::close(ifd);
    logger->Warn("ingest: cannot watch spool dir; polling only",
                 {{"dir", dir.string()}, {"error", ErrnoStatus(e, "inotify_add_watch")}});
    return nullptr;
  }
  const int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (efd < 0) {
    const int e = errno;
    ::close(ifd);
    logger->Warn("ingest: spool change notification unavailable; polling only",
                 {{"error", ErrnoStatus(e, "eventfd")}});
    return nullptr;
  }
  return std::unique_ptr<SpoolWatch>(new SpoolWatch(ifd, efd, std::move(wake), std::move(logger)));
}

SpoolWatch::SpoolWatch(int inotify_fd, int stop_fd, Wakeup wake,
                       std::shared_ptr<log::Logger> logger)
    : inotify_fd_(inotify_fd),
      stop_fd_(stop_fd),
      wake_(std::move(wake)),
      logger_(std::move(logger)),
      task_([this] { Loop(); }) {}

SpoolWatch::~SpoolWatch() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);  // A full counter still wakes the task.
  task_.join();
  ::close(inotify_fd_);
  ::close(stop_fd_);
}

void SpoolWatch::Loop() {
  alignas(inotify_event) char buf[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{.fd = inotify_fd_, .events = POLLIN, .revents = 0},
                     {.fd = stop_fd_, .events = POLLIN, .revents = 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logger_->Warn("ingest: spool watch error", {{"error", ErrnoStatus(errno, "poll")}});
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      logger_->Warn("ingest: spool watch error", {{"error", ErrnoStatus(errno, "read")}});
      return;
    }
    bool wake = false;
    bool gone = false;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->mask & (kMask | IN_Q_OVERFLOW)) wake = true;
      if (ev->mask & IN_IGNORED) gone = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
    if (wake) wake_.Notify();
    // The directory went away: the rescan tick carries on alone.
    if (gone) return;
  }
}

}  // namespace tolvin::ingest
