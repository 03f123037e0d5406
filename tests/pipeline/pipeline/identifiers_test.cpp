// Identifiers that are neither secrets nor personal data reach
// run/events.jsonl whole through the real daemon, in prompts, tool output and
// the raw payload, while a password in a connection URL does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/testing.h"
#include "tests/scrub/redact/identifier_corpus.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

class IdentifiersDaemonTest : public ::testing::Test {
 protected:
  IdentifiersDaemonTest() { fs::create_directories(home_ / "user"); }

  void Fire(const std::string& event, const std::string& payload) const {
    test::RunResult r = test::CaptureHook(home_.path(), "claude-code", event, payload);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string Events() const {
    const fs::path f = home_ / "run" / "events.jsonl";
    return fs::exists(f) ? test::ReadFile(f) : std::string();
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
  // A JSON string of `text`; the corpus holds no quote or backslash.
  static std::string Str(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out.push_back(c);
      }
    }
    return out + "\"";
  }

  test::TempDir home_;
};

TEST_F(IdentifiersDaemonTest, IdentifiersArriveWholeAndUrlPasswordsDoNot) {
  test::IdentifierCorpus corpus;
  const std::vector<test::Identifier> ids = corpus.Draw(80);
  constexpr std::size_t kPerEvent = 40;
  constexpr std::string_view kUrlPassword = "S3cr3tPassw0rd!";

  test::Child daemon(test::TolvinBinary(), test::DaemonOptions(home_.path()));
  ASSERT_TRUE(test::WaitFor(
      [&] { return daemon.Out().find("\"msg\":\"started.done\"") != std::string::npos; }, 30000ms))
      << daemon.Out() << daemon.Err();

  // Each identifier stands in one place: a prompt, a tool's output, or only
  // the raw payload (the transcript path and a field no record maps).
  std::vector<std::string> sessions;
  for (std::size_t from = 0, batch = 0; from < ids.size(); from += kPerEvent, ++batch) {
    std::string prompt, output, raw;
    std::string transcript = "/home/dev/.claude/projects/-home-dev-app/none.jsonl";
    for (std::size_t i = from; i < std::min(ids.size(), from + kPerEvent); ++i) {
      switch (i % 3) {
        case 0:
          prompt += corpus.Prompt(ids[i].text) + "\n";
          break;
        case 1:
          output += corpus.ToolOutput(ids[i].text);
          break;
        default:
          if (ids[i].kind == "claude transcript path") {
            transcript = ids[i].text;
          } else {
            raw += ids[i].text + " ";
          }
      }
    }
    const std::string session = "id-session-" + std::to_string(batch);
    sessions.push_back(session);
    const std::string common = R"({"session_id":")" + session + R"(","transcript_path":)" +
                               Str(transcript) + R"(,"cwd":"/tmp","notes":)" + Str(raw) + ",";
    Fire("UserPromptSubmit",
         common + R"("hook_event_name":"UserPromptSubmit","prompt":)" + Str(prompt) + "}");
    Fire("PostToolUse",
         common + R"("hook_event_name":"PostToolUse","tool_name":"Bash","tool_use_id":"toolu_)" +
             std::to_string(batch) + R"(","tool_input":{"command":"make check"},)" +
             R"("tool_response":{"stdout":)" + Str(output) + R"(,"stderr":""}})");
  }
  Fire("UserPromptSubmit",
       R"({"session_id":"url-session","hook_event_name":"UserPromptSubmit","cwd":"/tmp",)"
       R"("prompt":"connect with postgres://admin:)" +
           std::string(kUrlPassword) + R"(@db.internal:5432/app please"})");
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const std::string t = Events();
        if (t.find("\"url-session\"") == std::string::npos) return false;
        for (const std::string& s : sessions) {
          if (Count(t, "\"" + s + "\"") < 2) return false;
        }
        return true;
      },
      60000ms))
      << Events() << daemon.Out();
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(30s).exit_code, 0);

  const std::string text = Events();
  std::map<std::string, int> by_kind;
  int masked = 0;
  for (const test::Identifier& id : ids) {
    if (text.find(id.text) != std::string::npos) continue;
    ++masked;
    ++by_kind[id.kind];
  }
  // Every marker is something masked: the corpus holds nothing else to mask.
  const std::size_t markers = Count(text, "\u2039REDACTED:");
  std::string figures =
      fmt::format("{} of {} identifiers missing, {} markers\n", masked, ids.size(), markers);
  for (const auto& [kind, n] : by_kind) figures += fmt::format("  {}: {}\n", kind, n);
  for (std::size_t at = text.find("\u2039REDACTED:"); at != std::string::npos;
       at = text.find("\u2039REDACTED:", at + 1)) {
    const std::size_t from = at > 60 ? at - 60 : 0;
    figures += "  ..." + text.substr(from, 120) + "...\n";
  }
  std::cout << figures;
  EXPECT_LE(masked * 1000, static_cast<int>(ids.size())) << figures;
  // The URL's marker, once in the prompt and once in the raw payload.
  EXPECT_LE((markers - Count(text, "\u2039REDACTED:url-userinfo:1\u203a")) * 1000, ids.size())
      << figures;

  EXPECT_THAT(text, Not(HasSubstr(kUrlPassword)));
  EXPECT_THAT(text,
              HasSubstr("postgres://\u2039REDACTED:url-userinfo:1\u203a@db.internal:5432/app"));
}

}  // namespace
}  // namespace tolvin
