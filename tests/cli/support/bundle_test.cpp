// Whole bundles: written in process against a planted home (injected roots),
// and by the real binary with the daemon down and up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/version.h"
#include "cli/support/support.h"
#include "daemon/runspace/runspace.h"
#include "egress/cloud/identity.h"
#include "json/json.h"
#include "log/log.h"
#include "pipeline/healthreport/report.h"
#include "platform/osfs/osfs.h"
#include "scrub/policy/policy.h"
#include "testing/capture_daemon.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::support {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

constexpr char kLogPat[] = "ghp_R2d9Qx7LmP4tZ8vK1nB6wY3cJ5hF0sGaE2uT";
constexpr char kGzPat[] = "ghp_Zq8Wm3Xr6Tn1Vb4Yc7Ud0Pf2Lh5Kj9Gs3Ae8";
constexpr char kConfigPat[] = "ghp_Hk4Jn7Bm2Qw5Er8Ty1Ui6Op3As9Df0Gh2Jk5";
constexpr char kUserToken[] = "veyl_planted-user-token-7f3a9c";
constexpr char kEnvToken[] = "veyl_planted-env-token-1b2c3d";
constexpr char kLinkedSecret[] = "LINKED-FILE-CONTENT-d41d8cd9";

void WriteGzip(const fs::path& path, std::string_view content) {
  gzFile g = gzopen(path.c_str(), "wb");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(gzwrite(g, content.data(), static_cast<unsigned>(content.size())),
            static_cast<int>(content.size()));
  ASSERT_EQ(gzclose(g), Z_OK);
}

// `unzip` with `args`.
test::RunResult RunUnzip(std::vector<std::string> args) {
  test::RunOptions o;
  o.args = std::move(args);
  return test::Run("/usr/bin/unzip", o);
}

