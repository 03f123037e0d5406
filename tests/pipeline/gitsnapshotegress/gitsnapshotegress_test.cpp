#include "pipeline/gitsnapshotegress/gitsnapshotegress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "git/gitsnapshot/snapshotter.h"
#include "scrub/policy/policy.h"
#include "scrub/redact/detectors.h"
#include "storage/store/store.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitsnapshotegress {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace gs = ::tolvin::gitsnapshot;

constexpr char kTree[] = "3b18e512dba79e4c8300dd08aeb37f8e728b8dad";
constexpr char kBase[] = "9fceb02d0ae598e95dc970b74767f19372d61af8";
constexpr char kAwsKey[] = "AKIAZ3MSJV4WXQ7RKP2N";

// Keeps copies of what it is asked to append; fails when told to.
class RecordingAppender final : public SnapshotAppender {
 public:
  Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) override {
    (void)ctx;
    ++calls;
    if (!fail.ok()) return fail;
    if (events.size() > room) return store::ErrNoRoom;
    for (v1::Event* e : events) batch.push_back(*e);
    return OkStatus();
  }
  int calls = 0;
  Status fail = OkStatus();
  std::size_t room = SIZE_MAX;  // A larger batch is refused as the store refuses it.
  std::vector<v1::Event> batch;
};

gs::Hunk HunkOf(std::string raw) {
  gs::Hunk h;
  h.header = raw.substr(0, raw.find('\n'));
  h.raw_diff = std::move(raw);
  return h;
}

// A hunk of exactly `bytes` bytes.
gs::Hunk HunkOfSize(std::size_t bytes) {
  std::string raw = "@@ -1 +1 @@\n+";
  raw.resize(bytes, 'x');
  return HunkOf(std::move(raw));
}

gs::FileChange File(std::string path, std::vector<gs::Hunk> hunks) {
  gs::FileChange f;
  f.path = std::move(path);
  f.hunks = std::move(hunks);
  f.additions = 1;
  f.deletions = 1;
  return f;
}

EmitContext Ctx() {
  EmitContext ec;
  ec.session = "sess-1";
  ec.repo = {.worktree_root = "/w/repo", .git_dir = "/w/repo/.git", .common_dir = "/w/repo/.git"};
  ec.episode_id = "ep-7";
  ec.head_sha = kBase;
  ec.branch = "main";
  ec.identity = {.tool_name = "claude-code",
                 .tool_version = "2.1.0",
                 .git_email = "dev@example.org",
                 .git_author = "Dev"};
  return ec;
}

class EmitterTest : public ::testing::Test {
 protected:
  EmitterTest() { clock_.SetWall(FromUnixNanos(1'700'000'000'123'456'789)); }

  Emitter Make(std::int64_t threshold = kShardThreshold) {
    ResourceStamp id{.device_id = [] { return std::string("dev-42"); },
                     .service_version = "1.2.3",
                     .run_mode = v1::RUN_MODE_SUPERVISED,
                     .install_tier = v1::INSTALL_TIER_USER};
    return Emitter(appender_, std::move(id), {.clock = &clock_, .shard_threshold = threshold});
  }

  std::vector<v1::Event> EmitOk(const gs::SnapshotResult& r, const EmitContext& ec = Ctx()) {
    Result<bool> shipped = Make().Emit(Context::Background(), r, ec);
    TOLVIN_EXPECT_OK(shipped);
    EXPECT_TRUE(shipped.ok() && *shipped);
    return appender_->batch;
  }

  test::FakeClock clock_;
  std::shared_ptr<RecordingAppender> appender_ = std::make_shared<RecordingAppender>();
};

std::vector<v1::Degradation> DegradationsOf(const v1::Event& e) {
  std::vector<v1::Degradation> out;
  for (int d : e.attributes().common().processing().degradations()) {
    out.push_back(static_cast<v1::Degradation>(d));
  }
  return out;
}

