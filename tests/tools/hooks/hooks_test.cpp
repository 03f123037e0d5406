#include "tools/hooks/hooks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/osfs/osfs.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::hooks {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A line format: each of `events` needs the line "hook <event>"; Remove
// takes out every "hook " line. Lines are compared without a CR so the kit's
// line-ending rule is what makes CR LF files come back as CR LF.
class LineRegistrar final : public Registrar {
 public:
  LineRegistrar(std::string path, std::vector<std::string> events)
      : path_(std::move(path)), events_(std::move(events)) {}

  Result<Edit> Add(const std::optional<std::string>& current) const override {
    if (fail_edit) return Status("line: broken file");
    seen = current;
    if (during_edit) during_edit();
    std::vector<std::string> lines = Lines(current);
    Edit e;
    for (const std::string& ev : events_for_test.empty() ? events_ : events_for_test) {
      std::string want = "hook " + ev;
      if (std::find(lines.begin(), lines.end(), want) == lines.end()) {
        lines.push_back(want);
        e.changes.added.push_back(ev);
      }
    }
    e.bytes = Join(lines);
    return e;
  }
  Result<std::string> Path() const override {
    if (unprovisioned) return ErrManagedTierUnprovisioned.Wrap("line");
    return path_;
  }
  std::optional<std::string> UserHome() const override { return home; }
  Result<Edit> Remove(const std::optional<std::string>& current) const override {
    Edit e;
    std::vector<std::string> kept;
    for (std::string& l : Lines(current)) {
      if (l.starts_with("hook ")) {
        e.changes.removed.push_back(l.substr(5));
      } else {
        kept.push_back(std::move(l));
      }
    }
    e.bytes = Join(kept);
    return e;
  }

  bool unprovisioned = false;
  bool fail_edit = false;
  mutable std::optional<std::string> seen;
  std::optional<std::string> home;
  // Runs at each Add, between the kit's read and its write: a tool saving
  // its file meanwhile.
  std::function<void()> during_edit;
  // When set, the events Add places instead of the constructor's.
  std::vector<std::string> events_for_test;

 private:
  static std::vector<std::string> Lines(const std::optional<std::string>& text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      std::string_view l = rest.substr(0, nl);
      if (l.ends_with('\r')) l.remove_suffix(1);
      out.emplace_back(l);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    return out;
  }
  static std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }

  std::string path_;
  std::vector<std::string> events_;
};

class OwnRegistrar final : public OwnFileRegistrar {
 public:
  explicit OwnRegistrar(std::string path) : path_(std::move(path)) {}
  Result<std::string> Content() const override { return std::string("{\"hooks\":1}\n"); }
  std::vector<std::string> Events() const override { return {"Stop", "Start"}; }
  Result<std::string> Path() const override {
    if (unprovisioned) return ErrManagedTierUnprovisioned;
    return path_;
  }
  std::optional<std::string> UserHome() const override { return home; }
  bool Owns(std::string_view bytes) const override { return bytes.starts_with("{\"hooks\""); }
  bool unprovisioned = false;
  std::optional<std::string> home;

 private:
  std::string path_;
};

ino_t InodeOf(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool IsRoot() { return ::geteuid() == 0; }

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override { reg_.home = dir_.path().string(); }
  test::TempDir dir_;
  fs::path file_ = dir_ / "a" / "b" / "settings";
  LineRegistrar reg_{file_.string(), {"A", "B"}};
};

TEST_F(ApplyTest, MissingFileIsCreatedWithPrivateParentsAndNoBackup) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, Apply(reg_, Op::kAdd, Tier::kUser));
  EXPECT_EQ(r.path, file_.string());
  EXPECT_THAT(r.added, ElementsAre("A", "B"));
  EXPECT_THAT(r.updated, IsEmpty());
  EXPECT_FALSE(reg_.seen.has_value());
  EXPECT_EQ(test::ReadFile(file_), "hook A\nhook B\n");
  EXPECT_EQ(test::ModeOf(file_), 0644u);
  EXPECT_EQ(test::ModeOf(dir_ / "a"), 0700u);
  EXPECT_EQ(test::ModeOf(dir_ / "a" / "b"), 0700u);
  EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
}

TEST_F(ApplyTest, SecondApplyWritesNothingAndIsWired) {
  test::WriteFile(file_, "keep\n", 0640);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  const ino_t inode = InodeOf(file_);
  test::WriteFile(file_.string() + ".bak", "sentinel", 0600);

  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, Apply(reg_, Op::kAdd, Tier::kUser));
  EXPECT_EQ(r.path, file_.string());
  EXPECT_FALSE(r.Changed());
  EXPECT_EQ(InodeOf(file_), inode);
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "sentinel");
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool wired, Wired(reg_));
  EXPECT_TRUE(wired);
}

