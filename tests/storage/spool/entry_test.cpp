#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "storage/spool/spool.h"
#include "storage/spool/spool_internal.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::spool {
namespace {

using namespace std::string_literals;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

gitmeta::GitStamp FullStamp() {
  return gitmeta::GitStamp{.branch = "main",
                           .commit_sha = "0123456789abcdef0123456789abcdef01234567",
                           .worktree_root = "/src/app",
                           .git_dir = "/src/app/.git",
                           .common_dir = "/src/app/.git",
                           .commit_state = "unresolved",
                           .branch_state = "unknown"};
}

// Every header rule, as written and as read back.
TEST(EntryTest, RoundTripsEveryHeaderRule) {
  struct Case {
    std::string name;
    Entry entry;
    std::string header;  // Without the line feed.
    std::string body;
  };
  const std::string base = R"({"v":"0.3","key":"k1","tool":"claude-code","event":"PreToolUse")";
  const Case cases[] = {
      {.name = "minimal entry: only v, key, tool and event",
       .entry = {.key = "k1", .tool = "claude-code", .event = "PreToolUse", .payload = "{}"},
       .header = base + "}",
       .body = "{}"},
      {.name = "every field",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .capture_ns = 1234567,
                 .git = FullStamp(),
                 .payload = "{\"a\":1}",
                 .disk = {{.path = "/src/app/a.go", .content = "package a\n"}},
                 .edit_repos = {{.path = "a.go",
                                 .resolved = "/src/app/a.go",
                                 .git = {.branch = "main",
                                         .commit_sha = "abc",
                                         .worktree_root = "/src/app",
                                         .git_dir = "/src/app/.git",
                                         .common_dir = "/src/app/.git",
                                         .commit_state = "unborn",
                                         .branch_state = "unknown"},
                                 .unresolved = true}},
                 .via = "copilot"},
       .header = base +
                 R"(,"capture_ns":1234567,"git":{"branch":"main",)"
                 R"("commit_sha":"0123456789abcdef0123456789abcdef01234567",)"
                 R"("worktree_root":"/src/app","gitdir":"/src/app/.git",)"
                 R"("commondir":"/src/app/.git","commit_state":"unresolved",)"
                 R"("branch_state":"unknown"},"disk":{"path":"/src/app/a.go","len":10},)"
                 R"("edit_repos":[{"path":"a.go","resolved":"/src/app/a.go","branch":"main",)"
                 R"("commit_sha":"abc","worktree_root":"/src/app","gitdir":"/src/app/.git",)"
                 R"("commondir":"/src/app/.git","unresolved":true,"commit_state":"unborn",)"
                 R"("branch_state":"unknown"}],"via":"copilot"})",
       .body = "{\"a\":1}package a\n"},
      {.name = "the tool's version, as the tool told the hook",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .payload = "{}",
                 .tool_version = "1.0.102"},
       .header = base + R"(,"tool_version":"1.0.102"})",
       .body = "{}"},
      {.name = "two disk items: an array, read back in order",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .payload = "P",
                 .disk = {{.path = "b", .content = "BB"}, {.path = "a", .content = "A"}}},
       .header = base + R"(,"disk":[{"path":"b","len":2},{"path":"a","len":1}]})",
       .body = "PBBA"},
      {.name = "skipped item has no len and no content; empty file has empty content",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .payload = "P",
                 .disk = {{.path = "gone", .skip_reason = "not_found"},
                          {.path = "empty", .content = ""},
                          {.path = "big", .skip_reason = "file_too_large:2097152"},
                          {.path = "x", .content = "X"}}},
       .header = base +
                 R"(,"disk":[{"path":"gone","skip_reason":"not_found"},{"path":"empty"},)"
                 R"({"path":"big","skip_reason":"file_too_large:2097152"},{"path":"x","len":1}]})",
       .body = "PX"},
      {.name = "payload with line feeds: only the first ends the header",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .payload = "{\n\"a\": \"b\\nc\"\n}\n\n",
                 .disk = {{.path = "f", .content = "line1\nline2\n"}}},
       .header = base + R"(,"disk":{"path":"f","len":12}})",
       .body = "{\n\"a\": \"b\\nc\"\n}\n\nline1\nline2\n"},
      {.name = "empty payload with disk items",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .disk = {{.path = "a", .content = "AAA"}, {.path = "b", .content = "\n"}}},
       .header = base + R"(,"disk":[{"path":"a","len":3},{"path":"b","len":1}]})",
       .body = "AAA\n"},
      {.name = "present but empty git stamp",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .git = gitmeta::GitStamp{},
                 .payload = "{}"},
       .header = base + R"(,"git":{}})",
       .body = "{}"},
      {.name = "binary payload and content, HTML characters escaped in the header",
       .entry = {.key = "k1",
                 .tool = "claude-code",
                 .event = "PreToolUse",
                 .payload = "\0\xff\n"s,
                 .disk = {{.path = "<a&b>", .content = "\0\x01"s}}},
       .header = base + R"(,"disk":{"path":"\u003ca\u0026b\u003e","len":2}})",
       .body = "\0\xff\n\0\x01"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string bytes, Encode(c.entry));
    EXPECT_EQ(bytes, c.header + "\n" + c.body);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Entry back, Decode(bytes));
    EXPECT_EQ(back, c.entry);
  }
}

