// The daemon's main road through the real binary: hook firings piped into
// `tolvin hooks capture` reach run/events.jsonl as scrubbed OTLP/JSON
// records, also when the daemon is killed again and again meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "daemon/runspace/runspace.h"
#include "json/json.h"
#include "storage/spool/spool.h"
#include "storage/store/store.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kAwsKey[] = "AKIAZ3MSJV4WXQ7RKP2N";
constexpr char kEmail[] = "jane.doe@example.org";

class PipelineDaemonTest : public ::testing::Test {
 protected:
  PipelineDaemonTest() { fs::create_directories(home_ / "user"); }

  std::map<std::string, std::string> Env() const { return test::IsolatedEnv(home_.path()); }
  test::RunOptions Daemon() const { return test::DaemonOptions(home_.path()); }
  // Fires one Claude Code hook event through the hook entry.
  void Fire(const std::string& event, const std::string& payload) const {
    test::RunOptions o;
    o.args = {"hooks", "capture", "claude-code", event};
    o.env = Env();
    o.cwd = home_.path();
    o.stdin_data = payload;
    test::RunResult r = test::RunTolvin(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  static std::string Prompt(const std::string& session, const std::string& prompt) {
    return R"({"session_id":")" + session +
           R"(","hook_event_name":"UserPromptSubmit","cwd":"/tmp","prompt":")" + prompt + R"("})";
  }
  fs::path run() const { return home_ / "run"; }
  std::string Events() const {
    const fs::path f = run() / "events.jsonl";
    return fs::exists(f) ? test::ReadFile(f) : std::string();
  }
  int SpoolEntries() const {
    int n = 0;
    if (!fs::exists(run() / "spool")) return 0;
    for (const auto& e : fs::directory_iterator(run() / "spool"))
      n += e.path().extension() == ".ev";
    return n;
  }
  static bool Up(const test::Child& d) {
    return d.Out().find("\"msg\":\"started.done\"") != std::string::npos;
  }
  static void Stop(test::Child& d) {
    d.Signal(SIGTERM);
    test::RunResult r = d.Wait(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }

  test::TempDir home_;
};

TEST_F(PipelineDaemonTest, HookEventsReachEventsJsonlScrubbed) {
  test::Child daemon(test::TolvinBinary(), Daemon());
  ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
  Fire("UserPromptSubmit",
       Prompt("s-secret", std::string("deploy with ") + kAwsKey + " and tell " + kEmail));
  Fire("Stop", R"({"session_id":"s-stop","hook_event_name":"Stop","stop_hook_active":false})");
  // An entry of a tool the daemon does not know is dropped with a warning.
  {
    test::RunOptions o;
    o.args = {"hooks", "capture", "nosuchtool", "Foo"};
    o.env = Env();
    o.cwd = home_.path();
    o.stdin_data = "{}";
    EXPECT_EQ(test::RunTolvin(o).exit_code, 0);
  }
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const std::string t = Events();
        return t.find("\"s-secret\"") != std::string::npos &&
               t.find("\"s-stop\"") != std::string::npos;
      },
      30000ms))
      << Events() << daemon.Out();
  ASSERT_TRUE(test::WaitFor([&] { return SpoolEntries() == 0; }, 30000ms));
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return daemon.Out().find("ingest: dropping entry with no adapter") != std::string::npos;
      },
      30000ms));
  Stop(daemon);

  const std::string text = Events();
  EXPECT_THAT(text, Not(HasSubstr(kAwsKey)));
  EXPECT_THAT(text, Not(HasSubstr(kEmail)));
  EXPECT_THAT(text, HasSubstr("‹REDACTED:aws-access-token:1›"));
  EXPECT_THAT(text, HasSubstr(R"("eventName":"tolvin.user_prompt.submitted")"));
  EXPECT_THAT(text, HasSubstr(R"("eventName":"tolvin.agent_turn.completed")"));
  EXPECT_THAT(daemon.Out(), HasSubstr("\"tool\":\"nosuchtool\""));
  // Every line is one OTLP/JSON logs document.
  std::size_t at = 0;
  int records = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    TOLVIN_ASSERT_OK_AND_ASSIGN(json::Document doc, json::Parse(text.substr(at, end - at)));
    for (json::Node rl : doc.root().Find("resourceLogs")->elements()) {
      for (json::Node sl : rl.Find("scopeLogs")->elements()) {
        for (json::Node rec : sl.Find("logRecords")->elements()) {
          (void)rec;
          ++records;
        }
      }
    }
    at = end + 1;
  }
  EXPECT_EQ(records, 2);
}

