#include "egress/routes/wiring.h"

#include <chrono>

#include "daemon/config/config.h"
#include "daemon/health/health.h"
#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "egress/delivery/delivery.h"
#include "egress/echo/echo.h"
#include "egress/routes/routes.h"
#include "log/log.h"
#include "platform/supervisor/supervisor.h"
#include "storage/store/store.h"

namespace tolvin::routes {
namespace {

constexpr std::chrono::seconds kEgressStaleAfter{90};

// What the worker's every run needs; shared with the hooks.
struct Worker {
  std::vector<delivery::Route> routes;
  delivery::Selector selector;
  std::function<bool()> discarding;
  std::shared_ptr<store::Store> store;
  health::Heartbeat heartbeat;
  std::shared_ptr<log::Logger> logger;
  std::unique_ptr<supervisor::Process> process;
};

Status Assemble(lifecycle::Container& c) {
  const std::string m = "egressfx";
  TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
  TOLVIN_ASSIGN_OR_RETURN(auto store, c.Get<store::Store>());
  TOLVIN_ASSIGN_OR_RETURN(auto echo, c.Get<echo::EchoToggle>());
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<health::Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto capture, c.Get<config::CaptureConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto local, c.Get<config::LocalConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  TOLVIN_ASSIGN_OR_RETURN(auto watchdog, c.Optional<wedge::Watchdog>());
  TOLVIN_ASSIGN_OR_RETURN(auto remote, c.Optional<delivery::RemoteRoute>());
  TOLVIN_ASSIGN_OR_RETURN(auto discard, c.Optional<delivery::DiscardTest>());

  auto w = std::make_shared<Worker>();
  w->routes = BuildRoutes(handles->StoreDir().Path().parent_path(), *local, logger, remote.get());
  w->selector = SelectPrimary(remote ? remote->token : std::function<std::string()>(), echo);
  if (discard && discard->discarding) w->discarding = discard->discarding;
  w->store = store;
  w->heartbeat = registry->Register("egress", kEgressStaleAfter);
  w->logger = logger;

  std::vector<supervisor::Option> options;
  if (watchdog) {
    options.push_back(supervisor::WithLiveness(
        watchdog->Watch(wedge::Worker{.name = "egress", .func = "tolvin::delivery::Driver::Run"})));
  }
  options.push_back(supervisor::WithOnBudgetExceeded(
      [hb = w->heartbeat](const std::string&) { hb.SignalCrashLoop(); }));
  // The worker holds the state weakly: the hooks own it, and the loop
  // thread may outlive a stop that timed out.
  std::weak_ptr<Worker> weak = w;
  w->process = std::make_unique<supervisor::Process>(
      "egress",
      [weak](const Context& ctx, supervisor::Liveness& live) -> Status {
        std::shared_ptr<Worker> w = weak.lock();
        if (!w) return ctx.Err();
        delivery::StoreSource source(*w->store);
        return delivery::Drive(ctx, delivery::Params{.routes = w->routes,
                                                     .selector = w->selector,
                                                     .discarding = w->discarding,
                                                     .source = &source,
                                                     .heartbeat = w->heartbeat,
                                                     .liveness = &live,
                                                     .logger = w->logger,
                                                     .seams = {}});
      },
      logger, std::move(options));

  c.AppendHook({.callee = "routes::Start",
                .caller = m,
                .on_start = [w, capture](const Context& ctx) -> Status {
                  if (capture->otlp_enabled) {
                    return Status(
                        "capture: OTLP receiver is not implemented yet — set "
                        "capture.otlp_enabled=false (a real loopback receiver is pending; "
                        "until then an enabled flag would spawn a no-op worker)");
                  }
                  TOLVIN_RETURN_IF_ERROR(ValidateActivePrimaryRoute(ctx, w->routes, w->selector));
                  w->process->Start();
                  return OkStatus();
                },
                .on_stop = [w](const Context& ctx) { return w->process->Stop(ctx); }});
  return OkStatus();
}

}  // namespace

void Wire(lifecycle::Container& c) { c.Invoke("egressfx", "routes::Wire", Assemble); }

}  // namespace tolvin::routes
