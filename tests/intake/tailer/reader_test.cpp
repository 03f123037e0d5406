#include "intake/tailer/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::tailer {
namespace {

void Append(const std::filesystem::path& p, std::string_view s) {
  std::ofstream(p, std::ios::app | std::ios::binary) << s;
}

std::vector<std::string> Contents(const LineRead& r) {
  std::vector<std::string> out;
  for (const CompleteLine& l : r.lines) out.push_back(l.oversized ? "<oversized>" : l.bytes);
  return out;
}

TEST(ReadFromTest, PartialLastLineWaitsForItsLineFeed) {
  test::TempDir dir;
  auto p = dir / "t.jsonl";
  test::WriteFile(p, "a\nb");
  LineRead first = ReadFrom(p, 0, 100, 1000, false);
  TOLVIN_ASSERT_OK(first.status);
  EXPECT_EQ(Contents(first), std::vector<std::string>{"a"});
  EXPECT_EQ(first.consumed, 2);
  EXPECT_FALSE(first.discarding);

  Append(p, "\n\r\n");
  LineRead second = ReadFrom(p, first.consumed, 100, 1000, false);
  TOLVIN_ASSERT_OK(second.status);
  // The carriage return stays; an empty line costs its line feed alone.
  EXPECT_EQ(Contents(second), (std::vector<std::string>{"b", "\r"}));
  ASSERT_EQ(second.lines.size(), 2u);
  EXPECT_EQ(second.lines[0].consumed, 2);
  EXPECT_EQ(second.lines[1].consumed, 2);
  EXPECT_EQ(ReadFrom(p, 6, 100, 1000, false).consumed, 0);
}

TEST(ReadFromTest, ALinkAtThePathIsAnErrorNotAFollow) {
  test::TempDir dir;
  test::WriteFile(dir / "other.jsonl", "{\"secret\":1}\n");
  std::filesystem::create_symlink(dir / "other.jsonl", dir / "t.jsonl");
  const auto p = dir / "t.jsonl";
  const auto refused = test::StatusIs(::testing::HasSubstr("not a regular file"));
  LineRead r = ReadFrom(p, 0, 100, 1000, false);
  EXPECT_THAT(r.status, refused);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.consumed, 0);
  EXPECT_THAT(FingerprintAt(p, 0, 64), refused);
  EXPECT_THAT(EndsWithNewline(p, 13), refused);
}

TEST(ReadFromTest, LineCapAndEmptyLine) {
  test::TempDir dir;
  auto p = dir / "t.jsonl";
  test::WriteFile(p, "\n0123456789\n0123456789X\nok\n");
  LineRead r = ReadFrom(p, 0, 10, 1000, false);
  TOLVIN_ASSERT_OK(r.status);
  EXPECT_EQ(Contents(r), (std::vector<std::string>{"", "0123456789", "<oversized>", "ok"}));
  EXPECT_EQ(r.lines[0].consumed, 1);
  EXPECT_TRUE(r.lines[2].terminated);
  EXPECT_EQ(r.lines[2].consumed, 12);
  EXPECT_EQ(r.consumed, 1 + 11 + 12 + 3);
}

TEST(ReadFromTest, OversizedLineSkippedAcrossReadsWithinTheBudget) {
  test::TempDir dir;
  auto p = dir / "t.jsonl";
  test::WriteFile(p, std::string(250, 'x') + "\nnext\n");

  LineRead r1 = ReadFrom(p, 0, 10, 100, false);
  TOLVIN_ASSERT_OK(r1.status);
  ASSERT_EQ(r1.lines.size(), 1u);
  EXPECT_TRUE(r1.lines[0].oversized);
  EXPECT_FALSE(r1.lines[0].terminated);
  EXPECT_EQ(r1.consumed, 100);
  EXPECT_TRUE(r1.discarding);

  LineRead r2 = ReadFrom(p, 100, 10, 100, true);
  EXPECT_TRUE(r2.lines.empty());
  EXPECT_EQ(r2.consumed, 100);
  EXPECT_TRUE(r2.discarding);

  LineRead r3 = ReadFrom(p, 200, 10, 100, true);
  EXPECT_EQ(Contents(r3), (std::vector<std::string>{"<oversized>", "next"}));
  EXPECT_EQ(r3.lines[0].consumed, 51);
  EXPECT_TRUE(r3.lines[0].terminated);
  EXPECT_FALSE(r3.discarding);
  EXPECT_EQ(r3.consumed, 56);

  // Discarding at the end of the data: nothing consumed, the flag kept.
  LineRead r4 = ReadFrom(p, 256, 10, 100, true);
  EXPECT_EQ(r4.consumed, 0);
  EXPECT_TRUE(r4.discarding);
}

