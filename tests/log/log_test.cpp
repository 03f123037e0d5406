#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "json/json.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::log {
namespace {

// A descriptor that takes part of a record and refuses the rest (a full
// disk) must not leave half a line: a regular file is cut back to where the
// record began, whether written at its end or at a position.
TEST(FdWriterTest, AShortWriteToAFileLeavesNoPartOfTheRecord) {
  test::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  for (int flags : {O_APPEND, 0}) {
    SCOPED_TRACE(flags);
    const std::filesystem::path file = disk / "out.log";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0600);
    ASSERT_GE(fd, 0);
    FdWriter w(fd);
    w.Write("first\n");
    ASSERT_GT(disk.Fill(), 0u);
    w.Write(std::string(3 * 4096, 'x') + "\n");
    EXPECT_EQ(test::ReadFile(file), "first\n");
    std::filesystem::remove(disk / "filler");
    w.Write("third\n");
    EXPECT_EQ(test::ReadFile(file), "first\nthird\n");
    ::close(fd);
    std::filesystem::remove(file);
  }
}

// A pipe cannot take bytes back: the record after a torn one starts a line
// of its own rather than continuing the torn one.
TEST(FdWriterTest, AfterATornRecordOnAPipeTheNextStartsItsOwnLine) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  const int capacity = ::fcntl(p[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  FdWriter w(p[1]);
  w.Write(std::string(static_cast<std::size_t>(capacity) + 100, 'x') + "\n");  // Full: torn.
  std::string got(static_cast<std::size_t>(capacity) + 1000, '\0');
  const ssize_t n = ::read(p[0], got.data(), got.size());
  ASSERT_EQ(n, capacity);
  w.Write("next\n");
  got.assign(64, '\0');
  const ssize_t m = ::read(p[0], got.data(), got.size());
  ASSERT_GT(m, 0);
  EXPECT_EQ(got.substr(0, static_cast<std::size_t>(m)), "\nnext\n");
  ::close(p[0]);
  ::close(p[1]);
}

TEST(LoggerTest, JsonRecordHasExactKeysInOrder) {
  test::FakeClock clock;
  auto w = std::make_shared<MemoryWriter>();
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto logger, NewWriterLogger("info", "json", w, clock));
  logger->Info("worker restarting", {{"worker", "ingest"},
                                     {"attempt", 3},
                                     {"error", Status("x: <bad>")},
                                     {"ok", true},
                                     {"after", std::chrono::milliseconds(1500)}});
  logger->Debug("dropped");
  auto lines = w->Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& l = lines[0];
  EXPECT_EQ(l.find("{\"time\":\""), 0u) << l;
  EXPECT_NE(l.find("\",\"level\":\"INFO\",\"msg\":\"worker restarting\",\"worker\":\"ingest\","
                   "\"attempt\":3,\"error\":\"x: \\u003cbad\\u003e\",\"ok\":true,"
                   "\"after\":\"1.5s\"}"),
            std::string::npos)
      << l;
}

TEST(LoggerTest, OkStatusAttributeIsNull) {
  auto w = std::make_shared<MemoryWriter>();
  Logger logger(Level::kDebug, true, w);
  logger.Info("stopped", {{"error", OkStatus()}});
  EXPECT_NE(w->Contents().find(R"("msg":"stopped","error":null})"), std::string::npos)
      << w->Contents();
}

TEST(LoggerTest, LevelsAndNames) {
  auto w = std::make_shared<MemoryWriter>();
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto logger, NewWriterLogger("warn", "text", w));
  logger->Info("no");
  logger->Warn("yes", {{"path", "/a b"}});
  logger->Error("also");
  auto lines = w->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("WRN"), std::string::npos);
  EXPECT_NE(lines[0].find("path=\x1b[0m\"/a b\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\x1b["), std::string::npos);

  EXPECT_TRUE(NewWriterLogger("WARN", "json", w).status().Is(ErrInvalidLogLevel));
  EXPECT_TRUE(NewWriterLogger("loud", "xml", w).status().Is(ErrInvalidLogLevel));
  EXPECT_TRUE(NewWriterLogger("info", "xml", w).status().Is(ErrInvalidLogFormat));
  EXPECT_EQ(Severity("debug"), -4);
  EXPECT_EQ(Severity("other"), 0);
}

