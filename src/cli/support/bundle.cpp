// The members of the bundle, in their order, and the command around them.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "cli/control/control.h"
#include "cli/support/support.h"
#include "cli/support/zip.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/config/config.h"
#include "daemon/installmode/installmode.h"
#include "daemon/logloc/logloc.h"
#include "daemon/runspace/runspace.h"
#include "egress/cloud/identity.h"
#include "json/json.h"
#include "log/log.h"
#include "pipeline/healthreport/report.h"
#include "platform/osfs/osfs.h"
#include "platform/rootwalk/rootwalk.h"
#include "scrub/policy/policy.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/redact.h"

extern char** environ;

namespace tolvin::support {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfigHeader =
    "# device.id and cloud.work_email are runtime-resolved (device-id file / identity "
    "provisioning),\n# not stored in config.yaml — they dump empty here by design. See "
    "environment.json for the resolved\n# device id, enrollment, and masked work email (device "
    "id also in health.json).\n";

constexpr std::string_view kIdentityResolution =
    "enrolled + work_email resolved by the support CLI at bundle time (env → managed → user); a "
    "running daemon freezes its env-tier overrides at boot, so a post-boot env change may make "
    "these differ from the daemon's live values. device_id is the daemon's own value when "
    "reachable.";

constexpr std::size_t kChunk = 64 << 10;

// The most of one log file a bundle holds: the end of a longer file (where
// the recent events are), the beginning of a longer decompressed backup.
constexpr std::uint64_t kMaxLogFileBytes = 16 << 20;

// ---- Inputs ----

std::vector<std::string> EnvironmentOf(const Roots& roots) {
  if (roots.environment) return *roots.environment;
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

// A lookup over entries; of a name set twice the first counts, as getenv has it.
std::function<std::optional<std::string>(const std::string&)> LookupOf(
    const std::vector<std::string>& entries) {
  auto vars = std::make_shared<std::map<std::string, std::string>>();
  for (const std::string& e : entries) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos) continue;
    vars->emplace(e.substr(0, eq), e.substr(eq + 1));
  }
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars->find(name);
    if (it == vars->end()) return std::nullopt;
    return it->second;
  };
}

// ---- The daemon ----

using Probe = control::HealthProbe;

// The daemon of the collected home, which need not be this process's.
Probe ProbeDaemon(const Context& ctx, std::string_view home) {
  Result<std::shared_ptr<runspace::Layout>> layout = runspace::New(home);
  if (!layout.ok()) return control::ProbeHealth(ctx, layout.status());
  return control::ProbeHealth(ctx, (*layout)->Socket());
}

struct ErrorObject {
  std::string error = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("error", &ErrorObject::error));
  }
};

std::string ErrorJSON(std::string text) {
  auto out = json::Encode(ErrorObject{.error = std::move(text)}, {.indent = true});
  return (out.ok() ? *out : std::string("{}")) + "\n";
}

std::string HealthReportJSON(const Probe& p) {
  if (p.outcome != ProbeOutcome::kOk) return ErrorJSON(ProbeFailureLine(p.outcome, p.err));
  auto out = json::Encode(p.report, {.indent = true});
  if (!out.ok()) return ErrorJSON(fmt::format("marshal health report: {}", out.status().message()));
  return *out + "\n";
}

// ---- The host ----

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string_view Toolchain() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "gcc " __VERSION__;
#else
  return "unknown";
#endif
}

struct HostInfo {
  std::string os = {};
  std::string arch = {};
  int cpus = 0;
  std::string toolchain = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("os", &HostInfo::os), json::Field("arch", &HostInfo::arch),
                        json::Field("cpus", &HostInfo::cpus),
                        json::Field("toolchain", &HostInfo::toolchain));
  }
};

HostInfo Host() {
  return {.os = "linux",
          .arch = std::string(healthreport::BuildArch()),
          .cpus = ProcessorCount(),
          .toolchain = std::string(Toolchain())};
}

std::string HostText(const HostInfo& h) {
  return fmt::format("os: {}\narch: {}\ncpus: {}\ntoolchain: {}\n", h.os, h.arch, h.cpus,
                     h.toolchain);
}

