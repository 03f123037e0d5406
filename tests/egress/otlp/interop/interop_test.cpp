// Our protobuf output, decoded by an independent OTLP implementation
// (@opentelemetry/otlp-transformer under node), must hold every record and
// attribute we meant to send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "egress/otlp/otlp.h"
#include "opentelemetry/proto/resource/v1/resource.pb.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/egress/otlp/render.h"

namespace tolvin::otlp {
namespace {

std::vector<v1::Event> Batch() {
  std::vector<v1::Event> events(4);
  v1::Event& hook = events[0];
  hook.set_event_name(v1::EVENT_NAME_TOOL_USE_COMPLETED);
  hook.mutable_envelope()->set_timestamp_unix_nano(1700000000123456789);
  hook.mutable_envelope()->set_severity_number(9);
  hook.mutable_envelope()->set_severity_text("INFO");
  hook.mutable_envelope()->set_trace_id(std::string(16, '\x07'));
  auto* r = hook.mutable_resource();
  r->set_service_name("tolvin");
  r->set_service_version("0.1.0");
  r->set_device_id("5b0c6a52-7a3e-4d7c-9a55-0e6b6f1c2d11");
  r->set_run_mode(v1::RUN_MODE_FOREGROUND);
  r->set_install_tier(v1::INSTALL_TIER_USER);
  auto* c = hook.mutable_attributes()->mutable_common();
  c->mutable_tool()->set_name("claude-code");
  c->mutable_session()->set_id("sess-ü");
  c->mutable_user()->set_email("dev@example.com");
  c->mutable_context()->add_roots("/src");
  c->mutable_context()->add_roots("");
  c->mutable_processing()->set_sequence_global(std::numeric_limits<std::uint64_t>::max());
  c->mutable_processing()->add_degradations(v1::DEGRADATION_CONTENT_TRUNCATED);
  auto* tu = hook.mutable_attributes()->mutable_tool_use();
  tu->mutable_process()->set_exit_code(0);
  auto* f = tu->mutable_code_change()->add_files();
  f->set_path("a.txt");
  f->set_change_type(v1::CHANGE_TYPE_MODIFY);
  f->set_file_ref(1);
  f->mutable_file_repo()->set_repository_slug("org/repo");
  hook.mutable_body()->set_raw_payload(R"({"tool_name":"Edit"})");
  auto* fc = hook.mutable_body()->mutable_tool_use()->add_file_content();
  fc->set_file_ref(1);
  fc->set_after_content("");

  v1::Event& turn = events[1];
  turn.set_event_name(v1::EVENT_NAME_AGENT_TURN_COMPLETED);
  turn.mutable_attributes()->mutable_agent_turn()->mutable_usage()->set_input_tokens(-5);
  turn.mutable_attributes()->mutable_agent_turn()->add_message_ids("m");
  turn.mutable_attributes()->mutable_agent_turn()->add_message_ids("m");
  turn.mutable_attributes()->mutable_compaction()->set_context_usage_percent(0.5);
  turn.mutable_body()->set_raw_payload("not json");  // Dropped in protobuf mode.

  v1::Event& beat = events[2];
  beat.set_event_name(v1::EVENT_NAME_DEVICE_HEALTH);
  auto* dh = beat.mutable_attributes()->mutable_device_health();
  dh->set_status("ok");
  (*dh->mutable_spool_dropped_by_reason())["undecodable"] = 0;
  (*dh->mutable_spool_dropped_by_reason())["cap_evicted"] = 3;
  dh->add_checks()->set_name("store");
  dh->add_tool_versions()->set_slug("codex");

  events[3].set_event_name(static_cast<v1::EventName>(24));  // No name, nothing else.
  return events;
}

std::vector<std::string> Expected(const logspb::LogsData& doc) {
  std::vector<std::string> out;
  const logspb::ResourceLogs& rl = doc.resource_logs(0);
  for (const auto& kv : rl.resource().attributes()) {
    out.push_back("resource " + kv.key() + "=" + test::Render(kv.value()));
  }
  const logspb::ScopeLogs& sl = rl.scope_logs(0);
  out.push_back("scope " + sl.scope().name() + " " + sl.scope().version());
  for (int i = 0; i < sl.log_records_size(); ++i) {
    const logspb::LogRecord& r = sl.log_records(i);
    const std::string p = "record " + std::to_string(i) + " ";
    // The decoder's version predates event_name (field 12); the golden
    // tests pin it.
    out.push_back(p + "time=" + std::to_string(r.time_unix_nano()) +
                  " severity=" + std::to_string(r.severity_number()));
    for (const auto& kv : r.attributes())
      out.push_back(p + kv.key() + "=" + test::Render(kv.value()));
    if (r.has_body()) out.push_back(p + "body=" + test::Render(r.body()));
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(OtlpInteropTest, IndependentDecoderFindsEveryRecordAndAttribute) {
  std::vector<v1::Event> events = Batch();
  std::vector<const v1::Event*> ptrs;
  for (const v1::Event& e : events) ptrs.push_back(&e);
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string body, OTLPLogsProtoEncoder().Encode(ptrs));

  tolvin::test::TempDir dir;
  tolvin::test::WriteFile(dir / "body.bin", body);
  tolvin::test::RunOptions options;
  options.args = {TOLVIN_SOURCE_DIR "/tests/egress/otlp/interop/decode.js", TOLVIN_OTLP_NPM_DIR,
                  (dir / "body.bin").string()};
  options.timeout = std::chrono::milliseconds(60000);
  tolvin::test::RunResult run = tolvin::test::Run(TOLVIN_NODE, options);
  ASSERT_EQ(run.exit_code, 0) << "node failed (is the npm fixture installed?): " << run.err;

  std::vector<std::string> want = Expected(Project(ptrs, Mode::kProto));
  EXPECT_EQ(Lines(run.out), want);
  // Not trivially equal: the decoder saw the records and their attributes.
  EXPECT_THAT(Lines(run.out),
              ::testing::IsSupersetOf({"record 0 time=1700000000123456789 severity=9",
                                       "record 0 tolvin.processing.sequence_global=-1",
                                       "record 0 tolvin.tool_use.process.exit_code=0",
                                       "record 1 gen_ai.usage.input_tokens=-5",
                                       "record 1 tolvin.compaction.context_usage_percent=0.5d",
                                       "record 2 tolvin.device_health.spool_dropped_by_reason="
                                       "{cap_evicted: 3, undecodable: 0}",
                                       "record 3 time=0 severity=0"}));
}

}  // namespace
}  // namespace tolvin::otlp
