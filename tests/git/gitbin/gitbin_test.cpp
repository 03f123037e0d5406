#include "git/gitbin/gitbin.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitbin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(VersionTest, ParseVersion) {
  struct Case {
    std::string_view text;
    std::optional<Version> want;
  };
  const Case cases[] = {
      {"git version 2.45.1", Version{2, 45, 1}},
      {"git version 2.39.3 (Apple Git-146)", Version{2, 39, 3}},
      {"git version 2.47.0.vendor", Version{2, 47, 0}},
      {"git version 2.46", Version{2, 46, 0}},
      {"  git version 2.40.1.1.2\n", Version{2, 40, 1}},
      {"git version 2.41.rc0", Version{2, 41, 0}},
      {"git version 2", std::nullopt},
      {"git version ", std::nullopt},
      {"git version x.1.2", std::nullopt},
      {"git version 2.-1.0", std::nullopt},
      {"Git version 2.45.0", std::nullopt},
      {"hub version 2.45.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseVersion(c.text), c.want);
  }
}

TEST(VersionTest, StringAndSupported) {
  EXPECT_EQ(Version{}.String(), "unknown");
  EXPECT_EQ((Version{2, 45, 1}).String(), "2.45.1");
  struct Case {
    Version v;
    bool supported;
    bool no_lazy_fetch;
  };
  const Case cases[] = {{{2, 44, 9}, true, false}, {{2, 45, 0}, true, true},
                        {{3, 0, 0}, true, true},   {{2, 39, 5}, true, false},
                        {{2, 32, 0}, true, false}, {{2, 31, 9}, false, false},
                        {{1, 99, 0}, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.String());
    EXPECT_EQ((Binary{.path = "/g", .version = c.v}).Supported(), c.supported);
    EXPECT_EQ((Binary{.path = "/g", .version = c.v}).NoLazyFetch(), c.no_lazy_fetch);
  }
  EXPECT_FALSE((Binary{.path = "/g", .version = {3, 0, 0}, .err = Status("x")}).Supported());
  EXPECT_FALSE((Binary{.path = "/g", .version = {3, 0, 0}, .err = Status("x")}).NoLazyFetch());
}

class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(bin_); }

  // A fake git in bin_ that logs each run and prints `version_line`; with
  // `hold` it waits for the file "release" before answering.
  void FakeGit(const std::string& version_line, bool hold = false) {
    std::string body = "#!/bin/sh\necho run >> " + (dir_ / "runs").string() + "\n";
    body += "env > " + (dir_ / "env").string() + "\n";
    if (hold) {
      body += "while [ ! -e " + (dir_ / "release").string() + " ]; do sleep 0.01; done\n";
    }
    body += "echo '" + version_line + "'\n";
    WriteAtomically(bin_ / "git", body);
  }
  // Replaces the file by rename, so a reader never sees half of it (and the
  // inode changes).
  void WriteAtomically(const fs::path& p, const std::string& body) {
    test::WriteFile(p.string() + ".new", body, 0755);
    fs::rename(p.string() + ".new", p);
  }
  int Runs() {
    if (!fs::exists(dir_ / "runs")) return 0;
    std::string s = test::ReadFile(dir_ / "runs");
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }
  std::unique_ptr<Locator> NewLocator(std::string search_path = "") {
    if (search_path.empty()) search_path = bin_.string();
    return std::make_unique<Locator>(
        Locator::Options{.clock = clock_, .search_path = [search_path] { return search_path; }});
  }

  test::TempDir dir_;
  test::fs::path bin_ = dir_ / "bin";
  test::FakeClock clock_;
};

TEST_F(LocatorTest, FirstCommandLocatesOnThePathAndProbesInTheBackground) {
  FakeGit("git version 2.31.1", /*hold=*/true);
  auto loc = NewLocator();
  EXPECT_EQ(loc->Resolved(), std::nullopt);  // Nothing before the first command.
  process::Command cmd = loc->Command(Context::Background(), {"status", "--", "x"});
  EXPECT_EQ(cmd.program, (bin_ / "git").string());
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"status", "--", "x"}));
  EXPECT_EQ(cmd.wait_delay, std::chrono::seconds(5));
  EXPECT_EQ(cmd.env, std::nullopt);          // The caller chooses it.
  EXPECT_EQ(loc->Resolved(), std::nullopt);  // The probe is still waiting.
  test::WriteFile(dir_ / "release", "");
  loc->WaitForProbes();
  std::optional<Binary> b = loc->Resolved();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->path, (bin_ / "git").string());
  EXPECT_EQ(b->version, (Version{2, 31, 1}));
  EXPECT_FALSE(b->configured);
  TOLVIN_EXPECT_OK(b->err);
  EXPECT_FALSE(b->Supported());
}

