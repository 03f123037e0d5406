/*
 * Turns the state behind the Deps callbacks into one health Report: named checks, an overall
 * status and blocks of figures. Compute calls the sources and passes what they give to small
 * functions, which pick pass, warn or fail and word the detail; Rollup then derives the status
 * from the finished list. A source that is not set either yields a warning that reads
 * "unavailable" or leaves its check out, depending on the check. DepsReporter holds a Deps and
 * computes a new report per call, so nothing is cached here between reports.
 */
#include "pipeline/healthreport/compute.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/format.h"

namespace tolvin::healthreport {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUnavailable = "unavailable";
constexpr std::int64_t kMiB = 1048576;
// A wedge this old or older no longer counts.
constexpr Clock::Duration kWedgeWindow = 24h;

// The tick count goes into age_ns unconverted, which relies on Clock::Duration counting
// nanoseconds. Checks with no meaningful age leave it at zero.
Check Make(std::string_view name, std::string_view status, std::string detail,
           Clock::Duration age = Clock::Duration{0}) {
  return Check{.name = std::string(name),
               .status = std::string(status),
               .detail = std::move(detail),
               .age_ns = age.count()};
}

// An unset source gives a warning and not a failure: the state is unknown, not known to be bad.
Check Unavailable(std::string_view name) { return Make(name, kWarn, std::string(kUnavailable)); }

// The separator goes in only once `out` has text, so an empty list gives an empty string and a
// single part stands alone.
std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// To the nearest second, halves away from zero.
std::string RoundedDuration(Clock::Duration d) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  std::int64_t ns = d.count();
  std::int64_t s = ns / kSecond;
  // The remainder takes the sign of `ns`, hence one test for each direction. 1.5 s gives s = 1 and
  // rest = 500,000,000, so 2 s; -1.5 s gives s = -1 and rest = -500,000,000, so -2 s; 1.4 s stays
  // at 1 s.
  std::int64_t rest = ns % kSecond;
  if (rest >= kSecond / 2) ++s;
  if (rest <= -kSecond / 2) --s;
  return FormatDuration(std::chrono::seconds(s));
}

// Adds up the counts of all reasons, zero for an empty map. FormatReasons, by contrast, leaves out
// reasons whose count is not positive.
std::int64_t Sum(const std::map<std::string, std::int64_t>& m) {
  std::int64_t total = 0;
  for (const auto& [reason, n] : m) total += n;
  return total;
}

// A default-constructed time means "not set" throughout: TimeText renders it as empty text,
// WorkerWedge reads it as no wedge, and DeliveryLossDetail then omits the "last" note.
bool IsZero(Clock::WallTime t) { return t == Clock::WallTime{}; }

std::string TimeText(Clock::WallTime t) { return IsZero(t) ? "" : FormatRFC3339Nano(t); }

