#include "pipeline/scheduler/wiring.h"

#include <utility>
#include <vector>

#include "daemon/config/config.h"
#include "daemon/health/health.h"
#include "daemon/installmode/installmode.h"
#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "egress/cloud/client.h"
#include "egress/cloud/identity.h"
#include "egress/otlp/otlp.h"
#include "egress/veylsink/veylsink.h"
#include "log/log.h"
#include "pipeline/heartbeat/heartbeat.h"
#include "pipeline/scheduler/jobs.h"
#include "pipeline/scheduler/scheduler.h"
#include "platform/supervisor/supervisor.h"
#include "scrub/policy/policy.h"
#include "scrub/policy/privacy.h"
#include "storage/eventpb/eventpb.h"
#include "storage/store/store.h"
#include "tools/catalog/catalog.h"

namespace tolvin::scheduler {
namespace {

constexpr char kModule[] = "schedulerfx";

// The device-health beat goes through a control-plane sink of its own, not
// the pipeline's, built from the same settings; its requests are bounded by
// the sink's own time-out as well as by the job's deadline.
SendHeartbeat NewSender(const cloud::Client& client, std::shared_ptr<cloud::Service> identity,
                        std::shared_ptr<log::Logger> logger, eventpb::v1::RunMode run_mode,
                        eventpb::v1::InstallTier tier) {
  auto sink = std::make_shared<veylsink::VeylSink>(
      veylsink::Options{.endpoint = client.LogsIngestURL(),
                        .token = [identity] { return identity->Token(); },
                        .compressor = veylsink::CompressorFor(client.Compression()),
                        .work_email = [identity] { return identity->WorkEmail(); },
                        .client = {},
                        .logger = std::move(logger)});
  auto sender = std::make_shared<heartbeat::Sender>(
      heartbeat::SenderOptions{.encoder = std::make_shared<otlp::OTLPLogsProtoEncoder>(),
                               .sink = std::move(sink),
                               .run_mode = run_mode,
                               .install_tier = tier});
  return [sender](const Context& ctx, const healthreport::Report& report) {
    return sender->Send(ctx, report);
  };
}

// Everything the worker needs on every run; the hooks own it and the loop
// thread holds it weakly (a loop may outlive a stop that timed out).
struct Worker {
  Loop loop;
  std::unique_ptr<supervisor::Process> process;
};

Status New(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto cfg, c.Get<config::SchedulerConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto client, c.Get<cloud::Client>());
  TOLVIN_ASSIGN_OR_RETURN(auto identity, c.Get<cloud::Service>());
  TOLVIN_ASSIGN_OR_RETURN(auto provider, c.Get<policy::Provider>());
  TOLVIN_ASSIGN_OR_RETURN(auto policy_store, c.Get<policy::Store>());
  TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const catalog::Catalog> tools, c.Get<catalog::Catalog>());
  TOLVIN_ASSIGN_OR_RETURN(auto run_mode, c.Get<eventpb::v1::RunMode>());
  TOLVIN_ASSIGN_OR_RETURN(auto tier, c.Get<eventpb::v1::InstallTier>());
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<health::Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto reporter, c.Get<healthreport::Reporter>());
  TOLVIN_ASSIGN_OR_RETURN(auto watchdog, c.Optional<wedge::Watchdog>());
  TOLVIN_ASSIGN_OR_RETURN(auto store, c.Get<store::Store>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());

  // The install tier is managed exactly when the install mode is.
  const bool managed = *tier == eventpb::v1::INSTALL_TIER_MANAGED;
  Predicate system_placed = [] { return installmode::SystemPlacementPresent(); };

  auto w = std::make_shared<Worker>();
  Loop& loop = w->loop;
  loop.interval = cfg->Interval();
  loop.job_timeout = cfg->JobTimeout();
  loop.logger = logger;
  loop.jobs = {
      NewIdentityJob([identity](const Context& ctx) { return identity->Reload(ctx); }, logger),
      NewConfigJob({.control_plane = {
                        .configured = [client] { return client->Configured(); },
                        .fetch_config = [client](const Context& ctx,
                                                 std::string_view hash) -> Result<FetchedConfig> {
                          Result<cloud::Fetched> got = client->FetchConfig(ctx, hash);
                          if (!got.ok()) return got.status();
                          return FetchedConfig{.hash = std::move(got->bundle.hash),
                                               .content = std::move(got->bundle.content),
                                               .changed = got->changed};
                        }},
                    .provider = provider,
                    .store = policy_store,
                    .throttle = std::make_shared<Throttle>(cfg->ConfigInterval()),
                    .logger = logger}),
      NewPrivacyMarkerJob(provider, std::make_shared<policy::FileMarker>(handles->PrivacyMarker()),
                          logger),
      NewReconcileJob({.catalog = tools,
                       .provider = provider,
                       .managed = managed,
                       .system_placed = system_placed,
                       .logger = logger}),
      NewDelegatedWireJob({.catalog = tools,
                           .provider = provider,
                           .managed = managed,
                           .system_placed = system_placed,
                           .logger = logger}),
      NewHealthJob({.reporter = reporter,
                    .send = NewSender(*client, identity, logger, *run_mode, *tier),
                    .enrolled = [identity] { return !identity->Token().empty(); },
                    .interval = cfg->HealthHeartbeatInterval(),
                    .logger = logger}),
      NewCompactionJob({.compact = [store](const Context& ctx) { return store->Compact(ctx); },
                        .throttle = std::make_shared<Throttle>(cfg->CompactionInterval()),
                        .logger = logger}),
  };
  loop.heartbeat = registry->Register("scheduler", 2 * (loop.interval + loop.job_timeout));

  w->process = supervisor::NewOwnedProcess(
      "scheduler", w,
      [](Worker& w, const Context& ctx, supervisor::Liveness& live) {
        return Run(ctx, w.loop, &live);
      },
      logger,
      wedge::WorkerOptions(watchdog.get(), {.name = "scheduler", .func = "tolvin::scheduler::Run"},
                           loop.heartbeat));
  c.AppendHook({.callee = "scheduler::Run",
                .caller = kModule,
                .on_start = [w](const Context&) -> Status {
                  w->process->Start();
                  return OkStatus();
                },
                .on_stop = [w](const Context& ctx) { return w->process->Stop(ctx); }});
  return OkStatus();
}

}  // namespace

void Wire(lifecycle::Container& c) { c.Invoke(kModule, "scheduler::New", New); }

}  // namespace tolvin::scheduler
