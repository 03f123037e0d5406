#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "cli/control/control.h"
#include "cli/control/stream_internal.h"
#include "log/log.h"

namespace tolvin::control {

namespace http = boost::beast::http;
using internal::DeadlineStream;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Requests are small: a header block or a switch body beyond this is refused.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

constexpr std::string_view kLiveness = R"({"status":"pass"})";

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response JsonResponse(http::status code, std::string body) {
  Response res(code, 11);
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(body);
  return res;
}

template <typename T>
Response EncodeJson(http::status code, const T& value) {
  auto text = json::Encode(value);
  if (!text.ok()) {
    Response res(http::status::internal_server_error, 11);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = "control: encode response\n";
    return res;
  }
  return JsonResponse(code, *text + "\n");
}

Response TextError(http::status code, std::string_view message) {
  Response res(code, 11);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::string(message) + "\n";
  return res;
}

Response Unavailable() {
  return JsonResponse(http::status::service_unavailable, "{\"status\":\"unavailable\"}\n");
}

// The privacy switch request. A body that does not name the wanted state
// leaves the member unset and is refused: decoding alone would read null,
// {} or {"engaged":null} as "off", and a privacy switch must fail closed.
struct PrivacyRequest {
  std::optional<bool> engaged;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("engaged", &PrivacyRequest::engaged));
  }
};

PrivacyResponse ToResponse(const PrivacyState& s) {
  return PrivacyResponse{.engaged = s.engaged, .local = s.local, .org = s.org};
}

// The whole answer to a connection that is not served, written as it stands.
std::string BusyAnswer() {
  Response res = TextError(http::status::service_unavailable, "control: server busy");
  res.keep_alive(false);
  res.prepare_payload();
  std::ostringstream out;
  out << res;
  return std::move(out).str();
}

}  // namespace

std::string_view LivenessBody() { return kLiveness; }

struct Server::Impl {
  // What a route handler is given and may adjust.
  struct Exchange {
    const Request& req;
    const Context& ctx;                   // Ends when the server is cut off.
    SteadyClock::time_point write_until;  // The answer's write deadline.
  };
  using Handler = std::function<Response(Exchange&)>;

  Impl(Deps d, std::shared_ptr<log::Logger> l, ServerOptions o)
      : deps(std::move(d)), logger(std::move(l)), options(o) {
    drain_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    force_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Register();
  }
  ~Impl() {
    if (drain_fd >= 0) ::close(drain_fd);
    if (force_fd >= 0) ::close(force_fd);
  }

  void Route(std::string path, http::verb method, Handler h) {
    routes[std::move(path)][method] = std::move(h);
  }

  void Register() {
    Route("/healthz", http::verb::get,
          [](Exchange&) { return JsonResponse(http::status::ok, std::string(kLiveness)); });
    Route("/readyz", http::verb::get, [this](Exchange&) { return Readiness(); });
    Route("/health", http::verb::get, [this](Exchange& x) {
      if (!deps.reporter) return Unavailable();
      return EncodeJson(http::status::ok, deps.reporter->Compute(x.ctx));
    });
    Route("/check-token", http::verb::get, [this](Exchange& x) {
      if (!deps.check_token) return Unavailable();
      // The control plane may take long: the check and its answer get
      // bounds of their own, past the server's write time-out.
      x.write_until = SteadyClock::now() + options.token_check_write_timeout;
      Context ctx = x.ctx.WithTimeout(options.token_check_timeout);
      return EncodeJson(http::status::ok, deps.check_token(ctx));
    });
    Route("/identity", http::verb::get, [this](Exchange&) {
      if (!deps.identity) return Unavailable();
      return EncodeJson(http::status::ok, deps.identity());
    });
    if (deps.privacy.state) {
      Route("/privacy", http::verb::get, [this](Exchange&) {
        return EncodeJson(http::status::ok, ToResponse(deps.privacy.state()));
      });
      Route("/privacy", http::verb::post, [this](Exchange& x) {
        PrivacyRequest want;
        if (!json::Decode(x.req.body(), &want).ok()) {
          return TextError(http::status::bad_request, "control: decode privacy request");
        }
        if (!want.engaged) {
          return TextError(http::status::bad_request,
                           "control: privacy request must set \"engaged\" to true or false");
        }
        if (!deps.privacy.set(*want.engaged).ok()) {
          return TextError(http::status::internal_server_error, "control: set privacy failed");
        }
        return EncodeJson(http::status::ok, ToResponse(deps.privacy.state()));
      });
    }
    if (deps.echo.enabled) {
      Route("/echo-local", http::verb::get, [this](Exchange&) {
        return EncodeJson(http::status::ok, EchoResponse{.enabled = deps.echo.enabled()});
      });
      Route("/echo-local", http::verb::post, [this](Exchange& x) {
        EchoResponse want;
        if (!json::Decode(x.req.body(), &want).ok()) {
          return TextError(http::status::bad_request, "control: decode echo-local request");
        }
        if (!deps.echo.set(want.enabled).ok()) {
          return TextError(http::status::internal_server_error, "control: set echo-local failed");
        }
        return EncodeJson(http::status::ok, EchoResponse{.enabled = deps.echo.enabled()});
      });
    }
  }

