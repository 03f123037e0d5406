// The Claude Code adapter (slug "claude-code"): classification of Claude
// Code hook event names into event kinds and the mapping of their payloads,
// the tool-call events included. Claude Code passes each event's JSON payload
// on standard input; the hook stores it unchanged, so everything a completed
// tool call says about file contents comes from its "tool_response".
//
// Stateless; one adapter serves every thread at once.
#pragma once

#include <string_view>

#include "intake/transform/records.h"

namespace tolvin::claude {

namespace v1 = ::tolvin::egress::v1;

inline constexpr std::string_view kSlug = "claude-code";

class Adapter : public transform::Adapter {
 public:
  // Exact, case-sensitive names: SessionStart, SessionEnd, UserPromptSubmit,
  // PreToolUse, PostToolUse, Stop, SubagentStart, SubagentStop, PreCompact
  // (severity 9) and PostToolUseFailure (17).
  transform::Classification Classify(std::string_view hook_event) const override;
  // Never fails: undecodable payloads and unmapped kinds give degraded
  // mappings.
  Result<transform::Mapping> Map(const transform::Input& input, v1::EventName name) const override;
  std::string_view slug() const override { return kSlug; }
};

// The tool type of a native tool name: "mcp", "search", "file_read",
// "file_edit", "command" or "function".
std::string_view ToolType(std::string_view tool_name);

}  // namespace tolvin::claude
