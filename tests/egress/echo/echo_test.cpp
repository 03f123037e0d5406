#include "egress/echo/echo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "egress/echo/wiring.h"
#include "lifecycle/lifecycle.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::echo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A marker in memory whose writes can be made to fail (root ignores mode
// bits, so a real unwritable directory proves nothing here).
class FakeMarker final : public EchoMarker {
 public:
  explicit FakeMarker(bool* present) : present_(present) {}
  Result<bool> Present() const override {
    if (fail_reads) return Status("runspace: stat echo-local: injected");
    return *present_;
  }
  Status Remove() const override {
    if (fail_writes) return Status("runspace: remove echo-local: injected");
    *present_ = false;
    return OkStatus();
  }
  Status Touch() const override {
    if (fail_writes) return Status("runspace: touch echo-local: injected");
    *present_ = true;
    return OkStatus();
  }
  bool fail_writes = false;
  bool fail_reads = false;

 private:
  bool* present_;
};

TEST(EchoToggleTest, FollowsTheMarker) {
  test::TempDir home;
  fs::create_directories(home / "run");
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto layout, runspace::New(home.path().string()));

  // Off without a marker; Set(false) with no marker succeeds.
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto toggle, New(*layout));
  EXPECT_FALSE(toggle->Enabled());
  TOLVIN_EXPECT_OK(toggle->Set(false));
  EXPECT_FALSE(toggle->Enabled());

  TOLVIN_EXPECT_OK(toggle->Set(true));
  EXPECT_TRUE(toggle->Enabled());
  EXPECT_TRUE(fs::exists(home / "run" / "echo-local"));

  // A marker created while the daemon was down is on at the next start.
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto next, New(*layout));
  EXPECT_TRUE(next->Enabled());

  // The command line removed it: the sync picks that up.
  fs::remove(home / "run" / "echo-local");
  TOLVIN_EXPECT_OK(next->SyncFromMarker());
  EXPECT_FALSE(next->Enabled());
}

TEST(EchoToggleTest, AMarkerErrorKeepsTheFlag) {
  bool present = false;
  auto marker = std::make_unique<FakeMarker>(&present);
  FakeMarker* m = marker.get();
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto toggle, New(std::move(marker)));
  m->fail_writes = true;
  EXPECT_THAT(toggle->Set(true), test::StatusIs(HasSubstr("injected")));
  EXPECT_FALSE(toggle->Enabled());
  m->fail_writes = false;
  TOLVIN_EXPECT_OK(toggle->Set(true));
  m->fail_reads = true;
  EXPECT_THAT(toggle->SyncFromMarker(), test::StatusIs(HasSubstr("injected")));
  EXPECT_TRUE(toggle->Enabled());

  auto unreadable = std::make_unique<FakeMarker>(&present);
  unreadable->fail_reads = true;
  EXPECT_THAT(New(std::move(unreadable)), test::StatusIs(HasSubstr("injected")));
}

TEST(EchoWiringTest, ProvidesTheToggleFromTheMarker) {
  test::TempDir home;
  fs::create_directories(home / "run");
  test::WriteFile(home / "run" / "echo-local", "", 0600);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto layout, runspace::New(home.path().string()));
  lifecycle::Container c;
  c.Supply<runspace::Handles>("test", std::shared_ptr<runspace::Handles>(layout));
  Wire(c);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto toggle, c.Get<EchoToggle>());
  EXPECT_TRUE(toggle->Enabled());
}

}  // namespace
}  // namespace tolvin::echo
