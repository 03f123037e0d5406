#include "daemon/config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <map>

#include "daemon/config/wiring.h"
#include "platform/configuration/configuration.h"
#include "platform/configuration/yaml.h"
#include "platform/trustedread/trustedread.h"
#include "testing/capture_daemon.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::config {
namespace {

using configuration::Value;

// The value at a dotted key path of a loaded record, through the key table.
Value At(const Configuration& cfg, const std::string& dotted) {
  const size_t dot = dotted.find('.');
  const configuration::Field* section = Configuration::Schema().Find(dotted.substr(0, dot));
  EXPECT_NE(section, nullptr) << dotted;
  const void* record = section->sub(&cfg);
  EXPECT_NE(record, nullptr) << dotted;
  const configuration::Field* key = section->record->Find(dotted.substr(dot + 1));
  EXPECT_NE(key, nullptr) << dotted;
  return key->get(record);
}

std::string Text(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "true" : "false";
        } else {
          return std::to_string(x);
        }
      },
      v);
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(managed_dir_);
    ::chmod(managed_dir_.c_str(), 0755);
  }

  Roots roots() const {
    return Roots{.managed_dir = managed_dir_,
                 .environment = [env = env_](const std::string& n) -> std::optional<std::string> {
                   auto it = env.find(n);
                   if (it == env.end()) return std::nullopt;
                   return it->second;
                 }};
  }
  void WriteManaged(std::string_view yaml) { test::WriteFile(managed_file_, yaml, 0644); }
  void WriteUser(std::string_view yaml) { test::WriteFile(user_file_, yaml, 0600); }

  Result<std::shared_ptr<Configuration>> Load() {
    return NewAtHome(Context::Background(), home_, roots());
  }
  Result<std::shared_ptr<Configuration>> Dump() {
    return LoadForDump(Context::Background(), home_, roots());
  }
  // The value of `dotted` after a load that must succeed.
  std::string Loaded(const std::string& dotted) {
    auto cfg = Load();
    TOLVIN_EXPECT_OK(cfg);
    if (!cfg.ok()) return "<error>";
    return Text(At(**cfg, dotted));
  }

  test::TempDir dir_;
  const std::string home_ = (dir_ / "home").string();
  const std::string user_file_ = (dir_ / "home" / "config.yaml").string();
  const std::string managed_dir_ = (dir_ / "etc").string();
  const std::string managed_file_ = (dir_ / "etc" / "managed.yaml").string();
  std::map<std::string, std::string> env_;
};

