#include "cli/installer/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/installer/systemd.h"
#include "daemon/config/config.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::installer {
namespace {

namespace fs = std::filesystem;
using test::IsOk;
using test::StatusIs;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::string ReadLink(const fs::path& p) {
  std::error_code ec;
  fs::path t = fs::read_symlink(p, ec);
  return ec ? std::string("<not a link>") : t.string();
}

// A service manager that records what it was asked.
struct Calls {
  std::vector<std::string> log;
  Status install_error;
  Status uninstall_error;
  bool with_stopper = false;
};

class FakeManager final : public ServiceManager, public ServiceStopper {
 public:
  explicit FakeManager(Calls& calls) : calls_(calls) {}
  Status Install(const Context&) override {
    calls_.log.push_back("install");
    return calls_.install_error;
  }
  Result<bool> Installed(const Context&) override { return false; }
  Status Uninstall(const Context&) override {
    calls_.log.push_back("uninstall");
    return calls_.uninstall_error;
  }
  ServiceStopper* stopper() override { return calls_.with_stopper ? this : nullptr; }
  Status Stop(const Context&) override {
    calls_.log.push_back("stop");
    return Status("not running");  // Ignored by the installer.
  }

 private:
  Calls& calls_;
};

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_home_ = dir_ / "u";
    home_ = user_home_ / ".tolvin";
    fs::create_directories(user_home_);
    self_ = dir_ / "build" / "tolvin";
    test::WriteFile(self_, "#!/bin/sh\necho built\n", 0755);
    env_ = {{"HOME", user_home_.string()},
            {"PATH", "/usr/bin:" + (user_home_ / ".local" / "bin").string()}};
  }

  Orchestrator Make() {
    Orchestrator o = NewOrchestrator(home_.string(), test::MapEnv(env_));
    o.elevated = [] { return false; };  // Tests run as root; the refusal has its own test.
    o.self_path = [this]() -> Result<std::string> { return self_.string(); };
    o.new_manager = [this](const std::string& label, const std::string& binary,
                           const std::string& home) -> std::unique_ptr<ServiceManager> {
      calls_.log.push_back(fmt::format("new {} {} {}", label, binary, home));
      return std::make_unique<FakeManager>(calls_);
    };
    return o;
  }

  fs::path Bin() const { return home_ / "bin" / "tolvin"; }
  fs::path Link() const { return user_home_ / ".local" / "bin" / "tolvin"; }
  fs::path Config() const { return home_ / "config.yaml"; }

  test::TempDir dir_;
  fs::path user_home_, home_, self_;
  std::map<std::string, std::string> env_;
  Calls calls_;
};

TEST_F(InstallerTest, RefusesRootAndChangesNothing) {
  Orchestrator o = Make();
  o.elevated = [] { return true; };
  Outcome in = o.Install(Context::Background(), "", true);
  EXPECT_THAT(in.status, StatusIs(std::string(kRootRefusal)));
  EXPECT_EQ(in.report, InstallReport{});
  Outcome un = o.Uninstall(Context::Background());
  EXPECT_THAT(un.status, StatusIs(std::string(kRootRefusal)));
  EXPECT_EQ(un.report, InstallReport{});
  EXPECT_FALSE(fs::exists(home_));
  EXPECT_FALSE(fs::exists(user_home_ / ".local"));
  EXPECT_THAT(calls_.log, IsEmpty());
}

