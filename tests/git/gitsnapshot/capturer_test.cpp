#include "git/gitsnapshot/capturer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/format.h"
#include "base/strings.h"
#include "git/gitsnapshot/probes.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::gitsnapshot {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One call of the emitter.
struct Emitted {
  EmitContext about;
  SnapshotResult result;
  bool Marker() const { return result.files.empty() && result.summaries.empty(); }
};

// Records what the pass ships; a hook may make an emit fail (and move time).
class RecordingEmitter final : public Emitter {
 public:
  using Hook = std::function<std::optional<Status>(const Context&, const SnapshotResult&,
                                                   const EmitContext&)>;

  Result<bool> Emit(const Context& ctx, const SnapshotResult& result,
                    const EmitContext& about) override {
    std::lock_guard lock(mu_);
    if (hook_) {
      if (std::optional<Status> fail = hook_(ctx, result, about)) return *fail;
    }
    // Like the store-backed emitter: nothing to show, nothing stored.
    if (result.files.empty() && result.summaries.empty() && !result.partial &&
        result.degradations.empty()) {
      return false;
    }
    emitted_.push_back({about, result});
    return true;
  }

  void SetHook(Hook hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }
  std::vector<Emitted> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(emitted_, {});
  }

 private:
  std::mutex mu_;
  Hook hook_;                     // Guarded by mu_.
  std::vector<Emitted> emitted_;  // Guarded by mu_.
};

std::vector<std::string> Sessions(const std::vector<Emitted>& e) {
  std::vector<std::string> out;
  for (const Emitted& x : e) out.push_back(x.about.session);
  return out;
}

std::vector<std::string> Paths(const SnapshotResult& r) {
  std::vector<std::string> out;
  for (const FileChange& f : r.files) out.push_back(f.path);
  return out;
}

class CapturerTest : public ::testing::Test {
 protected:
  CapturerTest() {
    fs::create_directories(home_);
    fs::create_directories(run_);
    snapshotter_ = std::make_shared<Snapshotter>(Snapshotter::Options{.run_dir = run_.string(),
                                                                      .git_budget = &budget_,
                                                                      .locator = &locator_,
                                                                      .environ = Environ()});
    Restart();
  }

  std::vector<std::string> Environ() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + home_.string(), "TMPDIR=" + dir_.path().string()};
  }

  // A daemon start: everything the git-snapshot side keeps in memory is new.
  void Restart(RunMode mode = RunMode::kService) {
    capturer_.reset();
    registry_ = std::make_shared<Registry>();
    tracker_ = std::make_shared<EpisodeTracker>(EpisodeTracker::WithGitProbes(probes_, clock_));
    capturer_ = std::make_unique<Capturer>(
        tracker_, snapshotter_, registry_, mode,
        std::make_shared<log::Logger>(log::Level::kDebug, true, log_, clock_),
        Capturer::Options{.clock = &clock_});
    capturer_->WithEmitter(emitter_);
  }

  std::string GitCmd() const {
    return "HOME=" + home_.string() +
           " GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@example.com ";
  }
  std::string Git(const fs::path& cwd, const std::string& args) {
    return test::Sh(GitCmd() + args, cwd);
  }

  // A repository with one commit of "a.txt".
  Repo MakeRepo(const std::string& name) {
    fs::path root = dir_.path() / name;
    fs::create_directories(root);
    Git(root, "init -q -b main .");
    test::WriteFile(root / "a.txt", "base\n");
    Git(root, "add -A && " + GitCmd() + "commit -qm base");
    return Repo{.worktree_root = root.string(),
                .git_dir = (root / ".git").string(),
                .common_dir = (root / ".git").string()};
  }

  std::string Head(const Repo& repo) {
    return std::string(TrimSpace(Git(repo.worktree_root, "rev-parse HEAD")));
  }

  std::int64_t WallNanos() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.WallNow().time_since_epoch())
        .count();
  }

  // A hook event of `session` in `repo`, as ingest reports it.
  void Observe(const std::string& session, const Repo& repo, HeadState state = HeadState::kKnown,
               std::optional<std::int64_t> at = {}) {
    const std::int64_t t = at.value_or(WallNanos());
    const std::string head = state == HeadState::kKnown ? Head(repo) : "";
    registry_->RecordAt(session, t, {repo});
    tracker_->ObserveWithState(Context::Background(), session, {repo}, {{repo.worktree_root, head}},
                               {{repo.worktree_root, "main"}}, {{repo.worktree_root, state}}, t);
  }

  std::string EpisodeOf(const std::string& session, const Repo& repo) {
    std::optional<Episode> ep = tracker_->BaselineFor(session, repo.worktree_root);
    return ep ? ep->id : "";
  }

  Context PassCtx() { return Context::FromStopToken({}, clock_).WithTimeout(240s); }
  Status Pass() { return capturer_->Capture(PassCtx()); }

  std::vector<std::string> LogLines(std::string_view containing) {
    std::vector<std::string> out;
    for (const std::string& l : log_->Lines()) {
      if (l.find(containing) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path run_ = dir_.path() / "run";
  test::FakeClock clock_;
  GitBudget budget_;
  gitbin::Locator locator_;
  GitProbes probes_{GitReadOptions{.budget = &budget_, .locator = &locator_, .environ = Environ()}};
  std::shared_ptr<Snapshotter> snapshotter_;
  std::shared_ptr<log::MemoryWriter> log_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<EpisodeTracker> tracker_;
  std::unique_ptr<Capturer> capturer_;
};

TEST_F(CapturerTest, AChangingTreeShipsOncePerThrottleAndOnceWhenItSettles) {
  Repo repo = MakeRepo("r");
  struct Step {
    Clock::Duration at;
    std::string content;
    bool ships;
  };
  const Step steps[] = {{0s, "T1\n", true},
                        {100s, "T2\n", false},  // Throttled.
                        {220s, "T2\n", true},   // Unchanged since the previous pass.
                        {350s, "T3\n", false},  // 130 s since the last ship.
                        {530s, "T4\n", true}};  // 310 s since the last ship.
  const Clock::Time start = clock_.Now();
  std::int64_t suppressed = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.content + " at " + std::to_string(s.at.count()));
    clock_.Advance(start + s.at - clock_.Now());
    test::WriteFile(fs::path(repo.worktree_root) / "a.txt", s.content);
    Observe("s", repo);
    TOLVIN_ASSERT_OK(Pass());
    std::vector<Emitted> got = emitter_->Take();
    if (s.ships) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].about.episode_id, EpisodeOf("s", repo));
      EXPECT_EQ(got[0].about.head_sha, Head(repo));
      EXPECT_EQ(got[0].about.branch, "main");
      EXPECT_THAT(Paths(got[0].result), ElementsAre("a.txt"));
      EXPECT_THAT(got[0].result.files[0].hunks.at(0).raw_diff,
                  HasSubstr("+" + s.content.substr(0, 2)));
    } else {
      EXPECT_THAT(got, IsEmpty());
      ++suppressed;
    }
    EXPECT_EQ(capturer_->GetStats().emits_suppressed, suppressed);
  }
  EXPECT_EQ(capturer_->GetStats().snapshots_taken, 5);
  // A suppressed snapshot is not diffed.
  EXPECT_EQ(capturer_->GetStats().deltas_produced, 3);
  // The latest compact delta sits on the episode.
  std::optional<Episode> ep = tracker_->BaselineFor("s", repo.worktree_root);
  ASSERT_TRUE(ep.has_value());
  ASSERT_TRUE(ep->has_delta);
  EXPECT_EQ(ep->delta.files.at(0).path, "a.txt");
}

