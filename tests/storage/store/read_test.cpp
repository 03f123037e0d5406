// Reading after a cursor, acknowledgement, dead letters, the bound consumer
// and the lease frontier, on a real store file.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/store/meta.h"
#include "storage/store/store.h"
#include "store_fixture.h"
#include "testing/status_matchers.h"

namespace tolvin::store {
namespace {

using test_util::Inspector;
using test_util::StoreFixture;

using ReadTest = StoreFixture;

std::vector<std::uint64_t> Range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> v;
  for (std::uint64_t k = first; k <= last; ++k) v.push_back(k);
  return v;
}

TEST_F(ReadTest, ReleasedMapPagesAreNoLongerResidentAndReadTheSame) {
  auto s = OpenStore();
  AppendN(*s, 200, 4096);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult first, s->Read(ctx_, "local", 0, 1000));
  ASSERT_EQ(first.records.size(), 200u);
  // Reading 200 records of 4 KiB went through the map.
  EXPECT_GE(test::ResidentKiBOfMaps(kFileName), 800);

  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  EXPECT_EQ(test::ResidentKiBOfMaps(kFileName), 0);

  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult again, s->Read(ctx_, "local", 0, 1000));
  ASSERT_EQ(again.records.size(), first.records.size());
  for (size_t i = 0; i < again.records.size(); ++i) {
    EXPECT_EQ(again.records[i].event_seq, first.records[i].event_seq);
    EXPECT_EQ(again.records[i].event.SerializeAsString(),
              first.records[i].event.SerializeAsString());
  }
  // Writing and acknowledging go on as before.
  AppendN(*s, 1, 4096);
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "c", "local", 200));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult rest, s->Read(ctx_, "local", 200, 1000));
  EXPECT_EQ(Keys(rest.records), std::vector<std::uint64_t>{201});
}

// The map's place is found once and kept; a map grown since (mapped
// again, elsewhere) has its pages given back, not the old place's.
TEST_F(ReadTest, PagesAreReleasedFromTheMapAfterItGrew) {
  Store::Options o;
  o.map_size = size_t{1} << 20;  // 1 MiB: the records below need several.
  auto s = OpenStore({}, o);
  AppendN(*s, 50, 4096);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult first, s->Read(ctx_, "local", 0, 1000));
  ASSERT_EQ(first.records.size(), 50u);
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  EXPECT_EQ(test::ResidentKiBOfMaps(kFileName), 0);

  AppendN(*s, 400, 4096);
  EXPECT_NE(log_->Contents().find("store: map size raised"), std::string::npos);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult all, s->Read(ctx_, "local", 0, 1000));
  ASSERT_EQ(all.records.size(), 450u);
  EXPECT_GE(test::ResidentKiBOfMaps(kFileName), 1600);
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  EXPECT_EQ(test::ResidentKiBOfMaps(kFileName), 0);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult again, s->Read(ctx_, "local", 0, 1000));
  ASSERT_EQ(again.records.size(), all.records.size());
  EXPECT_EQ(again.records.back().event.SerializeAsString(),
            all.records.back().event.SerializeAsString());
}

