#include "cli/cmd/cmd.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "base/status.h"
#include "base/version.h"
#include "cli/cmd/daemon.h"
#include "daemon/supervise/supervise.h"
#include "scrub/redact/notice.h"

namespace tolvin::cmd {
namespace {

// Prints an error by the program's rule and returns the exit status.
int Report(const Status& s) {
  if (s.ok()) return 0;
  if (auto code = s.ExitCode()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return *code;
  }
  std::fprintf(stderr, "tolvin: %s\n", s.message().c_str());
  return 1;
}

}  // namespace

int Main(int argc, char** argv) {
  CLI::App app("tolvin: capture agent for AI coding tools", "tolvin");
  app.require_subcommand(1);
  Status result;

  auto* version = app.add_subcommand("version", "print the version");
  bool licenses = false;
  version->add_flag("--licenses", licenses,
                    "also print the licence notices of third-party data the program embeds");
  version->callback([&licenses] {
    std::printf("tolvin %s\n", kBuildVersion);
    if (!licenses) return;
    const std::string_view notice = redact::BetterleaksLicense();
    std::printf(
        "\nThe secret-scanning rules come from the betterleaks project's default rule\n"
        "configuration (github.com/betterleaks/betterleaks, config/betterleaks.toml),\n"
        "embedded unchanged under this licence:\n\n%.*s",
        static_cast<int>(notice.size()), notice.data());
  });

  auto* daemon = app.add_subcommand("daemon", "run the capture agent daemon (foreground)");
  std::string home;
  bool service = false, supervise = false, debug = false;
  daemon->add_option(
      "--home", home,
      "runspace home for this run (overrides TOLVIN_HOME) — set by the Windows Scheduled-Task "
      "unit, whose action has no environment block to bake TOLVIN_HOME into the way "
      "launchd/systemd do; omit for a foreground run under TOLVIN_HOME / the default");
  daemon->add_flag("--service", service,
                   "mark this run launcher-owned (== TOLVIN_SERVICE=1): fail closed if the "
                   "durable log is unwritable instead of degrading to stdout — set by the "
                   "Windows Scheduled-Task unit (launchd/systemd bake the env), not for a "
                   "foreground run");
  daemon->add_flag("--supervise", supervise,
                   "run as the tolvin-owned supervisor: exec `tolvin daemon` as a worker and "
                   "respawn it (incl. the memory-ceiling self-heal), forwarding SIGTERM on "
                   "shutdown — the restart mechanism where no OS service manager runs (dev "
                   "containers, cloud agents)");
  daemon->add_flag("--debug", debug,
                   "run this foreground daemon at debug verbosity (== TOLVIN_LOG_LEVEL=debug for "
                   "the run; inert under --service, where the unit owns the args)");
  daemon->callback([&] {
    result = ApplyServiceFlags(home, service);
    if (!result.ok()) return;
    if (supervise) {
      result = supervise::RunSupervise({.home = home, .debug = debug});
      return;
    }
    result = RunDaemon({.debug = debug, .version = kBuildVersion});
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return Report(result);
}

}  // namespace tolvin::cmd
