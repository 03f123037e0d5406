#include "platform/configuration/configuration.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/configuration/yaml.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::configuration {
namespace {

// A small settings record of the shape the daemon's root has: optional
// sections of scalars.
struct Net {
  std::string host;
  std::uint16_t port = 0;
  std::uint8_t retries = 0;
  bool tls = false;
  std::int64_t budget = 0;
};
struct Auth {
  std::string token;
  std::string user;
};
struct Settings {
  std::shared_ptr<Net> net;
  std::shared_ptr<Auth> auth;
  SecretSources sources;

  static const RecordType& Schema() {
    static const RecordType* t = [] {
      static const RecordType net(
          "Net",
          {
              Key(&Net::host, {.key = "host",
                               .name = "Host",
                               .env = "NET_HOST",
                               .def = "localhost",
                               .rules = {Required()},
                               .doc = "Where to connect."}),
              Key(&Net::port, {.key = "port",
                               .name = "Port",
                               .env = "NET_PORT",
                               .def = 8080,
                               .rules = {Gte(1)}}),
              Key(&Net::retries, {.key = "retries", .name = "Retries", .env = "NET_RETRIES"}),
              Key(&Net::tls, {.key = "tls", .name = "TLS", .env = "NET_TLS", .def = true}),
              Key(&Net::budget, {.key = "budget", .name = "Budget", .env = "NET_BUDGET"}),
          });
      static const RecordType auth(
          "Auth", {
                      Key(&Auth::token, {.key = "token", .name = "Token", .env = "AUTH_TOKEN"}),
                      Key(&Auth::user,
                          {.key = "user",
                           .name = "User",
                           .env = "AUTH_USER",
                           .rules = {StringEnum([](std::string_view s) { return s != "root"; })}}),
                  });
      auto* root = new RecordType("Settings", {Record(&Settings::net, "net", "Net", net, "Net."),
                                               Record(&Settings::auth, "auth", "Auth", auth)});
      root->KeepSecretSources(&Settings::sources);
      return root;
    }();
    return *t;
  }
  Status Validate() const {
    if (!net) return Status("settings: net section is required");
    return DefaultValidator().Struct(Schema(), this);
  }
};

using secretstore::EnvLookup;

constexpr auto EnvOf = test::MapEnv;

std::shared_ptr<const secretstore::Service> SecretsFrom(std::map<std::string, std::string> vars) {
  return std::make_shared<secretstore::EnvService>("", EnvOf(std::move(vars)));
}

Result<Settings> LoadWith(std::vector<Option> options) {
  return LoadConfiguration<Settings>(Context::Background(), options);
}

TEST(ParseTest, IntegersInEveryBaseAndWidth) {
  struct Case {
    std::string text;
    Type type;
    std::optional<Value> want;  // nullopt: fails.
    std::string error = {};
  };
  const Case cases[] = {
      {"42", Type::kInt64, Value(std::int64_t{42})},
      {"-42", Type::kInt64, Value(std::int64_t{-42})},
      {"+7", Type::kInt64, Value(std::int64_t{7})},
      {"0x1F", Type::kInt64, Value(std::int64_t{31})},
      {"0o17", Type::kInt64, Value(std::int64_t{15})},
      {"017", Type::kInt64, Value(std::int64_t{15})},
      {"0b101", Type::kInt64, Value(std::int64_t{5})},
      {"0", Type::kInt64, Value(std::int64_t{0})},
      {"9223372036854775807", Type::kInt64, Value(std::int64_t{INT64_MAX})},
      {"-9223372036854775808", Type::kInt64, Value(std::int64_t{INT64_MIN})},
      {"9223372036854775808", Type::kInt64, std::nullopt, "value out of range"},
      {"99999999999999999999999", Type::kInt64, std::nullopt, "value out of range"},
      {"255", Type::kUint8, Value(std::uint64_t{255})},
      {"256", Type::kUint8, std::nullopt, "value out of range"},
      {"-1", Type::kUint8, std::nullopt, "value out of range"},
      {"0xFFFF", Type::kUint16, Value(std::uint64_t{65535})},
      {"65536", Type::kUint16, std::nullopt, "value out of range"},
      {"", Type::kInt64, std::nullopt, "invalid syntax"},
      {"0x", Type::kInt64, std::nullopt, "invalid syntax"},
      {"08", Type::kInt64, std::nullopt, "invalid syntax"},
      {"1.5", Type::kInt64, std::nullopt, "invalid syntax"},
      {"12abc", Type::kInt64, std::nullopt, "invalid syntax"},
      {" 1", Type::kInt64, std::nullopt, "invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Value> got = ParseInteger(c.text, c.type);
    if (c.want) {
      TOLVIN_ASSERT_OK(got);
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.status().message(), c.error);
    }
  }
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(ParseBool(t).value());
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_FALSE(ParseBool(f).value());
  }
  for (const char* bad : {"yes", "on", "tRUE", ""})
    EXPECT_THAT(ParseBool(bad), testing::Not(test::IsOk())) << bad;
}

