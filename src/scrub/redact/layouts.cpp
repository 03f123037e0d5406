// Credentials found by the layout they stand in: configuration directives
// whose value is a password, the lines of credential files (.pgpass, postfix
// sasl_passwd, .netrc), key blocks, the calls that sign with a secret, query
// parameters that carry a key, and wallet material (Ethereum private keys
// near the words that name them, Solana keypair files, BIP39 mnemonics).
// One detector runs them all behind one pass that finds their words.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/sha256.h"
#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/lines.h"
#include "scrub/redact/rule_checks.h"
#include "scrub/redact/structure.h"
#include "scrub/redact/structure_internal.h"
#include "scrub/redact/triggers.h"

namespace tolvin::redact {
namespace {

constexpr std::string_view kFileType = "credential-file";
constexpr std::string_view kSigningType = "signing-secret";
constexpr std::string_view kUrlType = "url-secret";
constexpr std::string_view kWalletType = "wallet-key";
constexpr std::string_view kMnemonicType = "mnemonic";
constexpr std::string_view kIdKeyType = "id-joined-key";
constexpr std::string_view kDocumentSecretType = "document-secret";

bool LoIsDigit(char c) { return c >= '0' && c <= '9'; }
bool LoIsHex(char c) { return LoIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool LoIsLower(char c) { return c >= 'a' && c <= 'z'; }
bool LoIsWordChar(char c) {
  return LoIsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether a word begins at text[pos]: no letter, digit or "_" before it, or
// an escaped line break or tab ("\n" of a JSON string) that ends the one
// before.
bool LoWordStartsAt(std::string_view text, std::size_t pos) {
  if (pos == 0 || !LoIsWordChar(text[pos - 1])) return true;
  const char c = text[pos - 1];
  return pos >= 2 && text[pos - 2] == '\\' && (c == 'n' || c == 't' || c == 'r');
}

void Put(std::vector<Match>& out, std::size_t b, std::size_t e, std::string_view type) {
  if (e > b)
    out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), std::string(type)});
}

// The most of a line read around a position: a line longer than this is
// data (a minified file, a log joined into one line), and reading it whole
// from every word of it would cost the square of its length.
constexpr std::size_t kLineReach = 2048;

std::size_t LineStart(std::string_view text, std::size_t pos) {
  return LineAround(text, pos, kLineReach).begin;
}
std::size_t LineEnd(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  return LineAround(text, pos, kLineReach).end;
}

// --- Directives -------------------------------------------------------------

// A configuration word whose value, after blanks, "=" or ":", is a password.
// It must begin its line (after blanks, "#", a diff's "+" or "-") or follow
// "config set" or "--", so prose that names the directive is no directive.
constexpr WordList kDirectives = {
    "requirepass",
    "masterauth",
    "ldap_default_authtok",
    "bindpw",
    "rootpw",
    "auth_pass",
    "olcrootpw",
    "ldap_bind_pw",
    "psk",
    "masteruser_password",
    "shared_key",  // fluentd's forward security
    // Apache's LDAP bind, Postfix's LDAP tables and Dovecot's LDAP passdb.
    "authldapbindpassword",
    "bind_pw",
    "dnpass",
};

// The end of an unquoted value from `from`: the first blank, line end or
// quote.
std::size_t BareValueEnd(std::string_view text, std::size_t from) {
  std::size_t e = from;
  while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != '\n' &&
         text[e] != '\r' && text[e] != '"' && text[e] != '\'') {
    ++e;
  }
  return e;
}

// What stands before a directive at text[pos] on its line (as LineStart
// bounds it), blanks before pos left out, tells whether it begins a
// command. Read back from pos only as far as the endings and the run of
// marks need: copying the line before every hit would read a long line once
// per directive word on it.
bool DirectiveStartsLine(std::string_view text, std::size_t pos) {
  const std::size_t lo = pos > kLineReach ? pos - kLineReach : 0;
  std::size_t k = pos;
  while (k > lo && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  // The endings hold no line break or quote, so the line cannot begin
  // inside one: one that fits above the reach is the line's.
  const auto ends_with = [&](std::string_view lower) {
    return EndsWithFoldAscii(text.substr(lo, k - lo), lower);
  };
  if (ends_with("config set") || ends_with("--")) return true;
  // After a shell's "&&" or "||" the directive begins a command of its own,
  // as a line pasted after "cd repo &&" does.
  if (ends_with("&&") || ends_with("||")) return true;
  if (ends_with(": psk") || ends_with(":")) return true;
  // Nothing but marks from the line's start: the run of marks before k
  // reaches it when the byte before the run begins the line (a line break,
  // or the quote a JSON value's line begins after) or the run passes the
  // reach.
  constexpr std::string_view kMarks = " \t#+->;:%";
  std::size_t j = k;
  while (j > lo && kMarks.find(text[j - 1]) != std::string_view::npos) --j;
  if (j == lo || text[j - 1] == '\n') return true;
  return text[j - 1] == '"' && LineStart(text, pos) == j;
}

// What the directives of one text read past their words: a run of options
// and a bare value end where they end for every start inside them, so a
// long line of directive words (or a value of them) is read once, not once
// per word.
struct DirectiveMemo {
  std::size_t options_from = std::string_view::npos, options_end = 0;
  std::size_t value_from = std::string_view::npos, value_end = 0;
  // The last value found: a later one inside it, to the same end, is part
  // of it.
  std::size_t found_from = std::string_view::npos, found_end = 0;
};

void FindDirective(std::string_view text, std::size_t pos, std::string_view word,
                   std::vector<Match>& out, DirectiveMemo& memo) {
  if (pos > 0 && (LoIsWordChar(text[pos - 1]) || text[pos - 1] == '.')) return;
  std::size_t i = pos + word.size();
  if (i >= text.size()) return;
  const char after = text[i];
  if (!(after == ' ' || after == '\t' || after == '=' || after == ':')) return;
  if (!DirectiveStartsLine(text, pos)) return;
  std::size_t sep = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '=' || (text[i] == ':' && sep == 0))) {
    if (text[i] == '=' || text[i] == ':') ++sep;
    ++i;
  }
  // Options before the value: rootpw --plaintext, rootpw --iscrypted.
  // From an option inside a run read before, the run ends where it did:
  // the option's end is one the reading passed.
  const bool option = i + 1 < text.size() && text[i] == '-' && text[i + 1] == '-';
  if (option && memo.options_from != std::string_view::npos && i >= memo.options_from &&
      i < memo.options_end) {
    i = memo.options_end;
  } else if (option) {
    memo.options_from = i;
    while (i + 1 < text.size() && text[i] == '-' && text[i + 1] == '-') {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    }
    memo.options_end = i;
  }
  if (i >= text.size()) return;
  std::size_t b = i, e;
  if (text[i] == '"' || text[i] == '\'') {
    const std::size_t eol = LineEnd(text, i);
    const std::size_t rel = text.substr(i + 1, eol - i - 1).find(text[i]);
    if (rel == std::string_view::npos) return;
    const std::size_t close = i + 1 + rel;
    b = i + 1;
    e = close;
  } else if (memo.value_from != std::string_view::npos && i >= memo.value_from &&
             i <= memo.value_end) {
    e = memo.value_end;
  } else {
    e = BareValueEnd(text, i);
    memo.value_from = i;
    memo.value_end = e;
  }
  // Within a value found before, to its end: found with it already.
  if (memo.found_from != std::string_view::npos && b > memo.found_from && b < memo.found_end &&
      e == memo.found_end) {
    return;
  }
  const std::string_view v = text.substr(b, e - b);
  // A configuration value is no code: "Rivh8780._D4" is a password, not a
  // member; references ($VAR, ${VAR}) are still none.
  if (v.empty() || !LiteralPassword(v, true) || structure::ProseWord(v)) return;
  // Apache's "exec:/path" names a program that prints the password.
  if (v.starts_with("exec:")) return;
  Put(out, b, e, kFileType);
  memo.found_from = b;
  memo.found_end = e;
}

// --- Phrases ----------------------------------------------------------------

// Words after which a statement or a directive gives a password or a
// credential anywhere in its line, however the line begins.
// Its words are held in place: a table of pointers would be written by the
// loader at every start of the program.
struct PasswordPhrase {
  InlineWord<47> words;  // Lower case, one blank between words.
  bool user_first;       // "user:password": the part after the colon.
  bool scheme_first;     // An Authorization header's value: a scheme, then it.
  // A word (an account, a plugin) stands between the words and `then`,
  // after which the value comes: "identified with <plugin> by '…'".
  InlineWord<31> then = {};
  // The value is the second of two words when two follow ("IDENTIFY
  // [account] password").
  bool last_of_two = false;
  // Words (a name, a protocol) that stand between the words and the value,
  // with no word to mark its place ("sentinel auth-pass <master> …").
  int skip = 0;
  // The value is glued to this mark further on in the line, the mark
  // beginning a word or a field ("ACL SETUSER app on >pw", a Wi-Fi QR
  // code's "...;P:pw;;"), and runs to a blank or `glued_end`.
  InlineWord<15> glued = {};
  char glued_end = ' ';
  // The directive also takes words that are no secret ("rocommunity
  // public", "login=PASSTHRU"): only a value that looks chosen or generated
  // counts, or one in quotes, which a passphrase of words needs.
  bool shaped = false;
  // The value runs to a blank, ";" and all, and ends its line: a generated
  // password may hold any mark (MySQL's temporary password for root).
  bool to_blank = false;
  // A procedure called with named arguments gives the password after this
  // one's name ("sp_password @old = NULL, @new = '…'").
  InlineWord<15> named = {};
};

// Whether a value looks like a password a person chose or a key a program
// drew, rather than a word.
bool LooksSecret(std::string_view v) { return ChosenPassword(v, true) || LooksGenerated(v); }
constexpr PasswordPhrase kPhrases[] = {
    {"identified by", false, false},                         // SQL users
    {"with password", false, false},                         // SQL users and logins
    {"stats auth", true, false},                             // HAProxy
    {"proxy_set_header authorization", false, true},         // nginx
    {"requestheader set authorization", false, true},        // Apache
    {"http-request set-header authorization", false, true},  // HAProxy
    // Dovecot's and others' password schemes: the clear ones, glued to
    // their value ("{PLAIN}pw"), in a line of fields apart by ":".
    {"{plain}", false, false},
    {"{clear}", false, false},
    {"{cleartext}", false, false},
    // SQL's other ways of giving a user's password.
    {"identified with", false, false, "by"},    // MySQL's plugins
    {"set password for", false, false, "="},    // MySQL
    {"alter user", false, false, "password"},   // PostgreSQL
    {"create user", false, false, "password"},  // PostgreSQL, Snowflake
    {"alter role", false, false, "password"},   // PostgreSQL
    {"login password", false, false},           // PostgreSQL
    {"encrypted password", false, false},       // PostgreSQL
    {"set password", false, false},             // Neo4j's Cypher
    // SQL Server's procedures: sp_addlogin 'login', 'password' and
    // sp_password 'old', 'new' (the old one mostly NULL).
    {"sp_addlogin", false, false, {}, false, 1, {}, ' ', false, false, "@passwd"},
    {"sp_password", false, false, {}, false, 1, {}, ' ', false, false, "@new"},
    // sp_change_users_login 'Auto_Fix', 'user', NULL, 'password'.
    {"sp_change_users_login", false, false, {}, false, 3, {}, ' ', false, false, "@password"},
    // Chat services' account commands and a database shell's prompt.
    {"nickserv identify", false, false, {}, true},
    {"nickserv register", false, false},
    {"> auth", false, false, {}, true},                  // redis-cli
    {"sentinel auth-pass", false, false, {}, false, 1},  // Redis Sentinel
    {"createuser", false, false, {}, false, 2},          // net-snmp's snmpd.conf
    {"user", false, false, "insecure-password"},         // HAProxy's userlist
    // fetchmail's "user NAME pass[word] PASSWORD" in a poll entry.
    {"user", false, false, "pass", false, 0, {}, ' ', true},
    {"user", false, false, "password", false, 0, {}, ' ', true},
    {"authentication plaintext-password", false, false},  // VyOS and EdgeOS logins
    {"acl setuser", false, false, {}, false, 0, ">"},     // Redis ACL rules
    // net-snmp's communities: "rocommunity NAME [SOURCE]", "com2sec NAME
    // SOURCE COMMUNITY".
    {"rocommunity", false, false, {}, false, 0, {}, ' ', true},
    {"rwcommunity", false, false, {}, false, 0, {}, ' ', true},
    {"rocommunity6", false, false, {}, false, 0, {}, ' ', true},
    {"rwcommunity6", false, false, {}, false, 0, {}, ' ', true},
    {"com2sec", false, false, {}, false, 2, {}, ' ', true},
    // Routers' shared keys: BGP's neighbor password, OSPF's digest key,
    // a RADIUS or TACACS+ server's key (after its type, when given).
    {"neighbor", false, false, "password", false, 0, {}, ' ', true},
    {"message-digest-key", false, false, {}, false, 2, {}, ' ', true},
    {"radius-server key", false, false, {}, true, 0, {}, ' ', true},
    {"tacacs-server key", false, false, {}, true, 0, {}, ' ', true},
    {"radius-server host", false, false, {}, false, 0, "key ", ' ', true},
    {"tacacs-server host", false, false, {}, false, 0, "key ", ' ', true},
    // NTP's symmetric key after its number and type ("ntp
    // authentication-key 1 md5 <key>"), a Wi-Fi SSID's passphrase after
    // its type ("wpa-psk ascii 0 <key>"), and Junos's IKE key and SNMP
    // community.
    {"ntp authentication-key", false, false, {}, false, 2},
    {"wpa-psk ascii", false, false, {}, true},
    {"pre-shared-key ascii-text", false, false},
    {"set snmp community", false, false, {}, false, 0, {}, ' ', true},
    // ipsec.secrets' other kinds after its selectors and ":".
    {": eap", false, false, {}, false, 0, {}, ' ', true},
    {": xauth", false, false, {}, false, 0, {}, ' ', true},
    {": ntlm", false, false, {}, false, 0, {}, ' ', true},
    // Squid's parent proxy with the account it logs in with.
    {"cache_peer", true, false, {}, false, 0, "login=", ' ', true},
    {"wifi:", false, false, {}, false, 0, "P:", ';'},  // Wi-Fi QR codes
    // A server's first start: MySQL's "A temporary password is generated
    // for root@localhost: <pw>" in its error log.
    {"temporary password is generated for", false, false, {}, false, 1, {}, ' ', false, true},
    // Postfix's static lookup table, which answers every key with its
    // "user:password" ("smtp_sasl_password_maps = static:user:pw").
    {"static:", true, false},
    // A systemd unit's credential given in the unit itself
    // ("SetCredential=id:value"); LoadCredential= names a file.
    {"setcredential=", true, false},
};

// Where the password of a "user:password" value at text[b, e) begins, past
// the account's name; npos when no ":" parts them.
std::size_t PastUser(std::string_view text, std::size_t b, std::size_t e) {
  const std::size_t colon = text.substr(b, e - b).find(':');
  return colon == std::string_view::npos ? colon : b + colon + 1;
}

// Whether an unquoted value is a statement's parameter rather than a
// password: a bind variable (":new_pw", psql's ":'pw'"), a T-SQL variable
// ("@pw"), a numbered placeholder ("$1") or a driver's ("?", "%s"), with
// the marks that close the statement or the call after it.
bool SqlParameter(std::string_view v) {
  while (!v.empty() && std::string_view("\"');,)").find(v.back()) != std::string_view::npos) {
    v.remove_suffix(1);
  }
  if (v == "?" || v == "%s") return true;
  if (v.size() < 2) return false;
  std::string_view rest = v.substr(1);
  if (v[0] == '$') return std::all_of(rest.begin(), rest.end(), LoIsDigit);
  if (v[0] != ':' && v[0] != '@') return false;
  if (v[0] == ':' && rest.size() >= 2 && (rest[0] == '\'' || rest[0] == '"')) {
    rest = rest.substr(1);
    while (!rest.empty() && (rest.back() == '\'' || rest.back() == '"')) rest.remove_suffix(1);
  }
  return !rest.empty() && !LoIsDigit(rest[0]) &&
         std::all_of(rest.begin(), rest.end(), LoIsWordChar);
}

// The password after "REPLACE", "FROM" or "TO" at text[i, eol), in quotes,
// and the one after "TO" that follows it: a change's old and new ones.
void PhraseSqlPasswords(std::string_view text, std::size_t i, std::size_t eol,
                        std::vector<Match>& out) {
  for (int round = 0; round < 2; ++round) {
    while (i < eol && (text[i] == ' ' || text[i] == '\t')) ++i;
    // A statement goes on over its lines ("IDENTIFIED BY '…'\n  REPLACE
    // '…'"): the next line's first word, when its line ends here.
    if (i < text.size() && i == eol && (text[i] == '\n' || text[i] == '\r')) {
      while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      eol = LineEnd(text, i);
    }
    std::size_t w = i;
    while (w < eol && LoIsWordChar(text[w])) ++w;
    const std::string_view word = text.substr(i, w - i);
    if (!EqualFoldAscii(word, "replace") && !EqualFoldAscii(word, "from") &&
        !EqualFoldAscii(word, "to")) {
      return;
    }
    i = w;
    while (i < eol && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= eol) return;
    if (text[i] != '\'' && text[i] != '"') {
      // Oracle's "REPLACE old" takes it unquoted, as its "IDENTIFIED BY".
      std::size_t e = i;
      while (e < eol && text[e] != ' ' && text[e] != '\t' && text[e] != ';' && text[e] != '\r') {
        ++e;
      }
      const std::string_view v = text.substr(i, e - i);
      if (!v.empty() && !SqlParameter(v) && LiteralPassword(v, false) && !structure::ProseWord(v)) {
        Put(out, i, e, kFileType);
      }
      return;
    }
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos || close >= eol) return;
    const std::string_view v = text.substr(i + 1, close - i - 1);
    if (!v.empty() && LiteralPassword(v, true)) Put(out, i + 1, close, kFileType);
    i = close + 1;
  }
}