TEST_F(LocatorTest, TheRealGitIsReportedAndUsedWhateverItsVersion) {
  Locator loc;  // The process's PATH, the real clock.
  process::Command cmd = loc.Command(Context::Background(), {"--version"});
  loc.WaitForProbes();
  std::optional<Binary> b = loc.Resolved();
  ASSERT_TRUE(b.has_value());
  TOLVIN_ASSERT_OK(b->err);
  TOLVIN_ASSERT_OK_AND_ASSIGN(process::Exit e, process::Run(cmd));
  EXPECT_EQ(ParseVersion(e.out), b->version);
  EXPECT_EQ(b->Supported(), b->version.AtLeast(2, 32));
  EXPECT_EQ(b->NoLazyFetch(), b->version.AtLeast(2, 45));
}

TEST_F(LocatorTest, TheProbeRunsWithoutGitVariables) {
  FakeGit("git version 2.45.0");
  ::setenv("GIT_DIR", "/somewhere", 1);
  ::setenv("TOLVIN_GITBIN_TEST", "kept", 1);
  auto loc = NewLocator();
  (void)loc->Command(Context::Background(), {});
  loc->WaitForProbes();
  ::unsetenv("GIT_DIR");
  ::unsetenv("TOLVIN_GITBIN_TEST");
  std::string env = test::ReadFile(dir_ / "env");
  EXPECT_THAT(env, Not(HasSubstr("GIT_DIR")));
  EXPECT_THAT(env, HasSubstr("TOLVIN_GITBIN_TEST=kept"));
  ASSERT_TRUE(loc->Resolved().has_value());
  EXPECT_TRUE(loc->Resolved()->Supported());
}

TEST_F(LocatorTest, LocationFailuresPublishAtOnce) {
  test::WriteFile(dir_ / "rel" / "git", "#!/bin/sh\n", 0755);
  struct Case {
    std::string name;
    std::string configured;
    std::string search_path;
    std::string program;  // What Command runs.
    std::string err;
  };
  const std::string missing = (dir_ / "nope" / "git").string();
  const Case cases[] = {
      {"configured path missing", missing, "", missing,
       "gitbin: configured git binary \"" + missing + "\" not found"},
      {"configured path a directory", dir_.path().string(), "", dir_.path().string(),
       "gitbin: configured git binary \"" + dir_.path().string() + "\" not found"},
      {"configured path relative", "bin/git", "", "bin/git",
       "gitbin: configured git binary \"bin/git\" must be an absolute path"},
      {"nothing on the path", "", "/nonexistent", "git",
       "gitbin: git not found on the daemon's PATH: exec: \"git\": executable file not found in "
       "$PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loc = NewLocator(c.search_path.empty() ? bin_.string() : c.search_path);
    int calls = 0;
    loc->Configure(c.configured, [&calls](const Binary&) { ++calls; });
    EXPECT_EQ(loc->Command(Context::Background(), {}).program, c.program);
    std::optional<Binary> b = loc->Resolved();
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->path, "");
    EXPECT_EQ(b->configured, !c.configured.empty());
    EXPECT_THAT(b->err, test::StatusIs(c.err));
    // Still failing: every command locates again, the same outcome is not
    // reported twice.
    (void)loc->Command(Context::Background(), {});
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(LocatorTest, ARelativePathResultIsRefused) {
  test::WriteFile(dir_ / "rel" / "git", "#!/bin/sh\n", 0755);
  std::string old = fs::current_path();
  fs::current_path(dir_.path());
  auto loc = NewLocator("rel");
  (void)loc->Command(Context::Background(), {});
  fs::current_path(old);
  ASSERT_TRUE(loc->Resolved().has_value());
  EXPECT_THAT(loc->Resolved()->err,
              test::StatusIs("gitbin: git resolved to a relative path \"rel/git\""));
}

TEST_F(LocatorTest, AConfiguredPathIsUsedAndProbed) {
  FakeGit("git version 2.45.2");
  auto loc = NewLocator("/nonexistent");
  loc->Configure((bin_ / "git").string(), nullptr);
  EXPECT_EQ(loc->Command(Context::Background(), {}).program, (bin_ / "git").string());
  loc->WaitForProbes();
  ASSERT_TRUE(loc->Resolved().has_value());
  EXPECT_TRUE(loc->Resolved()->configured);
  EXPECT_EQ(loc->Resolved()->version, (Version{2, 45, 2}));
}

TEST_F(LocatorTest, AReplacedExecutableIsProbedAgain) {
  FakeGit("git version 2.45.0");
  auto loc = NewLocator();
  std::vector<std::string> seen;
  loc->Configure("", [&seen](const Binary& b) { seen.push_back(b.version.String()); });
  auto command = [&] {
    (void)loc->Command(Context::Background(), {});
    loc->WaitForProbes();
  };
  command();
  EXPECT_EQ(Runs(), 1);
  command();  // Unchanged file: no probe.
  EXPECT_EQ(Runs(), 1);

  FakeGit("git version 2.46.0");  // New inode.
  command();
  EXPECT_EQ(Runs(), 2);
  EXPECT_EQ(loc->Resolved()->version, (Version{2, 46, 0}));

  // Only the modification time changes: probed again; the same outcome does
  // not reach the callback a second time.
  struct timeval times[2] = {{.tv_sec = 1000000000, .tv_usec = 0},
                             {.tv_sec = 1000000000, .tv_usec = 0}};
  ASSERT_EQ(::utimes((bin_ / "git").c_str(), times), 0);
  command();
  EXPECT_EQ(Runs(), 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"2.45.0", "2.46.0"}));
}

