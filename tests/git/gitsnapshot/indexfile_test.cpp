/*
 * Feeds index files written by the real git executable to the index reader and compares its
 * answers with what git reports. The tests build a temporary repository under a private HOME with
 * system configuration off, let git write .git/index, and pass the file's bytes, not its path, to
 * SharedIndexOf or IndexEntries. They cover the name of the shared half of a split index, damaged
 * copies of a good file, and the entry list. The commands go through a shell that needs git and
 * tr.
 */
#include "git/gitsnapshot/indexfile.h"

#include <sstream>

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
  // Version 3 adds extended flags to the version 2 layout, so an entry like this one is needed to
  // exercise that part of the format.
  test::Sh(git + "add -N new", repo);  // An extended flag: intent to add.
  struct Case {
    std::string name;
    std::string setup;
    bool split;
  };
  // The order matters: the cases share one repository, and each starts from the index the one
  // before left. "version 4, split" splits the version 4 index written just above it, and "whole
  // again" undoes the last split.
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
      // The prefix "sharedindex." is 12 bytes and the SHA-1 hash in hex is 40.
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
  // The last two keep the signature and header intact, so a reader that looked at those alone
  // would accept them.
  for (const std::string& bad : {std::string(), std::string("DIRC"), "XXXX" + good.substr(4),
                                 good.substr(0, good.size() - 1), good + "x"}) {
    EXPECT_THAT(SharedIndexOf(bad), test::StatusIs("gitsnapshot: index: malformed"));
  }
}

// The entries of real index files of each version and hash match what git
// lists: names (long ones and those a version 4 index compresses against
// the one before), object ids and sizes.
TEST(IndexEntriesTest, MatchWhatGitLists) {
  for (const std::string format : {"sha1", "sha256"}) {
    for (const std::string version : {"2", "3", "4"}) {
      SCOPED_TRACE(format + " version " + version);
      test::TempDir dir;
      const fs::path repo = dir.path() / "r";
      fs::create_directories(repo / "dir" / "sub");
      const std::string git = "HOME=" + dir.path().string() + " GIT_CONFIG_NOSYSTEM=1 git ";
      test::Sh(git + "init -q --object-format=" + format + " .", repo);
      test::WriteFile(repo / "a", "a\n");
      test::WriteFile(repo / "dir" / std::string(5000, 'n'), "long\n");
      // These two names share all but their endings, so a version 4 index stores the second as
      // "drop 1 byte, add 22".
      test::WriteFile(repo / "dir" / "sub" / "same-prefix-1", std::string(300, 'x'));
      test::WriteFile(repo / "dir" / "sub" / "same-prefix-22", "");
      test::WriteFile(repo / "dir" / "zz", "z\n");
      test::Sh(git + "add -A && " + git + "update-index --index-version " + version, repo);
      TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<IndexEntry> got,
                                  IndexEntries(test::ReadFile(repo / ".git" / "index")));
      std::vector<std::string> listed;
      for (const IndexEntry& e : got) {
        listed.push_back(e.oid + " " + e.path + " " + std::to_string(e.size));
      }
      std::vector<std::string> want;
      // With -z git prints paths raw instead of quoting unusual ones. Turning NUL into a newline
      // lets getline split the list, which works because no path here holds a newline.
      std::istringstream lines(test::Sh(git + "ls-files -s -z | tr '\\0' '\\n'", repo));
      for (std::string line; std::getline(lines, line);) {
        // "<mode> <oid> <stage>\t<path>"
        const std::string path = line.substr(line.find('\t') + 1);
        // For "100644 <40 hex> 0" the spaces sit at 6 and 47, giving 47 - 6 - 1 = 40 characters.
        // The search from the right covers the path too, so test paths must not contain spaces.
        const std::string oid =
            line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        want.push_back(oid + " " + path + " " + std::to_string(fs::file_size(repo / path)));
      }
      // Compares order as well as content, since both lists follow the order of the index.
      EXPECT_EQ(listed, want);
    }
  }
}

}  // namespace
}  // namespace tolvin::gitsnapshot
