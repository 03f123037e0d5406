/*
 * Checks how git is started for snapshots: which revisions may reach its command line, how a
 * Runner bounds a run and words its failure, and which environment an Isolation gives it. A Runner
 * finds git through a Locator, so the tests point it either at the real git or at a shell script
 * that plays one. Isolation asks git for the user's excludes file, writes a small private
 * configuration naming it, and builds the environment a Runner then passes on. The last test takes
 * that whole path with the real git.
 */
#include "git/gitsnapshot/runner.h"

#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitsnapshot {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunnerTest : public ::testing::Test {
 protected:
  // Both directories must exist before the first Git call, which runs in repo_ with home_ as HOME.
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(repo_);
    Git("init -q -b main .");
  }

  // git as the test's own tool, never reading the real user's configuration.
  std::string Git(const std::string& args) {
    // The variables and -c options stand before the first command only. A caller that chains
    // another git with "&&" has to repeat what that one needs.
    return test::Sh("HOME=" + home_.string() +
                        " GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@example.com " +
                        args,
                    repo_);
  }

  // A fake git: answers the version probe, else runs `body`.
  std::string FakeGit(const std::string& body) {
    fs::path p = dir_.path() / "fake-git";
    test::WriteFile(p,
                    "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'git version 2.45.0'; exit 0; "
                    "fi\n" +
                        body + "\n",
                    0755);
    // The script is found only through fake_, so a Runner or Isolation under test must be given
    // that locator. A second call overwrites the same script.
    fake_.Configure(p.string(), nullptr);
    return p.string();
  }

  std::vector<std::string> BaseEnv() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + home_.string(), "TMPDIR=" + dir_.path().string()};
  }

  // real_ is never configured, so it finds git by itself. Without a budget the runs do not wait
  // for a permit.
  Runner RealRunner(GitBudget* budget = nullptr) {
    return Runner({.budget = budget, .locator = &real_});
  }

  // The order matters: home_ and repo_ are initialised from dir_.
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path repo_ = dir_.path() / "repo";
  gitbin::Locator real_;
  gitbin::Locator fake_;
};

TEST(RevisionTest, OnlyFullIdsPass) {
  struct Case {
    std::string rev;
    bool ok;
  };
  // Only 40 or 64 lower-case hex digits pass, the lengths of SHA-1 and SHA-256 ids. The
  // 40-character text that begins with a dash shows that length alone is not enough: git would
  // read it as an option.
  const Case cases[] = {
      {std::string(40, 'a'), true},
      {std::string(64, '0'), true},
      {std::string(kEmptyTreeId), true},
      {"--output=/tmp/x", false},
      {"-" + std::string(39, 'a'), false},
      {std::string(40, 'A'), false},
      {std::string(41, 'a'), false},
      {std::string(39, 'a'), false},
      {"HEAD", false},
      {"", false},
      {std::string(40, 'a') + "^{tree}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rev);
    EXPECT_EQ(IsRevision(c.rev), c.ok);
    // The two functions must agree on each case: one answers yes or no, the other gives the error
    // to return.
    EXPECT_EQ(CheckRevision(c.rev).ok(), c.ok);
  }
  EXPECT_THAT(CheckRevision("--output=/tmp/x"),
              test::StatusIs("gitsnapshot: invalid revision \"--output=/tmp/x\""));
}

TEST(RepoTest, Validate) {
  // The fields are checked in a fixed order, so each case fills in one more and meets the next
  // message.
  EXPECT_THAT((Repo{}).Validate(), test::StatusIs("gitsnapshot: repo has no worktree root"));
  EXPECT_THAT((Repo{.worktree_root = "/w"}).Validate(),
              test::StatusIs("gitsnapshot: repo has no git dir"));
  EXPECT_THAT((Repo{.worktree_root = "/w", .git_dir = "/g"}).Validate(),
              test::StatusIs("gitsnapshot: repo has no common dir"));
  TOLVIN_EXPECT_OK((Repo{.worktree_root = "/w", .git_dir = "/g", .common_dir = "/c"}).Validate());
}

TEST_F(RunnerTest, RunsRealGitAndReportsItsFailure) {
  test::WriteFile(repo_ / "a.txt", "a\n");
  Git("add a.txt && git -c user.name=t -c user.email=t@example.com commit -qm one");
  std::string head = Git("rev-parse HEAD");
  Runner r = RealRunner();
  std::vector<std::string> env = BaseEnv();
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      std::string out, r.Run(Context::Background(), repo_.string(), env, {"rev-parse", "HEAD"}));
  // Both sides still end in the line feed git printed: Run returns the output untrimmed.
  EXPECT_EQ(out, head);
  Result<std::string> bad =
      r.Run(Context::Background(), repo_.string(), env, {"rev-parse", "--verify", "nosuchref"});
  // The message names the subcommand but not its arguments; 128 is the status git exits with on a
  // fatal error.
  EXPECT_THAT(bad,
              test::StatusIs(StartsWith("gitsnapshot: git rev-parse: exit status 128: fatal: ")));
  // The trimmed head of stderr ends the text.
  EXPECT_THAT(bad.status().message(), Not(testing::EndsWith("\n")));
}

