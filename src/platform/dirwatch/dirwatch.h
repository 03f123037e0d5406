// A DirWatcher tells its owner when an entry in a watched directory is
// created, written, renamed into it or removed (inotify IN_CREATE,
// IN_MODIFY, IN_MOVED_TO and IN_DELETE on directories), and which. A
// reader thread waits on the inotify descriptor and an eventfd; destroying
// the watcher signals the eventfd and joins the thread, so no callback runs
// after the destructor returns. Add and Remove may be called from any one
// thread; the callbacks run on the reader thread and must be cheap.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"

namespace tolvin::dirwatch {

class DirWatcher {
 public:
  struct Callbacks {
    std::function<void()> on_change = {};              // Something was created or written.
    std::function<void(const Status&)> on_error = {};  // The event stream failed; it ends.
    // Before on_change: the paths (watched directory as added, "/", name) of
    // the entries that changed, and whether the kernel's queue overflowed,
    // in which case any entry of any watched directory may have changed.
    std::function<void(const std::vector<std::string>& paths, bool lost)> on_entries = {};
  };

  // Errors: "dirwatch: inotify_init1: ..." (for example at the user's
  // instance limit), "dirwatch: eventfd: ...".
  static Result<std::unique_ptr<DirWatcher>> New(Callbacks callbacks);
  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Starts watching `dir` (a directory only). Error: "dirwatch: watch <dir>:
  // ..." (missing, not a directory, or max_user_watches reached).
  Status Add(const std::filesystem::path& dir);
  // Stops watching `dir`; an unknown one is ignored.
  void Remove(const std::filesystem::path& dir);

 private:
  DirWatcher(int inotify_fd, int stop_fd, Callbacks callbacks);
  void ReadLoop();

  int inotify_fd_;
  int stop_fd_;
  Callbacks callbacks_;
  std::mutex mu_;
  std::map<std::string, int> watches_;  // Guarded by mu_: directory → watch descriptor.
  // Guarded by mu_: watch descriptor → the paths it was added under (one
  // directory may be added under several, which share the kernel's watch).
  std::map<int, std::vector<std::string>> dirs_;
  std::thread reader_;  // Last: joined before the members above die.
};

}  // namespace tolvin::dirwatch
