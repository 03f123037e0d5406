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

class IdentityAdapter final : public IdentityReloader {
 public:
  explicit IdentityAdapter(std::shared_ptr<cloud::Service> service)
      : service_(std::move(service)) {}
  bool Reload(const Context& ctx) override { return service_->Reload(ctx); }

 private:
  std::shared_ptr<cloud::Service> service_;
};

class ControlPlaneAdapter final : public ControlPlane {
 public:
  explicit ControlPlaneAdapter(std::shared_ptr<cloud::Client> client)
      : client_(std::move(client)) {}
  bool Configured() const override { return client_->Configured(); }
  Result<FetchedConfig> FetchConfig(const Context& ctx, std::string_view hash) override {
    TOLVIN_ASSIGN_OR_RETURN(cloud::Fetched got, client_->FetchConfig(ctx, hash));
    return FetchedConfig{.hash = std::move(got.bundle.hash),
                         .content = std::move(got.bundle.content),
                         .changed = got.changed};
  }

 private:
  std::shared_ptr<cloud::Client> client_;
};

class SenderAdapter final : public Heartbeater {
 public:
  explicit SenderAdapter(heartbeat::Sender sender) : sender_(std::move(sender)) {}
  Status Send(const Context& ctx, const healthreport::Report& report) override {
    return sender_.Send(ctx, report);
  }

 private:
  heartbeat::Sender sender_;
};

class StoreCompactor final : public Compactor {
 public:
  explicit StoreCompactor(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}
  Result<bool> Compact(const Context& ctx) override { return store_->Compact(ctx); }

 private:
  std::shared_ptr<store::Store> store_;
};

// The device-health beat goes through a control-plane sink of its own, not
// the pipeline's, built from the same settings; its requests are bounded by
// the sink's own time-out as well as by the job's deadline.
std::shared_ptr<Heartbeater> NewSender(const cloud::Client& client,
                                       std::shared_ptr<cloud::Service> identity,
                                       std::shared_ptr<log::Logger> logger,
                                       eventpb::v1::RunMode run_mode,
                                       eventpb::v1::InstallTier tier) {
  auto sink = std::make_shared<veylsink::VeylSink>(
      veylsink::Options{.endpoint = client.LogsIngestURL(),
                        .token = [identity] { return identity->Token(); },
                        .compressor = veylsink::CompressorFor(client.Compression()),
                        .work_email = [identity] { return identity->WorkEmail(); },
                        .client = {},
                        .logger = std::move(logger),
                        .clock = nullptr});
  return std::make_shared<SenderAdapter>(
      heartbeat::Sender({.encoder = std::make_shared<otlp::OTLPLogsProtoEncoder>(),
                         .sink = std::move(sink),
                         .run_mode = run_mode,
                         .install_tier = tier,
                         .clock = nullptr}));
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
      NewIdentityJob(std::make_shared<IdentityAdapter>(identity), logger),
      NewConfigJob({.control_plane = std::make_shared<ControlPlaneAdapter>(client),
                    .provider = provider,
                    .store = policy_store,
                    .throttle = std::make_shared<Throttle>(cfg->ConfigInterval()),
                    .clock = nullptr,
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
                    .heartbeater = NewSender(*client, identity, logger, *run_mode, *tier),
                    .enrolled = [identity] { return !identity->Token().empty(); },
                    .interval = cfg->HealthHeartbeatInterval(),
                    .clock = nullptr,
                    .logger = logger}),
      NewCompactionJob({.compactor = std::make_shared<StoreCompactor>(store),
                        .throttle = std::make_shared<Throttle>(cfg->CompactionInterval()),
                        .clock = nullptr,
                        .logger = logger}),
  };
  loop.heartbeat = registry->Register("scheduler", 2 * (loop.interval + loop.job_timeout));

  std::weak_ptr<Worker> weak = w;
  w->process = std::make_unique<supervisor::Process>(
      "scheduler",
      [weak](const Context& ctx, supervisor::Liveness& live) -> Status {
        std::shared_ptr<Worker> w = weak.lock();
        if (!w) return ctx.Err();
        return Run(ctx, w->loop, &live);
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
