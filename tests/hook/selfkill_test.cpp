#include "hook/selfkill.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log.h"
#include "storage/spool/drainer.h"
#include "storage/spool/spool.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::hook {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

std::vector<fs::path> Files(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

TEST(FormatWhereTest, BaseNameLineFunction) {
  char buf[160];
  Where w{"/src/x/hook/hook.cpp", 42, "hook.Run", ""};
  EXPECT_EQ(std::string(buf, FormatWhere(w, buf, sizeof buf)), "hook.cpp:42 hook.Run");
  char small[6];
  EXPECT_EQ(std::string(small, FormatWhere(w, small, sizeof small)), "hook.c");
  Where no_file{"", 1, "f", ""};
  EXPECT_EQ(FormatWhere(no_file, buf, sizeof buf), 0u);
}

// The marker written from the signal handler reads back as the spool's own
// time-out marker.
TEST(TimeoutRecorderTest, WritesTheSpoolsMarker) {
  test::TempDir tmp;
  const fs::path dir = tmp / "spool";
  fs::create_directories(dir);
  spool::Writer writer(dir);
  struct Case {
    std::string tool;
    std::string event;
  };
  const Case cases[] = {
      {"claude-code", "Stop"},
      {"", ""},
      // Escapes and the 64-byte cut come from the spool's encoder.
      {"t\"o<o>l\n\\", std::string(70, 'e')},
      {"caf\xC3\xA9", std::string(63, 'x') + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    for (const fs::path& p : Files(dir)) fs::remove(p);
    SignalSafeFunc record = TimeoutRecorder(writer, c.tool, c.event);
    ASSERT_NE(record, nullptr);
    TOLVIN_HOOK_AT("test.Record", "IO wait");
    record();
    std::vector<fs::path> files = Files(dir);
    ASSERT_EQ(files.size(), 1u) << "no temporary may be left";
    const std::string name = files[0].filename();
    EXPECT_THAT(name, MatchesRegex("[0-9]{19}-[0-9a-f]+-[0-9a-f]{8}\\.drop"));
    EXPECT_EQ(test::ModeOf(files[0]), 0600);
    TOLVIN_ASSERT_OK_AND_ASSIGN(spool::DropMarker got,
                                spool::DecodeDropMarker(test::ReadFile(files[0])));
    Result<spool::DropMarker> want = spool::DecodeDropMarker(*spool::EncodeDropMarker({
        .key = name.substr(0, name.size() - 5),
        .tool = c.tool,
        .event = c.event,
        .attempts = 0,
        .error = std::string(spool::kTimeoutError),
        .reason = std::string(spool::kReasonHookTimeout),
        .stuck_at =
            "selfkill_test.cpp:" + std::to_string(current_where.load()->line) + " test.Record",
        .wait = "IO wait",
    }));
    TOLVIN_ASSERT_OK(want);
    EXPECT_EQ(got, *want);
    auto [nanos, ok] = spool::FireNanos(got.key);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(static_cast<double>(nanos),
                static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()),
                60e9);
  }
}

TEST(TimeoutRecorderTest, OnlyForTheSpoolWriter) {
  spool::Noop noop;
  EXPECT_EQ(TimeoutRecorder(noop, "codex", "Stop"), nullptr);
}

// A time-out is never lost quietly: a missing spool directory is made again
// (private) for its marker, as the writer makes it for an entry, and a
// marker that still cannot be written is counted in the loss tally.
TEST(TimeoutRecorderTest, AMarkerThatCannotBeWrittenIsStillCounted) {
  test::TempDir tmp;
  {
    spool::Writer writer(tmp / "gone");
    SignalSafeFunc record = TimeoutRecorder(writer, "copilot", "postToolUse");
    ASSERT_NE(record, nullptr);
    record();
    ASSERT_TRUE(fs::is_directory(tmp / "gone"));
    EXPECT_EQ(test::ModeOf(tmp / "gone") & 077, 0);
    std::vector<fs::path> files = Files(tmp / "gone");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".drop");
  }
  {
    // A file where the spool directory belongs: no marker can be written.
    test::WriteFile(tmp / "blocked", "", 0600);
    TOLVIN_ASSERT_OK(spool::PrepareLossTally(spool::LossTallyPath(tmp / "blocked")));
    spool::Writer writer(tmp / "blocked");
    SignalSafeFunc record = TimeoutRecorder(writer, "copilot", "postToolUse");
    ASSERT_NE(record, nullptr);
    record();
    record();
    TOLVIN_ASSERT_OK_AND_ASSIGN(spool::LossTally t,
                                spool::ReadLossTally(spool::LossTallyPath(tmp / "blocked")));
    EXPECT_EQ(t.other, 2);
    EXPECT_EQ(t.Total(), 2);
  }
  {
    // An immutable spool (chattr +i) refuses the marker: counted as a spool
    // that is not writable.
    const fs::path dir = tmp / "immutable";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    TOLVIN_ASSERT_OK(spool::PrepareLossTally(spool::LossTallyPath(dir)));
    const std::string chattr = "chattr +i '" + dir.string() + "' 2>/dev/null";
    if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "chattr +i is not permitted here";
    struct Mutable {
      fs::path dir;
      ~Mutable() { (void)std::system(("chattr -i '" + dir.string() + "'").c_str()); }
    } restore{dir};
    spool::Writer writer(dir);
    SignalSafeFunc record = TimeoutRecorder(writer, "copilot", "postToolUse");
    ASSERT_NE(record, nullptr);
    record();
    TOLVIN_ASSERT_OK_AND_ASSIGN(spool::LossTally t,
                                spool::ReadLossTally(spool::LossTallyPath(dir)));
    EXPECT_EQ(t.not_writable, 1);
    EXPECT_TRUE(Files(dir).empty());
  }
}