  Response Readiness() {
    ReadinessResponse out{.status = "pass"};
    bool ready = true;
    if (deps.registry) {
      health::Assessment a = deps.registry->Assess();
      ready = a.Ready();
      out.status = ready ? "pass" : "warn";
      for (const health::Component& c : a.components) {
        out.components.push_back(ComponentStatus{
            .name = c.name,
            .stale = c.stale,
            .age_ms = std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count(),
            .stale_after_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.stale_after).count()});
      }
    }
    return EncodeJson(ready ? http::status::ok : http::status::service_unavailable, out);
  }

  Response Dispatch(Exchange& x) {
    std::string_view target(x.req.target().data(), x.req.target().size());
    if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
    auto path = routes.find(std::string(target));
    if (path == routes.end()) return TextError(http::status::not_found, "404 page not found");
    auto h = path->second.find(x.req.method());
    if (h == path->second.end()) {
      Response res = TextError(http::status::method_not_allowed, "Method Not Allowed");
      std::string allow;
      for (const auto& [verb, unused] : path->second) {
        if (!allow.empty()) allow += ", ";
        {
          auto v = http::to_string(verb);
          allow.append(v.data(), v.size());
        }
      }
      res.set(http::field::allow, allow);
      return res;
    }
    return h->second(x);
  }

  // Only the daemon's own user, or root, may talk to it.
  bool PeerAllowed(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (cred.uid == ::geteuid() || cred.uid == 0) return true;
    if (logger) {
      logger->Warn("control: refused a connection from another user",
                   {{"uid", static_cast<std::int64_t>(cred.uid)}});
    }
    return false;
  }

  void ServeConnection(int fd) {
    DeadlineStream stream(fd);
    stream.set_abort_fd(force_fd);
    boost::beast::flat_buffer buffer;
    bool first = true;
    for (;;) {
      boost::system::error_code ec;
      if (buffer.size() == 0) {
        // Between requests the connection is idle: a drain closes it.
        auto wait = first ? options.read_header_timeout : options.idle_timeout;
        stream.set_deadline(SteadyClock::now() + wait);
        if (!stream.WaitReadable(ec, drain_fd)) break;
      }
      first = false;
      const auto start = SteadyClock::now();
      http::request_parser<http::string_body> parser;
      parser.header_limit(kMaxHeaderBytes);
      parser.body_limit(kMaxBodyBytes);
      stream.set_deadline(start + options.read_header_timeout);
      http::read_header(stream, buffer, parser, ec);
      if (ec) break;
      stream.set_deadline(start + options.read_timeout);
      http::read(stream, buffer, parser, ec);
      if (ec) break;
      const Request& req = parser.get();
      Exchange x{
          .req = req, .ctx = base_ctx, .write_until = SteadyClock::now() + options.write_timeout};
      Response res = Dispatch(x);
      res.version(11);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      if (req.method() == http::verb::head) res.body().clear();  // Headers only.
      stream.set_deadline(x.write_until);
      http::write(stream, res, ec);
      if (ec || !req.keep_alive()) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  struct Conn {
    std::thread thread;
    bool done = false;  // Guarded by mu.
  };

  // Joins the threads of finished connections. REQUIRES: mu held. The
  // finished entries leave the list before the lock is let go, so that Serve
  // and Shutdown may both reap without stepping on each other.
  void ReapLocked(std::unique_lock<std::mutex>& lock) {
    std::list<Conn> finished;
    for (auto it = conns.begin(); it != conns.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), conns, it);
      it = next;
    }
    if (finished.empty()) return;
    lock.unlock();
    for (Conn& c : finished) c.thread.join();
    lock.lock();
  }

  // Answers 503 on a connection that will not be served, and closes it.
  // The socket is non-blocking and the answer small: a peer that does not
  // read it loses it, and the accepting thread never waits.
  void Refuse(int fd) {
    char discard[4096];
    while (::recv(fd, discard, sizeof(discard), MSG_DONTWAIT) > 0) {
    }
    (void)!::send(fd, busy_answer.data(), busy_answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  // Serves `fd` on a thread of its own, or refuses it when the connection
  // limit is reached or no thread can be started: either way the daemon
  // goes on, and only this connection is affected.
  void Spawn(int fd) {
    std::unique_lock lock(mu);
    ReapLocked(lock);
    if (conns.size() >= options.max_connections) {
      const bool first = !refusing_busy;
      refusing_busy = true;
      lock.unlock();
      Refuse(fd);
      if (first && logger) {
        logger->Warn("control: connection limit reached, refusing connections",
                     {{"limit", static_cast<std::int64_t>(options.max_connections)}});
      }
      return;
    }
    // The end of a streak of refusals is logged by the connection's own
    // thread before it serves, so the line always precedes the answer that
    // shows the server accepting again.
    const bool recovered = refusing_busy || refusing_spawn;
    try {
      Conn& conn = conns.emplace_back();
      conn.thread = std::thread([this, fd, c = &conn, recovered] {
        if (recovered && logger) logger->Info("control: accepting connections again");
        ServeConnection(fd);
        std::lock_guard l(mu);
        c->done = true;
        cv.notify_all();
      });
    } catch (const std::exception& e) {
      // Every other entry has its thread.
      if (!conns.empty() && !conns.back().thread.joinable()) conns.pop_back();
      const bool first = !refusing_spawn;
      refusing_spawn = true;
      lock.unlock();
      Refuse(fd);
      if (first && logger) {
        logger->Warn("control: cannot start a connection thread, refusing connections",
                     {{"error", std::string_view(e.what())}});
      }
      return;
    }
    refusing_busy = refusing_spawn = false;
  }

  Status Serve(Listener listener) {
    for (;;) {
      pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {drain_fd, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return Errorf("control: serve: poll: {}", ErrnoStatus(errno));
      }
      if (fds[1].revents) return ErrServerClosed;
      if (!fds[0].revents) continue;
      int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        switch (errno) {
          case EINTR:
          case EAGAIN:
          case ECONNABORTED:
          case EPROTO:
            continue;
          case EMFILE:
          case ENFILE:
          case ENOBUFS:
          case ENOMEM:
            // Out of descriptors or memory for now: wait a little, as
            // connections in progress end and free theirs.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
          default:
            return Errorf("control: accept: {}", ErrnoStatus(errno));
        }
      }
      if (!PeerAllowed(fd)) {
        ::close(fd);
        continue;
      }
      Spawn(fd);
    }
  }

  Status Shutdown(const Context& ctx) {
    const std::uint64_t one = 1;
    (void)!::write(drain_fd, &one, sizeof(one));  // An eventfd write cannot fail here.
    std::unique_lock lock(mu);
    Status result;
    for (;;) {
      ReapLocked(lock);
      if (conns.empty()) break;
      if (ctx.Done()) {
        result = ctx.Err();
        break;
      }
      cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!result.ok()) {
      // Out of time: cut what is left, then wait for the threads to end.
      (void)!::write(force_fd, &one, sizeof(one));
      base_ctx.Cancel();
      while (!conns.empty()) {
        ReapLocked(lock);
        if (!conns.empty()) cv.wait_for(lock, std::chrono::milliseconds(20));
      }
    }
    return result;
  }

  Deps deps;
  std::shared_ptr<log::Logger> logger;
  ServerOptions options;
  std::map<std::string, std::map<http::verb, Handler>> routes;
  Context base_ctx = Context::Background().WithCancel();
  int drain_fd = -1;  // Readable once Shutdown began.
  int force_fd = -1;  // Readable once Shutdown gave up waiting.
  std::mutex mu;
  std::condition_variable cv;
  std::list<Conn> conns;  // Guarded by mu.
  // Whether the last connection was refused, and why: each streak of
  // refusals is logged once. Guarded by mu.
  bool refusing_busy = false;
  bool refusing_spawn = false;
  const std::string busy_answer = BusyAnswer();
};

Server::Server(Deps deps, std::shared_ptr<log::Logger> logger, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(deps), std::move(logger), options)) {}

Server::~Server() {
  if (impl_) (void)impl_->Shutdown(Context::Background().WithTimeout(std::chrono::seconds(0)));
}

Status Server::Serve(Listener listener) { return impl_->Serve(std::move(listener)); }

Status Server::Shutdown(const Context& ctx) { return impl_->Shutdown(ctx); }

}  // namespace tolvin::control