TEST(LoggerTest, PlainTextHasNoEscapes) {
  test::FakeClock clock;
  auto w = std::make_shared<MemoryWriter>();
  Logger logger(Level::kInfo, /*json=*/false, w, clock, /*colour=*/false);
  logger.Warn("worker exited", {{"exit_code", -1}, {"wait_err", Status()}, {"path", "/a b"}});
  auto lines = w->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(19), " WRN worker exited exit_code=-1 wait_err=null path=\"/a b\"")
      << lines[0];
}

TEST(LoggerTest, InvalidUtf8StaysValidJson) {
  auto w = std::make_shared<MemoryWriter>();
  Logger logger(Level::kDebug, true, w);
  logger.Info(std::string("a\xff", 2), {{"path", std::string("\xc3", 1)}});
  auto lines = w->Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Quoted as the json writer quotes: each invalid byte as the \ufffd escape.
  EXPECT_NE(lines[0].find(R"("msg":"a\ufffd","path":"\ufffd")"), std::string::npos) << lines[0];
  TOLVIN_ASSERT_OK_AND_ASSIGN(json::Document doc, json::Parse(lines[0]));
  ASSERT_TRUE(doc.root().is_object());
  EXPECT_EQ(doc.root().Find("msg")->AsString(), "a\xEF\xBF\xBD");
  EXPECT_EQ(doc.root().Find("path")->AsString(), "\xEF\xBF\xBD");
}

// Sets TZ for the life of the object.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(LoggerTest, TimeIsLocalWithTrimmedFraction) {
  test::FakeClock clock;
  clock.SetWall(std::chrono::system_clock::from_time_t(1767225600) +
                std::chrono::milliseconds(500));  // 2026-01-01T00:00:00.5Z
  auto w = std::make_shared<MemoryWriter>();
  struct Case {
    const char* tz;
    const char* json_time;
    const char* text_time;
  };
  const Case cases[] = {
      {"UTC0", "2026-01-01T00:00:00.5Z", "2026-01-01 00:00:00"},
      {"XST-05:30", "2026-01-01T05:30:00.5+05:30", "2026-01-01 05:30:00"},
      {"YST3", "2025-12-31T21:00:00.5-03:00", "2025-12-31 21:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTz tz(c.tz);
    Logger json(Level::kInfo, true, w, clock);
    Logger text(Level::kInfo, false, w, clock);
    EXPECT_EQ(json.Format(Level::kInfo, "m", {}),
              std::string("{\"time\":\"") + c.json_time + "\",\"level\":\"INFO\",\"msg\":\"m\"}");
    EXPECT_EQ(
        text.Format(Level::kError, "m", {{"n", 1}}),
        std::string("\x1b[90m") + c.text_time + "\x1b[0m \x1b[91mERR\x1b[0m m \x1b[2mn=\x1b[0m1");
  }
}

TEST(LoggerTest, ConcurrentRecordsNeverInterleave) {
  auto w = std::make_shared<MemoryWriter>();
  auto logger = *NewWriterLogger("info", "json", w);
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) logger->Info("concurrent", {{"t", t}, {"p", payload}});
    });
  }
  for (auto& t : threads) t.join();
  auto lines = w->Lines();
  ASSERT_EQ(lines.size(), 2000u);
  for (const std::string& l : lines) {
    ASSERT_TRUE(l.starts_with("{\"time\":") && l.ends_with("\"p\":\"" + payload + "\"}")) << l;
  }
}

}  // namespace
}  // namespace tolvin::log
