/*
 * Exercises the file-system layer against real files: cleaning paths, locking, reading, opening,
 * removing, creating directories and globbing. Tests build their entries in a temporary directory,
 * call one function and check both the value and the error, where a Status can match either an
 * errno such as ENOENT or a library error such as ErrNotRegular. Many expected messages are
 * compared in full, so a change of wording in the library must be repeated here. Tests that depend
 * on root ownership skip themselves for other users, and those that change the umask do so through
 * a scoped object so that it does not leak into the next test.
 */
#include "platform/osfs/osfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "base/format.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::osfs {
namespace {

using test::ModeOf;
using test::TempDir;
using test::WriteFile;

using test::ScopedUmask;

// Uses lchown, so a symbolic link would change owner itself rather than its target. The uid
// doubles as the gid. A failed ASSERT returns from this helper alone, and the calling test carries
// on with the failure recorded.
void Chown(const fs::path& p, uid_t uid) { ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0) << p; }

// create_directories is subject to the umask, so the chmod afterwards is what gives the last
// directory its exact mode. Parents made on the way keep whatever the umask left them. An existing
// directory is accepted and simply gets the new mode.
void Mkdir(const fs::path& p, mode_t mode) {
  fs::create_directories(p);
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and let the test body run on.
#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set owners"

// Just the file type shapes the text. Permission and sticky bits are set in the inputs to show
// that they are ignored, and a character device has two letters, which makes its text one
// character longer.
TEST(TypeTextTest, LettersThenNineDashes) {
  struct Case {
    mode_t mode;
    const char* want;
  } cases[] = {{S_IFDIR | 0755, "d---------"},           {S_IFLNK | 0777, "L---------"},
               {S_IFBLK | 0660, "D---------"},           {S_IFCHR | 0666, "Dc---------"},
               {S_IFIFO | 0644, "p---------"},           {S_IFSOCK | 0755, "S---------"},
               {S_IFDIR | S_ISVTX | 01777, "d---------"}};
  for (const Case& c : cases) EXPECT_EQ(TypeText(c.mode), c.want) << FormatOctal(c.mode);
}

// Cleaning is done on the text of the path. In "a/../.." the first ".." cancels "a" and the second
// has nothing left to cancel, so ".." remains; in "/../x" the ".." at the root is dropped.
TEST(CleanTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"", "."},
               {"/", "/"},
               {"/etc/tolvin/", "/etc/tolvin"},
               {"a//b/./c", "a/b/c"},
               {"a/../..", ".."},
               {"/../x", "/x"},
               {"a/b/..", "a"},
               {".", "."}};
  // Comparing native() checks the exact spelling. Equality of fs::path works by element and would
  // accept "a//b" for "a/b".
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in).native(), c.want) << c.in;
  EXPECT_EQ(Dir("name").native(), ".");
  EXPECT_EQ(Dir("/name").native(), "/");
  // The doubled slash goes together with the last element, so no trailing slash is left on the
  // parent.
  EXPECT_EQ(Dir("/x/y//z").native(), "/x/y");
}

TEST(FlockTest, ExcludesOtherDescriptionsUntilUnlocked) {
  TempDir dir;
  const fs::path p = dir / "tolvin.lock";
  WriteFile(p, "");
  // Two separate opens give two open file descriptions, which is why b can conflict with a inside
  // one process. A dup of a would share its lock, and the refusal below would not happen.
  UniqueFd a(::open(p.c_str(), O_RDWR | O_CLOEXEC));
  UniqueFd b(::open(p.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(a.valid() && b.valid());

  // With false as the second argument the call does not wait: a lock held elsewhere comes back at
  // once as ErrLocked. With true, as in the thread below, it waits its turn.
  TOLVIN_ASSERT_OK(Flock(a.get(), false));
  Status locked = Flock(b.get(), false);
  EXPECT_TRUE(locked.Is(ErrLocked));
  EXPECT_EQ(locked.message(), "osfs: file is already locked");

  // A waiting lock is granted once the holder unlocks.
  std::atomic<bool> granted{false};
  // The thread may ask for the lock before or after the unlock below. Either order ends with b
  // holding it, so the outcome does not depend on timing.
  std::thread waiter([&] {
    TOLVIN_EXPECT_OK(Flock(b.get(), true));
    granted = true;
  });
  TOLVIN_ASSERT_OK(Funlock(a.get()));
  // The join must come before the checks: only then is b certain to hold the lock that a is
  // refused next.
  waiter.join();
  EXPECT_TRUE(granted);
  EXPECT_TRUE(Flock(a.get(), false).Is(ErrLocked));

  // Closing the holder's descriptor releases the lock too.
  b.reset();
  TOLVIN_EXPECT_OK(Flock(a.get(), false));
}

// A caller that treats ErrLocked as "another process is busy" must not take a broken descriptor
// for that, so EBADF has to come through as itself.
TEST(FlockTest, BadDescriptorIsTheSystemErrorNotLocked) {
  Status s = Flock(-1, false);
  EXPECT_THAT(s, testing::Not(test::IsOk()));
  EXPECT_TRUE(s.Is(EBADF));
  EXPECT_FALSE(s.Is(ErrLocked));
  EXPECT_TRUE(Funlock(-1).Is(EBADF));
}

// One entry of each kind the functions must tell apart. "content" is 7 bytes long, and the sizes,
// read counts and the cap of 7 in the tests below rely on that. The target of "dangling" is
// relative and does not exist.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "file", "content");
    fs::create_directory(dir_ / "dir");
    fs::create_symlink(dir_ / "file", dir_ / "link");
    fs::create_symlink("nowhere", dir_ / "dangling");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  }
  TempDir dir_;
};

