/*
 * Runs a control server on a real Unix socket in a temporary directory and checks the answers,
 * statuses, file modes and log lines it gives. Fakes stand in for the collaborators; the Bind
 * overloads wrap them in closures that share ownership, so a test keeps its pointer and can change
 * or inspect a fake while the server runs. Running listens on the test's thread and serves on
 * another, and requests reach it either as raw text, which shows the exact bytes, or through
 * Client, which shows how those bytes become values and errors. Tests that need another user or a
 * tight process limit fork a child and pass the verdict back as an exit code.
 */
#include "cli/control/control.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::control {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// One raw exchange: writes `request` as it stands and reads until the server
// closes. Returns the whole answer, status line included.
std::string RawExchange(const fs::path& socket, const std::string& request) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The struct is zeroed and at most one byte less than the field is copied, so the path stays
  // NUL-terminated; on Linux that is 107 of 108 bytes.
  std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    // A plain text instead of a test failure, because this also runs in forked children. It keeps
    // a failed connect apart from a connection closed without an answer, which gives an empty
    // string.
    return "connect failed";
  }
  // A refused peer is closed at once: the write must not raise SIGPIPE.
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  // Ends on 0, when the server closed, and on -1, such as a reset; bytes that came before either
  // are kept in the result.
  for (ssize_t n; (n = ::read(fd, buf, sizeof(buf))) > 0;) out.append(buf, n);
  ::close(fd);
  return out;
}

// Sends one request and returns the whole answer. The Connection: close header matters:
// RawExchange reads until the server closes, and a kept-alive connection would hold it until the
// server timed the connection out.
std::string Get(const fs::path& socket, std::string_view method, std::string_view path,
                std::string_view body = {}) {
  std::string req =
      fmt::format("{} {} HTTP/1.1\r\nHost: unix\r\nConnection: close\r\n", method, path);
  // A POST without a body still states its length, as "Content-Length: 0", so the server sees an
  // empty body and not an unframed one. A GET without a body carries no length at all.
  if (!body.empty() || method == "POST") req += fmt::format("Content-Length: {}\r\n", body.size());
  req += "\r\n";
  req += body;
  return RawExchange(socket, req);
}

