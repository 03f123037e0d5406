/*
 * Turns each client call into one HTTP/1.1 request on the daemon's unix socket and its JSON reply
 * into a typed result. The Client methods pick a route, a time-out and a set of error texts and
 * hand them to Call, which runs Exchange for the raw reply, sorts failures into transport, status
 * and decode errors, and decodes the body. No connection or buffer outlives its call. ProbeHealth
 * sits on top and reduces the errors of a health report request to an outcome the command line can
 * show.
 */
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "cli/control/control.h"
#include "cli/control/socket_internal.h"
#include "cli/control/stream_internal.h"

namespace tolvin::control {

namespace http = boost::beast::http;

namespace {

// The most reply bytes read: a health report is a few kilobytes.
constexpr std::uint64_t kMaxReplyBytes = 8 * 1024 * 1024;

// The texts of one operation, by how it failed.
struct OpTexts {
  // The daemon is not running: false for "%w: reach daemon at %s: %w",
  // true for "%w at %s: %w". Unused by the liveness probe.
  bool short_vacant = false;
  bool liveness = false;  // Every transport failure reads "reach daemon at".
  // Takes two arguments, the socket path and the cause, while status and decode take one each. The
  // formats are passed through fmt::runtime, so the compiler does not check the placeholders
  // against them.
  const char* transport;  // "... to {} failed: {}"-style text with the path and cause.
  const char* status;     // "... returned {}" with the status line.
  const char* decode;     // "... : {}" with the decode error.
};

struct Reply {
  int status = 0;
  std::string status_line;
  std::string body;
};

// One exchange over a fresh connection.
Result<Reply> Exchange(const Context& ctx, const fs::path& socket,
                       std::chrono::milliseconds timeout, http::verb method,
                       std::string_view target, std::string body) {
  // The time-out covers connecting too, and an earlier end of the caller's context still applies.
  // Declared before the stream, which keeps a pointer to it.
  Context bounded = ctx.WithTimeout(timeout);
  TOLVIN_ASSIGN_OR_RETURN(int fd, internal::Connect(bounded, socket));
  // Closes the descriptor on every return below. Being declared before the stream, it runs after
  // the stream is destroyed.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  internal::DeadlineStream stream(fd);
  stream.set_context(&bounded);
  stream.set_deadline(std::chrono::steady_clock::now() + timeout);

  http::request<http::string_body> req(method,
                                       boost::beast::string_view(target.data(), target.size()), 11);
  // HTTP/1.1 requires a Host field and a unix socket has no host name, so a fixed word fills it;
  // the error texts below use the same one.
  req.set(http::field::host, "unix");
  req.set(http::field::user_agent, "tolvin");
  if (method == http::verb::post) {
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
  }
  req.keep_alive(false);
  // Derives Content-Length from the body, so it must follow the body's assignment.
  req.prepare_payload();

  // Once the context has ended, its error is reported instead of the socket error that followed
  // from it. A socket error is added as text only, so Call recognises a vacant socket by the
  // status from Connect.
  auto failure = [&](const boost::system::error_code& ec, std::string_view what) -> Status {
    if (bounded.Done()) return Errorf("{} http://unix{}: {}", what, target, bounded.Err());
    return Errorf("{} http://unix{}: {}", what, target, ec.message());
  };

  boost::system::error_code ec;
  http::write(stream, req, ec);
  if (ec) return failure(ec, "write");
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Must be set before the read. It bounds the body, and a larger one fails the read instead of
  // being cut short.
  parser.body_limit(kMaxReplyBytes);
  http::read(stream, buffer, parser, ec);
  if (ec) return failure(ec, "read");
  auto& res = parser.get();
  Reply reply;
  reply.status = static_cast<int>(res.result_int());
  std::string reason(res.reason().data(), res.reason().size());
  // A reply may leave its reason phrase empty; the standard one is filled in, so a bare 503 reads
  // "503 Service Unavailable" in the error texts.
  if (reason.empty()) {
    auto r = http::obsolete_reason(res.result());
    reason.assign(r.data(), r.size());
  }
  reply.status_line = fmt::format("{} {}", reply.status, reason);
  reply.body = std::move(res.body());
  return reply;
}

// T needs a default constructor and a JSON mapping. The body is decoded only on a 200; with any
// other status, even another 2xx, it is dropped and the error carries the status line alone.
template <typename T>
Result<T> Call(const Context& ctx, const fs::path& socket, std::chrono::milliseconds timeout,
               http::verb method, std::string_view target, std::string body, const OpTexts& t) {
  auto reply = Exchange(ctx, socket, timeout, method, target, std::move(body));
  if (!reply.ok()) {
    const Status& cause = reply.status();
    // Tested before vacancy, so the liveness probe never wraps ErrDaemonUnreachable, even when
    // nothing listens.
    if (t.liveness) return Errorf("control: reach daemon at {}: {}", socket.native(), cause);
    // Wrapping the sentinel is what lets callers such as ProbeHealth tell an absent daemon from
    // one that failed to answer properly.
    if (IsVacant(cause)) {
      if (t.short_vacant) {
        return Errorf("{} at {}: {}", ErrDaemonUnreachable, socket.native(), cause);
      }
      return Errorf("{}: reach daemon at {}: {}", ErrDaemonUnreachable, socket.native(), cause);
    }
    return Errorf(fmt::runtime(t.transport), socket.native(), cause);
  }
  if (reply->status != 200) return Errorf(fmt::runtime(t.status), reply->status_line);
  T out;
  if (Status s = json::Decode(reply->body, &out); !s.ok()) {
    return Errorf(fmt::runtime(t.decode), s);
  }
  return out;
}

const OpTexts kHealth{.liveness = true,
                      .transport = "control: reach daemon at {}: {}",
                      .status = "control: daemon health returned {}",
                      .decode = "control: decode health response: {}"};
const OpTexts kPrivacy{.transport = "control: privacy request to {} failed: {}",
                       .status = "control: daemon privacy returned {}",
                       .decode = "control: decode privacy response: {}"};
const OpTexts kEcho{.transport = "control: echo-local request to {} failed: {}",
                    .status = "control: daemon echo-local returned {}",
                    .decode = "control: decode echo-local response: {}"};
const OpTexts kToken{.short_vacant = true,
                     .transport = "control: token check request to {} failed: {}",
                     .status = "control: daemon token check returned {}",
                     .decode = "control: decode token check: {}"};
const OpTexts kIdentity{.transport = "control: identity request to {} failed: {}",
                        .status = "control: daemon identity returned {}",
                        .decode = "control: decode identity response: {}"};
const OpTexts kReport{.short_vacant = true,
                      .transport = "control: health report request to {} failed: {}",
                      .status = "control: daemon health report returned {}",
                      .decode = "control: decode health report: {}"};

struct HealthResponse {
  std::string status;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("status", &HealthResponse::status));
  }
};

