/*
 * Produces sample lines whose sensitive part is told by its structure or surroundings: command
 * arguments, config lines, checksummed numbers and labelled personal data. Two functions return
 * lists of named generators; each generator wraps the given Draw in a Pick, draws a value, writes
 * it into a line and returns both through Cmd. Numbers with check digits are mostly redrawn or
 * completed until a validator from scrub/redact/structure.h accepts them. The last function gives
 * the counterpart, ordinary developer lines that resemble those samples but hold no such value.
 */
#include "tests/scrub/corpus/kinds_structure.h"

#include <string_view>

#include "scrub/redact/structure.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kKsUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Extends Drawn with passwords and shell quoting. Its One hides the inherited one and returns a
// view, which is why callers wrap the result in std::string before joining it with +.
class Pick : public Drawn {
 public:
  using Drawn::Drawn;
  // The list must not be empty, since there would be no element to point at. Pass string literals:
  // the view outlives the list, but not a temporary string placed in it.
  std::string_view One(std::initializer_list<std::string_view> v) {
    return *(v.begin() + Below(v.size()));
  }
  // A password a person or a generator chose: letters, digits and a symbol
  // or two, never a word alone.
  std::string Password() {
    // The length runs from 1+3+2+1+2 = 9 to 1+6+4+2+6 = 19. The symbols leave out quotes, spaces,
    // $, @, :, / and backslash, because the lines below use those as delimiters or put the
    // password between quotes without escaping. Starting with a capital also keeps # or - from
    // coming first, where a shell would see a comment or an option.
    std::string p = From(kKsUpper, 1) + From("abcdefghijkmnpqrstuvwxyz", 3 + Below(4)) +
                    Digits(2 + Below(3)) + From("!#%^*_-+=.~", 1 + Below(2)) + Alnum(2 + Below(5));
    return p;
  }
  // The password quoted as a shell user would: bare, in single or double
  // quotes.
  std::string Quoted(const std::string& p) {
    // Only the written form changes. Callers keep the bare password as the secret, so the quotes
    // are not part of what has to be found.
    switch (Below(3)) {
      case 0:
        return p;
      case 1:
        return "'" + p + "'";
      default:
        return "\"" + p + "\"";
    }
  }
};

// A number of `n` digits that `valid` accepts, and one it rejects.
std::string ValidDigits(Pick& p, std::size_t n, bool (*valid)(std::string_view),
                        std::string_view lead = "") {
  // Draws and tests until a number passes, keeping lead fixed and redrawing the rest. With n = 11
  // and a six-digit lead, five digits change on each try. The lead must not be longer than n, or
  // the unsigned subtraction wraps, and some completion must be valid, or the loop does not end.
  for (;;) {
    std::string s = std::string(lead) + p.Digits(n - lead.size());
    if (valid(s)) return s;
  }
}

// Cuts s into pieces of the given sizes and puts the next separator after each piece while any are
// left. "12345678909" with sizes 3, 3, 3, 2 and separators ".", ".", "-" becomes "123.456.789-09".
// The sizes should add up to the length of s, since characters beyond them are dropped, and there
// should be one separator fewer than pieces, or one trails at the end.
std::string Group(const std::string& s, std::initializer_list<std::size_t> sizes,
                  std::initializer_list<std::string_view> seps) {
  std::string out;
  std::size_t at = 0, k = 0;
  for (std::size_t n : sizes) {
    out += s.substr(at, n);
    at += n;
    if (k < seps.size()) out += *(seps.begin() + static_cast<std::ptrdiff_t>(k++));
  }
  return out;
}

