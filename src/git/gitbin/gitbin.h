// The git executable of the daemon. Everything that runs git builds its
// command here: the executable is located once (a configured absolute path,
// else "git" on the search path), its version is learnt by running it with
// "--version" in the background, and the outcome is published as a Binary
// for the health report and a change callback. A replaced executable (other
// inode, modification time or size) is located and probed again on the next
// command. Git 2.32 or newer is supported (the first to take the
// environment's configuration overrides that keep the user's configuration
// out of snapshots); before 2.45, git ignores GIT_NO_LAZY_FETCH, so
// snapshots leave partial clones alone. Older versions are reported, never
// refused.
//
// The hook process never uses this module.
//
// A Locator keeps all its state under one mutex and is thread-safe. The
// process-wide one behind the free functions lives for the whole process.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "platform/process/process.h"

namespace tolvin::gitbin {

inline constexpr int kMinMajor = 2;
inline constexpr int kMinMinor = 32;
// The first git that honours GIT_NO_LAZY_FETCH.
inline constexpr int kNoLazyFetchMajor = 2;
inline constexpr int kNoLazyFetchMinor = 45;
inline constexpr Clock::Duration kVersionProbeTimeout = std::chrono::seconds(30);
inline constexpr Clock::Duration kWaitDelay = std::chrono::seconds(5);
// A failed version probe is tried again this long after its location.
inline constexpr Clock::Duration kRetryAfterFailedProbe = std::chrono::seconds(60);

// A git version; 0.0.0 means unknown.
struct Version {
  int major = 0;
  int minor = 0;
  int patch = 0;

  bool AtLeast(int major_min, int minor_min) const {
    return major > major_min || (major == major_min && minor >= minor_min);
  }
  // "unknown" for 0.0.0, else "2.45.1".
  std::string String() const;
  bool operator==(const Version&) const = default;
};

// The resolved executable.
struct Binary {
  std::string path = {};  // Empty when location failed.
  Version version = {};
  bool configured = false;  // A configured path was in force.
  Status err = {};          // Why location or the version probe failed.

  // No error and at least 2.32.
  bool Supported() const { return err.ok() && version.AtLeast(kMinMajor, kMinMinor); }
  // No error and at least 2.45: reading a partial clone never fetches.
  bool NoLazyFetch() const {
    return err.ok() && version.AtLeast(kNoLazyFetchMajor, kNoLazyFetchMinor);
  }
};

// Reads "git version 2.45.1 ..." output: the first word after "git version "
// split at "." into at most four parts; major and minor must be decimal
// numbers, a patch that is not stops at 0, a fourth part is ignored.
std::optional<Version> ParseVersion(std::string_view text);

// Called with each newly published Binary that differs from the last. It
// runs while the Locator's mutex is held: it must not call back into the
// Locator (or the free functions for the process-wide one).
using ChangeCallback = std::function<void(const Binary&)>;

class Locator {
 public:
  struct Options {
    Clock& clock = Clock::Real();
    // The search path "git" is looked up in; the process's PATH when unset.
    std::function<std::string()> search_path = {};
  };
  Locator();
  explicit Locator(Options options);
  // Waits for running version probes.
  ~Locator();
  Locator(const Locator&) = delete;
  Locator& operator=(const Locator&) = delete;

  // Sets the configured path (absolute, or empty for a search-path lookup)
  // and the callback, and forgets the resolution: the next Command locates
  // again, and a probe still running leaves no trace.
  void Configure(std::string path, ChangeCallback callback);

  // A git command with `args`, bound to `ctx` with a 5 s wait delay. Locates
  // the executable first when that has not happened or went stale. Never
  // fails; a missing git shows when the caller runs it. The environment is
  // left to the caller.
  process::Command Command(Context ctx, std::vector<std::string> args);

  // The published Binary, or nullopt before the first location's outcome.
  // Never locates anything itself.
  std::optional<Binary> Resolved() const;

  // Blocks until no version probe is running. For tests.
  void WaitForProbes();

 private:
  struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t mtime_ns = 0;
    off_t size = 0;
  };
  // All REQUIRES: mu_ held.
  std::string ProgramLocked();
  bool StaleLocked() const;
  void RelocateLocked();
  void PublishLocked(Binary binary);
  void Probe(std::uint64_t generation, std::string path, bool configured);

  Options options_;
  mutable std::mutex mu_;
  std::condition_variable probes_done_;
  std::string configured_path_;       // Guarded by mu_.
  ChangeCallback callback_;           // Guarded by mu_.
  std::string located_path_;          // Guarded by mu_. Empty when location failed.
  std::optional<FileId> located_id_;  // Guarded by mu_.
  bool located_ = false;              // Guarded by mu_. Since the last Configure.
  std::optional<Binary> published_;   // Guarded by mu_.
  std::uint64_t generation_ = 0;      // Guarded by mu_.
  Clock::Time located_at_{};          // Guarded by mu_.
  int probes_running_ = 0;            // Guarded by mu_. Detached probe threads alive.
};

// The process-wide Locator, on the real clock and the process's PATH.
Locator& Default();
inline void Configure(std::string path, ChangeCallback callback) {
  Default().Configure(std::move(path), std::move(callback));
}
inline process::Command Command(Context ctx, std::vector<std::string> args) {
  return Default().Command(std::move(ctx), std::move(args));
}
inline std::optional<Binary> Resolved() { return Default().Resolved(); }

// The process's environment without any variable whose name begins "GIT_".
std::vector<std::string> EnvironWithoutGitVars();

}  // namespace tolvin::gitbin
