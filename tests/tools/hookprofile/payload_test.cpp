#include "tools/hookprofile/payload.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"
#include "tools/hookprofile/payload_internal.h"
#include "tools/hookprofile/profile.h"
#include "tools/registry/profiles.h"

namespace tolvin::hookprofile {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Paths = std::vector<std::string>;

// The profile operations, asked by slug as the hook asks them.
ReadPathsFunc For(std::string_view tool, std::string_view event) {
  return ReadPaths(registry::FindHookProfile(tool), event);
}
Paths AttributionPaths(std::string_view tool, std::string_view event, Payload& payload) {
  return AttributionPaths(registry::FindHookProfile(tool), event, payload);
}
std::string ResolveDir(std::string_view tool, Payload& payload, std::string_view working_dir) {
  return ResolveDir(registry::FindHookProfile(tool), payload, working_dir);
}

TEST(PatchPathsTest, Headers) {
  struct Case {
    const char* name;
    std::string patch;
    Paths before;
    Paths after;
  };
  const Case cases[] = {
      {"add and delete",
       "*** Begin Patch\n*** Add File: x\n+1\n*** Delete File: y\n*** End Patch",
       {"y"},
       {"x"}},
      {"update then move",
       "*** Update File: a.txt\n*** Move to: b.txt\n@@\n-1\n+2\n",
       {"a.txt"},
       {"b.txt"}},
      {"update twice", "*** Update File: a\n@@\n*** Update File: a\n", {"a", "a"}, {"a", "a"}},
      {"names trimmed, carriage return included",
       "*** Add File:  x \r\n*** Delete File: y\r",
       {"y"},
       {"x"}},
      // The end marker with a carriage return is no exact marker, so it does
      // not close the update before the move.
      {"end marker with carriage return",
       "*** Update File: a\n*** End Patch\r\n*** Move to: b",
       {"a"},
       {"b"}},
      {"end marker closes the update",
       "*** Update File: a\n*** End Patch\n*** Move to: b",
       {"a"},
       {"a"}},
      {"move without update", "*** Move to: z\n", {}, {}},
      {"header not at line start", " *** Add File: x\n", {}, {}},
      {"empty name kept", "*** Add File: \n", {}, {""}},
  };
  for (const Case& c : cases) {
    internal::PatchFiles f = internal::PatchPaths(c.patch);
    EXPECT_EQ(f.before, c.before) << c.name;
    EXPECT_EQ(f.after, c.after) << c.name;
  }
}

TEST(TrimSpaceTest, UnicodeSpaces) {
  EXPECT_EQ(internal::TrimSpace(" \t\v\f\r\n x y \n"), "x y");
  EXPECT_EQ(internal::TrimSpace("\xC2\xA0\xE2\x80\x83x\xE3\x80\x80\xC2\x85"), "x");
  EXPECT_EQ(internal::TrimSpace("\xC2\xA1x"), "\xC2\xA1x");  // U+00A1 is no space.
  EXPECT_EQ(internal::TrimSpace("\xE2\x80"), "\xE2\x80");    // Cut sequence stays.
  EXPECT_EQ(internal::StripBOM("\xEF\xBB\xBF {}\n"), "{}");
  EXPECT_EQ(internal::StripBOM("\xEF\xBB\xBF\xEF\xBB\xBF{}"), "\xEF\xBB\xBF{}");  // One mark only.
}

TEST(ArgsTextTest, StringOrObject) {
  EXPECT_EQ(internal::ArgsText(R"( "{\"path\":\"a\"}" )"), R"({"path":"a"})");
  EXPECT_EQ(internal::ArgsText(R"( {"path":"a"} )"), R"({"path":"a"})");
  EXPECT_EQ(internal::ArgsText(R"("unterminated)"), R"("unterminated)");
}

constexpr char kUpdateMove[] =
    R"({"tool_name":"apply_patch","tool_input":{"command":"*** Begin Patch\n*** Update File: a.txt\n*** Move to: b.txt\n@@\n-x\n+y\n*** End Patch"}})";
constexpr char kAddDelete[] =
    R"({"tool_name":"apply_patch","tool_input":{"command":"*** Begin Patch\n*** Add File: x\n+1\n*** Delete File: y\n*** End Patch"}})";

struct PathCase {
  const char* name;
  const char* tool;
  const char* event;
  std::string payload;
  Paths read;         // What For's function gives.
  Paths attribution;  // What AttributionPaths gives.
};

// One table per tool shape: read paths and attribution paths side by side.
TEST(PayloadPathsTest, PerToolShape) {
  const PathCase cases[] = {
      // Codex CLI.
      {"codex update+move post",
       "codex",
       "PostToolUse",
       kUpdateMove,
       {"b.txt"},
       {"b.txt", "a.txt"}},
      {"codex update+move pre", "codex", "PreToolUse", kUpdateMove, {"a.txt"}, {"b.txt", "a.txt"}},
      {"codex add+delete post", "codex", "PostToolUse", kAddDelete, {"x"}, {"x", "y"}},
      {"codex add+delete pre", "codex", "PreToolUse", kAddDelete, {"y"}, {"x", "y"}},
      {"codex same file twice",
       "codex",
       "PostToolUse",
       R"({"tool_name":"apply_patch","tool_input":{"command":"*** Update File: a\n*** Update File: a\n"}})",
       {"a", "a"},
       {"a"}},
      {"codex other tool",
       "codex",
       "PostToolUse",
       R"({"tool_name":"shell","tool_input":{"command":"*** Add File: x"}})",
       {},
       {}},
      {"codex names without case",
       "codex",
       "PostToolUse",
       R"({"TOOL_NAME":"apply_patch","Tool_Input":{"Command":"*** Add File: x"}})",
       {"x"},
       {"x"}},
      {"codex member of wrong type",
       "codex",
       "PostToolUse",
       R"({"tool_name":"apply_patch","tool_input":{"command":7}})",
       {},
       {}},
      {"codex mark and blanks",
       "codex",
       "PostToolUse",
       "\xEF\xBB\xBF\xC2\xA0 " + std::string(kAddDelete) + "\n",
       {"x"},
       {"x", "y"}},
      {"codex not json", "codex", "PostToolUse", "*** Add File: x", {}, {}},
      // Cursor.
      {"cursor write post",
       "cursor",
       "postToolUse",
       R"({"tool_name":"Write","tool_input":{"file_path":"f.go"}})",
       {"f.go"},
       {"f.go"}},
      {"cursor delete post",
       "cursor",
       "postToolUse",
       R"({"tool_name":"Delete","tool_input":{"file_path":"f.go"}})",
       {},
       {"f.go"}},
      {"cursor delete pre",
       "cursor",
       "preToolUse",
       R"({"tool_name":"Delete","tool_input":{"file_path":"f.go"}})",
       {},
       {}},
      {"cursor edit pre",
       "cursor",
       "preToolUse",
       R"({"tool_name":"Edit","tool_input":{"file_path":"f.go"}})",
       {"f.go"},
       {"f.go"}},
      {"cursor without input", "cursor", "postToolUse", R"({"tool_name":"Write"})", {}, {}},
      {"cursor read tool",
       "cursor",
       "postToolUse",
       R"({"tool_name":"Read","tool_input":{"file_path":"f.go"}})",
       {},
       {}},
      // VS Code.
      {"vscode create pre",
       "vscode",
       "PreToolUse",
       R"({"tool_name":"create_file","tool_input":{"filePath":"/w/n.ts"}})",
       {},
       {}},
      {"vscode create post",
       "vscode",
       "PostToolUse",
       R"({"tool_name":"create_file","tool_input":{"filePath":"/w/n.ts"}})",
       {"/w/n.ts"},
       {"/w/n.ts"}},
      {"vscode replace pre",
       "vscode",
       "PreToolUse",
       R"({"tool_name":"replace_string_in_file","tool_input":{"filePath":"a.ts","oldString":"x"}})",
       {"a.ts"},
       {"a.ts"}},
      {"vscode multi replace",
       "vscode",
       "PostToolUse",
       R"({"tool_name":"multi_replace_string_in_file","tool_input":{"replacements":[{"filePath":"a"},{"filePath":""},{"filePath":"b"},{"filePath":"a"}]}})",
       {"a", "b"},
       {"a", "b"}},
      {"vscode apply_patch",
       "vscode",
       "PostToolUse",
       R"({"tool_name":"apply_patch","tool_input":{"input":"*** Add File: n\n*** Delete File: o\n"}})",
       {"n"},
       {"n", "o"}},
      // Copilot CLI.
      {"copilot edit args as string",
       "copilot",
       "postToolUse",
       R"({"toolName":"edit","toolArgs":"{\"path\":\"src/a.c\"}"})",
       {"src/a.c"},
       {"src/a.c"}},
      {"copilot edit args as object",
       "copilot",
       "preToolUse",
       R"({"toolName":"edit","toolArgs":{"path":"src/a.c"}})",
       {"src/a.c"},
       {"src/a.c"}},
      {"copilot create",
       "copilot",
       "postToolUse",
       R"({"toolName":"create","toolArgs":{"path":"new.c"}})",
       {},
       {"new.c"}},
      {"copilot apply_patch",
       "copilot",
       "preToolUse",
       R"({"toolName":"apply_patch","toolArgs":"*** Update File: a\n*** Move to: b\n"})",
       {"a"},
       {"b", "a"}},
      {"copilot upper-case event",
       "copilot",
       "PostToolUse",
       R"({"toolName":"edit","toolArgs":{"path":"a"}})",
       {},
       {}},
      // Claude Code: nothing is read; edits are attributed after the call.
      {"claude edit post",
       "claude-code",
       "PostToolUse",
       R"({"tool_name":"Edit","tool_input":{"file_path":"/r/a.py"}})",
       {},
       {"/r/a.py"}},
      {"claude edit pre",
       "claude-code",
       "PreToolUse",
       R"({"tool_name":"Edit","tool_input":{"file_path":"/r/a.py"}})",
       {},
       {}},
      {"claude bash post",
       "claude-code",
       "PostToolUse",
       R"({"tool_name":"Bash","tool_input":{"file_path":"/r/a.py"}})",
       {},
       {}},
      {"claude notebook",
       "claude-code",
       "PostToolUse",
       R"({"tool_name":"NotebookEdit","tool_input":{"notebook_path":"n.ipynb"}})",
       {},
       {"n.ipynb"}},
      {"claude camel in input",
       "claude-code",
       "PostToolUse",
       R"({"tool_name":"Write","tool_input":{"filePath":"c.txt"}})",
       {},
       {"c.txt"}},
      {"claude response as json text",
       "claude-code",
       "PostToolUse",
       R"({"tool_name":"Write","tool_input":{},"tool_response":" {\"filePath\":\"r.txt\"} "})",
       {},
       {"r.txt"}},
      {"claude response file member",
       "claude-code",
       "PostToolUse",
       R"({"tool_name":"MultiEdit","tool_input":"x","tool_response":{"file":{"file_path":"f.txt"}}})",
       {},
       {"f.txt"}},
      {"claude response plain text",
       "claude-code",
       "PostToolUse",
       R"({"tool_name":"Edit","tool_response":"done"})",
       {},
       {}},
  };
  for (const PathCase& c : cases) {
    Payload payload(c.payload);
    ReadPathsFunc read = For(c.tool, c.event);
    Paths got_read = read ? read(payload) : Paths{};
    EXPECT_EQ(got_read, c.read) << c.name;
    EXPECT_EQ(AttributionPaths(c.tool, c.event, payload), c.attribution) << c.name;
  }
}

TEST(PayloadPathsTest, ForOnlyOnItsEvents) {
  EXPECT_EQ(For("claude-code", "PostToolUse"), nullptr);
  EXPECT_EQ(For("codex", "Stop"), nullptr);
  EXPECT_EQ(For("codex", "posttooluse"), nullptr);
  EXPECT_EQ(For("vscode", "postToolUse"), nullptr);
  EXPECT_NE(For("vscode", "PostToolUse"), nullptr);
  EXPECT_NE(For("copilot", "postToolUse"), nullptr);
  EXPECT_EQ(For("copilot", "PostToolUse"), nullptr);
}

TEST(PayloadTest, TrimmedOnlyJSONBlanks) {
  Payload plain("\xEF\xBB\xBF \n{}\r\n");
  EXPECT_NE(plain.Root(), nullptr);
  EXPECT_TRUE(plain.TrimmedOnlyJSONBlanks());
  Payload nbsp("\xC2\xA0{}");
  EXPECT_NE(nbsp.Root(), nullptr);
  EXPECT_FALSE(nbsp.TrimmedOnlyJSONBlanks());
  Payload bad("{");
  EXPECT_EQ(bad.Root(), nullptr);
}

TEST(WorkspaceRootsTest, ListOrNothing) {
  EXPECT_THAT(WorkspaceRoots(R"({"workspace_roots":["/a","/b"]})"), ElementsAre("/a", "/b"));
  EXPECT_THAT(WorkspaceRoots(R"({"Workspace_Roots":["/a"]})"), ElementsAre("/a"));
  EXPECT_THAT(WorkspaceRoots(R"({"workspace_roots":"/a"})"), IsEmpty());
  EXPECT_THAT(WorkspaceRoots(R"({"cwd":"/a"})"), IsEmpty());
  EXPECT_THAT(WorkspaceRoots("not json"), IsEmpty());
}

TEST(ResolveDirTest, CopilotCwd) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "work" / "sub");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "work", root / "alias");
  const std::string wd = (root / "work").string();

  struct Case {
    const char* name;
    const char* tool;
    std::string payload;
    std::string want;
  };
  const Case cases[] = {
      {"through a link, spelled as the working directory", "copilot",
       R"({"cwd":")" + (root / "alias" / "sub").string() + R"("})", wd + "/sub"},
      {"the working directory itself", "copilot",
       R"({"cwd":")" + (root / "alias").string() + "/.\"}", wd},
      {"outside the working directory, cleaned", "copilot",
       R"({"cwd":")" + (root / "elsewhere").string() + "//\"}", (root / "elsewhere").string()},
      {"missing directory kept", "copilot", R"({"cwd":")" + (root / "gone").string() + "\"}",
       (root / "gone").string()},
      {"relative cwd ignored", "copilot", R"({"cwd":"sub"})", wd},
      {"other tools use the working directory", "codex",
       R"({"cwd":")" + (root / "elsewhere").string() + "\"}", wd},
  };
  for (const Case& c : cases) {
    Payload payload(c.payload);
    EXPECT_EQ(ResolveDir(c.tool, payload, wd), c.want) << c.name;
  }
  const std::string alias = R"({"cwd":")" + (root / "alias").string() + "\"}";
  Payload payload(alias);
  EXPECT_EQ(ResolveDir("copilot", payload, ""), (root / "alias").string());
}

}  // namespace
}  // namespace tolvin::hookprofile