TEST_F(CapturerTest, OneWorktreePerRepositoryShipsAndALosingActiveRootIsOfferedOnceMore) {
  Repo a = MakeRepo("a");
  const fs::path b_root = dir_.path() / "b";
  Git(a.worktree_root, "worktree add -q -b b " + b_root.string());
  Repo b{.worktree_root = b_root.string(),
         .git_dir = a.git_dir + "/worktrees/b",
         .common_dir = a.common_dir};
  auto edit = [](const Repo& r, const std::string& text) {
    test::WriteFile(fs::path(r.worktree_root) / "a.txt", text);
  };
  auto shipped_roots = [&] {
    std::vector<std::string> roots;
    for (const Emitted& e : emitter_->Take()) roots.push_back(e.about.repo.worktree_root);
    return roots;
  };
  edit(a, "a1\n");
  edit(b, "b1\n");
  Observe("s", a);
  clock_.Advance(1s);
  Observe("s", b);
  // Both new: the one the session was in last.
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(shipped_roots(), ElementsAre(b.worktree_root));

  // Only A moves: A takes over; B is offered once more, forced, but its
  // tree already shipped.
  clock_.Advance(400s);
  edit(a, "a2\n");
  Observe("s", a);
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(shipped_roots(), ElementsAre(a.worktree_root));
  EXPECT_EQ(capturer_->GetStats().emits_suppressed, 1);

  // Only B moves: back to B, and A's last state has shipped already.
  clock_.Advance(400s);
  edit(b, "b2\n");
  Observe("s", b);
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(shipped_roots(), ElementsAre(b.worktree_root));
  EXPECT_EQ(capturer_->GetStats().emits_suppressed, 2);

  // Both move: B keeps the focus; A waits, and is snapshotted all the same.
  clock_.Advance(400s);
  edit(a, "a3\n");
  edit(b, "b3\n");
  Observe("s", a);
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(shipped_roots(), ElementsAre(b.worktree_root));
  EXPECT_EQ(capturer_->GetStats().snapshots_taken, 8);
}

TEST_F(CapturerTest, AClosedEpisodesCommittedRangeShipsOnceAlsoAcrossARestart) {
  Repo repo = MakeRepo("r");
  const std::string base = Head(repo);
  Observe("s", repo);
  const std::string first = EpisodeOf("s", repo);
  // The session commits, then the user resets to an unrelated commit: the
  // first episode closes with base..committed as its range.
  test::WriteFile(fs::path(repo.worktree_root) / "b.txt", "committed\n");
  Git(repo.worktree_root, "add -A && " + GitCmd() + "commit -qm work");
  const std::string committed = Head(repo);
  Observe("s", repo);
  ASSERT_EQ(EpisodeOf("s", repo), first);
  const std::string unrelated = std::string(TrimSpace(
      Git(repo.worktree_root, "commit-tree -m other 4b825dc642cb6eb9a060e54bf8d69288fbee4904")));
  Git(repo.worktree_root, "reset -q --hard " + unrelated);
  test::WriteFile(fs::path(repo.worktree_root) / "d.txt", "new\n");
  Observe("s", repo);
  const std::string second = EpisodeOf("s", repo);
  ASSERT_NE(second, first);

  TOLVIN_ASSERT_OK(Pass());
  std::vector<Emitted> got = emitter_->Take();
  ASSERT_EQ(got.size(), 2u);
  // The range first, then the new episode's snapshot.
  EXPECT_EQ(got[0].about.episode_id, first);
  EXPECT_EQ(got[0].about.head_sha, committed);
  EXPECT_EQ(got[0].result.base_sha, base);
  EXPECT_THAT(Paths(got[0].result), ElementsAre("b.txt"));
  EXPECT_EQ(got[1].about.episode_id, second);
  EXPECT_THAT(Paths(got[1].result), ElementsAre("d.txt"));
  EXPECT_THAT(got[1].about.degradations, ElementsAre("reanchored_nonlinear"));
  EXPECT_EQ(capturer_->GetStats().deltas_produced, 2);

  // Later passes, and passes after a restart, never ship the range again.
  for (int restart = 0; restart < 2; ++restart) {
    if (restart) Restart();
    for (int pass = 0; pass < 2; ++pass) {
      clock_.Advance(400s);
      test::WriteFile(fs::path(repo.worktree_root) / "c.txt",
                      "pass " + std::to_string(restart) + std::to_string(pass) + "\n");
      Observe("s", repo);
      TOLVIN_ASSERT_OK(Pass());
      for (const Emitted& e : emitter_->Take()) EXPECT_NE(e.about.episode_id, first);
    }
  }
}