TEST_F(PipelineDaemonTest, PromptEventsCarryTheFilesTheyReference) {
  const fs::path repo = home_ / "repo";
  fs::create_directories(repo);
  test::RunOptions git;
  git.args = {"init", "-q", repo.string()};
  ASSERT_EQ(test::Run("/usr/bin/git", git).exit_code, 0);
  test::WriteFile(repo / "docs/plan.md", "the plan of record");
  test::WriteFile(repo / "src/app.go", "package main\n");
  test::WriteFile(home_ / "secret.md", "kept outside");
  fs::create_symlink(home_ / "secret.md", repo / "docs/escape.md");

  test::Child daemon(test::TolvinBinary(), Daemon());
  ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
  Fire(
      "UserPromptSubmit",
      R"({"session_id":"s-files","hook_event_name":"UserPromptSubmit","cwd":")" + repo.string() +
          R"(","prompt":"read @docs/plan.md and @src/app.go, not @docs/escape.md or @../secret.md"})");
  ASSERT_TRUE(
      test::WaitFor([&] { return Events().find("\"s-files\"") != std::string::npos; }, 30000ms))
      << Events() << daemon.Out();
  Stop(daemon);

  const std::string text = Events();
  EXPECT_THAT(text, HasSubstr("the plan of record"));
  EXPECT_THAT(text, HasSubstr("docs/plan.md"));
  EXPECT_THAT(text, HasSubstr("not_text_ext"));
  EXPECT_THAT(text, HasSubstr("path_out_of_tree"));
  EXPECT_THAT(text, Not(HasSubstr("kept outside")));
}

// Anonymous resident memory of process `pid` in bytes; 0 once it is gone.
std::int64_t RssAnon(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:")) return std::atoll(line.c_str() + 8) * 1024;
  }
  return 0;
}

// A tool output nested about 9,000 levels deep, just under the hook's 2 MiB
// cap, with long names, so that a key path rebuilt per level would run to
// gigabytes. The daemon stays up and within its memory ceiling, and the
// entry arrives with its body scrubbed.
TEST_F(PipelineDaemonTest, ADeeplyNestedPayloadIsScrubbedWithoutTakingTheDaemonDown) {
  constexpr int kDepth = 9000;
  const std::string name(215, 'k');
  std::string deep;
  deep.reserve(static_cast<std::size_t>(kDepth) * (name.size() + 5) + 100);
  for (int i = 0; i < kDepth; ++i) deep += "{\"" + name + "\":";
  deep += std::string("\"deploy with ") + kAwsKey + "\"";
  deep.append(kDepth, '}');
  const std::string payload =
      R"({"session_id":"s-deep","hook_event_name":"PostToolUse","tool_name":"Bash",)"
      R"("tool_input":{"command":"ls"},"tool_response":)" +
      deep + "}";
  ASSERT_LE(payload.size(), std::size_t{2} << 20);
  ASSERT_GT(payload.size(), std::size_t{1900} << 10);

  test::Child daemon(test::TolvinBinary(), Daemon());
  ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
  Fire("PostToolUse", payload);
  std::int64_t peak = 0;
  const bool settled = test::WaitFor(
      [&] {
        peak = std::max(peak, RssAnon(daemon.pid()));
        // Past the daemon's own memory ceiling (1 GiB) is a failure already;
        // stop before the machine suffers.
        if (peak >= std::int64_t{1} << 30 || !daemon.Running()) return true;
        return SpoolEntries() == 0 && Events().find("\"s-deep\"") != std::string::npos;
      },
      180000ms);
  ASSERT_TRUE(daemon.Running()) << daemon.Out() << daemon.Err();
  ASSERT_LT(peak, std::int64_t{1} << 30);
  ASSERT_TRUE(settled);
  Stop(daemon);

  const std::string text = Events();
  EXPECT_THAT(text, HasSubstr("\"s-deep\""));
  EXPECT_THAT(text, Not(HasSubstr(kAwsKey)));
  // Scrubbed within its budget, not dropped for running out of time.
  EXPECT_THAT(text, HasSubstr("‹REDACTED:aws-access-token:1›"));
  EXPECT_THAT(text, Not(HasSubstr("REDACTION_TIMEOUT")));
  EXPECT_THAT(text, HasSubstr(name + "\\\":{\\\"" + name));
}

