#include "scrub/filecontent/filecontent.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::filecontent {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::SizeIs;

constexpr int64_t kMiB = 1 << 20;

// A git worktree "ws" beside a directory "outside" that no tree covers.
class FileContentTest : public ::testing::Test {
 protected:
  FileContentTest() {
    fs::create_directories(ws() / ".git");
    fs::create_directories(outside());
  }
  fs::path ws() const { return tmp_ / "ws"; }
  fs::path outside() const { return tmp_ / "outside"; }

  std::vector<FileRead> Read(std::vector<std::string> paths, Budget budget = DefaultBudget(),
                             std::string cwd = "", std::vector<std::string> roots = {}) {
    if (cwd.empty() && cwd_default_) cwd = ws().string();
    Reader r(std::make_shared<Anchored>(cwd, std::move(roots)), budget);
    return r.ReadAll(Context::Background(), paths);
  }
  static Budget DefaultBudget() {
    return Budget{.max_file_bytes = kMiB, .max_total_bytes = kMiB, .max_files = 16};
  }

  test::TempDir tmp_;
  bool cwd_default_ = true;
};

TEST_F(FileContentTest, ReadsOnlyTextInsideTheTreeWithAReasonForEveryOtherPath) {
  test::WriteFile(ws() / "README", "readme text");
  test::WriteFile(ws() / "Notes.MD", "# notes");
  test::WriteFile(ws() / "build.go", "package main");
  test::WriteFile(ws() / "Makefile", "all:");
  test::WriteFile(ws() / "README.en", "en");
  fs::create_directories(ws() / "docs");
  test::WriteFile(ws() / "id.key", "secret");
  fs::create_symlink(ws() / "id.key", ws() / "notes.md");
  test::WriteFile(outside() / "secret.md", "outside");
  fs::create_symlink(outside() / "secret.md", ws() / "escape.md");
  fs::create_symlink(outside(), ws() / "out");
  ASSERT_EQ(::mkfifo((ws() / "pipe.md").c_str(), 0600), 0);
  test::WriteFile(ws() / "bin.md", std::string("a\0b", 3));

  struct Case {
    std::string path;
    std::string reason;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"README", "", "readme text"},
      {"Notes.MD", "", "# notes"},
      {"build.go", "not_text_ext", ""},
      {"Makefile", "not_text_ext", ""},
      {"README.en", "not_text_ext", ""},
      {"docs", "directory", ""},
      // Judged on the resolved name.
      {"notes.md", "not_text_ext", ""},
      {"escape.md", "path_out_of_tree", ""},
      {"../outside/secret.md", "path_out_of_tree", ""},
      {(outside() / "secret.md").string(), "path_out_of_tree", ""},
      {"out/secret.md", "path_out_of_tree", ""},
      {"out/missing.md", "path_out_of_tree", ""},
      {(outside() / "missing.md").string(), "path_out_of_tree", ""},
      {"missing.md", "not_found", ""},
      // Opened without blocking and refused.
      {"pipe.md", "unreadable", ""},
      {"bin.md", "binary_or_non_utf8", ""},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  std::vector<FileRead> got = Read(paths);
  ASSERT_THAT(got, SizeIs(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(got[i].path, cases[i].path);
    EXPECT_EQ(got[i].skip_reason, cases[i].reason);
    EXPECT_EQ(got[i].content, cases[i].content);
    if (cases[i].reason.empty()) {
      EXPECT_EQ(got[i].size, std::ssize(cases[i].content));
    }
  }
  EXPECT_EQ(got[0].content_type, "text/plain");
  EXPECT_EQ(got[1].content_type, "text/markdown");
  EXPECT_EQ(got[2].size, 12);  // Not read, but its size is known.
}

TEST_F(FileContentTest, RelativePathWithoutCwdIsOutOfTree) {
  cwd_default_ = false;
  test::WriteFile(ws() / "a.md", "a");
  std::vector<FileRead> got = Read({"a.md"});
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].skip_reason, "path_out_of_tree");
}

TEST_F(FileContentTest, WorkspaceRootConfinesPathsOutsideAnyWorktree) {
  test::WriteFile(outside() / "plan.md", "plan");
  test::WriteFile(tmp_ / "other" / "x.md", "x");
  std::vector<FileRead> got = Read({"plan.md", "../other/x.md"}, DefaultBudget(),
                                   outside().string(), {"relative/ignored", outside().string()});
  ASSERT_THAT(got, SizeIs(2));
  EXPECT_EQ(got[0].content, "plan");
  EXPECT_EQ(got[1].skip_reason, "path_out_of_tree");
}

TEST_F(FileContentTest, TwoNamesForOneFileGiveOneResultUnderTheFirst) {
  test::WriteFile(ws() / "plan.md", "plan");
  fs::create_symlink(ws() / "plan.md", ws() / "alias.md");
  std::vector<FileRead> got = Read({"alias.md", "plan.md", "./plan.md"});
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].path, "alias.md");
  EXPECT_EQ(got[0].content, "plan");
  EXPECT_EQ(got[0].real_path, fs::canonical(ws() / "plan.md").string());
}

TEST_F(FileContentTest, CountCapCountsPathsThatPassedTheGateEvenWhenTheirReadFailed) {
  std::vector<std::string> paths;
  for (int i = 0; i < 17; ++i) {
    const std::string name = "f" + std::to_string(i) + ".md";
    // Some of the first sixteen fail to read; they still count.
    test::WriteFile(ws() / name, i % 4 == 0 ? std::string("\xff\xfe") : std::string("ok"));
    paths.push_back(name);
  }
  std::vector<FileRead> got = Read(paths);
  ASSERT_THAT(got, SizeIs(17));
  EXPECT_EQ(got[0].skip_reason, "binary_or_non_utf8");
  EXPECT_EQ(got[1].skip_reason, "");
  EXPECT_EQ(got[16].skip_reason, "count_exceeded");
  EXPECT_EQ(got[16].size, 2);
}

