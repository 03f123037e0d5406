#include "egress/cloud/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/http_server.h"
#include "testing/status_matchers.h"

namespace tolvin::cloud {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequest;
using ::testing::HasSubstr;

class ClientTest : public ::testing::Test {
 protected:
  // None of these tests is about time-outs: a slow or loaded machine (or
  // ThreadSanitizer) must not turn an answer into one.
  static constexpr auto kPatient = 10min;

  Client Make(std::string token, std::string base = "") {
    config::CloudConfig cfg;
    cfg.api_base_url = base.empty() ? server_.url() + "//" : base;
    Client c(cfg, std::make_shared<http::Client>(
                      http::Options{.timeout = kPatient, .connect_timeout = kPatient}));
    if (token != "<none>") c.SetTokenSource([token] { return token; });
    return c;
  }
  test::HttpServer server_;
};

TEST_F(ClientTest, FetchSendsBearerTokenAndReportsChanges) {
  const std::string body = R"({"updatedAt":"v2","privacy":{"mode":"off"}})";
  server_.Serve([body](const HttpRequest&) { return HttpReply{.status = 200, .body = body}; });
  Client c = Make("t o k");
  TOLVIN_ASSERT_OK_AND_ASSIGN(Fetched f, c.FetchConfig(Context::Background(), "v1"));
  EXPECT_TRUE(f.changed);
  EXPECT_EQ(f.bundle.hash, "v2");
  EXPECT_EQ(f.bundle.content, body);
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/v1/hooks/config");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer t o k");

  TOLVIN_ASSERT_OK_AND_ASSIGN(Fetched same, c.FetchConfig(Context::Background(), "v2"));
  EXPECT_FALSE(same.changed);
  EXPECT_EQ(same.bundle.content, "");
}

TEST_F(ClientTest, FetchFailures) {
  struct Case {
    std::string name;
    HttpReply reply;
    std::string error;
  };
  const std::string big(kMaxConfigBody - 18, ' ');
  const Case cases[] = {
      {"204", {.status = 204}, "cloud: config fetch: unexpected status 204"},
      {"401", {.status = 401}, "cloud: config fetch: unexpected status 401"},
      {"over 4 MiB",
       {.status = 200, .body = R"({"updatedAt":"v"})" + big + "  "},
       "cloud: config fetch: response body exceeds 4194304 bytes"},
      {"not json", {.status = 200, .body = "<html>"}, "cloud: config fetch: parse body: "},
      {"number",
       {.status = 200, .body = R"({"updatedAt":5})"},
       "cloud: config fetch: parse body: "},
      {"array", {.status = 200, .body = "[]"}, "cloud: config fetch: parse body: "},
      {"versionless",
       {.status = 200, .body = R"({"updatedAt":""})"},
       "cloud: config fetch: response has empty updatedAt (versionless body)"},
      {"reset", {.action = HttpReply::Action::kReset}, "cloud: config fetch: http: GET "},
  };
  // The server's scripts own what they answer with, and each case waits for
  // its answer to be out: the server's threads read nothing of this body.
  Client c = Make("tok");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.Serve([reply = k.reply](const HttpRequest&) { return reply; });
    EXPECT_THAT(c.FetchConfig(Context::Background(), ""), test::StatusIs(HasSubstr(k.error)));
    server_.WaitIdle();
  }
  // Exactly 4 MiB of valid JSON is accepted.
  server_.Serve([body = R"({"updatedAt":"v"})" + big + " "](const HttpRequest&) {
    return HttpReply{.status = 200, .body = body};
  });
  TOLVIN_ASSERT_OK_AND_ASSIGN(Fetched f, c.FetchConfig(Context::Background(), ""));
  EXPECT_EQ(f.bundle.content.size(), kMaxConfigBody);
  server_.WaitIdle();
}

