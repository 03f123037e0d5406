// Claude Code's hook profile: what the hook process and the scrub modules
// know of Claude Code's payloads (see tools/hookprofile/profile.h).
#pragma once

#include <string_view>

#include "tools/hookprofile/profile.h"

namespace tolvin::claude {

inline constexpr std::string_view kSlug = "claude-code";

// "PostToolUse" carries tool output; its Write, Edit, MultiEdit or
// NotebookEdit names the edited file in its input or, failing that, its
// response. Skills: /etc/claude-code/.claude/skills, then ~/.claude/skills,
// then <project>/.claude/skills.
extern const hookprofile::HookProfile kHookProfile;

}  // namespace tolvin::claude
