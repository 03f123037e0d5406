// The key table: the one place where a configuration key is declared, with
// its file name, record field, environment name, type and width, built-in
// default, rules and help. Defaults document, decoding, environment binding,
// secret walk, validation and dump all read it.
#include "daemon/config/config.h"
#include "log/log.h"
#include "platform/configuration/configuration.h"

namespace tolvin::config {

namespace {

using configuration::AbsolutePath;
using configuration::Field;
using configuration::Gte;
using configuration::HttpURL;
using configuration::Key;
using configuration::Record;
using configuration::RecordType;
using configuration::Required;
using configuration::StringEnum;

// The log section mixes two kinds of field. level and format are members of LoggingConfig, while
// the rotation keys take two member pointers, first LoggingConfig::rotation and then a field of
// logfile::Settings. A user therefore writes logging.max_size_mb with no "rotation" level in the
// path, yet the value lands in the nested struct. Gte(0) admits 0, which the help gives a meaning
// for backups and age, and refuses -1.
const RecordType& LoggingType() {
  // The table is allocated on the first call and never freed. The language runs this initialiser
  // once even when threads race to it, and since no destructor runs at exit, references to the
  // table stay valid during shutdown. The other section functions follow the same pattern, and
  // NewRootType relies on it when it passes their results on by reference.
  static const auto* t = new RecordType(
      "Logging", {
                     Key(&LoggingConfig::level,
                         {.key = "level",
                          .name = "Level",
                          .env = "LOG_LEVEL",
                          .def = "info",
                          .rules = {Required(), StringEnum(log::IsValidLevel, log::kLevelNames)},
                          .doc = "Log level: debug, info, warn or error."}),
                     Key(&LoggingConfig::format,
                         {.key = "format",
                          .name = "Format",
                          .env = "LOG_FORMAT",
                          .def = "json",
                          .rules = {Required(), StringEnum(log::IsValidFormat, log::kFormatNames)},
                          .doc = "Log format: json (one object per line) or text (coloured, for a\n"
                                 "foreground run)."}),
                     Key(&LoggingConfig::rotation, &logfile::Settings::max_size_mb,
                         {.key = "max_size_mb",
                          .name = "MaxSizeMB",
                          .env = "LOG_MAX_SIZE_MB",
                          .def = 10,
                          .rules = {Gte(0)},
                          .doc = "daemon.log rotates at this size in MiB."}),
                     Key(&LoggingConfig::rotation, &logfile::Settings::max_backups,
                         {.key = "max_backups",
                          .name = "MaxBackups",
                          .env = "LOG_MAX_BACKUPS",
                          .def = 3,
                          .rules = {Gte(0)},
                          .doc = "Rotated log files kept (0: no limit by count)."}),
                     Key(&LoggingConfig::rotation, &logfile::Settings::max_age_days,
                         {.key = "max_age_days",
                          .name = "MaxAgeDays",
                          .env = "LOG_MAX_AGE_DAYS",
                          .def = 14,
                          .rules = {Gte(0)},
                          .doc = "Days a rotated log file is kept (0: no limit by age)."}),
                     Key(&LoggingConfig::rotation, &logfile::Settings::compress,
                         {.key = "compress",
                          .name = "Compress",
                          .env = "LOG_COMPRESS",
                          .def = true,
                          .doc = "Compress rotated log files with gzip."}),
                 });
  return *t;
}

// The environment name is spelled out in the entry and not built from the section name. This key
// is control.shutdown_timeout_seconds in a file, but with the prefix that Layered passes to the
// loader its variable is TOLVIN_SHUTDOWN_TIMEOUT_SECONDS, with no CONTROL in it. Renaming the
// section would leave the variable as it is.
const RecordType& ControlType() {
  static const auto* t = new RecordType(
      "Control", {
                     Key(&ControlConfig::shutdown_timeout_seconds,
                         {.key = "shutdown_timeout_seconds",
                          .name = "ShutdownTimeoutSeconds",
                          .env = "SHUTDOWN_TIMEOUT_SECONDS",
                          .def = 10,
                          .doc = "Seconds the control socket server may take to shut down\n"
                                 "(0: no limit)."}),
                 });
  return *t;
}

// As in the control section, the variable name carries no section part, so it shares one flat
// namespace with the variables of the other sections and must stay unique there. The limit of 30
// stands in the help text and not in a rule, so editing the text does not alter what is accepted.
const RecordType& RunspaceType() {
  static const auto* t =
      new RecordType("Runspace", {
                                     Key(&RunspaceConfig::heartbeat_interval_seconds,
                                         {.key = "heartbeat_interval_seconds",
                                          .name = "HeartbeatIntervalSeconds",
                                          .env = "HEARTBEAT_INTERVAL_SECONDS",
                                          .def = 5,
                                          .doc = "Seconds between heartbeats (at most 30)."}),
                                 });
  return *t;
}

// Keys here may be declared with less than the full set of attributes.
// git_snapshot_capture_seconds and git_binary have neither .def nor .doc, so the table supplies no
// built-in value and no help for them. That differs from cloud.work_email and device.id, which
// declare a default explicitly. git_binary still carries a rule: a value such as "git" is not an
// absolute path, while "/usr/bin/git" is.
const RecordType& CaptureType() {
  static const auto* t = new RecordType(
      "Capture",
      {
          Key(&CaptureConfig::otlp_enabled,
              {.key = "otlp_enabled",
               .name = "OTLPEnabled",
               .env = "CAPTURE_OTLP_ENABLED",
               .def = false,
               .doc = "A local OTLP receiver is not provided: true stops the daemon's start."}),
          Key(&CaptureConfig::otlp_addr, {.key = "otlp_addr",
                                          .name = "OTLPAddr",
                                          .env = "CAPTURE_OTLP_ADDR",
                                          .def = "127.0.0.1:4318",
                                          .doc = "Address of the local OTLP receiver (unused)."}),
          Key(&CaptureConfig::git_snapshot_capture_seconds,
              {.key = "git_snapshot_capture_seconds",
               .name = "GitSnapshotCaptureSeconds",
               .env = "CAPTURE_GIT_SNAPSHOT_CAPTURE_SECONDS"}),
          Key(&CaptureConfig::git_binary, {.key = "git_binary",
                                           .name = "GitBinary",
                                           .env = "CAPTURE_GIT_BINARY",
                                           .rules = {AbsolutePath()}}),
      });
  return *t;
}

// Three separate caps bound the spool: bytes, entries and age. With the defaults, 134217728 bytes
// (128 MiB) over 20000 entries is about 6710 bytes each, so larger average entries meet the byte
// cap first and smaller ones the entry cap. Raising one cap alone may therefore change nothing.
// The age cap of 600 seconds applies after ten minutes whatever the size.
const RecordType& ProcessType() {
  // The sizes are plain byte counts with no unit suffix. The upper bound quoted for
  // spool_max_bytes, 536870912, is 512 MiB, four times the default; it is help text and not a rule
  // of this entry.
  static const auto* t = new RecordType(
      "Process",
      {
          Key(&ProcessConfig::drain_batch,
              {.key = "drain_batch",
               .name = "DrainBatch",
               .env = "PROCESS_DRAIN_BATCH",
               .def = 256,
               .doc = "Spool entries committed per store transaction."}),
          Key(&ProcessConfig::rescan_interval_seconds, {.key = "rescan_interval_seconds",
                                                        .name = "RescanIntervalSeconds",
                                                        .env = "PROCESS_RESCAN_INTERVAL_SECONDS",
                                                        .def = 1,
                                                        .doc = "Seconds between spool rescans."}),
          Key(&ProcessConfig::spool_max_bytes,
              {.key = "spool_max_bytes",
               .name = "SpoolMaxBytes",
               .env = "PROCESS_SPOOL_MAX_BYTES",
               .def = 134217728,
               .doc = "Cap on the spool's size in bytes (at most 536870912); the oldest\n"
                      "entries go first."}),
          Key(&ProcessConfig::spool_max_entries, {.key = "spool_max_entries",
                                                  .name = "SpoolMaxEntries",
                                                  .env = "PROCESS_SPOOL_MAX_ENTRIES",
                                                  .def = 20000,
                                                  .doc = "Cap on the number of spool entries."}),
          Key(&ProcessConfig::spool_max_age_seconds,
              {.key = "spool_max_age_seconds",
               .name = "SpoolMaxAgeSeconds",
               .env = "PROCESS_SPOOL_MAX_AGE_SECONDS",
               .def = 600,
               .doc = "Spool entries older than this many seconds are evicted."}),
      });
  return *t;
}

// max_bytes and max_records work as a pair: 805306368 bytes (768 MiB) over 100000 records leaves
// about 8053 bytes for an average event before the byte cap is the tighter one. The same key names
// recur under local, which is no clash, because a key is identified by its dotted path
// (store.max_bytes, local.max_bytes) and the variable names differ.
const RecordType& StoreType() {
  // max_trace_counters starts equal to max_records, the lowest value its help allows. Raising the
  // max_records default to 200000 means raising this one to at least 200000 too. The dead letter
  // keys are written "deadletter" in files and variables although the members say dead_letter: the
  // file name comes from .key, so renaming a member does not touch users' files, but changing .key
  // does.
  static const auto* t = new RecordType(
      "Store",
      {
          Key(&StoreConfig::max_bytes, {.key = "max_bytes",
                                        .name = "MaxBytes",
                                        .env = "STORE_MAX_BYTES",
                                        .def = 805306368,
                                        .doc = "Bytes of stored events; the oldest go first."}),
          Key(&StoreConfig::max_records, {.key = "max_records",
                                          .name = "MaxRecords",
                                          .env = "STORE_MAX_RECORDS",
                                          .def = 100000,
                                          .doc = "Number of stored events."}),
          Key(&StoreConfig::max_age_days, {.key = "max_age_days",
                                           .name = "MaxAgeDays",
                                           .env = "STORE_MAX_AGE_DAYS",
                                           .def = 7,
                                           .doc = "Days an event is kept (0: no age limit)."}),
          Key(&StoreConfig::max_trace_counters,
              {.key = "max_trace_counters",
               .name = "MaxTraceCounters",
               .env = "STORE_MAX_TRACE_COUNTERS",
               .def = 100000,
               .doc = "Per-session sequence counters kept (at least max_records)."}),
          Key(&StoreConfig::dead_letter_max_bytes, {.key = "deadletter_max_bytes",
                                                    .name = "DeadLetterMaxBytes",
                                                    .env = "STORE_DEADLETTER_MAX_BYTES"}),
          Key(&StoreConfig::dead_letter_max_records, {.key = "deadletter_max_records",
                                                      .name = "DeadLetterMaxRecords",
                                                      .env = "STORE_DEADLETTER_MAX_RECORDS"}),
          Key(&StoreConfig::max_tail_cursors,
              {.key = "max_tail_cursors",
               .name = "MaxTailCursors",
               .env = "STORE_MAX_TAIL_CURSORS",
               .def = 4096,
               .doc = "Transcript positions kept; the least recently seen go first."}),
      });
  return *t;
}

// The defaults are related to one another. wake_max_bytes (8388608) is four times
// per_line_max_bytes (2097152), so one wake has room for four lines of the greatest accepted
// length. lookback_horizon_hours is 168, which is 7 days, the same span as store.max_age_days.
// teardown_idle_seconds is 1800, or 900 rescans at the default interval of 2 seconds.
const RecordType& TailerType() {
  static const auto* t = new RecordType(
      "Tailer",
      {
          Key(&TailerConfig::rescan_interval_seconds,
              {.key = "rescan_interval_seconds",
               .name = "RescanIntervalSeconds",
               .env = "TAILER_RESCAN_INTERVAL_SECONDS",
               .def = 2,
               .doc = "Seconds between transcript rescans."}),
          Key(&TailerConfig::lookback_horizon_hours,
              {.key = "lookback_horizon_hours",
               .name = "LookbackHorizonHours",
               .env = "TAILER_LOOKBACK_HORIZON_HOURS",
               .def = 168,
               .doc = "Transcripts older than this many hours start at their end."}),
          Key(&TailerConfig::per_line_max_bytes, {.key = "per_line_max_bytes",
                                                  .name = "PerLineMaxBytes",
                                                  .env = "TAILER_PER_LINE_MAX_BYTES",
                                                  .def = 2097152,
                                                  .doc = "Longer transcript lines are skipped."}),
          Key(&TailerConfig::wake_max_bytes, {.key = "wake_max_bytes",
                                              .name = "WakeMaxBytes",
                                              .env = "TAILER_WAKE_MAX_BYTES",
                                              .def = 8388608,
                                              .doc = "Bytes read per transcript per wake."}),
          Key(&TailerConfig::teardown_idle_seconds,
              {.key = "teardown_idle_seconds",
               .name = "TeardownIdleSeconds",
               .env = "TAILER_TEARDOWN_IDLE_SECONDS",
               .def = 1800,
               .doc = "Seconds without new bytes before a transcript is left dormant."}),
      });
  return *t;
}

// Sizes here are in bytes, while logging.max_size_mb counts MiB: 10 there corresponds to 10485760
// here. With one backup kept, the live file and its rotated copy come to about 256 MiB at the
// default size, so each further backup adds up to another 128 MiB of disk.
const RecordType& LocalType() {
  static const auto* t = new RecordType(
      "Local",
      {
          Key(&LocalConfig::max_bytes, {.key = "max_bytes",
                                        .name = "MaxBytes",
                                        .env = "LOCAL_MAX_BYTES",
                                        .def = 134217728,
                                        .doc = "events.jsonl rotates at this size in bytes."}),
          Key(&LocalConfig::max_backups, {.key = "max_backups",
                                          .name = "MaxBackups",
                                          .env = "LOCAL_MAX_BACKUPS",
                                          .def = 1,
                                          .doc = "Rotated events files kept."}),
          Key(&LocalConfig::max_age_days,
              {.key = "max_age_days",
               .name = "MaxAgeDays",
               .env = "LOCAL_MAX_AGE_DAYS",
               .def = 7,
               .doc = "Days a rotated events file is kept (0: no limit by age)."}),
      });
  return *t;
}

// The default job bound of 30 seconds is shorter than the 45 second tick, so a job that starts on
// a tick and uses its whole bound ends before the next one. The help allows up to 120 seconds,
// which spans more than two ticks; weigh both numbers when changing either.
const RecordType& SchedulerType() {
  static const auto* t = new RecordType(
      "Scheduler",
      {
          Key(&SchedulerConfig::interval_seconds, {.key = "interval_seconds",
                                                   .name = "IntervalSeconds",
                                                   .env = "SCHEDULER_INTERVAL_SECONDS",
                                                   .def = 45,
                                                   .doc = "Seconds between scheduler ticks."}),
          Key(&SchedulerConfig::job_timeout_seconds,
              {.key = "job_timeout_seconds",
               .name = "JobTimeoutSeconds",
               .env = "SCHEDULER_JOB_TIMEOUT_SECONDS",
               .def = 30,
               .doc = "Run bound of each job in seconds (at most 120)."}),
          Key(&SchedulerConfig::config_interval_seconds,
              {.key = "config_interval_seconds",
               .name = "ConfigIntervalSeconds",
               .env = "SCHEDULER_CONFIG_INTERVAL_SECONDS",
               .def = 300,
               .doc = "Seconds between organisation configuration polls."}),
          Key(&SchedulerConfig::health_heartbeat_interval_seconds,
              {.key = "health_heartbeat_interval_seconds",
               .name = "HealthHeartbeatIntervalSeconds",
               .env = "SCHEDULER_HEALTH_HEARTBEAT_INTERVAL_SECONDS",
               .def = 300,
               .doc = "Seconds between device health events."}),
          Key(&SchedulerConfig::compaction_interval_seconds,
              {.key = "compaction_interval_seconds",
               .name = "CompactionIntervalSeconds",
               .env = "SCHEDULER_COMPACTION_INTERVAL_SECONDS",
               .def = 3600,
               .doc = "Seconds between store compaction checks."}),
      });
  return *t;
}

// The two URLs carry a rule but compression does not, because its help defines a meaning for any
// text: a misspelt "nnone" selects gzip and is not refused, unlike a misspelt logging.format. The
// URL defaults are named constants declared outside this table, so change them there.
const RecordType& CloudType() {
  // work_email may hold a secret reference. New and NewAtHome load with a secret service that
  // looks the name up in the environment; LoadForDump loads without one, so a dump is not given
  // the secret's value.
  static const auto* t = new RecordType(
      "Cloud",
      {
          Key(&CloudConfig::api_base_url,
              {.key = "api_base_url",
               .name = "APIBaseURL",
               .env = "CLOUD_API_BASE_URL",
               .def = kDefaultAPIBaseURL,
               .rules = {HttpURL()},
               .doc = "Control plane API; change it only for a self-hosted control plane."}),
          Key(&CloudConfig::logs_url, {.key = "logs_url",
                                       .name = "LogsURL",
                                       .env = "CLOUD_LOGS_URL",
                                       .def = kDefaultLogsBaseURL,
                                       .rules = {HttpURL()},
                                       .doc = "Log-ingest base URL; batches go to its /v1/logs."}),
          Key(&CloudConfig::compression,
              {.key = "compression",
               .name = "Compression",
               .env = "CLOUD_COMPRESSION",
               .def = "gzip",
               .doc = "off, none or identity send batches uncompressed; anything else\n"
                      "selects gzip."}),
          Key(&CloudConfig::work_email,
              {.key = "work_email",
               .name = "WorkEmail",
               .env = "CLOUD_WORK_EMAIL",
               .def = "",
               .doc = "Work e-mail sent with each batch (may be secret://NAME)."}),
          Key(&CloudConfig::timeout_seconds,
              {.key = "timeout_seconds",
               .name = "TimeoutSeconds",
               .env = "CLOUD_TIMEOUT_SECONDS",
               .def = 10,
               .doc = "Seconds each control plane request may take."}),
      });
  return *t;
}

const RecordType& DeviceType() {
  static const auto* t = new RecordType(
      "Device",
      {
          Key(&DeviceConfig::id, {.key = "id",
                                  .name = "ID",
                                  .env = "DEVICE_ID",
                                  .def = "",
                                  .doc = "Device identifier to use instead of the generated one."}),
      });
  return *t;
}

// Joins the sections under the root and returns it still mutable, since the two Keep calls below
// must run before anyone reads the table. Schema is the one caller; a second call would allocate
// another root that nothing frees.
RecordType* NewRootType() {
  // A section takes part in defaults, decoding and validation only through its entry here, so a
  // new section needs both a type function and a Record line. The second argument is the first
  // segment of the dotted path, as in "store" for store.max_bytes. Managed files list locked keys
  // by that path, so renaming a section makes a lock on the new name fail in LockedSubtree until
  // the managed file's values move too.
  auto* t = new RecordType(
      "Configuration", {
                           Record(&Configuration::logging, "logging", "Logging", LoggingType(),
                                  "Daemon log (TOLVIN_LOG_*)."),
                           Record(&Configuration::control, "control", "Control", ControlType(),
                                  "Control socket (TOLVIN_SHUTDOWN_TIMEOUT_SECONDS)."),
                           Record(&Configuration::runspace, "runspace", "Runspace", RunspaceType(),
                                  "Run directory (TOLVIN_HEARTBEAT_INTERVAL_SECONDS)."),
                           Record(&Configuration::capture, "capture", "Capture", CaptureType(),
                                  "Capture (TOLVIN_CAPTURE_*)."),
                           Record(&Configuration::process, "process", "Process", ProcessType(),
                                  "Spool intake (TOLVIN_PROCESS_*)."),
                           Record(&Configuration::store, "store", "Store", StoreType(),
                                  "Event store (TOLVIN_STORE_*)."),
                           Record(&Configuration::tailer, "tailer", "Tailer", TailerType(),
                                  "Transcript tailer (TOLVIN_TAILER_*)."),
                           Record(&Configuration::local, "local", "Local", LocalType(),
                                  "Local events file (TOLVIN_LOCAL_*)."),
                           Record(&Configuration::scheduler, "scheduler", "Scheduler",
                                  SchedulerType(), "Scheduler (TOLVIN_SCHEDULER_*)."),
                           Record(&Configuration::cloud, "cloud", "Cloud", CloudType(),
                                  "Control plane (TOLVIN_CLOUD_*)."),
                           Record(&Configuration::device, "device", "Device", DeviceType(),
                                  "Device (TOLVIN_DEVICE_ID)."),
                       });
  // Names the member where a load notes which paths took their value from a secret, as path to
  // secret name and not the value. ApplyLocked edits the same map afterwards: a locked path gets
  // its own entry, or loses an old one when the managed value is plain, so the map describes the
  // value that finally won.
  t->KeepSecretSources(&Configuration::secret_sources);
  // Names the member that receives the place where each key was set. Survey depends on it, taking
  // the managed file's positions out of a scratch Configuration. Layered then adds them with
  // try_emplace, which leaves the origin of a later layer alone, and ApplyLocked overwrites the
  // origin for locked paths.
  t->KeepOrigins(&Configuration::origins);
  return t;
}

}  // namespace

// Gives every caller the same root, built on first use together with the section types it refers
// to. Because construction happens inside functions, it does not depend on the order in which
// globals of different source files are initialised. The result is const: the table is complete
// before the first caller sees it, and later loads share it.
const configuration::RecordType& Configuration::Schema() {
  static const RecordType* t = NewRootType();
  return *t;
}

// Renders the defaults once and keeps the text. MergedDefaults returns it unchanged when the
// managed file sets no values, and otherwise parses it and merges those values in. Example for
// store.max_age_days: the built-in 7 gives way to 3 in the managed file, that to 5 in config.yaml,
// and that to TOLVIN_STORE_MAX_AGE_DAYS=2; if the managed file locks the key, the result is 3
// again.
const std::string& DefaultsDocument() {
  static const std::string* doc = new std::string(configuration::DefaultsDocument(
      Configuration::Schema(),
      "tolvin configuration.\n"
      "\n"
      "Layers, lowest first: these defaults, /etc/tolvin/managed.yaml, this file,\n"
      "then TOLVIN_<NAME> environment variables; keys the managed file locks win\n"
      "over all. A text value \"secret://NAME\" is read from the environment\n"
      "variable NAME (upper-cased, \"-\" as \"_\")."));
  // The reference stays valid for the life of the process. MergedDefaults works on a tree parsed
  // from this text, so merging managed values never alters the cached copy that ValidateFile also
  // uses.
  return *doc;
}

}  // namespace tolvin::config
