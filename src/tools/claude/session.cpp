// Facts of a Claude Code session read from its transcript for the hook
// events that lack them (Stop: the turn id; PreCompact: conversation
// statistics; SessionEnd: title, agent name, compactions, local commands,
// away summaries and API errors), and the subagent stops that stand for no
// subagent.
#include <cctype>
#include <limits>
#include <map>

#include "base/format.h"
#include "base/mathfn.h"
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/scan.h"
#include "json/json.h"
#include "platform/osfs/osfs.h"
#include "tools/claude/adapter.h"

namespace tolvin::claude {
namespace {

using transform::SessionSummary;

struct TranscriptPointer {
  std::string transcript_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("transcript_path", &TranscriptPointer::transcript_path));
  }
};

struct TurnIdLine {
  std::string prompt_id;
  std::string timestamp;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("promptId", &TurnIdLine::prompt_id),
                        json::Field("timestamp", &TurnIdLine::timestamp));
  }
};

struct CompactMetadata {
  std::string trigger;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("trigger", &CompactMetadata::trigger));
  }
};

struct TranscriptLine {
  std::string type;
  std::string ai_title;
  std::string agent_name;
  std::string subtype;
  std::string content;
  std::string slug;
  json::RawValue error;
  json::RawValue message;
  CompactMetadata compact_metadata;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &TranscriptLine::type),
                        json::Field("aiTitle", &TranscriptLine::ai_title),
                        json::Field("agentName", &TranscriptLine::agent_name),
                        json::Field("subtype", &TranscriptLine::subtype),
                        json::Field("content", &TranscriptLine::content),
                        json::Field("slug", &TranscriptLine::slug),
                        json::Field("error", &TranscriptLine::error),
                        json::Field("message", &TranscriptLine::message),
                        json::Field("compactMetadata", &TranscriptLine::compact_metadata));
  }
};

struct MessageContent {
  json::RawValue content;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("content", &MessageContent::content));
  }
};

struct PreCompactLine {
  std::string type;
  bool is_sidechain = false;
  std::string uuid;
  std::string parent_uuid;
  std::string ai_title;
  MessageContent message;
  json::RawValue tool_use_result;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &PreCompactLine::type),
                        json::Field("isSidechain", &PreCompactLine::is_sidechain),
                        json::Field("uuid", &PreCompactLine::uuid),
                        json::Field("parentUuid", &PreCompactLine::parent_uuid),
                        json::Field("aiTitle", &PreCompactLine::ai_title),
                        json::Field("message", &PreCompactLine::message),
                        json::Field("toolUseResult", &PreCompactLine::tool_use_result));
  }
};

struct ContentBlock {
  std::string type;
  std::string thinking;
  bool is_error = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &ContentBlock::type),
                        json::Field("thinking", &ContentBlock::thinking),
                        json::Field("is_error", &ContentBlock::is_error));
  }
};

struct Interrupted {
  bool interrupted = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("interrupted", &Interrupted::interrupted));
  }
};

struct SubagentStopIdentity {
  std::optional<std::string> agent_type;  // Absent and null stay nullopt.
  std::string agent_transcript_path;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("agent_type", &SubagentStopIdentity::agent_type),
        json::Field("agent_transcript_path", &SubagentStopIdentity::agent_transcript_path));
  }
};

constexpr std::size_t kMaxAwaySummaries = 10;
constexpr std::size_t kAwaySummaryBytes = 50000;

// Content blocks of a message; none when the content is no such list.
std::vector<ContentBlock> BlocksOf(const json::RawValue& content) {
  std::vector<ContentBlock> blocks;
  if (content.empty() || !json::Decode(content.text(), &blocks).ok()) return {};
  return blocks;
}

std::optional<SessionSummary> StopTurnId(const std::string& path, std::string_view spool_key) {
  const auto [fire, fire_known] = spool::FireNanos(spool_key);
  SessionSummary s;
  bool visited = false;
  transform::ScanTranscriptTail(path, [&](std::string_view line) {
    visited = true;
    TurnIdLine l;
    if (!json::Decode(line, &l).ok() || l.prompt_id.empty()) return false;
    if (fire_known) {
      std::optional<std::chrono::system_clock::time_point> t = ParseRFC3339Nano(l.timestamp);
      if (!t || UnixNanos(*t) > fire) return false;
    }
    s.turn_id = l.prompt_id;
    return false;
  });
  if (!visited) return std::nullopt;
  return s;
}

