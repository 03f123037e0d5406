#include "platform/supervisor/supervisor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/backoff/backoff.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"

namespace tolvin::supervisor {
namespace {

using namespace std::chrono_literals;

// Whether this unit was compiled with line tables (the build type's debug
// information); set by the build.
constexpr bool kLineInfo = TOLVIN_TEST_LINE_INFO;

class CountingLiveness final : public Liveness {
 public:
  void Report() override { ++reports; }
  std::atomic<int> reports{0};
};

// Run start times as the worker saw them on the fake clock.
class Runs {
 public:
  int Add(Clock::Time t) {
    std::lock_guard lock(mu_);
    times_.push_back(t);
    return static_cast<int>(times_.size());
  }
  std::vector<Clock::Time> times() const {
    std::lock_guard lock(mu_);
    return times_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Clock::Time> times_;
};

class SupervisorTest : public ::testing::Test {
 protected:
  std::vector<std::string> Lines(std::string_view msg) const {
    std::vector<std::string> out;
    for (const std::string& l : writer_->Lines()) {
      if (l.find("\"msg\":\"" + std::string(msg) + "\"") != std::string::npos) out.push_back(l);
    }
    return out;
  }
  // A context on the fake clock that nobody cancels.
  Context Fake() { return Context::FromStopToken(std::stop_token(), clock_); }

  test::FakeClock clock_;
  std::shared_ptr<log::MemoryWriter> writer_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, writer_, clock_);
};

TEST_F(SupervisorTest, ImmediateFailuresBackOffDoublingToTheCap) {
  Runs runs;
  auto live = std::make_shared<CountingLiveness>();
  auto p = NewProcess(
      "ingest",
      [&](const Context&, Liveness&) -> Status {
        runs.Add(clock_.Now());
        return Status("ingest: boom");
      },
      logger_, WithClock(clock_), WithRandom([] { return 0.5; }), WithLiveness(live));
  p->Start();
  const std::chrono::seconds want[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  int parks = 0;
  for (auto d : want) {
    clock_.AwaitParks(++parks);
    // Two halves: a delay shorter than `d` would start a run at the first.
    clock_.Advance(d / 2);
    clock_.Advance(d - d / 2);
  }
  clock_.AwaitParks(++parks);
  TOLVIN_ASSERT_OK(p->Stop(Context::Background()));

  auto times = runs.times();
  ASSERT_EQ(times.size(), std::size(want) + 1);
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(times[i + 1] - times[i], want[i]) << "restart " << i + 1;
  }
  EXPECT_EQ(live->reports.load(), static_cast<int>(times.size()));  // Before every run.

  auto crashed = Lines("supervised worker crashed; restarting");
  ASSERT_EQ(crashed.size(), times.size());
  for (std::size_t i = 0; i < crashed.size(); ++i) {
    EXPECT_NE(crashed[i].find("\"level\":\"WARN\""), std::string::npos);
    EXPECT_NE(crashed[i].find("\"worker\":\"ingest\",\"error\":\"ingest: boom\",\"consecutive\":" +
                              std::to_string(i + 1) + "}"),
              std::string::npos)
        << crashed[i];
  }
  EXPECT_TRUE(Lines("supervised worker crash-loop budget exceeded").empty());
}

TEST_F(SupervisorTest, ARunAsLongAsTheCeilingStartsTheBackoffAfresh) {
  Runs runs;
  auto p = NewProcess(
      "egress",
      [&](const Context& ctx, Liveness&) -> Status {
        if (runs.Add(clock_.Now()) == 3) ctx.SleepFor(30s);
        return Status("egress: down");
      },
      logger_, WithClock(clock_), WithRandom([] { return 0.5; }));
  p->Start();
  clock_.AwaitParks(1);
  clock_.Advance(1s);  // Run 2.
  clock_.AwaitParks(2);
  clock_.Advance(2s);  // Run 3 blocks for 30 s.
  clock_.AwaitParks(3);
  clock_.Advance(30s);
  clock_.AwaitParks(4);
  clock_.Advance(1s);  // Run 4: one second after run 3 ended.
  clock_.AwaitParks(5);
  TOLVIN_ASSERT_OK(p->Stop(Context::Background()));

  auto times = runs.times();
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[3] - times[2], 31s);
  auto crashed = Lines("supervised worker crashed; restarting");
  ASSERT_EQ(crashed.size(), 4u);
  const int want_consecutive[] = {1, 2, 1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(crashed[i].find("\"consecutive\":" + std::to_string(want_consecutive[i])),
              std::string::npos)
        << crashed[i];
  }
}

TEST_F(SupervisorTest, PanicIsRecordedThenRestarted) {
  Runs runs;
  auto p = NewProcess(
      "tailer",
      [&](const Context& ctx, Liveness&) -> Status {
        if (runs.Add(clock_.Now()) == 1) throw std::logic_error("secret-token");
        ctx.SleepFor(24h);
        return OkStatus();
      },
      logger_, WithClock(clock_), WithRandom([] { return 0.5; }));
  p->Start();
  clock_.AwaitParks(1);
  clock_.Advance(1s);
  clock_.AwaitParks(2);  // The second run is blocked.
  TOLVIN_ASSERT_OK(p->Stop(Context::Background()));

  auto lines = writer_->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"msg\":\"panic recovered\",\"error.type\":\"panic\","
                          "\"exception.type\":\"std::logic_error\""),
            std::string::npos)
      << lines[0];
  // The origin is the worker that threw, a lambda inside this test.
  if (kLineInfo) {
    EXPECT_NE(lines[0].find("supervisor_test.cpp"), std::string::npos) << lines[0];
  } else {
    // Without debug information the symbol table still names the function
    // (the lambda's full name), but nothing places it.
    EXPECT_NE(lines[0].find("\"code.function\":\"tolvin::supervisor::(anonymous namespace)::"
                            "SupervisorTest_PanicIsRecordedThenRestarted_Test::TestBody()::"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"code.file.path\":\"\",\"code.line.number\":0,"), std::string::npos)
        << lines[0];
  }
  EXPECT_EQ(lines[0].find("secret-token"), std::string::npos);
  EXPECT_NE(lines[1].find("\"msg\":\"supervised worker crashed; restarting\",\"worker\":\"tailer\","
                          "\"error\":\"supervisor: worker panicked\",\"consecutive\":1"),
            std::string::npos)
      << lines[1];
  ASSERT_EQ(runs.times().size(), 2u);
  EXPECT_EQ(runs.times()[1] - runs.times()[0], 1s);
}