// The headers end at the first blank line, and the body starts four bytes after the match. Text
// without one, such as "connect failed", gives an empty string, just as an answer with no body
// does.
std::string BodyOf(const std::string& answer) {
  auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

// A client connection held open, closed when destroyed.
class OpenConnection {
 public:
  // A failed connect is recorded and not asserted here, since a fatal gtest assertion returns from
  // its function and cannot be used in a constructor. Callers assert on connected().
  explicit OpenConnection(const fs::path& socket)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    timeval limit{.tv_sec = 30, .tv_usec = 0};  // A server that never answers fails the test.
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  ~OpenConnection() { ::close(fd_); }
  // A copy would hold the same descriptor number, and the second destructor would close it again,
  // perhaps after it had been given to another connection.
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;

  bool connected() const { return connected_; }
  // Asks for liveness and keeps the connection; returns the answer, or what
  // came before the server closed.
  std::string KeepAliveHealthz() {
    // Without a Connection header an HTTP/1.1 connection is persistent, which is what keeps this
    // one counted by the server after the answer.
    const std::string_view req = "GET /healthz HTTP/1.1\r\nHost: unix\r\n\r\n";
    (void)!::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    // The server does not close after answering, so the known body marks the end and a read for
    // more would block. Pieces are gathered in out, so a body split over two reads is still
    // recognised.
    while (!out.ends_with(LivenessBody())) {
      ssize_t n = ::read(fd_, buf, sizeof(buf));
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The caller keeps its own pointer to the writer and reads the lines from there. Plain text output
// lets tests search for fragments such as "limit=3".
std::shared_ptr<log::Logger> MemoryLogger(std::shared_ptr<log::Writer> writer) {
  return std::make_shared<log::Logger>(log::Level::kInfo, /*json=*/false, std::move(writer),
                                       Clock::Real(), /*colour=*/false);
}

// How many of `lines` contain `text`.
int CountContaining(const std::vector<std::string>& lines, std::string_view text) {
  // Counts lines and not occurrences: a line that holds the text twice adds one.
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

// The fields are atomic because the test's thread sets and reads them while the server's threads
// call Set and State.
class FakePrivacy final {
 public:
  Status Set(bool engaged) {
    // Counted before the failure check, so a call that fails is counted too, and a count of 0
    // proves that Set was not reached.
    ++sets;
    if (fail) return Status("boom");
    local = engaged;
    return OkStatus();
  }
  // The effective state is derived on each call. With local false and org true it is engaged, so
  // clearing the local switch cannot release privacy that the organisation holds.
  PrivacyState State() { return {.engaged = local || org, .local = local, .org = org}; }
  std::atomic<bool> local = false, org = false, fail = false;
  std::atomic<int> sets = 0;
};

class FakeEcho final {
 public:
  bool Enabled() { return on; }
  // A failing Set leaves the old value in place.
  Status Set(bool v) {
    if (fail) return Status("boom");
    on = v;
    return OkStatus();
  }
  std::atomic<bool> on = false, fail = false;
};

class FakeReporter final : public healthreport::Reporter {
 public:
  healthreport::Report Compute(const Context&) override {
    healthreport::Report r;
    r.status = "warning";
    r.checks = {{.name = "git", .status = "warn", .detail = "a <b> & c", .age_ns = 90'000'000'000}};
    r.device.version = "0.10.0";
    return r;
  }
};

class FakeChecker final {
 public:
  healthreport::Check CheckToken(const Context& ctx) {
    // Raised before the sleep, so a test can wait for entered > 0 and then know that the request
    // is in progress.
    ++entered;
    if (delay > 0ms) (void)ctx.SleepFor(delay);  // Cut short when the server gives up.
    return {.name = "token_validity", .status = "fail", .detail = "rejected"};
  }
  // Not atomic, unlike entered, so it has to be set before the server that reads it starts.
  std::chrono::milliseconds delay{0};
  std::atomic<int> entered = 0;
};

// Unlike FakeChecker, this one gets no context: its sleep runs to the end even if the client has
// given up, and a shutdown that waits for the request waits for the rest of the delay.
class FakeIdentity final {
 public:
  IdentityResponse AuthIdentity() {
    ++entered;
    if (delay > 0ms) std::this_thread::sleep_for(delay);
    return {.enrolled = true,
            .token_source = "user",
            .work_email = "a@b.example",
            .email_source = "env",
            .managed_present = true,
            .managed_email_locked = true};
  }
  std::chrono::milliseconds delay{0};
  std::atomic<int> entered = 0;
};
// Both closures hold the same shared_ptr, so what set changes is what state reports, and the fake
// lives as long as the server keeps the switch.
PrivacySwitch Bind(std::shared_ptr<FakePrivacy> p) {
  return {.set = [p](bool engaged) { return p->Set(engaged); },
          .state = [p] { return p->State(); }};
}
EchoSwitch Bind(std::shared_ptr<FakeEcho> e) {
  return {.set = [e](bool on) { return e->Set(on); }, .enabled = [e] { return e->Enabled(); }};
}
std::function<healthreport::Check(const Context&)> Bind(std::shared_ptr<FakeChecker> c) {
  return [c](const Context& ctx) { return c->CheckToken(ctx); };
}
std::function<IdentityResponse()> Bind(std::shared_ptr<FakeIdentity> i) {
  return [i] { return i->AuthIdentity(); };
}

// A server on a socket in a temporary directory, served on a thread.
class Running {
 public:
  Running(const fs::path& socket, Deps deps, ServerOptions options = {},
          std::shared_ptr<log::Logger> logger = nullptr)
      : server_(std::move(deps), std::move(logger), options) {
    // Listening happens before the constructor returns, so a test can connect at once without
    // waiting for the serving thread: the kernel queues connections until they are accepted. If it
    // fails, no thread starts and Stop has nothing to do.
    auto l = Listen(Context::Background(), socket);
    EXPECT_THAT(l.status(), test::IsOk());
    if (!l.ok()) return;
    // The lambda owns the listener and must be mutable to move it on into Serve. The result goes
    // to served_, which is written on this thread without a lock.
    serving_ =
        std::thread([this, l = std::move(*l)]() mutable { served_ = server_.Serve(std::move(l)); });
  }
  // Destroying a std::thread that is still joinable ends the process, so a test that returns early
  // on a failed assertion relies on this.
  ~Running() { (void)Stop(); }
  // Shutdown comes first because it is what makes Serve return; joining before it would block. The
  // join happens even when Shutdown reports an error. After a first call the thread is no longer
  // joinable, so a second call, such as the destructor's, returns OK and does nothing.
  Status Stop(const Context& ctx = Context::Background()) {
    if (!serving_.joinable()) return OkStatus();
    Status s = server_.Shutdown(ctx);
    serving_.join();
    return s;
  }
  // Read it after Stop: the join there is what makes the serving thread's write visible.
  Status served() const { return served_; }

 private:
  Server server_;
  Status served_;
  std::thread serving_;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "run"); }
  fs::path Socket() const { return dir_ / "run" / "tolvin.sock"; }

  test::TempDir dir_;
  test::FakeClock clock_;
};

TEST_F(ControlTest, EveryRouteAnswersWithItsStatusHeadersAndBody) {
  auto registry = std::make_shared<health::Registry>(clock_);
  (void)registry->Register("ingest", 30s);
  // Makes the worker 1500 ms old against a limit of 30000 ms, so readyz passes with exact numbers
  // in its body.
  clock_.Advance(1500ms);
  auto privacy = std::make_shared<FakePrivacy>();
  auto echo = std::make_shared<FakeEcho>();
  Running server(Socket(), {.registry = registry,
                            .reporter = std::make_shared<FakeReporter>(),
                            .privacy = Bind(privacy),
                            .check_token = Bind(std::make_shared<FakeChecker>()),
                            .echo = Bind(echo),
                            .identity = Bind(std::make_shared<FakeIdentity>())});

  struct Case {
    std::string_view name, method, path, body;
    std::string_view status_line, content_type, want_body;
  };
  // The cases run in order against the same fakes, so each switch is read as off before the case
  // that sets it. A failed token check still answers 200: the HTTP status tells that the check
  // ran, and the body tells its outcome. The 405 for HEAD has headers but an empty body.
  const Case cases[] = {
      {"healthz", "GET", "/healthz", "", "HTTP/1.1 200 OK", "application/json",
       R"({"status":"pass"})"},
      {"readyz", "GET", "/readyz", "", "HTTP/1.1 200 OK", "application/json",
       "{\"status\":\"pass\",\"components\":[{\"name\":\"ingest\",\"stale\":false,\"age_ms\":1500,"
       "\"stale_after_ms\":30000}]}\n"},
      {"health escapes like the encoder", "GET", "/health", "", "HTTP/1.1 200 OK",
       "application/json",
       "{\"status\":\"warning\",\"checks\":[{\"name\":\"git\",\"status\":\"warn\",\"detail\":"
       "\"a \\u003cb\\u003e \\u0026 c\",\"age\":90000000000}],\"privacy\":false,\"device\":{"
       "\"version\":\"0.10.0\",\"installed_at\":\"0001-01-01T00:00:00Z\"},\"generated_at\":"
       "\"0001-01-01T00:00:00Z\"}\n"},
      {"check-token", "GET", "/check-token", "", "HTTP/1.1 200 OK", "application/json",
       "{\"name\":\"token_validity\",\"status\":\"fail\",\"detail\":\"rejected\"}\n"},
      {"identity", "GET", "/identity", "", "HTTP/1.1 200 OK", "application/json",
       "{\"enrolled\":true,\"token_source\":\"user\",\"work_email\":\"a@b.example\","
       "\"email_source\":\"env\",\"managed_present\":true,\"managed_email_locked\":true}\n"},
      {"privacy get", "GET", "/privacy", "", "HTTP/1.1 200 OK", "application/json",
       "{\"engaged\":false}\n"},
      {"privacy set, names in any case", "POST", "/privacy", R"({"Engaged":true,"x":1})",
       "HTTP/1.1 200 OK", "application/json", "{\"engaged\":true,\"local\":true}\n"},
      {"privacy empty body", "POST", "/privacy", "", "HTTP/1.1 400 Bad Request",
       "text/plain; charset=utf-8", "control: decode privacy request\n"},
      {"privacy missing member", "POST", "/privacy", "{}", "HTTP/1.1 400 Bad Request",
       "text/plain; charset=utf-8",
       "control: privacy request must set \"engaged\" to true or false\n"},
      {"echo get", "GET", "/echo-local", "", "HTTP/1.1 200 OK", "application/json",
       "{\"enabled\":false}\n"},
      {"echo set", "POST", "/echo-local", R"({"ENABLED":true})", "HTTP/1.1 200 OK",
       "application/json", "{\"enabled\":true}\n"},
      {"echo bad body", "POST", "/echo-local", "[", "HTTP/1.1 400 Bad Request",
       "text/plain; charset=utf-8", "control: decode echo-local request\n"},
      {"unknown path", "GET", "/nope", "", "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8",
       "404 page not found\n"},
      {"path with a trailing slash", "GET", "/health/", "", "HTTP/1.1 404 Not Found",
       "text/plain; charset=utf-8", "404 page not found\n"},
      {"PUT health", "PUT", "/health", "", "HTTP/1.1 405 Method Not Allowed",
       "text/plain; charset=utf-8", "Method Not Allowed\n"},
      {"HEAD health", "HEAD", "/health", "", "HTTP/1.1 405 Method Not Allowed",
       "text/plain; charset=utf-8", ""},
      {"DELETE privacy", "DELETE", "/privacy", "", "HTTP/1.1 405 Method Not Allowed",
       "text/plain; charset=utf-8", "Method Not Allowed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = Get(Socket(), c.method, c.path, c.body);
    // The added line break makes this match the whole status line and not just its beginning.
    EXPECT_THAT(answer, StartsWith(std::string(c.status_line) + "\r\n"));
    EXPECT_THAT(answer, HasSubstr(fmt::format("Content-Type: {}\r\n", c.content_type)));
    EXPECT_EQ(BodyOf(answer), c.want_body);
    if (c.content_type != "application/json") {
      EXPECT_THAT(answer, HasSubstr("X-Content-Type-Options: nosniff\r\n"));
    }
  }
  // The echo fake was turned on by "echo set", and the bad body that followed did not change it.
  EXPECT_TRUE(echo->on);
  EXPECT_TRUE(privacy->local);  // Refused requests left it as the last one set it.
}

TEST_F(ControlTest, SwitchFailuresAnswer500AndOrgPrivacyStaysEngaged) {
  auto privacy = std::make_shared<FakePrivacy>();
  auto echo = std::make_shared<FakeEcho>();
  Running server(Socket(), {.privacy = Bind(privacy), .echo = Bind(echo)});
  // Set after the server has started: the state is read for each request, not once at the start.
  privacy->org = true;
  privacy->local = true;
  // Clears local, but org keeps the result engaged. Members that are false are left out of the
  // answer, except engaged itself, so local does not appear.
  EXPECT_EQ(BodyOf(Get(Socket(), "POST", "/privacy", R"({"engaged":false})")),
            "{\"engaged\":true,\"org\":true}\n");
  // From here on both fakes return the error "boom". The exact comparisons below show that this
  // text does not reach the client, which gets a fixed message.
  privacy->fail = true;
  echo->fail = true;
  std::string p = Get(Socket(), "POST", "/privacy", R"({"engaged":true})");
  EXPECT_THAT(p, StartsWith("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_EQ(BodyOf(p), "control: set privacy failed\n");
  std::string e = Get(Socket(), "POST", "/echo-local", R"({"enabled":true})");
  EXPECT_THAT(e, StartsWith("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_EQ(BodyOf(e), "control: set echo-local failed\n");
}

TEST_F(ControlTest, PrivacySwitchRefusesABodyThatDoesNotNameTheState) {
  auto privacy = std::make_shared<FakePrivacy>();
  Running server(Socket(), {.privacy = Bind(privacy)});
  const std::string unnamed = "control: privacy request must set \"engaged\" to true or false\n";
  const std::string undecodable = "control: decode privacy request\n";
  struct Case {
    std::string_view body;
    std::string want_body;
  };
  // The first six bodies are valid JSON but give no value for engaged; null counts as absent. The
  // other eight are not valid JSON or have the wrong type. The last is cut off before its closing
  // brace, so it is refused although the member itself could be read.
  const Case cases[] = {
      {"null", unnamed},
      {"{}", unnamed},
      {R"({"engaged":null})", unnamed},
      {R"({"Engaged":null})", unnamed},
      {R"({"state":false})", unnamed},
      {R"({"local":false,"org":false})", unnamed},
      {"", undecodable},
      {"false", undecodable},
      {"[]", undecodable},
      {R"("off")", undecodable},
      {R"({"engaged":"false"})", undecodable},
      {R"({"engaged":0})", undecodable},
      {R"({"engaged":[]})", undecodable},
      {R"({"engaged":false)", undecodable},
  };
  // Both starting states are needed. If a body such as {"engaged":null} were taken as false, that
  // would show when local is true, but would change nothing when it is already false.
  for (bool engaged : {true, false}) {
    privacy->local = engaged;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("engaged={} body={}", engaged, c.body));
      std::string answer = Get(Socket(), "POST", "/privacy", c.body);
      EXPECT_THAT(answer, StartsWith("HTTP/1.1 400 Bad Request\r\n"));
      EXPECT_EQ(BodyOf(answer), c.want_body);
      EXPECT_EQ(privacy->local, engaged);
    }
  }
  // The 28 refused requests did not reach the switch at all. Comparing local could not show a Set
  // that wrote the value already there.
  EXPECT_EQ(privacy->sets, 0);
  // A body that names the state still switches either way.
  EXPECT_EQ(BodyOf(Get(Socket(), "POST", "/privacy", R"({"engaged":true})")),
            "{\"engaged\":true,\"local\":true}\n");
  EXPECT_EQ(BodyOf(Get(Socket(), "POST", "/privacy", R"({"engaged":false})")),
            "{\"engaged\":false}\n");
  EXPECT_EQ(privacy->sets, 2);
}

TEST_F(ControlTest, MissingCollaboratorsAnswerUnavailableOrNotFound) {
  // Empty Deps leave every collaborator unset. The two loops below keep apart two kinds of
  // absence: a route that exists but has nothing behind it, and a switch whose route is not found.
  Running server(Socket(), {});
  for (std::string_view path : {"/health", "/check-token", "/identity"}) {
    SCOPED_TRACE(path);
    std::string a = Get(Socket(), "GET", path);
    EXPECT_THAT(a, StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_EQ(BodyOf(a), "{\"status\":\"unavailable\"}\n");
  }
  for (std::string_view path : {"/privacy", "/echo-local"}) {
    SCOPED_TRACE(path);
    EXPECT_THAT(Get(Socket(), "GET", path), StartsWith("HTTP/1.1 404 Not Found\r\n"));
  }
  // No registry: ready.
  EXPECT_EQ(BodyOf(Get(Socket(), "GET", "/readyz")), "{\"status\":\"pass\"}\n");
}

TEST_F(ControlTest, ReadinessWarnsForStaleOrCrashLoopingWorkers) {
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crash-looping" : "stale");
    // Each round has its own clock, registry and server, so time passed in one round does not age
    // the workers of the next. The server goes at the end of the round, which frees the socket
    // path for the next one.
    test::FakeClock clock;
    auto registry = std::make_shared<health::Registry>(clock);
    health::Heartbeat hb = registry->Register("tailer", 30s);
    (void)registry->Register("egress", 0s);
    // The crash round leaves the clock alone, so the worker is not stale and the warning can come
    // from the signal alone. The other round goes one second past the 30 second limit.
    if (crash) {
      hb.SignalCrashLoop();
    } else {
      clock.Advance(31s);
    }
    Running server(Socket(), {.registry = registry});
    std::string a = Get(Socket(), "GET", "/readyz");
    EXPECT_THAT(a, StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_THAT(BodyOf(a), StartsWith("{\"status\":\"warn\",\"components\":[{\"name\":\"tailer\""));
    EXPECT_THAT(BodyOf(a), HasSubstr(crash ? "\"stale\":false" : "\"stale\":true"));
  }
}

TEST_F(ControlTest, OversizedRequestsAreRefused) {
  auto privacy = std::make_shared<FakePrivacy>();
  Running server(Socket(), {.privacy = Bind(privacy)});
  // Spaces before a JSON value are legal, so this body would be valid if it were shorter, and its
  // refusal comes from its size.
  std::string big(128 * 1024, ' ');
  std::string a = Get(Socket(), "POST", "/privacy", big + R"({"engaged":true})");
  // Loose on purpose about the form of the refusal: the server may answer with an error or close
  // while the client is still sending, which can leave the answer empty.
  EXPECT_THAT(a, Not(HasSubstr("200 OK")));
  EXPECT_FALSE(privacy->local);
  // The same 128 KiB in a header, to reach the limit on headers as well as the one on bodies.
  std::string header = "GET /healthz HTTP/1.1\r\nHost: unix\r\nX-Big: " + big + "\r\n\r\n";
  EXPECT_THAT(RawExchange(Socket(), header), Not(HasSubstr("200 OK")));
  // The server still serves.
  EXPECT_EQ(BodyOf(Get(Socket(), "GET", "/healthz")), R"({"status":"pass"})");
}

TEST_F(ControlTest, ClientReadsEveryRoute) {
  auto privacy = std::make_shared<FakePrivacy>();
  privacy->org = true;
  Running server(Socket(), {.reporter = std::make_shared<FakeReporter>(),
                            .privacy = Bind(privacy),
                            .check_token = Bind(std::make_shared<FakeChecker>()),
                            .echo = Bind(std::make_shared<FakeEcho>()),
                            .identity = Bind(std::make_shared<FakeIdentity>())});
  Client client(Socket());
  const Context ctx = Context::Background();
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string live, client.Health(ctx));
  EXPECT_EQ(live, "pass");
  TOLVIN_ASSERT_OK_AND_ASSIGN(PrivacyState p, client.SetPrivacy(ctx, true));
  EXPECT_TRUE(p.engaged && p.local && p.org);
  // With org set, switching off clears local but the effective state stays engaged.
  TOLVIN_ASSERT_OK_AND_ASSIGN(p, client.SetPrivacy(ctx, false));
  EXPECT_TRUE(p.engaged && !p.local && p.org);
  TOLVIN_ASSERT_OK_AND_ASSIGN(p, client.Privacy(ctx));
  EXPECT_TRUE(p.engaged && !p.local);
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool on, client.SetEchoLocal(ctx, true));
  EXPECT_TRUE(on);
  TOLVIN_ASSERT_OK_AND_ASSIGN(on, client.EchoLocal(ctx));
  EXPECT_TRUE(on);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto check, client.CheckToken(ctx));
  // A failed check is a value and not an error: the call succeeds and its outcome is in the status
  // field.
  EXPECT_EQ(check.status, "fail");
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto id, client.Identity(ctx));
  EXPECT_EQ(id.work_email, "a@b.example");
  EXPECT_TRUE(id.managed_email_locked);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto report, client.HealthReport(ctx));
  EXPECT_EQ(report.status, "warning");
  ASSERT_EQ(report.checks.size(), 1u);
  // The escapes used on the wire are decoded back to the original characters.
  EXPECT_EQ(report.checks[0].detail, "a <b> & c");
}

TEST_F(ControlTest, ClientErrorsWhenNoDaemonListens) {
  Client client(Socket());
  const Context ctx = Context::Background();
  const std::string path = Socket().native();
  struct Case {
    std::string_view name;
    Status got;
    std::string want_prefix;
  };
  // The calls are made while the table is built, with no socket file in place. Each wanted prefix
  // ends before the system's own error text, which is not compared.
  const Case cases[] = {
      {"privacy", client.Privacy(ctx).status(),
       "control: daemon unreachable: reach daemon at " + path + ": "},
      {"set privacy", client.SetPrivacy(ctx, true).status(),
       "control: daemon unreachable: reach daemon at " + path + ": "},
      {"echo", client.EchoLocal(ctx).status(),
       "control: daemon unreachable: reach daemon at " + path + ": "},
      {"identity", client.Identity(ctx).status(),
       "control: daemon unreachable: reach daemon at " + path + ": "},
      {"token", client.CheckToken(ctx).status(), "control: daemon unreachable at " + path + ": "},
      {"report", client.HealthReport(ctx).status(),
       "control: daemon unreachable at " + path + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.got.Is(ErrDaemonUnreachable));
    EXPECT_THAT(c.got.message(), StartsWith(c.want_prefix));
  }
  // Liveness differs from the calls above: its error names the path but is not
  // ErrDaemonUnreachable, so callers cannot test for that here.
  Status health = client.Health(ctx).status();
  EXPECT_FALSE(health.Is(ErrDaemonUnreachable));
  EXPECT_THAT(health.message(), StartsWith("control: reach daemon at " + path + ": "));

  // A file that is no socket counts as vacant too; a socket nobody listens on
  // (a killed daemon's) as well.
  test::WriteFile(Socket(), "x", 0600);
  EXPECT_TRUE(client.Privacy(ctx).status().Is(ErrDaemonUnreachable));
  fs::remove(Socket());
  { TOLVIN_ASSERT_OK_AND_ASSIGN(Listener l, Listen(ctx, Socket())); }
  // Dropping the listener leaves the file behind. Were it gone, the call below would fail for a
  // missing path and not for a socket without a listener.
  ASSERT_TRUE(fs::exists(Socket()));
  EXPECT_TRUE(client.Identity(ctx).status().Is(ErrDaemonUnreachable));
}

TEST_F(ControlTest, ClientReportsAStatusOtherThan200WithItsStatusLine) {
  Running server(Socket(), {});
  Client client(Socket());
  Status s = client.HealthReport(Context::Background()).status();
  EXPECT_EQ(s.message(), "control: daemon health report returned 503 Service Unavailable");
  EXPECT_FALSE(s.Is(ErrDaemonUnreachable));
  EXPECT_EQ(client.Privacy(Context::Background()).status().message(),
            "control: daemon privacy returned 404 Not Found");
}

TEST_F(ControlTest, TokenCheckOutlastsTheTimeOutOfOtherCalls) {
  auto checker = std::make_shared<FakeChecker>();
  // The same 1500 ms delay is used for both routes. It exceeds the server's write limit of 200 ms
  // and the client's general limit of 300 ms, but is well inside the 20 s for token checks, so the
  // limits alone decide which call succeeds.
  checker->delay = 1500ms;
  auto identity = std::make_shared<FakeIdentity>();
  identity->delay = 1500ms;
  Running server(Socket(), {.check_token = Bind(checker), .identity = Bind(identity)},
                 ServerOptions{.write_timeout = 200ms});
  Client client(Socket(), {.timeout = 300ms, .token_check_timeout = 20s});
  // The token check keeps its own, longer bounds on both sides.
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto check, client.CheckToken(Context::Background()));
  EXPECT_EQ(check.name, "token_validity");
  // The daemon accepted the connection and was too slow to answer, so this must not be reported as
  // unreachable.
  Status s = client.Identity(Context::Background()).status();
  EXPECT_THAT(s.message(),
              StartsWith("control: identity request to " + Socket().native() + " failed: "));
  EXPECT_FALSE(s.Is(ErrDaemonUnreachable));
}

TEST_F(ControlTest, ListenReclaimsAStaleSocketAndRefusesALiveOne) {
  const Context ctx = Context::Background();
  {
    // A killed daemon leaves its socket file behind.
    TOLVIN_ASSERT_OK_AND_ASSIGN(Listener dead, Listen(ctx, Socket()));
  }
  // Widened so that the 0600 found after the next Listen cannot be left over from the old file.
  ASSERT_EQ(::chmod(Socket().c_str(), 0666), 0);
  TOLVIN_ASSERT_OK_AND_ASSIGN(Listener live, Listen(ctx, Socket()));
  EXPECT_EQ(test::ModeOf(Socket()), 0600u);
  EXPECT_EQ(test::ModeOf(fs::path(Socket().native() + ".lock")), 0600u);

  // The inode number shows whether the path still names the same file. A refused Listen that
  // removed and recreated the socket would cut clients off from the live listener, though a socket
  // file would still be there.
  struct stat before {};
  ASSERT_EQ(::stat(Socket().c_str(), &before), 0);
  auto second = Listen(ctx, Socket());
  EXPECT_THAT(second.status(), test::StatusIs(::testing::Eq("control: socket " + Socket().native() +
                                                            " already in use")));
  struct stat after {};
  ASSERT_EQ(::stat(Socket().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A regular file in the socket's place is vacant too, and replaced.
  live.Close();
  // Removing a path that does not exist is no error, so this works whether or not Close took the
  // file away.
  fs::remove(Socket());
  test::WriteFile(Socket(), "junk", 0644);
  TOLVIN_EXPECT_OK(Listen(ctx, Socket()).status());
}

TEST_F(ControlTest, ListenRefusesALinkInPlaceOfTheReclaimLock) {
  // The target exists and can be opened, so following the link would succeed; the failure comes
  // from the link itself.
  test::WriteFile(dir_ / "elsewhere", "", 0600);
  fs::create_symlink(dir_ / "elsewhere", Socket().native() + ".lock");
  auto l = Listen(Context::Background(), Socket());
  EXPECT_THAT(l.status().message(), StartsWith("control: open reclaim lock "));
}

// Runs `fn` in a child process under uid and gid 65534 and returns its exit
// status; 99 when the child could not drop to that user.
int AsNobody(const std::function<int()>& fn) {
  // Only the calling thread lives on in the child. A server started before the fork therefore runs
  // in the parent alone, and the child reaches it through the socket.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: once the uid is dropped, the process may no longer change its groups or
    // gid, so setuid comes last.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(99);
    // _exit skips the exit handlers and buffered output inherited from the parent. Test failures
    // recorded in the child would be lost, so fn reports by number.
    _exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 98 stands for a child ended by a signal, apart from 99 and from the small codes the callers
  // return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(ControlTest, AnotherUserIsRefusedEvenWhenTheFileModesAdmitIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  Running server(Socket(), {});
  // Open the way by file modes, so that only the peer check stands.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ / "run").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Socket().c_str(), 0666), 0);
  const fs::path socket = Socket();
  // Exit codes: 0 when the connection was accepted and closed without a byte, 1 when something was
  // answered, 2 when connect failed. The last would mean that the file modes stopped the client
  // and the peer check was not tested.
  int code = AsNobody([&socket] {
    std::string a = Get(socket, "GET", "/healthz");
    if (a == "connect failed") return 2;
    return a.empty() ? 0 : 1;  // Closed unanswered.
  });
  EXPECT_EQ(code, 0);
  // The daemon's own user is still served.
  EXPECT_EQ(BodyOf(Get(Socket(), "GET", "/healthz")), R"({"status":"pass"})");
}

TEST_F(ControlTest, ListenRefusesToReclaimWhenTheProbeIsDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to probe under another uid";
  Running server(Socket(), {});
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ / "run").c_str(), 0755), 0);
  const std::string lock = Socket().native() + ".lock";
  // Lets the other user open the lock and get as far as the probe. The socket keeps its own mode
  // of 0600, so connecting to it is what gets denied.
  ASSERT_EQ(::chmod(lock.c_str(), 0666), 0);
  const fs::path socket = Socket();
  int code = AsNobody([&socket] {
    auto l = Listen(Context::Background(), socket);
    std::string want =
        "control: probe socket " + socket.native() + " (refusing to reclaim — may be live): ";
    // A denied probe does not show whether somebody is listening, so it must not lead to a
    // reclaim. The status also has to carry EACCES, which Is compares as an errno.
    return !l.ok() && l.status().message().rfind(want, 0) == 0 && l.status().Is(EACCES) ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(BodyOf(Get(Socket(), "GET", "/healthz")), R"({"status":"pass"})");
}

// A log that is slow to take the line ending a streak of refusals, as on a
// loaded machine where the thread writing it is held up just there: a fault
// injected, not a wait, so that an answer which overtakes the line shows.
class SlowOnRecoveryWriter final : public log::Writer {
 public:
  void Write(std::string_view bytes) override {
    // The sleep comes before the line is stored, so for 200 ms a reader does not see it. A server
    // that answered before logging would be caught by a test reading the lines right after the
    // answer.
    if (bytes.find("control: accepting connections again") != std::string_view::npos) {
      std::this_thread::sleep_for(200ms);
    }
    lines_.Write(bytes);
  }
  std::string Contents() const { return lines_.Contents(); }
  std::vector<std::string> Lines() const { return lines_.Lines(); }

 private:
  log::MemoryWriter lines_;
};

TEST_F(ControlTest, ConnectionsBeyondTheLimitAreAnswered503UntilOneEnds) {
  auto writer = std::make_shared<SlowOnRecoveryWriter>();
  // Held connections stay for the whole test, however slow the machine.
  Running server(Socket(), {}, ServerOptions{.idle_timeout = 1h, .max_connections = 3},
                 MemoryLogger(writer));
  std::vector<std::unique_ptr<OpenConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<OpenConnection>(Socket()));
    ASSERT_TRUE(held.back()->connected());
    // Answered, so the server counts it.
    ASSERT_THAT(held.back()->KeepAliveHealthz(), StartsWith("HTTP/1.1 200 OK\r\n"));
  }
  // Three connections are held and the limit is 3, so each of these is one too many. Several in a
  // row show that a streak logs one line and not one per refusal.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    std::string answer = Get(Socket(), "GET", "/healthz");
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_THAT(answer, HasSubstr("Connection: close\r\n"));
    EXPECT_EQ(BodyOf(answer), "control: server busy\n");
  }
  // The held connections are still served.
  EXPECT_THAT(held[0]->KeepAliveHealthz(), StartsWith("HTTP/1.1 200 OK\r\n"));

  held.pop_back();
  std::string answer;
  // Closing the held connection takes effect when the server notices it, so this polls. Attempts
  // refused meanwhile belong to the same streak and add no line.
  EXPECT_TRUE(test::WaitFor([&] {
    answer = Get(Socket(), "GET", "/healthz");
    return answer.starts_with("HTTP/1.1 200 OK\r\n");
  })) << answer;

  // One line for the streak of refusals, one when it ended, written before
  // the first answer after it.
  std::vector<std::string> lines = writer->Lines();
  EXPECT_EQ(CountContaining(lines, "control: connection limit reached, refusing connections"), 1)
      << writer->Contents();
  EXPECT_THAT(writer->Contents(), HasSubstr("limit=3"));
  EXPECT_EQ(CountContaining(lines, "control: accepting connections again"), 1);
}

// The per-user task limit binds neither root nor a holder of CAP_SYS_RESOURCE,
// so as root the server runs in a child process under another user; as
// anyone else, in a child under that user's own limit.
TEST_F(ControlTest, AConnectionWhoseThreadCannotStartIsRefusedAndTheServerGoesOn) {
  // Both the server and its clients run as the child's user.
  const fs::path open_dir = dir_ / "open";
  // The child may run as another user, who must be able to pass through the outer directory and
  // create the socket and its lock in this one.
  fs::create_directories(open_dir);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
  const fs::path socket = open_dir / "tolvin.sock";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(60);  // A hung child ends, and fails the test.
    // Without root the child keeps its own user, to whom the limit applies already. Only a failed
    // drop exits with 99, which the parent turns into a skip.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      _exit(99);
    }
    auto writer = std::make_shared<log::MemoryWriter>();
    Server server(Deps{}, MemoryLogger(writer));
    auto listener = Listen(Context::Background(), socket);
    // The exit code names the step that failed, because assertions made in the child would not
    // reach the parent's test run.
    if (!listener.ok()) _exit(10);
    std::thread serving([&] { (void)server.Serve(std::move(*listener)); });
    if (BodyOf(Get(socket, "GET", "/healthz")) != LivenessBody()) _exit(11);

    rlimit normal{};
    ::getrlimit(RLIMIT_NPROC, &normal);
    // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again, and
    // the recovery below depends on restoring the old value.
    rlimit none = normal;
    none.rlim_cur = 1;  // This process alone reaches it: no new thread starts.
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) _exit(12);
    // The client runs on this thread and needs no new one, so the limit hits the server alone.
    // Twenty refusals form one streak, which the single log line expected below confirms.
    for (int i = 0; i < 20; ++i) {
      std::string answer = Get(socket, "GET", "/healthz");
      if (!answer.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) _exit(20);
      if (BodyOf(answer) != "control: server busy\n") _exit(21);
    }
    if (::setrlimit(RLIMIT_NPROC, &normal) != 0) _exit(13);
    if (BodyOf(Get(socket, "GET", "/healthz")) != LivenessBody()) _exit(30);

    // Taken straight after the first good answer, so the line about recovery must have been
    // written before that answer was sent.
    std::vector<std::string> lines = writer->Lines();
    if (CountContaining(lines, "control: cannot start a connection thread, refusing connections") !=
        1) {
      _exit(40);
    }
    if (CountContaining(lines, "control: accepting connections again") != 1) _exit(41);
    if (!server.Shutdown(Context::Background()).ok()) _exit(50);
    serving.join();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child that hangs is ended by the alarm's signal and is reported here, not as an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot run the server as another user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ControlTest, ShutdownLetsARequestInProgressFinish) {
  auto identity = std::make_shared<FakeIdentity>();
  identity->delay = 300ms;
  auto server = std::make_unique<Running>(Socket(), Deps{.identity = Bind(identity)});
  std::string answer;
  std::thread client([&] { answer = Get(Socket(), "GET", "/identity"); });
  // An idle connection does not hold the shutdown up.
  int idle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, Socket().c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Without this wait, Stop could run before the request arrived, and the test would not show a
  // request in progress being finished.
  ASSERT_TRUE(test::WaitFor([&] { return identity->entered > 0; }));
  TOLVIN_EXPECT_OK(server->Stop());
  // The answer is written on the client's thread, so it may be read only after this join.
  client.join();
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  // A serve loop ended by Shutdown returns this status, which tells an ordered stop from a
  // failure.
  EXPECT_TRUE(server->served().Is(ErrServerClosed));
  ::close(idle);
}

TEST_F(ControlTest, ShutdownOutOfTimeCutsConnectionsAndSaysSo) {
  auto checker = std::make_shared<FakeChecker>();
  checker->delay = 30s;  // Ends when the server cuts it off.
  Running server(Socket(), {.check_token = Bind(checker)});
  std::string answer;
  std::thread client([&] { answer = Get(Socket(), "GET", "/check-token"); });
  ASSERT_TRUE(test::WaitFor([&] { return checker->entered > 0; }));
  // Cancelled before Shutdown is called, so there is no time left for requests to finish. The 30 s
  // sleep follows the server's context and is cut short, or the join in Stop would wait for it.
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  EXPECT_THAT(server.Stop(ctx), test::StatusIs(::testing::Eq("context canceled")));
  // What the client received is not checked, since its connection was cut off. The join is still
  // needed before answer and the thread object go out of scope.
  client.join();
}

}  // namespace
}  // namespace tolvin::control
