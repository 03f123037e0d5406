/*
 * Drives Compute with small fake readers and a fixed clock, and pins the status, detail, age and
 * JSON that come out. The fixture holds one Deps; a test fills in a reader, calls Run, and
 * inspects the Report by position or by check name. Readers left unset still yield eight checks
 * that warn as unavailable, so the overall status is "warning" at least, and an optional check
 * under test lands at index 8. Deps lives as long as the fixture, so a reader set early in a test
 * stays set for its later runs. The closing tests cover the reporter's device block and the
 * severity and reason helpers without the fixture.
 */
#include "pipeline/healthreport/compute.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/fake_clock.h"

namespace tolvin::healthreport {
namespace {

using namespace std::chrono_literals;

// Counts its calls so that ToolChecks can require a single scan per report, although wiring,
// versions and the tool_versions block all draw on the result.
struct FakeDetector {
  std::vector<ToolState> tools;
  int calls = 0;
  std::vector<ToolState> Tools(const Context&) {
    ++calls;
    return tools;
  }
};
// Serves two readers from one object: policy_sync uses the state and privacy_state uses the flags.
// Tests fill in just the half they look at and leave the other at its defaults.
struct FakePolicy {
  PolicyState state;
  PrivacyFlags flags;
  PolicyState Policy() { return state; }
  PrivacyFlags PrivacyStatus() { return flags; }
};
struct FakeLiveness {
  std::vector<Worker> workers;
  std::vector<Worker> Workers() { return workers; }
};
// An empty age stands for a marker that cannot be read, which is a different case from the reader
// itself being unset.
struct FakeMarker {
  std::optional<Clock::Duration> age;
  std::optional<Clock::Duration> Age() { return age; }
};
// Empty stats mean the store is unavailable; Compute then drops the delivery check and the queue
// block instead of warning.
struct FakeStore {
  std::optional<QueueStats> stats;
  std::optional<QueueStats> Queue() { return stats; }
};
// A default-constructed Wedge means that no wedge was recorded, so the fake needs no optional.
struct FakeWedge {
  Wedge wedge;
  Wedge LastWedge() { return wedge; }
};
// An empty state means memory limits are disabled, which passes; an unset reader warns as
// "unavailable" instead.
struct FakeMemory {
  std::optional<MemoryState> state;
  std::optional<MemoryState> Memory() { return state; }
};
// An empty binary means git has not been needed yet, which passes. A binary with an empty path
// means that git was looked for and not found, which warns.
struct FakeGit {
  std::optional<gitbin::Binary> bin;
  std::optional<gitbin::Binary> Git() { return bin; }
};
struct FakeIngest {
  IngestState state;
  IngestState Ingest() { return state; }
};
struct FakeIdentity {
  IdentityState state;
  IdentityState Identity() { return state; }
};
struct FakeSnapshots {
  std::optional<GitSnapshot> stats;
  std::optional<GitSnapshot> GitSnapshotStats() { return stats; }
};

// Dereferences the parse result unchecked, so pass it valid RFC 3339 literals only.
Clock::WallTime At(std::string_view text) { return *ParseRFC3339Nano(text); }

// GoogleTest builds a new fixture for each test, so readers set in one test do not leak into
// another, but they do carry over between the loop iterations of a single test.
class ComputeTest : public ::testing::Test {
 protected:
  ComputeTest() { clock_.SetWall(At("2026-03-02T12:00:00Z")); }
  Report Run() { return Compute(Context::Background(), deps_); }
  // Returns a copy, so it can be called on the temporary from Run(). A missing name records a
  // non-fatal failure and yields an empty Check, because the ASSERT macros cannot be used in a
  // function that returns a value; the comparisons that follow then fail as well.
  Check Find(const Report& r, std::string_view name) {
    for (const Check& c : r.checks) {
      if (c.name == name) return c;
    }
    ADD_FAILURE() << "no check " << name;
    return {};
  }
  // Must stay declared before deps_, whose initialiser uses it; members are constructed in
  // declaration order.
  test::FakeClock clock_;
  Deps deps_{.clock = clock_};
};

// Pins the order of the eight checks that are there even with no reader set. Other tests rely on
// it: they read tools at index 0 and 1, and an optional check at index 8.
TEST_F(ComputeTest, AllReadersAbsent) {
  Report r = Run();
  ASSERT_EQ(r.checks.size(), 8u);
  const char* names[] = {
      "capture_wiring", "tool_versions", "worker_liveness", "runspace_heartbeat_fresh",
      "policy_sync",    "privacy_state", "memory_headroom", "git"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(r.checks[i].name, names[i]);
    EXPECT_EQ(r.checks[i].status, "warn");
    EXPECT_EQ(r.checks[i].detail, "unavailable");
    EXPECT_EQ(r.checks[i].age_ns, 0);
  }
  EXPECT_EQ(r.status, "warning");
  EXPECT_FALSE(r.privacy);
  EXPECT_FALSE(r.queue || r.git_snapshot || r.lock_holders);
  EXPECT_TRUE(r.tool_versions.empty());
  EXPECT_EQ(r.generated_at, "2026-03-02T12:00:00Z");
  auto text = json::Encode(r);
  ASSERT_TRUE(text.ok());
  // An empty tool list is left out of the JSON altogether, whereas an unset installed_at is still
  // written, as the year 1 timestamp.
  EXPECT_THAT(*text, ::testing::Not(::testing::HasSubstr(R"("tool_versions":)")));
  EXPECT_THAT(*text, ::testing::HasSubstr(R"("installed_at":"0001-01-01T00:00:00Z")"));
}

TEST_F(ComputeTest, ToolChecks) {
  struct Case {
    std::vector<ToolState> tools;
    std::string wiring_status, wiring, versions_status, versions;
  };
  // Wiring and version are judged apart. In the five-tool case codex and cursor are unwired,
  // giving "2 of 5", while claude alone has a version, giving "1 resolved"; gemini and copilot
  // have none but lack the fourth value, so they do not count as unresolved. In the next case
  // codex has that value and an empty version, so it does. A fifth value, the reason a wired tool
  // is not capturing, fails the wiring check even when no tool is unwired.
  const Case cases[] = {
      {{}, "warn", "no supported tools in catalog", "pass", "0 resolved"},
      {{{"claude", true, "1.0", true},
        {"codex", false},
        {"cursor", false},
        {"gemini", true},
        {"copilot", true}},
       "fail",
       "2 of 5 tools unwired: codex, cursor",
       "pass",
       "1 resolved"},
      {{{"claude", true, "1.0", true}, {"codex", true, "", true}, {"cursor", true, "", false}},
       "pass",
       "all 3 tools wired",
       "warn",
       "1 resolved, 1 unresolved: codex"},
      // Wired, but the tool will not run the hooks.
      {{{"claude", true, "1.0", true},
        {"codex", true, "", false, "12 not trusted — run `tolvin hooks install`"}},
       "fail",
       "codex wired, not capturing: 12 not trusted — run `tolvin hooks install`",
       "pass",
       "1 resolved"},
      {{{"claude", false}, {"codex", true, "", false, "off — turn it on"}, {"cursor", true}},
       "fail",
       "1 of 3 tools unwired: claude; codex wired, not capturing: off — turn it on",
       "pass",
       "0 resolved"},
  };
  for (const Case& c : cases) {
    // The fake is shared with the lambda stored in deps_, which keeps it alive while the test can
    // still reach it to check the call count. The other tests follow the same pattern.
    auto det = std::make_shared<FakeDetector>();
    det->tools = c.tools;
    deps_.tools = [det](const Context& ctx) { return det->Tools(ctx); };
    Report r = Run();
    // One scan must feed both tool checks and the version list; a second call here would mean that
    // they could describe different moments.
    EXPECT_EQ(det->calls, 1);
    EXPECT_EQ(r.checks[0].status, c.wiring_status);
    EXPECT_EQ(r.checks[0].detail, c.wiring);
    EXPECT_EQ(r.checks[1].status, c.versions_status);
    EXPECT_EQ(r.checks[1].detail, c.versions);
  }
  // Unwired tools make the report critical though other checks warn.
  EXPECT_EQ(Rollup({{.status = "warn"}, {.status = "fail"}}), "critical");
  auto det = std::make_shared<FakeDetector>();
  // Crosses the two properties: claude is unwired but has a version, codex is wired without one.
  // The tool_versions block must follow the version, so it lists claude and leaves codex out.
  det->tools = {{"claude", false, "1.0", true}, {"codex", true, "", true}};
  deps_.tools = [det](const Context& ctx) { return det->Tools(ctx); };
  Report r = Run();
  EXPECT_EQ(r.status, "critical");
  ASSERT_EQ(r.tool_versions.size(), 1u);
  EXPECT_EQ(r.tool_versions[0].slug, "claude");
}

TEST_F(ComputeTest, WorkerLiveness) {
  struct Case {
    std::vector<Worker> workers;
    std::string status, detail;
    Clock::Duration age;
  };
  // The reported age is the largest among the workers: 3s and 7s give 7s. A worker that is both
  // stalled and crash-looping, such as egress, is named in both lists, each in worker order. A
  // negative age does not reach the report: the lone tailer at -4s gives 0.
  const Case cases[] = {
      {{}, "warn", "no workers registered", 0s},
      {{{"ingest", false, false, 3s}, {"egress", false, false, 7s}},
       "pass",
       "2 workers cycling",
       7s},
      {{{"ingest", true, false, 90s}, {"egress", true, true, 5s}, {"tailer", false, true, -1s}},
       "fail",
       "stalled: ingest, egress; crash-looping: egress, tailer",
       90s},
      {{{"tailer", false, true, -4s}}, "fail", "crash-looping: tailer", 0s},
  };
  for (const Case& c : cases) {
    auto l = std::make_shared<FakeLiveness>();
    l->workers = c.workers;
    deps_.workers = [l] { return l->Workers(); };
    Check got = Find(Run(), "worker_liveness");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.detail, c.detail);
    // Compares raw tick counts, so this holds as long as Clock::Duration ticks in the unit of
    // age_ns.
    EXPECT_EQ(got.age_ns, c.age.count());
  }
}

TEST_F(ComputeTest, HeartbeatMarkerAndPolicySync) {
  struct Case {
    std::optional<Clock::Duration> marker;
    Clock::Duration marker_limit;
    std::string status, detail;
  };
  // A limit of zero or below falls back to one minute. The comparison is strict, so exactly 60s is
  // fresh and 61s is stale. The text rounds to whole seconds, so 61.5s reads 1m2s, while age_ns
  // keeps the exact value. An unreadable marker reports age 0.
  const Case markers[] = {
      {std::nullopt, 0s, "warn", "marker unreadable"},
      {60s, 0s, "pass", "fresh"},
      {61s, 0s, "warn", "stale (1m1s > 1m0s)"},
      {61s + 500ms, -1s, "warn", "stale (1m2s > 1m0s)"},
      {45s, 30s, "warn", "stale (45s > 30s)"},
  };
  for (const Case& c : markers) {
    auto m = std::make_shared<FakeMarker>();
    m->age = c.marker;
    deps_.marker_age = [m] { return m->Age(); };
    deps_.marker_stale_after = c.marker_limit;
    Check got = Find(Run(), "runspace_heartbeat_fresh");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.detail, c.detail);
    EXPECT_EQ(got.age_ns, c.marker.value_or(0s).count());
  }
  struct PolicyCase {
    PolicyState state;
    std::string status, detail;
    Clock::Duration age;
  };
  // An empty hash means that no organisation policy has arrived, so its 30h age is ignored and
  // reported as 0. With a hash, 24h is still current and 25h is stale. A fetch error takes over
  // the text: without a policy it fails and the age is how long fetching has failed (90s); with
  // one it only warns, and the age stays that of the policy (2h, not the 1h of failures).
  const PolicyCase policies[] = {
      {{"", 30h}, "pass", "baseline (no org policy pushed)", 0s},
      {{"h1", 25h}, "warn", "stale (25h0m0s > 24h0m0s)", 25h},
      {{"h1", 24h}, "pass", "current", 24h},
      {{"h1", 0s}, "pass", "current", 0s},
      {{"", 0s, "cloud: config fetch: connection refused", 90s},
       "fail",
       "no organisation policy yet: the control plane cannot be reached (cloud: config fetch: "
       "connection refused) for 1m30s; captures are held in the spool and the oldest are evicted "
       "by age",
       90s},
      {{"h1", 2h, "cloud: config fetch: timeout", 1h},
       "warn",
       "the control plane cannot be reached (cloud: config fetch: timeout) for 1h0m0s; the last "
       "policy stays in force",
       2h},
  };
  for (const PolicyCase& c : policies) {
    auto p = std::make_shared<FakePolicy>();
    p->state = c.state;
    deps_.policy = [p] { return p->Policy(); };
    deps_.privacy = [p] { return p->PrivacyStatus(); };
    Check got = Find(Run(), "policy_sync");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.detail, c.detail);
    EXPECT_EQ(got.age_ns, c.age.count());
  }
}

