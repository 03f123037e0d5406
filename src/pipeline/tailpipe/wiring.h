// Wiring of the transcript tailer ("tailerfx"): the tailer with the
// transcript sink behind it, its hold and discard tests and its heartbeat
// "tailer"; the ingest loop's means to register transcripts with it; and the
// supervised worker "tailer" under the wedge watch of the same name.
#pragma once

#include "lifecycle/lifecycle.h"

namespace tolvin::tailpipe {

// Provides tailer::Tailer and the ingest observer "transcripts". Needs the tailer
// section, the event store, the policy, the device resolver, the health
// registry, the build version, run mode, install tier and logger; uses, when
// provided, the tool catalog (without one no transcript has a parser), the
// scrubber source (without one every event is stored without its body),
// delivery::RemoteRoute (the device token of the hold test) and the wedge
// watchdog. Start hook: starts the worker; stop hook: cancels it and waits
// within the stop deadline.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::tailpipe
