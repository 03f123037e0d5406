/*
 * Checks how a tracker turns timed HEAD observations into episodes, one current episode per
 * session and worktree root. An observation either continues the episode, moving its head, or
 * replaces it with one whose reason names the cause; a replaced episode that had a baseline queues
 * a flush of its commit range, which the tests drain. One fixture answers the ancestry and remote
 * questions from tables and passes timestamps by hand; a second drives real git repositories
 * through the git probes. Draining empties the queue, so each drain covers what was queued since
 * the one before, and the order of observations and drains matters.
 */
#include "git/gitsnapshot/tracker.h"

#include <chrono>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/gitsnapshot/probes.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/git/gitsnapshot/git_fixture.h"

namespace tolvin::gitsnapshot {
namespace {
// Named, so the helpers of the test files that compile as one unit stay apart.
namespace tracker_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

// Observation times are Unix nanoseconds in 64 bits, so second offsets are scaled by this before
// being added to kT0.
constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int64_t kT0 = 1'767'225'600 * kSec;  // The fake clock's wall start.

// Forty characters each, the length of a hex SHA-1 id. No such objects exist, so how they relate
// is whatever a test puts in descends_.
const std::string kA(40, 'a');
const std::string kB(40, 'b');
const std::string kC(40, 'c');

// git_dir and common_dir are equal, as in a main checkout; linked worktrees, where they differ,
// are covered by TrackerGitTest. The path need not exist while the probes are fakes.
Repo RepoAt(const std::string& root) {
  return Repo{.worktree_root = root, .git_dir = root + "/.git", .common_dir = root + "/.git"};
}

using Signals = std::map<std::string, HeadSignal, std::less<>>;

// The state is left at its default, which the tracker takes as a usable commit id.
HeadSignal Known(const std::string& sha, const std::string& branch = "main") {
  return HeadSignal{.sha = sha, .branch = branch};
}
// Takes a commit id even for states in which the tracker must ignore it, so tests can show that
// the state wins over the id.
HeadSignal InState(HeadState state, const std::string& sha = {}) {
  return HeadSignal{.sha = sha, .branch = "main", .state = state};
}

TEST(MintEpisodeIdTest, LengthPrefixedFields) {
  // The literal pins the exact id, so a change to the hash or to the field encoding shows up even
  // when ids stay distinct. In the pair below, "s1" + "/repo" and "s1/" + "repo" both join to
  // "s1/repo", which plain concatenation could not tell apart.
  EXPECT_EQ(MintEpisodeId("s1", "/repo", "", 1), "fb8f5c03303a43cc");
  // The prefixes keep field boundaries apart.
  EXPECT_NE(MintEpisodeId("s1", "/repo", "", 1), MintEpisodeId("s1/", "repo", "", 1));
  // Session, root and base can all repeat when an episode is reopened at the same commit, so the
  // last number has to be enough to change the id.
  EXPECT_NE(MintEpisodeId("s1", "/repo", "", 1), MintEpisodeId("s1", "/repo", "", 2));
}

TEST(ComputeDeltaTest, SumsFilesAndSortsAttributionDegradations) {
  SnapshotResult r;
  r.files.push_back(
      FileChange{.path = "a.c", .change_type = "modified", .additions = 3, .deletions = 1});
  r.files.push_back(
      FileChange{.path = "b.c", .old_path = "old.c", .change_type = "renamed", .binary = true});
  r.files.push_back(FileChange{.path = "c.c", .change_type = "added", .additions = 10});
  // This label belongs to the snapshot, not to attribution, and must not turn up in the delta's
  // own degradations checked below.
  r.degradations = {"budget_exceeded"};
  Delta d = ComputeDelta(ReopenReason::kLateAnchor, true, r);
  EXPECT_THAT(d.files, SizeIs(3));
  EXPECT_EQ(d.files[1], (FileDelta{.path = "b.c",
                                   .old_path = "old.c",
                                   .change_type = "renamed",
                                   .binary = true,
                                   .additions = 0,
                                   .deletions = 0}));
  // 3 + 0 + 10 added and 1 + 0 + 0 deleted: the binary rename is listed as a file but counts no
  // lines.
  EXPECT_EQ(d.additions, 13);
  EXPECT_EQ(d.deletions, 1);
  EXPECT_THAT(d.degradations, ElementsAre("anchored_late", "resolved_late"));

  struct Case {
    ReopenReason reason;
    bool late;
    std::vector<std::string> want;
  };
  // The reason and the late flag contribute independently. Dormancy and a branch change add no
  // label of their own, so a late branch change yields just "resolved_late".
  for (const Case& c : std::vector<Case>{
           {ReopenReason::kNone, false, {}},
           {ReopenReason::kDormant, false, {}},
           {ReopenReason::kNonLinear, false, {"reanchored_nonlinear"}},
           {ReopenReason::kNonLinear, true, {"reanchored_nonlinear", "resolved_late"}},
           {ReopenReason::kBranchChange, true, {"resolved_late"}},
           {ReopenReason::kLateAnchor, false, {"anchored_late"}},
       }) {
    EXPECT_EQ(AttributionDegradations(c.reason, c.late), c.want) << ReopenReasonName(c.reason);
  }
}

// A tracker on a fake clock whose probes answer from tables the test sets.
class TrackerTest : public ::testing::Test {
 protected:
  // The options point at clock_ and the lambdas capture the fixture, so a tracker built from them
  // must not outlive the test. The tables are read at each call, which lets a test change the
  // answers between two observations.
  EpisodeTracker::Options Opts() {
    EpisodeTracker::Options o;
    o.clock = &clock_;
    o.ancestry = [this](const Context&, const Repo&, std::string_view a,
                        std::string_view d) -> Result<bool> {
      ++ancestry_calls_;
      // Tested before the equality shortcut, so with an error set even a commit compared with
      // itself fails.
      if (!ancestry_error_.ok()) return ancestry_error_;
      // A commit counts as its own descendant. The table is not transitive: "a>b" and "b>c" do not
      // imply "a>c", so a test must list each pair it wants answered with yes.
      return a == d || descends_.contains(std::string(a) + ">" + std::string(d));
    };
    o.remote_reachable = [this](const Context&, const Repo&, std::string_view c,
                                std::string_view) -> Result<bool> {
      // The last argument is ignored, so a commit listed in remote_ counts as reachable whatever
      // is passed there.
      return remote_.contains(std::string(c));
    };
    return o;
  }
  // Feeds one repository with its signal under the same root. The time is an argument and does not
  // come from clock_, so gaps between observations can be made without advancing the clock.
  void Observe(EpisodeTracker& t, const std::string& session, const std::string& root, HeadSignal s,
               std::int64_t at, const Context& ctx = Context::Background()) {
    t.ObserveSignals(ctx, session, {RepoAt(root)}, Signals{{root, std::move(s)}}, at);
  }
  // A missing episode fails the test but still returns a default one, so the checks that follow
  // run without reading an empty optional.
  Episode Current(const EpisodeTracker& t, const std::string& session, const std::string& root) {
    std::optional<Episode> e = t.BaselineFor(session, root);
    EXPECT_TRUE(e.has_value());
    return e.value_or(Episode{});
  }