TEST_F(RunnerTest, OutputCapIsExactAndOverflowKillsTheRun) {
  const std::string body(1000, 'x');
  test::WriteFile(repo_ / "blob", body);
  // The id becomes an argument below, where a trailing line feed would make it an invalid object
  // name.
  std::string id(TrimSpace(Git("hash-object -w blob")));
  Runner r = RealRunner();
  std::vector<std::string> env = BaseEnv();
  // The cap equals the blob's 1000 bytes and still passes; with 999 the same output is one byte
  // too many.
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string out, r.RunCapped(Context::Background(), repo_.string(),
                                                           env, 1000, {"cat-file", "-p", id}));
  EXPECT_EQ(out, body);
  Result<std::string> over =
      r.RunCapped(Context::Background(), repo_.string(), env, 999, {"cat-file", "-p", id});
  // Too much output is an error of its own kind, not a shortened string, so a caller can recognise
  // it and never takes part of an output for the whole.
  EXPECT_TRUE(over.status().Is(ErrGitOutputExceeded));
  EXPECT_THAT(over, test::StatusIs("gitsnapshot: git cat-file: gitsnapshot: git output exceeded "
                                   "cap (999 bytes)"));
  // The diff cap's text.
  Result<std::string> diff =
      r.RunCapped(Context::Background(), repo_.string(), env, 67108864, {"cat-file", "-p", id});
  TOLVIN_EXPECT_OK(diff);
}

TEST_F(RunnerTest, StderrIsCutTo8192Bytes) {
  // Writes 10000 times "e", then a blank and a line feed, to stderr. Of these 10002 bytes the
  // message keeps the first 8192, with no sign that it was cut.
  FakeGit("head -c 10000 /dev/zero | tr '\\0' e >&2; echo ' ' >&2; exit 2");
  Runner r({.locator = &fake_});
  Result<std::string> got =
      r.Run(Context::Background(), dir_.path().string(), BaseEnv(), {"status"});
  EXPECT_THAT(got,
              test::StatusIs("gitsnapshot: git status: exit status 2: " + std::string(8192, 'e')));
}

