// The per-user systemd unit that runs the daemon as a service of the
// installing user: "<label>.service" in the systemd user unit directory,
// running "<home>/bin/tolvin daemon" with TOLVIN_SERVICE=1 and the home baked
// in as TOLVIN_HOME. Install writes it, reloads the user manager, enables it
// at login and (re)starts it; Uninstall disables and removes it.
//
// systemctl is found through TOLVIN_SYSTEMCTL (an absolute path) or a fixed
// list of locations, never through PATH. Not thread-safe; one per command.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "cli/installer/installer.h"

namespace tolvin::installer {

// Names the systemctl to use instead of the candidates; must be absolute.
inline constexpr char kSystemctlEnv[] = "TOLVIN_SYSTEMCTL";
// Where systemctl is looked for, in order.
const std::vector<std::string>& SystemctlCandidates();

class Systemd final : public ServiceManager {
 public:
  // `unit_dir` is fixed here (SystemdUserDir when built by NewSystemd);
  // `env` gives TOLVIN_SYSTEMCTL; `systemctl_candidates` are tried without
  // it.
  Systemd(std::string label, std::string binary_path, std::string home,
          std::shared_ptr<Runner> runner, std::string unit_dir, EnvLookup env = appinfo::ProcessEnv,
          std::vector<std::string> systemctl_candidates = SystemctlCandidates());

  // systemctl located (else its error, and nothing is written); a binary
  // path or home holding a double quote, single quote or backslash refused
  // ("installer: "<path>" cannot serve a systemd unit (systemd does not
  // accept "\"'\\" in it)"): systemd would not run or would misread it; unit
  // directory created (0750); the old unit backed up once to
  // "<unit>.bak"; the unit written atomically (0644); then `systemctl --user`
  // daemon-reload, enable <unit>, restart <unit>. Errors: "installer: cannot
  // resolve systemd user dir (no HOME?)", "installer: create <dir>: ...",
  // "installer: systemctl daemon-reload: ...", "installer: systemctl enable:
  // ...", "installer: systemctl restart: ...", and the backup's and write's
  // own. A failure after the write leaves the new unit in place.
  Status Install(const Context& ctx) override;
  // Whether the unit file exists; "installer: stat <path>: ..." on other
  // errors.
  Result<bool> Installed(const Context& ctx) override;
  // Best-effort `disable --now` and daemon-reload (skipped without
  // systemctl); removes the unit and its backup. Fails only when the unit
  // exists and cannot be removed: "installer: remove <path>: ...".
  Status Uninstall(const Context& ctx) override;

  // The unit file's text.
  std::string RenderUnit() const;
  // "<label>.service".
  std::string UnitName() const;
  // The unit name in the unit directory; empty without a unit directory.
  std::string UnitPath() const;
  Result<std::string> SystemctlBin() const;

 private:
  Status Systemctl(const Context& ctx, const std::vector<std::string>& args) const;

  std::string label_;
  std::string binary_path_;
  std::string home_;  // May be empty: then no TOLVIN_HOME line.
  std::shared_ptr<Runner> runner_;
  std::string unit_dir_;
  EnvLookup env_;
  std::vector<std::string> candidates_;
};

// A Systemd with SystemdUserDir and an ExecRunner: the orchestrator's
// default manager.
std::unique_ptr<ServiceManager> NewSystemd(const std::string& label, const std::string& binary,
                                           const std::string& home,
                                           const EnvLookup& env = appinfo::ProcessEnv);

// "$XDG_CONFIG_HOME/systemd/user" when that is set and not empty, else
// "$HOME/.config/systemd/user", else empty.
std::string SystemdUserDir(const EnvLookup& env = appinfo::ProcessEnv);

// The home baked into the installed unit of kUnitLabel (empty when there is
// no unit or no TOLVIN_HOME line): what a `tolvin status` compares with its
// own home.
Result<std::string> InstalledDaemonHome(const EnvLookup& env = appinfo::ProcessEnv);

// The home of the first "Environment=" line (trimmed, unquoted, "%%" read as
// "%") whose value starts "TOLVIN_HOME=". Empty for an empty directory, a
// missing unit or no such line. Errors: "installer: read <path>: ...",
// "installer: parse <path>: ..." (a line longer than 64 KiB).
Result<std::string> SystemdBakedHome(const std::string& unit_dir, std::string_view label);

// Escaping for unit lines. An environment value: "%" doubled, then quoted.
// An exec argument: "$" doubled, "%" doubled, then quoted. Quoting: a text
// holding a blank or tab is wrapped in double quotes with each inner double
// quote written \" (backslashes are left as they are); others stay bare.
std::string SystemdEnvValue(std::string_view s);
std::string SystemdExecArg(std::string_view s);
// The executable of an ExecStart line: "%" doubled, then quoted. systemd
// reads "$$" there literally (it expands no variables in the program's
// path), so a "$" stays single: doubled, the unit would name a file that
// does not exist.
std::string SystemdExecPath(std::string_view s);
std::string SystemdQuote(std::string_view s);
// The inverse of SystemdQuote for a text that starts and ends with a double
// quote (at least two characters): quotes dropped, \" read as ".
std::string SystemdUnquote(std::string_view s);

// Whether anything stands at `path` (links followed); errors other than
// "absent" are returned.
Result<bool> StatExists(const std::string& path);

}  // namespace tolvin::installer
