/*
 * Checks which repositories may be snapshotted at all: those of another user need a safe.directory
 * entry, and partial clones need a recent enough git. The fixture builds a repository whose
 * configured programs leave marks, so a test can tell whether reading it ran foreign code. A gate
 * is handed to the Snapshotter and can also be asked directly; both ways report a refusal as
 * ErrRepoSkipped. Since the gate remembers what it has logged and caches the safe list, tests
 * share one gate across calls and move a fake clock to age the cache.
 */
#include "git/gitsnapshot/gate.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "git/gitsnapshot/snapshotter.h"
#include "testing/fake_clock.h"
#include "testing/scratch_user.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/git/gitsnapshot/git_fixture.h"

namespace tolvin::gitsnapshot {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::SizeIs;

TEST(SafeDirectoryAdmitsTest, GitsRule) {
  test::TempDir dir;
  const std::string w = (dir.path() / "w").string();
  fs::create_directories(w);
  // A second name for the same directory, so the row using it passes only if links are resolved
  // before the comparison.
  fs::create_symlink(w, dir.path() / "link");
  struct Case {
    std::string name;
    std::vector<std::string> safe;
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {"none", {}, w, false},
      {"the path", {w}, w, true},
      {"with a trailing slash", {w + "/"}, w, true},
      {"through a link", {(dir.path() / "link").string()}, w, true},
      {"another path", {w + "x"}, w, false},
      {"a parent", {dir.path().string()}, w, false},
      {"everything", {"*"}, w, true},
      {"below a directory", {dir.path().string() + "/*"}, w, true},
      {"not below a sibling", {w + "x/*"}, w, false},
      {"cleared by an empty value", {"*", ""}, w, false},
      {"set again after the clearing", {"*", "", w}, w, true},
      {"a relative value", {"w"}, w, false},
      {"a relative path", {"*"}, "w", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeDirectoryAdmits(c.safe, c.path), c.want);
  }
}

// A repository made by root (the test) with a clean filter, a hook and an
// fsmonitor program that each leave their own mark when they run.
class ForeignRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(run_);
    // Committed before the hook, filter and fsmonitor exist, so the commit holds the plain text.
    head_ = work_.Commit("a.txt", "one\n");
    // Builds a script that appends to a file of its own name under marks_. That file's existence
    // is the proof that the program ran.
    auto mark = [&](const std::string& name) {
      return "#!/bin/sh\necho ran >> " + (marks_ / name).string() + "\n";
    };
    fs::create_directories(marks_);
    test::WriteFile(repo_ / ".git" / "hooks" / "post-index-change", mark("hook"), 0755);
    test::WriteFile(dir_.path() / "fsmonitor", mark("fsmonitor"), 0755);
    // Git takes a clean filter's output as the file's content, so the script has to pass its input
    // on with cat as well as leave its mark.
    test::WriteFile(dir_.path() / "clean", mark("filter") + "cat\n", 0755);
    // The arguments go through a shell, so the second command after && needs the git prefix
    // spelled out again.
    Git("config filter.mark.clean " + (dir_.path() / "clean").string() + " && " + GitCmd() +
        "config core.fsmonitor " + (dir_.path() / "fsmonitor").string());
    // Left uncommitted, like the edit to a.txt, which is why a later snapshot reports two files.
    // The attribute is what ties a.txt to the filter.
    test::WriteFile(repo_ / ".gitattributes", "*.txt filter=mark\n");
    test::WriteFile(repo_ / "a.txt", "two\n");
    // Wipes whatever the setup itself set off, so Marks() shows only what the test body caused.
    // The directory is made again because the scripts write into it and Marks() iterates over it.
    fs::remove_all(marks_);
    fs::create_directories(marks_);
  }

  std::string GitCmd() const { return work_.GitCmd(); }
  std::string Git(const std::string& args) const { return work_.Git(args); }
  // Named without asking git, which refuses another user's repository.
  Repo TheRepo() const {
    // The main worktree of a repository, where the git directory and the common directory are the
    // same.
    return Repo{.worktree_root = repo_.string(),
                .git_dir = (repo_ / ".git").string(),
                .common_dir = (repo_ / ".git").string()};
  }
  std::vector<std::string> Environ() const {
    // HOME points into the temporary directory, so the global git configuration is the one a test
    // writes there, not that of the person running it.
    return {"PATH=/usr/bin:/bin", "HOME=" + home_.string(), "TMPDIR=" + dir_.path().string()};
  }
  std::shared_ptr<RepoGate> Gate() {
    // Every gate made here writes to the fixture's log and reads its fake clock; the remembered
    // state belongs to the gate, so a new one starts afresh.
    return std::make_shared<RepoGate>(RepoGate::Options{
        .locator = &locator_, .environ = Environ(), .logger = logger_, .clock = &clock_});
  }
  Snapshotter::Options Opts(std::shared_ptr<RepoGate> gate) {
    return Snapshotter::Options{.run_dir = run_.string(),
                                .git_budget = &budget_,
                                .locator = &locator_,
                                .environ = Environ(),
                                .gate = std::move(gate)};
  }
  std::vector<std::string> Marks() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(marks_)) out.push_back(e.path().filename());
    // Directory iteration has no fixed order.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Members are initialized in the order of declaration: the paths need dir_, work_ needs repo_
  // and home_, and logger_ needs log_. Being first, dir_ is also destroyed last.
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path repo_ = dir_.path() / "repo";
  fs::path run_ = dir_.path() / "run";
  fs::path marks_ = dir_.path() / "marks";
  test_git::Workdir work_{repo_, home_};
  std::string head_;
  GitBudget budget_;
  gitbin::Locator locator_;
  test::FakeClock clock_;
  std::shared_ptr<log::MemoryWriter> log_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, /*json=*/true, log_);
};

