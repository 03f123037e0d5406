#include "intake/tailer/tailer.h"

#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/intake/tailer/fakes.h"

namespace tolvin::tailer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

void LoopAppend(const std::filesystem::path& p, std::string_view s) {
  std::ofstream(p, std::ios::app | std::ios::binary) << s;
}

// "tool-x" has a parser; "tool-y" has none.
class Resolver final : public ParserResolver {
 public:
  const Parser* ParserFor(std::string_view tool) const override {
    return tool == "tool-x" ? &parser : nullptr;
  }
  fake::FullParser parser;
};

// Records the directories it is asked to watch; wakes on demand.
struct NotifierLog {
  std::mutex mu;
  std::map<std::string, int> adds;  // Guarded by mu.
  std::set<std::string> watched;    // Guarded by mu.
  std::function<void()> wake;       // Guarded by mu.
};

class RecordingNotifier final : public Notifier {
 public:
  explicit RecordingNotifier(std::shared_ptr<NotifierLog> log) : log_(std::move(log)) {}
  Status Add(const std::string& dir) override {
    std::lock_guard lock(log_->mu);
    ++log_->adds[dir];
    log_->watched.insert(dir);
    return OkStatus();
  }
  void Remove(const std::string& dir) override {
    std::lock_guard lock(log_->mu);
    log_->watched.erase(dir);
  }

 private:
  std::shared_ptr<NotifierLog> log_;
};

struct LoopRig {
  explicit LoopRig(NotifierFactory notifier = {}) {
    deps.parsers = &resolver;
    deps.sink = &sink;
    deps.checkpoints = &sink;
    deps.discarding = [this] { return privacy.load(); };
    deps.held = [this] { return held.load(); };
    deps.heartbeat = beat;
    deps.logger = std::make_shared<log::Logger>(log::Level::kDebug, true, logs);
    deps.notifier = std::move(notifier);
    deps.pending_cap = pending_cap;
  }
  Tailer& Make() {
    deps.pending_cap = pending_cap;
    deps.follower_cap = follower_cap;
    tailer = std::make_unique<Tailer>(deps);
    return *tailer;
  }
  void Pass() { tailer->Pass(Context::Background()); }
  std::chrono::nanoseconds BeatAge() const { return registry.Assess().components[0].age; }
  int LogCount(std::string_view text) const {
    int n = 0;
    for (const std::string& l : logs->Lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  Registration Reg(std::string path, std::string session = "S", std::string tool = "tool-x",
                   std::string origin = "/repo") {
    return {.session_id = std::move(session),
            .path = std::move(path),
            .tool = std::move(tool),
            .origin_worktree_root = std::move(origin)};
  }

  test::TempDir dir;
  test::FakeClock clock;
  health::Registry registry{clock};
  health::Heartbeat beat = registry.Register("tailer", std::chrono::seconds(30));
  Resolver resolver;
  fake::MemorySink sink;
  std::atomic<bool> privacy{false}, held{false};
  std::shared_ptr<log::MemoryWriter> logs = std::make_shared<log::MemoryWriter>();
  std::size_t pending_cap = kPendingCap;
  std::size_t follower_cap = kFollowerCap;
  TailerDeps deps{.clock = clock};
  std::unique_ptr<Tailer> tailer;
};

TEST(TailerTest, RegistrationsWithoutAParserAreDropped) {
  LoopRig rig;
  Tailer& t = rig.Make();
  auto a = (rig.dir / "a.jsonl").string();
  test::WriteFile(a, "line\n");
  t.Register(rig.Reg(a, "S", "tool-y"));
  t.Register(rig.Reg(a, "S", "no-such-tool"));
  rig.Pass();
  EXPECT_EQ(t.follower_count(), 0u);
  EXPECT_THAT(rig.sink.commits(), IsEmpty());
}

TEST(TailerTest, NewSessionIdSwitchesSessionAndOriginOnTheNextCommit) {
  LoopRig rig;
  Tailer& t = rig.Make();
  auto a = (rig.dir / "a.jsonl").string();
  test::WriteFile(a, "one\n");
  t.Register(rig.Reg(a, "A", "tool-x", "/first"));
  rig.Pass();
  // Same session, new origin: only the origin. New session, empty origin:
  // both, so the origin becomes empty.
  t.Register(rig.Reg(a, "A", "tool-y", "/second"));
  rig.Pass();
  EXPECT_EQ(t.follower(a)->origin_worktree_root(), "/second");
  EXPECT_EQ(t.follower(a)->tool(), "tool-x");
  t.Register(rig.Reg(a, "B", "tool-x", ""));
  LoopAppend(a, "two\n");
  rig.Pass();
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0].checkpoint.session_id, "A");
  EXPECT_EQ(commits[0].checkpoint.origin_worktree_root, "/first");
  EXPECT_EQ(commits[1].checkpoint.session_id, "B");
  EXPECT_EQ(commits[1].checkpoint.origin_worktree_root, "");
  EXPECT_EQ(commits[1].checkpoint.tool, "tool-x");
}

