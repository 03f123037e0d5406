// The per-user placement behind `tolvin install` and `tolvin uninstall`:
// refuse to run as root, provision the home's config.yaml, copy the running
// executable to "<home>/bin/tolvin", link it onto the user's PATH through
// "~/.local/bin/tolvin", and install or remove the per-user service through
// a ServiceManager (the systemd user unit, systemd.h). Hook wiring, markers,
// identity and the install trail are the commands' business.
//
// Nothing is rolled back: an install that fails after the binary was copied
// returns what it placed so far with its error, and the command reports a
// partial install. Every write lands in the user's own tree, atomically.
//
// Plain values and functions; an Orchestrator is used by one command at a
// time. Environment variables (HOME, PATH, TOLVIN_HOME, TOLVIN_SYSTEMCTL,
// XDG_CONFIG_HOME) are read through an EnvLookup so tests never touch the
// real ones.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "daemon/appinfo/appinfo.h"

namespace tolvin::installer {

using EnvLookup = appinfo::EnvLookup;

// The unit label: the service's name in summaries, the trail and the unit
// file name ("tolvin.service").
inline constexpr std::string_view kUnitLabel = "tolvin";

// The error of Install and Uninstall run with effective uid 0.
inline constexpr std::string_view kRootRefusal =
    "installer: refusing to run as root — tolvin installs per-user (binary under ~/.tolvin, "
    "PATH link in ~/.local/bin, config in ~/.tolvin, and any --service in your user domain); "
    "re-run without sudo";

// Outcomes of the config step.
inline constexpr std::string_view kConfigSeeded = "seeded";          // From --config-from.
inline constexpr std::string_view kConfigPreserved = "preserved";    // Existing file kept.
inline constexpr std::string_view kConfigScaffolded = "scaffolded";  // Defaults written.

// What an install placed or an uninstall removed.
struct InstallReport {
  std::string home = {};    // The home the install used.
  std::string binary = {};  // The installed executable.
  std::string link = {};    // The PATH link.
  bool on_path = false;     // The link's directory is an entry of PATH.
  std::string config = {};  // kConfigSeeded, kConfigPreserved or kConfigScaffolded.
  // What the config's validation passed over (a misspelt key), one sentence
  // each, for the user to hear.
  std::vector<std::string> config_warnings = {};
  bool service = false;  // The per-user service was installed.
  // The unit label when the service was installed, and after an uninstall.
  std::string service_label = {};
  // The paths an uninstall removed, in removal order.
  std::vector<std::string> removed = {};
  // The daemons an uninstall stopped (their pids), and why one it found was
  // left running, with how to stop it (empty when none was).
  std::vector<int> stopped = {};
  std::string daemon_left = {};

  bool operator==(const InstallReport&) const = default;
};

// What Install and Uninstall return: the report (empty when nothing was
// placed, partial when a later step failed) and the error.
struct Outcome {
  InstallReport report = {};
  Status status = {};
};

// Runs a program to completion; the service manager's only way to run one.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual Status Run(const Context& ctx, const std::string& program,
                     const std::vector<std::string>& args) = 0;
};

// Runs the program without a shell under `ctx` (killed when it ends),
// collecting standard output and standard error together; collection is
// abandoned 5 s after the process exits or the context ends. A start failure
// or a non-zero exit gives "<program> <args joined by blanks>: <cause>:
// <trimmed output>", or without the last part when there was no output.
class ExecRunner final : public Runner {
 public:
  Status Run(const Context& ctx, const std::string& program,
             const std::vector<std::string>& args) override;
};

// An optional capability of a service manager: stop the running service
// before the binary is replaced.
class ServiceStopper {
 public:
  virtual ~ServiceStopper() = default;
  virtual Status Stop(const Context& ctx) = 0;
};

// The per-user service of one home.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Writes the service definition, enables and (re)starts it.
  virtual Status Install(const Context& ctx) = 0;
  // Whether the service definition exists.
  virtual Result<bool> Installed(const Context& ctx) = 0;
  // Disables and removes the service; absent is success.
  virtual Status Uninstall(const Context& ctx) = 0;
  // nullptr when the manager cannot stop the service on its own.
  virtual ServiceStopper* stopper() { return nullptr; }
};

// What StopHomeDaemon did: the processes it stopped, and why a daemon it
// found still runs, with how to stop it (empty when none does).
struct DaemonStop {
  std::vector<int> stopped = {};
  std::string left = {};
};

// Stops the daemon serving `home` (the holder of its instance lock) when it
// runs `binary`, the installed executable, as the caller's user, also once
// the file was deleted or replaced: SIGTERM to it, or to its parent when that
// runs `binary` too (a supervisor, which would start its worker again and
// stops it instead), then waits up to `wait` for them to exit. A holder that
// runs another program (a build tree's) or is another user's is left
// running and named, as is one that outlived the wait. Nothing runs: an
// empty DaemonStop.
DaemonStop StopHomeDaemon(const Context& ctx, const std::string& home, const std::string& binary,
                          std::chrono::milliseconds wait = std::chrono::seconds(20));