TEST_F(ConfigTest, NothingConfiguredGivesTheDefaultsDocument) {
  // The document holds exactly the keys that have a default, and a load with
  // no layer yields those values and zero for the rest.
  TOLVIN_ASSERT_OK_AND_ASSIGN(YAML::Node doc, configuration::ParseYAML(DefaultsDocument()));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto cfg, Load());
  size_t keys_in_doc = 0;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys_in_doc += it->second.size();
  size_t keys_with_default = 0;
  for (const configuration::Field& section : Configuration::Schema().fields()) {
    for (const configuration::Field& key : section.record->fields()) {
      const std::string dotted = section.key + "." + key.key;
      SCOPED_TRACE(dotted);
      const Value got = At(*cfg, dotted);
      if (key.def) {
        ++keys_with_default;
        EXPECT_EQ(got, *key.def);
        ASSERT_TRUE(doc[section.key][key.key].IsDefined());
      } else {
        EXPECT_EQ(Text(got), key.type == configuration::Type::kText ? "" : "0");
      }
    }
  }
  EXPECT_EQ(keys_in_doc, keys_with_default);
  EXPECT_EQ(keys_with_default, 39u);  // 43 keys, four without a default.

  const std::string& text = DefaultsDocument();
  for (const char* line :
       {"\nlogging:\n  # Log level: debug, info, warn or error.\n  level: info\n",
        "\n  shutdown_timeout_seconds: 10\n", "\n  max_tail_cursors: 4096\n",
        "\n  otlp_addr: 127.0.0.1:4318\n", "\n  work_email: \"\"\n", "\n  api_base_url: https://",
        "\n  logs_url: https://", "\n  id: \"\"\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  for (const char* absent : {"git_binary", "git_snapshot_capture_seconds", "deadletter"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(text.rfind("# tolvin configuration.\n", 0), 0u);
}

TEST_F(ConfigTest, EveryKeyHasItsEnvironmentName) {
  struct Case {
    std::string var, key, value, want;
  };
  const Case cases[] = {
      {"TOLVIN_LOG_LEVEL", "logging.level", "debug", "debug"},
      {"TOLVIN_LOG_FORMAT", "logging.format", "text", "text"},
      {"TOLVIN_LOG_MAX_SIZE_MB", "logging.max_size_mb", "11", "11"},
      {"TOLVIN_LOG_MAX_BACKUPS", "logging.max_backups", "4", "4"},
      {"TOLVIN_LOG_MAX_AGE_DAYS", "logging.max_age_days", "15", "15"},
      {"TOLVIN_LOG_COMPRESS", "logging.compress", "false", "false"},
      {"TOLVIN_SHUTDOWN_TIMEOUT_SECONDS", "control.shutdown_timeout_seconds", "255", "255"},
      {"TOLVIN_HEARTBEAT_INTERVAL_SECONDS", "runspace.heartbeat_interval_seconds", "7", "7"},
      {"TOLVIN_CAPTURE_OTLP_ENABLED", "capture.otlp_enabled", "1", "true"},
      {"TOLVIN_CAPTURE_OTLP_ADDR", "capture.otlp_addr", "127.0.0.1:1", "127.0.0.1:1"},
      {"TOLVIN_CAPTURE_GIT_SNAPSHOT_CAPTURE_SECONDS", "capture.git_snapshot_capture_seconds",
       "0x10", "16"},
      {"TOLVIN_CAPTURE_GIT_BINARY", "capture.git_binary", "/opt/git", "/opt/git"},
      {"TOLVIN_PROCESS_DRAIN_BATCH", "process.drain_batch", "12", "12"},
      {"TOLVIN_PROCESS_RESCAN_INTERVAL_SECONDS", "process.rescan_interval_seconds", "3", "3"},
      {"TOLVIN_PROCESS_SPOOL_MAX_BYTES", "process.spool_max_bytes", "1000", "1000"},
      {"TOLVIN_PROCESS_SPOOL_MAX_ENTRIES", "process.spool_max_entries", "10", "10"},
      {"TOLVIN_PROCESS_SPOOL_MAX_AGE_SECONDS", "process.spool_max_age_seconds", "60", "60"},
      {"TOLVIN_STORE_MAX_BYTES", "store.max_bytes", "0o10", "8"},
      {"TOLVIN_STORE_MAX_RECORDS", "store.max_records", "5", "5"},
      {"TOLVIN_STORE_MAX_AGE_DAYS", "store.max_age_days", "-1", "-1"},
      {"TOLVIN_STORE_MAX_TRACE_COUNTERS", "store.max_trace_counters", "6", "6"},
      {"TOLVIN_STORE_DEADLETTER_MAX_BYTES", "store.deadletter_max_bytes", "7", "7"},
      {"TOLVIN_STORE_DEADLETTER_MAX_RECORDS", "store.deadletter_max_records", "8", "8"},
      {"TOLVIN_STORE_MAX_TAIL_CURSORS", "store.max_tail_cursors", "0b11", "3"},
      {"TOLVIN_TAILER_RESCAN_INTERVAL_SECONDS", "tailer.rescan_interval_seconds", "9", "9"},
      {"TOLVIN_TAILER_LOOKBACK_HORIZON_HOURS", "tailer.lookback_horizon_hours", "10", "10"},
      {"TOLVIN_TAILER_PER_LINE_MAX_BYTES", "tailer.per_line_max_bytes", "11", "11"},
      {"TOLVIN_TAILER_WAKE_MAX_BYTES", "tailer.wake_max_bytes", "12", "12"},
      {"TOLVIN_TAILER_TEARDOWN_IDLE_SECONDS", "tailer.teardown_idle_seconds", "13", "13"},
      {"TOLVIN_LOCAL_MAX_BYTES", "local.max_bytes", "14", "14"},
      {"TOLVIN_LOCAL_MAX_BACKUPS", "local.max_backups", "15", "15"},
      {"TOLVIN_LOCAL_MAX_AGE_DAYS", "local.max_age_days", "16", "16"},
      {"TOLVIN_SCHEDULER_INTERVAL_SECONDS", "scheduler.interval_seconds", "17", "17"},
      {"TOLVIN_SCHEDULER_JOB_TIMEOUT_SECONDS", "scheduler.job_timeout_seconds", "18", "18"},
      {"TOLVIN_SCHEDULER_CONFIG_INTERVAL_SECONDS", "scheduler.config_interval_seconds", "19", "19"},
      {"TOLVIN_SCHEDULER_HEALTH_HEARTBEAT_INTERVAL_SECONDS",
       "scheduler.health_heartbeat_interval_seconds", "20", "20"},
      {"TOLVIN_SCHEDULER_COMPACTION_INTERVAL_SECONDS", "scheduler.compaction_interval_seconds",
       "65535", "65535"},
      {"TOLVIN_CLOUD_API_BASE_URL", "cloud.api_base_url", "https://a", "https://a"},
      {"TOLVIN_CLOUD_LOGS_URL", "cloud.logs_url", "https://l", "https://l"},
      {"TOLVIN_CLOUD_COMPRESSION", "cloud.compression", "none", "none"},
      {"TOLVIN_CLOUD_WORK_EMAIL", "cloud.work_email", "a@b.c", "a@b.c"},
      {"TOLVIN_CLOUD_TIMEOUT_SECONDS", "cloud.timeout_seconds", "21", "21"},
      {"TOLVIN_DEVICE_ID", "device.id", "dev-1", "dev-1"},
  };
  for (const Case& c : cases) env_[c.var] = c.value;
  env_["DEVICE_ID"] = "bare names are not read";
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto cfg, Load());
  size_t scalar_keys = 0;
  for (const configuration::Field& s : Configuration::Schema().fields()) {
    scalar_keys += s.record->fields().size();
  }
  EXPECT_EQ(std::size(cases), scalar_keys);  // Every key is in the table above.
  for (const Case& c : cases) EXPECT_EQ(Text(At(*cfg, c.key)), c.want) << c.var;
}

