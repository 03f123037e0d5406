#include "pipeline/gitrecorder/wiring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "git/gitsnapshot/capturer.h"
#include "git/gitsnapshot/snapshotter.h"
#include "log/log.h"
#include "testing/fake_clock.h"
#include "testing/scratch_user.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitrecorder {
namespace {

using gitsnapshot::Capturer;
using gitsnapshot::Episode;
using gitsnapshot::EpisodeTracker;
using gitsnapshot::HeadSignal;
using gitsnapshot::HeadState;
using gitsnapshot::RefResolver;
using gitsnapshot::RefState;
using gitsnapshot::Registry;
using gitsnapshot::Repo;
using gitsnapshot::RepoGate;
using gitsnapshot::RunMode;
using gitsnapshot::Snapshotter;
using gitsnapshot::Stats;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

struct Logs {
  std::shared_ptr<log::MemoryWriter> writer = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger =
      std::make_shared<log::Logger>(log::Level::kDebug, /*json=*/true, writer);
};

TEST(GitNoticeTest, LogsWhatWasFound) {
  struct Case {
    const char* name;
    gitbin::Binary binary;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"not found",
       {.configured = true, .err = Status("gitbin: locate /nonexistent: no such file")},
       {"\"level\":\"WARN\"",
        "gitsnapshotfx: git unavailable; git snapshots and identity probes will fail",
        "gitbin: locate /nonexistent: no such file"}},
      {"too old",
       {.path = "/usr/bin/git", .version = {2, 31, 0}, .configured = true},
       {"\"level\":\"WARN\"", "gitsnapshotfx: git is older than tolvin supports",
        "\"version\":\"2.31.0\"", "\"minimum\":\"2.32\"", "\"configured\":true"}},
      {"oldest supported",
       {.path = "/usr/bin/git", .version = {2, 32, 0}},
       {"\"level\":\"INFO\"", "gitsnapshotfx: using git; partial clones are not snapshotted",
        "\"version\":\"2.32.0\"", "\"partial_clones_from\":\"2.45\"", "\"configured\":false"}},
      {"Debian 12",
       {.path = "/usr/bin/git", .version = {2, 39, 5}},
       {"\"level\":\"INFO\"", "gitsnapshotfx: using git; partial clones are not snapshotted",
        "\"version\":\"2.39.5\""}},
      {"oldest that never fetches while reading",
       {.path = "/usr/bin/git", .version = {2, 45, 0}},
       {"\"level\":\"INFO\"", "gitsnapshotfx: using git\"", "\"version\":\"2.45.0\"",
        "\"configured\":false"}},
      {"next major", {.path = "/usr/bin/git", .version = {3, 0, 0}}, {"\"version\":\"3.0.0\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logs logs;
    GitNotice(logs.logger)(c.binary);
    std::vector<std::string> lines = logs.writer->Lines();
    ASSERT_THAT(lines, SizeIs(1));
    for (const std::string& w : c.want) EXPECT_THAT(lines[0], HasSubstr(w));
  }
}

TEST(TeardownFlushBudgetTest, TakesMostOfWhatIsLeft) {
  struct Case {
    Clock::Duration left;
    Clock::Duration want;
  };
  const std::vector<Case> cases = {
      {15s, 12s}, {2200ms, 2s}, {1500ms, 1500ms}, {0s, 0s}, {-1s, 0s}, {3s, 2400ms},
  };
  test::FakeClock clock;
  std::stop_source never;
  Context base = Context::FromStopToken(never.get_token(), clock);
  for (const Case& c : cases) {
    Context stop = base.WithDeadline(clock.Now() + c.left);
    EXPECT_EQ(TeardownFlushBudget(stop, clock.Now()), c.want)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.left).count() << " ms left";
  }
  EXPECT_EQ(TeardownFlushBudget(base, clock.Now()), 2s);
}

// ---- The ingest observer ----

constexpr char kSha[] = "9fceb02d0ae598e95dc970b74767f19372d61af8";
constexpr char kSha2[] = "3b18e512dba79e4c8300dd08aeb37f8e728b8dad";

gitmeta::GitStamp Stamp(std::string root, std::string sha, std::string branch = "main") {
  gitmeta::GitStamp s;
  s.worktree_root = root;
  s.git_dir = root + "/.git";
  s.common_dir = root + "/.git";
  s.commit_sha = std::move(sha);
  s.branch = std::move(branch);
  return s;
}

class IngestRecorderTest : public ::testing::Test {
 protected:
  IngestRecorderTest() {
    resolver_ = std::make_shared<RefResolver>(
        clock_, [this](const Context&, const Repo&, const std::string&) -> Result<RefState> {
          ++loads_;
          return Status("gitsnapshot: no reflog in a test");
        });
    EpisodeTracker::Options o;
    o.clock = &clock_;
    tracker_ = std::make_shared<EpisodeTracker>(std::move(o));
    recorder_ = std::make_shared<IngestRecorder>(
        registry_, tracker_, resolver_,
        [this](std::string_view s, std::int64_t at) { evicted_.emplace_back(std::string(s), at); });
  }

