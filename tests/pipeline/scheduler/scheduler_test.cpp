#include "pipeline/scheduler/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::scheduler {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(NextTickTest, AddsUpToAFifthOfTheInterval) {
  std::mt19937_64 rng(7);
  struct Case {
    Clock::Duration interval;
    Clock::Duration want;
  };
  // Too small a jitter bound, or no interval at all, is exact.
  for (const Case& c : {Case{4ns, 4ns}, Case{0ns, 0ns}, Case{-1s, 0ns}, Case{5ns, 5ns}}) {
    EXPECT_EQ(NextTick(c.interval, rng), c.want) << c.interval.count();
  }
  Clock::Duration lo = 1h, hi = 0ns;
  for (int i = 0; i < 2000; ++i) {
    const Clock::Duration d = NextTick(10s, rng);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  EXPECT_GE(lo, 10s);
  EXPECT_LT(hi, 12s);
  // The jitter spreads over the range rather than sitting at one end.
  EXPECT_LT(lo, 10s + 200ms);
  EXPECT_GT(hi, 12s - 200ms);
}

TEST(ThrottleTest, ReadyAfterTheIntervalOrWhenTheClockWentBack) {
  const Clock::WallTime noon = *ParseRFC3339Nano("2026-03-01T12:00:00Z");
  Throttle fresh(300s);
  EXPECT_TRUE(fresh.Ready(noon)) << "never marked";

  Throttle t(300s);
  t.Mark(noon);
  struct Case {
    const char* at;
    bool ready;
  };
  for (const Case& c : {Case{"2026-03-01T12:00:00Z", false}, Case{"2026-03-01T12:04:59Z", false},
                        Case{"2026-03-01T12:05:00Z", true}, Case{"2026-03-01T11:59:00Z", true}}) {
    EXPECT_EQ(t.Ready(*ParseRFC3339Nano(c.at)), c.ready) << c.at;
  }

  Throttle none(0s);
  none.Mark(noon);
  EXPECT_TRUE(none.Ready(noon)) << "no interval";
  EXPECT_TRUE(Ready(nullptr, noon)) << "absent";
  Mark(nullptr, noon);  // Ignored.
}

// Records each run in a shared journal; optionally throws.
class RecordingJob final : public Job {
 public:
  struct Journal {
    std::mutex mu;
    std::vector<std::string> runs;
    std::vector<Clock::Duration> budgets;  // Deadline minus now, per run.
  };
  RecordingJob(std::string name, Outcome outcome, Journal& journal, bool throws = false)
      : name_(std::move(name)), outcome_(outcome), journal_(journal), throws_(throws) {}
  std::string_view Name() const override { return name_; }
  Outcome Run(const Context& ctx) override {
    {
      std::lock_guard lock(journal_.mu);
      journal_.runs.push_back(name_);
      journal_.budgets.push_back(ctx.Deadline() ? *ctx.Deadline() - ctx.clock().Now() : -1ns);
    }
    if (throws_) throw std::runtime_error("job blew up");
    return outcome_;
  }

 private:
  std::string name_;
  Outcome outcome_;
  Journal& journal_;
  bool throws_;
};

class CountingLiveness final : public supervisor::Liveness {
 public:
  void Report() override { ++reports; }
  std::atomic<int> reports{0};
};

class LoopTest : public ::testing::Test {
 protected:
  std::vector<std::string> Runs() {
    std::lock_guard lock(journal_.mu);
    return journal_.runs;
  }

  test::FakeClock clock_;
  RecordingJob::Journal journal_;
  std::shared_ptr<log::MemoryWriter> out_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, out_, clock_);
};

TEST_F(LoopTest, TicksAtOnceThenOnTheTimerAndSurvivesACrashingJob) {
  Loop loop{.interval = 10s,
            .job_timeout = 30s,
            .jobs = {std::make_shared<RecordingJob>("first", Outcome::kOk, journal_),
                     std::make_shared<RecordingJob>("crash", Outcome::kOk, journal_, true),
                     std::make_shared<RecordingJob>("last", Outcome::kSkip, journal_)},
            .heartbeat = {},
            .logger = logger_,
            .seed = 1};
  Context ctx = Context::FromStopToken({}, clock_).WithCancel();
  Status result;
  std::thread worker([&] { result = scheduler::Run(ctx, loop, nullptr); });

  // The first tick runs before the loop first sleeps, with no time passing.
  clock_.AwaitParks(1);
  EXPECT_THAT(Runs(), ElementsAre("first", "crash", "last"));
  {
    std::lock_guard lock(journal_.mu);
    EXPECT_THAT(journal_.budgets, ElementsAre(30s, 30s, 30s)) << "each job has its own deadline";
  }
  const std::string log = out_->Contents();
  EXPECT_THAT(
      log,
      HasSubstr(R"("msg":"scheduler: job panicked; recovered, continuing tick","job":"crash")"));
  EXPECT_THAT(log, HasSubstr(R"("msg":"panic recovered")"));
  EXPECT_THAT(log, HasSubstr(R"("msg":"scheduler: job ran","job":"crash","outcome":"fail")"));
  EXPECT_THAT(log, HasSubstr(R"("msg":"scheduler: job ran","job":"first","outcome":"ok")"));
  EXPECT_THAT(log, HasSubstr(R"("msg":"scheduler: job ran","job":"last","outcome":"skip")"));

  // The next tick comes 10 s to 12 s later; the crashed job runs again.
  clock_.Advance(12s);
  clock_.AwaitParks(2);
  EXPECT_THAT(Runs(), ElementsAre("first", "crash", "last", "first", "crash", "last"));

  ctx.Cancel();
  worker.join();
  EXPECT_TRUE(result.Is(ErrCanceled)) << result.message();
}

TEST_F(LoopTest, ReportsLivenessAndBeatsAfterEveryJob) {
  health::Registry registry(clock_);
  CountingLiveness live;
  Loop loop{.interval = 45s,
            .job_timeout = 30s,
            .jobs = {std::make_shared<RecordingJob>("a", Outcome::kOk, journal_),
                     std::make_shared<RecordingJob>("b", Outcome::kOk, journal_)},
            .heartbeat = registry.Register("scheduler", 150s),
            .logger = nullptr,
            .seed = 1};
  Context ctx = Context::FromStopToken({}, clock_).WithCancel();
  std::thread worker([&] { (void)scheduler::Run(ctx, loop, &live); });
  // Only the loop parks: a wait of under a minute needs no reporter.
  clock_.AwaitParks(1);
  // Once at the start of the tick and once after each job.
  EXPECT_EQ(live.reports.load(), 3);
  health::Assessment a = registry.Assess();
  ASSERT_EQ(a.components.size(), 1u);
  EXPECT_FALSE(a.components[0].stale);
  EXPECT_EQ(a.components[0].age, 0ns) << "beaten during the tick";
  ctx.Cancel();
  worker.join();
}

}  // namespace
}  // namespace tolvin::scheduler
