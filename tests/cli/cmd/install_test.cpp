// The install and uninstall flows with their collaborators swapped through
// the operation slots: which steps run after which failures, what is printed
// where, and which markers and identity files end up on disk.
#include "cli/cmd/install.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cmd/ops.h"
#include "cli/installer/installer.h"
#include "daemon/runspace/runspace.h"
#include "testing/captured_file.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace im = installmode;

using Capture = test::Captured;

// Sets an environment variable for as long as the object lives, then puts back what was there: the
// earlier value, or no variable at all if there was none. Objects for the same variable must nest,
// because each one restores what it saw when it was made.
class InstallEnv {
 public:
  InstallEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a std::string before setenv runs, since the pointer from getenv
    // may no longer hold it once the variable is overwritten.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~InstallEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a bare pointer and read again in the destructor, so the name must outlive the object.
  // The uses here pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Builds one scripted report row whose details fit its status: a failed row carries an error, and
// a wired row carries one added event, which the summary prints as "wired (1 events)". Other
// statuses leave both fields at their defaults.
catalog::ProvisionReport InstallRow(std::string tool, std::string_view status) {
  catalog::ProvisionReport r{.tool = std::move(tool), .status = std::string(status)};
  if (status == catalog::kFailed) r.err = Status("adapter: boom");
  if (status == catalog::kWired) r.result.added = {"SessionStart"};
  return r;
}

// One call to the trail slot. The strings are copies, because the slot gets views and references
// that need not outlive the call, and of the tool rows only the count is kept.
struct TrailRecord {
  std::string event;
  std::string home;
  size_t rows = 0;
  std::string err;
  std::string binary;
};

// Every slot the flows touch, faked, with what they were asked recorded.
class InstallFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home" / ".tolvin";
    fs::create_directories(home_);
    fs::permissions(home_, fs::perms::owner_all);
    // The fakes capture the fixture and read its fields when they are called, not when they are
    // set, so a test can change mode_, elevated_ or the scripted rows between two runs and the
    // next run sees it.
    ops_->resolve = [this] {
      ++resolves_;
      return mode_;
    };
    ops_->is_elevated = [this] { return elevated_; };
    // Plays three outcomes. With place_ false it returns install_err_ and an untouched report;
    // with place_ true it fills the report and still returns install_err_, which is OK for a full
    // install and an error for a partial one.
    ops_->install = [this](const Context&, const std::string& home, const std::string&,
                           bool service, installer::InstallReport* r) {
      // Recorded before the place_ check, so an install_home_ that is still empty shows that the
      // flow never got as far as the installer.
      install_home_ = home;
      if (!place_) return install_err_;
      r->home = home.empty() ? home_.string() : home;
      r->binary = r->home + "/bin/tolvin";
      r->link = (dir_ / "home/.local/bin/tolvin").string();
      r->on_path = true;
      r->config = "scaffolded";
      // A service counts as installed only if it was asked for and the installer had no error, so
      // a partial placement never reports one.
      r->service = service && install_err_.ok();
      r->service_label = "tolvin";
      return install_err_;
    };
    // On an error the report stays untouched, so the flow has no removed paths to print.
    ops_->uninstall = [this](const Context&, const std::string&, installer::InstallReport* r) {
      if (!uninstall_err_.ok()) return uninstall_err_;
      r->service_label = "tolvin";
      r->removed = removed_;
      return OkStatus();
    };
    // Answers with the system tier and true when system-tier hooks are scripted as placed,
    // otherwise with the tier that was asked for and false.
    ops_->conflicting_placement = [this](const fs::path&, im::PlacementTier requested) {
      return std::pair{system_placed_ ? im::PlacementTier::kSystem : requested, system_placed_};
    };
    // The tool list is empty because the wire and deprovision fakes ignore it and return scripted
    // rows instead.
    ops_->for_placement = [](const std::string&, im::PlacementTier) { return Tools{}; };
    ops_->wire = [this](const Context&, const Tools&) { return wire_rows_; };
    ops_->deprovision = [this](const Context&, const Tools&) {
      ++deprovisions_;
      return deprov_rows_;
    };
    // Unlike the wire fake, this one prints its own report to the stream it is given, besides
    // returning the single VS Code row.
    ops_->provision_delegating_on_install = [this](const Context&, std::FILE* out,
                                                   const std::string&) {
      ++delegating_;
      Rows rows{InstallRow("vscode", catalog::kWired)};
      PrintProvisionReport(out, "capture hooks (VS Code, user-scoped)", rows);
      return rows;
    };
    ops_->record_install_trail = [this](std::string_view event, const std::string& home,
                                        const Rows& rows, const Status& err,
                                        const installer::InstallReport& report, std::FILE*) {
      trail_.push_back({std::string(event), home, rows.size(), err.message(), report.binary});
    };
    ops_->probe_ready = [this](const Context&, const std::string&) {
      ++probes_;
      return Readiness{.ready = ready_, .note = "not yet"};
    };
    // Only counts calls. A system install has to be seen through this counter, as the fake places
    // and prints nothing.
    ops_->system_install = [this](const Context&, const InstallFlags&, log::Logger&,
                                  im::InstallMode) {
      ++system_installs_;
      return OkStatus();
    };
  }

  // Runs the real install flow against the fakes. A test that names no home gets the fixture's
  // one, so an empty home never reaches RunInstall from here. Output goes on piling up in out_ and
  // err_ when a test runs several commands, so a later check also sees the earlier text.
  Status Install(InstallFlags f) {
    if (f.home.empty()) f.home = home_.string();
    return RunInstall(Context::Background(), f, {out_.file(), err_.file()});
  }
  Status Uninstall() {
    return RunUninstall(Context::Background(), home_.string(), false, {out_.file(), err_.file()});
  }
  bool UserMarker() const { return fs::exists(home_ / "install-user"); }
  bool RunModeMarker() const { return fs::exists(home_ / "run" / "run-mode"); }

  // Must stay ahead of home_env_, whose initialiser uses it: members are initialised in the order
  // they are declared.
  test::TempDir dir_;
  InstallEnv home_env_{"HOME", (dir_ / "home").string()};
  // Overrides whatever the developer's own environment holds, so a real token cannot find its way
  // into a test run.
  InstallEnv token_env_{"TOLVIN_CLOUD_TOKEN", ""};
  fs::path home_;
  ScopedOps ops_;
  Capture out_, err_;

  im::InstallMode mode_ = im::InstallMode::kUser;
  // Matters together with install_err_: false makes that error a failure before placement, true
  // makes it a partial placement. With install_err_ left OK and place_ true, as here, the install
  // succeeds.
  bool place_ = true;
  Status install_err_;
  Status uninstall_err_;
  bool system_placed_ = false;
  bool ready_ = true;
  bool elevated_ = false;
  // Left empty, this plays a machine where the uninstall found nothing to remove.
  std::vector<std::string> removed_;
  // One fresh wiring and one tool already in order: two rows with no failure among them, so an
  // install succeeds unless a test scripts something else.
  Rows wire_rows_{InstallRow("claude-code", catalog::kWired),
                  InstallRow("codex", catalog::kNoChange)};
  Rows deprov_rows_{InstallRow("claude-code", catalog::kUnwired)};

  // These count over the whole test and are not reset between commands, so expected values are
  // totals.
  int resolves_ = 0, delegating_ = 0, deprovisions_ = 0, probes_ = 0, system_installs_ = 0;
  std::string install_home_;
  std::vector<TrailRecord> trail_;
};

