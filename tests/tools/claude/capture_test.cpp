// A Claude Code firing end to end as far as this build goes: the real
// binary captures the payload into the spool of a temporary home, and the
// spooled entry composes into the mapped event.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "intake/transform/compose.h"
#include "intake/transform/repo.h"
#include "json/json.h"
#include "storage/spool/spool.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/claude/adapter.h"

namespace tolvin::claude {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct HandlerJson {
  std::string command;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("command", &HandlerJson::command));
  }
};
struct GroupJson {
  std::vector<HandlerJson> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &GroupJson::hooks));
  }
};
struct SettingsJson {
  std::map<std::string, std::vector<GroupJson>> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &SettingsJson::hooks));
  }
};

// The command of the one handler the settings file holds for `event`.
std::string WrittenCommand(const fs::path& settings, const std::string& event) {
  SettingsJson doc;
  EXPECT_THAT(json::Decode(test::ReadFile(settings), &doc), test::IsOk());
  const std::vector<GroupJson>& groups = doc.hooks[event];
  if (groups.size() != 1 || groups[0].hooks.size() != 1) {
    ADD_FAILURE() << "no single handler for " << event;
    return "";
  }
  return groups[0].hooks[0].command;
}

class ClaudeCaptureTest : public ::testing::Test {
 protected:
  ClaudeCaptureTest() : base_(fs::canonical(tmp_.path())), home_(base_ / "home") {
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    // Capture without a running daemon.
    test::WriteFile(home_ / "run" / "run-mode", "", 0600);
    repo_ = base_ / "repo";
    fs::create_directories(repo_);
    Git("init -q");
    Git("remote add origin https://dev:secret@example.test/org/repo.git");
    test::WriteFile(repo_ / "README", "r");
    Git("add README");
    Git("commit -qm init");
  }

  void Git(const std::string& args) {
    test::Sh("HOME=" + base_.string() +
                 " GIT_CONFIG_NOSYSTEM=1 git -c init.defaultBranch=main -c user.name=t -c "
                 "user.email=t@e " +
                 args,
             repo_);
  }

