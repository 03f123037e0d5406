/*
 * Tests the daemon command at two levels. The first tests call its functions directly and compare
 * results against small tables, while the process tests run the real binary in a temporary home
 * and judge it by exit code, output and the files it leaves. A long-running case follows a fixed
 * order: start the child, wait until it shows it is up (usually the run/heartbeat file), send a
 * signal, then collect the result with Wait. Logs are read only after that, because the stop
 * records they are checked for are written during shutdown.
 */
#include "cli/cmd/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

using namespace std::chrono_literals;
namespace v1 = eventpb::v1;

constexpr auto Env = test::MapEnv;

// Only the exact value "1" switches a mode on; "true", "yes" and the empty string count as unset.
// Supervised wins when both variables are "1", but with supervised set to "yes" the choice falls
// through to service.
TEST(DaemonTest, RunModeFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    v1::RunMode want;
  };
  const Case cases[] = {
      {{}, v1::RUN_MODE_FOREGROUND},
      {{{"TOLVIN_SERVICE", "1"}}, v1::RUN_MODE_SERVICE},
      {{{"TOLVIN_SERVICE", "true"}}, v1::RUN_MODE_FOREGROUND},
      {{{"TOLVIN_SERVICE", ""}}, v1::RUN_MODE_FOREGROUND},
      {{{"TOLVIN_SUPERVISED", "1"}, {"TOLVIN_SERVICE", "1"}}, v1::RUN_MODE_SUPERVISED},
      {{{"TOLVIN_SUPERVISED", "yes"}, {"TOLVIN_SERVICE", "1"}}, v1::RUN_MODE_SERVICE},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveRunMode(Env(c.env)), c.want);
}

TEST(DaemonTest, OnlyServiceAndSupervisedRunsAreRelaunched) {
  const std::pair<v1::RunMode, bool> cases[] = {
      {v1::RUN_MODE_SERVICE, true},
      {v1::RUN_MODE_SUPERVISED, true},
      {v1::RUN_MODE_FOREGROUND, false},
  };
  for (auto [mode, relaunch] : cases) EXPECT_EQ(Relaunches(mode), relaunch) << mode;
}

// The limit is inclusive: twice 30s is exactly the 60s grace and passes, while twice 31s is 62s
// and fails.
TEST(DaemonTest, HeartbeatGuard) {
  TOLVIN_EXPECT_OK(CheckHeartbeatGrace(30s, 60s));
  TOLVIN_EXPECT_OK(CheckHeartbeatGrace(5s, 60s));
  EXPECT_EQ(CheckHeartbeatGrace(31s, 60s).message(),
            "daemon: heartbeat interval 31s too long for hook liveness grace 1m0s — beat at "
            "least 2x within the grace window so a healthy daemon never looks stale; lower "
            "runspace.heartbeat_interval_seconds");
}

// A stop error decides the text and the code decides the exit status. With code 70 and stop error
// "x: y" the result keeps 70 but carries the stop message. Code 0 with a stop error becomes 1, so
// a failed stop is not reported as success. A code without a text of its own, such as 3, gets the
// generic message.
TEST(DaemonTest, ExitForMapsCodesAndStopErrors) {
  TOLVIN_EXPECT_OK(ExitFor(0, {}));
  struct Case {
    int code;
    Status stop;
    int want_code;
    std::string want_text;
  };
  const Case cases[] = {
      {70, {}, 70, "tolvin daemon: stopped at the memory ceiling — restarting"},
      {71, {}, 71, "tolvin daemon: a background worker was stuck — restarting"},
      {3, {}, 3, "tolvin daemon: stopped with exit code 3 — restarting"},
      {0, Status("context deadline exceeded"), 1, "daemon: stop: context deadline exceeded"},
      {70, Status("x: y"), 70, "daemon: stop: x: y"},
  };
  for (const Case& c : cases) {
    Status s = ExitFor(c.code, c.stop);
    EXPECT_EQ(s.ExitCode(), c.want_code);
    EXPECT_EQ(s.message(), c.want_text);
  }
}

