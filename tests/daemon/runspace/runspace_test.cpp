#include "daemon/runspace/runspace.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::runspace {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Clock::WallTime MTime(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LayoutTest, NewValidatesTheHome) {
  struct Case {
    std::string home;
    std::string error;  // Empty: accepted.
  };
  const Case cases[] = {
      {"", "runspace: empty tolvin home"},
      {"state/tolvin", "tolvin home \"state/tolvin\" must be an absolute path"},
      {"/home/a\tb",
       "tolvin home \"/home/a\\tb\" must not contain control characters (found at "
       "byte 7)"},
      {"/home/caf\xC3\xA9", ""},
      {"/home/x\xC2\x85", "must not contain control characters (found at byte 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    auto l = New(c.home);
    if (c.error.empty()) {
      TOLVIN_EXPECT_OK(l);
    } else {
      ASSERT_THAT(l, testing::Not(test::IsOk()));
      EXPECT_THAT(l.status().message(), HasSubstr(c.error));
    }
  }
}

TEST(LayoutTest, PathsLieInTheCleanedRunDirectory) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto l, New("/h//ann/./.tolvin/"));
  const Layout& L = *l;
  const fs::path run = "/h/ann/.tolvin/run";
  // The home and run directory by name, cleaned as the home was given.
  EXPECT_EQ(L.Home(), fs::path("/h/ann/.tolvin"));
  EXPECT_EQ(L.RunDir(), run);
  EXPECT_EQ(L.Socket(), run / "tolvin.sock");
  EXPECT_EQ(L.LockFile(), run / "tolvin.lock");
  EXPECT_EQ(L.SpoolDir().Path(), run / "spool");
  EXPECT_EQ(L.StoreDir().Path(), run / "store");
  EXPECT_EQ(L.Heartbeat().Path(), run / "heartbeat");
  EXPECT_EQ(L.PrivacyMarker().Path(), run / "privacy-effective");
  EXPECT_EQ(L.PrivacyIntentMarker().Path(), run / "privacy");
  EXPECT_EQ(L.EchoMarker().Path(), run / "echo-local");
  EXPECT_EQ(L.RunModeMarker().Path(), run / "run-mode");
  EXPECT_EQ(L.PolicyFile().Path(), run / "policy.json");
  EXPECT_EQ(L.IdentityFile().Path(), run / "identity.json");
  EXPECT_EQ(L.DeviceIDFile().Path(), run / "device-id");
  EXPECT_EQ(L.WedgeFile().Path(), run / "wedge.json");
  EXPECT_FALSE(fs::exists("/h/ann"));  // Building a layout touches nothing.
}

// The hook's paths are the layout's, as text, for every form a home can
// take; and a home New refuses, HookPathsOf refuses with the same error.
TEST(LayoutTest, HookPathsAreTheLayoutsPaths) {
  const std::string_view homes[] = {
      "/h//ann/./.tolvin/", "/h/ann/.tolvin", "/", "//", "/a/..", "/a/../..", "/a/b/../c/.",
      "/run",               "/a/run/",        "/home/caf\xC3\xA9",
      "",                   "state/tolvin",   "/home/a\tb",
  };
  for (std::string_view home : homes) {
    SCOPED_TRACE(home);
    auto l = New(home);
    Result<HookPaths> p = HookPathsOf(home);
    if (!l.ok()) {
      ASSERT_FALSE(p.ok());
      EXPECT_EQ(p.status().message(), l.status().message());
      continue;
    }
    TOLVIN_ASSERT_OK(p.status());
    const Layout& L = **l;
    EXPECT_EQ(p->home, L.Home().native());
    EXPECT_EQ(p->run, L.RunDir().native());
    EXPECT_EQ(p->heartbeat, L.Heartbeat().Path().native());
    EXPECT_EQ(p->privacy_marker, L.PrivacyMarker().Path().native());
    EXPECT_EQ(p->run_mode_marker, L.RunModeMarker().Path().native());
    EXPECT_EQ(p->spool_dir, L.SpoolDir().Path().native());
    EXPECT_EQ(p->lock_file, L.LockFile().native());
  }
}

TEST(LayoutTest, EnsureCreatesPrivateDirectoriesAndRefusesOpenOnes) {
  test::TempDir home;
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto l, New(home.path().string()));
  TOLVIN_ASSERT_OK(l->Ensure());
  for (const char* d : {"run", "run/spool", "run/store"}) {
    EXPECT_EQ(test::ModeOf(home / d), 0700u) << d;
  }

  test::TempDir other;
  fs::create_directory(other / "run");
  fs::permissions(other / "run", static_cast<fs::perms>(0755));
  auto open = New(other.path().string());
  Status s = (*open)->Ensure();
  EXPECT_EQ(s.message(), "runspace: osfs: " + (other / "run").string() +
                             " has mode 0755, must be 0700 (no group/other access) "
                             "(refusing to serve)");
  EXPECT_EQ(test::ModeOf(other / "run"), 0755u);  // Refused, never repaired.
}

