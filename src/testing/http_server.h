// A small HTTP/1.1 server on 127.0.0.1 for tests: it records every request
// and answers each with what the test's script returns, one connection per
// request. A reply can also reset the connection or hang until the server
// stops, to show transport failures and time-outs. Thread-safe.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tolvin::test {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of the first header `name` (case-insensitive).
  std::optional<std::string> Header(std::string_view name) const;
  // How many headers are named `name` (case-insensitive).
  int HeaderCount(std::string_view name) const;
};

struct HttpReply {
  enum class Action { kReply, kReset, kHang };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  Action action = Action::kReply;
};

// The content of a gzip stream, as a control plane would read a compressed
// request body; fails the current test on a broken stream.
std::string Gunzip(std::string_view in);

class HttpServer {
 public:
  using Script = std::function<HttpReply(const HttpRequest&)>;
  // Listens at once; answers 200 with no body until Serve sets a script.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  void Serve(Script script);
  std::vector<HttpRequest> Requests() const;
  // Blocks until every connection accepted so far has had its reply: written,
  // reset, or left hanging. A client that gave up early does not mean the
  // server is done with the script.
  void WaitIdle() const;

 private:
  void Loop();

  unsigned short port_ = 0;
  int listen_fd_ = -1;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  mutable std::condition_variable idle_cv_;
  bool stopping_ = false;              // Guarded by mu_.
  int unanswered_ = 0;                 // Guarded by mu_.
  Script script_;                      // Guarded by mu_.
  std::vector<HttpRequest> requests_;  // Guarded by mu_.
  std::thread thread_;                 // Last: joined before the members above die.
};

}  // namespace tolvin::test
