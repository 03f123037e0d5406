// Wiring VS Code's capture hooks: the settings edits on hand-written
// settings files, and the whole wiring over variant trees in a temporary
// HOME.
#include "tools/vscode/hook_install.h"

#include "tools/vscode/adapter.h"

#include "json/jsonc/jsonc.h"
#include "tools/hooks/created.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "testing/wiring_calls.h"

namespace tolvin::vscode {
namespace {

using test::UnwireOk;
using test::WiredOk;
using test::WireOk;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<std::string> kEvents = {"SessionStart", "UserPromptSubmit", "PreToolUse",
                                          "PostToolUse",  "SubagentStart",    "SubagentStop",
                                          "Stop",         "PreCompact"};
const std::vector<std::string> kAllKeys = {"chat.hookFilesLocations", "~/.claude/settings.json",
                                           "~/.copilot/hooks", "chat.useHooks"};

// An OK result holding `want`.
MATCHER_P(Holds, want, "") {
  if (!arg.ok()) {
    *result_listener << "whose status is " << arg.status().message();
    return false;
  }
  *result_listener << "holding " << ::testing::PrintToString(*arg);
  return *arg == want;
}

std::string Fixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/vscode/hook_install/fixtures" /
                        name);
}

std::string Crlf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What the last MergeOk recorded of its additions.
internal::SettingsRecord last_record;

hooks::Edit MergeOk(const std::optional<std::string>& text, bool force = false) {
  Result<internal::SettingsMerge> merge = internal::MergeSettings(text, "/t/settings.json", force);
  EXPECT_THAT(merge, test::IsOk());
  if (!merge.ok()) return hooks::Edit{};
  last_record = merge->record;
  return std::move(merge->edit);
}

hooks::Edit UnmergeOk(const std::optional<std::string>& text,
                      const internal::SettingsRecord* record) {
  Result<hooks::Edit> edit = internal::UnmergeSettings(text, "/t/settings.json", record);
  EXPECT_THAT(edit, test::IsOk());
  return edit.ok() ? std::move(edit).value() : hooks::Edit{};
}