// The real binary in a temporary home.
class DaemonProcessTest : public ::testing::Test {
 protected:
  // Every call uses the fixture's home, so two daemons started from these options in one test
  // compete for the same lock. Callers adjust the returned copy before launching.
  test::RunOptions Options(std::vector<std::string> args) {
    test::RunOptions o;
    o.args = std::move(args);
    o.env = test::IsolatedEnv(home_.path());
    return o;
  }
  // GoogleTest builds a new fixture for each test, so locks and logs do not carry over from one
  // test to the next.
  test::TempDir home_;
};

TEST_F(DaemonProcessTest, RefusesLongHeartbeatBeforeTouchingTheDisk) {
  auto o = Options({"daemon"});
  o.env["TOLVIN_HEARTBEAT_INTERVAL_SECONDS"] = "31";
  test::RunResult r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "tolvin: daemon: heartbeat interval 31s too long for hook liveness grace 1m0s — beat "
            "at least 2x within the grace window so a healthy daemon never looks stale; lower "
            "runspace.heartbeat_interval_seconds\n");
  // The missing logs directory shows that the interval is checked before the log is opened.
  EXPECT_FALSE(std::filesystem::exists(home_ / "logs"));
}

TEST_F(DaemonProcessTest, StartsLocksRefusesSecondAndStopsOnSigterm) {
  // A decoy home: the daemon is pointed at it through the environment only, and near the end the
  // test checks that no run directory appeared there.
  test::TempDir other;
  // --home wins over TOLVIN_HOME.
  // At debug level, for the container's start and stop steps.
  auto o = Options({"daemon", "--debug", "--home", home_.path().string()});
  o.env["TOLVIN_HOME"] = other.path().string();
  test::Child daemon(test::TolvinBinary(), o);
  const auto run = home_ / "run";
  // The heartbeat file serves as the ready mark. The lock is checked below without a further wait,
  // so it has to exist by the time the heartbeat does.
  ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(run / "heartbeat"); }))
      << daemon.Err();
  EXPECT_EQ(test::ModeOf(run), 0700u);
  EXPECT_TRUE(std::filesystem::exists(run / "tolvin.lock"));
  EXPECT_EQ(test::ModeOf(run / "heartbeat"), 0600u);

  // This must run while the first daemon is alive, since the refusal comes from the lock that one
  // holds.
  test::RunResult second = test::RunTolvin(Options({"daemon"}));
  EXPECT_EQ(second.exit_code, 1);
  // A find from the end limited to position 0 can match only at the start, so this is a prefix
  // test.
  EXPECT_EQ(second.err.rfind("tolvin: daemon: start: ", 0), 0u) << second.err;
  EXPECT_NE(second.err.find("osfs: file is already locked"), std::string::npos) << second.err;
  EXPECT_TRUE(daemon.Running());

  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(20s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(other / "run"));

  const auto log = home_ / "logs" / "daemon.log";
  EXPECT_EQ(test::ModeOf(log), 0600u);
  std::string text = test::ReadFile(log);
  // Each record must be one whole JSON object on its own line, although two processes have logged
  // to this file.
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
  }
  EXPECT_NE(text.find("\"msg\":\"stopping\",\"signal\":\"TERMINATED\""), std::string::npos);
  EXPECT_NE(text.find("daemon resource bounds installed"), std::string::npos);

  // The stops mirror the starts. Standard output holds the first daemon's
  // records alone (the refused second one logged to the same file).
  text = r.out;
  std::vector<std::string> starts, stops;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    auto callee = [&] {
      size_t k = line.find("\"callee\":\"");
      if (k == std::string::npos) return std::string();
      // The search key is 10 characters long, so this moves to the first character of the value.
      // For "callee":"pipeline::Start" the function returns pipeline::Start.
      k += 10;
      return line.substr(k, line.find('"', k) - k);
    };
    if (line.find("\"msg\":\"onStart\"") != std::string::npos) starts.push_back(callee());
    if (line.find("\"msg\":\"onStop\"") != std::string::npos) stops.push_back(callee());
  }
  ASSERT_FALSE(stops.empty()) << text;
  std::vector<std::string> reversed;
  // Walks the starts backwards and drops hooks that never logged a stop. Starts A, B, C with stops
  // C, A give C, A.
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    if (std::find(stops.begin(), stops.end(), *it) != stops.end()) reversed.push_back(*it);
  }
  // A hook with nothing to start (the git-snapshot teardown flush) stops in
  // its registration place among the others.
  std::vector<std::string> started_stops;
  // The opposite filter: stops C, X, A with X never started give C, A. Both lists now hold only
  // hooks seen on both sides, so they can be compared in order.
  for (const std::string& s : stops) {
    if (std::find(starts.begin(), starts.end(), s) != starts.end()) started_stops.push_back(s);
  }
  EXPECT_EQ(started_stops, reversed);
  EXPECT_EQ(starts.front(), "runspace::Holder::Start");
  // The last changes of the run are flushed once its workers have stopped.
  const auto flush = std::find(stops.begin(), stops.end(), "gitsnapshot::TeardownFlush");
  const auto workers = std::find(stops.begin(), stops.end(), "pipeline::Start");
  // Only the flush needs this check. If the worker stop were missing, its iterator would be the
  // end, which is not before the flush, and the next line would fail.
  ASSERT_NE(flush, stops.end());
  EXPECT_LT(workers, flush);
}

