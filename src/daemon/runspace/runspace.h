// The run directory of the home ("<home>/run") and the small file types
// through which every process reads and writes the state kept there.
//
// A Layout holds paths only: building one touches nothing, and every process
// (the daemon, each hook, the command line) builds its own. Only the daemon's
// run space creates the private directories (Ensure) and takes the
// single-instance lock (Lock); other components receive the narrower Handles.
//
// StateFile and Marker keep no in-process state and take no lock: several
// processes use the same files at once, and the atomic rename of Write and the
// link of CreateExclusive are what make concurrent writers safe. All types are
// safe to use from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/status.h"
#include "daemon/runspace/configuration.h"
#include "daemon/runspace/statestore.h"
#include "log/log.h"
#include "platform/osfs/osfs.h"

namespace tolvin::runspace {

namespace fs = std::filesystem;

inline const Status ErrStateNotRegular =
    Status::Sentinel([] { return "runspace: state file is not a regular file"; });

// Age past which the start sweeps temporary files out of the spool.
inline constexpr std::chrono::minutes kSpoolTempAge{5};

// How long a starting run space waits for another instance to release the
// single-instance lock, and how often it tries again meanwhile.
inline constexpr std::chrono::seconds kLockWait{5};
inline constexpr std::chrono::milliseconds kLockRetry{50};

// A private directory of the run space (spool, store).
class Dir {
 public:
  explicit Dir(fs::path path) : path_(std::move(path)) {}
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The largest state file read: state files are a few KiB, and one put in
// their place that is far larger must not exhaust the reader.
inline constexpr std::size_t kMaxStateFileBytes = 16 << 20;

// A small file of state, replaced whole (mode 0600).
class StateFile final : public StateStore {
 public:
  explicit StateFile(fs::path path) : path_(std::move(path)) {}
  const fs::path& Path() const { return path_; }

  // The content; empty when the file does not exist. A path that is not a
  // regular file (a link included: it is not followed) is refused with an
  // error wrapping ErrStateNotRegular, and one larger than
  // kMaxStateFileBytes with an error wrapping osfs::ErrTooLarge.
  Result<std::string> Read() const override;
  // Replaces the file atomically with `data`, mode 0600.
  Status Write(std::string_view data) const override;
  // Writes `data` only when the file does not exist yet; of several callers,
  // in any processes, exactly one creates it and the others read its bytes.
  // Leaves no temporary file behind.
  Result<Created> CreateExclusive(std::string_view data) const override;

 private:
  fs::path path_;
};

// The heartbeat's content: the boot it was written in and the boot-time
// clock at the beat. Unlike the file's modification time, which is wall
// time, a wall-clock step moves neither, so a reader judges the daemon's
// liveness by them whatever the clock did since the beat.
struct Beat {
  std::string boot_id = {};     // As the kernel gives it; 36 characters.
  std::int64_t boot_nanos = 0;  // CLOCK_BOOTTIME.
  bool operator==(const Beat&) const = default;
};
// This boot's id; empty when the kernel's file cannot be read.
std::string BootId();
// CLOCK_BOOTTIME now, in nanoseconds.
std::int64_t BootNanos();
// "<boot id> <nanos, 20 digits>\n": one length for every beat of a boot, so
// the file is rewritten in place and never needs new disk space.
std::string FormatBeat(const Beat& beat);
// nullopt for anything FormatBeat does not write (an empty file included).
std::optional<Beat> ParseBeat(std::string_view text);

// What the supervisor of `daemon --supervise` leaves in "crash-loop" while
// its worker keeps failing: the failures in a row and the last exit code
// (-1 for a worker ended by a signal). The file exists only meanwhile.
struct CrashLoop {
  int failures = 0;
  int last_exit_code = 0;
  bool operator==(const CrashLoop&) const = default;
};
// "<failures> <last exit code>\n".
std::string FormatCrashLoop(const CrashLoop& loop);
// nullopt for anything FormatCrashLoop does not write.
std::optional<CrashLoop> ParseCrashLoop(std::string_view text);

// A file whose presence (and, for the heartbeat, age) is the state.
class Marker {
 public:
  explicit Marker(fs::path path) : path_(std::move(path)) {}
  const fs::path& Path() const { return path_; }

  // Creates the marker (mode 0600) or keeps an existing one's mode and
  // content, then sets its access and modification times to now.
  Status Touch() const;
  // As Touch, with `now` as the time.
  Status TouchAt(Clock::WallTime now) const;
  // As TouchAt, and writes `beat` over the content, in place (an empty boot
  // id writes none).
  Status BeatAt(Clock::WallTime now, const Beat& beat) const;
  // Whether anything, of any kind, stands at the path (links followed).
  Result<bool> Present() const;
  // Removes the marker; an absent marker is no error.
  Status Remove() const;

 private:
  fs::path path_;
};

// The single-instance lock, held until Close or destruction. Move-only.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(osfs::UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  bool held() const { return fd_.valid(); }
  // Releases the lock by closing the lock file; a second call does nothing.
  Status Close();

 private:
  osfs::UniqueFd fd_;
  fs::path path_;
};

// Names of the run directory's entries that the hook reads or writes.
inline constexpr std::string_view kHeartbeatName = "heartbeat";
inline constexpr std::string_view kPrivacyMarkerName = "privacy-effective";
inline constexpr std::string_view kRunModeMarkerName = "run-mode";
inline constexpr std::string_view kSpoolDirName = "spool";
inline constexpr std::string_view kLockFileName = "tolvin.lock";

// The paths of the run directory, as every component but the run space
// itself sees them.
class Handles {
 public:
  virtual ~Handles() = default;

