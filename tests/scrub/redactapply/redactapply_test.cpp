#include "scrub/redactapply/redactapply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include "json/json.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/scrub/redact/stand_in.h"
#include "walk_test.pb.h"

namespace tolvin::redactapply {
namespace {

namespace v1 = eventpb::v1;
using redact::MarkerText;
using redact::test::Pattern;
using redact::test::Scope;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

const std::string kKey = "AKIAIOSFODNN7EXAMPLE";

// The stand-ins charge their time per search, so the scrubber searches each
// text whole rather than window by window.
std::shared_ptr<const redact::Scrubber> Make(
    std::vector<std::shared_ptr<const redact::Detector>> detectors) {
  auto s = redact::NewScrubber(std::move(detectors),
                               redact::ScrubWindow{.stride = std::size_t{1} << 40});
  TOLVIN_EXPECT_OK(s);
  return *s;
}

// A secret rule stand-in, a digits pattern standing for card numbers and a
// context detector that fires on nine digits under a field path ending in
// "ssn".
std::shared_ptr<const redact::Scrubber> Standard() {
  return Make({Pattern("secrets", 1000000, "AKIA[0-9A-Z]{16}", "aws-access-token"),
               Pattern("ssn", 1061, "(?:^|\\s)ssn\n([0-9]{9})$", "usSsn", Scope::kView),
               Pattern("card", 1090, "\\b[0-9]{16}\\b", "creditCard")});
}

// A tool's output as it stands before scrubbing and as it must stand after.
struct OutputCase {
  std::string_view name;
  std::string in, want;
};

void ExpectToolOutputs(const redact::Scrubber& scrubber, std::span<const OutputCase> cases) {
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    e.mutable_body()->mutable_tool_use()->set_tool_output(c.in);
    ApplyWithBudget(&e, &scrubber, kDefaultScrubBudget);
    ASSERT_TRUE(e.has_body());
    EXPECT_EQ(e.body().tool_use().tool_output(), c.want);
  }
}

std::map<std::string, std::uint32_t> Hits(const v1::Event& e) {
  const auto& m = e.attributes().common().processing().redaction_hits();
  return {m.begin(), m.end()};
}

std::vector<v1::Degradation> Degradations(const v1::Event& e) {
  std::vector<v1::Degradation> out;
  for (int d : e.attributes().common().processing().degradations()) {
    out.push_back(static_cast<v1::Degradation>(d));
  }
  return out;
}

TEST(ApplyWithBudgetTest, EventWithoutBodyIsLeftExactlyAsItWas) {
  v1::Event e;
  e.mutable_envelope()->set_trace_id("\x01\x02");
  const std::string before = e.SerializeAsString();
  ApplyWithBudget(&e, Standard().get(), kDefaultScrubBudget);
  EXPECT_EQ(e.SerializeAsString(), before);
  EXPECT_FALSE(e.has_attributes());
  ApplyWithBudget(nullptr, Standard().get(), kDefaultScrubBudget);  // No crash.
}

TEST(ApplyWithBudgetTest, ScrubsEveryTextLeafOfTheBodyOnly) {
  v1::Event e;
  e.mutable_envelope()->set_trace_id(kKey);  // Bytes outside the body.
  e.mutable_attributes()->mutable_common()->mutable_tool()->set_name(kKey);
  auto* body = e.mutable_body();
  body->mutable_tool_use()->set_tool_input("key " + kKey);
  auto* msg = body->mutable_gen_ai()->add_input_messages();
  msg->set_role("user");
  msg->set_content(kKey + " again");
  body->mutable_session_lifecycle()->add_away_summaries("other AKIA0000000000000000");
  auto* file = body->mutable_tool_use()->add_file_content();
  file->set_before_content(kKey);
  file->set_after_content("");
  file->set_file_ref(7);
  body->mutable_change_delta()->set_raw_diff("+" + kKey + "\n-x\n");

  ApplyWithBudget(&e, Standard().get(), kDefaultScrubBudget);

  const std::string m1 = MarkerText("aws-access-token", 1);
  // Declaration order: gen_ai (2) before tool_use (3) before session (7).
  EXPECT_EQ(e.body().gen_ai().input_messages(0).content(), m1 + " again");
  EXPECT_EQ(e.body().gen_ai().input_messages(0).role(), "user");
  EXPECT_EQ(e.body().tool_use().tool_input(), "key " + m1);
  EXPECT_EQ(e.body().tool_use().file_content(0).before_content(), m1);
  EXPECT_TRUE(e.body().tool_use().file_content(0).has_after_content());
  EXPECT_EQ(e.body().tool_use().file_content(0).file_ref(), 7u);
  EXPECT_EQ(e.body().session_lifecycle().away_summaries(0),
            "other " + MarkerText("aws-access-token", 2));
  EXPECT_EQ(e.body().change_delta().raw_diff(), "+" + m1 + "\n-x\n");
  EXPECT_THAT(Hits(e), ElementsAre(Pair("aws-access-token", 5u)));
  // Envelope, resource and attributes are not the scrubber's.
  EXPECT_EQ(e.envelope().trace_id(), kKey);
  EXPECT_EQ(e.attributes().common().tool().name(), kKey);
  EXPECT_FALSE(e.attributes().common().processing().degraded());
}

// `n` arrays nested in one another.
std::string Nested(int n) {
  return std::string(static_cast<std::size_t>(n), '[') +
         std::string(static_cast<std::size_t>(n), ']');
}

TEST(ApplyWithBudgetTest, RawPayload) {
  struct Case {
    std::string_view name;
    std::string in, want;
    bool hits;
    // Noted as strict JSON (eventpb::NotedStrictJsonRaw) for egress.
    bool strict = false;
  };
  const std::string m1 = MarkerText("aws-access-token", 1);
  const std::string digits64(64, '7');
  const Case cases[] = {
      {.name = "members sorted, numbers as written, strings scrubbed",
       .in = R"({"b":1,"a":")" + kKey + R"(","n":4111111111111111, "f": 1.50e2})",
       .want = R"({"a":")" + m1 + R"(","b":1,"f":1.50e2,"n":4111111111111111})",
       .hits = true,
       .strict = false},
      {.name = "card digits in a string are replaced",
       .in = R"({"n":"4111111111111111"})",
       .want = R"({"n":")" + MarkerText("creditCard", 1) + R"("})",
       .hits = true,
       .strict = true},
      {.name = "nothing replaced is still re-encoded compact and sorted",
       .in = "{ \"z\" : [ true, null ], \"a\" : {} }",
       .want = R"({"a":{},"z":[true,null]})",
       .hits = false,
       .strict = true},
      {.name = "text after the first value is dropped",
       .in = "{} tail",
       .want = "{}",
       .hits = false,
       .strict = true},
      {.name = "not JSON is scrubbed as text",
       .in = "plain " + kKey + " {",
       .want = "plain " + m1 + " {",
       .hits = true,
       .strict = false},
      {.name = "repeated names: the last one stands",
       .in = R"({"a":")" + kKey + R"(","a":"x"})",
       .want = R"({"a":"x"})",
       .hits = false,
       .strict = true},
      {.name = "key path reaches the context detector",
       .in = R"({"user":{"ssn":"123456789","id":"123456789"}})",
       .want = R"({"user":{"id":"123456789","ssn":")" + MarkerText("usSsn", 1) + R"("}})",
       .hits = true,
       .strict = true},
      {.name = "arrays keep their member's path; keys are scrubbed",
       .in = R"({"ssn":["123456789"],")" + kKey + R"(":1})",
       .want = R"({"ssn":[")" + MarkerText("usSsn", 1) + R"("],")" + m1 + R"(":1})",
       .hits = true,
       .strict = true},
      {.name = "a key scrubbed onto another key keeps the later member",
       .in = R"({")" + kKey + R"(":1,")" + m1 + R"(":2})",
       .want = R"({")" + m1 + R"(":2})",
       .hits = true,
       .strict = true},
      {.name = "escapes for html characters and line separators",
       .in = "{\"h\":\"<a&b>\u2028\"}",
       .want = R"({"h":"\u003ca\u0026b\u003e\u2028"})",
       .hits = false,
       .strict = true},
      {.name = "invalid UTF-8 in a string reads as U+FFFD",
       .in = "[\"a\xff\"]",
       .want = "[\"a\xef\xbf\xbd\"]",
       .hits = false,
       .strict = true},
      {.name = "a lone surrogate escape reads as U+FFFD",
       .in = R"(["\ud800x"])",
       .want = "[\"\xef\xbf\xbdx\"]",
       .hits = false,
       .strict = true},
      {.name = "a bare number", .in = " -0.5 ", .want = "-0.5", .hits = false, .strict = true},
      {.name = "a number of 64 characters",
       .in = "[" + digits64 + "]",
       .want = "[" + digits64 + "]",
       .hits = false,
       .strict = true},
      {.name = "a longer number is the check's to judge",
       .in = "[" + digits64 + "1]",
       .want = "[" + digits64 + "1]",
       .hits = false,
       .strict = false},
      {.name = "an exponent is the check's to judge",
       .in = "[1E5]",
       .want = "[1E5]",
       .hits = false,
       .strict = false},
      {.name = "512 levels", .in = Nested(512), .want = Nested(512), .hits = false, .strict = true},
      {.name = "deeper is the check's to judge",
       .in = Nested(513),
       .want = Nested(513),
       .hits = false,
       .strict = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed afresh, then again with the thread's kept parse of the same
    // bytes (as the adapter's decodes leave it): the same outcome.
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(kept ? "kept parse" : "fresh parse");
      if (kept)
        (void)json::ParseKept(c.in);
      else
        (void)json::ParseKept("{}");
      v1::Event e;
      e.mutable_body()->set_raw_payload(c.in);
      ApplyWithBudget(&e, Standard().get(), kDefaultScrubBudget);
      ASSERT_TRUE(e.has_body());
      EXPECT_EQ(e.body().raw_payload(), c.want);
      EXPECT_EQ(e.attributes().common().processing().redaction_hits_size() > 0, c.hits);
      EXPECT_EQ(eventpb::NotedStrictJsonRaw(e.body()), c.strict);
      // A note stands for egress's own check: one JSON value, UTF-8.
      if (c.strict) {
        EXPECT_TRUE(eventpb::IsValidUtf8(e.body().raw_payload()));
        EXPECT_TRUE(json::Valid(e.body().raw_payload()));
      }
    }
  }
}

TEST(ApplyWithBudgetTest, ANoteOfStrictJsonNeverOutlivesThePayloadItJudged) {
  struct Case {
    std::string_view name;
    std::string raw;
    const redact::Scrubber* scrubber;
    bool body_kept, strict;
  };
  const auto standard = Standard();
  const Case cases[] = {
      {"rewritten as JSON: noted anew", R"({"a":1})", standard.get(), true, true},
      {"scrubbed as text: the old note goes", "not json {", standard.get(), true, false},
      {"failed closed: the body goes with it", R"({"a":1})", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    // Noted for a payload of the same length as the one now there.
    e.mutable_body()->set_raw_payload(std::string(c.raw.size(), 'x'));
    eventpb::NoteStrictJsonRaw(*e.mutable_body());
    e.mutable_body()->set_raw_payload(c.raw);
    ASSERT_TRUE(eventpb::NotedStrictJsonRaw(e.body()));
    ApplyWithBudget(&e, c.scrubber, kDefaultScrubBudget);
    EXPECT_EQ(e.has_body(), c.body_kept);
    EXPECT_EQ(eventpb::NotedStrictJsonRaw(e.body()), c.strict);
  }
}

TEST(ApplyWithBudgetTest, RepeatedNamesInSmallAndLargeObjects) {
  // Small objects look ahead for a later member of the same name, larger
  // ones index their names: either way the last one stands, wherever the
  // repeats fall.
  const std::string m1 = MarkerText("aws-access-token", 1);
  for (const int members : {2, 16, 17, 40}) {
    SCOPED_TRACE(members);
    std::string in = "{";
    std::map<std::string, std::string> want;
    for (int i = 0; i < members; ++i) {
      // Every third name repeats the first; the others are distinct.
      const std::string name = i % 3 == 2 ? "k0" : "k" + std::to_string(i);
      const std::string value = i % 3 == 2 ? "v" + std::to_string(i) : kKey;
      if (i > 0) in += ",";
      in += "\"" + name + "\":\"" + value + "\"";
      want[name] = value == kKey ? m1 : value;
    }
    in += "}";
    std::string out = "{";
    for (const auto& [name, value] : want) {
      if (out.size() > 1) out += ",";
      out += "\"" + name + "\":\"" + value + "\"";
    }
    out += "}";
    v1::Event e;
    e.mutable_body()->set_raw_payload(in);
    ApplyWithBudget(&e, Standard().get(), kDefaultScrubBudget);
    ASSERT_TRUE(e.has_body());
    EXPECT_EQ(e.body().raw_payload(), out);
  }
}

// The raw payload's walk reads the parse lent for its bytes, whatever their
// length, with white space around them or not: proven by lending a parse of
// other bytes in their place. Without one it parses the payload itself.
TEST(ApplyWithBudgetTest, RawPayloadReadsTheParseLentForItsBytes) {
  const std::string payload = R"({"out":")" + std::string(256 << 10, 'x') + R"("})";
  const std::string planted = R"({"lent":")" + kKey + R"("})";
  const Result<json::Document> other = json::ParseBorrowed(planted);
  const std::string m1 = MarkerText("aws-access-token", 1);
  for (const std::string& raw : {payload, " \n" + payload + "\n"}) {
    v1::Event e;
    e.mutable_body()->set_raw_payload(raw);
    {
      json::LentParse lent(payload, other);
      ApplyWithBudget(&e, Standard().get(), kDefaultScrubBudget);
    }
    ASSERT_TRUE(e.has_body());
    EXPECT_EQ(e.body().raw_payload(), R"({"lent":")" + m1 + R"("})");
  }
  v1::Event e;
  e.mutable_body()->set_raw_payload(payload);
  ApplyWithBudget(&e, Standard().get(), kDefaultScrubBudget);
  EXPECT_EQ(e.body().raw_payload(), payload);
}

TEST(ApplyWithBudgetTest, FailsClosed) {
  struct Case {
    std::string_view name;
    std::shared_ptr<const redact::Scrubber> scrubber;
    v1::Degradation want;
  };
  auto thrower = Pattern("boom", 1, "x", "x");
  thrower->on_find = [] { throw std::runtime_error("boom"); };
  const Case cases[] = {
      {"no scrubber", nullptr, v1::DEGRADATION_REDACTION_FAILED},
      {"custom pattern overflow in one leaf",
       Make({Pattern("secrets", 1000000, "AKIA[0-9A-Z]{16}", "aws-access-token"),
             Pattern("custom:c", 500000, "OVER", std::string(redact::kOverflowType),
                     Scope::kValue)}),
       v1::DEGRADATION_REDACTION_FAILED},
      {"a crash inside a detector", Make({thrower}), v1::DEGRADATION_REDACTION_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    e.mutable_body()->mutable_tool_use()->set_tool_input("clean " + kKey);
    e.mutable_body()->mutable_agent_turn()->set_thought("OVER x");
    e.mutable_attributes()
        ->mutable_common()
        ->mutable_processing()
        ->mutable_redaction_hits()
        ->insert({"stale", 1});
    ApplyWithBudget(&e, c.scrubber.get(), kDefaultScrubBudget);
    EXPECT_FALSE(e.has_body());
    EXPECT_TRUE(e.attributes().common().processing().degraded());
    EXPECT_THAT(Degradations(e), ElementsAre(c.want));
    EXPECT_EQ(e.attributes().common().processing().redaction_hits_size(), 0);
  }
}

TEST(ApplyWithBudgetTest, OutOfTimeBeforeALeafRemovesTheBodyAndDegradesOnce) {
  test::FakeClock clock;
  auto slow = Pattern("slow", 1, "AKIA[0-9A-Z]{16}", "aws-access-token");
  int runs = 0;
  slow->on_find = [&] {
    ++runs;
    clock.Advance(std::chrono::seconds(3));
  };
  auto scrubber = Make({slow});
  v1::Event e;
  e.mutable_body()->mutable_tool_use()->set_tool_input(kKey);
  e.mutable_body()->mutable_tool_use()->set_tool_output(kKey);
  eventpb::AddDegradation(e, v1::DEGRADATION_REDACTION_TIMEOUT);
  ApplyWithBudget(&e, scrubber.get(), kDefaultScrubBudget, clock);
  // The first leaf ran to its end; its overrun stopped the second.
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(e.has_body());
  EXPECT_THAT(Degradations(e), ElementsAre(v1::DEGRADATION_REDACTION_TIMEOUT));
  EXPECT_EQ(e.attributes().common().processing().redaction_hits_size(), 0);
}

TEST(ApplyWithBudgetTest, LargeLeafIsInterruptedOnceItsTimeIsSpent) {
  test::FakeClock clock;
  auto first = Pattern("first", 2, "AKIA[0-9A-Z]{16}", "aws-access-token");
  auto second = Pattern("second", 1, "zzz", "z");
  int second_runs = 0;
  // 3 MiB give 2 s + 3 * 40 s; the first detector takes 200 s.
  first->on_find = [&] { clock.Advance(std::chrono::seconds(200)); };
  second->on_find = [&] { ++second_runs; };
  auto scrubber = Make({first, second});
  v1::Event e;
  e.mutable_body()->mutable_change_delta()->set_raw_diff(std::string(3 << 20, 'a'));
  ApplyWithBudget(&e, scrubber.get(), kDefaultScrubBudget, clock);
  EXPECT_EQ(second_runs, 0);
  EXPECT_FALSE(e.has_body());
  EXPECT_THAT(Degradations(e), ElementsAre(v1::DEGRADATION_REDACTION_TIMEOUT));

  // The same leaf within its allowance (2 s + 120 s) completes.
  first->on_find = [&] { clock.Advance(std::chrono::seconds(100)); };
  v1::Event ok;
  ok.mutable_body()->mutable_change_delta()->set_raw_diff(kKey + std::string(3 << 20, 'a'));
  ApplyWithBudget(&ok, scrubber.get(), kDefaultScrubBudget, clock);
  ASSERT_TRUE(ok.has_body());
  EXPECT_EQ(second_runs, 1);
  EXPECT_THAT(Hits(ok), ElementsAre(Pair("aws-access-token", 1u)));
}

TEST(ApplyWithBudgetTest, SmallJsonPayloadIsInterruptedOnceItsTimeIsSpent) {
  // Well under 1 MiB, yet its values together outlast the 2 s allowance.
  test::FakeClock clock;
  auto slow = Pattern("slow", 1, "AKIA[0-9A-Z]{16}", "aws-access-token");
  int runs = 0;
  slow->on_find = [&] {
    ++runs;
    clock.Advance(std::chrono::seconds(1));
  };
  auto scrubber = Make({slow});
  v1::Event e;
  e.mutable_body()->set_raw_payload(R"(["a","b","c","d","e","f","g","h"])");
  ApplyWithBudget(&e, scrubber.get(), kDefaultScrubBudget, clock);
  // Values start at 0 s, 1 s and 2 s, inside 2 s plus the size's share; the
  // fourth finds the time spent.
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(e.has_body());
  EXPECT_THAT(Degradations(e), ElementsAre(v1::DEGRADATION_REDACTION_TIMEOUT));
}

// Records the key path (the text before the first line feed) of every
// field-plus-value text it is shown.
class PathRecorder final : public redact::Detector {
 public:
  std::vector<redact::Match> Find(std::string_view text) const override {
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos) paths.emplace_back(text.substr(0, nl));
    return {};
  }
  std::string_view Name() const override { return "paths"; }
  std::int64_t Priority() const override { return 5; }
  mutable std::vector<std::string> paths;
};

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(ApplyWithBudgetTest, ATextThatScrubbedToItselfIsNotSearchedAgainInTheEvent) {
  // A tool's input as JSON beside the payload that holds it: the same long
  // text under the same names. Clean, it is searched once; with a secret,
  // each place is scrubbed and counts its replacement.
  const std::string clean(300, 'x');
  const std::string dirty = std::string(290, 'y') + " " + kKey;
  auto paths = std::make_shared<PathRecorder>();
  auto scrubber =
      Make({Pattern("secrets", 1000000, "AKIA[0-9A-Z]{16}", "aws-access-token"), paths});
  v1::Event e;
  e.mutable_body()->set_raw_payload(R"({"tool_input":{"a":")" + clean + R"(","b":")" + dirty +
                                    R"(","file_path":"/r/src/x.py"},"file_path":"/r/src/x.py"})");
  e.mutable_body()->mutable_tool_use()->set_tool_input(R"({"a":")" + clean + R"(","b":")" + dirty +
                                                       R"(","file_path":"/r/src/x.py"})");
  ApplyWithBudget(&e, scrubber.get(), kDefaultScrubBudget);
  ASSERT_TRUE(e.has_body());
  EXPECT_EQ(std::count(paths->paths.begin(), paths->paths.end(), "tool_input a"), 1);
  EXPECT_EQ(std::count(paths->paths.begin(), paths->paths.end(), "tool_input b"), 2);
  // The path's names ("r", "src", "x.py" and "x") are searched for its
  // first place only.
  EXPECT_EQ(std::count(paths->paths.begin(), paths->paths.end(), "tool_input file_path"), 4);
  EXPECT_EQ(std::count(paths->paths.begin(), paths->paths.end(), "file_path"), 0);
  EXPECT_THAT(Hits(e), ElementsAre(Pair("aws-access-token", 2u)));
}

