// Spool loss counters, seals, lock retries and the statistics snapshot.

#include <gtest/gtest.h>

#include "storage/store/meta.h"
#include "storage/store/store.h"
#include "store_fixture.h"
#include "testing/status_matchers.h"

namespace tolvin::store {
namespace {

using namespace std::chrono_literals;
using test_util::Inspector;
using test_util::PeekMetaInt;
using test_util::StoreFixture;

using CountersTest = StoreFixture;
using Counts = std::map<std::string, std::int64_t>;

TEST_F(CountersTest, SpoolDropArgumentsAreCheckedReasonLast) {
  auto s = OpenStore();
  struct Case {
    std::string name;
    std::function<Status()> op;
    Status want;
  };
  const Case cases[] = {
      {"drop without reason", [&] { return s->RecordSpoolDrop(""); }, ErrSpoolDropNeedsReason},
      {"sealed drop without entry", [&] { return s->RecordSpoolDropSealed("cap_evicted", ""); },
       ErrSpoolSealNeedsEntry},
      {"sealed drop without reason", [&] { return s->RecordSpoolDropSealed("", "k.ev"); },
       ErrSpoolDropNeedsReason},
      {"sealed drop without either", [&] { return s->RecordSpoolDropSealed("", ""); },
       ErrSpoolSealNeedsEntry},
      {"seal without entry", [&] { return s->SealSpoolEntry(""); }, ErrSpoolSealNeedsEntry},
  };
  for (const Case& c : cases) {
    Status st = c.op();
    EXPECT_TRUE(st.Is(c.want)) << c.name << ": " << st.message();
    EXPECT_EQ(st.message(), c.want.message()) << c.name;
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
  EXPECT_FALSE(st.spool_dropped.has_value());
  EXPECT_EQ(st.spool_sealed, 0);
  // Clearing takes any name.
  TOLVIN_EXPECT_OK(s->ClearSpoolSeal(""));
}

TEST_F(CountersTest, SealedDropCountsAndTombstonesInOneStep) {
  auto s = OpenStore();
  TOLVIN_ASSERT_OK(s->RecordSpoolDropSealed("cap_evicted", "k.ev"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
  EXPECT_EQ(st.spool_dropped, (Counts{{"cap_evicted", 1}}));
  EXPECT_EQ(st.recent.spool_dropped, (Counts{{"cap_evicted", 1}}));
  EXPECT_EQ(st.spool_sealed, 1);
  EXPECT_EQ(st.recent.last_spool_dropped_at, clock_.WallNow());
  EXPECT_EQ(st.recent.last_evicted_at, Clock::WallTime{});
  EXPECT_EQ(s->SpoolSeals().value_or({}), (std::vector<std::string>{"k.ev"}));
  EXPECT_EQ(test_util::PeekMeta(dir(), "spool_seal/k.ev"), "cap_evicted");
  EXPECT_EQ(PeekMetaInt(dir(), "spool_dropped/cap_evicted"), 1);
  EXPECT_EQ(PeekMetaInt(dir(), "loss_day/spool_dropped/cap_evicted/20260301"), 1);
}

TEST_F(CountersTest, SealsAreListedInKeyOrderAndClearedIdempotently) {
  auto s = OpenStore();
  const std::string long_name = std::string(600, 'n') + ".ev";
  for (const std::string& name : {std::string("b.ev"), std::string("a.ev"), long_name}) {
    TOLVIN_ASSERT_OK(s->SealSpoolEntry(name)) << name;
  }
  EXPECT_EQ(test_util::PeekMeta(dir(), "spool_seal/a.ev"), "committed");
  EXPECT_EQ(s->SpoolSeals().value_or({}), (std::vector<std::string>{"a.ev", "b.ev", long_name}));
  EXPECT_EQ(s->Stats()->spool_sealed, 3);

  TOLVIN_ASSERT_OK(s->ClearSpoolSeal("a.ev"));
  TOLVIN_ASSERT_OK(s->ClearSpoolSeal("a.ev"));
  const std::vector<std::string> names = {"b.ev", "never.ev", long_name};
  TOLVIN_ASSERT_OK(s->ClearSpoolSeals(names));
  EXPECT_TRUE(s->SpoolSeals().value_or({"x"}).empty());
  EXPECT_EQ(s->Stats()->spool_sealed, 0);
  // A seal survives a restart until cleared.
  TOLVIN_ASSERT_OK(s->SealSpoolEntry("c.ev"));
  TOLVIN_ASSERT_OK(s->Close());
  TOLVIN_ASSERT_OK(s->Open(ctx_));
  EXPECT_EQ(s->SpoolSeals().value_or({}), (std::vector<std::string>{"c.ev"}));
}

// Delivered, so neither a drop nor a recent loss; kept across a restart.
TEST_F(CountersTest, UnflushedEntriesAreCountedApartFromDrops) {
  auto s = OpenStore();
  TOLVIN_ASSERT_OK(s->RecordSpoolUnflushed());
  TOLVIN_ASSERT_OK(s->RecordSpoolUnflushed());
  EXPECT_EQ(s->Stats()->spool_unflushed, 2);
  EXPECT_FALSE(s->Stats()->spool_dropped.has_value());
  TOLVIN_ASSERT_OK(s->Close());
  TOLVIN_ASSERT_OK(s->Open(ctx_));
  EXPECT_EQ(s->Stats()->spool_unflushed, 2);
  TOLVIN_ASSERT_OK(s->Close());
  EXPECT_TRUE(s->RecordSpoolUnflushed().Is(ErrNotOpen));
}

TEST_F(CountersTest, LockRetriesAreCountedInMemoryAndWrittenWithTheNextFlushingWrite) {
  auto s = OpenStore();
  for (int i = 0; i < 3; ++i) s->NoteSpoolLockRetry();
  EXPECT_EQ(s->Stats()->spool_lock_retries, 3);
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 0);

  TOLVIN_ASSERT_OK(s->RecordSpoolDrop("hook_write"));
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 3);
  EXPECT_EQ(s->Stats()->spool_lock_retries, 3);

  // Plain writes leave the count in memory; a seal carries it.
  s->NoteSpoolLockRetry();
  Event e = test_util::MakeEvent("s");
  TOLVIN_ASSERT_OK(s->Append(ctx_, e));
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "c", "local", 1));
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/t", {}, {}));
  TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "c", "local", 1, "shape"));
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 3);
  TOLVIN_ASSERT_OK(s->SealSpoolEntry("x.ev"));
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 4);
  // So does an append batch.
  s->NoteSpoolLockRetry();
  AppendN(*s, 1);
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 5);

  // Counted while closed too, and stored at the next write after opening.
  TOLVIN_ASSERT_OK(s->Close());
  s->NoteSpoolLockRetry();
  TOLVIN_ASSERT_OK(s->Open(ctx_));
  EXPECT_EQ(s->Stats()->spool_lock_retries, 6);
  TOLVIN_ASSERT_OK(s->ClearSpoolSeal("x.ev"));
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 6);
}

