#include "daemon/supervise/supervise.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/format.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/runspace/runspace.h"
#include "platform/osfs/osfs.h"

extern char** environ;

namespace tolvin::supervise {
namespace {

constexpr std::string_view kServiceEnvPrefix = "TOLVIN_SERVICE=";
constexpr char kSupervisedEnv[] = "TOLVIN_SUPERVISED=1";
constexpr std::string_view kSupervisorPidPrefix = "TOLVIN_SUPERVISOR_PID=";

// Every record of the supervisor names it, so its lines stand out among the
// worker's on the shared standard error.
log::Attrs Component(log::Attrs attrs) {
  attrs.insert(attrs.begin(), log::Attr("component", "supervise"));
  return attrs;
}

// A worker over a child process. The waiting thread first waits without
// reaping, then reaps under the lock, so Signal never reaches a pid the
// kernel may already have given to another process.
class ProcessWorker final : public Worker {
 public:
  explicit ProcessWorker(pid_t pid) : pid_(pid) {}

  Status Signal(int sig) override {
    std::lock_guard lock(mu_);
    if (pid_ <= 0) return Status("supervise: worker process not started");
    if (reaped_) return OkStatus();
    if (::kill(pid_, sig) != 0) return Errorf("supervise: signal worker: {}", ErrnoStatus(errno));
    return OkStatus();
  }

  WaitResult Wait() override {
    if (pid_ <= 0) return {-1, Status("supervise: worker process not started")};
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return {-1, Errorf("supervise: wait worker: {}", ErrnoStatus(errno))};

    std::lock_guard lock(mu_);
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return {-1, Errorf("supervise: wait worker: {}", ErrnoStatus(errno))};
    reaped_ = true;
    if (WIFEXITED(status)) return {WEXITSTATUS(status), OkStatus()};
    return {-1, OkStatus()};  // Ended by a signal.
  }

 private:
  const pid_t pid_;
  std::mutex mu_;
  bool reaped_ = false;  // Guarded by mu_.
};

Result<std::string> OwnExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return Errorf("readlink /proc/self/exe: {}", ErrnoStatus(errno));
  if (static_cast<size_t>(n) >= sizeof buf) {
    return Status("readlink /proc/self/exe: path too long");
  }
  std::string path(buf, static_cast<size_t>(n));
  // An executable replaced on disk since it started (an upgrade in place)
  // reads as "<path> (deleted)"; the file now at the path is the one to run.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

Result<std::unique_ptr<Worker>> StartWorker(const std::string& exe, const WorkerArgs& args) {
  std::vector<std::string> argv = WorkerCommand(exe, args);
  std::vector<std::string> envv = WorkerEnv(environ);
  // The worker ends with this process (EndWithSupervisor); the supervised
  // mark stays last.
  envv.insert(envv.end() - 1, fmt::format("{}{}", kSupervisorPidPrefix, ::getpid()));
  std::vector<char*> c_argv = CStrings(argv);
  std::vector<char*> c_env = CStrings(envv);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The supervisor blocks SIGINT and SIGTERM for its signal thread; the worker
  // starts with an empty mask and default dispositions and sets up its own.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGUSR2);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Errorf("start worker: {}", ErrnoStatus(rc));
  return std::unique_ptr<Worker>(std::make_unique<ProcessWorker>(pid));
}

}  // namespace

std::vector<std::string> WorkerCommand(const std::string& exe, const WorkerArgs& args) {
  std::vector<std::string> argv = {exe, "daemon"};
  if (!args.home.empty()) {
    argv.push_back("--home");
    argv.push_back(args.home);
  }
  if (args.debug) argv.push_back("--debug");
  return argv;
}

std::vector<std::string> WorkerEnv(const char* const* env) {
  std::vector<std::string> out;
  for (const char* const* e = env; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with(kServiceEnvPrefix) || entry.starts_with(kSupervisorPidPrefix)) continue;
    out.emplace_back(entry);
  }
  out.emplace_back(kSupervisedEnv);
  return out;
}

Status EndWithSupervisor(const char* supervisor_pid) {
  if (supervisor_pid == nullptr || *supervisor_pid == '\0') return OkStatus();
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(supervisor_pid, &end, 10);
  if (errno != 0 || end == supervisor_pid || *end != '\0' || pid <= 0) {
    return Errorf("daemon: {} is not a process id", kSupervisorPidEnv);
  }
  // The signal thread takes SIGTERM as a stop; the request holds across
  // exec and for the process, whichever of its threads runs.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    return Errorf("daemon: ask to end with the supervisor: {}", ErrnoStatus(errno));
  }
  // The supervisor may have died before the request took hold.
  if (::getppid() != static_cast<pid_t>(pid)) {
    return Status(
        fmt::format("daemon: the supervisor (pid {}) that started this worker is gone", pid));
  }
  return OkStatus();
}

