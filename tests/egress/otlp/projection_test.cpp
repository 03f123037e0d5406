#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <limits>
#include <string>

#include "egress/otlp/otlp.h"
#include "egress/otlp/projection_internal.h"
#include "opentelemetry/proto/resource/v1/resource.pb.h"
#include "storage/eventpb/eventpb.h"
#include "testing/status_matchers.h"
#include "tests/egress/otlp/render.h"

namespace tolvin::otlp {
namespace {

using test::AttrsOf;
using test::BodyOf;
using test::OnlyRecord;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

v1::Event HookEvent() {
  v1::Event e;
  e.set_event_name(v1::EVENT_NAME_TOOL_USE_COMPLETED);
  auto* env = e.mutable_envelope();
  env->set_timestamp_unix_nano(1700000000000000001);
  env->set_observed_timestamp_unix_nano(1700000000000000002);
  env->set_severity_number(9);
  env->set_severity_text("INFO");
  auto* r = e.mutable_resource();
  r->set_service_name("tolvin");
  r->set_service_version("1.2.3");
  r->set_device_id("dev-1");
  r->set_schema_version("1");
  r->set_run_mode(v1::RUN_MODE_SERVICE);
  r->set_install_tier(v1::INSTALL_TIER_USER);
  auto* c = e.mutable_attributes()->mutable_common();
  c->mutable_tool()->set_name("claude-code");
  c->mutable_session()->set_id("s-1");
  c->mutable_processing()->set_source(v1::EVENT_SOURCE_HOOK);
  c->mutable_processing()->set_sequence_global(7);
  e.mutable_body()->set_raw_payload(R"({"tool":"Bash"})");
  return e;
}

TEST(ProjectTest, EmptyListGivesEmptyDocumentInBothEncodings) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string proto, OTLPLogsProtoEncoder().Encode({}));
  EXPECT_EQ(proto, "");
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string json, OTLPLogsJSONEncoder().Encode({}));
  EXPECT_EQ(json, "{}\n");
  EXPECT_EQ(OTLPLogsProtoEncoder().Format(), "otlp-logs-proto");
  EXPECT_EQ(OTLPLogsJSONEncoder().Format(), "otlp-logs-json");
}

// Egress hands each encoding the last batch's payload to write into: the
// bytes are those of a fresh encoding, whatever the buffer held.
TEST(ProjectTest, EncodingIntoAnEarlierPayloadGivesTheSameBytes) {
  v1::Event e = HookEvent();
  const v1::Event* one[] = {&e};
  const v1::Event* two[] = {&e, &e};
  const OTLPLogsJSONEncoder json;
  const OTLPLogsProtoEncoder proto;
  for (const Encoder* encoder :
       {static_cast<const Encoder*>(&json), static_cast<const Encoder*>(&proto)}) {
    SCOPED_TRACE(encoder->Format());
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string want_one, encoder->Encode(one));
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string want_two, encoder->Encode(two));
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string got, encoder->EncodeReusing(two, std::string()));
    EXPECT_EQ(got, want_two);
    TOLVIN_ASSERT_OK_AND_ASSIGN(got, encoder->EncodeReusing(one, std::move(got)));
    EXPECT_EQ(got, want_one);
    TOLVIN_ASSERT_OK_AND_ASSIGN(got, encoder->EncodeReusing({}, std::move(got)));
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string want_none, encoder->Encode({}));
    EXPECT_EQ(got, want_none);
  }
}