// Builds the manager of a unit label, installed binary and home (may be
// empty).
using NewManagerFunc = std::function<std::unique_ptr<ServiceManager>(
    const std::string& label, const std::string& binary, const std::string& home)>;

// One install or uninstall of one home. Every field is replaceable in tests.
struct Orchestrator {
  NewManagerFunc new_manager;
  std::function<Result<std::string>()> self_path;  // The running executable.
  std::function<bool()> elevated;                  // Refuse when true.
  std::string label;
  std::string bin_path;      // "<home>/bin/tolvin".
  std::string capture_path;  // What the hook commands run; bin_path on Linux.
  std::string link_path;     // DefaultLinkPath.
  std::string home;
  EnvLookup env;  // PATH, for the on-PATH answer.
  // Stops a daemon still running from bin_path (StopHomeDaemon); empty: none
  // is looked for.
  std::function<DaemonStop(const Context& ctx)> stop_daemon = {};

  // Refuses root; validates the home; provisions config.yaml; places the
  // binary; links it onto PATH; with `service`, installs the service. Errors
  // are "installer: ..." or those of the steps it calls, unchanged. Up to
  // the binary copy a failure returns an empty report; after it, the report
  // so far.
  Outcome Install(const Context& ctx, std::string_view config_from, bool service) const;
  // Refuses root; uninstalls the service (its failure stops here); stops a
  // daemon still running from bin_path (stop_daemon: a foreground or
  // supervised one, which the service manager does not know); removes the
  // PATH link when it points at bin_path; removes capture_path and
  // bin_path. Config, run directory, logs and the bin directory stay. On
  // failure the report is empty.
  Outcome Uninstall(const Context& ctx) const;
  // Copies the running executable `self` to bin_path (and to capture_path
  // when that differs).
  Status PlaceBinaries(const std::string& self) const;
};

// The orchestrator of `home` with the real operations: the systemd manager,
// /proc/self/exe, privilege::IsElevated.
Orchestrator NewOrchestrator(const std::string& home, const EnvLookup& env = appinfo::ProcessEnv);

// Install / Uninstall of `home`, or of appinfo::RunspaceHome when empty.
Outcome Install(const Context& ctx, std::string_view home, std::string_view config_from,
                bool service, const EnvLookup& env = appinfo::ProcessEnv);
Outcome Uninstall(const Context& ctx, std::string_view home,
                  const EnvLookup& env = appinfo::ProcessEnv);

// "$HOME/.local/bin/tolvin"; empty when HOME is unset or empty.
std::string DefaultLinkPath(const EnvLookup& env = appinfo::ProcessEnv);

// Copies `src` over `dst` atomically, mode 0755, creating dst's directory
// (0750). Errors: "installer: cannot resolve binary path (no HOME?)",
// "installer: create <dir>: ...", "installer: install binary: ...".
Status InstallBinary(const std::string& dst, const std::string& src);

// Points `link` at `target` by a symbolic link made beside it ("<link>.tmp")
// and renamed over it, so whatever stood at `link` is replaced in one step.
// Returns whether the link's directory is on PATH; an empty link makes none
// (false). Errors: "installer: create <dir>: ...", "installer: symlink
// <link>: ...", "installer: link into place <link>: ...".
Result<bool> LinkOnPath(const std::string& link, const std::string& target,
                        const EnvLookup& env = appinfo::ProcessEnv);

// Removes `link` only when it is a symbolic link whose text is exactly
// `target`; returns whether it did. Anything else there is left alone.
// Error: "installer: remove link <link>: ...".
Result<bool> RemoveLink(const std::string& link, const std::string& target);

// `dir` equals an entry of PATH exactly (no normalisation).
bool DirOnPath(std::string_view dir, const EnvLookup& env = appinfo::ProcessEnv);

// Makes sure "<home>/config.yaml" is there and valid; returns the outcome
// (kConfigSeeded, kConfigPreserved, kConfigScaffolded). With `config_from`,
// that file is validated first, then the old config is backed up to
// config.yaml.bak and replaced (0600). Without, an existing config is
// validated and left untouched, or the built-in defaults are written
// (0600). Validation and backup errors are returned unchanged; others are
// "installer: cannot resolve config path (no HOME?)", "installer: create
// config dir: ...", "installer: read --config-from <path>: ...",
// "installer: write config: ...", "installer: scaffold config: ...",
// "installer: stat config: ...". The validated file's unknown keys are
// appended to `warnings` when given.
Result<std::string> ProvisionConfig(const Context& ctx, const std::string& home,
                                    const std::string& config_from,
                                    std::vector<std::string>* warnings = nullptr);

// The path of an outside tool: the variable `var` when set and non-empty
// (must start with "/", else "installer: VAR="value" must be an absolute
// path"; not checked further), else the first candidate that is a regular
// file (links followed), else "installer: could not locate <base name> in
// any known location (<candidates joined by ", ">); set VAR to its
// absolute path".
Result<std::string> ResolveToolPath(const std::string& var,
                                    const std::vector<std::string>& candidates,
                                    const EnvLookup& env = appinfo::ProcessEnv);

// The running executable as the system reports it (/proc/self/exe).
Result<std::string> SelfPath();

}  // namespace tolvin::installer