// A dangling link counts as existing, because the entry itself is there whatever it points to.
TEST_F(TreeTest, Exists) {
  for (const char* name : {"file", "dir", "link", "dangling", "fifo"}) {
    Result<bool> r = Exists(dir_ / name);
    TOLVIN_ASSERT_OK(r) << name;
    EXPECT_TRUE(*r) << name;
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool missing, Exists(dir_ / "missing"));
  EXPECT_FALSE(missing);
  // A path below a regular file is reported as an error rather than as false, so callers can tell
  // "not there" from "could not be looked up".
  Result<bool> through_file = Exists(dir_ / "file" / "x");
  EXPECT_TRUE(through_file.status().Is(ENOTDIR));
  EXPECT_EQ(TranscriptExists(dir_ / "dangling").value_or(false), true);
}

TEST_F(TreeTest, StatFollowsLinksAndLstatDoesNot) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(struct stat through, Stat(dir_ / "link"));
  EXPECT_TRUE(S_ISREG(through.st_mode));
  EXPECT_EQ(through.st_size, 7);
  TOLVIN_ASSERT_OK_AND_ASSIGN(struct stat link, Lstat(dir_ / "link"));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  TOLVIN_ASSERT_OK_AND_ASSIGN(struct stat dangling, Lstat(dir_ / "dangling"));
  EXPECT_TRUE(S_ISLNK(dangling.st_mode));

  const fs::path missing = dir_ / "missing";
  EXPECT_TRUE(Stat(dir_ / "dangling").status().Is(ENOENT));
  // Comparing with PathError pins the operation name, the path and the errno text together, so
  // Stat and Lstat must each report under their own name.
  EXPECT_THAT(Stat(missing), test::StatusIs(PathError("stat", missing, ENOENT).message()));
  EXPECT_THAT(Lstat(missing), test::StatusIs(PathError("lstat", missing, ENOENT).message()));
  EXPECT_TRUE(Lstat(dir_ / "file" / "x").status().Is(ENOTDIR));
}

// The link is removed before the loop, so the loop's first round meets an absent name. That and
// "missing" show that removing what is not there succeeds.
TEST_F(TreeTest, RemoveIfPresent) {
  TOLVIN_ASSERT_OK(RemoveIfPresent(dir_ / "link"));
  EXPECT_TRUE(fs::exists(dir_ / "file"));  // A link goes, never its target.
  for (const char* name : {"link", "file", "dangling", "missing"}) {
    TOLVIN_EXPECT_OK(RemoveIfPresent(dir_ / name)) << name;
    // symlink_status looks at the entry itself. Plain fs::exists follows links and would report
    // "dangling" as gone even if the link were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / name))) << name;
  }
  // A directory is refused even though this one is empty, and it must still stand afterwards.
  Status on_dir = RemoveIfPresent(dir_ / "dir");
  EXPECT_TRUE(on_dir.Is(EISDIR));
  EXPECT_THAT(on_dir, test::StatusIs(PathError("remove", dir_ / "dir", EISDIR).message()));
  EXPECT_TRUE(fs::is_directory(dir_ / "dir"));
}

// Absence is not an error here: it gives an OK status with present false. Callers must check
// status first, since a directory also leaves present false but carries EISDIR.
TEST_F(TreeTest, ReadOrAbsentFollowsLinks) {
  ReadResult r = ReadOrAbsent(dir_ / "link");
  TOLVIN_EXPECT_OK(r.status);
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.data, "content");

  r = ReadOrAbsent(dir_ / "missing");
  TOLVIN_EXPECT_OK(r.status);
  EXPECT_FALSE(r.present);

  r = ReadOrAbsent(dir_ / "dir");
  EXPECT_FALSE(r.present);
  EXPECT_TRUE(r.status.Is(EISDIR)) << r.status.message();
}

