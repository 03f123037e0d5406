/*
 * Builds small containers and checks in which order Start and Stop run their hooks. Providers and
 * invoked functions append hooks while Build runs, though some tests append them directly and skip
 * Build. Start goes through the hooks in order and Stop goes back through them, adjusted by
 * stop_after. Most tests read the result from a Trail, whose hooks record each call; others check
 * build errors, shutdown codes and the stop deadline.
 */
#include "lifecycle/lifecycle.h"
#include "testing/status_matchers.h"

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace tolvin::lifecycle {
namespace {

struct A {};
struct B {
  std::shared_ptr<A> a;
};
// Has no provider in these tests, so a request for it makes Build fail.
struct C {};

// Records the order hooks ran in.
struct Trail {
  // The hooks hold a pointer to this Trail, so it must stay in place until the last of them has
  // run.
  std::vector<std::string> steps;
  // The caller is the name plus "fx", and that is what stop_after refers to: HookFor("a") is
  // matched by "afx". A step is recorded before the error is returned, so failed calls appear in
  // the trail too.
  Hook HookFor(const std::string& name, Status start_err = {}, Status stop_err = {}) {
    return Hook{.callee = name,
                .caller = name + "fx",
                .on_start =
                    [this, name, start_err](const Context&) {
                      steps.push_back("start " + name);
                      return start_err;
                    },
                .on_stop =
                    [this, name, stop_err](const Context&) {
                      steps.push_back("stop " + name);
                      return stop_err;
                    }};
  }
};

TEST(ContainerTest, StartOrderFollowsNeedAndStopReverses) {
  Container c;
  Trail t;
  // B is registered first but needs A, so A is built (and its hook added) first.
  c.Provide<B>("bfx", "b.New", [&](Container& c) -> Result<std::shared_ptr<B>> {
    auto a = c.Get<A>();
    if (!a.ok()) return a.status();
    // Must come after the Get above, which builds A and adds its hook. Appended earlier, b would
    // start before the thing it needs.
    c.AppendHook(t.HookFor("b"));
    return std::make_shared<B>(B{*a});
  });
  c.Provide<A>("afx", "a.New", [&](Container& c) -> Result<std::shared_ptr<A>> {
    c.AppendHook(t.HookFor("a"));
    return std::make_shared<A>();
  });
  c.Invoke("bfx", "use b", [](Container& c) { return c.Get<B>().status(); });
  TOLVIN_ASSERT_OK(c.Build());
  TOLVIN_ASSERT_OK(c.Start(Context::Background()));
  TOLVIN_ASSERT_OK(c.Stop(Context::Background()));
  EXPECT_EQ(t.steps, (std::vector<std::string>{"start a", "start b", "stop b", "stop a"}));
}

// A flush of what the workers handed over stops after them and before the
// store it writes to closes, whether its module registers before or after
// theirs.
TEST(ContainerTest, AStopAfterNeedHoldsInEitherRegistrationOrder) {
  for (bool flush_first : {true, false}) {
    SCOPED_TRACE(flush_first ? "flush registered first" : "flush registered last");
    Container c;
    Trail t;
    auto flush = [&](Container&) {
      Hook h = t.HookFor("flush");
      // Names the callers of hooks that, with the flush registered first, have not been appended
      // yet; they must be matched later than this point.
      h.stop_after = {"ingestfx", "capturefx"};
      c.AppendHook(std::move(h));
      return OkStatus();
    };
    auto worker = [&](const std::string& name) {
      // The name is copied because the returned function outlives the parameter it came from.
      return [&t, name](Container& c) {
        c.AppendHook(t.HookFor(name));
        return OkStatus();
      };
    };
    c.Invoke("storefx", "store", worker("store"));
    if (flush_first) c.Invoke("flushfx", "flush", flush);
    c.Invoke("ingestfx", "ingest", worker("ingest"));
    c.Invoke("capturefx", "capture", worker("capture"));
    // Registered last, the flush would be the first to stop under plain reversal. The stop_after
    // names must hold it back until capture and ingest are done, yet still ahead of the store.
    if (!flush_first) c.Invoke("flushfx", "flush", flush);
    TOLVIN_ASSERT_OK(c.Build());
    TOLVIN_ASSERT_OK(c.Start(Context::Background()));
    // Drops the start steps so that only the stop order is compared.
    t.steps.clear();
    TOLVIN_ASSERT_OK(c.Stop(Context::Background()));
    EXPECT_EQ(t.steps, (std::vector<std::string>{"stop capture", "stop ingest", "stop flush",
                                                 "stop store"}));
  }
}

TEST(ContainerTest, ALoopOfStopAfterNeedsStillStopsEveryHookOnce) {
  Container c;
  Trail t;
  Hook a = t.HookFor("a");
  a.stop_after = {"bfx"};
  Hook b = t.HookFor("b");
  b.stop_after = {"afx"};
  c.AppendHook(std::move(a));
  c.AppendHook(std::move(b));
  TOLVIN_ASSERT_OK(c.Start(Context::Background()));
  t.steps.clear();
  TOLVIN_ASSERT_OK(c.Stop(Context::Background()));
  // Neither need can be met before the other, so no order is promised; sorting leaves just the
  // check that each hook stopped once.
  std::sort(t.steps.begin(), t.steps.end());
  EXPECT_EQ(t.steps, (std::vector<std::string>{"stop a", "stop b"}));
}

TEST(ContainerTest, MissingAndCyclicDependenciesFailTheBuild) {
  Container c;
  c.Invoke("x", "needs c", [](Container& c) { return c.Get<C>().status(); });
  Status s = c.Build();
  EXPECT_NE(s.message().find("missing type"), std::string::npos) << s.message();

  Container d;
  d.Provide<A>("afx", "a.New", [](Container& c) -> Result<std::shared_ptr<A>> {
    auto b = c.Get<B>();
    if (!b.ok()) return b.status();
    return std::make_shared<A>();
  });
  d.Provide<B>("bfx", "b.New", [](Container& c) -> Result<std::shared_ptr<B>> {
    auto a = c.Get<A>();
    if (!a.ok()) return a.status();
    return std::make_shared<B>(B{*a});
  });
  d.Invoke("x", "use a", [](Container& c) { return c.Get<A>().status(); });
  // Building A asks for B, which asks for A again while it is still being built; this must end in
  // an error rather than endless recursion.
  EXPECT_NE(d.Build().message().find("cycle"), std::string::npos);
}

TEST(ContainerTest, FailedStartRollsBackStartedHooks) {
  Container c;
  Trail t;
  const Status boom("runspace: locked");
  c.AppendHook(t.HookFor("one"));
  c.AppendHook(t.HookFor("two", boom));
  c.AppendHook(t.HookFor("three"));
  Status s = c.Start(Context::Background());
  EXPECT_TRUE(s.Is(boom));
  // The hook that failed to start is not stopped, and "three" is not reached at all; only "one" is
  // undone.
  EXPECT_EQ(t.steps, (std::vector<std::string>{"start one", "start two", "stop one"}));
}

TEST(ContainerTest, StopGathersErrorsAndRunsEveryHook) {
  Container c;
  Trail t;
  const Status e1("x: one"), e2("y: two");
  c.AppendHook(t.HookFor("a", {}, e1));
  // Stops first, being last in the list, and its error must not keep "a" from stopping. The
  // returned status matches both errors, and two starts plus two stops make four steps.
  c.AppendHook(t.HookFor("b", {}, e2));
  TOLVIN_ASSERT_OK(c.Start(Context::Background()));
  Status s = c.Stop(Context::Background());
  EXPECT_TRUE(s.Is(e1));
  EXPECT_TRUE(s.Is(e2));
  EXPECT_EQ(t.steps.size(), 4u);
}

TEST(ContainerTest, FirstShutdownRequestWins) {
  Container c;
  std::jthread waiter([&] { EXPECT_EQ(c.WaitShutdown(), 70); });
  // Gives the waiter time to block before the first request arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  c.Shutdown(70);
  c.Shutdown(0);
  waiter.join();
  EXPECT_EQ(c.ShutdownRequested(), 70);
}

}  // namespace
}  // namespace tolvin::lifecycle