// The whole document of one hook event, in both encodings.
TEST(ProjectTest, GoldenDocument) {
  v1::Event e = HookEvent();
  e.mutable_envelope()->set_trace_id(std::string("\x01\x02\xab\xff", 4));
  e.mutable_envelope()->set_span_id(std::string("\x10\x20", 2));
  const v1::Event* events[] = {&e};

  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string json, OTLPLogsJSONEncoder().Encode(events));
  EXPECT_EQ(
      json,
      R"({"resourceLogs":[{"resource":{"attributes":[)"
      R"({"key":"service.name","value":{"stringValue":"tolvin"}},)"
      R"({"key":"service.version","value":{"stringValue":"1.2.3"}},)"
      R"({"key":"service.instance.id","value":{"stringValue":"dev-1"}},)"
      R"({"key":"tolvin.schema.version","value":{"stringValue":"3.1"}},)"
      R"({"key":"tolvin.run_mode","value":{"stringValue":"RUN_MODE_SERVICE"}},)"
      R"({"key":"tolvin.install_tier","value":{"stringValue":"INSTALL_TIER_USER"}}]},)"
      R"("scopeLogs":[{"scope":{"name":"tolvin","version":"3.1"},"logRecords":[{)"
      R"("timeUnixNano":"1700000000000000001","severityNumber":"SEVERITY_NUMBER_INFO","severityText":"INFO",)"
      R"("body":{"kvlistValue":{"values":[{"key":"raw_payload","value":)"
      R"({"stringValue":"{\"tool\":\"Bash\"}"}}]}},)"
      R"("attributes":[{"key":"tolvin.tool.name","value":{"stringValue":"claude-code"}},)"
      R"({"key":"session.id","value":{"stringValue":"s-1"}},)"
      R"({"key":"tolvin.processing.source","value":{"stringValue":"EVENT_SOURCE_HOOK"}},)"
      R"({"key":"tolvin.processing.sequence_global","value":{"intValue":"7"}}],)"
      R"("traceId":"AQKr/w==","spanId":"ECA=",)"
      R"("observedTimeUnixNano":"1700000000000000002",)"
      R"("eventName":"tolvin.tool_use.completed"}]}]}]})"
      "\n");

  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string proto, OTLPLogsProtoEncoder().Encode(events));
  logspb::LogsData want;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"pb(
        resource_logs {
          resource {
            attributes {
              key: "service.name"
              value { string_value: "tolvin" }
            }
            attributes {
              key: "service.version"
              value { string_value: "1.2.3" }
            }
            attributes {
              key: "service.instance.id"
              value { string_value: "dev-1" }
            }
            attributes {
              key: "tolvin.schema.version"
              value { string_value: "3.1" }
            }
            attributes {
              key: "tolvin.run_mode"
              value { string_value: "RUN_MODE_SERVICE" }
            }
            attributes {
              key: "tolvin.install_tier"
              value { string_value: "INSTALL_TIER_USER" }
            }
          }
          scope_logs {
            scope { name: "tolvin" version: "3.1" }
            log_records {
              time_unix_nano: 1700000000000000001
              observed_time_unix_nano: 1700000000000000002
              severity_number: SEVERITY_NUMBER_INFO
              severity_text: "INFO"
              body {
                kvlist_value {
                  values {
                    key: "raw_payload"
                    value { string_value: "{\"tool\":\"Bash\"}" }
                  }
                }
              }
              attributes {
                key: "tolvin.tool.name"
                value { string_value: "claude-code" }
              }
              attributes {
                key: "session.id"
                value { string_value: "s-1" }
              }
              attributes {
                key: "tolvin.processing.source"
                value { string_value: "EVENT_SOURCE_HOOK" }
              }
              attributes {
                key: "tolvin.processing.sequence_global"
                value { int_value: 7 }
              }
              trace_id: "\x01\x02\xab\xff"
              span_id: "\x10\x20"
              event_name: "tolvin.tool_use.completed"
            }
          }
        })pb",
      &want));
  EXPECT_EQ(proto, want.SerializeAsString());
}

TEST(ProjectTest, FirstEventsResourceLabelsTheDocument) {
  v1::Event a = HookEvent();
  v1::Event b = HookEvent();
  b.mutable_resource()->set_device_id("dev-2");
  b.mutable_resource()->set_tenant_slug("acme");
  const v1::Event* events[] = {&a, &b};
  logspb::LogsData doc = Project(events, Mode::kProto);
  ASSERT_EQ(doc.resource_logs_size(), 1);
  EXPECT_THAT(test::Rendered(doc.resource_logs(0).resource().attributes()),
              ElementsAre("service.name=\"tolvin\"", "service.version=\"1.2.3\"",
                          "service.instance.id=\"dev-1\"", "tolvin.schema.version=\"3.1\"",
                          "tolvin.run_mode=\"RUN_MODE_SERVICE\"",
                          "tolvin.install_tier=\"INSTALL_TIER_USER\""));
  EXPECT_EQ(doc.resource_logs(0).scope_logs(0).log_records_size(), 2);

  // No resource (or no first event): the schema version alone.
  v1::Event bare;
  const v1::Event* no_resource[] = {&bare};
  EXPECT_THAT(
      test::Rendered(Project(no_resource, Mode::kProto).resource_logs(0).resource().attributes()),
      ElementsAre("tolvin.schema.version=\"3.1\""));
  const v1::Event* null_first[] = {nullptr, &a};
  logspb::LogsData with_null = Project(null_first, Mode::kJson);
  EXPECT_THAT(test::Rendered(with_null.resource_logs(0).resource().attributes()),
              ElementsAre("tolvin.schema.version=\"3.1\""));
  EXPECT_EQ(with_null.resource_logs(0).scope_logs(0).log_records_size(), 2);
}

