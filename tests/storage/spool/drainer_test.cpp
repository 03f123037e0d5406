/*
 * Runs the spool drainer against a real temporary directory, a fake clock and an in-memory store.
 * A typical test puts entries, markers or temporaries into the directory, calls DrainBatch or
 * EnforceCap, and then checks the batches handed to the commit callback, the files left behind,
 * and what the store and the log recorded. Store, log and clock belong to the fixture and not to a
 * drainer, so building a second drainer over them plays a restart. Further tests check how the
 * Observers fan-out passes calls to its members and how the hook's loss tally is turned into
 * drops.
 */
#include "storage/spool/drainer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"
#include "storage/spool/spool.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::spool {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The event store's part as the drainer sees it: counts every drop, keeps a
// tombstone for every lost entry (not for markers) and the seals of
// committed entries. Survives drainers, as the store survives restarts.
class MemoryStore final : public Observer, public DropRecorder, public SealStore {
 public:
  // Drops are compared whole, so an expected list also fixes their order and their error text,
  // which is empty for cap evictions.
  struct Drop {
    std::string name = {};
    std::string reason;
    std::string error;
    bool operator==(const Drop&) const = default;
  };

  // Kept in a list of its own, so a test can tell a drop reported through OnDrop from one that
  // went through RecordDrop.
  void OnDrop(const fs::path& path, DropReason reason, const Status& err) override {
    on_drops.push_back({path.filename(), std::string(reason), err.message()});
  }
  // Handing out a recorder is what sends drops to RecordDrop. An observer without one gets them
  // through OnDrop instead, as WithoutARecorderDropsGoToOnDrop checks.
  DropRecorder* drop_recorder() override { return this; }
  SealStore* seal_store() override { return this; }

  // A refusal returns before anything is written, so a drop that could not be recorded leaves
  // neither a count nor a tombstone. Otherwise the reason becomes the value in seals, where a
  // committed entry would have "committed".
  Status RecordDrop(const fs::path& path, DropReason reason, const Status& err) override {
    if (!fail_record.ok()) return fail_record;
    const std::string name = path.filename();
    drops.push_back({name, std::string(reason), err.message()});
    if (!name.ends_with(".drop")) seals[name] = std::string(reason);
    return OkStatus();
  }
  // Clearing a name that has no seal succeeds, because erasing a missing key from the map does
  // nothing.
  Status ClearSeal(const std::string& name) override {
    if (!fail_clear.ok()) return fail_clear;
    seals.erase(name);
    return OkStatus();
  }
  // Each call's names are kept as one list, so a test can see both which names were cleared and
  // that they went in a single call. It does not consult fail_clear, which concerns ClearSeal.
  Status ClearSeals(const std::vector<std::string>& names) override {
    clear_seals_calls.push_back(names);
    for (const auto& n : names) seals.erase(n);
    return OkStatus();
  }
  // Refused calls are counted too, which lets a test see retries: three refusals and one success
  // give a count of 4.
  Status Seal(const std::string& name) override {
    ++seal_calls;
    if (!fail_seal.ok()) return fail_seal;
    seals[name] = "committed";
    return OkStatus();
  }
  // The caller gets names without their values, so it cannot tell a committed entry from a dropped
  // one by this list. The map yields them sorted, which keeps the order the same in every run.
  Result<std::vector<std::string>> SealedEntries() override {
    if (!fail_list.ok()) return fail_list;
    std::vector<std::string> out;
    for (const auto& [name, value] : seals) out.push_back(name);
    return out;
  }

  std::vector<Drop> drops;
  std::vector<Drop> on_drops;
  std::map<std::string, std::string> seals;  // Name -> "committed" or the drop reason.
  std::vector<std::vector<std::string>> clear_seals_calls;
  int seal_calls = 0;
  // A default Status counts as success, so the store accepts everything until a test sets one of
  // these, and accepts again once it is set back to OkStatus().
  Status fail_record, fail_clear, fail_seal, fail_list;
};

// One log record: level, message and attributes in their written order.
struct Record {
  std::string level;
  std::string msg;
  std::vector<std::string> keys;
  std::map<std::string, std::string> attrs;  // Strings decoded, others raw.
};

// Turns the JSON log lines into records. A line that does not parse fails the test but is skipped,
// so the records after it can still be checked.
std::vector<Record> Records(const log::MemoryWriter& writer) {
  std::vector<Record> out;
  for (const std::string& line : writer.Lines()) {
    Result<json::Document> doc = json::Parse(line);
    TOLVIN_EXPECT_OK(doc) << line;
    if (!doc.ok()) continue;
    Record r;
    for (const json::Member& m : doc->root().members()) {
      const std::string value =
          m.value.is_string() ? std::string(m.value.AsString()) : std::string(m.value.raw());
      // The time is left out because tests compare the whole key list exactly.
      if (m.key == "time") continue;
      if (m.key == "level") {
        r.level = value;
      } else if (m.key == "msg") {
        r.msg = value;
      } else {
        // An attribute written twice would show up twice here, while the map would keep just its
        // last value; comparing the keys therefore catches duplicates as well as a changed order.
        r.keys.emplace_back(m.key);
        r.attrs[std::string(m.key)] = value;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Matches the full message text and keeps the logged order, so a test can index the result by
// occurrence: element 1 is the second time the message was logged.
std::vector<Record> WithMsg(const std::vector<Record>& records, std::string_view msg) {
  std::vector<Record> out;
  for (const Record& r : records) {
    if (r.msg == msg) out.push_back(r);
  }
  return out;
}

// Takes a copy, so it can sort a temporary or a list the caller still needs in its old order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// GoogleTest builds a new fixture for each test, so the directory, clock, store and log start
// fresh. Within a test they outlive its drainers, which is what carries state from one drainer to
// the next.
class DrainerTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on a directory
  // that could not be made.
  void SetUp() override { TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(dir_)); }

  // A drainer over the spool with the shared store and log, and a removal
  // that fails for the names in fail_remove_.
  std::unique_ptr<Drainer> NewTestDrainer() {
    auto d = std::make_unique<Drainer>(dir_, logger_, clock_);
    // The lambda holds a pointer to the fixture and looks into fail_remove_ on every call. A test
    // can therefore make a removal fail or succeed between passes without building a new drainer.
    d->WithObserver(store_).WithOps({.remove = [this](const fs::path& p) {
      // Counted before the refusal, so failed attempts show up too; the retry and backoff tests
      // depend on that.
      ++remove_calls_[p.filename()];
      if (fail_remove_.contains(p.filename())) return osfs::PathError("remove", p, EBUSY);
      if (::unlink(p.c_str()) != 0) return osfs::PathError("remove", p, errno);
      return OkStatus();
    }});
    return d;
  }

  // Writes a real entry fired at `t` through the hook's writer; its file name.
  std::string PutEntry(Clock::WallTime t, std::string payload = "{}") {
    // The key is made from the firing time and becomes the file name, so sorting names sorts
    // entries by when they fired.
    Entry e{.key = NewKeyAt(t), .tool = "claude-code", .event = "Stop", .payload = payload};
    // A fatal assertion returns without a value and cannot be used in a helper that returns one,
    // so a failed append is noted and the test goes on.
    TOLVIN_EXPECT_OK(Writer(dir_).Append(e));
    return e.key + ".ev";
  }
  // The age counts back from the clock as it stands at the call. With the clock unmoved, entries
  // put 30 s and 10 s ago sort in that order, whichever was written first.
  std::string PutEntryAgo(Clock::Duration ago, std::string payload = "{}") {
    return PutEntry(clock_.WallNow() - ago, std::move(payload));
  }

  // A marker named after a key fired `ago` before now.
  std::string PutMarker(const DropMarker& m, Clock::Duration ago = 5s) {
    Result<std::string> bytes = EncodeDropMarker(m);
    TOLVIN_EXPECT_OK(bytes);
    // The name carries a time of its own, apart from the key inside the marker. The default of 5 s
    // is where the file_age_ms of 5000 in the marker log test comes from.
    const std::string name = NewKeyAt(clock_.WallNow() - ago) + ".drop";
    test::WriteFile(dir_ / name, *bytes, 0600);
    return name;
  }

  std::vector<std::string> Files() const {
    // Lists whatever is in the directory, temporaries and subdirectories included, so an empty
    // result means nothing at all was left. A directory iterator gives no fixed order, hence the
    // sort.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    return Sorted(out);
  }

  // Commits every batch it is given, recording the keys.
  CommitFn Collect(std::vector<std::vector<std::string>>* batches) {
    // Adds one inner list per call, so the result shows where one batch ends and the next begins,
    // and a pass that commits nothing adds nothing. The lambda keeps the pointer, so the vector
    // must outlive its use.
    return [batches](std::vector<Entry> batch) {
      std::vector<std::string> keys;
      // Keys are turned back into file names so that they compare directly with what PutEntry
      // returned.
      for (const Entry& e : batch) keys.push_back(e.key + ".ev");
      batches->push_back(keys);
      return OkStatus();
    };
  }

  // For tests that look at the count, the files or the store but not at the batches. Its commit
  // always succeeds, so an error returned here comes from elsewhere in the pass.
  Result<int> Drain(Drainer& d, int n = 256) {
    std::vector<std::vector<std::string>> ignored;
    return d.DrainBatch(n, Collect(&ignored));
  }

  // Members are initialised in the order they are declared, and later ones use earlier ones: dir_
  // is built from tmp_, and logger_ from writer_ and clock_. Reordering them would read members
  // not yet constructed.
  TempDir tmp_;
  fs::path dir_ = tmp_ / "spool";
  test::FakeClock clock_;
  std::shared_ptr<log::MemoryWriter> writer_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, writer_, clock_);
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  std::set<std::string> fail_remove_;
  std::map<std::string, int> remove_calls_;
};

TEST_F(DrainerTest, MissingOrEmptyDirectoryGivesNothing) {
  // The empty case has to come first: the second round removes the directory, and nothing makes it
  // again.
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "empty");
    if (missing) fs::remove(dir_);
    auto d = NewTestDrainer();
    // The arguments are bytes, entries and age. Caps this tight would evict almost anything, so
    // the pass does run its cap check and still has nothing to drop.
    d->WithCaps(1, 1, 1s);
    bool called = false;
    Result<int> n = d->DrainBatch(256, [&](std::vector<Entry>) {
      called = true;
      return OkStatus();
    });
    TOLVIN_ASSERT_OK(n);
    EXPECT_EQ(*n, 0);
    EXPECT_FALSE(called);
    TOLVIN_ASSERT_OK_AND_ASSIGN(int dropped, d->EnforceCap());
    EXPECT_EQ(dropped, 0);
    EXPECT_FALSE(d->NextRetry().has_value());
    EXPECT_EQ(d->Dir(), dir_);
  }
  EXPECT_TRUE(writer_->Lines().empty());
}

