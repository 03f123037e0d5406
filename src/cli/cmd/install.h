// `tolvin install` and `tolvin uninstall` for the user who runs them: the
// installer's placement, the capture hooks of every tool at the user tier,
// the user-tier and run-mode markers, the device identity, the install trail
// and, after a service install, a wait for the daemon to answer. Uninstall
// takes the same steps back and keeps the configuration and captured data.
//
// Each flow reaches its collaborators through the operation slots
// (cli/cmd/ops.h). A step that fails after something was placed does not
// roll back: the remaining steps run, and the command ends with exit 1. Tool
// rows that failed are named in a warning; when every tool failed, the
// command ends with exit 1 too. Relative homes and tool directories are
// refused before any step, and run as root on a home another user owns, the
// hooks are wired and unwired as that user.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/status.h"
#include "daemon/installmode/installmode.h"

namespace CLI {
class App;
}
namespace tolvin::log {
class Logger;
}
namespace tolvin::installer {
struct InstallReport;
}

namespace tolvin::cmd {

// The parsed flags of `install`.
struct InstallFlags {
  std::string home = {};
  std::string config_from = {};
  bool service = false;
  bool supervised = false;
  bool system = false;
  std::string target_user = {};
  std::string token = {};
  std::string token_file = {};
  std::string email = {};
  bool debug = false;
  // Whether --token and --token-file stood on the command line (even empty).
  bool token_given = false;
  bool token_file_given = false;
};

// Where a command writes its clean summary and its warnings.
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Adds `install` and `uninstall` to `app`; their actions store their result
// in `*result` (an error carries exit code 1 and its full text).
void RegisterInstallCommands(CLI::App& app, const Context& ctx, Status* result);

// The install action: the mutual-exclusion and managed-device refusals,
// `--system` handed to the managed install, else the user install.
Status RunInstall(const Context& ctx, const InstallFlags& flags, Streams io = {});
// The user-tier install.
Status RunUserInstall(const Context& ctx, const InstallFlags& flags, log::Logger& debug,
                      installmode::InstallMode mode, Streams io = {});
// The uninstall action on `home` (empty: TOLVIN_HOME, else ~/.tolvin).
Status RunUninstall(const Context& ctx, const std::string& home, bool debug, Streams io = {});

// The token to provision: --token-file (read, byte-order mark honoured,
// trimmed; empty is an error), else --token (trimmed; empty is an error),
// else TOLVIN_CLOUD_TOKEN (trimmed; empty means nothing to provision).
Result<std::string> ResolveInstallToken(const InstallFlags& flags);

// Writes the user tier's identity file of `home` with the token and/or
// e-mail given (an empty one keeps the stored value); nothing when both are
// empty.
Status ProvisionInstallIdentity(std::FILE* out, const std::string& home, std::string_view token,
                                std::string_view email);

void PrintInstallSummary(std::FILE* out, const installer::InstallReport& report,
                         bool supervised);
void PrintPartialInstall(std::FILE* out, const installer::InstallReport& report,
                         const Status& placed);
void PrintPlacement(std::FILE* out, const installer::InstallReport& report);
void PrintUninstallSummary(std::FILE* out, const installer::InstallReport& report);
void PrintHomeDivergenceAdvisory(std::FILE* out, const installer::InstallReport& report);
void PrintReadiness(std::FILE* out, bool ready, std::string_view note);

}  // namespace tolvin::cmd
