// The JSON line is written straight from the events, without the projected
// document; these tests hold it to ToJSON of that document byte for byte,
// and hold the quick JSON check to the parser's verdict.
#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "egress/otlp/attrs_internal.h"
#include "egress/otlp/otlp.h"
#include "egress/otlp/projection_internal.h"
#include "json/json.h"
#include "storage/eventpb/eventpb.h"
#include "testing/status_matchers.h"

namespace tolvin::otlp {
namespace {

namespace pb = ::google::protobuf;

// Texts that take every road of the writer: empty, escapes, the HTML
// characters, line separators, ill-formed UTF-8, JSON that is and is not.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" backslash \\ tab \t nl \n <a&b>",
      "caf\xC3\xA9 \xE2\x80\xA8 \xE2\x80\xA9 \xF0\x9F\x98\x80",
      std::string("nul\0byte", 8),
      "bad \xC3 utf8 \xFF\xFE",
      R"({"prompt":"hi","n":[1,2.5,-0,true,null],"o":{}})",
      R"({"a":1e5})",
      R"(  [ "x" , {"k" : "\ud83d\ude00"} ]  )",
      R"({"a":1,})",
      "\xEF\xBB\xBF{}",
      // Longer than a quoting window: markers, escapes and separators mixed.
      "request 1: mail \xE2\x80\xB9REDACTED:email:1\xE2\x80\xBA, then \"quote\" <a&b>\n"
      "caf\xC3\xA9 \xE2\x80\xA8 deploy with \xE2\x80\xB9REDACTED:aws-access-token:2\xE2\x80\xBA\t"
      "and keep the tests green \xE2\x80\xA9 \xF0\x9F\x98\x80 done",
  };
  return texts;
}

