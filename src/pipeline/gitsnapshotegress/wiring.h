// Wiring of change-delta events ("gitsnapshotegressfx"): the Emitter over
// the event store, behind the scrubbing appender, handed to the git-snapshot
// capturer.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::gitsnapshotegress {

// Provides gitsnapshotegress::Emitter. Needs the event store, the device
// resolver (asked at every emit), the build version, run mode, install
// tier and redactapply::ScrubberSource. Sets it as the emitter of the
// gitsnapshot::Capturer when the container provides one.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::gitsnapshotegress
