#include "daemon/resourcebounds/resourcebounds.h"

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace tolvin::resourcebounds {
namespace {

using namespace std::chrono_literals;

struct FakePlatform {
  std::map<std::string, std::string> env;
  std::int64_t mem = kUnlimited;
  int procs = 0;
  Platform Get(int cpus) {
    Platform p;
    p.env = [this](const std::string& k) -> std::optional<std::string> {
      auto it = env.find(k);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    p.set_memory_limit = [this](std::int64_t v) {
      if (v >= 0) mem = v;
      return mem;
    };
    p.set_max_procs = [this](int n) {
      if (n >= 1) procs = n;
      return procs;
    };
    p.num_cpu = cpus;
    return p;
  }
};

TEST(ApplyTest, DefaultsAndEnvironment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    int cpus;
    Bounds want;
  };
  const Case cases[] = {
      {"defaults on 8 cpus", {}, 8, {805306368, 1073741824, 2, false, false}},
      {"one cpu", {}, 1, {805306368, 1073741824, 1, false, false}},
      {"3 GiB from env", {{kMemoryLimitEnv, "3GiB"}}, 8, {3LL << 30, 4LL << 30, 2, true, false}},
      {"unlimited", {{kMemoryLimitEnv, "off"}}, 8, {0, 0, 2, true, false}},
      {"bytes, rounded down", {{kMemoryLimitEnv, "10"}}, 4, {10, 13, 2, true, false}},
      {"procs from env", {{kMaxProcsEnv, "6"}}, 8, {805306368, 1073741824, 6, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fp;
    fp.env = c.env;
    Bounds b = Apply(fp.Get(c.cpus));
    EXPECT_EQ(b.soft_memory_limit_bytes, c.want.soft_memory_limit_bytes);
    EXPECT_EQ(b.hard_ceiling_bytes, c.want.hard_ceiling_bytes);
    EXPECT_EQ(b.max_procs, c.want.max_procs);
    EXPECT_EQ(b.memory_from_env, c.want.memory_from_env);
    EXPECT_EQ(b.max_procs_from_env, c.want.max_procs_from_env);
  }
  EXPECT_FALSE(ParseMemoryLimit("12 apples").has_value());
  EXPECT_EQ(ParseMemoryLimit("2MiB"), 2 << 20);
}

// Blocks mapped one by one, over all of the process's heaps.
std::size_t MappedBlockBytes() { return mallinfo2().hblkhd; }

constexpr std::size_t kBlock = kMmapThreshold / 2;

// Allocates and fills `bytes` in blocks below the mmap threshold, then frees
// them all.
void Burst(std::size_t bytes) {
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < bytes / kBlock; ++i) {
    blocks.push_back(std::malloc(kBlock));
    std::memset(blocks.back(), 1, kBlock);
  }
  for (void* b : blocks) std::free(b);
}

TEST(AllocatorTest, ABatchsBuffersStayInTheHeapUntilTheBurstIsReleased) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
#endif
  FixAllocatorThresholds();
  // Less than the working trim threshold, and far more than the idle one.
  constexpr std::int64_t kBurst = kWorkingTrimThreshold * 3 / 4;
  // On a thread of its own, as the loops that call the release run.
  std::thread([] {
    // A batch's buffers below the mmap threshold come from the heap ...
    const std::size_t mapped = MappedBlockBytes();
    void* volatile block = std::malloc(kBlock);
    EXPECT_EQ(MappedBlockBytes(), mapped);
    std::free(block);
    // ... the buffers of a long event's copies (its payload of 1.5 MB and
    // more) included: a mapping of their own was faulted in page by page
    // for each copy.
    void* volatile payload = std::malloc(std::size_t{3} << 20);
    EXPECT_EQ(MappedBlockBytes(), mapped);
    std::free(payload);

    // ... and stay with it when freed, for the next batch ...
    const std::int64_t before = ReadRuntimeMemory();
    Burst(kBurst);
    const std::int64_t kept = ReadRuntimeMemory();
    EXPECT_GE(kept, before + kBurst / 2);
    // ... until the burst is over and the loop releases them.
    ReleaseFreeMemory();
    const std::int64_t released = ReadRuntimeMemory();
    EXPECT_LE(released, kept - kBurst / 2);

    // The working threshold is back: the next burst keeps its room again.
    Burst(kBurst);
    EXPECT_GE(ReadRuntimeMemory(), released + kBurst / 2);
    ReleaseFreeMemory();
  }).join();
}

TEST(AllocatorTest, AReservedHeapHoldsABatchWithoutGrowing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
#endif
  FixAllocatorThresholds();
  std::thread([] {
    // The room is made without touching it ...
    const std::int64_t before = ReadRuntimeMemory();
    ReserveHeap();
    EXPECT_LT(ReadRuntimeMemory(), before + (std::int64_t{1} << 20));
    // ... and small blocks, as a batch of small events allocates, half the
    // room in all, fit in it: the heaps do not grow (each growth of a
    // thread's heap is an mprotect).
    const std::size_t heaps = mallinfo2().arena;
    constexpr std::size_t kSmall = 16 << 10;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < (kReservedHeapBytes / 2) / kSmall; ++i) {
      blocks.push_back(std::malloc(kSmall));
      std::memset(blocks.back(), 1, kSmall);
    }
    EXPECT_EQ(mallinfo2().arena, heaps);
    for (void* b : blocks) std::free(b);
    // The release gives the touched pages back.
    const std::int64_t kept = ReadRuntimeMemory();
    ReleaseFreeMemory();
    EXPECT_LE(ReadRuntimeMemory(), kept - static_cast<std::int64_t>(kReservedHeapBytes / 4));
  }).join();
}

TEST(ReadRuntimeMemoryTest, ReportsAnonymousMemory) { EXPECT_GT(ReadRuntimeMemory(), 0); }

// Resident KiB of the mapping of this process holding the address.
std::int64_t ResidentKiBAround(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 &&
        line.find(' ') != std::string::npos && line.find(':') > line.find(' ')) {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::strtoll(line.c_str() + 4, nullptr, 10);
    }
  }
  return -1;
}