TEST(ApplyWithBudgetTest, EachOfManyCleanTextsIsSearchedOnce) {
  // More long texts than an event usually notes, each met twice.
  for (const int count : {3, 16, 17, 40}) {
    SCOPED_TRACE(count);
    auto paths = std::make_shared<PathRecorder>();
    auto scrubber =
        Make({Pattern("secrets", 1000000, "AKIA[0-9A-Z]{16}", "aws-access-token"), paths});
    std::string input = "{";
    for (int i = 0; i < count; ++i) {
      if (i > 0) input += ",";
      input += "\"k" + std::to_string(i) + "\":\"" +
               std::string(300, static_cast<char>('a' + i % 26)) + std::to_string(i) + "\"";
    }
    input += ",\"key\":\"" + std::string(290, 'y') + " " + kKey + "\"}";
    v1::Event e;
    e.mutable_body()->set_raw_payload(R"({"tool_input":)" + input + "}");
    e.mutable_body()->mutable_tool_use()->set_tool_input(input);
    ApplyWithBudget(&e, scrubber.get(), kDefaultScrubBudget);
    ASSERT_TRUE(e.has_body());
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(
          std::count(paths->paths.begin(), paths->paths.end(), "tool_input k" + std::to_string(i)),
          1)
          << i;
    }
    EXPECT_EQ(std::count(paths->paths.begin(), paths->paths.end(), "tool_input key"), 2);
    EXPECT_THAT(Hits(e), ElementsAre(Pair("aws-access-token", 2u)));
  }
}

