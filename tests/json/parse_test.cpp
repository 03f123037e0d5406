/*
 * Checks a JSON reader from the outside: text goes into Parse, and the resulting nodes are
 * compared by raw bytes, decoded strings and number spelling, or the failure by its exact message
 * and offset. Reuse of an earlier parse, through ParseKept and LentParse, is checked by pointer
 * equality, since an equal but newly made result would look the same by value. Valid, CompactJSON
 * and Encode run on some of the same inputs, so that they agree with Parse on what is accepted.
 * Generated inputs shift strings and faults across many offsets, and the deepest nesting is run on
 * a small stack.
 */
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::json {
namespace {

// Follows a path of member names and element indexes ("b", "1") from the root.
Node At(const Document& doc, const std::vector<std::string>& path) {
  Node n = doc.root();
  for (const std::string& step : path) {
    if (n.is_array()) {
      // An array step must be a decimal number, as std::stoul throws on anything else. An index
      // past the last element leaves n on the array itself.
      std::size_t want = std::stoul(step);
      std::size_t i = 0;
      for (Node e : n.elements()) {
        // The index grows by one for each element passed, so for "1" the first element compares 0,
        // the second compares 1 and becomes n.
        if (i++ == want) {
          n = e;
          break;
        }
      }
    } else {
      std::optional<Node> m = n.Find(step);
      // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
      // here and the next line leaves by hand with the last node reached, before the empty
      // optional would be read.
      EXPECT_TRUE(m.has_value()) << step;
      if (!m) return n;
      n = *m;
    }
  }
  return n;
}

// The kept parse serves only equal bytes: a buffer changed in place, or
// another text, is parsed afresh, and a failure is kept like a success.
TEST(ParseKeptTest, ServesOnlyTheSameBytes) {
  std::string buf = R"({"a":"x"})";
  // The address is kept, not a copy, so that the next call can show it was given this very result.
  const Result<Document>* first = &ParseKept(buf);
  ASSERT_TRUE(first->ok());
  EXPECT_EQ(&ParseKept(std::string(buf)), first) << "equal bytes elsewhere are served";
  // Index 6 is the x, as {"a":" takes up 0 to 5.
  buf[6] = 'y';  // Changed in place, same address and length.
  const Result<Document>& changed = ParseKept(buf);
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->root().Find("a")->AsString(), "y");
  EXPECT_FALSE(ParseKept("{} tail").ok());
  // The same bad text again, so that this call meets whatever the one before it left. The good
  // text after it must not inherit the failure.
  EXPECT_FALSE(ParseKept("{} tail").ok());
  EXPECT_EQ(ParseKept("[1]")->root().size(), 1u);
}

// A lent parse is served for its bytes, at its place or equal elsewhere,
// whatever their length, and only while its scope lasts; the innermost scope
// answers first, and other bytes are never answered from it.
TEST(LentParseTest, ServesItsBytesForItsScopeOnly) {
  // The text is 262154 bytes: 8 before the run of x, 262144 in it and 2 after. It is declared
  // before the parse and the scopes that use it, and so is destroyed after them.
  const std::string text = R"({"out":")" + std::string(256 << 10, 'x') + R"("})";
  const Result<Document> parsed = ParseBorrowed(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(LentParseOf(text), nullptr);
  {
    LentParse lent(text, parsed);
    EXPECT_EQ(LentParseOf(text), &parsed);
    const std::string copy = text;
    EXPECT_EQ(LentParseOf(copy), &parsed) << "equal bytes elsewhere";
    EXPECT_EQ(&ParseKept(copy), &parsed) << "the kept parse defers to the lent one";
    std::string other = text;
    // Index 10 is the third x, as the run starts at 8, so the text differs in one byte near its
    // start and nowhere else.
    other[10] = 'y';  // Same length, other bytes.
    EXPECT_EQ(LentParseOf(other), nullptr);
    // This view lies within the lent buffer but starts one byte later, so lying inside the lent
    // memory is not enough to be answered.
    EXPECT_EQ(LentParseOf(std::string_view(text).substr(1)), nullptr);
    {
      const std::string inner_text = R"({"a":1})";
      const Result<Document> inner = ParseBorrowed(inner_text);
      // Declared after the text and the result it lends, so its scope ends before either of them
      // is destroyed.
      LentParse nested(inner_text, inner);
      EXPECT_EQ(LentParseOf(inner_text), &inner);
      EXPECT_EQ(LentParseOf(text), &parsed) << "an outer scope still answers";
    }
    // These bytes equal inner_text, whose scope has closed. The outer scope is still open here,
    // but it lends other bytes.
    EXPECT_EQ(LentParseOf(R"({"a":1})"), nullptr) << "the inner scope is over";
  }
  EXPECT_EQ(LentParseOf(text), nullptr);
  std::thread([&] { EXPECT_EQ(LentParseOf(text), nullptr) << "per thread"; }).join();
}

// The raw bytes of a value run from its first byte to its last: whitespace around it is left out,
// while whitespace inside it, escapes and number spelling stay as written. The root here loses one
// space at each end, yet "{ }" keeps the one in its middle.
TEST(ParseTest, EveryValueKeepsItsBytes) {
  const std::string text =
      R"( {"a" : 2.50 , "b":[1e2, "\u00e9" ,true,null,{ },[ ] ,-0], "c":"x\"y"} )";
  struct Case {
    std::vector<std::string> path;
    std::string_view raw;
    Kind kind;
  };
  const Case cases[] = {
      {{},
       R"({"a" : 2.50 , "b":[1e2, "\u00e9" ,true,null,{ },[ ] ,-0], "c":"x\"y"})",
       Kind::kObject},
      {{"a"}, "2.50", Kind::kNumber},
      {{"b"}, R"([1e2, "\u00e9" ,true,null,{ },[ ] ,-0])", Kind::kArray},
      {{"b", "0"}, "1e2", Kind::kNumber},
      {{"b", "1"}, R"("\u00e9")", Kind::kString},
      {{"b", "2"}, "true", Kind::kBool},
      {{"b", "3"}, "null", Kind::kNull},
      {{"b", "4"}, "{ }", Kind::kObject},
      {{"b", "5"}, "[ ]", Kind::kArray},
      {{"b", "6"}, "-0", Kind::kNumber},
      {{"c"}, R"("x\"y")", Kind::kString},
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(text));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Node n = At(doc, c.path);
    EXPECT_EQ(n.raw(), c.raw);
    EXPECT_EQ(n.kind(), c.kind);
  }
  EXPECT_EQ(At(doc, {"b", "1"}).AsString(), "\u00e9");
  EXPECT_EQ(At(doc, {"c"}).AsString(), "x\"y");
  // A number is handed out as its spelling: going through a double would lose the last zero of
  // 2.50.
  EXPECT_EQ(At(doc, {"a"}).AsNumber(), "2.50");
  EXPECT_EQ(doc.root().size(), 3u);
  EXPECT_EQ(At(doc, {"b"}).size(), 7u);
}