TEST_F(InstallFlowTest, ServiceAndSupervisedAreRefusedBeforeAnythingElse) {
  // The system flag is set as well, to pin that the conflict is found before the flow branches off
  // to the managed install.
  InstallFlags f{.service = true, .supervised = true, .system = true};
  EXPECT_THAT(Install(f),
              test::StatusIs("tolvin install: --service and --supervised are mutually exclusive "
                             "(--service = OS-managed at login; --supervised = tolvin-supervised "
                             "for dev containers / cloud agents)"));
  EXPECT_EQ(Install(f).ExitCode(), 1);
  // The install has run twice by now, and neither run even asked for the install mode.
  EXPECT_EQ(resolves_, 0);
  EXPECT_EQ(system_installs_, 0);
  EXPECT_TRUE(install_home_.empty());
}

TEST_F(InstallFlowTest, ManagedDeviceRefusesUserInstallAndChangesNothing) {
  mode_ = im::InstallMode::kManaged;
  Status s = Install({});
  EXPECT_THAT(s, test::StatusIs(HasSubstr("tolvin install: this device is centrally managed")));
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(install_home_.empty());
  // The refusal comes so early that the trail gets no record, unlike an installer failure, which
  // is recorded.
  EXPECT_TRUE(trail_.empty());
  EXPECT_FALSE(UserMarker());
  EXPECT_EQ(out_.text(), "");

  // --system goes to the managed install, which decides for itself.
  TOLVIN_EXPECT_OK(Install({.system = true}));
  // The total over both runs, so the refused one did not reach the managed install.
  EXPECT_EQ(system_installs_, 1);
}

// When nothing was placed there is nothing to wire, mark or provision, so the flow only writes the
// trail record and returns the installer's error.
TEST_F(InstallFlowTest, FailureBeforePlacementRecordsTrailAndStops) {
  place_ = false;
  install_err_ = Status("installer: refusing to run as root");
  Status s = Install({.token = "veyl_x", .token_given = true});
  EXPECT_THAT(s, test::StatusIs("tolvin install: installer: refusing to run as root"));
  ASSERT_EQ(trail_.size(), 1u);
  EXPECT_EQ(trail_[0].event, "install");
  EXPECT_EQ(trail_[0].home, home_.string());
  // Zero, although wire_rows_ holds two rows: the wiring step was never reached.
  EXPECT_EQ(trail_[0].rows, 0u);
  // The trail keeps the installer's own message; the "tolvin install: " prefix is added only to
  // the status the command returns.
  EXPECT_EQ(trail_[0].err, "installer: refusing to run as root");
  EXPECT_EQ(out_.text(), "");
  EXPECT_FALSE(UserMarker());
  // A token was given, so a missing identity file shows that provisioning was skipped, not that it
  // was never asked for.
  EXPECT_FALSE(fs::exists(home_ / "run" / "identity.json"));
}

