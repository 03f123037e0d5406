// Detection that does not depend on a rule per kind: values judged by the
// name they are given in any syntax, literals joined before they are
// judged, passwords stated in prose in any language, random tokens of any
// length, and the public material that must arrive whole. Every table of
// the mechanisms is iterated with its own examples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "scrub/redact/detectors.h"
#include "scrub/redact/lines.h"
#include "scrub/redact/named.h"
#include "scrub/redact/rule_checks.h"
#include "tests/scrub/redact/scrub_cases.h"

namespace tolvin::redact {
namespace {

using test::ExpectScrubbed;
using Case = test::ScrubCase;

const Scrubber& Daemon() {
  static const std::shared_ptr<const Scrubber> s = test::DaemonScrubber();
  return *s;
}

std::string ScrubAlone(std::string_view field, std::string_view text) {
  Event ev(Daemon());
  return ev.ScrubField(field, text);
}

// Random letters and digits (and the extra alphabet) from a fixed seed.
std::string Random(
    std::uint64_t seed, std::size_t n,
    std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") {
  std::string out;
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out.push_back(alphabet[x % alphabet.size()]);
  }
  return out;
}

TEST(NamedValueTest, EveryAssignmentFormFindsItsValuesAndOnlyThem) {
  const auto detector = NewNamedValueDetector();
  for (const AssignmentForm& form : AssignmentForms()) {
    SCOPED_TRACE(form.syntax);
    for (std::string_view text : form.positive) {
      EXPECT_FALSE(detector->Find(text).empty()) << text;
    }
    for (std::string_view text : form.negative) {
      EXPECT_TRUE(detector->Find(text).empty()) << text;
    }
  }
}

TEST(NamedValueTest, EveryPasswordWordFindsAStatedPasswordAndNotTalkOfOne) {
  const auto detector = NewNamedValueDetector();
  for (const PasswordWord& w : PasswordWords()) {
    SCOPED_TRACE(std::string(w.language) + ": " + std::string(w.word));
    const std::vector<Match> found = detector->Find(w.positive);
    ASSERT_EQ(found.size(), 1u) << w.positive;
    const std::string_view got =
        w.positive.substr(static_cast<std::size_t>(found[0].start),
                          static_cast<std::size_t>(found[0].end - found[0].start));
    EXPECT_TRUE(got == "Velvet4990$uDWgXk" || got == "Tr0ub4dor&3x" || got == "Sommer!2024x")
        << got;
    EXPECT_TRUE(detector->Find(w.negative).empty()) << w.negative;
    // As the daemon scrubs it, in a prompt.
    const std::string out = ScrubAlone("prompt", w.positive);
    EXPECT_EQ(out.find(got), std::string::npos) << out;
  }
}

// A JSON document's member is judged under its key path: a credential name
// at any level near it, or a map of credentials whatever each member is
// called, makes its value one; a member that names a user, a host or an id
// and a map of digests, checksums or public keys keep theirs.
TEST(NamedValueTest, AMemberIsJudgedByTheCredentialNamesAboveItInItsKeyPath) {
  const auto detector = NewNamedValueDetector();
  struct PathCase {
    std::string_view path, value;
    bool found;
  };
  const PathCase cases[] = {
      {"tokens ldap0.prod.local", "Kdcx62.vvca", true},
      {"secrets db", "Velvet4990$uDWgXk", true},
      {"credentials build.example.org", "Tr0ub4dor&3x", true},
      {"stringData MYSQL_ROOT", "Kdcx62.vvca", true},
      {"http-basic repo.packagist.com password", "Kdcx62.vvca", true},
      {"bearer satis.example.org", "Kdcx62.vvca", true},
      {"gitlab-oauth gitlab.corp.example.com", "Kdcx62.vvca", true},
      {"deploy client_secret prod", "Tr0ub4dor&3x", true},
      // A name given beside a value stands above it ({"Name": ..., "Value": ...}).
      {"Parameter DB_PASSWORD Value", "Kdcx62.vvca", true},
      {"Parameter LOG_LEVEL Value", "Kdcx62.vvca", false},
      {"usage tokens input", "812", false},
      // Names that say the value is no secret, and maps of no secrets.
      {"http-basic repo.packagist.com username", "deploy-bot", false},
      {"tokens ldap0.prod.local host", "ldap0.prod.local", false},
      {"credentials aws region", "us-east-1", false},
      {"secrets db url", "postgres://db.internal:5432/app", false},
      {"hashes file", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", false},
      {"integrity lodash", "sha512-Kdcx62vvcaVelvet4990uDWgXkTr0ub4dor3x", false},
      {"checksum app.tar.gz", "Kdcx62.vvca", false},
      {"public_keys laptop", "Kdcx62.vvca", false},
      {"users name", "alice", false},
      {"auth github callbackUrl", "https://ci.example.com/auth/callback", false},
      {"credentials smtp smtpHost", "mail.example.com", false},
      {"secrets db adminUser", "Kdcx62.vvca", false},
      {"users alice", "Kdcx62.vvca", false},
      {"tokens ldap0.prod.local id", "Kdcx62.vvca", false},
      {"password hint", "Kdcx62.vvca", false},
      // Too far above the member to speak for it.
      {"secrets a b c", "Kdcx62.vvca", false},
  };
  for (const PathCase& c : cases) {
    const std::string text = std::string(c.path) + "\n" + std::string(c.value);
    SCOPED_TRACE(text);
    const std::vector<Match> found =
        detector->view_scoped()->FindInView(text, static_cast<std::int64_t>(c.path.size() + 1));
    ASSERT_EQ(!found.empty(), c.found);
    if (c.found) {
      EXPECT_EQ(text.substr(static_cast<std::size_t>(found[0].start),
                            static_cast<std::size_t>(found[0].end - found[0].start)),
                c.value);
    }
  }
}

// The abbreviations of the table ("pw:", "pw ") take the short passwords
// people type after them, of letters and digits only, and leave talk of
// one.
TEST(NamedValueTest, AbbreviatedPasswordWordsTakeShortPasswords) {
  const auto detector = NewNamedValueDetector();
  struct ProseCase {
    std::string_view text, secret;
  };
  const ProseCase cases[] = {
      {"ssh in as deploy, pw: Kdcx62.vvca", "Kdcx62.vvca"},
      {"my pw is Hvfq78_7go if you need to sudo", "Hvfq78_7go"},
      {"root pw is Kdcx62.vvca (rotate it)", "Kdcx62.vvca"},
      {"staging db creds: Kdcx62.vvca", "Kdcx62.vvca"},
      {"the pw is wrong", ""},
      {"pw: see the vault", ""},
      {"my pw is in 1password", ""},
      {"the creds are in the vault", ""},
      // A prompt's object before its colon.
      {"[sudo] password for dev: Kdcx62.vvca", "Kdcx62.vvca"},
      {"Enter host password for user 'admin': Kdcx62.vvca", "Kdcx62.vvca"},
      {"[sudo] password for dev: ", ""},
      {"the password for staging: see the wiki", ""},
      // A colon that ends its line, the value on a line of its own below.
      {"Your new password:\n\nKdcx62.vvca\n", "Kdcx62.vvca"},
      {"see the password:\n\nthe wiki page\n", ""},
      {"Password:\n\nKdcx62.vvca and more words\n", ""},
  };
  for (const ProseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Match> found = detector->Find(c.text);
    if (c.secret.empty()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(c.text.substr(static_cast<std::size_t>(found[0].start),
                            static_cast<std::size_t>(found[0].end - found[0].start)),
              c.secret);
  }
}

// A value stated before the word that names it ("use ... as the
// password"), in the languages that put it first, and talk of one that
// names no value.
TEST(NamedValueTest, AValueStatedBeforeItsWordIsTaken) {
  const auto detector = NewNamedValueDetector();
  struct ProseCase {
    std::string_view text, secret;
  };
  const ProseCase cases[] = {
      {"use Kdcx62.vvca as the password for staging", "Kdcx62.vvca"},
      {"Paste Kq3Vx2Lm9Pw4Rt7Ys1Nb6V as the API key in settings", "Kq3Vx2Lm9Pw4Rt7Ys1Nb6V"},
      {"set `Kdcx62!vvcaQ` as your password", "Kdcx62!vvcaQ"},
      {"Kdcx62.vvcaをパスワードに設定してください", "Kdcx62.vvca"},
      {"Kdcx62.vvca를 비밀번호로 사용하세요", "Kdcx62.vvca"},
      {"nimm Kdcx62.vvca als Passwort", "Kdcx62.vvca"},
      {"use bcrypt as the password hash", ""},
      {"use SHA256 as the password digest", ""},
      {"keep README.md as the token reference", ""},
      {"set $DB_PASSWORD as the password", ""},
  };
  for (const ProseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Match> found = detector->Find(c.text);
    if (c.secret.empty()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(c.text.substr(static_cast<std::size_t>(found[0].start),
                            static_cast<std::size_t>(found[0].end - found[0].start)),
              c.secret);
  }
}

TEST(NamedValueTest, EveryLiteralJoinIsJudgedJoined) {
  const auto detector = NewNamedValueDetector();
  for (const LiteralJoin& j : LiteralJoins()) {
    SCOPED_TRACE(j.syntax);
    const std::vector<Match> found = detector->Find(j.positive);
    EXPECT_GE(found.size(), 2u) << j.positive;
    EXPECT_TRUE(detector->Find(j.negative).empty()) << j.negative;
  }
}

TEST(NamedValueTest, ValuesJudgedByTheirNameInEverySyntax) {
  const std::string pw = "Velvet4990$uDWgXk";
  const std::string tok = Random(7, 40);
  const std::vector<Case> cases = {
      {"terraform fmt aligns the equals signs",
       "tool_response",
       "resource \"aws_db_instance\" \"main\" {\n  db_name         = \"orders\"\n"
       "  db_password     = \"" +
           pw + "\"\n  instance_class  = \"db.t3.micro\"\n}\n",
       {pw},
       {"db_name         = \"orders\"", "instance_class  = \"db.t3.micro\""}},
      // Alone, the piece appended reads as words; it goes with the rest.
      {"a token built up by appending",
       "command",
       "TOKEN=\"J8m1kRmOMeO5ujTYab12\"\nTOKEN+=\"evrTHaspUYVcSGneuixU\"\nexport TOKEN",
       {"J8m1kRmOMeO5ujTYab12", "evrTHaspUYVcSGneuixU"},
       {"export TOKEN"}},
      {"appending to a variable that held no credential",
       "command",
       "TOKEN=\"$(cat token.txt)\"\nTOKEN+=\"AppendedSuffixNote\"\n",
       {},
       {"AppendedSuffixNote"}},
      {"INI with aligned colons",
       "new_string",
       "[client]\nuser      = app\npassword  = " + pw + "\nhost      = db.internal\n",
       {pw},
       {"user      = app", "host      = db.internal"}},
      {"properties",
       "content",
       "spring.datasource.url=jdbc:postgresql://db:5432/app\nspring.datasource.password=" + pw +
           "\n",
       {pw},
       {"jdbc:postgresql://db:5432/app"}},
      {"YAML with symbols and no quotes",
       "content",
       "auth:\n  client_id: my-app\n  client_secret: " + pw + "\n",
       {pw},
       {"client_id: my-app"}},
      {"TOML camel case",
       "content",
       "[service]\nsigningKey = \"" + tok + "\"\nname = \"billing\"\n",
       {tok},
       {"name = \"billing\""}},
      {"sssd authtok",
       "tool_response",
       "ldap_default_bind_dn = cn=svc,dc=example,dc=com\nldap_default_authtok = " + pw + "\n",
       {pw},
       {"cn=svc,dc=example,dc=com"}},
      {"a JSON document alone, field by field",
       "tool_response SessionToken",
       "IQoJb3JpZ2luX2VjEJr" +
           Random(11, 300, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
       {"IQoJb3JpZ2luX2VjEJr"},
       {}},
      {"an OAuth response's access token under its key path",
       "tool_response access_token",
       "ya29.a0" +
           Random(12, 150, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
       {"ya29.a0"},
       {}},
      {"a password of a key path", "tool_input env DB_PASSWORD", "hunter2!", {"hunter2!"}, {}},
      {"names that hold no credential stay",
       "content",
       "token_type = \"Bearer\"\nprimary_key = \"user_id\"\npassword_length = 24\n"
       "secret_name: db-credentials\n",
       {},
       {"token_type = \"Bearer\"", "primary_key = \"user_id\"", "password_length = 24",
        "secret_name: db-credentials"}},
      {"references stay",
       "content",
       "password = \"${var.db_password}\"\nDB_PASSWORD=$(vault read -field=pw secret/db)\n"
       "token: {{ .Values.token }}\n",
       {},
       {"${var.db_password}", "$(vault read -field=pw secret/db)", "{{ .Values.token }}"}},
      {"key paths that name no credential stay",
       "tool_response token_type",
       "Bearer",
       {},
       {"Bearer"}},
      {"the shell's $'...' as printf %q and declare -p write it",
       "tool_response",
       "declare -x API_SECRET=$'Qjcbq5106_j9j0E\\'2Ebf'\ndeclare -x HOME=\"/home/app\"\n",
       {"Qjcbq5106_j9j0E"},
       {"declare -x API_SECRET=$'", "declare -x HOME=\"/home/app\""}},
      {"a struct as Go's %+v prints it",
       "tool_response",
       "config: {Host:db2.internal Port:5432 Password:" + pw + " Debug:false}\n",
       {pw},
       {"{Host:db2.internal Port:5432 Password:", " Debug:false}"}},
      {"a token of a printed struct when it looks generated",
       "tool_response",
       "client: {Name:billing APIKey:" + tok + " Scope:read}\n",
       {tok},
       {"{Name:billing APIKey:", " Scope:read}"}},
      {"fields of printed structs that hold no credential stay",
       "tool_response",
       "labels: {Key:app.kubernetes.io/name Value:web}\nopts: {TokenType:Bearer "
       "SortKey:created_at}\n"
       "at 10:42 the key:value pairs were read\n",
       {},
       {"Key:app.kubernetes.io/name", "TokenType:Bearer", "SortKey:created_at", "key:value"}},
      {"go test's verdicts name tests, not passwords",
       "tool_response",
       "=== RUN   TestStore_Put\n--- PASS: TestStore_Put (0.03s)\n"
       "    --- PASS: TestStore_Put/empty_key (0.00s)\nPASS\nok  \tgithub.com/acme/store\t0.12s\n",
       {},
       {"--- PASS: TestStore_Put (0.03s)", "--- PASS: TestStore_Put/empty_key (0.00s)"}},
      {"go test's verdicts in a JSON string",
       "tool_response",
       "{\"stdout\": \"=== RUN   TestStore_Put\\n--- PASS: TestStore_Put (0.03s)\\nPASS\"}",
       {},
       {"--- PASS: TestStore_Put (0.03s)"}},
      {"a password after PASS in a line of its own words",
       "tool_response",
       "user: admin\nPASS: " + pw + "\nhost db --- PASS: Zq8Lk2Mx9Pw4Rt7Ys1\n",
       {pw, "Zq8Lk2Mx9Pw4Rt7Ys1"},
       {"user: admin"}},
      {"a selector's template hash among its labels",
       "tool_response",
       "api-j5lftz9k5w   3   3   3   12d   app=api,pod-template-hash=j5lftz9k5w\n",
       {},
       {"app=api,pod-template-hash=j5lftz9k5w"}},
      {"a key among labels, and a key's hash",
       "tool_response",
       "app=api,api_key=" + tok + "\napi_key_hash=" + Random(8, 24) + "\n",
       {tok, Random(8, 24)},
       {"app=api,"}},
      {"a drawn password that holds a credential word's letters",
       "tool_response",
       "ssh in as deploy, pw: Tpwdvgp5177_yL\nmy pw is Kpwdqm4821_zX if you need to sudo\n",
       {"Tpwdvgp5177_yL", "Kpwdqm4821_zX"},
       {"ssh in as deploy, pw: "}},
      {"variables named for a password",
       "tool_response",
       "pw=db_password\npassword=DB_PASSWORD_FILE\nsecret=mypwd_path\n",
       {},
       {"pw=db_password", "password=DB_PASSWORD_FILE", "secret=mypwd_path"}},
      {"a secret that seeds others, named by what it seeds",
       "command",
       "config :shop, ShopWeb.Endpoint, secret_key_base: \"iZAXonxnJDKpi3uglCdlU8irlGJXHTDS\"",
       {"iZAXonxnJDKpi3uglCdlU8irlGJXHTDS"},
       {"config :shop, ShopWeb.Endpoint, secret_key_base: "}},
  };
  ExpectScrubbed(Daemon(), cases);
}

TEST(NamedValueTest, ASecretSplitAcrossLinesIsJoinedBeforeItIsJudged) {
  const std::string a = Random(21, 14), b = Random(22, 14), c = Random(23, 12);
  const std::vector<Case> cases = {
      {"concatenated over lines",
       "new_string",
       "const apiKey =\n  \"" + a + "\" +\n  \"" + b + "\";\n",
       {a, b},
       {"const apiKey ="}},
      {"adjacent literals in parentheses",
       "new_string",
       "SECRET = (\n    \"" + a + "\"\n    \"" + b + "\"\n    \"" + c + "\"\n)\n",
       {a, b, c},
       {}},
      {"a shell continuation",
       "command",
       "export DEPLOY_TOKEN=" + a + "\\\n" + b + "\n",
       {a, b},
       {"export DEPLOY_TOKEN="}},
      {"a continuation whose pieces hold few digits",
       "new_string",
       "export DEPLOY_TOKEN=bqluHEcjyAuheynCmLpJ\\\ndqgMHPYNP1f59WDTNHOZ\nlistening on "
       "127.0.0.1:8701",
       {"bqluHEcjyAuheynCmLpJ", "dqgMHPYNP1f59WDTNHOZ"},
       {"export DEPLOY_TOKEN=", "listening on"}},
      {"unnamed, joined by +",
       "new_string",
       "client.login(\"" + a + "\" + \"" + b + "\")",
       {a, b},
       {"client.login("}},
      {"prose strings joined stay",
       "new_string",
       "log(\"retrying the request \" + \"after the timeout\");",
       {},
       {"retrying the request ", "after the timeout"}},
  };
  ExpectScrubbed(Daemon(), cases);
}

// A case of one detector's findings in a text: the bytes of each, in order.
struct LineCase {
  std::string_view name;
  std::string text;
  std::vector<std::string> want;
};

void ExpectFinds(const Detector& detector, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const Match& m : detector.Find(c.text)) {
      got.push_back(c.text.substr(static_cast<std::size_t>(m.start),
                                  static_cast<std::size_t>(m.end - m.start)));
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// The line forms are looked for only where a line's first bytes allow one:
// each case puts a form where such a shortcut could pass it over (the very
// first or last byte, after a client's prompt or a tag, at a prompt's
// farthest reach, before a CRLF) or a near miss beside it.
TEST(NamedValueTest, LineFormsAreFoundWhereverTheirLineStands) {
  const auto detector = NewNamedValueDetector();
  const std::string pw = "Zq8Lk2Mx9Pw4Rt7Ys1";
  const std::string word47(47, 'x'), word48(48, 'x');
  const std::vector<LineCase> cases = {
      {"a verb at the first byte, the value at the last", "PASS " + pw, {pw}},
      {"a verb in lower case", "pass " + pw + "\n", {pw}},
      {"a verb after a prompt, CRLF", "ftp> PASS " + pw + "\r\n", {pw}},
      {"the last word after a prompt with a colon", "127.0.0.1:6379> AUTH " + pw, {pw}},
      {"a tagged verb", "a001 LOGIN alice " + pw + "\n", {pw}},
      {"a tagged verb after a prompt", "imap> a001 login alice " + pw, {pw}},
      {"a tag apart by a tab is none", "a001\tLOGIN alice " + pw, {}},
      {"a prompt ending at its farthest reach", word47 + "> PASS " + pw, {pw}},
      {"a prompt one byte beyond it", word48 + "> PASS " + pw, {}},
      {"a test runner's report", "PASS src/app.test.js\n", {}},
      {"a verb on a later line", "hello\n\n  quote PASS " + pw + "\n", {pw}},
      {"a verb left unfinished at the end", "text\nPASS", {}},
      // A JSON member's string value begins a line of its own.
      {"a verb first in a logged string",
       R"({"level":"warn","output":"PASS )" + pw + R"("})",
       {pw}},
      {"a verb first in a logged string held in a string",
       R"({\"log\":\"AUTH )" + pw + R"(\"})",
       {pw}},
      {"a verb inside a string's words", R"({"msg":"the PASS )" + pw + R"( step"})", {}},
      {"a verb in an array's string names no line", R"(["PASS )" + pw + R"("])", {}},
      {"a member value that names no credential", R"({"cmd":"set -gx EDITOR )" + pw + R"("})", {}},
      {"fish's set with a flag", "set -gx DB_PASSWORD '" + pw + "'\n", {pw}},
      {"Tcl's set", "set DB_PASSWORD " + pw, {pw}},
      {"csh's setenv on the last line", "ls\nsetenv API_TOKEN " + pw, {pw}},
      {"launchd's setenv", "launchctl setenv API_TOKEN " + pw + "\r\n", {pw}},
      {"an old ENV line after a diff's mark", "+ENV DB_PASSWORD " + pw, {pw}},
      {"a name that names no credential", "set -gx EDITOR " + pw, {}},
      // A name the prose readers leave alone, so that only the verb vouches for it.
      {"setenv of a signing key", "setenv SIGNING_KEY " + pw, {pw}},
      {"a verb's case matters", "SETENV SIGNING_KEY " + pw, {}},
      {"a printed secret", "$ vault kv get -field=password secret/db\n" + pw + "\n", {pw}},
      {"an echoed variable", "$ echo $DB_PASSWORD\n" + pw, {pw}},
      {"printenv", "printenv API_TOKEN\n" + pw + "\n", {pw}},
      {"a store read without its flag", "$ vault kv get secret/db\n" + pw + "\n", {}},
      // A table's header parts its columns by two spaces; here one pair
      // straddles the sixteenth byte, the rest are tabs.
      {"a column after the header's only two spaces",
       "ACCOUNT_IDENT_X  PASSWORD\tHOST\nsvc-account-one  " + pw + "\tdb\n",
       {pw}},
      {"the same with a longer header",
       "ACCOUNT_IDENT_X  PASSWORD\tHOSTNAME_OF_THE_SERVER\nsvc-account-one  " + pw + "\tdb\n",
       {pw}},
      {"one space parts no columns",
       "ACCOUNT_IDENT_XY PASSWORD\tHOST\nsvc-account-one  " + pw + "\tdb\n",
       {}},
      // A section's name says what its members hold, in any case.
      {"a member of a credentials section", "[Credentials]\ndeploy = " + pw + "\n", {pw}},
      {"its name in capitals", "[CREDENTIALS]\ndeploy = " + pw + "\n", {pw}},
      {"a dotted section", "[registries.tokens]\ndeploy = " + pw + "\n", {pw}},
      {"a name of a container's length", "[Protocols]\ndeploy = " + pw + "\n", {}},
      {"empty", "", {}},
  };
  ExpectFinds(*detector, cases);
}

// The line readers look for a line's bytes (a bar, a quote, a prompt's
// end, a literal's end) sixteen at a time or once for many lines: each is
// found on any line of a text, at any distance from the last one, and
// the bounds of the searches hold.
TEST(NamedValueTest, LineReadersFindTheirBytesOnAnyLineOfTheText) {
  const auto detector = NewNamedValueDetector();
  const std::string pw = "Zq8Lk2Mx9Pw4Rt7Ys1", tok = "Hq3Vn8Tb2Wc6Jd5Fg0";
  std::string plain_lines;
  for (int k = 0; k < 30; ++k) plain_lines += "a plain line of build output\n";
  const std::string bar = "\xE2\x94\x82";
  const std::string print = " vault kv get -field=password secret/db\n" + pw + "\n";
  const std::vector<LineCase> cases = {
      {"a barred pair after lines without bars", plain_lines + "password | " + pw + "\n", {pw}},
      {"two barred pairs many lines apart",
       "password | " + pw + "\n" + plain_lines + "api_token | " + tok + "\n",
       {pw, tok}},
      {"a bar only on the line after the words", "password " + pw + "\n|\n", {pw}},
      {"a box-drawn pair after lines without bars",
       plain_lines + bar + " password " + bar + " " + pw + " " + bar + "\n",
       {pw}},
      {"a logged verb after lines without quotes",
       plain_lines + R"({"output":"PASS )" + pw + R"("})",
       {pw}},
      {"a logged verb after a line with quotes",
       "say \"hi\"\n" + plain_lines + R"({"output":"PASS )" + pw + R"("})",
       {pw}},
      {"a '>' before the prompt's own", "a>b> PASS " + pw, {pw}},
      {"a prompt after the first word", "ftp x> PASS " + pw, {}},
      {"a user's prompt over sixteen bytes", "deploy@build-server-01:~/app$" + print, {pw}},
      {"a user's prompt before a tab",
       "dev@host:~$\tvault kv get -field=password secret/db\n" + pw,
       {pw}},
      {"a user's prompt of 96 bytes", "u@" + std::string(93, 'h') + "$" + print, {pw}},
      {"a user's prompt of 97 bytes", "u@" + std::string(94, 'h') + "$" + print, {}},
      {"joined literals longer than sixteen bytes",
       "password = \"" + pw + "\" + \"" + tok + "\"\n",
       {pw, tok}},
      {"a literal with a backslash past its sixteenth byte",
       "password = \"" + pw + "\\n\" + \"" + tok + "\"\n",
       {pw + "\\n", tok}},
      {"an escaped quote past a literal's sixteenth byte",
       "password = \"" + pw + "\\\"" + tok + "\"\n",
       {pw + "\\\"" + tok}},
      {"a literal continued on the next line past its sixteenth byte",
       "password = \"" + pw + "\\\n" + tok + "\"\n",
       {pw, pw + "\\", tok}},
      {"a literal cut by a line's end past its sixteenth byte",
       "password = \"" + pw + tok + "\n\" + \"" + tok + "\"\n",
       {pw + tok}},
  };
  ExpectFinds(*detector, cases);
}

// The readers that stop at each "=" and ":" and at each quote and go on
// after it: a value is found wherever its separator and quotes fall, after
// any number of stops before it, its "=" among the text's last bytes too.
TEST(NamedValueTest, ValuesAreFoundWhereverTheirSeparatorsFall) {
  const auto detector = NewNamedValueDetector();
  const std::string token = "Hq3Vn8Tb2Wc6", key = "Zq8Lk2Mx9Pw4Rt7Ys1";
  std::string stops;
  while (stops.size() < 200) stops += "x: 1 = '2' \"3\" ";
  const auto found = [&](const std::string& text) {
    std::vector<std::string> got;
    for (const Match& m : detector->Find(text)) {
      got.push_back(text.substr(static_cast<std::size_t>(m.start),
                                static_cast<std::size_t>(m.end - m.start)));
    }
    return got;
  };
  for (std::size_t pad = 0; pad <= 140; ++pad) {
    SCOPED_TRACE(pad);
    const std::string assigned = stops.substr(0, pad) + "\nAPI_TOKEN=" + token;
    EXPECT_EQ(found(assigned), std::vector<std::string>{token}) << assigned;
    const std::string called =
        stops.substr(0, pad) + "\nos.Setenv(\"API_TOKEN\", \"" + key + "\")\n";
    EXPECT_EQ(found(called), std::vector<std::string>{key}) << called;
  }
}

// Calls that take a password at a place of their own are told by how the
// text before "(" ends: each callee, one that ends as a callee does but is
// another name, and a "(" at the text's first bytes.
TEST(NamedValueTest, CredentialCallsAreToldByTheirCallee) {
  const auto detector = NewNamedValueDetector();
  const std::string pw = "Zq8Lk2Mx9Pw4Rt7Ys1";
  struct CallCase {
    std::string_view name;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<CallCase> cases = {
      {"a method's login", "client.login('admin', '" + pw + "')", {pw}},
      {"Perl's connect", "my $dbh = DBI->connect($dsn, 'app', '" + pw + "');", {pw}},
      {"PDO", "$db = new PDO($dsn, 'app', '" + pw + "');", {pw}},
      {"Lua's auth", "red:auth('" + pw + "')", {pw}},
      {"Go's basic auth, a blank before the bracket",
       "req.SetBasicAuth (\"app\", \"" + pw + "\")",
       {pw}},
      {".NET's credential", "new NetworkCredential(\"app\", \"" + pw + "\")", {pw}},
      {"LDAP's bind", "conn.simple_bind_s('cn=app', '" + pw + "')", {pw}},
      {"a name ending as a callee does", "relogin('admin', '" + pw + "')", {}},
      {"another call", "print('admin', '" + pw + "')", {}},
      {"a bracket first", "(x", {}},
      {"a bracket second", "n('admin', '" + pw + "')", {}},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const Match& m : detector->Find(c.text)) {
      got.push_back(c.text.substr(static_cast<std::size_t>(m.start),
                                  static_cast<std::size_t>(m.end - m.start)));
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// A view's text with its wrapping, and what of it a detector reads.
struct ViewCase {
  std::string_view name;
  std::string text;
  std::string want;  // The view's text; empty when nothing is taken off.
  // A byte of the view and where it must begin in `text`.
  std::size_t at = 0, begins = 0;
};

TEST(UnwrappedViewTest, EachWrappingReadsAsItsPlainTextAndTheRestIsLeft) {
  const std::string nul(1, '\0');
  const std::vector<ViewCase> cases = {
      {"colours", "pw=\x1b[1;32mab\x1b[0m\x1b[K;", "pw=ab;", 3, 10},
      // The scan stops at these control bytes as at tab and ESC, and finds
      // that they lead nothing.
      {"a colour after control bytes that lead none", "\x19pw=\x0b\x1b[1mab\x1b[0m;",
       "\x19pw=\x0b"
       "ab;",
       5, 9},
      {"a hyperlink", "see \x1b]8;;https://x.example\x1b\\here\x1b]8;;\x1b\\.", "see here.", 4, 28},
      {"named and numeric references", "a&quot;b&#x3D;c&#61;d&amp;e", "a\"b=c=d&e", 3, 8},
      {"percent escapes of punctuation", "q%3Fpw%3Dx%2By", "q?pw=x+y", 4, 6},
      {"curly quotes and a full-width colon", "\xE2\x80\x9Cpw\xE2\x80\x9D\xEF\xBC\x9Ax",
       "\"pw\": x", 5, 11},
      {"corner brackets as quotes", "\xE3\x80\x8Cpw\xE3\x80\x8D=x", "\"pw\"=x", 1, 3},
      {"arguments apart by NUL", "mysql" + nul + "-pX" + nul, "mysql -pX ", 5, 5},
      {"line numbers of cat -n alone", "     1\tA=1\n     2\tpw=x\n", "A=1\npw=x\n", 4, 18},
      {"line numbers of cat -n and a read view", "     1\tA=1\n    12\xE2\x86\x92pw=x\n",
       "A=1\npw=x\n", 4, 20},
      {"JSON held in a JSON string", "{\\\"pw\\\":\\\\\\\"x\\\\\\\"}", "{\"pw\":\"x\"}", 7, 12},
      {"line breaks, tabs and slashes of a JSON string", "a\\nb\\tc\\/d", "a\nb\tc/d", 2, 3},
      {"emphasis around a name's colon", "- **pw**: x", "- **pw: x", 6, 8},
      {"a row of a name and its value", "| `pw` | `x` |", "| `pw` : `x` |", 7, 7},
      {"an argument list that runs a tool", "CMD [\"curl\", \"-u\", \"a:b\"]",
       "CMD \n curl    -u    a:b \n", 6, 6},
      {"a query's result under a credential's column",
       " id | api_token\n----+----------\n  1 | abc\n",
       " id | api_token\n----+----------\n  1 | api_token=abc\n", 48, 38},
      {"invisible characters and a no-break space", "pa\xE2\x80\x8Bss\xC2\xADwd:\xC2\xA0x",
       "passwd: x", 8, 14},
      {"XML's character data", "<pw><![CDATA[a<b]]></pw>", "<pw>a<b</pw>", 4, 13},
      {"a member's value of lines begins a line at its quote", "{\"out\":\"a b\\nc\"}",
       "{\"out\":\"\na b\nc\n\"}", 9, 8},
      {"a line break of JSON held in a JSON string", "{\"r\":\"{\\\"o\\\":\\\"a\\\\nb\\\"}\"}",
       "{\"r\":\"{\"o\":\"\na\nb\n\"}\"}", 14, 16},
      {"a backslash of the string's own text", "{\"log\":\"printf 'a\\\\n' | passwd\\nok\"}",
       "{\"log\":\"\nprintf 'a\\n' | passwd\nok\n\"}", 18, 17},
      {"an argument list held in a JSON string",
       "{\"o\":\"execve([\\\"curl\\\", \\\"-u\\\", \\\"a:b\\\"])\"}",
       "{\"o\":\"\nexecve(\n  curl      -u      a:b  \n)\n\"}", 17, 16},
      {"JSON's \\u escapes of punctuation", "pw\\u003d\\u0027x\\u0027 \\\\u0026", "pw='x' &", 3, 8},
      {"a line editor's history, blanks written in octal", "BY\\040'x'\\011;", "BY 'x'\t;", 3, 6},
      {"an octal blank in JSON held in a JSON string", "BY\\\\040'x'", "BY 'x'", 3, 7},
      {"grep -n's path and line number", "a\nsrc/app.env:12:pw=x\n", "a\npw=x\n", 2, 17},
      {"ripgrep's column and a context line", "lib/x.py:3:7:pw=x\nlib/x.py-4-y\n", "pw=x\ny\n", 5,
       29},
      {"a search in one file", "12:pw=x\n13:y\n", "pw=x\ny\n", 5, 11},
      {"a hunk's lines as many as its header counts, and a key's boundary in a hunk cut short",
       "@@ -1,2 +1 @@\n-pw=x\n\n-----BEGIN X-----\n@@ -1,3 +1,3 @@\n-----BEGIN X-----\n",
       "@@ -1,2 +1 @@\npw=x\n\n-----BEGIN X-----\n@@ -1,3 +1,3 @@\n-----BEGIN X-----\n", 14, 15},
      {"a search's file with no folder or extension", "Makefile:3:pw=x\n", "pw=x\n", 0, 11},
      {"a search's lines held in a JSON string", "{\"out\":\"src/a.sh:3:pw=x\\nsrc/a.sh-4-y\"}",
       "{\"out\":\"\npw=x\ny\n\"}", 9, 19},
      {"the marks of a diff's hunk", "@@ -1,2 +1,2 @@\n-pw=x\n+pw=y\n ok\n",
       "@@ -1,2 +1,2 @@\npw=x\npw=y\nok\n", 21, 23},
      {"a quote written inside a single-quoted word", "su -c 'a'\\''b'", "su -c 'a'b'", 9, 12},
      {"the line echo writes to a file", "echo 'db:5432:app:u:pw' >> ~/.pgpass",
       "echo '\ndb:5432:app:u:pw\n' >> ~/.pgpass", 7, 6},
      {"the line echo writes after other commands", "cd r && mkdir -p x; echo 'a=1' > f",
       "cd r && mkdir -p x; echo '\na=1\n' > f", 27, 26},
      {"the line after printf's format", "printf '%s\\n' 'a=1' > f", "printf '%s\n' '\na=1\n' > f",
       15, 15},
      {"PowerShell's backtick escapes", "\"-p `\"x`\" `$y\"", "\"-p \"x\" $y\"", 4, 5},
      {"PowerShell's line breaks", "\"a=1`nb=2`r`n\"", "\"a=1\nb=2\r\n\"", 5, 6},
      {"a hunk listed with line numbers", "  12\t@@ -1 +1 @@\n  13\t-pw=x\n", "@@ -1 +1 @@\npw=x\n",
       12, 23},
      // Nothing to take off.
      {"indentation and prose", "def f():\n    return 1\n", ""},
      {"a time, a date and a host's port", "12:30 up\n2024-01-05 x\n10:30:45 ok\n", ""},
      {"lines of .pgpass and of a relay's passwords",
       "db1.internal:5432:app:u:pw\nlocalhost:6432:billing:svc:pw\n[smtp.example.com]:587 u:pw\n",
       ""},
      {"a diff's marks outside a hunk", "-pw=x\n+y\n z\n", ""},
      {"names with numbers between dashes", "node-18-alpine\n9-x y\nstep-2-build\nZs_n/Ez-5-x\n",
       ""},
      {"echo's argument piped to a command, and echo's bare words",
       "echo 'u:pw' | chpasswd\necho done\n", ""},
      {"echo after a pipe, and an echo in a later line's words",
       "ls | echo 'u:pw'\ngrep -r x . && git log\n", ""},
      {"a code fence and inline code", "```bash\nls `pwd`\n```\nthe `npm` and `r` tools\n", ""},
      {"JSON's \\u escapes of a control byte and of letters past ASCII",
       "\\u0007 \\u00e9 \\\\\\u0041", ""},
      {"formats and operators", "printf(\"%2d %3d\", a && b, x[0]);", ""},
      {"letters percent-encoded and lower-case escapes", "%41%42 and %2f%3d", ""},
      {"a list of strings that runs no tool", "[\"lint\", \"test\"]", ""},
      {"a hashed known_hosts line", "|1|QfpWNRixFa=|MbdK9rpe=| ssh-ed25519 AAAA", ""},
      {"a doubled backslash before n", "C:\\\\new", ""},
      {"octal escapes of other bytes and an escaped backslash", "a\\101 \\\\\\040 \\04", ""},
      {"a quote after a colon of prose", "say \"pw:\" and \"x y\"", ""},
      {"a table row of sentences", "| token | the token of the session |", ""},
      {"an ampersand that begins no reference", "a & b &c d &#; &#x110000;", ""},
      {"control bytes that lead nothing",
       "a\x0b"
       "b\x19"
       "c and more words after them",
       ""},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnwrappedView view;
    const bool changed = UnwrapView(c.text, view);
    EXPECT_EQ(changed, !c.want.empty());
    if (!changed) continue;
    EXPECT_EQ(view.text, c.want);
    ASSERT_EQ(view.begin.size(), view.text.size() + 1);
    ASSERT_LT(c.at, view.text.size());
    EXPECT_EQ(view.begin[c.at], c.begins);
  }
  // The same after lines of plain prose, so that each wrapping's first byte
  // stands at another place of a block of sixteen bytes or after whole
  // blocks of none; and a text of plain prose alone is passed over.
  for (const std::size_t lines : {1, 2, 3, 5}) {
    std::string prose;
    for (std::size_t k = 0; k < lines; ++k)
      prose += std::string(k + 6, static_cast<char>('a' + k)) + " b.\n";
    {
      UnwrappedView view;
      EXPECT_FALSE(UnwrapView(prose + prose + prose, view));
    }
    for (const ViewCase& c : cases) {
      if (c.want.empty()) continue;
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(prose.size()) + " bytes");
      UnwrappedView view;
      ASSERT_TRUE(UnwrapView(prose + c.text, view));
      EXPECT_EQ(view.text, prose + c.want);
      ASSERT_LT(prose.size() + c.at, view.begin.size());
      EXPECT_EQ(view.begin[prose.size() + c.at], prose.size() + c.begins);
    }
  }
}

// The first scan passes over a text that holds no byte a wrapping begins
// with, reading blocks of bytes at once and refusing most colons before the
// full test: each form is found wherever in a block it stands, at the
// text's end, on lines that end in CRLF, and after bytes beyond ASCII that
// begin none.
TEST(UnwrappedViewTest, EachFormIsFoundAtEveryPlaceOfABlockAndAtTheTextsEnd) {
  const std::vector<ViewCase> cases = {
      {"a percent escape as the last bytes", "q%3D", "q="},
      {"a reference as the last bytes", "a&amp;", "a&"},
      {"an escaped line break as the last bytes", "a b\\n", "a b\n"},
      {"a \\u escape as the last bytes", "pw\\u003d", "pw="},
      {"an escaped quote as the last bytes", "x \\\"", "x \""},
      {"a colour before the last bytes", "pw=\x1b[1mab", "pw=ab"},
      {"a full-width colon as the last bytes", "pw\xEF\xBC\x9A", "pw:"},
      {"line numbers of cat -n on CRLF lines", "     1\tA=1\r\n     2\tpw=x\r\n",
       "A=1\r\npw=x\r\n"},
      {"a search's prefix on a CRLF line", "a\r\nsrc/app.env:12:pw=x\r\n", "a\r\npw=x\r\n"},
      {"the line echo writes, a blank after the member's colon", "{\"cmd\": \"echo 'a=1' > f\"}",
       "{\"cmd\": \"\necho '\na=1\n' > f\n\"}"},
      {"the line echo writes, in JSON held in a JSON string",
       "{\\\"cmd\\\":\\\"echo 'a=1' > f\\\"}", "{\"cmd\":\"\necho '\na=1\n' > f\n\"}"},
      {"a search's prefix first in a member's value", "{\"out\":\"a.sh:3:pw=x y\"}",
       "{\"out\":\"\npw=x y\n\"}"},
      {"a search's path with escaped slashes first in a member's value",
       "{\"out\":\"src\\/a.sh:3:pw=x y\"}", "{\"out\":\"\npw=x y\n\"}"},
      {"an invisible character after letters beyond ASCII",
       "caf\xC3\xA9 \xCE\xB1\xCE\xB2 pa\xE2\x80\x8Bss", "caf\xC3\xA9 \xCE\xB1\xCE\xB2 pass"},
      // Nothing to take off.
      {"colons of prose and of keys with plain values",
       "note: a b. key: value, x:y, t 10:30, say:  z, last:", ""},
      {"a colon before a quote that opens no member", "say: \"hi\" to: 'x'", ""},
      {"letters beyond ASCII and CRLF lines", "caf\xC3\xA9 \xCE\xB1\xCE\xB2\r\nna\xC3\xAFve\r\n",
       ""},
      {"a percent sign and an ampersand as the last bytes", "50% of a &", ""},
  };
  // Before each form: plain bytes that fill every place of a block of
  // thirty-two before it, and a line break, so that the form begins a line.
  for (std::size_t pad = 0; pad <= 40; ++pad) {
    const std::string before = std::string(pad, 'w') + "\n";
    for (const ViewCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(pad) + " bytes");
      UnwrappedView view;
      const bool changed = UnwrapView(before + c.text, view);
      EXPECT_EQ(changed, !c.want.empty());
      if (!changed) continue;
      EXPECT_EQ(view.text, before + c.want);
      EXPECT_EQ(view.begin.size(), view.text.size() + 1);
    }
  }
}

TEST(TextLineTest, ALineBeginsAfterABreakOrAJsonValuesOpeningQuote) {
  struct LineCase {
    const char* name;
    std::string text;
    std::string_view at;  // The first occurrence holds the position asked about.
    std::string_view want;
  };
  const std::vector<LineCase> cases = {
      {"a line between breaks", "x\nmysql -pX db\ny", "mysql", "mysql -pX db"},
      {"a member's value", "{\"level\":\"warn\",\"output\":\"mysql -pX db\"}", "mysql",
       "mysql -pX db"},
      {"a member's value with a blank after the colon", "{\"cmd\": \"mysql -pX\", \"n\": 1}",
       "mysql", "mysql -pX"},
      {"a member's value in JSON held in a string",
       "{\\\"cmd\\\":\\\"mysql -e \\\\\\\"q\\\\\\\"\\\"}", "mysql", "mysql -e \\\\\\\"q\\\\\\\""},
      // The line as it stands.
      {"a name, not a value", "{\"a\":\"b\",\"cmd\":\"x\"}", "cmd", "{\"a\":\"b\",\"cmd\":\"x\"}"},
      {"after a value that has closed", "{\"a\":\"b\"} mysql -pX", "mysql",
       "{\"a\":\"b\"} mysql -pX"},
      {"a quote after a colon of a command", "curl -u user:\"pass word\" host", "host",
       "curl -u user:\"pass word\" host"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t pos = c.text.find(c.at);
    ASSERT_NE(pos, std::string::npos);
    const TextLine line = LineAround(c.text, pos, 2048);
    ASSERT_LE(line.begin, pos);
    ASSERT_GE(line.end, pos);
    EXPECT_EQ(std::string_view(c.text).substr(line.begin, line.end - line.begin), c.want);
  }
}

// FindStop reads a search's last few bytes as one more block of sixteen
// when the text runs on past them: a stop past the search's end never
// counts, wherever the search begins and ends.
TEST(TextLineTest, AStopIsFoundBeforeTheSearchsEndOnly) {
  const std::string plain(48, 'a');
  for (std::size_t first = 0; first <= plain.size(); ++first) {
    for (std::size_t second : {first + 1, first + 7, first + 17}) {
      std::string text = plain;
      if (first < text.size()) text[first] = ':';
      if (second < text.size()) text[second] = '\n';
      for (std::size_t from = 0; from <= text.size(); ++from) {
        for (std::size_t to = from; to <= text.size(); ++to) {
          std::size_t want = from;
          while (want < to && text[want] != ':' && text[want] != '\n') ++want;
          ASSERT_EQ((FindStop<':', '\n'>(text, from, to)), want)
              << "stops at " << first << " and " << second << ", search [" << from << ", " << to
              << ")";
        }
      }
    }
  }
}

TEST(UnwrappedTest, SecretsInsideWrappingsGoAndTheWrappingsStay) {
  const std::string pw = "Velvet4990$uDWgXk";
  const std::string pw2 = "Quarry7713%hLrTzmw";
  const std::string tok = Random(31, 40);
  const std::string e = "\x1b";
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"a command's output quoted as a JSON string in a log line",
       "tool_response",
       "2026-12-17T10:00:00Z tool result {\"stdout\": \"ok\\n$ argocd admin initial-password -n "
       "argocd\\n" +
           tok.substr(0, 16) +
           "\\n\\n This password must be only used for first time "
           "login.\\nIMAPAccount work\\nUser ci\\nPass " +
           pw + "\\nSSLType IMAPS\", \"exit\": 0}",
       {tok.substr(0, 16), pw},
       {"tool result {\"stdout\": \"ok\\n$ argocd admin initial-password -n argocd\\n",
        "\\nSSLType IMAPS\", \"exit\": 0}"}},
      {"grep --color marks the name",
       "tool_response",
       e + "[01;31m" + e + "[KDB_PASSWORD" + e + "[m" + e + "[K=" + pw + "\n",
       {pw},
       {e + "[01;31m" + e + "[KDB_PASSWORD" + e + "[m" + e + "[K="}},
      {"grep --color marks a part of the value",
       "tool_response",
       "API_TOKEN=" + tok.substr(0, 14) + e + "[01;31m" + e + "[K" + tok.substr(14, 6) + e + "[m" +
           e + "[K" + tok.substr(20) + "\n",
       {tok.substr(0, 14), tok.substr(20)},
       {"API_TOKEN="}},
      {"jq -C colours keys and strings",
       "tool_response",
       e + "[1;39m{\n  " + e + "[34;1m\"password\"" + e + "[0m" + e + "[1;39m: " + e + "[0;32m\"" +
           pw + "\"" + e + "[0m\n}",
       {pw},
       {"[34;1m\"password\""}},
      {"entities of an HTML page",
       "tool_response",
       "<pre>{&quot;client_secret&quot;: &quot;" + tok + "&quot;}</pre>",
       {tok},
       {"<pre>{&quot;client_secret&quot;: &quot;", "&quot;}</pre>"}},
      {"a name's equals sign as a template escapes it",
       "tool_response",
       "<td>password&#x3D;" + pw + "</td>",
       {pw},
       {"<td>password&#x3D;", "</td>"}},
      {"a query encoded inside another",
       "prompt",
       "https://login.example.com/continue?next=%2Fcb%3Faccess_token%3D" + tok + "%26state%3Dx",
       {tok},
       {"https://login.example.com/continue?next=%2Fcb%3Faccess_token%3D", "%26state%3Dx"}},
      {"a markdown table of variables",
       "prompt",
       "| Variable | Value |\n|---|---|\n| `DB_PASSWORD` | `" + pw +
           "` |\n| `LOG_LEVEL` | `info` |",
       {pw},
       {"| `DB_PASSWORD` | `", "| `LOG_LEVEL` | `info` |", "| Variable | Value |"}},
      {"emphasis around the name",
       "prompt",
       "- **password**: `" + pw + "`",
       {pw},
       {"- **password**: `"}},
      {"curly quotes",
       "prompt",
       "db_password = \xE2\x80\x9C" + pw + "\xE2\x80\x9D",
       {pw},
       {"db_password = \xE2\x80\x9C"}},
      {"a full-width colon",
       "prompt",
       "\xE5\xAF\x86\xE7\xA0\x81\xEF\xBC\x9A" + pw,
       {pw},
       {"\xE5\xAF\x86\xE7\xA0\x81\xEF\xBC\x9A"}},
      {"/proc/<pid>/cmdline",
       "tool_response",
       "curl" + nul + "-u" + nul + "admin:" + pw + nul + "https://api.example.com/" + nul,
       {pw},
       {"https://api.example.com/"}},
      {"strace's execve",
       "tool_response",
       "execve(\"/usr/bin/sshpass\", [\"sshpass\", \"-p\", \"" + pw +
           "\", \"ssh\", \"db1\"], 0x7ffd /* 31 vars */) = 0",
       {pw},
       {"execve(\"/usr/bin/sshpass\", [\"sshpass\", \"-p\", \"", "/* 31 vars */"}},
      {"a call's literal arguments that run a tool (Go)",
       "new_string",
       "cmd := exec.Command(\"sshpass\", \"-p\", \"" + pw + "\", \"ssh\", \"deploy@db1\")",
       {pw},
       {"cmd := exec.Command(\"sshpass\", \"-p\", \"", "\"ssh\""}},
      {"a call's literal arguments that run a tool (Java)",
       "new_string",
       "new ProcessBuilder(\"redis-cli\", \"-a\", \"" + pw + "\", \"PING\");",
       {pw},
       {"new ProcessBuilder(\"redis-cli\", \"-a\", \"", "\"PING\");"}},
      {"an array of a program's arguments that no table names",
       "new_string",
       "CMD [\"jarsigner\", \"-keystore\", \"release.jks\", \"-storepass\", \"" + pw +
           "\", \"app.apk\", \"release\"]",
       {pw},
       {"CMD [\"jarsigner\", \"-keystore\", \"release.jks\", \"-storepass\", \""}},
      {"a container's arguments alone",
       "new_string",
       "args: [\"--username\", \"admin\", \"--password\", \"" + pw + "\"]",
       {pw},
       {"args: [\"--username\", \"admin\", \"--password\", \""}},
      {"JSON held in a JSON string",
       "tool_response",
       "{\"body\": \"{\\\"client_secret\\\":\\\"" + tok + "\\\"}\"}",
       {tok},
       {"{\"body\": \"{\\\"client_secret\\\":\\\""}},
      {"psql's result under a token's column",
       "tool_response",
       " id |  name  | api_token\n----+--------+-----------\n  1 | deploy | " + tok + "\n(1 row)\n",
       {tok},
       {" id |  name  | api_token", "  1 | deploy | ", "(1 row)"}},
      {"mysql's result under a password's column",
       "tool_response",
       "+----+------+----------+\n| id | user | password |\n+----+------+----------+\n|  1 | ops  "
       "| " +
           pw + " |\n+----+------+----------+\n",
       {pw},
       {"| id | user | password |", "|  1 | ops  | "}},
      {"a box-drawn table's token column, as Rich and linode-cli draw it",
       "tool_response",
       "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xAC\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\x90\n"
       "\xE2\x94\x82 id \xE2\x94\x82 token \xE2\x94\x82\n"
       "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\xA4\n"
       "\xE2\x94\x82 12 \xE2\x94\x82 " +
           tok + " \xE2\x94\x82\n",
       {tok},
       {"\xE2\x94\x82 id \xE2\x94\x82 token \xE2\x94\x82", "\xE2\x94\x82 12 \xE2\x94\x82 "}},
      {"a query's result logged in a JSON string, its lines apart by escapes",
       "tool_response",
       "{\"level\":\"info\",\"output\":\"$ psql -c 'select * from keys'\\n id | password\\n"
       "----+----------\\n  1 | " +
           pw + "\\n(1 row)\"}",
       {pw},
       {"\\n id | password\\n", "\\n  1 | ", "\\n(1 row)\"}"}},
      {"a box-drawn table's password column held in a JSON string",
       "tool_response",
       "{\"output\":\"\xE2\x94\x82 id \xE2\x94\x82 password \xE2\x94\x82\\n"
       "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\xA4\\n"
       "\xE2\x94\x82 12 \xE2\x94\x82 " +
           pw + " \xE2\x94\x82\\n\"}",
       {pw},
       {"\xE2\x94\x82 12 \xE2\x94\x82 ", " \xE2\x94\x82\\n\"}"}},
      {"a result as printed, then the same logged in a JSON string",
       "tool_response",
       " id | password\n----+----------\n  1 | " + pw +
           "\n(1 row)\n{\"output\":\" id | password\\n----+----------\\n  2 | " + pw2 +
           "\\n(1 row)\"}",
       {pw, pw2},
       {" id | password\n", "\n  1 | ", "\\n  2 | ", "\\n(1 row)\"}"}},
      {"a zero-width space inside the name",
       "prompt",
       "DB_PASS\xE2\x80\x8BWORD=" + pw,
       {pw},
       {"DB_PASS\xE2\x80\x8BWORD="}},
      {"a password in XML's character data",
       "new_string",
       "<password><![CDATA[" + pw + "<&]]></password>",
       {pw},
       {"<password><![CDATA["}},
      {"a command line that grep -n found",
       "tool_response",
       "scripts/backup.sh:12:mysql -h db.internal -u root -p" + pw +
           " appdb\n"
           "scripts/backup.sh-13-echo done\n",
       {pw},
       {"scripts/backup.sh:12:mysql -h db.internal", "scripts/backup.sh-13-echo done"}},
      {"a command line that grep -n found, logged in a JSON string",
       "tool_response",
       "{\"level\":\"info\",\"output\":\"scripts/backup.sh:12:mysql -u root -p" + pw +
           " appdb\\nscripts/backup.sh-13-echo done\"}",
       {pw},
       {"{\"level\":\"info\",\"output\":\"scripts/backup.sh:12:mysql -u root -p"}},
      {"a search's path with JSON's escaped slashes and colons",
       "tool_response",
       "{\"output\":\"ok\\nscripts\\/backup.sh\\u003a12\\u003amysql -u root -p" + pw +
           " appdb\\n\"}",
       {pw},
       {"scripts\\/backup.sh\\u003a12\\u003amysql -u root -p"}},
      {"a .pgpass line echo appends, held in a JSON string",
       "tool_response",
       "{\"command\":\"echo \\\"db1.internal:5432:appdb:app:" + pw +
           "\\\" >> ~/.pgpass\",\"exit\":0}",
       {pw},
       {"{\"command\":\"echo \\\"db1.internal:5432:appdb:app:", "\\\" >> ~/.pgpass\""}},
      {"a search's line first in a JSON member's value",
       "tool_response",
       "{\"level\":\"warn\",\"output\":\"ci/rotate:27:5:rabbitmqctl add_user ci " + pw + "\"}",
       {pw},
       {"{\"level\":\"warn\",\"output\":\"ci/rotate:27:5:rabbitmqctl add_user ci "}},
      {"nested shell and PowerShell quotes held in a JSON string",
       "tool_response",
       "{\"a\":\"su - app -c 'redis-cli -a '\\\\''" + pw +
           "'\\\\'' ping'\",\"b\":\"Set-Content run.ps1 \\\"podman login -u ci -p `\\\"" + pw2 +
           "`\\\" registry.example.com\\\"\"}",
       {pw, pw2},
       {"{\"a\":\"su - app -c 'redis-cli -a '", "registry.example.com"}},
      {"a command line a diff removes",
       "tool_response",
       "--- a/deploy.sh\n+++ b/deploy.sh\n@@ -3,2 +3,2 @@\n echo start\n-rabbitmqctl add_user "
       "svc " +
           pw + "\n+rabbitmqctl add_user svc \"$RABBIT_PW\"\n",
       {pw},
       {"@@ -3,2 +3,2 @@\n echo start\n-rabbitmqctl add_user svc ", "\"$RABBIT_PW\""}},
      {"JSON whose encoder escapes the equals sign and quotes (Gson)",
       "tool_response",
       "{\"script\":\"docker login --username ci --password\\u003d" + pw +
           " ghcr.io\",\"env\":\"x\\u003d\\u0027y\\u0027\"}",
       {pw},
       {"{\"script\":\"docker login --username ci --password\\u003d", " ghcr.io\""}},
      {"a quote written inside a single-quoted command",
       "command",
       "bash -c 'gpg --batch --passphrase '\\''" + pw + "'\\'' -d a.gpg'",
       {pw},
       {"bash -c 'gpg --batch --passphrase '", "'\\'' -d a.gpg'"}},
      {"PowerShell's backtick before the quotes of an argument",
       "command",
       "Set-Content run.ps1 \"podman login -u ci -p `\"" + pw + "`\" registry.example.com\"",
       {pw},
       {"Set-Content run.ps1 \"podman login -u ci -p `\""}},
      {"a .pgpass line echo appends",
       "command",
       "echo 'db1.internal:5432:appdb:app:" + pw + "' >> ~/.pgpass && chmod 600 ~/.pgpass",
       {pw},
       {"echo 'db1.internal:5432:appdb:app:", "' >> ~/.pgpass && chmod 600 ~/.pgpass"}},
      {"a .pgpass line echo appends after cd",
       "command",
       "cd /srv/app && echo 'db1.internal:5432:appdb:app:" + pw + "' >> ~/.pgpass",
       {pw},
       {"cd /srv/app && echo 'db1.internal:5432:appdb:app:", "' >> ~/.pgpass"}},
      {"a .pgpass line echo appends, first in a JSON member's value",
       "tool_response",
       "{\"output\":\"cd /srv/app && echo 'db1.internal:5432:appdb:app:" + pw + "' >> ~/.pgpass\"}",
       {pw},
       {"{\"output\":\"cd /srv/app && echo 'db1.internal:5432:appdb:app:", "' >> ~/.pgpass\"}"}},
      {"a .pgpass line echo appends, in a patch tool's new file",
       "tool_input",
       "{\"input\":\"*** Begin Patch\\n*** Add File: setup.sh\\n+#!/bin/sh\\n+echo "
       "'db1.internal:5432:appdb:app:" +
           pw + "' >> ~/.pgpass\\n*** End Patch\"}",
       {pw},
       {"+echo 'db1.internal:5432:appdb:app:", "' >> ~/.pgpass\\n*** End Patch\"}"}},
      {"a line printf pipes to tee",
       "command",
       "printf '%s\\n' '[smtp.example.com]:587 relay@example.com:" + pw +
           "' | sudo tee /etc/postfix/sasl_passwd",
       {pw},
       {"' | sudo tee /etc/postfix/sasl_passwd"}},
      {"a configuration PowerShell writes with its line breaks",
       "command",
       "Set-Content redis.conf \"replicaof mq1.internal 6379`nmasteruser app`nmasterauth " + pw +
           "`n\"",
       {pw},
       {"Set-Content redis.conf \"replicaof mq1.internal 6379`nmasteruser app`nmasterauth "}},
      {"a key block after a hunk cut short, in a JSON string",
       "tool_response",
       "{\"stdout\":\"@@ -297,7 +182,8 @@ def queue(self):\\n-        self.a = b(c)\\n+        "
       "self.d = e(f)\\n-----BEGIN RSA PRIVATE KEY-----\\n" +
           tok + tok + "\\n" + tok + "\\n-----END RSA PRIVATE KEY-----\\nfunc main() {}\"}",
       {"-----BEGIN RSA PRIVATE KEY-----", tok},
       {"+        self.d = e(f)\\n", "\\nfunc main() {}\"}"},
       "private-key"},
      // Developer content in the same wrappings arrives whole.
      {"lines that echo and PowerShell write of ordinary words",
       "command",
       "echo 'node_version: 20.11.1' >> build.env\nprintf '%s\\n' 'retries=3 timeout=30s' > "
       "app.conf\nWrite-Host \"Deploying `$svc to eu-west-1`nDone\"",
       {},
       {"echo 'node_version: 20.11.1' >> build.env", "'retries=3 timeout=30s' > app.conf",
        "Write-Host \"Deploying `$svc to eu-west-1`nDone\""}},
      {"search results, a diff and escaped JSON of ordinary code",
       "tool_response",
       "src/app.py:12:    timeout = 30\nsrc/app.py-13-    retries = 3\n@@ -1,2 +1,2 @@\n-x = "
       "1\n+x = 2\n{\"html\":\"\\u003cdiv class\\u003d\\u0027row\\u0027\\u003e\"}\n",
       {},
       {"src/app.py:12:    timeout = 30", "src/app.py-13-    retries = 3", "-x = 1\n+x = 2",
        "\\u003cdiv class\\u003d\\u0027row\\u0027\\u003e"}},
      {"a query's result whose columns name no credential",
       "tool_response",
       " id | token_type | last_login\n----+------------+------------\n  1 | Bearer     | "
       "2024-05-01\n",
       {},
       {"  1 | Bearer     | 2024-05-01"}},
      {"a box-drawn table whose columns name no credential",
       "tool_response",
       "\xE2\x94\x82 name \xE2\x94\x82 digest \xE2\x94\x82\n"
       "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\xA4\n"
       "\xE2\x94\x82 app \xE2\x94\x82 9f86d081884c7d659a2feaa0c55ad015 \xE2\x94\x82\n",
       {},
       {"9f86d081884c7d659a2feaa0c55ad015"}},
      {"a box-drawn table of names and their types",
       "prompt",
       "\xE2\x94\x82 field \xE2\x94\x82 password \xE2\x94\x82\n"
       "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\xA4\n"
       "\xE2\x94\x82 type \xE2\x94\x82 string \xE2\x94\x82\n",
       {},
       {"\xE2\x94\x82 type \xE2\x94\x82 string \xE2\x94\x82"}},
      {"a coloured log of commits",
       "tool_response",
       e + "[33m3f2a9c0e1b7d4e6fa0c1d2e3f4a5b6c7d8e9f0a1" + e + "[m fix the retry loop",
       {},
       {"3f2a9c0e1b7d4e6fa0c1d2e3f4a5b6c7d8e9f0a1", "fix the retry loop"}},
      {"escaped HTML and URLs",
       "tool_response",
       "<p>Tom &amp; Jerry&#39;s page: https://example.com/a%2Fb?q=x%20y&amp;page=2</p>",
       {},
       {"Tom &amp; Jerry&#39;s", "https://example.com/a%2Fb?q=x%20y&amp;page=2"}},
      {"a table of names and their types",
       "prompt",
       "| Field | Type |\n|---|---|\n| `password` | `string` |\n| `token` | `string` |",
       {},
       {"| `password` | `string` |", "| `token` | `string` |"}},
      {"a call's literal arguments that run a tool without a credential",
       "new_string",
       "exec.Command(\"sshpass\", \"-f\", \"/run/secrets/pw\", \"ssh\", \"db1\")\n"
       "fmt.Println(\"retrying\", \"db1\")",
       {},
       {"exec.Command(\"sshpass\", \"-f\", \"/run/secrets/pw\", \"ssh\", \"db1\")",
        "fmt.Println(\"retrying\", \"db1\")"}},
      {"an argument list of a tool without a credential",
       "new_string",
       "CMD [\"npm\", \"run\", \"start\", \"--port\", \"8080\"]\n"
       "\"*.ts\": [\"eslint\", \"--fix\", \"--max-warnings\", \"0\"]\n"
       "files: [\"dist\", \"-x\", \"README.md\"]",
       {},
       {"CMD [\"npm\", \"run\", \"start\", \"--port\", \"8080\"]",
        "[\"eslint\", \"--fix\", \"--max-warnings\", \"0\"]", "[\"dist\", \"-x\", \"README.md\"]"}},
      {"character data of prose",
       "new_string",
       "<description><![CDATA[Rotate the <b>token</b> & restart]]></description>",
       {},
       {"<description><![CDATA[Rotate the <b>token</b> & restart]]></description>"}},
      {"numbered lines of code",
       "tool_response",
       "     1\timport os\n     2\tTOKEN = os.environ[\"TOKEN\"]\n",
       {},
       {"import os", "TOKEN = os.environ[\"TOKEN\"]"}},
  };
  ExpectScrubbed(Daemon(), cases);
}

TEST(LongTokenTest, LengthNeverMakesARandomTokenSafe) {
  const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  const std::string stripe = "sk_live_" + Random(31, 99);
  const std::string stripe_short = "sk_live_" + Random(37, 24);
  const std::string atlassian =
      "ATATT3xFfGF0" + Random(32, 170, url) + "=" + Random(33, 8, "0123456789ABCDEF");
  const std::string minisign = "RWRTY0Iy" + Random(34, 204, b64);
  const std::string ya29 = Random(35, 160, url);
  const std::string long_random = Random(36, 300, b64);
  const std::string hex64 = Random(37, 64, "0123456789abcdef");
  const std::string id_dot_hex =
      "pat" + Random(38, 14, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789") + "." +
      Random(39, 64, "0123456789abcdef");
  std::vector<Case> cases = {
      {"a 107-character Stripe key in curl -u",
       "command",
       "curl https://api.stripe.com/v1/charges -u " + stripe + ":",
       {stripe},
       {"curl https://"}},
      {"an Atlassian API token",
       "prompt",
       "use " + atlassian + " for jira",
       {atlassian},
       {"for jira"}},
      {"a minisign secret key",
       "tool_response",
       "untrusted comment: minisign encrypted secret key\n" + minisign + "\n",
       {minisign},
       {"untrusted comment"}},
      {"a bare ya29 token", "prompt", "ya29." + ya29, {ya29}, {}},
      // A key that punctuation ends, as prose and markup write it.
      {"a Stripe key before a colon, a comma, a bracket and a full stop",
       "prompt",
       "live key " + stripe + ": rotate it; (" + stripe + "), " + stripe + ", or " + stripe + ".",
       {stripe},
       {"live key ", ": rotate it; (", "), ", ", or "}},
      {"a short Stripe key before punctuation",
       "prompt",
       "old key " + stripe_short + ": revoked. (" + stripe_short + ") " + stripe_short + ".",
       {stripe_short},
       {"old key ", ": revoked. (", ") "}},
      // Random text's capitals come in runs of two or three by chance.
      {"an Atlassian token whose capitals run long",
       "tool_response",
       "jira token "
       "ATATT3xFfGF0wm7rGIDEK_rKoFfaodt5vegmPaIjSLZITCA-v1JWAcNuyyXvGfwp7EdR1cSGYNFgBQME6-"
       "GPBwguOUe9Hl_vjPAYl68KzelkVTPKJK3tLuhSz0NFKiA0SIPS-a1oEEay5NCaTLXHYX4nc2zTNWjeqUP5ewJRMCx6"
       "YofTV8ZVFW=4DE84162 for the bot",
       {"GPBwguOUe9Hl_vjPAYl68KzelkVTPKJK3tLuhSz0NFKiA0SIPS"},
       {"jira token ", " for the bot"}},
      {"300 random characters",
       "tool_response",
       "blob " + long_random + " end",
       {long_random},
       {"blob ", " end"}},
      // An id and, after a dot, a hex secret: neither half alone looks like
      // a key, and the hex alone like a digest.
      {"an id.secret token as a file name and in prose",
       "tool_input",
       "/repo/keys/" + id_dot_hex + ".txt and " + id_dot_hex,
       {id_dot_hex, id_dot_hex.substr(18)},
       {"/repo/keys/", ".txt and "}},
      {"names and versions before a digest stay",
       "tool_response",
       "main." + hex64 + ".js README." + hex64 + " v1.2." + hex64 + " BuildCache." + hex64 +
           " ServiceWorkerMain." + hex64 + " getHTTPResponseForURL." + hex64,
       {},
       {"main." + hex64 + ".js", "README." + hex64, "v1.2." + hex64, "BuildCache." + hex64,
        "ServiceWorkerMain." + hex64, "getHTTPResponseForURL." + hex64}},
  };
  // Whatever runs of lower case and digits the id's draw happens to hold,
  // most draws go: a short draw can look like a name in camel case by
  // chance, and those stay (about one in seven).
  int caught = 0;
  for (std::uint32_t seed = 100; seed < 300; ++seed) {
    const std::string token =
        "pat" + Random(seed, 14, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789") +
        "." + Random(seed + 1000, 64, "0123456789abcdef");
    caught += ScrubAlone("tool_input", "/repo/keys/" + token + ".txt").find(token.substr(3, 14)) ==
              std::string::npos;
  }
  EXPECT_GE(caught, 160);
  for (std::size_t n : {86u, 120u, 161u, 250u, 1000u}) {
    SCOPED_TRACE(n);
    const std::string t = Random(40 + n, n, url);
    const std::string out = ScrubAlone("tool_response", "x " + t + " y");
    EXPECT_EQ(out.find(t.substr(0, 40)), std::string::npos) << out;
  }
  ExpectScrubbed(Daemon(), cases);
}

TEST(LongTokenTest, LongIdentifiersArriveWhole) {
  std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJg"
      "gg";
  png += Random(50, 300, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  const std::string ssh_rsa =
      "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABgQ" +
      Random(51, 500, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") +
      " dev@laptop";
  const std::vector<Case> cases = {
      {"a data URL of an image",
       "new_string",
       "<img src=\"data:image/png;base64," + png + "\">",
       {},
       {png}},
      {"an SSH RSA public key", "content", ssh_rsa, {}, {ssh_rsa}},
      {"a long kebab-case name",
       "tool_response",
       "generated-client-library-for-the-payments-service-internal-api-v2-2024-11-release-"
       "candidate-"
       "build-artifacts-and-docs",
       {},
       {"generated-client-library-for-the-payments-service-internal-api-v2-2024-11-release-"
        "candidate-build-artifacts-and-docs"}},
      {"a long camel-case name",
       "new_string",
       "AbstractSingletonProxyFactoryBeanWithTransactionalInterceptorAndRetryPolicyForOrderService"
       "ImplementationV2Test",
       {},
       {"AbstractSingletonProxyFactoryBeanWithTransactionalInterceptorAndRetryPolicyForOrderService"
        "ImplementationV2Test"}},
      {"an integrity hash",
       "tool_response",
       "integrity sha512-" +
           Random(52, 86, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") +
           "==",
       {},
       {"sha512-"}},
  };
  ExpectScrubbed(Daemon(), cases);
}

TEST(PublicMaterialTest, EveryKindIsKeptAndItsLookAlikesAreNot) {
  const auto guard = NewPublicMaterialDetector();
  for (const PublicKind& kind : PublicKinds()) {
    SCOPED_TRACE(kind.kind);
    for (std::string_view text : kind.kept) {
      EXPECT_FALSE(guard->Find(text).empty()) << text;
      EXPECT_EQ(ScrubAlone("tool_response", text), text);
    }
    for (std::string_view text : kind.not_kept) {
      EXPECT_TRUE(guard->Find(text).empty()) << text;
    }
  }
}

TEST(PublicMaterialTest, PublicMaterialInSessionsArrivesWhole) {
  const std::string cert =
      "-----BEGIN CERTIFICATE-----\n"
      "MIIDdzCCAl+gAwIBAgIEAgAAuTANBgkqhkiG9w0BAQUFADBaMQswCQYDVQQGEwJJ\n"
      "RTESMBAGA1UEChMJQmFsdGltb3JlMRMwEQYDVQQLEwpDeWJlclRydXN0MSIwIAYD\n"
      "VQQDExlCYWx0aW1vcmUgQ3liZXJUcnVzdCBSb290MB4XDTAwMDUxMjE4NDYwMFoX\n"
      "-----END CERTIFICATE-----";
  const std::string ed25519 =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
  const std::vector<Case> cases = {
      {"a certificate in openssl output",
       "tool_response",
       "$ cat ca.pem\n" + cert + "\n",
       {},
       {cert}},
      {"an ssh-ed25519 key in authorized_keys",
       "content",
       ed25519 + " alice@host\n",
       {},
       {ed25519}},
      {"a Dockerfile's ports",
       "content",
       "FROM node:20\nEXPOSE 1540 5194 28118\n",
       {},
       {"EXPOSE 1540 5194 28118"}},
      {"network ranges in terraform",
       "content",
       "cidr_blocks = [\"10.0.0.0/16\", \"172.16.0.0/12\", \"192.168.10.0/24\"]\n",
       {},
       {"10.0.0.0/16", "172.16.0.0/12", "192.168.10.0/24"}},
      {"payment object ids",
       "tool_response",
       "{\"id\": \"pi_3MtwBwLkdIwHu7ix28a3tqPa\", \"customer\": \"cus_NffrFeUfNV2Hib\", "
       "\"latest_charge\": \"ch_3MtwBwLkdIwHu7ix0snN0B15\"}",
       {},
       {"pi_3MtwBwLkdIwHu7ix28a3tqPa", "cus_NffrFeUfNV2Hib", "ch_3MtwBwLkdIwHu7ix0snN0B15"}},
      {"a gcloud command",
       "command",
       "gcloud auth print-access-token --format=json",
       {},
       {"print-access-token"}},
      {"nix store paths",
       "tool_response",
       "/nix/store/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2y4-hello-2.12.1/bin/hello",
       {},
       {"/nix/store/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2y4-hello-2.12.1/bin/hello"}},
      // Quoted sources apart by blanks, as adjacent literals are written.
      {"a content security policy's sources",
       "tool_response",
       "content-security-policy: default-src 'self'; script-src 'self' "
       "'nonce-0ZRoWK/4IhQVAj4yWJ63BB==' 'sha256-G/L7NllCHJThDyWtuQXsUFTa17DMeIxAfDqpilUplwI='",
       {},
       {"script-src 'self' 'nonce-0ZRoWK/4IhQVAj4yWJ63BB==' "
        "'sha256-G/L7NllCHJThDyWtuQXsUFTa17DMeIxAfDqpilUplwI='"}},
      {"ids an object store and a search index hand back",
       "tool_response",
       "{\"VersionId\": \"jeThRBea1Jim5_T1owINDkY9Lliv.HId\", \"_id\": \"x3Fh9KqZ2mWp7LbN4TcV\"}",
       {},
       {"jeThRBea1Jim5_T1owINDkY9Lliv.HId", "x3Fh9KqZ2mWp7LbN4TcV"}},
      {"builds tagged by a commit or a ULID after an image's name",
       "tool_response",
       "image: ghcr.io/acme/api:sha-13b912e\nIMAGE acme-api:deployment-01JBE58FW6ASX3PBMH5R079PZG",
       {},
       {"api:sha-13b912e", "acme-api:deployment-01JBE58FW6ASX3PBMH5R079PZG"}},
      {"a key glued to an api's name is no build's tag",
       "command",
       "export CFG=api:key-9f8e7d6c5b4a39281706f5e4d3c2b1a0",
       {"9f8e7d6c5b4a39281706f5e4d3c2b1a0"},
       {}},
      {"a private key block is no public material",
       "tool_response",
       "-----BEGIN OPENSSH PRIVATE "
       "KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
       "QyNTUxOQAAACBEZXZlbG9wZXJzIGFyZSBub3QgYWxsb3dlZCB0byBkbyB0aGlzIGF0IGFsbA\n"
       "-----END OPENSSH PRIVATE KEY-----",
       {"b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW"},
       {}},
  };
  ExpectScrubbed(Daemon(), cases);
}

// An id named as one (S3's VersionId) runs on over its dots up to the
// longest an id is, and no further: one just longer is judged as any value,
// and a long chain of dotted runs, each a run of its own, arrives whole.
TEST(PublicMaterialTest, NamedDottedIdsEndAtTheLongestAnIdIs) {
  // `n` bytes of dotted runs, ending in a letter.
  const auto dotted = [](std::size_t n) {
    std::string s;
    while (s.size() < n) s += "jeThRBea1Jim5_T1owINDkY9Lliv.HId.";
    s.resize(n - 1);
    if (s.back() == '.') s.replace(s.size() - 2, 2, "ab");
    return s + "Q";
  };
  std::string chain;
  for (int i = 0; i < 4000; ++i) chain += "Version=8.0.0.0=";
  const std::vector<test::ScrubCase> cases = {
      {"an id as long as the longest",
       "tool_response",
       "{\"VersionId\": \"" + dotted(100) + "\"}",
       {},
       {dotted(100)}},
      {"an id one byte longer",
       "tool_response",
       "{\"VersionId\": \"" + dotted(101) + "\"}",
       {"jeThRBea1Jim5_T1owINDkY9Lliv"},
       {}},
      {"a long chain of dotted runs", "tool_response", chain, {}, {chain}},
  };
  ExpectScrubbed(Daemon(), cases);
}

// A thread keeps its last judgements of names: each is the judgement of
// that name's own bytes, whatever was judged before it on the thread (names
// that share a kept place, differ by one byte, a case or a length, or are
// too long to keep).
TEST(CredentialNameTest, AKeptJudgementIsTheNamesOwn) {
  std::vector<std::string> names;
  for (std::string_view stem : {"password", "pass", "bypass", "api_key", "monkey", "token",
                                "page_token", "secret", "Secret", "pwd", "db_pwd", "value"}) {
    for (std::string_view head : {"", "DB_", "x", "client", "a_very_long_prefix_of_a_name_"}) {
      names.push_back(std::string(head) + std::string(stem));
      names.push_back(std::string(head) + std::string(stem) + "s");
    }
  }
  // Judged first on threads of their own, each with nothing kept.
  std::vector<CredentialName> fresh;
  for (const std::string& name : names) {
    CredentialName kind{};
    std::thread([&] { kind = KindOfCredentialName(name); }).join();
    fresh.push_back(kind);
  }
  // Then on this one, over and over in orders that make them meet.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::size_t at = round == 1 ? names.size() - 1 - k : (k * 7 + round) % names.size();
      EXPECT_EQ(KindOfCredentialName(names[at]), fresh[at]) << names[at];
    }
  }
}

// A table's rule with no line above it (a text that begins with one, a
// diff's removed rule) heads no table: the reader looks for no header
// before the text's first byte, and the rows below it are read as text.
TEST(PublicMaterialTest, ARuleThatBeginsTheTextHeadsNoTable) {
  // The text is the end of a longer buffer whose bytes before it hold a
  // header of ids: nothing of them is read.
  const std::string buffer = "\n id | name\n----+------\n  1 | abc\n";
  const std::string_view text = std::string_view(buffer).substr(buffer.find('-'));
  EXPECT_TRUE(NewPublicMaterialDetector()->Find(text).empty());
  for (std::string_view alone : {std::string_view("----+----\n 1 | abc\n"), std::string_view("-+-"),
                                 std::string_view("--+--+--\n")}) {
    SCOPED_TRACE(alone);
    EXPECT_EQ(ScrubAlone("tool_response", alone), alone);
  }
}

// Words of tool output around a credential, and ids tools print, arrive
// whole; the credential beside them still goes.
TEST(PublicMaterialTest, ToolWordsAndIdsStayAndTheSecretBesideThemGoes) {
  const std::vector<Case> cases = {
      {"a cmdlet's result given to a PowerShell variable",
       "command",
       "$securePwd = ConvertTo-SecureString $env:DB_PASSWORD -AsPlainText -Force\n"
       "$password = Read-Host -AsSecureString\n$env:API_TOKEN = Get-Secret -Name Api "
       "-AsPlainText",
       {},
       {"$securePwd = ConvertTo-SecureString $env:DB_PASSWORD -AsPlainText -Force",
        "$password = Read-Host -AsSecureString", "$env:API_TOKEN = Get-Secret -Name Api"}},
      {"the literal a cmdlet converts still goes, its words stay",
       "command",
       "$pw = ConvertTo-SecureString -String \"Pq7rT9mZ2x!Lk\" -AsPlainText -Force",
       {"Pq7rT9mZ2x!Lk"},
       {"$pw = ConvertTo-SecureString -String \"", "\" -AsPlainText -Force"}},
      {"a literal given to a PowerShell variable still goes",
       "command",
       "$Password = 'Velvet4990.uDWgXk' | ConvertTo-SecureString -AsPlainText -Force",
       {"Velvet4990.uDWgXk"},
       {"| ConvertTo-SecureString -AsPlainText -Force"}},
      {"a password flag's cmdlet subexpression",
       "command",
       "New-LocalUser -Name bob -Password (ConvertTo-SecureString 'Pq7rT9mZ2x!Lk' -AsPlainText)",
       {"Pq7rT9mZ2x!Lk"},
       {"-Password (ConvertTo-SecureString '"}},
      {"a cmdlet-shaped password outside PowerShell still goes",
       "content",
       "password: Get-Lucky7x\n",
       {"Get-Lucky7x"},
       {}},
      {"the working directory under its shell name",
       "tool_response",
       "{\"pwd\": \"/home/user/project\", \"PWD\": \"~/src/tolvin-agent/build\"}\npwd: "
       "/srv/app/releases/current",
       {},
       {"/home/user/project", "~/src/tolvin-agent/build", "/srv/app/releases/current"}},
      {"a path under a password's name, or a random one under pwd, still goes",
       "tool_response",
       "{\"password\": \"/home/user/project\", \"db_pwd\": \"/srv/app/x\", \"pwd\": "
       "\"/Xk29fLq0pzAbQ7/Zr8Kw2mNpQ4xYt\"}",
       {"/home/user/project", "/srv/app/x", "Xk29fLq0pzAbQ7"},
       {}},
      {"labels after an id in a broker's listing",
       "tool_response",
       "Topic: orders\tTopicId: ifjwpUbsKwlBo4RRzqcRWI\tPartitionCount: 2\n"
       "ClusterId:              zXSQfBHJbJnjU8TFqzio3H\nLeaderId:               1\n",
       {},
       {"TopicId: ifjwpUbsKwlBo4RRzqcRWI\tPartitionCount: 2", "zXSQfBHJbJnjU8TFqzio3H\nLeaderId:"}},
      {"ULIDs of a time series database's blocks beside sizes",
       "tool_response",
       "01JQKQJGZ179V973MWK5AK28Q7  1765644730750  2h0m0s  9499239  5MiB975KiB\n"
       "01JTQ43SRZADZ4PPDWPJE6JXQV  1766646204437  2h0m0s  5544173  30MiB486KiB",
       {},
       {"5MiB975KiB\n01JTQ43SRZADZ4PPDWPJE6JXQV"}},
      {"a package database's detached signature",
       "tool_response",
       "%PGPSIG%\niQIzBAABCAAdFiEEhs/8IOb5yOfxBfmxSd7dt2rl0ukFAmdVGL0ACgkQSd7dt2rl0unQbxAAo3JcF"
       "SAqIygTBjDWBRPhl0cOrgzhI8PpP5Js0PxxYoq4Ag5Q+2/Gi1oV\n",
       {},
       {"iQIzBAABCAAdFiEEhs/"
        "8IOb5yOfxBfmxSd7dt2rl0ukFAmdVGL0ACgkQSd7dt2rl0unQbxAAo3JcFSAqIygTBjDWBRP"
        "hl0cOrgzhI8PpP5Js0PxxYoq4Ag5Q+2/Gi1oV"}},
      {"a signature's verdict names the key's fingerprint",
       "tool_response",
       "Good \"git\" signature with ED25519 key "
       "SHA256:J+jR5vMO3HBdO+rfoZw0CedEN7YUxqcTJcKdJyyIaA9",
       {},
       {"SHA256:J+jR5vMO3HBdO+rfoZw0CedEN7YUxqcTJcKdJyyIaA9"}},
      {"a private key's digest is no fingerprint",
       "tool_response",
       "private key SHA256:J+jR5vMO3HBdO+rfoZw0CedEN7YUxqcTJcKdJyyIaA9",
       {"J+jR5vMO3HBdO+rfoZw0CedEN7YUxqcTJcKdJyyIaA9"},
       {}},
      {"a build action's key is its digest",
       "tool_response",
       "  Mnemonic: CppCompile\n  ActionKey: "
       "0b052d17e1543bed37bb9a129ceb74b97275b4b19e319fce771deebf89042ed4\n",
       {},
       {"0b052d17e1543bed37bb9a129ceb74b97275b4b19e319fce771deebf89042ed4"}},
      {"a memory map's device numbers and a certificate's labels",
       "tool_response",
       "5ffb3e330e6b000-5ffb3e330bbf000 r-xp 00002000 fd:01 3673893   /usr/bin/python3.12\n"
       "Subject Public Key Algorithm: 2048-bit RSA key",
       {},
       {"fd:01 3673893", "Subject Public Key Algorithm: 2048-bit"}},
      {"a phone number after a label still goes",
       "prompt",
       "Tel:0151 2345678, Mobil: 0151 2345679",
       {"2345678", "2345679"},
       {}},
      {"a request's idempotency token",
       "tool_response",
       "{\"EventId\": \"x\", \"ClientRequestToken\": "
       "\"Console-CreateStack-841ac39c-d4db-442e-8f89-19fce771deeb\"}",
       {},
       {"Console-CreateStack-841ac39c-d4db-442e-8f89-19fce771deeb"}},
      {"an access token beside it still goes",
       "tool_response",
       "{\"ClientRequestToken\": \"Console-CreateStack-1\", \"access_token\": "
       "\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"}",
       {"Zq8Lk2Mx9Pw4Rt7Ys1Nb"},
       {"Console-CreateStack-1"}},
      {"a drawn password that begins with a credential word's letters still goes",
       "content",
       "Environment=PORT=8080 ADMIN_PASSWD=Pwdf703_nD7\nDB_PASS=pwd_file",
       {"Pwdf703_nD7"},
       {"DB_PASS=pwd_file"}},
      {"an Airtable token in a path still goes",
       "tool_response",
       "/home/dev/repo/"
       "patwgy9VvyPBwJtkf.cd048d65457ae832bbb84305545827ea5fe309efb7b35a4ac321058d17a9b7f0/x",
       {"patwgy9VvyPBwJtkf"},
       {"/home/dev/repo/"}},
      {"a token git diff --word-diff changed goes whole",
       "command",
       "@@ -2 +2 @@\nNPM_TOKEN=[-hqLLLauUhuab-]{+npm_hqLLLauUhuaby3VTwMJGhoLDMTggya5kgvwL+}\n"
       "DB_PASSWORD=[-Velvet4990.uDWgXk-]{+${DB_PASSWORD}+}",
       {"npm_hqLLLauUhuaby3VTwMJGhoLDMTggya5kgvwL", "Velvet4990.uDWgXk"},
       {"@@ -2 +2 @@\nNPM_TOKEN="}},
      {"a setting git diff --word-diff changed stays",
       "command",
       "LOG_LEVEL=[-info-]{+debug+}\nDB_PASSWORD=[-${DB_PASSWORD}-]{+${DB_PASS}+}",
       {},
       {"LOG_LEVEL=[-info-]{+debug+}", "DB_PASSWORD=[-${DB_PASSWORD}-]{+${DB_PASS}+}"}},
      {"an api key of the same shape still goes",
       "content",
       "api_key: 0b052d17e1543bed37bb9a129ceb74b97275b4b19e319fce771deebf89042ed4\n",
       {"0b052d17e1543bed37bb9a129ceb74b97275b4b19e319fce771deebf89042ed4"},
       {}},
  };
  ExpectScrubbed(Daemon(), cases);
}

// A name numbered or versioned among several ("password2", "DB_PASSWORD_2",
// "api_key_v2") is judged by its words; a YAML anchor or the core string tag
// before a value is none of it, and a custom tag or an alias makes the value
// a reference.
TEST(CredentialNameTest, NumberedNamesAndYamlNodePropertiesTakeTheirValues) {
  const std::vector<Case> cases = {
      {"numbered and versioned names",
       "content",
       "password2 = \"Num8ered!pw\"\nDB_PASSWORD_2=Sec0nd!db.pw\nsecret1: Fir5t!secret9\n"
       "api_key_v2: 9Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\n",
       {"Num8ered!pw", "Sec0nd!db.pw", "Fir5t!secret9", "9Kq3Vx2Lm9Pw4Rt7Ys1Nb6V"},
       {"password2 = ", "DB_PASSWORD", "secret1: "}},
      {"numbers that are no index of a credential stay",
       "content",
       "sha256: 3f2a9c1e\nx509: enabled\npassword_min_length_8: 12\nkey2=value2\n"
       "password2: ${DB_PASSWORD_2}\n",
       {},
       {"sha256: 3f2a9c1e", "x509: enabled", "password_min_length_8: 12", "key2=value2",
        "${DB_PASSWORD_2}"}},
      {"an anchor or a string tag before the value",
       "content",
       "db:\n  admin_password: &adminpw Anch0r!value9\n  password: !!str Tagg3d!pw7\n"
       "  replica_password: *adminpw\n",
       {"Anch0r!value9", "Tagg3d!pw7"},
       {"*adminpw", "!!str"}},
      {"a template parameter's default, in YAML and in JSON",
       "content",
       "Parameters:\n  DBPassword:\n    NoEcho: true\n    Type: String\n"
       "    MinLength: 8\n    Default: Cfn!param9x\n  InstanceType:\n    Type: String\n"
       "    Default: t3.micro\n"
       "{\"Parameters\": {\"AdminPassword\": {\"NoEcho\": \"true\", \"Type\": \"String\", "
       "\"Default\": \"Cfn!json7Q\"}}}",
       {"Cfn!param9x", "Cfn!json7Q"},
       {"Default: t3.micro", "NoEcho: true"}},
      {"defaults that are no credential's stay",
       "content",
       "Parameters:\n  DBPasswordLength:\n    Type: Number\n    Default: 16\n"
       "  DBPassword:\n    Type: String\n    Default: '{{resolve:ssm-secure:/app/db/pw}}'\n"
       "  Environment:\n    Default: production\n",
       {},
       {"Default: 16", "{{resolve:ssm-secure:/app/db/pw}}", "Default: production"}},
      {"a custom tag makes the value a reference",
       "content",
       "MasterUserPassword: !Ref DbPassword\nPassword: !Sub '{{resolve:ssm-secure:/db/pw}}'\n",
       {},
       {"!Ref DbPassword", "{{resolve:ssm-secure:/db/pw}}"}},
  };
  ExpectScrubbed(Daemon(), cases);
}

// Names that say "token" by a tool's own word (a personal access token's
// abbreviation, a password manager's session, an Erlang node's cookie) and
// CouchDB's section of admins: drawn values go, references and settings stay.
TEST(CredentialNameTest, ToolsOwnWordsForATokenTakeTheirValues) {
  const std::vector<Case> cases = {
      {"a personal access token after the name of what it opens",
       "command",
       "export AZURE_DEVOPS_EXT_PAT=2f6ec0b02b8e64896a411f14b9b0ef9b\n"
       "docker run -e CR_PAT=c9bce4850bbd0e7cb3593871c15d694c1957f8db app",
       {"2f6ec0b02b8e64896a411f14b9b0ef9b", "c9bce4850bbd0e7cb3593871c15d694c1957f8db"},
       {"AZURE_DEVOPS_EXT_PAT=", "CR_PAT="}},
      {"a reference or a count under such a name stays",
       "command",
       "export GITHUB_PAT=\"$(gh auth token)\"\npat_count=12\nspat=3",
       {},
       {"$(gh auth token)", "pat_count=12", "spat=3"}},
      {"a password manager's session",
       "content",
       "env:\n  BW_SESSION: f044c032-6655-b9f0-0aad-acf037d7d190\n"
       "OP_SESSION_my=8299ed6e-811c-8fa7-7124-c205cd625a7f",
       {"f044c032-6655-b9f0-0aad-acf037d7d190", "8299ed6e-811c-8fa7-7124-c205cd625a7f"},
       {"BW_SESSION:", "OP_SESSION_my="}},
      {"Honeycomb's key in its header",
       "command",
       "curl https://api.honeycomb.io/1/auth -H 'X-Honeycomb-Team: Kq7Zx2Vb9Tm4Wn8Rp3Hj5d'",
       {"Kq7Zx2Vb9Tm4Wn8Rp3Hj5d"},
       {"X-Honeycomb-Team: "}},
      {"a session read from the tool stays",
       "command",
       "export BW_SESSION=\"$(bw unlock --raw)\"",
       {},
       {"$(bw unlock --raw)"}},
      {"an Erlang node's cookie",
       "content",
       "RABBITMQ_ERLANG_COOKIE=QWERTYUIOPASDFGHJKLZ\nRELEASE_COOKIE=Rc8kLm2Xq9",
       {"QWERTYUIOPASDFGHJKLZ", "Rc8kLm2Xq9"},
       {"RABBITMQ_ERLANG_COOKIE=", "RELEASE_COOKIE="}},
      {"an Erlang node's cookie in a chart's values, in camel case",
       "content",
       "rabbitmq:\n  auth:\n    username: user\n    erlangCookie: ZXCVBNMASDFGHJKLQWER\n"
       "    existingErlangSecret: \"\"\n",
       {"ZXCVBNMASDFGHJKLQWER"},
       {"erlangCookie: ", "username: user"}},
      {"a chart's cookie taken from a secret stays",
       "content",
       "auth:\n  erlangCookie: \"{{ .Values.cookie }}\"\n  releaseCookie: ${RELEASE_COOKIE}\n",
       {},
       {"{{ .Values.cookie }}", "${RELEASE_COOKIE}"}},
      {"a session cookie's name stays with its setting",
       "content",
       "SESSION_COOKIE=secure\ncookie=strict",
       {},
       {"SESSION_COOKIE=secure", "cookie=strict"}},
      {"a token drawn from letters of one case",
       "content",
       "ACCESS_TOKEN=qwhzkdmfjtprxbnvlc\nauth_token: QWHZKDMFJTPRXBNVLCGS\n"
       "{\"api_key\": \"k7xq2zvb9tmw4npr8hjd\"}",
       {"qwhzkdmfjtprxbnvlc", "QWHZKDMFJTPRXBNVLCGS", "k7xq2zvb9tmw4npr8hjd"},
       {"ACCESS_TOKEN=", "auth_token: "}},
      {"placeholders and names of one case stay",
       "content",
       "ACCESS_TOKEN=changemeplease\nAPI_KEY=yourapikeyhere\nAUTH_TOKEN=REPLACEWITHYOURTOKEN\n"
       "token: xxxxxxxxxxxxxxxxxxxx\nsession_token_field: accesstokenvalue\n",
       {},
       {"changemeplease", "yourapikeyhere", "REPLACEWITHYOURTOKEN", "xxxxxxxxxxxxxxxxxxxx",
        "accesstokenvalue"}},
      {"CouchDB's admins",
       "content",
       "[admins]\nadmin = Hx7!kQ9zLm2\n",
       {"Hx7!kQ9zLm2"},
       {"[admins]"}},
      {"CouchDB's admins by reference",
       "content",
       "[admins]\nadmin = ${COUCHDB_PASSWORD}\n",
       {},
       {"${COUCHDB_PASSWORD}"}},
  };
  ExpectScrubbed(Daemon(), cases);
}

TEST(CredentialNameTest, OneLexiconForEveryForm) {
  struct NameCase {
    std::string_view name;
    CredentialName kind;
  };
  const NameCase cases[] = {
      {"password", CredentialName::kPassword},
      {"DB_PASSWORD", CredentialName::kPassword},
      // Redis's AUTH string, as Memorystore hands it out: named by what it is held as.
      {"authString", CredentialName::kToken},
      {"auth_string", CredentialName::kToken},
      {"format_string", CredentialName::kNone},
      {"passwd", CredentialName::kPassword},
      {"pwd", CredentialName::kNone},
      {"db_pwd", CredentialName::kPassword},
      {"client_secret", CredentialName::kPassword},
      {"clientSecret", CredentialName::kPassword},
      {"access_token", CredentialName::kToken},
      {"refresh_token", CredentialName::kToken},
      {"id_token", CredentialName::kToken},
      {"SessionToken", CredentialName::kToken},
      {"api_key", CredentialName::kToken},
      {"x-api-key", CredentialName::kToken},
      {"private_key", CredentialName::kToken},
      {"masterKey", CredentialName::kToken},
      {"signing_key", CredentialName::kToken},
      {"secretKey", CredentialName::kPassword},
      {"ENCRYPTION_KEY", CredentialName::kPassword},
      {"ldap_default_authtok", CredentialName::kPassword},
      {"primary_key", CredentialName::kNone},
      {"page_token", CredentialName::kNone},
      {"nextPageToken", CredentialName::kNone},
      {"userPublicKey", CredentialName::kNone},
      {"githubAuthToken", CredentialName::kToken},
      {"authString", CredentialName::kToken},
      {"BUNDLE_GEMS__CONTRIBSYS__COM", CredentialName::kPassword},
      {"BUNDLE_LOCAL__RACK", CredentialName::kNone},
      {"BUNDLE_PATH", CredentialName::kNone},
      {"BUNDLE_BUILD__NOKOGIRI", CredentialName::kNone},
      {"signing_salt", CredentialName::kPassword},
      {"encryption_salt", CredentialName::kPassword},
      {"password_salt", CredentialName::kNone},
      {"auth_string", CredentialName::kToken},
      {"query_string", CredentialName::kNone},
      {"bypass", CredentialName::kNone},
      {"token_type", CredentialName::kNone},
      // A last word of how the value is held or what it seeds.
      {"secret_key_base", CredentialName::kPassword},
      {"secretKeyBase", CredentialName::kPassword},
      {"api_key_b64", CredentialName::kToken},
      {"AUTH_TOKEN_VALUE", CredentialName::kToken},
      {"database_value", CredentialName::kNone},
      {"cache_key_base", CredentialName::kNone},
      {"base", CredentialName::kNone},
      {"DB_PW", CredentialName::kPassword},
      {"LDAP_BIND_PW", CredentialName::kPassword},
      {"bindPw", CredentialName::kPassword},
      {"ROOTPW", CredentialName::kPassword},
      {"pw", CredentialName::kNone},
      {"npw", CredentialName::kNone},
      {"NKEY_SEED", CredentialName::kToken},
      {"totpSeed", CredentialName::kToken},
      {"wallet-seed", CredentialName::kToken},
      {"random_seed", CredentialName::kNone},
      {"seed", CredentialName::kNone},
      {"secret_id", CredentialName::kToken},
      {"SecretID", CredentialName::kToken},
      {"secret_id_accessor", CredentialName::kNone},
      {"client_id", CredentialName::kNone},
      {"DB_PSWD", CredentialName::kPassword},
      {"db_senha", CredentialName::kPassword},
      {"smtpPasswort", CredentialName::kPassword},
      {"mot_de_passe", CredentialName::kPassword},
      {"WACHTWOORD", CredentialName::kPassword},
      {"pass_word", CredentialName::kPassword},
      {"pass-phrase", CredentialName::kPassword},
      {"kata_sandi", CredentialName::kPassword},
      {"keyword", CredentialName::kNone},
      {"crossword", CredentialName::kNone},
      {"catchphrase", CredentialName::kNone},
      {"sandi", CredentialName::kNone},
      {"impasse", CredentialName::kNone},
      // A personal access token after what it opens; "pat" alone or in a word is none.
      {"GITHUB_PAT", CredentialName::kToken},
      {"AZURE_DEVOPS_EXT_PAT", CredentialName::kToken},
      {"gitlab-pat", CredentialName::kToken},
      {"pat", CredentialName::kNone},
      {"spat", CredentialName::kNone},
      {"pat_count", CredentialName::kNone},
      // Sessions and host tokens whose credential word stands first.
      {"BW_SESSION", CredentialName::kToken},
      {"OP_SESSION_my", CredentialName::kToken},
      {"TF_TOKEN_app_terraform_io", CredentialName::kToken},
      {"OP_SESSION_", CredentialName::kNone},
      {"session", CredentialName::kNone},
      {"X-Honeycomb-Team", CredentialName::kToken},
      {"team", CredentialName::kNone},
      {"x-team", CredentialName::kNone},
      {"user_session", CredentialName::kNone},
      // The cookie Erlang nodes share.
      {"RABBITMQ_ERLANG_COOKIE", CredentialName::kPassword},
      {"RELEASE_COOKIE", CredentialName::kPassword},
      {"session_cookie", CredentialName::kNone},
      {"cookie", CredentialName::kNone},
      // A pre-shared key, in any spelling.
      {"wpa2-pre-shared-key", CredentialName::kPassword},
      {"preSharedKey", CredentialName::kPassword},
      {"PRESHAREDKEY", CredentialName::kPassword},
      {"shared_key", CredentialName::kPassword},
      {"sharedAccessKey", CredentialName::kToken},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(KindOfCredentialName(c.name), c.kind) << c.name;
  }
}

}  // namespace
}  // namespace tolvin::redact
