/*
 * Exercises the systemd user-unit installer against temporary directories and a shell script that
 * stands in for systemctl and logs its arguments. The env_ map steers everything: it yields the
 * unit directory, through XDG_CONFIG_HOME or HOME, and the systemctl path, through
 * TOLVIN_SYSTEMCTL, so a test must edit it before it builds a Systemd. Installs write the unit
 * file and then call systemctl, which is why tests compare both the file on disk and the logged
 * calls. Other tests pin the escaping of paths and the reverse trip, reading the daemon home back
 * out of a written unit.
 */
#include "cli/installer/systemd.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::installer {
namespace {

namespace fs = std::filesystem;
using test::IsOk;
using test::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Splits on newlines; a final newline adds no empty element, while blank lines inside the text are
// kept. "a\n\nb\n" gives {"a", "", "b"}, and a last line without a newline ends at text.size().
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A systemctl that appends its arguments, one call per line, to a log
// beside it; "fail-<verb>" files make that verb fail with some output.
class FakeSystemctl {
 public:
  FakeSystemctl() {
    // Calls have the form "--user <verb> ...", so the verb is $2. The script logs before it looks
    // for the fail file, so a failing call shows up in Calls() too. Its message goes to stderr,
    // which the installer quotes in its error.
    test::WriteFile(
        path(),
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "echo \"$*\" >> \"$d/calls\"\n"
        "if [ -e \"$d/fail-$2\" ]; then echo \"Failed to $2: no bus\" >&2; exit 1; fi\n",
        0755);
  }
  std::string path() const { return (dir_ / "systemctl").string(); }
  // The script creates the log on its first call, so a missing file means that nothing has been
  // run yet. The log is not cleared, so a test with several operations sees the calls of all of
  // them.
  std::vector<std::string> Calls() const {
    if (!fs::exists(dir_ / "calls")) return {};
    return Lines(test::ReadFile(dir_ / "calls"));
  }
  // Only the existence of the file counts, and it stays, so the verb fails for the rest of the
  // test.
  void Fail(const std::string& verb) { test::WriteFile(dir_ / ("fail-" + verb), ""); }

 private:
  test::TempDir dir_;
};

class SystemdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME and XDG_CONFIG_HOME name different directories, so the place where a unit lands shows
    // which of the two was used.
    env_ = {{"HOME", (dir_ / "u").string()},
            {"XDG_CONFIG_HOME", (dir_ / "xdg").string()},
            {"TOLVIN_SYSTEMCTL", systemctl_.path()}};
  }
  // Resolves the unit directory from env_ at the moment of the call. An empty home is allowed and
  // stands for a unit without a TOLVIN_HOME line.
  Systemd Make(const std::string& home) {
    return Systemd("tolvin", bin_, home, std::make_shared<ExecRunner>(),
                   SystemdUserDir(test::MapEnv(env_)), test::MapEnv(env_));
  }
  // Holds only while XDG_CONFIG_HOME is set; a test that erases the variable has to build the path
  // under HOME itself.
  fs::path Unit() const { return dir_ / "xdg" / "systemd" / "user" / "tolvin.service"; }

  test::TempDir dir_;
  FakeSystemctl systemctl_;
  // Used only as text in the unit: the tests neither create nor run this path.
  std::string bin_ = "/home/u/.tolvin/bin/tolvin";
  std::map<std::string, std::string> env_;
};

TEST_F(SystemdTest, RendersTheUnit) {
  // Compares the whole text, so the order of keys and the blank lines count as well. The memory
  // limits are in bytes: 1073741824 is 1 GiB, where throttling begins, and 2147483648 is 2 GiB,
  // the hard cap.
  EXPECT_EQ(Make("/home/u/.tolvin").RenderUnit(),
            "[Unit]\n"
            "Description=tolvin per-user capture agent\n"
            "\n"
            "[Service]\n"
            "Environment=TOLVIN_SERVICE=1\n"
            "Environment=TOLVIN_HOME=/home/u/.tolvin\n"
            "ExecStart=/home/u/.tolvin/bin/tolvin daemon\n"
            "Restart=on-failure\n"
            "RestartSec=5\n"
            "Nice=5\n"
            "CPUWeight=50\n"
            "MemoryHigh=1073741824\n"
            "MemoryMax=2147483648\n"
            "\n"
            "[Install]\n"
            "WantedBy=default.target\n");
  // An empty home drops the whole Environment line instead of writing an empty value: the 16 lines
  // above become 15.
  const std::string no_home = Make("").RenderUnit();
  EXPECT_THAT(no_home, Not(HasSubstr("TOLVIN_HOME")));
  EXPECT_EQ(Lines(no_home).size(), 15u);
}