TEST_F(ComputeTest, PrivacyState) {
  struct Case {
    PrivacyFlags flags;
    std::string detail;
    bool org;
  };
  // Engaged privacy is a deliberate state, so the check passes in each case; the detail and the
  // two report flags carry the difference, including whether the organisation enforces it.
  const Case cases[] = {{{false, false, false}, "off", false},
                        {{true, true, false}, "engaged — capture paused", false},
                        {{true, true, true}, "engaged — enforced by your organization", true}};
  for (const Case& c : cases) {
    auto p = std::make_shared<FakePolicy>();
    p->flags = c.flags;
    deps_.policy = [p] { return p->Policy(); };
    deps_.privacy = [p] { return p->PrivacyStatus(); };
    Report r = Run();
    Check got = Find(r, "privacy_state");
    EXPECT_EQ(got.status, "pass");
    EXPECT_EQ(got.detail, c.detail);
    EXPECT_EQ(r.privacy, c.flags.engaged);
    EXPECT_EQ(r.privacy_org_enforced, c.org);
  }
}

TEST_F(ComputeTest, MemoryHeadroom) {
  constexpr std::int64_t kMiB = 1 << 20;
  struct Case {
    std::optional<MemoryState> state;
    std::string status, detail;
  };
  // Reaching the soft limit exactly already warns (768 of 768), and a soft limit of 0 means there
  // is none, so 900 MiB passes. Sizes are cut down to whole MiB, not rounded: one byte short of
  // 413 MiB prints as 412.
  const Case cases[] = {
      {std::nullopt, "pass", "unbounded (memory limits disabled)"},
      {MemoryState{800 * kMiB, 768 * kMiB, 1024 * kMiB}, "warn",
       "800 MiB of 1024 MiB ceiling, over the soft limit — GC under pressure"},
      {MemoryState{768 * kMiB, 768 * kMiB, 1024 * kMiB}, "warn",
       "768 MiB of 1024 MiB ceiling, over the soft limit — GC under pressure"},
      {MemoryState{412 * kMiB + kMiB - 1, 768 * kMiB, 1024 * kMiB}, "pass",
       "412 MiB of 1024 MiB ceiling"},
      {MemoryState{900 * kMiB, 0, 1024 * kMiB}, "pass", "900 MiB of 1024 MiB ceiling"},
  };
  for (const Case& c : cases) {
    auto m = std::make_shared<FakeMemory>();
    m->state = c.state;
    deps_.memory = [m] { return m->Memory(); };
    Check got = Find(Run(), "memory_headroom");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.detail, c.detail);
  }
}

