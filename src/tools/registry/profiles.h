// The hook profiles of the registered tools (tools.h), by slug. Light: the
// hook process links this.
#pragma once

#include <span>
#include <string_view>

#include "tools/hookprofile/profile.h"

namespace tolvin::registry {

// Every registered tool's profile, in catalog order.
std::span<const hookprofile::HookProfile* const> HookProfiles();

// The profile of `slug`; nullptr for a tool not registered.
const hookprofile::HookProfile* FindHookProfile(std::string_view slug);

}  // namespace tolvin::registry
