#include "pipeline/ingest/state.h"

namespace tolvin::ingest {

void State::DrainFailed(const Status& error, Clock::WallTime now, Clock::WallTime retry_at) {
  std::lock_guard lock(mu_);
  if (!c_.failing) c_.failing_since = now;
  c_.failing = true;
  c_.error = error.message();
  ++c_.failures;
  c_.retry_at = retry_at;
}

void State::Drained() {
  std::lock_guard lock(mu_);
  c_.failing = false;
  c_.error.clear();
  c_.failures = 0;
  c_.failing_since = {};
  c_.retry_at = {};
}

void State::SetHolding(bool holding, Clock::WallTime now) {
  std::lock_guard lock(mu_);
  if (holding && !c_.holding) c_.holding_since = now;
  if (!holding) c_.holding_since = {};
  c_.holding = holding;
}

void State::SetSpoolRefusal(std::string why, bool uncounted) {
  std::lock_guard lock(mu_);
  c_.spool_losses_uncounted = !why.empty() && uncounted;
  c_.spool_refusal = std::move(why);
}

Condition State::Get() const {
  std::lock_guard lock(mu_);
  return c_;
}

}  // namespace tolvin::ingest