TEST_F(DrainerTest, OffersEntriesInKeyOrderAcrossBatches) {
  // Written in shuffled order: the key, not the writing order, decides.
  std::vector<int> ages(300);
  std::iota(ages.begin(), ages.end(), 1);
  std::shuffle(ages.begin(), ages.end(), std::mt19937(7));
  std::vector<std::string> want;
  for (const int age : ages) want.push_back(PutEntryAgo(std::chrono::seconds(age)));
  std::sort(want.begin(), want.end());
  std::vector<std::vector<std::string>> batches;
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK_AND_ASSIGN(int first, d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(first, 256);
  // 300 entries less the 256 of the first batch leave 44 for the second.
  TOLVIN_ASSERT_OK_AND_ASSIGN(int second, d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(second, 44);
  TOLVIN_ASSERT_OK_AND_ASSIGN(int third, d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(third, 0);

  // Three calls but two batches: the third pass found nothing and did not call the commit function
  // at all.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], std::vector<std::string>(want.begin(), want.begin() + 256));
  EXPECT_EQ(batches[1], std::vector<std::string>(want.begin() + 256, want.end()));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(store_->drops.empty());
  EXPECT_TRUE(store_->seals.empty());
}

TEST_F(DrainerTest, LargeEntriesEndABatchOnceItHoldsItsBytes) {
  // Tool outputs of 3/8 of kBatchMaxBytes, one of 9/8, then a small entry:
  // a batch takes entries until it holds kBatchMaxBytes, the last one taken
  // whole.
  constexpr std::size_t kEighth = Drainer::kBatchMaxBytes / 8;
  // Wraps the filler in a small JSON object, so each payload is a few bytes larger than asked.
  // That does not change which entry takes a batch over its limit.
  const auto output = [](std::size_t bytes) {
    return "{\"out\":\"" + std::string(bytes, 'x') + "\"}";
  };
  std::vector<std::string> want;
  for (int age = 9; age >= 5; --age) {
    want.push_back(PutEntryAgo(std::chrono::seconds(age), output(3 * kEighth)));
  }
  want.push_back(PutEntryAgo(4s, output(9 * kEighth)));
  want.push_back(PutEntryAgo(3s));
  std::vector<std::vector<std::string>> batches;
  auto d = NewTestDrainer();
  // The second batch stands at 6/8 after two entries, still short of the limit, so it takes the
  // 9/8 entry as well and ends at about 15/8. The fourth call finds an empty spool and adds no
  // batch.
  for (int i = 0; i < 4; ++i) TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_TRUE(Files().empty());
  const std::vector<std::vector<std::string>> expected = {
      {want[0], want[1], want[2]},  // 9/8 once the third is in.
      {want[3], want[4], want[5]},  // 6/8, then the 9/8 entry.
      {want[6]},
  };
  EXPECT_EQ(batches, expected);
}

TEST_F(DrainerTest, UndecodableEntryIsCountedAndDeletedWhileItsNeighboursAreBatched) {
  const std::string a = PutEntryAgo(30s);
  const std::string bad = NewKeyAt(clock_.WallNow() - 20s) + ".ev";
  // Valid JSON, but not a header the decoder accepts, so the failure comes from decoding and not
  // from reading the file.
  test::WriteFile(dir_ / bad, "{\"v\":true}\n", 0600);
  const std::string c = PutEntryAgo(10s);

  std::vector<std::vector<std::string>> batches;
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, d->DrainBatch(256, Collect(&batches)));
  // The return value counts entries committed, not files handled: three files went, but one of
  // them was a drop.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{a, c}}));
  EXPECT_TRUE(Files().empty());
  ASSERT_EQ(store_->drops.size(), 1u);
  EXPECT_EQ(store_->drops[0].name, bad);
  EXPECT_EQ(store_->drops[0].reason, "undecodable");
  // Just the prefix is compared, which leaves the decoder free to word the rest of its message.
  EXPECT_TRUE(store_->drops[0].error.starts_with("spool: decode header: "))
      << store_->drops[0].error;
  // RecordDrop put a tombstone under this name, so an empty map shows that ClearSeal followed the
  // removal.
  EXPECT_TRUE(store_->seals.empty()) << "tombstone cleared once the file is gone";

  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, "ERROR");
  EXPECT_EQ(logs[0].msg, "spool: dropping undecodable entry");
  EXPECT_EQ(logs[0].keys, (std::vector<std::string>{"path", "reason", "error"}));
  EXPECT_EQ(logs[0].attrs.at("path"), (dir_ / bad).string());
  EXPECT_EQ(logs[0].attrs.at("reason"), "undecodable");
}

TEST_F(DrainerTest, DropThatCannotBeRecordedKeepsTheEntryAndEndsTheBatch) {
  const std::string a = PutEntryAgo(30s);
  const std::string bad = NewKeyAt(clock_.WallNow() - 20s) + ".ev";
  test::WriteFile(dir_ / bad, "garbage", 0600);
  const std::string c = PutEntryAgo(10s);
  // The store refuses before the entry is deleted. Deleting it anyway would lose a firing that was
  // not counted anywhere.
  store_->fail_record = Status("store: record spool drop \"undecodable\": disk full");

  std::vector<std::vector<std::string>> batches;
  auto d = NewTestDrainer();
  Result<int> n = d->DrainBatch(256, Collect(&batches));
  TOLVIN_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  // The entry before the bad one is still committed. The one after it is not offered, so it keeps
  // its place in the order for the next pass.
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{a}}));
  EXPECT_EQ(Files(), Sorted({bad, c}));
  const auto warn =
      WithMsg(Records(*writer_), "spool: could not record drop; keeping entry for the next pass");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].level, "WARN");
  EXPECT_EQ(warn[0].keys, (std::vector<std::string>{"path", "reason", "error"}));

  // With the store accepting again, the same drainer records the drop, removes the bad file and
  // goes on to the entry behind it. The single drop shows that the refused attempt left no count.
  store_->fail_record = OkStatus();
  batches.clear();
  n = d->DrainBatch(256, Collect(&batches));
  TOLVIN_ASSERT_OK(n);
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{c}}));
  ASSERT_EQ(store_->drops.size(), 1u);
  EXPECT_TRUE(Files().empty());
}

TEST_F(DrainerTest, FailedCommitKeepsEveryFileAndOffersTheSameEntriesFirst) {
  const std::vector<std::string> old = {PutEntryAgo(30s), PutEntryAgo(20s), PutEntryAgo(10s)};
  auto d = NewTestDrainer();
  Result<int> n =
      d->DrainBatch(256, [](std::vector<Entry>) { return Status("store: append batch: full"); });
  ASSERT_THAT(n, testing::Not(test::IsOk()));
  EXPECT_EQ(n.status().message(), "spool: commit batch of 3: store: append batch: full");
  // The ages fall from 30 s to 10 s, so this list is already in name order and needs no sorting.
  EXPECT_EQ(Files(), old);

  const std::string newer = PutEntryAgo(1s);
  std::vector<std::vector<std::string>> batches;
  // Batches of two show the order: the two oldest come again first, then the third together with
  // the newcomer. An entry that failed to commit does not lose its place to later ones.
  n = d->DrainBatch(2, Collect(&batches));
  TOLVIN_ASSERT_OK(n);
  n = d->DrainBatch(2, Collect(&batches));
  TOLVIN_ASSERT_OK(n);
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{old[0], old[1]}, {old[2], newer}}));
  EXPECT_TRUE(store_->seals.empty());
  // A failed commit is returned to the caller and not logged by the drainer as well.
  EXPECT_TRUE(writer_->Lines().empty());
}

// A pass reuses the last listing while the spool changed only by the
// drainer's own removals. Whatever else changes it must show at the next
// pass: an entry that arrives (in key order, though older than those left),
// one another program removes (gone without a drop), and the caps count the
// newcomers.
TEST_F(DrainerTest, EveryPassSeesWhatChangedInTheSpoolSinceTheLastListing) {
  const std::vector<std::string> first = {PutEntryAgo(50s), PutEntryAgo(40s), PutEntryAgo(30s),
                                          PutEntryAgo(20s), PutEntryAgo(10s)};
  auto d = NewTestDrainer();
  std::vector<std::vector<std::string>> batches;
  // These two passes take three of the five entries and leave the last two in the listing, which
  // is where a stale listing could go wrong.
  TOLVIN_ASSERT_OK(d->DrainBatch(2, Collect(&batches)));
  TOLVIN_ASSERT_OK(d->DrainBatch(1, Collect(&batches)));

  // Older than everything left, so it must come out of the next pass ahead of first[3], which an
  // outdated listing would have offered.
  const std::string late = PutEntryAgo(60s);
  TOLVIN_ASSERT_OK(d->DrainBatch(1, Collect(&batches)));
  // Removed from outside the drainer: the entry has to vanish without a drop, a log line or a
  // place in a batch, so the last pass yields first[4] alone.
  fs::remove(dir_ / first[3]);
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                         {first[0], first[1]}, {first[2]}, {late}, {first[4]}}));
  EXPECT_TRUE(store_->drops.empty());
  EXPECT_TRUE(writer_->Lines().empty());

  // Three entries under a cap of three; two more arrive after the listing.
  d->WithCaps(0, 3, 0s);
  const std::vector<std::string> next = {PutEntryAgo(9s), PutEntryAgo(8s), PutEntryAgo(7s)};
  batches.clear();
  TOLVIN_ASSERT_OK(d->DrainBatch(1, Collect(&batches)));
  const std::string x = PutEntryAgo(6s), y = PutEntryAgo(5s);
  // One of the three was committed, then two arrived, so four stand against a cap of three. The
  // oldest left is next[1]; counting without the newcomers would have found two and dropped
  // nothing.
  TOLVIN_ASSERT_OK_AND_ASSIGN(int dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(store_->drops, (std::vector<MemoryStore::Drop>{{next[1], "cap_evicted", ""}}));
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{next[0]}, {next[2], x, y}}));
  EXPECT_TRUE(Files().empty());
}

// The spool path may come to name another directory without the old one
// changing: through a link that is pointed elsewhere, or a directory moved
// away and made anew. The next pass lists the directory the path names.
TEST_F(DrainerTest, APathThatNamesAnotherDirectoryIsListedAfresh) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link retargeted" : "directory moved away");
    // Both rounds share tmp_, so each uses directory names of its own.
    const fs::path a = tmp_ / (link ? "link-a" : "moved-a");
    const fs::path b = tmp_ / (link ? "link-b" : "moved-b");
    const fs::path spool = tmp_ / (link ? "via-link" : "spool-moved");
    TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(link ? a : spool));
    if (link) fs::create_directory_symlink(a, spool);
    std::vector<std::string> old_names;
    for (int i = 3; i > 0; --i) {
      // Keys 30, 20 and 10 s old. The first pass commits the oldest, and the other two stay behind
      // in the directory that is then swapped out.
      Entry e{.key = NewKeyAt(clock_.WallNow() - std::chrono::seconds(10 * i)),
              .tool = "claude-code",
              .event = "Stop",
              .payload = "{}"};
      TOLVIN_ASSERT_OK(Writer(spool).Append(e));
      old_names.push_back(e.key + ".ev");
    }
    Drainer d(spool, logger_, clock_);
    d.WithObserver(store_);
    std::vector<std::vector<std::string>> batches;
    TOLVIN_ASSERT_OK(d.DrainBatch(1, Collect(&batches)));

    if (link) {
      TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(b));
      // Removing a symbolic link takes away the link and not its target, so the old directory
      // keeps its two entries unchanged.
      fs::remove(spool);
      fs::create_directory_symlink(b, spool);
    } else {
      // Moving the directory leaves its contents as they were; the path is then free for a new,
      // empty one.
      fs::rename(spool, a);
      TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(spool));
    }
    Entry fresh{.key = NewKeyAt(clock_.WallNow()), .tool = "claude-code", .event = "Stop"};
    TOLVIN_ASSERT_OK(Writer(spool).Append(fresh));
    TOLVIN_ASSERT_OK(d.DrainBatch(256, Collect(&batches)));
    // The two entries left in the old directory must not appear. A listing kept by path would
    // still hold their names and try to open them in the new directory, where they do not exist.
    EXPECT_EQ(batches,
              (std::vector<std::vector<std::string>>{{old_names[0]}, {fresh.key + ".ev"}}));
    EXPECT_TRUE(store_->drops.empty()) << "no name of the old directory was read";
  }
}

TEST_F(DrainerTest, HalfWrittenTemporaryIsNeverReadAndSweptWhenStale) {
  // The files get their times from the operating system, so the fake wall clock has to start at
  // the real time for their age to come out right.
  clock_.SetWall(std::chrono::system_clock::now());
  const std::string key = NewKeyAt(clock_.WallNow());
  Result<std::string> bytes = Encode(Entry{.key = key, .tool = "codex", .event = "Stop"});
  TOLVIN_ASSERT_OK(bytes);
  // What a hook killed between stage and commit leaves: a whole staged
  // entry, and one cut short.
  Result<fs::path> staged = atomicfile::Stage(dir_ / (key + ".ev"), *bytes, 0600);
  TOLVIN_ASSERT_OK(staged);
  test::WriteFile(dir_ / ".atomicfile-77.tmp", bytes->substr(0, 10), 0600);

  auto d = NewTestDrainer();
  std::vector<std::vector<std::string>> batches;
  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(batches.empty());
  EXPECT_TRUE(store_->drops.empty());
  EXPECT_EQ(Files().size(), 2u) << "young temporaries stay";

  // The sweep runs at most every 10 minutes and takes files 5 minutes old.
  clock_.Advance(6min);
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(Files().size(), 2u) << "the last sweep was only 6 minutes ago";
  clock_.Advance(4min);
  // Ten minutes after the first sweep the next one is due, and both files are then well past five
  // minutes old. At six minutes they were old enough too, but no sweep was due.
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(batches.empty());
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, "ERROR");
  EXPECT_EQ(logs[0].msg, "spool: removed stale temp files; each is a hook firing lost");
  EXPECT_EQ(logs[0].attrs.at("removed"), "2");
  // Each was a firing that never arrived: counted, and only once.
  ASSERT_EQ(store_->drops.size(), 2u);
  for (const auto& drop : store_->drops) EXPECT_EQ(drop.reason, "stale_temp");
  EXPECT_TRUE(store_->seals.empty()) << "tombstones go with the files";
  // Another ten minutes make a further sweep due, which shows that files already swept are not
  // counted a second time.
  clock_.Advance(10min);
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(store_->drops.size(), 2u);
}

// A directory named like an entry can never be read: it is counted as one
// lost firing, logged, and left alone, and neither a later pass nor a
// restart counts it again.
TEST_F(DrainerTest, ADirectoryNamedLikeAnEntryIsCountedOnceAndLeft) {
  const std::string name = NewKeyAt(clock_.WallNow() - 5s) + ".ev";
  // The nested directory makes the outer one non-empty and gives the test something to check: it
  // must still be there after every pass.
  fs::create_directories(dir_ / name / "inside");
  const std::string entry = PutEntryAgo(1s);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first daemon" : "after a restart");
    // The second drainer shares the store and the directory with the first but none of its memory,
    // so it is the tombstone in the store that keeps the count at one.
    auto d = NewTestDrainer();
    std::vector<std::vector<std::string>> batches;
    TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
    // A second pass by the same drainer meets the directory again and must neither count nor offer
    // it.
    TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
    if (run == 0) {
      EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{entry}}));
    }
    ASSERT_EQ(store_->drops.size(), 1u);
    EXPECT_EQ(store_->drops[0].reason, "not_a_file");
    EXPECT_TRUE(fs::is_directory(dir_ / name / "inside"));
  }
  // The log is shared by both runs, so this one line covers all four passes.
  EXPECT_EQ(WithMsg(Records(*writer_),
                    "spool: a directory stands under an entry's name; counted as lost and left")
                .size(),
            1u);
}

