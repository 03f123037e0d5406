// The health registry: the daemon's in-memory record of whether its
// background workers are alive. Each worker registers one named Heartbeat
// with a stale-after time and beats it as it makes progress; its supervisor
// marks it when the worker crash-loops. Assess turns the heartbeats into an
// Assessment: "ready" while every heartbeat is fresh and none crash-loops,
// else "degraded".
//
// Beat and SignalCrashLoop are single atomic stores, safe from any thread;
// Register and Assess are safe to call concurrently.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace tolvin::health {

inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kDegraded = "degraded";

// A handle to one registration; copies share it. A default-constructed
// Heartbeat is absent: Beat and SignalCrashLoop do nothing on it, so a
// component built without a registry may call them freely.
class Heartbeat {
 public:
  Heartbeat() = default;
  // Stores the current (wall) time as the last beat.
  void Beat() const;
  // Marks the worker as crash-looping, for the rest of the process.
  void SignalCrashLoop() const;
  bool present() const { return state_ != nullptr; }

  struct State {
    std::string name;
    std::chrono::nanoseconds stale_after{0};
    Clock* clock = nullptr;
    std::atomic<std::int64_t> last_beat_ns{0};  // Unix nanoseconds.
    std::atomic<bool> crash_looping{false};
  };

 private:
  friend class Registry;
  explicit Heartbeat(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// One heartbeat as assessed.
struct Component {
  std::string name;
  std::chrono::nanoseconds age{0};  // Since the last beat; negative when the clock went back.
  std::chrono::nanoseconds stale_after{0};
  bool stale = false;
  bool crash_looping = false;
};

struct Assessment {
  std::string status;                 // kReady or kDegraded.
  std::vector<Component> components;  // In registration order.
  bool Ready() const { return status == kReady; }
};

class Registry {
 public:
  // `clock` (its wall time) must outlive the registry and its heartbeats.
  explicit Registry(Clock& clock = Clock::Real());

  // A heartbeat whose last beat is now. `stale_after` <= 0 never goes stale.
  // Registering a name twice gives two independent heartbeats; none is ever
  // removed.
  Heartbeat Register(std::string name, std::chrono::nanoseconds stale_after);

  // A heartbeat is stale when stale_after > 0 and its age exceeds it
  // strictly; any stale or crash-looping heartbeat makes the status
  // "degraded". No heartbeats: "ready".
  Assessment Assess() const;

 private:
  Clock& clock_;
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<Heartbeat::State>> beats_;  // Guarded by mu_.
};

}  // namespace tolvin::health
