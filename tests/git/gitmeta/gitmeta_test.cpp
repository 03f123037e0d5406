#include "git/gitmeta/gitmeta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "git/gitmeta/gitmeta_internal.h"
#include "platform/confined/confined_internal.h"
#include "testing/testing.h"

namespace tolvin::gitmeta {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;

const std::string kSha1 = std::string(40, 'a');
const std::string kSha2 = "0123456789abcdef0123456789abcdef01234567";
const std::string kSha256 = std::string(32, 'e') + std::string(32, '7');

// What git itself reports about a directory.
struct GitView {
  std::string head_ref;  // Full symbolic ref, empty when detached.
  std::string commit;    // Empty when HEAD names no commit yet.
  std::string toplevel;
  std::string git_dir;
  std::string common_dir;
};

class GitmetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Real path, so git's own (resolved) answers compare equal to ours.
    base_ = fs::canonical(tmp_.path());
    fs::create_directories(base_ / "home");
  }

  // Runs git in `cwd` with a private HOME and no system or user config.
  test::RunResult GitRun(const fs::path& cwd, std::vector<std::string> args) {
    test::RunOptions o;
    o.args = {"-c", "user.name=t",
              "-c", "user.email=t@e",
              "-c", "init.defaultBranch=main",
              "-c", "protocol.file.allow=always"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.cwd = cwd;
    o.env = {{"HOME", (base_ / "home").string()},
             {"XDG_CONFIG_HOME", (base_ / "home" / ".config").string()},
             {"GIT_CONFIG_NOSYSTEM", "1"},
             {"GIT_DIR", ""},
             {"GIT_WORK_TREE", ""},
             {"GIT_COMMON_DIR", ""},
             {"GIT_INDEX_FILE", ""},
             {"GIT_CEILING_DIRECTORIES", ""}};
    return test::Run("/usr/bin/git", o);
  }

  std::string Git(const fs::path& cwd, std::vector<std::string> args) {
    test::RunResult r = GitRun(cwd, args);
    EXPECT_EQ(r.exit_code, 0) << "git " << fmt::format("{}", fmt::join(args, " ")) << ": " << r.err;
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // A repository at `dir` with one commit on main (unless `commit` is false).
  fs::path NewRepo(const std::string& name, bool commit = true) {
    fs::path dir = base_ / name;
    fs::create_directories(dir);
    Git(dir, {"init", "-q"});
    if (commit) {
      WriteFile(dir / "file.txt", "hello\n");
      Git(dir, {"add", "file.txt"});
      Git(dir, {"commit", "-q", "-m", "first"});
    }
    return dir;
  }

  GitView View(const fs::path& dir) {
    GitView v;
    test::RunResult ref = GitRun(dir, {"symbolic-ref", "-q", "HEAD"});
    if (ref.exit_code == 0) v.head_ref = ref.out.substr(0, ref.out.find('\n'));
    test::RunResult commit = GitRun(dir, {"rev-parse", "-q", "--verify", "HEAD"});
    if (commit.exit_code == 0) v.commit = commit.out.substr(0, commit.out.find('\n'));
    v.toplevel = Git(dir, {"rev-parse", "--show-toplevel"});
    v.git_dir = Git(dir, {"rev-parse", "--absolute-git-dir"});
    v.common_dir = Git(dir, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    return v;
  }

  // The stamp git's own answers describe.
  GitStamp Expected(const fs::path& dir) {
    GitView v = View(dir);
    GitStamp s;
    s.branch = v.head_ref.starts_with("refs/heads/") ? v.head_ref.substr(11) : v.head_ref;
    s.commit_sha = v.commit;
    s.worktree_root = v.toplevel;
    s.git_dir = v.git_dir;
    s.common_dir = v.common_dir;
    if (!v.head_ref.empty() && v.commit.empty()) s.commit_state = kCommitUnborn;
    return s;
  }

  // A hand-made repository: `.git` directory with HEAD and the given files.
  fs::path HandRepo(const std::string& name, const std::string& head) {
    fs::path dir = base_ / name;
    WriteFile(dir / ".git" / "HEAD", head);
    fs::create_directories(dir / ".git" / "refs" / "heads");
    return dir;
  }

  test::TempDir tmp_;
  fs::path base_;
};

void ExpectStamp(const StampOutcome& got, const GitStamp& want) {
  ASSERT_TRUE(got.stamp.has_value());
  EXPECT_EQ(got.stamp->branch, want.branch);
  EXPECT_EQ(got.stamp->commit_sha, want.commit_sha);
  EXPECT_EQ(got.stamp->worktree_root, want.worktree_root);
  EXPECT_EQ(got.stamp->git_dir, want.git_dir);
  EXPECT_EQ(got.stamp->common_dir, want.common_dir);
  EXPECT_EQ(got.stamp->commit_state, want.commit_state);
  EXPECT_EQ(got.stamp->branch_state, want.branch_state);
  EXPECT_EQ(got.worktree_root, want.worktree_root);
}

TEST_F(GitmetaTest, AgreesWithGitOnRealRepositories) {
  fs::path plain = NewRepo("plain");
  fs::create_directories(plain / "sub" / "deeper");

  fs::path fresh = NewRepo("fresh", /*commit=*/false);

  fs::path detached = NewRepo("detached");
  Git(detached, {"checkout", "-q", "--detach"});

  fs::path packed = NewRepo("packed");
  Git(packed, {"tag", "-a", "-m", "annotated", "v1"});  // Gives a peeled "^" line.
  Git(packed, {"branch", "zz-other"});
  Git(packed, {"pack-refs", "--all"});
  ASSERT_FALSE(fs::exists(packed / ".git" / "refs" / "heads" / "main"));
  ASSERT_NE(test::ReadFile(packed / ".git" / "packed-refs").find("sorted"), std::string::npos);

  fs::path orphan = NewRepo("orphan");
  Git(orphan, {"checkout", "-q", "--orphan", "fresh-start"});

  fs::path main = NewRepo("main");
  Git(main, {"worktree", "add", "-q", "-b", "feature", (base_ / "linked").string()});
  fs::path linked = base_ / "linked";
  WriteFile(linked / "more.txt", "x\n");
  Git(linked, {"add", "more.txt"});
  Git(linked, {"commit", "-q", "-m", "on feature"});

  fs::path lib = NewRepo("lib");
  fs::path super = NewRepo("super");
  Git(super, {"submodule", "add", "-q", lib.string(), "sub"});
  fs::path sub = super / "sub";

  struct Case {
    std::string name;
    fs::path dir;    // Where the stamp is taken.
    fs::path asked;  // The path handed to StampFor.
  };
  const Case cases[] = {
      {"plain", plain, plain},
      {"plain from a subdirectory", plain, plain / "sub" / "deeper"},
      {"plain from a file", plain, plain / "file.txt"},
      {"fresh repository is unborn", fresh, fresh},
      {"detached head", detached, detached},
      {"packed refs only", packed, packed},
      {"orphan branch", orphan, orphan},
      {"main of a linked worktree", main, main},
      {"linked worktree", linked, linked},
      {"submodule", sub, sub},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GitStamp want = Expected(c.dir);
    ExpectStamp(StampFor(c.asked.string()), want);
    // Also where the kernel cannot confine opens and the walk does.
    confined::internal::DisableOpenAt2ForTesting(true);
    ExpectStamp(StampFor(c.asked.string()), want);
    confined::internal::DisableOpenAt2ForTesting(false);
  }

  // The facts the cases are meant to show, spelled out.
  EXPECT_EQ(Stamp(fresh.string())->commit_state, "unborn");
  EXPECT_EQ(Stamp(fresh.string())->branch, "main");
  EXPECT_TRUE(Stamp(detached.string())->branch.empty());
  EXPECT_EQ(Stamp(linked.string())->git_dir, (main / ".git" / "worktrees" / "linked").string());
  EXPECT_EQ(Stamp(linked.string())->common_dir, (main / ".git").string());
  EXPECT_EQ(Stamp(linked.string())->branch, "feature");
  EXPECT_EQ(Stamp(sub.string())->git_dir, Stamp(sub.string())->common_dir);
  EXPECT_EQ(Stamp(sub.string())->git_dir, (super / ".git" / "modules" / "sub").string());
}

TEST_F(GitmetaTest, RelativePathIsTakenAgainstWorkingDirectory) {
  fs::path repo = NewRepo("rel");
  fs::create_directories(repo / "a");
  fs::path old = fs::current_path();
  fs::current_path(repo);
  StampOutcome got = StampFor("a");
  fs::current_path(old);
  ExpectStamp(got, Expected(repo));
}

TEST_F(GitmetaTest, HeadForms) {
  struct Case {
    std::string name;
    std::string head;
    bool stamped = false;
    std::string branch = "";
    std::string sha = "";
    std::string commit_state = "";
    std::string branch_state = "";
  };
  const Case cases[] = {
      {"branch with loose ref", "ref: refs/heads/main\n", true, "main", kSha1, "", ""},
      {"remote-tracking ref keeps its whole name", "ref: refs/remotes/origin/x\n", true,
       "refs/remotes/origin/x", kSha2, "", ""},
      {"detached sha-1", kSha2 + "\n", true, "", kSha2, "", ""},
      {"detached sha-256", kSha256 + "\n", true, "", kSha256, "", ""},
      {"upper-case hex is no object name", "ABCDEF" + kSha1.substr(6) + "\n", false},
      {"39 digits", kSha1.substr(1) + "\n", false},
      {"reftable placeholder", "ref: refs/heads/.invalid\n", true, "", "", "unresolved", "unknown"},
      {"ref outside refs/", "ref: HEAD2\n", false},
      {"ref with ..", "ref: refs/heads/../../config\n", false},
      {"ref ending .lock", "ref: refs/heads/main.lock\n", false},
      {"ref with a blank", "ref: refs/heads/a b\n", false},
      {"garbage", "hello\n", false},
      {"empty", "", false},
      {"NUL byte", std::string("ref: refs/heads/main\0\n", 22), false},
      {"5000 bytes", "ref: refs/heads/main\n" + std::string(5000, ' '), false},
      {"exactly 4096 bytes", "ref: refs/heads/main" + std::string(4076, '\n'), true, "main", kSha1,
       "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path repo = HandRepo(fmt::format("head{}", n++), c.head);
    WriteFile(repo / ".git" / "refs" / "heads" / "main", kSha1 + "\n");
    WriteFile(repo / ".git" / "refs" / "remotes" / "origin" / "x", kSha2 + "\n");
    StampOutcome got = StampFor(repo.string());
    EXPECT_EQ(got.worktree_root, repo.string());
    ASSERT_EQ(got.stamp.has_value(), c.stamped);
    if (!c.stamped) continue;
    EXPECT_EQ(got.stamp->branch, c.branch);
    EXPECT_EQ(got.stamp->commit_sha, c.sha);
    EXPECT_EQ(got.stamp->commit_state, c.commit_state);
    EXPECT_EQ(got.stamp->branch_state, c.branch_state);
    EXPECT_EQ(got.stamp->git_dir, (repo / ".git").string());
    EXPECT_EQ(got.stamp->common_dir, (repo / ".git").string());
  }
}

TEST_F(GitmetaTest, CommitStateWhenTheRefCannotBeRead) {
  // Each case: which of the ref's possible homes exist besides HEAD -> main.
  struct Case {
    std::string name;
    bool reftable;
    std::string packed;  // packed-refs content; empty: no file.
    std::string loose;   // refs/heads/main content; empty: no file.
    std::string sha;
    std::string state;
  };
  const std::string sorted = "# pack-refs with: peeled fully-peeled sorted \n";
  const Case cases[] = {
      {"nothing anywhere: unborn", false, "", "", "", "unborn"},
      {"reftable directory: unresolved", true, "", "", "", "unresolved"},
      {"packed-refs without the ref: unresolved", false, sorted + kSha2 + " refs/heads/other\n", "",
       "", "unresolved"},
      {"sorted packed-refs holds it", false,
       sorted + kSha2 + " refs/heads/main\n" + kSha1 + " refs/tags/v1\n", "", kSha2, ""},
      {"header without sorted", false,
       "# pack-refs with: peeled fully-peeled \n" + kSha2 + " refs/heads/main\n", "", "",
       "unresolved"},
      {"loose ref is garbage", false, sorted + kSha2 + " refs/heads/main\n", "garbage\n", "",
       "unresolved"},
      {"loose ref wins over packed", false, sorted + kSha2 + " refs/heads/main\n", kSha1 + "\n",
       kSha1, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path repo = HandRepo(fmt::format("state{}", n++), "ref: refs/heads/main\n");
    if (c.reftable) fs::create_directories(repo / ".git" / "reftable");
    if (!c.packed.empty()) WriteFile(repo / ".git" / "packed-refs", c.packed);
    if (!c.loose.empty()) WriteFile(repo / ".git" / "refs" / "heads" / "main", c.loose);
    std::optional<GitStamp> got = Stamp(repo.string());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->branch, "main");
    EXPECT_EQ(got->commit_sha, c.sha);
    EXPECT_EQ(got->commit_state, c.state);
  }
}

TEST_F(GitmetaTest, UnreadableLooseRefIsNotLookedUpInPackedRefs) {
  // A loose ref that exists but is a directory is not provably absent, so
  // the (possibly stale) packed value must not be used.
  fs::path repo = HandRepo("stale", "ref: refs/heads/main\n");
  fs::create_directories(repo / ".git" / "refs" / "heads" / "main");
  WriteFile(repo / ".git" / "packed-refs",
            "# pack-refs with: sorted\n" + kSha2 + " refs/heads/main\n");
  std::optional<GitStamp> got = Stamp(repo.string());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->commit_sha, "");
  EXPECT_EQ(got->commit_state, "unresolved");
}

TEST_F(GitmetaTest, PeeledLinesInPackedRefs) {
  // Records a, b, main, x; after main one or two "^" lines. One is how git
  // writes an annotated tag; two in a row are malformed and end the search.
  auto packed = [&](int carets) {
    std::string s = "# pack-refs with: peeled fully-peeled sorted \n";
    for (std::string name : {"a", "b", "main", "x"}) {
      s += kSha2 + " refs/heads/" + name + "\n";
      if (name == "main") {
        for (int i = 0; i < carets; ++i) s += "^" + kSha1 + "\n";
      }
    }
    return s;
  };
  for (int carets : {1, 2}) {
    SCOPED_TRACE(carets);
    fs::path repo = HandRepo(fmt::format("peeled{}", carets), "ref: refs/heads/main\n");
    WriteFile(repo / ".git" / "packed-refs", packed(carets));
    std::optional<GitStamp> got = Stamp(repo.string());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->commit_sha, carets == 1 ? kSha2 : "");
    EXPECT_EQ(got->commit_state, carets == 1 ? "" : "unresolved");
  }
}

TEST_F(GitmetaTest, SymbolicRefChainDepth) {
  // HEAD -> r0 -> r1 -> ... -> r(n-1), which holds the object name: n ref
  // files. Nine are followed, ten are too many.
  for (int files : {9, 10}) {
    SCOPED_TRACE(files);
    fs::path repo = HandRepo(fmt::format("chain{}", files), "ref: refs/heads/r0\n");
    for (int i = 0; i < files; ++i) {
      std::string content =
          i + 1 < files ? fmt::format("ref: refs/heads/r{}\n", i + 1) : kSha1 + "\n";
      WriteFile(repo / ".git" / "refs" / "heads" / fmt::format("r{}", i), content);
    }
    std::optional<GitStamp> got = Stamp(repo.string());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->branch, "r0");
    EXPECT_EQ(got->commit_sha, files == 9 ? kSha1 : "");
    EXPECT_EQ(got->commit_state, files == 9 ? "" : "unresolved");
  }
}