TEST(ReadFromTest, BudgetIsCheckedBeforeALineBegins) {
  test::TempDir dir;
  auto p = dir / "t.jsonl";
  test::WriteFile(p, "aaaa\nbbbbbbbb\ncc\n");
  // The second line begins under the budget of 6 and is read whole.
  LineRead r = ReadFrom(p, 0, 100, 6, false);
  EXPECT_EQ(Contents(r), (std::vector<std::string>{"aaaa", "bbbbbbbb"}));
  EXPECT_EQ(r.consumed, 14);
}

TEST(ReadFromTest, OversizedLineUnterminatedAtEndIsConsumed) {
  test::TempDir dir;
  auto p = dir / "t.jsonl";
  test::WriteFile(p, "ok\n" + std::string(30, 'y'));
  LineRead r = ReadFrom(p, 0, 10, 1000, false);
  EXPECT_EQ(Contents(r), (std::vector<std::string>{"ok", "<oversized>"}));
  EXPECT_EQ(r.consumed, 33);
  EXPECT_TRUE(r.discarding);
}

TEST(ReadFromTest, RefusesWhatIsNotARegularFileAndMissingFiles) {
  test::TempDir dir;
  auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LineRead r = ReadFrom(fifo, 0, 10, 100, false);  // Would block forever if opened blocking.
  EXPECT_THAT(r.status, testing::Not(test::IsOk()));
  EXPECT_THAT(ReadFrom(dir / "missing", 0, 10, 100, false).status, testing::Not(test::IsOk()));
  EXPECT_THAT(FingerprintAt(fifo, 0), testing::Not(test::IsOk()));
}

TEST(FingerprintTest, FirstLineOrFirst512Bytes) {
  test::TempDir dir;
  auto p = dir / "t.jsonl";
  std::string first = std::string(39, 'a') + "\n";
  test::WriteFile(p, first + "rest\n");
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::optional<std::string> fp, FingerprintAt(p, 0));
  ASSERT_TRUE(fp.has_value());
  EXPECT_EQ(fp->size(), 16u);

  // Same first line, different rest: same fingerprint; the anchor moves it.
  auto q = dir / "u.jsonl";
  test::WriteFile(q, first + "other\n");
  EXPECT_EQ(*FingerprintAt(q, 0), fp);
  EXPECT_NE(*FingerprintAt(q, 40), fp);

  auto shortfile = dir / "short";
  test::WriteFile(shortfile, std::string(30, 'z'));
  EXPECT_EQ(*FingerprintAt(shortfile, 0), std::nullopt);
  EXPECT_EQ(*FingerprintAt(p, 1000), std::nullopt);  // Anchor past the end.

  auto longline = dir / "long";
  test::WriteFile(longline, std::string(600, 'q'));
  auto longline2 = dir / "long2";
  test::WriteFile(longline2, std::string(512, 'q') + "differs later\n");
  EXPECT_TRUE(FingerprintAt(longline, 0)->has_value());
  EXPECT_EQ(*FingerprintAt(longline, 0), *FingerprintAt(longline2, 0));
}

TEST(FingerprintTest, IsSha256PrefixOfTheLineWithItsLineFeed) {
  test::TempDir dir;
  auto p = dir / "t";
  test::WriteFile(p, "abc\n");
  // sha256("abc\n") = edeaaff3f1774ad2888673770c6d64097e391bc362d7d6fb34982ddf0efd18cb
  EXPECT_EQ(**FingerprintAt(p, 0), "edeaaff3f1774ad2");
}

TEST(EndsWithNewlineTest, Cases) {
  test::TempDir dir;
  auto p = dir / "t";
  test::WriteFile(p, "a\nb");
  EXPECT_TRUE(*EndsWithNewline(p, 0));
  EXPECT_TRUE(*EndsWithNewline(p, 2));
  EXPECT_FALSE(*EndsWithNewline(p, 3));
  EXPECT_TRUE(*EndsWithNewline(dir / "missing", 0));
  EXPECT_THAT(EndsWithNewline(dir / "missing", 3), testing::Not(test::IsOk()));
}

}  // namespace
}  // namespace tolvin::tailer
