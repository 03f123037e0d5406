// The comment-keeping JSON editor: every byte it did not edit comes back as
// it was, edits touch only their member and one comma, and bad text is
// refused with its line and column.
#include "json/jsonc/jsonc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::jsonc {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::vector<std::string> kFixtures = {
    "four-space.json", "trailing-comma.json",    "odd-indent.json", "compact.json",
    "empty.json",      "line-comment-last.json", "gaps.json"};

// The path starts at the source directory, so the tests do not depend on the working directory.
std::string Fixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/json/jsonc/fixtures" / name);
}

// Expects text with bare LF line ends; an existing CR LF would come out as CR CR LF.
std::string Crlf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every fixture as it is and with CR LF line ends.
std::vector<std::pair<std::string, std::string>> AllTexts() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : kFixtures) {
    out.emplace_back(name, Fixture(name));
    out.emplace_back(name + " (CRLF)", Crlf(Fixture(name)));
  }
  return out;
}

Document ParseOk(std::string_view text) {
  Result<Document> doc = Document::Parse(text);
  EXPECT_THAT(doc, test::IsOk()) << text;
  // A failed parse is recorded above, and the caller then gets an empty document, so its remaining
  // checks run without touching a missing value.
  return doc.ok() ? std::move(doc).value() : Document();
}

TEST(JsoncTest, UntouchedDocumentsComeBackByteForByte) {
  // The extra texts cover what the fixture list may not: a byte-order mark in front, and roots
  // that are a scalar or an array.
  std::vector<std::pair<std::string, std::string>> texts = AllTexts();
  texts.emplace_back("byte-order mark", "\xEF\xBB\xBF{\"a\": 1}\n");
  texts.emplace_back("scalar", " 42 ");
  texts.emplace_back("array", "[1, /* c */ {\"a\": [],},\n]");
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ParseOk(text).Emit(), text);
  }
}

TEST(JsoncTest, ReadsMembersByDecodedName) {
  Document doc = ParseOk(Fixture("four-space.json"));
  const Value& root = doc.root();
  ASSERT_TRUE(root.is_object());
  ASSERT_EQ(root.members().size(), 7u);
  const Member* escaped = root.Find("escaped.name");
  ASSERT_NE(escaped, nullptr);
  // Lookup goes by the decoded name, while the token keeps the spelling of the source, quotes and
  // escape included.
  EXPECT_EQ(escaped->name_token, R"("escaped\u002ename")");
  EXPECT_EQ(escaped->value.kind(), Value::Kind::kString);
  EXPECT_EQ(root.Find("editor.fontSize")->value.text(), "14");
  EXPECT_EQ(root.Find("editor.rulers")->value.kind(), Value::Kind::kArray);
  // The text of a container runs from bracket to bracket with its comments and line breaks, not
  // just its values.
  EXPECT_EQ(root.Find("editor.rulers")->value.text(),
            "[\n        80, // soft\n        120,\n    ]");
  const Value& exclude = root.Find("files.exclude")->value;
  ASSERT_TRUE(exclude.is_object());
  EXPECT_EQ(exclude.Find("**/node_modules")->value.kind(), Value::Kind::kTrue);
  EXPECT_EQ(root.Find("editor.fontSize")->trailer, " // a bit larger");
  // Names are matched whole: the dot in "escaped.name" is part of the name and does not make
  // "escaped" findable.
  EXPECT_EQ(root.Find("escaped"), nullptr);

  // The first of two members of one name.
  Document dup = ParseOk(R"({"a": 1, "\u0061": 2})");
  EXPECT_EQ(dup.root().Find("a")->value.text(), "1");
}

