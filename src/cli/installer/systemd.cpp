/*
 * Installs, detects and removes one systemd user service, and reads back the home written into an
 * installed unit. Install turns the stored label and paths into unit text, puts it on disk, then
 * drives systemctl through the runner; Uninstall has systemctl let go of the unit before deleting
 * it. The escaping helpers serve both directions: RenderUnit escapes what SystemdBakedHome later
 * unescapes, so a change on one side needs its match on the other. An empty unit directory stands
 * for "no location known" throughout and is handled before a path is built from it.
 */
#include "cli/installer/systemd.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/format.h"
#include "base/strings.h"
#include "cli/installer/installer_internal.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"

namespace tolvin::installer {
namespace {

// Lines of a unit file are read up to this length.
constexpr std::size_t kMaxUnitLine = 64 * 1024;
// Characters a unit cannot carry in the executable path or home.
constexpr std::string_view kUnitUnsafe = "\"'\\";

// The search resumes after each match in the source, so inserted text is not scanned again: "%" to
// "%%" ends, and "%%%%" to "%%" gives two signs, not one. `from` must not be empty, or the
// position would never advance.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Unset and empty variables both come back empty, which lets SystemdUserDir treat them alike.
std::string EnvValueOf(const EnvLookup& env, const std::string& name) {
  std::optional<std::string> v = env(name);
  return v ? *v : std::string();
}

}  // namespace

const std::vector<std::string>& SystemctlCandidates() {
  // Allocated once and never freed, so the returned reference stays valid even while other statics
  // are being destroyed.
  static const auto* candidates = new std::vector<std::string>{
      "/usr/bin/systemctl",
      "/bin/systemctl",
      "/usr/sbin/systemctl",
      "/sbin/systemctl",
      "/run/current-system/sw/bin/systemctl",
      "/run/current-system/profile/bin/systemctl",
  };
  return *candidates;
}

Systemd::Systemd(std::string label, std::string binary_path, std::string home,
                 std::shared_ptr<Runner> runner, std::string unit_dir, EnvLookup env,
                 std::vector<std::string> systemctl_candidates)
    : label_(std::move(label)),
      binary_path_(std::move(binary_path)),
      home_(std::move(home)),
      runner_(std::move(runner)),
      unit_dir_(std::move(unit_dir)),
      env_(std::move(env)),
      candidates_(std::move(systemctl_candidates)) {}

std::string Systemd::UnitName() const { return label_ + ".service"; }

std::string Systemd::UnitPath() const {
  if (unit_dir_.empty()) return {};
  return filepath::Join(unit_dir_, UnitName());
}

// Nothing is cached: the override and the candidates are consulted again for each systemctl run.
Result<std::string> Systemd::SystemctlBin() const {
  return ResolveToolPath(kSystemctlEnv, candidates_, env_);
}

std::string Systemd::RenderUnit() const {
  std::string out;
  out += "[Unit]\n";
  out += "Description=" + label_ + " per-user capture agent\n";
  out += "\n";
  out += "[Service]\n";
  out += "Environment=" + SystemdEnvValue("TOLVIN_SERVICE=1") + "\n";
  // The quotes go around the whole assignment, not just the value: a home of "/srv/a b" gives
  // Environment="TOLVIN_HOME=/srv/a b". SystemdBakedHome relies on this when it unquotes first and
  // looks for the name afterwards.
  if (!home_.empty()) out += "Environment=" + SystemdEnvValue("TOLVIN_HOME=" + home_) + "\n";
  // "daemon" stays outside the quoting; inside it, systemd would take it as part of the file name.
  out += "ExecStart=" + SystemdExecPath(binary_path_) + " daemon\n";
  out += "Restart=on-failure\n";
  out += "RestartSec=5\n";
  out += "Nice=5\n";
  out += "CPUWeight=50\n";
  // Both limits are in bytes: above 1 GiB systemd throttles the service and reclaims its memory,
  // and 2 GiB is the hard ceiling.
  out += "MemoryHigh=1073741824\n";
  out += "MemoryMax=2147483648\n";
  out += "\n";
  out += "[Install]\n";
  out += "WantedBy=default.target\n";
  return out;
}

Status Systemd::Systemctl(const Context& ctx, const std::vector<std::string>& args) const {
  TOLVIN_ASSIGN_OR_RETURN(std::string bin, SystemctlBin());
  // "--user" has to precede the verb's arguments so that each call reaches the user's own manager,
  // not the system one.
  std::vector<std::string> full{"--user"};
  full.insert(full.end(), args.begin(), args.end());
  return runner_->Run(ctx, bin, full);
}

Status Systemd::Install(const Context& ctx) {
  // Only the status matters here; Systemctl resolves the path again for itself.
  TOLVIN_RETURN_IF_ERROR(SystemctlBin().status());
  // systemd refuses an executable path holding a quote or a backslash and
  // unescapes them in environment values: such a unit would never start,
  // or would start on another home.
  for (const std::string* path : {&binary_path_, &home_}) {
    // Both paths are checked before anything is created. An empty home passes, as it produces no
    // line in the unit.
    if (path->find_first_of(kUnitUnsafe) != std::string::npos) {
      return Errorf("installer: {} cannot serve a systemd unit (systemd does not accept {} in it)",
                    Quote(*path), Quote(kUnitUnsafe));
    }
  }
  if (unit_dir_.empty()) return Status("installer: cannot resolve systemd user dir (no HOME?)");
  TOLVIN_RETURN_IF_ERROR(internal::MkdirAll0750(unit_dir_));
  const std::string path = UnitPath();
  // The backup has to come before the write, or it would hold the new unit instead of the old one.
  TOLVIN_RETURN_IF_ERROR(atomicfile::BackupOnce(path));
  TOLVIN_RETURN_IF_ERROR(atomicfile::Write(path, RenderUnit(), 0644));
  // The manager keeps unit definitions in memory; without a reload, the restart below could run
  // the old one.
  if (Status s = Systemctl(ctx, {"daemon-reload"}); !s.ok()) {
    return Errorf("installer: systemctl daemon-reload: {}", s);
  }
  if (Status s = Systemctl(ctx, {"enable", UnitName()}); !s.ok()) {
    return Errorf("installer: systemctl enable: {}", s);
  }
  // A restart also starts a stopped unit, so one verb covers a first install and an upgrade of a
  // running daemon.
  if (Status s = Systemctl(ctx, {"restart", UnitName()}); !s.ok()) {
    return Errorf("installer: systemctl restart: {}", s);
  }
  return OkStatus();
}

Result<bool> Systemd::Installed(const Context&) {
  // No directory means "not installed" here, while Install reports the same state as an error.
  if (unit_dir_.empty()) return false;
  const std::string path = UnitPath();
  Result<bool> exists = StatExists(path);
  if (!exists.ok()) return Errorf("installer: stat {}: {}", path, exists.status());
  return *exists;
}

Status Systemd::Uninstall(const Context& ctx) {
  const bool have_systemctl = SystemctlBin().ok();
  // This has to run while the unit file still exists: systemctl reads its [Install] section to
  // find the links to drop. Without systemctl the files are still removed below.
  if (have_systemctl) {
    (void)Systemctl(ctx, {"disable", "--now", UnitName()});  // Best effort: may not be enabled.
  }
  if (!unit_dir_.empty()) {
    const std::string path = UnitPath();
    if (Status s = osfs::RemoveIfPresent(path); !s.ok()) {
      return Errorf("installer: remove {}: {}", path, s);
    }
    (void)osfs::RemoveIfPresent(path + ".bak");  // Only ours; nothing depends on it.
  }
  // Runs after the removal so that the manager forgets the deleted unit.
  if (have_systemctl) (void)Systemctl(ctx, {"daemon-reload"});  // Best effort.
  return OkStatus();
}

std::unique_ptr<ServiceManager> NewSystemd(const std::string& label, const std::string& binary,
                                           const std::string& home, const EnvLookup& env) {
  return std::make_unique<Systemd>(label, binary, home, std::make_shared<ExecRunner>(),
                                   SystemdUserDir(env), env);
}

std::string SystemdUserDir(const EnvLookup& env) {
  const std::string xdg = EnvValueOf(env, "XDG_CONFIG_HOME");
  if (!xdg.empty()) return filepath::Join({xdg, "systemd", "user"});
  const std::string home = EnvValueOf(env, "HOME");
  if (!home.empty()) return filepath::Join({home, ".config", "systemd", "user"});
  return {};
}

Result<std::string> InstalledDaemonHome(const EnvLookup& env) {
  return SystemdBakedHome(SystemdUserDir(env), kUnitLabel);
}

Result<std::string> SystemdBakedHome(const std::string& unit_dir, std::string_view label) {
  if (unit_dir.empty()) return std::string();
  const std::string path = filepath::Join(unit_dir, std::string(label) + ".service");
  osfs::ReadResult r = osfs::ReadOrAbsent(path);
  // An absent file comes with an OK status, so absence has to be told apart from a failed read
  // before the status is reported.
  if (!r.present && r.status.ok()) return std::string();
  if (!r.status.ok()) return Errorf("installer: read {}: {}", path, r.status);
  std::string_view text = r.data;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end - pos >= kMaxUnitLine) {
      return Errorf("installer: parse {}: {}", path, Status("line longer than 64 KiB"));
    }
    std::string_view line = TrimSpace(text.substr(pos, end - pos));
    // For a last line without a newline this lands one past the end of the text, which ends the
    // loop.
    pos = end + 1;
    constexpr std::string_view kPrefix = "Environment=";
    if (line.substr(0, kPrefix.size()) != kPrefix) continue;
    // Undoes SystemdEnvValue: "TOLVIN_HOME=/srv/50%% off" in quotes loses the quotes, then "%%"
    // becomes "%", leaving TOLVIN_HOME=/srv/50% off.
    std::string value = ReplaceAll(SystemdUnquote(line.substr(kPrefix.size())), "%%", "%");
    constexpr std::string_view kHome = "TOLVIN_HOME=";
    if (std::string_view(value).substr(0, kHome.size()) == kHome) return value.substr(kHome.size());
  }
  return std::string();
}

