// Structured logging: a message plus snake_case key/value attributes, written
// as one JSON object per line ("json") or one coloured line ("text"). Every
// record reaches its Writer whole, in one Write, under the logger's lock, so
// a Logger may be shared by any number of threads.
//
//   logger.Warn("worker restarting", {{"worker", "ingest"}, {"error", status}});
//
// Never log payloads or secrets: ids, counts, sizes, paths and durations only.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/status.h"

namespace tolvin::log {

enum class Level : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

inline const Status ErrInvalidLogLevel =
    Status::Sentinel([] { return "loggerfx: invalid log level"; });
inline const Status ErrInvalidLogFormat =
    Status::Sentinel([] { return "loggerfx: invalid log format"; });

inline constexpr std::string_view kLevelNames[] = {"debug", "info", "warn", "error"};
inline constexpr std::string_view kFormatNames[] = {"json", "text"};

// One of kLevelNames, compared exactly.
bool IsValidLevel(std::string_view level);
// One of kFormatNames, compared exactly.
bool IsValidFormat(std::string_view format);
// debug -4, warn 4, error 8, any other text 0.
int Severity(std::string_view level);

// An attribute value. A Status is written as its message; a duration as text
// ("1.5s").
using Value =
    std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Status, Clock::Duration>;

struct Attr {
  Attr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Attr(std::string k, std::string_view v) : key(std::move(k)), value(std::string(v)) {}
  Attr(std::string k, const char* v) : key(std::move(k)), value(std::string(v)) {}
  Attr(std::string k, Status v) : key(std::move(k)), value(std::move(v)) {}
  Attr(std::string k, bool v) : key(std::move(k)), value(v) {}
  Attr(std::string k, double v) : key(std::move(k)), value(v) {}
  Attr(std::string k, Clock::Duration v) : key(std::move(k)), value(v) {}
  template <typename D, typename P>
  Attr(std::string k, std::chrono::duration<D, P> v)
      : key(std::move(k)), value(std::chrono::duration_cast<Clock::Duration>(v)) {}
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Attr(std::string k, I v)
      : key(std::move(k)) {
    if constexpr (std::is_signed_v<I>) {
      value = static_cast<std::int64_t>(v);
    } else {
      value = static_cast<std::uint64_t>(v);
    }
  }
  std::string key;
  Value value;
};
using Attrs = std::vector<Attr>;

// A byte stream that records go to. Write failures are the writer's own
// business: a logger never reports them to the component that logged.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Writes to a file descriptor it does not own (standard output, standard
// error). A record is written whole or not at all where the descriptor
// allows: a regular file that took only part of one is cut back; on a pipe
// or terminal the next record starts with a line feed instead.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
  std::atomic<bool> torn_{false};  // The last record got out in part only.
};

class DiscardWriter final : public Writer {
 public:
  void Write(std::string_view) override {}
};

// Collects records in memory; for tests.
class MemoryWriter final : public Writer {
 public:
  void Write(std::string_view bytes) override;
  std::string Contents() const;
  // The records written so far, one string per line.
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  std::string buf_;  // Guarded by mu_.
};

class Logger {
 public:
  // `writer` is shared: the daemon's durable log outlives any one logger.
  // `colour` applies to text records only; without it a text record is plain
  // "time level msg key=value" text.
  Logger(Level min, bool json, std::shared_ptr<Writer> writer, Clock& clock = Clock::Real(),
         bool colour = true);

  bool Enabled(Level level) const { return static_cast<int>(level) >= static_cast<int>(min_); }
  void Log(Level level, std::string_view msg, const Attrs& attrs = {});
  void Debug(std::string_view msg, const Attrs& attrs = {}) { Log(Level::kDebug, msg, attrs); }
  void Info(std::string_view msg, const Attrs& attrs = {}) { Log(Level::kInfo, msg, attrs); }
  void Warn(std::string_view msg, const Attrs& attrs = {}) { Log(Level::kWarn, msg, attrs); }
  void Error(std::string_view msg, const Attrs& attrs = {}) { Log(Level::kError, msg, attrs); }

  // The record as it would be written (without the trailing newline).
  std::string Format(Level level, std::string_view msg, const Attrs& attrs) const;

  // Also writes every record, as a text record, to `terminal` (an operator
  // watching a foreground run), whatever the format of the main writer.
  // Call before the logger is shared.
  void MirrorAsText(std::shared_ptr<Writer> terminal, bool colour);

 private:
  Level min_;
  bool json_;
  bool colour_;
  std::shared_ptr<Writer> writer_;
  std::shared_ptr<Writer> terminal_;  // Text copies; may be null.
  bool terminal_colour_ = false;
  Clock& clock_;
  std::mutex mu_;  // Serialises writes so records never interleave.
};

// Builds a logger from the configured level and format names. A level outside
// the four names gives ErrInvalidLogLevel (tested first); a format outside the
// two gives ErrInvalidLogFormat.
Result<std::shared_ptr<Logger>> NewWriterLogger(std::string_view level, std::string_view format,
                                                std::shared_ptr<Writer> writer,
                                                Clock& clock = Clock::Real());

// A logger that writes nothing; for callers that were given none.
std::shared_ptr<Logger> Discard();

}  // namespace tolvin::log
