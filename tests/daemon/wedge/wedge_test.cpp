#include "daemon/wedge/wedge.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>

#include "base/format.h"
#include "daemon/health/health.h"
#include "daemon/runspace/runspace.h"
#include "platform/supervisor/supervisor.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::wedge {
namespace {

using namespace std::chrono_literals;

// wedge.json in memory, with a switch to fail writes.
class MemoryFile final : public runspace::StateStore {
 public:
  explicit MemoryFile(std::string content = {}) : content_(std::move(content)) {}
  Result<std::string> Read() const override {
    std::lock_guard lock(mu_);
    if (fail_read_) return Status("runspace: read state: boom");
    return content_;
  }
  Status Write(std::string_view data) const override {
    std::lock_guard lock(mu_);
    ++writes_;
    if (fail_write_) return Status("runspace: write state: disk full");
    content_ = std::string(data);
    return OkStatus();
  }
  // The watchdog never creates; here for the interface, empty content as absent.
  Result<Created> CreateExclusive(std::string_view data) const override {
    std::lock_guard lock(mu_);
    if (!content_.empty()) return Created{.created = false, .content = content_};
    content_ = std::string(data);
    return Created{.created = true, .content = content_};
  }
  std::string content() const {
    std::lock_guard lock(mu_);
    return content_;
  }
  int writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  void FailReads() { fail_read_ = true; }
  void FailWrites() { fail_write_ = true; }

 private:
  mutable std::mutex mu_;
  mutable std::string content_;
  mutable int writes_ = 0;
  bool fail_read_ = false;
  bool fail_write_ = false;
};

class WedgeTest : public ::testing::Test {
 protected:
  std::shared_ptr<Watchdog> Make(bool relaunch, std::string file_content = {}) {
    file_ = std::make_shared<MemoryFile>(std::move(file_content));
    Options o{.clock = clock_};
    o.capture = [](std::string_view func) {
      return stuckframe::Frame{.at = "loop.cpp:12 " + std::string(func.substr(func.rfind('/') + 1)),
                               .wait = "sleep"};
    };
    return std::make_shared<Watchdog>(
        file_, relaunch, [this] { ++restarts_; }, logger_, o);
  }
  std::vector<std::string> Lines(std::string_view msg) const {
    std::vector<std::string> out;
    for (const std::string& l : writer_->Lines()) {
      if (l.find("\"msg\":\"" + std::string(msg) + "\"") != std::string::npos) out.push_back(l);
    }
    return out;
  }
  // Polls `n` times, one poll interval apart; returns the index (1-based) of
  // the first poll that asked for a restart, 0 when none did.
  int PollTimes(Watchdog& w, int n) {
    for (int i = 1; i <= n; ++i) {
      clock_.Advance(kPollInterval);
      if (w.Poll()) return i;
    }
    return 0;
  }
  std::string Time(Clock::WallTime t) { return FormatRFC3339Nano(t); }

  test::FakeClock clock_;
  std::shared_ptr<MemoryFile> file_;
  int restarts_ = 0;
  std::shared_ptr<log::MemoryWriter> writer_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, writer_, clock_);
};

constexpr std::string_view kNothing =
    "worker wedged; nothing relaunches this run mode, staying up degraded";
constexpr std::string_view kSpent = "worker wedged; restart budget spent, staying up degraded";
constexpr std::string_view kRestarting = "worker wedged; restarting the daemon";

TEST_F(WedgeTest, NeverReportedIsNeverStalled) {
  auto w = Make(true);
  (void)w->Watch({"ingest", "internal/process.Run"});
  EXPECT_EQ(PollTimes(*w, 300), 0);
  EXPECT_TRUE(writer_->Lines().empty());
  EXPECT_EQ(file_->writes(), 0);
}

