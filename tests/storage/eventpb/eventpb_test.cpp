#include "storage/eventpb/eventpb.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace tolvin::eventpb {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

// Sets every field of `m` and of every message below it to a distinct value
// that is not the zero value: repeated fields and maps get two elements,
// 64-bit integers exceed a double's precision (JSON carries them as text),
// strings are not ASCII-only, bytes are not UTF-8.
void FillAll(Message& m, std::uint64_t& next) {
  const Reflection* r = m.GetReflection();
  const google::protobuf::Descriptor* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    const int count = f->is_repeated() ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      const std::uint64_t n = ++next;
      const std::string text = "v" + std::to_string(n) + " \xC3\xBC\xE2\x9C\x93\"\n";
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          f->is_repeated() ? r->AddInt32(&m, f, -static_cast<int>(n))
                           : r->SetInt32(&m, f, -static_cast<int>(n));
          break;
        case FieldDescriptor::CPPTYPE_INT64: {
          const std::int64_t v = -(std::int64_t{1} << 60) - static_cast<std::int64_t>(n);
          f->is_repeated() ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_UINT32:
          f->is_repeated() ? r->AddUInt32(&m, f, 4000000000u + n)
                           : r->SetUInt32(&m, f, 4000000000u + n);
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          f->is_repeated() ? r->AddUInt64(&m, f, (std::uint64_t{1} << 63) + n)
                           : r->SetUInt64(&m, f, (std::uint64_t{1} << 63) + n);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          f->is_repeated() ? r->AddFloat(&m, f, n + 0.5f) : r->SetFloat(&m, f, n + 0.5f);
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          f->is_repeated() ? r->AddDouble(&m, f, n + 0.25) : r->SetDouble(&m, f, n + 0.25);
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          f->is_repeated() ? r->AddBool(&m, f, true) : r->SetBool(&m, f, true);
          break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          // The last value, so no enum is left at a low default by accident.
          const int v = f->enum_type()->value(f->enum_type()->value_count() - 1 - k)->number();
          f->is_repeated() ? r->AddEnumValue(&m, f, v) : r->SetEnumValue(&m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          const std::string v = f->type() == FieldDescriptor::TYPE_BYTES
                                    ? std::string("\x00\xFF\xFE", 3) + std::to_string(n)
                                    : text;
          f->is_repeated() ? r->AddString(&m, f, v) : r->SetString(&m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
          FillAll(f->is_repeated() ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), next);
          break;
      }
    }
  }
}

v1::Event FullEvent() {
  v1::Event event;
  std::uint64_t next = 0;
  FillAll(event, next);
  return event;
}

// Every field of `m` and below is present.
void ExpectAllSet(const Message& m) {
  const Reflection* r = m.GetReflection();
  const google::protobuf::Descriptor* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_repeated()) {
      EXPECT_GT(r->FieldSize(m, f), 0) << f->full_name();
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        for (int k = 0; k < r->FieldSize(m, f); ++k) ExpectAllSet(r->GetRepeatedMessage(m, f, k));
      }
      continue;
    }
    EXPECT_TRUE(r->HasField(m, f)) << f->full_name();
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) ExpectAllSet(r->GetMessage(m, f));
  }
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

template <typename M>
M Reparse(const M& m) {
  M out;
  EXPECT_TRUE(out.ParseFromString(m.SerializeAsString()));
  return out;
}

TEST(EventRoundTripTest, FullyPopulatedEventSurvivesBinaryAndJson) {
  const v1::Event event = FullEvent();
  ExpectAllSet(event);

  v1::Event binary;
  ASSERT_TRUE(binary.ParseFromString(event.SerializeAsString()));
  EXPECT_TRUE(MessageDifferencer::Equals(event, binary)) << binary.DebugString();

  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(event, &json).ok());
  EXPECT_NE(json.find("\"cache5mTokens\""), std::string::npos);
  EXPECT_NE(json.find("\"EVENT_NAME_USER_PROMPT_ENRICHED\""), std::string::npos);
  v1::Event from_json;
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, &from_json).ok()) << json;
  EXPECT_TRUE(MessageDifferencer::Equals(event, from_json)) << json;

  // A valid event is left alone by the UTF-8 repair.
  v1::Event copy = event;
  EXPECT_FALSE(SanitizeUtf8(copy));
  EXPECT_TRUE(MessageDifferencer::Equals(event, copy));
}

