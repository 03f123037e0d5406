#include "platform/http/http.h"

#include <stdlib.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/http_server.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::http {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequest;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(HttpClientTest, PostCarriesBodyAndHeadersAndReadsTheReply) {
  test::HttpServer server;
  server.Serve([](const HttpRequest&) {
    return HttpReply{.status = 201, .headers = {{"Retry-After", " 7 "}}, .body = "done"};
  });
  Client client;
  std::string body("a\0b\xff", 4);
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Response r,
      client.Do(Context::Background(),
                {.method = "POST",
                 .url = server.url() + "/v1/logs",
                 .headers = {{"Content-Type", "application/x-protobuf"}, {"X-Token", "t o k"}},
                 .body = body}));
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "done");
  EXPECT_EQ(r.Header("retry-after"), "7");
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/logs");
  EXPECT_EQ(reqs[0].body, body);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-protobuf");
  EXPECT_EQ(reqs[0].Header("X-Token"), "t o k");
  EXPECT_FALSE(reqs[0].Header("Expect"));
}

TEST(HttpClientTest, RedirectIsReturnedNotFollowed) {
  test::HttpServer elsewhere;
  test::HttpServer server;
  server.Serve([&](const HttpRequest&) {
    return HttpReply{.status = 307, .headers = {{"Location", elsewhere.url() + "/steal"}}};
  });
  Client client;
  TOLVIN_ASSERT_OK_AND_ASSIGN(Response r,
                              client.Do(Context::Background(), {.method = "POST",
                                                                .url = server.url() + "/v1/logs",
                                                                .headers = {{"X-Token", "secret"}},
                                                                .body = "x"}));
  EXPECT_EQ(r.status, 307);
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST(HttpClientTest, UnfitHeaderValuesAreNeverSent) {
  test::HttpServer server;
  Client client;
  const std::string bad[] = {"tok\r\nX-Injected: y",
                             "tok\n",
                             std::string("t\0k", 3),
                             "\xEF\xBB\xBFtok",
                             "caf\xC3\xA9",
                             "tab\there",
                             "del\x7F"};
  for (const std::string& v : bad) {
    SCOPED_TRACE(testing::PrintToString(v));
    auto r = client.Do(Context::Background(),
                       {.url = server.url() + "/", .headers = {{"X-Veyl-Token", v}}});
    EXPECT_THAT(r, test::StatusIs("http: header X-Veyl-Token holds a control or non-ASCII byte"));
  }
  EXPECT_THAT(
      client.Do(Context::Background(), {.url = server.url() + "/", .headers = {{"Bad Name", "v"}}}),
      test::StatusIs(HasSubstr("holds a control")));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(UnfitHeaderByte("\xEF\xBB\xBFtok"), 0u);
  EXPECT_EQ(UnfitHeaderByte("ok ~"), std::nullopt);
  EXPECT_EQ(UnfitHeaderByte("ab\x1f"), 2u);
}

TEST(HttpClientTest, BodyOverTheLimitEndsTheExchangeKeepingTheStatus) {
  test::HttpServer server;
  server.Serve([](const HttpRequest&) {
    return HttpReply{.status = 200, .body = std::string(100000, 'x')};
  });
  Client client;
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Response r, client.Do(Context::Background(), {.url = server.url() + "/", .max_body = 10}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::string(10, 'x'));
  EXPECT_TRUE(r.body_over_limit);
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Response whole,
      client.Do(Context::Background(), {.url = server.url() + "/", .max_body = 100000}));
  EXPECT_FALSE(whole.body_over_limit);
  EXPECT_EQ(whole.body.size(), 100000u);
}

TEST(HttpClientTest, TransportFailures) {
  test::HttpServer server;
  server.Serve([](const HttpRequest& r) {
    return HttpReply{.action = r.target == "/reset" ? HttpReply::Action::kReset
                                                    : HttpReply::Action::kHang};
  });
  Client client({.timeout = 300ms});
  EXPECT_THAT(client.Do(Context::Background(), {.url = server.url() + "/reset"}),
              test::StatusIs(HasSubstr("http: GET " + server.url() + "/reset: ")));
  EXPECT_THAT(client.Do(Context::Background(), {.url = server.url() + "/hang"}),
              test::StatusIs(HasSubstr("http: GET " + server.url() + "/hang: ")));

  // Cancelling the context ends a request that would otherwise wait long.
  Client patient({.timeout = 10min});
  Context ctx = Context::Background().WithCancel();
  std::jthread cancel([&] {
    test::WaitFor([&] { return server.Requests().size() == 3; });
    ctx.Cancel();
  });
  auto r = patient.Do(ctx, {.url = server.url() + "/hang"});
  EXPECT_TRUE(r.status().Is(ErrCanceled)) << r.status().message();

  // Nothing listens on a closed port.
  int port;
  {
    test::HttpServer gone;
    port = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
  }
  EXPECT_THAT(
      client.Do(Context::Background(), {.url = "http://127.0.0.1:" + std::to_string(port) + "/"}),
      test::StatusIs(HasSubstr("http: GET")));
}

TEST(HttpClientTest, ProxyVariablesAreHonoured) {
  test::HttpServer proxy;
  proxy.Serve([](const HttpRequest&) { return HttpReply{.status = 204}; });
  ASSERT_EQ(setenv("http_proxy", proxy.url().c_str(), 1), 0);
  Client client;
  auto r =
      client.Do(Context::Background(), {.url = "http://control-plane.invalid/v1/hooks/config"});
  unsetenv("http_proxy");
  TOLVIN_ASSERT_OK(r.status());
  EXPECT_EQ(r->status, 204);
  auto reqs = proxy.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "http://control-plane.invalid/v1/hooks/config");
}

TEST(HttpClientTest, OtherSchemesAreRefused) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "secret");
  Client client;
  EXPECT_THAT(client.Do(Context::Background(), {.url = "file://" + (dir / "f").string()}),
              test::StatusIs(HasSubstr("http: GET file://")));
}

}  // namespace
}  // namespace tolvin::http
