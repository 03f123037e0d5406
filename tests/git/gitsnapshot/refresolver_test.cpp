/*
 * Checks how the commit HEAD held when an event fired is worked out afterwards from reflogs, and
 * when the answer is refused instead. The tests build up in layers: SelectAtFireTime picks from a
 * list of moves, ParseReflog makes that list from git's text, RefCacheTest runs RefResolver with a
 * counting loader and a fake clock, and RefResolverGitTest joins it to real repositories through
 * GitRefLoader. Reflog entries carry Unix seconds while the resolver takes event times in
 * nanoseconds, hence the kSec factor.
 */
#include "git/gitsnapshot/refresolver.h"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/git/gitsnapshot/git_fixture.h"

namespace tolvin::gitsnapshot {
namespace {
// Named, so the helpers of the test files that compile as one unit stay apart.
namespace refresolver_test {

using ::testing::ElementsAre;
using ::testing::SizeIs;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kSec = 1'000'000'000;
const std::string kX(40, 'a');
const std::string kY(40, 'b');
const std::string kZ(40, 'c');

HeadAnswer Known(const std::string& sha) { return {.sha = sha, .state = HeadState::kKnown}; }
const HeadAnswer kUnresolved{.sha = "", .state = HeadState::kUnresolved};

// Moves are given newest first, the order in which git lists a reflog. The root flag keeps its
// default, and tests that need it set it afterwards.
std::vector<ReflogEntry> Log(std::initializer_list<std::pair<std::string, std::int64_t>> moves) {
  std::vector<ReflogEntry> out;
  for (const auto& [sha, unix] : moves) out.push_back(ReflogEntry{.sha = sha, .unix = unix});
  return out;
}

TEST(SelectAtFireTimeTest, Table) {
  // The ref moved to kX at 100, kY at 150 and kZ at 200. An event at 160 falls after the move to
  // kY and before the move to kZ, so it saw kY. At 150 the event and the move share a second,
  // their order is unknown, and the answer is refused.
  const auto log = Log({{kZ, 200}, {kY, 150}, {kX, 100}});
  struct Case {
    std::string name;
    std::vector<ReflogEntry> entries;
    std::int64_t fire;
    std::int64_t read;
    std::string current;
    bool unborn;
    HeadAnswer want;
  };
  // The move just after the candidate lands on a root commit, so the ref may have been deleted and
  // made anew in between. kY is then no longer certain for an event at 160.
  std::vector<ReflogEntry> new_root = log;
  new_root[0].root = true;
  // The later entry is a root too, but both entries name kY, so the doubt makes no difference to
  // the answer.
  std::vector<ReflogEntry> same_root = Log({{kY, 200}, {kY, 150}});
  same_root[0].root = true;
  // Older entries are checked even after a candidate is found. With fire 200 and read 400 the
  // candidate is kY at 100, but an older entry stamped 250 lies between fire and read, so the
  // timestamps are out of order and the answer is refused. Stamped 450, after the read, it is
  // ignored and kY stands. In "newest is not current" the log ends at kZ while the ref holds kX,
  // so the log cannot be relied on.
  for (const Case& c : std::vector<Case>{
           {"between moves", log, 160, 300, kZ, false, Known(kY)},
           {"after the newest", log, 250, 300, kZ, false, Known(kZ)},
           {"same second as a move", log, 150, 300, kZ, false, kUnresolved},
           {"before every entry", log, 90, 300, kZ, false, kUnresolved},
           {"newest is not current", log, 250, 300, kX, false, kUnresolved},
           {"no reflog", {}, 250, 300, kX, false, {.sha = kX, .state = HeadState::kResolvedLate}},
           {"unborn allowed", {}, 250, 300, "", true, {.sha = "", .state = HeadState::kUnborn}},
           {"unborn not allowed", log, 250, 300, "", false, kUnresolved},
           {"clock stepped back", Log({{kZ, 200}, {kY, 210}, {kX, 100}}), 205, 300, kZ, false,
            kUnresolved},
           {"older entry contradicts", Log({{kZ, 300}, {kY, 100}, {kX, 90}, {kX, 250}}), 200, 400,
            kZ, false, kUnresolved},
           {"older entry after the read is no contradiction",
            Log({{kZ, 300}, {kY, 100}, {kX, 90}, {kX, 450}}), 200, 400, kZ, false, Known(kY)},
           {"ref recreated right after the candidate", new_root, 160, 300, kZ, false, kUnresolved},
           {"root neighbour at the same commit", same_root, 160, 300, kY, false, Known(kY)},
       }) {
    EXPECT_EQ(SelectAtFireTime(c.entries, c.fire, c.read, c.current, c.unborn), c.want) << c.name;
  }
}

TEST(ParseReflogTest, LinesAndErrors) {
  // A line is the commit, its parents if it has them, then the selector with the time in braces.
  // The second entry has two parents, as a merge does; the last has none, which is what sets root.
  // The blank line is skipped.
  std::string out = kZ + " " + kY + " HEAD@{300}\n\n" + kY + " " + kX + " " + kZ +
                    " refs/heads/main@{200}\n" + kX + " HEAD@{100}\n";
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<ReflogEntry> e, ParseReflog(out));
  EXPECT_THAT(e, ElementsAre(ReflogEntry{.sha = kZ, .unix = 300, .root = false},
                             ReflogEntry{.sha = kY, .unix = 200, .root = false},
                             ReflogEntry{.sha = kX, .unix = 100, .root = true}));
  EXPECT_THAT(ParseReflog(""), test_git::Holds(SizeIs(0)));
  EXPECT_THAT(ParseReflog(kX + " HEAD@{soon}"),
              test::StatusIs("gitsnapshot: unparsable reflog time"));
  EXPECT_THAT(ParseReflog(kX + " HEAD@{}"), test::StatusIs("gitsnapshot: unparsable reflog time"));
  EXPECT_THAT(ParseReflog(kX), test::StatusIs("gitsnapshot: unparsable reflog line"));
  // Without "@{" there is no time to read, so the error is about the line; with braces around a
  // bad or empty time it is about the time.
  EXPECT_THAT(ParseReflog(kX + " HEAD"), test::StatusIs("gitsnapshot: unparsable reflog line"));
}

// The cache, with a loader that counts its calls.
class RefCacheTest : public ::testing::Test {
 protected:
  // The loader uses loads_, refs_ and fail_, which are declared after resolver_ and so are not yet
  // built here. That holds as long as the constructor of RefResolver does not call the loader.
  RefCacheTest()
      : resolver_(clock_,
                  [this](const Context&, const Repo&, const std::string& ref) -> Result<RefState> {
                    ++loads_;
                    refs_.push_back(ref);
                    if (!fail_.ok()) return fail_;
                    return RefState{.current = kY,
                                    .entries = Log({{kY, 100}}),
                                    .logged = false,
                                    .symref = "refs/heads/main"};
                  }) {
    repo_ = Repo{.worktree_root = dir_.path().string(),
                 .git_dir = dir_.path().string(),
                 .common_dir = dir_.path().string()};
  }
  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.WallNow().time_since_epoch())
        .count();
  }