TEST_F(FileContentTest, SizeCapsFailLargeFilesAndTheAggregateFailsTheFileThatOverflows) {
  test::WriteFile(ws() / "big.md", std::string(2 * kMiB, 'x'));
  test::WriteFile(ws() / "a.md", std::string(600 * 1024, 'a'));
  test::WriteFile(ws() / "b.md", std::string(600 * 1024, 'b'));
  std::vector<FileRead> got = Read({"big.md", "a.md", "b.md"});
  ASSERT_THAT(got, SizeIs(3));
  EXPECT_EQ(got[0].skip_reason, "file_too_large:2097152");
  // The oversized file used none of the aggregate.
  EXPECT_EQ(got[1].skip_reason, "");
  EXPECT_EQ(got[1].size, 600 * 1024);
  EXPECT_EQ(got[2].skip_reason, "aggregate_budget_exceeded");
  EXPECT_EQ(got[2].content, "");
}

TEST_F(FileContentTest, ExpiredRequestGivesDeadlineForEveryPath) {
  test::WriteFile(ws() / "a.md", "a");
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Reader r(std::make_shared<Anchored>(ws().string(), std::vector<std::string>{}), DefaultBudget());
  std::vector<FileRead> got = r.ReadAll(ctx, {"a.md", "a.md", "b.md"});
  EXPECT_THAT(got, ElementsAre(Field(&FileRead::skip_reason, "deadline"),
                               Field(&FileRead::skip_reason, "deadline"),
                               Field(&FileRead::skip_reason, "deadline")));
}

// Workers that block until released, for filling the allowance.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

void WaitForIdleWorkers() {
  while (internal::InFlight() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(FileContentTest, HungCallsHoldTheirSlotsAndFurtherCallsFailAtOnce) {
  test::WriteFile(ws() / "a.md", "a");
  auto gate = std::make_shared<Gate>();
  auto started = std::make_shared<std::atomic<int>>(0);
  std::vector<Context> ctxs;
  std::vector<std::thread> callers;
  for (int i = 0; i < kMaxInFlight; ++i) {
    ctxs.push_back(Context::Background().WithCancel());
    callers.emplace_back([ctx = ctxs.back(), gate, started] {
      std::optional<int> got = Bounded<int>(ctx, [gate, started] {
        ++*started;
        gate->Wait();
        return 1;
      });
      EXPECT_FALSE(got.has_value());
    });
  }
  while (started->load() < kMaxInFlight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The callers give up; their workers stay stuck with the slots.
  for (const Context& c : ctxs) c.Cancel();
  for (std::thread& t : callers) t.join();
  ASSERT_EQ(internal::InFlight(), kMaxInFlight);

  // No deadline is needed to fail: no worker can be had.
  const Context long_ctx = Context::Background().WithTimeout(std::chrono::hours(1));
  EXPECT_FALSE(Bounded<int>(long_ctx, [] { return 1; }).has_value());
  Reader r(std::make_shared<Anchored>(ws().string(), std::vector<std::string>{}),
           Budget{.max_file_bytes = kMiB, .file_timeout = std::chrono::hours(1)});
  std::vector<FileRead> got = r.ReadAll(Context::Background(), {"a.md"});
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].skip_reason, "deadline");
  // A context that can never end runs inline, outside the allowance.
  EXPECT_EQ(Bounded<int>(Context::Background(), [] { return 7; }), 7);

  gate->Open();
  WaitForIdleWorkers();
  got = r.ReadAll(Context::Background(), {"a.md"});
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].content, "a");
}

TEST(BoundedTest, ValueOrNothing) {
  const Context ctx = Context::Background().WithTimeout(std::chrono::hours(1));
  EXPECT_EQ(Bounded<std::string>(ctx, [] { return std::string("v"); }), "v");
  EXPECT_EQ(Bounded<int>(ctx, []() -> int { throw std::runtime_error("boom"); }), std::nullopt);
  Context done = Context::Background().WithCancel();
  done.Cancel();
  EXPECT_EQ(Bounded<int>(done, [] { return 1; }), std::nullopt);
  WaitForIdleWorkers();
}

TEST(TextTypeTest, Names) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b/README", "text/plain"},
      {"x.MDX", "text/markdown"},
      {"x.markdown", "text/markdown"},
      {"x.mdc", "text/markdown"},
      {"x.txt", "text/plain"},
      {"x.rst", "text/x-rst"},
      {"x.adoc", "text/asciidoc"},
      {"CODEOWNERS", "text/plain"},
      {"License", "text/plain"},
      {"readme.en", ""},
      {"app.go", ""},
      {"Makefile", ""},
      {"dir.md/file", ""},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(std::string(TextType(path).value_or("")), type);
  }
}

TEST(WithinTest, Lexical) {
  EXPECT_TRUE(Within("/a/b", "/a"));
  EXPECT_TRUE(Within("/a", "/a"));
  EXPECT_TRUE(Within("/a/..x", "/a"));
  EXPECT_FALSE(Within("/a/../b", "/a"));
  EXPECT_FALSE(Within("/b", "/a"));
  EXPECT_FALSE(Within("b", "/a"));
}

}  // namespace
}  // namespace tolvin::filecontent
