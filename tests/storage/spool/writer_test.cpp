#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"
#include "storage/spool/spool.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::spool {
namespace {

using namespace std::chrono_literals;
using test::ModeOf;
using test::ReadFile;
using test::TempDir;

const std::regex kSpoolKeyPattern("^[0-9]{19}-[0-9a-f]+-[0-9a-f]{8}$");

// Names in `dir`, hidden ones included.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

Entry SampleEntry(std::string key = "0000000000000000001-1-0000abcd") {
  return Entry{.key = std::move(key),
               .tool = "claude-code",
               .event = "PreToolUse",
               .capture_ns = 5,
               .payload = "{\"tool_name\":\"Read\"}\n",
               .disk = {{.path = "/a", .content = "A"}}};
}

DropMarker ReadMarker(const fs::path& path) {
  Result<DropMarker> m = DecodeDropMarker(ReadFile(path));
  TOLVIN_EXPECT_OK(m);
  return m.ok() ? *m : DropMarker{};
}

class WriterTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  fs::path dir_ = tmp_ / "spool";
  void SetUp() override { TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(dir_)); }
};

TEST_F(WriterTest, WritesAWholePrivateEntryAndNothingElse) {
  Writer w(dir_);
  const Entry e = SampleEntry();
  TOLVIN_ASSERT_OK(w.Append(e));

  const fs::path file = dir_ / (e.key + ".ev");
  EXPECT_EQ(Names(dir_), std::set<std::string>{e.key + ".ev"});
  EXPECT_EQ(ModeOf(file), 0600);
  EXPECT_EQ(ReadFile(file), *Encode(e));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Entry back, Decode(ReadFile(file)));
  EXPECT_EQ(back, e);
}

TEST_F(WriterTest, KeylessEntryGetsOneKeyForFileAndHeader) {
  Writer w(dir_);
  Entry e = SampleEntry("");
  TOLVIN_ASSERT_OK(w.Append(e));
  const std::set<std::string> names = Names(dir_);
  ASSERT_EQ(names.size(), 1u);
  const std::string key = Stem(*names.begin());
  EXPECT_TRUE(std::regex_match(key, kSpoolKeyPattern)) << key;
  TOLVIN_ASSERT_OK_AND_ASSIGN(Entry back, Decode(ReadFile(dir_ / *names.begin())));
  EXPECT_EQ(back.key, key);
  e.key = key;
  EXPECT_EQ(back, e);
}

TEST_F(WriterTest, KeylessEntryThatFailsNamesItsMarkerWithTheNewKey) {
  Writer w(dir_,
           FileOps{.commit = [](const fs::path&, const fs::path&) { return ErrnoStatus(EXDEV); }});
  ASSERT_THAT(w.Append(SampleEntry("")), testing::Not(test::IsOk()));
  const std::set<std::string> names = Names(dir_);
  ASSERT_EQ(names.size(), 1u);
  const std::string name = *names.begin();
  ASSERT_TRUE(name.ends_with(".drop")) << name;
  EXPECT_TRUE(std::regex_match(Stem(name), kSpoolKeyPattern)) << name;
  EXPECT_EQ(ReadMarker(dir_ / name).key, Stem(name));
}

TEST_F(WriterTest, CreatesAMissingSpoolDirectory) {
  const fs::path missing = tmp_ / "home" / "run" / "spool";
  Writer w(missing);
  const Entry e = SampleEntry();
  TOLVIN_ASSERT_OK(w.Append(e));
  EXPECT_EQ(ModeOf(missing), 0700);
  EXPECT_EQ(ReadFile(missing / (e.key + ".ev")), *Encode(e));
}

TEST_F(WriterTest, MissingDirectoryThatCannotBeCreatedFailsWithoutMarker) {
  test::WriteFile(tmp_ / "file", "x");
  const fs::path dir = tmp_ / "file" / "spool";
  // Staging reports the directory missing, so the writer tries to create it.
  Writer w(dir, FileOps{.stage = [](const fs::path& target, std::string_view,
                                    mode_t) -> Result<fs::path> {
             return Errorf("atomicfile: create temp in {}: {}", target.parent_path().string(),
                           ErrnoStatus(ENOENT));
           }});
  Status s = w.Append(SampleEntry());
  ASSERT_THAT(s, testing::Not(test::IsOk()));
  EXPECT_TRUE(s.message().starts_with("spool: ensure dir " + dir.string() + ": osfs: create "))
      << s.message();
  EXPECT_FALSE(AppendError::Find(s).has_value());
  EXPECT_EQ(Names(tmp_.path()), (std::set<std::string>{"file", "spool"}));
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(WriterTest, ExistingDirectoryIsUsedAsItIs) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0750), 0);
  Writer w(dir_);
  TOLVIN_ASSERT_OK(w.Append(SampleEntry()));
  EXPECT_EQ(ModeOf(dir_), 0750);
}

