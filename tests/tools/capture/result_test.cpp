#include "tools/capture/result.h"

#include <gtest/gtest.h>

namespace tolvin::capture {
namespace {

TEST(ResultTest, ChangedWhenAnyListHoldsAnEntry) {
  EXPECT_FALSE((Result{.Path = "/x/settings.json", .Note = "already wired"}.Changed()));
  EXPECT_TRUE((Result{.Added = {"Stop"}}.Changed()));
  EXPECT_TRUE((Result{.Updated = {"Stop"}}.Changed()));
  EXPECT_TRUE((Result{.Removed = {"Stop"}}.Changed()));
}

}  // namespace
}  // namespace tolvin::capture