TEST_F(RunnerTest, AHungGitIsKilledAtItsTimeOut) {
  std::string marker = (dir_.path() / "finished").string();
  // exec turns the shell into sleep, so there is a single process to kill and no child that
  // outlives it.
  FakeGit("exec sleep 30; touch " + marker);
  Runner r({.timeout = 200ms, .locator = &fake_});
  Result<std::string> got =
      r.Run(Context::Background(), dir_.path().string(), BaseEnv(), {"diff-tree"});
  // The context passed in has no deadline: the error comes from the Runner's own 200 ms, long
  // before the 30 seconds of sleep are over.
  EXPECT_TRUE(got.status().Is(ErrDeadlineExceeded));
  EXPECT_THAT(got, test::StatusIs("gitsnapshot: git diff-tree: context deadline exceeded"));

  // The caller's cancellation ends it the same way.
  Runner slow({.timeout = 60s, .locator = &fake_});
  // With a time-out of 60 seconds, only the cancellation can end this run early. The thread holds
  // ctx by reference and is joined before ctx goes out of scope.
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  got = slow.Run(ctx, dir_.path().string(), BaseEnv(), {"add"});
  canceller.join();
  EXPECT_THAT(got, test::StatusIs("gitsnapshot: git add: context canceled"));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RunnerTest, AMissingGitIsAStartError) {
  // The path names no file, so there is no exit status to report; "start: " marks a git that never
  // ran.
  fake_.Configure((dir_.path() / "no-git").string(), nullptr);
  Runner r({.locator = &fake_});
  EXPECT_THAT(r.Run(Context::Background(), dir_.path().string(), BaseEnv(), {"status"}),
              test::StatusIs(StartsWith("gitsnapshot: git status: start: ")));
}

TEST_F(RunnerTest, BudgetBoundsConcurrentGits) {
  // The test takes both permits itself, so the run below has to wait until its 100 ms are over.
  // The "budget: " in its error shows that it failed before git was started.
  GitBudget budget(2);
  TOLVIN_ASSERT_OK(budget.Acquire(Context::Background()));
  TOLVIN_ASSERT_OK(budget.Acquire(Context::Background()));
  Runner r = RealRunner(&budget);
  Result<std::string> got =
      r.Run(Context::Background().WithTimeout(100ms), repo_.string(), BaseEnv(), {"status"});
  EXPECT_THAT(got, test::StatusIs("gitsnapshot: git status: budget: context deadline exceeded"));

  // A released permit lets a waiting caller through; the run gives it back.
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    budget.Release();
  });
  // Waits about 50 ms for the permit the thread releases. The context has no deadline, so a lost
  // wake-up would hang here.
  TOLVIN_EXPECT_OK(r.Run(Context::Background(), repo_.string(), BaseEnv(), {"status"}));
  releaser.join();
  // Of the two permits, the thread released one, and the run took and returned it. This releases
  // the other, so both are free and can be acquired again. Had the run kept its permit, the second
  // Acquire would never return.
  budget.Release();
  TOLVIN_EXPECT_OK(budget.Acquire(Context::Background()));
  TOLVIN_EXPECT_OK(budget.Acquire(Context::Background()));
  // Both permits are taken again, so this caller would have to wait, and its cancelled context
  // ends that at once.
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_TRUE(budget.Acquire(cancelled).Is(ErrCanceled));
}

TEST_F(RunnerTest, GitRunsAtLowestPriority) {
  // The priority is lowered just after the start: look until it shows.
  FakeGit(
      "i=0; while [ $i -lt 200 ]; do n=$(awk '{print $19}' /proc/$$/stat); "
      "[ \"$n\" = 19 ] && break; i=$((i+1)); sleep 0.01; done; "
      "echo $n; ionice -p $$");
  // The script reads its own nice value, field 19 of its stat file, up to 200 times with 10 ms
  // between. It then prints that value and its I/O class; 19 is the weakest nice value, and "idle"
  // gets the disk only when nobody else wants it.
  Runner r({.locator = &fake_});
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      std::string out, r.Run(Context::Background(), dir_.path().string(), BaseEnv(), {"status"}));
  EXPECT_EQ(out, "19\nidle\n");
}

