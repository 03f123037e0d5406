#include "platform/atomicfile/atomicfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::atomicfile {
namespace {

using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::ScopedUmask;

// Names of the temporary files left in `dir`.
std::vector<std::string> Temps(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename();
    if (n.rfind(".atomicfile-", 0) == 0) out.push_back(n);
  }
  return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(WriteTest, ReplacesContentAndModeWhateverTheUmask) {
  TempDir dir;
  ScopedUmask mask(077);
  const fs::path p = dir / "policy.json";
  TOLVIN_ASSERT_OK(Write(p, "first", 0600));
  EXPECT_EQ(ReadFile(p), "first");
  EXPECT_EQ(ModeOf(p), 0600);

  const std::string big(300 * 1024, 'x');
  TOLVIN_ASSERT_OK(Write(p, big, 0644));
  EXPECT_EQ(ReadFile(p), big);
  EXPECT_EQ(ModeOf(p), 0644);

  TOLVIN_ASSERT_OK(Write(p, "", 0600));
  EXPECT_EQ(ReadFile(p), "");
  EXPECT_TRUE(Temps(dir.path()).empty());
}

TEST(WriteTest, UnsyncedReplacesContentAndModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  ScopedUmask mask(077);
  const fs::path p = dir / "inflight";
  WriteFile(p, "old");
  TOLVIN_ASSERT_OK(WriteUnsynced(p, "1 key\n", 0600));
  EXPECT_EQ(ReadFile(p), "1 key\n");
  EXPECT_EQ(ModeOf(p), 0600);
  EXPECT_TRUE(Temps(dir.path()).empty());
  EXPECT_THAT(WriteUnsynced(dir / "missing" / "inflight", "x", 0600), testing::Not(test::IsOk()));
}

TEST(WriteTest, ReplacesALinkRatherThanWritingThroughIt) {
  TempDir dir;
  WriteFile(dir / "target", "old");
  fs::create_symlink(dir / "target", dir / "link");
  TOLVIN_ASSERT_OK(Write(dir / "link", "new", 0600));
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "target"), "old");
}

TEST(WriteTest, MissingDirectoryIsTheCreateTempErrorWrappingNotExist) {
  TempDir dir;
  Status s = Write(dir / "gone" / "state", "x", 0600);
  EXPECT_TRUE(s.Is(ENOENT));
  EXPECT_TRUE(
      StartsWith(s.message(), "atomicfile: create temp in " + (dir / "gone").string() + ": "))
      << s.message();
  EXPECT_TRUE(Temps(dir.path()).empty());
}

TEST(WriteTest, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  WriteFile(dir / "occupied" / "child", "");  // A non-empty directory at the target.
  Status s = Write(dir / "occupied", "x", 0600);
  EXPECT_TRUE(StartsWith(s.message(),
                         "atomicfile: rename into place " + (dir / "occupied").string() + ": "))
      << s.message();
  EXPECT_TRUE(s.Is(EISDIR)) << s.message();
  EXPECT_TRUE(Temps(dir.path()).empty());
}

TEST(WriteTest, FailedWriteLeavesNoTemporaryFile) {
  TempDir dir;
  // In a child, so the file-size limit stays there: the write fails with
  // EFBIG instead of the process being killed.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Status s = Write(dir / "state", std::string(4096, 'x'), 0600);
    bool want = s.Is(EFBIG) &&
                StartsWith(s.message(), "atomicfile: write temp for " + (dir / "state").string());
    ::_exit(want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Temps(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir / "state"));
}

TEST(WriteTest, ReadersSeeOldOrNewInFull) {
  TempDir dir;
  const fs::path p = dir / "state";
  const std::string a(64 * 1024, 'a'), b(96 * 1024, 'b');
  TOLVIN_ASSERT_OK(Write(p, a, 0600));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) TOLVIN_EXPECT_OK(Write(p, i % 2 ? a : b, 0600));
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    std::string got = ReadFile(p);
    ASSERT_TRUE(got == a || got == b) << "torn read of " << got.size() << " bytes";
    ++reads;
  }
  writer.join();
}

