// Wiring the Copilot CLI's capture hooks: the hook file of this program's own
// in the user's Copilot hooks directory and in the machine-wide policy
// directory, both in scratch directories.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "platform/osfs/osfs.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "testing/wiring_calls.h"
#include "tools/copilot/adapter.h"
#include "tools/hooks/hooks.h"

namespace tolvin::copilot {
namespace {

using test::UnwireOk;
using test::WiredOk;
using test::WireOk;

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<std::string> kEvents = {
    "sessionStart", "userPromptSubmitted", "preToolUse",   "postToolUse", "postToolUseFailure",
    "agentStop",    "subagentStart",       "subagentStop", "sessionEnd",  "preCompact"};

// The whole user file for the program home /home/u/.tolvin.
constexpr std::string_view kGolden = R"(
{
  "version": 1,
  "hooks": {
    "agentStop": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot agentStop",
        "timeoutSec": 5
      }
    ],
    "postToolUse": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot postToolUse",
        "timeoutSec": 5
      }
    ],
    "postToolUseFailure": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot postToolUseFailure",
        "timeoutSec": 5
      }
    ],
    "preCompact": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot preCompact",
        "timeoutSec": 5
      }
    ],
    "preToolUse": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot preToolUse",
        "timeoutSec": 5
      }
    ],
    "sessionEnd": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot sessionEnd",
        "timeoutSec": 5
      }
    ],
    "sessionStart": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot sessionStart",
        "timeoutSec": 5
      }
    ],
    "subagentStart": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot subagentStart",
        "timeoutSec": 5
      }
    ],
    "subagentStop": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot subagentStop",
        "timeoutSec": 5
      }
    ],
    "userPromptSubmitted": [
      {
        "type": "command",
        "bash": "/home/u/.tolvin/bin/tolvin hooks capture copilot userPromptSubmitted",
        "timeoutSec": 5
      }
    ]
  }
}
)";

std::string Golden() { return std::string(kGolden.substr(1)); }

// Each event's handlers, each as its members' raw JSON.
using Handler = std::map<std::string, json::RawValue>;
struct HookFileJson {
  int version = 0;
  std::map<std::string, std::vector<Handler>> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("version", &HookFileJson::version),
                        json::Field("hooks", &HookFileJson::hooks));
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
               std::string home = "/home/u/.tolvin") {
    env.try_emplace("HOME", user_.string());
    env.try_emplace("PATH", (base_ / "no-bin").string());
    return Adapter(Options{.home = std::move(home),
                           .placement = placement,
                           .env = test::MapEnv(std::move(env)),
                           .system_root = base_.string()});
  }

  test::TempDir tmp_;
  fs::path base_ = fs::canonical(tmp_.path());
  fs::path user_ = base_ / "user";
  fs::path hooks_dir_ = user_ / ".copilot" / "hooks";
  fs::path file_ = hooks_dir_ / "tolvin.json";
  fs::path policy_dir_ = base_ / "etc" / "github-copilot" / "policy.d";
};

// The user's own hook file linked in at this program's name (a dotfile
// repository in the home): the install writes through the link with the
// user's bytes set aside, and the uninstall gives them back there; the link
// stays.
TEST_F(WiringTest, LinkedHookFileOfTheUserIsGivenBack) {
  const fs::path target = user_ / "dotfiles" / "copilot-hooks.json";
  const std::string theirs = "{\"version\": 1, \"hooks\": {}}\n";
  test::WriteFile(target, theirs, 0644);
  fs::create_directories(hooks_dir_);
  fs::create_symlink(target, file_);
  Adapter a = Make();
  test::WireOk(a);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_THAT(test::ReadFile(target), HasSubstr("hooks capture copilot"));
  EXPECT_TRUE(test::WiredOk(a));
  test::UnwireOk(a);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(target), theirs);
  EXPECT_FALSE(fs::exists(target.string() + ".bak"));
}

TEST_F(WiringTest, PathsFollowTheVariablesAtEachCall) {
  EXPECT_EQ(Make().HookFilePath().value_or(""), file_.string());
  EXPECT_EQ(Make({{"COPILOT_HOME", (base_ / "cp").string()}}).HookFilePath().value_or(""),
            (base_ / "cp" / "hooks" / "tolvin.json").string());
  // An empty variable counts as unset.
  EXPECT_EQ(Make({{"COPILOT_HOME", ""}}).HookFilePath().value_or(""), file_.string());
  // The system tier needs no home directory.
  Adapter system(
      Options{.placement = installmode::PlacementTier::kSystem, .env = test::MapEnv({})});
  EXPECT_EQ(system.HookFilePath().value_or(""), "/etc/github-copilot/policy.d/zz-tolvin.json");
}