// Links are not followed, so "link" is refused although its target is a regular file. Unlike
// ReadOrAbsent, a refused entry still reports present as true, which separates "something else is
// there" from "nothing is there".
TEST_F(TreeTest, ReadRegularOrAbsent) {
  struct Case {
    const char* name;
    bool present;
    const char* type;  // Non-null: refused as not regular with this text.
  } cases[] = {{"file", true, nullptr},          {"link", true, "L---------"},
               {"dangling", true, "L---------"}, {"dir", true, "d---------"},
               {"fifo", true, "p---------"},  // Must not block on a writerless pipe.
               {"missing", false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / c.name;
    ReadResult r = ReadRegularOrAbsent(p);
    EXPECT_EQ(r.present, c.present);
    if (c.type != nullptr) {
      EXPECT_TRUE(r.status.Is(ErrNotRegular));
      EXPECT_EQ(r.status.message(),
                p.string() + " (mode " + c.type + "): osfs: path is not a regular file");
      EXPECT_EQ(r.data, "");
    } else {
      TOLVIN_EXPECT_OK(r.status);
    }
  }
  EXPECT_EQ(ReadRegularOrAbsent(dir_ / "file").data, "content");
  // Only a missing name counts as absent. ENOTDIR stays an error, with present false.
  ReadResult r = ReadRegularOrAbsent(dir_ / "file" / "x");
  EXPECT_FALSE(r.present);
  EXPECT_TRUE(r.status.Is(ENOTDIR));
}

// The follow flag decides what is judged. Followed, "link" yields its target's 7 bytes and
// "dangling" is simply absent; not followed, "link" is present and refused as a link.
TEST_F(TreeTest, ReadRegularCapped) {
  WriteFile(dir_ / "seven", "1234567");
  WriteFile(dir_ / "sparse", "");
  // The file claims 100 GiB but stores no data, so making it is cheap, while reading it whole
  // before checking the cap would exhaust memory.
  fs::resize_file(dir_ / "sparse", std::uintmax_t{100} << 30);
  struct Case {
    const char* name;
    bool follow;
    bool present;
    std::string want;  // The data, or "!" and the error.
  } cases[] = {
      {"seven", false, true, "1234567"},
      {"link", true, true, "content"},
      {"link", false, true, "!(mode L---------): osfs: path is not a regular file"},
      {"dangling", true, false, ""},
      {"dir", true, true, "!(mode d---------): osfs: path is not a regular file"},
      {"fifo", true, true, "!(mode p---------): osfs: path is not a regular file"},
      {"sparse", true, true, "!is larger than 7 bytes: osfs: file is too large"},
      {"missing", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow ? " followed" : ""));
    const fs::path p = dir_ / c.name;
    ReadResult r = ReadRegularCapped(p, 7, c.follow);
    EXPECT_EQ(r.present, c.present);
    // The "!" is a marker and is not part of the message. For "sparse" the expected text becomes
    // the path, a space and "is larger than 7 bytes: osfs: file is too large"; the word "large" in
    // it also selects ErrTooLarge below, and the other refusals lack that word.
    if (c.want.starts_with("!")) {
      EXPECT_EQ(r.status.message(), p.string() + " " + c.want.substr(1));
      EXPECT_TRUE(
          r.status.Is(c.want.find("large") != std::string::npos ? ErrTooLarge : ErrNotRegular));
      EXPECT_EQ(r.data, "");
    } else {
      TOLVIN_EXPECT_OK(r.status);
      EXPECT_EQ(r.data, c.want);
    }
  }
  // One byte past the cap, however it got there.
  WriteFile(dir_ / "eight", "12345678");
  EXPECT_TRUE(ReadRegularCapped(dir_ / "eight", 7, false).status.Is(ErrTooLarge));
  // Cutting the same file from 8 bytes to 7 shows that the cap is inclusive: exactly 7 bytes are
  // still read.
  ASSERT_EQ(::truncate((dir_ / "eight").c_str(), 7), 0);
  EXPECT_EQ(ReadRegularCapped(dir_ / "eight", 7, false).data, "1234567");
  // The device yields bytes without end, so ErrNotRegular rather than ErrTooLarge shows that the
  // type settles the matter before the size does.
  EXPECT_TRUE(ReadRegularCapped("/dev/zero", 7, true).status.Is(ErrNotRegular));
}

