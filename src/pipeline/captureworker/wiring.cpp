#include "pipeline/captureworker/wiring.h"

#include <memory>
#include <utility>

#include "daemon/config/config.h"
#include "daemon/health/health.h"
#include "daemon/wedge/wedge.h"
#include "git/gitsnapshot/capturer.h"
#include "git/gitsnapshot/snapshotter.h"
#include "log/log.h"
#include "pipeline/captureworker/worker.h"
#include "platform/supervisor/supervisor.h"
#include "scrub/policy/policy.h"

namespace tolvin::captureworker {
namespace {

constexpr char kModule[] = "captureworkerfx";

// The hooks own the worker; the loop thread holds it weakly (a loop may
// outlive a stop that timed out).
struct Running {
  Worker worker;
  std::shared_ptr<gitsnapshot::Capturer> capturer;
  std::shared_ptr<const gitsnapshot::Snapshotter> snapshotter;
  std::unique_ptr<supervisor::Process> process;
};

Status New(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto capture_cfg, c.Optional<config::CaptureConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto provider, c.Get<policy::Provider>());
  TOLVIN_ASSIGN_OR_RETURN(auto capturer, c.Optional<gitsnapshot::Capturer>());
  TOLVIN_ASSIGN_OR_RETURN(auto snapshotter, c.Optional<gitsnapshot::Snapshotter>());
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<health::Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto watchdog, c.Optional<wedge::Watchdog>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());

  auto r = std::make_shared<Running>();
  r->capturer = capturer;
  r->snapshotter = snapshotter;
  Worker& w = r->worker;
  w.provider = provider;
  w.logger = logger;
  w.interval = capture_cfg ? capture_cfg->GitSnapshotCaptureInterval() : kDefaultInterval;
  const Clock::Duration timeout =
      std::chrono::duration_cast<Clock::Duration>(gitsnapshot::DefaultBudget().timeout);
  w.beat = registry->Register(kWorkerName, StaleWindow(w.interval, timeout));
  w.deadline = PassDeadline(timeout);
  if (capturer) {
    gitsnapshot::Capturer* cap = capturer.get();
    w.capture = [cap](const Context& ctx) { return cap->Capture(ctx); };
  }
  if (snapshotter) {
    const gitsnapshot::Snapshotter* snap = snapshotter.get();
    w.reap = [snap](const std::function<void()>& progress) {
      gitsnapshot::Snapshotter::Reaped r = snap->ReapOrphans(progress);
      return Reaped{.removed = r.removed, .err = std::move(r.err)};
    };
  }

  std::vector<supervisor::Option> options;
  if (watchdog) {
    std::shared_ptr<wedge::Watch> watch = watchdog->Watch({.name = kWorkerName, .func = kRunFunc});
    if (capturer) capturer->WithProgress([watch] { watch->Report(); });
    options.push_back(supervisor::WithLiveness(watch));
  }
  health::Heartbeat beat = w.beat;
  options.push_back(
      supervisor::WithOnBudgetExceeded([beat](const std::string&) { beat.SignalCrashLoop(); }));

  r->process = supervisor::NewOwnedProcess(
      kWorkerName, r,
      [](Running& r, const Context& ctx, supervisor::Liveness& live) {
        return Run(ctx, r.worker, &live);
      },
      logger, std::move(options));
  c.AppendHook({.callee = "captureworker::Run",
                .caller = kModule,
                .on_start = [r](const Context&) -> Status {
                  r->process->Start();
                  return OkStatus();
                },
                .on_stop = [r](const Context& ctx) { return r->process->Stop(ctx); }});
  return OkStatus();
}

}  // namespace

void Wire(lifecycle::Container& c) { c.Invoke(kModule, "captureworker::New", New); }

}  // namespace tolvin::captureworker
