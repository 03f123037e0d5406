#include "git/gitsnapshot/snapshotter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "platform/process/process.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitsnapshot {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SnapshotterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(repo_);
    fs::create_directories(run_);
    Git("init -q -b main .");
    test::WriteFile(repo_ / ".gitignore", "*.log\n");
    test::WriteFile(repo_ / "keep.txt", "one\ntwo\nthree\n");
    test::WriteFile(repo_ / "gone.txt", "bye\n");
    test::WriteFile(repo_ / "src" / "main.c", "int main() {\n  return 0;\n}\n");
    Git("add -A && " + GitCmd() + "commit -qm first");
    head_ = std::string(TrimSpace(Git("rev-parse HEAD")));
  }

  std::string GitCmd() const {
    return "HOME=" + home_.string() +
           " GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@example.com ";
  }
  std::string Git(const std::string& args, const fs::path& cwd = {}) {
    return test::Sh(GitCmd() + args, cwd.empty() ? repo_ : cwd);
  }

  Repo TheRepo() const {
    return Repo{.worktree_root = repo_.string(),
                .git_dir = (repo_ / ".git").string(),
                .common_dir = (repo_ / ".git").string()};
  }

  Snapshotter::Options Opts() {
    return Snapshotter::Options{.run_dir = run_.string(),
                                .git_budget = &budget_,
                                .locator = &locator_,
                                .environ = {"PATH=/usr/bin:/bin", "HOME=" + home_.string(),
                                            "TMPDIR=" + dir_.path().string()}};
  }

  // Everything of the user's repository a snapshot must leave alone: the
  // index and HEAD bytes, refs, the stash, the object count and every file
  // of the worktree.
  std::string Fingerprint() {
    std::string out = "index:" + test::ReadFile(repo_ / ".git" / "index");
    out += "\nHEAD:" + test::ReadFile(repo_ / ".git" / "HEAD");
    out += "\nrefs:" + Git("for-each-ref");
    out += "\nstash:" + Git("stash list");
    out += "\nobjects:" + Git("count-objects -v");
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(repo_)) {
      std::string rel = fs::relative(e.path(), repo_).string();
      if (rel == ".git" || rel.starts_with(".git/")) continue;
      if (e.is_regular_file()) files.push_back(rel + "=" + test::ReadFile(e.path()));
    }
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) out += "\n" + f;
    struct stat st;
    ::stat((repo_ / ".git" / "index").c_str(), &st);
    out += "\nindex-mtime:" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
    return out;
  }

  // The user's own view of the same change: every change staged in a copy
  // of the repository, diffed against HEAD.
  std::vector<FileChange> GitDiffOfCopy() {
    fs::path copy = dir_.path() / "copy";
    test::Sh("cp -a " + repo_.string() + " " + copy.string());
    Git("add -A", copy);
    return ParseUnifiedDiff(
        Git("diff --cached -r -p -U3 -M -l0 --no-color --no-ext-diff --no-textconv "
            "--diff-algorithm=histogram HEAD",
            copy));
  }

  // A snapshot with its own changes: modified, deleted, new, ignored, and a
  // stash entry and a staged change in the user's index.
  void MakeChanges() {
    test::WriteFile(repo_ / "keep.txt", "one\nTWO\nthree\n");
    Git("stash -q");
    test::WriteFile(repo_ / "keep.txt", "one\n2\nthree\nfour\n");
    Git("add keep.txt");
    test::WriteFile(repo_ / "keep.txt", "zero\none\n2\nthree\nfour\n");
    fs::remove(repo_ / "gone.txt");
    test::WriteFile(repo_ / "src" / "new file.c", "// new\n");
    test::WriteFile(repo_ / "debug.log", "ignored\n");
    // Ignored only through the user's own excludes file.
    test::WriteFile(home_ / "ignores", "*.secret\n");
    test::WriteFile(home_ / ".gitconfig",
                    "[core]\n\texcludesFile = " + (home_ / "ignores").string() + "\n");
    test::WriteFile(repo_ / "x.secret", "s\n");
  }

  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path repo_ = dir_.path() / "repo";
  fs::path run_ = dir_.path() / "run";
  std::string head_;
  GitBudget budget_;
  gitbin::Locator locator_;
};