// Another user's repository runs none of its programs as this user and
// ships nothing, with one log record however often it is asked for; listed
// in the user's own global safe.directory it is snapshotted, and then its
// clean filter runs, as under "git status", while its hook and fsmonitor
// still do not.
TEST_F(ForeignRepoTest, AnotherUsersRepositoryRunsNothingUnlessListedSafe) {
  test::ScratchUser user;
  // Giving files to another user needs privileges that a normal test run may lack.
  if (!user.ok()) GTEST_SKIP() << user.error();
  test::Sh("chown -R " + std::to_string(user.uid()) + " " + repo_.string());

  // One gate serves both the Snapshotter and the direct Admit calls, so the nine refusals below,
  // three in each of three passes, must share a single log record.
  std::shared_ptr<RepoGate> gate = Gate();
  Snapshotter s(Opts(gate));
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(s.Snapshot(Context::Background(), TheRepo(), head_).status().Is(ErrRepoSkipped));
    EXPECT_TRUE(s.DiffCommits(Context::Background(), TheRepo(), head_, head_, "main")
                    .status()
                    .Is(ErrRepoSkipped));
    EXPECT_THAT(gate->Admit(TheRepo()),
                test::StatusIs(HasSubstr(repo_.string() + " is not owned by this user")));
  }
  EXPECT_THAT(Marks(), ::testing::IsEmpty());
  ASSERT_THAT(log_->Lines(), SizeIs(1));
  EXPECT_THAT(log_->Lines()[0],
              HasSubstr("gitsnapshot: repository of another user skipped; list it in your global "
                        "safe.directory to capture it"));
  EXPECT_THAT(log_->Lines()[0], HasSubstr("\"worktree\":\"" + repo_.string() + "\""));

  // Listed: read again once the cached list is old.
  test::WriteFile(home_ / ".gitconfig", "[safe]\n\tdirectory = " + repo_.string() + "\n");
  // Still refused although the file now lists the repository: the clock has not moved, so the
  // cached list is used.
  EXPECT_TRUE(gate->Admit(TheRepo()).Is(ErrRepoSkipped));
  // Advancing by exactly the lifetime is enough, so an entry of that age already counts as old.
  clock_.Advance(kSafeDirectoriesTtl);
  TOLVIN_EXPECT_OK(gate->Admit(TheRepo()));
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                              s.Snapshot(Context::Background(), TheRepo(), head_));
  ASSERT_THAT(r.files, SizeIs(2));  // .gitattributes and a.txt.
  // The filter has to run, or the captured content would differ from what git itself would store.
  // The hook and the fsmonitor are not needed for that and stay off even for a listed repository.
  EXPECT_THAT(Marks(), ::testing::ElementsAre("filter"));
  // The one record is from the earlier refusals; being admitted adds none.
  EXPECT_THAT(log_->Lines(), SizeIs(1));
}

