#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "daemon/supervise/supervise.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::supervise {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One fake worker: it runs until the test ends it, or until a signal it
// honours arrives.
struct FakeProcess {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<int> exit_code;  // Guarded by mu.
  std::vector<int> signals;      // Guarded by mu.
  bool ignores_sigterm = false;

  void Finish(int code) {
    {
      std::lock_guard lock(mu);
      if (!exit_code) exit_code = code;
    }
    cv.notify_all();
  }
  std::vector<int> Signals() {
    std::lock_guard lock(mu);
    return signals;
  }
};

class FakeWorker final : public Worker {
 public:
  explicit FakeWorker(std::shared_ptr<FakeProcess> p) : p_(std::move(p)) {}
  Status Signal(int sig) override {
    {
      std::lock_guard lock(p_->mu);
      p_->signals.push_back(sig);
    }
    if (sig == SIGKILL || (sig == SIGTERM && !p_->ignores_sigterm)) p_->Finish(-1);
    return OkStatus();
  }
  WaitResult Wait() override {
    std::unique_lock lock(p_->mu);
    p_->cv.wait(lock, [&] { return p_->exit_code.has_value(); });
    return {*p_->exit_code, OkStatus()};
  }

 private:
  std::shared_ptr<FakeProcess> p_;
};

// Hands out fake workers: scripted exit codes first (each worker exits at
// once with its code), then workers that run until ended.
class FakeSpawner {
 public:
  explicit FakeSpawner(test::FakeClock& clock, std::deque<int> immediate = {})
      : clock_(clock), immediate_(std::move(immediate)) {}

  SpawnFn Fn() {
    return [this](const Context& ctx) -> Result<std::unique_ptr<Worker>> {
      TOLVIN_RETURN_IF_ERROR(ctx.Err());
      auto p = std::make_shared<FakeProcess>();
      p->ignores_sigterm = ignores_sigterm_;
      {
        std::lock_guard lock(mu_);
        if (fail_next_) return Status("start worker: no such file");
        if (!immediate_.empty()) {
          p->Finish(immediate_.front());
          immediate_.pop_front();
        }
        spawn_times_.push_back(clock_.Now());
        processes_.push_back(p);
      }
      cv_.notify_all();
      return std::unique_ptr<Worker>(std::make_unique<FakeWorker>(p));
    };
  }

  std::shared_ptr<FakeProcess> AwaitSpawn(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return processes_.size() >= n; });
    return processes_[n - 1];
  }
  // Seconds between consecutive spawns.
  std::vector<long> Gaps() {
    std::lock_guard lock(mu_);
    std::vector<long> out;
    for (size_t i = 1; i < spawn_times_.size(); ++i) {
      out.push_back(
          std::chrono::duration_cast<std::chrono::seconds>(spawn_times_[i] - spawn_times_[i - 1])
              .count());
    }
    return out;
  }
  void FailNext() {
    std::lock_guard lock(mu_);
    fail_next_ = true;
  }
  bool ignores_sigterm_ = false;

 private:
  test::FakeClock& clock_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int> immediate_;                            // Guarded by mu_.
  std::vector<Clock::Time> spawn_times_;                 // Guarded by mu_.
  std::vector<std::shared_ptr<FakeProcess>> processes_;  // Guarded by mu_.
  bool fail_next_ = false;                               // Guarded by mu_.
};