// Here the installer returns an error along with a filled report. The binary is in place, so the
// hooks are wired, the marker is written and the trail is recorded before the command fails with
// that error.
TEST_F(InstallFlowTest, PartialPlacementStillWiresMarksAndRecords) {
  install_err_ = Status("installer: link: permission denied");
  Status s = Install({});
  EXPECT_THAT(s, test::StatusIs("tolvin install: installer: link: permission denied"));
  EXPECT_EQ(s.ExitCode(), 1);
  const std::string out = out_.text();
  EXPECT_THAT(out, HasSubstr("tolvin partially installed — the binary and config are in place"));
  EXPECT_THAT(out, HasSubstr("  → run `tolvin daemon` to start now, or re-run `tolvin install`"));
  EXPECT_THAT(out, HasSubstr("    ✓ claude-code  wired (1 events)\n"));
  EXPECT_TRUE(UserMarker());
  ASSERT_EQ(trail_.size(), 1u);
  // Both scripted rows reached the trail along with the error, so the record was written after the
  // wiring.
  EXPECT_EQ(trail_[0].rows, 2u);
  EXPECT_EQ(trail_[0].err, "installer: link: permission denied");
}

// A machine with no user service manager: the same command again will not
// help, so the way that works here is named.
TEST_F(InstallFlowTest, NoUserServiceManagerNamesTheSupervisedRun) {
  // Still a partial placement, since place_ stays true. Only --service and this error text set the
  // run apart from the one above and bring out the different advice.
  install_err_ = Status(
      "installer: systemctl daemon-reload: exit status 1: Failed to connect to bus: No medium "
      "found");
  InstallFlags flags;
  flags.service = true;
  Status s = Install(flags);
  EXPECT_EQ(s.ExitCode(), 1);
  const std::string out = out_.text();
  EXPECT_THAT(out, HasSubstr("  → this machine has no user service manager (systemd --user cannot "
                             "be reached), so --service cannot start the daemon here. Run `tolvin "
                             "install --supervised` and then `tolvin daemon --supervise`"));
  EXPECT_THAT(out, Not(HasSubstr("re-run `tolvin install` once")));
}

TEST_F(InstallFlowTest, SupervisedSummaryNamesTheSupervisor) {
  InstallFlags flags;
  flags.supervised = true;
  TOLVIN_ASSERT_OK(Install(flags));
  // A plain install names `tolvin daemon` in this place. The supervised one has to name the
  // --supervise form, or the user would start the daemon the wrong way.
  EXPECT_THAT(out_.text(), HasSubstr("  ready — run `tolvin daemon --supervise` to start"));
}

TEST_F(InstallFlowTest, SummaryShowsPlacement) {
  TOLVIN_ASSERT_OK(Install({}));
  const std::string h = home_.string();
  // Compares the whole output, not parts of it, so the order of the lines, the column widths and
  // the padding of tool names are pinned as well. Here "codex" is padded to line up with
  // "claude-code".
  EXPECT_EQ(out_.text(),
            "tolvin installed:\n"
            "  home:    " +
                h +
                "\n"
                "  binary:  " +
                h +
                "/bin/tolvin\n"
                "  command: " +
                (dir_ / "home/.local/bin/tolvin").string() +
                "\n"
                "  config:  scaffolded (" +
                h +
                "/config.yaml)\n"
                "  ready — run `tolvin daemon` to start now, or `tolvin install "
                "--service` to run at login\n"
                "  capture hooks:\n"
                "    ✓ claude-code  wired (1 events)\n"
                "    ✓ codex        no change\n");
  EXPECT_EQ(err_.text(), "");
  // A plain install starts no service, so it does not ask whether a daemon is ready.
  EXPECT_EQ(probes_, 0);
}

// Calls PrintPlacement directly with a report that leaves on_path unset. The directory to add is
// the parent of the link, so /u/.local/bin/tolvin gives /u/.local/bin.
TEST_F(InstallFlowTest, PlacementWarnsWhenNotOnPath) {
  installer::InstallReport r{.home = "/h",
                             .binary = "/h/bin/tolvin",
                             .link = "/u/.local/bin/tolvin",
                             .config = "preserved"};
  Capture with_link;
  PrintPlacement(with_link.file(), r);
  EXPECT_THAT(with_link.text(),
              HasSubstr("  command: /u/.local/bin/tolvin\n"
                        "           ⚠ add /u/.local/bin to your PATH to run `tolvin` directly\n"
                        "  config:  preserved (/h/config.yaml)\n"));
  // With no link to go by, the advice falls back to the directory of the binary and also mentions
  // calling it by its full path.
  r.link.clear();
  Capture without;
  PrintPlacement(without.file(), r);
  EXPECT_THAT(without.text(),
              HasSubstr("  binary:  /h/bin/tolvin\n"
                        "           ⚠ add /h/bin to your PATH to run `tolvin` directly (or invoke "
                        "it by its full path)\n"));
}