TEST_F(GitmetaTest, LinkedWorktreeMustBeBoundBack) {
  fs::path main = NewRepo("main");
  fs::path linked = base_ / "linked";
  Git(main, {"worktree", "add", "-q", "-b", "feature", linked.string()});
  fs::path wt_git = main / ".git" / "worktrees" / "linked";
  ASSERT_TRUE(Stamp(linked.string()).has_value());

  // Another directory whose .git file borrows the linked worktree's git
  // directory: the back-link names linked/.git, not this one.
  fs::path borrower = base_ / "borrower";
  WriteFile(borrower / ".git", "gitdir: " + wt_git.string() + "\n");
  StampOutcome borrowed = StampFor(borrower.string());
  EXPECT_FALSE(borrowed.stamp.has_value());
  EXPECT_EQ(borrowed.worktree_root, borrower.string());

  // Without the back-link (and without core.worktree): no stamp, root kept.
  fs::remove(wt_git / "gitdir");
  StampOutcome got = StampFor(linked.string());
  EXPECT_FALSE(got.stamp.has_value());
  EXPECT_EQ(got.worktree_root, linked.string());
}

TEST_F(GitmetaTest, HandMadeSubmoduleLayout) {
  // super/.git/modules/sub is the git directory; its config's core.worktree
  // points back at super/sub; a relative gitdir in the .git file.
  fs::path super = HandRepo("super", "ref: refs/heads/main\n");
  fs::path modgit = super / ".git" / "modules" / "sub";
  WriteFile(modgit / "HEAD", kSha1 + "\n");
  WriteFile(modgit / "config",
            "[core]\n\trepositoryformatversion = 0\n\tworktree = ../../../sub ; comment\n");
  fs::path sub = super / "sub";
  WriteFile(sub / ".git", "gitdir: ../.git/modules/sub\n");
  StampOutcome got = StampFor((sub / "x").string());
  ASSERT_TRUE(got.stamp.has_value());
  EXPECT_EQ(got.stamp->git_dir, modgit.string());
  EXPECT_EQ(got.stamp->common_dir, modgit.string());
  EXPECT_EQ(got.stamp->commit_sha, kSha1);
  EXPECT_EQ(got.stamp->worktree_root, sub.string());

  // core.worktree naming some other directory: not bound.
  WriteFile(modgit / "config", "[core]\n\tworktree = ../../../elsewhere\n");
  fs::create_directories(super / "elsewhere");
  EXPECT_FALSE(Stamp(sub.string()).has_value());
}