TEST_F(ApplyTest, BackupHoldsPriorBytesAndModeIsKept) {
  test::WriteFile(file_, "keep\n", 0640);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  EXPECT_EQ(test::ReadFile(file_), "keep\nhook A\nhook B\n");
  EXPECT_EQ(test::ModeOf(file_), 0640u);
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "keep\n");
  EXPECT_EQ(test::ModeOf(file_.string() + ".bak"), 0600u);

  // Removing restores the file less our lines; the backup keeps the user's
  // original: a wired file never takes its place.
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, Apply(reg_, Op::kRemove, Tier::kUser));
  EXPECT_THAT(r.removed, ElementsAre("A", "B"));
  EXPECT_EQ(test::ReadFile(file_), "keep\n");
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "keep\n");
}

TEST_F(ApplyTest, RemovalGivesBackTheUsersExactBytes) {
  // The registrar re-encodes ("keep" comes back as "keep\n"); the bytes from
  // before the install return unchanged.
  test::WriteFile(file_, "keep", 0640);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kRemove, Tier::kUser));
  EXPECT_EQ(test::ReadFile(file_), "keep");

  // Edited by the user in between: the removal's own result stands.
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  test::WriteFile(file_, test::ReadFile(file_) + "mine", 0640);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kRemove, Tier::kUser));
  EXPECT_EQ(test::ReadFile(file_), "keep\nmine\n");

  // A backup that still holds this program's hooks is never put back.
  test::WriteFile(file_, "keep\nhook A\n", 0640);
  test::WriteFile(file_.string() + ".bak", "keep\nhook B\n", 0600);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kRemove, Tier::kUser));
  EXPECT_EQ(test::ReadFile(file_), "keep\n");
}

TEST_F(ApplyTest, EmptyFileIsPresentAndBackedUp) {
  test::WriteFile(file_, "", 0644);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  ASSERT_TRUE(reg_.seen.has_value());
  EXPECT_EQ(*reg_.seen, "");
  EXPECT_TRUE(fs::exists(file_.string() + ".bak"));
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "");
}

TEST_F(ApplyTest, ByteOrderMarkIsKeptInFileAndBackup) {
  // The registrar never sees the mark; the file and its backup keep it.
  test::WriteFile(file_, "\xEF\xBB\xBFkeep\n");
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  EXPECT_EQ(*reg_.seen, "keep\n");
  EXPECT_EQ(test::ReadFile(file_), "\xEF\xBB\xBFkeep\nhook A\nhook B\n");
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "\xEF\xBB\xBFkeep\n");
}

TEST_F(ApplyTest, OneCrLfMakesEveryLineCrLf) {
  test::WriteFile(file_, "one\ntwo\r\nthree\n");
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  EXPECT_EQ(test::ReadFile(file_), "one\r\ntwo\r\nthree\r\nhook A\r\nhook B\r\n");
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "one\ntwo\r\nthree\n");
}

TEST_F(ApplyTest, UserLinkIsWrittenThroughAndKept) {
  fs::path target = dir_ / "real" / "settings";
  test::WriteFile(target, "keep\n", 0604);
  fs::create_directories(file_.parent_path());
  fs::create_symlink("../../real/settings", file_);

  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(target), "keep\nhook A\nhook B\n");
  EXPECT_EQ(test::ModeOf(target), 0604u);
  EXPECT_EQ(test::ReadFile(target.string() + ".bak"), "keep\n");
  EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
}

TEST_F(ApplyTest, FailuresLeaveTheFileAlone) {
  test::WriteFile(file_, "keep\n");
  reg_.fail_edit = true;
  EXPECT_THAT(Apply(reg_, Op::kAdd, Tier::kUser), test::StatusIs("line: broken file"));
  EXPECT_THAT(Wired(reg_), test::StatusIs("line: broken file"));
  EXPECT_EQ(test::ReadFile(file_), "keep\n");
  EXPECT_FALSE(fs::exists(file_.string() + ".bak"));

  // A directory where the file should be cannot be read.
  LineRegistrar dir_reg((dir_ / "a").string(), {"A"});
  EXPECT_THAT(Apply(dir_reg, Op::kAdd, Tier::kUser),
              test::StatusIs(HasSubstr("hooks: read " + (dir_ / "a").string() + ": ")));
}

