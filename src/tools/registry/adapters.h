// The adapters of the registered tools (tools.h): daemon and command-line
// side, built for one program home and placement tier.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "intake/adapter/adapter.h"

namespace tolvin::registry {

struct RegisteredTool {
  // The tool's folder under src/tools/ (its fixtures live under
  // tests/tools/<folder>/).
  std::string_view folder;
  std::shared_ptr<const adapter::Tool> tool;
};

// One entry per registered tool that has an adapter, in catalog order.
std::vector<RegisteredTool> NewTools(const adapter::Setup& setup);

}  // namespace tolvin::registry