TEST(TailerTest, PendingRegistrationsAreBoundedFoldedAndCounted) {
  LoopRig rig;
  rig.pending_cap = 3;
  std::vector<std::uint64_t> told;
  rig.deps.on_dropped = [&told](std::uint64_t total) { told.push_back(total); };
  rig.held = true;
  Tailer& t = rig.Make();
  auto a = (rig.dir / "a.jsonl").string();
  auto b = (rig.dir / "b.jsonl").string();
  auto c = (rig.dir / "c.jsonl").string();
  test::WriteFile(a, "x\n");
  test::WriteFile(b, "x\n");
  // A burst of identical registrations folds into one; (B, "") after (A,
  // "/x") is kept, because taking only the last would keep the old origin.
  for (int i = 0; i < 1000; ++i) t.Register(rig.Reg(a, "A", "tool-x", "/x"));
  t.Register(rig.Reg(b, "S"));
  t.Register(rig.Reg(a, "B", "tool-x", ""));
  t.Register(rig.Reg(c, "S"));                // Over the cap: dropped and counted.
  t.Register(rig.Reg(a, "B", "tool-x", ""));  // Same as the last for a: folded.
  EXPECT_EQ(t.dropped_registrations(), 1u);
  EXPECT_THAT(told, ElementsAre(1u));
  rig.Pass();  // Held: nothing taken in or read.
  EXPECT_EQ(t.follower_count(), 0u);
  EXPECT_THAT(rig.sink.commits(), IsEmpty());

  rig.held = false;
  rig.Pass();
  EXPECT_EQ(t.follower_count(), 2u);
  EXPECT_EQ(t.follower(a)->session_id(), "B");
  EXPECT_EQ(t.follower(a)->origin_worktree_root(), "");
  EXPECT_EQ(rig.sink.commits().size(), 2u);
  EXPECT_EQ(rig.LogCount("tailer: too many transcript registrations waiting"), 1);
}

TEST(TailerTest, HeldUntilReleasedThenRecoversTakesInAndReads) {
  LoopRig rig;
  auto a = (rig.dir / "a.jsonl").string();
  auto stored = (rig.dir / "stored.jsonl").string();
  test::WriteFile(a, "a1\n");
  test::WriteFile(stored, "old\nnew\n");
  Checkpoint cp;
  cp.offset = 4;
  cp.tool = "tool-x";
  cp.session_id = "T";
  rig.sink.Store(stored, cp);
  rig.held = true;
  Tailer& t = rig.Make();
  t.Register(rig.Reg(a));
  rig.clock.Advance(std::chrono::seconds(5));
  rig.Pass();
  EXPECT_EQ(rig.BeatAge(), std::chrono::nanoseconds(0));  // Held still beats.
  EXPECT_EQ(t.follower_count(), 0u);
  EXPECT_EQ(rig.sink.attempts(), 0);

  rig.held = false;
  rig.Pass();
  EXPECT_EQ(t.follower_count(), 2u);
  EXPECT_THAT(rig.sink.AllLines(), ::testing::UnorderedElementsAre("a1", "new"));
}

TEST(TailerTest, HeartbeatOnlyWhenSomeCommitSucceeded) {
  LoopRig rig;
  Tailer& t = rig.Make();
  auto a = (rig.dir / "a.jsonl").string();
  auto b = (rig.dir / "b.jsonl").string();
  test::WriteFile(a, "x\n");
  test::WriteFile(b, "y\n");
  t.Register(rig.Reg(a));
  t.Register(rig.Reg(b));
  rig.clock.Advance(std::chrono::seconds(10));
  rig.sink.FailNext(2);
  rig.Pass();
  EXPECT_EQ(rig.BeatAge(), std::chrono::seconds(10));  // Every commit failed.
  EXPECT_EQ(rig.LogCount("tailer: follower poll failed"), 2);

  rig.sink.FailNext(1);
  rig.Pass();
  EXPECT_EQ(rig.BeatAge(), std::chrono::nanoseconds(0));  // One of two succeeded.

  rig.clock.Advance(std::chrono::seconds(3));
  rig.Pass();  // Nothing to commit: a pass without attempts beats.
  EXPECT_EQ(rig.BeatAge(), std::chrono::nanoseconds(0));
}

