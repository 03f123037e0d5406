#include "daemon/installmode/installmode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::installmode {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A scratch machine: a root-owned, world-traversable directory standing in
// for "/" so the managed-directory checks pass, with etc/tolvin below and a
// user home beside it.
class InstallModeTest : public ::testing::Test {
 protected:
  InstallModeTest() {
    fs::permissions(root_.path(), static_cast<fs::perms>(0755));
    fs::create_directory(root_ / "etc");
    fs::permissions(root_ / "etc", static_cast<fs::perms>(0755));
  }
  fs::path System() const { return root_ / "etc" / "tolvin"; }
  fs::path Home() const { return root_ / "home" / ".tolvin"; }
  void Managed() { test::WriteFile(System() / "managed.yaml", "", 0644); }
  void SystemMarker() { TOLVIN_ASSERT_OK(WriteSystemMarker(System())); }
  void UserMarker() { TOLVIN_ASSERT_OK(WriteUserMarkerAt(Home())); }

  test::TempDir root_;
};

TEST_F(InstallModeTest, Texts) {
  EXPECT_EQ(ToString(InstallMode::kUser), "user");
  EXPECT_EQ(ToString(InstallMode::kManaged), "managed");
  EXPECT_EQ(ToString(static_cast<InstallMode>(7)), "InstallMode(7)");
  EXPECT_EQ(ToString(PlacementTier::kUser), "user");
  EXPECT_EQ(ToString(PlacementTier::kSystem), "system");
  EXPECT_EQ(ToString(static_cast<PlacementTier>(-1)), "PlacementTier(-1)");
}

TEST_F(InstallModeTest, ManagedFileAloneDecidesTheMode) {
  EXPECT_EQ(Resolve(System()), InstallMode::kUser);
  SystemMarker();
  EXPECT_EQ(Resolve(System()), InstallMode::kUser);  // The system marker does not count.
  UserMarker();
  EXPECT_FALSE(BothPresentAt(Home(), System()));
  Managed();  // Empty, still managed.
  EXPECT_EQ(Resolve(System()), InstallMode::kManaged);
  EXPECT_TRUE(BothPresentAt(Home(), System()));
  EXPECT_FALSE(BothPresentAt("", System()));
  fs::remove(System() / "managed.yaml");
  EXPECT_EQ(Resolve(System()), InstallMode::kUser);
}

TEST_F(InstallModeTest, MarkersAreWrittenWithTheirContentAndMode) {
  UserMarker();
  SystemMarker();
  EXPECT_EQ(test::ReadFile(Home() / "install-user"), "user\n");
  EXPECT_EQ(test::ModeOf(Home() / "install-user"), 0600u);
  EXPECT_EQ(test::ModeOf(Home()), 0700u);
  EXPECT_EQ(test::ReadFile(System() / "install-system"), "system\n");
  EXPECT_EQ(test::ModeOf(System() / "install-system"), 0644u);
  EXPECT_EQ(test::ModeOf(System()), 0755u);

  for (int i = 0; i < 2; ++i) {  // Removing twice is fine.
    TOLVIN_EXPECT_OK(RemoveSystemMarker(System()));
    TOLVIN_EXPECT_OK(RemoveUserMarkerAt(Home()));
  }
  EXPECT_FALSE(fs::exists(System() / "install-system"));
  EXPECT_FALSE(fs::exists(Home() / "install-user"));
  TOLVIN_EXPECT_OK(RemoveUserMarkerAt(""));
}

