// The hook as the tools run it: the real binary, a temporary home, a payload
// on standard input.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/spool/spool.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WriteFile;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::size_t kMiB = 1 << 20;

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() : home_(fs::canonical(tmp_.path()) / "home"), run_(home_ / "run") {
    fs::create_directories(run_);
    fs::permissions(run_, fs::perms::owner_all);
  }

  void Touch(const char* marker) { WriteFile(run_ / marker, "", 0600); }

  test::RunResult Hook(std::vector<std::string> args, std::optional<std::string> payload,
                       const fs::path& cwd = {}) {
    test::RunOptions o;
    o.args = {"hooks", "capture"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = {{"TOLVIN_HOME", home_.string()}};
    o.stdin_data = std::move(payload);
    o.keep_stdin_open = !o.stdin_data.has_value();
    o.cwd = cwd.empty() ? home_ : cwd;
    o.timeout = 20s;
    return test::RunTolvin(o);
  }

  std::vector<fs::path> Spool(std::string_view suffix) {
    std::vector<fs::path> out;
    if (!fs::exists(run_ / "spool")) return out;
    for (const auto& e : fs::directory_iterator(run_ / "spool")) {
      if (e.path().string().ends_with(suffix)) out.push_back(e.path());
    }
    return out;
  }

  test::TempDir tmp_;
  fs::path home_;
  fs::path run_;
};

