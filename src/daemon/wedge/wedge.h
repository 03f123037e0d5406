// The wedge watchdog: notices a worker that hangs without failing. Each
// long-running worker reports progress on its Watch (the supervised process
// hands the Watch to the worker as its Liveness). A worker that has reported
// before and then stays silent for 60 polls of 5 s is stalled: the watchdog
// records the stall in wedge.json in the run directory (where the worker was
// stuck, and when), logs it and, where something starts the daemon again (a
// service manager, the supervising parent), asks the daemon to restart with
// exit code 71, at most 3 times in any hour across all workers. Otherwise it
// stays up, degraded.
//
// wedge.json is written before the restart is requested, so a daemon that
// exits at once still leaves the restart's time for the next one to count.
//
// Report() on a Watch is one atomic increment, from any thread. Watch, the
// polls and LastWedge share one mutex; the file write, the log and the
// restart request happen after it is released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "daemon/health/health.h"
#include "daemon/runspace/statestore.h"
#include "log/log.h"
#include "platform/stuckframe/stuckframe.h"
#include "platform/supervisor/liveness.h"
#include "platform/supervisor/supervisor.h"

namespace tolvin::wedge {

// The exit code that asks the daemon's relauncher for a restart.
inline constexpr int kExitCode = 71;
// How often the watchdog polls.
inline constexpr std::chrono::seconds kPollInterval{5};
// Silent polls after which a worker that has reported is stalled.
inline constexpr int kSilentPolls = 60;
// Restarts allowed across all workers within kRestartWindow.
inline constexpr int kRestartBudget = 3;
inline constexpr std::chrono::hours kRestartWindow{1};
// The forced exit after a restart request, for a stop that hangs.
inline constexpr std::chrono::seconds kForcedExitDelay{20};

// A watched worker: its name (the key in wedge.json and the logs) and the
// qualified name of its loop function as its task marks it
// (TOLVIN_STUCK_FRAME), by which the stuck-frame capture finds it.
struct Worker {
  std::string name;
  std::string func;
};

// One worker's stall history.
struct Record {
  // When stalls of this worker asked for a restart; only those younger than
  // an hour at the last update.
  std::vector<Clock::WallTime> restarts;
  Clock::WallTime last_at{};  // The last stall; the epoch when none.
  std::string last_stuck_at;  // "<frame at> (<wait>)".
  bool operator==(const Record&) const = default;
};

// wedge.json: one object keyed by worker name, sorted; each record's members
// "restarts", "last_at", "last_stuck_at" in that order, each left out when
// empty (or zero); RFC 3339 times with nanoseconds, trailing zeros dropped;
// compact, no final newline.
Result<std::string> EncodeRecords(const std::map<std::string, Record>& records);
// The inverse. Any fault (not JSON, a wrong type, a bad time) fails the whole
// decode.
Result<std::map<std::string, Record>> DecodeRecords(std::string_view text);

class Watchdog;

// One watched worker. Serves as the worker's Liveness.
class Watch final : public supervisor::Liveness {
 public:
  // Lock-free; any thread, as often as the worker likes.
  void Report() override { reports_.fetch_add(1, std::memory_order_relaxed); }
  const Worker& worker() const { return worker_; }

 private:
  friend class Watchdog;
  explicit Watch(Worker worker) : worker_(std::move(worker)) {}

  const Worker worker_;
  std::atomic<std::uint64_t> reports_{0};
  std::uint64_t seen_ = 0;  // Guarded by the watchdog's mutex.
  int silent_ = 0;          // Guarded by the watchdog's mutex.
};

// The most recent stall. Zero time and empty texts when none.
struct LastWedgeInfo {
  Clock::WallTime at{};
  std::string worker;
  std::string stuck_at;
};

// Asks for a restart; called at most once per poll, never under a lock.
using RestartFunc = std::function<void()>;

struct Options {
  Clock& clock = Clock::Real();  // Must outlive the watchdog.
  Clock::Duration poll_interval = kPollInterval;
  int silent_polls = kSilentPolls;
  // Where a worker's task is stuck; stuckframe::Capture without the
  // main-task fallback when empty.
  std::function<stuckframe::Frame(std::string_view func)> capture = {};
};

class Watchdog {
 public:
  // Reads `state` (wedge.json) once: a missing, unreadable or undecodable file leaves the
  // records empty, silently. `relaunch`: something starts the daemon again
  // after it exits. A null logger logs nothing.
  Watchdog(std::shared_ptr<runspace::StateStore> state, bool relaunch, RestartFunc restart,
           std::shared_ptr<log::Logger> logger, Options options = {});
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // A new watch, polled after those registered before it.
  std::shared_ptr<wedge::Watch> Watch(Worker worker);

  // Polls every poll interval until `ctx` is cancelled or a poll has asked
  // for a restart.
  void Run(const Context& ctx);
  // One poll; true when it asked for a restart. Stops at the first watch
  // that asks; later watches wait for the next poll.
  bool Poll();

  // Runs Run on a thread of its own until Stop. Start once.
  void Start();
  // Cancels Run and waits for it. Idempotent.
  void Stop();

  LastWedgeInfo LastWedge() const;
  std::map<std::string, Record> Records() const;
  // Whether something starts the daemon again after it exits.
  bool relaunch() const { return relaunch_; }

 private:
  struct FollowUp {
    std::string worker;
    stuckframe::Frame frame;
    bool restart = false;
    std::optional<std::string> json;
  };
  // REQUIRES: mu_ held.
  std::optional<FollowUp> Evaluate(wedge::Watch& w);

  const std::shared_ptr<runspace::StateStore> state_;
  const bool relaunch_;
  const RestartFunc restart_;
  const std::shared_ptr<log::Logger> logger_;
  const Options options_;
  Clock& clock_;

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<wedge::Watch>> watches_;  // Guarded by mu_.
  std::map<std::string, Record> records_;               // Guarded by mu_.

  Context run_ctx_;
  std::jthread task_;  // Last: joined before the members above die.
};

// The daemon's restart: arms a forced exit with kExitCode after
// kForcedExitDelay (for a stop that hangs), then calls `shutdown` with
// kExitCode so the daemon stops in order.
RestartFunc DaemonRestart(std::function<void(int exit_code)> shutdown,
                          Clock& clock = Clock::Real());

// Ends the process with `code` after `delay` on `clock`, from a detached
// thread; `clock` must outlive it.
void ArmForcedExit(Clock& clock, Clock::Duration delay, int code);

// The supervision options of a daemon worker: its watch (none without a
// watchdog) and, once its restarts run away, the crash-loop flag on its
// heartbeat.
std::vector<supervisor::Option> WorkerOptions(Watchdog* dog, Worker worker, health::Heartbeat beat);

}  // namespace tolvin::wedge
