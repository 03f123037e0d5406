// Computing the health report from narrow readers, one per source of facts,
// so that this module depends on none of the components it reports on; the
// daemon's wiring adapts its components to these readers.
//
// Compute touches nothing shared but the readers, and each reader relies on
// its own source's guard, so reports may be computed on several threads at
// once.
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
#include "intake/gitbin/gitbin.h"
#include "pipeline/healthreport/report.h"

namespace tolvin::healthreport {

using namespace std::chrono_literals;

inline constexpr Clock::Duration kDefaultPolicyStaleAfter = 24h;
inline constexpr Clock::Duration kDefaultMarkerStaleAfter = 60s;
// The git release the program needs, as the checks print it.
inline constexpr std::string_view kRequiredGit = "2.45";

struct ToolState {
  std::string slug = {};
  bool wired = false;
  std::string version = {};
  bool version_seen = false;  // A version was ever recorded, possibly empty.
};

class Detector {
 public:
  virtual ~Detector() = default;
  virtual std::vector<ToolState> Tools(const Context& ctx) = 0;
};

struct PolicyState {
  std::string hash = {};             // Empty when no organisation policy was ever received.
  Clock::Duration last_sync_age{0};  // 0 when there was no sync.
  bool Synced() const { return !hash.empty(); }
};

struct PrivacyFlags {
  bool engaged = false;  // Any source.
  bool user = false;
  bool organization = false;
};

class PolicyReader {
 public:
  virtual ~PolicyReader() = default;
  virtual PolicyState Policy() = 0;
  virtual PrivacyFlags PrivacyStatus() = 0;
};

struct Worker {
  std::string name = {};
  bool stale = false;
  bool crash_looping = false;
  Clock::Duration age{0};  // Since the last beat.
  Clock::Duration stale_after{0};
};

class Liveness {
 public:
  virtual ~Liveness() = default;
  virtual std::vector<Worker> Workers() = 0;
};

class Marker {
 public:
  virtual ~Marker() = default;
  // The heartbeat marker's age; nullopt when it cannot be read.
  virtual std::optional<Clock::Duration> Age() = 0;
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
};

class StoreStats {
 public:
  virtual ~StoreStats() = default;
  // nullopt when the statistics are unavailable.
  virtual std::optional<QueueStats> Queue() = 0;
};

class GitSnapshotReader {
 public:
  virtual ~GitSnapshotReader() = default;
  virtual std::optional<GitSnapshot> GitSnapshotStats() = 0;
};

class LockHolderReader {
 public:
  virtual ~LockHolderReader() = default;
  virtual std::optional<LockHolders> LockHolderStats() = 0;
};

struct Wedge {
  Clock::WallTime at{};  // The zero time (the epoch) when there was none.
  std::string worker = {};
  std::string stuck_at = {};
};

class WedgeReader {
 public:
  virtual ~WedgeReader() = default;
  virtual Wedge LastWedge() = 0;
};

struct MemoryState {
  std::int64_t used_bytes = 0;
  std::int64_t soft_limit_bytes = 0;
  std::int64_t ceiling_bytes = 0;
};

class MemoryReader {
 public:
  virtual ~MemoryReader() = default;
  // nullopt when memory is not bounded at all.
  virtual std::optional<MemoryState> Memory() = 0;
};

class GitReader {
 public:
  virtual ~GitReader() = default;
  // nullopt until an executable was resolved.
  virtual std::optional<gitbin::Binary> Git() = 0;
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
};

class IngestReader {
 public:
  virtual ~IngestReader() = default;
  virtual IngestState Ingest() = 0;
};

struct IdentityState {
  bool enrolled = false;
  // Why an identity file was passed over, naming it; empty when none was.
  std::string unreadable = {};
};

class IdentityReader {
 public:
  virtual ~IdentityReader() = default;
  virtual IdentityState Identity() = 0;
};

// Every reader may be null: its check then warns "unavailable", or is left
// out with its block (wedge, store, git snapshot, lock holders, ingest,
// identity).
struct Deps {
  std::shared_ptr<Detector> detector = {};
  std::shared_ptr<PolicyReader> policy = {};
  std::shared_ptr<Liveness> liveness = {};
  std::shared_ptr<Marker> marker = {};
  std::shared_ptr<StoreStats> store = {};
  std::shared_ptr<GitSnapshotReader> git_snapshot = {};
  std::shared_ptr<LockHolderReader> lock_holders = {};
  std::shared_ptr<WedgeReader> wedge = {};
  std::shared_ptr<MemoryReader> memory = {};
  std::shared_ptr<GitReader> git = {};
  std::shared_ptr<IngestReader> ingest = {};
  std::shared_ptr<IdentityReader> identity = {};
  Device device = {};
  Clock::Duration policy_stale_after{0};  // 0 or less: kDefaultPolicyStaleAfter.
  Clock::Duration marker_stale_after{0};  // 0 or less: kDefaultMarkerStaleAfter.
  Clock* clock = nullptr;                 // Null: the real clock.
};

// The report from `deps`; never fails.
Report Compute(const Context& ctx, const Deps& deps);

// A Reporter over fixed `deps`; `device`, when set, gives a fresh device
// block for every report.
std::shared_ptr<Reporter> NewReporter(Deps deps, std::function<Device()> device = {});

// The positive counts as "reason count", ascending by reason, joined by ", ".
std::string FormatReasons(const std::map<std::string, std::int64_t>& reasons);

}  // namespace tolvin::healthreport
