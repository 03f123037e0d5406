// The control socket: an HTTP/1.1 server with JSON bodies on the unix stream
// socket "<home>/run/tolvin.sock", through which the command line reaches the
// running daemon, and the Client the commands use.
//
// Routes (matched exactly; another path answers 404, another method 405):
//   GET  /healthz       200 {"status":"pass"} (17 bytes, no newline)
//   GET  /readyz        200 "pass" / 503 "warn" with the workers' heartbeats
//   GET  /health        the health report; 503 {"status":"unavailable"}
//   GET  /check-token   the control plane's verdict on the device token
//   GET  /identity      where the token and the e-mail come from
//   GET, POST /privacy and /echo-local, only with their controllers
//
// Only the daemon's own user (or root) is served: every connection's peer
// credentials are checked, and others are closed unanswered.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/status.h"
#include "daemon/health/health.h"
#include "json/json.h"
#include "pipeline/healthreport/report.h"

namespace tolvin::log {
class Logger;
}

namespace tolvin::control {

namespace fs = std::filesystem;

// Every client call but the liveness probe wraps this when no daemon listens
// on the socket (the path is missing, not a socket, or refuses).
inline const Status ErrDaemonUnreachable =
    Status::Sentinel([] { return "control: daemon unreachable"; });

// ---- Records ----

struct ComponentStatus {
  std::string name = {};
  bool stale = false;
  std::int64_t age_ms = 0;
  std::int64_t stale_after_ms = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &ComponentStatus::name),
                        json::Field("stale", &ComponentStatus::stale),
                        json::Field("age_ms", &ComponentStatus::age_ms),
                        json::Field("stale_after_ms", &ComponentStatus::stale_after_ms));
  }
};

struct ReadinessResponse {
  std::string status = {};  // "pass" or "warn".
  std::vector<ComponentStatus> components = {};
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("status", &ReadinessResponse::status),
        json::Field("components", &ReadinessResponse::components, json::kOmitEmpty));
  }
};

// The privacy state, and the body of the switch request ("engaged" only,
// which the request must set to true or false: anything else is a 400).
struct PrivacyResponse {
  bool engaged = false;
  bool local = false;
  bool org = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("engaged", &PrivacyResponse::engaged),
                        json::Field("local", &PrivacyResponse::local, json::kOmitEmpty),
                        json::Field("org", &PrivacyResponse::org, json::kOmitEmpty));
  }
};

// The echo-local state, and the body of its switch request.
struct EchoResponse {
  bool enabled = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("enabled", &EchoResponse::enabled));
  }
};

// The control-plane identity's view; never carries the token.
struct IdentityResponse {
  bool enrolled = false;
  std::string token_source = {};
  std::string work_email = {};
  std::string email_source = {};
  bool managed_present = false;
  bool managed_fail_closed = false;
  bool managed_token_locked = false;
  bool managed_email_locked = false;
  std::string user_unreadable = {};  // Why the per-user file was passed over; empty when not.
  static constexpr auto JsonFields() {
    using I = IdentityResponse;
    return json::Fields(
        json::Field("enrolled", &I::enrolled),
        json::Field("token_source", &I::token_source, json::kOmitEmpty),
        json::Field("work_email", &I::work_email, json::kOmitEmpty),
        json::Field("email_source", &I::email_source, json::kOmitEmpty),
        json::Field("managed_present", &I::managed_present, json::kOmitEmpty),
        json::Field("managed_fail_closed", &I::managed_fail_closed, json::kOmitEmpty),
        json::Field("managed_token_locked", &I::managed_token_locked, json::kOmitEmpty),
        json::Field("managed_email_locked", &I::managed_email_locked, json::kOmitEmpty),
        json::Field("user_unreadable", &I::user_unreadable, json::kOmitEmpty));
  }
};

// ---- What the server's routes ask of other components ----

// Each (and healthreport::Reporter) is called from the connection's own
// thread, possibly on several at once.
struct PrivacyState {
  bool engaged = false;  // Any source.
  bool local = false;    // The user's switch.
  bool org = false;      // The organisation.
};

// Set both or neither.
struct PrivacySwitch {
  std::function<Status(bool engaged)> set = {};
  std::function<PrivacyState()> state = {};
};

// Set both or neither.
struct EchoSwitch {
  std::function<Status(bool on)> set = {};
  std::function<bool()> enabled = {};
};

// The server's collaborators; each but the registry may be null.
struct Deps {
  std::shared_ptr<health::Registry> registry = {};
  std::shared_ptr<healthreport::Reporter> reporter = {};
  PrivacySwitch privacy = {};
  std::function<healthreport::Check(const Context& ctx)> check_token = {};
  EchoSwitch echo = {};
  std::function<IdentityResponse()> identity = {};
};

