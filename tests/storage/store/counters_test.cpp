// Spool loss counters, seals, lock retries and the statistics snapshot.

#include <gtest/gtest.h>

#include "storage/store/meta.h"
#include "storage/store/store.h"
#include "store_fixture.h"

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
  Result<Stats> st = s->Stats();
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->spool_dropped.has_value());
  EXPECT_EQ(st->spool_sealed, 0);
  // Clearing takes any name.
  EXPECT_TRUE(s->ClearSpoolSeal("").ok());
}

TEST_F(CountersTest, SealedDropCountsAndTombstonesInOneStep) {
  auto s = OpenStore();
  ASSERT_TRUE(s->RecordSpoolDropSealed("cap_evicted", "k.ev").ok());
  Result<Stats> st = s->Stats();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->spool_dropped, (Counts{{"cap_evicted", 1}}));
  EXPECT_EQ(st->recent.spool_dropped, (Counts{{"cap_evicted", 1}}));
  EXPECT_EQ(st->spool_sealed, 1);
  EXPECT_EQ(st->recent.last_spool_dropped_at, clock_.WallNow());
  EXPECT_EQ(st->recent.last_evicted_at, Clock::WallTime{});
  EXPECT_EQ(s->SpoolSeals().value_or({}), (std::vector<std::string>{"k.ev"}));
  EXPECT_EQ(test_util::PeekMeta(dir(), "spool_seal/k.ev"), "cap_evicted");
  EXPECT_EQ(PeekMetaInt(dir(), "spool_dropped/cap_evicted"), 1);
  EXPECT_EQ(PeekMetaInt(dir(), "loss_day/spool_dropped/cap_evicted/20260301"), 1);
}

TEST_F(CountersTest, SealsAreListedInKeyOrderAndClearedIdempotently) {
  auto s = OpenStore();
  const std::string long_name = std::string(600, 'n') + ".ev";
  for (const std::string& name : {std::string("b.ev"), std::string("a.ev"), long_name}) {
    ASSERT_TRUE(s->SealSpoolEntry(name).ok()) << name;
  }
  EXPECT_EQ(test_util::PeekMeta(dir(), "spool_seal/a.ev"), "committed");
  EXPECT_EQ(s->SpoolSeals().value_or({}), (std::vector<std::string>{"a.ev", "b.ev", long_name}));
  EXPECT_EQ(s->Stats()->spool_sealed, 3);

  ASSERT_TRUE(s->ClearSpoolSeal("a.ev").ok());
  ASSERT_TRUE(s->ClearSpoolSeal("a.ev").ok());
  const std::vector<std::string> names = {"b.ev", "never.ev", long_name};
  ASSERT_TRUE(s->ClearSpoolSeals(names).ok());
  EXPECT_TRUE(s->SpoolSeals().value_or({"x"}).empty());
  EXPECT_EQ(s->Stats()->spool_sealed, 0);
  // A seal survives a restart until cleared.
  ASSERT_TRUE(s->SealSpoolEntry("c.ev").ok());
  ASSERT_TRUE(s->Close().ok());
  ASSERT_TRUE(s->Open(ctx_).ok());
  EXPECT_EQ(s->SpoolSeals().value_or({}), (std::vector<std::string>{"c.ev"}));
}