// ---- environment.json ----

struct ConfigLayer {
  std::string tier = {};
  std::string kind = {};
  std::string path = {};
  bool present = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("tier", &ConfigLayer::tier),
                        json::Field("kind", &ConfigLayer::kind),
                        json::Field("path", &ConfigLayer::path, json::kOmitEmpty),
                        json::Field("present", &ConfigLayer::present));
  }
};

struct Environment {
  std::string install_mode = {};
  std::string device_id = {};
  bool enrolled = false;
  std::string work_email = {};
  std::string identity_resolution = {};
  std::string config_home = {};
  std::string runspace_home = {};
  std::vector<ConfigLayer> config_layers = {};
  std::vector<std::string> env_overrides = {};
  HostInfo host = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("install_mode", &Environment::install_mode),
                        json::Field("device_id", &Environment::device_id, json::kOmitEmpty),
                        json::Field("enrolled", &Environment::enrolled),
                        json::Field("work_email", &Environment::work_email, json::kOmitEmpty),
                        json::Field("identity_resolution", &Environment::identity_resolution),
                        json::Field("config_home", &Environment::config_home, json::kOmitEmpty),
                        json::Field("runspace_home", &Environment::runspace_home),
                        json::Field("config_layers", &Environment::config_layers),
                        json::Field("env_overrides", &Environment::env_overrides),
                        json::Field("host", &Environment::host));
  }
};

// Anything at the path, of any kind (links followed).
bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string JoinIn(std::string_view dir, std::string_view name) {
  if (dir.empty()) return "";
  return (fs::path(dir) / name).string();
}

// The identity files the bundle resolves the identity from; empty where
// there is none.
struct IdentityFiles {
  std::string managed;
  std::string user;
};

IdentityFiles IdentityFilesOf(std::string_view home, const Roots& roots) {
  IdentityFiles files{.managed = JoinIn(roots.managed_dir, "identity.json"), .user = {}};
  if (auto layout = runspace::New(home); layout.ok() && !home.empty()) {
    files.user = (*layout)->IdentityFile().Path().string();
  }
  return files;
}

// Every work e-mail address the bundle may come across: the configured one
// (a TOLVIN_CLOUD_WORK_EMAIL too, even when the configuration did not load)
// and each identity file's, so that an address a tier no longer wins with is
// masked as well.
std::vector<std::string> WorkEmails(const config::Configuration* cfg, const IdentityFiles& files,
                                    const std::vector<std::string>& environment) {
  std::vector<std::string> out;
  auto add = [&out](std::string email) {
    if (!email.empty() && std::find(out.begin(), out.end(), email) == out.end()) {
      out.push_back(std::move(email));
    }
  };
  if (cfg != nullptr) add(cfg->CloudConfiguration().work_email);
  add(LookupOf(environment)("TOLVIN_CLOUD_WORK_EMAIL").value_or(""));
  if (!files.managed.empty()) {
    cloud::Tiers managed;
    managed.managed = std::make_shared<cloud::ManagedFile>(files.managed);
    add(cloud::Resolve(managed).identity.work_email);
  }
  if (!files.user.empty()) {
    cloud::Tiers user;
    user.user = std::make_shared<cloud::UserFile>(files.user);
    add(cloud::Resolve(user).identity.work_email);
  }
  return out;
}