// `detected` is null without a tool source.
std::pair<Check, Check> ToolChecks(const std::vector<ToolState>* detected) {
  // Null and empty differ: null means nobody could be asked, so both checks are unavailable, while
  // an empty list was really detected and warns about the catalog, with the version check passing
  // at "0 resolved".
  if (detected == nullptr) return {Unavailable("capture_wiring"), Unavailable("tool_versions")};
  const std::vector<ToolState>& tools = *detected;
  Check wiring;
  if (tools.empty()) {
    wiring = Make("capture_wiring", kWarn, "no supported tools in catalog");
  } else {
    std::vector<std::string> unwired;
    std::vector<std::string> idle;
    for (const ToolState& t : tools) {
      // An unwired tool is listed only as unwired, even when it also has a problem, so no tool
      // appears twice in the detail.
      if (!t.wired) {
        unwired.push_back(t.slug);
      } else if (!t.problem.empty()) {
        idle.push_back(fmt::format("{} wired, not capturing: {}", t.slug, t.problem));
      }
    }
    // Either kind of fault fails the check. With three tools, `a` unwired and `b` wired with
    // problem `x`, the detail reads "1 of 3 tools unwired: a; b wired, not capturing: x".
    std::vector<std::string> faults;
    if (!unwired.empty()) {
      faults.push_back(fmt::format("{} of {} tools unwired: {}", unwired.size(), tools.size(),
                                   Join(unwired, ", ")));
    }
    faults.insert(faults.end(), idle.begin(), idle.end());
    wiring = faults.empty()
                 ? Make("capture_wiring", kPass, fmt::format("all {} tools wired", tools.size()))
                 : Make("capture_wiring", kFail, Join(faults, "; "));
  }
  int resolved = 0;
  std::vector<std::string> unresolved;
  for (const ToolState& t : tools) {
    // A tool whose version was not seen counts neither as resolved nor as unresolved, so the two
    // figures can add up to less than the number of tools. Seen but empty is what counts as
    // unresolved.
    if (!t.version_seen) continue;
    if (t.version.empty()) {
      unresolved.push_back(t.slug);
    } else {
      ++resolved;
    }
  }
  Check versions = unresolved.empty()
                       ? Make("tool_versions", kPass, fmt::format("{} resolved", resolved))
                       : Make("tool_versions", kWarn,
                              fmt::format("{} resolved, {} unresolved: {}", resolved,
                                          unresolved.size(), Join(unresolved, ", ")));
  return {std::move(wiring), std::move(versions)};
}

Check WorkerLiveness(const std::function<std::vector<Worker>()>& workers_of) {
  constexpr std::string_view kName = "worker_liveness";
  if (!workers_of) return Unavailable(kName);
  std::vector<Worker> workers = workers_of();
  if (workers.empty()) return Make(kName, kWarn, "no workers registered");
  // The age reported is the largest of all workers, healthy ones included, so a passing check also
  // shows how long the slowest has gone.
  Clock::Duration age{0};
  std::vector<std::string> stale, looping;
  for (const Worker& w : workers) {
    age = std::max(age, w.age);
    // The two tests are independent: a worker that is both stale and crash-looping is named in
    // both lists.
    if (w.stale) stale.push_back(w.name);
    if (w.crash_looping) looping.push_back(w.name);
  }
  if (stale.empty() && looping.empty()) {
    return Make(kName, kPass, fmt::format("{} workers cycling", workers.size()), age);
  }
  std::vector<std::string> parts;
  if (!stale.empty()) parts.push_back("stalled: " + Join(stale, ", "));
  if (!looping.empty()) parts.push_back("crash-looping: " + Join(looping, ", "));
  return Make(kName, kFail, Join(parts, "; "), age);
}

Check HeartbeatFresh(const std::function<std::optional<Clock::Duration>()>& marker_age,
                     Clock::Duration stale_after) {
  constexpr std::string_view kName = "runspace_heartbeat_fresh";
  if (!marker_age) return Unavailable(kName);
  std::optional<Clock::Duration> age = marker_age();
  if (!age) return Make(kName, kWarn, "marker unreadable");
  // A zero or negative setting selects the default limit; it does not switch the check off.
  Clock::Duration limit = stale_after > Clock::Duration{0} ? stale_after : kDefaultMarkerStaleAfter;
  // An age equal to the limit is still fresh. Rounding touches only the text, so an age of 90.2 s
  // against a limit of 90 s warns and shows the same figure twice.
  if (*age > limit) {
    return Make(kName, kWarn,
                fmt::format("stale ({} > {})", RoundedDuration(*age), RoundedDuration(limit)),
                *age);
  }
  return Make(kName, kPass, "fresh", *age);
}