// A hook's flusher renames its entry into place after the hook has ended,
// so the entry of the tool's next hook can land first. Entries whose keys
// sort after a temporary named for an entry wait until it lands, or until it
// is older than the hold; earlier ones, and temporaries of anything else, hold
// nothing back.
// After the wall clock stepped back an hour, a temporary staged before the
// step carries a key an hour ahead: the entries behind it are not held for
// the hour.
TEST_F(DrainerTest, ATemporaryFromBeforeABackwardStepHoldsNothing) {
  // The pending key lies 3598 s ahead of the clock and the entry behind it 3599 s. A hold ending
  // five seconds after the pending key would last 3603 s; instead the entry goes out at once and
  // no retry is set.
  const std::string pending = NewKeyAt(clock_.WallNow() + 3600s - 2s);
  const std::string after = PutEntry(clock_.WallNow() + 3600s - 1s);
  Result<std::string> bytes = Encode(Entry{.key = pending, .tool = "codex", .event = "Stop"});
  TOLVIN_ASSERT_OK(bytes);
  test::WriteFile(dir_ / (".atomicfile-" + pending + ".ev.tmp"), *bytes, 0600);
  auto d = NewTestDrainer();
  std::vector<std::vector<std::string>> batches;
  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{after}}));
  EXPECT_EQ(d->NextRetry(), std::nullopt);
}

TEST_F(DrainerTest, EntriesWaitBehindAnEarlierEntryOnItsWay) {
  enum class Then { kLands, kAgesPastTheHold };
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. The name is
    // built later, since the key does not exist until the case runs.
    std::string (*temp)(const std::string& key);  // The temporary's name.
    Then then;
  };
  const Case cases[] = {
      {"lands", [](const std::string& key) { return ".atomicfile-" + key + ".ev.tmp"; },
       Then::kLands},
      {"name taken, lands",
       [](const std::string& key) { return ".atomicfile-" + key + ".ev.4711.tmp"; }, Then::kLands},
      {"ages past the hold",
       [](const std::string& key) { return ".atomicfile-" + key + ".ev.tmp"; },
       Then::kAgesPastTheHold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same directory, and the last case leaves its temporary behind on purpose,
    // so each one starts by clearing it.
    for (const std::string& f : Files()) fs::remove(dir_ / f);
    // Three firings one second apart, with the middle one still a temporary. The first may go; the
    // last has to wait, or the store would receive it ahead of the firing before it.
    const std::string before = PutEntryAgo(3s);
    const std::string pending = NewKeyAt(clock_.WallNow() - 2s);
    const std::string after = PutEntryAgo(1s);
    Result<std::string> bytes = Encode(Entry{.key = pending, .tool = "codex", .event = "Stop"});
    TOLVIN_ASSERT_OK(bytes);
    const fs::path temp = dir_ / c.temp(pending);
    test::WriteFile(temp, *bytes, 0600);

    auto d = NewTestDrainer();
    std::vector<std::vector<std::string>> batches;
    TOLVIN_ASSERT_OK_AND_ASSIGN(int n, d->DrainBatch(256, Collect(&batches)));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{before}}));
    // The hold ends five seconds after the pending entry's key.
    EXPECT_EQ(d->NextRetry(), std::optional(clock_.Now() + 3s));
    TOLVIN_ASSERT_OK_AND_ASSIGN(n, d->DrainBatch(256, Collect(&batches)));
    EXPECT_EQ(n, 0) << "still held";

    batches.clear();
    if (c.then == Then::kLands) {
      // The rename is how an entry lands. The next pass then offers both in key order, without
      // waiting for the hold to run out.
      fs::rename(temp, dir_ / (pending + ".ev"));
      TOLVIN_ASSERT_OK_AND_ASSIGN(n, d->DrainBatch(256, Collect(&batches)));
      EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{pending + ".ev", after}}));
      EXPECT_EQ(Files(), std::vector<std::string>{});
    } else {
      // One nanosecond short of the end the entry is still held, and the nanosecond after that
      // releases it. The pair fixes the boundary exactly.
      clock_.Advance(3s - 1ns);
      TOLVIN_ASSERT_OK_AND_ASSIGN(n, d->DrainBatch(256, Collect(&batches)));
      EXPECT_EQ(n, 0) << "held to the end of the hold";
      clock_.Advance(1ns);
      TOLVIN_ASSERT_OK_AND_ASSIGN(n, d->DrainBatch(256, Collect(&batches)));
      // The waiting entry goes out alone. The temporary is not read even now, although it holds a
      // complete entry.
      EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{after}}));
      EXPECT_EQ(Files(), std::vector<std::string>{temp.filename().string()})
          << "left for the sweep";
    }
    EXPECT_EQ(d->NextRetry(), std::nullopt);
  }

  // Temporaries that are no entry's on its way: a marker's, a random name,
  // a name that holds no key, a directory.
  for (const std::string& f : Files()) fs::remove_all(dir_ / f);
  const std::string key = NewKeyAt(clock_.WallNow() - 2s);
  // In order: a key without the entry suffix, a marker's temporary, a bare number, an empty key,
  // and a key with a letter in front. A pass that took any of them for a pending entry would hold
  // back the entry behind it.
  for (const std::string& name : std::vector<std::string>{
           ".atomicfile-" + key + ".tmp", ".atomicfile-" + key + ".drop.tmp", ".atomicfile-77.tmp",
           ".atomicfile-.ev.tmp", ".atomicfile-x" + key + ".ev.tmp"}) {
    test::WriteFile(dir_ / name, "{}", 0600);
  }
  // Has exactly the name a pending entry would have, so it is being a directory that rules it out.
  fs::create_directory(dir_ / (".atomicfile-" + key + ".ev.tmp"));
  const std::string entry = PutEntryAgo(1s);
  auto d = NewTestDrainer();
  std::vector<std::vector<std::string>> batches;
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{entry}}));
  EXPECT_EQ(d->NextRetry(), std::nullopt);
}

// The hook's temporary is named after its entry, and a name already taken
// (the first temporary is left in place) still gives one the drainer reads as
// that entry's.
TEST_F(DrainerTest, TheHooksTemporaryIsNamedAfterItsEntry) {
  const std::string key = NewKeyAt(clock_.WallNow() - 1s);
  const fs::path target = dir_ / (key + ".ev");
  // Static, because the callback below captures nothing and can still name a static variable.
  static fs::path written;
  // The first round leaves its temporary in place, so the second finds the plain name taken and
  // gets one with a number added. The empty string marks that second round, which is matched by
  // pattern because the number is not fixed.
  for (const std::string& want : {".atomicfile-" + key + ".ev.tmp", std::string()}) {
    written.clear();
    TOLVIN_ASSERT_OK_AND_ASSIGN(
        fs::path temp, atomicfile::StageWatched(target, "x", 0600, [](const fs::path& t, int fd) {
          written = t;
          // Descriptors 0 to 2 are the standard streams, so a file opened for the entry should lie
          // above them.
          EXPECT_GT(fd, 2);
        }));
    EXPECT_EQ(written, temp);
    if (want.empty()) {
      EXPECT_THAT(temp.filename().string(),
                  ::testing::MatchesRegex(
                      "\\.atomicfile-[0-9]+-[0-9a-f]+-[0-9a-f]{8}\\.ev\\.[0-9]+\\.tmp"));
    } else {
      EXPECT_EQ(temp.filename(), want);
    }
    // Compares the key and its three-character suffix and nothing after them, so the check holds
    // for the plain name and for the numbered one.
    EXPECT_EQ(atomicfile::NamedTempTarget(temp.filename().native()).substr(0, key.size() + 3),
              key + ".ev");
  }
}

TEST_F(DrainerTest, CommittedEntryThatCannotBeRemovedIsSealedAndNeverOfferedAgain) {
  const std::string stuck = PutEntryAgo(30s);
  const std::string other = PutEntryAgo(20s);
  fail_remove_.insert(stuck);

  std::vector<std::vector<std::string>> batches;
  {
    // The block ends this drainer's life, so whatever the next one knows about the stuck entry has
    // to come from the store.
    auto d = NewTestDrainer();
    TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
    // Five more passes retry the removal. None of them may offer the entry again, write its seal
    // again or log it again.
    for (int i = 0; i < 5; ++i) TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  }
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{stuck, other}}));
  EXPECT_EQ(Files(), std::vector<std::string>{stuck});
  EXPECT_EQ(store_->seals, (std::map<std::string, std::string>{{stuck, "committed"}}));
  EXPECT_EQ(store_->seal_calls, 1) << "a persisted seal is written once";
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u) << "logged once, however often the removal is retried";
  EXPECT_EQ(logs[0].level, "ERROR");
  EXPECT_EQ(logs[0].msg,
            "spool: entry committed but removal failed; sealing to avoid reprocessing");
  EXPECT_EQ(logs[0].keys, (std::vector<std::string>{"path", "error"}));

  // A restarted worker's drainer is seeded from the store and never offers it.
  const std::string later = PutEntryAgo(10s);
  auto d = NewTestDrainer();
  batches.clear();
  // The stuck file is older than the new entry and would come first in the batch if the seal in
  // the store were not loaded.
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{later}}));
  EXPECT_EQ(Records(*writer_).size(), 1u);

  // Once the file can go, a retry deletes it and clears its seal.
  fail_remove_.clear();
  // The retry at this pass succeeds, so the file and its seal go together. The batch count stays
  // at one: removing a sealed entry does not offer it.
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(store_->seals.empty());
  EXPECT_EQ(batches.size(), 1u);
}

// The operating system's own removal (no test seam): a batch's files go, and
// one the kernel refuses to remove is sealed as with any other failure.
TEST_F(DrainerTest, OperatingSystemRemovalSealsAFileItCannotRemove) {
  const std::string a = PutEntryAgo(30s), stuck = PutEntryAgo(20s), c = PutEntryAgo(10s);
  // Setting the attribute can fail, depending on the file system and the rights of the user, and
  // without it the removal cannot be made to fail this way.
  if (!test::SetImmutable(dir_ / stuck, true)) GTEST_SKIP() << "no immutable attribute here";
  // Clears the attribute when the test leaves early through a failed assertion. Otherwise the
  // temporary directory could not be deleted.
  struct Unset {
    fs::path path;
    ~Unset() { test::SetImmutable(path, false); }
  } unset{dir_ / stuck};

  // Built without WithOps, unlike NewTestDrainer, so the drainer uses its own removal and
  // fail_remove_ has no part in this test.
  auto d = std::make_unique<Drainer>(dir_, logger_, clock_);
  d->WithObserver(store_);
  std::vector<std::vector<std::string>> batches;
  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, d->DrainBatch(256, Collect(&batches)));
  // All three were committed; the count says nothing about whether their files could be removed.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Files(), std::vector<std::string>{stuck});
  EXPECT_EQ(store_->seals, (std::map<std::string, std::string>{{stuck, "committed"}}));
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].msg,
            "spool: entry committed but removal failed; sealing to avoid reprocessing");
  EXPECT_EQ(logs[0].attrs.at("path"), (dir_ / stuck).string());
  EXPECT_EQ(logs[0].attrs.at("error"),
            "remove " + (dir_ / stuck).string() + ": operation not permitted");

  // Never offered again while it stays; removed by a retry once it can go.
  const std::string later = PutEntryAgo(5s);
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  // Cleared between two passes: the first still meets a file it cannot remove and offers the later
  // entry, the second removes the file and clears the seal.
  ASSERT_TRUE(test::SetImmutable(dir_ / stuck, false));
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{a, stuck, c}, {later}}));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(store_->seals.empty());
}

TEST_F(DrainerTest, SeedingClearsTombstonesOfGoneFilesAndHoldsPresentOnes) {
  const std::string held = PutEntryAgo(30s);
  const std::string fresh = PutEntryAgo(20s);
  // A name that is not a plain file name must never be joined to the spool.
  test::WriteFile(tmp_ / "outside.ev", "keep", 0600);
  // Three kinds of seal: one whose file is present, one whose file is gone, and one whose name
  // climbs out of the spool. The first must be held, and the other two cleared without touching a
  // file.
  store_->seals = {{held, "cap_evicted"}, {"gone.ev", "undecodable"}, {"../outside.ev", "x"}};
  fail_remove_.insert(held);

  auto d = NewTestDrainer();
  std::vector<std::vector<std::string>> batches;
  // Three passes but one ClearSeals call: the seeding happens once for this drainer, not at each
  // pass.
  for (int i = 0; i < 3; ++i) TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{fresh}}));
  EXPECT_EQ(store_->clear_seals_calls,
            (std::vector<std::vector<std::string>>{{"../outside.ev", "gone.ev"}}));
  EXPECT_TRUE(store_->drops.empty()) << "seeding counts nothing";
  // The held entry keeps its drop reason. Sealing it again would overwrite that with "committed".
  EXPECT_EQ(store_->seals, (std::map<std::string, std::string>{{held, "cap_evicted"}}));
  EXPECT_TRUE(fs::exists(tmp_ / "outside.ev"));
  // Removals are counted by file name alone, so an attempt on the outside file would show up under
  // this key.
  EXPECT_EQ(remove_calls_.count("outside.ev"), 0u);

  fail_remove_.clear();
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(store_->seals.empty());
  EXPECT_EQ(batches.size(), 1u) << "a tombstoned entry is deleted, never offered";
}