  // The program home, the run directory's parent.
  fs::path Home() const { return run_.parent_path(); }
  // The run directory, "<home>/run".
  fs::path RunDir() const { return run_; }

  // Present while a supervisor restarts a crash-looping daemon (CrashLoop).
  StateFile CrashLoopFile() const { return StateFile(run_ / "crash-loop"); }
  StateFile DeviceIDFile() const { return StateFile(run_ / "device-id"); }
  Marker EchoMarker() const { return Marker(run_ / "echo-local"); }
  Marker Heartbeat() const { return Marker(run_ / kHeartbeatName); }
  StateFile IdentityFile() const { return StateFile(run_ / "identity.json"); }
  // The ingest loop's record of the spool entry it is working on.
  fs::path IngestInFlightFile() const { return run_ / "ingest-inflight"; }
  StateFile PolicyFile() const { return StateFile(run_ / "policy.json"); }
  Marker PrivacyIntentMarker() const { return Marker(run_ / "privacy"); }
  Marker PrivacyMarker() const { return Marker(run_ / kPrivacyMarkerName); }
  Marker RunModeMarker() const { return Marker(run_ / kRunModeMarkerName); }
  // The control socket's path.
  fs::path Socket() const { return run_ / "tolvin.sock"; }
  Dir SpoolDir() const { return Dir(run_ / kSpoolDirName); }
  Dir StoreDir() const { return Dir(run_ / "store"); }
  StateFile WedgeFile() const { return StateFile(run_ / "wedge.json"); }

 protected:
  explicit Handles(fs::path run) : run_(std::move(run)) {}
  const fs::path& run() const { return run_; }

 private:
  fs::path run_;  // <home>/run, cleaned.
};

// The layout with the two operations only the run space performs.
class Layout final : public Handles {
 public:
  explicit Layout(fs::path run) : Handles(std::move(run)) {}

  // Creates the spool, store and run directories (private, 0700), in that
  // order. A directory that grants any group or other access is refused and
  // left as it is: "runspace: osfs: ... (refusing to serve)".
  Status Ensure() const;
  // Takes the single-instance lock on "tolvin.lock" without waiting. When
  // another process holds it the error wraps osfs::ErrLocked. The lock file is
  // never written or removed.
  Result<InstanceLock> Lock() const;
  fs::path LockFile() const { return run() / kLockFileName; }
};

// The layout of `home`. An empty home fails with "runspace: empty tolvin
// home"; a home appinfo::ValidateHome refuses fails with its error unchanged.
// Touches nothing.
Result<std::shared_ptr<Layout>> New(std::string_view home);

// What the hook needs of New(home)'s layout, the same paths as plain text:
// the hook runs on every tool call, and each path object it would build
// parses its components into a list on the heap. Same errors as New.
struct HookPaths {
  std::string home;  // Layout::Home()
  std::string run;   // Layout::RunDir()
  std::string heartbeat;
  std::string privacy_marker;
  std::string run_mode_marker;
  std::string spool_dir;
  std::string lock_file;
};
Result<HookPaths> HookPathsOf(std::string_view home);

// Touches the heartbeat marker every interval on a task of its own, so its
// age shows the daemon is alive. A failed touch is logged and the loop goes
// on. The first beat is the caller's own touch; the loop's first comes one
// interval after Start.
class BeatLoop {
 public:
  // `clock` must outlive the loop.
  BeatLoop(Marker marker, Clock::Duration interval, std::shared_ptr<log::Logger> logger,
           Clock& clock = Clock::Real());
  ~BeatLoop() { Stop(); }
  BeatLoop(const BeatLoop&) = delete;
  BeatLoop& operator=(const BeatLoop&) = delete;

  void Start();
  // Stops the task and waits for it. Idempotent.
  void Stop();

 private:
  void Run(std::stop_token stop);

  const Marker marker_;
  const Clock::Duration interval_;
  const std::shared_ptr<log::Logger> logger_;
  Clock& clock_;
  const std::string boot_id_ = BootId();
  std::jthread task_;  // Last: joined before the members above die.
};

// Removes stale temporary files from a directory; returns how many it
// removed (the spool's sweep).
using SweepFunc = std::function<Result<int>(const fs::path& dir, Clock::Duration age)>;

// The daemon's run space: started, it holds the private directories, the
// lock and a beating heartbeat. Start and Stop run on one task.
class Holder {
 public:
  // `clock` must outlive the holder.
  Holder(std::shared_ptr<Layout> layout, Clock::Duration interval, SweepFunc sweep,
         std::shared_ptr<log::Logger> logger, Clock& clock = Clock::Real());

  // Ensure, Lock, sweep the spool's temporary files older than 5 minutes,
  // touch the heartbeat, start the beat loop. The first failure is returned,
  // and a lock taken before it is released (a failed start is not stopped).
  // A lock held by another instance is tried again every kLockRetry for up
  // to kLockWait, so that an instance started right after another stopped
  // does not fail on the lock that one is about to release.
  Status Start();
  // Stops the beat loop and waits for it, then releases the lock and returns
  // that release's error.
  Status Stop();

 private:
  Result<InstanceLock> AwaitLock();

  std::shared_ptr<Layout> layout_;
  SweepFunc sweep_;
  std::shared_ptr<log::Logger> logger_;
  Clock& clock_;
  InstanceLock lock_;
  BeatLoop beat_;  // Last: its task ends before the members above die.
};

}  // namespace tolvin::runspace
