#include "cli/cmd/daemon.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/format.h"
#include "base/version.h"
#include "cli/cmd/output_internal.h"
#include "cli/control/wiring.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/config/wiring.h"
#include "daemon/deviceid/wiring.h"
#include "daemon/health/wiring.h"
#include "daemon/installmode/installmode.h"
#include "daemon/logfile/logfile.h"
#include "daemon/logger/wiring.h"
#include "daemon/resourcebounds/wiring.h"
#include "daemon/runspace/runspace.h"
#include "daemon/runspace/wiring.h"
#include "daemon/supervise/supervise.h"
#include "daemon/wedge/wiring.h"
#include "egress/cloud/wiring.h"
#include "egress/echo/wiring.h"
#include "log/container_events.h"
#include "pipeline/captureworker/wiring.h"
#include "pipeline/gitrecorder/wiring.h"
#include "pipeline/gitsnapshotegress/wiring.h"
#include "pipeline/healthreport/wiring.h"
#include "pipeline/pipeline/wiring.h"
#include "pipeline/scheduler/wiring.h"
#include "pipeline/tailpipe/wiring.h"
#include "platform/process/process.h"
#include "scrub/policy/wiring.h"
#include "storage/store/wiring.h"
#include "tools/catalog/wiring.h"

namespace tolvin::cmd {
namespace {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool IsExactlyOne(const EnvLookup& env, const char* name) {
  auto v = env(name);
  return v && *v == "1";
}

// The component wiring modules, in the daemon's option order. A component
// whose module is not part of this build is simply absent.
void DaemonModules(lifecycle::Container& c) {
  // No sweep of its own at start: the drainer's first pass removes a
  // temporary left while no daemon ran and counts it as the firing it lost.
  runspace::Wire(c, nullptr);
  policy::Wire(c);  // Its start hook comes second, after the run space's.
  health::Wire(c);
  resourcebounds::Wire(c);
  // The daemon group.
  store::Wire(c);
  wedge::Wire(c);
  echo::Wire(c);
  cloud::Wire(c);  // The control-plane client and the device identity.
  deviceid::Wire(c);
  healthreport::Wire(c);
  control::Wire(c);  // After the identity, before the workers.
  catalog::Wire(c);
  gitrecorder::Wire(c);  // Its teardown flush declares that it stops after the workers.
  gitsnapshotegress::Wire(c);
  pipeline::Wire(c);       // The workers "ingest" and "egress".
  tailpipe::Wire(c);       // The worker "tailer", started after the pipeline.
  scheduler::Wire(c);      // The worker "scheduler", started after the tailer.
  captureworker::Wire(c);  // The worker "git-snapshot", the last to start.
}

const char* SignalName(int sig) { return sig == SIGINT ? "INTERRUPT" : "TERMINATED"; }

}  // namespace

Status ApplyServiceFlags(std::string_view home, bool service) {
  if (!home.empty() && setenv("TOLVIN_HOME", std::string(home).c_str(), 1) != 0) {
    return Errorf("daemon: apply --{}: {}", "home", ErrnoStatus(errno));
  }
  if (service && setenv("TOLVIN_SERVICE", "1", 1) != 0) {
    return Errorf("daemon: apply --{}: {}", "service", ErrnoStatus(errno));
  }
  return OkStatus();
}

eventpb::v1::RunMode ResolveRunMode(const EnvLookup& env) {
  if (IsExactlyOne(env, "TOLVIN_SUPERVISED")) return eventpb::v1::RUN_MODE_SUPERVISED;
  if (IsExactlyOne(env, "TOLVIN_SERVICE")) return eventpb::v1::RUN_MODE_SERVICE;
  return eventpb::v1::RUN_MODE_FOREGROUND;
}

Status CheckHeartbeatGrace(Clock::Duration interval, Clock::Duration grace) {
  if (grace >= kRequiredBeatsPerGrace * interval) return OkStatus();
  return Status(fmt::format(
      "daemon: heartbeat interval {} too long for hook liveness grace {} — beat at least {}x "
      "within the grace window so a healthy daemon never looks stale; lower "
      "runspace.heartbeat_interval_seconds",
      FormatDuration(interval), FormatDuration(grace), kRequiredBeatsPerGrace));
}

Status ExitFor(int exit_code, const Status& stop_error) {
  if (!stop_error.ok()) {
    return stop_error.Wrap("daemon: stop").WithExitCode(exit_code == 0 ? 1 : exit_code);
  }
  switch (exit_code) {
    case 0:
      return OkStatus();
    case 70:
      return Status("tolvin daemon: stopped at the memory ceiling — restarting").WithExitCode(70);
    case 71:
      return Status("tolvin daemon: a background worker was stuck — restarting").WithExitCode(71);
    default:
      return Status(fmt::format("tolvin daemon: stopped with exit code {} — restarting", exit_code))
          .WithExitCode(exit_code);
  }
}

bool Relaunches(eventpb::v1::RunMode mode) {
  return mode == eventpb::v1::RUN_MODE_SERVICE || mode == eventpb::v1::RUN_MODE_SUPERVISED;
}

Status EnsureRunModeMarker(std::string_view home) {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
  TOLVIN_RETURN_IF_ERROR(layout->Ensure());
  return layout->RunModeMarker().Touch();
}

Status RemoveRunModeMarker(std::string_view home) {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(home));
  return layout->RunModeMarker().Remove();
}