TEST(ParseTest, TopLevelScalarsKeepTheirBytes) {
  // Each pair is an input and the raw bytes expected from it. 1e400 is too large for a double and
  // -1E-999 too small, so their bytes could not be rebuilt from a converted value.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  12  ", "12"},        {"\"s\"\n", "\"s\""},
      {" true", "true"},       {"false ", "false"},
      {"null", "null"},        {"1e400", "1e400"},
      {"-1E-999 ", "-1E-999"}, {"\t\"\\ud800\" ", "\"\\ud800\""},
  };
  for (const auto& [in, raw] : cases) {
    SCOPED_TRACE(in);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(in));
    EXPECT_EQ(doc.root().raw(), raw);
  }
}

TEST(ParseTest, StringsDecodeWithReplacementForBadText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("a\u00e9\n\/")", "a\u00e9\n/"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\ud83d")", "\uFFFD"},  // Lone high half.
      {R"("\ud83dx")", "\uFFFDx"},
      {R"("\ud83d\u0041")", "\uFFFDA"},
      {R"("\ude00")", "\uFFFD"},  // Lone low half.
      {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
      {R"("\\ud800")", "\\ud800"},  // An escaped backslash, not an escape.
      {"\"a\xff"
       "b\"",
       "a\uFFFDb"},
      {"\"a\xe2\x82\"", "a\uFFFD\uFFFD"},                    // Cut short.
      {"\"\xed\xa0\x80\"", "\uFFFD\uFFFD\uFFFD"},            // An encoded surrogate.
      {"\"\xc0\xaf\"", "\uFFFD\uFFFD"},                      // Overlong.
      {"\"\xf4\x90\x80\x80\"", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // Past U+10FFFF.
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\u00e9\u20ac\U0001F600"},
      {R"("\u0000")", std::string_view("\0", 1)},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(in));
    EXPECT_EQ(doc.root().AsString(), want);
    // Repair touches only the decoded text: the raw bytes still equal the input, ill-formed bytes
    // included.
    EXPECT_EQ(doc.root().raw(), in);
  }
}

