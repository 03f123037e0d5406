#include "testing/testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace tolvin::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tolvin-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write access first so the removal cannot fail on a 0500 fixture.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, std::string_view content, mode_t mode) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  f.close();
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const fs::path& path) {
  // Sized once from the file's length and read straight into place: tests
  // read whole program binaries, which a stream would copy as it grows.
  // Read with read(2), so that a /proc file of a process that ends between
  // the open and the read (ESRCH) reads as "", where a stream would throw.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st {};
  // One byte over the length, so that the read that finds the end needs no
  // more room; a /proc file tells no length.
  const std::size_t size =
      ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  std::string out(size, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(2 * out.size());
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) used = 0;
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return out;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

int OpenFdCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n - 1;  // The directory stream's own descriptor.
}

std::int64_t ResidentKiBOfMaps(std::string_view name) {
  std::ifstream smaps("/proc/self/smaps");
  std::int64_t total = 0;
  bool ours = false;
  for (std::string line; std::getline(smaps, line);) {
    const bool header = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                        line.find('-') < line.find(' ');
    if (header) {
      ours = line.size() > name.size() + 1 && line.ends_with(name) &&
             line[line.size() - name.size() - 1] == '/';
    } else if (ours && line.starts_with("Rss:")) {
      std::int64_t kib = 0;
      std::istringstream(line.substr(4)) >> kib;
      total += kib;
    }
  }
  return total;
}

fs::path TolvinBinary() {
#ifdef TOLVIN_BINARY
  return TOLVIN_BINARY;
#else
  return "tolvin";
#endif
}

namespace {

// The argument and environment vectors of a child, kept alive together.
struct ExecArgs {
  std::vector<std::string> args, envs;
  std::vector<char*> argv, envp;

  ExecArgs(const fs::path& program, const RunOptions& o) {
    if (!o.clear_env) {
      for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (o.env.count(kv.substr(0, kv.find('=')))) continue;
        envs.push_back(kv);
      }
    }
    for (const auto& [k, v] : o.env) {
      if (!v.empty() || o.clear_env) envs.push_back(k + "=" + v);
    }
    args.push_back(program.string());
    args.insert(args.end(), o.args.begin(), o.args.end());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// The hook hands its entry's flush and rename to a child in a session of its
// own, which outlives it: a test that looks into the spool once a run has
// ended must wait for that child as well. While runs are in progress this
// process adopts the orphans of what it runs, and after each run it waits
// for the adopted flushers: session leaders whose command line is the
// hook's. Other adopted processes are left alone.
std::mutex adopting_mu;
int adopting = 0;

void StartAdopting() {
  std::lock_guard<std::mutex> lock(adopting_mu);
  if (adopting++ == 0) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

bool IsAdoptedFlusher(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = ReadFile(proc + "/stat");
  // "pid (comm) state ppid pgrp session ...": the command may hold anything
  // but the last ")".
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  if (!(fields >> state >> ppid >> pgrp >> session)) return false;
  if (ppid != ::getpid() || session != pid) return false;
  // A flusher that has already ended has no command line left, only its
  // name. Left unreaped, each would stay in /proc for every later scan: a
  // test firing thousands of hooks would make each scan longer than the
  // last.
  if (state == "Z") {
    const std::size_t open = stat.find('(');
    // The kernel keeps a command's first 15 bytes as its name.
    static const std::string name = TolvinBinary().filename().string().substr(0, 15);
    return open != std::string::npos && stat.compare(open + 1, close - open - 1, name) == 0;
  }
  const std::string cmdline = ReadFile(proc + "/cmdline");
  return cmdline.find(std::string("\0hooks\0capture\0", 15)) != std::string::npos;
}

void StopAdopting() {
  std::vector<pid_t> flushers;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (pid > 0 && *end == '\0' && IsAdoptedFlusher(static_cast<pid_t>(pid))) {
        flushers.push_back(static_cast<pid_t>(pid));
      }
    }
    ::closedir(d);
  }
  // A flusher ends within the hook's budget of a second.
  for (pid_t pid : flushers) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::lock_guard<std::mutex> lock(adopting_mu);
  if (--adopting == 0) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace

RunResult Run(const fs::path& program, const RunOptions& o) {
  ExecArgs exec(program, o);
  StartAdopting();
  struct Adopting {
    ~Adopting() { StopAdopting(); }
  } adopting_scope;

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // Spawned, not forked: a fork copies the page tables of this process,
  // whose heap may hold a whole corpus, once per run, and a test may run
  // thousands.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (o.stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, o.stdin_fd, 0);
  } else if (o.stdin_data || o.keep_stdin_open) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, exec.argv[0], &actions, nullptr, exec.argv.data(), exec.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    // What a child that could not change directory or exec would report.
    close(in[1]);
    close(out[0]);
    close(err[0]);
    RunResult failed;
    failed.exit_code = 127;
    return failed;
  }
  signal(SIGPIPE, SIG_IGN);
  if (o.stdin_data) {
    const std::string& d = *o.stdin_data;
    size_t off = 0;
    while (off < d.size()) {
      ssize_t n = write(in[1], d.data() + off, d.size() - off);
      if (n <= 0) break;  // The child may stop reading early.
      off += static_cast<size_t>(n);
    }
  }
  if (!o.keep_stdin_open) close(in[1]);

