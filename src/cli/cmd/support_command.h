// `support`: registered on the tree from its own unit.
#pragma once

#include "base/context.h"
#include "base/status.h"

namespace CLI {
class App;
}

namespace tolvin::cmd {

// Adds `support` to `app`; its action stores its outcome in `result`. `app`,
// `ctx` and `result` must outlive the parse.
void RegisterSupportCommand(CLI::App& app, const Context& ctx, Status& result);

}  // namespace tolvin::cmd