TEST_F(EmitterTest, TwoFilesGiveTwoStampedEventsInOrder) {
  gs::SnapshotResult r{.tree_oid = kTree, .base_sha = kBase};
  gs::FileChange a =
      File("src/a.cc", {HunkOf("@@ -1 +1 @@\n-a\n+b"), HunkOf("@@ -9 +9 @@\n-c\n+d")});
  a.change_type = std::string(gs::kAdded);
  gs::FileChange b = File("docs/b.md", {HunkOf("@@ -2 +2 @@\n-x\n+y")});
  b.change_type = std::string(gs::kRenamed);
  b.old_path = "docs/old.md";
  r.files = {a, b};

  std::vector<v1::Event> events = EmitOk(r);
  ASSERT_EQ(events.size(), 2u);
  const std::int64_t at = 1'700'000'000'123'456'789;
  for (const v1::Event& e : events) {
    EXPECT_EQ(e.event_name(), v1::EVENT_NAME_CODE_CHANGE_DELTA);
    EXPECT_EQ(e.envelope().timestamp_unix_nano(), at);
    EXPECT_EQ(e.envelope().observed_timestamp_unix_nano(), at);
    EXPECT_EQ(e.envelope().severity_number(), 9);
    EXPECT_EQ(e.envelope().severity_text(), "INFO");
    EXPECT_EQ(e.resource().service_name(), "tolvin");
    EXPECT_EQ(e.resource().service_version(), "1.2.3");
    EXPECT_EQ(e.resource().schema_version(), "1");
    EXPECT_EQ(e.resource().device_id(), "dev-42");
    EXPECT_EQ(e.resource().run_mode(), v1::RUN_MODE_SUPERVISED);
    EXPECT_EQ(e.resource().install_tier(), v1::INSTALL_TIER_USER);
    const v1::Common& c = e.attributes().common();
    EXPECT_EQ(c.tool().name(), "claude-code");
    EXPECT_EQ(c.tool().version(), "2.1.0");
    EXPECT_EQ(c.vcs().ref_head_name(), "main");
    EXPECT_EQ(c.vcs().worktree_root(), "/w/repo");
    EXPECT_EQ(c.vcs().gitdir(), "/w/repo/.git");
    EXPECT_EQ(c.vcs().commondir(), "/w/repo/.git");
    EXPECT_EQ(c.session().id(), "sess-1");
    EXPECT_EQ(c.user().git_email(), "dev@example.org");
    EXPECT_EQ(c.user().git_author(), "Dev");
    EXPECT_EQ(c.processing().source(), v1::EVENT_SOURCE_GIT_SNAPSHOT);
    EXPECT_FALSE(c.processing().degraded());
    const v1::ChangeDeltaSnapshot& s = e.attributes().change_delta().snapshot();
    EXPECT_EQ(s.tree_oid(), kTree);
    EXPECT_EQ(s.base_sha(), kBase);
    EXPECT_EQ(s.head_sha(), kBase);
    EXPECT_EQ(s.episode_id(), "ep-7");
    EXPECT_EQ(s.file_count(), 2);
    EXPECT_EQ(s.summary_count(), 0);
    EXPECT_FALSE(s.empty());
    EXPECT_FALSE(e.attributes().change_delta().shard().file_sharded());
    EXPECT_EQ(c.processing().ingest_key(), e.attributes().change_delta().shard().part_id());
    EXPECT_EQ(c.processing().ingest_key().size(), 32u);
  }
  const v1::ChangeDeltaFile& fa = events[0].attributes().change_delta().file();
  EXPECT_EQ(fa.path(), "src/a.cc");
  EXPECT_EQ(fa.change_type(), v1::CHANGE_TYPE_CREATE);
  EXPECT_EQ(fa.hunk_count(), 2);
  EXPECT_EQ(events[0].body().change_delta().raw_diff(), "@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d");
  const v1::ChangeDeltaFile& fb = events[1].attributes().change_delta().file();
  EXPECT_EQ(fb.path(), "docs/b.md");
  EXPECT_EQ(fb.old_path(), "docs/old.md");
  EXPECT_EQ(fb.change_type(), v1::CHANGE_TYPE_RENAME);
  EXPECT_EQ(events[1].body().change_delta().raw_diff(), "@@ -2 +2 @@\n-x\n+y");
  EXPECT_EQ(appender_->calls, 1);
}

