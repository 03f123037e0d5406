// `tolvin daemon --supervise` as a user runs it: the real binary supervising
// real daemon workers in a temporary home.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::supervise {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// A /proc file's text; empty once the process is gone (a read of a
// vanishing process fails, which streams would throw on).
std::string ReadProc(const fs::path& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return n < 0 ? std::string() : out;
}

// The NUL-separated entries of /proc/<pid>/<file>.
std::vector<std::string> ProcList(pid_t pid, const char* file) {
  std::istringstream in(ReadProc(fs::path("/proc") / std::to_string(pid) / file));
  std::vector<std::string> out;
  std::string item;
  while (std::getline(in, item, '\0')) out.push_back(item);
  return out;
}

// The live children of `parent`.
std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::string stat = ReadProc(fs::path("/proc") / e->d_name / "stat");
    // "pid (comm) state ppid ...": comm may hold spaces, so read after the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') out.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return out;
}

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SuperviseProcessTest : public ::testing::Test {
 protected:
  test::RunOptions Options(std::vector<std::string> args) {
    test::RunOptions o;
    o.args = std::move(args);
    o.env = {{"TOLVIN_HOME", ""},
             {"HOME", (home_ / "user").string()},
             {"TOLVIN_SERVICE", ""},
             {"TOLVIN_SUPERVISED", ""},
             {"TOLVIN_MEMLIMIT", ""}};
    o.timeout = 240s;
    return o;
  }
  // The one worker of `supervisor`, once there is exactly one that is not `not`.
  pid_t AwaitWorker(pid_t supervisor, pid_t not_this = -1) {
    pid_t found = -1;
    EXPECT_TRUE(test::WaitFor(
        [&] {
          auto kids = Children(supervisor);
          if (kids.size() != 1 || kids[0] == not_this) return false;
          found = kids[0];
          return true;
        },
        20s));
    return found;
  }
  size_t Starts() {
    std::error_code ec;
    if (!fs::exists(log_, ec)) return 0;
    return Count(test::ReadFile(log_), "\"msg\":\"started.done\"");
  }

  test::TempDir home_;
  fs::path marker_ = home_ / "run" / "run-mode";
  fs::path log_ = home_ / "logs" / "daemon.log";
};

TEST_F(SuperviseProcessTest, RestartsAKilledWorkerAndStopsItOnSigterm) {
  // --service must not reach the worker, in the flag or the environment.
  auto o = Options({"daemon", "--supervise", "--service", "--home", home_.path().string()});
  o.env["TOLVIN_SERVICE"] = "1";
  test::Child supervisor(test::TolvinBinary(), o);
  pid_t first = AwaitWorker(supervisor.pid());
  ASSERT_GT(first, 0) << supervisor.Err();
  ASSERT_TRUE(test::WaitFor([&] { return Starts() == 1; }, 20s)) << supervisor.Err();
  EXPECT_TRUE(fs::exists(marker_));

  auto argv = ProcList(first, "cmdline");
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(fs::path(argv[0]), fs::canonical(test::TolvinBinary()));
  EXPECT_THAT(std::vector<std::string>(argv.begin() + 1, argv.end()),
              ::testing::ElementsAre("daemon", "--home", home_.path().string()));
  auto env = ProcList(first, "environ");
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(env.back(), "TOLVIN_SUPERVISED=1");
  for (const std::string& e : env) EXPECT_FALSE(e.starts_with("TOLVIN_SERVICE=")) << e;

  // A crash is restarted after the first backoff.
  ASSERT_EQ(kill(first, SIGKILL), 0);
  pid_t second = AwaitWorker(supervisor.pid(), first);
  ASSERT_GT(second, 0) << supervisor.Err();
  ASSERT_TRUE(test::WaitFor([&] { return Starts() == 2; }, 20s)) << supervisor.Err();
  EXPECT_THAT(supervisor.Err(),
              HasSubstr("\"level\":\"WARN\",\"msg\":\"supervised worker exited non-zero; "
                        "restarting after backoff\",\"component\":\"supervise\","
                        "\"exit_code\":-1,\"attempt\":1,\"backoff\":\"1s\",\"wait_err\":null"));

  // SIGTERM drains the worker; the supervisor ends cleanly and keeps the marker.
  supervisor.Signal(SIGTERM);
  test::RunResult r = supervisor.Wait(40s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("\"level\":\"INFO\",\"msg\":\"supervisor stopping on shutdown "
                               "request\",\"component\":\"supervise\",\"worker_exit\":0"));
  EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(second) / "stat"));
  EXPECT_TRUE(fs::exists(marker_));
  EXPECT_THAT(test::ReadFile(log_), HasSubstr("\"msg\":\"stopping\",\"signal\":\"TERMINATED\""));
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

