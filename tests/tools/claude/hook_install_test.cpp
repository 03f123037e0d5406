// Wiring Claude Code's capture hooks into its settings, over settings files
// in a temporary HOME.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "platform/osfs/osfs.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "testing/wiring_calls.h"
#include "tools/claude/adapter.h"
#include "tools/hooks/hooks.h"

namespace tolvin::claude {
namespace {

using test::UnwireOk;
using test::WiredOk;
using test::WireOk;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<std::string> kEvents = {
    "SessionStart",       "UserPromptSubmit", "SessionEnd",   "PreToolUse", "PostToolUse",
    "PostToolUseFailure", "SubagentStart",    "SubagentStop", "Stop",       "PreCompact"};

std::string Fixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/claude/fixtures/settings" /
                        name);
}

// Each event's handlers, each as its members' raw JSON.
using Handler = std::map<std::string, json::RawValue>;
struct HookGroupJson {
  std::vector<Handler> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &HookGroupJson::hooks));
  }
};
struct HookSettingsJson {
  std::map<std::string, std::vector<HookGroupJson>> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &HookSettingsJson::hooks));
  }
};

ino_t InodeOf(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class WiringTest : public ::testing::Test {
 protected:
  Adapter Make(std::map<std::string, std::string> env = {},
               installmode::PlacementTier placement = installmode::PlacementTier::kUser,
               std::string home = "/home/dev/.tolvin") {
    env.try_emplace("HOME", home_.path().string());
    return Adapter(Options{.home = std::move(home),
                           .placement = placement,
                           .env = test::MapEnv(std::move(env)),
                           .system_root = (home_ / "sys").string()});
  }

  test::TempDir home_;
  fs::path settings_ = home_ / ".claude" / "settings.json";
};

TEST_F(WiringTest, MissingFileGetsTheTenEventsAndNoBackup) {
  Adapter a = Make();
  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_EQ(r.path, settings_.string());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_THAT(r.updated, IsEmpty());
  EXPECT_THAT(r.removed, IsEmpty());
  EXPECT_EQ(test::ReadFile(settings_), Fixture("wired.json"));
  EXPECT_FALSE(fs::exists(settings_.string() + ".bak"));
  EXPECT_EQ(test::ModeOf(settings_.parent_path()), 0700u);
}

TEST_F(WiringTest, EmptyFileGetsTheSameDocumentAndABackup) {
  test::WriteFile(settings_, "");
  adapter::CaptureOutcome r = WireOk(Make());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_EQ(test::ReadFile(settings_), Fixture("wired.json"));
  EXPECT_EQ(test::ReadFile(settings_.string() + ".bak"), "");
}

TEST_F(WiringTest, SecondWireChangesNothingAndWritesNothing) {
  Adapter a = Make();
  EXPECT_FALSE(WiredOk(a));
  WireOk(a);
  const ino_t inode = InodeOf(settings_);
  adapter::CaptureOutcome again = WireOk(a);
  EXPECT_EQ(again.path, settings_.string());
  EXPECT_FALSE(again.Changed());
  EXPECT_EQ(InodeOf(settings_), inode);
  EXPECT_FALSE(fs::exists(settings_.string() + ".bak"));
  EXPECT_TRUE(WiredOk(a));
}

// Each handler is one shell command line, the executable quoted when the
// shell would split or expand it, and no "args": Claude Code before 2.1.139
// ignores "args" and would run the bare executable.
TEST_F(WiringTest, HandlerIsOneCommandLine) {
  struct Case {
    std::string home;
    std::string executable;  // As the line spells it.
  };
  const Case cases[] = {
      {"/home/dev/.tolvin", "/home/dev/.tolvin/bin/tolvin"},
      {"/home/a-b_c.d+e/.tolvin", "/home/a-b_c.d+e/.tolvin/bin/tolvin"},
      {"/home/my tools/.tolvin", "'/home/my tools/.tolvin/bin/tolvin'"},
      {"/home/it's/.tolvin", "'/home/it'\\''s/.tolvin/bin/tolvin'"},
      {"/home/$x;`y`/.tolvin", "'/home/$x;`y`/.tolvin/bin/tolvin'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    fs::remove_all(settings_.parent_path());
    WireOk(Make({}, installmode::PlacementTier::kUser, c.home));
    HookSettingsJson doc;
    ASSERT_THAT(json::Decode(test::ReadFile(settings_), &doc), test::IsOk());
    ASSERT_EQ(doc.hooks.size(), kEvents.size());
    for (const std::string& event : kEvents) {
      SCOPED_TRACE(event);
      ASSERT_EQ(doc.hooks[event].size(), 1u);
      ASSERT_EQ(doc.hooks[event][0].hooks.size(), 1u);
      const Handler& h = doc.hooks[event][0].hooks[0];
      std::string command;
      ASSERT_THAT(json::Decode(h.at("command").text(), &command), test::IsOk());
      EXPECT_EQ(command, c.executable + " hooks capture claude-code " + event);
      EXPECT_EQ(hooks::SplitArgs(command),
                (std::vector<std::string>{c.home + "/bin/tolvin", "hooks", "capture", "claude-code",
                                          event}));
      EXPECT_EQ(h.at("type").text(), "\"command\"");
      EXPECT_EQ(h.at("timeout").text(), "5");
      EXPECT_EQ(h.count("args"), 0u);
    }
  }
}

// Settings an earlier wiring wrote in the exec form (an executable and
// "args") are ours: the next wiring finds every such group and replaces it
// with the command line, and is then done.
TEST_F(WiringTest, ExecFormGroupsAreReplacedByTheNextWire) {
  test::WriteFile(settings_, Fixture("exec_form.json"));
  Adapter a = Make();
  EXPECT_FALSE(WiredOk(a));
  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_THAT(r.updated, ElementsAreArray(kEvents));
  EXPECT_THAT(r.added, IsEmpty());
  EXPECT_THAT(r.removed, IsEmpty());
  EXPECT_EQ(test::ReadFile(settings_), Fixture("wired.json"));
  EXPECT_EQ(test::ReadFile(settings_.string() + ".bak"), Fixture("exec_form.json"));
  EXPECT_TRUE(WiredOk(a));

  // Unwiring takes exec-form handlers out too.
  test::WriteFile(settings_, Fixture("exec_form.json"));
  EXPECT_THAT(UnwireOk(a).removed, ::testing::SizeIs(kEvents.size()));
  EXPECT_EQ(test::ReadFile(settings_), "{}\n");
}

// Other members stay, the top level is sorted, inner member order is kept
// and the text is re-indented; unwiring gives back the document less our
// hooks, and the backup of the first edit holds the original bytes.
TEST_F(WiringTest, OtherMembersKeptAndUnwireRestores) {
  const std::string original = Fixture("others.json");
  test::WriteFile(settings_, original, 0640);
  Adapter a = Make();
  WireOk(a);
  EXPECT_EQ(test::ReadFile(settings_.string() + ".bak"), original);
  EXPECT_EQ(test::ModeOf(settings_), 0640u);
  EXPECT_TRUE(WiredOk(a));

  // Without the backup the removal's own encoding is what remains (with it,
  // the original bytes would come back).
  std::filesystem::remove(settings_.string() + ".bak");
  adapter::CaptureOutcome r = UnwireOk(a);
  EXPECT_THAT(r.removed, ElementsAre("PostToolUse", "PostToolUseFailure", "PreCompact",
                                     "PreToolUse", "SessionEnd", "SessionStart", "Stop",
                                     "SubagentStart", "SubagentStop", "UserPromptSubmit"));
  EXPECT_EQ(test::ReadFile(settings_), Fixture("others.unwired.json"));
  EXPECT_FALSE(WiredOk(a));
  // Nothing left to take out: no change and no write.
  const ino_t inode = InodeOf(settings_);
  EXPECT_FALSE(UnwireOk(a).Changed());
  EXPECT_EQ(InodeOf(settings_), inode);
}

TEST_F(WiringTest, ModelOnlyRoundTrip) {
  test::WriteFile(settings_, "{\"model\":\"x\"}");
  Adapter a = Make();
  WireOk(a);
  EXPECT_EQ(test::ReadFile(settings_.string() + ".bak"), "{\"model\":\"x\"}");
  UnwireOk(a);
  // The user's bytes from before the wiring come back unchanged.
  EXPECT_EQ(test::ReadFile(settings_), "{\"model\":\"x\"}");
}

// A foreign group, then our group from an earlier home: ours is rewritten
// and placed after the foreign one; the foreign group is untouched.
TEST_F(WiringTest, OldOwnGroupIsUpdatedAfterForeignGroup) {
  test::WriteFile(settings_, Fixture("old_home.json"));
  Adapter a = Make();
  EXPECT_FALSE(WiredOk(a));
  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_THAT(r.updated, ElementsAre("Stop"));
  EXPECT_EQ(r.added.size(), 9u);
  EXPECT_EQ(test::ReadFile(settings_), Fixture("old_home.wired.json"));
}

// A group mixing a foreign handler with ours keeps the foreign one; a group
// of ours alone goes, with its event and, when nothing is left, "hooks".
// Handlers written as one command line count as ours too.
TEST_F(WiringTest, UnwireKeepsForeignHandlersOnly) {
  test::WriteFile(settings_, Fixture("mixed.json"));
  adapter::CaptureOutcome r = UnwireOk(Make());
  EXPECT_THAT(r.removed, ElementsAre("PreToolUse", "Stop"));
  EXPECT_EQ(test::ReadFile(settings_), Fixture("mixed.unwired.json"));

  test::WriteFile(settings_, Fixture("only_own.json"));
  r = UnwireOk(Make());
  EXPECT_THAT(r.removed, ElementsAre("Notification", "Stop"));
  EXPECT_EQ(test::ReadFile(settings_), "{\n  \"model\": \"x\"\n}\n");
}

TEST_F(WiringTest, OwnHandlerUnderUnlistedEventIsRemovedByWire) {
  Adapter a = Make();
  WireOk(a);
  std::string wired = test::ReadFile(settings_);
  // Append an event this program no longer hooks, holding one of its
  // handlers and a foreign one.
  const std::string stale =
      "{\"Notification\":[{\"hooks\":[{\"type\":\"command\",\"command\":\"notify-send\"}]},"
      "{\"hooks\":[{\"type\":\"command\",\"command\":\"/usr/local/bin/tolvin hooks capture "
      "claude-code Notification\"}]}],";
  wired.replace(wired.find("\"hooks\": {") + 9, 1, stale);
  test::WriteFile(settings_, wired);
  EXPECT_FALSE(WiredOk(a));

  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_THAT(r.removed, ElementsAre("Notification"));
  EXPECT_THAT(r.added, IsEmpty());
  EXPECT_THAT(r.updated, IsEmpty());
  const std::string after = test::ReadFile(settings_);
  EXPECT_THAT(after, HasSubstr("notify-send"));
  EXPECT_THAT(after, ::testing::Not(HasSubstr("claude-code Notification")));
  EXPECT_TRUE(WiredOk(a));
}

TEST_F(WiringTest, MalformedDocumentsAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"not json", "{\"model\": ", "claude: settings.json is not a JSON object: json: "},
      {"array document", "[1]", "claude: settings.json is not a JSON object: json: "},
      {"hooks a list", "{\"hooks\": []}", "claude: settings \"hooks\" is not an object: json: "},
      {"event an object", "{\"hooks\": {\"Stop\": {}}}",
       "claude: settings hooks[\"Stop\"] is not an array: json: "},
      {"group a string", "{\"hooks\": {\"Stop\": [\"x\"]}}",
       "claude: Stop: claude: hook group is not an object: json: "},
      {"handler command a number", "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": 5}]}]}}",
       "claude: Stop: claude: hook group is not an object: json: "},
      {"own handler with a fractional timeout",
       "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"tolvin\", \"args\": [\"hooks\", "
       "\"capture\", \"claude-code\", \"Stop\"], \"timeout\": 1.5}]}]}}",
       "claude: Stop: claude: hook entry is not an object: json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(settings_, c.text);
    Adapter a = Make();
    adapter::CaptureOutcome r{.path = "stale"};
    EXPECT_THAT(a.Wire(Context::Background(), &r), test::StatusIs(HasSubstr(c.want)));
    EXPECT_EQ(r.path, "");
    EXPECT_THAT(a.Unwire(Context::Background(), &r), test::StatusIs(HasSubstr(c.want)));
    EXPECT_THAT(a.Wired(Context::Background()), test::StatusIs(HasSubstr(c.want)));
    EXPECT_EQ(test::ReadFile(settings_), c.text);
    EXPECT_FALSE(fs::exists(settings_.string() + ".bak"));
  }
}