TEST_F(ConfigTest, EachLayerOverridesTheOneBelowAndLockedKeysWin) {
  struct Case {
    const char* name;
    bool user;
    bool env;
    bool locked;
    std::string want;
  };
  const Case cases[] = {
      {"managed over defaults", false, false, false, "1000"},
      {"config.yaml over managed", true, false, false, "2000"},
      {"environment over config.yaml", true, true, false, "3000"},
      {"locked over config.yaml", true, false, true, "1000"},
      {"locked over the environment", true, true, true, "1000"},
      {"locked alone", false, false, true, "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteManaged(std::string("store:\n  max_bytes: 1000\n  max_records: 5\n") +
                 (c.locked ? "locked: [store.max_bytes]\n" : ""));
    std::filesystem::remove(user_file_);
    if (c.user) WriteUser("store: {max_bytes: 2000}\n");
    env_.clear();
    if (c.env) env_["TOLVIN_STORE_MAX_BYTES"] = "3000";
    EXPECT_EQ(Loaded("store.max_bytes"), c.want);
    // A managed key that is not locked still sits under the upper layers,
    // and the managed file merges into the defaults key by key.
    EXPECT_EQ(Loaded("store.max_records"), "5");
    EXPECT_EQ(Loaded("store.max_tail_cursors"), "4096");
  }

  // Only the locked keys are applied again; their siblings keep what the
  // upper layers made.
  WriteManaged("logging: {level: warn, format: text}\nlocked: [logging.level]\n");
  WriteUser("logging: {level: debug, format: json}\n");
  EXPECT_EQ(Loaded("logging.level"), "warn");
  EXPECT_EQ(Loaded("logging.format"), "json");
  // An empty list locks nothing; an empty TOLVIN_ variable changes nothing.
  WriteManaged("locked: []\n");
  env_ = {{"TOLVIN_LOG_LEVEL", ""}};
  EXPECT_EQ(Loaded("logging.level"), "debug");
  // Unknown keys in either file are passed over, and told.
  WriteManaged("colour: red\nlogging: {colour: red}\n");
  WriteUser("logging: {colour: blue}\nwhatever: 1\n");
  EXPECT_EQ(Loaded("logging.level"), "info");
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto cfg, Load());
  EXPECT_EQ(cfg->warnings, (std::vector<std::string>{
                               "config: " + managed_file_ + ":1: unknown key \"colour\"",
                               "config: " + managed_file_ + ":2: unknown key \"logging.colour\"",
                               "config: " + user_file_ + ":1: unknown key \"logging.colour\"",
                               "config: " + user_file_ + ":2: unknown key \"whatever\"",
                           }));
}

TEST_F(ConfigTest, ManagedFileErrors) {
  struct Case {
    std::string managed;
    std::string want;
  };
  const Case cases[] = {
      {"store: {max_bytes: 1}\nlocked: [store]\n",
       "config: locked key \"store\" names a whole section; lock its individual keys instead"},
      {"store: {max_bytes: 1}\nlocked: [store.max_bytes.limit]\n",
       "config: locked key \"store.max_bytes.limit\" descends through scalar key \"max_bytes\""},
      {"store: {max_bytes: 1}\nlocked: [store.max_records]\n",
       "config: locked key \"store.max_records\" has no value in the managed config"},
      {"locked: [cloud.work_email]\n",
       "config: locked key \"cloud.work_email\" has no value in the managed config"},
      {"logging: {colour: red}\nlocked: [logging.colour]\n",
       "config: apply locked managed keys (a locked key may not match the config schema): line "
       "2: logging.colour: unknown key"},
      {"locked: store.max_bytes\n",
       "config: managed config \"locked\" must be a list of dotted key-paths, got string"},
      {"locked: {a: 1}\n",
       "config: managed config \"locked\" must be a list of dotted key-paths, got mapping"},
      {"locked: [1]\n", "config: managed config \"locked\" entries must be strings, got int"},
      {"locked: [[a]]\n", "config: managed config \"locked\" entries must be strings, got list"},
      {"store: [\n", "config: parse managed config: " + managed_file_ +
                         ": yaml: line 2, column 1: end of sequence flow not found"},
      {"- a\n", "config: parse managed config: cannot decode list into a mapping"},
      // Named at its own line in the managed file, not in the merged defaults.
      {"\ncontrol: {shutdown_timeout_seconds: 300}\n",
       "config: parse managed config: " + managed_file_ +
           ": line 2: control.shutdown_timeout_seconds: cannot decode \"300\" into uint8: value "
           "out of range; must be a whole number from 0 to 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.managed);
    WriteManaged(c.managed);
    EXPECT_EQ(Load().status().message(), c.want);
  }
}

// A managed file of nested aliases would expand to millions of nodes when
// merged; a config.yaml nested too deep for the reader. Both fail with the
// file named and the cause said.
TEST_F(ConfigTest, HostileDocumentsFailNamingTheFile) {
  std::string bomb = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int k = 1; k < 6; ++k) {
    bomb += "l" + std::to_string(k) + ": &l" + std::to_string(k) + " [";
    for (int i = 0; i < 10; ++i) bomb += (i == 0 ? "*l" : ", *l") + std::to_string(k - 1);
    bomb += "]\n";
  }
  WriteManaged(bomb);
  EXPECT_EQ(Load().status().message(),
            "config: parse managed config: " + managed_file_ +
                ": yaml: document expands to more than 100000 nodes through its aliases");

  std::filesystem::remove(managed_file_);
  std::string deep = "logging:\n";
  for (int i = 1; i < 600; ++i) deep += std::string(2 * i, ' ') + "k:\n";
  WriteUser(deep);
  const std::string message = Load().status().message();
  EXPECT_EQ(message.rfind("failed to parse config file " + user_file_ + ": yaml: line ", 0), 0u)
      << message;
  EXPECT_NE(message.find(": nesting too deep ("), std::string::npos) << message;
}

