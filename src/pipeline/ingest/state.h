// What the ingest loop is doing, as the health report shows it: whether its
// last drain failed (why, since when, how many times in a row, and when it
// tries again) and whether it holds the spool for the organisation's first
// policy. The loop writes it; the report reads a copy.
//
// Thread-safe: the loop's task writes while control connections read.
#pragma once

#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/status.h"

namespace tolvin::ingest {

struct Condition {
  bool failing = false;             // The last drain failed.
  std::string error = {};           // Its error; empty unless failing.
  int failures = 0;                 // Drains failed in a row; 0 unless failing.
  Clock::WallTime failing_since{};  // The first of them; the epoch unless failing.
  Clock::WallTime retry_at{};       // The next try; the epoch when at the next wake.
  bool holding = false;             // Waiting for the organisation's first policy.
  Clock::WallTime holding_since{};  // The epoch unless holding.
  // Why the spool cannot take the hooks' entries now ("no space left on the
  // device", "the spool directory is not writable"); empty while it can.
  std::string spool_refusal = {};
  // While it cannot, the loss tally beside it takes no count either: the
  // firings lost reach no counter.
  bool spool_losses_uncounted = false;
};

class State {
 public:
  // A drain failed with `error` at `now`; the next is tried at `retry_at`
  // (the epoch: at the next wake).
  void DrainFailed(const Status& error, Clock::WallTime now, Clock::WallTime retry_at);
  // A drain succeeded: the failure, if any, is over.
  void Drained();
  // The loop holds (or no longer holds) the spool for the first policy.
  void SetHolding(bool holding, Clock::WallTime now);
  // Why the spool cannot take entries now; empty: it can. `uncounted`: nor
  // can its loss tally count them.
  void SetSpoolRefusal(std::string why, bool uncounted = false);

  Condition Get() const;

 private:
  mutable std::mutex mu_;
  Condition c_;  // Guarded by mu_.
};

}  // namespace tolvin::ingest