void ExpectSameChanges(const std::vector<FileChange>& got, const std::vector<FileChange>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(got[i].path, want[i].path);
    EXPECT_EQ(got[i].old_path, want[i].old_path);
    EXPECT_EQ(got[i].change_type, want[i].change_type);
    EXPECT_EQ(got[i].new_mode, want[i].new_mode);
    ASSERT_EQ(got[i].hunks.size(), want[i].hunks.size());
    for (std::size_t h = 0; h < got[i].hunks.size(); ++h) {
      EXPECT_EQ(got[i].hunks[h].raw_diff, want[i].hunks[h].raw_diff);
    }
  }
}

TEST_F(SnapshotterTest, SnapshotMatchesGitDiffAndLeavesTheRepositoryAlone) {
  MakeChanges();
  const std::string before = Fingerprint();
  std::vector<FileChange> want = GitDiffOfCopy();
  ASSERT_EQ(want.size(), 3u);  // gone.txt, keep.txt, src/new file.c; no x.secret.

  for (bool cold : {false, true}) {
    SCOPED_TRACE(cold ? "cold" : "warm");
    Snapshotter::Options o = Opts();
    o.force_cold_seed = cold;
    Snapshotter s(o);
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::unique_ptr<CaptureHandle> h,
                                s.Capture(Context::Background(), TheRepo(), head_));
    EXPECT_EQ(h->TreeOid().size(), 40u);
    TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r, h->Diff(Context::Background()));
    EXPECT_EQ(r.tree_oid, h->TreeOid());
    EXPECT_EQ(r.base_sha, head_);
    EXPECT_FALSE(r.partial);
    ExpectSameChanges(r.files, want);
    h->Close();
    EXPECT_EQ(Fingerprint(), before);
    // Nothing of the pass is left behind.
    for (const auto& e : fs::directory_iterator(s.StateDir())) {
      EXPECT_EQ(e.path().filename(), "config");
    }
  }
}

// The shared indexes of the user's git directory, each with its time.
std::map<std::string, std::int64_t> SharedIndexes(const fs::path& git_dir) {
  std::map<std::string, std::int64_t> out;
  for (const auto& e : fs::directory_iterator(git_dir)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("sharedindex.")) continue;
    struct stat st;
    ::stat(e.path().c_str(), &st);
    out[name] = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  }
  return out;
}

// The user's repository is only read: no hook of it runs (from .git/hooks
// or core.hooksPath), a split index gets no new shared index beside it and
// the one it has keeps its time; the clean filter still runs, as under
// "git status".
TEST_F(SnapshotterTest, NoHookRunsAndASplitIndexIsLeftAsItIs) {
  const fs::path mark = dir_.path() / "hook-ran";
  const std::string hook = "#!/bin/sh\necho \"$0\" >> " + mark.string() + "\n";
  test::WriteFile(repo_ / ".git" / "hooks" / "post-index-change", hook, 0755);
  test::WriteFile(repo_ / "own-hooks" / "post-index-change", hook, 0755);
  Git("config core.splitIndex true && " + GitCmd() + "config filter.up.clean 'tr a-z A-Z'");
  test::WriteFile(repo_ / ".gitattributes", "*.up filter=up\n");
  Git("add -A && " + GitCmd() + "commit -qm split");
  head_ = std::string(TrimSpace(Git("rev-parse HEAD")));
  ASSERT_THAT(SharedIndexes(repo_ / ".git"), ::testing::SizeIs(1));
  Git("update-index --split-index");
  // An old time shows whether a snapshot refreshed it.
  test::Sh("touch -d 2001-01-01 .git/sharedindex.*", repo_);
  const auto before = SharedIndexes(repo_ / ".git");
  fs::remove(mark);

  struct Case {
    std::string name;
    std::string hooks_path;  // Empty: the default .git/hooks.
    bool cold;
  };
  const Case cases[] = {
      {"default hooks, warm", "", false},
      {"core.hooksPath, warm", "own-hooks", false},
      {"default hooks, cold", "", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.hooks_path.empty()) Git("config core.hooksPath " + c.hooks_path);
    const std::string file = "n" + std::to_string(++round) + ".up";
    test::WriteFile(repo_ / file, "low\n");
    test::WriteFile(repo_ / "keep.txt", "edit " + std::to_string(round) + "\n");
    Snapshotter::Options o = Opts();
    o.force_cold_seed = c.cold;
    Snapshotter s(o);
    for (int pass = 0; pass < 2; ++pass) {
      TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                                  s.Snapshot(Context::Background(), TheRepo(), head_));
      auto added = std::find_if(r.files.begin(), r.files.end(),
                                [&](const FileChange& f) { return f.path == file; });
      ASSERT_NE(added, r.files.end());
      ASSERT_EQ(added->hunks.size(), 1u);
      EXPECT_THAT(added->hunks[0].raw_diff, ::testing::EndsWith("\n+LOW"));
    }
    EXPECT_FALSE(fs::exists(mark)) << test::ReadFile(mark);
    EXPECT_EQ(SharedIndexes(repo_ / ".git"), before);
  }
}