TEST(ProjectTest, EventNames) {
  EXPECT_EQ(EventName(0), "");
  EXPECT_EQ(EventName(1), "tolvin.session.started");
  EXPECT_EQ(EventName(16), "tolvin.device.health");
  EXPECT_EQ(EventName(21), "tolvin.code.change_delta");
  EXPECT_EQ(EventName(23), "tolvin.user_prompt.enriched");
  EXPECT_EQ(EventName(24), "");
  EXPECT_EQ(EventName(-1), "");
  // Every declared kind has a name.
  for (int n = 1; n <= 23; ++n) EXPECT_FALSE(EventName(n).empty()) << n;

  v1::Event e = HookEvent();
  e.set_event_name(static_cast<v1::EventName>(24));
  logspb::LogRecord r = OnlyRecord(e);
  EXPECT_EQ(r.event_name(), "");
  EXPECT_EQ(r.time_unix_nano(), 1700000000000000001u);  // The rest as usual.
}

TEST(ProjectTest, RawPayloadDisposition) {
  struct Case {
    std::string name, payload, proto_body, json_body;
    bool proto_dropped;
  };
  const Case cases[] = {
      {.name = "json object with blanks",
       .payload = " {\"a\": [1, 2]} ",
       .proto_body = R"({raw_payload: " {"a": [1, 2]} "})",
       .json_body = R"({raw_payload: " {"a": [1, 2]} "})",
       .proto_dropped = false},
      {.name = "repeated member names are still one JSON text",
       .payload = R"({"a":1,"a":2})",
       .proto_body = R"({raw_payload: "{"a":1,"a":2}"})",
       .json_body = R"({raw_payload: "{"a":1,"a":2}"})",
       .proto_dropped = false},
      {.name = "plain words",
       .payload = "plain words",
       .proto_body = "<none>",
       .json_body = R"({raw_payload: b"plain words"})",
       .proto_dropped = true},
      {.name = "byte-order mark before JSON",
       .payload = "\xEF\xBB\xBF{}",
       .proto_body = "<none>",
       .json_body = "{raw_payload: b\"\xEF\xBB\xBF{}\"}",
       .proto_dropped = true},
      {.name = "JSON whose string is not UTF-8",
       .payload = "{\"a\":\"\xFF\"}",
       .proto_body = "<none>",
       .json_body = "{raw_payload: b\"{\"a\":\"\xFF\"}\"}",
       .proto_dropped = true},
      {.name = "two JSON values",
       .payload = "{} {}",
       .proto_body = "<none>",
       .json_body = R"({raw_payload: b"{} {}"})",
       .proto_dropped = true},
      {.name = "empty",
       .payload = "",
       .proto_body = "<none>",
       .json_body = "<none>",
       .proto_dropped = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;  // No attributes at all.
    e.mutable_body()->set_raw_payload(c.payload);
    EXPECT_EQ(BodyOf(e, Mode::kProto), c.proto_body);
    EXPECT_EQ(BodyOf(e, Mode::kJson), c.json_body);
    if (c.proto_dropped) {
      // Without any attributes the drop still shows.
      EXPECT_THAT(AttrsOf(e, Mode::kProto),
                  ElementsAre("tolvin.processing.degraded=true",
                              "tolvin.processing.degradations=[\"DEGRADATION_RAW_DROPPED\"]"));
    } else {
      EXPECT_THAT(AttrsOf(e, Mode::kProto), ElementsAre());
    }
    EXPECT_THAT(AttrsOf(e, Mode::kJson), ElementsAre());
  }
}

TEST(ProjectTest, BytesPayloadIsBase64InTheJSONLine) {
  v1::Event e;
  e.mutable_body()->set_raw_payload("plain words");
  const v1::Event* events[] = {&e};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string json, OTLPLogsJSONEncoder().Encode(events));
  EXPECT_THAT(json, HasSubstr(R"("bytesValue":"cGxhaW4gd29yZHM=")"));
}