TEST_F(ComputeTest, Git) {
  struct Case {
    std::optional<gitbin::Binary> bin;
    std::string status, detail;
  };
  // Covers both sides of two version bounds. Below 2.32 git is unsupported and warns; from 2.32 up
  // to 2.45 it passes with a note on partial clones; from 2.45 the note goes away. Version 3.0.0
  // guards against comparing the minor number by itself, since its 0 is below 32. The bracketed
  // text says whether the path was configured or came from PATH.
  const Case cases[] = {
      {std::nullopt, "pass", "not used yet"},
      {gitbin::Binary{.path = "", .configured = true}, "warn",
       "git not found (configured); tolvin needs 2.32 or later"},
      {gitbin::Binary{.path = "/usr/bin/git", .err = Status::Sentinel("x")}, "warn",
       "git version unknown (from PATH); tolvin needs 2.32 or later"},
      {gitbin::Binary{.path = "/opt/git", .version = {2, 31, 9}, .configured = true}, "warn",
       "git 2.31.9 (configured) is unsupported; tolvin needs 2.32 or later"},
      // Debian 12's git: usable, partial clones aside.
      {gitbin::Binary{.path = "/usr/bin/git", .version = {2, 39, 5}}, "pass",
       "git 2.39.5 (from PATH); partial clones are not snapshotted (needs 2.45)"},
      {gitbin::Binary{.path = "/opt/git", .version = {2, 32, 0}, .configured = true}, "pass",
       "git 2.32.0 (configured); partial clones are not snapshotted (needs 2.45)"},
      {gitbin::Binary{.path = "/opt/git", .version = {2, 44, 9}, .configured = true}, "pass",
       "git 2.44.9 (configured); partial clones are not snapshotted (needs 2.45)"},
      {gitbin::Binary{.path = "/usr/bin/git", .version = {3, 0, 0}}, "pass",
       "git 3.0.0 (from PATH)"},
      {gitbin::Binary{.path = "/usr/bin/git", .version = {2, 45, 0}}, "pass",
       "git 2.45.0 (from PATH)"},
  };
  for (const Case& c : cases) {
    auto g = std::make_shared<FakeGit>();
    g->bin = c.bin;
    deps_.git = [g] { return g->Git(); };
    Check got = Find(Run(), "git");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.detail, c.detail);
  }
}

