/*
 * Checks how one hook firing becomes one spool entry, from recognising the command line and
 * choosing a size cap to the gate, the payload read, the tool's identity and the git and file
 * facts stored beside it. The pure decisions are tested as tables of cases. The rest works on real
 * pipes, files, locks and git repositories under a temporary directory. RunTest pushes payloads
 * through hook::Run and decodes what lands in the spool, while ReadDiskTest calls the disk-reading
 * step directly. Several tests reuse one directory for many cases, so they clear it before each
 * case to keep the counts exact.
 */
#include "hook/hook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/runspace/runspace.h"
#include "hook/capture.h"
#include "platform/osfs/osfs.h"
#include "storage/spool/spool.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::hook {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// 1048576 bytes, which serves both as the ordinary event cap and as the unit for the file sizes in
// the disk tests.
constexpr std::int64_t kMiB = 1 << 20;

// A pipe whose write end a thread fills with `data` and closes; the thread
// also records whether everything was taken.
class Feed {
 public:
  // A pipe holds far less than the megabyte payloads used here, so writing them on the test's own
  // thread would block before the reader starts. The thread captures this, so the object has to
  // stay where it was built; the future member already rules out copying.
  explicit Feed(std::string data) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    write_ = fds[1];
    done_ = std::async(std::launch::async, [this, d = std::move(data)] {
      std::string_view rest = d;
      while (!rest.empty()) {
        // A write may take only part of the data, so the loop goes on from wherever it stopped.
        ssize_t n = ::write(write_, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(write_);
      // False when a failed write ended the loop early with bytes still left over.
      return rest.empty();
    });
  }
  // The read end is closed before the wait. In the other order, a writer stuck on a full pipe
  // would keep the wait from ending.
  ~Feed() {
    ::close(read_);  // Unblocks a writer nobody drained.
    if (done_.valid()) done_.wait();
  }
  int fd() const { return read_; }
  // Whether the writer delivered every byte within a few seconds.
  bool Delivered() {
    // get() uses the future up, so this can be asked only once after the writer has finished; the
    // destructor then finds it invalid and skips its wait. On a timeout get() is not reached and
    // the answer is false.
    return done_.wait_for(std::chrono::seconds(10)) == std::future_status::ready && done_.get();
  }

 private:
  int read_ = -1;
  int write_ = -1;
  std::future<bool> done_;
};

// A missing directory counts as empty, because tests delete the spool and some captures write
// nothing back. The order is whatever the directory iterator gives, so callers index the result
// only where one file is expected.
std::vector<fs::path> Files(const fs::path& dir, std::string_view suffix) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().string().ends_with(suffix)) out.push_back(e.path());
  }
  return out;
}

// An entry that does not decode fails the test here and is left out, so the size callers check
// counts decodable entries.
std::vector<spool::Entry> Entries(const fs::path& dir) {
  std::vector<spool::Entry> out;
  for (const fs::path& p : Files(dir, ".ev")) {
    Result<spool::Entry> e = spool::Decode(test::ReadFile(p));
    TOLVIN_EXPECT_OK(e);
    if (e.ok()) out.push_back(std::move(e).value());
  }
  return out;
}

// Sets only the modification time back; the access time becomes now. A negative age puts the file
// in the future: -3600 gives a time one hour ahead. Call it after the file's last write, since
// writing would reset the time.
void SetAge(const fs::path& path, std::chrono::seconds age) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2] = {now, now};
  times[1].tv_sec -= age.count();
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A repository with one commit, whose message (and so whose commit) is the
// directory's own.
void GitRepo(const fs::path& dir) {
  // The identity is passed on the command line, so no git configuration is needed, and
  // --allow-empty permits a commit without files. The directory name goes into the shell command
  // unquoted, so it must be a single plain word.
  fs::create_directories(dir);
  test::Sh(
      "git init -q -b main . && git -c user.name=t -c user.email=t@e commit -q "
      "--allow-empty -m " +
          dir.filename().string(),
      dir);
}

TEST(MaxEventForTest, Caps) {
  struct Case {
    const char* tool;
    const char* event;
    std::int64_t cap;
  };
  // The larger cap needs an exact, case-sensitive pair of tool and event. Each of the two tools
  // has its own spelling, and swapping them falls back to 1 MiB, as do unknown and empty names.
  const Case cases[] = {
      {"claude-code", "PostToolUse", 2 * kMiB},
      {"copilot", "postToolUse", 2 * kMiB},
      {"claude-code", "posttooluse", kMiB},
      {"copilot", "PostToolUse", kMiB},
      {"codex", "PostToolUse", kMiB},
      {"vscode", "PostToolUse", kMiB},
      {"", "", kMiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaxEventFor(c.tool, c.event), c.cap) << c.tool << " " << c.event;
  }
}

