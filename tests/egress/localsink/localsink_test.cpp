#include "egress/localsink/localsink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::localsink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kNow = 1800000000000000000;  // Unix nanoseconds.
constexpr std::int64_t kDay = 86400LL * 1000000000LL;

class LocalSinkTest : public ::testing::Test {
 protected:
  fs::path run() const { return dir_ / "home" / "run"; }
  fs::path file() const { return run() / "events.jsonl"; }

  Options Opts() {
    clock_.SetWall(Clock::WallTime(std::chrono::nanoseconds(kNow)));
    return Options{.path = file(), .logger = logger_, .clock = clock_};
  }
  test::FakeClock clock_;
  // A file of `size` bytes (sparse, ending in a line feed as the sink's
  // lines do), under the run directory.
  void MakeFile(const fs::path& p, std::uintmax_t size) {
    test::WriteFile(p, "x", 0600);
    fs::resize_file(p, size);
    std::ofstream(p, std::ios::in | std::ios::out | std::ios::binary)
        .seekp(static_cast<std::streamoff>(size) - 1)
        .put('\n');
    ::chmod(p.parent_path().c_str(), 0700);
  }
  std::set<std::string> Names() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(run())) out.insert(e.path().filename().string());
    return out;
  }
  static std::string Backup(std::int64_t ns) { return "events.jsonl." + std::to_string(ns); }
  // An append under a file-size limit of `limit` bytes (SIGXFSZ ignored),
  // where a write stops part-way or takes nothing.
  static Status AppendWithinFileSize(LocalSink& sink, std::string_view payload, rlim_t limit) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &small);
    Status s = sink.Append(payload);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    return s;
  }

  test::TempDir dir_;
  std::shared_ptr<log::MemoryWriter> log_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, log_);
  Context ctx_ = Context::Background();
};

TEST_F(LocalSinkTest, FreshHomeGetsAPrivateDirectoryAPrivateFileAndOneLine) {
  test::ScopedUmask umask(022);
  LocalSink sink(Opts());
  TOLVIN_ASSERT_OK(sink.Validate(ctx_));
  delivery::DeliverOutcome out = sink.Deliver(ctx_, {.payload = "{\"a\":1}\n", .identity = {}});
  EXPECT_EQ(out.result, delivery::Verdict::kOk);
  EXPECT_EQ(test::ModeOf(run()), 0700u);
  EXPECT_EQ(test::ModeOf(file()), 0600u);
  EXPECT_EQ(test::ReadFile(file()), "{\"a\":1}\n");
  (void)sink.Deliver(ctx_, {.payload = "{\"b\":2}\n", .identity = {}});
  EXPECT_EQ(test::ReadFile(file()), "{\"a\":1}\n{\"b\":2}\n");
}

TEST_F(LocalSinkTest, RotatesAtTheDefaultThresholdAndKeepsOneBackup) {
  MakeFile(file(), 127u << 20);
  MakeFile(run() / Backup(kNow - 2 * kDay), 10);
  MakeFile(run() / Backup(kNow - kDay), 10);
  LocalSink sink(Opts());
  const std::string batch(2u << 20, 'b');
  TOLVIN_ASSERT_OK(sink.Append(batch));
  EXPECT_THAT(Names(), UnorderedElementsAre("events.jsonl", Backup(kNow)));
  EXPECT_EQ(fs::file_size(file()), batch.size());
  EXPECT_EQ(fs::file_size(run() / Backup(kNow)), 127u << 20);
}

