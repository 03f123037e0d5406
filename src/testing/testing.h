// Helpers for tests: temporary trees, small file helpers and a runner for the
// real `tolvin` binary. Namespace tolvin::test (not "testing", which would
// hide gtest's ::testing inside tolvin).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvin::test {

namespace fs = std::filesystem;

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the TempDir dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

// Writes `content` to `path`, creating parent directories; then chmod `mode`.
void WriteFile(const fs::path& path, std::string_view content, mode_t mode = 0644);
std::string ReadFile(const fs::path& path);
// The permission bits of `path` (lstat).
mode_t ModeOf(const fs::path& path);

// Sets or clears the immutable attribute (chattr +i), which keeps even root
// from writing or removing a file; false where the file system or the
// process cannot.
bool SetImmutable(const fs::path& path, bool on);
// Number of open descriptors of this process.
int OpenFdCount();
// Resident kibibytes of this process's maps of files named `name` (the last
// path component), from /proc/self/smaps.
std::int64_t ResidentKiBOfMaps(std::string_view name);

struct RunResult {
  int exit_code = -1;  // -1 when killed by a signal.
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;  // Without argv[0].
  // Environment: the child gets exactly `env` when `clear_env`, else this
  // process's environment with `env` applied (an empty value unsets).
  std::map<std::string, std::string> env;
  bool clear_env = false;
  std::optional<std::string> stdin_data;  // Closed after writing; nullopt: /dev/null.
  bool keep_stdin_open = false;           // Leave stdin open (never EOF) instead.
  std::chrono::milliseconds timeout{30000};
  fs::path cwd;
  // Child only: its standard output goes to this descriptor of the test when
  // set, and the descriptors in `closed_fds` (0, 1, 2) start closed.
  int stdout_fd = -1;
  // Child only: its standard input is this descriptor of the test when set
  // (`stdin_data` and `keep_stdin_open` are then ignored).
  int stdin_fd = -1;
  std::vector<int> closed_fds;
};

// Runs `program` and waits for it (killing it after the time-out).
RunResult Run(const fs::path& program, const RunOptions& options);
// Runs the built tolvin binary.
RunResult RunTolvin(const RunOptions& options);

// The environment of a run against `home` alone: TOLVIN_HOME, a user home of
// `home`/user, the foreground run mode, no device token from the test's own
// environment, and control-plane addresses on 127.0.0.1 that refuse every
// connection, so that no test reaches the network by accident; `extra` is
// applied on top (an empty value unsets).
// Refuses connections (the discard port, never served here).
inline constexpr char kUnreachableURL[] = "http://127.0.0.1:9";

std::map<std::string, std::string> IsolatedEnv(const fs::path& home,
                                               std::map<std::string, std::string> extra = {});
// IsolatedEnv of `tolvin_home` with the user home `home`, PATH the system's,
// and every variable that moves a tool's directory unset: the tools live
// under `home` alone.
std::map<std::string, std::string> ToolsUnderHomeEnv(const fs::path& tolvin_home,
                                                     const fs::path& home);
// `tolvin daemon` with IsolatedEnv(home, extra), run from `home`.
RunOptions DaemonOptions(const fs::path& home, std::map<std::string, std::string> extra = {});
// One firing of `tool`'s hook `event` with `payload` on standard input, as
// `tolvin hooks capture` with IsolatedEnv(home), run from `home`.
RunResult CaptureHook(const fs::path& home, std::string_view tool, std::string_view event,
                      std::string payload);
fs::path TolvinBinary();

// A child process running in the background, its output collected in files.
class Child {
 public:
  // Starts `program`; `options.timeout` bounds Wait. stdin is /dev/null.
  Child(const fs::path& program, const RunOptions& options);
  ~Child();  // Kills the child if it still runs.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig);
  // Waits for the exit (SIGKILL after `timeout`) and returns what it printed.
  RunResult Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
  // True while the child has not exited.
  bool Running();
  // What it has written to stdout / stderr so far.
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  RunResult result_;
  TempDir dir_;
};

// Runs `fn` on a thread with a stack of `bytes` and waits for it: code that
// must not recurse per level of its input overflows there.
void RunOnStack(std::size_t bytes, const std::function<void()>& fn);

// Calls `read(i)` over and over on `readers` threads (i their index) while
// `write` runs on this one: `write` starts once every reader has read once,
// and the readers stop when it has returned.
void ReadWhileWriting(int readers, const std::function<void(int reader)>& read,
                      const std::function<void()>& write);

// Polls `pred` every few milliseconds until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// An environment lookup over a fixed map, for code that takes its variables
// through a lookup function instead of the process environment.
std::function<std::optional<std::string>(const std::string&)> MapEnv(
    std::map<std::string, std::string> vars);

// Sets the process umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// A tmpfs of `bytes` mounted on a fresh directory for one scope, so a test
// can fill a disk for real. Mounting needs privileges: check mounted() and
// skip the test without them.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes);
  ~SmallTmpfs();  // Unmounts (lazily, should a child still hold it).
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const fs::path& p) const { return dir_ / p; }
  // Fills the file system with a file `name` until it is full; returns its size.
  std::size_t Fill(const fs::path& name = "filler") const;

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// Runs a shell command line with /bin/sh -c; returns its stdout. Fails the
// current test (ADD_FAILURE) when it exits non-zero or is still running after
// `timeout` (then killed). Set-up that writes thousands of objects can take a
// loaded machine longer than the default; give it its own.
std::string Sh(const std::string& command, const fs::path& cwd = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tolvin::test
