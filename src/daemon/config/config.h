// The daemon's settings: one root record, Configuration, with eleven optional
// sections, and the layered load that fills it (built-in defaults, the
// machine-wide managed file, config.yaml in the home, TOLVIN_ environment
// variables, then the managed file's locked keys again).
//
// Components never see the whole root: the container hands each one its own
// section (StoreConfig, CloudConfig, ...).
// A loaded record is shared read-only; only the launch changes it (the
// --debug level) before any component starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "daemon/config/sections.h"
#include "daemon/logfile/configuration.h"
#include "daemon/runspace/configuration.h"
#include "platform/configuration/schema.h"
#include "platform/secretstore/secretstore.h"

namespace tolvin::config {

using Seconds = std::chrono::seconds;
// Durations of 64-bit counts, saturated rather than wrapped when too large.
using Duration = std::chrono::nanoseconds;

// ---- Sections ----
// Zero means "not set" for every key: the accessors apply the fallbacks.

struct LoggingConfig {
  std::string level = {};   // "debug", "info", "warn" or "error".
  std::string format = {};  // "json" or "text".
  // The daemon log's rotation ("max_size_mb", "max_backups", "max_age_days",
  // "compress"): the log file owns these options; the keys bind into them.
  logfile::Settings rotation = {};
};

struct ControlConfig {
  std::uint8_t shutdown_timeout_seconds = 0;  // 0: no limit of its own.
};

// The run space owns its section's record; the configuration binds into it.
using RunspaceConfig = runspace::Configuration;

struct CaptureConfig {
  bool otlp_enabled = false;
  std::string otlp_addr = {};
  std::uint16_t git_snapshot_capture_seconds = 0;
  std::string git_binary = {};  // Empty: git is looked up on the search path.

  // 120 s when 0.
  Seconds GitSnapshotCaptureInterval() const;
  // "capture: git_binary %q must be an absolute path" unless empty or
  // starting with "/".
  Status Validate() const;
};

struct ProcessConfig {
  std::int64_t drain_batch = 0;
  std::int64_t rescan_interval_seconds = 0;
  std::int64_t spool_max_bytes = 0;
  std::int64_t spool_max_entries = 0;
  std::int64_t spool_max_age_seconds = 0;

  // Zero or negative values give the fallback.
  std::int64_t DrainBatchSize() const;   // 256
  Duration RescanInterval() const;       // 1 s
  std::int64_t SpoolCapBytes() const;    // 128 MiB, never above 512 MiB
  std::int64_t SpoolCapEntries() const;  // 20000
  Duration SpoolCapAge() const;          // 600 s
};

struct TailerConfig {
  std::int64_t rescan_interval_seconds = 0;
  std::int64_t lookback_horizon_hours = 0;
  std::int64_t per_line_max_bytes = 0;
  std::int64_t wake_max_bytes = 0;
  std::int64_t teardown_idle_seconds = 0;

  Duration RescanInterval() const;   // 2 s
  Duration LookbackHorizon() const;  // 168 h
  std::int64_t PerLineCap() const;   // 2 MiB
  std::int64_t WakeCap() const;      // 8 MiB
  Duration TeardownIdle() const;     // 1800 s
};

struct SchedulerConfig {
  std::uint16_t interval_seconds = 0;
  std::uint16_t job_timeout_seconds = 0;
  std::uint16_t config_interval_seconds = 0;
  std::uint16_t health_heartbeat_interval_seconds = 0;
  std::uint16_t compaction_interval_seconds = 0;

  Seconds Interval() const;                 // 45 s
  Seconds JobTimeout() const;               // 30 s, never above 120 s
  Seconds ConfigInterval() const;           // 300 s
  Seconds HealthHeartbeatInterval() const;  // 300 s
  Seconds CompactionInterval() const;       // 3600 s
};

// The control plane's built-in endpoints (HTTPS origins).
inline constexpr char kDefaultAPIBaseURL[] = "https://api.veyl.dev";
inline constexpr char kDefaultLogsBaseURL[] = "https://ingest.veyl.dev";

struct CloudConfig {
  std::string api_base_url = {};
  std::string logs_url = {};
  std::string compression = {};
  std::string work_email = {};
  std::uint16_t timeout_seconds = 0;

  // APIBaseURL, or the built-in one when empty, trailing "/" removed.
  std::string APIBase() const;
  // LogsURL, or the built-in one when empty, trailing "/" removed, then
  // "/v1/logs".
  std::string LogsIngestURL() const;
  // False exactly for "off", "none" and "identity"; any other text (the
  // empty text and "GZIP" included) selects gzip.
  bool Gzip() const;
  Seconds Timeout() const;  // 10 s
};

struct DeviceConfig {
  std::string id = {};
  // ID without surrounding white space; empty: no override.
  std::string Override() const;
};

// The section or, when absent, an empty one (every key zero), so that a
// reader's fallbacks apply to an absent section too.
template <typename S>
const S& OrEmpty(const std::shared_ptr<S>& section) {
  static const S kEmpty{};
  return section ? *section : kEmpty;
}

// ---- The root ----

class Configuration final {
 public:
  // Sections; nullptr when absent. After a layered load every section is
  // present. Copies of a Configuration share their sections.
  std::shared_ptr<LoggingConfig> logging;
  std::shared_ptr<ControlConfig> control;
  std::shared_ptr<RunspaceConfig> runspace;
  std::shared_ptr<CaptureConfig> capture;
  std::shared_ptr<ProcessConfig> process;
  std::shared_ptr<StoreConfig> store;
  std::shared_ptr<TailerConfig> tailer;
  std::shared_ptr<LocalConfig> local;
  std::shared_ptr<SchedulerConfig> scheduler;
  std::shared_ptr<CloudConfig> cloud;
  std::shared_ptr<DeviceConfig> device;

