#include "tools/catalog/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"

namespace tolvin::catalog {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FakeParser final : public tailer::Parser {
 public:
  Result<tailer::ParseResult> Parse(std::string_view,
                                    const tailer::RollingContext& c) const override {
    return tailer::ParseResult{.emissions = {}, .context = c};
  }
};

// A tool with the capabilities and wiring outcome a test gives it.
class FakeTool : public adapter::Tool,
                 public adapter::SessionEnricher,
                 public adapter::SubagentEnricher,
                 public adapter::TranscriptLocator {
 public:
  explicit FakeTool(std::string slug) : slug_(std::move(slug)) {}

  transform::Classification Classify(std::string_view) const override { return {}; }
  Result<transform::Mapping> Map(const transform::Input&, transform::v1::EventName) const override {
    return transform::Mapping{};
  }
  std::string_view slug() const override { return slug_; }
  std::optional<std::string> ResolveToolVersion(const spool::Entry&) const override {
    return std::nullopt;
  }
  Result<bool> Detect(const Context&) const override { return true; }
  Status Wire(const Context&, adapter::CaptureOutcome* r) const override {
    *r = wire_result;
    return wire_err;
  }
  Status Unwire(const Context&, adapter::CaptureOutcome* r) const override {
    *r = unwire_result;
    return unwire_err;
  }

  std::optional<transform::SessionSummary> ResolveSessionSummary(
      const spool::Entry&) const override {
    return std::nullopt;
  }
  bool SummarizesEvent(std::string_view) const override { return false; }
  bool EnrichesSubagent(std::string_view) const override { return false; }
  std::optional<transform::SubagentSummary> ResolveSubagent(const spool::Entry&) const override {
    return std::nullopt;
  }
  std::vector<adapter::Pointer> LocateTranscripts(const spool::Entry&) const override { return {}; }

  const tailer::Parser* tail_parser() const override { return has_parser ? &parser_ : nullptr; }
  const adapter::SessionEnricher* session_enricher() const override {
    return session ? this : nullptr;
  }
  const adapter::SubagentEnricher* subagent_enricher() const override {
    return subagent ? this : nullptr;
  }
  const adapter::TranscriptLocator* transcript_locator() const override {
    return locator ? this : nullptr;
  }

  bool has_parser = true;
  bool session = false, subagent = false, locator = false;
  adapter::CaptureOutcome wire_result, unwire_result;
  Status wire_err, unwire_err;

 private:
  std::string slug_;
  FakeParser parser_;
};

std::shared_ptr<FakeTool> Tool(std::string slug) { return std::make_shared<FakeTool>(slug); }

TEST(CatalogTest, DuplicateSlugFailsNamingIt) {
  EXPECT_THAT(Catalog::New({Tool("codex"), Tool("claude-code"), Tool("codex")}),
              test::StatusIs("tools: duplicate tool slug \"codex\""));
}

TEST(CatalogTest, AllIsACopyInOrder) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(Catalog empty, Catalog::New({}));
  EXPECT_THAT(empty.All(), IsEmpty());
  auto a = Tool("claude-code"), b = Tool("codex");
  TOLVIN_ASSERT_OK_AND_ASSIGN(Catalog c, Catalog::New({a, b}));
  std::vector<ToolPtr> all = c.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], a);
  EXPECT_EQ(all[1], b);
  all.clear();
  EXPECT_EQ(c.All().size(), 2u);
}

TEST(CatalogTest, LookupsBySlugAndCapability) {
  auto claude = Tool("claude-code");
  claude->session = true;
  auto codex = Tool("codex");
  codex->has_parser = false;
  auto cursor = Tool("cursor");
  cursor->subagent = cursor->locator = true;
  TOLVIN_ASSERT_OK_AND_ASSIGN(Catalog c, Catalog::New({claude, codex, cursor}));

  EXPECT_EQ(c.BySlug("codex"), codex);
  EXPECT_EQ(c.BySlug("nope"), nullptr);
  EXPECT_EQ(c.BySlug("claude-code"), claude);
  EXPECT_EQ(c.BySlug("cursor"), cursor);

  // Capabilities are asked of the tool the slug finds.
  EXPECT_EQ(c.BySlug("claude-code")->session_enricher(), claude.get());
  EXPECT_EQ(c.BySlug("codex")->session_enricher(), nullptr);
  EXPECT_EQ(c.BySlug("cursor")->subagent_enricher(), cursor.get());
  EXPECT_EQ(c.BySlug("claude-code")->subagent_enricher(), nullptr);
  EXPECT_EQ(c.BySlug("cursor")->transcript_locator(), cursor.get());
  EXPECT_EQ(c.BySlug("codex")->transcript_locator(), nullptr);

  EXPECT_NE(c.BySlug("claude-code")->tail_parser(), nullptr);
  EXPECT_EQ(c.BySlug("codex")->tail_parser(), nullptr);
}

// The catalog serves the tailer's parser lookups.
TEST(CatalogTest, ParserForIsTheToolsParser) {
  auto claude = Tool("claude-code");
  auto codex = Tool("codex");
  codex->has_parser = false;
  TOLVIN_ASSERT_OK_AND_ASSIGN(Catalog c, Catalog::New({claude, codex}));
  const tailer::ParserResolver& parsers = c;

  EXPECT_EQ(parsers.ParserFor("claude-code"), claude->tail_parser());
  EXPECT_NE(parsers.ParserFor("claude-code"), nullptr);
  EXPECT_EQ(parsers.ParserFor("codex"), nullptr);  // A tool without one.
  EXPECT_EQ(parsers.ParserFor("nope"), nullptr);
  EXPECT_EQ(parsers.ParserFor(""), nullptr);

  TOLVIN_ASSERT_OK_AND_ASSIGN(Catalog empty, Catalog::New({}));
  EXPECT_EQ(empty.ParserFor("claude-code"), nullptr);
}

TEST(ProvisionTest, WireReportsPerToolAndCarriesOn) {
  auto both = Tool("a");
  both->wire_result.added = {"PreToolUse"};
  both->wire_result.updated = {"Stop"};
  auto updated = Tool("b");
  updated->wire_result.updated = {"Stop"};
  auto failed = Tool("c");
  failed->wire_result.path = "/x/settings.json";
  failed->wire_err = Status("c: settings.json: not JSON");
  auto nothing = Tool("d");
  std::vector<ProvisionReport> r = Wire(Context::Background(), {both, updated, failed, nothing});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].tool, "a");
  EXPECT_EQ(r[0].status, "wired");
  EXPECT_EQ(r[1].status, "updated");
  EXPECT_EQ(r[2].status, "failed");
  EXPECT_THAT(r[2].err, test::StatusIs("c: settings.json: not JSON"));
  EXPECT_EQ(r[2].result.path, "/x/settings.json");
  EXPECT_EQ(r[3].status, "no change");
  TOLVIN_EXPECT_OK(r[3].err);
}

TEST(ProvisionTest, Deprovision) {
  auto removed = Tool("a");
  removed->unwire_result.removed = {"Stop"};
  auto nothing = Tool("b");
  nothing->unwire_result.updated = {"Stop"};  // Only removals count.
  auto failed = Tool("c");
  failed->unwire_err = Status("c: locked");
  std::vector<ProvisionReport> r = Deprovision(Context::Background(), {removed, nothing, failed});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].status, "unwired");
  EXPECT_EQ(r[1].status, "no change");
  EXPECT_EQ(r[2].status, "failed");
}

}  // namespace
}  // namespace tolvin::catalog