TEST_F(GitmetaTest, DotGitLeadingOutsideIsRefused) {
  fs::path outside = HandRepo("outside", "ref: refs/heads/main\n");
  WriteFile(outside / ".git" / "refs" / "heads" / "main", kSha1 + "\n");

  // A .git directory that is a link to another repository's git directory.
  fs::path linkdir = base_ / "linkdir";
  fs::create_directories(linkdir);
  fs::create_directory_symlink(outside / ".git", linkdir / ".git");
  StampOutcome got = StampFor(linkdir.string());
  EXPECT_FALSE(got.stamp.has_value());
  EXPECT_EQ(got.worktree_root, linkdir.string());

  // A .git file that is a link to a file outside.
  fs::path linkfile = base_ / "linkfile";
  fs::create_directories(linkfile);
  WriteFile(base_ / "gitfile", "gitdir: " + (outside / ".git").string() + "\n");
  fs::create_symlink(base_ / "gitfile", linkfile / ".git");
  got = StampFor(linkfile.string());
  EXPECT_FALSE(got.stamp.has_value());
  EXPECT_EQ(got.worktree_root, linkfile.string());

  // A link to a git directory inside the worktree is fine.
  fs::path inside = base_ / "inside";
  WriteFile(inside / "real-git" / "HEAD", kSha1 + "\n");
  fs::create_directory_symlink("real-git", inside / ".git");
  ASSERT_TRUE(Stamp(inside.string()).has_value());
  EXPECT_EQ(Stamp(inside.string())->git_dir, (inside / ".git").string());
}

