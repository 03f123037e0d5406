#include "platform/crashlog/crashlog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace paniccase {

constexpr int kThrowLine = __LINE__ + 2;
[[gnu::noinline]] void ThrowFromHere(int x) {
  if (x > 0) throw std::runtime_error("token=hunter2");
}

[[gnu::noinline]] void Caller(int x) {
  ThrowFromHere(x);
  asm volatile("");  // Keeps the call from becoming a tail call.
}

struct Custom {
  int code = 7;
};

}  // namespace paniccase

namespace tolvin::crashlog {
namespace {

// Whether this unit was compiled with line tables (the build type's debug
// information); set by the build.
constexpr bool kLineInfo = TOLVIN_TEST_LINE_INFO;

std::shared_ptr<log::Logger> MemoryLogger(std::shared_ptr<log::MemoryWriter>& w) {
  w = std::make_shared<log::MemoryWriter>();
  return std::make_shared<log::Logger>(log::Level::kDebug, true, w);
}

std::string Field(const std::string& line, const std::string& key) {
  std::string k = "\"" + key + "\":";
  auto at = line.find(k);
  if (at == std::string::npos) return "<missing>";
  at += k.size();
  if (line[at] != '"') return line.substr(at, line.find_first_of(",}", at) - at);
  std::string out;
  for (std::size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\') {
      ++i;
      out += line[i] == 'n' ? '\n' : line[i] == 't' ? '\t' : line[i];
      continue;
    }
    out += line[i];
  }
  return out;
}

TEST(RecorderTest, RecordNamesTheThrowSiteNotTheHandler) {
  std::shared_ptr<log::MemoryWriter> w;
  Recorder recorder(MemoryLogger(w));
  {
    ScopedThrowCapture armed;
    try {
      paniccase::Caller(1);
    } catch (...) {
      recorder.RecordPanic(kPanic, std::current_exception());
    }
  }
  auto lines = w->Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& l = lines[0];
  EXPECT_NE(l.find("\"level\":\"ERROR\",\"msg\":\"panic recovered\""), std::string::npos) << l;

  // Exactly these keys, in this order, and never the exception's message.
  const char* keys[] = {"\"error.type\"",     "\"exception.type\"",   "\"code.function\"",
                        "\"code.file.path\"", "\"code.line.number\"", "\"exception.stacktrace\""};
  std::size_t prev = 0;
  for (const char* k : keys) {
    std::size_t at = l.find(k);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, prev) << k;
    prev = at;
  }
  EXPECT_EQ(l.find("hunter2"), std::string::npos);

  EXPECT_EQ(Field(l, "error.type"), "panic");
  EXPECT_EQ(Field(l, "exception.type"), "std::runtime_error");
  EXPECT_NE(Field(l, "code.function").find("ThrowFromHere"), std::string::npos) << l;
  std::string stack = Field(l, "exception.stacktrace");
  EXPECT_NE(stack.find("Caller"), std::string::npos) << stack;
  if (kLineInfo) {
    EXPECT_NE(Field(l, "code.file.path").find("crashlog_test.cpp"), std::string::npos) << l;
    EXPECT_EQ(Field(l, "code.line.number"), std::to_string(paniccase::kThrowLine));
    EXPECT_EQ(stack.rfind(Field(l, "code.function") + "\n\t", 0), 0u) << stack;
  } else {
    // Without debug information the binary still names its functions (the
    // symbol table) but cannot place them: no file, line 0.
    EXPECT_EQ(Field(l, "code.file.path"), "") << l;
    EXPECT_EQ(Field(l, "code.line.number"), "0") << l;
    EXPECT_EQ(stack.rfind(Field(l, "code.function") + "\n\t:0\n", 0), 0u) << stack;
  }
}

TEST(RecorderTest, UnarmedThreadsAndOddValuesStillRecord) {
  std::shared_ptr<log::MemoryWriter> w;
  Recorder recorder(MemoryLogger(w));
  try {
    throw paniccase::Custom{};
  } catch (...) {
    recorder.RecordPanic(kPanic, std::current_exception());
  }
  recorder.RecordPanic(kPanic, nullptr);
  auto lines = w->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Field(lines[0], "exception.type"), "paniccase::Custom");
  EXPECT_EQ(Field(lines[1], "exception.type"), "");

  Recorder silent(nullptr);
  silent.RecordPanic(kPanic, nullptr);  // No logger: nothing, no crash.
}

TEST(OriginTest, FirstOwnFrameAfterTheThrowMachinery) {
  auto f = [](std::vector<std::string> names) {
    std::vector<Frame> out;
    for (auto& n : names) out.push_back({n, "", 0});
    return out;
  };
  struct Case {
    std::string name;
    std::vector<Frame> frames;
    std::size_t want;
  };
  const Case cases[] = {
      {"plain throw",
       f({"tolvin::crashlog::CaptureStack", "__wrap___cxa_throw", "app::Parse", "app::Run"}), 2},
      {"thrown by the standard library",
       f({"__wrap___cxa_throw", "std::__throw_out_of_range_fmt", "std::vector<int>::at", "app::Get",
          "app::Run"}),
       3},
      {"own frames before the throw machinery do not count",
       f({"app::Early", "__wrap___cxa_throw", "app::Late"}), 2},
      {"no throw frame: the first frame", f({"tolvin::crashlog::Recorder::RecordPanic", "app::x"}),
       0},
      {"only run-time frames", f({"__wrap___cxa_throw", "std::terminate"}), 0},
      {"nothing", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OriginIndex(c.frames), c.want);
  }
}

TEST(OriginTest, StackTextKeepsThirtyTwoFramesFromTheOrigin) {
  std::vector<Frame> frames;
  for (int i = 0; i < 50; ++i) frames.push_back({"f" + std::to_string(i), "/src/a.cc", i});
  std::string text = StackText(frames, 3);
  EXPECT_EQ(text.rfind("f3\n\t/src/a.cc:3\nf4\n", 0), 0u);
  EXPECT_NE(text.find("f34\n"), std::string::npos);
  EXPECT_EQ(text.find("f35\n"), std::string::npos);
  EXPECT_EQ(StackText({}, 0), "");
}

}  // namespace
}  // namespace tolvin::crashlog