TEST_F(RunnerTest, EnvironmentsReplaceEveryGitVariable) {
  // GIT_DIR and GIT_INDEX_FILE are dropped and GITFOO stays: the match is on the prefix "GIT_",
  // underscore included.
  Isolation iso({.private_dir = (dir_.path() / "cfg").string(),
                 .locator = &fake_,
                 .environ = {"PATH=/bin", "GIT_DIR=/evil", "GITFOO=1", "GIT_INDEX_FILE=/evil/i"}});
  // The Isolation holds a pointer to fake_, so it is enough to configure the script before the
  // first lookup. Status 1 is how "git config" says that a key is not set.
  FakeGit("exit 1");  // No excludes in any scope.
  Repo repo{.worktree_root = "/w", .git_dir = "/w/.git", .common_dir = "/c"};
  // ElementsAre fixes the order as well as the content. New objects go to the pass's own
  // directory, while existing ones are read from the common directory as an alternate.
  // GIT_CONFIG_COUNT has to match the pairs after it: 9 means indexes 0 to 8, and git ignores a
  // pair beyond the count. A setting added to the list therefore needs the next index and a higher
  // count here.
  EXPECT_THAT(
      iso.SnapshotEnv(repo, "/p/index", "/p/objects"),
      ElementsAre(
          "PATH=/bin", "GITFOO=1", "GIT_DIR=/w/.git", "GIT_WORK_TREE=/w", "GIT_INDEX_FILE=/p/index",
          "GIT_OBJECT_DIRECTORY=/p/objects", "GIT_ALTERNATE_OBJECT_DIRECTORIES=/c/objects",
          "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_SYSTEM=/dev/null", "GIT_TERMINAL_PROMPT=0",
          "GIT_NO_LAZY_FETCH=1", "GIT_OPTIONAL_LOCKS=0", "GIT_CONFIG_COUNT=9",
          "GIT_CONFIG_KEY_0=core.fsmonitor", "GIT_CONFIG_VALUE_0=false", "GIT_CONFIG_KEY_1=gc.auto",
          "GIT_CONFIG_VALUE_1=0", "GIT_CONFIG_KEY_2=maintenance.auto", "GIT_CONFIG_VALUE_2=false",
          "GIT_CONFIG_KEY_3=filter.lfs.process",
          "GIT_CONFIG_VALUE_3=", "GIT_CONFIG_KEY_4=filter.lfs.clean", "GIT_CONFIG_VALUE_4=cat",
          "GIT_CONFIG_KEY_5=filter.lfs.smudge", "GIT_CONFIG_VALUE_5=cat",
          "GIT_CONFIG_KEY_6=filter.lfs.required", "GIT_CONFIG_VALUE_6=false",
          "GIT_CONFIG_KEY_7=core.hooksPath", "GIT_CONFIG_VALUE_7=/dev/null",
          "GIT_CONFIG_KEY_8=core.splitIndex", "GIT_CONFIG_VALUE_8=false"));
  // Reading history needs no worktree, index or object directory, so those variables and the
  // numbered settings are absent. The inherited GIT_ variables are dropped here too.
  EXPECT_THAT(iso.AncestryEnv(repo),
              ElementsAre("PATH=/bin", "GITFOO=1", "GIT_DIR=/w/.git", "GIT_CONFIG_GLOBAL=/dev/null",
                          "GIT_CONFIG_SYSTEM=/dev/null", "GIT_TERMINAL_PROMPT=0",
                          "GIT_NO_LAZY_FETCH=1", "GIT_OPTIONAL_LOCKS=0"));
}