// `home` is where the files are read, `shown` the home as the user named it
// (they differ where root reads a user's home through a held directory).
std::string EnvironmentJSON(std::string_view home, std::string_view shown,
                            const config::Configuration* cfg, const Probe& probe,
                            const Roots& roots, const std::vector<std::string>& environment,
                            log::Logger& debug) {
  const std::string managed_yaml = JoinIn(roots.managed_dir, installmode::kManagedFile);
  const auto [managed_identity, user_identity] = IdentityFilesOf(home, roots);
  auto as_shown = [&](const std::string& path) {
    if (home.empty() || !path.starts_with(home)) return path;
    return std::string(shown) + path.substr(home.size());
  };
  Environment env{
      .install_mode = installmode::ToString(roots.managed_dir.empty()
                                                ? installmode::InstallMode::kUser
                                                : installmode::Resolve(roots.managed_dir)),
      .identity_resolution = std::string(kIdentityResolution),
      .config_home = roots.managed_dir,
      .runspace_home = std::string(shown),
      .config_layers = {{.tier = "defaults", .kind = "embedded", .path = "", .present = true},
                        {.tier = "managed",
                         .kind = "config",
                         .path = managed_yaml,
                         .present = Exists(managed_yaml)},
                        {.tier = "managed",
                         .kind = "identity",
                         .path = managed_identity,
                         .present = Exists(managed_identity)},
                        {.tier = "user",
                         .kind = "config",
                         .path = as_shown(JoinIn(home, config::kConfigFileName)),
                         .present = Exists(JoinIn(home, config::kConfigFileName))},
                        {.tier = "user",
                         .kind = "identity",
                         .path = as_shown(user_identity),
                         .present = Exists(user_identity)}},
      .env_overrides = TolvinEnvNames(environment),
      .host = Host()};
  if (probe.outcome == ProbeOutcome::kOk) env.device_id = probe.report.device.device_id;

  cloud::Tiers tiers;
  tiers.env.token = LookupOf(environment)("TOLVIN_CLOUD_TOKEN").value_or("");
  if (cfg != nullptr) tiers.env.work_email = cfg->CloudConfiguration().work_email;
  if (!managed_identity.empty())
    tiers.managed = std::make_shared<cloud::ManagedFile>(managed_identity);
  if (!user_identity.empty()) tiers.user = std::make_shared<cloud::UserFile>(user_identity);
  const cloud::Enrollment identity = cloud::Resolve(tiers).identity;
  env.enrolled = identity.Enrolled();
  // The header of config.redacted.yaml promises a masked address.
  env.work_email = MaskEmail(identity.work_email);

  auto out = json::Encode(env, {.indent = true});
  if (!out.ok()) {
    debug.Debug("support: environment marshal failed", {{"error", out.status()}});
    return ErrorJSON(out.status().message());
  }
  return *out + "\n";
}

// ---- Scrubbing ----

// The scrubber the daemon of `home` scrubs events with: secret rules,
// entropy and the identifier guard, with the entity types and custom
// patterns of the organisation policy it persisted (the floor's entity
// types when there is none).
Result<std::shared_ptr<const redact::Scrubber>> EventScrubber(std::string_view home,
                                                              log::Logger& debug) {
  std::optional<policy::Snapshot> persisted;
  if (auto layout = runspace::New(home); layout.ok() && !home.empty()) {
    policy::SnapshotStore store(std::make_shared<runspace::StateFile>((*layout)->PolicyFile()));
    Result<std::optional<policy::Snapshot>> loaded = store.Load();
    if (loaded.ok()) {
      persisted = std::move(loaded).value();
    } else {
      debug.Debug("support: persisted policy unreadable; scrubbing by the floor's rules",
                  {{"error", loaded.status()}});
    }
  }
  const policy::Snapshot merged = policy::Merge(persisted ? &*persisted : nullptr);
  std::vector<redact::CustomRule> custom;
  for (const policy::CustomPattern& p :
       merged.redaction.custom_patterns.value_or(std::vector<policy::CustomPattern>{})) {
    custom.push_back({.name = p.name, .pattern = p.pattern});
  }
  return redact::NewScrubberFromRules(
      merged.redaction.enabled_entity_types.value_or(std::vector<std::string>{}), custom);
}

// ---- Members ----

class Bundle {
 public:
  // `zip` and `debug` must outlive the Bundle; `scrubber` may be null, and
  // then `scrubber_err` says why. `emails` are masked in every member.
  Bundle(ZipWriter& zip, log::Logger& debug, const redact::Scrubber* scrubber, Status scrubber_err,
         std::vector<std::string> emails)
      : zip_(zip),
        debug_(debug),
        scrubber_(scrubber),
        scrubber_err_(std::move(scrubber_err)),
        emails_(std::move(emails)) {}