TEST_F(CaptureTest, ClosedGateReadsNothing) {
  // No heartbeat: the daemon is not running. Standard input holds a payload
  // and stays open: whatever the hook read of it would be gone from the pipe.
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const std::string payload = R"({"session_id":"s"})";
  ASSERT_EQ(::write(in[1], payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
  test::RunOptions o;
  o.args = {"hooks", "capture", "codex", "Stop"};
  o.env = {{"TOLVIN_HOME", home_.string()}};
  o.stdin_fd = in[0];
  o.cwd = home_;
  o.timeout = 20s;
  test::RunResult r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(run_ / "spool"));
  int unread = 0;
  ASSERT_EQ(::ioctl(in[0], FIONREAD, &unread), 0);
  EXPECT_EQ(unread, static_cast<int>(payload.size()));
  ::close(in[0]);
  ::close(in[1]);

  // Privacy wins over the run-mode marker and a fresh heartbeat.
  Touch("heartbeat");
  Touch("run-mode");
  Touch("privacy-effective");
  r = Hook({"codex", "Stop"}, R"({"session_id":"s"})");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(fs::exists(run_ / "spool"));
}

TEST_F(CaptureTest, OneEntryPerFiring) {
  Touch("heartbeat");
  const std::string payload = "\xEF\xBB\xBF{\"session_id\":\"s\"}\n";
  test::RunResult r = Hook({"codex", "Stop"}, payload);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<fs::path> files = Spool("");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(files[0].filename().string(),
              ::testing::MatchesRegex("[0-9]{19}-[0-9a-f]+-[0-9a-f]{8}\\.ev"));
  EXPECT_EQ(test::ModeOf(files[0]), 0600);
  EXPECT_EQ(test::ModeOf(run_ / "spool"), 0700);
  const std::string bytes = test::ReadFile(files[0]);
  const std::size_t nl = bytes.find('\n');
  EXPECT_THAT(bytes.substr(0, nl), StartsWith(R"({"v":"0.3","key":")" + files[0].stem().string() +
                                              R"(","tool":"codex","event":"Stop","capture_ns":)"));
  EXPECT_EQ(bytes.substr(nl + 1), payload);

  // Only the run-mode marker: captured without a heartbeat, and a missing
  // event argument is an empty event name.
  fs::remove_all(run_ / "spool");
  fs::remove(run_ / "heartbeat");
  Touch("run-mode");
  r = Hook({"cursor"}, "{}");
  EXPECT_EQ(r.exit_code, 0);
  files = Spool(".ev");
  ASSERT_EQ(files.size(), 1u);
  TOLVIN_ASSERT_OK_AND_ASSIGN(spool::Entry e, spool::Decode(test::ReadFile(files[0])));
  EXPECT_EQ(e.tool, "cursor");
  EXPECT_EQ(e.event, "");
}

// The hook leaves its entry's flush to a child of its own: its output pipes
// reach their end and it exits, and each entry still arrives whole, named by
// its key, with no temporary left. (test::Run reads both pipes to their end,
// then waits for the hook and for the flusher it adopted.)
TEST_F(CaptureTest, OutputReachesItsEndAndEveryEntryArrives) {
  Touch("run-mode");
  std::vector<std::string> keys;
  for (int i = 0; i < 5; ++i) {
    const std::string payload = R"({"session_id":"s","n":)" + std::to_string(i) + "}";
    test::RunResult r = Hook({"codex", i % 2 == 0 ? "PreToolUse" : "PostToolUse"}, payload);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<fs::path> files = Spool("");
    ASSERT_EQ(files.size(), static_cast<std::size_t>(i + 1));
    std::sort(files.begin(), files.end());
    TOLVIN_ASSERT_OK_AND_ASSIGN(spool::Entry e, spool::Decode(test::ReadFile(files.back())));
    EXPECT_EQ(e.payload, payload);
    EXPECT_EQ(files.back().filename(), e.key + ".ev");
    EXPECT_EQ(test::ModeOf(files.back()), 0600);
  }
}

TEST_F(CaptureTest, PayloadCaps) {
  Touch("run-mode");
  struct Case {
    const char* tool;
    const char* event;
    std::size_t size;
    bool captured;
  };
  const Case cases[] = {
      {"codex", "PostToolUse", kMiB, true},
      {"codex", "PostToolUse", kMiB + 1, false},
      {"claude-code", "PostToolUse", 2 * kMiB, true},
      {"claude-code", "PostToolUse", 2 * kMiB + 1, false},
      {"claude-code", "posttooluse", kMiB + 1, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(run_ / "spool");
    const std::string payload(c.size, 'p');
    test::RunResult r = Hook({c.tool, c.event}, payload);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "") << c.tool << " " << c.event << " " << c.size;
    std::vector<fs::path> files = Spool("");
    ASSERT_EQ(files.size(), 1u) << c.tool << " " << c.event << " " << c.size;
    if (c.captured) {
      TOLVIN_ASSERT_OK_AND_ASSIGN(spool::Entry e, spool::Decode(test::ReadFile(files[0])));
      EXPECT_EQ(e.payload.size(), c.size);
    } else {
      // Dropped, but a marker lets the daemon count the loss.
      ASSERT_TRUE(files[0].string().ends_with(".drop")) << files[0];
      EXPECT_EQ(test::ModeOf(files[0]), 0600);
      TOLVIN_ASSERT_OK_AND_ASSIGN(spool::DropMarker m,
                                  spool::DecodeDropMarker(test::ReadFile(files[0])));
      EXPECT_EQ(m.key + ".drop", files[0].filename().string());
      EXPECT_EQ(m.tool, c.tool);
      EXPECT_EQ(m.event, c.event);
      EXPECT_EQ(m.reason, "hook_payload_over_cap");
      EXPECT_EQ(m.attempts, 0);
      EXPECT_THAT(m.error,
                  StartsWith(fmt::format("hook: payload of {} bytes over its cap of ", c.size)));
    }
  }
}

TEST_F(CaptureTest, PayloadThatNeverEnds) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a signal's handler only once the call it came in
  // returns; the self-kill's handler would wait on a read that never does.
  GTEST_SKIP() << "the self-kill's signal cannot end a blocked read under ThreadSanitizer";
#endif
  Touch("heartbeat");
  // The daemon made the spool directory when it started.
  fs::create_directory(run_ / "spool");
  fs::permissions(run_ / "spool", fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  test::RunResult r = Hook({"claude-code", "Stop"}, std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The budget was waited out, not cut short (a floor, which no load can
  // break); the marker below says the self-kill ended the wait.
  EXPECT_GE(took, 900ms);
  EXPECT_THAT(Spool(".ev"), IsEmpty());
  EXPECT_THAT(Spool(".tmp"), IsEmpty());
  std::vector<fs::path> drops = Spool(".drop");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(test::ModeOf(drops[0]), 0600);
  TOLVIN_ASSERT_OK_AND_ASSIGN(spool::DropMarker m,
                              spool::DecodeDropMarker(test::ReadFile(drops[0])));
  EXPECT_EQ(m.key + ".drop", drops[0].filename().string());
  EXPECT_EQ(m.reason, "hook_timeout");
  EXPECT_EQ(m.attempts, 0);
  EXPECT_EQ(m.error, "hook self-kill: capture budget elapsed");
  EXPECT_EQ(m.tool, "claude-code");
  EXPECT_EQ(m.event, "Stop");
  EXPECT_THAT(m.stuck_at, HasSubstr("hook.Run"));
  EXPECT_EQ(m.wait, "IO wait");
}

TEST_F(CaptureTest, FilesTheToolCallNames) {
  Touch("heartbeat");
  const fs::path repo = fs::canonical(tmp_.path()) / "repo";
  fs::create_directories(repo);
  test::Sh(
      "git init -q -b main . && git -c user.name=t -c user.email=t@e commit -q "
      "--allow-empty -m init",
      repo);
  WriteFile(repo / "n.txt", "x\n");
  const std::string payload =
      R"({"tool_name":"apply_patch","tool_input":{"command":"*** Begin Patch\n*** Add File: n.txt\n+x\n*** End Patch"}})";
  test::RunResult r = Hook({"codex", "PostToolUse"}, payload, repo);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  std::vector<fs::path> files = Spool(".ev");
  ASSERT_EQ(files.size(), 1u);
  const std::string bytes = test::ReadFile(files[0]);
  const std::string header = bytes.substr(0, bytes.find('\n'));
  EXPECT_THAT(header, HasSubstr(R"("disk":{"path":"n.txt","len":2})"));
  EXPECT_THAT(header, HasSubstr(R"("edit_repos":[{"path":"n.txt","resolved":")" +
                                (repo / "n.txt").string() + R"(","branch":"main")"));
  EXPECT_THAT(header, HasSubstr(R"("worktree_root":")" + repo.string() + "\""));
  EXPECT_TRUE(bytes.ends_with(payload + "x\n"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(spool::Entry e, spool::Decode(bytes));
  ASSERT_TRUE(e.git.has_value());
  EXPECT_EQ(e.git->worktree_root, repo.string());
  ASSERT_EQ(e.edit_repos.size(), 1u);
  EXPECT_EQ(e.edit_repos[0].git.commit_sha, e.git->commit_sha);
}

// The hook reads "workspace_roots" from any payload: a deeply nested one on a
// small stack is still captured, and the status stays 0.
TEST_F(CaptureTest, DeepPayloadOnASmallStack) {
  Touch("run-mode");
  const std::string payload = R"({"session_id":"s","workspace_roots":)" + std::string(10000, '[') +
                              std::string(10000, ']') + "}";
  WriteFile(tmp_ / "payload.json", payload);
  const std::string status = test::Sh(
      "ulimit -s 256 && TOLVIN_HOME='" + home_.string() + "' '" + test::TolvinBinary().string() +
          "' hooks capture cursor stop < '" + (tmp_ / "payload.json").string() + "'; echo $?",
      home_);
  EXPECT_EQ(status, "0\n");
  std::vector<fs::path> files = Spool(".ev");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(test::ReadFile(files[0]).ends_with(payload));
}

TEST_F(CaptureTest, FailedAppendPrintsOneLine) {
  Touch("heartbeat");
  WriteFile(run_ / "spool", "");  // Not a directory.
  test::RunResult r = Hook({"codex", "Stop"}, R"({"secret":"s3cr3t"})");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.err, StartsWith("tolvin hooks capture: dropped event: spool: stage entry: "));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("s3cr3t")));
  EXPECT_EQ(r.out, "");
}

TEST_F(CaptureTest, HomeThatCannotBeUsed) {
  // Nothing can be captured, so the payload is never read: what follows the
  // hook on the same input finds it all still there.
  const std::string payload = R"({"session_id":"s"})";
  WriteFile(tmp_ / "payload.json", payload);
  const std::string out = test::Sh(
      "{ TOLVIN_HOME=relative/home '" + test::TolvinBinary().string() +
          "' hooks capture codex Stop 2>err.txt; echo \"status=$?\"; cat; } < payload.json",
      tmp_.path());
  EXPECT_EQ(out, "status=0\n" + payload);
  EXPECT_EQ(test::ReadFile(tmp_ / "err.txt"), "");
  EXPECT_FALSE(fs::exists(tmp_ / "relative"));
}

}  // namespace
}  // namespace tolvin