TEST(JsoncTest, RefusesBadTextWithItsLineAndColumn) {
  // Lines and columns count from 1. Which position is reported depends on the error: an invalid
  // number or unterminated string points at its start, an invalid string at the bad byte inside
  // it. In {"a": "x<tab>y"} the string opens at column 7 and the tab is at column 9. For 01 the 0
  // is already a complete number, so the complaint is about the 1 at column 8, where a comma or
  // brace is due.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "jsonc: line 1, column 1: unexpected end of text"},
      {"// only a comment\n", "jsonc: line 2, column 1: unexpected end of text"},
      {"{\n  \"a\": 1\n  \"b\": 2\n}", "jsonc: line 3, column 3: expected ',' or '}'"},
      {"{\"a\" 1}", "jsonc: line 1, column 6: expected ':'"},
      {"{,}", "jsonc: line 1, column 2: expected a member name"},
      {"{\"a\": 1,,}", "jsonc: line 1, column 9: expected a member name"},
      {"{a: 1}", "jsonc: line 1, column 2: expected a member name"},
      {"{'a': 1}", "jsonc: line 1, column 2: expected a member name"},
      {"[1 2]", "jsonc: line 1, column 4: expected ',' or ']'"},
      {"[1,,2]", "jsonc: line 1, column 4: expected a value"},
      {"{\"a\": tru}", "jsonc: line 1, column 7: expected a value"},
      {"{\"a\": 01}", "jsonc: line 1, column 8: expected ',' or '}'"},
      {"{\"a\": -}", "jsonc: line 1, column 7: invalid number"},
      {"{\"a\": 1.}", "jsonc: line 1, column 7: invalid number"},
      {"{\"a\": 1e}", "jsonc: line 1, column 7: invalid number"},
      {"{\"a\": \"x\ty\"}", "jsonc: line 1, column 9: invalid string"},
      {"{\"a\": \"\\x\"}", "jsonc: line 1, column 8: invalid string"},
      {"{\"a\": \"\\u12g4\"}", "jsonc: line 1, column 8: invalid string"},
      {"{\"a\": \"open}", "jsonc: line 1, column 7: unterminated string"},
      {"{\"a\": 1 /* open }", "jsonc: line 1, column 9: unterminated comment"},
      {"{\"a\": 1", "jsonc: line 1, column 8: unexpected end of text"},
      {"{} {}", "jsonc: line 1, column 4: unexpected text after the value"},
      {"{}\n/", "jsonc: line 2, column 1: unexpected text after the value"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Document::Parse(c.text), test::StatusIs(c.message)) << c.text;
  }
  // CR LF counts as one line end.
  EXPECT_THAT(Document::Parse("{\r\n\r\n  x}"),
              test::StatusIs("jsonc: line 3, column 3: expected a member name"));
}

TEST(JsoncTest, ErrorsNeverQuoteTheText) {
  // The missing comma comes right after the sensitive value, where a message quoting nearby text
  // would reveal it.
  Result<Document> doc = Document::Parse("{\"token\": \"sk-secret\" \"next\": 1}");
  ASSERT_THAT(doc, test::StatusIs(HasSubstr("expected ',' or '}'")));
  EXPECT_THAT(doc.status().message(), ::testing::Not(HasSubstr("secret")));
}

TEST(JsoncTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // Well past the limit; a parser that recursed without one would overflow.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A hundred arrays inside an object must still be accepted, so the limit cannot be lowered below
  // that without failing here.
  std::string ok = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's red zones make every frame several times larger.
  constexpr std::size_t kStack = std::size_t{8} << 20;
#else
  // 512 << 10 is 524288 bytes, 512 KiB.
  constexpr std::size_t kStack = std::size_t{512} << 10;
#endif
  // Both parses run on a stack of known size, so the result does not hang on how large the test
  // thread's own stack is.
  test::RunOnStack(kStack, [&] {
    EXPECT_THAT(Document::Parse(deep), test::StatusIs(HasSubstr("nested too deeply")));
    EXPECT_THAT(Document::Parse(ok), test::IsOk());
  });
}

// Appends "added": true to the top level as a wiring would.
std::string AppendTopLevel(Document& doc) {
  // Depth 1 is a member of the root. LeadingFor supplies the line break and indentation that the
  // document's own style calls for.
  doc.root().Append("added", Value::Literal("true"), doc.LeadingFor(doc.root(), 1));
  return doc.Emit();
}