TEST(IsCaptureCommandTest, OnlyHooksCaptureWithOrWithoutItsArguments) {
  struct Case {
    std::vector<std::string> args;
    bool capture;
  };
  // The words must stand exactly at positions 1 and 2. The program's path does not matter and
  // nothing after them is needed, but an option in front of them shifts the positions and the
  // answer becomes false.
  const Case cases[] = {
      {{"tolvin", "hooks", "capture", "claude-code", "PreToolUse"}, true},
      {{"tolvin", "hooks", "capture"}, true},
      {{"/usr/bin/tolvin", "hooks", "capture", "codex", "x", "extra"}, true},
      {{"tolvin"}, false},
      {{"tolvin", "hooks"}, false},
      {{"tolvin", "hooks", "install"}, false},
      {{"tolvin", "capture", "hooks"}, false},
      {{"tolvin", "hooks", "capturex"}, false},
      {{"tolvin", "Hooks", "capture"}, false},
      {{"tolvin", "--verbose", "hooks", "capture"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    // The pointers refer into args, so that vector must not change while argv is in use. The
    // closing null matches what main receives and is not part of the count passed below.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(IsCaptureCommand(static_cast<int>(args.size()), argv.data()), c.capture)
        << ::testing::PrintToString(c.args);
  }
}

TEST(HasObjectKeyTest, RawBytes) {
  struct Case {
    const char* payload;
    bool want;
  };
  // The scan works on bytes and does not parse: a key is the quoted name, then optional JSON
  // blanks, then a colon. In the third row the name is followed by a backslash, not a quote, so it
  // does not match. In the sixth the first occurrence is followed by a comma and the second by a
  // colon, so the search must continue past a failed match, even in text that is not valid JSON.
  const Case cases[] = {
      {R"({"cursor_version":"1.2"})", true},
      {"{\"a\":{\"cursor_version\" \t\r\n :1}}", true},
      {R"({"note":"\"cursor_version\": 1"})", false},
      {R"({"x":"cursor_version"})", false},
      {R"({"cursor_version_x":1})", false},
      {R"(["cursor_version", "cursor_version" : ])", true},
      {R"({"cursor_version")", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasObjectKey(c.payload, "\"cursor_version\""), c.want) << c.payload;
    // Any of several keys answers alike, whichever of them is there.
    EXPECT_EQ(hookprofile::HasAnyObjectKey(c.payload, {"\"other\"", "\"cursor_version\""}), c.want)
        << c.payload;
  }
  EXPECT_TRUE(
      hookprofile::HasAnyObjectKey(R"({"a":1,"other" :2})", {"\"cursor_version\"", "\"other\""}));
  // With no keys to look for, the answer is false.
  EXPECT_FALSE(hookprofile::HasAnyObjectKey(R"({"a":1})", {}));
  // The same payload is foreign under one tool's name and native under the other, so the tool
  // argument decides along with the bytes.
  EXPECT_TRUE(ForeignPayload("claude-code", R"({"cursor_version":"1"})"));
  EXPECT_FALSE(ForeignPayload("cursor", R"({"cursor_version":"1"})"));
}

TEST(ReidentifyTest, VSCodeThroughCopilot) {
  struct Case {
    const char* name;
    const char* event;
    std::string payload;
    bool reidentified;
    std::string want_event;
  };
  // Together the rows fix the rule. The event argument must start in lower case and the payload
  // must parse with a known event name of the exact case. With "hook_event_name", a session id key
  // in whatever letter case, even a null one, means the event stays with copilot. With only
  // "hookEventName", a session id is allowed. When both names are usable the first form's rule
  // applies, so the session id blocks the change.
  const Case cases[] = {
      {"vscode payload", "postToolUse", R"({"hook_event_name":"PostToolUse","tool_name":"x"})",
       true, "PostToolUse"},
      {"with a byte-order mark", "preToolUse", "\xEF\xBB\xBF{\"hook_event_name\":\"PreToolUse\"}",
       true, "PreToolUse"},
      {"session id named in another case", "stop", R"({"hook_event_name":"Stop","SESSIONID":1})",
       false, "stop"},
      {"the key test is on exact bytes", "stop", R"({"HOOK_EVENT_NAME":"Stop"})", false, "stop"},
      {"copilot's own session id", "postToolUse",
       R"({"hook_event_name":"PostToolUse","sessionId":"s"})", false, "postToolUse"},
      {"null session id is present", "postToolUse",
       R"({"hook_event_name":"PostToolUse","sessionId":null})", false, "postToolUse"},
      {"upper-case event argument", "PostToolUse", R"({"hook_event_name":"PostToolUse"})", false,
       "PostToolUse"},
      {"unknown name", "postToolUse", R"({"hook_event_name":"Notification"})", false,
       "postToolUse"},
      {"name of the wrong case", "postToolUse", R"({"hook_event_name":"posttooluse"})", false,
       "postToolUse"},
      {"name of the wrong type", "postToolUse", R"({"hook_event_name":7})", false, "postToolUse"},
      {"no name key", "postToolUse", R"({"x":"hook_event_name"})", false, "postToolUse"},
      {"not json", "postToolUse", R"({"hook_event_name":"Stop")", false, "postToolUse"},
      {"more than json blanks around it", "postToolUse", "\xC2\xA0{\"hook_event_name\":\"Stop\"}",
       false, "postToolUse"},
      // VS Code's own spelling names the event in "hookEventName", with its
      // session in "sessionId"; Copilot CLI payloads never carry the name.
      {"vscode camel case with its session id", "postToolUse",
       R"({"hookEventName":"PostToolUse","sessionId":"v1","tool_name":"read_file"})", true,
       "PostToolUse"},
      {"vscode camel case alone", "userPromptSubmitted", R"({"hookEventName":"UserPromptSubmit"})",
       true, "UserPromptSubmit"},
      {"camel case name in another case", "stop", R"({"HookEventName":"Stop","sessionId":"v1"})",
       false, "stop"},
      {"camel case unknown name", "postToolUse",
       R"({"hookEventName":"Notification","sessionId":"v1"})", false, "postToolUse"},
      {"camel case name only nested", "postToolUse",
       R"({"sessionId":"v1","toolArgs":{"hookEventName":"PostToolUse"}})", false, "postToolUse"},
      {"camel case with an upper-case event argument", "PostToolUse",
       R"({"hookEventName":"PostToolUse","sessionId":"v1"})", false, "PostToolUse"},
      {"snake case name decides when both are there", "postToolUse",
       R"({"hook_event_name":"PostToolUse","hookEventName":"PostToolUse","sessionId":"v1"})", false,
       "postToolUse"},
      {"camel case name of the wrong type beside a snake case one", "postToolUse",
       R"({"hook_event_name":"PostToolUse","hookEventName":7})", true, "PostToolUse"},
      {"camel case name of the wrong type", "postToolUse", R"({"hookEventName":7})", false,
       "postToolUse"},
      {"camel case null name", "postToolUse", R"({"hookEventName":null})", false, "postToolUse"},
      {"copilot cli payload with its session id", "postToolUse",
       R"({"sessionId":"c1","timestamp":1704614600000,"cwd":"/r","toolName":"bash",)"
       R"("toolArgs":"{\"command\":\"ls\"}","toolResult":{"resultType":"success"}})",
       false, "postToolUse"},
  };
  // A row that is not reidentified must return both tool and event just as they were passed in,
  // not partly changed.
  for (const Case& c : cases) {
    ToolEvent id = Reidentify("copilot", c.event, c.payload);
    EXPECT_EQ(id.reidentified, c.reidentified) << c.name;
    EXPECT_EQ(id.tool, c.reidentified ? "vscode" : "copilot") << c.name;
    EXPECT_EQ(id.event, c.want_event) << c.name;
  }
  // Only events arriving under copilot are candidates, and an empty event argument rules the
  // change out as well.
  EXPECT_FALSE(Reidentify("codex", "stop", R"({"hook_event_name":"Stop"})").reidentified);
  EXPECT_FALSE(Reidentify("copilot", "", R"({"hook_event_name":"Stop"})").reidentified);
}