TEST(EventRoundTripTest, UnknownEnumValuesSurvive) {
  v1::Event event;
  event.set_event_name(static_cast<v1::EventName>(24));
  event.mutable_resource()->set_run_mode(static_cast<v1::RunMode>(42));
  v1::Processing* p = event.mutable_attributes()->mutable_common()->mutable_processing();
  p->add_degradations(v1::DEGRADATION_RAW_CAPPED);
  p->add_degradations(static_cast<v1::Degradation>(99));
  event.mutable_attributes()->mutable_change_delta()->mutable_snapshot()->add_degradations(
      static_cast<v1::ChangeDeltaAttributionDegradation>(7));

  const v1::Event back = Reparse(event);
  EXPECT_TRUE(MessageDifferencer::Equals(event, back));
  EXPECT_EQ(back.event_name(), 24);
  EXPECT_EQ(Name(back.event_name()), "24");
  EXPECT_EQ(Name(back.resource().run_mode()), "42");
  const auto& got = back.attributes().common().processing().degradations();
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(Name(static_cast<v1::Degradation>(got[0])), "DEGRADATION_RAW_CAPPED");
  EXPECT_EQ(Name(static_cast<v1::Degradation>(got[1])), "99");
  EXPECT_EQ(back.attributes().change_delta().snapshot().degradations(0), 7);

  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(event, &json).ok());
  v1::Event from_json;
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, &from_json).ok()) << json;
  EXPECT_TRUE(MessageDifferencer::Equals(event, from_json)) << json;
}