TEST(JsoncTest, AppendThenRemoveGivesBackEveryByte) {
  for (const auto& [name, text] : AllTexts()) {
    SCOPED_TRACE(name);
    Document doc = ParseOk(text);
    // A root that is not an object has no members to append to.
    if (!doc.root().is_object()) continue;
    const std::string appended = AppendTopLevel(doc);
    // The removal works on freshly parsed text, not on the document that made the edit, as it
    // would when a later run undoes an earlier one.
    Document again = ParseOk(appended);
    EXPECT_EQ(again.Emit(), appended);
    ASSERT_NE(again.root().Find("added"), nullptr) << appended;
    EXPECT_EQ(again.root().members().back().name, "added");
    EXPECT_TRUE(again.root().Remove("added"));
    // Full equality means that a comma added after the former last member must go as well, not
    // just the member.
    EXPECT_EQ(again.Emit(), text);
    // Line ends stay one kind.
    if (text.find("\r\n") != std::string::npos) {
      for (std::size_t i = 0; i < appended.size(); ++i) {
        if (appended[i] == '\n') {
          EXPECT_EQ(appended[i - 1], '\r') << "at " << i;
        }
      }
    }
  }
}

TEST(JsoncTest, EditsTouchOnlyTheirMemberAndOneComma) {
  // Each case gives the text, one edit and the exact result. In "remove the last member", the
  // comment in front of b leaves with it and so does the comma after a, while a's own line comment
  // stays. With two members of one name just the first goes, and the second keeps its leading
  // space, giving { "a": 2}.
  const struct {
    std::string name;
    std::string before;
    std::function<void(Document&)> edit;
    std::string after;
  } cases[] = {
      {"append after a member without a comma", "{\n  \"a\": 1\n}\n",
       [](Document& d) { AppendTopLevel(d); }, "{\n  \"a\": 1,\n  \"added\": true\n}\n"},
      // The comma goes after the value, the comment stays on its line.
      {"append after a line comment", Fixture("line-comment-last.json"),
       [](Document& d) { AppendTopLevel(d); },
       "{\n  \"only\": true, // note\n  \"added\": true\n}\n"},
      // The object's style keeps a comma after every member.
      {"append after a trailing comma", Fixture("trailing-comma.json"),
       [](Document& d) { AppendTopLevel(d); },
       "{\n  \"a\": 1,\n  \"b\": {\"c\": 2,},\n  \"added\": true,\n}\n"},
      {"append before a closing comment", "{\n    \"a\": 1\n    // end\n}",
       [](Document& d) { AppendTopLevel(d); },
       "{\n    \"a\": 1,\n    \"added\": true\n    // end\n}"},
      {"append to an empty object", "{}", [](Document& d) { AppendTopLevel(d); },
       "{\n  \"added\": true}"},
      {"append with tabs", "{\n\t\"a\": 1\n}", [](Document& d) { AppendTopLevel(d); },
       "{\n\t\"a\": 1,\n\t\"added\": true\n}"},
      {"append with CR LF", "{\r\n   \"a\": 1\r\n}\r\n", [](Document& d) { AppendTopLevel(d); },
       "{\r\n   \"a\": 1,\r\n   \"added\": true\r\n}\r\n"},
      {"append a new object and a member inside it", Fixture("four-space.json"),
       [](Document& d) {
         // The returned reference is the member inside the document, so the append below goes into
         // the tree itself and appears in Emit().
         Member& m = d.root().Append("new", Value::Object(d.newline() + d.Indent()),
                                     d.LeadingFor(d.root(), 1));
         // The name is passed decoded. The editor adds the quotes and escapes, turning k"ey into
         // "k\"ey".
         m.value.Append("k\"ey", Value::Literal("false"), d.LeadingFor(m.value, 2));
       },
       [] {
         std::string s = Fixture("four-space.json");
         // Replacing zero characters inserts. The new text goes before the closing comment and
         // begins with the comma that the previous member now needs.
         s.replace(s.find("\n    // the end"), 0,
                   ",\n    \"new\": {\n        \"k\\\"ey\": false\n    }");
         return s;
       }()},
      {"replace a value in place", "{\"a\": /*x*/ 1 , \"b\": 2}",
       [](Document& d) { d.root().Find("a")->value = Value::Literal("true"); },
       "{\"a\": /*x*/ true , \"b\": 2}"},
      {"remove a middle member", "{\n  // lead\n  \"a\": 1,\n  \"b\": 2, // b's\n  \"c\": 3\n}",
       [](Document& d) { d.root().Remove("b"); }, "{\n  // lead\n  \"a\": 1,\n  \"c\": 3\n}"},
      {"remove the last member", "{\n  \"a\": 1, // a's\n  /* b's */ \"b\": 2\n}",
       [](Document& d) { d.root().Remove("b"); }, "{\n  \"a\": 1 // a's\n}"},
      {"remove a last member with a trailing comma", "{\n  \"a\": 1,\n  \"b\": 2,\n}",
       [](Document& d) { d.root().Remove("b"); }, "{\n  \"a\": 1,\n}"},
      {"remove the only member", "{\n  \"a\": {}\n}", [](Document& d) { d.root().Remove("a"); },
       "{\n}"},
      {"remove the first of two of one name", "{\"a\": 1, \"a\": 2}",
       [](Document& d) { d.root().Remove("a"); }, "{ \"a\": 2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = ParseOk(c.before);
    c.edit(doc);
    const std::string out = doc.Emit();
    EXPECT_EQ(out, c.after);
    // What the editor writes, it reads again as written.
    EXPECT_EQ(ParseOk(out).Emit(), out);
  }
  // A comment inside an empty object stays the object's through members
  // appended and, read again, removed.
  for (const std::string before : {"{ /* note */ }", "{\n  // note\n}"}) {
    SCOPED_TRACE(before);
    Document added = ParseOk(before);
    // The leading text is given outright here, so this part does not depend on how indentation is
    // worked out.
    added.root().Append("a", Value::Literal("1"), "\n  ");
    added.root().Append("b", Value::Literal("2"), "\n  ");
    const std::string out = added.Emit();
    EXPECT_THAT(out, HasSubstr("note"));
    Document again = ParseOk(out);
    EXPECT_TRUE(again.root().Remove("a"));
    EXPECT_TRUE(again.root().Remove("b"));
    EXPECT_THAT(again.Emit(), HasSubstr("note"));
    // Exact bytes are demanded for the block comment alone; for the line comment it is enough that
    // the note survives.
    if (before.starts_with("{ /*")) {
      EXPECT_EQ(again.Emit(), before);
    }
  }
  Document doc = ParseOk("{\"a\": 1}");
  // Removing an absent name returns false and leaves the text as it was.
  EXPECT_FALSE(doc.root().Remove("b"));
  EXPECT_EQ(doc.Emit(), "{\"a\": 1}");
}

TEST(JsoncTest, IndentationComesFromTheDocument) {
  // An empty document falls back to two spaces per level, so depth 2 gets four. When the object
  // already has members, their leading text is followed instead of depth times indent: in the last
  // case the indent is three spaces, and a new member of "o" also gets three, like "x", not six.
  const struct {
    std::string text;
    std::string indent;
    std::string nested_leading;  // For a member of "o" at depth 2.
  } cases[] = {
      {"{}", "  ", "\n    "},
      {"{\"a\": 1, \"o\": {}}", " ", "\n  "},
      {"{\n    \"a\": 1,\n    \"o\": {}\n}", "    ", "\n        "},
      {"{\"a\": 1,\n\t\"o\": {\n\t\t\"x\": 1}}", "\t", "\n\t\t"},
      // The first member with any indentation decides.
      {"{\"a\": 1,\n   \"b\": 2,\n  \"o\": {\n   \"x\": 1,\n     \"y\": 2}}", "   ", "\n   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc = ParseOk(c.text);
    EXPECT_EQ(doc.Indent(), c.indent);
    const Member* o = doc.root().Find("o");
    // Stands in for "o" in the first case, whose text has no such member.
    const Value fresh = Value::Object("");
    EXPECT_EQ(doc.LeadingFor(o ? o->value : fresh, 2), c.nested_leading);
  }
}

// Random documents built from every form the grammar allows; parse and
// emit must be the identity, and a damaged copy must either parse to the
// identity or fail cleanly.
class DocumentGenerator {
 public:
  // A fixed seed makes a failure repeatable with the same build.
  explicit DocumentGenerator(unsigned seed) : rng_(seed) {}

  std::string Document() {
    std::string out = Gap();
    Value(out, 0);
    out += Gap();
    return out;
  }

 private:
  // Uniform over 0 to n - 1. `n` must be at least 1, since n - 1 would wrap around for zero.
  std::size_t Pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  std::string Gap() {
    static const char* kGapForms[] = {"",     " ",      "\n",      "\r\n",          "\t",
                                      "    ", "// c\n", "/* c */", "/*\n * c\n */", "//\r\n"};
    std::string out;
    // Joins zero to two pieces. Both line comment forms end in a newline, so a comment cannot
    // swallow the token that follows.
    for (std::size_t n = Pick(3); n > 0; --n) out += kGapForms[Pick(std::size(kGapForms))];
    return out;
  }

  void Value(std::string& out, int depth) {
    static const char* kScalars[] = {"0",    "-1.5e+3", "12",         "true",        "false",
                                     "null", "\"\"",    "\"a\\\"b\"", "\"\\u00e9\"", "\"é\""};
    // Below depth 4 just scalars are produced, which bounds the recursion: containers occur at
    // depths 0 to 4, at most five inside one another.
    const std::size_t kind = depth > 4 ? 2 : Pick(3);
    if (kind == 2) {
      out += kScalars[Pick(std::size(kScalars))];
      return;
    }
    const bool object = kind == 0;
    out += object ? '{' : '[';
    const std::size_t n = Pick(4);
    for (std::size_t i = 0; i < n; ++i) {
      out += Gap();
      if (object) {
        // Names come from k0 to k4, so an object with several members sometimes repeats one, which
        // the parser has to accept.
        out += "\"k" + std::to_string(Pick(5)) + "\"" + Gap() + ":" + Gap();
      }
      Value(out, depth + 1);
      out += Gap();
      // A comma is required between elements and added after the last one about half the time. An
      // empty container gets none, because the parser refuses a lone comma.
      if (i + 1 < n || Pick(2) == 0) out += ',';
    }
    out += Gap();
    out += object ? '}' : ']';
  }

  // Carries on from call to call, so successive documents differ.
  std::mt19937 rng_;
};

TEST(JsoncTest, RandomDocumentsComeBackByteForByte) {
  DocumentGenerator gen(20261215);
  // A separate engine for the damage keeps the sequence of documents the same however many numbers
  // the damage step draws.
  std::mt19937 damage(7);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = gen.Document();
    Result<Document> doc = Document::Parse(text);
    ASSERT_THAT(doc, test::IsOk()) << text;
    ASSERT_EQ(doc->Emit(), text);

    std::string damaged = text;
    // The upper bound is the size itself, so a byte can also be inserted at the very end. Erasing
    // needs an existing byte, which is why that branch tests `at` again and otherwise falls
    // through to the insertion.
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, damaged.size())(damage);
    static const char kBytes[] = "{}[],:\"/*\n \\x1";
    if (damage() % 2 == 0 && at < damaged.size()) {
      damaged.erase(at, 1);
    } else {
      // Subtracting 1 leaves out the literal's terminating NUL.
      damaged.insert(at, 1, kBytes[damage() % (sizeof(kBytes) - 1)]);
    }
    Result<Document> bad = Document::Parse(damaged);
    if (bad.ok()) {
      // Damage can leave valid text, for instance when it removes a space between tokens, and then
      // the round trip has to hold for the damaged copy too.
      ASSERT_EQ(bad->Emit(), damaged);
    } else {
      ASSERT_THAT(bad.status().message(), ::testing::StartsWith("jsonc: line "));
    }
  }
}

}  // namespace
}  // namespace tolvin::jsonc