  ingest::EntryView View(std::vector<gitmeta::GitStamp> refs) {
    ingest::EntryView v;
    v.session = "s1";
    v.git_snapshots = true;
    v.unix_nano = 1'700'000'000'000'000'000;
    for (const gitmeta::GitStamp& r : refs) {
      v.repos.commit_by_root.try_emplace(r.worktree_root, r.commit_sha);
      v.repos.branch_by_root.try_emplace(r.worktree_root, r.branch);
    }
    v.repos.refs = std::move(refs);
    return v;
  }

  test::FakeClock clock_;
  std::atomic<int> loads_{0};
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  std::shared_ptr<RefResolver> resolver_;
  std::shared_ptr<EpisodeTracker> tracker_;
  std::shared_ptr<IngestRecorder> recorder_;
  std::vector<std::pair<std::string, std::int64_t>> evicted_;
};

TEST_F(IngestRecorderTest, UnbornHeadNeedsNoResolver) {
  gitmeta::GitStamp s = Stamp("/w/a", "");
  s.commit_state = gitmeta::kCommitUnborn;
  HeadSignal sig = recorder_->Signal(Context::Background(), s, "", "main", 1);
  EXPECT_EQ(sig.state, HeadState::kUnborn);
  EXPECT_EQ(sig.branch, "main");
  EXPECT_EQ(loads_.load(), 0);
}

TEST_F(IngestRecorderTest, UnresolvedHeadAsksTheResolver) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "a" / ".git");
  gitmeta::GitStamp s = Stamp((dir.path() / "a").string(), "");
  s.commit_state = gitmeta::kCommitUnresolved;
  HeadSignal sig = recorder_->Signal(Context::Background(), s, "", "main", 1);
  EXPECT_EQ(sig.state, HeadState::kUnresolved);
  EXPECT_GT(loads_.load(), 0);
}

TEST_F(IngestRecorderTest, InvalidOrUnknownBranchIsDropped) {
  gitmeta::GitStamp invalid = Stamp("/w/a", kSha, ".invalid");
  HeadSignal sig = recorder_->Signal(Context::Background(), invalid, kSha, ".invalid", 1);
  EXPECT_EQ(sig.state, HeadState::kKnown);
  EXPECT_EQ(sig.sha, kSha);
  EXPECT_TRUE(sig.branch_unknown);
  EXPECT_EQ(sig.branch, "");

  gitmeta::GitStamp unknown = Stamp("/w/a", kSha, "main");
  unknown.branch_state = gitmeta::kBranchUnknown;
  sig = recorder_->Signal(Context::Background(), unknown, kSha, "main", 1);
  EXPECT_TRUE(sig.branch_unknown);
  EXPECT_EQ(sig.branch, "");
}

