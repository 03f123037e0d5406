/*
 * Runs the hook install, uninstall and status commands against a scratch machine and checks their
 * reports, exit codes and the files they leave. The fixture builds the directory tree and points
 * the operation slots at it; a test shapes its scenario by changing a fixture field or replacing a
 * slot before it calls a command. State passes between calls on disk: marker files name the placed
 * tier and the tools' own settings files hold the wiring, so the order of calls within a test
 * matters. The last test drives the built binary in an isolated environment instead, where no slot
 * can be replaced.
 */
#include "cli/cmd/hooks.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "cli/cmd/ops.h"
#include "cli/installid/installid.h"
#include "log/log.h"
#include "sandbox_tools.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

namespace fs = std::filesystem;
namespace im = installmode;
using im::PlacementTier;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The slugs of `tools`, in catalog order.
std::vector<std::string> HookSlugs(const Tools& tools) {
  // Each slug is copied into a string of its own, so the list stays valid after the tools are
  // gone; callers such as MachineWide() pass a temporary.
  std::vector<std::string> out;
  for (const auto& t : tools) out.emplace_back(t->slug());
  return out;
}

// The tools of registry entries.
Tools ToolsOf(std::vector<registry::RegisteredTool> registered) {
  Tools out;
  // The vector is taken by value, so moving the tools out empties only this function's own copy.
  for (registry::RegisteredTool& t : registered) out.push_back(std::move(t.tool));
  return out;
}

// One status row per slug: "    <mark> <slug padded>  <state>\n".
std::string RowsOf(const std::vector<std::string>& slugs, std::string_view state,
                   std::string_view mark = "✓") {
  std::string out;
  // The slug is padded to 12 columns and followed by one more space: "codex" gets seven spaces of
  // padding, so eight stand before the state. A slug longer than 12 would not be cut, only push
  // its state to the right.
  for (const std::string& slug : slugs) out += fmt::format("    {} {:<12} {}\n", mark, slug, state);
  return out;
}

// A user's machine in a scratch tree: the user's home with its tolvin home,
// the machine-wide configuration home standing for /etc/tolvin, and the
// tools' machine-wide files, all reached through the operation slots.
class HooksTest : public ::testing::Test {
 protected:
  // The initialisers build on one another (tmp_, then the homes, then the sandbox), which works
  // because the members are declared in that same order. PATH names a missing directory, so a
  // lookup through this environment finds none of the programs of the machine running the tests.
  HooksTest()
      : user_home_(tmp_ / "home" / "alice"),
        home_(user_home_ / ".tolvin"),
        system_home_(tmp_ / "etc" / "tolvin"),
        sandbox_(tmp_ / "sysroot",
                 test::MapEnv({{"HOME", user_home_.string()}, {"PATH", "/nonexistent"}})) {
    fs::create_directories(user_home_);
    // The program the user-tier hooks run, as an install leaves it.
    fs::create_directories(home_);
    // The mode is set in a step of its own because create_directories takes no mode and leaves it
    // to the umask.
    fs::permissions(home_, fs::perms(0700));
    // An empty file is enough for status to count the hooks as able to run;
    // StatusExitFollowsWhatItReports removes it to get the opposite report.
    test::WriteFile(home_ / "bin" / "tolvin", "", 0755);
    // Machine-wide files must be reachable by every user.
    fs::permissions(tmp_.path(), fs::perms(0755));
    // The slots capture `this` and read the members at each call, so a test that later assigns
    // elevated_, daemon_absent_ or system_home_ changes what the commands see without setting the
    // slots again.
    ops_->for_placement = [this](const std::string& home, PlacementTier tier) {
      return sandbox_.Build(home, tier);
    };
    ops_->is_elevated = [this] { return elevated_; };
    ops_->daemon_absent = [this](const Context&, const std::string&) { return daemon_absent_; };
    // This slot and the ones below run the real installmode functions, only with the scratch
    // directory passed in place of /etc/tolvin, so marker handling itself is under test and not
    // faked.
    ops_->resolve = [this] { return im::Resolve(system_home_); };
    ops_->write_system_marker = [this] { return im::WriteSystemMarker(system_home_); };
    ops_->remove_system_marker = [this] { return im::RemoveSystemMarker(system_home_); };
    ops_->active_placement = [this](const fs::path& home) {
      return im::ActivePlacement(home, system_home_);
    };
    ops_->conflicting_placement = [this](const fs::path& home, PlacementTier want) {
      return im::ConflictingPlacement(home, want, system_home_);
    };
    // The sudo invoker is the user of this tree.
    ops_->resolve_target = [this](std::string_view) -> Result<installid::Target> {
      // The identity's home is the user's home directory, not the tolvin home inside it.
      // TheSystemGuardIsTheInvokersHomeNotTheCommandsHome depends on this to lead the command to
      // the marker in home_.
      return installid::Target{
          .identity = {.uid = 1000, .gid = 1000, .home = user_home_.string(), .username = "alice"},
          .reroot = true};
    };
  }