// Each string of a document is checked on its own: bytes from 0x80 on in
// one (or in the text after it) say nothing of the next, nor does an escape
// that decodes beyond ASCII, whatever their order and the strings' lengths.
TEST(ParseTest, EachStringIsRepairedOnItsOwn) {
  const std::string long_plain(40, 'p');
  // The strings are owned because some are joined at run time. In the third case the name ends in
  // one U+FFFD, the é after it stays whole, and the cut-short \xe2\x82 in the last value becomes
  // two.
  const struct {
    std::string in;
    std::vector<std::string> want;  // The members' names and values in order.
  } cases[] = {
      {"{\"a\":\"plain\",\"b\":\"x\xff\"}", {"a", "plain", "b", "x\uFFFD"}},
      {"{\"a\":\"x\xff\",\"b\":\"plain\"}", {"a", "x\uFFFD", "b", "plain"}},
      {"{\"k\xff\":\"\xc3\xa9\",\"c\":\"\xe2\x82\"}", {"k\uFFFD", "\u00e9", "c", "\uFFFD\uFFFD"}},
      {"{\"a\":\"\\u00e9\",\"b\":\"\xe9\"}", {"a", "\u00e9", "b", "\uFFFD"}},
      {"{\"a\":\"" + long_plain + "\",\"b\":\"" + long_plain + "\xff\"}",
       {"a", long_plain, "b", long_plain + "\uFFFD"}},
      {"{\"a\":\"" + long_plain + "\xc3\xa9\",\"b\":\"\xc3\"}",
       {"a", long_plain + "\u00e9", "b", "\uFFFD"}},
      {"{\"a\":\"s\",\"\xc3\xa9\":1,\"b\":\"\xc0\"}", {"a", "s", "\u00e9", "", "b", "\uFFFD"}},
  };
  for (const auto& c : cases) {
    // The inputs hold ill-formed bytes, which PrintToString writes as escapes in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(c.in));
    TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(c.in));
    std::vector<std::string> got;
    for (const Member& m : doc.root().members()) {
      got.emplace_back(m.key);
      // A value that is not a string is recorded as an empty one, which is why the member with
      // value 1 expects "" after its name.
      got.emplace_back(m.value.is_string() ? std::string(m.value.AsString()) : "");
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(ParseTest, NumbersBeyondDoubleAndLoneSurrogatesTogether) {
  // Four hundred nines are far beyond the largest double, about 1.8e308, and unlike 1e400 they
  // have no exponent to show it.
  const std::string big(400, '9');
  const std::string text = "{\"a\":[1e400," + big + ",-2.5e-999],\"s\":\"\\udfff\\ud800\",\"n\":7}";
  TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(text));
  EXPECT_EQ(At(doc, {"a", "0"}).AsNumber(), "1e400");
  EXPECT_EQ(At(doc, {"a", "1"}).AsNumber(), big);
  EXPECT_EQ(At(doc, {"a", "2"}).AsNumber(), "-2.5e-999");
  EXPECT_EQ(At(doc, {"a"}).raw(), "[1e400," + big + ",-2.5e-999]");
  // The low half comes before the high half here, so the two do not form a pair and each is
  // replaced.
  EXPECT_EQ(At(doc, {"s"}).AsString(), "\uFFFD\uFFFD");
  EXPECT_EQ(At(doc, {"n"}).raw(), "7");
}

TEST(ParseTest, SyntaxErrorsNameOffsetAndKind) {
  // Offsets count bytes from zero and point at the byte that cannot be accepted, or at the input's
  // length when it ends too soon. In {"a" 1} the 1 stands at 5, where a colon was needed. In 01
  // the 0 is already a whole value, so the 1 at offset 1 is extra data. For a bad escape the
  // offset is that of the backslash, not of the letter after it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "json: syntax error at offset 0: unexpected end of input"},
      {"  \n", "json: syntax error at offset 3: unexpected end of input"},
      {"{", "json: syntax error at offset 1: unexpected end of input"},
      {R"({"a" 1})", "json: syntax error at offset 5: missing ':' after a member name"},
      {"[1,]", "json: syntax error at offset 3: invalid value"},
      {"[1 2]", "json: syntax error at offset 3: missing ',' or ']' after an element"},
      {"{} x", "json: syntax error at offset 3: unexpected data after the top-level value"},
      {"01", "json: syntax error at offset 1: unexpected data after the top-level value"},
      {"[1.]", "json: syntax error at offset 3: missing digits after the decimal point"},
      {"\"a\x01\"",
       "json: syntax error at offset 2: invalid escape or control character in a string"},
      {R"("\x")",
       "json: syntax error at offset 1: invalid escape or control character in a string"},
      {std::string_view("[1]\0", 4),
       "json: syntax error at offset 3: unexpected data after the top-level value"},
      // The second pass for lone surrogates and huge numbers still rejects
      // what is malformed.
      {R"(["\ud800", -])", "json: syntax error at offset 12: invalid value"},
      {R"(["\ud800", 01])", "json: syntax error at offset 12: missing ',' or ']' after an element"},
      {"[1e410,0E--999]", "json: syntax error at offset 10: missing digits in the exponent"},
      {"[1e400, \"\x01\"]",
       "json: syntax error at offset 9: invalid escape or control character in a string"},
      {R"("\ud800)", "json: syntax error at offset 7: unexpected end of input"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    Result<Document> doc = Parse(in);
    ASSERT_THAT(doc, testing::Not(test::IsOk()));
    EXPECT_EQ(doc.status().message(), want);
    // Valid has to refuse what Parse refuses, though it gives no reason.
    EXPECT_FALSE(Valid(in));
  }
}

