// The device health report as it travels: an ordered list of named checks,
// each "pass", "warn" or "fail" with a detail and an age, rolled up into an
// overall status "ok", "warning" or "critical", with the device block and the
// queue, git-snapshot and lock-holder blocks. The daemon computes it; the
// control socket serves it as JSON; `status` renders or prints it.
//
// Times are held as their RFC 3339 text, because the report's zero time
// ("0001-01-01T00:00:00Z") lies outside what a clock's time point holds.
// Durations are integer nanoseconds. Plain values; thread-compatible.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "json/json.h"

namespace tolvin::healthreport {

inline constexpr std::string_view kOk = "ok";
inline constexpr std::string_view kWarning = "warning";
inline constexpr std::string_view kCritical = "critical";

inline constexpr std::string_view kPass = "pass";
inline constexpr std::string_view kWarn = "warn";
inline constexpr std::string_view kFail = "fail";

// The zero time of the report's JSON.
inline constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

struct Check {
  std::string name = {};
  std::string status = {};  // kPass, kWarn or kFail.
  std::string detail = {};
  std::int64_t age_ns = 0;  // How old the fact behind the check is; 0: unknown.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Check::name), json::Field("status", &Check::status),
                        json::Field("detail", &Check::detail, json::kOmitEmpty),
                        json::Field("age", &Check::age_ns, json::kOmitEmpty));
  }
};

struct Device {
  std::string version = {};
  std::string platform = {};
  std::string arch = {};
  std::string os_version = {};
  std::string installed_at = std::string(kZeroTime);
  std::string device_id = {};
  // Where events go now: the local file, or the control plane's logs URL
  // while the device holds a token.
  std::string delivery = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("version", &Device::version, json::kOmitEmpty),
                        json::Field("platform", &Device::platform, json::kOmitEmpty),
                        json::Field("arch", &Device::arch, json::kOmitEmpty),
                        json::Field("os_version", &Device::os_version, json::kOmitEmpty),
                        json::Field("installed_at", &Device::installed_at),
                        json::Field("device_id", &Device::device_id, json::kOmitEmpty),
                        json::Field("delivery", &Device::delivery, json::kOmitEmpty));
  }
};

struct ToolVersion {
  std::string slug = {};
  std::string version = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("slug", &ToolVersion::slug),
                        json::Field("version", &ToolVersion::version));
  }
};

struct QueueRecentLoss {
  std::int64_t window_hours = 0;
  std::int64_t undelivered_evicted = 0;
  std::int64_t deadlettered = 0;
  std::int64_t spool_dropped = 0;
  std::map<std::string, std::int64_t> spool_dropped_by_reason = {};
  std::string last_evicted_at = {};
  std::string last_deadlettered_at = {};
  std::string last_spool_dropped_at = {};
  static constexpr auto JsonFields() {
    using R = QueueRecentLoss;
    return json::Fields(
        json::Field("window_hours", &R::window_hours),
        json::Field("undelivered_evicted", &R::undelivered_evicted),
        json::Field("deadlettered", &R::deadlettered),
        json::Field("spool_dropped", &R::spool_dropped),
        json::Field("spool_dropped_by_reason", &R::spool_dropped_by_reason, json::kOmitEmpty),
        json::Field("last_evicted_at", &R::last_evicted_at, json::kOmitEmpty),
        json::Field("last_deadlettered_at", &R::last_deadlettered_at, json::kOmitEmpty),
        json::Field("last_spool_dropped_at", &R::last_spool_dropped_at, json::kOmitEmpty));
  }
};

