// LocalSink appends each encoded batch (one OTLP/JSON line) to a local file,
// run/events.jsonl, with size-based rotation to "<path>.<n>" and pruning of
// rotated files by age and count. A backup's number is the Unix nanoseconds
// of its rotation, or one more than the highest number before it when the
// wall clock stands lower (it was set back): numbers only grow, so the
// highest ones are always the newest backups whatever the clock did. It is the sink of the route
// "local": the primary route while the device has no token, and the target
// of echo copies. The identity of a batch is ignored.
//
// Keeps no lock and no open file between calls; the delivery driver calls
// it from one task, and nothing else writes the file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "egress/delivery/delivery.h"
#include "egress/localsink/configuration.h"
#include "log/log.h"

namespace tolvin::localsink {

namespace fs = std::filesystem;

// The rotation threshold when none is configured.
inline constexpr std::int64_t kDefaultMaxBytes = 134217728;  // 128 MiB

struct Options {
  fs::path path = {};                        // The active file.
  std::shared_ptr<log::Logger> logger = {};  // Nothing is logged when null.
  std::int64_t max_bytes = 0;                // <= 0: 128 MiB.
  std::int64_t max_backups = 0;              // < 1: 1.
  Clock::Duration max_age{0};                // <= 0: no age limit.
  // Its wall time names and ages rotated files. Must outlive the sink.
  Clock& clock = Clock::Real();
};

// Options for the file at `path` under `config` (the `local` section).
Options OptionsFor(fs::path path, const Configuration& config, std::shared_ptr<log::Logger> logger);

class LocalSink final : public delivery::Sink {
 public:
  explicit LocalSink(Options options);

  // Appends the payload: "ok"; any failure is logged as "egress: local sink
  // write failed" and is a "retry".
  delivery::DeliverOutcome Deliver(const Context& ctx, const delivery::DeliverInput& in) override;
  // The directory can be made private and the file opened for appending
  // (created 0600 when missing). Errors: "egress: local sink path is empty",
  // "egress: local sink dir <dir>: ...", "egress: local sink <path> not
  // writable: ...".
  Status Validate(const Context& ctx) override;

  // One append, as Deliver makes it. The first append of a sink, and the
  // first after a failed one, first cuts the file back to its last line
  // feed: a process killed in the middle of a write leaves part of a line,
  // and a batch appended to it would be glued to that part, unreadable
  // both. The cut is logged as "egress: local sink cut a torn line" with
  // the bytes cut; its batch was never acknowledged and comes again.
  // Errors: "create local sink dir <dir>: ...", "cut torn line of local
  // sink <path>: ...", "stat local sink <path>: ...", "open local sink
  // <path>: ...", "append to local sink <path>: ..." (nothing of the
  // payload stays in the file), "fsync local sink <path>: ...".
  // Later appends trust the file only while it has the size the last one
  // left; see EndTornLine for one that changed meanwhile.
  Status Append(std::string_view payload);

  // Bytes cut off torn last lines by this sink so far.
  std::int64_t torn_bytes_cut() const { return torn_bytes_cut_; }
  // Torn last lines found while running (the file no longer the size this
  // sink left it) and ended with a line feed before the next batch.
  std::int64_t torn_lines_ended() const { return torn_lines_ended_; }

 private:
  // True when the file was moved aside.
  Result<bool> RotateIfFull(size_t n);
  // Cuts the file after its last line feed (all of it when it has none).
  Status CutTornTail();
  // Ends the last line of the file open at `fd` (`size` bytes, opened for
  // appending) with a line feed when it lacks one, logged as "egress: local
  // sink found its last line torn while running; ...". True when it wrote
  // one.
  bool EndTornLine(int fd, off_t size);
  struct Backup {
    fs::path path;
    std::int64_t ns = 0;  // The number after "<path>.".
  };
  // The backups beside the file, lowest number first.
  std::vector<Backup> ListBackups() const;
  void PruneBackups();
  Clock::WallTime Now() const;

  Options options_;
  // Whether the file may end in part of a line: at first, and after a
  // failed write.
  bool tail_unchecked_ = true;
  std::int64_t torn_bytes_cut_ = 0;
  std::int64_t torn_lines_ended_ = 0;
  // The file's size after this sink's last append; -1 before any.
  off_t written_size_ = -1;
};

}  // namespace tolvin::localsink
