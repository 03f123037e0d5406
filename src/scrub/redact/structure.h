// Secrets and personal data found by the structure they stand in rather than
// by their shape: the arguments of the commands that take a password, the
// layouts of credential files and of the calls that sign with a secret,
// wallet keys, and identity numbers after a word that names them.
//
// Each mechanism is one detector over a table; every table entry carries
// examples that must be found (each with the part that must go) and examples
// that must arrive whole, which the tests read. All tables and detectors are
// immutable and thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scrub/redact/redact.h"

namespace tolvin::redact {

inline constexpr std::int64_t kStructurePriority = 900000;
inline constexpr std::int64_t kNamedIdentityPriority = 1105;

// An example of an entry: a text and what of it must be masked (empty for
// an example that must arrive whole).
struct StructureExample {
  std::string_view text;
  std::string_view secret;
};

// --- Command lines ----------------------------------------------------------

// How an argument carries its secret.
enum class Carry {
  kWhole,         // the argument is the secret
  kAfterColon,    // user:password
  kAfterPercent,  // user%password (Samba)
  kAfterComma,    // user,password (lftp)
  kAfterSlash,    // host:port/token (microk8s join)
  kAfterEquals,   // name=secret
  kSlashPass,     // user/password@service (Oracle)
  kPassSource,    // pass:secret (OpenSSL); env:, file:, fd: and stdin are none
  kCookies,       // name=value; name=value
  kHeader,        // Name: value, a cookie or credential header
  kForm,          // name=value&name=value, a form's fields (by the lexicon's names)
};

struct FlagCarry {
  std::string_view flag;  // "-p", "--password"; matched case-sensitively
  Carry carry = Carry::kWhole;
  bool glued_only = false;     // "-pSECRET" only: "-p" alone asks for it
  bool equals_only = false;    // "--password=SECRET" only
  bool separate_only = false;  // "-k SECRET" only: "-keyform" is another flag
};

// One tool: the names it is run by, the words that pick the subcommand that
// takes a credential, and where in its arguments the credential stands.
struct ToolEntry {
  std::string_view id;
  std::vector<std::string_view> names;
  // Words that must follow the tool, in order (not necessarily adjacent):
  // "login", "secret set". Empty: none.
  std::vector<std::string_view> sub;
  std::vector<FlagCarry> flags;
  // 1-based positional arguments after the subcommand that hold a secret.
  std::vector<int> positions;
  Carry position_carry = Carry::kWhole;
  // The last positional argument is the secret when a short-flag cluster
  // holds this letter (htpasswd -b); 0: none.
  char last_positional_with = 0;
  // With last_positional_with: the secret's position when the synopsis
  // fixes it (0: the last positional, whatever follows), one earlier when a
  // short-flag cluster holds `drops_first_with` (htpasswd -n takes no file).
  int positional_at = 0;
  char drops_first_with = 0;
  // Positional NAME VALUE pairs whose value is a secret, by the name's end
  // ("aws_secret_access_key", ":_authToken").
  std::vector<std::string_view> named_positionals;
  // Positional name=value arguments whose value is a secret, by the name's
  // end ("password", "token").
  std::vector<std::string_view> assigned;
  // Variables set in front of the command that hold its password.
  std::vector<std::string_view> env;
  // Flags that take a separate value, so that it is not counted as a
  // positional argument.
  std::vector<std::string_view> valued;
  // The tool reads its secret on its input: the last argument of an echo or
  // printf piped into it carries one, as `stdin_carry` says (chpasswd reads
  // user:password lines).
  bool reads_stdin = false;
  Carry stdin_carry = Carry::kWhole;
  // With reads_stdin: only when one of these flags is given (sudo -S).
  std::vector<std::string_view> stdin_flags;
  // The flags carry a secret only when one of these marks the value
  // secret on the line, given no "false" ("--secret true", "--secret").
  std::vector<std::string_view> secret_when;
  // Windows' syntax: "/name" and "/name:value" are switches, and a drive
  // letter ("Z:") or "*" (ask for it) is no positional argument.
  bool windows_switches = false;
  std::vector<StructureExample> examples;
};

const std::vector<ToolEntry>& CommandTools();

// --- Credential layouts -----------------------------------------------------

struct LayoutEntry {
  std::string_view id;
  std::string_view what;
  std::vector<StructureExample> examples;
};

// The credential layouts, signing calls, query parameters and wallet keys
// the structure detector reads, with their examples.
const std::vector<LayoutEntry>& CredentialLayouts();

// Code calls whose argument at `arg` (0-based) is a signing secret or a key.
struct SigningCall {
  std::string_view call;  // lower case, up to and with "("
  int arg = 0;
  // The call takes any text too (SQL's md5('hello')): only an argument
  // that looks like a chosen password or a drawn key counts.
  bool shaped = false;
  // The argument is "user:password", as basic authentication encodes it:
  // the part after the first colon is the secret.
  bool user_first = false;
};
const std::vector<SigningCall>& SigningCalls();

// Whether `words` (one mnemonic, words apart by blanks) are 12 to 24 words
// of the BIP39 English list whose checksum holds.
bool Bip39Valid(std::string_view words);
std::string_view Bip39EnglishWords();  // The embedded list, one word a line.

// The detector of command arguments, credential layouts, signing calls and
// wallet keys.
std::shared_ptr<const Detector> NewStructureDetector();

// --- Personal data after a naming word ---------------------------------------

struct NamedIdentityEntry {
  std::string_view id;
  std::string_view entity_type;         // The type enabled by policy and shown in markers.
  std::vector<std::string_view> words;  // Naming words, lower case (any language).
  std::string_view shape;               // RE2, matched at a word's start.
  bool (*validate)(std::string_view) = nullptr;
  std::vector<StructureExample> examples;
  // The marker of a finding when another detector reports the same data
  // under a name of its own ("phoneNumber"); empty: the entity type.
  std::string_view marker = {};
};

const std::vector<NamedIdentityEntry>& NamedIdentities();

// The entity types the detector below can report.
std::vector<std::string_view> NamedIdentityTypes();

// Identity numbers after a naming word (of the entries whose type is
// enabled), and e-mail addresses with a quoted local part or a domain
// beyond ASCII (when EMAIL_ADDRESS is). Null when none is enabled.
std::shared_ptr<const Detector> NewNamedIdentityDetector(
    const std::vector<std::string>& enabled_entity_types);

// Check digits of the identity numbers above (separators ignored).
bool ChinaResidentIdValid(std::string_view s);
bool MexicoCurpValid(std::string_view s);
bool NetherlandsBsnValid(std::string_view s);
bool NorwayFodselsnummerValid(std::string_view s);
bool FranceNirValid(std::string_view s);
bool BrazilCpfValid(std::string_view s);
bool BrazilCnpjValid(std::string_view s);
bool GermanySteuerIdValid(std::string_view s);
bool JapanMyNumberValid(std::string_view s);
bool UkDrivingLicenceValid(std::string_view s);

}  // namespace tolvin::redact