  test::TempDir dir_;
  test::FakeClock clock_;
  RefResolver resolver_;
  Repo repo_;
  int loads_ = 0;
  std::vector<std::string> refs_;
  Status fail_;
};

TEST_F(RefCacheTest, ReadsServeEventsThatFiredBeforeThem) {
  Context ctx = Context::Background();
  const std::int64_t fired = Now() - kSec;
  // Call the time of this first read T. A read can answer for events that fired before it, so the
  // events at T - 1 s and T - 2 s and the branch lookup share this one load of HEAD.
  EXPECT_EQ(resolver_.Resolve(ctx, repo_, "", fired), Known(kY));
  EXPECT_EQ(resolver_.Resolve(ctx, repo_, "", fired - kSec), Known(kY));
  EXPECT_EQ(resolver_.CurrentBranch(ctx, repo_, fired), "main");
  EXPECT_EQ(loads_, 1);
  EXPECT_THAT(refs_, ElementsAre("HEAD"));

  clock_.Advance(2s);
  // The clock now stands at T + 2 s and the event fired at T + 1 s, after the cached read, which
  // cannot know of a move made in between. HEAD is read again.
  EXPECT_EQ(resolver_.Resolve(ctx, repo_, "", Now() - kSec), Known(kY));
  EXPECT_EQ(loads_, 2);

  // With the event's branch, the branch ref is read as well.
  EXPECT_EQ(resolver_.Resolve(ctx, repo_, "main", Now() - 2 * kSec), Known(kY));
  // The third load is the branch ref alone; HEAD came from the cache, because the event at T is no
  // later than the read at T + 2 s.
  EXPECT_THAT(refs_, ElementsAre("HEAD", "HEAD", "refs/heads/main"));
}

