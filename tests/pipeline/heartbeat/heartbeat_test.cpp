#include "pipeline/heartbeat/heartbeat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "egress/veylsink/veylsink.h"
#include "testing/fake_clock.h"
#include "testing/http_server.h"
#include "testing/status_matchers.h"

namespace tolvin::heartbeat {
namespace {

using namespace std::chrono_literals;
using healthreport::Check;
using healthreport::Report;

Clock::WallTime At(std::string_view text) { return *ParseRFC3339Nano(text); }

TEST(EventTest, SeverityFollowsTheStatus) {
  struct Case {
    std::string status;
    int number;
    std::string text;
  };
  const Case cases[] = {
      {"ok", 9, "INFO"}, {"warning", 13, "WARN"}, {"critical", 17, "ERROR"}, {"bogus", 9, "INFO"}};
  for (const Case& c : cases) {
    v1::Event ev = Event(At("2026-03-01T10:00:00Z"), v1::RUN_MODE_SERVICE, v1::INSTALL_TIER_USER,
                         Report{.status = c.status});
    EXPECT_EQ(ev.envelope().severity_number(), c.number) << c.status;
    EXPECT_EQ(ev.envelope().severity_text(), c.text) << c.status;
    EXPECT_EQ(ev.attributes().device_health().status(), c.status);
  }
}

TEST(EventTest, CondensesTheReport) {
  Report r{.status = "critical",
           .checks = {{.name = "a", .status = "pass", .detail = "secret detail", .age_ns = 1999999},
                      {.name = "b", .status = "warn"},
                      {.name = "c", .status = "warn", .age_ns = -1999999},
                      {.name = "d", .status = "fail"},
                      {.name = "e", .status = "PASS"}},
           .privacy = true,
           .privacy_org_enforced = true,
           .device = {.version = "1.2.3",
                      .platform = "linux/amd64",
                      .arch = "amd64",
                      .os_version = "6.1",
                      .device_id = "dev-1"},
           .tool_versions = {{"claude", "1.0"}},
           .generated_at = "2026-03-01T09:59:59.5Z"};
  const Clock::WallTime sent = At("2026-03-01T10:00:00Z");
  v1::Event ev = Event(sent, v1::RUN_MODE_SUPERVISED, v1::INSTALL_TIER_MANAGED, r);
  EXPECT_EQ(ev.event_name(), v1::EVENT_NAME_DEVICE_HEALTH);
  EXPECT_EQ(ev.envelope().timestamp_unix_nano(), UnixNanos(At("2026-03-01T09:59:59.5Z")));
  EXPECT_EQ(ev.envelope().observed_timestamp_unix_nano(), UnixNanos(sent));
  EXPECT_TRUE(ev.envelope().trace_id().empty());
  EXPECT_EQ(ev.resource().service_name(), "tolvin");
  EXPECT_EQ(ev.resource().service_version(), "1.2.3");
  EXPECT_EQ(ev.resource().device_id(), "dev-1");
  EXPECT_EQ(ev.resource().run_mode(), v1::RUN_MODE_SUPERVISED);
  EXPECT_EQ(ev.resource().install_tier(), v1::INSTALL_TIER_MANAGED);
  EXPECT_TRUE(ev.resource().tenant_slug().empty());
  EXPECT_TRUE(ev.resource().schema_version().empty());
  EXPECT_FALSE(ev.has_body());
  EXPECT_FALSE(ev.attributes().has_common());
  const v1::DeviceHealth& dh = ev.attributes().device_health();
  EXPECT_EQ(dh.pass_count(), 1);
  EXPECT_EQ(dh.warn_count(), 2);
  EXPECT_EQ(dh.fail_count(), 1);
  ASSERT_EQ(dh.checks_size(), 5);
  EXPECT_EQ(dh.checks(0).name(), "a");
  EXPECT_EQ(dh.checks(0).age_ms(), 1);
  EXPECT_EQ(dh.checks(2).age_ms(), -1);
  EXPECT_TRUE(dh.privacy());
  EXPECT_TRUE(dh.privacy_org_enforced());
  EXPECT_EQ(dh.platform(), "linux/amd64");
  EXPECT_EQ(dh.arch(), "amd64");
  EXPECT_EQ(dh.os_version(), "6.1");
  ASSERT_EQ(dh.tool_versions_size(), 1);
  EXPECT_EQ(dh.tool_versions(0).slug(), "claude");
  EXPECT_EQ(dh.installed_at_unix_nano(), 0);  // The zero time is not sent.
  EXPECT_EQ(dh.queue_depth(), 0);
  EXPECT_EQ(dh.spool_dropped_by_reason_size(), 0);
  EXPECT_EQ(ev.SerializeAsString().find("secret detail"), std::string::npos);
}

TEST(EventTest, QueueAndTimes) {
  Report r{.status = "ok"};
  r.device.installed_at = "2026-01-01T00:00:00Z";
  r.queue =
      healthreport::Queue{.depth = (std::int64_t{1} << 32) + 5,
                          .in_flight = 0xFFFFFFFF,
                          .undelivered_evicted = std::int64_t{1} << 40,
                          .event_counter = 7,
                          .spool_dropped = 3,
                          .spool_dropped_by_reason = {{"cap_evicted", 0}, {"hook_timeout", 3}},
                          .spool_lock_retries = 2};
  const Clock::WallTime sent = At("2026-03-01T10:00:00Z");
  v1::Event ev = Event(sent, v1::RUN_MODE_SERVICE, v1::INSTALL_TIER_USER, r);
  // The report's zero time stamps the event with the send time.
  EXPECT_EQ(ev.envelope().timestamp_unix_nano(), UnixNanos(sent));
  EXPECT_EQ(ev.envelope().observed_timestamp_unix_nano(), UnixNanos(sent));
  const v1::DeviceHealth& dh = ev.attributes().device_health();
  EXPECT_EQ(dh.installed_at_unix_nano(), UnixNanos(At("2026-01-01T00:00:00Z")));
  EXPECT_EQ(dh.queue_depth(), 5);
  EXPECT_EQ(dh.queue_in_flight(), -1);
  EXPECT_EQ(dh.undelivered_evicted(), std::int64_t{1} << 40);
  EXPECT_EQ(dh.event_counter(), 7u);
  EXPECT_EQ(dh.spool_dropped(), 3);
  EXPECT_EQ(dh.spool_lock_retries(), 2);
  ASSERT_EQ(dh.spool_dropped_by_reason_size(), 1);
  EXPECT_EQ(dh.spool_dropped_by_reason().at("hook_timeout"), 3);
}

class SenderTest : public ::testing::Test {
 protected:
  Sender MakeSender() {
    auto sink = std::make_shared<veylsink::VeylSink>(
        veylsink::Options{.endpoint = server_.url() + "/v1/logs",
                          .token = [] { return std::string("device-token"); },
                          .compressor = veylsink::CompressorFor(""),
                          .work_email = [] { return std::string("dev@example.com"); },
                          .client = std::make_shared<http::Client>(http::Options{.timeout = 10s})});
    return Sender({.encoder = std::make_shared<otlp::OTLPLogsProtoEncoder>(),
                   .sink = sink,
                   .run_mode = v1::RUN_MODE_SERVICE,
                   .install_tier = v1::INSTALL_TIER_USER,
                   .clock = clock_});
  }
  test::HttpServer server_;
  test::FakeClock clock_;
};

TEST_F(SenderTest, ReachesTheControlPlane) {
  server_.Serve([](const test::HttpRequest&) { return test::HttpReply{.status = 200}; });
  Report r{.status = "warning",
           .checks = {{.name = "git", .status = "warn", .detail = "x"}},
           .device = {.version = "1.0.0", .device_id = "dev-1"}};
  TOLVIN_ASSERT_OK(MakeSender().Send(Context::Background(), r));
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const test::HttpRequest& req = reqs[0];
  EXPECT_EQ(req.target, "/v1/logs");
  EXPECT_EQ(req.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(req.Header("X-Veyl-Token"), "device-token");
  EXPECT_EQ(req.Header("X-Veyl-Work-Email"), "dev@example.com");
  EXPECT_FALSE(req.Header("X-Veyl-User-Email"));
  EXPECT_FALSE(req.Header("X-Veyl-Git-Email"));
  otlp::logspb::LogsData doc;
  ASSERT_TRUE(doc.ParseFromString(test::Gunzip(req.body)));
  ASSERT_EQ(doc.resource_logs_size(), 1);
  ASSERT_EQ(doc.resource_logs(0).scope_logs_size(), 1);
  ASSERT_EQ(doc.resource_logs(0).scope_logs(0).log_records_size(), 1);
  const auto& rec = doc.resource_logs(0).scope_logs(0).log_records(0);
  EXPECT_EQ(rec.event_name(), "tolvin.device.health");
  EXPECT_EQ(static_cast<int>(rec.severity_number()), 13);
  EXPECT_EQ(rec.severity_text(), "WARN");
  EXPECT_FALSE(rec.has_body());
}

TEST_F(SenderTest, DeliveryFailuresAreErrors) {
  struct Case {
    int status;
    std::string want;
  };
  const Case cases[] = {{503, "heartbeat: delivery retry"}, {400, "heartbeat: delivery fail"}};
  for (const Case& c : cases) {
    server_.Serve([&c](const test::HttpRequest&) { return test::HttpReply{.status = c.status}; });
    Status s = MakeSender().Send(Context::Background(), Report{.status = "ok"});
    EXPECT_EQ(s.message(), c.want);
  }
}

}  // namespace
}  // namespace tolvin::heartbeat