  // Keys whose value came from a secret reference ("cloud.work_email" →
  // "work-email"); errors name the secret instead of printing such a value.
  configuration::SecretSources secret_sources;
  // Where each key's value came from (config.yaml and its line, the managed
  // file, an environment variable); a key absent here has its built-in value.
  configuration::Origins origins;
  // What the load passed over but the user should hear of, one sentence each
  // ("config: /home/u/.tolvin/config.yaml:3: unknown key "loging" (did you
  // mean "logging"?)"): whoever loaded the record shows them.
  std::vector<std::string> warnings;

  // The logging, control and runspace sections as loaded (null when absent).
  std::shared_ptr<LoggingConfig> LoggingConfiguration() const { return logging; }
  std::shared_ptr<ControlConfig> ControlConfiguration() const { return control; }
  std::shared_ptr<RunspaceConfig> RunspaceConfiguration() const { return runspace; }
  // The others never return null: an absent section reads as a fresh empty
  // one; the cloud section is a copy, all zero when absent.
  std::shared_ptr<CaptureConfig> CaptureConfiguration() const;
  std::shared_ptr<ProcessConfig> ProcessConfiguration() const;
  std::shared_ptr<StoreConfig> StoreConfiguration() const;
  std::shared_ptr<TailerConfig> TailerConfiguration() const;
  std::shared_ptr<LocalConfig> LocalConfiguration() const;
  std::shared_ptr<SchedulerConfig> SchedulerConfiguration() const;
  CloudConfig CloudConfiguration() const;
  std::shared_ptr<DeviceConfig> DeviceConfiguration() const;

  // In this order: "config: logging section is required" (the same for
  // control and runspace); then the keys' rules in table order (logging
  // level and format required and one of their names, exactly; the rotation
  // numbers at least 0; capture.git_binary empty or absolute; the cloud URLs
  // empty or http(s) with a host), naming where the value came from, the key
  // as a file spells it and what is allowed:
  //   /home/u/.tolvin/config.yaml:4: logging.level: "verbose" is not
  //   allowed; must be one of: debug, info, warn, error
  Status Validate() const;

  // The key table: every section and key with its default, environment name
  // and rules.
  static const configuration::RecordType& Schema();
};

// ---- Loading ----

inline constexpr char kManagedDir[] = "/etc/tolvin";
inline constexpr char kManagedFileName[] = "managed.yaml";
inline constexpr char kConfigFileName[] = "config.yaml";
inline constexpr char kEnvironmentPrefix[] = "TOLVIN_";

// The roots a load reads from, replaceable so tests never touch the real
// /etc/tolvin, HOME or environment.
struct Roots {
  std::string managed_dir = kManagedDir;  // Empty: no managed file.
  // Environment variables, for TOLVIN_* keys, secret references and the home.
  secretstore::EnvLookup environment = secretstore::ProcessEnv;
};

// The built-in defaults document: every key that has a default, with
// comments. It is the lowest layer and the file the installer scaffolds.
const std::string& DefaultsDocument();

// NewAtHome with the home that appinfo::RunspaceHome gives.
Result<std::shared_ptr<Configuration>> New(const Context& ctx, const Roots& roots = {});

// The validated effective configuration of `home`: built-in defaults with
// the managed file merged in, config.yaml, TOLVIN_* variables, then the
// managed locked keys; secret references resolved from the environment (in
// locked values too).
Result<std::shared_ptr<Configuration>> NewAtHome(const Context& ctx, std::string_view home,
                                                 const Roots& roots = {});

// The same load without secret resolution: every reference stays as written,
// and a config.yaml that is not itself a regular file (a link, a pipe) fails
// the load instead of being read.
Result<std::shared_ptr<Configuration>> LoadForDump(const Context& ctx, std::string_view home,
                                                   const Roots& roots = {});

// Checks a candidate config.yaml on its own: built-in defaults, that file and
// its secret references, then validation; no managed layer and no TOLVIN_*
// variables. "config: %s: %w" when the file cannot be stat'ed, "config: %w"
// when a key fails its rule (the message names the file and line), else
// "config: validate %s: %w". The file's unknown keys are appended to
// `warnings` when given.
Status ValidateFile(const Context& ctx, std::string_view path, const Roots& roots = {},
                    std::vector<std::string>* warnings = nullptr);

// The unknown keys of the managed file and of `home`'s config.yaml, as the
// warnings of a load ("config: <file>:<line>: unknown key ..."), read alone:
// no variable, secret or rule takes part, and a file that cannot be read or
// decoded gives what was found before the fault. For a command that shows
// the user what the daemon will make of its files.
std::vector<std::string> FileWarnings(std::string_view home, const Roots& roots = {});

// True when managed.yaml exists in `dir` (any kind of file, trusted or not);
// false for an empty `dir`.
bool ManagedModeActiveAt(std::string_view dir);

// The record as YAML, every key written. Values resolved from secrets are
// written in the clear, so dump only LoadForDump's record (as the support
// bundle does), never NewAtHome's.
std::string Marshal(const Configuration& cfg);

}  // namespace tolvin::config