// Settings files as users write them: wiring adds only its members, a
// second wiring changes nothing, and unwiring gives back every byte.
TEST(VscodeSettingsTest, WiringChangesOnlyItsMembersAndUnwiringRestoresTheRest) {
  const struct {
    std::string name;
    std::string before;
    std::string wired;
  } cases[] = {
      {"comments and four-blank indentation", Fixture("four-space.json"),
       Fixture("four-space.wired.json")},
      {"the same with CR LF", Crlf(Fixture("four-space.json")),
       Crlf(Fixture("four-space.wired.json"))},
      {"tabs, brace after the last value", Fixture("tabs.json"), Fixture("tabs.wired.json")},
      {"missing file", "",
       "{\n  \"chat.hookFilesLocations\": {\n"
       "    \"~/.tolvin/vscode/hooks.json\": true,\n"
       "    \"~/.claude/settings.json\": false,\n"
       "    \"~/.copilot/hooks\": false\n  },\n"
       "  \"chat.useHooks\": true\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> before =
        c.before.empty() ? std::nullopt : std::optional<std::string>(c.before);
    hooks::Edit wired = MergeOk(before);
    const internal::SettingsRecord record = last_record;
    EXPECT_EQ(wired.bytes, c.wired);
    EXPECT_THAT(wired.changes.added, ElementsAreArray(kAllKeys));
    EXPECT_THAT(wired.changes.updated, IsEmpty());

    hooks::Edit again = MergeOk(wired.bytes);
    EXPECT_FALSE(again.changes.Changed());

    hooks::Edit unwired = UnmergeOk(wired.bytes, &record);
    EXPECT_THAT(unwired.changes.removed, ElementsAreArray(kAllKeys));
    EXPECT_EQ(unwired.bytes, c.before.empty() ? "{\n}\n" : c.before);
  }
}

TEST(VscodeSettingsTest, TrailingCommaStyleIsKeptAndTheUsersLocationKeepsHooksOn) {
  hooks::Edit wired = MergeOk(Fixture("trailing-comma.json"));
  EXPECT_EQ(wired.bytes, Fixture("trailing-comma.wired.json"));
  // The object was there; the key is what turns it on for us.
  EXPECT_THAT(wired.changes.added, ElementsAreArray(kAllKeys));

  // What the install added goes, whatever else is on.
  hooks::Edit unwired = UnmergeOk(wired.bytes, &last_record);
  EXPECT_THAT(unwired.changes.removed, ElementsAreArray(kAllKeys));
  EXPECT_EQ(unwired.bytes, Fixture("trailing-comma.json"));
}

TEST(VscodeSettingsTest, ChoicesOfTheUserStay) {
  // Our key set false is turned on; hooks switched off stay off; a default
  // location the user turned on stays on through wiring and unwiring.
  hooks::Edit wired = MergeOk(Fixture("user-choices.json"));
  EXPECT_EQ(wired.bytes, Fixture("user-choices.wired.json"));
  EXPECT_THAT(wired.changes.added, ElementsAre("chat.hookFilesLocations", "~/.copilot/hooks"));

  // Our key, which the user had set false, gets its false back.
  hooks::Edit unwired = UnmergeOk(wired.bytes, &last_record);
  EXPECT_THAT(unwired.changes.removed, ElementsAre("chat.hookFilesLocations", "~/.copilot/hooks"));
  EXPECT_EQ(unwired.bytes, Fixture("user-choices.json"));

  // Switched on by the user, never wired by us: unwiring leaves it.
  const std::string own = "{\n  \"chat.useHooks\": true\n}\n";
  hooks::Edit untouched = UnmergeOk(own, nullptr);
  EXPECT_FALSE(untouched.changes.Changed());
  EXPECT_EQ(untouched.bytes, own);

  // Without a record only our key is known to be ours.
  hooks::Edit defaults_on = UnmergeOk(
      R"({"chat.hookFilesLocations": {"~/.tolvin/vscode/hooks.json": true, "~/.copilot/hooks": true}, "chat.useHooks": true})",
      nullptr);
  EXPECT_THAT(defaults_on.changes.removed, ElementsAre("chat.hookFilesLocations"));
  EXPECT_EQ(defaults_on.bytes,
            R"({"chat.hookFilesLocations": { "~/.copilot/hooks": true}, "chat.useHooks": true})");
}

// A user's settings with keys and comments of their own, as the record
// tests wire them.
const std::string kUsersOwn =
    "{\n  // my font\n  \"editor.fontSize\": 14,\n  \"files.exclude\": {\n    // git\n"
    "    \"**/.git\": true\n  }\n}\n";

// A record anything that writes the user's files could have changed: one
// that names a member no install writes, or a value it does not write, is
// not used. The uninstall says so, writes valid JSONC, keeps every key and
// comment of the user's and still takes out what the install wrote.
TEST(VscodeSettingsTest, ARecordThatDoesNotHoldIsNotUsed) {
  using internal::SetMember;
  const std::string locations = "chat.hookFilesLocations";
  const struct {
    std::string name;
    SetMember member;
  } cases[] = {
      {"a key of the user's", {.object = "", .name = "editor.fontSize", .value = "14"}},
      {"a key in an object of the user's",
       {.object = "files.exclude", .name = "**/.git", .value = "true"}},
      {"a former value that is no JSON",
       {.object = locations,
        .name = "~/.tolvin/vscode/hooks.json",
        .value = "true",
        .prior = "1, \"x\": {"}},
      {"a former value with a comment",
       {.object = locations,
        .name = "~/.tolvin/vscode/hooks.json",
        .value = "true",
        .prior = "false // off"}},
      {"a value no install writes", {.object = "", .name = "chat.useHooks", .value = "false"}},
      {"a former value no install keeps",
       {.object = locations, .name = "~/.claude/settings.json", .value = "false", .prior = "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hooks::Edit wired = MergeOk(kUsersOwn);
    internal::SettingsRecord record = last_record;
    record.set.push_back(c.member);
    hooks::Edit unwired = UnmergeOk(wired.bytes, &record);
    EXPECT_EQ(unwired.bytes, kUsersOwn);
    EXPECT_THAT(jsonc::Document::Parse(unwired.bytes), test::IsOk());
    ASSERT_FALSE(unwired.warnings.empty());
    EXPECT_THAT(unwired.warnings[0],
                HasSubstr("the record of what the install set in /t/settings.json does not hold"));
  }
  // The record as the install wrote it is used, and says nothing.
  hooks::Edit wired = MergeOk(kUsersOwn);
  hooks::Edit unwired = UnmergeOk(wired.bytes, &last_record);
  EXPECT_EQ(unwired.bytes, kUsersOwn);
  EXPECT_THAT(unwired.warnings, IsEmpty());
}

// Without a record (the program home deleted), what the install writes is
// known by where it writes it: it all goes, while the same settings of the
// user's elsewhere stay, and a warning names each one left.
TEST(VscodeSettingsTest, WithoutARecordWhatTheInstallWroteIsTakenOut) {
  for (const std::string& before :
       {kUsersOwn, std::string("{}"), Crlf("{\n    \"a\": 1,\n}\n"), std::string("// x\n{\n}\n")}) {
    SCOPED_TRACE(before);
    hooks::Edit unwired = UnmergeOk(MergeOk(before).bytes, nullptr);
    EXPECT_EQ(unwired.bytes, before);
    EXPECT_THAT(unwired.changes.removed, ElementsAreArray(kAllKeys));
    EXPECT_THAT(unwired.warnings, IsEmpty());
  }

  // The user's own: "chat.useHooks" before the locations, and a default
  // location of theirs that the install's key came after.
  const std::string users =
      "{\n  \"chat.useHooks\": true,\n  \"chat.hookFilesLocations\": {\n"
      "    \"~/.copilot/hooks\": false\n  }\n}\n";
  hooks::Edit wired = MergeOk(users);
  hooks::Edit unwired = UnmergeOk(wired.bytes, nullptr);
  EXPECT_EQ(unwired.bytes, users);
  EXPECT_THAT(unwired.changes.removed,
              ElementsAre("chat.hookFilesLocations", "~/.claude/settings.json"));
  EXPECT_THAT(unwired.warnings,
              ElementsAre(HasSubstr("\"~/.copilot/hooks\": false in \"chat.hookFilesLocations\" "
                                    "left in /t/settings.json"),
                          HasSubstr("\"chat.useHooks\": true left in /t/settings.json")));
}

TEST(VscodeSettingsTest, FilesItCannotEditAreRefused) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"[1, 2]", "vscode: settings.json is not a JSON object"},
      {"\"just text\"", "vscode: settings.json is not a JSON object"},
      {"{\"chat.hookFilesLocations\": [\"~/x\"]}",
       "vscode: \"chat.hookFilesLocations\" is not a JSON object"},
      {"{\"chat.hookFilesLocations\": true}",
       "vscode: \"chat.hookFilesLocations\" is not a JSON object"},
      {"{\n  \"a\": 1\n  \"b\": 2\n}",
       "vscode: settings.json is not valid JSONC: /t/settings.json: "
       "jsonc: line 3, column 3: expected ',' or '}'"},
      {"{\n  /* open",
       "vscode: settings.json is not valid JSONC: /t/settings.json: "
       "jsonc: line 2, column 3: unterminated comment"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(internal::MergeSettings(c.text, "/t/settings.json"), test::StatusIs(c.message))
        << c.text;
    EXPECT_THAT(internal::UnmergeSettings(c.text, "/t/settings.json", nullptr),
                test::StatusIs(c.message))
        << c.text;
  }
  // Without the locations object there is nothing to find wrong in it.
  EXPECT_THAT(internal::UnmergeSettings("{\"x\": [1,]}", "/t/settings.json", nullptr),
              test::IsOk());
}

class VscodeWiringTest : public ::testing::Test {
 protected:
  fs::path Home() const { return dir_ / "home"; }
  fs::path Root() const { return dir_ / "root"; }

  // HOME is the scratch home; `env` adds or (empty value) leaves out more.
  HookWiring Make(std::map<std::string, std::string> env = {},
                  installmode::PlacementTier placement = installmode::PlacementTier::kUser) {
    env.try_emplace("HOME", Home().string());
    std::erase_if(env, [](const auto& kv) { return kv.second.empty(); });
    return HookWiring("/home/dev/.tolvin", placement, test::MapEnv(std::move(env)));
  }
  // With the configuration root overridden to Root().
  HookWiring MakeRooted() { return Make({{"TOLVIN_VSCODE_CONFIG_ROOT", Root().string()}}); }

  void AddVariant(std::string_view name, std::optional<std::string> settings = std::nullopt) {
    fs::create_directories(Root() / name / "User");
    if (settings) test::WriteFile(Root() / name / "User/settings.json", *settings);
  }
  fs::path SettingsOf(std::string_view variant) const {
    return Root() / variant / "User/settings.json";
  }

  test::TempDir dir_;
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(VscodeWiringTest, NoVariantInstalledStillWiresTheStableOne) {
  HookWiring w = Make({{"XDG_CONFIG_HOME", ""}});
  EXPECT_THAT(w.Detect(Context::Background()), Holds(false));
  EXPECT_FALSE(WiredOk(w));

  adapter::CaptureOutcome r = WireOk(w);
  const fs::path own = Home() / ".tolvin/vscode/hooks.json";
  EXPECT_EQ(r.path, own.string());
  EXPECT_THAT(r.added, ElementsAreArray(Concat(kEvents, kAllKeys)));
  const fs::path settings = Home() / ".config/Code/User/settings.json";
  EXPECT_EQ(test::ReadFile(settings), MergeOk(std::nullopt).bytes);
  EXPECT_EQ(test::ModeOf(Home() / ".config/Code"), 0700u);
  EXPECT_EQ(test::ModeOf(Home() / ".config/Code/User"), 0700u);
  EXPECT_EQ(test::ModeOf(Home() / ".tolvin/vscode"), 0700u);
  EXPECT_FALSE(fs::exists(settings.string() + ".bak"));
  EXPECT_TRUE(WiredOk(w));
  // Now the stable variant is there.
  EXPECT_THAT(w.Detect(Context::Background()), Holds(true));

  // A second wiring finds nothing to do and writes nothing.
  struct stat before {};
  ASSERT_EQ(::stat(settings.c_str(), &before), 0);
  adapter::CaptureOutcome again = WireOk(w);
  EXPECT_FALSE(again.Changed());
  EXPECT_EQ(again.path, own.string());
  struct stat after {};
  ASSERT_EQ(::stat(settings.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(WiredOk(w));

  adapter::CaptureOutcome gone = UnwireOk(w);
  EXPECT_THAT(gone.removed, ElementsAreArray(Concat(kAllKeys, kEvents)));
  EXPECT_EQ(gone.path, own.string());
  EXPECT_FALSE(fs::exists(own));
  // The settings file and its folders were the install's: they go with it.
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_FALSE(fs::exists(Home() / ".config"));
  EXPECT_FALSE(fs::exists(hooks::CreatedRecordPath(Home().string())));
  EXPECT_FALSE(WiredOk(w));
}

TEST_F(VscodeWiringTest, TargetsAreTheStableVariantThenEveryPresentOne) {
  AddVariant("VSCodium");
  AddVariant("Code - Insiders");
  std::vector<Status> errors;
  std::vector<VariantSettings> targets = MakeRooted().Targets(&errors);
  EXPECT_THAT(errors, IsEmpty());
  EXPECT_THAT(targets, ElementsAre(VariantSettings{"Code", SettingsOf("Code").string()},
                                   VariantSettings{"Code - Insiders",
                                                   SettingsOf("Code - Insiders").string()},
                                   VariantSettings{"VSCodium", SettingsOf("VSCodium").string()}));
  EXPECT_THAT(MakeRooted().Detect(Context::Background()), Holds(true));

  // With the stable variant present it is not added twice.
  AddVariant("Code");
  targets = MakeRooted().Targets(&errors);
  EXPECT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].name, "Code");
}

TEST_F(VscodeWiringTest, ConfigurationRootComesFromTheOverrideThenXdgThenHome) {
  const struct {
    std::map<std::string, std::string> env;
    bool home;         // HOME is set.
    std::string root;  // Empty: an error.
  } cases[] = {
      {{{"TOLVIN_VSCODE_CONFIG_ROOT", "/o"}, {"XDG_CONFIG_HOME", "/x"}}, true, "/o"},
      {{{"TOLVIN_VSCODE_CONFIG_ROOT", ""}, {"XDG_CONFIG_HOME", "/x"}}, true, "/x"},
      {{{"XDG_CONFIG_HOME", ""}}, true, "HOME/.config"},
      {{{"TOLVIN_VSCODE_CONFIG_ROOT", "/o"}}, false, "/o"},
      // Home is looked up first, so XDG alone is not enough.
      {{{"XDG_CONFIG_HOME", "/x"}}, false, ""},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env = c.env;
    if (c.home) env["HOME"] = Home().string();
    HookWiring w("/h", installmode::PlacementTier::kUser, test::MapEnv(env));
    Result<std::string> root = w.ConfigRoot();
    if (c.root.empty()) {
      EXPECT_THAT(root, test::StatusIs("vscode: resolve home dir: $HOME is not defined"));
      EXPECT_THAT(w.Detect(Context::Background()), test::StatusIs(HasSubstr("resolve home dir")));
      adapter::CaptureOutcome r;
      EXPECT_THAT(w.Wire(Context::Background(), &r),
                  test::StatusIs("vscode: resolve home dir: $HOME is not defined"));
      EXPECT_EQ(r.path, "");
    } else {
      std::string want = c.root;
      if (want.starts_with("HOME")) want.replace(0, 4, Home().string());
      EXPECT_THAT(root, Holds(want));
    }
  }
}

TEST_F(VscodeWiringTest, HookFileRegistersTheCaptureCommandForEightEvents) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string user, MakeRooted().HookFileContent());
  const std::string want = R"({
  "hooks": {
    "PostToolUse": [
      {
        "matcher": "*",
        "hooks": [
          {
            "type": "command",
            "command": "/home/dev/.tolvin/bin/tolvin hooks capture vscode PostToolUse",
            "timeout": 5
          }
        ]
      }
    ],
    "PreCompact": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "/home/dev/.tolvin/bin/tolvin hooks capture vscode PreCompact",
            "timeout": 5
          }
        ]
      }
    ],
)";
  EXPECT_TRUE(user.starts_with(want)) << user;
  EXPECT_TRUE(user.ends_with("\n  }\n}\n")) << user;
  std::vector<std::string> order;
  for (std::size_t at = 0; (at = user.find("\n    \"", at)) != std::string::npos; ++at) {
    order.push_back(user.substr(at + 6, user.find('"', at + 6) - at - 6));
  }
  EXPECT_THAT(order, ElementsAre("PostToolUse", "PreCompact", "PreToolUse", "SessionStart", "Stop",
                                 "SubagentStart", "SubagentStop", "UserPromptSubmit"));
  EXPECT_EQ(std::count(user.begin(), user.end(), '*'), 2);
  EXPECT_THAT(user, HasSubstr("\"matcher\": \"*\",\n        \"hooks\": [\n          {\n"
                              "            \"type\": \"command\",\n"
                              "            \"command\": \"/home/dev/.tolvin/bin/tolvin hooks "
                              "capture vscode PreToolUse\""));

  // Placed machine-wide, the machine-wide executable; the file stays the user's.
  HookWiring system = Make({}, installmode::PlacementTier::kSystem);
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string managed, system.HookFileContent());
  EXPECT_THAT(managed, HasSubstr("\"/usr/local/bin/tolvin hooks capture vscode Stop\""));
  EXPECT_THAT(managed, ::testing::Not(HasSubstr("/home/dev")));
  EXPECT_THAT(system.OwnFilePath(), Holds((Home() / ".tolvin/vscode/hooks.json").string()));
  EXPECT_TRUE(system.DelegatesToManagedUsers());
}