// Paths that are not valid UTF-8 must not cost the firing: the header is
// still written, with the invalid bytes replaced.
TEST(EntryTest, InvalidUTF8PathsAreReplacedNotFatal) {
  const Entry e{.key = "k",
                .tool = "codex",
                .event = "PostToolUse",
                .payload = "p",
                .disk = {{.path = "/tmp/\xff\xfe.txt", .content = "c"}},
                .edit_repos = {{.path = "caf\xc3", .resolved = "/x/\x80"}}};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string bytes, Encode(e));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Entry back, Decode(bytes));
  EXPECT_EQ(back.disk.at(0).path, "/tmp/\uFFFD\uFFFD.txt");
  EXPECT_EQ(back.disk.at(0).content, "c");
  EXPECT_EQ(back.edit_repos.at(0).path, "caf\uFFFD");
  EXPECT_EQ(back.edit_repos.at(0).resolved, "/x/\uFFFD");
  EXPECT_EQ(back.payload, "p");
}

TEST(EntryTest, DecodesHandWrittenFiles) {
  struct Case {
    std::string name;
    std::string file;
    Entry want;
  };
  const Case cases[] = {
      {.name = "legacy integer version",
       .file = R"({"v":2,"key":"k","tool":"t","event":"e"})"
               "\npayload",
       .want = {.key = "k", .tool = "t", .event = "e", .payload = "payload"}},
      {.name = "no version at all",
       .file = R"({"key":"k","tool":"t","event":"e"})"
               "\np",
       .want = {.key = "k", .tool = "t", .event = "e", .payload = "p"}},
      {.name = "no line feed: all header, empty body",
       .file = R"({"v":"0.3","key":"k","tool":"t","event":"e"})",
       .want = {.key = "k", .tool = "t", .event = "e"}},
      {.name = "unknown keys are ignored",
       .file = R"({"v":"9.9","key":"k","tool":"t","event":"e","extra":[1,{"a":null}],"z":1})"
               "\np",
       .want = {.key = "k", .tool = "t", .event = "e", .payload = "p"}},
      {.name = "disk null, git null",
       .file = R"({"v":"0.3","key":"k","tool":"t","event":"e","disk":null,"git":null})"
               "\np",
       .want = {.key = "k", .tool = "t", .event = "e", .payload = "p"}},
      {.name = "disk as an empty array",
       .file = R"({"v":"0.3","key":"k","tool":"t","event":"e","disk":[]})"
               "\np",
       .want = {.key = "k", .tool = "t", .event = "e", .payload = "p"}},
      {.name = "single disk object with white space around it",
       .file = "{\"v\":\"0.3\",\"key\":\"k\",\"tool\":\"t\",\"event\":\"e\",\"disk\": \t "
               "{\"path\":\"a\",\"len\":2}  }\npAA",
       .want = {.key = "k",
                .tool = "t",
                .event = "e",
                .payload = "p",
                .disk = {{.path = "a", .content = "AA"}}}},
      {.name = "len 0 with a skip reason has no content, without one empty content",
       .file = R"({"key":"k","tool":"t","event":"e","disk":[)"
               R"({"path":"a","skip_reason":"deadline","len":0},{"path":"b","len":0}]})"
               "\np",
       .want = {.key = "k",
                .tool = "t",
                .event = "e",
                .payload = "p",
                .disk = {{.path = "a", .skip_reason = "deadline"}, {.path = "b", .content = ""}}}},
      {.name = "the whole body can be disk content",
       .file = R"({"key":"k","tool":"t","event":"e","disk":{"path":"a","len":3}})"
               "\nAAA",
       .want = {.key = "k", .tool = "t", .event = "e", .disk = {{.path = "a", .content = "AAA"}}}},
      {.name = "header key is kept even when it differs from any file name",
       .file = R"({"key":"../../etc/x","tool":"t","event":"e"})"
               "\n",
       .want = {.key = "../../etc/x", .tool = "t", .event = "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Entry got, Decode(c.file));
    EXPECT_EQ(got, c.want);
  }
}

TEST(EntryTest, RejectsBadHeaders) {
  struct Case {
    std::string name;
    std::string file;
    std::string want_prefix;  // The whole message when want_exact.
    bool want_exact = false;
  };
  const std::string version_error =
      "spool: decode header: spool: version must be a semver string or legacy integer: ";
  const Case cases[] = {
      {.name = "v true", .file = R"({"v":true,"key":"k"})", .want_prefix = version_error},
      {.name = "v fraction", .file = R"({"v":2.5,"key":"k"})", .want_prefix = version_error},
      {.name = "v object", .file = R"({"v":{},"key":"k"})", .want_prefix = version_error},
      {.name = "tool not a string",
       .file = R"({"v":"0.3","tool":5})"
               "\n",
       .want_prefix = "spool: decode header: json: "},
      {.name = "len not a number",
       .file = R"({"disk":{"path":"a","len":"x"}})"
               "\nx",
       .want_prefix = "spool: decode header: json: "},
      {.name = "disk not an object or array",
       .file = R"({"disk":"a"})"
               "\n",
       .want_prefix = "spool: decode header: json: "},
      {.name = "capture_ns fraction",
       .file = R"({"capture_ns":1.5})"
               "\n",
       .want_prefix = "spool: decode header: json: "},
      {.name = "malformed JSON", .file = "{\"v\":\n{}", .want_prefix = "spool: decode header: "},
      {.name = "empty file", .file = "", .want_prefix = "spool: decode header: "},
      {.name = "header not an object", .file = "[]\n", .want_prefix = "spool: decode header: "},
      {.name = "lengths one byte over the body name the first item that does not fit",
       .file = R"({"disk":[{"path":"a","len":2},{"path":"b","len":3},{"path":"c","len":1}]})"
               "\nAABB",
       .want_prefix =
           "spool: disk[1].len 3 out of range (trailing sections exceed the 4-byte body)",
       .want_exact = true},
      {.name = "negative len",
       .file = R"({"disk":{"path":"a","len":-1}})"
               "\nAA",
       .want_prefix =
           "spool: disk[0].len -1 out of range (trailing sections exceed the 2-byte body)",
       .want_exact = true},
      {.name = "len with no body at all",
       .file = R"({"disk":{"path":"a","len":1}})",
       .want_prefix =
           "spool: disk[0].len 1 out of range (trailing sections exceed the 0-byte body)",
       .want_exact = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Entry> got = Decode(c.file);
    ASSERT_THAT(got, testing::Not(test::IsOk()));
    if (c.want_exact) {
      EXPECT_EQ(got.status().message(), c.want_prefix);
    } else {
      EXPECT_TRUE(StartsWith(got.status().message(), c.want_prefix)) << got.status().message();
    }
  }
}

// Ordinary header lines are read without the JSON layer; every line, the
// writer's and hand-made ones alike, decodes exactly as the JSON layer
// decodes it, errors included.
TEST(EntryTest, PlainHeadersDecodeAsTheJSONLayerDecodesThem) {
  std::vector<std::string> headers = {
      "{}",
      R"({"v":"0.3","key":"k","tool":"claude-code","event":"Stop"})",
      R"({"git":{}})",
      R"({"capture_ns":0})",
      R"({"capture_ns":-5,"key":"k"})",
      R"({"capture_ns":-0})",
      R"({"capture_ns":9223372036854775807})",
      R"({"capture_ns":-9223372036854775808})",
      R"({"capture_ns":9223372036854775808})",
      R"({"capture_ns":01})",
      R"({"capture_ns":1e3})",
      R"({"capture_ns":1.0})",
      R"({"capture_ns":-})",
      R"({"capture_ns":"5"})",
      R"({"key":"a","key":"b"})",
      R"({"git":{"branch":"a"},"git":{"gitdir":"b"}})",
      R"({"git":{"branch":"a","branch":"b"}})",
      R"({"Key":"a","TOOL":"t"})",
      R"({"key":"k\u0041","tool":"a\"b","event":"c\\d"})",
      "{\"key\":\"caf\xC3\xA9\"}",
      "{\"key\":\"bad\xFF\"}",
      "{\"key\":\"ctl\x01\"}",
      "{\"key\":\"tab\t\"}",
      R"({ "key":"k"})",
      R"({"key" :"k"})",
      R"({"key":"k"} )",
      R"({"key":"k"}x)",
      R"({"key":null,"git":null})",
      R"({"tool":5})",
      R"({"git":"x"})",
      R"({"git":{"branch":1}})",
      R"({"git":{"x":"y","branch":"b"}})",
      R"({"git":{"branch":"b"})",
      R"({"key":"k")",
      R"({"key":"k",})",
      R"({,})",
      R"({"key"})",
      R"({"key":})",
      R"({"v":2,"key":"k"})",
      R"({"v":true})",
      R"({"key":"k","extra":1})",
      R"({"disk":{"path":"a","len":1}})",
      R"({"via":"vscode","edit_repos":[{"path":"p","unresolved":true}]})",
      "",
      "[]",
      R"("key")",
  };
  // Each byte that ends or refuses a string, and a plain one, at every place
  // of names long enough to be read eight bytes at a time.
  for (const char c : {'"', '\\', '\x01', '\x1f', ' ', '~', '\x7f', '\x80', '\xc3', '\xff'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string key(20, 'k');
      key[at] = c;
      headers.push_back(R"({"key":")" + key + R"(","tool":"t"})");
    }
  }
  // The writer's own lines.
  const Entry written[] = {
      {.key = "1797382333662047485-7396-4e2ebbcf",
       .tool = "claude-code",
       .event = "UserPromptSubmit",
       .capture_ns = 116517,
       .git = FullStamp()},
      {.key = "k", .tool = "codex", .event = "Stop", .via = "vscode"},
      {.key = "k", .tool = "copilot", .event = "postToolUse", .tool_version = "1.0.102"},
      {.key = "k", .tool = "t", .event = "e", .git = gitmeta::GitStamp{.branch = "main"}},
      {.key = "k", .tool = "t", .event = "e", .capture_ns = -3},
  };
  for (const Entry& e : written) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string bytes, Encode(e));
    headers.push_back(bytes.substr(0, bytes.find('\n')));
  }
  for (const std::string& header : headers) {
    for (const std::string& file : {header + "\n{\"prompt\":\"p\"}A", header}) {
      SCOPED_TRACE(file);
      const Result<Entry> plain = Decode(file);
      const Result<Entry> through_json = internal::DecodeThroughJSON(file);
      ASSERT_EQ(plain.ok(), through_json.ok())
          << (plain.ok() ? through_json.status() : plain.status()).message();
      if (plain.ok()) {
        EXPECT_EQ(*plain, *through_json);
      } else {
        EXPECT_EQ(plain.status().message(), through_json.status().message());
      }
    }
  }
}

