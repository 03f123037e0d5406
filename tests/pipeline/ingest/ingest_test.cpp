#include "pipeline/ingest/ingest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "git/gitsnapshot/tracker.h"
#include "intake/toolversion/toolversion.h"
#include "pipeline/gitrecorder/recorder.h"
#include "pipeline/pipeline/pipeline.h"
#include "scrub/redact/detectors.h"
#include "storage/store/store.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/pipeline/ingest/fake_tool.h"
#include "tools/catalog/catalog.h"

namespace tolvin::ingest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FakeTool;
using test_support::FakeToolOptions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A secret and an address the scrubber must replace.
constexpr char kAwsKey[] = "AKIAZ3MSJV4WXQ7RKP2N";
constexpr char kEmail[] = "jane.doe@example.org";

gitmeta::GitStamp Stamp(std::string root, std::string git_dir, std::string common_dir) {
  gitmeta::GitStamp s;
  s.worktree_root = std::move(root);
  s.git_dir = std::move(git_dir);
  s.common_dir = std::move(common_dir);
  return s;
}

std::shared_ptr<const redact::Scrubber> RealScrubber() {
  static std::shared_ptr<const redact::Scrubber> s = [] {
    auto r = redact::NewScrubberFromRules(policy::FloorEntityTypes(), {});
    TOLVIN_EXPECT_OK(r);
    return r.ok() ? *r : nullptr;
  }();
  return s;
}

// Counts calls and otherwise passes through to a real drainer.
class CountingEntrySource final : public EntrySource {
 public:
  explicit CountingEntrySource(std::shared_ptr<EntrySource> inner) : inner_(std::move(inner)) {}
  const fs::path& Dir() const override { return inner_->Dir(); }
  Result<int> DrainBatch(int n, const spool::CommitFn& commit) override {
    ++drains;
    if (fail) return Status("spool: read spool dir: injected");
    auto r = inner_->DrainBatch(n, commit);
    if (r.ok()) counts.push_back(*r);
    return r;
  }
  Result<int> EnforceCap() override {
    ++caps;
    return inner_->EnforceCap();
  }
  std::optional<Clock::Time> NextRetry() const override { return inner_->NextRetry(); }

  std::atomic<int> drains{0}, caps{0};
  std::atomic<bool> fail{false};
  std::vector<int> counts;

 private:
  std::shared_ptr<EntrySource> inner_;
};

class CountingLiveness final : public supervisor::Liveness {
 public:
  void Report() override { ++n; }
  std::atomic<int> n{0};
};

// Records every notice, in order, as text: one line per transcript to
// follow, one for the git facts while they are given, one per identity.
class Notices final : public EntryObserver {
 public:
  void Observe(const Context&, const EntryView& v) override {
    for (const transform::TranscriptPointer& p : v.transcripts) {
      Add("register " + p.session_id + " " + p.path + " " + v.entry->tool + " " + v.working_dir);
    }
    if (!v.git_snapshots) {
      if (!v.repos.refs.empty()) Add("git facts while git snapshots are off");
      return;
    }
    Add("git " + v.session.value_or("-") + " " + std::to_string(v.unix_nano) + " " +
        std::to_string(v.repos.refs.size()) + (v.SessionEnded() ? " ended" : ""));
  }
  void ObserveIdentity(const EntryView& v, const SessionIdentity& id) override {
    Add("identity " + v.session.value_or("-") + " " + id.tool_name + " " + id.tool_version);
  }
  std::vector<std::string> Take() {
    std::lock_guard l(mu_);
    return std::exchange(seen_, {});
  }

 private:
  void Add(std::string s) {
    std::lock_guard l(mu_);
    seen_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> seen_;
};

class IngestTest : public ::testing::Test {
 protected:
  IngestTest() {
    TOLVIN_EXPECT_OK(store_->Open(Context::Background()));
    fs::create_directories(spool_dir());
    fs::permissions(spool_dir(), fs::perms::owner_all);
  }

  fs::path spool_dir() const { return dir_ / "spool"; }

  std::shared_ptr<const catalog::Catalog> Catalog(std::vector<catalog::ToolPtr> tools) {
    auto c = catalog::Catalog::New(std::move(tools));
    TOLVIN_EXPECT_OK(c);
    return std::make_shared<const catalog::Catalog>(std::move(*c));
  }

  std::shared_ptr<EntrySource> RealDrainer(spool::DrainerOps ops = {}) {
    auto d = std::make_unique<spool::Drainer>(spool_dir(), logger_);
    d->WithObserver(std::make_shared<pipeline::DropCounter>(*store_, logger_)).WithOps(ops);
    return std::make_shared<SpoolEntrySource>(std::move(d));
  }

  Deps MakeDeps() {
    Deps d;
    d.drainer = RealDrainer();
    d.appender = std::make_shared<StoreEventAppender>(*store_);
    d.catalog = Catalog({tool_});
    d.versions = versions_;
    d.policy = policy_;
    d.scrubber_for = [] { return RealScrubber(); };
    d.device_id = "dev-1";
    d.version = "9.9.9";
    d.run_mode = v1::RUN_MODE_FOREGROUND;
    d.install_tier = v1::INSTALL_TIER_USER;
    d.logger = logger_;
    d.seams.git_identity = [this](std::string_view dir) {
      probes_.push_back(std::string(dir));
      return transform::GitIdentity{.email = "dev@example.org", .author = "Dev"};
    };
    d.seams.resolve_repo = [](std::string_view) { return transform::RepoInfo{}; };
    return d;
  }