TEST_F(ReadTest, ReadShapes) {
  struct Step {
    Cursor after;
    int max;
    std::size_t max_bytes;
    std::vector<std::uint64_t> want;
    Cursor want_next;
  };
  struct Case {
    std::string name;
    int records;
    std::size_t payload;  // Bytes of each record's payload.
    std::vector<std::uint64_t> undecodable;
    std::vector<Step> steps;
    int want_skip_logs;
  };
  // Two records of 4 KiB pass it, one does not.
  constexpr std::size_t kTwoRecords = 2 * 4096 + 1;
  const Case cases[] = {
      {"empty store", 0, 16, {}, {{0, 100, 0, {}, 0}}, 0},
      {"max 0 gives after", 3, 16, {}, {{1, 0, 0, {}, 1}}, 0},
      {"batch limit",
       150,
       16,
       {},
       {{0, 100, 0, Range(1, 100), 100}, {100, 100, 0, Range(101, 150), 150}},
       0},
      {"leading undecodable run skipped whatever max",
       5,
       16,
       {1, 2},
       {{0, 1, 0, {}, 2}, {2, 100, 0, {3, 4, 5}, 5}},
       2},
      {"undecodable after decodable ends the batch",
       5,
       16,
       {4},
       {{0, 100, 0, {1, 2, 3}, 3}, {3, 100, 0, {}, 4}, {4, 100, 0, {5}, 5}},
       1},
      {"decodable after a skipped run ends the batch", 4, 16, {2}, {{1, 100, 0, {}, 2}}, 1},
      {"nothing beyond the start", 3, 16, {}, {{3, 100, 0, {}, 3}, {7, 100, 0, {}, 7}}, 0},
      {"byte limit ends a read once its records hold it, and the rest follow",
       6,
       4096,
       {},
       {{0, 100, 1, {1}, 1},
        {1, 100, kTwoRecords, {2, 3}, 3},
        {3, 2, kTwoRecords * 4, {4, 5}, 5},
        {5, 100, 0, {6}, 6}},
       0},
      {"a skipped run counts no bytes",
       4,
       4096,
       {1, 2},
       {{0, 100, 1, {}, 2}, {2, 100, kTwoRecords, {3, 4}, 4}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir());
    {
      auto s = OpenStore();
      if (c.records > 0) AppendN(*s, c.records, c.payload);
    }
    Corrupt(c.undecodable);
    auto s = OpenStore();
    const size_t logs_before = LogLines("store: skipping undecodable record").size();
    // Records handed back from an earlier batch, holding what none of these
    // records has, and more of them than some steps need.
    std::vector<Record> spare(4);
    for (Record& stale : spare) {
      stale.event_seq = 999;
      stale.event.mutable_attributes()->mutable_common()->mutable_user()->set_email(
          "stale@example.org");
      stale.event.mutable_attributes()->mutable_common()->mutable_session()->set_id(
          std::string(300, 's'));
    }
    for (const Step& step : c.steps) {
      TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", step.after, step.max,
                                                               nullptr, step.max_bytes));
      EXPECT_EQ(Keys(r.records), step.want) << "after " << step.after;
      EXPECT_EQ(r.next, step.want_next) << "after " << step.after;
      for (const Record& rec : r.records) {
        EXPECT_EQ(test_util::GlobalOf(rec.event), rec.event_seq);
      }
      // Decoded into the spare records, the read is the same, and what it
      // did not use is left spare.
      const std::size_t spare_before = spare.size();
      TOLVIN_ASSERT_OK_AND_ASSIGN(
          Store::ReadResult reused,
          s->Read(ctx_, "local", step.after, step.max, &spare, step.max_bytes));
      EXPECT_EQ(Keys(reused.records), step.want) << "after " << step.after;
      EXPECT_EQ(reused.next, step.want_next) << "after " << step.after;
      for (std::size_t i = 0; i < reused.records.size() && i < r.records.size(); ++i) {
        EXPECT_EQ(reused.records[i].event.SerializeAsString(),
                  r.records[i].event.SerializeAsString());
      }
      EXPECT_GE(spare.size() + reused.records.size(), spare_before);
      // The batch is handed back whole, as the driver does.
      if (reused.records.size() > spare.size()) spare.swap(reused.records);
    }
    EXPECT_EQ(LogLines("store: skipping undecodable record").size() - logs_before,
              2 * static_cast<size_t>(c.want_skip_logs));
  }
}

TEST_F(ReadTest, SkippedRunIsLoggedAndDeadLetteredWithItsCode) {
  {
    auto s = OpenStore();
    AppendN(*s, 5);
  }
  Corrupt({1, 2});
  const std::string bad("\x00junk", 5);
  auto s = OpenStore();
  Result<Store::ReadResult> r = s->Read(ctx_, "local", 0, 100);
  TOLVIN_ASSERT_OK(r);
  EXPECT_TRUE(r->records.empty());
  EXPECT_EQ(r->next, 2u);
  std::vector<std::string> lines = LogLines("store: skipping undecodable record");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("route":"local","seq":1)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(R"("seq":2)"), std::string::npos) << lines[1];

  TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "egress-driver-1", "local", r->next, "undecodable"));
  r = s->Read(ctx_, "local", r->next, 100);
  TOLVIN_ASSERT_OK(r);
  EXPECT_EQ(Keys(r->records), (std::vector<std::uint64_t>{3, 4, 5}));
  EXPECT_EQ(r->next, 5u);
  EXPECT_EQ(s->DeadLetterDepth().value_or(-1), 2);
  TOLVIN_ASSERT_OK(s->Close());

  Inspector in(dir());
  std::map<std::string, std::string> dl = in.All(Bucket::kDeadLetter);
  ASSERT_EQ(dl.size(), 2u);
  const std::string ns = EncodeU64(static_cast<std::uint64_t>(UnixNanos(clock_.WallNow())));
  for (std::uint64_t k : {1, 2}) {
    EXPECT_EQ(dl[EncodeU64(k)], std::string("\x01\x01", 2) + ns + bad) << k;
  }
  EXPECT_EQ(in.Meta(kMetaDeadLetterCount), 2);
  EXPECT_EQ(in.Meta(kMetaDeadLetterBytes), 2 * (10 + 5));
  EXPECT_EQ(in.Meta(kMetaDeadLetteredTotal), 2);
  EXPECT_EQ(in.Meta("loss_day/deadlettered/20260301"), 2);
  EXPECT_EQ(in.U64(Bucket::kCursors, "local"), 2u);
  EXPECT_EQ(in.RecordKeys(), (std::vector<std::uint64_t>{3, 4, 5}));
}