TEST_F(ApplyTest, UnprovisionedToolIsSkippedQuietly) {
  reg_.unprovisioned = true;
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, Apply(reg_, Op::kAdd, Tier::kManaged));
  EXPECT_EQ(r.path, "");
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool wired, Wired(reg_));
  EXPECT_FALSE(wired);

  OwnRegistrar own((dir_ / "own.json").string());
  own.unprovisioned = true;
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome w, WireFile(own, Tier::kManaged));
  EXPECT_EQ(w.path, "");
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome u, UnwireFile(own, Tier::kManaged));
  EXPECT_EQ(u.path, "");
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool own_wired, WiredFile(own, Tier::kManaged));
  EXPECT_FALSE(own_wired);
  EXPECT_FALSE(fs::exists(dir_ / "own.json"));
}

// Run as root, a managed file reached through a link into a directory its
// owner could change gets neither a backup nor a write there.
TEST_F(ApplyTest, ManagedTreeIsCheckedBeforeTheBackup) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::path open_dir = dir_ / "open";
  fs::create_directory(open_dir);
  fs::permissions(open_dir, fs::perms(0777));
  test::WriteFile(open_dir / "settings", "keep\n");
  fs::path managed = dir_ / "etc";
  fs::create_directory(managed);
  fs::permissions(managed, fs::perms(0755));
  fs::create_symlink(open_dir / "settings", managed / "settings");

  LineRegistrar reg((managed / "settings").string(), {"A"});
  EXPECT_THAT(Apply(reg, Op::kAdd, Tier::kManaged),
              test::StatusIs(HasSubstr("hooks: ensure " + open_dir.string() + ": ")));
  EXPECT_FALSE(fs::exists(open_dir / "settings.bak"));
  EXPECT_EQ(test::ReadFile(open_dir / "settings"), "keep\n");

  // A sound tree is written 0644 whatever the file had.
  test::WriteFile(managed / "plain", "keep\n", 0600);
  LineRegistrar sound((managed / "plain").string(), {"A"});
  TOLVIN_ASSERT_OK(Apply(sound, Op::kAdd, Tier::kManaged));
  EXPECT_EQ(test::ModeOf(managed / "plain"), 0644u);
  EXPECT_EQ(test::ReadFile(managed / "plain.bak"), "keep\n");
}

// Run as root, a managed file that others could have written is neither
// read nor rewritten: rewriting it would put root's name to their bytes.
TEST_F(ApplyTest, ManagedFileOthersCouldWriteIsRefused) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  fs::permissions(dir_.path(), fs::perms(0755));
  const fs::path file = dir_ / "etc" / "hooks";
  fs::create_directories(file.parent_path());
  fs::permissions(file.parent_path(), fs::perms(0755));
  struct Case {
    unsigned mode;
    uid_t owner;
    std::string message;
  };
  const Case cases[] = {
      {0644, 65534, "owned by uid 65534, not root"},
      {0666, 0, "mode 0666 lets others write it"},
      {0620, 0, "mode 0620 lets others write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::WriteFile(file, "keep\n");
    fs::permissions(file, fs::perms(c.mode));
    ASSERT_EQ(::chown(file.c_str(), c.owner, 0), 0);
    LineRegistrar reg(file.string(), {"A"});
    for (Op op : {Op::kAdd, Op::kRemove}) {
      EXPECT_THAT(Apply(reg, op, Tier::kManaged),
                  test::StatusIs(HasSubstr("hooks: refuse " + file.string() + ": " + c.message)));
    }
    EXPECT_EQ(test::ReadFile(file), "keep\n");
    EXPECT_FALSE(fs::exists(file.string() + ".bak"));
    // The user tier has no such rule; it keeps to files of the acting user.
    if (c.owner == 0) {
      TOLVIN_ASSERT_OK(Apply(reg, Op::kAdd, Tier::kUser));
    } else {
      EXPECT_THAT(Apply(reg, Op::kAdd, Tier::kUser),
                  test::StatusIs(HasSubstr("hooks: refusing to replace " + file.string())));
    }
    fs::remove(file.string() + ".bak");
  }
}

// A pipe, a device or an oversized file at a tool's path fails that tool at
// once: a blocking read would hang the command, an unbounded one exhaust it.
TEST_F(ApplyTest, WhatIsNoRegularFileOfSaneSizeFailsAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* why;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0644), 0); }, "not a regular file"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file_); }, "not a regular file"},
      {"oversized",
       [&] {
         test::WriteFile(file_, "keep\n");
         fs::resize_file(file_, kMaxHookFileBytes + 1);
       },
       "too large for a hook file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(file_.parent_path());
    c.plant();
    const auto read_failure = test::StatusIs(HasSubstr(c.why));
    EXPECT_THAT(ReadHookFile(file_.string()), read_failure);
    for (Op op : {Op::kAdd, Op::kRemove}) EXPECT_THAT(Apply(reg_, op, Tier::kUser), read_failure);
    EXPECT_THAT(Wired(reg_), read_failure);
    OwnRegistrar own(file_.string());
    own.home = reg_.home;
    EXPECT_THAT(WireFile(own, Tier::kUser), read_failure);
    EXPECT_THAT(UnwireFile(own, Tier::kUser), read_failure);
    EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
    fs::remove(file_);
  }
}

