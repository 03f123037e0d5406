/*
 * Checks the two pure choices made between capture passes: the order in which sessions are
 * visited, and which root of a repository holds the focus. Both functions take their whole state
 * as arguments, here the live list with the last covered id, and the candidate roots with the
 * previous choice. The tables can therefore state a pass and its outcome without a clock or a
 * repository.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/gitsnapshot/capture_internal.h"

namespace tolvin::gitsnapshot::capture_internal {
namespace {

using ::testing::ElementsAreArray;

// The ids are sorted, then the list starts at the first id greater than the last covered one and
// wraps round. With a, m, z and last "m" the order is z, a, m, so the session just covered comes
// last and none is starved. The marker is compared by value, so it need not be live, and an empty
// one starts at the beginning.
TEST(RotateForCoverageTest, ResumesAfterTheLastCoveredSession) {
  struct Case {
    std::vector<std::string> live;
    std::string last;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"m", "z", "a"}, "m", {"z", "a", "m"}},
      {{"m", "z", "a"}, "z", {"a", "m", "z"}},
      {{"m", "z", "a"}, "", {"a", "m", "z"}},
      // A session that is gone from the live list still marks the place.
      {{"m", "z", "a"}, "b", {"m", "z", "a"}},
      {{"e", "b", "a", "d", "c"}, "b", {"c", "d", "e", "a", "b"}},
      // One session is covered whatever was covered last.
      {{"q"}, "q", {"q"}},
      {{"q"}, "z", {"q"}},
      {{}, "a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("last=" + c.last);
    EXPECT_THAT(RotateForCoverage(c.live, c.last), ElementsAreArray(c.want));
  }
}

TEST(SelectActiveRootTest, KeepsFocusOnMovementAndHandsItToTheLatestMover) {
  // Roots A and B of one repository; trees "1" last pass.
  auto sel = [](std::string root, std::string tree, std::string prev_tree, bool seen,
                std::int64_t recency) {
    // A root counts as moved when it was seen before and its tree differs from prev_tree. One not
    // seen before is new rather than moved, whatever its trees say.
    return RootSel{.root = std::move(root),
                   .tree = std::move(tree),
                   .prev_tree = std::move(prev_tree),
                   .prev_seen = seen,
                   .recency = recency};
  };
  struct Case {
    std::string name;
    std::vector<RootSel> sels;
    std::string prev;
    std::string want;
  };
  // Movement beats recency: B takes over at 20 although the quiet A has 30. An active root that
  // moved is not displaced by another mover, and a quiet one yields to a new root only if that is
  // more recent. If the active root is missing and nothing moved, its name is still returned, so
  // the result may be a root that is not in the list.
  const Case cases[] = {
      {"both moved: the active one stays",
       {sel("A", "2", "1", true, 10), sel("B", "2", "1", true, 20)},
       "A",
       "A"},
      {"only B moved: B takes over",
       {sel("A", "1", "1", true, 30), sel("B", "2", "1", true, 20)},
       "A",
       "B"},
      {"neither moved: A stays",
       {sel("A", "1", "1", true, 10), sel("B", "1", "1", true, 20)},
       "A",
       "A"},
      {"two movers: the more recent",
       {sel("A", "2", "1", true, 10), sel("B", "2", "1", true, 20), sel("C", "1", "1", true, 30)},
       "C",
       "B"},
      {"movers tie: the earlier listed",
       {sel("A", "2", "1", true, 20), sel("B", "2", "1", true, 20)},
       "",
       "A"},
      {"first pass: the later observed new root",
       {sel("A", "1", "", false, 10), sel("B", "1", "", false, 20)},
       "",
       "B"},
      {"first pass, equal times: the first listed",
       {sel("A", "1", "", false, 10), sel("B", "1", "", false, 10)},
       "",
       "A"},
      {"a new root more recent than the quiet active one",
       {sel("A", "1", "1", true, 10), sel("B", "1", "", false, 20)},
       "A",
       "B"},
      {"the quiet active one more recent than the new root",
       {sel("A", "1", "1", true, 30), sel("B", "1", "", false, 20)},
       "A",
       "A"},
      {"the active root gone from this pass keeps the focus",
       {sel("B", "1", "1", true, 20)},
       "A",
       "A"},
      {"no history: the most recent",
       {sel("A", "1", "1", true, 10), sel("B", "1", "1", true, 20)},
       "",
       "B"},
      {"nothing to choose from", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelectActiveRoot(c.sels, c.prev), c.want);
  }
}

}  // namespace
}  // namespace tolvin::gitsnapshot::capture_internal
