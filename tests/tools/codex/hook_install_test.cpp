// Wiring Codex's capture hooks: the hooks file and the hooks feature switch
// in config.toml, edited byte for byte, in a temporary CODEX_HOME.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/osfs/osfs.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "testing/wiring_calls.h"
#include "tools/codex/adapter.h"
#include "tools/codex/features.h"
#include "tools/codex/hooks_file.h"
#include "tools/codex/trust.h"

namespace tolvin::codex {
namespace {

using test::UnwireOk;
using test::WiredOk;
using test::WireOk;

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::vector<std::string> kEvents = {"SessionStart",      "UserPromptSubmit", "PreToolUse",
                                          "PermissionRequest", "PostToolUse",      "Stop",
                                          "PreCompact",        "PostCompact",      "SubagentStart",
                                          "SubagentStop",      "Interrupt",        "SessionEnd"};
const std::vector<std::string> kSortedEvents = {
    "Interrupt",  "PermissionRequest", "PostCompact",  "PostToolUse",
    "PreCompact", "PreToolUse",        "SessionEnd",   "SessionStart",
    "Stop",       "SubagentStart",     "SubagentStop", "UserPromptSubmit"};

constexpr std::string_view kBlock =
    "[features]  # managed by tolvin\nhooks = true  # managed by tolvin\n";
constexpr std::string_view kTrustNote =
    "user-tier hooks are trust-gated \u2014 run `/hooks` in Codex and trust tolvin to activate "
    "capture";

std::string HookFixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/codex/fixtures/hooks" / name);
}

ino_t InodeOf(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// ---- The hooks file ----

constexpr std::string_view kExe = "/home/dev/.tolvin/bin/tolvin";

TEST(HooksFileTest, ForeignHandlersKeepTheirPlace) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit wired,
                              internal::MergeHooks(HookFixture("foreign.json"), kExe));
  EXPECT_EQ(wired.bytes, HookFixture("foreign.wired.json"));
  EXPECT_THAT(wired.changes.added,
              ElementsAre("SessionStart", "UserPromptSubmit", "PermissionRequest", "PostToolUse",
                          "PreCompact", "PostCompact", "SubagentStart", "SubagentStop", "Interrupt",
                          "SessionEnd"));
  EXPECT_THAT(wired.changes.updated, ElementsAre("PreToolUse"));
  EXPECT_THAT(wired.changes.removed, ElementsAre("Notification"));

  // Wiring twice changes nothing.
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit again, internal::MergeHooks(wired.bytes, kExe));
  EXPECT_FALSE(again.changes.Changed());
  EXPECT_EQ(again.bytes, wired.bytes);

  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit unwired, internal::UnmergeHooks(wired.bytes));
  EXPECT_EQ(unwired.bytes, HookFixture("foreign.unwired.json"));
  EXPECT_THAT(unwired.changes.removed, ElementsAreArray(kSortedEvents));
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool remain, internal::HooksRemain(unwired.bytes));
  EXPECT_TRUE(remain);
}

TEST(HooksFileTest, EmptyInputsGetEveryEventSorted) {
  for (std::optional<std::string> current :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \n"), std::optional<std::string>("{}"),
        std::optional<std::string>(R"({"hooks":{}})")}) {
    SCOPED_TRACE(current.value_or("<none>"));
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit e, internal::MergeHooks(current, kExe));
    EXPECT_EQ(e.bytes, HookFixture("wired.json"));
    EXPECT_THAT(e.changes.added, ElementsAreArray(kEvents));
    EXPECT_THAT(e.changes.updated, IsEmpty());
    EXPECT_THAT(e.changes.removed, IsEmpty());
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit off, internal::UnmergeHooks(HookFixture("wired.json")));
  EXPECT_EQ(off.bytes, "{}\n");
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool remain, internal::HooksRemain(off.bytes));
  EXPECT_FALSE(remain);
  TOLVIN_ASSERT_OK_AND_ASSIGN(remain, internal::HooksRemain(std::nullopt));
  EXPECT_FALSE(remain);
}

TEST(HooksFileTest, ExecutableNeedingQuotes) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit e,
                              internal::MergeHooks(std::nullopt, "/home/a b/.tolvin/bin/tolvin"));
  EXPECT_THAT(e.bytes,
              HasSubstr(R"("command": "'/home/a b/.tolvin/bin/tolvin' hooks capture codex Stop")"));
  // A second wiring from another home rewrites every handler in place.
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit moved, internal::MergeHooks(e.bytes, kExe));
  EXPECT_THAT(moved.changes.updated, ElementsAreArray(kEvents));
  EXPECT_EQ(moved.bytes, HookFixture("wired.json"));
}

