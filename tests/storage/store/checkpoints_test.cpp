// Tail checkpoints: stored with their events in one transaction, capped by
// least recent sight, kept as JSON that reads back exactly.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/store/meta.h"
#include "storage/store/store.h"
#include "store_fixture.h"
#include "testing/status_matchers.h"

namespace tolvin::store {
namespace {

using test_util::Inspector;
using test_util::MakeEvent;
using test_util::PeekMetaInt;
using test_util::StoreFixture;

using CheckpointsTest = StoreFixture;

std::vector<Event*> Ptrs(std::vector<Event>& events) {
  std::vector<Event*> ptrs;
  for (Event& e : events) ptrs.push_back(&e);
  return ptrs;
}

TailCheckpoint Full() {
  return TailCheckpoint{.offset = 4096,
                        .rolling_context = {{"z", "last"}, {"a", "first \"quoted\""}},
                        .last_seen = 1772366400123456789,  // Above 2^53.
                        .identity = "dev:ino",
                        .identity_anchor = 512,
                        .tool = "claude-code",
                        .session_id = "sess-1",
                        .pending_skip = true,
                        .discarding_line = true,
                        .origin_worktree_root = "/home/u/repo"};
}

TEST_F(CheckpointsTest, StoredJsonAndRoundTrip) {
  struct Case {
    std::string name;
    TailCheckpoint cp;
    std::string want_json;
  };
  const Case cases[] = {
      {"empty members left out", {.last_seen = 7}, R"({"offset":0,"last_seen":7})"},
      {"every member in order", Full(),
       R"({"offset":4096,"rolling_context":{"a":"first \"quoted\"","z":"last"},)"
       R"("last_seen":1772366400123456789,"identity":"dev:ino","identity_anchor":512,)"
       R"("tool":"claude-code","session_id":"sess-1","pending_skip":true,)"
       R"("discarding_line":true,"origin_worktree_root":"/home/u/repo"})"},
      {"negative and extreme integers",
       {.offset = INT64_MAX, .last_seen = INT64_MIN},
       R"({"offset":9223372036854775807,"last_seen":-9223372036854775808})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir());
    {
      auto s = OpenStore();
      TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/t.jsonl", c.cp, {}));
      TOLVIN_ASSERT_OK_AND_ASSIGN(std::optional<TailCheckpoint> got,
                                  s->ReadTailCheckpoint(ctx_, "/t.jsonl"));
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.cp);
    }
    EXPECT_EQ(Inspector(dir()).Get(Bucket::kTailCursors, "/t.jsonl"), c.want_json);
  }
}

TEST_F(CheckpointsTest, DecodingIgnoresUnknownMembersAndReportsDamage) {
  {
    auto s = OpenStore();
    TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/good", {.last_seen = 1}, {}));
  }
  {
    Inspector in(dir());
    in.Put(Bucket::kTailCursors, "/future", R"({"offset":5,"last_seen":7,"added_later":[1]})");
    in.Put(Bucket::kTailCursors, "/damaged", R"({"offset":"five"})");
    in.Put(Bucket::kTailCursors, "/overflow", R"({"offset":9223372036854775808})");
  }
  auto s = OpenStore();
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::optional<TailCheckpoint> future,
                              s->ReadTailCheckpoint(ctx_, "/future"));
  EXPECT_EQ(*future, (TailCheckpoint{.offset = 5, .last_seen = 7}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::optional<TailCheckpoint> missing,
                              s->ReadTailCheckpoint(ctx_, "/missing"));
  EXPECT_FALSE(missing.has_value());
  for (const char* id : {"/damaged", "/overflow"}) {
    Result<std::optional<TailCheckpoint>> bad = s->ReadTailCheckpoint(ctx_, id);
    ASSERT_THAT(bad, testing::Not(test::IsOk())) << id;
    EXPECT_TRUE(bad.status().message().starts_with(
        fmt::format("store: read tail checkpoint: unmarshal tail checkpoint \"{}\": ", id)))
        << bad.status().message();
  }

  TOLVIN_ASSERT_OK_AND_ASSIGN(auto all, s->ListTailCheckpoints(ctx_));
  std::vector<std::string> ids;
  for (const auto& [id, cp] : all) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"/future", "/good"}));
  std::vector<std::string> warned = LogLines("store: skipping undecodable tail checkpoint");
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_NE(warned[0].find(R"("file_id":"/damaged")"), std::string::npos) << warned[0];
}

