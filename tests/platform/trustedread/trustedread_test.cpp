#include "platform/trustedread/trustedread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::trustedread {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

constexpr char kUntrusted[] = "trustedread: file is not a trusted root-owned managed artifact";

// A root-owned 0755 configuration home holding a root-owned 0644 file.
class TrustedReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set owners";
    Fresh();
  }
  void Fresh() {
    fs::remove_all(etc_);
    fs::create_directory(etc_);
    ::chmod(etc_.c_str(), 0755);
    WriteFile(file_, "locked:\n  - log.level\n", 0644);
  }
  TempDir root_;
  fs::path etc_ = root_ / "tolvin";
  fs::path file_ = etc_ / "managed.yaml";
};

TEST_F(TrustedReadTest, ReadsATrustedFileInFull) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string r, Read(file_));
  EXPECT_EQ(r, "locked:\n  - log.level\n");

  // No read bit is required of others; large files are read whole.
  const std::string big(200 * 1024, 'y');
  WriteFile(file_, big, 0600);
  EXPECT_EQ(Read(file_).value_or(""), big);
}

TEST_F(TrustedReadTest, Refusals) {
  const fs::path f = file_, d = etc_;
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string want;  // The text after the sentinel's.
  };
  const Case cases[] = {
      {"group-writable file", [&] { ::chmod(f.c_str(), 0664); },
       f.string() + " is group- or world-writable (0664)"},
      {"world-writable file", [&] { ::chmod(f.c_str(), 0646); },
       f.string() + " is group- or world-writable (0646)"},
      {"file owned by a user", [&] { ::chown(f.c_str(), 1000, 1000); },
       f.string() + " is owned by uid 1000, not the managed-file owner (0)"},
      {"directory at the path",
       [&] {
         fs::remove(f);
         fs::create_directory(f);
         ::chmod(f.c_str(), 0755);
       },
       f.string() + " is not a regular file (d---------)"},
      {"pipe at the path never blocks",
       [&] {
         fs::remove(f);
         ::mkfifo(f.c_str(), 0644);
       },
       f.string() + " is not a regular file (p---------)"},
      {"world-writable parent", [&] { ::chmod(d.c_str(), 0777); },
       d.string() + " is group- or world-writable (0777)"},
      {"parent owned by a user", [&] { ::chown(d.c_str(), 1000, 1000); },
       d.string() + " is owned by uid 1000, not the managed-file owner (0)"},
      {"missing file in a group-writable parent",
       [&] {
         fs::remove(f);
         ::chmod(d.c_str(), 0775);
       },
       d.string() + " is group- or world-writable (0775)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.setup();
    Result<std::string> r = Read(file_);
    EXPECT_TRUE(r.status().Is(ErrUntrusted));
    EXPECT_EQ(r.status().message(), std::string(kUntrusted) + ": " + c.want);
  }
}

TEST_F(TrustedReadTest, LinksAreRefused) {
  // A link at the path, even to a trusted file.
  WriteFile(etc_ / "real.yaml", "x", 0644);
  fs::remove(file_);
  fs::create_symlink(etc_ / "real.yaml", file_);
  Result<std::string> r = Read(file_);
  EXPECT_TRUE(r.status().Is(ErrUntrusted));
  EXPECT_TRUE(r.status().Is(ELOOP));
  EXPECT_EQ(r.status().message().rfind(
                std::string(kUntrusted) + ": " + file_.string() + ": open refused: ", 0),
            0u)
      << r.status().message();

  // A parent directory that is itself a link to a trusted directory.
  const fs::path alias = root_ / "alias";
  fs::create_symlink(etc_, alias);
  r = Read(alias / "real.yaml");
  EXPECT_TRUE(r.status().Is(ErrUntrusted));
  EXPECT_EQ(r.status().message(),
            std::string(kUntrusted) + ": " + alias.string() + " is not a directory (L---------)");
}

TEST_F(TrustedReadTest, MissingFileIsPlainNotExist) {
  for (const fs::path& p : {etc_ / "identity.json", root_ / "absent" / "identity.json"}) {
    Result<std::string> r = Read(p);
    EXPECT_TRUE(r.status().Is(ENOENT)) << p;
    EXPECT_FALSE(r.status().Is(ErrUntrusted)) << r.status().message();
  }
}

}  // namespace
}  // namespace tolvin::trustedread