TEST_F(ClientTest, TokenProblemsSendNothing) {
  Client none = Make("<none>");
  EXPECT_FALSE(none.Configured());
  TOLVIN_ASSERT_OK_AND_ASSIGN(Fetched f, none.FetchConfig(Context::Background(), "v"));
  EXPECT_FALSE(f.changed);
  EXPECT_EQ(none.CheckToken(Context::Background()),
            std::make_pair(TokenVerdict::kUnknown, std::string("no org token provisioned")));
  EXPECT_FALSE(Make("").Configured());
  EXPECT_TRUE(Make("tok").Configured());

  Client bom = Make("\xEF\xBB\xBFs3cr3t");
  EXPECT_THAT(
      bom.FetchConfig(Context::Background(), ""),
      test::StatusIs(
          "cloud: config fetch: org token is not a valid HTTP header value (non-ASCII/control "
          "byte at offset 0) — re-provision with `tolvin auth set --token …`; the stored token "
          "likely has a BOM/encoding artifact"));
  EXPECT_EQ(bom.CheckToken(Context::Background()),
            std::make_pair(TokenVerdict::kRejected,
                           std::string("token malformed — not a valid HTTP header value "
                                       "(non-ASCII/control byte at offset 0); re-provision with "
                                       "`tolvin auth set --token …`")));
  Client crlf = Make("s3cr3t\r\nX: y");
  EXPECT_THAT(crlf.FetchConfig(Context::Background(), ""), test::StatusIs(HasSubstr("offset 6")));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ClientTest, CheckTokenVerdicts) {
  struct Case {
    HttpReply reply;
    TokenVerdict verdict;
    std::string message;
  };
  const Case cases[] = {
      {{.status = 200, .body = std::string(1 << 20, 'x')},
       TokenVerdict::kAccepted,
       "token accepted"},
      {{.status = 204}, TokenVerdict::kAccepted, "token accepted"},
      {{.status = 401}, TokenVerdict::kRejected, "token rejected (HTTP 401)"},
      {{.status = 403}, TokenVerdict::kRejected, "token rejected (HTTP 403)"},
      {{.status = 500}, TokenVerdict::kUnknown, "unexpected status (HTTP 500)"},
      {{.status = 302, .headers = {{"Location", "http://127.0.0.1:1/"}}},
       TokenVerdict::kUnknown,
       "unexpected status (HTTP 302)"},
      {{.action = HttpReply::Action::kReset}, TokenVerdict::kUnknown, "control plane unreachable"},
  };
  Client c = Make("tok");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    server_.Serve([reply = k.reply](const HttpRequest&) { return reply; });
    EXPECT_EQ(c.CheckToken(Context::Background()), std::make_pair(k.verdict, k.message));
    server_.WaitIdle();
    EXPECT_EQ(server_.Requests().back().Header("Authorization"), "Bearer tok");
  }
  Client bad_base = Make("tok", "ftp://example.com");
  EXPECT_EQ(bad_base.CheckToken(Context::Background()).second, "could not build probe request");
  EXPECT_THAT(bad_base.FetchConfig(Context::Background(), ""),
              test::StatusIs(HasSubstr("cloud: config fetch: build request: ")));
}

TEST(ClientConfigTest, BasesAndSettings) {
  config::CloudConfig cfg;
  cfg.api_base_url = "https://api.example.com///";
  cfg.logs_url = "https://ingest.example.com/";
  cfg.compression = "Gzip";
  cfg.work_email = "a@b.co";
  Client c(cfg);
  EXPECT_EQ(c.APIBase(), "https://api.example.com");
  EXPECT_EQ(c.LogsIngestURL(), "https://ingest.example.com/v1/logs");
  EXPECT_EQ(c.Compression(), "Gzip");
  EXPECT_EQ(c.WorkEmail(), "a@b.co");
  cfg.api_base_url = "///";
  cfg.logs_url = "";
  Client d(cfg);
  EXPECT_EQ(d.APIBase(), config::kDefaultAPIBaseURL);
  EXPECT_EQ(d.LogsIngestURL(), std::string(config::kDefaultLogsBaseURL) + "/v1/logs");
  EXPECT_EQ(config::CloudConfig{}.Timeout(), std::chrono::seconds(10));
  config::CloudConfig thirty;
  thirty.timeout_seconds = 30;
  EXPECT_EQ(thirty.Timeout(), std::chrono::seconds(30));
}

}  // namespace
}  // namespace tolvin::cloud
