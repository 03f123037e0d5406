#include "egress/veylsink/veylsink.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"

namespace tolvin::veylsink {
namespace {

using delivery::DeliverOutcome;
using delivery::TerminalClass;
using delivery::Verdict;

bool IsAtext(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr && c != '\0';
}

// RFC 5322 dot-atom-text: atoms of atext joined by single dots.
bool DotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char prev = 0;
  for (char c : s) {
    if (c == '.') {
      if (prev == '.') return false;
    } else if (!IsAtext(static_cast<unsigned char>(c))) {
      return false;
    }
    prev = c;
  }
  return true;
}

// Protobuf wire reading, enough for the partial-success part.
struct Wire {
  std::string_view in;
  bool Varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (in.empty()) return false;
      auto b = static_cast<unsigned char>(in.front());
      in.remove_prefix(1);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Bytes(std::string_view& out) {
    std::uint64_t n;
    if (!Varint(n) || n > in.size()) return false;
    out = in.substr(0, n);
    in.remove_prefix(n);
    return true;
  }
  bool Skip(int wire_type) {
    std::uint64_t v;
    std::string_view s;
    switch (wire_type) {
      case 0:
        return Varint(v);
      case 1:
        if (in.size() < 8) return false;
        in.remove_prefix(8);
        return true;
      case 2:
        return Bytes(s);
      case 5:
        if (in.size() < 4) return false;
        in.remove_prefix(4);
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

Result<std::string> GzipCompressor::Compress(std::string_view in) const {
  z_stream z{};
  if (int rc = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
      rc != Z_OK) {
    return Errorf("gzip egress batch: deflate init: {}", rc);
  }
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  const size_t written = out.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return Errorf("gzip egress batch: deflate: {}", rc);
  out.resize(written);
  return out;
}

std::shared_ptr<const Compressor> CompressorFor(std::string_view compression) {
  if (compression == "off" || compression == "none" || compression == "identity") return nullptr;
  return std::make_shared<GzipCompressor>();
}

std::optional<std::string> BareAddress(std::string_view text) {
  std::string_view t = TrimSpace(text);
  const size_t at = t.find('@');
  if (at == std::string_view::npos || t.find('@', at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  if (!DotAtom(t.substr(0, at)) || !DotAtom(t.substr(at + 1))) return std::nullopt;
  return std::string(t);
}

Clock::Duration MaxRetryAfter() {
  return std::max({delivery::Driver::kRetry.max, delivery::Driver::kFail.max,
                   Clock::Duration(std::chrono::minutes(15))});
}

Clock::Duration ParseRetryAfter(std::string_view value, Clock::WallTime now) {
  std::string_view v = TrimSpace(value);
  if (v.empty()) return Clock::Duration(0);
  {
    std::string_view digits = v;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      if (negative) return Clock::Duration(0);
      // A count too large for any clock saturates rather than wrapping.
      double seconds = 0;
      for (char c : digits) seconds = seconds * 10 + (c - '0');
      return delivery::RetryAfterSeconds(seconds);
    }
  }
  const std::string text(v);
  // The three forms HTTP allows, in its order; the whole text must match.
  for (const char* format :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), format, &tm);
    if (!end || *end != '\0') continue;
    const std::time_t when = timegm(&tm);
    const auto at = std::chrono::system_clock::from_time_t(when);
    if (at <= now) return Clock::Duration(0);
    return std::chrono::duration_cast<Clock::Duration>(at - now);
  }
  return Clock::Duration(0);
}

std::optional<PartialSuccess> ReadPartialSuccess(std::string_view reply) {
  Wire top{reply};
  while (!top.in.empty()) {
    std::uint64_t tag;
    if (!top.Varint(tag)) return std::nullopt;
    const int field = static_cast<int>(tag >> 3), wire_type = static_cast<int>(tag & 7);
    if (field != 1 || wire_type != 2) {
      if (!top.Skip(wire_type)) return std::nullopt;
      continue;
    }
    std::string_view part;
    if (!top.Bytes(part)) return std::nullopt;
    Wire inner{part};
    PartialSuccess out;
    while (!inner.in.empty()) {
      std::uint64_t t;
      if (!inner.Varint(t)) return std::nullopt;
      const int f = static_cast<int>(t >> 3), wt = static_cast<int>(t & 7);
      if (f == 1 && wt == 0) {
        std::uint64_t n;
        if (!inner.Varint(n)) return std::nullopt;
        out.rejected_log_records = static_cast<std::int64_t>(n);
      } else if (f == 2 && wt == 2) {
        std::string_view m;
        if (!inner.Bytes(m)) return std::nullopt;
        out.error_message = std::string(m);
      } else if (!inner.Skip(wt)) {
        return std::nullopt;
      }
    }
    return out;
  }
  return std::nullopt;
}

VeylSink::VeylSink(Options options) : options_(std::move(options)) {
  if (!options_.client) {
    options_.client = std::make_shared<http::Client>(
        http::Options{.timeout = kRequestTimeout, .connect_timeout = kConnectTimeout});
  }
  if (!options_.logger) options_.logger = log::Discard();
}

Status VeylSink::Validate(const Context&) {
  if (options_.endpoint.empty()) return Status("egress: veyl sink endpoint is empty");
  if (!options_.token || options_.token().empty()) {
    return Status("egress: veyl sink requires an X-Veyl-Token (device not enrolled?)");
  }
  return OkStatus();
}

DeliverOutcome VeylSink::Deliver(const Context& ctx, const delivery::DeliverInput& in) {
  log::Logger& logger = *options_.logger;
  const std::string endpoint = RedactURL(options_.endpoint);  // For the log only.
  http::Request req{.method = "POST", .url = options_.endpoint, .max_body = kMaxReplyRead};
  if (options_.compressor) {
    auto body = options_.compressor->Compress(in.payload);
    if (!body.ok()) {
      logger.Warn("egress: veyl sink compression failed",
                  {{"endpoint", endpoint}, {"error", body.status()}});
      return {.result = Verdict::kFail};
    }
    req.body = std::move(*body);
  } else {
    req.body = std::string(in.payload);
  }

  auto build_failed = [&](const Status& error) {
    logger.Warn("egress: veyl sink request build failed",
                {{"endpoint", endpoint}, {"error", error}});
    return DeliverOutcome{.result = Verdict::kFail};
  };
  if (!options_.endpoint.starts_with("http://") && !options_.endpoint.starts_with("https://")) {
    return build_failed(Status("endpoint is not an http or https URL"));
  }
  req.headers.emplace_back("Content-Type", "application/x-protobuf");
  if (options_.compressor) {
    req.headers.emplace_back("Content-Encoding", std::string(options_.compressor->Encoding()));
  }
  if (std::string token = options_.token ? options_.token() : ""; !token.empty()) {
    // A CR or LF here would add headers of the token holder's choosing.
    if (auto bad = http::UnfitHeaderByte(token)) {
      return build_failed(Errorf(
          "X-Veyl-Token holds a non-ASCII/control byte at offset {}; the token is not sent", *bad));
    }
    req.headers.emplace_back("X-Veyl-Token", std::move(token));
  }
  const std::pair<const char*, std::string> emails[] = {
      {"X-Veyl-Work-Email", options_.work_email ? options_.work_email() : ""},
      {"X-Veyl-Git-Email", in.identity.git_email},
      {"X-Veyl-User-Email", in.identity.user_email}};
  for (const auto& [name, value] : emails) {
    if (auto bare = BareAddress(value)) req.headers.emplace_back(name, std::move(*bare));
  }

  auto reply = options_.client->Do(ctx, req);
  if (!reply.ok()) {
    logger.Warn("egress: veyl sink request failed",
                {{"endpoint", endpoint}, {"error", reply.status()}});
    return {.result = Verdict::kRetry};
  }
  const int status = reply->status;
  if (status >= 200 && status <= 299) {
    if (auto partial = ReadPartialSuccess(reply->body);
        partial && partial->rejected_log_records > 0) {
      logger.Warn("egress: veyl sink partial success (records rejected)",
                  {{"endpoint", endpoint},
                   {"rejected_log_records", partial->rejected_log_records},
                   {"error_message", partial->error_message}});
    }
    return {.result = Verdict::kOk};
  }
  if (status == 429 || status >= 500) {
    const Clock::WallTime now = options_.clock.WallNow();
    const Clock::Duration asked = ParseRetryAfter(reply->Header("Retry-After").value_or(""), now);
    const Clock::Duration after = std::min(asked, MaxRetryAfter());
    if (after > Clock::Duration(0)) {
      log::Attrs attrs{{"endpoint", endpoint}, {"status", status}, {"retry_after", after}};
      if (asked > after) attrs.emplace_back("capped", true);
      logger.Info("egress: veyl sink asked to back off", attrs);
    }
    return {.result = Verdict::kRetry, .retry_after = after};
  }
  TerminalClass cls = TerminalClass::kNone;
  if (status == 400 || status == 422) cls = TerminalClass::kShape;
  if (status == 401 || status == 403) cls = TerminalClass::kAuth;
  if (status == 413) cls = TerminalClass::kOversized;
  logger.Warn("egress: veyl sink delivery not accepted",
              {{"endpoint", endpoint},
               {"status", status},
               {"class", std::string(delivery::ClassText(cls))}});
  return {.result = Verdict::kFail, .terminal_class = cls};
}

std::pair<delivery::Verdict, Status> DeliverEvent(const Context& ctx, const otlp::Encoder& encoder,
                                                  delivery::Sink& sink,
                                                  const eventpb::v1::Event& event) {
  const eventpb::v1::Event* one[] = {&event};
  auto payload = encoder.Encode(one);
  if (!payload.ok()) return {Verdict::kFail, payload.status()};
  delivery::DeliverOutcome out = sink.Deliver(ctx, {.payload = *payload, .identity = {}});
  return {out.result, OkStatus()};
}

}  // namespace tolvin::veylsink
