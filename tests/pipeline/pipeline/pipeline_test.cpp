#include "pipeline/pipeline/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/store/store.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::pipeline {
namespace {

using ::testing::HasSubstr;

class ScrubberSourceTest : public ::testing::Test {
 protected:
  // A builder that counts its calls and fails while `fail` is set.
  ScrubberSource::Builder Counting() {
    return [this](const std::vector<std::string>& types, const std::vector<redact::CustomRule>& c)
               -> Result<std::shared_ptr<const redact::Scrubber>> {
      ++builds_;
      last_custom_ = c.size();
      if (fail_) return Status("redact: pii detectors: injected");
      (void)types;
      return redact::NewScrubber({});
    };
  }
  void Publish(std::string hash) {
    policy::Snapshot s = policy::Merge(nullptr);
    s.hash = std::move(hash);
    s.redaction.custom_patterns = std::vector<policy::CustomPattern>{{"ticket", "TCK-[0-9]+"}};
    policy_->Swap(s);
  }

  std::shared_ptr<policy::Provider> policy_ =
      std::make_shared<policy::Provider>(policy::Merge(nullptr));
  std::shared_ptr<log::MemoryWriter> log_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, log_);
  int builds_ = 0;
  std::size_t last_custom_ = 0;
  bool fail_ = false;
};

TEST_F(ScrubberSourceTest, RebuildsOnlyWhenThePolicyHashChanges) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto source, ScrubberSource::New(policy_, logger_, Counting()));
  EXPECT_EQ(builds_, 1);
  auto first = source->Current();
  ASSERT_NE(first, nullptr);
  Publish("");  // A new snapshot with the same (empty) hash.
  EXPECT_EQ(source->Current(), first);
  EXPECT_EQ(builds_, 1);
  Publish("2026-01-01T00:00:00Z");
  auto second = source->Current();
  EXPECT_EQ(builds_, 2);
  EXPECT_EQ(last_custom_, 1u);
  EXPECT_NE(second, first);
  EXPECT_EQ(source->Current(), second);
  EXPECT_EQ(source->Supplier()(), second);
  EXPECT_EQ(builds_, 2);
}

TEST_F(ScrubberSourceTest, AFailedRebuildKeepsThePreviousScrubberAndIsRetried) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto source, ScrubberSource::New(policy_, logger_, Counting()));
  auto first = source->Current();
  fail_ = true;
  Publish("h2");
  EXPECT_EQ(source->Current(), first);
  EXPECT_EQ(source->Current(), first);
  EXPECT_EQ(builds_, 3);  // Tried at every call.
  EXPECT_THAT(log_->Contents(),
              HasSubstr("redact: policy recompile failed; keeping previous scrubber"));
  EXPECT_THAT(log_->Contents(), HasSubstr("\"hash\":\"h2\""));
  fail_ = false;
  EXPECT_NE(source->Current(), first);
  EXPECT_EQ(builds_, 4);
}

TEST_F(ScrubberSourceTest, AFailedFirstBuildFailsConstruction) {
  fail_ = true;
  EXPECT_THAT(ScrubberSource::New(policy_, logger_, Counting()).status(),
              test::StatusIs(HasSubstr("injected")));
}

class DropCounterTest : public ::testing::Test {
 protected:
  DropCounterTest() { TOLVIN_EXPECT_OK(store_.Open(Context::Background())); }
  test::TempDir dir_;
  store::Store store_{dir_ / "store", nullptr};
  std::shared_ptr<log::MemoryWriter> log_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, log_);
};

TEST_F(DropCounterTest, MarkersAreCountedAndEntriesCountedAndSealed) {
  DropCounter counter(store_, logger_);
  TOLVIN_ASSERT_OK(counter.RecordDrop("/spool/1-a-b.drop", "hook_write", OkStatus()));
  TOLVIN_ASSERT_OK(counter.RecordDrop("/spool/2-a-b.ev", "undecodable", OkStatus()));
  counter.OnDrop("/spool/3-a-b.ev", "cap_evicted", OkStatus());
  TOLVIN_ASSERT_OK_AND_ASSIGN(store::Stats stats, store_.Stats());
  ASSERT_TRUE(stats.spool_dropped.has_value());
  EXPECT_EQ(*stats.spool_dropped, (std::map<std::string, std::int64_t>{
                                      {"cap_evicted", 1}, {"hook_write", 1}, {"undecodable", 1}}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto seals, counter.SealedEntries());
  EXPECT_EQ(seals, (std::vector<std::string>{"2-a-b.ev", "3-a-b.ev"}));
  TOLVIN_ASSERT_OK(counter.Seal("4-a-b.ev"));
  TOLVIN_ASSERT_OK(counter.ClearSeals({"2-a-b.ev", "3-a-b.ev"}));
  TOLVIN_ASSERT_OK(counter.ClearSeal("none"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(seals, counter.SealedEntries());
  EXPECT_EQ(seals, (std::vector<std::string>{"4-a-b.ev"}));
}

TEST_F(DropCounterTest, ARefusedCountIsLoggedWithItsReason) {
  TOLVIN_ASSERT_OK(store_.Close());
  DropCounter counter(store_, logger_);
  counter.OnDrop("/spool/1-a-b.ev", "cap_evicted", OkStatus());
  EXPECT_THAT(log_->Contents(), HasSubstr("ingest: could not count spool drop"));
  EXPECT_THAT(log_->Contents(), HasSubstr("\"reason\":\"cap_evicted\""));
  EXPECT_THAT(log_->Contents(), HasSubstr("store: not open"));
}

}  // namespace
}  // namespace tolvin::pipeline