fs::path* marker_path = nullptr;
void TouchMarker() {
  int fd = ::open(marker_path->c_str(), O_WRONLY | O_CREAT, 0600);
  ::close(fd);
}
void HangForever() {
  for (;;) ::pause();
}

using Clock = std::chrono::steady_clock;

TEST(SelfKillDeathTest, FiresRecordsAndExitsZero) {
  test::TempDir tmp;
  fs::path marker = tmp / "recorded";
  marker_path = &marker;
  const auto start = Clock::now();
  EXPECT_EXIT(
      {
        SelfKill kill({.deadline = 200ms, .wait = 100ms, .recorder = TouchMarker});
        HangForever();
      },
      ::testing::ExitedWithCode(0), "");
  // It fired (the recorder ran, the process exited 0), and not before its
  // deadline: a floor, which no load can break.
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_GE(Clock::now() - start, 200ms);
}

TEST(SelfKillDeathTest, HungRecorderStillExits) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a signal's handler only once the call it came in
  // returns: the second alarm, meant to cut the hung recorder short, would
  // wait on a handler that never returns.
  GTEST_SKIP() << "a signal cannot cut a hung handler short under ThreadSanitizer";
#endif
  const auto start = Clock::now();
  EXPECT_EXIT(
      {
        SelfKill kill({.deadline = 100ms, .wait = 100ms, .recorder = HangForever});
        HangForever();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_GE(Clock::now() - start, 200ms);
}

// A disk that stalls the marker's own write: when the recorder's wait runs
// out, a marker whose bytes are all written still lands (unsynced), and a
// half-made one is removed; no temporary is left for the daemon to sweep.
TEST(SelfKillDeathTest, RecorderCutOffByASlowDiskLeavesNoTemporary) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a signal's handler only once the call it came in
  // returns: the second alarm, meant to cut the stalled recorder short,
  // would wait on a handler that never returns.
  GTEST_SKIP() << "a signal cannot cut a hung handler short under ThreadSanitizer";
#endif
  struct Case {
    MarkerStage stall;
    bool marker_lands;
  };
  for (const Case& c : {Case{MarkerStage::kOpened, false}, Case{MarkerStage::kWritten, true}}) {
    SCOPED_TRACE(static_cast<int>(c.stall));
    test::TempDir tmp;
    const fs::path dir = tmp / "spool";
    fs::create_directories(dir);
    EXPECT_EXIT(
        {
          spool::Writer writer(dir);
          stall_marker_at.store(c.stall);
          SelfKill kill({.deadline = 50ms,
                         .wait = 100ms,
                         .recorder = TimeoutRecorder(writer, "codex", "Stop")});
          HangForever();
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<fs::path> files = Files(dir);
    if (!c.marker_lands) {
      EXPECT_THAT(files, IsEmpty());
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].string().ends_with(".drop")) << files[0];
    EXPECT_EQ(test::ModeOf(files[0]), 0600);
    TOLVIN_ASSERT_OK_AND_ASSIGN(spool::DropMarker m,
                                spool::DecodeDropMarker(test::ReadFile(files[0])));
    EXPECT_EQ(m.reason, spool::kReasonHookTimeout);
    EXPECT_EQ(m.tool, "codex");
  }
}

class UnflushedTally final : public spool::Observer, public spool::UnflushedCounter {
 public:
  void OnDrop(const fs::path& path, spool::DropReason, const Status&) override {
    drops.push_back(path);
  }
  Status CountUnflushed(const fs::path& marker) override {
    unflushed.push_back(marker);
    return OkStatus();
  }
  spool::UnflushedCounter* unflushed_counter() override { return this; }

  std::vector<fs::path> drops;
  std::vector<fs::path> unflushed;
};

// Drains `dir`: `entry` alone is delivered, counted unflushed or not, and
// nothing is counted lost or left behind.
void ExpectDeliveredOnce(const fs::path& dir, const spool::Entry& entry, bool unflushed) {
  auto tally = std::make_shared<UnflushedTally>();
  spool::Drainer drainer(dir, log::Discard());
  drainer.WithObserver(tally);
  std::vector<spool::Entry> delivered;
  TOLVIN_ASSERT_OK(drainer.DrainBatch(10, [&](std::vector<spool::Entry> batch) {
    for (spool::Entry& e : batch) delivered.push_back(std::move(e));
    return OkStatus();
  }));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].key, entry.key);
  EXPECT_EQ(delivered[0].payload, entry.payload);
  EXPECT_THAT(tally->drops, IsEmpty());
  EXPECT_EQ(tally->unflushed.size(), unflushed ? 1u : 0u);
  EXPECT_THAT(Files(dir), IsEmpty());
}

