#include "storage/store/engine.h"

#include <gtest/gtest.h>

#include <map>

#include "storage/store/keys.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::store {
namespace {

class EngineTest : public ::testing::Test {
 protected:
  std::unique_ptr<Engine> OpenEngine() {
    Result<std::unique_ptr<Engine>> e = Engine::Open(dir_ / "e.db", size_t{64} << 20);
    TOLVIN_EXPECT_OK(e);
    if (!e.ok()) return nullptr;
    Status s = (*e)->InitBuckets(nullptr);
    TOLVIN_EXPECT_OK(s);
    return std::move(*e);
  }

  // Every entry of `b` whose key begins with `prefix`, by original key.
  static std::map<std::string, std::string> ScanAll(Engine& e, Bucket b, std::string_view prefix) {
    std::map<std::string, std::string> out;
    Result<Txn> txn = e.Begin(false);
    TOLVIN_EXPECT_OK(txn);
    Status s = txn->Scan(b, prefix, [&](const Entry& en) {
      out.emplace(en.key, en.value);
      return true;
    });
    TOLVIN_EXPECT_OK(s);
    return out;
  }

  test::TempDir dir_;
};

TEST_F(EngineTest, CreatesOneFileAndItsLockFileBothPrivate) {
  auto e = OpenEngine();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(test::ModeOf(dir_ / "e.db"), 0600u);
  EXPECT_EQ(test::ModeOf(dir_ / "e.db-lock"), 0600u);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "e.db"));
}

TEST_F(EngineTest, LongKeysRoundTripAndListAsOriginals) {
  // Session ids and transcript paths longer than the engine's key limit,
  // some sharing their first 128 bytes.
  const std::string common(300, 'p');
  const std::map<std::string, std::string> want = {
      {"trace:short", "v0"},
      {"trace:" + common + "1", "v1"},
      {"trace:" + common + "2", "v2"},
      {"trace:" + std::string(600, 'z'), "v3"},
      {"trace:" + std::string(505, 'q'), "v5"},  // 511 bytes: the engine's own limit.
      {"other:" + std::string(600, 'z'), "v4"},
  };
  {
    auto e = OpenEngine();
    ASSERT_NE(e, nullptr);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Txn txn, e->Begin(true));
    for (const auto& [k, v] : want) TOLVIN_ASSERT_OK(txn.Put(Bucket::kCounters, k, v)) << k.size();
    TOLVIN_ASSERT_OK(txn.Commit());
  }
  auto e = OpenEngine();  // Read back after a reopen.
  ASSERT_NE(e, nullptr);
  {
    TOLVIN_ASSERT_OK_AND_ASSIGN(Txn txn, e->Begin(false));
    for (const auto& [k, v] : want) {
      TOLVIN_ASSERT_OK_AND_ASSIGN(std::optional<std::string_view> got,
                                  txn.Get(Bucket::kCounters, k));
      ASSERT_TRUE(got) << k.size();
      EXPECT_EQ(*got, v);
    }
    // A long key that was never stored but shares the prefix is absent.
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::optional<std::string_view> miss,
                                txn.Get(Bucket::kCounters, "trace:" + common + "3"));
    EXPECT_FALSE(miss);
  }

  std::map<std::string, std::string> traces = want;
  traces.erase("other:" + std::string(600, 'z'));
  EXPECT_EQ(ScanAll(*e, Bucket::kCounters, "trace:"), traces);
  // A prefix longer than the kept 128 bytes still filters exactly.
  EXPECT_EQ(ScanAll(*e, Bucket::kCounters, "trace:" + common + "2"),
            (std::map<std::string, std::string>{{"trace:" + common + "2", "v2"}}));
  EXPECT_EQ(ScanAll(*e, Bucket::kCounters, "").size(), want.size());

  // Deleting a long key removes it alone.
  TOLVIN_ASSERT_OK_AND_ASSIGN(Txn txn, e->Begin(true));
  Result<bool> gone = txn.Delete(Bucket::kCounters, "trace:" + common + "1");
  TOLVIN_ASSERT_OK(gone);
  EXPECT_TRUE(*gone);
  gone = txn.Delete(Bucket::kCounters, "trace:" + common + "1");
  TOLVIN_ASSERT_OK(gone);
  EXPECT_FALSE(*gone);
  TOLVIN_ASSERT_OK(txn.Commit());
  traces.erase("trace:" + common + "1");
  EXPECT_EQ(ScanAll(*e, Bucket::kCounters, "trace:"), traces);
}

TEST_F(EngineTest, UncommittedWritesVanish) {
  auto e = OpenEngine();
  ASSERT_NE(e, nullptr);
  {
    TOLVIN_ASSERT_OK_AND_ASSIGN(Txn txn, e->Begin(true));
    TOLVIN_ASSERT_OK(txn.Put(Bucket::kMeta, "k", "v"));
  }  // Aborted here.
  EXPECT_TRUE(ScanAll(*e, Bucket::kMeta, "").empty());
}

TEST_F(EngineTest, NotAnEngineFileIsRefused) {
  test::WriteFile(dir_ / "e.db", std::string(64 << 10, 'x'), 0600);
  Result<std::unique_ptr<Engine>> e = Engine::Open(dir_ / "e.db", size_t{64} << 20);
  ASSERT_THAT(e, testing::Not(test::IsOk()));
  EXPECT_NE(e.status().message().find("mdb_env_open"), std::string::npos) << e.status().message();
}

}  // namespace
}  // namespace tolvin::store