  test::FakeClock clock_;
  std::set<std::string> descends_;  // "ancestor>descendant"
  std::set<std::string> remote_;
  // OK by default, so the table decides until a test assigns an error.
  Status ancestry_error_;
  // Counts calls so that a test can prove a decision was made without asking the probe.
  int ancestry_calls_ = 0;
};

TEST_F(TrackerTest, DormancyGapOpensNewEpisodeAndFlushesOldRange) {
  EpisodeTracker t(Opts());
  descends_.insert(kA + ">" + kB);
  Observe(t, "s", "/r", Known(kA), kT0);
  Episode first = Current(t, "s", "/r");
  EXPECT_EQ(first.reason, ReopenReason::kNone);
  EXPECT_EQ(first.id, MintEpisodeId("s", "/r", kA, 1));
  Observe(t, "s", "/r", Known(kB), kT0 + 1 * kSec);
  // 29m59s after the last observation: the same episode.
  Observe(t, "s", "/r", Known(kB), kT0 + 1 * kSec + (30 * 60 - 1) * kSec);
  // This observation comes 1 s + 1799 s = 1800 s after the episode opened, a full 30 minutes, yet
  // the episode goes on: the gap is measured from the last observation, not from the opening.
  EXPECT_EQ(Current(t, "s", "/r").id, first.id);
  EXPECT_EQ(Current(t, "s", "/r").head_sha, kB);
  EXPECT_THAT(t.DrainPendingFlushes(), IsEmpty());

  const std::int64_t last = kT0 + 1 * kSec + (30 * 60 - 1) * kSec;
  // Exactly 30 minutes after the last observation, so the limit itself already counts as dormant.
  Observe(t, "s", "/r", Known(kB), last + 30 * 60 * kSec);
  Episode second = Current(t, "s", "/r");
  EXPECT_EQ(second.reason, ReopenReason::kDormant);
  // The new episode starts where the old one ended: the flush covers kA to kB and the next range
  // begins at kB, with no overlap.
  EXPECT_EQ(second.base_sha, kB);
  EXPECT_NE(second.id, first.id);
  std::vector<FlushRequest> flushes = t.DrainPendingFlushes();
  ASSERT_THAT(flushes, SizeIs(1));
  EXPECT_EQ(flushes[0].episode_id, first.id);
  EXPECT_EQ(flushes[0].base, kA);
  EXPECT_EQ(flushes[0].head, kB);
  EXPECT_EQ(flushes[0].branch, "main");
  // A flush carries the reason its own episode was opened with, not the reason it was closed. The
  // first episode has kNone although dormancy ended it.
  EXPECT_EQ(flushes[0].reason, ReopenReason::kNone);
  EXPECT_THAT(t.DrainPendingFlushes(), IsEmpty());
}

TEST_F(TrackerTest, ConfiguredGapAndLiveSessionsFollowTheClock) {
  EpisodeTracker t(Opts());
  // The calls chain, and the checks below hold for a gap of 10 minutes, the value given last.
  t.WithDormancyGap(-1s).WithDormancyGap(0s).WithDormancyGap(10min);
  const std::int64_t now = kT0;
  Observe(t, "old", "/r", Known(kA), now - 10 * 60 * kSec);
  Observe(t, "fresh", "/r", Known(kA), now - 10 * 60 * kSec + 1);
  // "old" is exactly 10 minutes old and no longer live; "fresh" is one nanosecond younger and
  // still is. Advancing the clock by that nanosecond brings "fresh" to the limit too.
  EXPECT_THAT(t.LiveSessions(), ElementsAre("fresh"));
  clock_.Advance(1ns);
  EXPECT_THAT(t.LiveSessions(), IsEmpty());
  Observe(t, "old", "/r", Known(kA), now);
  // Judged by the observation times, kT0 minus 10 minutes and then kT0. Liveness uses the clock
  // instead, which by now is 1 ns past kT0, so the session is live again.
  EXPECT_EQ(Current(t, "old", "/r").reason, ReopenReason::kDormant);
  EXPECT_THAT(t.LiveSessions(), ElementsAre("old"));
}

TEST_F(TrackerTest, HeadMovesClassifiedByProbes) {
  EpisodeTracker t(Opts());
  descends_ = {kA + ">" + kB};
  Observe(t, "s", "/r", Known(kA), kT0);
  std::string id = Current(t, "s", "/r").id;

  // A descendant stitches and moves the head.
  Observe(t, "s", "/r", Known(kB), kT0 + kSec);
  EXPECT_EQ(Current(t, "s", "/r").id, id);
  EXPECT_EQ(Current(t, "s", "/r").head_sha, kB);

  // Back at the base: no probe, still a stitch.
  ancestry_calls_ = 0;
  Observe(t, "s", "/r", Known(kA), kT0 + 2 * kSec);
  // Equality with the episode's base settles the question, so a probe here would be a wasted git
  // call.
  EXPECT_EQ(ancestry_calls_, 0);
  EXPECT_EQ(Current(t, "s", "/r").head_sha, kA);

  // A reset to an unrelated commit: a new episode, the old range flushed.
  Observe(t, "s", "/r", Known(kB), kT0 + 3 * kSec);
  // The head was moved to kB again just before, so the closed range is kA to kB. No pair in the
  // table leads to kC, which makes this move non-linear.
  Observe(t, "s", "/r", Known(kC), kT0 + 4 * kSec);
  Episode e = Current(t, "s", "/r");
  EXPECT_EQ(e.reason, ReopenReason::kNonLinear);
  EXPECT_EQ(e.base_sha, kC);
  std::vector<FlushRequest> f = t.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  EXPECT_EQ(f[0].base, kA);
  EXPECT_EQ(f[0].head, kB);
  EXPECT_EQ(f[0].episode_id, id);
}

TEST_F(TrackerTest, RemoteSyncOnlyForCommitsOnForeignRemoteBranches) {
  EpisodeTracker t(Opts());
  // Each pair is spelled out because the fake does not chain them. Ancestry therefore holds for
  // both moves, and membership in remote_ is what sets kC apart from kB.
  descends_ = {kA + ">" + kB, kA + ">" + kC, kB + ">" + kC};
  remote_ = {kC};
  Observe(t, "s", "/r", Known(kA), kT0);
  Observe(t, "s", "/r", Known(kB), kT0 + kSec);
  EXPECT_EQ(Current(t, "s", "/r").reason, ReopenReason::kNone);
  Observe(t, "s", "/r", Known(kC), kT0 + 2 * kSec);
  EXPECT_EQ(Current(t, "s", "/r").reason, ReopenReason::kRemoteSync);
  EXPECT_THAT(t.DrainPendingFlushes(), SizeIs(1));
}

TEST_F(TrackerTest, ProbeErrorsCountAsNonLinearUnlessTheCallerGaveUp) {
  EpisodeTracker t(Opts());
  ancestry_error_ = Status("gitsnapshot: git merge-base: exit status 128: bad object");
  Observe(t, "s", "/r", Known(kA), kT0);
  std::string id = Current(t, "s", "/r").id;

  // Cancelled before the call, so the probe's failure says nothing about history. The same failure
  // under a live context further down does count as an answer.
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  Observe(t, "s", "/r", Known(kB, "main"), kT0 + kSec, cancelled);
  Episode e = Current(t, "s", "/r");
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.head_sha, kA);  // No decision: the head stays.
  // The session was seen even though its move went undecided, so the time that dormancy is
  // measured from still advances.
  EXPECT_EQ(e.last_unix_nano, kT0 + kSec);

