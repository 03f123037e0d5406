/*
 * Checks the questions asked of a repository: whether one commit is an ancestor of another,
 * whether a remote branch other than the branch's own holds a commit, whether a history began
 * locally, and whether a clone is shallow. Two table tests cover the name rules without a
 * repository. The others share a fixture that makes real repositories in a temporary directory
 * through Workdir and passes the Repo from TheRepo to the probes. Errors are checked apart from
 * false answers, so that a failed check cannot pass for a no.
 */
#include "git/gitsnapshot/probes.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/git/gitsnapshot/git_fixture.h"

namespace tolvin::gitsnapshot {
namespace {
// Named, so the helpers of the test files that compile as one unit stay apart.
namespace probes_test {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

constexpr std::int64_t kSec = 1'000'000'000;

// Unix time in nanoseconds, the unit in which the tests below pass LocalHistory its start time.
std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// Git dates have whole seconds, so the division drops the fraction: a commit dated start - 60 s
// can come out up to a second earlier, but not later.
std::string GitDate(std::int64_t unix_nanos) {
  return "@" + std::to_string(unix_nanos / kSec) + " +0000";
}

TEST(BranchNameTest, OnlyNamesGitCouldHaveCreated) {
  for (const char* ok : {"main", "feature/x", "v1.2", "a-b_c", "user@host", "x.y/z"}) {
    EXPECT_TRUE(IsValidBranchName(ok)) << ok;
  }
  // The refused names fall into groups: a leading dash reads as an option; "..", "~", "^", ":" and
  // "@{" are revision syntax; "?", "*" and "[" are glob characters; others break git's rules on
  // dots, slashes, spaces and control characters. The ".lock" ending is refused in a middle
  // component too, as "a/b.lock/c" shows.
  for (const char* bad : {"",       "-x",         "--output=/tmp/x",
                          "@",      "HEAD",       "a..b",
                          "a@{1}",  "a b",        "a~1",
                          "a^",     "a:b",        "a?",
                          "a*",     "a[",         "a\\b",
                          "/a",     "a/",         "a//b",
                          "a.",     ".a",         "a/.b",
                          "a.lock", "a/b.lock/c", "a\tb",
                          "a\x7f",  "a\nb"}) {
    EXPECT_FALSE(IsValidBranchName(bad)) << bad;
  }
}

TEST(OwnRemoteRefTest, Table) {
  struct Case {
    const char* ref;
    const char* branch;
    const char* upstream;
    bool own;
  };
  // A ref is the branch's own if its name after the remote matches, if it is the upstream, or if
  // it is the remote's HEAD. The match ignores which remote it is, so fork/main belongs to main
  // even with an upstream on origin. An empty branch name does not match origin/main.
  for (const Case& c : std::vector<Case>{
           {"refs/remotes/origin/main", "main", "", true},
           {"refs/remotes/fork/main", "main", "refs/remotes/origin/main", true},
           {"refs/remotes/origin/trunk", "main", "refs/remotes/origin/trunk", true},
           {"refs/remotes/origin/HEAD", "main", "", true},
           {"refs/remotes/origin/other", "main", "", false},
           {"refs/remotes/origin/main", "", "", false},
           {"refs/remotes/origin", "main", "", false},
           {"refs/remotes/origin/feature/x", "feature/x", "", true},
       }) {
    EXPECT_EQ(IsOwnRemoteRef(c.ref, c.branch, c.upstream), c.own) << c.ref << " " << c.branch;
  }
  // Just the first component after refs/remotes/ is taken as the remote; later slashes belong to
  // the branch name.
  EXPECT_EQ(RemoteRefBranch("refs/remotes/origin/feature/x"), "feature/x");
  EXPECT_EQ(RemoteRefBranch("refs/heads/main"), "");
}

class ProbesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, and this relies on it: home_ needs dir_, repo_ needs
  // home_, and probes_ keeps a pointer to budget_, so budget_ must stay declared before probes_.
  ProbesTest()
      : home_(dir_ / "home"),
        repo_(dir_ / "repo", home_),
        probes_(GitReadOptions{.budget = &budget_,
                               .environ = {"PATH=/usr/bin:/bin", "HOME=" + home_.string()}}) {}

  // A clone of an upstream with branches main and other; `other` holds a
  // commit main does not have.
  void MakeRemote() {
    // main and other fork at base_, so in the clone base_ is on both origin/main and origin/other,
    // while mainline_ and other_ are on one each. The RemoteReachable checks depend on this shape.
    base_ = repo_.Commit("a.txt", "1\n");
    repo_.Git("switch -q -c other");
    other_ = repo_.Commit("o.txt", "other\n");
    // Going back to main also decides the clone's origin/HEAD, which follows the branch checked
    // out in the source.
    repo_.Git("switch -q main");
    mainline_ = repo_.Commit("m.txt", "main\n");
    test::Sh(repo_.GitCmd() + "clone -q " + repo_.dir().string() + " " + (dir_ / "clone").string());
    // The clone already exists, so Workdir must wrap it without running init.
    clone_ = std::make_unique<test_git::Workdir>(dir_ / "clone", home_, false);
  }

