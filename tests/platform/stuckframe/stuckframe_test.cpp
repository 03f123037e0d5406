/*
 * Checks how one task is picked out of a stack dump and reduced to a source place with a function
 * name, and a wait reason. The Parse and SourcePath tests use fixed text, which covers both path
 * styles and broken-off frames. The Capture tests use live threads, which show up through
 * ScopedTask and TOLVIN_STUCK_FRAME. Order matters there: a thread must be parked before it is
 * captured, and joined before it is expected to be gone.
 */
#include "platform/stuckframe/stuckframe.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/context.h"
#include "testing/fake_clock.h"

namespace tolvin::stuckframe {
namespace {

using namespace std::chrono_literals;

// Task 9 has a library frame above its own ones, so its innermost own frame is diskkeys.Read, not
// the hook.Run that matches. Task 12 matches too but comes later, task 14 breaks off inside an
// argument list with no location line, and task 16 has no bracketed state.
constexpr std::string_view kDump =
    "task 1 \"main\" [select, 3 minutes]:\n"
    "tolvin/internal/cmd.runDaemon(...)\n"
    "\t/home/dev/tolvin/internal/cmd/daemon.cc:310 +0x1a\n"
    "\n"
    "task 9 \"hook\" [chan receive, 5 minutes]:\n"
    "std::condition_variable::wait(...)\n"
    "\t/usr/include/c++/12/condition_variable:102 +0x3\n"
    "tolvin/internal/hook/diskkeys.Read(...)\n"
    "\tD:\\src\\x\\internal\\hook\\capture.cc:88 +0x1f\n"
    "tolvin/internal/hook.Run(...)\n"
    "\tD:\\src\\x\\internal\\hook\\run.cc:40 +0x2\n"
    "\n"
    "task 12 \"second\" [sleep]:\n"
    "tolvin/internal/hook.Run(...)\n"
    "\t/tmp/x/run.cc:7 +0x2\n"
    "\n"
    "task 14 \"foreign\" [IO wait]:\n"
    "read(...)\n"
    "\t/lib/libc.so:1\n"
    "tolvin/internal/process.Run(\n"
    "\n"
    "task 15 \"bare\" [semacquire, 1 minute]:\n"
    "libfoo::Spin(...)\n"
    "\t/usr/lib/foo.cc:3\n"
    "\n"
    "task 16 \"plain\":\n"
    "tolvin/internal/scheduler.Loop(...)\n"
    "\t/x/internal/scheduler/loop.cc:9\n";

TEST(ParseTest, SelectsAndDescribesTasks) {
  struct Case {
    std::string name;
    std::string_view dump;
    std::string func;
    bool fallback;
    Frame want;
  };
  // A space joins the place and the short function name, and it stays when the place is unknown:
  // task 14 gives " process.Run".
  const Case cases[] = {
      {"first matching task wins; innermost own frame; reason cut at comma",
       kDump,
       "internal/hook.Run",
       false,
       {"internal/hook/capture.cc:88 diskkeys.Read", "chan receive"}},
      {"match needs the opening parenthesis", kDump, "internal/hook", false, {}},
      {"no match and no fallback", kDump, "internal/egress.Run", false, {}},
      {"no match falls back to the main task when asked",
       kDump,
       "internal/egress.Run",
       true,
       {"internal/cmd/daemon.cc:310 cmd.runDaemon", "select"}},
      {"match beats the fallback",
       kDump,
       "internal/hook.Run",
       true,
       {"internal/hook/capture.cc:88 diskkeys.Read", "chan receive"}},
      {"own frame without location or argument list",
       kDump,
       "internal/process.Run",
       false,
       {" process.Run", "IO wait"}},
      {"header without state",
       kDump,
       "internal/scheduler.Loop",
       false,
       {"internal/scheduler/loop.cc:9 scheduler.Loop", ""}},
      {"fallback without a main task gives nothing",
       kDump.substr(kDump.find("task 9")),
       "internal/nothing.Run",
       true,
       {}},
      {"empty dump", "", "internal/hook.Run", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f = Parse(c.dump, c.func, c.fallback);
    EXPECT_EQ(f.at, c.want.at);
    EXPECT_EQ(f.wait, c.want.wait);
  }
}

TEST(ParseTest, TaskWithNoOwnFrameKeepsItsWait) {
  std::string dump =
      "task 1 \"main\" [semacquire, 1 minute]:\n"
      "libfoo::Spin(...)\n"
      "\t/usr/lib/foo.cc:3\n";
  Frame f = Parse(dump, "internal/none.Run", true);
  EXPECT_EQ(f.at, "");
  EXPECT_EQ(f.wait, "semacquire");
}

// The path is kept from its last internal/ on, with backslashes turned into slashes. Without an
// internal/ only the file name and line stay.
TEST(SourcePathTest, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"D:\\src\\x\\internal\\hook\\capture.cc:88", "internal/hook/capture.cc:88"},
      {"/tmp/x/run.cc:7", "run.cc:7"},
      {"/a/internal/b/internal/c.cc:1", "internal/c.cc:1"},
      {"run.cc:7", "run.cc:7"},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(SourcePath(in), want) << in;
}

// A live task blocked on a clock sleep shows up with its marked frame and
// the sleep as its wait.
constexpr int kLoopFrameLine = __LINE__ + 2;
void BlockedLoop(Clock& clock, std::stop_token stop) {
  TOLVIN_STUCK_FRAME("internal/stuckframetest.Loop");
  // kLoopFrameLine counts two lines down to the frame macro, so a line inserted between them
  // breaks the expected location.
  clock.SleepUntil(stop, clock.Now() + 24h);
}

TEST(CaptureTest, FindsALiveBlockedTask) {
  test::FakeClock clock;
  std::jthread t([&](std::stop_token stop) {
    ScopedTask task("blocked");
    BlockedLoop(clock, stop);
  });
  // Without this wait the capture could run before the thread has registered its task or begun to
  // sleep.
  clock.AwaitParks(1);
  Frame f = Capture("internal/stuckframetest.Loop", false);
  EXPECT_EQ(f.at, "stuckframe_test.cpp:" + std::to_string(kLoopFrameLine) + " stuckframetest.Loop");
  EXPECT_EQ(f.wait, "sleep");

  EXPECT_EQ(Capture("internal/stuckframetest.Missing", false).at, "");
  // The stop request ends the 24 hour sleep, and the join ensures the task and its frame are gone
  // before the last capture.
  t.request_stop();
  t.join();
  EXPECT_EQ(Capture("internal/stuckframetest.Loop", false).at, "");
}

TEST(CaptureTest, MainFallbackAndRunningState) {
  // The thread captures itself here, so its state is running and not a wait.
  ScopedTask main("main", ScopedTask::Kind::kMain);
  TOLVIN_STUCK_FRAME("internal/stuckframetest.Main");
  Frame f = Capture("internal/stuckframetest.Absent", true);
  EXPECT_EQ(f.wait, "running");
  EXPECT_NE(f.at.find(" stuckframetest.Main"), std::string::npos) << f.at;
  {
    ScopedTask nested("ignored");  // Already a task: stays the main task.
    EXPECT_EQ(Capture("internal/stuckframetest.Main", false).at, f.at);
  }
}

TEST(CaptureTest, FramesOffATaskAreIgnoredAndDumpsAreCut) {
  TOLVIN_STUCK_FRAME("internal/stuckframetest.Untracked");
  EXPECT_EQ(Capture("internal/stuckframetest.Untracked", false).at, "");

  ScopedTask task("cut");
  TOLVIN_STUCK_FRAME("internal/stuckframetest.Cut");
  // The dump is longer than ten bytes, so the returned count equals the buffer size.
  char buf[10];
  EXPECT_EQ(AllStacks(buf, sizeof buf), sizeof buf);
  EXPECT_EQ(std::string(buf, 5), "task ");
}

}  // namespace
}  // namespace tolvin::stuckframe