// When the machine-wide hooks are already there, a user install leaves those tools alone and wires
// only VS Code, through the delegating slot. It still succeeds, but it writes no user marker.
TEST_F(InstallFlowTest, SystemTierPlacedWiresOnlyVSCodeWithoutMarker) {
  system_placed_ = true;
  TOLVIN_ASSERT_OK(Install({}));
  EXPECT_EQ(delegating_, 1);
  EXPECT_THAT(out_.text(),
              HasSubstr("  capture hooks: system-tier hooks already placed — wired VS Code "
                        "(user-scoped, no system tier) and left the machine-wide tools untouched; "
                        "run `tolvin hooks status` to inspect\n"));
  EXPECT_FALSE(UserMarker());
}

// The marker is withheld only if every tool failed. With one failure out of two it is written and
// the command still fails; with no tools at all it is written and the command succeeds. A row that
// merely reports no change counts as good, so "wired" here does not mean newly wired.
TEST_F(InstallFlowTest, MarkerFollowsWhetherAnyToolWired) {
  struct Case {
    Rows rows;
    bool marker;
    const char* failure;  // nullptr: the install succeeds.
    const char* warning;
  };
  const Case cases[] = {
      // Nothing wired is a failed install, said so.
      {{InstallRow("a", catalog::kFailed), InstallRow("b", catalog::kFailed)},
       false,
       "tolvin install: no tool was wired — capture hooks failed for every tool (2 of 2 tools "
       "failed: a, b); see the report above",
       "  ⚠ capture hooks: 2 of 2 tools failed: a, b — no tool was wired (see the report "
       "above)\n"},
      // A partial one names the tools that failed and fails as well, as
      // `hooks install` does for the same state.
      {{InstallRow("a", catalog::kFailed), InstallRow("b", catalog::kNoChange)},
       true,
       "tolvin install: capture hooks failed for some tools (1 of 2 tools failed: a); see the "
       "report above",
       "  ⚠ capture hooks: 1 of 2 tools failed: a (see the report above)\n"},
      {{}, true, nullptr, ""},
  };
  for (const Case& c : cases) {
    // A marker left by the case before would hide a case that fails to write one, or make a case
    // that must not write one look wrong.
    fs::remove(home_ / "install-user");
    wire_rows_ = c.rows;
    // err_ keeps the warnings of earlier cases, so only the text after this offset belongs to the
    // current one.
    const size_t err_before = err_.text().size();
    const Status s = Install({});
    if (c.failure == nullptr) {
      TOLVIN_EXPECT_OK(s);
    } else {
      EXPECT_THAT(s, test::StatusIs(c.failure));
      EXPECT_EQ(s.ExitCode(), 1);
    }
    EXPECT_EQ(UserMarker(), c.marker) << c.rows.size();
    EXPECT_EQ(err_.text().substr(err_before), c.warning);
  }
}

// Losing the marker does not undo a good install: the command succeeds and the problem shows up
// only as a warning on the error stream.
TEST_F(InstallFlowTest, MarkerWriteFailureWarnsAndGoesOn) {
  ops_->write_user_marker_at = [](const fs::path&) { return Status("installmode: disk full"); };
  TOLVIN_EXPECT_OK(Install({}));
  EXPECT_EQ(err_.text(),
            "  ⚠ could not record the user-tier install marker: installmode: disk full\n");
}

// The run-mode marker follows the latest command: a supervised install writes it, a plain install
// removes it, and so does an uninstall.
TEST_F(InstallFlowTest, SupervisedArmsRunModeMarkerAndPlainInstallClearsIt) {
  TOLVIN_ASSERT_OK(Install({.supervised = true}));
  EXPECT_TRUE(RunModeMarker());
  TOLVIN_ASSERT_OK(Install({}));
  EXPECT_FALSE(RunModeMarker());
  // Armed once more, so that the uninstall has a marker to remove. The plain install above has
  // already cleared the first one.
  TOLVIN_ASSERT_OK(Install({.supervised = true}));
  TOLVIN_ASSERT_OK(Uninstall());
  EXPECT_FALSE(RunModeMarker());
}

