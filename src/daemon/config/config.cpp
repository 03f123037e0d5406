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

Seconds RunspaceConfig::Interval() const {
  return Seconds(Positive<int>(HeartbeatIntervalSeconds, 5));
}

Seconds CaptureConfig::GitSnapshotCaptureInterval() const {
  return Seconds(Positive<int>(GitSnapshotCaptureSeconds, 120));
}

Status CaptureConfig::Validate() const { return ValidateGitBinary(GitBinary, Quote(GitBinary)); }

std::int64_t ProcessConfig::DrainBatchSize() const {
  return Positive<std::int64_t>(DrainBatch, 256);
}
Duration ProcessConfig::RescanInterval() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(RescanIntervalSeconds, 1));
}
std::int64_t ProcessConfig::SpoolCapBytes() const {
  return std::min<std::int64_t>(Positive<std::int64_t>(SpoolMaxBytes, 134217728), 536870912);
}
std::int64_t ProcessConfig::SpoolCapEntries() const {
  return Positive<std::int64_t>(SpoolMaxEntries, 20000);
}
Duration ProcessConfig::SpoolCapAge() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(SpoolMaxAgeSeconds, 600));
}

std::int64_t StoreConfig::RecordCapBytes() const {
  return Positive<std::int64_t>(MaxBytes, 805306368);
}
std::int64_t StoreConfig::RecordCapCount() const {
  return Positive<std::int64_t>(MaxRecords, 100000);
}
Duration StoreConfig::RecordMaxAge() const {
  return SaturatingDuration<std::chrono::days>(std::max<std::int64_t>(MaxAgeDays, 0));
}
std::int64_t StoreConfig::TraceCounterCap() const {
  return std::max(Positive<std::int64_t>(MaxTraceCounters, 100000), RecordCapCount());
}
std::int64_t StoreConfig::DeadLetterCapBytes() const {
  return Positive<std::int64_t>(DeadLetterMaxBytes, 67108864);
}
std::int64_t StoreConfig::DeadLetterCapRecords() const {
  return Positive<std::int64_t>(DeadLetterMaxRecords, 10000);
}
std::int64_t StoreConfig::TailCursorCap() const {
  return Positive<std::int64_t>(MaxTailCursors, 10000);
}

Duration TailerConfig::RescanInterval() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(RescanIntervalSeconds, 2));
}
Duration TailerConfig::LookbackHorizon() const {
  return SaturatingDuration<std::chrono::hours>(Positive<std::int64_t>(LookbackHorizonHours, 168));
}
std::int64_t TailerConfig::PerLineCap() const {
  return Positive<std::int64_t>(PerLineMaxBytes, 2097152);
}
std::int64_t TailerConfig::WakeCap() const { return Positive<std::int64_t>(WakeMaxBytes, 8388608); }
Duration TailerConfig::TeardownIdle() const {
  return SaturatingDuration<Seconds>(Positive<std::int64_t>(TeardownIdleSeconds, 1800));
}

Duration LocalConfig::MaxAge() const {
  return SaturatingDuration<std::chrono::days>(std::max<std::int64_t>(MaxAgeDays, 0));
}

Seconds SchedulerConfig::Interval() const { return Seconds(Positive<int>(IntervalSeconds, 45)); }
Seconds SchedulerConfig::JobTimeout() const {
  return Seconds(std::min(Positive<int>(JobTimeoutSeconds, 30), 120));
}
Seconds SchedulerConfig::ConfigInterval() const {
  return Seconds(Positive<int>(ConfigIntervalSeconds, 300));
}
Seconds SchedulerConfig::HealthHeartbeatInterval() const {
  return Seconds(Positive<int>(HealthHeartbeatIntervalSeconds, 300));
}
Seconds SchedulerConfig::CompactionInterval() const {
  return Seconds(Positive<int>(CompactionIntervalSeconds, 3600));
}

std::string CloudConfig::APIBase() const {
  std::string base = TrimTrailingSlashes(APIBaseURL);
  return base.empty() ? TrimTrailingSlashes(kDefaultAPIBaseURL) : base;
}
std::string CloudConfig::LogsIngestURL() const {
  std::string base = TrimTrailingSlashes(LogsURL.empty() ? kDefaultLogsBaseURL : LogsURL);
  return base + "/v1/logs";
}
bool CloudConfig::Gzip() const {
  return Compression != "off" && Compression != "none" && Compression != "identity";
}
Seconds CloudConfig::Timeout() const { return Seconds(Positive<int>(TimeoutSeconds, 10)); }

std::string DeviceConfig::Override() const {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const size_t start = ID.find_first_not_of(kBlank);
  if (start == std::string::npos) return {};
  return ID.substr(start, ID.find_last_not_of(kBlank) - start + 1);
}

std::shared_ptr<CaptureConfig> Configuration::CaptureConfiguration() const {
  return OrFresh(Capture);
}
std::shared_ptr<ProcessConfig> Configuration::ProcessConfiguration() const {
  return OrFresh(Process);
}
std::shared_ptr<StoreConfig> Configuration::StoreConfiguration() const { return OrFresh(Store); }
std::shared_ptr<TailerConfig> Configuration::TailerConfiguration() const { return OrFresh(Tailer); }
std::shared_ptr<LocalConfig> Configuration::LocalConfiguration() const { return OrFresh(Local); }
std::shared_ptr<SchedulerConfig> Configuration::SchedulerConfiguration() const {
  return OrFresh(Scheduler);
}
CloudConfig Configuration::CloudConfiguration() const { return Cloud ? *Cloud : CloudConfig{}; }
std::shared_ptr<DeviceConfig> Configuration::DeviceConfiguration() const { return OrFresh(Device); }

Status Configuration::Validate() const {
  if (!Logging) return Status("config: logging section is required");
  if (!Control) return Status("config: control section is required");
  if (!Runspace) return Status("config: runspace section is required");
  if (Capture) {
    // A value taken from a secret is never echoed: the secret is named.
    auto source = secret_sources.find("capture.git_binary");
    const std::string shown = source != secret_sources.end()
                                  ? "from secret " + Quote(source->second)
                                  : Quote(Capture->GitBinary);
    TOLVIN_RETURN_IF_ERROR(ValidateGitBinary(Capture->GitBinary, shown));
  }
  const configuration::Field* logging = Schema().Find("logging");
  return configuration::DefaultValidator().Struct(*logging->record, Logging.get());
}

std::string Marshal(const Configuration& cfg) { return configuration::Marshal(cfg); }

}  // namespace tolvin::config