// A store without room is waited out: the closed episode's range stays
// queued (not given up, nothing counted as a failure) and ships once a
// later pass finds room.
TEST_F(CapturerTest, ARangeTheStoreHasNoRoomForStaysQueuedForALaterPass) {
  Repo repo = MakeRepo("r");
  Observe("s", repo);
  const std::string first = EpisodeOf("s", repo);
  test::WriteFile(fs::path(repo.worktree_root) / "b.txt", "committed\n");
  Git(repo.worktree_root, "add -A && " + GitCmd() + "commit -qm work");
  Observe("s", repo);
  const std::string unrelated = std::string(TrimSpace(
      Git(repo.worktree_root, "commit-tree -m other 4b825dc642cb6eb9a060e54bf8d69288fbee4904")));
  Git(repo.worktree_root, "reset -q --hard " + unrelated);
  Observe("s", repo);
  ASSERT_NE(EpisodeOf("s", repo), first);

  bool full = true;
  emitter_->SetHook([&](const Context&, const SnapshotResult&,
                        const EmitContext& about) -> std::optional<Status> {
    if (full && about.episode_id == first) {
      return Errorf("{}: store: append batch: no room", ErrNoRoom);
    }
    return std::nullopt;
  });
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(Pass().Is(ErrNoRoom));
    EXPECT_THAT(emitter_->Take(), IsEmpty());
  }
  EXPECT_EQ(capturer_->GetStats().failures, 0);

  full = false;
  TOLVIN_ASSERT_OK(Pass());
  std::vector<Emitted> got = emitter_->Take();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].about.episode_id, first);
  EXPECT_THAT(Paths(got[0].result), ElementsAre("b.txt"));
}

// HEAD facts the ingest side could not queue are counted for the health
// report, and logged at the first and then each time the count doubles.
TEST_F(CapturerTest, DroppedObservationsAreCountedAndLoggedSparingly) {
  for (std::int64_t total = 1; total <= 9; ++total) capturer_->NoteObservationsDropped(total);
  capturer_->NoteObservationsDropped(3);  // A late, lower total never lowers the count.
  EXPECT_EQ(capturer_->GetStats().observations_dropped, 9);
  int lines = 0;
  for (const std::string& l : log_->Lines()) {
    lines += l.find("attribution degraded") != std::string::npos;
  }
  EXPECT_EQ(lines, 4);  // 1, 2, 4, 8.
}

TEST_F(CapturerTest, AVanishedWorktreeRetires) {
  Repo kept = MakeRepo("kept");
  Repo gone = MakeRepo("gone");
  Observe("s", kept);
  Observe("s", gone);
  TOLVIN_ASSERT_OK(Pass());
  ASSERT_EQ(emitter_->Take().size(), 0u);  // Clean trees: nothing to show.
  auto kept_states = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(snapshotter_->StateDir())) {
      n += e.path().filename().string().starts_with("keep-");
    }
    return n;
  };
  EXPECT_EQ(kept_states(), 2);
  fs::remove_all(gone.worktree_root);
  clock_.Advance(10s);
  Observe("s", kept);
  TOLVIN_ASSERT_OK(Pass());
  Stats st = capturer_->GetStats();
  EXPECT_EQ(st.worktrees_retired, 1);
  EXPECT_EQ(st.failures, 0);
  EXPECT_THAT(registry_->Repos("s"),
              ElementsAre(::testing::Field(&Repo::worktree_root, kept.worktree_root)));
  EXPECT_FALSE(tracker_->BaselineFor("s", gone.worktree_root).has_value());
  EXPECT_THAT(LogLines("gitsnapshot: worktree no longer exists; retiring it from capture"),
              ElementsAre(HasSubstr(gone.worktree_root)));
  EXPECT_EQ(kept_states(), 1);  // The retired worktree's kept index and objects went.
  // Retired once: later passes no longer look at it.
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_EQ(capturer_->GetStats().worktrees_retired, 1);
}

TEST_F(CapturerTest, ADeadlineInsideTheThirdOfFiveSessionsResumesThereNextPass) {
  const std::vector<std::string> ids = {"s1", "s2", "s3", "s4", "s5"};
  for (const std::string& id : ids) {
    Repo repo = MakeRepo(id);
    test::WriteFile(fs::path(repo.worktree_root) / "a.txt", id + "\n");
    Observe(id, repo);
  }
  // Time runs out right after the third session's snapshot.
  bool advanced = false;
  capturer_->WithProgress([&] {
    if (!advanced && capturer_->GetStats().snapshots_taken == 3) {
      advanced = true;
      clock_.Advance(241s);
    }
  });
  Status s = Pass();
  EXPECT_THAT(s, test::StatusIs(HasSubstr("gitsnapshot: capture session s3 (3 of 5 live): ")));
  EXPECT_TRUE(s.Is(ErrDeadlineExceeded));
  EXPECT_EQ(capturer_->GetStats().passes_truncated, 1);
  EXPECT_THAT(Sessions(emitter_->Take()), ElementsAre("s1", "s2"));

  TOLVIN_ASSERT_OK(Pass());
  // s1 and s2 shipped these trees already.
  EXPECT_THAT(Sessions(emitter_->Take()), ElementsAre("s3", "s4", "s5"));
  EXPECT_EQ(capturer_->GetStats().passes_truncated, 1);
  EXPECT_EQ(capturer_->GetStats().emits_suppressed, 2);
}