TEST(HooksFileTest, MalformedFilesAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"null", R"(codex: hooks.json is not a JSON object (got null))"},
      {"[1]", "codex: hooks.json is not a JSON object: "},
      {R"({"hooks":null})", R"(codex: hooks.json "hooks" is null, not an object)"},
      {R"({"hooks":[]})", R"(codex: hooks.json "hooks" is not an object: )"},
      {R"({"hooks":{"Stop":null}})", R"(codex: hooks.json hooks["Stop"] is null, not an array)"},
      {R"({"hooks":{"Stop":{}}})", R"(codex: hooks.json hooks["Stop"] is not an array: )"},
      {R"({"hooks":{"Stop":[null]}})", "codex: Stop: codex: hook group is null, not an object"},
      {R"({"hooks":{"Stop":[1]}})", "codex: Stop: codex: hook group is not an object: "},
      {R"({"hooks":{"Stop":[{"hooks":null}]}})",
       R"(codex: Stop: codex: hook group "hooks" is null, not an array)"},
      {R"({"hooks":{"Stop":[{"hooks":{}}]}})",
       R"(codex: Stop: codex: hook group "hooks" is not an array: )"},
      {R"({"hooks":{"Stop":[{"hooks":[null]}]}})",
       "codex: Stop: codex: hook handler is null, not an object"},
      {R"({"hooks":{"Stop":[{"hooks":[{"command":7}]}]}})",
       "codex: Stop: codex: hook handler is not an object: "},
      {R"({"hooks":{"Other":[{"hooks":[null]}]}})",
       "codex: Other: codex: hook handler is null, not an object"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    Result<hooks::Edit> e = internal::MergeHooks(text, kExe);
    ASSERT_FALSE(e.ok());
    EXPECT_THAT(e.status().message(), ::testing::StartsWith(message));
  }
  // A group without handlers is no fault and stays as it is.
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit e,
                              internal::MergeHooks(R"({"hooks":{"Stop":[{"x":1}]}})", kExe));
  EXPECT_THAT(e.bytes, HasSubstr("\"x\": 1"));
  EXPECT_THAT(e.changes.added, ElementsAreArray(kEvents));
}

// ---- The feature switch ----

struct SwitchCase {
  std::string name;
  std::optional<std::string> text;  // nullopt: no file.
  std::string added;                // The text after Add.
  bool add_changes;
  std::string removed;  // The text after Remove of the added text.
  bool remove_changes;
  bool enabled;  // Of the added text.
};

TEST(FeatureSwitchTest, AddAndRemoveKeepEveryOtherByte) {
  const std::string block(kBlock);
  const SwitchCase cases[] = {
      {"no file", std::nullopt, block, true, "", true, true},
      {"blank file", " \n", block + " \n", true, " \n", true, true},
      {"one key line", "model = \"m\"\n", "model = \"m\"\n\n" + block, true, "model = \"m\"\n",
       true, true},
      {"no final line feed", "model = \"m\"",
       "model = \"m\"\n\n" + block.substr(0, block.size() - 1), true, "model = \"m\"", true, true},
      {"mixed line ends", "a = 1\r\nb = 2\n",
       "a = 1\r\nb = 2\n\r\n[features]  # managed by tolvin\r\nhooks = true  # managed by "
       "tolvin\r\n",
       true, "a = 1\r\nb = 2\n", true, true},
      {"mixed line ends under a header", "[features]\r\nx = 1\n",
       "[features]\r\nhooks = true  # managed by tolvin\r\nx = 1\n", true, "[features]\r\nx = 1\n",
       true, true},
      {"a quote escaped in a string", "s = \"a\\\"b # c\"  # managed by tolvin\n[features]\n",
       "s = \"a\\\"b # c\"  # managed by tolvin\n[features]\nhooks = true  # managed by tolvin\n",
       true, "s = \"a\\\"b # c\"  # managed by tolvin\n[features]\n", true, true},
      {"other keys under [features]", "# mine\n[features]\nweb_search = true\n",
       "# mine\n[features]\nhooks = true  # managed by tolvin\nweb_search = true\n", true,
       "# mine\n[features]\nweb_search = true\n", true, true},
      {"odd spacing and a commented header", "a=1\n\n  [ features ]   # x\n\tk =  2\n[t]\nb=2\n",
       "a=1\n\n  [ features ]   # x\nhooks = true  # managed by tolvin\n\tk =  2\n[t]\nb=2\n", true,
       "a=1\n\n  [ features ]   # x\n\tk =  2\n[t]\nb=2\n", true, true},
      {"user turned hooks off", "[features]\nhooks = false\n", "[features]\nhooks = false\n", false,
       "[features]\nhooks = false\n", false, false},
      {"only the old name", "[features]\ncodex_hooks = true\n", "[features]\ncodex_hooks = true\n",
       false, "[features]\ncodex_hooks = true\n", false, true},
      {"the new name wins", "[features]\ncodex_hooks = true\nhooks = false\n",
       "[features]\ncodex_hooks = true\nhooks = false\n", false,
       "[features]\ncodex_hooks = true\nhooks = false\n", false, false},
      {"an unmarked switch stays", "[features]\nhooks = true\n", "[features]\nhooks = true\n",
       false, "[features]\nhooks = true\n", false, true},
      {"a quoted marker is no marker", "[features]\nhooks = true\nname = \"# managed by tolvin\"\n",
       "[features]\nhooks = true\nname = \"# managed by tolvin\"\n", false,
       "[features]\nhooks = true\nname = \"# managed by tolvin\"\n", false, true},
      {"a quoted header is no header", "title = \"[features] # managed by tolvin\"\n",
       "title = \"[features] # managed by tolvin\"\n\n" + block, true,
       "title = \"[features] # managed by tolvin\"\n", true, true},
      {"a header inside a literal string", "notes = '''\n[features]\n'''\n",
       "notes = '''\n[features]\n'''\n\n" + block, true, "notes = '''\n[features]\n'''\n", true,
       true},
      {"a header inside a basic string", "notes = \"\"\"\\\"\"\"\n[features]\n\"\"\"\n",
       "notes = \"\"\"\\\"\"\"\n[features]\n\"\"\"\n\n" + block, true,
       "notes = \"\"\"\\\"\"\"\n[features]\n\"\"\"\n", true, true},
      {"CRLF", "model = \"m\"\r\n[t]\r\n",
       "model = \"m\"\r\n[t]\r\n\r\n[features]  # managed by tolvin\r\nhooks = true  # managed by "
       "tolvin\r\n",
       true, "model = \"m\"\r\n[t]\r\n", true, true},
      {"a sub-table only", "[features.sub]\nx = 1\n", "[features.sub]\nx = 1\n", false,
       "[features.sub]\nx = 1\n", false, true},
      {"dotted keys only", "features.x = 1\n", "features.x = 1\n", false, "features.x = 1\n", false,
       true},
      {"an inline table", "features = { x = 1 }\n", "features = { x = 1 }\n", false,
       "features = { x = 1 }\n", false, true},
      {"the header's section ends at the next table",
       "[features]\n[features.sub]\nhooks = true  # managed by tolvin\n",
       "[features]\nhooks = true  # managed by tolvin\n[features.sub]\nhooks = true  # managed by "
       "tolvin\n",
       true, "[features]\n[features.sub]\nhooks = true  # managed by tolvin\n", true, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit add, internal::AddFeatureFlag(c.text));
    EXPECT_EQ(add.bytes, c.added);
    EXPECT_EQ(add.changes.Changed(), c.add_changes);
    if (c.add_changes) {
      EXPECT_THAT(add.changes.added, ElementsAre("features.hooks"));
    }
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit again, internal::AddFeatureFlag(add.bytes));
    EXPECT_FALSE(again.changes.Changed());
    TOLVIN_ASSERT_OK_AND_ASSIGN(internal::FeatureState state, internal::ParseFeatures(add.bytes));
    EXPECT_EQ(!state.flag_present || state.flag, c.enabled);
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit rm, internal::RemoveFeatureFlag(add.bytes));
    EXPECT_EQ(rm.bytes, c.removed);
    EXPECT_EQ(rm.changes.Changed(), c.remove_changes);
    if (c.remove_changes) {
      EXPECT_THAT(rm.changes.removed, ElementsAre("features.hooks"));
    }
  }
}