TEST_F(WiringTest, CrLfSettingsStayCrLf) {
  test::WriteFile(settings_, "{\r\n  \"model\": \"x\"\r\n}\r\n");
  Adapter a = Make();
  WireOk(a);
  const std::string text = test::ReadFile(settings_);
  EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
  std::string lf = text;
  for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  EXPECT_THAT(lf, HasSubstr("\"model\": \"x\""));
  EXPECT_TRUE(WiredOk(a));
}

TEST_F(WiringTest, PathsFollowTheVariablesAtEachCall) {
  std::map<std::string, std::string> env = {{"CLAUDE_CONFIG_DIR", (home_ / "cc").string()},
                                            {"CLAUDE_MANAGED_DIR", (home_ / "mgd").string()}};
  Adapter a = Make(env);
  EXPECT_EQ(a.SettingsPath().value_or(""), (home_ / "cc" / "settings.json").string());
  EXPECT_EQ(a.ManagedPath(), (home_ / "mgd" / "tolvin.json").string());
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool present, a.Detect(Context::Background()));
  EXPECT_FALSE(present);
  fs::create_directories(home_ / "cc");
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, a.Detect(Context::Background()));
  EXPECT_TRUE(present);

  // Empty variables count as unset.
  Adapter d = Make({{"CLAUDE_CONFIG_DIR", ""}, {"CLAUDE_MANAGED_DIR", ""}});
  EXPECT_EQ(d.SettingsPath().value_or(""), settings_.string());
  EXPECT_EQ(d.ManagedPath(),
            (home_ / "sys/etc/claude-code/managed-settings.d/tolvin.json").string());
  EXPECT_EQ(Adapter().ManagedPath(), "/etc/claude-code/managed-settings.d/tolvin.json");

  // No home at all: wiring fails, detection falls back to the executable.
  Adapter none(Options{.home = "/h", .env = test::MapEnv({{"PATH", (home_ / "bin").string()}})});
  adapter::CaptureOutcome r;
  EXPECT_THAT(none.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("claude: resolve home dir: ")));
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, none.Detect(Context::Background()));
  EXPECT_FALSE(present);
  test::WriteFile(home_ / "bin" / "claude", "#!/bin/sh\n", 0755);
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, none.Detect(Context::Background()));
  EXPECT_TRUE(present);
}

