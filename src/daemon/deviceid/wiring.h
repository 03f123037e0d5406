// Wiring of the device identifier: the resolver on the run space's
// "device-id" file, resolved once when the daemon starts.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::deviceid {

// Provides deviceid::Resolver. Needs runspace::Handles and log::Logger; reads
// the override from config::DeviceConfig when supplied. Its start hook
// resolves once and never fails.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::deviceid
