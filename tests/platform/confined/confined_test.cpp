#include "platform/confined/confined.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/confined/confined_internal.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::confined {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;

// root/ holds a file, a nested file, links in and out, a FIFO; a secret
// lies beside root.
class ConfinedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_ / "root";
    WriteFile(root_ / "file.txt", "inside\n");
    WriteFile(root_ / "a" / "b" / "deep.txt", "deep\n");
    WriteFile(tmp_ / "secret.txt", "secret\n");
    fs::create_symlink(tmp_ / "secret.txt", root_ / "abs-out");
    fs::create_symlink("../secret.txt", root_ / "rel-out");
    fs::create_directory_symlink(tmp_.path(), root_ / "dir-out");
    fs::create_symlink("file.txt", root_ / "link-in");
    fs::create_directory_symlink("a", root_ / "dir-in");
    fs::create_symlink("/proc/self/root/etc/hostname", root_ / "magic");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
    dirfd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd_, 0);
  }
  void TearDown() override { ::close(dirfd_); }

  // Opens through `how` and returns 0 on success (closing the descriptor)
  // or the errno.
  static int Try(int (*how)(int, std::string_view, int), int dirfd, const std::string& rel) {
    int fd = how(dirfd, rel, kReadFlags);
    if (fd >= 0) {
      ::close(fd);
      return 0;
    }
    return -fd;
  }

  test::TempDir tmp_;
  fs::path root_;
  int dirfd_ = -1;
};

TEST_F(ConfinedTest, BothWaysRefuseEveryEscape) {
  struct Case {
    std::string rel;
    bool kernel_ok;  // openat2 with RESOLVE_BENEATH.
    bool walk_ok;    // The fallback: no links at all, no "..".
  };
  const Case cases[] = {
      {"file.txt", true, true},
      {"a/b/deep.txt", true, true},
      {"a//b/./deep.txt", true, true},
      {".", true, true},
      {"fifo", true, true},  // Opens at once: non-blocking.
      {"abs-out", false, false},
      {"rel-out", false, false},
      {"dir-out/secret.txt", false, false},
      {"../secret.txt", false, false},
      {"a/../../secret.txt", false, false},
      {(fs::path(tmp_.path()) / "secret.txt").string(), false, false},
      {"magic", false, false},
      {"missing", false, false},
      {"", false, false},
      // Links and ".." that stay inside: the kernel allows them, the walk
      // is stricter and refuses every one.
      {"link-in", true, false},
      {"dir-in/b/deep.txt", true, false},
      {"a/../file.txt", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(Try(internal::OpenAt2Beneath, dirfd_, c.rel) == 0, c.kernel_ok);
    EXPECT_EQ(Try(internal::WalkBeneath, dirfd_, c.rel) == 0, c.walk_ok);
  }
  // The reasons callers rely on.
  EXPECT_EQ(Try(internal::WalkBeneath, dirfd_, "missing"), ENOENT);
  EXPECT_EQ(Try(internal::WalkBeneath, dirfd_, "no/such/file"), ENOENT);
  EXPECT_EQ(Try(internal::OpenAt2Beneath, dirfd_, "no/such/file"), ENOENT);
  EXPECT_EQ(Try(internal::WalkBeneath, dirfd_, "../secret.txt"), EXDEV);
  EXPECT_EQ(Try(internal::OpenAt2Beneath, dirfd_, "../secret.txt"), EXDEV);
  EXPECT_EQ(Try(internal::WalkBeneath, dirfd_, "abs-out"), ELOOP);
}

// `file.txt` reached through a path of exactly `n` bytes (n >= 11).
std::string PathOfLength(std::size_t n) {
  std::string rel;
  std::size_t pad = n - std::string_view("file.txt").size();
  if (pad % 2 == 1) {
    rel = ".//";
    pad -= 3;
  }
  for (; pad > 0; pad -= 2) rel += "./";
  return rel + "file.txt";
}

// A path of any length up to PATH_MAX (the NUL not counted) opens the same
// way, short or long; a longer one, or one holding a NUL, is refused.
TEST_F(ConfinedTest, PathsOfEveryLengthUpToPathMax) {
  for (const std::size_t n : {12, 13, 254, 255, 256, 257, 1000, PATH_MAX - 1}) {
    const std::string rel = PathOfLength(n);
    ASSERT_EQ(rel.size(), n);
    EXPECT_EQ(Try(internal::OpenAt2Beneath, dirfd_, rel), 0) << n;
  }
  EXPECT_EQ(Try(internal::OpenAt2Beneath, dirfd_, PathOfLength(PATH_MAX)), ENAMETOOLONG);
  EXPECT_EQ(Try(internal::OpenAt2Beneath, dirfd_, std::string("file.txt\0x", 10)), ENAMETOOLONG);
  EXPECT_EQ(Try(internal::OpenAt2Beneath, dirfd_, std::string(300, 'x') + '\0'), ENAMETOOLONG);
}

TEST_F(ConfinedTest, RootOpensAndLstats) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(Root root, Root::Open(root_.string()));

  TOLVIN_ASSERT_OK_AND_ASSIGN(UniqueFd file, root.OpenFile("a/b/deep.txt"));
  std::string content;
  TOLVIN_ASSERT_OK(ReadUpTo(file.get(), 100, &content));
  EXPECT_EQ(content, "deep\n");

  Result<UniqueFd> out = root.OpenFile("rel-out");
  ASSERT_THAT(out, testing::Not(test::IsOk()));
  EXPECT_TRUE(out.status().message().starts_with("confined: open rel-out: "))
      << out.status().message();

  struct stat st;
  TOLVIN_ASSERT_OK(root.Lstat("abs-out", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // The link itself, not its target.
  TOLVIN_ASSERT_OK(root.Lstat("a/b", &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  Status missing = root.Lstat("a/nothing", &st);
  EXPECT_EQ(missing.Errno(), ENOENT);
  EXPECT_NE(root.Lstat("dir-out/secret.txt", &st).Errno(), ENOENT);

  Result<Root> none = Root::Open((tmp_ / "nope").string());
  EXPECT_EQ(none.status().Errno(), ENOENT);
  Result<Root> not_dir = Root::Open((root_ / "file.txt").string());
  EXPECT_EQ(not_dir.status().Errno(), ENOTDIR);
}

TEST_F(ConfinedTest, ReadUpToStopsAtTheLimit) {
  WriteFile(root_ / "big", std::string(100000, 'x'));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Root root, Root::Open(root_.string()));
  for (size_t limit : {size_t{0}, size_t{1}, size_t{4097}, size_t{99999}, size_t{200000}}) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(UniqueFd f, root.OpenFile("big"));
    std::string out = "pre";
    TOLVIN_ASSERT_OK(ReadUpTo(f.get(), limit, &out));
    EXPECT_EQ(out.size(), 3 + std::min<size_t>(limit, 100000)) << limit;
  }
}

TEST_F(ConfinedTest, NoDescriptorLeaks) {
  const int before = test::OpenFdCount();
  Result<Root> root = Root::Open(root_.string());
  TOLVIN_ASSERT_OK(root);
  struct stat st;
  for (const char* rel : {"file.txt", "rel-out", "a/b/deep.txt", "dir-in/b/deep.txt", "x/y"}) {
    (void)root->OpenFile(rel);
    (void)root->Lstat(rel, &st);
    int fd = internal::WalkBeneath(root->fd(), rel, kReadFlags);
    if (fd >= 0) ::close(fd);
  }
  root = Status("done");
  EXPECT_EQ(test::OpenFdCount(), before);
}

}  // namespace
}  // namespace tolvin::confined
