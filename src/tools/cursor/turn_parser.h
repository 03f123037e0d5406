// The line parser of Cursor's agent transcripts: a prompt event for every
// user message and a completed-turn event, with the last assistant text,
// when the turn ends. Cursor's transcripts carry no times, no token usage
// and no message ids, so neither do these events: the follower keys them by
// line and stamps them with the time it saw them.
//
// Stateless: everything carried from line to line is in the rolling
// context, so one parser serves every transcript from any thread.
#pragma once

#include <string_view>

#include "intake/tailer/parser.h"

namespace tolvin::cursor {

namespace v1 = ::tolvin::eventpb::v1;

// Rolling-context keys.
inline constexpr std::string_view kTurnOpenKey = "turn_open";            // "1": an assistant spoke.
inline constexpr std::string_view kAssistantTextKey = "assistant_text";  // Its last text.

class TurnParser final : public tailer::Parser, public tailer::Finalizer {
 public:
  // By the line's "type" and "role":
  //   - "turn_ended" (any role): AGENT_TURN_COMPLETED when a turn is open,
  //     its "status" in the turn's status unless "success"; the turn closes;
  //   - "user": the open turn's AGENT_TURN_COMPLETED, then
  //     USER_PROMPT_SUBMITTED with the text inside "<user_query>", else the
  //     text without its "<timestamp>" element, trimmed (no body when
  //     blank). A line without "<user_query>" holding only tagged context
  //     blocks is Cursor's own context: no prompt. The turn closes;
  //   - "assistant": the turn opens, and a non-empty text becomes its text;
  //   - any other role: nothing.
  // Emissions carry GenAi.operation_name "chat" and nothing else of
  // identity. Error: "cursor: decode transcript line: ..." for a line that
  // is no JSON object of that shape; the context then stays as it was.
  Result<tailer::ParseResult> Parse(std::string_view line,
                                    const tailer::RollingContext& context) const override;

  // An open turn of a transcript gone idle: its AGENT_TURN_COMPLETED marked
  // degraded with TAIL_INCOMPLETE.
  std::vector<tailer::Emission> Finalize(const tailer::RollingContext& context) const override;

  const tailer::Finalizer* finalizer() const override { return this; }
};

}  // namespace tolvin::cursor
