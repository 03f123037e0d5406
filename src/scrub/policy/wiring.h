// Wiring of the organisation policy: builds the daemon's Provider and SnapshotStore
// at start-up and aligns the effective privacy marker with the policy in the
// daemon's second start hook (after the run space's).
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::policy {

// Provides policy::Provider and policy::SnapshotStore. Needs runspace::Handles. At
// construction: loads policy.json (an unreadable or malformed file fails the
// daemon's construction), merges it over the floor, sets the user privacy bit
// from the "privacy" intent marker, and counts a persisted organisation
// policy as synced now. Asks for the Provider at Build so the hook exists.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::policy