Check PolicySync(const std::function<PolicyState()>& policy, Clock::Duration stale_after) {
  constexpr std::string_view kName = "policy_sync";
  if (!policy) return Unavailable(kName);
  PolicyState state = policy();
  // The order of these tests matters. A fetch error before the first sync fails, and must be
  // caught before the plain unsynced case below, which passes. There is no sync to measure from
  // yet, so the age is how long fetching has been failing.
  if (!state.fetch_error.empty() && !state.Synced()) {
    // An enrolled device without its first policy holds every capture.
    return Make(kName, kFail,
                fmt::format("no organisation policy yet: the control plane cannot be reached "
                            "({}) for {}; captures are held in the spool and the oldest are "
                            "evicted by age",
                            state.fetch_error, RoundedDuration(state.failing_for)),
                state.failing_for);
  }
  if (!state.Synced()) return Make(kName, kPass, "baseline (no org policy pushed)");
  // Here a policy was synced earlier, so a fetch error only warns, and the age goes back to the
  // time since that last sync. This comes before the staleness test, so the error is what gets
  // shown when both apply.
  if (!state.fetch_error.empty()) {
    return Make(kName, kWarn,
                fmt::format("the control plane cannot be reached ({}) for {}; the last policy "
                            "stays in force",
                            state.fetch_error, RoundedDuration(state.failing_for)),
                state.last_sync_age);
  }
  Clock::Duration limit = stale_after > Clock::Duration{0} ? stale_after : kDefaultPolicyStaleAfter;
  if (state.last_sync_age > limit) {
    return Make(kName, kWarn,
                fmt::format("stale ({} > {})", RoundedDuration(state.last_sync_age),
                            RoundedDuration(limit)),
                state.last_sync_age);
  }
  return Make(kName, kPass, "current", state.last_sync_age);
}

Check PrivacyState(const std::optional<PrivacyFlags>& flags) {
  constexpr std::string_view kName = "privacy_state";
  // Only missing flags warn. Engaged privacy is a chosen state and passes, whoever enforces it.
  if (!flags) return Unavailable(kName);
  if (!flags->engaged) return Make(kName, kPass, "off");
  if (flags->organization) return Make(kName, kPass, "engaged — enforced by your organization");
  return Make(kName, kPass, "engaged — capture paused");
}

Check MemoryHeadroom(const std::function<std::optional<MemoryState>()>& memory) {
  constexpr std::string_view kName = "memory_headroom";
  if (!memory) return Unavailable(kName);
  std::optional<MemoryState> m = memory();
  // A set source that returns nothing means no limits are configured, which passes; that is
  // distinct from an unset source, which warns.
  if (!m) return Make(kName, kPass, "unbounded (memory limits disabled)");
  std::string detail =
      fmt::format("{} MiB of {} MiB ceiling", m->used_bytes / kMiB, m->ceiling_bytes / kMiB);
  // A soft limit of zero or less turns this test off. Usage exactly at the limit already warns.
  // The hard ceiling appears only in the text and does not affect the status.
  if (m->soft_limit_bytes > 0 && m->used_bytes >= m->soft_limit_bytes) {
    return Make(kName, kWarn, detail + ", over the soft limit — GC under pressure");
  }
  return Make(kName, kPass, std::move(detail));
}

Check GitCheck(const std::function<std::optional<gitbin::Binary>()>& git) {
  constexpr std::string_view kName = "git";
  if (!git) return Unavailable(kName);
  std::optional<gitbin::Binary> bin = git();
  // No result means git has not been needed so far, which is no fault; a lookup that found nothing
  // arrives instead as a Binary with an empty path.
  if (!bin) return Make(kName, kPass, "not used yet");
  std::string_view source = bin->configured ? "configured" : "from PATH";
  if (bin->path.empty()) {
    return Make(kName, kWarn,
                fmt::format("git not found ({}); tolvin needs {} or later", source, kRequiredGit));
  }
  // The path and the error are tested before the version is read, so the version figures below are
  // used only after a lookup that succeeded.
  if (!bin->err.ok()) {
    return Make(
        kName, kWarn,
        fmt::format("git version unknown ({}); tolvin needs {} or later", source, kRequiredGit));
  }
  const gitbin::Version& v = bin->version;
  std::string version = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  // This test has to precede Supported(): a git that passes both would otherwise be reported with
  // the partial-clone restriction.
  if (bin->NoLazyFetch()) return Make(kName, kPass, fmt::format("git {} ({})", version, source));
  if (bin->Supported()) {
    // Usable: only partial clones go without snapshots, as older git may
    // fetch from their promisor remote while it reads them.
    return Make(kName, kPass,
                fmt::format("git {} ({}); partial clones are not snapshotted (needs {})", version,
                            source, kPartialCloneGit));
  }
  return Make(kName, kWarn,
              fmt::format("git {} ({}) is unsupported; tolvin needs {} or later", version, source,
                          kRequiredGit));
}

