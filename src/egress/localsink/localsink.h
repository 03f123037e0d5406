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

  // One append, as Deliver makes it. Errors: "create local sink dir <dir>:
  // ...", "stat local sink <path>: ...", "open local sink <path>: ...",
  // "append to local sink <path>: ..." (nothing of the payload stays in the
  // file), "fsync local sink <path>: ...".
  Status Append(std::string_view payload);

 private:
  // True when the file was moved aside.
  Result<bool> RotateIfFull(size_t n);
  void PruneBackups();
  Clock::WallTime Now() const;

  Options options_;
};

}  // namespace tolvin::localsink