TEST(ApplyWithBudgetTest, DetectorsSeeOnlyTheInnermostNamesOfADeepPath) {
  struct Case {
    std::string_view name;
    std::vector<std::string> keys;  // Outermost first; the value is "123456789".
    std::string want_value_path;    // What the value is scrubbed under.
  };
  std::vector<std::string> deep;
  for (int i = 0; i < 3000; ++i) deep.push_back("level" + std::to_string(i) + std::string(90, 'x'));
  deep.push_back("user");
  deep.push_back("ssn");
  std::string wide;  // 600 bytes of two-byte characters, no space.
  for (int i = 0; i < 300; ++i) wide += "\u00e9";
  const Case cases[] = {
      {"3,000 levels", deep,
       "level2998" + std::string(90, 'x') + " level2999" + std::string(90, 'x') + " user ssn"},
      {"a name longer than the bound", {wide, "ssn"}, "ssn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in;
    for (const std::string& k : c.keys) in += "{\"" + k + "\":";
    in += "\"123456789\"" + std::string(c.keys.size(), '}');
    auto paths = std::make_shared<PathRecorder>();
    auto scrubber =
        Make({Pattern("ssn", 1061, "(?:^|\\s)ssn\n([0-9]{9})$", "usSsn", Scope::kView), paths});
    v1::Event e;
    e.mutable_body()->set_raw_payload(in);
    ApplyWithBudget(&e, scrubber.get(), kDefaultScrubBudget);
    ASSERT_TRUE(e.has_body());
    // The context rule still sees the names next to the value.
    EXPECT_NE(e.body().raw_payload().find(MarkerText("usSsn", 1)), std::string::npos);
    // Every name but the outermost (it has no path), and the value.
    ASSERT_EQ(paths->paths.size(), c.keys.size());
    EXPECT_EQ(paths->paths.back(), c.want_value_path);
    std::size_t longest = 0;
    for (const std::string& p : paths->paths) {
      longest = std::max(longest, p.size());
      EXPECT_TRUE(ValidUtf8(p)) << p;
      EXPECT_TRUE(p.starts_with("level") || p.starts_with("user") || p.starts_with("ssn") ||
                  p.starts_with("\u00e9"))
          << "not at the start of a name: " << p.substr(0, 40);
    }
    EXPECT_LE(longest, kKeyPathContextBytes);
  }
}

// Deeper than any recursion fits on a small thread stack: the walk keeps its
// containers on the heap.
TEST(ApplyWithBudgetTest, NineThousandLevelsOnASmallStack) {
  constexpr int kDepth = 9000;
  struct Case {
    std::string_view name;
    std::string open, close;
  };
  const Case cases[] = {
      {"objects", R"({"b":0,"a":)", "}"},
      {"arrays", "[", "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in, want;
    for (int i = 0; i < kDepth; ++i) in += c.open;
    in += "\"" + kKey + "\"";
    for (int i = 0; i < kDepth; ++i) in += c.close;
    v1::Event e;
    e.mutable_body()->set_raw_payload(in);
    // No deadline: the depth is under test here, not the speed (a slow
    // sanitizer build would run out of the default budget).
    test::RunOnStack(256 << 10, [&] { ApplyWithBudget(&e, Standard().get(), ScrubBudget{}); });
    ASSERT_TRUE(e.has_body());
    const std::string& out = e.body().raw_payload();
    EXPECT_EQ(out.find(kKey), std::string::npos);
    EXPECT_NE(out.find(MarkerText("aws-access-token", 1)), std::string::npos);
    // Members sorted at every level.
    if (c.name == "objects") {
      EXPECT_EQ(out.substr(0, 12), R"({"a":{"a":{")");
    }
    EXPECT_EQ(out.size(), in.size() - kKey.size() + MarkerText("aws-access-token", 1).size());
  }
}

TEST(ApplyWithBudgetTest, UnboundedBudgetNeverTimesOut) {
  test::FakeClock clock;
  auto slow = Pattern("slow", 1, "AKIA[0-9A-Z]{16}", "aws-access-token");
  slow->on_find = [&] { clock.Advance(std::chrono::hours(1)); };
  auto scrubber = Make({slow});
  v1::Event e;
  e.mutable_body()->mutable_tool_use()->set_tool_input(kKey);
  e.mutable_body()->mutable_tool_use()->set_tool_output(kKey);
  ApplyWithBudget(&e, scrubber.get(), ScrubBudget{}, clock);
  ASSERT_TRUE(e.has_body());
  EXPECT_THAT(Hits(e), ElementsAre(Pair("aws-access-token", 2u)));
}

// A secret rule that, like the real ones, wants a word boundary before the
// key: in JSON text an escaped newline leaves an "n" in front of it.
std::shared_ptr<const redact::Scrubber> Bounded() {
  return Make({Pattern("secrets", 1000000, "\\bAKIA[0-9A-Z]{16}\\b", "aws-access-token"),
               Pattern("ssn", 1061, "(?:^|\\s)ssn\n([0-9]{9})$", "usSsn", Scope::kView),
               Pattern("card", 1090, "\\b[0-9]{16}\\b", "creditCard")});
}

TEST(ApplyWithBudgetTest, JsonTextIsScrubbedOnItsDecodedStrings) {
  const std::string m1 = MarkerText("aws-access-token", 1);
  const std::string esc = "\\u0041\\u004b" + kKey.substr(2);  // "AK" as escapes.
  struct Case {
    std::string_view name;
    std::string in, want;
  };
  const Case cases[] = {
      {.name = "after an escaped newline, in escaped quotes, as escapes, behind \\/",
       .in = R"({"command":"echo x\n)" + kKey + R"(","old":"say \")" + kKey + R"(\"","new":")" +
             esc + R"(","path":"a\/)" + kKey + R"("})",
       .want = R"({"command":"echo x\n)" + m1 + R"(","old":"say \")" + m1 + R"(\"","new":")" + m1 +
               R"(","path":"a/)" + m1 + R"("})"},
      {.name = "nothing to replace keeps every byte, order and blanks included",
       .in = "{ \"b\" : \"plain\\u0020text\" , \"a\" : [1, 2.50] }",
       .want = "{ \"b\" : \"plain\\u0020text\" , \"a\" : [1, 2.50] }"},
      {.name = "names are scrubbed, the rest of the layout stays",
       .in = "[ {\"" + kKey + "\" : true} ]",
       .want = "[ {\"" + m1 + "\" : true} ]"},
      {.name = "the key path below the field's name reaches context rules",
       .in = R"({"user":{"ssn":"123456789","id":"123456789"}})",
       .want = R"({"user":{"ssn":")" + MarkerText("usSsn", 1) + R"(","id":"123456789"}})"},
      {.name = "a number that scrubs is written as a string",
       .in = R"({"n":4111111111111111,"m":12})",
       .want = R"({"n":")" + MarkerText("creditCard", 1) + R"(","m":12})"},
      {.name = "a string holding JSON is looked into",
       .in =
           R"({"args":"{\"command\":\"x )" + std::string("\\\\u0041") + kKey.substr(1) + R"(\"}"})",
       .want = R"({"args":"{\"command\":\"x )" + m1 + R"(\"}"})"},
      {.name = "text that is not one JSON value is scrubbed whole",
       .in = "{\"a\":\"" + kKey + "\"} and more",
       .want = "{\"a\":\"" + m1 + "\"} and more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Event e;
    e.mutable_body()->mutable_tool_use()->set_tool_input(c.in);
    ApplyWithBudget(&e, Bounded().get(), kDefaultScrubBudget);
    ASSERT_TRUE(e.has_body());
    EXPECT_EQ(e.body().tool_use().tool_input(), c.want);
  }
}

