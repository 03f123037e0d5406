// The supervising parent of `tolvin daemon --supervise`: where no service
// manager runs, it starts the daemon as its own child (the worker), restarts
// it with a doubling backoff when it fails (the memory-ceiling exit 70 and the
// wedge exit 71 among others), and on shutdown forwards SIGTERM to the
// worker, then SIGKILL when the worker does not drain in time.
//
// It never gives up on a worker that fails: it is the only thing that would
// start the daemon again, and while it runs the hooks keep spooling what the
// daemon will take in once it runs. Too many failures in a row make the
// worker crash-looping instead: reported (Settings::crash_loop) until a run
// lasts long enough to count as healthy, and restarted at the longest
// backoff.
//
// A Supervisor is driven by one thread (Run); it starts one waiting thread per
// worker, which ends when the worker ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "daemon/config/config.h"
#include "daemon/runspace/runspace.h"
#include "log/log.h"

namespace tolvin::supervise {

using namespace std::chrono_literals;

// How a worker ended: its exit status, -1 when a signal ended it or it could
// not be waited for (then `error` says why).
struct WaitResult {
  int exit_code = -1;
  Status error;
};

// A started worker.
class Worker {
 public:
  virtual ~Worker() = default;
  // Delivers `sig` to the worker. A worker that has already ended is left
  // alone (OK).
  virtual Status Signal(int sig) = 0;
  // Blocks until the worker ends. Called once, from one thread, concurrently
  // with Signal.
  virtual WaitResult Wait() = 0;
};

// Starts one worker. Fails with the context's error once `ctx` is done.
using SpawnFn = std::function<Result<std::unique_ptr<Worker>>(const Context& ctx)>;

// The state of a crash loop, as Settings::crash_loop is told it and the run
// directory's "crash-loop" keeps it.
using CrashLoop = runspace::CrashLoop;

struct Settings {
  SpawnFn spawn;
  Clock::Duration initial_backoff = 1s;
  Clock::Duration max_backoff = 30s;
  // A run at least this long is healthy: the worker got past its start and
  // served. It clears the failure count and the backoff, and ends a crash
  // loop as soon as it has lasted that long.
  Clock::Duration healthy_run = 10s;
  // Failures in a row that are restarted as ordinary ones; from the next
  // one on the worker is crash-looping.
  int failure_limit = 5;
  // From SIGTERM to SIGKILL once shutdown was asked for.
  Clock::Duration drain_timeout = 30s;
  std::shared_ptr<log::Logger> logger;
  // Told each failure of a crash loop, then nullopt once it ended (a healthy
  // run, or the supervisor's own end). Called on Run's thread; may be empty.
  std::function<void(const std::optional<CrashLoop>&)> crash_loop = {};
};

class Supervisor {
 public:
  // `clock` must outlive the Supervisor; backoffs and the drain time-out are
  // measured on it.
  Supervisor(Settings settings, Clock& clock = Clock::Real());

  // The restart loop. Returns OK when `ctx` ended (the worker was stopped) or
  // the worker exited 0 on its own; "supervise: spawn worker: ..." when a
  // worker could not be started. A worker that fails is always restarted.
  // Never returns while a worker it started still runs.
  Status Run(const Context& ctx);

 private:
  // Waits for the worker's end; once `ctx` ends, asks it to stop and kills it
  // after the drain time-out. When `healthy_at` is given, `healthy` is called
  // once the worker still runs then.
  WaitResult Watch(const Context& ctx, Worker& worker, std::optional<Clock::Time> healthy_at,
                   const std::function<void()>& healthy);

  Settings settings_;
  Clock& clock_;
};

// What the worker is started with.
struct WorkerArgs {
  std::string home;  // Passed as --home when not empty.
  bool debug = false;
};

// The worker's argv: `exe daemon [--home H] [--debug]`.
std::vector<std::string> WorkerCommand(const std::string& exe, const WorkerArgs& args);

// `env` without any entry starting "TOLVIN_SERVICE=", then
// "TOLVIN_SUPERVISED=1" last, so it wins over an earlier entry of that name.
std::vector<std::string> WorkerEnv(const char* const* env);

// The environment variable that gives a worker its supervisor's pid.
inline constexpr char kSupervisorPidEnv[] = "TOLVIN_SUPERVISOR_PID";

// In a worker, with the value of kSupervisorPidEnv (null or empty: not
// started by a supervisor, nothing to do): asks the kernel for SIGTERM when
// the parent ends, so that a supervisor killed outright does not leave its
// worker holding the home's lock with nothing to restart or stop it, and
// fails when the parent is no longer that supervisor (it died before the
// request took hold). Errors: "daemon: TOLVIN_SUPERVISOR_PID is not a
// process id", "daemon: the supervisor (pid N) that started this worker is
// gone".
Status EndWithSupervisor(const char* supervisor_pid);

// Starts the running program's own executable as the worker: argv from
// WorkerCommand, environment from WorkerEnv over this process's environment,
// standard input from /dev/null, standard output and error shared, and the
// supervisor's pid in kSupervisorPidEnv. Errors:
// "resolve executable: ..." and "start worker: ...".
SpawnFn WorkerSpawn(WorkerArgs args);

// The supervisor's own logger on standard error, info and above, in the
// worker's format so that the two read as one log: text records (coloured
// unless NO_COLOR) when standard error is a terminal, else `format` (the
// configured "json" or "text"). It is not the daemon's logger: the worker
// owns the log file. Every record the supervisor writes carries
// component=supervise.
std::shared_ptr<log::Logger> NewLogger(std::string_view format = "json");

struct Options {
  std::string home;  // The --home given to the supervisor (already applied).
  bool debug = false;
  config::Roots roots = {};
};

// The whole `daemon --supervise` run: loads the configuration (for the drain
// time-out), arms the run-mode relax marker, supervises until SIGINT or
// SIGTERM, the worker's clean exit or a worker that cannot be started, and
// clears the marker unless a signal ended the run. While the worker is
// crash-looping the run directory holds "crash-loop" (runspace::CrashLoop),
// which the daemon's health report and `status` read; it is removed when the
// loop ends and when the supervisor ends. Errors: "daemon --supervise: load config: ...", or
// Run's. REQUIRES: no other thread exists yet, as SIGINT and SIGTERM are
// blocked here and taken by one thread.
Status RunSupervise(const Options& options);

}  // namespace tolvin::supervise
