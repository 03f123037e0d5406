// Real-shaped identifiers that are neither secrets nor personal data: the
// transcript paths of the five tools, UUIDs of versions 4 and 7, git commit
// ids, semantic and calendar versions, ISO and log timestamps and file:line
// references, each in the sentence a prompt or a tool's output puts it in.
// Drawn from a fixed seed, so every run scrubs the same corpus.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tolvin::test {

struct Identifier {
  std::string kind;  // What it is, for the figures.
  std::string text;  // The identifier itself.
};

class IdentifierCorpus {
 public:
  explicit IdentifierCorpus(std::uint32_t seed = 75) : rng_(seed) {}

  // `per_kind` identifiers of each kind.
  std::vector<Identifier> Draw(int per_kind) {
    std::vector<Identifier> out;
    for (int i = 0; i < per_kind; ++i) {
      const std::string user = Pick({"dev", "alice", "bob", "ci", "jmartin", "runner"});
      const std::string project = Pick({"app", "tolvin", "web-shop", "api2", "infra", "ml_lab"});
      out.push_back({"claude transcript path",
                     fmt::format("/home/{}/.claude/projects/-home-{}-src-{}/{}.jsonl", user, user,
                                 project, Uuid(4))});
      const Time t = When();
      out.push_back({"codex transcript path",
                     fmt::format("/home/{}/.codex/sessions/{:04}/{:02}/{:02}/"
                                 "rollout-{:04}-{:02}-{:02}T{:02}-{:02}-{:02}-{}.jsonl",
                                 user, t.year, t.month, t.day, t.year, t.month, t.day, t.hour,
                                 t.minute, t.second, Uuid(7, t))});
      out.push_back(
          {"copilot transcript path",
           fmt::format("/home/{}/.copilot/session-state/{}/events.jsonl", user, Uuid(4))});
      const std::string chat = Uuid(4);
      out.push_back(
          {"cursor transcript path",
           fmt::format("/home/{}/.cursor/projects/home-{}-{}/agent-transcripts/{}/{}.jsonl", user,
                       user, project, chat, chat)});
      out.push_back(
          {"vscode transcript path", fmt::format("/home/{}/.config/Code/User/workspaceStorage/{}/"
                                                 "GitHub.copilot-chat/transcripts/{}.jsonl",
                                                 user, Hex(32), Uuid(4))});
      out.push_back({"uuid v4", Uuid(4)});
      out.push_back({"uuid v7", Uuid(7, When())});
      out.push_back({"git commit id", Hex(40)});
      out.push_back({"short commit id", Hex(7 + Below(6))});
      out.push_back(
          {"semantic version", fmt::format("{}.{}.{}", Below(40), Below(200), Below(100))});
      out.push_back({"calendar version", CalVer()});
      out.push_back({"iso timestamp", Iso(When())});
      out.push_back({"log timestamp", Log(When())});
      out.push_back({"file:line reference", FileLine()});
    }
    return out;
  }

  // A prompt and a tool output line that mention `id`.
  std::string Prompt(const std::string& id) {
    return Pick({"please look at ", "what changed in ", "the log names ", "compare with ",
                 "why does it fail at "}) +
           id + Pick({" and fix it", " since yesterday", "?", ", thanks", " before the release"});
  }
  std::string ToolOutput(const std::string& id) {
    return Pick({"ok ", "found: ", "INFO request ", "error at ", "  "}) + id +
           Pick({"\n", " done\n", " (cached)\n", ": 3 matches\n", "\ttook 12ms\n"});
  }

 private:
  struct Time {
    int year, month, day, hour, minute, second, milli;
  };

  int Below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  std::string Pick(std::initializer_list<const char*> from) {
    return *(from.begin() + Below(static_cast<int>(from.size())));
  }
  std::string Hex(int n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(kHex[Below(16)]);
    return s;
  }
  Time When() {
    return {2024 + Below(3), 1 + Below(12), 1 + Below(28), Below(24),
            Below(60),       Below(60),     Below(1000)};
  }
  // Version 7 leads with the milliseconds since the epoch of `t`.
  std::string Uuid(int version, Time t = {}) {
    std::string lead = Hex(12);
    if (version == 7) {
      const std::int64_t days = (t.year - 1970) * 365 + (t.year - 1969) / 4 + (t.month - 1) * 30 +
                                t.day;  // Close enough: only the shape counts.
      const std::int64_t ms =
          ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 + t.milli;
      lead = fmt::format("{:012x}", ms);
    }
    static constexpr char kVariant[] = "89ab";
    return fmt::format("{}-{}-{}{}-{}{}-{}", lead.substr(0, 8), lead.substr(8, 4), version, Hex(3),
                       kVariant[Below(4)], Hex(3), Hex(12));
  }
  std::string CalVer() {
    switch (Below(4)) {
      case 0:
        return fmt::format("certifi=={}.{}.{}", 2020 + Below(7), 1 + Below(12), 1 + Below(31));
      case 1:
        return fmt::format("{}.{:02}.{:02}", 2020 + Below(7), 1 + Below(12), 1 + Below(28));
      case 2:
        return fmt::format("{}.{:02}.{}", 20 + Below(7), 1 + Below(12), Below(6));
      default:
        return fmt::format("{}.{}.{}", 20 + Below(7), 100 + Below(900), Below(100));
    }
  }
  static std::string Iso(const Time& t) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", t.year, t.month, t.day, t.hour,
                       t.minute, t.second, t.milli);
  }
  std::string Log(const Time& t) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    switch (Below(4)) {
      case 0:
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03}", t.year, t.month, t.day,
                           t.hour, t.minute, t.second, t.milli);
      case 1:
        return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                           t.minute, t.second);
      case 2:
        return fmt::format("{} {:2} {:02}:{:02}:{:02}", kMonths[t.month - 1], t.day, t.hour,
                           t.minute, t.second);
      default:
        return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", t.year, t.month, t.day, t.hour,
                           t.minute, t.second);
    }
  }
  std::string FileLine() {
    const std::string file =
        Pick({"src/scrub/redact/entity.cpp", "internal/server/handler.go", "app/models/user.rb",
              "lib/index.ts", "tests/test_api.py", "crates/core/src/lib.rs"});
    return Below(2) == 0 ? fmt::format("{}:{}", file, 1 + Below(4000))
                         : fmt::format("{}:{}:{}", file, 1 + Below(4000), 1 + Below(120));
  }

  std::mt19937 rng_;
};

}  // namespace tolvin::test
