#include "pipeline/pipeline/wiring.h"

#include <chrono>

#include "base/version.h"
#include "daemon/config/config.h"
#include "daemon/deviceid/deviceid.h"
#include "daemon/health/health.h"
#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "egress/delivery/delivery.h"
#include "egress/echo/echo.h"
#include "egress/localsink/configuration.h"
#include "egress/routes/routes.h"
#include "intake/toolversion/toolversion.h"
#include "log/log.h"
#include "pipeline/ingest/ingest.h"
#include "pipeline/pipeline/pipeline.h"
#include "platform/confinedread/confinedread.h"
#include "platform/supervisor/supervisor.h"
#include "scrub/policy/policy.h"
#include "scrub/promptcontext/promptcontext.h"
#include "scrub/skillcontent/skillcontent.h"
#include "storage/eventpb/eventpb.h"
#include "storage/spool/drainer.h"
#include "storage/store/store.h"
#include "tools/catalog/catalog.h"

namespace tolvin::pipeline {
namespace {

constexpr std::chrono::seconds kIngestStaleAfter{30};
constexpr std::chrono::seconds kEgressStaleAfter{90};

// What the workers' every run needs; the hooks own it, the loop threads hold
// it weakly (a loop may outlive a stop that timed out).
struct Workers {
  std::shared_ptr<store::Store> store;
  std::shared_ptr<log::Logger> logger;
  ingest::WorkerDeps ingest_deps;
  delivery::Params egress_params;  // Its source and liveness are each run's.
  health::Heartbeat ingest_beat;
  std::unique_ptr<supervisor::Process> ingest;
  health::Heartbeat egress_beat;
  std::unique_ptr<supervisor::Process> egress;
};

Status RunIngest(Workers& w, const Context& ctx, supervisor::Liveness& live) {
  return ingest::RunWorker(ctx, w.ingest_deps, live);
}

Status RunEgress(Workers& w, const Context& ctx, supervisor::Liveness& live) {
  return delivery::DriveStore(ctx, *w.store, w.egress_params, live);
}

template <typename Fn>
std::unique_ptr<supervisor::Process> Supervised(const std::string& name, const std::string& func,
                                                const std::shared_ptr<Workers>& w,
                                                const health::Heartbeat& beat,
                                                const std::shared_ptr<wedge::Watchdog>& watchdog,
                                                Fn run) {
  return supervisor::NewOwnedProcess(
      name, w, std::move(run), w->logger,
      wedge::WorkerOptions(watchdog.get(), {.name = name, .func = func}, beat));
}

Status Assemble(lifecycle::Container& c) {
  const std::string m = "pipelinefx";
  TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
  TOLVIN_ASSIGN_OR_RETURN(auto store, c.Get<store::Store>());
  TOLVIN_ASSIGN_OR_RETURN(auto echo, c.Get<echo::EchoToggle>());
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<health::Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto capture, c.Get<config::CaptureConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto process, c.Get<config::ProcessConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto local, c.Get<localsink::Configuration>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  TOLVIN_ASSIGN_OR_RETURN(auto policy, c.Get<policy::Provider>());
  TOLVIN_ASSIGN_OR_RETURN(auto device, c.Get<deviceid::Resolver>());
  TOLVIN_ASSIGN_OR_RETURN(auto version, c.Get<BuildVersion>());
  TOLVIN_ASSIGN_OR_RETURN(auto run_mode, c.Get<eventpb::v1::RunMode>());
  TOLVIN_ASSIGN_OR_RETURN(auto tier, c.Get<eventpb::v1::InstallTier>());
  TOLVIN_ASSIGN_OR_RETURN(auto scrubbers, c.Get<ScrubberSource>());
  TOLVIN_ASSIGN_OR_RETURN(auto watchdog, c.Optional<wedge::Watchdog>());
  TOLVIN_ASSIGN_OR_RETURN(auto remote, c.Optional<delivery::RemoteRoute>());
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const catalog::Catalog> tools,
                          c.Optional<catalog::Catalog>());
  TOLVIN_ASSIGN_OR_RETURN(auto versions, c.Optional<toolversion::Cache>());
  std::vector<std::shared_ptr<ingest::EntryObserver>> observers;
  for (std::string_view name : ingest::kEntryObservers) {
    TOLVIN_ASSIGN_OR_RETURN(auto o, c.Optional<ingest::EntryObserver>(std::string(name)));
    if (o) observers.push_back(std::move(o));
  }
  TOLVIN_ASSIGN_OR_RETURN(auto ingest_state, c.Get<ingest::State>());
  TOLVIN_ASSIGN_OR_RETURN(auto progress, c.Get<delivery::Progress>());
  if (!tools) {
    // No tool is known: every entry is dropped with a warning naming it.
    TOLVIN_ASSIGN_OR_RETURN(catalog::Catalog empty, catalog::Catalog::New({}));
    tools = std::make_shared<const catalog::Catalog>(std::move(empty));
  }

  std::function<std::string()> token =
      remote && remote->token ? remote->token : std::function<std::string()>();
  std::shared_ptr<const policy::Provider> current = policy;

