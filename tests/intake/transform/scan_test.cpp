#include "intake/transform/scan.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::transform {
namespace {

constexpr std::size_t kMiB = 1 << 20;

class ScanTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& content) {
    test::WriteFile(dir_ / name, content);
    return (dir_ / name).string();
  }
  std::vector<std::string> Complete(const std::string& path, bool* larger = nullptr,
                                    int stop_after = -1) {
    std::vector<std::string> lines;
    bool r = ScanTranscriptComplete(path, [&](std::string_view l) {
      lines.emplace_back(l);
      return static_cast<int>(lines.size()) == stop_after;
    });
    if (larger) *larger = r;
    return lines;
  }
  std::vector<std::string> Head(const std::string& path, int stop_after = -1,
                                bool* whole = nullptr) {
    std::vector<std::string> lines;
    bool r = ScanTranscriptHead(path, [&](std::string_view l) {
      lines.emplace_back(l);
      return static_cast<int>(lines.size()) == stop_after;
    });
    if (whole) *whole = r;
    return lines;
  }
  std::vector<std::string> Tail(const std::string& path, int stop_after = -1) {
    std::vector<std::string> lines;
    ScanTranscriptTail(path, [&](std::string_view l) {
      lines.emplace_back(l);
      return static_cast<int>(lines.size()) == stop_after;
    });
    return lines;
  }
  test::TempDir dir_;
};

TEST_F(ScanTest, CompleteLinesOfASmallFile) {
  bool larger = true;
  EXPECT_EQ(Complete(File("t", "a\r\n\nb\r\r\nlast"), &larger),
            (std::vector<std::string>{"a", "", "b\r", "last"}));
  EXPECT_FALSE(larger);
}

TEST_F(ScanTest, CompleteOfMissingOrSpecialFilesPassesNothing) {
  bool larger = true;
  EXPECT_TRUE(Complete((dir_ / "missing").string(), &larger).empty());
  EXPECT_FALSE(larger);
  EXPECT_TRUE(Complete(dir_.path().string(), &larger).empty());
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(Complete((dir_ / "fifo").string(), &larger).empty());  // Never blocks.
  EXPECT_TRUE(Complete("", &larger).empty());
}

TEST_F(ScanTest, ALinkAtTheTranscriptPathIsNotFollowed) {
  const std::string target = File("other.jsonl", "{\"secret\":1}\n");
  test::fs::create_symlink(target, dir_ / "t.jsonl");
  const std::string link = (dir_ / "t.jsonl").string();
  bool larger = true;
  EXPECT_TRUE(Complete(link, &larger).empty());
  EXPECT_FALSE(larger);
  EXPECT_TRUE(Tail(link).empty());
}

TEST_F(ScanTest, CompleteReadsOnlyTheFirstWindow) {
  // 2 MiB of 1 KiB lines ("0000...\n").
  std::string line(1023, 'x');
  std::string content;
  for (std::size_t i = 0; i < 2 * kMiB / 1024; ++i) content += line + "\n";
  bool larger = false;
  std::vector<std::string> lines = Complete(File("big", content), &larger);
  EXPECT_TRUE(larger);
  EXPECT_EQ(lines.size(), 1024u);  // Exactly the first MiB's lines.

  std::string exact(kMiB, 'y');
  exact.back() = '\n';
  EXPECT_EQ(Complete(File("exact", exact), &larger).size(), 1u);
  EXPECT_FALSE(larger);

  // Stopping early keeps the size answer.
  EXPECT_EQ(Complete(File("big2", content), &larger, 1).size(), 1u);
  EXPECT_TRUE(larger);
}

// Lines longer than the window are read over, whole lines are passed up to
// the read budget. Lines are compared by size and first byte.
TEST_F(ScanTest, HeadSkipsOverlongLinesWithinTheBudget) {
  auto lines_of = [](std::initializer_list<std::pair<std::size_t, char>> ls) {
    std::string out;
    for (auto [n, c] : ls) out += std::string(n, c) + "\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> want;
    // Whether the scan read the file to its end.
    bool whole = true;
  };
  const Case cases[] = {
      {"small file", "a\r\n\nb\r\r\nlast", {"a", "", "b\r", "last"}},
      {"a 2 MiB first line", lines_of({{2 * kMiB, 'i'}, {3, 'v'}, {3, 'w'}}), {"vvv", "www"}},
      {"exactly the window is held, one byte more is not",
       lines_of({{kMiB, 'k'}, {kMiB + 1, 's'}, {1, 'e'}}) + "\r\n",
       {std::string(kMiB, 'k'), "e", ""}},
      {"a window-long line with its \r is over the window",
       std::string(kMiB, 'r') + "\r\nz\n",
       {"z"}},
      {"an overlong last line without its end", "a\n" + std::string(kMiB + 1, 'z'), {"a"}},
      {"whole lines up to the budget, none after",
       lines_of({{kTranscriptHeadBudget - 3, 'o'}, {1, 'x'}}) + "after\n",
       {"x"},
       false},
      {"a line the budget cuts is not passed",
       lines_of({{kTranscriptHeadBudget - 3, 'o'}}) + "abc\n",
       {},
       false},
      {"a file that ends exactly at the budget is read whole",
       lines_of({{kTranscriptHeadBudget - 3, 'o'}, {1, 'x'}}),
       {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool whole = !c.whole;
    EXPECT_EQ(Head(File("h", c.content), -1, &whole), c.want);
    EXPECT_EQ(whole, c.whole);
  }
  // Stopping early.
  bool whole = true;
  EXPECT_EQ(Head(File("s", lines_of({{2 * kMiB, 'i'}, {1, 'a'}, {1, 'b'}})), 1, &whole),
            (std::vector<std::string>{"a"}));
  EXPECT_FALSE(whole);
  EXPECT_TRUE(Head((dir_ / "missing").string(), -1, &whole).empty());
  EXPECT_FALSE(whole);
  EXPECT_TRUE(Head(dir_.path().string()).empty());
  EXPECT_TRUE(Head("").empty());
}

TEST_F(ScanTest, TailOfASmallFileSkipsBlanksAndLineEnds) {
  EXPECT_EQ(Tail(File("t", "a\r\n\n   \nb\n\t\nc")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Tail(File("t2", "a\nb\nc\n"), 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Tail((dir_ / "missing").string()).empty());
}

TEST_F(ScanTest, TailWindowStartingInsideALineSkipsIt) {
  // "head..." ends inside the window's first byte range.
  std::string first = std::string(100, 'h') + "\n";
  std::string body = "partial" + std::string(kMiB - 7 - 10, 'p') + "\nwhole\nlast\n";
  std::vector<std::string> lines = Tail(File("t", first + body));
  ASSERT_EQ(lines, (std::vector<std::string>{"whole", "last"}));
}

TEST_F(ScanTest, TailWindowStartingRightAfterALineEndPassesTheFirstLineWhole) {
  std::string first = std::string(100, 'h') + "\n";
  std::string window = "first\n" + std::string(kMiB - 6 - 5, 'm') + "\nend\n";
  ASSERT_EQ(window.size(), kMiB);
  std::vector<std::string> lines = Tail(File("t", first + window));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[2], "end");
}

TEST_F(ScanTest, TailWindowInsideOneLongLinePassesNothing) {
  EXPECT_TRUE(Tail(File("t", "x\n" + std::string(kMiB + 10, 'z'))).empty());
}

}  // namespace
}  // namespace tolvin::transform
