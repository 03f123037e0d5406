// The line parser of Codex rollouts: the JSONL transcript Codex writes for
// each session. It reports what the hooks do not carry: token usage per model
// call, the outcome of each command the agent ran, the subagents it spawned
// and the skills it used, and, when a followed rollout goes idle with its
// last turn unfinished, that turn as incomplete.
//
// Stateless: everything carried from line to line is in the rolling context,
// so one parser serves every rollout from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "intake/tailer/parser.h"

namespace tolvin::codex {

namespace v1 = ::tolvin::eventpb::v1;

// Rolling-context keys; all values are text, absent reads as empty.
inline constexpr std::string_view kTurnIdKey = "turn_id";
inline constexpr std::string_view kTurnOpenKey = "turn_open";  // "1" while a turn runs.
inline constexpr std::string_view kModelKey = "model";
inline constexpr std::string_view kEffortKey = "effort";
// The session's own id when the rollout is a subagent's.
inline constexpr std::string_view kAgentIdKey = "agent_id";
inline constexpr std::string_view kMetaSeenKey = "meta_seen";
// A forked subagent's rollout starts with a copy of its parent's history:
// lines whose ordinal is below this decimal bound are that copy.
inline constexpr std::string_view kReplayUntilKey = "replay_until";
// The last total usage reported, "in/cached/out/reasoning/total": Codex
// repeats a token_count with unchanged totals, which counts once.
inline constexpr std::string_view kLastTotalKey = "last_total";

class RolloutParser final : public tailer::Parser, public tailer::Finalizer {
 public:
  // By line type ("type"; others give nothing):
  //   - "session_meta": the first one marks a subagent's rollout (a "source"
  //     object with a "subagent" member) and its replayed history;
  //   - "turn_context", event_msg "task_started", "task_complete" and
  //     "turn_aborted": the turn, its model and reasoning effort;
  //   - event_msg "token_count": TOKEN_USAGE_REPORTED of its last usage,
  //     unkeyed, unless its total repeats the last one;
  //   - event_msg "item_completed": a command's TOOL_USE_ENRICHED keyed
  //     "<id>:enriched"; a spawn's SUBAGENT_METRICS keyed
  //     "<call id>:subagent:<thread id>" per spawned thread. Item members are
  //     read in snake_case and camelCase (current Codex writes the latter);
  //     the snake_case one wins when both are present;
  //   - "response_item": the skills of tools/codex/skills.h.
  // A subagent's emissions carry its id as the agent id.
  // Error: "codex: decode rollout line: ..." for a line or payload that does
  // not decode into the members its type needs.
  Result<tailer::ParseResult> Parse(std::string_view line,
                                    const tailer::RollingContext& context) const override;

  // An open turn: one unkeyed TOKEN_USAGE_REPORTED without usage, marked
  // degraded with TAIL_INCOMPLETE. Nothing otherwise.
  std::vector<tailer::Emission> Finalize(const tailer::RollingContext& context) const override;

  const tailer::Finalizer* finalizer() const override { return this; }
};

}  // namespace tolvin::codex