TEST_F(ConfigTest, ManagedFileIsReadOnlyWhenTrusted) {
  EXPECT_FALSE(ManagedModeActiveAt(managed_dir_));
  EXPECT_FALSE(ManagedModeActiveAt(""));
  WriteManaged("logging: {level: warn}\n");
  EXPECT_TRUE(ManagedModeActiveAt(managed_dir_));
  EXPECT_EQ(Loaded("logging.level"), "warn");

  // Owned by an ordinary user: managed mode is on, but the load refuses it.
  ASSERT_EQ(::chown(managed_file_.c_str(), 1000, 1000), 0);
  EXPECT_TRUE(ManagedModeActiveAt(managed_dir_));
  Status s = Load().status();
  EXPECT_TRUE(s.Is(trustedread::ErrUntrusted)) << s.message();
  EXPECT_EQ(s.message().rfind("config: read managed config " + managed_file_ + ": ", 0), 0u)
      << s.message();
  ASSERT_EQ(::chown(managed_file_.c_str(), 0, 0), 0);
  ::chmod(managed_file_.c_str(), 0666);  // World-writable: refused too.
  EXPECT_TRUE(Load().status().Is(trustedread::ErrUntrusted));

  // No managed directory at all, or none configured: no managed layer.
  Roots r = roots();
  r.managed_dir = (dir_ / "missing").string();
  TOLVIN_EXPECT_OK(NewAtHome(Context::Background(), home_, r));
  r.managed_dir = "";
  TOLVIN_EXPECT_OK(NewAtHome(Context::Background(), home_, r));
}

TEST_F(ConfigTest, SecretReferences) {
  WriteUser("cloud:\n  work_email: secret://work-email\n");
  const std::string unset =
      "secret resolution failed: secret \"work-email\" for field WorkEmail: environment "
      "variable WORK_EMAIL not set for secret \"work-email\"";
  EXPECT_EQ(Load().status().message(), unset);
  // References in files resolve before the environment step, so the
  // variable of the key does not rescue them.
  env_["TOLVIN_CLOUD_WORK_EMAIL"] = "env@x.y";
  EXPECT_EQ(Load().status().message(), unset);
  env_.erase("TOLVIN_CLOUD_WORK_EMAIL");
  env_["WORK_EMAIL"] = "a@b.c";
  EXPECT_EQ(Loaded("cloud.work_email"), "a@b.c");

  // Environment values may be references too, for any key type.
  env_["TOLVIN_STORE_MAX_BYTES"] = "secret://store-cap";
  env_["STORE_CAP"] = "1000";
  EXPECT_EQ(Loaded("store.max_bytes"), "1000");
  env_["STORE_CAP"] = "hunter2";
  Status s = Load().status();
  EXPECT_EQ(s.message(),
            "failed to process environment variables: env: parse error on field \"MaxBytes\" of "
            "type \"int64\": cannot parse the value of secret \"store-cap\" from "
            "TOLVIN_STORE_MAX_BYTES: invalid syntax");
  env_.erase("STORE_CAP");
  EXPECT_EQ(Load().status().message(),
            "secret resolution failed: secret \"store-cap\" for key TOLVIN_STORE_MAX_BYTES: "
            "environment variable STORE_CAP not set for secret \"store-cap\"");
  env_.erase("TOLVIN_STORE_MAX_BYTES");

  // Only the exact scheme is a reference.
  WriteUser("device: {id: \"Secret://x\"}\ncapture: {otlp_addr: \"secret:/x\"}\n");
  EXPECT_EQ(Loaded("device.id"), "Secret://x");
  EXPECT_EQ(Loaded("capture.otlp_addr"), "secret:/x");
  WriteUser("device: {id: \"secret://\"}\n");
  EXPECT_EQ(Load().status().message(),
            "secret resolution failed: secret \"\" for field ID: environment variable  not set "
            "for secret \"\"");
}