TEST_F(WedgeTest, ForegroundStallIsReportedOncePerSilence) {
  auto w = Make(false);
  auto watch = w->Watch({"ingest", "internal/process.Run"});
  watch->Report();
  ASSERT_EQ(PollTimes(*w, 1), 0);  // This poll sees the report.
  ASSERT_EQ(PollTimes(*w, 59), 0);
  EXPECT_TRUE(writer_->Lines().empty()) << "stalled early";
  ASSERT_EQ(PollTimes(*w, 1), 0);  // The 60th silent poll.
  auto lines = Lines(kNothing);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"level\":\"ERROR\""), std::string::npos);
  EXPECT_NE(lines[0].find("\"worker\":\"ingest\",\"stuck_at\":\"loop.cpp:12 process.Run\","
                          "\"wait\":\"sleep\"}"),
            std::string::npos)
      << lines[0];
  const Clock::WallTime stalled = clock_.WallNow();
  EXPECT_EQ(file_->content(), "{\"ingest\":{\"last_at\":\"" + Time(stalled) +
                                  "\",\"last_stuck_at\":\"loop.cpp:12 process.Run (sleep)\"}}");
  EXPECT_EQ(restarts_, 0);

  // Still silent: no further line, however long.
  EXPECT_EQ(PollTimes(*w, 200), 0);
  EXPECT_EQ(Lines(kNothing).size(), 1u);

  // A new report and a new silence give a new line.
  watch->Report();
  EXPECT_EQ(PollTimes(*w, 61), 0);
  EXPECT_EQ(Lines(kNothing).size(), 2u);
  EXPECT_EQ(w->Records().at("ingest").last_at, clock_.WallNow());
  EXPECT_TRUE(w->Records().at("ingest").restarts.empty());
}

TEST_F(WedgeTest, AReportBeforeTheSixtiethSilentPollStartsAfresh) {
  auto w = Make(false);
  auto watch = w->Watch({"egress", "internal/process.Run"});
  watch->Report();
  PollTimes(*w, 1 + 59);
  watch->Report();
  PollTimes(*w, 1 + 59);
  EXPECT_TRUE(writer_->Lines().empty());
  PollTimes(*w, 1);
  EXPECT_EQ(Lines(kNothing).size(), 1u);
}

TEST_F(WedgeTest, RelaunchWithinBudgetWritesTheFileThenRestarts) {
  const Clock::WallTime now = clock_.WallNow();
  // Two restarts in the last hour (one by another worker), one too old to count.
  std::string seeded = "{\"egress\":{\"restarts\":[\"" + Time(now - 30min) +
                       "\"]},\"ingest\":{\"restarts\":[\"" + Time(now - 2h) + "\",\"" +
                       Time(now - 10min) + "\"],\"last_at\":\"" + Time(now - 10min) + "\"}}";
  file_ = std::make_shared<MemoryFile>(seeded);
  // The restart request must find the new restart time already on disk.
  std::string at_request;
  Options o{.clock = clock_};
  o.capture = [](std::string_view) {
    return stuckframe::Frame{.at = "a.cpp:1 x.Run", .wait = "select"};
  };
  auto w = std::make_shared<Watchdog>(
      file_, true,
      [&] {
        at_request = file_->content();
        ++restarts_;
      },
      logger_, o);
  auto ingest = w->Watch({"ingest", "internal/process.Run"});
  ingest->Report();
  EXPECT_EQ(PollTimes(*w, 61), 61);
  EXPECT_EQ(restarts_, 1);
  const Clock::WallTime stalled = clock_.WallNow();
  const std::string want = "{\"egress\":{\"restarts\":[\"" + Time(now - 30min) +
                           "\"]},\"ingest\":{\"restarts\":[\"" + Time(now - 10min) + "\",\"" +
                           Time(stalled) + "\"],\"last_at\":\"" + Time(stalled) +
                           "\",\"last_stuck_at\":\"a.cpp:1 x.Run (select)\"}}";
  EXPECT_EQ(file_->content(), want);
  EXPECT_EQ(at_request, want);
  auto lines = Lines(kRestarting);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"worker\":\"ingest\",\"stuck_at\":\"a.cpp:1 x.Run\",\"wait\":"
                          "\"select\",\"exit_code\":71}"),
            std::string::npos)
      << lines[0];
}

