#include "tools/capture/result.h"

#include <gtest/gtest.h>

namespace tolvin::capture {
namespace {

TEST(ResultTest, ChangedWhenAnyListHoldsAnEntry) {
  EXPECT_FALSE((Result{.path = "/x/settings.json", .note = "already wired"}.Changed()));
  EXPECT_TRUE((Result{.added = {"Stop"}}.Changed()));
  EXPECT_TRUE((Result{.updated = {"Stop"}}.Changed()));
  EXPECT_TRUE((Result{.removed = {"Stop"}}.Changed()));
}

}  // namespace
}  // namespace tolvin::capture