TEST_F(CountersTest, RecentWindowRunsFromThreeDaysBackToTomorrow) {
  auto s = OpenStore();
  const Clock::WallTime now = clock_.WallNow();
  const std::pair<std::string, Clock::Duration> losses[] = {
      {"m4", -96h}, {"m3", -72h}, {"p1", 24h}, {"p2", 48h}, {"now", 0h}};
  for (const auto& [reason, offset] : losses) {
    clock_.SetWall(now + offset);
    TOLVIN_ASSERT_OK(s->RecordSpoolDrop(reason)) << reason;
  }
  clock_.SetWall(now);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
  EXPECT_EQ(st.spool_dropped, (Counts{{"m4", 1}, {"m3", 1}, {"p1", 1}, {"p2", 1}, {"now", 1}}));
  EXPECT_EQ(st.recent.spool_dropped, (Counts{{"m3", 1}, {"p1", 1}, {"now", 1}}));
  // The latest over every reason, even outside the window.
  EXPECT_EQ(st.recent.last_spool_dropped_at, now + 48h);
}

TEST_F(CountersTest, OldLossLeavesRecentButStaysInTheTotalAndIsPrunedByItsKind) {
  auto s = OpenStore();
  const Clock::WallTime now = clock_.WallNow();
  clock_.SetWall(now - 96h);
  TOLVIN_ASSERT_OK(s->RecordSpoolDrop("undecodable"));
  clock_.SetWall(now);
  Result<Stats> st = s->Stats();
  TOLVIN_ASSERT_OK(st);
  EXPECT_EQ(st->spool_dropped, (Counts{{"undecodable", 1}}));
  EXPECT_FALSE(st->recent.spool_dropped.has_value());
  const std::string old_key = "loss_day/spool_dropped/undecodable/20260225";
  EXPECT_EQ(PeekMetaInt(dir(), old_key), 1);

  // Another kind leaves it; a loss of its own kind prunes it.
  TOLVIN_ASSERT_OK(s->RecordSpoolDrop("hook_write"));
  EXPECT_EQ(PeekMetaInt(dir(), old_key), 1);
  TOLVIN_ASSERT_OK(s->RecordSpoolDrop("undecodable"));
  EXPECT_FALSE(test_util::PeekMeta(dir(), old_key).has_value());
  st = s->Stats();
  TOLVIN_ASSERT_OK(st);
  EXPECT_EQ(st->spool_dropped, (Counts{{"undecodable", 2}, {"hook_write", 1}}));
  EXPECT_EQ(st->recent.spool_dropped, (Counts{{"undecodable", 1}, {"hook_write", 1}}));
}

