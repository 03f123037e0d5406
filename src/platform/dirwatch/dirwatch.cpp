/*
 * Turns inotify events into callbacks on a reader thread. Add and Remove keep two maps in step
 * under mu_, from path to watch descriptor and back; ReadLoop uses the second to turn an event's
 * descriptor and name into paths. Each wake-up for events drains the queue and then reports the
 * batch, entries first. The destructor wakes the thread through the eventfd, joins it and only
 * then closes the descriptors.
 */
#include "platform/dirwatch/dirwatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tolvin::dirwatch {

Result<std::unique_ptr<DirWatcher>> DirWatcher::New(Callbacks callbacks) {
  int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) return Errorf("dirwatch: inotify_init1: {}", ErrnoStatus(errno));
  int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop < 0) {
    // Built before close, which may overwrite errno.
    Status err = Errorf("dirwatch: eventfd: {}", ErrnoStatus(errno));
    ::close(in);
    return err;
  }
  return std::unique_ptr<DirWatcher>(new DirWatcher(in, stop, std::move(callbacks)));
}

DirWatcher::DirWatcher(int inotify_fd, int stop_fd, Callbacks callbacks)
    : inotify_fd_(inotify_fd), stop_fd_(stop_fd), callbacks_(std::move(callbacks)) {
  reader_ = std::thread([this] { ReadLoop(); });
}

DirWatcher::~DirWatcher() {
  std::uint64_t one = 1;
  // Only fails when the counter would overflow, which one write cannot do.
  (void)!::write(stop_fd_, &one, sizeof one);
  // Joining before the closes keeps ReadLoop from polling a closed or reused descriptor. A
  // callback must not destroy the watcher, as the thread would join itself.
  if (reader_.joinable()) reader_.join();
  ::close(inotify_fd_);
  ::close(stop_fd_);
}

Status DirWatcher::Add(const std::filesystem::path& dir) {
  // Held across the kernel call and both inserts: an event may arrive at once, and the reader's
  // lookup then waits until the descriptor is in dirs_.
  std::lock_guard lock(mu_);
  if (watches_.count(dir.string())) return OkStatus();
  int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(),
                               IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR);
  if (wd < 0) return Errorf("dirwatch: watch {}: {}", dir.string(), ErrnoStatus(errno));
  watches_[dir.string()] = wd;
  // The kernel returns the same descriptor for the same directory: with /a and a link /b to it
  // both on 1, a new file x is reported as /a/x and /b/x.
  dirs_[wd].push_back(dir.string());
  return OkStatus();
}

void DirWatcher::Remove(const std::filesystem::path& dir) {
  std::lock_guard lock(mu_);
  auto it = watches_.find(dir.string());
  if (it == watches_.end()) return;
  const int wd = it->second;
  std::vector<std::string>& names = dirs_[wd];
  // Uses the key held by watches_, so it must precede the erase of that entry.
  std::erase(names, it->first);
  watches_.erase(it);
  if (!names.empty()) return;  // Another path of the directory still needs its watch.
  dirs_.erase(wd);
  // Fails only for a watch the kernel already dropped (directory removed).
  (void)::inotify_rm_watch(inotify_fd_, wd);
}

void DirWatcher::ReadLoop() {
  alignas(struct inotify_event) char buf[8192];
  for (;;) {
    pollfd fds[2] = {{.fd = inotify_fd_, .events = POLLIN, .revents = 0},
                     {.fd = stop_fd_, .events = POLLIN, .revents = 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (callbacks_.on_error)
        callbacks_.on_error(Errorf("dirwatch: poll: {}", ErrnoStatus(errno)));
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    bool changed = false;
    bool lost = false;
    std::vector<std::string> paths;
    for (;;) {
      ssize_t got = ::read(inotify_fd_, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (callbacks_.on_error) {
          callbacks_.on_error(Errorf("dirwatch: read: {}", ErrnoStatus(errno)));
        }
        return;
      }
      if (got == 0) break;
      for (char* p = buf; p < buf + got;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(p);
        // A lost queue may have held a change: treat the overflow as one.
        if (ev->mask & IN_Q_OVERFLOW) changed = lost = true;
        if ((ev->mask & (IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE)) != 0) {
          changed = true;
          if (callbacks_.on_entries && ev->len > 0) {
            std::lock_guard lock(mu_);
            auto dir = dirs_.find(ev->wd);
            // A watch removed meanwhile: its directory is no one's concern.
            if (dir != dirs_.end()) {
              for (const std::string& d : dir->second) paths.push_back(d + "/" + ev->name);
            }
          }
        }
        // len counts the NUL padding after the name, so this lands on the next event's header.
        p += sizeof(struct inotify_event) + ev->len;
      }
    }
    // mu_ is not held here. An overflow is reported even with no paths, since the lost events name
    // none.
    if (callbacks_.on_entries && (lost || !paths.empty())) callbacks_.on_entries(paths, lost);
    if (changed && callbacks_.on_change) callbacks_.on_change();
  }
}

}  // namespace tolvin::dirwatch
