#include "tools/registry/adapters.h"

#include "tools/registry/tools.h"

#define TOLVIN_DECLARE_NEW_TOOL_kAdapter(folder)                                           \
  namespace tolvin::folder {                                                               \
  std::shared_ptr<const ::tolvin::adapter::Tool> NewTool(const ::tolvin::adapter::Setup&); \
  }
#define TOLVIN_DECLARE_NEW_TOOL_kProfileOnly(folder)
#define TOLVIN_DECLARE_NEW_TOOL(folder, kind) TOLVIN_DECLARE_NEW_TOOL_##kind(folder)
TOLVIN_TOOLS(TOLVIN_DECLARE_NEW_TOOL)

namespace tolvin::registry {

std::vector<RegisteredTool> NewTools(const adapter::Setup& setup) {
  std::vector<RegisteredTool> out;
#define TOLVIN_NEW_TOOL_kAdapter(folder) out.push_back({#folder, ::tolvin::folder::NewTool(setup)});
#define TOLVIN_NEW_TOOL_kProfileOnly(folder)
#define TOLVIN_NEW_TOOL(folder, kind) TOLVIN_NEW_TOOL_##kind(folder)
  TOLVIN_TOOLS(TOLVIN_NEW_TOOL)
  return out;
}

}  // namespace tolvin::registry
