#include "intake/tailer/follower.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "intake/tailer/reader.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/intake/tailer/fakes.h"

namespace tolvin::tailer {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

void FollowerAppend(const std::filesystem::path& p, std::string_view s) {
  std::ofstream(p, std::ios::app | std::ios::binary) << s;
}

// One follower over a real file, with a fake clock, a memory sink and a
// switchable privacy mode.
struct Rig {
  explicit Rig(const Parser& parser = script, std::string session = "S") {
    env.discarding = [this] { return privacy; };
    env.commit = [this](const Context& ctx, const std::string& p, std::vector<Emission> e,
                        const Checkpoint& cp) { return sink.Commit(ctx, p, std::move(e), cp); };
    env.logger = std::make_shared<log::Logger>(log::Level::kDebug, true, logs);
    follower = std::make_unique<Follower>(path.string(), "tool-x", parser, env);
    follower->Apply(session, "/repo");
  }
  Status Poll() { return follower->Poll(Context::Background()); }
  std::vector<std::string> LogsWith(std::string_view text) const {
    std::vector<std::string> out;
    for (const std::string& l : logs->Lines()) {
      if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  static inline fake::ScriptParser script;
  test::TempDir dir;
  std::filesystem::path path = dir / "session.jsonl";
  test::FakeClock clock;
  bool privacy = false;
  fake::MemorySink sink;
  std::shared_ptr<log::MemoryWriter> logs = std::make_shared<log::MemoryWriter>();
  FollowerEnv env{.clock = clock};
  std::unique_ptr<Follower> follower;
};

std::string Fp(const std::filesystem::path& p, std::int64_t anchor = 0) {
  return FingerprintAt(p, anchor)->value_or("");
}

TEST(FollowerTest, LinesAppendedInPiecesEmitOnlyWhenComplete) {
  Rig rig;
  TOLVIN_ASSERT_OK(rig.Poll());  // Missing: nothing, no error.
  EXPECT_TRUE(rig.sink.commits().empty());

  test::WriteFile(rig.path, "fir");
  TOLVIN_ASSERT_OK(rig.Poll());
  EXPECT_TRUE(rig.sink.commits().empty());
  FollowerAppend(rig.path, "st\nsec");
  TOLVIN_ASSERT_OK(rig.Poll());
  FollowerAppend(rig.path, "ond\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  TOLVIN_ASSERT_OK(rig.Poll());  // Nothing new: no commit.

  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_THAT(commits[0].Lines(), ElementsAre("first"));
  EXPECT_EQ(commits[0].checkpoint.offset, 6);
  EXPECT_THAT(commits[1].Lines(), ElementsAre("second"));
  const Checkpoint& cp = commits[1].checkpoint;
  EXPECT_EQ(cp.offset, 13);
  EXPECT_EQ(cp.rolling_context.at("n"), "2");
  EXPECT_EQ(cp.tool, "tool-x");
  EXPECT_EQ(cp.session_id, "S");
  EXPECT_EQ(cp.origin_worktree_root, "/repo");
  EXPECT_EQ(cp.last_seen, UnixNanos(rig.clock.WallNow()));
  EXPECT_EQ(cp.identity, Fp(rig.path));
  // The identity differs from the session id, so it is part of the key.
  EXPECT_THAT(commits[1].Keys(), ElementsAre("S:" + cp.identity + ":6"));
}

TEST(FollowerTest, FallbackKeys) {
  struct Case {
    std::string session;
    std::string content;
    std::vector<std::string> want;  // "I" stands for the file's identity.
  };
  const Case cases[] = {
      {"S", "x\ntwo\nkey:own\n", {"S:I:0", "S:I:2:0", "S:I:2:1", "own"}},
      {"", "x\n", {"I:0"}},
  };
  for (const Case& c : cases) {
    Rig rig(Rig::script, c.session);
    test::WriteFile(rig.path, c.content);
    TOLVIN_ASSERT_OK(rig.Poll());
    std::string id = Fp(rig.path);
    std::vector<std::string> want;
    for (std::string k : c.want) {
      auto at = k.find('I');
      if (at != std::string::npos && k != "own") k.replace(at, 1, id);
      want.push_back(k);
    }
    ASSERT_EQ(rig.sink.commits().size(), 1u);
    EXPECT_EQ(rig.sink.commits()[0].Keys(), want);
  }
}

TEST(FollowerTest, FailedCommitReadsTheSameBytesAgainWithTheSameKeys) {
  Rig rig;
  test::WriteFile(rig.path, "a\ntwo\n");
  rig.sink.FailNext(1);
  EXPECT_THAT(rig.Poll(), testing::Not(test::IsOk()));
  EXPECT_EQ(rig.follower->checkpoint().offset, 0);
  TOLVIN_ASSERT_OK(rig.Poll());
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 1u);
  std::string id = Fp(rig.path);
  EXPECT_THAT(commits[0].Keys(),
              ElementsAre("S:" + id + ":0", "S:" + id + ":2:0", "S:" + id + ":2:1"));
  EXPECT_EQ(commits[0].checkpoint.rolling_context.at("n"), "2");
}

TEST(FollowerTest, TruncationAndReplacementRestartFromTheStart) {
  Rig rig;
  test::WriteFile(rig.path, "head\nbody-1\nbody-2\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  std::string first_id = rig.follower->checkpoint().identity;

  // Cut short, same first line: offset 0, everything again; the identity is
  // taken afresh on the next poll.
  test::WriteFile(rig.path, "head\nb\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  TOLVIN_ASSERT_OK(rig.Poll());
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_THAT(commits[1].Lines(), ElementsAre("head", "b"));
  EXPECT_EQ(commits[1].checkpoint.offset, 7);
  EXPECT_EQ(commits[1].checkpoint.identity, "");
  EXPECT_EQ(commits[1].Keys()[0], "S:0");
  EXPECT_EQ(rig.follower->checkpoint().identity, first_id);
  EXPECT_EQ(commits[1].checkpoint.rolling_context.at("n"), "2");  // Context started over.

  // A new file (new inode) renamed over the path, longer than the offset
  // and with another first line: offset 0, new identity, new keys.
  auto next = rig.dir / "next.jsonl";
  test::WriteFile(next, "other-head\nline-a\nline-b\nline-c\n");
  std::filesystem::rename(next, rig.path);
  TOLVIN_ASSERT_OK(rig.Poll());
  commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_THAT(commits[2].Lines(), ElementsAre("other-head", "line-a", "line-b", "line-c"));
  std::string new_id = Fp(rig.path);
  EXPECT_NE(new_id, first_id);
  EXPECT_EQ(commits[2].checkpoint.identity, new_id);
  EXPECT_EQ(commits[2].Keys()[0], "S:" + new_id + ":0");
  EXPECT_EQ(commits[2].checkpoint.session_id, "S");
  EXPECT_EQ(commits[2].checkpoint.rolling_context.at("n"), "4");
}

TEST(FollowerTest, FileOlderThanTheHorizonStartsAtItsEnd) {
  Rig rig;
  test::WriteFile(rig.path, "old-1\nold-2\npart");
  auto eight_days_ago = rig.clock.WallNow() - std::chrono::hours(24 * 8);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec =
      std::chrono::duration_cast<std::chrono::seconds>(eight_days_ago.time_since_epoch()).count();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, rig.path.c_str(), times, 0), 0);

  TOLVIN_ASSERT_OK(rig.Poll());
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_TRUE(commits[0].emissions.empty());
  EXPECT_EQ(commits[0].checkpoint.offset, 16);
  EXPECT_TRUE(commits[0].checkpoint.discarding_line);

  FollowerAppend(rig.path, "-rest\nnew\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_THAT(commits[1].Lines(), ElementsAre("new"));  // The old line's rest is skipped.
  EXPECT_EQ(rig.LogsWith("tailer: skipping oversized line").size(), 1u);
}

TEST(FollowerTest, NoByteWrittenDuringPrivacyIsEverRead) {
  fake::FullParser parser;
  Rig rig(parser);
  test::WriteFile(rig.path, "before\n");
  TOLVIN_ASSERT_OK(rig.Poll());

  rig.privacy = true;
  // A line (and a half) written during privacy, then a replaced first line:
  // none of it may be read, not even to fingerprint it.
  FollowerAppend(rig.path, "secret\nsecret-half");
  for (int i = 0; i < 5; ++i) {
    TOLVIN_ASSERT_OK(rig.Poll());
    rig.clock.Advance(std::chrono::minutes(2));
  }
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 2u);  // The pending skip is committed once.
  EXPECT_TRUE(commits[1].emissions.empty());
  EXPECT_TRUE(commits[1].checkpoint.pending_skip);
  EXPECT_EQ(commits[1].checkpoint.offset, 7);
  EXPECT_TRUE(rig.follower->in_privacy());

  // Privacy ends with a partial line still pending: resume at the size now.
  rig.privacy = false;
  TOLVIN_ASSERT_OK(rig.Poll());
  commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 3u);
  const Checkpoint& resumed = commits[2].checkpoint;
  EXPECT_EQ(resumed.offset, 25);
  EXPECT_EQ(resumed.identity_anchor, 25);
  EXPECT_EQ(resumed.identity, "");
  EXPECT_FALSE(resumed.pending_skip);
  EXPECT_EQ(resumed.rolling_context, (RollingContext{{"seed", "S"}}));

  FollowerAppend(rig.path, "\nafter\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  TOLVIN_ASSERT_OK(rig.Poll());
  std::vector<std::string> all = rig.sink.AllLines();
  // The half line's rest, written after privacy ended, is no line of its own.
  EXPECT_THAT(all, ElementsAre("before", "after"));
  for (const std::string& l : all) EXPECT_THAT(l, ::testing::Not(HasSubstr("secret")));
}

// Privacy ends while the file ends inside a line: reading resumes at the
// next line's start, so the line's rest is neither parsed (a warning for
// each) nor emitted; a file that ends in a line feed loses nothing.
TEST(FollowerTest, PrivacyEndingInsideALineResumesAtTheNextLine) {
  struct Case {
    std::string name;
    std::string during;  // Written while privacy holds.
    std::string after;   // Written once it ended.
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"inside a line", "secret\nsecret-", "bad\nafter\n", {"before", "after"}},
      {"at a line's end", "secret\n", "bad\nafter\n", {"before", "after"}},
      {"at a line's end, then good lines",
       "secret\n",
       "next\nafter\n",
       {"before", "next", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    test::WriteFile(rig.path, "before\n");
    TOLVIN_ASSERT_OK(rig.Poll());
    rig.privacy = true;
    FollowerAppend(rig.path, c.during);
    TOLVIN_ASSERT_OK(rig.Poll());
    rig.privacy = false;
    TOLVIN_ASSERT_OK(rig.Poll());
    FollowerAppend(rig.path, c.after);
    TOLVIN_ASSERT_OK(rig.Poll());
    EXPECT_THAT(rig.sink.AllLines(), ::testing::ElementsAreArray(c.want));
    // "bad" read whole is refused by the parser: only when the line began
    // after privacy.
    const bool bad_whole = c.during.ends_with("\n") && c.after.starts_with("bad");
    EXPECT_EQ(rig.LogsWith("tailer: skipping unparseable line").size(), bad_whole ? 1u : 0u);
  }
}

TEST(FollowerTest, PrivacyDuringAReadDropsTheLines) {
  Rig rig;
  test::WriteFile(rig.path, "one\n");
  // Privacy flips between the read and the commit.
  int calls = 0;
  rig.env.discarding = [&calls] { return ++calls > 1; };
  TOLVIN_ASSERT_OK(rig.Poll());
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_TRUE(commits[0].emissions.empty());
  EXPECT_TRUE(commits[0].checkpoint.pending_skip);
  EXPECT_EQ(commits[0].checkpoint.offset, 0);
}

TEST(FollowerTest, RestoredPendingSkipResumesAtTheEnd) {
  Rig rig;
  test::WriteFile(rig.path, "seen\nwritten-while-down\n");
  Checkpoint stored;
  stored.offset = 5;
  stored.tool = "tool-x";
  stored.pending_skip = true;
  stored.session_id = "S";
  rig.follower->Restore(stored);
  EXPECT_TRUE(rig.follower->in_privacy());
  TOLVIN_ASSERT_OK(rig.Poll());
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].checkpoint.offset, 24);
  EXPECT_TRUE(commits[0].checkpoint.rolling_context.empty());  // No reseeder.
}

TEST(FollowerTest, UnparseableLineIsSkippedAndTheContextCarriesOn) {
  Rig rig;
  test::WriteFile(rig.path, "a\nbad\nb\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_THAT(commits[0].Lines(), ElementsAre("a", "b"));
  EXPECT_EQ(commits[0].checkpoint.rolling_context.at("n"), "2");
  EXPECT_EQ(commits[0].checkpoint.offset, 8);
  EXPECT_EQ(rig.LogsWith("tailer: skipping unparseable line").size(), 1u);
}

TEST(FollowerTest, Finalize) {
  {
    Rig rig;  // No finalizer: may go, no commit.
    test::WriteFile(rig.path, "a\n");
    TOLVIN_ASSERT_OK(rig.Poll());
    EXPECT_TRUE(*rig.follower->Finalize(Context::Background()));
    EXPECT_EQ(rig.sink.commits().size(), 1u);
  }
  fake::FullParser parser;
  Rig rig(parser);
  test::WriteFile(rig.path, std::string(4095, 'x') + "\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  rig.sink.FailNext(1);
  EXPECT_THAT(rig.follower->Finalize(Context::Background()),
              testing::Not(test::IsOk()));  // Must stay.
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool may_go, rig.follower->Finalize(Context::Background()));
  EXPECT_TRUE(may_go);
  auto commits = rig.sink.commits();
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_THAT(commits[1].Keys(), ElementsAre("S:" + Fp(rig.path) + ":4096:final"));
  EXPECT_TRUE(commits[1].checkpoint.rolling_context.empty());
  EXPECT_EQ(commits[1].checkpoint.offset, 4096);
}

// A transcript that does not exist yet is waited for: after a minute the
// wait is noted once, below error level, and only a wait of a quarter of an
// hour is an error. Once it appears, it is read from its start.
TEST(FollowerTest, ATranscriptNotThereYetIsWaitedForBeforeItIsAnError) {
  Rig rig;
  for (int i = 0; i < 40; ++i) {
    TOLVIN_ASSERT_OK(rig.Poll());
    rig.clock.Advance(std::chrono::seconds(2));
  }
  const auto waiting = rig.LogsWith("tailer: waiting for a followed transcript to appear");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_THAT(waiting[0], HasSubstr("\"level\":\"INFO\""));
  EXPECT_TRUE(rig.LogsWith("tailer: cannot read a followed transcript").empty());
  for (int i = 0; i < 30; ++i) {
    TOLVIN_ASSERT_OK(rig.Poll());
    rig.clock.Advance(std::chrono::seconds(30));
  }
  EXPECT_EQ(rig.LogsWith("tailer: cannot read a followed transcript").size(), 1u);
  EXPECT_EQ(rig.LogsWith("tailer: waiting for a followed transcript").size(), 1u);
  test::WriteFile(rig.path, "late\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  EXPECT_THAT(rig.sink.AllLines(), ElementsAre("late"));
}

// A transcript read before that cannot be read now is an error after a
// minute, logged once.
TEST(FollowerTest, ReadFailuresAreLoggedOnceAfterAMinute) {
  Rig rig;
  test::WriteFile(rig.path, "a\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  std::filesystem::remove(rig.path);
  for (int i = 0; i < 40; ++i) {
    TOLVIN_ASSERT_OK(rig.Poll());
    rig.clock.Advance(std::chrono::seconds(2));
  }
  const auto errors = rig.LogsWith("tailer: cannot read a followed transcript");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("\"level\":\"ERROR\""));
  EXPECT_TRUE(rig.LogsWith("tailer: waiting").empty());
  // Once it is back, it is read from its start.
  test::WriteFile(rig.path, "late\n");
  TOLVIN_ASSERT_OK(rig.Poll());
  EXPECT_THAT(rig.sink.AllLines(), ElementsAre("a", "late"));
}

}  // namespace
}  // namespace tolvin::tailer

namespace tolvin::tailer {
namespace {

TEST(FollowerTest, AHugeLineIsSkippedWithoutStallingTheLinesAfterIt) {
  Rig rig;
  test::WriteFile(rig.path, "before\n" + std::string(3 << 20, 'h') + "\nafter\n");
  for (int i = 0; i < 3; ++i) TOLVIN_ASSERT_OK(rig.Poll());
  EXPECT_THAT(rig.sink.AllLines(), ElementsAre("before", "after"));
  EXPECT_EQ(rig.follower->checkpoint().offset, 7 + (3 << 20) + 1 + 6);
  EXPECT_FALSE(rig.follower->checkpoint().discarding_line);
}

}  // namespace
}  // namespace tolvin::tailer