  // `bytes` scrubbed line by line as a log is; without a scrubber, with
  // the user information of their URLs, cookies and the work e-mail
  // addresses taken out.
  void AddBytes(std::string_view member, std::string_view bytes) {
    if (Status s = zip_.Begin(member); !s.ok()) {
      debug_.Debug("support: skipping member", {{"member", member}, {"error", s}});
      return;
    }
    Status s;
    if (scrubber_ != nullptr) {
      LineScrubber lines(*scrubber_, emails_);
      s = zip_.Write(lines.Feed(bytes));
      if (s.ok()) s = zip_.Write(lines.Finish());
    } else {
      s = zip_.Write(MaskAddresses(RedactCredentials(bytes), emails_));
    }
    Status end = zip_.End();
    if (s.ok()) s = end;
    if (!s.ok()) {
      debug_.Debug("support: partial member", {{"member", member}, {"error", s}});
      return;
    }
    debug_.Debug("support: added member", {{"member", member}, {"bytes", bytes.size()}});
  }

  // The log files of `home`, each scrubbed line by line.
  void AddLogFiles(std::string_view home) {
    if (home.empty()) return;
    const std::string dir = osfs::Clean(fs::path(home) / "logs").string();
    // A logs directory swapped for a link is not followed: another user's
    // home may be collected by root.
    osfs::UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dfd.valid()) {
      if (errno != ENOENT) {
        debug_.Debug("support: skipping unreadable file",
                     {{"member", "logs/"}, {"error", osfs::PathError("open", dir, errno)}});
      }
      return;
    }
    std::set<std::string> taken;
    for (const std::string& name : DaemonLogNames(dfd.get(), dir)) {
      std::string member = "logs/" + name;
      // A rotated backup is stored decompressed, so that it too is scrubbed.
      const bool gz = member.size() > 3 && member.ends_with(".gz");
      if (gz) member.resize(member.size() - 3);
      // While a backup is being compressed both forms exist: the plain one,
      // first by name, stands for both.
      if (!taken.insert(member).second) {
        debug_.Debug(
            "support: skipping member",
            {{"member", member}, {"error", "a member of that name is already in the bundle"}});
        continue;
      }
      AddLogFile(dfd.get(), dir, name, member, gz);
    }
    for (std::string_view name : {logloc::kInstallLog, logloc::kHookErrorsLog}) {
      AddLogFile(dfd.get(), dir, std::string(name), fmt::format("logs/{}", name), false);
    }
  }

 private:
  std::vector<std::string> DaemonLogNames(int dfd, const std::string& dir) {
    std::vector<std::string> names;
    // The listing reads through a descriptor of its own, closed with it.
    const int own = ::fcntl(dfd, F_DUPFD_CLOEXEC, 0);
    DIR* d = own < 0 ? nullptr : ::fdopendir(own);
    if (d == nullptr) {
      const int err = errno;
      if (own >= 0) ::close(own);
      debug_.Debug("support: skipping unreadable file",
                   {{"member", "logs/"}, {"error", osfs::PathError("open", dir, err)}});
      return names;
    }
    while (dirent* e = ::readdir(d)) {
      if (::fnmatch("daemon*.log*", e->d_name, 0) == 0) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  void AddLogFile(int dfd, const std::string& dir, const std::string& name,
                  const std::string& member, bool gz) {
    const std::string path = (fs::path(dir) / name).string();
    // Never through a link, and only a regular file: a planted
    // logs/daemon.log -> /some/secret must not be copied.
    osfs::UniqueFd fd(::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ENOENT) return;
      debug_.Debug("support: skipping unreadable file",
                   {{"member", member}, {"error", osfs::PathError("open", path, errno)}});
      return;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      debug_.Debug("support: skipping unreadable file",
                   {{"member", member}, {"error", fmt::format("{}: not a regular file", path)}});
      return;
    }
    if (scrubber_ == nullptr) {
      debug_.Debug("support: skipping member", {{"member", member}, {"error", scrubber_err_}});
      return;
    }
    if (Status s = zip_.Begin(member); !s.ok()) {
      debug_.Debug("support: skipping member", {{"member", member}, {"error", s}});
      return;
    }
    Status s = gz ? CopyGzip(fd.get(), path) : CopyPlain(fd.get(), path, st);
    Status end = zip_.End();
    if (s.ok()) s = end;
    if (!s.ok()) {
      debug_.Debug("support: partial member", {{"member", member}, {"error", s}});
      return;
    }
    debug_.Debug("support: added file", {{"member", member}, {"path", path}});
  }

  // The file's last kMaxLogFileBytes at most, from the first whole line on,
  // read in pieces: neither a huge file nor one without line breaks is held.
  Status CopyPlain(int fd, const std::string& path, const struct stat& st) {
    LineScrubber lines(*scrubber_, emails_);
    std::uint64_t left = kMaxLogFileBytes;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxLogFileBytes) {
      if (::lseek(fd, static_cast<off_t>(size - kMaxLogFileBytes), SEEK_SET) < 0) {
        return osfs::PathError("seek", path, errno);
      }
      lines.SkipPartialLine();
      TOLVIN_RETURN_IF_ERROR(zip_.Write(fmt::format(
          "[support: {} holds {} bytes; only the lines of its last {} bytes are included]\n",
          fs::path(path).filename().string(), size, kMaxLogFileBytes)));
      debug_.Debug("support: log truncated", {{"path", path}, {"bytes", size}});
    }
    std::string buf(kChunk, '\0');
    while (left > 0) {
      ssize_t n = ::read(fd, buf.data(), std::min<std::uint64_t>(buf.size(), left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return osfs::PathError("read", path, errno);
      if (n == 0) break;
      left -= static_cast<std::uint64_t>(n);
      TOLVIN_RETURN_IF_ERROR(zip_.Write(lines.Feed(std::string_view(buf.data(), n))));
    }
    return zip_.Write(lines.Finish());
  }

  // The backup's first kMaxLogFileBytes at most once decompressed: where it
  // ends is not known without inflating all of it.
  Status CopyGzip(int fd, const std::string& path) {
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return osfs::PathError("dup", path, errno);
    gzFile gz = ::gzdopen(own, "rb");
    if (gz == nullptr) {
      ::close(own);
      return Errorf("gunzip {}: cannot open", path);
    }
    LineScrubber lines(*scrubber_, emails_);
    std::string buf(kChunk, '\0');
    std::uint64_t left = kMaxLogFileBytes;
    bool more = false;
    Status s;
    for (;;) {
      const std::size_t want = left > 0 ? std::min<std::uint64_t>(buf.size(), left) : 1;
      int n = ::gzread(gz, buf.data(), static_cast<unsigned>(want));
      if (n < 0) {
        int code = 0;
        const char* text = ::gzerror(gz, &code);
        s = Errorf("gunzip {}: {}", path, text != nullptr ? text : "read error");
        break;
      }
      if (n == 0) break;
      if (left == 0) {
        more = true;
        break;
      }
      left -= static_cast<std::uint64_t>(n);
      s = zip_.Write(lines.Feed(std::string_view(buf.data(), n)));
      if (!s.ok()) break;
    }
    ::gzclose(gz);
    // What was read before a fault is still scrubbed and kept.
    Status tail = zip_.Write(lines.Finish());
    if (more && tail.ok()) {
      debug_.Debug("support: log truncated", {{"path", path}});
      tail = zip_.Write(fmt::format(
          "\n[support: {} holds more than {} bytes once decompressed; the rest is left out]\n",
          fs::path(path).filename().string(), kMaxLogFileBytes));
    }
    return s.ok() ? tail : s;
  }

  ZipWriter& zip_;
  log::Logger& debug_;
  const redact::Scrubber* scrubber_;
  Status scrubber_err_ = {};
  std::vector<std::string> emails_;
};

// A configuration error's text without the values it quotes: a decode
// error shows the offending value, which may be a secret in the wrong key.
std::string WithoutQuotedValues(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') {
      out += text[i];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    out += "\"[value left out]\"";
    i = std::min(end, text.size());
  }
  return out;
}

