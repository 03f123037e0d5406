// Section accessors with their fallbacks, and the root's validation.
#include "daemon/config/config.h"

#include <algorithm>

#include "base/format.h"
#include "base/saturate.h"
#include "platform/configuration/configuration.h"

namespace tolvin::config {

namespace {

template <typename T>
T Positive(T value, T fallback) {
  return value > 0 ? value : fallback;
}

std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Capture's check, showing `shown` in place of the value.
Status ValidateGitBinary(const std::string& value, const std::string& shown) {
  if (!value.empty() && value.front() != '/') {
    return Errorf("capture: git_binary {} must be an absolute path", shown);
  }
  return OkStatus();
}

template <typename S>
std::shared_ptr<S> OrFresh(const std::shared_ptr<S>& section) {
  return section ? section : std::make_shared<S>();
}

}  // namespace

Seconds CaptureConfig::GitSnapshotCaptureInterval() const {
  return Seconds(Positive<int>(git_snapshot_capture_seconds, 120));
}

Status CaptureConfig::Validate() const { return ValidateGitBinary(git_binary, Quote(git_binary)); }

std::int64_t ProcessConfig::DrainBatchSize() const {
  return Positive<std::int64_t>(drain_batch, 256);
}
Duration ProcessConfig::RescanInterval() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(rescan_interval_seconds, 1));
}
std::int64_t ProcessConfig::SpoolCapBytes() const {
  return std::min<std::int64_t>(Positive<std::int64_t>(spool_max_bytes, 134217728), 536870912);
}
std::int64_t ProcessConfig::SpoolCapEntries() const {
  return Positive<std::int64_t>(spool_max_entries, 20000);
}
Duration ProcessConfig::SpoolCapAge() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(spool_max_age_seconds, 600));
}

Duration TailerConfig::RescanInterval() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(rescan_interval_seconds, 2));
}
Duration TailerConfig::LookbackHorizon() const {
  return SaturatingDuration<std::chrono::hours>(
      Positive<std::int64_t>(lookback_horizon_hours, 168));
}
std::int64_t TailerConfig::PerLineCap() const {
  return Positive<std::int64_t>(per_line_max_bytes, 2097152);
}
std::int64_t TailerConfig::WakeCap() const {
  return Positive<std::int64_t>(wake_max_bytes, 8388608);
}
Duration TailerConfig::TeardownIdle() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(teardown_idle_seconds, 1800));
}

Seconds SchedulerConfig::Interval() const { return Seconds(Positive<int>(interval_seconds, 45)); }
Seconds SchedulerConfig::JobTimeout() const {
  return Seconds(std::min(Positive<int>(job_timeout_seconds, 30), 120));
}
Seconds SchedulerConfig::ConfigInterval() const {
  return Seconds(Positive<int>(config_interval_seconds, 300));
}
Seconds SchedulerConfig::HealthHeartbeatInterval() const {
  return Seconds(Positive<int>(health_heartbeat_interval_seconds, 300));
}
Seconds SchedulerConfig::CompactionInterval() const {
  return Seconds(Positive<int>(compaction_interval_seconds, 3600));
}

std::string CloudConfig::APIBase() const {
  std::string base = TrimTrailingSlashes(api_base_url);
  return base.empty() ? TrimTrailingSlashes(kDefaultAPIBaseURL) : base;
}
std::string CloudConfig::LogsIngestURL() const {
  std::string base = TrimTrailingSlashes(logs_url.empty() ? kDefaultLogsBaseURL : logs_url);
  return base + "/v1/logs";
}
bool CloudConfig::Gzip() const {
  return compression != "off" && compression != "none" && compression != "identity";
}
Seconds CloudConfig::Timeout() const { return Seconds(Positive<int>(timeout_seconds, 10)); }

std::string DeviceConfig::Override() const {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const size_t start = id.find_first_not_of(kBlank);
  if (start == std::string::npos) return {};
  return id.substr(start, id.find_last_not_of(kBlank) - start + 1);
}

std::shared_ptr<CaptureConfig> Configuration::CaptureConfiguration() const {
  return OrFresh(capture);
}
std::shared_ptr<ProcessConfig> Configuration::ProcessConfiguration() const {
  return OrFresh(process);
}
std::shared_ptr<StoreConfig> Configuration::StoreConfiguration() const { return OrFresh(store); }
std::shared_ptr<TailerConfig> Configuration::TailerConfiguration() const { return OrFresh(tailer); }
std::shared_ptr<LocalConfig> Configuration::LocalConfiguration() const { return OrFresh(local); }
std::shared_ptr<SchedulerConfig> Configuration::SchedulerConfiguration() const {
  return OrFresh(scheduler);
}
CloudConfig Configuration::CloudConfiguration() const { return cloud ? *cloud : CloudConfig{}; }
std::shared_ptr<DeviceConfig> Configuration::DeviceConfiguration() const { return OrFresh(device); }

Status Configuration::Validate() const {
  if (!logging) return Status("config: logging section is required");
  if (!control) return Status("config: control section is required");
  if (!runspace) return Status("config: runspace section is required");
  return configuration::DefaultValidator().Struct(Schema(), this);
}

std::string Marshal(const Configuration& cfg) { return configuration::Marshal(cfg); }

}  // namespace tolvin::config
