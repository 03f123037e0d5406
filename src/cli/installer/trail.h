// The install trail: one JSON line per `install` (user tier) and per
// `uninstall`, appended to "<home>/logs/install.log" whether the run
// succeeded or not, so that a support bundle shows what was placed, wired
// and removed and why a run failed. The file is created 0600 and only ever
// appended to. A trail that cannot be written never changes the outcome of
// the command: the fallback writer (the command's standard error) is then
// told so in a sentence. Records carry paths, counts and errors, never a
// token.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "cli/installer/installer.h"
#include "log/log.h"
#include "tools/catalog/catalog.h"

namespace tolvin::installer {

// The events of the trail.
inline constexpr std::string_view kEventInstall = "install";
inline constexpr std::string_view kEventUninstall = "uninstall";

// Appends one record: "time" (local RFC 3339), "level" ("INFO", or "ERROR"
// with an error), "msg" ("<event> ok" / "<event> failed"), then "event",
// "home", "service", "tools_added", "tools_updated", "tools_removed",
// "tools_failed" (summed over `rows`), for an install "binary", "link",
// "on_path", "config", then "service_label" when set, "removed_count" and
// "removed" when anything was removed, and "error" last when `err` is not
// OK or a tool failed ("N tool(s) failed to wire"; such a record reads
// "<event> failed" too). Writes to OpenInstallLog(home); when that fails,
// writes "tolvin: this <event> is not recorded in <file>: <cause>" to
// `fallback` instead. An uninstall that removed nothing, of a home that is
// not a directory (none was ever installed), records nothing and creates
// nothing.
void RecordInstallTrail(std::string_view event, std::string_view home,
                        const std::vector<catalog::ProvisionReport>& rows, const Status& err,
                        const InstallReport& report, std::shared_ptr<log::Writer> fallback,
                        Clock& clock = Clock::Real());

// A writer appending to "<home>/logs/install.log" (the logs directory made
// private first), closed when the last reference dies; the error when the
// home is empty or invalid or the file cannot be opened safely. As the
// trail is also written by root (a refused install, an uninstall), the
// directory and the file are opened without following links, and a file
// that is not a regular file with one link, owned by the caller or by the
// owner of the logs directory, is not written.
Result<std::shared_ptr<log::Writer>> OpenInstallLog(std::string_view home);

// `home`, or appinfo::RunspaceHome when empty: where an uninstall records.
std::string TrailHome(std::string_view home, const EnvLookup& env = appinfo::ProcessEnv);

}  // namespace tolvin::installer