TEST_F(InstallFlowTest, HomeDivergenceAdvisoryOnlyWhereTheHooksMissTheHome) {
  // The default home: no advisory.
  TOLVIN_ASSERT_OK(Install({.service = true}));
  // out_ still holds everything printed so far, so each of these negative checks also covers the
  // installs before it.
  EXPECT_THAT(out_.text(), Not(HasSubstr("home divergence")));
  const std::string other = (dir_ / "elsewhere").string();
  // Another home without service or supervised: none either.
  TOLVIN_ASSERT_OK(Install({.home = other}));
  EXPECT_THAT(out_.text(), Not(HasSubstr("home divergence")));
  // Another home holding its marker: the hooks run its binary, which finds
  // that home by itself, so nothing diverges.
  TOLVIN_ASSERT_OK(Install({.home = other, .supervised = true}));
  TOLVIN_ASSERT_OK(Install({.home = other, .service = true}));
  // Checks the premise of this step: without the marker in the other home, the missing advisory
  // would prove nothing about the rule.
  ASSERT_TRUE(fs::exists(fs::path(other) / "install-user"));
  EXPECT_THAT(out_.text(), Not(HasSubstr("home divergence")));
  // The marker could not be recorded: the hooks fall back to the default home.
  fs::remove(fs::path(other) / "install-user");
  // The marker from the earlier installs had to be removed first. This fake only reports an error
  // and touches no file, so the old marker would have stayed and kept the hooks on the other home.
  ops_->write_user_marker_at = [](const fs::path&) { return Status("installmode: disk full"); };
  TOLVIN_ASSERT_OK(Install({.home = other, .supervised = true}));
  EXPECT_THAT(
      out_.text(),
      HasSubstr("  ⚠ home divergence: the daemon runs under " + other +
                ", but coding-tool hooks don't inherit TOLVIN_HOME and resolve " + home_.string() +
                " — captures would be silently dropped. Set TOLVIN_HOME=" + other +
                " in each coding tool's hook environment, or reinstall without --home.\n"));
}

// Readiness is only reported. A daemon that is not up yet changes the status line, where the note
// from the probe is inserted, but the install still succeeds.
TEST_F(InstallFlowTest, ServiceInstallReportsReadinessWithoutFailing) {
  TOLVIN_ASSERT_OK(Install({.service = true}));
  EXPECT_THAT(out_.text(), HasSubstr("  service: tolvin\n"));
  EXPECT_THAT(out_.text(), HasSubstr("  status:  capture live ✓\n"));
  ready_ = false;
  TOLVIN_ASSERT_OK(Install({.service = true}));
  EXPECT_THAT(out_.text(), HasSubstr("  status:  ⚠ not yet (verify with `tolvin status`)\n"));
  // One probe for each of the two service installs.
  EXPECT_EQ(probes_, 2);
}