// An array of numbers alone (a key's bytes) is searched as its text, since
// no one of its numbers shows the key; short arrays and arrays that hold
// other values are visited value by value as before.
TEST(ApplyWithBudgetTest, AnArrayOfNumbersAloneIsSearchedWhole) {
  const auto scrubber =
      Make({Pattern("bytes", 1000, "\\[(?:[0-9]{1,3},){15,}[0-9]{1,3}\\]", "keyBytes"),
            Pattern("card", 1090, "\\b[0-9]{16}\\b", "creditCard")});
  std::string bytes16 = "[", bytes15 = "[";
  for (int i = 0; i < 16; ++i) {
    bytes16 += (i ? "," : "") + std::to_string(i * 13 % 256);
    if (i < 15) bytes15 += (i ? "," : "") + std::to_string(i * 13 % 256);
  }
  bytes16 += "]";
  bytes15 += "]";
  const std::string m1 = MarkerText("keyBytes", 1);
  const OutputCase cases[] = {
      {.name = "the document is the array", .in = bytes16, .want = '"' + m1 + '"'},
      {.name = "under a member",
       .in = R"({"k":)" + bytes16 + "}",
       .want = R"({"k":")" + m1 + R"("})"},
      {.name = "too short to be read whole", .in = bytes15, .want = bytes15},
      {.name = "an array that holds a string is read value by value",
       .in = R"([")" + std::string("x") + R"(",4111111111111111,)" + bytes16.substr(1),
       .want = R"(["x",")" + MarkerText("creditCard", 1) + R"(",)" + bytes16.substr(1)},
  };
  ExpectToolOutputs(*scrubber, cases);

  // Read whole without a finding, the array's numbers are still each read on
  // their own: a rule that takes the whole value under its name finds a
  // number alone that the array's text hides.
  const auto whole =
      Make({Pattern("bytes", 1000, "\\[(?:[0-9]{1,3},){15,}[0-9]{1,3}\\]", "keyBytes"),
            Pattern("ssn", 1061, "(?:^|\\s)ssn\n([0-9]{9})$", "usSsn", Scope::kView)});
  std::string numbers16 = "[123456789";
  for (int i = 1; i < 16; ++i) numbers16 += "," + std::to_string(i);
  numbers16 += "]";
  const OutputCase alone[] = {
      {.name = "a number the array's text hides",
       .in = R"({"ssn":)" + numbers16 + "}",
       .want = R"({"ssn":[")" + MarkerText("usSsn", 1) + R"(",)" + numbers16.substr(11) + "}"},
  };
  ExpectToolOutputs(*whole, alone);
}