// A linked file is written through only into its user's own home and own
// files; nothing lands, not even a backup, anywhere else.
TEST_F(ApplyTest, LinksAreWrittenThroughOnlyInsideTheHomeAndToItsOwner) {
  test::TempDir elsewhere;
  const fs::path outside = elsewhere / "settings";
  const fs::path foreign = dir_ / "shared" / "settings";
  struct Case {
    const char* name;
    fs::path target;
    std::optional<std::string> home;
    bool needs_root;
    const char* why;
  };
  const Case cases[] = {
      {"outside the home", outside, dir_.path().string(), false, "outside the home directory"},
      {"no home known", dir_ / "real" / "settings", std::nullopt, false, "no home directory"},
      {"another user's file", foreign, dir_.path().string(), true, "belongs to uid 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !IsRoot()) continue;
    test::WriteFile(c.target, "keep\n", 0644);
    if (c.needs_root) {
      ASSERT_EQ(::chown(c.target.c_str(), 65534, 65534), 0);
    }
    fs::create_directories(file_.parent_path());
    fs::create_symlink(c.target, file_);
    const auto refused = test::StatusIs(
        AllOf(HasSubstr("hooks: refusing to write through symlink"), HasSubstr(c.why)));
    reg_.home = c.home;
    EXPECT_THAT(Apply(reg_, Op::kAdd, Tier::kUser), refused);
    OwnRegistrar own(file_.string());
    own.home = c.home;
    EXPECT_THAT(WireFile(own, Tier::kUser), refused);
    EXPECT_EQ(test::ReadFile(c.target), "keep\n");
    EXPECT_FALSE(fs::exists(c.target.string() + ".bak"));
    fs::remove(file_);
  }
}

// Run as root over a home where someone else planted a directory link in
// the middle of a hook file's path (".config/Code" pointing at a tree of
// root's): nothing is written, backed up or removed there. Root's own
// links are still followed.
TEST_F(ApplyTest, AsRootADirectoryLinkOfAnotherUserInThePathIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  test::TempDir elsewhere;
  const fs::path outside = elsewhere / "User";
  test::WriteFile(outside / "settings", "root's\n", 0600);
  test::WriteFile(outside / "hooks.json", "{\"hooks\":0}\n", 0600);
  const fs::path planted = dir_ / ".config" / "Code";
  fs::create_directories(planted.parent_path());
  fs::create_symlink(elsewhere.path(), planted);
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  const auto before = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(outside)) out[e.path()] = test::ReadFile(e.path());
    return out;
  }();
  const auto refused =
      test::StatusIs(HasSubstr("hooks: refusing to write " + (planted / "User").string() + "/"));
  const auto why = test::StatusIs(
      HasSubstr(planted.string() + " is a symbolic link owned by uid 65534, not root"));

  LineRegistrar reg((planted / "User" / "settings").string(), {"A"});
  reg.home = dir_.path().string();
  EXPECT_THAT(Apply(reg, Op::kAdd, Tier::kUser), AllOf(refused, why));
  OwnRegistrar own((planted / "User" / "hooks.json").string());
  own.home = dir_.path().string();
  EXPECT_THAT(WireFile(own, Tier::kUser), why);
  test::WriteFile(outside / "hooks.json", "{\"hooks\":1}\n", 0600);
  EXPECT_THAT(UnwireFile(own, Tier::kUser), why);
  EXPECT_TRUE(fs::exists(outside / "hooks.json"));
  test::WriteFile(outside / "hooks.json", "{\"hooks\":0}\n", 0600);
  const auto after = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(outside)) out[e.path()] = test::ReadFile(e.path());
    return out;
  }();
  EXPECT_EQ(after, before);

  // The same link made by root is root's own: followed.
  ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);
  TOLVIN_EXPECT_OK(Apply(reg, Op::kAdd, Tier::kUser));
  EXPECT_EQ(test::ReadFile(outside / "settings"), "root's\nhook A\n");
}