  spool::Entry Capture(const std::string& event, const std::string& payload) {
    test::RunOptions o;
    o.args = {"hooks", "capture", "claude-code", event};
    o.env = {{"TOLVIN_HOME", home_.string()}};
    o.stdin_data = payload;
    o.cwd = repo_;
    o.timeout = 20s;
    test::RunResult r = test::RunTolvin(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<spool::Entry> entries;
    for (const auto& e : fs::directory_iterator(home_ / "run" / "spool")) {
      if (!e.path().string().ends_with(".ev")) continue;
      Result<spool::Entry> entry = spool::Decode(test::ReadFile(e.path()));
      EXPECT_THAT(entry, test::IsOk());
      if (entry.ok()) entries.push_back(*entry);
    }
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? spool::Entry{} : entries[0];
  }

  test::TempDir tmp_;
  fs::path base_, home_, repo_;
};

// The handler the wiring writes, run the way Claude Code runs a hook's
// command (by "sh -c", from the session's directory, the payload on standard
// input), captures the firing into the home's spool, also when the path of
// the executable holds blanks or quotes.
TEST_F(ClaudeCaptureTest, WiredCommandCapturesThroughTheShell) {
  const fs::path cwd = base_ / "session dir";
  fs::create_directories(cwd);
  for (const std::string folder : {"tools", "my tools", "it's \"mine\""}) {
    SCOPED_TRACE(folder);
    const fs::path home = base_ / folder / ".tolvin";
    fs::create_directories(home / "bin");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    test::WriteFile(home / "run" / "run-mode", "", 0600);
    fs::create_symlink(test::TolvinBinary(), home / "bin" / "tolvin");
    const fs::path user = base_ / folder / "user";
    Adapter adapter(Options{.home = home.string(), .env = test::MapEnv({{"HOME", user.string()}})});
    capture::Result wired;
    ASSERT_THAT(adapter.Wire(Context::Background(), &wired), test::IsOk());
    const std::string command =
        WrittenCommand(user / ".claude" / "settings.json", "UserPromptSubmit");

    test::RunOptions o;
    o.args = {"-c", command};
    o.env = test::IsolatedEnv(home);
    o.stdin_data = R"({"session_id":"s-sh","hook_event_name":"UserPromptSubmit","prompt":"hi"})";
    o.cwd = cwd;
    o.timeout = 20s;
    test::RunResult r = test::Run("/bin/sh", o);
    EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err;

    std::vector<spool::Entry> entries;
    if (fs::is_directory(home / "run" / "spool")) {
      for (const auto& e : fs::directory_iterator(home / "run" / "spool")) {
        if (!e.path().string().ends_with(".ev")) continue;
        Result<spool::Entry> entry = spool::Decode(test::ReadFile(e.path()));
        ASSERT_THAT(entry, test::IsOk());
        entries.push_back(*entry);
      }
    }
    ASSERT_EQ(entries.size(), 1u) << command;
    EXPECT_EQ(entries[0].tool, "claude-code");
    EXPECT_EQ(entries[0].event, "UserPromptSubmit");
    EXPECT_THAT(entries[0].payload, ::testing::HasSubstr("\"s-sh\""));
  }
}

TEST_F(ClaudeCaptureTest, PostToolUseWriteBecomesTheMappedEvent) {
  const std::string file = (repo_ / "a.txt").string();
  const std::string payload = R"({"session_id":"s1","hook_event_name":"PostToolUse",)"
                              R"("tool_name":"Write","tool_use_id":"toolu_1",)"
                              R"("tool_input":{"file_path":")" +
                              file +
                              R"(","content":"x"},)"
                              R"("tool_response":{"type":"create","filePath":")" +
                              file + R"(","content":"x","structuredPatch":[]}})";
  spool::Entry entry = Capture("PostToolUse", payload);
  ASSERT_TRUE(entry.git.has_value());
  EXPECT_EQ(entry.git->worktree_root, repo_.string());

  // What the ingest loop hands composition.
  transform::Input in;
  in.entry = entry;
  in.repo = transform::ResolveRepo(entry.git->common_dir);
  for (const spool::EditRepo& e : entry.edit_repos) {
    in.edit_repos.push_back({.path = e.path,
                             .resolved = e.resolved,
                             .worktree_root = e.worktree_root,
                             .branch = e.branch,
                             .commit_sha = e.commit_sha,
                             .unresolved = e.unresolved,
                             .repo = transform::ResolveRepo(e.common_dir)});
  }
  Adapter adapter;
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, transform::TransformAll(adapter, in));
  ASSERT_EQ(events.size(), 1u);
  const v1::Event& ev = events[0];
  EXPECT_EQ(ev.event_name(), v1::EVENT_NAME_TOOL_USE_COMPLETED);
  EXPECT_EQ(ev.envelope().severity_text(), "INFO");
  const v1::Common& common = ev.attributes().common();
  EXPECT_EQ(common.tool().name(), "claude-code");
  EXPECT_EQ(common.tool().hook_name(), "PostToolUse");
  EXPECT_EQ(common.session().id(), "s1");
  EXPECT_EQ(common.gen_ai().tool_type(), "file_edit");
  EXPECT_EQ(common.vcs().ref_head_name(), "main");
  EXPECT_EQ(common.vcs().ref_type(), "branch");
  EXPECT_EQ(common.vcs().repository_url_full(), "https://example.test/org/repo.git");
  EXPECT_EQ(common.processing().ingest_key(), entry.key);
  ASSERT_EQ(ev.attributes().tool_use().code_change().files_size(), 1);
  const v1::FileChange& f = ev.attributes().tool_use().code_change().files(0);
  EXPECT_EQ(f.path(), "a.txt");
  EXPECT_EQ(f.change_type(), v1::CHANGE_TYPE_CREATE);
  EXPECT_EQ(f.native_change_type(), "create");
  EXPECT_EQ(f.file_ref(), 1u);
  ASSERT_EQ(entry.edit_repos.size(), 1u);  // The hook stamps the written file's repository.
  EXPECT_EQ(f.repo_attribution(), v1::REPO_ATTRIBUTION_SAME_REPO);
  const v1::ToolUseContent& body = ev.body().tool_use();
  EXPECT_EQ(body.tool_output(), "x");
  ASSERT_EQ(body.file_content_size(), 1);
  EXPECT_EQ(body.file_content(0).after_content(), "x");
  EXPECT_FALSE(body.file_content(0).has_before_content());
  EXPECT_EQ(ev.body().raw_payload(), payload);
  EXPECT_FALSE(common.processing().degraded());
  EXPECT_EQ(ev.SerializeAsString().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace tolvin::claude