// An object that names its value in a member beside it ({"name": ...,
// "value": ...}) puts that name above "value" in the value's key path, so
// the detectors judge the value under it.
TEST(ApplyWithBudgetTest, ANameBesideAValueStandsAboveItInItsKeyPath) {
  const auto scrubber =
      Make({Pattern("named", 1000, "(?:^|\\s)DB_PASSWORD (?:Parameter)?[Vv]alue\n(.+)$",
                    "namedSecret", Scope::kView)});
  const std::string m1 = MarkerText("namedSecret", 1);
  const OutputCase cases[] = {
      {.name = "a container's environment",
       .in = R"([{"name":"DB_PASSWORD","value":"hunter2"},{"name":"PORT","value":"8080"}])",
       .want =
           R"([{"name":"DB_PASSWORD","value":")" + m1 + R"("},{"name":"PORT","value":"8080"}])"},
      {.name = "a parameter store's path and its value",
       .in = R"({"Parameter":{"Name":"/prod/app/DB_PASSWORD","Type":"SecureString",)"
             R"("Value":"hunter2","Version":3}})",
       .want = R"({"Parameter":{"Name":"/prod/app/DB_PASSWORD","Type":"SecureString",)"
               R"("Value":")" +
               m1 + R"(","Version":3}})"},
      {.name = "another member keeps its own path",
       .in = R"({"name":"DB_PASSWORD","note":"hunter2","value":"x"})",
       .want = R"({"name":"DB_PASSWORD","note":"hunter2","value":")" + m1 + R"("})"},
      {.name = "a name of words is no level",
       .in = R"({"name":"the DB_PASSWORD","value":"hunter2"})",
       .want = R"({"name":"the DB_PASSWORD","value":"hunter2"})"},
      {.name = "a stack's parameter",
       .in = R"([{"ParameterKey":"DB_PASSWORD","ParameterValue":"hunter2"}])",
       .want = R"([{"ParameterKey":"DB_PASSWORD","ParameterValue":")" + m1 + R"("}])"},
  };
  ExpectToolOutputs(*scrubber, cases);
}

