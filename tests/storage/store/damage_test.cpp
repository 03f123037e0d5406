// A store file damaged in place, as a failing disk or a stray write leaves
// it: whatever the damage, opening and using the store never takes the
// process down, a file that does not hold together is moved aside (kept,
// counted), and the store goes on with a new one.
#include <gtest/gtest.h>
#include <lmdb.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/store/engine.h"
#include "storage/store/store.h"
#include "storage/store/structure.h"
#include "store_fixture.h"
#include "store_test_util.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::store {
namespace {

using test_util::MakeEvent;
using test_util::StoreFixture;

class StoreDamageTest : public StoreFixture {
 protected:
  std::filesystem::path file() const { return dir() / "store.db"; }

  // A store as the daemon leaves it: records delivered and waiting, some
  // large enough for overflow pages, seals, counters of many sessions.
  std::string MakeStore() {
    {
      auto s = OpenStore();
      for (int i = 0; i < 12; ++i) AppendN(*s, 40, 300);
      AppendN(*s, 4, 9000);  // Overflow pages.
      std::vector<Event> events;
      for (int i = 0; i < 60; ++i) events.push_back(MakeEvent("session-" + std::to_string(i)));
      std::vector<Event*> ptrs;
      for (Event& e : events) ptrs.push_back(&e);
      TOLVIN_EXPECT_OK(s->AppendBatch(ctx_, ptrs));
      Result<Store::ReadResult> r = s->Read(ctx_, "local", 0, 200);
      TOLVIN_EXPECT_OK(r.status());
      if (r.ok()) {
        TOLVIN_EXPECT_OK(s->Ack(ctx_, "c", "local", r->next));
      }
      for (int i = 0; i < 20; ++i) {
        TOLVIN_EXPECT_OK(s->SealSpoolEntry("entry-" + std::to_string(i) + ".ev"));
      }
      TOLVIN_EXPECT_OK(s->Close());
    }
    return test::ReadFile(file());
  }

  void Reset(const std::string& bytes) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir())) {
      std::filesystem::remove(e.path(), ec);
    }
    test::WriteFile(file(), bytes, 0600);
  }

  // What a consumer and a producer do with the store right after the
  // start: read, acknowledge, append, count. OK when each step worked.
  Status Use(Store& s) {
    TOLVIN_ASSIGN_OR_RETURN(Store::ReadResult r, s.Read(ctx_, "local", 0, 1000));
    if (r.next > 0) TOLVIN_RETURN_IF_ERROR(s.Ack(ctx_, "c", "local", r.next));
    Event e = MakeEvent("after");
    TOLVIN_RETURN_IF_ERROR(s.Append(ctx_, e));
    TOLVIN_RETURN_IF_ERROR(s.Stats().status());
    TOLVIN_RETURN_IF_ERROR(s.SpoolSeals().status());
    return s.Close();
  }
};