PrivacyState FromResponse(const PrivacyResponse& r) {
  return PrivacyState{.engaged = r.engaged, .local = r.local, .org = r.org};
}

}  // namespace

Result<std::string> Client::Health(const Context& ctx) const {
  TOLVIN_ASSIGN_OR_RETURN(auto r, Call<HealthResponse>(ctx, socket_, options_.timeout,
                                                       http::verb::get, "/healthz", {}, kHealth));
  return r.status;
}

Result<PrivacyState> Client::Privacy(const Context& ctx) const {
  TOLVIN_ASSIGN_OR_RETURN(auto r, Call<PrivacyResponse>(ctx, socket_, options_.timeout,
                                                        http::verb::get, "/privacy", {}, kPrivacy));
  return FromResponse(r);
}

// Returns the state the daemon answers with, not `on`: engaged covers the organisation's switch
// too, so it can stay true after a request with false.
Result<PrivacyState> Client::SetPrivacy(const Context& ctx, bool on) const {
  std::string body = on ? R"({"engaged":true})" : R"({"engaged":false})";
  TOLVIN_ASSIGN_OR_RETURN(
      auto r, Call<PrivacyResponse>(ctx, socket_, options_.timeout, http::verb::post, "/privacy",
                                    std::move(body), kPrivacy));
  return FromResponse(r);
}

Result<bool> Client::EchoLocal(const Context& ctx) const {
  TOLVIN_ASSIGN_OR_RETURN(auto r, Call<EchoResponse>(ctx, socket_, options_.timeout,
                                                     http::verb::get, "/echo-local", {}, kEcho));
  return r.enabled;
}

Result<bool> Client::SetEchoLocal(const Context& ctx, bool on) const {
  std::string body = on ? R"({"enabled":true})" : R"({"enabled":false})";
  TOLVIN_ASSIGN_OR_RETURN(
      auto r, Call<EchoResponse>(ctx, socket_, options_.timeout, http::verb::post, "/echo-local",
                                 std::move(body), kEcho));
  return r.enabled;
}

// Uses the longer time-out: by default 65 s here against the server's 60 s for the check itself,
// so a slow check can still deliver its verdict.
Result<healthreport::Check> Client::CheckToken(const Context& ctx) const {
  return Call<healthreport::Check>(ctx, socket_, options_.token_check_timeout, http::verb::get,
                                   "/check-token", {}, kToken);
}

Result<IdentityResponse> Client::Identity(const Context& ctx) const {
  return Call<IdentityResponse>(ctx, socket_, options_.timeout, http::verb::get, "/identity", {},
                                kIdentity);
}

Result<healthreport::Report> Client::HealthReport(const Context& ctx) const {
  return Call<healthreport::Report>(ctx, socket_, options_.timeout, http::verb::get, "/health", {},
                                    kReport);
}

// Failures are returned inside the probe, never as a status. The outcome starts as kOk, so the
// success path leaves it alone.
HealthProbe ProbeHealth(const Context& ctx, const Result<fs::path>& socket) {
  HealthProbe p;
  if (!socket.ok()) {
    p.outcome = ProbeOutcome::kSocketUnresolved;
    p.err = socket.status();
    return p;
  }
  // Recorded before the request so that a failed probe still names its socket.
  p.socket = socket->native();
  Result<healthreport::Report> report = Client(*socket).HealthReport(ctx);
  if (report.ok()) {
    p.report = std::move(*report);
    return p;
  }
  // A missing socket file (ENOENT) gives kUnreachable; a time-out, a 503 or an undecodable body
  // gives kReportUnavailable.
  p.outcome = report.status().Is(ErrDaemonUnreachable) ? ProbeOutcome::kUnreachable
                                                       : ProbeOutcome::kReportUnavailable;
  p.err = report.status();
  return p;
}

}  // namespace tolvin::control