TEST_F(InstallerTest, RefusesABadHome) {
  struct Case {
    std::string home;
    std::string want;
  };
  const Case cases[] = {
      {"x", "installer: tolvin home \"x\" must be an absolute path"},
      {"/tmp/a\nb",
       "installer: tolvin home \"/tmp/a\\nb\" must not contain control characters "
       "(found at byte 6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    Orchestrator o = Make();
    o.home = c.home;
    Outcome out = o.Install(Context::Background(), "", false);
    EXPECT_THAT(out.status, StatusIs(c.want));
    EXPECT_EQ(out.report, InstallReport{});
  }
}

TEST_F(InstallerTest, FirstInstallScaffoldsAndSecondPreserves) {
  Orchestrator o = Make();
  Outcome first = o.Install(Context::Background(), "", false);
  ASSERT_THAT(first.status, IsOk());
  EXPECT_EQ(first.report, (InstallReport{.home = home_.string(),
                                         .binary = Bin().string(),
                                         .link = Link().string(),
                                         .on_path = true,
                                         .config = "scaffolded"}));
  EXPECT_EQ(test::ReadFile(Config()), config::DefaultsDocument());
  EXPECT_EQ(test::ModeOf(Config()), 0600u);
  EXPECT_EQ(test::ModeOf(home_), 0700u);
  EXPECT_EQ(test::ReadFile(Bin()), test::ReadFile(self_));
  EXPECT_EQ(test::ModeOf(Bin()), 0755u);
  EXPECT_EQ(test::ModeOf(Bin().parent_path()) & 0027, 0u);  // At most 0750.
  EXPECT_EQ(ReadLink(Link()), Bin().string());

  test::WriteFile(Config(), "logging:\n  level: debug\n", 0600);
  Outcome second = o.Install(Context::Background(), "", false);
  ASSERT_THAT(second.status, IsOk());
  EXPECT_EQ(second.report.config, "preserved");
  EXPECT_EQ(test::ReadFile(Config()), "logging:\n  level: debug\n");
  EXPECT_FALSE(fs::exists(home_ / "config.yaml.bak"));
}

// A key nothing reads does not stop an install: it is handed back to be told.
TEST_F(InstallerTest, UnknownConfigKeysAreReportedNotRefused) {
  test::WriteFile(Config(), "logging:\n  level: debug\nloging:\n  level: warn\n", 0600);
  fs::permissions(home_, fs::perms(0700));
  Outcome out = Make().Install(Context::Background(), "", false);
  ASSERT_THAT(out.status, IsOk());
  EXPECT_EQ(out.report.config, "preserved");
  EXPECT_EQ(out.report.config_warnings,
            std::vector<std::string>{"config: " + Config().string() +
                                     ":3: unknown key \"loging\" (did you mean \"logging\"?)"});
}

TEST_F(InstallerTest, InvalidExistingConfigFailsBeforeTheCopy) {
  test::WriteFile(Config(), "logging:\n  level: loud\n", 0600);
  fs::permissions(home_, fs::perms(0700));
  Outcome out = Make().Install(Context::Background(), "", false);
  EXPECT_THAT(out.status, StatusIs("config: " + Config().string() +
                                   ":2: logging.level: \"loud\" is not allowed; must be one of: "
                                   "debug, info, warn, error"));
  EXPECT_EQ(out.report, InstallReport{});
  EXPECT_FALSE(fs::exists(Bin()));
  EXPECT_FALSE(fs::exists(Link()));
}

TEST_F(InstallerTest, ConfigFromIsValidatedBeforeTheOldConfigIsTouched) {
  test::WriteFile(Config(), "logging:\n  level: warn\n", 0600);
  fs::permissions(home_, fs::perms(0700));
  const fs::path bad = dir_ / "bad.yaml";
  test::WriteFile(bad, "logging:\n  level: loud\n");
  Outcome out = Make().Install(Context::Background(), bad.string(), false);
  EXPECT_THAT(out.status, StatusIs(StartsWith("config: " + bad.string() + ":2: logging.level: ")));
  EXPECT_EQ(test::ReadFile(Config()), "logging:\n  level: warn\n");
  EXPECT_FALSE(fs::exists(home_ / "config.yaml.bak"));
  EXPECT_FALSE(fs::exists(Bin()));

  const fs::path good = dir_ / "good.yaml";
  test::WriteFile(good, "logging:\n  level: error\n", 0644);
  out = Make().Install(Context::Background(), good.string(), false);
  ASSERT_THAT(out.status, IsOk());
  EXPECT_EQ(out.report.config, "seeded");
  EXPECT_EQ(test::ReadFile(Config()), "logging:\n  level: error\n");
  EXPECT_EQ(test::ModeOf(Config()), 0600u);
  EXPECT_EQ(test::ReadFile(home_ / "config.yaml.bak"), "logging:\n  level: warn\n");

  Outcome missing = Make().Install(Context::Background(), (dir_ / "nope.yaml").string(), false);
  EXPECT_THAT(missing.status, StatusIs(StartsWith("config: ")));
}

// Whatever stands at the configuration's path, as config.yaml or as
// --config-from: a pipe nobody writes, a device without end, a huge sparse
// file. Each fails the install at once with a message naming the file, and
// nothing is placed.
TEST_F(InstallerTest, AConfigThatIsNoSmallRegularFileFailsAtOnce) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
    std::string why;
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "(mode p---------): osfs: path is not a regular file"},
      {"endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "): osfs: path is not a regular file"},
      {"100 GB sparse file",
       [](const fs::path& p) {
         test::WriteFile(p, "", 0600);
         fs::resize_file(p, std::uintmax_t{100} << 30);
       },
       "is larger than 1048576 bytes: osfs: file is too large"},
      {"one byte over the cap",
       [](const fs::path& p) { test::WriteFile(p, std::string((1 << 20) + 1, '#'), 0600); },
       "is larger than 1048576 bytes: osfs: file is too large"},
  };
  for (const Case& c : cases) {
    for (const bool seeded : {false, true}) {
      SCOPED_TRACE(c.name + (seeded ? " given to --config-from" : " as config.yaml"));
      fs::remove_all(home_);
      fs::create_directories(home_);
      fs::permissions(home_, fs::perms(0700));
      const fs::path at = seeded ? dir_ / "seed.yaml" : Config();
      fs::remove(at);
      c.plant(at);
      Outcome out = Make().Install(Context::Background(), seeded ? at.string() : "", false);
      EXPECT_THAT(out.status, StatusIs(AllOf(HasSubstr(at.string() + " "), HasSubstr(c.why))));
      EXPECT_EQ(out.report, InstallReport{});
      EXPECT_FALSE(fs::exists(Bin()));
      EXPECT_FALSE(fs::exists(home_ / "config.yaml.bak"));
      fs::remove(at);
    }
  }
}

