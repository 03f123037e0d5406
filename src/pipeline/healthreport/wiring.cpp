#include "pipeline/healthreport/wiring.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/version.h"
#include "cli/control/control.h"
#include "daemon/deviceid/deviceid.h"
#include "daemon/health/health.h"
#include "daemon/osinfo/osinfo.h"
#include "daemon/resourcebounds/resourcebounds.h"
#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "egress/cloud/identity.h"
#include "intake/gitbin/gitbin.h"
#include "intake/toolversion/toolversion.h"
#include "log/log.h"
#include "pipeline/healthreport/compute.h"
#include "pipeline/ingest/state.h"
#include "platform/osfs/osfs.h"
#include "scrub/policy/policy.h"
#include "storage/spool/spool.h"
#include "storage/spoolholder/spoolholder.h"
#include "storage/store/store.h"
#include "tools/catalog/catalog.h"

namespace tolvin::healthreport {
namespace {

constexpr char kModule[] = "healthreportfx";
// The store keeps its recent-loss counters over this fixed window.
constexpr Clock::Duration kRecentLossWindow = std::chrono::hours(72);

std::optional<Clock::WallTime> ModTime(const std::filesystem::path& path) {
  Result<struct stat> st = osfs::Stat(path);
  if (!st.ok()) return std::nullopt;
  return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
      std::chrono::nanoseconds(osfs::Nanos(st->st_mtim))));
}

// The catalog's tools with their wiring and the versions seen on the way.
class ToolDetector final : public Detector {
 public:
  ToolDetector(std::shared_ptr<const catalog::Catalog> catalog,
               std::shared_ptr<const toolversion::Cache> versions,
               std::shared_ptr<log::Logger> logger)
      : catalog_(std::move(catalog)), versions_(std::move(versions)), logger_(std::move(logger)) {}

  std::vector<ToolState> Tools(const Context& ctx) override {
    std::vector<ToolState> out;
    for (const catalog::ToolPtr& tool : catalog_->All()) {
      ToolState state{.slug = std::string(tool->slug()), .wired = Wired(ctx, *tool)};
      if (versions_) {
        if (std::optional<std::string> v = versions_->Lookup(state.slug)) {
          state.version = std::move(*v);
          state.version_seen = true;
        }
      }
      out.push_back(std::move(state));
    }
    return out;
  }

 private:
  // A tool that cannot tell, or whose probe fails, counts as wired: the
  // report should not cry wolf over a probe of its own.
  bool Wired(const Context& ctx, const adapter::Tool& tool) const {
    const adapter::WiringProbe* probe = tool.wiring_probe();
    if (!probe) return true;
    Result<bool> wired = probe->Wired(ctx);
    if (wired.ok()) return *wired;
    if (logger_) {
      logger_->Debug("healthreport: wiring probe failed, assuming wired",
                     {{"tool", tool.slug()}, {"error", wired.status().message()}});
    }
    return true;
  }

  std::shared_ptr<const catalog::Catalog> catalog_;
  std::shared_ptr<const toolversion::Cache> versions_;
  std::shared_ptr<log::Logger> logger_;
};

class LockHolderAdapter final : public LockHolderReader {
 public:
  explicit LockHolderAdapter(std::shared_ptr<spoolholder::Observer> observer)
      : observer_(std::move(observer)) {}
  std::optional<LockHolders> LockHolderStats() override {
    auto [stats, available] = observer_->Stats();
    if (!available) return std::nullopt;
    return LockHolders{.lookups = stats.lookups,
                       .holders = std::move(stats.holders),
                       .last_unavailable = std::move(stats.last_unavailable)};
  }

 private:
  std::shared_ptr<spoolholder::Observer> observer_;
};

class PolicyAdapter final : public PolicyReader {
 public:
  explicit PolicyAdapter(std::shared_ptr<policy::Provider> provider)
      : provider_(std::move(provider)) {}
  PolicyState Policy() override {
    auto snap = provider_->Current();
    if (!snap) return {};
    PolicyState out{.hash = snap->hash};
    if (auto at = provider_->LastSyncAt()) out.last_sync_age = Clock::Real().WallNow() - *at;
    return out;
  }
  PrivacyFlags PrivacyStatus() override {
    auto snap = provider_->Current();
    if (!snap) return {};
    return {.engaged = snap->AnyPrivacy(),
            .user = snap->Privacy(policy::PrivacySource::kUser),
            .organization = snap->Privacy(policy::PrivacySource::kOrganization)};
  }

