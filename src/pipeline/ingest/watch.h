// The spool directory's change notices: a background task that reads inotify
// events for the directory and notifies a Wakeup for every creation, rename
// into it, write or close after writing. Entries arrive by rename, so a
// rename into the directory counts as a creation. Notices coalesce in the
// Wakeup; the ingest loop's rescan tick stays the primary drain path.
#pragma once

#include <filesystem>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "log/log.h"

namespace tolvin::ingest {

class SpoolWatch {
 public:
  // Watches `dir`; null (after a warning) when notices are unavailable or
  // the directory cannot be watched, and the loop then polls only.
  static std::unique_ptr<SpoolWatch> Start(const std::filesystem::path& dir, Wakeup wake,
                                           std::shared_ptr<log::Logger> logger);
  // Ends the task and closes the watcher.
  ~SpoolWatch();
  SpoolWatch(const SpoolWatch&) = delete;
  SpoolWatch& operator=(const SpoolWatch&) = delete;

 private:
  SpoolWatch(int inotify_fd, int stop_fd, Wakeup wake, std::shared_ptr<log::Logger> logger);
  void Loop();

  int inotify_fd_;
  int stop_fd_;
  Wakeup wake_;
  std::shared_ptr<log::Logger> logger_;
  std::thread task_;  // Last: joined before the members above go.
};

}  // namespace tolvin::ingest
