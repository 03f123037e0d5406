#include "git/gitsnapshot/snapshotter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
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

  // A snapshotter that keeps nothing between passes, in a run dir of its
  // own: the reference a kept index must match.
  Snapshotter::Options FreshOpts() {
    Snapshotter::Options o = Opts();
    o.run_dir = (dir_.path() / "fresh-run").string();
    o.keep_index = false;
    return o;
  }

  // The real git behind a wrapper script that runs `shell` first (with the
  // git arguments as its own) and appends what it echoes to calls_.
  gitbin::Locator* GitLogging(const std::string& shell) {
    Result<std::string> real_git = process::LookPath("git", "/usr/bin:/bin");
    EXPECT_TRUE(real_git.ok());
    const fs::path wrapper = dir_.path() / "git-logging";
    test::WriteFile(wrapper,
                    "#!/bin/sh\n{\n" + shell + "\n} >> " + calls_.string() + "\nexec " +
                        real_git.value_or("git") + " \"$@\"\n",
                    0755);
    logging_.Configure(wrapper.string(), nullptr);
    return &logging_;
  }
  // The lines the wrapper logged since the last call.
  std::vector<std::string> Logged() {
    std::istringstream lines(test::ReadFile(calls_));
    fs::remove(calls_);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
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
  gitbin::Locator logging_;
  fs::path calls_ = dir_.path() / "calls";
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
    // Nothing of the pass is left behind; what stays for the next pass is
    // the worktree's kept index and objects.
    for (const auto& e : fs::directory_iterator(s.StateDir())) {
      if (e.path().filename().string().starts_with("keep-")) {
        std::vector<std::string> kept;
        for (const auto& k : fs::directory_iterator(e.path())) {
          kept.push_back(k.path().filename().string());
        }
        EXPECT_THAT(kept, UnorderedElementsAre("index", "objects"));
        continue;
      }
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
  test::WriteFile(repo_ / "end ", "a\n");
  Git("add -A && " + GitCmd() + "commit -qm names");
  head_ = std::string(TrimSpace(Git("rev-parse HEAD")));
  test::WriteFile(repo_ / "x b" / "y.txt", "two\n");
  fs::rename(repo_ / "old name.txt", repo_ / "new name.txt");
  test::WriteFile(repo_ / "bin\tary.bin", std::string("\0\1\2", 3));
  test::WriteFile(repo_ / "new\nline", "");
  test::WriteFile(repo_ / "q\"uote", "");
  test::WriteFile(repo_ / "caf\xc3\xa9.txt", "x\n");
  // Blanks that begin or end a name are the name's.
  test::WriteFile(repo_ / "trail ", "t\n");
  test::WriteFile(repo_ / " lead", "l\n");
  test::WriteFile(repo_ / "end ", "b\n");
  const std::vector<std::pair<std::string, std::string>> want = {
      {" lead", " lead"},
      {"bin\tary.bin", "bin\tary.bin"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"end ", "end "},
      {"new\nline", "new\nline"},
      {"new name.txt", "old name.txt"},
      {"q\"uote", "q\"uote"},
      {"trail ", "trail "},
      {"x b/y.txt", "x b/y.txt"},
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
    fs::remove_all(run_ / "gitsnapshot");  // Each case starts without kept state.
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
    // The first pass lists the untracked files before it seeds the kept
    // index. The second stages on the index the first kept, after reading
    // both indexes' entries, then sorts out the kept one's ignored
    // entries. Each diff lists the names, then asks for the patch.
    EXPECT_THAT(subcommands,
                ElementsAre("ls-files", "add", "write-tree", "diff-tree", "diff-tree", "ls-files",
                            "ls-files", "add", "ls-files", "write-tree", "diff-tree", "diff-tree"));
  }
}

// The worktree's private index and objects are kept between passes: a
// second pass over an unchanged tree, a large untracked one included,
// writes no object (git skips every file by its stat data), and what the
// kept index shows always matches a snapshot seeded afresh, however the
// user's index and ignore rules moved meanwhile.
TEST_F(SnapshotterTest, AKeptIndexSkipsUnchangedUntrackedFilesAndFollowsTheUsersIndex) {
  for (int i = 0; i < 300; ++i) {
    test::WriteFile(repo_ / "node_modules" / fmt::format("p{}", i % 10) / fmt::format("f{}.js", i),
                    fmt::format("module.exports = {};\n", i));
  }
  // git through a wrapper that logs, for each staging and tree write, how
  // many objects the pass's object directory gained.
  const fs::path calls = dir_.path() / "calls";
  const fs::path wrapper = dir_.path() / "git-counting";
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string real_git, process::LookPath("git", "/usr/bin:/bin"));
  test::WriteFile(wrapper,
                  "#!/bin/sh\n"
                  "count() { find \"$GIT_OBJECT_DIRECTORY\" -type f | wc -l; }\n"
                  "case \"$1\" in add|write-tree) b=$(count) ;; esac\n" +
                      real_git +
                      " \"$@\"\n"
                      "rc=$?\n"
                      "case \"$1\" in add|write-tree) echo \"$1 $(( $(count) - b ))\" >> " +
                      calls.string() + " ;; esac\nexit $rc\n",
                  0755);
  gitbin::Locator counting;
  counting.Configure(wrapper.string(), nullptr);
  Snapshotter::Options kept_opts = Opts();
  kept_opts.locator = &counting;
  Snapshotter kept(kept_opts);
  // The reference: a snapshotter that keeps nothing.
  Snapshotter fresh(FreshOpts());

  auto written = [&] {
    std::istringstream lines(test::ReadFile(calls));
    std::map<std::string, int> out;
    for (std::string line; std::getline(lines, line);) {
      std::size_t space = line.find(' ');
      out[line.substr(0, space)] += std::stoi(line.substr(space + 1));
    }
    fs::remove(calls);
    return out;
  };
  auto tree_of = [&](const Snapshotter& s) {
    Result<SnapshotResult> r = s.Snapshot(Context::Background(), TheRepo(), head_);
    TOLVIN_EXPECT_OK(r);
    return r.ok() ? r->tree_oid : std::string();
  };

  const std::string first = tree_of(kept);
  EXPECT_GE(written()["add"], 300);  // The first pass hashes the untracked tree.
  EXPECT_EQ(first, tree_of(fresh));

  struct Step {
    const char* name;
    std::function<void()> change;
    int max_written;  // Objects the step's staging may write; -1: any.
  };
  const Step steps[] = {
      {"unchanged", [] {}, 0},
      {"an untracked file edited, one added",
       [&] {
         test::WriteFile(repo_ / "node_modules" / "p1" / "f1.js", "module.exports = 'edited';\n");
         test::WriteFile(repo_ / "node_modules" / "p2" / "new.js", "module.exports = 'new';\n");
       },
       2},
      {"the untracked tree becomes ignored",
       [&] { test::WriteFile(repo_ / ".gitignore", "*.log\nnode_modules/\n"); }, -1},
      {"the user forces an ignored file into the index",
       [&] {
         test::WriteFile(repo_ / "debug.log", "kept by force\n");
         Git("add -f debug.log");
       },
       -1},
      {"the user hides a tracked file's edit",
       [&] {
         Git("update-index --assume-unchanged keep.txt");
         test::WriteFile(repo_ / "keep.txt", "hidden edit\n");
       },
       -1},
      {"the user shows it again", [&] { Git("update-index --no-assume-unchanged keep.txt"); }, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const std::string tree = tree_of(kept);
    std::map<std::string, int> w = written();
    if (step.max_written >= 0) {
      EXPECT_LE(w["add"], step.max_written);
    }
    if (step.max_written == 0) {
      EXPECT_EQ(w["write-tree"], 0);
    }
    EXPECT_EQ(tree, tree_of(fresh));
  }
}

// A tree past the file limit is one summary, whatever each file holds: the
// patch is never parsed, so no file record nor hunk is held.
TEST_F(SnapshotterTest, AWorktreePastTheFileLimitIsOneSummaryWithoutFileRecords) {
  for (int i = 0; i < 501; ++i) {
    test::WriteFile(repo_ / "vendor" / fmt::format("d{}", i % 7) / fmt::format("f{}.txt", i),
                    fmt::format("line {}\n", i));
  }
  Snapshotter s(Opts());
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                              s.Snapshot(Context::Background(), TheRepo(), head_));
  EXPECT_THAT(r.files, IsEmpty());
  ASSERT_EQ(r.summaries.size(), 1u);
  EXPECT_EQ(r.summaries[0].kind, kSummaryNamesOnly);
  EXPECT_EQ(r.summaries[0].file_count, 501);
  EXPECT_EQ(r.summaries[0].change_counts.added, 501);
  EXPECT_TRUE(r.partial);
  EXPECT_THAT(r.degradations, ElementsAre(std::string(kDegradedBudgetExceeded)));

  // At the limit every file keeps its record and its hunks.
  fs::remove(repo_ / "vendor" / "d0" / "f0.txt");
  TOLVIN_ASSERT_OK_AND_ASSIGN(r, s.Snapshot(Context::Background(), TheRepo(), head_));
  EXPECT_EQ(r.files.size(), 500u);
  EXPECT_THAT(r.summaries, IsEmpty());
  EXPECT_EQ(r.files[0].hunks.size(), 1u);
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

// The size of the largest file below `dir`.
std::uintmax_t LargestFileBelow(const fs::path& dir) {
  std::uintmax_t largest = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::error_code ec;
    if (e.is_regular_file(ec)) largest = std::max(largest, e.file_size(ec));
  }
  return largest;
}

