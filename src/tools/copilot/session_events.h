// The Copilot CLI's session-events file: one JSON object per line for
// everything that happens in a session ("type", "id", "timestamp",
// "agentId" on lines a subagent wrote, and the type's own "data"). Its line
// parser for the transcript tailer, and the line record the adapter's other
// readers of the file share.
//
// Stateless: what is carried from line to line is in the rolling context, so
// one parser serves every session from any thread.
#pragma once

#include <string>
#include <string_view>

#include "intake/tailer/parser.h"
#include "json/json.h"

namespace tolvin::copilot {

namespace v1 = ::tolvin::eventpb::v1;

// Rolling-context key: the reasoning effort the main agent selected last.
inline constexpr std::string_view kEffortKey = "effort";

class EventsParser final : public tailer::Parser {
 public:
  // By the line's "type":
  //   - "session.start", "session.resume", "session.model_change" of the main
  //     agent set the effort from "data"."reasoningEffort" (an empty one
  //     clears it); no emission;
  //   - "assistant.message" of the main agent with phase "final_answer" and
  //     content gives AGENT_TURN_ENRICHED keyed by "messageId": turn id,
  //     model, effort and the answer as the output message; in a user's
  //     turn ("interactionId", else the "turnId") none of whose messages
  //     carries a phase, the last one with content gives it instead: it
  //     waits in the context until an "assistant.turn_end" follows it
  //     without its having asked for tools, or the main agent's next
  //     "user.message" or the "session.shutdown" comes;
  //   - "session.shutdown" gives TOKEN_USAGE_REPORTED per model of
  //     "modelMetrics", in byte order of the names, keyed "<id>:<model>";
  //   - "skill.invoked" naming a skill gives SKILL_INVOKED keyed by "id",
  //     with the skill's name, path and content.
  // Each emission carries the line's time. Error: "copilot: decode session
  // event: ..." for a line, or a "data" a type reads, that does not decode.
  Result<tailer::ParseResult> Parse(std::string_view line,
                                    const tailer::RollingContext& context) const override;
};

namespace internal {

// A line of the session-events file; empty members were absent.
struct EventLine {
  std::string type;
  std::string id;
  std::string timestamp;
  std::string agent_id;
  json::RawValue data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &EventLine::type), json::Field("id", &EventLine::id),
                        json::Field("timestamp", &EventLine::timestamp),
                        json::Field("agentId", &EventLine::agent_id),
                        json::Field("data", &EventLine::data));
  }
  // "data" as text; "" when absent or null.
  std::string_view DataText() const;
};

// The content of an assistant message's data when it is a final answer
// (phase "final_answer", non-empty content); "" otherwise.
std::string FinalAnswer(const EventLine& line);

}  // namespace internal
}  // namespace tolvin::copilot
