#include "scrub/promptcontext/promptcontext.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::promptcontext {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Candidate M(std::string path, bool explicit_ref) {
  return {.path = std::move(path), .source = Source::kMention, .explicit_ref = explicit_ref};
}
Candidate L(std::string path) {
  return {.path = std::move(path), .source = Source::kLink, .explicit_ref = true};
}

TEST(ParseTest, Grammar) {
  struct Case {
    std::string tool;
    std::string prompt;
    std::vector<Candidate> want;
  };
  const std::vector<Case> cases = {
      {"claude-code",
       "read @docs/plan.md and @src/app.go",
       {M("docs/plan.md", true), M("src/app.go", true)}},
      {"claude-code", "```\n@docs/plan.md\n```\nand `@notes.md` too", {}},
      {"claude-code", "  ~~~\n@a.md\n~~~ \n@b.md", {M("b.md", true)}},
      {"claude-code", "```\nnever closed @a.md\n@b.md", {}},
      {"claude-code",
       "@docs/plan.md:12 and @notes.md, then (@x/y.txt:3:4)",
       {M("docs/plan.md", true), M("notes.md", true), M("x/y.txt", true)}},
      {"claude-code", "hi @someone", {M("someone", false)}},
      {"claude-code",
       "see @\"my notes.md\" and @my\\ plan.md",
       {M("my notes.md", true), M("my plan.md", true)}},
      {"claude-code",
       "[plan](docs/plan.md) [web](https://x.io/a.md) [top](#intro) "
       "[win](C:\\notes.md) [t](a.md \"title\")",
       {L("docs/plan.md"), L("C:\\notes.md"), L("a.md")}},
      {"claude-code", "mail@host.md x@y", {}},
      // A mention after addresses, and after each byte a marker may follow.
      {"claude-code",
       "mail jane@x.org, then @a.md\t@b.md\n@c.md (@d.md) [@e.md]\r@f.md\f@g.md",
       {M("a.md", true), M("b.md", true), M("c.md", true), M("d.md", true), M("e.md", true),
        M("f.md", true), M("g.md", true)}},
      {"claude-code", "x@\"a b.md\" and then @\"my notes.md\"", {M("my notes.md", true)}},
      // A marker after a blanked span: its code quote is blanked first.
      {"claude-code", "see `x`@a.md", {M("a.md", true)}},
      {"claude-code", "@http://x.io/a.md", {}},
      {"claude-code", "see README and \"docs/plan.md\"", {}},
      {"codex",
       "see README and \"docs/plan.md\" or notes",
       {M("README", false), M("docs/plan.md", false)}},
      {"cursor", "edit src/app.go", {M("src/app.go", false)}},
      {"vscode",
       "#file:\"my notes.md\" #folder:docs #plan.md #tag",
       {M("my notes.md", true), M("docs", true), M("plan.md", false)}},
      {"copilot", "#file:a.md", {}},
      {"vscode",
       "issue#12 and c#file:x.md then #file:docs (#plan.md",
       {M("docs", true), M("plan.md", false)}},
      {"claude-code", "@a.md and again @a.md", {M("a.md", true)}},
      // A later mention makes the merged reference explicit.
      {"codex", "a.md then @a.md", {M("a.md", true)}},
      {"claude-code", "[a](a.md) then @a.md", {M("a.md", true)}},
      // No byte a reference of the tool needs: nothing, whatever else the
      // prompt holds; a tool that takes bare paths still finds them.
      {"claude-code", "[x] done, #plan.md, `code`, \"docs/plan.md\" and\n~~~\nfence\n~~~", {}},
      {"vscode", "edit docs/plan.md [x] and `a.md`", {}},
      {"vscode", "edit #plan.md", {M("plan.md", false)}},
      {"cursor", "[x] edit src/app.go", {M("src/app.go", false)}},
      {"claude-code", "edit [plan](plan.md)", {L("plan.md")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + ": " + c.prompt);
    EXPECT_EQ(Parse(c.tool, c.prompt), c.want);
  }
}

TEST(ParseTest, AtMostThirtyTwoDistinct) {
  std::string prompt;
  for (int i = 0; i < 40; ++i) prompt += "@d/f" + std::to_string(i) + ".md ";
  prompt += "@d/f0.md";
  std::vector<Candidate> got = Parse("claude-code", prompt);
  ASSERT_EQ(got.size(), kMaxCandidates);
  EXPECT_EQ(got.back().path, "d/f31.md");
}

class EnrichTest : public ::testing::Test {
 protected:
  EnrichTest() { fs::create_directories(ws() / ".git"); }
  fs::path ws() const { return tmp_ / "ws"; }

  v1::Event Prompt(std::string tool, std::string text) const {
    v1::Event ev;
    ev.set_event_name(v1::EVENT_NAME_USER_PROMPT_SUBMITTED);
    ev.mutable_attributes()->mutable_common()->mutable_tool()->set_name(tool);
    ev.mutable_attributes()->mutable_common()->mutable_context()->set_cwd(ws().string());
    v1::Message* m = ev.mutable_body()->mutable_gen_ai()->add_input_messages();
    m->set_role("user");
    m->set_content(text);
    return ev;
  }
  void Enrich(v1::Event& ev) const {
    promptcontext::Enrich(Context::Background(), &ev, ws().string());
  }

  test::TempDir tmp_;
};

TEST_F(EnrichTest, ReadsTextFilesInTheWorktreeAndListsTheRest) {
  test::WriteFile(ws() / "docs/plan.md", "the plan");
  test::WriteFile(ws() / "src/app.go", "package main\n");
  test::WriteFile(tmp_ / "secret.md", "secret");
  fs::create_symlink(tmp_ / "secret.md", ws() / "docs/escape.md");
  v1::Event ev = Prompt("claude-code",
                        "read @docs/plan.md and @src/app.go, not @docs/escape.md or @../secret.md;"
                        " see [guide](docs/guide.md) and @missing.md");
  Enrich(ev);
  const v1::PromptContext& pc = ev.attributes().prompt_context();
  ASSERT_EQ(pc.files_size(), 6);
  struct Want {
    std::string path;
    v1::PromptFileSource source;
    std::string reason;
    uint64_t size;
    std::string type;
  };
  const std::vector<Want> want = {
      {"docs/plan.md", v1::PROMPT_FILE_SOURCE_MENTION, "", 8, "text/markdown"},
      {"src/app.go", v1::PROMPT_FILE_SOURCE_MENTION, "not_text_ext", 13, ""},
      {"docs/escape.md", v1::PROMPT_FILE_SOURCE_MENTION, "path_out_of_tree", 0, ""},
      {tmp_.path().string() + "/secret.md", v1::PROMPT_FILE_SOURCE_MENTION, "path_out_of_tree", 0,
       ""},
      {"docs/guide.md", v1::PROMPT_FILE_SOURCE_LINK, "unfollowed_link", 0, ""},
      {"missing.md", v1::PROMPT_FILE_SOURCE_MENTION, "not_found", 0, ""},
  };
  for (int i = 0; i < pc.files_size(); ++i) {
    SCOPED_TRACE(i);
    const v1::PromptFile& f = pc.files(i);
    EXPECT_EQ(f.file_ref(), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(f.path(), want[i].path);
    EXPECT_EQ(f.source(), want[i].source);
    EXPECT_EQ(f.skip_reason(), want[i].reason);
    EXPECT_EQ(f.size_bytes(), want[i].size);
    EXPECT_EQ(f.content_type(), want[i].type);
  }
  ASSERT_EQ(ev.body().prompt_context().files_size(), 1);
  EXPECT_EQ(ev.body().prompt_context().files(0).file_ref(), 1u);
  EXPECT_EQ(ev.body().prompt_context().files(0).content(), "the plan");
  EXPECT_FALSE(ev.attributes().common().has_processing());
}

TEST_F(EnrichTest, BareWordsCountForCodexOnlyAndVanishWhenMissing) {
  test::WriteFile(ws() / "README", "hello");
  v1::Event codex = Prompt("codex", "see README and CHANGELOG");
  Enrich(codex);
  ASSERT_EQ(codex.attributes().prompt_context().files_size(), 1);
  EXPECT_EQ(codex.attributes().prompt_context().files(0).path(), "README");
  EXPECT_EQ(codex.body().prompt_context().files(0).content(), "hello");

  v1::Event claude = Prompt("claude-code", "see README");
  const v1::Event before = claude;
  Enrich(claude);
  EXPECT_EQ(claude.SerializeAsString(), before.SerializeAsString());
}

TEST_F(EnrichTest, BudgetsGiveReasonsAndOneDegradationEach) {
  std::string prompt;
  for (int i = 0; i < 3; ++i) {
    test::WriteFile(ws() / ("big" + std::to_string(i) + ".md"), std::string(2 << 20, 'x'));
    prompt += "@big" + std::to_string(i) + ".md ";
  }
  for (int i = 0; i < 20; ++i) {
    test::WriteFile(ws() / ("f" + std::to_string(i) + ".md"), "ok");
    prompt += "@f" + std::to_string(i) + ".md ";
  }
  test::WriteFile(ws() / "bin.md", std::string("\0", 1));
  prompt += "@bin.md";
  v1::Event ev = Prompt("claude-code", prompt);
  Enrich(ev);
  const v1::PromptContext& pc = ev.attributes().prompt_context();
  ASSERT_EQ(pc.files_size(), 24);
  EXPECT_EQ(pc.files(0).skip_reason(), "file_too_large:2097152");
  EXPECT_EQ(pc.files(2).skip_reason(), "file_too_large:2097152");
  int read = 0;
  for (const v1::PromptFile& f : pc.files()) read += f.skip_reason().empty();
  // Sixteen pass the gate: three too large, thirteen read.
  EXPECT_EQ(read, 13);
  EXPECT_EQ(pc.files(16).skip_reason(), "count_exceeded");
  EXPECT_EQ(pc.files(23).skip_reason(), "count_exceeded");
  EXPECT_EQ(ev.body().prompt_context().files_size(), 13);
  EXPECT_TRUE(ev.attributes().common().processing().degraded());
  EXPECT_THAT(ev.attributes().common().processing().degradations(),
              ElementsAre(v1::DEGRADATION_DISK_READ_TOO_LARGE));
}

TEST_F(EnrichTest, ChipsKeepTheRequestId) {
  ASSERT_EQ(::mkfifo((ws() / "pipe.md").c_str(), 0600), 0);
  v1::Event ev;
  ev.set_event_name(v1::EVENT_NAME_USER_PROMPT_ENRICHED);
  ev.mutable_attributes()->mutable_common()->mutable_context()->set_cwd(ws().string());
  v1::PromptContext* pc = ev.mutable_attributes()->mutable_prompt_context();
  pc->set_request_id("req-1");
  for (std::string path : {"pipe.md", "gone.md", ""}) {
    v1::PromptFile* f = pc->add_files();
    f->set_path(path);
    f->set_source(v1::PROMPT_FILE_SOURCE_CHIP);
  }
  pc->add_files()->set_path("mention.md");  // Not a chip: ignored.
  Enrich(ev);
  const v1::PromptContext& got = ev.attributes().prompt_context();
  EXPECT_EQ(got.request_id(), "req-1");
  ASSERT_EQ(got.files_size(), 2);
  EXPECT_EQ(got.files(0).skip_reason(), "unreadable");
  EXPECT_EQ(got.files(0).source(), v1::PROMPT_FILE_SOURCE_CHIP);
  EXPECT_EQ(got.files(1).skip_reason(), "not_found");
  EXPECT_FALSE(ev.has_body());
  EXPECT_THAT(ev.attributes().common().processing().degradations(),
              ElementsAre(v1::DEGRADATION_DISK_READ_UNREADABLE));
}

TEST_F(EnrichTest, MultiRootWorkspaceLocatesEachPathUnderItsRoot) {
  const fs::path a = tmp_ / "a", b = tmp_ / "b";
  test::WriteFile(b / "notes.md", "in b");
  test::WriteFile(tmp_ / "outside.md", "no");
  v1::Event ev = Prompt("vscode", "#file:notes.md and #file:../outside.md");
  auto* where = ev.mutable_attributes()->mutable_common()->mutable_context();
  where->clear_cwd();
  where->add_roots(a.string());
  where->add_roots(b.string());
  promptcontext::Enrich(Context::Background(), &ev, tmp_.path().string());
  const v1::PromptContext& pc = ev.attributes().prompt_context();
  ASSERT_EQ(pc.files_size(), 2);
  EXPECT_EQ(pc.files(0).path(), "b/notes.md");
  EXPECT_EQ(ev.body().prompt_context().files(0).content(), "in b");
  EXPECT_EQ(pc.files(1).skip_reason(), "path_out_of_tree");
}

TEST_F(EnrichTest, OtherEventsAndEmptyPromptsAreLeftAlone) {
  test::WriteFile(ws() / "a.md", "a");
  v1::Event other = Prompt("claude-code", "@a.md");
  other.set_event_name(v1::EVENT_NAME_USER_PROMPT_ENRICHED);
  v1::Event empty = Prompt("claude-code", "");
  for (v1::Event* ev : {&other, &empty}) {
    const std::string before = ev->SerializeAsString();
    Enrich(*ev);
    EXPECT_EQ(ev->SerializeAsString(), before);
  }
}

}  // namespace
}  // namespace tolvin::promptcontext
