#include "daemon/wedge/wiring.h"

#include <gtest/gtest.h>

#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::wedge {
namespace {

TEST(WedgeFxTest, BuiltAtAssemblyRelaunchingOnlyWhereSomethingRestartsTheDaemon) {
  for (bool relaunch : {true, false}) {
    SCOPED_TRACE(relaunch);
    test::TempDir home;
    test::WriteFile(home / "run" / "wedge.json", "{", 0600);  // Damaged: still starts.
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto layout, runspace::New(home.path().string()));
    lifecycle::Container c;
    c.Supply<runspace::Handles>("test", std::shared_ptr<runspace::Handles>(layout));
    c.Supply<Relaunched>("test", std::make_shared<Relaunched>(Relaunched{.value = relaunch}));
    c.Supply<log::Logger>("test", log::Discard());
    Wire(c);
    TOLVIN_ASSERT_OK(c.Build());
    EXPECT_EQ(c.HookCount(), 1u);  // Built though nothing watches.
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto dog, c.Get<Watchdog>());
    EXPECT_EQ(dog->relaunch(), relaunch);
    EXPECT_TRUE(dog->Records().empty());
    TOLVIN_ASSERT_OK(c.Start(Context::Background()));
    TOLVIN_ASSERT_OK(c.Stop(Context::Background()));  // Cancels the poll task at once.
    EXPECT_FALSE(c.ShutdownRequested().has_value());
  }
}

TEST(WedgeFxTest, MissingInputsFailTheBuild) {
  lifecycle::Container c;
  c.Supply<log::Logger>("test", log::Discard());
  Wire(c);
  EXPECT_THAT(c.Build(), testing::Not(test::IsOk()));
}

}  // namespace
}  // namespace tolvin::wedge
