// The final answer of a finished subagent, and the CLI version, both read
// from the session-events file a payload names.
#include <limits>
#include <map>
#include <set>

#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/scan.h"
#include "platform/filepath/filepath.h"
#include "tools/copilot/adapter.h"

namespace tolvin::copilot {
namespace {

using internal::EventLine;

struct SubagentStopPointer {
  std::string transcript_path;
  std::string agent_id;
  std::string agent_name;
  std::string response;
  std::int64_t timestamp = 0;  // Milliseconds since the epoch.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("transcriptPath", &SubagentStopPointer::transcript_path),
                        json::Field("agentId", &SubagentStopPointer::agent_id),
                        json::Field("agentName", &SubagentStopPointer::agent_name),
                        json::Field("response", &SubagentStopPointer::response),
                        json::Field("timestamp", &SubagentStopPointer::timestamp));
  }
};

struct LifecycleData {
  std::string tool_call_id;
  std::string agent_name;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("toolCallId", &LifecycleData::tool_call_id),
                        json::Field("agentName", &LifecycleData::agent_name));
  }
};

struct Completion {
  std::string id;
  std::int64_t unix_nano = 0;
};

// What one pass over the file saw of the subagents.
struct SubagentScan {
  bool matched = false;                       // A line carried the payload's agentId.
  std::map<std::string, std::string> answer;  // Last final answer by agent id.
  std::set<std::string> seen;                 // Run ids of lines naming the agent.
  std::vector<Completion> completions;
};

// The run a "subagent.started" or "subagent.completed" line stands for when
// it names `agent_name`; "" otherwise.
std::string LifecycleId(const EventLine& line, const std::string& agent_name) {
  if (agent_name.empty() || line.DataText().empty()) return "";
  if (line.type != "subagent.started" && line.type != "subagent.completed") return "";
  LifecycleData d;
  if (!json::Decode(line.DataText(), &d).ok() || d.agent_name != agent_name) return "";
  return line.agent_id.empty() ? d.tool_call_id : line.agent_id;
}

// Of several runs of one agent name, the one that completed nearest the stop
// (the earliest listed on a tie); only with a stop time.
std::optional<std::string> PickRun(const SubagentScan& scan, std::int64_t stop_ms) {
  if (scan.seen.empty()) return std::nullopt;
  if (scan.seen.size() == 1) return *scan.seen.begin();
  if (stop_ms <= 0 || stop_ms > std::numeric_limits<std::int64_t>::max() / 1'000'000) {
    return std::nullopt;
  }
  const std::int64_t stop = stop_ms * 1'000'000;
  std::optional<std::string> best;
  std::uint64_t best_gap = 0;
  for (const Completion& c : scan.completions) {
    if (c.unix_nano == 0) continue;
    const std::uint64_t gap = c.unix_nano > stop ? static_cast<std::uint64_t>(c.unix_nano) - stop
                                                 : static_cast<std::uint64_t>(stop) - c.unix_nano;
    if (!best || gap < best_gap) {
      best = c.id;
      best_gap = gap;
    }
  }
  return best;
}

// The answer when the file identifies the subagent (possibly empty).
std::optional<std::string> SearchAnswer(const SubagentStopPointer& p) {
  SubagentScan scan;
  const bool larger = transform::ScanTranscriptComplete(p.transcript_path, [&](std::string_view l) {
    EventLine line;
    if (!json::Decode(l, &line).ok()) return false;
    if (std::string id = LifecycleId(line, p.agent_name); !id.empty()) {
      scan.seen.insert(id);
      if (line.type == "subagent.completed") {
        scan.completions.push_back({id, tailer::OccurredUnixNano(line.timestamp)});
      }
    }
    if (!line.agent_id.empty()) {
      if (!p.agent_id.empty() && line.agent_id == p.agent_id) scan.matched = true;
      if (std::string answer = internal::FinalAnswer(line); !answer.empty()) {
        scan.answer[line.agent_id] = std::move(answer);
      }
    }
    return false;
  });
  // A cut file may hide a later answer or run: better none than a wrong one.
  if (larger) return std::nullopt;
  const auto answer_of = [&](const std::string& id) {
    auto it = scan.answer.find(id);
    return it == scan.answer.end() ? std::string() : it->second;
  };
  if (scan.matched) return answer_of(p.agent_id);
  if (std::optional<std::string> run = PickRun(scan, p.timestamp)) return answer_of(*run);
  return std::nullopt;
}

struct VersionPointer {
  std::string transcript_path_camel;
  std::string transcript_path;
  std::string session_id;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("transcriptPath", &VersionPointer::transcript_path_camel),
                        json::Field("transcript_path", &VersionPointer::transcript_path),
                        json::Field("sessionId", &VersionPointer::session_id));
  }
};

// A session id that names one directory entry: the payload's word must not
// lead the read anywhere else.
bool IsPlainName(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.size() > 255) return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

struct StartData {
  std::string copilot_version;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("copilotVersion", &StartData::copilot_version));
  }
};

}  // namespace

bool Adapter::EnrichesSubagent(std::string_view hook_event) const {
  return hook_event == "subagentStop";
}

std::optional<transform::SubagentSummary> Adapter::ResolveSubagent(
    const spool::Entry& entry) const {
  std::optional<SubagentStopPointer> p = adapterkit::Decode<SubagentStopPointer>(entry.payload);
  if (!p) return std::nullopt;
  std::optional<std::string> answer;
  if (!p->transcript_path.empty() && (!p->agent_id.empty() || !p->agent_name.empty())) {
    answer = SearchAnswer(*p);
  }
  if ((!answer || answer->empty()) && !p->response.empty()) answer = p->response;
  if (!answer) return std::nullopt;
  return transform::SubagentSummary{.final_message = std::move(*answer)};
}

std::optional<std::string> Adapter::ResolveToolVersion(const spool::Entry& entry) const {
  // The CLI's own word to its hook, when the session-events file (written
  // only at the end of a prompt run) names none.
  auto from_hook = [&entry]() -> std::optional<std::string> {
    if (entry.tool_version.empty()) return std::nullopt;
    return entry.tool_version;
  };
  std::optional<VersionPointer> p = adapterkit::Decode<VersionPointer>(entry.payload);
  if (!p) return from_hook();
  std::string path =
      p->transcript_path_camel.empty() ? p->transcript_path : p->transcript_path_camel;
  // The CLI names its session-events file only when the agent stops, but
  // writes it from the session's start: every other event finds it by the
  // session id.
  if (path.empty() && IsPlainName(p->session_id)) {
    Result<std::string> dir = ConfigDir();
    if (dir.ok()) path = filepath::Join({*dir, "session-state", p->session_id, "events.jsonl"});
  }
  if (path.empty()) return from_hook();
  std::string version;
  transform::ScanTranscriptHead(path, [&](std::string_view l) {
    EventLine line;
    if (!json::Decode(l, &line).ok() || line.type != "session.start") return false;
    StartData d;
    if (!json::Decode(line.DataText(), &d).ok() || d.copilot_version.empty()) return false;
    version = std::move(d.copilot_version);
    return true;
  });
  if (version.empty()) return from_hook();
  return version;
}

}  // namespace tolvin::copilot