  auto w = std::make_shared<Workers>();
  w->store = store;
  w->logger = logger;
  w->ingest_beat = registry->Register("ingest", kIngestStaleAfter);
  w->egress_beat = registry->Register("egress", kEgressStaleAfter);
  w->egress_params = delivery::Params{
      .routes = routes::BuildRoutes(handles->RunDir(), *local, logger, remote.get()),
      .selector = routes::SelectPrimary(token, echo),
      .discarding = [current] { return policy::PrivacyDiscarding(current->Current().get()); },
      .source = nullptr,
      .heartbeat = w->egress_beat,
      .liveness = nullptr,
      .logger = logger,
      .seams = {},
      .progress = progress};  // Outlives every run: the report reads the last one's.
  w->ingest_deps.spool_dir = handles->SpoolDir().Path();
  w->ingest_deps.spool_observer = std::make_shared<spool::Observers>(
      std::vector<std::shared_ptr<spool::Observer>>{std::make_shared<DropCounter>(*store, logger)});
  w->ingest_deps.device_id = [device] { return device->Resolve().id; };

  ingest::Deps& d = w->ingest_deps.deps;
  d.appender = std::make_shared<ingest::StoreEventAppender>(*store);
  d.catalog = tools;
  d.versions = versions;
  d.observers = std::move(observers);
  d.policy = current;
  d.held = [token, current] { return policy::HeldForOrgPolicy(token, *current); };
  d.scrubber_for = [scrubbers] { return scrubbers->Current(); };
  auto skills = std::make_shared<const skillcontent::Reader>(confinedread::HomeDir(),
                                                             skillcontent::kDefaultBudget);
  d.skill_content = [skills](const Context& ctx, std::string_view tool, std::string_view name,
                             std::string_view path, std::string_view project_dir) {
    skillcontent::SkillLookup got = skills->Resolve(ctx, tool, name, path, project_dir);
    return transform::SkillContent{.content = std::move(got.content),
                                   .skip_reason = std::move(got.skip_reason)};
  };
  d.prompt_context = promptcontext::Enrich;
  d.version = version->text;
  d.run_mode = *run_mode;
  d.install_tier = *tier;
  d.config = process;
  d.in_flight_file = handles->IngestInFlightFile();
  d.heartbeat = w->ingest_beat;
  d.logger = logger;
  d.state = ingest_state;  // Outlives every run: the report reads the last one's.

  w->ingest = Supervised("ingest", "tolvin::ingest::Run", w, w->ingest_beat, watchdog, RunIngest);
  w->egress =
      Supervised("egress", "tolvin::delivery::Driver::Run", w, w->egress_beat, watchdog, RunEgress);

  c.AppendHook({.callee = "pipeline::Start",
                .caller = m,
                .on_start = [w, capture, handles, version,
                             remote_url = remote ? remote->url
                                                 : std::string()](const Context& ctx) -> Status {
                  TOLVIN_RETURN_IF_ERROR(RefuseOtlpReceiver(capture->otlp_enabled));
                  TOLVIN_RETURN_IF_ERROR(routes::ValidateActivePrimaryRoute(
                      ctx, w->egress_params.routes, w->egress_params.selector));
                  w->logger->Info(
                      "tolvin daemon starting",
                      {{"version", version->text},
                       {"home", handles->Home().string()},
                       {"delivery", routes::DeliveryTarget(w->egress_params.selector().primary,
                                                           handles->RunDir(), remote_url)},
                       {"socket", handles->Socket().string()}});
                  w->ingest->Start();
                  w->egress->Start();
                  return OkStatus();
                },
                .on_stop = [w](const Context& ctx) -> Status {
                  // Both wind down together within the one stop budget.
                  w->ingest->Cancel();
                  w->egress->Cancel();
                  Status a = w->ingest->Wait(ctx);
                  Status b = w->egress->Wait(ctx);
                  return lifecycle::Join({a, b});
                }});
  return OkStatus();
}

}  // namespace

void Wire(lifecycle::Container& c) {
  const std::string m = "pipelinefx";
  c.Provide<ScrubberSource>(m, "pipeline::ProvideScrubberSource",
                            [](lifecycle::Container& c) -> Result<std::shared_ptr<ScrubberSource>> {
                              TOLVIN_ASSIGN_OR_RETURN(auto policy, c.Get<policy::Provider>());
                              TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
                              return ScrubberSource::New(policy, logger);
                            });
  c.Provide<redactapply::ScrubberSource>(
      m, "pipeline::ProvideScrubberSupplier",
      [](lifecycle::Container& c) -> Result<std::shared_ptr<redactapply::ScrubberSource>> {
        TOLVIN_ASSIGN_OR_RETURN(auto source, c.Get<ScrubberSource>());
        return std::make_shared<redactapply::ScrubberSource>(
            [source] { return source->Current(); });
      });
  c.Provide<ingest::State>(m, "pipeline::ProvideIngestState",
                           [](lifecycle::Container&) -> Result<std::shared_ptr<ingest::State>> {
                             return std::make_shared<ingest::State>();
                           });
  c.Provide<delivery::Progress>(
      m, "pipeline::ProvideDeliveryProgress",
      [](lifecycle::Container&) -> Result<std::shared_ptr<delivery::Progress>> {
        return std::make_shared<delivery::Progress>();
      });
  c.Invoke(m, "pipeline::New", Assemble);
}

}  // namespace tolvin::pipeline
