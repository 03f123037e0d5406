#include "storage/spoolholder/spoolholder.h"

#include <gtest/gtest.h>

#include "platform/lockholder/lockholder.h"
#include "testing/status_matchers.h"

namespace tolvin::spoolholder {
namespace {

TEST(LockHolderTest, PlatformQueryAnswersUnsupported) {
  EXPECT_FALSE(lockholder::kSupported);
  const lockholder::Answer a = lockholder::Query("/any/path", lockholder::Runner::kDefaultTimeout);
  EXPECT_TRUE(a.holders.empty());
  EXPECT_EQ(a.unavailable, "unsupported_os");

  lockholder::Runner runner;
  EXPECT_FALSE(runner.Busy());
  EXPECT_EQ(runner.Lookup("/any/path").unavailable, "unsupported_os");
  EXPECT_FALSE(runner.Busy());
}

TEST(SpoolHolderTest, InertOnLinux) {
  int lookups = 0, busy = 0, enabled = 0;
  Observer o([&](const std::filesystem::path&) { return ++lookups, lockholder::Answer{}; },
             [&] { return ++busy, false; }, [&] { return ++enabled, true; }, nullptr);
  EXPECT_FALSE(o.supported());
  auto [before, ran_before] = o.Stats();
  EXPECT_FALSE(ran_before);

  for (const spool::DropReason r : {spool::kDropLockTimeout, spool::kDropAccessDenied,
                                    spool::kDropCapEvicted, spool::kDropHookTimeout}) {
    o.OnDrop("/spool/x.ev", r, Status("boom"));
    o.OnTransient("/spool/x.ev", Status("locked"), 3);
    EXPECT_TRUE(o.DropAttrs("/spool/x.ev", r).empty()) << r;
  }
  EXPECT_EQ(lookups + busy + enabled, 0) << "no lookup and no test is made";
  auto [after, ran] = o.Stats();
  EXPECT_FALSE(ran);
  EXPECT_EQ(after.lookups, 0);
  EXPECT_TRUE(after.holders.empty());
  EXPECT_TRUE(after.last_unavailable.empty());
}

TEST(SpoolHolderTest, FirstInTheFanOutAddsNothing) {
  lockholder::Runner runner;
  auto holder = New(runner, nullptr, nullptr);
  spool::Observers fan({holder});
  TOLVIN_EXPECT_OK(fan.RecordDrop("/spool/x.ev", spool::kDropLockTimeout, OkStatus()));
  EXPECT_TRUE(fan.DropAttrs("/spool/x.ev", spool::kDropLockTimeout).empty());
  EXPECT_FALSE(holder->Stats().second);
}

}  // namespace
}  // namespace tolvin::spoolholder
