#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>

#include "base/format.h"

extern char** environ;

namespace tolvin::process {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// Closes a descriptor once; -1 means closed.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<char*> CStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Spawns the child with stdin on /dev/null, stdout on `out_fd` and stderr on
// `err_fd` (/dev/null when -1), its signal mask cleared and every signal at its default (the
// daemon blocks and ignores some), so the child starts as from a shell.
// What the child of SpawnDyingWithParent does, worked out before the fork.
struct ChildPlan {
  pid_t parent = -1;
  int out_fd = -1;
  int err_fd = -1;  // -1: /dev/null.
  const char* dir = nullptr;
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // The write end of a close-on-exec pipe: a failure before the exec is told
  // there, and a successful exec closes it.
  int errno_fd = -1;
  bool own_group = false;
};

// The children a Run waits for, so that ReapAdopted leaves them alone. A
// child is added under the lock it was spawned under, and leaves once
// reaped. Never destroyed: a detached thread (git's version probe) may still
// be in a Run while the process exits.
std::mutex& RunsMu() {
  static std::mutex* const mu = new std::mutex;
  return *mu;
}
std::set<pid_t>& Runs() {
  static std::set<pid_t>* const runs = new std::set<pid_t>;
  return *runs;
}

// The child's side, between vfork and exec: system calls only.
[[noreturn]] void RunPlannedChild(const ChildPlan& p) {
  auto fail = [&p](int e) {
    (void)!::write(p.errno_fd, &e, sizeof e);
    ::_exit(127);
  };
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The parent may have died before the request took hold.
  if (::getppid() != p.parent) ::_exit(127);
  if (p.own_group && ::setpgid(0, 0) != 0) fail(errno);
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_in < 0 || ::dup2(null_in, 0) < 0) fail(errno);
  if (::dup2(p.out_fd, 1) < 0) fail(errno);
  if (p.err_fd >= 0) {
    if (::dup2(p.err_fd, 2) < 0) fail(errno);
  } else {
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_out < 0 || ::dup2(null_out, 2) < 0) fail(errno);
  }
  if (p.dir != nullptr && ::chdir(p.dir) != 0) fail(errno);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) (void)::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(p.program, p.argv, p.envp);
  fail(errno);
  ::_exit(127);
}

// vfork with nothing but the plan live across it.
pid_t VforkPlannedChild(const ChildPlan* plan) {
  const ChildPlan* volatile kept = plan;
  const pid_t pid = ::vfork();
  if (pid == 0) RunPlannedChild(*kept);
  return pid;
}

// Spawn for a child that dies with this process: posix_spawn cannot ask
// for a parent-death signal, so the child is made by hand. vfork keeps the
// child from copying the daemon's page tables; until it execs, the child
// only makes system calls, with every signal blocked from before the fork
// so that no handler of this process runs in it. Its failure comes back
// through a pipe rather than through memory shared with the parent: a vfork
// that copies (as ThreadSanitizer's does) would otherwise turn a program
// that cannot start into one that exited 127.
Result<pid_t> SpawnDyingWithParent(const Command& c, int out_fd, int err_fd,
                                   const std::vector<char*>& argv, char* const* envp) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return Errorf("process: start {}: {}", c.program, ErrnoStatus(errno));
  }
  const ChildPlan plan{.parent = ::getpid(),
                       .out_fd = out_fd,
                       .err_fd = c.stderr_to_stdout ? out_fd : err_fd,
                       .dir = c.dir.empty() ? nullptr : c.dir.c_str(),
                       .program = c.program.c_str(),
                       .argv = argv.data(),
                       .envp = envp,
                       .errno_fd = report[1],
                       .own_group = c.own_process_group};
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = VforkPlannedChild(&plan);
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Errorf("process: start {}: {}", c.program, ErrnoStatus(fork_errno));
  }
  // Empty once the exec closed the child's end; the child's errno otherwise.
  int spawn_errno = 0;
  ssize_t got;
  while ((got = ::read(report[0], &spawn_errno, sizeof spawn_errno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof spawn_errno)) spawn_errno = 0;
  if (spawn_errno != 0) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return Errorf("process: start {}: {}", c.program, ErrnoStatus(spawn_errno));
  }
  return pid;
}