// A hostile header nested far past the bound is refused on a small stack
// (the drainer's threads), not a crash.
TEST(EntryTest, DeepHeaderIsRefusedOnASmallStack) {
  const std::string file =
      R"({"v":"0.3","x":)" + std::string(20000, '[') + std::string(20000, ']') + "}\n{}";
  test::RunOnStack(256 << 10, [&] {
    Result<Entry> got = Decode(file);
    ASSERT_THAT(got, testing::Not(test::IsOk()));
    EXPECT_TRUE(StartsWith(got.status().message(), "spool: decode header: "))
        << got.status().message();
    EXPECT_NE(got.status().message().find("nesting too deep"), std::string::npos);
  });
}

TEST(EntryTest, DecodeFromReadsAFileAndReportsReadErrors) {
  test::TempDir dir;
  const Entry e{.key = "k",
                .tool = "t",
                .event = "e",
                .payload = std::string(200000, 'p'),
                .disk = {{.path = "a", .content = std::string(100000, 'a')}}};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string bytes, Encode(e));
  test::WriteFile(dir / "k.ev", bytes, 0600);

  const int fd = ::open((dir / "k.ev").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Result<Entry> got = DecodeFrom(fd);
  ::close(fd);
  TOLVIN_ASSERT_OK(got);
  EXPECT_EQ(*got, e);

  // A directory opens but cannot be read: the failure comes before any line
  // feed, so it is the header's.
  const int dfd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dfd, 0);
  Result<Entry> bad = DecodeFrom(dfd);
  ::close(dfd);
  ASSERT_THAT(bad, testing::Not(test::IsOk()));
  EXPECT_TRUE(StartsWith(bad.status().message(), "spool: read header: ")) << bad.status().message();
  EXPECT_TRUE(bad.status().Is(EISDIR));
}