TEST_F(ConfigTest, LockedReferencesAreResolvedAndDumpsKeepThem) {
  WriteManaged("cloud: {work_email: secret://work-email}\nlocked: [cloud.work_email]\n");
  WriteUser("cloud: {work_email: user@x.y}\n");
  env_ = {{"WORK_EMAIL", "org@x.y"}, {"TOLVIN_CLOUD_WORK_EMAIL", "env@x.y"}};
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto cfg, Load());
  // The locked value wins and is the secret's value, never the reference.
  EXPECT_EQ(cfg->cloud->work_email, "org@x.y");
  EXPECT_EQ(cfg->secret_sources.at("cloud.work_email"), "work-email");

  // A dump resolves nothing: every reference stays as written, and the
  // rules judge none of them.
  env_["TOLVIN_DEVICE_ID"] = "secret://dev";
  env_["TOLVIN_CLOUD_LOGS_URL"] = "secret://logs-url";
  env_["TOLVIN_CAPTURE_GIT_BINARY"] = "secret://git";
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto dump, Dump());
  EXPECT_EQ(dump->cloud->work_email, "secret://work-email");
  EXPECT_EQ(dump->device->id, "secret://dev");
  const std::string text = Marshal(*dump);
  EXPECT_NE(text.find("work_email: secret://work-email\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("org@x.y"), std::string::npos);
  // A reference in a numeric variable cannot parse without resolution.
  env_["TOLVIN_STORE_MAX_BYTES"] = "secret://cap";
  EXPECT_EQ(Dump().status().message(),
            "failed to process environment variables: env: parse error on field \"MaxBytes\" of "
            "type \"int64\": cannot parse \"secret://cap\" from TOLVIN_STORE_MAX_BYTES: invalid "
            "syntax");
}

TEST_F(ConfigTest, ValidationMessages) {
  struct Case {
    std::string name;
    std::string user;
    std::map<std::string, std::string> env;
    std::string want;  // Empty: loads.
  };
  const std::string file = "config: " + user_file_;
  const std::string env = "config: environment variable ";
  const std::string levels = "; must be one of: debug, info, warn, error";
  const std::string absolute =
      " is not allowed; must be an absolute path, starting with \"/\" (empty: looked up on PATH)";
  const Case cases[] = {
      {"logging reset",
       "logging:\n",
       {},
       file + ":1: logging.level: an empty value is not allowed" + levels},
      {"runspace reset", "runspace:\ncontrol:\n", {}, ""},
      {"level in capitals",
       "",
       {{"TOLVIN_LOG_LEVEL", "DEBUG"}},
       env + "TOLVIN_LOG_LEVEL: logging.level: \"DEBUG\" is not allowed" + levels},
      {"level capitalised",
       "logging: {level: Info}",
       {},
       file + ":1: logging.level: \"Info\" is not allowed" + levels},
      {"format yaml",
       "\nlogging:\n  format: yaml\n",
       {},
       file + ":3: logging.format: \"yaml\" is not allowed; must be one of: json, text"},
      {"negative size",
       "logging: {max_size_mb: -1}",
       {},
       file + ":1: logging.max_size_mb: -1 is not allowed; must be at least 0"},
      {"negative age",
       "",
       {{"TOLVIN_LOG_MAX_AGE_DAYS", "-3"}},
       env +
           "TOLVIN_LOG_MAX_AGE_DAYS: logging.max_age_days: -3 is not allowed; must be at least 0"},
      {"relative git",
       "",
       {{"TOLVIN_CAPTURE_GIT_BINARY", "usr/bin/git"}},
       env + "TOLVIN_CAPTURE_GIT_BINARY: capture.git_binary: \"usr/bin/git\"" + absolute},
      {"absolute git", "capture: {git_binary: /usr/bin/git}", {}, ""},
      {"empty git", "capture: {git_binary: \"\"}", {}, ""},
      // The value came from a secret: the secret is named, the value never shown.
      {"git from secret",
       "capture: {git_binary: secret://git-path}",
       {{"GIT_PATH", "hidden/git"}},
       file + ":1: capture.git_binary: the value of secret \"git-path\"" + absolute},
      {"git from secret in env",
       "",
       {{"TOLVIN_CAPTURE_GIT_BINARY", "secret://git-path"}, {"GIT_PATH", "hidden/git"}},
       env + "TOLVIN_CAPTURE_GIT_BINARY: capture.git_binary: the value of secret \"git-path\"" +
           absolute},
      {"secret overridden by plain env",
       "capture: {git_binary: secret://git-path}",
       {{"GIT_PATH", "/ok"}, {"TOLVIN_CAPTURE_GIT_BINARY", "rel/git"}},
       env + "TOLVIN_CAPTURE_GIT_BINARY: capture.git_binary: \"rel/git\"" + absolute},
      {"uint8 out of range",
       "control:\n  shutdown_timeout_seconds: 300\n",
       {},
       "failed to parse config file " + user_file_ +
           ": line 2: control.shutdown_timeout_seconds: cannot decode \"300\" into uint8: value "
           "out of range; must be a whole number from 0 to 255"},
      {"syntax error",
       "logging: [\n",
       {},
       "failed to parse config file " + user_file_ +
           ": yaml: line 2, column 1: end of sequence flow not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUser(c.user);
    env_ = c.env;
    Result<std::shared_ptr<Configuration>> cfg = Load();
    EXPECT_EQ(cfg.status().message(), c.want);
    EXPECT_EQ(cfg.status().message().find("hidden"), std::string::npos);
  }

  // The root's own checks, in order.
  Configuration root;
  EXPECT_EQ(root.Validate().message(), "config: logging section is required");
  root.logging = std::make_shared<LoggingConfig>(LoggingConfig{.level = "info", .format = "json"});
  EXPECT_EQ(root.Validate().message(), "config: control section is required");
  root.control = std::make_shared<ControlConfig>();
  EXPECT_EQ(root.Validate().message(), "config: runspace section is required");
  root.runspace = std::make_shared<RunspaceConfig>();
  TOLVIN_EXPECT_OK(root.Validate());
  root.capture = std::make_shared<CaptureConfig>(CaptureConfig{.git_binary = "git"});
  root.logging->level = "";  // The keys' rules run in table order.
  EXPECT_EQ(root.Validate().message(),
            "logging.level: an empty value is not allowed; must be one of: debug, info, warn, "
            "error");
  root.logging->level = "warn";
  EXPECT_EQ(root.Validate().message(), "capture.git_binary: \"git\"" + absolute);
  EXPECT_EQ(root.capture->Validate().message(),
            "capture: git_binary \"git\" must be an absolute path");
}

// The slips a user makes in config.yaml or an administrator in the managed
// file: each is named by file, line and the key as written, with the nearest
// known key or what the key allows.
TEST_F(ConfigTest, MistakesNameFileLineKeyAndWhatIsAllowed) {
  struct Case {
    std::string name;
    std::string user, managed;
    std::vector<std::string> warnings;  // Of a load that passes.
    std::string error;                  // Empty: the load passes.
  };
  const std::string url_allowed =
      "; must be an http:// or https:// URL with a host, such as https://host.example (empty: "
      "the built-in one)";
  const Case cases[] = {
      {"misspelt section",
       "store:\n  max_records: 9\nloging:\n  level: debug\n",
       "",
       {"config: " + user_file_ + ":3: unknown key \"loging\" (did you mean \"logging\"?)"},
       ""},
      {"misspelt key",
       "logging:\n  format: text\n  levle: debug\n",
       "",
       {"config: " + user_file_ +
        ":3: unknown key \"logging.levle\" (did you mean \"logging.level\"?)"},
       ""},
      {"key outside its section",
       "level: debug\n",
       "",
       {"config: " + user_file_ + ":1: unknown key \"level\" (did you mean \"logging.level\"?)"},
       ""},
      {"misspelt key in the managed file",
       "",
       "cloud:\n  log_url: https://l.example\n",
       {"config: " + managed_file_ +
        ":2: unknown key \"cloud.log_url\" (did you mean \"cloud.logs_url\"?)"},
       ""},
      {"bad URL",
       "cloud:\n  logs_url: not a url\n",
       "",
       {},
       "config: " + user_file_ +
           ":2: cloud.logs_url: \"not a url\" is not allowed: it has no scheme" + url_allowed},
      {"URL without a host",
       "cloud:\n  compression: gzip\n  api_base_url: https:///v1\n",
       "",
       {},
       "config: " + user_file_ +
           ":3: cloud.api_base_url: \"https:///v1\" is not allowed: it names no host" +
           url_allowed},
      {"bad URL in the managed file",
       "",
       "cloud:\n  logs_url: ftp://l.example\n",
       {},
       "config: " + managed_file_ +
           ":2: cloud.logs_url: \"ftp://l.example\" is not allowed: its scheme \"ftp\" is not http "
           "or https" +
           url_allowed},
      {"bad enum",
       "logging:\n  level: verbose\n",
       "",
       {},
       "config: " + user_file_ +
           ":2: logging.level: \"verbose\" is not allowed; must be one of: debug, info, warn, "
           "error"},
      // The slip that is likely the cause comes with the failure.
      {"bad enum beside a misspelt key",
       "logging:\n  levle: debug\n  format: yaml\n",
       "",
       {},
       "config: " + user_file_ +
           ":3: logging.format: \"yaml\" is not allowed; must be one of: json, text\nconfig: " +
           user_file_ + ":2: unknown key \"logging.levle\" (did you mean \"logging.level\"?)"},
      {"locked bad enum",
       "logging: {level: debug}\n",
       "logging:\n  level: loud\nlocked: [logging.level]\n",
       {},
       "config: " + managed_file_ +
           ":2: logging.level: \"loud\" is not allowed; must be one of: debug, info, warn, error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(user_file_);
    std::filesystem::remove(managed_file_);
    if (!c.user.empty()) WriteUser(c.user);
    if (!c.managed.empty()) WriteManaged(c.managed);
    Result<std::shared_ptr<Configuration>> cfg = Load();
    if (!c.error.empty()) {
      EXPECT_EQ(cfg.status().message(), c.error);
      continue;
    }
    TOLVIN_ASSERT_OK(cfg);
    EXPECT_EQ((*cfg)->warnings, c.warnings);
  }
}

TEST_F(ConfigTest, ValidateFileJudgesTheFileAlone) {
  const std::string path = (dir_ / "candidate.yaml").string();
  EXPECT_EQ(ValidateFile(Context::Background(), path, roots()).message(),
            "config: " + path + ": no such file or directory");

  // Neither the managed layer nor any variable takes part: a good file stays
  // good whatever the installer's environment holds.
  WriteManaged("logging: {level: LOUD}\nlocked: [logging.level]\n");
  env_ = {{"TOLVIN_LOG_LEVEL", "DEBUG"}, {"LOG_LEVEL", "DEBUG"}, {"STORE_MAX_BYTES", "x"}};
  test::WriteFile(path, "logging: {level: warn}\ncontrol:\n");
  TOLVIN_EXPECT_OK(ValidateFile(Context::Background(), path, roots()));
  test::WriteFile(path, DefaultsDocument());
  TOLVIN_EXPECT_OK(ValidateFile(Context::Background(), path, roots()));

  struct Case {
    std::string yaml, want;
  };
  const Case cases[] = {
      {"logging: {level: Info}\n",
       "config: " + path +
           ":1: logging.level: \"Info\" is not allowed; must be one of: debug, info, warn, error"},
      {"logging:\n", "config: " + path +
                         ":1: logging.level: an empty value is not allowed; must be one of: "
                         "debug, info, warn, error"},
      {"cloud: {work_email: secret://work-email}\n",
       "config: validate " + path +
           ": secret resolution failed: secret \"work-email\" for field WorkEmail: environment "
           "variable WORK_EMAIL not set for secret \"work-email\""},
      {"store: {max_bytes: lots}\n",
       "config: validate " + path + ": failed to parse config file " + path +
           ": line 1: store.max_bytes: cannot decode a text into int64: invalid syntax; must be "
           "a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    test::WriteFile(path, c.yaml);
    EXPECT_EQ(ValidateFile(Context::Background(), path, roots()).message(), c.want);
  }
  // Its unknown keys are handed back; the file still passes.
  test::WriteFile(path, "logging:\n  levle: warn\n");
  std::vector<std::string> warnings;
  TOLVIN_EXPECT_OK(ValidateFile(Context::Background(), path, roots(), &warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{"config: " + path +
                                               ":2: unknown key \"logging.levle\" (did you mean "
                                               "\"logging.level\"?)"});
  // Its references resolve from the environment.
  env_["WORK_EMAIL"] = "a@b.c";
  test::WriteFile(path, "cloud: {work_email: secret://work-email}\n");
  TOLVIN_EXPECT_OK(ValidateFile(Context::Background(), path, roots()));
}

TEST_F(ConfigTest, NewReadsTheHomeFromTheEnvironment) {
  WriteUser("device: {id: from-home}\n");
  env_ = {{"TOLVIN_HOME", home_}, {"HOME", "/nonexistent"}};
  auto cfg = New(Context::Background(), roots());
  TOLVIN_ASSERT_OK(cfg);
  EXPECT_EQ((*cfg)->device->id, "from-home");
  // Without any home there is no config.yaml, only the other layers.
  env_ = {};
  cfg = New(Context::Background(), roots());
  TOLVIN_ASSERT_OK(cfg);
  EXPECT_EQ((*cfg)->device->id, "");
}

TEST(SectionTest, FallbacksAndCaps) {
  using std::chrono::hours;
  EXPECT_EQ(RunspaceConfig{}.Interval(), Seconds(5));
  EXPECT_EQ(RunspaceConfig{.heartbeat_interval_seconds = 30}.Interval(), Seconds(30));
  EXPECT_EQ(OrEmpty(std::shared_ptr<RunspaceConfig>()).Interval(), Seconds(5));
  EXPECT_EQ(OrEmpty(std::shared_ptr<CaptureConfig>()).GitSnapshotCaptureInterval(), Seconds(120));
  EXPECT_EQ(CaptureConfig{.git_snapshot_capture_seconds = 9}.GitSnapshotCaptureInterval(),
            Seconds(9));

  const ProcessConfig p{.spool_max_bytes = 1LL << 30};
  EXPECT_EQ(p.SpoolCapBytes(), 1LL << 29);
  EXPECT_EQ(ProcessConfig{.spool_max_bytes = -1}.SpoolCapBytes(), 134217728);
  EXPECT_EQ(p.DrainBatchSize(), 256);
  EXPECT_EQ(p.RescanInterval(), Seconds(1));
  EXPECT_EQ(p.SpoolCapEntries(), 20000);
  EXPECT_EQ(p.SpoolCapAge(), Seconds(600));

  const TailerConfig t{};
  EXPECT_EQ(t.RescanInterval(), Seconds(2));
  EXPECT_EQ(t.LookbackHorizon(), hours(168));
  EXPECT_EQ(t.PerLineCap(), 2097152);
  EXPECT_EQ(t.WakeCap(), 8388608);
  EXPECT_EQ(t.TeardownIdle(), Seconds(1800));
  EXPECT_EQ(LocalConfig{.max_age_days = 2}.MaxAge(), hours(48));
  EXPECT_EQ(LocalConfig{.max_age_days = -2}.MaxAge(), hours(0));
  // Counts too large for a duration saturate instead of wrapping.
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 2;
  const Duration longest = Duration::max();
  EXPECT_EQ(LocalConfig{.max_age_days = 213504}.MaxAge(), longest);
  EXPECT_EQ(TailerConfig{.lookback_horizon_hours = kHuge}.LookbackHorizon(), longest);
  EXPECT_EQ(TailerConfig{.teardown_idle_seconds = kHuge}.TeardownIdle(), longest);
  EXPECT_EQ(ProcessConfig{.spool_max_age_seconds = kHuge}.SpoolCapAge(), longest);

  EXPECT_EQ(SchedulerConfig{.job_timeout_seconds = 600}.JobTimeout(), Seconds(120));
  const SchedulerConfig sc{};
  EXPECT_EQ(sc.Interval(), Seconds(45));
  EXPECT_EQ(sc.JobTimeout(), Seconds(30));
  EXPECT_EQ(sc.ConfigInterval(), Seconds(300));
  EXPECT_EQ(sc.HealthHeartbeatInterval(), Seconds(300));
  EXPECT_EQ(sc.CompactionInterval(), Seconds(3600));

  EXPECT_EQ(CloudConfig{.logs_url = "https://x//"}.LogsIngestURL(), "https://x/v1/logs");
  EXPECT_EQ(CloudConfig{}.LogsIngestURL(), std::string(kDefaultLogsBaseURL) + "/v1/logs");
  EXPECT_EQ(CloudConfig{.api_base_url = "https://self/"}.APIBase(), "https://self");
  EXPECT_EQ(CloudConfig{.api_base_url = "///"}.APIBase(), kDefaultAPIBaseURL);
  EXPECT_EQ(CloudConfig{}.Timeout(), Seconds(10));
  for (const char* gzip : {"gzip", "", "GZIP", "Off", "gzip2"}) {
    EXPECT_TRUE(CloudConfig{.compression = gzip}.Gzip()) << gzip;
  }
  for (const char* off : {"off", "none", "identity"}) {
    EXPECT_FALSE(CloudConfig{.compression = off}.Gzip()) << off;
  }
  EXPECT_EQ(DeviceConfig{.id = " \tabc \n"}.Override(), "abc");
  EXPECT_EQ(DeviceConfig{.id = "  "}.Override(), "");
}

TEST(RootTest, AccessorsAndWiring) {
  auto cfg = std::make_shared<Configuration>();
  cfg->store = std::make_shared<StoreConfig>(StoreConfig{.max_bytes = 5});
  cfg->cloud = std::make_shared<CloudConfig>(CloudConfig{.work_email = "a@b.c"});
  // Unchanged sections stay absent; the others read as fresh empty ones.
  EXPECT_EQ(cfg->LoggingConfiguration(), nullptr);
  EXPECT_EQ(cfg->ControlConfiguration(), nullptr);
  EXPECT_EQ(cfg->RunspaceConfiguration(), nullptr);
  EXPECT_EQ(cfg->StoreConfiguration(), cfg->store);
  ASSERT_NE(cfg->CaptureConfiguration(), nullptr);
  EXPECT_EQ(cfg->TailerConfiguration()->rescan_interval_seconds, 0);
  EXPECT_NE(cfg->DeviceConfiguration(), nullptr);
  CloudConfig copy = cfg->CloudConfiguration();
  copy.work_email = "changed";
  EXPECT_EQ(cfg->cloud->work_email, "a@b.c");
  EXPECT_EQ(Configuration{}.CloudConfiguration().timeout_seconds, 0);

  lifecycle::Container c;
  Wire(c, cfg);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto root, c.Get<Configuration>());
  EXPECT_EQ(root, cfg);
  EXPECT_EQ(c.Get<StoreConfig>().value()->max_bytes, 5);
  EXPECT_EQ(c.Get<CloudConfig>().value()->work_email, "a@b.c");
  EXPECT_EQ(c.Optional<LoggingConfig>().value(), nullptr);
}

}  // namespace
}  // namespace tolvin::config

namespace tolvin::config {
namespace {

// A key nothing reads does not stop the daemon: its log says so at start,
// with the file, the line and the key it most likely meant.
TEST(DaemonTest, LogsConfigKeysNothingReadsAtStart) {
  if (std::filesystem::exists("/etc/tolvin/managed.yaml")) {
    GTEST_SKIP() << "a managed file on this machine would take part";
  }
  test::CaptureDaemon d({}, /*start=*/false);
  const std::string config = (d.home() / "config.yaml").string();
  test::WriteFile(config, "store:\n  max_records: 500\n  max_recods: 5\n", 0600);
  std::string why;
  ASSERT_TRUE(d.Start(&why)) << why;
  const std::string warning =
      "config: " + config +
      ":3: unknown key \"store.max_recods\" (did you mean \"store.max_records\"?)";
  // One JSON record each, in the file and on the daemon's output.
  std::string in_json;
  for (char c : warning) in_json += c == '"' ? std::string("\\\"") : std::string(1, c);
  EXPECT_THAT(test::ReadFile(d.home() / "logs" / "daemon.log"),
              ::testing::HasSubstr("\"level\":\"WARN\",\"msg\":\"" + in_json + "\""));
  EXPECT_THAT(d.Output(), ::testing::HasSubstr(in_json));
  EXPECT_EQ(d.Stop(), 0);
}

// The daemon refuses a bad configuration before it touches the home, with
// the loader's message behind its own prefix.
TEST(DaemonTest, RefusesBadConfiguration) {
  if (std::filesystem::exists("/etc/tolvin/managed.yaml")) {
    GTEST_SKIP() << "a managed file on this machine would take part";
  }
  test::TempDir home;
  struct Case {
    std::string name, config_yaml;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {"level",
       "",
       {{"TOLVIN_LOG_LEVEL", "DEBUG"}},
       "tolvin: daemon: load config: config: environment variable TOLVIN_LOG_LEVEL: "
       "logging.level: \"DEBUG\" is not allowed; must be one of: debug, info, warn, error\n"},
      {"git",
       "",
       {{"TOLVIN_CAPTURE_GIT_BINARY", "usr/bin/git"}},
       "tolvin: daemon: load config: config: environment variable TOLVIN_CAPTURE_GIT_BINARY: "
       "capture.git_binary: \"usr/bin/git\" is not allowed; must be an absolute path, starting "
       "with \"/\" (empty: looked up on PATH)\n"},
      {"misspelt section and a bad level",
       "loging:\n  level: debug\nlogging:\n  level: verbose\n",
       {},
       "tolvin: daemon: load config: config: " + (home / "config.yaml").string() +
           ":4: logging.level: \"verbose\" is not allowed; must be one of: debug, info, warn, "
           "error\nconfig: " +
           (home / "config.yaml").string() +
           ":1: unknown key \"loging\" (did you mean \"logging\"?)\n"},
      {"bad URL",
       "cloud:\n  logs_url: not a url\n",
       {},
       "tolvin: daemon: load config: config: " + (home / "config.yaml").string() +
           ":2: cloud.logs_url: \"not a url\" is not allowed: it has no scheme; must be an "
           "http:// or https:// URL with a host, such as https://host.example (empty: the "
           "built-in one)\n"},
      {"secret",
       "cloud:\n  work_email: secret://work-email\n",
       {{"WORK_EMAIL", ""}},
       "tolvin: daemon: load config: secret resolution failed: secret \"work-email\" for field "
       "WorkEmail: environment variable WORK_EMAIL not set for secret \"work-email\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(home / "config.yaml", c.config_yaml, 0600);
    test::RunOptions options;
    options.args = {"daemon"};
    options.env = c.env;
    options.env["TOLVIN_HOME"] = home.path().string();
    test::RunResult r = test::RunTolvin(options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.want);
    EXPECT_FALSE(std::filesystem::exists(home / "run"));
  }
}

}  // namespace
}  // namespace tolvin::config