// A user's index that is a link to a device or elsewhere, or a named pipe,
// is never opened for its content: the snapshot seeds from the baseline
// and still sees the edit, at once and without copying anything large.
TEST_F(SnapshotterTest, AUserIndexThatIsNoRegularFileIsNeverCopied) {
  const fs::path index = repo_ / ".git" / "index";
  const fs::path elsewhere = dir_.path() / "index-elsewhere";
  fs::copy_file(index, elsewhere);
  struct Case {
    const char* name;
    std::string make;
  };
  const Case cases[] = {
      {"link to /dev/zero", "ln -s /dev/zero .git/index"},
      {"named pipe", "mkfifo .git/index"},
      {"link to an index elsewhere", "ln -s " + elsewhere.string() + " .git/index"},
  };
  test::WriteFile(repo_ / "keep.txt", "one\nTWO\nthree\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(index);
    test::Sh(c.make, repo_);
    Snapshotter s(Opts());
    for (int pass = 0; pass < 2; ++pass) {
      TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                                  s.Snapshot(Context::Background(), TheRepo(), head_));
      ASSERT_EQ(r.files.size(), 1u);
      EXPECT_EQ(r.files[0].path, "keep.txt");
    }
    EXPECT_LT(LargestFileBelow(run_), 1u << 20);
  }
}