TEST_F(RefCacheTest, FailuresHoldGitOffForThirtySeconds) {
  Context ctx = Context::Background();
  fail_ = Status("gitsnapshot: git rev-parse: exit status 128: broken");
  EXPECT_EQ(resolver_.Resolve(ctx, repo_, "", Now()), kUnresolved);
  // This event is newer than the failed read, which would normally force a new one. The hold after
  // a failure takes precedence, and it covers CurrentBranch as well.
  clock_.Advance(29s);
  EXPECT_EQ(resolver_.Resolve(ctx, repo_, "", Now()), kUnresolved);
  EXPECT_EQ(resolver_.CurrentBranch(ctx, repo_, Now()), "");
  EXPECT_EQ(loads_, 1);
  fail_ = OkStatus();
  // 29 s + 1 s = 30 s, so the hold has ended once exactly thirty seconds have passed.
  clock_.Advance(1s);
  EXPECT_EQ(resolver_.Resolve(ctx, repo_, "", Now() - kSec), Known(kY));
  EXPECT_EQ(loads_, 2);
}

TEST_F(RefCacheTest, CancelledReadsAreNotKeptAndIdleEntriesExpire) {
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  const std::int64_t fired = Now() - kSec;
  // The loader ignores its context and returns a good state, yet the result is not stored: the
  // next call loads again, making two, and the call after that is served from the cache.
  resolver_.Resolve(cancelled, repo_, "", fired);
  resolver_.Resolve(Context::Background(), repo_, "", fired);
  EXPECT_EQ(loads_, 2);
  resolver_.Resolve(Context::Background(), repo_, "", fired);
  EXPECT_EQ(loads_, 2);

  // Unused for 300 s: dropped at the next store, so read again.
  clock_.Advance(300s);
  Repo other = repo_;
  test::TempDir other_dir;
  // A different git_dir is enough to miss the cache. Storing this repository's read is what clears
  // out the idle entry of repo_.
  other.git_dir = other_dir.path().string();
  resolver_.Resolve(Context::Background(), other, "", Now());
  EXPECT_EQ(loads_, 3);
  // The event is older than the first read, so a kept entry would have answered it; the fourth
  // load shows that the entry was dropped.
  resolver_.Resolve(Context::Background(), repo_, "", fired);
  EXPECT_EQ(loads_, 4);
}

// The resolver on real repositories, with reflog times set by the test.
class RefResolverGitTest : public ::testing::Test {
 protected:
  RefResolverGitTest()
      : home_(dir_ / "home"),
        repo_(dir_ / "repo", home_),
        options_{.budget = &budget_, .environ = {"PATH=/usr/bin:/bin", "HOME=" + home_.string()}},
        resolver_(clock_, GitRefLoader(options_)) {}

  static std::string At(std::int64_t unix) { return "@" + std::to_string(unix) + " +0000"; }
  // Git stamps reflog entries with the committer date, so this sets the time of a HEAD move for
  // commands that make no commit, such as checkout.
  std::string GitAt(test_git::Workdir& w, std::int64_t unix, const std::string& args) {
    return test::Sh("GIT_COMMITTER_DATE='" + At(unix) + "' " + w.GitCmd() + args, w.dir());
  }

  test::TempDir dir_;
  fs::path home_;
  test_git::Workdir repo_;
  GitBudget budget_;
  GitReadOptions options_;
  test::FakeClock clock_;
  RefResolver resolver_;
  Context ctx_ = Context::Background();
};

TEST_F(RefResolverGitTest, HeadAtFireTimeFromTheReflog) {
  std::string a = repo_.Commit("a.txt", "1\n", At(1000));
  std::string b = repo_.Commit("a.txt", "2\n", At(2000));
  Repo r = repo_.TheRepo();
  // HEAD and main both moved to a at 1000 and to b at 2000. An event at 1500 gives a and one at
  // 2500 gives b; 2000 shares its second with a move, and 500 lies before the first entry.
  EXPECT_EQ(resolver_.Resolve(ctx_, r, "main", 1500 * kSec), Known(a));
  EXPECT_EQ(resolver_.Resolve(ctx_, r, "main", 2500 * kSec), Known(b));
  EXPECT_EQ(resolver_.Resolve(ctx_, r, "main", 2000 * kSec), kUnresolved);
  EXPECT_EQ(resolver_.Resolve(ctx_, r, "main", 500 * kSec), kUnresolved);
  // The branch is named only when the given commit is the one it held at that time: b at 2500, not
  // a.
  EXPECT_EQ(resolver_.ResolveBranch(ctx_, r, 2500 * kSec, b), "main");
  EXPECT_EQ(resolver_.ResolveBranch(ctx_, r, 2500 * kSec, a), "");
  EXPECT_EQ(resolver_.CurrentBranch(ctx_, r, 2500 * kSec), "main");

  // HEAD detached at a while main stays at b: the two reflogs disagree.
  // (A new resolver: the cached reads, made "now", cover these old times.)
  GitAt(repo_, 3000, "checkout -q --detach " + a);
  RefResolver later(clock_, GitRefLoader(options_));
  EXPECT_EQ(later.Resolve(ctx_, r, "", 3500 * kSec), Known(a));
  // HEAD gives a from 3000 on while main still gives b, and neither is preferred over the other.
  EXPECT_EQ(later.Resolve(ctx_, r, "main", 3500 * kSec), kUnresolved);
  EXPECT_EQ(later.CurrentBranch(ctx_, r, 3500 * kSec), "");
  EXPECT_EQ(later.ResolveBranch(ctx_, r, 3500 * kSec, a), "");

  // A branch name git could not have made reads nothing of the branch.
  EXPECT_EQ(later.Resolve(ctx_, r, "main@{1}", 3500 * kSec), Known(a));
}

