// `install --system`: converges a centrally managed device (one where an
// administrator deployed /etc/tolvin/managed.yaml) to the managed tier. Run
// as root, it tears down the user tier of the human users (their hook
// wiring, after handing their tolvin home back to them), wires the
// machine-wide tools at the system tier and the user-scoped tool (VS Code)
// for each user, clears the users' user-tier markers, writes the system
// marker and moves the device identity into each user's own identity file.
//
// Work done for a user runs with HOME pointing at the user's home and, where
// it creates or edits the user's files, under the user's effective ids; the
// ownership repair and the system-tier wiring run as root. The command
// changes the process-wide environment and ids: it runs on one thread and
// starts no background work. Collaborators are reached through the
// operation slots (ops.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "cli/cmd/ops.h"
#include "cli/installid/installid.h"
#include "daemon/installmode/installmode.h"
#include "egress/cloud/identity.h"

namespace tolvin::log {
class Logger;
}

namespace tolvin::cmd {

// One user the managed install converges.
struct ConvergeTarget {
  installid::UserAccount id = {};
  // Act for the user with a re-rooted environment and dropped privileges.
  bool reroot = false;
  // The user's tolvin home for this run.
  std::string home = {};
  // Also unset the tools' own location variables while acting for the user.
  bool clear_tool_env = false;
  // Why the target was decided against before any file was touched (a home
  // that belongs to another account); its failed row. OK: converge it.
  Status refused = {};
};

// What `install --system` was given.
struct SystemInstallRequest {
  std::string home = {};         // --home: the primary target's tolvin home.
  std::string target_user = {};  // --target-user.
  std::string email = {};        // --email.
  // --config-from: read and validated before anything is touched (a file
  // that cannot be read or fails validation ends the command there), then
  // seeded as the primary target's config.yaml, as that user, once the
  // convergence is clean. Empty: the users' configurations are left alone.
  std::string config_from = {};
  // The token as `install` resolves it (--token-file, --token,
  // TOLVIN_CLOUD_TOKEN); asked once, before the converge touches anything,
  // and used (or its error reported) after a clean convergence. Empty
  // function: no token.
  std::function<Result<std::string>()> resolve_token = {};
  // The machine-wide identity file migrated into the users' files.
  std::filesystem::path managed_identity = cloud::kManagedIdentityPath;
};

// The variables the environment clean-up unsets while acting for a user
// whose tool locations must not come from the caller's environment, in this
// order.
inline constexpr const char* kToolLocationVars[] = {
    "CODEX_HOME",      "CLAUDE_CONFIG_DIR", "COPILOT_HOME",       "TOLVIN_VSCODE_CONFIG_ROOT",
    "XDG_CONFIG_HOME", "CURSOR_CONFIG_DIR", "CLAUDE_MANAGED_DIR", "TOLVIN_CODEX_SYSTEM_DIR",
};

// The managed install, reached from `install` once it has resolved the
// install mode. Refusals (not elevated, no managed configuration, no target
// user) happen before anything is touched; they and an incomplete
// convergence are errors with exit code 1.
Status RunSystemInstall(const Context& ctx, const SystemInstallRequest& request,
                        installmode::InstallMode mode, log::Logger& debug, std::FILE* out = stdout,
                        std::FILE* err = stderr);

// The `install --system` action: RunSystemInstall with the flags of
// `install`, the token resolved as the user install does.
Status SystemInstallAction(const Context& ctx, const InstallFlags& flags, log::Logger& debug,
                           installmode::InstallMode mode);

// The default converge step. Every target is checked first (its home, the
// ownership repair, its tools' hook files read as the user) and the managed
// tier's files as root; nobody is unwired unless the managed tier can be
// wired. A target that fails its check is reported and skipped (it keeps
// its user tier); the others are torn down and the managed tier is wired
// for them. Every row about a user's files names the user.
ConvergeRows DefaultSystemConverge(const Context& ctx, std::FILE* out,
                                   const std::vector<ConvergeTarget>& targets,
                                   const ConvergeTarget& primary);

}  // namespace tolvin::cmd