  // Writes an entry whose key carries `ms` milliseconds after a fixed time.
  std::string Put(int ms, std::string payload, std::string event = "Prompt",
                  std::string tool = "fake") {
    spool::Entry e;
    e.key = spool::NewKeyAt(Clock::WallTime(std::chrono::seconds(1'700'000'000)) +
                            std::chrono::milliseconds(ms));
    e.tool = std::move(tool);
    e.event = std::move(event);
    e.payload = std::move(payload);
    TOLVIN_EXPECT_OK(spool::Writer(spool_dir()).Append(e));
    return e.key;
  }

  spool::Entry Entry(std::string payload, std::string event = "Prompt", std::string tool = "fake",
                     std::string via = "") {
    static int n = 0;
    spool::Entry e;
    e.key = spool::NewKeyAt(Clock::WallTime(std::chrono::seconds(1'700'000'000)) +
                            std::chrono::milliseconds(++n));
    e.tool = std::move(tool);
    e.event = std::move(event);
    e.payload = std::move(payload);
    e.via = std::move(via);
    return e;
  }

  std::vector<v1::Event> Stored() {
    auto r = store_->Read(Context::Background(), "test", 0, 100000);
    TOLVIN_EXPECT_OK(r);
    std::vector<v1::Event> out;
    if (r.ok()) {
      for (auto& rec : r->records) out.push_back(rec.event);
    }
    return out;
  }

  int SpoolFiles() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(spool_dir())) n += e.path().extension() == ".ev";
    return n;
  }

  bool Logged(std::string_view text) { return log_->Contents().find(text) != std::string::npos; }
  int Count(std::string_view text) {
    int n = 0;
    for (const std::string& line : log_->Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  test::TempDir dir_;
  std::shared_ptr<log::MemoryWriter> log_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, log_);
  std::shared_ptr<store::Store> store_ = std::make_shared<store::Store>(dir_ / "store", nullptr);
  std::shared_ptr<policy::Provider> policy_ =
      std::make_shared<policy::Provider>(policy::Merge(nullptr));
  std::shared_ptr<toolversion::Cache> versions_ = std::make_shared<toolversion::Cache>();
  std::shared_ptr<FakeTool> tool_ = std::make_shared<FakeTool>(FakeToolOptions{});
  std::vector<std::string> probes_;
};

// Runs the loop on a thread until the test ends.
class Running {
 public:
  explicit Running(Deps deps, Clock& clock = Clock::Real())
      : ctx_(Context::FromStopToken({}, clock).WithCancel()) {
    thread_ =
        std::thread([this, d = std::move(deps)]() mutable { result_ = Run(ctx_, std::move(d)); });
  }
  ~Running() { (void)Stop(); }
  Status Stop() {
    if (thread_.joinable()) {
      ctx_.Cancel();
      thread_.join();
    }
    return result_;
  }

 private:
  Context ctx_;
  Status result_;
  std::thread thread_;
};

TEST_F(IngestTest, EntriesBecomeScrubbedEventsInKeyOrder) {
  // Written out of time order; stored in key order.
  Put(30, std::string("third ") + kEmail);
  Put(10, std::string("{\"prompt\":\"key ") + kAwsKey + "\"}");
  Put(20, "second");
  Deps deps = MakeDeps();
  Running loop(std::move(deps));
  ASSERT_TRUE(test::WaitFor([&] { return Stored().size() == 3; }));
  EXPECT_THAT(loop.Stop(), test::StatusIs(HasSubstr("context canceled")));

  std::vector<v1::Event> events = Stored();
  ASSERT_EQ(events.size(), 3u);
  std::vector<std::string> keys;
  for (const v1::Event& e : events)
    keys.push_back(e.attributes().common().processing().ingest_key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(events[0].attributes().common().processing().sequence_global() + 2,
            events[2].attributes().common().processing().sequence_global());
  for (const v1::Event& e : events) {
    const std::string body = e.body().raw_payload();
    EXPECT_EQ(body.find(kAwsKey), std::string::npos) << body;
    EXPECT_EQ(body.find(kEmail), std::string::npos) << body;
    EXPECT_EQ(e.resource().device_id(), "dev-1");
    EXPECT_EQ(e.resource().service_version(), "9.9.9");
  }
  EXPECT_THAT(events[0].body().raw_payload(), HasSubstr("‹REDACTED:"));
  EXPECT_THAT(events[2].body().raw_payload(), HasSubstr("‹REDACTED:"));
  EXPECT_EQ(SpoolFiles(), 0);
  EXPECT_EQ(versions_->Lookup("fake"), "1.0");
}

TEST_F(IngestTest, WithoutAScrubberEveryEventFailsClosed) {
  Deps deps = MakeDeps();
  deps.scrubber_for = [] { return std::shared_ptr<const redact::Scrubber>(); };
  Ingester ing(Context::Background(), std::move(deps));
  TOLVIN_ASSERT_OK(ing.Commit({Entry(std::string("key ") + kAwsKey)}));
  std::vector<v1::Event> events = Stored();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].has_body());
  EXPECT_TRUE(events[0].attributes().common().processing().degraded());
  EXPECT_THAT(events[0].attributes().common().processing().degradations(),
              ::testing::Contains(v1::DEGRADATION_REDACTION_FAILED));
}

// A kill between a batch's commit and the removal of its files: the entries
// are recorded committed with their events, so the next run takes none of
// them in again; it only removes their files and then forgets them.
TEST_F(IngestTest, AKillBetweenCommitAndRemovalTakesNothingInTwice) {
  for (int i = 0; i < 5; ++i) Put(i, "once " + std::to_string(i));
  TOLVIN_ASSERT_OK(store_->Close());
  // In a child: the store commits, then the process dies where it would
  // have removed the first file, as under SIGKILL.
  EXPECT_EXIT(
      {
        if (!store_->Open(Context::Background()).ok()) std::_Exit(2);
        Deps deps = MakeDeps();
        deps.drainer = RealDrainer({.remove = [](const fs::path&) -> Status { std::_Exit(9); }});
        Ingester ing(Context::Background(), std::move(deps));
        ing.Cycle();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(9), "");
  TOLVIN_ASSERT_OK(store_->Open(Context::Background()));
  ASSERT_EQ(Stored().size(), 5u);
  ASSERT_EQ(SpoolFiles(), 5);

  // The next run: nothing doubled, the files gone, the marks cleared.
  {
    Ingester ing(Context::Background(), MakeDeps());
    ing.Cycle();
  }
  EXPECT_EQ(SpoolFiles(), 0);
  std::vector<std::string> payloads;
  for (const v1::Event& e : Stored()) payloads.push_back(e.body().raw_payload());
  std::sort(payloads.begin(), payloads.end());
  EXPECT_EQ(payloads.size(), 5u);
  EXPECT_EQ(std::unique(payloads.begin(), payloads.end()), payloads.end());
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<std::string> marks, store_->SpoolSeals());
  EXPECT_THAT(marks, IsEmpty());
}

// In a run with no kill, each batch's marks are forgotten by the next
// commit: they never pile up, and they never read as files awaiting
// deletion.
TEST_F(IngestTest, CommittedMarksAreForgottenByTheNextCommit) {
  Deps deps = MakeDeps();
  Ingester ing(Context::Background(), std::move(deps));
  Put(1, "first");
  ing.Cycle();
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<std::string> marks, store_->SpoolSeals());
  EXPECT_EQ(marks.size(), 1u);
  Put(2, "second");
  Put(3, "third");
  ing.Cycle();
  TOLVIN_ASSERT_OK_AND_ASSIGN(marks, store_->SpoolSeals());
  EXPECT_EQ(marks.size(), 2u);  // Only the last batch's.
  TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats st, store_->Stats());
  EXPECT_EQ(st.spool_sealed, 0);
  EXPECT_EQ(Stored().size(), 3u);
  EXPECT_EQ(SpoolFiles(), 0);
}

TEST_F(IngestTest, FullBatchesDrainBackToBack) {
  struct Case {
    int entries;
    std::vector<int> counts;
  };
  for (const Case& c : {Case{256, {256, 0}}, Case{255, {255}}}) {
    SCOPED_TRACE(c.entries);
    for (int i = 0; i < c.entries; ++i) Put(i, "p" + std::to_string(i));
    Deps deps = MakeDeps();
    auto counting = std::make_shared<CountingEntrySource>(deps.drainer);
    deps.drainer = counting;
    Ingester ing(Context::Background(), std::move(deps));
    EXPECT_EQ(ing.Cycle(), std::nullopt);
    EXPECT_EQ(counting->counts, c.counts);
    EXPECT_EQ(SpoolFiles(), 0);
  }
  EXPECT_EQ(Stored().size(), 256u + 255u);
}

// A batch the drainer ends at its bytes says more entries wait, as a full
// one does: a burst of large outputs drains in one wake, not one batch a
// tick.
TEST_F(IngestTest, BatchesEndedAtTheirBytesDrainBackToBack) {
  // Three such entries pass the bytes a batch holds, two do not.
  for (int i = 0; i < 4; ++i) Put(i, std::string(spool::Drainer::kBatchMaxBytes * 3 / 8, 'a'));
  Deps deps = MakeDeps();
  auto counting = std::make_shared<CountingEntrySource>(deps.drainer);
  deps.drainer = counting;
  Ingester ing(Context::Background(), std::move(deps));
  EXPECT_EQ(ing.Cycle(), std::nullopt);
  EXPECT_EQ(counting->counts, (std::vector<int>{3, 1}));
  EXPECT_EQ(SpoolFiles(), 0);
  EXPECT_EQ(Stored().size(), 4u);
}

// A batch holds each entry's payload only until the entry's events are
// made, which keep what they need of it: a batch of long outputs would
// otherwise hold every payload beside its events until the commit.
TEST_F(IngestTest, AnEntrysPayloadIsLetGoOnceItsEventsAreMade) {
  // Told of each entry of the batch in turn, it notes the payload bytes the
  // entries before it (which still lie in the batch) hold at that moment.
  class Earlier final : public EntryObserver {
   public:
    void Observe(const Context&, const EntryView& v) override {
      for (const spool::Entry* e : seen_) held.push_back(e->payload.size());
      seen_.push_back(v.entry);
    }
    std::vector<std::size_t> held;

   private:
    std::vector<const spool::Entry*> seen_;
  };
  std::vector<std::string> payloads;
  for (int i = 0; i < 3; ++i) {
    payloads.push_back(std::string(1000 + i, static_cast<char>('a' + i)));
    Put(i, payloads.back());
  }
  auto earlier = std::make_shared<Earlier>();
  Deps deps = MakeDeps();
  deps.observers = {earlier};
  Ingester ing(Context::Background(), std::move(deps));
  EXPECT_EQ(ing.Cycle(), std::nullopt);
  // The first entry when the second and the third are told, the second
  // when the third is.
  EXPECT_EQ(earlier->held, (std::vector<std::size_t>{0, 0, 0}));
  std::vector<std::string> stored;
  for (const v1::Event& e : Stored()) stored.push_back(e.body().raw_payload());
  EXPECT_EQ(stored, payloads);
}

TEST_F(IngestTest, ConfigurationFallbacks) {
  struct Case {
    std::int64_t drain, rescan;
    int want_batch;
    Clock::Duration want_rescan;
  };
  for (const Case& c : {Case{0, 0, 256, 1s}, Case{-5, -1, 256, 1s}, Case{10, 3, 10, 3s}}) {
    Deps deps = MakeDeps();
    deps.config = std::make_shared<config::ProcessConfig>(
        config::ProcessConfig{.drain_batch = c.drain, .rescan_interval_seconds = c.rescan});
    Ingester ing(Context::Background(), std::move(deps));
    EXPECT_EQ(ing.batch_size(), c.want_batch);
    EXPECT_EQ(ing.rescan_interval(), c.want_rescan);
  }
}

TEST_F(IngestTest, PrivacyDiscardsEntriesUnprocessed) {
  for (int i = 0; i < 3; ++i) Put(i, "private " + std::to_string(i));
  policy_->Swap(
      policy::WithPrivacySource(policy_->Current().get(), policy::PrivacySource::kUser, true));
  Deps deps = MakeDeps();
  // Privacy overrides the hold for the first policy.
  deps.held = [] { return true; };
  Ingester ing(Context::Background(), std::move(deps));
  ing.Cycle();
  EXPECT_EQ(SpoolFiles(), 0);
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(tool_->maps, 0);
  // The commit itself tests again: a switch between choosing and committing
  // still discards.
  TOLVIN_ASSERT_OK(ing.Commit({Entry("late")}));
  EXPECT_TRUE(Stored().empty());
}

TEST_F(IngestTest, HoldsForTheFirstPolicyAndShedsOverCap) {
  for (int i = 0; i < 5; ++i) Put(i, "held " + std::to_string(i));
  health::Registry registry;
  Deps deps = MakeDeps();
  auto d = std::make_unique<spool::Drainer>(spool_dir(), logger_);
  d->WithCaps(0, 3, Clock::Duration::zero());
  d->WithObserver(std::make_shared<pipeline::DropCounter>(*store_, logger_));
  auto counting =
      std::make_shared<CountingEntrySource>(std::make_shared<SpoolEntrySource>(std::move(d)));
  deps.drainer = counting;
  std::atomic<bool> held{true};
  deps.held = [&held] { return held.load(); };
  deps.heartbeat = registry.Register("ingest", 30s);
  auto state = std::make_shared<State>();
  deps.state = state;
  Ingester ing(Context::Background(), std::move(deps));
  ing.Cycle();
  ing.Cycle();
  EXPECT_EQ(counting->drains, 0);
  EXPECT_EQ(SpoolFiles(), 3);
  // The hold is named once, and shown, rather than passing for all is well.
  EXPECT_TRUE(state->Get().holding);
  EXPECT_EQ(Count("ingest: holding the spool until the organisation's first policy arrives"), 1);
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(
      Logged("ingest: shed oldest spool entries over cap while holding for first "
             "org-policy sync"));
  EXPECT_TRUE(Logged("\"dropped\":2"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, store_->Stats());
  ASSERT_TRUE(stats.spool_dropped.has_value());
  EXPECT_EQ(stats.spool_dropped->at("cap_evicted"), 2);
  EXPECT_FALSE(ing.faulted());
  EXPECT_TRUE(registry.Assess().Ready());

  held = false;
  ing.Cycle();
  EXPECT_EQ(Stored().size(), 3u);
  EXPECT_EQ(SpoolFiles(), 0);
  EXPECT_FALSE(state->Get().holding);
  EXPECT_TRUE(Logged("ingest: no longer holding the spool for the organisation's first policy"));
}

TEST_F(IngestTest, FailingDrainsKeepReportingLivenessButLetTheHeartbeatGoStale) {
  test::FakeClock clock;
  health::Registry registry(clock);
  CountingLiveness live;
  Deps deps = MakeDeps();
  auto counting = std::make_shared<CountingEntrySource>(deps.drainer);
  counting->fail = true;
  deps.drainer = counting;
  deps.heartbeat = registry.Register("ingest", 30s);
  deps.liveness = &live;
  deps.seams.no_watch = true;
  Running loop(std::move(deps), clock);
  // Each cycle parks once: its 1 s wait is too short for a background
  // reporter, so no thread is started and ended per tick.
  for (int i = 1; i <= 31; ++i) {
    clock.AwaitParks(i);
    clock.Advance(1s);
  }
  clock.AwaitParks(32);
  EXPECT_EQ(clock.parks(), 32);
  EXPECT_GE(counting->drains, 31);
  EXPECT_GE(live.n, 31);
  health::Assessment a = registry.Assess();
  ASSERT_EQ(a.components.size(), 1u);
  EXPECT_TRUE(a.components[0].stale) << a.components[0].age.count();
  EXPECT_TRUE(Logged("ingest: drain batch failed"));
  EXPECT_THAT(loop.Stop(), test::StatusIs(HasSubstr("context canceled")));
}

TEST_F(IngestTest, AnUnwatchableDirectoryIsStillDrainedOnTheTick) {
  fs::remove_all(spool_dir());  // Missing at start: no watch, nothing to drain.
  Running loop(MakeDeps());
  ASSERT_TRUE(
      test::WaitFor([&] { return Logged("ingest: cannot watch spool dir; polling only"); }));
  fs::create_directories(spool_dir());
  fs::permissions(spool_dir(), fs::perms::owner_all);
  Put(1, "late arrival");
  ASSERT_TRUE(test::WaitFor([&] { return Stored().size() == 1; }));
}

TEST_F(IngestTest, ChangeNoticesWakeTheLoopBeforeTheTick) {
  Deps deps = MakeDeps();
  // A tick far away: only a change notice can wake the loop in time.
  deps.config = std::make_shared<config::ProcessConfig>(
      config::ProcessConfig{.rescan_interval_seconds = 3600});
  Running loop(std::move(deps));
  std::this_thread::sleep_for(50ms);  // Let the first cycle pass and the loop wait.
  Put(1, "wake up");
  EXPECT_TRUE(test::WaitFor([&] { return Stored().size() == 1; }, 20000ms));
}

// On a clock that never moves no tick fires, so each entry is stored only if
// its notice is never lost: whether it lands while the loop lists or commits,
// between a drain and the loop's sleep, or while it sleeps.
TEST_F(IngestTest, EveryEntryIsPickedUpByItsNoticeWithoutATick) {
  test::FakeClock clock;
  Running loop(MakeDeps(), clock);
  constexpr std::size_t kEntries = 150;
  for (std::size_t i = 1; i <= kEntries; ++i) {
    Put(static_cast<int>(i), "entry " + std::to_string(i));
    ASSERT_TRUE(test::WaitFor([&] { return Stored().size() == i; }, 30000ms))
        << "entry " << i << " was not drained";
  }
  EXPECT_THAT(loop.Stop(), test::StatusIs(HasSubstr("context canceled")));
  EXPECT_EQ(SpoolFiles(), 0);
}

TEST_F(IngestTest, CommitFiltersPhantomsAndCrossRouteDuplicates) {
  auto vscode = std::make_shared<FakeTool>(
      FakeToolOptions{.slug = "vscode", .phantoms = true, .route_ids = true});
  auto other = std::make_shared<FakeTool>(FakeToolOptions{.slug = "other", .route_ids = true});
  Deps deps = MakeDeps();
  deps.catalog = Catalog({vscode, other});
  Ingester ing(Context::Background(), std::move(deps));

  // Every entry a phantom: nothing appended, still a success.
  TOLVIN_ASSERT_OK(
      ing.Commit({Entry("phantom 1", "Prompt", "vscode"), Entry("phantom 2", "Prompt", "vscode")}));
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(Logged("ingest: dropping phantom entry"));

  TOLVIN_ASSERT_OK(ing.Commit({Entry("fire-1", "Prompt", "vscode", ""),
                               Entry("fire-1", "Prompt", "vscode", "copilot"),    // Duplicate.
                               Entry("fire-1", "Prompt", "vscode", ""),           // Same route.
                               Entry("fire-1", "Prompt", "other", "copilot")}));  // Other slug.
  EXPECT_EQ(Stored().size(), 3u);
  EXPECT_TRUE(Logged("ingest: dropping cross-route duplicate"));
  EXPECT_TRUE(Logged("\"via\":\"copilot\""));
}

TEST_F(IngestTest, TheRouteRingForgetsItsOldestKey) {
  auto vscode = std::make_shared<FakeTool>(FakeToolOptions{.slug = "vscode", .route_ids = true});
  Deps deps = MakeDeps();
  deps.catalog = Catalog({vscode});
  Ingester ing(Context::Background(), std::move(deps));
  EXPECT_FALSE(ing.CrossRouteDuplicate(Entry("first", "Prompt", "vscode")));
  for (std::size_t i = 1; i < kRouteRingSlots; ++i) {
    ASSERT_FALSE(ing.CrossRouteDuplicate(Entry("k" + std::to_string(i), "Prompt", "vscode")));
  }
  EXPECT_TRUE(ing.CrossRouteDuplicate(Entry("first", "Prompt", "vscode", "copilot")));
  EXPECT_FALSE(ing.CrossRouteDuplicate(Entry("k1025", "Prompt", "vscode")));  // Evicts "first".
  EXPECT_FALSE(ing.CrossRouteDuplicate(Entry("first", "Prompt", "vscode", "copilot")));
}

TEST_F(IngestTest, NoticesFollowThePolicyAndTheEntry) {
  auto notices = std::make_shared<Notices>();
  test::FakeClock clock;
  clock.SetWall(Clock::WallTime(std::chrono::seconds(1'800'000'000)));
  Deps deps = MakeDeps();
  deps.observers = {notices};
  Ingester ing(Context::FromStopToken({}, clock), std::move(deps));

  spool::Entry end = Entry(R"({"session_id":"s1","transcript_path":"/t/s1.jsonl"})", "End");
  end.key = "not-a-key";
  end.git = Stamp("/w", "/w/.git", "/w/.git");
  end.git->branch = "main";
  end.git->commit_sha = "c1";
  // Feature off: the transcript is registered all the same, nothing else.
  TOLVIN_ASSERT_OK(ing.Commit({end}));
  EXPECT_THAT(notices->Take(), ElementsAre("register s1 /t/s1.jsonl fake /w"));

  policy_->Swap([&] {
    policy::Snapshot s = *policy_->Current();
    s.SetFeature(policy::FeatureFlag::kGitSnapshotCapture, true);
    return s;
  }());
  TOLVIN_ASSERT_OK(ing.Commit({end}));
  const std::string now = "1800000000000000000";  // The key does not parse: now.
  EXPECT_THAT(notices->Take(), ElementsAre("register s1 /t/s1.jsonl fake /w",
                                           "git s1 " + now + " 1 ended", "identity s1 fake 1.0"));
}

// One view carries what every observer is told; git facts only while the
// policy lets git snapshots be captured.
TEST_F(IngestTest, AViewHoldsTheEntrysFactsAndGitFactsOnlyUnderThePolicy) {
  Ingester ing(Context::Background(), MakeDeps());
  spool::Entry e = Entry(
      R"({"session_id":"s","transcript_path":"/t/s.jsonl","agent_transcript_path":"/t/a.jsonl"})",
      "End");
  e.git = Stamp("/w", "/w/.git", "/w/.git");
  e.edit_repos = {{.path = "x", .git = {.commit_sha = "c", .worktree_root = "/o"}}};

  EntryView v = ing.ViewOf(e);
  EXPECT_EQ(v.entry, &e);
  EXPECT_EQ(v.tool, tool_.get());
  EXPECT_TRUE(v.SessionEnded());
  EXPECT_EQ(v.session, "s");
  ASSERT_TRUE(v.transcript.has_value());
  EXPECT_EQ(v.transcript->path, "/t/s.jsonl");
  ASSERT_EQ(v.transcripts.size(), 2u);
  EXPECT_EQ(v.transcripts[1].path, "/t/a.jsonl");
  EXPECT_EQ(v.transcripts[1].session_id, "s");
  EXPECT_EQ(v.working_dir, "/w");
  EXPECT_EQ(v.unix_nano, spool::FireNanos(e.key).first);
  EXPECT_FALSE(v.git_snapshots);
  EXPECT_TRUE(v.repos.refs.empty());

  policy_->Swap([&] {
    policy::Snapshot s = *policy_->Current();
    s.SetFeature(policy::FeatureFlag::kGitSnapshotCapture, true);
    return s;
  }());
  v = ing.ViewOf(e);
  EXPECT_TRUE(v.git_snapshots);
  ASSERT_EQ(v.repos.refs.size(), 2u);
  EXPECT_EQ(v.repos.refs[0], *e.git);
  EXPECT_EQ(v.repos.refs[1], e.edit_repos[0].git);

  // An unknown tool: no adapter, no kind; the payload's facts all the same.
  e.tool = "unknown";
  v = ing.ViewOf(e);
  EXPECT_EQ(v.tool, nullptr);
  EXPECT_FALSE(v.kind.ok);
  EXPECT_EQ(v.session, "s");
}

// Ingest never waits on git: with the git side's probe held at a gate, the
// entry whose HEAD move asked for it and those after it are all stored, and
// the move is classified once the gate opens.
TEST_F(IngestTest, EntriesAreStoredWhileTheGitSideIsBlockedInAProbe) {
  policy_->Swap([&] {
    policy::Snapshot s = *policy_->Current();
    s.SetFeature(policy::FeatureFlag::kGitSnapshotCapture, true);
    return s;
  }());
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  bool committed = false;
  int probes = 0;
  int probes_done = 0;
  gitsnapshot::EpisodeTracker::Options t;
  t.ancestry = [&](const Context&, const gitsnapshot::Repo&, std::string_view, std::string_view) {
    std::unique_lock lock(mu);
    ++probes;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    ++probes_done;
    return Result<bool>(true);
  };
  auto tracker = std::make_shared<gitsnapshot::EpisodeTracker>(std::move(t));
  auto recorder = std::make_shared<gitrecorder::IngestRecorder>(
      std::make_shared<gitsnapshot::Registry>(), tracker, nullptr, nullptr);
  Deps deps = MakeDeps();
  deps.observers = {recorder};
  Ingester ing(Context::Background(), std::move(deps));

  auto at = [&](const char* sha) {
    spool::Entry e = Entry(R"({"session_id":"s1"})");
    e.git = Stamp("/w", "/w/.git", "/w/.git");
    e.git->branch = "main";
    e.git->commit_sha = sha;
    return e;
  };
  const char* kC1 = "9fceb02d0ae598e95dc970b74767f19372d61af8";
  const char* kC2 = "3b18e512dba79e4c8300dd08aeb37f8e728b8dad";
  // The commits run on a thread of their own, so that an entry stuck
  // behind the probe fails the test instead of hanging it.
  std::thread ingest([&] {
    for (const char* sha : {kC1, kC2, kC2, kC2}) TOLVIN_EXPECT_OK(ing.Commit({at(sha)}));
    std::lock_guard lock(mu);
    committed = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return committed; }))
        << "an entry waited on the git side's probe";
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return probes == 1; }));
    EXPECT_EQ(probes_done, 0);  // All four were stored with the probe still blocked.
  }
  EXPECT_EQ(Stored().size(), 4u);
  {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  ingest.join();
  ASSERT_TRUE(recorder->WaitIdle(Context::Background()));
  std::optional<gitsnapshot::Episode> ep = tracker->BaselineFor("s1", "/w");
  ASSERT_TRUE(ep);
  EXPECT_EQ(ep->base_sha, kC1);  // The linear move stitched the episode.
  EXPECT_EQ(ep->head_sha, kC2);
}

TEST_F(IngestTest, EntryReposKeepEveryRecordAndTheFirstSourcePerRoot) {
  spool::Entry e = Entry("x");
  e.git = Stamp("", "", "");  // No worktree root.
  e.git->commit_sha = "stamp";
  e.edit_repos = {
      {.path = "a", .git = {.branch = "b1", .commit_sha = "c1", .worktree_root = "/r"}},
      {.path = "b", .git = {.branch = "b2", .commit_sha = "c2", .worktree_root = "/r"}},
      {.path = "c", .git = {.commit_sha = "c3", .worktree_root = "/u"}, .unresolved = true},
      {.path = "d", .git = {.commit_sha = "c4"}},
  };
  EntryRepos r = Ingester::ReposOf(e);
  ASSERT_EQ(r.refs.size(), 2u);
  EXPECT_EQ(r.commit_by_root, (std::map<std::string, std::string>{{"/r", "c1"}}));
  EXPECT_EQ(r.branch_by_root, (std::map<std::string, std::string>{{"/r", "b1"}}));
}

TEST_F(IngestTest, ACancelledContextMidBatchStoresNothing) {
  Context ctx = Context::Background().WithCancel();
  auto cancelling = std::make_shared<FakeTool>(
      FakeToolOptions{.slug = "fake", .on_map = [ctx] { ctx.Cancel(); }});
  Deps deps = MakeDeps();
  deps.catalog = Catalog({cancelling});
  Ingester ing(ctx, std::move(deps));
  EXPECT_THAT(ing.Commit({Entry("one"), Entry("two")}),
              test::StatusIs(HasSubstr("context canceled")));
  EXPECT_EQ(cancelling->maps, 1);
  EXPECT_TRUE(Stored().empty());
}

// A store that refuses a batch (a full disk) keeps every file of it, and the
// loop keeps the batch's scrubbed events: the retry appends them without
// transforming, noticing or scrubbing the entries again, and comes only after
// the backoff, however often the loop wakes meanwhile.
TEST_F(IngestTest, AStoreRefusalKeepsTheScrubbedBatchAndBacksOff) {
  store_ = nullptr;  // Release the fixture's store before opening a faulty one.
  int failures = 1;
  store::Store::Options opts;
  opts.before_put = [&failures](std::uint64_t) {
    return failures-- > 0 ? Status("lmdb: injected") : OkStatus();
  };
  store_ = std::make_shared<store::Store>(dir_ / "store", nullptr, opts);
  TOLVIN_ASSERT_OK(store_->Open(Context::Background()));
  Put(1, R"({"session_id":"s","transcript_path":"/t"})");
  Put(2, std::string("two ") + kEmail);
  test::FakeClock clock;
  auto notices = std::make_shared<Notices>();
  auto state = std::make_shared<State>();
  Deps deps = MakeDeps();
  deps.observers = {notices};
  deps.state = state;
  deps.seams.rand = [] { return 0.5; };  // No jitter.
  auto counting = std::make_shared<CountingEntrySource>(deps.drainer);
  deps.drainer = counting;
  Ingester ing(Context::FromStopToken({}, clock), std::move(deps));
  const Clock::Time t0 = clock.Now();
  EXPECT_EQ(ing.Cycle(), t0 + 1s);
  EXPECT_TRUE(ing.faulted());
  EXPECT_TRUE(Logged("ingest: drain batch failed"));
  EXPECT_TRUE(Logged("append batch: store: append batch"));
  EXPECT_TRUE(Logged("\"retry_in\":\"1s\""));
  EXPECT_EQ(SpoolFiles(), 2);
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(ing.refused_entries(), 2u);
  EXPECT_EQ(tool_->maps, 2);
  EXPECT_TRUE(state->Get().failing);

  clock.Advance(999ms);  // Woken early (a tick, a change notice): no drain.
  EXPECT_EQ(ing.Cycle(), t0 + 1s);
  EXPECT_EQ(counting->drains, 1);

  clock.Advance(1ms);
  EXPECT_EQ(ing.Cycle(), std::nullopt);
  EXPECT_FALSE(ing.faulted());
  EXPECT_EQ(ing.retry_at(), std::nullopt);
  EXPECT_EQ(ing.refused_entries(), 0u);
  EXPECT_FALSE(state->Get().failing);
  std::vector<v1::Event> events = Stored();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].body().raw_payload().find(kEmail), std::string::npos);
  EXPECT_EQ(SpoolFiles(), 0);
  EXPECT_EQ(tool_->maps, 2);
  EXPECT_THAT(notices->Take(), ElementsAre("register s /t fake "));
}

