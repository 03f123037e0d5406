// The pieces of the support bundle: secret keys, the configuration tree, log
// lines, the masked e-mail, the variable names and the ZIP writer.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/support/support.h"
#include "cli/support/zip.h"
#include "platform/osfs/osfs.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/redact.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr char kPat[] = "ghp_R2d9Qx7LmP4tZ8vK1nB6wY3cJ5hF0sGaE2uT";

// `unzip` with `args`.
test::RunResult Unzip(std::vector<std::string> args) {
  test::RunOptions o;
  o.args = std::move(args);
  return test::Run("/usr/bin/unzip", o);
}

const redact::Scrubber& ConfigScrubber() {
  static const std::shared_ptr<const redact::Scrubber> s = [] {
    auto r = redact::NewScrubberFromRules({}, {});
    EXPECT_TRUE(r.ok()) << r.status().message();
    return *r;
  }();
  return *s;
}

TEST(IsSecretKeyTest, AnyOfTheWordsAnywhereInAnyCase) {
  for (const char* key : {"secret", "client_secret", "TOKEN", "refresh_token_file", "Password",
                          "passwd", "aws_credentials", "private_key", "my_API_KEY", "apikey"}) {
    EXPECT_TRUE(IsSecretKey(key)) << key;
  }
  for (const char* key : {"logs_url", "work_email", "level", "privatekey", "api-key", ""}) {
    EXPECT_FALSE(IsSecretKey(key)) << key;
  }
}

TEST(RedactStringLeafTest, ReferencesWholeSecretsInPlaceTheRestKept) {
  const redact::Scrubber& s = ConfigScrubber();
  EXPECT_EQ(RedactStringLeaf("secret://x", s), "***REDACTED***");
  EXPECT_EQ(RedactStringLeaf("secret://", s), "***REDACTED***");  // Nine bytes.
  EXPECT_EQ(RedactStringLeaf("info", s), "info");
  EXPECT_EQ(RedactStringLeaf("", s), "");
  const std::string scrubbed = RedactStringLeaf(std::string("key=") + kPat + " end", s);
  EXPECT_THAT(scrubbed, Not(HasSubstr(kPat)));
  EXPECT_THAT(scrubbed, HasSubstr("‹REDACTED:"));
  EXPECT_THAT(scrubbed, ::testing::StartsWith("key="));
  EXPECT_THAT(scrubbed, ::testing::EndsWith(" end"));
  // Each value numbers its own replacements.
  EXPECT_EQ(RedactStringLeaf(kPat, s), RedactStringLeaf(kPat, s));
}

TEST(RedactYAMLTest, SecretKeysReferencesAndTextsRedactedKeysSorted) {
  const std::string yaml = std::string(
                               "zeta:\n"
                               "  level: info\n"
                               "  count: 10\n"
                               "  quoted: \"10\"\n"
                               "  on: true\n"
                               "  none: ~\n"
                               "alpha:\n"
                               "  logs_url: secret://logs-url\n"
                               "  api_token:\n"
                               "    nested: value\n"
                               "  Client_Secret: [a, b]\n"
                               "  password: ~\n"
                               "  note: \"see ") +
                           kPat + " here\"\n" + "  list: [plain, 'secret://in-list', 7]\n";
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string out, RedactYAML(yaml, ConfigScrubber()));
  EXPECT_THAT(out, Not(HasSubstr(kPat)));
  EXPECT_THAT(out, Not(HasSubstr("logs-url")));
  EXPECT_THAT(out, Not(HasSubstr("nested")));
  EXPECT_THAT(out, Not(HasSubstr("in-list")));
  // Keys in byte order at every level; secret keys hold the marker text
  // whatever their value was; numbers, booleans and null stay; a quoted
  // number stays text.
  EXPECT_EQ(out.substr(0, out.find("note")),
            "alpha:\n"
            "  Client_Secret: \"***REDACTED***\"\n"
            "  api_token: \"***REDACTED***\"\n"
            "  list:\n"
            "    - plain\n"
            "    - \"***REDACTED***\"\n"
            "    - 7\n"
            "  logs_url: \"***REDACTED***\"\n"
            "  ");
  EXPECT_THAT(out, HasSubstr("  note: \"see ‹REDACTED:"));
  EXPECT_THAT(out, HasSubstr(" here\"\n  password: \"***REDACTED***\"\nzeta:\n"
                             "  count: 10\n  level: info\n  none: ~\n  on: true\n"
                             "  quoted: \"10\"\n"));
}