TEST_F(CapturerTest, AFlushCurtailedThreeTimesShipsAMarkerInstead) {
  Repo repo = MakeRepo("r");
  const std::string base = Head(repo);
  Observe("s", repo);
  const std::string first = EpisodeOf("s", repo);
  test::WriteFile(fs::path(repo.worktree_root) / "b.txt", "committed\n");
  Git(repo.worktree_root, "add -A && " + GitCmd() + "commit -qm work");
  const std::string committed = Head(repo);
  Observe("s", repo);
  Git(repo.worktree_root, "reset -q --hard $(" + GitCmd() +
                              "commit-tree -m other 4b825dc642cb6eb9a060e54bf8d69288fbee4904)");
  Observe("s", repo);

  // Shipping the range always outlasts the pass.
  emitter_->SetHook([&](const Context&, const SnapshotResult& r,
                        const EmitContext& about) -> std::optional<Status> {
    if (about.episode_id != first || r.files.empty()) return std::nullopt;
    clock_.Advance(241s);
    return Status("store: append: slow");
  });
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    Status s = Pass();
    EXPECT_TRUE(s.Is(ErrDeadlineExceeded)) << s.message();
    EXPECT_THAT(s, test::StatusIs(HasSubstr("gitsnapshot: re-anchor flush 1 of 1 (session s")));
    EXPECT_EQ(capturer_->GetStats().flushes_abandoned, pass == 3 ? 1 : 0);
  }
  EXPECT_THAT(LogLines("re-anchor flush abandoned after repeated deadline-curtailed passes"),
              ElementsAre(HasSubstr("\"attempts\":3")));
  emitter_->Take();

  const std::int64_t degradations = capturer_->GetStats().degradations;
  TOLVIN_ASSERT_OK(Pass());
  std::vector<Emitted> got = emitter_->Take();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].about.episode_id, first);
  EXPECT_EQ(got[0].about.head_sha, committed);
  EXPECT_TRUE(got[0].Marker());
  EXPECT_TRUE(got[0].result.partial);
  EXPECT_EQ(got[0].result.tree_oid, "");
  EXPECT_EQ(got[0].result.base_sha, base);
  EXPECT_THAT(got[0].result.degradations, ElementsAre("budget_exceeded"));
  EXPECT_EQ(capturer_->GetStats().degradations, degradations + 1);
  // The request has left the queue.
  TOLVIN_ASSERT_OK(Pass());
  for (const Emitted& e : emitter_->Take()) EXPECT_NE(e.about.episode_id, first);
}

TEST_F(CapturerTest, AFlushWhoseHeadNeverMovedShipsNothing) {
  Repo repo = MakeRepo("r");
  Observe("s", repo);
  const std::string first = EpisodeOf("s", repo);
  // A new branch at the same commit closes the episode with an empty range.
  Git(repo.worktree_root, "checkout -q -b other");
  const std::int64_t t = WallNanos();
  registry_->RecordAt("s", t, {repo});
  tracker_->Observe(Context::Background(), "s", {repo}, {{repo.worktree_root, Head(repo)}},
                    {{repo.worktree_root, "other"}}, t);
  ASSERT_NE(EpisodeOf("s", repo), first);
  TOLVIN_ASSERT_OK(Pass());
  for (const Emitted& e : emitter_->Take()) EXPECT_NE(e.about.episode_id, first);
  EXPECT_THAT(tracker_->DrainPendingFlushes(), IsEmpty());
}

TEST_F(CapturerTest, APendingEpisodeShipsOneBaselineUnresolvedMarker) {
  Restart(RunMode::kSupervised);
  Repo repo = MakeRepo("r");
  Observe("s", repo, HeadState::kUnresolved);
  TOLVIN_ASSERT_OK(Pass());
  TOLVIN_ASSERT_OK(capturer_->Flush(PassCtx()));
  clock_.Advance(400s);
  Observe("s", repo, HeadState::kUnresolved);
  TOLVIN_ASSERT_OK(Pass());
  std::vector<Emitted> got = emitter_->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].Marker());
  EXPECT_FALSE(got[0].result.partial);
  EXPECT_THAT(got[0].result.degradations, ElementsAre("baseline_unresolved"));
  EXPECT_EQ(got[0].about.head_sha, "");
  EXPECT_EQ(got[0].about.episode_id, EpisodeOf("s", repo));
  Stats st = capturer_->GetStats();
  EXPECT_EQ(st.degradations, 1);
  EXPECT_EQ(st.emits_suppressed, 2);
  EXPECT_EQ(st.snapshots_taken, 0);
}

TEST_F(CapturerTest, AnEndedSessionIsSettledAndEvictedUnlessItWasSeenAfterItsEnd) {
  Repo ended = MakeRepo("ended");
  Repo busy = MakeRepo("busy");
  Observe("ended", ended);
  Observe("busy", busy);
  TOLVIN_ASSERT_OK(Pass());
  // Last changes, made after the pass.
  test::WriteFile(fs::path(ended.worktree_root) / "a.txt", "last\n");
  test::WriteFile(fs::path(busy.worktree_root) / "a.txt", "more\n");
  clock_.Advance(5s);
  capturer_->RequestEvict("ended", WallNanos());
  // The end of "busy" is reported, but a later hook event follows it.
  capturer_->RequestEvict("busy", WallNanos() - 1);
  Observe("busy", busy);
  TOLVIN_ASSERT_OK(Pass());
  std::vector<Emitted> got = emitter_->Take();
  // "ended" ships its last state in the settle; "busy" as a live session.
  EXPECT_THAT(Sessions(got), UnorderedElementsAre("ended", "busy"));
  EXPECT_THAT(registry_->SessionIds(), ElementsAre("busy"));
  EXPECT_TRUE(tracker_->LastObservedNano("busy").has_value());
  EXPECT_FALSE(tracker_->LastObservedNano("ended").has_value());
}

TEST_F(CapturerTest, ADormantSessionIsSettledOnceAndKept) {
  Repo repo = MakeRepo("r");
  test::WriteFile(fs::path(repo.worktree_root) / "a.txt", "one\n");
  Observe("s", repo);
  TOLVIN_ASSERT_OK(Pass());
  ASSERT_EQ(emitter_->Take().size(), 1u);
  // The last edit, then silence past the dormancy gap.
  test::WriteFile(fs::path(repo.worktree_root) / "a.txt", "two\n");
  clock_.Advance(31min);
  ASSERT_THAT(tracker_->LiveSessions(), IsEmpty());
  TOLVIN_ASSERT_OK(Pass());
  std::vector<Emitted> got = emitter_->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0].result.files.at(0).hunks.at(0).raw_diff, HasSubstr("+two"));
  clock_.Advance(5min);
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(emitter_->Take(), IsEmpty());
  EXPECT_THAT(registry_->SessionIds(), ElementsAre("s"));
}