// A named pipe where git reads the repository's rules (one that would hold
// git until its time ran out) is never opened: the snapshot and the range
// diff refuse the repository as hostile at once; a link to /dev/null there
// stands for an empty file.
TEST_F(SnapshotterTest, ANamedPipeWhereGitReadsItsRulesMakesTheRepositoryHostile) {
  const fs::path attributes = repo_ / ".git" / "info" / "attributes";
  fs::create_directories(attributes.parent_path());
  fs::create_symlink("/dev/null", attributes);
  test::WriteFile(repo_ / "keep.txt", "one\nTWO\nthree\n");
  Snapshotter s(Opts());
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(30));
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult fine, s.Snapshot(ctx, TheRepo(), head_));
  EXPECT_EQ(fine.files.size(), 1u);

  fs::remove(attributes);
  ASSERT_EQ(::mkfifo(attributes.c_str(), 0600), 0);
  Result<SnapshotResult> snap = s.Snapshot(ctx, TheRepo(), head_);
  EXPECT_TRUE(snap.status().Is(ErrRepoHostile)) << snap.status().message();
  EXPECT_THAT(snap.status().message(), ::testing::HasSubstr(attributes.string()));
  Result<RangeDiff> range = s.DiffCommits(ctx, TheRepo(), "", head_, "main");
  EXPECT_TRUE(range.status().Is(ErrRepoHostile)) << range.status().message();
}

