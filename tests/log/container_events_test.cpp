#include "log/container_events.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/status_matchers.h"

namespace tolvin::log {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

struct Thing {};
struct Other {};

// The records without their "time" member, which the fake clock fixes.
std::vector<std::string> Records(const MemoryWriter& w) {
  std::vector<std::string> out;
  for (std::string line : w.Lines()) {
    EXPECT_THAT(line, StartsWith("{\"time\":\"2026-01-01T"));
    size_t level = line.find("\"level\"");
    out.push_back("{" + line.substr(level));
  }
  return out;
}

class ContainerEventLoggerTest : public ::testing::Test {
 protected:
  ContainerEventLoggerTest() {
    out_ = std::make_shared<MemoryWriter>();
    logger_ = *NewWriterLogger("debug", "json", out_, clock_);
    c_.SetEventLogger(std::make_shared<ContainerEventLogger>(logger_));
  }
  test::FakeClock clock_;
  std::shared_ptr<MemoryWriter> out_;
  std::shared_ptr<Logger> logger_;
  lifecycle::Container c_;
};

TEST_F(ContainerEventLoggerTest, ConstructionEvents) {
  c_.Supply<Other>("daemon", std::make_shared<Other>());
  c_.Provide<Thing>("thingfx", "thing::New",
                    [](lifecycle::Container&) -> Result<std::shared_ptr<Thing>> {
                      return std::make_shared<Thing>();
                    });
  c_.Invoke("thingfx", "thing::Use",
            [](lifecycle::Container& c) { return c.Get<Thing>().status(); });
  c_.Invoke("brokenfx", "broken::Use", [](lifecycle::Container&) { return Status("boom"); });
  EXPECT_THAT(c_.Build(), testing::Not(test::IsOk()));
  const std::string thing = lifecycle::TypeName<Thing>();
  const std::string other = lifecycle::TypeName<Other>();
  EXPECT_THAT(
      Records(*out_),
      ElementsAre(
          R"({"level":"DEBUG","msg":"loggerInit.done"})",
          R"({"level":"DEBUG","msg":"supplied.done","type":")" + other + R"(","module":"daemon"})",
          R"({"level":"DEBUG","msg":"provided","type":")" + thing +
              R"(","module":"thingfx","constructor":"thing::New"})",
          R"({"level":"DEBUG","msg":"invoking","function":"thing::Use","module":"thingfx"})",
          R"({"level":"DEBUG","msg":"run.done","name":"thing::New","module":"thingfx"})",
          R"({"level":"DEBUG","msg":"invoking","function":"broken::Use","module":"brokenfx"})",
          R"({"level":"ERROR","msg":"invoked.error","function":"broken::Use","module":"brokenfx","error":"boom"})"));
}

TEST_F(ContainerEventLoggerTest, FailedStartIsFollowedByTheRollbackRecord) {
  c_.AppendHook({.callee = "a::Start",
                 .caller = "afx",
                 .on_start = [](const Context&) { return OkStatus(); },
                 .on_stop = [](const Context&) { return OkStatus(); }});
  c_.AppendHook({.callee = "b::Start", .caller = "bfx", .on_start = [](const Context&) {
                   return Status("b: no");
                 }});
  EXPECT_THAT(c_.Start(Context::Background()), testing::Not(test::IsOk()));
  EXPECT_THAT(
      Records(*out_),
      ElementsAre(
          R"({"level":"DEBUG","msg":"loggerInit.done"})",
          R"({"level":"DEBUG","msg":"onStart","callee":"a::Start","caller":"afx"})",
          R"({"level":"DEBUG","msg":"onStart.done","callee":"a::Start","caller":"afx"})",
          R"({"level":"DEBUG","msg":"onStart","callee":"b::Start","caller":"bfx"})",
          R"({"level":"ERROR","msg":"onStart.error","callee":"b::Start","caller":"bfx","error":"b: no"})",
          R"({"level":"ERROR","msg":"rollback.error","error":"b: no"})",
          R"({"level":"DEBUG","msg":"onStop","callee":"a::Start","caller":"afx"})",
          R"({"level":"DEBUG","msg":"onStop.done","callee":"a::Start","caller":"afx"})"));
}

TEST_F(ContainerEventLoggerTest, RunningAndStopping) {
  c_.AppendHook({.callee = "a::Start", .caller = "afx", .on_stop = [](const Context&) {
                   return Status("a: stuck");
                 }});
  TOLVIN_ASSERT_OK(c_.Start(Context::Background()));
  c_.Shutdown(0, "terminated");
  EXPECT_THAT(c_.Stop(Context::Background()), testing::Not(test::IsOk()));
  EXPECT_THAT(
      Records(*out_),
      ElementsAre(
          R"({"level":"DEBUG","msg":"loggerInit.done"})",
          R"({"level":"INFO","msg":"started.done"})",
          R"({"level":"INFO","msg":"stopping","signal":"TERMINATED"})",
          R"({"level":"DEBUG","msg":"onStop","callee":"a::Start","caller":"afx"})",
          R"({"level":"ERROR","msg":"onStop.error","callee":"a::Start","caller":"afx","error":"a: stuck"})",
          R"({"level":"ERROR","msg":"stopped.error","error":"a: stuck"})"));
}

TEST(NewLoggerTest, LevelErrorComesFirstAndWraps) {
  auto w = std::make_shared<MemoryWriter>();
  auto both = NewLogger("INFO", "xml", w);
  EXPECT_TRUE(both.status().Is(ErrInvalidLogLevel));
  EXPECT_EQ(both.status().message(), "loggerfx: create logger: loggerfx: invalid log level");
  EXPECT_TRUE(NewLogger("info", "xml", w).status().Is(ErrInvalidLogFormat));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto ok, NewLogger("warn", "json", w));
  ok->Info("dropped");
  ok->Warn("kept");
  ASSERT_EQ(w->Lines().size(), 1u);
}

TEST(NewLoggerTest, WithoutDestinationWritesToStandardOutput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto l, NewLogger("info", "text", nullptr));
  l->Info("to stdout", {{"k", "v"}});
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fds[1]);
  char buf[512];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  ASSERT_GT(n, 0);
  std::string got(buf, static_cast<size_t>(n));
  EXPECT_NE(got.find("\x1b["), std::string::npos) << got;  // Coloured even into a pipe.
  EXPECT_NE(got.find("INF"), std::string::npos) << got;
  EXPECT_NE(got.find("to stdout"), std::string::npos) << got;
}

}  // namespace
}  // namespace tolvin::log
