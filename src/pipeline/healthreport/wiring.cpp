#include "pipeline/healthreport/wiring.h"

#include <filesystem>
#include <utility>

#include "base/version.h"
#include "daemon/config/config.h"
#include "daemon/deviceid/deviceid.h"
#include "daemon/health/health.h"
#include "daemon/osinfo/osinfo.h"
#include "daemon/resourcebounds/resourcebounds.h"
#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "egress/cloud/identity.h"
#include "egress/delivery/delivery.h"
#include "egress/routes/routes.h"
#include "git/gitbin/gitbin.h"
#include "git/gitsnapshot/capturer.h"
#include "intake/toolversion/toolversion.h"
#include "log/log.h"
#include "pipeline/healthreport/compute.h"
#include "pipeline/healthreport/sources.h"
#include "pipeline/ingest/state.h"
#include "scrub/policy/policy.h"
#include "storage/store/store.h"
#include "tools/catalog/catalog.h"

namespace tolvin::healthreport {
namespace {

constexpr char kModule[] = "healthreportfx";

Result<std::shared_ptr<Reporter>> New(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<health::Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
  TOLVIN_ASSIGN_OR_RETURN(auto provider, c.Get<policy::Provider>());
  TOLVIN_ASSIGN_OR_RETURN(auto resolver, c.Get<deviceid::Resolver>());
  TOLVIN_ASSIGN_OR_RETURN(auto version, c.Get<BuildVersion>());
  TOLVIN_ASSIGN_OR_RETURN(auto bounds, c.Get<resourcebounds::Bounds>());
  TOLVIN_ASSIGN_OR_RETURN(auto store, c.Optional<store::Store>());
  TOLVIN_ASSIGN_OR_RETURN(auto dog, c.Optional<wedge::Watchdog>());
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const catalog::Catalog> tools,
                          c.Optional<catalog::Catalog>());
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const toolversion::Cache> versions,
                          c.Optional<toolversion::Cache>());
  TOLVIN_ASSIGN_OR_RETURN(auto capturer, c.Optional<gitsnapshot::Capturer>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Optional<log::Logger>());
  TOLVIN_ASSIGN_OR_RETURN(auto ingest_state, c.Optional<ingest::State>());
  TOLVIN_ASSIGN_OR_RETURN(auto identity, c.Optional<cloud::Service>());
  TOLVIN_ASSIGN_OR_RETURN(auto progress, c.Optional<delivery::Progress>());

  Clock& clock = Clock::Real();
  Deps deps{.clock = clock};
  if (tools) {
    deps.tools = [tools, versions, logger](const Context& ctx) {
      return DetectTools(ctx, *tools, versions.get(), logger.get());
    };
  }
  deps.policy = [provider, &clock] { return PolicyOf(*provider, clock); };
  deps.privacy = [provider] { return PrivacyOf(*provider); };
  deps.workers = [registry] { return WorkersOf(*registry); };
  deps.marker_age = [marker = handles->Heartbeat().Path(), &clock] {
    return FileAge(marker, clock);
  };
  if (store) deps.queue = [store] { return QueueOf(*store); };
  if (progress) deps.route = [progress] { return RouteOf(*progress); };
  if (capturer) {
    deps.git_snapshot = [capturer] {
      return std::optional<GitSnapshot>(GitSnapshotOf(capturer->GetStats()));
    };
  }
  if (dog) deps.last_wedge = [dog] { return WedgeOf(*dog); };
  deps.memory = [bounds = *bounds] { return MemoryOf(bounds); };
  deps.git = [] { return gitbin::Resolved(); };
  if (ingest_state) {
    TOLVIN_ASSIGN_OR_RETURN(auto process, c.Optional<config::ProcessConfig>());
    const Clock::Duration cap_age =
        process ? std::chrono::duration_cast<Clock::Duration>(process->SpoolCapAge())
                : Clock::Duration{0};
    deps.ingest = [ingest_state, spool = handles->SpoolDir().Path(), &clock, cap_age] {
      return IngestOf(*ingest_state, spool, clock, cap_age);
    };
  }
  if (identity) deps.identity = [identity] { return IdentityStateOf(identity->ResolveView()); };
  deps.crash_loop = [file = handles->CrashLoopFile().Path()] { return CrashLoopOf(file); };
  // The resolver settles the identifier once per process, on first use.
  TOLVIN_ASSIGN_OR_RETURN(auto remote, c.Optional<delivery::RemoteRoute>());
  auto device = [text = version->text, os_version = osinfo::Version(),
                 id_file = handles->DeviceIDFile().Path(), resolver, remote,
                 run_dir = handles->RunDir()] {
    Device d = DescribeDevice(text, os_version, id_file, *resolver);
    const bool enrolled = remote && remote->token && !remote->token().empty();
    d.delivery = routes::DeliveryTarget(enrolled ? delivery::kVeylRoute : delivery::kLocalRoute,
                                        run_dir, remote ? remote->url : std::string());
    return d;
  };
  return NewReporter(std::move(deps), std::move(device));
}

}  // namespace

void Wire(lifecycle::Container& c) { c.Provide<Reporter>(kModule, "healthreport::New", New); }

}  // namespace tolvin::healthreport
