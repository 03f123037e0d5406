// The control plane's log sink: one encoded batch of OTLP log records, one
// HTTP POST to the log-ingest endpoint, gzip-compressed unless compression is
// off, carrying the device token and the work, git and user e-mails as
// headers; the reply becomes a delivery outcome. Also the single-event
// delivery the device-health sender uses.
//
// A VeylSink holds no mutable state: one value may serve concurrent calls.
// The token is never logged or put in an error.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "egress/delivery/delivery.h"
#include "egress/otlp/otlp.h"
#include "log/log.h"
#include "platform/http/http.h"

namespace tolvin::veylsink {

using namespace std::chrono_literals;

// Log-ingest requests: the whole exchange, reply included, and the connect.
inline constexpr Clock::Duration kRequestTimeout = 30s;
inline constexpr Clock::Duration kConnectTimeout = 10s;
// The most of a successful reply read for its partial-success part.
inline constexpr std::size_t kMaxReplyRead = 65536;

// The longest wait a Retry-After may impose: the driver's largest backoff,
// and at least 15 minutes. One reply asking for days would otherwise hold
// delivery until the daemon restarts.
Clock::Duration MaxRetryAfter();

class Compressor {
 public:
  virtual ~Compressor() = default;
  virtual Result<std::string> Compress(std::string_view in) const = 0;
  // The Content-Encoding value.
  virtual std::string_view Encoding() const = 0;
};

// RFC 1952 gzip at the default level. Error: "gzip egress batch: ...".
class GzipCompressor final : public Compressor {
 public:
  Result<std::string> Compress(std::string_view in) const override;
  std::string_view Encoding() const override { return "gzip"; }
};

// Gzip unless `compression` is "off", "none" or "identity" (null then).
std::shared_ptr<const Compressor> CompressorFor(std::string_view compression);

struct Options {
  std::string endpoint = {};                          // The full log-ingest URL.
  std::function<std::string()> token = {};            // May be empty.
  std::shared_ptr<const Compressor> compressor = {};  // Null: the body goes as it is.
  std::function<std::string()> work_email = {};       // May be empty.
  std::shared_ptr<const http::Client> client = {};    // Null: one with kRequestTimeout.
  std::shared_ptr<log::Logger> logger = {};           // Null: nothing is logged.
  Clock& clock = Clock::Real();  // For Retry-After dates. Must outlive the sink.
};

class VeylSink final : public delivery::Sink {
 public:
  explicit VeylSink(Options options);

  // Never fails: compression and request-build failures are "fail" without
  // a class, transport failures "retry", and the reply's status decides the
  // rest (2xx "ok"; 429 and 5xx "retry" with Retry-After, capped at
  // MaxRetryAfter; 400/422 "fail"
  // shape; 401/403 auth; 413 oversized; others "fail" without a class).
  delivery::DeliverOutcome Deliver(const Context& ctx, const delivery::DeliverInput& in) override;
  // "egress: veyl sink endpoint is empty"; "egress: veyl sink requires an
  // X-Veyl-Token (device not enrolled?)".
  Status Validate(const Context& ctx) override;

 private:
  Options options_;
};

// Encodes `event` alone and delivers it once, outside the store. An encoding
// error gives kFail and that error; otherwise the outcome's verdict and OK.
std::pair<delivery::Verdict, Status> DeliverEvent(const Context& ctx, const otlp::Encoder& encoder,
                                                  delivery::Sink& sink,
                                                  const eventpb::v1::Event& event);

// The text trimmed of white space when it is exactly one bare address
// (dot-atom "@" dot-atom, printable ASCII, no display name, no angle
// brackets); nullopt otherwise.
std::optional<std::string> BareAddress(std::string_view text);

// A Retry-After value: whole seconds (saturated, 0 when not positive), or an
// IMF-fixdate, RFC 850 or asctime date (the time until it, 0 when past);
// anything else 0.
Clock::Duration ParseRetryAfter(std::string_view value, Clock::WallTime now);

// The partial-success part of an OTLP logs export response.
struct PartialSuccess {
  std::int64_t rejected_log_records = 0;
  std::string error_message = {};
};
// nullopt for an empty or malformed reply or one without the part.
std::optional<PartialSuccess> ReadPartialSuccess(std::string_view reply);

}  // namespace tolvin::veylsink