// Random bytes in a file can leave a key that is no record number after the
// records; reading past them must never send a consumer back.
TEST_F(ReadTest, DamagedKeyNeverMovesNextBack) {
  {
    auto s = OpenStore();
    AppendN(*s, 200);
    AppendN(*s, 200);
  }
  {
    Inspector in(dir());
    ASSERT_TRUE(in.ok());
    in.Put(Bucket::kRecords, EncodeU64(401) + "x", std::string("\x00junk", 5));
    in.Put(Bucket::kRecords, std::string("\xff", 1), std::string("\x01junk", 5));
  }
  auto s = OpenStore();
  struct Case {
    Cursor after;
    Cursor want_next;
  };
  const Case cases[] = {{400, 401}, {401, 401}, {500, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Result<Store::ReadResult> r = s->Read(ctx_, "local", c.after, 100);
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_TRUE(r->records.empty());
    EXPECT_EQ(r->next, c.want_next);
  }
  EXPECT_FALSE(LogLines("store: skipping undecodable record").empty());
  // Dead-lettering up to `next` clears the damaged entry out of the way.
  ASSERT_TRUE(s->DeadLetter(ctx_, "egress-driver-1", "local", 401, "undecodable").ok());
  EXPECT_GE(s->DeadLetterDepth().value_or(-1), 401);
}

TEST_F(ReadTest, ReasonCodes) {
  const std::pair<std::string, char> cases[] = {
      {"undecodable", 1}, {"shape", 2}, {"oversized", 3}, {"auth", 0}, {"", 0}};
  {
    auto s = OpenStore();
    AppendN(*s, 5);
    Cursor upto = 0;
    for (const auto& [reason, code] : cases) {
      TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "c", "veyl", ++upto, reason)) << reason;
    }
  }
  Inspector in(dir());
  std::map<std::string, std::string> dl = in.All(Bucket::kDeadLetter);
  std::uint64_t key = 0;
  for (const auto& [reason, code] : cases) {
    const std::string& v = dl[EncodeU64(++key)];
    ASSERT_GE(v.size(), 10u) << reason;
    EXPECT_EQ(v[1], code) << reason;
  }
}

TEST_F(ReadTest, AckStaysWithinTheLeaseFrontier) {
  auto s = OpenStore();
  AppendN(*s, 10);
  // Before any read nothing limits an acknowledgement.
  EXPECT_EQ(s->InFlight().value_or(-1), 0);
  Result<Store::ReadResult> local = s->Read(ctx_, "local", 0, 5);
  Result<Store::ReadResult> veyl = s->Read(ctx_, "veyl", 0, 8);
  ASSERT_TRUE(local.ok() && veyl.ok());
  ASSERT_EQ(local->next, 5u);
  ASSERT_EQ(veyl->next, 8u);
  EXPECT_EQ(s->InFlight().value_or(-1), 8);
  // A read of nothing leaves the frontier alone.
  TOLVIN_ASSERT_OK(s->Read(ctx_, "local", 0, 0));

  for (const char* route : {"local", "veyl"}) {
    Status refused = s->Ack(ctx_, "egress-driver-1", route, 10);
    EXPECT_TRUE(refused.Is(ErrAckBeyondFrontier)) << refused.message();
    EXPECT_EQ(refused.message(),
              fmt::format("store: ack beyond the read/lease frontier: route \"{}\" upto=10 "
                          "frontier=8",
                          route));
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats before, s->Stats());
  EXPECT_EQ(before.depth, 10);

  TOLVIN_ASSERT_OK(s->Ack(ctx_, "egress-driver-1", "local", 8));
  EXPECT_EQ(s->InFlight().value_or(-1), 0);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult rest, s->Read(ctx_, "local", 0, 100));
  EXPECT_EQ(Keys(rest.records), (std::vector<std::uint64_t>{9, 10}));
  // Now the frontier is 10, and the remaining records can go.
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "egress-driver-1", "local", 10));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats after, s->Stats());
  EXPECT_EQ(after.depth, 0);
  EXPECT_EQ(after.in_flight, 0);
  EXPECT_EQ(test_util::PeekMetaInt(dir(), kMetaRecordBytes), 0);
}

