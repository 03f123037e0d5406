// The tool lists the daemon and the command line build, and the tier the
// daemon's catalog places hooks in.
#include "tools/catalog/defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"
#include "tools/registry/adapters.h"

namespace tolvin::catalog {
namespace {

using installmode::InstallMode;
using installmode::PlacementTier;
using ::testing::ElementsAreArray;

std::vector<std::string> Slugs(const std::vector<ToolPtr>& tools) {
  std::vector<std::string> out;
  for (const ToolPtr& t : tools) out.emplace_back(t->slug());
  return out;
}

// Every registered tool, in catalog order: the order of the registry's
// lines (tools/registry/tools.h).
std::vector<std::string> CatalogOrder() {
  std::vector<std::string> out;
  for (const registry::RegisteredTool& t : registry::NewTools({})) out.emplace_back(t.tool->slug());
  return out;
}

TEST(DefaultsTest, EveryListHoldsTheToolsInCatalogOrder) {
  for (PlacementTier tier : {PlacementTier::kUser, PlacementTier::kSystem}) {
    const std::vector<std::string> slugs = Slugs(ForPlacement("/h", tier));
    EXPECT_FALSE(slugs.empty());
    EXPECT_THAT(slugs, ElementsAreArray(CatalogOrder()));
    EXPECT_TRUE(Catalog::New(ForPlacement("/h", tier)).ok());
  }
  for (InstallMode mode : {InstallMode::kUser, InstallMode::kManaged}) {
    EXPECT_EQ(Slugs(Default("/h", mode)), Slugs(ForPlacement("/h", PlacementTier::kUser)));
  }
}

TEST(DefaultsTest, TheDaemonPlacesHooksMachineWideWhenManagedOrMarked) {
  struct Case {
    InstallMode mode;
    bool system_marker;
    PlacementTier want;
  };
  const Case cases[] = {
      {InstallMode::kUser, false, PlacementTier::kUser},
      {InstallMode::kUser, true, PlacementTier::kSystem},
      {InstallMode::kManaged, false, PlacementTier::kSystem},
      {InstallMode::kManaged, true, PlacementTier::kSystem},
  };
  for (const Case& c : cases) {
    test::TempDir etc;
    if (c.system_marker) test::WriteFile(etc.path() / installmode::kSystemMarker, "");
    EXPECT_EQ(DaemonPlacement(c.mode, etc.path()), c.want)
        << static_cast<int>(c.mode) << " marker=" << c.system_marker;
  }
  // An unreadable system home is no marker.
  EXPECT_EQ(DaemonPlacement(InstallMode::kUser, "/nonexistent/etc/tolvin"), PlacementTier::kUser);
}

}  // namespace
}  // namespace tolvin::catalog