TEST(LayoutTest, SecondLockOnTheSameHomeIsRefusedUntilTheFirstCloses) {
  test::TempDir home;
  auto a = New(home.path().string());
  auto b = New(home.path().string());
  TOLVIN_ASSERT_OK((*a)->Ensure());
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto first, (*a)->Lock());
  const fs::path lock_file = home / "run" / "tolvin.lock";
  EXPECT_EQ(test::ModeOf(lock_file), 0600u);

  auto second = (*b)->Lock();
  ASSERT_THAT(second, testing::Not(test::IsOk()));
  EXPECT_TRUE(second.status().Is(osfs::ErrLocked));
  // The holder is named: here, this very process.
  EXPECT_EQ(second.status().message(),
            fmt::format("runspace: another instance holds the lock ({}, held by pid {}): osfs: "
                        "file is already locked",
                        lock_file.string(), ::getpid()));
  // Another process is kept out as well.
  int rc = std::system(("flock -n " + lock_file.string() + " true").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;

  TOLVIN_ASSERT_OK(first.Close());
  TOLVIN_ASSERT_OK(first.Close());  // A second close does nothing.
  auto third = (*b)->Lock();
  TOLVIN_EXPECT_OK(third);
  EXPECT_TRUE(fs::exists(lock_file));       // Never removed,
  EXPECT_EQ(fs::file_size(lock_file), 0u);  // never written.
}

TEST(LayoutTest, LockWithoutRunDirectoryFailsToOpen) {
  test::TempDir home;
  auto l = New((home / "absent").string());
  auto lock = (*l)->Lock();
  ASSERT_THAT(lock, testing::Not(test::IsOk()));
  EXPECT_THAT(lock.status().message(), StartsWith("runspace: open lockfile "));
  EXPECT_TRUE(lock.status().Is(ENOENT));
}

class StateFileTest : public ::testing::Test {
 protected:
  StateFile File(const char* name = "device-id") const { return StateFile(dir_ / name); }
  test::TempDir dir_;
};

TEST_F(StateFileTest, WriteReplacesWholeAt0600AndReadOfMissingIsEmpty) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto missing, File().Read());
  EXPECT_EQ(missing, "");

  ::umask(022);
  TOLVIN_ASSERT_OK(File().Write("first, longer content"));
  TOLVIN_ASSERT_OK(File().Write("second"));
  EXPECT_EQ(*File().Read(), "second");
  EXPECT_EQ(test::ModeOf(dir_ / "device-id"), 0600u);
  EXPECT_THAT(Names(dir_.path()), ElementsAre("device-id"));  // No temporary left.

  Status s = StateFile(dir_ / "absent" / "x").Write("y");
  EXPECT_THAT(s.message(), StartsWith("runspace: write state " + (dir_ / "absent/x").string()));
  EXPECT_TRUE(s.Is(ENOENT));
}

TEST_F(StateFileTest, ReadRefusesWhatIsNotARegularFile) {
  test::WriteFile(dir_ / "real", "secret");
  fs::create_symlink(dir_ / "real", dir_ / "link");
  fs::create_directory(dir_ / "dir");
  for (const char* name : {"link", "dir"}) {
    SCOPED_TRACE(name);
    auto r = File(name).Read();
    ASSERT_THAT(r, testing::Not(test::IsOk()));
    EXPECT_TRUE(r.status().Is(ErrStateNotRegular));
    EXPECT_EQ(r.status().message(), "runspace: refusing to read state " + (dir_ / name).string() +
                                        ": runspace: state file is not a regular file");
  }
}