TEST_F(ReadTest, OneConsumerAtATimeAndHandOverAfterRelease) {
  auto s = OpenStore();
  AppendN(*s, 6);
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "egress-driver-1", "local", 1));

  // A second consumer is refused while the first is bound, for both
  // operations, and nothing changes.
  const std::string want =
      "store: ack from a second consumer (single active consumer only): \"egress-driver-1\" is "
      "the active consumer, \"egress-driver-2\" rejected";
  Status ack = s->Ack(ctx_, "egress-driver-2", "local", 3);
  EXPECT_TRUE(ack.Is(ErrSecondConsumer));
  EXPECT_EQ(ack.message(), want);
  Status dead = s->DeadLetter(ctx_, "egress-driver-2", "local", 3, "shape");
  EXPECT_TRUE(dead.Is(ErrSecondConsumer));
  EXPECT_EQ(dead.message(), want);
  EXPECT_EQ(s->DeadLetterDepth().value_or(-1), 0);
  Result<Store::ReadResult> r = s->Read(ctx_, "local", 0, 100);
  TOLVIN_ASSERT_OK(r);
  EXPECT_EQ(Keys(r->records), (std::vector<std::uint64_t>{2, 3, 4, 5, 6}));

  // Only the bound name releases the binding.
  EXPECT_FALSE(s->ReleaseConsumer("egress-driver-2"));
  EXPECT_FALSE(s->ReleaseConsumer(""));
  EXPECT_TRUE(s->Ack(ctx_, "egress-driver-2", "local", 2).Is(ErrSecondConsumer));
  EXPECT_TRUE(s->ReleaseConsumer("egress-driver-1"));
  EXPECT_FALSE(s->ReleaseConsumer("egress-driver-1"));

  // The successor binds; the ended consumer is now the second one.
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "egress-driver-2", "local", 2));
  TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "egress-driver-2", "local", 3, "shape"));
  EXPECT_TRUE(s->Ack(ctx_, "egress-driver-1", "local", 4).Is(ErrSecondConsumer));
  r = s->Read(ctx_, "local", 0, 100);
  TOLVIN_ASSERT_OK(r);
  EXPECT_EQ(Keys(r->records), (std::vector<std::uint64_t>{4, 5, 6}));

  // An empty name binds nothing.
  ASSERT_TRUE(s->ReleaseConsumer("egress-driver-2"));
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "", "local", 4));
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "egress-driver-3", "local", 5));
}

TEST_F(ReadTest, AckBelowTheRecordsSetsTheCursorOnly) {
  auto s = OpenStore();
  AppendN(*s, 9, 100);
  TOLVIN_ASSERT_OK(s->Ack(ctx_, "c", "local", 4));
  const std::int64_t bytes = test_util::PeekMetaInt(dir(), kMetaRecordBytes);
  ASSERT_GT(bytes, 0);

  TOLVIN_ASSERT_OK(s->Ack(ctx_, "c", "local", 3));
  EXPECT_EQ(test_util::PeekMetaInt(dir(), kMetaRecordBytes), bytes);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
  EXPECT_EQ(st.depth, 5);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", 0, 1));
  EXPECT_EQ(Keys(r.records), (std::vector<std::uint64_t>{5}));
  TOLVIN_ASSERT_OK(s->Close());
  EXPECT_EQ(Inspector(dir()).U64(Bucket::kCursors, "local"), 3u);
}

TEST_F(ReadTest, StoredCursorIsTheFloorOfEveryRead) {
  {
    auto s = OpenStore();
    AppendN(*s, 6);
    TOLVIN_ASSERT_OK(s->Read(ctx_, "veyl", 0, 4));
    TOLVIN_ASSERT_OK(s->Ack(ctx_, "c", "veyl", 4));
  }
  // A new process knows only the stored cursor.
  auto s = OpenStore();
  Result<Store::ReadResult> r = s->Read(ctx_, "veyl", 0, 100);
  TOLVIN_ASSERT_OK(r);
  EXPECT_EQ(Keys(r->records), (std::vector<std::uint64_t>{5, 6}));
  // Another route has its own cursor; the records below it are gone.
  r = s->Read(ctx_, "local", 0, 100);
  TOLVIN_ASSERT_OK(r);
  EXPECT_EQ(Keys(r->records), (std::vector<std::uint64_t>{5, 6}));
}

TEST_F(ReadTest, DeadLetterCapsDropTheOldestWithoutCountingThem) {
  // Every record here has the same size, so every dead letter too.
  Event probe = test_util::MakeEvent("s");
  probe.mutable_attributes()->mutable_common()->mutable_processing()->set_sequence_global(1);
  probe.mutable_attributes()->mutable_common()->mutable_processing()->set_sequence_trace(1);
  std::string value;
  TOLVIN_ASSERT_OK(EncodeRecord(probe, UnixNanos(clock_.WallNow()), &value));
  const auto dl = static_cast<std::int64_t>(value.size() + 10);
  struct Case {
    std::string name;
    Configuration cfg;
    std::vector<std::uint64_t> want_kept;
  };
  const Case cases[] = {
      {"count cap", {.dead_letter_max_records = 3}, {2, 3, 4}},
      {"bytes cap", {.dead_letter_max_bytes = 2 * dl}, {3, 4}},
      {"bytes cap not reached", {.dead_letter_max_bytes = 4 * dl}, {1, 2, 3, 4}},
      {"count cap first, then bytes",
       {.dead_letter_max_bytes = dl, .dead_letter_max_records = 3},
       {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir());
    {
      auto s = OpenStore(c.cfg);
      AppendN(*s, 4, 0);
      TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "c", "local", 3, "shape"));
      TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "c", "local", 4, "shape"));
      TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
      EXPECT_EQ(st.dead_lettered, 4);
      EXPECT_EQ(st.recent.dead_lettered, 4);
      EXPECT_EQ(st.dead_letter_depth, static_cast<std::int64_t>(c.want_kept.size()));
      EXPECT_EQ(st.depth, 0);
    }
    Inspector in(dir());
    std::vector<std::uint64_t> kept;
    std::int64_t bytes = 0;
    for (const auto& [k, v] : in.All(Bucket::kDeadLetter)) {
      kept.push_back(DecodeU64(k).value_or(0));
      bytes += static_cast<std::int64_t>(v.size());
    }
    EXPECT_EQ(kept, c.want_kept);
    EXPECT_EQ(in.Meta(kMetaDeadLetterBytes), bytes);
    EXPECT_EQ(in.Meta(kMetaDeadLetterCount), static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(in.Meta(kMetaDeadLetteredTotal), 4);
    EXPECT_EQ(in.Meta(kMetaRecordBytes), 0);
  }
}