TEST_F(CheckpointsTest, EmptyIdIsRefusedAndNothingStored) {
  auto s = OpenStore();
  std::vector<Event> events = {MakeEvent("s")};
  Status st = s->AppendWithCheckpoint(ctx_, "", {.offset = 1}, Ptrs(events));
  EXPECT_EQ(st.message(), "store: append with checkpoint: empty file id");
  EXPECT_FALSE(events[0].attributes().common().has_processing());
  EXPECT_EQ(s->Stats()->event_counter, 0u);
  EXPECT_TRUE(s->ListTailCheckpoints(ctx_)->empty());

  Context done = ctx_.WithCancel();
  done.Cancel();
  st = s->AppendWithCheckpoint(done, "/t", {.offset = 1}, Ptrs(events));
  EXPECT_TRUE(st.Is(ErrCanceled)) << st.message();
  EXPECT_TRUE(st.message().starts_with("store: append with checkpoint: ")) << st.message();
  EXPECT_TRUE(s->ListTailCheckpoints(ctx_)->empty());
}

TEST_F(CheckpointsTest, EventsAndCheckpointCommitTogetherOrNotAtAll) {
  bool fail = false;
  const Status injected("injected put failure");
  auto s = OpenStore({}, {.before_put = [&](std::uint64_t key) {
                       return fail && key == 4 ? injected : OkStatus();
                     }});
  std::vector<Event> first = {MakeEvent("s"), MakeEvent("s")};
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/t", {.offset = 100}, Ptrs(first)));
  EXPECT_EQ(test_util::GlobalOf(first[1]), 2u);
  EXPECT_EQ(test_util::TraceOf(first[1]), 2u);

  // The second event fails: neither the events nor the new position are
  // stored, and the events get their earlier numbers back.
  fail = true;
  std::vector<Event> second = {MakeEvent("s"), MakeEvent("s")};
  Status st = s->AppendWithCheckpoint(ctx_, "/t", {.offset = 200}, Ptrs(second));
  EXPECT_TRUE(st.Is(injected)) << st.message();
  EXPECT_EQ(st.message(), "store: append with checkpoint: injected put failure");
  for (const Event& e : second) EXPECT_FALSE(e.attributes().common().has_processing());
  EXPECT_EQ(s->ReadTailCheckpoint(ctx_, "/t")->value().offset, 100);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", 0, 10));
  EXPECT_EQ(Keys(r.records), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(s->Stats()->event_counter, 2u);
  // Nor is a new checkpoint stored alone.
  st = s->AppendWithCheckpoint(ctx_, "/new", {.offset = 1}, Ptrs(second));
  EXPECT_THAT(st, testing::Not(test::IsOk()));
  EXPECT_FALSE(s->ReadTailCheckpoint(ctx_, "/new")->has_value());
  EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 1);

  // The same events go in on the next try, numbered afresh.
  fail = false;
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/t", {.offset = 200}, Ptrs(second)));
  EXPECT_EQ(test_util::GlobalOf(second[1]), 4u);
  EXPECT_EQ(s->ReadTailCheckpoint(ctx_, "/t")->value().offset, 200);
}

// A process killed at any point leaves a checkpoint that matches the events
// stored: the child stores N events with the checkpoint offset N, again and
// again, so after the kill the offset must equal the number of events.
TEST_F(CheckpointsTest, KilledWriterLeavesEventsAndCheckpointInStep) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    Store s(dir(), nullptr);
    if (!s.Open(Context::Background()).ok()) _exit(2);
    std::int64_t total = 0;
    for (int round = 1;; ++round) {
      std::vector<Event> events(1 + round % 7, MakeEvent("k", 0, 2048));
      total += static_cast<std::int64_t>(events.size());
      if (!s.AppendWithCheckpoint(Context::Background(), "/k", {.offset = total}, Ptrs(events))
               .ok()) {
        _exit(3);
      }
      const char c = 'c';
      if (write(fds[1], &c, 1) != 1) _exit(4);
    }
  }
  close(fds[1]);
  char c;
  int got = 0;
  while (got < 40 && read(fds[0], &c, 1) == 1) ++got;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  ASSERT_EQ(got, 40) << "the writer ended early with status " << status;

  auto s = OpenStore();
  Result<std::optional<TailCheckpoint>> cp = s->ReadTailCheckpoint(ctx_, "/k");
  ASSERT_TRUE(cp.ok() && cp->has_value());
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
  EXPECT_GE(st.depth, 40);
  EXPECT_EQ((*cp)->offset, st.depth);
  EXPECT_EQ(static_cast<std::uint64_t>((*cp)->offset), st.event_counter);
}