TEST_F(StateFileTest, CreateExclusiveFirstWriterWins) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto a, File().CreateExclusive("aaaa"));
  EXPECT_TRUE(a.created);
  EXPECT_EQ(a.content, "aaaa");
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto b, File().CreateExclusive("bb"));
  EXPECT_FALSE(b.created);
  EXPECT_EQ(b.content, "aaaa");
  EXPECT_EQ(test::ModeOf(dir_ / "device-id"), 0600u);
  EXPECT_THAT(Names(dir_.path()), ElementsAre("device-id"));

  // Racing callers: exactly one creates, all see its bytes.
  constexpr int kThreads = 8;
  std::vector<StateFile::Created> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { got[i] = *File("race").CreateExclusive(std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  int created = 0;
  for (const auto& g : got) {
    created += g.created;
    EXPECT_EQ(g.content, test::ReadFile(dir_ / "race"));
  }
  EXPECT_EQ(created, 1);
  EXPECT_THAT(Names(dir_.path()), ElementsAre("device-id", "race"));
}

TEST_F(StateFileTest, CreateExclusiveInMissingDirectoryLeavesNothing) {
  auto r = StateFile(dir_ / "absent" / "device-id").CreateExclusive("x");
  ASSERT_THAT(r, testing::Not(test::IsOk()));
  EXPECT_THAT(r.status().message(), StartsWith("runspace: create temp state: "));
  EXPECT_TRUE(r.status().Is(ENOENT));
}

TEST(MarkerTest, TouchCreatesOrRefreshesKeepingModeAndContent) {
  test::TempDir dir;
  Marker m(dir / "heartbeat");
  const auto t1 = Clock::WallTime(std::chrono::seconds(1767225600)) + 123456789ns;
  TOLVIN_ASSERT_OK(m.TouchAt(t1));
  EXPECT_EQ(test::ModeOf(m.Path()), 0600u);
  EXPECT_EQ(test::ReadFile(m.Path()), "");
  EXPECT_EQ(MTime(m.Path()), t1);

  test::WriteFile(dir / "privacy", "on\n", 0640);
  Marker p(dir / "privacy");
  TOLVIN_ASSERT_OK(p.TouchAt(t1 + 5s));
  EXPECT_EQ(test::ReadFile(p.Path()), "on\n");
  EXPECT_EQ(test::ModeOf(p.Path()), 0640u);
  EXPECT_EQ(MTime(p.Path()), t1 + 5s);

  Status s = Marker(dir / "absent" / "m").Touch();
  EXPECT_THAT(s.message(), StartsWith("runspace: open marker "));
}

TEST(MarkerTest, PresentAndRemove) {
  test::TempDir dir;
  test::WriteFile(dir / "file", "");
  fs::create_directory(dir / "dir");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    const char* name;
    bool present;
  };
  for (const Case& c :
       {Case{"file", true}, Case{"dir", true}, Case{"dangling", false}, Case{"absent", false}}) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto r, Marker(dir / c.name).Present());
    EXPECT_EQ(r, c.present);
  }
  auto bad = Marker(dir / "file" / "below").Present();  // A file where a directory should be.
  ASSERT_THAT(bad, testing::Not(test::IsOk()));
  EXPECT_THAT(bad.status().message(), StartsWith("runspace: stat marker "));

  for (const char* name : {"file", "file", "dir", "absent"}) {
    TOLVIN_EXPECT_OK(Marker(dir / name).Remove()) << name;
    EXPECT_FALSE(*Marker(dir / name).Present()) << name;
  }
  test::WriteFile(dir / "full" / "x", "");
  EXPECT_THAT(Marker(dir / "full").Remove().message(), StartsWith("runspace: remove marker "));
}

TEST(BeatLoopTest, TheHeartbeatAgeFollowsTheLoop) {
  test::TempDir dir;
  test::FakeClock clock;
  auto out = std::make_shared<log::MemoryWriter>();
  auto logger = *log::NewWriterLogger("info", "json", out, clock);
  Marker m(dir / "run" / "heartbeat");
  BeatLoop loop(m, 0s, logger, clock);  // 0: the 5 s default.
  loop.Start();

  clock.AwaitParks(1);
  clock.Advance(4s);  // Not due yet: the first beat comes one interval after the start.
  EXPECT_FALSE(fs::exists(m.Path()));
  clock.Advance(1s);
  clock.AwaitParks(2);
  // The run directory is missing: the beat fails, is logged and the loop goes on.
  ASSERT_EQ(out->Lines().size(), 1u);
  EXPECT_THAT(out->Lines()[0], HasSubstr("\"level\":\"WARN\",\"msg\":\"heartbeat beat failed\","
                                         "\"error\":\"runspace: open marker "));

  fs::create_directory(dir / "run");
  clock.Advance(5s);
  clock.AwaitParks(3);
  EXPECT_EQ(MTime(m.Path()), clock.WallNow());
  auto beat2 = clock.WallNow();
  clock.Advance(5s);
  clock.AwaitParks(4);
  EXPECT_EQ(MTime(m.Path()), beat2 + 5s);
  loop.Stop();
  clock.Advance(5s);
  EXPECT_EQ(MTime(m.Path()), beat2 + 5s);  // Stopped: the marker ages.
  EXPECT_EQ(out->Lines().size(), 1u);
}

