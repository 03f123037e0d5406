/*
 * Runs a Sequencer over an in-memory counter store and checks the numbers it issues and what it
 * leaves in the store. Each Next call reads the last values through Last and writes the new ones
 * through Commit, so the map shows what was persisted. The cases cover fresh counters, counters
 * already stored, and reads or commits that fail.
 */
#include "storage/sequence/sequence.h"
#include "testing/status_matchers.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tolvin::sequence {
namespace {

const Status kBroken = Status::Sentinel("counters: broken");

// Counters in a map; can fail reads or writes.
class MapStore : public Counters {
 public:
  // Attempts are counted before the failure check, and a failed commit returns before touching the
  // map, so stored counters stay as they were.
  Status Commit(std::span<const CounterValue> values) override {
    ++commits;
    if (fail_commit) return kBroken;
    for (const auto& [k, v] : values) counters[std::string(k)] = v;
    return OkStatus();
  }
  // A counter that was never stored reads as 0, which makes its first issued number 1.
  Result<std::uint64_t> Last(std::string_view name) override {
    if (fail_last_of == name) return kBroken;
    auto it = counters.find(std::string(name));
    return it == counters.end() ? 0 : it->second;
  }

  std::map<std::string, std::uint64_t> counters;
  int commits = 0;
  bool fail_commit = false;
  std::string fail_last_of;
};

TEST(SequencerTest, IssuesGlobalAndPerSessionNumbers) {
  MapStore store;
  Sequencer seq(store);
  struct Step {
    std::string trace;
    Numbers want;
  };
  // The global number rises on every step, the trace number only within its own trace: the last
  // step is global 5 but third for "s1". An empty trace gets 0 and leaves no counter behind.
  const Step steps[] = {
      {"s1", {.global = 1, .trace = 1}}, {"s1", {.global = 2, .trace = 2}},
      {"", {.global = 3, .trace = 0}},   {"s2", {.global = 4, .trace = 1}},
      {"s1", {.global = 5, .trace = 3}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.trace);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Numbers n, seq.Next(s.trace));
    EXPECT_EQ(n.global, s.want.global);
    EXPECT_EQ(n.trace, s.want.trace);
  }
  EXPECT_EQ(store.commits, 5);  // One commit per number pair.
  EXPECT_EQ(store.counters, (std::map<std::string, std::uint64_t>{
                                {"global", 5}, {"trace:s1", 3}, {"trace:s2", 1}}));
}

TEST(SequencerTest, ContinuesFromStoredCounters) {
  MapStore store;
  store.counters = {{"global", 41}, {"trace:s", 9}};
  TOLVIN_ASSERT_OK_AND_ASSIGN(Numbers n, Sequencer(store).Next("s"));
  EXPECT_EQ(n.global, 42u);
  EXPECT_EQ(n.trace, 10u);
}

TEST(SequencerTest, StorageErrorsIssueNothing) {
  struct Case {
    std::string name, fail_last_of;
    bool fail_commit = false;
  };
  const Case cases[] = {{.name = "global read", .fail_last_of = "global"},
                        {.name = "trace read", .fail_last_of = "trace:s"},
                        {.name = "commit", .fail_last_of = "", .fail_commit = true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapStore store;
    // With 7 stored, an unchanged map after each failure shows that neither counter moved.
    store.counters = {{"global", 7}};
    store.fail_last_of = c.fail_last_of;
    store.fail_commit = c.fail_commit;
    Result<Numbers> n = Sequencer(store).Next("s");
    ASSERT_THAT(n, testing::Not(test::IsOk()));
    EXPECT_TRUE(n.status().Is(kBroken));
    EXPECT_EQ(store.counters, (std::map<std::string, std::uint64_t>{{"global", 7}}));
  }
}

}  // namespace
}  // namespace tolvin::sequence
