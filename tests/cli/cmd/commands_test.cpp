// The command tree through the real binary: usage texts, exit codes, status,
// the privacy and echo switches and the auth commands.
#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/version.h"
#include "cli/cmd/commands.h"
#include "cli/control/control.h"
#include "egress/cloud/identity.h"
#include "testing/http_server.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CommandsTest : public ::testing::Test {
 protected:
  test::RunOptions Options(std::vector<std::string> args) {
    test::RunOptions o;
    o.args = std::move(args);
    o.env = {{"TOLVIN_HOME", Home().string()},
             {"HOME", dir_.path().string()},
             {"TOLVIN_SERVICE", ""},
             {"TOLVIN_SUPERVISED", ""},
             {"TOLVIN_CLOUD_TOKEN", ""},
             {"TOLVIN_CLOUD_WORK_EMAIL", ""},
             {"TOLVIN_CLOUD_API_BASE_URL", test::kUnreachableURL},
             {"TOLVIN_CLOUD_LOGS_URL", test::kUnreachableURL}};
    return o;
  }
  test::RunResult Tolvin(std::vector<std::string> args) {
    return test::RunTolvin(Options(std::move(args)));
  }
  // The default home, so that status has no divergence to warn about.
  fs::path Home() const { return dir_ / ".tolvin"; }
  fs::path RunDir() const { return Home() / "run"; }

  test::TempDir dir_;
};

TEST_F(CommandsTest, UsageTextsAndExitCodes) {
  const std::string kRootCommands =
      "The commands of `tolvin` are: daemon, status, privacy, set, get, auth, version, install, "
      "uninstall, hooks, support, help.\nRun `tolvin --help` for usage.\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_has;  // Empty: stdout must be empty.
    std::string err;      // Exact standard error.
  };
  const Case cases[] = {
      // A usage error says what was wrong, what is valid and where the help
      // is, and exits 2.
      {{"frobnicate"}, 2, "", "tolvin: unknown command \"frobnicate\"\n" + kRootCommands},
      {{"help", "frobnicate"}, 2, "", "tolvin: no help topic \"frobnicate\"\n" + kRootCommands},
      {{"hooks"},
       2,
       "",
       "tolvin: `tolvin hooks` needs a command\nThe commands of `tolvin hooks` are: install, "
       "uninstall, status.\nRun `tolvin hooks --help` for usage.\n"},
      {{"auth", "logout"},
       2,
       "",
       "tolvin: unknown command \"logout\" for `tolvin auth`\nThe commands of `tolvin auth` are: "
       "set, show.\nRun `tolvin auth --help` for usage.\n"},
      {{"status", "-x"},
       2,
       "",
       "tolvin: unexpected argument for `tolvin status`: -x\nRun `tolvin status --help` for "
       "usage.\n"},
      {{"status", "a", "b"},
       2,
       "",
       "tolvin: unexpected arguments for `tolvin status`: a b\nRun `tolvin status --help` for "
       "usage.\n"},
      {{"hooks", "uninstall"},
       0,
       "tolvin hooks: no capture hooks are placed — nothing to uninstall\n",
       ""},
      {{"help", "hooks", "install"},
       0,
       "wire tolvin capture hooks into every supported coding tool at the user tier (default) or "
       "the system /etc tier (--system)",
       ""},
      {{"privacy", "on", "off"},
       2,
       "",
       "tolvin privacy: too many arguments (want: on, off, or no argument to query)\n"},
      {{"privacy", "ON"},
       2,
       "",
       "tolvin privacy: unknown argument \"ON\" (want: on, off, or no argument to query)\n"},
      {{"set", "x"}, 2, "", "tolvin set: want <key> <value> (e.g. `tolvin set echo-local on`)\n"},
      {{"set", "a", "b", "c"},
       2,
       "",
       "tolvin set: want <key> <value> (e.g. `tolvin set echo-local on`)\n"},
      {{"set", "echo", "on"}, 2, "", "tolvin set: unknown key \"echo\" (known: echo-local)\n"},
      {{"set", "echo-local", "yes"},
       2,
       "",
       "tolvin set echo-local: unknown value \"yes\" (want: on or off)\n"},
      {{"get"}, 2, "", "tolvin get: want <key> (e.g. `tolvin get echo-local`)\n"},
      {{"get", "echo"}, 2, "", "tolvin get: unknown key \"echo\" (known: echo-local)\n"},
      {{"auth", "set"},
       1,
       "",
       "tolvin: auth: cloud: set identity: nothing to set (provide a token and/or a work "
       "email)\n"},
      {{"help"}, 0, "per-user capture agent for AI coding tools", ""},
      {{"help", "status"}, 0, "report the running daemon's health over the control socket", ""},
      {{"help", "auth", "set"}, 0, "provision (or rotate) the org token and/or work email", ""},
      {{"status", "--help"}, 0, "print the full health report as JSON", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    test::RunResult r = Tolvin(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
    if (c.out_has.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_THAT(r.out, HasSubstr(c.out_has));
    }
  }
  // The parser's own errors: "tolvin:", its message and where the help is,
  // exit 2.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--bogus"}, {"status", "--bogus"}, {"auth", "set", "--token"}}) {
    test::RunResult r = Tolvin(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, StartsWith("tolvin: "));
    EXPECT_THAT(r.err, HasSubstr(" --help` for usage.\n"));
  }
}