TEST(ParseTest, ControlBytesInStringsAreRejectedAnywhere) {
  const std::string run(40, 'a');  // Long enough for any block-wise scan.
  // Starts at 1 because a zero byte in a string is reported differently, as an unterminated
  // string. 0x20 is the space, the first byte allowed as it is.
  for (int c = 1; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    std::string text = "[\"" + run + std::string(1, static_cast<char>(c)) + run + "\"]";
    EXPECT_THAT(Parse(text), testing::Not(test::IsOk()));
    EXPECT_FALSE(Valid(text));
    // CompactJSON answers malformed input with an empty string.
    EXPECT_EQ(CompactJSON(text), "");
  }
}

// Strings made of pieces whose decoded forms are known, in many orders and
// at every offset of the reader's block-wise copy, as values and as names.
TEST(ParseTest, StringPiecesAtEveryBlockOffset) {
  struct Piece {
    std::string_view text;
    std::string_view decoded;
  };
  const Piece pieces[] = {
      {"\\n", "\n"},         {"\\\"", "\""},        {"\\\\", "\\"},
      {"\\/", "/"},          {"\\u00e9", "\u00e9"}, {"\\ud83d\\ude00", "\U0001F600"},
      {"\\udc00", "\uFFFD"}, {"<>&", "<>&"},        {"\x7f ", "\x7f "},
      {"\u00e9", "\u00e9"},  {"\u2028", "\u2028"},  {"\U0001F600", "\U0001F600"},
      {"\xff", "\uFFFD"},    {"\x80", "\uFFFD"},    {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
  };
  constexpr std::size_t kPieces = std::size(pieces);
  // The seed is fixed, so every run makes the same texts and a failing round can be repeated.
  std::uint32_t state = 54321;
  auto next = [&state](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    // The low eight bits are dropped because, with arithmetic modulo 2^32, the low bits of such a
    // generator repeat after very few steps.
    return (state >> 8) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::string want;
    const std::uint32_t count = 1 + next(5);
    for (std::uint32_t k = 0; k < count; ++k) {
      // A run of 0 to 40 letters moves the piece after it to a new offset. Each run has its own
      // letter, a to e, so bytes copied from the wrong run show up.
      const std::string plain(next(41), static_cast<char>('a' + k));
      text += plain;
      want += plain;
      const Piece& p = pieces[next(kPieces)];
      text += p.text;
      want += p.decoded;
    }
    const std::string tail(next(20), 'z');
    text += tail;
    want += tail;
    const std::string quoted = "\"" + text + "\"";
    SCOPED_TRACE(testing::PrintToString(quoted));
    // The same string stands as a name and as an array element, so one text is read at two
    // different offsets.
    const std::string doc_text = "{" + quoted + ":[" + quoted + "]}";
    TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(doc_text));
    const Member m = *doc.root().members().begin();
    // Stops at the first mismatch, so that one fault does not fail thousands of rounds.
    ASSERT_EQ(m.key, want);
    const Node value = *m.value.elements().begin();
    ASSERT_EQ(value.AsString(), want);
    ASSERT_EQ(value.raw(), quoted);
    ASSERT_EQ(doc.root().raw(), doc_text);
  }
}