TEST_F(CountersTest, FreshStoreHasZeroStatisticsAndAbsentMaps) {
  auto s = OpenStore();
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
  EXPECT_EQ(st.depth, 0);
  EXPECT_EQ(st.event_counter, 0u);
  EXPECT_FALSE(st.spool_dropped.has_value());
  EXPECT_FALSE(st.recent.spool_dropped.has_value());
  EXPECT_EQ(st.recent.last_evicted_at, Clock::WallTime{});
  EXPECT_EQ(st.recent.last_dead_lettered_at, Clock::WallTime{});
  EXPECT_EQ(st.recent.last_spool_dropped_at, Clock::WallTime{});
}

// Every kind of loss and count, then the same statistics after a restart.
TEST_F(CountersTest, StatisticsCoverEveryCountAndSurviveReopen) {
  auto s = OpenStore({.max_records = 5});
  std::vector<Event> events = {test_util::MakeEvent("a"), test_util::MakeEvent("b")};
  for (int i = 0; i < 5; ++i) events.push_back(test_util::MakeEvent("c"));
  std::vector<Event*> ptrs;
  for (Event& e : events) ptrs.push_back(&e);
  TOLVIN_ASSERT_OK(s->AppendBatch(ctx_, ptrs));  // 1 and 2 evicted by the count cap.
  clock_.Advance(1s);
  TOLVIN_ASSERT_OK(s->Read(ctx_, "local", 0, 2));  // 3 and 4 handed out.
  TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "c", "local", 3, "shape"));
  clock_.Advance(1s);
  TOLVIN_ASSERT_OK(s->RecordSpoolDropSealed("undecodable", "u.ev"));
  TOLVIN_ASSERT_OK(s->RecordSpoolDrop("hook_timeout"));
  s->NoteSpoolLockRetry();
  const Clock::WallTime t0 = clock_.WallNow() - 2s;

  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats before, s->Stats());
  EXPECT_EQ(before.depth, 4);
  EXPECT_EQ(before.in_flight, 1);
  EXPECT_EQ(before.undelivered_evicted, 2);
  EXPECT_EQ(before.dead_lettered, 1);
  EXPECT_EQ(before.dead_letter_depth, 1);
  EXPECT_EQ(before.event_counter, 7u);
  EXPECT_EQ(before.active_trace_count, 3);
  EXPECT_EQ(before.spool_dropped, (Counts{{"undecodable", 1}, {"hook_timeout", 1}}));
  EXPECT_EQ(before.recent.undelivered_evicted, 2);
  EXPECT_EQ(before.recent.dead_lettered, 1);
  EXPECT_EQ(before.recent.spool_dropped, before.spool_dropped);
  EXPECT_EQ(before.recent.last_evicted_at, t0);
  EXPECT_EQ(before.recent.last_dead_lettered_at, t0 + 1s);
  EXPECT_EQ(before.recent.last_spool_dropped_at, t0 + 2s);
  EXPECT_EQ(before.spool_lock_retries, 1);
  EXPECT_EQ(before.spool_sealed, 1);
  TOLVIN_ASSERT_OK(s->Close());

  s = OpenStore({.max_records = 5});
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats after, s->Stats());
  // Leases are memory only: a new process has handed nothing out.
  before.in_flight = 0;
  EXPECT_EQ(after.depth, before.depth);
  EXPECT_EQ(after.in_flight, before.in_flight);
  EXPECT_EQ(after.undelivered_evicted, before.undelivered_evicted);
  EXPECT_EQ(after.dead_lettered, before.dead_lettered);
  EXPECT_EQ(after.dead_letter_depth, before.dead_letter_depth);
  EXPECT_EQ(after.event_counter, before.event_counter);
  EXPECT_EQ(after.active_trace_count, before.active_trace_count);
  EXPECT_EQ(after.spool_dropped, before.spool_dropped);
  EXPECT_EQ(after.recent.undelivered_evicted, before.recent.undelivered_evicted);
  EXPECT_EQ(after.recent.dead_lettered, before.recent.dead_lettered);
  EXPECT_EQ(after.recent.spool_dropped, before.recent.spool_dropped);
  EXPECT_EQ(after.recent.last_evicted_at, before.recent.last_evicted_at);
  EXPECT_EQ(after.recent.last_dead_lettered_at, before.recent.last_dead_lettered_at);
  EXPECT_EQ(after.recent.last_spool_dropped_at, before.recent.last_spool_dropped_at);
  EXPECT_EQ(after.spool_lock_retries, before.spool_lock_retries);
  EXPECT_EQ(after.spool_sealed, before.spool_sealed);
}

}  // namespace
}  // namespace tolvin::store