// The whole file, byte for byte: ten events in byte order, one handler each.
TEST_F(WiringTest, UserFileIsExact) {
  adapter::CaptureOutcome r = WireOk(Make());
  EXPECT_EQ(r.path, file_.string());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_THAT(r.updated, IsEmpty());
  EXPECT_EQ(test::ReadFile(file_), Golden());
  EXPECT_EQ(test::ModeOf(hooks_dir_), 0700u);
  EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
}

// Each handler is one shell command line ("bash"), never "exec" and
// "args": Copilot CLI before 1.0.55 rejects such an entry and runs nothing.
// The executable is quoted when the shell would split or expand it.
TEST_F(WiringTest, HandlerIsOneCommandLine) {
  struct Case {
    std::string home;
    std::string executable;  // As the line spells it.
  };
  const Case cases[] = {
      {"/home/u/.tolvin", "/home/u/.tolvin/bin/tolvin"},
      {"/home/a-b_c.d+e/.tolvin", "/home/a-b_c.d+e/.tolvin/bin/tolvin"},
      {"/home/my tools/.tolvin", "'/home/my tools/.tolvin/bin/tolvin'"},
      {"/home/it's/.tolvin", "'/home/it'\\''s/.tolvin/bin/tolvin'"},
      {"/home/$x;`y`/.tolvin", "'/home/$x;`y`/.tolvin/bin/tolvin'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    fs::remove_all(hooks_dir_);
    WireOk(Make({}, installmode::PlacementTier::kUser, c.home));
    HookFileJson doc;
    ASSERT_THAT(json::Decode(test::ReadFile(file_), &doc), test::IsOk());
    EXPECT_EQ(doc.version, 1);
    ASSERT_EQ(doc.hooks.size(), kEvents.size());
    for (const std::string& event : kEvents) {
      SCOPED_TRACE(event);
      ASSERT_EQ(doc.hooks[event].size(), 1u);
      const Handler& h = doc.hooks[event][0];
      std::string line;
      ASSERT_THAT(json::Decode(h.at("bash").text(), &line), test::IsOk());
      EXPECT_EQ(line, c.executable + " hooks capture copilot " + event);
      const std::vector<std::string> words = hooks::SplitArgs(line);
      EXPECT_EQ(words, (std::vector<std::string>{c.home + "/bin/tolvin", "hooks", "capture",
                                                 "copilot", event}));
      EXPECT_EQ(h.at("type").text(), "\"command\"");
      EXPECT_EQ(h.at("timeoutSec").text(), "5");
      EXPECT_EQ(h.size(), 3u);
    }
  }
}

// Set, idempotent, unset: the user's own hook files beside ours are never
// touched, and unwiring leaves the directory as it was less our file.
TEST_F(WiringTest, SetIdempotentUnset) {
  const std::string theirs = "{\"version\": 1, \"hooks\": {\"preToolUse\": []}}\r\n";
  test::WriteFile(hooks_dir_ / "mine.json", theirs, 0640);
  Adapter a = Make();
  EXPECT_FALSE(WiredOk(a));

  WireOk(a);
  EXPECT_TRUE(WiredOk(a));
  const ino_t inode = InodeOf(file_);
  adapter::CaptureOutcome again = WireOk(a);
  EXPECT_EQ(again.path, file_.string());
  EXPECT_FALSE(again.Changed());
  EXPECT_EQ(InodeOf(file_), inode);

  // A file changed by hand is put right; what the hand wrote (running
  // nothing of this program's) is the user's and comes back at removal.
  test::WriteFile(file_, "{}\n");
  EXPECT_FALSE(WiredOk(a));
  adapter::CaptureOutcome fixed = WireOk(a);
  EXPECT_THAT(fixed.updated, ElementsAreArray(kEvents));
  EXPECT_THAT(fixed.added, IsEmpty());
  EXPECT_EQ(test::ReadFile(file_), Golden());

  adapter::CaptureOutcome off = UnwireOk(a);
  EXPECT_EQ(off.path, file_.string());
  EXPECT_THAT(off.removed, ElementsAreArray(kEvents));
  EXPECT_EQ(test::ReadFile(file_), "{}\n");
  EXPECT_FALSE(WiredOk(a));
  fs::remove(file_);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(hooks_dir_)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"mine.json"});
  EXPECT_EQ(test::ReadFile(hooks_dir_ / "mine.json"), theirs);
  EXPECT_EQ(test::ModeOf(hooks_dir_ / "mine.json"), 0640u);
  // Nothing left to take out.
  EXPECT_FALSE(UnwireOk(a).Changed());
}