// Returns a phrase of 12 or 24 words that passes the BIP39 check, separated by single spaces.
std::string Mnemonic(Pick& p) {
  std::vector<std::string_view> words;
  const std::string_view list = redact::Bip39EnglishWords();
  std::size_t b = 0;
  // Splits the list at newlines. A last word without a newline is still taken, and empty lines are
  // skipped so that they can't become blank words.
  while (b < list.size()) {
    std::size_t e = list.find('\n', b);
    if (e == std::string_view::npos) e = list.size();
    if (e > b) words.push_back(list.substr(b, e - b));
    b = e + 1;
  }
  const std::size_t n = p.One({"12", "24"}) == "12" ? 12 : 24;
  // The checksum is met by trial, not computed. Twelve words carry 4 checksum bits and 24 carry 8,
  // so about one draw in 16 or one in 256 passes. The index assumes that the list holds at least
  // 2048 words.
  for (;;) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i) m += (i ? " " : "") + std::string(words[p.Below(2048)]);
    if (redact::Bip39Valid(m)) return m;
  }
}

// Pairs a line with the part of it that is sensitive. That part must occur in the text character
// for character, so pass the written form, with any separators, and not the raw digits.
StructureMade Cmd(std::string text, std::string secret) {
  return {std::move(text), std::move(secret)};
}

}  // namespace