// Every file of a git directory with its size and time of change. An
// object file's time is left out: git, about to write an object the
// repository holds already, refreshes that file's time instead (so that a
// gc keeps it), and no setting turns that off.
std::map<std::string, std::string> GitDirState(const fs::path& git_dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(git_dir)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    const std::string rel = fs::relative(e.path(), git_dir).string();
    std::string& v = out[rel] = std::to_string(st.st_size);
    if (S_ISREG(st.st_mode) && rel.starts_with("objects/")) continue;
    v += "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

// The settings that make git write beside the index or into the git
// directory, all on in the user's repository: snapshots leave every file of
// .git as it was, its shared index included.
TEST_F(SnapshotterTest, NothingOfTheGitDirectoryChangesWhateverItsSettings) {
  Git("config core.splitIndex true && " + GitCmd() + "config core.untrackedCache true && " +
      GitCmd() + "config feature.manyFiles true && " + GitCmd() + "config index.version 4 && " +
      GitCmd() + "config gc.auto 1 && " + GitCmd() + "config gc.autoDetach false && " + GitCmd() +
      "config maintenance.auto true && " + GitCmd() + "config index.threads 4");
  for (int i = 0; i < 30; ++i) test::WriteFile(repo_ / "many" / std::to_string(i), "x\n");
  Git("add -A && " + GitCmd() + "commit -qm many && " + GitCmd() + "status --short");
  head_ = std::string(TrimSpace(Git("rev-parse HEAD")));
  test::WriteFile(repo_ / "keep.txt", "changed\n");
  test::WriteFile(repo_ / "new dir" / "untracked.txt", "u\n");
  const auto before = GitDirState(repo_ / ".git");
  for (bool cold : {false, true}) {
    SCOPED_TRACE(cold ? "cold" : "warm");
    Snapshotter::Options o = Opts();
    o.force_cold_seed = cold;
    Snapshotter s(o);
    for (int pass = 0; pass < 2; ++pass) {
      TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                                  s.Snapshot(Context::Background(), TheRepo(), head_));
      EXPECT_THAT(r.files, ::testing::SizeIs(2));
    }
    EXPECT_EQ(GitDirState(repo_ / ".git"), before);
  }
}

// Names git quotes or could split wrongly ship as the files' own names, in
// full diffs and in names-only results alike.
TEST_F(SnapshotterTest, EveryPathShipsAsTheFilesOwnName) {
  test::WriteFile(repo_ / "x b" / "y.txt", "one\n");
  test::WriteFile(repo_ / "old name.txt", "a\nb\nc\nd\ne\n");
  Git("add -A && " + GitCmd() + "commit -qm names");
  head_ = std::string(TrimSpace(Git("rev-parse HEAD")));
  test::WriteFile(repo_ / "x b" / "y.txt", "two\n");
  fs::rename(repo_ / "old name.txt", repo_ / "new name.txt");
  test::WriteFile(repo_ / "bin\tary.bin", std::string("\0\1\2", 3));
  test::WriteFile(repo_ / "new\nline", "");
  test::WriteFile(repo_ / "q\"uote", "");
  test::WriteFile(repo_ / "caf\xc3\xa9.txt", "x\n");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"bin\tary.bin", "bin\tary.bin"}, {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"new\nline", "new\nline"},       {"new name.txt", "old name.txt"},
      {"q\"uote", "q\"uote"},           {"x b/y.txt", "x b/y.txt"},
  };
  for (bool names_only : {false, true}) {
    SCOPED_TRACE(names_only ? "names only" : "full diff");
    Snapshotter::Options o = Opts();
    if (names_only) o.max_diff_bytes = 200;
    Snapshotter s(o);
    TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                                s.Snapshot(Context::Background(), TheRepo(), head_));
    std::vector<std::pair<std::string, std::string>> got;
    for (const FileChange& f : r.files) {
      got.emplace_back(f.path, f.old_path.empty() ? f.path : f.old_path);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(SnapshotterTest, BlankBaselineShowsEveryFileAdded) {
  test::WriteFile(repo_ / "untracked.txt", "u\n");
  Snapshotter s(Opts());
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                              s.Snapshot(Context::Background(), TheRepo(), " \n"));
  EXPECT_EQ(r.base_sha, kEmptyTreeId);
  std::vector<std::string> paths;
  for (const FileChange& f : r.files) {
    EXPECT_EQ(f.change_type, "added") << f.path;
    paths.push_back(f.path);
  }
  EXPECT_THAT(paths, UnorderedElementsAre(".gitignore", "gone.txt", "keep.txt", "src/main.c",
                                          "untracked.txt"));
}

