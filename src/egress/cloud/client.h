// The daemon's client of the control plane's API: the organisation's hooks
// configuration from "/v1/hooks/config" (which also probes the device
// token), and the configured endpoints, compression and work e-mail of the
// `cloud` section. Every request carries the current device token, read
// through the token source the identity wiring sets; the token never appears
// in an error or a message, only the offset of its first unfit byte.
//
// Thread-safe once SetTokenSource was called (during construction, before
// any request): the client holds no other mutable state.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/status.h"
#include "daemon/config/config.h"
#include "platform/http/http.h"

namespace tolvin::cloud {

// The largest configuration body accepted.
inline constexpr std::size_t kMaxConfigBody = 4194304;

enum class TokenVerdict : int { kUnknown = 0, kAccepted = 1, kRejected = 2 };

struct Bundle {
  std::string hash = {};     // The reply's "updatedAt".
  std::string content = {};  // The whole reply body.
};

struct Fetched {
  Bundle bundle = {};
  bool changed = false;
};

class Client {
 public:
  // `http` null: a client bounded by the section's time-out (10 s for 0).
  explicit Client(config::CloudConfig cfg, std::shared_ptr<const http::Client> http = nullptr);

  // Judges the token by one probe of the configuration resource; never
  // fails: every problem is a verdict with a message.
  std::pair<TokenVerdict, std::string> CheckToken(const Context& ctx) const;
  // The configured compression, unchanged.
  const std::string& Compression() const { return cfg_.compression; }
  // A token source is set and gives a non-empty token.
  bool Configured() const;
  // The organisation's configuration when its "updatedAt" differs from
  // `hash`. Without a token nothing is sent and nothing changed. Errors
  // start "cloud: config fetch: ".
  Result<Fetched> FetchConfig(const Context& ctx, std::string_view hash) const;
  // The log-ingest URL: logs_url (or the built-in base), trailing "/"
  // removed, then "/v1/logs".
  std::string LogsIngestURL() const { return cfg_.LogsIngestURL(); }
  // The API base: api_base_url (or the built-in one), trailing "/" removed.
  std::string APIBase() const { return cfg_.APIBase(); }
  void SetTokenSource(std::function<std::string()> token) { token_ = std::move(token); }
  // The configured work e-mail, unchanged.
  const std::string& WorkEmail() const { return cfg_.work_email; }

 private:
  std::string Token() const { return token_ ? token_() : std::string(); }

  config::CloudConfig cfg_;
  std::shared_ptr<const http::Client> http_;
  std::function<std::string()> token_;  // Empty until set.
};

}  // namespace tolvin::cloud
