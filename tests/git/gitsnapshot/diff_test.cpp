/*
 * Feeds hand-written git output to the unified-diff and name-status parsers and compares the
 * FileChange records that come back. The budget tests build their own records, so the size,
 * denylist and file-count rules run without a parser or a repository. Those steps change a
 * SnapshotResult in place: content cuts drop hunks but keep the counts, while the names-only step
 * swaps the file list for a summary. Nothing is shared between tests, and many of them are tables
 * whose rows are named by a scoped trace when they fail.
 */
#include "git/gitsnapshot/diff.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvin::gitsnapshot {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The raw text of a hunk runs from its @@ line up to the next @@ or "diff --git" line, without the
// final line feed. The second file ends in "+y" with no line feed at all, so the parser must also
// flush a last line that is cut off by the end of the input.
TEST(ParseUnifiedDiffTest, TwoHunksAndLastLineWithoutLineFeed) {
  const std::string out =
      "diff --git a/src/a.cc b/src/a.cc\n"
      "index 1111111..2222222 100644\n"
      "--- a/src/a.cc\n"
      "+++ b/src/a.cc\n"
      "@@ -1,3 +1,3 @@\n"
      " one\n"
      "-two\n"
      "+TWO\n"
      "@@ -10,2 +10,3 @@ fn\n"
      " ten\n"
      "+eleven\n"
      "+twelve\n"
      "\\ No newline at end of file\n"
      "diff --git a/b.txt b/b.txt\n"
      "--- a/b.txt\n"
      "+++ b/b.txt\n"
      "@@ -1 +1 @@\n"
      "-x\n"
      "+y";
  std::vector<FileChange> files = ParseUnifiedDiff(out);
  // A fatal check, because the indexing below would read past the end of a shorter vector.
  ASSERT_EQ(files.size(), 2u);
  const FileChange& a = files[0];
  EXPECT_EQ(a.path, "src/a.cc");
  EXPECT_EQ(a.old_path, "src/a.cc");
  EXPECT_EQ(a.change_type, "modified");
  ASSERT_EQ(a.hunks.size(), 2u);
  EXPECT_EQ(a.hunks[0].header, "@@ -1,3 +1,3 @@");
  EXPECT_EQ(a.hunks[0].raw_diff, "@@ -1,3 +1,3 @@\n one\n-two\n+TWO");
  EXPECT_EQ(a.hunks[1].raw_diff,
            "@@ -10,2 +10,3 @@ fn\n ten\n+eleven\n+twelve\n\\ No newline at end of file");
  EXPECT_EQ(a.hunks[1].added_lines, 2);
  EXPECT_EQ(a.hunks[1].removed_lines, 0);
  // File totals are sums over the hunks: 1 + 2 = 3 additions and 1 + 0 = 1 deletion.
  EXPECT_EQ(a.additions, 3);
  EXPECT_EQ(a.deletions, 1);
  ASSERT_EQ(files[1].hunks.size(), 1u);
  EXPECT_EQ(files[1].hunks[0].raw_diff, "@@ -1 +1 @@\n-x\n+y");
  // The same output ending in a line feed gives the same raw text.
  EXPECT_EQ(ParseUnifiedDiff(out + "\n")[1].hunks[0].raw_diff, "@@ -1 +1 @@\n-x\n+y");
}