// A disk under load keeps the entry's flush waiting past the capture's
// budget: the entry, whole, is renamed into place unflushed and delivered,
// its marker counted as such and not as a loss. An entry already renamed
// when the time runs out leaves no time-out marker either. A spool path of
// thousands of bytes fills most of the run's buffer (the prepared marker's
// directory, then the entry's target and temporary after it).
TEST(SelfKillDeathTest, EntryWaitingForItsFlushIsDelivered) {
  struct Case {
    const char* name;
    bool stall_flush;
    bool unflushed;
    bool long_dir;
  };
  for (const Case& c : {Case{"flush stalled past the budget", true, true, false},
                        Case{"time out after the rename", false, false, false},
                        Case{"flush stalled, long spool path", true, true, true},
                        Case{"time out after the rename, long spool path", false, false, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    fs::path dir = tmp / "spool";
    if (c.long_dir) {
      for (int i = 0; i < 14; ++i) dir /= std::string(200, static_cast<char>('a' + i));
    }
    fs::create_directories(dir);
    const spool::Entry entry{.key = spool::NewKey(),
                             .tool = "codex",
                             .event = "Stop",
                             .payload = R"({"hook_event_name":"Stop"})"};
    EXPECT_EXIT(
        {
          spool::Writer writer(dir, EntryFileOps());
          stall_entry_flush.store(c.stall_flush);
          // A stalled flush never ends, so the deadline comes during it; an
          // append that completes is followed by the test's own signal, so
          // that no slow machine brings the deadline before the rename.
          SelfKill kill({.deadline = c.stall_flush ? 50ms : 60s,
                         .wait = 100ms,
                         .recorder = TimeoutRecorder(writer, "codex", "Stop")});
          if (!writer.Append(entry).ok()) ::_exit(3);
          ::raise(SIGALRM);
          HangForever();
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> names;
    for (const fs::path& p : Files(dir)) names.push_back(p.filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {entry.key + ".ev"};
    if (c.unflushed) want.push_back(entry.key + ".unflushed");
    EXPECT_EQ(names, want) << "no time-out marker and no temporary";

    ExpectDeliveredOnce(dir, entry, c.unflushed);
  }
}

// An entry that could not be put in place (its name is taken by a
// directory) leaves its own drop marker, and the time-out that follows
// writes the time-out marker beside it, in the spool directory, wherever the
// entry's paths went in the run's buffer. The self-kill is armed over the
// append, as the hook arms it, with a deadline no slow machine reaches
// there; the test brings its signal once the entry has failed, and gives the
// recorder all the time it needs.
TEST(SelfKillDeathTest, TimeOutAfterAFailedEntryMarksTheSpool) {
  for (const bool long_dir : {false, true}) {
    SCOPED_TRACE(long_dir ? "long spool path" : "short spool path");
    test::TempDir tmp;
    fs::path dir = tmp / "spool";
    if (long_dir) {
      for (int i = 0; i < 14; ++i) dir /= std::string(200, static_cast<char>('a' + i));
    }
    const spool::Entry entry{.key = spool::NewKey(),
                             .tool = "codex",
                             .event = "Stop",
                             .payload = R"({"hook_event_name":"Stop"})"};
    fs::create_directories(dir / (entry.key + ".ev") / "taken");
    EXPECT_EXIT(
        {
          spool::Writer writer(dir, EntryFileOps());
          SelfKill kill(
              {.deadline = 60s, .wait = 60s, .recorder = TimeoutRecorder(writer, "codex", "Stop")});
          if (writer.Append(entry).ok()) ::_exit(3);
          ::raise(SIGALRM);
          HangForever();
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> reasons;
    for (const fs::path& p : Files(dir)) {
      if (!p.string().ends_with(".drop")) continue;
      TOLVIN_ASSERT_OK_AND_ASSIGN(spool::DropMarker m, spool::DecodeDropMarker(test::ReadFile(p)));
      reasons.push_back(m.reason);
    }
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons.size(), 2u);
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), std::string(spool::kReasonHookTimeout)),
              1);
    EXPECT_THAT(Files(dir / (entry.key + ".ev")), ElementsAre(dir / (entry.key + ".ev") / "taken"));
  }
}

// A time-out while the entry is being written counts the firing by its
// time-out marker alone: the half-written temporary goes with the hook, so
// the daemon's sweep of stale temporaries cannot count the firing again.
TEST(SelfKillDeathTest, TimeOutWhileTheEntryIsWrittenLeavesOnlyItsMarker) {
  test::TempDir tmp;
  const fs::path dir = tmp / "spool";
  fs::create_directories(dir);
  const spool::Entry entry{.key = spool::NewKey(),
                           .tool = "codex",
                           .event = "Stop",
                           .payload = R"({"hook_event_name":"Stop"})"};
  EXPECT_EXIT(
      {
        spool::Writer writer(dir, EntryFileOps());
        SelfKill kill(
            {.deadline = 50ms, .wait = 60s, .recorder = TimeoutRecorder(writer, "codex", "Stop")});
        // The temporary as far as the stalled write got with it.
        test::WriteFile(dir / (".atomicfile-" + entry.key + ".ev.tmp"), "{\"v\":", 0600);
        stall_entry_staging.store(true);
        (void)writer.Append(entry);
        ::_exit(3);  // The stalled write never returns.
      },
      ::testing::ExitedWithCode(0), "");
  const std::vector<fs::path> files = Files(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].string().ends_with(".drop"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(spool::DropMarker m,
                              spool::DecodeDropMarker(test::ReadFile(files[0])));
  EXPECT_EQ(m.reason, spool::kReasonHookTimeout);
}

// A time-out whose marker reaches neither the spool nor the loss tally is
// noted in the hooks' error log, from the handler itself.
TEST(SelfKillDeathTest, ATimeOutThatReachesNoCounterIsNoted) {
  test::TempDir tmp;
  test::WriteFile(tmp / "file", "x", 0600);
  const fs::path dir = tmp / "file" / "spool";  // Neither it nor its tally can be made.
  const fs::path note = tmp / "logs" / "hook-errors.log";
  fs::create_directories(note.parent_path());
  EXPECT_EXIT(
      {
        spool::Writer writer(dir, EntryFileOps(), note);
        SelfKill kill(
            {.deadline = 60s, .wait = 60s, .recorder = TimeoutRecorder(writer, "codex", "Stop")});
        ::raise(SIGALRM);
        HangForever();
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(note));
  const std::string text = test::ReadFile(note);
  EXPECT_NE(text.find(std::string(spool::kUncountedNoteText) + " (a hook that timed out)\n"),
            std::string::npos)
      << text;
}

// Where the hook, once a flusher holds its entry, tells the test the
// flusher's process id.
int flusher_pid_fd = -1;
void ExitTellingTheFlusher(int status, pid_t flusher) {
  (void)!::write(flusher_pid_fd, &flusher, sizeof flusher);
  ::_exit(status);
}

// The hook as a tool sees it, with its entry's flush left to a flusher: this
// process adopts the flusher once the hook (a death test's child) is gone.
class FlusherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_EQ(::pipe2(pids_, O_CLOEXEC | O_NONBLOCK), 0);
    flusher_pid_fd = pids_[1];
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ::close(pids_[0]);
    ::close(pids_[1]);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // The flusher the last hook started; 0 when it flushed its entry itself.
  pid_t Flusher() {
    pid_t pid = 0;
    if (::read(pids_[0], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return 0;
    return pid;
  }

  // The spool's file names, sorted.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const fs::path& p : Files(dir_)) names.push_back(p.filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir tmp_;
  const fs::path dir_ = tmp_ / "spool";
  const spool::Entry entry_{.key = spool::NewKey(),
                            .tool = "codex",
                            .event = "Stop",
                            .payload = R"({"hook_event_name":"Stop"})"};
  int pids_[2] = {-1, -1};
};

// The hook ends as soon as its entry's bytes are written, the tool's output
// (a pipe here) reaches its end, and the flusher renames the entry into place
// after the hook is gone: flushed, delivered, nothing counted unflushed.
TEST_F(FlusherTest, EntryLandsAfterTheHookIsGone) {
  EXPECT_EXIT(
      {
        spool::Writer writer(dir_, EntryFileOps());
        SelfKill kill(
            {.deadline = 60s, .wait = 100ms, .recorder = TimeoutRecorder(writer, "codex", "Stop")});
        detach_in_memory.store(true);
        DetachEntryFlush(ExitTellingTheFlusher);
        // Only the flusher comes back here.
        ::_exit(writer.Append(entry_).ok() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  const pid_t flusher = Flusher();
  ASSERT_GT(flusher, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(flusher, &status, 0), flusher);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Names(), std::vector<std::string>{entry_.key + ".ev"});
  ExpectDeliveredOnce(dir_, entry_, false);
}

// On a file system in memory a flush costs nothing, and the copy would: the
// hook renames its entry itself.
TEST_F(FlusherTest, InMemoryTheHookFlushesItself) {
  struct statfs shm {};
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  }
  char made[] = "/dev/shm/selfkill-test-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const fs::path dir = made;
  EXPECT_EXIT(
      {
        spool::Writer writer(dir, EntryFileOps());
        SelfKill kill({.deadline = 60s, .wait = 100ms});
        DetachEntryFlush(ExitTellingTheFlusher);
        ::_exit(writer.Append(entry_).ok() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Flusher(), 0);
  std::vector<std::string> names;
  for (const fs::path& p : Files(dir)) names.push_back(p.filename());
  fs::remove_all(dir);
  EXPECT_EQ(names, std::vector<std::string>{entry_.key + ".ev"});
}

// A flush that does not end: the flusher, in a session of its own with
// nothing open but /dev/null and its entry, renames the entry into place
// unflushed and leaves its marker when a SIGTERM comes, or when the rest of
// the hook's budget runs out. Nothing is counted lost.
TEST_F(FlusherTest, StalledFlushIsDeliveredUnflushed) {
  struct Case {
    const char* name;
    std::chrono::milliseconds deadline;
    bool terminate;
  };
  for (const Case& c : {Case{"SIGTERM", 3600s, true}, Case{"budget runs out", 1s, false}}) {
    SCOPED_TRACE(c.name);
    for (const fs::path& p : Files(dir_)) fs::remove(p);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_EXIT(
        {
          // The tool's output pipe, as a hook inherits it.
          ::dup2(out[1], STDOUT_FILENO);
          spool::Writer writer(dir_, EntryFileOps());
          stall_entry_flush.store(true);
          SelfKill kill({.deadline = c.deadline,
                         .wait = 100ms,
                         .recorder = TimeoutRecorder(writer, "codex", "Stop")});
          detach_in_memory.store(true);
          DetachEntryFlush(ExitTellingTheFlusher);
          (void)writer.Append(entry_);
          ::_exit(3);  // Neither the hook nor its stalled flusher gets here.
        },
        ::testing::ExitedWithCode(0), "");
    const pid_t flusher = Flusher();
    ::close(out[1]);
    if (c.terminate) {
      ASSERT_GT(flusher, 0);
      // Still flushing, and the tool's pipe has reached its end.
      char byte;
      EXPECT_EQ(::read(out[0], &byte, 1), 0) << "the flusher holds the tool's pipe";
      EXPECT_EQ(::getsid(flusher), flusher);
      std::vector<std::string> open;
      const fs::path fds = "/proc/" + std::to_string(flusher) + "/fd";
      for (const auto& e : fs::directory_iterator(fds)) {
        open.push_back(e.path().filename().string() + " " + fs::read_symlink(e.path()).string());
      }
      std::sort(open.begin(), open.end());
      ASSERT_EQ(open.size(), 4u);
      EXPECT_EQ(open[0], "0 /dev/null");
      EXPECT_EQ(open[1], "1 /dev/null");
      EXPECT_EQ(open[2], "2 /dev/null");
      EXPECT_THAT(open[3],
                  EndsWith(" " + (dir_ / (".atomicfile-" + entry_.key + ".ev.tmp")).string()));
      ASSERT_EQ(::kill(flusher, SIGTERM), 0);
    }
    ::close(out[0]);
    // Under a load that kept the hook from its fork for the whole budget,
    // the hook's own time-out settled the entry: the same outcome.
    if (flusher > 0) {
      int status = 0;
      ASSERT_EQ(::waitpid(flusher, &status, 0), flusher);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{entry_.key + ".ev", entry_.key + ".unflushed"}));
    ExpectDeliveredOnce(dir_, entry_, true);
  }
}

TEST(SelfKillDeathTest, BlockedSignalIsUnblocked) {
  EXPECT_EXIT(
      {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        sigprocmask(SIG_BLOCK, &alarm, nullptr);
        SelfKill kill({.deadline = 50ms});
        HangForever();
      },
      ::testing::ExitedWithCode(0), "");
}

int exits = 0;
void CountExit(int) { ++exits; }

TEST(SelfKillTest, StopDisarmsAndRestores) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &before), 0);
  {
    SelfKill kill({.deadline = 50ms, .exit = CountExit});
    kill.Stop();
    kill.Stop();
  }
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(exits, 0);
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A SelfKill armed for an hour, its recorder touching a marker in a scratch
// folder; the signal's handler and timer are put back after each case.
class SelfKillFiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marker_path = &marker_;
    exits = 0;
    ASSERT_EQ(sigaction(SIGALRM, nullptr, &before_), 0);
  }
  void TearDown() override {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before_, nullptr);
  }
  SelfKillOptions Armed() const {
    return {.deadline = std::chrono::hours(1), .recorder = TouchMarker, .exit = CountExit};
  }

  test::TempDir tmp_;
  fs::path marker_ = tmp_ / "recorded";
  struct sigaction before_ {};
};

// A process that ends right after silencing pays no system call to disarm:
// the handler stays, and a firing from then on neither records nor exits.
TEST_F(SelfKillFiringTest, SilencedFiringDoesNothing) {
  {
    SelfKill kill(Armed());
    // Unsilenced, the same signal would record and exit.
    kill.Silence();
    ASSERT_EQ(::raise(SIGALRM), 0);
  }
  EXPECT_EQ(exits, 0);
  EXPECT_FALSE(fs::exists(marker_));
}

// The same SelfKill, not silenced: the signal records and exits.
TEST_F(SelfKillFiringTest, UnsilencedFiringRecordsAndExits) {
  {
    SelfKill kill(Armed());
    ASSERT_EQ(::raise(SIGALRM), 0);
    kill.Stop();
  }
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(fs::exists(marker_));
}

}  // namespace
}  // namespace tolvin::hook