// Always refuses, as a full disk does.
class FullStore final : public EventAppender {
 public:
  Status AppendBatch(const Context&, std::span<v1::Event* const> events) override {
    if (full) return Status("store: append batch: lmdb: mdb_txn_commit: input/output error");
    appended += static_cast<int>(events.size());
    return OkStatus();
  }
  bool full = true;
  int appended = 0;
};

// The retries slow down like delivery's (1 s doubling to 60 s) and transform
// nothing again, until the store takes the batch; the health state says so
// throughout. A scrubber that changed meanwhile (a new policy) scrubs afresh.
TEST_F(IngestTest, StoreRetriesBackOffToTheCapWithoutScrubbingAgain) {
  for (int i = 0; i < 3; ++i) Put(i, "entry " + std::to_string(i));
  test::FakeClock clock;
  clock.SetWall(Clock::WallTime(std::chrono::seconds(1'800'000'000)));
  auto store = std::make_shared<FullStore>();
  auto state = std::make_shared<State>();
  std::shared_ptr<const redact::Scrubber> scrubber = RealScrubber();
  Deps deps = MakeDeps();
  deps.appender = store;
  deps.state = state;
  deps.scrubber_for = [&scrubber] { return scrubber; };
  deps.seams.rand = [] { return 0.5; };
  Ingester ing(Context::FromStopToken({}, clock), std::move(deps));
  const Clock::WallTime w0 = clock.WallNow();

  const std::vector<Clock::Duration> waits = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i);
    const Clock::Time now = clock.Now();
    EXPECT_EQ(ing.Cycle(), now + waits[i]);
    const Condition c = state->Get();
    EXPECT_TRUE(c.failing);
    EXPECT_EQ(c.failures, static_cast<int>(i) + 1);
    EXPECT_EQ(c.failing_since, w0);
    EXPECT_EQ(c.retry_at, clock.WallNow() + waits[i]);
    EXPECT_THAT(c.error, HasSubstr("mdb_txn_commit: input/output error"));
    clock.Advance(waits[i]);
  }
  EXPECT_EQ(tool_->maps, 3);
  EXPECT_EQ(SpoolFiles(), 3);

  // A new scrubber: the held events are made again under it.
  scrubber = *redact::NewScrubberFromRules(policy::FloorEntityTypes(), {});
  EXPECT_EQ(ing.Cycle(), clock.Now() + 60s);
  EXPECT_EQ(tool_->maps, 6);
  clock.Advance(60s);

  store->full = false;
  EXPECT_EQ(ing.Cycle(), std::nullopt);
  EXPECT_EQ(store->appended, 3);
  EXPECT_EQ(tool_->maps, 6);
  EXPECT_EQ(SpoolFiles(), 0);
  EXPECT_EQ(state->Get().failing, false);
  EXPECT_EQ(state->Get().failures, 0);

  // The next failure starts the backoff afresh.
  store->full = true;
  Put(10, "later");
  EXPECT_EQ(ing.Cycle(), clock.Now() + 1s);
}

// A committed entry whose file cannot be deleted is sealed in the store and
// never offered again, also to a later run; an entry committed but not yet
// deleted or sealed when the worker dies is not offered again either: the
// commit recorded it with its events.
TEST_F(IngestTest, ACrashBetweenAppendAndRemovalLosesNothingAndDuplicatesNothing) {
  Put(1, "sealed");
  {
    Deps deps = MakeDeps();
    spool::DrainerOps ops;
    ops.remove = [](const fs::path&) { return ErrnoStatus(EACCES, "remove"); };
    deps.drainer = RealDrainer(ops);
    Ingester ing(Context::Background(), std::move(deps));
    ing.Cycle();
  }
  EXPECT_EQ(SpoolFiles(), 1);
  EXPECT_EQ(Stored().size(), 1u);
  {
    Ingester ing(Context::Background(), MakeDeps());  // A restarted worker.
    ing.Cycle();
  }
  EXPECT_EQ(Stored().size(), 1u);

  // The worker dies after the append and before any removal or seal.
  Put(2, "unsealed");
  {
    Deps deps = MakeDeps();
    spool::DrainerOps ops;
    ops.remove = [](const fs::path&) -> Status { throw std::runtime_error("killed"); };
    deps.drainer = RealDrainer(ops);
    Ingester ing(Context::Background(), std::move(deps));
    EXPECT_THROW(ing.Cycle(), std::runtime_error);
  }
  {
    Ingester ing(Context::Background(), MakeDeps());
    ing.Cycle();
  }
  std::vector<v1::Event> events = Stored();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].attributes().common().processing().ingest_key(),
            events[1].attributes().common().processing().ingest_key());
  EXPECT_EQ(SpoolFiles(), 0);
}