TEST_F(PipelineDaemonTest, RefusesToStartWhenTheLocalFileCannotBeCreated) {
  fs::create_directories(run() / "events.jsonl");  // A directory where the file goes.
  fs::permissions(home_.path(), fs::perms::owner_all);
  fs::permissions(run(), fs::perms::owner_all);
  test::RunResult r = test::RunTolvin(Daemon());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("egress: active primary route \"local\" failed validation"));
}

// Kills the daemon with SIGKILL at random moments while hook events keep
// arriving, restarts it each time, and finds every accepted firing delivered
// at least once: a firing the hook could not put into the spool is counted
// as a spool drop, never silently lost.
TEST_F(PipelineDaemonTest, EveryAcceptedFiringSurvivesRepeatedKills) {
  constexpr int kKills = 50;
  // The capture gate opens once a daemon has beaten its heartbeat; it
  // stays open (the marker is fresh for 60 s) across the kills below.
  {
    test::Child first(test::TolvinBinary(), Daemon());
    ASSERT_TRUE(test::WaitFor([&] { return Up(first); }, 30000ms)) << first.Out() << first.Err();
    first.Signal(SIGKILL);
    first.Wait(30s);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> fired{0};
  std::thread hooks([&] {
    while (!stop) {
      const int i = fired.load();
      Fire("UserPromptSubmit", Prompt("probe-" + std::to_string(i), "crash test"));
      fired = i + 1;
    }
  });
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> delay_ms(0, 400);
  for (int k = 0; k < kKills; ++k) {
    test::Child daemon(test::TolvinBinary(), Daemon());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    daemon.Signal(SIGKILL);
    daemon.Wait(30s);
  }
  stop = true;
  hooks.join();
  const int total = fired.load();
  ASSERT_GT(total, 0);

  test::Child daemon(test::TolvinBinary(), Daemon());
  auto delivered = [&] {
    const std::string t = Events();
    std::set<int> seen;
    for (std::size_t at = t.find("\"probe-"); at != std::string::npos;
         at = t.find("\"probe-", at + 1)) {
      seen.insert(std::atoi(t.c_str() + at + 7));
    }
    return seen;
  };
  ASSERT_TRUE(test::WaitFor([&] { return SpoolEntries() == 0 && Up(daemon); }, 60000ms))
      << daemon.Out();
  // Delivery follows the store; give it until everything is acknowledged.
  std::set<int> seen;
  test::WaitFor(
      [&] {
        seen = delivered();
        return static_cast<int>(seen.size()) == total;
      },
      30000ms);
  Stop(daemon);

  store::Store s(run() / "store", nullptr);
  TOLVIN_ASSERT_OK(s.Open(Context::Background()));
  TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, s.Stats());
  std::int64_t dropped = 0;
  if (stats.spool_dropped) {
    for (const auto& [reason, n] : *stats.spool_dropped) dropped += n;
  }
  seen = delivered();
  std::string missing;
  for (int i = 0; i < total && missing.size() < 200; ++i) {
    if (!seen.count(i)) missing += std::to_string(i) + " ";
  }
  // A hook that ran out of time leaves a counted drop marker instead of its
  // entry; nothing else may be missing.
  EXPECT_GE(static_cast<std::int64_t>(seen.size()) + dropped, total)
      << "fired " << total << ", delivered " << seen.size() << ", dropped " << dropped
      << ", missing " << missing;
  EXPECT_LE(static_cast<int>(seen.size()), total);
  EXPECT_EQ(stats.dead_lettered, 0);
}