TEST(RedactYAMLTest, MalformedYAMLIsAnError) {
  EXPECT_THAT(RedactYAML("a: [\n", ConfigScrubber()).status(), test::StatusIs(HasSubstr("yaml")));
}

TEST(LineScrubberTest, LinesKeepTheirBreaksWhateverTheChunks) {
  const std::string text = std::string("first line\n\n{\"msg\":\"token ") + kPat + "\"}\n" +
                           "last " + kPat + " without a break";
  std::string whole;
  {
    LineScrubber lines(ConfigScrubber());
    whole = lines.Feed(text);
    whole += lines.Finish();
  }
  for (std::size_t size : {1u, 3u, 17u}) {
    LineScrubber lines(ConfigScrubber());
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += size) out += lines.Feed(text.substr(at, size));
    out += lines.Finish();
    EXPECT_EQ(out, whole) << size;
  }
  EXPECT_THAT(whole, Not(HasSubstr(kPat)));
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3);
  EXPECT_THAT(whole, ::testing::StartsWith("first line\n\n{\"msg\":\"token ‹REDACTED:"));
  EXPECT_THAT(whole, ::testing::EndsWith(" without a break"));
  // One numbering per stream: the same secret twice is the same marker.
  const std::size_t a = whole.find("‹REDACTED:");
  const std::size_t b = whole.find("‹REDACTED:", a + 1);
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(whole.substr(a, whole.find("›", a) - a), whole.substr(b, whole.find("›", b) - b));
}

// A line longer than the bundle holds keeps its head up to a separator, so
// that no secret is cut in two and half of it kept, whatever the chunks.
TEST(LineScrubberTest, OverlongLinesAreCutAtASeparatorAndSaySo) {
  std::string head;
  while (head.size() < kMaxLineBytes - 20) head += "word ";
  const std::string line = head + "x" + kPat + std::string(100, 'y');
  const std::string text = "before\n" + line + "\nafter";
  for (std::size_t size : {text.size(), std::size_t{4096}, std::size_t{7}}) {
    LineScrubber lines(ConfigScrubber());
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += size) out += lines.Feed(text.substr(at, size));
    out += lines.Finish();
    EXPECT_EQ(out, "before\n" + head +
                       fmt::format(" [support: {} more bytes of this line left out]",
                                   line.size() - head.size()) +
                       "\nafter")
        << size;
  }
  // A text that begins inside a line leaves that line out.
  LineScrubber lines(ConfigScrubber());
  lines.SkipPartialLine();
  std::string out = lines.Feed(std::string(200u << 10, 'z'));
  out += lines.Feed("tail of it\nwhole\n");
  out += lines.Finish();
  EXPECT_EQ(out, "whole\n");
}

