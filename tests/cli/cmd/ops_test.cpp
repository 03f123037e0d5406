// The shared shape of provision reports and the slot override.
#include "cli/cmd/ops.h"

#include <stdio.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"
#include "tests/tools/conformance/expectations.h"
#include "tools/catalog/defaults.h"
#include "tools/registry/adapters.h"

namespace tolvin::cmd {
namespace {

// What PrintProvisionReport writes for `rows`.
std::string Printed(std::string_view title, const Rows& rows) {
  char* buf = nullptr;
  size_t len = 0;
  // The stream grows a malloc'd buffer and brings `buf` and `len` up to date only on a flush or
  // close, so the fclose has to come before the copy into `out`. The buffer then belongs to the
  // caller, hence the free.
  std::FILE* f = open_memstream(&buf, &len);
  PrintProvisionReport(f, title, rows);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

catalog::ProvisionReport Row(std::string tool, std::string_view status, int added = 0,
                             int updated = 0, int removed = 0, std::string note = "",
                             Status err = OkStatus()) {
  catalog::ProvisionReport r{.tool = std::move(tool), .status = std::string(status)};
  // Reports are counted by number of entries, so one repeated letter per kind is enough: `added` =
  // 2 gives {"a", "a"}.
  r.result.added.assign(added, "a");
  r.result.updated.assign(updated, "u");
  r.result.removed.assign(removed, "r");
  r.result.note = std::move(note);
  r.err = std::move(err);
  return r;
}

TEST(ProvisionReportTest, RowsPrintInOneShape) {
  struct Case {
    catalog::ProvisionReport row;
    std::string want;
  };
  // The count is the sum of the three lists: vscode with 1 added, 2 updated and 3 removed prints 6
  // events, and a row without entries prints no count. Names are padded to 12 columns plus a
  // space, so "codex" is followed by 8 spaces.
  const Case cases[] = {
      {Row("codex", catalog::kWired, 2), "    ✓ codex        wired (2 events)\n"},
      {Row("cursor", catalog::kNoChange), "    ✓ cursor       no change\n"},
      {Row("vscode", catalog::kUpdated, 1, 2, 3), "    ✓ vscode       updated (6 events)\n"},
      {Row("claude-code", catalog::kUnwired, 0, 0, 4, "kept a foreign hook"),
       "    ✓ claude-code  unwired (4 events)\n      ↳ kept a foreign hook\n"},
      // A failure shows its error and never a count, even with entries; its
      // note still follows.
      {Row("copilot", catalog::kFailed, 3, 0, 0, "partial write",
           Status("adapter: copilot: permission denied")),
       "    ✗ copilot      failed: adapter: copilot: permission denied\n"
       "      ↳ partial write\n"},
      // A name longer than the column is written whole.
      {Row("ownership-repair", catalog::kFailed, 0, 0, 0, "", Status("boom")),
       "    ✗ ownership-repair failed: boom\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printed("capture hooks", {c.row}), "  capture hooks:\n" + c.want) << c.row.tool;
  }
}

TEST(ProvisionReportTest, TitleStandsAloneWithoutRows) {
  EXPECT_EQ(Printed("capture hooks removed", {}), "  capture hooks removed:\n");
}

TEST(ProvisionReportTest, CountsSumEntriesAndFailedRows) {
  // Entries of failed rows still count: `added` is 2 from "a" plus 1 from the failed "b". The rows
  // "b" and "d" make the 2 failures.
  const ProvisionTotals t = ProvisionCounts(
      {Row("a", catalog::kWired, 2, 1), Row("b", catalog::kFailed, 1, 0, 0, "", Status("x")),
       Row("c", catalog::kUnwired, 0, 0, 5), Row("d", catalog::kFailed, 0, 0, 0, "", Status("y"))});
  EXPECT_EQ(t.added, 3);
  EXPECT_EQ(t.updated, 1);
  EXPECT_EQ(t.removed, 5);
  EXPECT_EQ(t.failed, 2);
  const ProvisionTotals none = ProvisionCounts({});
  EXPECT_EQ(none.added + none.updated + none.removed + none.failed, 0);
}

std::vector<std::string> Slugs(const Tools& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.emplace_back(t->slug());
  return out;
}

// The tools whose test folders list the managed-user delegation
// (tests/tools/<folder>/capabilities.txt) stay user-scoped; the others are
// placed machine-wide, each in catalog order.
TEST(ProvisionReportTest, OnlyToolsDelegatingToManagedUsersStayUserScoped) {
  test::TempDir dir;
  std::vector<std::string> want_system, want_user;
  // Both lists are filled in the order NewTools yields, and the comparisons below are ordered, so
  // a partition that reorders tools fails as well as one that misplaces them.
  for (const registry::RegisteredTool& t : registry::NewTools({})) {
    const std::optional<std::set<std::string>> caps = test::ExpectedCapabilities(t.folder);
    ASSERT_TRUE(caps.has_value()) << t.folder << " lists no capabilities";
    (caps->contains("managed_user_delegating") ? want_user : want_system)
        .emplace_back(t.tool->slug());
  }
  // Building for the user tier changes nothing about the expectation: the split has to follow from
  // the tools themselves, not from the tier they were built for.
  const Tools all = catalog::ForPlacement(dir.path().string(), installmode::PlacementTier::kUser);
  auto [system_placeable, user_scoped] = PartitionManagedScope(all);
  EXPECT_EQ(Slugs(system_placeable), want_system);
  EXPECT_EQ(Slugs(user_scoped), want_user);
}

TEST(OpsTest, ScopedOverrideIsUndoneWhenItEnds) {
  // The override is the opposite of the real answer, so it can be told apart whether or not the
  // test runs as root.
  const bool real = Slots().is_elevated();
  {
    ScopedOps ops;
    ops->is_elevated = [real] { return !real; };
    ops->resolve = [] { return installmode::InstallMode::kManaged; };
    EXPECT_EQ(Slots().is_elevated(), !real);
    EXPECT_EQ(Slots().resolve(), installmode::InstallMode::kManaged);
  }
  EXPECT_EQ(Slots().is_elevated(), real);

  // The command-side defaults reach the catalog through the slots.
  ScopedOps ops;
  int calls = 0;
  // With no tools returned, no adapter runs and no hook file is touched; only the title line is
  // left to print.
  ops->for_placement = [&](const std::string&, installmode::PlacementTier) {
    ++calls;
    return Tools{};
  };
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  EXPECT_TRUE(DefaultDeprovisionOnUninstall(Context::Background(), f).empty());
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len), "  capture hooks removed:\n");
  std::free(buf);
  // One call shows that the default took its tools from the overridden slot and asked for them
  // once.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolvin::cmd