std::string RedactedConfig(const Result<std::shared_ptr<config::Configuration>>& cfg,
                           const redact::Scrubber* scrubber, const Status& scrubber_err) {
  if (!cfg.ok()) {
    return fmt::format("# config load failed: {}\n", WithoutQuotedValues(cfg.status().message()));
  }
  if (scrubber == nullptr) {
    return fmt::format("# config redaction failed: {}\n", scrubber_err.message());
  }
  const std::string yaml = config::Marshal(**cfg);
  Result<std::string> redacted =
      yaml.empty() ? Result<std::string>(Status("support: the configuration did not encode"))
                   : RedactYAML(yaml, *scrubber);
  if (!redacted.ok()) {
    return fmt::format("# config redaction failed: {}\n", redacted.status().message());
  }
  return std::string(kConfigHeader) + *redacted;
}

}  // namespace

std::string ProbeFailureLine(ProbeOutcome outcome, const Status& error) {
  switch (outcome) {
    case ProbeOutcome::kSocketUnresolved:
      return fmt::format("daemon socket unresolved: {}", error.message());
    case ProbeOutcome::kUnreachable:
      return fmt::format("daemon unreachable: {}", error.message());
    case ProbeOutcome::kReportUnavailable:
      return fmt::format("daemon reachable but health report unavailable: {}", error.message());
    case ProbeOutcome::kOk:
      break;
  }
  return "";
}