// A settings file its user made read-only, or one that belongs to another
// account, is not replaced: the refusal names its mode and owner.
TEST_F(ApplyTest, AReadOnlyOrForeignFileIsNotReplaced) {
  const fs::path config = dir_ / ".codex" / "config.toml";
  LineRegistrar reg(config.string(), {"A"});
  reg.home = dir_.path().string();
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;  // Of the file; -1: the test's own.
    std::string why;
  };
  const uid_t self = ::geteuid();
  std::vector<Case> cases = {{"read-only", 0444, static_cast<uid_t>(-1), "mode 0444, owner "}};
  if (IsRoot()) cases.push_back({"another account's", 0644, 65534, "mode 0644, owner "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(config);
    test::WriteFile(config, "model = \"o3\"\n", c.mode);
    const uid_t owner = c.owner == static_cast<uid_t>(-1) ? self : c.owner;
    ASSERT_EQ(::chown(config.c_str(), owner, owner), 0);
    EXPECT_THAT(Apply(reg, Op::kAdd, Tier::kUser),
                test::StatusIs(AllOf(
                    StartsWith("hooks: refusing to replace " + config.string() + ": " + c.why),
                    HasSubstr(fmt::format("(uid {}) \u2014 it is read-only or "
                                          "not this user's",
                                          owner)))));
    EXPECT_EQ(test::ReadFile(config), "model = \"o3\"\n");
    EXPECT_EQ(test::ModeOf(config), c.mode);
    EXPECT_FALSE(fs::exists(config.string() + ".bak"));
  }
}

// A settings file kept in a dotfile repository and linked into place gets
// the user's exact bytes back, from the backup beside the file written.
TEST_F(ApplyTest, LinkedFileGetsTheUsersExactBytesBack) {
  const fs::path target = dir_ / "dotfiles" / "settings";
  test::WriteFile(target, "keep", 0644);
  fs::create_directories(file_.parent_path());
  fs::create_symlink(target, file_);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  EXPECT_EQ(test::ReadFile(target), "keep\nhook A\nhook B\n");
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kRemove, Tier::kUser));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(target), "keep");
}

// An install that changes this program's entries (an upgrade, another home)
// keeps the backup of the user's original, so the removal still gives it
// back byte for byte.
TEST_F(ApplyTest, ALaterInstallKeepsTheOriginalBackup) {
  test::WriteFile(file_, "keep", 0644);
  TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
  LineRegistrar upgrade(file_.string(), {"A", "B", "C"});
  upgrade.home = reg_.home;
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, Apply(upgrade, Op::kAdd, Tier::kUser));
  EXPECT_THAT(r.added, ElementsAre("C"));
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "keep");
  TOLVIN_ASSERT_OK(Apply(upgrade, Op::kRemove, Tier::kUser));
  EXPECT_EQ(test::ReadFile(file_), "keep");
}

// A tool that saves its file while the kit edits it: the save is read and
// edited again, never written over.
TEST_F(ApplyTest, ASaveDuringTheEditIsReadAndEditedAgain) {
  const auto save = [&](bool in_place) {
    const std::string next = test::ReadFile(file_) + "saved\n";
    if (in_place) {
      std::FILE* f = std::fopen(file_.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fwrite(next.data(), 1, next.size(), f);
      std::fclose(f);
      return;
    }
    test::WriteFile(file_.string() + ".tool-tmp", next, 0644);
    fs::rename(file_.string() + ".tool-tmp", file_);
  };
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "saved in place" : "saved by rename");
    test::WriteFile(file_, "keep\n", 0644);
    int saves = 0;
    reg_.during_edit = [&] {
      if (saves++ < 2) save(in_place);
    };
    TOLVIN_ASSERT_OK(Apply(reg_, Op::kAdd, Tier::kUser));
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(test::ReadFile(file_), "keep\nsaved\nsaved\nhook A\nhook B\n");

    // A file that never holds still fails the tool and keeps the last save.
    reg_.during_edit = [&] { save(in_place); };
    reg_.events_for_test = {"C"};
    EXPECT_THAT(Apply(reg_, Op::kAdd, Tier::kUser),
                test::StatusIs(HasSubstr("kept changing while it was edited (" +
                                         std::to_string(kEditTries) + " tries)")));
    EXPECT_THAT(test::ReadFile(file_), ::testing::EndsWith("saved\n"));
    reg_.events_for_test = {};
    reg_.during_edit = nullptr;
    fs::remove(file_);
  }
}

class OwnFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Managed trees must be reachable by every user from their first
    // existing level on.
    fs::permissions(dir_.path(), fs::perms(0755));
    reg_.home = dir_.path().string();
  }
  test::TempDir dir_;
  fs::path file_ = dir_ / "managed.d" / "tolvin.json";
  OwnRegistrar reg_{file_.string()};
};

