// What the control plane receives, decoded by an independent OTLP
// implementation (@opentelemetry/otlp-transformer under node): the gzipped
// body the sink posts must decode to every record the encoder wrote.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "egress/veylsink/veylsink.h"
#include "testing/http_server.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::veylsink {
namespace {

namespace v1 = ::tolvin::eventpb::v1;

std::vector<std::string> Decode(const std::string& body) {
  test::TempDir dir;
  test::WriteFile(dir / "body.bin", body);
  test::RunOptions options;
  options.args = {TOLVIN_SOURCE_DIR "/tests/egress/otlp/interop/decode.js", TOLVIN_OTLP_NPM_DIR,
                  (dir / "body.bin").string()};
  options.timeout = std::chrono::milliseconds(60000);
  test::RunResult run = test::Run(TOLVIN_NODE, options);
  EXPECT_EQ(run.exit_code, 0) << "node failed (is the npm fixture installed?): " << run.err;
  std::vector<std::string> lines;
  std::string line;
  for (char c : run.out) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

TEST(VeylSinkInteropTest, ReceivedBodyDecodesIndependently) {
  std::vector<v1::Event> events(2);
  events[0].set_event_name(v1::EVENT_NAME_USER_PROMPT_SUBMITTED);
  events[0].mutable_envelope()->set_timestamp_unix_nano(1700000000000000001);
  events[0].mutable_envelope()->set_severity_number(9);
  events[0].mutable_resource()->set_service_name("tolvin");
  events[0].mutable_attributes()->mutable_common()->mutable_user()->set_email("dev@example.com");
  events[1].set_event_name(v1::EVENT_NAME_DEVICE_HEALTH);
  events[1].mutable_envelope()->set_timestamp_unix_nano(1700000000000000002);
  events[1].mutable_envelope()->set_severity_number(13);
  events[1].mutable_resource()->set_service_name("tolvin");
  std::vector<const v1::Event*> ptrs = {&events[0], &events[1]};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string payload, otlp::OTLPLogsProtoEncoder().Encode(ptrs));

  test::HttpServer server;
  VeylSink sink({.endpoint = server.url() + "/v1/logs",
                 .token = [] { return std::string("tok"); },
                 .compressor = CompressorFor("")});
  ASSERT_EQ(sink.Deliver(Context::Background(), {.payload = payload}).result,
            delivery::Verdict::kOk);
  ASSERT_EQ(server.Requests().size(), 1u);
  std::vector<std::string> received = Decode(test::Gunzip(server.Requests()[0].body));
  EXPECT_EQ(received, Decode(payload));
  EXPECT_THAT(received, ::testing::IsSupersetOf({"record 0 time=1700000000000000001 severity=9",
                                                 "record 1 time=1700000000000000002 severity=13"}));
}

}  // namespace
}  // namespace tolvin::veylsink