// A status run against the daemon of `home`.
test::RunResult Status(const fs::path& home) {
  test::RunOptions o;
  o.args = {"status"};
  o.env = test::IsolatedEnv(home);
  o.cwd = home;
  return test::RunTolvin(o);
}

// The number after `key` in a `status --json` report; 0 when absent.
std::int64_t JsonCount(const fs::path& home, const std::string& key) {
  test::RunOptions o;
  o.args = {"status", "--json"};
  o.env = test::IsolatedEnv(home);
  o.cwd = home;
  const test::RunResult st = test::RunTolvin(o);
  const std::string needle = "\"" + key + "\":";
  const std::size_t at = st.out.find(needle);
  return at == std::string::npos ? 0 : std::atoll(st.out.c_str() + at + needle.size());
}

// A heartbeat that a daemon beat two minutes ago: what a stopped daemon
// leaves, without waiting for it to age.
void StaleHeartbeat(const fs::path& run) {
  TOLVIN_ASSERT_OK(runspace::Marker(run / "heartbeat")
                       .BeatAt(std::chrono::system_clock::now() - 120s,
                               {.boot_id = runspace::BootId(),
                                .boot_nanos = runspace::BootNanos() - 120'000'000'000}));
}

// A temporary a hook left while no daemon ran (killed before its rename) is
// one firing lost: the next daemon counts it as it removes it, at its start
// as at any later sweep.
TEST_F(PipelineDaemonTest, TemporariesLeftWhileNoDaemonRanAreCountedAtTheNextStart) {
  const fs::path spool = run() / "spool";
  fs::create_directories(spool);
  for (const fs::path& d : {home_.path(), run(), spool}) fs::permissions(d, fs::perms::owner_all);
  const fs::path temp = spool / ".atomicfile-0000000000000001.ev.tmp";
  test::WriteFile(temp, R"({"session_id":"s-left")", 0600);
  fs::last_write_time(temp, fs::file_time_type::clock::now() - 10min);

  test::Child daemon(test::TolvinBinary(), Daemon());
  ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
  EXPECT_TRUE(test::WaitFor(
      [&] { return !fs::exists(temp) && JsonCount(home_.path(), "stale_temp") == 1; }, 30000ms))
      << daemon.Out();
  Stop(daemon);
}

// Payloads that do not decode, cut short (a tool killed mid-write) or nested
// 10,000 levels deep, from each of the five tools: each is delivered marked
// undecodable under the session it still names, logged, and counted.
TEST_F(PipelineDaemonTest, UndecodablePayloadsAreDeliveredMarkedLoggedAndCounted) {
  test::Child daemon(test::TolvinBinary(), Daemon());
  ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
  const std::pair<std::string, std::string> firings[] = {
      {"claude-code", "PostToolUse"}, {"codex", "PostToolUse"},  {"copilot", "postToolUse"},
      {"cursor", "postToolUse"},      {"vscode", "PostToolUse"},
  };
  std::vector<std::string> sessions;
  for (const auto& [tool, event] : firings) {
    const std::string cut = "s-cut-" + tool;
    const std::string deep = "s-deep-" + tool;
    std::string nested = R"({"session_id":")" + deep + R"(","tool_name":"Bash","tool_input":)";
    for (int i = 0; i < 10000; ++i) nested += R"({"a":)";
    nested += "1" + std::string(10000, '}') + "}";
    for (const std::string& payload :
         {R"({"session_id":")" + cut + R"(","tool_name":"Bash","tool_input":{"command":"ls -)",
          nested}) {
      test::RunOptions o;
      o.args = {"hooks", "capture", tool, event};
      o.env = Env();
      o.cwd = home_.path();
      o.stdin_data = payload;
      EXPECT_EQ(test::RunTolvin(o).exit_code, 0);
    }
    sessions.push_back(cut);
    sessions.push_back(deep);
  }
  const std::int64_t want = static_cast<std::int64_t>(sessions.size());
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const std::string t = Events();
        for (const std::string& id : sessions) {
          if (t.find("\"" + id + "\"") == std::string::npos) return false;
        }
        return true;
      },
      60000ms))
      << Events().substr(0, 4000) << daemon.Out();
  std::int64_t counted = 0;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        counted = JsonCount(home_.path(), "undecodable_payloads");
        return counted >= want;
      },
      30000ms));
  EXPECT_EQ(counted, want);
  Stop(daemon);
  const std::string text = Events();
  EXPECT_THAT(text, HasSubstr("DEGRADATION_UNDECODABLE_PAYLOAD"));
  std::size_t logged = 0;
  for (std::size_t at = daemon.Out().find("ingest: hook payload did not decode");
       at != std::string::npos;
       at = daemon.Out().find("ingest: hook payload did not decode", at + 1)) {
    ++logged;
  }
  EXPECT_EQ(logged, sessions.size());
}