// Each run works the batch [x, y] and dies (throws, as the worker's task
// would on a crash) while mapping the entry named, or completes. An entry
// in flight at three deaths, not worked through in between, is
// dead-lettered on the next offer; the rest of its batch goes on; two
// deaths (two kills from outside may land on a sound entry) are not
// enough. After its first death an entry is worked on alone, so one worked
// through is delivered at once: a run that would die on it finds it gone.
TEST_F(IngestTest, AnEntryInFlightAtThreeDeathsIsDeadLetteredNotRetried) {
  struct Case {
    std::string name;
    std::vector<std::string> runs;  // "x" or "y": dies mapping it; "": completes.
    std::vector<std::string> want_stored;
    std::int64_t want_dead = 0;
    int want_deaths = 0;
  };
  const Case cases[] = {
      {"three deaths on x", {"x", "x", "x", ""}, {"y"}, 1, 3},
      {"two deaths on x deliver it", {"x", "x", ""}, {"x", "y"}, 0, 2},
      {"x worked through between its deaths", {"x", "y", "x", ""}, {"x", "y"}, 0, 2},
      {"one death each", {"x", "y", ""}, {"x", "y"}, 0, 2},
      {"no death", {""}, {"x", "y"}, 0, 0},
  };
  constexpr std::string_view kLetter =
      "ingest: dead-lettering an entry that was in flight when the daemon died";
  std::int64_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.reset();
    fs::remove_all(dir_ / "store");
    store_ = std::make_shared<store::Store>(dir_ / "store", nullptr);
    TOLVIN_ASSERT_OK(store_->Open(Context::Background()));
    const fs::path record = dir_ / "ingest-inflight";
    Put(1, "x");
    Put(2, "y");
    int deaths = 0;
    for (const std::string& dies_on : c.runs) {
      auto tool = std::make_shared<FakeTool>(
          FakeToolOptions{.on_map_payload = [&](const std::string& payload) {
            if (payload == dies_on) throw std::runtime_error("killed");
          }});
      Deps deps = MakeDeps();
      deps.catalog = Catalog({tool});
      deps.in_flight_file = record;
      Ingester ing(Context::Background(), std::move(deps));  // A fresh start.
      if (dies_on.empty()) {
        ing.Cycle();
        EXPECT_FALSE(ing.faulted());
      } else {
        try {
          ing.Cycle();
        } catch (const std::runtime_error&) {
          ++deaths;
        }
      }
    }
    EXPECT_EQ(deaths, c.want_deaths);
    std::vector<std::string> stored;
    for (const v1::Event& e : Stored()) stored.push_back(e.body().raw_payload());
    EXPECT_EQ(stored, c.want_stored);
    EXPECT_EQ(SpoolFiles(), 0);
    EXPECT_FALSE(fs::exists(record));
    TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, store_->Stats());
    EXPECT_EQ(stats.dead_lettered, c.want_dead);
    EXPECT_EQ(stats.recent.dead_lettered, c.want_dead);
    const std::string logs = log_->Contents();
    std::int64_t letters = 0;
    for (std::size_t at = logs.find(kLetter); at != std::string::npos;
         at = logs.find(kLetter, at + 1)) {
      ++letters;
    }
    EXPECT_EQ(letters - logged, c.want_dead);
    logged = letters;
  }
}

