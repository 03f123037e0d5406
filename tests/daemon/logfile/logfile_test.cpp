#include "daemon/logfile/logfile.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::logfile {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Gunzip(const fs::path& p) {
  gzFile gz = gzopen(p.c_str(), "rb");
  EXPECT_NE(gz, nullptr) << p;
  if (gz == nullptr) return "";
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(gz);
  return out;
}

// Every file in `dir`, sorted by name.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The records in every file of `dir` (rotated ones decompressed).
std::vector<std::string> AllRecords(const fs::path& dir) {
  std::vector<std::string> out;
  for (const std::string& n : Names(dir)) {
    fs::path p = dir / n;
    std::string text = n.ends_with(".gz") ? Gunzip(p) : test::ReadFile(p);
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      EXPECT_NE(nl, std::string::npos) << "torn record in " << n;
      if (nl == std::string::npos) break;
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Record(int i) {
  return fmt::format("record-{:04}-padding-padding--\n", i);
}  // 30 bytes

class RotatingWriterTest : public ::testing::Test {
 protected:
  Options Opts(std::int64_t max_bytes = 100) {
    return {.path = dir_.path() / "logs" / "daemon.log", .max_bytes = max_bytes};
  }
  fs::path Logs() const { return dir_.path() / "logs"; }

  test::TempDir dir_;
  test::FakeClock clock_;
};

TEST_F(RotatingWriterTest, BackupNameIsUtcToTheMillisecond) {
  auto t = std::chrono::system_clock::from_time_t(1772373909) + 123ms;  // 2026-03-01T14:05:09Z
  EXPECT_EQ(RotatingWriter::BackupName("daemon", ".log", t), "daemon-2026-03-01T14-05-09.123.log");
  EXPECT_EQ(RotatingWriter::BackupName("daemon", ".log", t + 877ms),
            "daemon-2026-03-01T14-05-10.000.log");
}

TEST_F(RotatingWriterTest, NothingIsCreatedBeforeTheFirstWrite) {
  fs::create_directory(Logs());
  { RotatingWriter w(Opts(), clock_); }
  EXPECT_TRUE(Names(Logs()).empty());
}

TEST_F(RotatingWriterTest, RotatesBeforeTheLimitAndLosesNoRecord) {
  RotatingWriter w(Opts(100), clock_);
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i) {
    TOLVIN_ASSERT_OK(w.Append(Record(i)));
    want.push_back(Record(i).substr(0, 29));
    clock_.Advance(1s);
  }
  w.WaitIdle();
  // 3 records (90 bytes) fit; a fourth would pass 100, so 10 records make 4 files.
  std::vector<std::string> names = Names(Logs());
  EXPECT_THAT(
      names, ElementsAre("daemon-2026-01-01T00-00-03.000.log", "daemon-2026-01-01T00-00-06.000.log",
                         "daemon-2026-01-01T00-00-09.000.log", "daemon.log"));
  for (const std::string& n : names) EXPECT_LE(fs::file_size(Logs() / n), 100u) << n;
  EXPECT_EQ(test::ReadFile(Logs() / "daemon.log"), Record(9));
  EXPECT_EQ(AllRecords(Logs()), want);
}

TEST_F(RotatingWriterTest, RotationsWithinOneMillisecondKeepEveryFile) {
  RotatingWriter w(Opts(30), clock_);  // One record per file, the clock never moves.
  for (int i = 0; i < 4; ++i) TOLVIN_ASSERT_OK(w.Append(Record(i)));
  w.WaitIdle();
  EXPECT_THAT(Names(Logs()), ElementsAre("daemon-2026-01-01T00-00-00.000.log",
                                         "daemon-2026-01-01T00-00-00.001.log",
                                         "daemon-2026-01-01T00-00-00.002.log", "daemon.log"));
  EXPECT_EQ(AllRecords(Logs()).size(), 4u);
}

TEST_F(RotatingWriterTest, OversizedWriteIsRefusedWhole) {
  RotatingWriter w(Opts(100), clock_);
  TOLVIN_ASSERT_OK(w.Append(Record(0)));
  Status s = w.Append(std::string(101, 'x'));
  EXPECT_EQ(s.message(), "logfile: write length 101 exceeds maximum file size 100");
  EXPECT_EQ(test::ReadFile(Logs() / "daemon.log"), Record(0));
  EXPECT_EQ(RotatingWriter(Options{.path = Logs() / "daemon.log"}, clock_).max_bytes(), 100 * kMiB);
}

TEST_F(RotatingWriterTest, ModesOfNewAndRotatedFiles) {
  mode_t old = ::umask(0);
  {
    RotatingWriter w(Opts(60), clock_);
    TOLVIN_ASSERT_OK(w.Append(Record(0)));
    EXPECT_EQ(test::ModeOf(Logs() / "daemon.log"), 0600u);
    fs::permissions(Logs() / "daemon.log", static_cast<fs::perms>(0640));
    clock_.Advance(1s);
    TOLVIN_ASSERT_OK(w.Append(Record(1)));
    TOLVIN_ASSERT_OK(w.Append(Record(2)));  // Rotates: the new file takes the old one's mode.
    w.WaitIdle();
  }
  ::umask(old);
  EXPECT_EQ(test::ModeOf(Logs() / "daemon.log"), 0640u);
  EXPECT_EQ(test::ModeOf(Logs() / "daemon-2026-01-01T00-00-01.000.log"), 0640u);
}

TEST_F(RotatingWriterTest, AppendsToAnExistingFileAndRotatesItWhenFull) {
  test::WriteFile(Logs() / "daemon.log", Record(0), 0600);
  {
    RotatingWriter w(Opts(100), clock_);
    TOLVIN_ASSERT_OK(w.Append(Record(1)));
  }
  EXPECT_EQ(test::ReadFile(Logs() / "daemon.log"), Record(0) + Record(1));
  {
    RotatingWriter w(Opts(70), clock_);  // 60 + 30 > 70: rotate before writing.
    TOLVIN_ASSERT_OK(w.Append(Record(2)));
    w.WaitIdle();
  }
  EXPECT_EQ(test::ReadFile(Logs() / "daemon.log"), Record(2));
  EXPECT_EQ(test::ReadFile(Logs() / "daemon-2026-01-01T00-00-00.000.log"), Record(0) + Record(1));
}

TEST_F(RotatingWriterTest, KeepsTheNewestBackupsAndCompressesThem) {
  Options o = Opts(30);
  o.max_backups = 2;
  o.compress = true;
  {
    RotatingWriter w(o, clock_);
    for (int i = 0; i < 6; ++i) {
      TOLVIN_ASSERT_OK(w.Append(Record(i)));
      clock_.Advance(1s);
      w.WaitIdle();
    }
  }
  EXPECT_THAT(Names(Logs()), ElementsAre("daemon-2026-01-01T00-00-04.000.log.gz",
                                         "daemon-2026-01-01T00-00-05.000.log.gz", "daemon.log"));
  EXPECT_EQ(Gunzip(Logs() / "daemon-2026-01-01T00-00-04.000.log.gz"), Record(3));
  EXPECT_EQ(Gunzip(Logs() / "daemon-2026-01-01T00-00-05.000.log.gz"), Record(4));
  EXPECT_EQ(test::ModeOf(Logs() / "daemon-2026-01-01T00-00-05.000.log.gz"), 0600u);
}

TEST_F(RotatingWriterTest, RemovesBackupsPastTheirAge) {
  // The fake wall clock starts at 2026-01-01T00:00:00Z.
  const char* old_plain = "daemon-2025-12-16T23-59-59.999.log";  // Just over 15 days.
  const char* old_gz = "daemon-2025-12-10T00-00-00.000.log.gz";
  const char* young = "daemon-2025-12-31T00-00-00.000.log";
  const char* foreign = "daemon-2020-01-01.log";  // Not a rotation name: left alone.
  for (const char* n : {old_plain, old_gz, young, foreign})
    test::WriteFile(Logs() / n, "x\n", 0600);
  Options o = Opts(100);
  o.max_age = 15 * 24h;
  RotatingWriter w(o, clock_);
  TOLVIN_ASSERT_OK(w.Append(Record(0)));  // The first open prunes what earlier runs left.
  w.WaitIdle();
  EXPECT_THAT(Names(Logs()), ElementsAre(foreign, young, "daemon.log"));
}

TEST_F(RotatingWriterTest, ConcurrentLoggersLoseNothingAcrossRotations) {
  Options o = Opts(4096);
  o.max_backups = 0;
  o.compress = true;
  auto w = std::make_shared<RotatingWriter>(o, clock_);
  auto logger = *log::NewWriterLogger("info", "json", w, clock_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) logger->Info("beat", {{"thread", t}, {"i", i}});
    });
  }
  for (auto& t : threads) t.join();
  w->WaitIdle();
  std::vector<std::string> records = AllRecords(Logs());
  ASSERT_EQ(records.size(), 1600u);
  std::set<std::pair<int, int>> seen;
  for (const std::string& r : records) {
    auto tp = r.find("\"thread\":");
    auto ip = r.find(",\"i\":");
    ASSERT_NE(tp, std::string::npos) << r;
    ASSERT_TRUE(r.ends_with("}")) << r;
    seen.insert({std::stoi(r.substr(tp + 9)), std::stoi(r.substr(ip + 5))});
  }
  EXPECT_EQ(seen.size(), 1600u);
}

