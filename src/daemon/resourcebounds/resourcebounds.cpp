#include "daemon/resourcebounds/resourcebounds.h"

#include <link.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "base/format.h"

namespace tolvin::resourcebounds {
namespace {

std::atomic<std::int64_t> g_soft_limit{0};
std::atomic<int> g_max_procs{0};

}  // namespace

std::int64_t SoftMemoryLimit() { return g_soft_limit.load(); }

int MaxProcs() {
  int n = g_max_procs.load();
  return n > 0 ? n : 1;
}

std::optional<std::int64_t> ParseMemoryLimit(std::string_view text) {
  if (text == "off") return kUnlimited;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || value < 0) return std::nullopt;
  std::string_view unit(ptr, static_cast<size_t>(text.data() + text.size() - ptr));
  int shift = 0;
  if (unit.empty() || unit == "B") {
    shift = 0;
  } else if (unit == "KiB") {
    shift = 10;
  } else if (unit == "MiB") {
    shift = 20;
  } else if (unit == "GiB") {
    shift = 30;
  } else if (unit == "TiB") {
    shift = 40;
  } else {
    return std::nullopt;
  }
  if (shift > 0 && value > (kUnlimited >> shift)) return std::nullopt;
  return value << shift;
}

Platform RealPlatform() {
  Platform p;
  p.env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  p.set_memory_limit = [](std::int64_t limit) {
    if (limit >= 0) g_soft_limit = limit;
    return g_soft_limit.load();
  };
  p.set_max_procs = [](int n) {
    if (n >= 1) g_max_procs = n;
    return g_max_procs.load();
  };
  cpu_set_t set;
  CPU_ZERO(&set);
  p.num_cpu = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (p.num_cpu < 1) p.num_cpu = 1;
  return p;
}

Bounds Apply(const Platform& p) {
  Bounds b;
  if (auto env = p.env(kMemoryLimitEnv)) {
    // The run time reads its own setting; a malformed one leaves it unlimited,
    // as if no limit had been asked for.
    auto parsed = ParseMemoryLimit(*env);
    std::int64_t limit = p.set_memory_limit(parsed.value_or(kUnlimited));
    b.memory_from_env = true;
    if (limit == kUnlimited) {
      b.soft_memory_limit_bytes = 0;
      b.hard_ceiling_bytes = 0;
    } else {
      b.soft_memory_limit_bytes = limit;
      constexpr std::int64_t kMax = (std::int64_t{1} << 61) - 1;
      b.hard_ceiling_bytes = (limit >= 1 && limit <= kMax) ? limit * 4 / 3 : 0;
    }
  } else {
    p.set_memory_limit(kDefaultSoftLimitBytes);
    b.soft_memory_limit_bytes = kDefaultSoftLimitBytes;
    b.hard_ceiling_bytes = kDefaultCeilingBytes;
  }
  if (auto env = p.env(kMaxProcsEnv)) {
    int n = 0;
    auto [ptr, ec] = std::from_chars(env->data(), env->data() + env->size(), n);
    if (ec == std::errc() && ptr == env->data() + env->size() && n >= 1) p.set_max_procs(n);
    int in_force = p.set_max_procs(0);
    b.max_procs = in_force >= 1 ? in_force : p.num_cpu;
    b.max_procs_from_env = true;
  } else {
    int n = std::min(p.num_cpu, kDefaultMaxProcs);
    if (n < 1) n = 1;
    p.set_max_procs(n);
    b.max_procs = n;
  }
  return b;
}