  test::TempDir dir_;
  fs::path home_;
  test_git::Workdir repo_;
  GitBudget budget_;
  GitProbes probes_;
  std::string base_, other_, mainline_;
  std::unique_ptr<test_git::Workdir> clone_;
};

TEST_F(ProbesTest, Ancestry) {
  std::string a = repo_.Commit("a.txt", "1\n");
  std::string b = repo_.Commit("a.txt", "2\n");
  // An orphan branch starts without a parent, so lone shares no history with a.
  repo_.Git("checkout -q --orphan lone");
  std::string lone = repo_.Commit("z.txt", "z\n");
  Repo r = repo_.TheRepo();
  Context ctx = Context::Background();

  EXPECT_THAT(probes_.Ancestry(ctx, r, a, a), test_git::Holds(true));
  EXPECT_THAT(probes_.Ancestry(ctx, r, a, b), test_git::Holds(true));
  EXPECT_THAT(probes_.Ancestry(ctx, r, b, a), test_git::Holds(false));
  EXPECT_THAT(probes_.Ancestry(ctx, r, a, lone), test_git::Holds(false));
  // A well-formed id of a commit that does not exist. git merge-base --is-ancestor exits with 1
  // for "no" and another code for failure, and the probe must keep the two apart.
  EXPECT_THAT(probes_.Ancestry(ctx, r, std::string(40, 'e'), a),
              test::StatusIs(HasSubstr("gitsnapshot: git merge-base: exit status")));
  EXPECT_THAT(probes_.Ancestry(ctx, r, "", a),
              test::StatusIs("gitsnapshot: ancestry check needs both shas"));
  // Text that git would read as an option never reaches it.
  EXPECT_THAT(probes_.Ancestry(ctx, r, "--output=" + (dir_ / "x").string(), a),
              test::StatusIs(HasSubstr("invalid revision")));
  EXPECT_FALSE(fs::exists(dir_ / "x"));

  // The same pair gave true above, so the error here comes from the cancelled context.
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_FALSE(probes_.Ancestry(cancelled, r, a, b).ok());
}

TEST_F(ProbesTest, ProbesHoldOnePermitEach) {
  std::string a = repo_.Commit("a.txt", "1\n");
  Repo r = repo_.TheRepo();
  GitBudget none(0);
  GitProbes starved(GitReadOptions{.budget = &none, .environ = {"PATH=/usr/bin:/bin"}});
  // With zero permits the probe can never start, so the deadline is what ends the wait; without it
  // this test would hang.
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(200));
  EXPECT_THAT(starved.Ancestry(ctx, r, a, a), test::StatusIs(HasSubstr("deadline")));
  // The probe gave its permit back.
  ASSERT_THAT(budget_.Acquire(Context::Background()), test::IsOk());
  ASSERT_THAT(budget_.Acquire(Context::Background()), test::IsOk());
  budget_.Release();
  budget_.Release();
}

TEST_F(ProbesTest, RemoteReachable) {
  MakeRemote();
  Repo c = clone_->TheRepo();
  Context ctx = Context::Background();
  // On origin/main (the branch's namesake and upstream) and origin/HEAD only.
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, mainline_, "main"), test_git::Holds(false));
  // Also on origin/other.
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, base_, "main"), test_git::Holds(true));
  // other_ is on origin/other alone. Seen from main that branch is foreign, so the answer is true;
  // seen from other it is the namesake, so the next check gives false.
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, other_, "main"), test_git::Holds(true));
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, other_, "other"), test_git::Holds(false));
  // Without a branch, every remote branch is foreign except HEAD.
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, mainline_, ""), test_git::Holds(true));

  // An upstream under another name is still the branch's own.
  clone_->Git("switch -q -c work --track origin/other");
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, other_, "work"), test_git::Holds(false));

  // A branch name git could not have made has no upstream and runs nothing.
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, other_, "--output=" + (dir_ / "y").string()),
              test_git::Holds(true));
  EXPECT_FALSE(fs::exists(dir_ / "y"));
  EXPECT_THAT(probes_.RemoteReachable(ctx, c, "", "main"),
              test::StatusIs("gitsnapshot: remote-reachable check needs a head sha"));
}

