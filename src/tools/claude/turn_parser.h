// The line parser of Claude Code transcripts: token usage of assistant
// messages and the skills the main thread's turns are attributed to. It
// serves both the main session transcript (whose own lines are not sidechain
// lines) and subagent transcripts (all sidechain lines); the rolling context
// tells them apart.
//
// Stateless: everything carried from line to line is in the rolling
// context, so one parser serves every transcript from any thread.
#pragma once

#include <string_view>

#include "intake/tailer/parser.h"

namespace tolvin::claude {

namespace v1 = ::tolvin::eventpb::v1;

// Rolling-context keys.
inline constexpr std::string_view kTurnKey = "claude.turn";         // Main-thread promptId.
inline constexpr std::string_view kSkillKey = "claude.skill.attr";  // Skill last attributed.
inline constexpr std::string_view kMainKey = "claude.main.v2";      // "1": a main transcript.
inline constexpr std::string_view kSidechainTurnKey = "claude.sidechain.turn";
// The assistant message whose usage was last reported, and the highest value
// reported for each of its counters ("input,output,cache read,cache write,
// 5m,1h"): a message written as several lines is counted once.
inline constexpr std::string_view kMessageKey = "claude.message";
inline constexpr std::string_view kMessageUsageKey = "claude.message.usage";

class TurnParser final : public tailer::Parser {
 public:
  // Emissions in the order token usage, skill:
  //   - an assistant line with usage gives TOKEN_USAGE_REPORTED keyed by its
  //     "uuid". Lines sharing "message"."id" are one message: the first
  //     reports its usage, each later one only how far each counter rose
  //     above its highest value so far, so the message's reports sum to each
  //     counter's highest value, repeats report nothing and no count is ever
  //     negative (a counter that falls keeps its highest). Sidechain lines in
  //     a main transcript and "<synthetic>" placeholder lines give nothing;
  //   - a main-thread assistant line attributed to a skill other than the
  //     one before it gives SKILL_INVOKED keyed "<uuid>:skill".
  // Error: "claude: decode transcript line: ..." for a line that is no JSON
  // object of the expected shape.
  Result<tailer::ParseResult> Parse(std::string_view line,
                                    const tailer::RollingContext& context) const override;
};

}  // namespace tolvin::claude
