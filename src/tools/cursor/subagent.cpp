// The summary of a finished Cursor subagent, from its own transcript.
#include <algorithm>
#include <limits>

#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/scan.h"
#include "json/json.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "tools/cursor/content.h"
#include "tools/cursor/transcripts.h"

namespace tolvin::cursor {
namespace {

struct SubagentStopPayload {
  std::string transcript_path;  // The parent session's.
  std::string task;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("transcript_path", &SubagentStopPayload::transcript_path),
                        json::Field("task", &SubagentStopPayload::task));
  }
};

// Cursor's own account of the run, decoded on its own: a member of an
// unexpected type there must not cost the transcript's facts.
struct SubagentAccount {
  std::string summary;
  std::int64_t message_count = 0;
  std::int64_t tool_call_count = 0;
  std::string agent_transcript_path;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("summary", &SubagentAccount::summary),
        json::Field("message_count", &SubagentAccount::message_count),
        json::Field("tool_call_count", &SubagentAccount::tool_call_count),
        json::Field("agent_transcript_path", &SubagentAccount::agent_transcript_path));
  }
};

struct SubagentMessage {
  json::RawValue content;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("content", &SubagentMessage::content));
  }
};

struct SubagentLine {
  std::string role;
  SubagentMessage message;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("role", &SubagentLine::role),
                        json::Field("message", &SubagentLine::message));
  }
};

// The text of a line's content; empty for content of any other shape.
ContentText LineContent(const SubagentLine& l) {
  return ReadContent(l.message.content.text()).value_or(ContentText{});
}

// `dir` as a glob pattern that matches only itself.
std::string GlobEscape(std::string_view dir) {
  std::string out;
  for (char c : dir) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The user query of the file's first line; empty when it has none.
std::string FirstUserQuery(const std::string& path) {
  std::string query;
  bool first = true;  // A first line too long to read is no other line's place.
  transform::ScanTranscriptHead(
      path,
      [&](std::string_view line) {
        SubagentLine l;
        if (first && json::Decode(line, &l).ok()) query = UnwrapUserQuery(LineContent(l).text);
        return true;
      },
      [&first] { first = false; });
  return query;
}

// The one subagent transcript beside `parent` that `task` started; nullopt
// for none, and for two: a guess would pin another run's facts on this one.
std::optional<std::string> FindTranscript(std::string_view parent, std::string_view task) {
  const std::string pattern =
      GlobEscape(filepath::Join(filepath::Dir(parent), "subagents")) + "/*.jsonl";
  Result<std::vector<std::filesystem::path>> candidates = osfs::GlobTranscripts(pattern);
  if (!candidates.ok()) return std::nullopt;
  const std::string want = NormalizeWhitespace(task);
  std::optional<std::string> found;
  for (const std::filesystem::path& c : *candidates) {
    const std::string query = FirstUserQuery(c.string());
    if (query.empty() || NormalizeWhitespace(query) != want) continue;
    if (found) return std::nullopt;
    found = c.string();
  }
  return found;
}

// nullopt for a file over the window: its head alone would undercount.
std::optional<transform::SubagentSummary> ReadTranscript(const std::string& path) {
  transform::SubagentSummary s{.transcript_path = path};
  const bool larger = transform::ScanTranscriptComplete(path, [&](std::string_view line) {
    SubagentLine l;
    if (!json::Decode(line, &l).ok() || l.role.empty()) return false;
    ++s.message_count;
    ContentText c = LineContent(l);
    s.tool_calls += c.tool_uses;
    if (l.role == "assistant" && !TrimWhite(c.text).empty()) s.final_message = std::move(c.text);
    return false;
  });
  if (larger) return std::nullopt;
  return s;
}

std::int32_t Count(std::int64_t n) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

// What Cursor says of the run itself, when it says anything.
std::optional<transform::SubagentSummary> PayloadAccount(std::string_view payload) {
  std::optional<SubagentAccount> a = adapterkit::Decode<SubagentAccount>(payload);
  if (!a) return std::nullopt;
  transform::SubagentSummary s{
      .final_message = std::move(a->summary),
      .message_count = Count(a->message_count),
      .tool_calls = Count(a->tool_call_count),
      .transcript_path = std::move(a->agent_transcript_path),
  };
  if (s.Empty()) return std::nullopt;
  return s;
}

}  // namespace

bool SubagentReader::EnrichesSubagent(std::string_view hook_event) const {
  return hook_event == "subagentStop";
}

std::optional<transform::SubagentSummary> SubagentReader::ResolveSubagent(
    const spool::Entry& entry) const {
  std::optional<SubagentStopPayload> p = adapterkit::Decode<SubagentStopPayload>(entry.payload);
  if (p && !p->transcript_path.empty() && !TrimWhite(p->task).empty()) {
    if (std::optional<std::string> path = FindTranscript(p->transcript_path, p->task)) {
      if (std::optional<transform::SubagentSummary> s = ReadTranscript(*path)) return s;
    }
  }
  return PayloadAccount(entry.payload);
}

}  // namespace tolvin::cursor