TEST_F(WiringTest, NoHomeDirectory) {
  Adapter none(Options{.home = "/h", .env = test::MapEnv({})});
  adapter::CaptureOutcome r{.path = "stale"};
  const auto no_home = test::StatusIs(HasSubstr("copilot: resolve home dir: "));
  EXPECT_THAT(none.Wire(Context::Background(), &r), no_home);
  EXPECT_EQ(r.path, "");
  EXPECT_THAT(none.Unwire(Context::Background(), &r), no_home);
  EXPECT_THAT(none.Wired(Context::Background()), no_home);
  EXPECT_THAT(none.Detect(Context::Background()), no_home);
}

TEST_F(WiringTest, Detect) {
  Adapter a = Make({{"PATH", (base_ / "bin").string()}});
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool present, a.Detect(Context::Background()));
  EXPECT_FALSE(present);
  test::WriteFile(base_ / "bin" / "copilot", "#!/bin/sh\n", 0755);
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, a.Detect(Context::Background()));
  EXPECT_TRUE(present);

  Adapter b = Make({{"COPILOT_HOME", (base_ / "cp").string()}});
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, b.Detect(Context::Background()));
  EXPECT_FALSE(present);
  fs::create_directories(base_ / "cp");
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, b.Detect(Context::Background()));
  EXPECT_TRUE(present);
}

// The machine-wide policy file: the same document with the machine-wide
// executable whatever the home, root-owned 0644, beside the
// administrator's own policy files, which stay as they were.
TEST_F(WiringTest, PolicyFileIsExactAndRootOwned) {
  Adapter a = Make({}, installmode::PlacementTier::kSystem, "/home/u/.tolvin");
  std::string want = Golden();
  for (std::size_t p; (p = want.find("/home/u/.tolvin/bin/tolvin")) != std::string::npos;) {
    want.replace(p, std::string_view("/home/u/.tolvin/bin/tolvin").size(), "/usr/local/bin/tolvin");
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string content, a.HookFileContent());
  EXPECT_EQ(content, want);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  fs::permissions(tmp_.path(), fs::perms(0755));
  fs::create_directories(policy_dir_);
  for (fs::path p = policy_dir_; p != base_; p = p.parent_path()) {
    fs::permissions(p, fs::perms(0755));
  }
  const std::string org = "{\"version\": 1, \"hooks\": {}}\n";
  test::WriteFile(policy_dir_ / "00-org.json", org, 0644);

  adapter::CaptureOutcome r = WireOk(a);
  const fs::path file = policy_dir_ / "zz-tolvin.json";
  EXPECT_EQ(r.path, file.string());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_EQ(test::ReadFile(file), want);
  EXPECT_EQ(test::ModeOf(file), 0644u);
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool ok, osfs::ManagedFileOK(file));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(WiredOk(a));
  const ino_t inode = InodeOf(file);
  EXPECT_FALSE(WireOk(a).Changed());
  EXPECT_EQ(InodeOf(file), inode);
  EXPECT_FALSE(fs::exists(file_));

  // A policy file others could write is not one the CLI trusts: rewritten.
  fs::permissions(file, fs::perms(0664));
  EXPECT_FALSE(WiredOk(a));
  EXPECT_THAT(WireOk(a).updated, ElementsAreArray(kEvents));
  TOLVIN_ASSERT_OK_AND_ASSIGN(ok, osfs::ManagedFileOK(file));
  EXPECT_TRUE(ok);

  EXPECT_THAT(UnwireOk(a).removed, ElementsAreArray(kEvents));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(test::ReadFile(policy_dir_ / "00-org.json"), org);
  EXPECT_FALSE(UnwireOk(a).Changed());
}

}  // namespace
}  // namespace tolvin::copilot