// Covers what can be learned from the lines before the first hunk. Paths may come from the opening
// line, from the rename or copy lines, or from --- and +++, and an empty, binary or mode-only
// change has no hunk to fall back on.
TEST(ParseUnifiedDiffTest, HeaderForms) {
  struct Case {
    std::string name;
    std::string out;
    // Fields that a row leaves out keep FileChange's own defaults and are still compared, so a row
    // without change_type expects the default type.
    FileChange want;
  };
  // A copy is reported as "modified" with the source in old_path. The unquoted "a/x b/y.txt b/x
  // b/y.txt" can be split at three places holding " b/"; the middle one is right because it alone
  // gives the same name, "x b/y.txt", on both sides. In quoted names an octal escape is one byte,
  // so \303\251 becomes c3 a9, the UTF-8 form of one accented letter.
  const Case cases[] = {
      {"new empty file",
       "diff --git a/e.txt b/e.txt\nnew file mode 100644\nindex 0000000..e69de29\n",
       {.path = "e.txt", .old_path = "e.txt", .change_type = "added", .new_mode = "100644"}},
      {"deletion",
       "diff --git a/gone.txt b/gone.txt\ndeleted file mode 100755\nindex 3b18e51..0000000\n"
       "--- a/gone.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-hello\n",
       {.path = "gone.txt",
        .old_path = "gone.txt",
        .change_type = "deleted",
        .old_mode = "100755",
        .deletions = 1}},
      {"pure rename",
       "diff --git a/old name.txt b/new name.txt\nsimilarity index 100%\n"
       "rename from old name.txt\nrename to new name.txt\n",
       {.path = "new name.txt", .old_path = "old name.txt", .change_type = "renamed"}},
      {"mode change",
       "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n",
       {.path = "run.sh",
        .old_path = "run.sh",
        .change_type = "modified",
        .old_mode = "100644",
        .new_mode = "100755"}},
      {"copy",
       "diff --git a/x b/y\nsimilarity index 90%\ncopy from x\ncopy to y\n",
       {.path = "y", .old_path = "x", .change_type = "modified"}},
      {"binary",
       "diff --git a/img.png b/img.png\nindex 1..2 100644\n"
       "Binary files a/img.png and b/img.png differ\n",
       {.path = "img.png", .old_path = "img.png", .binary = true}},
      {"quoted non-ASCII path is decoded",
       "diff --git \"a/caf\\303\\251.txt\" \"b/caf\\303\\251.txt\"\n"
       "--- \"a/caf\\303\\251.txt\"\n+++ \"b/caf\\303\\251.txt\"\n",
       {.path = "caf\xc3\xa9.txt", .old_path = "caf\xc3\xa9.txt"}},
      {"binary file with a tab in its name: the opening line is all there is",
       "diff --git \"a/bin\\tary.bin\" \"b/bin\\tary.bin\"\nnew file mode 100644\n"
       "index 0000000..1111111\nBinary files /dev/null and \"b/bin\\tary.bin\" differ\n",
       {.path = "bin\tary.bin",
        .old_path = "bin\tary.bin",
        .change_type = "added",
        .new_mode = "100644",
        .binary = true}},
      {"empty new file named with a line feed and a double quote",
       "diff --git \"a/new\\nli\\\"ne\" \"b/new\\nli\\\"ne\"\nnew file mode 100644\n"
       "index 0000000..e69de29\n",
       {.path = "new\nli\"ne",
        .old_path = "new\nli\"ne",
        .change_type = "added",
        .new_mode = "100644"}},
      {"unquoted name holding \" b/\"",
       "diff --git a/x b/y.txt b/x b/y.txt\nindex 1..2 100644\n",
       {.path = "x b/y.txt", .old_path = "x b/y.txt"}},
      {"one side quoted",
       "diff --git a/plain \"b/caf\\303\\251\"\nsimilarity index 100%\n",
       {.path = "caf\xc3\xa9", .old_path = "plain"}},
      {"rename between quoted names",
       "diff --git \"a/t\\ta b\" \"b/t\\tb c\"\nsimilarity index 100%\n"
       "rename from \"t\\ta b\"\nrename to \"t\\tb c\"\n",
       {.path = "t\tb c", .old_path = "t\ta b", .change_type = "renamed"}},
      {"no b/ in opening line: paths from --- and +++",
       "diff --git weird\n--- a/p/q\n+++ b/p/q\n",
       {.path = "p/q", .old_path = "p/q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileChange> files = ParseUnifiedDiff(c.out);
    // One opening line must give exactly one record, even where the decoded name holds a line feed
    // or a tab.
    ASSERT_EQ(files.size(), 1u);
    const FileChange& got = files[0];
    EXPECT_EQ(got.path, c.want.path);
    EXPECT_EQ(got.old_path, c.want.old_path);
    EXPECT_EQ(got.change_type, c.want.change_type);
    EXPECT_EQ(got.old_mode, c.want.old_mode);
    EXPECT_EQ(got.new_mode, c.want.new_mode);
    EXPECT_EQ(got.binary, c.want.binary);
    EXPECT_EQ(got.deletions, c.want.deletions);
    // The deletion row is the one with a hunk in its input, so a zero count here means that header
    // lines must not have been taken for a hunk.
    if (c.want.deletions == 0) {
      EXPECT_THAT(got.hunks, IsEmpty());
    }
  }
}

// Text ahead of the first "diff --git" line is skipped without creating a record, so a warning
// printed by git does not turn into a nameless file.
TEST(ParseUnifiedDiffTest, EmptyAndPreambleOnly) {
  EXPECT_THAT(ParseUnifiedDiff(""), IsEmpty());
  EXPECT_THAT(ParseUnifiedDiff("warning: something\n\n"), IsEmpty());
}

// The input has seven usable lines. Blank lines, a line without a tab and a line with an empty
// status are dropped without ending the parse, which the R090 line after them proves. The digits
// after R are a similarity score and do not affect the type.
TEST(ParseNameStatusTest, Forms) {
  std::vector<FileChange> files = ParseNameStatus(
      "A\tnew.txt\nD\tgone.txt\nR100\told\tnew\nM\t\"sp ace\"\nT\tlink\n\nbogus-no-tab\n"
      "\tempty-status\nR087\tonly-old\n\n\n"
      "R090\t\"t\\ta\"\t\"caf\\303\\251\"\n");
  ASSERT_EQ(files.size(), 7u);
  struct Want {
    std::string type, path, old_path;
  };
  // Apart from renames old_path stays empty, unlike in ParseUnifiedDiff, which fills both names.
  // "R087" with a single name keeps that name as old_path and leaves path empty, so callers must
  // cope with an empty path. A type change, T, counts as modified.
  const Want want[] = {{"added", "new.txt", ""},          {"deleted", "gone.txt", ""},
                       {"renamed", "new", "old"},         {"modified", "sp ace", ""},
                       {"modified", "link", ""},          {"renamed", "", "only-old"},
                       {"renamed", "caf\xc3\xa9", "t\ta"}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(files[i].change_type, want[i].type);
    EXPECT_EQ(files[i].path, want[i].path);
    EXPECT_EQ(files[i].old_path, want[i].old_path);
    // A record from this parser carries no diff text, and the marker says so from the start rather
    // than leaving it to a later budget step.
    EXPECT_EQ(files[i].degradation, "budget_exceeded");
  }
}

// Decoding is all or nothing: if any part of the text breaks the quoting rules, the input comes
// back unchanged rather than half decoded. Spaces around a quoted name are dropped first.
TEST(UnquotePathTest, Forms) {
  EXPECT_EQ(UnquotePath("  \"a b\"  "), "a b");
  EXPECT_EQ(UnquotePath("\"a\\\"b\""), "a\"b");
  // Takes in the single-letter escapes, the escaped backslash and both ends of the octal range
  // tried here: \001 is byte 1 and \377 is byte 255.
  EXPECT_EQ(UnquotePath("\"\\a\\b\\f\\n\\r\\t\\v\\\\\\001\\377\""),
            std::string("\a\b\f\n\r\t\v\\\001\377"));
  // Not one whole quoted name: left as it is.
  EXPECT_EQ(UnquotePath("\"a\\q\""), "\"a\\q\"");
  // An octal escape needs three digits, so \40 makes the whole name malformed, though \040 would
  // be a space.
  EXPECT_EQ(UnquotePath("\"a\\40\""), "\"a\\40\"");
  // A bare quote inside the text means there are two names here, not one, even though the first
  // and last characters are quotes.
  EXPECT_EQ(UnquotePath("\"a\" \"b\""), "\"a\" \"b\"");
  // One quote character is both first and last, so the length has to be checked before the ends
  // are stripped.
  EXPECT_EQ(UnquotePath("\""), "\"");
  EXPECT_EQ(UnquotePath("\"\""), "");
  EXPECT_EQ(UnquotePath("\"half"), "\"half");
}

// Patterns are matched against the last path component as a whole: "vendor/Cargo.lock" is denied,
// while "a/package-lock.jsonx" is not, since its name goes on after the match. A trailing slash is
// ignored, so "Cargo.lock/" still counts, and a path with no name in it is never denied.
TEST(BudgetTest, DefaultDenylist) {
  Budget b = DefaultBudget();
  // Pins the size of the default list, so adding or removing a pattern has to be a deliberate
  // change here too.
  EXPECT_EQ(b.raw_denylist.size(), 15u);
  struct Case {
    std::string path;
    bool denied;
  };
  const Case cases[] = {
      {"web/app.min.js", true},
      {"vendor/Cargo.lock", true},
      {"api/service.pb.go", true},
      {"package-lock.json", true},
      {"x/y_pb2.pyi", true},
      {"bundle.js.map", true},
      {"src/app.js", false},
      {"Cargo.lock/", true},
      {"", false},
      {"/", false},
      {"a/package-lock.jsonx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(b.DeniesRaw(c.path), c.denied);
  }
}

// A broken pattern must neither fail nor fall back to a literal or lenient match. The paths
// include the patterns' own text, and "a" and "x", which a forgiving reader of "[abc" or "x\"
// would accept.
TEST(BudgetTest, MalformedPatternMatchesNothing) {
  Budget b{.raw_denylist = {"[abc", "x\\", "[]"}};
  for (const char* p : {"[abc", "x\\", "[]", "a", "x"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(b.DeniesRaw(p));
  }
  // Well-formed patterns for contrast. For "d/bc.txt" the b passes [!a], the c passes ? and the
  // rest is literal; "ac.txt" fails on its first letter. The escaped star stands for a star
  // character, so "xstar" does not match.
  Budget ok{.raw_denylist = {"[!a]?.txt", "\\*star"}};
  EXPECT_TRUE(ok.DeniesRaw("d/bc.txt"));
  EXPECT_FALSE(ok.DeniesRaw("d/ac.txt"));
  EXPECT_TRUE(ok.DeniesRaw("*star"));
  EXPECT_FALSE(ok.DeniesRaw("xstar"));
}

// A file whose single hunk's raw text is exactly `bytes` long.
FileChange FileOfSize(std::string path, std::size_t bytes) {
  // The path is copied into both names, so the record does not look like a rename and a denylist
  // match on either name gives the same answer.
  FileChange fc{.path = path, .old_path = path, .additions = 1};
  // The header is kept apart from the raw text and must not count towards the size: with it, the
  // file of exactly 16 MiB would go over the limit.
  fc.hunks.push_back({.header = "@@", .raw_diff = std::string(bytes, 'x'), .added_lines = 1});
  return fc;
}

// Files are taken in list order against 16 MiB per file and 32 MiB in total, both inclusive. A
// dropped file adds nothing to the total: 16 + 10 = 26 after "fits", "over" is refused, and
// "small" still brings it to exactly 32. One refusal therefore does not close the budget to later,
// smaller files.
TEST(BudgetTest, ContentBudgetDefaults) {
  const std::size_t mib = 1 << 20;
  SnapshotResult r;
  r.files.push_back(FileOfSize("big1", 16 * mib + 1));
  r.files.push_back(FileOfSize("exact", 16 * mib));
  r.files.push_back(FileOfSize("big2", 17 * mib));
  r.files.push_back(FileOfSize("fits", 10 * mib));
  r.files.push_back(FileOfSize("over", 7 * mib));   // 26 + 7 > 32.
  r.files.push_back(FileOfSize("small", 6 * mib));  // 26 + 6 = 32 fits.
  // The total is already full when this file and the next one are reached, so their labels show
  // that the binary and denylist checks come before the size check.
  FileChange bin = FileOfSize("img.png", 10);
  bin.binary = true;
  r.files.push_back(bin);
  FileChange renamed = FileOfSize("lock-copy.txt", 10);
  // The new name matches no pattern; the old one does. Generated content stays out even when it
  // has been renamed to something harmless looking.
  renamed.old_path = "yarn.lock";
  renamed.change_type = "renamed";
  r.files.push_back(renamed);

  DefaultBudget().ApplyContentBudget(r);
  struct Want {
    std::string degradation;
    bool hunks;
  };
  const Want want[] = {
      {"file_too_large", false},  {"", true}, {"file_too_large", false}, {"", true},
      {"budget_exceeded", false}, {"", true}, {"binary", false},         {"generated", false}};
  ASSERT_EQ(r.files.size(), std::size(want));
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    SCOPED_TRACE(r.files[i].path);
    EXPECT_EQ(r.files[i].degradation, want[i].degradation);
    EXPECT_EQ(!r.files[i].hunks.empty(), want[i].hunks);
    EXPECT_EQ(r.files[i].additions, 1);  // Counts survive the cut.
  }
  EXPECT_EQ(r.files[7].change_type, "renamed");
  EXPECT_TRUE(r.partial);
  // Reasons are listed once each, in order of first appearance, although two files were too large.
  // "binary" and "generated" stay on the file records alone.
  EXPECT_THAT(r.degradations, ElementsAre("file_too_large", "budget_exceeded"));
}

// Leaving out binary or generated content is expected behaviour, not a loss, so the result as a
// whole still counts as complete.
TEST(BudgetTest, BinaryAndGeneratedDoNotMarkPartial) {
  SnapshotResult r;
  FileChange bin = FileOfSize("a.bin", 5);
  bin.binary = true;
  r.files.push_back(bin);
  r.files.push_back(FileOfSize("web/app.min.js", 5));
  Budget{.raw_denylist = {"*.min.js"}}.ApplyContentBudget(r);
  EXPECT_FALSE(r.partial);
  EXPECT_THAT(r.degradations, IsEmpty());
  EXPECT_EQ(r.files[1].degradation, "generated");
}

// Spreads n files over 12 top directories and four change types in turn. The type "x" is no known
// type, which tests how the summary counts one.
SnapshotResult NamesOnly(int n) {
  SnapshotResult r;
  for (int i = 0; i < n; ++i) {
    FileChange fc{.path = "d" + std::to_string(i % 12) + "/sub/deep/f" + std::to_string(i)};
    fc.change_type = i % 4 == 0 ? "added" : i % 4 == 1 ? "deleted" : i % 4 == 2 ? "renamed" : "x";
    r.files.push_back(fc);
  }
  return r;
}

// The threshold is exclusive: 500 files keep their records, and 501 are replaced by a single
// summary.
TEST(SummaryTest, NamesOnlyThreshold) {
  Budget b = DefaultBudget();
  SnapshotResult at = NamesOnly(500);
  b.SummarizeNamesOnly(at);
  EXPECT_EQ(at.files.size(), 500u);
  EXPECT_THAT(at.summaries, IsEmpty());

  SnapshotResult over = NamesOnly(501);
  b.SummarizeNamesOnly(over);
  EXPECT_THAT(over.files, IsEmpty());
  ASSERT_EQ(over.summaries.size(), 1u);
  const Summary& s = over.summaries[0];
  EXPECT_EQ(s.kind, "names_only");
  EXPECT_EQ(s.path, "");
  EXPECT_EQ(s.file_count, 501);
  // Indexes 0 to 500 hold 126 multiples of four, and 125 for each other remainder. The 125 files
  // of unknown type "x" are counted as modified, so the four counts still add up to 501.
  EXPECT_EQ(s.change_counts,
            (ChangeCounts{.added = 126, .modified = 125, .deleted = 125, .renamed = 125}));
  // Twelve directories are cut to ten. Those with i % 12 == 0 run from 0 to 492, which gives 42
  // files in d0; d1 to d8 have 42 as well, and the tie puts d0 first. The key "d0/sub" shows that
  // deeper levels are folded into two.
  EXPECT_EQ(s.top_dirs.size(), 10u);
  EXPECT_EQ(s.top_dirs[0], (DirCount{"d0/sub", 42}));

  SnapshotResult off = NamesOnly(3);
  // A threshold of zero turns the summary off; taken literally, it would replace any non-empty
  // list.
  Budget{.names_only_summary_min_files = 0}.SummarizeNamesOnly(off);
  EXPECT_EQ(off.files.size(), 3u);
}

// Directories are ranked by file count, highest first. The three files under b/x count together
// despite their different depths, and files at the top level are gathered under the empty name,
// which goes ahead of "a" at two files each.
TEST(SummaryTest, TopDirsOrderAndTruncation) {
  std::vector<FileChange> files;
  for (const char* p :
       {"top.txt", "b/x/y/z.c", "b/x/w.c", "a/one.c", "a/two.c", "b/x/q/r.c", "README"}) {
    files.push_back({.path = p});
  }
  EXPECT_THAT(TopDirs(files), ElementsAre(DirCount{"b/x", 3}, DirCount{"", 2}, DirCount{"a", 2}));
  struct Case {
    std::string path;
    std::string want;
  };
  // The file name is dropped before the depth limit is applied. Empty components count and slashes
  // are not tidied: "/abs/f" keeps "" and "abs", and "a//f" keeps "a" and "", which prints as
  // "a/".
  const Case cases[] = {{"f", ""},          {"a/f", "a"},  {"a/b/f", "a/b"}, {"a/b/c/d/f", "a/b"},
                        {"/abs/f", "/abs"}, {"a//f", "a/"}};
  for (const Case& c : cases) EXPECT_EQ(TruncateDir(c.path, 2), c.want) << c.path;
}

}  // namespace
}  // namespace tolvin::gitsnapshot