// A daemon stopped (SIGSTOP) lets its heartbeat go stale but still holds its
// instance lock: hooks go on spooling and it drains them once it runs on.
// With no daemon at all, a firing is skipped and counted: status shows it
// while the daemon is down, and the next daemon counts it as a spool drop.
TEST_F(PipelineDaemonTest, AStoppedDaemonStillGetsItsFiringsAndSkippedOnesAreCounted) {
  if (runspace::BootId().empty()) GTEST_SKIP() << "no boot id on this kernel";
  {
    test::Child daemon(test::TolvinBinary(), Daemon());
    ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
    daemon.Signal(SIGSTOP);
    StaleHeartbeat(run());
    Fire("UserPromptSubmit", Prompt("s-while-stopped", "still captured"));
    EXPECT_EQ(SpoolEntries(), 1);
    daemon.Signal(SIGCONT);
    ASSERT_TRUE(test::WaitFor(
        [&] { return Events().find("\"s-while-stopped\"") != std::string::npos; }, 30000ms))
        << Events() << daemon.Out();
    Stop(daemon);
  }

  StaleHeartbeat(run());
  constexpr int kSkipped = 3;
  for (int i = 0; i < kSkipped; ++i) {
    Fire("UserPromptSubmit", Prompt("s-no-daemon-" + std::to_string(i), "skipped"));
  }
  EXPECT_EQ(SpoolEntries(), 0);
  const test::RunResult st = Status(home_.path());
  EXPECT_EQ(st.exit_code, 4);
  EXPECT_THAT(st.err, HasSubstr("tolvin: 3 hook firings lost and not yet counted (daemon down: 3"))
      << st.err;

  test::Child daemon(test::TolvinBinary(), Daemon());
  ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
  std::int64_t counted = 0;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        counted = JsonCount(home_.path(), "hook_daemon_down");
        return counted >= kSkipped;
      },
      30000ms))
      << daemon.Out();
  EXPECT_EQ(counted, kSkipped);
  EXPECT_THAT(daemon.Out(), HasSubstr("spool: the hook could not spool firings; counted as drops"));
  EXPECT_THAT(daemon.Out(), HasSubstr("\"daemon_down\":3"));
  Stop(daemon);
  // Counted once: the tally the daemon emptied holds nothing for status.
  EXPECT_THAT(Status(home_.path()).err, Not(HasSubstr("not yet counted")));
  EXPECT_THAT(Events(), Not(HasSubstr("s-no-daemon-")));
}