  // Since the head stayed at kA, kB is still a move when it is reported again, and it is now
  // decided.
  Observe(t, "s", "/r", Known(kB), kT0 + 2 * kSec);
  EXPECT_EQ(Current(t, "s", "/r").reason, ReopenReason::kNonLinear);
}

TEST_F(TrackerTest, NoProbesMeansNonLinearMovesAndNoRemoteSync) {
  // With neither probe set, descent cannot be confirmed, and an unconfirmed move has to open a new
  // episode.
  EpisodeTracker t(EpisodeTracker::Options{.clock = &clock_});
  Observe(t, "s", "/r", Known(kA), kT0);
  Observe(t, "s", "/r", Known(kB), kT0 + kSec);
  EXPECT_EQ(Current(t, "s", "/r").reason, ReopenReason::kNonLinear);
}

TEST_F(TrackerTest, UnresolvedHeadWaitsForAnAnchor) {
  EpisodeTracker t(Opts());
  // A commit id the hook left unresolved is not used.
  Observe(t, "s", "/r", InState(HeadState::kUnresolved, kA), kT0);
  Episode pending = Current(t, "s", "/r");
  EXPECT_TRUE(pending.pending);
  EXPECT_EQ(pending.base_sha, "");
  // Another unresolved signal tells nothing new and must not replace the waiting episode.
  Observe(t, "s", "/r", InState(HeadState::kUnresolved), kT0 + kSec);
  EXPECT_EQ(Current(t, "s", "/r").id, pending.id);

  Observe(t, "s", "/r", InState(HeadState::kResolvedLate, kB), kT0 + 2 * kSec);
  Episode anchored = Current(t, "s", "/r");
  EXPECT_EQ(anchored.reason, ReopenReason::kLateAnchor);
  EXPECT_FALSE(anchored.pending);
  EXPECT_TRUE(anchored.resolved_late);
  EXPECT_EQ(anchored.base_sha, kB);
  // The pending episode had no base, so there is no range to flush when the anchor arrives.
  EXPECT_THAT(t.DrainPendingFlushes(), IsEmpty());
  EXPECT_THAT(ComputeDelta(anchored.reason, anchored.resolved_late, {}).degradations,
              ElementsAre("anchored_late", "resolved_late"));

  // Pending and dormant: a new pending episode, still no flush.
  Observe(t, "t", "/r", InState(HeadState::kUnresolved), kT0);
  // 31 minutes exceeds the default gap of 30.
  Observe(t, "t", "/r", InState(HeadState::kUnresolved), kT0 + 31 * 60 * kSec);
  EXPECT_EQ(Current(t, "t", "/r").reason, ReopenReason::kDormant);
  EXPECT_TRUE(Current(t, "t", "/r").pending);
  // An unborn branch anchors too.
  Observe(t, "t", "/r", InState(HeadState::kUnborn, kC), kT0 + 32 * 60 * kSec);
  EXPECT_EQ(Current(t, "t", "/r").reason, ReopenReason::kLateAnchor);
  // Anchored with an empty base: an unborn branch has no commit, so the id passed along with that
  // state is dropped.
  EXPECT_EQ(Current(t, "t", "/r").base_sha, "");
  EXPECT_THAT(t.DrainPendingFlushes(), IsEmpty());
}

TEST_F(TrackerTest, BranchChangeFlushHeadFollowsDescendants) {
  EpisodeTracker t(Opts());
  // kA to kC is left out on purpose. kC can then become the flush head only by a probe from the
  // episode's head, kB, not from its base.
  descends_ = {kA + ">" + kB, kB + ">" + kC};
  Observe(t, "s", "/r", Known(kA, "a"), kT0);
  Observe(t, "s", "/r", Known(kB, "a"), kT0 + kSec);
  // Switched to b and committed on top: the closed range reaches the new commit.
  Observe(t, "s", "/r", Known(kC, "b"), kT0 + 2 * kSec);
  Episode e = Current(t, "s", "/r");
  EXPECT_EQ(e.reason, ReopenReason::kBranchChange);
  EXPECT_EQ(e.branch, "b");
  std::vector<FlushRequest> f = t.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  EXPECT_EQ(f[0].base, kA);
  EXPECT_EQ(f[0].head, kC);
  // The flush keeps the branch of the closed episode, although its head was committed on "b".
  EXPECT_EQ(f[0].branch, "a");

  // Back to a at an older commit: the range ends at the episode's own head.
  Observe(t, "s", "/r", Known(kA, "a"), kT0 + 3 * kSec);
  f = t.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  // The episode on "b" opened at kC and never moved, and kA does not descend from kC. An empty
  // range, kC to kC, is still queued.
  EXPECT_EQ(f[0].base, kC);
  EXPECT_EQ(f[0].head, kC);
  EXPECT_EQ(f[0].reason, ReopenReason::kBranchChange);
}

TEST_F(TrackerTest, UnknownBranchIsInheritedOrMarked) {
  EpisodeTracker t(Opts());
  descends_ = {kA + ">" + kB};
  Observe(t, "s", "/r", HeadSignal{.sha = kA, .branch = "", .branch_unknown = true}, kT0);
  EXPECT_TRUE(Current(t, "s", "/r").branch_unknown);
  // Same commit, now with a branch name: the name is filled in and the unknown mark cleared.
  Observe(t, "s", "/r", Known(kA, "main"), kT0 + kSec);
  EXPECT_FALSE(Current(t, "s", "/r").branch_unknown);
  EXPECT_EQ(Current(t, "s", "/r").branch, "main");
  // An opening without a branch keeps the known one.
  Observe(t, "s", "/r", HeadSignal{.sha = kC}, kT0 + 2 * kSec);
  EXPECT_EQ(Current(t, "s", "/r").branch, "main");
  // kC does not descend from kA in the table, so this is a fresh episode, and its branch can only
  // have come from the one before.
  EXPECT_EQ(Current(t, "s", "/r").reason, ReopenReason::kNonLinear);
}

TEST_F(TrackerTest, CapEvictsLeastRecentlyUsedSession) {
  EpisodeTracker t(Opts());
  // Fills the tracker to its cap of 256 sessions. They share one timestamp, so the order of use,
  // not the time, has to decide which is oldest.
  for (int i = 1; i <= 256; ++i) Observe(t, "s" + std::to_string(i), "/r", Known(kA), kT0);
  Observe(t, "s1", "/r", Known(kA), kT0 + kSec);  // s1 used again: s2 is now the oldest.
  Observe(t, "s257", "/r", Known(kA), kT0 + kSec);
  EXPECT_EQ(t.Sessions(), 256u);
  EXPECT_TRUE(t.BaselineFor("s1", "/r").has_value());
  EXPECT_FALSE(t.BaselineFor("s2", "/r").has_value());
  EXPECT_TRUE(t.BaselineFor("s3", "/r").has_value());
  EXPECT_THAT(t.DrainPendingFlushes(), IsEmpty());  // Eviction flushes nothing.
}

TEST_F(TrackerTest, RecordDeltaOnlyForTheCurrentEpisode) {
  EpisodeTracker t(Opts());
  Observe(t, "s", "/r", Known(kA), kT0);
  std::string old_id = Current(t, "s", "/r").id;
  Delta d{.files = {}, .additions = 5, .deletions = 0, .degradations = {}};
  // Accepted because the id is that of the current episode.
  EXPECT_TRUE(t.RecordDelta("s", "/r", old_id, d));
  EXPECT_TRUE(Current(t, "s", "/r").has_delta);
  EXPECT_EQ(Current(t, "s", "/r").delta.additions, 5);

  Observe(t, "s", "/r", Known(kB), kT0 + kSec);  // Non-linear: replaced.
  // A delta worked out for a replaced episode can arrive late. Accepting it would credit the old
  // range's 9 additions to the new episode.
  EXPECT_FALSE(t.RecordDelta("s", "/r", old_id, Delta{.files = {}, .additions = 9}));
  EXPECT_FALSE(Current(t, "s", "/r").has_delta);
  EXPECT_FALSE(t.RecordDelta("s", "/other", old_id, d));
  EXPECT_FALSE(t.RecordDelta("nobody", "/r", old_id, d));
}

TEST_F(TrackerTest, RequeuedFlushesGoBeforeNewOnes) {
  EpisodeTracker t(Opts());
  Observe(t, "s", "/r", Known(kA), kT0);
  Observe(t, "s", "/r", Known(kB), kT0 + kSec);
  std::vector<FlushRequest> first = t.DrainPendingFlushes();
  ASSERT_THAT(first, SizeIs(1));
  Observe(t, "s", "/r", Known(kC), kT0 + 2 * kSec);
  // Requeued after the kB episode was already queued, so keeping the order means inserting at the
  // front, not appending.
  t.RequeuePendingFlushes(first);
  std::vector<FlushRequest> all = t.DrainPendingFlushes();
  ASSERT_THAT(all, SizeIs(2));
  EXPECT_EQ(all[0].base, kA);
  EXPECT_EQ(all[1].base, kB);
}

TEST_F(TrackerTest, ForgettingAndIdleEviction) {
  EpisodeTracker t(Opts());
  // An empty root sits between two usable ones, and the call after this has an empty session id.
  // The count of 1 shows that the empty id creates no session.
  t.ObserveSignals(Context::Background(), "s", {RepoAt("/a"), RepoAt(""), RepoAt("/b")},
                   Signals{{"/a", Known(kA)}, {"/b", Known(kB)}}, kT0);
  t.ObserveSignals(Context::Background(), "", {RepoAt("/a")}, Signals{}, kT0);
  EXPECT_EQ(t.Sessions(), 1u);
  // A repo without a signal still gets an episode, without a baseline.
  t.ObserveSignals(Context::Background(), "s", {RepoAt("/c")}, Signals{}, kT0 + 5 * kSec);
  EXPECT_EQ(Current(t, "s", "/c").base_sha, "");
  // The newest time over the session's roots: "/c" was seen at +5 s, the others at kT0.
  EXPECT_EQ(t.LastObservedNano("s"), kT0 + 5 * kSec);
  EXPECT_FALSE(t.LastObservedNano("nobody").has_value());

  EXPECT_FALSE(t.EvictSessionIfIdleSince("", kT0));
  // Last seen at +5 s, which is later than +4 s, so the session is not idle and stays.
  EXPECT_FALSE(t.EvictSessionIfIdleSince("s", kT0 + 4 * kSec));
  t.ForgetRoot("s", "/c");
  // Forgetting "/c" took the +5 s observation with it and left kT0 as the latest. A last
  // observation equal to the limit counts as idle.
  EXPECT_TRUE(t.EvictSessionIfIdleSince("s", kT0));
  EXPECT_EQ(t.Sessions(), 0u);
  // A session that is already gone also reports true, so repeating the call is harmless to the
  // caller.
  EXPECT_TRUE(t.EvictSessionIfIdleSince("s", kT0));

  Observe(t, "u", "/a", Known(kA), kT0);
  // Removing a session's last root removes the session itself, otherwise an empty one would go on
  // counting towards the cap.
  t.ForgetRoot("u", "/a");
  EXPECT_EQ(t.Sessions(), 0u);
  Observe(t, "v", "/a", Known(kA), kT0);
  t.EvictSession("v");
  EXPECT_EQ(t.Sessions(), 0u);
  EXPECT_THAT(t.DrainPendingFlushes(), IsEmpty());
}

TEST_F(TrackerTest, ObserveBuildsSignalsFromMaps) {
  EpisodeTracker t(Opts());
  // The maps are commit ids, branches and states, keyed by root. "/a" has no state and its commit
  // id is used; "/b" has an id but is marked unresolved, so it waits.
  t.ObserveWithState(Context::Background(), "s", {RepoAt("/a"), RepoAt("/b")},
                     {{"/a", kA}, {"/b", kB}}, {{"/a", "main"}}, {{"/b", HeadState::kUnresolved}},
                     kT0);
  EXPECT_EQ(Current(t, "s", "/a").base_sha, kA);
  EXPECT_EQ(Current(t, "s", "/a").branch, "main");
  EXPECT_TRUE(Current(t, "s", "/b").pending);
  EXPECT_EQ(Current(t, "s", "/b").base_sha, "");
  // This overload takes no states, so the same id for "/b" is now usable and anchors the waiting
  // episode.
  t.Observe(Context::Background(), "s", {RepoAt("/b")}, {{"/b", kB}}, {}, kT0 + kSec);
  EXPECT_EQ(Current(t, "s", "/b").reason, ReopenReason::kLateAnchor);
}

// The tracker fed from real repositories through the git probes.
class TrackerGitTest : public ::testing::Test {
 protected:
  // Git gets a fixed PATH and a home inside the temporary directory, so the user's own git
  // configuration does not affect the probes.
  TrackerGitTest()
      : repo_(dir_ / "repo", dir_ / "home"),
        probes_(
            GitReadOptions{.budget = &budget_,
                           .environ = {"PATH=/usr/bin:/bin", "HOME=" + (dir_ / "home").string()}}),
        tracker_(EpisodeTracker::WithGitProbes(probes_, clock_)) {}