TEST_F(GitmetaTest, RefLinkLeavingTheCommonDirIsNotFollowed) {
  fs::path repo = HandRepo("reflink", "ref: refs/heads/main\n");
  WriteFile(base_ / "secret", kSha1 + "\n");
  fs::create_symlink(base_ / "secret", repo / ".git" / "refs" / "heads" / "main");
  std::optional<GitStamp> got = Stamp(repo.string());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->commit_sha, "");
  EXPECT_EQ(got->commit_state, "unresolved");
}

TEST_F(GitmetaTest, HeadThatIsAFifoDoesNotBlock) {
  fs::path repo = base_ / "fifo";
  fs::create_directories(repo / ".git");
  ASSERT_EQ(::mkfifo((repo / ".git" / "HEAD").c_str(), 0644), 0);
  StampOutcome got = StampFor(repo.string());
  EXPECT_FALSE(got.stamp.has_value());
  EXPECT_EQ(got.worktree_root, repo.string());
}

TEST_F(GitmetaTest, SearchDepthIsBounded) {
  fs::path repo = HandRepo("deep", kSha1 + "\n");
  auto nested = [&](int levels) {
    fs::path p = repo;
    for (int i = 0; i < levels; ++i) p /= "d";
    fs::create_directories(p);
    return p;
  };
  // 255 levels below: the root is the 256th directory looked at.
  EXPECT_EQ(WorktreeRoot(nested(255).string()), repo.string());
  EXPECT_EQ(WorktreeRoot(nested(256).string()), "");
  StampOutcome got = StampFor(nested(300).string());
  EXPECT_FALSE(got.stamp.has_value());
  EXPECT_EQ(got.worktree_root, "");
}