class SupervisorTest : public ::testing::Test {
 protected:
  // Starts Run on its own thread.
  void Start(FakeSpawner& spawner) {
    Settings s{.spawn = spawner.Fn(), .logger = logger_};
    supervisor_ = std::make_unique<Supervisor>(std::move(s), clock_);
    runner_ = std::jthread([this] { result_ = supervisor_->Run(ctx_); });
  }
  Status Finish() {
    runner_.join();
    return result_;
  }
  std::vector<std::string> Lines() { return out_->Lines(); }
  // Waits until the supervisor sits in the backoff after its `n`th failure.
  // During a crash loop a worker that has just ended may park the supervisor
  // briefly before its end is seen, so parks alone do not tell.
  void AwaitBackoff(int n) {
    ASSERT_TRUE(test::WaitFor(
        [&] {
          int logged = 0;
          for (const std::string& l : Lines()) {
            if (l.find("restarting after backoff") != std::string::npos) ++logged;
          }
          return logged >= n && clock_.sleeping() == 1;
        },
        std::chrono::seconds(60)))
        << out_->Contents();
  }
  bool Logged(std::string_view fragment) {
    for (const std::string& l : Lines()) {
      if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  test::FakeClock clock_;
  std::shared_ptr<log::MemoryWriter> out_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kInfo, /*json=*/true, out_, clock_);
  Context ctx_ = Context::Background().WithCancel();
  std::unique_ptr<Supervisor> supervisor_;
  Status result_;
  std::jthread runner_;  // Last: joined before the members above die.
};

TEST_F(SupervisorTest, MemoryCeilingExitIsRestartedAfterOneSecondThenStopsOnShutdown) {
  FakeSpawner spawner(clock_, {70});
  Start(spawner);
  clock_.AwaitParks(1);  // The backoff.
  EXPECT_TRUE(
      Logged("\"msg\":\"supervised worker exited non-zero; restarting after backoff\","
             "\"component\":\"supervise\",\"exit_code\":70,\"attempt\":1,\"backoff\":\"1s\","
             "\"wait_err\":null"))
      << out_->Contents();
  clock_.Advance(std::chrono::seconds(1));
  auto second = spawner.AwaitSpawn(2);
  EXPECT_THAT(spawner.Gaps(), ElementsAre(1));

  ctx_.Cancel();
  TOLVIN_EXPECT_OK(Finish());
  EXPECT_THAT(second->Signals(), ElementsAre(SIGTERM));
  EXPECT_TRUE(
      Logged("\"msg\":\"supervisor stopping on shutdown request\","
             "\"component\":\"supervise\",\"worker_exit\":-1"))
      << out_->Contents();
}

// What the supervisor reports of crash loops, in order: the failures in a
// row of each report, 0 for the end of the loop.
class CrashLoopLog {
 public:
  std::function<void(const std::optional<CrashLoop>&)> Fn() {
    return [this](const std::optional<CrashLoop>& loop) {
      {
        std::lock_guard lock(mu_);
        reports_.push_back(loop ? loop->failures : 0);
        if (loop) last_exit_ = loop->last_exit_code;
      }
      cv_.notify_all();
    };
  }
  std::vector<int> Await(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return reports_.size() >= n; });
    return reports_;
  }
  int last_exit() {
    std::lock_guard lock(mu_);
    return last_exit_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> reports_;  // Guarded by mu_.
  int last_exit_ = 0;         // Guarded by mu_.
};

