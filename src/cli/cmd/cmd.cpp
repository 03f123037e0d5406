#include "cli/cmd/cmd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/status.h"
#include "base/version.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/daemon.h"
#include "cli/cmd/hooks.h"
#include "cli/cmd/install.h"
#include "cli/cmd/output_internal.h"
#include "cli/cmd/support_command.h"
#include "daemon/appinfo/appinfo.h"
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

// The preferences `set` and `get` know, for their help.
constexpr char kPreferenceKeys[] =
    "the preference: echo-local (on or off; while on, whatever is delivered to the control plane "
    "is also appended to the local file <home>/run/events.jsonl)";

// The command names the tree holds, for the bare root's help topics.
bool NamesCommand(const CLI::App& app, std::string_view word) {
  if (word == "help") return true;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == word) return true;
  }
  return false;
}

// Points this run at another home, as `--home` does for every command that
// reads or writes one: the rest of the command resolves its home from
// TOLVIN_HOME.
Status UseHome(std::string_view command, const std::string& home) {
  if (home.empty()) {
    if (!appinfo::RunspaceHome().empty()) return OkStatus();
    return Status(fmt::format(
        "tolvin {}: no tolvin home: HOME is not set, so ~/.tolvin cannot be found; set HOME, or "
        "name the home with TOLVIN_HOME or --home",
        command)).WithExitCode(1);
  }
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(home, ec);
  if (ec) {
    return Status(fmt::format("tolvin {}: --home {}: {}", command, home, ec.message()))
        .WithExitCode(1);
  }
  if (setenv("TOLVIN_HOME", abs.c_str(), 1) != 0) {
    return Status(fmt::format("tolvin {}: --home {}: {}", command, home, std::strerror(errno)))
        .WithExitCode(1);
  }
  return OkStatus();
}

constexpr char kHomeHelp[] =
    "the tolvin home to use (default: TOLVIN_HOME, else ~/.tolvin); pass the same --home used "
    "at install";

// The command path of `at` as a user types it ("tolvin hooks").
std::string CommandPath(const CLI::App* at) {
  std::string path;
  for (const CLI::App* a = at; a != nullptr; a = a->get_parent()) {
    path = path.empty() ? a->get_name() : a->get_name() + " " + path;
  }
  return path;
}

// The deepest command the parser entered: where a usage error belongs.
CLI::App* DeepestParsed(CLI::App* app) {
  for (;;) {
    CLI::App* next = nullptr;
    for (CLI::App* sub : app->get_subcommands({})) {
      if (sub->parsed()) next = sub;
    }
    if (next == nullptr) return app;
    app = next;
  }
}

// A usage error: what was wrong, what `at` accepts, where the help is.
// Exit status 2, as for every command-line tool that was asked wrongly.
int UsageError(const CLI::App* at, const std::string& what) {
  std::string text = fmt::format("tolvin: {}\n", what);
  std::vector<std::string> names;
  for (const CLI::App* sub : at->get_subcommands({})) {
    if (!sub->get_group().empty()) names.push_back(sub->get_name());
  }
  if (!names.empty()) {
    text += fmt::format("The commands of `{}` are: {}.\n", CommandPath(at), fmt::join(names, ", "));
  }
  text += fmt::format("Run `{} --help` for usage.\n", CommandPath(at));
  std::fputs(text.c_str(), stderr);
  return 2;
}

// The words the parser left over under `at`, in the order they were typed.
std::string Unexpected(const CLI::App* at) {
  std::vector<std::string> words = at->remaining();
  return fmt::format("{}", fmt::join(words, " "));
}

}  // namespace