  // Output of Install() and Uninstall() adds up in out_ and err_ over a whole test. A test that
  // needs the report of one later call on its own passes a fresh Captured to the command directly.
  Status Install(PlacementTier tier) {
    return RunHooksInstall(ctx_, home_.string(), tier, *debug_, out_.file(), err_.file());
  }
  Status Uninstall(bool system) {
    return RunHooksUninstall(ctx_, home_.string(), system, *debug_, out_.file(), err_.file());
  }
  // The report's text; its status is kept in status_.
  std::string Status_() {
    // A new capture for each call keeps earlier reports out of the returned text, which lets tests
    // compare it whole. status_ is overwritten each time, so check it before the next call.
    test::Captured out;
    status_ = RunHooksStatus(ctx_, home_.string(), out.file());
    return out.text();
  }

  // The two markers live in different directories, one for the machine and one in the tolvin home,
  // so one does not rule out the other; tests check both to show that just the wanted one was
  // written.
  bool SystemMarker() const { return fs::exists(system_home_ / "install-system"); }
  bool UserMarker() const { return fs::exists(home_ / "install-user"); }
  // Files anywhere in the tools' machine-wide tree.
  std::vector<fs::path> SystemFiles() const {
    std::vector<fs::path> out;
    // The tree may not exist while no tool has written to it, and the iterator constructor used
    // below throws on a missing directory.
    if (!fs::exists(sandbox_.root())) return out;
    for (const auto& e : fs::recursive_directory_iterator(sandbox_.root())) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
  }

  // Declared first, and so destroyed last: the paths and the sandbox are built from it, and the
  // slots set in the constructor refer to members that must outlive ops_.
  test::TempDir tmp_;
  fs::path user_home_;
  fs::path home_;
  fs::path system_home_;
  test::ToolSandbox sandbox_;
  ScopedOps ops_;
  bool elevated_ = true;
  std::string daemon_absent_;  // Empty: a daemon answers for the home.
  Status status_;              // What the last Status_() returned.
  Context ctx_ = Context::Background();
  std::shared_ptr<log::Logger> debug_ = log::Discard();
  test::Captured out_;
  test::Captured err_;

  // The registered tools the system tier wires machine-wide, and those it
  // leaves to each user.
  std::vector<std::string> MachineWide() const {
    // The expected split is computed from the tools the sandbox builds and not spelled out, so the
    // expectations follow a change in the set of tools. The `first` half is wired machine-wide,
    // the `second` is left to each user.
    return HookSlugs(
        PartitionManagedScope(sandbox_.Build(home_.string(), PlacementTier::kSystem)).first);
  }
  std::vector<std::string> UserScoped() const {
    return HookSlugs(
        PartitionManagedScope(sandbox_.Build(home_.string(), PlacementTier::kSystem)).second);
  }
  std::vector<std::string> Every() const {
    // Built for the user tier and not partitioned, so it holds both halves in one list, in the
    // order the reports print them.
    return HookSlugs(sandbox_.Build(home_.string(), PlacementTier::kUser));
  }
};

