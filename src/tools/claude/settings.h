// Claude Code's hook settings document: the events this program hooks and
// the edits that put its capture groups into a settings document and take
// them out again. Internal to the adapter; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "tools/hooks/hooks.h"

namespace tolvin::claude::internal {

struct HookEvent {
  std::string_view name;
  bool matcher;  // The group matches every tool ("matcher": "*").
};

// In wiring order.
inline constexpr HookEvent kHookEvents[] = {
    {"SessionStart", false},  {"UserPromptSubmit", false}, {"SessionEnd", false},
    {"PreToolUse", true},     {"PostToolUse", true},       {"PostToolUseFailure", true},
    {"SubagentStart", false}, {"SubagentStop", false},     {"Stop", false},
    {"PreCompact", false},
};

// The document with one capture group per event, whose one handler is the
// capture command line of `executable` (shell-quoted), last in each event's
// list; this program's handlers under other events are taken out. Other
// members, groups and handlers keep their place. Added: events that had no
// own group; Updated: events whose own groups were not exactly the new one
// (an own group in the exec form among them); Removed: other events that
// held own handlers. `current` nullopt or blank is an empty document.
Result<hooks::Edit> Merge(const std::optional<std::string>& current, std::string_view executable);

// The document with this program's handlers taken out of every event;
// groups, events and "hooks" left empty are dropped. Removed: the events
// that held own handlers.
Result<hooks::Edit> Unmerge(const std::optional<std::string>& current);

}  // namespace tolvin::claude::internal