TEST_F(IngestRecorderTest, RecordsReposAndObservesOneSignalPerRoot) {
  // Two records of one root: the first names the signal, both are recorded.
  recorder_->Observe(Context::Background(),
                     View({Stamp("/w/a", kSha), Stamp("/w/a", kSha2), Stamp("/w/b", kSha2)}));
  ASSERT_TRUE(recorder_->WaitIdle(Context::Background()));
  std::vector<Repo> repos = registry_->Repos("s1");
  EXPECT_THAT(repos, SizeIs(2));
  std::optional<Episode> a = tracker_->BaselineFor("s1", "/w/a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->base_sha, kSha);
  std::optional<Episode> b = tracker_->BaselineFor("s1", "/w/b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->base_sha, kSha2);

  recorder_->ObserveIdentity(View({}), {.tool_name = "claude-code", .git_email = "d@e.org"});
  EXPECT_EQ(registry_->Identity("s1").tool_name, "claude-code");
  EXPECT_EQ(registry_->Identity("s1").git_email, "d@e.org");
}

TEST_F(IngestRecorderTest, NothingWhileCaptureIsOff) {
  ingest::EntryView v = View({Stamp("/w/a", kSha)});
  v.git_snapshots = false;
  recorder_->Observe(Context::Background(), v);
  recorder_->ObserveIdentity(v, {.tool_name = "claude-code"});
  ASSERT_TRUE(recorder_->WaitIdle(Context::Background()));
  EXPECT_THAT(registry_->SessionIds(), IsEmpty());
  EXPECT_FALSE(tracker_->BaselineFor("s1", "/w/a"));
}

// Another user's repository is neither recorded, nor resolved, nor
// probed: the gate says so once, however many entries name it; the user's
// own repository beside it goes on as before.
TEST_F(IngestRecorderTest, AnotherUsersRepositoryIsLeftOut) {
  test::ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  test::TempDir dir;
  for (const char* r : {"theirs", "mine"}) fs::create_directories(dir.path() / r / ".git");
  test::Sh("chown -R " + std::to_string(user.uid()) + " " + (dir.path() / "theirs").string());
  Logs logs;
  auto gate = std::make_shared<RepoGate>(RepoGate::Options{
      .environ = {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string()}, .logger = logs.logger});
  recorder_ = std::make_shared<IngestRecorder>(registry_, tracker_, resolver_, nullptr,
                                               IngestRecorder::Options{.gate = gate});
  gitmeta::GitStamp theirs = Stamp((dir.path() / "theirs").string(), "");
  theirs.commit_state = gitmeta::kCommitUnresolved;
  gitmeta::GitStamp mine = Stamp((dir.path() / "mine").string(), kSha);
  for (int i = 0; i < 3; ++i) recorder_->Observe(Context::Background(), View({theirs, mine}));
  ASSERT_TRUE(recorder_->WaitIdle(Context::Background()));
  std::vector<Repo> repos = registry_->Repos("s1");
  ASSERT_THAT(repos, SizeIs(1));
  EXPECT_EQ(repos[0].worktree_root, mine.worktree_root);
  EXPECT_FALSE(tracker_->BaselineFor("s1", theirs.worktree_root));
  EXPECT_TRUE(tracker_->BaselineFor("s1", mine.worktree_root));
  EXPECT_EQ(loads_.load(), 0);  // No reflog read of theirs.
  ASSERT_THAT(logs.writer->Lines(), SizeIs(1));
  EXPECT_THAT(logs.writer->Lines()[0], HasSubstr("repository of another user skipped"));
}

// A gate a probe waits at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits until open; counts who came and who left.
  void Pass() {
    std::unique_lock lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
    ++left_;
  }
  // Waits (at most `limit`, which only ends a test that failed) until
  // `entered` have come.
  bool AwaitEntered(int entered, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return entered_ >= entered; });
  }
  int left() {
    std::lock_guard lock(mu_);
    return left_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int entered_ = 0;
  int left_ = 0;
};