TEST_F(SupervisorTest, EarlyReturnIsRestartedToo) {
  std::atomic<int> runs{0};
  auto p = NewProcess(
      "scheduler",
      [&](const Context& ctx, Liveness&) -> Status {
        if (++runs == 2) ctx.SleepFor(24h);
        return OkStatus();
      },
      logger_, WithClock(clock_), WithRandom([] { return 0.0; }));
  p->Start();
  clock_.AwaitParks(1);
  clock_.Advance(800ms);  // 1 s less 20 %.
  clock_.AwaitParks(2);
  TOLVIN_ASSERT_OK(p->Stop(Context::Background()));
  EXPECT_EQ(runs.load(), 2);
  auto exited = Lines("supervised worker exited before shutdown; restarting");
  ASSERT_EQ(exited.size(), 1u);
  EXPECT_NE(exited[0].find("\"worker\":\"scheduler\",\"consecutive\":1}"), std::string::npos)
      << exited[0];
  // Cancellation ends the loop silently.
  EXPECT_EQ(writer_->Lines().size(), 1u);
}

TEST_F(SupervisorTest, DefaultBackoffNeverTripsTheCrashLoopBudget) {
  std::atomic<int> signals{0};
  auto p = NewProcess(
      "git-snapshot", [](const Context&, Liveness&) { return Status("git: failed"); }, logger_,
      WithClock(clock_), WithRandom([] { return 0.0; }),  // The shortest delays.
      WithOnBudgetExceeded([&](const std::string&) { ++signals; }));
  p->Start();
  const Backoff b;
  const backoff::Schedule s{
      .initial = b.initial, .max = b.max, .multiplier = b.multiplier, .jitter = b.jitter};
  for (int i = 0; i < 20; ++i) {
    clock_.AwaitParks(i + 1);
    clock_.Advance(s.Delay(i, 0.0));
  }
  clock_.AwaitParks(21);
  TOLVIN_ASSERT_OK(p->Stop(Context::Background()));
  EXPECT_EQ(signals.load(), 0);
  EXPECT_TRUE(Lines("supervised worker crash-loop budget exceeded").empty());
}