void FindPhrase(std::string_view text, std::size_t pos, const PasswordPhrase& p,
                std::vector<Match>& out) {
  // A prompt's ">" follows its host and port.
  if (p.words[0] != '>' && pos > 0 && (LoIsWordChar(text[pos - 1]) || text[pos - 1] == '-')) {
    return;
  }
  std::size_t i = pos + p.words.size();
  // A common word's occurrences mostly end here ("username", "users"):
  // a word between follows a blank, and the line is read only then.
  if (p.glued.empty() && !p.then.empty() && (i >= text.size() || text[i] != ' ')) return;
  const std::size_t eol = LineEnd(text, pos);
  if (!p.glued.empty()) {
    for (std::size_t k = i; k + p.glued.size() < eol; ++k) {
      if (text.substr(k, p.glued.size()) != p.glued ||
          std::string_view(" \t:;").find(text[k - 1]) == std::string_view::npos) {
        continue;
      }
      const std::size_t b = k + p.glued.size();
      std::size_t e = b;
      while (e < eol && text[e] != p.glued_end && text[e] != ' ' && text[e] != '\t' &&
             text[e] != '\r') {
        ++e;
      }
      const std::size_t vb = p.user_first ? PastUser(text, b, e) : b;
      if (vb == std::string_view::npos) return;
      const std::string_view v = text.substr(vb, e - vb);
      if (!v.empty() && LiteralPassword(v, true) && !structure::ProseWord(v) &&
          (!p.shaped || LooksSecret(v))) {
        Put(out, vb, e, kFileType);
      }
      return;
    }
    return;
  }
  if (!p.then.empty()) {
    // The word between, then `then` as a word of its own.
    if (i >= eol || text[i] != ' ') return;
    while (i < eol && text[i] == ' ') ++i;
    while (i < eol && text[i] != ' ' && text[i] != '\t') ++i;
    while (i < eol && text[i] == ' ') ++i;
    if (eol - i <= p.then.size() || !EqualFoldAscii(text.substr(i, p.then.size()), p.then)) {
      return;
    }
    i += p.then.size();
    if (p.then == "=") {
      // The value after "=" is read as after the words.
      if (text[i] != ' ' && text[i] != '\t') return;
    }
  }
  bool named_at = false;
  for (int k = 0; k < p.skip; ++k) {
    if (i >= eol || text[i] != ' ') return;
    while (i < eol && text[i] == ' ') ++i;
    // A procedure's named arguments ("@new = '…'") go by their names.
    if (i < eol && text[i] == '@') {
      if (p.named.empty()) return;
      std::size_t k = i;
      while (k + p.named.size() < eol &&
             !(EqualFoldAscii(text.substr(k, p.named.size()), p.named) &&
               !LoIsWordChar(text[k + p.named.size()]) && (k == i || !LoIsWordChar(text[k - 1])))) {
        ++k;
      }
      if (k + p.named.size() >= eol) return;
      i = k + p.named.size();
      named_at = true;
      break;
    }
    while (i < eol && text[i] != ' ' && text[i] != '\t') ++i;
  }
  // A scheme in braces is glued to its value, which a ":" ends; a table
  // type's ":" or a unit setting's "=" to its "id:value", which a blank
  // ends.
  const bool braces = p.words.back() == '}';
  if (braces || p.words.back() == ':' || p.words.back() == '=') {
    std::size_t e = i;
    while (e < eol && !(braces && text[e] == ':') && text[e] != ' ' && text[e] != '\t' &&
           text[e] != '\r') {
      ++e;
    }
    const std::size_t b = p.user_first ? PastUser(text, i, e) : i;
    if (b == std::string_view::npos) return;
    const std::string_view v = text.substr(b, e - b);
    if (!v.empty() && LiteralPassword(v, true) && (!p.shaped || LooksSecret(v))) {
      Put(out, b, e, kFileType);
    }
    return;
  }
  if (i >= eol || (text[i] != ' ' && text[i] != '\t' && !(named_at && text[i] == '='))) return;
  while (i < eol && (text[i] == ' ' || text[i] == '\t')) ++i;
  // SQL Server's "WITH PASSWORD = '...'".
  if (i < eol && text[i] == '=') {
    ++i;
    while (i < eol && (text[i] == ' ' || text[i] == '\t')) ++i;
  }
  if (i >= eol) return;
  char quote = 0;
  if (text[i] == '"' || text[i] == '\'') quote = text[i++];
  if (p.scheme_first) {
    // "Basic", "Bearer", "Token": a word of letters, then the credential.
    std::size_t k = i;
    while (k < eol && ((text[k] | 0x20) >= 'a' && (text[k] | 0x20) <= 'z')) ++k;
    if (k == i || k >= eol || text[k] != ' ') return;
    i = k;
    while (i < eol && text[i] == ' ') ++i;
  }
  std::size_t e = i;
  while (e < eol && text[e] != quote &&
         (quote != 0 || (text[e] != ' ' && text[e] != '\t' && (p.to_blank || text[e] != ';') &&
                         text[e] != '\r'))) {
    ++e;
  }
  if (quote != 0 && (e >= eol || text[e] != quote)) return;
  if (p.last_of_two && quote == 0) {
    // "IDENTIFY account password": the second word when there is one.
    std::size_t k = e;
    while (k < eol && text[k] == ' ') ++k;
    std::size_t ke = k;
    bool ascii = true;
    while (ke < eol && text[ke] != ' ' && text[ke] != '\t' && text[ke] != '\r') {
      ascii = ascii && static_cast<unsigned char>(text[ke]) < 0x80;
      ++ke;
    }
    // Beyond ASCII, what follows is the writer's ("... 🚀 déjà vu"), never
    // a password a client sends.
    if (ke > k && ascii) {
      i = k;
      e = ke;
    }
  }
  if (p.to_blank) {
    std::size_t k = e;
    while (k < eol && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r')) ++k;
    // Only what the writer adds after it, beyond ASCII ("... 🚀"), may
    // follow on its line: a log's line goes on in words.
    if (k < eol && (k == e || static_cast<unsigned char>(text[k]) < 0x80)) return;
  }
  const std::size_t b = p.user_first ? PastUser(text, i, e) : i;
  if (b == std::string_view::npos) return;
  const std::string_view v = text.substr(b, e - b);
  // Cypher's "SET PASSWORD FROM 'old' TO 'new'" names the old one first.
  if (quote == 0 && EqualFoldAscii(v, "from")) {
    PhraseSqlPasswords(text, b, eol, out);
    return;
  }
  // Oracle's "IDENTIFIED BY VALUES 'hash'" gives a hash, not the password;
  // MySQL's "SET PASSWORD FOR ..." names the account first, and its
  // "IDENTIFIED BY RANDOM PASSWORD" has the server draw one.
  if (v.empty() || EqualFoldAscii(v, "values") || EqualFoldAscii(v, "for") ||
      (quote == 0 && (EqualFoldAscii(v, "random") || SqlParameter(v))) ||
      !LiteralPassword(v, quote != 0 || p.to_blank) || structure::ProseWord(v) ||
      (p.shaped && quote == 0 && !LooksSecret(v))) {
    return;
  }
  Put(out, b, e, kFileType);
  // The old password a change names after the new one: MySQL's "REPLACE
  // 'old'", Memgraph's and Neo4j's "... 'new' FROM 'old'".
  if (!p.user_first && !p.scheme_first && !p.shaped) {
    PhraseSqlPasswords(text, quote != 0 ? e + 1 : e, eol, out);
  }
}

// --- Scripted answers ---------------------------------------------------------

// Whether a prompt an expect script waits for asks for a secret.
bool AsksForSecret(std::string_view prompt) {
  const std::string p = ToLowerAscii(prompt);
  for (std::string_view w : {"assword", "passphrase", "passcode", "token", "secret",
                             "pin:", "pin for", "otp", "verification code"}) {
    if (p.find(w) != std::string::npos) return true;
  }
  return false;
}

// The quoted argument at text[i] (after blanks), as [b, e); false when none.
bool QuotedAt(std::string_view text, std::size_t i, std::size_t eol, std::size_t& b,
              std::size_t& e) {
  while (i < eol && (text[i] == ' ' || text[i] == '\t' || text[i] == '(')) ++i;
  if (i >= eol || (text[i] != '"' && text[i] != '\'' && text[i] != '{')) return false;
  const char close = text[i] == '{' ? '}' : text[i];
  std::size_t k = i + 1;
  while (k < eol && text[k] != close) k += text[k] == '\\' ? 2 : 1;
  if (k >= eol) return false;
  b = i + 1;
  e = k;
  return true;
}

// expect's "send" of an answer to a prompt that asks for a password (the
// expect before it, on its line or the lines above): the answer without
// the carriage return or newline that ends it.
void FindExpectSend(std::string_view text, std::size_t pos, std::string_view word,
                    std::vector<Match>& out) {
  if (pos > 0 && LoIsWordChar(text[pos - 1])) return;
  std::size_t i = pos + word.size();
  // Tcl's "send "…"", pexpect's "sendline("…")": a common word, so the
  // bytes after it are looked at before its line is.
  if (i + 1 >= text.size() || (text[i] != ' ' && text[i] != '\t' && text[i] != '(')) return;
  if (text[i + 1] != '"' && text[i + 1] != '\'' && text[i + 1] != '{' && text[i + 1] != '-') return;
  const std::size_t eol = LineEnd(text, pos);
  while (i < eol && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (text.substr(i, 2) == "--") i += 2;  // send -- "..."
  std::size_t b, e;
  if (!QuotedAt(text, i, eol, b, e)) return;
  // The expect it answers: before it on its line or within the lines above.
  const std::size_t lo = pos > 512 ? pos - 512 : 0;
  const std::string_view before = text.substr(lo, pos - lo);
  const std::size_t ex = before.rfind("expect");
  if (ex == std::string_view::npos) return;
  const std::size_t ex_eol = LineEnd(text, lo + ex);
  std::size_t pb, pe, j = lo + ex + 6;
  while (j < ex_eol && (text[j] == ' ' || text[j] == '\t')) ++j;
  if (text.substr(j, 3) == "-re" || text.substr(j, 3) == "-ex" || text.substr(j, 3) == "-gl") {
    j += 3;
  }
  if (!QuotedAt(text, j, ex_eol, pb, pe) || !AsksForSecret(text.substr(pb, pe - pb))) return;
  while (e - b >= 2 && text[e - 2] == '\\' && (text[e - 1] == 'r' || text[e - 1] == 'n')) e -= 2;
  const std::string_view v = text.substr(b, e - b);
  if (v.empty() || !LiteralPassword(v, true) || structure::ProseWord(v)) return;
  Put(out, b, e, kFileType);
}

// --- Answered prompts ------------------------------------------------------------

// The marks prompt libraries print before a question once it is answered
// (Inquirer's "?", prompts' and enquirer's ticks), each beginning its line.
constexpr std::string_view kPromptMarks[] = {"\n? ", "\xE2\x9C\x94 ", "\xE2\x9C\x93 ",
                                             "\xE2\x88\x9A "};

// How an answered question ends before its answer: "?", ":", and the
// ellipsis, middle dot and chevrons those libraries put between them.
bool EndsQuestion(std::string_view head) {
  for (std::string_view end : {"?", ":", "\xE2\x80\xA6", "\xC2\xB7", "\xE2\x80\xBA", "\xC2\xBB"}) {
    if (head.ends_with(end)) return true;
  }
  return false;
}

// Whether a question names a variable that holds a credential
// ("STRIPE_KEY", "DATABASE_PASSWORD"), as the platforms' environment
// commands ask for one's value.
bool QuestionNamesCredential(std::string_view q) {
  for (std::size_t i = 0; i < q.size();) {
    std::size_t e = i;
    bool snake = false;
    while (e < q.size() && ((q[e] >= 'A' && q[e] <= 'Z') || LoIsDigit(q[e]) || q[e] == '_')) {
      snake = snake || q[e] == '_';
      ++e;
    }
    if (e > i && snake && (e == q.size() || !LoIsWordChar(q[e])) &&
        (i == 0 || !LoIsWordChar(q[i - 1])) &&
        KindOfCredentialName(q.substr(i, e - i)) != CredentialName::kNone) {
      return true;
    }
    i = e > i ? e : i + 1;
  }
  return false;
}

// An interactive prompt's question and the answer it echoes on its line
// once answered ("? What's the value of STRIPE_KEY? <answer>", "✔ Enter a
// secret value: … <answer>"): the answer, one word, when the question asks
// for a secret or names a variable that holds one. A prompt that hides
// what is typed echoes marks alone, which are no password.
void FindPromptAnswer(std::string_view text, std::size_t pos, std::size_t mark,
                      std::vector<Match>& out) {
  std::size_t i = pos + mark;
  if (text[pos] != '\n') {
    // A tick begins its line, after blanks.
    const std::size_t ls = LineStart(text, pos);
    for (std::size_t k = ls; k < pos; ++k) {
      if (text[k] != ' ' && text[k] != '\t') return;
    }
  }
  const std::size_t eol = LineEnd(text, i);
  std::size_t e = eol;
  while (e > i && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  std::size_t b = e;
  while (b > i && text[b - 1] != ' ' && text[b - 1] != '\t') --b;
  if (b <= i || b == e) return;
  std::size_t q = b;
  while (q > i && (text[q - 1] == ' ' || text[q - 1] == '\t')) --q;
  const std::string_view head = text.substr(i, q - i);
  if (head.empty() || !EndsQuestion(head)) return;
  if (!AsksForSecret(head) && !QuestionNamesCredential(head)) return;
  const std::string_view v = text.substr(b, e - b);
  // An answer is a choice as often as a secret ("repo", "us-east"): only
  // one that looks chosen or drawn counts.
  if (!LiteralPassword(v, true) || structure::ProseWord(v) || !LooksSecret(v)) return;
  Put(out, b, e, kFileType);
}

// --- Askpass scripts -----------------------------------------------------------

// A program that ssh, git or sudo run for a password (SSH_ASKPASS,
// GIT_ASKPASS, SUDO_ASKPASS) prints it: the literal an echo or printf near
// the variable writes, in the script written for it.
void FindAskpassEcho(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t lo = pos > 512 ? pos - 512 : 0;
  const std::size_t hi = std::min(text.size(), pos + 512);
  for (std::size_t at = lo; at < hi;) {
    std::size_t echo = text.substr(at, hi - at).find("echo ");
    std::size_t printf_at = text.substr(at, hi - at).find("printf ");
    if (echo == std::string_view::npos && printf_at == std::string_view::npos) return;
    const bool is_printf =
        echo == std::string_view::npos || (printf_at != std::string_view::npos && printf_at < echo);
    const std::size_t w = at + (is_printf ? printf_at : echo);
    at = w + 5;
    if (w > 0 && LoIsWordChar(text[w - 1])) continue;
    std::size_t eol = LineEnd(text, w);
    // The command's end: a pipe, a redirection, a ";" or a closing quote.
    std::size_t i = w + (is_printf ? 7 : 5);
    std::size_t b = 0, e = 0;
    // The last literal of the command (printf's argument after its format).
    while (i < eol) {
      while (i < eol && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i >= eol || text[i] == '|' || text[i] == '>' || text[i] == ';' || text[i] == ')') break;
      std::size_t wb = i, we;
      if (text[i] == '"' || text[i] == '\'') {
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos || close >= eol) break;
        wb = i + 1;
        we = close;
        i = close + 1;
      } else {
        while (i < eol && text[i] != ' ' && text[i] != '\t' && text[i] != '\'' && text[i] != '"' &&
               text[i] != ';' && text[i] != '|' && text[i] != '>' && text[i] != ')') {
          ++i;
        }
        we = i;
      }
      b = wb;
      e = we;
    }
    if (e <= b) continue;
    std::string_view v = text.substr(b, e - b);
    // A script written in one line: "echo 'echo pw'".
    if (v.starts_with("echo ")) {
      b += 5;
      v.remove_prefix(5);
    }
    // Chosen as passwords are: letters with digits or symbols ("Done" is
    // a message).
    const bool letters = std::any_of(v.begin(), v.end(),
                                     [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
    const bool others = std::any_of(v.begin(), v.end(), [](char c) { return !LoIsWordChar(c); }) ||
                        std::any_of(v.begin(), v.end(), LoIsDigit);
    if (v.empty() || v.find(' ') != std::string_view::npos ||
        v.find('%') != std::string_view::npos || !letters || !others || !LiteralPassword(v, true) ||
        structure::ProseWord(v)) {
      continue;
    }
    Put(out, b, e, kFileType);
  }
}

// --- curl's configuration ------------------------------------------------------

// A line of a .curlrc (or of a file given to curl -K) that gives the user
// and password: "user = name:password", "--user name:password".
constexpr WordList kCurlUserWords = {"user", "proxy-user", "--user", "--proxy-user"};

void FindCurlUser(std::string_view text, std::size_t pos, std::string_view word,
                  std::vector<Match>& out) {
  // At the start of its line (after blanks or a diff's mark): the word is
  // common, so only the bytes just before it are read.
  std::size_t k = pos;
  while (k > 0 && pos - k < 64 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  if (k > 0 && text[k - 1] == '+') --k;
  if (k > 0 && text[k - 1] != '\n') return;
  const std::size_t eol = LineEnd(text, pos);
  std::size_t i = pos + word.size();
  if (i >= eol || (text[i] != ' ' && text[i] != '\t' && text[i] != '=' && text[i] != ':')) return;
  while (i < eol && (text[i] == ' ' || text[i] == '\t' || text[i] == '=' || text[i] == ':')) ++i;
  std::size_t b = i, e;
  if (i < eol && (text[i] == '"' || text[i] == '\'')) {
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos || close > eol) return;
    b = i + 1;
    e = close;
  } else {
    e = BareValueEnd(text, i);
  }
  const std::string_view v = text.substr(b, e - b);
  const std::size_t colon = v.find(':');
  if (colon == std::string_view::npos || colon == 0 || v.find("://") != std::string_view::npos) {
    return;
  }
  const std::string_view pw = v.substr(colon + 1);
  if (pw.empty() || !LiteralPassword(pw, true) || structure::ProseWord(pw)) return;
  // A container's "user: 1000:1000" is a uid and a gid.
  const auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), LoIsDigit);
  };
  if (digits(v.substr(0, colon)) && digits(pw)) return;
  Put(out, b + colon + 1, e, kFileType);
}

// --- Keys in a URL's path ------------------------------------------------------

// A path segment that names the key in the segment after it: Anaconda's
// "/t/<token>/", and "/token/<token>/" of webhook and feed URLs.
constexpr WordList kPathKeyWords = {"/t/",      "/token/",   "/tokens/",
                                    "/apikey/", "/api-key/", "/access-token/"};

void FindPathKey(std::string_view text, std::size_t pos, std::string_view word,
                 std::vector<Match>& out) {
  // Inside a URL: a host before it ("://" on its line).
  const std::size_t ls = LineStart(text, pos);
  const std::size_t scheme = text.substr(ls, pos - ls).rfind("://");
  if (scheme == std::string_view::npos) return;
  for (std::size_t k = ls + scheme + 3; k < pos; ++k) {
    if (text[k] == ' ' || text[k] == '\t' || text[k] == '"' || text[k] == '\'') return;
  }
  const std::size_t b = pos + word.size();
  std::size_t e = b;
  while (e < text.size() && e - b < 256 &&
         (LoIsWordChar(text[e]) || text[e] == '-' || text[e] == '.' || text[e] == '~')) {
    ++e;
  }
  const std::string_view v = text.substr(b, e - b);
  if (v.size() < 16) return;
  std::size_t digits = 0, letters = 0;
  for (char c : v) {
    digits += LoIsDigit(c);
    letters += (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  }
  // A forum topic's slug ("/t/release-notes-2024-05-01/987") holds words:
  // four letters or more, not all of them hexadecimal digits.
  bool slug = false;
  for (std::size_t p = 0; p < v.size() && !slug;) {
    std::size_t q = p;
    bool beyond_hex = false;
    while (q < v.size() && ((v[q] | 0x20) >= 'a' && (v[q] | 0x20) <= 'z')) {
      beyond_hex = beyond_hex || !LoIsHex(v[q]);
      ++q;
    }
    slug = q - p >= 4 && beyond_hex;
    p = q + 1;
  }
  // A UUID's draw may hold few letters ("b9323569-f642-335f-c35063633819"):
  // its length in hexadecimal says as much.
  const bool drawn = digits >= 6 && (letters >= 6 || (digits + letters >= 28 && letters >= 2));
  if (!(LooksGenerated(v) || (drawn && !slug))) return;
  Put(out, b, e, kUrlType);
}

// --- cloud-init's chpasswd -----------------------------------------------------

// cloud-init's "chpasswd:" with its "list:" of "user:password" lines (a
// block scalar or a list), as chpasswd reads them; "R" and "RANDOM" ask
// for a generated one.
void FindCloudInitChpasswd(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t hi = std::min(text.size(), pos + 1024);
  const std::size_t list = text.substr(pos, std::min<std::size_t>(hi - pos, 256)).find("list:");
  if (list == std::string_view::npos) return;
  std::size_t i = pos + list + 5;
  const std::size_t list_ls = LineStart(text, pos + list);
  const std::size_t indent = pos + list - list_ls;
  // Past "|" or "|-" to the end of the line.
  while (i < hi && text[i] != '\n') {
    if (text[i] != ' ' && text[i] != '|' && text[i] != '-' && text[i] != '\r') return;
    ++i;
  }
  for (std::size_t b = i + 1; b < hi;) {
    const std::size_t e = LineEnd(text, b);
    std::size_t k = b;
    while (k < e && text[k] == ' ') ++k;
    if (k == e) {
      b = e + 1;
      continue;
    }
    if (k - b <= indent && !(k - b == indent && text[k] == '-')) return;
    if (text[k] == '-') {
      ++k;
      while (k < e && text[k] == ' ') ++k;
    }
    const std::size_t colon = text.substr(k, e - k).find(':');
    if (colon == std::string_view::npos) return;
    std::size_t vb = k + colon + 1, ve = e;
    while (ve > vb && (text[ve - 1] == ' ' || text[ve - 1] == '\r')) --ve;
    if (ve > vb && (text[vb] == '"' || text[vb] == '\'') && text[ve - 1] == text[vb]) {
      ++vb;
      --ve;
    }
    const std::string_view v = text.substr(vb, ve - vb);
    if (!v.empty() && v != "R" && v != "RANDOM" && LiteralPassword(v, true))
      Put(out, vb, ve, kFileType);
    b = e + 1;
  }
}

// --- Password hashes with their salt ---------------------------------------------

// A line of an htpasswd or shadow file: a user, ":", and a crypt hash
// ("$apr1$salt$hash", "$6$salt$hash", "$2y$10$…", "$y$j9T$salt$hash"). The
// salt and hash are what an attacker cracks offline; a hash on another
// line (a network device's "secret 5 $1$…") is left to its own layout.
constexpr WordList kCryptIds = {"$apr1$", "$1$",  "$5$", "$6$", "$2a$",
                                "$2b$",   "$2y$", "$y$", "$7$", "$argon2"};

void FindCryptLine(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  if (pos == 0 || text[pos - 1] != ':') return;
  const std::size_t ls = LineStart(text, pos);
  std::size_t k = ls;
  if (k < pos && text[k] == '+') ++k;
  // Indentation, a YAML list's dash and a quote ("  - \"admin:$apr1$…\"").
  while (k < pos && (text[k] == ' ' || text[k] == '\t' || text[k] == '-' || text[k] == '"' ||
                     text[k] == '\'')) {
    ++k;
  }
  const std::size_t user = k;
  while (k < pos - 1 && (LoIsWordChar(text[k]) || text[k] == '-' || text[k] == '.' ||
                         text[k] == '@' || text[k] == '$')) {
    ++k;
  }
  if (k != pos - 1 || k == user) return;
  std::size_t e = pos;
  while (e < text.size() && text[e] != ':' && text[e] != '\n' && text[e] != '\r' &&
         text[e] != ' ' && text[e] != '\t' && text[e] != '"' && text[e] != '\'') {
    ++e;
  }
  const std::string_view v = text.substr(pos, e - pos);
  const std::size_t last = v.rfind('$');
  if (last == std::string_view::npos || v.size() - last - 1 < 22) return;
  Put(out, pos, e, kFileType);
}

// A network device's configuration: a password or secret of type 0 (clear
// text) or 7 (reversibly encoded) after its keyword, and an SNMP community.
// Types 5, 8 and 9 are one-way hashes and stay.
constexpr WordList kDeviceWords = {"password 0 ", "password 7 ", "secret 0 ",
                                   "snmp-server community ", "key 7 "};

void FindDeviceSecret(std::string_view text, std::size_t pos, std::string_view word,
                      std::vector<Match>& out) {
  // On a line of its own, or after other words; a diff's mark may lead it.
  if (pos > 0 && text[pos - 1] != ' ' && text[pos - 1] != '\t' && text[pos - 1] != '\n' &&
      text[pos - 1] != '+' && text[pos - 1] != '-') {
    return;
  }
  const std::size_t b = pos + word.size();
  const std::size_t e = BareValueEnd(text, b);
  const std::string_view v = text.substr(b, e - b);
  if (v.empty() || !LiteralPassword(v, true) || structure::ProseWord(v)) return;
  Put(out, b, e, kFileType);
}

// A key written after the ids it belongs to: a version digit, one or two
// ids of 10 to 20 digits apart by "/", ":" and 32 lower-case hexadecimal
// digits (Asana's personal access tokens). Found from its ":", as neither
// part alone looks random (digits; a digest's hexadecimal) nor holds a word
// a text could be screened by.
void FindIdJoinedKeys(std::string_view text, std::size_t value_start, bool* same,
                      std::vector<Match>& out) {
  const std::size_t n = text.size();
  // An id stands after a "/", so a key's colon after one: a text without one
  // (prose) is spared a look at each of its colons.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return;
  for (std::size_t at = text.find(':', slash + 1); at != std::string_view::npos;
       at = text.find(':', at + 1)) {
    if (at < 12 || at + 33 > n || !LoIsDigit(text[at - 1]) || !LoIsHex(text[at + 1])) continue;
    std::size_t e = at + 1;
    while (e < n && e - at <= 32 && (LoIsDigit(text[e]) || (text[e] >= 'a' && text[e] <= 'f'))) ++e;
    if (e - at - 1 != 32 || (e < n && LoIsWordChar(text[e]))) continue;
    // Back over one or two ids and the version.
    std::size_t b = at;
    bool ok = false;
    for (int ids = 0; ids < 2; ++ids) {
      std::size_t d = b;
      while (d > 0 && b - d <= 20 && LoIsDigit(text[d - 1])) --d;
      if (b - d < 10 || b - d > 20 || d < 2 || text[d - 1] != '/') break;
      b = d - 1;
      if (text[b - 1] >= '0' && text[b - 1] <= '2' &&
          (b < 2 || !(LoIsWordChar(text[b - 2]) || text[b - 2] == '/'))) {
        b -= 1;
        ok = true;
        break;
      }
    }
    if (!ok) continue;
    if (same != nullptr && b < value_start) *same = false;
    Put(out, b, e, kIdKeyType);
    at = e;
  }
}

// A PuTTY key file: the N lines after "Private-Lines: N" are the private
// key (encrypted or not, as its "Encryption:" header says; either is kept
// from sight).
void FindPuttyPrivateLines(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  std::size_t i = pos + 14;  // "private-lines:"
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t lines = 0;
  while (i < text.size() && LoIsDigit(text[i]) && lines < 1000)
    lines = lines * 10 + (text[i++] - '0');
  for (; lines > 0 && i < text.size(); --lines) {
    if (text[i] == '\r') ++i;
    if (i >= text.size() || text[i] != '\n') return;
    const std::size_t b = ++i;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    Put(out, b, i, kFileType);
  }
}

// .netrc: "machine HOST login USER password PASS", on one line or several.
void FindNetrc(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  if (pos > 0 && LoIsWordChar(text[pos - 1])) return;
  const std::size_t stop = std::min(text.size(), pos + 1024);
  std::size_t i = pos + 7;
  bool login = false;
  std::string_view prev;
  while (i < stop) {
    while (i < stop && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    std::size_t e = i;
    while (e < stop && text[e] != ' ' && text[e] != '\t' && text[e] != '\n' && text[e] != '\r') ++e;
    if (e == i) break;
    const std::string_view w = text.substr(i, e - i);
    if (w == "machine" || w == "default") break;
    if (w == "login") login = true;
    if (login && (prev == "password" || prev == "account") && LiteralPassword(w, true)) {
      Put(out, i, e, kFileType);
    }
    prev = w;
    i = e;
  }
}

// Mail clients' account blocks: a line that opens one ("account NAME"),
// then lines of a setting, its key and its value apart by a blank, to the
// next opener or a blank line. The password's key names its value: a
// password however weak, once the block names a host or a user.
struct MailAccountLayout {
  std::string_view opener;                  // The opener's key and its blank.
  std::array<std::string_view, 3> account;  // Keys that name the account.
  std::string_view password;                // The password's key.
  bool folded;                              // Keys in any case.
};
constexpr MailAccountLayout kMailAccounts[] = {
    // msmtprc (and mstmp's kin).
    {"account ", {"host", "user", "from"}, "password", false},
    // isync's mbsyncrc: "IMAPAccount NAME" or a store with its own
    // settings; "Pass" may be quoted to hold blanks ("PassCmd" names a
    // command that prints it).
    {"imapaccount ", {"host", "user", "tunnel"}, "pass", true},
    {"imapstore ", {"host", "user", "account"}, "pass", true},
};

void FindMailAccount(std::string_view text, std::size_t pos, const MailAccountLayout& layout,
                     std::vector<Match>& out) {
  // The block as a patch shows it: each line behind its mark ("+", "-" or
  // a blank), a removed password as much on show as an added one.
  const auto diff_mark = [](char c) { return c == '+' || c == '-' || c == ' '; };
  const bool diff = pos > 0 && diff_mark(text[pos - 1]) && (pos == 1 || text[pos - 2] == '\n');
  if (pos > 0 && text[pos - 1] != '\n' && !diff) return;
  const auto same = [&](std::string_view a, std::string_view b) {
    return layout.folded ? EqualFoldAscii(a, b) : a == b;
  };
  const std::size_t stop = std::min(text.size(), pos + 2048);
  bool account = false;
  for (std::size_t line = LineEnd(text, pos) + 1; line < stop;) {
    const std::size_t eol = LineEnd(text, line);
    // A patch's line behind its mark; a line without one as it stands
    // (an opener pasted behind a "+" with its block after it unmarked).
    if (diff && eol > line && diff_mark(text[line])) ++line;
    std::size_t e = eol;
    while (e > line && (text[e - 1] == '\r' || text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    if (e == line) break;
    std::size_t lb = line;
    while (lb < e && (text[lb] == ' ' || text[lb] == '\t')) ++lb;
    const std::string_view l = text.substr(lb, e - lb);
    const std::size_t blank = l.find_first_of(" \t");
    const std::string_view key = l.substr(0, blank);
    if (same(key, layout.opener.substr(0, layout.opener.size() - 1))) break;
    if (blank != std::string_view::npos) {
      std::size_t vb = blank;
      while (vb < l.size() && (l[vb] == ' ' || l[vb] == '\t')) ++vb;
      std::string_view v = l.substr(vb);
      std::size_t ve = e;
      for (std::string_view k : layout.account) {
        if (!k.empty() && same(key, k)) account = true;
      }
      // A quoted value holds its blanks.
      if (layout.folded && v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        v = v.substr(1, v.size() - 2);
        ++vb;
        --ve;
      } else if (v.find_first_of(" \t") != std::string_view::npos) {
        v = {};
      }
      if (same(key, layout.password) && account && !v.empty() && LiteralPassword(v, true)) {
        Put(out, lb + vb, ve, kFileType);
      }
    }
    line = eol + 1;
  }
}

// --- Line layouts -------------------------------------------------------------

// .pgpass: host:port:database:user:password, ":" and "\" escaped by "\".
bool PgpassLine(std::string_view text, std::size_t b, std::size_t e, std::vector<Match>& out) {
  std::vector<std::size_t> colons;
  for (std::size_t k = b; k < e; ++k) {
    if (text[k] == '\\') {
      ++k;
      continue;
    }
    if (text[k] == ':') colons.push_back(k);
    if (text[k] == ' ' && colons.size() < 4) return false;
  }
  if (colons.size() != 4) return false;
  std::size_t lead = b;
  while (lead < colons[0] && (text[lead] == '+' || text[lead] == '-' || text[lead] == ' ')) ++lead;
  const auto field = [&](int k) {
    const std::size_t from = k == 0 ? lead : colons[static_cast<std::size_t>(k - 1)] + 1;
    const std::size_t to = k == 4 ? e : colons[static_cast<std::size_t>(k)];
    return text.substr(from, to - from);
  };
  const std::string_view port = field(1);
  if (port.empty() || !(port == "*" || std::all_of(port.begin(), port.end(), LoIsDigit)))
    return false;
  for (int k = 0; k < 4; ++k) {
    if (field(k).empty()) return false;
  }
  std::string_view pw = field(4);
  while (!pw.empty() && (pw.back() == '\r' || pw.back() == ' ')) pw.remove_suffix(1);
  if (pw.empty() || !LiteralPassword(pw, true)) return false;
  const std::size_t pb = colons[3] + 1;
  Put(out, pb, pb + pw.size(), kFileType);
  return true;
}

// postfix sasl_passwd: "[smtp.host]:587 user:password".
bool SaslLine(std::string_view text, std::size_t b, std::size_t e, std::vector<Match>& out) {
  std::size_t i = b;
  while (i < e && (text[i] == ' ' || text[i] == '\t' || text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t host_b = i;
  while (i < e && text[i] != ' ' && text[i] != '\t') ++i;
  const std::string_view host = text.substr(host_b, i - host_b);
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == host.size()) return false;
  if (!std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(), LoIsDigit))
    return false;
  if (host.find('.') == std::string_view::npos) return false;
  while (i < e && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t cred_b = i;
  while (i < e && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
  const std::string_view cred = text.substr(cred_b, i - cred_b);
  const std::size_t sep = cred.find(':');
  if (sep == std::string_view::npos || sep == 0 || sep + 1 == cred.size()) return false;
  const std::string_view pw = cred.substr(sep + 1);
  if (!LiteralPassword(pw, true)) return false;
  Put(out, cred_b + sep + 1, i, kFileType);
  return true;
}

// pppd's chap-secrets and pap-secrets: "client server secret [addresses]",
// fields apart by blanks, a field in double quotes when it holds one; "#"
// begins a comment. Read from the file's name or its stock header.
void FindPppSecrets(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t stop = std::min(text.size(), pos + 4096);
  std::size_t entries = 0;
  for (std::size_t b = LineEnd(text, pos) + 1; b < stop;) {
    const std::size_t e = LineEnd(text, b);
    std::size_t fields[3][2] = {};
    std::size_t count = 0;
    for (std::size_t i = b; i < e && count < 3;) {
      while (i < e && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
      if (i >= e || text[i] == '#') break;
      std::size_t fb = i, fe;
      if (text[i] == '"') {
        const std::size_t close = text.substr(i + 1, e - i - 1).find('"');
        if (close == std::string_view::npos) break;
        fb = i + 1;
        fe = i + 1 + close;
        i = fe + 1;
      } else {
        while (i < e && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
        fe = i;
      }
      fields[count][0] = fb;
      fields[count][1] = fe;
      ++count;
    }
    // A line of another layout ends the file as it was shown, and so does
    // an empty line after its entries: what follows is the writer's.
    if (count > 0 && count < 3) break;
    if (count == 0 && entries > 0 && text.substr(b, e - b).find('#') == std::string_view::npos) {
      break;
    }
    if (count == 3) {
      ++entries;
      const std::string_view v = text.substr(fields[2][0], fields[2][1] - fields[2][0]);
      if (!v.empty() && LiteralPassword(v, true) && LooksSecret(v)) {
        Put(out, fields[2][0], fields[2][1], kFileType);
      }
    }
    b = e + 1;
  }
}

// A disk's recovery key after the words that name one: BitLocker's
// recovery password (eight groups of six digits) and FileVault's personal
// recovery key (six groups of four capitals and digits), in the lines
// that follow the words as manage-bde and fdesetup print them.
bool RecoveryGroups(std::string_view text, std::size_t k, std::size_t groups, std::size_t width,
                    bool digits_only, std::size_t& end) {
  if (k > 0 && (LoIsWordChar(text[k - 1]) || text[k - 1] == '-')) return false;
  std::size_t i = k;
  for (std::size_t g = 0; g < groups; ++g) {
    if (g > 0) {
      if (i >= text.size() || text[i] != '-') return false;
      ++i;
    }
    for (std::size_t c = 0; c < width; ++c, ++i) {
      if (i >= text.size()) return false;
      const char ch = text[i];
      if (!(LoIsDigit(ch) || (!digits_only && ch >= 'A' && ch <= 'Z'))) return false;
    }
  }
  if (i < text.size() && (LoIsWordChar(text[i]) || text[i] == '-')) return false;
  end = i;
  return true;
}

void FindRecoveryKey(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  if (pos > 0 && LoIsWordChar(text[pos - 1])) return;
  const std::size_t limit = std::min(text.size(), pos + 512);
  for (std::size_t k = pos; k < limit; ++k) {
    const char c = text[k];
    if (!(LoIsDigit(c) || (c >= 'A' && c <= 'Z'))) continue;
    std::size_t e = 0;
    if ((LoIsDigit(c) && RecoveryGroups(text, k, 8, 6, true, e)) ||
        RecoveryGroups(text, k, 6, 4, false, e)) {
      Put(out, k, e, kFileType);
      return;
    }
  }
}

void FindCredentialLines(std::string_view text, std::size_t pos, bool whole,
                         std::vector<Match>& out, std::size_t& done) {
  const TextLine around = LineAround(text, pos, kLineReach);
  std::size_t b = around.begin;
  const std::size_t stop = whole                ? std::min(text.size(), pos + 4096)
                           : pos >= text.size() ? text.size()
                                                : around.end;
  if (b < done) b = done;
  while (b < stop) {
    const std::size_t e = LineEnd(text, b);
    if (!PgpassLine(text, b, e, out)) SaslLine(text, b, e, out);
    b = e + 1;
  }
  done = std::max(done, stop);
}

// How the lines of a user file give each account's password.
enum class UserFileLayout {
  kQuotedPairs,  // "user" "password"
  kNameValue,    // user=password or user:password
  kColonFields,  // host:user:password, the last field
};

// User files known by their name, each with its lines' layout.
struct UserFile {
  InlineWord<23> name;
  UserFileLayout layout;
};
constexpr UserFile kUserFiles[] = {
    {"userlist.txt", UserFileLayout::kQuotedPairs},      // pgbouncer
    {"users.properties", UserFileLayout::kNameValue},    // ActiveMQ, Kafka, Artemis
    {"rsyncd.secrets", UserFileLayout::kNameValue},      // rsync's daemon
    {"rsync.secrets", UserFileLayout::kNameValue},       // rsync's daemon
    {"passwd.client", UserFileLayout::kColonFields},     // Exim's smarthost logins
    {"jmxremote.password", UserFileLayout::kNameValue},  // Java's JMX agent
};

// The lines of a user file below its name (as cat prints it), comments and
// empty lines among them. The first line of another shape ends the file.
void FindUserFileLines(std::string_view text, std::size_t pos, UserFileLayout layout,
                       std::vector<Match>& out) {
  const bool quoted_pairs = layout == UserFileLayout::kQuotedPairs;
  const std::size_t limit = std::min(text.size(), pos + 4096);
  bool entries = false;
  for (std::size_t b = LineEnd(text, pos) + 1; b < limit;) {
    const std::size_t e = LineEnd(text, b);
    std::size_t i = b;
    while (i < e && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t ve = e;
    while (ve > i && (text[ve - 1] == '\r' || text[ve - 1] == ' ' || text[ve - 1] == '\t')) --ve;
    // An empty line after the file's entries ends it as it was shown.
    if (i == ve && entries) return;
    if (i == ve || text[i] == '#' || text[i] == ';' || text[i] == '!') {
      b = e + 1;
      continue;
    }
    if (quoted_pairs) {
      // "name" "value": the second literal.
      if (text[i] != '"') return;
      const std::size_t rel = text.substr(i + 1, ve - i - 1).find('"');
      if (rel == std::string_view::npos) return;
      const std::size_t name_end = i + 1 + rel;
      std::size_t v = name_end + 1;
      while (v < ve && (text[v] == ' ' || text[v] == '\t')) ++v;
      if (v == name_end + 1 || v >= ve || text[v] != '"' || text[ve - 1] != '"' || ve - v < 3) {
        return;
      }
      Put(out, v + 1, ve - 1, kFileType);
    } else {
      // name=value, the name one word.
      std::size_t k = i;
      while (k < ve && (LoIsWordChar(text[k]) || text[k] == '.' || text[k] == '-' ||
                        text[k] == '@' || text[k] == '*')) {
        ++k;
      }
      std::size_t eq = k;
      while (eq < ve && (text[eq] == ' ' || text[eq] == '\t')) ++eq;
      if (k == i || eq >= ve || (text[eq] != '=' && text[eq] != ':')) return;
      std::size_t v = eq + 1;
      while (v < ve && (text[v] == ' ' || text[v] == '\t')) ++v;
      if (layout == UserFileLayout::kColonFields) {
        // host:user:password: the account's name stands between.
        v = PastUser(text, v, ve);
        if (v == std::string_view::npos) return;
      }
      if (v < ve) Put(out, v, ve, kFileType);
    }
    entries = true;
    b = e + 1;
  }
}

// --- Files shown whole -----------------------------------------------------------

// Words of a file's name that say it holds a secret alone: a password file
// (OpenVPN's auth-user-pass, a vault password file, rsync's
// --password-file), a token file or a key file.
constexpr WordList kSecretFileWords = {"pass",  "pwd",   "secret", "cred", "auth",
                                       "token", "login", "psk",    "key"};
// Names' endings of public material and of code, which no such word makes
// a secret.
constexpr WordList kPublicFileEnds = {".pub",  ".crt", ".cer", ".csr", ".pem", ".md",
                                      ".go",   ".py",  ".rs",  ".ts",  ".js",  ".rb",
                                      ".java", ".h",   ".c",   ".cpp", ".log", ".sh"};

// The line at b as one word: [wb, we) without blanks around it; false when
// it is empty or holds a blank.
bool SingleWordLine(std::string_view text, std::size_t b, std::size_t e, std::size_t& wb,
                    std::size_t& we) {
  wb = b;
  we = e;
  while (wb < we && (text[wb] == ' ' || text[wb] == '\t')) ++wb;
  while (we > wb && (text[we - 1] == ' ' || text[we - 1] == '\t' || text[we - 1] == '\r')) --we;
  if (wb == we) return false;
  for (std::size_t k = wb; k < we; ++k) {
    if (text[k] == ' ' || text[k] == '\t') return false;
  }
  return true;
}

// The one or two lines of a password file from `b` on: the password alone,
// or a user on the first line and the password on the second (OpenVPN's
// auth-user-pass). What follows them is the writer's: a first line that
// looks like a secret is the file's one line, unless `user_first` says the
// layout holds both.
void FindSecretFileLines(std::string_view text, std::size_t b, bool user_first,
                         std::vector<Match>& out) {
  if (b >= text.size()) return;
  const std::size_t e1 = LineEnd(text, b);
  std::size_t b1, f1;
  const auto secret = [](std::string_view v) {
    return v[0] != '$' && v[0] != '<' && LiteralPassword(v, true) && LooksSecret(v);
  };
  if (!SingleWordLine(text, b, e1, b1, f1)) {
    // What a writer typed after the pasted line ("<token> thanks"): the
    // line's first word is the file's token or password when it looks
    // generated or chosen, as no word of prose or of an error does.
    if (user_first || b1 >= f1) return;
    std::size_t w = b1;
    while (w < f1 && text[w] != ' ' && text[w] != '\t') ++w;
    const std::string_view lead = text.substr(b1, w - b1);
    if ((lead.size() >= 16 && LooksGenerated(lead)) || (lead.size() >= 8 && secret(lead))) {
      Put(out, b1, w, kFileType);
    }
    return;
  }
  const std::string_view first = text.substr(b1, f1 - b1);
  std::size_t b2 = 0, f2 = 0;
  const bool two = e1 < text.size() && SingleWordLine(text, e1 + 1, LineEnd(text, e1 + 1), b2, f2);
  const bool first_secret = secret(first);
  if (first_secret && !user_first) {
    Put(out, b1, f1, kFileType);
    return;
  }
  if (two && secret(text.substr(b2, f2 - b2)) && first.find('=') == std::string_view::npos) {
    Put(out, b2, f2, kFileType);
    if (LooksGenerated(first)) Put(out, b1, f1, kFileType);
  }
}

// Whether the file at `path` (quotes and all) is named for a password or
// a token it holds, and is no public material or code.
bool NamesSecretFile(std::string_view path) {
  if (path.size() >= 2 && (path[0] == '"' || path[0] == '\'') && path.back() == path[0]) {
    path = path.substr(1, path.size() - 2);
  }
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return false;
  for (std::string_view end : kPublicFileEnds) {
    if (EndsWithFoldAscii(name, end)) return false;
  }
  if (ContainsFoldAscii(name, "pub")) return false;
  // Docker's and Kubernetes' secrets are files of a directory named so,
  // each holding one value under its own name ("/run/secrets/db").
  bool named = path.find("/secrets/") != std::string_view::npos;
  for (std::string_view w : kSecretFileWords) named = named || ContainsFoldAscii(name, w);
  return named;
}

// A file shown by the command at `pos` ("cat PATH", "Get-Content PATH")
// whose name says it holds a password or a token: the lines it printed.
// So too a file that "cat > PATH <<EOF" writes: the here-document's lines.
void FindShownSecretFile(std::string_view text, std::size_t pos, std::size_t word,
                         std::vector<Match>& out) {
  // Prose's "more than", "type of", "head of the": a first word that is a
  // path and names no secret file refuses the line, told before the line
  // is read. The word is the one the walk below reads when it ends at a
  // blank before any quote, backslash or line break: the line's end, where
  // the line is a JSON string's, lies no sooner.
  {
    const std::size_t n = text.size(), reach = std::min(n, pos + kLineReach);
    std::size_t s = pos + word;
    while (s < reach && (text[s] == ' ' || text[s] == '\t')) ++s;
    std::size_t k = s;
    while (k < reach && text[k] != ' ' && text[k] != '\t' && text[k] != '\r' && text[k] != '\n' &&
           text[k] != '"' && text[k] != '\\') {
      ++k;
    }
    if (k > s && k < reach && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r')) {
      const std::string_view w = text.substr(s, k - s);
      const bool plain = w[0] != '<' && w[0] != '>' && w[0] != '|' && w[0] != ';' && w[0] != '&' &&
                         w[0] != '-' && w.find_first_not_of("0123456789") != std::string_view::npos;
      if (plain && !NamesSecretFile(w)) return;
    }
  }
  const std::size_t e = LineEnd(text, pos);
  std::size_t i = pos + word;
  std::string_view path;
  bool writes = false, here = false, to_path = false;
  while (i < e) {
    while (i < e && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t k = i;
    while (k < e && text[k] != ' ' && text[k] != '\t' && text[k] != '\r') ++k;
    if (k == i) break;
    std::string_view w = text.substr(i, k - i);
    i = k;
    if (w.starts_with("<<")) {
      // A here-document's marker, attached or the next word.
      here = true;
      if (w.find_first_not_of("<-") == std::string_view::npos) {
        while (i < e && (text[i] == ' ' || text[i] == '\t')) ++i;
        while (i < e && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
      }
      continue;
    }
    if (w[0] == '>') {
      // Written: the path after ">" or ">>", attached or the next word.
      if (writes || !path.empty()) return;
      writes = true;
      w.remove_prefix(w.starts_with(">>") ? 2 : 1);
      if (w.empty()) {
        to_path = true;
        continue;
      }
    }
    // Shown elsewhere, or more than one file.
    if (w[0] == '|' || w[0] == '>' || w[0] == ';' || w[0] == '&' || w[0] == '<') return;
    // An option's count ("tail -n 2").
    if (!to_path && w.find_first_not_of("0123456789") == std::string_view::npos) continue;
    if (w[0] != '-' || to_path) {
      if (!path.empty()) return;
      path = w;
      to_path = false;
    }
  }
  if (writes != here || !NamesSecretFile(path)) return;
  FindSecretFileLines(text, e + 1, false, out);
}

// A file that printf or echo -e writes whole ("printf 'vpn\\nPASS\\n' >
// auth.txt"), named for a password or a token: the lines of its quoted
// argument, apart by "\\n" as the command writes them.
void FindWrittenSecretFile(std::string_view text, std::size_t pos, std::size_t word,
                           std::vector<Match>& out) {
  if (!LoWordStartsAt(text, pos)) return;
  // Prose's "echo the value": an option or the quoted argument comes
  // first, or nothing is read, told before the line is read.
  {
    std::size_t s = pos + word;
    while (s < text.size() && (text[s] == ' ' || text[s] == '\t')) ++s;
    if (s >= text.size() || (text[s] != '-' && text[s] != '\'' && text[s] != '"')) return;
  }
  const std::size_t e = LineEnd(text, pos);
  std::size_t i = pos + word;
  // Its options first ("-e", "-en").
  while (i < e) {
    while (i < e && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= e || text[i] != '-') break;
    while (i < e && text[i] != ' ' && text[i] != '\t') ++i;
  }
  if (i >= e || (text[i] != '\'' && text[i] != '"')) return;
  const char quote = text[i];
  const std::size_t b = i + 1;
  const std::size_t in_line = text.substr(b, e - b).find(quote);
  if (in_line == std::string_view::npos) return;
  const std::size_t close = b + in_line;
  std::size_t k = close + 1;
  while (k < e && (text[k] == ' ' || text[k] == '\t')) ++k;
  if (k >= e || text[k] != '>') return;
  k += k + 1 < e && text[k + 1] == '>' ? 2 : 1;
  while (k < e && (text[k] == ' ' || text[k] == '\t')) ++k;
  std::size_t pe = k;
  while (pe < e && text[pe] != ' ' && text[pe] != '\t' && text[pe] != '\r' && text[pe] != ';' &&
         text[pe] != '&') {
    ++pe;
  }
  if (pe == k || !NamesSecretFile(text.substr(k, pe - k))) return;
  // The argument's lines, without the empty one after its last "\n":
  // one or two of them say something, so a third ends the reading.
  const std::string_view arg = text.substr(b, close - b);
  std::pair<std::size_t, std::size_t> lines[2];
  std::size_t n = 0;
  for (std::size_t lb = 0; lb < arg.size() && n <= 2;) {
    std::size_t le = arg.find("\\n", lb);
    if (le == std::string_view::npos) le = arg.size();
    if (le > lb) {
      if (n < 2) lines[n] = {b + lb, b + le};
      ++n;
    }
    lb = le + 2;
  }
  const auto secret = [&](std::pair<std::size_t, std::size_t> l) {
    const std::string_view v = text.substr(l.first, l.second - l.first);
    return v.find_first_of(" \t") == std::string_view::npos && v[0] != '$' &&
           LiteralPassword(v, true) && LooksSecret(v);
  };
  if (n == 1 && secret(lines[0])) {
    Put(out, lines[0].first, lines[0].second, kFileType);
  } else if (n == 2 && secret(lines[1])) {
    // A user, then the password (OpenVPN's auth-user-pass).
    Put(out, lines[1].first, lines[1].second, kFileType);
  }
}

// The options of a JAAS login module up to the ";" that ends its entry:
// Kafka's PlainLoginModule and ZooKeeper's DigestLoginModule define each
// user's password as user_NAME="password" beside the module's own.
void FindJaasUsers(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t limit = std::min(text.size(), pos + 2048);
  for (std::size_t k = pos; k + 5 < limit && text[k] != ';'; ++k) {
    if (text[k] != 'u' || text.compare(k, 5, "user_") != 0 ||
        (k > 0 && (LoIsWordChar(text[k - 1]) || text[k - 1] == '.'))) {
      continue;
    }
    std::size_t i = k + 5;
    while (i < limit && (LoIsWordChar(text[i]) || text[i] == '-')) ++i;
    if (i == k + 5 || i + 2 >= limit || text[i] != '=' || text[i + 1] != '"') continue;
    const std::size_t b = i + 2;
    std::size_t e = b;
    while (e < limit && text[e] != '"' && text[e] != '\n') ++e;
    if (e < limit && text[e] == '"' && LiteralPassword(text.substr(b, e - b), true)) {
      Put(out, b, e, kFileType);
    }
    k = e;
  }
}

// Terraform's random_password resource as `terraform show` and the state
// print it: its "result" is the password drawn, in the block that follows
// the type (HCL's result = "...", the state's JSON "result": "...").
void FindRandomPasswordResult(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t limit = std::min(text.size(), pos + 2048);
  for (std::size_t k = pos + 15; k + 8 < limit; ++k) {
    // The block's end, or the next resource's type.
    if (text[k] == '\n' && k + 1 < limit && text[k + 1] == '}') return;
    if (text[k] != 'r' || text.compare(k, 6, "result") != 0 || LoIsWordChar(text[k - 1]) ||
        LoIsWordChar(text[k + 6])) {
      continue;
    }
    std::size_t i = k + 6;
    if (i < limit && text[i] == '"') ++i;
    while (i < limit && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= limit || (text[i] != '=' && text[i] != ':')) continue;
    ++i;
    while (i < limit && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= limit || text[i] != '"') continue;
    const std::size_t b = i + 1;
    std::size_t e = b;
    while (e < limit && text[e] != '"' && text[e] != '\n') e += text[e] == '\\' ? 2 : 1;
    if (e < limit && text[e] == '"' && LiteralPassword(text.substr(b, e - b), true)) {
      Put(out, b, e, kFileType);
    }
    return;
  }
}

// A Redis ACL rule ("user app on >s3cret ~app:* +@read" in users.acl, or
// "ACL SETUSER app on >s3cret"): each ">" word adds a password.
void FindRedisAcl(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  // The line's two ends from one reading.
  const TextLine around = LineAround(text, pos, kLineReach);
  const std::size_t b = around.begin, e = pos >= text.size() ? text.size() : around.end;
  std::size_t i = b;
  while (i < e && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::string_view line = text.substr(i, e - i);
  const bool rule = (line.size() > 5 && EqualFoldAscii(line.substr(0, 5), "user ")) ||
                    ContainsFoldAscii(line, "acl setuser ");
  if (!rule) return;
  for (std::size_t k = i; k + 1 < e; ++k) {
    if (text[k] != '>' || (text[k - 1] != ' ' && text[k - 1] != '\t')) continue;
    std::size_t v = k + 1;
    while (v < e && text[v] != ' ' && text[v] != '\t' && text[v] != '\r') ++v;
    if (v > k + 1) Put(out, k + 1, v, kFileType);
    k = v;
  }
}

// The private members of a JSON web key whose "kty" is at `pos` (RFC 7517
// and 7518): "k" of a symmetric key, "d", "p", "q", "dp", "dq", "qi" of a
// private one, each a value of the object the type is a member of.
void FindJwkPrivate(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  constexpr std::size_t kMaxKey = 16 << 10;
  const std::size_t lo = pos > kMaxKey ? pos - kMaxKey : 0;
  const std::size_t back = text.substr(lo, pos - lo).rfind('{');
  if (back == std::string_view::npos) return;
  const std::size_t open = lo + back;
  const std::size_t ahead = text.substr(pos, kMaxKey).find('}');
  if (ahead == std::string_view::npos) return;
  const std::size_t close = pos + ahead;
  for (std::size_t k = open + 1; k < close; ++k) {
    if (text[k] != '"' || text[k - 1] == '\\') continue;
    std::size_t e = k + 1;
    while (e < close && LoIsWordChar(text[e])) ++e;
    const std::string_view name = text.substr(k + 1, e - k - 1);
    if (e >= close || text[e] != '"' ||
        !(name == "k" || name == "d" || name == "p" || name == "q" || name == "dp" ||
          name == "dq" || name == "qi")) {
      continue;
    }
    std::size_t v = e + 1;
    while (v < close && (text[v] == ' ' || text[v] == ':')) ++v;
    if (v >= close || text[v] != '"' || text[v - 1] == '"') continue;
    const std::size_t rel = text.substr(v + 1, close - v - 1).find('"');
    if (rel == std::string_view::npos) continue;
    const std::size_t ve = v + 1 + rel;
    if (ve - v < 17) continue;
    Put(out, v + 1, ve, kFileType);
    k = ve;
  }
}

// --- Documents whose type makes their members secrets -------------------------

// A line of YAML: where it ends, its indent and the column its key stands
// at (past "- " when it begins a list's item).
struct YamlLine {
  std::size_t begin = 0, end = 0, key = 0;
  bool item = false, blank = false;
};

// `diff`: the lines are a diff's, each after its mark ("+", "-" or a blank).
YamlLine ReadYamlLine(std::string_view text, std::size_t b, bool diff) {
  YamlLine l;
  l.begin = b;
  l.end = std::min(text.size(), text.find('\n', b));
  std::size_t k = b;
  if (diff && k < l.end && (text[k] == '+' || text[k] == '-' || text[k] == ' ')) ++k;
  while (k < l.end && text[k] == ' ') ++k;
  if (k + 1 < l.end && text[k] == '-' && text[k + 1] == ' ') {
    l.item = true;
    k += 2;
    while (k < l.end && text[k] == ' ') ++k;
  }
  l.key = k - b;
  l.blank = k >= l.end || text[k] == '\r' || text[k] == '#';
  return l;
}

bool YamlDocumentBreak(std::string_view text, const YamlLine& l) {
  const std::string_view s = text.substr(l.begin, l.end - l.begin);
  return s.starts_with("---") || s.starts_with("...");
}

// How far a YAML mapping is read from a hit, either way: a mapping longer
// than this is data, not a manifest someone reads.
constexpr std::size_t kYamlReach = 64 << 10;

// Upward from the line at `ls` that holds the key at text[pos] (in
// `column`; `item`: the line begins a list's item): the first line of its
// mapping, or where the reach stops.
std::size_t YamlMappingUp(std::string_view text, std::size_t pos, std::size_t ls,
                          std::size_t column, bool item, bool diff) {
  std::size_t begin = ls;
  // Upward while the lines are the mapping's own or its members' children.
  while (!item && begin > 0 && pos - begin < kYamlReach) {
    std::size_t b = begin - 1;
    while (b > 0 && text[b - 1] != '\n') --b;
    const YamlLine l = ReadYamlLine(text, b, diff);
    if (!l.blank && (YamlDocumentBreak(text, l) || l.key < column)) break;
    begin = b;
    if (!l.blank && l.item && l.key == column) break;
  }
  return begin;
}

// Downward from `end`, the end of a line of the mapping of the key at
// text[pos]: the end of its last line, or where the reach stops (`open`:
// the lines below were not read).
std::size_t YamlMappingDown(std::string_view text, std::size_t pos, std::size_t end,
                            std::size_t column, bool diff, bool& open) {
  open = false;
  while (end < text.size()) {
    if (end - pos >= kYamlReach) {
      open = true;
      break;
    }
    const YamlLine l = ReadYamlLine(text, end + 1, diff);
    if (!l.blank &&
        (YamlDocumentBreak(text, l) || l.key < column || (l.item && l.key - 2 < column))) {
      break;
    }
    end = l.end;
  }
  return end;
}

// What the YAML reading of Kubernetes Secrets learned of one text, so that
// the hits of one long mapping read each of its lines a bounded number of
// times instead of 64 KiB back and forward per hit.
struct KubeYamlMemo {
  // The mapping the last hit at an indent read. A later hit on one of the
  // lines it read downward is in the same mapping: it begins where that
  // one began (or where the later hit's reach stops first) and ends where
  // that one ended (or, stopped by the reach, reads on from there); lines
  // indented less would have stopped the reading either way.
  struct Mapping {
    std::size_t line = 0;  // The start of the hit's line.
    std::size_t up = 0;    // Where reading upward stopped.
    std::size_t down = 0;  // Where reading downward stopped,
    bool open = false;     // at the reach, the lines below unread.
    // The span whose key lines were read, and the key line among them whose
    // children ran on to its end (npos when none): a later span that ends
    // further reads that one's children again, and only new lines else.
    std::size_t begin = 0, end = 0;
    std::size_t cut = std::string_view::npos;
  };
  std::map<std::pair<std::size_t, bool>, Mapping> last;  // By column and diff.
  std::size_t last_pos = 0;
  // The line starts and breaks at the reach from hits, which move forward.
  std::size_t back_at = 0, back_start = 0;
  std::size_t ahead_at = std::string_view::npos, ahead_break = 0;

  // Where the line holding text[x] starts, for x that do not go back.
  std::size_t LineStartOf(std::string_view text, std::size_t x) {
    for (; back_at < x; ++back_at) {
      if (text[back_at] == '\n') back_start = back_at + 1;
    }
    return back_start;
  }
  // The first line break at or after x (the text's end when none).
  std::size_t BreakFrom(std::string_view text, std::size_t x) {
    if (ahead_at == std::string_view::npos || x < ahead_at || x > ahead_break) {
      ahead_at = x;
      ahead_break = std::min(text.size(), text.find('\n', x));
    }
    return ahead_break;
  }
};

// A YAML member's value on its key's line, from past "key:" to the line's
// end, without blanks, a comment or quotes around it: [vb, ve).
bool YamlValueAfterColon(std::string_view text, std::size_t from, std::size_t e, std::size_t& vb,
                         std::size_t& ve) {
  vb = from;
  while (vb < e && (text[vb] == ' ' || text[vb] == '\t')) ++vb;
  ve = e;
  while (ve > vb && (text[ve - 1] == ' ' || text[ve - 1] == '\r' || text[ve - 1] == ',')) --ve;
  return structure::TrimYamlScalar(text, vb, ve);
}

// The key that begins text[b, e) (after blanks, "- " or a quote) and where
// its colon stands; empty when the line holds none.
std::string_view YamlKeyOf(std::string_view text, const YamlLine& l, std::size_t& colon) {
  std::size_t k = l.begin + l.key;
  const bool quoted = k < l.end && text[k] == '"';
  if (quoted) ++k;
  const std::size_t kb = k;
  while (k < l.end && text[k] != ':' && text[k] != '"' && text[k] != ' ') ++k;
  const std::string_view key = text.substr(kb, k - kb);
  if (quoted && k < l.end && text[k] == '"') ++k;
  while (k < l.end && text[k] == ' ') ++k;
  if (k >= l.end || text[k] != ':') return {};
  colon = k;
  return key;
}

// Whether `v` is base64 as a Secret's data holds it: whole quads of its
// alphabet, padding only at the end.
bool SecretDataBase64(std::string_view v) {
  if (v.size() < 4 || v.size() % 4 != 0) return false;
  std::size_t pad = 0;
  for (char c : v) {
    if (c == '=') {
      ++pad;
    } else if (pad > 0 || !(LoIsWordChar(c) || c == '+' || c == '/') || c == '_') {
      return false;
    }
  }
  return pad <= 2;
}

// The values of a mapping's members on the lines from `b` below a key:
// its flat members, each at the first one's column, a block scalar's lines
// ("key: |") whole. A blank line or a line at another column ends them: a
// Secret's members hold no mapping, and what follows is no member.
// `base64`: each value is data's, in base64.
void PutYamlChildValues(std::string_view text, std::size_t b, std::size_t e, bool base64, bool diff,
                        std::vector<Match>& out) {
  std::size_t block_column = std::string_view::npos, column = std::string_view::npos;
  for (std::size_t k = b; k < e;) {
    const YamlLine l = ReadYamlLine(text, k, diff);
    k = l.end + 1;
    if (l.blank) return;
    if (block_column != std::string_view::npos && l.key > block_column) {
      std::size_t le = l.end;
      while (le > l.begin && (text[le - 1] == '\r' || text[le - 1] == ' ')) --le;
      Put(out, l.begin + l.key, le, kDocumentSecretType);
      continue;
    }
    block_column = std::string_view::npos;
    if (column == std::string_view::npos) column = l.key;
    if (l.item || l.key != column) return;
    std::size_t colon = 0, vb = 0, ve = 0;
    if (YamlKeyOf(text, l, colon).empty()) return;
    if (!YamlValueAfterColon(text, colon + 1, l.end, vb, ve)) continue;
    const char first = text[vb];
    if (ve - vb <= 2 && (first == '|' || first == '>')) {
      block_column = l.key;
      continue;
    }
    // A chart's template stands for a value it is given elsewhere.
    if (text.substr(vb, 2) == "{{") continue;
    // A flow mapping or sequence is no string a Secret holds: what follows
    // is no member of it.
    if (first == '{' || first == '[') return;
    if (base64 && !SecretDataBase64(text.substr(vb, ve - vb))) continue;
    Put(out, vb, ve, kDocumentSecretType);
  }
}

// The end of the JSON string whose opening quote is text[q]: its closing
// quote; npos when the text ends first.
std::size_t JsonStringEnd(std::string_view text, std::size_t q, std::size_t limit) {
  for (std::size_t k = q + 1; k < limit; ++k) {
    if (text[k] == '\\') {
      ++k;
    } else if (text[k] == '"') {
      return k;
    } else if (text[k] == '\n') {
      break;
    }
  }
  return std::string_view::npos;
}

// The string values of the members of the JSON object that opens at
// text[open].
void PutJsonObjectValues(std::string_view text, std::size_t open, std::size_t limit, bool base64,
                         std::vector<Match>& out) {
  bool key = true;
  for (std::size_t k = open + 1; k < limit; ++k) {
    const char c = text[k];
    if (c == '}' || c == '{' || c == '[') return;
    if (c == ',') key = true;
    if (c == ':') key = false;
    if (c != '"') continue;
    const std::size_t e = JsonStringEnd(text, k, limit);
    if (e == std::string_view::npos) return;
    if (!key && e > k + 1 && text.substr(k + 1, 2) != "{{" &&
        (!base64 || SecretDataBase64(text.substr(k + 1, e - k - 1)))) {
      Put(out, k + 1, e, kDocumentSecretType);
    }
    k = e;
  }
}

// What the JSON reading of Kubernetes Secrets learned of one text, so that
// a text of many hits reads each byte a bounded number of times instead of
// 64 KiB back and 128 KiB forward per hit.
struct KubeJsonMemo {
  // The brackets of text[0, read), read forward once. Read back from a hit,
  // a bracket stands outside strings when the unescaped quotes between them
  // are even: so brackets fall in two classes by the parity of the quotes
  // before them, and the object around a hit is the innermost opener its
  // class has left unclosed (closers with none open are passed over, as
  // the reading back counts them against openers before them).
  std::size_t read = 0;
  bool odd = false;  // The quotes before `read`.
  std::vector<std::size_t> open[2];
  // Where the bracket opening at a position closes, read forward from it;
  // npos when a string left open or the text's end comes first.
  std::unordered_map<std::size_t, std::size_t> close;
  // Objects whose members were read: a second hit in one reads the same.
  std::unordered_set<std::size_t> done;
};

// The '{' or '[' at or after `lo` that the JSON value holding text[pos]
// opens at, as read back from pos; npos when none.
std::size_t JsonOpenAround(std::string_view text, std::size_t pos, std::size_t lo,
                           KubeJsonMemo& memo) {
  if (pos < memo.read) {
    memo.read = 0;
    memo.odd = false;
    memo.open[0].clear();
    memo.open[1].clear();
  }
  for (std::size_t j = memo.read; j < pos; ++j) {
    const char c = text[j];
    if (c == '"') {
      if (BackslashesBefore(text, j) % 2 == 0) memo.odd = !memo.odd;
    } else if (c == '{' || c == '[') {
      memo.open[memo.odd].push_back(j);
    } else if ((c == '}' || c == ']') && !memo.open[memo.odd].empty()) {
      memo.open[memo.odd].pop_back();
    }
  }
  memo.read = pos;
  const std::vector<std::size_t>& open = memo.open[memo.odd];
  return open.empty() || open.back() < lo ? std::string_view::npos : open.back();
}

// Where the bracket at text[b] closes, read forward outside strings as
// FindKubeSecret reads an object's members, over the whole text; npos when
// a string left open on its line or the text's end comes first. Brackets
// within whose close is known are stepped over.
std::size_t JsonCloseOf(std::string_view text, std::size_t b, KubeJsonMemo& memo) {
  if (const auto it = memo.close.find(b); it != memo.close.end()) return it->second;
  std::vector<std::size_t> opened{b};
  for (std::size_t k = b + 1; k < text.size();) {
    const char c = text[k];
    if (c == '{' || c == '[') {
      if (const auto it = memo.close.find(k); it != memo.close.end()) {
        if (it->second == std::string_view::npos) break;
        k = it->second + 1;
      } else {
        opened.push_back(k++);
      }
    } else if (c == '}' || c == ']') {
      memo.close.emplace(opened.back(), k);
      opened.pop_back();
      if (opened.empty()) return k;
      ++k;
    } else if (c == '"') {
      const std::size_t e = JsonStringEnd(text, k, text.size());
      if (e == std::string_view::npos) break;
      k = e + 1;
    } else {
      ++k;
    }
  }
  for (std::size_t o : opened) memo.close.emplace(o, std::string_view::npos);
  return std::string_view::npos;
}

// A Kubernetes Secret (a manifest, `kubectl get secret -o yaml` or `-o
// json`): every value under its "data" (base64) and "stringData" is a
// secret, whatever its key is named; the "kind" that says so stands before
// or after them. A ConfigMap's data is configuration and stays.
void FindKubeSecret(std::string_view text, std::size_t pos, bool json, std::vector<Match>& out,
                    std::optional<KubeJsonMemo>& memo, std::optional<KubeYamlMemo>& yaml) {
  // "kind: Secret" whole: not SecretStore, SecretProviderClass.
  std::size_t after = text.find_first_of("tT", pos + 5);
  if (after == std::string_view::npos || after - pos > 16) return;
  ++after;
  if (after < text.size() && (text[after] == '"' || text[after] == '\'')) ++after;
  if (after < text.size() && text[after] != '\n' && text[after] != '\r' && text[after] != ',' &&
      text[after] != '}' && text[after] != ' ' && text[after] != '\\') {
    return;
  }
  if (!json) {
    // "kind" keys its line, after an indent, a list's "- " or a diff's
    // mark: anything else before it is prose, passed over without reading
    // its line (a long line of such words would be read once per word).
    std::size_t ls = pos;
    while (ls > 0 && (text[ls - 1] == ' ' || text[ls - 1] == '-' || text[ls - 1] == '+')) --ls;
    if (ls > 0 && text[ls - 1] != '\n') return;
    // "kind" keys its line: prose that names the kind is no manifest.
    // A diff's added lines: each read past its mark.
    bool diff = false;
    YamlLine at;
    if (text[ls] == '+') {
      at = ReadYamlLine(text, ls, true);
      diff = ls + at.key == pos;
    }
    if (!diff) at = ReadYamlLine(text, ls, false);
    const std::size_t column = at.key;
    if (ls + column != pos) return;
    if (!yaml || pos < yaml->last_pos) yaml.emplace();
    yaml->last_pos = pos;
    // The key line at k with its children, read no further than e: where
    // it ends, and whether its children ran on to e.
    const auto read_key_line = [&](std::size_t k, std::size_t e, bool& cut) {
      cut = false;
      const YamlLine l = ReadYamlLine(text, k, diff);
      if (l.blank || l.key != column) return l.end;
      std::size_t colon = 0, vb = 0, ve = 0;
      const std::string_view key = YamlKeyOf(text, l, colon);
      if (key != "data" && key != "stringData") return l.end;
      if (YamlValueAfterColon(text, colon + 1, l.end, vb, ve)) {
        // A flow mapping on the key's line: {"k": "v"}.
        if (text[vb] == '{') PutJsonObjectValues(text, vb, ve, key == "data", out);
        return l.end;
      }
      // The children: the lines below indented more.
      std::size_t ce = l.end;
      bool stopped = false;
      while (ce < e) {
        const YamlLine child = ReadYamlLine(text, ce + 1, diff);
        if (!child.blank && child.key - (child.item ? 2 : 0) <= column) {
          stopped = true;
          break;
        }
        ce = child.end;
      }
      cut = !stopped;
      PutYamlChildValues(text, l.end + 1, std::min(ce, e), key == "data", diff, out);
      return l.end;
    };
    // The key lines of [from, e); the last whose children ran on to e.
    const auto read_key_lines = [&](std::size_t from, std::size_t e) {
      std::size_t cut_line = std::string_view::npos;
      for (std::size_t k = from; k < e;) {
        bool cut = false;
        const std::size_t end = read_key_line(k, e, cut);
        if (cut) cut_line = k;
        k = end + 1;
      }
      return cut_line;
    };
    const auto found = yaml->last.find({column, diff});
    if (found == yaml->last.end() || at.item || ls <= found->second.line ||
        ls > found->second.down) {
      KubeYamlMemo::Mapping m;
      m.line = ls;
      m.up = YamlMappingUp(text, pos, ls, column, at.item, diff);
      m.down = YamlMappingDown(text, pos, at.end, column, diff, m.open);
      m.begin = m.up;
      m.end = m.down;
      m.cut = read_key_lines(m.begin, m.end);
      yaml->last[{column, diff}] = m;
      return;
    }
    KubeYamlMemo::Mapping& m = found->second;
    const std::size_t b =
        std::max(m.up, pos < kYamlReach ? 0 : yaml->LineStartOf(text, pos - kYamlReach));
    std::size_t e =
        pos + kYamlReach >= text.size() ? text.size() : yaml->BreakFrom(text, pos + kYamlReach);
    if (e > m.down) {
      if (m.open) {
        m.down = YamlMappingDown(text, pos, m.down, column, diff, m.open);
      }
      e = m.down;
    }
    // The key lines of [b, m.end) were read with the span that ended there.
    if (e > m.end) {
      std::size_t cut_line = std::string_view::npos;
      if (m.cut != std::string_view::npos && m.cut >= b) {
        bool cut = false;
        read_key_line(m.cut, e, cut);
        if (cut) cut_line = m.cut;
      }
      const std::size_t more = read_key_lines(std::max(b, m.end + 1), e);
      if (more != std::string_view::npos) cut_line = more;
      m.cut = cut_line;
      m.end = e;
    }
    m.begin = b;
    return;
  }
  // JSON: the object "kind" is a member of, its brackets counted outside
  // strings (whose quotes inside are escaped, so a quote is a string's).
  constexpr std::size_t kReach = 64 << 10;
  if (!memo) memo.emplace();
  const std::size_t open = JsonOpenAround(text, pos, pos > kReach ? pos - kReach : 0, *memo);
  if (open == std::string_view::npos || text[open] != '{') return;
  if (!memo->done.insert(open).second) return;
  const std::size_t limit = std::min(text.size(), open + 2 * kReach);
  for (std::size_t k = open + 1; k < limit; ++k) {
    const char c = text[k];
    // A member's object or list holds no member of this one: read past it,
    // or to the limit it closes beyond (which holds no member either).
    if (c == '{' || c == '[') {
      const std::size_t close = JsonCloseOf(text, k, *memo);
      if (close == std::string_view::npos || close >= limit) return;
      k = close;
      continue;
    }
    if (c == '}' || c == ']') return;
    if (c != '"') continue;
    const std::size_t e = JsonStringEnd(text, k, limit);
    if (e == std::string_view::npos) return;
    const std::string_view key = text.substr(k + 1, e - k - 1);
    k = e;
    if (key != "data" && key != "stringData") continue;
    std::size_t v = e + 1;
    while (v < limit && (text[v] == ' ' || text[v] == ':' || text[v] == '\n' || text[v] == '\r')) {
      ++v;
    }
    if (v < limit && text[v] == '{') PutJsonObjectValues(text, v, limit, key == "data", out);
  }
}

// A cookie a Ruby program keeps as YAML (fastlane's FASTLANE_SESSION and
// Mechanize's cookie jar write each as "- !ruby/object:HTTP::Cookie" and
// its members): its "value" is a signed-in session. The list is as often
// held in a string as written out (an environment variable's $'...', a
// JSON string), so a member's line begins after a line break as written
// or escaped at any depth ("\n", "\\n").
void FindRubyCookie(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t from = pos + 16;
  std::size_t limit = std::min(text.size(), pos + 4096);
  // The next cookie's members are its own.
  if (const std::size_t next = text.substr(from, limit - from).find("!ruby/object:");
      next != std::string_view::npos) {
    limit = from + next;
  }
  for (std::size_t at = text.substr(from, limit - from).find("value:");
       at != std::string_view::npos;) {
    const std::size_t k = from + at;
    at = text.substr(k + 6, limit - k - 6).find("value:");
    if (at != std::string_view::npos) at += k + 6 - from;
    std::size_t b = k;
    // A symbol's key as Ruby writes one (":value:").
    if (b > from && text[b - 1] == ':') --b;
    const std::size_t key_begin = b;
    while (b > from && text[b - 1] == ' ') --b;
    // A diff's added line, after its mark.
    if (b > from + 1 && text[b - 1] == '+' && text[b - 2] == '\n') --b;
    const bool breaks =
        b > from && (text[b - 1] == '\n' || (text[b - 1] == 'n' && b >= 2 && text[b - 2] == '\\'));
    if (!breaks || b == key_begin) continue;
    std::size_t vb = k + 6;
    while (vb < limit && text[vb] == ' ') ++vb;
    // A quoted value, its quote escaped as the list is held ("\"", "\\\"").
    std::size_t q = vb;
    while (q < limit && q - vb < 8 && text[q] == '\\') ++q;
    if (q < limit && (text[q] == '"' || text[q] == '\'')) vb = q + 1;
    std::size_t ve = vb;
    while (ve < limit && text[ve] != '\n' && text[ve] != '\r' && text[ve] != '\\' &&
           text[ve] != '"' && text[ve] != '\'' && text[ve] != ' ') {
      ++ve;
    }
    if (ve > vb) Put(out, vb, ve, kDocumentSecretType);
  }
}

// --- Blocks and files ---------------------------------------------------------

void FindOpenVpnKey(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t body = LineEnd(text, pos);
  if (body >= text.size()) return;
  const std::size_t limit = std::min(text.size(), body + 4096);
  std::size_t end = std::string_view::npos;
  for (std::size_t k = body; k + 5 < limit; ++k) {
    if (text[k] == '-' && text.compare(k, 9, "-----END ") == 0) {
      end = k;
      break;
    }
  }
  if (end == std::string_view::npos) end = limit;  // Cut short: mask what is there.
  std::size_t b = body + 1, e = end;
  while (e > b && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
  Put(out, b, e, kFileType);
}

// A Rails master.key: 32 hexadecimal digits after the file's name.
void FindMasterKey(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  const std::size_t limit = std::min(text.size(), pos + 256);
  for (std::size_t k = pos + 10; k + 32 <= limit; ++k) {
    if (!LoIsHex(text[k]) || (k > 0 && LoIsWordChar(text[k - 1]))) continue;
    std::size_t e = k;
    while (e < text.size() && LoIsHex(text[e])) ++e;
    if (e - k == 32 && (e == text.size() || !LoIsWordChar(text[e]))) {
      Put(out, k, e, kFileType);
      return;
    }
    k = e;
  }
}

// Django's key alphabet (get_random_secret_key).
bool DjangoChar(char c) {
  return LoIsLower(c) || LoIsDigit(c) ||
         std::string_view("!@#$%^&*(-_=+)").find(c) != std::string_view::npos;
}

void FindDjangoInsecure(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  std::size_t e = pos + 16;
  const std::size_t limit = std::min(text.size(), pos + 256);
  while (e < limit && DjangoChar(text[e])) ++e;
  // A quote may close it: "=" and ")" are in the alphabet.
  if (e - pos >= 16 + 40) Put(out, pos, e, kSigningType);
}

void FindDjangoSecretKey(std::string_view text, std::size_t pos, std::vector<Match>& out) {
  std::size_t i = pos + 10;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '"' || text[i] == '\'' || text[i] == ']'))
    ++i;
  if (i >= text.size() || (text[i] != '=' && text[i] != ':')) return;
  ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return;
  const char q = text[i];
  const std::size_t b = i + 1;
  const std::size_t rel = text.substr(b, std::min<std::size_t>(121, text.size() - b)).find(q);
  if (rel == std::string_view::npos || rel < 40) return;
  const std::size_t close = b + rel;
  const std::string_view v = text.substr(b, close - b);
  if (!std::all_of(v.begin(), v.end(), DjangoChar)) return;
  const bool digits = std::any_of(v.begin(), v.end(), LoIsDigit);
  const bool symbols =
      std::any_of(v.begin(), v.end(), [](char c) { return !LoIsLower(c) && !LoIsDigit(c); });
  if (digits && (symbols || LooksGenerated(v))) Put(out, b, close, kSigningType);
}

// --- Signing calls --------------------------------------------------------------

// The string literal an argument is, inside wrappers that make bytes of it:
// b"..", []byte(".."), Buffer.from(".."), "..".getBytes(), "..".encode().
bool LiteralOf(std::string_view text, std::size_t b, std::size_t e, std::size_t& lb,
               std::size_t& le) {
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\n')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\n')) --e;
  std::string_view a = text.substr(b, e - b);
  for (std::string_view wrap : {"[]byte(", "Buffer.from(", "bytes(", "Encoding.UTF8.GetBytes(",
                                "str.encode(", "utf8.encode("}) {
    if (a.starts_with(wrap) && a.ends_with(")")) {
      b += wrap.size();
      e -= 1;
      a = text.substr(b, e - b);
      break;
    }
  }
  for (std::string_view tail :
       {".getBytes()", ".encode()", ".as_bytes()", ".encode('utf-8')", ".encode(\"utf-8\")",
        ".getBytes(StandardCharsets.UTF_8)", ".to_vec()", ".into()", ".toCharArray()"}) {
    if (a.ends_with(tail)) {
      e -= tail.size();
      a = text.substr(b, e - b);
      break;
    }
  }
  std::size_t k = 0;
  while (k < a.size() && k < 2 && (a[k] == 'b' || a[k] == 'r' || a[k] == 'u' || a[k] == 'B')) ++k;
  if (a.size() < k + 2) return false;
  const char q = a[k];
  if ((q != '"' && q != '\'' && q != '`') || a.back() != q) return false;
  lb = b + k + 1;
  le = e - 1;
  for (std::size_t i = lb; i < le; ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == q) return false;  // Two literals joined: not one.
    if (q == '`' && text[i] == '$' && i + 1 < le && text[i + 1] == '{') return false;
  }
  return le > lb;
}

void FindSigningCall(std::string_view text, std::size_t pos, const SigningCall& call,
                     std::vector<Match>& out) {
  std::size_t i = pos + call.call.size();
  const std::size_t limit = std::min(text.size(), i + 2048);
  int depth = 0, arg = 0;
  std::size_t arg_b = i;
  while (i < limit) {
    const char c = text[i];
    if (c == '"' || c == '\'' || c == '`') {
      std::size_t k = i + 1;
      while (k < limit && text[k] != c && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      if (k >= limit || text[k] != c) return;
      i = k + 1;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) {
        if (arg == call.arg) break;
        return;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      if (arg == call.arg) break;
      ++arg;
      arg_b = i + 1;
    }
    ++i;
  }
  if (i >= limit || arg != call.arg) return;
  std::size_t lb, le;
  if (!LiteralOf(text, arg_b, i, lb, le)) return;
  if (call.user_first) {
    const std::size_t colon = text.substr(lb, le - lb).find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    lb += colon + 1;
  }
  const std::string_view v = text.substr(lb, le - lb);
  if (v.size() < 4 || !LiteralPassword(v, true) || (call.shaped && !LooksSecret(v))) return;
  Put(out, lb, le, kSigningType);
}

// --- Query parameters -----------------------------------------------------------

struct QueryParam {
  InlineWord<23> name;  // With its "=".
  bool app_id;          // An app id is public unless it is a 32-digit key.
};
constexpr QueryParam kQueryParams[] = {
    {"appid=", true},          {"apikey=", false},
    {"api-key=", false},       {"hapikey=", false},
    {"private_token=", false}, {"access-token=", false},
    {"appkey=", false},        {"app_key=", false},
    {"x-api-key=", false},     {"subscription-key=", false},
};

void FindQueryParam(std::string_view text, std::size_t pos, const QueryParam& p,
                    std::vector<Match>& out) {
  if (pos == 0) return;
  const char before = text[pos - 1];
  if (before != '?' && before != '&' && before != ';') return;
  const std::size_t b = pos + p.name.size();
  std::size_t e = b;
  const std::size_t limit = std::min(text.size(), b + 512);
  while (e < limit &&
         std::string_view("&# \t\r\n\"'<>`)").find(text[e]) == std::string_view::npos) {
    ++e;
  }
  const std::string v = PercentDecoded(text.substr(b, e - b));
  if (p.app_id) {
    const bool all_hex = std::all_of(v.begin(), v.end(), LoIsHex);
    // Twelve bytes in hexadecimal are an object id (a database's document
    // id), which consoles hand out as the public id of an app.
    const bool object_id = v.size() == 24 && all_hex;
    const bool hex32 = v.size() == 32 && all_hex;
    if (!hex32 &&
        (object_id || !(v.size() >= 24 && LooksGenerated(v) && v.find('-') == std::string::npos)))
      return;
  } else if (!LooksGenerated(v)) {
    return;
  }
  Put(out, b, e, kUrlType);
}

// --- Wallets --------------------------------------------------------------------

// Words between a key word and a hexadecimal value that say it is a digest,
// a transaction or an address rather than a key.
bool HashWordBetween(std::string_view text, std::size_t b, std::size_t e) {
  const std::string_view s = text.substr(b, e - b);
  for (std::string_view w : {"hash", "tx", "transaction", "block", "root", "topic", "digest",
                             "keccak", "sha", "commit", "salt", "nonce", "role", "selector",
                             "checksum", "address", "contract", "signature", "merkle"}) {
    if (ContainsFoldAscii(s, w)) return true;
  }
  return false;
}

// Whether the word whose name ends at text[from] was given its own value
// on its line ("clientSecret": "...", secret=..., "the secret is ...")
// before a line break
// that comes before text[k]: a key on a later line is not that word's.
bool ValueGivenBefore(std::string_view text, std::size_t from, std::size_t k) {
  const std::size_t nl = text.substr(from, k - from).find('\n');
  if (nl == std::string_view::npos) return false;
  const std::string_view line = text.substr(from, nl);
  // After a separator, a value; in prose ("the secret is ..."), a run of
  // twelve or more that holds a digit, which a word does not.
  const std::size_t sep = line.find_first_of(":=");
  const std::size_t least = sep == std::string_view::npos ? 12 : 8;
  std::size_t run = 0;
  bool digit = false;
  for (std::size_t i = sep == std::string_view::npos ? 0 : sep + 1; i < line.size(); ++i) {
    const char c = line[i];
    const bool in = LoIsWordChar(c) || c == '-' || c == '+' || c == '/' || c == '.';
    run = in ? run + 1 : 0;
    digit = in && (digit || LoIsDigit(c));
    if (!in) digit = false;
    if (run >= least && (sep != std::string_view::npos || digit)) return true;
  }
  return false;
}

// Whether the key word at text[pos] names a PEM block that is closed before
// text[k]: the word in the block's end line, or an end line between them.
bool ClosesArmour(std::string_view text, std::size_t pos, std::size_t from, std::size_t k) {
  const std::size_t back = pos > 24 ? pos - 24 : 0;
  return text.substr(back, pos - back).find("-----END ") != std::string_view::npos ||
         text.substr(from, k - from).find("-----END ") != std::string_view::npos;
}

// Whether 64 bare digits at text[k] stand where a key word's own value
// does: on the word's line or alone on the line after it ("private
// key:\n<hex>"). Lines further on hold other things than the word's value,
// and so does a next line with a label or a scheme of its own ("Container
// ID:   containerd://<hex>" below a command that names a secret).
bool BareKeyNearWord(std::string_view text, std::size_t from, std::size_t k) {
  const std::string_view between = text.substr(from, k - from);
  const std::size_t breaks = std::count(between.begin(), between.end(), '\n');
  if (breaks == 0) return true;
  if (breaks > 1) return false;
  const std::string_view lead = between.substr(between.find('\n') + 1);
  return lead.find_first_not_of(" \t\r\"'[-,") == std::string_view::npos;
}

// Whether the 64 digits at text[b, e) begin a line of a checksum listing
// (sha256sum's "<digest>  <file>" or "<digest> *<file>", git lfs ls-files'
// "<oid> * <file>" or "<oid> - <file>", its mark saying whether the content
// is checked out).
bool ChecksumListing(std::string_view text, std::size_t b, std::size_t e) {
  if (b > 0 && text[b - 1] != '\n') return false;
  if (e + 2 >= text.size() || text[e] != ' ') return false;
  std::size_t file = e + 2;
  if ((text[e + 1] == '*' || text[e + 1] == '-') && text[e + 2] == ' ') {
    file = e + 3;
  } else if (text[e + 1] != ' ' && text[e + 1] != '*') {
    return false;
  }
  if (file >= text.size()) return false;
  const char c = text[file];
  return LoIsWordChar(c) || c == '.' || c == '/' || c == '-';
}

// An Ethereum private key after a word that names a key: 0x and 64
// hexadecimal digits (or the 64 digits alone after "private key").
void FindEthKey(std::string_view text, std::size_t pos, std::size_t word_size, bool strong,
                std::vector<Match>& out) {
  const std::size_t from = pos + word_size;
  const std::size_t limit = std::min(text.size(), from + 240);
  for (std::size_t k = from; k < limit; ++k) {
    if (!strong) {
      // Only a "0x" begins one here: the search jumps from "0" to "0".
      const void* zero = std::memchr(text.data() + k, '0', limit - k);
      if (zero == nullptr) break;
      k = static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
    }
    if (!LoIsHex(text[k]) || LoIsWordChar(text[k - 1])) continue;
    std::size_t b = k;
    if (text[k] == '0' && k + 1 < text.size() && (text[k + 1] == 'x' || text[k + 1] == 'X')) {
      b = k + 2;
    } else if (!strong) {
      continue;
    }
    std::size_t e = b;
    while (e < text.size() && LoIsHex(text[e])) ++e;
    if (e - b == 64 && (e == text.size() || !LoIsWordChar(text[e])) &&
        !HashWordBetween(text, from, k) && !ValueGivenBefore(text, from, k) &&
        !ClosesArmour(text, pos, from, k) && !ChecksumListing(text, b, e) &&
        (b != k || BareKeyNearWord(text, from, k))) {
      const std::string_view hex = text.substr(b, 64);
      const bool varied = std::count(hex.begin(), hex.end(), hex[0]) < 32;
      if (varied) Put(out, k, e, kWalletType);
    }
    k = std::max(k, e);
  }
}

// A Solana keypair file: a JSON array of 64 numbers of 0-255.
void FindKeypairArray(std::string_view text, std::size_t at, std::vector<Match>& out,
                      std::size_t& next) {
  std::size_t i = at + 1;
  int count = 0, distinct_high = 0;
  while (i < text.size()) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
      ++i;
    if (i >= text.size() || !LoIsDigit(text[i])) break;
    int v = 0, digits = 0;
    while (i < text.size() && LoIsDigit(text[i]) && digits < 4) {
      v = v * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits > 3 || v > 255) break;
    if (v > 15) ++distinct_high;
    ++count;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
      ++i;
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (i < text.size() && text[i] == ']') {
      if (count == 64 && distinct_high >= 16) {
        Put(out, at + 1, i, kWalletType);
      }
      next = i;
      return;
    }
    break;
  }
  next = i;
}

// --- BIP39 --------------------------------------------------------------------

const std::unordered_map<std::string_view, int>& Bip39Index() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, int>();
    const std::string_view list = Bip39EnglishWords();
    std::size_t b = 0;
    int n = 0;
    while (b < list.size()) {
      std::size_t e = list.find('\n', b);
      if (e == std::string_view::npos) e = list.size();
      std::string_view w = list.substr(b, e - b);
      if (!w.empty() && w.back() == '\r') w.remove_suffix(1);
      if (!w.empty()) m->emplace(w, n++);
      b = e + 1;
    }
    return m;
  }();
  return *index;
}

bool ChecksumHolds(const std::vector<int>& idx) {
  const std::size_t n = idx.size();
  if (n < 12 || n > 24 || n % 3 != 0) return false;
  const std::size_t bits = n * 11, cs = bits / 33, ent = bits - cs;
  std::vector<unsigned char> bytes(ent / 8, 0);
  const auto bit = [&](std::size_t k) {
    const int w = idx[k / 11];
    return (w >> (10 - static_cast<int>(k % 11))) & 1;
  };
  for (std::size_t k = 0; k < ent; ++k) {
    if (bit(k)) bytes[k / 8] |= static_cast<unsigned char>(0x80 >> (k % 8));
  }
  const std::string hex =
      Sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const auto nibble = [](char c) { return LoIsDigit(c) ? c - '0' : c - 'a' + 10; };
  const int first = nibble(hex[0]) * 16 + nibble(hex[1]);
  for (std::size_t k = 0; k < cs; ++k) {
    const int want = (first >> (7 - static_cast<int>(k))) & 1;
    if (bit(ent + k) != want) return false;
  }
  return true;
}

struct MnemonicWord {
  std::size_t b, e;
  int index;  // -1: not of the list.
};

void FindMnemonics(std::string_view text, std::size_t from, std::size_t to,
                   std::vector<Match>& out) {
  const auto& index = Bip39Index();
  std::vector<MnemonicWord> run;
  const auto flush = [&] {
    std::size_t s = 0;
    while (s + 12 <= run.size()) {
      bool found = false;
      for (std::size_t n = std::min<std::size_t>(24, run.size() - s); n >= 12; --n) {
        if (n % 3 != 0) continue;
        std::vector<int> idx;
        for (std::size_t k = s; k < s + n; ++k) idx.push_back(run[k].index);
        if (ChecksumHolds(idx)) {
          Put(out, run[s].b, run[s + n - 1].e, kMnemonicType);
          s += n;
          found = true;
          break;
        }
      }
      if (!found) ++s;
    }
    run.clear();
  };
  std::size_t i = from;
  while (i < to) {
    if (!LoIsLower(text[i]) || (i > 0 && (LoIsWordChar(text[i - 1])))) {
      // Only blanks, digits and list punctuation may stand between words.
      const char c = text[i];
      if (!(c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ',' || c == '.' || c == ')' ||
            c == '"' || c == '\'' || c == '-' || c == ':' || LoIsDigit(c) || c == '[' ||
            c == ']')) {
        flush();
      }
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < to && LoIsLower(text[e])) ++e;
    if (e < to && LoIsWordChar(text[e])) {
      flush();
      i = e;
      continue;
    }
    auto it = index.find(text.substr(i, e - i));
    if (it == index.end()) {
      flush();
    } else {
      run.push_back({i, e, it->second});
    }
    i = e;
  }
  flush();
}

// --- The detector -----------------------------------------------------------------

enum TriggerKind {
  kCommand = 0,
  kCookie,
  kDirective,
  kNetrc,
  kMailAccount,
  kCredentialLine,
  kCredentialFile,
  kOpenVpn,
  kMasterKey,
  kDjangoInsecure,
  kDjangoSecretKey,
  kSigning,
  kQuery,
  kEthWord,
  kEthStrongWord,
  kMnemonicWord,
  kDevice,
  kPutty,
  kPhrase,
  kExpectSend,
  kAskpass,
  kPromptAnswer,
  kCurlUser,
  kPathKey,
  kCryptLine,
  kCloudInit,
  kPppSecrets,
  kUserFile,
  kShownFile,
  kWrittenFile,
  kInlineUserPass,
  kJaasModule,
  kRandomPassword,
  kRedisAcl,
  kJwk,
  kRecoveryKey,
  kKubeSecret,
  kRubyCookie,
};

constexpr int kKindShift = 16;

// Words after which a mnemonic may follow.
constexpr WordList kMnemonicWords = {
    "mnemonic",   "seed phrase",     "recovery phrase", "secret phrase",  "seed words",
    "bip39",      "wallet",          "backup phrase",   "seed:",          "seed =",
    "seed=",      "phrase:",         "words:",          "12 words",       "24 words",
    "passphrase", "mnemonic_phrase", "seedphrase",      "recovery words",
};

class StructureDetector final : public Detector, public FieldCheckedDetector {
 public:
  StructureDetector() {
    const auto add = [&](std::string_view w, TriggerKind kind, int i) {
      index_.Add(w, (kind << kKindShift) | i);
    };
    for (const std::string& w : structure::CommandTriggers()) {
      add(w, kCommand, static_cast<int>(w.size()));
    }
    add("cookie:", kCookie, 0);
    for (std::size_t i = 0; i < std::size(kDirectives); ++i)
      add(kDirectives[i], kDirective, static_cast<int>(i));
    add("machine", kNetrc, 0);
    for (std::size_t i = 0; i < std::size(kMailAccounts); ++i) {
      add(kMailAccounts[i].opener, kMailAccount, static_cast<int>(i));
    }
    for (std::string_view w : {":5432:", ":5433:", ":6432:", ":*:", ":25060:", "]:587 ", "]:465 ",
                               "]:25 ", "]:2525 ", ":587 ", ":465 ", ":2525 "}) {
      add(w, kCredentialLine, 0);
    }
    add("pgpass", kCredentialFile, 0);
    for (std::size_t i = 0; i < std::size(kUserFiles); ++i) {
      add(kUserFiles[i].name, kUserFile, static_cast<int>(i));
    }
    add("cat ", kShownFile, 4);
    add("get-content ", kShownFile, 12);
    // The other viewers and pagers, and cmd's and PowerShell's short names.
    for (std::string_view w : {"head ", "tail ", "bat ", "more ", "less ", "type ", "gc "}) {
      add(w, kShownFile, static_cast<int>(w.size()));
    }
    add("printf ", kWrittenFile, 7);
    add("echo ", kWrittenFile, 5);
    add("<auth-user-pass>", kInlineUserPass, 0);
    add("loginmodule required", kJaasModule, 0);
    add("random_password", kRandomPassword, 0);
    add(" on >", kRedisAcl, 0);
    add("\"kty\"", kJwk, 0);
    for (std::string_view w : {"kind: secret", "kind: \"secret", "kind: 'secret"}) {
      add(w, kKubeSecret, 0);
    }
    for (std::string_view w : {"\"kind\": \"secret", "\"kind\":\"secret"}) add(w, kKubeSecret, 1);
    for (std::string_view w : {"!ruby/object:http::cookie", "!ruby/object:mechanize::cookie"}) {
      add(w, kRubyCookie, 0);
    }
    add("sasl_passwd", kCredentialFile, 0);
    for (std::string_view w : {"recovery key", "recovery password", "numerical password"}) {
      add(w, kRecoveryKey, 0);
    }
    for (std::string_view w : {"chap-secrets", "pap-secrets", "authentication using chap",
                               "authentication using pap", "davfs2/secrets"}) {
      add(w, kPppSecrets, 0);
    }
    add("begin openvpn static key", kOpenVpn, 0);
    add("master.key", kMasterKey, 0);
    add("django-insecure-", kDjangoInsecure, 0);
    add("secret_key", kDjangoSecretKey, 0);
    const auto& calls = SigningCalls();
    for (std::size_t i = 0; i < calls.size(); ++i)
      add(calls[i].call, kSigning, static_cast<int>(i));
    for (std::size_t i = 0; i < std::size(kQueryParams); ++i)
      add(kQueryParams[i].name, kQuery, static_cast<int>(i));
    for (std::string_view w : {"accounts", "wallet", "signer", "deployer", "mnemonic", "_key",
                               "key:", "key=", "key\"", "key =", "key'"}) {
      add(w, kEthWord, static_cast<int>(w.size()));
    }
    for (std::string_view w : {"private", "privkey", "priv_key", "secret"}) {
      add(w, kEthStrongWord, static_cast<int>(w.size()));
    }
    for (std::string_view w : kMnemonicWords) add(w, kMnemonicWord, static_cast<int>(w.size()));
    add("private-lines:", kPutty, 0);
    for (std::size_t i = 0; i < std::size(kPhrases); ++i)
      add(kPhrases[i].words, kPhrase, static_cast<int>(i));
    for (std::size_t i = 0; i < std::size(kDeviceWords); ++i)
      add(kDeviceWords[i], kDevice, static_cast<int>(i));
    add("send", kExpectSend, 0);
    add("sendline", kExpectSend, 1);
    add("askpass", kAskpass, 0);
    for (std::size_t i = 0; i < std::size(kPromptMarks); ++i) {
      add(kPromptMarks[i], kPromptAnswer, static_cast<int>(kPromptMarks[i].size()));
    }
    add("chpasswd:", kCloudInit, 0);
    for (std::size_t i = 0; i < std::size(kCurlUserWords); ++i)
      add(kCurlUserWords[i], kCurlUser, static_cast<int>(i));
    for (std::size_t i = 0; i < std::size(kPathKeyWords); ++i)
      add(kPathKeyWords[i], kPathKey, static_cast<int>(i));
    for (std::size_t i = 0; i < std::size(kCryptIds); ++i) add(kCryptIds[i], kCryptLine, 0);
  }

  std::vector<Match> Find(std::string_view text) const override { return Search(text, 0, nullptr); }
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    same = value_start > 0;
    return Search(text, static_cast<std::size_t>(value_start), &same);
  }
  const FieldCheckedDetector* field_checked() const override { return this; }
  std::string_view Name() const override { return "structure"; }
  std::int64_t Priority() const override { return kStructurePriority; }
  bool Repeatable() const override { return true; }

 private:
  std::vector<Match> Search(std::string_view text, std::size_t value_start, bool* same) const {
    std::vector<Match> out;
    std::size_t command_done = 0, lines_done = 0, mnemonic_done = 0;
    std::optional<KubeJsonMemo> kube_json;
    std::optional<KubeYamlMemo> kube_yaml;
    DirectiveMemo directives;
    structure::CookieMemo cookies;
    // A prompt's mark that begins the text has no line break before it.
    if (text.starts_with("? ")) {
      if (same != nullptr && value_start > 0) *same = false;
      FindPromptAnswer(text, 0, 2, out);
    }
    index_.Scan(text, [&](int id, std::size_t pos) {
      if (same != nullptr && pos < value_start) *same = false;
      const int kind = id >> kKindShift;
      const int i = id & ((1 << kKindShift) - 1);
      switch (kind) {
        case kCommand: {
          // A tool's name as a word of its own: "import" and "export" hold
          // "imp" and "exp", "gzip" holds "zip".
          // (A percent-encoded blank before it ends the word before.)
          if (pos > 0 &&
              (LoIsWordChar(text[pos - 1]) || text[pos - 1] == '-' || text[pos - 1] == '.') &&
              !(pos >= 3 && text.compare(pos - 3, 3, "%20") == 0)) {
            return;
          }
          const std::size_t after = pos + static_cast<std::size_t>(i);
          const bool ends_word = text[after - 1] != '=' && text[after - 1] != ' ' &&
                                 text[after - 1] != '\t' && text[after - 1] != '-';
          // (A Windows program's ".exe" is the name's end.)
          if (ends_word && after < text.size() &&
              (LoIsWordChar(text[after]) || text[after] == '-' ||
               (text[after] == '.' && after + 1 < text.size() && LoIsWordChar(text[after + 1]) &&
                text.compare(after, 4, ".exe") != 0))) {
            return;
          }
          structure::FindCommandSecrets(text, pos, static_cast<std::size_t>(i), command_done, out);
          return;
        }
        case kCookie:
          structure::FindCookieHeader(text, pos, cookies, out);
          return;
        case kDirective:
          FindDirective(text, pos, kDirectives[i], out, directives);
          return;
        case kPhrase:
          FindPhrase(text, pos, kPhrases[i], out);
          return;
        case kExpectSend:
          FindExpectSend(text, pos, i == 0 ? "send" : "sendline", out);
          return;
        case kAskpass:
          FindAskpassEcho(text, pos, out);
          return;
        case kPromptAnswer:
          FindPromptAnswer(text, pos, static_cast<std::size_t>(i), out);
          return;
        case kCurlUser:
          FindCurlUser(text, pos, kCurlUserWords[i], out);
          return;
        case kPathKey:
          FindPathKey(text, pos, kPathKeyWords[i], out);
          return;
        case kCryptLine:
          FindCryptLine(text, pos, out);
          return;
        case kCloudInit:
          FindCloudInitChpasswd(text, pos, out);
          return;
        case kNetrc:
          FindNetrc(text, pos, out);
          return;
        case kMailAccount:
          FindMailAccount(text, pos, kMailAccounts[i], out);
          return;
        case kCredentialLine:
          FindCredentialLines(text, pos, false, out, lines_done);
          return;
        case kCredentialFile:
          FindCredentialLines(text, pos, true, out, lines_done);
          return;
        case kPppSecrets:
          FindPppSecrets(text, pos, out);
          return;
        case kUserFile:
          FindUserFileLines(text, pos, kUserFiles[i].layout, out);
          return;
        case kShownFile:
          // "cat" as a word of its own: "concat ", "bobcat " name no tool.
          if (!LoWordStartsAt(text, pos)) return;
          FindShownSecretFile(text, pos, static_cast<std::size_t>(i), out);
          return;
        case kWrittenFile:
          FindWrittenSecretFile(text, pos, static_cast<std::size_t>(i), out);
          return;
        case kRandomPassword:
          FindRandomPasswordResult(text, pos, out);
          return;
        case kJaasModule:
          FindJaasUsers(text, pos, out);
          return;
        case kInlineUserPass:
          // OpenVPN's inline auth-user-pass block: user, then password.
          FindSecretFileLines(text, LineEnd(text, pos) + 1, true, out);
          return;
        case kRedisAcl:
          FindRedisAcl(text, pos, out);
          return;
        case kJwk:
          FindJwkPrivate(text, pos, out);
          return;
        case kKubeSecret:
          FindKubeSecret(text, pos, i == 1, out, kube_json, kube_yaml);
          return;
        case kRubyCookie:
          FindRubyCookie(text, pos, out);
          return;
        case kRecoveryKey:
          FindRecoveryKey(text, pos, out);
          return;
        case kOpenVpn:
          FindOpenVpnKey(text, pos, out);
          return;
        case kMasterKey:
          FindMasterKey(text, pos, out);
          return;
        case kDjangoInsecure:
          FindDjangoInsecure(text, pos, out);
          return;
        case kDjangoSecretKey:
          FindDjangoSecretKey(text, pos, out);
          return;
        case kSigning:
          // SQL's functions are words of their own: "crypt(" and
          // "digest(" stand inside "encrypt(" and "message_digest(",
          // which hash nothing given.
          if (SigningCalls()[i].shaped && !LoWordStartsAt(text, pos)) return;
          FindSigningCall(text, pos, SigningCalls()[i], out);
          return;
        case kQuery:
          FindQueryParam(text, pos, kQueryParams[i], out);
          return;
        case kEthWord:
          FindEthKey(text, pos, static_cast<std::size_t>(i), false, out);
          return;
        case kEthStrongWord:
          FindEthKey(text, pos, static_cast<std::size_t>(i), true, out);
          return;
        case kMnemonicWord: {
          const std::size_t from = std::max(pos, mnemonic_done);
          // To the end of the line the window ends in: a phrase the window
          // cut would be read in two halves, neither of which checks out.
          std::size_t to = std::min(text.size(), pos + 1024);
          const std::size_t line_end = text.substr(to, 512).find('\n');
          to = line_end == std::string_view::npos ? std::min(text.size(), to + 512) : to + line_end;
          if (from < to) FindMnemonics(text, from, to, out);
          mnemonic_done = std::max(mnemonic_done, to);
          return;
        }
        case kPutty:
          FindPuttyPrivateLines(text, pos, out);
          return;
        case kDevice:
          FindDeviceSecret(text, pos, kDeviceWords[i], out);
          return;
        default:
          return;
      }
    });
    // A mnemonic or a key written alone: a short text of words, as a file
    // of its own holds it.
    if (text.size() <= 512 && mnemonic_done == 0 &&
        std::count(text.begin(), text.end(), ' ') >= 11) {
      if (same != nullptr && value_start > 0) *same = false;
      FindMnemonics(text, 0, text.size(), out);
    }
    // Keypair arrays.
    for (std::size_t at = text.find('['); at != std::string_view::npos;) {
      std::size_t next = at + 1;
      std::size_t k = at + 1;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\n' || text[k] == '\r')) ++k;
      if (k < text.size() && LoIsDigit(text[k])) {
        if (same != nullptr && at < value_start) *same = false;
        FindKeypairArray(text, at, out, next);
      }
      at = next < text.size() ? text.find('[', next) : std::string_view::npos;
    }
    FindIdJoinedKeys(text, value_start, same, out);
    std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Match& a, const Match& b) {
                            return a.start == b.start && a.end == b.end;
                          }),
              out.end());
    return out;
  }

  TriggerIndex index_;
};

}  // namespace

const std::vector<SigningCall>& SigningCalls() {
  static const auto* calls = new std::vector<SigningCall>{
      {"jwt.sign(", 1},
      {"jwt.encode(", 1},
      {"jwt.decode(", 1},
      {"jwt.verify(", 1},
      {"jsonwebtoken.sign(", 1},
      {"createhmac(", 1},
      {"hmac.new(", 0},
      {"hmac.digest(", 0},
      {"hmac.hexdigest(", 1},
      {"hmacshakeyfor(", 0},
      {"algorithm.hmac256(", 0},
      {"algorithm.hmac384(", 0},
      {"algorithm.hmac512(", 0},
      {"signedstring(", 0},
      {"new_from_slice(", 0},
      {"apisession(", 0},
      {"eventsapisession(", 0},
      {"eventsapiv2session(", 0},
      {"pagerduty.newclient(", 0},
      {"algoliasearch(", 1},
      {"searchclient.create(", 1},
      {"search::client.create(", 1},
      {"cookieparser(", 0},
      {"serializer(", 0},
      {"fernet(", 0},
      {"aes.new(", 0},
      {"createcipheriv(", 1},
      {"createdecipheriv(", 1},
      {"twilio(", 1},
      // Chat bots log in with their token (discord.js, discord.py).
      {"client.login(", 0},
      {"bot.run(", 0},
      {"client.run(", 0},
      // Calls that hash, check or send a password given as a literal.
      {"crypt.crypt(", 0},
      // SQL's functions that hash a password given as a literal (pgcrypto's
      // crypt and digest, MySQL's and SQL Server's).
      {"crypt(", 0, true},
      {"digest(", 0, true},
      {"md5(", 0, true},
      {"sha1(", 0, true},
      {"sha2(", 0, true},
      {"password(", 0, true},
      {"pwdencrypt(", 0, true},
      {"hashbytes(", 1, true},
      {"bcrypt.hashpw(", 0},
      {"bcrypt.hash(", 0},
      {"bcrypt.hashsync(", 0},
      {"argon2.hash(", 0},
      {"generate_password_hash(", 0},
      {"password_hash(", 0},
      {"make_password(", 0},
      {"db.auth(", 1},
      {"httpbasicauth(", 1},
      {"httpdigestauth(", 1},
      {"setbasicauth(", 1},
      {"auth=(", 1},
      {"basicauth(", 1},
      {"networkcredential(", 1},
      // sbt's Credentials(realm, host, user, password).
      {"credentials(", 3},
      {"passwordauthentication(", 1},
      {"usernamepasswordcredentials(", 1},
      {"simple_bind_s(", 1},
      {"simple_bind(", 1},
      {"getconnection(", 2},
      {"pymysql.connect(", 2},
      {"mysqldb.connect(", 2},
      {"server.login(", 1},
      {"smtp.login(", 1},
      {"ftp.login(", 1},
      {"imap.login(", 1},
      {"mail.login(", 1},
      // Client libraries' constructors and builders that take an account
      // and its password, or a key, as plain arguments.
      {"signwith(", 1},  // jjwt's signWith(algorithm, secret)
      {".password(", 0},
      {"withclientsecret(", 0},
      {"clientsecretcredential(", 2},
      {"usernamepasswordauthenticationtoken(", 1},
      {"createcredential(", 2},  // MongoDB's (user, database, password)
      {"createscramsha1credential(", 2},
      {"createscramsha256credential(", 2},
      {"createplaincredential(", 2},
      {"plaincredentials(", 1},  // pika
      {"httpproxyauth(", 1},
      {"credentials.basic(", 1},  // OkHttp
      {"newstaticv4(", 1},        // MinIO
      {"newstaticcredentialsprovider(", 1},
      {"sequelize(", 2},  // (database, user, password)
      {"net::ftp.open(", 2},
      {"net::ftp.new(", 2},
      {"net::smtp.start(", 4},  // (address, port, helo, user, secret)
      {"ssh.password(", 0},
      {"setauth(", 1},
      {"bearer_auth(", 0},
      {"wifi.begin(", 1},  // Arduino's (ssid, passphrase)
      {"nats.userinfo(", 1},
      // A test's or a script's log-in helper given an account and a
      // password that looks chosen.
      {"login(", 1, true},
      {"httpbasicauthenticator(", 1},  // RestSharp
      {"transport.connect(", 2},       // JavaMail's (host, user, password)
      {"store.connect(", 2},
      {"ssh.connect(", 3},  // paramiko's (hostname, port, username, password)
      {"pymssql.connect(", 2},
      {"cx_oracle.connect(", 1},
      {"oracledb.connect(", 1},
      // "user:password" encoded for a basic Authorization header.
      {"btoa(", 0, true, true},
      {"b64encode(", 0, true, true},
      {"encodetostring(", 0, true, true},
      {"base64encode(", 0, true, true},
      {"utf8.encode(", 0, true, true},
  };
  return *calls;
}

bool Bip39Valid(std::string_view words) {
  const auto& index = Bip39Index();
  std::vector<int> idx;
  std::size_t b = 0;
  while (b < words.size()) {
    while (b < words.size() && words[b] == ' ') ++b;
    std::size_t e = b;
    while (e < words.size() && words[e] != ' ') ++e;
    if (e > b) {
      auto it = index.find(words.substr(b, e - b));
      if (it == index.end()) return false;
      idx.push_back(it->second);
    }
    b = e;
  }
  return ChecksumHolds(idx);
}

const std::vector<LayoutEntry>& CredentialLayouts() {
  static const auto* layouts = new std::vector<LayoutEntry>{
      {"pgpass",
       ".pgpass line host:port:database:user:password",
       {{"db.internal:5432:appdb:app:Pg!pass 99", "Pg!pass 99"},
        {"*:*:*:replicator:R3pl\\:ica", "R3pl\\:ica"},
        {"root:x:0:0:root:/root:/bin/bash", ""},
        {"2024-05-01 12:30:45 INFO started", ""}}},
      {"user-files",
       "pgbouncer's userlist.txt and a broker's users.properties below their names",
       {{"$ cat /etc/pgbouncer/userlist.txt\n\"app\" \"Pgb0uncer!pw\"", "Pgb0uncer!pw"},
        {"$ cat conf/users.properties\n# user=password\nadmin=Amq!admin7", "Amq!admin7"},
        {"$ cat /etc/pgbouncer/userlist.txt\ncat: /etc/pgbouncer/userlist.txt: Permission denied",
         ""},
        {"$ ls conf\nusers.properties\ngroups.properties", ""},
        {"$ cat /etc/rsyncd.secrets\nbackup:Rs!ync9pw", "Rs!ync9pw"},
        {"$ sudo cat /etc/exim4/passwd.client\n*.mail.example.com:relay@example.com:Ex1m!pw8",
         "Ex1m!pw8"},
        {"$ cat /etc/exim4/passwd.client\n# target.mail.server.example:login:password", ""},
        {"rsync --password-file=/etc/rsync.secrets backup@nas::data ./", ""}}},
      {"terraform-random-password",
       "the result of Terraform's random_password in terraform show and the state",
       {{"resource \"random_password\" \"db\" {\n    length = 16\n    result = \"Tf!Rnd9xQ2\"\n}",
         "Tf!Rnd9xQ2"},
        {"{\"type\": \"random_password\", \"instances\": [{\"attributes\": {\"length\": 24, "
         "\"result\": \"Tf-Rnd8yP3\"}}]}",
         "Tf-Rnd8yP3"},
        {"resource \"random_password\" \"db\" {\n  length  = 16\n  special = true\n}\n"
         "output \"result\" {\n  value = \"x\"\n}",
         ""},
        {"resource \"random_password\" \"db\" {\n  result = (sensitive value)\n}", ""}}},
      {"jaas-users",
       "the user_NAME=\"password\" options of a JAAS login module (Kafka, ZooKeeper)",
       {{"KafkaServer {\n  org.apache.kafka.common.security.plain.PlainLoginModule required\n"
         "  username=\"admin\"\n  password=\"Adm1n-s3cret\"\n  user_alice=\"Al1ce!pw9x\";\n};",
         "Al1ce!pw9x"},
        {"Server {\n  org.apache.zookeeper.server.auth.DigestLoginModule required\n"
         "  user_super=\"Sup3r!zk9x\";\n};",
         "Sup3r!zk9x"},
        {"KafkaClient { org.apache.kafka.common.security.plain.PlainLoginModule required "
         "username=\"bob\"; };\nuser_alice=\"x\"",
         ""},
        {"PlainLoginModule required user_alice=\"${ALICE_PW}\";", ""}}},
      {"shown-secret-files",
       "a password or token file shown whole, known by its name: the password alone, or a user "
       "and the password on the next line (OpenVPN's auth-user-pass)",
       {{"$ cat /etc/openvpn/client/auth.txt\nvpnuser01\nOvpn!Pw9x2\n$ ls", "Ovpn!Pw9x2"},
        {"$ sudo cat ~/.vault_pass\nV4ultF!le9x", "V4ultF!le9x"},
        {"$ cat /etc/rsync.pass\nRsync!File92q\n0::/system.slice/docker-7920c150c292b5ad540e9239b8"
         "2404e1d9563f0b3d0193d90207b4f9361d1792.scope",
         "Rsync!File92q"},
        {"PS> Get-Content C:\\ci\\token.txt\nQm9Lp2Xz7Rk4Wv8Nb3Yc6Hd1", "Qm9Lp2Xz7Rk4Wv8Nb3Yc6Hd1"},
        {"<auth-user-pass>\nalice\nInl1ne!Vpn9x\n</auth-user-pass>", "Inl1ne!Vpn9x"},
        {"$ docker exec api cat /run/secrets/stripe\nKq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3",
         "Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3"},
        // Words the writer typed after the pasted token.
        {"$ docker exec jenkins cat /var/jenkins_home/secrets/initialAdminPassword\n"
         "7ff91386a0ec2f6552e43ff00e40b295 \xF0\x9F\x9A\x80 is this right?",
         "7ff91386a0ec2f6552e43ff00e40b295"},
        {"$ cat ~/.vault_pass\nask ops for the vault password", ""},
        {"PS C:\\Users\\dev> Get-Content .\\token.txt\nJvjk166.F6u4I2 \xF0\x9F\x9A\x80 is this it?",
         "Jvjk166.F6u4I2"},
        {"$ cat ~/.vault_pass\ncat: /home/dev/.vault_pass: Permission denied", ""},
        {"PS> Get-Content .\\token.txt\nGet-Content: Cannot find path 'token.txt'", ""},
        // Written whole: a here-document, printf's and echo's "\n" apart.
        {"cat > /etc/openvpn/creds.txt <<EOT\nvpnuser\nOvpn!Pw9x2\nEOT", "Ovpn!Pw9x2"},
        {"cat <<'EOF' > ~/.vault_pass\nV4ultF!le9x\nEOF", "V4ultF!le9x"},
        {"printf 'vpnuser\\nOvpn!Pw9x2\\n' > /etc/openvpn/auth.txt", "Ovpn!Pw9x2"},
        {"echo -e \"vpnuser\\nOvpn!Pw9x2\" >> auth.txt", "Ovpn!Pw9x2"},
        {"printf 'hello\\nworld\\n' > notes.txt", ""},
        {"echo \"see the password docs\" > password-policy.txt", ""},
        {"printf '%s\\n' \"$VPN_PASSWORD\" > auth.txt", ""},
        {"cat > creds.txt <<EOF\n$VPN_USER\n$VPN_PASSWORD\nEOF", ""},
        {"cat > config.yaml <<EOF\nname: app\nEOF", ""},
        // Other viewers, cmd's type and PowerShell's gc.
        {"$ tail -n 2 /etc/openvpn/auth.txt\nvpnuser\nOvpn!Pw9x2", "Ovpn!Pw9x2"},
        {"$ bat --plain ~/.vault_pass\nV4ultF!le9x", "V4ultF!le9x"},
        {"C:\\> type C:\\OpenVPN\\config\\auth.txt\nvpnuser\nOvpn!Pw9x2", "Ovpn!Pw9x2"},
        {"PS> gc .\\token.txt\nQm9Lp2Xz7Rk4Wv8Nb3Yc6Hd1", "Qm9Lp2Xz7Rk4Wv8Nb3Yc6Hd1"},
        {"type Token = string\nKxvq62.tbw_9", ""},
        {"read the head of the token file\nKxvq62.tbw_9", ""},
        {"$ cat /var/run/secrets/kubernetes.io/serviceaccount/namespace\ndefault", ""},
        {"$ cat docs/password-policy.txt\nPasswords need 12 characters.", ""},
        {"$ cat auth/VERSION\n1.4.2", ""},
        {"$ cat ~/.ssh/deploy_key.pub\nssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIb deploy", ""},
        {"$ cat creds.txt | base64 -d\nAbc!Def9gh", ""},
        {"$ cat .token-name\ndb-credentials", ""},
        {"$ cat /etc/openvpn/auth.txt\n$VPN_USER\n$VPN_PASSWORD", ""},
        {"$ ffmpeg -f concat -i secrets.txt\nKq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3", ""},
        {"$ bobcat /run/secrets/stripe\nKq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3", ""}}},
      {"kubernetes-secret",
       "the values under a Kubernetes Secret's data and stringData, its kind before or after them",
       {{"apiVersion: v1\ndata:\n  DB_HOST: cG9zdGdyZXMuaW50ZXJuYWw=\n  api.cfg: "
         "dkV4cWJGTk5ZMXBRYlZF\nkind: Secret\nmetadata:\n  name: db\ntype: Opaque\n",
         "cG9zdGdyZXMuaW50ZXJuYWw="},
        {"apiVersion: v1\nkind: Secret\nmetadata:\n  name: app\nstringData:\n  "
         "config.yaml: |\n    endpoint: https://api.internal\n    auth: Wq8vB3nLx2\n",
         "auth: Wq8vB3nLx2"},
        {"items:\n- apiVersion: v1\n  data:\n    ca.crt: TFMwdExTMUNSVWRKVGlC\n  kind: Secret\n"
         "  type: kubernetes.io/tls\n",
         "TFMwdExTMUNSVWRKVGlC"},
        {"{\n    \"apiVersion\": \"v1\",\n    \"data\": {\n        \"host\": "
         "\"cG9zdGdyZXMuaW50ZXJuYWw=\"\n    },\n    \"kind\": \"Secret\",\n    \"metadata\": "
         "{\"name\": \"db\"}\n}",
         "cG9zdGdyZXMuaW50ZXJuYWw="},
        {"{\"apiVersion\":\"v1\",\"kind\":\"Secret\",\"metadata\":{\"name\":\"x\"},"
         "\"data\":{\"url\":\"aHR0cHM6Ly9ob29rcy5pbnRlcm5hbA==\"}}",
         "aHR0cHM6Ly9ob29rcy5pbnRlcm5hbA=="},
        {"+apiVersion: v1\n+kind: Secret\n+metadata:\n+  name: db\n+data:\n+  HOST: "
         "cG9zdGdyZXMuaW50ZXJuYWw=\n",
         "cG9zdGdyZXMuaW50ZXJuYWw="},
        {"apiVersion: v1\nkind: ConfigMap\ndata:\n  DB_HOST: cG9zdGdyZXMuaW50ZXJuYWw=\n", ""},
        {"+apiVersion: v1\n+kind: ConfigMap\n+data:\n+  DB_HOST: cG9zdGdyZXMuaW50ZXJuYWw=\n", ""},
        {"apiVersion: external-secrets.io/v1beta1\nkind: SecretStore\ndata:\n  region: "
         "ZXUtd2VzdC0x\n",
         ""},
        {"kind: Secret\nmetadata:\n  name: db\n---\nkind: ConfigMap\ndata:\n  mode: "
         "cHJvZHVjdGlvbg==\n",
         ""},
        {"kind: Secret\nstringData:\n  password: {{ .Values.db.password }}\n", ""},
        {"kind: Secret\nstringData:\n  password: {{ .Values.db.password }}\n"
         "  \"jason\": {:hex, :jason, \"1.4.1\", \"9a4b2c\"},\n",
         ""},
        {"kind: Secret\ndata:\n  HOST: cG9zdGdyZXMuaW50ZXJuYWw=\n\n  labels:\n    app: api\n",
         "cG9zdGdyZXMuaW50ZXJuYWw="},
        {"kind: Secret\ndata:\n  tls.key: dkV4cWJGTk5ZMXBRYlZF\n  managedFields:\n  - apiVersion: "
         "apps/v1\n    manager: kubectl\n",
         "dkV4cWJGTk5ZMXBRYlZF"},
        {"kind: Secret\ndata:\n\n  labels:\n    app: api\n", ""},
        {"kind: Secret\ndata:\n  managedFields:\n  - apiVersion: apps/v1\n    manager: kubectl\n",
         ""},
        {"kind: Secret\ndata:\n  mode: production\n", ""},
        {"{\"kind\": \"Secret\", \"data\": {\"mode\": \"production\"}}", ""},
        {"The manifest says kind: Secret\ndata:\n  mode: cHJvZHVjdGlvbg==\n", ""},
        {"{\"kind\": \"Secret\", \"metadata\": {\"data\": {\"note\": \"plain words\"}}}", ""}}},
      {"ruby-cookie",
       "the value of a cookie a Ruby program keeps as YAML (fastlane's session, a Mechanize jar)",
       {{"---\n- !ruby/object:HTTP::Cookie\n  name: myacinfo\n  value: "
         "DAWTKNV323952cf8084a204fb20ab2508441a07d02d3ea2a2b67ea3\n  domain: apple.com\n",
         "DAWTKNV323952cf8084a204fb20ab2508441a07d02d3ea2a2b67ea3"},
        {"- !ruby/object:HTTP::Cookie\n  name: dqsid\n  value: eyJhbGciOiJIUzI1NiJ9.eyJzaWQiOjF9\n",
         "eyJhbGciOiJIUzI1NiJ9.eyJzaWQiOjF9"},
        {"- !ruby/object:HTTP::Cookie\n  name: myacinfo\n  domain: apple.com\n- value: "
         "shown-elsewhere\n",
         ""},
        {"- !ruby/object:Gem::Version\n  version: 2.7.1\n  value: 2.7.1\n", ""},
        {"export FASTLANE_SESSION=$'---\\n- !ruby/object:HTTP::Cookie\\n  name: myacinfo\\n  "
         "value: DAWTKNV323952cf8084a204fb20ab\\n'",
         "DAWTKNV323952cf8084a204fb20ab"},
        {"{\"command\":\"export S=$'- !ruby/object:HTTP::Cookie\\\\n  name: dqsid\\\\n  value: "
         "eyJhbGciOiJIUzI1NiJ9x\\\\n'\"}",
         "eyJhbGciOiJIUzI1NiJ9x"},
        {"- !ruby/object:HTTP::Cookie\n  name: myacinfo\n  comment: the value: shown later\n", ""},
        {"{\"s\":\"- !ruby/object:HTTP::Cookie\\n  :name: myacinfo\\n  :value: "
         "\\\"DAWTKNV3239\\\"\\n\"}",
         "DAWTKNV3239"},
        {"- !ruby/object:HTTP::Cookie\n  name: dqsid\n  value: 'eyJhbGciOiJIUzI1NiJ9'\n",
         "eyJhbGciOiJIUzI1NiJ9"},
        {"+- !ruby/object:HTTP::Cookie\n+  name: myacinfo\n+  value: DAWTKNV3239ab\n",
         "DAWTKNV3239ab"}}},
      {"jwk-private",
       "the private members of a JSON web key",
       {{R"({"kty":"oct","kid":"hmac-1","alg":"HS256","k":"rkuIM8AduuGLBGBCukdoIaXIIHECOn56kUUMs4H6MBN"})",
         "rkuIM8AduuGLBGBCukdoIaXIIHECOn56kUUMs4H6MBN"},
        {R"({"kty": "EC", "crv": "P-256", "d": "jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI"})",
         "jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI"},
        {R"({"kty":"RSA","kid":"k1","n":"uMqifPSrjukIRn248KzJ6oeHEaN7O5uPeMXLz8Oa2SrYT0","e":"AQAB"})",
         ""},
        {R"({"kty":"oct","k":""})", ""}}},
      {"redis-acl",
       "a Redis ACL rule's passwords",
       {{"user app on >R3dis!acl ~app:* +@read", "R3dis!acl"},
        {"ACL SETUSER ci on >R3dis!ci7 ~* +@all", "R3dis!ci7"},
        {"if count on > 5 then retry", ""},
        {"user app on nopass ~* +@all", ""}}},
      {"sasl-passwd",
       "postfix sasl_passwd: [relay]:port user:password",
       {{"[smtp.sendgrid.net]:587 apikey:Sg4pp!pass", "Sg4pp!pass"},
        {"smtp.gmail.com:587 STARTTLS ready", ""},
        {"relayhost = [smtp.gmail.com]:587", ""}}},
      {"directive",
       "a configuration directive whose value is a password",
       {{"requirepass f00b4red!x", "f00b4red!x"},
        {"cd /srv/redis && requirepass Jxnj74~9LWGC", "Jxnj74~9LWGC"},
        {"ldap_default_authtok = SsSd!bind9", "SsSd!bind9"},
        {"bindpw nslcdBindPw", "nslcdBindPw"},
        {"CONFIG SET requirepass \"N3w!redis\"", "N3w!redis"},
        {"ldap_default_authtok_type = password", ""},
        {"the requirepass directive sets it", ""},
        {"make && the requirepass directive sets it", ""},
        {"masterauth <master-password>", ""},
        {"<security>\n  self_hostname fluent.local\n  shared_key Fl0entd_k2q\n</security>",
         "Fl0entd_k2q"},
        {"  shared_key \"#{ENV['FLUENT_SHARED_KEY']}\"", ""},
        {"AuthLDAPBindPassword Gr4nite.falls", "Gr4nite.falls"},
        {"AuthLDAPBindPassword exec:/usr/local/bin/ldap-bind-pw", ""},
        {"bind_pw = Pfx!ldap7", "Pfx!ldap7"},
        {"dnpass = D0vecot.ldap", "D0vecot.ldap"},
        {"AuthLDAPBindDN \"cn=apache,dc=example,dc=com\"", ""}}},
      {"password-phrase",
       "a statement or directive that gives a password or credential after its words",
       {{"ALTER USER 'app'@'%' IDENTIFIED BY 'My5ql!pw';", "My5ql!pw"},
        {"create user app identified by \"Ora9!pw\" default tablespace users;", "Ora9!pw"},
        {"CREATE USER app IDENTIFIED BY Ora9pw_x;", "Ora9pw_x"},
        {"CREATE USER admin WITH PASSWORD 'Jbbnmby886.c7me';", "Jbbnmby886.c7me"},
        {"CREATE LOGIN app WITH PASSWORD = 'Mss9l!pw', CHECK_POLICY = OFF;", "Mss9l!pw"},
        {"ALTER ROLE app WITH PASSWORD NULL;", ""},
        {"    stats auth admin:H4proxy!pw", "H4proxy!pw"},
        {"proxy_set_header Authorization \"Basic YWRtaW46UzNjcmV0IXB3\";", "YWRtaW46UzNjcmV0IXB3"},
        {"RequestHeader set Authorization \"Bearer Zq8Lk2Mx9Pw4Rt7Ys1Nb\"", "Zq8Lk2Mx9Pw4Rt7Ys1Nb"},
        {"bob@example.com:{PLAIN}D0vec0t!pw::::::", "D0vec0t!pw"},
        {"alice:{CLEARTEXT}Cl34r!pw:1000:1000::/home/alice::", "Cl34r!pw"},
        {"bob@example.com:{SHA512-CRYPT}$6$rounds=5000$abc$def::::::", ""},
        {"ALTER USER app IDENTIFIED BY VALUES 'S:8F2D3A7B';", ""},
        {"CREATE USER app IDENTIFIED EXTERNALLY;", ""},
        {"the user is identified by the token in the header", ""},
        {"proxy_set_header Authorization \"Bearer $jwt\";", ""},
        {"    stats auth admin:${STATS_PASSWORD}", ""},
        {"CREATE USER 'app'@'%' IDENTIFIED WITH caching_sha2_password BY 'Cach3!pw';", "Cach3!pw"},
        {"SET PASSWORD FOR 'app'@'localhost' = 'S3tpw!x9';", "S3tpw!x9"},
        {"ALTER USER app IDENTIFIED BY 'N3w!pw7' REPLACE 'Old!pw7';", "Old!pw7"},
        {"ALTER USER app IDENTIFIED BY N3wpw_7 REPLACE Oldpw_7;", "Oldpw_7"},
        {"ALTER USER app IDENTIFIED BY 'N3w!pw7'\n    REPLACE 'Old!pw7';", "Old!pw7"},
        {"EXEC sp_addlogin 'etl', 'Mss9l!pw', 'sales';", "Mss9l!pw"},
        {"EXEC sp_password NULL, 'Mss9l!pw', 'etl';", "Mss9l!pw"},
        {"EXEC sp_addlogin @loginame, @pw;", ""},
        {"EXEC sp_password @old = NULL, @new = @pw, @loginame = 'etl';", ""},
        {"EXEC sp_password @old = NULL, @new = 'Mss9l!new', @loginame = 'etl';", "Mss9l!new"},
        {"EXEC sp_password @new='Mss9l!glued', @loginame='etl';", "Mss9l!glued"},
        {"EXEC sp_change_users_login 'Auto_Fix', 'etl', NULL, 'Mss9l!fix';", "Mss9l!fix"},
        {"EXEC sp_change_users_login 'Update_One', 'etl', 'etl';", ""},
        {"ALTER USER app IDENTIFIED BY 'N3w!pw7' REPLACE 'Old!pw7';", "N3w!pw7"},
        {"ALTER CURRENT USER SET PASSWORD FROM 'Old!pw7' TO 'N3w!pw7'", "Old!pw7"},
        {"ALTER CURRENT USER SET PASSWORD FROM 'Old!pw7' TO 'N3w!pw7'", "N3w!pw7"},
        {"CREATE USER 'app'@'localhost' IDENTIFIED BY RANDOM PASSWORD;", ""},
        {"ALTER USER app IDENTIFIED BY :new_password;", ""},
        {"SET PASSWORD FOR app = @new_pw;", ""},
        {"ALTER ROLE app WITH PASSWORD :'pw';", ""},
        {"CREATE ROLE app WITH LOGIN PASSWORD $1", ""},
        {"cur.execute(\"ALTER USER %s WITH PASSWORD %s\", (user, pw))", ""},
        {"psql -c \"ALTER USER postgres PASSWORD 'Pg!alter9';\"", "Pg!alter9"},
        {"ALTER ROLE app WITH LOGIN PASSWORD 'R0le!login' VALID UNTIL 'infinity';", "R0le!login"},
        {"/msg NickServ IDENTIFY bob N1ck!serv", "N1ck!serv"},
        {"[Service]\nSetCredential=apikey:Nimbus.Cl0ud15\n", "Nimbus.Cl0ud15"},
        {"SetCredential=dbpass:Sys!cred9 ", "Sys!cred9"},
        {"LoadCredential=dbpass:/etc/credstore/dbpass", ""},
        {"/msg NickServ IDENTIFY N1ck!serv", "N1ck!serv"},
        {"/msg NickServ IDENTIFY N1ck!serv \xf0\x9f\x9a\x80 d\xc3\xa9j\xc3\xa0 vu", "N1ck!serv"},
        {"127.0.0.1:6379> AUTH default R3dis!auth", "R3dis!auth"},
        {"ALTER USER app PASSWORD NULL;", ""},
        {"SET PASSWORD FOR 'app'@'localhost' = PASSWORD(@pw);", ""},
        {"/msg NickServ IDENTIFY", ""},
        {"the create user password form", ""},
        {"proxy_set_header Host $host;", ""},
        {"sentinel auth-pass mymaster Sent!nel9", "Sent!nel9"},
        {"createUser monitor SHA \"Snmp!auth9\" AES \"Snmp!priv9\"", "Snmp!auth9"},
        {"sentinel auth-pass mymaster", ""},
        {"createUser monitor SHA", ""},
        {"    user admin insecure-password Hapr9x_k2q", "Hapr9x_k2q"},
        {"poll pop.example.com proto pop3 user alice pass Ftch!Pw9x2", "Ftch!Pw9x2"},
        {"[Server] A temporary password is generated for root@localhost: k;Gh7Xq+2rLm",
         "k;Gh7Xq+2rLm"},
        {"[Server] A temporary password is generated for root@localhost: KU:rAfe.5boS",
         "KU:rAfe.5boS"},
        {"smtp_sasl_password_maps = static:relay@example.com:PfxSt!atic9Qx", "PfxSt!atic9Qx"},
        {"static: true", ""},
        {"image: static:latest", ""},
        {"A temporary password is generated for root@localhost: see the log", ""},
        {"[Server] A temporary password is generated for root@localhost: EA+ugLS<4dlt "
         "\xF0\x9F\x9A\x80 is this it?",
         "EA+ugLS<4dlt"},
        {"poll imap.corp user 'bob' password 'F3tch_m41l'", "F3tch_m41l"},
        {"poll mail.example.com user \"bob\" password \"my pass phrase\"", "my pass phrase"},
        {"ask the user to pass the test", ""},
        {"every user password reset goes through the portal", ""},
        {"set system login user admin authentication plaintext-password Vy0s_k2qx", "Vy0s_k2qx"},
        {"ACL SETUSER app on >Acl9x_k2r ~cache:* +get", "Acl9x_k2r"},
        {"WIFI:T:WPA;S:office;P:Qr9code_k2;;", "Qr9code_k2"},
        {"WIFI:S:guest;T:nopass;P:;;", ""},
        {"rocommunity Mntrq82_ro4 10.0.0.0/8", "Mntrq82_ro4"},
        {"com2sec notConfigUser default Prvcm72-cmX", "Prvcm72-cmX"},
        {" neighbor 10.0.0.2 password Bgpq62!pr9", "Bgpq62!pr9"},
        {" ip ospf message-digest-key 1 md5 Ospk52.ky7", "Ospk52.ky7"},
        {"tacacs-server key 0 Tacq62!ky4", "Tacq62!ky4"},
        {"ntp authentication-key 1 md5 Ntpk52.ky7", "Ntpk52.ky7"},
        {"ntp authentication-key 1 md5 Ntpk52ky7Qx 7", "Ntpk52ky7Qx"},
        {" wpa-psk ascii 0 Wpsk62!ky3", "Wpsk62!ky3"},
        {" wpa-psk ascii Wpsk62ky3Lm", "Wpsk62ky3Lm"},
        {"set security ike policy p1 pre-shared-key ascii-text \"Jnpr62!ik9\"", "Jnpr62!ik9"},
        {"set snmp community Snmq62xk4Rt authorization read-only", "Snmq62xk4Rt"},
        {"set snmp community public authorization read-only", ""},
        {"ntp authentication-key 1 md5 Cuxinf0163GQs", "Cuxinf0163GQs"},
        {" wpa-psk ascii 0 Dmorbu083FqaD", "Dmorbu083FqaD"},
        {"ntp authentication-key 1 md5", ""},
        {"ntp authenticate", ""},
        {"radius-server key Radk62!ky5", "Radk62!ky5"},
        {"radius-server host 10.0.0.5 auth-port 1812 key Radk62!ky6", "Radk62!ky6"},
        {"bob : EAP \"Eapq62!pw9\"", "Eapq62!pw9"},
        {"cache_peer up.corp parent 3128 0 no-query login=bob:Sqpr62!pe9", "Sqpr62!pe9"},
        {"cache_peer up.corp parent 3128 0 no-query login=PASSTHRU", ""},
        {"rocommunity public", ""},
        {" neighbor 10.0.0.2 remote-as 65002", ""},
        {"radius-server host 10.0.0.5 auth-port 1812", ""},
        {"the rocommunity line sets a read-only community", ""},
        {"CREATE USER jake SET PASSWORD 'Neo4j_k2q9' CHANGE NOT REQUIRED;", "Neo4j_k2q9"},
        {"ALTER CURRENT USER SET PASSWORD FROM $old TO $new", ""},
        {"ACL SETUSER app on nopass ~* +@all", ""},
        {"    user admin password $5$salt$hash", ""},
        {"the insecure-password keyword keeps it in clear", ""}}},
      {"network-device",
       "a network device's clear or reversible password, secret or SNMP community",
       {{"username admin privilege 15 password 0 C1sco!pw", "C1sco!pw"},
        {"snmp-server community S3cretComm RO", "S3cretComm"},
        {"+snmp-server community Dteq561+=SYT RO", "Dteq561+=SYT"},
        {"enable secret 0 En4ble.x9", "En4ble.x9"},
        {"enable secret 5 $1$mERr$hx5rVt7rPNoS4wqbXKX7m0", ""},
        {"set the password 0 to disable it", ""}}},
      {"id-joined-key",
       "a version, ids and 32 hexadecimal digits joined by \"/\" and \":\"",
       {{"paste 2/1204417437258714/1207265018372044:9f3c1a7e5b2d4f6a8c0e1b3d5f7a9c2e now",
         "2/1204417437258714/1207265018372044:9f3c1a7e5b2d4f6a8c0e1b3d5f7a9c2e"},
        {"token 1/1204417437258714:9f3c1a7e5b2d4f6a8c0e1b3d5f7a9c2e",
         "1/1204417437258714:9f3c1a7e5b2d4f6a8c0e1b3d5f7a9c2e"},
        {"GET /v2/1204417437258714:9f3c1a7e5b2d4f6a8c0e1b3d5f7a9c2e", ""},
        {"at 12:30:45 commit 9f3c1a7e5b2d4f6a8c0e1b3d5f7a9c2e", ""}}},
      {"putty-private-key",
       "the private lines of a PuTTY key file",
       {{"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: dev@laptop\nPublic-Lines: "
         "2\nAAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\nPrivate-Lines: "
         "1\nubnI7JTqSuEuWnfT5EIOkRWOPWUWyI7AaWmq4fIlRkZ=\nPrivate-MAC: 5d3f",
         "ubnI7JTqSuEuWnfT5EIOkRWOPWUWyI7AaWmq4fIlRkZ="},
        {"grep Private-Lines: key.ppk", ""}}},
      {"disk-recovery-key",
       "BitLocker's and FileVault's recovery keys after the words that name one",
       {{"BitLocker recovery key: 123321-456654-789987-112211-334433-556655-778877-990099",
         "123321-456654-789987-112211-334433-556655-778877-990099"},
        {"    Numerical Password:\n      ID: {6A3F1C2E-1B2C-4D5E-8F90-A1B2C3D4E5F6}\n"
         "      Password:\n        123321-456654-789987-112211-334433-556655-778877-990099",
         "123321-456654-789987-112211-334433-556655-778877-990099"},
        {"New personal recovery key = 'J4KX-9PQR-2MZT-8WLN-5HVB-3CYD'",
         "J4KX-9PQR-2MZT-8WLN-5HVB-3CYD"},
        {"recovery key ID: 6A3F1C2E-1B2C-4D5E-8F90-A1B2C3D4E5F6", ""},
        {"store the recovery key in Active Directory before 2026-05-12", ""},
        {"recovery key 123456-234567-345678-456789", ""}}},
      {"ppp-secrets",
       "pppd's chap-secrets and pap-secrets, davfs2's secrets: client or mount, server or user, "
       "secret",
       {{"$ sudo cat /etc/ppp/chap-secrets\n# client\tserver\tsecret\tIP addresses\n"
         "\"bob\"\t*\t\"Pppq62!ch9\"\t*",
         "Pppq62!ch9"},
        {"# Secrets for authentication using PAP\nvpnuser pptpd Papq62_sc9 *", "Papq62_sc9"},
        {"# Secrets for authentication using CHAP\n# client server secret IP addresses\n", ""},
        {"$ sudo cat /etc/ppp/chap-secrets\nbob * \"\" *", ""},
        {"edit chap-secrets to add a user\nthen restart pppd", ""},
        {"$ cat ~/.davfs2/secrets\nhttps://dav.example.com/webdav alice Dav2fs!Sec9x",
         "Dav2fs!Sec9x"},
        {"$ cat /etc/davfs2/secrets\n# proxy user password", ""},
        {"$ cat ~/.davfs2/secrets\n/media/dav bob "
         "\"Dav2fs!Sec9x\"\n\n|1|Zx8Cv7Bn6Mm5Ll4Kk3Jj|Zx8Cv7 "
         "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBTAE7iDQhhNch49F",
         "Dav2fs!Sec9x"}}},
      {"netrc",
       ".netrc: machine HOST login USER password PASS",
       {{"machine api.heroku.com login me@example.com password Her0kuT0k", "Her0kuT0k"},
        {"machine learning is fun", ""}}},
      {"mail-account",
       "msmtprc: account NAME, then host, user and password lines",
       {{"account default\nhost smtp.example.com\nuser bob\npassword hunter\n", "hunter"},
        {"account default\nhost smtp.example.com\nuser bob\npasswordeval pass show mail\n", ""},
        {"account default\nhost smtp.example.com\npassword ${SMTP_PASSWORD}\n", ""},
        {"account settings\npassword is required\n", ""},
        {"IMAPAccount work\nHost imap.example.com\nUser bob\nPass hunter22\nSSLType IMAPS\n",
         "hunter22"},
        {"IMAPAccount work\nHost imap.example.com\nUser bob\nPass \"two words\"\n", "two words"},
        {"IMAPStore work-remote\nHost imap.example.com\nUser bob\nPass Mb!sync9\n", "Mb!sync9"},
        {"@@ -1,2 +1,5 @@\n+IMAPAccount work\n+Host imap.example.com\n+User bob\n+Pass "
         "sunflower97\n",
         "sunflower97"},
        {" IMAPAccount work\n Host imap.example.com\n User bob\n-Pass sunflower97\n+PassCmd \"pass "
         "mail\"\n",
         "sunflower97"},
        {"+IMAPStore work-remote\nHost imap.example.com\nUser bob\nPass harbor41\n", "harbor41"},
        {"IMAPAccount work\nHost imap.example.com\nUser bob\nPassCmd \"pass show mail/work\"\n",
         ""}}},
      {"openvpn-static-key",
       "OpenVPN static key block",
       {{"-----BEGIN OpenVPN Static key V1-----\n6acef03f62675b4b1bbd03e53b187727\n"
         "-----END OpenVPN Static key V1-----",
         "6acef03f62675b4b1bbd03e53b187727"},
        {"openvpn --genkey secret ta.key", ""}}},
      {"rails-master-key",
       "Rails master.key: 32 hexadecimal digits after the file's name",
       {{"$ cat config/master.key\n3f9a1c7e5b2d4f6a8c0e1b3d5f7a9c2e",
         "3f9a1c7e5b2d4f6a8c0e1b3d5f7a9c2e"},
        {"config/master.key is ignored by git", ""}}},
      {"django-secret-key",
       "Django SECRET_KEY in Django's alphabet",
       {{"SECRET_KEY = 'django-insecure-k#2x9@p!m4z&q8w(r)s_t+u=v1y3b5n7c0d6e-f$g%h^j*'",
         "k#2x9@p!m4z&q8w(r)s_t+u=v1y3b5n7c0d6e-f$g%h^j*"},
        {"SECRET_KEY = '$8k#2x9@p!m4z&q8w(r)s_t+u=v1y3b5n7c0d6e-f$g%h^j*'",
         "$8k#2x9@p!m4z&q8w(r)s_t+u=v1y3b5n7c0d6e-f$g%h^j*"},
        {"SECRET_KEY = os.environ['DJANGO_SECRET_KEY']", ""}}},
      {"signing-call",
       "the secret argument of a signing call",
       {{"const t = jwt.sign({ sub: user.id }, 'my-jwt-s3cret', { expiresIn: '1h' });",
         "my-jwt-s3cret"},
        {"token = jwt.encode(payload, \"HmacKey!2024\", algorithm=\"HS256\")", "HmacKey!2024"},
        {"const client = algoliasearch('LATENCY9QX', 'f3c1a9e7b5d2c4a6e8f0b1d3c5e7a9b2');",
         "f3c1a9e7b5d2c4a6e8f0b1d3c5e7a9b2"},
        {"session = APISession('u+Pd7xKq2mWz9vLr4s')", "u+Pd7xKq2mWz9vLr4s"},
        {"client.login('MTA5ODc2NTQzMjEwOTg3NjU0Mw.GxYzAb.Qw8Er7Ty6Ui5Op4As3Df2Gh1Jk0Lz9Xc8Vb');",
         "MTA5ODc2NTQzMjEwOTg3NjU0Mw.GxYzAb.Qw8Er7Ty6Ui5Op4As3Df2Gh1Jk0Lz9Xc8Vb"},
        {"python3 -c \"import crypt; print(crypt.crypt('Cr7pt!pw'))\"", "Cr7pt!pw"},
        {"> db.auth(\"app\", \"M0ngo!auth\")", "M0ngo!auth"},
        {"r = requests.get(url, auth=(\"bob\", \"Req!pw42\"))", "Req!pw42"},
        {"req.SetBasicAuth(\"bob\", \"G0basic!pw\")", "G0basic!pw"},
        {"hashed = bcrypt.hashpw(password.encode(), bcrypt.gensalt())", ""},
        {"INSERT INTO users VALUES ('bob', crypt('Pgcrq62!pt9', gen_salt('bf')));", "Pgcrq62!pt9"},
        {"SELECT id FROM users WHERE pass = md5('Mdpq62!pw9');", "Mdpq62!pw9"},
        {"UPDATE users SET pw = SHA2('Shaq62!pw9', 256) WHERE id = 7;", "Shaq62!pw9"},
        {"SELECT HASHBYTES('SHA2_256', 'Hbpq62!pw9');", "Hbpq62!pw9"},
        {"UPDATE users SET pw = crypt(:pw, gen_salt('bf'));", ""},
        {"SELECT md5('hello world'), sha1(name) FROM t;", ""},
        {"SELECT encrypt('Pgcrq62!pt9', 'k3y', 'aes');", ""},
        {"SELECT message_digest('Mdpq62!pw9') FROM t;", ""},
        {"SELECT id FROM t WHERE h = pgcrypto.digest('Dgpq62!pw9', 'sha256');", "Dgpq62!pw9"},
        {"SELECT HASHBYTES('SHA2_256', @password);", ""},
        {"r = requests.get(url, auth=(user, os.environ[\"PW\"]))", ""},
        {"conn = DriverManager.getConnection(url, \"app\", \"Jdbc!pw42\");", "Jdbc!pw42"},
        {"server.login(\"alerts@example.com\", \"Smtp!pw42\")", "Smtp!pw42"},
        {"var c = new NetworkCredential(\"svc\", \"Net!cred9\");", "Net!cred9"},
        {"credentials += Credentials(\"Artifactory Realm\", \"repo.example.com\", \"ci\", "
         "\"Sbt!cred9\")",
         "Sbt!cred9"},
        {"credentials += Credentials(Path.userHome / \".sbt\" / \".credentials\")", ""},
        {"return new PasswordAuthentication(\"svc\", \"Jnet!auth9\".toCharArray());", "Jnet!auth9"},
        {"conn.simple_bind_s(\"cn=admin,dc=corp\", \"Ld4p!bind\")", "Ld4p!bind"},
        {"conn = DriverManager.getConnection(url, user, password);", ""},
        {"server.login(user, os.environ[\"SMTP_PASSWORD\"])", ""},
        {"client.login(process.env.DISCORD_TOKEN);", ""},
        {"jwt.sign(payload, process.env.JWT_SECRET)", ""},
        {"crypto.createHmac('sha256', secret).update(body)", ""},
        {"Jwts.builder().setSubject(id).signWith(SignatureAlgorithm.HS256, \"Harbor2024key\")",
         "Harbor2024key"},
        {"Jwts.builder().signWith(Keys.hmacShaKeyFor(bytes)).compact()", ""},
        {"User.withDefaultPasswordEncoder().username(\"user\").password(\"Harbor2024\")",
         "Harbor2024"},
        {".password(passwordEncoder.encode(raw))", ""},
        {"MongoCredential.createCredential(\"app\", \"admin\", \"Harbor2024\".toCharArray())",
         "Harbor2024"},
        {"new Sequelize('shop', 'app', 'Harbor2024', { dialect: 'postgres' })", "Harbor2024"},
        {"new Sequelize(process.env.DB_NAME, process.env.DB_USER, process.env.DB_PASS)", ""},
        {"Net::SMTP.start('smtp.example.com', 587, 'example.com', 'mailer', 'Harbor2024', :plain)",
         "Harbor2024"},
        {"credentials.NewStaticV4(\"minioadmin\", \"Harbor2024minio\", \"\")", "Harbor2024minio"},
        {"pika.PlainCredentials('guest', 'Harbor2024')", "Harbor2024"},
        {"WiFi.begin(\"HomeNet\", \"Harbor2024\");", "Harbor2024"},
        {"WiFi.begin(ssid, password);", ""},
        {"const auth = 'Basic ' + btoa('deploy:Kq7!mZp2xW9r');", "Kq7!mZp2xW9r"},
        {"auth = base64.b64encode(b\"deploy:Kq7!mZp2xW9r\").decode()", "Kq7!mZp2xW9r"},
        {"Base64.getEncoder().encodeToString(\"deploy:Kq7!mZp2xW9r\".getBytes())", "Kq7!mZp2xW9r"},
        {"base64Encode(utf8.encode('deploy:Kq7!mZp2xW9r'))", "Kq7!mZp2xW9r"},
        {"btoa(`${user}:${password}`)", ""},
        {"base64.b64encode(b\"hello world\")", ""},
        {"Base64.getEncoder().encodeToString(\"key:value\".getBytes())", ""},
        {"ssh.connect('bastion', 22, 'deploy', 'Kq7!mZp2xW9r')", "Kq7!mZp2xW9r"},
        {"ssh.connect(host, username=user, key_filename=key)", ""},
        {"conn = cx_Oracle.connect(\"app\", \"Kq7!mZp2xW9r\", \"db/XE\")", "Kq7!mZp2xW9r"},
        {"transport.connect(\"smtp.example.com\", \"mailer\", \"Kq7!mZp2xW9r\");", "Kq7!mZp2xW9r"},
        {"new HttpBasicAuthenticator(\"deploy\", \"Kq7!mZp2xW9r\")", "Kq7!mZp2xW9r"},
        {"assert login(\"admin\", \"Kq7!mZp2xW9r\")", "Kq7!mZp2xW9r"},
        {"await page.login(\"admin\", \"password\")", ""},
        {"login(user, os.environ[\"PW\"])", ""},
        {"new ClientSecretCredential(tenantId, clientId, "
         "\"Qz8Q~kLm2Wx9pRt7Vb4Ny6Cd3hJf5Gs1Ae0Ui\")",
         "Qz8Q~kLm2Wx9pRt7Vb4Ny6Cd3hJf5Gs1Ae0Ui"}}},
      {"expect-send",
       "expect's answer to a prompt that asks for a password",
       {{"spawn ssh admin@db\nexpect \"password:\"\nsend \"Exp3ct!pw\\r\"\ninteract", "Exp3ct!pw"},
        {"expect -c 'spawn sudo -k true; expect \"assword\"; send \"Sud0!exp\\r\"; expect eof'",
         "Sud0!exp"},
        {"expect -re \"(P|p)assword: \"\nsend -- \"Re9ex!pw\\n\"", "Re9ex!pw"},
        {"expect \"login:\"\nsend \"admin\\r\"", ""},
        {"expect \"password:\"\nsend \"$env(PW)\\r\"", ""},
        {"child = pexpect.spawn('ssh "
         "admin@db')\nchild.expect('Password:')\nchild.sendline('P3xp!ect')",
         "P3xp!ect"},
        {"child.expect('Password:')\nchild.sendline(os.environ['PW'])", ""},
        {"we send \"hello\" to the server", ""}}},
      {"prompt-answer",
       "the answer a prompt library echoes after a question that asks for a secret",
       {{"? What's the value of STRIPE_KEY? Hmqtv48_x2Lp", "Hmqtv48_x2Lp"},
        {"\xE2\x9C\x94 Enter a secret value: \xE2\x80\xA6 Kwqzt52!pRm", "Kwqzt52!pRm"},
        {"$ npx init\n? Paste your API token: Tq8.pw42xZ\n? Region? eu", "Tq8.pw42xZ"},
        {"  \xE2\x9C\x94 Database password \xC2\xB7 Db!pw2024x", "Db!pw2024x"},
        {"? What's the value of SITE_NAME? my-site", ""},
        {"? Enter a secret value: ********", ""},
        {"? Which token scope? repo", ""},
        {"Is it done? Hmqtv48_x2Lp", ""}}},
      {"askpass-script",
       "the password a script written for SSH_ASKPASS, GIT_ASKPASS or SUDO_ASKPASS prints",
       {{"cat > /tmp/ap.sh <<'EOF'\n#!/bin/sh\necho 'Ask9!pass'\nEOF\nSSH_ASKPASS=/tmp/ap.sh "
         "ssh-add",
         "Ask9!pass"},
        {"SUDO_ASKPASS=<(echo 'echo Sud0!ask') sudo -A true", "Sud0!ask"},
        {"printf '#!/bin/sh\\necho %s\\n' 'G1t!askpw' > \"$GIT_ASKPASS\"", "G1t!askpw"},
        {"export SSH_ASKPASS=/usr/lib/ssh/ssh-askpass\necho 'Done'", ""},
        {"SSH_ASKPASS=/tmp/ap.sh ssh-add\necho \"$PASSWORD\"", ""}}},
      {"curl-config-user",
       "a curl configuration line that gives the user and password",
       {{"# ~/.curlrc\nuser = \"ci:Curl!rc9\"\nsilent", "Curl!rc9"},
        {"--user deploy:Cu7l!user\n--location", "Cu7l!user"},
        {"proxy-user = \"ops:Pr0xy!pw\"", "Pr0xy!pw"},
        {"services:\n  app:\n    user: \"1000:1000\"", ""},
        {"user = \"app\"", ""},
        {"the user: admin:example is the default", ""}}},
      {"url-path-key",
       "a key in a URL's path after a segment that names it (Anaconda's /t/<token>/)",
       {{"https://conda.anaconda.org/t/ab-12345678-9abc-def0-1234-56789abcdef0/corp",
         "ab-12345678-9abc-def0-1234-56789abcdef0"},
        {"https://conda.anaconda.org/t/7g-b9323569-f642-335f-c35063633819/corp",
         "7g-b9323569-f642-335f-c35063633819"},
        {"curl https://hooks.example.com/token/Zq8Lk2Mx9Pw4Rt7Ys1Nb/trigger",
         "Zq8Lk2Mx9Pw4Rt7Ys1Nb"},
        {"https://discuss.example.org/t/release-notes-2024-05-01/987", ""},
        {"https://forum.example.com/t/how-to-configure-auth/12345", ""},
        {"see /t/abcdefgh12345678/ in the docs", ""}}},
      {"cloud-init-chpasswd",
       "cloud-init's chpasswd list of user:password lines",
       {{"chpasswd:\n  list: |\n    root:Cl0ud!init\n    ubuntu:Ubu!ntu42\n  expire: false",
         "Cl0ud!init"},
        {"chpasswd:\n  list:\n    - ubuntu:Ubu!ntu42\n  expire: false", "Ubu!ntu42"},
        {"chpasswd:\n  list: |\n    root:RANDOM\n  expire: true", ""},
        {"chpasswd:\n  expire: false\nusers:\n  - name: bob", ""}}},
      {"crypt-hash-line",
       "an htpasswd or shadow line: a user and a crypt hash with its salt",
       {{"alice:$apr1$qy3rc3UD$7dmOo5/ifkOrt4ju68.611", "$apr1$qy3rc3UD$7dmOo5/ifkOrt4ju68.611"},
        {"root:$6$Ab12Cd34Ef56Gh78$0123456789abcdefghijABCDEFGHIJ./0123456789abcdefghijABCDEFGHIJ./"
         "0123456789abcdefgh:19730:0:99999:7:::",
         "$6$Ab12Cd34Ef56Gh78$0123456789abcdefghijABCDEFGHIJ./0123456789abcdefghijABCDEFGHIJ./"
         "0123456789abcdefgh"},
        {"bob:$2y$10$6/h/4HqeCsMCLNsc1ecydCy.j2JiBCYdUCjxWfaFy4xPzyCePpVE9",
         "$2y$10$6/h/4HqeCsMCLNsc1ecydCy.j2JiBCYdUCjxWfaFy4xPzyCePpVE9"},
        {"          - \"admin:$apr1$H6uskkkW$IgXLP6ewTrSuBkTrqE8wj/\"",
         "$apr1$H6uskkkW$IgXLP6ewTrSuBkTrqE8wj/"},
        {"enable secret 5 $1$mERr$hx5rVt7rPNoS4wqbXKX7m0", ""},
        {"daemon:*:19000:0:99999:7:::", ""},
        {"price: $5$ per unit", ""}}},
      {"query-key",
       "a key in a URL's query",
       {{"https://api.openweathermap.org/data/2.5/"
         "weather?q=Oslo&appid=b6907d289e10d714a6e88b30761fae22",
         "b6907d289e10d714a6e88b30761fae22"},
        {"https://example.com/launch?appid=com.example.app", ""},
        {"https://www.chromatic.com/build?appId=5f3c2a9b1e8d4c0017a6b2e4&number=42", ""},
        {"https://api.example.com/v1?appid=Qm7xT2pL9vR4nK8sW3yB6cF1hJ5dG0aZ",
         "Qm7xT2pL9vR4nK8sW3yB6cF1hJ5dG0aZ"},
        {"https://api.example.com/v1?appid=f3c2a9b1e8d4c0017a6b2e4a9c",
         "f3c2a9b1e8d4c0017a6b2e4a9c"}}},
      {"ethereum-private-key",
       "0x and 64 hexadecimal digits after a word that names a key",
       {{"accounts: [\"0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d\"]",
         "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d"},
        {"txHash: 0x5c504ed432cb51138bcf09aa5e8a410dd4a1e204ef84bfed1be16dfba1b22060", ""},
        {"sha256:4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b", ""}}},
      {"solana-keypair",
       "a JSON array of the 64 bytes of a keypair",
       {{"[174,47,154,16,202,193,206,113,199,190,53,133,169,175,31,56,222,53,138,189,224,216,"
         "117,173,10,149,53,45,73,251,237,246,15,185,186,82,177,240,148,69,241,227,167,80,141,"
         "89,240,121,121,35,172,247,68,251,226,218,48,63,176,109,168,89,238,135]",
         "174,47,154,16,202"},
        {"[1,2,3,4,5,6,7,8]", ""}}},
      {"bip39-mnemonic",
       "12 to 24 words of the BIP39 list whose checksum holds",
       {{"MNEMONIC=\"abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon abandon about\"",
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon about"},
        {"wallet seed: legal winner thank year wave sausage worth useful legal winner thank "
         "yellow",
         "legal winner thank year wave sausage worth useful legal winner thank yellow"},
        {"the wallet is ready so we can add a new account and then move on to the next step", ""}}},
  };
  return *layouts;
}

std::shared_ptr<const Detector> NewStructureDetector() {
  static const auto* shared =
      new std::shared_ptr<const Detector>(std::make_shared<StructureDetector>());
  return *shared;
}

}  // namespace tolvin::redact
