/*
 * Checks which repositories a Registry holds per session id, and when a session drops out. Record
 * adds roots to a session and moves it to the back of the eviction order, while RecordIdentity
 * only fills in details of a session that Record has already made. Sessions leave by the cap, by
 * an explicit or time-based eviction, or when their last root is forgotten. The tests build Repo
 * values as plain strings, so no directory or git process is involved.
 */
#include "git/gitsnapshot/registry.h"

#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvin::gitsnapshot {
namespace {
// Named, so the helpers of the test files that compile as one unit stay apart.
namespace registry_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Without git_dir the git directory is derived from the root: R("/a") has "/a/.git". The common
// directory is set to the same value, as in a repository's main worktree.
Repo R(const std::string& root, const std::string& git_dir = "") {
  std::string gd = git_dir.empty() ? root + "/.git" : git_dir;
  return Repo{.worktree_root = root, .git_dir = gd, .common_dir = gd};
}

std::vector<std::string> Roots(const std::vector<Repo>& repos) {
  std::vector<std::string> out;
  for (const Repo& r : repos) out.push_back(r.worktree_root);
  return out;
}

TEST(RegistryTest, RecordsRootsOncePerSessionAndIgnoresEmptyInput) {
  Registry reg;
  // An empty session id, an empty list and a repo without a worktree root must not create a
  // session, or the count below would be 1.
  reg.Record("", {R("/a")});
  reg.Record("s", {});
  reg.Record("s", {Repo{.git_dir = "/x/.git"}});
  EXPECT_EQ(reg.Sessions(), 0u);

  // The repo without a root is skipped on its own; those before and after it in the same call are
  // kept.
  reg.Record("s", {R("/a"), Repo{.git_dir = "/nowhere"}, R("/b")});
  reg.Record("s", {R("/a", "/other/.git")});
  reg.Record("t", {R("/a")});
  EXPECT_THAT(reg.SessionIds(), UnorderedElementsAre("s", "t"));
  EXPECT_THAT(Roots(reg.Repos("s")), UnorderedElementsAre("/a", "/b"));
  // The first recording of a root wins.
  for (const Repo& r : reg.Repos("s")) {
    if (r.worktree_root == "/a") {
      EXPECT_EQ(r.git_dir, "/a/.git");
    }
  }
  EXPECT_THAT(reg.Repos("unknown"), IsEmpty());
}

TEST(RegistryTest, EvictsLeastRecentlyRecordedBeyondCap) {
  Registry reg;
  // The default cap is 256, so the 257th session pushes out one, s1.
  for (int i = 1; i <= 257; ++i) reg.Record("s" + std::to_string(i), {R("/r")});
  EXPECT_EQ(reg.Sessions(), 256u);
  EXPECT_THAT(reg.Repos("s1"), IsEmpty());
  EXPECT_THAT(Roots(reg.Repos("s2")), ElementsAre("/r"));

  // Recording the oldest again moves it to the back of the line.
  reg.Record("s2", {R("/r2")});
  // s2 was just renewed, so s3 is now the oldest and has to go.
  reg.Record("s258", {R("/r")});
  EXPECT_EQ(reg.Sessions(), 256u);
  EXPECT_THAT(Roots(reg.Repos("s2")), UnorderedElementsAre("/r", "/r2"));
  EXPECT_THAT(reg.Repos("s3"), IsEmpty());

  // An identity is no recording: it does not save a session from eviction.
  reg.RecordIdentity("s4", SessionIdentity{.tool_name = "claude"});
  reg.Record("s259", {R("/r")});
  EXPECT_THAT(reg.Repos("s4"), IsEmpty());
}

TEST(RegistryTest, SmallCap) {
  Registry reg(2);
  reg.Record("a", {R("/r")});
  reg.Record("b", {R("/r")});
  // The root is known already, yet the call still renews a. Without that, c would push out a
  // instead of b.
  reg.Record("a", {R("/r")});
  reg.Record("c", {R("/r")});
  EXPECT_THAT(reg.SessionIds(), UnorderedElementsAre("a", "c"));
}

TEST(RegistryTest, IdentityMergesFieldByFieldOnlyForKnownSessions) {
  Registry reg;
  // An identity that comes before the first recording is dropped, not held back for later.
  reg.RecordIdentity("s", SessionIdentity{.tool_name = "early"});
  EXPECT_EQ(reg.Sessions(), 0u);
  reg.Record("s", {R("/a")});
  EXPECT_EQ(reg.Identity("s"), SessionIdentity{});

  reg.RecordIdentity("s", SessionIdentity{.tool_name = "claude", .tool_version = "1.2"});
  reg.RecordIdentity("s", SessionIdentity{.git_email = "dev@example.com"});
  // Empty fields in the argument leave the stored ones as they are, so an all-empty identity
  // changes nothing and cannot clear a field.
  reg.RecordIdentity("s", SessionIdentity{});
  EXPECT_EQ(reg.Identity("s"), (SessionIdentity{.tool_name = "claude",
                                                .tool_version = "1.2",
                                                .git_email = "dev@example.com",
                                                .git_author = ""}));
  reg.RecordIdentity("s", SessionIdentity{.tool_version = "1.3"});
  EXPECT_EQ(reg.Identity("s").tool_version, "1.3");
  EXPECT_EQ(reg.Identity("s").tool_name, "claude");
  EXPECT_EQ(reg.Identity("nobody"), SessionIdentity{});
}

TEST(RegistryTest, EvictIfNotRecordedAfter) {
  Registry reg;
  EXPECT_FALSE(reg.EvictSessionIfNotRecordedAfter("", 5));
  // A session that is not there counts as evicted, while an empty id is refused with false.
  EXPECT_TRUE(reg.EvictSessionIfNotRecordedAfter("absent", 5));

  reg.RecordAt("s", 100, {R("/a")});
  reg.Record("s", {R("/b")});  // No time: 100 stays the latest.
  // An earlier time does not lower the latest one: were it now 50, the call with 99 would evict.
  reg.RecordAt("s", 50, {R("/c")});
  EXPECT_FALSE(reg.EvictSessionIfNotRecordedAfter("s", 99));
  EXPECT_EQ(reg.Sessions(), 1u);
  // The bound is inclusive: a session last recorded at 100 is not recorded after 100.
  EXPECT_TRUE(reg.EvictSessionIfNotRecordedAfter("s", 100));
  EXPECT_EQ(reg.Sessions(), 0u);
}

TEST(RegistryTest, ForgetRepoAndEvictSession) {
  Registry reg;
  reg.Record("s", {R("/a"), R("/b")});
  reg.Record("t", {R("/a")});
  reg.ForgetRepo("s", "/a");
  reg.ForgetRepo("s", "");
  reg.ForgetRepo("", "/b");
  EXPECT_THAT(Roots(reg.Repos("s")), ElementsAre("/b"));
  // Forgetting the last root removes the session too, so no session stays with an empty list.
  reg.ForgetRepo("s", "/b");
  EXPECT_THAT(reg.SessionIds(), ElementsAre("t"));
  reg.EvictSession("");
  reg.EvictSession("t");
  EXPECT_EQ(reg.Sessions(), 0u);
}

}  // namespace registry_test
}  // namespace
}  // namespace tolvin::gitsnapshot