Result<pid_t> Spawn(const Command& c, int out_fd, int err_fd) {
  std::vector<std::string> argv_s;
  argv_s.reserve(c.args.size() + 1);
  argv_s.push_back(c.program);
  argv_s.insert(argv_s.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv = CStrings(argv_s);
  std::vector<char*> envp;
  if (c.env) envp = CStrings(*c.env);
  if (c.die_with_parent) {
    return SpawnDyingWithParent(c, out_fd, err_fd, argv, c.env ? envp.data() : environ);
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  if (c.stderr_to_stdout) {
    posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
  } else if (err_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!c.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, c.dir.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (c.own_process_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, c.program.c_str(), &fa, &attr, argv.data(),
                         c.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Errorf("process: start {}: {}", c.program, ErrnoStatus(rc));
  return pid;
}

}  // namespace

Status Exit::status() const {
  if (signal != 0) {
    return Status(signal == SIGKILL ? std::string("signal: killed")
                                    : fmt::format("signal: {}", ::strsignal(signal)));
  }
  if (code == 0) return OkStatus();
  return Status(fmt::format("exit status {}", code));
}

Result<Exit> Run(const Command& c) {
  if (Status err = c.ctx.Err(); !err.ok()) return Errorf("process: {}: {}", c.program, err);
  // A bare name would be taken relative to the working directory, where
  // anything may lie: only paths with a directory are run.
  if (c.program.find('/') == std::string::npos) {
    return Errorf("process: start {}: {}", c.program, ErrnoStatus(ENOENT));
  }

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return Errorf("process: start {}: {}", c.program, ErrnoStatus(errno));
  }
  int out_r = pipe_fds[0];
  int out_w = pipe_fds[1];
  int err_r = -1;
  int err_w = -1;
  if (c.stderr_keep > 0 && !c.stderr_to_stdout) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      Status err = ErrnoStatus(errno);
      CloseFd(out_r);
      CloseFd(out_w);
      return Errorf("process: start {}: {}", c.program, err);
    }
    err_r = pipe_fds[0];
    err_w = pipe_fds[1];
  }
  Result<pid_t> spawned = [&]() -> Result<pid_t> {
    std::lock_guard lock(RunsMu());
    Result<pid_t> r = Spawn(c, out_w, err_w);
    if (r.ok()) Runs().insert(*r);
    return r;
  }();
  CloseFd(out_w);
  CloseFd(err_w);
  if (!spawned.ok()) {
    CloseFd(out_r);
    CloseFd(err_r);
    return spawned.status();
  }
  const pid_t pid = *spawned;
  if (c.on_start) c.on_start(pid);
  ::fcntl(out_r, F_SETFL, ::fcntl(out_r, F_GETFL) | O_NONBLOCK);
  if (err_r >= 0) ::fcntl(err_r, F_SETFL, ::fcntl(err_r, F_GETFL) | O_NONBLOCK);

  // Cancellation wakes the poll below through an eventfd.
  int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::optional<std::stop_callback<std::function<void()>>> on_cancel;
  if (wake_fd >= 0) {
    on_cancel.emplace(c.ctx.token(), std::function<void()>([wake_fd] {
                        std::uint64_t one = 1;
                        (void)!::write(wake_fd, &one, sizeof one);
                      }));
  }
  int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  Exit exit;
  bool exited = false;
  bool killed = false;
  bool over_cap = false;
  std::optional<Steady::time_point> give_up_at;  // When the pipe stops being read.
  char buf[8192];
  // Reads what the pipe holds now, without waiting.
  auto drain = [&] {
    while (out_r >= 0) {
      ssize_t got = ::read(out_r, buf, sizeof buf);
      if (got > 0) {
        std::size_t g = static_cast<std::size_t>(got);
        if (exit.out.size() + g > c.stdout_limit) {
          // Refuse the write whole; the child sees EPIPE from here on.
          over_cap = true;
          CloseFd(out_r);
          break;
        }
        exit.out.append(buf, g);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || errno != EAGAIN) CloseFd(out_r);
      break;
    }
    while (err_r >= 0) {
      ssize_t got = ::read(err_r, buf, sizeof buf);
      if (got > 0) {
        std::size_t room = c.stderr_keep - std::min(c.stderr_keep, exit.err.size());
        exit.err.append(buf, std::min(room, static_cast<std::size_t>(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || errno != EAGAIN) CloseFd(err_r);
      break;
    }
  };
  while (!exited || out_r >= 0 || err_r >= 0) {
    if (!killed && !exited && c.ctx.Done()) {
      // The child is not reaped yet, so its id still names its group.
      if (c.own_process_group) ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      killed = true;
    }
    if ((killed || exited) && !give_up_at) give_up_at = Steady::now() + c.wait_delay;
    if ((out_r >= 0 || err_r >= 0) && give_up_at && Steady::now() >= *give_up_at) {
      drain();  // What was written before the wait ended still counts.
      CloseFd(out_r);
      CloseFd(err_r);
    }
    if (!exited) {
      int st = 0;
      pid_t r = ::waitpid(pid, &st, killed && out_r < 0 && err_r < 0 ? 0 : WNOHANG);
      if (r == pid) {
        exited = true;
        if (WIFEXITED(st)) exit.code = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) exit.signal = WTERMSIG(st);
        continue;
      }
      if (r < 0 && errno != EINTR) exited = true;  // Not our child any more; nothing to wait for.
    }
    if (exited && out_r < 0 && err_r < 0) break;

    // Sleep until output, the child's exit, a cancellation or the next check.
    int timeout_ms = -1;
    if (give_up_at) {
      auto left = std::chrono::duration_cast<milliseconds>(*give_up_at - Steady::now()).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30));
    }
    if (!killed && !exited) {
      if (std::optional<Clock::Time> d = c.ctx.Deadline()) {
        auto left = std::chrono::duration_cast<milliseconds>(*d - c.ctx.clock().Now()).count() + 1;
        // The context's clock may not be the real one: look again soon.
        left = std::clamp<long long>(left, 0, 200);
        timeout_ms =
            timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
      }
    }
    if (pid_fd < 0 && !exited) timeout_ms = timeout_ms < 0 ? 20 : std::min(timeout_ms, 20);
    struct pollfd p[4];
    int n = 0;
    if (out_r >= 0) p[n++] = {.fd = out_r, .events = POLLIN, .revents = 0};
    if (err_r >= 0) p[n++] = {.fd = err_r, .events = POLLIN, .revents = 0};
    if (pid_fd >= 0 && !exited) p[n++] = {.fd = pid_fd, .events = POLLIN, .revents = 0};
    if (wake_fd >= 0 && !killed) p[n++] = {.fd = wake_fd, .events = POLLIN, .revents = 0};
    if (n == 0 && timeout_ms < 0) timeout_ms = 20;
    int rc = ::poll(p, static_cast<nfds_t>(n), timeout_ms);
    if (rc < 0 && errno != EINTR) ::usleep(20000);  // Not expected; do not spin.
    drain();
  }
  {
    std::lock_guard lock(RunsMu());
    Runs().erase(pid);
  }
  on_cancel.reset();
  CloseFd(out_r);
  CloseFd(err_r);
  CloseFd(pid_fd);
  CloseFd(wake_fd);

  if (killed) return Errorf("process: {}: {}", c.program, c.ctx.Err());
  if (over_cap) return c.over_cap_error.ok() ? ErrOutputOverCap : c.over_cap_error;
  return exit;
}

