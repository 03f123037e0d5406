#include "egress/veylsink/veylsink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/http_server.h"
#include "testing/status_matchers.h"

namespace tolvin::veylsink {
namespace {

using namespace std::chrono_literals;
using delivery::TerminalClass;
using delivery::Verdict;
using test::HttpReply;
using test::HttpRequest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// An export response whose partial-success part rejects `n` records.
std::string PartialReply(int n, std::string_view message) {
  std::string inner;
  inner += '\x08';
  inner += static_cast<char>(n);
  inner += '\x12';
  inner += static_cast<char>(message.size());
  inner += message;
  return std::string("\x0a") + static_cast<char>(inner.size()) + inner;
}

class VeylSinkTest : public ::testing::Test {
 protected:
  VeylSink Sink(std::string token = "tok", std::string compression = "") {
    return VeylSink({.endpoint = server_.url() + "/v1/logs",
                     .token = [token] { return token; },
                     .compressor = CompressorFor(compression),
                     .work_email = [this] { return work_email_; },
                     .client = std::make_shared<http::Client>(http::Options{.timeout = 2s}),
                     .logger = logger_,
                     .clock = clock_});
  }
  std::vector<std::string> Lines() { return out_->Lines(); }

  test::HttpServer server_;
  test::FakeClock clock_;
  std::string work_email_ = "dev@example.com";
  std::shared_ptr<log::MemoryWriter> out_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, out_, clock_);
};

TEST_F(VeylSinkTest, PostsGzippedPayloadWithExactHeaders) {
  server_.Serve([](const HttpRequest&) { return HttpReply{.status = 204}; });
  VeylSink sink = Sink();
  const std::string payload = "\x0a\x03\x01\x02\x03 protobuf bytes";
  auto out = sink.Deliver(
      Context::Background(),
      {.payload = payload,
       .identity = {.user_email = " user@example.com ", .git_email = "Dev <git@example.com>"}});
  EXPECT_EQ(out.result, Verdict::kOk);
  EXPECT_THAT(Lines(), IsEmpty());
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const HttpRequest& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/logs");
  EXPECT_EQ(test::Gunzip(r.body), payload);
  EXPECT_EQ(r.Header("Content-Type"), "application/x-protobuf");
  EXPECT_EQ(r.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(r.Header("X-Veyl-Token"), "tok");
  EXPECT_EQ(r.Header("X-Veyl-Work-Email"), "dev@example.com");
  EXPECT_EQ(r.Header("X-Veyl-User-Email"), "user@example.com");
  EXPECT_FALSE(r.Header("X-Veyl-Git-Email"));  // A display name in front.
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
}

TEST_F(VeylSinkTest, CompressionSettings) {
  struct Case {
    std::string compression;
    bool gzip;
  };
  const Case cases[] = {{"", true},      {"gzip", true},      {"Gzip", true}, {"gzpi", true},
                        {"none", false}, {"identity", false}, {"off", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression);
    VeylSink sink = Sink("tok", c.compression);
    EXPECT_EQ(sink.Deliver(Context::Background(), {.payload = "raw"}).result, Verdict::kOk);
    HttpRequest r = server_.Requests().back();
    EXPECT_EQ(r.Header("Content-Encoding").has_value(), c.gzip);
    EXPECT_EQ(c.gzip ? test::Gunzip(r.body) : r.body, "raw");
  }
}

TEST_F(VeylSinkTest, RepliesMapToOutcomes) {
  clock_.SetWall(std::chrono::system_clock::from_time_t(1700000000));  // 2023-11-14 22:13:20 UTC
  struct Case {
    std::string name;
    HttpReply reply;
    Verdict verdict;
    Clock::Duration retry_after = 0s;
    TerminalClass cls = TerminalClass::kNone;
    std::string log = "";
  };
  const Case cases[] = {
      {"200", {.status = 200}, Verdict::kOk},
      {"204", {.status = 204}, Verdict::kOk},
      {"400",
       {.status = 400},
       Verdict::kFail,
       0s,
       TerminalClass::kShape,
       R"("msg":"egress: veyl sink delivery not accepted","endpoint":"URL","status":400,"class":"shape")"},
      {"422", {.status = 422}, Verdict::kFail, 0s, TerminalClass::kShape},
      {"401",
       {.status = 401},
       Verdict::kFail,
       0s,
       TerminalClass::kAuth,
       R"("status":401,"class":"auth")"},
      {"403", {.status = 403}, Verdict::kFail, 0s, TerminalClass::kAuth},
      {"413",
       {.status = 413},
       Verdict::kFail,
       0s,
       TerminalClass::kOversized,
       R"("status":413,"class":"oversized")"},
      {"404",
       {.status = 404},
       Verdict::kFail,
       0s,
       TerminalClass::kNone,
       R"("status":404,"class":"")"},
      {"302", {.status = 302, .headers = {{"Location", "http://127.0.0.1:1/"}}}, Verdict::kFail},
      {"429 bare", {.status = 429}, Verdict::kRetry},
      {"429 seconds",
       {.status = 429, .headers = {{"Retry-After", "120"}}},
       Verdict::kRetry,
       120s,
       TerminalClass::kNone,
       R"("msg":"egress: veyl sink asked to back off","endpoint":"URL","status":429,"retry_after":"2m0s")"},
      {"503 date",
       {.status = 503, .headers = {{"Retry-After", "Tue, 14 Nov 2023 22:15:20 GMT"}}},
       Verdict::kRetry,
       120s},
      {"503 past",
       {.status = 503, .headers = {{"Retry-After", "Tue, 14 Nov 2023 22:00:00 GMT"}}},
       Verdict::kRetry},
      {"503 garbage", {.status = 503, .headers = {{"Retry-After", "soon"}}}, Verdict::kRetry},
      {"500", {.status = 500}, Verdict::kRetry},
      {"502", {.status = 502}, Verdict::kRetry},
      {"504", {.status = 504, .headers = {{"Retry-After", "7"}}}, Verdict::kRetry, 7s},
      // One reply must not hold delivery for longer than the driver's
      // longest backoff.
      {"429 huge seconds",
       {.status = 429, .headers = {{"Retry-After", "99999999"}}},
       Verdict::kRetry,
       15min,
       TerminalClass::kNone,
       R"("status":429,"retry_after":"15m0s","capped":true})"},
      {"503 far date",
       {.status = 503, .headers = {{"Retry-After", "Fri, 01 Jan 2100 00:00:00 GMT"}}},
       Verdict::kRetry,
       15min,
       TerminalClass::kNone,
       R"("retry_after":"15m0s","capped":true})"},
      {"429 past any clock",
       {.status = 429, .headers = {{"Retry-After", std::string(40, '9')}}},
       Verdict::kRetry,
       15min},
      {"429 at the cap",
       {.status = 429, .headers = {{"Retry-After", "900"}}},
       Verdict::kRetry,
       15min,
       TerminalClass::kNone,
       R"("retry_after":"15m0s"})"},
      {"reset",
       {.action = HttpReply::Action::kReset},
       Verdict::kRetry,
       0s,
       TerminalClass::kNone,
       R"("msg":"egress: veyl sink request failed","endpoint":"URL","error":"http: POST URL: )"},
      {"time-out",
       {.action = HttpReply::Action::kHang},
       Verdict::kRetry,
       0s,
       TerminalClass::kNone,
       R"("msg":"egress: veyl sink request failed")"},
  };
  const std::string url = server_.url() + "/v1/logs";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Serve([&c](const HttpRequest&) { return c.reply; });
    size_t before = Lines().size();
    VeylSink sink = Sink();
    auto out = sink.Deliver(Context::Background(), {.payload = "p"});
    EXPECT_EQ(out.result, c.verdict);
    EXPECT_EQ(out.retry_after, c.retry_after);
    EXPECT_EQ(out.terminal_class, c.cls);
    auto lines = Lines();
    if (c.verdict == Verdict::kOk || (c.verdict == Verdict::kRetry && c.retry_after == 0s &&
                                      c.reply.action == HttpReply::Action::kReply)) {
      EXPECT_EQ(lines.size(), before) << lines.back();
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      std::string want = c.log;
      for (size_t at; (at = want.find("URL")) != std::string::npos;) want.replace(at, 3, url);
      EXPECT_THAT(lines.back(), HasSubstr(want));
      EXPECT_THAT(lines.back(), Not(HasSubstr("tok")));
    }
  }
}

TEST_F(VeylSinkTest, PartialSuccessIsOkAndWarnsWithTheCountAndMessage) {
  server_.Serve(
      [](const HttpRequest&) { return HttpReply{.status = 200, .body = PartialReply(3, "bad")}; });
  VeylSink sink = Sink();
  EXPECT_EQ(sink.Deliver(Context::Background(), {.payload = "p"}).result, Verdict::kOk);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(
      lines[0],
      HasSubstr(
          R"x("level":"WARN","msg":"egress: veyl sink partial success (records rejected)")x"));
  EXPECT_THAT(lines[0], HasSubstr(R"("rejected_log_records":3,"error_message":"bad")"));

  // A zero count, a malformed reply or an oversized one: ok and quiet.
  for (std::string body :
       {PartialReply(0, "x"), std::string("\x0a\x7f\x08"), std::string(100000, '\x0a')}) {
    server_.Serve([body](const HttpRequest&) { return HttpReply{.status = 200, .body = body}; });
    EXPECT_EQ(sink.Deliver(Context::Background(), {.payload = "p"}).result, Verdict::kOk);
  }
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(VeylSinkTest, EndpointPasswordIsNeverLogged) {
  std::string endpoint = server_.url() + "/v1/logs";
  endpoint.insert(endpoint.find("//") + 2, "user:PASS@");
  const HttpReply replies[] = {{.status = 400},
                               {.status = 429, .headers = {{"Retry-After", "5"}}},
                               {.action = HttpReply::Action::kReset}};
  for (const HttpReply& reply : replies) {
    server_.Serve([&reply](const HttpRequest&) { return reply; });
    VeylSink sink({.endpoint = endpoint,
                   .token = [] { return std::string("tok"); },
                   .client = std::make_shared<http::Client>(http::Options{.timeout = 2s}),
                   .logger = logger_,
                   .clock = clock_});
    (void)sink.Deliver(Context::Background(), {.payload = "p"});
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_THAT(line, HasSubstr(R"("endpoint":"http://***@127.0.0.1:)"));
    EXPECT_THAT(line, Not(HasSubstr("PASS")));
  }
  EXPECT_THAT(lines[2], HasSubstr(R"("error":"http: POST http://***@127.0.0.1:)"));
}

TEST_F(VeylSinkTest, UnfitTokenIsNeverSentNorLogged) {
  for (std::string token : {std::string("s3cr3t\r\nX-Injected: y"),
                            std::string("\xEF\xBB\xBFs3cr3t"), std::string("s\0cr3t", 6)}) {
    VeylSink sink = Sink(token);
    auto out = sink.Deliver(Context::Background(), {.payload = "p"});
    EXPECT_EQ(out.result, Verdict::kFail);
    EXPECT_EQ(out.terminal_class, TerminalClass::kNone);
  }
  EXPECT_TRUE(server_.Requests().empty());
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr(R"("msg":"egress: veyl sink request build failed")"));
  EXPECT_THAT(lines[0], HasSubstr("offset 6"));
  EXPECT_THAT(lines[1], HasSubstr("offset 0"));
  for (const std::string& l : lines) EXPECT_THAT(l, Not(HasSubstr("cr3t")));

  // A token with a space is fit and goes as it is.
  VeylSink spaced = Sink("t o k");
  EXPECT_EQ(spaced.Deliver(Context::Background(), {.payload = "p"}).result, Verdict::kOk);
  EXPECT_EQ(server_.Requests().back().Header("X-Veyl-Token"), "t o k");
  EXPECT_EQ(server_.Requests().back().HeaderCount("X-Injected"), 0);
}

TEST_F(VeylSinkTest, EmailHeadersOnlyForBareAddresses) {
  struct Case {
    std::string in;
    std::optional<std::string> header;
  };
  const Case cases[] = {{"a@b.co", "a@b.co"},
                        {"  a.b+c@d.example \t", "a.b+c@d.example"},
                        {"Dev <a@b.co>", std::nullopt},
                        {"<a@b.co>", std::nullopt},
                        {"a b@c.co", std::nullopt},
                        {"a@b.co, c@d.co", std::nullopt},
                        {"a@b.co\r\nX-Injected: y", std::nullopt},
                        {"a@b.co\nX: y", std::nullopt},
                        {"\"a b\"@c.co", std::nullopt},
                        {"a..b@c.co", std::nullopt},
                        {"j\xC3\xBCrgen@b.co", std::nullopt},
                        {"", std::nullopt},
                        {"a@b@c.co", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(BareAddress(c.in), c.header);
    work_email_ = c.in;
    VeylSink sink = Sink();
    EXPECT_EQ(sink.Deliver(Context::Background(), {.payload = "p"}).result, Verdict::kOk);
    HttpRequest r = server_.Requests().back();
    EXPECT_EQ(r.Header("X-Veyl-Work-Email"), c.header);
    EXPECT_EQ(r.HeaderCount("X-Injected") + r.HeaderCount("X"), 0);
  }
}

TEST_F(VeylSinkTest, ValidateNeedsEndpointAndToken) {
  TOLVIN_EXPECT_OK(Sink("tok").Validate(Context::Background()));
  EXPECT_THAT(Sink("").Validate(Context::Background()),
              test::StatusIs("egress: veyl sink requires an X-Veyl-Token (device not enrolled?)"));
  VeylSink no_fn({.endpoint = "http://x/v1/logs"});
  EXPECT_THAT(no_fn.Validate(Context::Background()), test::StatusIs(HasSubstr("X-Veyl-Token")));
  VeylSink no_endpoint({.token = [] { return std::string("t"); }});
  EXPECT_THAT(no_endpoint.Validate(Context::Background()),
              test::StatusIs("egress: veyl sink endpoint is empty"));
}

TEST(RetryAfterTest, Forms) {
  const auto now =
      std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    std::string in;
    Clock::Duration want;
  };
  const Case cases[] = {
      {"120", 120s},
      {" 120 ", 120s},
      {"0", 0s},
      {"-5", 0s},
      {"+5", 5s},
      {"99999999999999999999999", Clock::Duration::max()},
      {"Sun, 06 Nov 1994 08:51:37 GMT", 120s},
      {"Sunday, 06-Nov-94 08:51:37 GMT", 120s},
      {"Sun Nov  6 08:51:37 1994", 120s},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0s},
      {"Sun, 06 Nov 1994 08:40:00 GMT", 0s},
      {"Sun, 06 Nov 1994 08:51:37 GMT trailing", 0s},
      {"1.5", 0s},
      {"", 0s},
      {"soon", 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ParseRetryAfter(c.in, now), c.want);
  }
}

class FailingEncoder final : public otlp::Encoder {
 public:
  Result<std::string> Encode(std::span<const eventpb::v1::Event* const>) const override {
    return Status("marshal otlp-logs protobuf: broken");
  }
  std::string_view Format() const override { return "otlp-logs-proto"; }
};

TEST_F(VeylSinkTest, DeliverEventSendsOneEventOnce) {
  server_.Serve([](const HttpRequest&) { return HttpReply{.status = 503}; });
  VeylSink sink = Sink();
  eventpb::v1::Event event;
  event.set_event_name(eventpb::v1::EVENT_NAME_DEVICE_HEALTH);
  auto [verdict, err] =
      DeliverEvent(Context::Background(), otlp::OTLPLogsProtoEncoder(), sink, event);
  EXPECT_EQ(verdict, Verdict::kRetry);
  TOLVIN_EXPECT_OK(err);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_FALSE(server_.Requests()[0].Header("X-Veyl-User-Email"));

  auto [failed, why] = DeliverEvent(Context::Background(), FailingEncoder(), sink, event);
  EXPECT_EQ(failed, Verdict::kFail);
  EXPECT_THAT(why, test::StatusIs("marshal otlp-logs protobuf: broken"));
  EXPECT_EQ(server_.Requests().size(), 1u);
}

}  // namespace
}  // namespace tolvin::veylsink
