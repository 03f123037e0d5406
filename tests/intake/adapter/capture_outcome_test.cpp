#include "intake/adapter/adapter.h"

#include <gtest/gtest.h>

namespace tolvin::adapter {
namespace {

TEST(CaptureOutcomeTest, ChangedWhenAnyListHoldsAnEntry) {
  EXPECT_FALSE((CaptureOutcome{.path = "/x/settings.json", .note = "already wired"}.Changed()));
  EXPECT_TRUE((CaptureOutcome{.added = {"Stop"}}.Changed()));
  EXPECT_TRUE((CaptureOutcome{.updated = {"Stop"}}.Changed()));
  EXPECT_TRUE((CaptureOutcome{.removed = {"Stop"}}.Changed()));
}

}  // namespace
}  // namespace tolvin::adapter
