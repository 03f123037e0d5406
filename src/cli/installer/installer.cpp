#include "cli/installer/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/format.h"
#include "base/strings.h"
#include "cli/installer/installer_internal.h"
#include "cli/installer/systemd.h"
#include "daemon/config/config.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/configuration/configuration.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "platform/privilege/privilege.h"
#include "platform/process/process.h"

namespace tolvin::installer {
namespace {

std::string EnvOr(const EnvLookup& env, const std::string& name) {
  std::optional<std::string> v = env(name);
  return v ? *v : std::string();
}

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace

namespace internal {
namespace {

// mkdir -p: the system error of the level that failed.
Status MkdirLevels(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? OkStatus() : osfs::PathError("mkdir", dir, ENOTDIR);
  }
  const std::string parent = filepath::Dir(dir);
  if (parent != dir) TOLVIN_RETURN_IF_ERROR(MkdirLevels(parent));
  if (::mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST) {
    return osfs::PathError("mkdir", dir, errno);
  }
  return OkStatus();
}

}  // namespace

Status MkdirAll0750(const std::string& dir) {
  if (dir.empty()) return OkStatus();
  if (Status s = MkdirLevels(dir); !s.ok()) return Errorf("installer: create {}: {}", dir, s);
  return OkStatus();
}

}  // namespace internal

using internal::MkdirAll0750;

Status ExecRunner::Run(const Context& ctx, const std::string& program,
                       const std::vector<std::string>& args) {
  process::Command c{.program = program,
                     .args = args,
                     .ctx = ctx,
                     .wait_delay = std::chrono::seconds(5),
                     .stderr_to_stdout = true};
  Result<process::Exit> r = process::Run(c);
  Status cause;
  std::string output;
  if (!r.ok()) {
    cause = r.status();
  } else {
    cause = r->status();
    output = std::string(TrimSpace(r->out));
  }
  if (cause.ok()) return OkStatus();
  if (output.empty()) return Errorf("{} {}: {}", program, JoinArgs(args), cause);
  return Errorf("{} {}: {}: {}", program, JoinArgs(args), cause, output);
}

Outcome Orchestrator::Install(const Context& ctx, std::string_view config_from,
                              bool service) const {
  if (elevated()) return {.status = Status(std::string(kRootRefusal))};
  if (Status s = appinfo::ValidateHome(home); !s.ok()) {
    return {.status = s.Wrap("installer")};
  }
  std::vector<std::string> config_warnings;
  Result<std::string> config =
      ProvisionConfig(ctx, home, std::string(config_from), &config_warnings);
  if (!config.ok()) return {.status = config.status()};
  Result<std::string> self = self_path();
  if (!self.ok()) return {.status = Errorf("installer: resolve running binary: {}", self.status())};
  if (service) {
    std::unique_ptr<ServiceManager> m = new_manager(label, bin_path, home);
    if (ServiceStopper* stopper = m->stopper()) {
      (void)stopper->Stop(ctx);  // A service that is not running is fine.
    }
  }
  if (Status s = PlaceBinaries(*self); !s.ok()) return {.status = s};

  Outcome out;
  out.report.home = home;
  out.report.binary = bin_path;
  out.report.link = link_path;
  out.report.config = *config;
  out.report.config_warnings = std::move(config_warnings);
  Result<bool> on_path = LinkOnPath(link_path, bin_path, env);
  if (!on_path.ok()) {
    out.status = on_path.status();
    return out;
  }
  out.report.on_path = *on_path;
  if (service) {
    std::unique_ptr<ServiceManager> m = new_manager(label, bin_path, home);
    if (Status s = m->Install(ctx); !s.ok()) {
      out.status = s;
      return out;
    }
    out.report.service = true;
    out.report.service_label = label;
  }
  return out;
}

Outcome Orchestrator::Uninstall(const Context& ctx) const {
  if (elevated()) return {.status = Status(std::string(kRootRefusal))};
  std::unique_ptr<ServiceManager> m = new_manager(label, bin_path, home);
  if (Status s = m->Uninstall(ctx); !s.ok()) return {.status = s};

  InstallReport report;
  if (stop_daemon) {
    DaemonStop stop = stop_daemon(ctx);
    report.stopped = std::move(stop.stopped);
    report.daemon_left = std::move(stop.left);
  }
  Result<bool> removed_link = RemoveLink(link_path, bin_path);
  if (!removed_link.ok()) return {.status = removed_link.status()};
  if (*removed_link) report.removed.push_back(link_path);
  for (const std::string& path : {capture_path, bin_path}) {
    if (path.empty()) continue;
    if (::unlink(path.c_str()) == 0) {
      report.removed.push_back(path);
    } else if (errno != ENOENT) {
      return {.status =
                  Errorf("installer: remove binary: {}", osfs::PathError("remove", path, errno))};
    }
  }
  report.service_label = label;
  return {.report = std::move(report)};
}

Status Orchestrator::PlaceBinaries(const std::string& self) const {
  TOLVIN_RETURN_IF_ERROR(InstallBinary(bin_path, self));
  if (capture_path == bin_path) return OkStatus();
  const std::string sibling = filepath::Join(filepath::Dir(self), filepath::Base(capture_path));
  return InstallBinary(capture_path, sibling);
}

Orchestrator NewOrchestrator(const std::string& home, const EnvLookup& env) {
  return Orchestrator{
      .new_manager = [env](const std::string& label, const std::string& binary,
                           const std::string& h) { return NewSystemd(label, binary, h, env); },
      .self_path = SelfPath,
      .elevated = privilege::IsElevated,
      .label = std::string(kUnitLabel),
      .bin_path = appinfo::CaptureBinaryPath(home),
      .capture_path = appinfo::CaptureBinaryPath(home),
      .link_path = DefaultLinkPath(env),
      .home = home,
      .env = env,
      .stop_daemon =
          [home](const Context& ctx) {
            return StopHomeDaemon(ctx, home, appinfo::CaptureBinaryPath(home));
          },
  };
}

Outcome Install(const Context& ctx, std::string_view home, std::string_view config_from,
                bool service, const EnvLookup& env) {
  std::string h = home.empty() ? appinfo::RunspaceHome(env) : std::string(home);
  return NewOrchestrator(h, env).Install(ctx, config_from, service);
}

Outcome Uninstall(const Context& ctx, std::string_view home, const EnvLookup& env) {
  std::string h = home.empty() ? appinfo::RunspaceHome(env) : std::string(home);
  return NewOrchestrator(h, env).Uninstall(ctx);
}

std::string DefaultLinkPath(const EnvLookup& env) {
  const std::string home = EnvOr(env, "HOME");
  if (home.empty()) return {};
  return filepath::Join({home, ".local", "bin", "tolvin"});
}

Status InstallBinary(const std::string& dst, const std::string& src) {
  if (dst.empty()) return Status("installer: cannot resolve binary path (no HOME?)");
  TOLVIN_RETURN_IF_ERROR(MkdirAll0750(filepath::Dir(dst)));
  if (Status s = atomicfile::Copy(dst, src, 0755); !s.ok()) {
    return Errorf("installer: install binary: {}", s);
  }
  return OkStatus();
}

Result<bool> LinkOnPath(const std::string& link, const std::string& target, const EnvLookup& env) {
  if (link.empty()) return false;
  const std::string dir = filepath::Dir(link);
  TOLVIN_RETURN_IF_ERROR(MkdirAll0750(dir));
  const std::string temp = link + ".tmp";
  (void)::unlink(temp.c_str());  // A stale one from an interrupted run.
  int rc;
  do {
    rc = ::symlink(target.c_str(), temp.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return Errorf("installer: symlink {}: {}", link, osfs::PathError("symlink", temp, errno));
  }
  if (::rename(temp.c_str(), link.c_str()) != 0) {
    Status err = osfs::PathError("rename", link, errno);
    (void)::unlink(temp.c_str());
    return Errorf("installer: link into place {}: {}", link, err);
  }
  return DirOnPath(dir, env);
}

Result<bool> RemoveLink(const std::string& link, const std::string& target) {
  if (link.empty()) return false;
  Result<std::string> text = osfs::Readlink(link);
  // Not a link, gone, or unreadable: not ours to remove.
  if (!text.ok() || *text != target) return false;
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
    return Errorf("installer: remove link {}: {}", link, osfs::PathError("remove", link, errno));
  }
  return true;
}

bool DirOnPath(std::string_view dir, const EnvLookup& env) {
  const std::string path = EnvOr(env, "PATH");
  if (path.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = path.find(':', start);
    std::string_view entry = std::string_view(path).substr(
        start, colon == std::string::npos ? std::string::npos : colon - start);
    if (entry == dir) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

Result<std::string> ProvisionConfig(const Context& ctx, const std::string& home,
                                    const std::string& config_from,
                                    std::vector<std::string>* warnings) {
  if (home.empty()) return Status("installer: cannot resolve config path (no HOME?)");
  const std::string path = filepath::Join(home, config::kConfigFileName);
  if (Status s = osfs::EnsurePrivateDir(filepath::Dir(path)); !s.ok()) {
    return Errorf("installer: create config dir: {}", s);
  }
  if (!config_from.empty()) {
    TOLVIN_RETURN_IF_ERROR(config::ValidateFile(ctx, config_from, {}, warnings));
    // Read as the validation read it: a file swapped in since must not hang
    // or exhaust the install either.
    osfs::ReadResult r = osfs::ReadRegularCapped(config_from, configuration::kMaxFileBytes,
                                                 /*follow_links=*/true);
    Status err = r.status;
    if (err.ok() && !r.present) err = osfs::PathError("open", config_from, ENOENT);
    if (!err.ok()) return Errorf("installer: read --config-from {}: {}", config_from, err);
    TOLVIN_RETURN_IF_ERROR(atomicfile::BackupOnce(path));
    if (Status s = atomicfile::Write(path, r.data, 0600); !s.ok()) {
      return Errorf("installer: write config: {}", s);
    }
    return std::string(kConfigSeeded);
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    TOLVIN_RETURN_IF_ERROR(config::ValidateFile(ctx, path, {}, warnings));
    return std::string(kConfigPreserved);
  }
  if (errno != ENOENT) {
    return Errorf("installer: stat config: {}", osfs::PathError("stat", path, errno));
  }
  if (Status s = atomicfile::Write(path, config::DefaultsDocument(), 0600); !s.ok()) {
    return Errorf("installer: scaffold config: {}", s);
  }
  return std::string(kConfigScaffolded);
}

Result<std::string> ResolveToolPath(const std::string& var,
                                    const std::vector<std::string>& candidates,
                                    const EnvLookup& env) {
  const std::string v = EnvOr(env, var);
  if (!v.empty()) {
    if (v.front() == '/') return v;
    return Status(fmt::format("installer: {}={} must be an absolute path", var, Quote(v)));
  }
  std::string joined;
  for (const std::string& c : candidates) {
    struct stat st;
    if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return c;
    if (!joined.empty()) joined += ", ";
    joined += c;
  }
  const std::string base =
      candidates.empty() ? std::string() : std::string(filepath::Base(candidates.front()));
  return Status(fmt::format(
      "installer: could not locate {} in any known location ({}); set {} to its absolute path",
      base, joined, var));
}

Result<std::string> SelfPath() {
  Result<std::string> p = osfs::Readlink("/proc/self/exe");
  if (!p.ok()) return p.status();
  return std::move(p).value();
}

}  // namespace tolvin::installer