TEST_F(TreeTest, OpenRegularNonBlocking) {
  // The count taken here is compared with the one at the end, so a descriptor leaked by a refusal
  // in between shows up as a difference.
  const int fds = test::OpenFdCount();

  Result<UniqueFd> fd = OpenRegularNonBlocking(dir_ / "link");  // Links are followed.
  TOLVIN_ASSERT_OK(fd);
  char buf[16];
  EXPECT_EQ(::read(fd->get(), buf, sizeof buf), 7);
  // Closed by hand, because fd is still in scope when the descriptors are counted at the end.
  fd->reset();

  // Refusals return at once and leave no descriptor open.
  struct Case {
    // A plain open of the fifo for reading would wait for a writer and hang the test, so this case
    // also checks that the open does not block.
    fs::path path;
    const char* type;
  } cases[] = {
      {dir_ / "fifo", "p---------"}, {dir_ / "dir", "d---------"}, {"/dev/null", "Dc---------"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<UniqueFd> r = OpenTranscript(c.path);
    EXPECT_TRUE(r.status().Is(ErrNotRegular));
    EXPECT_EQ(r.status().message(),
              c.path.string() + " (mode " + c.type + "): osfs: path is not a regular file");
  }
  Result<UniqueFd> missing = OpenRegularNonBlocking(dir_ / "missing");
  EXPECT_TRUE(missing.status().Is(ENOENT));
  EXPECT_FALSE(missing.status().Is(ErrNotRegular));
  EXPECT_EQ(test::OpenFdCount(), fds);
}

// The link itself is judged, not what it leads to. That is why the expected type is "L" for links
// to a directory, a fifo and another link alike.
TEST_F(TreeTest, OpenTranscriptRefusesALinkAtThePath) {
  const int fds = test::OpenFdCount();
  fs::create_symlink(dir_ / "dir", dir_ / "dirlink");
  fs::create_symlink(dir_ / "fifo", dir_ / "fifolink");
  fs::create_symlink("link", dir_ / "chain");
  for (const char* name : {"link", "dangling", "dirlink", "fifolink", "chain"}) {
    SCOPED_TRACE(name);
    Result<UniqueFd> r = OpenTranscript(dir_ / name);
    EXPECT_TRUE(r.status().Is(ErrNotRegular));
    EXPECT_EQ(r.status().message(),
              (dir_ / name).string() + " (mode L---------): osfs: path is not a regular file");
  }
  // A regular file opens, also below a linked directory: only the last
  // element is refused.
  fs::create_symlink(dir_.path(), dir_ / "up");
  for (const char* path : {"file", "up/file"}) {
    SCOPED_TRACE(path);
    // fd is scoped to one round of the loop, so it is closed before the descriptors are counted
    // below.
    TOLVIN_ASSERT_OK_AND_ASSIGN(UniqueFd fd, OpenTranscript(dir_ / path));
    char buf[16];
    EXPECT_EQ(::read(fd.get(), buf, sizeof buf), 7);
  }
  EXPECT_TRUE(OpenTranscript(dir_ / "missing").status().Is(ENOENT));
  EXPECT_EQ(test::OpenFdCount(), fds);
}

// Temporary names from many threads at once, and from a child after fork,
// must not repeat: each repeat is an O_EXCL clash and a retry.
TEST(RandomTempNumberTest, ThreadsAndForkedChildrenDrawDifferentNumbers) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 1000;
  // The outer vector gets its full size before the threads start and is not resized, so each
  // thread appends to its own inner vector without a lock.
  std::vector<std::vector<std::uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(RandomTempNumber());
    });
  }
  // The threads are joined before the numbers are collected and also before the fork, which copies
  // just the calling thread into the child.
  for (auto& th : threads) th.join();
  std::set<std::uint32_t> all;
  for (const auto& d : drawn) all.insert(d.begin(), d.end());
  // 4,000 draws of 32 bits: a single repeat has odds of about 1 in 500.
  EXPECT_GE(all.size(), std::size_t{kThreads * kDraws - 2});

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::uint32_t v = RandomTempNumber();
    // _exit ends the child without running exit handlers or flushing copied stdio buffers, so it
    // neither repeats the parent's buffered output nor goes on with the remaining tests.
    _exit(::write(pipe_fds[1], &v, sizeof v) == sizeof v ? 0 : 1);
  }
  // Drawn after the fork, so parent and child each draw once from the state they shared at that
  // point. A generator merely copied by fork would give both the same number.
  const std::uint32_t parent = RandomTempNumber();
  std::uint32_t child = 0;
  ASSERT_EQ(::read(pipe_fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_NE(parent, child);
}

// Under umask 022 an ordinary directory would come out as 0755. Finding 0700 on the leaf and on
// "a" shows that created parents are made private as well.
TEST(PrivateDirTest, CreatesNested0700) {
  TempDir dir;
  ScopedUmask mask(022);
  const fs::path p = dir / "a" / "b" / "run";
  TOLVIN_ASSERT_OK(EnsurePrivateDir(p));
  EXPECT_EQ(ModeOf(p), 0700);
  EXPECT_EQ(ModeOf(dir / "a"), 0700);
  TOLVIN_EXPECT_OK(EnsurePrivateDir(p));  // Existing and private: fine.

  // A link to a private directory is followed.
  fs::create_symlink(p, dir / "alias");
  TOLVIN_EXPECT_OK(EnsurePrivateDir(dir / "alias"));
}

// The mode is requested, not forced afterwards: 0700 with 0200 masked out leaves 0500. Compare
// MkdirManaged, which must reach its mode whatever the umask. A second call on the existing
// directory succeeds.
TEST(PrivateDirTest, MkdirPrivateHonoursUmask) {
  TempDir dir;
  ScopedUmask mask(0200);
  TOLVIN_ASSERT_OK(MkdirPrivate(dir / "x"));
  EXPECT_EQ(ModeOf(dir / "x"), 0500);
  TOLVIN_EXPECT_OK(MkdirPrivate(dir / "x"));
}

TEST(PrivateDirTest, RefusesGroupOrOtherBitsWithoutRepair) {
  TempDir dir;
  // 0710 and 0701 set one execute bit beyond 0700, for group and for others, so a single stray bit
  // is enough for a refusal.
  for (mode_t mode : {0755, 0710, 0701, 0770}) {
    const fs::path p = dir / FormatOctal(mode);
    Mkdir(p, mode);
    Status s = EnsurePrivateDir(p);
    EXPECT_EQ(s.message(), "osfs: " + p.string() + " has mode " + FormatOctal(mode) +
                               ", must be 0700 (no group/other access)");
    // The directory is reported, not corrected: its mode must be what it was before the call.
    EXPECT_EQ(ModeOf(p), mode);
  }
}

TEST(PrivateDirTest, CreateFailureWrapsCause) {
  TempDir dir;
  WriteFile(dir / "file", "");
  const fs::path p = dir / "file" / "run";
  Status s = EnsurePrivateDir(p);
  EXPECT_TRUE(s.Is(ENOTDIR)) << s.message();
  // rfind with position 0 is a prefix test. It pins the operation and path and leaves the wording
  // of the cause open; the cause is checked through Is instead.
  EXPECT_EQ(s.message().rfind("osfs: create " + p.string() + ": ", 0), 0u) << s.message();
  // Something already at the path is accepted only if it is a directory; a regular file there
  // gives ENOTDIR.
  EXPECT_TRUE(MkdirPrivate(dir / "file").Is(ENOTDIR));
}

// A temporary tree standing in for "/": root-owned with /etc at 0755.
class ManagedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(root_.path().c_str(), 0755);
    Mkdir(etc_, 0755);
  }
  TempDir root_;
  // Initialised from root_, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  fs::path etc_ = root_ / "etc";
};

