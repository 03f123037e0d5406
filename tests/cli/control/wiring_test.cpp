// The control socket as the real daemon serves it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/control/control.h"
#include "cli/control/wiring.h"
#include "testing/http_server.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/registry/adapters.h"

namespace tolvin::control {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Every registered tool's slug, in catalog order.
std::vector<std::string> RegisteredSlugs() {
  std::vector<std::string> out;
  for (const registry::RegisteredTool& t : registry::NewTools({})) out.emplace_back(t.tool->slug());
  return out;
}

// The wiring check's detail when `slugs` alone of the registered tools are
// unwired: "<n> of <all> tools unwired: <slug>, <slug>".
std::string Unwired(const std::vector<std::string>& slugs) {
  std::string names;
  for (const std::string& slug : slugs) names += (names.empty() ? "" : ", ") + slug;
  return fmt::format("{} of {} tools unwired: {}", slugs.size(), RegisteredSlugs().size(), names);
}

// Whether the peer has closed `fd`: what it sent is read and dropped, and
// end-of-file (or a reset) follows. Never blocks.
bool ClosedByPeer(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

class ControlWiringTest : public ::testing::Test {
 protected:
  test::RunOptions Options() {
    return test::DaemonOptions(home_.path(), {{"TOLVIN_CLOUD_API_BASE_URL", cloud_.url()},
                                              {"TOLVIN_CLOUD_LOGS_URL", cloud_.url()}});
  }
  fs::path Run() const { return home_ / "run"; }
  fs::path Socket() const { return Run() / "tolvin.sock"; }

  test::TempDir home_;
  test::HttpServer cloud_;
};

TEST_F(ControlWiringTest, DaemonServesTheSocketFromTheMarkersAndRemovesItAtStop) {
  // Switches left on while the daemon was down.
  fs::create_directories(Run());
  fs::permissions(Run(), fs::perms::owner_all, fs::perm_options::replace);
  test::WriteFile(Run() / "privacy", "", 0600);
  test::WriteFile(Run() / "echo-local", "", 0600);

  std::atomic<int> verdict_status = 200;
  cloud_.Serve([&](const test::HttpRequest&) { return test::HttpReply{.status = verdict_status}; });
  auto o = Options();
  o.env["TOLVIN_CLOUD_TOKEN"] = "tok-123";
  test::Child daemon(test::TolvinBinary(), o);
  Client client(Socket());
  const Context ctx = Context::Background();
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(ctx).ok(); })) << daemon.Err();
  EXPECT_EQ(test::ModeOf(Socket()), 0600u);

  TOLVIN_ASSERT_OK_AND_ASSIGN(PrivacyState p, client.Privacy(ctx));
  EXPECT_TRUE(p.engaged && p.local);
  EXPECT_TRUE(fs::exists(Run() / "privacy-effective"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool echo, client.EchoLocal(ctx));
  EXPECT_TRUE(echo);

  TOLVIN_ASSERT_OK_AND_ASSIGN(p, client.SetPrivacy(ctx, false));
  EXPECT_FALSE(p.engaged);
  EXPECT_FALSE(fs::exists(Run() / "privacy"));
  EXPECT_FALSE(fs::exists(Run() / "privacy-effective"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(echo, client.SetEchoLocal(ctx, false));
  EXPECT_FALSE(echo);
  EXPECT_FALSE(fs::exists(Run() / "echo-local"));

  TOLVIN_ASSERT_OK_AND_ASSIGN(IdentityResponse id, client.Identity(ctx));
  EXPECT_TRUE(id.enrolled);
  EXPECT_EQ(id.token_source, "env");

  struct Case {
    int http_status;
    std::string_view want;
  };
  for (Case c : {Case{200, "pass"}, Case{401, "fail"}, Case{500, "warn"}}) {
    SCOPED_TRACE(c.http_status);
    verdict_status = c.http_status;
    TOLVIN_ASSERT_OK_AND_ASSIGN(auto check, client.CheckToken(ctx));
    EXPECT_EQ(check.name, "token_validity");
    EXPECT_EQ(check.status, c.want);
    EXPECT_EQ(check.age_ns, 0);
  }
  EXPECT_GE(cloud_.Requests().size(), 3u);  // Each check asked the control plane.

  // The daemon's own health report: every check in its fixed order.
  TOLVIN_ASSERT_OK_AND_ASSIGN(healthreport::Report report, client.HealthReport(ctx));
  std::vector<std::string> names;
  for (const healthreport::Check& check : report.checks) names.push_back(check.name);
  EXPECT_THAT(names, ::testing::ElementsAre("capture_wiring", "tool_versions", "worker_liveness",
                                            "runspace_heartbeat_fresh", "policy_sync",
                                            "privacy_state", "memory_headroom", "git",
                                            "worker_wedge", "delivery", "ingest", "identity"));
  EXPECT_EQ(report.device.platform, healthreport::BuildPlatform());
  EXPECT_EQ(report.device.arch, healthreport::BuildArch());
  EXPECT_FALSE(report.device.device_id.empty());
  EXPECT_NE(report.device.installed_at, healthreport::kZeroTime);
  EXPECT_FALSE(report.privacy);
  // No tool of the catalog has its hooks in the user's settings; lock
  // holders cannot be looked up here, so there is no block.
  EXPECT_EQ(report.checks[0].status, "fail");
  EXPECT_EQ(report.checks[0].detail, Unwired(RegisteredSlugs()));
  EXPECT_FALSE(report.lock_holders.has_value());
  ASSERT_TRUE(report.queue.has_value());
  EXPECT_EQ(report.queue->recent_loss.window_hours, 72);

  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(20s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(Socket()));
  EXPECT_TRUE(fs::exists(Socket().native() + ".lock"));
  EXPECT_TRUE(client.Privacy(ctx).status().Is(ErrDaemonUnreachable));
}

TEST_F(ControlWiringTest, AToolWhoseWiringProbeFailsCountsAsWired) {
  // Claude Code's settings cannot be read, so nobody can tell.
  test::WriteFile(home_ / "user" / ".claude" / "settings.json", "{not json");
  test::Child daemon(test::TolvinBinary(), Options());
  Client client(Socket());
  const Context ctx = Context::Background();
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(ctx).ok(); })) << daemon.Err();
  TOLVIN_ASSERT_OK_AND_ASSIGN(healthreport::Report report, client.HealthReport(ctx));
  ASSERT_FALSE(report.checks.empty());
  EXPECT_EQ(report.checks[0].name, "capture_wiring");
  // The other tools, not wired here, are the only ones named.
  std::vector<std::string> others = RegisteredSlugs();
  std::erase(others, "claude-code");
  EXPECT_EQ(report.checks[0].detail, Unwired(others));
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(20s).exit_code, 0);
}

