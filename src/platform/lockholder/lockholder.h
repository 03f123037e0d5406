// Which processes hold a file open or locked, for the log line of a spool
// entry that could not be read because another program kept it. Only
// platforms with mandatory file locks need this; on Linux no spool file is
// ever reported locked, so the query answers every path with no holders and
// the reason "unsupported_os".
//
// Query is a pure function; a Runner may be shared by any number of threads.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace tolvin::lockholder {

// Whether this platform can name the holders of a file.
inline constexpr bool kSupported = false;

// Why a lookup named no holder on a platform without support.
inline constexpr std::string_view kUnsupportedOS = "unsupported_os";

// What a lookup found.
struct Answer {
  std::vector<std::string> holders = {};  // Names of the holding programs.
  std::string unavailable = {};           // Why none were found; empty when some were.
};

// The platform query, bounded by `timeout`. Here: no holders, "unsupported_os".
Answer Query(const std::filesystem::path& path, Clock::Duration timeout);

// Runs the platform query under its time-out and tells whether a lookup is
// in flight, so a caller can skip a lookup rather than queue behind one.
class Runner {
 public:
  static constexpr Clock::Duration kDefaultTimeout = std::chrono::seconds(1);
  using QueryFn = std::function<Answer(const std::filesystem::path&, Clock::Duration)>;

  // A null `query` is the platform's Query.
  explicit Runner(QueryFn query = nullptr, Clock::Duration timeout = kDefaultTimeout);

  Answer Lookup(const std::filesystem::path& path);
  bool Busy() const { return in_flight_.load() > 0; }

 private:
  QueryFn query_;
  Clock::Duration timeout_;
  std::atomic<int> in_flight_{0};
};

}  // namespace tolvin::lockholder