// This and the three helpers after it build the whole expected message. The mode is passed as
// text, in the four-digit form the message shows.
std::string NotTraversable(const fs::path& p, const char* mode) {
  return "osfs: managed policy ancestor " + p.string() + " has mode " + mode +
         ", not traversable by other users (needs o+x) — every user's tool must reach the "
         "machine-wide policy file; fix the directory's permissions";
}
// Readability is asked of the leaf directory alone, hence "directory" here where the other
// messages say "ancestor".
std::string NotReadable(const fs::path& p, const char* mode) {
  return "osfs: managed policy directory " + p.string() + " has mode " + mode +
         ", not readable by other users (needs o+r) — Copilot enumerates policy.d/*.json, which "
         "requires listing the directory; fix the directory's permissions";
}
std::string Writable(const fs::path& p, const char* mode) {
  return "osfs: managed policy ancestor " + p.string() + " has mode " + mode +
         ", is group/other-writable — a machine-wide managed policy directory must be "
         "admin-owned and not end-user-modifiable; fix the directory's permissions";
}
std::string NotRootOwned(const fs::path& p, int uid) {
  return "osfs: managed policy ancestor " + p.string() + " is owned by uid " + std::to_string(uid) +
         ", not 0 (root) — a machine-wide managed policy directory must be admin-owned so a "
         "non-root owner cannot replace the policy file; fix the directory's ownership";
}

