#include "platform/process/process.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::process {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ProcessTest : public ::testing::Test {
 protected:
  // A shell script `name` holding `body`, executable.
  std::string Script(const std::string& name, const std::string& body) {
    test::fs::path p = dir_ / name;
    test::WriteFile(p, "#!/bin/sh\n" + body + "\n", 0755);
    return p.string();
  }
  test::TempDir dir_;
};

TEST_F(ProcessTest, RunsWithTheArgumentVectorAndTheChosenEnvironment) {
  // Arguments reach the program as they are: no shell splits or expands them.
  std::string s =
      Script("args", R"(for a in "$@"; do printf '[%s]' "$a"; done; printf '|%s|' "$ONLY")");
  TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e,
                              process::Run(Command{.program = s,
                                                   .args = {"a b", "$HOME", "; rm -rf x", ""},
                                                   .env = std::vector<std::string>{"ONLY=1"}}));
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.out, "[a b][$HOME][; rm -rf x][]|1|");
  TOLVIN_EXPECT_OK(e.status());
}

TEST_F(ProcessTest, EnvironmentIsExactlyTheGivenOne) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e,
                              process::Run(Command{.program = "/usr/bin/env",
                                                   .env = std::vector<std::string>{"A=1", "B=2"}}));
  EXPECT_EQ(e.out, "A=1\nB=2\n");
}

TEST_F(ProcessTest, StdinAndStderrAreNotConnectedAndDirApplies) {
  std::string s = Script("io", "cat; echo err >&2; pwd");
  TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e,
                              process::Run(Command{.program = s, .dir = dir_.path().string()}));
  EXPECT_EQ(e.out, dir_.path().string() + "\n");
}

TEST_F(ProcessTest, ExitStatusIsReportedNotFailed) {
  std::string s = Script("fail", "echo out; exit 3");
  TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e, process::Run(Command{.program = s}));
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.out, "out\n");
  EXPECT_THAT(e.status(), test::StatusIs("exit status 3"));
}

// A child that dies with its parent starts as any other: the same argument
// vector, environment, standard streams, directory, signals and start
// errors.
TEST_F(ProcessTest, AChildThatDiesWithItsParentStartsLikeAnyOther) {
  std::string s =
      Script("all", R"(for a in "$@"; do printf '[%s]' "$a"; done; printf '|%s|' "$ONLY"; )"
                    R"(cat; echo err >&2; pwd)");
  for (bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "stderr joined" : "stderr kept apart");
    TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e, process::Run(Command{
                                            .program = s,
                                            .args = {"a b", ""},
                                            .env = std::vector<std::string>{"ONLY=1"},
                                            .dir = dir_.path().string(),
                                            .stderr_keep = 100,
                                            .stderr_to_stdout = joined,
                                            .die_with_parent = true,
                                        }));
    EXPECT_EQ(e.out,
              std::string("[a b][]|1|") + (joined ? "err\n" : "") + dir_.path().string() + "\n");
    EXPECT_EQ(e.err, joined ? "" : "err\n");
  }
  // Nothing blocked or ignored here reaches the child.
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask), 0);
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  Result<Exit> sig = process::Run(Command{.program = "/bin/grep",
                                          .args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"},
                                          .die_with_parent = true});
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  TOLVIN_ASSERT_OK(sig.status());
  EXPECT_EQ(sig->out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  Result<Exit> r =
      process::Run(Command{.program = (dir_ / "missing").string(), .die_with_parent = true});
  EXPECT_THAT(r, test::StatusIs(HasSubstr("process: start " + (dir_ / "missing").string())));
  EXPECT_TRUE(r.status().Is(ENOENT));
  r = process::Run(
      Command{.program = s, .dir = (dir_ / "no-such-dir").string(), .die_with_parent = true});
  EXPECT_TRUE(r.status().Is(ENOENT)) << r.status().message();
}