TEST_F(DaemonProcessTest, ServiceRefusesToBootWithoutDurableLog) {
  // A file where the logs directory should be makes the log unavailable.
  test::WriteFile(home_ / "logs", "not a directory");
  auto o = Options({"daemon", "--service"});
  test::RunResult r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("tolvin: daemon: durable log unavailable and running as a service "
                       "(refusing to boot log-blind): "),
            std::string::npos)
      << r.err;

  // Not a service: the warning, then a normal run on standard output alone.
  auto f = Options({"daemon"});
  // The value "true" is not "1", so this run stays in the foreground and may go on without the
  // file.
  f.env["TOLVIN_SERVICE"] = "true";
  test::Child daemon(test::TolvinBinary(), f);
  ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(home_ / "run" / "heartbeat"); }))
      << daemon.Err();
  daemon.Signal(SIGINT);
  test::RunResult fr = daemon.Wait(20s);
  EXPECT_EQ(fr.exit_code, 0);
  EXPECT_NE(fr.err.find("daemon: on-disk log unavailable, logging to stdout only: "),
            std::string::npos);
  // The record is looked for on standard output because this run has no log file.
  EXPECT_NE(fr.out.find("\"signal\":\"INTERRUPT\""), std::string::npos);
}

// Standard output whose reader goes away (`tolvin daemon | head -n 1`): the
// writes fail, the daemon runs on and stops cleanly, its stop hooks logged.
// Watched on a terminal, a foreground daemon writes text records there (its
// start line names version, home, delivery route and socket; the container's
// own start steps stay at debug), while the file keeps its JSON records.
TEST_F(DaemonProcessTest, TerminalGetsTextRecordsAndTheFileKeepsJson) {
  // A pseudo-terminal makes the daemon's standard output a real terminal. O_NOCTTY keeps it from
  // becoming the test's controlling terminal, and the slave can be opened only after the grant and
  // unlock calls below.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  auto o = Options({"daemon"});
  o.env["NO_COLOR"] = "1";
  o.stdout_fd = slave;
  test::Child daemon(test::TolvinBinary(), o);
  ::close(slave);
  std::string terminal;
  // Takes whatever is ready without blocking, as the poll timeout is zero. Text accumulates over
  // calls, so a marker split between two reads is still found.
  const auto read_some = [&] {
    pollfd p{.fd = master, .events = POLLIN, .revents = 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      terminal.append(buf, static_cast<size_t>(n));
    }
    return terminal.find("started.done") != std::string::npos;
  };
  // The terminal is not read after this point, so the checks below see start-up output only.
  ASSERT_TRUE(test::WaitFor(read_some, 60s)) << terminal << daemon.Err();
  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(30s);
  ::close(master);
  EXPECT_EQ(r.exit_code, 0) << r.err;

  const std::string home = home_.path().string();
  EXPECT_NE(terminal.find(" INF tolvin daemon starting version="), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(" home=" + home + " delivery=" + home +
                          "/run/events.jsonl socket=" + home + "/run/tolvin.sock"),
            std::string::npos)
      << terminal;
  EXPECT_EQ(terminal.find("{\"time\""), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("onStart"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("\x1b["), std::string::npos) << terminal;

  const std::string file = test::ReadFile(home_ / "logs" / "daemon.log");
  EXPECT_NE(file.find("\"msg\":\"tolvin daemon starting\",\"version\":"), std::string::npos)
      << file;
  EXPECT_NE(file.find("\"delivery\":\"" + home + "/run/events.jsonl\""), std::string::npos) << file;
  EXPECT_EQ(file.find(" INF "), std::string::npos) << file;
  EXPECT_EQ(file.find("onStart"), std::string::npos) << file;
}

TEST_F(DaemonProcessTest, ReaderOfStandardOutputGoingAwayIsNoDeath) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto o = Options({"daemon"});
  o.stdout_fd = fds[1];
  // The parent's write end is closed right after the launch; otherwise the read loop would never
  // see end of file if the daemon died before its first line. O_CLOEXEC keeps the read end out of
  // the daemon, which would otherwise count as a reader itself.
  test::Child daemon(test::TolvinBinary(), o);
  ::close(fds[1]);
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') {
  }
  ::close(fds[0]);  // The reader has gone after one line.
  ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(home_ / "run" / "heartbeat"); }))
      << daemon.Err();
  ASSERT_TRUE(daemon.Running());
  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(20s);
  // Writing to a pipe without readers raises SIGPIPE, which by default kills the process.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(test::ReadFile(home_ / "logs" / "daemon.log").find("\"msg\":\"stopped.done\""),
            std::string::npos);
}