TEST_F(WedgeTest, RelaunchWithTheBudgetSpentStaysUpAndReportsEverySixtyPolls) {
  const Clock::WallTime now = clock_.WallNow();
  std::string seeded = "{\"egress\":{\"restarts\":[\"" + Time(now - 30min) + "\",\"" +
                       Time(now - 20min) + "\"]},\"tailer\":{\"restarts\":[\"" + Time(now - 1min) +
                       "\"]}}";
  auto w = Make(true, seeded);
  auto watch = w->Watch({"ingest", "internal/process.Run"});
  watch->Report();
  EXPECT_EQ(PollTimes(*w, 61), 0);
  EXPECT_EQ(Lines(kSpent).size(), 1u);
  EXPECT_EQ(PollTimes(*w, 60), 0);
  EXPECT_EQ(Lines(kSpent).size(), 2u);
  EXPECT_EQ(restarts_, 0);
  EXPECT_TRUE(w->Records().at("ingest").restarts.empty());
  EXPECT_TRUE(Lines(kRestarting).empty());

  // Once the oldest restarts age past the hour, the budget is there again.
  clock_.Advance(25min);
  EXPECT_EQ(PollTimes(*w, 60), 60);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(WedgeTest, OnlyTheFirstStallOfAPollIsEvaluatedWhenItRestarts) {
  auto w = Make(true);
  auto a = w->Watch({"ingest", "internal/process.Run"});
  auto b = w->Watch({"egress", "internal/process.Run"});
  a->Report();
  b->Report();
  EXPECT_EQ(PollTimes(*w, 61), 61);
  EXPECT_EQ(restarts_, 1);
  auto records = w->Records();
  EXPECT_EQ(records.count("ingest"), 1u);
  EXPECT_EQ(records.count("egress"), 0u);
  EXPECT_EQ(writer_->Lines().size(), 1u);
}

TEST_F(WedgeTest, BothStallsOfAPollAreReportedWhenNothingRelaunches) {
  auto w = Make(false);
  auto a = w->Watch({"ingest", "internal/process.Run"});
  auto b = w->Watch({"egress", "internal/process.Run"});
  a->Report();
  b->Report();
  PollTimes(*w, 61);
  auto lines = Lines(kNothing);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"worker\":\"ingest\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"worker\":\"egress\""), std::string::npos);
  EXPECT_EQ(file_->content().find("{\"egress\":"), 0u);  // Sorted by name.
}

TEST_F(WedgeTest, DamagedOrFailingFilesNeverStopTheWatchdog) {
  for (std::string_view bad : {"{", "[]", "{\"ingest\":{\"restarts\":[\"yesterday\"]}}",
                               "{\"ingest\":{\"last_at\":5}}", "\xff\xfe"}) {
    SCOPED_TRACE(bad);
    writer_ = std::make_shared<log::MemoryWriter>();
    logger_ = std::make_shared<log::Logger>(log::Level::kDebug, true, writer_, clock_);
    auto w = Make(false, std::string(bad));
    EXPECT_TRUE(w->Records().empty());
    EXPECT_TRUE(writer_->Lines().empty());
    auto watch = w->Watch({"ingest", "internal/process.Run"});
    watch->Report();
    PollTimes(*w, 61);
    EXPECT_EQ(Lines(kNothing).size(), 1u);
    EXPECT_EQ(file_->content().find("{\"ingest\":{\"last_at\""), 0u);
  }

  // Unreadable at start, unwritable at the stall: still logged and acted on.
  file_ = std::make_shared<MemoryFile>();
  file_->FailReads();
  file_->FailWrites();
  Options o{.clock = clock_};
  o.capture = [](std::string_view) { return stuckframe::Frame{}; };
  auto w = std::make_shared<Watchdog>(
      file_, true, [&] { ++restarts_; }, logger_, o);
  auto watch = w->Watch({"ingest", "internal/process.Run"});
  watch->Report();
  EXPECT_EQ(PollTimes(*w, 61), 61);
  EXPECT_EQ(file_->writes(), 1);
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(w->Records().at("ingest").last_stuck_at, " ()");
}

TEST_F(WedgeTest, LastWedgeIsTheLatestStall) {
  auto none = Make(false);
  LastWedgeInfo empty = none->LastWedge();
  EXPECT_EQ(empty.at, Clock::WallTime{});
  EXPECT_EQ(empty.worker, "");
  EXPECT_EQ(empty.stuck_at, "");

  const Clock::WallTime now = clock_.WallNow();
  auto w = Make(false, "{\"a\":{\"last_at\":\"" + Time(now - 2h) +
                           "\",\"last_stuck_at\":\"x\"},\"b\":{\"last_at\":\"" + Time(now - 1h) +
                           "\",\"last_stuck_at\":\"y (sleep)\"},\"c\":{\"last_at\":\"" +
                           Time(now - 3h) + "\"},\"d\":{}}");
  LastWedgeInfo last = w->LastWedge();
  EXPECT_EQ(last.at, now - 1h);
  EXPECT_EQ(last.worker, "b");
  EXPECT_EQ(last.stuck_at, "y (sleep)");
}