SpawnFn WorkerSpawn(WorkerArgs args) {
  return [args = std::move(args)](const Context& ctx) -> Result<std::unique_ptr<Worker>> {
    TOLVIN_RETURN_IF_ERROR(ctx.Err());
    TOLVIN_ASSIGN_OR_RETURN(auto exe, OwnExecutable(), "resolve executable");
    return StartWorker(exe, args);
  };
}

Supervisor::Supervisor(Settings settings, Clock& clock)
    : settings_(std::move(settings)), clock_(clock) {
  if (!settings_.logger) settings_.logger = log::Discard();
}

WaitResult Supervisor::Watch(const Context& ctx, Worker& worker,
                             std::optional<Clock::Time> healthy_at,
                             const std::function<void()>& healthy) {
  // The one-slot hand-over from the waiting thread; it never blocks there.
  struct Slot {
    std::mutex mu;
    std::condition_variable_any cv;
    std::optional<WaitResult> result;  // Guarded by mu.
  } slot;
  Wakeup ended;
  std::jthread waiter([&slot, &worker, ended] {
    WaitResult r = worker.Wait();
    {
      std::lock_guard lock(slot.mu);
      slot.result = std::move(r);
    }
    slot.cv.notify_all();
    ended.Notify();
  });
  auto finished = [&slot]() -> std::optional<WaitResult> {
    std::lock_guard lock(slot.mu);
    return slot.result;
  };

  if (healthy_at) {
    while (!finished() && !ctx.Done() && clock_.Now() < *healthy_at) {
      clock_.SleepUntil(ctx.token(), *healthy_at, &ended);
    }
    if (!finished() && !ctx.Done()) healthy();
  }
  {
    std::unique_lock lock(slot.mu);
    slot.cv.wait(lock, ctx.token(), [&slot] { return slot.result.has_value(); });
    if (slot.result) return *slot.result;
  }

  if (Status s = worker.Signal(SIGTERM); !s.ok()) {
    settings_.logger->Warn("forwarding SIGTERM to supervised worker failed",
                           Component({{"err", s}}));
  }
  const Clock::Time deadline = clock_.Now() + settings_.drain_timeout;
  while (!finished() && clock_.Now() < deadline) {
    clock_.SleepUntil(std::stop_token(), deadline, &ended);
  }
  if (auto r = finished()) return *r;

  settings_.logger->Warn("supervised worker did not drain within timeout; sending SIGKILL",
                         Component({{"drain_timeout", FormatDuration(settings_.drain_timeout)}}));
  if (Status s = worker.Signal(SIGKILL); !s.ok()) {
    settings_.logger->Warn("forwarding SIGKILL to supervised worker failed",
                           Component({{"err", s}}));
  }
  std::unique_lock lock(slot.mu);
  slot.cv.wait(lock, [&slot] { return slot.result.has_value(); });
  return *slot.result;
}

Status Supervisor::Run(const Context& ctx) {
  log::Logger& logger = *settings_.logger;
  Clock::Duration backoff = settings_.initial_backoff;
  int failures = 0;
  bool looping = false;  // A crash loop was reported and has not ended.
  auto end_loop = [&] {
    if (!looping) return;
    looping = false;
    if (settings_.crash_loop) settings_.crash_loop(std::nullopt);
  };
  // However Run returns, a crash loop it reported is over.
  struct EndLoop {
    std::function<void()> fn;
    ~EndLoop() { fn(); }
  } end_loop_on_return{end_loop};

  while (true) {
    const Clock::Time started = clock_.Now();
    auto worker = settings_.spawn(ctx);
    if (!worker.ok()) {
      if (ctx.Done()) {
        logger.Info("supervisor stopping on shutdown request before respawn", Component({}));
        return OkStatus();
      }
      return Errorf("supervise: spawn worker: {}", worker.status());
    }

    // During a crash loop, a run that lasts ends the loop while it runs.
    std::optional<Clock::Time> healthy_at;
    if (looping) healthy_at = started + settings_.healthy_run;
    WaitResult end = Watch(ctx, **worker, healthy_at, [&] {
      end_loop();
      logger.Info("supervised worker recovered from its crash loop", Component({}));
    });
    if (ctx.Done()) {
      logger.Info("supervisor stopping on shutdown request",
                  Component({{"worker_exit", end.exit_code}}));
      return OkStatus();
    }
    if (end.exit_code == 0 && end.error.ok()) {
      logger.Info("supervised worker exited cleanly; supervisor stopping", Component({}));
      return OkStatus();
    }

    if (clock_.Now() - started >= settings_.healthy_run) {
      failures = 0;
      backoff = settings_.initial_backoff;
      end_loop();
    }
    ++failures;
    if (failures > settings_.failure_limit) {
      // Recorded before it is logged: whoever reads the log finds the record.
      looping = true;
      if (settings_.crash_loop) {
        settings_.crash_loop(CrashLoop{.failures = failures, .last_exit_code = end.exit_code});
      }
      logger.Error("supervised worker is crash-looping; restarting after backoff",
                   Component({{"exit_code", end.exit_code},
                              {"consecutive", failures},
                              {"backoff", FormatDuration(backoff)},
                              {"wait_err", end.error}}));
    } else {
      logger.Warn("supervised worker exited non-zero; restarting after backoff",
                  Component({{"exit_code", end.exit_code},
                             {"attempt", failures},
                             {"backoff", FormatDuration(backoff)},
                             {"wait_err", end.error}}));
    }

    const Clock::Time resume = clock_.Now() + backoff;
    while (!ctx.Done() && clock_.Now() < resume) clock_.SleepUntil(ctx.token(), resume);
    if (ctx.Done()) {
      logger.Info("supervisor stopping on shutdown request during backoff", Component({}));
      return OkStatus();
    }
    backoff = std::min(backoff * 2, settings_.max_backoff);
  }
}