// The text of an API error member: a JSON string's text (null: ""), else the
// raw JSON.
std::string ApiErrorText(const json::RawValue& raw) {
  std::string text;
  if (json::Decode(raw.text(), &text).ok()) return text;
  return raw.text();
}

// The name between <tag> and </tag> in `content`, white space trimmed;
// nullopt without the element.
std::optional<std::string_view> Element(std::string_view content, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  std::size_t begin = content.find(open);
  if (begin == std::string_view::npos) return std::nullopt;
  begin += open.size();
  std::size_t end = content.find(close, begin);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view name = content.substr(begin, end - begin);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) {
    name.remove_prefix(1);
  }
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
    name.remove_suffix(1);
  }
  return name;
}

// The local command a "local_command" line records. Current Claude Code
// puts the session's random slug in every line's "slug", so the name comes
// from the content's <command-name>; the line that carries a command's
// output (<local-command-stdout> or -stderr) names no command. Only lines
// with neither fall back to "slug".
std::string LocalCommand(const TranscriptLine& l) {
  if (std::optional<std::string_view> name = Element(l.content, "command-name")) {
    return std::string(*name);
  }
  if (l.content.find("<local-command-stdout>") != std::string::npos ||
      l.content.find("<local-command-stderr>") != std::string::npos) {
    return {};
  }
  return l.slug;
}

void ApplySystemLine(const TranscriptLine& l, SessionSummary& s) {
  if (l.subtype == "api_error") {
    if (!l.error.empty()) {
      s.api_errors.push_back(ApiErrorText(l.error));
    } else if (!l.message.empty()) {
      s.api_errors.push_back(ApiErrorText(l.message));
    } else {
      s.api_errors.emplace_back();
    }
  } else if (l.subtype == "away_summary") {
    s.away_summaries.push_back(l.content);
  } else if (l.subtype == "local_command") {
    std::string name = LocalCommand(l);
    if (!name.empty()) s.local_command_slugs.push_back(std::move(name));
  } else if (l.subtype == "compact_boundary") {
    s.compact_count += 1;
    const std::string& trigger = l.compact_metadata.trigger;
    s.compaction_triggers.push_back(trigger.empty() ? "unknown" : trigger);
  }
}

// Of the last ten, in order, each one that still fits the byte budget.
std::vector<std::string> BoundAwaySummaries(std::vector<std::string> all) {
  const std::size_t first = all.size() > kMaxAwaySummaries ? all.size() - kMaxAwaySummaries : 0;
  std::vector<std::string> kept;
  std::size_t total = 0;
  for (std::size_t i = first; i < all.size(); ++i) {
    if (total + all[i].size() > kAwaySummaryBytes) continue;
    total += all[i].size();
    kept.push_back(std::move(all[i]));
  }
  return kept;
}

std::optional<SessionSummary> SessionEndFacts(const std::string& path) {
  SessionSummary s;
  bool visited = false;
  transform::ScanTranscriptHead(path, [&](std::string_view line) {
    visited = true;
    TranscriptLine l;
    if (!json::Decode(line, &l).ok()) return false;
    if (l.type == "ai-title" && !l.ai_title.empty()) {
      s.session_title = l.ai_title;
    } else if (l.type == "agent-name" && !l.agent_name.empty()) {
      s.agent_name = l.agent_name;
    } else if (l.type == "system") {
      ApplySystemLine(l, s);
    }
    return false;
  });
  if (!visited) return std::nullopt;
  s.away_summaries = BoundAwaySummaries(std::move(s.away_summaries));
  return s;
}

// Halves away from zero, capped at the largest int32.
std::int32_t RoundedMean(std::int64_t total, std::int64_t count) {
  const long long r = LLRound(static_cast<double>(total) / static_cast<double>(count));
  return r > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                      : static_cast<std::int32_t>(r);
}

