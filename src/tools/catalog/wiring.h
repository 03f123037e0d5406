// Wiring of the tool catalog ("catalogfx"): the tools the daemon knows, in
// catalog order, and the cache of their last known versions.
#pragma once

#include <memory>

#include "intake/adapter/adapter.h"
#include "intake/transform/records.h"
#include "lifecycle/lifecycle.h"

namespace tolvin::catalog {

// A tool known only by its event classification and mapping: it resolves no
// version, reports itself not installed and cannot install or remove its
// hooks. It stands in for a tool whose full adapter is not part of this
// build, so that its captured events still reach the store.
std::shared_ptr<const adapter::Tool> MappingOnly(std::shared_ptr<const transform::Adapter> mapping);

// Provides catalog::Catalog (Claude Code) and toolversion::Cache.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::catalog