// Under umask 077 a directory asked for as 0755 would be created as 0700, and other users could
// not pass through it. The check on "a" and "b" matters as much as the one on the leaf, since one
// closed level blocks the whole path.
TEST_F(ManagedTest, CreatesTraversableLevelsDespiteUmask) {
  REQUIRE_ROOT();
  ScopedUmask mask(077);
  TOLVIN_ASSERT_OK(MkdirManaged(etc_ / "tolvin"));
  EXPECT_EQ(ModeOf(etc_ / "tolvin"), 0755);

  const fs::path deep = etc_ / "a" / "b" / "policy.d";
  TOLVIN_ASSERT_OK(MkdirManaged(deep.string() + "/"));
  for (const fs::path& p : {etc_ / "a", etc_ / "a" / "b", deep}) EXPECT_EQ(ModeOf(p), 0755) << p;
}

TEST_F(ManagedTest, ChecksLeafCreatedLevelsAndFirstExistingAncestorOnly) {
  REQUIRE_ROOT();
  // The temporary root sits in /tmp (1777) and above: never examined, since
  // every case has a pre-existing level below it.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;        // Given the case's own base dir.
    const char* leaf;                                  // Relative to the base dir.
    // A nullptr in the table leaves this function empty, which the loop tests with if (c.want).
    // Otherwise it builds the message from the base directory, whose path is not known until the
    // loop runs.
    std::function<std::string(const fs::path&)> want;  // Empty: success.
  };
  // The modes are picked so that one rule fails at a time. 0711 lets others pass but not list, so
  // it fails as a leaf and is fine as an ancestor; 0750 lacks o+x; 0775 and 0757 grant everything
  // others need but add a write bit for group or for others.
  const Case cases[] = {
      {"existing 0711 leaf must be readable", [](const fs::path& b) { Mkdir(b / "tolvin", 0711); },
       "tolvin", [](const fs::path& b) { return NotReadable(b / "tolvin", "0711"); }},
      {"0711 ancestor needs no o+r", [](const fs::path& b) { ::chmod(b.c_str(), 0711); }, "tolvin",
       nullptr},
      {"ancestor not traversable", [](const fs::path& b) { ::chmod(b.c_str(), 0750); }, "x/tolvin",
       [](const fs::path& b) { return NotTraversable(b, "0750"); }},
      {"group-writable ancestor", [](const fs::path& b) { ::chmod(b.c_str(), 0775); }, "tolvin",
       [](const fs::path& b) { return Writable(b, "0775"); }},
      {"existing writable leaf", [](const fs::path& b) { Mkdir(b / "tolvin", 0757); }, "tolvin",
       [](const fs::path& b) { return Writable(b / "tolvin", "0757"); }},
      {"ancestor owned by a user", [](const fs::path& b) { Chown(b, 1000); }, "tolvin",
       [](const fs::path& b) { return NotRootOwned(b, 1000); }},
      {"existing good leaf: a bad parent is not examined",
       [](const fs::path& b) {
         Mkdir(b / "tolvin", 0755);
         ::chmod(b.c_str(), 0777);
       },
       "tolvin", nullptr},
      {"only the first existing ancestor is examined",
       [](const fs::path& b) {
         // For "good/x/y" the walk goes up past the missing "y" and "x" and stops at "good", which
         // passes. The 0777 base above it is not reached.
         Mkdir(b / "good", 0755);
         ::chmod(b.c_str(), 0777);
       },
       "good/x/y", nullptr},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, etc/0, etc/1 and so on, starting at 0755, so the setup is
    // the only thing that can make it fail and no case sees another's changes.
    const fs::path base = etc_ / std::to_string(i++);
    Mkdir(base, 0755);
    c.setup(base);
    Status s = MkdirManaged(base / c.leaf);
    if (c.want) {
      EXPECT_EQ(s.message(), c.want(base));
    } else {
      TOLVIN_EXPECT_OK(s);
    }
  }
}

TEST_F(ManagedTest, CreateFailureNamesThePathAsPassed) {
  // A dangling link exists, so the walk stops there, but cannot be created.
  fs::create_symlink("nowhere", etc_ / "tolvin");
  // The doubled and trailing slashes are deliberate: the message must quote the path as the caller
  // wrote it, not its cleaned form.
  const std::string passed = etc_.string() + "//tolvin/";
  Status s = MkdirManaged(passed);
  EXPECT_TRUE(s.Is(EEXIST)) << s.message();
  EXPECT_EQ(s.message().rfind("osfs: create " + passed + ": ", 0), 0u) << s.message();

  // A level that cannot be examined stops the walk.
  WriteFile(etc_ / "file", "");
  // ENOTDIR must not be taken for "missing". Otherwise the walk would climb on to "file" instead
  // of reporting the level it could not examine.
  s = MkdirManaged(etc_ / "file" / "tolvin");
  EXPECT_TRUE(s.Is(ENOTDIR));
  EXPECT_EQ(s.message().rfind("osfs: stat " + (etc_ / "file" / "tolvin").string() + ": ", 0), 0u)
      << s.message();
}