class PreCompactAccum {
 public:
  void Add(const PreCompactLine& l) {
    s_.total_messages += 1;
    if (l.type == "ai-title" && !l.ai_title.empty()) s_.session_title = l.ai_title;
    CountMessage(l);
    if (!l.uuid.empty() && l.type != "progress") {
      std::int32_t depth = 0;
      if (!l.parent_uuid.empty()) {
        auto it = depth_.find(l.parent_uuid);
        depth = (it == depth_.end() ? 0 : it->second) + 1;
        max_depth_ = std::max(max_depth_, depth);
      }
      depth_[l.uuid] = depth;
    }
    TrackToolResult(l);
  }

  SessionSummary Finish() && {
    s_.thread_depth = max_depth_;
    if (thinking_blocks_ > 0)
      s_.avg_thinking_length = RoundedMean(thinking_bytes_, thinking_blocks_);
    if (tool_results_ > 0) {
      s_.tool_success_rate =
          Round(static_cast<double>(tool_successes_) * 100.0 / static_cast<double>(tool_results_)) /
          100.0;
    }
    return std::move(s_);
  }

 private:
  void CountMessage(const PreCompactLine& l) {
    if (l.type == "user") {
      s_.user_messages += 1;
      return;
    }
    if (l.type != "assistant" || l.is_sidechain) return;
    s_.assistant_messages += 1;
    for (const ContentBlock& b : BlocksOf(l.message.content)) {
      if (b.type == "thinking") {
        s_.thinking_instances += 1;
        thinking_blocks_ += 1;
        thinking_bytes_ += static_cast<std::int64_t>(b.thinking.size());
      } else if (b.type == "tool_use") {
        s_.tool_calls += 1;
      }
    }
  }

  void TrackToolResult(const PreCompactLine& l) {
    const std::string& raw = l.tool_use_result.text();
    if (l.type != "user" || raw.empty() || raw == "null") return;
    tool_results_ += 1;
    Interrupted i;
    if (json::Decode(raw, &i).ok() && i.interrupted) return;
    std::vector<ContentBlock> blocks = BlocksOf(l.message.content);
    if (!blocks.empty() && blocks.front().is_error) return;
    tool_successes_ += 1;
  }

  SessionSummary s_;
  std::int64_t thinking_bytes_ = 0;
  std::int64_t thinking_blocks_ = 0;
  std::int64_t tool_results_ = 0;
  std::int64_t tool_successes_ = 0;
  std::int32_t max_depth_ = 0;
  std::map<std::string, std::int32_t> depth_;  // Thread depth by "uuid".
};

std::optional<SessionSummary> PreCompactStats(const std::string& path) {
  PreCompactAccum acc;
  bool visited = false;
  transform::ScanTranscriptHead(path, [&](std::string_view line) {
    visited = true;
    PreCompactLine l;
    if (json::Decode(line, &l).ok()) acc.Add(l);
    return false;
  });
  if (!visited) return std::nullopt;
  return std::move(acc).Finish();
}

}  // namespace

bool Adapter::SummarizesEvent(std::string_view hook_event) const {
  return hook_event == "Stop" || hook_event == "PreCompact" || hook_event == "SessionEnd";
}

std::optional<SessionSummary> Adapter::ResolveSessionSummary(const spool::Entry& entry) const {
  std::optional<TranscriptPointer> p = adapterkit::Decode<TranscriptPointer>(entry.payload);
  if (!p) return std::nullopt;
  if (entry.event == "Stop") return StopTurnId(p->transcript_path, entry.key);
  if (entry.event == "PreCompact") return PreCompactStats(p->transcript_path);
  if (entry.event == "SessionEnd") return SessionEndFacts(p->transcript_path);
  return std::nullopt;
}

bool Adapter::IsPhantom(const spool::Entry& entry) const {
  if (entry.event != "SubagentStop") return false;
  std::optional<SubagentStopIdentity> id = adapterkit::Decode<SubagentStopIdentity>(entry.payload);
  if (!id || !id->agent_type || !id->agent_type->empty() || id->agent_transcript_path.empty()) {
    return false;
  }
  Result<bool> exists = osfs::TranscriptExists(id->agent_transcript_path);
  return exists.ok() && !*exists;
}

}  // namespace tolvin::claude