TEST(FeatureSwitchTest, MarkedHeaderStaysWhileItHoldsAnything) {
  const std::string marked = "model = \"m\"\n\n" + std::string(kBlock);
  const std::pair<std::string, std::string> cases[] = {
      {marked + "# mine\n", "model = \"m\"\n\n[features]  # managed by tolvin\n# mine\n"},
      {marked + "web_search = true\n",
       "model = \"m\"\n\n[features]  # managed by tolvin\nweb_search = true\n"},
      {marked + "\n  \n", "model = \"m\"\n\n  \n"},
      {marked + "[t]\nx = 1\n", "model = \"m\"\n[t]\nx = 1\n"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit rm, internal::RemoveFeatureFlag(text));
    EXPECT_EQ(rm.bytes, want);
  }
}

TEST(FeatureSwitchTest, InvalidFilesAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"[features\n", "codex: config.toml is not valid TOML: "},
      {"a = 1\na = 2\n", "codex: config.toml is not valid TOML: "},
      {"[features]\nhooks = \"yes\"\n",
       "codex: config.toml is not valid TOML: features.hooks is not a boolean"},
      {"[features]\ncodex_hooks = 1\n",
       "codex: config.toml is not valid TOML: features.codex_hooks is not a boolean"},
      {"features = 1\n", "codex: config.toml is not valid TOML: features is not a table"},
      {"[[features]]\nx = 1\n", "codex: config.toml is not valid TOML: features is not a table"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_THAT(internal::AddFeatureFlag(text), test::StatusIs(::testing::StartsWith(message)));
    EXPECT_THAT(internal::RemoveFeatureFlag(text), test::StatusIs(::testing::StartsWith(message)));
  }
}

TEST(FeatureSwitchTest, ArrayTableEndsTheSection) {
  // No TOML reader accepts a file with both, so only the line model sees it.
  internal::ConfigLines c =
      internal::SplitConfig("[features]\nhooks = true  # managed by tolvin\n[[features]]\nx = 1\n");
  EXPECT_EQ(internal::SectionEnd(c, 0), 2u);
  c = internal::SplitConfig("[features]\nx = '''\n[t]\n'''\n");
  EXPECT_THAT(c.in_string, ElementsAre(false, false, true, true, false));
  EXPECT_EQ(internal::SectionEnd(c, 0), 5u);
}

// ---- The adapter over real files ----

class WiringTest : public ::testing::Test {
 protected:
  WiringTest()
      : base_(fs::canonical(tmp_.path())),
        codex_(base_ / "codex"),
        hooks_(codex_ / "hooks.json"),
        config_(codex_ / "config.toml") {}

  Adapter Make(std::map<std::string, std::string> env = {},
               installmode::PlacementTier placement = installmode::PlacementTier::kUser) {
    env.try_emplace("HOME", (base_ / "home").string());
    env.try_emplace("CODEX_HOME", codex_.string());
    return Adapter(Options{
        .home = "/home/dev/.tolvin", .placement = placement, .env = test::MapEnv(std::move(env))});
  }