TEST(RecordsTest, EncodeAndDecode) {
  const Clock::WallTime t = FromUnixNanos(1'767'225'600'500'000'000);
  std::map<std::string, Record> records{
      {"z<&>", {.restarts = {}, .last_at = t, .last_stuck_at = ""}},
      {"a", {.restarts = {t, t + 1ns}, .last_at = {}, .last_stuck_at = "f.cpp:1 p.F (sleep)"}},
      {"m", {}},
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto text, EncodeRecords(records));
  EXPECT_EQ(text,
            "{\"a\":{\"restarts\":[\"2026-01-01T00:00:00.5Z\",\"2026-01-01T00:00:00.500000001Z\"],"
            "\"last_stuck_at\":\"f.cpp:1 p.F (sleep)\"},\"m\":{},"
            "\"z\\u003c\\u0026\\u003e\":{\"last_at\":\"2026-01-01T00:00:00.5Z\"}}");
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto back, DecodeRecords(text));
  EXPECT_EQ(back, records);

  auto with_nulls = DecodeRecords(
      "{\"a\":null,\"b\":{\"restarts\":null,\"last_at\":null,\"extra\":[1]},\"c\":{\"last_at\":"
      "\"2026-01-01T01:00:00+01:00\"}}");
  TOLVIN_ASSERT_OK(with_nulls);
  EXPECT_EQ(with_nulls->size(), 3u);
  EXPECT_EQ(with_nulls->at("c").last_at, FromUnixNanos(1'767'225'600'000'000'000));
  EXPECT_TRUE(DecodeRecords("null")->empty());
  for (std::string_view bad : {"", "{", "[]", "{\"a\":1}", "{\"a\":{\"restarts\":\"x\"}}",
                               "{\"a\":{\"restarts\":[1]}}", "{\"a\":{\"last_stuck_at\":2}}"}) {
    EXPECT_THAT(DecodeRecords(bad), testing::Not(test::IsOk())) << bad;
  }
}

TEST_F(WedgeTest, RunPollsEveryIntervalUntilCancelledOrARestart) {
  auto w = Make(true);
  auto watch = w->Watch({"ingest", "internal/process.Run"});
  watch->Report();
  Context ctx = Context::FromStopToken(std::stop_token(), clock_);
  std::promise<void> ended;
  std::thread runner([&] {
    w->Run(ctx);
    ended.set_value();
  });
  for (int i = 1; i <= 61; ++i) {
    clock_.AwaitParks(i);
    clock_.Advance(kPollInterval);
  }
  ended.get_future().wait();  // Ended by the restart request.
  runner.join();
  EXPECT_EQ(restarts_, 1);

  auto idle = Make(false);
  std::thread cancelled([&] { idle->Run(ctx); });
  ctx.Cancel();
  cancelled.join();
}

// The whole road of one flaky worker under a real supervised process: it
// fails, then throws, then hangs. Its task is found through the stuck-frame
// capture and its stall lands in the real wedge.json.
constexpr int kRunFrameLine = __LINE__ + 3;
Status FlakyRun(const Context& ctx, const health::Heartbeat& hb, int run,
                std::promise<void>* hung) {
  TOLVIN_STUCK_FRAME("internal/wedgetest.Run");
  hb.Beat();
  if (run == 1) return Status("ingest: store unavailable");
  if (run == 2) throw std::runtime_error("bad record");
  hung->set_value();
  ctx.SleepFor(24h);
  return OkStatus();
}