Check WorkerWedge(const Wedge& w, Clock::WallTime now) {
  constexpr std::string_view kName = "worker_wedge";
  // An unset time must be ruled out before the subtraction, which would otherwise measure from the
  // clock's epoch. A wedge exactly 24 hours old already passes.
  if (IsZero(w.at)) return Make(kName, kPass, "no wedge in 24h");
  Clock::Duration age = now - w.at;
  if (age >= kWedgeWindow) return Make(kName, kPass, "no wedge in 24h");
  return Make(kName, kWarn, w.worker + " wedged at " + w.stuck_at, age);
}

// The loss part of the delivery check and whether it calls for a warning.
std::pair<std::string, bool> DeliveryLossDetail(const QueueStats& q) {
  // Two sets of counters are compared: lifetime totals, and those of the recent window. Recent
  // loss warns, and so do dead letters still retained; older loss with none retained is only
  // mentioned.
  const RecentLoss& r = q.recent;
  const std::int64_t dropped = Sum(q.spool_dropped);
  const std::int64_t recent_dropped = Sum(r.spool_dropped);
  const std::int64_t lifetime_total = q.undelivered_evicted + q.dead_lettered + dropped;
  const std::int64_t recent_total = r.undelivered_evicted + r.dead_lettered + recent_dropped;
  if (lifetime_total == 0 && recent_total == 0) return {"no loss", false};

  std::string lifetime =
      fmt::format("lifetime: evicted {}, dead-lettered {} (retained {}), spool dropped {}",
                  q.undelivered_evicted, q.dead_lettered, q.dead_letter_depth, dropped);
  if (dropped > 0) lifetime += " (" + FormatReasons(q.spool_dropped) + ")";

  // Unset times are the epoch and so lose to any later time in the maximum; if all three are unset
  // the result is unset too and the note is dropped.
  Clock::WallTime last =
      std::max({r.last_evicted_at, r.last_dead_lettered_at, r.last_spool_dropped_at});
  std::string last_text;
  if (!IsZero(last)) {
    last_text = " (last " + FormatRFC3339Nano(std::chrono::floor<std::chrono::seconds>(last)) + ")";
  }
  std::string window;
  // The cast cuts to whole hours, so a window of 90 minutes reads "(1h)". Without a positive
  // window the text names none.
  if (r.window > Clock::Duration{0}) {
    window =
        fmt::format(" ({}h)", std::chrono::duration_cast<std::chrono::hours>(r.window).count());
  }

  if (recent_total > 0) {
    std::vector<std::string> parts;
    if (r.undelivered_evicted > 0)
      parts.push_back(fmt::format("evicted {}", r.undelivered_evicted));
    if (r.dead_lettered > 0) parts.push_back(fmt::format("dead-lettered {}", r.dead_lettered));
    if (recent_dropped > 0) {
      parts.push_back(
          fmt::format("spool dropped {} ({})", recent_dropped, FormatReasons(r.spool_dropped)));
    }
    return {"recent loss" + window + ": " + Join(parts, ", ") + last_text + "; " + lifetime, true};
  }
  // With 3 records evicted long ago, nothing recent, no dead letters and a 24-hour window, this
  // gives "no recent loss (24h); lifetime: evicted 3, dead-lettered 0 (retained 0), spool dropped
  // 0" and no warning.
  if (q.dead_letter_depth <= 0) {
    return {"no recent loss" + window + "; " + lifetime + last_text, false};
  }
  return {fmt::format("dead-letter retained {}; no recent loss{}; {}{}", q.dead_letter_depth,
                      window, lifetime, last_text),
          true};
}