// A member that marks an object's value secret (a parameter store's
// SecureString, a vault item's concealed field, a sensitive output) makes
// the value a password in its key path, whatever names it.
TEST(ApplyWithBudgetTest, AValueItsObjectMarksSecretIsAPasswordInItsKeyPath) {
  const auto scrubber = Make({Pattern("marked", 1000, "(?:^|\\s)password stripe [Vv]alue\n(.+)$",
                                      "markedSecret", Scope::kView)});
  const std::string m1 = MarkerText("markedSecret", 1);
  const OutputCase cases[] = {
      {.name = "a parameter store's secure string",
       .in = R"({"Parameter":{"Name":"/prod/app/stripe","Type":"SecureString","Value":"hunter2"}})",
       .want = R"({"Parameter":{"Name":"/prod/app/stripe","Type":"SecureString","Value":")" + m1 +
               R"("}})"},
      {.name = "a plain string keeps its path",
       .in = R"({"Parameter":{"Name":"/prod/app/stripe","Type":"String","Value":"hunter2"}})",
       .want = R"({"Parameter":{"Name":"/prod/app/stripe","Type":"String","Value":"hunter2"}})"},
  };
  ExpectToolOutputs(*scrubber, cases);
}

TEST(ApplyWithBudgetTest, LongJsonTextWithoutEscapesIsScrubbedAsText) {
  // Over 64 KiB: without an escape the text is searched whole (a JSON
  // number's digits included, as text); with one, string by string.
  const std::string filler(70 << 10, 'a');
  const std::string m1 = MarkerText("aws-access-token", 1);
  for (const bool escaped : {false, true}) {
    SCOPED_TRACE(escaped ? "escaped" : "plain");
    const std::string lead = escaped ? "x\\n" : "x ";
    v1::Event e;
    e.mutable_body()->mutable_tool_use()->set_tool_output(R"({"f":")" + filler + R"(","k":")" +
                                                          lead + kKey + R"("})");
    ApplyWithBudget(&e, Bounded().get(), kDefaultScrubBudget);
    ASSERT_TRUE(e.has_body());
    EXPECT_EQ(e.body().tool_use().tool_output(),
              R"({"f":")" + filler + R"(","k":")" + lead + m1 + R"("})");
  }
}

TEST(ApplyWithBudgetTest, RawPayloadStringsHoldingJsonAreLookedInto) {
  // A tool that hands its arguments over as a JSON string: the secret in
  // them is escaped twice over.
  const std::string m1 = MarkerText("aws-access-token", 1);
  v1::Event e;
  e.mutable_body()->set_raw_payload(R"({"toolArgs":"{\"command\":\"x\\n\\u0041)" + kKey.substr(1) +
                                    R"(\"}","z":1})");
  ApplyWithBudget(&e, Bounded().get(), kDefaultScrubBudget);
  ASSERT_TRUE(e.has_body());
  EXPECT_EQ(e.body().raw_payload(), R"({"toolArgs":"{\"command\":\"x\\n)" + m1 + R"(\"}","z":1})");
}