TEST(MaskEmailTest, FirstCharacterAndDomain) {
  const std::pair<const char*, const char*> cases[] = {
      {"dev@corp.example", "d***@corp.example"},
      {"a@b.example", "a***@b.example"},
      {"élise@corp.example", "é***@corp.example"},
      {"secret://work-email", "***"},
      {"@corp.example", "***"},
      {"dev@", "***"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(MaskEmail(in), want) << in;
}

TEST(StripURLUserInfoTest, EverySchemeLosesItsUserInformation) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://user:hunter2@api.example.com/v1", "https://api.example.com/v1"},
      {"dial postgres://svc:pa@ss@db.internal:5432/app failed",
       "dial postgres://db.internal:5432/app failed"},
      {"{\"url\":\"git+ssh://git:tok@host/r.git\",\"b\":\"redis://:pw@cache\"}",
       "{\"url\":\"git+ssh://host/r.git\",\"b\":\"redis://cache\"}"},
      {"amqp://guest@mq?x=a@b#c@d", "amqp://mq?x=a@b#c@d"},
      {"url=https://only-host.example/path?who=a@b.example",
       "url=https://only-host.example/path?who=a@b.example"},
      {"mail a@b.example at ://x@y and 1://z@w", "mail a@b.example at ://x@y and 1://z@w"},
      {"HTTPS://U:P@H", "HTTPS://H"},
      // As JSON writes a URL.
      {R"({"remote":"https:\/\/deploy:pw1x@git.example.com\/r.git"})",
       R"({"remote":"https:\/\/git.example.com\/r.git"})"},
      // A password holding what ends an authority runs on to the last "@".
      {"push https://ci:pa/ss#w?d@git.example.com/r.git now",
       "push https://git.example.com/r.git now"},
      {"https://host:8443/path?who=a@b.example", "https://host:8443/path?who=a@b.example"},
      // Without a scheme.
      {"otlp_addr: collector:pw2x@otel.example.com:4317", "otlp_addr: otel.example.com:4317"},
      {"{\"otlp_addr\":\"u:pw3x@otel:4317\"} addr=u:pw4x@10.0.0.1,x",
       "{\"otlp_addr\":\"otel:4317\"} addr=10.0.0.1,x"},
      {"at 10:30 user@host and git@github.com:org/r.git",
       "at 10:30 user@host and git@github.com:org/r.git"},
      {"no url here", "no url here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripURLUserInfo(c.in), c.out) << c.in;
}

TEST(RedactAssignedSecretsTest, ValuesOfSecretNamesGo) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  password: hunter2", "  password: ***REDACTED***"},
      {"DB_PASSWORD=hunter2 next=1", "DB_PASSWORD=***REDACTED*** next=1"},
      {R"({"api_key": "k-1 2", "n": 1})", R"({"api_key": "***REDACTED***", "n": 1})"},
      {"url?a=1&token=abc&b=2", "url?a=1&token=***REDACTED***&b=2"},
      {"max_tokens: 4096, secret_set=true, token=", "max_tokens: 4096, secret_set=true, token="},
      {"username: dev host: x", "username: dev host: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactAssignedSecrets(c.in), c.out) << c.in;
}

TEST(RedactCookiesTest, HeaderAndMemberValuesGo) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Cookie: session=abc123; csrftoken=def456", "Cookie: ***REDACTED***"},
      {"< Set-Cookie: sid=s3cr3t; Path=/; HttpOnly\r\nnext",
       "< Set-Cookie: ***REDACTED***\r\nnext"},
      {R"({"Cookie":"sid=s3cr3t; a=\"b\"","ok":1})", R"({"Cookie":"***REDACTED***","ok":1})"},
      {"headers cookie='sid=x' rest", "headers cookie='***REDACTED***' rest"},
      {"a cookie jar and mycookie: 1", "a cookie jar and mycookie: 1"},
      {"cookie:", "cookie:"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactCookies(c.in), c.out) << c.in;
}

TEST(MaskAddressesTest, EveryOccurrenceInAnyLetterCase) {
  EXPECT_EQ(MaskAddresses("to dev@corp.example, DEV@Corp.Example; ops@corp.example",
                          {"dev@corp.example", ""}),
            "to d***@corp.example, D***@Corp.Example; ops@corp.example");
  EXPECT_EQ(MaskAddresses("a@b.example", {}), "a@b.example");
  EXPECT_EQ(MaskAddresses("x a@b.example y a@b.example", {"a@b.example"}),
            "x a***@b.example y a***@b.example");
}

TEST(TolvinEnvNamesTest, NamesOnlySorted) {
  EXPECT_THAT(TolvinEnvNames({"TOLVIN_HOME=/h", "PATH=/bin", "TOLVIN_CLOUD_TOKEN=veyl_x", "TOLVIN_",
                              "TOLVIN_X", "tolvin_lower=1", "TOLVIN_A=b=c"}),
              ElementsAre("TOLVIN_", "TOLVIN_A", "TOLVIN_CLOUD_TOKEN", "TOLVIN_HOME", "TOLVIN_X"));
  EXPECT_THAT(TolvinEnvNames({"PATH=/bin"}), ElementsAre());
}

TEST(DefaultSupportPathTest, LocalTimeDigits) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(DefaultSupportPath(t), "tolvin-support-20260102-030405.zip");
  t.tm_hour = 23;
  EXPECT_EQ(DefaultSupportPath(t), "tolvin-support-20260102-230405.zip");
}

