/*
 * Checks the two ways a file of a repository is taken in: CopyRepoFile to a new path and
 * ReadRepoFile into a string. Both take a byte ceiling and must refuse the same kinds of input
 * with the same error text. The copy also carries over the modification time, and it leaves no
 * target behind when it is refused or cancelled.
 */
#include "git/gitsnapshot/repofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitsnapshot {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

class RepoFileTest : public ::testing::Test {
 protected:
  // Declared first because the two paths below are initialised from it.
  test::TempDir dir_;
  fs::path from_ = dir_.path() / "from";
  fs::path to_ = dir_.path() / "to";
};

// What is not a regular file of its own, or is larger than the ceiling,
// is refused before a byte is read or a copy is made.
TEST_F(RepoFileTest, OnlyARegularFileUnderTheCeilingIsRead) {
  // These 11 bytes are far below the ceiling, so the link to this file can only be refused for
  // being a link.
  test::WriteFile(dir_.path() / "real", "index bytes");
  struct Case {
    const char* name;
    std::string make;  // Shell command that puts something at `from`.
    const char* error;
  };
  const Case cases[] = {
      {"link to a device", "ln -s /dev/zero from", "is not a regular file"},
      {"link to a regular file", "ln -s real from", "is not a regular file"},
      {"named pipe", "mkfifo from", "is not a regular file"},
      {"directory", "mkdir from", "is not a regular file"},
      {"sparse file past the ceiling", "truncate -s 4097 from", "holds more than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself, not what it points to, so "real" survives for the next case.
    fs::remove_all(from_);
    test::Sh(c.make, dir_.path());
    // The named pipe has no writer, so a plain blocking open for reading would hang here instead
    // of returning an error.
    EXPECT_THAT(CopyRepoFile(Context::Background(), from_.string(), to_.string(), 4096),
                test::StatusIs(HasSubstr(c.error)));
    EXPECT_FALSE(fs::exists(to_));
    EXPECT_THAT(ReadRepoFile(from_.string(), 4096), test::StatusIs(HasSubstr(c.error)));
  }
  // A missing file keeps its ENOENT, which lets a caller tell it from a refused one.
  EXPECT_TRUE(ReadRepoFile((dir_.path() / "absent").string(), 4096).status().Is(ENOENT));
}

TEST_F(RepoFileTest, ACopyHoldsTheBytesAndTimesAndStopsWhenItsContextEnds) {
  // Five bytes more than three pieces, so the length is no multiple of kCopyPiece and a lost tail
  // would show.
  const std::string body(3 * kCopyPiece + 5, 'x');
  test::WriteFile(from_, body);
  // utimensat takes the access time first, then the modification time. The two differ, so the
  // checks below would catch a swap or dropped nanoseconds.
  const struct timespec past[2] = {{1'600'000'000, 5}, {1'600'000'001, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from_.c_str(), past, 0), 0);
  TOLVIN_ASSERT_OK(CopyRepoFile(Context::Background(), from_.string(), to_.string(), 1 << 30));
  EXPECT_EQ(test::ReadFile(to_), body);
  struct stat st {};
  ASSERT_EQ(::stat(to_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'001);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing target is never written through.
  EXPECT_THAT(CopyRepoFile(Context::Background(), from_.string(), to_.string(), 1 << 30),
              test::StatusIs(HasSubstr("create")));
  // With the old target still there, the cancelled copy could fail for that reason instead of for
  // its context.
  fs::remove(to_);

  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Status s = CopyRepoFile(ctx, from_.string(), to_.string(), 1 << 30);
  EXPECT_TRUE(s.Is(ErrCanceled)) << s.message();
  EXPECT_FALSE(fs::exists(to_));
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string read, ReadRepoFile(from_.string(), 1 << 30));
  EXPECT_EQ(read, body);
}

}  // namespace
}  // namespace tolvin::gitsnapshot
