#include "pipeline/captureworker/worker.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/config/config.h"
#include "daemon/health/health.h"
#include "lifecycle/lifecycle.h"
#include "pipeline/captureworker/wiring.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"

namespace tolvin::captureworker {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

policy::Snapshot Policy(bool feature, bool privacy) {
  policy::Snapshot s;
  s.SetFeature(policy::FeatureFlag::kGitSnapshotCapture, feature);
  if (privacy) s = policy::WithPrivacySource(&s, policy::PrivacySource::kUser, true);
  return s;
}

class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() {
    worker_.logger = std::make_shared<log::Logger>(log::Level::kDebug, true, log_, clock_);
    worker_.provider = provider_;
    worker_.interval = 120s;
    worker_.deadline = 240s;
    worker_.beat = registry_.Register(kWorkerName, StaleWindow(120s, 120s));
    worker_.capture = [this](const Context& ctx) {
      std::lock_guard lock(mu_);
      deadlines_.push_back(ctx.Deadline() ? *ctx.Deadline() - clock_.Now() : Clock::Duration{});
      return result_;
    };
  }

  int Passes() {
    std::lock_guard lock(mu_);
    return static_cast<int>(deadlines_.size());
  }

  health::Component Beat() { return registry_.Assess().components.at(0); }

  // Runs the loop on a thread of its own; stopped and joined by the fixture.
  void StartLoop() {
    loop_ = std::jthread([this](std::stop_token stop) {
      (void)captureworker::Run(Context::FromStopToken(stop, clock_), worker_, nullptr);
    });
  }

  test::FakeClock clock_;
  std::shared_ptr<log::MemoryWriter> log_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<policy::Provider> provider_ =
      std::make_shared<policy::Provider>(Policy(true, false));
  health::Registry registry_{clock_};
  Worker worker_;
  std::mutex mu_;
  std::vector<Clock::Duration> deadlines_;  // Guarded by mu_.
  Status result_;                           // Set before the loop starts.
  std::jthread loop_;                       // Last: stopped before the rest dies.
};

TEST_F(WorkerTest, PassesEveryIntervalUnderTheDeadline) {
  StartLoop();
  clock_.AwaitParks(1);
  EXPECT_EQ(Passes(), 1);
  clock_.Advance(119s);
  EXPECT_EQ(Passes(), 1);
  clock_.Advance(1s);
  clock_.AwaitParks(2);
  EXPECT_EQ(Passes(), 2);
  std::lock_guard lock(mu_);
  EXPECT_THAT(deadlines_, ElementsAre(240s, 240s));
}

TEST_F(WorkerTest, PolicyGateSkipsThePassButTheHeartbeatBeats) {
  struct Case {
    std::string name;
    std::optional<policy::Snapshot> policy;
  };
  const Case cases[] = {{"no policy", std::nullopt},
                        {"feature off", Policy(false, false)},
                        {"privacy on", Policy(true, true)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_->Swap(c.policy);
    clock_.Advance(700s);
    ASSERT_GT(Beat().age, 600s);
    CapturePass(Context::Background(), worker_);
    EXPECT_EQ(Passes(), 0);
  }
  StartLoop();
  clock_.AwaitParks(1);
  EXPECT_EQ(Passes(), 0);
  EXPECT_EQ(Beat().age, 0s);
  EXPECT_FALSE(Beat().stale);
  EXPECT_THAT(log_->Contents(), IsEmpty());
}

TEST_F(WorkerTest, AFailedPassIsLoggedAndTheLoopGoesOn) {
  result_ = Status("gitsnapshot: capture session s (1 of 1 live): boom");
  StartLoop();
  clock_.AwaitParks(1);
  clock_.Advance(120s);
  clock_.AwaitParks(2);
  EXPECT_EQ(Passes(), 2);
  std::vector<std::string> lines = log_->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], AllOf(HasSubstr("captureworker: git-snapshot capture failed"),
                              HasSubstr("1 of 1 live): boom"), HasSubstr("\"elapsed\""),
                              HasSubstr("\"deadline\"")));
}

TEST_F(WorkerTest, ReapsOrphansOnceAtStart) {
  struct Case {
    std::string name;
    Reaped reaped;
    std::string want;
  };
  const Case cases[] = {
      {"some", {.removed = 3}, "captureworker: reaped orphan pass dirs\",\"count\":3"},
      {"none", {}, ""},
      {"error",
       {.err = Status("gitsnapshot: scan state dir: denied")},
       "captureworker: orphan reap incomplete"},
      // What went before the failure is counted, not lost with it.
      {"some went, one stayed",
       {.removed = 2, .err = Status("gitsnapshot: remove x: denied")},
       "captureworker: orphan reap incomplete\",\"reaped\":2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<log::MemoryWriter>();
    Worker w = worker_;
    w.logger = std::make_shared<log::Logger>(log::Level::kDebug, true, log, clock_);
    int calls = 0;
    w.reap = [&](const std::function<void()>& progress) {
      ++calls;
      progress();
      return c.reaped;
    };
    w.capture = {};
    Context ctx = Context::Background().WithCancel();
    ctx.Cancel();
    EXPECT_THAT(captureworker::Run(ctx, w, nullptr), test::StatusIs(HasSubstr("canceled")));
    EXPECT_EQ(calls, 1);
    if (c.want.empty()) {
      EXPECT_THAT(log->Contents(), IsEmpty());
    } else {
      EXPECT_THAT(log->Contents(), HasSubstr(c.want));
    }
  }
}

TEST(CaptureWorkerTimesTest, FollowTheIntervalAndTheGitTimeout) {
  EXPECT_EQ(StaleWindow(120s, 120s), 720s);
  EXPECT_EQ(StaleWindow(30s, 120s), 540s);
  EXPECT_EQ(PassDeadline(120s), 240s);
}

TEST(CaptureWorkerWiringTest, RegistersTheHeartbeatFromTheConfiguredInterval) {
  struct Case {
    std::uint16_t seconds;
    Clock::Duration stale_after;
  };
  for (const Case& c : {Case{0, 720s}, Case{30, 540s}}) {
    SCOPED_TRACE(c.seconds);
    lifecycle::Container con;
    auto cfg = std::make_shared<config::CaptureConfig>();
    cfg->git_snapshot_capture_seconds = c.seconds;
    con.Supply<config::CaptureConfig>("test", cfg);
    con.Supply<policy::Provider>("test", std::make_shared<policy::Provider>(std::nullopt));
    auto registry = std::make_shared<health::Registry>();
    con.Supply<health::Registry>("test", registry);
    con.Supply<log::Logger>("test",
                            std::make_shared<log::Logger>(log::Level::kError, true,
                                                          std::make_shared<log::DiscardWriter>()));
    Wire(con);
    TOLVIN_ASSERT_OK(con.Build());
    ASSERT_EQ(registry->Assess().components.size(), 1u);
    EXPECT_EQ(registry->Assess().components[0].name, "git-snapshot");
    EXPECT_EQ(registry->Assess().components[0].stale_after, c.stale_after);
    TOLVIN_ASSERT_OK(con.Start(Context::Background().WithTimeout(15s)));
    TOLVIN_EXPECT_OK(con.Stop(Context::Background().WithTimeout(15s)));
  }
}

}  // namespace
}  // namespace tolvin::captureworker
