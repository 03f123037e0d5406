#include "platform/http/http.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"

namespace tolvin::http {
namespace {

// The small part of libcurl's ABI this client uses, declared here because the
// program never includes or links libcurl. The numbers are libcurl's stable
// option and info codes (type base + index).
using CurlHandle = void;
struct CurlSlist;
using CurlCode = int;

constexpr long kObjectPoint = 10000;
constexpr long kFunctionPoint = 20000;
constexpr long kOffT = 30000;
constexpr long kOptWriteData = kObjectPoint + 1;
constexpr long kOptUrl = kObjectPoint + 2;
constexpr long kOptErrorBuffer = kObjectPoint + 10;
constexpr long kOptWriteFunction = kFunctionPoint + 11;
constexpr long kOptPostFields = kObjectPoint + 15;
constexpr long kOptHttpHeader = kObjectPoint + 23;
constexpr long kOptHeaderData = kObjectPoint + 29;
constexpr long kOptNoProgress = 43;
constexpr long kOptPost = 47;
constexpr long kOptFollowLocation = 52;
constexpr long kOptXferInfoData = kObjectPoint + 57;
constexpr long kOptSslVerifyPeer = 64;
constexpr long kOptHeaderFunction = kFunctionPoint + 79;
constexpr long kOptHttpGet = 80;
constexpr long kOptSslVerifyHost = 81;
constexpr long kOptNoSignal = 99;
constexpr long kOptPostFieldSizeLarge = kOffT + 120;
constexpr long kOptTimeoutMs = 155;
constexpr long kOptConnectTimeoutMs = 156;
constexpr long kOptProtocols = 181;
constexpr long kOptXferInfoFunction = kFunctionPoint + 219;
constexpr long kProtoHttp = 1 << 0;
constexpr long kProtoHttps = 1 << 1;
constexpr long kInfoResponseCode = 0x200000 + 2;
constexpr long kGlobalDefault = 3;
constexpr CurlCode kWriteError = 23;
constexpr CurlCode kAbortedByCallback = 42;
constexpr std::size_t kErrorSize = 256;

struct Curl {
  CurlCode (*global_init)(long);
  CurlHandle* (*easy_init)();
  CurlCode (*easy_setopt)(CurlHandle*, long, ...);
  CurlCode (*easy_perform)(CurlHandle*);
  CurlCode (*easy_getinfo)(CurlHandle*, long, ...);
  void (*easy_cleanup)(CurlHandle*);
  const char* (*easy_strerror)(CurlCode);
  CurlSlist* (*slist_append)(CurlSlist*, const char*);
  void (*slist_free_all)(CurlSlist*);
};

struct Loaded {
  Curl curl{};
  Status status;
};

const Loaded& Load() {
  static const Loaded loaded = [] {
    Loaded l;
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      l.status = Errorf("http: libcurl unavailable: {}", dlerror());
      return l;
    }
    auto sym = [&](const char* name) -> void* {
      void* p = dlsym(lib, name);
      if (!p && l.status.ok()) l.status = Errorf("http: libcurl unavailable: no symbol {}", name);
      return p;
    };
    l.curl.global_init = reinterpret_cast<decltype(l.curl.global_init)>(sym("curl_global_init"));
    l.curl.easy_init = reinterpret_cast<decltype(l.curl.easy_init)>(sym("curl_easy_init"));
    l.curl.easy_setopt = reinterpret_cast<decltype(l.curl.easy_setopt)>(sym("curl_easy_setopt"));
    l.curl.easy_perform = reinterpret_cast<decltype(l.curl.easy_perform)>(sym("curl_easy_perform"));
    l.curl.easy_getinfo = reinterpret_cast<decltype(l.curl.easy_getinfo)>(sym("curl_easy_getinfo"));
    l.curl.easy_cleanup = reinterpret_cast<decltype(l.curl.easy_cleanup)>(sym("curl_easy_cleanup"));
    l.curl.easy_strerror =
        reinterpret_cast<decltype(l.curl.easy_strerror)>(sym("curl_easy_strerror"));
    l.curl.slist_append = reinterpret_cast<decltype(l.curl.slist_append)>(sym("curl_slist_append"));
    l.curl.slist_free_all =
        reinterpret_cast<decltype(l.curl.slist_free_all)>(sym("curl_slist_free_all"));
    if (!l.status.ok()) return l;
    if (CurlCode rc = l.curl.global_init(kGlobalDefault); rc != 0) {
      l.status = Errorf("http: libcurl unavailable: global init failed ({})", rc);
    }
    return l;
  }();
  return loaded;
}

bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  }
  return true;
}