TEST_F(InstallerTest, AHomeOpenToOthersIsRefused) {
  fs::create_directories(home_);
  fs::permissions(home_, fs::perms(0755));
  Outcome out = Make().Install(Context::Background(), "", false);
  EXPECT_THAT(out.status, StatusIs(StartsWith("installer: create config dir: ")));
  EXPECT_FALSE(fs::exists(Bin()));
}

TEST_F(InstallerTest, ReplacesWhateverStandsAtTheLink) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"plain file", [](const fs::path& p) { test::WriteFile(p, "old", 0755); }},
      {"foreign link", [](const fs::path& p) { fs::create_symlink("/usr/bin/true", p); }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent", p); }},
      {"stale temp link",
       [](const fs::path& p) { fs::create_symlink("/usr/bin/true", p.string() + ".tmp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(user_home_ / ".local");
    fs::create_directories(Link().parent_path());
    c.plant(Link());
    Outcome out = Make().Install(Context::Background(), "", false);
    ASSERT_THAT(out.status, IsOk());
    EXPECT_EQ(ReadLink(Link()), Bin().string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link().string() + ".tmp")));
  }
}

TEST(DirOnPathTest, MatchesEntriesExactly) {
  struct Case {
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {"/usr/bin:/home/u/.local/bin", true},
      {"/home/u/.local/bin", true},
      {"/usr/bin:/home/u/.local/bin/", false},
      {"/usr/bin:/home/u/.local//bin", false},
      {"/usr/bin", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirOnPath("/home/u/.local/bin", test::MapEnv({{"PATH", c.path}})), c.want);
  }
  EXPECT_FALSE(DirOnPath("/home/u/.local/bin", test::MapEnv({})));
}