TEST(GateTest, MarkersAndHeartbeat) {
  test::TempDir tmp;
  const fs::path privacy = tmp / "privacy-effective";
  const fs::path run_mode = tmp / "run-mode";
  const fs::path heartbeat = tmp / "heartbeat";
  struct Case {
    const char* name;
    bool privacy;
    bool run_mode;
    std::optional<std::chrono::seconds> heartbeat_age;  // nullopt: no heartbeat.
    bool live;
  };
  using std::chrono::seconds;
  // Privacy beats run mode, and run mode beats the heartbeat. The heartbeat files are empty, so
  // their modification time is what gets judged. The limit case uses 59 seconds because real time
  // passes between setting the age and asking, and an age exactly on the limit could tip over. A
  // time in the future counts as fresh.
  const Case cases[] = {
      {"privacy wins over run mode", true, true, seconds(0), false},
      {"run mode without heartbeat", false, true, std::nullopt, true},
      {"run mode with a stale heartbeat", false, true, seconds(61), true},
      {"stale heartbeat", false, false, seconds(61), false},
      {"heartbeat at the limit", false, false, seconds(59), true},
      {"fresh heartbeat", false, false, seconds(1), true},
      {"heartbeat in the future", false, false, seconds(-3600), true},
      {"nothing", false, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // All three markers go first, because one left by the previous row would decide this row's
    // answer.
    fs::remove(privacy);
    fs::remove(run_mode);
    fs::remove(heartbeat);
    if (c.privacy) WriteFile(privacy, "");
    if (c.run_mode) WriteFile(run_mode, "");
    if (c.heartbeat_age) {
      WriteFile(heartbeat, "");
      SetAge(heartbeat, *c.heartbeat_age);
    }
    auto gate = CaptureGate(privacy, run_mode, HeartbeatSwitch(heartbeat, kHeartbeatMaxAge));
    EXPECT_EQ(gate->Live(), c.live) << c.name;
  }
  // A privacy marker of any kind closes the gate; empty paths count as absent.
  fs::create_directory(privacy);
  EXPECT_FALSE(CaptureGate(privacy, run_mode, nullptr)->Live());
  // With no markers to look at and no further switch to ask, nothing opens the gate, so it is
  // closed by default.
  EXPECT_FALSE(CaptureGate("", "", nullptr)->Live());
  WriteFile(run_mode, "");
  // The privacy marker still exists on disk here, but its path is not given, so the run-mode
  // marker alone decides.
  EXPECT_TRUE(CaptureGate("", run_mode, nullptr)->Live());
}

// The daemon writes the boot-time clock into its heartbeat; the gate judges
// by it, so a wall-clock step either way between the beat and the firing
// (seen here as the file's modification time shifted against the wall
// clock) neither closes the gate on a live daemon nor opens it on a dead one.
TEST(GateTest, TheHeartbeatSurvivesWallClockSteps) {
  test::TempDir tmp;
  const fs::path heartbeat = tmp / "heartbeat";
  const std::string boot = runspace::BootId();
  if (boot.empty()) GTEST_SKIP() << "no boot id on this kernel";
  // Swaps the first eight characters for ones or zeros, whichever differs from the real first
  // character. The result keeps its length and is certain to name a different boot.
  const std::string other_boot =
      std::string(boot).replace(0, 8, boot[0] == '0' ? "11111111" : "00000000");
  constexpr std::int64_t kSecond = 1'000'000'000;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::string boot_id;
    std::int64_t beat_age_ns;  // Boot-time clock: now minus the beat.
    seconds wall_shift;        // How far the wall clock moved since, beyond the beat's age.
    bool live;
  };
  // The verdict must follow the boot-time age alone: 1 second is live and 61 is not, whatever the
  // file's time says. In the last row the beat's number belongs to another boot's clock and cannot
  // be compared, so the gate stays closed although both ages look fresh.
  const Case cases[] = {
      {"fresh beat, a forward step of an hour", boot, 1 * kSecond, seconds(3600), true},
      {"fresh beat, a forward step of two days", boot, 1 * kSecond, seconds(2 * 86400), true},
      {"fresh beat, a backward step of an hour", boot, 1 * kSecond, seconds(-3600), true},
      {"fresh beat, no step", boot, 1 * kSecond, seconds(0), true},
      {"stale beat, a backward step that makes it look fresh", boot, 61 * kSecond, seconds(-3600),
       false},
      {"stale beat, no step", boot, 61 * kSecond, seconds(0), false},
      {"a beat of another boot", other_boot, 1 * kSecond, seconds(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Negative only if the machine has been up for less time than the beat's age, in which case
    // the row could not be expressed.
    const std::int64_t at = runspace::BootNanos() - c.beat_age_ns;
    ASSERT_GE(at, 0);
    fs::remove(heartbeat);
    TOLVIN_ASSERT_OK(runspace::Marker(heartbeat).BeatAt(std::chrono::system_clock::now(),
                                                        {.boot_id = c.boot_id, .boot_nanos = at}));
    // Must follow BeatAt, whose write sets the modification time. For the stale beat with a
    // backward step, 61 - 3600 = -3539, so the file appears 3539 seconds in the future and would
    // pass as fresh if its time were believed.
    SetAge(heartbeat, seconds(c.beat_age_ns / kSecond) + c.wall_shift);
    EXPECT_EQ(HeartbeatSwitch(heartbeat, kHeartbeatMaxAge)->Live(), c.live);
  }
}

// A stale heartbeat closes the gate only when no process holds the
// daemon's instance lock: a daemon that is stopped, or too busy to beat, is
// still there and will drain the spool. A firing skipped for want of a
// daemon is reported once, for counting.
TEST(GateTest, AHeldInstanceLockKeepsTheGateOpenPastAStaleHeartbeat) {
  test::TempDir tmp;
  const fs::path heartbeat = tmp / "heartbeat";
  const fs::path lock = tmp / "tolvin.lock";
  WriteFile(heartbeat, "");
  SetAge(heartbeat, std::chrono::seconds(90));
  WriteFile(lock, "");
  int downs = 0;
  // One gate serves the whole test, so each Live() call has to look at the heartbeat and the lock
  // afresh. The callback counts the firings refused because the beat is stale and nobody holds the
  // lock.
  auto gate = HeartbeatSwitch(heartbeat, kHeartbeatMaxAge, lock, [&downs] { ++downs; });

  EXPECT_FALSE(gate->Live()) << "no holder";
  EXPECT_EQ(downs, 1);
  {
    // What the daemon's instance lock is: an exclusive flock on its own
    // open file description.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // flock conflicts between open file descriptions even inside one process, so the test can play
    // the daemon itself. This is the only descriptor for that description, so closing it releases
    // the lock.
    TOLVIN_ASSERT_OK(osfs::Flock(fd, /*wait=*/false));
    EXPECT_TRUE(osfs::FlockHeld(lock));
    EXPECT_TRUE(gate->Live()) << "held";
    EXPECT_EQ(downs, 1);
    ::close(fd);
  }
  EXPECT_FALSE(osfs::FlockHeld(lock));
  EXPECT_FALSE(gate->Live()) << "released";
  EXPECT_EQ(downs, 2);
  // A fresh heartbeat never asks for the lock, and never counts.
  SetAge(heartbeat, std::chrono::seconds(1));
  EXPECT_TRUE(gate->Live());
  EXPECT_EQ(downs, 2);
  // Another file's lock is not the daemon's.
  const int other = ::open((tmp / "other.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  TOLVIN_ASSERT_OK(osfs::Flock(other, /*wait=*/false));
  SetAge(heartbeat, std::chrono::seconds(90));
  EXPECT_FALSE(gate->Live());
  EXPECT_EQ(downs, 3);
  ::close(other);
}

// Holds a private spool directory and a writer on it. Tests may delete the directory between
// captures, in which case the capture has to create it again for its entry or marker.
class RunTest : public ::testing::Test {
 protected:
  RunTest() : spool_dir_(tmp_ / "run" / "spool"), writer_(spool_dir_) {
    fs::create_directories(spool_dir_);
    fs::permissions(spool_dir_, fs::perms::owner_all);
  }

  // Runs a capture of `payload` from the working directory `wd`.
  Status Capture(std::string_view tool, std::string_view event, std::string payload,
                 const CaptureSwitch* gate = nullptr, std::string wd = {}) {
    // The cap is chosen from the tool and event as passed in, before the payload can change
    // either. Delivered() is asked while the read end is still open, so true means the writer got
    // through without an error. That proves draining only for payloads larger than the pipe; a
    // smaller one fits without being read.
    Feed feed(std::move(payload));
    Status s = hook::Run(tool, event, feed.fd(), writer_, MaxEventFor(tool, event), gate, wd);
    delivered_ = feed.Delivered();
    return s;
  }

  // Members are built in this order: the spool path needs the temporary directory, and the writer
  // needs the spool path. The temporary directory is also the last to be destroyed.
  test::TempDir tmp_;
  fs::path spool_dir_;
  spool::Writer writer_;
  bool delivered_ = false;
};

TEST_F(RunTest, CapsAndDrain) {
  struct Case {
    const char* tool;
    const char* event;
    std::int64_t size;
    bool captured;
  };
  // The cap is inclusive: 1048576 bytes are kept and 1048577 are dropped, and likewise at twice
  // that size. The last row is over only because its spelling misses the larger cap.
  const Case cases[] = {
      {"codex", "PostToolUse", kMiB, true},
      {"codex", "PostToolUse", kMiB + 1, false},
      {"claude-code", "PostToolUse", 2 * kMiB, true},
      {"claude-code", "PostToolUse", 2 * kMiB + 1, false},
      {"claude-code", "posttooluse", kMiB + 1, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(spool_dir_);
    std::string payload(static_cast<std::size_t>(c.size), 'p');
    // Dropping an oversized payload still returns OK, so the loss shows in the spool and not in
    // the status.
    TOLVIN_ASSERT_OK(Capture(c.tool, c.event, payload));
    // Over the cap or not, the writer is never left blocked on a full pipe.
    EXPECT_TRUE(delivered_) << c.tool << " " << c.event << " " << c.size;
    std::vector<spool::Entry> entries = Entries(spool_dir_);
    ASSERT_EQ(entries.size(), c.captured ? 1u : 0u) << c.tool << " " << c.event << " " << c.size;
    if (c.captured) {
      EXPECT_EQ(entries[0].payload, payload);
    }
    // A payload over its cap leaves only a marker, so its loss is counted.
    EXPECT_EQ(Files(spool_dir_, ".drop").size(), c.captured ? 0u : 1u);
  }
}

TEST_F(RunTest, ClosedGateReadsNothing) {
  CaptureSwitchFunc closed([] { return false; });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "{}", 2), 2);
  TOLVIN_ASSERT_OK(hook::Run("codex", "Stop", fds[0], writer_, kMiB, &closed, ""));
  char buf[4];
  // The write end is still open, so had the hook consumed these two bytes, this read would block
  // instead of returning a smaller count.
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 2);  // Still there.
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_THAT(Entries(spool_dir_), IsEmpty());
}

// However the payload arrives (all of it waiting in the pipe before the hook
// reads, part of it, none of it, from a file, on a pipe left non-blocking,
// exactly at its cap or over it), the entry holds every byte once, in order,
// and a payload over its cap leaves only its drop marker.
TEST_F(RunTest, PayloadReadHoweverItArrives) {
  struct Case {
    const char* name;
    std::size_t waiting;  // Bytes in the pipe (or the file) before the hook reads.
    std::size_t later;    // Bytes a writer adds while the hook reads.
    std::int64_t cap;
    bool file;
    bool nonblocking;
    bool captured;
  };
  // Either waiting or later may be zero, and their sum is compared with the cap: 1000 + 3096 =
  // 4096 is kept, while 1000 + 3097 = 4097 is dropped. The larger later values exceed what the
  // pipe holds, so they need several reads. An empty payload leaves neither an entry nor a marker.
  const Case cases[] = {
      {"all waiting", 4096, 0, kMiB, false, false, true},
      {"none waiting", 0, 4096, kMiB, false, false, true},
      {"part waiting, much more later", 100, 200000, kMiB, false, false, true},
      {"waiting, then a few bytes more", 4096, 256, kMiB, false, false, true},
      {"waiting, then more than a read takes", 4096, 300000, kMiB, false, false, true},
      {"non-blocking, part waiting", 10, 100000, kMiB, false, true, true},
      {"non-blocking, none waiting", 0, 5000, kMiB, false, true, true},
      {"exactly at the cap", 4096, 0, 4096, false, false, true},
      {"one byte over the cap", 4097, 0, 4096, false, false, false},
      {"far over the cap, waiting", 50000, 0, 100, false, false, false},
      {"at the cap, partly later", 1000, 3096, 4096, false, false, true},
      {"over the cap, partly later", 1000, 3097, 4096, false, false, false},
      {"from a file", 70000, 0, kMiB, true, false, true},
      {"a file over the cap", 5000, 0, 4096, true, false, false},
      {"nothing at all", 0, 0, kMiB, false, false, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(spool_dir_);
    fs::create_directories(spool_dir_);
    std::string payload(c.waiting + c.later, '\0');
    // The pattern repeats every 23 bytes, which does not divide the usual block sizes. A 4096-byte
    // block shifts it by 2 letters, so a lost, repeated or swapped block would show up in the
    // comparison.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 23);
    int read_fd = -1;
    int write_fd = -1;
    if (c.file) {
      const fs::path input = tmp_.path() / "payload";
      WriteFile(input, payload);
      read_fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
      int fds[2];
      // O_NONBLOCK applies to both ends at first. The writer thread clears it on its own end only,
      // as the two ends are separate open file descriptions. The hook can therefore find the pipe
      // empty but not finished, and must wait instead of taking that for the end of the payload.
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC | (c.nonblocking ? O_NONBLOCK : 0)), 0);
      read_fd = fds[0];
      write_fd = fds[1];
      // The pipe holds 64 KiB: what waits is written before the hook reads.
      ASSERT_EQ(::write(write_fd, payload.data(), c.waiting), static_cast<ssize_t>(c.waiting));
    }
    ASSERT_GE(read_fd, 0) << c.name;
    // Has to run beside the hook, which reads until the write end closes. The lambda uses the
    // loop's locals by reference, so it must finish before this iteration ends. A file input has
    // no write end and leaves at once.
    std::future<void> writer = std::async(std::launch::async, [&] {
      if (write_fd < 0) return;
      // Blocking writes of the rest, whenever the hook reads them.
      if (c.nonblocking) ::fcntl(write_fd, F_SETFL, 0);
      std::string_view rest = std::string_view(payload).substr(c.waiting);
      while (!rest.empty()) {
        const ssize_t n = ::write(write_fd, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(write_fd);
    });
    TOLVIN_ASSERT_OK(hook::Run("codex", "Stop", read_fd, writer_, c.cap, nullptr, "")) << c.name;
    // Waiting comes before closing the read end, since closing it early would make the writer's
    // remaining writes fail. It also relies on the hook having drained oversized payloads.
    writer.wait();
    ::close(read_fd);
    std::vector<spool::Entry> entries = Entries(spool_dir_);
    ASSERT_EQ(entries.size(), c.captured ? 1u : 0u) << c.name;
    if (c.captured) {
      EXPECT_EQ(entries[0].payload, payload) << c.name;
    }
    // A marker is expected only for a payload that had bytes and was refused, so the empty row
    // expects none.
    EXPECT_EQ(Files(spool_dir_, ".drop").size(), !c.captured && !payload.empty() ? 1u : 0u)
        << c.name;
  }
}

TEST_F(RunTest, WhatIsWrittenAndWhatIsNot) {
  struct Case {
    const char* name;
    const char* tool;
    const char* event;
    std::string payload;
    bool captured;
    std::string want_tool;
    std::string want_event;
    std::string want_via;
  };
  // The payload is stored byte for byte, including a byte-order mark, outer blanks or text that is
  // not JSON. Empty and foreign payloads are skipped with an OK status. When copilot's event is
  // reidentified, tool and event hold the new identity and via keeps the tool that was passed in;
  // otherwise via is empty.
  const Case cases[] = {
      {"plain", "codex", "Stop", R"({"session_id":"s"})", true, "codex", "Stop", ""},
      {"bytes as they came", "claude-code", "Stop", "\xEF\xBB\xBF {\"a\":1}\n", true, "claude-code",
       "Stop", ""},
      {"not json is still captured", "codex", "Stop", "garbage", true, "codex", "Stop", ""},
      {"missing event argument", "codex", "", "{}", true, "codex", "", ""},
      {"empty payload", "codex", "Stop", "", false, "", "", ""},
      {"foreign cursor payload", "claude-code", "Stop", R"({"cursor_version":"1"})", false, "", "",
       ""},
      {"cursor's own payload", "cursor", "stop", R"({"cursor_version":"1"})", true, "cursor",
       "stop", ""},
      {"vscode through copilot", "copilot", "postToolUse",
       R"({"hook_event_name":"PostToolUse","tool_name":"read_file"})", true, "vscode",
       "PostToolUse", "copilot"},
      {"vscode camel case through copilot", "copilot", "postToolUse",
       R"({"hookEventName":"PostToolUse","sessionId":"v1","tool_name":"read_file"})", true,
       "vscode", "PostToolUse", "copilot"},
      {"copilot with a session id", "copilot", "postToolUse",
       R"({"sessionId":"c1","toolName":"bash"})", true, "copilot", "postToolUse", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(spool_dir_);
    TOLVIN_ASSERT_OK(Capture(c.tool, c.event, c.payload)) << c.name;
    std::vector<spool::Entry> entries = Entries(spool_dir_);
    ASSERT_EQ(entries.size(), c.captured ? 1u : 0u) << c.name;
    if (!c.captured) continue;
    const spool::Entry& e = entries[0];
    EXPECT_EQ(e.payload, c.payload) << c.name;
    EXPECT_EQ(e.tool, c.want_tool) << c.name;
    EXPECT_EQ(e.event, c.want_event) << c.name;
    EXPECT_EQ(e.via, c.want_via) << c.name;
    EXPECT_GT(e.capture_ns, 0) << c.name;
    EXPECT_TRUE(spool::FireNanos(e.key).second) << c.name;
    // The file is named after the entry's own key, so name and content can be matched. Index 0 is
    // the one entry asserted above.
    EXPECT_EQ(Files(spool_dir_, ".ev")[0].filename(), e.key + ".ev") << c.name;
  }
}

TEST_F(RunTest, GitStampFromWorkingDirectoryThenWorkspaceRoots) {
  // Symbolic links in the temporary path are resolved first, because the stamp's root is compared
  // as a plain string.
  const fs::path repo = fs::canonical(tmp_.path()) / "repo";
  const fs::path outside = fs::canonical(tmp_.path()) / "outside";
  GitRepo(repo);
  fs::create_directories(outside);
  // The empty first root must be passed over in favour of the second. The path is placed in the
  // JSON unescaped, so it must hold no quotes or backslashes.
  const std::string roots = R"({"workspace_roots":["", ")" + repo.string() + R"("]})";

  // The working directory lies outside the repository, so this stamp can only have come from the
  // payload's roots. The second capture names no roots and must have no stamp at all.
  TOLVIN_ASSERT_OK(Capture("cursor", "stop", roots, nullptr, outside.string()));
  std::vector<spool::Entry> entries = Entries(spool_dir_);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].git.has_value());
  EXPECT_EQ(entries[0].git->worktree_root, repo.string());
  EXPECT_EQ(entries[0].git->branch, "main");
  EXPECT_EQ(entries[0].git->commit_sha.size(), 40u);

  fs::remove_all(spool_dir_);
  TOLVIN_ASSERT_OK(Capture("cursor", "stop", "{}", nullptr, outside.string()));
  entries = Entries(spool_dir_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].git.has_value());
}

TEST_F(RunTest, Failures) {
  // A descriptor that cannot be read.
  Status s = hook::Run("codex", "Stop", -1, writer_, kMiB, nullptr, "");
  EXPECT_EQ(s.message(), "hook: read event payload: bad file descriptor");

  // A spool path that is a file: staging fails, and the drop marker with it.
  fs::remove_all(spool_dir_);
  // Nothing can be created beneath a regular file, whatever rights the test runs with, which a
  // permission change could not guarantee.
  WriteFile(spool_dir_, "");
  s = Capture("codex", "Stop", "{}");
  EXPECT_THAT(s.message(), StartsWith("spool: stage entry: "));
  int pipes[2];
  ASSERT_EQ(::pipe(pipes), 0);
  {
    Feed feed("{}");
    // Unlike Run, this returns no status to check here; the failure is reported as text on the
    // descriptor given last.
    RunCapture("codex", "Stop", feed.fd(), writer_, kMiB, nullptr, "", pipes[1]);
  }
  ::close(pipes[1]);
  // The write end is already closed, so if nothing had been reported the read would return 0 bytes
  // instead of blocking.
  std::string err(4096, '\0');
  err.resize(static_cast<std::size_t>(::read(pipes[0], err.data(), err.size())));
  ::close(pipes[0]);
  EXPECT_THAT(err, StartsWith("tolvin hooks capture: dropped event: spool: stage entry: "));
  // One newline in total and one at the end together mean the report is exactly one complete line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(err.ends_with("\n"));
}

// Gives each test a fresh repository with one commit, under a resolved root so that expected paths
// compare equal as strings.
class ReadDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    repo_ = root_ / "repo";
    GitRepo(repo_);
  }

  // The default deadline is the furthest time the clock can express, so only a test that passes
  // its own can run out of time.
  DiskReads Read(std::string_view tool, std::string_view event, const std::string& payload,
                 const fs::path& wd,
                 std::chrono::steady_clock::time_point deadline =
                     std::chrono::steady_clock::time_point::max()) {
    hookprofile::Payload p(payload);
    return ReadDisk(tool, event, p, wd.string(), deadline);
  }

  static std::string Patch(const std::vector<std::string>& headers) {
    std::string text = "*** Begin Patch\\n";
    for (const std::string& h : headers) text += h + "\\n+x\\n";
    text += "*** End Patch";
    return R"({"tool_name":"apply_patch","tool_input":{"command":")" + text + R"("}})";
  }

  test::TempDir tmp_;
  fs::path root_;
  fs::path repo_;
};