// kill -9 of the process that started a child takes the child along.
TEST_F(ProcessTest, AChildThatDiesWithItsParentOutlivesNoKill) {
  const test::fs::path pid_file = dir_ / "pid";
  std::string s =
      Script("sleeper", "echo $$ > " + pid_file.string() + ".tmp && mv " + pid_file.string() +
                            ".tmp " + pid_file.string() + " && exec sleep 1000");
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    (void)process::Run(Command{.program = s, .die_with_parent = true});
    ::_exit(0);
  }
  while (!test::fs::exists(pid_file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const pid_t child = std::stoi(test::ReadFile(pid_file));
  ::kill(parent, SIGKILL);
  int st = 0;
  ASSERT_EQ(::waitpid(parent, &st, 0), parent);
  // The child is gone, or a zombie its new parent has yet to reap.
  auto alive = [&] {
    std::string stat = test::ReadFile("/proc/" + std::to_string(child) + "/stat");
    if (stat.empty()) return false;
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  };
  for (int i = 0; i < 60000 && alive(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(alive());
  if (alive()) ::kill(child, SIGKILL);
}

TEST_F(ProcessTest, StartFailureCarriesTheErrno) {
  Result<Exit> r = process::Run(Command{.program = (dir_ / "missing").string()});
  EXPECT_THAT(r, test::StatusIs(HasSubstr("process: start " + (dir_ / "missing").string())));
  EXPECT_TRUE(r.status().Is(ENOENT));
}

TEST_F(ProcessTest, ABareNameIsNeverRunFromTheWorkingDirectory) {
  std::string marker = (dir_ / "ran").string();
  Script("git", "touch " + marker);
  std::string old = test::fs::current_path();
  test::fs::current_path(dir_.path());
  Result<Exit> r = process::Run(Command{.program = "git"});
  test::fs::current_path(old);
  EXPECT_TRUE(r.status().Is(ENOENT)) << r.status().message();
  EXPECT_FALSE(test::fs::exists(marker));
}

TEST_F(ProcessTest, CancellationKillsTheChild) {
  std::string s = Script("sleeper", "exec sleep 600");
  Context ctx = Context::Background().WithCancel();
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ctx.Cancel();
  });
  Result<Exit> r = process::Run(Command{.program = s, .ctx = ctx});
  EXPECT_TRUE(r.status().Is(ErrCanceled)) << r.status().message();
}

TEST_F(ProcessTest, DeadlineKillsTheChild) {
  std::string s = Script("sleeper", "exec sleep 600");
  Result<Exit> r = process::Run(Command{
      .program = s, .ctx = Context::Background().WithTimeout(std::chrono::milliseconds(50))});
  EXPECT_TRUE(r.status().Is(ErrDeadlineExceeded)) << r.status().message();
}

TEST_F(ProcessTest, AnAlreadyEndedContextStartsNothing) {
  std::string marker = (dir_ / "ran").string();
  std::string s = Script("touch", "touch " + marker);
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  EXPECT_TRUE(process::Run(Command{.program = s, .ctx = ctx}).status().Is(ErrCanceled));
  EXPECT_FALSE(test::fs::exists(marker));
}

TEST_F(ProcessTest, AGrandchildHoldingTheOutputIsGivenUpOnAfterTheWaitDelay) {
  // The child exits at once but leaves a background process on its stdout.
  std::string s = Script("leaver", "sleep 3 & echo hi");
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Exit e, process::Run(Command{.program = s, .wait_delay = std::chrono::milliseconds(100)}));
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.out, "hi\n");
}

TEST_F(ProcessTest, OutputOverTheCapFails) {
  std::string s = Script("big", "head -c 9000 /dev/zero");
  const Status over = Status::Sentinel("over");
  EXPECT_TRUE(process::Run(Command{.program = s, .stdout_limit = 8192, .over_cap_error = over})
                  .status()
                  .Is(over));
  EXPECT_TRUE(
      process::Run(Command{.program = s, .stdout_limit = 8192}).status().Is(ErrOutputOverCap));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e, process::Run(Command{.program = s, .stdout_limit = 9000}));
  EXPECT_EQ(e.out.size(), 9000u);
}

TEST_F(ProcessTest, StderrHeadIsKeptWhenAsked) {
  // 20,000 bytes of stderr, more than a pipe holds: the child must not block
  // on it while the parent keeps only the head.
  std::string s = Script("noisy", "echo out; head -c 20000 /dev/zero | tr '\\0' e >&2; exit 3");
  struct Case {
    std::size_t keep;
    std::size_t want;
  };
  for (Case c : {Case{0, 0}, Case{8192, 8192}, Case{30000, 20000}}) {
    SCOPED_TRACE(c.keep);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e, process::Run(Command{.program = s, .stderr_keep = c.keep}));
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.out, "out\n");
    EXPECT_EQ(e.err.size(), c.want);
    EXPECT_EQ(e.err.find_first_not_of('e'), std::string::npos);
  }
}

TEST_F(ProcessTest, StderrCanJoinStdoutInWriteOrder) {
  std::string s = Script("mixed", "echo one; echo two >&2; echo three; exit 4");
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Exit e, process::Run(Command{.program = s, .stderr_keep = 100, .stderr_to_stdout = true}));
  EXPECT_EQ(e.code, 4);
  EXPECT_EQ(e.out, "one\ntwo\nthree\n");
  EXPECT_EQ(e.err, "");
}

TEST_F(ProcessTest, OnStartSeesTheChildsPid) {
  std::string s = Script("pid", "echo $$");
  pid_t seen = 0;
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Exit e, process::Run(Command{.program = s, .on_start = [&](pid_t pid) { seen = pid; }}));
  EXPECT_EQ(e.out, std::to_string(seen) + "\n");
}