void FixAllocatorThresholds() {
  // Setting either stops the adjustment of both. Fails only on a bad argument.
  (void)mallopt(M_TRIM_THRESHOLD, kWorkingTrimThreshold);
  (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}

void ReserveHeap() {
  // Below the mmap threshold, so the heap grows to hold it; freed, it stays
  // as the heap's free top (under the working trim threshold). The volatile
  // pointer keeps the pair from being folded away.
  static_assert(kReservedHeapBytes < std::size_t{kMmapThreshold} &&
                kReservedHeapBytes < std::size_t{kWorkingTrimThreshold});
  void* volatile block = std::malloc(kReservedHeapBytes);
  std::free(block);
}

void ReleaseFreeMemory() {
  // One release at a time: each lowers the threshold for its own moment.
  static std::mutex mu;
  std::lock_guard lock(mu);
  (void)mallopt(M_TRIM_THRESHOLD, kIdleTrimThreshold);
  // Freeing a block of 64 KiB or more makes the allocator trim the top of
  // the heap it came from (this thread's) to the threshold in force. The
  // volatile pointer keeps the pair from being folded away.
  void* volatile probe = std::malloc(std::size_t{256} << 10);
  std::free(probe);
  malloc_trim(0);
  (void)mallopt(M_TRIM_THRESHOLD, kWorkingTrimThreshold);
  ReleaseProgramPages();
}

std::size_t ReleaseProgramPages() {
  struct Walk {
    std::uintptr_t page;
    std::size_t released = 0;
  } walk{static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE))};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto& w = *static_cast<Walk*>(data);
        // The program itself has no name; the kernel's vDSO has no file.
        const char* name = info->dlpi_name;
        if (name != nullptr && name[0] != '\0' && name[0] != '/') return 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          // The relocated read-only data sits in a writable segment
          // (made read-only after relocation): its pages differ from the
          // file's, so only segments never writable are dropped.
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0 || ph.p_memsz == 0) continue;
          // Whole pages inside the segment only: an edge page may be shared
          // with a writable neighbour.
          const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          const std::uintptr_t end = begin + ph.p_filesz;
          const std::uintptr_t first = (begin + w.page - 1) & ~(w.page - 1);
          const std::uintptr_t last = end & ~(w.page - 1);
          if (last <= first) continue;
          if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
            w.released += last - first;
          }
        }
        return 0;
      },
      &walk);
  return walk.released;
}

std::int64_t ReadRuntimeMemory() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("RssAnon:", 0) == 0) {
      std::int64_t kb = 0;
      size_t i = 8;
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      std::from_chars(line.data() + i, line.data() + line.size(), kb);
      return kb * 1024;
    }
  }
  return 0;
}

Watchdog::Watchdog(Options options, std::shared_ptr<log::Logger> logger, Clock& clock)
    : options_(std::move(options)), logger_(std::move(logger)), clock_(clock) {}

Watchdog::~Watchdog() {
  // The exit timer must outlive an orderly stop that hangs, so it is never
  // cancelled by the stop itself; only destroying the watchdog ends it.
  if (exit_timer_.joinable()) {
    exit_timer_.request_stop();
    exit_timer_.join();
  }
}

void Watchdog::Run(const Context& ctx) {
  int consecutive = 0;
  Clock::Time next = clock_.Now() + options_.interval;
  while (clock_.SleepUntil(ctx.token(), next) && !ctx.Done()) {
    next += options_.interval;
    std::int64_t used = options_.used_bytes();
    // Over the soft limit, ask the allocator to hand freed memory back before
    // it can count towards the ceiling.
    if (std::int64_t soft = SoftMemoryLimit(); soft > 0 && used >= soft) malloc_trim(0);
    if (used < options_.ceiling) {
      consecutive = 0;
      continue;
    }
    ++consecutive;
    if (consecutive >= options_.trip) {
      Terminate(used);
      return;
    }
    logger_->Warn("daemon memory over ceiling", {{"used_bytes", used},
                                                 {"ceiling_bytes", options_.ceiling},
                                                 {"consecutive", consecutive},
                                                 {"trip_at", options_.trip}});
  }
}

void Watchdog::Terminate(std::int64_t used) {
  logger_->Error("daemon memory ceiling exceeded, terminating for restart",
                 {{"used_bytes", used},
                  {"ceiling_bytes", options_.ceiling},
                  {"consecutive", options_.trip},
                  {"grace", FormatDuration(options_.grace)},
                  {"exit_code", 70}});
  exit_timer_ = std::jthread([this](std::stop_token stop) {
    if (clock_.SleepFor(stop, options_.grace)) options_.exit(70);
  });
  Status s = options_.shutdown ? options_.shutdown(70) : Status("no shutdown function");
  if (!s.ok()) logger_->Error("memory watchdog could not request shutdown", {{"error", s}});
}

}  // namespace tolvin::resourcebounds