 private:
  std::shared_ptr<policy::Provider> provider_;
};

class LivenessAdapter final : public Liveness {
 public:
  explicit LivenessAdapter(std::shared_ptr<health::Registry> registry)
      : registry_(std::move(registry)) {}
  std::vector<Worker> Workers() override {
    std::vector<Worker> out;
    for (const health::Component& c : registry_->Assess().components) {
      out.push_back({.name = c.name,
                     .stale = c.stale,
                     .crash_looping = c.crash_looping,
                     .age = c.age,
                     .stale_after = c.stale_after});
    }
    return out;
  }

 private:
  std::shared_ptr<health::Registry> registry_;
};

class MarkerAdapter final : public Marker {
 public:
  explicit MarkerAdapter(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<Clock::Duration> Age() override {
    auto at = ModTime(path_);
    if (!at) return std::nullopt;
    return Clock::Real().WallNow() - *at;
  }

 private:
  std::filesystem::path path_;
};

class StoreAdapter final : public StoreStats {
 public:
  explicit StoreAdapter(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}
  std::optional<QueueStats> Queue() override {
    auto stats = store_->Stats();
    if (!stats.ok()) return std::nullopt;
    const store::Stats& s = *stats;
    return QueueStats{
        .depth = s.depth,
        .in_flight = s.in_flight,
        .undelivered_evicted = s.undelivered_evicted,
        .dead_lettered = s.dead_lettered,
        .dead_letter_depth = s.dead_letter_depth,
        .event_counter = s.event_counter,
        .active_trace_count = s.active_trace_count,
        .spool_dropped = s.spool_dropped.value_or(std::map<std::string, std::int64_t>{}),
        .recent = {.window = kRecentLossWindow,
                   .undelivered_evicted = s.recent.undelivered_evicted,
                   .dead_lettered = s.recent.dead_lettered,
                   .spool_dropped =
                       s.recent.spool_dropped.value_or(std::map<std::string, std::int64_t>{}),
                   .last_evicted_at = s.recent.last_evicted_at,
                   .last_dead_lettered_at = s.recent.last_dead_lettered_at,
                   .last_spool_dropped_at = s.recent.last_spool_dropped_at},
        .spool_lock_retries = s.spool_lock_retries,
        .spool_sealed = s.spool_sealed};
  }

 private:
  std::shared_ptr<store::Store> store_;
};

class WedgeAdapter final : public WedgeReader {
 public:
  explicit WedgeAdapter(std::shared_ptr<wedge::Watchdog> dog) : dog_(std::move(dog)) {}
  Wedge LastWedge() override {
    wedge::LastWedgeInfo w = dog_->LastWedge();
    return {.at = w.at, .worker = std::move(w.worker), .stuck_at = std::move(w.stuck_at)};
  }

 private:
  std::shared_ptr<wedge::Watchdog> dog_;
};

class MemoryAdapter final : public MemoryReader {
 public:
  explicit MemoryAdapter(resourcebounds::Bounds bounds) : bounds_(bounds) {}
  std::optional<MemoryState> Memory() override {
    if (bounds_.hard_ceiling_bytes <= 0) return std::nullopt;
    return MemoryState{.used_bytes = std::max<std::int64_t>(resourcebounds::ReadRuntimeMemory(), 0),
                       .soft_limit_bytes = bounds_.soft_memory_limit_bytes,
                       .ceiling_bytes = bounds_.hard_ceiling_bytes};
  }

 private:
  const resourcebounds::Bounds bounds_;
};

class GitAdapter final : public GitReader {
 public:
  std::optional<gitbin::Binary> Git() override { return gitbin::Resolved(); }
};

class IngestAdapter final : public IngestReader {
 public:
  IngestAdapter(std::shared_ptr<ingest::State> state, std::filesystem::path spool)
      : state_(std::move(state)), spool_(std::move(spool)) {}
  IngestState Ingest() override {
    const ingest::Condition c = state_->Get();
    const Clock::WallTime now = Clock::Real().WallNow();
    IngestState out{
        .failing = c.failing, .error = c.error, .failures = c.failures, .holding = c.holding};
    if (c.failing) {
      out.failing_for = now - c.failing_since;
      if (c.retry_at > now) out.retry_in = c.retry_at - now;
    }
    if (c.holding) {
      out.holding_for = now - c.holding_since;
      out.held_entries = CountEntries();
    }
    return out;
  }

