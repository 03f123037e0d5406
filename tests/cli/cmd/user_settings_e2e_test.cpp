// The built binary against tools' settings that the user wrote: a setting of
// theirs that keeps every hook off is reported with its file and line (and
// switched on only when asked), and the uninstall gives every file back
// byte for byte.
//
// Each run has a scratch HOME of its own; nothing reaches the real /etc or
// a real home.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class UserSettingsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fs::exists("/etc/tolvin/managed.yaml") || fs::exists("/etc/tolvin/install-system")) {
      GTEST_SKIP() << "this machine carries a managed tolvin install";
    }
    fs::create_directories(home_ / ".tolvin/bin");
    // The program the hooks run, so that the status judges the tools alone.
    fs::copy_file(test::TolvinBinary(), home_ / ".tolvin/bin/tolvin");
  }
  test::RunResult Tolvin(std::vector<std::string> args) {
    std::map<std::string, std::string> env = test::ToolsUnderHomeEnv(home_ / ".tolvin", home_);
    std::erase_if(env, [](const auto& kv) { return kv.second.empty(); });
    test::RunOptions o;
    o.args = std::move(args);
    o.env = std::move(env);
    o.clear_env = true;
    o.cwd = tmp_.path();
    o.timeout = std::chrono::seconds(60);
    return test::RunTolvin(o);
  }

  test::TempDir tmp_;
  fs::path home_ = tmp_ / "home";
};

TEST_F(UserSettingsE2ETest, HooksSwitchedOffByTheUserFailTheInstallUnlessForced) {
  const fs::path config = home_ / ".codex/config.toml";
  const fs::path settings = home_ / ".config/Code/User/settings.json";
  const std::string config_text = "model = \"m\"\r\n[features]\r\nhooks = false  # not now\r\n";
  const std::string settings_text = "{\n  // mine\n  \"chat.useHooks\": false\n}";
  test::WriteFile(config, config_text);
  test::WriteFile(settings, settings_text);

  test::RunResult r = Tolvin({"hooks", "install"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, AllOf(HasSubstr("switched off by the user: hooks = false under [features] "
                                     "in " +
                                     config.string() + ":3"),
                           HasSubstr("switched off by the user: \"chat.useHooks\": false in " +
                                     settings.string() + ":3")));
  EXPECT_THAT(r.err, HasSubstr("2 tool(s) failed to wire"));
  // The hooks are in; the user's lines are as they were.
  EXPECT_TRUE(test::ReadFile(config).starts_with(config_text));
  EXPECT_TRUE(test::ReadFile(settings).starts_with("{\n  // mine\n  \"chat.useHooks\": false,\n"));
  r = Tolvin({"hooks", "status"});
  EXPECT_THAT(r.out, HasSubstr("Codex's hooks are turned off"));

  r = Tolvin({"hooks", "install", "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  r = Tolvin({"hooks", "status"});
  EXPECT_THAT(r.out, Not(HasSubstr("turned off")));

  r = Tolvin({"hooks", "uninstall"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(test::ReadFile(config), config_text);
  EXPECT_EQ(test::ReadFile(settings), settings_text);
}

// A value nested thousands of levels deep is no settings file anyone wrote:
// each tool's file is refused before it is edited, and stays as it was.
TEST_F(UserSettingsE2ETest, DeeplyNestedFilesAreRefusedAndKept) {
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  const std::map<fs::path, std::string> files = {
      {home_ / ".claude/settings.json", "{\"x\": " + deep + "}\n"},
      {home_ / ".codex/hooks.json", "{\"hooks\": {}, \"x\": " + deep + "}\n"},
      {home_ / ".cursor/hooks.json", "{\"version\": 1, \"x\": " + deep + "}\n"},
      {home_ / ".config/Code/User/settings.json", "{\"x\": " + deep + "}\n"},
  };
  for (const auto& [path, text] : files) test::WriteFile(path, text);
  test::RunResult r = Tolvin({"hooks", "install"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("nested more than 128 levels deep"));
  EXPECT_THAT(r.err, HasSubstr("4 tool(s) failed to wire"));
  for (const auto& [path, text] : files) {
    EXPECT_EQ(test::ReadFile(path), text) << path;
    EXPECT_FALSE(fs::exists(path.string() + ".bak")) << path;
  }
}

}  // namespace
}  // namespace tolvin::cmd