// A record whose raw payload makes it exactly `size` bytes encoded.
v1::Event EventOfRecordSize(size_t size) {
  v1::Event e = HookEvent();
  std::string fill(size, 'x');
  for (int i = 0; i < 10; ++i) {
    e.mutable_body()->set_raw_payload("\"" + fill + "\"");
    // Measured in JSON mode, which has the same record but never caps it.
    const size_t got = OnlyRecord(e, Mode::kJson).ByteSizeLong();
    if (got == size) return e;
    fill.resize(fill.size() + size - got);
  }
  ADD_FAILURE() << "no payload length gives " << size << " bytes";
  return e;
}

TEST(CapRecordTest, ExactlyAtTheCapIsLeftAlone) {
  v1::Event at = EventOfRecordSize(kMaxRecordBytes);
  logspb::LogRecord r = OnlyRecord(at);
  EXPECT_EQ(r.ByteSizeLong(), kMaxRecordBytes);
  EXPECT_THAT(test::RenderList(r.body().kvlist_value().values()), HasSubstr("raw_payload"));

  v1::Event over = at;
  over.mutable_body()->mutable_raw_payload()->insert(1, "y");
  r = OnlyRecord(over);
  EXPECT_LT(r.ByteSizeLong(), kMaxRecordBytes);
  EXPECT_EQ(test::Render(r.body()), "{}");  // The list stays, empty.
  EXPECT_THAT(test::Rendered(r.attributes()),
              ::testing::Contains("tolvin.processing.degradations="
                                  "[\"DEGRADATION_RECORD_CAPPED\", \"DEGRADATION_RAW_CAPPED\"]"));
}

TEST(CapRecordTest, LargeJSONPayloadLosesOnlyTheRawPayload) {
  v1::Event e = HookEvent();
  e.mutable_attributes()->mutable_common()->mutable_processing()->add_degradations(
      v1::DEGRADATION_CONTENT_TRUNCATED);
  e.mutable_body()->set_raw_payload("\"" + std::string(9 << 20, 'x') + "\"");
  e.mutable_body()->mutable_tool_use()->set_tool_output("out");
  logspb::LogRecord r = OnlyRecord(e);
  EXPECT_EQ(test::Render(r.body()), "{tolvin.tool_use.tool_output: \"out\"}");
  EXPECT_THAT(test::Rendered(r.attributes()),
              ElementsAre("tolvin.tool.name=\"claude-code\"", "session.id=\"s-1\"",
                          "tolvin.processing.source=\"EVENT_SOURCE_HOOK\"",
                          "tolvin.processing.sequence_global=7", "tolvin.processing.degraded=true",
                          "tolvin.processing.degradations=[\"DEGRADATION_CONTENT_TRUNCATED\", "
                          "\"DEGRADATION_RECORD_CAPPED\", \"DEGRADATION_RAW_CAPPED\"]"));
}

TEST(CapRecordTest, BulkInAnotherBodyKeyRemovesTheWholeBody) {
  v1::Event e = HookEvent();
  e.mutable_body()->clear_raw_payload();
  e.mutable_body()->mutable_tool_use()->set_tool_output(std::string(9 << 20, 'o'));
  logspb::LogRecord r = OnlyRecord(e);
  EXPECT_FALSE(r.has_body());
  EXPECT_THAT(
      test::Rendered(r.attributes()),
      ::testing::Contains("tolvin.processing.degradations=[\"DEGRADATION_RECORD_CAPPED\"]"));

  // The JSON line is never capped.
  logspb::LogRecord json = OnlyRecord(e, Mode::kJson);
  EXPECT_GT(json.ByteSizeLong(), kMaxRecordBytes);
  EXPECT_THAT(test::Rendered(json.attributes()),
              ::testing::Not(::testing::Contains(HasSubstr("degraded"))));
}