// The loop is told it has gone idle at the first pass the quiet period
// after the last one that committed, once per quiet spell, and never
// before anything was committed.
TEST(TailerTest, IdleIsToldOnceCommitsHaveStoppedForAWhile) {
  LoopRig rig;
  int idle = 0;
  rig.deps.on_idle = [&idle] { ++idle; };
  rig.deps.idle_after = std::chrono::seconds(10);
  Tailer& t = rig.Make();
  rig.Pass();
  rig.clock.Advance(std::chrono::seconds(30));
  rig.Pass();
  EXPECT_EQ(idle, 0);  // Nothing committed yet.

  auto a = (rig.dir / "a.jsonl").string();
  test::WriteFile(a, "one\n");
  t.Register(rig.Reg(a));
  rig.Pass();
  ASSERT_EQ(rig.sink.commits().size(), 1u);
  rig.clock.Advance(std::chrono::seconds(9));
  rig.Pass();
  EXPECT_EQ(idle, 0);
  rig.clock.Advance(std::chrono::seconds(1));
  rig.Pass();
  EXPECT_EQ(idle, 1);
  rig.clock.Advance(std::chrono::seconds(30));
  rig.Pass();
  EXPECT_EQ(idle, 1);

  // A commit after it starts the next quiet spell; one within it puts the
  // idle point off.
  LoopAppend(a, "two\n");
  rig.Pass();
  rig.clock.Advance(std::chrono::seconds(6));
  LoopAppend(a, "three\n");
  rig.Pass();
  ASSERT_EQ(rig.sink.commits().size(), 3u);
  rig.clock.Advance(std::chrono::seconds(6));
  rig.Pass();
  EXPECT_EQ(idle, 1);
  rig.clock.Advance(std::chrono::seconds(4));
  rig.Pass();
  EXPECT_EQ(idle, 2);
}

TEST(TailerTest, FailedRecoveryIsRetriedAndCountsAsAFailedAttempt) {
  LoopRig rig;
  Tailer& t = rig.Make();
  rig.sink.FailLists(1);
  rig.clock.Advance(std::chrono::seconds(4));
  rig.Pass();
  EXPECT_EQ(rig.BeatAge(), std::chrono::seconds(4));
  EXPECT_EQ(rig.LogCount("tailer: checkpoint recovery failed; will retry"), 1);
  rig.Pass();
  EXPECT_EQ(rig.BeatAge(), std::chrono::nanoseconds(0));
  (void)t;
}

TEST(TailerTest, ReadFailureDefersTheRegistration) {
  LoopRig rig;
  Tailer& t = rig.Make();
  auto a = (rig.dir / "a.jsonl").string();
  test::WriteFile(a, "x\n");
  rig.sink.FailReads(1);
  t.Register(rig.Reg(a));
  rig.Pass();
  EXPECT_EQ(t.follower_count(), 0u);
  EXPECT_EQ(rig.LogCount("tailer: checkpoint read failed; deferring registration"), 1);
  rig.Pass();
  EXPECT_EQ(t.follower_count(), 1u);
  EXPECT_THAT(rig.sink.AllLines(), ElementsAre("x"));
}

TEST(TailerTest, RestartReEmitsNothing) {
  LoopRig rig;
  auto a = (rig.dir / "a.jsonl").string();
  test::WriteFile(a, "one\nsecond\n");
  {
    Tailer& t = rig.Make();
    t.Register(rig.Reg(a));
    rig.Pass();
  }
  EXPECT_THAT(rig.sink.AllLines(), ElementsAre("one", "second"));
  LoopAppend(a, "three\n");
  Tailer& again = rig.Make();  // A new process over the same stored checkpoints.
  rig.Pass();
  again.Register(rig.Reg(a));
  rig.Pass();
  EXPECT_THAT(rig.sink.AllLines(), ElementsAre("one", "second", "three"));
}