// Explicit presence where a zero is a fact, implicit elsewhere; the wire
// bytes are pinned because stored events depend on them.
TEST(EventRoundTripTest, PresenceOnTheWire) {
  v1::Process exit_zero;
  exit_zero.set_exit_code(0);
  v1::FileContent before_empty;
  before_empty.set_before_content("");
  v1::FileContent after_empty;
  after_empty.set_after_content("");
  v1::Processing only_source;
  only_source.set_source(v1::EVENT_SOURCE_SESSION_LOG);
  v1::Processing zero_scalars;
  zero_scalars.set_sequence_global(0);
  zero_scalars.set_ingest_key("");

  struct Case {
    const char* name;
    const Message& message;
    std::string wire;
  };
  const Case cases[] = {
      {"exit code unset", v1::Process(), ""},
      {"exit code 0", exit_zero, "0800"},
      {"before content unset", v1::FileContent(), ""},
      {"before content empty", before_empty, "1200"},
      {"after content empty", after_empty, "1a00"},
      {"processing with only a source", only_source, "4002"},
      {"implicit zeros are not encoded", zero_scalars, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wire = c.message.SerializeAsString();
    EXPECT_EQ(Hex(wire), c.wire);
    std::unique_ptr<Message> back(c.message.New());
    ASSERT_TRUE(back->ParseFromString(wire));
    EXPECT_TRUE(MessageDifferencer::Equals(c.message, *back));
  }
  EXPECT_TRUE(Reparse(exit_zero).has_exit_code());
  EXPECT_FALSE(Reparse(v1::Process()).has_exit_code());
  EXPECT_TRUE(Reparse(before_empty).has_before_content());
  EXPECT_FALSE(Reparse(before_empty).has_after_content());
  EXPECT_EQ(Reparse(only_source).source(), v1::EVENT_SOURCE_SESSION_LOG);
}

TEST(EventRoundTripTest, MapEntryOrderOnTheWireDoesNotMatter) {
  v1::Processing a, b;
  (*a.mutable_redaction_hits())["aws_key"] = 2;
  (*b.mutable_redaction_hits())["email"] = 5;
  v1::DeviceHealth c, d;
  (*c.mutable_spool_dropped_by_reason())["cap_evicted"] = 3;
  (*d.mutable_spool_dropped_by_reason())["hook_timeout"] = 1;

  // Concatenated encodings merge, so each order puts the entries on the
  // wire in that order.
  v1::Processing ab, ba;
  ASSERT_TRUE(ab.ParseFromString(a.SerializeAsString() + b.SerializeAsString()));
  ASSERT_TRUE(ba.ParseFromString(b.SerializeAsString() + a.SerializeAsString()));
  EXPECT_TRUE(MessageDifferencer::Equals(ab, ba));
  EXPECT_EQ(ab.redaction_hits().at("aws_key"), 2u);
  EXPECT_EQ(ab.redaction_hits().at("email"), 5u);

  v1::DeviceHealth cd, dc;
  ASSERT_TRUE(cd.ParseFromString(c.SerializeAsString() + d.SerializeAsString()));
  ASSERT_TRUE(dc.ParseFromString(d.SerializeAsString() + c.SerializeAsString()));
  EXPECT_TRUE(MessageDifferencer::Equals(cd, dc));
  EXPECT_EQ(cd.spool_dropped_by_reason().at("cap_evicted"), 3);
  EXPECT_EQ(cd.spool_dropped_by_reason().at("hook_timeout"), 1);
}

TEST(EnumNameTest, KnownValuesByNameOthersByNumber) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Name(v1::EVENT_NAME_UNSPECIFIED), "EVENT_NAME_UNSPECIFIED"},
      {Name(v1::EVENT_NAME_USER_PROMPT_ENRICHED), "EVENT_NAME_USER_PROMPT_ENRICHED"},
      {Name(static_cast<v1::EventName>(24)), "24"},
      {Name(static_cast<v1::EventName>(-3)), "-3"},
      {Name(v1::RUN_MODE_SERVICE), "RUN_MODE_SERVICE"},
      {Name(v1::INSTALL_TIER_MANAGED), "INSTALL_TIER_MANAGED"},
      {Name(v1::DEGRADATION_BASELINE_UNRESOLVED), "DEGRADATION_BASELINE_UNRESOLVED"},
      {Name(static_cast<v1::Degradation>(28)), "28"},
      {Name(v1::EVENT_SOURCE_GIT_SNAPSHOT), "EVENT_SOURCE_GIT_SNAPSHOT"},
      {Name(v1::CHANGE_TYPE_RENAME), "CHANGE_TYPE_RENAME"},
      {Name(v1::REPO_ATTRIBUTION_UNKNOWN), "REPO_ATTRIBUTION_UNKNOWN"},
      {Name(v1::CHANGE_DELTA_ATTRIBUTION_DEGRADATION_RESOLVED_LATE),
       "CHANGE_DELTA_ATTRIBUTION_DEGRADATION_RESOLVED_LATE"},
      {Name(static_cast<v1::PromptFileSource>(2147483647)), "2147483647"},
      {EnumValueName(v1::ChangeType_descriptor(), 1), "CHANGE_TYPE_CREATE"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(IngestKeyTest, FurtherEventsAreKeyedByKind) {
  const std::string key = "1734180000000000000-00042-claude-code";
  EXPECT_EQ(FurtherEventIngestKey(key, v1::EVENT_NAME_AGENT_TURN_THOUGHT),
            key + "#EVENT_NAME_AGENT_TURN_THOUGHT");
  EXPECT_EQ(FurtherEventIngestKey(key, v1::EVENT_NAME_SKILL_INVOKED), key + "#skill");
}

TEST(FindFieldTest, LooksUpSchemaFieldsByFullName) {
  const FieldDescriptor* raw_diff = FindField(kRawDiffFieldName);
  ASSERT_NE(raw_diff, nullptr);
  EXPECT_EQ(raw_diff, v1::ChangeDeltaContent::descriptor()->FindFieldByName("raw_diff"));
  EXPECT_EQ(raw_diff->full_name(), kRawDiffFieldName);

  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"tolvin.egress.v1.Processing.redaction_hits", true},
      {"tolvin.egress.v1.FileContent.before_content", true},
      {"tolvin.egress.v1.ChangeDeltaContent.diff", false},
      {"tolvin.egress.v1.ToolUseContent.diff", false},  // Reserved, not a field.
      {"ChangeDeltaContent.raw_diff", false},
      {"google.protobuf.FileDescriptorProto.name", false},  // Not this schema's.
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FindField(c.name) != nullptr, c.found) << c.name;
}

