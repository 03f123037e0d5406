// Corpus kinds of secrets in places no other kinds file writes, each a
// class of places rather than one line: a credential as the value of a host
// or an account inside an object or a section that names credentials; the
// percent literals of Ruby and the long strings of Lua and Perl; the
// configuration of IRC bouncers, chat and mail clients; PINs, passcodes and
// one-time-password seeds after the words and flags that name them; values
// split by a properties file's continuation; configuration languages (HOCON, EDN, Nix, Dhall, CUE,
// Jsonnet, Pkl); the setters of many languages and of Windows, Dockerfiles,
// units, crontabs and shells; the flags of HTTP, database and remote
// administration clients; CI files; tokens in URL queries, cookies and
// proxy headers; protocol transcripts; calls that take a password at a
// place of their own; the dotfiles of developer tools; and keys of
// providers by their published prefixes. Every field is drawn from
// the generator, and most kinds are written in more than one way.
#include <string_view>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// These are the 32 symbols of RFC 4648 base32, which leaves out 0, 1, 8 and 9. A seed drawn from
// them decodes as a real authenticator key would; one holding a 0 or a 9 would be rejected by a
// strict decoder.
constexpr std::string_view kS5Base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kS5Lower = "abcdefghijklmnopqrstuvwxyz0123456789";