// A branch with no commit diffs against the empty tree of the repository's
// own object format, SHA-1 or SHA-256; so does a range from no commit.
TEST_F(SnapshotterTest, ABlankBaselineIsTheEmptyTreeOfTheRepositorysObjectFormat) {
  for (const std::string format : {"sha1", "sha256"}) {
    SCOPED_TRACE(format);
    const fs::path repo = dir_.path() / ("unborn-" + format);
    fs::create_directories(repo);
    Git("init -q -b main --object-format=" + format + " .", repo);
    test::WriteFile(repo / "staged.txt", "s\n");
    Git("add staged.txt", repo);
    test::WriteFile(repo / "untracked.txt", "u\n");
    const Repo r{.worktree_root = repo.string(),
                 .git_dir = (repo / ".git").string(),
                 .common_dir = (repo / ".git").string()};
    const std::string empty =
        format == "sha1" ? std::string(kEmptyTreeId) : std::string(kEmptyTreeIdSha256);
    Snapshotter s(Opts());
    TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult snap, s.Snapshot(Context::Background(), r, ""));
    EXPECT_EQ(snap.base_sha, empty);
    std::vector<std::string> paths;
    for (const FileChange& f : snap.files) paths.push_back(f.path + ":" + f.change_type);
    EXPECT_THAT(paths, ElementsAre("staged.txt:added", "untracked.txt:added"));

    Git("commit -qm first", repo);
    const std::string head(TrimSpace(Git("rev-parse HEAD", repo)));
    TOLVIN_ASSERT_OK_AND_ASSIGN(RangeDiff range,
                                s.DiffCommits(Context::Background(), r, "", head, "main"));
    EXPECT_EQ(range.result.base_sha, empty);
    ASSERT_EQ(range.result.files.size(), 1u);
    EXPECT_EQ(range.result.files[0].path, "staged.txt");
  }
}

// A clean filter the repository configured runs in its git's process
// group: cancelling the snapshot ends both, the filter included, instead
// of leaving it to run on its own.
TEST_F(SnapshotterTest, AFilterOfTheRepositoryEndsWithItsGit) {
  const fs::path started = dir_.path() / "started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  const fs::path filter = dir_.path() / "slow-filter";
  test::WriteFile(filter, "#!/bin/sh\necho $$ > " + started.string() + "\nexec sleep 600\n", 0755);
  Git("config filter.slow.clean " + filter.string());
  test::WriteFile(repo_ / ".gitattributes", "*.slow filter=slow\n");
  test::WriteFile(repo_ / "a.slow", "slow\n");
  Context ctx = Context::Background().WithCancel();
  int filter_fd = -1;
  std::thread watcher([&] {
    // Opens once the filter runs; its pid is the sign to cancel.
    pid_t pid = 0;
    std::istringstream(test::ReadFile(started)) >> pid;
    filter_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ctx.Cancel();
  });
  Snapshotter s(Opts());
  Result<SnapshotResult> r = s.Snapshot(ctx, TheRepo(), head_);
  watcher.join();
  EXPECT_TRUE(r.status().Is(ErrCanceled)) << r.status().message();
  ASSERT_GE(filter_fd, 0);
  struct pollfd p = {.fd = filter_fd, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&p, 1, -1), 1);  // Returns once the filter has ended.
  ::close(filter_fd);
}

// A process an earlier daemon's snapshot left running (its environment
// names a pass directory of this state directory) is ended at the next
// reap; another's is left alone.
TEST_F(SnapshotterTest, ReapOrphansEndsWhatAnEarlierDaemonsGitsLeftRunning) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0), 0);
  Snapshotter s(Opts());
  // Started so that they are no child of this process: orphans of a
  // daemon that is gone.
  auto start = [&](const std::string& objects) {
    process::Command c{.program = "/bin/sh",
                       .args = {"-c", "GIT_OBJECT_DIRECTORY=" + objects +
                                          " sleep 600 </dev/null >/dev/null 2>&1 & echo $!"}};
    Result<process::Exit> out = process::Run(c);
    return out.ok() ? static_cast<pid_t>(std::stol(out->out)) : pid_t{-1};
  };
  const pid_t ours = start(s.StateDir() + "/snap-old/objects");
  const pid_t other = start((dir_.path() / "elsewhere" / "objects").string());
  const int ours_fd = static_cast<int>(::syscall(SYS_pidfd_open, ours, 0));
  ASSERT_GE(ours_fd, 0);
  TOLVIN_EXPECT_OK(s.ReapOrphans().err);
  struct pollfd p = {.fd = ours_fd, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&p, 1, -1), 1);  // Returns once it ended.
  ::close(ours_fd);
  EXPECT_EQ(::kill(other, 0), 0);
  ::kill(other, SIGKILL);
}