TEST_F(ComputeTest, WorkerWedge) {
  // Taken from the fake clock that Compute also reads, so the edge of the window can be hit
  // exactly.
  const Clock::WallTime now = clock_.WallNow();
  struct Case {
    Wedge wedge;
    std::string status, detail;
    Clock::Duration age;
  };
  // The window excludes its far edge: a wedge exactly 24h old is forgotten and reports age 0,
  // while one minute younger still warns with its real age.
  const Case cases[] = {
      {{}, "pass", "no wedge in 24h", 0s},
      {{now - 24h, "ingest", "store append"}, "pass", "no wedge in 24h", 0s},
      {{now - (23h + 59min), "ingest", "store append"},
       "warn",
       "ingest wedged at store append",
       23h + 59min},
  };
  for (const Case& c : cases) {
    auto w = std::make_shared<FakeWedge>();
    w->wedge = c.wedge;
    deps_.last_wedge = [w] { return w->LastWedge(); };
    Report r = Run();
    // The eight fixed checks plus this one. A reader that is set adds the check even when there is
    // no wedge to report.
    ASSERT_EQ(r.checks.size(), 9u);
    EXPECT_EQ(r.checks[8].name, "worker_wedge");
    EXPECT_EQ(r.checks[8].status, c.status);
    EXPECT_EQ(r.checks[8].detail, c.detail);
    EXPECT_EQ(r.checks[8].age_ns, c.age.count());
  }
}