TEST_F(RunnerTest, UserExcludesScopes) {
  // The fake answers each scope from files: "<scope>.code" and "<scope>.out".
  const std::string d = dir_.path().string();
  // $2 is the scope option: "--global" is logged with the working directory, then stripped to
  // "global" to pick the two files. The version probe exits before this body, so it adds no line
  // to the count.
  FakeGit("echo \"$2 $(pwd)\" >> " + d + "/calls; s=${2#--}; cat " + d +
          "/$s.out 2>/dev/null; exit $(cat " + d + "/$s.code)");
  struct Case {
    std::string name;
    int global_code;
    std::string global_out;
    int system_code;
    std::string system_out;
    std::string want;
    int calls;
  };
  // One byte more than the longest value that is kept, 4096.
  const std::string long_value(4097, 'x');
  // Only status 1, an unset key, leads on to the system scope. A global lookup that fails with
  // 128, or gives a value with an inner line feed or one that is too long, ends the search with an
  // empty result; the count of 1 shows that "/s" was never asked for. A line ending at the end, CR
  // included, is cut off and does not count towards the length.
  const Case cases[] = {
      {"global", 0, "/g/ignore\r\n", 0, "/s", "/g/ignore", 1},
      {"system when global unset", 1, "", 0, "/s/ignore\n", "/s/ignore", 2},
      {"broken global stops", 128, "", 0, "/s", "", 1},
      {"neither", 1, "", 1, "", "", 2},
      {"line feed inside", 0, "/a\n/b\n", 0, "/s", "", 1},
      {"too long", 0, long_value, 0, "/s", "", 1},
      {"longest kept", 0, std::string(4096, 'y') + "\n", 0, "/s", std::string(4096, 'y'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(d + "/global.code", std::to_string(c.global_code));
    test::WriteFile(d + "/global.out", c.global_out);
    test::WriteFile(d + "/system.code", std::to_string(c.system_code));
    test::WriteFile(d + "/system.out", c.system_out);
    // Each case counts its own lookups, so the log of the one before has to go.
    fs::remove(d + "/calls");
    Isolation iso({.private_dir = d + "/cfg", .locator = &fake_, .environ = BaseEnv()});
    EXPECT_EQ(iso.UserExcludes(), c.want);
    std::string calls = test::ReadFile(d + "/calls");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), c.calls);
    // Read in TMPDIR, not wherever the daemon runs.
    EXPECT_THAT(calls, StartsWith("--global " + d + "\n"));
  }
}

TEST_F(RunnerTest, ExcludesConfigIsPrivateQuotedAndRewrittenWhenGone) {
  FakeGit("exit 1");
  const fs::path cfg = dir_.path() / "cfg";
  Isolation iso({.private_dir = cfg.string(), .locator = &fake_, .environ = BaseEnv()});
  // With no excludes there is nothing to write, and git gets an empty configuration.
  EXPECT_EQ(iso.ExcludesConfigPath(""), "/dev/null");
  // Backslash, blank and double quotes are the characters that need care in git's configuration
  // syntax. In the file each backslash is doubled and each inner quote gets one in front.
  const std::string value = R"(C:\my "ignores")";
  std::string path = iso.ExcludesConfigPath(value);
  EXPECT_EQ(fs::path(path).parent_path(), cfg);
  EXPECT_THAT(fs::path(path).filename().string(), StartsWith("tolvin-snapshot-gitconfig-"));
  EXPECT_EQ(test::ModeOf(cfg) & 0777, 0700u);
  EXPECT_EQ(test::ModeOf(path) & 0777, 0600u);
  EXPECT_EQ(test::ReadFile(path), "[core]\n\texcludesFile = \"C:\\\\my \\\"ignores\\\"\"\n");
  // The same value gives the same path again as long as the file is still in place.
  EXPECT_EQ(iso.ExcludesConfigPath(value), path);

  fs::remove(path);
  // The path is checked again on each call. Handing out the remembered one would point git at a
  // file that is gone.
  std::string again = iso.ExcludesConfigPath(value);
  EXPECT_TRUE(fs::is_regular_file(again));

  // Something else in the file's place is not trusted.
  fs::remove(again);
  fs::create_symlink("/etc/hostname", again);
  std::string third = iso.ExcludesConfigPath(value);
  EXPECT_NE(third, again);
  // symlink_status does not follow links, so this proves that the new path is a file itself;
  // is_regular_file(third) would also accept a link to one.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(third)));

  // A private directory that cannot be made leaves git with no configuration.
  test::WriteFile(dir_.path() / "file", "");
  // The parent is a regular file, so creating the directory fails for every user, root included.
  // The user's excludes are lost then, but the caller still gets a path git can read.
  Isolation broken({.private_dir = (dir_.path() / "file" / "cfg").string(), .locator = &fake_});
  EXPECT_EQ(broken.ExcludesConfigPath(value), "/dev/null");
}