TEST_F(OwnFileTest, UserTierWritesThroughLinksAndKeepsTheLink) {
  fs::path target = dir_ / "real.json";
  test::WriteFile(target, "{\"hooks\":0}\n", 0640);
  fs::create_directories(file_.parent_path());
  fs::create_symlink(target, file_);

  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, WireFile(reg_, Tier::kUser));
  EXPECT_THAT(r.updated, ElementsAre("Stop", "Start"));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(target), "{\"hooks\":1}\n");
  EXPECT_EQ(test::ModeOf(target), 0640u);
  // What the linked file held is the user's, kept beside it.
  EXPECT_EQ(test::ReadFile(target.string() + ".bak"), "{\"hooks\":0}\n");
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool wired, WiredFile(reg_, Tier::kUser));
  EXPECT_TRUE(wired);
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome again, WireFile(reg_, Tier::kUser));
  EXPECT_FALSE(again.Changed());

  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome u, UnwireFile(reg_, Tier::kUser));
  EXPECT_THAT(u.removed, ElementsAre("Stop", "Start"));
  // The link is the user's and stays; the file it reaches gets its bytes
  // back, and is not touched again.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(target), "{\"hooks\":0}\n");
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome none, UnwireFile(reg_, Tier::kUser));
  EXPECT_EQ(none.path, file_.string());
  EXPECT_FALSE(none.Changed());
  EXPECT_EQ(test::ReadFile(target), "{\"hooks\":0}\n");

  // A link to a file that did not exist: the file written through it goes.
  fs::remove(target);
  TOLVIN_ASSERT_OK(WireFile(reg_, Tier::kUser));
  TOLVIN_ASSERT_OK(UnwireFile(reg_, Tier::kUser));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_FALSE(fs::exists(target));
}

// A hook file of the user's own, linked in at this program's name: written
// through the link with the user's bytes set aside beside the target, and
// given back there at removal, the link kept.
TEST_F(OwnFileTest, UsersLinkedFileIsGivenBackThroughTheLink) {
  const fs::path target = dir_ / "dotfiles" / "hooks.json";
  test::WriteFile(target, "mine\n", 0640);
  fs::create_directories(file_.parent_path());
  fs::create_symlink(target, file_);
  TOLVIN_ASSERT_OK(WireFile(reg_, Tier::kUser));
  EXPECT_EQ(test::ReadFile(target), "{\"hooks\":1}\n");
  EXPECT_EQ(test::ReadFile(target.string() + ".bak"), "mine\n");
  TOLVIN_ASSERT_OK(UnwireFile(reg_, Tier::kUser));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(target), "mine\n");
  EXPECT_EQ(test::ModeOf(target), 0640u);
  EXPECT_FALSE(fs::exists(target.string() + ".bak"));

  // A link that leads out of the home is neither written nor removed through.
  const test::TempDir outside;
  const fs::path theirs = outside / "hooks.json";
  test::WriteFile(theirs, "{\"hooks\":1}\n");
  fs::remove(file_);
  fs::create_symlink(theirs, file_);
  EXPECT_THAT(UnwireFile(reg_, Tier::kUser),
              test::StatusIs(HasSubstr("refusing to write through symlink")));
  EXPECT_EQ(test::ReadFile(theirs), "{\"hooks\":1}\n");
}

TEST_F(OwnFileTest, ManagedFileIsRootOwned0644) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, WireFile(reg_, Tier::kManaged));
  EXPECT_THAT(r.added, ElementsAre("Stop", "Start"));
  EXPECT_EQ(test::ModeOf(file_), 0644u);
  EXPECT_EQ(test::ModeOf(file_.parent_path()), 0755u);
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool wired, WiredFile(reg_, Tier::kManaged));
  EXPECT_TRUE(wired);

  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"mode 0664", [&] { fs::permissions(file_, fs::perms(0664)); }},
      {"other owner", [&] { ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0); }},
      {"different bytes", [&] { test::WriteFile(file_, "{}", 0644); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    TOLVIN_ASSERT_OK_AND_ASSIGN(bool before, WiredFile(reg_, Tier::kManaged));
    EXPECT_FALSE(before);
    TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome u, WireFile(reg_, Tier::kManaged));
    EXPECT_THAT(u.updated, ElementsAre("Stop", "Start"));
    EXPECT_THAT(u.added, IsEmpty());
    TOLVIN_ASSERT_OK_AND_ASSIGN(bool ok, osfs::ManagedFileOK(file_));
    EXPECT_TRUE(ok);
  }
}