 private:
  // The entries in the spool; 0 when it cannot be listed.
  std::int64_t CountEntries() const {
    Result<std::vector<osfs::DirEntry>> listing = osfs::ListDir(spool_);
    if (!listing.ok()) return 0;
    return std::count_if(listing->begin(), listing->end(), [](const osfs::DirEntry& e) {
      return !e.is_dir && e.name.ends_with(spool::kEntrySuffix);
    });
  }

  std::shared_ptr<ingest::State> state_;
  std::filesystem::path spool_;
};

class IdentityAdapter final : public IdentityReader {
 public:
  explicit IdentityAdapter(std::shared_ptr<cloud::Service> service)
      : service_(std::move(service)) {}
  IdentityState Identity() override {
    const cloud::AuthView v = service_->ResolveView();
    IdentityState out{.enrolled = v.enrolled, .unreadable = {}};
    if (v.managed.fail_closed) {
      out.unreadable = fmt::format("managed identity file {} is not trusted or well-formed",
                                   cloud::kManagedIdentityPath);
    } else if (!v.user_unreadable.empty()) {
      out.unreadable = "identity file unreadable: " + v.user_unreadable;
    }
    return out;
  }

 private:
  std::shared_ptr<cloud::Service> service_;
};

class ControlReporter final : public control::HealthReporter {
 public:
  explicit ControlReporter(std::shared_ptr<Reporter> reporter) : reporter_(std::move(reporter)) {}
  healthreport::Report Report(const Context& ctx) override { return reporter_->Compute(ctx); }

 private:
  std::shared_ptr<Reporter> reporter_;
};

Result<std::shared_ptr<control::HealthReporter>> New(lifecycle::Container& c) {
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
  TOLVIN_ASSIGN_OR_RETURN(auto holders, c.Optional<spoolholder::Observer>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Optional<log::Logger>());
  TOLVIN_ASSIGN_OR_RETURN(auto ingest_state, c.Optional<ingest::State>());
  TOLVIN_ASSIGN_OR_RETURN(auto identity, c.Optional<cloud::Service>());

  Deps deps{.detector = tools ? std::make_shared<ToolDetector>(tools, versions, logger) : nullptr,
            .policy = std::make_shared<PolicyAdapter>(provider),
            .liveness = std::make_shared<LivenessAdapter>(registry),
            .marker = std::make_shared<MarkerAdapter>(handles->Heartbeat().Path()),
            .store = store ? std::make_shared<StoreAdapter>(store) : nullptr,
            .lock_holders = holders ? std::make_shared<LockHolderAdapter>(holders) : nullptr,
            .wedge = dog ? std::make_shared<WedgeAdapter>(dog) : nullptr,
            .memory = std::make_shared<MemoryAdapter>(*bounds),
            .git = std::make_shared<GitAdapter>(),
            .ingest = ingest_state ? std::make_shared<IngestAdapter>(ingest_state,
                                                                     handles->SpoolDir().Path())
                                   : nullptr,
            .identity = identity ? std::make_shared<IdentityAdapter>(identity) : nullptr};
  const std::string os_version = osinfo::Version();
  const std::filesystem::path id_file = handles->DeviceIDFile().Path();
  // The resolver settles the identifier once per process, on first use.
  auto device = [text = version->text, os_version, id_file, resolver] {
    Device d{.version = text,
             .platform = std::string(BuildPlatform()),
             .arch = std::string(BuildArch()),
             .os_version = os_version,
             .device_id = resolver->Resolve().id};
    if (auto at = ModTime(id_file)) d.installed_at = FormatRFC3339Nano(*at);
    return d;
  };
  std::shared_ptr<control::HealthReporter> out =
      std::make_shared<ControlReporter>(NewReporter(std::move(deps), std::move(device)));
  return out;
}

}  // namespace

void Wire(lifecycle::Container& c) {
  c.Provide<control::HealthReporter>(kModule, "healthreport::New", New);
}

}  // namespace tolvin::healthreport