TEST_F(EmitterTest, ChangeTypesMapToTheSchema) {
  const std::vector<std::pair<std::string, v1::ChangeType>> cases = {
      {"added", v1::CHANGE_TYPE_CREATE},
      {"modified", v1::CHANGE_TYPE_MODIFY},
      {"deleted", v1::CHANGE_TYPE_DELETE},
      {"renamed", v1::CHANGE_TYPE_RENAME},
      {"copied", v1::CHANGE_TYPE_UNSPECIFIED}};
  gs::SnapshotResult r{.tree_oid = kTree};
  for (const auto& [type, _] : cases) {
    gs::FileChange f = File(type + ".txt", {HunkOf("@@ -1 +1 @@\n+x")});
    f.change_type = type;
    r.files.push_back(f);
  }
  std::vector<v1::Event> events = EmitOk(r);
  ASSERT_EQ(events.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(events[i].attributes().change_delta().file().change_type(), cases[i].second)
        << cases[i].first;
  }
}

TEST_F(EmitterTest, LargeMultiHunkDiffsShardByHunk) {
  // The joined diff is the hunks plus one line feed between each two.
  struct Case {
    const char* name;
    std::vector<std::size_t> hunks;
    std::size_t events;
  };
  const std::vector<Case> cases = {
      {"one byte over, three hunks", {349'525, 349'525, 349'525}, 3},  // 1,048,577
      {"exactly the threshold", {349'525, 349'525, 349'524}, 1},       // 1,048,576
      {"one large hunk", {5u << 20}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appender_->batch.clear();
    std::vector<gs::Hunk> hunks;
    for (std::size_t n : c.hunks) hunks.push_back(HunkOfSize(n));
    gs::FileChange f = File("big.txt", hunks);
    f.additions = 3;
    f.deletions = 0;
    gs::SnapshotResult r{.tree_oid = kTree, .files = {f}};
    std::vector<v1::Event> events = EmitOk(r);
    ASSERT_EQ(events.size(), c.events);
    if (c.events == 1) {
      const v1::ChangeDeltaShard& s = events[0].attributes().change_delta().shard();
      EXPECT_FALSE(s.file_sharded());
      EXPECT_EQ(s.hunk_index(), 0);
      std::size_t want = c.hunks.size() - 1;
      for (std::size_t n : c.hunks) want += n;
      EXPECT_EQ(events[0].body().change_delta().raw_diff().size(), want);
      continue;
    }
    std::vector<std::string> parts;
    for (std::size_t j = 0; j < events.size(); ++j) {
      const v1::ChangeDelta& cd = events[j].attributes().change_delta();
      EXPECT_TRUE(cd.shard().file_sharded());
      EXPECT_EQ(cd.shard().hunk_index(), static_cast<int>(j));
      EXPECT_EQ(cd.shard().part_id(), PartId(kTree, "big.txt", j, hunks[j].raw_diff));
      EXPECT_EQ(events[j].attributes().common().processing().ingest_key(), cd.shard().part_id());
      EXPECT_EQ(cd.file().hunk_count(), 3);
      EXPECT_EQ(cd.file().additions(), 3);
      EXPECT_EQ(events[j].body().change_delta().raw_diff(), hunks[j].raw_diff);
      EXPECT_FALSE(events[j].attributes().common().processing().degraded());
      parts.push_back(cd.shard().part_id());
    }
    // Identical hunk contents still give distinct ids by index.
    EXPECT_NE(parts[0], parts[1]);
  }
}

TEST_F(EmitterTest, FilesWithoutDiffTextCarryTheirDegradation) {
  struct Case {
    const char* name;
    bool binary;
    std::string degradation;
    std::vector<v1::Degradation> want;
  };
  const std::vector<Case> cases = {
      {"binary", true, "", {v1::DEGRADATION_DIFF_BINARY}},
      {"binary wins over its reason", true, "file_too_large", {v1::DEGRADATION_DIFF_BINARY}},
      {"cut for size", false, "file_too_large", {v1::DEGRADATION_DIFF_FILE_TOO_LARGE}},
      {"generated", false, "generated", {v1::DEGRADATION_DIFF_GENERATED}},
      {"over the budget", false, "budget_exceeded", {v1::DEGRADATION_DIFF_BUDGET_EXCEEDED}},
      {"unknown reason", false, "mystery", {}},
      {"mode change only", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appender_->batch.clear();
    gs::FileChange f = File("asset.bin", {});
    f.binary = c.binary;
    f.degradation = c.degradation;
    std::vector<v1::Event> events = EmitOk({.tree_oid = kTree, .files = {f}});
    ASSERT_EQ(events.size(), 1u);
    const v1::Event& e = events[0];
    EXPECT_FALSE(e.has_body());
    EXPECT_FALSE(e.attributes().change_delta().has_shard());
    EXPECT_EQ(e.attributes().change_delta().file().binary(), c.binary);
    EXPECT_EQ(e.attributes().common().processing().ingest_key(), "");
    EXPECT_EQ(DegradationsOf(e), c.want);
    EXPECT_EQ(e.attributes().common().processing().degraded(), !c.want.empty());
  }
}

TEST_F(EmitterTest, NamesOnlySummaryShipsCountsWithoutBody) {
  gs::Summary s{.kind = std::string(gs::kSummaryNamesOnly),
                .file_count = 812,
                .change_counts = {.added = 700, .modified = 100, .deleted = 10, .renamed = 2},
                .top_dirs = {{"vendor/lib", 600}, {"", 12}}};
  gs::SnapshotResult r{.tree_oid = kTree,
                       .base_sha = kBase,
                       .summaries = {s},
                       .degradations = {"budget_exceeded", "weird", "budget_exceeded"},
                       .partial = true};
  std::vector<v1::Event> events = EmitOk(r);
  ASSERT_EQ(events.size(), 1u);
  const v1::Event& e = events[0];
  EXPECT_FALSE(e.has_body());
  const v1::ChangeDelta& cd = e.attributes().change_delta();
  EXPECT_EQ(cd.snapshot().file_count(), 0);
  EXPECT_EQ(cd.snapshot().summary_count(), 1);
  EXPECT_FALSE(cd.has_file());
  EXPECT_FALSE(cd.has_shard());
  EXPECT_EQ(cd.summary().scope_path(), ".");
  EXPECT_EQ(cd.summary().file_count(), 812);
  EXPECT_EQ(cd.summary().added_files(), 700);
  EXPECT_EQ(cd.summary().modified_files(), 100);
  EXPECT_EQ(cd.summary().deleted_files(), 10);
  EXPECT_EQ(cd.summary().renamed_files(), 2);
  ASSERT_EQ(cd.summary().top_dirs_size(), 2);
  EXPECT_EQ(cd.summary().top_dirs(0).path(), "vendor/lib");
  EXPECT_EQ(cd.summary().top_dirs(0).file_count(), 600);
  EXPECT_EQ(cd.summary().top_dirs(1).path(), ".");
  EXPECT_THAT(DegradationsOf(e), ElementsAre(v1::DEGRADATION_DIFF_BUDGET_EXCEEDED,
                                             v1::DEGRADATION_DIFF_NAMES_ONLY_SUMMARY));
  EXPECT_TRUE(e.attributes().common().processing().degraded());
  EXPECT_EQ(SummaryDigest(s), "812\n700\n100\n10\n2\nvendor/lib=600\n=12");
  EXPECT_EQ(e.attributes().common().processing().ingest_key(),
            PartId(kTree, "summary:names_only:", 0, SummaryDigest(s)));
}

TEST_F(EmitterTest, NothingToShowShipsNothing) {
  Result<bool> shipped = Make().Emit(Context::Background(), {.tree_oid = kTree}, Ctx());
  TOLVIN_ASSERT_OK(shipped);
  EXPECT_FALSE(*shipped);
  EXPECT_EQ(appender_->calls, 0);
}

TEST_F(EmitterTest, DegradedEmptyResultShipsOneMarker) {
  struct Case {
    const char* name;
    gs::SnapshotResult result;
    std::vector<v1::Degradation> want;
    bool empty = true;
  };
  const std::vector<Case> cases = {
      {"baseline unresolved",
       {.degradations = {std::string(kDegradedBaselineUnresolved)}},
       {v1::DEGRADATION_BASELINE_UNRESOLVED}},
      {"partial alone", {.tree_oid = kTree, .partial = true}, {}},
      // Changes that could not be listed are unknown, not none.
      {"unlisted",
       {.tree_oid = kTree,
        .degradations = {std::string(gs::kDegradedBudgetExceeded)},
        .partial = true,
        .unlisted = true},
       {v1::DEGRADATION_DIFF_BUDGET_EXCEEDED},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appender_->batch.clear();
    EmitContext ec = Ctx();
    ec.head_sha.clear();
    std::vector<v1::Event> events = EmitOk(c.result, ec);
    ASSERT_EQ(events.size(), 1u);
    const v1::Event& e = events[0];
    const v1::ChangeDelta& cd = e.attributes().change_delta();
    EXPECT_EQ(cd.snapshot().empty(), c.empty);
    EXPECT_EQ(cd.snapshot().file_count(), 0);
    EXPECT_EQ(cd.snapshot().summary_count(), 0);
    EXPECT_EQ(cd.snapshot().episode_id(), "ep-7");
    EXPECT_FALSE(cd.has_file());
    EXPECT_FALSE(cd.has_summary());
    EXPECT_FALSE(e.has_body());
    EXPECT_EQ(e.attributes().common().processing().ingest_key(), "");
    EXPECT_EQ(DegradationsOf(e), c.want);
  }
}

TEST_F(EmitterTest, AttributionDegradationsKeepKnownOnesInOrder) {
  EmitContext ec = Ctx();
  ec.degradations = {"resolved_late", "bogus", "anchored_late", "resolved_late",
                     "reanchored_nonlinear"};
  std::vector<v1::Event> events =
      EmitOk({.tree_oid = kTree, .files = {File("a", {HunkOf("@@ -1 +1 @@\n+a")})}}, ec);
  ASSERT_EQ(events.size(), 1u);
  const auto& ds = events[0].attributes().change_delta().snapshot().degradations();
  EXPECT_THAT(std::vector<int>(ds.begin(), ds.end()),
              ElementsAre(v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_RESOLVED_LATE,
                          v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_ANCHORED_LATE,
                          v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_RESOLVED_LATE,
                          v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_REANCHORED_NONLINEAR));
  // Attribution is not an event degradation.
  EXPECT_FALSE(events[0].attributes().common().processing().degraded());
}

TEST_F(EmitterTest, UnknownIdentityLeavesToolAndUserOut) {
  EmitContext ec = Ctx();
  ec.identity = {};
  ResourceStamp id{.service_version = "1.2.3"};  // No device id function.
  Emitter em(appender_, id, {.clock = &clock_});
  TOLVIN_ASSERT_OK(em.Emit(Context::Background(),
                           {.tree_oid = kTree, .files = {File("a", {HunkOf("@@ -1 +1 @@")})}}, ec));
  ASSERT_EQ(appender_->batch.size(), 1u);
  const v1::Event& e = appender_->batch[0];
  EXPECT_FALSE(e.attributes().common().has_tool());
  EXPECT_FALSE(e.attributes().common().has_user());
  EXPECT_EQ(e.resource().device_id(), "");
}

TEST_F(EmitterTest, AppendFailureIsReturnedUnchanged) {
  appender_->fail = Status("store: append batch: disk full");
  Result<bool> shipped =
      Make().Emit(Context::Background(),
                  {.tree_oid = kTree, .files = {File("a", {HunkOf("@@ -1 +1 @@")})}}, Ctx());
  EXPECT_THAT(shipped.status(), test::StatusIs("store: append batch: disk full"));
}

// One snapshot never appends more than its bound, nor more than the store
// has room for: such a result ships as one names-only summary of all its
// files, and a summary without room is refused (retried by a later pass).
TEST_F(EmitterTest, ABatchPastItsBoundOrTheStoresRoomShipsAsOneSummary) {
  struct Case {
    const char* name;
    int files;
    std::size_t max_events;
    std::size_t room;
    int calls;
    std::size_t stored;  // Events appended; 1 with a summary.
    bool summary;
    bool refused;
  };
  const Case cases[] = {
      {"within bound and room", 3, 1000, SIZE_MAX, 1, 3, false, false},
      {"past the event bound", 4, 3, SIZE_MAX, 1, 1, true, false},
      {"store without room for the files", 3, 1000, 1, 2, 1, true, false},
      {"store without room at all", 3, 1000, 0, 2, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appender_ = std::make_shared<RecordingAppender>();
    appender_->room = c.room;
    gs::SnapshotResult r{.tree_oid = kTree, .base_sha = kBase};
    for (int i = 0; i < c.files; ++i) {
      gs::FileChange f = File(fmt::format("src/d{}/f{}.c", i % 2, i), {HunkOf("@@ -1 +1 @@")});
      f.change_type = std::string(i == 0 ? gs::kDeleted : gs::kAdded);
      r.files.push_back(std::move(f));
    }
    Emitter em(appender_, {}, {.clock = &clock_, .max_batch_events = c.max_events});
    Result<bool> shipped = em.Emit(Context::Background(), r, Ctx());
    EXPECT_EQ(appender_->calls, c.calls);
    ASSERT_EQ(appender_->batch.size(), c.stored);
    if (c.refused) {
      EXPECT_TRUE(shipped.status().Is(store::ErrNoRoom));
      EXPECT_TRUE(shipped.status().Is(gs::ErrNoRoom));  // The capture pass waits it out.
      continue;
    }
    TOLVIN_ASSERT_OK(shipped);
    if (!c.summary) continue;
    const v1::Event& e = appender_->batch[0];
    const v1::ChangeDeltaSummary& sum = e.attributes().change_delta().summary();
    EXPECT_EQ(sum.file_count(), c.files);
    EXPECT_EQ(sum.added_files(), c.files - 1);
    EXPECT_EQ(sum.deleted_files(), 1);
    EXPECT_EQ(e.attributes().change_delta().snapshot().file_count(), 0);
    EXPECT_FALSE(e.has_body());
    EXPECT_THAT(DegradationsOf(e), ElementsAre(v1::DEGRADATION_DIFF_BUDGET_EXCEEDED,
                                               v1::DEGRADATION_DIFF_NAMES_ONLY_SUMMARY));
  }
}

// A commit of thousands of files, shipped while the store holds another
// session's undelivered records and has room for only a few more: the
// commit ships as one summary, never as events file by file, and every record
// of the other session is still there to deliver.
TEST(SnapshotBoundTest, AThousandsOfFilesCommitShipsAsOneSummaryAndEvictsNothing) {
  test::TempDir dir;
  const std::filesystem::path repo = dir.path() / "repo";
  const std::filesystem::path home = dir.path() / "home";
  std::filesystem::create_directories(repo);
  std::filesystem::create_directories(home);
  const std::string git =
      "HOME=" + home.string() + " GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@e ";
  test::Sh(git + "init -q -b main .", repo);
  // fast-import writes the commit straight into the object store: thousands
  // of files without a worktree to create or hash.
  constexpr int kFiles = 6000;
  {
    std::ofstream stream(dir.path() / "import");
    stream << "commit refs/heads/main\ncommitter t <t@e> 1700000000 +0000\ndata 4\nbulk\n";
    for (int i = 0; i < kFiles; ++i) {
      const std::string body = fmt::format("file {}\n", i);
      stream << "M 100644 inline node_modules/p" << i % 40 << "/f" << i << ".js\ndata "
             << body.size() << "\n"
             << body << "\n";
    }
  }
  // About 2 s of system time alone; many times that beside a full parallel
  // test run.
  test::Sh(git + "fast-import --quiet < " + (dir.path() / "import").string(), repo,
           std::chrono::minutes(5));
  const std::string head(TrimSpace(test::Sh(git + "rev-parse main", repo)));

  // The store's record cap leaves room for 5 more than the other session
  // has stored and not delivered.
  auto store = std::make_shared<store::Store>(dir.path() / "store", nullptr);
  store->Configure({.max_records = 45});
  TOLVIN_ASSERT_OK(store->Open(Context::Background()));
  for (int i = 0; i < 40; ++i) {
    v1::Event e;
    e.set_event_name(v1::EVENT_NAME_USER_PROMPT_SUBMITTED);
    e.mutable_attributes()->mutable_common()->mutable_session()->set_id("other-session");
    TOLVIN_ASSERT_OK(store->Append(Context::Background(), e));
  }

  gitsnapshot::GitBudget budget;
  gitbin::Locator locator;
  gitsnapshot::Snapshotter snap({.run_dir = (dir.path() / "run").string(),
                                 .git_budget = &budget,
                                 .locator = &locator,
                                 .environ = {"PATH=/usr/bin:/bin", "HOME=" + home.string()}});
  const gs::Repo r{.worktree_root = repo.string(),
                   .git_dir = (repo / ".git").string(),
                   .common_dir = (repo / ".git").string()};
  TOLVIN_ASSERT_OK_AND_ASSIGN(gitsnapshot::RangeDiff range,
                              snap.DiffCommits(Context::Background(), r, "", head, "main"));
  // Folded: no file record, no hunk is held.
  EXPECT_THAT(range.result.files, IsEmpty());
  ASSERT_EQ(range.result.summaries.size(), 1u);
  EXPECT_EQ(range.result.summaries[0].file_count, kFiles);

  Emitter em(std::make_shared<StoreSnapshotAppender>(store), {});
  TOLVIN_ASSERT_OK(em.Emit(Context::Background(), range.result, Ctx()));

  TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, store->Stats());
  EXPECT_EQ(stats.undelivered_evicted, 0);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto read, store->Read(Context::Background(), "test", 0, 100));
  ASSERT_EQ(read.records.size(), 41u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(read.records[i].event.attributes().common().session().id(), "other-session");
  }
  const v1::Event& summary = read.records[40].event;
  EXPECT_EQ(summary.attributes().change_delta().summary().file_count(), kFiles);
  EXPECT_EQ(summary.attributes().change_delta().summary().added_files(), kFiles);
}

TEST(PartIdTest, IsTheLengthPrefixedDigest) {
  EXPECT_EQ(PartId("t", "p/q", 12, "diff"), Sha256Hex("1:t3:p/q2:124:diff").substr(0, 32));
  EXPECT_EQ(PartId("t", "p", 0, "x"), PartId("t", "p", 0, "x"));
  // The length prefixes keep field boundaries apart.
  EXPECT_NE(PartId("ab", "c", 0, ""), PartId("a", "bc", 0, ""));
  EXPECT_NE(PartId("t", "p", 0, "x"), PartId("t", "p", 1, "x"));
}

// ---- The scrubbing appender ----

TEST(RedactingAppenderTest, WithoutScrubberEveryBodyFailsClosed) {
  for (bool with_source : {false, true}) {
    SCOPED_TRACE(with_source ? "source gives none" : "no source");
    auto inner = std::make_shared<RecordingAppender>();
    redactapply::ScrubberSource source;
    if (with_source) source = [] { return std::shared_ptr<const redact::Scrubber>(); };
    auto appender = std::make_shared<RedactingAppender>(inner, source);
    Emitter em(appender, {});
    gs::SnapshotResult r{.tree_oid = kTree,
                         .files = {File("a.txt", {HunkOf(std::string("@@ -1 +1 @@\n+") + kAwsKey)}),
                                   File("b.bin", {})}};
    r.files[1].binary = true;
    Result<bool> shipped = em.Emit(Context::Background(), r, Ctx());
    TOLVIN_ASSERT_OK(shipped);
    EXPECT_TRUE(*shipped);
    ASSERT_EQ(inner->batch.size(), 2u);
    EXPECT_FALSE(inner->batch[0].has_body());
    EXPECT_THAT(DegradationsOf(inner->batch[0]), ElementsAre(v1::DEGRADATION_REDACTION_FAILED));
    EXPECT_TRUE(inner->batch[0].attributes().common().processing().degraded());
    // An event without a body still names its file: the name, which could
    // not be scrubbed, goes too.
    EXPECT_FALSE(inner->batch[1].has_body());
    EXPECT_EQ(inner->batch[1].attributes().change_delta().file().path(), "");
    EXPECT_TRUE(inner->batch[1].attributes().change_delta().file().binary());
    EXPECT_THAT(DegradationsOf(inner->batch[1]),
                ElementsAre(v1::DEGRADATION_DIFF_BINARY, v1::DEGRADATION_REDACTION_FAILED));
    for (const v1::Event& e : inner->batch) {
      EXPECT_THAT(e.DebugString(), Not(HasSubstr(kAwsKey)));
    }
  }
}

TEST(RedactingAppenderTest, EndedContextAppendsNothing) {
  auto inner = std::make_shared<RecordingAppender>();
  RedactingAppender appender(inner, {});
  v1::Event e;
  std::vector<v1::Event*> batch{&e};
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  EXPECT_THAT(appender.AppendBatch(ctx, batch), test::StatusIs("context canceled"));
  EXPECT_EQ(inner->calls, 0);
}

TEST(RedactingAppenderTest, StoredDiffHasTheKeyScrubbedAndItsLinesKept) {
  test::TempDir dir;
  auto store = std::make_shared<store::Store>(dir.path() / "store", nullptr);
  TOLVIN_ASSERT_OK(store->Open(Context::Background()));
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::shared_ptr<const redact::Scrubber> scrubber,
                              redact::NewScrubberFromRules(policy::FloorEntityTypes(), {}));
  auto appender = std::make_shared<RedactingAppender>(
      std::make_shared<StoreSnapshotAppender>(store), [scrubber] { return scrubber; });
  Emitter em(appender, {});
  const std::string diff = std::string(
                               "@@ -1,2 +1,3 @@\n"
                               " import os\n"
                               "+AWS_ACCESS_KEY_ID = \"") +
                           kAwsKey + "\"\n" + " print('done')";
  TOLVIN_ASSERT_OK(em.Emit(Context::Background(),
                           {.tree_oid = kTree, .files = {File("settings.py", {HunkOf(diff)})}},
                           Ctx()));

  TOLVIN_ASSERT_OK_AND_ASSIGN(auto read, store->Read(Context::Background(), "test", 0, 10));
  ASSERT_EQ(read.records.size(), 1u);
  const v1::Event& e = read.records[0].event;
  const std::string& stored = e.body().change_delta().raw_diff();
  EXPECT_THAT(stored, Not(HasSubstr(kAwsKey)));
  EXPECT_THAT(stored, HasSubstr("‹REDACTED:"));
  EXPECT_THAT(stored, HasSubstr("@@ -1,2 +1,3 @@\n import os\n+AWS_ACCESS_KEY_ID = "));
  EXPECT_THAT(stored, HasSubstr("\n print('done')"));
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 3);
  EXPECT_FALSE(e.attributes().common().processing().degraded());
  EXPECT_THAT(e.attributes().common().processing().redaction_hits(), Not(IsEmpty()));
}

}  // namespace
}  // namespace tolvin::gitsnapshotegress