TEST_F(DrainerTest, SealLoadFailureFailsTheCallAndIsRetried) {
  const std::string e = PutEntryAgo(1s);
  store_->fail_list = Status("store: list spool seals: closed");
  auto d = NewTestDrainer();
  // Draining and cap enforcement both need the seals first. Going on without them could offer an
  // entry that was already committed.
  for (const bool enforce : {false, true}) {
    Result<int> n = enforce ? d->EnforceCap() : Drain(*d);
    ASSERT_THAT(n, testing::Not(test::IsOk()));
    EXPECT_EQ(n.status().message(), "spool: load drop tombstones: store: list spool seals: closed");
    // The added prefix changes the message but not the identity of the error, so a caller can
    // still test for the store's own failure.
    EXPECT_TRUE(n.status().Is(store_->fail_list));
  }
  EXPECT_EQ(Files(), std::vector<std::string>{e});
  // The same drainer recovers: a failed load is not remembered as done, so the next call loads the
  // seals and drains as usual.
  store_->fail_list = OkStatus();
  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, Drain(*d));
  EXPECT_EQ(n, 1);
}

TEST_F(DrainerTest, CapsEvictOldestFirstAndCountEachDrop) {
  struct Case {
    std::string name = {};
    std::int64_t max_bytes = 0;
    int max_entries = 0;
    Clock::Duration max_age{0};
    // How long ago each entry arrived, oldest first; 0 means a name without
    // a time (which arrives with the oldest).
    std::vector<Clock::Duration> ages = {};
    // Names which entries go as well as how many, since the first ones in arrival order are the
    // ones expected to be dropped.
    int want_dropped = 0;
  };
  constexpr Clock::Duration kNoTime{0};
  // "bytes at the cap" goes 500, 400, then 300, which is not over 300, so two go. "count and age
  // together" is two over its count of three, and the 400 s left as the oldest is within 600 s. An
  // untimed entry that sorts first stops the age walk, so the two over-age entries behind it stay.
  const std::vector<Case> cases = {
      {.name = "count over by one",
       .max_entries = 4,
       .ages = {50s, 40s, 30s, 20s, 10s},
       .want_dropped = 1},
      {.name = "count at the cap", .max_entries = 5, .ages = {50s, 40s, 30s, 20s, 10s}},
      // Each file is 100 bytes: 500 > 250, 400 > 250, 300 > 250, then 200.
      {.name = "bytes", .max_bytes = 250, .ages = {50s, 40s, 30s, 20s, 10s}, .want_dropped = 3},
      {.name = "bytes at the cap",
       .max_bytes = 300,
       .ages = {50s, 40s, 30s, 20s, 10s},
       .want_dropped = 2},
      {.name = "age strictly older",
       .max_age = 600s,
       .ages = {1000s, 601s, 600s, 10s},
       .want_dropped = 2},
      {.name = "count and age together",
       .max_entries = 3,
       .max_age = 600s,
       .ages = {1000s, 500s, 400s, 300s, 10s},
       .want_dropped = 2},
      {.name = "untimed oldest is never over age", .max_age = 600s, .ages = {kNoTime, 1000s, 900s}},
      {.name = "untimed last", .max_age = 600s, .ages = {1000s, 900s, kNoTime}, .want_dropped = 2},
      {.name = "no caps", .ages = {1000s, 900s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(dir_));
    writer_ = std::make_shared<log::MemoryWriter>();
    logger_ = std::make_shared<log::Logger>(log::Level::kDebug, true, writer_, clock_);
    store_ = std::make_shared<MemoryStore>();
    std::vector<std::string> names;
    // Each entry arrives in its own pass of a drainer whose caps never
    // apply, the clock moving on between them: an entry's age runs from
    // when a pass first lists it.
    auto d = NewTestDrainer();
    d->WithCaps(0, 1 << 30, 0s);
    Clock::Duration oldest{0};
    for (const Clock::Duration a : c.ages) oldest = std::max(oldest, a);
    Clock::Duration waited{0};
    // For ages of 50, 40, 30, 20 and 10 s the clock stays put for the first entry and moves 10 s
    // before each of the others. The last 10 s come after the loop, so at the check the entries
    // have waited exactly their listed ages.
    for (std::size_t i = 0; i < c.ages.size(); ++i) {
      const Clock::Duration age = c.ages[i] == kNoTime ? oldest : c.ages[i];
      clock_.Advance(oldest - age - waited);
      waited = oldest - age;
      // Untimed names sort where their letter puts them: "-" before digits,
      // "z" after.
      const std::string name = c.ages[i] == kNoTime ? (i == 0 ? "-untimed.ev" : "z-untimed.ev")
                                                    : NewKeyAt(clock_.WallNow()) + ".ev";
      test::WriteFile(dir_ / name, std::string(100, 'x'), 0600);
      names.push_back(name);
      TOLVIN_ASSERT_OK(d->EnforceCap());
    }
    clock_.Advance(oldest - waited);
    // The real caps are set after the last arrival, so all evictions fall into the one pass that
    // is checked.
    d->WithCaps(c.max_bytes, c.max_entries, c.max_age);
    TOLVIN_ASSERT_OK_AND_ASSIGN(int dropped, d->EnforceCap());
    EXPECT_EQ(dropped, c.want_dropped);

    // Names are in arrival order with the oldest first, so the expected drops are simply the front
    // of the list.
    std::vector<MemoryStore::Drop> want_drops;
    for (int i = 0; i < c.want_dropped; ++i) want_drops.push_back({names[i], "cap_evicted", ""});
    EXPECT_EQ(store_->drops, want_drops);
    EXPECT_EQ(Files(),
              Sorted(std::vector<std::string>(names.begin() + c.want_dropped, names.end())));
    EXPECT_TRUE(store_->seals.empty());
    const auto logs = Records(*writer_);
    if (c.want_dropped == 0) {
      EXPECT_TRUE(logs.empty());
    } else {
      // A pass logs one line with the number dropped, not one line per entry. The single drops are
      // visible in the store.
      ASSERT_EQ(logs.size(), 1u);
      EXPECT_EQ(logs[0].level, "ERROR");
      EXPECT_EQ(logs[0].msg, "spool: dropped oldest entries over cap");
      EXPECT_EQ(logs[0].keys, (std::vector<std::string>{"dropped", "reason"}));
      EXPECT_EQ(logs[0].attrs.at("dropped"), std::to_string(c.want_dropped));
      EXPECT_EQ(logs[0].attrs.at("reason"), "cap_evicted");
    }
  }
}

// The age cap measures from arrival on the monotonic clock: entries whose
// keys the wall clock makes an hour old (a step forward, or a backlog found
// at start) are not evicted, however the wall clock steps, until they have
// waited past the cap themselves.
TEST_F(DrainerTest, AWallClockStepNeverEvicts) {
  const std::vector<std::string> names = {PutEntryAgo(3600s), PutEntryAgo(3599s)};
  auto d = NewTestDrainer();
  d->WithCaps(0, 0, 600s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(int dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 0);
  // Moves the wall clock alone. By their keys the entries are now more than a day old, yet by
  // waiting time no time has passed.
  clock_.SetWall(clock_.WallNow() + 24h);  // A step forward of a day.
  TOLVIN_ASSERT_OK_AND_ASSIGN(dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 0);
  clock_.Advance(599s);
  // Fired and listed now, so its waiting time starts 599 s after that of the first two. It must
  // stay when they go.
  const std::string young = PutEntryAgo(0s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 0);
  clock_.Advance(2s);  // The first two have now waited 601 s; the third 2 s.
  TOLVIN_ASSERT_OK_AND_ASSIGN(dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(store_->drops, (std::vector<MemoryStore::Drop>{{names[0], "cap_evicted", ""},
                                                           {names[1], "cap_evicted", ""}}));
  EXPECT_EQ(Files(), std::vector<std::string>{young});

  // A new drainer (a restart) counts the entries it finds as arriving now.
  auto again = NewTestDrainer();
  again->WithCaps(0, 0, 600s);
  // The clock moves before the new drainer's first pass. The file is an hour old by then, but its
  // waiting time starts at that pass, so the 600 s cap does not touch it.
  clock_.Advance(3600s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(dropped, again->EnforceCap());
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(Files(), std::vector<std::string>{young});
}

TEST_F(DrainerTest, EntryCapOfTwentyThousandDropsTheOneOldest) {
  std::vector<std::string> names;
  for (int i = 0; i < 20001; ++i) {
    // Firing times run from 20001 s ago down to 1 s ago, so names[0] is the oldest and the one to
    // be dropped.
    names.push_back(NewKeyAt(clock_.WallNow() - std::chrono::seconds(20001 - i)) + ".ev");
    test::WriteFile(dir_ / names.back(), "x", 0600);
  }
  auto d = NewTestDrainer();
  // The files hold one byte each and come nowhere near 128 MiB, so the entry count alone decides.
  // 20001 is one over the cap.
  d->WithCaps(128 << 20, 20000, 0s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(int dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(store_->drops, (std::vector<MemoryStore::Drop>{{names[0], "cap_evicted", ""}}));
  EXPECT_FALSE(fs::exists(dir_ / names[0]));
  EXPECT_TRUE(fs::exists(dir_ / names[1]));
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].attrs.at("dropped"), "1");
}

TEST_F(DrainerTest, CapPassesReadEachEntrysSizeOnceAndStillEnforceTheByteCap) {
  const std::vector<std::string> names = {PutEntryAgo(50s), PutEntryAgo(40s), PutEntryAgo(30s),
                                          PutEntryAgo(20s)};
  std::map<std::string, int> stats;
  auto d = NewTestDrainer();
  // Counts each look at a file's size by name. A lookup repeated on a later pass would raise the
  // count above 1.
  d->WithCaps(1 << 20, 0, 0s).WithOps({.stat = [&stats](const fs::path& p) -> Result<FileInfo> {
    ++stats[p.filename()];
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return osfs::PathError("lstat", p, errno);
    return FileInfo{.size = st.st_size, .mtime = {}};
  }});
  // One entry per pass: every pass enforces the caps over the whole spool.
  std::vector<std::vector<std::string>> batches;
  // The first pass weighs four entries and the second the three that are left, so the two newest
  // are weighed twice but read once.
  for (int i = 0; i < 2; ++i) TOLVIN_ASSERT_OK(d->DrainBatch(1, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{names[0]}, {names[1]}}));
  EXPECT_EQ(stats, (std::map<std::string, int>{
                       {names[0], 1}, {names[1], 1}, {names[2], 1}, {names[3], 1}}));

  // The sizes kept are the files' own: a cap just under the two left drops
  // the older one, and a newcomer is read once more.
  const std::string young = PutEntryAgo(10s);
  const auto size = [this](const std::string& n) {
    return static_cast<std::int64_t>(fs::file_size(dir_ / n));
  };
  // One byte less than the three files together, so the total is over by one byte and dropping the
  // oldest is enough. If a remembered size were wrong, the number dropped would differ.
  d->WithCaps(size(names[2]) + size(names[3]) + size(young) - 1, 0, 0s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(int dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(store_->drops, (std::vector<MemoryStore::Drop>{{names[2], "cap_evicted", ""}}));
  EXPECT_EQ(Files(), Sorted(std::vector<std::string>{names[3], young}));
  EXPECT_EQ(stats[names[2]], 1);
  EXPECT_EQ(stats[names[3]], 1);
  EXPECT_EQ(stats[young], 1);
}

// Over a listing the watch keeps, a cap pass totals the spool once and takes
// each removal out of that total; it must decide exactly as a drainer that
// lists and totals the directory afresh every pass.
TEST_F(DrainerTest, CapPassesOverAKeptListingDecideAsFreshListingsDo) {
  struct Step {
    // Zero makes a step a bare EnforceCap call; any other number drains a batch of at most that
    // many.
    int batch = 0;                 // A DrainBatch of this many; 0: EnforceCap.
    std::vector<int> arrive = {};  // Entries fired this many seconds ago, put first.
    std::vector<int> stuck = {};   // Entries (by arrival) whose removal fails from here.
    bool unstick = false;          // Removals succeed again from here.
    Clock::Duration wait{0};       // The clock moves on this much first.
  };
  struct Case {
    std::string name;
    std::int64_t max_bytes;  // In units of 1,000 bytes (an entry holds one to three); 0: off.
    int max_entries;
    Clock::Duration max_age;
    std::vector<Step> steps;
  };
  // In the first case six entries meet a cap of two: the four oldest are evicted before the batch
  // takes the fifth. In the last case the cap of 18 takes entries 0 and 1, the first batch takes 2
  // to 4 and the second 5 to 7, where 6 cannot be removed and stays sealed amid the gap.
  const std::vector<Case> cases = {
      {"entry cap",
       0,
       2,
       0s,
       {{.batch = 1, .arrive = {60, 50, 40, 30, 20, 10}}, {.batch = 1}, {.batch = 1}, {}}},
      {"byte cap",
       7,
       0,
       0s,
       {{.batch = 1, .arrive = {60, 50, 40, 30, 20, 10}}, {.batch = 1}, {}, {.batch = 2}}},
      {"age cap",
       0,
       0,
       600s,
       {{.batch = 2, .arrive = {900, 800, 700, 500, 400, 300}},
        {.batch = 1, .arrive = {20, 10}, .wait = 601s},
        {.batch = 2}}},
      {"arrivals between passes",
       0,
       4,
       0s,
       {{.batch = 1, .arrive = {60, 50, 40, 30, 20}},
        {.batch = 1, .arrive = {55, 15}},
        {},
        {.batch = 1}}},
      {"stuck oldest, then removable",
       0,
       2,
       0s,
       {{.batch = 1, .arrive = {60, 50, 40, 30, 20, 10}, .stuck = {1}},
        {},
        {.batch = 1},
        {.unstick = true},
        {.batch = 1},
        {}}},
      {"a large backlog drained in batches",
       0,
       590,
       0s,
       {{.batch = 100, .arrive = std::vector<int>(600, 0)},
        {.batch = 100},
        {.batch = 100},
        {.batch = 100},
        {.batch = 100},
        {.batch = 100},
        {}}},
      // The kept listing steps over each batch's removals; a sealed entry
      // amid them, removed later, is taken out where it stands.
      {"a drain past a stuck entry, then its removal",
       0,
       18,
       0s,
       {{.batch = 3,
         .arrive = {200, 190, 180, 170, 160, 150, 140, 130, 120, 110,
                    100, 90,  80,  70,  60,  50,  40,  30,  20,  10},
         .stuck = {6}},
        {.batch = 3},
        {.batch = 3},
        {.unstick = true},
        {.batch = 3},
        {.batch = 3, .arrive = {5, 4}},
        {.batch = 3},
        {.batch = 3},
        {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the case, found from its address in the vector, gives every case directories of
    // its own.
    const fs::path kept_dir = tmp_ / ("kept-" + std::to_string(&c - cases.data()));
    const fs::path fresh_dir = tmp_ / ("fresh-" + std::to_string(&c - cases.data()));
    TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(kept_dir));
    TOLVIN_ASSERT_OK(osfs::EnsurePrivateDir(fresh_dir));
    std::set<std::string> stuck;
    // Both drainers use this one function, and names are the same in both directories, so a
    // removal fails for both or for neither.
    const auto remove = [&stuck](const fs::path& p) {
      if (stuck.contains(p.filename())) return osfs::PathError("remove", p, EBUSY);
      if (::unlink(p.c_str()) != 0) return osfs::PathError("remove", p, errno);
      return OkStatus();
    };
    // Separate stores let the two sets of drops and seals be compared. With a shared one, a drop
    // made by just one drainer could not be traced to it.
    auto kept_store = std::make_shared<MemoryStore>();
    auto fresh_store = std::make_shared<MemoryStore>();
    Drainer kept(kept_dir, logger_, clock_);
    kept.WithObserver(kept_store).WithOps({.remove = remove});
    Drainer fresh(fresh_dir, logger_, clock_);
    // A listing of its own is never watched: every pass lists and totals.
    fresh.WithObserver(fresh_store).WithOps({.list = osfs::ListDir, .remove = remove});
    const std::int64_t unit = 1000;
    const std::int64_t max_bytes = c.max_bytes * unit;
    kept.WithCaps(max_bytes, c.max_entries, c.max_age);
    fresh.WithCaps(max_bytes, c.max_entries, c.max_age);

    std::vector<std::string> arrived;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      clock_.Advance(step.wait);
      // Payloads go round in sizes of 1000, 2000 and 3000 bytes, the two quotes included: the
      // first arrival gets 1000, the fourth 1000 again.
      for (const int ago : step.arrive) {
        // Payloads of one to three units, so that the byte cap counts sizes.
        const std::string payload =
            "\"" + std::string(unit * (1 + arrived.size() % 3) - 2, 'x') + "\"";
        // One key is used for both directories. Calling NewKeyAt separately for each could give
        // different names, and the batches could then not be compared.
        Entry e{.key = NewKeyAt(clock_.WallNow() - std::chrono::seconds(ago)),
                .tool = "claude-code",
                .event = "Stop",
                .payload = payload};
        TOLVIN_ASSERT_OK(Writer(kept_dir).Append(e));
        TOLVIN_ASSERT_OK(Writer(fresh_dir).Append(e));
        arrived.push_back(e.key + ".ev");
      }
      // Indexes count all arrivals of the case so far, not those of this step, so an earlier entry
      // can become stuck later on.
      for (const int k : step.stuck) stuck.insert(arrived[k]);
      if (step.unstick) stuck.clear();
      std::vector<std::vector<std::string>> kept_batches, fresh_batches;
      if (step.batch > 0) {
        Result<int> a = kept.DrainBatch(step.batch, Collect(&kept_batches));
        Result<int> b = fresh.DrainBatch(step.batch, Collect(&fresh_batches));
        TOLVIN_ASSERT_OK(a);
        TOLVIN_ASSERT_OK(b);
        EXPECT_EQ(*a, *b);
      } else {
        Result<int> a = kept.EnforceCap();
        Result<int> b = fresh.EnforceCap();
        TOLVIN_ASSERT_OK(a);
        TOLVIN_ASSERT_OK(b);
        EXPECT_EQ(*a, *b);
      }
      // Compared after every step and not just at the end, so a difference is reported at the step
      // that caused it.
      EXPECT_EQ(kept_batches, fresh_batches);
      EXPECT_EQ(kept_store->drops, fresh_store->drops);
      EXPECT_EQ(kept_store->seals, fresh_store->seals);
      std::vector<std::string> kept_files, fresh_files;
      for (const auto& e : fs::directory_iterator(kept_dir))
        kept_files.push_back(e.path().filename());
      for (const auto& e : fs::directory_iterator(fresh_dir))
        fresh_files.push_back(e.path().filename());
      EXPECT_EQ(Sorted(kept_files), Sorted(fresh_files));
    }
    // Guards the cases themselves: where nothing is evicted, the two drainers would agree without
    // having been tested.
    EXPECT_FALSE(kept_store->drops.empty()) << "every case evicts";
  }
}

TEST_F(DrainerTest, DrainEvictsBeforeBatchingAndNeverOffersEvictedEntries) {
  const std::string old = PutEntryAgo(10s);
  auto d = NewTestDrainer();
  d->WithCaps(0, 0, 600s);
  // An entry's age runs from the first pass that lists it. Without this call the old entry would
  // count as arriving in the pass below and not be evicted.
  TOLVIN_ASSERT_OK(d->EnforceCap());  // The old one arrives.
  clock_.Advance(601s);
  const std::string young = PutEntryAgo(10s);
  std::vector<std::vector<std::string>> batches;
  // The batch limit leaves room for both entries, so the old one is missing because the cap pass
  // inside DrainBatch ran before the batch was put together.
  Result<int> n = d->DrainBatch(256, Collect(&batches));
  TOLVIN_ASSERT_OK(n);
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{young}}));
  EXPECT_EQ(store_->drops, (std::vector<MemoryStore::Drop>{{old, "cap_evicted", ""}}));
}

TEST_F(DrainerTest, UnrecordableEvictionStopsTheWalk) {
  const std::string a = PutEntryAgo(30s), b = PutEntryAgo(20s), c = PutEntryAgo(10s);
  store_->fail_record = Status("store: closed");
  auto d = NewTestDrainer();
  // Three entries against a cap of one call for two evictions. The refusal at the first ends the
  // walk, which is why one warning is logged and not two.
  d->WithCaps(0, 1, 0s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(int dropped, d->EnforceCap());
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(Files(), Sorted({a, b, c}));
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].msg, "spool: could not record drop; keeping entry for the next pass");
  EXPECT_EQ(logs[0].attrs.at("reason"), "cap_evicted");
}

TEST_F(DrainerTest, StuckOldestEntryStopsEvictionAndKeepsNewerOnes) {
  const std::string sealed = PutEntryAgo(60s);
  fail_remove_.insert(sealed);
  auto d = NewTestDrainer();
  // The entry is committed but its file stays, so it remains in the directory and counts towards
  // the cap set below.
  TOLVIN_ASSERT_OK(Drain(*d));  // Committed, not removable: sealed.
  const std::string undeletable = PutEntryAgo(50s);
  fail_remove_.insert(undeletable);
  const std::vector<std::string> newer = {PutEntryAgo(40s), PutEntryAgo(30s), PutEntryAgo(20s)};

  d->WithCaps(0, 1, 0s);
  // Five files stand against a cap of one. The walk starts at the oldest, retries its removal,
  // fails and stops, so nothing newer is sacrificed for a file that cannot go.
  Result<int> dropped = d->EnforceCap();
  TOLVIN_ASSERT_OK(dropped);
  EXPECT_EQ(*dropped, 0) << "a sealed entry's retry is no new drop";
  EXPECT_EQ(Files().size(), 5u);

  // With the sealed one gone, the next oldest is dropped (counted once) but
  // cannot be removed either: it is sealed and eviction stops again.
  fail_remove_.erase(sealed);
  // The sealed entry now goes without being counted, since it was committed. The next oldest is
  // recorded as a drop, its removal fails, and the walk stops there with a result of 1.
  dropped = d->EnforceCap();
  TOLVIN_ASSERT_OK(dropped);
  EXPECT_EQ(*dropped, 1);
  EXPECT_EQ(Files(), Sorted({undeletable, newer[0], newer[1], newer[2]}));
  dropped = d->EnforceCap();
  TOLVIN_ASSERT_OK(dropped);
  EXPECT_EQ(*dropped, 0);
  EXPECT_EQ(store_->drops, (std::vector<MemoryStore::Drop>{{undeletable, "cap_evicted", ""}}));

  const auto logs = Records(*writer_);
  const auto stuck =
      WithMsg(logs, "spool: cap eviction stuck on oldest entry; leaving newer entries");
  // One warning for each of the three cap passes: the first names the sealed entry, the next two
  // the undeletable one.
  ASSERT_EQ(stuck.size(), 3u);
  EXPECT_EQ(stuck[0].level, "WARN");
  EXPECT_EQ(stuck[0].attrs.at("path"), (dir_ / sealed).string());
  EXPECT_EQ(stuck[1].attrs.at("path"), (dir_ / undeletable).string());
  EXPECT_EQ(
      WithMsg(logs, "spool: dropped entry could not be removed; sealing to avoid reprocessing")
          .size(),
      1u);
  // The dropped entry's tombstone is its seal: never re-offered, never
  // sealed again as committed.
  std::vector<std::vector<std::string>> batches;
  // The cap is still one, yet all three newer entries are delivered: eviction stops at the stuck
  // entry, and the batch passes over it.
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{newer}));
  EXPECT_EQ(store_->seals, (std::map<std::string, std::string>{{undeletable, "cap_evicted"}}));
}