// Started with standard descriptors closed, the daemon must not let its own
// files take their numbers: records would go twice into the log, or into
// the lock file.
TEST_F(DaemonProcessTest, ClosedStandardDescriptorsTakeNoFile) {
  // The system hands out the lowest free descriptor number. With 1 closed, the next file opened
  // would become standard output unless the daemon prevents it.
  const std::vector<int> cases[] = {{1}, {0, 1, 2}, {2}, {0}, {0, 2}};
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    // Each case needs its own home, because a log left by the previous case would add to the count
    // below.
    test::TempDir home;
    auto o = Options({"daemon"});
    o.env["TOLVIN_HOME"] = home.path().string();
    o.closed_fds = closed;
    test::Child daemon(test::TolvinBinary(), o);
    ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(home / "run" / "heartbeat"); }));
    daemon.Signal(SIGTERM);
    test::RunResult r = daemon.Wait(20s);
    EXPECT_EQ(r.exit_code, 0);
    // The lock file is expected to stay empty, so any byte in it would be stray output.
    EXPECT_EQ(std::filesystem::file_size(home / "run" / "tolvin.lock"), 0u);
    const std::string log = test::ReadFile(home / "logs" / "daemon.log");
    size_t starts = 0;
    for (size_t pos = 0; (pos = log.find("\"msg\":\"stopping\"", pos)) != std::string::npos;
         ++pos) {
      ++starts;
    }
    // One shutdown logs this record once; a second copy would mean that standard output also ended
    // up in the log.
    EXPECT_EQ(starts, 1u) << log;
  }
}

}  // namespace
}  // namespace tolvin::cmd