std::vector<int> Degradations(const v1::Event& e) {
  const auto& d = e.attributes().common().processing().degradations();
  return {d.begin(), d.end()};
}

TEST(DegradationTest, AddsEachReasonOnceInOrder) {
  v1::Event event;
  AddDegradation(event, v1::DEGRADATION_UNSPECIFIED);
  EXPECT_FALSE(event.has_attributes()) << "nothing to record, nothing created";

  AddDegradation(event, v1::DEGRADATION_TAIL_INCOMPLETE);
  AddDegradation(event, v1::DEGRADATION_CONTENT_TRUNCATED);
  AddDegradation(event, v1::DEGRADATION_TAIL_INCOMPLETE);
  AddDegradation(event, v1::DEGRADATION_UNSPECIFIED);
  EXPECT_EQ(Degradations(event),
            (std::vector<int>{v1::DEGRADATION_TAIL_INCOMPLETE, v1::DEGRADATION_CONTENT_TRUNCATED}));
  EXPECT_TRUE(event.attributes().common().processing().degraded());
}

TEST(DegradationTest, ScrubFailureDropsBodyAndHitsAndRecordsReasonOnce) {
  struct Case {
    const char* name;
    std::vector<v1::Degradation> before;
    ScrubFailure failure;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"failed, nothing recorded yet", {}, ScrubFailure::kFailed, {11}},
      {"timed out after other reasons",
       {v1::DEGRADATION_TAIL_INCOMPLETE},
       ScrubFailure::kTimedOut,
       {17, 23}},
      {"timed out, already recorded",
       {v1::DEGRADATION_REDACTION_TIMEOUT, v1::DEGRADATION_CONTENT_TRUNCATED},
       ScrubFailure::kTimedOut,
       {23, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event event;
    event.mutable_body()->set_raw_payload("{\"token\":\"secret\"}");
    event.mutable_body()->mutable_change_delta()->set_raw_diff("+secret");
    v1::Processing* p = event.mutable_attributes()->mutable_common()->mutable_processing();
    p->set_ingest_key("k1");
    (*p->mutable_redaction_hits())["aws_key"] = 1;
    for (v1::Degradation d : c.before) AddDegradation(event, d);

    for (int round = 0; round < 2; ++round) {  // Idempotent.
      DropBodyAfterScrubFailure(event, c.failure);
      EXPECT_FALSE(event.has_body());
      EXPECT_EQ(Degradations(event), c.want);
      EXPECT_TRUE(event.attributes().common().processing().degraded());
      EXPECT_TRUE(event.attributes().common().processing().redaction_hits().empty());
      EXPECT_EQ(event.attributes().common().processing().ingest_key(), "k1");
    }
  }

  v1::Event bare;  // No attribute groups at all.
  DropBodyAfterScrubFailure(bare, ScrubFailure::kFailed);
  EXPECT_EQ(Degradations(bare), std::vector<int>{v1::DEGRADATION_REDACTION_FAILED});
  EXPECT_TRUE(bare.attributes().common().processing().degraded());
}

const std::string kFffd = "\xEF\xBF\xBD";

// Whether the protobuf parser accepts `text` in a string field.
bool ParserAccepts(const std::string& text) {
  google::protobuf::LogSilencer quiet;  // The parser logs each refusal.
  v1::Message m;
  m.set_content(text);
  v1::Message back;
  return back.ParseFromString(m.SerializeAsString());
}

TEST(Utf8Test, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  const std::string ascii(21, 'a');
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "plain text", "plain text"},
      {"two to four bytes", "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80"},
      {"nul is text", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"edges of the ranges",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {"stray continuation", "a\x80z", "a" + kFffd + "z"},
      {"overlong two bytes", "\xC0\xAF", kFffd + kFffd},
      {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"never a lead byte", "\xF5\xFF\xFE", kFffd + kFffd + kFffd},
      {"truncated at the end", "ab\xE2\x9C", "ab" + kFffd},
      {"truncated before ascii", "\xF0\x9F\x98z", kFffd + "z"},
      {"truncated before a lead", "\xE2\x9C\xC3\xA9", kFffd + "\xC3\xA9"},
      {"after a run of ascii", ascii + "\xFF" + ascii, ascii + kFffd + ascii},
      {"latin-1", "caf\xE9 ol\xE9", "caf" + kFffd + " ol" + kFffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToValidUtf8(c.in), c.want);
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.want);
    EXPECT_EQ(ParserAccepts(c.in), c.in == c.want) << "must agree with the protobuf parser";
    EXPECT_TRUE(ParserAccepts(ToValidUtf8(c.in)));
  }
}