Result<std::unique_ptr<lifecycle::Container>> BuildDaemon(
    std::shared_ptr<config::Configuration> cfg, const std::string& version,
    const resourcebounds::Bounds& bounds, const EnvLookup& env) {
  // The guard runs before anything touches the disk, so a refused interval
  // leaves no logs directory behind.
  auto runspace_section = cfg->RunspaceConfiguration();
  Clock::Duration interval = config::OrEmpty(runspace_section).Interval();
  TOLVIN_RETURN_IF_ERROR(CheckHeartbeatGrace(interval, kHookLivenessGrace));

  eventpb::v1::RunMode run_mode = ResolveRunMode(env);
  eventpb::v1::InstallTier tier = installmode::Resolve() == installmode::InstallMode::kManaged
                                      ? eventpb::v1::INSTALL_TIER_MANAGED
                                      : eventpb::v1::INSTALL_TIER_USER;

  auto c = std::make_unique<lifecycle::Container>();
  config::Wire(*c, cfg);
  logger::Wire(*c);

  // A foreground run watched on a terminal reads text records there; the
  // file keeps its configured format for the tools that parse it.
  const bool service = IsExactlyOne(env, "TOLVIN_SERVICE");
  const bool terminal = !service && ::isatty(STDOUT_FILENO) == 1;
  auto destination =
      logfile::OpenDaemonLog(appinfo::RunspaceHome(env),
                             config::OrEmpty(cfg->LoggingConfiguration()).rotation, Clock::Real(),
                             /*copy_to_stdout=*/!terminal);
  if (destination.ok()) {
    c->Supply<log::Writer>("daemon", *destination, logger::kLogDestination);
  } else if (service) {
    return Errorf(
        "daemon: durable log unavailable and running as a service (refusing to boot "
        "log-blind): {}",
        destination.status());
  } else {
    std::fprintf(stderr, "daemon: on-disk log unavailable, logging to stdout only: %s\n",
                 destination.status().message().c_str());
    if (terminal) {
      c->Supply<log::Writer>("daemon", std::make_shared<log::DiscardWriter>(),
                             logger::kLogDestination);
    }
  }
  if (terminal) {
    c->Supply<log::Writer>("daemon", std::make_shared<log::FdWriter>(STDOUT_FILENO),
                           logger::kLogTerminal);
  }

  DaemonModules(*c);
  c->Supply("daemon", std::make_shared<BuildVersion>(BuildVersion{version}));
  c->Supply("daemon", std::make_shared<resourcebounds::Bounds>(bounds));
  c->Supply("daemon", std::make_shared<eventpb::v1::RunMode>(run_mode));
  c->Supply("daemon",
            std::make_shared<wedge::Relaunched>(wedge::Relaunched{.value = Relaunches(run_mode)}));
  c->Supply("daemon", std::make_shared<eventpb::v1::InstallTier>(tier));

  // The container's own events go through the daemon's logger.
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c->Get<log::Logger>(), "daemon: build");
  c->SetEventLogger(std::make_shared<log::ContainerEventLogger>(logger));
  // What the load passed over (a misspelt key) is told where the daemon is
  // watched, before the start's own lines.
  for (const std::string& warning : cfg->warnings) logger->Warn(warning);

  TOLVIN_RETURN_IF_ERROR(c->Build().Wrap("daemon: build"));
  return c;
}

Status RunDaemon(const DaemonOptions& options) {
  // Before any thread exists, so every thread inherits the mask and only the
  // signal thread below ever takes these.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  // A reader of standard output that goes away must not kill the daemon: the
  // write fails with EPIPE, a failed log write, and the daemon runs on.
  ::signal(SIGPIPE, SIG_IGN);
  // Before anything is opened: a worker whose supervisor is gone stops here.
  TOLVIN_RETURN_IF_ERROR(supervise::EndWithSupervisor(std::getenv(supervise::kSupervisorPidEnv)));

  // What a git of the snapshots starts and leaves behind when its process
  // group is killed comes back here, to be reaped, rather than to init.
  (void)process::BecomeChildSubreaper();

  resourcebounds::FixAllocatorThresholds();
  resourcebounds::Bounds bounds = resourcebounds::Apply(resourcebounds::RealPlatform());

  TOLVIN_ASSIGN_OR_RETURN(auto cfg, config::New(Context::Background(), options.roots),
                          "daemon: load config");
  if (options.debug) {
    auto logging = cfg->LoggingConfiguration();
    if (logging) logging->level = "debug";
  }
  // A home this user cannot make or write is said plainly here, before the
  // start fails on it and rolls back with the cause deep in its records.
  if (const std::string unusable = UnusableHome(appinfo::RunspaceHome()); !unusable.empty()) {
    return Status("daemon: " + unusable);
  }

  TOLVIN_ASSIGN_OR_RETURN(auto built, BuildDaemon(cfg, options.version, bounds, ProcessEnv));
  lifecycle::Container& c = *built;

  // SIGINT and SIGTERM are blocked in every thread; this one takes them.
  std::jthread signals([&c](std::stop_token stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR2);  // Wakes this thread for its own stop.
    std::stop_callback wake(stop, [self = pthread_self()] { pthread_kill(self, SIGUSR2); });
    while (!stop.stop_requested()) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (sig == SIGINT || sig == SIGTERM) c.Shutdown(0, SignalName(sig));
    }
  });

  Context start_ctx = Context::Background().WithTimeout(options.start_budget);
  TOLVIN_RETURN_IF_ERROR(c.Start(start_ctx).Wrap("daemon: start"));

  int code = c.WaitShutdown();
  // A fresh budget: the stop does not inherit anything from the start.
  Status stop_err = c.Stop(Context::Background().WithTimeout(options.stop_budget));
  return ExitFor(code, stop_err);
}

}  // namespace tolvin::cmd