// The git side's probes held at a gate: the entries after a HEAD move are
// all observed (ingest goes on) while the probe of the move is still
// blocked, and the move is classified once the gate opens.
class IngestRecorderGitWaitTest : public IngestRecorderTest {
 protected:
  void MakeRecorder(IngestRecorder::Options o) {
    EpisodeTracker::Options t;
    t.clock = &clock_;
    t.ancestry = [this](const Context&, const Repo&, std::string_view, std::string_view) {
      gate_.Pass();
      return Result<bool>(true);
    };
    tracker_ = std::make_shared<EpisodeTracker>(std::move(t));
    o.dropped = [this](std::int64_t total) { dropped_total_ = total; };
    recorder_ = std::make_shared<IngestRecorder>(
        registry_, tracker_, resolver_,
        [this](std::string_view s, std::int64_t at) {
          std::lock_guard lock(evicted_mu_);
          evicted_.emplace_back(std::string(s), at);
        },
        std::move(o));
  }
  ingest::EntryView At(const std::string& sha, int second, bool end = false) {
    ingest::EntryView v = View({Stamp("/w/a", sha)});
    v.unix_nano += static_cast<std::int64_t>(second) * 1'000'000'000;
    if (end) {
      v.kind.ok = true;
      v.kind.name = ingest::v1::EVENT_NAME_SESSION_ENDED;
    }
    return v;
  }
  void TearDown() override {
    gate_.Open();  // Never leave the worker at the gate.
    if (observer_.joinable()) observer_.join();
  }

  Gate gate_;
  std::atomic<std::int64_t> dropped_total_{0};
  std::mutex evicted_mu_;
  std::thread observer_;
};

TEST_F(IngestRecorderGitWaitTest, EntriesAreObservedWhileTheGitProbeIsBlocked) {
  MakeRecorder({});
  recorder_->Observe(Context::Background(), At(kSha, 0));  // Opens the episode: no probe.
  // Ingest's part, on a thread of its own so a blocked Observe fails the
  // test instead of hanging it.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  observer_ = std::thread([&] {
    recorder_->Observe(Context::Background(), At(kSha2, 1));  // A HEAD move: a probe.
    for (int i = 2; i < 10; ++i) recorder_->Observe(Context::Background(), At(kSha2, i));
    recorder_->Observe(Context::Background(), At(kSha2, 10, /*end=*/true));
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return done; })) << "an entry waited on the git probe";
  }
  ASSERT_TRUE(gate_.AwaitEntered(1));
  EXPECT_EQ(gate_.left(), 0);  // Every entry was observed with the probe still blocked.
  EXPECT_THAT(registry_->Repos("s1"), SizeIs(1));  // The capture pass already knows the worktree.

  gate_.Open();
  ASSERT_TRUE(recorder_->WaitIdle(Context::Background()));
  std::optional<Episode> ep = tracker_->BaselineFor("s1", "/w/a");
  ASSERT_TRUE(ep);
  EXPECT_EQ(ep->base_sha, kSha);  // The linear move stitched the episode.
  EXPECT_EQ(ep->head_sha, kSha2);
  std::lock_guard lock(evicted_mu_);
  ASSERT_THAT(evicted_, SizeIs(1));  // The end came after every HEAD fact.
  EXPECT_EQ(recorder_->Dropped(), 0);
}