// Why delivery counts as failing now; empty while it does not: a route
// whose attempts keep failing, or records that wait while the queue stands
// still (a worker stuck, a store that no longer reads).
std::string DeliveryFailure(const QueueStats& q, const std::optional<RouteState>& route) {
  // Without route state there is no basis for a verdict, so even a deep queue does not count as
  // failing.
  if (!route) return "";
  // Both limits must be reached: a quick burst of failures is not enough until it has lasted, nor
  // is a long spell with few attempts.
  if (route->failures >= kRouteFailingAttempts && route->failing_for >= kRouteFailingAfter) {
    return fmt::format("route {} failing: {} attempts in a row for {}: {}", route->route,
                       route->failures, RoundedDuration(route->failing_for), route->last_error);
  }
  // An empty queue that does not move is merely idle, so the stall test needs waiting records. It
  // also catches a queue with no failed attempts at all, which the route test above cannot see.
  if (q.depth > 0 && route->since_moved >= kQueueStalledAfter) {
    std::string text = fmt::format("{} records waiting and nothing delivered for {}", q.depth,
                                   RoundedDuration(route->since_moved));
    if (route->failures > 0) text += fmt::format(" (last error: {})", route->last_error);
    return text;
  }
  return "";
}

Check Delivery(const QueueStats& q, const std::optional<RouteState>& route) {
  auto [loss, flagged] = DeliveryLossDetail(q);
  std::string detail = fmt::format("depth {} (in-flight {}), {}", q.depth, q.in_flight, loss);
  if (q.spool_sealed >= 1) {
    detail += fmt::format("; {} spool file(s) awaiting deletion", q.spool_sealed);
  }
  // What the damaged file held is kept there but no longer delivered.
  if (!q.store_moved_aside.empty()) {
    detail += fmt::format(
        "; the store file was damaged and moved aside to {} at the start; what it held was not "
        "delivered",
        q.store_moved_aside);
    flagged = true;
  }
  // A current failure overrides the warning flag, and its text goes first, with the depth and loss
  // figures kept after it.
  if (const std::string failure = DeliveryFailure(q, route); !failure.empty()) {
    return Make("delivery", kFail, failure + "; " + detail);
  }
  return Make("delivery", flagged ? kWarn : kPass, std::move(detail));
}

// Fails while the last drain failed: nothing captured reaches the store then.
Check IngestCheck(const IngestState& in) {
  constexpr std::string_view kName = "ingest";
  // While the spool cannot take entries every firing is lost before
  // anything reaches the loop.
  const std::string refusal =
      in.spool_refusal.empty() ? std::string()
      : in.spool_losses_uncounted
          ? fmt::format(
                "the spool cannot take entries: {}, nor its loss tally their count; firings are "
                "lost uncounted (each hook notes its loss in logs/hook-errors.log)",
                in.spool_refusal)
          : fmt::format(
                "the spool cannot take entries: {}; firings are lost (counted as spool "
                "drops)",
                in.spool_refusal);
  // The cases run from worst to mildest: a failed drain, a spool that refuses entries, then
  // holding. A drain failure also carries the refusal text, so neither hides the other.
  if (in.failing) {
    std::string retry = in.retry_in > Clock::Duration{0}
                            ? fmt::format("retry in {}", RoundedDuration(in.retry_in))
                            : std::string("retry at the next pass");
    std::string detail =
        fmt::format("last drain failed ({} in a row, {}): {}", in.failures, retry, in.error);
    if (!refusal.empty()) detail += "; " + refusal;
    return Make(kName, kFail, std::move(detail), in.failing_for);
  }
  if (!refusal.empty()) return Make(kName, kFail, refusal);
  // Holding warns only when entries are actually waiting, since those can be evicted by age; with
  // none spooled, the case below passes.
  if (in.holding && in.held_entries > 0) {
    std::string detail =
        fmt::format("holding {} spooled entries until the organisation's first policy arrives",
                    in.held_entries);
    if (in.evict_in) {
      detail += fmt::format("; the oldest is evicted by age in {}", RoundedDuration(*in.evict_in));
    }
    return Make(kName, kWarn, std::move(detail), in.holding_for);
  }
  if (in.holding) {
    return Make(kName, kPass, "holding for the organisation's first policy; nothing spooled",
                in.holding_for);
  }
  return Make(kName, kPass, "draining");
}