TEST(CapRecordTest, AttributesAloneOverTheCapShipAsTheyStand) {
  v1::Event e = HookEvent();
  e.mutable_attributes()->mutable_common()->mutable_context()->set_cwd(std::string(9 << 20, 'c'));
  e.mutable_body()->mutable_tool_use()->set_tool_output("out");
  logspb::LogRecord r = OnlyRecord(e);
  EXPECT_FALSE(r.has_body());
  EXPECT_GT(r.ByteSizeLong(), kMaxRecordBytes);
}

TEST(RemoveBodyKeyTest, RemovesTheFirstMatchOnly) {
  logspb::LogRecord r;
  EXPECT_FALSE(internal::RemoveBodyKey(r, "k"));  // No body.
  r.mutable_body()->set_string_value("x");
  EXPECT_FALSE(internal::RemoveBodyKey(r, "k"));  // Not a list.
  auto* values = r.mutable_body()->mutable_kvlist_value()->mutable_values();
  for (const char* k : {"a", "k", "b", "k"}) {
    auto* kv = values->Add();
    kv->set_key(k);
    kv->mutable_value()->set_string_value(k);
  }
  EXPECT_TRUE(internal::RemoveBodyKey(r, "k"));
  EXPECT_EQ(test::Render(r.body()), R"({a: "a", b: "b", k: "k"})");
  EXPECT_FALSE(internal::RemoveBodyKey(r, "zz"));
}

TEST(ProjectTest, RecordFieldsAreCopiedAsTheyAre) {
  v1::Event e;
  e.mutable_envelope()->set_timestamp_unix_nano(-1);
  e.mutable_envelope()->set_severity_number(13);
  logspb::LogRecord r = OnlyRecord(e);
  EXPECT_EQ(r.time_unix_nano(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r.severity_number(), logspb::SEVERITY_NUMBER_WARN);
  EXPECT_EQ(r.flags(), 0u);
  EXPECT_EQ(r.dropped_attributes_count(), 0u);
  EXPECT_TRUE(r.trace_id().empty());
  EXPECT_FALSE(r.has_body());
  const v1::Event* events[] = {&e};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string json, OTLPLogsJSONEncoder().Encode(events));
  EXPECT_THAT(
      json,
      HasSubstr(
          R"("timeUnixNano":"18446744073709551615","severityNumber":"SEVERITY_NUMBER_WARN")"));
}

TEST(ProjectTest, TextThatIsNotUTF8IsRepairedSoEncodingSucceeds) {
  v1::Event e = HookEvent();
  e.mutable_attributes()->mutable_common()->mutable_tool()->set_name("bad\xC3(");
  e.mutable_envelope()->set_severity_text("I\xFF");
  e.mutable_body()->mutable_tool_use()->set_tool_input("in\xED\xA0\x80");
  const v1::Event* events[] = {&e};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string proto, OTLPLogsProtoEncoder().Encode(events));
  logspb::LogsData back;
  ASSERT_TRUE(back.ParseFromString(proto));
  const logspb::LogRecord& r = back.resource_logs(0).scope_logs(0).log_records(0);
  EXPECT_EQ(r.attributes(0).value().string_value(), "bad\xEF\xBF\xBD(");
  EXPECT_EQ(r.severity_text(), "I\xEF\xBF\xBD");
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string json, OTLPLogsJSONEncoder().Encode(events));
  EXPECT_THAT(json, HasSubstr("\"stringValue\":\"bad\xEF\xBF\xBD(\""));
}

TEST(ProjectTest, DoublesInTheJSONLine) {
  v1::Event e;
  auto* c = e.mutable_attributes()->mutable_compaction();
  c->set_context_usage_percent(std::numeric_limits<double>::quiet_NaN());
  c->set_tool_success_rate(0.5);
  const v1::Event* events[] = {&e};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string json, OTLPLogsJSONEncoder().Encode(events));
  EXPECT_THAT(json, HasSubstr(R"("value":{"doubleValue":"NaN"})"));
  EXPECT_THAT(json, HasSubstr(R"("value":{"doubleValue":0.5})"));
}

// ---- Common attributes and the processing keys ----

