// A Sequencer issues the event store's sequence numbers: one global number per
// event, and one per-session number for events that name a session. It keeps
// no state of its own: every number is read from and written back to a
// counter storage, so the numbers are exactly as durable as that storage.
// Not thread-safe; the storage's transaction serialises callers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::sequence {

// The counter holding the last global number issued.
inline constexpr std::string_view kGlobalCounter = "global";
// Per-session counters are this prefix followed by the session id.
inline constexpr std::string_view kTracePrefix = "trace:";

// "trace:" followed by `trace_id`.
std::string TraceCounter(std::string_view trace_id);

// One counter's new value.
struct CounterValue {
  std::string_view name;
  std::uint64_t value = 0;
};

// Where the counters live.
class Counters {
 public:
  virtual ~Counters() = default;
  // Writes every counter in `values` (each name once), all or none.
  virtual Status Commit(std::span<const CounterValue> values) = 0;
  // The last value stored under `name`; 0 when there is none.
  virtual Result<std::uint64_t> Last(std::string_view name) = 0;
};

struct Numbers {
  std::uint64_t global = 0;
  std::uint64_t trace = 0;  // 0 for an event without a session.
};

class Sequencer {
 public:
  // `store` must outlive the Sequencer.
  explicit Sequencer(Counters& store) : store_(store) {}

  // The next global number and, for a non-empty `trace_id`, the next number of
  // that session; both are committed in one Commit. An empty id touches no
  // per-session counter and gives trace 0. A storage error is returned as it
  // is, and nothing is issued.
  Result<Numbers> Next(std::string_view trace_id);

 private:
  Counters& store_;
};

}  // namespace tolvin::sequence