Status BecomeChildSubreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    return Errorf("process: become subreaper: {}", ErrnoStatus(errno));
  }
  return OkStatus();
}

int ReapAdopted() {
  // Without the subreaper role nothing is adopted: every child is one this
  // process started, by Run or otherwise, and none is this call's.
  int subreaper = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &subreaper, 0, 0, 0) != 0 || subreaper == 0) return 0;
  // The children of every thread of this process, as the kernel lists them.
  std::set<pid_t> children;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string list = it->path().string() + "/children";
    int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t at = 0;
    while (at < text.size()) {
      char* next = nullptr;
      const long v = std::strtol(text.c_str() + at, &next, 10);
      if (next == text.c_str() + at) break;
      if (v > 0) children.insert(static_cast<pid_t>(v));
      at = static_cast<std::size_t>(next - text.c_str());
    }
  }
  int reaped = 0;
  std::lock_guard lock(RunsMu());
  for (pid_t pid : children) {
    if (Runs().count(pid) != 0) continue;
    ::kill(pid, SIGKILL);
    // Never waits: one still dying (or stuck in the kernel) is reaped by a
    // later call.
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &st, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == pid) ++reaped;
  }
  return reaped;
}

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

namespace {
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return false;
  return ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

Result<std::string> LookPath(std::string_view name, std::string_view search_path) {
  const Status not_found =
      Status(fmt::format("exec: {}: executable file not found in $PATH", Quote(name)));
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    if (IsExecutableFile(p)) return p;
    return Status(fmt::format("exec: {}: not an executable file", Quote(name)));
  }
  if (name.empty()) return not_found;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = search_path.find(':', start);
    std::string_view dir = search_path.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty entry (an empty PATH too) names no directory. Taking it for
    // the working directory would let a file planted there pass for an
    // installed tool.
    if (!dir.empty()) {
      std::string candidate = fmt::format("{}/{}", dir, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return not_found;
}

}  // namespace tolvin::process