TEST_F(CapturerTest, FlushOutsideTheSupervisedModeDoesNothing) {
  Repo repo = MakeRepo("r");
  test::WriteFile(fs::path(repo.worktree_root) / "a.txt", "one\n");
  Observe("s", repo);
  for (RunMode mode : {RunMode::kService, RunMode::kForeground}) {
    Restart(mode);
    Observe("s", repo);
    TOLVIN_EXPECT_OK(capturer_->Flush(PassCtx()));
    EXPECT_EQ(capturer_->GetStats(), Stats{});
    EXPECT_THAT(emitter_->Take(), IsEmpty());
  }
  // Supervised, the flush is a forced pass.
  Restart(RunMode::kSupervised);
  Observe("s", repo);
  TOLVIN_EXPECT_OK(capturer_->Flush(PassCtx()));
  EXPECT_EQ(emitter_->Take().size(), 1u);
  // Cut short, it counts as curtailed.
  Context done = Context::FromStopToken({}, clock_).WithCancel();
  done.Cancel();
  test::WriteFile(fs::path(repo.worktree_root) / "a.txt", "two\n");
  EXPECT_TRUE(capturer_->Flush(done).Is(ErrCanceled));
  EXPECT_EQ(capturer_->GetStats().flushes_curtailed, 1);
}

TEST_F(CapturerTest, WithoutAnEmitterOnlyCompactDeltasAreRecorded) {
  capturer_->WithEmitter(nullptr);
  Repo repo = MakeRepo("r");
  test::WriteFile(fs::path(repo.worktree_root) / "a.txt", "one\n");
  Observe("s", repo);
  TOLVIN_ASSERT_OK(Pass());
  TOLVIN_ASSERT_OK(Pass());
  Stats st = capturer_->GetStats();
  EXPECT_EQ(st.deltas_produced, 2);
  EXPECT_EQ(st.emits_suppressed, 0);
  std::optional<Episode> ep = tracker_->BaselineFor("s", repo.worktree_root);
  ASSERT_TRUE(ep && ep->has_delta);
  EXPECT_EQ(ep->delta.files.at(0).path, "a.txt");
}

TEST_F(CapturerTest, WithoutASnapshotterEveryPassSucceedsAtOnce) {
  Capturer c(tracker_, nullptr, registry_, RunMode::kSupervised, nullptr);
  c.WithEmitter(emitter_);
  Repo repo = MakeRepo("r");
  Observe("s", repo);
  TOLVIN_EXPECT_OK(c.Capture(PassCtx()));
  TOLVIN_EXPECT_OK(c.Flush(PassCtx()));
  EXPECT_EQ(c.GetStats(), Stats{});
}

// Counts the git processes running at once: each logs its start and end.
// `at_normal_priority`: git runs at the ordinary CPU and I/O priority, not
// the lowest the runner gives it (root only: taking a priority back needs
// the privilege), so that a loaded machine does not starve a test that
// counts processes and checks a deadline kept on its own clock.
std::string WriteCountingGit(const fs::path& dir, const fs::path& log,
                             bool at_normal_priority = false) {
  fs::path script = dir / "git";
  const std::string reset = at_normal_priority && ::geteuid() == 0
                                ? "renice -n 0 -p $$ >/dev/null 2>&1\n"
                                  "ionice -t -c 2 -p $$ 2>/dev/null\n"
                                : "";
  test::WriteFile(script,
                  "#!/bin/sh\n"
                  "[ \"$1\" = --version ] && exec /usr/bin/git \"$@\"\n" +
                      reset + "echo + >> " + log.string() +
                      "\n"
                      "/usr/bin/git \"$@\"\n"
                      "rc=$?\n"
                      "echo - >> " +
                      log.string() +
                      "\n"
                      "exit $rc\n",
                  0755);
  return script.string();
}

int MostAtOnce(const fs::path& log) {
  std::ifstream in(log);
  int now = 0, most = 0;
  for (std::string line; std::getline(in, line);) {
    now += line == "+" ? 1 : -1;
    most = std::max(most, now);
  }
  return most;
}

TEST_F(CapturerTest, APassOverFiftyRepositoriesKeepsToItsDeadlineAndTheGitBudget) {
  // Fifty copies of one repository: each its own, and quick to make.
  const Repo model = MakeRepo("model");
  std::vector<Repo> repos;
  for (int i = 0; i < 50; ++i) {
    const fs::path root = dir_.path() / ("r" + std::to_string(i));
    fs::copy(model.worktree_root, root, fs::copy_options::recursive);
    Repo repo{.worktree_root = root.string(),
              .git_dir = (root / ".git").string(),
              .common_dir = (root / ".git").string()};
    test::WriteFile(fs::path(repo.worktree_root) / "a.txt", "change " + std::to_string(i) + "\n");
    Observe("s" + std::to_string(i), repo);
    repos.push_back(repo);
  }
  const fs::path log = dir_.path() / "git.log";
  locator_.Configure(WriteCountingGit(dir_.path(), log, /*at_normal_priority=*/true), {});

  // Ingest's probes share the budget with the pass: two of them, so that
  // without the budget three git processes would run at once.
  std::atomic<bool> done{false};
  std::atomic<int> probes{0};
  const std::string head = Head(repos[0]);
  auto probe = [&] {
    for (int i = 0; i < 25 && !done; ++i) {
      (void)probes_.Ancestry(Context::Background(), repos[0], head, head);
      ++probes;
    }
  };
  std::jthread ingest1(probe), ingest2(probe);
  // The deadline on the test's clock: how long the pass takes on this
  // machine is the benchmark's business (bench/gitsnapshot).
  Status s = capturer_->Capture(PassCtx());
  done = true;
  ingest1.join();
  ingest2.join();

  TOLVIN_ASSERT_OK(s);
  Stats st = capturer_->GetStats();
  EXPECT_EQ(st.passes_truncated, 0);
  EXPECT_EQ(st.snapshots_taken, 50);
  EXPECT_EQ(st.failures, 0);
  EXPECT_EQ(emitter_->Take().size(), 50u);
  EXPECT_GT(probes.load(), 0);
  EXPECT_LE(MostAtOnce(log), 2);
  EXPECT_GE(MostAtOnce(log), 1);
}

