#include "log/log.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace tolvin::log {
namespace {

TEST(LoggerTest, JsonRecordHasExactKeysInOrder) {
  test::FakeClock clock;
  auto w = std::make_shared<MemoryWriter>();
  auto logger = NewWriterLogger("info", "json", w, clock);
  ASSERT_TRUE(logger.ok());
  (*logger)->Info("worker restarting", {{"worker", "ingest"},
                                        {"attempt", 3},
                                        {"error", Status("x: <bad>")},
                                        {"ok", true},
                                        {"after", std::chrono::milliseconds(1500)}});
  (*logger)->Debug("dropped");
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

TEST(LoggerTest, LevelsAndNames) {
  auto w = std::make_shared<MemoryWriter>();
  auto logger = NewWriterLogger("warn", "text", w);
  ASSERT_TRUE(logger.ok());
  (*logger)->Info("no");
  (*logger)->Warn("yes", {{"path", "/a b"}});
  (*logger)->Error("also");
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

TEST(LoggerTest, InvalidUtf8StaysValidJson) {
  auto w = std::make_shared<MemoryWriter>();
  Logger logger(Level::kDebug, true, w);
  logger.Info(std::string("a\xff", 2), {{"path", std::string("\xc3", 1)}});
  EXPECT_NE(w->Contents().find("\"msg\":\"a\xEF\xBF\xBD\",\"path\":\"\xEF\xBF\xBD\""),
            std::string::npos);
}

}  // namespace
}  // namespace tolvin::log
