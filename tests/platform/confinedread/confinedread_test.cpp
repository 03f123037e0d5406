#include "platform/confinedread/confinedread.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/confined/confined_internal.h"
#include "testing/testing.h"

namespace tolvin::confinedread {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;

constexpr int64_t kMiB = 1048576;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void MakeSocket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// A repository (by its .git entry), an outside directory with a secret, and
// files of every kind the reader must tell apart.
class ConfinedReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(tmp_.path());
    repo_ = base_ / "repo";
    fs::create_directories(repo_ / ".git");
    WriteFile(repo_ / "hello.txt", "hello\n");
    WriteFile(repo_ / "sub" / "inner.txt", "caf\xc3\xa9\n");
    WriteFile(repo_ / "empty.txt", "");
    WriteFile(repo_ / "exact.bin", std::string(kMiB, 'a'));
    WriteFile(repo_ / "over.bin", std::string(kMiB + 1, 'a'));
    WriteFile(repo_ / "nul.txt", std::string("a\0b", 3));
    WriteFile(repo_ / "latin1.txt", "\xe9");
    fs::create_directories(repo_ / "adir");
    ASSERT_EQ(::mkfifo((repo_ / "fifo").c_str(), 0644), 0);
    MakeSocket(repo_ / "sock");
    fs::create_symlink("sub/inner.txt", repo_ / "link-in");
    WriteFile(base_ / "outside" / "secret.txt", "secret\n");
    fs::create_symlink(base_ / "outside" / "secret.txt", repo_ / "link-out");
    fs::create_directory_symlink(base_ / "outside", repo_ / "dirlink-out");
  }

  test::TempDir tmp_;
  fs::path base_;
  fs::path repo_;
};

TEST_F(ConfinedReadTest, ReadConfinedToBase) {
  struct Case {
    std::string path;
    std::string reason;
    std::optional<std::string> content;
  };
  const std::string repo = repo_.string();
  const Case cases[] = {
      {"hello.txt", "", "hello\n"},
      {repo + "/hello.txt", "", "hello\n"},
      {"sub/../hello.txt", "", "hello\n"},
      {"sub/inner.txt", "", "caf\xc3\xa9\n"},
      {"empty.txt", "", ""},
      {"exact.bin", "", std::string(kMiB, 'a')},
      {"over.bin", "file_too_large:1048577", std::nullopt},
      {"nul.txt", "binary_or_non_utf8", std::nullopt},
      {"latin1.txt", "binary_or_non_utf8", std::nullopt},
      {"link-in", "", "caf\xc3\xa9\n"},
      {"link-out", "path_out_of_tree", std::nullopt},
      {"dirlink-out/secret.txt", "path_out_of_tree", std::nullopt},
      {"../outside/secret.txt", "path_out_of_tree", std::nullopt},
      {"missing.txt", "not_found", std::nullopt},
      {"no/such/dir/missing.txt", "not_found", std::nullopt},
      {"../nowhere/missing.txt", "path_out_of_tree", std::nullopt},
      {"adir", "unreadable", std::nullopt},
      {"fifo", "unreadable", std::nullopt},
      {"sock", "unreadable", std::nullopt},
      {"hello.txt/under-a-file", "unreadable", std::nullopt},
  };
  // The same answers whether the kernel confines the open or, where it
  // cannot, the element-by-element walk does.
  for (bool walk : {false, true}) {
    confined::internal::DisableOpenAt2ForTesting(walk);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path + (walk ? " (walk)" : ""));
      PathRead r = Read(c.path, repo, kMiB);
      EXPECT_EQ(r.path, c.path);  // Always the path as named.
      EXPECT_EQ(r.skip_reason, c.reason);
      ASSERT_EQ(r.content.has_value(), c.content.has_value());
      if (c.content) {
        EXPECT_EQ(*r.content, *c.content);
      }
    }
  }
  confined::internal::DisableOpenAt2ForTesting(false);
}

TEST_F(ConfinedReadTest, EmptyBaseIsOutOfTree) {
  for (const std::string& path :
       std::vector<std::string>{"hello.txt", (repo_ / "hello.txt").string(), ""}) {
    SCOPED_TRACE(path);
    PathRead r = Read(path, "", kMiB);
    EXPECT_EQ(r.skip_reason, "path_out_of_tree");
    EXPECT_FALSE(r.content.has_value());
  }
}

TEST_F(ConfinedReadTest, FileThatGrowsPastItsSizeIsTooLarge) {
  // Files under /proc report size 0 but hold more: the bytes actually read
  // count, not the size the status claimed.
  PathRead r = Read("status", "/proc/self", 10);
  EXPECT_EQ(r.skip_reason, "file_too_large:11");
  EXPECT_FALSE(r.content.has_value());
}

TEST_F(ConfinedReadTest, ResolvePaths) {
  ScopedEnv home("HOME", (base_ / "home").string());
  const std::string h = (base_ / "home").string();
  struct Case {
    std::string path, base, want;
  };
  const Case cases[] = {
      {"a/b", "/base", "/base/a/b"},
      {"/abs/./x//y", "/base", "/abs/x/y"},
      {"../y", "/b/c", "/b/y"},
      {"rel/../x", "", "x"},
      {"~/notes.txt", "/elsewhere", h + "/notes.txt"},
      {"~/../escape", "/b", base_.string() + "/escape"},
      {"~user/x", "/b", "/b/~user/x"},
      {"~", "/b", "/b/~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve(c.path, c.base), c.want) << c.path << " in " << c.base;
  }

  WriteFile(base_ / "home" / "notes.txt", "mine\n");
  PathRead r = Read("~/notes.txt", h, kMiB);
  ASSERT_TRUE(r.content.has_value()) << r.skip_reason;
  EXPECT_EQ(*r.content, "mine\n");
  EXPECT_EQ(r.path, "~/notes.txt");
}

TEST_F(ConfinedReadTest, HomeFallsBackToPasswordDatabase) {
  ScopedEnv home("HOME", "");
  EXPECT_FALSE(HomeDir().empty());
}

TEST(ClassifyBytesTest, Table) {
  struct Case {
    std::string name;
    std::string bytes;
    int64_t cap;
    std::optional<std::string> content;
    std::string reason;
  };
  const Case cases[] = {
      {"empty gives neither", "", 10, std::nullopt, ""},
      {"text within the cap", "abc", 3, "abc", ""},
      {"one over the cap", "abcd", 3, std::nullopt, "file_too_large:4"},
      {"NUL byte", std::string("a\0", 2), 10, std::nullopt, "binary_or_non_utf8"},
      {"lone 0xE9", "\xe9", 10, std::nullopt, "binary_or_non_utf8"},
      {"overlong slash", "\xc0\xaf", 10, std::nullopt, "binary_or_non_utf8"},
      {"surrogate half", "\xed\xa0\x80", 10, std::nullopt, "binary_or_non_utf8"},
      {"four-byte rune", "\xf0\x9f\x98\x80", 10, "\xf0\x9f\x98\x80", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Classified got = ClassifyBytes(c.bytes, c.cap);
    EXPECT_EQ(got.content, c.content);
    EXPECT_EQ(got.skip_reason, c.reason);
  }
}

}  // namespace
}  // namespace tolvin::confinedread
