// Helpers for tests: temporary trees, small file helpers and a runner for the
// real `tolvin` binary. Namespace tolvin::test (not "testing", which would
// hide gtest's ::testing inside tolvin).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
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
// Number of open descriptors of this process.
int OpenFdCount();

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
};

// Runs `program` and waits for it (killing it after the time-out).
RunResult Run(const fs::path& program, const RunOptions& options);
// Runs the built tolvin binary.
RunResult RunTolvin(const RunOptions& options);
fs::path TolvinBinary();

// Runs a shell command line with /bin/sh -c; returns its stdout. Fails the
// current test (ADD_FAILURE) when it exits non-zero.
std::string Sh(const std::string& command, const fs::path& cwd = {});

}  // namespace tolvin::test