TEST_F(DrainerTest, MarkersAreCountedAtMost64APass) {
  // 65 markers are one more than a pass handles, so the first pass leaves exactly one for the
  // second.
  for (int i = 0; i < 65; ++i) {
    PutMarker({.key = "k", .tool = "t", .event = "e", .attempts = 1, .error = "boom"},
              std::chrono::seconds(100 - i));
  }
  const std::string entry = PutEntryAgo(1s);
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, Drain(*d));
  // Markers are not entries and do not show up in the returned count.
  EXPECT_EQ(n, 1) << "markers do not hold up the batch";
  EXPECT_EQ(store_->drops.size(), 64u);
  EXPECT_EQ(Files().size(), 1u);
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(store_->drops.size(), 65u);
  EXPECT_TRUE(Files().empty());
  for (const auto& drop : store_->drops) {
    EXPECT_EQ(drop.reason, "hook_write");
    EXPECT_EQ(drop.error, "boom");
  }
  EXPECT_TRUE(store_->seals.empty()) << "markers leave no tombstone";
  EXPECT_EQ(WithMsg(Records(*writer_), "spool: hook dropped event before spooling").size(), 65u);
}

TEST_F(DrainerTest, MarkersAreLoggedWithTheirAttributes) {
  // A valid marker that the size cases pad with spaces. JSON allows trailing white space, so
  // length is the only thing that changes between 2048 and 2049 bytes.
  const std::string padded_ok = R"({"key":"k","tool":"t","event":"e","attempts":1,"error":"boom"})";
  struct Case {
    std::string name = {};
    std::string content = {};  // Empty: encode `marker`.
    DropMarker marker = {};
    std::string want_reason = {};
    std::string want_msg = {};
    std::vector<std::string> want_keys = {};
    std::map<std::string, std::string> want_attrs = {};
    std::string want_error_prefix = {};  // What the recorder was told.
  };
  // The expected keys come in three shapes. A readable marker is logged with its own fields and
  // attempts, a timeout has stuck_at, wait and the suppressed count instead of attempts, and an
  // unreadable one has marker_error. Unreadable markers count as hook_write: the "not JSON" case
  // contains hook_timeout, but its text is not trusted for a reason.
  const std::vector<Case> cases = {
      {.name = "write failure",
       .marker = {.key = "k1", .tool = "codex", .event = "Stop", .attempts = 1, .error = "boom"},
       .want_reason = "hook_write",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "tool", "event", "attempts", "error", "file_age_ms"},
       .want_attrs = {{"key", "k1"},
                      {"tool", "codex"},
                      {"attempts", "1"},
                      {"error", "boom"},
                      {"file_age_ms", "5000"}},
       .want_error_prefix = "boom"},
      // A member this build no longer writes is still read past.
      {.name = "with a system error text",
       .content = R"({"key":"k2","tool":"t","event":"e","attempts":0,"win32_error":"ERROR_X",)"
                  R"("error":"x"})",
       .want_reason = "hook_write",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "tool", "event", "attempts", "error", "file_age_ms"},
       .want_attrs = {{"attempts", "0"}},
       .want_error_prefix = "x"},
      {.name = "timeout",
       .marker = {.key = "k3",
                  .tool = "claude-code",
                  .event = "PreToolUse",
                  .error = std::string(kTimeoutError),
                  .reason = "hook_timeout",
                  .stuck_at = "hook.cpp:10 Run",
                  .wait = "select"},
       .want_reason = "hook_timeout",
       .want_msg = "spool: hook timed out before spooling",
       .want_keys = {"path", "reason", "key", "tool", "event", "stuck_at", "wait", "error",
                     "file_age_ms", "suppressed_since_last"},
       .want_attrs = {{"stuck_at", "hook.cpp:10 Run"},
                      {"wait", "select"},
                      {"suppressed_since_last", "0"}},
       .want_error_prefix = std::string(kTimeoutError)},
      {.name = "payload over its cap",
       .marker = {.key = "k4",
                  .tool = "codex",
                  .event = "PostToolUse",
                  .error = "hook: payload of 1048577 bytes over its cap of 1048576 bytes",
                  .reason = "hook_payload_over_cap"},
       .want_reason = "hook_payload_over_cap",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "tool", "event", "attempts", "error", "file_age_ms"},
       .want_attrs = {{"attempts", "0"}},
       .want_error_prefix = "hook: payload of 1048577 bytes"},
      // A cause the loss tally counts apart keeps the tally's reason.
      {.name = "the spool refused the entry",
       .marker = {.key = "k5",
                  .tool = "codex",
                  .event = "Stop",
                  .error = "spool: stage entry: open /s/.atomicfile-*.tmp: operation not permitted",
                  .reason = "hook_spool_unwritable"},
       .want_reason = "hook_spool_unwritable",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "tool", "event", "attempts", "error", "file_age_ms"},
       .want_error_prefix = "spool: stage entry: open"},
      {.name = "no space for the entry",
       .marker = {.key = "k6",
                  .tool = "codex",
                  .event = "Stop",
                  .error = "spool: stage entry: write: no space left on device",
                  .reason = "hook_no_space"},
       .want_reason = "hook_no_space",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "tool", "event", "attempts", "error", "file_age_ms"},
       .want_error_prefix = "spool: stage entry: write"},
      {.name = "2048 bytes is within the bound",
       .content = padded_ok + std::string(2048 - padded_ok.size(), ' '),
       .want_reason = "hook_write",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "tool", "event", "attempts", "error", "file_age_ms"},
       .want_error_prefix = "boom"},
      {.name = "2049 bytes is too large",
       .content = padded_ok + std::string(2049 - padded_ok.size(), ' '),
       .want_reason = "hook_write",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "marker_error", "file_age_ms"},
       .want_attrs = {{"marker_error", "spool: drop marker exceeds size bound"}},
       .want_error_prefix = "spool: drop marker exceeds size bound"},
      {.name = "not JSON",
       .content = "{\"reason\":\"hook_timeout\"",
       .want_reason = "hook_write",
       .want_msg = "spool: hook dropped event before spooling",
       .want_keys = {"path", "reason", "key", "marker_error", "file_age_ms"},
       .want_error_prefix = "spool: decode drop marker: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log and store for each case, so the single drop and the single log line belong to this
    // marker. The new drainer below also starts with a fresh limit on timeout logs.
    writer_ = std::make_shared<log::MemoryWriter>();
    logger_ = std::make_shared<log::Logger>(log::Level::kDebug, true, writer_, clock_);
    store_ = std::make_shared<MemoryStore>();
    std::string name = {};
    if (c.content.empty()) {
      name = PutMarker(c.marker);
    } else {
      // Written directly, since these contents are ones the encoder would not produce. The 5 s
      // match PutMarker's default, so both kinds have the same age.
      name = NewKeyAt(clock_.WallNow() - 5s) + ".drop";
      test::WriteFile(dir_ / name, c.content, 0600);
    }
    auto d = NewTestDrainer();
    TOLVIN_ASSERT_OK(Drain(*d));
    EXPECT_TRUE(Files().empty());
    ASSERT_EQ(store_->drops.size(), 1u);
    EXPECT_EQ(store_->drops[0].reason, c.want_reason);
    // For a readable marker the recorder is told the hook's error; for an unreadable one it is
    // told why the marker could not be read.
    EXPECT_TRUE(store_->drops[0].error.starts_with(c.want_error_prefix)) << store_->drops[0].error;
    const auto logs = Records(*writer_);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, "ERROR");
    EXPECT_EQ(logs[0].msg, c.want_msg);
    EXPECT_EQ(logs[0].keys, c.want_keys);
    EXPECT_EQ(logs[0].attrs.at("path"), (dir_ / name).string());
    EXPECT_EQ(logs[0].attrs.at("reason"), c.want_reason);
    if (c.content.size() > 2048) {
      // The contents of an oversized marker are not used, so the key has to come from the file
      // name, less the five characters of ".drop".
      EXPECT_EQ(logs[0].attrs.at("key"), name.substr(0, name.size() - 5));
    }
    for (const auto& [k, v] : c.want_attrs) EXPECT_EQ(logs[0].attrs.at(k), v) << k;
  }
}