// Flipped bits anywhere in the file, by seed. Each run goes in a child
// first, since what this guards against is a signal or an abort; the
// parent then opens the same bytes and must end with a working store.
TEST_F(StoreDamageTest, FlippedBitsNeverCrashTheStore) {
  const std::string pristine = MakeStore();
  ASSERT_GT(pristine.size(), 64u << 10);
  TOLVIN_ASSERT_OK(CheckStructure(file()));
  struct Case {
    std::uint64_t seed;
    int flips;
    bool pages_in_use_only;  // Flips only where the trees are, where they hurt.
  };
  std::vector<Case> cases;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) cases.push_back({seed, 200, false});
  for (std::uint64_t seed = 101; seed <= 112; ++seed) cases.push_back({seed, 8, true});
  for (std::uint64_t seed = 201; seed <= 206; ++seed) cases.push_back({seed, 1, true});
  int moved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::string damaged = pristine;
    std::mt19937_64 rng(c.seed);
    // Meta pages and tree pages lie in the first part of a file this
    // young; the rest is the map's unused room.
    const std::size_t span = c.pages_in_use_only ? damaged.size() / 2 : damaged.size();
    for (int i = 0; i < c.flips; ++i) {
      const std::size_t at = rng() % span;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
    }
    Reset(damaged);
    EXPECT_EXIT(
        {
          auto s = NewStore();
          Status st = s->Open(ctx_);
          if (st.ok()) st = Use(*s);
          std::fprintf(stderr, "%s\n", st.message().c_str());
          std::_Exit(st.ok() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The same bytes again, in this process.
    Reset(damaged);
    auto s = NewStore();
    TOLVIN_ASSERT_OK(s->Open(ctx_));
    if (!s->moved_aside().empty()) {
      ++moved;
      EXPECT_EQ(test::ReadFile(s->moved_aside()), damaged);  // Kept as it was.
      EXPECT_EQ(s->moved_aside_count(), 1);
      TOLVIN_EXPECT_OK(CheckStructure(file()));
    }
    Event e = MakeEvent("fresh");
    TOLVIN_EXPECT_OK(s->Append(ctx_, e));
    TOLVIN_EXPECT_OK(s->Close());
  }
  // Most of these damage pages in use; the check must have caught some.
  EXPECT_GT(moved, 0);
}

// The walk catches what LMDB would trip on, each named.
TEST_F(StoreDamageTest, TheWalkNamesWhatIsWrong) {
  const std::string pristine = MakeStore();
  MDB_stat st{};
  MDB_envinfo info{};
  std::uint64_t main_root = 0;
  {
    MDB_env* env = nullptr;
    mdb_env_create(&env);
    mdb_env_set_maxdbs(env, 8);
    ASSERT_EQ(mdb_env_open(env, file().c_str(), MDB_NOSUBDIR | MDB_RDONLY | MDB_NOLOCK, 0600), 0);
    mdb_env_stat(env, &st);
    mdb_env_info(env, &info);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    MDB_dbi records = 0;
    ASSERT_EQ(mdb_dbi_open(txn, "records", 0, &records), 0);
    MDB_stat rs{};
    mdb_stat(txn, records, &rs);
    ASSERT_GT(rs.ms_depth, 1u);  // The walk reaches branch pages.
    mdb_txn_abort(txn);
    mdb_env_close(env);
  }
  const std::size_t psize = st.ms_psize;
  // The newer meta page's main tree root.
  auto meta_field = [&](int meta, std::size_t off) {
    std::uint64_t v = 0;
    std::memcpy(&v, pristine.data() + meta * psize + off, 8);
    return v;
  };
  const int newer = meta_field(1, 144) > meta_field(0, 144) ? 1 : 0;
  main_root = meta_field(newer, 40 + 48 + 40);
  ASSERT_GE(main_root, 2u);
  ASSERT_LE(main_root, info.me_last_pgno);

  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* want;
  };
  auto u16 = [](std::string& b, std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); };
  auto u64 = [](std::string& b, std::size_t at, std::uint64_t v) { std::memcpy(&b[at], &v, 8); };
  const std::size_t root_at = main_root * psize;
  const Case cases[] = {
      {"page number", [&](std::string& b) { u64(b, root_at, main_root + 1); }, "is marked as page"},
      {"free room upside down",
       [&](std::string& b) {
         u16(b, root_at + 14, 16);
         u16(b, root_at + 12, 40);
       },
       "has its free room at"},
      {"node outside the page", [&](std::string& b) { u16(b, root_at + 16, 2); }, "node 0 lies at"},
      {"root in the meta pages", [&](std::string& b) { u64(b, newer * psize + 40 + 48 + 40, 1); },
       "outside pages 2 to"},
      {"bad meta magic", [&](std::string& b) { b[16] ^= 0x10; }, "meta page 0 is not one"},
      {"entry count", [&](std::string& b) { u64(b, newer * psize + 40 + 48 + 32, 999); },
       "records 0 branch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = pristine;
    c.damage(damaged);
    Reset(damaged);
    Status s = CheckStructure(file());
    EXPECT_TRUE(s.Is(ErrStoreDamaged)) << s.message();
    EXPECT_THAT(s.message(), ::testing::HasSubstr(c.want));
  }
  // A walk bounded below the file's pages checks what it reached only.
  Reset(pristine);
  TOLVIN_EXPECT_OK(CheckStructure(file(), 3));
}

// A run that ended on a fault inside LMDB left a record; the next open acts
// on it: a data fault moves the file aside, a lock fault is logged and the
// data kept.
TEST_F(StoreDamageTest, TheNextStartActsOnTheFaultRecord) {
  MakeStore();
  const std::string bytes = test::ReadFile(file());
  struct Case {
    const char* record;
    bool moved;
    const char* log;
  };
  const Case cases[] = {
      {"data\nsignal 11\n", true, "the last run ended on a fault inside the store: signal 11"},
      {"data\nmdb.c:7279: Assertion 'mp->mp_upper >= mp->mp_lower' failed in mdb_node_add()\n",
       true, "mdb.c:7279: Assertion 'mp-"},
      {"lock\nsignal 7\n", false, "the last run stopped on a fault in the store's lock file"},
  };
  std::int64_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    test::WriteFile(file(), bytes, 0600);
    std::filesystem::remove(dir() / "store.db-lock");
    test::WriteFile(FaultRecordPath(file()), c.record, 0600);
    auto s = NewStore();
    TOLVIN_ASSERT_OK(s->Open(ctx_));
    EXPECT_EQ(!s->moved_aside().empty(), c.moved);
    if (c.moved) ++count;
    EXPECT_EQ(s->moved_aside_count(), count);
    EXPECT_FALSE(std::filesystem::exists(FaultRecordPath(file())));
    EXPECT_THAT(log_->Contents(), ::testing::HasSubstr(c.log));
    TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", 0, 1000));
    EXPECT_EQ(r.records.empty(), c.moved);  // A lock fault keeps what waits.
    TOLVIN_EXPECT_OK(s->Close());
    clock_.Advance(std::chrono::seconds(1));
  }
}