TEST_F(LocalSinkTest, PruningByCountAndAge) {
  struct Case {
    std::string name;
    std::int64_t max_backups;
    Clock::Duration max_age;
    std::set<std::string> want;
  };
  const Case cases[] = {
      {"max_backups 0 keeps one", 0, 0s, {"events.jsonl", Backup(kNow), "events.jsonl.old"}},
      {"max_backups 3 keeps three",
       3,
       0s,
       {"events.jsonl", Backup(kNow), Backup(kNow - kDay), Backup(kNow - 9 * kDay),
        "events.jsonl.old"}},
      {"seven days of age removes the nine-day-old one",
       3,
       std::chrono::hours(24 * 7),
       {"events.jsonl", Backup(kNow), Backup(kNow - kDay), "events.jsonl.old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run());
    MakeFile(file(), 100);
    MakeFile(run() / Backup(kNow - kDay), 1);
    MakeFile(run() / Backup(kNow - 9 * kDay), 1);
    MakeFile(run() / "events.jsonl.old", 1);  // Not a backup: never counted or removed.
    Options o = Opts();
    o.max_bytes = 100;
    o.max_backups = c.max_backups;
    o.max_age = c.max_age;
    LocalSink sink(o);
    TOLVIN_ASSERT_OK(sink.Append("x\n"));
    EXPECT_EQ(Names(), c.want);
  }
}

// Backups are found by comparing names, so glob characters in the path
// match nothing but themselves.
TEST_F(LocalSinkTest, GlobCharactersInThePathMatchOnlyThemselves) {
  const fs::path path = run() / "ev*[1].jsonl";
  MakeFile(path, 100);
  MakeFile(run() / ("ev*[1].jsonl." + std::to_string(kNow - kDay)), 1);
  MakeFile(run() / ("evX1.jsonl." + std::to_string(kNow - 2 * kDay)), 1);  // A glob would match.
  Options o = Opts();
  o.path = path;
  o.max_bytes = 100;
  o.max_backups = 1;
  LocalSink sink(o);
  TOLVIN_ASSERT_OK(sink.Append("x\n"));
  EXPECT_EQ(Names(), (std::set<std::string>{"ev*[1].jsonl", "ev*[1].jsonl." + std::to_string(kNow),
                                            "evX1.jsonl." + std::to_string(kNow - 2 * kDay)}));
}

TEST_F(LocalSinkTest, APayloadLargerThanTheThresholdGoesWholeThenRotates) {
  Options o = Opts();
  o.max_bytes = 1000;
  LocalSink sink(o);
  const std::string big(5000, 'x');
  TOLVIN_ASSERT_OK(sink.Append(big));
  EXPECT_EQ(fs::file_size(file()), 5000u);
  EXPECT_EQ(Names(), std::set<std::string>{"events.jsonl"});
  TOLVIN_ASSERT_OK(sink.Append("y"));
  EXPECT_EQ(Names(), (std::set<std::string>{"events.jsonl", Backup(kNow)}));
  EXPECT_EQ(test::ReadFile(file()), "y");

  // Exactly at the threshold after the append: no rotation.
  fs::remove_all(run());
  TOLVIN_ASSERT_OK(sink.Append(std::string(600, 'a')));
  TOLVIN_ASSERT_OK(sink.Append(std::string(400, 'b')));
  EXPECT_EQ(Names(), std::set<std::string>{"events.jsonl"});
}

TEST_F(LocalSinkTest, AGroupWritableDirectoryIsRefusedAndTheBatchRetried) {
  fs::create_directories(run());
  ::chmod(run().c_str(), 0770);
  LocalSink sink(Opts());
  delivery::DeliverOutcome out = sink.Deliver(ctx_, {.payload = "x\n", .identity = {}});
  EXPECT_EQ(out.result, delivery::Verdict::kRetry);
  EXPECT_THAT(log_->Contents(), HasSubstr("egress: local sink write failed"));
  EXPECT_THAT(log_->Contents(), HasSubstr("create local sink dir"));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_THAT(sink.Validate(ctx_), test::StatusIs(HasSubstr("egress: local sink dir")));

  ::chmod(run().c_str(), 0700);  // Restored: the held batch arrives.
  EXPECT_EQ(sink.Deliver(ctx_, {.payload = "x\n", .identity = {}}).result, delivery::Verdict::kOk);
  EXPECT_EQ(test::ReadFile(file()), "x\n");
}

TEST(OptionsForTest, TheLocalSectionBecomesTheSinksLimits) {
  const Options o = OptionsFor("/h/run/events.jsonl",
                               {.max_bytes = 100, .max_backups = 3, .max_age_days = 2}, nullptr);
  EXPECT_EQ(o.path, "/h/run/events.jsonl");
  EXPECT_EQ(o.max_bytes, 100);
  EXPECT_EQ(o.max_backups, 3);
  EXPECT_EQ(o.max_age, 48h);
  // A negative age is no age limit; an absent section leaves every fallback.
  EXPECT_EQ(OptionsFor("/x", {.max_age_days = -2}, nullptr).max_age, 0s);
  const Options none = OptionsFor("/x", {}, nullptr);
  EXPECT_EQ(none.max_bytes, 0);
  EXPECT_EQ(none.max_backups, 0);
}

TEST_F(LocalSinkTest, ValidateErrors) {
  EXPECT_THAT(LocalSink(Options{}).Validate(ctx_),
              test::StatusIs("egress: local sink path is empty"));
  fs::create_directories(file());  // A directory where the file belongs.
  ::chmod(run().c_str(), 0700);
  EXPECT_THAT(LocalSink(Opts()).Validate(ctx_), test::StatusIs(HasSubstr("not writable")));
}

// A write that stops part-way (here at the file-size limit) fails the
// append and leaves no part of the line behind.
TEST_F(LocalSinkTest, APartialWriteIsTakenBack) {
  LocalSink sink(Opts());
  TOLVIN_ASSERT_OK(sink.Append("first\n"));
  Status s = AppendWithinFileSize(sink, std::string(100, 'z') + "\n", 16);
  EXPECT_THAT(s, test::StatusIs(HasSubstr("append to local sink")));
  EXPECT_EQ(test::ReadFile(file()), "first\n");
}

// A writer killed in the middle of a line leaves part of it; the next sink
// cuts it off before its first batch, so no batch is glued to it.
TEST_F(LocalSinkTest, ATornLastLineIsCutBeforeTheFirstBatch) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  const std::string long_torn(150000, 't');  // Spans several blocks read backwards.
  const Case cases[] = {
      {"torn after whole lines", "{\"a\":1}\n{\"b\":2}\n{\"resourceLogs\":[{\"tor",
       "{\"a\":1}\n{\"b\":2}\n"},
      {"a torn line longer than a block", "{\"a\":1}\n" + long_torn, "{\"a\":1}\n"},
      {"nothing but a torn line", long_torn, ""},
      {"a sound file is left as it is", "{\"a\":1}\n", "{\"a\":1}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run());
    fs::create_directories(run());
    ::chmod(run().c_str(), 0700);
    test::WriteFile(file(), c.before, 0600);
    log_ = std::make_shared<log::MemoryWriter>();
    logger_ = std::make_shared<log::Logger>(log::Level::kDebug, true, log_);
    LocalSink sink(Opts());
    TOLVIN_ASSERT_OK(sink.Append("{\"c\":3}\n"));
    EXPECT_EQ(test::ReadFile(file()), c.after + "{\"c\":3}\n");
    const std::int64_t cut = static_cast<std::int64_t>(c.before.size() - c.after.size());
    EXPECT_EQ(sink.torn_bytes_cut(), cut);
    if (cut > 0) {
      EXPECT_THAT(log_->Contents(), HasSubstr("egress: local sink cut a torn line"));
      EXPECT_THAT(log_->Contents(), HasSubstr(std::to_string(cut)));
    } else {
      EXPECT_THAT(log_->Contents(), Not(HasSubstr("torn")));
    }
  }
}

// After a failed write the sink does not trust the file's end: what a
// failed take-back left is cut before the next batch.
TEST_F(LocalSinkTest, AfterAFailedWriteTheTailIsCheckedAgain) {
  LocalSink sink(Opts());
  TOLVIN_ASSERT_OK(sink.Append("first\n"));
  // What a write whose take-back failed leaves behind.
  { std::ofstream(file(), std::ios::app | std::ios::binary) << "{\"half"; }
  // A limit below the file's size: the write takes nothing.
  Status s = AppendWithinFileSize(sink, "lost\n", 8);
  EXPECT_THAT(s, test::StatusIs(HasSubstr("append to local sink")));
  TOLVIN_ASSERT_OK(sink.Append("second\n"));
  EXPECT_EQ(test::ReadFile(file()), "first\nsecond\n");
  EXPECT_EQ(sink.torn_bytes_cut(), 6);
}

// Something cuts the file while the sink runs (a torn last line): the next
// batch must not be glued to the torn part, and the tear is logged and
// counted. A file that only grew by whole lines is left as it is.
TEST_F(LocalSinkTest, ALineTornWhileRunningIsEndedBeforeTheNextBatch) {
  struct Case {
    std::string name;
    std::function<void()> meddle;
    std::string want;
    std::int64_t ended;
  };
  const Case cases[] = {
      {"last line cut in the middle",
       [this] { fs::resize_file(file(), std::string("{\"a\":1}\n{\"b\"").size()); },
       "{\"a\":1}\n{\"b\"\n{\"c\":3}\n", 1},
      {"a whole line added by someone else",
       [this] { std::ofstream(file(), std::ios::app | std::ios::binary) << "{\"x\":0}\n"; },
       "{\"a\":1}\n{\"b\":2}\n{\"x\":0}\n{\"c\":3}\n", 0},
      {"emptied", [this] { fs::resize_file(file(), 0); }, "{\"c\":3}\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run());
    log_ = std::make_shared<log::MemoryWriter>();
    logger_ = std::make_shared<log::Logger>(log::Level::kDebug, true, log_);
    LocalSink sink(Opts());
    TOLVIN_ASSERT_OK(sink.Append("{\"a\":1}\n"));
    TOLVIN_ASSERT_OK(sink.Append("{\"b\":2}\n"));
    c.meddle();
    TOLVIN_ASSERT_OK(sink.Append("{\"c\":3}\n"));
    EXPECT_EQ(test::ReadFile(file()), c.want);
    EXPECT_EQ(sink.torn_lines_ended(), c.ended);
    EXPECT_EQ(sink.torn_bytes_cut(), 0);
    if (c.ended > 0) {
      EXPECT_THAT(log_->Contents(), HasSubstr("egress: local sink found its last line torn"));
    } else {
      EXPECT_THAT(log_->Contents(), Not(HasSubstr("torn")));
    }
    // Trusted again: the next batch needs no look at the tail.
    TOLVIN_ASSERT_OK(sink.Append("{\"d\":4}\n"));
    EXPECT_EQ(test::ReadFile(file()), c.want + "{\"d\":4}\n");
  }
}

// Backups are numbered past the highest one there is, so a wall clock set
// back (an hour, a year) between rotations never makes the newest backup
// sort below older ones, where pruning would delete it at once.
TEST_F(LocalSinkTest, RotationAfterTheClockWasSetBackKeepsTheNewestBackups) {
  struct Case {
    std::string name;
    std::int64_t step;  // Applied before each rotation after the first.
    Clock::Duration max_age;
  };
  const Case cases[] = {
      {"an hour back", -3600LL * 1000000000LL, std::chrono::hours(24 * 7)},
      {"a year back", -365 * kDay, std::chrono::hours(24 * 7)},
      {"thirty days forward", 30 * kDay, 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run());
    Options o = Opts();
    o.max_bytes = 20;
    o.max_backups = 2;
    o.max_age = c.max_age;
    LocalSink sink(o);
    // Each record fills the file: every append after the first rotates.
    for (int i = 0; i < 6; ++i) {
      if (i >= 2) clock_.SetWall(clock_.WallNow() + std::chrono::nanoseconds(c.step));
      TOLVIN_ASSERT_OK(sink.Append(fmt::format("{{\"record\":{:05d}}}\n", i)));
    }
    // The active file holds the last record, the two backups the two before.
    EXPECT_EQ(test::ReadFile(file()), "{\"record\":00005}\n");
    std::vector<std::string> backups;
    for (const std::string& name : Names()) {
      if (name != "events.jsonl") backups.push_back(test::ReadFile(run() / name));
    }
    std::sort(backups.begin(), backups.end());
    EXPECT_THAT(backups, ::testing::ElementsAre("{\"record\":00003}\n", "{\"record\":00004}\n"));
    // Numbered in rotation order.
    const std::set<std::string> listed = Names();
    const std::vector<std::string> names(listed.begin(), listed.end());
    ASSERT_EQ(names.size(), 3u);
    auto number = [](const std::string& name) {
      return std::stoll(name.substr(std::string("events.jsonl.").size()));
    };
    const std::string older = number(names[1]) < number(names[2]) ? names[1] : names[2];
    const std::string newer = older == names[1] ? names[2] : names[1];
    EXPECT_EQ(test::ReadFile(run() / older), "{\"record\":00003}\n");
    EXPECT_EQ(test::ReadFile(run() / newer), "{\"record\":00004}\n");
  }
}

}  // namespace
}  // namespace tolvin::localsink
