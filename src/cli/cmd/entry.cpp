// The program entry's helpers: version string, standard-input tests and the
// --debug logger.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/vcs.h"
#include "log/log.h"

namespace tolvin::cmd {

std::string VersionString(std::string_view version) {
  std::string out(version);
  std::string_view revision = kVcsRevision;
  if (revision.empty()) return out;
  out += " (";
  out += revision.substr(0, 12);
  if (std::string_view(kVcsModified) == "true") out += "-dirty";
  if (std::string_view time = kVcsTime; !time.empty()) {
    out += ", ";
    out += time;
  }
  out += ")";
  return out;
}

bool StdinIsTerminal() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISCHR(st.st_mode);
}

bool DrainStdin(int fd, std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;  // Guarded by mu.
    std::atomic<bool> got_bytes = false;
  };
  auto shared = std::make_shared<Shared>();
  // Left running past the limit: it ends with the input or the process.
  std::thread([shared, fd] {
    char buf[32768];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof(buf));
      if (n > 0) {
        shared->got_bytes = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    std::lock_guard lock(shared->mu);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->done; })) return true;
  return shared->got_bytes;
}

std::shared_ptr<log::Logger> DebugLogger(bool debug) {
  if (debug) {
    return std::make_shared<log::Logger>(log::Level::kDebug, /*json=*/false,
                                         std::make_shared<log::FdWriter>(STDERR_FILENO),
                                         Clock::Real(), /*colour=*/false);
  }
  return std::make_shared<log::Logger>(log::Level::kInfo, /*json=*/false,
                                       std::make_shared<log::DiscardWriter>());
}

std::string FormatAge(std::chrono::nanoseconds age) {
  // std::chrono::round would send halves to even.
  const std::int64_t ns = age.count();
  std::int64_t secs = ns / 1'000'000'000;
  const std::int64_t rest = ns % 1'000'000'000;
  if (rest >= 500'000'000) ++secs;
  if (rest <= -500'000'000) --secs;
  return FormatDuration(std::chrono::seconds(secs));
}

}  // namespace tolvin::cmd
