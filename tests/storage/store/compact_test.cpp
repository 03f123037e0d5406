// Compaction: the decision, a real compacting swap that keeps every live
// record, and each failure of the swap.

#include "storage/store/compact.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "storage/store/store.h"
#include "store_fixture.h"
#include "testing/status_matchers.h"

namespace tolvin::store {
namespace {

using test_util::Inspector;
using test_util::MakeEvent;
using test_util::StoreFixture;

constexpr std::uint64_t kMiB = 1 << 20;

TEST(ReclaimableTest, LargeMostlyFreeAndThreeTimesLive) {
  struct Case {
    std::uint64_t size, free;
    std::int64_t live;
    bool want;
  };
  const Case cases[] = {
      {10 * kMiB, 10 * kMiB, 0, false},          // Too small, however empty.
      {16 * kMiB - 1, 16 * kMiB - 1, 0, false},  // Just below the minimum.
      {16 * kMiB, 8 * kMiB, 0, true},            // Exactly half free.
      {16 * kMiB, 8 * kMiB - 1, 0, false},       // Less than half free.
      {100 * kMiB, 60 * kMiB, 20 * kMiB, true},
      {100 * kMiB, 40 * kMiB, 20 * kMiB, false},  // Half the size is more than free.
      {100 * kMiB, 80 * kMiB, 40 * kMiB, false},  // Not three times the live bytes.
      {120 * kMiB, 80 * kMiB, 40 * kMiB, true},   // Exactly three times.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reclaimable(c.size, c.free, c.live), c.want)
        << c.size << " " << c.free << " " << c.live;
  }
}

class CompactTest : public StoreFixture {
 protected:
  std::filesystem::path file() const { return dir() / kFileName; }
  std::filesystem::path temp() const { return dir() / "store.db.compact"; }

  // Every bucket's entries. REQUIRES: the store is closed.
  std::map<int, std::map<std::string, std::string>> Dump() {
    Inspector in(dir());
    EXPECT_TRUE(in.ok());
    std::map<int, std::map<std::string, std::string>> out;
    for (int b = 0; b < kBucketCount; ++b) out[b] = in.All(static_cast<Bucket>(b));
    return out;
  }

  static Store::Options Always(std::function<Status(std::string_view)> fault = nullptr) {
    Store::Options o;
    o.reclaimable = [](std::uint64_t, std::uint64_t, std::int64_t) { return true; };
    o.compact_fault = std::move(fault);
    return o;
  }

  static ino_t Inode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(CompactTest, DrainedBacklogShrinksTheFileAndKeepsEveryLiveRecord) {
  auto s = OpenStore();
  // A backlog of about 25 MiB...
  for (int batch = 0; batch < 10; ++batch) AppendN(*s, 20, 128 << 10);
  // ...drained down to a few records, a dead letter, a checkpoint, seals and
  // counters.
  ASSERT_EQ(s->Read(ctx_, "veyl", 0, 100)->next, 100u);
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "egress-driver-1", "veyl", 100));
  ASSERT_EQ(s->Read(ctx_, "veyl", 100, 95)->next, 195u);
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "egress-driver-1", "veyl", 195));
  TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "egress-driver-1", "veyl", 196, "shape"));
  std::vector<Event> tail = {MakeEvent("t")};
  std::vector<Event*> ptrs = {&tail[0]};
  TOLVIN_ASSERT_OK(s->AppendWithCheckpoint(ctx_, "/t.jsonl", {.offset = 9, .last_seen = 9}, ptrs));
  TOLVIN_ASSERT_OK(s->RecordSpoolDropSealed("cap_evicted", "k.ev"));
  TOLVIN_ASSERT_OK(s->SealSpoolEntry("c.ev"));
  TOLVIN_ASSERT_OK(s->Close());
  const std::uintmax_t size_before = std::filesystem::file_size(file());
  ASSERT_GE(size_before, kCompactMinSize);
  const auto before = Dump();
  ASSERT_EQ(before.at(static_cast<int>(Bucket::kRecords)).size(), 5u);

  TOLVIN_ASSERT_OK(s->Open(ctx_));
  TOLVIN_ASSERT_OK(s->Read(ctx_, "veyl", 196, 1));  // Lease 197.
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool compacted, s->Compact(ctx_));
  EXPECT_TRUE(compacted);
  const std::uintmax_t size_after = std::filesystem::file_size(file());
  EXPECT_LT(size_after, size_before / 4) << size_before << " -> " << size_after;
  EXPECT_FALSE(std::filesystem::exists(temp()));
  EXPECT_EQ(test::ModeOf(file()), 0600u);

  // What lives in memory is untouched by the swap.
  EXPECT_EQ(s->InFlight().value_or(-1), 1);
  EXPECT_TRUE(s->Ack(ctx_, "egress-driver-2", "veyl", 197).Is(ErrSecondConsumer));
  // Not worth it again at once.
  EXPECT_FALSE(s->Compact(ctx_).value_or(true));
  TOLVIN_ASSERT_OK(s->Close());
  EXPECT_EQ(Dump(), before);

  // The compacted store goes on where the old one stopped.
  TOLVIN_ASSERT_OK(s->Open(ctx_));
  AppendN(*s, 1);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "veyl", 0, 100));
  EXPECT_EQ(Keys(r.records), (std::vector<std::uint64_t>{197, 198, 199, 200, 201, 202}));
}

