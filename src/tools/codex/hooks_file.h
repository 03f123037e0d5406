// Codex's hooks file, hooks.json: {"hooks": {<event>: [<group>, ...]}},
// each group {"hooks": [<handler>, ...]} with any other members, each
// handler {"type": "command", "command": ..., "timeout": ...}. The edits
// that put this program's capture handler under every event and take it out
// again. Other parties' handlers keep their place, and a group that needs no
// change keeps its bytes. Internal to the adapter; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/word_list.h"
#include "tools/hooks/hooks.h"

namespace tolvin::codex::internal {

// The events wired, in wiring order; none takes a matcher.
inline constexpr WordList kHookEvents = {
    "SessionStart", "UserPromptSubmit", "PreToolUse",  "PermissionRequest", "PostToolUse",
    "Stop",         "PreCompact",       "PostCompact", "SubagentStart",     "SubagentStop",
    "Interrupt",    "SessionEnd",
};

// The seconds Codex gives our handler of `event`: 5, but 3 for SessionEnd
// and Interrupt, the most Codex allows those (it clamps a longer one and
// warns on every start).
int TimeoutFor(std::string_view event);

// The file with one handler of ours under each event, running `executable`
// (shell-quoted) with "hooks capture codex <event>": the first handler of
// ours in an event is replaced in place, later ones are dropped (and groups
// they leave empty), and an event without one gets a group of its own at
// the end. Handlers of ours under other events are taken out. Added: events
// that had none; Updated: events whose list changed; Removed: other events
// that held ours. `current` nullopt or blank is an empty object.
Result<hooks::Edit> MergeHooks(const std::optional<std::string>& current,
                               std::string_view executable);

// The file with every handler of ours taken out; groups, events and "hooks"
// left empty are dropped. Removed: the events that held ours.
Result<hooks::Edit> UnmergeHooks(const std::optional<std::string>& current);

// Whether any event still holds a group. `current` nullopt is false.
Result<bool> HooksRemain(const std::optional<std::string>& current);

}  // namespace tolvin::codex::internal
