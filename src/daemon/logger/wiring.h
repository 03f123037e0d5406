// Wiring of the daemon's logger.
#pragma once

#include "lifecycle/lifecycle.h"
#include "log/log.h"

namespace tolvin::logger {

// The name under which the launch supplies the durable log tee as a
// log::Writer.
inline constexpr char kLogDestination[] = "logDestination";
// The name under which the launch supplies a terminal as a log::Writer: every
// record is copied there as a text record (log::Logger::MirrorAsText).
inline constexpr char kLogTerminal[] = "logTerminal";

// Provides log::Logger: NewLogger with the level and format of the supplied
// config::LoggingConfig (an absent section fails as an invalid level), on the
// writer named kLogDestination when one was supplied, else standard output;
// mirrored as text to the writer named kLogTerminal when one was supplied.
void Wire(lifecycle::Container& c);

}  // namespace tolvin::logger