// Adds the fields that many kinds share to the drawing helpers of Drawn. A second call to a method
// here draws again and does not return the earlier value, so a value that must appear twice, once
// in the text and once as the secret, has to be kept in a local first.
class S5 : public Drawn {
 public:
  using Drawn::Drawn;
  // A password that needs no quoting or escaping in any of the places here.
  std::string Plain() { return Password("_-."); }
  // Joins one of eight prefixes to three letters, as in "svc_" and "kqm" giving "svc_kqm". The
  // alphabet has 22 letters, without i, j, l and o, so there are 8 * 22^3 = 85184 names. None
  // holds a character that the formats below use as a separator, such as a colon, slash, percent
  // sign or space.
  std::string User() {
    return One({"deploy", "svc_", "ci-", "admin", "app", "ops", "backup", "build"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  std::string Host() {
    return One({"db", "cache", "mq", "api", "ci", "vault", "files", "ldap", "git", "repo"}) +
           Digits(1 + Below(2)) + "." + One({"internal", "corp.example.com", "prod.local"});
  }
  // A token as services generate them: letters and digits.
  std::string Token(std::size_t n) { return Alnum(n); }
  // A PIN or a passcode: digits only, long enough that it is not met by
  // chance elsewhere in a record.
  std::string Pin() { return From("123456789", 1) + Digits(5 + Below(3)); }
  // An environment variable's name that says it holds a credential.
  std::string EnvName() {
    // Seven prefixes and seven endings give 49 names, for example "SMTP_" and "AUTH_TOKEN" as
    // "SMTP_AUTH_TOKEN". The ending is what names the credential, so a new ending should still be
    // such a word; a prefix may be neutral.
    return One({"DB_", "API_", "APP_", "SMTP_", "REDIS_", "DEPLOY_", "REGISTRY_"}) +
           One({"PASSWORD", "TOKEN", "SECRET", "KEY", "PASS", "AUTH_TOKEN", "SECRET_KEY"});
  }
};

// Pairs a sample with the credential written in it. The secret has to occur in the text character
// for character, in the form the text uses: where a format encodes the password, the encoded form
// is passed, and where quotes or a scheme word surround it, they stay out. Both parameters are
// strings, so arguments in the wrong order still compile.
WrittenSecret S5W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

// Returns the table of kinds, each a name and a function that turns a Draw into one written
// secret. The names share the prefix "sec5:" and differ after it; a new entry should keep to that,
// so that a name still points at one kind.
const std::vector<ExtraSecretKind>& Sec5SecretKinds() {
  // The table is built on the first call, under the language's guarantee that a local static is
  // initialized once even with several threads. It lives on the heap and is not deleted, so the
  // returned reference stays valid until the process ends, even while other static objects are
  // being destroyed.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // A credential as the value of a host inside a credential-named object -----
      {"sec5:composer-host-map",
       [](const Draw& d) {
         // The functions capture nothing and build their own S5 from the Draw they are given, so
         // they keep no state of their own between samples. The main secret is mostly drawn here,
         // before the form is chosen, and then used both in the text and as the recorded value.
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string host = f.One({"repo.packagist.com", "gitlab.corp.example.com",
                                         "satis.example.org", "packages.internal"});
         // Below(6) yields 0 to 5, and default takes the last number. Count and labels have to
         // change together: with a new case 5 and the count still 6, default would no longer be
         // reached, and with a count of 7 but no new label, default would be drawn twice as often.
         switch (f.Below(6)) {
           case 0:
             return S5W("{\n    \"bearer\": {\n        \"" + host + "\": \"" + pw + "\"\n    }\n}",
                        pw);
           case 1:
             return S5W("{\"gitlab-token\": {\"" + host + "\": \"" + pw + "\"}}", pw);
           case 2:
             // The JSON stands inside single quotes, so the shell passes its double quotes through
             // unchanged. This holds because Plain draws no apostrophe; one in the password would
             // end the shell string early.
             return S5W("export COMPOSER_AUTH='{\"bearer\":{\"" + host + "\":\"" + pw + "\"}}'",
                        pw);
           case 3:
             // Unlike the other forms, the host here maps to an object with the account and the
             // password as named members. The account is drawn as well but is not part of the
             // recorded secret.
             return S5W("{\n  \"http-basic\": {\n    \"" + host + "\": {\"username\": \"" +
                            f.User() + "\", \"password\": \"" + pw + "\"}\n  }\n}",
                        pw);
           case 4:
             return S5W("{\n  \"gitlab-oauth\": {\n    \"" + host + "\": \"" + pw + "\"\n  }\n}",
                        pw);
           default:
             // The consumer key is an 18-character token of its own, placed before the secret. The
             // recorded value is the consumer secret alone, so the text holds a second random
             // string that the sample does not claim.
             return S5W("{\"bitbucket-oauth\": {\"bitbucket.org\": {\"consumer-key\": \"" +
                            f.Token(18) + "\", \"consumer-secret\": \"" + pw + "\"}}}",
                        pw);
         }
       }},
      {"sec5:credential-section-members",
       [](const Draw& d) {
         // An INI or TOML section that names what it holds: its keys are
         // accounts or hosts, and each value is a password.
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string user = f.User();
         switch (f.Below(5)) {
           case 0:
             // In this form the line reads account, equals sign, password, comma, role. Nothing on
             // the line itself says password; the "[users]" heading three lines below the top
             // does. The secret ends before the comma, and "admin" after it is a role.
             return S5W("[main]\nsecurityManager.realms = $iniRealm\n\n[users]\n" + user + " = " +
                            pw + ", admin\n\n[roles]\nadmin = *",
                        pw);
           case 1:
             return S5W("[credentials]\n" + f.Host() + " = " + pw + "\n", pw);
           case 2:
             return S5W("[passwords]\n" + user + " = \"" + pw + "\"\n", pw);
           case 3:
             // The host is quoted because TOML reads a dot in a bare key as nesting: db4.internal
             // without quotes would be a table db4 with a member internal. The same quoting is
             // absent in the INI form above, where dots have no such meaning.
             return S5W("[registries.credentials]\n\"" + f.Host() + "\" = \"" + pw + "\"", pw);
           default:
             return S5W("[auth]\n" + user + " = " + pw + "\n", pw);
         }
       }},
      // Ruby's percent literals, Lua's long strings, Perl's quote operators ------
      {"sec5:percent-literals",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             // Ruby ends a percent literal at the bracket that pairs with its opening one, here a
             // closing parenthesis. The password may hold none of the brackets used in this kind,
             // or the literal would end inside it and the recorded secret would no longer be its
             // whole content.
             return S5W("config.api_key = %q(" + pw + ")", pw);
           case 1:
             return S5W("  password: %Q{" + pw + "},", pw);
           case 2:
             return S5W("ENV['DB_PASSWORD'] ||= %q[" + pw + "]", pw);
           case 3:
             // The method call follows the closing bracket directly, so the secret is bounded by
             // "]" and not by a space or a line end.
             return S5W("api_secret = %Q[" + pw + "].freeze", pw);
           case 4:
             return S5W("config.smtp_password = %q{" + pw + "}", pw);
           default:
             // The angle brackets delimit the literal, and the closing brace after the space
             // belongs to the surrounding hash.
             return S5W("smtp_settings = { user_name: 'mailer', password: %q<" + pw + "> }", pw);
         }
       }},
      {"sec5:long-bracket-strings",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             // A Lua long string takes its content raw: backslashes are not escapes in it, and it
             // ends at the first pair of closing brackets.
             return S5W("local password = [[" + pw + "]]", pw);
           case 1:
             // The number of equals signs must be the same on both sides, two here. Such a string
             // may contain "]]" without ending, so the closing mark has to be matched by its level
             // and not just by its brackets.
             return S5W("config.api_token = [==[" + pw + "]==]", pw);
           case 2:
             return S5W("my $password = q{" + pw + "};", pw);
           case 3:
             return S5W("my %cfg = (user => 'app', password => qq(" + pw + "));", pw);
           default:
             // Tcl takes a braced word literally, without substitution, and separates the name
             // from the value by a space alone, so there is no equals sign to go by.
             return S5W("set api_key {" + pw + "}", pw);
         }
       }},
      // Chat, IRC and mail clients -------------------------------------------------
      {"sec5:irc-bouncer",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string net = f.One({"libera", "oftc", "hackint", "corpnet"});
         switch (f.Below(4)) {
           case 0:
             // The server line holds host, port and password by position; the plus sign before the
             // port asks for TLS. The password has no name of its own here: it is simply the third
             // field after "Server =". The network name is drawn once because it appears in both
             // the heading and the host.
             return S5W("<User " + f.User() + ">\n  <Network " + net + ">\n    Server = irc." +
                            net + ".chat +6697 " + pw + "\n  </Network>\n</User>",
                        pw);
           case 1:
             // The key of a channel is what one needs to join it, so the general word "Key" names
             // a password here because of the enclosing Chan section.
             return S5W("  <Chan #ops>\n    Key = " + pw + "\n  </Chan>", pw);
           case 2:
             return S5W("/msg *sasl Set " + f.User() + " " + pw, pw);
           default:
             return S5W("/znc AddServer irc." + net + ".chat +6697 " + pw, pw);
         }
       }},
      {"sec5:irc-clients",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string net = f.One({"libera", "oftc", "hackint"});
         switch (f.Below(5)) {
           case 0:
             // The config nests the password among address, port and TLS setting, with each member
             // ended by a semicolon. The secret stops before the closing quote, and the quoted
             // port and "yes" beside it are ordinary values.
             return S5W("servers = (\n  {\n    address = \"irc." + net +
                            ".chat\";\n    chatnet = \"" + net +
                            "\";\n    port = \"6697\";\n    password = \"" + pw +
                            "\";\n    use_tls = \"yes\";\n  }\n);",
                        pw);
           case 1:
             return S5W(
                 "    sasl_username = \"" + f.User() + "\";\n    sasl_password = \"" + pw + "\";",
                 pw);
           case 2:
             return S5W("/secure set " + net + "_password " + pw, pw);
           case 3:
             return S5W("/set irc.server." + net + ".sasl_password \"" + pw + "\"", pw);
           default:
             // The first member has a name that suggests a credential, but its value is just
             // "off". The secret is on the next line, under a key made from the network, for
             // example "oftc_password".
             return S5W("[data]\n__passphrase__ = off\n" + net + "_password = \"" + pw + "\"", pw);
         }
       }},
      {"sec5:mail-client-secrets",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S5W("set imap_pass = \"" + pw + "\"", pw);
           case 1:
             return S5W("set smtp_pass='" + pw + "'", pw);
           case 2:
             // These settings are written as a word, a space and a value, without an equals sign.
             // The password runs to the end of its line, and the SSLType line after it must not be
             // taken as part of it.
             return S5W("IMAPAccount work\nHost imap.example.com\nUser " + f.User() + "\nPass " +
                            pw + "\nSSLType IMAPS",
                        pw);
           case 3:
             // One line holds the whole account, with server, protocol, user and password in a
             // row. The account name is quoted in the same way as the password, so only the word
             // before each tells them apart.
             return S5W("poll mail.example.com protocol imap user \"" + f.User() +
                            "\" password \"" + pw + "\" ssl",
                        pw);
           default:
             return S5W("[Repository remote]\ntype = IMAP\nremoteuser = " + f.User() +
                            "\nremotepass = " + pw,
                        pw);
         }
       }},
      // PINs, passcodes and one-time-password seeds --------------------------------
      {"sec5:pin-after-word",
       [](const Draw& d) {
         S5 f(d);
         // A PIN is one digit from 1 to 9 followed by 5 + Below(3) more, so it has 6 to 8 digits:
         // with Below(3) at 1 that is 1 + 6 = 7. As the first digit is not zero, reading it as a
         // number would not shorten it.
         const std::string pin = f.Pin();
         switch (f.Below(8)) {
           case 0:
             return S5W("SIM PIN: " + pin, pin);
           case 1:
             return S5W("The PIN for the card is " + pin + ", keep it safe.", pin);
           case 2:
             return S5W("passcode " + pin, pin);
           case 3:
             // German for "your PIN is", with neither an equals sign nor a colon between the word
             // and the digits.
             return S5W("Ihre Geheimzahl lautet " + pin, pin);
           case 4:
             // The space before the colon is the French way of writing it, so the separator here
             // is " : " and not ": ".
             return S5W("code PIN : " + pin, pin);
           case 5:
             // The hash sign is the key pressed after the code and stays out of the recorded
             // secret.
             return S5W("door code: " + pin + "#", pin);
           case 6:
             return S5W("voicemail pin = " + pin, pin);
           default:
             // The full stop ends the sentence and not the code, and the number 10 further on is a
             // duration. The secret is the run of digits between "is" and the stop.
             return S5W("Your verification code is " + pin + ". It expires in 10 minutes.", pin);
         }
       }},
      {"sec5:pin-config-and-flags",
       [](const Draw& d) {
         S5 f(d);
         const std::string pin = f.Pin();
         switch (f.Below(8)) {
           case 0:
             return S5W("pkcs11-tool --module /usr/lib/opensc-pkcs11.so --login --pin " + pin +
                            " --list-objects",
                        pin);
           case 1:
             // The command carries two PINs. The current one is a fixed text, the same in each
             // sample of this form, while the drawn one after "--new-pin" is what is recorded.
             return S5W("ykman piv access change-pin --pin 123456 --new-pin " + pin, pin);
           case 2:
             // The same short letter in two cases means different things: "-P" takes the PIN,
             // while "-a" and "-s" take an action and a slot.
             return S5W("yubico-piv-tool -a verify-pin -P " + pin + " -a sign -s 9c", pin);
           case 3:
             return S5W("sim_pin = " + pin, pin);
           case 4:
             return S5W("  \"pin\": \"" + pin + "\",", pin);
           case 5:
             // The two PINs come from separate draws. WrittenSecret holds a single secret, and it
             // is the one after the plain "--pin" flag; the one after "--so-pin" appears in the
             // text but is not recorded.
             return S5W("softhsm2-util --init-token --slot 0 --label app --so-pin " + f.Pin() +
                            " --pin " + pin,
                        pin);
           case 6:
             return S5W("mmcli -i 0 --pin=" + pin, pin);
           default:
             return S5W("USER_PIN=" + pin, pin);
         }
       }},
      {"sec5:otp-seed",
       [](const Draw& d) {
         S5 f(d);
         // Base32 carries 5 bits in a symbol, so 32 symbols make 160 bits, or 20 bytes. As 32 is a
         // multiple of 8, the seed needs no "=" padding at its end.
         const std::string seed = f.From(kS5Base32, 32);
         switch (f.Below(6)) {
           case 0: {
             std::string spaced;
             std::string low;
             // Lowers the letters and leaves the digits 2 to 7 as they are, so "ABCD2345" becomes
             // "abcd2345". Base32 seeds are commonly shown this way for typing by hand.
             for (char c : seed) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
             // Cuts the seed into groups of four: "abcd2345wxyz..." becomes "abcd 2345 wxyz ...".
             // The 32 characters give 8 groups and 7 spaces, 39 characters in all.
             for (std::size_t i = 0; i < low.size(); i += 4) {
               // Skips the space before the first group, so the written key does not start with a
               // second space after the colon.
               if (i) spaced += ' ';
               spaced += low.substr(i, 4);
             }
             // The recorded secret is the first two groups with the space between them, "abcd
             // 2345" in the example, and not the whole key. It is built from low and not from
             // seed, because the upper-case form does not occur in this text.
             return S5W("Or enter this key manually: " + spaced,
                        low.substr(0, 4) + " " + low.substr(4, 4));
           }
           case 1:
             return S5W("oathtool --totp -b " + seed, seed);
           case 2:
             return S5W("totp_secret: " + seed, seed);
           case 3:
             return S5W("2FA seed " + seed, seed);
           case 4:
             // The member is just called "secret"; the "mfa" block above it tells what kind of
             // secret it is. The label after it is an ordinary value.
             return S5W("mfa:\n  secret: \"" + seed + "\"\n  label: ACME", seed);
           default:
             return S5W("TOTP_KEY=" + seed, seed);
         }
       }},
      {"sec5:recovery-codes",
       [](const Draw& d) {
         S5 f(d);
         // As GitHub and others print them: two groups of hexadecimal.
         const std::string a = f.Hex(5) + "-" + f.Hex(5);
         // A code is two groups of five hexadecimal digits and a hyphen, 11 characters. Two are
         // drawn for each sample, even in the form that prints only one.
         const std::string b = f.Hex(5) + "-" + f.Hex(5);
         switch (f.Below(3)) {
           case 0:
             // Records the second code, which stands on a line of its own with another code, and
             // not the heading, directly before it. The next form records the first code of its
             // line instead, so both positions in a list are covered.
             return S5W("Recovery codes:\n" + a + "\n" + b + "\n", b);
           case 1:
             return S5W("backup codes: " + a + " " + b, a);
           default:
             return S5W("Your recovery code is " + a, a);
         }
       }},
      // Values split where their encoding breaks a line ----------------------------
      {"sec5:properties-continuation",
       [](const Draw& d) {
         S5 f(d);
         // Two halves of 16 characters each, kept apart because the text has a line break between
         // them. The joined value of 32 characters never appears in one piece, so it could not
         // serve as the recorded secret.
         const std::string a = f.Token(16), b = f.Token(16);
         switch (f.Below(3)) {
           case 0:
             // In a properties file a backslash at the end of a line joins the next one to it and
             // drops that line's leading spaces, so a reader gets a and b as one value. Recorded
             // is b, which stands on a line without any key.
             return S5W("spring.datasource.password=" + a + "\\\n    " + b, b);
           case 1:
             // The same split, but here the first half is recorded and another setting follows.
             // The value ends after b, as that line has no backslash, so the URL is not part of
             // it.
             return S5W(
                 "app.api.secret = " + a + "\\\n  " + b + "\napp.api.url = https://" + f.Host(), a);
           default: {
             // A value with a character Latin-1 lacks, as native2ascii writes it.
             const std::string pw = f.Plain();
             return S5W("mail.smtp.password=" + pw + "\\u00e9" + f.Token(6), pw);
           }
         }
       }},
      // Configuration languages ---------------------------------------------------
      {"sec5:hocon",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S5W("db {\n  default {\n    url = \"jdbc:postgresql://" + f.Host() +
                            "/app\"\n    password = \"" + pw + "\"\n  }\n}",
                        pw);
           case 1:
             return S5W("play.http.secret.key = \"" + pw + "\"", pw);
           case 2:
             // HOCON allows a value without quotes, so the password runs to the end of the line.
             // The dotted key stands for nested objects, and the word that names the credential is
             // its last part.
             return S5W("akka.remote.artery.ssl.config-ssl-engine.key-store-password = " + pw, pw);
           default:
             // The key is given twice. The second assignment is an optional substitution that
             // takes effect when the environment variable is set, and otherwise the first value
             // stays. The literal password is therefore a real default, and it is the one
             // recorded.
             return S5W("mail {\n  password : \"" + pw + "\"\n  password : ${?MAIL_PASSWORD}\n}",
                        pw);
         }
       }},
      {"sec5:edn",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             // EDN separates a keyword from its value by a space alone; the colon belongs to the
             // front of the keyword. The type, the user and the password have the same quoted form
             // and differ only by the keyword before them.
             return S5W("{:db {:dbtype \"postgresql\" :user \"" + f.User() + "\" :password \"" +
                            pw + "\"}}",
                        pw);
           case 1:
             return S5W(" :api-key \"" + pw + "\"", pw);
           default:
             return S5W("(def config {:db-password \"" + pw + "\" :pool 10})", pw);
         }
       }},
      {"sec5:nix",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S5W("  users.users." + f.User() + ".initialPassword = \"" + pw + "\";", pw);
           case 1:
             return S5W("  services.grafana.settings.security.admin_password = \"" + pw + "\";",
                        pw);
           case 2:
             return S5W("  environment.variables.API_TOKEN = \"" + pw + "\";", pw);
           default:
             // Two single quotes open and close an indented Nix string; they are not an empty
             // string followed by a bare password. The neighbouring C++ literals are joined before
             // the + is applied, so "dbpassword" is preceded by four spaces, level with
             // "adminuser".
             return S5W(
                 "  services.nextcloud.config = {\n    adminuser = \"root\";\n    "
                 "dbpassword = ''" +
                     pw + "'';\n  };",
                 pw);
         }
       }},
      {"sec5:dhall",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S5W(
                 "let db = { host = \"" + f.Host() + "\", password = \"" + pw + "\" }\nin db", pw);
           default:
             // The password stands only in the binding. The body after "in" repeats the name
             // apiToken, not the value, so a key called "token" there holds no secret.
             return S5W("let apiToken = \"" + pw + "\"\nin { token = apiToken }", pw);
         }
       }},
      {"sec5:cue",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S5W("db: {\n\tuser:     \"app\"\n\tpassword: \"" + pw + "\"\n}", pw);
           default:
             // CUE lets a chain of labels on one line stand for nested structs: secrets holds
             // smtp, which holds password. The value belongs to the last label.
             return S5W("secrets: smtp: password: \"" + pw + "\"", pw);
         }
       }},
      {"sec5:jsonnet",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             // The password is bound to a local, and the object then refers to it. In "password:
             // password" the second word is a reference and not a value, so the literal in the
             // first line is the one secret here.
             return S5W("local password = '" + pw + "';\n{ db: { password: password } }", pw);
           default:
             // The double colon marks a Jsonnet field as hidden from the output, so the name and
             // the value are separated by two colons and not one.
             return S5W("{\n  api_key:: '" + pw + "',\n}", pw);
         }
       }},
      {"sec5:pkl",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             // Two credentials are written, one plain and one with a type between the name and the
             // equals sign. The 24-character token after apiKey is drawn on its own and is not
             // recorded; the password of the first line is.
             return S5W("password = \"" + pw + "\"\napiKey: String = \"" + f.Token(24) + "\"", pw);
           default:
             return S5W("class Db {\n  password: String = \"" + pw + "\"\n}", pw);
         }
       }},
      // Language setters ----------------------------------------------------------
      {"sec5:compiled-language-setters",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         // The variable's name is drawn for each sample, also when the chosen form has a fixed
         // name such as "db.password" or API_KEY. Together with the password it is drawn before
         // the form is chosen.
         const std::string env = f.EnvName();
         switch (f.Below(8)) {
           case 0:
             return S5W("os.Setenv(\"" + env + "\", \"" + pw + "\")", pw);
           case 1:
             return S5W("viper.Set(\"db.password\", \"" + pw + "\")", pw);
           case 2:
             return S5W("std::env::set_var(\"" + env + "\", \"" + pw + "\");", pw);
           case 3:
             // The type "&str" stands between the name and the value, so the value does not follow
             // the name directly.
             return S5W("const API_KEY: &str = \"" + pw + "\";", pw);
           case 4:
             return S5W("const api_key = \"" + pw + "\";", pw);
           case 5:
             return S5W("try env_map.put(\"" + env + "\", \"" + pw + "\");", pw);
           case 6:
             return S5W("let password = \"" + pw + "\" in", pw);
           default:
             // OCaml applies a function by writing its arguments side by side, without parentheses
             // or a comma. The two quoted strings are the name and the value, in that order.
             return S5W("Unix.putenv \"" + env + "\" \"" + pw + "\"", pw);
         }
       }},
      {"sec5:functional-language-setters",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string env = f.EnvName();
         switch (f.Below(8)) {
           case 0:
             return S5W("config :app, App.Repo,\n  username: \"app\",\n  password: \"" + pw +
                            "\",\n  hostname: \"" + f.Host() + "\"",
                        pw);
           case 1:
             return S5W("System.put_env(\"" + env + "\", \"" + pw + "\")", pw);
           case 2:
             // An Elixir module attribute is set by a space and not an equals sign; the at sign
             // belongs to the name.
             return S5W("  @api_key \"" + pw + "\"", pw);
           case 3:
             // In an Erlang tuple a comma stands between the name and the value, where other
             // languages use an equals sign or a colon. The comma after the closing brace
             // separates this tuple from the next item.
             return S5W("{password, \"" + pw + "\"},", pw);
           case 4:
             return S5W("os:putenv(\"" + env + "\", \"" + pw + "\"),", pw);
           case 5:
             return S5W("[{api_key, \"" + pw + "\"}, {timeout, 5000}]", pw);
           case 6:
             return S5W("setEnv \"" + env + "\" \"" + pw + "\"", pw);
           default:
             return S5W("  { connectPassword = \"" + pw + "\"", pw);
         }
       }},
      {"sec5:scripting-language-setters",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string env = f.EnvName();
         switch (f.Below(8)) {
           case 0:
             return S5W("$ENV{" + env + "} = '" + pw + "';", pw);
           case 1:
             // DBI takes the data source, the user and the password by position, so nothing in the
             // line names the third argument. Its place in the call is what marks it as the
             // secret.
             return S5W("my $dbh = DBI->connect($dsn, 'app', '" + pw + "');", pw);
           case 2:
             return S5W("set ::env(" + env + ") " + pw, pw);
           case 3:
             return S5W("set password \"" + pw + "\"", pw);
           case 4:
             return S5W("red:auth(\"" + pw + "\")", pw);
           case 5:
             return S5W("local ok, err = red:auth(\"" + pw + "\")", pw);
           case 6:
             return S5W("os.setenv(\"" + env + "\", \"" + pw + "\")", pw);
           default:
             // PHP's putenv takes one string with the name and the value in it, so the quote opens
             // before the name and the secret ends at the quote that closes both.
             return S5W("putenv(\"" + env + "=" + pw + "\");", pw);
         }
       }},
      {"sec5:shell-setters",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string env = f.EnvName();
         switch (f.Below(8)) {
           case 0:
             return S5W("declare -x " + env + "=\"" + pw + "\"", pw);
           case 1:
             return S5W("typeset -x " + env + "=" + pw, pw);
           case 2:
             // The C shell's setenv separates the name and the value by a space; an equals sign
             // would become part of the name. The fish and launchctl forms below also use a space,
             // while declare, typeset, env and readonly use an equals sign.
             return S5W("setenv " + env + " " + pw, pw);
           case 3:
             return S5W("set -gx " + env + " " + pw, pw);
           case 4:
             return S5W("set -Ux " + env + " '" + pw + "'", pw);
           case 5:
             return S5W("launchctl setenv " + env + " " + pw, pw);
           case 6:
             return S5W("env " + env + "=" + pw + " ./deploy.sh", pw);
           default:
             return S5W("readonly " + env + "='" + pw + "'", pw);
         }
       }},
      // Windows --------------------------------------------------------------------
      {"sec5:powershell-env",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string env = f.EnvName();
         switch (f.Below(6)) {
           case 0:
             return S5W("$env:" + env + " = \"" + pw + "\"", pw);
           case 1:
             return S5W(
                 "[Environment]::SetEnvironmentVariable(\"" + env + "\", \"" + pw + "\", \"User\")",
                 pw);
           case 2:
             // The account and the password are both quoted arguments, but the password sits
             // inside a nested call, after "-String". The recorded value ends at its closing
             // apostrophe, before the switches.
             return S5W("$cred = New-Object System.Management.Automation.PSCredential('" +
                            f.User() + "', (ConvertTo-SecureString -String '" + pw +
                            "' -AsPlainText -Force))",
                        pw);
           case 3:
             return S5W("Set-Secret -Name DbPassword -Secret '" + pw + "'", pw);
           case 4:
             return S5W("$env:" + env + "='" + pw + "'", pw);
           default:
             // The password comes first and is piped into the conversion, so the cmdlet that shows
             // what it is stands after it and not before.
             return S5W("$Password = '" + pw + "' | ConvertTo-SecureString -AsPlainText -Force",
                        pw);
         }
       }},
      {"sec5:windows-commands",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(7)) {
           case 0:
             return S5W("net use Z: \\\\files01\\share " + pw + " /user:CORP\\" + f.User() +
                            " /persistent:no",
                        pw);
           case 1:
             return S5W("net user " + f.User() + " " + pw + " /add", pw);
           case 2:
             return S5W("set " + f.EnvName() + "=" + pw, pw);
           case 3:
             return S5W(
                 "cmdkey /generic:TERMSRV/" + f.Host() + " /user:" + f.User() + " /pass:" + pw, pw);
           case 4:
             return S5W(
                 "psexec \\\\" + f.Host() + " -u CORP\\" + f.User() + " -p " + pw + " cmd.exe", pw);
           case 5:
             // For sc.exe the equals sign is part of the option's name, and the space after it is
             // required before the value. The space belongs to neither the name nor the secret.
             return S5W("sc.exe config AppSvc obj= CORP\\" + f.User() + " password= " + pw, pw);
           default:
             return S5W(
                 "wmic /node:" + f.Host() + " /user:admin /password:" + pw + " process list brief",
                 pw);
         }
       }},
      // Containers, units, crontabs -------------------------------------------------
      {"sec5:dockerfile",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string env = f.EnvName();
         switch (f.Below(5)) {
           case 0:
             return S5W("FROM node:20-alpine\nARG " + env + "=" + pw + "\nRUN npm ci", pw);
           case 1:
             // The older form of ENV takes the name, a space and the rest of the line as the
             // value, so there is no equals sign here.
             return S5W("ENV " + env + " " + pw, pw);
           case 2:
             // The assignment is the middle one of three that a backslash joins into a single
             // instruction. The secret ends at the space before the backslash; the backslash and
             // the PORT setting are not part of it.
             return S5W("ENV NODE_ENV=production \\\n    " + env + "=" + pw + " \\\n    PORT=8080",
                        pw);
           case 3:
             return S5W("RUN echo \"//registry.npmjs.org/:_authToken=" + pw + "\" > ~/.npmrc", pw);
           default:
             return S5W("docker build --build-arg " + env + "=" + pw + " -t app .", pw);
         }
       }},
      {"sec5:systemd-units",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string env = f.EnvName();
         switch (f.Below(4)) {
           case 0:
             // One Environment line can hold several quoted assignments. The secret is in the
             // second pair of quotes, where the opening quote stands before the name and not
             // before the value.
             return S5W("[Service]\nEnvironment=\"LOG_LEVEL=info\" \"" + env + "=" + pw +
                            "\"\nExecStart=/usr/bin/app",
                        pw);
           case 1:
             return S5W("systemctl set-environment " + env + "=" + pw, pw);
           case 2:
             return S5W("systemd-run --setenv=" + env + "=" + pw + " /usr/bin/backup", pw);
           default:
             // This setting takes an identifier, a colon and the value. The word that names the
             // credential is thus to the right of the equals sign, and the secret starts after the
             // colon.
             return S5W("[Service]\nSetCredential=db-password:" + pw + "\n", pw);
         }
       }},
      {"sec5:crontab",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S5W("0 3 * * * PGPASSWORD=" + pw + " pg_dump -h " + f.Host() +
                            " -U app app > /backup/app.sql",
                        pw);
           case 1:
             return S5W(
                 "*/15 * * * * curl -fsS -u monitor:" + pw + " https://" + f.Host() + "/health",
                 pw);
           case 2:
             return S5W(
                 "MAILTO=ops@example.com\n" + f.EnvName() + "=" + pw + "\n@daily /opt/sync.sh", pw);
           default:
             // The mysql tools take a password only when it is joined to "-p": with "-p" and "abc"
             // the text must read "-pabc". After a space they would prompt for a password and take
             // the word as something else, so the joined form must be kept here and below.
             return S5W("30 2 * * 0 mysqldump -u root -p" + pw + " --all-databases | gzip", pw);
         }
       }},
      // Client flags ------------------------------------------------------------------
      {"sec5:http-client-flags",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(8)) {
           case 0:
             return S5W("curl --oauth2-bearer " + pw + " https://" + f.Host() + "/v1/me", pw);
           case 1:
             return S5W("wget --http-user=" + f.User() + " --http-password=" + pw + " https://" +
                            f.Host() + "/pkg.tar.gz",
                        pw);
           case 2:
             // The account and the password share one argument, split by the first colon. User has
             // no colon, so the recorded part begins right after it.
             return S5W("http -a " + f.User() + ":" + pw + " GET https://" + f.Host() + "/api", pw);
           case 3:
             return S5W("curl -H \"Authorization: Bearer " + pw + "\" https://" + f.Host() + "/api",
                        pw);
           case 4:
             return S5W("xh --bearer " + pw + " get " + f.Host() + "/items", pw);
           case 5:
             return S5W("curl --proxy-user proxy:" + pw + " -x http://proxy:3128 https://x.io", pw);
           case 6:
             return S5W("aria2c --http-user=" + f.User() + " --http-passwd=" + pw + " https://" +
                            f.Host() + "/iso",
                        pw);
           default:
             return S5W("wget --password " + pw + " ftp://" + f.Host() + "/dump.gz", pw);
         }
       }},
      {"sec5:db-client-joined",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(8)) {
           case 0:
             return S5W("mysql -uroot -p" + pw + " -h " + f.Host() + " app", pw);
           case 1:
             // The shell removes the quotes before the program sees the argument, so this is still
             // a joined password. In the text they stand between the flag and the secret, and the
             // record leaves them out.
             return S5W("mysqldump -u " + f.User() + " -p'" + pw + "' app > app.sql", pw);
           case 2:
             return S5W("mongosh \"mongodb://" + f.Host() + "\" -u admin -p " + pw, pw);
           case 3:
             return S5W("redis-cli -h " + f.Host() + " -a " + pw + " --no-auth-warning ping", pw);
           case 4:
             // The argument reads user, slash, password, at sign, database. The secret is bounded
             // by the slash and the at sign, and it may hold neither, which Plain ensures.
             return S5W("sqlplus " + f.User() + "/" + pw + "@ORCL", pw);
           case 5:
             return S5W("clickhouse-client --host " + f.Host() + " --user app --password " + pw,
                        pw);
           case 6:
             return S5W("cqlsh " + f.Host() + " -u cassandra -p " + pw, pw);
           default:
             return S5W("isql -U sa -P " + pw + " -S " + f.Host(), pw);
         }
       }},
      {"sec5:remote-admin-flags",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         // This kind has nine forms, so the count is 9 and default stands for 8.
         switch (f.Below(9)) {
           case 0:
             return S5W("sshpass -p '" + pw + "' ssh " + f.User() + "@" + f.Host(), pw);
           case 1:
             return S5W("ldapsearch -x -H ldap://" + f.Host() +
                            " -D cn=admin,dc=example,dc=com -w " + pw + " -b dc=example,dc=com",
                        pw);
           case 2:
             // The percent sign separates the account from the password within the value of "-U".
             // It is not the start of a percent-encoded byte, whatever the first characters of the
             // password may be.
             return S5W("smbclient //" + f.Host() + "/share -U " + f.User() + "%" + pw, pw);
           case 3:
             // SNMPv3 has one passphrase for authentication, after "-A", and one for privacy,
             // after "-X". They are drawn separately, and the first is the one recorded. The
             // lower-case "-a" and "-x" name the algorithms.
             return S5W("snmpwalk -v3 -l authPriv -u " + f.User() + " -a SHA -A " + pw +
                            " -x AES -X " + f.Plain() + " " + f.Host(),
                        pw);
           case 4:
             // Version 2c has no user or password; the community string after "-c" is what grants
             // access, so it is recorded as the secret.
             return S5W("snmpwalk -v2c -c " + pw + " " + f.Host() + " system", pw);
           case 5:
             return S5W(
                 "ipmitool -I lanplus -H " + f.Host() + " -U ADMIN -P " + pw + " chassis status",
                 pw);
           case 6:
             return S5W("xfreerdp /v:" + f.Host() + " /u:" + f.User() + " /p:" + pw, pw);
           case 7:
             return S5W("lftp -u " + f.User() + "," + pw + " sftp://" + f.Host(), pw);
           default:
             return S5W("rdesktop -u " + f.User() + " -p " + pw + " " + f.Host(), pw);
         }
       }},
      {"sec5:ansible-secrets",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S5W("ansible all -i hosts -m ping -e 'ansible_ssh_pass=" + pw + "'", pw);
           case 1:
             return S5W(
                 "[web]\n" + f.Host() + " ansible_user=" + f.User() + " ansible_password=" + pw,
                 pw);
           case 2:
             return S5W("ansible_become_pass: " + pw, pw);
           case 3:
             return S5W("ansible-vault encrypt_string '" + pw + "' --name db_password", pw);
           default:
             return S5W("ANSIBLE_VAULT_PASSWORD=" + pw + " ansible-playbook site.yml", pw);
         }
       }},
      {"sec5:ci-files",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         const std::string env = f.EnvName();
         switch (f.Below(6)) {
           case 0:
             return S5W(
                 "pipeline {\n  agent any\n  environment {\n    " + env + " = '" + pw + "'\n  }\n}",
                 pw);
           case 1:
             return S5W("variables:\n  " + env + ": \"" + pw + "\"\n  GIT_DEPTH: \"1\"", pw);
           case 2:
             // The two literals before the name join to a line break and ten spaces, which puts
             // the variable two spaces deeper than "environment:". With less indentation it would
             // no longer be a member of that mapping.
             return S5W(
                 "    docker:\n      - image: cimg/node:20.1\n        environment:\n      "
                 "    " +
                     env + ": " + pw,
                 pw);
           case 3:
             return S5W(
                 "steps:\n  - command: make deploy\n    env:\n      " + env + ": \"" + pw + "\"",
                 pw);
           case 4:
             return S5W(
                 "steps:\n- name: publish\n  image: plugins/docker\n  settings:\n    "
                 "username: " +
                     f.User() + "\n    password: " + pw,
                 pw);
           default:
             // Each item of the list is a string of the form NAME=value, so the name is inside the
             // quotes together with the secret.
             return S5W("  withEnv([\"" + env + "=" + pw + "\"]) {\n    sh 'make deploy'\n  }", pw);
         }
       }},
      {"sec5:package-auth-encoded",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0: {
             // The file holds "user:password" in base64, so the plain password does not occur in
             // the text. The encoded string is kept in a local and recorded in place of pw.
             const std::string b = Base64Of(f.User() + ":" + pw);
             return S5W("_auth = " + b + "\nalways-auth = true", b);
           }
           case 1: {
             // Here the password alone is encoded, because the account has a line of its own. As
             // above, the encoded form is the one that has to be recorded.
             const std::string b = Base64Of(pw);
             return S5W("//npm.pkg.example.com/:username=" + f.User() +
                            "\n//npm.pkg.example.com/:_password=" + b,
                        b);
           }
           case 2:
             return S5W(
                 "[distutils]\nindex-servers = internal\n\n[internal]\nrepository = "
                 "https://" +
                     f.Host() + "/simple\nusername = " + f.User() + "\npassword = " + pw,
                 pw);
           default:
             return S5W("[registries.internal]\ntoken = \"Bearer " + pw + "\"", pw);
         }
       }},
      // Tokens in URLs, cookies and headers ----------------------------------------
      {"sec5:url-query-credentials",
       [](const Draw& d) {
         S5 f(d);
         // Tokens of 20 to 39 characters, since Below(20) adds 0 to 19. They are drawn from
         // kDrawUrlSafe and go into the URLs as they are, without any percent-encoding step, so
         // the recorded value and the text agree.
         const std::string tok = f.From(kDrawUrlSafe, 20 + f.Below(20));
         const std::string host = "https://" + f.Host();
         switch (f.Below(10)) {
           case 0:
             return S5W(host + "/v1/items?page=2&access_token=" + tok, tok);
           case 1:
             // The signature comes last, after version, expiry, resource and permission. Those
             // parameters are fixed text and not secret; the value after "sig=" is what makes the
             // link work.
             return S5W(host + "/files/a.bin?sv=2022-11-02&se=2026-01-01&sr=b&sp=r&sig=" + tok,
                        tok);
           case 2:
             // The token is in the fragment, after a hash sign and not a question mark, and it
             // ends at the ampersand before the token type.
             return S5W(host + "/callback#access_token=" + tok + "&token_type=bearer", tok);
           case 3:
             return S5W(host + "/api/v4/projects?private_token=" + tok, tok);
           case 4:
             return S5W(host + "/oauth/token?grant_type=refresh_token&refresh_token=" + tok, tok);
           case 5:
             return S5W(host + "/feed.ics?auth=" + tok, tok);
           case 6:
             return S5W(host + "/login?user=" + f.User() + "&password=" + tok, tok);
           case 7:
             return S5W(host + "/hook?secret=" + tok + "&event=push", tok);
           case 8:
             return S5W(host + "/v2/data?apikey=" + tok, tok);
           default:
             // A request line as a server log or a client trace would show it: a path without
             // scheme and host. The token is followed by a further parameter, so it ends at "&"
             // and not at the space.
             return S5W("GET /stream?id=4&signature=" + tok + "&expires=1767225600 HTTP/1.1", tok);
         }
       }},
      {"sec5:cookies",
       [](const Draw& d) {
         S5 f(d);
         // Session values have 24 to 39 characters. None of the forms below quotes the value
         // itself: it ends at a semicolon, or at a quote that opened before the cookie's name.
         const std::string tok = f.From(kDrawUrlSafe, 24 + f.Below(16));
         switch (f.Below(6)) {
           case 0:
             return S5W("Cookie: theme=dark; sessionid=" + tok + "; lang=en", tok);
           case 1:
             // In a response the attributes follow the value in the same line. Path, Secure and
             // HttpOnly describe the cookie and are no secrets, so the record stops at the first
             // semicolon.
             return S5W("Set-Cookie: __Host-session=" + tok + "; Path=/; Secure; HttpOnly", tok);
           case 2:
             return S5W("document.cookie = \"auth_token=" + tok + "; path=/\";", tok);
           case 3:
             return S5W("curl -b \"connect.sid=" + tok + "\" https://" + f.Host() + "/admin", tok);
           case 4:
             return S5W("curl -H \"Cookie: _session_id=" + tok + "\" https://" + f.Host() + "/",
                        tok);
           default:
             // The "< " in front is how curl's verbose output marks a response header, and header
             // names appear in lower case under HTTP/2.
             return S5W("< set-cookie: remember_user_token=" + tok + "; path=/; secure", tok);
         }
       }},
      {"sec5:proxy-authorization",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0: {
             // Basic authentication sends "user:password" in base64. The record is the encoded
             // text, which anyone can decode back to the password, and it leaves out the scheme
             // word.
             const std::string b = Base64Of(f.User() + ":" + pw);
             return S5W("Proxy-Authorization: Basic " + b, b);
           }
           case 1: {
             const std::string tok = f.Token(32);
             return S5W("proxy-authorization: Bearer " + tok, tok);
           }
           case 2: {
             const std::string b = Base64Of(f.User() + ":" + pw);
             return S5W("curl -H 'Proxy-Authorization: Basic " + b + "' https://x.example.com", b);
           }
           default:
             // In a URL the account and the password come before the host, split by a colon and
             // ended by an at sign. The colon before 3128 belongs to the port.
             return S5W("http_proxy=http://" + f.User() + ":" + pw + "@proxy.corp:3128", pw);
         }
       }},
      // Protocol transcripts ----------------------------------------------------------
      {"sec5:protocol-transcripts",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             // An FTP login with its line ends as sent, a carriage return and a line feed. The
             // server's reply contains the word "Password", but what follows it is "required"; the
             // secret is the argument of PASS and ends before the carriage return.
             return S5W("USER " + f.User() + "\r\n331 Password required\r\nPASS " + pw +
                            "\r\n230 Logged in",
                        pw);
           case 1:
             return S5W("a001 LOGIN " + f.User() + " " + pw + "\na001 OK LOGIN completed", pw);
           case 2: {
             // SASL PLAIN is an identity to act as, empty here, a zero byte, the account, a zero
             // byte and the password, encoded as a whole. The length 1 is needed:
             // std::string("\0") would stop at the zero byte and give an empty string, and the
             // fields would run together.
             const std::string b =
                 Base64Of(std::string("\0", 1) + f.User() + std::string("\0", 1) + pw);
             return S5W("> AUTH PLAIN " + b + "\n< 235 2.7.0 Authentication successful", b);
           }
           case 3:
             // The prompt contains an address and a port before the command, so the line starts
             // with text that is neither the command nor the secret.
             return S5W("127.0.0.1:6379> AUTH " + pw + "\nOK", pw);
           case 4:
             return S5W("+OK POP3 ready\nUSER " + f.User() + "\n+OK\nPASS " + pw, pw);
           default:
             return S5W("PASS " + pw + "\nNICK " + f.User() + "\nUSER x 0 * :x", pw);
         }
       }},
      // Network and VPN ---------------------------------------------------------------
      {"sec5:vpn-and-wifi",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             return S5W("[wifi-security]\nkey-mgmt=wpa-psk\npsk=" + pw, pw);
           case 1:
             return S5W(": PSK \"" + pw + "\"", pw);
           case 2:
             return S5W("nmcli dev wifi connect CorpNet password " + pw, pw);
           case 3:
             // Two files are shown one after the other, and only the second holds the key. The
             // word "secret" in "authby=secret" names a method; the pre-shared key is the quoted
             // string after "PSK".
             return S5W(
                 "conn office\n  authby=secret\n  leftid=@gw\n# ipsec.secrets\n@gw @peer "
                 ": PSK '" +
                     pw + "'",
                 pw);
           case 4:
             return S5W("[vpn-secrets]\npassword=" + pw + "\n", pw);
           default:
             return S5W("nmcli connection modify office vpn.secrets \"password=" + pw + "\"", pw);
         }
       }},
      // Keystores and tokens of Java and Kubernetes tools ---------------------------
      {"sec5:keytool-flags",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S5W("keytool -importkeystore -srckeystore a.p12 -srcstorepass " + pw +
                            " -destkeystore b.jks",
                        pw);
           case 1:
             // The same password protects the store and the key, so the recorded secret occurs
             // twice in this text. Removing one occurrence would still leave it readable.
             return S5W("keytool -genkeypair -alias app -keystore app.jks -storepass " + pw +
                            " -keypass " + pw,
                        pw);
           case 2:
             // With ":env" the flag takes the name of an environment variable, so X is a name and
             // not a password. The recorded value follows the plain flag at the end.
             return S5W(
                 "keytool -list -keystore truststore.jks -storepass:env X -deststorepass " + pw,
                 pw);
           default:
             return S5W(
                 "kubectl create secret docker-registry regcred --docker-server=" + f.Host() +
                     " --docker-username=" + f.User() + " --docker-password=" + pw,
                 pw);
         }
       }},
      {"sec5:kustomize-generators",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             // A list item holds the name and the value as one plain string, password=..., and the
             // item after it has the same shape but only an account. The secret ends with its
             // line.
             return S5W(
                 "secretGenerator:\n- name: db\n  literals:\n  - password=" + pw + "\n  - user=app",
                 pw);
           case 1:
             return S5W("configMapGenerator:\n- name: app\n  literals:\n  - API_TOKEN=" + pw, pw);
           default:
             return S5W("TF_VAR_db_password=" + pw + " terraform apply", pw);
         }
       }},
      // Dotfiles of developer tools ----------------------------------------------------
      {"sec5:tool-dotfiles",
       [](const Draw& d) {
         S5 f(d);
         const std::string hex = f.Hex(32);
         const std::string tok = f.Token(40);
         switch (f.Below(7)) {
           case 0:
             return S5W("{\"username\":\"" + f.User() + "\",\"key\":\"" + hex + "\"}", hex);
           case 1:
             return S5W("version: \"2\"\nauthtoken: " + tok, tok);
           case 2:
             return S5W("[defaults]\nurl=https://sentry.io/\n\n[auth]\ntoken=" + tok, tok);
           case 3:
             // The key is "waka_" and groups of 8, 4, 4, 4 and 12 hexadecimal digits. The first
             // four groups are drawn in place and not kept, so the record is the last group, the
             // first 12 digits of hex, and not the whole key.
             return S5W("[settings]\napi_key = waka_" + f.Hex(8) + "-" + f.Hex(4) + "-" + f.Hex(4) +
                            "-" + f.Hex(4) + "-" + hex.substr(0, 12),
                        hex.substr(0, 12));
           case 4:
             return S5W("[DEFAULT]\nhost = https://dbc-" + f.Hex(8) +
                            ".cloud.databricks.com\ntoken = " + tok,
                        tok);
           case 5:
             return S5W(
                 "[https://www.transifex.com]\nrest_hostname = https://rest.api.transifex."
                 "com\ntoken = " +
                     tok,
                 tok);
           default:
             return S5W("{\n  \"accessToken\": \"" + tok + "\",\n  \"expiresAt\": 1767225600\n}",
                        tok);
         }
       }},
      // Keys of providers by their published prefixes -------------------------------
      {"sec5:secrets-platform-keys",
       [](const Draw& d) {
         S5 f(d);
         std::string tok;
         if (f.Below(2) == 0) {
           // Builds a key such as "dp.st.prd." and 43 letters and digits, 10 + 43 = 53 characters.
           // The dots are part of the key, so a match that stopped at the first one would leave
           // nearly the whole of it.
           tok = "dp." + f.One({"st", "ct", "sa"}) + "." + f.One({"prd", "dev", "stg"}) + "." +
                 f.Alnum(43);
         } else {
           tok =
               "tskey-" + f.One({"auth", "api", "client"}) + "-" + f.Alnum(12) + "-" + f.Alnum(30);
         }
         // A second draw chooses the surroundings, apart from the choice of key. One form has a
         // variable that names a token; the other is a plain sentence, where the prefix of the key
         // is the one sign of what it is.
         return S5W(f.Below(2) == 0 ? "export DOPPLER_TOKEN=" + tok : "Use this one: " + tok, tok);
       }},
      {"sec5:ai-service-keys",
       [](const Draw& d) {
         S5 f(d);
         std::string tok;
         switch (f.Below(3)) {
           case 0:
             // The lengths count the random part only: "pcsk_", 6 characters, an underscore and 60
             // more make 72 in all. The recorded secret includes the prefix, here and in the other
             // forms.
             tok = "pcsk_" + f.Alnum(6) + "_" + f.Alnum(60);
             break;
           case 1:
             tok = "tvly-" + f.Alnum(32);
             break;
           default:
             tok = "jina_" + f.Alnum(60);
             break;
         }
         return S5W(
             f.Below(2) == 0 ? "client = Client(\"" + tok + "\")" : "  \"key\": \"" + tok + "\"",
             tok);
       }},
      {"sec5:mail-service-keys",
       [](const Draw& d) {
         S5 f(d);
         // The two shapes differ in alphabet and length: 5 + 64 = 69 characters with hexadecimal
         // digits after the prefix, or 3 + 8 + 1 + 24 = 36 with an underscore in the middle.
         const std::string tok =
             f.Below(2) == 0 ? "mlsn." + f.Hex(64) : "re_" + f.Alnum(8) + "_" + f.Alnum(24);
         return S5W(f.Below(2) == 0 ? "mailer = Mailer(\"" + tok + "\")" : "MAIL_KEY=" + tok, tok);
       }},
      {"sec5:publishing-keys",
       [](const Draw& d) {
         S5 f(d);
         std::string tok;
         switch (f.Below(3)) {
           case 0:
             // The key is lower case and digits throughout, 3 + 43 = 46 characters. In this kind
             // each key comes with the command that uses it, so key and surroundings are not drawn
             // apart as they are in the kinds before.
             tok = "oy2" + f.From("abcdefghijklmnopqrstuvwxyz0123456789", 43);
             return S5W("dotnet nuget push app.nupkg -k " + tok +
                            " -s https://api.nuget.org/v3/index.json",
                        tok);
           case 1:
             tok = "apify_api_" + f.Alnum(36);
             return S5W("apify login -t " + tok, tok);
           default:
             tok = "nfp_" + f.Alnum(36);
             return S5W("netlify deploy --prod --auth " + tok, tok);
         }
       }},
      {"sec5:oauth-access-tokens",
       [](const Draw& d) {
         S5 f(d);
         // Either "ya29." and 120 characters, 125 in all, or "pat-na1-" and a UUID-shaped part of
         // 36, 44 in all. The surroundings are drawn separately, so either token can appear in
         // either form.
         const std::string tok = f.Below(2) == 0 ? "ya29." + f.From(kDrawUrlSafe, 120)
                                                 : "pat-na1-" + f.Hex(8) + "-" + f.Hex(4) + "-" +
                                                       f.Hex(4) + "-" + f.Hex(4) + "-" + f.Hex(12);
         return S5W(f.Below(2) == 0 ? "access: " + tok
                                    : "hubspot.Client.create({ accessToken: \"" + tok + "\" })",
                    tok);
       }},
      // Calls and settings that hold a credential by their place ---------------------
      {"sec5:credential-calls",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             // PDO takes the data source, the user and the password by position. The quoted data
             // source has equals signs and semicolons of its own, so the password has to be found
             // as the third argument and not by a name.
             return S5W(
                 "$pdo = new PDO('mysql:host=" + f.Host() + ";dbname=app', 'app', '" + pw + "');",
                 pw);
           case 1:
             return S5W("server.login(\"" + f.User() + "@example.com\", \"" + pw + "\")", pw);
           case 2:
             return S5W("req.SetBasicAuth(\"" + f.User() + "\", \"" + pw + "\")", pw);
           case 3:
             // The password is the second of three strings and the domain is the last, so taking
             // the last argument of the call would miss it.
             return S5W("var cred = new NetworkCredential(\"" + f.User() + "\", \"" + pw +
                            "\", \"CORP\");",
                        pw);
           case 4:
             return S5W(
                 "conn = pymysql.connect(\"" + f.Host() + "\", \"app\", \"" + pw + "\", \"app\")",
                 pw);
           default:
             return S5W("$link = mysqli_connect('" + f.Host() + "', 'app', '" + pw + "', 'app');",
                        pw);
         }
       }},
      {"sec5:credential-maps",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             // The member's own name, "db", says nothing about a credential; the enclosing
             // "secrets" does.
             return S5W("{\n  \"secrets\": {\n    \"db\": \"" + pw + "\"\n  }\n}", pw);
           case 1:
             return S5W("{\"tokens\": {\"" + f.Host() + "\": \"" + pw + "\"}}", pw);
           default:
             // A YAML mapping is followed by a JSON object, and both hang a host under
             // "credentials". The hosts are separate draws and will usually differ. In the first
             // the value is an object with the placeholder "x"; the recorded password is the plain
             // string in the second.
             return S5W("credentials:\n  " + f.Host() + ": {\"" + f.User() +
                            "\": \"x\"}\n"
                            "{\"credentials\": {\"" +
                            f.Host() + "\": \"" + pw + "\"}}",
                        pw);
         }
       }},
      {"sec5:scheme-in-setting",
       [](const Draw& d) {
         S5 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             // The scheme word is inside the quotes with the token, so the quoted value is "Bearer
             // " and the password, while the record is the password alone. The same holds for
             // "Token " and for the shell form below.
             return S5W("[registries.internal]\ntoken = \"Bearer " + pw + "\"", pw);
           case 1:
             return S5W("api_token: \"Token " + pw + "\"", pw);
           default:
             return S5W("AUTH_HEADER_TOKEN='Bearer " + pw + "'", pw);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