TEST_F(RefResolverGitTest, UnbornHead) {
  Repo r = repo_.TheRepo();
  EXPECT_EQ(resolver_.Resolve(ctx_, r, "main", 100 * kSec),
            (HeadAnswer{.sha = "", .state = HeadState::kUnborn}));
  // An unborn branch of a HEAD that has a reflog: a branch deleted or
  // orphaned after use, not a fresh repository.
  test_git::Workdir used(dir_ / "used", home_);
  used.Commit("a.txt", "1\n", At(1000));
  used.Git("checkout -q --orphan fresh");
  EXPECT_EQ(resolver_.Resolve(ctx_, used.TheRepo(), "fresh", 2000 * kSec), kUnresolved);
}

TEST_F(RefResolverGitTest, NoReflogGivesTheCurrentCommitLate) {
  std::string a = repo_.Commit("a.txt", "1\n", At(1000));
  // This removes the logs of HEAD and of the branches together. Without recorded moves nothing
  // shows where HEAD was at 2000, so the current commit is returned and marked as late.
  fs::remove_all(fs::path(repo_.TheRepo().git_dir) / "logs");
  EXPECT_EQ(resolver_.Resolve(ctx_, repo_.TheRepo(), "", 2000 * kSec),
            (HeadAnswer{.sha = a, .state = HeadState::kResolvedLate}));
}

TEST_F(RefResolverGitTest, GoneWorktreeResolvesThroughTheSharedRefs) {
  repo_.Commit("a.txt", "1\n", At(1000));
  GitAt(repo_, 1500, "worktree add -q -b side " + (dir_ / "side").string());
  test_git::Workdir side(dir_ / "side", home_, false);
  std::string s = side.Commit("s.txt", "s\n", At(2000));
  // The Repo must be taken before the removal, because TheRepo asks git for the paths.
  Repo gone = side.TheRepo();
  // A linked worktree keeps its HEAD and HEAD's reflog in its own git directory, while
  // refs/heads/side and its log are in the common one. With this directory gone the branch can
  // still give s, but without a valid branch name nothing is left to read.
  fs::remove_all(gone.git_dir);
  EXPECT_EQ(resolver_.Resolve(ctx_, gone, "side", 2500 * kSec), Known(s));
  EXPECT_EQ(resolver_.Resolve(ctx_, gone, "", 2500 * kSec), kUnresolved);
  EXPECT_EQ(resolver_.Resolve(ctx_, gone, ".invalid", 2500 * kSec), kUnresolved);
}

TEST_F(RefResolverGitTest, RootsAndShallowGrafts) {
  std::string a = repo_.Commit("a.txt", "1\n", At(1000));
  repo_.Commit("a.txt", "2\n", At(2000));
  RefLoader load = GitRefLoader(options_);
  // Calls the loader directly, since the resolver's answers do not show the root flags.
  TOLVIN_ASSERT_OK_AND_ASSIGN(RefState full, load(ctx_, repo_.TheRepo(), "HEAD"));
  ASSERT_THAT(full.entries, SizeIs(2));
  EXPECT_FALSE(full.entries[0].root);
  EXPECT_TRUE(full.entries[1].root);
  EXPECT_EQ(full.entries[1].sha, a);
  EXPECT_EQ(full.symref, "refs/heads/main");

  test::Sh(repo_.GitCmd() + "clone -q --depth 1 file://" + repo_.dir().string() + " " +
           (dir_ / "shallow").string());
  test_git::Workdir shallow(dir_ / "shallow", home_, false);
  TOLVIN_ASSERT_OK_AND_ASSIGN(RefState cut, load(ctx_, shallow.TheRepo(), "HEAD"));
  ASSERT_THAT(cut.entries, SizeIs(1));
  // Git shows a commit at the shallow cut without parents, just like a true root. This one does
  // have a parent in the full repository, so marking it as a root would wrongly suggest that the
  // ref had been started afresh.
  EXPECT_FALSE(cut.entries[0].root);
}

}  // namespace refresolver_test
}  // namespace
}  // namespace tolvin::gitsnapshot