TEST_F(GitmetaTest, StampFromRootsTakesTheFirstStamp) {
  fs::path plain = base_ / "plain";
  fs::create_directories(plain);
  fs::path broken = HandRepo("broken", "garbage\n");
  fs::path repo = HandRepo("good", kSha1 + "\n");
  fs::path other = HandRepo("other", kSha2 + "\n");
  std::optional<GitStamp> got =
      StampFromRoots({"", plain.string(), broken.string(), repo.string(), other.string()});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->worktree_root, repo.string());
  EXPECT_FALSE(StampFromRoots({"", plain.string()}).has_value());
  EXPECT_FALSE(StampFromRoots({}).has_value());
}

TEST_F(GitmetaTest, BinarySearchFindsEveryPackedRef) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back(fmt::format("refs/{}/{:05d}-{}", i % 3 == 0 ? "tags" : "heads", i * 7,
                                std::string(i % 17, 'x')));
  }
  std::sort(names.begin(), names.end());
  std::string content = "# pack-refs with: peeled fully-peeled sorted \n";
  auto sha_of = [](size_t i) { return fmt::format("{:040x}", i * 2654435761u); };
  for (size_t i = 0; i < names.size(); ++i) {
    content += sha_of(i) + " " + names[i] + "\n";
    if (i % 5 == 0) content += "^" + std::string(40, 'f') + "\n";
  }
  fs::path file = base_ / "packed-refs";
  WriteFile(file, content);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const off_t size = static_cast<off_t>(content.size());
  int misses = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (internal::SearchPacked(fd, size, names[i]) != sha_of(i)) ++misses;
  }
  EXPECT_EQ(misses, 0);
  for (std::string missing : {"refs/heads/00000-", "refs/heads/00007-", "refs/heads/00007-xx",
                              "refs/zzz", "a", "refs/tags/00000", "refs/heads/99999-"}) {
    EXPECT_EQ(internal::SearchPacked(fd, size, missing), "") << missing;
  }
  ::close(fd);
}