// An enrolled device waits for its organisation's first policy before it
// processes anything captured; status says so rather than that all is well,
// and the log names the hold once.
// A store file damaged while the daemon was down (bits flipped, by seed):
// the daemon starts every time, a file whose pages do not hold together is
// moved aside and counted in status, and what is fired afterwards is
// delivered.
TEST_F(PipelineDaemonTest, ADamagedStoreNeverKeepsTheDaemonDown) {
  const fs::path store = run() / "store" / "store.db";
  {
    test::Child daemon(test::TolvinBinary(), Daemon());
    ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out();
    for (int i = 0; i < 20; ++i)
      Fire("UserPromptSubmit", Prompt("s-before-" + std::to_string(i), "p"));
    ASSERT_TRUE(
        test::WaitFor([&] { return Events().find("s-before-19") != std::string::npos; }, 60000ms));
    Stop(daemon);
  }
  const std::string pristine = test::ReadFile(store);
  std::int64_t moved = 0;
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string damaged = pristine;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 200; ++i) {
      const std::size_t at = rng() % (damaged.size() / 2);
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
    }
    test::WriteFile(store, damaged, 0600);
    test::Child daemon(test::TolvinBinary(), Daemon());
    ASSERT_TRUE(test::WaitFor([&] { return Up(daemon) || !daemon.Running(); }, 30000ms));
    ASSERT_TRUE(daemon.Running()) << daemon.Out() << daemon.Err();
    if (daemon.Out().find("moved it aside and started a new one") != std::string::npos) ++moved;
    const std::string session = "s-after-" + std::to_string(seed);
    Fire("UserPromptSubmit", Prompt(session, "p"));
    EXPECT_TRUE(test::WaitFor([&] { return Events().find(session) != std::string::npos; }, 60000ms))
        << daemon.Out();
    EXPECT_EQ(JsonCount(home_.path(), "store_damaged"), moved);
    EXPECT_TRUE(daemon.Running());
    Stop(daemon);
  }
  // Most seeds hit pages in use.
  EXPECT_GT(moved, 0);
  std::size_t kept = 0;
  for (const auto& e : fs::directory_iterator(run() / "store")) {
    kept += e.path().filename().string().starts_with("store.db.damaged-");
  }
  EXPECT_EQ(kept, std::min<std::size_t>(static_cast<std::size_t>(moved), 3));
}

TEST_F(PipelineDaemonTest, HoldingForTheFirstPolicyIsAWarningInStatus) {
  // A token, and a control plane that never answers: no policy arrives.
  test::RunOptions o = Daemon();
  o.env["TOLVIN_CLOUD_TOKEN"] = "tok-held";
  test::Child daemon(test::TolvinBinary(), o);
  ASSERT_TRUE(test::WaitFor([&] { return Up(daemon); }, 30000ms)) << daemon.Out() << daemon.Err();
  Fire("UserPromptSubmit", Prompt("s-held", "kept for the policy"));
  test::RunResult st;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        st = Status(home_.path());
        return st.out.find(
                   "[WARN] ingest: holding 1 spooled entries until the organisation's "
                   "first policy arrives") != std::string::npos;
      },
      30000ms))
      << st.out << st.err;
  EXPECT_EQ(SpoolEntries(), 1);
  EXPECT_THAT(Events(), Not(HasSubstr("s-held")));
  Stop(daemon);
  const std::string out = daemon.Out();
  const std::string hold = "ingest: holding the spool until the organisation's first policy";
  const std::size_t first = out.find(hold);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(hold, first + 1), std::string::npos) << "logged more than once";
}