TEST(ApplyWithBudgetTest, AttributeTextsAreScrubbedAndKeptFactsLeftAlone) {
  const std::string m1 = MarkerText("aws-access-token", 1);
  v1::Event e;  // No body: the attributes alone are scrubbed.
  v1::Common* c = e.mutable_attributes()->mutable_common();
  c->mutable_context()->set_cwd("/w/" + kKey);
  c->mutable_context()->add_roots("/r/" + kKey);
  c->mutable_vcs()->set_worktree_root("/w/" + kKey);
  c->mutable_vcs()->set_ref_head_revision(kKey);
  c->mutable_tool()->set_name(kKey);
  c->mutable_session()->set_id(kKey);
  c->mutable_user()->set_git_author(kKey);
  c->mutable_gen_ai()->set_tool_call_id(kKey);
  v1::FileChange* f =
      e.mutable_attributes()->mutable_tool_use()->mutable_code_change()->add_files();
  f->set_path("keys/" + kKey + ".txt");
  f->set_previous_path("old/" + kKey);
  f->mutable_file_repo()->set_repository_url_full("https://x:" + kKey + "@example.org/r.git");
  v1::ChangeDelta* cd = e.mutable_attributes()->mutable_change_delta();
  cd->mutable_file()->set_path(kKey + "/a.txt");
  cd->mutable_file()->set_old_path(kKey + "/b.txt");
  cd->mutable_summary()->set_scope_path(kKey);
  cd->mutable_summary()->add_top_dirs()->set_path(kKey);
  cd->mutable_snapshot()->set_tree_oid(kKey);
  e.mutable_attributes()->mutable_skill_invocation()->set_skill_file_path("/s/" + kKey);
  e.mutable_attributes()->mutable_prompt_context()->add_files()->set_path(kKey);

  ApplyWithBudget(&e, Bounded().get(), kDefaultScrubBudget);

  EXPECT_EQ(c->context().cwd(), "/w/" + m1);
  EXPECT_EQ(c->context().roots(0), "/r/" + m1);
  EXPECT_EQ(c->vcs().worktree_root(), "/w/" + m1);
  EXPECT_EQ(f->path(), "keys/" + m1 + ".txt");
  EXPECT_EQ(f->previous_path(), "old/" + m1);
  EXPECT_EQ(f->file_repo().repository_url_full(), "https://x:" + m1 + "@example.org/r.git");
  EXPECT_EQ(cd->file().path(), m1 + "/a.txt");
  EXPECT_EQ(cd->file().old_path(), m1 + "/b.txt");
  EXPECT_EQ(cd->summary().scope_path(), m1);
  EXPECT_EQ(cd->summary().top_dirs(0).path(), m1);
  EXPECT_EQ(e.attributes().skill_invocation().skill_file_path(), "/s/" + m1);
  EXPECT_EQ(e.attributes().prompt_context().files(0).path(), m1);
  // What names and joins records stays.
  EXPECT_EQ(c->vcs().ref_head_revision(), kKey);
  EXPECT_EQ(c->tool().name(), kKey);
  EXPECT_EQ(c->session().id(), kKey);
  EXPECT_EQ(c->user().git_author(), kKey);
  EXPECT_EQ(c->gen_ai().tool_call_id(), kKey);
  EXPECT_EQ(cd->snapshot().tree_oid(), kKey);
  EXPECT_THAT(Hits(e), ElementsAre(Pair("aws-access-token", 12u)));
  EXPECT_FALSE(e.has_body());
}

TEST(ApplyWithBudgetTest, PathsAreScrubbedNameByName) {
  // A rule that, like many real ones, wants its token to end the text or
  // meet a blank or a quote: a file name's extension would hide it.
  auto scrubber = Make(
      {Pattern("secrets", 1000000, "\\b(AKIA[0-9A-Z]{16})(?:[\\s'\"]|$)", "aws-access-token")});
  const std::string m1 = MarkerText("aws-access-token", 1);
  v1::Event e;
  e.mutable_body()->set_raw_payload(R"({"tool_input":{"file_path":"/r/keys/)" + kKey +
                                    R"(.env","note":"/r/keys/)" + kKey + R"(.env"}})");
  e.mutable_body()->mutable_tool_use()->set_tool_input(R"({"filePath":"/r/)" + kKey +
                                                       R"(/a.json"})");
  v1::FileChange* f =
      e.mutable_attributes()->mutable_tool_use()->mutable_code_change()->add_files();
  f->set_path("keys/" + kKey + ".env.local");
  e.mutable_attributes()->mutable_common()->mutable_context()->set_cwd("/home/dev/" + kKey);
  e.mutable_attributes()->mutable_common()->mutable_context()->add_roots("/srv/" + kKey + ".d");
  ApplyWithBudget(&e, scrubber.get(), kDefaultScrubBudget);
  ASSERT_TRUE(e.has_body());
  // Under a name that holds paths; the same text under another name is
  // scrubbed whole, as before.
  EXPECT_EQ(e.body().raw_payload(), R"({"tool_input":{"file_path":"/r/keys/)" + m1 +
                                        R"(.env","note":"/r/keys/)" + kKey + R"(.env"}})");
  EXPECT_EQ(e.body().tool_use().tool_input(), R"({"filePath":"/r/)" + m1 + R"(/a.json"})");
  EXPECT_EQ(f->path(), "keys/" + m1 + ".env.local");
  EXPECT_EQ(e.attributes().common().context().cwd(), "/home/dev/" + m1);
  EXPECT_EQ(e.attributes().common().context().roots(0), "/srv/" + m1 + ".d");
}

