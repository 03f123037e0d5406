#include "testing/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/strings.h"

namespace tolvin::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// One accepted connection in the server's count of those not yet answered:
// it leaves the count once, when its reply is out or its thread ends.
class Unanswered {
 public:
  Unanswered(std::mutex& mu, int& count, std::condition_variable& idle)
      : mu_(mu), count_(count), idle_(idle) {}
  Unanswered(const Unanswered&) = delete;
  Unanswered& operator=(const Unanswered&) = delete;
  ~Unanswered() { Answered(); }

  void Answered() {
    if (std::exchange(done_, true)) return;
    std::lock_guard lock(mu_);
    if (--count_ == 0) idle_.notify_all();
  }

 private:
  std::mutex& mu_;
  int& count_;
  std::condition_variable& idle_;
  bool done_ = false;
};

}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFoldAscii(k, name)) return v;
  }
  return std::nullopt;
}

int HttpRequest::HeaderCount(std::string_view name) const {
  int n = 0;
  for (const auto& [k, v] : headers) n += EqualFoldAscii(k, name) ? 1 : 0;
  return n;
}

struct ServerState {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

HttpServer::HttpServer() {
  auto state = std::make_shared<ServerState>();
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  state->acceptor.open(ep.protocol());
  state->acceptor.bind(ep);
  state->acceptor.listen();
  port_ = state->acceptor.local_endpoint().port();
  listen_fd_ = state->acceptor.native_handle();
  thread_ = std::thread([this, state] {
    std::vector<std::thread> connections;
    while (true) {
      tcp::socket socket(state->io);
      boost::system::error_code ec;
      state->acceptor.accept(socket, ec);
      {
        std::lock_guard lock(mu_);
        if (stopping_) break;
        if (!ec) ++unanswered_;
      }
      if (ec) continue;
      connections.emplace_back([this, s = std::move(socket)]() mutable {
        Unanswered pending(mu_, unanswered_, idle_cv_);
        beast::flat_buffer buffer;
        beast::http::request_parser<beast::http::string_body> parser;
        parser.body_limit(256u << 20);
        boost::system::error_code ec;
        beast::http::read(s, buffer, parser, ec);
        if (ec) return;
        const auto& req = parser.get();
        HttpRequest r;
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        for (const auto& f : req) {
          r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        }
        r.body = req.body();
        Script script;
        {
          std::lock_guard lock(mu_);
          requests_.push_back(r);
          script = script_;
        }
        HttpReply reply = script ? script(r) : HttpReply{};
        if (reply.action == HttpReply::Action::kReset) {
          s.set_option(asio::socket_base::linger(true, 0), ec);
          s.close(ec);
          return;
        }
        if (reply.action == HttpReply::Action::kHang) {
          pending.Answered();
          std::unique_lock lock(mu_);
          stop_cv_.wait(lock, [this] { return stopping_; });
          return;
        }
        beast::http::response<beast::http::string_body> res;
        res.version(11);
        res.result(static_cast<unsigned>(reply.status));
        for (const auto& [k, v] : reply.headers) res.insert(k, v);
        res.set(beast::http::field::connection, "close");
        res.body() = reply.body;
        res.prepare_payload();
        beast::http::write(s, res, ec);
        s.shutdown(tcp::socket::shutdown_both, ec);
      });
    }
    for (std::thread& t : connections) t.join();
  });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);  // Wakes the blocked accept.
  thread_.join();
}

std::string HttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::Serve(Script script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

void HttpServer::WaitIdle() const {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return unanswered_ == 0; });
}

std::vector<HttpRequest> HttpServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string Gunzip(std::string_view in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    char chunk[16384];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof(chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof(chunk) - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  EXPECT_EQ(rc, Z_STREAM_END) << "not a complete gzip stream";
  inflateEnd(&z);
  return out;
}

}  // namespace tolvin::test
