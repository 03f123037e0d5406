#include "pipeline/healthreport/sources.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/format.h"
#include "daemon/health/health.h"
#include "daemon/resourcebounds/resourcebounds.h"
#include "daemon/runspace/runspace.h"
#include "egress/cloud/identity.h"
#include "git/gitsnapshot/capturer.h"
#include "intake/adapter/adapter.h"
#include "pipeline/ingest/state.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/catalog/catalog.h"

namespace tolvin::healthreport {
namespace {

using namespace std::chrono_literals;

Clock::WallTime SourcesAt(std::string_view text) { return *ParseRFC3339Nano(text); }

void SetModTime(const std::filesystem::path& path, Clock::WallTime at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
  timespec times[2];
  for (timespec& t : times) {
    t.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
    t.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SourcesTest, FileAgeIsTheClocksWallTimeSinceTheLastChange) {
  test::TempDir dir;
  const std::filesystem::path marker = dir / "heartbeat";
  test::WriteFile(marker, "");
  SetModTime(marker, SourcesAt("2026-03-02T11:58:30Z"));
  test::FakeClock clock;
  clock.SetWall(SourcesAt("2026-03-02T12:00:00Z"));

  EXPECT_EQ(ModTime(marker), SourcesAt("2026-03-02T11:58:30Z"));
  EXPECT_EQ(FileAge(marker, clock), std::optional<Clock::Duration>(90s));
  EXPECT_EQ(FileAge(dir / "missing", clock), std::nullopt);
  EXPECT_EQ(ModTime(dir / "missing"), std::nullopt);
}

// The supervisor's record, as it writes it; anything else counts as no
// crash loop rather than a made-up one.
TEST(SourcesTest, CrashLoopIsReadFromTheSupervisorsRecord) {
  test::TempDir dir;
  const std::filesystem::path file = dir / "crash-loop";
  EXPECT_FALSE(CrashLoopOf(file).has_value());
  test::WriteFile(file, runspace::FormatCrashLoop({.failures = 7, .last_exit_code = -1}));
  std::optional<CrashLoopState> loop = CrashLoopOf(file);
  ASSERT_TRUE(loop.has_value());
  EXPECT_EQ(loop->failures, 7);
  EXPECT_EQ(loop->last_exit_code, -1);
  for (const char* bad : {"", "7\n", "7 1", "0 1\n", "x 1\n", "7 1 2\n", "7  1\n"}) {
    test::WriteFile(file, bad);
    EXPECT_FALSE(CrashLoopOf(file).has_value()) << bad;
  }
}

TEST(SourcesTest, WorkersCarryTheRegistrysAssessment) {
  test::FakeClock clock;
  clock.SetWall(SourcesAt("2026-03-02T12:00:00Z"));
  health::Registry registry(clock);
  health::Heartbeat ingest = registry.Register("ingest", 10s);
  health::Heartbeat egress = registry.Register("egress", 60s);
  clock.SetWall(SourcesAt("2026-03-02T12:00:20Z"));
  egress.SignalCrashLoop();

  std::vector<Worker> workers = WorkersOf(registry);
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_EQ(workers[0].name, "ingest");
  EXPECT_TRUE(workers[0].stale);
  EXPECT_FALSE(workers[0].crash_looping);
  EXPECT_EQ(workers[0].age, 20s);
  EXPECT_EQ(workers[0].stale_after, 10s);
  EXPECT_EQ(workers[1].name, "egress");
  EXPECT_FALSE(workers[1].stale);
  EXPECT_TRUE(workers[1].crash_looping);
}

TEST(SourcesTest, MemoryIsUnboundedWithoutACeiling) {
  EXPECT_EQ(MemoryOf(resourcebounds::Bounds{.soft_memory_limit_bytes = 1 << 20}), std::nullopt);
  std::optional<MemoryState> m = MemoryOf(
      resourcebounds::Bounds{.soft_memory_limit_bytes = 1 << 20, .hard_ceiling_bytes = 2 << 20});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->soft_limit_bytes, 1 << 20);
  EXPECT_EQ(m->ceiling_bytes, 2 << 20);
  EXPECT_GE(m->used_bytes, 0);
}

TEST(SourcesTest, IngestAgesCountFromTheClockAndHeldEntriesFromTheSpool) {
  test::TempDir dir;
  const std::filesystem::path spool = dir / "spool";
  test::WriteFile(spool / "a.ev", "");
  test::WriteFile(spool / "b.ev", "");
  test::WriteFile(spool / "c.tmp", "");
  test::FakeClock clock;
  clock.SetWall(SourcesAt("2026-03-02T12:00:00Z"));
  ingest::State state;
  state.DrainFailed(Status("store: append: full"), SourcesAt("2026-03-02T11:59:00Z"),
                    SourcesAt("2026-03-02T12:00:30Z"));
  state.SetHolding(true, SourcesAt("2026-03-02T11:50:00Z"));

  IngestState got = IngestOf(state, spool, clock);
  EXPECT_TRUE(got.failing);
  EXPECT_EQ(got.error, "store: append: full");
  EXPECT_EQ(got.failures, 1);
  EXPECT_EQ(got.failing_for, 60s);
  EXPECT_EQ(got.retry_in, 30s);
  EXPECT_TRUE(got.holding);
  EXPECT_EQ(got.holding_for, 10min);
  EXPECT_EQ(got.held_entries, 2);
  EXPECT_FALSE(got.evict_in.has_value()) << "no age cap given";

  // With the spool's age cap: the oldest held entry's time left.
  const auto set_mtime = [](const std::filesystem::path& p, std::string_view when) {
    SetModTime(p, SourcesAt(when));
  };
  set_mtime(spool / "a.ev", "2026-03-02T11:57:00Z");
  set_mtime(spool / "b.ev", "2026-03-02T11:59:00Z");
  got = IngestOf(state, spool, clock, 10min);
  ASSERT_TRUE(got.evict_in.has_value());
  EXPECT_EQ(*got.evict_in, 7min);
  set_mtime(spool / "a.ev", "2026-03-02T11:40:00Z");
  got = IngestOf(state, spool, clock, 10min);
  EXPECT_EQ(got.evict_in, Clock::Duration{0}) << "overdue: at the next pass";

  state.Drained();
  state.SetHolding(false, SourcesAt("2026-03-02T12:00:00Z"));
  got = IngestOf(state, dir / "missing", clock);
  EXPECT_FALSE(got.failing || got.holding);
  EXPECT_EQ(got.held_entries, 0);
}

TEST(SourcesTest, IdentityNamesTheFilePassedOver) {
  struct Case {
    bool fail_closed;
    std::string user_unreadable;
    std::string want;
  };
  const Case cases[] = {
      {false, "", ""},
      {false, "permission denied", "identity file unreadable: permission denied"},
      {true, "permission denied",
       std::string("managed identity file ") + cloud::kManagedIdentityPath +
           " is not trusted or well-formed"},
  };
  for (const Case& c : cases) {
    cloud::AuthView v{.enrolled = true};
    v.managed.fail_closed = c.fail_closed;
    v.user_unreadable = c.user_unreadable;
    IdentityState got = IdentityStateOf(v);
    EXPECT_TRUE(got.enrolled);
    EXPECT_EQ(got.unreadable, c.want);
  }
}

// The capturer keeps its counters in another order than the report: each
// lands in its own member.
TEST(GitSnapshotOfTest, CopiesEachCounterToItsMember) {
  gitsnapshot::Stats s{.snapshots_taken = 1,
                       .deltas_produced = 2,
                       .degradations = 3,
                       .failures = 4,
                       .emits_suppressed = 5,
                       .flushes_curtailed = 6,
                       .passes_truncated = 7,
                       .worktrees_retired = 8,
                       .flushes_abandoned = 9,
                       .settles_abandoned = 10,
                       .observations_dropped = 11};
  GitSnapshot g = GitSnapshotOf(s);
  EXPECT_EQ(g.snapshots_taken, 1);
  EXPECT_EQ(g.deltas_produced, 2);
  EXPECT_EQ(g.degradations, 3);
  EXPECT_EQ(g.failures, 4);
  EXPECT_EQ(g.emits_suppressed, 5);
  EXPECT_EQ(g.flushes_curtailed, 6);
  EXPECT_EQ(g.passes_truncated, 7);
  EXPECT_EQ(g.worktrees_retired, 8);
  EXPECT_EQ(g.flushes_abandoned, 9);
  EXPECT_EQ(g.settles_abandoned, 10);
  EXPECT_EQ(g.observations_dropped, 11);
}

// A tool whose wiring probe answers what the test gives it.
class ProbedTool final : public adapter::Tool, public adapter::WiringProbe {
 public:
  ProbedTool(std::string slug, Result<adapter::WiringState> state)
      : slug_(std::move(slug)), state_(std::move(state)) {}
  transform::Classification Classify(std::string_view) const override { return {}; }
  Result<transform::Mapping> Map(const transform::Input&, transform::v1::EventName) const override {
    return transform::Mapping{};
  }
  std::string_view slug() const override { return slug_; }
  std::optional<std::string> ResolveToolVersion(const spool::Entry&) const override {
    return std::nullopt;
  }
  Result<bool> Detect(const Context&) const override { return true; }
  Status Wire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }
  Status Unwire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }
  Result<bool> Wired(const Context&) const override { return true; }
  Result<adapter::WiringState> Inspect(const Context&) const override { return state_; }
  const adapter::WiringProbe* wiring_probe() const override { return this; }

 private:
  std::string slug_;
  Result<adapter::WiringState> state_;
};

TEST(SourcesTest, ToolsCarryWhyWiredHooksWouldNotRun) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      catalog::Catalog cat,
      catalog::Catalog::New({
          std::make_shared<ProbedTool>("a", adapter::WiringState{.wired = true}),
          std::make_shared<ProbedTool>(
              "b", adapter::WiringState{.wired = true, .problem = "untrusted \u2014 fix"}),
          std::make_shared<ProbedTool>("c", adapter::WiringState{.wired = false}),
          // A probe that fails counts as wired.
          std::make_shared<ProbedTool>("d", Status("boom")),
      }));
  const std::vector<ToolState> tools = DetectTools(Context::Background(), cat, nullptr, nullptr);
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_TRUE(tools[0].wired);
  EXPECT_EQ(tools[0].problem, "");
  EXPECT_TRUE(tools[1].wired);
  EXPECT_EQ(tools[1].problem, "untrusted \u2014 fix");
  EXPECT_FALSE(tools[2].wired);
  EXPECT_TRUE(tools[3].wired);
  EXPECT_EQ(tools[3].problem, "");
}

}  // namespace
}  // namespace tolvin::healthreport