TEST_F(CheckpointsTest, CountFollowsNewKeysOnlyAndIsRebuiltWhenLost) {
  {
    auto s = OpenStore();
    TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/a", {.last_seen = 1}, {}));
    EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 1);
    TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/a", {.last_seen = 2}, {}));
    EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 1);
    TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/b", {.last_seen = 3}, {}));
    EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 2);
  }
  for (const std::string& broken : {std::string(), std::string(7, '\x01')}) {
    {
      Inspector in(dir());
      if (broken.empty()) {
        in.Delete(Bucket::kMeta, kMetaTailCursorsCount);
      } else {
        in.Put(Bucket::kMeta, kMetaTailCursorsCount, broken);
      }
    }
    auto s = OpenStore();
    // An update of a known key rebuilds it for the cap check.
    TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/a", {.last_seen = 4}, {}));
    EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 2);
  }
  { Inspector(dir()).Delete(Bucket::kMeta, kMetaTailCursorsCount); }
  auto s = OpenStore();
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/c", {.last_seen = 5}, {}));
  EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 3);
}

TEST_F(CheckpointsTest, CapDropsTheLeastRecentlySeenNewOneIncluded) {
  {
    auto s = OpenStore();
    for (int i = 1; i <= 3; ++i) {
      TOLVIN_ASSERT_OK(
          s->AppendWithCheckpoint(ctx_, fmt::format("/f{}", i), {.last_seen = i * 10}, {}));
    }
  }
  // A damaged checkpoint counts as never seen.
  Inspector(dir()).Put(Bucket::kTailCursors, "/damaged", "{");
  { Inspector(dir()).Put(Bucket::kMeta, kMetaTailCursorsCount, EncodeU64(4)); }
  auto s = OpenStore({.max_tail_cursors = 4});
  struct Step {
    std::string id;
    std::int64_t last_seen;
    std::vector<std::string> want;
  };
  const Step steps[] = {
      {"/new-old", 5, {"/f1", "/f2", "/f3", "/new-old"}},  // The damaged one goes.
      {"/newest", 50, {"/f1", "/f2", "/f3", "/newest"}},   // The new one at 5 goes.
      {"/older", 1, {"/f1", "/f2", "/f3", "/newest"}},     // Stored, then dropped at once.
      {"/f1", 60, {"/f1", "/f2", "/f3", "/newest"}},       // An update never drops.
      {"/latest", 70, {"/f1", "/f3", "/latest", "/newest"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, step.id, {.last_seen = step.last_seen}, {}));
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto all, s->ListTailCheckpoints(ctx_));
    std::vector<std::string> ids;
    for (const auto& [id, cp] : all) ids.push_back(id);
    EXPECT_EQ(ids, step.want);
    EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 4);
  }
  // Dropping checkpoints is no loss.
  EXPECT_FALSE(s->Stats()->recent.spool_dropped.has_value());
  EXPECT_EQ(s->Stats()->undelivered_evicted, 0);
}

TEST_F(CheckpointsTest, LongPathKeysWork) {
  const std::string path = "/home/u/.claude/projects/" + std::string(600, 'p') + ".jsonl";
  const std::string sibling = path.substr(0, path.size() - 6) + "-2.jsonl";
  auto s = OpenStore();
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, path, {.offset = 1, .last_seen = 1}, {}));
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, sibling, {.offset = 2, .last_seen = 2}, {}));
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, path, {.offset = 3, .last_seen = 3}, {}));
  EXPECT_EQ(s->ReadTailCheckpoint(ctx_, path)->value().offset, 3);
  EXPECT_EQ(s->ReadTailCheckpoint(ctx_, sibling)->value().offset, 2);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto all, s->ListTailCheckpoints(ctx_));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(path).offset, 3);
  EXPECT_EQ(PeekMetaInt(dir(), kMetaTailCursorsCount), 2);
}

}  // namespace
}  // namespace tolvin::store