TEST_F(HooksTest, SystemTierWiresTheMachineWideToolsAfterTheVSCodeNote) {
  TOLVIN_ASSERT_OK(Install(PlacementTier::kSystem));

  const std::string out = out_.text();
  EXPECT_THAT(out, StartsWith("  note: VS Code hooks are user-scoped (no system-tier path) — not "
                              "placed here."));
  const std::vector<std::string> machine_wide = MachineWide();
  // Guards the front() call below, and keeps the loops that follow from passing without checking
  // anything.
  ASSERT_FALSE(machine_wide.empty());
  EXPECT_THAT(out, HasSubstr(fmt::format("\n  capture hooks (system tier):\n"
                                         "    ✓ {:<12} wired",
                                         machine_wide.front())));
  for (const std::string& slug : machine_wide) {
    EXPECT_THAT(out, HasSubstr(fmt::format("\n    ✓ {:<12} wired", slug)));
  }
  for (const std::string& slug : UserScoped()) EXPECT_THAT(out, Not(HasSubstr("✓ " + slug)));
  EXPECT_TRUE(SystemMarker());
  EXPECT_FALSE(UserMarker());
  // One file per machine-wide tool: comparing the counts catches a tool that wrote nothing as well
  // as a stray extra file.
  EXPECT_EQ(SystemFiles().size(), machine_wide.size());
  // The system tier must leave the user's own settings alone, even for tools that also have a
  // per-user file.
  EXPECT_FALSE(fs::exists(user_home_ / ".claude"));

  // Every tool is listed: the user-scoped ones too, wired or not.
  const std::string status = Status_();
  // Compared whole, so a missing, extra or reordered row fails. The user-scoped rows carry a cross
  // here but do not count against the tier.
  EXPECT_EQ(status, "tolvin hooks: placed at the system tier\n" + RowsOf(machine_wide, "wired") +
                        "  user-scoped (marker-exempt, not part of the system tier):\n" +
                        RowsOf(UserScoped(), "not wired", "✗"));

  // Again: nothing to change.
  test::Captured again;
  TOLVIN_ASSERT_OK(RunHooksInstall(ctx_, home_.string(), PlacementTier::kSystem, *debug_,
                                   again.file(), err_.file()));
  // "no change" in place of "wired" shows that the second install recognised its own hooks in the
  // file and did not add them twice.
  EXPECT_THAT(again.text(), HasSubstr("    ✓ codex        no change\n"));

  // The marker alone says which tier to remove.
  test::Captured removed;
  TOLVIN_ASSERT_OK(RunHooksUninstall(ctx_, home_.string(), /*system=*/false, *debug_,
                                     removed.file(), err_.file()));
  EXPECT_THAT(removed.text(), AllOf(HasSubstr("  capture hooks removed (system tier):\n"),
                                    HasSubstr("    ✓ cursor       unwired")));
  EXPECT_FALSE(SystemMarker());
  EXPECT_THAT(Status_(), StartsWith("tolvin hooks: no capture hooks are placed (run `tolvin hooks "
                                    "install`, or `tolvin hooks install --system` for the /etc "
                                    "tier)\n"));
  // err_ received the warnings of both installs and of the uninstall, so this one check covers all
  // three.
  EXPECT_THAT(err_.text(), IsEmpty());
}

TEST_F(HooksTest, UserTierWiresEveryToolAndStatusListsThemWithoutAUserScopedSection) {
  fs::create_directories(user_home_ / ".config" / "Code" / "User");
  TOLVIN_ASSERT_OK(Install(PlacementTier::kUser));

  const std::string out = out_.text();
  EXPECT_THAT(out, StartsWith("  capture hooks (user tier):\n"));
  EXPECT_THAT(out, Not(HasSubstr("note:")));
  EXPECT_THAT(out, HasSubstr("    ✓ vscode       wired"));
  EXPECT_TRUE(UserMarker());
  EXPECT_FALSE(SystemMarker());
  // The mirror of the system-tier test: a user-tier install must not write a single file into the
  // machine-wide tree.
  EXPECT_THAT(SystemFiles(), IsEmpty());

  EXPECT_EQ(Status_(), "tolvin hooks: placed at the user tier\n" + RowsOf(Every(), "wired"));
  EXPECT_THAT(status_, test::IsOk());

  TOLVIN_ASSERT_OK(Uninstall(/*system=*/false));
  EXPECT_FALSE(UserMarker());
  EXPECT_EQ(Status_(),
            "tolvin hooks: no capture hooks are placed (run `tolvin hooks install`, or `tolvin "
            "hooks install --system` for the /etc tier)\n");
  // Status fails when nothing is placed, so a script can test the exit code without reading the
  // text. Uninstall in the same state succeeds.
  EXPECT_EQ(status_.ExitCode(), 1);
}

// Wired hooks capture only while a daemon drains the spool: without one the
// report says so for every tool and its exit status says it too, as it does
// for a tool whose hooks are wired but cannot run.
TEST_F(HooksTest, StatusExitFollowsWhatItReports) {
  fs::create_directories(user_home_ / ".config" / "Code" / "User");
  TOLVIN_ASSERT_OK(Install(PlacementTier::kUser));
  // The baseline: without it, the crosses expected below could come from something other than the
  // missing daemon.
  ASSERT_THAT(Status_(), Not(HasSubstr("✗")));
  EXPECT_THAT(status_, test::IsOk());

  // The text from the slot appears unchanged after "wired, not capturing: " in each row, so the
  // reason a user reads is the one the daemon check gave.
  daemon_absent_ = "no daemon runs for " + home_.string();
  EXPECT_EQ(Status_(), "tolvin hooks: placed at the user tier\n" +
                           RowsOf(Every(), "wired, not capturing: " + daemon_absent_, "✗"));
  EXPECT_EQ(status_.ExitCode(), 1);

  // The daemon is back before the program is removed, so the missing program is the only cause
  // left for the failure checked next.
  daemon_absent_.clear();
  fs::remove(home_ / "bin" / "tolvin");
  EXPECT_THAT(Status_(), HasSubstr("wired, not capturing: " + (home_ / "bin" / "tolvin").string()));
  EXPECT_EQ(status_.ExitCode(), 1);
}