// Builds a new list on each call and hands it to the caller. The functions in it capture nothing,
// so they depend only on the Draw they receive.
std::vector<StructureKind> StructureSecretKinds() {
  return {
      {"cmd-registry-login",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         const std::string tool(p.One({"docker", "podman", "nerdctl"}));
         return p.Below(2)
                    ? Cmd(tool + " login -u ci -p " + p.Quoted(pw) + " registry.example.com", pw)
                    : Cmd(tool + " login --username ci --password=" + p.Quoted(pw) + " ghcr.io",
                          pw);
       }},
      {"cmd-ldap-bind",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("ldapsearch -x -H ldap://ldap.corp -D 'cn=admin,dc=corp' -w " + p.Quoted(pw) +
                        " -b dc=corp '(uid=bob)'",
                    pw);
       }},
      {"cmd-redis-cli",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // Two short options stand side by side: -p is the port and -a the password, the reverse
         // of what -p means to docker or sshpass.
         return Cmd(
             "redis-cli -h cache.internal -p 6379 -a " + p.Quoted(pw) + " --no-auth-warning ping",
             pw);
       }},
      {"cmd-rabbitmqctl",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // The password has no option at all; it is the second argument after the subcommand,
         // behind a user name such as svc_abcd.
         return Cmd(std::string(p.One({"sudo ", ""})) + "rabbitmqctl " +
                        std::string(p.One({"add_user", "change_password"})) + " svc_" +
                        p.From("abcdefgh", 4) + " " + p.Quoted(pw),
                    pw);
       }},
      {"cmd-oathtool",
       [](const Draw& d) {
         Pick p(d);
         // Base32 uses A to Z and 2 to 7. At five bits a symbol, 32 symbols make a 160-bit key
         // without padding.
         const std::string key = p.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 32);
         return Cmd("oathtool --totp -b " + key, key);
       }},
      {"cmd-htpasswd",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("htpasswd -cb /etc/nginx/.htpasswd admin " + p.Quoted(pw), pw);
       }},
      {"cmd-curl-user",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // User and password share one argument. The secret starts after the colon, which is
         // unambiguous because the password has no colon.
         return Cmd("curl -sS " + std::string(p.One({"-u", "--user"})) + " deploy:" + pw +
                        " https://ci.example.com/api/json",
                    pw);
       }},
      {"cmd-curl-cookie",
       [](const Draw& d) {
         Pick p(d);
         const std::string v = p.Alnum(28);
         // In the second form another cookie follows, so the session value ends at the semicolon
         // and theme=dark stays out of it.
         return p.Below(2) ? Cmd("curl -b 'sessionid=" + v + "' https://app.example.com/me", v)
                           : Cmd("curl -H \"Cookie: _app_session=" + v +
                                     "; theme=dark\" https://app.example.com/dashboard",
                                 v);
       }},
      {"cmd-mysql",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // The password must touch -p. After a space, mysql would prompt for it and read the next
         // word as the database, which is the form StructureDevLine uses.
         return Cmd("mysql -h db.internal -u root -p" + pw + " appdb -e 'select 1'", pw);
       }},
      {"cmd-sshpass",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("sshpass -p " + p.Quoted(pw) + " ssh deploy@bastion.internal uptime", pw);
       }},
      {"cmd-smbclient",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // The first % separates user from password. The password may hold a % itself, so
         // splitting at the last one could cut it short.
         return Cmd("smbclient //fs01/share -U 'CORP\\alice%" + pw + "' -c ls", pw);
       }},
      {"cmd-openssl-pass",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd(
             "openssl pkcs12 -export -in cert.pem -inkey key.pem -out cert.p12 -passout pass:" + pw,
             pw);
       }},
      {"cmd-keytool",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("keytool -importcert -keystore truststore.jks -storepass " + pw +
                        " -file ca.pem -noprompt",
                    pw);
       }},
      {"cmd-7z",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("7z a -p" + pw + " -mhe=on backup.7z data/", pw);
       }},
      {"cmd-sqlplus",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // The password lies between the slash and the @ of the service name, and neither
         // character can be drawn into it.
         return Cmd("sqlplus app/" + pw + "@ORCLPDB1 @migrate.sql", pw);
       }},
      {"cmd-vault-login",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("vault login -method=userpass username=ops password=" + p.Quoted(pw), pw);
       }},
      {"curl-verbose-cookie",
       [](const Draw& d) {
         Pick p(d);
         const std::string v = p.Alnum(32);
         // The leading "< " is how curl -v marks a received header. The cookie's attributes after
         // the first semicolon are not part of the value.
         return Cmd("< " + std::string(p.One({"set-cookie", "Set-Cookie"})) + ": " +
                        std::string(p.One({"sessionid", "connect.sid", "JSESSIONID", "_gh_sess"})) +
                        "=" + v + "; Path=/; HttpOnly; Secure",
                    v);
       }},
      {"pgpass-line",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // Five fields joined by colons: host, port, database, user and password. A colon in the
         // password would need a backslash in this format, and none is drawn.
         return Cmd("db" + p.Digits(2) + ".internal:5432:appdb:app:" + pw, pw);
       }},
      {"postfix-sasl-passwd",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("[smtp." +
                        std::string(p.One({"sendgrid.net", "mailgun.org", "office365.com"})) +
                        "]:587 relay@example.com:" + pw,
                    pw);
       }},
      {"sssd-authtok",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         // The option name says authtok, not password, so a rule that looks for the usual words
         // has nothing to go by.
         return Cmd("ldap_default_authtok = " + pw, pw);
       }},
      {"redis-requirepass",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return p.Below(2) ? Cmd("requirepass " + pw, pw)
                           : Cmd("redis-cli CONFIG SET requirepass \"" + pw + "\"", pw);
       }},
      {"netrc-password",
       [](const Draw& d) {
         Pick p(d);
         const std::string pw = p.Password();
         return Cmd("machine api.example.com login deploy password " + pw, pw);
       }},
      {"openvpn-static-key",
       [](const Draw& d) {
         Pick p(d);
         std::string block = "-----BEGIN OpenVPN Static key V1-----\n";
         // The first row is kept by itself because it alone is reported as the secret. With the 15
         // rows of the loop the block has 16 rows of 32 digits, 512 in all or 2048 bits.
         const std::string first = p.Hex(32);
         block += first + "\n";
         for (int i = 0; i < 15; ++i) block += p.Hex(32) + "\n";
         block += "-----END OpenVPN Static key V1-----";
         return Cmd(block, first);
       }},
      {"rails-master-key",
       [](const Draw& d) {
         Pick p(d);
         const std::string k = p.Hex(32);
         // The key is a bare hex line, and only the file path in the command above it tells what
         // it is.
         return Cmd("$ cat config/master.key\n" + k, k);
       }},
      {"django-secret-key",
       [](const Draw& d) {
         Pick p(d);
         // The set has 50 symbols and includes brackets, $ and #, but no quote, so the value can't
         // close its own string. The django-insecure- prefix is written in front and left out of
         // the secret.
         const std::string k = p.From("abcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*(-_=+)", 50);
         return p.Below(2) ? Cmd("SECRET_KEY = 'django-insecure-" + k + "'", k)
                           : Cmd("SECRET_KEY = \"" + k + "\"", k);
       }},
      {"jwt-signing-secret",
       [](const Draw& d) {
         Pick p(d);
         const std::string s = p.Password();
         return p.Below(2)
                    ? Cmd("const token = jwt.sign({ sub: user.id }, '" + s +
                              "', { expiresIn: '1h' });",
                          s)
                    : Cmd("token = jwt.encode(payload, \"" + s + "\", algorithm=\"HS256\")", s);
       }},
      {"algolia-admin-key",
       [](const Draw& d) {
         Pick p(d);
         const std::string k = p.Hex(32);
         // The first argument, six letters and four digits, is the application ID and is not
         // reported; the second is the key.
         return Cmd("const client = algoliasearch('" + p.From(kKsUpper, 6) + p.Digits(4) + "', '" +
                        k + "');",
                    k);
       }},
      {"appid-in-url",
       [](const Draw& d) {
         Pick p(d);
         const std::string k = p.Hex(32);
         // The parameter is called appid and reads like an identifier, yet its value is the
         // credential.
         return Cmd(
             "curl 'https://api.openweathermap.org/data/2.5/weather?q=Oslo&units=metric&appid=" +
                 k + "'",
             k);
       }},
      {"pagerduty-positional",
       [](const Draw& d) {
         Pick p(d);
         const std::string k =
             "u+" + p.From("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-", 18);
         return Cmd("session = APISession('" + k + "')", k);
       }},
      {"ethereum-private-key",
       [](const Draw& d) {
         Pick p(d);
         // 64 hex digits are the 32 bytes of a private key. The 0x is written in the text but is
         // not part of the secret.
         const std::string k = p.Hex(64);
         switch (p.Below(3)) {
           case 0:
             return Cmd("      accounts: [\"0x" + k + "\"],", k);
           case 1:
             return Cmd("const wallet = new ethers.Wallet(\"0x" + k + "\", provider);", k);
           default:
             return Cmd("DEPLOYER_PRIVATE_KEY=0x" + k, k);
         }
       }},
      {"solana-keypair",
       [](const Draw& d) {
         Pick p(d);
         std::string arr = "[";
         std::string head;
         // Writes 64 byte values as a JSON array. Only the first six, with the commas between
         // them, are kept in head: an array starting [12,7,255,0,31,90, gives 12,7,255,0,31,90. No
         // bracket or closing comma is included, so head is an exact piece of the line.
         for (int i = 0; i < 64; ++i) {
           const std::string v = std::to_string(p.Below(256));
           if (i) arr += ",";
           arr += v;
           if (i < 6) head += (i ? "," : "") + v;
         }
         arr += "]";
         return Cmd(arr, head);
       }},
      {"bip39-mnemonic",
       [](const Draw& d) {
         Pick p(d);
         const std::string m = Mnemonic(p);
         return p.Below(2) ? Cmd("MNEMONIC=\"" + m + "\"", m)
                           : Cmd("my wallet seed phrase is " + m, m);
       }},
  };
}