// Long ASCII texts are stepped over in blocks: each sequence, well-formed
// or not, at every offset of the blocks and past them, with ASCII around it.
TEST(Utf8Test, LongTextsAreJudgedWhereverTheirSequencesLie) {
  const std::string fragments[] = {
      "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x80\xA8",       "\x80", "\xF0\x9F\x98", "\xED\xA0\x80",
      "\xFF",     "\xC0\xAF",         std::string(1, '\0'), "\x7F",
  };
  for (const std::string& fragment : fragments) {
    for (std::size_t at = 0; at <= 200; ++at) {
      SCOPED_TRACE(testing::PrintToString(fragment) + " at " + std::to_string(at));
      const std::string in = std::string(at, 'a') + fragment + std::string(200 - at, 'b');
      EXPECT_EQ(IsValidUtf8(in), ToValidUtf8(in) == in);
      const std::string cut = std::string(at, 'a') + fragment;
      EXPECT_EQ(IsValidUtf8(cut), ToValidUtf8(cut) == cut);
    }
  }
}

// The parser asks ValidUTF8 first and the library's own check only for
// what ValidUTF8 refuses, so ValidUTF8 must accept nothing the library
// refuses. Every one- and two-byte text, every three-byte text from a
// three-byte lead, and four-byte texts from F0 on with the trailing bytes at
// the edges of their ranges; each alone, after runs of ASCII and between
// two, since both checks step over ASCII a block at a time.
TEST(Utf8Test, FastCheckAgreesWithTheLibraryOnEveryShortText) {
  // 30 bytes: the text then ends, or crosses, the first 32-byte block.
  constexpr std::string_view kAscii = "abcdefghijklmnopqrstuvwxyz0123";
  char buf[80];
  std::int64_t compared = 0, disagreed = 0;
  auto compare = [&](std::initializer_list<int> bytes) {
    std::size_t n = 0;
    for (char c : kAscii) buf[n++] = c;
    for (int b : bytes) buf[n++] = static_cast<char>(b);
    for (char c : kAscii) buf[n++] = c;
    const std::size_t k = bytes.size();
    const std::size_t at = kAscii.size();
    for (std::string_view t :
         {std::string_view(buf + at, k), std::string_view(buf + at - 11, 11 + k),
          std::string_view(buf, at + k), std::string_view(buf, n)}) {
      ++compared;
      const bool fast = ValidUTF8(t);
      const bool library =
          google::protobuf::internal::IsStructurallyValidUTF8(t.data(), static_cast<int>(t.size()));
      if (fast != library && ++disagreed <= 5) {
        ADD_FAILURE() << "fast " << fast << ", library " << library << " for "
                      << testing::PrintToString(std::string(t));
      }
    }
  };
  for (int a = 0; a < 256; ++a) {
    compare({a});
    for (int b = 0; b < 256; ++b) compare({a, b});
  }
  for (int a = 0xE0; a < 0xF0; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) compare({a, b, c});
    }
  }
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a = 0xF0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : edges) {
        for (int d : edges) compare({a, b, c, d});
      }
    }
  }
  EXPECT_EQ(disagreed, 0) << "of " << compared;
}