TEST(ParseTest, StringFaultsReportTheirOffsetAtEveryBlockOffset) {
  for (std::size_t at = 0; at <= 40; ++at) {
    SCOPED_TRACE(at);
    const std::string plain(at, 'a');
    // The opening bracket and quote take two bytes, so after 40 letters the fault is at offset 42.
    const std::string offset = std::to_string(2 + at);
    const std::string rest = "bbbbbbbbbbbbbbbbbbbbbbbb\"]";
    // The lowest and highest control bytes that share this message.
    for (char c : {'\x01', '\x1f'}) {
      EXPECT_EQ(Parse("[\"" + plain + std::string(1, c) + rest).status().message(),
                "json: syntax error at offset " + offset +
                    ": invalid escape or control character in a string");
    }
    EXPECT_EQ(Parse("[\"" + plain + std::string(1, '\0') + rest).status().message(),
              "json: syntax error at offset " + offset + ": unterminated string");
    EXPECT_EQ(Parse("[\"" + plain + "\\x\"]").status().message(),
              "json: syntax error at offset " + offset +
                  ": invalid escape or control character in a string");
    // The input stops right after the letters, so the offset equals its length.
    EXPECT_EQ(Parse("[\"" + plain).status().message(),
              "json: syntax error at offset " + offset + ": unexpected end of input");
  }
}

// Each thread reuses its reader from parse to parse: whatever a parse leaves
// behind (an error halfway through a string or a nesting, a second pass, an
// input too large for the kept reader) must not change the next one, which
// reads as it would on a fresh thread.
TEST(ParseTest, ParsesOnOneThreadReadAsOnFreshOnes) {
  const std::string big(100 << 10, 'x');
  const std::string texts[] = {
      "[\"abc",
      "{\"a\":\"" + big + "\",\"b\":[1,2]}",
      "[\"\\ud800\", 1e400, \"tail\"]",
      "[[[{\"k\":[\"v",
      "{\"k\":\"v\\n\",\"l\":[true,null]}",
      "[\"" + big + "\\u0001\"]",
      "\"\xff plain \\\" text\"",
      std::string(kMaxDepth + 1, '['),
      "{\"z\":{\"y\":\"" + std::string(300, 'q') + "\"}}",
  };
  // Reduces a parse to one string, either its error message or the document written back, so that
  // good and bad outcomes compare alike.
  auto outcome = [](const std::string& text) {
    Result<Document> doc = Parse(text);
    if (!doc.ok()) return std::string(doc.status().message());
    Result<std::string> out = Encode(*doc);
    return out.ok() ? *out : std::string(out.status().message());
  };
  std::vector<std::string> fresh;
  for (const std::string& text : texts) {
    // Each thread is joined before the next one starts, so the results arrive in the order of the
    // texts and fresh is never written by two threads at once.
    std::thread([&] { fresh.push_back(outcome(text)); }).join();
  }
  // Repeating the list also puts the first text after the last one, a sequence that a single round
  // would not reach.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(outcome(texts[i]), fresh[i]);
    }
  }
}

TEST(ParseTest, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  TOLVIN_EXPECT_OK(Parse(nested(kMaxDepth)));
  EXPECT_TRUE(Valid(nested(kMaxDepth)));
  Result<Document> deep = Parse(nested(kMaxDepth + 1));
  ASSERT_THAT(deep, testing::Not(test::IsOk()));
  // The offset is written out, not computed, so it has to change along with kMaxDepth.
  EXPECT_EQ(deep.status().message(), "json: syntax error at offset 10001: nesting too deep");
  EXPECT_FALSE(Valid(std::string(1'000'000, '[')));
  EXPECT_THAT(Parse(std::string(1'000'000, '{')), testing::Not(test::IsOk()));
}

