// The `hooks` group: place, remove and inspect the capture hooks in the
// coding tools' own configuration, at the user tier (each tool's per-user
// files, wired with the home's installed binary) or the system tier (the
// tools' root-owned files under /etc). One tier at a time: both would
// capture every event twice, so the tier in force is recorded by its
// placement marker and the other tier is refused while that exists.
//
// User-tier commands refuse relative homes and tool directories before they
// write anything and, run as root on a home another user owns, wire and
// unwire as that user. Collaborators are reached through the operation slots
// (ops.h). Results go
// to `out`, warnings to `err`; refusals and failures are errors carrying
// exit code 1. Runs on the command's single thread.
#pragma once

#include <cstdio>
#include <string>

#include "base/context.h"
#include "base/status.h"
#include "daemon/installmode/installmode.h"

namespace CLI {
class App;
}
namespace tolvin::log {
class Logger;
}

namespace tolvin::cmd {

// `hooks install [--system]`. `home` is --home (empty: the runspace home).
Status RunHooksInstall(const Context& ctx, const std::string& home, installmode::PlacementTier want,
                       log::Logger& debug, std::FILE* out = stdout, std::FILE* err = stderr);
// `hooks uninstall [--system]`: the flag's tier, else the tier in force;
// with no marker recorded, the user tier when the tools' own files carry
// this program's hooks (a marker may have failed to be written).
Status RunHooksUninstall(const Context& ctx, const std::string& home, bool system,
                         log::Logger& debug, std::FILE* out = stdout, std::FILE* err = stderr);
// `hooks status`: the tier in force and each tool's wiring, or, with no
// marker, what the tools' own files carry. Always succeeds.
Status RunHooksStatus(const Context& ctx, const std::string& home, std::FILE* out = stdout);

// Adds the `hooks` group with `install`, `uninstall` and `status` to `app`;
// a command's outcome lands in `*result`. `ctx` and `result` must outlive
// the parse.
void AddHooksCommands(CLI::App& app, const Context& ctx, Status* result);

}  // namespace tolvin::cmd