  test::TempDir tmp_;
  fs::path base_;
  fs::path codex_;
  fs::path hooks_;
  fs::path config_;
};

TEST_F(WiringTest, FreshWireTurnsTheSwitchOnAndUnwireTakesItAllOut) {
  Adapter a = Make();
  EXPECT_FALSE(WiredOk(a));
  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_EQ(r.path, hooks_.string());
  std::vector<std::string> added = kEvents;
  added.push_back("features.hooks");
  EXPECT_THAT(r.added, ElementsAreArray(added));
  EXPECT_THAT(r.updated, IsEmpty());
  EXPECT_EQ(r.note, kTrustNote);
  EXPECT_EQ(test::ReadFile(hooks_), HookFixture("wired.json"));
  EXPECT_EQ(test::ReadFile(config_), kBlock);
  EXPECT_TRUE(WiredOk(a));

  const ino_t hooks_inode = InodeOf(hooks_);
  const ino_t config_inode = InodeOf(config_);
  adapter::CaptureOutcome again = WireOk(a);
  EXPECT_FALSE(again.Changed());
  EXPECT_EQ(again.note, kTrustNote);
  EXPECT_EQ(InodeOf(hooks_), hooks_inode);
  EXPECT_EQ(InodeOf(config_), config_inode);

  adapter::CaptureOutcome off = UnwireOk(a);
  std::vector<std::string> removed = kSortedEvents;
  removed.push_back("features.hooks");
  EXPECT_THAT(off.removed, ElementsAreArray(removed));
  EXPECT_EQ(off.note, "");
  EXPECT_EQ(test::ReadFile(hooks_), "{}\n");
  EXPECT_EQ(test::ReadFile(config_), "");
  EXPECT_FALSE(WiredOk(a));
  EXPECT_FALSE(UnwireOk(a).Changed());
}

TEST_F(WiringTest, UserConfigKeptByteForByte) {
  const std::string config =
      "# my settings\nmodel = \"m\"   # fast\n\n[features]\nhooks = false\n\n[tui]\nx = 1\n";
  test::WriteFile(config_, config);
  Adapter a = Make();
  // The hooks go in; the user's switch stays off, and the install says so,
  // with the setting's file and line.
  adapter::CaptureOutcome r;
  EXPECT_THAT(a.Wire(Context::Background(), &r),
              test::StatusIs("codex: capture hooks are in place but switched off by the user: "
                             "hooks = false under [features] in " +
                             config_.string() +
                             ":5 \u2014 set it to true, or install again with --force to switch "
                             "it on"));
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_EQ(test::ReadFile(config_), config);
  EXPECT_FALSE(fs::exists(config_.string() + ".bak"));
  // Codex would not run the hooks: not wired.
  EXPECT_FALSE(WiredOk(a));
  UnwireOk(a);
  EXPECT_EQ(test::ReadFile(config_), config);
}

TEST_F(WiringTest, ForcedInstallSwitchesTheUsersFalseOnAndUninstallBackOff) {
  const struct {
    std::string name;
    std::string config;
  } cases[] = {
      {"hooks = false", "[features]\r\n  hooks=false # mine\r\nx = 1\r\n"},
      {"the old name", "[features]\ncodex_hooks = false\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(config_, c.config);
    Adapter a(Options{
        .home = "/home/dev/.tolvin",
        .env = test::MapEnv({{"HOME", (base_ / "home").string()}, {"CODEX_HOME", codex_.string()}}),
        .force = true});
    EXPECT_THAT(WireOk(a).added, ::testing::Contains("features.hooks"));
    EXPECT_TRUE(WiredOk(a));
    UnwireOk(a);
    EXPECT_EQ(test::ReadFile(config_), c.config);
  }
  // Set by dotted keys, there is no line to switch: refused, nothing written.
  test::WriteFile(config_, "features.hooks = false\n");
  Adapter a(Options{
      .home = "/home/dev/.tolvin",
      .env = test::MapEnv({{"HOME", (base_ / "home").string()}, {"CODEX_HOME", codex_.string()}}),
      .force = true});
  fs::remove(hooks_);
  adapter::CaptureOutcome r;
  EXPECT_THAT(a.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("cannot switch on hooks = false in config.toml")));
  EXPECT_FALSE(fs::exists(hooks_));
}

TEST_F(WiringTest, SwitchStaysWhileOthersHandlersRemain) {
  test::WriteFile(hooks_, HookFixture("foreign.json"));
  test::WriteFile(config_, "model = \"m\"\n");
  Adapter a = Make();
  WireOk(a);
  EXPECT_EQ(test::ReadFile(hooks_), HookFixture("foreign.wired.json"));
  EXPECT_EQ(test::ReadFile(hooks_.string() + ".bak"), HookFixture("foreign.json"));
  EXPECT_EQ(test::ReadFile(config_), "model = \"m\"\n\n" + std::string(kBlock));
  adapter::CaptureOutcome off = UnwireOk(a);
  EXPECT_THAT(off.removed, ElementsAreArray(kSortedEvents));
  EXPECT_EQ(test::ReadFile(hooks_), HookFixture("foreign.unwired.json"));
  EXPECT_EQ(test::ReadFile(config_), "model = \"m\"\n\n" + std::string(kBlock));

  // Once the others are gone too, the next unwire takes the switch out.
  test::WriteFile(hooks_, "\xEF\xBB\xBF{}\n");
  off = UnwireOk(a);
  EXPECT_THAT(off.removed, ElementsAre("features.hooks"));
  EXPECT_EQ(test::ReadFile(config_), "model = \"m\"\n");
}