TEST_F(InstallerTest, OnPathFollowsPath) {
  env_["PATH"] = "/usr/bin:" + Link().parent_path().string() + "/";
  Outcome out = Make().Install(Context::Background(), "", false);
  ASSERT_THAT(out.status, IsOk());
  EXPECT_FALSE(out.report.on_path);
}

TEST_F(InstallerTest, WithoutHomeThereIsNoLink) {
  env_.erase("HOME");
  Outcome out = Make().Install(Context::Background(), "", false);
  ASSERT_THAT(out.status, IsOk());
  EXPECT_EQ(out.report.link, "");
  EXPECT_FALSE(out.report.on_path);
}

TEST_F(InstallerTest, ServiceStepsRunInOrderAndAFailureKeepsThePlacement) {
  calls_.with_stopper = true;
  Outcome out = Make().Install(Context::Background(), "", true);
  ASSERT_THAT(out.status, IsOk());
  EXPECT_TRUE(out.report.service);
  EXPECT_EQ(out.report.service_label, "tolvin");
  const std::string made = fmt::format("new tolvin {} {}", Bin().string(), home_.string());
  EXPECT_THAT(calls_.log, ElementsAre(made, "stop", made, "install"));

  calls_ = {};
  calls_.install_error = Status("installer: systemctl enable: boom");
  out = Make().Install(Context::Background(), "", true);
  EXPECT_THAT(out.status, StatusIs("installer: systemctl enable: boom"));
  EXPECT_FALSE(out.report.service);
  EXPECT_EQ(out.report.service_label, "");
  EXPECT_EQ(out.report.binary, Bin().string());
  EXPECT_TRUE(out.report.on_path);
  EXPECT_TRUE(fs::exists(Bin()));
}

TEST_F(InstallerTest, RelativeSystemctlFailsTheServiceStepOnly) {
  // The real systemd manager with a fake systemctl named relatively.
  env_["TOLVIN_SYSTEMCTL"] = "bin/systemctl";
  env_["XDG_CONFIG_HOME"] = (user_home_ / ".config").string();
  Orchestrator o = Make();
  o.new_manager = NewOrchestrator(home_.string(), test::MapEnv(env_)).new_manager;
  Outcome out = o.Install(Context::Background(), "", true);
  EXPECT_THAT(out.status,
              StatusIs("installer: TOLVIN_SYSTEMCTL=\"bin/systemctl\" must be an absolute path"));
  EXPECT_FALSE(out.report.service);
  EXPECT_EQ(out.report.config, "scaffolded");
  EXPECT_TRUE(fs::exists(Bin()));
  EXPECT_FALSE(fs::exists(user_home_ / ".config" / "systemd" / "user" / "tolvin.service"));
}