// The store's disk fills while entries wait in the spool: ingest fails and
// status says so (not only the hook's drops), the log keeps whole records,
// and once there is room again everything spooled is delivered once.
TEST(PipelineFullDiskTest, IngestFailsVisiblyAndRecoversWhenSpaceReturns) {
  test::SmallTmpfs disk(24 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const fs::path home = disk.path();
  fs::create_directories(home / "user");
  const fs::path run = home / "run";
  test::Child daemon(test::TolvinBinary(), test::DaemonOptions(home));
  ASSERT_TRUE(test::WaitFor(
      [&] { return daemon.Out().find("\"msg\":\"started.done\"") != std::string::npos; }, 30000ms))
      << daemon.Out() << daemon.Err();

  // Entries staged beside the spool, so they need no room once the disk is
  // full: renamed in, they only wait for the store.
  constexpr int kEntries = 6;
  const std::string filler(256 * 1024, 'w');
  for (int i = 0; i < kEntries; ++i) {
    spool::Entry e;
    e.key = spool::NewKey();
    e.tool = "claude-code";
    e.event = "UserPromptSubmit";
    e.payload = R"({"session_id":"s-full-)" + std::to_string(i) +
                R"(","hook_event_name":"UserPromptSubmit","cwd":"/tmp","prompt":")" + filler +
                R"("})";
    TOLVIN_ASSERT_OK(spool::Writer(home / "staging").Append(e));
  }
  ASSERT_GT(disk.Fill(), 0u);
  for (const auto& e : fs::directory_iterator(home / "staging")) {
    fs::rename(e.path(), run / "spool" / e.path().filename());
  }

  test::RunResult st;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        st = Status(home);
        return st.out.find("[FAIL] ingest: last drain failed") != std::string::npos;
      },
      30000ms))
      << st.out << st.err << daemon.Out();
  EXPECT_EQ(st.exit_code, 1);
  EXPECT_THAT(daemon.Out(), HasSubstr("\"retry_in\":"));

  fs::remove(disk / "filler");
  const fs::path events = run / "events.jsonl";
  auto delivered = [&] {
    const std::string t = fs::exists(events) ? test::ReadFile(events) : std::string();
    int n = 0;
    for (int i = 0; i < kEntries; ++i) {
      n += t.find("\"s-full-" + std::to_string(i) + "\"") != std::string::npos;
    }
    return n;
  };
  EXPECT_TRUE(test::WaitFor([&] { return delivered() == kEntries; }, 90000ms)) << daemon.Out();
  EXPECT_TRUE(test::WaitFor(
      [&] {
        st = Status(home);
        return st.out.find("ingest:") == std::string::npos;  // Passing checks are not listed.
      },
      30000ms))
      << st.out;
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(30s).exit_code, 0);

  // Each entry once: one log record apiece.
  const std::string text = test::ReadFile(events);
  int records = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    TOLVIN_ASSERT_OK_AND_ASSIGN(json::Document doc, json::Parse(text.substr(at, end - at)));
    for (json::Node rl : doc.root().Find("resourceLogs")->elements()) {
      for (json::Node sl : rl.Find("scopeLogs")->elements()) {
        records += static_cast<int>(sl.Find("logRecords")->size());
      }
    }
    at = end + 1;
  }
  EXPECT_EQ(records, kEntries);

  // Every record in the log is whole.
  const std::string log = test::ReadFile(home / "logs" / "daemon.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(json::Parse(log.substr(at, end - at)).ok()) << log.substr(at, end - at);
    at = end + 1;
  }
}

