#include "tools/vscode/locators.h"

#include <filesystem>

#include "base/sha256.h"
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/scan.h"
#include "json/json.h"

namespace tolvin::vscode {
namespace {

struct LocatorPayload {
  std::string session_id;
  std::string session_id_own;  // "sessionId": VS Code's own route.
  std::string transcript_path;
  std::string tool_use_id;
  std::string agent_id;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("session_id", &LocatorPayload::session_id),
                        json::Field("sessionId", &LocatorPayload::session_id_own),
                        json::Field("transcript_path", &LocatorPayload::transcript_path),
                        json::Field("tool_use_id", &LocatorPayload::tool_use_id),
                        json::Field("agent_id", &LocatorPayload::agent_id));
  }
  const std::string& Session() const { return session_id.empty() ? session_id_own : session_id; }
};

struct WindowLine {
  std::string type;
  json::RawValue data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &WindowLine::type),
                        json::Field("data", &WindowLine::data));
  }
};

struct ExecData {
  std::string tool_call_id;
  std::string tool_name;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("toolCallId", &ExecData::tool_call_id),
                        json::Field("toolName", &ExecData::tool_name));
  }
};

struct AssistantData {
  std::string content;
  std::vector<json::RawValue> tool_requests;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("content", &AssistantData::content),
                        json::Field("toolRequests", &AssistantData::tool_requests));
  }
};

// One subagent's window in a scan of the parent's agent transcript.
struct SubagentWindow {
  std::string agent_id = {};
  bool started = false;
  bool closed = false;
  std::string last_text = {};
  bool asked_no_tools = false;
  bool turn_ended = false;
  // A line inside the window was too long to read: what it said is unknown.
  bool unseen = false;

  void Skipped() {
    if (started && !closed) unseen = true;
  }

  // True stops the scan.
  bool Observe(std::string_view line) {
    WindowLine l;
    if (!json::Decode(line, &l).ok()) return false;
    if (l.type == "tool.execution_start") {
      ExecData d;
      if (json::Decode(l.data.text(), &d).ok() && d.tool_call_id == agent_id &&
          (d.tool_name == "runSubagent" || d.tool_name == "execution_subagent")) {
        started = true;
      }
      return false;
    }
    if (!started) return false;
    if (l.type == "tool.execution_complete") {
      ExecData d;
      if (json::Decode(l.data.text(), &d).ok() && d.tool_call_id == agent_id) {
        closed = true;
        return true;
      }
    } else if (l.type == "assistant.message") {
      AssistantData d;
      if (!json::Decode(l.data.text(), &d).ok()) return false;
      if (!d.content.empty()) last_text = d.content;
      asked_no_tools = d.tool_requests.empty();
      turn_ended = false;
    } else if (l.type == "assistant.turn_end") {
      turn_ended = true;
    }
    return false;
  }
};

}  // namespace

std::vector<adapter::Pointer> LocateChatSession(const spool::Entry& entry) {
  std::optional<LocatorPayload> p = adapterkit::Decode<LocatorPayload>(entry.payload);
  if (!p || p->transcript_path.empty()) return {};
  const std::filesystem::path transcript(p->transcript_path);
  const std::filesystem::path dir = transcript.parent_path();
  const std::filesystem::path chat_dir = dir.parent_path();
  if (dir.filename() != "transcripts" || chat_dir.filename() != "GitHub.copilot-chat") return {};
  const std::filesystem::path session =
      chat_dir.parent_path() / "chatSessions" / transcript.filename();
  return {adapter::Pointer{.session_id = p->Session(), .path = session.string()}};
}

std::string FiringIdentity(const spool::Entry& entry) {
  std::string id = entry.event;
  id.push_back('\0');
  std::optional<LocatorPayload> p = adapterkit::Decode<LocatorPayload>(entry.payload);
  if (p && !p->tool_use_id.empty()) {
    id += p->Session();
    id.push_back('\0');
    id += p->tool_use_id;
    return id;
  }
  id += Sha256Hex(entry.payload);
  return id;
}

std::optional<transform::SubagentSummary> FinalSubagentMessage(const spool::Entry& entry) {
  std::optional<LocatorPayload> p = adapterkit::Decode<LocatorPayload>(entry.payload);
  if (!p || p->transcript_path.empty() || p->agent_id.empty()) return std::nullopt;
  SubagentWindow w{.agent_id = p->agent_id};
  const bool whole = transform::ScanTranscriptHead(
      p->transcript_path, [&w](std::string_view line) { return w.Observe(line); },
      [&w] { w.Skipped(); });
  const bool settled = w.started && whole && w.asked_no_tools && w.turn_ended;
  if (w.unseen || (!w.closed && !settled)) return std::nullopt;
  return transform::SubagentSummary{.final_message = w.last_text};
}

}  // namespace tolvin::vscode