TEST_F(ReadTest, SpoolEntryDeadLetterIsCountedOnceAndHoldsOnlyItsSummary) {
  {
    auto s = OpenStore({.dead_letter_max_records = 2});
    AppendN(*s, 2);
    TOLVIN_ASSERT_OK(s->DeadLetter(ctx_, "c", "local", 1, "shape"));
    TOLVIN_ASSERT_OK(s->DeadLetterSpoolEntry("k1", kDeadLetterCrashLoop, "summary"));
    // Offered again (the spool file outlived a crash): not counted twice.
    TOLVIN_ASSERT_OK(s->DeadLetterSpoolEntry("k1", kDeadLetterCrashLoop, "summary"));
    EXPECT_TRUE(s->DeadLetterSpoolEntry("", kDeadLetterCrashLoop, "x").Is(ErrSpoolSealNeedsEntry));
    TOLVIN_ASSERT_OK_AND_ASSIGN(Stats st, s->Stats());
    EXPECT_EQ(st.dead_lettered, 2);
    EXPECT_EQ(st.recent.dead_lettered, 2);
    EXPECT_EQ(st.dead_letter_depth, 2);
    EXPECT_EQ(st.depth, 1);  // Records are not touched.
    // The third letter goes over the cap of two: the record's goes first.
    TOLVIN_ASSERT_OK(s->DeadLetterSpoolEntry("k2", kDeadLetterCrashLoop, "other"));
    TOLVIN_ASSERT_OK_AND_ASSIGN(st, s->Stats());
    EXPECT_EQ(st.dead_lettered, 3);
    EXPECT_EQ(st.dead_letter_depth, 2);
  }
  Inspector in(dir());
  std::map<std::string, std::string> dl = in.All(Bucket::kDeadLetter);
  const std::string ns = EncodeU64(static_cast<std::uint64_t>(UnixNanos(clock_.WallNow())));
  EXPECT_EQ(dl.size(), 2u);
  EXPECT_EQ(dl["spool/k1"], std::string("\x01\x04", 2) + ns + "summary");
  EXPECT_EQ(dl["spool/k2"], std::string("\x01\x04", 2) + ns + "other");
  EXPECT_EQ(in.Meta(kMetaDeadLetterBytes), 2 * 10 + 7 + 5);
  EXPECT_EQ(in.Meta(kMetaDeadLetteredTotal), 3);
}

TEST_F(ReadTest, ClosedStoreRefusesEveryOperation) {
  auto s = NewStore();
  std::vector<Event> events(1, test_util::MakeEvent());
  std::vector<Event*> ptrs{&events[0]};
  const std::string names[] = {"k.ev"};
  const std::pair<std::string, std::function<Status()>> ops[] = {
      {"Read", [&] { return s->Read(ctx_, "local", 0, 10).status(); }},
      {"Ack", [&] { return s->Ack(ctx_, "c", "local", 1); }},
      {"DeadLetter", [&] { return s->DeadLetter(ctx_, "c", "local", 1, "shape"); }},
      {"InFlight", [&] { return s->InFlight().status(); }},
      {"DeadLetterDepth", [&] { return s->DeadLetterDepth().status(); }},
      {"DeadLetterSpoolEntry",
       [&] { return s->DeadLetterSpoolEntry("k", kDeadLetterCrashLoop, "x"); }},
      {"RecordSpoolDrop", [&] { return s->RecordSpoolDrop("undecodable"); }},
      {"RecordSpoolDropSealed", [&] { return s->RecordSpoolDropSealed("cap_evicted", "k.ev"); }},
      {"SealSpoolEntry", [&] { return s->SealSpoolEntry("k.ev"); }},
      {"SpoolSeals", [&] { return s->SpoolSeals().status(); }},
      {"ClearSpoolSeal", [&] { return s->ClearSpoolSeal("k.ev"); }},
      {"ClearSpoolSeals", [&] { return s->ClearSpoolSeals(names); }},
      {"Stats", [&] { return s->Stats().status(); }},
      {"AppendWithCheckpoint", [&] { return s->AppendWithCheckpoint(ctx_, "/t.jsonl", {}, ptrs); }},
      {"ReadTailCheckpoint", [&] { return s->ReadTailCheckpoint(ctx_, "/t.jsonl").status(); }},
      {"ListTailCheckpoints", [&] { return s->ListTailCheckpoints(ctx_).status(); }},
      {"ReleaseMappedPages", [&] { return s->ReleaseMappedPages(); }},
  };
  for (int round = 0; round < 2; ++round) {  // Never opened, then closed.
    for (const auto& [name, op] : ops) {
      Status st = op();
      EXPECT_TRUE(st.Is(ErrNotOpen)) << name << ": " << st.message();
      EXPECT_EQ(st.message(), "store: not open") << name;
    }
    TOLVIN_ASSERT_OK(s->Open(ctx_));
    TOLVIN_ASSERT_OK(s->Close());
  }
  EXPECT_FALSE(events[0].attributes().common().has_processing());
}