TEST_F(DrainerTest, MarkerAgeFallsBackToTheFileTime) {
  // This name holds no key and so no time, which leaves the file's modification time as the source
  // of the age.
  test::WriteFile(dir_ / "x.drop", R"({"key":"k","tool":"t","event":"e","attempts":1,"error":"b"})",
                  0600);
  const Clock::WallTime mtime = clock_.WallNow() - 90s;
  // utimes takes seconds and microseconds apart, once for the access time and once for the
  // modification time. Setting the latter 90 s back gives the 90000 ms expected below.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(mtime.time_since_epoch());
  const timeval tv[2] = {{us.count() / 1000000, us.count() % 1000000},
                         {us.count() / 1000000, us.count() % 1000000}};
  ASSERT_EQ(::utimes((dir_ / "x.drop").c_str(), tv), 0);
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK(Drain(*d));
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].attrs.at("file_age_ms"), "90000");
  EXPECT_EQ(logs[0].attrs.at("key"), "k");
}

TEST_F(DrainerTest, TimeoutMarkerLogsAreLimitedToOnePerTenMinutes) {
  auto d = NewTestDrainer();
  // The first timeout is logged, the one at 60 s falls within ten minutes of it and is held back,
  // and the one at 700 s is logged with a suppressed count of 1.
  const std::vector<Clock::Duration> at = {0s, 60s, 700s};
  Clock::Duration now{0};
  for (const Clock::Duration t : at) {
    // The times are measured from the start, so the clock moves by the difference: 0, 60, then 640
    // s.
    clock_.Advance(t - now);
    now = t;
    PutMarker({.key = "k",
               .tool = "t",
               .event = "e",
               .error = std::string(kTimeoutError),
               .reason = "hook_timeout"});
    // A write-failure marker between them is never limited.
    PutMarker({.key = "w", .tool = "t", .event = "e", .attempts = 1, .error = "boom"}, 4s);
    TOLVIN_ASSERT_OK(Drain(*d));
  }
  // Three rounds of two markers. The limit applies to log lines and not to the count in the store.
  EXPECT_EQ(store_->drops.size(), 6u) << "every marker is counted";
  EXPECT_TRUE(Files().empty());
  const auto logs = Records(*writer_);
  const auto timeouts = WithMsg(logs, "spool: hook timed out before spooling");
  ASSERT_EQ(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[0].attrs.at("suppressed_since_last"), "0");
  EXPECT_EQ(timeouts[1].attrs.at("suppressed_since_last"), "1");
  EXPECT_EQ(WithMsg(logs, "spool: hook dropped event before spooling").size(), 3u);
}

TEST_F(DrainerTest, MarkerThatCannotBeCountedStaysForTheNextPass) {
  const std::string m = PutMarker({.key = "k", .tool = "t", .event = "e", .error = "boom"});
  store_->fail_record = Status("store: closed");
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK(Drain(*d));
  // The file is the last trace of the lost firing, so it may go only after the store has counted
  // it.
  EXPECT_EQ(Files(), std::vector<std::string>{m});
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, "WARN");
  EXPECT_EQ(logs[0].msg, "spool: could not count hook drop marker; keeping it for the next pass");
  EXPECT_EQ(logs[0].keys, (std::vector<std::string>{"path", "error"}));

  store_->fail_record = OkStatus();
  // The next pass counts the marker and removes it; one drop in the store shows that the refused
  // attempt did not count.
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(store_->drops.size(), 1u);
}

TEST_F(DrainerTest, MarkerThatCannotBeRemovedIsCountedOncePerDrainer) {
  const std::string m = PutMarker({.key = "k", .tool = "t", .event = "e", .error = "boom"});
  fail_remove_.insert(m);
  {
    auto d = NewTestDrainer();
    // The first pass counts the marker and fails to remove it. The drainer remembers this, so the
    // later passes retry the removal without counting again.
    for (int i = 0; i < 3; ++i) TOLVIN_ASSERT_OK(Drain(*d));
  }
  EXPECT_EQ(store_->drops.size(), 1u);
  EXPECT_TRUE(store_->seals.empty()) << "marker seals stay in memory";
  EXPECT_EQ(WithMsg(Records(*writer_),
                    "spool: dropped entry could not be removed; sealing to avoid reprocessing")
                .size(),
            1u);
  // Without a durable seal a new drainer counts it again.
  auto d = NewTestDrainer();
  fail_remove_.clear();
  // The first drainer's memory went with it and the store holds no seal for markers, so the second
  // one counts the file once more, then removes it. The total of 2 is the accepted price of
  // keeping no tombstone.
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(store_->drops.size(), 2u);
  EXPECT_TRUE(Files().empty());
}

// The marker a hook leaves beside an entry it renamed into place unflushed:
// counted apart from drops, through the fan-out, once; kept while it cannot
// be counted. The entry beside it is delivered like any other.
TEST_F(DrainerTest, UnflushedMarkerIsCountedOnceAndNeverAsADrop) {
  struct Counter final : Observer, UnflushedCounter {
    // Counted just to show that it stays at zero, since the entry beside the marker was not lost.
    void OnDrop(const fs::path&, DropReason, const Status&) override { ++drops; }
    Status CountUnflushed(const fs::path& marker) override {
      // The failure comes before the name is noted, so the list holds only markers that were
      // accepted.
      if (!fail.ok()) return fail;
      counted.push_back(marker.filename());
      return OkStatus();
    }
    UnflushedCounter* unflushed_counter() override { return this; }
    Status fail;
    int drops = 0;
    std::vector<std::string> counted;
  };
  auto counter = std::make_shared<Counter>();
  counter->fail = Status("store: closed");
  const std::string entry = PutEntryAgo(2s);
  // The marker has the entry's key with another suffix, so the three characters of ".ev" are cut
  // off first.
  const std::string marker = entry.substr(0, entry.size() - 3) + ".unflushed";
  test::WriteFile(dir_ / marker, "", 0600);
  auto d = std::make_unique<Drainer>(dir_, logger_, clock_);
  // MemoryStore offers no unflushed counter, so the fan-out has to find the one in its second
  // member.
  d->WithObserver(
      std::make_shared<Observers>(std::vector<std::shared_ptr<Observer>>{store_, counter}));
  std::vector<std::vector<std::string>> batches;
  // The counter refuses in this pass. The entry is committed and removed all the same; the marker
  // alone waits.
  TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{entry}}));
  EXPECT_EQ(Files(), std::vector<std::string>{marker});
  EXPECT_EQ(WithMsg(Records(*writer_),
                    "spool: could not count unflushed entry marker; keeping it "
                    "for the next pass")
                .size(),
            1u);

  counter->fail = OkStatus();
  TOLVIN_ASSERT_OK(Drain(*d));
  // The marker is gone after the pass before, so this one must neither count nor log it again.
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(counter->counted, std::vector<std::string>{marker});
  EXPECT_EQ(WithMsg(Records(*writer_), "spool: hook spooled an entry unflushed").size(), 1u);
  EXPECT_EQ(counter->drops, 0);
  EXPECT_TRUE(store_->drops.empty());
  EXPECT_TRUE(Files().empty());
}

