// Wiring of the delivery worker "egress": the routes and the primary-route
// selector, the heartbeat "egress" (stale after 90 s) and its wedge watch,
// and the supervised process whose every run drives a new delivery driver
// over the event store.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::routes {

// Needs the event store, the run space's handles, echo::EchoToggle, the
// health registry, the capture and local configuration sections and the
// logger; uses the wedge watchdog, delivery::RemoteRoute (the "veyl" route
// and the device token) and delivery::DiscardTest (privacy) when provided.
// Start hook: refuses an enabled capture.otlp_enabled, validates the primary
// route's sink, starts the worker. Stop hook: stops it within the stop
// deadline.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::routes