// Events lent by an append to the reads (AppendBatchLending) are read as a
// store that decodes every record reads them: a second store, given the same
// events by AppendBatchRecording and the same steps, is the reference.
TEST_F(ReadTest, LentEventsAreReadAsTheirRecordsDecode) {
  using google::protobuf::util::MessageDifferencer;
  // A batch of prompts with maps, unknown fields (one under the acceptance
  // time's number) and text the store repairs.
  int made = 0;
  const auto batch = [&](int n, std::size_t extra) {
    std::vector<Event> events;
    for (int i = 0; i < n; ++i, ++made) {
      Event e = test_util::MakeEvent("s" + std::to_string(made % 3), 1000 + made,
                                     4096 + extra + static_cast<std::size_t>(made));
      auto* hits =
          e.mutable_attributes()->mutable_common()->mutable_processing()->mutable_redaction_hits();
      (*hits)["EMAIL"] = static_cast<std::uint32_t>(made);
      (*hits)["AWS_ACCESS_KEY"] = 2;
      (*hits)["PHONE"] = 3;
      e.mutable_body()->mutable_gen_ai()->add_input_messages()->set_content(
          "request " + std::to_string(made) + std::string(4000, 'x'));
      if (made % 7 == 1) {
        e.GetReflection()->MutableUnknownFields(&e)->AddFixed64(kAcceptedAtField, 42);
      }
      if (made % 7 == 2) e.GetReflection()->MutableUnknownFields(&e)->AddVarint(1000, 7);
      if (made % 7 == 3) e.mutable_body()->mutable_gen_ai()->add_input_messages()->set_role("\xff");
      events.push_back(std::move(e));
    }
    return events;
  };
  struct Pair {
    std::unique_ptr<Store> lent, plain;
  };
  const auto open = [&](const std::string& name, std::size_t map_size = 0) {
    auto s = std::make_unique<Store>(
        tmp_.path() / name, logger_,
        Store::Options{
            .clock = clock_,
            .map_size = map_size,
            .before_put = {},
            .reclaimable = [](std::uint64_t, std::uint64_t, std::int64_t) { return true; }});
    TOLVIN_EXPECT_OK(s->Open(ctx_));
    return s;
  };
  // Appends `n` events to both, with `extra` bytes more in each payload.
  const auto append = [&](Pair& p, int n, std::size_t extra = 0) {
    std::vector<Event> a = batch(n, extra);
    std::vector<Event> b = a;
    std::vector<Event*> pa, pb;
    for (Event& e : a) pa.push_back(&e);
    for (Event& e : b) pb.push_back(&e);
    const std::string names[] = {"e" + std::to_string(made) + ".ev"};
    TOLVIN_ASSERT_OK(p.lent->AppendBatchLending(ctx_, pa, {.committed = names}));
    TOLVIN_ASSERT_OK(p.plain->AppendBatchRecording(ctx_, pb, {.committed = names}));
  };
  // Reads both alike (the lent store into `spare` when given) and compares.
  const auto read = [&](Pair& p, std::string_view route, Cursor after, int max,
                        std::vector<Record>* spare = nullptr) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult got,
                                p.lent->Read(ctx_, route, after, max, spare));
    TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult want, p.plain->Read(ctx_, route, after, max));
    EXPECT_EQ(got.next, want.next);
    ASSERT_EQ(Keys(got.records), Keys(want.records));
    for (std::size_t i = 0; i < got.records.size(); ++i) {
      EXPECT_TRUE(MessageDifferencer::Equals(got.records[i].event, want.records[i].event))
          << "record " << got.records[i].event_seq;
    }
    if (spare != nullptr && got.records.size() > spare->size()) spare->swap(got.records);
  };
  // Records handed back by an earlier read, holding what no record here has.
  const auto stale = [] {
    std::vector<Record> spare(8);
    for (Record& r : spare) {
      r.event = test_util::MakeEvent(std::string(300, 'z'), 9, 5000);
      r.event.mutable_attributes()->mutable_common()->mutable_user()->set_email(
          "stale@example.org");
    }
    return spare;
  };
  const struct {
    std::string name;
    std::function<void(Pair&)> steps;
  } cases[] = {
      {"each batch read after its append",
       [&](Pair& p) {
         append(p, 10);
         read(p, "local", 0, 100);
         append(p, 10);
         read(p, "local", 10, 100);
       }},
      {"read into spare records that held other events",
       [&](Pair& p) {
         std::vector<Record> spare = stale();
         append(p, 10);
         read(p, "local", 0, 4, &spare);
         read(p, "local", 4, 100, &spare);
         append(p, 3);
         read(p, "local", 10, 100, &spare);
       }},
      {"a second route reads what the first took",
       [&](Pair& p) {
         append(p, 10);
         read(p, "a", 0, 100);
         read(p, "b", 0, 100);
         read(p, "a", 0, 5);
       }},
      {"a read from the middle, then the start",
       [&](Pair& p) {
         append(p, 10);
         read(p, "local", 5, 100);
         read(p, "local", 0, 100);
       }},
      {"caught up before the read",
       [&](Pair& p) {
         append(p, 10);
         TOLVIN_ASSERT_OK(p.lent->ReleaseMappedPages());
         read(p, "local", 0, 100);
       }},
      {"appends with no read between",
       [&](Pair& p) {
         for (int i = 0; i <= Store::kLendsUnread + 1; ++i) append(p, 3);
         read(p, "local", 0, 100);
         append(p, 3);
         read(p, "local", 0, 100);
       }},
      {"more lent than kept",
       [&](Pair& p) {
         append(p, static_cast<int>(Store::kMaxLentEvents) + 20);
         read(p, "local", 0, 1000);
       }},
      {"records too long to compare",
       [&](Pair& p) {
         append(p, 2, kMostComparedRecord);
         append(p, 2);
         read(p, "local", 0, 100);
       }},
      {"the append's transaction tried again in a grown map",
       [&](Pair& p) {
         const std::string name = "small" + std::to_string(made);
         p.lent = open(name, std::size_t{1} << 20);
         append(p, 50);
         append(p, 200);
         // Grown past the map it opened with: an append ran out of room.
         EXPECT_GT(std::filesystem::file_size(tmp_.path() / name / kFileName),
                   std::size_t{1} << 20);
         read(p, "local", 0, 1000);
       }},
      {"reopened between the append and the read",
       [&](Pair& p) {
         append(p, 5);
         TOLVIN_ASSERT_OK(p.lent->Close());
         TOLVIN_ASSERT_OK(p.lent->Open(ctx_));
         read(p, "local", 0, 100);
       }},
      {"compacted between the append and the read",
       [&](Pair& p) {
         append(p, 5);
         TOLVIN_ASSERT_OK_AND_ASSIGN(bool compacted, p.lent->Compact(ctx_));
         EXPECT_TRUE(compacted);
         read(p, "local", 0, 100);
         append(p, 5);
         read(p, "local", 5, 100);
       }},
      {"a new file whose keys start again",
       [&](Pair& p) {
         append(p, 5);
         // Both files replaced by empty ones: the next records take the
         // keys of the first, with other events of the same lengths.
         for (Store* s : {p.lent.get(), p.plain.get()}) {
           TOLVIN_ASSERT_OK(s->Close());
           std::filesystem::remove_all(s->Dir());
           TOLVIN_ASSERT_OK(s->Open(ctx_));
         }
         made -= 5;
         std::vector<Event> a = batch(5, 0);
         for (Event& e : a) {
           e.mutable_body()
               ->mutable_gen_ai()
               ->mutable_input_messages(0)
               ->mutable_content()
               ->back() = 'y';
         }
         std::vector<Event> b = a;
         std::vector<Event*> pa, pb;
         for (Event& e : a) pa.push_back(&e);
         for (Event& e : b) pb.push_back(&e);
         TOLVIN_ASSERT_OK(p.lent->AppendBatchRecording(ctx_, pa, {}));
         TOLVIN_ASSERT_OK(p.plain->AppendBatchRecording(ctx_, pb, {}));
         read(p, "local", 0, 100);
       }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(round++);
    Pair p{open("lent" + n), open("plain" + n)};
    c.steps(p);
  }
}

