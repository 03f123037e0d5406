// The HTTP client the daemon reaches the control plane with. It drives
// libcurl, loaded at run time on first use, so the program itself links
// nothing for HTTP and the hook never pays for it. Every exchange:
// - is bounded by the client's time-out, reply body included, and ends early
//   when its context ends;
// - verifies the server's TLS certificate and host name;
// - never follows a redirect (a 3xx is returned as it is), so a credential
//   in a header never reaches another host;
// - honours the usual proxy variables (http_proxy, https_proxy, no_proxy and
//   their upper-case forms, as libcurl reads them);
// - refuses to send a header whose name or value holds a control byte or a
//   byte outside printable ASCII, without naming the value.
// Header values are never logged here. A Client holds no mutable state; calls
// may run concurrently, each on its own libcurl handle.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"

namespace tolvin::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // "GET" or "POST".
  std::string url = {};
  Headers headers = {};
  std::string body = {};  // Sent with its length for POST.
  // The most reply-body bytes kept; the exchange ends once more arrive
  // (`Response::body_over_limit`).
  std::size_t max_body = std::numeric_limits<std::size_t>::max();
};

struct Response {
  int status = 0;
  Headers headers = {};  // Of the final reply, names as the server sent them.
  std::string body = {};
  bool body_over_limit = false;

  // The first header named `name` (case-insensitive).
  std::optional<std::string> Header(std::string_view name) const;
};

struct Options {
  Clock::Duration timeout = std::chrono::seconds(10);  // The whole exchange.
  Clock::Duration connect_timeout = std::chrono::seconds(10);
};

// The first offset in `value` of a byte outside 0x20..0x7E; nullopt when
// every byte is printable ASCII.
std::optional<std::size_t> UnfitHeaderByte(std::string_view value);

class Client {
 public:
  explicit Client(Options options = {}) : options_(options) {}

  // One exchange. Errors (a reply of any status is not an error):
  // "http: libcurl unavailable: ..." when libcurl.so.4 cannot be loaded;
  // "http: header <name> holds a control or non-ASCII byte" before anything
  // is sent; "http: <method> <url>: <libcurl's reason>" for a transport
  // failure, a time-out included, with the URL's user information shown as
  // "***" (RedactURL); the context's error when it ended first.
  Result<Response> Do(const Context& ctx, const Request& request) const;

  Clock::Duration timeout() const { return options_.timeout; }

 private:
  Options options_;
};

// Loads libcurl and initialises it once; later calls return the first
// result. Do calls it itself; the daemon may call it before its threads
// start.
Status Init();

}  // namespace tolvin::http