TEST_F(ComputeTest, DeliveryTexts) {
  // The three quarters of a second show that the detail text cuts times to whole seconds: it must
  // print 09:15:00Z.
  const Clock::WallTime t = At("2026-03-01T09:15:00.75Z");
  struct Case {
    QueueStats q;
    std::string status, detail;
  };
  QueueStats recent{.depth = 4, .undelivered_evicted = 3};
  recent.recent = {.window = 72h, .undelivered_evicted = 3, .last_evicted_at = t};
  // Losses counted over the lifetime but none within the window: the check passes and still states
  // the totals, so an old loss does not warn forever.
  QueueStats old{.undelivered_evicted = 5};
  old.recent.window = 72h;
  // Dead letters still held keep the check at warn although nothing was lost recently; the
  // retained depth decides here, not the lifetime count.
  QueueStats retained{.dead_lettered = 2, .dead_letter_depth = 2};
  retained.recent.window = 72h;
  QueueStats sealed{.depth = 1, .in_flight = 1, .spool_sealed = 2};
  // Reasons with a zero count are left out and the rest are sorted by bytes, so "Z 1" comes before
  // "hook_timeout 3"; the lifetime total is 3 + 0 + 1 = 4. The window of 72h59min prints as 72h.
  // Of the two recent times the later one is shown, t and not t - 1h.
  QueueStats drops{.dead_lettered = 1,
                   .spool_dropped = {{"hook_timeout", 3}, {"cap_evicted", 0}, {"Z", 1}}};
  drops.recent = {.window = 72h + 59min,
                  .dead_lettered = 1,
                  .spool_dropped = {{"hook_timeout", 2}},
                  .last_dead_lettered_at = t - 1h,
                  .last_spool_dropped_at = t};
  // A store file moved aside warns by itself, although the counters, starting again from nothing,
  // show no loss.
  QueueStats moved{.store_moved_aside = "/h/run/store/store.db.damaged-2026-03-01T09:15:00Z"};
  const Case cases[] = {
      {{}, "pass", "depth 0 (in-flight 0), no loss"},
      {moved, "warn",
       "depth 0 (in-flight 0), no loss; the store file was damaged and moved aside to "
       "/h/run/store/store.db.damaged-2026-03-01T09:15:00Z at the start; what it held was not "
       "delivered"},
      {recent, "warn",
       "depth 4 (in-flight 0), recent loss (72h): evicted 3 (last 2026-03-01T09:15:00Z); "
       "lifetime: evicted 3, dead-lettered 0 (retained 0), spool dropped 0"},
      {old, "pass",
       "depth 0 (in-flight 0), no recent loss (72h); lifetime: evicted 5, dead-lettered 0 "
       "(retained 0), spool dropped 0"},
      {retained, "warn",
       "depth 0 (in-flight 0), dead-letter retained 2; no recent loss (72h); lifetime: evicted "
       "0, dead-lettered 2 (retained 2), spool dropped 0"},
      {sealed, "pass", "depth 1 (in-flight 1), no loss; 2 spool file(s) awaiting deletion"},
      {drops, "warn",
       "depth 0 (in-flight 0), recent loss (72h): dead-lettered 1, spool dropped 2 "
       "(hook_timeout 2) (last 2026-03-01T09:15:00Z); lifetime: evicted 0, dead-lettered 1 "
       "(retained 0), spool dropped 4 (Z 1, hook_timeout 3)"},
  };
  for (const Case& c : cases) {
    auto s = std::make_shared<FakeStore>();
    s->stats = c.q;
    deps_.queue = [s] { return s->Queue(); };
    Report r = Run();
    ASSERT_EQ(r.checks.size(), 9u);
    EXPECT_EQ(r.checks[8].name, "delivery");
    EXPECT_EQ(r.checks[8].status, c.status);
    EXPECT_EQ(r.checks[8].detail, c.detail);
    ASSERT_TRUE(r.queue);
  }
  // An unavailable store leaves out both the check and the block.
  auto s = std::make_shared<FakeStore>();
  // The new fake has no stats and replaces the reader left over from the last case, so the
  // delivery check must vanish rather than linger.
  deps_.queue = [s] { return s->Queue(); };
  Report r = Run();
  EXPECT_EQ(r.checks.size(), 8u);
  EXPECT_FALSE(r.queue);
}