class HolderTest : public ::testing::Test {
 protected:
  std::shared_ptr<Layout> L() { return *New(home_.path().string()); }
  SweepFunc Sweep(std::vector<std::pair<fs::path, Clock::Duration>>* calls, Status fail = {}) {
    return [calls, fail](const fs::path& dir, Clock::Duration age) -> Result<int> {
      calls->push_back({dir, age});
      if (!fail.ok()) return fail;
      return 0;
    };
  }
  test::TempDir home_;
  test::FakeClock clock_;
};

TEST_F(HolderTest, StartHoldsTheRunSpaceAndASecondIsRefused) {
  std::vector<std::pair<fs::path, Clock::Duration>> calls;
  Holder first(L(), 5s, Sweep(&calls), log::Discard(), clock_);
  TOLVIN_ASSERT_OK(first.Start());
  const fs::path run = home_ / "run";
  EXPECT_EQ(test::ModeOf(run / "heartbeat"), 0600u);
  EXPECT_EQ(MTime(run / "heartbeat"), clock_.WallNow());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, run / "spool");
  EXPECT_EQ(calls[0].second, 5min);

  // The second waits out the lock's wait, then is refused before the sweep.
  Holder second(L(), 5s, Sweep(&calls), log::Discard(), clock_);
  Status s;
  std::thread starting([&] { s = second.Start(); });
  clock_.AwaitParks(2);  // The first's beat loop and the second's wait.
  clock_.Advance(kLockWait - 1ms);
  clock_.AwaitParks(3);  // Tried again, still waiting.
  EXPECT_EQ(calls.size(), 1u);
  clock_.Advance(1ms);
  starting.join();
  EXPECT_TRUE(s.Is(osfs::ErrLocked)) << s.message();
  EXPECT_EQ(calls.size(), 1u);  // Refused before the sweep.

  // The first kept beating meanwhile.
  clock_.AwaitParks(4);  // Its beat at the end of the wait.
  clock_.Advance(5s);
  clock_.AwaitParks(5);
  EXPECT_EQ(MTime(run / "heartbeat"), clock_.WallNow());

  TOLVIN_ASSERT_OK(first.Stop());
  Holder third(L(), 5s, Sweep(&calls), log::Discard(), clock_);
  TOLVIN_EXPECT_OK(third.Start());
  TOLVIN_EXPECT_OK(third.Stop());
}

// An instance started while another is still stopping waits for its lock,
// says so once, and starts as soon as the other has let it go.
TEST_F(HolderTest, StartWaitsForAnInstanceThatIsStopping) {
  std::vector<std::pair<fs::path, Clock::Duration>> calls;
  Holder first(L(), 5s, Sweep(&calls), log::Discard(), clock_);
  TOLVIN_ASSERT_OK(first.Start());
  clock_.AwaitParks(1);  // The first's beat loop.

  auto out = std::make_shared<log::MemoryWriter>();
  Holder second(L(), 5s, Sweep(&calls), std::make_shared<log::Logger>(log::Level::kInfo, true, out),
                clock_);
  Status s = Status("not started");
  std::atomic<bool> returned = false;
  std::thread starting([&] {
    s = second.Start();
    returned = true;
  });
  // Parked in its wait, not refused at once.
  ASSERT_TRUE(test::WaitFor([&] { return clock_.parks() >= 2 || returned; }, 60s));
  if (returned) {
    starting.join();
    FAIL() << "refused at once: " << s.message();
  }
  clock_.Advance(kLockRetry);
  clock_.AwaitParks(3);  // Still held: tried again, waiting.
  EXPECT_EQ(calls.size(), 1u);
  TOLVIN_ASSERT_OK(first.Stop());
  clock_.Advance(kLockRetry);
  starting.join();
  TOLVIN_EXPECT_OK(s);
  EXPECT_EQ(calls.size(), 2u);
  const std::vector<std::string> lines = out->Lines();
  ASSERT_EQ(lines.size(), 1u) << out->Contents();
  EXPECT_THAT(lines[0], HasSubstr("waiting for another instance to release the run-space lock"));
  EXPECT_THAT(lines[0], HasSubstr("\"wait\":\"5s\""));
  TOLVIN_EXPECT_OK(second.Stop());
}

TEST_F(HolderTest, FailedSweepFailsTheStartAndReleasesTheLock) {
  std::vector<std::pair<fs::path, Clock::Duration>> calls;
  Holder h(L(), 5s, Sweep(&calls, Status("spool: read dir x: boom")), log::Discard(), clock_);
  EXPECT_EQ(h.Start().message(), "spool: read dir x: boom");
  EXPECT_FALSE(fs::exists(home_ / "run" / "heartbeat"));
  TOLVIN_EXPECT_OK(L()->Lock());
}

}  // namespace
}  // namespace tolvin::runspace
