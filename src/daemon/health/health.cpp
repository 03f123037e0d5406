#include "daemon/health/health.h"

#include <mutex>

#include "base/format.h"

namespace tolvin::health {

void Heartbeat::Beat() const {
  if (!state_) return;
  state_->last_beat_ns.store(UnixNanos(state_->clock->WallNow()), std::memory_order_relaxed);
}

void Heartbeat::SignalCrashLoop() const {
  if (!state_) return;
  state_->crash_looping.store(true, std::memory_order_relaxed);
}

Registry::Registry(Clock& clock) : clock_(clock) {}

Heartbeat Registry::Register(std::string name, std::chrono::nanoseconds stale_after) {
  auto s = std::make_shared<Heartbeat::State>();
  s->name = std::move(name);
  s->stale_after = stale_after;
  s->clock = &clock_;
  s->last_beat_ns.store(UnixNanos(clock_.WallNow()));
  std::unique_lock lock(mu_);
  beats_.push_back(s);
  return Heartbeat(std::move(s));
}

Assessment Registry::Assess() const {
  std::shared_lock lock(mu_);
  const std::int64_t now = UnixNanos(clock_.WallNow());
  Assessment a{.status = std::string(kReady), .components = {}};
  a.components.reserve(beats_.size());
  for (const auto& b : beats_) {
    Component c;
    c.name = b->name;
    c.age = std::chrono::nanoseconds(now - b->last_beat_ns.load(std::memory_order_relaxed));
    c.stale_after = b->stale_after;
    c.stale = c.stale_after.count() > 0 && c.age > c.stale_after;
    c.crash_looping = b->crash_looping.load(std::memory_order_relaxed);
    if (c.stale || c.crash_looping) a.status = std::string(kDegraded);
    a.components.push_back(std::move(c));
  }
  return a;
}

}  // namespace tolvin::health
