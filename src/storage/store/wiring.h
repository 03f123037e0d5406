// Wiring of the event store: built on the run space's store directory with
// the configured caps, opened by its start hook and closed by its stop hook.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::store {

// Provides store::Store. Needs runspace::Handles and a log::Logger; reads
// its Configuration (the configuration's store section) when supplied, the
// store's fallbacks otherwise.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::store