struct Queue {
  std::int64_t depth = 0;
  std::int64_t in_flight = 0;
  std::int64_t undelivered_evicted = 0;
  std::int64_t deadlettered = 0;
  std::int64_t deadletter_depth = 0;
  std::uint64_t event_counter = 0;
  std::int64_t active_trace_count = 0;
  std::int64_t spool_dropped = 0;
  std::map<std::string, std::int64_t> spool_dropped_by_reason = {};
  QueueRecentLoss recent_loss = {};
  std::int64_t spool_lock_retries = 0;
  std::int64_t spool_sealed = 0;
  // Entries hooks renamed into place unflushed when their time ran out
  // during the flush: delivered, at risk only from a power loss just then.
  std::int64_t spool_unflushed = 0;
  // Hook payloads that did not decode (cut short, nested too deep):
  // delivered marked undecodable, with what could still be read.
  std::int64_t undecodable_payloads = 0;
  // Store files found damaged and moved aside in this home, all-time (what
  // they held was not delivered).
  std::int64_t store_damaged = 0;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("depth", &Queue::depth), json::Field("in_flight", &Queue::in_flight),
        json::Field("undelivered_evicted", &Queue::undelivered_evicted),
        json::Field("deadlettered", &Queue::deadlettered),
        json::Field("deadletter_depth", &Queue::deadletter_depth),
        json::Field("event_counter", &Queue::event_counter),
        json::Field("active_trace_count", &Queue::active_trace_count),
        json::Field("spool_dropped", &Queue::spool_dropped),
        json::Field("spool_dropped_by_reason", &Queue::spool_dropped_by_reason, json::kOmitEmpty),
        json::Field("recent_loss", &Queue::recent_loss),
        json::Field("spool_lock_retries", &Queue::spool_lock_retries),
        json::Field("spool_sealed", &Queue::spool_sealed),
        json::Field("spool_unflushed", &Queue::spool_unflushed),
        json::Field("undecodable_payloads", &Queue::undecodable_payloads),
        json::Field("store_damaged", &Queue::store_damaged));
  }
};

struct GitSnapshot {
  std::int64_t snapshots_taken = 0;
  std::int64_t deltas_produced = 0;
  std::int64_t degradations = 0;
  std::int64_t failures = 0;
  std::int64_t emits_suppressed = 0;
  std::int64_t passes_truncated = 0;
  std::int64_t flushes_curtailed = 0;
  std::int64_t worktrees_retired = 0;
  std::int64_t flushes_abandoned = 0;
  std::int64_t settles_abandoned = 0;
  std::int64_t observations_dropped = 0;
  static constexpr auto JsonFields() {
    using G = GitSnapshot;
    return json::Fields(json::Field("snapshots_taken", &G::snapshots_taken),
                        json::Field("deltas_produced", &G::deltas_produced),
                        json::Field("degradations", &G::degradations),
                        json::Field("failures", &G::failures),
                        json::Field("emits_suppressed", &G::emits_suppressed),
                        json::Field("passes_truncated", &G::passes_truncated),
                        json::Field("flushes_curtailed", &G::flushes_curtailed),
                        json::Field("worktrees_retired", &G::worktrees_retired),
                        json::Field("flushes_abandoned", &G::flushes_abandoned),
                        json::Field("settles_abandoned", &G::settles_abandoned),
                        json::Field("observations_dropped", &G::observations_dropped));
  }
};

struct LockHolders {
  std::int64_t lookups = 0;
  std::vector<std::string> holders = {};
  std::string last_unavailable = {};
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("lookups", &LockHolders::lookups),
        json::Field("holders", &LockHolders::holders, json::kOmitEmpty),
        json::Field("last_unavailable", &LockHolders::last_unavailable, json::kOmitEmpty));
  }
};

struct Report {
  std::string status = {};  // kOk, kWarning or kCritical.
  std::vector<Check> checks = {};
  bool privacy = false;
  bool privacy_org_enforced = false;
  Device device = {};
  std::vector<ToolVersion> tool_versions = {};
  std::optional<Queue> queue = {};
  std::optional<GitSnapshot> git_snapshot = {};
  std::optional<LockHolders> lock_holders = {};
  std::string generated_at = std::string(kZeroTime);
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("status", &Report::status), json::Field("checks", &Report::checks),
        json::Field("privacy", &Report::privacy),
        json::Field("privacy_org_enforced", &Report::privacy_org_enforced, json::kOmitEmpty),
        json::Field("device", &Report::device),
        json::Field("tool_versions", &Report::tool_versions, json::kOmitEmpty),
        json::Field("queue", &Report::queue, json::kOmitEmpty),
        json::Field("git_snapshot", &Report::git_snapshot, json::kOmitEmpty),
        json::Field("lock_holders", &Report::lock_holders, json::kOmitEmpty),
        json::Field("generated_at", &Report::generated_at));
  }
};

// The overall status of `checks`: "critical" when any check fails, else
// "warning" when any warns, else "ok".
std::string Rollup(const std::vector<Check>& checks);

// The OTLP severity number of an overall status: 13 for "warning", 17 for
// "critical", else 9.
int OTelSeverityNumber(std::string_view status);

// Computes the report on demand. Safe to call from several threads.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual Report Compute(const Context& ctx) = 0;
};

// The platform the program was built for, as "<os>/<arch>" and the arch
// alone ("linux/amd64", "amd64"; "linux/arm64", "arm64").
std::string_view BuildPlatform();
std::string_view BuildArch();

}  // namespace tolvin::healthreport