TEST(PackedRefsTest, MalformedFilesGiveNothing) {
  test::TempDir tmp;
  const std::string rec = kSha1 + " refs/heads/main\n";
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"no header", rec},
      {"header not first", rec + "# pack-refs with: sorted\n"},
      {"sorted only as part of a word", "# pack-refs with: unsorted\n" + rec},
      {"last line without line feed", "# pack-refs with: sorted\n" + rec.substr(0, rec.size() - 1)},
      {"short object name", "# pack-refs with: sorted\n" + kSha1.substr(1) + " refs/heads/main\n"},
      {"probed line over 4096 bytes",
       "# pack-refs with: sorted\n" + kSha1 + " refs/heads/" + std::string(5000, 'm') + "\n"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(tmp / "p", c.content);
    int fd = ::open((tmp / "p").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(internal::SearchPacked(fd, static_cast<off_t>(c.content.size()), "refs/heads/main"),
              "");
    ::close(fd);
  }
}

TEST(RefNameTest, Validity) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"refs/heads/main", true},
      {"refs/heads/feature/x-1.2_y", true},
      {"refs/heads/caf\xc3\xa9", true},
      {"refs/heads/.invalid", true},
      {"", false},
      {"/refs/heads/x", false},
      {"refs/heads/x/", false},
      {"refs/heads/a..b", false},
      {"refs//heads", false},
      {"refs/heads/x.lock", false},
      {"refs/heads/a b", false},
      {"refs/heads/a\tb", false},
      {"refs/heads/a\x7f", false},
      {"refs/heads/bad\xe9", false},
      {std::string("refs/heads/") + std::string(244, 'x'), true},  // 255 bytes.
      {std::string("refs/heads/") + std::string(245, 'x'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::ValidRefName(c.name), c.valid) << c.name;
  }
  for (char bad : std::string("*:?[\\^~")) {
    EXPECT_FALSE(internal::ValidRefName(std::string("refs/heads/a") + bad)) << bad;
  }
}

TEST(CoreWorktreeTest, Parse) {
  struct Case {
    std::string config;
    std::string want;
  };
  const Case cases[] = {
      {"[core]\n\tworktree = ../x\n", "../x"},
      {"[CORE]\nWorkTree=/abs/p # note\n", "/abs/p"},
      {"[ core ]\n  worktree = a;b\n", "a"},
      {"[remote \"origin\"]\n\tworktree = no\n[core]\n\tbare = false\n", ""},
      {"worktree = outside-any-section\n", ""},
      {"[core]\n# worktree = commented\n; worktree = too\n\tworktree\n", ""},
      {"[core]\r\n\tworktree = ../crlf\r\n", "../crlf"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::ParseCoreWorktree(c.config), c.want) << c.config;
  }
}

}  // namespace
}  // namespace tolvin::gitmeta