// The daemon is killed from outside again and again at the same point of a
// batch: while an observer (the git side) works on the batch's third entry,
// or while the third entry is mapped, until a run completes. Batches replay
// in the same order after each restart, so a record that blamed whatever was
// in flight would dead-letter a sound entry at the second kill. A wait on an
// observer is never blamed; an entry in flight at one death is retried in a
// batch of its own, where the third place of a batch is another entry's.
TEST_F(IngestTest, KillsAtTheSamePointOfABatchDeadLetterNoSoundEntry) {
  // Counts the batch's entries at one step and dies at the third.
  struct Killer {
    std::string step;  // "observe" or "map": where the kill lands.
    int kills_left = 0;
    int seen = 0;
    void At(const std::string& here) {
      if (here != step || ++seen != 3 || kills_left == 0) return;
      --kills_left;
      throw std::runtime_error("killed");
    }
  };
  class KillingObserver final : public EntryObserver {
   public:
    explicit KillingObserver(Killer& k) : k_(k) {}
    void Observe(const Context&, const EntryView&) override { k_.At("observe"); }

   private:
    Killer& k_;
  };
  class BatchAppender final : public EventAppender {
   public:
    BatchAppender(std::shared_ptr<EventAppender> inner, Killer& k)
        : inner_(std::move(inner)), k_(k) {}
    Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) override {
      k_.seen = 0;  // The next batch starts counting afresh.
      return inner_->AppendBatch(ctx, events);
    }
    EntryDeadLetterer* dead_letterer() override { return inner_->dead_letterer(); }

   private:
    std::shared_ptr<EventAppender> inner_;
    Killer& k_;
  };
  struct Case {
    std::string step;
    int kills = 0;
  };
  const Case cases[] = {{"observe", 4}, {"map", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    store_.reset();
    fs::remove_all(dir_ / "store");
    store_ = std::make_shared<store::Store>(dir_ / "store", nullptr);
    TOLVIN_ASSERT_OK(store_->Open(Context::Background()));
    const fs::path record = dir_ / "ingest-inflight";
    std::vector<std::string> want;
    for (int i = 0; i < 12; ++i) {
      want.push_back("e" + std::to_string(i));
      Put(i + 1, want.back());
    }
    Killer killer{.step = c.step, .kills_left = c.kills};
    auto tool = std::make_shared<FakeTool>(
        FakeToolOptions{.on_map_payload = [&](const std::string&) { killer.At("map"); }});
    int deaths = 0;
    for (int run = 0; run <= c.kills + 12; ++run) {
      killer.seen = 0;  // A fresh start begins a fresh batch.
      Deps deps = MakeDeps();
      deps.catalog = Catalog({tool});
      deps.in_flight_file = record;
      deps.observers = {std::make_shared<KillingObserver>(killer)};
      deps.appender = std::make_shared<BatchAppender>(deps.appender, killer);
      Ingester ing(Context::Background(), std::move(deps));
      try {
        ing.Cycle();
      } catch (const std::runtime_error&) {
        ++deaths;
        continue;
      }
      EXPECT_FALSE(ing.faulted());
      if (SpoolFiles() == 0) break;
    }
    EXPECT_EQ(deaths, c.kills);
    std::vector<std::string> stored;
    for (const v1::Event& e : Stored()) stored.push_back(e.body().raw_payload());
    EXPECT_EQ(stored, want);
    EXPECT_EQ(SpoolFiles(), 0);
    TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, store_->Stats());
    EXPECT_EQ(stats.dead_lettered, 0);
    EXPECT_FALSE(fs::exists(record));
  }
}