TEST_F(ReadDiskTest, ContentAndEditRepository) {
  WriteFile(repo_ / "n.txt", "x\n");
  // The relative name is kept in path as the patch gave it, while resolved joins it to the working
  // directory.
  DiskReads r = Read("codex", "PostToolUse", Patch({"*** Add File: n.txt"}), repo_);
  ASSERT_EQ(r.disk.size(), 1u);
  EXPECT_EQ(r.disk[0].path, "n.txt");
  EXPECT_EQ(r.disk[0].content, "x\n");
  EXPECT_EQ(r.disk[0].skip_reason, "");
  ASSERT_EQ(r.edit_repos.size(), 1u);
  const spool::EditRepo& e = r.edit_repos[0];
  EXPECT_EQ(e.path, "n.txt");
  EXPECT_EQ(e.resolved, (repo_ / "n.txt").string());
  EXPECT_EQ(e.git.worktree_root, repo_.string());
  EXPECT_EQ(e.git.branch, "main");
  EXPECT_EQ(e.git.commit_sha.size(), 40u);
  EXPECT_EQ(e.git.git_dir, (repo_ / ".git").string());
  EXPECT_FALSE(e.unresolved);

  // Before the call the added file is only attributed.
  r = Read("codex", "PreToolUse", Patch({"*** Add File: n.txt"}), repo_);
  EXPECT_THAT(r.disk, IsEmpty());
  EXPECT_EQ(r.edit_repos.size(), 1u);

  // Nothing named: nothing at all.
  r = Read("codex", "PostToolUse", R"({"tool_name":"shell"})", repo_);
  EXPECT_THAT(r.disk, IsEmpty());
  EXPECT_THAT(r.edit_repos, IsEmpty());
}