// A pass over a listing without markers need not look for them again while
// the listing only loses names; a marker that arrives later is still found.
TEST_F(DrainerTest, MarkersThatArriveAfterPassesWithoutAnyAreHandled) {
  for (const bool unflushed : {false, true}) {
    SCOPED_TRACE(unflushed ? "unflushed marker" : "drop marker");
    struct Counter final : Observer, UnflushedCounter {
      void OnDrop(const fs::path&, DropReason, const Status&) override {}
      Status CountUnflushed(const fs::path& marker) override {
        counted.push_back(marker.filename());
        return OkStatus();
      }
      UnflushedCounter* unflushed_counter() override { return this; }
      std::vector<std::string> counted;
    };
    auto counter = std::make_shared<Counter>();
    auto store = std::make_shared<MemoryStore>();
    Drainer d(dir_, logger_, clock_);
    d.WithObserver(
        std::make_shared<Observers>(std::vector<std::shared_ptr<Observer>>{store, counter}));
    const std::vector<std::string> entries = {PutEntryAgo(30s), PutEntryAgo(20s), PutEntryAgo(10s)};
    std::vector<std::vector<std::string>> batches;
    // Two passes over a spool without markers, so the drainer may by now be skipping the search
    // for them.
    TOLVIN_ASSERT_OK(d.DrainBatch(1, Collect(&batches)));
    TOLVIN_ASSERT_OK(d.DrainBatch(1, Collect(&batches)));

    // Both kinds are tried because each has its own suffix and its own way to the store. The
    // arrival changes the directory, and the next pass has to notice.
    std::string marker;
    if (unflushed) {
      marker = entries[2].substr(0, entries[2].size() - 3) + ".unflushed";
      test::WriteFile(dir_ / marker, "", 0600);
    } else {
      marker = PutMarker({.key = "k", .tool = "codex", .event = "Stop", .error = "disk full"});
    }
    // One pass does both jobs: it delivers the last entry and handles the marker that arrived
    // since.
    TOLVIN_ASSERT_OK(d.DrainBatch(1, Collect(&batches)));
    EXPECT_EQ(batches,
              (std::vector<std::vector<std::string>>{{entries[0]}, {entries[1]}, {entries[2]}}));
    if (unflushed) {
      EXPECT_EQ(counter->counted, std::vector<std::string>{marker});
      EXPECT_TRUE(store->drops.empty());
    } else {
      EXPECT_TRUE(counter->counted.empty());
      ASSERT_EQ(store->drops.size(), 1u);
      EXPECT_EQ(store->drops[0].name, marker);
    }
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(DrainerTest, WithoutARecorderDropsGoToOnDrop) {
  auto plain = std::make_shared<MemoryStore>();
  // Passes OnDrop on but does not offer the recorder or the seal store that MemoryStore has, so
  // the drainer sees an observer without either.
  struct OnlyObserver final : Observer {
    explicit OnlyObserver(std::shared_ptr<MemoryStore> s) : s(std::move(s)) {}
    void OnDrop(const fs::path& p, DropReason r, const Status& e) override { s->OnDrop(p, r, e); }
    std::shared_ptr<MemoryStore> s;
  };
  const std::string bad = NewKeyAt(clock_.WallNow() - 2s) + ".ev";
  test::WriteFile(dir_ / bad, "x", 0600);
  PutMarker({.key = "k", .tool = "t", .event = "e", .error = "boom"});
  auto d = std::make_unique<Drainer>(dir_, logger_, clock_);
  d->WithObserver(std::make_shared<OnlyObserver>(plain));
  TOLVIN_ASSERT_OK(Drain(*d));
  ASSERT_EQ(plain->on_drops.size(), 2u);
  // Markers are handled before the batch is read, so the marker's drop comes first although its
  // file carries the older key by chance of the helper's default age.
  EXPECT_EQ(plain->on_drops[0].reason, "hook_write");
  EXPECT_EQ(plain->on_drops[1].reason, "undecodable");
  // Both files go even though nothing keeps a tombstone for them.
  EXPECT_TRUE(Files().empty());
}

TEST_F(DrainerTest, SealedEntriesAreRetriedThreeTimesThenWithBackoff) {
  const std::string stuck = PutEntryAgo(1s);
  fail_remove_.insert(stuck);
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK(Drain(*d));  // Commit: first removal fails.
  std::vector<int> attempts;
  // Notes how many removals a single pass tried, as the difference in the call count. The failed
  // removal at the commit came earlier and is not included.
  auto pass = [&](Clock::Duration advance) {
    clock_.Advance(advance);
    const int before = remove_calls_[stuck];
    TOLVIN_ASSERT_OK(Drain(*d));
    attempts.push_back(remove_calls_[stuck] - before);
  };
  for (int i = 0; i < 4; ++i) pass(0s);  // Rounds 1-3 retry every pass; round 4 waits 1s.
  pass(999ms);
  pass(1ms);  // Round 5, then 2s.
  pass(1999ms);
  pass(1ms);  // Round 6, then 4s.
  pass(4s);   // Round 7.
  // The first four passes each try once. Then 999 ms is too early and 1 ms more is due; 1999 ms is
  // too early and 1 ms more is due; and the full 4 s is due at once.
  EXPECT_EQ(attempts, (std::vector<int>{1, 1, 1, 1, 0, 1, 0, 1, 1}));
}

TEST_F(DrainerTest, SealRetryDelayGrowsToAMinute) {
  const std::string stuck = PutEntryAgo(1s);
  fail_remove_.insert(stuck);
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK(Drain(*d));
  // Four retries use up the rounds that run without waiting and leave the first one-second wait
  // pending, where the table below starts.
  for (int i = 0; i < 4; ++i) TOLVIN_ASSERT_OK(Drain(*d));
  // Gaps after round 4: 1, 2, 4, 8, 16, 32, 60, 60 seconds.
  for (const int gap : {1, 2, 4, 8, 16, 32, 60, 60}) {
    SCOPED_TRACE(gap);
    // One millisecond before the retry is due, a pass must leave the file alone; the millisecond
    // after that makes it due.
    clock_.Advance(std::chrono::seconds(gap) - 1ms);
    int before = remove_calls_[stuck];
    TOLVIN_ASSERT_OK(Drain(*d));
    EXPECT_EQ(remove_calls_[stuck], before) << "not yet due";
    clock_.Advance(1ms);
    TOLVIN_ASSERT_OK(Drain(*d));
    EXPECT_EQ(remove_calls_[stuck], before + 1);
  }
}

TEST_F(DrainerTest, PileUpWarningAtSixteenThenThirtyTwo) {
  // Every entry's removal fails, so each committed one stays sealed.
  auto d = NewTestDrainer();
  auto warnings = [&] {
    return WithMsg(Records(*writer_),
                   "spool: entries awaiting deletion keep piling up; another program may be "
                   "blocking deletes in the spool directory");
  };
  // Marks the new entries as unremovable before the drain, so the same pass commits and seals
  // them. Sealed entries are retried at the start of a pass, before these join them.
  auto seal = [&](int count) {
    for (int i = 0; i < count; ++i) fail_remove_.insert(PutEntryAgo(1s));
    TOLVIN_ASSERT_OK(Drain(*d));
  };
  // The warning depends on the number sealed when a pass starts. After 15 there is none; the pass
  // that seals the 16th still starts with 15, so it takes one more pass to warn.
  seal(15);
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_TRUE(warnings().empty()) << "15 sealed";
  seal(1);  // The retry at the start of this pass still saw 15.
  EXPECT_TRUE(warnings().empty());
  TOLVIN_ASSERT_OK(Drain(*d));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].level, "WARN");
  EXPECT_EQ(warnings()[0].keys, (std::vector<std::string>{"sealed", "dir"}));
  EXPECT_EQ(warnings()[0].attrs.at("sealed"), "16");
  EXPECT_EQ(warnings()[0].attrs.at("dir"), dir_.string());
  // From 16 to 31 nothing more is logged, although several passes see a number above 16. The next
  // warning waits for twice the number, 32.
  seal(15);
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(warnings().size(), 1u) << "31 sealed";
  seal(1);
  TOLVIN_ASSERT_OK(Drain(*d));
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings()[1].attrs.at("sealed"), "32");
}

TEST_F(DrainerTest, SealThatCannotBePersistedIsWarnedOnceAndRetried) {
  const std::string stuck = PutEntryAgo(1s);
  fail_remove_.insert(stuck);
  store_->fail_seal = Status("store: seal spool entry: closed");
  auto d = NewTestDrainer();
  std::vector<std::vector<std::string>> batches;
  // One attempt to write the seal per pass gives three refused calls, with one warning between
  // them. The seal in memory already keeps the entry out of later batches.
  for (int i = 0; i < 3; ++i) TOLVIN_ASSERT_OK(d->DrainBatch(256, Collect(&batches)));
  EXPECT_EQ(batches.size(), 1u) << "sealed in memory: not offered again";
  EXPECT_EQ(store_->seal_calls, 3);
  auto warned = WithMsg(Records(*writer_),
                        "spool: could not persist seal of committed entry; retrying next pass");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].keys, (std::vector<std::string>{"entry", "error"}));
  EXPECT_EQ(warned[0].attrs.at("entry"), stuck);

  store_->fail_seal = OkStatus();
  // The fourth call succeeds, and the pass after it writes nothing, so the count stays at 4.
  TOLVIN_ASSERT_OK(Drain(*d));
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(store_->seal_calls, 4) << "written once it succeeds";
  EXPECT_EQ(store_->seals, (std::map<std::string, std::string>{{stuck, "committed"}}));
}

TEST_F(DrainerTest, TombstoneThatCannotBeClearedIsWarned) {
  const std::string bad = NewKeyAt(clock_.WallNow() - 2s) + ".ev";
  test::WriteFile(dir_ / bad, "x", 0600);
  // The drop is recorded and the file removed before this refusal matters, so what is left is a
  // tombstone for a file that no longer exists.
  store_->fail_clear = Status("store: clear spool seal: closed");
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_TRUE(Files().empty());
  const auto warned = WithMsg(Records(*writer_), "spool: could not clear drop tombstone");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].attrs.at("entry"), bad);
  // The next drainer's seeding finds the file gone and clears it.
  store_->fail_clear = OkStatus();
  // Seeding goes through ClearSeals. The drop count stays at 1, because clearing a leftover
  // tombstone is not a new loss.
  auto next = NewTestDrainer();
  TOLVIN_ASSERT_OK(Drain(*next));
  EXPECT_TRUE(store_->seals.empty());
  EXPECT_EQ(store_->drops.size(), 1u);
}

TEST_F(DrainerTest, ListingFailuresAreReported) {
  auto d = NewTestDrainer();
  // Replaces the listing alone. The cap of ten is needed so that the drain also makes a cap pass,
  // whose failure is logged.
  d->WithCaps(0, 10, 0s).WithOps({.list = [](const fs::path& p) -> Result<std::vector<DirEntry>> {
    return osfs::PathError("open", p, EACCES);
  }});
  Result<int> n = Drain(*d);
  // The same listing error shows in two ways: the cap pass inside the drain logs it and goes on,
  // and the batch itself then fails and returns it.
  ASSERT_THAT(n, testing::Not(test::IsOk()));
  EXPECT_EQ(n.status().message(), "spool: read spool dir " + dir_.string() + ": open " +
                                      dir_.string() + ": permission denied");
  // The error number survives the added text, so callers can test for it instead of matching the
  // message.
  EXPECT_TRUE(n.status().Is(EACCES));
  const auto logs = Records(*writer_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].msg, "spool: cap enforcement failed");
  EXPECT_EQ(logs[0].level, "WARN");
  // Called directly, cap enforcement returns the error to its caller.
  Result<int> e = d->EnforceCap();
  ASSERT_THAT(e, testing::Not(test::IsOk()));
  EXPECT_TRUE(e.status().Is(EACCES));
}

TEST_F(DrainerTest, PipeInTheSpoolIsDroppedWithoutBlocking) {
  const std::string name = NewKeyAt(clock_.WallNow() - 1s) + ".ev";
  // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
  // here, so a plain open would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0);
  auto d = NewTestDrainer();
  TOLVIN_ASSERT_OK_AND_ASSIGN(int n, Drain(*d));
  EXPECT_EQ(n, 0);
  ASSERT_EQ(store_->drops.size(), 1u);
  EXPECT_EQ(store_->drops[0].reason, "undecodable");
  // A pipe can be unlinked, so it is dropped and removed like any bad file, unlike a directory
  // under an entry's name.
  EXPECT_TRUE(Files().empty());
}

// The cap pass reads each entry's size once, and an entry is then read with
// no other look at its size. A file put under an entry's name after that
// (nothing a hook does, but anyone who owns the spool may) is still read
// whole, whether longer or shorter than the listing said.
TEST_F(DrainerTest, AnEntryIsReadWholeWhateverSizeItsListingGave) {
  // Payloads that are empty, shorter and longer than the one first written, so the file shrinks in
  // two rounds and grows in the third.
  for (const std::size_t replaced : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
    SCOPED_TRACE(replaced);
    const std::string name = PutEntryAgo(10s, R"({"first":"payload of some length"})");
    Drainer d(dir_, logger_, clock_);
    d.WithObserver(store_).WithCaps(std::int64_t{1} << 30, 100000, 0s);
    // Makes the drainer note the entry's size before the file is replaced. The caps are far too
    // large to evict it.
    TOLVIN_ASSERT_OK(d.EnforceCap());
    // Keeps the key of the original, so the replacement is a valid entry under the same name and
    // differs only in its payload.
    Entry e{.key = name.substr(0, name.size() - kEntrySuffix.size()),
            .tool = "claude-code",
            .event = "Stop",
            .payload = std::string(replaced, 'x')};
    TOLVIN_ASSERT_OK_AND_ASSIGN(const std::string bytes, Encode(e));
    test::WriteFile(dir_ / "replacement", bytes, 0600);
    // The rename swaps the whole file in one step and puts a different file under the name the
    // drainer already listed.
    fs::rename(dir_ / "replacement", dir_ / name);
    std::vector<std::string> payloads;
    TOLVIN_ASSERT_OK_AND_ASSIGN(const int n, d.DrainBatch(256, [&](std::vector<Entry> batch) {
      for (const Entry& got : batch) payloads.push_back(got.payload);
      return OkStatus();
    }));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(payloads, std::vector<std::string>{e.payload});
    EXPECT_TRUE(Files().empty());
  }
  EXPECT_TRUE(store_->drops.empty());
}