// The drainer reads an entry straight into the buffer that becomes its
// payload, sized by the fstat it already made, and stops at that size. A
// size of 0 or one past the end reads to the end; disk sections are cut
// from the end as always.
TEST(EntryTest, SizedReadTakesTheFileUpToItsSize) {
  test::TempDir dir;
  const Entry plain{.key = "k", .tool = "t", .event = "e", .payload = std::string(70000, 'p')};
  const Entry with_disk{.key = "k",
                        .tool = "t",
                        .event = "e",
                        .payload = "{\"a\":1}\n",
                        .disk = {{.path = "a", .content = std::string(5000, 'a')},
                                 {.path = "b", .skip_reason = "not_found"},
                                 {.path = "c", .content = "\n"}}};
  const Entry no_payload{.key = "k", .tool = "t", .event = "e"};
  for (const Entry* e : {&plain, &with_disk, &no_payload}) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string bytes, Encode(*e));
    test::WriteFile(dir / "k.ev", bytes, 0600);
    for (const std::size_t size :
         {bytes.size(), std::size_t{0}, bytes.size() + 1, bytes.size() * 2}) {
      SCOPED_TRACE(testing::Message() << "file " << bytes.size() << " bytes, size given " << size);
      const int fd = ::open((dir / "k.ev").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      Result<Entry> got = internal::DecodeFromSized(fd, size);
      ::close(fd);
      TOLVIN_ASSERT_OK(got);
      EXPECT_EQ(*got, *e);
    }
  }

  // Only the bytes fstat counted are decoded: a tail appended to an entry
  // after its size was taken is not read.
  {
    const Entry e{.key = "k", .tool = "t", .event = "e", .payload = "whole"};
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string bytes, Encode(e));
    test::WriteFile(dir / "k.ev", bytes + "tail", 0600);
    const int fd = ::open((dir / "k.ev").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Result<Entry> got = internal::DecodeFromSized(fd, bytes.size());
    ::close(fd);
    TOLVIN_ASSERT_OK(got);
    EXPECT_EQ(*got, e);
  }

  // A file without a line feed is all header, as Decode reads it.
  test::WriteFile(dir / "bad.ev", "{\"v\":true}", 0600);
  const int fd = ::open((dir / "bad.ev").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Result<Entry> bad = internal::DecodeFromSized(fd, 11);
  ::close(fd);
  ASSERT_THAT(bad, testing::Not(test::IsOk()));
  EXPECT_TRUE(StartsWith(bad.status().message(), "spool: decode header: "))
      << bad.status().message();
}

}  // namespace
}  // namespace tolvin::spool
