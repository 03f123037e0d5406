#include "storage/store/wiring.h"

#include <gtest/gtest.h>

#include "daemon/config/config.h"
#include "daemon/runspace/runspace.h"
#include "log/log.h"
#include "storage/store/store.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::store {
namespace {

class StoreFxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto layout, runspace::New((home_ / "home").string()));
    handles_ = layout;
    c_.Supply<runspace::Handles>("runspacefx", handles_);
    c_.Supply<log::Logger>("loggerfx", log::Discard());
    Wire(c_);
  }

  test::TempDir home_;
  std::shared_ptr<runspace::Handles> handles_;
  lifecycle::Container c_;
};

TEST_F(StoreFxTest, StartOpensTheStoreInTheRunSpaceAndStopClosesIt) {
  auto section = std::make_shared<config::StoreConfig>();
  section->max_records = 5;
  section->max_age_days = 7;
  c_.Supply<config::StoreConfig>("configfx", section);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto s, c_.Get<Store>());
  EXPECT_EQ(s->Dir(), handles_->StoreDir().Path());
  EXPECT_EQ(s->caps().records.max_records, 5);
  EXPECT_EQ(s->caps().records.max_age, std::chrono::hours(24 * 7));
  EXPECT_EQ(s->caps().max_trace_counters, 100000);  // Fallback: the section left it 0.

  TOLVIN_ASSERT_OK(c_.Start(Context::Background()));
  EXPECT_EQ(test::ModeOf(handles_->StoreDir().Path() / "store.db"), 0600u);
  Event e;
  TOLVIN_EXPECT_OK(s->Append(Context::Background(), e));
  TOLVIN_ASSERT_OK(c_.Stop(Context::Background()));
  EXPECT_TRUE(s->Append(Context::Background(), e).Is(ErrNotOpen));
}

// A damaged file never keeps the daemon down: it is moved aside and the
// start goes on with a new store. A store directory others may read is
// still refused, and fails the start.
TEST_F(StoreFxTest, ADamagedFileIsMovedAsideAndASharedDirectoryFailsTheStart) {
  auto s = c_.Get<Store>();  // No section supplied: the fallbacks.
  TOLVIN_ASSERT_OK(s);
  EXPECT_EQ((*s)->caps().records.max_records, 100000);
  const auto dir = handles_->StoreDir().Path();
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  test::WriteFile(dir / "store.db", std::string(1 << 16, 'x'), 0600);
  TOLVIN_ASSERT_OK(c_.Start(Context::Background()));
  EXPECT_FALSE((*s)->moved_aside().empty());
  EXPECT_EQ(test::ReadFile((*s)->moved_aside()), std::string(1 << 16, 'x'));
  TOLVIN_ASSERT_OK(c_.Stop(Context::Background()));

  std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                        std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec);
  Status st = (*s)->Open(Context::Background());
  ASSERT_THAT(st, testing::Not(test::IsOk()));
  EXPECT_NE(st.message().find("store: open "), std::string::npos) << st.message();
}

}  // namespace
}  // namespace tolvin::store