// Damaged files are kept for a look, but only the newest few.
TEST_F(StoreDamageTest, KeepsOnlyTheNewestDamagedFiles) {
  const std::string junk(1 << 16, 'r');
  for (int i = 0; i < 6; ++i) {
    std::filesystem::create_directories(dir());
    ::chmod(dir().c_str(), 0700);
    test::WriteFile(file(), junk + std::to_string(i), 0600);
    clock_.Advance(std::chrono::seconds(1));
    auto s = NewStore();
    TOLVIN_ASSERT_OK(s->Open(ctx_));
    ASSERT_FALSE(s->moved_aside().empty());
    EXPECT_EQ(s->moved_aside_count(), i + 1);
    TOLVIN_ASSERT_OK(s->Close());
  }
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(dir())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("store.db.damaged-")) kept.push_back(test::ReadFile(e.path()));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{junk + "3", junk + "4", junk + "5"}));
}

// A lock file LMDB could not write is refused before it is mapped, with the
// reason; nothing is moved aside, and once it can be written the store opens.
TEST_F(StoreDamageTest, ALockFileThatCannotBeWrittenIsRefusedNotMapped) {
  MakeStore();
  const std::filesystem::path lock = dir() / "store.db-lock";
  ASSERT_TRUE(std::filesystem::exists(lock));
  if (!test::SetImmutable(lock, true)) GTEST_SKIP() << "no immutable attribute here";
  struct Unset {
    std::filesystem::path path;
    ~Unset() { test::SetImmutable(path, false); }
  } unset{lock};
  // In a child: without the check this is a bus error at the first write.
  EXPECT_EXIT(
      {
        auto s = NewStore();
        Status st = s->Open(ctx_);
        if (st.ok()) st = Use(*s);
        std::fprintf(stderr, "%s\n", st.message().c_str());
        std::_Exit(st.ok() ? 0 : 3);
      },
      ::testing::ExitedWithCode(3),
      "lock file .*store.db-lock cannot be written: operation not permitted");
  auto s = NewStore();
  Status st = s->Open(ctx_);
  EXPECT_THAT(st.message(), ::testing::HasSubstr("cannot be written"));
  EXPECT_TRUE(s->moved_aside().empty());
  ASSERT_TRUE(test::SetImmutable(lock, false));
  TOLVIN_ASSERT_OK(s->Open(ctx_));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Store::ReadResult r, s->Read(ctx_, "local", 0, 1000));
  EXPECT_FALSE(r.records.empty());
}

// The lock file made immutable while the store is open: LMDB's next write
// to its map faults. The process ends with a said reason and exit status,
// not a bus error, and leaves the record for the next start.
TEST_F(StoreDamageTest, ALockFileMadeImmutableWhileOpenEndsWithAReasonNotABusError) {
  MakeStore();
  const std::filesystem::path lock = dir() / "store.db-lock";
  if (!test::SetImmutable(lock, true)) GTEST_SKIP() << "no immutable attribute here";
  ASSERT_TRUE(test::SetImmutable(lock, false));
  struct Unset {
    std::filesystem::path path;
    ~Unset() { test::SetImmutable(path, false); }
  } unset{lock};
  EXPECT_EXIT(
      {
        auto s = NewStore();
        if (!s->Open(ctx_).ok()) std::_Exit(2);
        // Clean pages of the lock map, so that the next write faults.
        (void)test::SetImmutable(lock, true);
        for (int i = 0; i < 64; ++i) {
          (void)s->Stats();
          Event e = MakeEvent("x");
          (void)s->Append(ctx_, e);
          ::sync();
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(kExitStoreLockFault), "lock file cannot be written any more");
  ASSERT_TRUE(test::SetImmutable(lock, false));
  EXPECT_EQ(test::ReadFile(FaultRecordPath(file())).substr(0, 5), "lock\n");
}

}  // namespace
}  // namespace tolvin::store
