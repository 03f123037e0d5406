// The daemon's components read in the health report's terms: one function
// per source of facts, each reading its component once. The report itself
// (compute.h) depends on none of these components; the wiring binds these
// functions into its Deps.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "pipeline/healthreport/compute.h"
#include "pipeline/healthreport/report.h"

namespace tolvin::catalog {
class Catalog;
}
namespace tolvin::toolversion {
class Cache;
}
namespace tolvin::log {
class Logger;
}
namespace tolvin::policy {
class Provider;
}
namespace tolvin::health {
class Registry;
}
namespace tolvin::store {
class Store;
}
namespace tolvin::delivery {
class Progress;
}
namespace tolvin::wedge {
class Watchdog;
}
namespace tolvin::resourcebounds {
struct Bounds;
}
namespace tolvin::deviceid {
class Resolver;
}
namespace tolvin::ingest {
class State;
}
namespace tolvin::cloud {
struct AuthView;
}

namespace tolvin::gitsnapshot {
struct Stats;
}
namespace tolvin::healthreport {

// The store keeps its recent-loss counters over this fixed window.
inline constexpr Clock::Duration kRecentLossWindow = std::chrono::hours(72);

// The catalog's tools with their wiring and the versions seen on the way.
// A tool that cannot tell, or whose probe fails, counts as wired: the report
// should not cry wolf over a probe of its own. `versions` and `logger` may
// be null.
std::vector<ToolState> DetectTools(const Context& ctx, const catalog::Catalog& catalog,
                                   const toolversion::Cache* versions, log::Logger* logger);

// The organisation policy's hash and the age of its last sync; empty before
// any policy.
PolicyState PolicyOf(const policy::Provider& provider, Clock& clock);
PrivacyFlags PrivacyOf(const policy::Provider& provider);

std::vector<Worker> WorkersOf(const health::Registry& registry);

// How long ago `path` was last modified; nullopt when it cannot be read.
std::optional<Clock::Duration> FileAge(const std::filesystem::path& path, Clock& clock);
std::optional<Clock::WallTime> ModTime(const std::filesystem::path& path);

// nullopt when the store cannot give its statistics.
std::optional<QueueStats> QueueOf(store::Store& store);

// How delivery on the primary route goes, as the delivery worker told
// `progress`; nullopt before it was told anything.
std::optional<RouteState> RouteOf(const delivery::Progress& progress);

// The git-snapshot capturer's counters, one for one.
GitSnapshot GitSnapshotOf(const gitsnapshot::Stats& stats);
Wedge WedgeOf(const wedge::Watchdog& dog);
// nullopt when memory is not bounded at all.
std::optional<MemoryState> MemoryOf(const resourcebounds::Bounds& bounds);

// The ingest loop's condition as of the clock's wall time; while it holds
// for the first policy, the entries waiting in `spool` are counted (0 when
// it cannot be listed).
// With a positive `cap_age` (the spool's age cap), a holding spool also
// tells how long until its oldest entry is evicted.
IngestState IngestOf(const ingest::State& state, const std::filesystem::path& spool, Clock& clock,
                     Clock::Duration cap_age = Clock::Duration{0});

// Whether the device is enrolled, and why an identity file was passed over.
IdentityState IdentityStateOf(const cloud::AuthView& v);

// The crash loop a supervisor records in `file` (the run directory's
// "crash-loop"); nullopt when there is none, or it cannot be read.
std::optional<CrashLoopState> CrashLoopOf(const std::filesystem::path& file);

// The device block; `id_file`'s modification time is the install time.
Device DescribeDevice(const std::string& version, const std::string& os_version,
                      const std::filesystem::path& id_file, deviceid::Resolver& resolver);

}  // namespace tolvin::healthreport