TEST_F(WiringTest, ByteOrderMarkedHooksFileWithoutOwnHandlers) {
  // Nothing of ours to strip, so the hooks file is not rewritten; the check
  // for others' handlers reads it with its mark.
  const std::string foreign =
      "\xEF\xBB\xBF{\"hooks\":{\"Stop\":[{\"hooks\":[{\"type\":\"command\",\"command\":\"x\"}]}]}}";
  test::WriteFile(hooks_, foreign);
  test::WriteFile(config_, std::string(kBlock));
  Adapter a = Make();
  adapter::CaptureOutcome off = UnwireOk(a);
  EXPECT_FALSE(off.Changed());
  EXPECT_EQ(test::ReadFile(hooks_), foreign);
  EXPECT_EQ(test::ReadFile(config_), kBlock);
}

TEST_F(WiringTest, MalformedFilesAreLeftAlone) {
  Adapter a = Make();
  test::WriteFile(hooks_, R"({"hooks":null})");
  adapter::CaptureOutcome r;
  EXPECT_THAT(a.Wire(Context::Background(), &r),
              test::StatusIs(std::string(
                  R"(codex: merge hooks: codex: hooks.json "hooks" is null, not an object)")));
  EXPECT_FALSE(r.Changed());
  EXPECT_EQ(test::ReadFile(hooks_), R"({"hooks":null})");
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_THAT(
      a.Unwire(Context::Background(), &r),
      test::StatusIs(HasSubstr(R"(codex: strip hooks: codex: hooks.json "hooks" is null)")));
  EXPECT_THAT(a.Wired(Context::Background()), test::StatusIs(HasSubstr("is null, not an object")));

  // A config.toml that is not TOML beside a valid hooks file: both files
  // are checked before either is written, so neither changes.
  for (const std::optional<std::string>& hooks_file :
       {std::optional<std::string>(), std::optional<std::string>("{\"hooks\": {}}\n")}) {
    fs::remove(hooks_);
    if (hooks_file) test::WriteFile(hooks_, *hooks_file);
    test::WriteFile(config_, "[features\n");
    EXPECT_THAT(a.Wire(Context::Background(), &r),
                test::StatusIs(HasSubstr(
                    "codex: enable [features].hooks: codex: config.toml is not valid TOML: ")));
    EXPECT_FALSE(r.Changed());
    EXPECT_EQ(fs::exists(hooks_), hooks_file.has_value());
    if (hooks_file) {
      EXPECT_EQ(test::ReadFile(hooks_), *hooks_file);
    }
    EXPECT_FALSE(fs::exists(hooks_.string() + ".bak"));
    EXPECT_EQ(test::ReadFile(config_), "[features\n");
  }
  test::WriteFile(hooks_, HookFixture("wired.json"));
  EXPECT_THAT(a.Wired(Context::Background()),
              test::StatusIs(HasSubstr("codex: config.toml is not valid TOML: ")));
  EXPECT_THAT(a.Unwire(Context::Background(), &r),
              test::StatusIs(HasSubstr(
                  "codex: disable [features].hooks: codex: config.toml is not valid TOML: ")));
  EXPECT_FALSE(r.Changed());
  EXPECT_EQ(test::ReadFile(hooks_), HookFixture("wired.json"));
}

// A step that fails once hooks.json is written puts hooks.json back as it
// was: Codex is never left with handlers it was not told to run.
TEST_F(WiringTest, AFailedLaterStepPutsTheHooksFileBack) {
  fs::create_directories(codex_);
  test::WriteFile(hooks_, "{ \"hooks\": {} }");
  test::WriteFile(config_, "model = \"m\"\n");
  // config.toml's backup cannot be written: a directory stands at its name.
  fs::create_directory(config_.string() + ".bak");
  Adapter a = Make();
  adapter::CaptureOutcome r;
  EXPECT_THAT(a.Wire(Context::Background(), &r), test::StatusIs(HasSubstr("hooks: back up")));
  EXPECT_FALSE(r.Changed());
  EXPECT_EQ(test::ReadFile(hooks_), "{ \"hooks\": {} }");
  EXPECT_FALSE(fs::exists(hooks_.string() + ".bak"));
  EXPECT_EQ(test::ReadFile(config_), "model = \"m\"\n");

  // A config.toml linked out of the home is found before anything is written.
  fs::remove(config_.string() + ".bak");
  const test::TempDir outside;
  test::WriteFile(outside / "config.toml", "model = \"m\"\n");
  fs::remove(config_);
  fs::create_symlink(outside / "config.toml", config_);
  EXPECT_THAT(a.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("refusing to write through symlink")));
  EXPECT_EQ(test::ReadFile(hooks_), "{ \"hooks\": {} }");
  EXPECT_FALSE(fs::exists(hooks_.string() + ".bak"));
}