TEST(ApplyWithBudgetTest, APathFoundCleanIsRecalledInLaterEventsOnlyWhereItIsStillClean) {
  // Two events in turn on one thread, the path clean in the first: the
  // second is scrubbed as if the first had never been.
  const auto payload = [](std::string_view name, std::string_view path) {
    return "{\"" + std::string(name) + "\":\"" + std::string(path) + "\"}";
  };
  const std::string secret_path = "/r/" + kKey + "/x";
  struct Case {
    std::string_view name;
    std::string first, second;  // The raw payloads.
    bool first_lacks_the_secret_rule;
    bool first_runs_out;  // The first event's scrub runs out of time.
    std::string want;     // The second's raw payload, scrubbed.
  };
  const Case cases[] = {
      {"the same path under the same name", payload("file_path", "/r/abcdef"),
       payload("file_path", "/r/abcdef"), false, false, payload("file_path", "/r/abcdef")},
      {"under a name whose rule finds a name of it", payload("file_path", "/r/abcdef"),
       payload("note_path", "/r/abcdef"), false, false,
       payload("note_path", "/r/" + MarkerText("noteName", 1))},
      {"a name longer than the scrubber recalls on its own",
       payload("file_path", "/r/" + std::string(300, 'q')),
       payload("note_path", "/r/" + std::string(300, 'q')), false, false,
       payload("note_path", "/r/" + MarkerText("noteName", 1))},
      {"found clean by another scrubber", payload("file_path", secret_path),
       payload("file_path", secret_path), true, false,
       payload("file_path", "/r/" + MarkerText("aws-access-token", 1) + "/x")},
      {"left unsearched when the first ran out of time", payload("file_path", secret_path),
       payload("file_path", secret_path), false, true,
       payload("file_path", "/r/" + MarkerText("aws-access-token", 1) + "/x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeClock clock;
    bool slow = false;
    const auto make = [&](bool with_secrets) {
      std::vector<std::shared_ptr<const redact::Detector>> detectors;
      auto secrets = Pattern("secrets", 1000000, "AKIA[0-9A-Z]{16}", "aws-access-token");
      auto note =
          Pattern("note", 1061, "(?:^|\\s)note_path\n([a-z]{6}|q{300})$", "noteName", Scope::kView);
      auto timer = Pattern("timer", 2, "zzzz", "z");
      timer->on_find = [&] {
        if (slow) clock.Advance(std::chrono::seconds(10));
      };
      for (auto* d : {&secrets, &note, &timer}) (*d)->repeatable = true;
      if (with_secrets) detectors.push_back(secrets);
      detectors.push_back(note);
      detectors.push_back(timer);
      return Make(detectors);
    };
    auto first = make(!c.first_lacks_the_secret_rule);
    auto second = c.first_lacks_the_secret_rule ? make(true) : first;
    ASSERT_NE(first->recall_id(), 0u);

    v1::Event one;
    one.mutable_body()->set_raw_payload(c.first);
    slow = c.first_runs_out;
    ApplyWithBudget(&one, first.get(), kDefaultScrubBudget, clock);
    EXPECT_EQ(one.has_body(), !c.first_runs_out);
    slow = false;

    v1::Event two;
    two.mutable_body()->set_raw_payload(c.second);
    ApplyWithBudget(&two, second.get(), kDefaultScrubBudget, clock);
    ASSERT_TRUE(two.has_body());
    EXPECT_EQ(two.body().raw_payload(), c.want);
  }
}

TEST(ApplyWithBudgetTest, KeptFactsNameFieldsOfTheSchema) {
  for (std::string_view name : kKeptFacts) {
    EXPECT_NE(eventpb::FindField(name), nullptr) << name;
  }
}

TEST(ApplyWithBudgetTest, FailingClosedRemovesTheAttributeTextsToo) {
  for (const bool with_body : {false, true}) {
    SCOPED_TRACE(with_body ? "with a body" : "without a body");
    v1::Event e;
    if (with_body) e.mutable_body()->mutable_tool_use()->set_tool_input(kKey);
    v1::Common* c = e.mutable_attributes()->mutable_common();
    c->mutable_context()->set_cwd("/w/" + kKey);
    c->mutable_session()->set_id("s-1");
    e.mutable_attributes()->mutable_change_delta()->mutable_file()->set_path(kKey);
    e.mutable_attributes()->mutable_change_delta()->mutable_file()->set_additions(3);
    ApplyWithBudget(&e, nullptr, kDefaultScrubBudget);
    EXPECT_FALSE(e.has_body());
    EXPECT_EQ(c->context().cwd(), "");
    EXPECT_EQ(e.attributes().change_delta().file().path(), "");
    EXPECT_EQ(e.attributes().change_delta().file().additions(), 3);
    EXPECT_EQ(c->session().id(), "s-1");
    EXPECT_THAT(Degradations(e), ElementsAre(v1::DEGRADATION_REDACTION_FAILED));
  }
  // Nothing to scrub at all: nothing changes, even without a scrubber.
  v1::Event e;
  e.mutable_attributes()->mutable_common()->mutable_session()->set_id("s-1");
  const std::string before = e.SerializeAsString();
  ApplyWithBudget(&e, nullptr, kDefaultScrubBudget);
  EXPECT_EQ(e.SerializeAsString(), before);
}

TEST(ScrubMessageTest, MapsRepeatedBytesAndOtherKinds) {
  test::walk::Outer m;
  m.set_first(kKey);
  (*m.mutable_labels())[kKey] = "v " + kKey;
  (*m.mutable_labels())["plain"] = "AKIA1111111111111111";
  (*m.mutable_nested())["n"].set_text(kKey);
  m.add_chunks("chunk " + kKey);
  m.set_count(4111111111111111);
  (*m.mutable_numbered())[5] = kKey;
  auto scrubber = Standard();
  redact::Event ev(*scrubber);
  TOLVIN_ASSERT_OK(ScrubMessage(m, ev, kDefaultScrubBudget));
  const std::string m1 = MarkerText("aws-access-token", 1);
  EXPECT_EQ(m.first(), m1);
  EXPECT_THAT(m.labels(), UnorderedElementsAre(Pair(m1, "v " + m1),
                                               Pair("plain", MarkerText("aws-access-token", 2))));
  EXPECT_EQ(m.nested().at("n").text(), m1);
  EXPECT_EQ(m.chunks(0), "chunk " + m1);
  EXPECT_EQ(m.count(), 4111111111111111);
  EXPECT_EQ(m.numbered().at(5), m1);
}

TEST(ScrubMessageTest, MessagesOfAPoolBuiltAtRunTime) {
  // The same schema built again at run time (descriptors that may go away):
  // walked as the compiled one, numbers left alone.
  google::protobuf::FileDescriptorProto file;
  test::walk::Outer::descriptor()->file()->CopyTo(&file);
  google::protobuf::DescriptorPool pool;
  ASSERT_NE(pool.BuildFile(file), nullptr);
  const google::protobuf::Descriptor* outer = pool.FindMessageTypeByName("tolvin.test.walk.Outer");
  ASSERT_NE(outer, nullptr);
  google::protobuf::DynamicMessageFactory factory(&pool);
  std::unique_ptr<google::protobuf::Message> m(factory.GetPrototype(outer)->New());
  const google::protobuf::Reflection* r = m->GetReflection();
  r->SetString(m.get(), outer->FindFieldByName("first"), kKey);
  r->SetInt64(m.get(), outer->FindFieldByName("count"), 4111111111111111);
  google::protobuf::Message* inner = r->MutableMessage(m.get(), outer->FindFieldByName("inner"));
  inner->GetReflection()->AddString(inner, inner->GetDescriptor()->FindFieldByName("lines"),
                                    "line " + kKey);
  auto scrubber = Standard();
  redact::Event ev(*scrubber);
  TOLVIN_ASSERT_OK(ScrubMessage(*m, ev, kDefaultScrubBudget));
  const std::string m1 = MarkerText("aws-access-token", 1);
  EXPECT_EQ(r->GetString(*m, outer->FindFieldByName("first")), m1);
  EXPECT_EQ(r->GetInt64(*m, outer->FindFieldByName("count")), 4111111111111111);
  EXPECT_EQ(inner->GetReflection()->GetRepeatedString(
                *inner, inner->GetDescriptor()->FindFieldByName("lines"), 0),
            "line " + m1);
}

TEST(ScrubMessageTest, MapKeyScrubbedOntoAnExistingKeyFails) {
  test::walk::Outer m;
  const std::string m1 = MarkerText("aws-access-token", 1);
  (*m.mutable_labels())[kKey] = "a";
  (*m.mutable_labels())[m1] = "b";
  auto scrubber = Standard();
  redact::Event ev(*scrubber);
  EXPECT_THAT(ScrubMessage(m, ev, kDefaultScrubBudget),
              test::StatusIs(
                  ::testing::HasSubstr("redact: scrubbed map key collides with an existing key")));
}

}  // namespace
}  // namespace tolvin::redactapply
