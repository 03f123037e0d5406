// What the jsonc editor writes, read by an independent parser: no errors,
// and the same values as before the edit plus the edit itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/jsonc/jsonc.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/json/jsonc/interop/reader.h"

namespace tolvin::jsonc {
namespace {

namespace fs = std::filesystem;

const char* const kFixtures[] = {"four-space.json",       "trailing-comma.json", "odd-indent.json",
                                 "compact.json",          "empty.json",          "gaps.json",
                                 "line-comment-last.json"};

std::string Crlf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// `value` (a compact object) with `member` added last.
std::string WithMember(std::string value, std::string_view member) {
  value.pop_back();
  if (value != "{") value += ",";
  return value + std::string(member) + "}";
}

TEST(JsoncInteropTest, IndependentParserReadsEveryEditedFile) {
  if (std::string why = test::IndependentReaderMissing(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  struct Written {
    std::string name;
    std::string original;  // File name of the untouched text.
    std::string edited;    // File name of the edited text.
    std::string added;     // The edit as compact JSON.
  };
  std::vector<Written> cases;
  std::vector<std::string> files;
  int n = 0;
  for (const char* fixture : kFixtures) {
    const std::string lf =
        test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/json/jsonc/fixtures" / fixture);
    for (const std::string& text : {lf, Crlf(lf)}) {
      TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Document::Parse(text));
      // A nested object with one member, as wiring adds its settings.
      Member& m = doc.root().Append("new", Value::Object(doc.newline() + doc.Indent()),
                                    doc.LeadingFor(doc.root(), 1));
      m.value.Append("~/x", Value::Literal("true"), doc.LeadingFor(m.value, 2));
      doc.root().Append("flag", Value::Literal("false"), doc.LeadingFor(doc.root(), 1));
      const std::string original = (dir / fmt::format("{}-original.json", n)).string();
      const std::string edited = (dir / fmt::format("{}-edited.json", n)).string();
      test::WriteFile(original, text);
      test::WriteFile(edited, doc.Emit());
      cases.push_back({fmt::format("{} #{}", fixture, n), original, edited,
                       R"("new":{"~/x":true},"flag":false)"});
      files.push_back(original);
      files.push_back(edited);
      ++n;
    }
  }
  std::string failure;
  std::vector<test::IndependentRead> reads = test::ReadIndependently(files, &failure);
  ASSERT_EQ(failure, "");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name + "\n" + test::ReadFile(cases[i].edited));
    const test::IndependentRead& before = reads[2 * i];
    const test::IndependentRead& after = reads[2 * i + 1];
    EXPECT_THAT(before.errors, ::testing::IsEmpty());
    EXPECT_THAT(after.errors, ::testing::IsEmpty());
    EXPECT_EQ(after.value.text(), WithMember(std::string(before.value.text()), cases[i].added));
  }
}

}  // namespace
}  // namespace tolvin::jsonc