TEST_F(CompactTest, SmallFileIsLeftAlone) {
  auto s = OpenStore();
  AppendN(*s, 50, 1024);
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "c", "local", 50));
  const ino_t ino = Inode(file());
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool compacted, s->Compact(ctx_));
  EXPECT_FALSE(compacted);
  EXPECT_EQ(Inode(file()), ino);
}

TEST_F(CompactTest, LeftoverTemporaryIsRemovedFirstAndNeverFollowed) {
  test::WriteFile(tmp_.path() / "victim", "keep me", 0600);
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "file");
    std::filesystem::remove_all(dir());
    auto s = OpenStore({}, Always());
    AppendN(*s, 3);
    if (link) {
      std::filesystem::create_symlink(tmp_.path() / "victim", temp());
    } else {
      test::WriteFile(temp(), std::string(4096, 'x'), 0644);
    }
    TOLVIN_ASSERT_OK_AND_ASSIGN(bool compacted, s->Compact(ctx_));
    EXPECT_TRUE(compacted);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp())));
    EXPECT_EQ(test::ReadFile(tmp_.path() / "victim"), "keep me");
    EXPECT_EQ(Keys(s->Read(ctx_, "local", 0, 10)->records), (std::vector<std::uint64_t>{1, 2, 3}));
  }
}

TEST_F(CompactTest, DoneContextChangesNothing) {
  for (const bool during_decision : {false, true}) {
    SCOPED_TRACE(during_decision ? "cancelled during the decision" : "cancelled before");
    std::filesystem::remove_all(dir());
    Context ctx = ctx_.WithCancel();
    Store::Options o;
    o.reclaimable = [&](std::uint64_t, std::uint64_t, std::int64_t) {
      if (during_decision) ctx.Cancel();
      return true;
    };
    auto s = OpenStore({}, o);
    AppendN(*s, 3);
    if (!during_decision) ctx.Cancel();
    const ino_t ino = Inode(file());
    Result<bool> compacted = s->Compact(ctx);
    ASSERT_THAT(compacted, testing::Not(test::IsOk()));
    EXPECT_TRUE(compacted.status().Is(ErrCanceled));
    EXPECT_EQ(compacted.status().message(), "context canceled");
    EXPECT_EQ(Inode(file()), ino);
    EXPECT_FALSE(std::filesystem::exists(temp()));
    EXPECT_EQ(s->Stats()->depth, 3);
  }
}