// An edit that keeps a file's size, in the same second its index entry was
// recorded: only the index file's own time tells git to read the content.
TEST_F(SnapshotterTest, AnEditInTheSecondTheIndexRecordedIsSeen) {
  const fs::path keep = repo_ / "keep.txt";
  const fs::path index = repo_ / ".git" / "index";
  const struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, keep.c_str(), past, 0), 0);
  Git("update-index -q --refresh");
  ASSERT_EQ(::utimensat(AT_FDCWD, index.c_str(), past, 0), 0);
  test::WriteFile(keep, "one\nTWO\nthree\n");  // The same size.
  ASSERT_EQ(::utimensat(AT_FDCWD, keep.c_str(), past, 0), 0);
  Snapshotter s(Opts());
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                              s.Snapshot(Context::Background(), TheRepo(), head_));
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].path, "keep.txt");
}

TEST_F(SnapshotterTest, NoUserIndexSeedsCold) {
  fs::remove(repo_ / ".git" / "index");
  test::WriteFile(repo_ / "keep.txt", "changed\n");
  Snapshotter s(Opts());
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                              s.Snapshot(Context::Background(), TheRepo(), head_));
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].path, "keep.txt");
  EXPECT_FALSE(fs::exists(repo_ / ".git" / "index"));
}

TEST_F(SnapshotterTest, SkipWorktreeAndAssumeUnchangedAreKeptOnAColdSeed) {
  Git("update-index --skip-worktree gone.txt");
  Git("update-index --assume-unchanged keep.txt");
  fs::remove(repo_ / "gone.txt");
  test::WriteFile(repo_ / "keep.txt", "edited but assumed unchanged\n");
  test::WriteFile(repo_ / "src" / "main.c", "int main() { return 1; }\n");
  for (bool cold : {false, true}) {
    SCOPED_TRACE(cold ? "cold" : "warm");
    Snapshotter::Options o = Opts();
    o.force_cold_seed = cold;
    Snapshotter s(o);
    TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                                s.Snapshot(Context::Background(), TheRepo(), head_));
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].path, "src/main.c");
  }
}

TEST_F(SnapshotterTest, HostileRevisionsRunNothing) {
  // A fake git that records any run: a refused revision must start none.
  fs::path calls = dir_.path() / "calls";
  fs::path fake = dir_.path() / "fake-git";
  test::WriteFile(fake,
                  "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'git version 2.45.0'; exit 0; }\n"
                  "echo \"$@\" >> " +
                      calls.string() + "\n",
                  0755);
  gitbin::Locator fake_locator;
  fake_locator.Configure(fake.string(), nullptr);
  Snapshotter::Options o = Opts();
  o.locator = &fake_locator;
  Snapshotter s(o);
  const std::string target = (dir_.path() / "x").string();
  const std::string hostile = "--output=" + target;
  EXPECT_THAT(s.Snapshot(Context::Background(), TheRepo(), hostile),
              test::StatusIs(StartsWith("gitsnapshot: invalid revision")));
  EXPECT_THAT(s.Capture(Context::Background(), TheRepo(), hostile),
              test::StatusIs(StartsWith("gitsnapshot: invalid revision")));
  EXPECT_THAT(s.DiffCommits(Context::Background(), TheRepo(), hostile, head_, "main"),
              test::StatusIs(StartsWith("gitsnapshot: invalid revision")));
  EXPECT_THAT(s.DiffCommits(Context::Background(), TheRepo(), head_, hostile, "main"),
              test::StatusIs(StartsWith("gitsnapshot: invalid revision")));
  EXPECT_THAT(s.DiffCommits(Context::Background(), TheRepo(), "", "  ", "main"),
              test::StatusIs("gitsnapshot: empty head sha"));
  EXPECT_FALSE(fs::exists(calls));
  EXPECT_FALSE(fs::exists(target));
}

