#include "intake/payloadkit/payloadkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/status_matchers.h"
#include "tests/intake/payloadkit/payload_record.h"

namespace tolvin::payloadkit {
namespace {

using test_records::Payload;

// A member holding a payload of its own, decoded while the outer payload's
// parse is being bound.
struct NestedPayload {
  std::string session_id;
};

}  // namespace
}  // namespace tolvin::payloadkit

namespace tolvin::json {
template <>
struct Codec<payloadkit::NestedPayload> {
  static Status Decode(const Node& node, payloadkit::NestedPayload* out) {
    if (!node.is_string()) return Status("not a string");
    std::optional<payloadkit::Payload> inner =
        payloadkit::Decode<payloadkit::Payload>(node.AsString());
    if (!inner) return Status("inner payload undecodable");
    out->session_id = inner->session_id;
    return OkStatus();
  }
  static void Encode(Writer& w, const payloadkit::NestedPayload& p) { w.String(p.session_id); }
};
}  // namespace tolvin::json

namespace tolvin::payloadkit {
namespace {

struct Outer {
  std::string session_id;
  NestedPayload inner;
  std::string after;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("session_id", &Outer::session_id),
                        json::Field("inner", &Outer::inner), json::Field("after", &Outer::after));
  }
};

TEST(DecodeTest, Table) {
  struct Case {
    std::string name, payload;
    bool ok;
    std::string session = "";
  };
  const Case cases[] = {
      {"plain", R"({"session_id":"s"})", true, "s"},
      {"one bom", "\xEF\xBB\xBF{\"session_id\":\"s\"}", true, "s"},
      {"two boms", "\xEF\xBB\xBF\xEF\xBB\xBF{\"session_id\":\"s\"}", false},
      {"unicode blanks around", "\xC2\xA0\n {\"session_id\":\"s\"}\xE3\x80\x80\t", true, "s"},
      {"null", "null", false},
      {"null with blanks", " \n null \t", false},
      {"empty", "", false},
      {"blank", "  \n", false},
      {"case differs only", R"({"SESSION_ID":"s"})", true, "s"},
      {"dash for underscore", R"({"session-id":"s"})", true, ""},
      {"wrong type", R"({"session_id":5})", false},
      {"later duplicate wins", R"({"session_id":"a","session_id":"b"})", true, "b"},
      {"null member left empty", R"({"session_id":null})", true, ""},
      {"not an object", R"(["x"])", false},
      {"trailing garbage", R"({"session_id":"s"} x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Payload> p = Decode<Payload>(c.payload);
    ASSERT_EQ(p.has_value(), c.ok);
    if (p) {
      EXPECT_EQ(p->session_id, c.session);
    }
  }
}

TEST(DecodeTest, RawMembersKeepTheirBytes) {
  std::optional<Payload> p = Decode<Payload>(R"({"tool_input": {"b" :1, "a":"\u003c"}})");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->tool_input.text(), R"({"b" :1, "a":"\u003c"})");
}

// The decodes of one payload share a parse kept per thread; what they give
// must be what a fresh decode of the same bytes gives, whatever came before.
TEST(DecodeTest, SharedParseAnswersOnlyForTheSameBytes) {
  // One buffer rewritten in place between decodes, as a freed payload's
  // storage is reused by the next entry: same address, same length.
  std::string buffer = R"({"session_id":"aaaa","count":1})";
  std::optional<Payload> first = Decode<Payload>(buffer);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->session_id, "aaaa");
  buffer.replace(buffer.find("aaaa"), 4, "bbbb");
  std::optional<Payload> second = Decode<Payload>(buffer);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->session_id, "bbbb");
  // A payload that does not parse is not answered from the last one that
  // did, nor the other way round.
  buffer[0] = '[';
  EXPECT_FALSE(Decode<Payload>(buffer).has_value());
  EXPECT_FALSE(Decode<Payload>(buffer).has_value());
  buffer[0] = '{';
  ASSERT_TRUE(Decode<Payload>(buffer).has_value());
  // Records of other shapes bind the same parse, each by its own rules.
  struct Count {
    std::string count;
    static constexpr auto JsonFields() { return json::Fields(json::Field("count", &Count::count)); }
  };
  EXPECT_FALSE(Decode<Count>(buffer).has_value());  // A number is no string.
  EXPECT_EQ(Decode<Payload>(buffer)->count, 1);
  // Larger payloads than the kept ones still decode.
  const std::string big = R"({"session_id":")" + std::string(internal::kMaxSharedText, 'x') + "\"}";
  ASSERT_TRUE(Decode<Payload>(big).has_value());
  EXPECT_EQ(Decode<Payload>(big)->session_id.size(), internal::kMaxSharedText);
}

