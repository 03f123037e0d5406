// The git-snapshot side end to end: the real daemon on a scratch home, a
// Claude Code session firing its hooks from a real repository, and git
// reached through a wrapper that logs every process it starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "scrub/policy/policy.h"
#include "testing/capture_daemon.h"
#include "testing/scratch_user.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kAwsKey[] = "AKIAZ3MSJV4WXQ7RKP2N";
constexpr char kSession[] = "5d0c1a8e-2f4b-4c6d-9e8f-0a1b2c3d4e5f";
constexpr char kChangeDelta[] = "tolvin.code.change_delta";

// The lines the wrapper logged: "<GIT_CONFIG_SYSTEM>|<arguments>". The
// snapshot side's git processes all run with their own system
// configuration; the identity probes of ingest run with none.
std::vector<std::string> Lines(const fs::path& log) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(log, ec)) return out;
  std::string text = test::ReadFile(log);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

std::vector<std::string> SnapshotSideLines(const fs::path& log) {
  std::vector<std::string> out;
  for (std::string& l : Lines(log)) {
    if (!l.starts_with("|")) out.push_back(std::move(l));
  }
  return out;
}

class GitSnapshotDaemonTest : public ::testing::Test {
 protected:
  // A daemon (not yet started) whose capture passes run every second
  // through the logging wrapper, with git snapshot capture on or off in
  // the organisation policy.
  std::unique_ptr<test::CaptureDaemon> Daemon(bool capture) {
    auto d = std::make_unique<test::CaptureDaemon>(
        std::map<std::string, std::string>{{"TOLVIN_CAPTURE_GIT_SNAPSHOT_CAPTURE_SECONDS", "1"},
                                           {"TOLVIN_CAPTURE_GIT_BINARY", wrapper_.string()}},
        /*start=*/false);
    policy::Snapshot s = policy::Merge(nullptr);
    s.hash = "2026-12-01T00:00:00Z";
    s.SetFeature(policy::FeatureFlag::kGitSnapshotCapture, capture);
    Result<std::string> text = policy::Marshal(s);
    TOLVIN_EXPECT_OK(text);
    fs::create_directories(d->home() / "run");
    fs::permissions(d->home(), fs::perms::owner_all);
    fs::permissions(d->home() / "run", fs::perms::owner_all);
    test::WriteFile(d->home() / "run" / "policy.json", text.ok() ? *text : "", 0600);
    std::string why;
    if (!d->Start(&why)) ADD_FAILURE() << why;
    return d;
  }

  GitSnapshotDaemonTest() {
    std::string git = test::Sh("command -v git");
    git.erase(git.find_last_not_of('\n') + 1);
    wrapper_ = dir_.path() / "git";
    test::WriteFile(wrapper_,
                    "#!/bin/sh\nprintf '%s|%s\\n' \"${GIT_CONFIG_SYSTEM:-}\" \"$*\" >> " +
                        log_.string() + "\nexec " + git + " \"$@\"\n",
                    0755);
  }

  static std::string Payload(const test::CaptureDaemon& d, const std::string& event,
                             const std::string& extra) {
    const std::string root = d.repo().string();
    return "{\"session_id\":\"" + std::string(kSession) + "\",\"transcript_path\":\"" +
           (d.user_home() / "t.jsonl").string() + "\",\"cwd\":\"" + root +
           "\",\"hook_event_name\":\"" + event + "\"" + extra + "}";
  }

  // A session that starts, edits settings.py to hold a key and commits it.
  static void EditAndCommit(const test::CaptureDaemon& d) {
    const std::string root = d.repo().string();
    test::RunResult r = d.Fire("claude-code", "SessionStart", Payload(d, "SessionStart", ""));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    test::WriteFile(d.repo() / "settings.py", std::string("import os\nAWS_ACCESS_KEY_ID = \"") +
                                                  kAwsKey + "\"\nREGION = \"eu-west-1\"\n");
    const std::string edit =
        ",\"tool_name\":\"Write\",\"tool_use_id\":\"toolu_1\",\"tool_input\":{\"file_path\":\"" +
        root + "/settings.py\",\"content\":\"import os\\n\"}";
    r = d.Fire("claude-code", "PostToolUse", Payload(d, "PostToolUse", edit));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    test::Sh(
        "git add settings.py && git -c user.name=Dev -c user.email=dev@example.org "
        "commit -q -m settings",
        d.repo());
    r = d.Fire("claude-code", "Stop", Payload(d, "Stop", ""));
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }

  // Waits until the session's Stop event is delivered.
  static bool WaitForStop(const test::CaptureDaemon& d) {
    return d.WaitForRecords(
        [](const std::vector<test::DeliveredRecord>& rs) {
          for (const test::DeliveredRecord& r : rs) {
            if (r.attribute("tolvin.tool.hook_name") == "Stop") return true;
          }
          return false;
        },
        30s);
  }

  test::TempDir dir_;
  fs::path wrapper_;
  fs::path log_ = dir_.path() / "git.log";
};

TEST_F(GitSnapshotDaemonTest, EditAndCommitShipScrubbedChangeDelta) {
  std::unique_ptr<test::CaptureDaemon> d = Daemon(/*capture=*/true);
  EditAndCommit(*d);

  auto has_settings_delta = [](const std::vector<test::DeliveredRecord>& rs) {
    for (const test::DeliveredRecord& r : rs) {
      if (r.event_name == kChangeDelta && r.json.find("settings.py") != std::string::npos &&
          r.json.find("REGION") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(d->WaitForRecords(has_settings_delta, 90s)) << "delivered:\n"
                                                          << d->EventsText() << "\ndaemon:\n"
                                                          << d->Output() << "\ngit:\n"
                                                          << test::ReadFile(log_);

  for (const test::DeliveredRecord& r : d->RecordsNamed(kChangeDelta)) {
    EXPECT_THAT(r.json, Not(HasSubstr(kAwsKey)));
    if (r.json.find("settings.py") == std::string::npos) continue;
    EXPECT_THAT(r.json, HasSubstr("REDACTED:"));
    EXPECT_THAT(r.json, HasSubstr("+REGION = \\\"eu-west-1\\\""));
    EXPECT_THAT(r.json, HasSubstr("+import os"));
    EXPECT_EQ(r.attribute("session.id"), kSession);
  }
  EXPECT_THAT(SnapshotSideLines(log_), Not(::testing::IsEmpty()));
  d->Stop();
}

// Names of files and folders are repository text like their contents: a
// token in a file's name, an access key id as a folder, an e-mail address in
// a name, and a secret-named file renamed away (its old path) all ship
// masked, in the change deltas as in the hook records of the same edits.
TEST_F(GitSnapshotDaemonTest, PathsInChangeDeltasAreScrubbed) {
  const std::string token = "ghp_R8x2kQ7mN4vB9cT1wZ6yL3pD5sF0hJ8aG2eK";
  const std::string mail = "jane.doe@example.org";
  const std::string old_token = "glpat-Xk4Rt9Lm2Qw8Zp6Yv3Nc";
  std::unique_ptr<test::CaptureDaemon> d = Daemon(/*capture=*/true);
  const std::string root = d->repo().string();
  test::WriteFile(d->repo() / (old_token + ".txt"), "kept for the rename\nsecond line\n");
  test::Sh("git add . && git -c user.name=Dev -c user.email=dev@example.org commit -q -m before",
           d->repo());

  test::RunResult r = d->Fire("claude-code", "SessionStart", Payload(*d, "SessionStart", ""));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> made = {
      "keys/" + token + ".txt", std::string(kAwsKey) + "/config.ini", "team/" + mail + ".md"};
  for (const std::string& rel : made) {
    fs::create_directories((d->repo() / rel).parent_path());
    test::WriteFile(d->repo() / rel, "written in the session\n");
    const std::string edit =
        ",\"tool_name\":\"Write\",\"tool_use_id\":\"toolu_w\",\"tool_input\":{\"file_path\":\"" +
        root + "/" + rel + "\",\"content\":\"written in the session\\n\"}";
    r = d->Fire("claude-code", "PostToolUse", Payload(*d, "PostToolUse", edit));
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  test::Sh("git mv " + old_token + ".txt renamed.txt", d->repo());
  test::Sh("git add -A && git -c user.name=Dev -c user.email=dev@example.org commit -q -m session",
           d->repo());
  r = d->Fire("claude-code", "Stop", Payload(*d, "Stop", ""));
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // Every created file and the rename have shipped.
  auto shipped = [](const std::vector<test::DeliveredRecord>& rs) {
    int created = 0, renamed = 0;
    for (const test::DeliveredRecord& rec : rs) {
      const std::string type = rec.attribute("tolvin.change_delta.file.change_type");
      created += type == "CHANGE_TYPE_CREATE";
      renamed += type == "CHANGE_TYPE_RENAME";
    }
    return created >= 3 && renamed >= 1;
  };
  ASSERT_TRUE(d->WaitForRecords(shipped, 90s)) << "delivered:\n"
                                               << d->EventsText() << "\ndaemon:\n"
                                               << d->Output();
  for (const test::DeliveredRecord& rec : d->Records()) {
    for (const std::string& secret : {token, std::string(kAwsKey), mail, old_token}) {
      EXPECT_THAT(rec.json, Not(HasSubstr(secret))) << rec.event_name;
    }
  }
  int masked_paths = 0;
  for (const test::DeliveredRecord& rec : d->RecordsNamed(kChangeDelta)) {
    const std::string path = rec.attribute("tolvin.change_delta.file.path");
    const std::string old_path = rec.attribute("tolvin.change_delta.file.old_path");
    masked_paths += path.find("REDACTED:") != std::string::npos;
    masked_paths += old_path.find("REDACTED:") != std::string::npos;
    if (rec.attribute("tolvin.change_delta.file.change_type") == "CHANGE_TYPE_RENAME") {
      EXPECT_EQ(path, "renamed.txt");
    }
  }
  EXPECT_GE(masked_paths, 4) << d->EventsText();
  d->Stop();
}

TEST_F(GitSnapshotDaemonTest, CaptureOffStartsNoSnapshotGit) {
  std::unique_ptr<test::CaptureDaemon> d = Daemon(/*capture=*/false);
  EditAndCommit(*d);
  ASSERT_TRUE(WaitForStop(*d)) << d->EventsText();
  // Passes would run every second: several intervals pass without one.
  EXPECT_FALSE(test::WaitFor([&] { return !SnapshotSideLines(log_).empty(); }, 5s))
      << test::ReadFile(log_);
  EXPECT_TRUE(d->RecordsNamed(kChangeDelta).empty());
  // What git did run was the ingest loop's git-user lookup and the version
  // probe of the executable it found, nothing else.
  for (const std::string& l : Lines(log_)) {
    EXPECT_THAT(l, ::testing::AnyOf(HasSubstr("config --get user."), ::testing::Eq("|--version")))
        << test::ReadFile(log_);
  }
  d->Stop();
}

// A session working in another user's repository: the daemon runs none of
// its programs (a clean filter, a hook), ships no change of it, and says
// so once.
TEST_F(GitSnapshotDaemonTest, AnotherUsersRepositoryRunsNothingAndShipsNothing) {
  test::ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  std::unique_ptr<test::CaptureDaemon> d = Daemon(/*capture=*/true);
  const fs::path marks = dir_.path() / "marks";
  fs::create_directories(marks);
  const std::string mark = "#!/bin/sh\necho ran >> " + marks.string() + "/";
  test::WriteFile(dir_.path() / "clean", mark + "filter\ncat\n", 0755);
  test::WriteFile(d->repo() / ".git" / "hooks" / "post-index-change", mark + "hook\n", 0755);
  test::Sh("git config filter.mark.clean " + (dir_.path() / "clean").string(), d->repo());
  test::WriteFile(d->repo() / ".gitattributes", "* filter=mark\n");
  test::Sh("chown -R " + std::to_string(user.uid()) + " " + d->repo().string());

  test::RunResult r = d->Fire("claude-code", "SessionStart", Payload(*d, "SessionStart", ""));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  test::WriteFile(d->repo() / "settings.py", "REGION = \"eu-west-1\"\n");
  const std::string edit =
      ",\"tool_name\":\"Write\",\"tool_use_id\":\"toolu_1\",\"tool_input\":{\"file_path\":\"" +
      d->repo().string() + "/settings.py\",\"content\":\"x\"}";
  r = d->Fire("claude-code", "PostToolUse", Payload(*d, "PostToolUse", edit));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = d->Fire("claude-code", "Stop", Payload(*d, "Stop", ""));
  EXPECT_EQ(r.exit_code, 0) << r.err;

  constexpr std::string_view kSkipped = "gitsnapshot: repository of another user skipped";
  auto skipped = [&] {
    const std::string out = d->Output();
    std::size_t n = 0;
    for (std::size_t at = out.find(kSkipped); at != std::string::npos;
         at = out.find(kSkipped, at + 1)) {
      ++n;
    }
    return n;
  };
  ASSERT_TRUE(test::WaitFor([&] { return skipped() > 0; }, 60s)) << d->Output();
  ASSERT_TRUE(WaitForStop(*d)) << d->EventsText();
  // Passes run every second: several go by without another record.
  EXPECT_FALSE(test::WaitFor([&] { return skipped() > 1; }, 5s)) << d->Output();
  EXPECT_TRUE(fs::is_empty(marks)) << test::Sh("ls " + marks.string());
  EXPECT_TRUE(d->RecordsNamed(kChangeDelta).empty()) << d->EventsText();
  EXPECT_THAT(SnapshotSideLines(log_), ::testing::IsEmpty()) << test::ReadFile(log_);
  d->Stop();
}

// kill -9 of the daemon while a snapshot's git runs takes that git along:
// nothing goes on writing into a pass directory nobody will remove before
// the next start.
TEST_F(GitSnapshotDaemonTest, KilledMidSnapshotLeavesNoGitRunning) {
  const fs::path pid_file = dir_.path() / "add.pid";
  std::string git = test::Sh("command -v git");
  git.erase(git.find_last_not_of('\n') + 1);
  // The snapshot's "add" hangs (the pid stays the same through exec).
  test::WriteFile(wrapper_,
                  "#!/bin/sh\nprintf '%s|%s\\n' \"${GIT_CONFIG_SYSTEM:-}\" \"$*\" >> " +
                      log_.string() + "\nif [ \"$1\" = add ]; then echo $$ > " + pid_file.string() +
                      ".tmp; mv " + pid_file.string() + ".tmp " + pid_file.string() +
                      "; exec sleep 1000; fi\nexec " + git + " \"$@\"\n",
                  0755);
  std::unique_ptr<test::CaptureDaemon> d = Daemon(/*capture=*/true);
  EditAndCommit(*d);
  ASSERT_TRUE(test::WaitFor([&] { return fs::exists(pid_file); }, 90s)) << d->Output() << "\ngit:\n"
                                                                        << test::ReadFile(log_);
  const pid_t add = std::stoi(test::ReadFile(pid_file));
  d->Kill();
  // Gone, or a zombie its new parent has yet to reap.
  auto alive = [&] {
    std::string stat = test::ReadFile("/proc/" + std::to_string(add) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  };
  EXPECT_TRUE(test::WaitFor([&] { return !alive(); }, 60s));
  if (alive()) ::kill(add, SIGKILL);
}

// A clean filter the repository configured runs in the group of the git
// that started it: a daemon that stops ends it with that git, and one
// killed outright leaves it to the next start, which ends it.
TEST_F(GitSnapshotDaemonTest, ARepositorysFilterOutlivesNeitherAStopNorAKill) {
  const fs::path pid_file = dir_.path() / "filter.pid";
  const fs::path filter = dir_.path() / "slow-filter";
  test::WriteFile(filter,
                  "#!/bin/sh\necho $$ > " + pid_file.string() + ".tmp; mv " + pid_file.string() +
                      ".tmp " + pid_file.string() + "; exec sleep 1000\n",
                  0755);
  auto alive = [](pid_t pid) {
    std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  };
  std::unique_ptr<test::CaptureDaemon> d = Daemon(/*capture=*/true);
  test::Sh("git config filter.slow.clean " + filter.string(), d->repo());
  test::WriteFile(d->repo() / ".gitattributes", "*.slow filter=slow\n");
  test::WriteFile(d->repo() / "a.slow", "slow\n");
  auto filter_started = [&] {
    fs::remove(pid_file);
    const test::RunResult r =
        d->Fire("claude-code", "SessionStart", Payload(*d, "SessionStart", ""));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(test::WaitFor([&] { return fs::exists(pid_file); }, 90s))
        << d->Output() << "\ngit:\n"
        << test::ReadFile(log_);
    return fs::exists(pid_file) ? static_cast<pid_t>(std::stoi(test::ReadFile(pid_file))) : 0;
  };

  const pid_t stopped = filter_started();
  ASSERT_GT(stopped, 0);
  d->Stop();
  EXPECT_TRUE(test::WaitFor([&] { return !alive(stopped); }, 60s));
  if (alive(stopped)) ::kill(stopped, SIGKILL);

  std::string why;
  ASSERT_TRUE(d->Start(&why)) << why;
  const pid_t killed = filter_started();
  ASSERT_GT(killed, 0);
  d->Kill();
  ASSERT_TRUE(alive(killed));  // Nothing of the killed daemon could end it.
  ASSERT_TRUE(d->Start(&why)) << why;
  EXPECT_TRUE(test::WaitFor([&] { return !alive(killed); }, 60s));
  if (alive(killed)) ::kill(killed, SIGKILL);
  d->Stop();
}

}  // namespace
}  // namespace tolvin