// A repository whose snapshot keeps failing (here a required clean filter
// that fails) is left out of 1, 2, 4, ... passes and says so once; once it
// works again, it ships as before.
TEST_F(CapturerTest, ARepositoryThatKeepsFailingBacksOffAndLogsOnce) {
  Repo repo = MakeRepo("r");
  const fs::path runs = dir_.path() / "filter-runs";
  const fs::path filter = dir_.path() / "failing-filter";
  test::WriteFile(filter, "#!/bin/sh\necho run >> " + runs.string() + "\nexit 1\n", 0755);
  Git(repo.worktree_root, "config filter.bad.clean " + filter.string() + " && " + GitCmd() +
                              "config filter.bad.required true");
  test::WriteFile(fs::path(repo.worktree_root) / ".gitattributes", "*.bad filter=bad\n");
  test::WriteFile(fs::path(repo.worktree_root) / "x.bad", "x\n");
  Observe("s", repo);
  std::vector<int> tried;
  for (int pass = 1; pass <= 10; ++pass) {
    const std::int64_t before = capturer_->GetStats().failures;
    TOLVIN_ASSERT_OK(Pass());
    if (capturer_->GetStats().failures > before) tried.push_back(pass);
  }
  EXPECT_THAT(tried, ElementsAre(1, 3, 6));
  EXPECT_THAT(LogLines("repo snapshot failed"), ::testing::SizeIs(1));
  const std::string filter_runs = test::ReadFile(runs);
  EXPECT_LE(std::count(filter_runs.begin(), filter_runs.end(), '\n'), 2 * 3);
  EXPECT_THAT(emitter_->Take(), IsEmpty());

  Git(repo.worktree_root,
      "config filter.bad.required false && " + GitCmd() + "config filter.bad.clean cat");
  int shipped_at = 0;
  for (int pass = 11; pass <= 20 && shipped_at == 0; ++pass) {
    TOLVIN_ASSERT_OK(Pass());
    if (!emitter_->Take().empty()) shipped_at = pass;
  }
  EXPECT_EQ(shipped_at, 11);
}

// Opens a named pipe for writing again and again, as whoever would feed it,
// counting each time a reader (a git) opened it, and calling `opened` with
// the open end then.
class PipeFeeder {
 public:
  explicit PipeFeeder(fs::path fifo, std::function<void(int fd)> opened = {})
      : fifo_(std::move(fifo)), on_open_(std::move(opened)) {
    fs::create_directories(fifo_.parent_path());
    fs::remove(fifo_);
    EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0) << fifo_;
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        if (stop_.load()) {
          if (fd >= 0) ::close(fd);
          return;
        }
        opened_.fetch_add(1);
        if (on_open_) on_open_(fd);
        if (fd >= 0) ::close(fd);
      }
    });
  }
  ~PipeFeeder() {
    stop_.store(true);
    const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (fd >= 0) ::close(fd);
  }
  int Opened() const { return opened_.load(); }

 private:
  fs::path fifo_;
  std::function<void(int fd)> on_open_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

// A repository whose git gets stuck (here on a named pipe as the ignore
// file of a directory git finds untracked, which nothing looks at before)
// costs one time-out of its own, then is left out for the longest backoff;
// the other session's repository ships in every later pass. Also when the
// stuck git outlasts the pass itself: the time was the repository's, not
// the pass's, and the repository is not tried again at the next pass.
TEST_F(CapturerTest, AWedgedRepositoryIsRetiredAndTheOthersShip) {
  for (const Clock::Duration stuck_for :
       {Clock::Duration(kRunnerTimeout + 1s), Clock::Duration(241s)}) {
    SCOPED_TRACE(stuck_for.count());
    const std::string tag =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stuck_for).count());
    Repo wedged = MakeRepo("a-wedged-" + tag);
    Repo healthy = MakeRepo("b-healthy-" + tag);
    Restart();
    test::WriteFile(fs::path(wedged.worktree_root) / "new" / "n.txt", "n\n");
    std::mutex pass_mu;
    Clock::Time pass_start;  // Guarded by pass_mu.
    // Each time a git opens the pipe, the time of the git runs out (however
    // often one git opens it).
    std::optional<PipeFeeder> pipe(std::in_place,
                                   fs::path(wedged.worktree_root) / "new" / ".gitignore", [&](int) {
                                     std::lock_guard lock(pass_mu);
                                     const Clock::Time out = pass_start + stuck_for;
                                     if (clock_.Now() < out) clock_.Advance(out - clock_.Now());
                                   });
    std::vector<std::vector<std::string>> shipped;
    for (int pass = 1; pass <= 8; ++pass) {
      test::WriteFile(fs::path(healthy.worktree_root) / "a.txt", fmt::format("h{}\n", pass));
      clock_.Advance(kShipThrottle);
      Observe("a", wedged);
      Observe("b", healthy);
      {
        std::lock_guard lock(pass_mu);
        pass_start = clock_.Now();
      }
      Status s = Pass();
      if (stuck_for < 240s || pass > 1) {
        TOLVIN_EXPECT_OK(s);
      }
      shipped.push_back(Sessions(emitter_->Take()));
    }
    const int opened = pipe->Opened();
    pipe.reset();
    EXPECT_GE(opened, 1);
    // The wedged repository ran out of time once, and was not tried again.
    EXPECT_EQ(capturer_->GetStats().failures, 1);
    EXPECT_THAT(LogLines("repo snapshot failed"),
                Contains(HasSubstr(wedged.worktree_root)).Times(1));
    for (std::size_t i = stuck_for < 240s ? 0 : 1; i < shipped.size(); ++i) {
      EXPECT_THAT(shipped[i], ElementsAre("b")) << "pass " << i + 1;
    }
  }
}

// The teardown flush keeps to its deadline, which bounds the daemon's stop:
// a git stuck there is ended when the flush's time is over, not when a
// snapshot's own time would be.
TEST_F(CapturerTest, TheTeardownFlushKeepsToItsDeadline) {
  Restart(RunMode::kSupervised);
  Repo wedged = MakeRepo("wedged");
  test::WriteFile(fs::path(wedged.worktree_root) / "new" / "n.txt", "n\n");
  Observe("s", wedged);
  const Clock::Time deadline = clock_.Now() + 10s;
  // The git that opens the pipe finds the flush's time over.
  PipeFeeder pipe(fs::path(wedged.worktree_root) / "new" / ".gitignore", [&](int) {
    if (clock_.Now() <= deadline) clock_.Advance(deadline + 1s - clock_.Now());
  });
  Status s = capturer_->Flush(Context::FromStopToken({}, clock_).WithDeadline(deadline));
  EXPECT_TRUE(s.Is(ErrDeadlineExceeded)) << s.message();
  EXPECT_EQ(capturer_->GetStats().flushes_curtailed, 1);
  EXPECT_EQ(capturer_->GetStats().snapshots_taken, 0);
  EXPECT_GE(pipe.Opened(), 1);
}