TEST_F(CommandsTest, HelpTextsOfEveryCommandAndFlag) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"--help"},
       {"per-user capture agent for AI coding tools", "run the capture agent daemon (foreground)",
        "report the running daemon's health over the control socket",
        "engage/disengage privacy mode (discard all capture while active), or report it",
        "set a local runtime preference on this device (e.g. `tolvin set echo-local on`)",
        "read a local runtime preference on this device (e.g. `tolvin get echo-local`)",
        "manage this device's Veyl identity (org token + work email)",
        "print version and build information"}},
      {{"status", "--help"},
       {"--verbose", "--checks", "print every check (not just the failing ones) plus device facts",
        "opt into a bounded network probe that validates the provisioned org token against the "
        "control plane (the only external call status makes; off by default)",
        "emit verbose status diagnostics (socket, probe) to stderr — stdout stays the status "
        "output"}},
      {{"privacy", "--help"}, {"[on|off]"}},
      {{"set", "--help"}, {"<key> <value>"}},
      {{"get", "--help"}, {"<key>"}},
      {{"auth", "--help"},
       {"provision (or rotate) the org token and/or work email",
        "report the running daemon's resolved identity (token masked), or a local resolve when "
        "it is down"}},
      {{"auth", "set", "--help"},
       {"org-scoped Veyl token (veyl_…); omit to keep the current one",
        "device work email stamped as X-Veyl-Work-Email; omit to keep the current one"}},
      {{"daemon", "--help"},
       {"run this foreground daemon at debug verbosity (== TOLVIN_LOG_LEVEL=debug for the run; "
        "inert under --service, where the unit owns the args)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    test::RunResult r = Tolvin(c.args);
    EXPECT_EQ(r.exit_code, 0);
    // Help wraps nothing: every text stands on one line.
    for (const std::string& t : c.texts) EXPECT_THAT(r.out, HasSubstr(t));
    EXPECT_THAT(r.out, Not(HasSubstr("capture one hook event")));
  }
}

TEST_F(CommandsTest, VersionAndTheVersionFlagPrintOneString) {
  test::RunResult v = Tolvin({"version"});
  EXPECT_EQ(v.exit_code, 0);
  const std::string full = VersionString(kBuildVersion);
  EXPECT_EQ(v.out, "tolvin " + full + "\n");
  test::RunResult flag = Tolvin({"--version"});
  EXPECT_EQ(flag.exit_code, 0);
  EXPECT_EQ(flag.out, v.out);
  EXPECT_EQ(Tolvin({"-v"}).out, flag.out);
  // "0.10.0 (0123456789ab[-dirty], 2026-10-22T22:32:41Z)" or the bare version.
  if (full != kBuildVersion) {
    EXPECT_THAT(full,
                ::testing::MatchesRegex(
                    R"(.* \([0-9a-f]{12}(-dirty)?, [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\))"));
  }
}