TEST_F(IngestRecorderGitWaitTest, AFullQueueDropsHeadFactsCountedAndKeepsTheSessionEnd) {
  MakeRecorder({.queue_cap = 2});
  recorder_->Observe(Context::Background(), At(kSha, 0));
  ASSERT_TRUE(recorder_->WaitIdle(Context::Background()));
  recorder_->Observe(Context::Background(), At(kSha2, 1));  // The worker takes it to the gate.
  ASSERT_TRUE(gate_.AwaitEntered(1));
  for (int i = 2; i < 7; ++i) recorder_->Observe(Context::Background(), At(kSha2, i));
  recorder_->Observe(Context::Background(), At(kSha2, 7, /*end=*/true));
  // Two queued, four dropped (the end's HEAD fact among them).
  EXPECT_EQ(recorder_->Dropped(), 4);
  EXPECT_EQ(dropped_total_.load(), 4);
  EXPECT_THAT(registry_->Repos("s1"), SizeIs(1));

  gate_.Open();
  ASSERT_TRUE(recorder_->WaitIdle(Context::Background()));
  std::lock_guard lock(evicted_mu_);
  ASSERT_THAT(evicted_, SizeIs(1));
  EXPECT_EQ(evicted_[0].first, "s1");
}

// ---- Teardown flush ----

class TeardownFlushTest : public ::testing::Test {
 protected:
  static std::function<Status(const Context&)> Flush(const std::shared_ptr<Capturer>& c) {
    return [c](const Context& ctx) { return c->Flush(ctx); };
  }
  std::shared_ptr<Capturer> Make(RunMode mode) {
    tracker_ = std::make_shared<EpisodeTracker>(EpisodeTracker::Options{});
    auto snapshotter =
        std::make_shared<const Snapshotter>(Snapshotter::Options{.run_dir = dir_.path().string()});
    return std::make_shared<Capturer>(tracker_, snapshotter, registry_, mode, logs_.logger);
  }
  void LiveSession() {
    const std::string root = (dir_.path() / "repo").string();
    fs::create_directories(root);
    test::Sh("git init -q . && git -c user.name=a -c user.email=a@b commit -q --allow-empty -m x",
             root);
    std::string sha = test::Sh("git rev-parse HEAD", root);
    sha.erase(sha.find_last_not_of('\n') + 1);
    Repo repo{.worktree_root = root, .git_dir = root + "/.git", .common_dir = root + "/.git"};
    registry_->RecordAt("s1", 1, {repo});
    HeadSignal sig{.sha = sha, .branch = "main"};
    tracker_->ObserveSignals(Context::Background(), "s1", {repo}, {{root, sig}},
                             UnixNanos(std::chrono::system_clock::now()));
  }

  test::TempDir dir_;
  Logs logs_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  std::shared_ptr<EpisodeTracker> tracker_;
};

TEST_F(TeardownFlushTest, OnlyTheSupervisedDaemonFlushes) {
  std::shared_ptr<Capturer> c = Make(RunMode::kService);
  LiveSession();
  Context stop = Context::Background().WithTimeout(-1s);
  TeardownFlush(stop, Flush(c), /*enabled=*/true, *logs_.logger);
  EXPECT_THAT(logs_.writer->Lines(), IsEmpty());
  EXPECT_EQ(c->GetStats(), Stats{});
}

TEST_F(TeardownFlushTest, NoBudgetLeftCurtailsTheFlush) {
  std::shared_ptr<Capturer> c = Make(RunMode::kSupervised);
  LiveSession();
  Context stop = Context::Background().WithTimeout(-1s);
  TeardownFlush(stop, Flush(c), /*enabled=*/true, *logs_.logger);
  EXPECT_EQ(c->GetStats().flushes_curtailed, 1);
  EXPECT_THAT(logs_.writer->Contents(),
              HasSubstr("gitsnapshot: teardown flush curtailed at shutdown budget"));
}

TEST_F(TeardownFlushTest, DisabledCaptureDoesNothing) {
  std::shared_ptr<Capturer> c = Make(RunMode::kSupervised);
  LiveSession();
  TeardownFlush(Context::Background().WithTimeout(-1s), Flush(c), /*enabled=*/false, *logs_.logger);
  EXPECT_EQ(c->GetStats(), Stats{});
  EXPECT_THAT(logs_.writer->Lines(), IsEmpty());
}

}  // namespace
}  // namespace tolvin::gitrecorder
