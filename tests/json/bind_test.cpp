/*
 * Feeds short JSON texts to Decode and checks either the bound C++ value or the exact error
 * message. The record types list their JSON names and member pointers in a static JsonFields(),
 * and Decode matches the text against that list. Most tests walk a table of inputs, decode each
 * into a fresh record and compare the outcome with the table. Others decode onto a filled record,
 * into plain lists, strings and maps, or from an already parsed document. Error texts and byte
 * offsets are compared literally, so a change in wording or position shows up here.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "testing/status_matchers.h"

namespace tolvin::json {
namespace {

// Nested both directly and in a vector by Payload, whose defaulted comparison needs this type to
// have its own operator==.
struct Inner {
  std::string name;
  std::int32_t count = 0;
  bool operator==(const Inner&) const = default;
  static constexpr auto JsonFields() {
    return Fields(Field("name", &Inner::name), Field("count", &Inner::count));
  }
};

// One member for each kind of target under test: narrow and wide integers, both float widths,
// optionals, containers, raw text and nested records. The scalars have initializers because tests
// compare whole records, and an unset scalar would make that comparison meaningless.
struct Payload {
  std::string session_id;
  std::string tool_name;
  bool flag = false;
  std::int8_t small = 0;
  std::int64_t big = 0;
  std::uint32_t unsigned_count = 0;
  double ratio = 0;
  float single = 0;
  std::optional<std::int64_t> exit_code;
  std::vector<std::string> paths;
  std::optional<std::vector<std::string>> maybe;
  std::map<std::string, int> counts;
  RawValue tool_input;
  Inner inner;
  std::vector<Inner> items;
  // Covers each member, so a write to the wrong one fails a case too. Floats compare by value,
  // which makes -0.0f equal to 0.0f.
  bool operator==(const Payload&) const = default;

  static constexpr auto JsonFields() {
    return Fields(
        Field("session_id", &Payload::session_id), Field("tool_name", &Payload::tool_name),
        Field("flag", &Payload::flag), Field("small", &Payload::small), Field("big", &Payload::big),
        Field("unsigned_count", &Payload::unsigned_count), Field("ratio", &Payload::ratio),
        Field("single", &Payload::single), Field("exit_code", &Payload::exit_code),
        Field("paths", &Payload::paths), Field("maybe", &Payload::maybe),
        Field("counts", &Payload::counts), Field("tool_input", &Payload::tool_input),
        Field("inner", &Payload::inner), Field("items", &Payload::items));
  }
};

// Two declared names that differ only in case.
struct Twins {
  // Declared first, which matters: a name such as "NAME" that matches both entries only after
  // folding goes to this member.
  std::string lower;
  std::string upper;
  static constexpr auto JsonFields() {
    return Fields(Field("name", &Twins::lower), Field("Name", &Twins::upper));
  }
};

// Applies `change` to a default Payload, so an expectation spells out just the members the input
// should set and the rest stay at their defaults.
template <typename F>
Payload With(F change) {
  Payload p;
  change(p);
  return p;
}

TEST(BindTest, MembersBindByTheRules) {
  struct Case {
    std::string_view name;
    std::string_view in;
    Payload want;
  };
  const Case cases[] = {
      {"exact", R"({"session_id":"s"})", With([](Payload& p) { p.session_id = "s"; })},
      {"case folded", R"({"SESSION_ID":"s","Tool_Name":"t"})",
       With([](Payload& p) { p.session_id = "s", p.tool_name = "t"; })},
      {"dash is not underscore", R"({"session-id":"s","toolname":"t"})", Payload{}},
      {"long s folds like S", "{\"\\u017fession_id\":\"s\"}",
       With([](Payload& p) { p.session_id = "s"; })},
      {"later duplicate wins", R"({"session_id":"a","SESSION_ID":"b"})",
       With([](Payload& p) { p.session_id = "b"; })},
      {"unknown members ignored", R"({"zzz":{"deep":[1,{"x":null}]},"flag":true})",
       With([](Payload& p) { p.flag = true; })},
      {"integers in range",
       R"({"small":-128,"big":9223372036854775807,"unsigned_count":4294967295})",
       With([](Payload& p) { p.small = -128, p.big = INT64_MAX, p.unsigned_count = UINT32_MAX; })},
      {"minus zero", R"({"big":-0})", Payload{}},
      {"floats take any number", R"({"ratio":1e2,"single":2.50})",
       With([](Payload& p) { p.ratio = 100, p.single = 2.5f; })},
      {"float underflow reads as zero", R"({"ratio":1e-400,"single":-1e-50})",
       With([](Payload& p) { p.ratio = 0, p.single = -0.0f; })},
      {"optional present", R"({"exit_code":0})", With([](Payload& p) { p.exit_code = 0; })},
      {"lists", R"({"paths":["a",null,"b"],"maybe":[]})", With([](Payload& p) {
         // A null element still takes its place in the list, as an empty string. The emplace()
         // makes the optional hold an empty list, which differs from an optional with no value.
         p.paths = {"a", "", "b"}, p.maybe.emplace();
       })},
      {"map keys are exact", R"({"counts":{"A":1,"a":2,"a":3}})", With([](Payload& p) {
         // Map keys do not fold as member names do: "A" and "a" stay two entries, and the repeated
         // "a" ends with its later value, 3.
         p.counts = {{"A", 1}, {"a", 3}};
       })},
      {"raw keeps bytes", R"({"tool_input": {"b" : 2.50, "a":"\u00e9","b":1e2} })",
       With([](Payload& p) { p.tool_input = RawValue(R"({"b" : 2.50, "a":"\u00e9","b":1e2})"); })},
      {"raw keeps null", R"({"tool_input":null})",
       With([](Payload& p) { p.tool_input = RawValue("null"); })},
      {"nested records", R"({"inner":{"NAME":"n","count":2},"items":[{"name":"x"},{"count":1}]})",
       With([](Payload& p) {
         p.inner = {"n", 2};
         // Members missing from an element get the defaults of a new Inner: no count gives 0, no
         // name gives "".
         p.items = {{"x", 0}, {"", 1}};
       })},
      {"invalid UTF-8 reads as U+FFFD",
       "{\"session_id\":\"a\xff"
       "b\",\"session_id\xff\":\"x\"}",
       With([](Payload& p) { p.session_id = "a\uFFFDb"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Payload got;
    Status s = Decode(c.in, &got);
    TOLVIN_ASSERT_OK(s);
    EXPECT_TRUE(got == c.want);
  }
}

TEST(BindTest, NullLeavesMembersUnchanged) {
  // Values other than the defaults, so that a null which reset a member would be noticed. The
  // members not set here (items, flag, ratio) are sent null as well and must stay at their
  // defaults.
  Payload before = With([](Payload& p) {
    p.session_id = "s";
    p.small = 5;
    p.exit_code = 3;
    p.paths = {"x"};
    p.maybe = std::vector<std::string>{"y"};
    p.counts = {{"k", 1}};
    p.inner = {"n", 1};
  });
  Payload got = before;
  Status s = Decode(
      R"({"session_id":null,"small":null,"exit_code":null,"paths":null,"maybe":null,"counts":null,"inner":null,"items":null,"flag":null,"ratio":null})",
      &got);
  TOLVIN_ASSERT_OK(s);
  EXPECT_TRUE(got == before);

  // Onto an existing record, members that the text leaves out keep theirs.
  TOLVIN_ASSERT_OK(Decode(R"({"inner":{"count":9}})", &got));
  // Decoding merges into the nested record: {"n", 1} becomes {"n", 9} since the text gives just
  // the count. The extra parentheses keep the macro from splitting its arguments at the comma
  // inside the braces.
  EXPECT_EQ(got.inner, (Inner{"n", 9}));
}

TEST(BindTest, ExactNameWinsOverFoldedOne) {
  // Each entry holds the input, then the expected `lower` and `upper`. The member that was not
  // chosen must stay empty.
  const std::pair<std::string_view, std::pair<std::string, std::string>> cases[] = {
      {R"({"Name":"u"})", {"", "u"}},
      {R"({"name":"l"})", {"l", ""}},
      {R"({"NAME":"f"})", {"f", ""}},  // Folded: the first declared.
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    Twins t;
    TOLVIN_ASSERT_OK(Decode(in, &t));
    EXPECT_EQ(t.lower, want.first);
    EXPECT_EQ(t.upper, want.second);
  }
}

TEST(BindTest, WrongTypesFailTheWholeDecode) {
  // Offsets count bytes from zero and point at the start of the offending value: in
  // {"session_id":1} the name with its quotes ends at 12, the colon is 13 and the value is 14.
  // List elements add no index to the path, hence "items.name" for the second item. An integer
  // member goes by how the number is written, so 1.0 and 1e2 are refused although both are whole.
  // The last case shows that a good member before the bad one does not rescue the decode.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"session_id":1})",
       "json: cannot decode number into member \"session_id\" of type string at offset 14"},
      {R"({"flag":"true"})",
       "json: cannot decode string into member \"flag\" of type bool at offset 8"},
      {R"({"paths":"x"})",
       "json: cannot decode string into member \"paths\" of type array at offset 9"},
      {R"({"counts":[1]})",
       "json: cannot decode array into member \"counts\" of type object at offset 10"},
      {R"({"inner":{"count":"3"}})",
       "json: cannot decode string into member \"inner.count\" of type int32 at offset 18"},
      {R"({"items":[{},{"name":7}]})",
       "json: cannot decode number into member \"items.name\" of type string at offset 21"},
      {R"({"small":128})",
       "json: number out of range for member \"small\" of type int8 at offset 9"},
      {R"({"small":-129})",
       "json: number out of range for member \"small\" of type int8 at offset 9"},
      {R"({"big":9223372036854775808})",
       "json: number out of range for member \"big\" of type int64 at offset 7"},
      {R"({"unsigned_count":-1})",
       "json: number out of range for member \"unsigned_count\" of type uint32 at offset 18"},
      {R"({"unsigned_count":4294967296})",
       "json: number out of range for member \"unsigned_count\" of type uint32 at offset 18"},
      {R"({"big":1.0})",
       "json: cannot decode non-integer number into member \"big\" of type int64 at offset 7"},
      {R"({"exit_code":1e2})",
       "json: cannot decode non-integer number into member \"exit_code\" of type int64 at offset "
       "13"},
      {R"({"ratio":1e400})",
       "json: number out of range for member \"ratio\" of type float64 at offset 9"},
      {R"({"single":3.5e38})",
       "json: number out of range for member \"single\" of type float32 at offset 10"},
      {R"([])", "json: cannot decode array into value of type object at offset 0"},
      {R"({"session_id":"ok","flag":1,"tool_name":"t"})",
       "json: cannot decode number into member \"flag\" of type bool at offset 26"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    Payload p;
    // Just the status is checked; what `p` holds after a failed decode is not fixed by this test.
    Status s = Decode(in, &p);
    ASSERT_THAT(s, testing::Not(test::IsOk()));
    EXPECT_EQ(s.message(), want);
  }
}

// A record that holds itself, to nest members as deep as a test needs.
struct Chain {
  // A vector may be declared with an element type that is still incomplete, which is what lets the
  // record contain itself.
  std::vector<Chain> next;
  int value = 0;
  static constexpr auto JsonFields() {
    return Fields(Field("next", &Chain::next), Field("value", &Chain::value));
  }
};

// The member path of an error names every level, however deep the member
// lies; after a failed member its name is off the path again.
TEST(BindTest, ErrorsNameTheWholePathAtEveryDepth) {
  for (const int depth : {0, 1, 2, 7, 15, 16, 17, 18, 31, 40}) {
    SCOPED_TRACE(depth);
    std::string in;
    std::string path;
    // Each level puts a good "value" ahead of "next". If its name were left on the path after
    // binding, the expected "next." chain would not match.
    for (int k = 0; k < depth; ++k) {
      in += R"({"value":1,"next":[)";
      path += "next.";
    }
    // Taken before the last piece is added: {"value": is 9 bytes, so the bad string starts 9 past
    // the current end. At depth 1 the prefix is 19 bytes long, which gives offset 28 and path
    // "next.value".
    const std::size_t offset = in.size() + 9;
    in += R"({"value":"x"})";
    // Closes an array and an object per level, so the text is well formed and the wrong type is
    // its one error.
    for (int k = 0; k < depth; ++k) in += "]}";
    Chain c;
    Status s = Decode(in, &c);
    ASSERT_THAT(s, testing::Not(test::IsOk()));
    EXPECT_EQ(s.message(), "json: cannot decode string into member \"" + path +
                               "value\" of type int32 at offset " + std::to_string(offset));
  }
}

TEST(BindTest, UnknownMembersRefusedOnRequest) {
  Payload p;
  DecodeOptions strict{.reject_unknown_members = true};
  TOLVIN_EXPECT_OK(Decode(R"({"session_id":"s","inner":{"name":"n"}})", &p, strict));
  Status s = Decode(R"({"session_id":"s","inner":{"nam":"n"}})", &p, strict);
  ASSERT_THAT(s, testing::Not(test::IsOk()));
  // The offset is that of the opening quote of "nam" inside the nested object, so strictness
  // reaches below the top level. The message leaves the name itself out.
  EXPECT_EQ(s.message(), "json: unknown member at offset 27");
}

TEST(BindTest, ErrorsNeverCarryInputContent) {
  // The marker sits in member names, string values, map keys, bare text and an unterminated
  // string, so syntax errors, type errors and refused members are all covered.
  const std::string_view inputs[] = {
      R"({"SECRET":1,})",
      R"(["SECRET" 1])",
      R"({"session_id":["SECRET"]})",
      R"({"small":"SECRET"})",
      R"({"SECRET":{"SECRET":"SECRET"}})",
      R"("SECRET)",
      R"({"counts":{"SECRET":"SECRET"}})",
      R"({"SECRETS":1.5e99999})",
      "SECRET",
  };
  for (std::string_view in : inputs) {
    SCOPED_TRACE(in);
    for (bool strict : {false, true}) {
      Payload p;
      Status s = Decode(in, &p, DecodeOptions{.reject_unknown_members = strict});
      // Some inputs decode when unknown members are allowed, for example the object under
      // "SECRET", and then there is no message to examine.
      if (s.ok()) continue;
      EXPECT_THAT(s.message(), ::testing::Not(::testing::HasSubstr("SECRET")));
      // A fragment from the middle of the marker also catches a message that quotes a clipped
      // piece of the input.
      EXPECT_THAT(s.message(), ::testing::Not(::testing::HasSubstr("ECR")));
    }
  }
}

TEST(BindTest, TopLevelValuesOfAnyForm) {
  std::vector<std::int64_t> list;
  TOLVIN_ASSERT_OK(Decode("[1, 2, -3]", &list));
  EXPECT_EQ(list, (std::vector<std::int64_t>{1, 2, -3}));
  std::string text;
  TOLVIN_ASSERT_OK(Decode(R"("\u003c")", &text));
  EXPECT_EQ(text, "<");
  std::map<std::string, RawValue> raw;
  TOLVIN_ASSERT_OK(Decode(R"({"a":[1, 2],"b":"x"})", &raw));
  // Raw values keep the spacing between elements, and a raw string keeps its quotes.
  EXPECT_EQ(raw["a"].text(), "[1, 2]");
  EXPECT_EQ(raw["b"].text(), "\"x\"");

  // A subtree of a parsed document binds too.
  Result<Document> doc = Parse(R"({"v":"0.3","rest":{"name":"n"}})");
  TOLVIN_ASSERT_OK(doc);
  Inner inner;
  TOLVIN_ASSERT_OK(Decode(*doc->root().Find("rest"), &inner));
  EXPECT_EQ(inner.name, "n");
}

// A RawNode member is the value's place in the bound document: its bytes are
// the document's own (not a copy), null binds like any value, an absent one
// stays empty, and encoding writes the bytes back, or null when empty.
TEST(BindTest, RawNodesReadTheirValuesInPlace) {
  struct Held {
    RawNode input;
    RawNode response;
    RawNode absent;
    static constexpr auto JsonFields() {
      return Fields(Field("input", &Held::input), Field("response", &Held::response),
                    Field("absent", &Held::absent));
    }
  };
  // The bound nodes point into this string, so it has to stay alive and unchanged until the last
  // read of `held`.
  const std::string text = R"({"input" : {"b" :1, "a":"\u003c"}, "response":null})";
  Result<Document> doc = ParseBorrowed(text);
  TOLVIN_ASSERT_OK(doc);
  Held held;
  TOLVIN_ASSERT_OK(Decode(doc->root(), &held));
  EXPECT_EQ(held.input.text(), R"({"b" :1, "a":"\u003c"})");
  EXPECT_GE(held.input.text().data(), text.data());
  EXPECT_LT(held.input.text().data(), text.data() + text.size()) << "read where it lies";
  ASSERT_TRUE(held.input.node().has_value());
  // Reading through the node decodes the escape, while text() above still shows it as written.
  EXPECT_EQ(held.input.node()->Find("a")->AsString(), "<");
  // A null in the text and a missing member are told apart here: the first holds a node that is
  // null, the second holds nothing. Both are encoded as null below.
  EXPECT_FALSE(held.response.empty());
  EXPECT_TRUE(held.response.node()->is_null());
  EXPECT_TRUE(held.absent.empty());
  EXPECT_EQ(held.absent.text(), "");
  Result<std::string> out = Encode(held);
  TOLVIN_ASSERT_OK(out);
  EXPECT_EQ(*out, R"({"input":{"b":1,"a":"\u003c"},"response":null,"absent":null})");
}

}  // namespace
}  // namespace tolvin::json