TEST_F(CommandsTest, BareRootShowsHelpOrDrainsAPayload) {
  struct Case {
    std::string_view name;
    std::optional<std::string> stdin_data;
    bool keep_open;
    bool help;
  };
  const Case cases[] = {
      {"/dev/null is a character device", std::nullopt, false, true},
      {"a payload then end", std::string(100000, 'x'), false, false},
      {"an input that ends at once", std::string(), false, true},
      {"an input still open at the limit", std::string("{}"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Options({});
    o.stdin_data = c.stdin_data;
    o.keep_stdin_open = c.keep_open;
    test::RunResult r = test::RunTolvin(o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    if (c.help) {
      EXPECT_THAT(r.out, HasSubstr("per-user capture agent for AI coding tools"));
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(CommandsTest, HookCaptureRunsThoughNoHelpListsIt) {
  auto o = Options({"hooks", "capture", "claude-code", "Stop"});
  o.stdin_data = "{}";
  EXPECT_EQ(test::RunTolvin(o).exit_code, 0);
}

TEST(FormatAgeTest, WholeSecondsHalvesAwayFromZero) {
  struct Case {
    std::chrono::nanoseconds age;
    std::string_view want;
  };
  const Case cases[] = {{1400ms, "1s"}, {1500ms, "2s"}, {300ms, "0s"},     {45s, "45s"},
                        {90s, "1m30s"}, {2h, "2h0m0s"}, {3601s, "1h0m1s"}, {59500ms, "1m0s"}};
  for (const Case& c : cases) EXPECT_EQ(FormatAge(c.age), c.want) << c.age.count();
}

// A control server with a scripted health report on the home's socket.
class FakeDaemon {
 public:
  struct Reporter final : healthreport::Reporter {
    healthreport::Report Compute(const Context&) override { return report; }
    healthreport::Report report;
  };
  struct Checker final {
    healthreport::Check CheckToken(const Context&) { return check; }
    healthreport::Check check;
  };

  FakeDaemon(const fs::path& run, healthreport::Report report,
             std::optional<healthreport::Check> check = std::nullopt)
      : reporter_(std::make_shared<Reporter>()), checker_(std::make_shared<Checker>()) {
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    reporter_->report = std::move(report);
    if (check) checker_->check = *check;
    server_ = std::make_unique<control::Server>(
        control::Deps{.reporter = reporter_,
                      .check_token = check
                                         ? std::function([checker = checker_](const Context& ctx) {
                                             return checker->CheckToken(ctx);
                                           })
                                         : nullptr},
        nullptr);
    auto l = control::Listen(Context::Background(), run / "tolvin.sock");
    TOLVIN_EXPECT_OK(l);
    thread_ =
        std::thread([this, l = std::move(*l)]() mutable { (void)server_->Serve(std::move(l)); });
  }
  ~FakeDaemon() {
    (void)server_->Shutdown(Context::Background());
    thread_.join();
  }

 private:
  std::shared_ptr<Reporter> reporter_;
  std::shared_ptr<Checker> checker_;
  std::unique_ptr<control::Server> server_;
  std::thread thread_;
};

healthreport::Report SampleReport(std::string_view second_status) {
  healthreport::Report r;
  r.status = second_status == "fail" ? "critical" : second_status == "warn" ? "warning" : "ok";
  r.checks = {{.name = "delivery", .status = "pass", .detail = "sending", .age_ns = 0},
              {.name = "git",
               .status = std::string(second_status),
               .detail = "git 2.39",
               .age_ns = 90'000'000'000},
              {.name = "odd", .status = "maybe", .detail = "new kind", .age_ns = 1'400'000'000}};
  r.device = {.version = "0.10.0", .platform = "linux/amd64", .device_id = ""};
  return r;
}

TEST_F(CommandsTest, StatusRendersTheDaemonsReport) {
  FakeDaemon daemon(RunDir(), SampleReport("warn"));
  test::RunResult r = Tolvin({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "tolvin daemon: warning\n"
            "  [WARN] git: git 2.39 (1m30s)\n"
            "  [OK] odd: new kind (1s)\n");
  // Nothing was installed for this home: no install mode to name.
  EXPECT_EQ(r.err, "");

  for (std::string flag : {"--verbose", "--checks"}) {
    SCOPED_TRACE(flag);
    test::RunResult v = Tolvin({"status", flag});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out,
              "tolvin daemon: warning\n"
              "  [OK] delivery: sending\n"
              "  [WARN] git: git 2.39 (1m30s)\n"
              "  [OK] odd: new kind (1s)\n"
              "  device: (unknown)  platform: linux/amd64  version: 0.10.0\n");
  }

  test::RunResult j = Tolvin({"status", "--json"});
  EXPECT_EQ(j.exit_code, 0);
  EXPECT_THAT(j.out, StartsWith("{\n  \"status\": \"warning\",\n  \"checks\": [\n    {\n"));
  EXPECT_THAT(j.out, HasSubstr("\"age\": 90000000000"));
  EXPECT_EQ(j.out.back(), '\n');
  healthreport::Report back;
  TOLVIN_EXPECT_OK(json::Decode(j.out, &back));
  EXPECT_EQ(back.checks.size(), 3u);
}

TEST_F(CommandsTest, StatusCriticalExitsOneInBothForms) {
  FakeDaemon daemon(RunDir(), SampleReport("fail"));
  for (std::vector<std::string> args : {std::vector<std::string>{"status"}, {"status", "--json"}}) {
    test::RunResult r = Tolvin(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_THAT(Tolvin({"status"}).out, HasSubstr("  [FAIL] git: git 2.39 (1m30s)\n"));
}

TEST_F(CommandsTest, StatusCheckTokenAppendsARowAndRecomputesTheStatus) {
  {
    // No token checker in the daemon: a warning row.
    FakeDaemon daemon(RunDir(), SampleReport("pass"));
    test::RunResult r = Tolvin({"status", "--check-token"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "tolvin daemon: warning\n"
              "  [OK] odd: new kind (1s)\n"
              "  [WARN] token_validity: token validity unavailable (the daemon could not run the "
              "probe)\n");
  }
  {
    FakeDaemon daemon(RunDir(), SampleReport("pass"),
                      healthreport::Check{
                          .name = "token_validity", .status = "pass", .detail = "token accepted"});
    test::RunResult r = Tolvin({"status", "--check-token", "--verbose"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, StartsWith("tolvin daemon: ok\n"));
    EXPECT_THAT(r.out, HasSubstr("  [OK] token_validity: token accepted\n"));
  }
  {
    FakeDaemon daemon(
        RunDir(), SampleReport("pass"),
        healthreport::Check{
            .name = "token_validity", .status = "fail", .detail = "token rejected (HTTP 401)"});
    test::RunResult r = Tolvin({"status", "--check-token"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.out, StartsWith("tolvin daemon: critical\n"));
  }
}

// A home whose daemon never ran (its service could not start) has no run
// directory: firings the hooks skip are still counted, and status says so.
TEST_F(CommandsTest, FiringsBeforeAnyDaemonRanAreCounted) {
  fs::create_directories(Home());
  fs::permissions(Home(), fs::perms(0700));
  ASSERT_FALSE(fs::exists(RunDir()));
  for (int i = 0; i < 2; ++i) {
    test::RunResult fired = test::CaptureHook(
        Home(), "claude-code", "UserPromptSubmit",
        R"({"session_id":"s1","hook_event_name":"UserPromptSubmit","prompt":"hi"})");
    EXPECT_EQ(fired.exit_code, 0) << fired.err;
  }
  EXPECT_EQ(test::ModeOf(RunDir()), 0700u);
  test::RunResult r = Tolvin({"status"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_THAT(r.err, HasSubstr("tolvin: 2 hook firings lost and not yet counted (daemon down: 2"));
}

// A key nothing reads in config.yaml is told where the user looks first,
// daemon or none.
TEST_F(CommandsTest, StatusTellsOfConfigKeysNothingReads) {
  fs::create_directories(Home());
  fs::permissions(Home(), fs::perms(0700));
  const std::string config = (Home() / "config.yaml").string();
  test::WriteFile(config, "loging:\n  level: debug\ncloud:\n  log_url: https://l.example\n", 0600);
  test::RunResult r = Tolvin({"status"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_THAT(r.err, HasSubstr("tolvin: warning: config: " + config +
                               ":1: unknown key \"loging\" (did you mean \"logging\"?)\n"
                               "tolvin: warning: config: " +
                               config +
                               ":4: unknown key \"cloud.log_url\" (did you mean "
                               "\"cloud.logs_url\"?)\n"));
  test::WriteFile(config, "logging:\n  level: debug\n", 0600);
  EXPECT_THAT(Tolvin({"status"}).err, Not(HasSubstr("warning")));
}

TEST_F(CommandsTest, StatusWithoutADaemon) {
  // Nothing installed, nothing running: say so and what to run, once, with
  // no socket path and no install mode that was never chosen.
  test::RunResult r = Tolvin({"status"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tolvin: not installed for " + Home().string() +
                       " and no daemon runs for it: run `tolvin install` (with --service to start "
                       "it at login), or `tolvin daemon` to run one in this terminal\n");
  EXPECT_EQ(Tolvin({"status", "--json"}).exit_code, 4);

  // Installed, not running.
  fs::create_directories(Home());
  test::WriteFile(Home() / "install-user", "user\n", 0600);
  r = Tolvin({"status"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "tolvin: install mode: user\ntolvin: not running: no daemon answers for " +
                       Home().string() + "; start it with `tolvin daemon`\n");
  EXPECT_THAT(r.err, Not(HasSubstr("crash-looping")));
  EXPECT_THAT(r.err, Not(HasSubstr("tolvin.sock")));

  // Down between the restarts of its supervisor, which records a crash loop.
  fs::create_directories(RunDir());
  test::WriteFile(RunDir() / "crash-loop", "8 71\n", 0600);
  test::WriteFile(RunDir() / "run-mode", "", 0600);
  r = Tolvin({"status"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_THAT(r.err, HasSubstr("start it with `tolvin daemon --supervise`; critical: the daemon is "
                               "crash-looping (8 failures in a row, the last with exit code 71) "
                               "and its supervisor keeps restarting it\n"));
  fs::remove(RunDir() / "crash-loop");
  fs::remove(RunDir() / "run-mode");

  // A home of its own while the tools' hooks capture into the installed
  // default one: they would not find it.
  auto o = Options({"status"});
  o.env["TOLVIN_HOME"] = (dir_ / "custom").string();
  r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_THAT(r.err,
              StartsWith("tolvin: warning: home divergence — daemon serves " +
                         (dir_ / "custom").string() + " but a tool-spawned hook resolves " +
                         Home().string() + "; captures may be silently dropped. Set TOLVIN_HOME=" +
                         (dir_ / "custom").string() +
                         " in the coding tool's hook environment, or install without a custom "
                         "home.\ntolvin: not installed for "));
  // The same command for a home named on the command line.
  r = Tolvin({"status", "--home", (dir_ / "custom").string()});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_THAT(r.err, HasSubstr("run `tolvin install --home " + (dir_ / "custom").string() +
                               "` (with --service to start it at login), or `tolvin daemon "
                               "--home " +
                               (dir_ / "custom").string() + "` to run one in this terminal\n"));

  // No HOME and no TOLVIN_HOME: say which is missing, not how the home is
  // built inside.
  auto homeless = Options({"status"});
  homeless.env["HOME"] = "";
  homeless.env["TOLVIN_HOME"] = "";
  for (const char* command : {"status", "privacy", "daemon"}) {
    homeless.args = {command};
    r = test::RunTolvin(homeless);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, fmt::format("tolvin {}: no tolvin home: HOME is not set, so ~/.tolvin cannot "
                                 "be found; set HOME, or name the home with TOLVIN_HOME or "
                                 "--home\n",
                                 command));
  }

  // No install where the hooks capture: no hooks run, nothing diverges.
  fs::remove(Home() / "install-user");
  r = test::RunTolvin(o);
  EXPECT_THAT(r.err, Not(HasSubstr("divergence")));

  // A home an install placed (it holds the install marker): the hooks run
  // its binary, which captures into it, so nothing diverges.
  const fs::path installed = dir_ / "installed";
  fs::create_directories(installed);
  { std::ofstream(installed / "install-user") << "user\n"; }
  o.env["TOLVIN_HOME"] = installed.string();
  r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_THAT(r.err, StartsWith("tolvin: install mode: user\ntolvin: not running: no daemon "
                                "answers for " +
                                installed.string() + "; start it with `tolvin daemon --home " +
                                installed.string() + "`"));

  o.env["TOLVIN_HOME"] = "relative/home";
  r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("tolvin: status: "));
  EXPECT_THAT(r.err, HasSubstr("must be an absolute path"));
}

TEST_F(CommandsTest, SwitchesWhileTheDaemonIsDown) {
  // A query creates nothing.
  test::RunResult q = Tolvin({"privacy"});
  EXPECT_EQ(q.out, "privacy mode: off (daemon not running — persisted marker)\n");
  EXPECT_FALSE(fs::exists(Home()));

  test::RunResult on = Tolvin({"privacy", "on"});
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_EQ(on.out,
            "privacy mode: on (daemon not running — applied to disk; full effect when the daemon "
            "starts)\n");
  for (const char* d : {"run", "run/spool", "run/store"})
    EXPECT_EQ(test::ModeOf(Home() / d), 0700u);
  EXPECT_TRUE(fs::exists(RunDir() / "privacy"));
  EXPECT_TRUE(fs::exists(RunDir() / "privacy-effective"));
  EXPECT_EQ(Tolvin({"privacy"}).out, "privacy mode: on (daemon not running — persisted marker)\n");

  // The hook sees the effective marker at once: no spool entry.
  auto hook = Options({"hooks", "capture", "claude-code", "Stop"});
  hook.stdin_data = "{}";
  test::WriteFile(RunDir() / "run-mode", "", 0600);
  EXPECT_EQ(test::RunTolvin(hook).exit_code, 0);
  EXPECT_TRUE(fs::is_empty(RunDir() / "spool"));

  EXPECT_EQ(Tolvin({"privacy", "off"}).out,
            "privacy mode: off (daemon not running — applied to disk)\n");
  EXPECT_FALSE(fs::exists(RunDir() / "privacy"));
  EXPECT_FALSE(fs::exists(RunDir() / "privacy-effective"));

  // A stale effective marker alone is not the user's switch.
  test::WriteFile(RunDir() / "privacy-effective", "", 0600);
  EXPECT_EQ(Tolvin({"privacy"}).out, "privacy mode: off (daemon not running — persisted marker)\n");

  // The organisation's privacy, as the persisted policy records it.
  test::WriteFile(RunDir() / "policy.json", R"({"Hash":"h1","PrivacyOrg":true})", 0600);
  fs::remove(RunDir() / "privacy-effective");
  EXPECT_EQ(Tolvin({"privacy", "off"}).out,
            "privacy mode: on (your privacy toggle is off, but capture remains off — enforced "
            "by your organization) (daemon not running)\n");
  EXPECT_TRUE(fs::exists(RunDir() / "privacy-effective"));
  EXPECT_EQ(Tolvin({"privacy"}).out,
            "privacy mode: on (enforced by your organization — you cannot turn this off) (daemon "
            "not running — persisted marker)\n");

  // A corrupt policy stops the switch before any marker changes.
  test::WriteFile(RunDir() / "policy.json", "{not json", 0600);
  test::RunResult bad = Tolvin({"privacy", "on"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err,
              StartsWith("tolvin: privacy: daemon not running and write-through failed: policy: "));
  EXPECT_FALSE(fs::exists(RunDir() / "privacy"));
  test::RunResult bad_query = Tolvin({"privacy"});
  EXPECT_EQ(bad_query.exit_code, 1);
  EXPECT_THAT(bad_query.err, StartsWith("tolvin: privacy: policy: "));

  EXPECT_EQ(Tolvin({"get", "echo-local"}).out,
            "echo-local: off (daemon not running — persisted marker)\n");
  EXPECT_EQ(Tolvin({"set", "echo-local", "on"}).out,
            "echo-local: on (daemon not running — applied to disk; full effect when the daemon "
            "starts)\n");
  EXPECT_TRUE(fs::exists(RunDir() / "echo-local"));
  EXPECT_EQ(Tolvin({"get", "echo-local"}).out,
            "echo-local: on (daemon not running — persisted marker)\n");
  EXPECT_EQ(Tolvin({"set", "echo-local", "off"}).out,
            "echo-local: off (daemon not running — applied to disk; full effect when the daemon "
            "starts)\n");
  EXPECT_FALSE(fs::exists(RunDir() / "echo-local"));
}

// An enrolled device whose control plane cannot be reached holds its
// captures for the first policy: status fails policy_sync with the cause, and
// the log warns once rather than at every retry.
TEST_F(CommandsTest, UnreachableControlPlaneFailsPolicySyncAndIsLogged) {
  auto d = Options({"daemon"});
  d.env["TOLVIN_CLOUD_API_BASE_URL"] = test::kUnreachableURL;
  d.env["TOLVIN_CLOUD_LOGS_URL"] = test::kUnreachableURL;
  d.env["TOLVIN_CLOUD_TOKEN"] = "veyl_secret-token-value";
  test::Child daemon(test::TolvinBinary(), d);
  test::RunResult s;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        s = Tolvin({"status", "--verbose"});
        return s.out.find("[FAIL] policy_sync: ") != std::string::npos;
      },
      60s))
      << s.out << daemon.Err();
  EXPECT_THAT(s.out, HasSubstr("[FAIL] policy_sync: no organisation policy yet: the control plane "
                               "cannot be reached (cloud: config fetch: "));
  EXPECT_THAT(s.out, HasSubstr("captures are held in the spool and the oldest are evicted by age"));
  EXPECT_EQ(s.exit_code, 1);
  const std::string warning =
      "\"msg\":\"scheduler: policy fetch from the control plane failed; captures are held in the "
      "spool until the organisation's first policy arrives, and the oldest are evicted by age\","
      "\"error\":\"cloud: config fetch: ";
  ASSERT_TRUE(test::WaitFor([&] { return daemon.Out().find(warning) != std::string::npos; }))
      << daemon.Out();
  EXPECT_EQ(daemon.Out().find(warning), daemon.Out().rfind(warning)) << daemon.Out();
  EXPECT_EQ(daemon.Out().find("veyl_secret-token-value"), std::string::npos);
}

TEST_F(CommandsTest, CommandsWithTheRealDaemonUp) {
  test::HttpServer cloud;
  cloud.Serve([](const test::HttpRequest&) { return test::HttpReply{.status = 200}; });
  auto d = Options({"daemon"});
  d.env["TOLVIN_CLOUD_API_BASE_URL"] = cloud.url();
  d.env["TOLVIN_CLOUD_LOGS_URL"] = cloud.url();
  d.env["TOLVIN_CLOUD_TOKEN"] = "veyl_secret-token-value";
  test::Child daemon(test::TolvinBinary(), d);
  control::Client client(RunDir() / "tolvin.sock");
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(Context::Background()).ok(); }))
      << daemon.Err();

  // The daemon's own health report, rendered and as JSON.
  test::RunResult s = Tolvin({"status", "--verbose"});
  EXPECT_THAT(s.out, StartsWith("tolvin daemon: "));
  EXPECT_THAT(s.out, HasSubstr("] capture_wiring: "));
  EXPECT_THAT(s.out, HasSubstr("] delivery: depth "));
  EXPECT_THAT(s.out, HasSubstr("platform: " + std::string(healthreport::BuildPlatform())));
  // A token is held: events go to the control plane's logs URL.
  EXPECT_THAT(s.out, HasSubstr("\n  delivery: " + cloud.url() + "/v1/logs\n"));
  test::RunResult j = Tolvin({"status", "--json"});
  healthreport::Report report;
  TOLVIN_ASSERT_OK(json::Decode(j.out, &report)) << j.out;
  EXPECT_EQ(report.device.delivery, cloud.url() + "/v1/logs");
  ASSERT_EQ(report.checks.size(), 12u);
  EXPECT_EQ(report.checks.front().name, "capture_wiring");
  EXPECT_EQ(report.checks[9].name, "delivery");
  EXPECT_EQ(report.checks.back().name, "identity");
  EXPECT_EQ(j.exit_code, report.status == "critical" ? 1 : 0);
  EXPECT_EQ(s.exit_code, j.exit_code);

  EXPECT_EQ(Tolvin({"privacy", "on"}).out, "privacy mode: on\n");
  EXPECT_TRUE(fs::exists(RunDir() / "privacy-effective"));
  EXPECT_EQ(Tolvin({"privacy"}).out, "privacy mode: on\n");
  EXPECT_EQ(Tolvin({"privacy", "off"}).out, "privacy mode: off\n");
  EXPECT_EQ(Tolvin({"set", "echo-local", "on"}).out, "echo-local: on\n");
  EXPECT_EQ(Tolvin({"get", "echo-local"}).out, "echo-local: on\n");
  EXPECT_TRUE(fs::exists(RunDir() / "echo-local"));

  // The daemon's own view: its environment's token, never the token itself.
  test::RunResult show = Tolvin({"auth", "show"});
  EXPECT_EQ(show.exit_code, 0);
  EXPECT_EQ(show.out, "token:      set (masked) (source: env)\nwork_email: (unset)\n");

  test::RunResult set =
      Tolvin({"auth", "set", "--token", "veyl_user-token", "--email", "dev@corp.example"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out,
            "identity updated\ntoken:      set (masked) (source: env)\n"
            "work_email: dev@corp.example (source: user)\n");
  EXPECT_THAT(set.out + set.err, Not(HasSubstr("token-value")));
  EXPECT_THAT(set.out + set.err, Not(HasSubstr("veyl_user-token")));
  EXPECT_EQ(test::ModeOf(RunDir() / "identity.json"), 0600u);

  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(20s).exit_code, 0);
}

TEST_F(CommandsTest, AuthWhileTheDaemonIsDown) {
  auto o = Options({"auth", "set", "--token", "veyl_tok", "--email", "a@b.example"});
  test::RunResult r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "identity updated\n"
            "token:      set (masked) (source: user)\n"
            "work_email: a@b.example (source: user)\n"
            "note:       the daemon is not running — these values were resolved by this CLI (env "
            "→ managed → user); they become the values the daemon stamps once it starts\n");
  std::string file = test::ReadFile(RunDir() / "identity.json");
  EXPECT_THAT(file, HasSubstr("veyl_tok"));
  EXPECT_THAT(file, HasSubstr("a@b.example"));
  EXPECT_EQ(test::ModeOf(RunDir() / "identity.json"), 0600u);

  auto show = Options({"auth", "show"});
  show.env["TOLVIN_CLOUD_TOKEN"] = "veyl_from_env";
  r = test::RunTolvin(show);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, StartsWith("token:      set (masked) (source: env)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("veyl_from_env")));
}

// The managed tier, injected in place of /etc/tolvin/identity.json.
class FakeManaged final : public cloud::StateFile {
 public:
  explicit FakeManaged(std::string content) : content_(std::move(content)) {}
  Result<std::string> Read() const override { return content_; }
  Status Write(std::string_view) const override { return Status("read only"); }

 private:
  std::string content_;
};

TEST_F(CommandsTest, AuthSetRefusesWritesAManagedIdentityShadows) {
  ASSERT_EQ(::setenv("TOLVIN_HOME", Home().c_str(), 1), 0);
  struct Case {
    std::string_view name, managed, token, email;
    std::string_view want_prefix;  // Empty: written.
  };
  const Case cases[] = {
      {"fail-closed: not JSON", "{not json", "", "a@b.example",
       "auth: a managed identity file is present (/etc/tolvin/identity.json) but is not trusted "
       "or well-formed"},
      {"any token is refused", R"({"token":"veyl_m"})", "veyl_u", "",
       "auth: refusing to set the org token — a managed identity file "
       "(/etc/tolvin/identity.json) is present"},
      {"a locked e-mail", R"({"token":"veyl_m","locked":["work_email"]})", "", "a@b.example",
       "auth: refusing to set the work email — the managed identity (/etc/tolvin/identity.json) "
       "locks work_email fleet-wide"},
      {"an e-mail under a managed token", R"({"token":"veyl_m"})", "", "a@b.example", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Home());
    FakeManaged managed{std::string(c.managed)};
    Status s = RunAuthSet(Context::Background(), managed, c.token, c.email);
    if (c.want_prefix.empty()) {
      TOLVIN_EXPECT_OK(s);
      EXPECT_TRUE(fs::exists(RunDir() / "identity.json"));
    } else {
      EXPECT_EQ(s.ExitCode(), 1);
      EXPECT_THAT(s.message(), StartsWith(std::string(c.want_prefix)));
      EXPECT_FALSE(fs::exists(Home()));  // Nothing written, no directory made.
    }
  }
  ::unsetenv("TOLVIN_HOME");
}

}  // namespace
}  // namespace tolvin::cmd
