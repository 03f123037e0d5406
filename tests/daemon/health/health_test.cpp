#include "daemon/health/health.h"

#include <gtest/gtest.h>

#include <thread>

#include "daemon/health/wiring.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"

namespace tolvin::health {
namespace {

using namespace std::chrono_literals;

TEST(RegistryTest, EmptyRegistryIsReady) {
  test::FakeClock clock;
  Registry r(clock);
  Assessment a = r.Assess();
  EXPECT_EQ(a.status, "ready");
  EXPECT_TRUE(a.Ready());
  EXPECT_TRUE(a.components.empty());
}

TEST(RegistryTest, StalenessIsStrictAndZeroNeverGoesStale) {
  struct Case {
    std::string name;
    std::chrono::nanoseconds stale_after;
    std::chrono::nanoseconds since_beat;
    bool stale;
  };
  const Case cases[] = {
      {"exactly at the limit", 30s, 30s, false},     {"one second past", 30s, 31s, true},
      {"one nanosecond past", 30s, 30s + 1ns, true}, {"zero never stale", 0s, 1000h, false},
      {"negative never stale", -5s, 1000h, false},   {"fresh", 90s, 0s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeClock clock;
    Registry r(clock);
    Heartbeat hb = r.Register("ingest", c.stale_after);
    clock.Advance(1h);
    hb.Beat();
    clock.Advance(c.since_beat);
    Assessment a = r.Assess();
    ASSERT_EQ(a.components.size(), 1u);
    EXPECT_EQ(a.components[0].name, "ingest");
    EXPECT_EQ(a.components[0].age, c.since_beat);
    EXPECT_EQ(a.components[0].stale_after, c.stale_after);
    EXPECT_EQ(a.components[0].stale, c.stale);
    EXPECT_EQ(a.status, c.stale ? "degraded" : "ready");
  }
}

TEST(RegistryTest, StaleHeartbeatDegradesUntilItBeatsAgain) {
  test::FakeClock clock;
  Registry r(clock);
  Heartbeat ingest = r.Register("ingest", 30s);
  Heartbeat egress = r.Register("egress", 90s);
  Heartbeat dup = r.Register("ingest", 0s);  // Same name: independent.
  clock.Advance(31s);
  egress.Beat();
  Assessment a = r.Assess();
  EXPECT_EQ(a.status, "degraded");
  ASSERT_EQ(a.components.size(), 3u);
  EXPECT_EQ(a.components[0].name, "ingest");
  EXPECT_TRUE(a.components[0].stale);
  EXPECT_EQ(a.components[1].name, "egress");
  EXPECT_FALSE(a.components[1].stale);
  EXPECT_EQ(a.components[2].name, "ingest");
  EXPECT_FALSE(a.components[2].stale);

  ingest.Beat();
  EXPECT_TRUE(r.Assess().Ready());
}

TEST(RegistryTest, CrashLoopIsStickyAndAbsentHeartbeatsAreInert) {
  test::FakeClock clock;
  Registry r(clock);
  Heartbeat hb = r.Register("tailer", 30s);
  hb.SignalCrashLoop();
  hb.Beat();
  Assessment a = r.Assess();
  EXPECT_EQ(a.status, "degraded");
  EXPECT_TRUE(a.components[0].crash_looping);
  EXPECT_FALSE(a.components[0].stale);

  Heartbeat absent;
  EXPECT_FALSE(absent.present());
  absent.Beat();
  absent.SignalCrashLoop();
}

TEST(RegistryTest, ClockSetBackGivesNegativeAgeNotStale) {
  test::FakeClock clock;
  Registry r(clock);
  Heartbeat hb = r.Register("scheduler", 30s);
  clock.SetWall(clock.WallNow() - 10min);
  Assessment a = r.Assess();
  EXPECT_EQ(a.components[0].age, -10min);
  EXPECT_FALSE(a.components[0].stale);
  EXPECT_TRUE(a.Ready());
}

TEST(RegistryTest, ConcurrentBeatsRegistrationsAndAssessments) {
  Registry r;
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&r, i] {
      Heartbeat hb = r.Register("w" + std::to_string(i), 1h);
      for (int j = 0; j < 1000; ++j) {
        hb.Beat();
        (void)r.Assess();
      }
    });
  }
  threads.clear();
  EXPECT_EQ(r.Assess().components.size(), 4u);
  EXPECT_TRUE(r.Assess().Ready());
}

TEST(HealthFxTest, ProvidesOneRegistry) {
  lifecycle::Container c;
  Wire(c);
  auto a = c.Get<Registry>();
  auto b = c.Get<Registry>();
  TOLVIN_ASSERT_OK(a);
  TOLVIN_ASSERT_OK(b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_TRUE((*a)->Assess().Ready());
}

}  // namespace
}  // namespace tolvin::health