TEST_F(SupervisorTest, BudgetCrossingIsLoggedAndSignalledOnce) {
  std::vector<std::string> signalled;
  Options o;
  o.backoff =
      Backoff{.initial = 1s, .max = 1s, .multiplier = 1, .jitter = 0, .budget = 3, .window = 60s};
  WithClock(clock_)(o);
  o.on_budget_exceeded = [&](const std::string& name) { signalled.push_back(name); };
  Context ctx = Fake();
  std::thread loop([&] {
    RunWithOptions(
        ctx, "ingest", [](const Context&, Liveness&) { return Status("x"); }, logger_, o);
  });
  for (int i = 1; i <= 6; ++i) {
    clock_.AwaitParks(i);
    clock_.Advance(1s);
  }
  clock_.AwaitParks(7);
  ctx.Cancel();
  loop.join();
  EXPECT_EQ(signalled, std::vector<std::string>{"ingest"});
  auto budget = Lines("supervised worker crash-loop budget exceeded");
  ASSERT_EQ(budget.size(), 1u);
  EXPECT_NE(budget[0].find("\"level\":\"ERROR\""), std::string::npos);
  EXPECT_NE(budget[0].find("\"worker\":\"ingest\",\"restarts\":4,\"window\":\"1m0s\""),
            std::string::npos)
      << budget[0];
}

TEST(BudgetTrackerTest, SignalsOncePerCrossing) {
  const Clock::Time t0{};
  BudgetTracker b(10, 60s);
  int signals = 0;
  for (int i = 0; i <= 10; ++i) signals += b.Record(t0 + i * 1s);
  EXPECT_EQ(signals, 1);             // The eleventh within the minute.
  EXPECT_FALSE(b.Record(t0 + 11s));  // The twelfth is silent.
  EXPECT_EQ(b.count(), 12);
  EXPECT_FALSE(b.Record(t0 + 62500ms));  // Ten in the window: re-armed.
  EXPECT_EQ(b.count(), 10);
  EXPECT_TRUE(b.Record(t0 + 62600ms));  // Eleven again: signals again.
}

TEST(BudgetTrackerTest, Table) {
  using T = Clock::Time;
  const T t0{};
  struct Case {
    std::string name;
    int budget;
    std::chrono::nanoseconds window;
    std::vector<std::chrono::milliseconds> at;
    std::vector<bool> want;
  };
  const Case cases[] = {
      {"budget 2: third signals, fourth silent",
       2,
       60s,
       {0ms, 1ms, 2ms, 3ms},
       {false, false, true, false}},
      {"re-arms after falling back to the budget",
       2,
       10s,
       {0ms, 1s, 2s, 11500ms, 11600ms},
       {false, false, true, false, true}},
      {"a point exactly one window old drops out", 1, 10s, {0ms, 10s}, {false, false}},
      {"no budget", 0, 10s, {0ms, 0ms, 0ms}, {false, false, false}},
      {"no window", 1, 0s, {0ms, 0ms, 0ms}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetTracker b(c.budget, c.window);
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      EXPECT_EQ(b.Record(t0 + c.at[i]), c.want[i]) << "record " << i;
    }
  }
}