// A file that breaks a rule gives false with an OK status, while a file that cannot be examined
// gives an error. Callers have to handle the two separately.
TEST_F(ManagedTest, ManagedFileOK) {
  REQUIRE_ROOT();
  WriteFile(etc_ / "good", "x", 0644);
  WriteFile(etc_ / "0640", "x", 0640);
  WriteFile(etc_ / "0664", "x", 0664);
  WriteFile(etc_ / "user", "x", 0644);
  Chown(etc_ / "user", 1000);
  fs::create_symlink(etc_ / "good", etc_ / "link");
  // The directory gets the mode that is right for a file, so its type is the sole reason for the
  // false.
  Mkdir(etc_ / "dir", 0644);
  struct Case {
    const char* name;
    bool want;
  } cases[] = {{"good", true},  {"0640", false}, {"0664", false},
               {"user", false}, {"link", false}, {"dir", false}};
  for (const Case& c : cases) {
    Result<bool> r = ManagedFileOK(etc_ / c.name);
    TOLVIN_ASSERT_OK(r) << c.name;
    EXPECT_EQ(*r, c.want) << c.name;
  }
  Result<bool> missing = ManagedFileOK(etc_ / "missing");
  EXPECT_TRUE(missing.status().Is(ENOENT));
  EXPECT_EQ(missing.status().message().rfind("osfs: lstat " + (etc_ / "missing").string(), 0), 0u);
}

TEST(LinkTest, ResolveThrough) {
  TempDir tmp;
  // The temporary directory may itself lie behind a link. Starting from its canonical path keeps
  // such a link from making the resolved paths differ from the expected ones.
  const fs::path dir = fs::canonical(tmp.path());
  WriteFile(dir / "real" / "config.json", "{}");
  fs::create_symlink("real/config.json", dir / "rel");
  fs::create_symlink(dir / "rel", dir / "chain");
  fs::create_symlink("b", dir / "a");                 // Dangling, relative.
  fs::create_symlink("../up/z", dir / "real" / "u");  // Dangling, with "..".
  fs::create_symlink("/nonexistent/abs", dir / "abs");

  // A relative target counts from the directory that holds the link: "real/u" points to "../up/z",
  // which gives dir/up/z. Dangling links resolve to where they point although nothing is there,
  // and a path that cannot be resolved comes back unchanged.
  struct Case {
    fs::path in;
    fs::path want;
  } cases[] = {{dir / "chain", dir / "real" / "config.json"},
               {dir / "real" / ".." / "rel", dir / "real" / "config.json"},
               {dir / "a", dir / "b"},
               {dir / "real" / "u", dir / "up" / "z"},
               {dir / "abs", "/nonexistent/abs"},
               {dir / "missing", dir / "missing"},
               {dir / "real" / "config.json" / "x", dir / "real" / "config.json" / "x"}};
  for (const Case& c : cases) EXPECT_EQ(ResolveThrough(c.in), c.want) << c.in;

  // Readlink returns the stored text, here the relative "b", without joining it to the directory
  // of the link.
  EXPECT_EQ(Readlink(dir / "a").value_or(""), "b");
  EXPECT_TRUE(Readlink(dir / "real").status().Is(EINVAL));
  EXPECT_TRUE(Readlink(dir / "missing").status().Is(ENOENT));
}

