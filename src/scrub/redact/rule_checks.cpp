#include "scrub/redact/rule_checks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/structure.h"

namespace tolvin::redact {
namespace {

bool CkIsLower(char c) { return c >= 'a' && c <= 'z'; }
bool CkIsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool CkIsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool CkIsLetter(char c) { return CkIsLower(c) || CkIsUpper(c); }
bool CkIsAlnumChar(char c) { return CkIsLetter(c) || CkIsDigitChar(c); }
bool CkIsIdentChar(char c) { return CkIsAlnumChar(c) || c == '_'; }

std::string CkLowerCopy(std::string_view s) { return ToLowerAscii(s); }

bool CkEndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool CkOneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

int CkHexValue(char c) {
  if (CkIsDigitChar(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name a credential value was given: the last run of name characters
// before it, without the quotes, brackets, blanks and operator between.
std::string_view NameBefore(std::string_view match, std::size_t begin) {
  std::string_view before = match.substr(0, begin);
  const auto joining = [](char c) {
    return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '`' || c == ':' || c == '=' ||
           c == '>' || c == ']';
  };
  while (!before.empty()) {
    if (joining(before.back())) {
      before.remove_suffix(1);
    } else if (before.size() >= 3 && (CkEndsWith(before, "%5D") || CkEndsWith(before, "%5d"))) {
      before.remove_suffix(3);
    } else {
      break;
    }
  }
  std::size_t start = before.size();
  while (start > 0) {
    const char c = before[start - 1];
    if (!CkIsIdentChar(c) && c != '.' && c != '-' && c != '[') break;
    --start;
  }
  std::string_view name = before.substr(start);
  while (!name.empty() && (name.front() == '-' || name.front() == '[')) name.remove_prefix(1);
  return name;
}

// The last word of a name: after its last "_", ".", "-" or "[", and after
// its last lower-to-upper step ("clientSecret" -> "Secret").
std::string_view LastWord(std::string_view name) {
  const std::size_t sep = name.find_last_of("_.-[");
  if (sep != std::string_view::npos) name = name.substr(sep + 1);
  for (std::size_t i = name.size(); i > 1; --i) {
    if (CkIsUpper(name[i - 1]) && CkIsLower(name[i - 2])) return name.substr(i - 1);
  }
  return name;
}

using NameKind = CredentialName;

// Spellings of "password" as a name's last word besides "password" itself.
constexpr WordList kOtherPasswordWords = {
    "psw",         "pswd",       "passw",      "pword",       "passwrd", "paswd",      "passwort",
    "kennwort",    "motdepasse", "contrasena", "contrasenya", "senha",   "wachtwoord", "losenord",
    "adgangskode", "passord",    "salasana",   "haslo",       "heslo",   "jelszo",     "sifre",
    "parool",      "lozinka",    "geslo",      "wagwoord",    "matkhau", "katasandi"};

// The word before `last` at the end of `whole`, past the separators.
std::string_view before_word(std::string_view whole, std::string_view last) {
  std::string_view rest = whole.substr(0, whole.size() - last.size());
  while (!rest.empty() && (rest.back() == '_' || rest.back() == '-' || rest.back() == '.')) {
    rest.remove_suffix(1);
  }
  const std::size_t sep = rest.find_last_of("_.-[");
  return sep == std::string_view::npos ? rest : rest.substr(sep + 1);
}

NameKind KindOfName(std::string_view name) {
  const std::string whole = CkLowerCopy(name);
  const std::string last = CkLowerCopy(LastWord(name));
  if (whole.empty() || last.empty()) return NameKind::kNone;
  // A last word that says how the value is held or what it seeds
  // ("secret_key_base", "api_key_b64", "tokenValue", "authString"): the
  // name before it tells what the value is.
  if (whole.size() > last.size() &&
      CkOneOf(last, {"base", "value", "b64", "base64", "hex", "encoded", "string"})) {
    std::string_view rest = name.substr(0, name.size() - last.size());
    while (!rest.empty() && (rest.back() == '_' || rest.back() == '-' || rest.back() == '.')) {
      rest.remove_suffix(1);
    }
    if (!rest.empty()) return KindOfName(rest);
  }
  // A numbered or versioned name ("password2", "DB_PASSWORD_2",
  // "api_key_v2"): the number tells one of several apart, the words before
  // it what each is.
  if (CkIsDigitChar(name.back())) {
    std::string_view rest = name;
    while (!rest.empty() && CkIsDigitChar(rest.back())) rest.remove_suffix(1);
    if (rest.size() >= 2 && (rest.back() == 'v' || rest.back() == 'V') &&
        (rest[rest.size() - 2] == '_' || rest[rest.size() - 2] == '-' ||
         rest[rest.size() - 2] == '.')) {
      rest.remove_suffix(1);
    }
    while (!rest.empty() && (rest.back() == '_' || rest.back() == '-' || rest.back() == '.')) {
      rest.remove_suffix(1);
    }
    if (rest.size() >= 4 && CkIsLetter(rest.back())) return KindOfName(rest);
  }
  // The shell's working directories.
  if (IsWorkingDirectoryName(whole)) return NameKind::kNone;
  // Bundler's credentials for a gem host, the host's dots written "__" and
  // its dashes "___" ("BUNDLE_GEMS__CONTRIBSYS__COM=user:password"): an
  // account and its password, which gem servers draw as short as eight
  // hexadecimal digits. A gem's build flags, a host's mirror, a gem's local
  // checkout and Bundler's own dotted settings are set so too.
  if (whole.starts_with("bundle_") && whole.find("__", 7) != std::string::npos &&
      !CkOneOf(whole.substr(0, whole.find("__", 7)),
               {"bundle_build", "bundle_mirror", "bundle_local", "bundle_path", "bundle_github",
                "bundle_git", "bundle_cache"})) {
    return NameKind::kPassword;
  }
  // The salt a framework signs its cookies and sessions with beside its
  // secret (Phoenix's and Plug's "signing_salt", "encryption_salt").
  if (last == "salt" && CkOneOf(before_word(whole, last), {"signing", "encryption"})) {
    return NameKind::kPassword;
  }
  for (std::string_view w : {"password", "passwd", "passphrase", "authtok", "passcode"}) {
    if (CkEndsWith(last, w)) return NameKind::kPassword;
  }
  if (CkEndsWith(last, "pass") || CkEndsWith(last, "pwd")) {
    if (CkOneOf(last, {"bypass",     "compass",   "surpass",    "overpass",  "underpass",
                       "trespass",   "encompass", "renderpass", "multipass", "askpass",
                       "sshpass",    "subpass",   "firstpass",  "onepass",   "nopass",
                       "shaderpass", "leftpass",  "highpass",   "lowpass",   "bandpass"})) {
      return NameKind::kNone;
    }
    return NameKind::kPassword;
  }
  // Other spellings of the word: abbreviations, the two words apart, and
  // the words of other languages as identifiers are written in ASCII
  // ("DB_SENHA", "mot_de_passe", "smtpPasswort").
  if (std::find(std::begin(kOtherPasswordWords), std::end(kOtherPasswordWords), last) !=
          std::end(kOtherPasswordWords) ||
      ((last == "word" || last == "phrase") && (before_word(whole, last) == "pass")) ||
      (last == "passe" && CkEndsWith(whole.substr(0, whole.size() - 5), "de_")) ||
      (last == "sandi" && CkEndsWith(whole.substr(0, whole.size() - 5), "kata_")) ||
      (last == "khau" && CkEndsWith(whole.substr(0, whole.size() - 4), "mat_"))) {
    return NameKind::kPassword;
  }
  // "PW" abbreviates a password as the last word of a longer name
  // ("DB_PW", "LDAP_BIND_PW", "bindPw") or glued to the word it qualifies
  // ("ROOTPW", "BINDPW"); alone it is too short to tell.
  if (last == "pw" ? whole.size() > last.size()
                   : CkOneOf(last, {"rootpw", "bindpw", "adminpw", "userpw", "dbpw", "vncpw"})) {
    return NameKind::kPassword;
  }
  // A seed that keys a wallet, a one-time password or a NATS identity
  // ("NKEY_SEED", "wallet_seed", "totpSeed"); a random generator's seed is
  // a number.
  if (last == "seed" || CkEndsWith(last, "seed")) {
    for (std::string_view w : {"nkey", "wallet", "otp", "totp", "mfa", "2fa", "mnemonic",
                               "recovery", "master", "secret", "private"}) {
      if (CkEndsWith(whole.substr(0, whole.size() - 4), w) ||
          CkEndsWith(whole.substr(0, whole.size() - 4), std::string(w) + "_") ||
          CkEndsWith(whole.substr(0, whole.size() - 4), std::string(w) + "-")) {
        return NameKind::kToken;
      }
    }
  }
  // A personal access token by its usual abbreviation, after the name of
  // what it opens ("GITHUB_PAT", "CR_PAT", "AZURE_DEVOPS_EXT_PAT"); alone
  // or glued to a word ("pat", "spat") it says nothing.
  if (last == "pat" && whole.size() > 4 &&
      (whole[whole.size() - 4] == '_' || whole[whole.size() - 4] == '-')) {
    return NameKind::kToken;
  }
  // Tools that keep an unlocked session in a variable named for it
  // (Bitwarden's BW_SESSION, 1Password's OP_SESSION_<account>), and
  // Terraform's TF_TOKEN_<host>, whose last words name the host: the
  // credential's word stands first.
  // Honeycomb's header names the team the key writes for, not the key.
  if (whole == "x-honeycomb-team") return NameKind::kToken;
  if (whole == "bw_session" || (whole.starts_with("op_session_") && whole.size() > 11) ||
      (whole.starts_with("tf_token_") && whole.size() > 9)) {
    return NameKind::kToken;
  }
  // The cookie Erlang nodes authenticate one another with (RabbitMQ's,
  // an Elixir release's): a shared secret, often typed by a person. Helm
  // charts write it in camel case ("auth.erlangCookie").
  if (last == "cookie" &&
      (CkOneOf(before_word(whole, last), {"erlang", "release"}) ||
       CkEndsWith(whole, "erlangcookie") || CkEndsWith(whole, "releasecookie"))) {
    return NameKind::kPassword;
  }
  // A secret's id is the secret itself (Vault's AppRole secret_id,
  // Consul's SecretID); an accessor or any other id names one.
  if (last == "id" && whole.size() > 2) {
    std::string_view rest = std::string_view(whole).substr(0, whole.size() - 2);
    while (!rest.empty() && (rest.back() == '_' || rest.back() == '-' || rest.back() == '.')) {
      rest.remove_suffix(1);
    }
    if (CkEndsWith(rest, "secret")) return NameKind::kToken;
  }
  // A name of two words or more: the word before the last one tells keys
  // and tokens that are no credentials.
  std::string before;
  if (whole.size() > last.size()) {
    std::string_view rest = std::string_view(whole).substr(0, whole.size() - last.size());
    while (!rest.empty() &&
           (rest.back() == '_' || rest.back() == '-' || rest.back() == '.' || rest.back() == '[')) {
      rest.remove_suffix(1);
    }
    const std::size_t sep = rest.find_last_of("_.-[");
    before = std::string(sep == std::string_view::npos ? rest : rest.substr(sep + 1));
  }
  // The word before the last one as camel case parts it ("nextPageToken"
  // -> "page").
  std::string camel_before;
  if (name.size() > LastWord(name).size()) {
    std::string_view rest = name.substr(0, name.size() - LastWord(name).size());
    while (!rest.empty() &&
           (rest.back() == '_' || rest.back() == '-' || rest.back() == '.' || rest.back() == '[')) {
      rest.remove_suffix(1);
    }
    if (!rest.empty()) camel_before = CkLowerCopy(LastWord(rest));
  }
  const auto compound = [&](std::string_view word, std::initializer_list<std::string_view> heads) {
    for (std::string_view h : heads) {
      if (before == h || camel_before == h ||
          (last.size() == h.size() + word.size() && last.starts_with(h) && last.ends_with(word))) {
        return true;
      }
    }
    return false;
  };
  if (CkEndsWith(last, "key")) {
    if (CkOneOf(last, {"monkey", "turkey", "donkey", "hotkey", "hockey", "jockey", "whiskey",
                       "lackey", "keykey", "sortkey", "hashkey", "rangekey", "rowkey"})) {
      return NameKind::kNone;
    }
    if (compound("key", {"public", "pub", "primary", "foreign", "sort", "partition", "hash",
                         "range", "cache", "idempotency", "routing", "object", "row", "group",
                         "lookup", "translation", "i18n", "map", "dict", "label", "s3", "sign",
                         "unique", "composite", "natural", "surrogate", "shortcut", "hot", "the",
                         "index", "dedup", "dedupe", "cursor", "column", "field", "attribute",
                         // A build's action key, the digest of what it runs (Bazel).
                         "action",
                         // A shard's, a lock's, a message's or a record's
                         // key: what it is stored or ordered under.
                         "shard", "lock", "message", "record"})) {
      return NameKind::kNone;
    }
    // A secret key is often chosen by a person, as a secret is
    // ("secretKey", "encryption_key").
    // A pre-shared key is a passphrase typed on both ends (a Wi-Fi
    // profile's, an IPsec tunnel's).
    if (compound("key", {"secret", "encryption", "shared", "preshared"})) {
      return NameKind::kPassword;
    }
    return NameKind::kToken;
  }
  if (CkEndsWith(last, "token")) {
    if (compound("token", {"publickey", "next", "page", "continuation", "pagination", "sync",
                           "cancellation", "resume", "cursor", "max", "stop", "eos", "bos", "pad",
                           "unk", "sep", "mask", "cls", "start", "end", "special",
                           // A request's idempotency token (CloudFormation's
                           // ClientRequestToken): the caller's own label.
                           "clientrequest", "idempotency"})) {
      return NameKind::kNone;
    }
    return NameKind::kToken;
  }
  // A secret is often chosen by a person ("JWT_SECRET=change-me-in-prod"):
  // taken as a literal, as a password is.
  if (CkEndsWith(last, "secret")) return NameKind::kPassword;
  // The string a client authenticates with (Redis's AUTH string, as
  // gcloud prints it: "authString").
  if (last == "string" && before_word(whole, last) == "auth") return NameKind::kToken;
  if (last == "authstring") return NameKind::kToken;
  // An identity for basic authentication, "user:password" (Yarn's
  // npmAuthIdent).
  if (last == "ident" && CkEndsWith(whole, "authident")) return NameKind::kToken;
  // What a directory bind or a naming context logs in with is a password
  // a person chose (LDAP's bind credential, JNDI's SECURITY_CREDENTIALS).
  if ((last == "credential" || last == "credentials") &&
      compound(last, {"bind", "security", "ldap"})) {
    return NameKind::kPassword;
  }
  for (std::string_view w : {"sig", "signature", "auth", "credential", "credentials"}) {
    if (CkEndsWith(last, w)) {
      if (w == "auth" && CkOneOf(last, {"oauth"})) return NameKind::kToken;
      if (w == "signature" && compound("signature", {"method", "type", "algorithm", "version"})) {
        return NameKind::kNone;
      }
      return NameKind::kToken;
    }
  }
  return NameKind::kNone;
}

// Bare values in code and shell end before a closing bracket they did not
// open, and before a trailing comma or semicolon; YAML values before a
// comment. Narrows [begin, end) of `match`.
void TrimBareValue(std::string_view match, std::size_t begin, std::size_t& end) {
  std::string_view v = match.substr(begin, end - begin);
  if (const std::size_t hash = v.find(" #"); hash != std::string_view::npos) v = v.substr(0, hash);
  const auto opens = [&](char open) { return v.find(open) != std::string_view::npos; };
  while (!v.empty()) {
    const char c = v.back();
    if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';' || (c == ')' && !opens('(')) ||
        (c == ']' && !opens('[')) || (c == '}' && !opens('{'))) {
      v.remove_suffix(1);
    } else {
      break;
    }
  }
  end = begin + v.size();
}

bool QuotedAt(std::string_view match, std::size_t begin) {
  if (begin == 0) return false;
  const char c = match[begin - 1];
  return c == '"' || c == '\'' || c == '`';
}

// The name before a value, with the word before it on its line when a
// blank parts them ("public key: ..."): a match begins at the word that
// names a credential, or takes the blank before it. `name` lies in `match`.
std::string NameWithWordBefore(std::string_view match, std::string_view name,
                               std::string_view before) {
  std::string context(before);
  context.append(match.substr(0, static_cast<std::size_t>(name.data() - match.data())));
  std::string out(name);
  if (context.empty() || context.back() != ' ') return out;
  std::size_t word = context.size() - 1;
  while (word > 0 && CkIsLetter(context[word - 1])) --word;
  if (word + 1 < context.size())
    out.insert(0, context.substr(word, context.size() - 1 - word) + "_");
  return out;
}

// A parameter of a URL's query or fragment ("?access_token=", "&apikey=",
// "#access_token="): `name` lies in `match`, `before` precedes it.
bool NamesQueryParameter(std::string_view match, std::string_view name, std::string_view before) {
  const auto at = static_cast<std::size_t>(name.data() - match.data());
  const char prev = at > 0 ? match[at - 1] : (before.empty() ? '\0' : before.back());
  return prev == '?' || prev == '&' || prev == '#';
}

// Random letters of both cases, as a token a server issues into a query
// may come out with few digits: a word of a query names a choice ("sort=
// createdAt"), not a credential, and its small letters hold vowels about
// two in five, random letters one in five.
bool RandomMixedLetters(std::string_view v) {
  if (v.size() < 16) return false;
  std::size_t upper = 0, lower = 0, vowels = 0;
  for (char c : v) {
    if (CkIsUpper(c)) {
      ++upper;
    } else if (CkIsLower(c)) {
      ++lower;
      if (c != 'y' && VowelOrY(c)) ++vowels;
    } else if (!CkIsDigitChar(c) && c != '-' && c != '_') {
      return false;
    }
  }
  // Or few of its letters in words, however many vowels chance gave it.
  return upper >= 3 && lower >= 3 && (vowels * 3 < lower || LettersInWords(v) * 2 < upper + lower);
}

bool CheckCredentialValue(std::string_view match, std::size_t& begin, std::size_t& end,
                          std::string_view before) {
  const std::string_view name = NameBefore(match, begin);
  std::string context(before);
  context.append(match.substr(0, static_cast<std::size_t>(name.data() - match.data())));
  if (IsTestVerdict(context, name)) return false;
  const NameKind kind = KindOfName(NameWithWordBefore(match, name, before));
  if (kind == NameKind::kNone) return false;
  const bool quoted = QuotedAt(match, begin);
  if (!quoted) TrimBareValue(match, begin, end);
  if (end <= begin) return false;
  const std::string value = PercentDecoded(match.substr(begin, end - begin));
  const auto judge = [&](const std::string& v) {
    if (kind == NameKind::kPassword) return LiteralPassword(v, quoted);
    return LooksGenerated(v) || ChosenPassword(v, quoted) || DrawnDigits(v) ||
           (!quoted && NamesQueryParameter(match, name, before) && RandomMixedLetters(v));
  };
  // A value git diff --word-diff changed ("[-old-]{+new+}"): each side is
  // judged, and the change goes whole when either is a credential.
  if (!quoted && value.starts_with("[-") && value.ends_with("+}")) {
    if (const std::size_t change = value.find("-]{+"); change != std::string::npos) {
      return judge(value.substr(2, change - 2)) ||
             judge(value.substr(change + 4, value.size() - change - 6));
    }
  }
  // A list of words opens ("%w[deploy"): its last word is the password
  // (word-list-credential), its first the account.
  if (!quoted && value.size() > 3 && (value[0] == '%' || value.starts_with("qw")) &&
      std::string_view("[({").find(value[2]) != std::string_view::npos &&
      (value[0] != '%' || std::string_view("wWiI").find(value[1]) != std::string_view::npos)) {
    return false;
  }
  // A bare value of punctuation alone ("(", "-") is the syntax around one.
  if (!quoted && std::none_of(value.begin(), value.end(), CkIsAlnumChar)) return false;
  // A PowerShell variable given what a cmdlet returns ("$pw =
  // ConvertTo-SecureString ..."): the command's name, not a value.
  if (!quoted && PowerShellCmdlet(value) && PowerShellSigilBefore(context)) {
    return false;
  }
  return judge(value);
}

// Names of tokens published by design: a .NET assembly's strong name
// carries the PublicKeyToken of its signer's public key; a public key is
// one by its name.
// A key's id in the form of a UUID ("KeyId": "<uuid>", as AWS KMS and
// key vaults name keys) names the key and opens nothing; a name that also
// says secret, token, access or api is the name of a credential.
bool NamesPublicToken(std::string_view name, std::string_view value) {
  std::string folded;
  for (char c : name) {
    if (CkIsLetter(c)) folded.push_back(static_cast<char>(c | 0x20));
  }
  // A public key named so ("PublicKey = ..." of a WireGuard peer).
  if (folded.ends_with("publickeytoken") || folded.ends_with("publickey")) return true;
  // A request's idempotency token, the caller's own label for a retry
  // (CloudFormation's ClientRequestToken), and a build action's key, the
  // digest of what the action runs (Bazel's ActionKey).
  for (std::string_view n : {"clientrequesttoken", "idempotencytoken", "actionkey"}) {
    if (folded.ends_with(n)) return true;
  }

  if (!folded.ends_with("keyid") || !IsUuid(value)) return false;
  for (std::string_view w : {"secret", "token", "access", "api", "pass", "private"}) {
    if (folded.find(w) != std::string::npos) return false;
  }
  return true;
}

// A tag glued to an image's or an app's name ("ghcr.io/acme/api:sha-13b912e",
// "acme-api:deployment-01JBE58FW6ASX3PBMH5R079PZG"): a word, "-", and a
// commit id or a ULID, as registries and deploy tools tag the builds they
// push. A name with "api" or "auth" in it reads as a credential's name.
bool IsBuildTag(std::string_view match, std::size_t begin, std::size_t end) {
  if (begin < 2 || match[begin - 1] != ':' || !CkIsAlnumChar(match[begin - 2])) return false;
  const std::string_view v = match.substr(begin, end - begin);
  std::size_t word = 0;
  while (word < v.size() && CkIsLower(v[word])) ++word;
  if (word < 3 || word >= v.size() || v[word] != '-') return false;
  // Keys carry words of their own ("key-...").
  for (std::string_view w : {"key", "token", "secret", "pass", "auth"}) {
    if (v.substr(0, word).find(w) != std::string_view::npos) return false;
  }
  const std::string_view id = v.substr(word + 1);
  const bool commit =
      id.size() >= 7 && id.size() <= 40 && std::all_of(id.begin(), id.end(), [](char c) {
        return CkIsDigitChar(c) || (c >= 'a' && c <= 'f');
      });
  // A ULID: 26 digits of Crockford's base32, the first two of a time
  // between 2004 and 2039 ("01").
  const bool ulid =
      id.size() == 26 && id[0] == '0' && id[1] == '1' &&
      std::all_of(id.begin(), id.end(), [](char c) {
        return CkIsDigitChar(c) || (CkIsUpper(c) && c != 'I' && c != 'L' && c != 'O' && c != 'U');
      });
  return commit || ulid;
}

// A value a tool names as a digest ("pod-template-hash=...", "contentHash":
// ...) stands for what it hashes and opens nothing; a name that also says
// a credential's word ("password_hash", "api_key_digest") stays the rule's
// to judge.
bool NamesDigest(std::string_view name) {
  const std::string folded = CkLowerCopy(name);
  bool digest = false;
  for (std::string_view w : {"hash", "digest", "checksum"}) {
    digest = digest || CkEndsWith(folded, w);
  }
  if (!digest) return false;
  for (std::string_view w : {"key", "token", "secret", "pass", "pwd", "auth", "cred", "session",
                             "cookie", "salt", "nonce", "sig", "otp", "pin", "private"}) {
    if (folded.find(w) != std::string::npos) return false;
  }
  return true;
}

// Decodes base64 text `v` into `decoded`. Standard and padded: the URL-safe
// digits are refused, `pad` counts the "=" that end it and nothing may follow
// them. Otherwise either alphabet is read up to the first "=". False when a
// byte is no digit of the alphabet.
bool DecodeBase64(std::string_view v, bool standard_padded, std::string& decoded,
                  std::size_t& pad) {
  std::uint32_t bits = 0;
  int have = 0;
  pad = 0;
  for (char c : v) {
    if (c == '=') {
      if (!standard_padded) break;
      ++pad;
      continue;
    }
    if (standard_padded && (pad > 0 || c == '-' || c == '_')) return false;
    const int x = Base64Digit(c);
    if (x < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(x);
    have += 6;
    if (have >= 8) {
      have -= 8;
      decoded.push_back(static_cast<char>((bits >> have) & 0xFF));
    }
  }
  return true;
}

// Whether `v` is standard base64, padded to whole quads, of "user:password"
// in printable ASCII without blanks: how npm's _auth, Yarn's npmAuthIdent
// and HTTP Basic carry a login. A person's user name and password may read
// as words, where a generated key would not.
bool EncodesUserPassword(std::string_view v) {
  if (v.size() < 12 || v.size() % 4 != 0) return false;
  std::string decoded;
  std::size_t pad = 0;
  if (!DecodeBase64(v, true, decoded, pad) || pad > 2) return false;
  for (char c : decoded) {
    if (c <= ' ' || c > '~') return false;
  }
  const std::size_t colon = decoded.find(':');
  return colon != std::string::npos && colon >= 2 && colon + 3 <= decoded.size() &&
         decoded.find(':', colon + 1) == std::string::npos;
}

// Whether a run of consonants may stand inside a word of code: two at most,
// or three that English writes ("str", "nch", "ppl", "ndr", "ght").
bool SpeakableCluster(const char* c, std::size_t n) {
  if (n <= 2) return true;
  if (n > 3) return false;
  const auto liquid = [](char x) { return x == 'h' || x == 'l' || x == 'r'; };
  return liquid(c[1]) || liquid(c[2]) || c[0] == 's' || c[0] == 'n' || c[0] == c[1] || c[1] == c[2];
}

// Whether the body of a key after its issuer's short prefix ("pk_", "as-")
// is a draw from the layout's alphabet: the expression holds its length and
// alphabet, and only a name of code that happens to fit them is left out.
// Small letters and digits only: digits all through (a draw of 34 holds
// about nine), where a name holds a number or two at its words' ends, or
// five consonants in a row, which words run together never hold
// ("customerorderlineitems"). Both cases: few of its letters in words
// (LettersInWords).
bool DrawnBody(std::string_view body) {
  // URL-safe base64 draws "-" and "_" too, a few in a body of twenty
  // ("md-_jvab..."): the body is judged by its letters and digits. A name
  // joins its words with them more often than one in eight.
  if (body.find_first_of("-_") != std::string_view::npos) {
    std::string kept;
    for (char c : body) {
      if (c != '-' && c != '_') kept += c;
    }
    if ((body.size() - kept.size()) * 8 > body.size() || kept.empty()) return false;
    return DrawnBody(kept);
  }
  std::size_t digits = 0, upper = 0, switches = 0, consonants = 0, most_consonants = 0, vowels = 0;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const char c = body[k];
    const bool digit = CkIsDigitChar(c);
    if (!digit && !CkIsLetter(c)) return false;
    digits += digit ? 1 : 0;
    upper += CkIsUpper(c) ? 1 : 0;
    if (k > 0 && digit != CkIsDigitChar(body[k - 1])) ++switches;
    if (!digit) {
      const bool vowel = VowelOrY(c);
      consonants = vowel ? 0 : consonants + 1;
      most_consonants = std::max(most_consonants, consonants);
      vowels += vowel && c != 'y' ? 1 : 0;
    }
  }
  const std::size_t letters = body.size() - digits;
  if (upper == 0) {
    if ((digits >= 4 && switches >= 6) || (digits >= 1 && most_consonants >= 5)) return true;
    // A long draw whose digits came out bunched: its letters still hold
    // vowels one in five, where words run together hold them two in five
    // ("customerorderlineitems").
    if (body.size() < 24 || digits < 2) return false;
    return vowels * 4 < letters;
  }
  // A short body (Neon's twelve) gives chance few letters to show it by,
  // and reads as words half the time: a digit between its letters, or
  // three digits, with both cases, is what a name of code that length
  // seldom holds.
  if (body.size() <= 16 && upper < letters && ((digits >= 1 && switches >= 2) || digits >= 3)) {
    return true;
  }
  const std::size_t covered = LettersInWords(body);
  return upper >= 2 && (covered * 2 < letters || (covered * 3 < letters * 2 && switches >= 6));
}

// With `documented`, the rule's expression is an issuer's layout (a prefix,
// the body's alphabet and length), and a body drawn from it counts though
// it happens to read as words by the general test.
bool CheckGeneratedOf(std::string_view match, std::size_t& begin, std::size_t& end,
                      std::string_view before, bool documented) {
  const std::string name = NameWithWordBefore(match, match.substr(0, begin), before);
  if (NamesPublicToken(name, match.substr(begin, end - begin))) return false;
  // A key's fingerprint after its algorithm's name ("ED25519 key
  // SHA256:...", as ssh-keygen -Y verify and git verify-commit print it).
  // Only the text's last bytes are read, the longest lead
  // ("ed25519-sk key sha256:") and its split between `before` and the
  // match: a copy of their tail, not of all the text before.
  char tail[32];
  const std::string_view head = match.substr(0, begin);
  const std::size_t from_head = std::min(head.size(), sizeof tail);
  const std::size_t from_before = std::min(before.size(), sizeof tail - from_head);
  std::copy(before.end() - static_cast<std::ptrdiff_t>(from_before), before.end(), tail);
  std::copy(head.end() - static_cast<std::ptrdiff_t>(from_head), head.end(), tail + from_before);
  const std::string_view lead(tail, from_before + from_head);
  for (std::string_view digest : {"sha256:", "md5:"}) {
    if (!EndsWithFoldAscii(lead, digest)) continue;
    const std::string_view key = lead.substr(0, lead.size() - digest.size());
    for (std::string_view type : {"ed25519 key ", "ed25519-sk key ", "ecdsa key ", "ecdsa-sk key ",
                                  "rsa key ", "dsa key ", "eddsa key "}) {
      if (EndsWithFoldAscii(key, type)) return false;
    }
  }
  // The value may hold its own name where a list joins pairs
  // ("app=api,pod-template-hash=..."): the name before its last "=".
  const std::string_view value = match.substr(begin, end - begin);
  std::size_t eq = value.find_last_not_of('=');
  eq = eq == std::string_view::npos ? eq : value.rfind('=', eq);
  if (NamesDigest(eq == std::string_view::npos ? NameBefore(match, begin)
                                               : NameBefore(value, eq + 1))) {
    return false;
  }
  if (IsBuildTag(match, begin, end)) return false;
  if (documented) {
    const std::size_t sep = value.substr(0, 4).find_first_of("-_.");
    if (sep != std::string_view::npos && DrawnBody(value.substr(sep + 1))) return true;
  }
  return LooksGenerated(value) || EncodesUserPassword(value) ||
         (NamesQueryParameter(match, NameBefore(match, begin), before) &&
          RandomMixedLetters(value));
}

bool CheckGenerated(std::string_view match, std::size_t& begin, std::size_t& end,
                    std::string_view before) {
  return CheckGeneratedOf(match, begin, end, before, false);
}

bool CheckDocumentedLayout(std::string_view match, std::size_t& begin, std::size_t& end,
                           std::string_view before) {
  return CheckGeneratedOf(match, begin, end, before, true);
}

// Whatever follows the scheme of an Authorization header, but a
// placeholder: "YOUR_API_TOKEN", "xxxxxxxx", "null".
bool CheckHeaderCredential(std::string_view match, std::size_t& begin, std::size_t& end,
                           std::string_view /*before*/) {
  const std::string_view v = match.substr(begin, end - begin);
  if (std::all_of(v.begin(), v.end(), [](char c) { return CkIsUpper(c) || c == '_'; }))
    return false;
  if (std::all_of(v.begin(), v.end(), [](char c) { return c == 'x' || c == 'X' || c == '*'; })) {
    return false;
  }
  return !CkOneOf(CkLowerCopy(v), {"null", "undefined", "none", "nil", "token", "bearer"});
}

// A registry's "auth": base64 of "user:password".
bool CheckUserPassword(std::string_view match, std::size_t& begin, std::size_t& end,
                       std::string_view /*before*/) {
  std::string decoded;
  std::size_t pad = 0;
  if (!DecodeBase64(match.substr(begin, end - begin), false, decoded, pad)) return false;
  const std::size_t colon = decoded.find(':');
  return colon != std::string::npos && colon > 0 && colon + 1 < decoded.size();
}

struct RuleCheckEntry {
  std::string_view id;
  RuleCheck check;
};

bool CheckGeneratedDecoded(std::string_view match, std::size_t& begin, std::size_t& end,
                           std::string_view /*before*/) {
  const std::string value = PercentDecoded(match.substr(begin, end - begin));
  return LooksGenerated(value) || RandomMixedLetters(value);
}

// A Sourcegraph token with its prefix; the corpus's rule also takes any 40
// hexadecimal digits once its keyword occurs in a text, which is every git
// commit id beside it.
bool CheckPrefixedToken(std::string_view match, std::size_t& begin, std::size_t& end,
                        std::string_view /*before*/) {
  return match.substr(begin, end - begin).find('_') != std::string_view::npos;
}

// An AWS secret access key is 30 random bytes in base64: it holds capitals,
// small letters and digits, where a commit id (hex) or a word run does not.
bool CheckBase64Mixed(std::string_view match, std::size_t& begin, std::size_t& end,
                      std::string_view /*before*/) {
  bool upper = false, lower = false, digit = false;
  for (char c : match.substr(begin, end - begin)) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
    digit = digit || CkIsDigitChar(c);
  }
  return upper && lower && digit;
}

// A password written in a connection string's place for one: whatever it
// holds, unless it is a reference or a placeholder ("${DB_PASS}", "<pw>").
bool CheckPasswordLiteral(std::string_view match, std::size_t& begin, std::size_t& end,
                          std::string_view) {
  return end > begin && LiteralPassword(match.substr(begin, end - begin), false);
}

// A password between the account's "/" and the host's "@" of a URL: no
// code stands there, so "Tiger.x4" is one; references still are none.
bool CheckUrlPassword(std::string_view match, std::size_t& begin, std::size_t& end,
                      std::string_view) {
  return end > begin && LiteralPassword(match.substr(begin, end - begin), true);
}

// The last word of a list of words under a credential's name: a password
// unless a reference, or a name itself (a list of the names of
// credentials, "%w[password api_key]", or of constants).
bool CheckWordListCredential(std::string_view match, std::size_t& begin, std::size_t& end,
                             std::string_view) {
  const std::string_view v = match.substr(begin, end - begin);
  if (v.empty() || !LiteralPassword(v, false)) return false;
  const bool name =
      std::all_of(v.begin(), v.end(), [](char c) { return CkIsLower(c) || c == '_'; }) ||
      std::all_of(v.begin(), v.end(), [](char c) { return CkIsUpper(c) || c == '_'; });
  return !name;
}

constexpr std::array<RuleCheckEntry, 15> kChecks = {{
    {"word-list-credential", CheckWordListCredential},
    // The corpus's catch-all for names like "api_key": its own filters (not
    // read) drop words and low-entropy values; this stands in for them.
    {"generic-api-key", CheckGenerated},
    {"incoming-webhook-path", CheckGenerated},
    {"bearer-token", CheckGenerated},
    {"query-signature", CheckGeneratedDecoded},
    {"authorization-bearer", CheckHeaderCredential},
    {"container-registry-auth", CheckUserPassword},
    {"credential-assignment", CheckCredentialValue},
    {"sourcegraph-access-token", CheckPrefixedToken},
    // Its name part takes any word after "password" ("password_field").
    {"hashicorp-tf-password", CheckCredentialValue},
    {"aws-secret-beside-key-id", CheckBase64Mixed},
    {"go-dsn-userinfo", CheckPasswordLiteral},
    {"oracle-thin-userinfo", CheckUrlPassword},
    // Short prefixes that names of code also begin with ("pk_", "as-").
    {"service-prefixed-key-generated", CheckDocumentedLayout},
    {"short-prefix-key-generated", CheckDocumentedLayout},
}};

double CkEntropy(std::string_view s) { return ShannonEntropy(s); }

// Whether a segment of a member path reads as a name a program gives:
// words in any case, a digit at most ("s3", "db1", "utf8"), and no lone
// capital after small letters. A person's password joined by a dot
// ("Maple2024.xQ") has more digits or a capital out of place.
bool CkNameSegment(std::string_view s) {
  std::size_t digits = 0;
  for (char c : s) digits += CkIsDigitChar(c) ? 1 : 0;
  if (s.empty() || digits > 1) return false;
  const std::size_t n = s.size();
  return !(n >= 2 && CkIsUpper(s[n - 1]) && CkIsLower(s[n - 2]));
}

// An identifier, a member path or a call: "self.password", "args.pw",
// "getPassword()", "os.environ['X']", "cfg[\"pw\"]".
bool LooksLikeCode(std::string_view v) {
  if (v.empty() || !(CkIsLetter(v[0]) || v[0] == '_')) return false;
  std::size_t i = 0;
  bool dotted = false, named = true;
  while (i < v.size()) {
    const std::size_t from = i;
    while (i < v.size() && CkIsIdentChar(v[i])) ++i;
    named = named && CkNameSegment(v.substr(from, i - from));
    if (i < v.size() && v[i] == '.' && i + 1 < v.size() &&
        (CkIsLetter(v[i + 1]) || v[i + 1] == '_')) {
      dotted = true;
      ++i;
      continue;
    }
    break;
  }
  if (i == v.size()) return dotted && named;
  // A call or a subscript (whose quoted argument may have ended the value).
  return v[i] == '(' || v[i] == '[';
}

}  // namespace

// The lexicon's judgement reads a name through dozens of word lists, and a
// text names the same few things over and over ("password", "API_KEY"):
// the thread's last judgements are kept by a hash of the name's bytes. The
// judgement depends on those bytes alone, so a kept one is the same.
bool IsWorkingDirectoryName(std::string_view name) {
  return EqualFoldAscii(name, "pwd") || EqualFoldAscii(name, "oldpwd") ||
         EqualFoldAscii(name, "env.pwd");
}

CredentialName KindOfCredentialName(std::string_view name) {
  constexpr std::size_t kLongest = 40;
  if (name.empty() || name.size() > kLongest) return KindOfName(name);
  struct Kept {
    std::uint8_t size = 0;  // 0: empty.
    char bytes[kLongest];
    CredentialName kind;
  };
  // On the heap, made at a thread's first judgement: as thread-local storage
  // its 12 KiB would be cleared at the start of every thread and of every
  // process, the hook's included, which judges no name.
  thread_local std::unique_ptr<std::array<Kept, 256>> kept;
  if (kept == nullptr) kept = std::make_unique<std::array<Kept, 256>>();
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  Kept& k = (*kept)[(h ^ (h >> 16)) & 0xFF];
  if (k.size == name.size() && std::memcmp(k.bytes, name.data(), name.size()) == 0) return k.kind;
  k.kind = KindOfName(name);
  k.size = static_cast<std::uint8_t>(name.size());
  std::memcpy(k.bytes, name.data(), name.size());
  return k.kind;
}

bool IsTestVerdict(std::string_view before, std::string_view name) {
  if (name != "PASS" || !CkEndsWith(before, "--- ")) return false;
  for (std::size_t k = before.size() - 4; k > 0; --k) {
    const char c = before[k - 1];
    // A line break, or one as a JSON string writes it.
    if (c == '\n' || c == '\r' || (c == 'n' && k >= 2 && before[k - 2] == '\\')) return true;
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

RuleCheck CheckForRule(std::string_view id) {
  for (const RuleCheckEntry& e : kChecks) {
    if (e.id == id) return e.check;
  }
  return nullptr;
}

std::string PercentDecoded(std::string_view value) {
  if (value.find('%') == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = CkHexValue(value[i + 1]), lo = CkHexValue(value[i + 2]);
      // A control byte ("%0D") is no character of a credential sent in a
      // query: the "%" is the value's own (a salt drawn with marks).
      if (hi >= 0 && lo >= 0 && hi * 16 + lo >= 0x20 && hi * 16 + lo != 0x7f) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

// The pairs of letters words hold, by (first - 'a') * 26 + (second - 'a'):
// those of the BIP39 list's 2048 common English words, with the endings of
// plurals it leaves out and the pairs of the names code writes in small
// letters ("json", "html", "yaml", "background"). A draw of letters holds
// one of the other pairs, about two in five, at nearly every few letters.
const std::array<bool, 26 * 26>& WordPairs() {
  static const auto* pairs = [] {
    auto* t = new std::array<bool, 26 * 26>{};
    const auto add = [t](char a, char b) {
      if (a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z') {
        (*t)[static_cast<std::size_t>(a - 'a') * 26 + static_cast<std::size_t>(b - 'a')] = true;
      }
    };
    const std::string_view list = Bip39EnglishWords();
    for (std::size_t k = 1; k < list.size(); ++k) add(list[k - 1], list[k]);
    for (std::string_view pair : {"ds", "gs", "ks", "hs", "ms", "ps", "ts", "ws", "ys", "js", "ml",
                                  "tm", "xm", "kg", "hb", "ck", "lk", "ft"}) {
      add(pair[0], pair[1]);
    }
    return t;
  }();
  return *pairs;
}

std::size_t CaseShapeMarks(std::string_view run) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  std::size_t marks = 0;
  for (std::size_t i = 0; i < run.size();) {
    std::size_t j = i;
    if (upper(run[i])) {
      while (j < run.size() && upper(run[j])) ++j;
      // The last capital before small letters opens a word; any before it
      // are an acronym's, and capitals at the end are one alone.
      if (j - i >= 2 || j == run.size()) ++marks;
    } else {
      while (j < run.size() && !upper(run[j])) ++j;
      if (i > 0) {
        const bool vowel = std::any_of(run.begin() + static_cast<std::ptrdiff_t>(i),
                                       run.begin() + static_cast<std::ptrdiff_t>(j), VowelOrY);
        if (j - i == 1 || !vowel) ++marks;
      }
    }
    i = j;
  }
  return marks;
}

bool ShapedAsCamelName(std::string_view run) {
  const std::size_t marks = CaseShapeMarks(run);
  if (marks == 0) return true;
  if (marks > 1) return false;
  std::size_t small = 0, small_runs = 0;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (run[i] >= 'A' && run[i] <= 'Z') continue;
    ++small;
    if (i == 0 || (run[i - 1] >= 'A' && run[i - 1] <= 'Z')) ++small_runs;
  }
  return small_runs > 0 && small >= 3 * small_runs;
}

std::size_t LettersInWords(std::string_view run, std::size_t acronym_word) {
  const std::array<bool, 26 * 26>& pairs = WordPairs();
  std::size_t covered = 0;
  // The capitals just before a word, two to five: an acronym ("SSL",
  // "HTTPS"), which is the word's when the word is one of three small
  // letters or more. A longer run of capitals is a draw's.
  std::size_t acronym = 0;
  for (std::size_t i = 0; i < run.size();) {
    if (!CkIsLower(run[i]) && !(CkIsUpper(run[i]) && i + 1 < run.size() && CkIsLower(run[i + 1]))) {
      std::size_t j = i;
      while (j < run.size() && CkIsUpper(run[j]) &&
             !(j + 1 < run.size() && CkIsLower(run[j + 1]))) {
        ++j;
      }
      acronym = j - i >= 2 && j - i <= 5 ? j - i : 0;
      i = j > i ? j : i + 1;
      continue;
    }
    std::size_t j = i + 1;
    while (j < run.size() && CkIsLower(run[j])) ++j;
    const std::size_t small = j - i - (CkIsUpper(run[i]) ? 1 : 0);
    bool has_vowel = false, speakable = true;
    char cluster[4];
    std::size_t n = 0;
    for (std::size_t k = i; k < j && speakable; ++k) {
      const char c = static_cast<char>(run[k] | 0x20);
      if (k > i) {
        const char b = static_cast<char>(run[k - 1] | 0x20);
        speakable =
            pairs[static_cast<std::size_t>(b - 'a') * 26 + static_cast<std::size_t>(c - 'a')];
      }
      if (VowelOrY(c)) {
        has_vowel = true;
        speakable = speakable && SpeakableCluster(cluster, n);
        n = 0;
      } else if (n < sizeof cluster) {
        cluster[n++] = c;
      } else {
        speakable = false;
      }
    }
    speakable = speakable && SpeakableCluster(cluster, n);
    if (small >= 2 && has_vowel && speakable) {
      covered += small >= 3 ? j - i + (small >= acronym_word ? acronym : 0) : (j - i) / 2;
    }
    acronym = 0;
    i = j;
  }
  return covered;
}

bool IsUuid(std::string_view v) {
  if (v.size() != 36) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = v[i] | 0x20;
    if (dash ? v[i] != '-' : !(CkIsDigitChar(v[i]) || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool LooksGenerated(std::string_view v) {
  if (v.size() < 10 || v.size() > 8192) return false;
  const char first = v[0];
  if (first == '$' || first == '{' || first == '<' || first == '~' || v.starts_with("./") ||
      v.starts_with("../") || v.starts_with("%(") || v.starts_with("#{")) {
    return false;
  }
  // A path; base64 may begin with "/" too, but ends in its padding or
  // holds a "+".
  if (first == '/' && v.back() != '=' && v.find('+') == std::string_view::npos) return false;
  if (v.find("://") != std::string_view::npos) return false;
  std::size_t lower = 0, upper = 0, digits = 0, transitions = 0, lower_runs = 0, vowels = 0;
  char prev = '\0';
  for (char c : v) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;
    if (std::string_view("aeiou").find(c) != std::string_view::npos) ++vowels;
    if (CkIsLower(c)) {
      ++lower;
      if (!CkIsLower(prev)) ++lower_runs;
    } else if (CkIsUpper(c)) {
      ++upper;
    } else if (CkIsDigitChar(c)) {
      ++digits;
    }
    if ((CkIsLetter(prev) && CkIsDigitChar(c)) || (CkIsDigitChar(prev) && CkIsLetter(c)))
      ++transitions;
    prev = c;
  }
  const std::size_t letters = lower + upper, alnum = letters + digits;
  if (alnum < 10 || letters < 3) return false;
  if (CkEntropy(v) < 3.0) return false;
  // Letters and digits mixed all through: keys, hashes, base64.
  if (digits >= 2 && transitions >= 3 && transitions * 5 > alnum) return true;
  // Hexadecimal of a key's length, however its digits fall.
  if (alnum == v.size() && alnum >= 16 && digits >= 2 && letters >= 2 &&
      std::all_of(v.begin(), v.end(), [](char c) {
        return CkIsDigitChar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      })) {
    return true;
  }
  // Mixed case in short lower-case runs: random letters, not camel-case
  // words (whose lower-case runs are words). Or mixed case whose small
  // letters hold few vowels: the words of an identifier about two letters in
  // five, random letters one in five, however long their runs came out
  // (capitals are left out, since acronyms hold few: "HTTPSURLConnection").
  return upper >= 3 && lower >= 3 && alnum >= 16 && lower_runs > 0 &&
         (static_cast<double>(lower) / static_cast<double>(lower_runs) < 2.5 || vowels * 4 < lower);
}

bool DrawnDigits(std::string_view v) {
  if (v.size() < 10 || v.size() > 64) return false;
  std::array<bool, 10> seen{};
  std::size_t distinct = 0, run = 1;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!CkIsDigitChar(v[i])) return false;
    const auto d = static_cast<std::size_t>(v[i] - '0');
    distinct += seen[d] ? 0 : 1;
    seen[d] = true;
    // Six digits alike or counting up or down ("000000", "123456"): typed.
    // A draw holds such a run about once in four thousand.
    if (i > 0) {
      const int step = v[i] - v[i - 1];
      const int prev = i > 1 ? v[i - 1] - v[i - 2] : step;
      run = (step == prev && step >= -1 && step <= 1) ? run + 1 : 2;
      if (run >= 6) return false;
    }
  }
  if (distinct < 4) return false;
  // A time of these years in seconds or milliseconds ("1765432109"), as a
  // response gives one beside a token.
  if ((v.size() == 10 || v.size() == 13) && v[0] == '1' && v[1] >= '6') return false;
  return true;
}

bool PowerShellCmdlet(std::string_view v) {
  // PowerShell's approved verbs (Get-Verb), in the order it lists them.
  static constexpr WordList kVerbs = {
      "add",        "clear",    "close",   "copy",        "enter",      "exit",     "find",
      "format",     "get",      "hide",    "join",        "lock",       "move",     "new",
      "open",       "optimize", "pop",     "push",        "redo",       "remove",   "rename",
      "reset",      "resize",   "search",  "select",      "set",        "show",     "skip",
      "split",      "step",     "switch",  "undo",        "unlock",     "watch",    "connect",
      "disconnect", "read",     "receive", "send",        "write",      "backup",   "checkpoint",
      "compare",    "compress", "convert", "convertfrom", "convertto",  "dismount", "edit",
      "expand",     "export",   "group",   "import",      "initialize", "limit",    "merge",
      "mount",      "out",      "publish", "restore",     "save",       "sync",     "unpublish",
      "update",     "approve",  "assert",  "build",       "complete",   "confirm",  "deny",
      "deploy",     "disable",  "enable",  "install",     "invoke",     "register", "request",
      "restart",    "resume",   "start",   "stop",        "submit",     "suspend",  "uninstall",
      "unregister", "wait",     "debug",   "measure",     "ping",       "repair",   "resolve",
      "test",       "trace",    "block",   "grant",       "protect",    "revoke",   "unblock",
      "unprotect",  "use"};
  const std::size_t dash = v.find('-');
  if (dash == std::string_view::npos || dash + 2 > v.size()) return false;
  const std::string_view verb = v.substr(0, dash), noun = v.substr(dash + 1);
  // The noun in Pascal case, as the cmdlets' documentation writes it
  // ("SecureString", "AzKeyVaultSecret"): letters and digits, no symbol.
  if (!CkIsUpper(noun[0]) || !std::all_of(noun.begin(), noun.end(), CkIsAlnumChar) ||
      !CkIsUpper(verb.empty() ? '\0' : verb[0])) {
    return false;
  }
  return std::any_of(std::begin(kVerbs), std::end(kVerbs),
                     [verb](std::string_view known) { return EqualFoldAscii(verb, known); });
}

bool PowerShellSigilBefore(std::string_view before) {
  return CkEndsWith(before, "$") || EndsWithFoldAscii(before, "$env:");
}

// Whether the name that begins at text[at] is an ARN's resource type
// ("arn:aws:secretsmanager:us-west-2:123456789012:secret:prod/db"): what
// follows its colon is the resource's name, not a value.
bool ArnResourceTypeAt(std::string_view text, std::size_t at) {
  const auto AsciiAlnum = [](char c) {
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
  };
  // "arn:", the partition, the service, the region and the account, each
  // ended by its colon.
  std::size_t k = at;
  for (int segment = 0; segment < 4; ++segment) {
    if (k == 0 || text[k - 1] != ':') return false;
    --k;
    const std::size_t end = k;
    while (k > 0 && end - k < 32 && (AsciiAlnum(text[k - 1]) || text[k - 1] == '-')) {
      --k;
    }
  }
  return k >= 4 && text[k - 1] == ':' && EqualFoldAscii(text.substr(k - 4, 3), "arn") &&
         (k == 4 || !(AsciiAlnum(text[k - 5]) || text[k - 5] == '_'));
}

bool LiteralPassword(std::string_view v, bool quoted) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
    v.remove_suffix(1);
  if (v.empty()) return false;
  // References and templates: $VAR, ${VAR}, $(cmd), {{ var }}, {% %},
  // <password>, %(password)s, %s, #{var}, @@var@@.
  if (v[0] == '$' &&
      (v.size() == 1 || v[1] == '{' || v[1] == '(' || CkIsLetter(v[1]) || v[1] == '_')) {
    const bool plain = std::all_of(v.begin() + 1, v.end(), [](char c) {
      return CkIsIdentChar(c) || c == '{' || c == '}' || c == '(' || c == ')' || c == ':' ||
             c == '-' || c == ' ' || c == '.' || c == '"' || c == '\'';
    });
    if (plain || v[1] == '{' || v[1] == '(') return false;
  }
  // The program's own markers ("‹ENCRYPTED›", "‹REDACTED:...›").
  if (v.starts_with("\u2039")) return false;
  // PowerShell's subexpression of a cmdlet ("-Password (ConvertTo-SecureString
  // ...)", "$(Get-Content pw.txt)"): what the command returns.
  if (const std::size_t open = v.starts_with("$(")  ? 2
                               : v.starts_with("(") ? 1
                                                    : 0;
      open != 0 && PowerShellCmdlet(v.substr(open, v.find_first_of(" \t)", open) - open))) {
    return false;
  }
  if (v.starts_with("{{") || v.starts_with("{%") || v.starts_with("%(") || v.starts_with("#{") ||
      v.starts_with("@@") || v == "%s" || v == "?" || (v.front() == '<' && v.back() == '>')) {
    return false;
  }
  if (std::all_of(v.begin(), v.end(),
                  [](char c) { return c == '*' || c == 'x' || c == 'X' || c == '.'; })) {
    return false;
  }
  const std::string lower = CkLowerCopy(v);
  if (CkOneOf(lower, {"null", "none", "nil", "true", "false", "undefined", "required", "optional",
                      "str", "string", "env", "prompt", "''", "\"\""})) {
    return false;
  }
  // What other tools leave where they masked a value ("[FILTERED]" from a
  // web framework's logs, "***REDACTED***", "(sensitive value)" from a plan,
  // "<hidden>"): the value is gone already.
  std::string_view core = lower;
  const auto wrapping = [](char c) {
    return c == '*' || c == '[' || c == ']' || c == '(' || c == ')' || c == '<' || c == '>' ||
           c == '_' || c == '-' || c == '#' || c == '"' || c == '\'' || c == ' ';
  };
  while (!core.empty() && wrapping(core.front())) core.remove_prefix(1);
  while (!core.empty() && wrapping(core.back())) core.remove_suffix(1);
  if (CkOneOf(core, {"redacted", "filtered", "masked", "hidden", "omitted", "censored", "removed",
                     "sensitive", "sensitive value", "not shown", "secret hidden"})) {
    return false;
  }
  if (!quoted) {
    if (LooksLikeCode(v)) return false;
    // A variable of T-SQL or a named parameter ("PASSWORD = @pw",
    // "@newPassword"): a reference, as "$pw" is, when its name is short or
    // made of words. A password that opens with "@" runs its letters into
    // digits and marks.
    if (v.size() >= 2 && v[0] == '@' && (CkIsLetter(v[1]) || v[1] == '_') &&
        std::all_of(v.begin() + 1, v.end(), CkIsIdentChar)) {
      std::size_t letters = 0, digits = 0, in_words = 0;
      for (std::size_t b = 1; b < v.size();) {
        std::size_t e = v.find('_', b);
        if (e == std::string_view::npos) e = v.size();
        const std::string_view part = v.substr(b, e - b);
        for (char c : part) (CkIsDigitChar(c) ? digits : letters) += 1;
        in_words += LettersInWords(part);
        b = e + 1;
      }
      if (digits <= 1 && (letters <= 4 || in_words * 3 >= letters * 2)) return false;
    }
    // A heredoc's opener ("<<~SQL", "<<<EOT", "<<'END'"): its lines below
    // are a text, read as such where it is one line.
    if (v.size() > 2 && v.starts_with("<<") &&
        (CkIsLetter(v[2]) || std::string_view("~-<'\"_").find(v[2]) != std::string_view::npos)) {
      return false;
    }
    // password=password, pw=db_password: a variable named for it, whose
    // word begins or ends one of its parts ("DB_PASSWORD_FILE"); a drawn
    // password may hold the letters inside a part ("Tpwdvgp5177_yL").
    if (std::all_of(v.begin(), v.end(), CkIsIdentChar)) {
      for (std::string_view w : {"password", "passwd", "pass", "pwd", "secret"}) {
        if (CkEndsWith(lower, w)) return false;
        for (std::size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
          const bool starts = at == 0 || lower[at - 1] == '_';
          const std::size_t e = at + w.size();
          const bool ends = e == lower.size() || lower[e] == '_';
          // The part is a word of the name's ("pwdfile"), not a drawn
          // password's piece, which runs letters into digits ("Pwdf703_nD7").
          std::size_t pb = lower.rfind('_', at), pe = lower.find('_', at);
          pb = pb == std::string::npos ? 0 : pb + 1;
          const std::string_view part =
              std::string_view(lower).substr(pb, pe == std::string::npos ? pe : pe - pb);
          const bool word_part = std::none_of(part.begin(), part.end(), CkIsDigitChar);
          if ((starts || ends) && word_part && lower.find('_') != std::string::npos) return false;
        }
      }
    }
  }
  return true;
}

bool ChosenPassword(std::string_view v, bool quoted) {
  if (v.size() < 8 || v.size() > 64) return false;
  constexpr std::string_view kSymbols = "!#%^*_-+=.~@&$?";
  std::size_t upper = 0, lower = 0, digits = 0, symbols = 0;
  // A piece between symbols that holds two letters and two digits: a
  // version's pieces ("v1", "rc1", "Beta4") hold fewer of one or the other.
  bool mixed_piece = false;
  std::size_t piece_letters = 0, piece_digits = 0;
  for (char c : v) {
    if (CkIsUpper(c)) {
      ++upper, ++piece_letters;
    } else if (CkIsLower(c)) {
      ++lower, ++piece_letters;
    } else if (CkIsDigitChar(c)) {
      ++digits, ++piece_digits;
    } else if (kSymbols.find(c) != std::string_view::npos) {
      ++symbols;
      piece_letters = piece_digits = 0;
    } else {
      return false;
    }
    mixed_piece = mixed_piece || (piece_letters >= 2 && piece_digits >= 2);
  }
  if (upper == 0 || lower < 2 || digits == 0 || symbols == 0 || !mixed_piece) return false;
  return LiteralPassword(v, quoted) && !LooksLikeCode(v);
}

}  // namespace tolvin::redact