// Each daemon start makes an Isolation of its own over the same directory:
// the file of an earlier start, or of an earlier value, does not stay.
TEST_F(RunnerTest, ExcludesConfigFilesDoNotAccumulateAcrossStarts) {
  FakeGit("exit 1");
  const fs::path cfg = dir_.path() / "cfg";
  // Lists the whole directory, so a leftover under another name would show as well.
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(cfg)) out.push_back(e.path().string());
    return out;
  };
  std::string last;
  for (int start = 0; start < 3; ++start) {
    Isolation iso({.private_dir = cfg.string(), .locator = &fake_, .environ = BaseEnv()});
    last = iso.ExcludesConfigPath("/home/u/ignores");
    // Each round has a new Isolation that knows nothing of the one before, and still exactly one
    // file remains, the one just returned.
    EXPECT_THAT(files(), ElementsAre(last));
  }
  Isolation iso({.private_dir = cfg.string(), .locator = &fake_, .environ = BaseEnv()});
  iso.ExcludesConfigPath("/a");
  // Here the value changes within one Isolation: the file for "/b" takes the place of the one for
  // "/a".
  last = iso.ExcludesConfigPath("/b");
  EXPECT_THAT(files(), ElementsAre(last));
  EXPECT_EQ(test::ReadFile(last), "[core]\n\texcludesFile = \"/b\"\n");
}

TEST_F(RunnerTest, RealGitHonoursTheUserExcludesNotTheDaemonsGitVariables) {
  test::WriteFile(home_ / "ignores", "*.secret\n");
  test::WriteFile(home_ / ".gitconfig",
                  "[core]\n\texcludesFile = " + (home_ / "ignores").string() + "\n");
  test::WriteFile(repo_ / "x.secret", "s\n");
  test::WriteFile(repo_ / "plain.txt", "p\n");
  std::vector<std::string> environ = BaseEnv();
  // Stands for a daemon started with GIT_INDEX_FILE set. If it got through to git, "add -A" below
  // would write the user's index.
  environ.push_back("GIT_INDEX_FILE=" + (repo_ / ".git" / "index").string());
  Isolation iso(
      {.private_dir = (dir_.path() / "cfg").string(), .locator = &real_, .environ = environ});
  // The lookup reads the user's .gitconfig through HOME. The snapshot's git gets a private
  // configuration instead, so the excludes have to be carried over by value.
  EXPECT_EQ(iso.UserExcludes(), (home_ / "ignores").string());
  const fs::path pass = dir_.path() / "pass";
  // The object directory is made in advance for git to write into; the index file is left for git
  // to create.
  fs::create_directories(pass / "objects");
  Repo repo{.worktree_root = repo_.string(),
            .git_dir = (repo_ / ".git").string(),
            .common_dir = (repo_ / ".git").string()};
  Runner r = RealRunner();
  std::vector<std::string> env =
      iso.SnapshotEnv(repo, (pass / "index").string(), (pass / "objects").string());
  TOLVIN_ASSERT_OK(r.Run(Context::Background(), repo_.string(), env, {"add", "-A"}).status());
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string staged,
                              r.Run(Context::Background(), repo_.string(), env, {"ls-files"}));
  // x.secret is missing because the excludes reached git; plain.txt shows that the add did take
  // untracked files.
  EXPECT_EQ(staged, "plain.txt\n");
  // "git init" creates no index, so a file here could only come from the runs above.
  EXPECT_FALSE(fs::exists(repo_ / ".git" / "index"));  // The user's index was never written.
  EXPECT_TRUE(fs::exists(pass / "index"));
}

}  // namespace
}  // namespace tolvin::gitsnapshot