TEST(StageCommitTest, StagesBesideTheTargetAndCommitsByRename) {
  TempDir dir;
  ScopedUmask mask(077);
  const fs::path p = dir / "entry.ev";
  WriteFile(p, "old");
  TOLVIN_ASSERT_OK_AND_ASSIGN(fs::path temp, Stage(p, "new", 0640));
  EXPECT_EQ(temp.parent_path(), dir.path());
  const std::string name = temp.filename();
  ASSERT_TRUE(StartsWith(name, ".atomicfile-") && name.size() > 16 &&
              name.substr(name.size() - 4) == ".tmp")
      << name;
  const std::string number = name.substr(12, name.size() - 16);
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
  EXPECT_EQ(ModeOf(temp), 0640);
  EXPECT_EQ(ReadFile(p), "old");

  TOLVIN_ASSERT_OK(Commit(temp, p));
  EXPECT_EQ(ReadFile(p), "new");
  EXPECT_TRUE(Temps(dir.path()).empty());
}

TEST(StageCommitTest, FailedCommitLeavesTheTempForDiscard) {
  TempDir dir;
  TOLVIN_ASSERT_OK_AND_ASSIGN(fs::path temp, Stage(dir / "entry.ev", "x", 0600));
  Status s = Commit(temp, dir / "missing" / "entry.ev");
  EXPECT_TRUE(s.Is(ENOENT));
  EXPECT_TRUE(StartsWith(s.message(), "atomicfile: rename into place " +
                                          (dir / "missing" / "entry.ev").string() + ": "));
  EXPECT_EQ(Temps(dir.path()).size(), 1u);
  Discard(temp);
  EXPECT_TRUE(Temps(dir.path()).empty());
  Discard(temp);  // Already gone: ignored.
}

TEST(CopyTest, CopiesBytesWithMode) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 200 * 1024; ++i) data += static_cast<char>(i * 7);
  WriteFile(dir / "src", data, 0600);
  WriteFile(dir / "bin" / "tolvin", "old binary");
  TOLVIN_ASSERT_OK(Copy(dir / "bin" / "tolvin", dir / "src", 0755));
  EXPECT_EQ(ReadFile(dir / "bin" / "tolvin"), data);
  EXPECT_EQ(ModeOf(dir / "bin" / "tolvin"), 0755);
  EXPECT_TRUE(Temps(dir / "bin").empty());
}

TEST(CopyTest, FailuresLeaveNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "srcdir");
  fs::create_directory(dir / "out");
  WriteFile(dir / "src", "x");
  WriteFile(dir / "out" / "busy" / "child", "");
  struct Case {
    const char* name;
    fs::path dst, src;
    std::string prefix;
    int errnum;
  } cases[] = {
      {"missing source", dir / "out" / "a", dir / "nope",
       "atomicfile: open " + (dir / "nope").string() + ": ", ENOENT},
      {"unreadable source", dir / "out" / "a", dir / "srcdir",
       "atomicfile: copy into temp for " + (dir / "out" / "a").string() + ": ", EISDIR},
      {"missing destination dir", dir / "out" / "gone" / "a", dir / "src",
       "atomicfile: create temp in " + (dir / "out" / "gone").string() + ": ", ENOENT},
      {"rename refused", dir / "out" / "busy", dir / "src",
       "atomicfile: rename into place " + (dir / "out" / "busy").string() + ": ", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = Copy(c.dst, c.src, 0755);
    EXPECT_TRUE(StartsWith(s.message(), c.prefix)) << s.message();
    EXPECT_TRUE(s.Is(c.errnum)) << s.message();
    EXPECT_TRUE(Temps(dir / "out").empty());
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "a"));
}

TEST(BackupOnceTest, SavesCurrentContentAsBak) {
  TempDir dir;
  const fs::path p = dir / "settings.json";
  TOLVIN_ASSERT_OK(BackupOnce(p));  // Missing: nothing to save.
  EXPECT_FALSE(fs::exists(dir / "settings.json.bak"));

  WriteFile(p, "v1", 0644);
  TOLVIN_ASSERT_OK(BackupOnce(p));
  EXPECT_EQ(ReadFile(dir / "settings.json.bak"), "v1");
  EXPECT_EQ(ModeOf(dir / "settings.json.bak"), 0600);

  WriteFile(p, "v2", 0644);
  TOLVIN_ASSERT_OK(BackupOnce(p));
  EXPECT_EQ(ReadFile(dir / "settings.json.bak"), "v2");
  EXPECT_EQ(ReadFile(p), "v2");

  fs::create_directory(dir / "d");
  Status s = BackupOnce(dir / "d");
  EXPECT_TRUE(s.Is(EISDIR));
  EXPECT_TRUE(StartsWith(s.message(), "atomicfile: read for backup " + (dir / "d").string()));
  EXPECT_TRUE(Temps(dir.path()).empty());
}

}  // namespace
}  // namespace tolvin::atomicfile
