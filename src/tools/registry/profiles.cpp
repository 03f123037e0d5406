#include "tools/registry/profiles.h"

#include "tools/registry/tools.h"

#define TOLVIN_DECLARE_PROFILE(folder, kind)                    \
  namespace tolvin::folder {                                    \
  extern const ::tolvin::hookprofile::HookProfile kHookProfile; \
  }
TOLVIN_TOOLS(TOLVIN_DECLARE_PROFILE)
#undef TOLVIN_DECLARE_PROFILE

namespace tolvin::registry {
namespace {

#define TOLVIN_PROFILE_ADDRESS(folder, kind) &::tolvin::folder::kHookProfile,
constinit const hookprofile::HookProfile* const kProfiles[] = {
    TOLVIN_TOOLS(TOLVIN_PROFILE_ADDRESS)};
#undef TOLVIN_PROFILE_ADDRESS

}  // namespace

std::span<const hookprofile::HookProfile* const> HookProfiles() { return kProfiles; }

const hookprofile::HookProfile* FindHookProfile(std::string_view slug) {
  for (const hookprofile::HookProfile* p : kProfiles) {
    if (p->slug == slug) return p;
  }
  return nullptr;
}

}  // namespace tolvin::registry