TEST(SystemdEscapingTest, QuotesAndDoublesWhatSystemdExpands) {
  struct Case {
    // One input with its expected form in three places: an Environment value, an ExecStart
    // argument and the ExecStart program path.
    std::string in, env, exec, path;
  };
  // A space, tab or double quote in these inputs brings on quoting. A percent sign starts a
  // specifier and is doubled in all three forms. A dollar sign is doubled only in the argument
  // form, where systemd substitutes variables: "/home/u/$x" becomes "/home/u/$$x" there and stays
  // as it is in the other two.
  const Case cases[] = {
      {"/home/u/.tolvin", "/home/u/.tolvin", "/home/u/.tolvin", "/home/u/.tolvin"},
      {"/home/u/my home", "\"/home/u/my home\"", "\"/home/u/my home\"", "\"/home/u/my home\""},
      {"/home/u/100%", "/home/u/100%%", "/home/u/100%%", "/home/u/100%%"},
      {"/home/u/$x", "/home/u/$x", "/home/u/$$x", "/home/u/$x"},
      {"/a b/\"q\"", "\"/a b/\\\"q\\\"\"", "\"/a b/\\\"q\\\"\"", "\"/a b/\\\"q\\\"\""},
      {"/a\tb", "\"/a\tb\"", "\"/a\tb\"", "\"/a\tb\""},
      {"/back\\slash", "/back\\slash", "/back\\slash", "/back\\slash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SystemdEnvValue(c.in), c.env);
    EXPECT_EQ(SystemdExecArg(c.in), c.exec);
    EXPECT_EQ(SystemdExecPath(c.in), c.path);
  }
  // Unquoting strips a surrounding pair of quotes and turns \" back into a quote. A lone quote is
  // no pair, so it comes back unchanged, as does plain text.
  EXPECT_EQ(SystemdUnquote("\"a \\\"b\\\"\""), "a \"b\"");
  EXPECT_EQ(SystemdUnquote("\""), "\"");
  EXPECT_EQ(SystemdUnquote("plain"), "plain");
}

TEST_F(SystemdTest, TheRenderedUnitPassesSystemdAnalyze) {
  const char* analyze = "/usr/bin/systemd-analyze";
  if (access(analyze, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  // The names put a space, a percent sign and a dollar sign into both the home and the binary
  // path, so the escaping is judged by systemd's own parser and not just by the expected strings
  // of the test above.
  for (const std::string sub : {"plain", "with space", "100%", "dollar$x"}) {
    SCOPED_TRACE(sub);
    // systemd-analyze checks that ExecStart names an executable.
    const fs::path home = dir_ / sub / ".tolvin";
    const fs::path bin = home / "bin" / "tolvin";
    test::WriteFile(bin, "#!/bin/sh\n", 0755);
    Systemd unit("tolvin", bin.string(), home.string(), std::make_shared<ExecRunner>(),
                 (dir_ / sub / "units").string(), test::MapEnv(env_));
    const fs::path file = dir_ / sub / "units" / "tolvin.service";
    // The unit is written directly, without Install, because verify needs only a file and no
    // systemctl call.
    test::WriteFile(file, unit.RenderUnit());
    test::RunOptions o;
    o.args = {"verify", file.string()};
    // At this level warnings still reach stderr while informational messages do not, which is what
    // lets the test demand an empty stderr.
    o.env = {{"SYSTEMD_LOG_LEVEL", "notice"}};
    test::RunResult r = test::Run(analyze, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // Unknown keys are only warned about.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(SystemdTest, InstallWritesTheUnitThenReloadsEnablesRestarts) {
  Systemd s = Make("/home/u/my home");
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool before, s.Installed(Context::Background()));
  EXPECT_FALSE(before);
  ASSERT_THAT(s.Install(Context::Background()), IsOk());
  EXPECT_EQ(s.UnitPath(), Unit().string());
  EXPECT_EQ(test::ReadFile(Unit()), s.RenderUnit());
  // The quotes enclose the whole assignment, name included, so the space stays inside a single
  // variable.
  EXPECT_THAT(test::ReadFile(Unit()), HasSubstr("\nEnvironment=\"TOLVIN_HOME=/home/u/my home\"\n"));
  EXPECT_EQ(test::ModeOf(Unit()), 0644u);
  // The mask picks out group write and all access for others. A directory of mode 0750 or 0700
  // passes; 0755 leaves 0005 and fails.
  EXPECT_EQ(test::ModeOf(Unit().parent_path()) & 0027, 0u);
  EXPECT_FALSE(fs::exists(Unit().string() + ".bak"));
  // The order matters: systemd has to reload before it knows the new unit file, and restart also
  // starts a service that is not running, so one verb serves first installs and reinstalls.
  EXPECT_THAT(systemctl_.Calls(),
              ElementsAre("--user daemon-reload", "--user enable tolvin.service",
                          "--user restart tolvin.service"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool after, s.Installed(Context::Background()));
  EXPECT_TRUE(after);

  // A reinstall keeps the previous text as the backup and restarts again.
  const std::string previous = test::ReadFile(Unit());
  // A different home gives a different unit text, so the backup and the new file can be told
  // apart.
  Systemd again = Make("/srv/other");
  ASSERT_THAT(again.Install(Context::Background()), IsOk());
  EXPECT_EQ(test::ReadFile(Unit().string() + ".bak"), previous);
  EXPECT_THAT(test::ReadFile(Unit()), HasSubstr("Environment=TOLVIN_HOME=/srv/other\n"));
  EXPECT_EQ(systemctl_.Calls().back(), "--user restart tolvin.service");
}

TEST_F(SystemdTest, RefusesHomesSystemdCannotCarry) {
  // A double quote, an apostrophe and a backslash each lead to refusal. The check comes before any
  // side effect, so there must be neither a unit file nor a systemctl call; as the log is shared
  // by the loop, a call in one round would also fail the later ones.
  for (const std::string home : {"/a \"q\" b", "/it's", "/back\\slash"}) {
    SCOPED_TRACE(home);
    Systemd s("tolvin", home + "/bin/tolvin", home, std::make_shared<ExecRunner>(),
              SystemdUserDir(test::MapEnv(env_)), test::MapEnv(env_));
    EXPECT_THAT(s.Install(Context::Background()),
                StatusIs(HasSubstr("cannot serve a systemd unit (systemd does not accept")));
    EXPECT_FALSE(fs::exists(Unit()));
    EXPECT_THAT(systemctl_.Calls(), IsEmpty());
  }
}

TEST_F(SystemdTest, ASystemctlFailureNamesTheStepAndKeepsTheUnit) {
  // The reload succeeds and enable fails, so restart is never reached. The error is built from the
  // step, the full command line, the exit status and the script's stderr; the unit already written
  // stays in place.
  systemctl_.Fail("enable");
  Status s = Make("/home/u/.tolvin").Install(Context::Background());
  EXPECT_THAT(s, StatusIs(fmt::format("installer: systemctl enable: {} --user enable "
                                      "tolvin.service: exit status 1: Failed to enable: no bus",
                                      systemctl_.path())));
  EXPECT_TRUE(fs::exists(Unit()));
  EXPECT_THAT(systemctl_.Calls(),
              ElementsAre("--user daemon-reload", "--user enable tolvin.service"));
}

TEST_F(SystemdTest, WithoutSystemctlInstallWritesNothingAndUninstallStillRemoves) {
  env_.erase("TOLVIN_SYSTEMCTL");
  // With the override gone, the installer searches a list of locations. Passing one with two
  // absent paths keeps a systemctl on the host from being found.
  const std::vector<std::string> nowhere = {(dir_ / "a" / "systemctl").string(),
                                            (dir_ / "b" / "systemctl").string()};
  Systemd s("tolvin", bin_, "/h", std::make_shared<ExecRunner>(),
            SystemdUserDir(test::MapEnv(env_)), test::MapEnv(env_), nowhere);
  // The search fails before the unit is written, unlike a systemctl that is found but fails later.
  EXPECT_THAT(s.Install(Context::Background()),
              StatusIs(fmt::format("installer: could not locate systemctl in any known location "
                                   "({}, {}); set TOLVIN_SYSTEMCTL to its absolute path",
                                   nowhere[0], nowhere[1])));
  EXPECT_FALSE(fs::exists(Unit()));

  // Removal does not depend on systemctl: the unit and its backup both go, and the result is still
  // OK.
  test::WriteFile(Unit(), "old unit");
  test::WriteFile(Unit().string() + ".bak", "older unit");
  EXPECT_THAT(s.Uninstall(Context::Background()), IsOk());
  EXPECT_FALSE(fs::exists(Unit()));
  EXPECT_FALSE(fs::exists(Unit().string() + ".bak"));
}

TEST(SystemctlCandidatesTest, AreTheKnownLocationsInOrder) {
  // ElementsAre compares order as well as content, so moving an entry fails the test.
  EXPECT_THAT(SystemctlCandidates(),
              ElementsAre("/usr/bin/systemctl", "/bin/systemctl", "/usr/sbin/systemctl",
                          "/sbin/systemctl", "/run/current-system/sw/bin/systemctl",
                          "/run/current-system/profile/bin/systemctl"));
}

TEST_F(SystemdTest, AMissingAbsoluteSystemctlIsUsedAndFailsToStart) {
  // An override is taken without checking that it exists. The error therefore comes only when the
  // process is started for daemon-reload, by which time the unit has been written.
  env_["TOLVIN_SYSTEMCTL"] = (dir_ / "nope" / "systemctl").string();
  Status s = Make("/h").Install(Context::Background());
  EXPECT_THAT(s, StatusIs(StartsWith("installer: systemctl daemon-reload: " +
                                     (dir_ / "nope" / "systemctl").string() +
                                     " --user daemon-reload: process: start ")));
  EXPECT_TRUE(fs::exists(Unit()));
}

TEST_F(SystemdTest, UninstallDisablesRemovesAndReloads) {
  Systemd s = Make("/h");
  ASSERT_THAT(s.Install(Context::Background()), IsOk());
  ASSERT_THAT(Make("/h2").Install(Context::Background()), IsOk());  // Leaves a .bak.
  systemctl_.Fail("disable");  // Best effort: not enabled, say.
  ASSERT_THAT(s.Uninstall(Context::Background()), IsOk());
  EXPECT_FALSE(fs::exists(Unit()));
  EXPECT_FALSE(fs::exists(Unit().string() + ".bak"));
  std::vector<std::string> calls = systemctl_.Calls();
  // Guards the size() - 2 index below. The two installs logged three calls each, so the
  // uninstall's own calls are the last two entries.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "--user disable --now tolvin.service");
  EXPECT_EQ(calls.back(), "--user daemon-reload");
  // Nothing there: still fine.
  EXPECT_THAT(s.Uninstall(Context::Background()), IsOk());
}

TEST_F(SystemdTest, UninstallFailsWhenTheUnitCannotBeRemoved) {
  // A non-empty directory cannot be removed as a file, even by root, so the failure does not
  // depend on who runs the test.
  fs::create_directories(Unit());  // A directory where the unit file should be.
  test::WriteFile(Unit() / "x", "");
  EXPECT_THAT(Make("/h").Uninstall(Context::Background()),
              StatusIs(StartsWith("installer: remove " + Unit().string() + ": ")));
}

TEST_F(SystemdTest, TheBakedHomeReadsBack) {
  // Each home goes through escaping on install and unescaping on read, and must come out
  // identical. "50%% off" is the telling case: its two percent signs are written as four, so
  // reading must halve them exactly once.
  for (const std::string home :
       {"/home/u/.tolvin", "/home/u/my home", "/home/u/100%", "/home/u/50%% off", "/$HOME x"}) {
    SCOPED_TRACE(home);
    ASSERT_THAT(Make(home).Install(Context::Background()), IsOk());
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string got, InstalledDaemonHome(test::MapEnv(env_)));
    EXPECT_EQ(got, home);
  }
  // This install replaces the unit from the last round. With no TOLVIN_HOME line in it, the reader
  // returns an empty string, not an error.
  ASSERT_THAT(Make("").Install(Context::Background()), IsOk());
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string none, InstalledDaemonHome(test::MapEnv(env_)));
  EXPECT_EQ(none, "");
}

TEST_F(SystemdTest, TheUnitDirectoryFollowsTheEnvironment) {
  EXPECT_EQ(SystemdUserDir(test::MapEnv(env_)), (dir_ / "xdg" / "systemd" / "user").string());
  // An empty XDG_CONFIG_HOME counts as unset and falls back to HOME/.config. With neither variable
  // the directory is empty, the case that Install refuses below.
  EXPECT_EQ(SystemdUserDir(test::MapEnv({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}})),
            "/home/u/.config/systemd/user");
  EXPECT_EQ(SystemdUserDir(test::MapEnv({})), "");

  // Without XDG_CONFIG_HOME the unit goes under HOME, and is read back there.
  env_.erase("XDG_CONFIG_HOME");
  ASSERT_THAT(Make("/home/u/.tolvin").Install(Context::Background()), IsOk());
  EXPECT_TRUE(fs::exists(dir_ / "u" / ".config" / "systemd" / "user" / "tolvin.service"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string got, InstalledDaemonHome(test::MapEnv(env_)));
  EXPECT_EQ(got, "/home/u/.tolvin");

  Systemd nowhere("tolvin", bin_, "/h", std::make_shared<ExecRunner>(), "", test::MapEnv(env_));
  EXPECT_THAT(nowhere.Install(Context::Background()),
              StatusIs("installer: cannot resolve systemd user dir (no HOME?)"));
  // Without a unit directory Installed answers false, while Install returns an error.
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool installed, nowhere.Installed(Context::Background()));
  EXPECT_FALSE(installed);
}

TEST(SystemdBakedHomeTest, ReadsTheFirstHomeLine) {
  test::TempDir dir;
  struct Case {
    std::string name, unit, want;
  };
  // The first case also has blanks around the line, which are trimmed, and a second assignment,
  // which is ignored. The last one shows that the text TOLVIN_HOME= counts only on an Environment
  // line.
  const Case cases[] = {
      {"first wins", "[Service]\n  Environment=TOLVIN_HOME=/one  \nEnvironment=TOLVIN_HOME=/two\n",
       "/one"},
      {"other variables skipped",
       "Environment=TOLVIN_SERVICE=1\nEnvironment=\"TOLVIN_HOME=/a b\"\n", "/a b"},
      {"no home line", "Environment=TOLVIN_SERVICE=1\n", ""},
      {"not an environment line", "ExecStart=TOLVIN_HOME=/x\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(dir / "tolvin.service", c.unit);
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string got, SystemdBakedHome(dir.path().string(), "tolvin"));
    EXPECT_EQ(got, c.want);
  }
  // A missing unit file and an empty directory name both mean that no home is baked in: an empty
  // string with an OK status.
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string absent, SystemdBakedHome(dir.path().string(), "other"));
  EXPECT_EQ(absent, "");
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string no_dir, SystemdBakedHome("", "tolvin"));
  EXPECT_EQ(no_dir, "");

  // A line of 70000 characters is a parse error and is not skipped, so the valid home line after
  // it is not returned.
  test::WriteFile(dir / "tolvin.service",
                  "[Service]\n" + std::string(70000, 'x') + "\nEnvironment=TOLVIN_HOME=/late\n");
  EXPECT_THAT(SystemdBakedHome(dir.path().string(), "tolvin").status(),
              StatusIs(StartsWith("installer: parse " + (dir / "tolvin.service").string() + ": ")));
  // A directory in the unit's place exists but cannot be read as a file, so it yields a read
  // error, unlike the absent file above.
  fs::remove(dir / "tolvin.service");
  fs::create_directories(dir / "tolvin.service");
  EXPECT_THAT(SystemdBakedHome(dir.path().string(), "tolvin").status(),
              StatusIs(StartsWith("installer: read ")));
}

}  // namespace
}  // namespace tolvin::installer