TEST_F(CompactTest, FailedSwapStepsLeaveTheOldFileServing) {
  const Status injected("injected");
  struct Case {
    std::string step;
    std::string want_prefix;
    bool open_after;
  };
  const Case cases[] = {
      {"copy", "store: compact copy: injected", true},
      {"close engine", "store: close for compaction swap: injected", false},
      {"rename", "store: rename compacted file: injected", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::filesystem::remove_all(dir());
    auto s = OpenStore(
        {}, Always([&](std::string_view step) { return step == c.step ? injected : OkStatus(); }));
    AppendN(*s, 3);
    const ino_t ino = Inode(file());
    Result<bool> compacted = s->Compact(ctx_);
    ASSERT_THAT(compacted, testing::Not(test::IsOk()));
    EXPECT_TRUE(compacted.status().Is(injected));
    EXPECT_EQ(compacted.status().message(), c.want_prefix);
    EXPECT_FALSE(std::filesystem::exists(temp()));
    EXPECT_EQ(Inode(file()), ino);

    if (!c.open_after) {
      // Closed until the next compaction run opens the file again.
      EXPECT_TRUE(s->Read(ctx_, "local", 0, 10).status().Is(ErrNotOpen));
      std::vector<Event> more = {MakeEvent()};
      std::vector<Event*> ptrs = {&more[0]};
      EXPECT_TRUE(s->AppendBatch(ctx_, ptrs).Is(ErrNotOpen));
      EXPECT_TRUE(LogLines("store: reopened a closed engine").empty());
      TOLVIN_ASSERT_OK_AND_ASSIGN(bool reopened, s->Compact(ctx_));
      EXPECT_FALSE(reopened);
      EXPECT_EQ(LogLines("store: reopened a closed engine (recovered from an earlier failed "
                         "compaction swap)")
                    .size(),
                1u);
    }
    EXPECT_EQ(Keys(s->Read(ctx_, "local", 0, 10)->records), (std::vector<std::uint64_t>{1, 2, 3}));
    AppendN(*s, 1);
    EXPECT_EQ(s->Stats()->event_counter, 4u);
  }
}

TEST_F(CompactTest, ReopenFailureIsReportedAndRecoveredLater) {
  auto s = OpenStore({}, Always());
  AppendN(*s, 2);
  // The swap's own file is fine; the reopen finds the directory shared and
  // refuses it, leaving the store closed.
  ASSERT_EQ(::chmod(dir().c_str(), 0750), 0);
  Result<bool> compacted = s->Compact(ctx_);
  ASSERT_THAT(compacted, testing::Not(test::IsOk()));
  EXPECT_TRUE(
      compacted.status().message().starts_with("store: reopen after compaction: store: open "))
      << compacted.status().message();
  EXPECT_TRUE(s->Stats().status().Is(ErrNotOpen));
  // Still refused while the directory stays shared, then recovered.
  compacted = s->Compact(ctx_);
  EXPECT_TRUE(compacted.status().message().starts_with("store: reopen after compaction: "));
  ASSERT_EQ(::chmod(dir().c_str(), 0700), 0);
  compacted = s->Compact(ctx_);
  TOLVIN_ASSERT_OK(compacted);
  EXPECT_FALSE(*compacted);
  EXPECT_EQ(s->Stats()->depth, 2);
}

// Compaction holds every other operation up for its length: run beside
// appends, reads with acknowledgements and statistics, nothing fails and
// nothing is lost.
TEST_F(CompactTest, SwapsBesideRunningOperationsLoseNothing) {
  auto s = OpenStore({}, Always());
  constexpr int kBatches = 60, kPerBatch = 5;
  std::atomic<bool> appended{false};
  std::atomic<int> errors{0};
  std::thread appender([&] {
    for (int i = 0; i < kBatches; ++i) {
      std::vector<Event> events(kPerBatch, MakeEvent("s", 0, 256));
      std::vector<Event*> ptrs;
      for (Event& e : events) ptrs.push_back(&e);
      if (!s->AppendBatch(ctx_, ptrs).ok()) ++errors;
    }
    appended = true;
  });
  std::uint64_t acked = 0;
  std::thread consumer([&] {
    for (;;) {
      const bool last = appended.load();
      Result<Store::ReadResult> r = s->Read(ctx_, "local", acked, 7);
      if (!r.ok()) {
        ++errors;
        return;
      }
      for (const Record& rec : r->records) {
        if (rec.event_seq != acked + 1) ++errors;  // Gap or repeat.
        acked = rec.event_seq;
      }
      if (!r->records.empty() && !s->Ack(ctx_, "c", "local", acked).ok()) ++errors;
      if (r->records.empty() && last) return;
    }
  });
  std::thread stats([&] {
    while (!appended.load()) {
      if (!s->Stats().ok()) ++errors;
    }
  });
  // A bounded number: back to back, swaps would keep the others waiting.
  int swaps = 0;
  while ((swaps == 0 || !appended.load()) && swaps < 20) {
    Result<bool> compacted = s->Compact(ctx_);
    if (!compacted.ok() || !*compacted) ++errors;
    ++swaps;
  }
  appender.join();
  consumer.join();
  stats.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(acked, static_cast<std::uint64_t>(kBatches * kPerBatch));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
  EXPECT_EQ(st.depth, 0);
  EXPECT_EQ(st.event_counter, acked);
  EXPECT_EQ(st.undelivered_evicted, 0);
}

}  // namespace
}  // namespace tolvin::store
