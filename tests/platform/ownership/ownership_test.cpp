#include "platform/ownership/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::ownership {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Ids no account uses: only root can hand files to them.
constexpr uid_t kUid = 4242;
constexpr gid_t kGid = 4343;

struct Owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const Owner&) const = default;
};

Owner OwnerOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {st.st_uid, st.st_gid};
}

constexpr Owner kRoot{0, 0};
constexpr Owner kUser{kUid, kGid};

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    home_ = tmp_ / "home" / ".tolvin";
    outside_ = tmp_ / "etc";
    fs::create_directories(home_ / "run" / "spool");
    fs::create_directories(outside_);
    test::WriteFile(outside_ / "shadow", "secret\n", 0600);
    // The user's home directory is the user's; what root left in it is not.
    ASSERT_EQ(::chown(home_.parent_path().c_str(), kUid, kGid), 0);
  }

  test::TempDir tmp_;
  fs::path home_;
  fs::path outside_;
};

TEST_F(OwnershipTest, HandsRootOwnedEntriesToTheUserParentsFirstAndLinksThemselves) {
  test::WriteFile(home_ / "run" / "identity.json", "{}\n", 0600);
  test::WriteFile(home_ / "config.yaml", "x: 1\n", 0600);
  fs::create_symlink(outside_ / "shadow", home_ / "run" / "escape");
  fs::create_symlink(outside_, home_ / "dirlink");
  ASSERT_EQ(::mkfifo((home_ / "run" / "pipe").c_str(), 0600), 0);

  TOLVIN_ASSERT_OK(Repair(home_, kUid, kGid));

  for (const char* rel : {".", "run", "run/spool", "run/identity.json", "config.yaml", "run/escape",
                          "dirlink", "run/pipe"}) {
    EXPECT_EQ(OwnerOf(home_ / rel), kUser) << rel;
  }
  // What the links point to stays root's, and nothing under it was entered.
  EXPECT_EQ(OwnerOf(outside_), kRoot);
  EXPECT_EQ(OwnerOf(outside_ / "shadow"), kRoot);
}

TEST_F(OwnershipTest, RefusesAHardLinkedFileNotYetTheUsers) {
  fs::create_hard_link(outside_ / "shadow", home_ / "run" / "planted");

  EXPECT_THAT(
      Repair(home_, kUid, kGid),
      test::StatusIs("repair ownership of \"run/planted\": refusing to chown a shared inode "
                     "(nlink=2) — possible hard-link attack on a root-owned file"));
  EXPECT_EQ(OwnerOf(outside_ / "shadow"), kRoot);
}

TEST_F(OwnershipTest, AcceptsAHardLinkedFileTheUserAlreadyOwns) {
  test::WriteFile(home_ / "mine", "x", 0600);
  ASSERT_EQ(::chown((home_ / "mine").c_str(), kUid, kGid), 0);
  fs::create_hard_link(home_ / "mine", home_ / "mine2");

  TOLVIN_EXPECT_OK(Repair(home_, kUid, kGid));
  EXPECT_EQ(OwnerOf(home_ / "run"), kUser);
}

TEST_F(OwnershipTest, RefusesARootThatIsALinkAndChangesNothingBehindIt) {
  const fs::path link = tmp_ / "linked" / ".tolvin";
  fs::create_directories(link.parent_path());
  fs::create_symlink(outside_, link);

  EXPECT_THAT(Repair(link, kUid, kGid), test::StatusIs(HasSubstr("is a symbolic link")));
  EXPECT_EQ(OwnerOf(outside_), kRoot);
  EXPECT_EQ(OwnerOf(outside_ / "shadow"), kRoot);
}

TEST_F(OwnershipTest, EdgeRoots) {
  struct Case {
    fs::path root;
    const char* error;  // nullptr: no error.
  };
  test::WriteFile(tmp_ / "file", "x", 0600);
  const Case cases[] = {
      {"", nullptr},
      {tmp_ / "absent" / ".tolvin", nullptr},
      {"relative/.tolvin", "not an absolute path"},
      {tmp_ / "file", "not a directory"},
  };
  for (const Case& c : cases) {
    const Status s = Repair(c.root, kUid, kGid);
    if (c.error == nullptr) {
      TOLVIN_EXPECT_OK(s) << c.root;
    } else {
      EXPECT_THAT(s, test::StatusIs(HasSubstr(c.error))) << c.root;
    }
  }
  EXPECT_EQ(OwnerOf(tmp_ / "file"), kRoot);
}

