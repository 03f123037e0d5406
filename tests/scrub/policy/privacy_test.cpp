#include "scrub/policy/privacy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::policy {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A marker in memory whose next operations can be made to fail.
class FakeMarker final : public PrivacyMarker {
 public:
  Result<bool> Present() const override {
    if (fail_present) return Status("runspace: stat marker fake: boom");
    return present;
  }
  Status Remove() const override {
    if (fail_change) return Status("runspace: remove marker fake: boom");
    present = false;
    return OkStatus();
  }
  Status Touch() const override {
    if (fail_change) return Status("runspace: open marker fake: boom");
    present = true;
    ++touches;
    return OkStatus();
  }
  mutable bool present = false;
  mutable int touches = 0;
  bool fail_present = false;
  bool fail_change = false;
};

TEST(ReconcileTest, TouchesOrRemovesOnlyWhenPresenceDiffers) {
  FakeMarker m;
  TOLVIN_EXPECT_OK(ReconcilePrivacyMarker(m, false));
  EXPECT_EQ(m.touches, 0);
  TOLVIN_EXPECT_OK(ReconcilePrivacyMarker(m, true));
  TOLVIN_EXPECT_OK(ReconcilePrivacyMarker(m, true));
  EXPECT_EQ(m.touches, 1);
  TOLVIN_EXPECT_OK(ReconcilePrivacyMarker(m, false));
  EXPECT_FALSE(m.present);
  m.fail_present = true;
  EXPECT_THAT(ReconcilePrivacyMarker(m, true), test::StatusIs(HasSubstr("stat marker")));
}

class ToggleTest : public ::testing::Test {
 protected:
  fs::path run() const { return dir_.path(); }
  std::shared_ptr<FileMarker> Intent() const {
    return std::make_shared<FileMarker>(runspace::Marker(run() / "privacy"));
  }
  std::shared_ptr<FileMarker> Effective() const {
    return std::make_shared<FileMarker>(runspace::Marker(run() / "privacy-effective"));
  }
  bool Exists(std::string_view name) const { return fs::exists(run() / name); }
  test::TempDir dir_;
};

TEST_F(ToggleTest, MarkersFollowEveryCombinationOfUserAndOrganisation) {
  struct Case {
    bool user, org;
  };
  for (const Case c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "user=" << c.user << " org=" << c.org);
    Snapshot start;
    start.SetPrivacy(PrivacySource::kOrganization, c.org);
    Provider provider(Merge(&start));
    PrivacyToggle toggle(provider, Intent(), Effective());
    TOLVIN_ASSERT_OK(toggle.Set(c.user));
    EXPECT_EQ(Exists("privacy"), c.user);
    EXPECT_EQ(Exists("privacy-effective"), c.user || c.org);
    EXPECT_EQ(toggle.Status(), (PrivacyStatus{c.user || c.org, c.user, c.org}));
    EXPECT_EQ(toggle.Engaged(), c.user || c.org);
    // And back off.
    TOLVIN_ASSERT_OK(toggle.Set(false));
    EXPECT_FALSE(Exists("privacy"));
    EXPECT_EQ(Exists("privacy-effective"), c.org);
    EXPECT_EQ(toggle.Status(), (PrivacyStatus{c.org, false, c.org}));
  }
}

TEST_F(ToggleTest, OnTwiceRefreshesTheIntentAndLeavesTheEffectiveMarker) {
  Provider provider(Merge(nullptr));
  PrivacyToggle toggle(provider, Intent(), Effective());
  TOLVIN_ASSERT_OK(toggle.Set(true));
  // Age both markers, then switch on again.
  const timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (run() / "privacy").c_str(), old, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (run() / "privacy-effective").c_str(), old, 0), 0);
  TOLVIN_ASSERT_OK(toggle.Set(true));
  struct stat intent {
  }, effective{};
  ASSERT_EQ(stat((run() / "privacy").c_str(), &intent), 0);
  ASSERT_EQ(stat((run() / "privacy-effective").c_str(), &effective), 0);
  EXPECT_GT(intent.st_mtim.tv_sec, 1000);
  EXPECT_EQ(effective.st_mtim.tv_sec, 1000);
}

TEST_F(ToggleTest, FailedIntentChangeLeavesSnapshotAndEffectiveMarker) {
  Provider provider(Merge(nullptr));
  auto intent = std::make_shared<FakeMarker>();
  auto effective = std::make_shared<FakeMarker>();
  intent->fail_change = true;
  PrivacyToggle toggle(provider, intent, effective);
  const auto before = provider.Current();
  EXPECT_THAT(toggle.Set(true), test::StatusIs(HasSubstr("runspace: open marker fake: boom")));
  EXPECT_EQ(provider.Current(), before);
  EXPECT_FALSE(effective->present);
  EXPECT_EQ(effective->touches, 0);

  // A failing effective marker is reported after the intent and the bit moved.
  intent->fail_change = false;
  effective->fail_present = true;
  EXPECT_THAT(toggle.Set(true), test::StatusIs(HasSubstr("stat marker")));
  EXPECT_TRUE(intent->present);
  EXPECT_TRUE(PrivacyBy(provider.Current().get(), PrivacySource::kUser));
}

TEST_F(ToggleTest, SyncFromMarkerPublishesTheIntent) {
  Provider provider(Merge(nullptr));
  auto intent = std::make_shared<FakeMarker>();
  auto effective = std::make_shared<FakeMarker>();
  PrivacyToggle toggle(provider, intent, effective);
  intent->present = true;
  TOLVIN_ASSERT_OK(toggle.SyncFromMarker());
  EXPECT_EQ(toggle.Status(), (PrivacyStatus{true, true, false}));
  EXPECT_TRUE(effective->present);
  intent->present = false;
  TOLVIN_ASSERT_OK(toggle.SyncFromMarker());
  EXPECT_EQ(toggle.Status(), (PrivacyStatus{false, false, false}));
  EXPECT_FALSE(effective->present);
  intent->fail_present = true;
  EXPECT_THAT(toggle.SyncFromMarker(), test::StatusIs(HasSubstr("stat marker")));
}

TEST_F(ToggleTest, AbsentSnapshotReportsNothingEngaged) {
  Provider provider(std::nullopt);
  PrivacyToggle toggle(provider, Intent(), Effective());
  EXPECT_FALSE(toggle.Engaged());
  EXPECT_EQ(toggle.Status(), PrivacyStatus{});
}

TEST_F(ToggleTest, ConcurrentSwitchesEndConsistent) {
  Provider provider(Merge(nullptr));
  PrivacyToggle toggle(provider, Intent(), Effective());
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&toggle, t] {
        for (int i = 0; i < 50; ++i) (void)toggle.Set((i + t) % 2 == 0);
      });
    }
  }
  const bool user = toggle.Status().user;
  EXPECT_EQ(Exists("privacy"), user);
  EXPECT_EQ(Exists("privacy-effective"), user);
}

}  // namespace
}  // namespace tolvin::policy
