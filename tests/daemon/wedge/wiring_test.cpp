#include "daemon/wedge/wiring.h"

#include <gtest/gtest.h>

#include "daemon/runspace/runspace.h"
#include "testing/testing.h"
#include "tolvin/egress/v1/event.pb.h"
#include "daemon/wedge/wedge.h"

namespace tolvin::wedge {
namespace {

TEST(WedgeFxTest, BuiltAtAssemblyRelaunchingOnlyWhereSomethingRestartsTheDaemon) {
  const std::pair<egress::v1::RunMode, bool> cases[] = {
      {egress::v1::RUN_MODE_SERVICE, true},
      {egress::v1::RUN_MODE_SUPERVISED, true},
      {egress::v1::RUN_MODE_FOREGROUND, false},
  };
  for (auto [mode, relaunch] : cases) {
    SCOPED_TRACE(mode);
    test::TempDir home;
    test::WriteFile(home / "run" / "wedge.json", "{", 0600);  // Damaged: still starts.
    auto layout = runspace::New(home.path().string());
    ASSERT_TRUE(layout.ok());
    lifecycle::Container c;
    c.Supply<runspace::Handles>("test", std::shared_ptr<runspace::Handles>(*layout));
    c.Supply<egress::v1::RunMode>("test", std::make_shared<egress::v1::RunMode>(mode));
    c.Supply<log::Logger>("test", log::Discard());
    Wire(c);
    ASSERT_TRUE(c.Build().ok());
    EXPECT_EQ(c.HookCount(), 1u);  // Built though nothing watches.
    auto dog = c.Get<Watchdog>();
    ASSERT_TRUE(dog.ok());
    EXPECT_EQ((*dog)->relaunch(), relaunch);
    EXPECT_TRUE((*dog)->Records().empty());
    ASSERT_TRUE(c.Start(Context::Background()).ok());
    ASSERT_TRUE(c.Stop(Context::Background()).ok());  // Cancels the poll task at once.
    EXPECT_FALSE(c.ShutdownRequested().has_value());
  }
}

TEST(WedgeFxTest, MissingInputsFailTheBuild) {
  lifecycle::Container c;
  c.Supply<log::Logger>("test", log::Discard());
  Wire(c);
  EXPECT_FALSE(c.Build().ok());
}

}  // namespace
}  // namespace tolvin::wedge