std::vector<std::string> TolvinEnvNames(const std::vector<std::string>& environment) {
  std::vector<std::string> names;
  for (const std::string& e : environment) {
    if (e.size() < 7 || !e.starts_with("TOLVIN_")) continue;
    names.push_back(e.substr(0, e.find('=')));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string DefaultSupportPath(const std::tm& local) {
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) stamp[0] = '\0';
  return fmt::format("tolvin-support-{}.zip", stamp);
}

namespace {

// The bundle of `home`, named `shown` where the bundle names it.
Status WriteBundle(const Context& ctx, int fd, std::string_view home, std::string_view shown,
                   std::string_view version, log::Logger& debug, const Roots& roots) {
  ZipWriter zip(fd);
  const std::vector<std::string> environment = EnvironmentOf(roots);
  config::Roots config_roots{.managed_dir = roots.managed_dir,
                             .environment = LookupOf(environment)};
  auto cfg = config::LoadForDump(ctx, home, config_roots);

  // One scrubber serves every member: the one the home's daemon scrubs
  // events with.
  auto scrubber = EventScrubber(home, debug);
  Status scrubber_err;
  if (!scrubber.ok())
    scrubber_err = Errorf("cmd: build config-dump scrubber: {}", scrubber.status());
  const redact::Scrubber* s = scrubber.ok() ? scrubber->get() : nullptr;

  Bundle bundle(
      zip, debug, s, scrubber_err,
      WorkEmails(cfg.ok() ? cfg->get() : nullptr, IdentityFilesOf(home, roots), environment));
  bundle.AddLogFiles(home);
  bundle.AddBytes("config.redacted.yaml", RedactedConfig(cfg, s, scrubber_err));
  bundle.AddBytes("version.txt", fmt::format("{}\n", version));
  const Probe probe = ProbeDaemon(ctx, home);
  bundle.AddBytes("status.txt", probe.outcome == ProbeOutcome::kOk
                                    ? fmt::format("daemon: {}\n", probe.report.status)
                                    : ProbeFailureLine(probe.outcome, probe.err) + "\n");
  bundle.AddBytes("health.json", HealthReportJSON(probe));
  bundle.AddBytes("host.txt", HostText(Host()));
  bundle.AddBytes("environment.json", EnvironmentJSON(home, shown, cfg.ok() ? cfg->get() : nullptr,
                                                      probe, roots, environment, debug));
  return zip.Close();
}

// The home as root reaches it (rootwalk): every directory on the way, the
// home included, opened from the one above, a link followed only where
// root owns it, and held. `path` reads through the held directory.
struct HeldHome {
  osfs::UniqueFd dir;
  std::string path;
};

Result<HeldHome> HoldHome(const std::string& home) {
  Result<osfs::UniqueFd> dir = rootwalk::OpenDir(home);
  if (dir.ok()) {
    std::string path = rootwalk::Through(dir->get());
    return HeldHome{.dir = std::move(dir).value(), .path = std::move(path)};
  }
  if (!dir.status().Is(ENOENT)) return Errorf("tolvin home {}: {}", home, dir.status());
  // An absent home: a removed directory stands in for it, in which every
  // lookup finds nothing, whatever is put at the home's path meanwhile.
  char stand_in[] = "/tmp/tolvin-support-XXXXXX";
  if (::mkdtemp(stand_in) == nullptr) {
    return Errorf("tolvin home {}: {}", home, osfs::PathError("mkdtemp", "/tmp", errno));
  }
  osfs::UniqueFd held(::open(stand_in, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const int err = errno;
  // Nothing was put in it: removing it cannot fail but for a vanished /tmp.
  (void)::rmdir(stand_in);
  if (!held.valid())
    return Errorf("tolvin home {}: {}", home, osfs::PathError("open", stand_in, err));
  std::string path = rootwalk::Through(held.get());
  return HeldHome{.dir = std::move(held), .path = std::move(path)};
}

// The archive, created where nothing stood; as root, in its directory
// reached as HoldHome reaches the home. `dir` stays held for the removal
// of an incomplete archive.
struct Archive {
  osfs::UniqueFd dir;
  std::string name;
  osfs::UniqueFd fd;
};

Result<Archive> CreateArchive(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Archive archive;
  if (::geteuid() == 0) {
    TOLVIN_ASSIGN_OR_RETURN(rootwalk::Parent parent, rootwalk::OpenParent(path));
    archive.dir = std::move(parent.dir);
    archive.name = std::move(parent.name);
  } else {
    archive.dir.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!archive.dir.valid()) return osfs::PathError("open", ".", errno);
    archive.name = path;
  }
  archive.fd.reset(::openat(archive.dir.get(), archive.name.c_str(), kFlags, 0600));
  if (!archive.fd.valid()) {
    if (errno == EEXIST) {
      return Status(fmt::format(
          "{} already exists — not overwriting it; remove it or name another file with --out",
          path));
    }
    return osfs::PathError("open", path, errno);
  }
  return archive;
}

}  // namespace

Status WriteSupportBundle(const Context& ctx, int fd, std::string_view home,
                          std::string_view version, log::Logger& debug, const Roots& roots) {
  return WriteBundle(ctx, fd, home, home, version, debug, roots);
}

Status RunSupport(const Context& ctx, const Request& request, log::Logger& debug,
                  const Roots& roots) {
  if (Status s = appinfo::ValidateHome(request.home); !s.ok()) return s.Wrap("support");
  std::string home = request.home;
  if (home.empty()) home = appinfo::RunspaceHome(LookupOf(EnvironmentOf(roots)));

  std::string path = request.out;
  if (path.empty()) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ::localtime_r(&now, &local);
    path = DefaultSupportPath(local);
  }
  // Run as root over a user's home, neither the home nor the archive's
  // directory is reached through a link the user put on the way.
  std::optional<HeldHome> held;
  if (::geteuid() == 0) {
    Result<HeldHome> h = HoldHome(home);
    if (!h.ok()) return h.status().Wrap("support");
    held = std::move(h).value();
  }
  // Private from the start: the logs come from a 0700 directory. An existing
  // file (or link) is refused rather than truncated.
  Result<Archive> archive = CreateArchive(path);
  if (!archive.ok()) return Errorf("support: create archive: {}", archive.status());
  Status written = WriteBundle(ctx, archive->fd.get(), held ? held->path : home, home,
                               request.version, debug, roots);
  const int raw = archive->fd.release();
  const int close_errno = ::close(raw) == 0 ? 0 : errno;
  if (written.ok() && close_errno != 0) {
    written = osfs::PathError("close", path, close_errno);
  }
  if (!written.ok()) {
    // A broken archive helps nobody and would stand in the way of the next
    // try: the file this run created goes.
    if (::unlinkat(archive->dir.get(), archive->name.c_str(), 0) != 0 && errno != ENOENT) {
      debug.Debug("support: could not remove the incomplete archive",
                  {{"path", path}, {"error", osfs::PathError("remove", path, errno)}});
    }
    return written.Wrap("support");
  }
  std::string line = fmt::format("tolvin support bundle written to {}\n", path);
  if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    return Errorf("support: {}", ErrnoStatus(errno));
  }
  return OkStatus();
}

}  // namespace tolvin::support
