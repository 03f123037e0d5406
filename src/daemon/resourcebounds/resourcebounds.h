// The daemon's memory and processor bounds, installed once at launch, and the
// memory watchdog that asks for a restart (exit 70) when the process stays at
// or above its hard ceiling.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/status.h"
#include "log/log.h"

namespace tolvin::resourcebounds {

inline constexpr std::int64_t kDefaultSoftLimitBytes = 768LL << 20;
inline constexpr std::int64_t kDefaultCeilingBytes = 1LL << 30;
inline constexpr int kDefaultMaxProcs = 2;
// Our run time's own settings for the two limits; like GOMEMLIMIT and
// GOMAXPROCS they pre-empt the defaults when present. The memory limit takes
// bytes with an optional B/KiB/MiB/GiB/TiB suffix, or "off" for unlimited.
inline constexpr char kMemoryLimitEnv[] = "TOLVIN_MEMLIMIT";
inline constexpr char kMaxProcsEnv[] = "TOLVIN_MAXPROCS";
inline constexpr std::int64_t kUnlimited = INT64_MAX;

struct Bounds {
  std::int64_t soft_memory_limit_bytes = 0;  // 0: none.
  std::int64_t hard_ceiling_bytes = 0;       // 0: no watchdog.
  int max_procs = 0;
  bool memory_from_env = false;
  bool max_procs_from_env = false;
};

// The process-wide limits the run time honours. Thread pools size themselves
// from MaxProcs(); the soft limit is advisory (the allocator is asked to give
// memory back when over it).
std::int64_t SoftMemoryLimit();
int MaxProcs();

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

struct Platform {
  EnvLookup env;
  // Sets the limit and returns the one in force; with a negative argument
  // only reads it.
  std::function<std::int64_t(std::int64_t)> set_memory_limit;
  std::function<int(int)> set_max_procs;  // Same contract; < 1 reads.
  int num_cpu = 1;
};

// The real platform: the process environment, the process-wide limits above,
// and the processors this process may run on.
Platform RealPlatform();

Bounds Apply(const Platform& p);

// The allocator's thresholds while the daemon works. Left dynamic, both only
// rise once a large block is freed, and after a burst of large buffers the
// free tops of the per-thread heaps stay resident. At glibc's usual 128 KiB
// for both, each free that left 128 KiB free at a heap's top gave the pages
// back (a madvise, and a TLB shootdown on every processor the process ran
// on) only for the next batch to fault them in again, several times a
// batch. So a heap keeps a free top of up to kWorkingTrimThreshold while
// the daemon works, and ReleaseFreeMemory gives it back once a burst is
// over. The buffers of a long event (its payload, its parse, the scrubbed
// texts, the stored and the delivered record: several of a MiB or more
// each) come from the heaps too, up to kMmapThreshold, the largest glibc
// takes: each in a mapping of its own was mapped, faulted in page by page
// and unmapped again per copy, a dozen thousand faults for an event of
// 1.5 MB, where the heaps' free blocks serve the next event without one.
inline constexpr int kWorkingTrimThreshold = 32 << 20;
inline constexpr int kMmapThreshold = 32 << 20;
// How much room ReserveHeap makes in the calling thread's heap.
inline constexpr std::size_t kReservedHeapBytes = std::size_t{16} << 20;
// How long a loop stays quiet after a burst before it calls
// ReleaseFreeMemory. A trim gives back every free page of the heaps, and the
// next event faults each in again, a page fault per 4 KiB of every buffer it
// uses: hooks that fire every few seconds (a coding session's tool calls)
// would pay that per event. An idle daemon is small again this long after
// its last event.
inline constexpr std::chrono::seconds kIdleTrimAfter{10};
// The trim threshold ReleaseFreeMemory trims the heaps to.
inline constexpr int kIdleTrimThreshold = 128 << 10;

// Sets the trim threshold to kWorkingTrimThreshold and the mmap threshold to
// kMmapThreshold. Call once at launch, before the daemon's threads start.
void FixAllocatorThresholds();

// Gives the free memory of the calling thread's heap and of the main heap
// back to the kernel, as at the idle trim threshold, and keeps the working
// thresholds for what follows: for a loop whose burst of work is over, so an
// idle daemon stays small. malloc_trim alone returns the free runs inside
// the heaps but leaves the free top of a per-thread heap, which after a
// burst of long events is most of it. Then ReleaseProgramPages. Any thread;
// each call stands alone.
void ReleaseFreeMemory();

// Drops this process's mappings of the pages of its program and libraries
// that are never written (code and read-only data), as an idle daemon no
// longer runs most of them: start-up, rule compilation and a burst's rare
// paths leave several MiB of them resident. The pages stay in the page
// cache (the hooks share them), and the next call into the code maps them
// again with a minor fault. Writable and relocated pages are left alone.
// Returns the bytes given back; any thread.
std::size_t ReleaseProgramPages();

// Makes kReservedHeapBytes of room in the calling thread's heap in one step,
// touching none of it. A thread's heap otherwise grows by what each request
// lacks, a page or three at a time, each an mprotect: the ingest loop's
// first batch of 256 small events (their payloads, events and records, and
// the store's dirty pages until the commit) took about a thousand. The room
// stays writable when ReleaseFreeMemory gives its pages back, so a later
// burst refills it without a system call. Pages never touched are never
// resident. For a loop that works in batches, once at its start.
void ReserveHeap();

// Parses a memory-limit setting; nullopt when malformed. "off" is kUnlimited.
std::optional<std::int64_t> ParseMemoryLimit(std::string_view text);

// Anonymous resident memory of this process (RssAnon), in bytes. The mapped
// event store file is file-backed, so it never counts against the ceiling.
std::int64_t ReadRuntimeMemory();

// Samples memory on a ticker; three samples in a row at or above the ceiling
// log, arm a forced exit and ask for an orderly shutdown with exit code 70.
class Watchdog {
 public:
  struct Options {
    std::int64_t ceiling = kDefaultCeilingBytes;
    Clock::Duration interval = std::chrono::seconds(30);
    int trip = 3;
    Clock::Duration grace = std::chrono::seconds(20);
    std::function<std::int64_t()> used_bytes = ReadRuntimeMemory;
    std::function<Status(int)> shutdown;  // Asks the container to stop with a code.
    std::function<void(int)> exit = [](int code) { std::_Exit(code); };
  };

  Watchdog(Options options, std::shared_ptr<log::Logger> logger, Clock& clock);
  ~Watchdog();

  // Samples until `ctx` is cancelled or the watchdog terminates.
  void Run(const Context& ctx);

 private:
  void Terminate(std::int64_t used);

  Options options_;
  std::shared_ptr<log::Logger> logger_;
  Clock& clock_;
  std::jthread exit_timer_;  // Last: joined before the members above die.
};

}  // namespace tolvin::resourcebounds