TEST_F(ControlWiringTest, DaemonDoesNotStartWhileAnotherProcessAnswersOnTheSocket) {
  fs::create_directories(Run());
  fs::permissions(Run(), fs::perms::owner_all, fs::perm_options::replace);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Listener squatter, Listen(Context::Background(), Socket()));
  test::RunResult r = test::RunTolvin(Options());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("tolvin: daemon: start: control: socket " + Socket().native() +
                               " already in use"));
  EXPECT_TRUE(fs::exists(Socket()));
}

TEST_F(ControlWiringTest, StaleSocketOfAKilledDaemonIsReclaimed) {
  test::Child first(test::TolvinBinary(), Options());
  Client client(Socket());
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(Context::Background()).ok(); }))
      << first.Err();
  first.Signal(SIGKILL);
  (void)first.Wait();
  ASSERT_TRUE(fs::exists(Socket()));

  test::Child second(test::TolvinBinary(), Options());
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(Context::Background()).ok(); }))
      << second.Err();
  EXPECT_EQ(test::ModeOf(Socket()), 0600u);
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(20s).exit_code, 0);
}

// Duplicates the listening socket at `socket` out of process `pid`, or -1
// (errno set) when that is not allowed here.
int TakeListener(pid_t pid, const fs::path& socket) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return -1;
  int found = -1;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).native().rfind("socket:", 0) != 0) continue;
    int fd = static_cast<int>(
        ::syscall(SYS_pidfd_getfd, pidfd, std::stoi(entry.path().filename().native()), 0));
    if (fd < 0) {
      if (errno == EPERM || errno == ENOSYS) break;
      continue;
    }
    int listening = 0;
    socklen_t len = sizeof(listening);
    sockaddr_un addr{};
    socklen_t addr_len = sizeof(addr);
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) == 0 &&
        addr.sun_family == AF_UNIX && socket.native() == addr.sun_path) {
      found = fd;
      break;
    }
    ::close(fd);
  }
  ::close(pidfd);
  return found;
}