TEST(DecodeTest, LayersChangeOnlyWhatTheyName) {
  Settings s;
  TOLVIN_ASSERT_OK(Decode("net: {host: a, port: 1, retries: 3}\nauth: {token: t}\n", s));
  // A null key keeps its value; unknown keys are ignored; other keys stay.
  TOLVIN_ASSERT_OK(Decode("net:\n  host: ~\n  port: 2\n  colour: red\nextra: 1\n", s));
  EXPECT_EQ(s.net->host, "a");
  EXPECT_EQ(s.net->port, 2);
  EXPECT_EQ(s.net->retries, 3);
  ASSERT_TRUE(s.auth);
  // An empty mapping keeps the section present and unchanged; a null one
  // removes it; an empty document changes nothing.
  TOLVIN_ASSERT_OK(Decode("auth: {}\n", s));
  EXPECT_EQ(s.auth->token, "t");
  TOLVIN_ASSERT_OK(Decode("auth:\n", s));
  EXPECT_FALSE(s.auth);
  TOLVIN_ASSERT_OK(Decode("# nothing\n", s));
  EXPECT_EQ(s.net->host, "a");
  // Any scalar is text; numbers and booleans take only plain scalars.
  TOLVIN_ASSERT_OK(Decode("net: {host: 10, tls: off, budget: 0x10}\n", s));
  EXPECT_EQ(s.net->host, "10");
  EXPECT_FALSE(s.net->tls);
  EXPECT_EQ(s.net->budget, 16);
}