TEST_F(WriterTest, FailedCommitLeavesOnlyAMarker) {
  std::vector<fs::path> staged;
  Writer w(dir_, FileOps{.stage =
                             [&](const fs::path& target, std::string_view data, mode_t mode) {
                               Result<fs::path> t = atomicfile::Stage(target, data, mode);
                               if (t.ok()) staged.push_back(*t);
                               return t;
                             },
                         .commit =
                             [](const fs::path& temp, const fs::path& target) {
                               return Errorf("atomicfile: rename into place {}: {}",
                                             target.string(),
                                             osfs::PathError("rename", temp, EXDEV));
                             }});
  const Entry e = SampleEntry();
  Status s = w.Append(e);
  ASSERT_THAT(s, testing::Not(test::IsOk()));
  EXPECT_TRUE(s.message().starts_with("spool: append entry (1 attempts): atomicfile: rename "))
      << s.message();
  EXPECT_TRUE(s.Is(EXDEV));
  std::optional<AppendError> ae = AppendError::Find(s.Wrap("hook"));
  ASSERT_TRUE(ae.has_value());
  EXPECT_EQ(ae->attempts, 1);
  EXPECT_TRUE(ae->err.message().starts_with("atomicfile: rename into place "));

  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(Names(dir_), std::set<std::string>{e.key + ".drop"});
  const fs::path marker = dir_ / (e.key + ".drop");
  EXPECT_EQ(ModeOf(marker), 0600);
  const DropMarker m = ReadMarker(marker);
  EXPECT_EQ(m, (DropMarker{.key = e.key,
                           .tool = "claude-code",
                           .event = "PreToolUse",
                           .attempts = 1,
                           .error = s.message()}));
  // No "reason" for a write failure: exact bytes.
  EXPECT_EQ(ReadFile(marker), R"({"key":")" + e.key +
                                  R"(","tool":"claude-code","event":"PreToolUse","attempts":1,)"
                                  R"("error":")" +
                                  s.message() + R"("})");
}

TEST_F(WriterTest, FailedStagingMarksZeroAttempts) {
  Writer w(dir_,
           FileOps{.stage = [](const fs::path&, std::string_view, mode_t) -> Result<fs::path> {
             return Errorf("atomicfile: write temp for x: {}", ErrnoStatus(ENOSPC));
           }});
  const Entry e = SampleEntry();
  Status s = w.Append(e);
  ASSERT_THAT(s, testing::Not(test::IsOk()));
  EXPECT_EQ(s.message(),
            "spool: stage entry: atomicfile: write temp for x: no space left on device");
  EXPECT_TRUE(s.Is(ENOSPC));
  ASSERT_TRUE(AppendError::Find(s).has_value());
  EXPECT_EQ(AppendError::Find(s)->attempts, 0);

  EXPECT_EQ(Names(dir_), std::set<std::string>{e.key + ".drop"});
  const DropMarker m = ReadMarker(dir_ / (e.key + ".drop"));
  EXPECT_EQ(m.attempts, 0);
  EXPECT_EQ(m.error, s.message());
  EXPECT_EQ(m.reason, "hook_no_space");
}