TEST_F(ProbesTest, LocalHistory) {
  // The first history begins 60 s before start and still counts as local; the one in `old` begins
  // 180 s before and does not. The probe thus allows some time before start, with its limit
  // between these two.
  const std::int64_t start = NowNanos();
  Context ctx = Context::Background();
  repo_.Commit("a.txt", "1\n", GitDate(start - 60 * kSec));
  std::string head = repo_.Commit("a.txt", "2\n");
  Repo r = repo_.TheRepo();
  EXPECT_THAT(probes_.LocalHistory(ctx, r, head, "main", start), test_git::Holds(true));
  EXPECT_THAT(probes_.LocalHistory(ctx, r, "", "main", start),
              test::StatusIs("gitsnapshot: local-history check needs a head sha"));

  test_git::Workdir old(dir_ / "old", home_);
  std::string old_head = old.Commit("a.txt", "1\n", GitDate(start - 180 * kSec));
  EXPECT_THAT(probes_.LocalHistory(ctx, old.TheRepo(), old_head, "main", start),
              test_git::Holds(false));

  // A young history that a foreign remote branch already holds came from
  // elsewhere.
  MakeRemote();
  clone_->Git("switch -q -c mine");
  std::string mine = clone_->Commit("n.txt", "n\n");
  // The oldest commit here is the one dated start - 60 s, about 50 s before the start passed in.
  // That is young enough by the first check, so the false answer comes from the remote branches
  // holding the earlier commits.
  EXPECT_THAT(probes_.LocalHistory(ctx, clone_->TheRepo(), mine, "mine", start - 10 * kSec),
              test_git::Holds(false));

  // A shallow clone never is.
  test::Sh(repo_.GitCmd() + "clone -q --depth 1 file://" + repo_.dir().string() + " " +
           (dir_ / "shallow").string());
  test_git::Workdir shallow(dir_ / "shallow", home_, false);
  EXPECT_THAT(IsShallowRepo(shallow.TheRepo()), test_git::Holds(true));
  EXPECT_THAT(probes_.LocalHistory(ctx, shallow.TheRepo(), shallow.Head(), "main", start),
              test_git::Holds(false));
}

TEST_F(ProbesTest, ShallowFile) {
  repo_.Commit("a.txt", "1\n");
  Repo r = repo_.TheRepo();
  fs::path shallow = fs::path(r.common_dir) / "shallow";

  EXPECT_THAT(IsShallowRepo(r), test_git::Holds(false));
  EXPECT_THAT(ShallowCommits(r), test_git::Holds(IsEmpty()));

  // An empty shallow file lists no cut commits, so it counts the same as an absent one.
  test::WriteFile(shallow, "");
  EXPECT_THAT(IsShallowRepo(r), test_git::Holds(false));

  const std::string a(40, 'a'), b(40, 'b');
  test::WriteFile(shallow, a + "\n" + b + "\n");
  EXPECT_THAT(IsShallowRepo(r), test_git::Holds(true));
  EXPECT_THAT(ShallowCommits(r), test_git::Holds(UnorderedElementsAre(a, b)));

  // The limit is inclusive: 1 << 20 = 1048576 bytes pass below, one byte more is refused here.
  test::WriteFile(shallow, std::string((1 << 20) + 1, 'a'));
  EXPECT_THAT(ShallowCommits(r), test::StatusIs("gitsnapshot: shallow file over 1048576 bytes"));
  test::WriteFile(shallow, std::string(1 << 20, 'a'));
  EXPECT_THAT(ShallowCommits(r), test::IsOk());

  fs::remove(shallow);
  ASSERT_EQ(::mkfifo(shallow.c_str(), 0600), 0);
  // A named pipe with no writer: refused, not waited on.
  EXPECT_THAT(ShallowCommits(r), test::StatusIs("gitsnapshot: shallow file is not a regular file"));
  fs::remove(shallow);
  fs::create_directory(shallow);
  EXPECT_THAT(ShallowCommits(r), test::StatusIs("gitsnapshot: shallow file is not a regular file"));
  fs::remove(shallow);

  // A link out of the git directory is not followed.
  test::WriteFile(dir_ / "elsewhere", a + "\n");
  // The target holds a valid commit line, so following the link would succeed; the error shows
  // that it was refused.
  fs::create_symlink(dir_ / "elsewhere", shallow);
  EXPECT_THAT(ShallowCommits(r), test::StatusIs(HasSubstr("gitsnapshot: open shallow file")));
  fs::remove(shallow);

  // A git directory that cannot be opened gives an error and not false, or it would look like a
  // repository with full history.
  Repo missing{.worktree_root = "/nonexistent", .git_dir = "/nonexistent/.git", .common_dir = ""};
  EXPECT_THAT(IsShallowRepo(missing), test::StatusIs(HasSubstr("gitsnapshot: open git dir")));
}

}  // namespace probes_test
}  // namespace
}  // namespace tolvin::gitsnapshot
