// Wiring of the control-plane client and the device identity: provides
// cloud::Client (the `cloud` section, its time-out), cloud::Service (the
// identity over TOLVIN_CLOUD_TOKEN read once, the configured work e-mail,
// the managed file and the run space's identity file; the client's token
// source) and delivery::RemoteRoute (the "veyl" route's log sink and the
// token that makes it primary). Start hook: loads the identity and logs
// whether the device is enrolled.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::cloud {

void Wire(lifecycle::Container& c);

}  // namespace tolvin::cloud
