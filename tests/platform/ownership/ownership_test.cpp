#include "platform/ownership/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
  EXPECT_EQ(OwnerOf(home_.parent_path()), kRoot);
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

}  // namespace
}  // namespace tolvin::ownership