// git's allocator keeps what it frees for the life of each snapshot
// process, unless the daemon's environment already tunes glibc: that
// choice stays as it is. Both the one-call snapshot and a capture diffed
// later pass it on; the results are those of plain git.
TEST_F(SnapshotterTest, GitProcessesKeepFreedMemoryUnlessGlibcIsTunedAlready) {
  test::WriteFile(repo_ / "keep.txt", "changed\n");
  const fs::path calls = dir_.path() / "calls";
  const fs::path wrapper = dir_.path() / "git-wrapper";
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string real_git, process::LookPath("git", "/usr/bin:/bin"));
  test::WriteFile(wrapper,
                  "#!/bin/sh\n[ \"$1\" = --version ] || printf '%s %s\\n' \"$1\" "
                  "\"${GLIBC_TUNABLES-unset}\" >> " +
                      calls.string() + "\nexec " + real_git + " \"$@\"\n",
                  0755);
  gitbin::Locator wrapped;
  wrapped.Configure(wrapper.string(), nullptr);
  struct Case {
    std::string name;
    std::vector<std::string> extra_environ;
    std::string want;
  };
  const Case cases[] = {
      {"untuned daemon", {}, "glibc.malloc.trim_threshold=16777216:glibc.malloc.top_pad=1048576"},
      {"daemon tuned glibc",
       {"GLIBC_TUNABLES=glibc.malloc.arena_max=2"},
       "glibc.malloc.arena_max=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(calls);
    Snapshotter::Options o = Opts();
    o.locator = &wrapped;
    o.environ.insert(o.environ.end(), c.extra_environ.begin(), c.extra_environ.end());
    Snapshotter s(o);
    TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                                s.Snapshot(Context::Background(), TheRepo(), head_));
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].path, "keep.txt");
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::unique_ptr<CaptureHandle> h,
                                s.Capture(Context::Background(), TheRepo(), head_));
    TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult later, h->Diff(Context::Background()));
    ExpectSameChanges(later.files, r.files);

    std::istringstream lines(test::ReadFile(calls));
    std::vector<std::string> subcommands;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("config ")) continue;  // The excludes lookup.
      std::size_t space = line.find(' ');
      subcommands.push_back(line.substr(0, space));
      EXPECT_EQ(line.substr(space + 1), c.want) << line;
    }
    EXPECT_THAT(subcommands,
                ElementsAre("add", "write-tree", "diff-tree", "add", "write-tree", "diff-tree"));
  }
}

TEST_F(SnapshotterTest, OversizedDiffFallsBackToNamesOnly) {
  test::WriteFile(repo_ / "keep.txt", "changed\n");
  test::WriteFile(repo_ / "added.txt", "new\n");
  Snapshotter::Options o = Opts();
  o.max_diff_bytes = 100;
  Snapshotter s(o);
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                              s.Snapshot(Context::Background(), TheRepo(), head_));
  EXPECT_TRUE(r.partial);
  EXPECT_THAT(r.degradations, ElementsAre("budget_exceeded"));
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].path, "added.txt");
  EXPECT_EQ(r.files[0].change_type, "added");
  EXPECT_EQ(r.files[1].change_type, "modified");
  for (const FileChange& f : r.files) {
    EXPECT_THAT(f.hunks, IsEmpty());
    EXPECT_EQ(f.degradation, "budget_exceeded");
  }

  // Above the summary threshold the names fold into one summary.
  o.budget.names_only_summary_min_files = 1;
  Snapshotter folded(o);
  TOLVIN_ASSERT_OK_AND_ASSIGN(r, folded.Snapshot(Context::Background(), TheRepo(), head_));
  EXPECT_THAT(r.files, IsEmpty());
  ASSERT_EQ(r.summaries.size(), 1u);
  EXPECT_EQ(r.summaries[0].file_count, 2);
}