// Fills every field of `m`, nested messages to `depth` levels, from `rng`;
// some fields are left unset so that absent groups are covered too.
void Fill(pb::Message& m, std::mt19937& rng, int depth) {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  const auto& texts = Texts();
  auto text = [&] { return texts[rng() % texts.size()]; };
  auto number = [&]() -> std::int64_t {
    switch (rng() % 5) {
      case 0:
        return 0;
      case 1:
        return -1;
      case 2:
        return std::numeric_limits<std::int64_t>::min();
      default:
        return static_cast<std::int64_t>(rng() % 100000);
    }
  };
  auto real = [&]() -> double {
    switch (rng() % 6) {
      case 0:
        return 0;
      case 1:
        return std::nan("");
      case 2:
        return -std::numeric_limits<double>::infinity();
      case 3:
        return 1e-9;
      default:
        return static_cast<double>(rng() % 1000) / 7.0;
    }
  };
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    if (rng() % 4 == 0) continue;
    const int n = f->is_repeated() ? static_cast<int>(rng() % 4) : 1;
    for (int k = 0; k < n; ++k) {
      switch (f->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_STRING: {
          // Raw payloads and ids are bytes; everything else takes the texts.
          std::string v = text();
          if (f->type() == pb::FieldDescriptor::TYPE_BYTES && rng() % 2 == 0) v = "\x01\x02\xFF";
          f->is_repeated() ? r->AddString(&m, f, v) : r->SetString(&m, f, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_INT32:
          f->is_repeated() ? r->AddInt32(&m, f, static_cast<std::int32_t>(number()))
                           : r->SetInt32(&m, f, static_cast<std::int32_t>(number()));
          break;
        case pb::FieldDescriptor::CPPTYPE_INT64:
          f->is_repeated() ? r->AddInt64(&m, f, number()) : r->SetInt64(&m, f, number());
          break;
        case pb::FieldDescriptor::CPPTYPE_UINT32:
          f->is_repeated() ? r->AddUInt32(&m, f, static_cast<std::uint32_t>(number()))
                           : r->SetUInt32(&m, f, static_cast<std::uint32_t>(number()));
          break;
        case pb::FieldDescriptor::CPPTYPE_UINT64:
          f->is_repeated() ? r->AddUInt64(&m, f, static_cast<std::uint64_t>(number()))
                           : r->SetUInt64(&m, f, static_cast<std::uint64_t>(number()));
          break;
        case pb::FieldDescriptor::CPPTYPE_DOUBLE:
          f->is_repeated() ? r->AddDouble(&m, f, real()) : r->SetDouble(&m, f, real());
          break;
        case pb::FieldDescriptor::CPPTYPE_FLOAT:
          f->is_repeated() ? r->AddFloat(&m, f, static_cast<float>(real()))
                           : r->SetFloat(&m, f, static_cast<float>(real()));
          break;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
          f->is_repeated() ? r->AddBool(&m, f, rng() % 2 == 0) : r->SetBool(&m, f, rng() % 2 == 0);
          break;
        case pb::FieldDescriptor::CPPTYPE_ENUM: {
          // Named values, and now and then one the enum does not name.
          const pb::EnumDescriptor* e = f->enum_type();
          const int v =
              rng() % 8 == 0 ? 77 : e->value(static_cast<int>(rng() % e->value_count()))->number();
          f->is_repeated() ? r->AddEnumValue(&m, f, v) : r->SetEnumValue(&m, f, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_MESSAGE:
          if (depth <= 0) break;
          Fill(f->is_repeated() ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), rng,
               depth - 1);
          break;
      }
    }
  }
}

std::string ViaDocument(std::span<const v1::Event* const> events) {
  Result<std::string> line = ToJSON(Project(events, Mode::kJson));
  EXPECT_TRUE(line.ok()) << line.status().message();
  return line.ok() ? *line + "\n" : "";
}

// An attribute's key is written as the JSON writer quotes it, whether it is
// written in one piece (short and plain) or quoted on its own, first in the
// list or after another member.
TEST(JSONLineTest, AttributeKeysAreQuotedAsTheWriterQuotesThem) {
  const std::string longest(64, 'k');
  const std::string keys[] = {
      "tolvin.tool.name",         "",     "a\"b", "a\\b",        "a<b",  "a>b",   "a&b",
      std::string("\x01\x1f", 2), "\x7f", " ~",   "caf\xc3\xa9", "\xff", longest, longest + "k",
      std::string(63, 'k') + "\""};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    std::string out;
    otlp::internal::Attrs attrs(&out, R"("attributes":[)");
    attrs.StrAlways(key, "v");
    attrs.StrAlways(key, "w");
    attrs.Close();
    std::string quoted;
    json::AppendQuoted(quoted, key);
    const std::string member =
        key.empty() ? std::string(R"({"value":{)") : R"({"key":)" + quoted + R"(,"value":{)";
    EXPECT_EQ(out, R"("attributes":[)" + member + R"("stringValue":"v"}},)" + member +
                       R"("stringValue":"w"}}])");
  }
}

// A key written from a literal, which is not quoted again, gives the bytes
// its text gives when it is.
TEST(JSONLineTest, LiteralKeysAreWrittenAsTheirTextsAre) {
  // Every printable character but the five the quoting escapes.
  const otlp::internal::Key literals[] = {
      "tolvin.tool.name",         "", " ~", "a'b", "k", "0", "gen_ai.conversation.id",
      "!#$%()*+,-./:;=?@[]^_`{|}"};
  for (const otlp::internal::Key& literal : literals) {
    SCOPED_TRACE(literal.text());
    ASSERT_TRUE(literal.plain());
    const std::string text(literal.text());
    std::string got, want;
    otlp::internal::Attrs a(&got, R"("attributes":[)");
    otlp::internal::Attrs b(&want, R"("attributes":[)");
    a.StrAlways(literal, "v");
    a.IntAlways(literal, 7);
    a.Close();
    b.StrAlways(text, "v");
    b.IntAlways(text, 7);
    b.Close();
    EXPECT_EQ(got, want);
    std::string quoted, requoted;
    literal.AppendQuoted(quoted);
    json::AppendQuoted(requoted, text);
    EXPECT_EQ(quoted, requoted);
  }
}

TEST(JSONLineTest, SameBytesAsTheProjectedDocument) {
  std::mt19937 rng(20261215);
  OTLPLogsJSONEncoder encoder;
  std::string reused = "left over from an earlier batch";
  for (int round = 0; round < 300; ++round) {
    std::vector<v1::Event> events(1 + rng() % 4);
    for (v1::Event& e : events) Fill(e, rng, 6);
    std::vector<const v1::Event*> list;
    for (const v1::Event& e : events) list.push_back(&e);
    if (round % 10 == 0) list.push_back(nullptr);  // Reads as an empty event.
    const std::string want = ViaDocument(list);
    TOLVIN_ASSERT_OK_AND_ASSIGN(reused, encoder.EncodeReusing(list, std::move(reused)));
    ASSERT_EQ(reused, want) << "round " << round;
    // Repaired as the store repairs them, the texts may be quoted unchecked.
    for (v1::Event& e : events) eventpb::SanitizeUtf8(e);
    TOLVIN_ASSERT_OK_AND_ASSIGN(
        reused, encoder.EncodeReusing(list, std::move(reused), otlp::Texts::kWellFormed));
    ASSERT_EQ(reused, ViaDocument(list)) << "round " << round << ", well-formed";
  }
}

TEST(JSONLineTest, SparseEventsAndEdges) {
  v1::Event bare;
  v1::Event body_without_keys;
  body_without_keys.mutable_body();
  v1::Event only_body;
  only_body.mutable_body()->set_raw_payload("{}");
  v1::Event empty_map_key;
  (*empty_map_key.mutable_attributes()
        ->mutable_device_health()
        ->mutable_spool_dropped_by_reason())[""] = 3;
  v1::Event empty_group;
  empty_group.mutable_attributes()->mutable_tool_use()->mutable_code_change()->add_files();
  v1::Event severity_unnamed;
  severity_unnamed.mutable_envelope()->set_severity_number(99);
  v1::Event enums_unnamed;
  auto* processing = enums_unnamed.mutable_attributes()->mutable_common()->mutable_processing();
  processing->set_source(static_cast<v1::EventSource>(77));
  for (int d : {900, 1, 901}) processing->add_degradations(static_cast<v1::Degradation>(d));
  for (const v1::Event* e : {&bare, &body_without_keys, &only_body, &empty_map_key, &empty_group,
                             &severity_unnamed, &enums_unnamed}) {
    const std::vector<const v1::Event*> list = {e};
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string line, OTLPLogsJSONEncoder().Encode(list));
    EXPECT_EQ(line, ViaDocument(list)) << e->ShortDebugString();
  }
  // Every severity named and around them, written as the document writes it.
  std::vector<std::int32_t> severities = {99, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()};
  for (std::int32_t s = -2; s <= 27; ++s) severities.push_back(s);
  for (std::int32_t severity : severities) {
    v1::Event e;
    e.mutable_envelope()->set_severity_number(severity);
    const std::vector<const v1::Event*> list = {&e};
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string line, OTLPLogsJSONEncoder().Encode(list));
    EXPECT_EQ(line, ViaDocument(list)) << severity;
  }
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string none, OTLPLogsJSONEncoder().Encode({}));
  EXPECT_EQ(none, "{}\n");
}

