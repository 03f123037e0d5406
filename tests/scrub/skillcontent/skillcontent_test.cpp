#include "scrub/skillcontent/skillcontent.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scrub/filecontent/filecontent.h"
#include "testing/testing.h"

namespace tolvin::skillcontent {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class SkillContentTest : public ::testing::Test {
 protected:
  fs::path home() const { return tmp_ / "home"; }
  fs::path project() const { return tmp_ / "project"; }
  fs::path elsewhere() const { return tmp_ / "elsewhere"; }
  Reader reader() const { return Reader(home().string(), std::chrono::seconds(30)); }
  SkillLookup ReadPath(std::string_view tool, const fs::path& path) const {
    return reader().Resolve(Context::Background(), tool, "", path.string(), project().string());
  }

  test::TempDir tmp_;
};

TEST_F(SkillContentTest, ReportedPathIsReadOnlyInsideTheToolsRoots) {
  const fs::path skills = home() / ".claude/skills";
  test::WriteFile(skills / "deploy/SKILL.md", "deploy steps");
  test::WriteFile(skills / "deploy/README.md", "readme");
  test::WriteFile(elsewhere() / "skills/x/SKILL.md", "outside");
  test::WriteFile(elsewhere() / "shared/SKILL.md", "shared steps");
  test::WriteFile(elsewhere() / "shared/notes.md", "notes");
  fs::create_directories(skills / "linked");
  fs::create_symlink(elsewhere() / "shared/SKILL.md", skills / "linked/SKILL.md");
  fs::create_directories(skills / "renamed");
  fs::create_symlink(elsewhere() / "shared/notes.md", skills / "renamed/SKILL.md");
  fs::create_directories(skills / "dangling");
  fs::create_symlink(elsewhere() / "gone/SKILL.md", skills / "dangling/SKILL.md");
  test::WriteFile(skills / "big/SKILL.md", std::string(2 << 20, 'x'));
  test::WriteFile(skills / "nul/SKILL.md", std::string("a\0b", 3));
  test::WriteFile(project() / ".claude/skills/local/SKILL.md", "local");

  struct Case {
    fs::path path;
    std::string reason;
    std::string content;
  };
  const std::vector<Case> cases = {
      {skills / "deploy/SKILL.md", "", "deploy steps"},
      {skills / "deploy/skill.md", "not_found", ""},
      // Not shaped like a skill file: refused before the disk is asked.
      {home() / ".claude/Skills/deploy/SKILL.md", "not_found", ""},
      {skills / "deploy/README.md", "not_found", ""},
      {elsewhere() / "skills/x/SKILL.md", "path_out_of_tree", ""},
      {skills / "linked/SKILL.md", "", "shared steps"},
      {skills / "renamed/SKILL.md", "path_out_of_tree", ""},
      {skills / "dangling/SKILL.md", "not_found", ""},
      {skills / "../skills/../../../elsewhere/skills/x/SKILL.md", "path_out_of_tree", ""},
      {skills / "big/SKILL.md", "file_too_large:2097152", ""},
      {skills / "nul/SKILL.md", "binary_or_non_utf8", ""},
      {project() / ".claude/skills/local/SKILL.md", "", "local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SkillLookup got = ReadPath("claude-code", c.path);
    EXPECT_EQ(got.skip_reason, c.reason);
    EXPECT_EQ(got.content, c.content);
    EXPECT_EQ(got.path, "");
  }
  // Another tool's roots do not cover the home's Claude Code skills.
  EXPECT_EQ(ReadPath("cursor", skills / "deploy/SKILL.md").skip_reason, "path_out_of_tree");
}

TEST_F(SkillContentTest, DiscoverByNameInRootOrder) {
  test::WriteFile(project() / ".agents/skills/review/SKILL.md", "project review");
  test::WriteFile(home() / ".codex/skills/review/SKILL.md", "home review");
  test::WriteFile(home() / ".codex/skills/lint/SKILL.md", "home lint");
  fs::create_directories(home() / ".codex/skills/link");
  test::WriteFile(elsewhere() / "SKILL.md", "linked");
  fs::create_symlink(elsewhere() / "SKILL.md", home() / ".codex/skills/link/SKILL.md");
  const Context ctx = Context::Background();
  const Reader r = reader();

  SkillLookup got = r.Resolve(ctx, "codex", "review", "", project().string());
  EXPECT_EQ(got.content, "project review");
  EXPECT_EQ(got.path, (project() / ".agents/skills/review/SKILL.md").string());
  got = r.Resolve(ctx, "codex", "lint", "", project().string());
  EXPECT_EQ(got.content, "home lint");
  EXPECT_EQ(r.Resolve(ctx, "codex", "link", "", project().string()).content, "linked");
  for (std::string name : {"a/b", "..", ".", "a\\b", "missing"}) {
    SCOPED_TRACE(name);
    got = r.Resolve(ctx, "codex", name, "", project().string());
    EXPECT_EQ(got.skip_reason, "not_found");
    EXPECT_EQ(got.path, "");
  }
  // A path that fails is not followed by a search by name.
  got = r.Resolve(ctx, "codex", "review", "/nowhere/skills/review/SKILL.md", project().string());
  EXPECT_EQ(got.skip_reason, "path_out_of_tree");
  EXPECT_EQ(r.Resolve(ctx, "codex", "", "", project().string()).skip_reason, "not_found");
}

TEST(SkillRootsTest, PerToolInSearchOrder) {
  const Reader r("/h", std::chrono::milliseconds(250));
  EXPECT_THAT(r.Roots("claude-code", "/p"), ElementsAre("/etc/claude-code/.claude/skills",
                                                        "/h/.claude/skills", "/p/.claude/skills"));
  EXPECT_THAT(r.Roots("codex", "/p"), ElementsAre("/p/.agents/skills", "/h/.agents/skills",
                                                  "/h/.codex/skills", "/etc/codex/skills"));
  EXPECT_THAT(r.Roots("copilot", "/p"), ElementsAre("/p/.github/skills", "/h/.copilot/skills"));
  EXPECT_THAT(r.Roots("vscode", ""), ElementsAre("/h/.copilot/skills"));
  EXPECT_THAT(r.Roots("cursor", "/p"), ElementsAre("/p/.cursor/skills", "/h/.cursor/skills"));
  EXPECT_THAT(r.Roots("gemini", "/p"), ElementsAre());
  const Reader homeless("", std::chrono::milliseconds(250));
  EXPECT_THAT(homeless.Roots("claude-code", "/p"),
              ElementsAre("/etc/claude-code/.claude/skills", "/p/.claude/skills"));
}

TEST_F(SkillContentTest, NoFreeWorkerIsUnreadable) {
  test::WriteFile(home() / ".claude/skills/deploy/SKILL.md", "deploy");
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> started = 0;
  std::vector<Context> ctxs;
  std::vector<std::thread> callers;
  for (int i = 0; i < filecontent::kMaxInFlight; ++i) {
    ctxs.push_back(Context::Background().WithCancel());
    callers.emplace_back([&, ctx = ctxs.back()] {
      filecontent::Bounded<int>(ctx, [&] {
        ++started;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return open; });
        return 0;
      });
    });
  }
  while (started.load() < filecontent::kMaxInFlight) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const Context& c : ctxs) c.Cancel();
  for (std::thread& t : callers) t.join();

  SkillLookup got = ReadPath("claude-code", home() / ".claude/skills/deploy/SKILL.md");
  EXPECT_EQ(got.skip_reason, "unreadable");
  EXPECT_EQ(got.content, "");

  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  while (filecontent::internal::InFlight() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ReadPath("claude-code", home() / ".claude/skills/deploy/SKILL.md").content, "deploy");
}

}  // namespace
}  // namespace tolvin::skillcontent
