// Computing the health report from narrow sources of facts, one callable
// each, so that this module depends on none of the components it reports on;
// sources.h reads the daemon's components in these terms.
//
// Compute touches nothing shared but the sources, and each source relies on
// its own component's guard, so reports may be computed on several threads
// at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "git/gitbin/gitbin.h"
#include "pipeline/healthreport/report.h"

namespace tolvin::healthreport {

using namespace std::chrono_literals;

inline constexpr Clock::Duration kDefaultPolicyStaleAfter = 24h;
inline constexpr Clock::Duration kDefaultMarkerStaleAfter = 60s;
// The git release the program needs, as the checks print it.
inline constexpr std::string_view kRequiredGit = "2.32";
// The git release from which partial clones are snapshotted too.
inline constexpr std::string_view kPartialCloneGit = "2.45";

struct ToolState {
  std::string slug = {};
  bool wired = false;
  std::string version = {};
  bool version_seen = false;  // A version was ever recorded, possibly empty.
  // Wired, but the tool will not run the hooks: why, and the fix.
  std::string problem = {};
};

struct PolicyState {
  std::string hash = {};             // Empty when no organisation policy was ever received.
  Clock::Duration last_sync_age{0};  // 0 when there was no sync.
  std::string fetch_error = {};      // The latest fetch failure since the last sync.
  Clock::Duration failing_for{0};    // Since the first failure of that run.
  bool Synced() const { return !hash.empty(); }
};

struct PrivacyFlags {
  bool engaged = false;  // Any source.
  bool user = false;
  bool organization = false;
};

struct Worker {
  std::string name = {};
  bool stale = false;
  bool crash_looping = false;
  Clock::Duration age{0};  // Since the last beat.
  Clock::Duration stale_after{0};
};

// Times below are the zero time (the epoch) when there was no such loss.
struct RecentLoss {
  Clock::Duration window{0};
  std::int64_t undelivered_evicted = 0;
  std::int64_t dead_lettered = 0;
  std::map<std::string, std::int64_t> spool_dropped = {};
  Clock::WallTime last_evicted_at{};
  Clock::WallTime last_dead_lettered_at{};
  Clock::WallTime last_spool_dropped_at{};
};

struct QueueStats {
  std::int64_t depth = 0;
  std::int64_t in_flight = 0;
  std::int64_t undelivered_evicted = 0;
  std::int64_t dead_lettered = 0;
  std::int64_t dead_letter_depth = 0;
  std::uint64_t event_counter = 0;
  std::int64_t active_trace_count = 0;
  std::map<std::string, std::int64_t> spool_dropped = {};
  RecentLoss recent = {};
  std::int64_t spool_lock_retries = 0;
  std::int64_t spool_sealed = 0;
  // Where this daemon's start moved a damaged store file aside; empty: it
  // did not.
  std::string store_moved_aside = {};
  // Store files moved aside as damaged in this home, all-time.
  std::int64_t store_damaged = 0;
  std::int64_t spool_unflushed = 0;
  std::int64_t undecodable_payloads = 0;
};

// How delivery on the primary route goes (the delivery worker's view).
struct RouteState {
  std::string route = {};
  int failures = 0;                // Attempts failed in a row.
  std::string last_error = {};     // The last one's error.
  Clock::Duration failing_for{0};  // Since the first of them.
  Clock::Duration since_moved{0};  // Since the queue last moved.
};

// Delivery fails once this many attempts in a row failed over at least
// kRouteFailingAfter; a single failure is a retry, not a failing route.
inline constexpr int kRouteFailingAttempts = 3;
inline constexpr Clock::Duration kRouteFailingAfter = 60s;
// Records that wait while the queue has not moved for this long: delivery
// is stalled, whatever the route says.
inline constexpr Clock::Duration kQueueStalledAfter = 5min;

struct Wedge {
  Clock::WallTime at{};  // The zero time (the epoch) when there was none.
  std::string worker = {};
  std::string stuck_at = {};
};

struct MemoryState {
  std::int64_t used_bytes = 0;
  std::int64_t soft_limit_bytes = 0;
  std::int64_t ceiling_bytes = 0;
};

struct IngestState {
  bool failing = false;            // The last drain failed.
  std::string error = {};          // Its error.
  int failures = 0;                // Drains failed in a row.
  Clock::Duration failing_for{0};  // Since the first of them.
  Clock::Duration retry_in{0};     // Until the next try; 0: at the next wake.
  bool holding = false;            // Waiting for the organisation's first policy.
  Clock::Duration holding_for{0};
  std::int64_t held_entries = 0;  // Spooled entries waiting while holding.
  // Until the oldest held entry is evicted by age; unknown when absent.
  std::optional<Clock::Duration> evict_in = {};
  // Why the spool cannot take the hooks' entries now; empty while it can.
  std::string spool_refusal = {};
  // Nor can the hooks count what they lose meanwhile.
  bool spool_losses_uncounted = false;
};

// A supervisor restarting this daemon after failures in a row.
struct CrashLoopState {
  int failures = 0;
  int last_exit_code = 0;  // -1: ended by a signal.
};

struct IdentityState {
  bool enrolled = false;
  // Why an identity file was passed over, naming it; empty when none was.
  std::string unreadable = {};
};

// Every source may be empty: its check then warns "unavailable", or is left
// out with its block (wedge, store, git snapshot, lock holders, ingest,
// identity). The crash-loop check is there only during a crash loop.
struct Deps {
  std::function<std::vector<ToolState>(const Context& ctx)> tools = {};
  std::function<PolicyState()> policy = {};
  std::function<PrivacyFlags()> privacy = {};
  std::function<std::vector<Worker>()> workers = {};
  // The heartbeat marker's age; nullopt when it cannot be read.
  std::function<std::optional<Clock::Duration>()> marker_age = {};
  // nullopt when the statistics are unavailable.
  std::function<std::optional<QueueStats>()> queue = {};
  // nullopt while no delivery worker reports.
  std::function<std::optional<RouteState>()> route = {};
  std::function<std::optional<GitSnapshot>()> git_snapshot = {};
  std::function<std::optional<LockHolders>()> lock_holders = {};
  std::function<Wedge()> last_wedge = {};
  // nullopt when memory is not bounded at all.
  std::function<std::optional<MemoryState>()> memory = {};
  // nullopt until an executable was resolved.
  std::function<std::optional<gitbin::Binary>()> git = {};
  std::function<IngestState()> ingest = {};
  std::function<IdentityState()> identity = {};
  // nullopt unless a supervisor is restarting a crash-looping daemon.
  std::function<std::optional<CrashLoopState>()> crash_loop = {};
  Device device = {};
  Clock::Duration policy_stale_after{0};  // 0 or less: kDefaultPolicyStaleAfter.
  Clock::Duration marker_stale_after{0};  // 0 or less: kDefaultMarkerStaleAfter.
  Clock& clock = Clock::Real();           // Must outlive every report.
};

// The report from `deps`; never fails.
Report Compute(const Context& ctx, const Deps& deps);

// A Reporter over fixed `deps`; `device`, when set, gives a fresh device
// block for every report.
std::shared_ptr<Reporter> NewReporter(Deps deps, std::function<Device()> device = {});

// The positive counts as "reason count", ascending by reason, joined by ", ".
std::string FormatReasons(const std::map<std::string, std::int64_t>& reasons);

}  // namespace tolvin::healthreport