TEST_F(ControlWiringTest, AServerThatFailsStopsTheDaemonWithARestartableStatus) {
  test::Child daemon(test::TolvinBinary(), Options());
  Client client(Socket());
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(Context::Background()).ok(); }))
      << daemon.Err();
  // A listening socket shut down for reading fails every accept (EINVAL):
  // the server's loop ends with an error, as for any failure of the socket.
  int listener = TakeListener(daemon.pid(), Socket());
  if (listener < 0) GTEST_SKIP() << "cannot reach into the daemon: " << std::strerror(errno);
  ASSERT_EQ(::shutdown(listener, SHUT_RD), 0);
  ::close(listener);

  test::RunResult r = daemon.Wait(20s);
  // Any failure status restarts the daemon under its service unit and under
  // `daemon --supervise`; 0 would leave it down.
  EXPECT_EQ(r.exit_code, kServeFailedExitCode) << r.err;
  EXPECT_NE(kServeFailedExitCode, 0);
  EXPECT_THAT(r.err, HasSubstr("tolvin daemon: stopped with exit code 1 — restarting"));
  std::string log = test::ReadFile(home_ / "logs" / "daemon.log");
  EXPECT_THAT(log, HasSubstr("control server failed; stopping the daemon to be restarted"));
  EXPECT_THAT(log, HasSubstr("control: accept: "));
  EXPECT_FALSE(fs::exists(Socket()));
}

TEST_F(ControlWiringTest, ABurstOfIdleConnectionsUnderATaskLimitLeavesTheDaemonServing) {
  // The task limit binds neither root nor a holder of CAP_SYS_RESOURCE: the
  // daemon runs as another user under it, which needs root to arrange.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the daemon as another user";
  const fs::path prlimit = "/usr/bin/prlimit", setpriv = "/usr/bin/setpriv";
  if (!fs::exists(prlimit) || !fs::exists(setpriv)) GTEST_SKIP() << "needs prlimit and setpriv";
  constexpr uid_t kUser = 65534;
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0) << entry.path();
  }
  ASSERT_EQ(::chown(home_.path().c_str(), kUser, kUser), 0);

  test::RunOptions o = Options();
  o.args.insert(o.args.begin(), {"--nproc=150", setpriv.native(), "--reuid=65534", "--regid=65534",
                                 "--clear-groups", test::TolvinBinary().native()});
  test::Child daemon(prlimit, o);
  Client client(Socket());
  const Context ctx = Context::Background();
  ASSERT_TRUE(test::WaitFor([&] { return client.Health(ctx).ok(); })) << daemon.Err();

  // Several hundred clients that connect and then wait, half of them after
  // one request on a kept-alive connection: more than the task limit allows
  // threads.
  std::vector<int> open;
  for (int i = 0; i < 400; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, Socket().c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << i;
    if (i % 2 == 0) {
      const std::string_view req = "GET /healthz HTTP/1.1\r\nHost: unix\r\n\r\n";
      (void)!::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    }
    open.push_back(fd);
  }
  // Idle clients are let go: the daemon closes each of them (after its
  // answer or a refusal) while they all still hold their ends. One served
  // probe meanwhile would prove nothing of the next call: a slot it found
  // free may be taken again by a client accepted just before the next one.
  std::vector<bool> let_go(open.size(), false);
  auto all_let_go = [&] {
    bool all = true;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (!let_go[i]) let_go[i] = ClosedByPeer(open[i]);
      all = all && let_go[i];
    }
    return all;
  };
  test::WaitFor([&] { return !daemon.Running() || all_let_go(); }, 60s);
  const bool running = daemon.Running();
  const auto held = std::count(let_go.begin(), let_go.end(), false);
  // With none of them held any longer, the daemon serves the next call.
  Status health = held == 0 ? client.Health(ctx).status() : OkStatus();
  for (int fd : open) ::close(fd);
  ASSERT_TRUE(running) << daemon.Err();
  EXPECT_EQ(held, 0) << "idle clients never let go";
  TOLVIN_EXPECT_OK(health);

  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(20s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace tolvin::control
