#include "git/anchoredread/anchoredread.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::anchoredread {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;

constexpr int64_t kMiB = 1048576;

// A repository (by its .git entry) and an outside directory with a secret
// that a link in the repository points at.
class AnchoredReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(tmp_.path());
    repo_ = base_ / "repo";
    fs::create_directories(repo_ / ".git");
    WriteFile(repo_ / "hello.txt", "hello\n");
    WriteFile(repo_ / "sub" / "inner.txt", "caf\xc3\xa9\n");
    WriteFile(base_ / "outside" / "secret.txt", "secret\n");
    fs::create_symlink(base_ / "outside" / "secret.txt", repo_ / "link-out");
  }

  test::TempDir tmp_;
  fs::path base_;
  fs::path repo_;
};

TEST_F(AnchoredReadTest, ReadAnchoredFindsItsRoot) {
  const std::string outside = (base_ / "outside").string();
  WriteFile(base_ / "plain" / "notes.txt", "notes\n");
  const std::string plain = (base_ / "plain").string();
  struct Case {
    std::string name;
    std::string path;
    std::vector<std::string> roots;
    std::string reason;
  };
  const Case cases[] = {
      {"inside a worktree", "hello.txt", {}, ""},
      {"worktree wins over a wider workspace root",
       "link-out",
       {base_.string()},
       "path_out_of_tree"},
      {"worktree wins, other roots named", "sub/inner.txt", {outside, plain}, ""},
      {"outside every worktree and root", plain + "/notes.txt", {outside}, "path_out_of_tree"},
      {"under an absolute workspace root", plain + "/notes.txt", {"", outside, plain}, ""},
      {"workspace root spelled uncleanly", plain + "/notes.txt", {plain + "/./"}, ""},
      {"relative workspace root is ignored", plain + "/notes.txt", {"plain"}, "path_out_of_tree"},
      {"missing file under a workspace root", plain + "/gone.txt", {plain}, "not_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    confinedread::PathRead r = ReadAnchored(c.path, repo_.string(), c.roots, kMiB);
    EXPECT_EQ(r.skip_reason, c.reason);
    EXPECT_EQ(r.content.has_value(), c.reason.empty());
  }
}

}  // namespace
}  // namespace tolvin::anchoredread
