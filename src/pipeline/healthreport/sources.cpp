#include "pipeline/healthreport/sources.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "daemon/deviceid/deviceid.h"
#include "daemon/health/health.h"
#include "daemon/resourcebounds/resourcebounds.h"
#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "egress/cloud/identity.h"
#include "egress/delivery/delivery.h"
#include "git/gitsnapshot/capturer.h"
#include "intake/toolversion/toolversion.h"
#include "log/log.h"
#include "pipeline/ingest/state.h"
#include "platform/osfs/osfs.h"
#include "scrub/policy/policy.h"
#include "storage/spool/spool.h"
#include "storage/store/store.h"
#include "tools/catalog/catalog.h"

namespace tolvin::healthreport {
namespace {

adapter::WiringState Wiring(const Context& ctx, const adapter::Tool& tool, log::Logger* logger) {
  const adapter::WiringProbe* probe = tool.wiring_probe();
  if (!probe) return {.wired = true};
  Result<adapter::WiringState> wiring = probe->Inspect(ctx);
  if (wiring.ok()) return std::move(wiring).value();
  if (logger) {
    logger->Debug("healthreport: wiring probe failed, assuming wired",
                  {{"tool", tool.slug()}, {"error", wiring.status().message()}});
  }
  return {.wired = true};
}

// The entries in the spool; 0 when it cannot be listed.
std::int64_t CountEntries(const std::filesystem::path& spool) {
  Result<std::vector<osfs::DirEntry>> listing = osfs::ListDir(spool);
  if (!listing.ok()) return 0;
  return std::count_if(listing->begin(), listing->end(), [](const osfs::DirEntry& e) {
    return !e.is_dir && e.name.ends_with(spool::kEntrySuffix);
  });
}

}  // namespace

std::vector<ToolState> DetectTools(const Context& ctx, const catalog::Catalog& catalog,
                                   const toolversion::Cache* versions, log::Logger* logger) {
  std::vector<ToolState> out;
  for (const catalog::ToolPtr& tool : catalog.All()) {
    adapter::WiringState wiring = Wiring(ctx, *tool, logger);
    ToolState state{.slug = std::string(tool->slug()), .wired = wiring.wired};
    state.problem = std::move(wiring.problem);
    if (versions) {
      if (std::optional<std::string> v = versions->Lookup(state.slug)) {
        state.version = std::move(*v);
        state.version_seen = true;
      }
    }
    out.push_back(std::move(state));
  }
  return out;
}

PolicyState PolicyOf(const policy::Provider& provider, Clock& clock) {
  auto snap = provider.Current();
  if (!snap) return {};
  PolicyState out{.hash = snap->hash};
  if (auto at = provider.LastSyncAt()) out.last_sync_age = clock.WallNow() - *at;
  if (auto failure = provider.LastSyncFailure()) {
    out.fetch_error = failure->error;
    out.failing_for = std::max(Clock::Duration{0}, clock.WallNow() - failure->since);
  }
  return out;
}

PrivacyFlags PrivacyOf(const policy::Provider& provider) {
  auto snap = provider.Current();
  if (!snap) return {};
  return {.engaged = snap->AnyPrivacy(),
          .user = snap->Privacy(policy::PrivacySource::kUser),
          .organization = snap->Privacy(policy::PrivacySource::kOrganization)};
}

std::vector<Worker> WorkersOf(const health::Registry& registry) {
  std::vector<Worker> out;
  for (const health::Component& c : registry.Assess().components) {
    out.push_back({.name = c.name,
                   .stale = c.stale,
                   .crash_looping = c.crash_looping,
                   .age = c.age,
                   .stale_after = c.stale_after});
  }
  return out;
}

std::optional<Clock::WallTime> ModTime(const std::filesystem::path& path) {
  Result<struct stat> st = osfs::Stat(path);
  if (!st.ok()) return std::nullopt;
  return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
      std::chrono::nanoseconds(osfs::Nanos(st->st_mtim))));
}

std::optional<Clock::Duration> FileAge(const std::filesystem::path& path, Clock& clock) {
  auto at = ModTime(path);
  if (!at) return std::nullopt;
  return clock.WallNow() - *at;
}

std::optional<RouteState> RouteOf(const delivery::Progress& progress) {
  const delivery::Progress::View v = progress.Get();
  if (v.route.empty()) return std::nullopt;
  const Clock::Time now = progress.clock().Now();
  return RouteState{.route = v.route,
                    .failures = v.failures,
                    .last_error = v.last_error,
                    .failing_for = v.failures > 0 ? now - v.failing_since : Clock::Duration(0),
                    .since_moved = now - v.last_moved};
}