TEST_F(WiringTest, PathsAndDetection) {
  Adapter a = Make();
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string dir, a.ConfigDir());
  EXPECT_EQ(dir, codex_.string());
  Adapter by_home = Make({{"CODEX_HOME", ""}});
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string path, by_home.HooksPath());
  EXPECT_EQ(path, (base_ / "home/.codex/hooks.json").string());
  TOLVIN_ASSERT_OK_AND_ASSIGN(path, by_home.ConfigPath());
  EXPECT_EQ(path, (base_ / "home/.codex/config.toml").string());
  Adapter system = Make({}, installmode::PlacementTier::kSystem);
  TOLVIN_ASSERT_OK_AND_ASSIGN(path, system.HooksPath());
  EXPECT_EQ(path, "/etc/codex/hooks.json");
  EXPECT_EQ(system.TrustNote(), "");
  Adapter system_dir =
      Make({{"TOLVIN_CODEX_SYSTEM_DIR", "/srv/codex"}}, installmode::PlacementTier::kSystem);
  TOLVIN_ASSERT_OK_AND_ASSIGN(path, system_dir.HooksPath());
  EXPECT_EQ(path, "/srv/codex/hooks.json");

  Adapter none(Options{.home = "/h", .env = test::MapEnv({{"PATH", (base_ / "bin").string()}})});
  EXPECT_THAT(none.ConfigDir(), test::StatusIs(HasSubstr("codex: resolve home dir: ")));
  adapter::CaptureOutcome r;
  EXPECT_THAT(none.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("codex: resolve home dir: ")));

  // The directory alone, or the executable alone.
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool present, a.Detect(Context::Background()));
  EXPECT_FALSE(present);
  fs::create_directories(codex_);
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, a.Detect(Context::Background()));
  EXPECT_TRUE(present);
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, none.Detect(Context::Background()));
  EXPECT_FALSE(present);
  test::WriteFile(base_ / "bin" / "codex", "#!/bin/sh\n", 0755);
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, none.Detect(Context::Background()));
  EXPECT_TRUE(present);
}

TEST_F(WiringTest, SystemTierIsRootOwnedAndRefusesAFileOthersCanWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  fs::permissions(base_, fs::perms(0755));
  const fs::path dir = base_ / "etc-codex";
  const fs::path file = dir / "hooks.json";
  Adapter a =
      Make({{"TOLVIN_CODEX_SYSTEM_DIR", dir.string()}}, installmode::PlacementTier::kSystem);

  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_EQ(r.path, file.string());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_EQ(r.note, "");
  EXPECT_EQ(test::ReadFile(file), HookFixture("wired.system.json"));
  EXPECT_EQ(test::ModeOf(file), 0644u);
  EXPECT_EQ(test::ModeOf(dir), 0755u);
  // The user's config.toml is read, never written, from the system tier.
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_TRUE(WiredOk(a));
  EXPECT_FALSE(WireOk(a).Changed());

  // A file someone else could have written is not merged into.
  fs::permissions(file, fs::perms(0664));
  const std::string before = test::ReadFile(file);
  EXPECT_FALSE(WiredOk(a));
  EXPECT_THAT(a.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("codex: refuse " + file.string() +
                                       ": not a regular file owned by root that only root can "
                                       "write (mode 0664, owner uid 0)")));
  EXPECT_FALSE(r.Changed());
  EXPECT_EQ(test::ReadFile(file), before);
  EXPECT_EQ(test::ModeOf(file), 0664u);
  ASSERT_EQ(::chown(file.c_str(), 1234, 0), 0);
  fs::permissions(file, fs::perms(0644));
  EXPECT_THAT(a.Wire(Context::Background(), &r), test::StatusIs(HasSubstr("owner uid 1234")));
  // Nor is it rewritten as root's when our handlers are taken out.
  EXPECT_THAT(a.Unwire(Context::Background(), &r),
              test::StatusIs(HasSubstr("owned by uid 1234, not root")));
  EXPECT_EQ(test::ReadFile(file), before);
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);

  // Unwire takes our handlers out and leaves a root-owned 0644 file.
  EXPECT_THAT(UnwireOk(a).removed, ElementsAreArray(kSortedEvents));
  EXPECT_EQ(test::ReadFile(file), "{}\n");
  EXPECT_EQ(test::ModeOf(file), 0644u);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_FALSE(fs::exists(config_));

  // The user's switch counts in the system tier too.
  WireOk(a);
  EXPECT_TRUE(WiredOk(a));
  TOLVIN_ASSERT_OK_AND_ASSIGN(adapter::WiringState state, a.Inspect(Context::Background()));
  EXPECT_TRUE(state.wired);
  EXPECT_EQ(state.problem, "");
  test::WriteFile(config_, "[features]\nhooks = false\n");
  EXPECT_FALSE(WiredOk(a));
  TOLVIN_ASSERT_OK_AND_ASSIGN(state, a.Inspect(Context::Background()));
  EXPECT_TRUE(state.wired);
  EXPECT_THAT(state.problem, HasSubstr("Codex's hooks are turned off"));
}

// ---- Codex's trust in our handlers ----

class TrustWiringTest : public WiringTest {
 protected:
  Adapter MakeAt(std::string home, bool record_trust) {
    return Adapter(Options{
        .home = std::move(home),
        .env = test::MapEnv({{"HOME", (base_ / "home").string()}, {"CODEX_HOME", codex_.string()}}),
        .record_trust = record_trust});
  }
  std::string Problem(const Adapter& a) {
    Result<adapter::WiringState> s = a.Inspect(Context::Background());
    EXPECT_THAT(s, test::IsOk());
    if (!s.ok()) return "<error>";
    EXPECT_TRUE(s->wired);
    return s->problem;
  }
  std::string TrustedHash(const std::string& event) {
    auto trust = internal::ParseTrust(test::ReadFile(config_));
    EXPECT_THAT(trust, test::IsOk());
    auto it = trust->find(hooks_.string() + ":" + internal::SnakeEvent(event) + ":0:0");
    return it == trust->end() ? "" : it->second.trusted_hash.value_or("");
  }
};