TEST(CommonAttributesTest, EveryKeyInOrder) {
  v1::Event e;
  auto* c = e.mutable_attributes()->mutable_common();
  c->mutable_tool()->set_name("t");
  c->mutable_tool()->set_version("tv");
  c->mutable_tool()->set_hook_name("th");
  auto* g = c->mutable_gen_ai();
  g->set_conversation_id("g1");
  g->set_request_model("g2");
  g->set_operation_name("g3");
  g->set_tool_name("g4");
  g->set_tool_call_id("g5");
  g->set_tool_type("g6");
  g->set_agent_id("g7");
  g->set_agent_name("g8");
  auto* v = c->mutable_vcs();
  v->set_ref_head_name("v1");
  v->set_ref_head_revision("v2");
  v->set_ref_type("v3");
  v->set_repository_url_full("v4");
  v->set_repository_name("v5");
  v->set_repository_slug("v6");
  v->set_worktree_root("v7");
  v->set_gitdir("v8");
  v->set_commondir("v9");
  c->mutable_session()->set_id("s");
  auto* u = c->mutable_user();
  u->set_email("u1");
  u->set_git_email("u2");
  u->set_git_author("u3");
  u->set_tool_email("u4");
  auto* x = c->mutable_context();
  x->set_cwd("c1");
  x->add_roots("/r");
  x->add_roots("");
  x->set_permission_mode("c3");
  x->set_effort("c4");
  x->set_composer_mode("c5");
  auto* p = c->mutable_processing();
  p->set_ingest_key("k");
  p->set_source(v1::EVENT_SOURCE_SESSION_LOG);
  p->set_sequence_global(0xFFFFFFFFFFFFFFFFull);
  p->set_sequence_trace(2);
  p->set_capture_duration_ms(3);
  p->set_degraded(true);
  p->add_degradations(v1::DEGRADATION_TAIL_INCOMPLETE);
  p->add_degradations(v1::DEGRADATION_UNSPECIFIED);
  p->add_degradations(v1::DEGRADATION_TAIL_INCOMPLETE);
  (*p->mutable_redaction_hits())["email"] = 2;  // Never shipped.
  EXPECT_THAT(
      AttrsOf(e),
      ElementsAre("tolvin.tool.name=\"t\"", "tolvin.tool.version=\"tv\"",
                  "tolvin.tool.hook_name=\"th\"", "gen_ai.conversation.id=\"g1\"",
                  "gen_ai.request.model=\"g2\"", "gen_ai.operation.name=\"g3\"",
                  "gen_ai.tool.name=\"g4\"", "gen_ai.tool.call.id=\"g5\"",
                  "gen_ai.tool.type=\"g6\"", "gen_ai.agent.id=\"g7\"", "gen_ai.agent.name=\"g8\"",
                  "vcs.ref.head.name=\"v1\"", "vcs.ref.head.revision=\"v2\"", "vcs.ref.type=\"v3\"",
                  "vcs.repository.url.full=\"v4\"", "vcs.repository.name=\"v5\"",
                  "tolvin.vcs.repository_slug=\"v6\"", "tolvin.vcs.worktree_root=\"v7\"",
                  "tolvin.vcs.gitdir=\"v8\"", "tolvin.vcs.commondir=\"v9\"", "session.id=\"s\"",
                  "user.email=\"u1\"", "tolvin.user.git_email=\"u2\"",
                  "tolvin.user.git_author=\"u3\"", "tolvin.user.tool_email=\"u4\"",
                  "tolvin.context.cwd=\"c1\"", "tolvin.context.roots=[\"/r\", \"\"]",
                  "tolvin.context.permission_mode=\"c3\"", "tolvin.context.effort=\"c4\"",
                  "tolvin.context.composer_mode=\"c5\"", "tolvin.processing.ingest_key=\"k\"",
                  "tolvin.processing.source=\"EVENT_SOURCE_SESSION_LOG\"",
                  "tolvin.processing.sequence_global=-1", "tolvin.processing.sequence_trace=2",
                  "tolvin.processing.capture_duration_ms=3", "tolvin.processing.degraded=true",
                  "tolvin.processing.degradations=[\"DEGRADATION_TAIL_INCOMPLETE\", "
                  "\"DEGRADATION_UNSPECIFIED\", \"DEGRADATION_TAIL_INCOMPLETE\"]"));
}

