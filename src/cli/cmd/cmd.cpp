#include "cli/cmd/cmd.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/status.h"
#include "base/version.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/daemon.h"
#include "cli/cmd/hooks.h"
#include "cli/cmd/install.h"
#include "cli/cmd/output_internal.h"
#include "cli/cmd/support_command.h"
#include "daemon/supervise/supervise.h"
#include "egress/cloud/identity.h"
#include "scrub/redact/notice.h"

namespace tolvin::cmd {
namespace {

// Prints an error by the program's rule and returns the exit status.
int Report(const Status& s) {
  if (s.ok()) return 0;
  if (auto code = s.ExitCode()) {
    if (!s.message().empty()) std::fprintf(stderr, "%s\n", s.message().c_str());
    return *code;
  }
  std::fprintf(stderr, "tolvin: %s\n", s.message().c_str());
  return 1;
}

constexpr char kRootUsage[] = "per-user capture agent for AI coding tools";

// The command names the tree holds, for the bare root's help topics.
bool NamesCommand(const CLI::App& app, std::string_view word) {
  if (word == "help") return true;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == word) return true;
  }
  return false;
}

}  // namespace

int Main(int argc, char** argv) {
  CLI::App app(kRootUsage, "tolvin");
  app.require_subcommand(0, 1);
  app.set_version_flag("--version,-v", "tolvin version " + VersionString(kBuildVersion),
                       "print the version");
  Status result;
  const Context ctx = Context::Background();

  auto* daemon = app.add_subcommand("daemon", "run the capture agent daemon (foreground)");
  std::string home;
  bool service = false, supervise = false, debug = false;
  daemon->add_option(
      "--home", home,
      "runspace home for this run (overrides TOLVIN_HOME; the systemd user unit sets "
      "TOLVIN_HOME instead); omit for a foreground run under TOLVIN_HOME / the default");
  daemon->add_flag("--service", service,
                   "mark this run launcher-owned (== TOLVIN_SERVICE=1): fail closed if the "
                   "durable log is unwritable instead of degrading to stdout (the systemd user "
                   "unit sets TOLVIN_SERVICE=1 itself); not for a foreground run");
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

  auto* status =
      app.add_subcommand("status", "report the running daemon's health over the control socket");
  bool verbose = false, as_json = false, check_token = false, status_debug = false;
  status->add_flag("--verbose,--checks", verbose,
                   "print every check (not just the failing ones) plus device facts");
  status->add_flag("--json", as_json, "print the full health report as JSON");
  status->add_flag("--check-token", check_token,
                   "opt into a bounded network probe that validates the provisioned org token "
                   "against the control plane (the only external call status makes; off by "
                   "default)");
  status->add_flag("--debug", status_debug,
                   "emit verbose status diagnostics (socket, probe) to stderr — stdout stays the "
                   "status output");
  status->callback([&] {
    auto logger = DebugLogger(status_debug);
    result = RunStatus(ctx, *logger, verbose, as_json, check_token);
  });

  std::vector<std::string> words;
  auto* privacy = app.add_subcommand(
      "privacy", "engage/disengage privacy mode (discard all capture while active), or report it");
  privacy->add_option("[on|off]", words);
  privacy->callback([&] {
    if (words.size() >= 2) {
      result = Status("tolvin privacy: too many arguments (want: on, off, or no argument to query)")
                   .WithExitCode(1);
      return;
    }
    result = RunPrivacy(ctx, words.empty() ? "" : words[0]);
  });

  auto* set = app.add_subcommand(
      "set", "set a local runtime preference on this device (e.g. `tolvin set echo-local on`)");
  set->add_option("<key> <value>", words);
  set->callback([&] {
    if (words.size() != 2) {
      result = Status("tolvin set: want <key> <value> (e.g. `tolvin set echo-local on`)")
                   .WithExitCode(1);
      return;
    }
    result = RunSet(ctx, words[0], words[1]);
  });

  auto* get = app.add_subcommand(
      "get", "read a local runtime preference on this device (e.g. `tolvin get echo-local`)");
  get->add_option("<key>", words);
  get->callback([&] {
    if (words.size() != 1) {
      result = Status("tolvin get: want <key> (e.g. `tolvin get echo-local`)").WithExitCode(1);
      return;
    }
    result = RunGet(ctx, words[0]);
  });

  auto* auth =
      app.add_subcommand("auth", "manage this device's Veyl identity (org token + work email)");
  auth->require_subcommand(1);
  const cloud::ManagedFile managed(cloud::kManagedIdentityPath);
  auto* auth_set =
      auth->add_subcommand("set", "provision (or rotate) the org token and/or work email");
  std::string token, email;
  auth_set->add_option("--token", token,
                       "org-scoped Veyl token (veyl_…); omit to keep the current one");
  auth_set->add_option("--email", email,
                       "device work email stamped as X-Veyl-Work-Email; omit to keep the "
                       "current one");
  auth_set->callback([&] { result = RunAuthSet(ctx, managed, token, email); });
  auto* auth_show = auth->add_subcommand(
      "show",
      "report the running daemon's resolved identity (token masked), or a local resolve when "
      "it is down");
  auth_show->callback([&] { result = RunAuthShow(ctx, managed); });

  auto* version = app.add_subcommand("version", "print version and build information");
  bool licenses = false;
  version->add_flag("--licenses", licenses,
                    "also print the licence notices of third-party data the program embeds");
  version->callback([&licenses, &result] {
    result = Write(stdout, fmt::format("tolvin {}\n", VersionString(kBuildVersion)));
    if (!licenses || !result.ok()) return;
    const std::string_view notice = redact::BetterleaksLicense();
    std::printf(
        "\nThe secret-scanning rules come from the betterleaks project's default rule\n"
        "configuration (github.com/betterleaks/betterleaks, config/betterleaks.toml),\n"
        "embedded unchanged under this licence:\n\n%.*s",
        static_cast<int>(notice.size()), notice.data());
  });

  RegisterInstallCommands(app, ctx, &result);
  AddHooksCommands(app, ctx, &result);
  RegisterSupportCommand(app, ctx, result);

  // `help [command...]`: the help of the root or of the command named.
  std::vector<std::string> topics;
  auto* help = app.add_subcommand("help", "show the list of commands or the help of one");
  help->prefix_command();

  // A bare invocation: the root's own action, before the parser.
  if (argc == 1) {
    if (!StdinIsTerminal() && DrainStdin(STDIN_FILENO, std::chrono::milliseconds(500))) return 0;
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  if (argv[1][0] != '-' && !NamesCommand(app, argv[1])) {
    std::fprintf(stderr, "No help topic for '%s'\n", argv[1]);
    return 3;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "tolvin: %s\n", e.what());
    return 1;
  }
  if (help->parsed()) {
    topics = help->remaining();
    CLI::App* target = &app;
    for (const std::string& t : topics) {
      CLI::App* next = nullptr;
      for (CLI::App* sub : target->get_subcommands({})) {
        if (sub->get_name() == t && !sub->get_group().empty()) next = sub;
      }
      if (next == nullptr) {
        std::fprintf(stderr, "No help topic for '%s'\n", t.c_str());
        return 3;
      }
      target = next;
    }
    // The formatter directly: help() would describe the "help" command itself.
    std::fputs(target->get_formatter()
                   ->make_help(target, target->get_name(), CLI::AppFormatMode::Normal)
                   .c_str(),
               stdout);
    return 0;
  }
  return Report(result);
}

}  // namespace tolvin::cmd