// A table the compiler must keep in read-only data, read through a pointer
// it cannot see through.
constexpr char kReadOnlyTable[] = "read-only data survives a release of its pages";

TEST(ReleaseProgramPagesTest, DropsCodeAndKeepsItWorking) {
  const void* code = reinterpret_cast<const void*>(&ReleaseProgramPages);
  const std::int64_t before = ResidentKiBAround(code);
  ASSERT_GT(before, 0);
  const std::size_t released = ReleaseProgramPages();
  EXPECT_GT(released, std::size_t{0});
  // The test program's code was resident; after the release only the pages
  // run since (this test's few) are back.
  EXPECT_LT(ResidentKiBAround(code), before);
  // Code and read-only data fault back in from the file, unchanged; the
  // relocated and written data (the heap, a static's value) were never
  // dropped.
  static int counter = 41;
  ++counter;
  const char* volatile table = kReadOnlyTable;
  EXPECT_STREQ(table, "read-only data survives a release of its pages");
  EXPECT_EQ(counter, 42);
  EXPECT_EQ(ParseMemoryLimit("2MiB"), std::optional<std::int64_t>(2 << 20));
  // A second release right away finds the same segments; it is harmless.
  EXPECT_EQ(ReleaseProgramPages(), released);
}

// Drives a watchdog over a fixed sample sequence and reports what it did.
struct Harness {
  test::FakeClock clock;
  std::vector<std::int64_t> samples;
  size_t next = 0;
  std::atomic<int> shutdowns{0};
  std::atomic<int> exit_code{-1};
  std::shared_ptr<log::MemoryWriter> out = std::make_shared<log::MemoryWriter>();

  std::unique_ptr<Watchdog> Make(bool shutdown_fails = false) {
    Watchdog::Options o;
    o.ceiling = 100;
    o.used_bytes = [this] { return samples[std::min(next++, samples.size() - 1)]; };
    o.shutdown = [this, shutdown_fails](int code) {
      EXPECT_EQ(code, 70);
      ++shutdowns;
      return shutdown_fails ? Status("container: closed") : OkStatus();
    };
    o.exit = [this](int code) { exit_code = code; };
    return std::make_unique<Watchdog>(
        o, std::make_shared<log::Logger>(log::Level::kDebug, true, out), clock);
  }
};

TEST(WatchdogTest, TerminatesOnThirdConsecutiveSample) {
  Harness h;
  h.samples = {150, 150, 50, 100, 150, 150, 10};
  auto w = h.Make();
  std::jthread t([&] { w->Run(Context::Background()); });
  for (int i = 1; i <= 6; ++i) {
    h.clock.AwaitParks(i);
    EXPECT_EQ(h.shutdowns, 0) << "after " << i - 1 << " samples";
    h.clock.Advance(30s);
  }
  t.join();
  EXPECT_EQ(h.next, 6u);
  EXPECT_EQ(h.shutdowns, 1);
  std::string logs = h.out->Contents();
  EXPECT_NE(logs.find("\"msg\":\"daemon memory over ceiling\",\"used_bytes\":150,"
                      "\"ceiling_bytes\":100,\"consecutive\":2,\"trip_at\":3"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("terminating for restart\",\"used_bytes\":150,\"ceiling_bytes\":100,"
                      "\"consecutive\":3,\"grace\":\"20s\",\"exit_code\":70"),
            std::string::npos);
  // The forced exit follows the grace even though the shutdown was asked for.
  h.clock.AwaitParks(7);
  EXPECT_EQ(h.exit_code, -1);
  h.clock.Advance(20s);
  for (int i = 0; i < 1000 && h.exit_code != 70; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(h.exit_code, 70);
}

TEST(WatchdogTest, FailedShutdownIsLoggedAndTimerStillExits) {
  Harness h;
  h.samples = {500};
  auto w = h.Make(/*shutdown_fails=*/true);
  std::jthread t([&] { w->Run(Context::Background()); });
  for (int i = 1; i <= 3; ++i) {
    h.clock.AwaitParks(i);
    h.clock.Advance(30s);
  }
  t.join();
  EXPECT_NE(h.out->Contents().find("memory watchdog could not request shutdown"),
            std::string::npos);
  h.clock.AwaitParks(4);
  h.clock.Advance(20s);
  for (int i = 0; i < 1000 && h.exit_code != 70; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(h.exit_code, 70);
}

TEST(WatchdogTest, CancelStopsSamplingWithoutTerminating) {
  Harness h;
  h.samples = {500};
  auto w = h.Make();
  Context ctx = Context::FromStopToken({}, h.clock).WithCancel();
  std::jthread t([&] { w->Run(ctx); });
  h.clock.AwaitParks(1);
  h.clock.Advance(30s);
  h.clock.AwaitParks(2);
  ctx.Cancel();
  t.join();
  EXPECT_EQ(h.next, 1u);
  EXPECT_EQ(h.shutdowns, 0);
}

}  // namespace
}  // namespace tolvin::resourcebounds