  // One hook event: the repository's HEAD facts now, at `at`.
  void Fire(const std::string& session, const test_git::Workdir& w, std::int64_t at) {
    // Commit and branch are read from the repository at the moment of the call. Whatever git does
    // between two calls reaches the tracker as a single move.
    Repo r = w.TheRepo();
    tracker_.ObserveSignals(
        Context::Background(), session, {r},
        Signals{{r.worktree_root, HeadSignal{.sha = w.Head(), .branch = w.Branch()}}}, at);
  }
  Episode Current(const std::string& session, const test_git::Workdir& w) {
    // Looks up by the workdir's path, which must match the worktree root that Fire passed. If
    // nothing is found, the result is a default episode with no test failure, unlike TrackerTest's
    // Current.
    return tracker_.BaselineFor(session, w.dir().string()).value_or(Episode{});
  }

  // Members are built in declaration order, and later ones depend on earlier ones: the repository
  // needs the directory, the probes need the budget's address, and the tracker needs the probes
  // and the clock. Keep this order.
  test::TempDir dir_;
  test_git::Workdir repo_;
  test::FakeClock clock_;
  GitBudget budget_;
  GitProbes probes_;
  EpisodeTracker tracker_;
  // Advanced by one second per event, far below the dormancy gap, so time never explains a new
  // episode in these tests.
  std::int64_t at_ = kT0;
};

TEST_F(TrackerGitTest, CommitsAmendsRebasesAndSwitches) {
  std::string base = repo_.Commit("a.txt", "1\n");
  Fire("s", repo_, at_ += kSec);
  const std::string first_id = Current("s", repo_).id;

  // Commits and an amend of the session's own commit continue the episode.
  repo_.Commit("a.txt", "2\n");
  Fire("s", repo_, at_ += kSec);
  // The amend replaces the second commit, but its parent is still the episode's base, so descent
  // from the base holds.
  repo_.Git("commit -q --amend -m amended");
  std::string amended = repo_.Head();
  Fire("s", repo_, at_ += kSec);
  EXPECT_EQ(Current("s", repo_).id, first_id);
  EXPECT_EQ(Current("s", repo_).head_sha, amended);
  EXPECT_THAT(tracker_.DrainPendingFlushes(), IsEmpty());

  // A detached HEAD at the same commit is no move.
  repo_.Git("checkout -q --detach");
  Fire("s", repo_, at_ += kSec);
  EXPECT_EQ(Current("s", repo_).id, first_id);
  repo_.Git("checkout -q main");

  // Rewriting the base itself (amend of the episode's first commit after a
  // reset) leaves the episode's history: a new one.
  repo_.Git("reset -q --hard " + base);
  // Amending the base gives a commit beside it, not on top of it, so the base is no longer in the
  // history.
  repo_.Git("commit -q --amend -m rewritten");
  std::string rewritten = repo_.Head();
  Fire("s", repo_, at_ += kSec);
  Episode e = Current("s", repo_);
  EXPECT_EQ(e.reason, ReopenReason::kNonLinear);
  EXPECT_EQ(e.base_sha, rewritten);
  std::vector<FlushRequest> f = tracker_.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  EXPECT_EQ(f[0].episode_id, first_id);
  EXPECT_EQ(f[0].base, base);
  // The flush ends at the last head the tracker saw, even though the reset has since taken that
  // commit off the branch.
  EXPECT_EQ(f[0].head, amended);

  // A rebase onto a main that moved on: the rebased commits do not descend
  // from the episode's start.
  repo_.Git("switch -q -c topic");
  Fire("s", repo_, at_ += kSec);
  EXPECT_EQ(Current("s", repo_).reason, ReopenReason::kBranchChange);
  f = tracker_.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  EXPECT_EQ(f[0].base, rewritten);
  // The branch was created without a commit, so the closed range is empty and both ends are the
  // same.
  EXPECT_EQ(f[0].head, rewritten);
  repo_.Commit("t.txt", "topic\n");
  Fire("s", repo_, at_ += kSec);
  // Rebasing commits that descend from the episode's base keeps it.
  repo_.Git("checkout -q main");
  repo_.Commit("m.txt", "main moved\n");
  repo_.Git("checkout -q topic");
  repo_.Git("rebase -q main");
  Fire("s", repo_, at_ += kSec);
  // Still the reason this topic episode was opened with. The moved main also starts from its base,
  // so the rebased commit descends from it and nothing was reopened.
  EXPECT_EQ(Current("s", repo_).reason, ReopenReason::kBranchChange);
  EXPECT_THAT(tracker_.DrainPendingFlushes(), IsEmpty());

  // An episode begun on the topic's own commit: rebasing that commit
  // leaves its history.
  repo_.Git("checkout -q main");
  Fire("s", repo_, at_ += kSec);
  repo_.Commit("m2.txt", "main again\n");
  repo_.Git("checkout -q topic");
  Fire("s", repo_, at_ += kSec);
  std::string topic_head = repo_.Head();
  std::string topic_episode = Current("s", repo_).id;
  EXPECT_EQ(Current("s", repo_).base_sha, topic_head);
  // One flush for leaving topic and one for leaving main again. Draining here leaves the queue
  // clear for the rebase below.
  EXPECT_THAT(tracker_.DrainPendingFlushes(), SizeIs(2));
  repo_.Git("rebase -q main");
  Fire("s", repo_, at_ += kSec);
  EXPECT_EQ(Current("s", repo_).reason, ReopenReason::kNonLinear);
  EXPECT_NE(Current("s", repo_).id, topic_episode);
  f = tracker_.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  EXPECT_EQ(f[0].base, topic_head);
  EXPECT_EQ(f[0].branch, "topic");
}

TEST_F(TrackerGitTest, SwitchThenCommitFlushesUpToTheNewCommit) {
  std::string base = repo_.Commit("a.txt", "1\n");
  Fire("s", repo_, at_ += kSec);
  std::string head = repo_.Commit("a.txt", "2\n");
  Fire("s", repo_, at_ += kSec);
  repo_.Git("switch -q -c b");
  // Switch and commit both happen before the next event, so the tracker learns of them together.
  std::string on_b = repo_.Commit("b.txt", "b\n");
  Fire("s", repo_, at_ += kSec);
  EXPECT_EQ(Current("s", repo_).reason, ReopenReason::kBranchChange);
  std::vector<FlushRequest> f = tracker_.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  EXPECT_EQ(f[0].base, base);
  // The new commit builds on main's last head, so the closed main episode takes it in although it
  // was made on "b".
  EXPECT_EQ(f[0].head, on_b);
  EXPECT_EQ(f[0].branch, "main");
  (void)head;
}

TEST_F(TrackerGitTest, SessionsAndWorktreesAreToldApart) {
  repo_.Commit("a.txt", "1\n");
  repo_.Git("worktree add -q -b side " + (dir_ / "side").string());
  // The directory is already a worktree set up by git, so it must not be initialised as a
  // repository of its own.
  test_git::Workdir side(dir_ / "side", dir_ / "home", /*init=*/false);

  Fire("one", repo_, at_ += kSec);
  Fire("two", repo_, at_ += kSec);
  Fire("one", side, at_ += kSec);
  Episode one_main = Current("one", repo_);
  Episode two_main = Current("two", repo_);
  Episode one_side = Current("one", side);
  EXPECT_NE(one_main.id, two_main.id);
  EXPECT_NE(one_main.id, one_side.id);
  EXPECT_EQ(one_side.branch, "side");
  EXPECT_EQ(one_side.repo.git_dir, side.TheRepo().git_dir);
  // A linked worktree has its own git directory but shares the common one with the main checkout.
  EXPECT_NE(one_side.repo.git_dir, one_main.repo.git_dir);
  EXPECT_EQ(one_side.repo.common_dir, one_main.repo.common_dir);

  // A reset in the side worktree closes only that worktree's episode of
  // the session that saw it.
  side.Git("reset -q --hard HEAD");
  side.Git("checkout -q --orphan fresh");
  side.Commit("x.txt", "unrelated\n");
  // Git refuses to force a branch that is checked out, which is why HEAD is on "fresh" at this
  // point. Back on "side" the branch name is unchanged, so the unrelated commit is seen as a
  // non-linear move, not as a branch change.
  side.Git("branch -q -f side HEAD");
  side.Git("checkout -q side");
  Fire("one", side, at_ += kSec);
  Fire("two", repo_, at_ += kSec);
  EXPECT_EQ(Current("one", side).reason, ReopenReason::kNonLinear);
  EXPECT_EQ(Current("one", repo_).id, one_main.id);
  EXPECT_EQ(Current("two", repo_).id, two_main.id);
  std::vector<FlushRequest> f = tracker_.DrainPendingFlushes();
  ASSERT_THAT(f, SizeIs(1));
  EXPECT_EQ(f[0].session, "one");
  EXPECT_EQ(f[0].repo.worktree_root, side.dir().string());
}

TEST_F(TrackerGitTest, FirstCommitOfAFreshRepositoryKeepsItsEpisode) {
  // Unborn at the first event, then the session's first commit.
  const std::int64_t start = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  Repo r = repo_.TheRepo();
  // Uses the system time, not kT0: the commit below gets its date from the real clock, and the two
  // must be comparable.
  tracker_.ObserveSignals(Context::Background(), "s", {r},
                          Signals{{r.worktree_root, InState(HeadState::kUnborn)}}, start);
  std::string id = Current("s", repo_).id;
  repo_.Commit("a.txt", "1\n");
  Fire("s", repo_, start + kSec);
  // There is no base to test descent from, so the new root commit is accepted as the session's own
  // work.
  EXPECT_EQ(Current("s", repo_).id, id);
  EXPECT_EQ(Current("s", repo_).reason, ReopenReason::kNone);
  EXPECT_THAT(tracker_.DrainPendingFlushes(), IsEmpty());

  // History brought in from elsewhere (an old root commit) is no
  // continuation of an unborn branch.
  test_git::Workdir other(dir_ / "other", dir_ / "home");
  Repo o = other.TheRepo();
  tracker_.ObserveSignals(Context::Background(), "s", {o},
                          Signals{{o.worktree_root, InState(HeadState::kUnborn)}}, start);
  // Dated one hour before the unborn branch was first seen, in git's "@seconds zone" form. With
  // the steps otherwise the same as above, the age of the commit is what makes the difference.
  other.Commit("old.txt", "old\n", "@" + std::to_string(start / kSec - 3600) + " +0000");
  Fire("s", other, start + kSec);
  EXPECT_EQ(Current("s", other).reason, ReopenReason::kNonLinear);
  EXPECT_THAT(ComputeDelta(Current("s", other).reason, false, {}).degradations,
              ElementsAre("reanchored_nonlinear"));
}

}  // namespace tracker_test
}  // namespace
}  // namespace tolvin::gitsnapshot