TEST(TeeTest, FileFailureKeepsStdoutAndIsReportedOnce) {
  test::TempDir dir;
  fs::path logs = dir / "logs";
  fs::create_directories(logs / "daemon.log");  // A directory where the file belongs.
  auto file =
      std::make_shared<RotatingWriter>(Options{.path = logs / "daemon.log", .max_bytes = 64});
  auto out = std::make_shared<log::MemoryWriter>();
  auto report = std::make_shared<log::MemoryWriter>();
  Tee tee(file, out, report);

  tee.Write("a\n");
  tee.Write("b\n");
  EXPECT_EQ(out->Contents(), "a\nb\n");
  ASSERT_EQ(report->Lines().size(), 1u);
  EXPECT_THAT(report->Lines()[0], HasSubstr("is not a regular file"));

  fs::remove(logs / "daemon.log");  // Recovers: the file gets records again.
  tee.Write("c\n");
  EXPECT_EQ(test::ReadFile(logs / "daemon.log"), "c\n");
  EXPECT_EQ(report->Lines().size(), 1u);

  tee.Write(std::string(70, 'x') + "\n");  // Refused by the file, still copied out.
  tee.Write(std::string(80, 'y') + "\n");
  EXPECT_EQ(report->Lines().size(), 2u);
  EXPECT_THAT(report->Lines()[1], HasSubstr("exceeds maximum file size 64"));
  EXPECT_EQ(out->Lines().size(), 5u);
  EXPECT_EQ(test::ReadFile(logs / "daemon.log"), "c\n");
}

