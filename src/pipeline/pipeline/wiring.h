// Wiring of the daemon's pipeline ("pipelinefx"): its two central workers,
// "ingest" (spool to store) and "egress" (store to the delivery routes),
// with their heartbeats, wedge watches and supervisors; the delivery routes
// "local" and "veyl" and the choice of the primary one; and what the
// pipeline shares with other roads: the scrubber source and the spool drop
// counter.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::pipeline {

// Provides pipeline::ScrubberSource (built at once from the current policy:
// a failed build fails the daemon's assembly) and
// redactapply::ScrubberSource. Needs the run space, the event store, the
// policy, the echo switch, the device resolver, the health registry, the
// capture, process and local sections, the build version, run mode, install
// tier and logger; uses, when provided, the wedge watchdog, the tool catalog
// and version cache, delivery::RemoteRoute (the "veyl" route and the device
// token) and the ingest loop's optional roles.
//
// Start hook: refuses an enabled capture.otlp_enabled, validates the primary
// route's sink, then starts "ingest" and "egress". Stop hook: cancels both,
// then waits for each within the stop deadline.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::pipeline
