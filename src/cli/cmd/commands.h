// The user commands of the tree, each a function the tree's action calls
// with its parsed arguments. Results go to standard output, warnings and
// diagnostics to standard error. An error carrying an exit code is printed
// as its own text (nothing when empty); any other as "tolvin: <error>".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/status.h"

namespace tolvin::log {
class Logger;
}
namespace tolvin::cloud {
class StateFile;
}

namespace tolvin::cmd {

// "0.10.0 (<12 hex>[-dirty], <commit time>)" when the build recorded its
// revision, else `version` unchanged.
std::string VersionString(std::string_view version);

// Whether standard input is a character device (a terminal, /dev/null).
bool StdinIsTerminal();
// Reads `fd` on a thread of its own until it ends; true when bytes arrived,
// or when it was still open after `limit`.
bool DrainStdin(int fd, std::chrono::milliseconds limit);

// `--debug` diagnostics: a text logger at debug level on standard error, or
// one that discards everything.
std::shared_ptr<log::Logger> DebugLogger(bool debug);

// A check's age as shown by `status`: whole seconds, halves away from zero
// ("45s", "1m30s", "2h0m0s", "0s").
std::string FormatAge(std::chrono::nanoseconds age);

// `status`: exit 4 when no daemon listens; 1 when the report is critical or
// both install markers are present.
Status RunStatus(const Context& ctx, log::Logger& debug, bool verbose, bool json, bool check_token);

// `privacy [on|off]`, `set <key> <value>`, `get <key>`: through the daemon,
// or on the marker files while it is down.
Status RunPrivacy(const Context& ctx, std::string_view word);
Status RunSet(const Context& ctx, std::string_view key, std::string_view value);
Status RunGet(const Context& ctx, std::string_view key);

// `auth set` and `auth show`. `managed` reads the machine-wide identity file.
Status RunAuthSet(const Context& ctx, const cloud::StateFile& managed, std::string_view token,
                  std::string_view email);
Status RunAuthShow(const Context& ctx, const cloud::StateFile& managed);

}  // namespace tolvin::cmd