TEST_F(ReadDiskTest, EventBudget) {
  std::vector<std::string> headers;
  // One byte over 1 MiB, so this file fails on its own size and uses up none of the shared budget.
  WriteFile(repo_ / "big", std::string(kMiB + 1, 'b'));
  headers.push_back("*** Add File: big");
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "f" + std::to_string(i);
    // One byte under 1 MiB, so each file passes alone and only their sum can exceed the budget.
    WriteFile(repo_ / name, std::string(kMiB - 1, 'a'));
    headers.push_back("*** Add File: " + name);
  }
  DiskReads r = Read("codex", "PostToolUse", Patch(headers), repo_);
  ASSERT_EQ(r.disk.size(), 11u);
  // Too large: nothing read, nothing counted.
  EXPECT_EQ(r.disk[0].skip_reason, "file_too_large:1048577");
  EXPECT_FALSE(r.disk[0].content.has_value());
  // Eight files leave 8388600 bytes, below the budget, so the ninth is read.
  for (int i = 1; i <= 9; ++i) {
    // The budget is checked against what has already been read, not against what the next file
    // would add. After eight files the total is 8388600, so the ninth is still read and brings it
    // to 9437175; the tenth is then refused.
    EXPECT_EQ(r.disk[i].skip_reason, "") << i;
    EXPECT_EQ(r.disk[i].content->size(), static_cast<std::size_t>(kMiB - 1)) << i;
  }
  EXPECT_EQ(r.disk[10].path, "f10");
  EXPECT_EQ(r.disk[10].skip_reason, "aggregate_budget_exceeded");
  EXPECT_FALSE(r.disk[10].content.has_value());
  // A refused read concerns content only; all eleven files are still attributed to a repository.
  EXPECT_EQ(r.edit_repos.size(), 11u);
}