TEST_F(WiringTest, DropInIsExactAndRootOwned) {
  const fs::path dir = home_ / "mgd";
  Adapter a = Make({{"CLAUDE_MANAGED_DIR", dir.string()}}, installmode::PlacementTier::kSystem);
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string content, a.ManagedContent());
  EXPECT_EQ(content, Fixture("dropin.json"));
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  fs::permissions(home_.path(), fs::perms(0755));

  adapter::CaptureOutcome r = WireOk(a);
  const fs::path file = dir / "tolvin.json";
  EXPECT_EQ(r.path, file.string());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_EQ(test::ReadFile(file), content);
  EXPECT_EQ(test::ModeOf(file), 0644u);
  EXPECT_TRUE(WiredOk(a));
  EXPECT_FALSE(WireOk(a).Changed());
  EXPECT_FALSE(fs::exists(settings_));

  fs::permissions(file, fs::perms(0664));
  EXPECT_FALSE(WiredOk(a));
  EXPECT_THAT(WireOk(a).updated, ElementsAreArray(kEvents));
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool ok, osfs::ManagedFileOK(file));
  EXPECT_TRUE(ok);

  EXPECT_THAT(UnwireOk(a).removed, ElementsAreArray(kEvents));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(UnwireOk(a).Changed());
}

}  // namespace
}  // namespace tolvin::claude