// The scrubber's note that it wrote a raw payload as strict JSON stands for
// the check: the line (and the protobuf projection) comes out the same with
// it as without, and a note made for another length is passed over.
TEST(JSONLineTest, ANoteOfStrictJsonGivesWhatTheCheckGives) {
  struct Case {
    std::string_view name;
    std::string raw;
    std::size_t noted_length;  // The length the note was made for.
  };
  const Case cases[] = {
      {"an object", R"({"a":[1,-0.5,"x\u2028"],"b":null})", 0},
      {"a bare string", R"("café")", 0},
      {"JSON beyond ASCII", "{\"k\":\"caf\xc3\xa9\"}", 0},
      {"not JSON, noted for another length", "{\"a\":1", 7},
      {"ill-formed UTF-8, noted for another length", "\"\xff\"", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event plain;
    plain.mutable_envelope()->set_timestamp_unix_nano(1);
    plain.mutable_body()->set_raw_payload(c.raw);
    v1::Event noted = plain;
    const std::size_t length = c.noted_length != 0 ? c.noted_length : c.raw.size();
    noted.mutable_body()->set_raw_payload(std::string(length, ' '));
    eventpb::NoteStrictJsonRaw(*noted.mutable_body());
    noted.mutable_body()->set_raw_payload(c.raw);
    EXPECT_EQ(eventpb::NotedStrictJsonRaw(noted.body()), c.noted_length == 0);
    const std::vector<const v1::Event*> with = {&noted}, without = {&plain};
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string line, OTLPLogsJSONEncoder().Encode(with));
    EXPECT_EQ(line, ViaDocument(without));
    for (const Mode mode : {Mode::kJson, Mode::kProto}) {
      EXPECT_EQ(Project(with, mode).SerializeAsString(),
                Project(without, mode).SerializeAsString());
    }
  }
}

