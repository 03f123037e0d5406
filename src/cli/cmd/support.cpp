// `support`: the flags; the bundle itself is the support module's.
#include <CLI/CLI.hpp>

#include "base/version.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/support_command.h"
#include "cli/support/support.h"
#include "log/log.h"

namespace tolvin::cmd {

// Parsing fills the shared flags first and only then runs the callback, so RunSupport sees their
// final values. Its outcome leaves through result, because this function returns long before the
// command runs.
void RegisterSupportCommand(CLI::App& app, const Context& ctx, Status& result) {
  struct Flags {
    std::string home, out;
    bool debug = false;
  };
  // Owned by the command, which lives as long as `app`.
  auto flags = std::make_shared<Flags>();
  auto* support = app.add_subcommand(
      "support",
      "bundle logs + redacted config + version + status into a shareable, content-free archive");
  support->add_option(
      "--home", flags->home,
      "the tolvin home to collect from (default ~/.tolvin); pass the same --home the daemon uses");
  support->add_option("--out", flags->out,
                      "write the archive here (default ./tolvin-support-<timestamp>.zip)");
  support->add_flag("--debug", flags->debug,
                    "emit verbose bundle diagnostics (each collected member) to stderr");
  // Copying the shared_ptr keeps alive the strings and the bool that the options were bound to by
  // reference. With a plain local Flags the parser would write into a stack frame that is gone.
  support->callback([flags, &ctx, &result] {
    auto logger = DebugLogger(flags->debug);
    result = support::RunSupport(
        ctx, {.home = flags->home, .out = flags->out, .version = VersionString(kBuildVersion)},
        *logger);
  });
}

}  // namespace tolvin::cmd
