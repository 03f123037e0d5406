#include "platform/dirwatch/dirwatch.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::dirwatch {
namespace {

TEST(DirWatcherTest, CreateAndWriteInAWatchedDirectoryNotify) {
  test::TempDir dir;
  std::atomic<int> changes{0};
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto w, DirWatcher::New({.on_change = [&] { ++changes; }}));
  TOLVIN_ASSERT_OK(w->Add(dir.path()));
  TOLVIN_ASSERT_OK(w->Add(dir.path()));  // Twice is once.

  test::WriteFile(dir / "t.jsonl", "a\n");
  ASSERT_TRUE(test::WaitFor([&] { return changes.load() > 0; }));
  int seen = changes.load();
  std::ofstream(dir / "t.jsonl", std::ios::app) << "b\n";
  ASSERT_TRUE(test::WaitFor([&] { return changes.load() > seen; }));

  // Once removed, the directory no longer notifies.
  w->Remove(dir.path());
  w->Remove(dir.path());
  // An append raises several events (modify, close); those queued before the
  // removal may still be delivered after it. Count from once they have.
  do {
    seen = changes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (changes.load() != seen);
  std::ofstream(dir / "t.jsonl", std::ios::app) << "c\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(changes.load(), seen);
}

// A watcher that records the paths it names.
class Naming {
 private:
  std::mutex mu_;
  std::set<std::string> named_;  // Guarded by mu_.

 public:
  Naming() {
    auto w = DirWatcher::New({.on_entries = [this](const std::vector<std::string>& paths, bool) {
      std::lock_guard lock(mu_);
      named_.insert(paths.begin(), paths.end());
    }});
    TOLVIN_EXPECT_OK(w);
    if (w.ok()) watcher = std::move(*w);
  }
  // Whether `p` is named, waiting for it.
  bool Seen(const std::filesystem::path& p) {
    return test::WaitFor([&] {
      std::lock_guard lock(mu_);
      return named_.count(p.string()) > 0;
    });
  }
  void Forget() {
    std::lock_guard lock(mu_);
    named_.clear();
  }

  // Declared last, so destroyed (its thread joined) first: the thread
  // reports into the members above.
  std::unique_ptr<DirWatcher> watcher;
};

TEST(DirWatcherTest, ChangedEntriesAreNamedByTheirWatchedDirectory) {
  test::TempDir dir;
  Naming n;
  ASSERT_NE(n.watcher, nullptr);
  TOLVIN_ASSERT_OK(n.watcher->Add(dir.path()));
  // Written, replaced by a rename, removed: each names the entry.
  test::WriteFile(dir / "a.jsonl", "a\n");
  EXPECT_TRUE(n.Seen(dir / "a.jsonl"));
  test::WriteFile(dir / "b.tmp", "b\n");
  std::filesystem::rename(dir / "b.tmp", dir / "b.jsonl");
  EXPECT_TRUE(n.Seen(dir / "b.jsonl"));
  std::filesystem::remove(dir / "a.jsonl");
  n.Forget();
  test::WriteFile(dir / "c.jsonl", "c\n");
  std::filesystem::remove(dir / "c.jsonl");
  EXPECT_TRUE(n.Seen(dir / "c.jsonl"));
}

TEST(DirWatcherTest, ADirectoryAddedUnderTwoPathsNamesItsEntriesUnderEach) {
  test::TempDir dir;
  const std::filesystem::path other = dir.path() / ".";
  Naming n;
  ASSERT_NE(n.watcher, nullptr);
  TOLVIN_ASSERT_OK(n.watcher->Add(dir.path()));
  TOLVIN_ASSERT_OK(n.watcher->Add(other));
  test::WriteFile(dir / "a.jsonl", "a\n");
  EXPECT_TRUE(n.Seen(dir / "a.jsonl"));
  EXPECT_TRUE(n.Seen(other / "a.jsonl"));
  // Letting one path go keeps the directory watched for the other.
  n.watcher->Remove(dir.path());
  test::WriteFile(dir / "b.jsonl", "b\n");
  EXPECT_TRUE(n.Seen(other / "b.jsonl"));
}

TEST(DirWatcherTest, RefusesWhatIsNotADirectory) {
  test::TempDir dir;
  test::WriteFile(dir / "file", "x");
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto w, DirWatcher::New({}));
  EXPECT_THAT(w->Add(dir / "file"), testing::Not(test::IsOk()));
  EXPECT_THAT(w->Add(dir / "missing"), testing::Not(test::IsOk()));
}

TEST(DirWatcherTest, DestroyingStopsTheReaderAndClosesEverything) {
  int before = test::OpenFdCount();
  {
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto w, DirWatcher::New({.on_change = [] {}}));
    test::TempDir dir;
    TOLVIN_ASSERT_OK(w->Add(dir.path()));
  }
  EXPECT_EQ(test::OpenFdCount(), before);
}

}  // namespace
}  // namespace tolvin::dirwatch