TEST_F(ReadDiskTest, RepositoriesPerFile) {
  const fs::path other = root_ / "other";
  GitRepo(other);
  const fs::path broken = root_ / "broken";
  fs::create_directories(broken / ".git");
  WriteFile(broken / ".git" / "HEAD", "garbage\n");
  fs::create_directories(root_ / "plain");
  fs::create_directories(repo_ / "sub");

  // VS Code names the files of a multi-file replace by absolute path.
  std::string files;
  // The order matters, since the checks below use positions: two files in one repository, one in a
  // second, one under a broken one and one in no repository.
  for (const fs::path& p : {repo_ / "sub" / "a.c", repo_ / "sub" / "b.c", other / "c.c",
                            broken / "d.c", root_ / "plain" / "e.c"}) {
    WriteFile(p, "int x;\n");
    files += std::string(files.empty() ? "" : ",") + R"({"filePath":")" + p.string() + "\"}";
  }
  const std::string payload =
      R"({"tool_name":"multi_replace_string_in_file","tool_input":{"replacements":[)" + files +
      "]}}";
  DiskReads r = Read("vscode", "PostToolUse", payload, repo_);
  ASSERT_EQ(r.edit_repos.size(), 5u);
  EXPECT_EQ(r.edit_repos[0].git.worktree_root, repo_.string());
  EXPECT_EQ(r.edit_repos[1].git.worktree_root, repo_.string());
  EXPECT_EQ(r.edit_repos[1].resolved, (repo_ / "sub" / "b.c").string());
  EXPECT_EQ(r.edit_repos[2].git.worktree_root, other.string());
  // The commit messages are the directory names, so the ids differ even if both commits were made
  // in the same second.
  EXPECT_NE(r.edit_repos[2].git.commit_sha, r.edit_repos[0].git.commit_sha);
  // A ".git" without a readable HEAD: known repository, unknown state.
  EXPECT_EQ(r.edit_repos[3].git.worktree_root, broken.string());
  EXPECT_TRUE(r.edit_repos[3].unresolved);
  EXPECT_EQ(r.edit_repos[3].git.branch, "");
  EXPECT_EQ(r.edit_repos[3].git.commit_sha, "");
  EXPECT_EQ(r.edit_repos[3].git.git_dir, "");
  // Outside any repository: no git fields at all.
  EXPECT_EQ(r.edit_repos[4], (spool::EditRepo{.path = (root_ / "plain" / "e.c").string(),
                                              .resolved = (root_ / "plain" / "e.c").string()}));
  // The read outside every repository and workspace root is refused.
  ASSERT_EQ(r.disk.size(), 5u);
  EXPECT_EQ(r.disk[4].skip_reason, "path_out_of_tree");
  // An unreadable HEAD costs the repository's branch and commit, but the file beneath it is still
  // read.
  EXPECT_EQ(r.disk[3].content, "int x;\n");
}