int Main(int argc, char** argv) {
  CLI::App app(kRootUsage, "tolvin");
  app.require_subcommand(0, 1);
  // The same text as `tolvin version`.
  app.set_version_flag("--version,-v", "tolvin " + VersionString(kBuildVersion),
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
    // Without --home a home must still resolve; one given is taken as is
    // (the daemon refuses a relative one).
    if (home.empty()) result = UseHome("daemon", "");
    if (result.ok()) result = ApplyServiceFlags(home, service);
    if (!result.ok()) return;
    if (supervise) {
      // Its workers would fail on such a home one after another: said once.
      if (const std::string unusable = UnusableHome(appinfo::RunspaceHome()); !unusable.empty()) {
        result = Status("daemon --supervise: " + unusable);
        return;
      }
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
  std::string cmd_home;
  status->add_option("--home", cmd_home, kHomeHelp);
  status->callback([&] {
    result = UseHome("status", cmd_home);
    if (!result.ok()) return;
    auto logger = DebugLogger(status_debug);
    result = RunStatus(ctx, *logger, verbose, as_json, check_token);
  });

  std::vector<std::string> words;
  auto* privacy = app.add_subcommand(
      "privacy", "engage/disengage privacy mode (discard all capture while active), or report it");
  privacy->add_option("[on|off]", words,
                      "on: discard everything the tools report until it is turned off; off: "
                      "capture again; no argument: print whether it is on");
  privacy->add_option("--home", cmd_home, kHomeHelp);
  privacy->callback([&] {
    result = UseHome("privacy", cmd_home);
    if (!result.ok()) return;
    if (words.size() >= 2) {
      result = Status("tolvin privacy: too many arguments (want: on, off, or no argument to query)")
                   .WithExitCode(2);
      return;
    }
    result = RunPrivacy(ctx, words.empty() ? "" : words[0]);
  });

  auto* set = app.add_subcommand(
      "set", "set a local runtime preference on this device (e.g. `tolvin set echo-local on`)");
  set->add_option("<key> <value>", words, kPreferenceKeys);
  set->add_option("--home", cmd_home, kHomeHelp);
  set->callback([&] {
    result = UseHome("set", cmd_home);
    if (!result.ok()) return;
    if (words.size() != 2) {
      result = Status("tolvin set: want <key> <value> (e.g. `tolvin set echo-local on`)")
                   .WithExitCode(2);
      return;
    }
    result = RunSet(ctx, words[0], words[1]);
  });

  auto* get = app.add_subcommand(
      "get", "read a local runtime preference on this device (e.g. `tolvin get echo-local`)");
  get->add_option("<key>", words, kPreferenceKeys);
  get->add_option("--home", cmd_home, kHomeHelp);
  get->callback([&] {
    result = UseHome("get", cmd_home);
    if (!result.ok()) return;
    if (words.size() != 1) {
      result = Status("tolvin get: want <key> (e.g. `tolvin get echo-local`)").WithExitCode(2);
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
  auth_set->add_option("--home", cmd_home, kHomeHelp);
  auth_set->callback([&] {
    result = UseHome("auth set", cmd_home);
    if (result.ok()) result = RunAuthSet(ctx, managed, token, email);
  });
  auto* auth_show = auth->add_subcommand(
      "show",
      "report the running daemon's resolved identity (token masked), or a local resolve when "
      "it is down");
  auth_show->add_option("--home", cmd_home, kHomeHelp);
  auth_show->callback([&] {
    result = UseHome("auth show", cmd_home);
    if (result.ok()) result = RunAuthShow(ctx, managed);
  });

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
    return UsageError(&app, fmt::format("unknown command \"{}\"", argv[1]));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RequiredError& e) {
    CLI::App* at = DeepestParsed(&app);
    if (at->get_require_subcommand_min() > 0 && !at->get_subcommands({}).empty()) {
      const std::vector<std::string> extra = at->remaining();
      if (!extra.empty() && !extra[0].starts_with('-')) {
        return UsageError(
            at, fmt::format("unknown command \"{}\" for `{}`", extra[0], CommandPath(at)));
      }
      return UsageError(at, fmt::format("`{}` needs a command", CommandPath(at)));
    }
    return UsageError(at, e.what());
  } catch (const CLI::ExtrasError& e) {
    CLI::App* at = DeepestParsed(&app);
    const std::string extra = Unexpected(at);
    if (!extra.empty() && extra[0] != '-' && at->get_subcommands({}).size() > 0) {
      return UsageError(at, fmt::format("unknown command \"{}\" for `{}`", at->remaining()[0],
                                        CommandPath(at)));
    }
    return UsageError(at, fmt::format("unexpected argument{} for `{}`: {}",
                                      at->remaining().size() == 1 ? "" : "s", CommandPath(at),
                                      extra.empty() ? e.what() : extra));
  } catch (const CLI::ParseError& e) {
    return UsageError(DeepestParsed(&app), e.what());
  }
  if (help->parsed()) {
    topics = help->remaining();
    CLI::App* target = &app;
    for (const std::string& t : topics) {
      CLI::App* next = nullptr;
      for (CLI::App* sub : target->get_subcommands({})) {
        if (sub->get_name() == t && !sub->get_group().empty()) next = sub;
      }
      if (next == nullptr) return UsageError(target, fmt::format("no help topic \"{}\"", t));
      target = next;
    }
    // The formatter directly: help() would describe the "help" command itself.
    std::fputs(target->get_formatter()
                   ->make_help(target, CommandPath(target), CLI::AppFormatMode::Normal)
                   .c_str(),
               stdout);
    return 0;
  }
  return Report(result);
}

}  // namespace tolvin::cmd