TEST(Utf8Test, SanitizedEventReadsBackWithReplacements) {
  const std::string bad = "\xFF";
  v1::Event event;
  v1::Common* common = event.mutable_attributes()->mutable_common();
  common->mutable_context()->set_cwd("/home/u/proj" + bad);
  common->mutable_context()->add_roots("/ok");
  common->mutable_context()->add_roots("/r\xC3" + bad);
  common->mutable_tool()->set_name("claude-code");
  (*common->mutable_processing()->mutable_redaction_hits())["aws" + bad] = 2;
  (*common->mutable_processing()->mutable_redaction_hits())["email"] = 1;
  auto* drops =
      event.mutable_attributes()->mutable_device_health()->mutable_spool_dropped_by_reason();
  (*drops)["undecodable\xE2\x9C"] = 4;
  v1::Body* body = event.mutable_body();
  body->set_raw_payload("\xFF\xFE raw bytes stay");
  v1::Message* prompt = body->mutable_gen_ai()->add_input_messages();
  prompt->set_role("user");
  prompt->set_content("fix " + bad + " please");
  v1::FileContent* file = body->mutable_tool_use()->add_file_content();
  file->set_before_content(bad);
  file->set_after_content("");
  body->mutable_session_lifecycle()->add_api_errors("Overloaded" + bad);

  v1::Event refused;
  {
    google::protobuf::LogSilencer quiet;
    EXPECT_FALSE(refused.ParseFromString(event.SerializeAsString()))
        << "the hazard this repair exists for";
  }

  ASSERT_TRUE(SanitizeUtf8(event));
  v1::Event back;
  ASSERT_TRUE(back.ParseFromString(event.SerializeAsString()));
  EXPECT_TRUE(MessageDifferencer::Equals(event, back));

  const v1::Common& c = back.attributes().common();
  EXPECT_EQ(c.context().cwd(), "/home/u/proj" + kFffd);
  EXPECT_EQ(c.context().roots(0), "/ok");
  EXPECT_EQ(c.context().roots(1), "/r" + kFffd + kFffd);
  EXPECT_EQ(c.tool().name(), "claude-code");
  EXPECT_EQ(c.processing().redaction_hits().size(), 2u);
  EXPECT_EQ(c.processing().redaction_hits().at("aws" + kFffd), 2u);
  EXPECT_EQ(c.processing().redaction_hits().at("email"), 1u);
  EXPECT_EQ(back.attributes().device_health().spool_dropped_by_reason().at("undecodable" + kFffd),
            4);
  EXPECT_EQ(back.body().raw_payload(), "\xFF\xFE raw bytes stay");
  EXPECT_EQ(back.body().gen_ai().input_messages(0).content(), "fix " + kFffd + " please");
  EXPECT_EQ(back.body().gen_ai().input_messages(0).role(), "user");
  EXPECT_EQ(back.body().tool_use().file_content(0).before_content(), kFffd);
  EXPECT_TRUE(back.body().tool_use().file_content(0).has_after_content());
  EXPECT_EQ(back.body().session_lifecycle().api_errors(0), "Overloaded" + kFffd);

  EXPECT_FALSE(SanitizeUtf8(event)) << "nothing left to repair";
}

}  // namespace
}  // namespace tolvin::eventpb