TEST_F(CountersTest, LockRetriesAreCountedInMemoryAndWrittenWithTheNextFlushingWrite) {
  auto s = OpenStore();
  for (int i = 0; i < 3; ++i) s->NoteSpoolLockRetry();
  EXPECT_EQ(s->Stats()->spool_lock_retries, 3);
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 0);

  ASSERT_TRUE(s->RecordSpoolDrop("hook_write").ok());
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 3);
  EXPECT_EQ(s->Stats()->spool_lock_retries, 3);

  // Plain writes leave the count in memory; a seal carries it.
  s->NoteSpoolLockRetry();
  Event e = test_util::MakeEvent("s");
  ASSERT_TRUE(s->Append(ctx_, e).ok());
  ASSERT_TRUE(s->Ack(ctx_, "c", "local", 1).ok());
  ASSERT_TRUE(s->AppendWithCheckpoint(ctx_, "/t", {}, {}).ok());
  ASSERT_TRUE(s->DeadLetter(ctx_, "c", "local", 1, "shape").ok());
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 3);
  ASSERT_TRUE(s->SealSpoolEntry("x.ev").ok());
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 4);
  // So does an append batch.
  s->NoteSpoolLockRetry();
  AppendN(*s, 1);
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 5);

  // Counted while closed too, and stored at the next write after opening.
  ASSERT_TRUE(s->Close().ok());
  s->NoteSpoolLockRetry();
  ASSERT_TRUE(s->Open(ctx_).ok());
  EXPECT_EQ(s->Stats()->spool_lock_retries, 6);
  ASSERT_TRUE(s->ClearSpoolSeal("x.ev").ok());
  EXPECT_EQ(PeekMetaInt(dir(), kMetaSpoolLockRetries), 6);
}

TEST_F(CountersTest, RecentWindowRunsFromThreeDaysBackToTomorrow) {
  auto s = OpenStore();
  const Clock::WallTime now = clock_.WallNow();
  const std::pair<std::string, Clock::Duration> losses[] = {
      {"m4", -96h}, {"m3", -72h}, {"p1", 24h}, {"p2", 48h}, {"now", 0h}};
  for (const auto& [reason, offset] : losses) {
    clock_.SetWall(now + offset);
    ASSERT_TRUE(s->RecordSpoolDrop(reason).ok()) << reason;
  }
  clock_.SetWall(now);
  Result<Stats> st = s->Stats();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->spool_dropped, (Counts{{"m4", 1}, {"m3", 1}, {"p1", 1}, {"p2", 1}, {"now", 1}}));
  EXPECT_EQ(st->recent.spool_dropped, (Counts{{"m3", 1}, {"p1", 1}, {"now", 1}}));
  // The latest over every reason, even outside the window.
  EXPECT_EQ(st->recent.last_spool_dropped_at, now + 48h);
}

TEST_F(CountersTest, OldLossLeavesRecentButStaysInTheTotalAndIsPrunedByItsKind) {
  auto s = OpenStore();
  const Clock::WallTime now = clock_.WallNow();
  clock_.SetWall(now - 96h);
  ASSERT_TRUE(s->RecordSpoolDrop("undecodable").ok());
  clock_.SetWall(now);
  Result<Stats> st = s->Stats();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->spool_dropped, (Counts{{"undecodable", 1}}));
  EXPECT_FALSE(st->recent.spool_dropped.has_value());
  const std::string old_key = "loss_day/spool_dropped/undecodable/20260225";
  EXPECT_EQ(PeekMetaInt(dir(), old_key), 1);

  // Another kind leaves it; a loss of its own kind prunes it.
  ASSERT_TRUE(s->RecordSpoolDrop("hook_write").ok());
  EXPECT_EQ(PeekMetaInt(dir(), old_key), 1);
  ASSERT_TRUE(s->RecordSpoolDrop("undecodable").ok());
  EXPECT_FALSE(test_util::PeekMeta(dir(), old_key).has_value());
  st = s->Stats();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->spool_dropped, (Counts{{"undecodable", 2}, {"hook_write", 1}}));
  EXPECT_EQ(st->recent.spool_dropped, (Counts{{"undecodable", 1}, {"hook_write", 1}}));
}

TEST_F(CountersTest, FreshStoreHasZeroStatisticsAndAbsentMaps) {
  auto s = OpenStore();
  Result<Stats> st = s->Stats();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->depth, 0);
  EXPECT_EQ(st->event_counter, 0u);
  EXPECT_FALSE(st->spool_dropped.has_value());
  EXPECT_FALSE(st->recent.spool_dropped.has_value());
  EXPECT_EQ(st->recent.last_evicted_at, Clock::WallTime{});
  EXPECT_EQ(st->recent.last_dead_lettered_at, Clock::WallTime{});
  EXPECT_EQ(st->recent.last_spool_dropped_at, Clock::WallTime{});
}