TEST(TailerTest, IdleFollowersAreFinalizedAndTheirWatchReleased) {
  auto log = std::make_shared<NotifierLog>();
  LoopRig rig([log](NotifierCallbacks) -> Result<std::unique_ptr<Notifier>> {
    return std::unique_ptr<Notifier>(std::make_unique<RecordingNotifier>(log));
  });
  Tailer& t = rig.Make();
  std::jthread loop(
      [&](std::stop_token stop) { (void)t.Run(Context::FromStopToken(stop, rig.clock), nullptr); });
  auto a = (rig.dir / "a.jsonl").string();
  auto b = (rig.dir / "b.jsonl").string();
  test::WriteFile(a, "a\n");
  test::WriteFile(b, "b\n");
  t.Register(rig.Reg(a));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 1; }));
  t.Register(rig.Reg(b));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 2; }));
  {
    std::lock_guard lock(log->mu);
    EXPECT_EQ(log->adds[rig.dir.path().string()], 1);  // One watch for both.
  }
  // b stays active; a goes idle past the teardown time and is finalized.
  rig.clock.Advance(std::chrono::seconds(1000));
  LoopAppend(b, "b2\n");
  rig.clock.Advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 3; }));
  rig.clock.Advance(std::chrono::seconds(900));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 4; }));
  auto commits = rig.sink.commits();
  EXPECT_EQ(commits[3].path, a);
  EXPECT_EQ(commits[3].emissions.at(0).name, v1::EVENT_NAME_SESSION_ENDED);
  {
    std::lock_guard lock(log->mu);
    EXPECT_EQ(log->watched.count(rig.dir.path().string()), 1u);  // b still holds it.
  }
  rig.clock.Advance(std::chrono::seconds(1000));
  ASSERT_TRUE(test::WaitFor([&] {
    std::lock_guard lock(log->mu);
    return log->watched.empty();
  }));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 5; }));
  loop.request_stop();
}

// Sessions that come and go within the teardown time would keep a follower
// each: past the cap, the least recently active are finalized and let go,
// the active ones stay, and a session's next registration brings its
// follower back where its checkpoint left it.
TEST(TailerTest, FollowersAreCappedByLeastRecentActivity) {
  LoopRig rig;
  rig.follower_cap = 3;
  Tailer& t = rig.Make();
  std::vector<std::string> paths;
  auto start = [&](int i) {
    paths.push_back((rig.dir / ("s" + std::to_string(i) + ".jsonl")).string());
    test::WriteFile(paths.back(), "line " + std::to_string(i) + "\n");
    t.Register(rig.Reg(paths.back(), "S" + std::to_string(i)));
    rig.Pass();
    rig.clock.Advance(std::chrono::seconds(1));
  };
  for (int i = 0; i < 3; ++i) start(i);
  // s0 writes again: now the most recently active of the three.
  LoopAppend(paths[0], "again\n");
  rig.Pass();
  rig.clock.Advance(std::chrono::seconds(1));
  start(3);
  start(4);
  EXPECT_EQ(t.follower_count(), 3u);
  EXPECT_NE(t.follower(paths[0]), nullptr);
  EXPECT_EQ(t.follower(paths[1]), nullptr);
  EXPECT_EQ(t.follower(paths[2]), nullptr);
  EXPECT_NE(t.follower(paths[4]), nullptr);
  // Back on its session's next event, from where it stopped: nothing twice.
  LoopAppend(paths[1], "later\n");
  t.Register(rig.Reg(paths[1], "S1"));
  rig.Pass();
  EXPECT_NE(t.follower(paths[1]), nullptr);
  EXPECT_EQ(t.follower_count(), 3u);
  std::vector<std::string> lines = rig.sink.AllLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "line 1"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "later"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "again"), 1);
}

TEST(TailerTest, WithoutNotificationANewLineIsSeenWithinOneRescan) {
  LoopRig rig([](NotifierCallbacks) -> Result<std::unique_ptr<Notifier>> {
    return Status("no inotify here");
  });
  Tailer& t = rig.Make();
  auto a = (rig.dir / "a.jsonl").string();
  test::WriteFile(a, "one\n");
  std::jthread loop(
      [&](std::stop_token stop) { (void)t.Run(Context::FromStopToken(stop, rig.clock), nullptr); });
  t.Register(rig.Reg(a));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 1; }));
  EXPECT_EQ(rig.LogCount("tailer: change notification unavailable; polling only"), 1);
  LoopAppend(a, "second\n");
  // Nothing but the tick can wake the loop now.
  rig.clock.Advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 2; }));
  EXPECT_THAT(rig.sink.AllLines(), ElementsAre("one", "second"));
  loop.request_stop();
}

TEST(TailerTest, AWriteWakesTheLoopBeforeTheTick) {
  LoopRig rig(NewDirNotifier);
  Tailer& t = rig.Make();
  auto a = (rig.dir / "a.jsonl").string();
  test::WriteFile(a, "one\n");
  std::jthread loop(
      [&](std::stop_token stop) { (void)t.Run(Context::FromStopToken(stop, rig.clock), nullptr); });
  t.Register(rig.Reg(a));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 1; }));
  // The fake clock never moves: only the directory's change notice can
  // bring the new line in.
  LoopAppend(a, "second\n");
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == 2; }));
  loop.request_stop();
}