TEST_F(OwnershipTest, ASecondRunChangesNothingAndTheUsersOwnFilesAreLeftAlone) {
  test::WriteFile(home_ / "run" / "policy.json", "{}", 0640);
  TOLVIN_ASSERT_OK(Repair(home_, kUid, kGid));
  struct stat first {};
  ASSERT_EQ(::lstat((home_ / "run" / "policy.json").c_str(), &first), 0);

  TOLVIN_ASSERT_OK(Repair(home_, kUid, kGid));
  struct stat second {};
  ASSERT_EQ(::lstat((home_ / "run" / "policy.json").c_str(), &second), 0);
  EXPECT_EQ(first.st_ctim.tv_sec, second.st_ctim.tv_sec);
  EXPECT_EQ(first.st_ctim.tv_nsec, second.st_ctim.tv_nsec);
  EXPECT_EQ(second.st_mode & 07777, 0640u);
}

TEST_F(OwnershipTest, RefusesATreeDeeperThanTheLimit) {
  fs::path p = home_;
  for (int i = 0; i <= kMaxDepth; ++i) p /= "d";
  fs::create_directories(p);
  EXPECT_THAT(Repair(home_, kUid, kGid), test::StatusIs(HasSubstr("directory levels")));
}

// Only what root can have made for the user is handed over, and where it is
// is decided before any owner changes: a user's link above the tree (to a
// tree of root's), a tree that another account owns or that stands in a
// directory not the user's, and another account's file in the tree are
// refused, and nothing changes owner.
TEST_F(OwnershipTest, NeverHandsOverATreeRootDidNotMakeForTheUser) {
  constexpr uid_t kOther = 4444;
  // A tree of root's, standing for one only root may read.
  const fs::path root_tree = outside_ / "tree";
  test::WriteFile(root_tree / ".tolvin" / "run" / "key", "root's\n", 0600);
  // The user's link to it, in the user's home.
  const fs::path user_link = home_.parent_path() / "dir2";
  fs::create_symlink(root_tree, user_link);
  ASSERT_EQ(::lchown(user_link.c_str(), kUid, kGid), 0);
  // Root's own tolvin home in a directory of root's.
  const fs::path roots_dir = tmp_ / "srv";
  test::WriteFile(roots_dir / ".tolvin" / "run" / "key", "root's\n", 0600);
  // A tolvin home another account made (in a home anyone may write).
  const fs::path shared = tmp_ / "shared";
  test::WriteFile(shared / ".tolvin" / "run" / "b-secret", "b's\n", 0600);
  for (const char* rel : {".tolvin", ".tolvin/run", ".tolvin/run/b-secret"}) {
    ASSERT_EQ(::chown((shared / rel).c_str(), kOther, kOther), 0);
  }
  ASSERT_EQ(::chown(shared.c_str(), kUid, kGid), 0);
  // Another account's file in the user's own tree.
  test::WriteFile(home_ / "run" / "theirs", "x", 0600);
  ASSERT_EQ(::chown((home_ / "run" / "theirs").c_str(), kOther, kOther), 0);

  struct Case {
    fs::path root;
    std::string error;
  } cases[] = {
      {user_link / ".tolvin", user_link.string() + " is a symbolic link owned by uid 4242, not "
                                                   "by root — refusing to follow it"},
      {roots_dir / ".tolvin", "is root's, in a directory of uid 0, not of the user — refusing"},
      {shared / ".tolvin", "belongs to uid 4444, neither root nor the user — refusing"},
      {home_,
       "repair ownership of \"run/theirs\": belongs to uid 4444, neither root nor the "
       "user"},
  };
  std::map<fs::path, Owner> before;
  for (const fs::path& tree : {root_tree, roots_dir, shared}) {
    before[tree] = OwnerOf(tree);
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
      before[e.path()] = OwnerOf(e.path());
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.string());
    EXPECT_THAT(Repair(c.root, kUid, kGid), test::StatusIs(HasSubstr(c.error)));
  }
  for (const auto& [path, owner] : before) EXPECT_EQ(OwnerOf(path), owner) << path;
  EXPECT_EQ(OwnerOf(home_ / "run" / "theirs"), (Owner{kOther, kOther}));
}

// An administrator's link above the home (/home -> /data/home) is root's
// own and followed.
TEST_F(OwnershipTest, RootsOwnLinkAboveTheTreeIsFollowed) {
  const fs::path admin = tmp_ / "homes";
  fs::create_symlink(home_.parent_path(), admin);
  test::WriteFile(home_ / "run" / "policy.json", "{}", 0600);
  TOLVIN_ASSERT_OK(Repair(admin / ".tolvin", kUid, kGid));
  EXPECT_EQ(OwnerOf(home_ / "run" / "policy.json"), kUser);
  EXPECT_EQ(OwnerOf(admin), kRoot);
}

}  // namespace
}  // namespace tolvin::ownership