TEST(CommonAttributesTest, ProcessingCases) {
  using Degs = std::vector<v1::Degradation>;
  struct Case {
    std::string name;
    bool common = false;
    bool degraded = false;
    Degs stored = {};
    Degs extra = {};
    int source = 0;
    std::vector<std::string> want = {};
  };
  const Case cases[] = {
      {.name = "no common, no extras: nothing"},
      {.name = "no common, an extra",
       .extra = {v1::DEGRADATION_RAW_DROPPED},
       .want = {"tolvin.processing.degraded=true",
                "tolvin.processing.degradations=[\"DEGRADATION_RAW_DROPPED\"]"}},
      {.name = "common present but every group empty", .common = true, .want = {}},
      {.name = "a list without the flag",
       .common = true,
       .stored = {v1::DEGRADATION_DIFF_BINARY},
       .want = {"tolvin.processing.degradations=[\"DEGRADATION_DIFF_BINARY\"]"}},
      {.name = "the flag without a list",
       .common = true,
       .degraded = true,
       .want = {"tolvin.processing.degraded=true"}},
      {.name = "extras merge keeping first occurrences",
       .common = true,
       .stored = {v1::DEGRADATION_RECORD_CAPPED, v1::DEGRADATION_DIFF_BINARY,
                  v1::DEGRADATION_RECORD_CAPPED},
       .extra = {v1::DEGRADATION_RAW_DROPPED, v1::DEGRADATION_RECORD_CAPPED},
       .want = {"tolvin.processing.degraded=true",
                "tolvin.processing.degradations=[\"DEGRADATION_RECORD_CAPPED\", "
                "\"DEGRADATION_DIFF_BINARY\", \"DEGRADATION_RAW_DROPPED\"]"}},
      {.name = "values this build does not name, as numbers",
       .common = true,
       .stored = {static_cast<v1::Degradation>(900), v1::DEGRADATION_DIFF_BINARY,
                  static_cast<v1::Degradation>(901)},
       .source = 77,
       .want = {"tolvin.processing.source=\"77\"",
                "tolvin.processing.degradations=[\"900\", \"DEGRADATION_DIFF_BINARY\", "
                "\"901\"]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    if (c.common) {
      auto* p = e.mutable_attributes()->mutable_common()->mutable_processing();
      p->set_degraded(c.degraded);
      p->set_source(static_cast<v1::EventSource>(c.source));
      for (auto d : c.stored) p->add_degradations(d);
    }
    internal::KeyValues out;
    internal::ProjectAttributes(e, c.extra, &out);
    EXPECT_EQ(test::Rendered(out), c.want);
  }
}

}  // namespace
}  // namespace tolvin::otlp

namespace tolvin::otlp {
namespace {

// Our hand-written line must read the same as protobuf's own canonical JSON
// printer with its default options, on a document that uses every kind of
// value, ids, the severity and a bytes payload.
TEST(JSONFormTest, ReadsTheSameAsProtobufsCanonicalPrinter) {
  v1::Event hook = HookEvent();
  hook.mutable_envelope()->set_trace_id(std::string("\x01\x02\xab\xff\x00", 5));
  hook.mutable_envelope()->set_span_id(std::string("\x10\x20", 2));
  v1::Event plain = HookEvent();
  plain.mutable_body()->set_raw_payload("not json \xff");
  plain.mutable_envelope()->set_severity_number(17);
  v1::Event odd = HookEvent();
  odd.mutable_envelope()->set_severity_number(99);  // No name: printed as its number.
  auto* c = odd.mutable_attributes()->mutable_compaction();
  c->set_context_usage_percent(std::numeric_limits<double>::infinity());
  c->set_tool_success_rate(0.25);
  const v1::Event* events[] = {&hook, &plain, &odd};

  logspb::LogsData doc = Project(events, Mode::kJson);
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string ours, ToJSON(doc));
  std::string theirs;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(doc, &theirs).ok());

  rapidjson::Document a, b;
  ASSERT_FALSE(a.Parse(ours.c_str()).HasParseError()) << ours;
  ASSERT_FALSE(b.Parse(theirs.c_str()).HasParseError()) << theirs;
  EXPECT_TRUE(a == b) << "ours:   " << ours << "\ntheirs: " << theirs;
}

}  // namespace
}  // namespace tolvin::otlp
