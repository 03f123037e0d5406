// The line parser of VS Code's two files per chat session, told apart line
// by line by shape:
//   - the chat-session file (chatSessions/<id>.jsonl), an operation log: a
//     line with "kind" is a snapshot (0) of the whole session, a set (1) of
//     one value at the path "k", or a push (2) of elements onto the array at
//     "k" from index "i". From it come the selected model and reasoning
//     effort, a TOKEN_USAGE_REPORTED per chat request keyed
//     "<session id>:<request index>" and a USER_PROMPT_ENRICHED per newly
//     submitted request with attached files keyed "chips:<request id>";
//   - the agent transcript (GitHub.copilot-chat/transcripts/<id>.jsonl), one
//     event per line with a "type": the assistant text of each agent turn
//     becomes AGENT_TURN_ENRICHED keyed by its turn end line's "id".
//
// Stateless: everything carried from line to line is in the rolling
// context (keys "vscode.*"), so one parser serves every file from any
// thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "intake/tailer/parser.h"

namespace tolvin::vscode {

namespace v1 = ::tolvin::eventpb::v1;

// The most assistant text one agent turn keeps, in bytes.
inline constexpr std::size_t kMaxTurnText = 262144;

// Rolling-context keys of the open agent turn.
inline constexpr std::string_view kTurnIdKey = "vscode.turn.id";
inline constexpr std::string_view kTurnTextKey = "vscode.turn.text";
inline constexpr std::string_view kTurnCutKey = "vscode.turn.trunc";

class ChatParser final : public tailer::Parser, public tailer::Finalizer, public tailer::Reseeder {
 public:
  // Usage of a request is released when its prompt count can be trusted:
  // at once for a settled request once a model has been selected (until
  // then it is parked), when a pending request settles, or when a count is
  // set for a request that is not pending. Errors, with the context as it
  // was: "vscode: decode ..." for a line, or a value at a path this parser
  // reads, of the wrong shape. Unknown kinds, paths and types are no error.
  Result<tailer::ParseResult> Parse(std::string_view line,
                                    const tailer::RollingContext& context) const override;

  // Parked usage (complete), then usage still live (TAIL_INCOMPLETE), in
  // request order, then the text of an agent turn whose end never came
  // (TAIL_INCOMPLETE).
  std::vector<tailer::Emission> Finalize(const tailer::RollingContext& context) const override;

  // A context that knows only the session and that the states of the
  // requests before it are unknown; empty for an empty session id.
  tailer::RollingContext Reseed(std::string_view session_id) const override;

  const tailer::Finalizer* finalizer() const override { return this; }
  const tailer::Reseeder* reseeder() const override { return this; }
};

}  // namespace tolvin::vscode