// Inside a ScopedParse every decode of the payload, of any length, binds
// the one parse: proven by lending a parse of other bytes in its place (a
// decode that parsed on its own would read the payload's own session).
// Nested scopes take the lent parse rather than parse again, and other
// bytes are decoded on their own.
TEST(DecodeTest, EveryDecodeInAScopeReadsItsOneParse) {
  const std::string payload =
      R"({"session_id":"real","pad":")" + std::string(internal::kMaxSharedText * 4, 'x') + "\"}";
  const std::string planted = R"({"session_id":"lent"})";
  const Result<json::Document> other = json::ParseBorrowed(planted);
  {
    json::LentParse lent(PayloadText(payload), other);
    EXPECT_EQ(Decode<Payload>(payload)->session_id, "lent");
    Payload untrimmed;
    TOLVIN_ASSERT_OK(DecodeUntrimmed(" " + payload + "\n", &untrimmed));
    EXPECT_EQ(untrimmed.session_id, "lent");
    const ScopedParse nested(PayloadText(payload));
    EXPECT_EQ(&nested.parsed(), &other);
    EXPECT_EQ(Decode<Payload>(R"({"session_id":"else"})")->session_id, "else");
  }
  EXPECT_EQ(Decode<Payload>(payload)->session_id, "real");
  {
    const ScopedParse scope(PayloadText(payload));
    ASSERT_TRUE(scope.parsed().ok());
    EXPECT_EQ(json::LentParseOf(payload), &scope.parsed());
    EXPECT_EQ(Decode<Payload>(payload)->session_id, "real");
  }
  EXPECT_EQ(json::LentParseOf(payload), nullptr);
}

TEST(DecodeTest, ADecodeInsideAnotherLeavesTheOuterParseAlone) {
  const std::string payload =
      R"({"session_id":"outer","inner":"{\"session_id\":\"inner\"}","after":"still here"})";
  std::optional<Outer> o = Decode<Outer>(payload);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->session_id, "outer");
  EXPECT_EQ(o->inner.session_id, "inner");
  EXPECT_EQ(o->after, "still here");
  // And the outer payload is still the one kept.
  EXPECT_EQ(Decode<Payload>(payload)->session_id, "outer");
}

TEST(DecodeTest, EachThreadKeepsItsOwnParse) {
  auto run = [](char c, int* wrong) {
    for (int i = 0; i < 2000; ++i) {
      const std::string id(1 + i % 7, c);
      std::optional<Payload> p = Decode<Payload>(R"({"session_id":")" + id + "\"}");
      if (!p || p->session_id != id) ++*wrong;
    }
  };
  int wrong_a = 0, wrong_b = 0;
  std::thread a(run, 'a', &wrong_a), b(run, 'b', &wrong_b);
  a.join();
  b.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
}

// DecodeUntrimmed gives json::Decode's outcome on the payload with only its
// byte-order mark removed, whether or not it goes through the shared parse.
TEST(DecodeTest, UntrimmedMatchesTheDecodeOfTheWholePayload) {
  const std::string cases[] = {
      R"({"session_id":"s"})",
      "\xEF\xBB\xBF{\"session_id\":\"s\"}",
      "\xEF\xBB\xBF\xEF\xBB\xBF{\"session_id\":\"s\"}",
      " \r\n\t{\"session_id\":\"s\"} \n",
      " \n{\"session_id\":5}",
      "  {\"session_id\":\"s\"} x",
      "\xC2\xA0{\"session_id\":\"s\"}",
      "{\"session_id\":\"s\"}\xE3\x80\x80",
      "\v{\"session_id\":\"s\"}",
      "{\"session_id\":\"s\"}\f",
      "null",
      " null ",
      "",
      "  ",
      R"({"session_id":5})",
      R"({"session_id":"s"} x)",
      "nope",
  };
  for (const std::string& payload : cases) {
    SCOPED_TRACE(payload);
    std::string_view stripped = payload;
    if (stripped.starts_with("\xEF\xBB\xBF")) stripped.remove_prefix(3);
    Payload want, got;
    const Status want_status = json::Decode(stripped, &want);
    // Twice: the second is answered from the kept parse where one is kept.
    for (int i = 0; i < 2; ++i) {
      const Status got_status = DecodeUntrimmed(payload, &got);
      EXPECT_EQ(got_status.ok(), want_status.ok());
      if (want_status.ok()) {
        EXPECT_EQ(got.session_id, want.session_id);
      } else {
        EXPECT_EQ(got_status.message(), want_status.message());
      }
    }
  }
}