Check IdentityCheck(const IdentityState& id) {
  constexpr std::string_view kName = "identity";
  // An unreadable identity warns whether or not the device is enrolled; enrolment only changes the
  // consequence that is described.
  if (!id.unreadable.empty()) {
    return Make(kName, kWarn,
                fmt::format("{}; {}", id.unreadable,
                            id.enrolled ? "its values are ignored"
                                        : "this device runs unenrolled until it is fixed"));
  }
  return Make(kName, kPass, id.enrolled ? "enrolled" : "not enrolled");
}

// Fails while this daemon's supervisor keeps restarting it: a daemon that
// crashes again and again captures little, however well each run starts.
Check CrashLoopCheck(const CrashLoopState& loop) {
  // A negative exit code stands for an end by signal, so it is not printed as a number.
  const std::string how = loop.last_exit_code < 0
                              ? std::string("the last ended by a signal")
                              : fmt::format("the last with exit code {}", loop.last_exit_code);
  return Make("crash_loop", kFail,
              fmt::format("the daemon is crash-looping: {} failures in a row, {}; its supervisor "
                          "keeps restarting it",
                          loop.failures, how));
}

// Copies the counters into the report's form: per-reason drops get a total beside them, the window
// is cut to whole hours, and unset times become empty text. Designated initializers must follow
// the order in which the fields are declared.
Queue QueueBlock(const QueueStats& q) {
  const RecentLoss& r = q.recent;
  return Queue{
      .depth = q.depth,
      .in_flight = q.in_flight,
      .undelivered_evicted = q.undelivered_evicted,
      .deadlettered = q.dead_lettered,
      .deadletter_depth = q.dead_letter_depth,
      .event_counter = q.event_counter,
      .active_trace_count = q.active_trace_count,
      .spool_dropped = Sum(q.spool_dropped),
      .spool_dropped_by_reason = q.spool_dropped,
      .recent_loss =
          QueueRecentLoss{
              .window_hours = std::chrono::duration_cast<std::chrono::hours>(r.window).count(),
              .undelivered_evicted = r.undelivered_evicted,
              .deadlettered = r.dead_lettered,
              .spool_dropped = Sum(r.spool_dropped),
              .spool_dropped_by_reason = r.spool_dropped,
              .last_evicted_at = TimeText(r.last_evicted_at),
              .last_deadlettered_at = TimeText(r.last_dead_lettered_at),
              .last_spool_dropped_at = TimeText(r.last_spool_dropped_at)},
      .spool_lock_retries = q.spool_lock_retries,
      .spool_sealed = q.spool_sealed,
      .spool_unflushed = q.spool_unflushed,
      .undecodable_payloads = q.undecodable_payloads,
      .store_damaged = q.store_damaged};
}

// Keeps the sources and recomputes the report on every call. When a device callback is given, its
// answer replaces the stored device; otherwise the stored one is used.
class DepsReporter final : public Reporter {
 public:
  DepsReporter(Deps deps, std::function<Device()> device)
      : deps_(std::move(deps)), device_(std::move(device)) {}
  Report Compute(const Context& ctx) override {
    // The qualified name is needed because this member function hides the free function of the
    // same name.
    if (!device_) return healthreport::Compute(ctx, deps_);
    // The device is set on a copy, as `deps_` is const and stays the same from call to call.
    Deps deps = deps_;
    deps.device = device_();
    return healthreport::Compute(ctx, deps);
  }

 private:
  const Deps deps_;
  const std::function<Device()> device_;
};

}  // namespace

