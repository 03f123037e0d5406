#include "daemon/osinfo/osinfo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/strings.h"

extern char** environ;

namespace tolvin::osinfo {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

std::string_view TrimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

// Reads from `fd` into `out` until end of file or `until`; true at end of file.
bool ReadUntil(int fd, SteadyTime until, std::string& out) {
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1 << 30)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return false;
    if (rc == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return n == 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Whether `pid` ends before `until`; it is not reaped.
bool ExitsBefore(pid_t pid, SteadyTime until) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  bool exited = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p = {.fd = pidfd, .events = POLLIN, .revents = 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1 << 30)));
    if (rc < 0 && errno == EINTR) continue;
    exited = rc > 0;
    break;
  }
  ::close(pidfd);
  return exited;
}

// The standard output of `uname -r`, or "" when it cannot run, fails or
// outlives `deadline`.
std::string RunUname(const Sources& s, SteadyTime deadline) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = s.uname.string();
  char arg[] = "-r";
  char* argv[] = {program.data(), arg, nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return "";
  }
  std::string out;
  bool killed = false;
  if (!ReadUntil(fds[0], deadline, out) || !ExitsBefore(pid, deadline)) {
    ::kill(pid, SIGKILL);
    killed = true;
    // A child of its own may still hold the pipe open; wait a bounded time.
    (void)ReadUntil(fds[0], std::chrono::steady_clock::now() + s.wait_delay, out);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return std::string(TrimSpace(out));
}

}  // namespace

std::string ParseVersionID(std::string_view text) {
  constexpr std::string_view kKey = "VERSION_ID=";
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = TrimSpace(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.substr(0, kKey.size()) == kKey) {
      return std::string(TrimQuotes(TrimSpace(line.substr(kKey.size()))));
    }
  }
  return "";
}

std::string Version(const Sources& sources) {
  const SteadyTime deadline = std::chrono::steady_clock::now() + sources.deadline;
  std::ifstream in(sources.os_release);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    std::string v = ParseVersionID(ss.str());
    if (!v.empty()) return v;
  }
  return RunUname(sources, deadline);
}

}  // namespace tolvin::osinfo