// The order is token file, then --token, then the environment variable. A source that was asked
// for but turns out blank is an error and does not fall through to the next one: the blank file
// fails even with veyl_env set. The given flags are what tell a flag set to nothing from a flag
// not used.
TEST_F(InstallFlowTest, TokenSources) {
  const fs::path blank = dir_ / "blank";
  // A UTF-8 byte order mark followed by whitespace: the mark has to be dropped before the test for
  // emptiness, or the file would seem to hold a token.
  test::WriteFile(blank, "\xEF\xBB\xBF \t\r\n", 0600);
  const fs::path blank16 = dir_ / "blank16";
  // The same in UTF-16, little end first. The length is spelled out because the text contains zero
  // bytes, at which a plain literal would be cut short: a two-byte mark plus two characters of two
  // bytes make 6.
  test::WriteFile(blank16, std::string("\xFF\xFE \0\n\0", 6), 0600);
  const fs::path good = dir_ / "good";
  // A two-byte mark and seven two-byte characters, the line end included, make 16 bytes. They must
  // come out as the plain token "veyl_f" with the line end trimmed.
  test::WriteFile(good, std::string("\xFF\xFEv\0e\0y\0l\0_\0f\0\n\0", 16), 0600);
  struct Case {
    InstallFlags flags;
    const char* env;
    std::string want;  // "" for no token; "!" prefix for an error.
  };
  const std::string missing = (dir_ / "missing").string();
  const Case cases[] = {
      {{.token_file = good.string(), .token_file_given = true}, "", "veyl_f"},
      {{.token = "veyl_arg",
        .token_file = good.string(),
        .token_given = true,
        .token_file_given = true},
       "",
       "veyl_f"},
      {{.token_file = blank.string(), .token_file_given = true},
       "veyl_env",
       "!--token-file \"" + blank.string() +
           "\" is empty (whitespace-only) — provisioning was requested but no token was "
           "supplied"},
      {{.token_file = blank16.string(), .token_file_given = true}, "", "!--token-file \""},
      {{.token_file = missing, .token_file_given = true},
       "",
       "!read --token-file: open " + missing + ": no such file or directory"},
      {{.token = "  veyl_arg\n", .token_given = true}, "veyl_env", "veyl_arg"},
      {{.token = " ", .token_given = true},
       "",
       "!--token was set but empty — provisioning was requested but no token was supplied"},
      {{}, " veyl_env ", "veyl_env"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    // Shadows the value set by the fixture for one round of the loop, and puts it back before the
    // next case sets its own.
    InstallEnv env("TOLVIN_CLOUD_TOKEN", c.env);
    auto got = ResolveInstallToken(c.flags);
    if (c.want.starts_with("!")) {
      EXPECT_THAT(got.status(), test::StatusIs(HasSubstr(c.want.substr(1)))) << c.want;
    } else {
      ASSERT_THAT(got.status(), test::IsOk()) << c.want;
      EXPECT_EQ(*got, c.want);
    }
  }
}

// Whatever stands at --token-file (the managed install reads it as root):
// a pipe nobody writes or an endless device is refused at once, a huge file
// unread, and a link, at the file or above it, only followed when root owns
// it.
TEST_F(InstallFlowTest, ATokenFileThatIsNoSmallRegularFileIsRefusedAtOnce) {
  const fs::path good = dir_ / "good";
  test::WriteFile(good, "veyl_file\n", 0600);
  const fs::path pipe = dir_ / "pipe";
  // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
  // does here. A reader that opened it in the ordinary way would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path sparse = dir_ / "sparse";
  test::WriteFile(sparse, "", 0600);
  // Stretches the file to 100 GiB without writing data, so that it is far above the 65536-byte
  // limit while using next to no disk space.
  fs::resize_file(sparse, std::uintmax_t{100} << 30);
  const fs::path mine = dir_ / "mine";
  // Owned by whoever runs the test and never handed to another user. Following it is expected both
  // for root and for an ordinary user.
  fs::create_symlink(good, mine);
  const fs::path planted = dir_ / "planted";
  fs::create_symlink(good, planted);
  // A user's link to a root-only directory, above the file named.
  const fs::path root_only = dir_ / "root-only";
  test::WriteFile(root_only / "secret", "veyl_root_only\n", 0600);
  fs::permissions(root_only, fs::perms(0700));
  const fs::path user_dir = dir_ / "user-dir";
  fs::create_symlink(root_only, user_dir);
  // Root's own link above it (an administrator's /home -> /data/home).
  const fs::path admin_dir = dir_ / "admin-dir";
  fs::create_symlink(root_only, admin_dir);
  const uid_t self = ::geteuid();
  // lchown changes the link itself and not the file it points to. Giving a link away needs root,
  // so the check of the user id comes first, and if either call fails the ownership cases are left
  // out.
  const bool can_chown = self == 0 && ::lchown(planted.c_str(), 4242, 4242) == 0 &&
                         ::lchown(user_dir.c_str(), 4242, 4242) == 0;
  struct Case {
    fs::path path;
    std::string want;  // "!" prefix for an error.
  };
  // These cases hold for every user. The text for /dev/zero stops after "(mode " because the
  // permission bits of the device may differ between systems.
  std::vector<Case> cases = {
      {good, "veyl_file"},
      {mine, "veyl_file"},
      {pipe, "!read --token-file: " + pipe.string() +
                 " (mode p---------): osfs: path is not a regular file"},
      {"/dev/zero", "!read --token-file: /dev/zero (mode "},
      {sparse, "!read --token-file: " + sparse.string() +
                   " is larger than 65536 bytes: osfs: file is too large"},
  };
  if (can_chown) {
    cases.push_back({planted, fmt::format("!read --token-file: {} is a symbolic link owned by "
                                          "uid 4242, not by root — refusing to follow it",
                                          planted.string())});
    // The message must name the link higher up in the path, user-dir, and not the file that was
    // asked for, since the link is what was refused.
    cases.push_back({user_dir / "secret",
                     fmt::format("!read --token-file: {} is a symbolic link owned by uid 4242, "
                                 "not by root — refusing to follow it",
                                 user_dir.string())});
    // Leads to the same directory, but this link still belongs to root, because the test runs as
    // root here and did not give it away. So it is followed.
    cases.push_back({admin_dir / "secret", "veyl_root_only"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto got = ResolveInstallToken({.token_file = c.path.string(), .token_file_given = true});
    if (c.want.starts_with("!")) {
      EXPECT_THAT(got.status(), test::StatusIs(HasSubstr(c.want.substr(1))));
    } else {
      ASSERT_THAT(got.status(), test::IsOk());
      EXPECT_EQ(*got, c.want);
    }
  }
}

// The identity comes last: by the time the blank token file is reported, the hooks are wired, the
// marker is written and the trail record is made. The command still fails, because the user asked
// for an identity and did not get one.
TEST_F(InstallFlowTest, EmptyTokenFileFailsAfterEverythingElseRan) {
  const fs::path blank = dir_ / "blank";
  test::WriteFile(blank, "\xEF\xBB\xBF  \n", 0600);
  Status s = Install({.token_file = blank.string(), .token_file_given = true});
  EXPECT_THAT(
      s, test::StatusIs(HasSubstr("tolvin install: placement succeeded but the requested identity "
                                  "provisioning failed: --token-file \"")));
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(UserMarker());
  ASSERT_EQ(trail_.size(), 1u);
  EXPECT_EQ(trail_[0].err, "");  // The trail records placement, not the identity.
  EXPECT_THAT(out_.text(), HasSubstr("capture hooks:"));
}

TEST_F(InstallFlowTest, IdentityProvisioningKeepsStoredValues) {
  TOLVIN_ASSERT_OK(Install({.token = "veyl_first", .token_given = true}));
  EXPECT_THAT(out_.text(), HasSubstr("  identity: user tier provisioned\n"));
  const fs::path id = home_ / "run" / "identity.json";
  // The file holds the token, so only its owner may read or write it.
  EXPECT_EQ(test::ModeOf(id), 0600u);
  EXPECT_THAT(test::ReadFile(id), HasSubstr("veyl_first"));
  // Passes an e-mail and no token. The second run has to merge with the stored file, as writing
  // only what it was given would lose veyl_first.
  TOLVIN_ASSERT_OK(Install({.email = "dev@example.com"}));
  const std::string doc = test::ReadFile(id);
  EXPECT_THAT(doc, HasSubstr("veyl_first"));
  EXPECT_THAT(doc, HasSubstr("dev@example.com"));
  // A bad e-mail is an identity failure after placement.
  Status s = Install({.email = "not-an-email"});
  EXPECT_THAT(s, test::StatusIs(HasSubstr("placement succeeded but the requested identity")));
}

TEST_F(InstallFlowTest, UninstallOnCleanMachine) {
  TOLVIN_ASSERT_OK(Uninstall());
  // With no removed paths the output gives a hint about --home in their place. The run still
  // counts as a success and still takes the hooks out.
  EXPECT_EQ(out_.text(),
            "tolvin uninstalled (service tolvin):\n"
            "  no installed binary was found for the home " +
                home_.string() +
                " — if the install used --home, run `tolvin uninstall --home <dir>` with it\n"
                "  kept your config and captured data under ~/.tolvin\n"
                "  capture hooks removed:\n"
                "    ✓ claude-code  unwired\n");
  ASSERT_EQ(trail_.size(), 1u);
  EXPECT_EQ(trail_[0].event, "uninstall");
}

TEST_F(InstallFlowTest, UninstallListsRemovedPaths) {
  removed_ = {"/u/.local/bin/tolvin", "/u/.tolvin/bin/tolvin"};
  TOLVIN_ASSERT_OK(Uninstall());
  // The match spans consecutive lines, so the paths must appear in the order the installer
  // reported them, and the hint about a missing binary must not come between.
  EXPECT_THAT(out_.text(), HasSubstr("tolvin uninstalled (service tolvin):\n"
                                     "  removed /u/.local/bin/tolvin\n"
                                     "  removed /u/.tolvin/bin/tolvin\n"
                                     "  kept your config"));
}

// The installer's own refusal fails the command; the hooks still go.
TEST_F(InstallFlowTest, UninstallRefusedByTheInstallerStillUnwiresAndRecords) {
  TOLVIN_ASSERT_OK(Install({}));
  ASSERT_TRUE(UserMarker());
  // Drops the record of the install, so that the count below covers the uninstall alone.
  trail_.clear();
  uninstall_err_ = Status("installer: cannot stop the service");
  Status s = Uninstall();
  EXPECT_THAT(s, test::StatusIs("tolvin uninstall: installer: cannot stop the service"));
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_EQ(deprovisions_, 1);
  // The marker goes because the hooks were removed without a failure, even though the installer
  // itself refused.
  EXPECT_FALSE(UserMarker());
  ASSERT_EQ(trail_.size(), 1u);
  EXPECT_EQ(trail_[0].err, "installer: cannot stop the service");
}

// Root is refused before anything is touched, as install refuses it: no
// hook is taken out, no marker removed; the run is recorded.
TEST_F(InstallFlowTest, UninstallAsRootIsRefusedBeforeAnything) {
  TOLVIN_ASSERT_OK(Install({}));
  trail_.clear();
  // Set only after the install, which therefore ran as an ordinary user and left a marker for the
  // refused uninstall to spare.
  elevated_ = true;
  int uninstalls = 0;
  // Replaces the fixture's fake, which keeps no count. The lambda holds a reference to the local
  // counter, so it must not be called after the test body ends.
  ops_->uninstall = [&](const Context&, const std::string&, installer::InstallReport*) {
    ++uninstalls;
    return OkStatus();
  };
  Status s = Uninstall();
  EXPECT_THAT(
      s, test::StatusIs(std::string("tolvin uninstall: ") + std::string(installer::kRootRefusal)));
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_EQ(uninstalls, 0);
  EXPECT_EQ(deprovisions_, 0);
  EXPECT_TRUE(UserMarker());
  EXPECT_EQ(out_.text().find("capture hooks removed"), std::string::npos);
  ASSERT_EQ(trail_.size(), 1u);
  EXPECT_EQ(trail_[0].event, "uninstall");
}

// The marker stays as long as some tool may still have its hooks, so the uninstall can be run
// again. One failure out of two keeps it.
TEST_F(InstallFlowTest, UninstallKeepsMarkerWhileATeardownFailed) {
  TOLVIN_ASSERT_OK(Install({}));
  deprov_rows_ = {InstallRow("claude-code", catalog::kUnwired),
                  InstallRow("cursor", catalog::kFailed)};
  const Status partial = Uninstall();
  EXPECT_THAT(partial, test::StatusIs("tolvin uninstall: removing the capture hooks failed for "
                                      "some tools (1 of 2 tools failed: cursor); see the report "
                                      "above"));
  EXPECT_EQ(partial.ExitCode(), 1);
  EXPECT_TRUE(UserMarker());
  // The second run finds nothing left to unwire. No change is not a failure, so the marker can go
  // now.
  deprov_rows_ = {InstallRow("cursor", catalog::kNoChange)};
  TOLVIN_ASSERT_OK(Uninstall());
  EXPECT_FALSE(UserMarker());
}

// An uninstall that took the hooks out of no tool fails, and says so.
TEST_F(InstallFlowTest, UninstallThatUnwiredNoToolFails) {
  TOLVIN_ASSERT_OK(Install({}));
  deprov_rows_ = {InstallRow("claude-code", catalog::kFailed),
                  InstallRow("cursor", catalog::kFailed)};
  const Status s = Uninstall();
  EXPECT_THAT(s, test::StatusIs("tolvin uninstall: no tool was unwired — removing the capture "
                                "hooks failed for every tool (2 of 2 tools failed: claude-code, "
                                "cursor); see the report above"));
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_THAT(err_.text(), HasSubstr("  ⚠ capture hooks: 2 of 2 tools failed: claude-code, cursor "
                                     "— no tool was unwired (see the report above)\n"));
  EXPECT_TRUE(UserMarker());
}

// Relative homes and directories are refused before anything is placed or
// wired.
TEST_F(InstallFlowTest, RelativePathsAreRefusedBeforeAnything) {
  int installs = 0;
  // Takes the place of the recording fake, so the counter and not install_home_ shows whether the
  // installer was reached.
  ops_->install = [&](const Context&, const std::string&, const std::string&, bool,
                      installer::InstallReport*) {
    ++installs;
    return OkStatus();
  };
  EXPECT_THAT(Install({.home = ".tolvin-dev"}),
              test::StatusIs("tolvin install: the tolvin home \".tolvin-dev\" is not an absolute "
                             "path — refusing to wire or unwire capture hooks"));
  {
    // The fixture's home is absolute, so this variable alone must cause the refusals in this
    // block. It is restored at the closing brace.
    InstallEnv relative("CLAUDE_CONFIG_DIR", "cfg");
    EXPECT_THAT(Install({}), test::StatusIs(HasSubstr("CLAUDE_CONFIG_DIR=\"cfg\" is not an "
                                                      "absolute path")));
    EXPECT_THAT(Uninstall(), test::StatusIs(HasSubstr("tolvin uninstall: CLAUDE_CONFIG_DIR")));
  }
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(deprovisions_, 0);
  // Path refusals leave no trail record, in contrast to the uninstall refused for root, which
  // does.
  EXPECT_TRUE(trail_.empty());
}

TEST(ProbeReadyTest, GivesUpAfterTenSecondsWithoutADaemon) {
  test::TempDir dir;
  test::FakeClock clock;
  std::stop_source stop;
  // Nothing requests a stop on this source, so the probe can only end through its own time limit,
  // measured on the fake clock.
  const Context ctx = Context::FromStopToken(stop.get_token(), clock);
  Readiness got;
  // The probe blocks whenever it waits on the clock, so it needs a thread of its own while this
  // one moves the time. got is written there and may be read only after the join.
  std::thread probe([&] { got = DefaultProbeReady(ctx, (dir / "home").string()); });
  // Each poll parks once; 50 polls of 200 ms make the 10 s.
  for (int i = 1; i <= 50; ++i) {
    // Waits until the probe has parked for the i-th time before moving the clock, so that each
    // step of 200 ms meets a waiting probe and no time passes unnoticed.
    clock.AwaitParks(i);
    clock.Advance(200ms);
  }
  probe.join();
  EXPECT_FALSE(got.ready);
  EXPECT_EQ(got.note,
            "daemon registered but not healthy within 10s — it will keep retrying (check logs)");
  // Exactly 50: after the last step the 10 s are used up, and the probe returns without going to
  // wait again.
  EXPECT_EQ(clock.parks(), 50);
}

// The note has to blame the path and not a slow daemon, as waiting longer would never help with a
// relative home.
TEST(ProbeReadyTest, RelativeHomeCannotResolveSocket) {
  const Readiness got = DefaultProbeReady(Context::Background(), "relative/home");
  EXPECT_FALSE(got.ready);
  EXPECT_THAT(got.note, ::testing::StartsWith("could not resolve the daemon socket: "));
}

}  // namespace
}  // namespace tolvin::cmd
