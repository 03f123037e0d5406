// Every settings file and hook file the VS Code wiring writes, read by an
// independent JSON-with-comments parser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/json/jsonc/interop/reader.h"
#include "tools/vscode/hook_install.h"

namespace tolvin::vscode {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string Crlf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(VscodeWiringInteropTest, IndependentParserReadsEveryFileTheWiringWrites) {
  if (std::string why = test::IndependentReaderMissing(); !why.empty()) GTEST_SKIP() << why;
  const fs::path fixtures =
      fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/vscode/hook_install/fixtures";
  std::vector<std::pair<std::string, std::optional<std::string>>> inputs;
  for (const char* name :
       {"four-space.json", "trailing-comma.json", "tabs.json", "user-choices.json"}) {
    const std::string text = test::ReadFile(fixtures / name);
    inputs.emplace_back(name, text);
    inputs.emplace_back(std::string(name) + " (CRLF)", Crlf(text));
  }
  inputs.emplace_back("no file", std::nullopt);
  inputs.emplace_back("blank file", " \n");

  test::TempDir dir;
  struct Written {
    std::string name;
    std::string wired;
    std::string unwired;
    std::optional<std::string> before;  // The user's bytes before wiring.
  };
  std::vector<Written> written;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const fs::path home = dir / std::to_string(i);
    const fs::path settings = home / ".config/Code/User/settings.json";
    if (inputs[i].second) test::WriteFile(settings, *inputs[i].second);
    // Forced: a file whose "chat.useHooks" is false is written too.
    HookWiring w("/home/dev/.tolvin", installmode::PlacementTier::kUser,
                 test::MapEnv({{"HOME", home.string()}}), /*force=*/true);
    adapter::CaptureOutcome r;
    ASSERT_THAT(w.Wire(Context::Background(), &r), test::IsOk());
    Written out{inputs[i].first, (dir / fmt::format("{}-wired.json", i)).string(),
                (dir / fmt::format("{}-unwired.json", i)).string(), inputs[i].second};
    fs::copy_file(settings, out.wired);
    if (i == 0) {
      const std::string own = (dir / "hooks.json").string();
      fs::copy_file(r.path, own);
      files.push_back(own);
    }
    ASSERT_THAT(w.Unwire(Context::Background(), &r), test::IsOk());
    if (!inputs[i].second) {
      // The file the wiring created holds nothing of the user's: it is gone,
      // and an empty document stands for it.
      EXPECT_FALSE(fs::exists(settings));
      test::WriteFile(out.unwired, "{}");
    } else {
      fs::copy_file(settings, out.unwired);
    }
    files.push_back(out.wired);
    files.push_back(out.unwired);
    written.push_back(std::move(out));
  }
  std::string failure;
  std::vector<test::IndependentRead> reads = test::ReadIndependently(files, &failure);
  ASSERT_EQ(failure, "");

  EXPECT_THAT(reads[0].errors, IsEmpty());
  for (const char* event : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse",
                            "SubagentStart", "SubagentStop", "Stop", "PreCompact"}) {
    EXPECT_THAT(reads[0].value.text(),
                HasSubstr(fmt::format("\"command\":\"/home/dev/.tolvin/bin/tolvin hooks capture "
                                      "vscode {}\",\"timeout\":5",
                                      event)));
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i].name + "\n" + test::ReadFile(written[i].wired));
    const test::IndependentRead& wired = reads[1 + 2 * i];
    const test::IndependentRead& unwired = reads[2 + 2 * i];
    EXPECT_THAT(wired.errors, IsEmpty());
    // Unwiring gives back the user's own bytes when nothing else changed,
    // even a file no parser accepts (a blank one); anything else must parse.
    if (test::ReadFile(written[i].unwired) != written[i].before) {
      EXPECT_THAT(unwired.errors, IsEmpty());
    }
    EXPECT_THAT(wired.value.text(), HasSubstr(R"("~/.tolvin/vscode/hooks.json":true)"));
    EXPECT_THAT(wired.value.text(), HasSubstr(R"("chat.useHooks")"));
    // A setting of ours that the user had before gets its value back.
    if (written[i].before && written[i].before->find("tolvin") != std::string::npos) {
      EXPECT_EQ(test::ReadFile(written[i].unwired), written[i].before);
    } else {
      EXPECT_THAT(unwired.value.text(), Not(HasSubstr("tolvin")));
    }
  }
}

}  // namespace
}  // namespace tolvin::vscode