TEST_F(HooksTest, RefusalsComeBeforeAnyToolIsTouched) {
  // One refusal to provoke: the tier asked for, the state of the machine at that moment and the
  // full message expected.
  struct Case {
    const char* name;
    PlacementTier want;
    bool elevated;
    bool managed;
    bool system_marker;
    bool user_marker;
    const char* message;
  };
  // Each row sets up one reason to refuse and keeps the others out of the way. The last row is
  // elevated, for example, because without that the refusal of the first row would apply to it
  // too. The managed row is elevated as well, which shows that root does not lift that refusal.
  const Case cases[] = {
      {"system without elevation", PlacementTier::kSystem, false, false, false, false,
       "tolvin hooks install --system: requires elevation — re-run with sudo. System-tier hooks "
       "live in root-owned /etc files; re-run elevated, or drop --system to place per-user "
       "hooks."},
      {"user tier on a managed device", PlacementTier::kUser, true, true, false, false,
       "tolvin hooks install: this device is centrally managed (system-tier hooks are governed "
       "by an MDM configuration) — refusing a user-tier placement that would double-capture "
       "with them. Run `tolvin hooks install --system` to re-assert the system tier, or `tolvin "
       "status` to inspect."},
      {"user tier while the system tier is placed", PlacementTier::kUser, false, false, true, false,
       "tolvin hooks install: capture hooks are already placed at the system tier — placing "
       "them at the user tier too would double-capture every event. Run `tolvin hooks uninstall "
       "--system` to remove the system-tier hooks first, or `tolvin hooks status` to inspect."},
      {"system tier while the invoker's user tier is placed", PlacementTier::kSystem, true, false,
       false, true,
       "tolvin hooks install: capture hooks are already placed at the user tier — placing them "
       "at the system tier too would double-capture every event. Run `tolvin hooks uninstall` "
       "to remove the user-tier hooks first, or `tolvin hooks status` to inspect."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir scratch;
    // The slots read system_home_ on each call, so assigning it gives the case an empty
    // machine-wide home. Removing home_ does the same for the user's side; otherwise the marker of
    // one case could decide the next.
    system_home_ = scratch / "etc-tolvin";
    fs::remove_all(home_);
    elevated_ = c.elevated;
    if (c.managed) test::WriteFile(system_home_ / "managed.yaml", "");
    if (c.system_marker) test::WriteFile(system_home_ / "install-system", "system\n");
    if (c.user_marker) {
      TOLVIN_ASSERT_OK(im::WriteUserMarkerAt(home_));
    }
    std::vector<std::string> wired;
    // Records the tools handed to wiring and touches no file. The lambda refers to `wired`, which
    // lives for one iteration, so the slot has to be set again in each one.
    ops_->wire = [&](const Context&, const Tools& tools) {
      for (const auto& t : tools) wired.emplace_back(t->slug());
      return Rows{};
    };
    test::Captured out;
    const Status s = RunHooksInstall(ctx_, home_.string(), c.want, *debug_, out.file(), stderr);
    EXPECT_THAT(s, test::StatusIs(std::string(c.message)));
    EXPECT_EQ(s.ExitCode(), 1);
    EXPECT_THAT(wired, IsEmpty());
    // The refusal travels in the returned status alone; not even a heading may reach the report
    // before the checks have passed.
    EXPECT_THAT(out.text(), IsEmpty());
  }
}

TEST_F(HooksTest, TheSystemGuardIsTheInvokersHomeNotTheCommandsHome) {
  // The command's own home (root's, under sudo) carries no user marker; the
  // invoking user's does.
  const fs::path root_home = tmp_ / "root" / ".tolvin";
  // The marker goes into the home of the user the resolver returns, while the command below is
  // given root_home. A refusal can therefore come only from looking at the invoker's home.
  TOLVIN_ASSERT_OK(im::WriteUserMarkerAt(home_));
  EXPECT_THAT(RunHooksInstall(ctx_, root_home.string(), PlacementTier::kSystem, *debug_,
                              out_.file(), err_.file()),
              test::StatusIs(HasSubstr("already placed at the user tier")));

  // Without a resolvable invoker the command's home guards.
  ops_->resolve_target = [](std::string_view) -> Result<installid::Target> {
    return installid::ErrNoTarget;
  };
  // The marker in home_ is still there, yet the install goes through: with no invoker to ask, the
  // command looks in root_home, which has no marker.
  TOLVIN_EXPECT_OK(RunHooksInstall(ctx_, root_home.string(), PlacementTier::kSystem, *debug_,
                                   out_.file(), err_.file()));
  EXPECT_TRUE(SystemMarker());
}

TEST_F(HooksTest, TheMarkerRecordsATierOnceAnyToolCarriesHooks) {
  struct Case {
    int failing;
    bool marker;
  };
  // Every tool failing, all but one, none.
  const int all = static_cast<int>(Every().size());
  // With five tools the cases are 5, 4 and 0 failures. Five leave no hook anywhere, so no marker;
  // four leave one tool wired, which is enough for the marker; zero is the plain success.
  for (const Case c : {Case{all, false}, Case{all - 1, true}, Case{0, true}}) {
    SCOPED_TRACE(c.failing);
    // Drops the marker of the case before, so that UserMarker() below speaks for this case alone.
    fs::remove_all(home_);
    ops_->wire = [&](const Context&, const Tools& tools) {
      Rows rows;
      for (const auto& t : tools) {
        // The number of rows so far is the index of the current tool, so the first `failing` tools
        // fail: with 2, those at index 0 and 1 fail and the one at index 2 is wired.
        const bool fail = static_cast<int>(rows.size()) < c.failing;
        rows.push_back({.tool = std::string(t->slug()),
                        .status = std::string(fail ? catalog::kFailed : catalog::kWired),
                        .result = {},
                        .err = fail ? Status("boom") : Status()});
      }
      return rows;
    };
    test::Captured out;
    const Status s =
        RunHooksInstall(ctx_, home_.string(), PlacementTier::kUser, *debug_, out.file(), stderr);
    if (c.failing == 0) {
      TOLVIN_EXPECT_OK(s);
    } else {
      // One failed tool is enough for an error, even when others were wired and the marker was
      // written; the count tells the user how many to look for in the report.
      EXPECT_THAT(s, test::StatusIs(fmt::format("tolvin hooks install: {} tool(s) failed to wire "
                                                "at the user tier (see the report above)",
                                                c.failing)));
    }
    if (c.failing > 0) {
      EXPECT_THAT(out.text(), HasSubstr("    ✗ claude-code  failed: boom\n"));
    }
    // A partial install has to record its tier too, since hooks are in place and a later uninstall
    // must know where to look.
    EXPECT_EQ(UserMarker(), c.marker);
  }
}

TEST_F(HooksTest, AMarkerThatCannotBeWrittenIsAWarningOnly) {
  // Only the marker write fails; the tools are still wired by the real slot. The command succeeds
  // because the hooks are in place, and the next test shows that status and uninstall can do
  // without the marker.
  ops_->write_user_marker_at = [](const fs::path&) { return Status("disk full"); };
  TOLVIN_EXPECT_OK(Install(PlacementTier::kUser));
  EXPECT_EQ(err_.text(), "  ⚠ could not record the user-tier placement marker: disk full\n");
}

// Without a marker, the tools' own files say whether hooks are placed:
// status shows them and uninstall takes them out.
TEST_F(HooksTest, WithoutAMarkerTheToolsFilesTellWhatIsPlaced) {
  ops_->write_user_marker_at = [](const fs::path&) { return Status("disk full"); };
  TOLVIN_ASSERT_OK(Install(PlacementTier::kUser));
  ASSERT_FALSE(UserMarker());
  // Together with the check above this pins the starting state: hooks in the tools' files and no
  // marker. Without it the rest would not exercise the fallback.
  ASSERT_TRUE(fs::exists(user_home_ / ".claude" / "settings.json"));

  const std::string status = Status_();
  EXPECT_THAT(status, StartsWith("tolvin hooks: no placement marker is recorded, but capture hooks "
                                 "are in place at the user tier:\n"));
  for (const std::string& slug : Every()) {
    EXPECT_THAT(status, HasSubstr(fmt::format("✓ {:<12} wired", slug)));
  }

  test::Captured out;
  TOLVIN_ASSERT_OK(
      RunHooksUninstall(ctx_, home_.string(), /*system=*/false, *debug_, out.file(), stderr));
  EXPECT_THAT(out.text(), StartsWith("tolvin hooks: no placement marker is recorded, but capture "
                                     "hooks are in place at the user tier — removing them\n"));
  EXPECT_THAT(out.text(), HasSubstr("✓ claude-code  unwired"));
  // The words "hooks capture" belong to the command line the install writes, so their absence
  // shows that the hook itself is gone and not only reported as removed.
  EXPECT_THAT(test::ReadFile(user_home_ / ".claude" / "settings.json"),
              Not(HasSubstr("hooks capture")));
  EXPECT_THAT(Status_(), StartsWith("tolvin hooks: no capture hooks are placed"));
  // With neither a marker nor wiring left, a repeated uninstall has nothing to do and still
  // succeeds.
  test::Captured again;
  TOLVIN_ASSERT_OK(
      RunHooksUninstall(ctx_, home_.string(), /*system=*/false, *debug_, again.file(), stderr));
  EXPECT_EQ(again.text(), "tolvin hooks: no capture hooks are placed — nothing to uninstall\n");
}

// A relative home would have every tool run whatever a repository holds at
// that path: refused before anything is written.
TEST_F(HooksTest, RelativeHomeIsRefusedBeforeAnyWrite) {
  const Status s =
      RunHooksInstall(ctx_, ".tolvin-dev", PlacementTier::kUser, *debug_, out_.file(), err_.file());
  EXPECT_THAT(s, test::StatusIs("tolvin hooks install: the tolvin home \".tolvin-dev\" is not "
                                "an absolute path — refusing to wire or unwire capture hooks"));
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_FALSE(fs::exists(user_home_ / ".claude"));
  // A relative path resolves against the test's own working directory, so that is where a stray
  // home would have appeared.
  EXPECT_FALSE(fs::exists(".tolvin-dev"));
}

// The home is written into every hook's command line: a line break or other
// control character in it is refused like a relative home, before anything
// is written.
TEST_F(HooksTest, AHomeWithControlCharactersIsRefusedBeforeAnyWrite) {
  // Besides the ASCII controls and DEL (0x7f), the last entry is U+0085, a control character that
  // takes two bytes in UTF-8. A check of single bytes below 0x20 would let it through.
  for (const std::string& bad : std::vector<std::string>{"\n", "\t", "\r", "\x7f", "\xc2\x85"}) {
    const std::string home = (tmp_ / "home").string() + bad + "evil";
    // The message gives a zero-based byte offset, which equals the length of the text before the
    // bad character: after "/tmp/x/home", 11 bytes long, it is byte 11. For the two-byte character
    // it is the offset of the first byte.
    const std::size_t at = (tmp_ / "home").string().size();
    SCOPED_TRACE(Quote(home));
    const std::string want = fmt::format(
        "tolvin home {} must not contain control characters (found at byte {}) — refusing to "
        "wire or unwire capture hooks",
        Quote(home), at);
    Status s = RunHooksInstall(ctx_, home, PlacementTier::kUser, *debug_, out_.file(), err_.file());
    EXPECT_THAT(s, test::StatusIs("tolvin hooks install: " + want));
    EXPECT_EQ(s.ExitCode(), 1);
    // Uninstall must refuse with the same words after its own prefix, since it too works on
    // command lines built from the home.
    s = RunHooksUninstall(ctx_, home, /*system=*/false, *debug_, out_.file(), err_.file());
    EXPECT_THAT(s, test::StatusIs("tolvin hooks uninstall: " + want));
    EXPECT_FALSE(fs::exists(user_home_ / ".claude"));
    EXPECT_FALSE(fs::exists(home));
  }
}

TEST_F(HooksTest, UninstallKeepsTheMarkerWhileAnyToolStillCarriesHooks) {
  TOLVIN_ASSERT_OK(Install(PlacementTier::kUser));
  // Reports codex as failed and the others as unwired without touching a file, so the decision
  // about the marker is shown to rest on the returned rows.
  ops_->deprovision = [](const Context&, const Tools& tools) {
    Rows rows;
    for (const auto& t : tools) {
      const bool fail = t->slug() == "codex";
      rows.push_back({.tool = std::string(t->slug()),
                      .status = std::string(fail ? catalog::kFailed : catalog::kUnwired),
                      .result = {},
                      .err = fail ? Status("locked") : Status()});
    }
    return rows;
  };
  EXPECT_THAT(Uninstall(false),
              test::StatusIs("tolvin hooks uninstall: 1 tool(s) failed to unwire at the user tier "
                             "(see the report above)"));
  // The marker stays so that a second uninstall still finds the user tier and can finish the tool
  // that failed.
  EXPECT_TRUE(UserMarker());
}

TEST_F(HooksTest, UninstallWithoutAPlacementOrWithoutElevation) {
  TOLVIN_EXPECT_OK(Uninstall(false));
  EXPECT_EQ(out_.text(), "tolvin hooks: no capture hooks are placed — nothing to uninstall\n");

  // The system tier found through its marker needs root as much as --system.
  TOLVIN_ASSERT_OK(im::WriteSystemMarker(system_home_));
  elevated_ = false;
  // Without the flag the command reaches the system tier through the marker, with it by request;
  // both must end in the same refusal.
  for (bool flag : {false, true}) {
    EXPECT_THAT(Uninstall(flag),
                test::StatusIs("tolvin hooks uninstall --system: requires elevation — re-run with "
                               "sudo. System-tier hooks live in root-owned /etc files; re-run "
                               "elevated."));
  }
  // A refused uninstall must leave the marker, or the hooks still in place would lose the record
  // of their tier.
  EXPECT_TRUE(SystemMarker());
}

TEST_F(HooksTest, StatusShowsUnreadableWiringAndAWiredVSCodeCellOutsideTheTier) {
  // VS Code wired per user, the rest at the system tier.
  fs::create_directories(user_home_ / ".config" / "Code" / "User");
  // Calls the catalog directly, past the install command, so VS Code gets wired while no marker is
  // written. The `second` half of the partition holds the user-scoped tools, and the size check
  // confirms that this is one tool.
  Rows vscode = catalog::Wire(
      ctx_, PartitionManagedScope(sandbox_.Build(home_.string(), PlacementTier::kUser)).second);
  ASSERT_EQ(vscode.size(), 1u);
  EXPECT_EQ(Status_(),
            "tolvin hooks: no tier marker is recorded, but the user-scoped VS Code cell is wired:\n"
            "    ✓ vscode       wired\n"
            "    remove it with `tolvin uninstall` (VS Code is user-scoped — it has no `hooks` "
            "tier)\n");

  TOLVIN_ASSERT_OK(Install(PlacementTier::kSystem));
  // Text that does not parse as JSON leaves the state undecided: the row must read "unknown" with
  // a warning sign, not "not wired", which would claim something the file cannot show.
  test::WriteFile(sandbox_.root() / "etc/cursor/hooks.json", "{not json");
  const std::string status = Status_();
  std::vector<std::string> before_cursor = MachineWide();
  // Drops cursor and all that follows it, so {a, cursor, b} becomes {a}. These rows must come
  // unchanged before the cursor row: one unreadable file does not disturb the others.
  before_cursor.erase(std::find(before_cursor.begin(), before_cursor.end(), "cursor"),
                      before_cursor.end());
  // The match stops after "unknown: " because the rest of that line is the cause, whose wording is
  // not fixed here.
  EXPECT_THAT(status, StartsWith("tolvin hooks: placed at the system tier\n" +
                                 RowsOf(before_cursor, "wired") + "    ⚠ cursor       unknown: "));
  EXPECT_THAT(status, HasSubstr("\n  user-scoped (marker-exempt, not part of the system tier):\n"
                                "    ✓ vscode       wired\n"
                                "    remove VS Code with `tolvin uninstall` (it has no system "
                                "tier)\n"));

  // The user's uninstall takes VS Code's wiring out: it is still listed.
  Rows unwired = catalog::Deprovision(
      ctx_, PartitionManagedScope(sandbox_.Build(home_.string(), PlacementTier::kUser)).second);
  ASSERT_EQ(unwired.size(), 1u);
  ASSERT_EQ(unwired[0].status, catalog::kUnwired) << unwired[0].err.message();
  const std::string after = Status_();
  EXPECT_THAT(after, HasSubstr("\n  user-scoped (marker-exempt, not part of the system tier):\n"
                               "    ✗ vscode       not wired\n"));
  // The removal hint belongs to a wired cell only; with nothing to remove it would mislead.
  EXPECT_THAT(after, Not(HasSubstr("remove VS Code")));
}

// The real binary, as a user runs it: each registered tool is listed,
// wired and unwired in the user's own files.
TEST(HooksCommandTest, TheBinaryListsWiresAndUnwiresEveryTool) {
  // The binary reads the real /etc/tolvin, as there are no slots to redirect it. A managed device
  // or a placed system tier there would make it refuse the user-tier install below.
  if (fs::exists("/etc/tolvin/managed.yaml") || fs::exists("/etc/tolvin/install-system")) {
    GTEST_SKIP() << "this machine carries a managed tolvin install";
  }
  test::TempDir tmp;
  const fs::path home = tmp / "home";
  // `home` serves as the tolvin home and its "user" subfolder as the user's home directory, as the
  // paths checked below show. The VS Code folder is made here so that the end of the test can tell
  // folders that were there before from created ones.
  fs::create_directories(home / "user" / ".config" / "Code" / "User");
  fs::permissions(home, fs::perms(0700));
  // These variables can move a tool's settings elsewhere; overriding them keeps values from the
  // developer's shell from leading the binary to real files.
  const auto env = test::IsolatedEnv(home, {{"XDG_CONFIG_HOME", ""},
                                            {"CLAUDE_CONFIG_DIR", ""},
                                            {"CODEX_HOME", ""},
                                            {"COPILOT_HOME", ""},
                                            {"CURSOR_CONFIG_DIR", ""},
                                            {"TOLVIN_VSCODE_CONFIG_ROOT", ""}});
  // Each call is a new process, so nothing but the files under `tmp` carries state from one
  // command to the next.
  auto run = [&](std::vector<std::string> args) {
    test::RunOptions options;
    options.args = std::move(args);
    options.env = env;
    options.cwd = tmp.path();
    return test::RunTolvin(options);
  };
  // Taken from the registry linked into the test, so a tool that is registered but left out by the
  // binary's reports fails the loops below.
  const std::vector<std::string> tools = HookSlugs(ToolsOf(registry::NewTools({})));

  test::RunResult r = run({"hooks", "status"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.out, StartsWith("tolvin hooks: no capture hooks are placed"));

  r = run({"hooks", "install"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, StartsWith("  capture hooks (user tier):\n"));
  for (const std::string& tool : tools) {
    EXPECT_THAT(r.out, HasSubstr(fmt::format("    ✓ {:<12} wired", tool)));
  }
  EXPECT_EQ(test::ReadFile(home / "install-user"), "user\n");
  // Codex is told to run our handlers, and nobody else's.
  const fs::path codex_config = home / "user" / ".codex" / "config.toml";
  const std::string trusted = test::ReadFile(codex_config);
  // The table key is the path of the hooks file, the event and two indexes. Only the start of the
  // hash is matched, because the path varies with the scratch directory of each run.
  EXPECT_THAT(trusted, HasSubstr(fmt::format(
                           "\n[hooks.state.\"{}:session_start:0:0\"]  # managed by tolvin\n"
                           "trusted_hash = \"sha256:",
                           (home / "user" / ".codex" / "hooks.json").string())));
  EXPECT_THAT(r.out, HasSubstr("      ↳ Codex trust recorded for tolvin's 12 hooks in " +
                               codex_config.string() + "\n"));

  // Wired at a home that holds no program: every hook would fail.
  const std::string program = (home / "bin" / "tolvin").string();
  // The missing program is a warning and not an error: the install above exited 0, since the
  // wiring itself succeeded.
  EXPECT_THAT(r.err, HasSubstr("  ⚠ the hooks run " + program +
                               ", which does not exist — run `tolvin install` to put it there\n"));
  r = run({"hooks", "status"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::string want = "tolvin hooks: placed at the user tier\n";
  for (const std::string& tool : tools) {
    // No daemon runs at this point either, yet each row names only the missing program, so that
    // cause takes precedence. The absent daemon shows up once the program exists.
    want += fmt::format(
        "    ✗ {:<12} wired, not capturing: {} does not exist — run `tolvin "
        "install` to put it there\n",
        tool, program);
  }
  EXPECT_EQ(r.out, want);

  fs::create_directories(home / "bin");
  // Copying the file by hand, not through `tolvin install`, removes just the first cause and
  // starts no daemon, which brings the second one into view.
  fs::copy_file(TOLVIN_BINARY, program);
  // The program is there, but no daemon drains what its hooks leave.
  r = run({"hooks", "status"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  want = "tolvin hooks: placed at the user tier\n";
  for (const std::string& tool : tools) {
    want += fmt::format(
        "    ✗ {:<12} wired, not capturing: no daemon runs for {} — firings are counted as "
        "lost until one does (start it with `tolvin daemon --home {}`, or `tolvin install "
        "--service --home {}`)\n",
        tool, home.string(), home.string(), home.string());
  }
  EXPECT_EQ(r.out, want);

  r = run({"hooks", "uninstall", "--debug"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, StartsWith("  capture hooks removed (user tier):\n"));
  for (const std::string& tool : tools) {
    EXPECT_THAT(r.out, HasSubstr(fmt::format("    ✓ {:<12} unwired", tool)));
  }
  // Logging goes to standard error, so --debug leaves the report on standard output as it is.
  EXPECT_THAT(r.err, HasSubstr("hooks uninstall done"));
  EXPECT_FALSE(fs::exists(home / "install-user"));
  // Every file the install created for the tools goes, with its folder.
  EXPECT_FALSE(fs::exists(codex_config));
  // For the first four the whole folder was created by the install and must go. For VS Code only
  // the settings file is listed, because its folder existed before.
  for (const char* made :
       {".claude", ".codex", ".cursor", ".copilot", ".config/Code/User/settings.json"}) {
    EXPECT_FALSE(fs::exists(home / "user" / made)) << made;
  }
  // The folders that were there before stay.
  EXPECT_TRUE(fs::is_directory(home / "user" / ".config" / "Code" / "User"));

  r = run({"hooks", "status"});
  EXPECT_THAT(r.out, StartsWith("tolvin hooks: no capture hooks are placed"));
}

}  // namespace
}  // namespace tolvin::cmd
