// `tolvin daemon`: the long-running per-user process. Prepares the process
// (service flags, resource bounds, configuration, heartbeat guard, run mode,
// install tier, durable log), assembles the components in the lifecycle
// container, starts them within one budget, waits for the first shutdown
// request, stops them in reverse within another, and turns the end into the
// process's exit status.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "daemon/config/config.h"
#include "daemon/resourcebounds/resourcebounds.h"
#include "lifecycle/lifecycle.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::cmd {

using namespace std::chrono_literals;

inline constexpr Clock::Duration kHookLivenessGrace = 60s;
inline constexpr int kRequiredBeatsPerGrace = 2;
inline constexpr Clock::Duration kStartBudget = 15s;
inline constexpr Clock::Duration kStopBudget = 15s;

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// A non-empty `home` sets TOLVIN_HOME; `service` sets TOLVIN_SERVICE=1.
// REQUIRES: no other thread exists yet (setenv).
Status ApplyServiceFlags(std::string_view home, bool service);

// TOLVIN_SUPERVISED == "1" beats TOLVIN_SERVICE == "1"; anything else is
// the foreground.
eventpb::v1::RunMode ResolveRunMode(const EnvLookup& env);
// Whether a launcher relaunches a daemon of this run mode when it exits
// (service and supervised runs): the wedge watchdog's restart rests on it.
bool Relaunches(eventpb::v1::RunMode mode);

// Accepts when grace >= 2 x interval.
Status CheckHeartbeatGrace(Clock::Duration interval, Clock::Duration grace);

// The process's end: OK for a clean stop; otherwise an error carrying the
// exit code (whose text main prints as it is).
Status ExitFor(int exit_code, const Status& stop_error);

// Arms / clears the run-mode relax marker of `home`.
Status EnsureRunModeMarker(std::string_view home);
Status RemoveRunModeMarker(std::string_view home);

struct DaemonOptions {
  bool debug = false;
  std::string version = {};
  Clock::Duration start_budget = kStartBudget;
  Clock::Duration stop_budget = kStopBudget;
  config::Roots roots = {};
};

// Builds the container for `cfg`: the heartbeat guard, run mode, install
// tier, log destination, and every component's wiring module.
Result<std::unique_ptr<lifecycle::Container>> BuildDaemon(
    std::shared_ptr<config::Configuration> cfg, const std::string& version,
    const resourcebounds::Bounds& bounds, const EnvLookup& env);

// The whole life of the daemon. REQUIRES: no other thread exists yet, as
// SIGINT and SIGTERM are blocked here for every thread and taken by one.
Status RunDaemon(const DaemonOptions& options);

}  // namespace tolvin::cmd
