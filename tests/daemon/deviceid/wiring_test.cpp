#include "daemon/deviceid/wiring.h"

#include <gtest/gtest.h>

#include "daemon/config/config.h"
#include "daemon/deviceid/deviceid.h"
#include "daemon/runspace/runspace.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::deviceid {
namespace {

// One daemon start on `home`: builds, starts and stops the wiring; returns
// the resolved identity.
DeviceIdentity StartOnce(const test::TempDir& home, std::shared_ptr<config::DeviceConfig> section) {
  auto layout = runspace::New(home.path().string());
  TOLVIN_EXPECT_OK(layout);
  TOLVIN_EXPECT_OK((*layout)->Ensure());
  lifecycle::Container c;
  c.Supply<runspace::Handles>("test", std::shared_ptr<runspace::Handles>(*layout));
  c.Supply<log::Logger>("test", log::Discard());
  if (section) c.Supply<config::DeviceConfig>("test", section);
  Wire(c);
  c.Invoke("test", "need", [](lifecycle::Container& c) { return c.Get<Resolver>().status(); });
  TOLVIN_EXPECT_OK(c.Build());
  TOLVIN_EXPECT_OK(c.Start(Context::Background()));
  DeviceIdentity id = (*c.Get<Resolver>())->Resolve();
  TOLVIN_EXPECT_OK(c.Stop(Context::Background()));
  return id;
}

TEST(DeviceIdFxTest, StableAcrossStartsWithItsSource) {
  test::TempDir home;
  DeviceIdentity first = StartOnce(home, nullptr);
  EXPECT_EQ(first.source, "generated");
  EXPECT_EQ(test::ReadFile(home / "run" / "device-id"), first.id);
  DeviceIdentity second = StartOnce(home, std::make_shared<config::DeviceConfig>());
  EXPECT_EQ(second.source, "persisted");
  EXPECT_EQ(second.id, first.id);

  auto section = std::make_shared<config::DeviceConfig>();
  section->id = " my-device ";
  EXPECT_EQ(StartOnce(home, section), (DeviceIdentity{"my-device", "override", false}));
  EXPECT_EQ(test::ReadFile(home / "run" / "device-id"), first.id);
}

}  // namespace
}  // namespace tolvin::deviceid