// The spool cannot take entries on a full disk or when it refuses files;
// the loop tells the health report why, at every cycle.
TEST_F(IngestTest, TheSpoolsRefusalIsReportedByCause) {
  auto state = std::make_shared<State>();
  Deps deps = MakeDeps();
  deps.state = state;
  Ingester ing(Context::Background(), std::move(deps));
  ing.Cycle();
  EXPECT_EQ(state->Get().spool_refusal, "");
  EXPECT_EQ(SpoolRefusal(dir_ / "no-such-spool"), "");  // The next hook makes it.

  test::SmallTmpfs disk(1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  fs::create_directories(disk / "spool");
  EXPECT_EQ(SpoolRefusal(disk / "spool"), "");
  ASSERT_GT(disk.Fill(), 0u);
  EXPECT_EQ(SpoolRefusal(disk / "spool"), "no space left on the device");
  fs::remove(disk / "filler");
  EXPECT_EQ(SpoolRefusal(disk / "spool"), "");
  // Read-only: what an immutable or read-only spool gives a writer.
  ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  EXPECT_EQ(SpoolRefusal(disk / "spool"), "the spool directory is not writable");
  ::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT, nullptr);
}

// When neither the spool nor its loss tally takes writes, the firings lost
// reach no counter: the loop says so in the log (once, when it begins, and
// when it ends) and in the health state.
TEST_F(IngestTest, ASpoolWhoseTallyRefusesTooIsLoggedAndReportedUncounted) {
  test::SmallTmpfs disk(1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const fs::path spool = disk / "spool";
  fs::create_directories(spool);
  ::chmod(spool.c_str(), 0700);
  TOLVIN_ASSERT_OK(spool::PrepareLossTally(spool::LossTallyPath(spool)));
  EXPECT_FALSE(SpoolTallyRefused(spool));
  auto state = std::make_shared<State>();
  Deps deps = MakeDeps();
  deps.state = state;
  deps.drainer =
      std::make_shared<SpoolEntrySource>(std::make_unique<spool::Drainer>(spool, logger_));
  Ingester ing(Context::Background(), std::move(deps));
  ing.Cycle();
  EXPECT_FALSE(state->Get().spool_losses_uncounted);

  ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  EXPECT_TRUE(SpoolTallyRefused(spool));
  ing.Cycle();
  ing.Cycle();
  EXPECT_EQ(state->Get().spool_refusal, "the spool directory is not writable");
  EXPECT_TRUE(state->Get().spool_losses_uncounted);
  const std::string logged = "ingest: the spool cannot take the hooks' entries, nor its loss tally";
  std::string contents = log_->Contents();
  std::size_t at = contents.find(logged);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(contents.find(logged, at + 1), std::string::npos) << "logged once";

  ::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT, nullptr);
  ing.Cycle();
  EXPECT_EQ(state->Get().spool_refusal, "");
  EXPECT_FALSE(state->Get().spool_losses_uncounted);
  EXPECT_TRUE(Logged("ingest: the spool takes the hooks' entries again"));
}