// Every reader and writer handles the deepest document it accepts on a small
// thread stack: nothing recurses per level.
TEST(ParseTest, DeepestDocumentsOnASmallStack) {
  std::string arrays = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  std::string objects;
  // One level fewer than the limit, because the empty array in the middle is the last level. For a
  // limit of 3 this builds {"b":1,"a":{"b":1,"a":[]}}, and the sorted form is
  // {"a":{"a":[],"b":1},"b":1}.
  for (int i = 0; i < kMaxDepth - 1; ++i) objects += R"({"b":1,"a":)";
  objects += "[]";
  for (int i = 0; i < kMaxDepth - 1; ++i) objects += "}";
  // Written back with members in name order.
  std::string sorted;
  for (int i = 0; i < kMaxDepth - 1; ++i) sorted += R"({"a":)";
  sorted += "[]";
  for (int i = 0; i < kMaxDepth - 1; ++i) sorted += R"(,"b":1})";
  struct Case {
    const char* name;
    // References to the strings above, which outlive the cases.
    const std::string& in;
    const std::string& written;
  };
  const Case cases[] = {{"arrays", arrays, arrays}, {"objects", objects, sorted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With about ten thousand levels, 256 << 10 bytes leave some 26 for each, too few for a call
    // frame per level. An assertion that fails in the lambda leaves only the lambda, so the other
    // case still runs.
    test::RunOnStack(256 << 10, [&] {
      TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(c.in));
      // Compared as truths: a failure must not print 100 KB.
      EXPECT_TRUE(doc.root().raw() == c.in);
      EXPECT_TRUE(Valid(c.in));
      // The inputs hold no whitespace, so compacting must return them unchanged, with b still
      // before a. Encode below is the one that reorders members.
      EXPECT_TRUE(CompactJSON(c.in) == c.in);
      TOLVIN_ASSERT_OK_AND_ASSIGN(std::string written, Encode(doc));
      EXPECT_TRUE(written == c.written);
      // One more bracket pair around the deepest accepted document takes it over the limit.
      EXPECT_THAT(Parse("[" + c.in + "]"), testing::Not(test::IsOk()));
    });
  }
}

TEST(ParseTest, StopAfterValueLeavesTheRest) {
  Result<Document> doc = Parse(" {\"a\":1} trailing {", DecodeOptions{.stop_after_value = true});
  TOLVIN_ASSERT_OK(doc);
  // One leading space and the seven bytes of {"a":1}. The space after the value is not counted.
  EXPECT_EQ(doc->consumed(), 8u);
  EXPECT_EQ(doc->root().raw(), "{\"a\":1}");
  EXPECT_THAT(Parse(" {\"a\":1} trailing {"), testing::Not(test::IsOk()));

  // A number has no closing byte, so its end is found only at the space. That must also hold for
  // one beyond the range of a double.
  Result<Document> number = Parse("1e400 x", DecodeOptions{.stop_after_value = true});
  TOLVIN_ASSERT_OK(number);
  EXPECT_EQ(number->consumed(), 5u);
  EXPECT_EQ(number->root().raw(), "1e400");
}

TEST(ParseTest, ObjectsAsMapsMatchKeysExactlyAndTakeTheLast) {
  Result<Document> doc = Parse(R"({"Hooks":1,"hooks":2,"hooks":3,"x":{}})");
  TOLVIN_ASSERT_OK(doc);
  Node root = doc->root();
  EXPECT_EQ(root.Find("Hooks")->raw(), "1");
  // Find gives the last of two equal names, while members() below yields both in the order
  // written.
  EXPECT_EQ(root.Find("hooks")->raw(), "3");
  EXPECT_FALSE(root.Find("HOOKS").has_value());
  EXPECT_FALSE(root.Find("x")->Find("y").has_value());
  // Looking up a name in a number gives no value, just as in an empty object, and is not an error.
  EXPECT_FALSE(root.Find("Hooks")->Find("y").has_value());

  std::vector<std::string> seen;
  for (const Member& m : root.members())
    seen.push_back(std::string(m.key) + "=" + std::string(m.value.raw()));
  EXPECT_EQ(seen, (std::vector<std::string>{"Hooks=1", "hooks=2", "hooks=3", "x={}"}));
}

TEST(ParseTest, NodesOutliveAMoveOfTheirDocument) {
  Result<Document> parsed = Parse(R"({"k":["v"]})");
  TOLVIN_ASSERT_OK(parsed);
  // Taken before the move and read after it, so a node must not depend on the address of the
  // Document object it came from.
  Node k = *parsed->root().Find("k");
  Document moved = std::move(*parsed);
  EXPECT_EQ(k.raw(), "[\"v\"]");
  EXPECT_EQ((*k.elements().begin()).AsString(), "v");
}

}  // namespace
}  // namespace tolvin::json