TEST_F(OwnFileTest, ManagedLinkIsReplacedAndRemovedItself) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  fs::path target = dir_ / "elsewhere.json";
  test::WriteFile(target, "{\"hooks\":1}\n", 0644);
  fs::create_directories(file_.parent_path());
  fs::create_symlink(target, file_);

  TOLVIN_ASSERT_OK_AND_ASSIGN(bool wired, WiredFile(reg_, Tier::kManaged));
  EXPECT_FALSE(wired);
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, WireFile(reg_, Tier::kManaged));
  EXPECT_THAT(r.updated, ElementsAre("Stop", "Start"));
  EXPECT_FALSE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(file_), "{\"hooks\":1}\n");

  fs::remove(file_);
  fs::create_symlink(target, file_);
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome u, UnwireFile(reg_, Tier::kManaged));
  EXPECT_THAT(u.removed, ElementsAre("Stop", "Start"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(file_)));
  EXPECT_TRUE(fs::exists(target));
}

// A hook file at this program's name that it did not write is the user's:
// backed up before it is replaced, given back at removal, and never deleted.
TEST_F(OwnFileTest, SomeoneElsesFileIsBackedUpAndGivenBack) {
  test::WriteFile(file_, "mine\n", 0600);
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome r, WireFile(reg_, Tier::kUser));
  EXPECT_THAT(r.updated, ElementsAre("Stop", "Start"));
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "mine\n");
  EXPECT_EQ(test::ReadFile(file_), "{\"hooks\":1}\n");
  // A second wiring keeps that backup.
  test::WriteFile(file_, "{\"hooks\":0}\n", 0600);
  TOLVIN_ASSERT_OK(WireFile(reg_, Tier::kUser));
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), "mine\n");

  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome u, UnwireFile(reg_, Tier::kUser));
  EXPECT_THAT(u.removed, ElementsAre("Stop", "Start"));
  EXPECT_EQ(test::ReadFile(file_), "mine\n");
  EXPECT_FALSE(fs::exists(file_.string() + ".bak"));

  // Unwired without a wiring before: left as it is.
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::CaptureOutcome none, UnwireFile(reg_, Tier::kUser));
  EXPECT_FALSE(none.Changed());
  EXPECT_EQ(test::ReadFile(file_), "mine\n");
}

TEST(PathsTest, RelativeDirectoriesAreRefused) {
  EXPECT_THAT(Command(".tolvin-dev", "claude-code", "Stop"),
              test::StatusIs(HasSubstr("is not an absolute path")));
  EXPECT_THAT(CommandAt("bin/tolvin", "claude-code", "Stop"),
              test::StatusIs(HasSubstr("is not an absolute path")));
  struct Case {
    std::map<std::string, std::string> env;
    std::string home;
    const char* want;  // nullptr: accepted.
  };
  const Case cases[] = {
      {{{"HOME", "/home/dev"}}, "/home/dev/.tolvin", nullptr},
      {{{"HOME", "/home/dev"}},
       ".tolvin-dev",
       "the tolvin home \".tolvin-dev\" is not an absolute path"},
      {{{"HOME", "home/dev"}}, "/h/.tolvin", "HOME=\"home/dev\" is not an absolute path"},
      {{{"CLAUDE_CONFIG_DIR", "/c"}}, "/h/.tolvin", "HOME is not set"},
      {{{"HOME", "/home/dev"}, {"CLAUDE_CONFIG_DIR", "cfg"}},
       "/h/.tolvin",
       "CLAUDE_CONFIG_DIR=\"cfg\" is not an absolute path"},
      {{{"HOME", "/home/dev"}, {"XDG_CONFIG_HOME", "./x"}},
       "/h/.tolvin",
       "XDG_CONFIG_HOME=\"./x\" is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want == nullptr ? "accepted" : c.want);
    const appinfo::EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    Status s = CheckUserTierPaths(env, c.home);
    if (c.want == nullptr) {
      EXPECT_THAT(s, test::IsOk());
    } else {
      EXPECT_THAT(s, test::StatusIs(c.want));
    }
    if (c.env.contains("CLAUDE_CONFIG_DIR") && c.want != nullptr &&
        std::string_view(c.want).starts_with("CLAUDE")) {
      EXPECT_THAT(ToolConfigDir(env, "claude", "CLAUDE_CONFIG_DIR", ".claude"),
                  test::StatusIs(HasSubstr("claude: CLAUDE_CONFIG_DIR=\"cfg\"")));
    }
  }
}

TEST(CommandTest, Lines) {
  struct Case {
    const char* home;
    const char* slug;
    const char* event;
    const char* want;  // nullptr: refused.
  };
  const Case cases[] = {
      {"/home/dev/.tolvin", "cursor", "stop",
       "/home/dev/.tolvin/bin/tolvin hooks capture cursor stop"},
      {"/home/dev x/.tolvin", "cursor", "stop",
       "'/home/dev x/.tolvin/bin/tolvin' hooks capture cursor stop"},
      {"/home/o'neil/.tolvin", "claude-code", "Stop",
       "'/home/o'\\''neil/.tolvin/bin/tolvin' hooks capture claude-code Stop"},
      {"/h", "a;b", "Stop", nullptr},
      {"/h", "codex", "$(id)", nullptr},
      {"/h", "codex", "two words", nullptr},
      {"/h", "", "Stop", nullptr},
      {"/h", "codex", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slug) + " " + c.event);
    Result<std::string> got = Command(c.home, c.slug, c.event);
    if (c.want == nullptr) {
      EXPECT_THAT(got, test::StatusIs(HasSubstr("hooks: unsafe capture command word")));
    } else {
      ASSERT_THAT(got, test::IsOk());
      EXPECT_EQ(*got, c.want);
    }
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string managed, ManagedCommandFor("cursor", "stop"));
  EXPECT_EQ(managed, "/usr/local/bin/tolvin hooks capture cursor stop");
  EXPECT_THAT(ManagedCommandFor("cursor", "stop;rm"), test::StatusIs(HasSubstr("unsafe")));
}