// Every kind of loss and count, then the same statistics after a restart.
TEST_F(CountersTest, StatisticsCoverEveryCountAndSurviveReopen) {
  auto s = OpenStore({.max_records = 5});
  std::vector<Event> events = {test_util::MakeEvent("a"), test_util::MakeEvent("b")};
  for (int i = 0; i < 5; ++i) events.push_back(test_util::MakeEvent("c"));
  std::vector<Event*> ptrs;
  for (Event& e : events) ptrs.push_back(&e);
  ASSERT_TRUE(s->AppendBatch(ctx_, ptrs).ok());  // 1 and 2 evicted by the count cap.
  clock_.Advance(1s);
  ASSERT_TRUE(s->Read(ctx_, "local", 0, 2).ok());  // 3 and 4 handed out.
  ASSERT_TRUE(s->DeadLetter(ctx_, "c", "local", 3, "shape").ok());
  clock_.Advance(1s);
  ASSERT_TRUE(s->RecordSpoolDropSealed("undecodable", "u.ev").ok());
  ASSERT_TRUE(s->RecordSpoolDrop("hook_timeout").ok());
  s->NoteSpoolLockRetry();
  const Clock::WallTime t0 = clock_.WallNow() - 2s;

  Result<Stats> before = s->Stats();
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before->depth, 4);
  EXPECT_EQ(before->in_flight, 1);
  EXPECT_EQ(before->undelivered_evicted, 2);
  EXPECT_EQ(before->dead_lettered, 1);
  EXPECT_EQ(before->dead_letter_depth, 1);
  EXPECT_EQ(before->event_counter, 7u);
  EXPECT_EQ(before->active_trace_count, 3);
  EXPECT_EQ(before->spool_dropped, (Counts{{"undecodable", 1}, {"hook_timeout", 1}}));
  EXPECT_EQ(before->recent.undelivered_evicted, 2);
  EXPECT_EQ(before->recent.dead_lettered, 1);
  EXPECT_EQ(before->recent.spool_dropped, before->spool_dropped);
  EXPECT_EQ(before->recent.last_evicted_at, t0);
  EXPECT_EQ(before->recent.last_dead_lettered_at, t0 + 1s);
  EXPECT_EQ(before->recent.last_spool_dropped_at, t0 + 2s);
  EXPECT_EQ(before->spool_lock_retries, 1);
  EXPECT_EQ(before->spool_sealed, 1);
  ASSERT_TRUE(s->Close().ok());

  s = OpenStore({.max_records = 5});
  Result<Stats> after = s->Stats();
  ASSERT_TRUE(after.ok());
  // Leases are memory only: a new process has handed nothing out.
  before->in_flight = 0;
  EXPECT_EQ(after->depth, before->depth);
  EXPECT_EQ(after->in_flight, before->in_flight);
  EXPECT_EQ(after->undelivered_evicted, before->undelivered_evicted);
  EXPECT_EQ(after->dead_lettered, before->dead_lettered);
  EXPECT_EQ(after->dead_letter_depth, before->dead_letter_depth);
  EXPECT_EQ(after->event_counter, before->event_counter);
  EXPECT_EQ(after->active_trace_count, before->active_trace_count);
  EXPECT_EQ(after->spool_dropped, before->spool_dropped);
  EXPECT_EQ(after->recent.undelivered_evicted, before->recent.undelivered_evicted);
  EXPECT_EQ(after->recent.dead_lettered, before->recent.dead_lettered);
  EXPECT_EQ(after->recent.spool_dropped, before->recent.spool_dropped);
  EXPECT_EQ(after->recent.last_evicted_at, before->recent.last_evicted_at);
  EXPECT_EQ(after->recent.last_dead_lettered_at, before->recent.last_dead_lettered_at);
  EXPECT_EQ(after->recent.last_spool_dropped_at, before->recent.last_spool_dropped_at);
  EXPECT_EQ(after->spool_lock_retries, before->spool_lock_retries);
  EXPECT_EQ(after->spool_sealed, before->spool_sealed);
}

}  // namespace
}  // namespace tolvin::store