// A marker names the cause the loss tally would have counted the firing
// under, so that a cause is counted under one reason whether the hook left
// a marker or could only count it in the tally.
TEST_F(WriterTest, AMarkerNamesTheCauseTheTallyCountsApart) {
  struct Case {
    const char* name;
    int stage_errno;
    std::string want_reason;
  };
  const Case cases[] = {
      {"full disk", ENOSPC, "hook_no_space"},
      {"over quota", EDQUOT, "hook_no_space"},
      {"immutable spool", EPERM, "hook_spool_unwritable"},
      {"no permission", EACCES, "hook_spool_unwritable"},
      {"read-only file system", EROFS, "hook_spool_unwritable"},
      {"anything else", EIO, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w(
        dir_, FileOps{.stage = [&](const fs::path&, std::string_view, mode_t) -> Result<fs::path> {
          return Errorf("open {}/.atomicfile-*.tmp: {}", dir_.string(), ErrnoStatus(c.stage_errno));
        }});
    const Entry e = SampleEntry();
    EXPECT_THAT(w.Append(e), testing::Not(test::IsOk()));
    EXPECT_EQ(ReadMarker(dir_ / (e.key + ".drop")).reason, c.want_reason);
    for (const auto& f : fs::directory_iterator(dir_)) fs::remove(f.path());
  }
}

// A firing that can be neither spooled nor marked (the disk is full, the
// spool refuses files) is counted in the loss tally beside the spool, by its
// cause; the tally the daemon made in advance is rewritten in place, at one
// length, so counting needs no new space. A marker that could be written
// counts nothing there: the marker is the count.
TEST_F(WriterTest, AFiringThatCannotBeSpooledNorMarkedIsTalliedByCause) {
  struct Case {
    const char* name;
    int stage_errno;
    int marker_errno;  // 0: the marker is written.
    LossTally want;
  };
  const Case cases[] = {
      {"full disk", ENOSPC, ENOSPC, {.no_space = 1}},
      {"over quota", EDQUOT, EDQUOT, {.no_space = 1}},
      {"immutable spool", EPERM, EPERM, {.not_writable = 1}},
      {"read-only file system", EROFS, EROFS, {.not_writable = 1}},
      {"no permission", EACCES, EACCES, {.not_writable = 1}},
      {"anything else", EIO, EIO, {.other = 1}},
      {"the marker is written", ENOSPC, 0, {}},
  };
  const fs::path tally = LossTallyPath(dir_);
  EXPECT_EQ(tally, tmp_ / "spool.lost");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tally);
    TOLVIN_ASSERT_OK(PrepareLossTally(tally));
    const std::uintmax_t size = fs::file_size(tally);
    FileOps ops{.stage = [&](const fs::path&, std::string_view, mode_t) -> Result<fs::path> {
                  return ErrnoStatus(c.stage_errno);
                },
                .write = [&](const fs::path& target, std::string_view data, mode_t mode) -> Status {
                  if (c.marker_errno != 0) return ErrnoStatus(c.marker_errno);
                  return atomicfile::Write(target, data, mode);
                }};
    Writer w(dir_, ops);
    EXPECT_THAT(w.Append(SampleEntry()), testing::Not(test::IsOk()));
    TOLVIN_ASSERT_OK_AND_ASSIGN(LossTally got, ReadLossTally(tally));
    EXPECT_EQ(got.id.size(), 16u);
    got.id.clear();
    EXPECT_EQ(got, c.want);
    // A timeout marker that cannot be written counts the same way.
    w.Mark(DropMarker{.tool = "claude-code", .event = "Stop", .reason = "hook_timeout"});
    TOLVIN_ASSERT_OK_AND_ASSIGN(got, ReadLossTally(tally));
    got.id.clear();
    const LossTally twice{.no_space = 2 * c.want.no_space,
                          .not_writable = 2 * c.want.not_writable,
                          .other = 2 * c.want.other};
    EXPECT_EQ(got, twice);
    EXPECT_EQ(fs::file_size(tally), size);  // Rewritten in place.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
  }
}

// A firing that reaches neither the spool, its marker nor the loss tally
// (the spool and the tally both refuse writes) is noted as one line in the
// hooks' error log, the last place left; nothing the tool passed can break
// that line, and the log stops growing at its bound.
TEST_F(WriterTest, AFiringThatReachesNoCounterIsNotedInTheErrorLog) {
  const fs::path note = tmp_ / "logs" / "hook-errors.log";
  fs::create_directories(note.parent_path());
  fs::create_directories(LossTallyPath(dir_));  // A tally that cannot be opened for writing.
  FileOps ops{.stage = [](const fs::path&, std::string_view, mode_t) -> Result<fs::path> {
                return Errorf("open spool/.atomicfile-*.tmp: {}", ErrnoStatus(EPERM));
              },
              .write = [](const fs::path&, std::string_view, mode_t) -> Status {
                return ErrnoStatus(EPERM);
              }};
  Writer w(dir_, ops, note);
  Entry e = SampleEntry();
  e.tool = "co\ndex";
  e.event = "Stop\r\n2026-01-01T00:00:00Z forged line";
  EXPECT_THAT(w.Append(e), testing::Not(test::IsOk()));
  w.Mark(DropMarker{.tool = "claude-code", .event = "Stop", .reason = "hook_timeout"});
  const std::string text = test::ReadFile(note);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], testing::HasSubstr(std::string(kUncountedNoteText)));
  EXPECT_THAT(lines[0],
              testing::HasSubstr("(tool co?dex, event Stop??2026-01-01T00:00:00Z forged"));
  EXPECT_THAT(lines[0], testing::HasSubstr("operation not permitted"));
  EXPECT_THAT(lines[1], testing::HasSubstr("(tool claude-code, event Stop)"));
  EXPECT_EQ(test::ModeOf(note), 0600u);

  // A tally that counts leaves no note.
  fs::remove(LossTallyPath(dir_));
  TOLVIN_ASSERT_OK(PrepareLossTally(LossTallyPath(dir_)));
  EXPECT_THAT(w.Append(SampleEntry()), testing::Not(test::IsOk()));
  EXPECT_EQ(test::ReadFile(note), text);

  // At its bound the log is left as it is.
  fs::remove(LossTallyPath(dir_));
  fs::create_directories(LossTallyPath(dir_));
  fs::resize_file(note, kUncountedNoteMaxBytes);
  EXPECT_THAT(w.Append(SampleEntry()), testing::Not(test::IsOk()));
  EXPECT_EQ(fs::file_size(note), static_cast<std::uintmax_t>(kUncountedNoteMaxBytes));
}