// Appends that lend and reads that take their events, many times over the
// lent bytes' cap: each batch is lent whole and taken whole, however many
// went before.
TEST_F(ReadTest, LentEventsAreCountedOutAsReadsTakeThem) {
  auto s = OpenStore();
  constexpr int kBatch = 20;
  constexpr std::size_t kPayload = 16 << 10;
  const int rounds = static_cast<int>(2 * Store::kMaxLentBytes / (kBatch * kPayload)) + 1;
  Cursor after = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<Event> events(kBatch, test_util::MakeEvent("s", round, kPayload));
    std::vector<Event*> ptrs;
    for (Event& e : events) ptrs.push_back(&e);
    TOLVIN_ASSERT_OK(s->AppendBatchLending(ctx_, ptrs, {}));
    ASSERT_EQ(s->LentEvents(), static_cast<std::size_t>(kBatch));
    TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", after, 1000));
    ASSERT_EQ(r.records.size(), static_cast<std::size_t>(kBatch));
    EXPECT_EQ(r.records.back().event.body().raw_payload().size(), kPayload);
    EXPECT_EQ(s->LentEvents(), 0u);
    after = r.next;
  }
  // More than the cap lent at once: the oldest go first.
  std::vector<Event> many(Store::kMaxLentEvents + 5, test_util::MakeEvent("s", 1, 16));
  std::vector<Event*> ptrs;
  for (Event& e : many) ptrs.push_back(&e);
  TOLVIN_ASSERT_OK(s->AppendBatchLending(ctx_, ptrs, {}));
  EXPECT_EQ(s->LentEvents(), Store::kMaxLentEvents);
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  EXPECT_EQ(s->LentEvents(), 0u);
}