TEST_F(SupervisorTest, StopPastTheDeadlineLeavesAStubbornWorkerRunning) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  auto p = NewProcess(
      "stubborn",
      [&, released](const Context&, Liveness&) {
        entered.set_value();
        released.wait();  // Ignores cancellation.
        return OkStatus();
      },
      logger_, WithClock(clock_));
  p->Start();
  entered.get_future().wait();

  std::promise<Status> stopped;
  std::thread stopper([&] { stopped.set_value(p->Stop(Fake().WithTimeout(15s))); });
  clock_.AwaitParks(1);
  clock_.Advance(15s);
  Status s = stopped.get_future().get();
  stopper.join();
  EXPECT_TRUE(s.Is(ErrWorkerNotStopped));
  EXPECT_TRUE(s.Is(ErrDeadlineExceeded));
  EXPECT_EQ(s.message(),
            "supervisor: worker did not stop before shutdown deadline: \"stubborn\": context "
            "deadline exceeded");
  auto warned = Lines("supervised worker did not stop within the shutdown deadline");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("\"worker\":\"stubborn\",\"error\":\"context deadline exceeded\""),
            std::string::npos);

  release.set_value();
  TOLVIN_EXPECT_OK(p->Wait(Context::Background()));   // The loop ends once the worker returns.
  TOLVIN_EXPECT_OK(p->Wait(Fake().WithTimeout(0s)));  // Already ended: OK at once.
}

TEST_F(SupervisorTest, OwnedProcessReachesItsOwnerWeakly) {
  struct Owner {
    std::atomic<int> runs{0};
    std::promise<void> entered;
    std::mutex mu;
    std::condition_variable_any never;
  };
  auto owner = std::make_shared<Owner>();
  auto p = NewOwnedProcess("owned", owner,
                           [](Owner& o, const Context& ctx, Liveness&) {
                             if (o.runs.fetch_add(1) == 0) o.entered.set_value();
                             std::unique_lock lock(o.mu);  // Runs until cancelled.
                             o.never.wait(lock, ctx.token(), [] { return false; });
                             return ctx.Err();
                           },
                           logger_, {WithClock(clock_)});
  // The process does not keep its owner alive.
  EXPECT_EQ(owner.use_count(), 1);
  p->Start();
  owner->entered.get_future().wait();
  TOLVIN_EXPECT_OK(p->Stop(Context::Background()));
  EXPECT_EQ(owner->runs.load(), 1);
}

TEST_F(SupervisorTest, NeverStartedProcessWaitsAndStopsAtOnce) {
  auto p = NewProcess(
      "idle", [](const Context&, Liveness&) { return OkStatus(); }, logger_, WithClock(clock_));
  TOLVIN_EXPECT_OK(p->Wait(Context::Background()));
  TOLVIN_EXPECT_OK(p->Stop(Context::Background()));
  p->Cancel();
  EXPECT_TRUE(writer_->Lines().empty());
}

TEST(WhileWaitingTest, ReportsEveryMinuteUntilStopped) {
  auto none = WhileWaiting(nullptr);
  none();  // Returns at once.

  test::FakeClock clock;
  CountingLiveness live;
  auto stop = WhileWaiting(&live, clock);
  clock.AwaitParks(1);
  clock.Advance(60s);
  clock.AwaitParks(2);
  clock.Advance(60s);
  clock.AwaitParks(3);
  clock.Advance(30s);  // 150 s in all.
  stop();
  EXPECT_EQ(live.reports.load(), 2);
  clock.Advance(60s);  // The reporter is gone: no report after stop.
  EXPECT_EQ(live.reports.load(), 2);
}

TEST(WhileWaitingTest, AWaitEndingBeforeTheFirstReportStartsNoReporter) {
  struct Case {
    std::chrono::seconds wait;
    int reports;  // After 150 s.
  };
  for (const Case& c : {Case{1s, 0}, Case{59s, 0}, Case{60s, 2}, Case{10min, 2}}) {
    SCOPED_TRACE(c.wait.count());
    test::FakeClock clock;
    CountingLiveness live;
    auto stop = WhileWaiting(&live, clock, clock.Now() + c.wait);
    if (c.reports > 0) {
      clock.AwaitParks(1);
      clock.Advance(60s);
      clock.AwaitParks(2);
      clock.Advance(60s);
      clock.AwaitParks(3);
      clock.Advance(30s);
    } else {
      clock.Advance(150s);
    }
    stop();
    EXPECT_EQ(live.reports.load(), c.reports);
    EXPECT_EQ(clock.parks(), c.reports > 0 ? 3 : 0);
  }
}

}  // namespace
}  // namespace tolvin::supervisor
