// What the ingest loop asks of a VS Code spool entry before it is mapped:
// the chat-session file to follow beside the agent transcript, the identity
// of a hook firing whatever route it came by, and the last answer of a
// finished subagent. Each works on the entry alone and reads at most the
// agent transcript the payload names.
//
// VS Code's own hook route names the session "sessionId"; its copies through
// the Copilot CLI's hook files name it "session_id". Both are read, the
// latter first, so that the two copies of one firing agree.
//
// Stateless; any thread may call them at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/adapter/adapter.h"
#include "intake/transform/records.h"
#include "storage/spool/spool.h"

namespace tolvin::vscode {

// The chat-session file of the agent transcript the payload names: a
// transcript <ws>/GitHub.copilot-chat/transcripts/<name> (both directory
// names exact) gives <ws>/chatSessions/<name>, whether or not it exists yet,
// with the payload's session id (even empty). Nothing for any other path, an
// empty "transcript_path" or an undecodable payload.
std::vector<adapter::Pointer> LocateChatSession(const spool::Entry& entry);

// The event name, NUL, the session id, NUL and "tool_use_id" when the payload
// has a non-empty "tool_use_id"; otherwise the event name, NUL and the
// lower-case hex SHA-256 of the payload bytes as spooled (a byte-order mark
// included). Never empty.
std::string FiringIdentity(const spool::Entry& entry);

// The last non-empty assistant text inside the subagent's window of the
// agent transcript (only `final_message` set, empty when there was none):
// the window opens at the "tool.execution_start" of the "agent_id" call
// whose "toolName" is "runSubagent" or "execution_subagent" and closes at the
// call's "tool.execution_complete". Resolved when the window closed within
// the transcript's head (transform::ScanTranscriptHead: lines over 1 MiB are
// read over), or, in a file the head scan read to its end, when it opened
// and its last assistant message asked for no tools and was followed by a
// turn end.
// nullopt otherwise, and when "transcript_path" or "agent_id" is empty or the
// transcript cannot be read.
std::optional<transform::SubagentSummary> FinalSubagentMessage(const spool::Entry& entry);

// Adapter capabilities over the functions above; the adapter keeps one as a
// member and hands it out from its accessors.
class Locators final : public adapter::TranscriptLocator,
                       public adapter::RouteIdentifier,
                       public adapter::SubagentEnricher {
 public:
  std::vector<adapter::Pointer> LocateTranscripts(const spool::Entry& entry) const override {
    return LocateChatSession(entry);
  }
  std::string RouteIdentity(const spool::Entry& entry) const override {
    return FiringIdentity(entry);
  }
  // Exactly "SubagentStop".
  bool EnrichesSubagent(std::string_view hook_event) const override {
    return hook_event == "SubagentStop";
  }
  std::optional<transform::SubagentSummary> ResolveSubagent(
      const spool::Entry& entry) const override {
    return FinalSubagentMessage(entry);
  }
};

}  // namespace tolvin::vscode