// The files are counted before any patch is asked for: past the file limit
// only the names are listed. Renames are looked for within git's default
// limit, whatever the repository configured.
TEST_F(SnapshotterTest, ThePatchIsAskedForOnlyUnderTheFileLimitAndRenamesStayBounded) {
  Git("config diff.renameLimit 0");
  Snapshotter::Options o = Opts();
  o.locator = GitLogging(R"([ "$1" = diff-tree ] && echo "$*")");
  Snapshotter s(o);
  auto diffs = [&] {
    std::vector<std::string> out;
    for (const std::string& line : Logged()) {
      EXPECT_THAT(line, ::testing::HasSubstr(" -M -l1000 ")) << line;
      out.push_back(line.find(" -p ") != std::string::npos ? "patch" : "names");
    }
    return out;
  };

  test::WriteFile(repo_ / "keep.txt", "changed\n");
  TOLVIN_ASSERT_OK_AND_ASSIGN(SnapshotResult r,
                              s.Snapshot(Context::Background(), TheRepo(), head_));
  EXPECT_EQ(r.files.size(), 1u);
  EXPECT_THAT(diffs(), ElementsAre("names", "patch"));

  for (int i = 0; i < 501; ++i) {
    test::WriteFile(repo_ / "many" / fmt::format("f{}.txt", i), fmt::format("{}\n", i));
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(r, s.Snapshot(Context::Background(), TheRepo(), head_));
  ASSERT_EQ(r.summaries.size(), 1u);
  EXPECT_EQ(r.summaries[0].file_count, 502);
  EXPECT_THAT(diffs(), ElementsAre("names"));
}

// A worktree edited pass after pass keeps what its latest snapshot holds,
// not every version it ever had.
TEST_F(SnapshotterTest, KeptObjectsStayBoundedAsAFileChangesEveryPass) {
  Snapshotter s(Opts());
  std::uint32_t seed = 1;
  auto noise = [&] {
    std::string out(256 << 10, '\0');
    for (char& c : out) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 16);
    }
    return out;
  };
  for (int pass = 0; pass < 48; ++pass) {
    test::WriteFile(repo_ / "blob.bin", noise());
    TOLVIN_ASSERT_OK(s.Snapshot(Context::Background(), TheRepo(), head_).status());
  }
  std::uintmax_t kept = 0;
  for (const auto& e : fs::recursive_directory_iterator(s.StateDir())) {
    std::error_code ec;
    if (e.is_regular_file(ec) && e.path().string().find("/objects/") != std::string::npos) {
      kept += e.file_size(ec);
    }
  }
  // 48 versions would be 12 MiB; the latest ones fit in far less.
  EXPECT_LT(kept, std::uintmax_t{5} << 20);
}