TEST_F(VscodeWiringTest, CommentedSettingsSurviveWireAndUnwire) {
  AddVariant("Code", Fixture("four-space.json"));
  ::chmod(SettingsOf("Code").c_str(), 0640);
  HookWiring w = MakeRooted();
  adapter::CaptureOutcome r = WireOk(w);
  EXPECT_THAT(r.added, ElementsAreArray(Concat(kEvents, kAllKeys)));
  EXPECT_EQ(test::ReadFile(SettingsOf("Code")), Fixture("four-space.wired.json"));
  EXPECT_EQ(test::ReadFile(SettingsOf("Code").string() + ".bak"), Fixture("four-space.json"));
  EXPECT_EQ(test::ModeOf(SettingsOf("Code")), 0640u);
  EXPECT_TRUE(WiredOk(w));

  UnwireOk(w);
  EXPECT_EQ(test::ReadFile(SettingsOf("Code")), Fixture("four-space.json"));
  EXPECT_EQ(test::ModeOf(SettingsOf("Code")), 0640u);
}

TEST_F(VscodeWiringTest, HooksSwitchedOffByTheUserAreReportedUnlessForced) {
  AddVariant("Code", Fixture("user-choices.json"));
  HookWiring w = MakeRooted();
  adapter::CaptureOutcome r;
  EXPECT_THAT(w.Wire(Context::Background(), &r),
              test::StatusIs("vscode: capture hooks are in place but switched off by the user: "
                             "\"chat.useHooks\": false in " +
                             SettingsOf("Code").string() +
                             ":3 \u2014 set it to true, or install again with --force to switch "
                             "it on"));
  EXPECT_THAT(r.added,
              ElementsAreArray(Concat(kEvents, {"chat.hookFilesLocations", "~/.copilot/hooks"})));
  EXPECT_EQ(test::ReadFile(SettingsOf("Code")), Fixture("user-choices.wired.json"));
  EXPECT_FALSE(WiredOk(w));

  // Forced, the switch is turned on; the uninstall gives the user's false
  // (and every other byte) back.
  HookWiring forced(
      "/home/dev/.tolvin", installmode::PlacementTier::kUser,
      test::MapEnv({{"HOME", Home().string()}, {"TOLVIN_VSCODE_CONFIG_ROOT", Root().string()}}),
      /*force=*/true);
  EXPECT_THAT(WireOk(forced).added, ElementsAre("chat.useHooks"));
  EXPECT_TRUE(WiredOk(forced));
  UnwireOk(forced);
  EXPECT_EQ(test::ReadFile(SettingsOf("Code")), Fixture("user-choices.json"));
  EXPECT_FALSE(fs::exists(Home() / ".tolvin/vscode/settings-wired.json"));
}

