// The daemon's durable log: a size-rotating file writer and the tee that
// copies every record to the file and then to standard output.
//
// RotatingWriter keeps one active file (for example logs/daemon.log). Before a
// write would take it past the size limit, the file is renamed to
// "daemon-<UTC time>.log" and a new one is started with the old one's mode.
// Old files are then pruned by count and age and, when asked, gzip-compressed
// to "daemon-<UTC time>.log.gz" on a background task, so a rotation never holds
// up the writers for longer than two renames and an open.
//
// Both types are thread-safe.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/status.h"
#include "daemon/logfile/configuration.h"
#include "log/log.h"

namespace tolvin::logfile {

inline constexpr std::int64_t kMiB = 1024 * 1024;
// The size limit when none is configured.
inline constexpr std::int64_t kDefaultMaxBytes = 100 * kMiB;

struct Options {
  std::filesystem::path path = {};  // The active file, e.g. <home>/logs/daemon.log.
  std::int64_t max_bytes = 0;       // 0 or less: kDefaultMaxBytes.
  int max_backups = 0;              // Rotated files kept; 0 or less keeps all.
  Clock::Duration max_age{0};       // Rotated files older are removed; 0 or less keeps all.
  bool compress = false;            // Gzip rotated files.
};

class RotatingWriter final : public log::Writer {
 public:
  // `clock` must outlive the writer; its wall time names and ages the rotated
  // files. Nothing touches the disk until the first write.
  explicit RotatingWriter(Options options, Clock& clock = Clock::Real());
  // Closes the file and finishes pending pruning and compression.
  ~RotatingWriter() override;
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Writes `bytes` whole to the active file, rotating first when they would
  // not fit. A write longer than the size limit is refused and nothing is
  // written. A write that fails part way (a full disk) is cut off again, so
  // the file never holds part of a record; should the cut fail, the next
  // write starts with a line feed.
  Status Append(std::string_view bytes);
  // log::Writer: Append with the error dropped (the logger never reports write
  // failures to the component that logged). Use Tee to surface them.
  void Write(std::string_view bytes) override { (void)Append(bytes); }

  // Starts a new file now (the next write opens one when none is open).
  Status Rotate();
  // Closes the active file; the next write opens it again.
  Status Close();
  // Blocks until pruning and compression requested so far have run.
  void WaitIdle();

  const std::filesystem::path& path() const { return options_.path; }
  std::int64_t max_bytes() const { return max_bytes_; }

  // The name of a file rotated at `t`: "<stem>-2026-03-01T14-05-09.123<ext>".
  static std::string BackupName(std::string_view stem, std::string_view ext,
                                std::chrono::system_clock::time_point t);

 private:
  struct Backup;

  Status OpenExistingOrNew(size_t incoming);  // REQUIRES: mu_ held.
  Status OpenNew();                           // REQUIRES: mu_ held.
  Status RotateLocked();                      // REQUIRES: mu_ held.
  void CutTail(std::int64_t written);         // REQUIRES: mu_ held.
  std::string FreeBackupPath() const;         // REQUIRES: mu_ held.
  void RequestMill();
  void MillLoop(std::stop_token stop);
  void MillOnce();
  std::vector<Backup> ListBackups() const;

  const Options options_;
  const std::int64_t max_bytes_;
  const std::string stem_;  // "daemon"
  const std::string ext_;   // ".log"
  Clock& clock_;

  std::mutex mu_;
  int fd_ = -1;            // Guarded by mu_. -1 until the first write.
  std::int64_t size_ = 0;  // Guarded by mu_. Bytes in the active file.
  bool torn_ = false;      // Guarded by mu_. The file ends in part of a record.

  std::mutex mill_mu_;
  std::condition_variable_any mill_cv_;
  bool mill_pending_ = false;  // Guarded by mill_mu_.
  bool mill_running_ = false;  // Guarded by mill_mu_.
  std::jthread mill_;          // Last: joined before the members above die.
};

// Copies each record to the durable file, then to `out` (standard output)
// unless `out` is null.
// When the file cannot be written the record still reaches `out`, and the
// failure is reported on `report` once, not for every record; a write that
// succeeds again re-arms the report.
class Tee final : public log::Writer {
 public:
  Tee(std::shared_ptr<RotatingWriter> file, std::shared_ptr<log::Writer> out,
      std::shared_ptr<log::Writer> report);
  void Write(std::string_view bytes) override;

 private:
  std::shared_ptr<RotatingWriter> file_;
  std::shared_ptr<log::Writer> out_;
  std::shared_ptr<log::Writer> report_;
  std::mutex mu_;
  bool failing_ = false;  // Guarded by mu_.
};

// Options for "daemon.log" in `logs_dir` under `settings`.
Options DaemonLogOptions(const std::filesystem::path& logs_dir, const Settings& settings);

// The daemon's log destination: ensures the home's private logs directory
// (whose error is the only failure; the file itself is opened at the first
// write) and returns a Tee of the rotating "daemon.log" and standard output,
// reporting file failures on standard error. Without `copy_to_stdout` the
// records go to the file only (a terminal gets its own text copy instead).
Result<std::shared_ptr<log::Writer>> OpenDaemonLog(std::string_view home, const Settings& settings,
                                                   Clock& clock = Clock::Real(),
                                                   bool copy_to_stdout = true);

}  // namespace tolvin::logfile