TEST_F(InstallerTest, UninstallRemovesOnlyWhatItPlaced) {
  Orchestrator o = Make();
  ASSERT_THAT(o.Install(Context::Background(), "", false).status, IsOk());
  calls_ = {};
  Outcome out = o.Uninstall(Context::Background());
  ASSERT_THAT(out.status, IsOk());
  EXPECT_EQ(out.report, (InstallReport{.service_label = "tolvin",
                                       .removed = {Link().string(), Bin().string()}}));
  EXPECT_THAT(
      calls_.log,
      ElementsAre(fmt::format("new tolvin {} {}", Bin().string(), home_.string()), "uninstall"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
  EXPECT_FALSE(fs::exists(Bin()));
  // The user's configuration and the bin directory stay.
  EXPECT_TRUE(fs::exists(Config()));
  EXPECT_TRUE(fs::is_directory(Bin().parent_path()));

  // Again on a clean machine: nothing to remove, still fine.
  out = o.Uninstall(Context::Background());
  ASSERT_THAT(out.status, IsOk());
  EXPECT_THAT(out.report.removed, IsEmpty());
  EXPECT_EQ(out.report.service_label, "tolvin");
}

// What a run killed between its steps leaves behind; the next install or
// uninstall must finish from there.
TEST_F(InstallerTest, RunsCompleteFromWhatAKilledRunLeft) {
  struct Case {
    std::string name;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"config only",
       [&] {
         fs::create_directories(home_);
         fs::permissions(home_, fs::perms(0700));
         test::WriteFile(Config(), config::DefaultsDocument(), 0600);
       }},
      {"half-copied binary",
       [&] {
         fs::create_directories(Bin().parent_path());
         fs::permissions(home_, fs::perms(0700));
         test::WriteFile(Bin().parent_path() / ".atomicfile-abc.tmp", "#!/bin/sh\n", 0600);
       }},
      {"binary without link",
       [&] {
         fs::permissions(home_, fs::perms(0700));
         test::WriteFile(Bin(), "old build", 0755);
       }},
      {"link made but not renamed",
       [&] {
         fs::create_directories(Link().parent_path());
         fs::create_symlink(Bin(), Link().string() + ".tmp");
       }},
  };
  for (const Case& c : cases) {
    for (bool install_next : {true, false}) {
      SCOPED_TRACE(c.name + (install_next ? ", then install" : ", then uninstall"));
      fs::remove_all(home_);
      fs::remove_all(user_home_ / ".local");
      fs::create_directories(home_);
      fs::permissions(home_, fs::perms(0700));
      c.leave();
      Orchestrator o = Make();
      if (install_next) {
        Outcome out = o.Install(Context::Background(), "", false);
        ASSERT_THAT(out.status, IsOk());
        EXPECT_EQ(test::ReadFile(Bin()), test::ReadFile(self_));
        EXPECT_EQ(ReadLink(Link()), Bin().string());
      } else {
        Outcome out = o.Uninstall(Context::Background());
        ASSERT_THAT(out.status, IsOk());
        EXPECT_FALSE(fs::exists(Bin()));
        EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
      }
      EXPECT_FALSE(fs::exists(fs::symlink_status(Link().string() + ".tmp")) && install_next);
    }
  }
}

TEST_F(InstallerTest, UninstallLeavesForeignThingsAtTheLink) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"plain file", [](const fs::path& p) { test::WriteFile(p, "mine", 0755); }},
      {"link elsewhere", [](const fs::path& p) { fs::create_symlink("/usr/bin/true", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Orchestrator o = Make();
    ASSERT_THAT(o.Install(Context::Background(), "", false).status, IsOk());
    fs::remove(Link());
    c.plant(Link());
    Outcome out = o.Uninstall(Context::Background());
    ASSERT_THAT(out.status, IsOk());
    EXPECT_THAT(out.report.removed, ElementsAre(Bin().string()));
    EXPECT_TRUE(fs::exists(fs::symlink_status(Link())));
    fs::remove(Link());
  }
}

TEST_F(InstallerTest, AFailedServiceUninstallRemovesNothing) {
  Orchestrator o = Make();
  ASSERT_THAT(o.Install(Context::Background(), "", false).status, IsOk());
  calls_.uninstall_error = Status("installer: remove x: busy");
  Outcome out = o.Uninstall(Context::Background());
  EXPECT_THAT(out.status, StatusIs("installer: remove x: busy"));
  EXPECT_EQ(out.report, InstallReport{});
  EXPECT_TRUE(fs::exists(Bin()));
  EXPECT_EQ(ReadLink(Link()), Bin().string());
}

TEST(ResolveToolPathTest, PrefersTheVariableThenTheFirstRegularFile) {
  test::TempDir dir;
  test::WriteFile(dir / "b" / "tool", "", 0755);
  test::WriteFile(dir / "c" / "tool", "", 0755);
  fs::create_directories(dir / "a" / "tool");  // A directory is no tool.
  const std::vector<std::string> cands = {
      (dir / "a" / "tool").string(), (dir / "b" / "tool").string(), (dir / "c" / "tool").string()};
  EXPECT_EQ(ResolveToolPath("T", cands, test::MapEnv({})).value_or(""), cands[1]);
  EXPECT_EQ(ResolveToolPath("T", cands, test::MapEnv({{"T", ""}})).value_or(""), cands[1]);
  // An absolute value is taken as it is, even when nothing is there.
  EXPECT_EQ(ResolveToolPath("T", cands, test::MapEnv({{"T", "/nowhere/tool"}})).value_or(""),
            "/nowhere/tool");
  EXPECT_THAT(ResolveToolPath("T", cands, test::MapEnv({{"T", "tool"}})).status(),
              StatusIs("installer: T=\"tool\" must be an absolute path"));
  EXPECT_THAT(ResolveToolPath("T", {"/no/x/tool", "/no/y/tool"}, test::MapEnv({})).status(),
              StatusIs("installer: could not locate tool in any known location (/no/x/tool, "
                       "/no/y/tool); set T to its absolute path"));
}

TEST(ExecRunnerTest, ReportsTheCommandAndItsOutput) {
  test::TempDir dir;
  const std::string loud = (dir / "loud").string();
  test::WriteFile(loud, "#!/bin/sh\necho \"out $1\"\necho err >&2\nexit 3\n", 0755);
  const std::string quiet = (dir / "quiet").string();
  test::WriteFile(quiet, "#!/bin/sh\nexit 1\n", 0755);
  const std::string fine = (dir / "fine").string();
  test::WriteFile(fine, "#!/bin/sh\necho chatter\n", 0755);

  ExecRunner r;
  EXPECT_THAT(r.Run(Context::Background(), fine, {"a"}), IsOk());
  EXPECT_THAT(r.Run(Context::Background(), loud, {"--user", "enable"}),
              StatusIs(loud + " --user enable: exit status 3: out --user\nerr"));
  EXPECT_THAT(r.Run(Context::Background(), quiet, {"x", "y"}),
              StatusIs(quiet + " x y: exit status 1"));
  Status missing = r.Run(Context::Background(), (dir / "none").string(), {"a"});
  EXPECT_THAT(missing, StatusIs(StartsWith((dir / "none").string() + " a: process: start ")));
  EXPECT_TRUE(missing.Is(ENOENT));

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_THAT(r.Run(cancelled, fine, {}), StatusIs(HasSubstr("context canceled")));
}

TEST(SelfPathTest, IsTheRunningTestBinary) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string self, SelfPath());
  EXPECT_EQ(fs::canonical("/proc/self/exe").string(), self);
}

}  // namespace
}  // namespace tolvin::installer

namespace tolvin::installer {
namespace {

// A daemon that does not run the installed binary (this test, a build
// tree's) is not stopped: it is named, with how to stop it. Nothing runs:
// nothing to say.
TEST(StopHomeDaemonTest, AHolderRunningAnotherProgramIsNamedAndLeftRunning) {
  test::TempDir dir;
  const fs::path home = dir / "home";
  EXPECT_THAT(
      StopHomeDaemon(Context::Background(), home.string(), (home / "bin/tolvin").string()).left,
      IsEmpty());
  test::WriteFile(home / "run/tolvin.lock", "");
  const int fd = ::open((home / "run/tolvin.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const DaemonStop stop =
      StopHomeDaemon(Context::Background(), home.string(), (home / "bin/tolvin").string(),
                     std::chrono::milliseconds(200));
  ::close(fd);
  EXPECT_THAT(stop.stopped, IsEmpty());
  EXPECT_THAT(stop.left,
              AllOf(HasSubstr(fmt::format("pid {}", ::getpid())),
                    HasSubstr("does not run the installed binary"), HasSubstr("was left running")));
}

}  // namespace
}  // namespace tolvin::installer