// A worker that keeps failing at once is restarted for ever, with doubling
// backoffs up to 30 s; from the sixth failure in a row it is reported
// crash-looping, until a run lasts 10 s, which ends the loop while it runs.
TEST_F(SupervisorTest, FastFailuresAreRestartedForEverAndReportedAsACrashLoop) {
  CrashLoopLog loops;
  FakeSpawner spawner(clock_, {71, 71, 71, 71, 71, 71, 71, 71});
  Settings s{.spawn = spawner.Fn(), .logger = logger_, .crash_loop = loops.Fn()};
  supervisor_ = std::make_unique<Supervisor>(std::move(s), clock_);
  runner_ = std::jthread([this] { result_ = supervisor_->Run(ctx_); });
  const int waits[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (int i = 0; i < 8; ++i) {
    AwaitBackoff(i + 1);
    clock_.Advance(std::chrono::seconds(waits[i]));
  }
  auto ninth = spawner.AwaitSpawn(9);
  EXPECT_THAT(spawner.Gaps(), ElementsAre(1, 2, 4, 8, 16, 30, 30, 30));
  EXPECT_THAT(loops.Await(3), ElementsAre(6, 7, 8));
  EXPECT_EQ(loops.last_exit(), 71);

  // The ninth runs: 10 s in, the loop is over, and it goes on running.
  ASSERT_TRUE(test::WaitFor([&] { return clock_.sleeping() == 1; }, std::chrono::seconds(60)));
  clock_.Advance(std::chrono::seconds(10));
  EXPECT_THAT(loops.Await(4), ElementsAre(6, 7, 8, 0));
  EXPECT_TRUE(ninth->Signals().empty());

  // A failure after that healthy run starts a new series at 1 s.
  ninth->Finish(71);
  AwaitBackoff(9);
  clock_.Advance(std::chrono::seconds(1));
  spawner.AwaitSpawn(10);
  ctx_.Cancel();
  TOLVIN_EXPECT_OK(Finish());
  EXPECT_THAT(loops.Await(4), ElementsAre(6, 7, 8, 0));

  std::vector<std::string> backoffs;
  int looping = 0;
  for (const std::string& l : Lines()) {
    auto at = l.find("\"backoff\":\"");
    if (at != std::string::npos)
      backoffs.push_back(l.substr(at + 11, l.find('"', at + 11) - at - 11));
    if (l.find("\"msg\":\"supervised worker is crash-looping; restarting after backoff\"") !=
        std::string::npos) {
      EXPECT_THAT(l, HasSubstr("\"level\":\"ERROR\""));
      EXPECT_THAT(l, HasSubstr(fmt::format("\"exit_code\":71,\"consecutive\":{},", 6 + looping)));
      ++looping;
    }
  }
  EXPECT_THAT(backoffs, ElementsAre("1s", "2s", "4s", "8s", "16s", "30s", "30s", "30s", "1s"));
  EXPECT_EQ(looping, 3);
  EXPECT_TRUE(Logged("\"msg\":\"supervised worker recovered from its crash loop\""));
}

TEST_F(SupervisorTest, BackoffIsCappedAtThirtySeconds) {
  Settings s{.spawn = {}, .failure_limit = 8, .logger = logger_};
  FakeSpawner spawner(clock_, {1, 1, 1, 1, 1, 1, 1, 1, 1});
  s.spawn = spawner.Fn();
  supervisor_ = std::make_unique<Supervisor>(std::move(s), clock_);
  runner_ = std::jthread([this] { result_ = supervisor_->Run(ctx_); });
  const int waits[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (int i = 0; i < 8; ++i) {
    clock_.AwaitParks(i + 1);
    clock_.Advance(std::chrono::seconds(waits[i]));
  }
  clock_.AwaitParks(9);  // The ninth failure's backoff: still restarting.
  ctx_.Cancel();
  TOLVIN_EXPECT_OK(Finish());
  EXPECT_THAT(spawner.Gaps(), ElementsAre(1, 2, 4, 8, 16, 30, 30, 30));
  EXPECT_TRUE(Logged("\"consecutive\":9,\"backoff\":\"30s\""));
}

// Runs that last before each failure (a daemon killed every 12 s, or one
// that fails after 90 s) are healthy: each failure is the first of a new
// series, restarted after 1 s, and no crash loop is reported.
TEST_F(SupervisorTest, FailuresAfterHealthyRunsNeverMakeACrashLoop) {
  for (const int run : {12, 90}) {
    SCOPED_TRACE(run);
    test::FakeClock clock;
    auto out = std::make_shared<log::MemoryWriter>();
    CrashLoopLog loops;
    FakeSpawner spawner(clock);
    Context ctx = Context::Background().WithCancel();
    Supervisor sup(
        Settings{.spawn = spawner.Fn(),
                 .logger = std::make_shared<log::Logger>(log::Level::kInfo, true, out, clock),
                 .crash_loop = loops.Fn()},
        clock);
    Status result;
    std::jthread runner([&] { result = sup.Run(ctx); });
    for (size_t n = 1; n <= 8; ++n) {
      auto worker = spawner.AwaitSpawn(n);
      clock.Advance(std::chrono::seconds(run));
      worker->Finish(-1);
      clock.AwaitParks(static_cast<int>(n));
      clock.Advance(std::chrono::seconds(1));
    }
    spawner.AwaitSpawn(9);
    ctx.Cancel();
    runner.join();
    TOLVIN_EXPECT_OK(result);
    for (long gap : spawner.Gaps()) EXPECT_EQ(gap, run + 1);
    int warnings = 0;
    for (const std::string& l : out->Lines()) {
      EXPECT_EQ(l.find("crash-looping"), std::string::npos) << l;
      if (l.find("restarting after backoff") == std::string::npos) continue;
      ++warnings;
      EXPECT_NE(l.find("\"attempt\":1,\"backoff\":\"1s\""), std::string::npos) << l;
    }
    EXPECT_EQ(warnings, 8);
    EXPECT_TRUE(loops.Await(0).empty());
  }
}

TEST_F(SupervisorTest, WorkerIgnoringSigtermIsKilledAfterTheDrainTimeout) {
  FakeSpawner spawner(clock_);
  spawner.ignores_sigterm_ = true;
  Start(spawner);
  auto worker = spawner.AwaitSpawn(1);
  ctx_.Cancel();
  clock_.AwaitParks(1);  // The drain wait.
  EXPECT_THAT(worker->Signals(), ElementsAre(SIGTERM));
  clock_.Advance(std::chrono::seconds(30));
  TOLVIN_EXPECT_OK(Finish());
  EXPECT_THAT(worker->Signals(), ElementsAre(SIGTERM, SIGKILL));
  EXPECT_TRUE(
      Logged("\"msg\":\"supervised worker did not drain within timeout; sending "
             "SIGKILL\",\"component\":\"supervise\",\"drain_timeout\":\"30s\""))
      << out_->Contents();
}

TEST_F(SupervisorTest, CleanExitEndsTheSupervisor) {
  FakeSpawner spawner(clock_, {0});
  Start(spawner);
  TOLVIN_EXPECT_OK(Finish());
  EXPECT_TRUE(Logged("\"msg\":\"supervised worker exited cleanly; supervisor stopping\""));
  EXPECT_EQ(clock_.parks(), 0);
}

TEST_F(SupervisorTest, ShutdownDuringBackoffAndSpawnFailures) {
  {
    FakeSpawner spawner(clock_, {70});
    Start(spawner);
    clock_.AwaitParks(1);
    ctx_.Cancel();
    TOLVIN_EXPECT_OK(Finish());
    EXPECT_TRUE(Logged("\"msg\":\"supervisor stopping on shutdown request during backoff\""));
  }
  {
    FakeSpawner spawner(clock_);
    spawner.FailNext();
    Settings s{.spawn = spawner.Fn(), .logger = logger_};
    Supervisor sup(std::move(s), clock_);
    EXPECT_THAT(sup.Run(Context::Background().WithCancel()),
                test::StatusIs("supervise: spawn worker: start worker: no such file"));
    // An ended context makes the spawn fail; that is a stop, not an error.
    Context done = Context::Background().WithCancel();
    done.Cancel();
    TOLVIN_EXPECT_OK(sup.Run(done));
    EXPECT_TRUE(Logged("\"msg\":\"supervisor stopping on shutdown request before respawn\""));
  }
}

TEST(WorkerTest, CommandLineAndEnvironment) {
  EXPECT_THAT(WorkerCommand("/x/tolvin", {}), ElementsAre("/x/tolvin", "daemon"));
  EXPECT_THAT(WorkerCommand("/x/tolvin", {.home = "/h", .debug = true}),
              ElementsAre("/x/tolvin", "daemon", "--home", "/h", "--debug"));

  const char* env[] = {"TOLVIN_SERVICE=1",
                       "PATH=/bin",
                       "TOLVIN_SUPERVISED=0",
                       "TOLVIN_SERVICE=",
                       "TOLVIN_SERVICES=keep",
                       "TOLVIN_HOME=/h",
                       nullptr};
  EXPECT_THAT(WorkerEnv(env),
              ElementsAre("PATH=/bin", "TOLVIN_SUPERVISED=0", "TOLVIN_SERVICES=keep",
                          "TOLVIN_HOME=/h", "TOLVIN_SUPERVISED=1"));
}

}  // namespace
}  // namespace tolvin::supervise