// A read into spare records that took lent events gives the records'
// earlier events back, for the appender's thread to free: each is freed
// once, the records read are the lent events whatever waits, and what
// waits goes at the second catch-up with nothing lent between, at a lend's
// overflow of the cap, and on close.
TEST_F(ReadTest, EventsReadsLetGoAreFreedOnceByTheAppender) {
  auto s = OpenStore();
  auto lend = [&](int round, int n) {
    std::vector<Event> events(static_cast<std::size_t>(n), test_util::MakeEvent("s", round, 64));
    std::vector<Event*> ptrs;
    for (Event& e : events) ptrs.push_back(&e);
    TOLVIN_ASSERT_OK(s->AppendBatchLending(ctx_, ptrs, {}));
  };
  auto freed = [&] {
    std::size_t n = 0;
    while (s->FreeOneTakenBack()) ++n;
    return n;
  };
  std::vector<Record> spare;
  Cursor after = 0;
  // Reads into the spare records; every record holds its round's event.
  auto read = [&](int round, std::size_t want) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", after, 1000, &spare));
    ASSERT_EQ(r.records.size(), want);
    for (const Record& rec : r.records) {
      EXPECT_EQ(rec.event.envelope().timestamp_unix_nano(), round);
      EXPECT_EQ(rec.event.body().raw_payload().size(), 64u);
    }
    after = r.next;
    if (r.records.size() > spare.size()) spare.swap(r.records);
  };

  // Fresh records held nothing to give back.
  lend(1, 5);
  read(1, 5);
  EXPECT_EQ(freed(), 0u);
  // The spare records held round 1: five events come back, each once.
  lend(2, 5);
  read(2, 5);
  EXPECT_EQ(freed(), 5u);
  EXPECT_EQ(freed(), 0u);

  // One catch-up keeps them for the next batch's appends; a second with
  // nothing lent between lets them go.
  lend(3, 5);
  read(3, 5);
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  EXPECT_EQ(freed(), 5u);
  lend(4, 5);
  read(4, 5);
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  lend(40, 2);
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());  // A lend came between.
  EXPECT_TRUE(s->FreeOneTakenBack());
  TOLVIN_ASSERT_OK(s->ReleaseMappedPages());
  EXPECT_EQ(freed(), 0u);
  after += 2;  // Round 40's records, never read.

  // At most the cap waits; past it, the reader frees what it lets go.
  spare.assign(Store::kMaxLentEvents + 8, Record{});
  for (Record& r : spare) r.event = test_util::MakeEvent("old", 9, 32);
  lend(5, static_cast<int>(Store::kMaxLentEvents));
  read(5, Store::kMaxLentEvents);
  lend(6, 4);
  read(6, 4);
  EXPECT_EQ(freed(), Store::kMaxLentEvents);

  // Close lets go of what waits.
  lend(7, 4);
  read(7, 4);
  TOLVIN_ASSERT_OK(s->Close());
  EXPECT_FALSE(s->FreeOneTakenBack());
}

// A failed lending append leaves its events as a failed append does, and
// lends nothing: the same events appended again are read as stored.
TEST_F(ReadTest, FailedLendingAppendKeepsItsEvents) {
  bool fail = true;
  auto s = OpenStore({}, Store::Options{.before_put = [&](std::uint64_t) {
                       return fail ? Status("put refused") : OkStatus();
                     }});
  std::vector<Event> events(3, test_util::MakeEvent("s", 5, 4096));
  const std::vector<Event> before = events;
  std::vector<Event*> ptrs;
  for (Event& e : events) ptrs.push_back(&e);
  EXPECT_FALSE(s->AppendBatchLending(ctx_, ptrs, {}).ok());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].SerializeAsString(), before[i].SerializeAsString());
  }
  fail = false;
  TOLVIN_ASSERT_OK(s->AppendBatchLending(ctx_, ptrs, {}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", 0, 10));
  ASSERT_EQ(Keys(r.records), (std::vector<std::uint64_t>{1, 2, 3}));
  for (std::size_t i = 0; i < r.records.size(); ++i) {
    Event want = before[i];
    auto* p = want.mutable_attributes()->mutable_common()->mutable_processing();
    p->set_sequence_global(i + 1);
    p->set_sequence_trace(i + 1);
    EXPECT_EQ(r.records[i].event.SerializeAsString(), want.SerializeAsString());
  }
}

}  // namespace
}  // namespace tolvin::store