// Between the batches of one drain the in-flight record stays as padding,
// which counts no death, and holds only the entry being worked on, and none
// while an observer is told of an entry, in batches of one or more; the file
// is gone once the drain is done.
TEST_F(IngestTest, TheInFlightRecordNamesOnlyTheEntryInFlightAndGoesWhenTheDrainEnds) {
  const fs::path record = dir_ / "ingest-inflight";
  const auto lines = [&] {
    std::string out;
    const Result<std::string> read = InFlightLog::ReadRecord(record);
    TOLVIN_EXPECT_OK(read);
    const std::string content = read.value_or("");
    for (std::string_view rest = content; !rest.empty();) {
      const std::size_t nl = rest.find('\n');
      if (nl > 0) out.append(rest.substr(0, nl)).push_back(';');
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    return out;
  };
  class Reader final : public EntryObserver {
   public:
    explicit Reader(std::function<void()> f) : f_(std::move(f)) {}
    void Observe(const Context&, const EntryView&) override { f_(); }

   private:
    std::function<void()> f_;
  };
  std::vector<std::string> mapped;    // The record's lines while each entry is mapped,
  std::vector<std::string> observed;  // and while an observer is told of it.
  auto tool =
      std::make_shared<FakeTool>(FakeToolOptions{.on_map = [&] { mapped.push_back(lines()); }});
  int ms = 0;
  for (const int drain_batch : {1, 3}) {
    SCOPED_TRACE(drain_batch);
    mapped.clear();
    observed.clear();
    std::vector<std::string> want;
    for (const char* payload : {"x", "y", "z"}) want.push_back("1 " + Put(++ms, payload) + ";");
    Deps deps = MakeDeps();
    deps.catalog = Catalog({tool});
    deps.in_flight_file = record;
    deps.observers = {std::make_shared<Reader>([&] { observed.push_back(lines()); })};
    deps.config = std::make_shared<config::ProcessConfig>(
        config::ProcessConfig{.drain_batch = drain_batch, .rescan_interval_seconds = 3600});
    Ingester ing(Context::Background(), std::move(deps));
    ing.Cycle();
    EXPECT_FALSE(ing.faulted());
    EXPECT_EQ(mapped, want);
    EXPECT_EQ(observed, std::vector<std::string>(3, ""));
    EXPECT_FALSE(fs::exists(record));
  }
  EXPECT_EQ(Stored().size(), 6u);
}

// Asking git for a repository's user runs a child process, slow the first
// time (git's own start, its version check) but unable to take the daemon
// down: a death from outside while it runs must not count against the entry,
// or two such deaths would dead-letter an entry that did nothing wrong.
// Nor does the entry worked on just before, in another repository.
TEST_F(IngestTest, TheGitUserIsAskedBeforeTheEntryCountsAsInFlight) {
  const fs::path record = dir_ / "ingest-inflight";
  std::vector<std::string> keys;
  for (const std::string root : {"/w", "/v"}) {
    spool::Entry e;
    e.key = spool::NewKeyAt(Clock::WallTime(std::chrono::seconds(1'700'000'000 + keys.size())));
    e.tool = "fake";
    e.event = "Prompt";
    e.payload = "x";
    e.git = Stamp(root, root + "/.git", root + "/.git");
    TOLVIN_ASSERT_OK(spool::Writer(spool_dir()).Append(e));
    keys.push_back(e.key);
  }
  std::vector<std::string> record_while_asked;
  Deps deps = MakeDeps();
  deps.in_flight_file = record;
  deps.seams.git_identity = [&](std::string_view) {
    record_while_asked.push_back(InFlightLog::ReadRecord(record).value_or("?"));
    return transform::GitIdentity{.email = "dev@example.org", .author = "Dev"};
  };
  Ingester ing(Context::Background(), std::move(deps));
  ing.Cycle();
  ASSERT_FALSE(ing.faulted());
  ASSERT_EQ(record_while_asked.size(), 2u);
  for (const std::string& r : record_while_asked) {
    for (const std::string& key : keys) EXPECT_EQ(r.find(key), std::string::npos) << r;
  }
  ASSERT_EQ(Stored().size(), 2u);
  EXPECT_EQ(Stored()[0].attributes().common().user().git_email(), "dev@example.org");
}

// A record of the earlier form (its lines alone, padded with empty ones) is
// read at start, and the first write replaces it with the mapped form holding
// the same past deaths; the file goes once nothing is left in it.
TEST(InFlightLogTest, AnEarlierRecordIsReadAndReplacedByTheMappedForm) {
  struct Case {
    std::string name;
    std::string earlier;  // The file as an earlier build left it.
    std::vector<std::pair<std::string, int>> deaths;
    std::string after_begin;  // The record once "k9" is in flight.
  };
  const Case cases[] = {
      {"one entry", "2 k1\n", {{"k1", 2}, {"k9", 0}}, "2 k1\n1 k9\n"},
      {"padded", "1 k1\n3 k2\n\n\n\n\n", {{"k1", 1}, {"k2", 3}}, "1 k1\n3 k2\n1 k9\n"},
      {"only padding", "\n\n\n", {{"k1", 0}}, "1 k9\n"},
      {"the entry in flight died before", "2 k9\n\n", {{"k9", 2}}, "3 k9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path record = dir / "ingest-inflight";
    test::WriteFile(record, c.earlier);
    auto log = std::make_shared<log::MemoryWriter>();
    {
      InFlightLog inflight(record, std::make_shared<log::Logger>(log::Level::kDebug, true, log));
      for (const auto& [key, n] : c.deaths) EXPECT_EQ(inflight.Deaths(key), n) << key;
      inflight.Begin("k9");
      EXPECT_EQ(fs::file_size(record), InFlightLog::kFileBytes);
      EXPECT_EQ(InFlightLog::ReadRecord(record).value_or("?"), c.after_begin);
      for (const auto& [key, n] : c.deaths) inflight.Finish(key);
      inflight.Settle();
      EXPECT_EQ(InFlightLog::ReadRecord(record).value_or("?"), "");
      inflight.Idle();
      EXPECT_FALSE(fs::exists(record));
    }
    EXPECT_EQ(log->Contents(), "");
  }
}

// The record is written by memory stores while the daemon works; a kill can
// land in the middle of a copy. Whenever a process writing record after
// record is killed, the file holds a whole record, never a mixture of two:
// every entry with a past death once, and at most one of them counted again
// as in flight. The entry in flight is written last, so each write reorders
// the record's lines, and with long keys a write is mostly its copy.
TEST(InFlightLogTest, AKillAtAnyMomentLeavesAWholeRecord) {
  test::TempDir dir;
  const fs::path record = dir / "ingest-inflight";
  std::vector<std::string> keys;
  std::string earlier;
  for (int i = 0; i < 64; ++i) {
    keys.push_back(fmt::format("k{:02}-{}", i, std::string(190, static_cast<char>('a' + i % 26))));
    earlier += "2 " + keys.back() + "\n";
  }
  std::mt19937 rng(7);
  for (int kill = 0; kill < 100; ++kill) {
    SCOPED_TRACE(kill);
    test::WriteFile(record, earlier);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      InFlightLog inflight(record,
                           std::make_shared<log::Logger>(log::Level::kError, true,
                                                         std::make_shared<log::MemoryWriter>()));
      for (std::size_t i = 0;; i = (i + 7) % keys.size()) {
        inflight.Begin(keys[i]);
        if (i % 3 == 0) inflight.End();
      }
    }
    // Until the child has made the mapped file, then a moment more.
    while (fs::file_size(record) != InFlightLog::kFileBytes) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const Result<std::string> got = InFlightLog::ReadRecord(record);
    TOLVIN_ASSERT_OK(got);
    std::map<std::string, int> deaths;
    int again = 0;
    for (std::string_view rest = *got; !rest.empty();) {
      const std::size_t nl = rest.find('\n');
      ASSERT_NE(nl, std::string_view::npos) << *got;
      const std::string_view line = rest.substr(0, nl);
      rest.remove_prefix(nl + 1);
      ASSERT_TRUE(line.starts_with("2 ") || line.starts_with("3 ")) << line;
      again += line[0] == '3';
      EXPECT_TRUE(deaths.emplace(std::string(line.substr(2)), line[0] - '0').second) << line;
    }
    EXPECT_LE(again, 1);
    ASSERT_EQ(deaths.size(), keys.size());
    for (const std::string& key : keys) EXPECT_TRUE(deaths.contains(key)) << key;
  }
}

// ---- Adapter input ----

TEST_F(IngestTest, EntriesThatCannotBeTransformedAreDroppedWithAWarning) {
  struct Case {
    spool::Entry entry;
    std::string warning;
  };
  const Case cases[] = {
      {Entry("x", "Prompt", "nosuchtool"), "ingest: dropping entry with no adapter"},
      {Entry("x", "Unknown"), "ingest: dropping unsupported event"},
      {Entry("map-error"), "ingest: dropping untransformable entry"},
  };
  Ingester ing(Context::Background(), MakeDeps());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    EXPECT_TRUE(ing.TransformOne(c.entry).empty());
    EXPECT_TRUE(Logged(c.warning));
  }
  EXPECT_TRUE(Logged("\"tool\":\"nosuchtool\""));
  EXPECT_TRUE(Logged("fake: cannot map"));
  // Dropped entries still let the batch commit.
  TOLVIN_ASSERT_OK(ing.Commit({cases[0].entry, cases[1].entry}));
}

// Entries that become no event are firings lost: each is counted as a
// spool drop under its reason once its batch is stored. A batch the store
// refused counts nothing until it is taken, so a retried batch counts each
// entry once.
TEST_F(IngestTest, EntriesThatBecomeNoEventAreCountedOnceByReason) {
  class CountingStore final : public EventAppender {
   public:
    Status AppendBatch(const Context&, std::span<v1::Event* const>) override {
      if (full) return Status("store: append batch: full");
      return OkStatus();
    }
    Status CountEntryDrop(std::string_view reason) override {
      counted.emplace_back(reason);
      return OkStatus();
    }
    bool full = true;
    std::vector<std::string> counted;
  };
  const std::vector<spool::Entry> batch = {
      Entry("x", "Prompt", "nosuchtool"),
      Entry("x", "Unknown"),
      Entry("x", "prompt"),
      Entry("x", ""),
      Entry("map-error"),
      Entry("{\"prompt\":\"hi\"}"),
  };
  auto store = std::make_shared<CountingStore>();
  Deps deps = MakeDeps();
  deps.appender = store;
  Ingester ing(Context::Background(), std::move(deps));
  EXPECT_FALSE(ing.Commit(batch).ok());
  EXPECT_TRUE(store->counted.empty());
  store->full = false;
  TOLVIN_ASSERT_OK(ing.Commit(batch));
  EXPECT_THAT(store->counted, ElementsAre("no_adapter", "unknown_event", "unknown_event",
                                          "unknown_event", "untransformable"));

  // The event store counts them where status reads them.
  Ingester stored(Context::Background(), MakeDeps());
  TOLVIN_ASSERT_OK(stored.Commit({Entry("x", "Prompt", "nosuchtool"), Entry("x", "Bogus")}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, store_->Stats());
  ASSERT_TRUE(stats.spool_dropped.has_value());
  EXPECT_EQ(*stats.spool_dropped,
            (std::map<std::string, std::int64_t>{{"no_adapter", 1}, {"unknown_event", 1}}));
}

// The event store counts an entry that became no event in its batch's own
// transaction: the batch's entries are marked committed there, so a death
// after that commit and before a later count would lose the firing for good.
// The separate count is made to fail as such a death would leave it.
TEST_F(IngestTest, DropsAreCountedWithTheBatchThatMarksTheirEntriesCommitted) {
  class DiesAfterCommit final : public EventAppender {
   public:
    explicit DiesAfterCommit(store::Store& s) : store_(s) {}
    Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) override {
      return store_.AppendBatch(ctx, events);
    }
    Status AppendRecorded(const Context& ctx, std::span<v1::Event* const> events,
                          const spool::CommitRecord& record,
                          std::span<const std::string_view> drops) override {
      return store_.AppendRecorded(ctx, events, record, drops);
    }
    bool CountsDropsWithRecord() const override { return store_.CountsDropsWithRecord(); }
    Status CountEntryDrop(std::string_view) override { return Status("killed after the commit"); }

   private:
    StoreEventAppender store_;
  };
  Deps deps = MakeDeps();
  deps.appender = std::make_shared<DiesAfterCommit>(*store_);
  Ingester ing(Context::Background(), std::move(deps));
  const std::vector<std::string> names = {"1.ev", "2.ev", "3.ev"};
  TOLVIN_ASSERT_OK(ing.Commit(
      {Entry("x", "Prompt", "nosuchtool"), Entry("x", "Bogus"), Entry("{\"prompt\":\"hi\"}")},
      spool::CommitRecord{.committed = names}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, store_->Stats());
  ASSERT_TRUE(stats.spool_dropped.has_value());
  EXPECT_EQ(*stats.spool_dropped,
            (std::map<std::string, std::int64_t>{{"no_adapter", 1}, {"unknown_event", 1}}));
}

TEST_F(IngestTest, ALentEntryGivesTheSameEventsAndComesBackWhole) {
  spool::Entry with_git = Entry("{\"session_id\":\"s\"}");
  with_git.git = Stamp("/w", "/w/.git", "/w/.git");
  const spool::Entry cases[] = {
      Entry("{\"prompt\":\"hello\"}"),    with_git, Entry("map-error"), Entry("x", "Unknown"),
      Entry("x", "Prompt", "nosuchtool"),
  };
  auto tool = std::make_shared<FakeTool>(FakeToolOptions{.slug = "fake"});
  Deps deps = MakeDeps();
  deps.catalog = Catalog({tool});
  Ingester ing(Context::Background(), std::move(deps));
  for (const spool::Entry& c : cases) {
    SCOPED_TRACE(c.payload);
    const EntryView view_copied = ing.ViewOf(c);
    const std::vector<v1::Event> copied = ing.TransformOne(view_copied);
    const transform::Input copied_input = tool->last_input;
    spool::Entry mine = c;
    const EntryView view_lent = ing.ViewOf(mine);
    std::vector<v1::Event> lent = ing.TransformOne(view_lent, &mine);
    EXPECT_EQ(mine, c);  // Given back whole.
    ASSERT_EQ(lent.size(), copied.size());
    for (std::size_t i = 0; i < lent.size(); ++i) {
      // The time each was made at is the one field of its own.
      lent[i].mutable_envelope()->set_observed_timestamp_unix_nano(
          copied[i].envelope().observed_timestamp_unix_nano());
      EXPECT_EQ(lent[i].SerializeAsString(), copied[i].SerializeAsString());
    }
    if (!copied.empty()) {
      EXPECT_EQ(tool->last_input.entry, c);  // The adapter saw the entry itself.
      EXPECT_EQ(copied_input.entry, c);
    }
  }
}

TEST_F(IngestTest, InputCarriesDegradationsAndRecordsTheVersion) {
  auto tool = std::make_shared<FakeTool>(
      FakeToolOptions{.slug = "fake", .summaries = true, .version = std::nullopt});
  versions_->Record("fake", "0.5", true);
  Deps deps = MakeDeps();
  deps.catalog = Catalog({tool});
  Ingester ing(Context::Background(), std::move(deps));
  // No transcript path: not resolvable, so the known version stays.
  transform::Input in = ing.InputFor(Entry("{}"));
  EXPECT_THAT(in.degradations, ElementsAre(v1::DEGRADATION_UNRESOLVED_TOOL_VERSION,
                                           v1::DEGRADATION_SESSION_SUMMARY_UNAVAILABLE));
  EXPECT_EQ(versions_->Lookup("fake"), "0.5");
  // A transcript path makes the empty answer definitive.
  ing.InputFor(Entry(R"({"transcript_path":"/t"})"));
  EXPECT_EQ(versions_->Lookup("fake"), "");
  EXPECT_EQ(in.device_id, "dev-1");
  EXPECT_EQ(in.run_mode, v1::RUN_MODE_FOREGROUND);
}

// A version resolved for one event of a conversation serves its other
// events, which name no source of it; never another conversation's.
TEST_F(IngestTest, AConversationsResolvedVersionServesItsOtherEvents) {
  auto tool = std::make_shared<FakeTool>(
      FakeToolOptions{.slug = "fake", .version = "2.1", .version_needs_mark = true});
  Deps deps = MakeDeps();
  deps.catalog = Catalog({tool});
  Ingester ing(Context::Background(), std::move(deps));
  const auto version_of = [&](const std::string& payload) {
    transform::Input in = ing.InputFor(Entry(payload));
    const bool degraded =
        std::find(in.degradations.begin(), in.degradations.end(),
                  v1::DEGRADATION_UNRESOLVED_TOOL_VERSION) != in.degradations.end();
    return degraded ? std::string("unresolved") : in.tool_version;
  };
  EXPECT_EQ(version_of(R"({"session_id":"s1"})"), "unresolved");
  EXPECT_EQ(version_of(R"({"session_id":"s1","x":"versioned"})"), "2.1");
  EXPECT_EQ(version_of(R"({"session_id":"s1"})"), "2.1");
  EXPECT_EQ(version_of(R"({"session_id":"s2"})"), "unresolved");
  EXPECT_EQ(version_of(R"({})"), "unresolved");
}

TEST_F(IngestTest, GitIdentityIsProbedOncePerDirectoryAndFreshness) {
  test::FakeClock clock;
  Deps deps = MakeDeps();
  Ingester ing(Context::FromStopToken({}, clock), std::move(deps));
  spool::Entry e = Entry("x");
  e.git = Stamp("/w", "", "");
  ing.InputFor(e);
  clock.Advance(299s);
  ing.InputFor(e);
  EXPECT_THAT(probes_, ElementsAre("/w"));
  clock.Advance(2s);  // 301 s after the probe.
  EXPECT_EQ(ing.InputFor(e).git_user.email, "dev@example.org");
  EXPECT_THAT(probes_, ElementsAre("/w", "/w"));

  // Without a worktree root the git directory is the key.
  e.git = Stamp("", "/g", "/c");
  ing.InputFor(e);
  EXPECT_EQ(probes_.back(), "/g");

  // The sweep drops entries older than 600 s and keeps at most 1024 more.
  clock.Advance(601s);
  for (int i = 0; i < 1100; ++i) ing.ResolveGitIdentity("/d" + std::to_string(i));
  EXPECT_LE(ing.git_identity_cache_size(), kGitIdentityCacheMax + 1);
}

TEST_F(IngestTest, SkillsAreResolvedOncePerPathAndName) {
  test::TempDir tree;
  // A skill in a worktree whose HEAD cannot be read, one outside any worktree.
  fs::create_directories(tree / "repo" / ".git");
  test::WriteFile(tree / "repo" / "skill.md", "in repo");
  test::WriteFile(tree / "loose" / "skill.md", "loose");
  const std::string in_repo = (tree / "repo" / "skill.md").string();
  const std::string loose = (tree / "loose" / "skill.md").string();

  auto tool = std::make_shared<FakeTool>(
      FakeToolOptions{.slug = "fake", .skill_paths = true, .skill_names = true});
  std::vector<std::string> reads;
  Deps deps = MakeDeps();
  deps.catalog = Catalog({tool});
  deps.skill_content = [&reads](const Context&, std::string_view, std::string_view name,
                                std::string_view path, std::string_view) {
    reads.push_back(std::string(name) + "|" + std::string(path));
    return transform::SkillContent{.content = "body", .skip_reason = {}};
  };
  Ingester ing(Context::Background(), std::move(deps));
  const std::string payload = "skill:" + in_repo + "\nskill:\nskill:" + in_repo +
                              "\nskill:" + loose + "\nname:review\nname:review";
  ASSERT_EQ(ing.TransformOne(Entry(payload)).size(), 1u);
  const transform::Input& in = tool->last_input;
  ASSERT_EQ(in.skill_repos.size(), 2u);
  EXPECT_TRUE(in.skill_repos.at(in_repo).unresolved);
  EXPECT_EQ(in.skill_repos.at(in_repo).git.worktree_root, (tree / "repo").string());
  EXPECT_FALSE(in.skill_repos.at(loose).unresolved);
  EXPECT_EQ(in.skill_repos.at(loose).git.worktree_root, "");
  EXPECT_THAT(reads, ElementsAre("|" + in_repo, "|" + loose, "review|"));
  EXPECT_EQ(in.skill_contents_by_name.at("review").content, "body");
}

}  // namespace
}  // namespace tolvin::ingest