// ---- Server ----

// A listening unix stream socket; closed when destroyed.
class Listener {
 public:
  Listener() = default;
  Listener(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  Listener(Listener&& o) noexcept;
  Listener& operator=(Listener&& o) noexcept;
  ~Listener() { Close(); }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  void Close();

 private:
  int fd_ = -1;
  fs::path path_;
};

// Creates the socket at `path`, reclaiming a file left by a dead daemon but
// never one a live process answers on. Serialised across processes through
// the lock file "<path>.lock". The socket is private (0600) from the moment
// it exists. Errors (the cause wrapped):
//   "control: open reclaim lock <lock>: ..." / "control: acquire reclaim lock <lock>: ..."
//   "control: socket <path> already in use"
//   "control: remove stale socket: ..." / "control: listen unix <path>: ..."
//   "control: chmod socket: ..."
//   "control: probe socket <path> (refusing to reclaim — may be live): ..."
Result<Listener> Listen(const Context& ctx, const fs::path& path);

struct ServerOptions {
  std::chrono::milliseconds read_header_timeout{5000};
  std::chrono::milliseconds read_timeout{10000};
  std::chrono::milliseconds write_timeout{10000};
  // How long a kept-alive connection may wait for its next request. The
  // command line opens a connection per request, so this only bounds how
  // long an idle client holds one of the connection slots below.
  std::chrono::milliseconds idle_timeout{5000};
  // Connections served at once, each on a thread of its own; one more is
  // answered 503 "control: server busy" and closed, as is a connection whose
  // thread cannot be started. A burst of clients must not exhaust the
  // user's task limit, which the daemon's own workers need as well.
  std::size_t max_connections = 64;
  // The token check's own bounds: the check itself, and its answer's write.
  std::chrono::milliseconds token_check_timeout{60000};
  std::chrono::milliseconds token_check_write_timeout{65000};
};

// Serves the routes over a Listener, each connection on a thread of its own,
// up to ServerOptions::max_connections at once.
// Serve runs on the caller's thread; Shutdown may be called from any other.
class Server {
 public:
  // `logger` may be null.
  Server(Deps deps, std::shared_ptr<log::Logger> logger, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepts until Shutdown. Returns ErrServerClosed after Shutdown, any
  // other error when accepting failed.
  Status Serve(Listener listener);
  // Stops accepting, closes idle connections and waits for requests in
  // progress to finish, until `ctx` ends: then the remaining connections
  // are cut and its error is returned.
  Status Shutdown(const Context& ctx);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline const Status ErrServerClosed = Status::Sentinel([] { return "control: server closed"; });

// The liveness answer, written as it stands: {"status":"pass"}.
std::string_view LivenessBody();

// ---- Client ----

struct ClientOptions {
  std::chrono::milliseconds timeout{5000};
  std::chrono::milliseconds token_check_timeout{65000};
};

// One request per call over a fresh connection. Every call takes the caller's
// context; each is also bounded by the client's time-out. Thread-safe.
class Client {
 public:
  explicit Client(fs::path socket, ClientOptions options = {})
      : socket_(std::move(socket)), options_(options) {}

  // The liveness status text ("pass").
  Result<std::string> Health(const Context& ctx) const;
  Result<PrivacyState> Privacy(const Context& ctx) const;
  Result<PrivacyState> SetPrivacy(const Context& ctx, bool on) const;
  Result<bool> EchoLocal(const Context& ctx) const;
  Result<bool> SetEchoLocal(const Context& ctx, bool on) const;
  Result<healthreport::Check> CheckToken(const Context& ctx) const;
  Result<IdentityResponse> Identity(const Context& ctx) const;
  Result<healthreport::Report> HealthReport(const Context& ctx) const;

  const fs::path& socket() const { return socket_; }

 private:
  fs::path socket_;
  ClientOptions options_;
};

// Whether `s` (through its wrapped causes) says nothing listens at a unix
// socket path: ECONNREFUSED, ENOENT or ENOTSOCK.
bool IsVacant(const Status& s);

// How asking a daemon for its health report went, as the command line tells
// its user: the socket could not be named, nothing answered there, or it
// answered without a report.
enum class ProbeOutcome { kOk, kSocketUnresolved, kUnreachable, kReportUnavailable };

struct HealthProbe {
  std::string socket = {};  // Empty when it could not be resolved.
  healthreport::Report report = {};
  ProbeOutcome outcome = ProbeOutcome::kOk;
  Status err = {};
};

// Asks the daemon at `socket` (or tells why there is none) for its report.
HealthProbe ProbeHealth(const Context& ctx, const Result<fs::path>& socket);

}  // namespace tolvin::control