TEST(PayloadTextTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string payload, want;
  } cases[] = {
      {"{}", "{}"},
      {" \t{} \n", "{}"},
      {"\xEF\xBB\xBF {} ", "{}"},
      {"\xC2\xA0{}\xC2\xA0", "{}"},
      {"\xC2\xA0{} \v", "{}"},
      {"{}\xE3\x80\x80 ", "{}"},
      {" \xFF{} ", "\xFF{}"},
      {" {}\xFF ", "{}\xFF"},
      {" {}\xC3 ", "{}\xC3"},
      {"\xE2\x80\xA8 x \xE2\x80\xA9", "x"},
      {"   ", ""},
      {"\xC2\xA0 \xC2\xA0", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(PayloadText(c.payload), c.want);
  }
}

// A payload that does not decode still names its session when the session
// came before the break: a tool killed mid-write, or nesting past the
// parser's depth.
TEST(SalvageSessionTest, Table) {
  const std::string deep_objects = [] {
    std::string s = R"({"tool_input":)";
    for (int i = 0; i < 10000; ++i) s += R"({"a":)";
    s += "1";
    s.append(10000, '}');
    return s + R"(,"session_id":"s-after-deep"})";
  }();
  struct Case {
    const char* name;
    std::string payload;
    std::string want;
  };
  const Case cases[] = {
      {"cut mid-value", R"({"session_id":"s-1","prompt":"hel)", "s-1"},
      {"cut mid-key", R"({"session_id":"s-1","pro)", "s-1"},
      {"cut inside the session", R"({"session_id":"s-1)", ""},
      {"the session after a cut", R"({"prompt":"x","tool_input":{"a":[1,2)", ""},
      {"nested past any depth, then the session", deep_objects, "s-after-deep"},
      {"deep arrays first",
       "{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + ",\"sessionId\":\"s-2\"",
       "s-2"},
      {"conversation id preferred", R"({"session_id":"s","conversation_id":"c","x":)", "c"},
      {"session id over sessionId", R"({"sessionId":"b","session_id":"a")", "a"},
      {"escapes and brackets in strings", R"({"p":"a\"}]{[","session_id":"s-\u0041")", "s-A"},
      {"nested session ids do not count", R"({"x":{"session_id":"inner"},"y":)", ""},
      {"a byte-order mark and space", "\xEF\xBB\xBF  {\"session_id\" : \"s-3\" ,", "s-3"},
      {"not an object", R"(["session_id","s"])", ""},
      {"a session that is no string", R"({"session_id":12,"x":)", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SalvageSession(c.payload), c.want);
  }
}

TEST(SkipReasonTest, Table) {
  struct Case {
    std::string_view reason;
    v1::Degradation want;
  };
  const Case cases[] = {
      {"", v1::DEGRADATION_UNSPECIFIED},
      {"file_too_large", v1::DEGRADATION_DISK_READ_TOO_LARGE},
      {"file_too_large:1048577", v1::DEGRADATION_DISK_READ_TOO_LARGE},
      {"File_too_large", v1::DEGRADATION_MISSING_EXPECTED_FIELD},
      {"aggregate_budget_exceeded", v1::DEGRADATION_DISK_READ_TOO_LARGE},
      {"binary_or_non_utf8", v1::DEGRADATION_DISK_READ_BINARY},
      {"path_out_of_tree", v1::DEGRADATION_DISK_READ_OUT_OF_TREE},
      {"unreadable", v1::DEGRADATION_DISK_READ_UNREADABLE},
      {"deadline", v1::DEGRADATION_DISK_READ_UNREADABLE},
      {"not_found", v1::DEGRADATION_MISSING_EXPECTED_FIELD},
      {"directory", v1::DEGRADATION_MISSING_EXPECTED_FIELD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(SkipReasonDegradation(c.reason), c.want);
  }
}

}  // namespace
}  // namespace tolvin::payloadkit
