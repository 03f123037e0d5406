#include "git/gitsnapshot/indexfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitsnapshot {
namespace {

namespace fs = std::filesystem;

// Index files as real git writes them: each version, with names long and
// short, an extended flag, and split or whole.
TEST(SharedIndexOfTest, FindsTheLinkOfRealIndexes) {
  test::TempDir dir;
  const fs::path repo = dir.path() / "r";
  fs::create_directories(repo / "d");
  const std::string git = "HOME=" + dir.path().string() + " GIT_CONFIG_NOSYSTEM=1 git ";
  test::Sh(git + "init -q .", repo);
  test::WriteFile(repo / "a", "a\n");
  test::WriteFile(repo / "d" / std::string(5000, 'n'), "long\n");  // Past 0xFFF bytes.
  for (int i = 0; i < 20; ++i) test::WriteFile(repo / "d" / ("f" + std::to_string(i)), "x\n");
  test::Sh(git + "add -A", repo);
  test::WriteFile(repo / "new", "n\n");
  test::Sh(git + "add -N new", repo);  // An extended flag: intent to add.
  struct Case {
    std::string name;
    std::string setup;
    bool split;
  };
  const Case cases[] = {
      {"version 2", "update-index --index-version 2 --no-split-index", false},
      {"version 3", "update-index --index-version 3", false},
      {"version 4", "update-index --index-version 4", false},
      {"version 4, split", "update-index --split-index", true},
      {"version 3, split",
       "update-index --no-split-index --index-version 3 && " + git + "update-index --split-index",
       true},
      {"whole again", "update-index --no-split-index", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sh(git + c.setup, repo);
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string shared,
                                SharedIndexOf(test::ReadFile(repo / ".git" / "index")));
    if (c.split) {
      EXPECT_THAT(shared, ::testing::StartsWith("sharedindex."));
      EXPECT_EQ(shared.size(), 12u + 40u);
      EXPECT_TRUE(fs::exists(repo / ".git" / shared));
    } else {
      EXPECT_EQ(shared, "");
    }
  }
}

TEST(SharedIndexOfTest, RefusesWhatDoesNotAddUp) {
  test::TempDir dir;
  const fs::path repo = dir.path() / "r";
  fs::create_directories(repo);
  const std::string git = "HOME=" + dir.path().string() + " GIT_CONFIG_NOSYSTEM=1 git ";
  test::Sh(git + "init -q . && echo a > a && " + git + "add a", repo);
  const std::string good = test::ReadFile(repo / ".git" / "index");
  for (const std::string& bad : {std::string(), std::string("DIRC"), "XXXX" + good.substr(4),
                                 good.substr(0, good.size() - 1), good + "x"}) {
    EXPECT_THAT(SharedIndexOf(bad), test::StatusIs("gitsnapshot: index: malformed"));
  }
}

}  // namespace
}  // namespace tolvin::gitsnapshot
