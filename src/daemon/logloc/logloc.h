// Where the log files lie: the private "logs" directory of the home.
// Plain functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::logloc {

// The durable daemon log.
inline constexpr std::string_view kDaemonLog = "daemon.log";
// The install trail.
inline constexpr std::string_view kInstallLog = "install.log";
// Failures of hook processes.
inline constexpr std::string_view kHookErrorsLog = "hook-errors.log";

// Creates "<home>/logs" as a private directory (0700) and returns it. An empty
// home fails with "logloc: empty tolvin home"; a home appinfo::ValidateHome
// refuses fails with its error unchanged; a logs directory that grants group
// or other access is refused ("logloc: osfs: ... has mode 0755 ...").
Result<std::string> Ensure(std::string_view home);

// The file `name` in the logs directory of `home`; empty for an empty home.
std::string FileIn(std::string_view home, std::string_view name);

}  // namespace tolvin::logloc