// The uninstall takes out what the install put in, known from what it
// recorded: settings the user had before stay as they were, whatever their
// values, and the file comes back byte for byte.
TEST_F(VscodeWiringTest, UninstallTakesOutOnlyWhatTheInstallAdded) {
  const struct {
    std::string name;
    std::string settings;
  } cases[] = {
      {"hooks switched on by the user", "{\n  \"chat.useHooks\": true\n}\n"},
      {"a default location the user turned off",
       "{\n  \"chat.hookFilesLocations\": {\n    \"~/.claude/settings.json\": false\n  }\n}\n"},
      {"both, with a byte-order mark and CR LF",
       "\xEF\xBB\xBF{\r\n  \"chat.useHooks\": true,\r\n  \"chat.hookFilesLocations\": "
       "{\"~/.copilot/hooks\": false}\r\n}"},
      {"mixed line ends", "{\r\n  \"a\": 1,\n  \"b\": 2\r\n}\n"},
      {"a comment in an empty locations object",
       "{\n  \"chat.hookFilesLocations\": { /* note */ }\n}\n"},
      {"a comment in an empty file object", "{ /* note */ }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    AddVariant("Code", c.settings);
    HookWiring w = MakeRooted();
    WireOk(w);
    EXPECT_TRUE(WiredOk(w));
    EXPECT_EQ(test::ReadFile(SettingsOf("Code").string() + ".bak"), c.settings);
    if (c.settings.starts_with("\xEF\xBB\xBF")) {
      EXPECT_TRUE(test::ReadFile(SettingsOf("Code")).starts_with("\xEF\xBB\xBF"));
    }
    UnwireOk(w);
    EXPECT_EQ(test::ReadFile(SettingsOf("Code")), c.settings);
  }
}

// The record on disk written over by something else, or gone with the
// program home: the uninstall still takes out what the install wrote and
// nothing of the user's.
TEST_F(VscodeWiringTest, UninstallHoldsWithATamperedOrMissingRecord) {
  const std::string record_file = (Home() / ".tolvin/vscode/settings-wired.json").string();
  for (const bool tampered : {true, false}) {
    SCOPED_TRACE(tampered ? "tampered" : "missing");
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    AddVariant("Code", kUsersOwn);
    HookWiring w = MakeRooted();
    WireOk(w);
    ASSERT_TRUE(fs::exists(record_file));
    if (tampered) {
      test::WriteFile(
          record_file,
          fmt::format("{{\"{}\": {{\"created_locations\": true, \"set\": [{{\"object\": \"\", "
                      "\"name\": \"editor.fontSize\", \"value\": \"14\"}}, {{\"object\": "
                      "\"chat.hookFilesLocations\", \"name\": \"~/.tolvin/vscode/hooks.json\", "
                      "\"value\": \"true\", \"prior\": \"1, \\\"x\\\": {{\"}}]}}}}",
                      SettingsOf("Code").string()));
    } else {
      fs::remove_all(Home() / ".tolvin");
    }
    // An edit of the user's since the install: the backup no longer says
    // what the file would be without the install.
    const auto edited = [](std::string text) {
      text.replace(text.find("14"), 2, "15");
      return text;
    };
    test::WriteFile(SettingsOf("Code"), edited(test::ReadFile(SettingsOf("Code"))));
    adapter::CaptureOutcome r = UnwireOk(w);
    EXPECT_EQ(test::ReadFile(SettingsOf("Code")), edited(kUsersOwn));
    if (tampered) {
      EXPECT_THAT(r.note, HasSubstr("does not hold"));
    }
    EXPECT_FALSE(WiredOk(w));
  }
}

// A key given twice: the editor cannot tell which one VS Code takes, so it
// changes neither, and says so.
TEST_F(VscodeWiringTest, KeysGivenTwiceAreLeftAlone) {
  const std::string use_hooks_twice =
      "{\n  \"chat.useHooks\": true,\n  \"x\": 1,\n  \"chat.useHooks\": true\n}\n";
  AddVariant("Code", use_hooks_twice);
  HookWiring w = MakeRooted();
  adapter::CaptureOutcome r = WireOk(w);
  EXPECT_THAT(r.note, HasSubstr("\"chat.useHooks\" is given more than once"));
  UnwireOk(w);
  EXPECT_EQ(test::ReadFile(SettingsOf("Code")), use_hooks_twice);

  const std::string locations_twice =
      "{\n  \"chat.hookFilesLocations\": {},\n  \"chat.hookFilesLocations\": {}\n}\n";
  test::WriteFile(SettingsOf("Code"), locations_twice);
  EXPECT_THAT(w.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("\"chat.hookFilesLocations\" is given more than once")));
  EXPECT_EQ(test::ReadFile(SettingsOf("Code")), locations_twice);
}