// A notifier that names what the test says changed.
class ScriptedNotifier final : public Notifier {
 public:
  explicit ScriptedNotifier(NotifierCallbacks* into) : into_(into) {}
  Status Add(const std::string&) override { return OkStatus(); }
  void Remove(const std::string&) override {}
  bool NamesEntries() const override { return true; }

 private:
  NotifierCallbacks* into_;
};

// Followers whose files did not change since they read everything are read
// only when the notifier names them, on the slow rescan, when the notifier
// lost events or failed, and whenever privacy mode holds: nothing written
// meanwhile may go unread, and a quiet follower still sees privacy begin.
TEST(TailerTest, AQuietFollowerIsReadWhenNamedAndOnEveryFallback) {
  NotifierCallbacks callbacks;
  std::atomic<bool> made{false};
  LoopRig rig([&](NotifierCallbacks c) -> Result<std::unique_ptr<Notifier>> {
    callbacks = std::move(c);
    made = true;
    return std::unique_ptr<Notifier>(std::make_unique<ScriptedNotifier>(&callbacks));
  });
  Tailer& t = rig.Make();
  // Passes read followers in path order: "a" (never named) before "b".
  auto a = (rig.dir / "a.jsonl").string();
  auto b = (rig.dir / "b.jsonl").string();
  test::WriteFile(a, "a1\n");
  test::WriteFile(b, "b1\n");
  std::jthread loop(
      [&](std::stop_token stop) { (void)t.Run(Context::FromStopToken(stop, rig.clock), nullptr); });
  ASSERT_TRUE(test::WaitFor([&] { return made.load(); }));
  t.Register(rig.Reg(a));
  t.Register(rig.Reg(b));
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.AllLines().size() == 2; }));
  const auto lines_of = [&](const std::string& path) {
    std::vector<std::string> out;
    for (const fake::Commit& c : rig.sink.commits()) {
      if (c.path != path) continue;
      for (std::string& l : c.Lines()) out.push_back(std::move(l));
    }
    return out;
  };
  const auto name = [&](std::vector<std::string> paths, bool lost) {
    callbacks.on_entries(paths, lost);
    callbacks.on_change();
  };

  // Both change; only b is named. Once b's line is in, the pass that read
  // it has passed over a.
  LoopAppend(a, "a2\n");
  LoopAppend(b, "b2\n");
  name({b}, false);
  ASSERT_TRUE(test::WaitFor([&] { return lines_of(b).size() == 2; }));
  EXPECT_THAT(lines_of(a), ElementsAre("a1"));

  // The slow rescan reads every follower.
  rig.clock.Advance(kQuietRescan);
  ASSERT_TRUE(test::WaitFor([&] { return lines_of(a).size() == 2; }));

  // Lost events: every follower.
  LoopAppend(a, "a3\n");
  name({}, true);
  ASSERT_TRUE(test::WaitFor([&] { return lines_of(a).size() == 3; }));

  // Privacy mode begins with nothing written: each follower marks its skip,
  // and nothing written meanwhile is ever read.
  const std::size_t before = rig.sink.commits().size();
  rig.privacy = true;
  callbacks.on_change();
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == before + 2; }));
  for (std::size_t i = before; i < before + 2; ++i) {
    EXPECT_TRUE(rig.sink.commits()[i].checkpoint.pending_skip);
  }
  LoopAppend(a, "private\n");
  rig.privacy = false;
  callbacks.on_change();
  ASSERT_TRUE(test::WaitFor([&] { return rig.sink.commits().size() == before + 4; }));

  // The notifier fails: every follower is read on every pass again.
  callbacks.on_error(Status("gone"));
  LoopAppend(a, "a4\n");
  rig.clock.Advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::WaitFor([&] { return lines_of(a).size() == 4; }));
  EXPECT_THAT(lines_of(a), ElementsAre("a1", "a2", "a3", "a4"));
  loop.request_stop();
}

TEST(TailerTest, RunReturnsTheContextErrorOnceStopped) {
  LoopRig rig;
  Tailer& t = rig.Make();
  Context ctx = Context::Background().WithCancel();
  Status result;
  std::thread loop([&] { result = t.Run(ctx, nullptr); });
  rig.clock.AwaitParks(1);
  ctx.Cancel();
  loop.join();
  EXPECT_TRUE(result.Is(ErrCanceled));
}

}  // namespace
}  // namespace tolvin::tailer