TEST_F(LocatorTest, UnrecognizedOutputIsRetriedAMinuteAfterLocation) {
  FakeGit("hub version 9");
  auto loc = NewLocator();
  (void)loc->Command(Context::Background(), {});
  loc->WaitForProbes();
  ASSERT_TRUE(loc->Resolved().has_value());
  EXPECT_EQ(loc->Resolved()->path, (bin_ / "git").string());
  EXPECT_THAT(loc->Resolved()->err,
              test::StatusIs("gitbin: unrecognized version output \"hub version 9\""));
  clock_.Advance(59s);
  (void)loc->Command(Context::Background(), {});
  loc->WaitForProbes();
  EXPECT_EQ(Runs(), 1);
  clock_.Advance(1s);
  (void)loc->Command(Context::Background(), {});
  loc->WaitForProbes();
  EXPECT_EQ(Runs(), 2);
}

TEST_F(LocatorTest, AFailingProbeNamesThePathAndTheExit) {
  WriteAtomically(bin_ / "git", "#!/bin/sh\nexit 2\n");
  auto loc = NewLocator();
  (void)loc->Command(Context::Background(), {});
  loc->WaitForProbes();
  ASSERT_TRUE(loc->Resolved().has_value());
  EXPECT_THAT(loc->Resolved()->err,
              test::StatusIs("gitbin: " + (bin_ / "git").string() + " --version: exit status 2"));
}

TEST_F(LocatorTest, ConfigureDuringAProbeDropsItsResult) {
  FakeGit("git version 2.45.0", /*hold=*/true);
  auto loc = NewLocator();
  int calls = 0;
  loc->Configure("", [&calls](const Binary&) { ++calls; });
  (void)loc->Command(Context::Background(), {});
  loc->Configure("", [&calls](const Binary&) { ++calls; });
  test::WriteFile(dir_ / "release", "");
  loc->WaitForProbes();
  EXPECT_EQ(loc->Resolved(), std::nullopt);
  EXPECT_EQ(calls, 0);
  // The next command locates and probes again.
  (void)loc->Command(Context::Background(), {});
  loc->WaitForProbes();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(loc->Resolved().has_value());
  EXPECT_EQ(loc->Resolved()->version, (Version{2, 45, 0}));
}

TEST(EnvironTest, WithoutGitVars) {
  ::setenv("GIT_WORK_TREE", "/x", 1);
  ::setenv("XGIT_KEEP", "1", 1);
  std::vector<std::string> env = EnvironWithoutGitVars();
  ::unsetenv("GIT_WORK_TREE");
  ::unsetenv("XGIT_KEEP");
  for (const std::string& e : env) EXPECT_FALSE(e.starts_with("GIT_")) << e;
  EXPECT_NE(std::find(env.begin(), env.end(), "XGIT_KEEP=1"), env.end());
}

}  // namespace
}  // namespace tolvin::gitbin