// Works like the list above, but for personal data: the names are upper-case labels, and the text
// usually names the number in its country's language. Where a number is written in groups, the
// grouped form is the one reported.
std::vector<StructureKind> StructurePersonalKinds() {
  return {
      {"PASSPORT_NAMED",
       [](const Draw& d) {
         Pick p(d);
         // All three layouts have nine characters and differ in where letters may stand, as in
         // C1F212345, AB1234567 and 12AB34567.
         switch (p.Below(3)) {
           case 0: {
             const std::string n = "C" + p.From("0123456789CFGHJKLMNPRTVWXYZ", 3) + p.Digits(5);
             return Cmd("Reisepassnummer: " + n, n);
           }
           case 1: {
             const std::string n = p.From(kKsUpper, 2) + p.Digits(7);
             return Cmd("Passport No: " + n, n);
           }
           default: {
             const std::string n = p.Digits(2) + p.From(kKsUpper, 2) + p.Digits(5);
             return Cmd("numéro de passeport " + n, n);
           }
         }
       }},
      {"DRIVER_LICENCE_NAMED",
       [](const Draw& d) {
         Pick p(d);
         if (p.Below(2)) {
           const std::string n =
               p.From(kKsUpper, 1) + p.Digits(3) + "-" + p.Digits(4) + "-" + p.Digits(4);
           return Cmd("Driver's license: " + n, n);
         }
         // UK licences add 50 to the month for women, so the field runs from 01 to 12 or from 51
         // to 62; July becomes 07 or 57. Days stop at 28 so that they exist in each month.
         const int month = 1 + static_cast<int>(p.Below(12)) + (p.Below(2) ? 50 : 0);
         const int day = 1 + static_cast<int>(p.Below(28));
         const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
         // 5+1+2+2+1+2+1+2 gives the 16 characters of the licence number. Both date fields need
         // their leading zero, or the length would vary.
         const std::string n = p.From(kKsUpper, 5) + p.Digits(1) + two(month) + two(day) +
                               p.Digits(1) + p.From(kKsUpper, 2) + p.Digits(1) +
                               p.From(kKsUpper, 2);
         return Cmd("UK driving licence " + n, n);
       }},
      {"CN_RESIDENT_ID",
       [](const Draw& d) {
         Pick p(d);
         for (;;) {
           // Years run from 1950 to 2009, months from 01 to 09 and days from 10 to 27, so the date
           // exists and has eight digits without further padding.
           const std::string birth = std::to_string(1950 + p.Below(60)) + "0" +
                                     std::to_string(1 + p.Below(9)) +
                                     std::to_string(10 + p.Below(18));
           const std::string body = "1101" + p.Digits(2) + birth + p.Digits(3);
           // The body has 17 digits and the 18th character is the check, where X stands for ten.
           // All eleven candidates are tried, and if the validator takes none the outer loop draws
           // a new body.
           for (char c : std::string("0123456789X")) {
             if (redact::ChinaResidentIdValid(body + c)) {
               const std::string n = body + c;
               return Cmd(std::string(p.One({"身份证号码：", "resident id "})) + n, n);
             }
           }
         }
       }},
      {"MX_CURP",
       [](const Draw& d) {
         Pick p(d);
         // Seventeen characters: four letters, a date from the 1980s with day 10 to 19, H or M,
         // the state DF, three consonants and a 0. The loop below looks for the 18th, the check
         // digit.
         const std::string body = p.From(kKsUpper, 1) + p.From("AEIOU", 1) + p.From(kKsUpper, 2) +
                                  "8" + p.Digits(1) + "0" + std::to_string(1 + p.Below(9)) + "1" +
                                  p.Digits(1) + p.From("HM", 1) + "DF" +
                                  p.From("BCDFGHJKLMNPQRSTVWXYZ", 3) + "0";
         for (char c : std::string("0123456789")) {
           if (redact::MexicoCurpValid(body + c)) return Cmd("CURP: " + body + c, body + c);
         }
         // Reached when none of the ten digits passes. Unlike the Chinese number, the body is not
         // drawn again and 0 is appended.
         return Cmd("CURP: " + body + "0", body + "0");
       }},
      {"NL_BSN",
       [](const Draw& d) {
         Pick p(d);
         const std::string n = ValidDigits(p, 9, redact::NetherlandsBsnValid);
         return Cmd(std::string(p.One({"BSN: ", "burgerservicenummer "})) + n, n);
       }},
      {"NO_FODSELSNUMMER",
       [](const Draw& d) {
         Pick p(d);
         // Day 11 to 19, month 01 to 09 and a two-digit year make a six-digit lead. ValidDigits
         // keeps it and redraws the other five, so the birth date stays plausible whatever the
         // check digits need.
         const std::string date = "1" + std::to_string(1 + p.Below(9)) + "0" +
                                  std::to_string(1 + p.Below(9)) + p.Digits(2);
         const std::string n = ValidDigits(p, 11, redact::NorwayFodselsnummerValid, date);
         return Cmd("fødselsnummer: " + n, n);
       }},
      {"FR_NIR",
       [](const Draw& d) {
         Pick p(d);
         const std::string body = std::string(p.One({"1", "2"})) + p.Digits(2) + "0" +
                                  std::to_string(1 + p.Below(9)) + p.Digits(8);
         std::uint64_t v = 0;
         for (char c : body) v = v * 10 + static_cast<std::uint64_t>(c - '0');
         // The key is 97 minus the 13-digit body modulo 97, so it lies between 1 and 97. A
         // remainder of 95 gives 2, written 02; a remainder of 0 gives 97. Thirteen digits fit
         // easily in 64 bits.
         const int key = static_cast<int>(97 - v % 97);
         const std::string n = body + (key < 10 ? "0" : "") + std::to_string(key);
         const std::string written =
             p.Below(2) ? n : Group(n, {1, 2, 2, 2, 3, 3, 2}, {" ", " ", " ", " ", " ", " "});
         return Cmd("numéro de sécurité sociale : " + written, written);
       }},
      {"BR_CPF",
       [](const Draw& d) {
         Pick p(d);
         const std::string n = ValidDigits(p, 11, redact::BrazilCpfValid);
         // Validation has run on the bare digits before this; the dots and the hyphen are added
         // afterwards, and the reported value includes them.
         const std::string w = Group(n, {3, 3, 3, 2}, {".", ".", "-"});
         return Cmd("CPF: " + w, w);
       }},
      {"BR_CNPJ",
       [](const Draw& d) {
         Pick p(d);
         const std::string n = ValidDigits(p, 14, redact::BrazilCnpjValid);
         const std::string w = Group(n, {2, 3, 3, 4, 2}, {".", ".", "/", "-"});
         return Cmd("CNPJ " + w, w);
       }},
      {"DE_STEUER_ID",
       [](const Draw& d) {
         Pick p(d);
         const std::string n = ValidDigits(p, 11, redact::GermanySteuerIdValid, "");
         return Cmd("Steuer-ID: " + n, n);
       }},
      {"JP_MY_NUMBER",
       [](const Draw& d) {
         Pick p(d);
         const std::string n = ValidDigits(p, 12, redact::JapanMyNumberValid);
         const std::string w = Group(n, {4, 4, 4}, {" ", " "});
         return Cmd("マイナンバー: " + w, w);
       }},
      {"DATE_OF_BIRTH",
       [](const Draw& d) {
         Pick p(d);
         // Years 1950 to 2004, months 01 to 09 and days 10 to 27 make real dates in fixed-width
         // fields. Each form below reports the date in the order it is written.
         const std::string y = std::to_string(1950 + p.Below(55));
         const std::string m = "0" + std::to_string(1 + p.Below(9));
         const std::string day = std::to_string(10 + p.Below(18));
         switch (p.Below(3)) {
           case 0:
             return Cmd("Date of birth: " + y + "-" + m + "-" + day, y + "-" + m + "-" + day);
           case 1:
             return Cmd("Geburtsdatum " + day + "." + m + "." + y, day + "." + m + "." + y);
           default:
             return Cmd("\"dob\": \"" + y + "-" + m + "-" + day + "\"", y + "-" + m + "-" + day);
         }
       }},
      {"EMAIL_IDN",
       [](const Draw& d) {
         Pick p(d);
         const std::string e(
             p.One({"jürgen.müller@bäckerei-", "иван.петров@почта-", "用户@例子-", "søren@kø-"}));
         // The domain ending is drawn apart from the name, so scripts can mix within one address.
         // The four ASCII letters after the hyphen vary the domain.
         const std::string addr =
             e + p.From("abcdefghij", 4) + std::string(p.One({".de", ".рф", ".广告", ".dk"}));
         return Cmd("write to " + addr + " today", addr);
       }},
      {"EMAIL_QUOTED_LOCAL",
       [](const Draw& d) {
         Pick p(d);
         // The quotes belong to the address, since a space is allowed in the local part only
         // between them, so they are reported too.
         const std::string addr = "\"" +
                                  std::string(p.One({"john doe", "jane q. public", "ops team"})) +
                                  "\"@" + p.From("abcdefgh", 6) + ".example.com";
         return Cmd("mail " + addr + " about it", addr);
       }},
  };
}