// Calls the sources and appends checks in a fixed order, which is the order they have in the
// report. Sources that feed both a check and a data block, such as privacy, tools and queue, are
// read once so that the two agree.
Report Compute(const Context& ctx, const Deps& deps) {
  std::optional<PrivacyFlags> privacy;
  if (deps.privacy) privacy = deps.privacy();

  std::vector<Check> checks;
  // One detection feeds both tool checks and the version list.
  std::vector<ToolState> tools;
  if (deps.tools) tools = deps.tools(ctx);
  // The pointer tells an unset source (null) apart from one that detected no tools (an empty
  // list).
  auto [wiring, versions] = ToolChecks(deps.tools ? &tools : nullptr);
  checks.push_back(std::move(wiring));
  checks.push_back(std::move(versions));
  checks.push_back(WorkerLiveness(deps.workers));
  checks.push_back(HeartbeatFresh(deps.marker_age, deps.marker_stale_after));
  // Read ahead of its own check because the policy check that follows may need the held entries
  // and their eviction time.
  std::optional<IngestState> ingest;
  if (deps.ingest) ingest = deps.ingest();
  checks.push_back(PolicySync(deps.policy, deps.policy_stale_after));
  // back() is the policy check just pushed, so nothing may be appended in between. Its failure
  // text ends with "the oldest are evicted by age", and this adds how many entries are held and
  // when the first of them goes.
  if (checks.back().status == kFail && ingest && ingest->holding && ingest->evict_in) {
    checks.back().detail += fmt::format(" (the oldest of {} held in {})", ingest->held_entries,
                                        RoundedDuration(*ingest->evict_in));
  }
  checks.push_back(PrivacyState(privacy));
  checks.push_back(MemoryHeadroom(deps.memory));
  checks.push_back(GitCheck(deps.git));
  // One reading of the clock serves both the wedge's age and generated_at.
  const Clock::WallTime now = deps.clock.WallNow();
  // From here on, a source that is not set leaves its check out and does not warn.
  if (deps.last_wedge) checks.push_back(WorkerWedge(deps.last_wedge(), now));
  std::optional<QueueStats> queue;
  if (deps.queue) queue = deps.queue();
  // A queue source may also return nothing, which drops both the delivery check and the queue
  // block. The route is asked only when there is a queue to judge.
  if (queue) {
    std::optional<RouteState> route;
    if (deps.route) route = deps.route();
    checks.push_back(Delivery(*queue, route));
  }
  if (ingest) checks.push_back(IngestCheck(*ingest));
  if (deps.identity) checks.push_back(IdentityCheck(deps.identity()));
  if (deps.crash_loop) {
    // This check exists only while a loop is reported, which is why CrashLoopCheck has no passing
    // case.
    if (std::optional<CrashLoopState> loop = deps.crash_loop()) {
      checks.push_back(CrashLoopCheck(*loop));
    }
  }

  Report report;
  // Rollup must run before the list is moved into the report.
  report.status = Rollup(checks);
  report.checks = std::move(checks);
  if (privacy) {
    report.privacy = privacy->engaged;
    report.privacy_org_enforced = privacy->organization;
  }
  report.device = deps.device;
  for (const ToolState& t : tools) {
    // Tools without a version are left out of this list; they still count in the tool checks.
    if (!t.version.empty()) report.tool_versions.push_back({.slug = t.slug, .version = t.version});
  }
  if (queue) report.queue = QueueBlock(*queue);
  if (deps.git_snapshot) report.git_snapshot = deps.git_snapshot();
  if (deps.lock_holders) report.lock_holders = deps.lock_holders();
  report.generated_at = FormatRFC3339Nano(now);
  return report;
}

std::shared_ptr<Reporter> NewReporter(Deps deps, std::function<Device()> device) {
  return std::make_shared<DepsReporter>(std::move(deps), std::move(device));
}

std::string FormatReasons(const std::map<std::string, std::int64_t>& reasons) {
  std::vector<std::string> parts;
  for (const auto& [reason, n] : reasons) {  // std::map orders by byte value.
    // Given a = 2, b = 0 and c = 1, the text is "a 2, c 1"; if no count is positive it is empty.
    if (n > 0) parts.push_back(fmt::format("{} {}", reason, n));
  }
  return Join(parts, ", ");
}

}  // namespace tolvin::healthreport