TEST(DecodeTest, ErrorsNameLineKeyAndReason) {
  struct Case {
    std::string yaml;
    std::string want;
    DecodeOptions options = {};
  };
  const Case cases[] = {
      {"net:\n  port: 70000\n",
       "line 2: net.port: cannot decode \"70000\" into uint16: value out of range; must be a whole "
       "number from 0 to 65535"},
      {"net:\n  retries: -1\n",
       "line 2: net.retries: cannot decode \"-1\" into uint8: value out of range; must be a whole "
       "number from 0 to 255"},
      {"net: {port: \"80\"}\n",
       "line 1: net.port: cannot decode the quoted string \"80\" into uint16; must be a whole "
       "number "
       "from 0 to 65535"},
      // A text is never shown: it may be a secret under the wrong key.
      {"net: {tls: maybe}\n",
       "line 1: net.tls: cannot decode a text into bool; must be true or false"},
      {"net: {retries: 'hunter2'}\n",
       "line 1: net.retries: cannot decode a quoted text into uint8; must be a whole number from 0 "
       "to 255"},
      {"net: {port: ghp_R2d9Qx7LmP4tZ8vK1nB6wY3cJ5hF0sGaE2uT}\n",
       "line 1: net.port: cannot decode a text into uint16: invalid syntax; must be a whole number "
       "from 0 to 65535"},
      {"net: {host: [a]}\n", "line 1: net.host: cannot decode a list into string; must be a text"},
      {"net: 5\n", "line 1: net: cannot decode \"5\" into Net"},
      {"- a\n", "line 1: cannot decode a list into Settings"},
      {"net: {budget: x}\n",
       "line 1: net.budget: cannot decode the value of secret \"b\" into int64: invalid syntax; "
       "must "
       "be a whole number",
       DecodeOptions{.shown = {{"net.budget", "the value of secret \"b\""}}}},
      {"net: {colour: red}\n", "line 1: net.colour: unknown key", DecodeOptions{.strict = true}},
      {"nets: {}\n", "line 1: nets: unknown key", DecodeOptions{.strict = true}},
      {"net: [\n", "yaml: line 2, column 1: end of sequence flow not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Settings s;
    EXPECT_EQ(Decode(c.yaml, s, c.options).message(), c.want);
  }
}

TEST(LoadTest, FileOverDefaultsAndEnvironmentOverFile) {
  test::TempDir dir;
  const std::string file = (dir / "s.yaml").string();
  test::WriteFile(file, "net:\n  port: 2000\n  retries: 2\n");
  Result<Settings> s = LoadWith({WithDefaults("net: {host: h, port: 1000, retries: 1}\n"),
                                 WithFile(file), WithEnvironmentPrefix("APP_"),
                                 WithEnvironment(EnvOf({{"APP_NET_PORT", "3000"},
                                                        {"APP_NET_RETRIES", ""},
                                                        {"NET_HOST", "bare"},
                                                        {"APP_NET_TLS", "T"},
                                                        {"APP_NET_BUDGET", "-0x10"}}))});
  TOLVIN_ASSERT_OK(s);
  EXPECT_EQ(s->net->port, 3000);  // The environment wins over the file...
  EXPECT_EQ(s->net->retries, 2);  // ...unless empty; the file wins over the defaults.
  EXPECT_EQ(s->net->host, "h");   // Only prefixed names are read.
  EXPECT_TRUE(s->net->tls);
  EXPECT_EQ(s->net->budget, -16);
  ASSERT_TRUE(s->auth);  // Sections absent from every layer are created.
  EXPECT_EQ(s->auth->token, "");
}

TEST(LoadTest, FileAndEnvironmentErrors) {
  test::TempDir dir;
  test::WriteFile(dir / "bad.yaml", "net: [\n");
  std::filesystem::create_directory(dir / "isdir");
  struct Case {
    std::string name;
    std::vector<Option> options;
    std::string want;
  };
  const std::string bad = (dir / "bad.yaml").string();
  const std::string isdir = (dir / "isdir").string();
  const std::string fifo = (dir / "fifo.yaml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = (dir / "huge.yaml").string();
  test::WriteFile(huge, "");
  std::filesystem::resize_file(huge, std::uintmax_t{100} << 30);
  const Case cases[] = {
      {"bad defaults",
       {WithDefaults("net: {port: x}")},
       "failed to parse default config: line 1: net.port: cannot decode a text into uint16: "
       "invalid syntax"},
      {"syntax error",
       {WithFile(bad)},
       "failed to parse config file " + bad +
           ": yaml: line 2, column 1: end of sequence flow not found"},
      {"unreadable",
       {WithFile(isdir)},
       "failed to read config file " + isdir + ": " + isdir +
           " (mode d---------): osfs: path is not a regular file"},
      // Neither hangs nor exhausts the load.
      {"pipe",
       {WithFile(fifo)},
       "failed to read config file " + fifo + ": " + fifo +
           " (mode p---------): osfs: path is not a regular file"},
      {"device", {WithFile("/dev/zero")}, "failed to read config file /dev/zero: /dev/zero (mode "},
      {"huge sparse file",
       {WithFile(huge)},
       "failed to read config file " + huge + ": " + huge +
           " is larger than 1048576 bytes: osfs: file is too large"},
      {"env out of range",
       {WithEnvironment(EnvOf({{"NET_RETRIES", "300"}}))},
       "failed to process environment variables: env: parse error on field \"Retries\" of "
       "type \"uint8\": cannot parse \"300\" from NET_RETRIES: value out of range"},
      {"env bool",
       {WithEnvironment(EnvOf({{"NET_TLS", "yes"}}))},
       "failed to process environment variables: env: parse error on field \"TLS\" of type "
       "\"bool\": cannot parse \"yes\" from NET_TLS: invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(LoadWith(c.options).status().message(), ::testing::StartsWith(c.want));
  }
  // A missing file is no layer at all.
  Result<Settings> s =
      LoadWith({WithDefaults("net: {host: h, port: 1}"), WithFile((dir / "absent.yaml").string()),
                WithEnvironment(EnvOf({}))});
  TOLVIN_ASSERT_OK(s);
  EXPECT_EQ(s->net->host, "h");
}

TEST(LoadTest, SecretReferences) {
  const auto secrets = SecretsFrom(
      {{"TOK", "s3cr3t"}, {"PORT_SECRET", "4443"}, {"BAD_PORT", "hunter2"}, {"EMPTY", ""}});
  // File values are resolved before the environment step; environment
  // values as they are read, for any type.
  Result<Settings> s = LoadWith(
      {WithDefaults("auth: {token: secret://tok, user: Secret://tok}\nnet: {host: secret:/x}\n"),
       WithSecrets(secrets),
       WithEnvironment(
           EnvOf({{"NET_PORT", "secret://port-secret"}, {"NET_RETRIES", "secret://empty"}}))});
  TOLVIN_ASSERT_OK(s);
  EXPECT_EQ(s->auth->token, "s3cr3t");
  EXPECT_EQ(s->auth->user, "Secret://tok");  // The scheme is case-sensitive.
  EXPECT_EQ(s->net->host, "secret:/x");
  EXPECT_EQ(s->net->port, 4443);
  EXPECT_EQ(s->net->retries, 0);  // An empty secret changes nothing.
  EXPECT_EQ(s->sources, (SecretSources{{"auth.token", "tok"}, {"net.port", "port-secret"}}));

  struct Case {
    std::string name;
    std::vector<Option> options;
    std::string want;
  };
  const Case cases[] = {
      {"file reference unset",
       {WithDefaults("auth: {token: secret://api-key}"), WithSecrets(secrets)},
       "secret resolution failed: secret \"api-key\" for field Token: environment variable "
       "API_KEY not set for secret \"api-key\""},
      {"empty name",
       {WithDefaults("auth: {token: \"secret://\"}"), WithSecrets(secrets)},
       "secret resolution failed: secret \"\" for field Token: environment variable  not set "
       "for secret \"\""},
      {"environment reference unset",
       {WithSecrets(secrets), WithEnvironment(EnvOf({{"AUTH_USER", "secret://who"}}))},
       "secret resolution failed: secret \"who\" for key AUTH_USER: environment variable WHO "
       "not set for secret \"who\""},
      // The secret's value is never echoed: the message names the secret.
      {"secret value fails to parse",
       {WithSecrets(secrets), WithEnvironment(EnvOf({{"NET_PORT", "secret://bad-port"}}))},
       "failed to process environment variables: env: parse error on field \"Port\" of type "
       "\"uint16\": cannot parse the value of secret \"bad-port\" from NET_PORT: invalid syntax"},
      // Without a secret service a reference is plain text.
      {"no service",
       {WithEnvironment(EnvOf({{"NET_PORT", "secret://bad-port"}}))},
       "failed to process environment variables: env: parse error on field \"Port\" of type "
       "\"uint16\": cannot parse \"secret://bad-port\" from NET_PORT: invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Settings> got = LoadWith(c.options);
    EXPECT_EQ(got.status().message(), c.want);
    EXPECT_EQ(got.status().message().find("hunter2"), std::string::npos);
  }
  EXPECT_TRUE(LoadWith(cases[0].options).status().Is(ErrSecretResolution));
  EXPECT_TRUE(LoadWith(cases[2].options).status().Is(ErrSecretResolution));
}

TEST(LoadTest, ValidationRunsUnlessDeferred) {
  const std::vector<Option> root_user = {
      WithDefaults("net: {host: h, port: 1}\nauth: {user: root}"), WithEnvironment(EnvOf({}))};
  EXPECT_EQ(LoadWith(root_user).status().message(),
            "configuration validation failed: auth.user: this value is not allowed");
  std::vector<Option> deferred = root_user;
  deferred.push_back(WithDeferredValidation());
  TOLVIN_EXPECT_OK(LoadWith(deferred));

  struct Case {
    std::string yaml;
    std::string want;
  };
  const Case cases[] = {
      {"net: {host: \"\", port: 1}", "net.host: an empty value is not allowed; must be set"},
      {"net: {host: h, port: 0}", "net.port: 0 is not allowed; must be at least 1"},
      {"net: {host: h, port: 1}\nauth: {user: bob}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Settings s;
    TOLVIN_ASSERT_OK(Decode(c.yaml, s));
    EXPECT_EQ(s.Validate().message(), c.want);
  }
}

// A section that embeds a component's own options struct binds keys into it
// in place: reads, writes and rules reach the embedded members.
TEST(SchemaTest, KeysBindIntoAnEmbeddedOptionsStruct) {
  struct Limits {
    std::int64_t max = 0;
    bool on = false;
  };
  struct Section {
    std::string name;
    Limits limits;
  };
  const RecordType type(
      "Section",
      {Key(&Section::name, {.key = "name", .name = "Name"}),
       Key(&Section::limits, &Limits::max, {.key = "max", .name = "Max", .rules = {Gte(0)}}),
       Key(&Section::limits, &Limits::on, {.key = "on", .name = "On"})});
  Section s;
  type.Find("max")->set(&s, Value(std::int64_t{7}));
  type.Find("on")->set(&s, Value(true));
  EXPECT_EQ(s.limits.max, 7);
  EXPECT_TRUE(s.limits.on);
  EXPECT_EQ(s.name, "");
  s.limits.max = 9;
  EXPECT_EQ(type.Find("max")->get(&s), Value(std::int64_t{9}));
  TOLVIN_EXPECT_OK(DefaultValidator().Struct(type, &s));
  s.limits.max = -1;
  EXPECT_THAT(DefaultValidator().Struct(type, &s),
              test::StatusIs("max: -1 is not allowed; must be at least 0"));
}

// A record that keeps the origins of its keys, with a rule of each kind.
struct Remote {
  std::string url;
  std::string mode;
  std::string tool;
  std::string token;
  std::int64_t tries = 0;
};
struct RemoteRoot {
  std::shared_ptr<Remote> remote;
  Origins origins;
  SecretSources sources;

  static const RecordType& Schema() {
    static const RecordType* t = [] {
      static constexpr std::string_view kModes[] = {"fast", "safe"};
      static const RecordType remote(
          "Remote",
          {
              Key(&Remote::url,
                  {.key = "url", .name = "URL", .env = "REMOTE_URL", .rules = {HttpURL()}}),
              Key(&Remote::mode, {.key = "mode",
                                  .name = "Mode",
                                  .env = "REMOTE_MODE",
                                  .rules = {Required(), StringEnum(
                                                            [](std::string_view m) {
                                                              return m == "fast" || m == "safe";
                                                            },
                                                            kModes)}}),
              Key(&Remote::tool, {.key = "tool", .name = "Tool", .rules = {AbsolutePath()}}),
              Key(&Remote::token,
                  {.key = "token", .name = "Token", .rules = {StringEnum([](std::string_view v) {
                                                      return v != "root";
                                                    })}}),
              Key(&Remote::tries, {.key = "tries", .name = "Tries", .rules = {Gte(1)}}),
          });
      auto* root =
          new RecordType("RemoteRoot", {Record(&RemoteRoot::remote, "remote", "Remote", remote)});
      root->KeepSecretSources(&RemoteRoot::sources);
      root->KeepOrigins(&RemoteRoot::origins);
      return root;
    }();
    return *t;
  }
  Status Validate() const { return DefaultValidator().Struct(Schema(), this); }
};

TEST(SchemaTest, NearestKeyForgivesOneSlipInThreeLetters) {
  const RecordType& net = *Settings::Schema().Find("net")->record;
  const std::pair<std::string, std::string> cases[] = {
      {"hots", "host"},       {"prot", "port"}, {"Port", "port"},
      {"retires", "retries"}, {"retry", ""},    {"tsl", "tls"},
      {"budgte", "budget"},   {"colour", ""},   {"po", ""},
      {"budgetary", ""},      {"", ""},
  };
  for (const auto& [word, want] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(NearestKey(net, word), want);
  }
}

TEST(SchemaTest, HttpURLProblems) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://ingest.example.com", ""},
      {"http://127.0.0.1:4318/v1", ""},
      {"https://[::1]:8443", ""},
      {"HTTPS://Host.Example", ""},
      {"https://user:pw@host.example/x?y#z", ""},
      // A password with an unescaped "/", as the HTTP client reads it.
      {"http://api:Ap1/PASS@127.0.0.1:9", ""},
      {"http://api:Ap1/PASS@127.0.0.1:x", "its port is no number from 0 to 65535"},
      {"not a url", "it has no scheme"},
      {"ingest.example.com", "it has no scheme"},
      {"ftp://host.example", "its scheme \"ftp\" is not http or https"},
      {"https://", "it names no host"},
      {"https:///v1/logs", "it names no host"},
      {"https://:443", "it names no host"},
      {"https://user@", "it names no host"},
      {"https://[::1", "its host has an unclosed ["},
      {"https://[::1]x", "text follows its host's ]"},
      {"https://host:http", "its port is no number from 0 to 65535"},
      {"https://host:70000", "its port is no number from 0 to 65535"},
      {"https://host:", "its port is no number from 0 to 65535"},
      {"https://ho st", "its host holds a blank or a character no host name has"},
      {"https://host/a b", "it holds a blank or a control character"},
  };
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(HttpURLProblem(url), want);
  }
}

TEST(DecodeTest, UnknownKeysNameTheirLineAndTheNearestKey) {
  struct Case {
    std::string yaml;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"net:\n  host: h\nauth:\n  user: u\n", {}},
      {"nte:\n  host: h\n", {"s.yaml:1: unknown key \"nte\" (did you mean \"net\"?)"}},
      {"net:\n  host: h\n  hots: x\n",
       {"s.yaml:3: unknown key \"net.hots\" (did you mean \"net.host\"?)"}},
      // A key written outside its section: the one section holding it.
      {"port: 80\n", {"s.yaml:1: unknown key \"port\" (did you mean \"net.port\"?)"}},
      {"net: {colour: red}\nzzz: 1\n",
       {"s.yaml:1: unknown key \"net.colour\"", "s.yaml:2: unknown key \"zzz\""}},
      // An unknown section is one warning, not one per key inside it.
      {"authentication:\n  token: t\n  user: u\n", {"s.yaml:1: unknown key \"authentication\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Settings s;
    std::vector<UnknownKey> unknown;
    TOLVIN_ASSERT_OK(Decode(c.yaml, s, {.source = "s.yaml", .unknown = &unknown}));
    std::vector<std::string> got;
    for (const UnknownKey& u : unknown) got.push_back(u.Text());
    EXPECT_EQ(got, c.want);
  }
  // The loader collects the file's, never the defaults'.
  test::TempDir dir;
  const std::string file = (dir / "s.yaml").string();
  test::WriteFile(file, "net:\n  host: h\n  prot: 1\n");
  std::vector<UnknownKey> unknown;
  TOLVIN_ASSERT_OK(LoadWith({WithDefaults("net: {port: 1, hots: d}\n"), WithFile(file),
                             WithEnvironment(EnvOf({})), WithUnknownKeys(&unknown)}));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].Text(), file + ":3: unknown key \"net.prot\" (did you mean \"net.port\"?)");
}

TEST(ValidatorTest, MessagesNameOriginKeyValueAndWhatPasses) {
  test::TempDir dir;
  const std::string file = (dir / "r.yaml").string();
  const std::string url_allowed =
      "; must be an http:// or https:// URL with a host, such as https://host.example (empty: "
      "the built-in one)";
  struct Case {
    std::string name;
    std::string yaml;
    std::map<std::string, std::string> env;
    std::string want;  // Empty: valid.
  };
  const Case cases[] = {
      {"valid", "remote:\n  url: https://h.example\n  tool: /bin/t\n", {}, ""},
      {"not a url",
       "remote:\n  mode: safe\n  url: not a url\n",
       {},
       file + ":3: remote.url: \"not a url\" is not allowed: it has no scheme" + url_allowed},
      {"bad port; password and query never repeated",
       "remote:\n  url: https://user:hun/ter2@h.example:99999/x?token=hunter2\n",
       {},
       file +
           ":2: remote.url: \"https://***@h.example:99999/x?…\" is not allowed: its port is no "
           "number from 0 to 65535" +
           url_allowed},
      {"url from a secret: named, never shown",
       "remote:\n  url: secret://u\n",
       {{"U", "ftp://hunter2.example"}},
       file + ":2: remote.url: the value of secret \"u\" is not allowed" + url_allowed},
      {"enum in the file",
       "remote:\n  mode: quick\n",
       {},
       file + ":2: remote.mode: \"quick\" is not allowed; must be one of: fast, safe"},
      {"enum in the environment",
       "",
       {{"REMOTE_MODE", "Fast"}},
       "environment variable REMOTE_MODE: remote.mode: \"Fast\" is not allowed; must be one of: "
       "fast, safe"},
      {"section written as null",
       "remote:\n",
       {},
       file + ":1: remote.mode: an empty value is not allowed; must be one of: fast, safe"},
      {"relative path",
       "remote: {tool: bin/t}\n",
       {},
       file + ":1: remote.tool: \"bin/t\" is not allowed; must be an absolute path, starting with "
              "\"/\" (empty: looked up on PATH)"},
      {"number below its bound",
       "remote: {tries: 0}\n",
       {},
       file + ":1: remote.tries: 0 is not "
              "allowed; must be at least 1"},
      // A rule that names no values quotes none: the text may be anything.
      {"free text",
       "remote: {token: root}\n",
       {},
       file + ":1: remote.token: this value is not "
              "allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(file, c.yaml);
    Result<RemoteRoot> r = LoadConfiguration<RemoteRoot>(
        Context::Background(), {WithDefaults("remote: {mode: fast, tries: 1}\n"), WithFile(file),
                                WithEnvironment(EnvOf(c.env)), WithSecrets(SecretsFrom(c.env))});
    if (c.want.empty()) {
      TOLVIN_EXPECT_OK(r);
      continue;
    }
    EXPECT_EQ(r.status().message(), "configuration validation failed: " + c.want);
    EXPECT_EQ(r.status().message().find("hunter2"), std::string::npos);
    EXPECT_EQ(r.status().message().find("ter2"), std::string::npos);
  }

  // A reference no load resolved (a dump of the files as written) is judged
  // only once it is resolved.
  test::WriteFile(file, "remote:\n  url: secret://u\n  tool: secret://t\n  mode: secret://m\n");
  TOLVIN_EXPECT_OK(LoadConfiguration<RemoteRoot>(
      Context::Background(), {WithDefaults("remote: {mode: fast, tries: 1}\n"), WithFile(file),
                              WithEnvironment(EnvOf({}))}));

  // The origins themselves: the file's line, the variable, nothing for a
  // built-in value.
  test::WriteFile(file, "remote:\n  url: https://h.example\n  tries: 3\n");
  Result<RemoteRoot> r = LoadConfiguration<RemoteRoot>(
      Context::Background(), {WithDefaults("remote: {mode: fast, tries: 1}\n"), WithFile(file),
                              WithEnvironment(EnvOf({{"REMOTE_MODE", "safe"}}))});
  TOLVIN_ASSERT_OK(r);
  EXPECT_EQ(r->origins.size(), 3u);
  EXPECT_EQ(Describe(r->origins["remote.url"]), file + ":2");
  EXPECT_EQ(Describe(r->origins["remote.tries"]), file + ":3");
  EXPECT_EQ(Describe(r->origins["remote.mode"]), "environment variable REMOTE_MODE");
}

TEST(WriteTest, DefaultsDocumentAndMarshalRoundTrip) {
  EXPECT_EQ(DefaultsDocument(Settings::Schema(), "Head.\n\nMore."),
            "# Head.\n"
            "#\n"
            "# More.\n"
            "\n"
            "# Net.\n"
            "net:\n"
            "  # Where to connect.\n"
            "  host: localhost\n"
            "  port: 8080\n"
            "  tls: true\n");

  // Text that reads as another kind is quoted, so a dump decodes back to the
  // same record.
  Settings s;
  TOLVIN_ASSERT_OK(
      Decode("net: {host: \"10\", port: 9, retries: 255, tls: false, budget: -5}\n"
             "auth: {token: \"null\", user: \"a: b\"}",
             s));
  const std::string text = Marshal(s);
  Settings back;
  TOLVIN_ASSERT_OK(Decode(text, back, {.strict = true})) << text;
  EXPECT_EQ(back.net->host, "10");
  EXPECT_EQ(back.net->retries, 255);
  EXPECT_EQ(back.net->budget, -5);
  EXPECT_EQ(back.auth->token, "null");
  EXPECT_EQ(back.auth->user, "a: b");
  EXPECT_EQ(Marshal(back), text);

  Settings absent;
  EXPECT_EQ(Marshal(absent), "net: ~\nauth: ~\n");
}

TEST(YamlTest, EmitKeepsQuotedScalarsText) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(YAML::Node n, ParseYAML("a: \"10\"\nb: 10\nc: ~\nd: [x, 'true']\n"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string text, EmitYAML(n));
  EXPECT_EQ(text, "a: \"10\"\nb: 10\nc: ~\nd:\n  - x\n  - \"true\"\n");
  struct Case {
    std::string yaml, kind;
  };
  const Case cases[] = {{"x", "string"}, {"'1'", "string"}, {"1", "int"},
                        {"0x1f", "int"}, {"1.5", "float"},  {"true", "bool"},
                        {"~", "null"},   {"[1]", "list"},   {"{a: 1}", "mapping"}};
  for (const Case& c : cases) EXPECT_EQ(KindOf(ParseYAML(c.yaml).value()), c.kind) << c.yaml;
}

// Nested aliases of ten: level k expands to 10^k nodes.
std::string AliasBomb(int levels) {
  std::string doc = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int k = 1; k < levels; ++k) {
    const std::string prev = "*l" + std::to_string(k - 1);
    doc += "l" + std::to_string(k) + ": &l" + std::to_string(k) + " [";
    for (int i = 0; i < 10; ++i) doc += (i == 0 ? "" : ", ") + prev;
    doc += "]\n";
  }
  return doc;
}

TEST(YamlTest, AliasesExpandWithinABound) {
  TOLVIN_EXPECT_OK(ParseYAML(AliasBomb(4)));  // About 11,000 nodes expanded.
  struct Case {
    const char* name;
    std::string yaml;
  };
  const Case cases[] = {{"nested aliases", AliasBomb(6)},
                        {"an alias inside the node it names", "a: &a [x, *a]\n"},
                        {"a bomb deep in a mapping", "s:\n  t:\n" + [] {
                           std::string d;
                           for (char c = 'a'; c <= 'f'; ++c) {
                             d += std::string("    ") + c + ": &" + c + " [";
                             const std::string item =
                                 c == 'a' ? "x" : std::string("*") + char(c - 1);
                             for (int i = 0; i < 10; ++i) d += (i ? ", " : "") + item;
                             d += "]\n";
                           }
                           return d;
                         }()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<YAML::Node> n = ParseYAML(c.yaml);
    EXPECT_EQ(n.status().message(),
              "yaml: document expands to more than 100000 nodes through its aliases");
  }
}

TEST(YamlTest, NestingTooDeepSaysSoWithItsLine) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += std::string(2 * i, ' ') + "k:\n";
  Result<YAML::Node> n = ParseYAML(deep);
  EXPECT_THAT(n.status().message(),
              ::testing::MatchesRegex("yaml: line [0-9]+, column [0-9]+: nesting too deep "
                                      "\\([0-9]+ levels\\)"));
  EXPECT_THAT(ParseYAML(std::string(600, '[')).status().message(),
              ::testing::StartsWith("yaml: line 1, column "));
  std::string fine;
  for (int i = 0; i < 100; ++i) fine += std::string(2 * i, ' ') + "k:\n";
  TOLVIN_EXPECT_OK(ParseYAML(fine));
}

}  // namespace
}  // namespace tolvin::configuration