std::shared_ptr<log::Logger> NewLogger(std::string_view format) {
  const char* service = std::getenv("TOLVIN_SERVICE");
  const bool terminal =
      !(service != nullptr && std::string_view(service) == "1") && ::isatty(STDERR_FILENO) == 1;
  const char* no_colour = std::getenv("NO_COLOR");
  const bool colour = terminal && (no_colour == nullptr || *no_colour == '\0');
  return std::make_shared<log::Logger>(log::Level::kInfo, !terminal && format != "text",
                                       std::make_shared<log::FdWriter>(STDERR_FILENO),
                                       Clock::Real(), colour);
}

namespace {

Status ArmRunModeMarker(const std::string& home) {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
  TOLVIN_RETURN_IF_ERROR(layout->Ensure());
  return layout->RunModeMarker().Touch();
}

Status ClearRunModeMarker(const std::string& home) {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
  return layout->RunModeMarker().Remove();
}

// Writes or removes the home's "crash-loop" file; a failure is logged, and
// supervision goes on.
void RecordCrashLoop(const std::string& home, const std::optional<CrashLoop>& loop,
                     log::Logger& logger) {
  Status s = [&]() -> Status {
    TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
    const runspace::StateFile file = layout->CrashLoopFile();
    if (!loop) return osfs::RemoveIfPresent(file.Path());
    return file.Write(runspace::FormatCrashLoop(*loop));
  }();
  if (!s.ok()) logger.Warn("recording the crash loop failed", Component({{"err", s}}));
}

}  // namespace

Status RunSupervise(const Options& options) {
  // Before any thread exists, so every thread inherits the mask and only the
  // signal thread below takes these.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);

  TOLVIN_ASSIGN_OR_RETURN(auto cfg, config::New(Context::Background(), options.roots),
                          "daemon --supervise: load config");
  const auto& control = config::OrEmpty(cfg->ControlConfiguration());

  std::shared_ptr<log::Logger> logger =
      NewLogger(config::OrEmpty(cfg->LoggingConfiguration()).format);
  Settings settings{
      .spawn = WorkerSpawn({.home = options.home, .debug = options.debug}),
      .drain_timeout = std::chrono::seconds(control.shutdown_timeout_seconds) + 20s,
      .logger = logger,
  };
  // The home in force: --home has already been applied to TOLVIN_HOME.
  const std::string home = appinfo::RunspaceHome();
  settings.crash_loop = [home, logger](const std::optional<CrashLoop>& loop) {
    RecordCrashLoop(home, loop, *logger);
  };
  // One left by a supervisor that was killed is not this one's.
  RecordCrashLoop(home, std::nullopt, *logger);
  if (Status s = ArmRunModeMarker(home); !s.ok()) {
    logger->Warn("arming run-mode relax marker at supervisor start failed",
                 Component({{"err", s}}));
  }

  Context ctx = Context::Background().WithCancel();
  std::atomic<bool> signalled = false;
  std::jthread signals([&ctx, &signalled](std::stop_token stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR2);  // Wakes this thread for its own stop.
    std::stop_callback wake(stop, [self = pthread_self()] { pthread_kill(self, SIGUSR2); });
    while (!stop.stop_requested()) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (sig == SIGINT || sig == SIGTERM) {
        signalled = true;
        ctx.Cancel();
      }
    }
  });

  Supervisor supervisor(std::move(settings));
  Status result = supervisor.Run(ctx);
  if (!result.ok() || !signalled) {
    if (Status s = ClearRunModeMarker(home); !s.ok()) {
      logger->Warn("clearing run-mode relax marker after supervisor give-up failed",
                   Component({{"err", s}}));
    }
  }
  signals.request_stop();
  signals.join();
  return result;
}

}  // namespace tolvin::supervise