// Each of the three directories counts.
TEST(FirstNotOwnedTest, EachDirectoryCounts) {
  test::TempDir dir;
  for (const char* d : {"w", "g", "c"}) fs::create_directories(dir.path() / d);
  const Repo repo{.worktree_root = (dir.path() / "w").string(),
                  .git_dir = (dir.path() / "g").string(),
                  .common_dir = (dir.path() / "c").string()};
  const uid_t me = ::geteuid();
  EXPECT_EQ(FirstNotOwned(repo, me), std::nullopt);
  // Nobody here has this id, so all three directories are foreign and the worktree root is
  // reported first.
  EXPECT_EQ(FirstNotOwned(repo, me + 1), repo.worktree_root);
  test::ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  for (const std::string* p : {&repo.worktree_root, &repo.git_dir, &repo.common_dir}) {
    SCOPED_TRACE(*p);
    // A group of -1 leaves the group unchanged.
    ASSERT_EQ(::chown(p->c_str(), user.uid(), static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(FirstNotOwned(repo, me), *p);
    // Ownership goes back before the next turn, so that one directory at a time is foreign;
    // otherwise the worktree root would be reported every time.
    ASSERT_EQ(::chown(p->c_str(), me, static_cast<gid_t>(-1)), 0);
  }
  // What is not there runs nothing.
  Repo gone = repo;
  gone.worktree_root = (dir.path() / "missing").string();
  EXPECT_EQ(FirstNotOwned(gone, me), std::nullopt);
}

// On a git that may fetch while reading, a partial clone is not
// snapshotted, with one log record; a newer git snapshots it.
TEST_F(ForeignRepoTest, PartialClonesWaitForAGitThatNeverFetchesWhileReading) {
  const fs::path clone = dir_.path() / "clone";
  test::Sh(GitCmd() +
               "-c uploadpack.allowFilter=true clone -q --no-local --filter=blob:none file://" +
               repo_.string() + " " + clone.string(),
           dir_.path());
  const fs::path full = dir_.path() / "full";
  test::Sh(GitCmd() + "clone -q --no-local file://" + repo_.string() + " " + full.string(),
           dir_.path());
  auto repo_at = [](const fs::path& p) {
    return Repo{.worktree_root = p.string(),
                .git_dir = (p / ".git").string(),
                .common_dir = (p / ".git").string()};
  };
  EXPECT_TRUE(IsPartialClone(repo_at(clone)));
  EXPECT_FALSE(IsPartialClone(repo_at(full)));
  EXPECT_FALSE(IsPartialClone(TheRepo()));
  // Named in the configuration only (its promisor packs repacked away).
  test::Sh(GitCmd() + "config remote.origin.promisor true", full);
  EXPECT_TRUE(IsPartialClone(repo_at(full)));
  // Taken out again because the loop below uses this clone as the ordinary one that any git
  // version may snapshot.
  test::Sh(GitCmd() + "config --unset remote.origin.promisor", full);

  struct Case {
    std::string name;
    std::string version;  // Empty: the version is not known yet.
    bool admitted;
  };
  // The boundary lies at 2.45.0. An unknown version is treated like an old one, so the gate
  // refuses until it knows better.
  const Case cases[] = {
      {"not known yet", "", false},
      {"Debian 12", "2.39.5", false},
      {"just before", "2.44.9", false},
      {"never fetches while reading", "2.45.0", true},
  };
  // Both clones come from the same repository, so this commit serves as the head of either.
  const std::string clone_head =
      std::string(TrimSpace(test::Sh(GitCmd() + "rev-parse HEAD", clone)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path fake = dir_.path() / ("git-" + c.name);
    // Answers --version with the version of the row and passes everything else to the real git, so
    // that the gate's decision changes while git's behaviour does not. With an empty version the
    // answer holds no number, so the version stays unknown even if it is asked for.
    test::WriteFile(fake,
                    "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'git version " + c.version +
                        "'; exit 0; }\nexec git \"$@\"\n",
                    0755);
    gitbin::Locator locator;
    locator.Configure(fake.string(), nullptr);
    if (!c.version.empty()) {
      (void)locator.Command(Context::Background(), {"--version"});
      // The version is probed in the background; without the wait the first pass could still see
      // it as unknown and refuse the 2.45.0 row.
      locator.WaitForProbes();
    }
    auto log = std::make_shared<log::MemoryWriter>();
    // A new gate and log for each row, as a record already written for the clone would keep later
    // rows from logging theirs.
    auto gate = std::make_shared<RepoGate>(
        RepoGate::Options{.locator = &locator,
                          .environ = Environ(),
                          .logger = std::make_shared<log::Logger>(log::Level::kDebug, true, log)});
    Snapshotter::Options o = Opts(gate);
    o.locator = &locator;
    Snapshotter s(o);
    for (int pass = 0; pass < 2; ++pass) {
      Result<SnapshotResult> r = s.Snapshot(Context::Background(), repo_at(clone), clone_head);
      // Succeeds in each row, which shows that the version matters for partial clones alone.
      TOLVIN_EXPECT_OK(s.Snapshot(Context::Background(), repo_at(full), clone_head).status());
      if (c.admitted) {
        TOLVIN_EXPECT_OK(r.status());
      } else {
        EXPECT_THAT(r, test::StatusIs(HasSubstr("partial clone needs git 2.45 to be snapshotted")));
        EXPECT_TRUE(r.status().Is(ErrRepoSkipped));
      }
    }
    if (c.admitted) {
      EXPECT_THAT(log->Lines(), ::testing::IsEmpty());
    } else {
      // Two refused passes leave one record, as for a repository of another user.
      ASSERT_THAT(log->Lines(), SizeIs(1));
      EXPECT_THAT(log->Lines()[0], HasSubstr("gitsnapshot: partial clone not snapshotted"));
    }
  }
}

}  // namespace
}  // namespace tolvin::gitsnapshot
