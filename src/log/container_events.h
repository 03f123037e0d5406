// The logger that the daemon's container hands to every component, and the
// container's own event log written through it.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "base/status.h"
#include "lifecycle/lifecycle.h"
#include "log/log.h"

namespace tolvin::log {

// NewWriterLogger with `level` and `format` on `destination` (the daemon's
// durable log tee), or on standard output when there is none. Errors:
// "loggerfx: create logger: <cause>", the cause being ErrInvalidLogLevel or
// ErrInvalidLogFormat.
Result<std::shared_ptr<Logger>> NewLogger(std::string_view level, std::string_view format,
                                          std::shared_ptr<Writer> destination);

// Writes the container's events as records: the event word as the message
// ("onStart"), "<word>.done" for a step that finished, "<word>.error" at error
// level for one that failed, with the attributes callee, caller, type, module,
// constructor, name, function, signal and error. Thread-safe.
class ContainerEventLogger final : public lifecycle::EventLogger {
 public:
  explicit ContainerEventLogger(std::shared_ptr<Logger> logger);
  void LogEvent(const lifecycle::Event& e) override;

 private:
  std::shared_ptr<Logger> logger_;
  std::atomic<bool> rolled_back_{false};
};

}  // namespace tolvin::log