// With the disk full the hook can neither spool a firing nor leave a drop
// marker; each such firing is counted in the tally made in advance, status
// fails naming the cause while the spool cannot take entries, and once there
// is room again the daemon counts every one of them as a spool drop.
TEST(PipelineFullDiskTest, FiringsLostToAFullDiskAreCountedAndStatusSaysWhy) {
  test::SmallTmpfs disk(24 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const fs::path home = disk.path();
  fs::create_directories(home / "user");
  test::Child daemon(test::TolvinBinary(), test::DaemonOptions(home));
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return daemon.Out().find("\"msg\":\"started.done\"") != std::string::npos &&
               fs::exists(home / "run" / "spool.lost");
      },
      30000ms))
      << daemon.Out() << daemon.Err();
  ASSERT_GT(disk.Fill(), 0u);
  constexpr int kFirings = 5;
  for (int i = 0; i < kFirings; ++i) {
    test::RunOptions o;
    o.args = {"hooks", "capture", "claude-code", "UserPromptSubmit"};
    o.env = test::IsolatedEnv(home);
    o.cwd = home;
    o.stdin_data = R"({"session_id":"s-lost-)" + std::to_string(i) +
                   R"(","hook_event_name":"UserPromptSubmit","cwd":"/tmp","prompt":"p"})";
    test::RunResult r = test::RunTolvin(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  test::RunResult st;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        st = Status(home);
        return st.out.find("[FAIL] ingest: ") != std::string::npos &&
               st.out.find("the spool cannot take entries: no space left on the device") !=
                   std::string::npos;
      },
      30000ms))
      << st.out << st.err;
  EXPECT_EQ(st.exit_code, 1);

  fs::remove(disk / "filler");
  std::int64_t counted = 0;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        test::RunOptions o;
        o.args = {"status", "--json"};
        o.env = test::IsolatedEnv(home);
        o.cwd = home;
        st = test::RunTolvin(o);
        Result<json::Document> doc = json::Parse(st.out);
        if (!doc.ok()) return false;
        const std::string needle = "\"hook_no_space\":";
        const std::size_t at = st.out.find(needle);
        counted = at == std::string::npos ? 0 : std::atoll(st.out.c_str() + at + needle.size());
        return counted >= kFirings;
      },
      60000ms))
      << st.out << daemon.Out();
  EXPECT_EQ(counted, kFirings);
  st = Status(home);
  EXPECT_EQ(st.out.find("the spool cannot take entries"), std::string::npos) << st.out;
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(30s).exit_code, 0);
}

// A spool that refuses files (here a read-only bind mount over it, as an
// immutable directory refuses them): the hook's firings are tallied as not
// writable, status fails naming the cause, and the daemon counts them as
// spool drops, while it goes on.
TEST(PipelineFullDiskTest, FiringsLostToAnUnwritableSpoolAreCountedAndStatusSaysWhy) {
  test::TempDir home;
  fs::create_directories(home / "user");
  const fs::path spool = home / "run" / "spool";
  test::Child daemon(test::TolvinBinary(), test::DaemonOptions(home.path()));
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return daemon.Out().find("\"msg\":\"started.done\"") != std::string::npos &&
               fs::exists(home / "run" / "spool.lost");
      },
      30000ms))
      << daemon.Out() << daemon.Err();
  if (::mount(spool.c_str(), spool.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "mounting is not permitted here";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{spool};
  ASSERT_EQ(::mount(nullptr, spool.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  constexpr int kFirings = 4;
  for (int i = 0; i < kFirings; ++i) {
    test::RunOptions o;
    o.args = {"hooks", "capture", "claude-code", "UserPromptSubmit"};
    o.env = test::IsolatedEnv(home.path());
    o.cwd = home.path();
    o.stdin_data = R"({"session_id":"s-ro-)" + std::to_string(i) +
                   R"(","hook_event_name":"UserPromptSubmit","cwd":"/tmp","prompt":"p"})";
    test::RunResult r = test::RunTolvin(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  test::RunResult st;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        st = Status(home.path());
        return st.out.find(
                   "the spool cannot take entries: the spool directory is not "
                   "writable") != std::string::npos;
      },
      30000ms))
      << st.out << st.err;
  EXPECT_EQ(st.exit_code, 1);
  std::int64_t counted = 0;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        test::RunOptions o;
        o.args = {"status", "--json"};
        o.env = test::IsolatedEnv(home.path());
        o.cwd = home.path();
        st = test::RunTolvin(o);
        const std::string needle = "\"hook_spool_unwritable\":";
        const std::size_t at = st.out.find(needle);
        counted = at == std::string::npos ? 0 : std::atoll(st.out.c_str() + at + needle.size());
        return counted >= kFirings;
      },
      30000ms))
      << st.out << daemon.Out();
  EXPECT_EQ(counted, kFirings);
  EXPECT_THAT(daemon.Out(), HasSubstr("spool: the hook could not spool firings; counted as drops"));
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(30s).exit_code, 0);
}

}  // namespace
}  // namespace tolvin