// Hooks count at once from many processes; the lock keeps every count.
TEST_F(WriterTest, ConcurrentLossesAreAllCounted) {
  const fs::path tally = LossTallyPath(dir_);
  TOLVIN_ASSERT_OK(PrepareLossTally(tally));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) CountLoss(dir_, LossCause::kNoSpace);
    });
  }
  for (std::thread& t : threads) t.join();
  TOLVIN_ASSERT_OK_AND_ASSIGN(LossTally got, ReadLossTally(tally));
  const std::string id = got.id;
  EXPECT_EQ(got, (LossTally{.id = id, .no_space = 400}));
  // A damaged tally is made whole again by the daemon and by the next count.
  test::WriteFile(tally, "junk", 0600);
  EXPECT_THAT(ReadLossTally(tally), testing::Not(test::IsOk()));
  TOLVIN_ASSERT_OK(PrepareLossTally(tally));
  TOLVIN_ASSERT_OK_AND_ASSIGN(got, ReadLossTally(tally));
  EXPECT_NE(got.id, id);  // Another tally.
  EXPECT_EQ(got, (LossTally{.id = got.id}));
}

// A tally written before the count of firings skipped for want of a daemon
// existed still reads, with that count 0; the daemon writes it out at full
// length, counts kept, so a hook can count in it on a full disk.
TEST_F(WriterTest, ATallyOfTheOlderFormReadsAndIsWrittenOutWhole) {
  const fs::path tally = LossTallyPath(dir_);
  const std::string old_form =
      "tolvin spool losses v1 00000000000000ab\n"
      "no_space 00000000000000000002\n"
      "not_writable 00000000000000000000\n"
      "other 00000000000000000001\n";
  test::WriteFile(tally, old_form, 0600);
  TOLVIN_ASSERT_OK_AND_ASSIGN(LossTally got, ReadLossTally(tally));
  EXPECT_EQ(got, (LossTally{.id = "00000000000000ab", .no_space = 2, .other = 1}));
  TOLVIN_ASSERT_OK(PrepareLossTally(tally));
  EXPECT_EQ(test::ReadFile(tally), EncodeLossTally(got));
  CountLoss(dir_, LossCause::kDaemonDown);
  TOLVIN_ASSERT_OK_AND_ASSIGN(got, ReadLossTally(tally));
  EXPECT_EQ(got,
            (LossTally{.id = "00000000000000ab", .no_space = 2, .other = 1, .daemon_down = 1}));
}