// A full disk takes the part of a record that fits the file's last page and
// refuses the rest: that part is cut off again, so the file never holds half
// a line, and records written once there is room again follow whole.
TEST(FullDiskTest, AShortWriteLeavesNoPartOfTheRecord) {
  test::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const fs::path log = disk / "logs" / "daemon.log";
  RotatingWriter w(Options{.path = log});
  TOLVIN_ASSERT_OK(w.Append("first\n"));
  ASSERT_GT(disk.Fill(), 0u);
  // Larger than what is left of the file's page: written in part, then refused.
  Status s = w.Append(std::string(3 * 4096, 'x') + "\n");
  EXPECT_THAT(s, test::StatusIs(HasSubstr("logfile: write")));
  EXPECT_EQ(test::ReadFile(log), "first\n");
  fs::remove(disk / "filler");
  TOLVIN_ASSERT_OK(w.Append("third\n"));
  EXPECT_EQ(test::ReadFile(log), "first\nthird\n");
}

TEST(DaemonLogTest, SettingsBecomeOptions) {
  Options d = DaemonLogOptions("/h/logs", {});
  EXPECT_EQ(d.path, "/h/logs/daemon.log");
  EXPECT_EQ(RotatingWriter(d).max_bytes(), 100 * kMiB);
  EXPECT_EQ(d.max_backups, 0);
  EXPECT_EQ(d.max_age, Clock::Duration::zero());

  Options o = DaemonLogOptions(
      "/h/logs", {.max_size_mb = 10, .max_backups = 3, .max_age_days = 14, .compress = true});
  EXPECT_EQ(o.max_bytes, 10 * kMiB);
  EXPECT_EQ(o.max_backups, 3);
  EXPECT_EQ(o.max_age, std::chrono::hours(14 * 24));
  EXPECT_TRUE(o.compress);
  EXPECT_EQ(DaemonLogOptions("/h", {.max_size_mb = -1, .max_age_days = -2}).max_bytes, 0);
}

// Sizes and ages too large to represent mean "no limit", never a wrapped
// small one that would delete young backups.
TEST(DaemonLogTest, HugeSettingsSaturate) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t days : {std::int64_t{213504}, std::int64_t{1'000'000}, kMax}) {
    SCOPED_TRACE(days);
    Options o = DaemonLogOptions("/h", {.max_size_mb = days, .max_age_days = days});
    EXPECT_EQ(o.max_age.count(), kMax);
    EXPECT_EQ(o.max_bytes, days == kMax ? kMax : days * kMiB);
  }
  EXPECT_EQ(DaemonLogOptions("/h", {.max_age_days = 106751}).max_age, std::chrono::days(106751));

  test::TempDir dir;
  test::FakeClock clock;  // 2026-01-01T00:00:00Z.
  const char* six_hours = "daemon-2025-12-31T18-00-00.000.log";
  test::WriteFile(dir / "logs" / six_hours, "x\n", 0600);
  Options o = DaemonLogOptions(dir / "logs", {.max_age_days = 213504});
  RotatingWriter w(o, clock);
  TOLVIN_ASSERT_OK(w.Append(Record(0)));
  w.WaitIdle();
  EXPECT_THAT(Names(dir / "logs"), ElementsAre(six_hours, "daemon.log"));
}

TEST(DaemonLogTest, EnsuresTheLogsDirectoryAndOpensTheFileOnFirstWrite) {
  test::TempDir home;
  auto w = OpenDaemonLog(home.path().string(), {.max_size_mb = 1});
  TOLVIN_ASSERT_OK(w);
  EXPECT_EQ(test::ModeOf(home / "logs"), 0700u);
  EXPECT_FALSE(fs::exists(home / "logs" / "daemon.log"));
  (*w)->Write("{\"msg\":\"hello from the daemon log test\"}\n");
  EXPECT_EQ(test::ReadFile(home / "logs" / "daemon.log"),
            "{\"msg\":\"hello from the daemon log test\"}\n");
  EXPECT_EQ(test::ModeOf(home / "logs" / "daemon.log"), 0600u);

  EXPECT_EQ(OpenDaemonLog("", {}).status().message(), "logloc: empty tolvin home");
}

}  // namespace
}  // namespace tolvin::logfile