TEST(ProbeFailureLineTest, ByOutcome) {
  const Status err("control: daemon unreachable");
  EXPECT_EQ(ProbeFailureLine(ProbeOutcome::kSocketUnresolved, err),
            "daemon socket unresolved: control: daemon unreachable");
  EXPECT_EQ(ProbeFailureLine(ProbeOutcome::kUnreachable, err),
            "daemon unreachable: control: daemon unreachable");
  EXPECT_EQ(ProbeFailureLine(ProbeOutcome::kReportUnavailable, err),
            "daemon reachable but health report unavailable: control: daemon unreachable");
}

std::uint32_t Le(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}

struct Entry {
  std::string name;
  std::uint32_t method, time, date, local_method, local_time, local_date;
};

// The central directory's entries with their local headers' fields.
std::vector<Entry> Entries(const std::string& zip) {
  const std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(eocd, std::string::npos);
  std::vector<Entry> out;
  if (eocd == std::string::npos) return out;
  std::size_t at = Le(zip, eocd + 16, 4);
  for (std::uint32_t i = 0, n = Le(zip, eocd + 10, 2); i < n; ++i) {
    EXPECT_EQ(Le(zip, at, 4), 0x02014b50u);
    const std::uint32_t name_len = Le(zip, at + 28, 2), extra = Le(zip, at + 30, 2),
                        comment = Le(zip, at + 32, 2), local = Le(zip, at + 42, 4);
    EXPECT_EQ(Le(zip, local, 4), 0x04034b50u);
    out.push_back({.name = zip.substr(at + 46, name_len),
                   .method = Le(zip, at + 10, 2),
                   .time = Le(zip, at + 12, 2),
                   .date = Le(zip, at + 14, 2),
                   .local_method = Le(zip, local + 8, 2),
                   .local_time = Le(zip, local + 10, 2),
                   .local_date = Le(zip, local + 12, 2)});
    at += 46 + name_len + extra + comment;
  }
  return out;
}

TEST(ZipWriterTest, DeflatedMembersWithoutTimesThatUnzipAccepts) {
  test::TempDir dir;
  const fs::path path = dir / "a.zip";
  osfs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  ASSERT_TRUE(fd.valid());
  const std::string big(300000, 'x');
  {
    ZipWriter zip(fd.get());
    TOLVIN_ASSERT_OK(zip.Begin("logs/a.log"));
    TOLVIN_ASSERT_OK(zip.Write("one\n"));
    TOLVIN_ASSERT_OK(zip.Write("two\n"));
    TOLVIN_ASSERT_OK(zip.Begin("empty.txt"));  // Ends the open member.
    TOLVIN_ASSERT_OK(zip.Begin("big.txt"));
    TOLVIN_ASSERT_OK(zip.Write(big));
    TOLVIN_ASSERT_OK(zip.Close());
    EXPECT_THAT(zip.Close(), Not(test::IsOk()));
  }
  const std::string bytes = test::ReadFile(path);
  const std::vector<Entry> entries = Entries(bytes);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "logs/a.log");
  EXPECT_EQ(entries[1].name, "empty.txt");
  EXPECT_EQ(entries[2].name, "big.txt");
  for (const Entry& e : entries) {
    EXPECT_EQ(e.method, 8u) << e.name;
    EXPECT_EQ(e.local_method, 8u) << e.name;
    EXPECT_EQ(e.time, 0u) << e.name;
    EXPECT_EQ(e.date, 0u) << e.name;
    EXPECT_EQ(e.local_time, 0u) << e.name;
    EXPECT_EQ(e.local_date, 0u) << e.name;
  }
  EXPECT_LT(bytes.size(), 10000u);  // Deflated, not stored.
  test::RunResult t = Unzip({"-t", path.string()});
  EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
  test::RunResult p = Unzip({"-p", path.string(), "logs/a.log"});
  EXPECT_EQ(p.out, "one\ntwo\n");
}

TEST(ZipWriterTest, AFailedWriteIsAnError) {
  test::TempDir dir;
  const fs::path path = dir / "ro.zip";
  test::WriteFile(path, "");
  osfs::UniqueFd fd(::open(path.c_str(), O_RDONLY));
  ASSERT_TRUE(fd.valid());
  ZipWriter zip(fd.get());
  Status s = zip.Begin("a");
  if (s.ok()) s = zip.Write(std::string(1 << 20, 'a'));
  if (s.ok()) s = zip.Close();
  EXPECT_THAT(s, test::StatusIs(HasSubstr("zip: ")));
}

}  // namespace
}  // namespace tolvin::support