TEST_F(ProcessTest, LookPath) {
  test::WriteFile(dir_ / "a" / "tool", "#!/bin/sh\n", 0644);  // Not executable.
  test::WriteFile(dir_ / "b" / "tool", "#!/bin/sh\n", 0755);
  test::WriteFile(dir_ / "c" / "tool" / "x", "", 0644);  // A directory named tool.
  const std::string a = (dir_ / "a").string(), b = (dir_ / "b").string(), c = (dir_ / "c").string();
  struct Case {
    std::string name, path, want;  // want "" means not found.
  };
  const Case cases[] = {
      {"skips non-executables and directories", a + ":" + c + ":" + b, b + "/tool"},
      {"first wins", b + ":" + b + "x", b + "/tool"},
      {"nothing", a + ":" + c, ""},
      {"empty path", "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Result<std::string> r = LookPath("tool", k.path);
    if (k.want.empty()) {
      EXPECT_THAT(r, test::StatusIs("exec: \"tool\": executable file not found in $PATH"));
    } else {
      TOLVIN_ASSERT_OK(r);
      EXPECT_EQ(*r, k.want);
    }
  }
}

TEST_F(ProcessTest, LookPathKeepsARelativeDirectoryRelative) {
  test::WriteFile(dir_ / "rel" / "tool", "#!/bin/sh\n", 0755);
  std::string old = test::fs::current_path();
  test::fs::current_path(dir_.path());
  Result<std::string> r = LookPath("tool", "rel");
  Result<std::string> empty_entry = LookPath("tool", ":/nonexistent");
  test::fs::current_path(old);
  TOLVIN_ASSERT_OK(r);
  EXPECT_EQ(*r, "rel/tool");
  EXPECT_THAT(empty_entry, testing::Not(test::IsOk()));
}

TEST_F(ProcessTest, LookPathNeverSearchesTheWorkingDirectoryForAnEmptyEntry) {
  test::WriteFile(dir_ / "tool", "#!/bin/sh\n", 0755);  // Planted where the search runs.
  test::WriteFile(dir_ / "b" / "tool", "#!/bin/sh\n", 0755);
  const std::string b = (dir_ / "b").string();
  struct Case {
    std::string path, want;  // want "" means not found.
  };
  const Case cases[] = {
      {"", ""},
      {":", ""},
      {"::", ""},
      {":/nonexistent", ""},
      {"/nonexistent:", ""},
      {"/nonexistent::/nonexistent2", ""},
      {":" + b, b + "/tool"},
      {".", "./tool"},  // Only an explicit "." names the working directory.
  };
  std::string old = test::fs::current_path();
  test::fs::current_path(dir_.path());
  for (const Case& k : cases) {
    SCOPED_TRACE("PATH=" + k.path);
    Result<std::string> r = LookPath("tool", k.path);
    if (k.want.empty()) {
      EXPECT_THAT(r, test::StatusIs("exec: \"tool\": executable file not found in $PATH"));
    } else {
      TOLVIN_EXPECT_OK(r);
      if (r.ok()) {
        EXPECT_EQ(*r, k.want);
      }
    }
  }
  test::fs::current_path(old);
}

TEST_F(ProcessTest, EnvironListsThisProcess) {
  ::setenv("TOLVIN_PROCESS_TEST", "v", 1);
  std::vector<std::string> env = Environ();
  EXPECT_NE(std::find(env.begin(), env.end(), "TOLVIN_PROCESS_TEST=v"), env.end());
  ::unsetenv("TOLVIN_PROCESS_TEST");
}

// A child of its own process group takes what it started along when its
// run is cancelled; as a subreaper this process then gets what is left
// behind, and ReapAdopted ends and reaps it, leaving its own runs alone.
TEST_F(ProcessTest, AGroupEndsWholeAndWhatIsLeftBehindIsReaped) {
  TOLVIN_ASSERT_OK(process::BecomeChildSubreaper());
  const std::string fifo = (dir_ / "started").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string s = Script("group", "sleep 600 & echo $! > " + fifo + "\nwait");
  Context ctx = Context::Background().WithCancel();
  pid_t grandchild = 0;
  std::jthread canceller([&] {
    std::istringstream(test::ReadFile(fifo)) >> grandchild;
    ctx.Cancel();
  });
  Result<Exit> r = process::Run(Command{.program = s, .ctx = ctx, .own_process_group = true});
  EXPECT_TRUE(r.status().Is(ErrCanceled)) << r.status().message();
  canceller.join();
  ASSERT_GT(grandchild, 0);
  int st = 0;
  ASSERT_EQ(::waitpid(grandchild, &st, 0), grandchild);  // Adopted, killed.
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);

  // Left behind by a run that ended on its own: adopted, then reaped.
  std::string leaver = Script("leaver", "sleep 600 </dev/null >/dev/null 2>&1 & echo $!");
  TOLVIN_ASSERT_OK_AND_ASSIGN(Exit e, process::Run(Command{.program = leaver}));
  const pid_t left = static_cast<pid_t>(std::stol(e.out));
  const int left_fd = static_cast<int>(::syscall(SYS_pidfd_open, left, 0));
  ASSERT_GE(left_fd, 0);
  int reaped = process::ReapAdopted();  // Kills it.
  struct pollfd p = {.fd = left_fd, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&p, 1, -1), 1);  // Returns once it has ended.
  ::close(left_fd);
  reaped += process::ReapAdopted();
  EXPECT_EQ(reaped, 1);
  errno = 0;
  EXPECT_EQ(::waitpid(left, &st, WNOHANG), -1);  // Reaped already.
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tolvin::process