TEST(SplitArgsTest, Table) {
  struct Case {
    const char* in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"  a\tb\nc\r d  ", {"a", "b", "c", "d"}},
      {"'a b' \"c d\"", {"a b", "c d"}},
      {"'' \"\" x", {"", "", "x"}},
      {"'a\\b'", {"a\\b"}},
      {"\"a\\\"b\\\\c\\x\"", {"a\"b\\cx"}},
      {"a\\ b c", {"a b", "c"}},
      {"\\", {""}},
      {"a;b", {"a;b"}},
      {"x 'unclosed word", {"x", "unclosed word"}},
      {"pre'quoted'post", {"prequotedpost"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SplitArgs(c.in), c.want);
  }
}

TEST(OwnsTest, CommandLines) {
  struct Case {
    const char* line;
    const char* slug;
    bool want;
  };
  const Case cases[] = {
      {"'/home/dev x/.tolvin/bin/tolvin' hooks capture claude-code Stop", "claude-code", true},
      {"'/home/dev x/.tolvin/bin/tolvin' hooks capture claude-code Stop", "codex", false},
      {"tolvin hooks capture", "claude-code", false},
      {"tolvin hooks capture", "", false},
      {"/usr/local/bin/tolvin hooks capture cursor stop", "cursor", true},
      {"./tolvin hooks capture cursor", "cursor", true},
      {"/opt/x/bin/tolvin-dev hooks capture cursor stop", "cursor", false},
      {"/usr/bin/tolvin.sh hooks capture cursor stop", "cursor", false},
      {"tolvin hooks run cursor stop", "cursor", false},
      {"echo tolvin hooks capture cursor", "cursor", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.slug);
    EXPECT_EQ(OwnsFor(c.line, c.slug), c.want);
  }
  EXPECT_TRUE(OwnsExecFor("/h/bin/tolvin", {"hooks", "capture", "codex"}, "codex"));
  EXPECT_TRUE(OwnsExecFor("tolvin", {"hooks", "capture", "codex", "Stop", "x"}, "codex"));
  EXPECT_FALSE(OwnsExecFor("/h/bin/tolvin", {"hooks", "capture"}, "codex"));
  EXPECT_FALSE(OwnsExecFor("/h/bin/tolvin", {"hooks", "capture", "cursor"}, "codex"));
  EXPECT_FALSE(OwnsExecFor("/h/bin/tolvin/", {"hooks", "capture", "codex"}, "codex"));
}

TEST(PresentTest, DirectoryOrExecutable) {
  test::TempDir dir;
  test::WriteFile(dir / "bin" / "claude", "#!/bin/sh\n", 0755);
  test::WriteFile(dir / "bin" / "plain", "", 0644);
  test::WriteFile(dir / "file", "");
  const std::string path = (dir / "none").string() + ":" + (dir / "bin").string();
  EXPECT_FALSE(Present("", "", path));
  EXPECT_TRUE(Present(dir.path().string(), "", ""));
  EXPECT_FALSE(Present((dir / "file").string(), "", ""));
  EXPECT_FALSE(Present((dir / "missing").string(), "", path));
  EXPECT_TRUE(Present((dir / "missing").string(), "claude", path));
  EXPECT_FALSE(Present("", "plain", path));
}

}  // namespace
}  // namespace tolvin::hooks