// systemd expands "%" sequences as specifiers, so a bare sign in a home could turn into other
// text.
std::string SystemdEnvValue(std::string_view s) { return SystemdQuote(ReplaceAll(s, "%", "%%")); }

std::string SystemdExecArg(std::string_view s) {
  // "$A 5%" becomes "$$A 5%%" and, as it holds a blank, is then wrapped in quotes. The doubling
  // keeps systemd from expanding a variable.
  return SystemdQuote(ReplaceAll(ReplaceAll(s, "$", "$$"), "%", "%%"));
}

std::string SystemdExecPath(std::string_view s) { return SystemdQuote(ReplaceAll(s, "%", "%%")); }

std::string SystemdQuote(std::string_view s) {
  // Text without blanks leaves unchanged, inner quotes included; for the unit's paths this is
  // sound because Install has already refused quotes and backslashes.
  if (s.find_first_of(" \t") == std::string_view::npos) return std::string(s);
  return "\"" + ReplaceAll(s, "\"", "\\\"") + "\"";
}

std::string SystemdUnquote(std::string_view s) {
  // A lone quote is both the first and the last character; the size check keeps it from being
  // taken for a pair.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    return ReplaceAll(s.substr(1, s.size() - 2), "\\\"", "\"");
  }
  return std::string(s);
}

Result<bool> StatExists(const std::string& path) {
  struct stat st;
  // As links are followed, a dangling link counts as absent. Failures other than ENOENT, such as a
  // denied directory, are errors rather than "no".
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return osfs::PathError("stat", path, errno);
}

}  // namespace tolvin::installer