  RunResult r;
  // Drain both pipes with poll so a chatty child never blocks.
  auto deadline = std::chrono::steady_clock::now() + o.timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  bool killed = false;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    int n = poll(fds, 2, killed ? 1000 : static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[65536];
        ssize_t k = read(fds[i].fd, buf, sizeof buf);
        if (k > 0) {
          sinks[i]->append(buf, static_cast<size_t>(k));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
    if (n == 0 && killed) break;
  }
  if (o.keep_stdin_open) close(in[1]);
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

RunResult RunTolvin(const RunOptions& options) { return Run(TolvinBinary(), options); }

void ReadWhileWriting(int readers, const std::function<void(int reader)>& read,
                      const std::function<void()>& write) {
  std::latch reading(readers);
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&, r] {
      read(r);
      reading.count_down();
      while (!done.load()) read(r);
    });
  }
  reading.wait();
  write();
  done.store(true);
  for (std::thread& t : threads) t.join();
}

void RunOnStack(std::size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (pthread_attr_setstacksize(&attr, bytes) != 0) throw std::runtime_error("stack size");
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) != 0) {
    throw std::runtime_error("pthread_create failed");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

Child::Child(const fs::path& program, const RunOptions& o) {
  ExecArgs exec(program, o);
  std::string out = (dir_.path() / "stdout").string(), err = (dir_.path() / "stderr").string();
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o.stdout_fd >= 0 ? o.stdout_fd : fo, 1);
    dup2(fe, 2);
    for (int fd : o.closed_fds) close(fd);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(127);
    // The test runner may block signals; the child starts with a clean mask.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void Child::Signal(int sig) {
  if (!reaped_) kill(pid_, sig);
}

bool Child::Running() {
  if (reaped_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    return false;
  }
  return true;
}

RunResult Child::Wait(std::chrono::milliseconds timeout) {
  if (!WaitFor([this] { return !Running(); }, timeout)) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    result_.exit_code = -1;
    result_.signal = SIGKILL;
  }
  result_.out = Out();
  result_.err = Err();
  return result_;
}

std::string Child::Out() const { return ReadFile(dir_.path() / "stdout"); }
std::string Child::Err() const { return ReadFile(dir_.path() / "stderr"); }

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::function<std::optional<std::string>(const std::string&)> MapEnv(
    std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

ScopedUmask::ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(old_); }

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ =
      ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  if (!mounted_) return;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir_.path(), ec)) {
    fs::remove_all(e.path(), ec);
  }
  ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::size_t SmallTmpfs::Fill(const fs::path& name) const {
  const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  static const std::string chunk(4096, 'f');
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  // Whatever is left is smaller than a page: take it byte by byte.
  for (;;) {
    const ssize_t n = ::write(fd, chunk.data(), 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += 1;
  }
  ::close(fd);
  return total;
}

std::string Sh(const std::string& command, const fs::path& cwd, std::chrono::milliseconds timeout) {
  RunOptions o;
  o.args = {"-c", command};
  o.cwd = cwd;
  o.timeout = timeout;
  RunResult r = Run("/bin/sh", o);
  if (r.exit_code != 0) {
    ADD_FAILURE() << "command failed (" << r.exit_code << "): " << command
                  << (r.signal == SIGKILL ? " (killed after the timeout)" : "") << "\n"
                  << r.err;
  }
  return r.out;
}

std::map<std::string, std::string> IsolatedEnv(const fs::path& home,
                                               std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env = {{"TOLVIN_HOME", home.string()},
                                            {"HOME", (home / "user").string()},
                                            {"TOLVIN_SERVICE", ""},
                                            {"TOLVIN_SUPERVISED", ""},
                                            {"TOLVIN_CLOUD_TOKEN", ""},
                                            {"TOLVIN_CLOUD_API_BASE_URL", kUnreachableURL},
                                            {"TOLVIN_CLOUD_LOGS_URL", kUnreachableURL}};
  for (auto& [k, v] : extra) env[k] = std::move(v);
  return env;
}

std::map<std::string, std::string> ToolsUnderHomeEnv(const fs::path& tolvin_home,
                                                     const fs::path& home) {
  return IsolatedEnv(tolvin_home, {{"HOME", home.string()},
                                   {"PATH", "/usr/bin:/bin"},
                                   {"XDG_CONFIG_HOME", ""},
                                   {"CLAUDE_CONFIG_DIR", ""},
                                   {"CODEX_HOME", ""},
                                   {"COPILOT_HOME", ""},
                                   {"CURSOR_CONFIG_DIR", ""},
                                   {"TOLVIN_VSCODE_CONFIG_ROOT", ""}});
}

RunResult CaptureHook(const fs::path& home, std::string_view tool, std::string_view event,
                      std::string payload) {
  RunOptions o;
  o.args = {"hooks", "capture", std::string(tool), std::string(event)};
  o.env = IsolatedEnv(home);
  o.cwd = home;
  o.stdin_data = std::move(payload);
  return RunTolvin(o);
}

RunOptions DaemonOptions(const fs::path& home, std::map<std::string, std::string> extra) {
  RunOptions o;
  o.args = {"daemon"};
  o.env = IsolatedEnv(home, std::move(extra));
  o.cwd = home;
  return o;
}

}  // namespace tolvin::test