// Returns a label and a line without a secret or personal value, each close to a kind above, to
// show where a match has to stop. Numbers 0 to 16 have a case and default takes 17, so a new line
// needs a higher bound.
std::pair<std::string, std::string> StructureDevLine(const Draw& draw) {
  Pick p(draw);
  switch (p.Below(18)) {
    case 0:
      // Here -p maps ports, while in docker login the same letter carries the password.
      return {"cmd-args", "docker run --rm -p 8080:80 -e PORT=8080 nginx:1.27"};
    case 1:
      return {"cmd-args", "mysql -h db.internal -u app -p appdb"};
    case 2:
      return {"cmd-args", "redis-cli -h cache.internal -p 6379 --scan --pattern user:*"};
    case 3:
      // The -u argument has a user but no colon, so there is no password in it and curl would ask
      // for one.
      return {"cmd-args",
              "curl -sS -H 'Accept: application/json' -u alice https://api.example.com/v1/items"};
    case 4:
      // With env: the argument names a variable to read, in contrast to pass:, which is followed
      // by the password itself.
      return {"cmd-args", "openssl pkcs12 -in cert.p12 -passin env:P12_PASS -nodes -out cert.pem"};
    case 5:
      return {"cmd-args", "htpasswd -c /etc/nginx/.htpasswd admin"};
    case 6:
      // Capital -W asks for the password, whereas small -w takes it as the next argument.
      return {"cmd-args", "ldapsearch -x -W -D cn=admin,dc=corp -b dc=corp (uid=bob)"};
    case 7:
      return {"cmd-args", "7z x archive.7z -o./out && sqlplus /nolog @migrate.sql"};
    case 8:
      return {"cmd-args", "kubectl get secret app-db -o yaml | grep -v password"};
    case 9:
      return {"digest", "sha256:" + p.Hex(64) + " " + p.Hex(40)};
    case 10:
      // 0x and 64 hex digits have the same shape as an Ethereum private key. Only the words around
      // it show that this is a transaction hash.
      return {"tx-hash", "tx 0x" + p.Hex(64) + " confirmed in block " + p.Digits(8)};
    case 11:
      return {"date", "released on 2024-0" + std::to_string(1 + p.Below(9)) + "-1" +
                          std::to_string(p.Below(9)) + " with build date 2024-03-12"};
    case 12:
      return {"cookie", "set-cookie: theme=dark; Path=/; SameSite=Lax"};
    case 13:
      // Five small numbers, too few for the 64 bytes of a key pair.
      return {"array", "const sizes = [" + std::to_string(p.Below(9)) + ", 16, 32, 64, 128];"};
    case 14: {
      std::string n = p.Digits(11);
      while (redact::BrazilCpfValid(n)) n = p.Digits(11);
      return {"failed-check", "validator rejects cpf " + n + " as malformed"};
    }
    case 15:
      // One suffix away from the sssd option that holds the password; here the word password is a
      // type and not a value.
      return {"config-words", "ldap_default_authtok_type = password"};
    case 16:
      // Begins with a word from the BIP39 list, but eleven words are not a length that a mnemonic
      // can have.
      return {"prose", "abandon the old approach and move on to the next step"};
    default:
      return {"cmd-args", "npm install passport@0.7.0 passport-jwt@4.0.1 --save"};
  }
}

}  // namespace tolvin::scrubcorpus