TEST_F(InstallModeTest, MarkerWriteRefusals) {
  EXPECT_EQ(WriteUserMarkerAt("").message(),
            "installmode: cannot write user marker — runspace home unresolved");

  fs::create_directories(Home());
  fs::permissions(Home(), static_cast<fs::perms>(0755));
  Status s = WriteUserMarkerAt(Home());
  EXPECT_EQ(s.message(), "installmode: ensure runspace home " + Home().string() +
                             ": osfs: " + Home().string() +
                             " has mode 0755, must be 0700 (no group/other access)");
  EXPECT_FALSE(fs::exists(Home() / "install-user"));

  // A system home whose parent others may write is not a managed place.
  fs::permissions(root_ / "etc", static_cast<fs::perms>(0777));
  s = WriteSystemMarker(System());
  EXPECT_THAT(s.message(), StartsWith("installmode: ensure system config-home " +
                                      System().string() + ": osfs: managed policy ancestor"));
  EXPECT_THAT(s.message(), HasSubstr("is group/other-writable"));
  EXPECT_FALSE(fs::exists(System() / "install-system"));

  fs::create_directories(Home() / "install-user" / "x");  // A non-empty directory.
  EXPECT_THAT(RemoveUserMarkerAt(Home()).message(),
              StartsWith("installmode: remove user marker " + (Home() / "install-user").string()));
}

TEST_F(InstallModeTest, Placements) {
  using P = std::pair<PlacementTier, bool>;
  const auto kUser = PlacementTier::kUser;
  const auto kSystem = PlacementTier::kSystem;
  struct Case {
    const char* name;
    bool user, system;
    P active, conflict_user, conflict_system;
    PlacementTier effective_user;
  };
  const Case cases[] = {
      {"none", false, false, {kUser, false}, {kUser, false}, {kSystem, false}, kUser},
      {"user", true, false, {kUser, true}, {kUser, false}, {kUser, true}, kUser},
      {"system", false, true, {kSystem, true}, {kSystem, true}, {kSystem, false}, kSystem},
      {"both", true, true, {kSystem, true}, {kSystem, true}, {kUser, true}, kSystem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK(RemoveUserMarkerAt(Home()));
    TOLVIN_ASSERT_OK(RemoveSystemMarker(System()));
    if (c.user) UserMarker();
    if (c.system) SystemMarker();
    EXPECT_EQ(SystemPlacementPresent(System()), c.system);
    EXPECT_EQ(ActivePlacement(Home(), System()), c.active);
    EXPECT_EQ(ConflictingPlacement(Home(), kUser, System()), c.conflict_user);
    EXPECT_EQ(ConflictingPlacement(Home(), kSystem, System()), c.conflict_system);
    EXPECT_EQ(EffectivePlacement(kUser, System()), c.effective_user);
    EXPECT_EQ(EffectivePlacement(kSystem, System()), kSystem);
  }
  TOLVIN_ASSERT_OK(RemoveSystemMarker(System()));
  EXPECT_EQ(ActivePlacement("", System()), P(kUser, false));  // Empty home: absent.
  EXPECT_EQ(ConflictingPlacement("", kSystem, System()), P(kSystem, false));
}

TEST(HookHomeTest, TheHomeTheBinaryWasInstalledIn) {
  test::TempDir tmp;
  const std::string installed = (tmp / "custom").string();
  test::WriteFile(fs::path(installed) / "install-user", "user\n", 0600);
  const std::string bare = (tmp / "bare").string();
  fs::create_directories(fs::path(bare) / "bin");
  const std::string user_home = (tmp / "u").string();
  const std::string fallback = user_home + "/.tolvin";
  struct Case {
    const char* name;
    std::string argv0;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {"installed", installed + "/bin/tolvin", {}, installed},
      {"TOLVIN_HOME wins", installed + "/bin/tolvin", {{"TOLVIN_HOME", "/srv/t"}}, "/srv/t"},
      {"empty TOLVIN_HOME is unset", installed + "/bin/tolvin", {{"TOLVIN_HOME", ""}}, installed},
      {"no install marker", bare + "/bin/tolvin", {}, fallback},
      {"machine-wide binary", "/usr/local/bin/tolvin", {}, fallback},
      {"found on PATH", "tolvin", {}, fallback},
      {"relative", "custom/bin/tolvin", {}, fallback},
      {"another name", installed + "/bin/tolvin2", {}, fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = c.env;
    env.try_emplace("HOME", user_home);
    EXPECT_EQ(HookHome(c.argv0, test::MapEnv(env)), c.want);
  }
}

}  // namespace
}  // namespace tolvin::installmode