std::optional<QueueStats> QueueOf(store::Store& store) {
  auto stats = store.Stats();
  if (!stats.ok()) return std::nullopt;
  const store::Stats& s = *stats;
  QueueStats out{.depth = s.depth,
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
                            .spool_dropped = s.recent.spool_dropped.value_or(
                                std::map<std::string, std::int64_t>{}),
                            .last_evicted_at = s.recent.last_evicted_at,
                            .last_dead_lettered_at = s.recent.last_dead_lettered_at,
                            .last_spool_dropped_at = s.recent.last_spool_dropped_at},
                 .spool_lock_retries = s.spool_lock_retries,
                 .spool_sealed = s.spool_sealed,
                 .spool_unflushed = s.spool_unflushed,
                 .undecodable_payloads = s.undecodable_payloads};
  out.store_moved_aside = store.moved_aside().string();
  out.store_damaged = store.moved_aside_count();
  return out;
}

Wedge WedgeOf(const wedge::Watchdog& dog) {
  wedge::LastWedgeInfo w = dog.LastWedge();
  return {.at = w.at, .worker = std::move(w.worker), .stuck_at = std::move(w.stuck_at)};
}

std::optional<MemoryState> MemoryOf(const resourcebounds::Bounds& bounds) {
  if (bounds.hard_ceiling_bytes <= 0) return std::nullopt;
  return MemoryState{.used_bytes = std::max<std::int64_t>(resourcebounds::ReadRuntimeMemory(), 0),
                     .soft_limit_bytes = bounds.soft_memory_limit_bytes,
                     .ceiling_bytes = bounds.hard_ceiling_bytes};
}

IngestState IngestOf(const ingest::State& state, const std::filesystem::path& spool, Clock& clock,
                     Clock::Duration cap_age) {
  const ingest::Condition c = state.Get();
  const Clock::WallTime now = clock.WallNow();
  IngestState out{
      .failing = c.failing, .error = c.error, .failures = c.failures, .holding = c.holding};
  out.spool_refusal = c.spool_refusal;
  out.spool_losses_uncounted = c.spool_losses_uncounted;
  if (c.failing) {
    out.failing_for = now - c.failing_since;
    if (c.retry_at > now) out.retry_in = c.retry_at - now;
  }
  if (c.holding) {
    out.holding_for = now - c.holding_since;
    out.held_entries = CountEntries(spool);
    if (cap_age > Clock::Duration{0} && out.held_entries > 0) {
      // The spool evicts an entry once it is older than its age cap.
      std::optional<Clock::WallTime> oldest;
      if (Result<std::vector<osfs::DirEntry>> listing = osfs::ListDir(spool); listing.ok()) {
        for (const osfs::DirEntry& e : *listing) {
          if (e.is_dir || !e.name.ends_with(spool::kEntrySuffix)) continue;
          std::optional<Clock::WallTime> at = ModTime(spool / e.name);
          if (at && (!oldest || *at < *oldest)) oldest = at;
        }
      }
      if (oldest) out.evict_in = std::max(Clock::Duration{0}, cap_age - (now - *oldest));
    }
  }
  return out;
}

std::optional<CrashLoopState> CrashLoopOf(const std::filesystem::path& file) {
  Result<std::string> text = runspace::StateFile(file).Read();
  if (!text.ok() || text->empty()) return std::nullopt;
  std::optional<runspace::CrashLoop> loop = runspace::ParseCrashLoop(*text);
  if (!loop) return std::nullopt;
  return CrashLoopState{.failures = loop->failures, .last_exit_code = loop->last_exit_code};
}

IdentityState IdentityStateOf(const cloud::AuthView& v) {
  IdentityState out{.enrolled = v.enrolled, .unreadable = {}};
  if (v.managed.fail_closed) {
    out.unreadable = fmt::format("managed identity file {} is not trusted or well-formed",
                                 cloud::kManagedIdentityPath);
  } else if (!v.user_unreadable.empty()) {
    out.unreadable = "identity file unreadable: " + v.user_unreadable;
  }
  return out;
}

Device DescribeDevice(const std::string& version, const std::string& os_version,
                      const std::filesystem::path& id_file, deviceid::Resolver& resolver) {
  Device d{.version = version,
           .platform = std::string(BuildPlatform()),
           .arch = std::string(BuildArch()),
           .os_version = os_version,
           .device_id = resolver.Resolve().id};
  if (auto at = ModTime(id_file)) d.installed_at = FormatRFC3339Nano(*at);
  return d;
}

GitSnapshot GitSnapshotOf(const gitsnapshot::Stats& s) {
  return {.snapshots_taken = s.snapshots_taken,
          .deltas_produced = s.deltas_produced,
          .degradations = s.degradations,
          .failures = s.failures,
          .emits_suppressed = s.emits_suppressed,
          .passes_truncated = s.passes_truncated,
          .flushes_curtailed = s.flushes_curtailed,
          .worktrees_retired = s.worktrees_retired,
          .flushes_abandoned = s.flushes_abandoned,
          .settles_abandoned = s.settles_abandoned,
          .observations_dropped = s.observations_dropped};
}

}  // namespace tolvin::healthreport