// Unpacks `zip` into `dir` and returns every member's content by name.
std::map<std::string, std::string> Unpack(const fs::path& zip, const fs::path& dir) {
  test::RunResult r = RunUnzip({"-q", "-o", zip.string(), "-d", dir.string()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = test::ReadFile(e.path());
  }
  return out;
}

std::vector<std::string> MemberNames(const fs::path& zip) {
  test::RunResult r = RunUnzip({"-Z1", zip.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

bool UnzipTests(const fs::path& zip) {
  test::RunResult r = RunUnzip({"-t", zip.string()});
  return r.exit_code == 0;
}

// A home with logs, a configuration and an identity, and a secret file that a
// link in the logs points at.
class PlantedHome : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(managed_);
    fs::create_directories(home_ / "logs");
    fs::permissions(home_ / "logs", fs::perms::owner_all);
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    test::WriteFile(dir_ / "elsewhere" / "secret.txt", std::string(kLinkedSecret) + "\n", 0600);
    fs::create_symlink(dir_ / "elsewhere" / "secret.txt", home_ / "logs" / "daemon.log");
    test::WriteFile(home_ / "logs" / "daemon-2026-01-02T00-00-00.000.log",
                    std::string("{\"level\":\"info\",\"msg\":\"started\"}\n") +
                        "{\"level\":\"warn\",\"msg\":\"leaked " + kLogPat + "\"}\n" +
                        "unfinished last line",
                    0600);
    // Being compressed: both forms stand; the plain one is kept.
    WriteGzip(home_ / "logs" / "daemon-2026-01-02T00-00-00.000.log.gz", "other content\n");
    WriteGzip(home_ / "logs" / "daemon-2026-01-01T00-00-00.000.log.gz",
              std::string("{\"msg\":\"old ") + kGzPat + "\"}\n");
    test::WriteFile(home_ / "logs" / "install.log", "installed\n", 0600);
    test::WriteFile(home_ / "config.yaml",
                    std::string("cloud:\n  logs_url: secret://logs-url-ref\n"
                                "  api_base_url: https://api.example.com/?k=") +
                        kConfigPat + "\n",
                    0600);
    cloud::UserFile user(home_ / "run" / "identity.json");
    TOLVIN_ASSERT_OK(cloud::WriteIdentity(user, kUserToken, "dev@corp.example", false));
  }

  // The bundle of the planted home, written in process; its path.
  fs::path WriteBundle(std::vector<std::string> extra_env = {}) {
    const fs::path zip = dir_ / "bundle.zip";
    log::Logger debug(log::Level::kDebug, false, std::make_shared<log::DiscardWriter>());
    osfs::UniqueFd fd(::open(zip.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    EXPECT_TRUE(fd.valid());
    TOLVIN_EXPECT_OK(WriteSupportBundle(Context::Background(), fd.get(), home_.string(), "v", debug,
                                        TestRoots(std::move(extra_env))));
    return zip;
  }

  Roots TestRoots(std::vector<std::string> extra = {}) {
    Roots r{.managed_dir = managed_.string(),
            .environment = std::vector<std::string>{
                "HOME=" + dir_.path().string(), "TOLVIN_HOME=" + home_.string(),
                std::string("TOLVIN_CLOUD_TOKEN=") + kEnvToken, "PATH=/usr/bin:/bin"}};
    for (std::string& e : extra) r.environment->push_back(std::move(e));
    return r;
  }

  test::TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path managed_ = dir_ / "etc-tolvin";
};

TEST_F(PlantedHome, NoTokenNoSecretMembersInOrder) {
  const fs::path zip = dir_ / "bundle.zip";
  auto writer = std::make_shared<log::MemoryWriter>();
  log::Logger debug(log::Level::kDebug, /*json=*/false, writer, Clock::Real(), /*colour=*/false);
  test::ScopedUmask umask(022);
  {
    osfs::UniqueFd fd(::open(zip.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(fd.valid());
    TOLVIN_ASSERT_OK(WriteSupportBundle(Context::Background(), fd.get(), home_.string(), "9.9.9",
                                        debug, TestRoots()));
  }
  EXPECT_TRUE(UnzipTests(zip));
  EXPECT_THAT(MemberNames(zip),
              ElementsAre("logs/daemon-2026-01-01T00-00-00.000.log",
                          "logs/daemon-2026-01-02T00-00-00.000.log", "logs/install.log",
                          "config.redacted.yaml", "version.txt", "status.txt", "health.json",
                          "host.txt", "environment.json"));
  const auto members = Unpack(zip, dir_ / "unpacked");
  for (const auto& [name, content] : members) {
    for (const char* secret : {kLogPat, kGzPat, kConfigPat, kUserToken, kEnvToken, kLinkedSecret,
                               "logs-url-ref", "dev@corp.example"}) {
      EXPECT_THAT(content, Not(HasSubstr(secret))) << name;
    }
  }
  // Logs: scrubbed line by line, line structure kept; the compressed backup
  // stored decompressed; the planted link skipped.
  const std::string log = members.at("logs/daemon-2026-01-02T00-00-00.000.log");
  EXPECT_THAT(log, StartsWith("{\"level\":\"info\",\"msg\":\"started\"}\n{\"level\":\"warn\","
                              "\"msg\":\"leaked ‹REDACTED:"));
  EXPECT_THAT(log, ::testing::EndsWith("\"}\nunfinished last line"));
  EXPECT_THAT(members.at("logs/daemon-2026-01-01T00-00-00.000.log"),
              StartsWith("{\"msg\":\"old ‹REDACTED:"));
  EXPECT_EQ(members.at("logs/install.log"), "installed\n");
  const std::string diag = writer->Contents();
  EXPECT_THAT(diag, HasSubstr("support: skipping unreadable file member=logs/daemon.log error="));
  EXPECT_THAT(diag, HasSubstr("too many levels of symbolic links"));
  EXPECT_THAT(diag,
              HasSubstr("support: skipping member member=logs/daemon-2026-01-02T00-00-00.000.log"));
  EXPECT_THAT(diag, HasSubstr("support: added file"));
  EXPECT_THAT(diag, HasSubstr("support: added member"));

  // The configuration: header, reference and recognised secret redacted.
  const std::string cfg = members.at("config.redacted.yaml");
  EXPECT_THAT(cfg, StartsWith("# device.id and cloud.work_email are runtime-resolved"));
  EXPECT_EQ(cfg.find("\ncapture:\n"), 277u) << cfg;  // After the 278-byte header.
  EXPECT_THAT(cfg, HasSubstr("  logs_url: \"***REDACTED***\"\n"));
  EXPECT_THAT(cfg, HasSubstr("api_base_url: \"https://api.example.com/?k=‹REDACTED:"));

  EXPECT_EQ(members.at("version.txt"), "9.9.9\n");
  EXPECT_THAT(members.at("status.txt"), StartsWith("daemon unreachable: "));
  EXPECT_EQ(std::count(members.at("status.txt").begin(), members.at("status.txt").end(), '\n'), 1);
  // Only "error", carrying the same line.
  json::Document health = json::Parse(members.at("health.json")).value();
  ASSERT_EQ(health.root().kind(), json::Kind::kObject);
  std::vector<std::string> keys;
  for (const auto& m : health.root().members()) keys.emplace_back(m.key);
  EXPECT_THAT(keys, ElementsAre("error"));
  EXPECT_EQ(std::string(health.root().Find("error")->AsString()) + "\n", members.at("status.txt"));

  EXPECT_THAT(members.at("host.txt"),
              ::testing::MatchesRegex("os: linux\narch: " + std::string(healthreport::BuildArch()) +
                                      "\ncpus: [1-9][0-9]*\ntoolchain: [^\n]+\n"));

  const std::string env = members.at("environment.json");
  EXPECT_EQ(env,
            "{\n"
            "  \"install_mode\": \"user\",\n"
            "  \"enrolled\": true,\n"
            "  \"work_email\": \"d***@corp.example\",\n"
            "  \"identity_resolution\": \"enrolled + work_email resolved by the support CLI at "
            "bundle time (env → managed → user); a running daemon freezes its env-tier "
            "overrides at boot, so a post-boot env change may make these differ from the "
            "daemon's live values. device_id is the daemon's own value when reachable.\",\n"
            "  \"config_home\": \"" +
                managed_.string() +
                "\",\n"
                "  \"runspace_home\": \"" +
                home_.string() +
                "\",\n"
                "  \"config_layers\": [\n"
                "    {\n      \"tier\": \"defaults\",\n      \"kind\": \"embedded\",\n"
                "      \"present\": true\n    },\n"
                "    {\n      \"tier\": \"managed\",\n      \"kind\": \"config\",\n"
                "      \"path\": \"" +
                (managed_ / "managed.yaml").string() +
                "\",\n"
                "      \"present\": false\n    },\n"
                "    {\n      \"tier\": \"managed\",\n      \"kind\": \"identity\",\n"
                "      \"path\": \"" +
                (managed_ / "identity.json").string() +
                "\",\n"
                "      \"present\": false\n    },\n"
                "    {\n      \"tier\": \"user\",\n      \"kind\": \"config\",\n"
                "      \"path\": \"" +
                (home_ / "config.yaml").string() +
                "\",\n"
                "      \"present\": true\n    },\n"
                "    {\n      \"tier\": \"user\",\n      \"kind\": \"identity\",\n"
                "      \"path\": \"" +
                (home_ / "run" / "identity.json").string() +
                "\",\n"
                "      \"present\": true\n    }\n"
                "  ],\n"
                "  \"env_overrides\": [\n    \"TOLVIN_CLOUD_TOKEN\",\n    \"TOLVIN_HOME\"\n  ],\n"
                "  \"host\": {\n"
                "    \"os\": \"linux\",\n"
                "    \"arch\": \"" +
                std::string(healthreport::BuildArch()) + "\",\n" +
                env.substr(env.find("    \"cpus\"")));
}

// Passwords in URLs of any scheme and the work e-mail addresses, planted in
// the configuration, the environment and the logs: none reaches the bundle.
TEST_F(PlantedHome, NoURLPasswordNorWorkEmailInAnyMember) {
  const char* kPasswords[] = {"cfgpass5x", "envpass7x", "logpass3x", "logpass4x", "gzpass9x"};
  test::WriteFile(home_ / "config.yaml",
                  "cloud:\n  api_base_url: https://api:cfgpass5x@api.example.com/v1\n"
                  "  work_email: ops.lead@corp.example\n",
                  0600);
  fs::remove(home_ / "logs" / "daemon.log");
  test::WriteFile(home_ / "logs" / "daemon.log",
                  "{\"msg\":\"dial\",\"dsn\":\"postgres://svc:logpass3x@db.internal:5432/app\"}\n"
                  "level=warn msg=\"push https://ci:logpass4x@git.example.com/r.git\" "
                  "user=dev@corp.example by=OPS.LEAD@Corp.Example\n",
                  0600);
  WriteGzip(home_ / "logs" / "daemon-2026-01-01T00-00-00.000.log.gz",
            "mysql://root:gzpass9x@db/x for dev@corp.example\n");
  const fs::path zip =
      WriteBundle({"TOLVIN_CLOUD_LOGS_URL=https://logs:envpass7x@logs.example.com/ingest"});
  const auto members = Unpack(zip, dir_ / "unpacked");
  ASSERT_TRUE(members.count("logs/daemon.log"));
  for (const auto& [name, content] : members) {
    std::string lower = content;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* secret : kPasswords) EXPECT_THAT(content, Not(HasSubstr(secret))) << name;
    for (const char* email : {"ops.lead@corp.example", "dev@corp.example"}) {
      EXPECT_THAT(lower, Not(HasSubstr(email))) << name;
    }
  }
  const std::string cfg = members.at("config.redacted.yaml");
  EXPECT_THAT(cfg, HasSubstr("  api_base_url: \"https://api.example.com/v1\"\n"));
  EXPECT_THAT(cfg, HasSubstr("  logs_url: \"https://logs.example.com/ingest\"\n"));
  EXPECT_THAT(cfg, HasSubstr("  work_email: \"o***@corp.example\"\n"));
  EXPECT_THAT(members.at("logs/daemon.log"),
              HasSubstr("\"dsn\":\"postgres://db.internal:5432/app\"}\n"));
  EXPECT_THAT(members.at("logs/daemon.log"),
              HasSubstr("https://git.example.com/r.git\" user=d***@corp.example "
                        "by=O***@Corp.Example\n"));
  EXPECT_EQ(members.at("logs/daemon-2026-01-01T00-00-00.000.log"),
            "mysql://db/x for d***@corp.example\n");
  // The address the configuration gives wins the identity.
  EXPECT_THAT(members.at("environment.json"), HasSubstr("\"work_email\": \"o***@corp.example\""));
}

// What a log or a configuration error may hold besides URLs with a scheme:
// cookies, URLs as JSON escapes them, credentials without a scheme,
// passwords holding what ends an authority, and a decode error quoting the
// offending value. None reaches the bundle.
TEST_F(PlantedHome, NoCookieEscapedOrSchemelessCredentialNorQuotedValue) {
  const char* kSecrets[] = {
      "ck1secretx", "ck2secretx", "ck3secretx", "jpw5x", "slpw6x", "pw7x", "ZGVwbG95OmJhc2ljcHc4eA",
      "hunter2",    kConfigPat};
  fs::remove(home_ / "logs" / "daemon.log");
  test::WriteFile(home_ / "logs" / "daemon.log",
                  "{\"msg\":\"request\",\"headers\":{\"Cookie\":\"sid=ck1secretx; "
                  "csrftoken=ck2secretx\"}}\n"
                  "> Cookie: sid=ck3secretx\n"
                  "{\"remote\":\"https:\\/\\/deploy:jpw5x@git.example.com\\/r.git\"}\n"
                  "otlp_addr: collector:slpw6x@otel.example.com:4317\n"
                  "push https://ci:od/pw7x@git.example.com/r.git\n"
                  "> Authorization: Basic ZGVwbG95OmJhc2ljcHc4eA==\n"
                  "  password: hunter2\n",
                  0600);
  test::WriteFile(home_ / "config.yaml", std::string("store:\n  max_bytes: ") + kConfigPat + "\n",
                  0600);
  const fs::path zip = WriteBundle();
  const auto members = Unpack(zip, dir_ / "unpacked");
  for (const auto& [name, content] : members) {
    for (const char* secret : kSecrets) EXPECT_THAT(content, Not(HasSubstr(secret))) << name;
  }
  EXPECT_THAT(members.at("logs/daemon.log"),
              StartsWith("{\"msg\":\"request\",\"headers\":{\"Cookie\":\"***REDACTED***\"}}\n"
                         "> Cookie: ***REDACTED***\n"
                         "{\"remote\":\"https:\\/\\/git.example.com\\/r.git\"}\n"
                         "otlp_addr: otel.example.com:4317\n"
                         "push https://git.example.com/r.git\n"
                         "> Authorization: Basic ‹REDACTED:"));
  // Masked by the bundle's own pass or, first, by the scrubber's named values.
  EXPECT_THAT(members.at("logs/daemon.log"),
              ::testing::AnyOf(HasSubstr("\n  password: ***REDACTED***\n"),
                               HasSubstr("\n  password: ‹REDACTED:credential-assignment:1›\n")));
  EXPECT_THAT(members.at("config.redacted.yaml"),
              ::testing::AllOf(StartsWith("# config load failed: failed to parse config file "),
                               HasSubstr("store.max_bytes: cannot decode a text into int64")));
}

// Credentials inside the strings of JSON log lines, written with JSON's
// escapes: each is judged as the text it stands for, and every line stays
// the JSON it was.
TEST_F(PlantedHome, EscapedCredentialsInJsonLogLinesGoAndLinesStayJson) {
  const struct {
    const char* secret;
    std::string line;
  } cases[] = {
      {"hunterAq1x", R"({"msg":"request body {\"password\": \"hunterAq1x\"}"})"},
      {"csBq2xSecret", R"({"msg":"payload","body":"{\"client_secret\":\"csBq2xSecret\"}"})"},
      {"pwCq3xx", R"({"msg":"sent \"passwd\":pwCq3xx, then"})"},
      {"pwCq4xx", R"({"msg":"sent \"passwd\":\"pwCq4xx\"","n":1})"},
      {"pwDq5xx", R"({"msg":"login with password \"pwDq5xx\""})"},
      {"pwEq6xx",
       R"({"msg":"netrc","file":"machine git.example.com\nlogin me\npassword pwEq6xx\n"})"},
      {"akFq7xQ2", R"({"msg":"cfg","err":"parse \"api_key\": \"akFq7xQ2\", next"})"},
      {"tokGq8xZ9", R"({"msg":"env","vars":["GITHUB_TOKEN=tokGq8xZ9"]})"},
  };
  std::string log;
  for (const auto& c : cases) log += c.line + "\n";
  fs::remove(home_ / "logs" / "daemon.log");
  test::WriteFile(home_ / "logs" / "daemon.log", log, 0600);
  const auto members = Unpack(WriteBundle(), dir_ / "unpacked");
  const std::string& bundled = members.at("logs/daemon.log");
  for (const auto& c : cases) EXPECT_THAT(bundled, Not(HasSubstr(c.secret))) << c.line;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < bundled.size(); ++lines) {
    const std::size_t nl = bundled.find('\n', at);
    const std::string line = bundled.substr(at, nl - at);
    EXPECT_TRUE(json::Valid(line)) << line;
    at = nl == std::string::npos ? bundled.size() : nl + 1;
  }
  EXPECT_EQ(lines, std::size(cases));
  // What holds no credential is kept as it was.
  EXPECT_THAT(bundled, HasSubstr(R"({"msg":"netrc","file":"machine git.example.com\nlogin me\n)"));
}

// The bundle is scrubbed as the home's daemon scrubs events: with the
// custom patterns of the organisation policy it persisted, and the entity
// types every policy carries.
TEST_F(PlantedHome, TheDaemonsEventScrubberScrubsEveryMember) {
  policy::Snapshot snap;
  snap.hash = "2026-01-01T00:00:00Z";
  snap.redaction.custom_patterns =
      std::vector<policy::CustomPattern>{{.name = "ticket", .pattern = "TCK-[0-9]{6}"}};
  TOLVIN_ASSERT_OK(
      policy::SnapshotStore(std::make_shared<runspace::StateFile>(home_ / "run" / "policy.json"))
          .Save(&snap));
  fs::remove(home_ / "logs" / "daemon.log");
  test::WriteFile(home_ / "logs" / "daemon.log",
                  "opened TCK-482913 for someone.else@other.example\n", 0600);
  const auto members = Unpack(WriteBundle(), dir_ / "unpacked");
  const std::string& log = members.at("logs/daemon.log");
  EXPECT_THAT(log, StartsWith("opened ‹REDACTED:"));
  for (const char* kept : {"TCK-482913", "someone.else@other.example"}) {
    for (const auto& [name, content] : members) EXPECT_THAT(content, Not(HasSubstr(kept))) << name;
  }
}

// Files far larger than anything the bundle should hold (sparse, so that
// the test writes no gigabytes): each is read in bounded pieces, and what is
// left out is said so in the bundle.
TEST_F(PlantedHome, HugeFilesAreReadInBoundedPieces) {
  auto sparse = [](const fs::path& p, std::uintmax_t size) {
    fs::remove(p);
    test::WriteFile(p, "", 0600);
    fs::resize_file(p, size);
  };
  const std::uintmax_t gib = std::uintmax_t{1} << 30;
  // 3 GB without a line break.
  sparse(home_ / "logs" / "daemon-2026-01-03T00-00-00.000.log", 3 * gib);
  // A line far longer than any a log should have, a secret past the cut.
  std::string words;
  while (words.size() < (200u << 10)) words += "lorem ipsum dolor ";
  test::WriteFile(home_ / "logs" / "daemon-2026-01-04T00-00-00.000.log",
                  "{\"msg\":\"first\"}\n" + words + "past-the-cut-" + kLogPat + "\nlast\n", 0600);
  // A decompressed backup without end, as far as the bundle cares.
  WriteGzip(home_ / "logs" / "daemon-2026-01-01T00-00-00.000.log.gz",
            std::string(17u << 20, ' ') + kGzPat + "\n");
  sparse(home_ / "config.yaml", 50 * gib);
  sparse(home_ / "run" / "identity.json", 50 * gib);

  const fs::path zip = WriteBundle();
  EXPECT_TRUE(UnzipTests(zip));
  const auto members = Unpack(zip, dir_ / "unpacked");
  EXPECT_EQ(members.at("logs/daemon-2026-01-03T00-00-00.000.log"),
            "[support: daemon-2026-01-03T00-00-00.000.log holds 3221225472 bytes; only the lines "
            "of its last 16777216 bytes are included]\n");
  const std::string& long_line = members.at("logs/daemon-2026-01-04T00-00-00.000.log");
  // (Tested without matchers: a failure would print the whole line.)
  EXPECT_TRUE(long_line.starts_with("{\"msg\":\"first\"}\nlorem ipsum dolor "));
  EXPECT_TRUE(long_line.ends_with(" more bytes of this line left out]\nlast\n"));
  EXPECT_NE(long_line.find("  [support: "), std::string::npos);
  EXPECT_LE(long_line.size(), kMaxLineBytes + 200);
  EXPECT_EQ(long_line.find("past-the-cut"), std::string::npos);
  const std::string& backup = members.at("logs/daemon-2026-01-01T00-00-00.000.log");
  EXPECT_TRUE(
      backup.ends_with("\n[support: daemon-2026-01-01T00-00-00.000.log.gz holds more "
                       "than 16777216 bytes once decompressed; the rest is left out]\n"));
  EXPECT_EQ(backup.find(kGzPat), std::string::npos);
  EXPECT_THAT(members.at("config.redacted.yaml"),
              ::testing::AllOf(StartsWith("# config load failed: failed to read config file "),
                               HasSubstr("is larger than 1048576 bytes")));
  EXPECT_THAT(members.at("environment.json"), HasSubstr("\"runspace_home\""));
}

TEST_F(PlantedHome, WithoutLogsOrConfigTheOtherMembersStand) {
  fs::remove_all(home_ / "logs");
  test::WriteFile(home_ / "config.yaml", "cloud: [not, a, mapping\n", 0600);
  test::WriteFile(managed_ / "managed.yaml", "{}\n", 0644);
  const fs::path zip = WriteBundle();
  EXPECT_TRUE(UnzipTests(zip));
  EXPECT_THAT(MemberNames(zip), ElementsAre("config.redacted.yaml", "version.txt", "status.txt",
                                            "health.json", "host.txt", "environment.json"));
  const auto members = Unpack(zip, dir_ / "unpacked");
  EXPECT_THAT(members.at("config.redacted.yaml"), StartsWith("# config load failed: "));
  EXPECT_EQ(std::count(members.at("config.redacted.yaml").begin(),
                       members.at("config.redacted.yaml").end(), '\n'),
            1);
  EXPECT_THAT(members.at("environment.json"), HasSubstr("\"install_mode\": \"managed\""));
  EXPECT_THAT(members.at("environment.json"), Not(HasSubstr("\"device_id\":")));
}

// ---- The binary ----

class SupportCommand : public ::testing::Test {
 protected:
  test::RunResult Support(std::vector<std::string> args, fs::path cwd = {}) {
    test::RunOptions o;
    o.args = {"support"};
    for (std::string& a : args) o.args.push_back(std::move(a));
    o.env = test::IsolatedEnv(home_, {{"TOLVIN_CLOUD_TOKEN", kEnvToken}});
    o.cwd = cwd.empty() ? dir_.path() : cwd;
    return test::RunTolvin(o);
  }

  test::TempDir dir_;
  fs::path home_ = dir_ / "home";
};

TEST_F(SupportCommand, DaemonDownWritesAPrivateBundle) {
  fs::create_directories(home_ / "run");
  fs::permissions(home_ / "run", fs::perms::owner_all);
  cloud::UserFile user(home_ / "run" / "identity.json");
  TOLVIN_ASSERT_OK(cloud::WriteIdentity(user, kUserToken, "", false));
  test::ScopedUmask umask(0);  // Even so, nobody else may read the bundle.
  const fs::path zip = dir_ / "b.zip";
  test::RunResult r = Support({"--out", zip.string(), "--debug"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "tolvin support bundle written to " + zip.string() + "\n");
  EXPECT_THAT(r.err, HasSubstr("support: added member"));
  EXPECT_EQ(test::ModeOf(zip), 0600u);
  EXPECT_TRUE(UnzipTests(zip));
  EXPECT_THAT(MemberNames(zip), ElementsAre("config.redacted.yaml", "version.txt", "status.txt",
                                            "health.json", "host.txt", "environment.json"));
  const auto members = Unpack(zip, dir_ / "unpacked");
  EXPECT_THAT(members.at("status.txt"), StartsWith("daemon unreachable: "));
  EXPECT_THAT(members.at("version.txt"), StartsWith(std::string(kBuildVersion)));
  for (const auto& [name, content] : members) {
    EXPECT_THAT(content, Not(HasSubstr(kUserToken))) << name;
    EXPECT_THAT(content, Not(HasSubstr(kEnvToken))) << name;
  }
  EXPECT_THAT(members.at("environment.json"), HasSubstr("\"TOLVIN_CLOUD_TOKEN\""));
  EXPECT_THAT(members.at("environment.json"), HasSubstr("\"enrolled\": true"));

  // An existing file is refused, never truncated.
  const std::string before = test::ReadFile(zip);
  r = Support({"--out", zip.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tolvin: support: create archive: " + zip.string() +
                       " already exists — not overwriting it; remove it or name another file "
                       "with --out\n");
  EXPECT_EQ(test::ReadFile(zip), before);
}

// Root collecting a user's home: a config.yaml linked to a file only root
// may read is neither dumped nor quoted in a decode error.
TEST_F(SupportCommand, ALinkedConfigurationIsNotFollowed) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"valid", std::string("cloud:\n  api_base_url: https://") + kLinkedSecret + ".example\n"},
      {"undecodable", std::string("cloud: [") + kLinkedSecret + ", not yaml\n"},
  };
  fs::create_directories(home_);
  const fs::path root_only = dir_ / "root-only" / "shadow.yaml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(root_only, c.content, 0600);
    fs::remove(home_ / "config.yaml");
    fs::create_symlink(root_only, home_ / "config.yaml");
    const fs::path zip = dir_ / (std::string(c.name) + ".zip");
    test::RunResult r = Support({"--home", home_.string(), "--out", zip.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto members = Unpack(zip, dir_ / (std::string(c.name) + "-unpacked"));
    for (const auto& [name, content] : members) {
      EXPECT_THAT(content, Not(HasSubstr(kLinkedSecret))) << name;
    }
    EXPECT_THAT(members.at("config.redacted.yaml"), StartsWith("# config load failed: "));
    EXPECT_THAT(members.at("config.redacted.yaml"), HasSubstr("not a regular file"));
  }
}

// Root collecting a user's home: a link of the user's above the home, at
// the home itself or above the archive (to a tree only root may read) is not
// followed; root's own link (an administrator's /home -> /data/home) is.
TEST_F(SupportCommand, AUsersLinkAboveTheHomeOrTheArchiveIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another owner need root";
  constexpr uid_t kUser = 4242;
  const fs::path root_only = dir_ / "root-only";
  test::WriteFile(root_only / "home" / "logs" / "daemon.log",
                  std::string("root-only log line ") + kLinkedSecret + "\n", 0600);
  fs::permissions(root_only, fs::perms(0700));
  const fs::path user = dir_ / "u";
  fs::create_directories(user);
  ASSERT_EQ(::chown(user.c_str(), kUser, kUser), 0);
  for (const auto& [target, link] :
       {std::pair{root_only / "home", user / "link"}, std::pair{root_only, user / "dir"}}) {
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), kUser, kUser), 0);
  }
  const std::string refused =
      "is a symbolic link owned by uid 4242, not by root — refusing to "
      "follow it\n";
  fs::create_directories(home_);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--home", (user / "link").string(), "--out", (dir_ / "a.zip").string()},
       "tolvin: support: tolvin home " + (user / "link").string() + ": " +
           (user / "link").string() + " " + refused},
      {{"--home", (user / "dir" / "home").string(), "--out", (dir_ / "b.zip").string()},
       "tolvin: support: tolvin home " + (user / "dir" / "home").string() + ": " +
           (user / "dir").string() + " " + refused},
      {{"--home", home_.string(), "--out", (user / "dir" / "x.zip").string()},
       "tolvin: support: create archive: " + (user / "dir").string() + " " + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    const test::RunResult r = Support(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.zip"));
  EXPECT_FALSE(fs::exists(dir_ / "b.zip"));
  EXPECT_FALSE(fs::exists(root_only / "x.zip"));

  const fs::path admin = dir_ / "admin-home";
  fs::create_symlink(root_only / "home", admin);
  const test::RunResult r = Support({"--home", admin.string(), "--out", (dir_ / "c.zip").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto members = Unpack(dir_ / "c.zip", dir_ / "c-unpacked");
  EXPECT_TRUE(members.count("logs/daemon.log"));
  EXPECT_THAT(members.at("environment.json"),
              HasSubstr("\"runspace_home\": \"" + admin.string() + "\""));
  EXPECT_THAT(members.at("environment.json"), Not(HasSubstr("/proc/self")));
}

TEST_F(SupportCommand, RefusalsCreateNothing) {
  test::RunResult r = Support({"--out", (dir_ / "missing" / "b.zip").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, StartsWith("tolvin: support: create archive: open "));
  EXPECT_THAT(r.err, HasSubstr("no such file or directory"));

  r = Support({"--home", "relative/home", "--out", (dir_ / "c.zip").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, StartsWith("tolvin: support: "));
  EXPECT_FALSE(fs::exists(dir_ / "c.zip"));

  // A link at the path is not followed either.
  fs::create_symlink(dir_ / "target.zip", dir_ / "link.zip");
  r = Support({"--out", (dir_ / "link.zip").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir_ / "target.zip"));
}

// A bundle that cannot be finished (here: the file may not grow past 1 MiB,
// and a log of 4 MiB of words compresses to more) fails and leaves no broken
// archive behind. The limit stays well above the least one ThreadSanitizer's
// run time can start under: at 256 KiB it dies before main.
TEST_F(SupportCommand, AFailedBundleLeavesNoFile) {
  fs::create_directories(home_ / "logs");
  fs::permissions(home_ / "logs", fs::perms::owner_all);
  std::mt19937 random(7);
  std::uniform_int_distribution length(3, 8);
  std::uniform_int_distribution letter(0, 25);
  std::string words;
  for (int word = 1; words.size() < (4u << 20); ++word) {
    for (int i = length(random); i > 0; --i) words += static_cast<char>('a' + letter(random));
    words += word % 12 == 0 ? '\n' : ' ';
  }
  test::WriteFile(home_ / "logs" / "daemon.log", words, 0600);
  const fs::path zip = dir_ / "b.zip";
  test::RunOptions o;
  o.args = {"-c",
            "trap '' XFSZ; ulimit -f 2048; exec \"$0\" \"$@\"",
            test::TolvinBinary().string(),
            "support",
            "--out",
            zip.string()};
  o.env = test::IsolatedEnv(home_, {});
  o.cwd = dir_.path();
  const test::RunResult r = test::Run("/bin/sh", o);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.err, StartsWith("tolvin: support: "));
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(SupportCommand, HelpTexts) {
  test::RunResult root = Support({"--help"});
  EXPECT_EQ(root.exit_code, 0);
  EXPECT_THAT(root.out, HasSubstr("--home"));
  for (const char* text :
       {"bundle logs + redacted config + version + status into a shareable, content-free archive",
        "the tolvin home to collect from (default ~/.tolvin); pass the same --home the daemon "
        "uses",
        "write the archive here (default ./tolvin-support-<timestamp>.zip)",
        "emit verbose bundle diagnostics (each collected member) to stderr"}) {
    EXPECT_THAT(root.out, HasSubstr(text));
  }
  test::RunOptions o;
  o.args = {"--help"};
  EXPECT_THAT(test::RunTolvin(o).out,
              HasSubstr("bundle logs + redacted config + version + status into a shareable, "
                        "content-free archive"));
}

TEST_F(SupportCommand, DefaultNameInTheWorkingDirectory) {
  fs::create_directories(dir_ / "cwd");
  test::RunResult r = Support({}, dir_ / "cwd");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "cwd")) names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(names[0], ::testing::MatchesRegex("tolvin-support-[0-9]{8}-[0-9]{6}\\.zip"));
  EXPECT_EQ(r.out, "tolvin support bundle written to " + names[0] + "\n");
}

TEST(SupportWithDaemonTest, HealthReportAndDeviceIdOfTheLiveDaemon) {
  test::CaptureDaemon d;
  ASSERT_TRUE(d.Running()) << d.Output();
  test::TempDir out;
  test::RunOptions o;
  o.args = {"support", "--home", d.home().string(), "--out", (out / "b.zip").string()};
  o.env = d.Env();
  test::RunResult r = test::RunTolvin(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(UnzipTests(out / "b.zip"));
  const auto members = Unpack(out / "b.zip", out / "unpacked");
  healthreport::Report report;
  TOLVIN_ASSERT_OK(json::Decode(members.at("health.json"), &report)) << members.at("health.json");
  EXPECT_FALSE(report.checks.empty());
  EXPECT_FALSE(report.device.device_id.empty());
  EXPECT_EQ(members.at("status.txt"), "daemon: " + report.status + "\n");
  EXPECT_THAT(members.at("environment.json"),
              HasSubstr("\"device_id\": \"" + report.device.device_id + "\""));
  // The daemon's own log is there, through the scrubber.
  EXPECT_TRUE(members.count("logs/daemon.log"))
      << fmt::format("{}", fmt::join(MemberNames(out / "b.zip"), ","));
}

}  // namespace
}  // namespace tolvin::support