// A wildcard matches within one path element. Unlike in a shell, "*" also matches a leading dot,
// so ".hidden.jsonl" is found. The order is by byte value: "." comes before "[", and "[" before
// "a".
TEST(GlobTest, MatchesPerElementSorted) {
  TempDir tmp;
  const std::string d = tmp.path().string();
  for (const char* f : {"p/b.jsonl", "p/a.jsonl", "p/.hidden.jsonl", "p/c.txt", "p/[x].jsonl",
                        "q/s2/t.jsonl", "q/s1/t.jsonl", "q/s1/u.jsonl", "r/s1/t.jsonl"}) {
    WriteFile(tmp / f, "");
  }
  struct Case {
    std::string pattern;
    // An empty list is a success: no match, a missing directory and a wildcard below a regular
    // file all give OK with nothing found.
    std::vector<std::string> want;  // Relative to the temporary dir.
  } cases[] = {
      {d + "/p/*.jsonl", {"p/.hidden.jsonl", "p/[x].jsonl", "p/a.jsonl", "p/b.jsonl"}},
      {d + "/p/?.jsonl", {"p/a.jsonl", "p/b.jsonl"}},
      {d + "/p/[!a].jsonl", {"p/b.jsonl"}},
      {d + "/p/[a-b].json*", {"p/a.jsonl", "p/b.jsonl"}},
      {d + "/p/\\[x\\].jsonl", {"p/[x].jsonl"}},
      {d + "/*/s1/t.jsonl", {"q/s1/t.jsonl", "r/s1/t.jsonl"}},
      {d + "/q/*/*.jsonl", {"q/s1/t.jsonl", "q/s1/u.jsonl", "q/s2/t.jsonl"}},
      {d + "/p/a.jsonl", {"p/a.jsonl"}},  // No meta: the path itself when present.
      {d + "/p/missing", {}},
      {d + "/p/*.none", {}},
      {d + "/none/*", {}},
      {d + "/p/a.jsonl/*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<fs::path> r, GlobTranscripts(c.pattern));
    std::vector<std::string> got;
    // The results are compared in the order received, not sorted here, so the ordering of
    // GlobTranscripts is under test too.
    for (const fs::path& p : r) got.push_back(p.lexically_relative(tmp.path()).string());
    EXPECT_EQ(got, c.want);
  }
}

TEST(GlobTest, MalformedPatternIsAnError) {
  // A bracket must close within its own element, so "[/x" is malformed. In "[]" and "[!]" the "]"
  // is taken as a member, which leaves the bracket open. The others are a reversed range, a
  // backslash with nothing after it, and a class name closed without its outer bracket.
  for (const char* p : {"/tmp/[ab", "/tmp/[/x", "/tmp/x/[]", "/tmp/[z-a]", "/tmp/ab\\",
                        "/tmp/[[:alpha:]", "/tmp/[!]"}) {
    Result<std::vector<fs::path>> r = GlobTranscripts(p);
    EXPECT_TRUE(r.status().Is(ErrBadPattern)) << p;
    EXPECT_EQ(r.status().message(), "osfs: glob " + Quote(p) + ": syntax error in pattern");
  }
  // A ']' right after '[' is a member, as in the shell; '-' at either end too.
  for (const char* p : {"/tmp/[]]", "/tmp/[!]]", "/tmp/[a-]", "/tmp/[-a]", "/tmp/[[:alpha:]]"}) {
    TOLVIN_EXPECT_OK(GlobTranscripts(p)) << p;
  }
}

// For a missing file the path comes back as given with found false, so a caller can go on polling
// the same path.
TEST(TranscriptPathTest, PollingResolutionHasNoAlternative) {
  auto [path, found] = ResolveTranscriptPathPolling("/x/missing.jsonl");
  EXPECT_EQ(path, "/x/missing.jsonl");
  EXPECT_FALSE(found);
}

// Names sort by byte value, which puts "B.ev" before "a.drop". "link" points to a directory but
// is_dir is false for it, so a caller that descends on is_dir does not go through links.
TEST(ListDirTest, SortedByNameWithoutDotsAndLinksNotFollowed) {
  TempDir dir;
  WriteFile(dir.path() / "b.ev", "");
  WriteFile(dir.path() / "B.ev", "");
  WriteFile(dir.path() / "a.drop", "");
  ASSERT_EQ(::mkdir((dir.path() / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("sub", (dir.path() / "link").c_str()), 0);
  Result<std::vector<DirEntry>> got = ListDir(dir.path());
  ASSERT_TRUE(got.ok()) << got.status().message();
  std::vector<std::pair<std::string, bool>> seen;
  for (const DirEntry& e : *got) seen.emplace_back(e.name, e.is_dir);
  EXPECT_EQ(
      seen,
      (std::vector<std::pair<std::string, bool>>{
          {"B.ev", false}, {"a.drop", false}, {"b.ev", false}, {"link", false}, {"sub", true}}));

  // A missing directory is an error and not an empty list.
  Result<std::vector<DirEntry>> missing = ListDir(dir.path() / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.status().Is(ENOENT)) << missing.status().message();
}

// The nanosecond part counts forward even before 1970: -1 s plus 999,999,999 ns is -1 ns. The
// middle case fails if the product is computed in 32 bits or through a double, which cannot hold
// the final 123 exactly.
TEST(NanosTest, SecondsAndNanosecondsOfAFileTime) {
  EXPECT_EQ(Nanos(timespec{.tv_sec = 0, .tv_nsec = 0}), 0);
  EXPECT_EQ(Nanos(timespec{.tv_sec = 1'700'000'000, .tv_nsec = 123}), 1'700'000'000'000'000'123);
  EXPECT_EQ(Nanos(timespec{.tv_sec = -1, .tv_nsec = 999'999'999}), -1);
}

}  // namespace
}  // namespace tolvin::osfs
