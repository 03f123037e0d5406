#include "storage/store/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace tolvin::store {
namespace {

// Spins (yielding) until `pred` holds; the threads under test block in the
// lock, so there is no event to wait on.
template <typename Pred>
void AwaitTrue(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

TEST(RwLockTest, WaitingWriterKeepsNewReadersOut) {
  RwLock mu;
  std::vector<std::string> order;
  std::mutex order_mu;
  auto note = [&](std::string s) {
    std::lock_guard l(order_mu);
    order.push_back(std::move(s));
  };

  mu.lock_shared();  // A reader that the writer must wait for.
  std::thread writer([&] {
    std::unique_lock l(mu);
    note("writer");
  });
  AwaitTrue([&] { return mu.waiting_writers() == 1; });

  // With a writer queued, a new reader may not slip in before it.
  EXPECT_FALSE(mu.try_lock_shared());
  std::atomic<bool> reader_started = false;
  std::thread reader([&] {
    reader_started = true;
    std::shared_lock l(mu);
    note("late reader");
  });
  AwaitTrue([&] { return reader_started.load(); });

  note("first reader done");
  mu.unlock_shared();
  writer.join();
  reader.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first reader done", "writer", "late reader"}));
}

TEST(RwLockTest, ReadersShareWritersExclude) {
  RwLock mu;
  mu.lock_shared();
  EXPECT_TRUE(mu.try_lock_shared());  // No writer around: readers share.
  EXPECT_FALSE(mu.try_lock());
  mu.unlock_shared();
  mu.unlock_shared();
  ASSERT_TRUE(mu.try_lock());
  EXPECT_FALSE(mu.try_lock_shared());
  EXPECT_FALSE(mu.try_lock());
  mu.unlock();
}

TEST(RwLockTest, CountsStayExactUnderContention) {
  RwLock mu;
  std::int64_t value = 0;  // Written under the exclusive lock only.
  std::atomic<std::int64_t> torn = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        {
          std::unique_lock l(mu);
          value += 2;
        }
        std::shared_lock l(mu);
        if (value % 2 != 0) ++torn;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(value, 4 * 2000 * 2);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tolvin::store