TEST_F(VscodeWiringTest, OneVariantsFaultLeavesTheOthersWired) {
  // A link in place of the stable variant's folder, with nothing behind it,
  // and a settings file that is a list.
  fs::create_directories(Root());
  fs::create_symlink(dir_ / "elsewhere", Root() / "Code");
  AddVariant("Code - Insiders", "[1, 2]\n");
  AddVariant("VSCodium", "// mine\n{}\n");
  HookWiring w = MakeRooted();

  adapter::CaptureOutcome r;
  Status s = w.Wire(Context::Background(), &r);
  EXPECT_THAT(
      s, test::StatusIs("vscode: refusing to pre-provision through symlink \"" +
                        (Root() / "Code").string() +
                        "\"\nvscode: merge \"Code - Insiders\" settings: vscode: settings.json is "
                        "not a JSON object"));
  EXPECT_EQ(r.path, (Home() / ".tolvin/vscode/hooks.json").string());
  EXPECT_THAT(r.added, ElementsAreArray(Concat(kEvents, kAllKeys)));
  EXPECT_EQ(test::ReadFile(SettingsOf("Code - Insiders")), "[1, 2]\n");
  EXPECT_THAT(test::ReadFile(SettingsOf("VSCodium")), ::testing::StartsWith("// mine\n{\n"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_THAT(w.Wired(Context::Background()), test::StatusIs(HasSubstr("refusing")));

  adapter::CaptureOutcome u;
  EXPECT_THAT(w.Unwire(Context::Background(), &u),
              test::StatusIs(HasSubstr("vscode: strip \"Code - Insiders\" settings: ")));
  EXPECT_EQ(test::ReadFile(SettingsOf("VSCodium")), "// mine\n{}\n");
  EXPECT_FALSE(fs::exists(Home() / ".tolvin/vscode/hooks.json"));
  EXPECT_THAT(u.removed, ElementsAreArray(Concat(kAllKeys, kEvents)));
}

TEST_F(VscodeWiringTest, NoTargetAtAllWritesNothing) {
  fs::create_directories(Root() / "Code");
  fs::create_symlink(dir_ / "elsewhere", Root() / "Code/User");
  HookWiring w = MakeRooted();
  adapter::CaptureOutcome r;
  EXPECT_THAT(w.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("refusing to pre-provision through symlink")));
  EXPECT_EQ(r.path, "");
  EXPECT_FALSE(fs::exists(Home() / ".tolvin"));
}

TEST_F(VscodeWiringTest, SettingsLinkedOutsideTheHomeAreRefused) {
  // Inside the home: written through, the link stays.
  AddVariant("Code");
  test::WriteFile(Home() / "dotfiles/settings.json", "{}\n");
  fs::create_symlink(Home() / "dotfiles/settings.json", SettingsOf("Code"));
  // Outside: refused, the target untouched.
  AddVariant("VSCodium");
  test::WriteFile(dir_ / "shared/settings.json", "{}\n");
  fs::create_symlink(dir_ / "shared/settings.json", SettingsOf("VSCodium"));

  adapter::CaptureOutcome r;
  Status s = MakeRooted().Wire(Context::Background(), &r);
  EXPECT_THAT(s, test::StatusIs("vscode: merge \"VSCodium\" settings: vscode: refusing to write "
                                "through symlink \"" +
                                SettingsOf("VSCodium").string() + "\": its target \"" +
                                (dir_ / "shared/settings.json").string() +
                                "\" is outside the home directory"));
  EXPECT_TRUE(fs::is_symlink(SettingsOf("Code")));
  EXPECT_THAT(test::ReadFile(Home() / "dotfiles/settings.json"), HasSubstr("chat.useHooks"));
  EXPECT_EQ(test::ReadFile(dir_ / "shared/settings.json"), "{}\n");
}

TEST_F(VscodeWiringTest, ErrorsOfSeveralTargetsAreJoinedOnePerLine) {
  AddVariant("Code", "{\"chat.hookFilesLocations\": 1}");
  AddVariant("VSCodium - Insiders", "{\n\n  x\n}");
  adapter::CaptureOutcome r;
  Status s = MakeRooted().Wire(Context::Background(), &r);
  EXPECT_THAT(s, test::StatusIs(
                     "vscode: merge \"Code\" settings: vscode: \"chat.hookFilesLocations\" is not "
                     "a JSON object\nvscode: merge \"VSCodium - Insiders\" settings: vscode: "
                     "settings.json is not valid JSONC: " +
                     SettingsOf("VSCodium - Insiders").string() +
                     ": jsonc: line 3, column 3: expected a member name"));
  // The own hook file was written before the settings were looked at; as
  // no settings file came to list it, it is taken away again.
  EXPECT_FALSE(r.Changed());
  EXPECT_FALSE(fs::exists(Home() / ".tolvin/vscode/hooks.json"));
}

// The adapter reaches its wiring and its capabilities through the accessors.
TEST_F(VscodeWiringTest, AdapterWiresThroughTheHookWiring) {
  std::shared_ptr<const adapter::Tool> tool = NewTool(adapter::Setup{
      .home = "/home/dev/.tolvin", .env = test::MapEnv({{"HOME", Home().string()}})});
  ASSERT_NE(tool->wiring_probe(), nullptr);
  ASSERT_NE(tool->managed_user_delegating(), nullptr);
  EXPECT_TRUE(tool->managed_user_delegating()->DelegatesToManagedUsers());
  EXPECT_THAT(tool->Detect(Context::Background()), Holds(false));
  adapter::CaptureOutcome r;
  ASSERT_THAT(tool->Wire(Context::Background(), &r), test::IsOk());
  EXPECT_EQ(r.added.size(), 12u);
  EXPECT_THAT(tool->wiring_probe()->Wired(Context::Background()), Holds(true));
  ASSERT_THAT(tool->Unwire(Context::Background(), &r), test::IsOk());
  EXPECT_THAT(tool->wiring_probe()->Wired(Context::Background()), Holds(false));
}

}  // namespace
}  // namespace tolvin::vscode
