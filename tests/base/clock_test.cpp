#include <thread>

#include <gtest/gtest.h>

#include "base/context.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"

namespace tolvin {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, SleepEndsWhenTimeIsAdvancedPastDeadline) {
  test::FakeClock clock;
  std::atomic<bool> woke{false};
  std::jthread t([&](std::stop_token st) {
    EXPECT_TRUE(clock.SleepFor(st, 5s));
    woke = true;
  });
  clock.AwaitParks(1);
  clock.Advance(4s);
  EXPECT_FALSE(woke);
  clock.Advance(1s);
  t.join();
  EXPECT_TRUE(woke);
}

TEST(FakeClockTest, StopAndWakeupEndASleep) {
  test::FakeClock clock;
  Wakeup wake;
  std::jthread t([&](std::stop_token st) { EXPECT_TRUE(clock.SleepFor(st, 1h, &wake)); });
  clock.AwaitParks(1);
  wake.Notify();
  t.join();
  std::jthread u([&](std::stop_token st) { EXPECT_FALSE(clock.SleepFor(st, 1h)); });
  clock.AwaitParks(2);
  u.request_stop();
}

TEST(ContextTest, CancelPropagatesAndDeadlineExpires) {
  test::FakeClock clock;
  std::stop_source src;
  Context root = Context::FromStopToken(src.get_token(), clock);
  Context child = root.WithTimeout(10s);
  TOLVIN_EXPECT_OK(child.Err());
  clock.Advance(10s);
  EXPECT_TRUE(child.Err().Is(ErrDeadlineExceeded));
  EXPECT_FALSE(root.Done());
  Context other = root.WithCancel();
  src.request_stop();
  EXPECT_TRUE(other.Err().Is(ErrCanceled));
  EXPECT_TRUE(other.token().stop_requested());
}

TEST(ContextTest, RealSleepHonoursCancel) {
  Context ctx = Context::Background().WithCancel();
  std::jthread t([&] { EXPECT_FALSE(ctx.SleepFor(1h)); });
  std::this_thread::sleep_for(10ms);
  ctx.Cancel();
}

}  // namespace
}  // namespace tolvin