// What one exchange collects from libcurl's callbacks.
struct Exchange {
  Response response;
  std::size_t max_body = 0;
  const Context* ctx = nullptr;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  const size_t room = x->max_body - std::min(x->max_body, x->response.body.size());
  if (len > room) {
    x->response.body.append(data, room);
    x->response.body_over_limit = true;
    return 0;  // Ends the exchange: nothing more is wanted.
  }
  x->response.body.append(data, len);
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts the headers of a new reply (after a 100 Continue,
  // for one): only the final reply's headers count.
  if (line.starts_with("HTTP/")) {
    x->response.headers.clear();
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  x->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return len;
}

int OnProgress(void* user, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  auto* x = static_cast<Exchange*>(user);
  return x->ctx->Done() ? 1 : 0;
}

}  // namespace

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFoldAscii(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::size_t> UnfitHeaderByte(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c > 0x7E) return i;
  }
  return std::nullopt;
}

Status Init() { return Load().status; }

Result<Response> Client::Do(const Context& ctx, const Request& request) const {
  TOLVIN_RETURN_IF_ERROR(ctx.Err());
  for (const auto& [name, value] : request.headers) {
    if (!ValidHeaderName(name) || UnfitHeaderByte(value)) {
      return Errorf("http: header {} holds a control or non-ASCII byte",
                    ValidHeaderName(name) ? name : std::string("name"));
    }
  }
  const Loaded& loaded = Load();
  TOLVIN_RETURN_IF_ERROR(loaded.status);
  const Curl& curl = loaded.curl;

  CurlHandle* h = curl.easy_init();
  if (!h) return Status("http: libcurl: could not create a handle");
  CurlSlist* headers = nullptr;
  // No "Expect: 100-continue" round trip before a body.
  headers = curl.slist_append(headers, "Expect:");
  for (const auto& [name, value] : request.headers) {
    headers = curl.slist_append(headers, fmt::format("{}: {}", name, value).c_str());
  }

  Exchange x;
  x.max_body = request.max_body;
  x.ctx = &ctx;
  char error[kErrorSize] = {};
  auto ms = [](Clock::Duration d) {
    return static_cast<long>(std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
  };
  // The context's deadline shortens the exchange's own time-out.
  Clock::Duration timeout = options_.timeout;
  if (auto deadline = ctx.Deadline()) {
    timeout = std::min(timeout, std::max(Clock::Duration(1), *deadline - ctx.clock().Now()));
  }

  curl.easy_setopt(h, kOptUrl, request.url.c_str());
  curl.easy_setopt(h, kOptProtocols, kProtoHttp | kProtoHttps);
  curl.easy_setopt(h, kOptFollowLocation, 0L);
  curl.easy_setopt(h, kOptSslVerifyPeer, 1L);
  curl.easy_setopt(h, kOptSslVerifyHost, 2L);
  curl.easy_setopt(h, kOptNoSignal, 1L);
  curl.easy_setopt(h, kOptTimeoutMs, ms(timeout));
  curl.easy_setopt(h, kOptConnectTimeoutMs, ms(std::min(timeout, options_.connect_timeout)));
  curl.easy_setopt(h, kOptErrorBuffer, error);
  curl.easy_setopt(h, kOptHttpHeader, headers);
  curl.easy_setopt(h, kOptWriteFunction, &OnBody);
  curl.easy_setopt(h, kOptWriteData, &x);
  curl.easy_setopt(h, kOptHeaderFunction, &OnHeader);
  curl.easy_setopt(h, kOptHeaderData, &x);
  curl.easy_setopt(h, kOptNoProgress, 0L);
  curl.easy_setopt(h, kOptXferInfoFunction, &OnProgress);
  curl.easy_setopt(h, kOptXferInfoData, &x);
  if (request.method == "POST") {
    curl.easy_setopt(h, kOptPost, 1L);
    curl.easy_setopt(h, kOptPostFieldSizeLarge, static_cast<std::int64_t>(request.body.size()));
    curl.easy_setopt(h, kOptPostFields, request.body.data());
  } else {
    curl.easy_setopt(h, kOptHttpGet, 1L);
  }

  CurlCode rc = curl.easy_perform(h);
  long status = 0;
  curl.easy_getinfo(h, kInfoResponseCode, &status);
  curl.easy_cleanup(h);
  curl.slist_free_all(headers);

  if (rc == kWriteError && x.response.body_over_limit) rc = 0;
  if (rc == kAbortedByCallback && ctx.Done()) return ctx.Err();
  if (rc != 0) {
    std::string reason = error[0] ? std::string(error) : std::string(curl.easy_strerror(rc));
    // The message reaches logs and health details; a password must not.
    return Errorf("http: {} {}: {}", request.method, RedactURL(request.url), reason);
  }
  x.response.status = static_cast<int>(status);
  return std::move(x.response);
}

}  // namespace tolvin::http
