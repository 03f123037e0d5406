#include "platform/rootwalk/rootwalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::rootwalk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A uid no account uses: stands for a user whose home root walks into.
constexpr uid_t kUser = 4242;

// A user's home beside a directory only root may read; the user's links are
// handed to kUser, root's stay root's.
class RootWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another owner need root";
    test::WriteFile(root_only_ / "secret", "root's secret\n", 0600);
    test::WriteFile(root_only_ / "sub" / "secret", "root's deeper secret\n", 0600);
    fs::permissions(root_only_, fs::perms(0700));
    test::WriteFile(home_ / "mine" / "token", "the user's token\n", 0600);
    ASSERT_EQ(::chown(home_.c_str(), kUser, kUser), 0);
  }

  // A link at `at` to `target`, owned by `owner`.
  void Link(const fs::path& target, const fs::path& at, uid_t owner) {
    fs::create_symlink(target, at);
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
  }

  test::TempDir tmp_;
  fs::path root_only_ = tmp_ / "root-only";
  fs::path home_ = tmp_ / "home" / "u";
};

TEST_F(RootWalkTest, AUsersLinkIsNeverFollowedAnywhereInThePath) {
  Link(root_only_, home_ / "dir", kUser);
  Link(root_only_ / "secret", home_ / "file", kUser);
  Link("../../root-only", home_ / "rel", kUser);
  Link(home_ / "dir", home_ / "chain", 0);  // Root's link to the user's.
  const std::string refused =
      "is a symbolic link owned by uid 4242, not by root — refusing to follow it";
  for (const fs::path& p : {home_ / "dir" / "secret", home_ / "dir" / "sub" / "secret",
                            home_ / "file", home_ / "rel" / "secret", home_ / "chain" / "secret"}) {
    SCOPED_TRACE(p.string());
    EXPECT_THAT(ReadRegular(p, 1 << 10).status(), test::StatusIs(HasSubstr(refused)));
    EXPECT_THAT(Open(p, O_WRONLY | O_TRUNC).status(), test::StatusIs(HasSubstr(refused)));
  }
  EXPECT_THAT(OpenDir((home_ / "dir" / "sub").string()).status(),
              test::StatusIs(HasSubstr((home_ / "dir").string() + " " + refused)));
  EXPECT_THAT(OpenParent((home_ / "dir" / "x.zip").string()).status(),
              test::StatusIs(HasSubstr(refused)));
  EXPECT_EQ(test::ReadFile(root_only_ / "secret"), "root's secret\n");
}

TEST_F(RootWalkTest, RootsOwnLinksAreFollowedAbsoluteOrRelative) {
  Link(root_only_, tmp_ / "admin-abs", 0);
  Link("root-only/sub", tmp_ / "admin-rel", 0);
  Link("../../../root-only/secret", home_ / "mine" / "root-file", 0);
  Link(home_, tmp_ / "home-link", 0);
  struct Case {
    fs::path path;
    std::string want;
  } cases[] = {
      {tmp_ / "admin-abs" / "secret", "root's secret\n"},
      {tmp_ / "admin-rel" / "secret", "root's deeper secret\n"},
      {tmp_ / "admin-abs" / "sub" / ".." / "secret", "root's secret\n"},
      {home_ / "mine" / "root-file", "root's secret\n"},
      {tmp_ / "home-link" / "mine" / "token", "the user's token\n"},
      {home_ / "mine" / "token", "the user's token\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    Result<std::string> got = ReadRegular(c.path, 1 << 10);
    ASSERT_THAT(got.status(), test::IsOk());
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(RootWalkTest, WhatIsNoSmallRegularFileIsRefusedAndLoopsEnd) {
  ASSERT_EQ(::mkfifo((home_ / "pipe").c_str(), 0600), 0);
  test::WriteFile(home_ / "big", std::string(2048, 'x'), 0600);
  Link(tmp_ / "loop-b", tmp_ / "loop-a", 0);
  Link(tmp_ / "loop-a", tmp_ / "loop-b", 0);
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {home_ / "pipe", (home_ / "pipe").string() + " (mode p---------): osfs: path is not a "
                                                   "regular file"},
      {home_ / "big", (home_ / "big").string() + " is larger than 1024 bytes"},
      {home_ / "absent", "open " + (home_ / "absent").string() + ": no such file or directory"},
      {home_ / "absent" / "x", "open " + (home_ / "absent").string() + ": no such file"},
      {tmp_ / "loop-a" / "x", "too many levels of symbolic links"},
      {tmp_ / "loop-a", "too many levels of symbolic links"},
      {"/", "names no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_THAT(ReadRegular(c.path, 1024).status(), test::StatusIs(HasSubstr(c.error)));
  }
  EXPECT_TRUE(ReadRegular(home_ / "pipe", 1024).status().Is(osfs::ErrNotRegular));
  EXPECT_TRUE(ReadRegular(home_ / "absent", 1024).status().Is(ENOENT));
}

// A file created through the walk lands in the held directory, and nothing
// at the path, a link of root's included, is taken over.
TEST_F(RootWalkTest, CreatingExclusivelyTakesOverNothing) {
  Link(root_only_ / "secret", home_ / "mine" / "out.zip", 0);
  EXPECT_THAT(Open(home_ / "mine" / "out.zip", O_WRONLY | O_CREAT | O_EXCL, 0600).status(),
              test::StatusIs(HasSubstr("file exists")));
  EXPECT_EQ(test::ReadFile(root_only_ / "secret"), "root's secret\n");

  Result<UniqueFd> fd = Open(home_ / "mine" / "new.zip", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_THAT(fd.status(), test::IsOk());
  ASSERT_EQ(::write(fd->get(), "zip", 3), 3);
  EXPECT_EQ(test::ReadFile(home_ / "mine" / "new.zip"), "zip");
  EXPECT_EQ(test::ModeOf(home_ / "mine" / "new.zip"), 0600u);

  Result<Parent> parent = OpenParent((home_ / "mine" / "new.zip").string());
  ASSERT_THAT(parent.status(), test::IsOk());
  EXPECT_EQ(parent->name, "new.zip");
  EXPECT_EQ(test::ReadFile(Through(parent->dir.get(), parent->name)), "zip");
}

}  // namespace
}  // namespace tolvin::rootwalk