// Once the event's time for disk work is spent, the paths left are named but
// not examined, so the event itself is still captured in time.
TEST_F(ReadDiskTest, SpentTimeBudgetSkipsTheRemainingPaths) {
  std::vector<std::string> headers;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(repo_ / name, "x\n");
    headers.push_back("*** Add File: " + name);
  }
  // The deadline is already a second in the past at the call, so it must be noticed before the
  // first path, not only between paths.
  DiskReads r = Read("codex", "PostToolUse", Patch(headers), repo_,
                     std::chrono::steady_clock::now() - std::chrono::seconds(1));
  ASSERT_EQ(r.disk.size(), 50u);
  ASSERT_EQ(r.edit_repos.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.disk[i].path, "f" + std::to_string(i));
    EXPECT_EQ(r.disk[i].skip_reason, "deadline");
    EXPECT_FALSE(r.disk[i].content.has_value());
    // The absolute path is still filled in, but the git fields stay empty and the entry is marked
    // unresolved, which sets it apart from a file known to lie outside a repository.
    EXPECT_EQ(r.edit_repos[i],
              (spool::EditRepo{.path = "f" + std::to_string(i),
                               .resolved = (repo_ / ("f" + std::to_string(i))).string(),
                               .unresolved = true}));
  }
}

// A repository's own directory named beside files of its parent: each gets
// its own repository, whichever comes first.
TEST_F(ReadDiskTest, RepositoryDirectoryBesideFilesKeepsItsOwnStamp) {
  const fs::path nested = repo_ / "nested";
  GitRepo(nested);
  WriteFile(repo_ / "a.c", "int a;\n");
  // The nested directory and a.c share a parent, so an answer remembered for that parent must not
  // be given to the directory, nor the directory's answer to its siblings. b.c does not exist on
  // disk and must still be attributed.
  const std::vector<std::string> orders[] = {
      {(repo_ / "a.c").string(), nested.string(), (repo_ / "b.c").string()},
      {nested.string(), (repo_ / "a.c").string(), (repo_ / "b.c").string()},
  };
  for (const std::vector<std::string>& paths : orders) {
    SCOPED_TRACE(paths[0]);
    std::vector<spool::EditRepo> r = EditReposFor(paths, root_.string());
    ASSERT_EQ(r.size(), 3u);
    for (const spool::EditRepo& e : r) {
      EXPECT_EQ(e.git.worktree_root, e.path == nested.string() ? nested.string() : repo_.string())
          << e.path;
    }
  }
}

TEST_F(ReadDiskTest, CopilotBaseDirectoryFromPayload) {
  fs::create_directories(repo_ / "pkg");
  WriteFile(repo_ / "pkg" / "m.go", "package m\n");
  // toolArgs is a JSON string that itself holds JSON, so the path appears only after a second
  // parse.
  const std::string payload = R"({"toolName":"edit","toolArgs":"{\"path\":\"m.go\"}","cwd":")" +
                              (repo_ / "pkg").string() + "\"}";
  // The hook's working directory is the root, where no m.go exists. The content can only be found
  // by resolving the name against the payload's cwd.
  DiskReads r = Read("copilot", "postToolUse", payload, root_);
  ASSERT_EQ(r.disk.size(), 1u);
  EXPECT_EQ(r.disk[0].content, "package m\n");
  ASSERT_EQ(r.edit_repos.size(), 1u);
  EXPECT_EQ(r.edit_repos[0].resolved, (repo_ / "pkg" / "m.go").string());
}

}  // namespace
}  // namespace tolvin::hook