TEST_F(TrustWiringTest, InstallTrustsOurHandlersAndUninstallTakesExactlyThatOut) {
  const std::string config = "# mine\nmodel = \"m\"\n";
  test::WriteFile(config_, config);
  Adapter a = MakeAt("/home/dev/.tolvin", true);
  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_EQ(r.note, "Codex trust recorded for tolvin's 12 hooks in " + config_.string());
  EXPECT_EQ(TrustedHash("SessionEnd"),
            internal::HandlerHash("session_end",
                                  "/home/dev/.tolvin/bin/tolvin hooks capture codex SessionEnd", 3,
                                  std::nullopt));
  EXPECT_EQ(Problem(a), "");
  EXPECT_EQ(WireOk(a).note, "");

  // The daemon's re-wiring records nothing: a trust the user revoked stays
  // revoked, and is reported.
  Adapter daemon = MakeAt("/home/dev/.tolvin", false);
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit revoked,
                              internal::ForgetTrust(test::ReadFile(config_), hooks_.string()));
  test::WriteFile(config_, revoked.bytes);
  WireOk(daemon);
  EXPECT_EQ(TrustedHash("Stop"), "");
  EXPECT_EQ(Problem(daemon),
            "Codex will not run 12 of 12 hooks: 12 not trusted — run `tolvin hooks install` "
            "to trust them");
  // An explicit install records it again.
  WireOk(a);
  EXPECT_EQ(Problem(a), "");

  UnwireOk(a);
  EXPECT_EQ(test::ReadFile(config_), config);
  EXPECT_EQ(test::ReadFile(hooks_), "{}\n");
}

TEST_F(TrustWiringTest, AChangedHandlerShowsAsTrustedUnderAnotherHash) {
  WireOk(MakeAt("/home/dev/.tolvin", true));
  // The handlers now run another program, placed without the user's say.
  Adapter moved = MakeAt("/opt/tolvin", false);
  WireOk(moved);
  EXPECT_EQ(Problem(moved),
            "Codex will not run 12 of 12 hooks: 12 trusted under another hash (tolvin's handler "
            "changed since) — run `tolvin hooks install` to trust them");
  Adapter installed = MakeAt("/opt/tolvin", true);
  EXPECT_EQ(WireOk(installed).note,
            "Codex trust recorded for tolvin's 12 hooks in " + config_.string());
  EXPECT_EQ(Problem(installed), "");
  UnwireOk(installed);
  EXPECT_EQ(test::ReadFile(config_), "");
}

TEST_F(TrustWiringTest, KeysNameTheHooksFileAsCodexDoes) {
  // Codex resolves the links of a CODEX_HOME it is given...
  fs::create_directories(codex_);
  fs::create_directory_symlink(codex_, base_ / "link");
  Adapter linked(Options{.home = "/home/dev/.tolvin",
                         .env = test::MapEnv({{"HOME", (base_ / "home").string()},
                                              {"CODEX_HOME", (base_ / "link").string()}}),
                         .record_trust = true});
  WireOk(linked);
  EXPECT_NE(TrustedHash("Stop"), "");
  EXPECT_EQ(Problem(linked), "");
  UnwireOk(linked);
  EXPECT_EQ(test::ReadFile(config_), "");

  // ... and takes "$HOME/.codex" as it stands.
  fs::create_directories(base_ / "real-home");
  fs::create_directory_symlink(base_ / "real-home", base_ / "home");
  Adapter by_home(Options{.home = "/home/dev/.tolvin",
                          .env = test::MapEnv({{"HOME", (base_ / "home").string()}}),
                          .record_trust = true});
  WireOk(by_home);
  EXPECT_THAT(
      test::ReadFile(base_ / "real-home/.codex/config.toml"),
      HasSubstr("[hooks.state.\"" + (base_ / "home/.codex/hooks.json").string() + ":stop:0:0\"]"));
  EXPECT_EQ(Problem(by_home), "");
}

TEST_F(TrustWiringTest, HooksTurnedOffAndTrustThatCannotBeRecorded) {
  test::WriteFile(config_, "[features]\nhooks = false\n");
  Adapter a = MakeAt("/home/dev/.tolvin", true);
  adapter::CaptureOutcome off;
  EXPECT_THAT(a.Wire(Context::Background(), &off),
              test::StatusIs(HasSubstr("switched off by the user")));
  EXPECT_EQ(Problem(a), "Codex's hooks are turned off (hooks = false under [features] in " +
                            config_.string() + ") — set it to true");

  test::WriteFile(config_, "hooks = { state = {} }\n");
  adapter::CaptureOutcome r;
  EXPECT_THAT(
      a.Wire(Context::Background(), &r),
      test::StatusIs(AllOf(
          HasSubstr("codex: record trust in " + config_.string() + ": codex: cannot record trust"),
          HasSubstr(" — trust tolvin's hooks in Codex's /hooks screen to activate capture"))));
  // The switch went in before; no trust table did.
  EXPECT_THAT(test::ReadFile(config_), Not(HasSubstr("[hooks.state.")));
}

}  // namespace
}  // namespace tolvin::codex