// Small entries are read into a buffer of their own and their payload copied
// out; large ones become their payload in place. Either way every byte comes
// through, on both sides of the size that parts them.
TEST_F(DrainerTest, EntriesOfEverySizeAreReadByteForByte) {
  // 64 KiB is 65536 bytes, so the two middle sizes are payloads of 65236 and 65836 bytes. The gap
  // of 300 on each side leaves room for the header, which is part of the file's size.
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{(64 << 10) - 300},
                                 std::size_t{(64 << 10) + 300}, std::size_t{300 << 10}}) {
    SCOPED_TRACE(size);
    std::string payload(size, ' ');
    // The letters step by seven and shift by one after every 251 bytes, so a block that is lost,
    // repeated or moved is likely to change the text. A payload of one repeated letter would hide
    // that.
    for (std::size_t i = 0; i < size; ++i)
      payload[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    PutEntryAgo(10s, payload);
    Drainer d(dir_, logger_, clock_);
    d.WithObserver(store_).WithCaps(std::int64_t{1} << 30, 100000, 0s);
    TOLVIN_ASSERT_OK(d.EnforceCap());
    std::vector<std::string> payloads;
    TOLVIN_ASSERT_OK_AND_ASSIGN(const int n, d.DrainBatch(256, [&](std::vector<Entry> batch) {
      for (const Entry& got : batch) payloads.push_back(got.payload);
      return OkStatus();
    }));
    EXPECT_EQ(n, 1);
    ASSERT_EQ(payloads.size(), 1u);
    // Compared inside EXPECT_TRUE so that a mismatch prints a length and not up to 300 KiB of
    // text.
    EXPECT_TRUE(payloads[0] == payload) << "got " << payloads[0].size() << " bytes";
    EXPECT_TRUE(Files().empty());
  }
  EXPECT_TRUE(store_->drops.empty());
}

// ---- Observers ----

class Recording : public Observer {
 public:
  // All members of a test write to the same list through this pointer, so it shows the order of
  // calls across members. The list must outlive them.
  explicit Recording(std::string name, std::vector<std::string>* calls)
      : name_(std::move(name)), calls_(calls) {}
  void OnDrop(const fs::path&, DropReason r, const Status&) override {
    calls_->push_back(name_ + ".OnDrop:" + std::string(r));
  }

 protected:
  std::string name_;
  std::vector<std::string>* calls_;
};

// Notes each call and then answers with the status in fail, so even a refused call leaves a trace.
// OnDrop is inherited and has no status to return.
class RecordingStore final : public Recording, public DropRecorder, public SealStore {
 public:
  using Recording::Recording;
  Status RecordDrop(const fs::path&, DropReason r, const Status&) override {
    calls_->push_back(name_ + ".RecordDrop:" + std::string(r));
    return fail;
  }
  Status ClearSeal(const std::string& n) override { return Call("ClearSeal:" + n); }
  Status ClearSeals(const std::vector<std::string>& n) override {
    return Call("ClearSeals:" + std::to_string(n.size()));
  }
  Status Seal(const std::string& n) override { return Call("Seal:" + n); }
  Result<std::vector<std::string>> SealedEntries() override {
    calls_->push_back(name_ + ".SealedEntries");
    if (!fail.ok()) return fail;
    // Returns a name built from its own, so the merged list shows which member each part came from
    // and in which order.
    return std::vector<std::string>{name_ + ".ev"};
  }
  DropRecorder* drop_recorder() override { return this; }
  SealStore* seal_store() override { return this; }
  Status fail;

 private:
  Status Call(const std::string& what) {
    calls_->push_back(name_ + "." + what);
    return fail;
  }
};

TEST(ObserversTest, FansOutToEachMemberByCapability) {
  std::vector<std::string> calls;
  auto a = std::make_shared<Recording>("a", &calls);
  auto b = std::make_shared<RecordingStore>("b", &calls);
  auto c = std::make_shared<RecordingStore>("c", &calls);
  // The null member in the middle has to be skipped: the calls still reach those after it.
  Observers fan({a, nullptr, b, c});

  fan.OnDrop("p", kDropUndecodable, OkStatus());
  // Members with a recorder get RecordDrop first, and the one without gets OnDrop afterwards. No
  // member is told of the same drop in both ways.
  TOLVIN_EXPECT_OK(fan.RecordDrop("p", kDropCapEvicted, OkStatus()));
  TOLVIN_EXPECT_OK(fan.Seal("x"));
  TOLVIN_EXPECT_OK(fan.ClearSeals({"x", "y"}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<std::string> sealed, fan.SealedEntries());
  EXPECT_EQ(sealed, (std::vector<std::string>{"b.ev", "c.ev"}));
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "a.OnDrop:undecodable", "b.OnDrop:undecodable", "c.OnDrop:undecodable",
                       "b.RecordDrop:cap_evicted", "c.RecordDrop:cap_evicted",
                       "a.OnDrop:cap_evicted", "b.Seal:x", "c.Seal:x", "b.ClearSeals:2",
                       "c.ClearSeals:2", "b.SealedEntries", "c.SealedEntries"}));

  // The first failing member stops the rest.
  calls.clear();
  // The second store comes after the failing one and is not called. The plain observer is not told
  // of the drop either, so a refused drop is not reported as if it had been counted.
  b->fail = Status("store: closed");
  EXPECT_TRUE(fan.RecordDrop("p", kDropHookWrite, OkStatus()).Is(b->fail));
  EXPECT_TRUE(fan.ClearSeal("x").Is(b->fail));
  EXPECT_TRUE(fan.SealedEntries().status().Is(b->fail));
  EXPECT_EQ(calls, (std::vector<std::string>{"b.RecordDrop:hook_write", "b.ClearSeal:x",
                                             "b.SealedEntries"}));
}

TEST(ObserversTest, WithoutStoresSealingSucceedsAndNothingIsSealed) {
  std::vector<std::string> calls;
  Observers fan({std::make_shared<Recording>("a", &calls)});
  TOLVIN_EXPECT_OK(fan.Seal("x"));
  TOLVIN_EXPECT_OK(fan.ClearSeal("x"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<std::string> sealed, fan.SealedEntries());
  EXPECT_TRUE(sealed.empty());
  // Without any recorder the drop still reaches OnDrop and counts as recorded, so a drainer may go
  // on to delete the entry.
  TOLVIN_EXPECT_OK(fan.RecordDrop("p", kDropHookTimeout, OkStatus()));
  EXPECT_EQ(calls, std::vector<std::string>{"a.OnDrop:hook_timeout"});
}

// The event store's record of the hook's loss tally, as the drainer sees it.
class TallyStore final : public Observer, public LossTallyStore {
 public:
  // Ignores drops, because in the test below MemoryStore stands beside it in the fan-out. This
  // store is there for the tally.
  void OnDrop(const fs::path&, DropReason, const Status&) override {}
  LossTallyStore* loss_tally_store() override { return this; }
  // Gives back the tally as last counted, which is what lets a new drainer tell counts already
  // taken from new ones.
  Result<std::string> CountedLossTally() override { return counted; }
  Status CountLossTally(const std::vector<std::pair<DropReason, std::int64_t>>& losses,
                        const std::string& tally) override {
    if (!fail.ok()) return fail;
    // A cause with a count of zero still creates its key, which is why the expected maps below
    // list zeros.
    for (const auto& [reason, n] : losses) dropped[std::string(reason)] += n;
    // Stored together with the counts. If the two could part, a restart might count the same
    // losses twice or miss them.
    counted = tally;
    if (during) during();
    return OkStatus();
  }
  std::function<void()> during;  // Runs while the store counts.
  std::string counted;
  std::map<std::string, std::int64_t> dropped;
  Status fail;
};

// What the hook tallied is counted as drops by cause, exactly once: across
// passes, across restarts (the count kept with the store), through a store
// that refuses for a while (a full disk), and from nothing again when the
// tally was removed and made anew. The drainer makes the tally in advance.
TEST_F(DrainerTest, TheHooksLossTallyIsCountedAsDropsExactlyOnce) {
  auto tallies = std::make_shared<TallyStore>();
  // Each call gives a drainer without memory over the same directory and the same tally store, as
  // after a restart.
  auto make = [&] {
    auto d = std::make_unique<Drainer>(dir_, logger_, clock_);
    d->WithObserver(
        std::make_shared<Observers>(std::vector<std::shared_ptr<Observer>>{store_, tallies}));
    return d;
  };
  const fs::path tally = LossTallyPath(dir_);
  auto d = make();
  // Nothing has been lost yet, so this pass creates the tally file but counts nothing.
  TOLVIN_ASSERT_OK(Drain(*d));
  ASSERT_TRUE(fs::exists(tally));  // Made in advance.
  EXPECT_TRUE(tallies->dropped.empty());

  for (int i = 0; i < 3; ++i) CountLoss(dir_, LossCause::kNoSpace);
  CountLoss(dir_, LossCause::kNotWritable);
  TOLVIN_ASSERT_OK(Drain(*d));
  TOLVIN_ASSERT_OK(Drain(*d));  // Nothing new: nothing counted twice.
  using Counts = std::map<std::string, std::int64_t>;
  EXPECT_EQ(tallies->dropped, (Counts{{"hook_no_space", 3},
                                      {"hook_spool_unwritable", 1},
                                      {"hook_write", 0},
                                      {"hook_daemon_down", 0}}));
  // Counted, the tally is emptied: what it holds is what is not yet counted.
  TOLVIN_ASSERT_OK_AND_ASSIGN(LossTally left, ReadLossTally(tally));
  EXPECT_EQ(left.Total(), 0);
  EXPECT_EQ(WithMsg(Records(*writer_), "spool: the hook could not spool firings; counted as drops")
                .size(),
            1u);

  // The store refuses: the counts wait in the tally.
  tallies->fail = ErrnoStatus(ENOSPC);
  CountLoss(dir_, LossCause::kNoSpace);
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(tallies->dropped["hook_no_space"], 3);
  tallies->fail = OkStatus();

  // A restart counts from what the store kept.
  d = make();
  CountLoss(dir_, LossCause::kOther);
  // Two losses are taken at once: the one that waited while the store refused brings hook_no_space
  // to 4, and the new one brings hook_write to 1.
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(tallies->dropped, (Counts{{"hook_no_space", 4},
                                      {"hook_spool_unwritable", 1},
                                      {"hook_write", 1},
                                      {"hook_daemon_down", 0}}));

  // Removed: made anew, and what the new one holds counts from nothing.
  fs::remove(tally);
  TOLVIN_ASSERT_OK(Drain(*d));
  ASSERT_TRUE(fs::exists(tally));
  CountLoss(dir_, LossCause::kNotWritable);
  // The new file starts from zero, while the store still remembers the old one. The single loss
  // must be added as 1, taking hook_spool_unwritable from 1 to 2.
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(tallies->dropped, (Counts{{"hook_no_space", 4},
                                      {"hook_spool_unwritable", 2},
                                      {"hook_write", 1},
                                      {"hook_daemon_down", 0}}));

  // Firings skipped while no daemon was there count under their own reason;
  // a crash after the count but before the emptying counts nothing twice.
  CountLoss(dir_, LossCause::kDaemonDown);
  CountLoss(dir_, LossCause::kDaemonDown);
  // Keeps the tally's contents from before the count, so they can be put back below.
  TOLVIN_ASSERT_OK_AND_ASSIGN(left, ReadLossTally(tally));
  const std::string before_count = EncodeLossTally(left);
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(tallies->dropped["hook_daemon_down"], 2);
  test::WriteFile(tally, before_count, 0600);  // As if the emptying never happened.
  d = make();
  // The file again shows two losses, but it matches what the store has already counted, so the
  // total stays at 2 and the file is emptied now.
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(tallies->dropped["hook_daemon_down"], 2);
  TOLVIN_ASSERT_OK_AND_ASSIGN(left, ReadLossTally(tally));
  EXPECT_EQ(left.Total(), 0);

  // A hook counting while the store counts keeps its count for the next
  // pass.
  CountLoss(dir_, LossCause::kDaemonDown);
  // One loss is in the tally when the pass starts, and a second is added while the store counts.
  // The pass takes the first, from 2 to 3, and must not wipe out the second when it empties the
  // file.
  tallies->during = [&] {
    tallies->during = nullptr;
    CountLoss(dir_, LossCause::kDaemonDown);
  };
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(tallies->dropped["hook_daemon_down"], 3);
  TOLVIN_ASSERT_OK_AND_ASSIGN(left, ReadLossTally(tally));
  EXPECT_EQ(left.daemon_down, 1);
  // Picks up the loss that came in during the count, from 3 to 4, and leaves the tally empty.
  TOLVIN_ASSERT_OK(Drain(*d));
  EXPECT_EQ(tallies->dropped["hook_daemon_down"], 4);
  TOLVIN_ASSERT_OK_AND_ASSIGN(left, ReadLossTally(tally));
  EXPECT_EQ(left.Total(), 0);
}

// An entry the drainer is told to keep apart is offered in a batch of its
// own: the batch before it ends short of it, and the next holds it alone.
TEST_F(DrainerTest, AnEntryKeptApartIsOfferedAlone) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i)
    names.push_back(PutEntry(clock_.WallNow() - std::chrono::seconds(10 - i)));
  auto d = NewTestDrainer();
  // The predicate is given keys and not file names, so the suffix is cut off.
  const std::string apart = names[2].substr(0, names[2].size() - 3);
  d->KeepApart([&](const std::string& key) { return key == apart; });
  std::vector<std::vector<std::string>> batches;
  // Drains until a pass commits nothing. The limit of 256 is far above five, so the batch borders
  // come from the entry kept apart.
  while (true) {
    Result<int> n = d->DrainBatch(256, Collect(&batches));
    TOLVIN_ASSERT_OK(n);
    if (*n == 0) break;
  }
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                         {names[0], names[1]}, {names[2]}, {names[3], names[4]}}));
}

}  // namespace
}  // namespace tolvin::spool