// A named pipe wherever git reads the rules of a repository it is about to
// snapshot holds no git: the file is looked at first, the repository is
// left out at once (and for the longest backoff), and the healthy one
// beside it ships in the same pass.
TEST_F(CapturerTest, ANamedPipeWhereGitReadsItsRulesHoldsNoGit) {
  Repo healthy = MakeRepo("healthy");
  const fs::path pipes = dir_.path() / "pipes";
  struct Place {
    std::string name;
    // The pipe, for a repository at `root`.
    std::function<fs::path(const Repo&)> where;
  };
  const std::vector<Place> places = {
      {"worktree-gitignore",
       [](const Repo& r) { return fs::path(r.worktree_root) / ".gitignore"; }},
      {"info-exclude", [](const Repo& r) { return fs::path(r.git_dir) / "info" / "exclude"; }},
      {"info-attributes",
       [](const Repo& r) { return fs::path(r.git_dir) / "info" / "attributes"; }},
      {"excludes-file",
       [&](const Repo& r) {
         const fs::path p = pipes / "excludes";
         Git(r.worktree_root, "config core.excludesFile " + p.string());
         return p;
       }},
      {"attributes-file",
       [&](const Repo& r) {
         const fs::path p = pipes / "attributes";
         Git(r.worktree_root, "config core.attributesFile " + p.string());
         return p;
       }},
      {"gitattributes-along-a-changed-path",
       [&](const Repo& r) {
         test::WriteFile(fs::path(r.worktree_root) / "sub" / "f.txt", "f\n");
         Git(r.worktree_root, "add -A && " + GitCmd() + "commit -qm sub");
         test::WriteFile(fs::path(r.worktree_root) / "sub" / "f.txt", "changed\n");
         return fs::path(r.worktree_root) / "sub" / ".gitattributes";
       }},
  };
  std::vector<std::unique_ptr<PipeFeeder>> feeders;
  std::vector<Repo> hostile;
  for (const Place& place : places) {
    Repo r = MakeRepo(place.name);
    test::WriteFile(fs::path(r.worktree_root) / "a.txt", "edit\n");
    feeders.push_back(std::make_unique<PipeFeeder>(place.where(r)));
    hostile.push_back(r);
    Observe(place.name, r);
  }
  test::WriteFile(fs::path(healthy.worktree_root) / "a.txt", "healthy\n");
  Observe("healthy", healthy);

  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(Sessions(emitter_->Take()), ElementsAre("healthy"));
  EXPECT_EQ(capturer_->GetStats().failures, static_cast<std::int64_t>(places.size()));
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_THAT(
        LogLines(hostile[i].worktree_root),
        Contains(AllOf(HasSubstr("repo snapshot failed"), HasSubstr("is not a regular file"))))
        << places[i].name;
  }
  // Left out of the next passes; the healthy repository goes on shipping.
  for (int pass = 2; pass <= 4; ++pass) {
    clock_.Advance(kShipThrottle);
    test::WriteFile(fs::path(healthy.worktree_root) / "a.txt", fmt::format("healthy {}\n", pass));
    Observe("healthy", healthy);
    TOLVIN_ASSERT_OK(Pass());
    EXPECT_THAT(Sessions(emitter_->Take()), ElementsAre("healthy"));
  }
  EXPECT_EQ(capturer_->GetStats().failures, static_cast<std::int64_t>(places.size()));
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(feeders[i]->Opened(), 0) << places[i].name;
  }
  feeders.clear();
}

// The state of every file below `dir` but the object stores (git freshens
// objects it would write again, as the user's own "git status" does):
// inode, time of change and bytes.
std::map<std::string, std::string> GitDirState(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == "objects" && it->is_directory()) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
    std::string state = fmt::format("{} {}.{}", st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) state += " " + test::ReadFile(it->path());
    out[fs::relative(it->path(), dir).string()] = state;
  }
  return out;
}

// The names whose state differs between `a` and `b`.
std::vector<std::string> Changed(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
  std::vector<std::string> out;
  for (const auto& [name, state] : a) {
    auto it = b.find(name);
    if (it == b.end() || it->second != state) out.push_back(name);
  }
  for (const auto& [name, state] : b) {
    if (!a.count(name)) out.push_back(name);
  }
  return out;
}

// A pass over a superproject with a dirty submodule and a linked worktree
// writes nothing into any of their git directories: not the submodule's
// index, which a status run inside it would refresh in place.
TEST_F(CapturerTest, APassWritesNothingIntoTheUsersGitDirectories) {
  Repo lib = MakeRepo("lib");
  test::WriteFile(fs::path(lib.worktree_root) / "b.txt", "b\n");
  Git(lib.worktree_root, "add -A && " + GitCmd() + "commit -qm b");
  Repo sup = MakeRepo("sup");
  Git(sup.worktree_root, "-c protocol.file.allow=always submodule add -q " + lib.worktree_root +
                             " libsub && " + GitCmd() + "commit -qm sub");
  const fs::path wt_root = dir_.path() / "sup-wt";
  Git(sup.worktree_root, "worktree add -q -b wt " + wt_root.string());
  Repo wt{.worktree_root = wt_root.string(),
          .git_dir = sup.git_dir + "/worktrees/sup-wt",
          .common_dir = sup.common_dir};
  // The submodule is dirty: one file edited, one only touched (a status
  // refreshes its entry), one new.
  const fs::path libsub = fs::path(sup.worktree_root) / "libsub";
  test::WriteFile(libsub / "a.txt", "dirty\n");
  fs::last_write_time(libsub / "b.txt", fs::last_write_time(libsub / "b.txt") + 1h);
  test::WriteFile(libsub / "new.txt", "new\n");
  test::WriteFile(fs::path(sup.worktree_root) / "a.txt", "super\n");
  test::WriteFile(wt_root / "a.txt", "linked\n");
  Observe("s", sup);
  Observe("t", wt);
  const fs::path git_dir = sup.git_dir;
  const std::map<std::string, std::string> before = GitDirState(git_dir);
  ASSERT_TRUE(before.count("modules/libsub/index"));
  ASSERT_TRUE(before.count("worktrees/sup-wt/HEAD"));
  for (int pass = 0; pass < 3; ++pass) {
    clock_.Advance(kShipThrottle);
    fs::last_write_time(libsub / "b.txt", fs::last_write_time(libsub / "b.txt") + 1h);
    test::WriteFile(fs::path(sup.worktree_root) / "a.txt", fmt::format("super {}\n", pass));
    test::WriteFile(wt_root / "a.txt", fmt::format("linked {}\n", pass));
    const std::map<std::string, std::string> at_start = GitDirState(git_dir);
    TOLVIN_ASSERT_OK(Pass());
    EXPECT_THAT(Sessions(emitter_->Take()), ::testing::UnorderedElementsAre("s", "t"));
    EXPECT_THAT(Changed(at_start, GitDirState(git_dir)), IsEmpty()) << "pass " << pass;
  }
  EXPECT_THAT(Changed(before, GitDirState(git_dir)), IsEmpty());
  EXPECT_EQ(capturer_->GetStats().failures, 0);
}