namespace tolvin::lifecycle {
namespace {

TEST(ContainerTest, HangingStopHookIsAbandonedAtTheDeadline) {
  Container c;
  std::vector<std::string> steps;
  auto release = std::make_shared<std::promise<void>>();
  // The hook below copies this future, so it does not depend on the test's local variables while
  // it waits.
  std::shared_future<void> gate = release->get_future().share();
  c.AppendHook({.callee = "first", .on_stop = [&](const Context&) {
                  steps.push_back("stop first");
                  return OkStatus();
                }});
  // Appended second, so it stops first and uses up the whole 100 ms before "first" gets its turn.
  c.AppendHook({.callee = "hangs", .on_stop = [gate](const Context&) {
                  gate.wait();
                  return OkStatus();
                }});
  TOLVIN_ASSERT_OK(c.Start(Context::Background()));
  Status s = c.Stop(Context::Background().WithTimeout(std::chrono::milliseconds(100)));
  EXPECT_TRUE(s.Is(ErrDeadlineExceeded)) << s.message();
  // Once the deadline passed, the remaining hooks are skipped.
  EXPECT_TRUE(steps.empty());
  // Stop has already returned while the hook still waits; opening the gate lets that call finish.
  release->set_value();
}

}  // namespace
}  // namespace tolvin::lifecycle