namespace tolvin::codex {
namespace {

// Whatever the user's config.toml looks like, an install keeps its exact
// bytes in config.toml.bak, changes only the lines it owns, and the
// uninstall gives the file back byte for byte.
TEST_F(TrustWiringTest, UsersConfigComesBackByteForByte) {
  const std::string stop_key = hooks_.string() + ":stop:0:0";
  const struct {
    std::string name;
    std::string config;
  } cases[] = {
      {"no final line feed", "model = \"m\""},
      {"mixed line ends", "# mine\r\nmodel = \"m\"\n[tui]\r\nx = 1\n"},
      {"CR LF without a final line end", "a = 1\r\nb = 2"},
      {"a byte-order mark", "\xEF\xBB\xBFmodel = \"m\"\n"},
      {"a features table of the user's", "[features]\r\nweb_search = true\r\n"},
      {"non-ASCII inside strings and comments", "name = \"\xC3\xA9t\xC3\xA9\"  # \xC3\xBC\n"},
      {"the user switched one of our hooks off",
       "[hooks.state.\"" + stop_key + "\"]\nenabled = false  # not this one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(codex_);
    fs::create_directories(codex_);
    test::WriteFile(config_, c.config);
    Adapter a = MakeAt("/home/dev/.tolvin", true);
    adapter::CaptureOutcome r = WireOk(a);
    EXPECT_EQ(test::ReadFile(config_.string() + ".bak"), c.config);
    if (c.config.find("enabled = false") != std::string::npos) {
      EXPECT_THAT(r.note, HasSubstr("switched off by the user"));
      EXPECT_THAT(test::ReadFile(config_), HasSubstr("enabled = false  # not this one\n"));
      EXPECT_EQ(TrustedHash("Stop"), "");
    } else {
      EXPECT_EQ(Problem(a), "");
    }
    if (c.config.starts_with("\xEF\xBB\xBF")) {
      EXPECT_TRUE(test::ReadFile(config_).starts_with("\xEF\xBB\xBF"));
    }
    UnwireOk(a);
    EXPECT_EQ(test::ReadFile(config_), c.config);
  }
}

// A hooks file whose path holds a double quote: the trust keys carry it
// escaped, and the tables are still found, and taken out, by their keys.
TEST_F(TrustWiringTest, AQuoteInTheHooksFilesPath) {
  const fs::path dir = base_ / "co\"dex #1";
  fs::create_directories(dir);
  const std::string config = "model = \"m\"\n";
  test::WriteFile(dir / "config.toml", config);
  Adapter a(Options{
      .home = "/home/dev/.tolvin",
      .env = test::MapEnv({{"HOME", (base_ / "home").string()}, {"CODEX_HOME", dir.string()}}),
      .record_trust = true});
  WireOk(a);
  EXPECT_THAT(test::ReadFile(dir / "config.toml"), HasSubstr("co\\\"dex #1/hooks.json:stop:0:0"));
  UnwireOk(a);
  EXPECT_EQ(test::ReadFile(dir / "config.toml"), config);
  // A second install finds nothing of the first in its way.
  adapter::CaptureOutcome again = WireOk(a);
  EXPECT_THAT(again.note, HasSubstr("Codex trust recorded for tolvin's 12 hooks"));
  UnwireOk(a);
  EXPECT_EQ(test::ReadFile(dir / "config.toml"), config);
}

// TOML allows only ASCII outside strings and comments; such a file is
// refused before the TOML reader sees it, by every reader of config.toml.
TEST_F(TrustWiringTest, NonAsciiOutsideStringsIsRefusedBeforeParsing) {
  for (const std::string config :
       {"\xC3\xA9 = 1\n", "mod\xC3\xA8le = \"o3\"\n", "[t\xC3\xA9]\n", "a = 1 \xC2\xA0\n"}) {
    SCOPED_TRACE(config);
    for (const auto& result :
         {internal::ParseFeatures(config).status(), internal::ParseTrust(config).status(),
          internal::AddFeatureFlag(config).status(), internal::RemoveFeatureFlag(config).status(),
          internal::RecordTrust(config, {}).status(),
          internal::ForgetTrust(config, hooks_.string()).status()}) {
      EXPECT_THAT(result, test::StatusIs(HasSubstr("codex: config.toml is not valid TOML: a "
                                                   "character outside the ASCII range stands "
                                                   "outside a string or comment (line 1")));
    }
    fs::remove_all(codex_);
    fs::create_directories(codex_);
    test::WriteFile(config_, config);
    Adapter a = MakeAt("/home/dev/.tolvin", true);
    adapter::CaptureOutcome r;
    EXPECT_THAT(a.Wire(Context::Background(), &r), test::StatusIs(HasSubstr("ASCII")));
    EXPECT_FALSE(fs::exists(hooks_));
    EXPECT_EQ(test::ReadFile(config_), config);
    test::WriteFile(hooks_, HookFixture("wired.json"));
    EXPECT_THAT(a.Inspect(Context::Background()), test::StatusIs(HasSubstr("ASCII")));
  }
}

}  // namespace
}  // namespace tolvin::codex