TEST_F(WriterTest, MarkerTextsAreCutToTheirByteLimits) {
  // A 600-byte error ending in a three-byte character that straddles byte
  // 512; a 70-byte tool.
  const std::string cause = std::string(509 - 20, 'e') + "\xe2\x82\xac" + std::string(108, 'f');
  Writer w(dir_, FileOps{.stage = [&](const fs::path&, std::string_view,
                                      mode_t) -> Result<fs::path> { return Status(cause); }});
  Entry e = SampleEntry();
  e.tool = std::string(70, 't');
  e.event = "\xc3\xa9" + std::string(68, 'v');  // "é" then 68 bytes: 70.
  const Status s = w.Append(e);
  ASSERT_EQ(s.message().size(), 20 + cause.size());  // "spool: stage entry: " is 20 bytes.

  const std::string raw = ReadFile(dir_ / (e.key + ".drop"));
  const DropMarker m = ReadMarker(dir_ / (e.key + ".drop"));
  EXPECT_EQ(m.tool, std::string(64, 't'));
  EXPECT_EQ(m.event, "\xc3\xa9" + std::string(62, 'v'));
  // The euro sign would end at byte 512: kept whole.
  EXPECT_EQ(m.error, s.message().substr(0, 512));
  EXPECT_EQ(raw.find("\\ufffd"), std::string::npos);

  // Cut inside the character: it is dropped whole, never split.
  const std::string split = std::string(511, 'e') + "\xe2\x82\xac";
  Result<std::string> json = EncodeDropMarker(DropMarker{.key = "k", .error = split});
  TOLVIN_ASSERT_OK(json);
  TOLVIN_ASSERT_OK_AND_ASSIGN(DropMarker back, DecodeDropMarker(*json));
  EXPECT_EQ(back.error, std::string(511, 'e'));
}

TEST(DropMarkerTest, TimeoutMarkerIsCutAndKeepsItsMemberOrder) {
  Result<std::string> raw = EncodeDropMarker(DropMarker{.key = "k",
                                                        .tool = "codex",
                                                        .event = "PostToolUse",
                                                        .attempts = 0,
                                                        .error = std::string(kTimeoutError),
                                                        .reason = std::string(kReasonHookTimeout),
                                                        .stuck_at = std::string(200, 's'),
                                                        .wait = "sleep"});
  TOLVIN_ASSERT_OK(raw);
  TOLVIN_ASSERT_OK_AND_ASSIGN(DropMarker back, DecodeDropMarker(*raw));
  EXPECT_EQ(back, (DropMarker{.key = "k",
                              .tool = "codex",
                              .event = "PostToolUse",
                              .attempts = 0,
                              .error = "hook self-kill: capture budget elapsed",
                              .reason = "hook_timeout",
                              .stuck_at = std::string(160, 's'),
                              .wait = "sleep"}));
  EXPECT_TRUE(raw->starts_with(
      R"({"key":"k","tool":"codex","event":"PostToolUse","attempts":0,"error":"hook self-kill: capture budget elapsed","reason":"hook_timeout","stuck_at":")"))
      << *raw;
  EXPECT_TRUE(raw->ends_with(R"(","wait":"sleep"})")) << *raw;
}

TEST(NoopTest, AcceptsEverythingAndIsNoSpoolWriter) {
  Noop noop;
  EntryAppender& a = noop;
  TOLVIN_EXPECT_OK(a.Append(SampleEntry()));
  EXPECT_EQ(a.spool_writer(), nullptr);

  TempDir tmp;
  Writer w(tmp.path());
  EntryAppender& b = w;
  EXPECT_EQ(b.spool_writer(), &w);
}

TEST(AppendErrorTest, TextAndChain) {
  const Status cause = ErrnoStatus(EACCES);
  const AppendError stage{.attempts = 0, .err = cause};
  const AppendError commit{.attempts = 1, .err = cause};
  EXPECT_EQ(stage.ToStatus().message(), "spool: stage entry: permission denied");
  EXPECT_EQ(commit.ToStatus().message(), "spool: append entry (1 attempts): permission denied");
  const Status wrapped = Errorf("hook: {}", commit.ToStatus());
  EXPECT_TRUE(wrapped.Is(EACCES));
  ASSERT_TRUE(AppendError::Find(wrapped).has_value());
  EXPECT_EQ(AppendError::Find(wrapped)->attempts, 1);
  EXPECT_EQ(AppendError::Find(wrapped)->err.message(), "permission denied");
  EXPECT_FALSE(AppendError::Find(Status("spool: append entry (1 attempts): x")).has_value());
  EXPECT_FALSE(AppendError::Find(OkStatus()).has_value());
}

// The attempt count travels with the error, whatever its text and however
// it is wrapped.
TEST(AppendErrorTest, AttemptsSurviveEveryWrapping) {
  const Status cause("spool: stage entry: looks like another error");
  for (int attempts : {0, 1, 2, 41}) {
    SCOPED_TRACE(attempts);
    const Status s = AppendError{.attempts = attempts, .err = cause}.ToStatus();
    for (const Status& wrapped :
         {s, s.Wrap("hook"), Errorf("a: {}", Errorf("b: {}", s)), s.WithExitCode(3)}) {
      std::optional<AppendError> found = AppendError::Find(wrapped);
      ASSERT_TRUE(found.has_value()) << wrapped.message();
      EXPECT_EQ(found->attempts, attempts);
      EXPECT_EQ(found->err.message(), cause.message());
    }
  }
}

// Readers of the directory see every entry whole or not at all, even while
// large entries are being written.
TEST_F(WriterTest, ConcurrentReaderNeverSeesAPartialEntry) {
  constexpr int kEntries = 12;
  std::atomic<bool> done{false};
  std::jthread writer([&] {
    Writer w(dir_);
    for (int i = 0; i < kEntries; ++i) {
      Entry e{.tool = "cursor",
              .event = "afterFileEdit",
              .payload = std::string(512 * 1024, static_cast<char>('a' + i)),
              .disk = {{.path = "f", .content = std::string(256 * 1024, 'z')}}};
      TOLVIN_EXPECT_OK(w.Append(e));
    }
    done = true;
  });
  std::set<std::string> seen;
  for (;;) {
    const bool finished = done;  // Read before listing: the last scan sees everything.
    for (const std::string& name : Names(dir_)) {
      if (!name.ends_with(".ev") || seen.count(name)) continue;
      TOLVIN_ASSERT_OK_AND_ASSIGN(Entry e, Decode(ReadFile(dir_ / name)));
      ASSERT_EQ(e.payload.size(), 512u * 1024);
      ASSERT_EQ(e.payload.find_first_not_of(e.payload[0]), std::string::npos);
      ASSERT_EQ(e.disk.at(0).content, std::string(256 * 1024, 'z'));
      EXPECT_EQ(ModeOf(dir_ / name), 0600);
      seen.insert(name);
    }
    if (finished) break;
  }
  writer.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kEntries));
  for (const std::string& name : Names(dir_)) EXPECT_TRUE(name.ends_with(".ev")) << name;
}

