// LocalSink appends each encoded batch (one OTLP/JSON line) to a local file,
// run/events.jsonl, with size-based rotation to "<path>.<unix-ns>" and
// pruning of rotated files by age and count. It is the sink of the route
// "local": the primary route while the device has no token, and the target
// of echo copies. The identity of a batch is ignored.
//
// Keeps no lock and no open file between calls; the delivery driver calls
// it from one task, and nothing else writes the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  Status Append(std::string_view payload);

  // Bytes cut off torn last lines by this sink so far.
  std::int64_t torn_bytes_cut() const { return torn_bytes_cut_; }

 private:
  // True when the file was moved aside.
  Result<bool> RotateIfFull(size_t n);
  // Cuts the file after its last line feed (all of it when it has none).
  Status CutTornTail();
  void PruneBackups();
  Clock::WallTime Now() const;

  Options options_;
  // Whether the file may end in part of a line: at first, and after a
  // failed write.
  bool tail_unchecked_ = true;
  std::int64_t torn_bytes_cut_ = 0;
};

}  // namespace tolvin::localsink