TEST_F(SnapshotterTest, ADiffPastTheCaptureBudgetFallsBackToNamesOnly) {
  test::WriteFile(repo_ / "keep.txt", "changed\n");
  test::FakeClock clock;
  Context ctx = Context::FromStopToken(std::stop_token(), clock);
  Snapshotter s(Opts());
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::unique_ptr<CaptureHandle> h, s.Capture(ctx, TheRepo(), head_));
  // Capture and diff share one time budget: with it spent, only names come.
  clock.Advance(s.ContentBudget().timeout + 1s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r, h->Diff(ctx));
  EXPECT_TRUE(r.partial);
  EXPECT_THAT(r.degradations, ElementsAre("budget_exceeded"));
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].path, "keep.txt");
  EXPECT_THAT(r.files[0].hunks, IsEmpty());
}

TEST_F(SnapshotterTest, CancelledCallerGetsTheError) {
  test::WriteFile(repo_ / "keep.txt", "changed\n");
  Snapshotter s(Opts());
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::unique_ptr<CaptureHandle> h,
                              s.Capture(Context::Background(), TheRepo(), head_));
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Result<SnapshotResult> r = h->Diff(ctx);
  EXPECT_TRUE(r.status().Is(ErrCanceled));
  EXPECT_THAT(r, test::StatusIs(StartsWith("gitsnapshot: git diff-tree")));
}

TEST_F(SnapshotterTest, ReapOrphansRemovesOnlyPassDirectories) {
  Snapshotter s(Opts());
  Snapshotter::Reaped none = s.ReapOrphans();  // No state directory yet.
  TOLVIN_ASSERT_OK(none.err);
  EXPECT_EQ(none.removed, 0);
  fs::create_directories(fs::path(s.StateDir()) / "snap-abc" / "objects");
  fs::create_directories(fs::path(s.StateDir()) / "flush-def");
  fs::create_directories(fs::path(s.StateDir()) / "config");
  test::WriteFile(fs::path(s.StateDir()) / "snap-file", "x");
  int calls = 0;
  Snapshotter::Reaped reaped = s.ReapOrphans([&] { ++calls; });
  TOLVIN_ASSERT_OK(reaped.err);
  const int removed = reaped.removed;
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(fs::exists(fs::path(s.StateDir()) / "snap-abc"));
  EXPECT_FALSE(fs::exists(fs::path(s.StateDir()) / "flush-def"));
  EXPECT_TRUE(fs::exists(fs::path(s.StateDir()) / "config"));
  EXPECT_TRUE(fs::exists(fs::path(s.StateDir()) / "snap-file"));
}

TEST_F(SnapshotterTest, DiffCommitsAndRemoteReachability) {
  // origin holds "main" (our own branch) and "other".
  fs::path origin = dir_.path() / "origin.git";
  Git("init -q --bare " + origin.string());
  Git("remote add origin " + origin.string());
  test::WriteFile(repo_ / "keep.txt", "one\ntwo\nthree\nfour\n");
  Git("commit -qam second");
  std::string second(TrimSpace(Git("rev-parse HEAD")));
  Git("push -q origin HEAD:main");
  Snapshotter s(Opts());

  TOLVIN_ASSERT_OK_AND_ASSIGN(
      RangeDiff own, s.DiffCommits(Context::Background(), TheRepo(), head_, second, "main"));
  EXPECT_FALSE(own.remote_reachable);
  ASSERT_EQ(own.result.files.size(), 1u);
  EXPECT_EQ(own.result.files[0].path, "keep.txt");
  EXPECT_EQ(own.result.tree_oid, TrimSpace(Git("rev-parse HEAD^{tree}")));
  EXPECT_EQ(own.result.base_sha, head_);

  Git("push -q origin HEAD:other");
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      RangeDiff other, s.DiffCommits(Context::Background(), TheRepo(), head_, second, "main"));
  EXPECT_TRUE(other.remote_reachable);

  TOLVIN_ASSERT_OK_AND_ASSIGN(RangeDiff from_empty,
                              s.DiffCommits(Context::Background(), TheRepo(), "", second, "main"));
  EXPECT_FALSE(from_empty.remote_reachable);
  EXPECT_EQ(from_empty.result.base_sha, kEmptyTreeId);
  EXPECT_EQ(from_empty.result.files.size(), 4u);
  for (const auto& e : fs::directory_iterator(s.StateDir())) {
    EXPECT_EQ(e.path().filename(), "config");
  }
}

}  // namespace
}  // namespace tolvin::gitsnapshot