// A supervisor killed outright takes its worker with it: an orphaned worker
// would keep the home's lock, so that the next supervisor's workers could
// never start, and nothing would stop it.
TEST_F(SuperviseProcessTest, AWorkerEndsWithItsSupervisorKilledOutright) {
  auto o = Options({"daemon", "--supervise", "--home", home_.path().string()});
  test::Child first_supervisor(test::TolvinBinary(), o);
  pid_t orphan = AwaitWorker(first_supervisor.pid());
  ASSERT_GT(orphan, 0) << first_supervisor.Err();
  ASSERT_TRUE(test::WaitFor([&] { return Starts() == 1; }, 20s)) << first_supervisor.Err();
  EXPECT_THAT(ProcList(orphan, "environ"),
              Contains("TOLVIN_SUPERVISOR_PID=" + std::to_string(first_supervisor.pid())));

  first_supervisor.Signal(SIGKILL);
  (void)first_supervisor.Wait(20s);
  const fs::path proc = fs::path("/proc") / std::to_string(orphan);
  auto gone = [&] {
    const std::string stat = ReadProc(proc / "stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
  };
  ASSERT_TRUE(test::WaitFor(gone, 60s)) << "the worker outlived its supervisor";
  EXPECT_THAT(test::ReadFile(log_), HasSubstr("\"msg\":\"stopping\",\"signal\":\"TERMINATED\""));

  // The home is free again: the next supervisor's worker starts at once.
  test::Child second_supervisor(test::TolvinBinary(), o);
  pid_t worker = AwaitWorker(second_supervisor.pid());
  ASSERT_GT(worker, 0) << second_supervisor.Err();
  ASSERT_TRUE(test::WaitFor([&] { return Starts() == 2; }, 30s)) << second_supervisor.Err();
  EXPECT_THAT(second_supervisor.Err(), Not(HasSubstr("exited non-zero")));
  second_supervisor.Signal(SIGTERM);
  test::RunResult r = second_supervisor.Wait(40s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A worker whose supervisor is gone before it could ask to end with it does
// not start.
TEST_F(SuperviseProcessTest, AWorkerWhoseSupervisorIsAlreadyGoneDoesNotStart) {
  auto o = Options({"daemon", "--home", home_.path().string()});
  o.env["TOLVIN_SUPERVISED"] = "1";
  // This test's process is the parent, never pid 1.
  o.env["TOLVIN_SUPERVISOR_PID"] = "1";
  test::RunResult r = test::RunTolvin(o);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_THAT(r.err, HasSubstr("the supervisor (pid 1) that started this worker is gone"));
  EXPECT_EQ(Starts(), 0u);
}

TEST_F(SuperviseProcessTest, RestartsTheExecutableNowAtItsPathAfterAnUpgradeInPlace) {
  test::TempDir bin;
  const fs::path exe = bin / "tolvin";
  fs::copy_file(test::TolvinBinary(), exe);
  test::Child supervisor(exe, Options({"daemon", "--supervise", "--home", home_.path().string()}));
  pid_t first = AwaitWorker(supervisor.pid());
  ASSERT_GT(first, 0) << supervisor.Err();
  ASSERT_TRUE(test::WaitFor([&] { return Starts() == 1; }, 20s)) << supervisor.Err();

  // The installer's way: a new file renamed over the old one.
  fs::copy_file(test::TolvinBinary(), bin / "tolvin.new");
  fs::rename(bin / "tolvin.new", exe);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  pid_t second = AwaitWorker(supervisor.pid(), first);
  ASSERT_GT(second, 0) << supervisor.Err();
  // The worker is seen as soon as it is forked: until it has exec'd, it runs
  // the supervisor's program (the old file, now deleted), and while it execs
  // its command line reads empty. Once it runs the new file, that is all.
  const fs::path proc = fs::path("/proc") / std::to_string(second);
  std::error_code ec;
  std::vector<std::string> argv;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        argv = ProcList(second, "cmdline");
        return fs::read_symlink(proc / "exe", ec) == exe && !argv.empty();
      },
      20s))
      << fs::read_symlink(proc / "exe", ec);
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(fs::path(argv[0]), exe);
  supervisor.Signal(SIGTERM);
  test::RunResult r = supervisor.Wait(40s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Workers that keep failing at start never end the supervisor: from the
// sixth failure in a row they are crash-looping, which "crash-loop" records
// for `status` while the daemon is down, and the supervisor restarts them at
// the longest backoff. Stopped by a signal, it keeps the relax marker and
// leaves no crash loop behind.
TEST_F(SuperviseProcessTest, KeepsRestartingACrashLoopingWorkerAndStatusSaysSo) {
  // A daemon already holding the home's lock makes every worker fail at start.
  auto holder_options = Options({"daemon"});
  holder_options.env["TOLVIN_HOME"] = home_.path().string();
  test::Child holder(test::TolvinBinary(), holder_options);
  ASSERT_TRUE(test::WaitFor([&] { return Starts() == 1; }, 20s)) << holder.Err();

  test::Child supervisor(test::TolvinBinary(),
                         Options({"daemon", "--supervise", "--home", home_.path().string()}));
  ASSERT_TRUE(
      test::WaitFor([&] { return Count(supervisor.Err(), "\"consecutive\":6,") == 1; }, 200s))
      << supervisor.Err();
  EXPECT_TRUE(supervisor.Running());
  EXPECT_TRUE(fs::exists(marker_));
  const std::string err = supervisor.Err();
  for (const char* step : {"\"attempt\":1,\"backoff\":\"1s\"", "\"attempt\":2,\"backoff\":\"2s\"",
                           "\"attempt\":3,\"backoff\":\"4s\"", "\"attempt\":4,\"backoff\":\"8s\"",
                           "\"attempt\":5,\"backoff\":\"16s\""}) {
    EXPECT_THAT(err, HasSubstr(std::string("\"exit_code\":1,") + step)) << step;
  }
  EXPECT_THAT(err, HasSubstr("supervised worker is crash-looping; restarting after backoff\","
                             "\"component\":\"supervise\",\"exit_code\":1,\"consecutive\":6,"
                             "\"backoff\":\"30s\""));
  EXPECT_EQ(test::ReadFile(home_ / "run" / "crash-loop"), "6 1\n");

  // Whichever daemon of the home answers, its report says so.
  test::RunOptions status = Options({"status"});
  status.env["TOLVIN_HOME"] = home_.path().string();
  test::RunResult st = test::RunTolvin(status);
  EXPECT_EQ(st.exit_code, 1) << st.out << st.err;
  EXPECT_THAT(st.out, HasSubstr("tolvin daemon: critical\n"));
  EXPECT_THAT(st.out, HasSubstr("[FAIL] crash_loop: the daemon is crash-looping: 6 failures in a "
                                "row, the last with exit code 1; its supervisor keeps restarting "
                                "it\n"));

  supervisor.Signal(SIGTERM);
  test::RunResult r = supervisor.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(marker_));
  EXPECT_FALSE(fs::exists(home_ / "run" / "crash-loop"));
}

// The memory watchdog's restart request (exit 70) as a real worker makes it:
// a tiny run-time memory limit puts the ceiling below what any daemon uses,
// and the third sample, 90 s in, trips it.
TEST_F(SuperviseProcessTest, MemoryCeilingExitIsRestartedAfterOneSecond) {
  auto o = Options({"daemon", "--supervise", "--home", home_.path().string()});
  o.env["TOLVIN_MEMLIMIT"] = "64KiB";
  test::Child supervisor(test::TolvinBinary(), o);
  pid_t first = AwaitWorker(supervisor.pid());
  ASSERT_GT(first, 0) << supervisor.Err();
  pid_t second = -1;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        auto kids = Children(supervisor.pid());
        if (kids.size() == 1 && kids[0] != first) second = kids[0];
        return second > 0;
      },
      150s))
      << supervisor.Err();
  EXPECT_THAT(supervisor.Err(),
              HasSubstr("supervised worker exited non-zero; restarting after backoff\","
                        "\"component\":\"supervise\",\"exit_code\":70,\"attempt\":1,"
                        "\"backoff\":\"1s\""));
  EXPECT_THAT(test::ReadFile(log_),
              HasSubstr("daemon memory ceiling exceeded, terminating for restart"));
  supervisor.Signal(SIGTERM);
  test::RunResult r = supervisor.Wait(40s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(marker_));
}

}  // namespace
}  // namespace tolvin::supervise