// The quick check may only ever say yes where the parser does; where it
// says no the parser decides.
TEST(StrictJSONTest, AgreesWithTheParserWhereItAnswers) {
  struct Case {
    std::string text;
    bool strict;  // The quick check's own answer.
  };
  const std::vector<Case> cases = {
      {R"({"a":"b"})", true},
      {R"( {"a" : [1, -2, 0.5, -0.0, true, false, null, {}, []]} )", true},
      {R"("just a string")", true},
      {"42", true},
      {R"({"esc":"\" \\ \/ \b \f \n \r \t \u00e9 \u0000"})", true},
      {"{\"long\":\"" + std::string(1000, 'x') + "\"}", true},
      {"[\"caf\xC3\xA9\"]", true},
      {"{\"long\":\"" + std::string(100, 'x') + "\xE2\x80\xB9" + std::string(100, 'y') + "\"}",
       true},
      {"[\"caf\xC3\"]", false},  // Not UTF-8: refused whatever the parser says.
      {"{\"long\":\"" + std::string(100, 'x') + "\xED\xA0\x80" + std::string(100, 'y') + "\"}",
       false},
      {"{\"long\":\"" + std::string(100, 'x') + "\\" + std::string(100, 'y') + "\"}", false},
      {"{\"long\":\"" + std::string(100, 'x') + "\x01" + std::string(100, 'y') + "\"}", false},
      {R"({"e":1e5})", false},             // Valid, left to the parser.
      {R"({"s":"\ud83d\ude00"})", false},  // Valid, left to the parser.
      {R"({"s":"\udc00"})", false},        // A lone surrogate.
      {std::string(600, '[') + std::string(600, ']'), false},
      {"", false},
      {"   ", false},
      {"{", false},
      {R"({"a":1,})", false},
      {R"([1,])", false},
      {R"({"a" 1})", false},
      {R"({1:2})", false},
      {"01", false},
      {"-", false},
      {"1.", false},
      {".5", false},
      {"tru", false},
      {"nul", false},
      {R"("unterminated)", false},
      {"\"tab\there\"", false},
      {R"("bad \x escape")", false},
      {R"("\u12")", false},
      {"{} {}", false},
      {"\xEF\xBB\xBF{}", false},
      {"[1] x", false},
      {"{\"a\":1}}", false},
      {"[\"a\"]]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(internal::StrictJSON(c.text), c.strict);
    if (c.strict) {
      EXPECT_TRUE(json::Valid(c.text));
    }
    EXPECT_EQ(internal::WellFormedJSON(c.text),
              eventpb::IsValidUtf8(c.text) && json::Valid(c.text));
  }
}

// Whether `s` is UTF-8, one sequence after another: a verdict that shares
// nothing with the quick check's windows.
bool Utf8StepByStep(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceLength(p + i, s.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Multi-byte sequences, well-formed or not, at every offset of the blocks
// the quick check takes at once, one after another and across the blocks'
// edges: it says yes exactly when the string is UTF-8.
TEST(StrictJSONTest, SequencesAtEveryOffsetOfABlock) {
  const std::string_view fragments[] = {
      "\xC3\xA9",         "\xE2\x80\xB9", "\xE2\x80\xA8",     "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF", "\xC3",         "\xE2\x80",         "\x80",
      "\xC0\xAF",         "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF",
      "\xF5\x80\x80\x80", "\xFF",
  };
  for (std::string_view first : fragments) {
    for (std::string_view second : fragments) {
      for (std::size_t at = 0; at <= 40; ++at) {
        for (std::size_t gap : {0, 1, 7, 30}) {
          const std::string inner = std::string(at, 'x') + std::string(first) +
                                    std::string(gap, 'y') + std::string(second) +
                                    std::string(40, 'z');
          const std::string text = "{\"k\":\"" + inner + "\",\"n\":1}";
          SCOPED_TRACE(testing::PrintToString(text));
          ASSERT_EQ(internal::StrictJSON(text), Utf8StepByStep(inner));
        }
      }
    }
  }
}

// Cut short at every byte, a valid text is never taken for a whole one by
// the quick check unless the parser agrees.
TEST(StrictJSONTest, NoPrefixIsTakenForMoreThanTheParserTakes) {
  const std::string text =
      R"({"session_id":"s-1","prompt":"fix \"it\"\n","n":[1,-2.5,0],"ok":true,"x":null,"o":{"k":[]}})";
  for (size_t n = 0; n <= text.size(); ++n) {
    const std::string_view prefix(text.data(), n);
    if (internal::StrictJSON(prefix)) {
      EXPECT_TRUE(json::Valid(prefix)) << prefix;
    }
  }
  EXPECT_TRUE(internal::StrictJSON(text));
}

}  // namespace
}  // namespace tolvin::otlp