void SetAge(const fs::path& p, std::chrono::seconds age) {
  const auto t = std::chrono::system_clock::now() - age;
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const timespec ts[2] = {{.tv_sec = ns / 1'000'000'000, .tv_nsec = ns % 1'000'000'000},
                          {.tv_sec = ns / 1'000'000'000, .tv_nsec = ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(SweepTempTest, RemovesOnlyOldTemporaryFiles) {
  TempDir dir;
  test::WriteFile(dir / ".atomicfile-1.tmp", "old");
  test::WriteFile(dir / ".atomicfile-2.tmp", "young");
  fs::create_directory(dir / "x.tmp");
  test::WriteFile(dir / "0000000000000000001-1-00000000.ev", "entry");
  SetAge(dir / ".atomicfile-1.tmp", 6min);
  SetAge(dir / ".atomicfile-2.tmp", 1min);
  SetAge(dir / "x.tmp", 6min);
  SetAge(dir / "0000000000000000001-1-00000000.ev", 6min);

  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, SweepTemp(dir.path(), 5min));
  EXPECT_EQ(n, 1);
  const std::set<std::string> left = {".atomicfile-2.tmp", "x.tmp",
                                      "0000000000000000001-1-00000000.ev"};
  EXPECT_EQ(Names(dir.path()), left);

  // An explicit clock: a time exactly at the cutoff counts as old.
  struct stat st {};
  ASSERT_EQ(::stat((dir / ".atomicfile-2.tmp").c_str(), &st), 0);
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  EXPECT_EQ(*SweepTempAt(dir.path(), 5min, mtime + 5min - 1ns), 0);
  EXPECT_EQ(*SweepTempAt(dir.path(), 5min, mtime + 5min), 1);
}

TEST(SweepTempTest, MissingDirectoryIsEmptyAndOtherFailuresAreErrors) {
  TempDir dir;
  TOLVIN_ASSERT_OK_AND_ASSIGN(int missing, SweepTemp(dir / "absent", 5min));
  EXPECT_EQ(missing, 0);

  test::WriteFile(dir / "file", "x");
  Result<int> bad = SweepTemp(dir / "file", 5min);
  ASSERT_THAT(bad, testing::Not(test::IsOk()));
  EXPECT_TRUE(
      bad.status().message().starts_with("spool: read dir " + (dir / "file").string() + ": "))
      << bad.status().message();
  EXPECT_TRUE(bad.status().Is(ENOTDIR));
}

}  // namespace
}  // namespace tolvin::spool