// A pass over a tree that did not change since the last runs "add -A"
// alone: git leaves the kept index as it was, so the tree is the last one.
// A change of the excludes file beside the worktree, or of any file, still
// gives the tree a fresh snapshot gives.
TEST_F(SnapshotterTest, AnUnchangedTreeCostsOneGitProcessAPass) {
  for (int i = 0; i < 20; ++i) {
    test::WriteFile(repo_ / "node_modules" / fmt::format("f{}.js", i), fmt::format("{}\n", i));
  }
  Snapshotter::Options o = Opts();
  o.locator = GitLogging(R"([ "$1" = config ] || echo "$1")");
  Snapshotter kept(o);
  Snapshotter fresh(FreshOpts());
  auto tree_of = [&](const Snapshotter& s) {
    Result<std::unique_ptr<CaptureHandle>> h = s.Capture(Context::Background(), TheRepo(), head_);
    TOLVIN_EXPECT_OK(h);
    return h.ok() ? (*h)->TreeOid() : std::string();
  };
  // Files older than any index write: none is racily clean, which git
  // would check again (and write the index for) at every pass.
  auto age = [&] {
    test::Sh("find . -path ./.git -prune -o -exec touch -h -d 2001-01-01 {} +", repo_);
  };
  age();
  auto run = [&] { return Logged(); };

  const std::string first = tree_of(kept);
  EXPECT_EQ(tree_of(kept), first);  // Follows the user's index once.
  run();
  EXPECT_EQ(tree_of(kept), first);
  EXPECT_THAT(run(), ElementsAre("add"));
  EXPECT_EQ(first, tree_of(fresh));

  test::WriteFile(repo_ / ".git" / "info" / "exclude", "f3.js\n");
  const std::string excluded = tree_of(kept);
  EXPECT_THAT(run(), ElementsAre("add", "ls-files", "update-index", "write-tree"));
  EXPECT_NE(excluded, first);
  EXPECT_EQ(excluded, tree_of(fresh));

  test::WriteFile(repo_ / "node_modules" / "f4.js", "edited\n");
  age();
  const std::string edited = tree_of(kept);
  EXPECT_THAT(run(), ElementsAre("add", "ls-files", "write-tree"));
  EXPECT_EQ(edited, tree_of(fresh));
  EXPECT_EQ(tree_of(kept), edited);
  EXPECT_THAT(run(), ElementsAre("add"));
}

// An untracked file past the size limit stays out of the snapshot and of
// the kept objects from the first pass on; a tracked one does not. Once
// it is small again, it is back.
TEST_F(SnapshotterTest, UntrackedFilesPastTheSizeLimitStayOutOfTheKeptState) {
  std::uint32_t seed = 7;
  auto noise = [&](std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 16);
    }
    return out;
  };
  test::WriteFile(repo_ / "tracked-big.bin", noise(3 << 20));
  Git("add tracked-big.bin && " + GitCmd() + "commit -qm big");
  head_ = std::string(TrimSpace(Git("rev-parse HEAD")));
  test::WriteFile(repo_ / "tracked-big.bin", noise(3 << 20));
  test::WriteFile(repo_ / "big.bin", noise(3 << 20));
  test::Sh("truncate -s 5G sparse.bin", repo_);
  test::WriteFile(repo_ / "small.txt", "small\n");
  Snapshotter::Options o = Opts();
  o.max_diff_bytes = 2 << 20;  // The size limit.
  // git through a wrapper that notes each "add" that could read the 5 GiB
  // file: one that does not leave it out.
  o.locator = GitLogging(R"(case "$*" in add*exclude*sparse.bin*) ;; add*) echo "$*" ;; esac)");
  Snapshotter s(o);
  auto paths = [&] {
    Result<SnapshotResult> r = s.Snapshot(Context::Background(), TheRepo(), head_);
    TOLVIN_EXPECT_OK(r);
    std::vector<std::string> out;
    if (r.ok()) {
      for (const FileChange& f : r->files) out.push_back(f.path);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  auto kept_bytes = [&] {
    std::uintmax_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(s.StateDir())) {
      std::error_code ec;
      if (e.is_regular_file(ec) && e.path().string().find("/objects/") != std::string::npos) {
        n += e.file_size(ec);
      }
    }
    return n;
  };
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_THAT(paths(), ElementsAre("small.txt", "tracked-big.bin"));
    EXPECT_LT(kept_bytes(), std::uintmax_t{4} << 20);  // The tracked one's blob only.
  }
  test::WriteFile(repo_ / "big.bin", "small now\n");
  EXPECT_THAT(paths(), ElementsAre("big.bin", "small.txt", "tracked-big.bin"));
  EXPECT_THAT(Logged(), IsEmpty());
}

}  // namespace
}  // namespace tolvin::gitsnapshot
