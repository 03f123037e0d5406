// A process killed in the middle of an append leaves a store that opens and
// holds all or none of the batch. The appender runs in a forked child, which
// the test kills with SIGKILL.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "storage/store/store.h"
#include "store_test_util.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::store {
namespace {

using test_util::GlobalOf;
using test_util::Inspector;
using test_util::MakeEvent;
using test_util::TraceOf;

constexpr int kBatch = 32;

// In the child: appends batches of kBatch events of one session forever,
// writing one byte to `fd` (unless it is -1) after each commit. Exits
// non-zero on any error.
[[noreturn]] void AppendForever(const std::filesystem::path& dir, int fd,
                                Store::Options options = {}) {
  Store s(dir, nullptr, std::move(options));
  if (!s.Open(Context::Background()).ok()) _exit(2);
  for (;;) {
    std::vector<Event> batch(kBatch, MakeEvent("crash", 0, 1024));
    std::vector<Event*> ptrs;
    for (Event& e : batch) ptrs.push_back(&e);
    if (!s.AppendBatch(Context::Background(), ptrs).ok()) _exit(3);
    const char c = 'c';
    if (fd >= 0 && write(fd, &c, 1) != 1) _exit(4);
  }
}

// Forks a child running `child(write_fd)`, reads `bytes` bytes from it, then
// kills it with SIGKILL. False when the child ended before that.
bool RunAndKill(const std::function<void(int)>& child, int bytes) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child(fds[1]);
    _exit(5);
  }
  close(fds[1]);
  int got = 0;
  char c;
  while (got < bytes && read(fds[0], &c, 1) == 1) ++got;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "child ended on its own, status " << status;
  return got == bytes;
}

// Whole batches only, numbered without gaps, every record readable and its
// totals consistent. Returns the number of records.
std::uint64_t CheckWholeBatches(const std::filesystem::path& dir) {
  Inspector in(dir);
  EXPECT_TRUE(in.ok());
  auto records = in.Records();
  std::int64_t bytes = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].first, i + 1);
    if (!records[i].second) {
      ADD_FAILURE() << "record " << records[i].first << " undecodable";
      continue;
    }
    EXPECT_EQ(GlobalOf(*records[i].second), i + 1);
    EXPECT_EQ(TraceOf(*records[i].second), i + 1);  // One session throughout.
  }
  for (const auto& [k, v] : in.All(Bucket::kRecords)) bytes += static_cast<std::int64_t>(v.size());
  EXPECT_EQ(records.size() % kBatch, 0u) << "a batch was stored in part";
  EXPECT_EQ(in.U64(Bucket::kCounters, "global"), records.size());
  EXPECT_EQ(in.U64(Bucket::kCounters, "trace:crash"), records.size());
  EXPECT_EQ(in.Meta("record_bytes"), bytes);
  return records.size();
}

TEST(StoreCrashTest, KilledInsideTheAppendTransactionKeepsEarlierBatchesOnly) {
  test::TempDir dir;
  // The child stops in the middle of its third batch, after some of its
  // records were put, and waits there to be killed.
  const bool reached = RunAndKill(
      [&](int fd) {
        Store::Options o;
        o.before_put = [fd](std::uint64_t key) {
          if (key == 2 * kBatch + 5) {
            const char c = 'k';
            (void)!write(fd, &c, 1);
            pause();
          }
          return OkStatus();
        };
        AppendForever(dir.path(), -1, std::move(o));
      },
      1);
  ASSERT_TRUE(reached);
  EXPECT_EQ(CheckWholeBatches(dir.path()), 2u * kBatch);

  // The store goes on from there.
  Store s(dir.path(), nullptr);
  TOLVIN_ASSERT_OK(s.Open(Context::Background()));
  Event e = MakeEvent("crash");
  TOLVIN_ASSERT_OK(s.Append(Context::Background(), e));
  EXPECT_EQ(GlobalOf(e), 2u * kBatch + 1);
  EXPECT_EQ(TraceOf(e), 2u * kBatch + 1);
}

TEST(StoreCrashTest, KilledAtArbitraryPointsKeepsWholeBatches) {
  test::TempDir dir;
  std::mt19937 rng(20260301);
  std::uint64_t total = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Killed somewhere in the batch after the k-th commit it reported:
    // encoding, putting, or inside the commit's writes and syncs.
    const int k = std::uniform_int_distribution<int>(1, 4)(rng);
    ASSERT_TRUE(RunAndKill([&](int fd) { AppendForever(dir.path(), fd); }, k));
    const std::uint64_t n = CheckWholeBatches(dir.path());
    EXPECT_GE(n, total + static_cast<std::uint64_t>(k) * kBatch);  // Reported commits are durable.
    total = n;
  }
}

// The process's address space in bytes, from /proc/self/status.
std::uint64_t VmSize() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;  // kB
  }
  return 0;
}

TEST(StoreCrashTest, MapThatCannotGrowFailsTheAppendNotTheProcess) {
  test::TempDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    // Room for a few doublings of a 1 MiB map, then mmap fails, as it would
    // for a daemon out of address space.
    Store::Options o;
    o.map_size = size_t{1} << 20;
    Store s(dir.path(), nullptr, std::move(o));
    if (!s.Open(Context::Background()).ok()) _exit(2);
    const rlim_t limit = VmSize() + (rlim_t{48} << 20);
    const rlimit rl{.rlim_cur = limit, .rlim_max = limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    for (int b = 0; b < 4096; ++b) {
      std::vector<Event> batch(kBatch, MakeEvent("crash", 0, 2048));
      std::vector<Event*> ptrs;
      for (Event& e : batch) ptrs.push_back(&e);
      Status st = s.AppendBatch(Context::Background(), ptrs);
      if (st.ok()) continue;
      if (st.message().find("growing the map also failed") == std::string::npos) _exit(4);
      // The store was opened afresh: small appends still fit or fail cleanly.
      Event one = MakeEvent("crash");
      st = s.Append(Context::Background(), one);
      _exit(st.ok() || st.message().find("store: append: ") == 0 ? 0 : 5);
    }
    _exit(6);  // The map never failed to grow.
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "child died, status " << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);

  Inspector in(dir.path());
  auto records = in.Records();
  ASSERT_FALSE(records.empty());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].first, i + 1);
    EXPECT_TRUE(records[i].second);
  }
  EXPECT_EQ(in.U64(Bucket::kCounters, "global"), records.size());
}

}  // namespace
}  // namespace tolvin::store