TEST(WedgeEndToEndTest, FailingPanickingThenHungWorker) {
  test::TempDir home;
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto layout, runspace::New(home.path().string()));
  TOLVIN_ASSERT_OK(layout->Ensure());
  test::FakeClock clock;
  auto writer = std::make_shared<log::MemoryWriter>();
  auto logger = std::make_shared<log::Logger>(log::Level::kDebug, true, writer, clock);
  std::promise<int> exit_code;
  Options o{.clock = clock};
  auto dog = std::make_shared<Watchdog>(
      std::make_shared<runspace::StateFile>(layout->WedgeFile()), true,
      [&] { exit_code.set_value(kExitCode); }, logger, o);
  auto watch = dog->Watch({"ingest", "internal/wedgetest.Run"});
  health::Registry registry(clock);
  health::Heartbeat hb = registry.Register("ingest", 30s);

  std::promise<void> hung;
  std::vector<Clock::Time> starts;
  auto p = supervisor::NewProcess(
      "ingest",
      [&](const Context& ctx, supervisor::Liveness&) {
        starts.push_back(clock.Now());
        return FlakyRun(ctx, hb, static_cast<int>(starts.size()), &hung);
      },
      logger, supervisor::WithClock(clock), supervisor::WithLiveness(watch),
      supervisor::WithRandom([] { return 0.5; }),
      supervisor::WithOnBudgetExceeded([&](const std::string&) { hb.SignalCrashLoop(); }));
  p->Start();
  clock.AwaitParks(1);
  clock.Advance(1s);  // Run 2 throws.
  clock.AwaitParks(2);
  clock.Advance(2s);  // Run 3 hangs.
  hung.get_future().wait();
  clock.AwaitParks(3);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[1] - starts[0], 1s);
  EXPECT_EQ(starts[2] - starts[1], 2s);
  EXPECT_TRUE(registry.Assess().Ready());

  int polls = 0;
  while (!dog->Poll()) {
    ASSERT_LT(++polls, 100);
    clock.Advance(kPollInterval);
    if (polls == 6) {
      EXPECT_TRUE(registry.Assess().Ready()) << "30 s after the beat";
    }
    if (polls == 7) {
      EXPECT_EQ(registry.Assess().status, "degraded") << "35 s after the beat";
    }
  }
  EXPECT_EQ(polls, 60);
  EXPECT_EQ(exit_code.get_future().get(), 71);
  health::Assessment a = registry.Assess();
  EXPECT_EQ(a.status, "degraded");
  ASSERT_EQ(a.components.size(), 1u);
  EXPECT_TRUE(a.components[0].stale);
  EXPECT_EQ(a.components[0].age, 300s);
  EXPECT_FALSE(a.components[0].crash_looping);

  const std::filesystem::path file = home.path() / "run" / "wedge.json";
  EXPECT_EQ(test::ModeOf(file) & 0777, 0600u);
  std::string want_at = "wedge_test.cpp:" + std::to_string(kRunFrameLine) + " wedgetest.Run";
  EXPECT_EQ(test::ReadFile(file), "{\"ingest\":{\"restarts\":[\"" +
                                      FormatRFC3339Nano(clock.WallNow()) + "\"],\"last_at\":\"" +
                                      FormatRFC3339Nano(clock.WallNow()) +
                                      "\",\"last_stuck_at\":\"" + want_at + " (sleep)\"}}");
  TOLVIN_ASSERT_OK(p->Stop(Context::Background()));

  // The log tells the story in order.
  const std::string want[] = {
      "\"msg\":\"supervised worker crashed; restarting\",\"worker\":\"ingest\",\"error\":"
      "\"ingest: store unavailable\",\"consecutive\":1",
      "\"msg\":\"panic recovered\",\"error.type\":\"panic\",\"exception.type\":"
      "\"std::runtime_error\"",
      "\"msg\":\"supervised worker crashed; restarting\",\"worker\":\"ingest\",\"error\":"
      "\"supervisor: worker panicked\",\"consecutive\":2",
      "\"msg\":\"worker wedged; restarting the daemon\",\"worker\":\"ingest\",\"stuck_at\":\"" +
          want_at + "\",\"wait\":\"sleep\",\"exit_code\":71",
  };
  auto lines = writer->Lines();
  ASSERT_EQ(lines.size(), std::size(want));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(want[i]), std::string::npos) << lines[i];
  }

  // The next daemon reads the history back.
  auto next = std::make_shared<Watchdog>(std::make_shared<runspace::StateFile>(layout->WedgeFile()),
                                         true, nullptr, logger, o);
  EXPECT_EQ(next->LastWedge().worker, "ingest");
  EXPECT_EQ(next->Records().at("ingest").restarts.size(), 1u);
}

TEST(ForcedExitTest, EndsTheProcessWithTheCodeAfterTheDelay) {
  EXPECT_EXIT(
      {
        test::FakeClock clock;
        std::promise<int> shutdown;
        DaemonRestart([&](int code) { shutdown.set_value(code); }, clock)();
        if (shutdown.get_future().get() != kExitCode) std::_Exit(1);
        clock.AwaitParks(1);
        clock.Advance(kForcedExitDelay - 1ms);
        clock.Advance(1ms);
        std::promise<void>().get_future().wait();  // Only the forced exit ends this.
      },
      ::testing::ExitedWithCode(71), "");
}

}  // namespace
}  // namespace tolvin::wedge
