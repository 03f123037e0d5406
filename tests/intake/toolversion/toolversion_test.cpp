#include "intake/toolversion/toolversion.h"

#include <gtest/gtest.h>

namespace tolvin::toolversion {
namespace {

TEST(CacheTest, RecordSequence) {
  Cache c;
  EXPECT_EQ(c.Lookup("codex"), std::nullopt);
  c.Record("codex", "", false);  // Known, no version.
  EXPECT_EQ(c.Lookup("codex"), "");
  c.Record("codex", "1.2.3", false);
  EXPECT_EQ(c.Lookup("codex"), "1.2.3");
  c.Record("codex", "", false);  // Could not have told: kept.
  EXPECT_EQ(c.Lookup("codex"), "1.2.3");
  c.Record("codex", "", true);  // Could have told: cleared.
  EXPECT_EQ(c.Lookup("codex"), "");
  c.Record("codex", "2.0.0", true);
  EXPECT_EQ(c.Lookup("codex"), "2.0.0");
  c.Record("cursor", "", true);
  EXPECT_EQ(c.Lookup("cursor"), "");
  EXPECT_EQ(c.Lookup("vscode"), std::nullopt);
}

}  // namespace
}  // namespace tolvin::toolversion