// A worktree root replaced by a link to another clone of the repository is
// no worktree of the episode any more: nothing of the other clone ships as
// the session's change; the root is retired, and starts afresh (another
// episode) when the session is seen there again.
TEST_F(CapturerTest, AWorktreeReplacedByALinkToAnotherCloneStartsAfresh) {
  Repo mine = MakeRepo("mine");
  const fs::path other = dir_.path() / "other";
  Git(dir_.path(), "clone -q " + mine.worktree_root + " " + other.string());
  test::WriteFile(other / "a.txt", "the other clone's edit\n");
  test::WriteFile(other / "only_in_other.txt", "other\n");
  Observe("s", mine);
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(emitter_->Take(), IsEmpty());
  const std::string episode = EpisodeOf("s", mine);
  ASSERT_FALSE(episode.empty());

  fs::rename(mine.worktree_root, dir_.path() / "mine-moved");
  fs::create_directory_symlink(other, mine.worktree_root);
  clock_.Advance(kShipThrottle);
  TOLVIN_ASSERT_OK(Pass());
  EXPECT_THAT(emitter_->Take(), IsEmpty());
  EXPECT_EQ(capturer_->GetStats().worktrees_retired, 1);
  EXPECT_THAT(LogLines("worktree now leads to another directory"),
              ElementsAre(HasSubstr(mine.worktree_root)));
  EXPECT_FALSE(tracker_->BaselineFor("s", mine.worktree_root).has_value());

  // Seen there again: a new episode, and only what changes from now on is
  // the session's.
  clock_.Advance(kShipThrottle);
  Observe("s", mine);
  const std::string afresh = EpisodeOf("s", mine);
  EXPECT_NE(afresh, episode);
  TOLVIN_ASSERT_OK(Pass());
  for (const Emitted& e : emitter_->Take()) EXPECT_EQ(e.about.episode_id, afresh);
  EXPECT_EQ(capturer_->GetStats().worktrees_retired, 1);
}

// A diff whose listing runs out of time does not ship "nothing changed":
// the tree is tried again at the next passes (not throttled as shipped),
// and then ships as unknown, with no file list; once the listing works,
// the files ship at once.
TEST_F(CapturerTest, ATreeWhoseChangesCannotBeListedShipsAsUnknownNotEmpty) {
  const std::string real_git = std::string(TrimSpace(test::Sh("command -v git", dir_.path())));
  const fs::path fast = dir_.path() / "diff-tree-is-fast";
  const fs::path started = dir_.path() / "diff-tree-started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  const fs::path wrapper = dir_.path() / "slow-diff-git";
  test::WriteFile(wrapper,
                  "#!/bin/sh\n"
                  "if [ \"$1\" = diff-tree ] && [ ! -e " +
                      fast.string() +
                      " ]; then\n"
                      "  echo $$ > " +
                      started.string() +
                      "\n"
                      "  exec sleep 600\n"
                      "fi\n"
                      "exec " +
                      real_git + " \"$@\"\n",
                  0755);
  locator_.Configure(wrapper.string(), {});
  Repo repo = MakeRepo("r");
  // Each slow listing runs until the time it was given is over: the clock
  // moves on in steps until its git is gone.
  std::atomic<bool> stop{false};
  std::atomic<int> listings{0};
  std::thread clock_keeper([&] {
    for (;;) {
      std::string text;
      const int fd = ::open(started.c_str(), O_RDONLY | O_CLOEXEC);
      char buf[32];
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
      }
      if (fd >= 0) ::close(fd);
      if (stop.load()) return;
      const pid_t pid = static_cast<pid_t>(std::atoi(text.c_str()));
      if (pid <= 0) continue;
      listings.fetch_add(1);
      while (::kill(pid, 0) == 0) {
        clock_.Advance(30s);
        test::WaitFor([&] { return ::kill(pid, 0) != 0; }, 2s);
      }
    }
  });
  struct Stop {
    std::atomic<bool>& stop;
    const fs::path& started;
    std::thread& keeper;
    ~Stop() {
      stop.store(true);
      const int fd = ::open(started.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      keeper.join();
    }
  } stopper{stop, started, clock_keeper};

  test::WriteFile(fs::path(repo.worktree_root) / "a.txt", "edited\n");
  Observe("s", repo);
  for (int pass = 1; pass < kMaxCurtailedTries; ++pass) {
    SCOPED_TRACE(pass);
    clock_.Advance(10s);
    TOLVIN_ASSERT_OK(Pass());
    EXPECT_THAT(emitter_->Take(), IsEmpty());
  }
  clock_.Advance(10s);
  TOLVIN_ASSERT_OK(Pass());
  std::vector<Emitted> got = emitter_->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].result.unlisted);
  EXPECT_TRUE(got[0].result.files.empty());
  EXPECT_THAT(got[0].result.degradations, Contains(std::string(kDegradedBudgetExceeded)));
  EXPECT_GE(listings.load(), 2 * kMaxCurtailedTries);

  // Unknown is not shipped: the next pass is not held back by the throttle.
  test::WriteFile(fast, "");
  clock_.Advance(10s);
  TOLVIN_ASSERT_OK(Pass());
  got = emitter_->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].result.unlisted);
  EXPECT_THAT(Paths(got[0].result), ElementsAre("a.txt"));
}

}  // namespace
}  // namespace tolvin::gitsnapshot