// A route whose attempts keep failing, or a queue that stands still while
// records wait, fails the delivery check whatever the loss counters say; one
// failed attempt, or a short wait, does not.
TEST_F(ComputeTest, AFailingRouteOrAStalledQueueFailsDelivery) {
  struct Case {
    std::string name;
    QueueStats q;
    std::optional<RouteState> route;
    std::string status;
    std::string detail_prefix;
  };
  // Also counts as stalled by its numbers, with 3 records waiting and 10 minutes without movement.
  // The expected text names the failing route alone, so that cause takes the place of the stall
  // message.
  const RouteState writes_fail{.route = "local",
                               .failures = 13,
                               .last_error =
                                   "append to local sink /h/run/events.jsonl: no "
                                   "space left on device",
                               .failing_for = 10min,
                               .since_moved = 10min};
  // A failing route needs both a run of attempts and some time: one failure over 2 minutes passes,
  // and so do five failures within 20 seconds. A stall needs both waiting records and time: 15
  // records after 6 minutes fail, while an empty queue idle for 3 hours passes. An empty route
  // means that the worker has not reported, and then the queue counters alone decide.
  const Case cases[] = {
      {"no worker report", {.depth = 3}, std::nullopt, "pass", "depth 3"},
      {"delivering", {.depth = 3}, RouteState{.route = "local"}, "pass", "depth 3"},
      {"writes fail",
       {.depth = 3},
       writes_fail,
       "fail",
       "route local failing: 13 attempts in a row for 10m0s: append to local sink "
       "/h/run/events.jsonl: no space left on device; depth 3 (in-flight 0), no loss"},
      {"one failure is a retry",
       {.depth = 3},
       RouteState{.route = "local", .failures = 1, .last_error = "x", .failing_for = 2min},
       "pass",
       "depth 3"},
      {"failing only for seconds",
       {.depth = 3},
       RouteState{.route = "local", .failures = 5, .last_error = "x", .failing_for = 20s},
       "pass",
       "depth 3"},
      {"stalled with records waiting",
       {.depth = 15},
       RouteState{.route = "local", .since_moved = 6min},
       "fail",
       "15 records waiting and nothing delivered for 6m0s; depth 15"},
      {"idle with nothing waiting",
       {.depth = 0},
       RouteState{.route = "local", .since_moved = 3h},
       "pass",
       "depth 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<FakeStore>();
    s->stats = c.q;
    deps_.queue = [s] { return s->Queue(); };
    deps_.route = [route = c.route] { return route; };
    const Check check = Find(Run(), "delivery");
    EXPECT_EQ(check.status, c.status);
    // Checks the start only, where the route or stall cause is put; DeliveryTexts pins the queue
    // text that follows.
    EXPECT_THAT(check.detail, ::testing::StartsWith(c.detail_prefix));
  }
}

// A failing ingest and a spool held for the first policy are shown, not
// passed over while every other check is well; the overall status follows.
TEST_F(ComputeTest, IngestCheck) {
  struct Case {
    std::string name;
    IngestState in;
    std::string status, detail, overall;
    Clock::Duration age;
  };
  // The age is how long draining has failed or the spool has been held, otherwise 0. The retry
  // delay is rounded to seconds, so 7600ms reads 8s, and an unset delay reads "at the next pass".
  // Holding warns only once entries are held, and the eviction note appears when evict_in is set.
  // A spool that refuses entries fails by itself; together with a failed drain, both messages are
  // joined with a semicolon.
  const Case cases[] = {
      {"draining", {}, "pass", "draining", "warning", 0s},
      {"store refusing",
       {.failing = true,
        .error = "spool: commit batch of 3: append batch: store: append batch: lmdb: "
                 "mdb_txn_commit: input/output error",
        .failures = 4,
        .failing_for = 15s,
        .retry_in = 7600ms},
       "fail",
       "last drain failed (4 in a row, retry in 8s): spool: commit batch of 3: append batch: "
       "store: append batch: lmdb: mdb_txn_commit: input/output error",
       "critical",
       15s},
      {"spool unreadable",
       {.failing = true, .error = "spool: read spool dir /s: injected", .failures = 1},
       "fail",
       "last drain failed (1 in a row, retry at the next pass): spool: read spool dir /s: "
       "injected",
       "critical",
       0s},
      {"holding entries",
       {.holding = true, .holding_for = 3min, .held_entries = 5},
       "warn",
       "holding 5 spooled entries until the organisation's first policy arrives",
       "warning",
       3min},
      {"holding entries near eviction",
       {.holding = true, .holding_for = 3min, .held_entries = 2, .evict_in = 90s},
       "warn",
       "holding 2 spooled entries until the organisation's first policy arrives; the oldest is "
       "evicted by age in 1m30s",
       "warning",
       3min},
      {"holding nothing",
       {.holding = true, .holding_for = 3min},
       "pass",
       "holding for the organisation's first policy; nothing spooled",
       "warning",
       3min},
      {"spool on a full disk",
       {.spool_refusal = "no space left on the device"},
       "fail",
       "the spool cannot take entries: no space left on the device; firings are lost (counted "
       "as spool drops)",
       "critical",
       0s},
      {"spool not writable while the store refuses",
       {.failing = true,
        .error = "spool: commit batch of 1: injected",
        .failures = 2,
        .spool_refusal = "the spool directory is not writable"},
       "fail",
       "last drain failed (2 in a row, retry at the next pass): spool: commit batch of 1: "
       "injected; the spool cannot take entries: the spool directory is not writable; firings "
       "are lost (counted as spool drops)",
       "critical",
       0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = std::make_shared<FakeIngest>();
    in->state = c.in;
    deps_.ingest = [in] { return in->Ingest(); };
    Report r = Run();
    ASSERT_EQ(r.checks.size(), 9u);
    EXPECT_EQ(r.checks[8].name, "ingest");
    EXPECT_EQ(r.checks[8].status, c.status);
    EXPECT_EQ(r.checks[8].detail, c.detail);
    EXPECT_EQ(r.checks[8].age_ns, c.age.count());
    EXPECT_EQ(r.status, c.overall);  // The absent readers warn on their own.
  }
}

// A policy that cannot be fetched while captures are held says how long the
// oldest held capture has left.
TEST_F(ComputeTest, FailingPolicySyncNamesTheTimeLeftOfTheHeldSpool) {
  // Joins two readers: policy_sync takes the held count and the time left from the ingest state.
  // In the earlier policy test, with no ingest reader set, the same sentence ends without the
  // bracketed part.
  auto p = std::make_shared<FakePolicy>();
  p->state = {.hash = "", .fetch_error = "cloud: config fetch: refused", .failing_for = 2min};
  deps_.policy = [p] { return p->Policy(); };
  deps_.privacy = [p] { return p->PrivacyStatus(); };
  auto in = std::make_shared<FakeIngest>();
  in->state = {.holding = true, .holding_for = 2min, .held_entries = 3, .evict_in = 8min};
  deps_.ingest = [in] { return in->Ingest(); };
  Check got = Find(Run(), "policy_sync");
  EXPECT_EQ(got.status, "fail");
  EXPECT_EQ(got.detail,
            "no organisation policy yet: the control plane cannot be reached (cloud: config "
            "fetch: refused) for 2m0s; captures are held in the spool and the oldest are evicted "
            "by age (the oldest of 3 held in 8m0s)");
}

// An identity file passed over is a warning naming it, never a quiet
// "not enrolled".
TEST_F(ComputeTest, IdentityCheck) {
  struct Case {
    IdentityState id;
    std::string status, detail;
  };
  // An unreadable file warns whether or not the device is enrolled, and the ending changes:
  // unenrolled, the device stays so until the file is fixed; enrolled by other means, just the
  // file's values are ignored.
  const Case cases[] = {
      {{.enrolled = true}, "pass", "enrolled"},
      {{}, "pass", "not enrolled"},
      {{.unreadable = "identity file unreadable: /h/run/identity.json: not a JSON object"},
       "warn",
       "identity file unreadable: /h/run/identity.json: not a JSON object; this device runs "
       "unenrolled until it is fixed"},
      {{.enrolled = true, .unreadable = "identity file unreadable: x"},
       "warn",
       "identity file unreadable: x; its values are ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    auto id = std::make_shared<FakeIdentity>();
    id->state = c.id;
    deps_.identity = [id] { return id->Identity(); };
    Report r = Run();
    ASSERT_EQ(r.checks.size(), 9u);
    EXPECT_EQ(r.checks[8].name, "identity");
    EXPECT_EQ(r.checks[8].status, c.status);
    EXPECT_EQ(r.checks[8].detail, c.detail);
  }
}

// A supervisor restarting a crash-looping daemon makes the report critical
// for as long as the loop lasts; without a loop there is no such check.
TEST_F(ComputeTest, CrashLoopCheck) {
  struct Case {
    std::optional<CrashLoopState> loop;
    std::string detail;  // Empty: no check.
  };
  // An exit code of -1 stands for a daemon ended by a signal and must not be printed as a code. An
  // empty loop adds no check at all, which the empty detail marks for the loop below.
  const Case cases[] = {
      {std::nullopt, ""},
      {CrashLoopState{.failures = 6, .last_exit_code = 71},
       "the daemon is crash-looping: 6 failures in a row, the last with exit code 71; its "
       "supervisor keeps restarting it"},
      {CrashLoopState{.failures = 9, .last_exit_code = -1},
       "the daemon is crash-looping: 9 failures in a row, the last ended by a signal; its "
       "supervisor keeps restarting it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    // The lambda owns a copy of the case's loop state, so no shared fake is needed.
    deps_.crash_loop = [loop = c.loop] { return loop; };
    Report r = Run();
    if (c.detail.empty()) {
      EXPECT_EQ(r.checks.size(), 8u);
      EXPECT_EQ(r.status, "warning");  // The absent readers warn on their own.
      continue;
    }
    ASSERT_EQ(r.checks.size(), 9u);
    EXPECT_EQ(r.checks[8].name, "crash_loop");
    EXPECT_EQ(r.checks[8].status, "fail");
    EXPECT_EQ(r.checks[8].detail, c.detail);
    EXPECT_EQ(r.status, "critical");
  }
}

TEST_F(ComputeTest, QueueBlockAndOtherBlocks) {
  // Gives the counters mostly different values so that a swapped field shows up in the JSON. The
  // drop reasons are listed out of order on purpose of the comparison below, which expects
  // cap_evicted first and a total of 3 + 2 = 5.
  QueueStats q{.depth = 4,
               .in_flight = 2,
               .undelivered_evicted = 3,
               .dead_lettered = 1,
               .dead_letter_depth = 1,
               .event_counter = 99,
               .active_trace_count = 5,
               .spool_dropped = {{"hook_timeout", 3}, {"cap_evicted", 2}},
               .spool_lock_retries = 6,
               .spool_sealed = 1,
               .spool_unflushed = 2,
               .undecodable_payloads = 4};
  // The window of 72h30min is reported as 72 whole hours. Unlike the delivery text, the block
  // keeps the fraction of the eviction time; the dead-letter time is unset and must come out as an
  // empty string.
  q.recent = {.window = 72h + 30min,
              .undelivered_evicted = 1,
              .spool_dropped = {{"hook_timeout", 1}},
              .last_evicted_at = At("2026-03-01T09:15:00.5Z")};
  auto s = std::make_shared<FakeStore>();
  s->stats = q;
  deps_.queue = [s] { return s->Queue(); };
  auto g = std::make_shared<FakeSnapshots>();
  g->stats = GitSnapshot{.snapshots_taken = 7};
  deps_.git_snapshot = [g] { return g->GitSnapshotStats(); };
  Report r = Run();
  ASSERT_TRUE(r.queue);
  EXPECT_EQ(r.queue->spool_dropped, 5);
  EXPECT_EQ(r.queue->recent_loss.window_hours, 72);
  EXPECT_EQ(r.queue->recent_loss.spool_dropped, 1);
  EXPECT_EQ(r.queue->recent_loss.last_evicted_at, "2026-03-01T09:15:00.5Z");
  EXPECT_EQ(r.queue->recent_loss.last_deadlettered_at, "");
  ASSERT_TRUE(r.git_snapshot);
  EXPECT_EQ(r.git_snapshot->snapshots_taken, 7);
  auto text = json::Encode(*r.queue);
  ASSERT_TRUE(text.ok());
  // Pins names, order and omissions of the encoded block. The empty last_deadlettered_at is left
  // out, while zero counters such as store_damaged are still written. Adding or moving a field in
  // the block means changing this string too.
  EXPECT_EQ(*text,
            R"({"depth":4,"in_flight":2,"undelivered_evicted":3,"deadlettered":1,)"
            R"("deadletter_depth":1,"event_counter":99,"active_trace_count":5,"spool_dropped":5,)"
            R"("spool_dropped_by_reason":{"cap_evicted":2,"hook_timeout":3},"recent_loss":)"
            R"({"window_hours":72,"undelivered_evicted":1,"deadlettered":0,"spool_dropped":1,)"
            R"("spool_dropped_by_reason":{"hook_timeout":1},)"
            R"("last_evicted_at":"2026-03-01T09:15:00.5Z"},"spool_lock_retries":6,)"
            R"("spool_sealed":1,"spool_unflushed":2,"undecodable_payloads":4,"store_damaged":0})");
}

TEST(ReporterTest, DeviceBlockIsFreshOnEveryReport) {
  int n = 0;
  // The second argument is asked for a device on each Compute, overriding the one in Deps. Getting
  // "1" first also shows that building the reporter does not call it. The lambda refers to n, so n
  // must outlive the reporter.
  auto reporter = NewReporter(Deps{.device = {.version = "stale"}},
                              [&n] { return Device{.version = std::to_string(++n)}; });
  EXPECT_EQ(reporter->Compute(Context::Background()).device.version, "1");
  EXPECT_EQ(reporter->Compute(Context::Background()).device.version, "2");
  // Without a device function the block from Deps is used as given.
  auto plain = NewReporter(Deps{.device = {.version = "fixed"}});
  EXPECT_EQ(plain->Compute(Context::Background()).device.version, "fixed");
}

TEST(SeverityTest, NumbersAndReasons) {
  EXPECT_EQ(OTelSeverityNumber("ok"), 9);
  EXPECT_EQ(OTelSeverityNumber("warning"), 13);
  EXPECT_EQ(OTelSeverityNumber("critical"), 17);
  // An unknown status falls back to the number used for "ok" instead of failing.
  EXPECT_EQ(OTelSeverityNumber("odd"), 9);
  // Zero counts are skipped and the order is by byte value, so "B" sorts before "b"; an empty map
  // gives an empty string.
  EXPECT_EQ(FormatReasons({{"b", 1}, {"a", 0}, {"B", 2}}), "B 2, b 1");
  EXPECT_EQ(FormatReasons({}), "");
}

}  // namespace
}  // namespace tolvin::healthreport
