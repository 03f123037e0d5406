// Kinds of the corpus kept in files of their own: each draws what it
// needs from the generator's seeded sequence, so the corpus stays one
// sequence per seed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvin::scrubcorpus {

// The generator's next 64 random bits.
using Draw = std::function<std::uint64_t()>;

// Draws from the generator's sequence that every kinds file makes: a number
// below `n`, text of `n` characters of a set.
// The alphabets tokens are drawn from.
inline constexpr std::string_view kDrawAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view kDrawBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kDrawUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

class Drawn {
 public:
  explicit Drawn(const Draw& draw) : draw_(draw) {}
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(draw_() % n); }
  std::string From(std::string_view set, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += set[Below(set.size())];
    return out;
  }
  std::string Alnum(std::size_t n) { return From(kDrawAlnum, n); }
  std::string Hex(std::size_t n) { return From("0123456789abcdef", n); }
  std::string Digits(std::size_t n) { return From("0123456789", n); }
  std::string One(std::initializer_list<std::string_view> v) {
    return std::string(*(v.begin() + Below(v.size())));
  }
  // A password as a person or a manager picks one: never a word alone.
  // `symbols`: those the place it stands in allows unescaped.
  std::string Password(std::string_view symbols = "!#%^*_-+=.~") {
    return From("ABCDEFGHJKLMNPQRSTUVWXYZ", 1) + From("abcdefghijkmnpqrstuvwxyz", 3 + Below(4)) +
           Digits(2 + Below(3)) + From(symbols, 1 + Below(2)) + Alnum(2 + Below(6));
  }

  // A server and a service account, as command lines name them.
  std::string ServerHost() {
    return One({"db", "cache", "mq", "ldap", "bastion"}) + Digits(1 + Below(2)) + "." +
           One({"internal", "prod.local", "corp.example.com"});
  }
  std::string ServiceUser() {
    return One({"svc_", "ci-", "ops", "deploy"}) + From("abcdefghkmnpqrstuvwxyz", 3);
  }

 private:
  const Draw& draw_;
};

// Standard base64 of `raw`, with its padding, for kinds that write encoded
// credentials (basic auth, registry auth, Kubernetes Secret data).
inline std::string Base64Of(std::string_view raw) {
  constexpr std::string_view kDigits = kDrawBase64;
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < raw.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(raw[i]) << 16) |
                       (static_cast<unsigned char>(raw[i + 1]) << 8) |
                       static_cast<unsigned char>(raw[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  const std::size_t left = raw.size() - i;
  if (left > 0) {
    unsigned v = static_cast<unsigned char>(raw[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(raw[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += left == 2 ? std::string{kDigits[(v >> 6) & 63], '='} : std::string("==");
  }
  return out;
}

// A secret written whole where it stands (`text`) and the part of it that
// must not show (`secret`).
struct WrittenSecret {
  std::string text, secret;
};

struct ExtraSecretKind {
  std::string id;
  std::function<WrittenSecret(const Draw&)> make;
};

// Ordinary developer content: one line (or a few) that must arrive whole.
struct ExtraDevKind {
  std::string kind;
  std::function<std::string(const Draw&)> make;
};

// Secrets found by their name in every syntax, split across lines, stated
// in prose in other languages, and random tokens of any length.
const std::vector<ExtraSecretKind>& GenericSecretKinds();
// Public material and names of systems that look random and are no secret.
const std::vector<ExtraDevKind>& GenericDevKinds();

// Kinds written from the formats' own documentation (kinds_formats.cpp):
// provider tokens, connection strings, credential files and command lines;
// identity numbers after naming words in several languages (a personal
// kind's `secret` is the value that must not show); and the digests, ids
// and encoded public data of ordinary tool output.
const std::vector<ExtraSecretKind>& FormatSecretKinds();
const std::vector<ExtraSecretKind>& FormatPersonalKinds();
const std::vector<ExtraDevKind>& FormatDevKinds();

// Personal data written from the formats' public descriptions
// (kinds_pii.cpp): e-mail addresses in every form people use, phone numbers
// in many countries' layouts, cards and IBANs in every grouping, national
// identity numbers with their real check digits, passports, licences and
// dates of birth after naming words in many languages.
const std::vector<ExtraSecretKind>& PiiPersonalKinds();

// Personal data in the layouts people write without a country code or a
// standard's punctuation (kinds_pii4.cpp): national phone layouts after the
// words for a phone, Social Security shorthands, Korean resident numbers of
// both eras, passports' machine-readable zones, licences by state and
// country, e-mail addresses in headers, links and the "[at]" spelling, and
// dates of birth in many languages.
const std::vector<ExtraSecretKind>& Pii4PersonalKinds();

// Personal data in the layouts of the countries and spellings the kinds
// above leave out (kinds_pii5.cpp): phone numbers of many more countries
// with extensions, e-mail addresses with blanks, words, full-width forms,
// escapes and git's output, cards as JSON numbers and dotted, IBANs of more
// countries and national identity numbers with their check digits in forms,
// JSON, CSV, YAML, shell lines and HTML inputs.
const std::vector<ExtraSecretKind>& Pii5PersonalKinds();

// Personal data in the containers a session carries it in (kinds_pii6.cpp):
// vCards, calendar invitations, LDIF, mail headers, git's log and package
// manifests, server and authentication logs, WHOIS records, SQL, CSV, TSV,
// YAML and TOML exports and fixtures, HTML forms and telephone URIs, with
// numbers dotted, slashed and with extensions as the faker libraries write
// them.
const std::vector<ExtraSecretKind>& Pii6PersonalKinds();

// Secrets in syntaxes, command lines, files, token shapes and languages the
// kinds above leave out (kinds_more.cpp).
const std::vector<ExtraSecretKind>& MoreSecretKinds();

// Secrets in block scalars, joined arrays, scripted answers, prose, SQL and
// password files, the command lines of archive, backup, database and cloud
// tools, package and mobile build credential files, and the setters and
// operators of many languages (kinds_sec4.cpp).
const std::vector<ExtraSecretKind>& Sec4SecretKinds();

// Secrets inside the wrappings real output puts around a credential line
// (kinds_wrap.cpp): colours, line numbers, diffs, tables, entities,
// percent-encoding, JSON in JSON, base64 files, shell quoting and traces,
// process listings, values as languages print them, logs and HTTP dumps,
// and the blanks, line ends and punctuation around a value.
const std::vector<ExtraSecretKind>& WrapSecretKinds();

// Secrets in places the kinds above leave out (kinds_sec5.cpp): values of
// hosts and accounts inside credential-named objects and sections, percent
// literals and long strings, chat and mail clients, PINs and one-time
// seeds, values split by a properties file's continuation, configuration
// languages, the setters of many languages, shells and Windows, container
// and unit files, client flags, CI files, URL queries, cookies, protocol
// transcripts, tool dotfiles and providers' prefixed keys.
const std::vector<ExtraSecretKind>& Sec5SecretKinds();

// Secrets where the kinds above do not look (kinds_sec6.cpp): what cloud
// and platform command lines print about credentials, less common
// databases, brokers and file shares, stack traces, errors and printed
// objects, Secrets' stringData, container environments, SQL users of many
// dialects, key material, heredocs, here-strings, triple and raw quoting,
// and providers' prefixed keys.
const std::vector<ExtraSecretKind>& Sec6SecretKinds();

// Secrets in source code, encodings and prose (kinds_sec8.cpp): SDK
// clients constructed in many languages, defaults of configuration lookups
// and annotations, fixtures and mocks, notebooks, container, CI, make and
// just files, shell histories, SQL dumps, printed configuration objects,
// escaped, encoded and continued values, requests and subprocesses in code,
// Android builds, comments, chat in many languages (the value before or
// after its word), and providers' prefixed keys.
const std::vector<ExtraSecretKind>& Sec8SecretKinds();

// Secrets in configuration and credential files, command lines and tool
// output the kinds above leave out (kinds_sec7.cpp): package registries'
// credential files and logins, CI variables and credential stores,
// application frameworks' settings, network and system services' secrets,
// database clients with glued flags and servers' user files, brokers',
// monitoring and web servers' configuration, and what secret stores, cloud
// command lines, password managers and first runs of services print.
const std::vector<ExtraSecretKind>& Sec7SecretKinds();

// Provider credentials in the layouts their issuers document (kinds_sec9.cpp),
// in an environment file, a header, a login, a URL's query, a JSON config
// and a line of their own, most under a name that says nothing of a secret.
const std::vector<ExtraSecretKind>& Sec9SecretKinds();

// Short keys with no name before them (kinds_sec11.cpp): tokens of twenty
// to thirty-two letters and digits, or letters alone, pasted alone, into a
// table's cell or a sentence, and keys of documented layouts whose draw
// may read as words; and the short names and ids written in the same
// places, which must arrive whole.
const std::vector<ExtraSecretKind>& Sec11SecretKinds();
const std::vector<ExtraDevKind>& Dev11Kinds();

// Credentials in the commands, configuration files and tool output the
// kinds above leave out (kinds_sec12.cpp): Bundler's gem server accounts,
// password files shown whole, the user files of rsync, Exim and davfs2,
// what terraform, cloud command lines, key generators and servers' first
// starts print, object storage, broker, database and service-discovery
// clients, monitoring and identity servers' configuration, infrastructure
// variables, mounted file shares, cloud command lines' files and answers,
// and signed URLs.
const std::vector<ExtraSecretKind>& Sec12SecretKinds();

// Values after a credential's name that readers cut short or refuse
// (kinds_sec14.cpp): passphrases of words bare on a configuration line,
// msmtp's account blocks, tokens drawn with punctuation, and generated
// passwords printed with a leading dash.
const std::vector<ExtraSecretKind>& Sec14SecretKinds();

// Documents held in values and read by their own type (kinds_sec15.cpp):
// fastlane's session cookies, a Kubernetes Secret's data, credential
// sections in a quoted value, passphrases with code's keywords, and a
// browser's exported cookies.
const std::vector<ExtraSecretKind>& Sec15SecretKinds();

// Credentials in the layouts their issuers and tools document that the
// kinds above leave out (kinds_sec16.cpp): keys by their issuers' prefixes,
// node providers' endpoints, Teams webhooks on their current host, names
// that say "token" in a tool's own word, appliances' and network devices'
// keys, command lines of publishers and appliances, services' own
// Authorization schemes, Lightning macaroons, Windows account hashes,
// two-factor recovery codes and a CLI's box table of a new key.
const std::vector<ExtraSecretKind>& Sec16SecretKinds();

// Credentials in the wrappings tools and encoders put around a line
// (kinds_sec17.cpp): a search tool's path and line number, a diff hunk's
// marks, JSON's \u escapes of punctuation, a quote inside a single-quoted
// shell word, PowerShell's backtick before a quote, and the line a
// command's quoted argument writes.
const std::vector<ExtraSecretKind>& Sec17SecretKinds();

// Commands in syntaxes other than a shell's line (kinds_sec18.cpp): XML
// build and CI files' attributes, element text and CDATA, forms' and
// queries' encoded values, container command lists, exec forms and
// argument arrays, joined string literals, commands quoted to a remote
// shell or fed to one on a here-document, and the bodies of encrypted
// files; and the same syntaxes without a secret, which arrive whole.
const std::vector<ExtraSecretKind>& Sec18SecretKinds();
const std::vector<ExtraDevKind>& Dev18Kinds();
// Keys without their issuer's prefix (kinds_sec19.cpp): hexadecimal,
// letters and digits of a fixed length, UUIDs and digits alone, in a
// header, an environment variable, a configuration key, a flag or a
// query that names them; and developer content of the same shapes as ids,
// digests and numbers.
const std::vector<ExtraSecretKind>& Sec19SecretKinds();
const std::vector<ExtraDevKind>& Dev19Kinds();
// Credentials in build, deploy and service configuration (kinds_rec1.cpp):
// LDAP bind directives, a unit's own credential, build tools' credentials
// calls, CI and package clients' logins, Erlang cookies, numbered names and
// YAML anchors; and the same places holding references and prompts.
const std::vector<ExtraSecretKind>& Rec1SecretKinds();
const std::vector<ExtraDevKind>& Rec1DevKinds();

// Passwords in database statements and code at places of their own.
const std::vector<ExtraSecretKind>& Rec2SecretKinds();
const std::vector<ExtraDevKind>& Rec2DevKinds();

// What cloud command lines, secret stores, infrastructure tools and API
// clients print or keep (kinds_rec3.cpp): stack parameters and options as
// key and value members, values their object marks secret, API clients'
// auth lists and archived headers, Basic credentials in the clear, prompts'
// echoed answers, a vault's writes, a plan's changed password and a
// variable marked sensitive; and the same places holding none.
const std::vector<ExtraSecretKind>& Rec3SecretKinds();
const std::vector<ExtraDevKind>& Rec3DevKinds();
// Credentials told by how they were drawn or where a tool puts them
// (kinds_rec4.cpp): letters alone, "()" in a punctuated token, variables
// marked secret, isync's blocks, procedures' named arguments, word lists
// and the account tools' "-p"; and the same places holding none.
const std::vector<ExtraSecretKind>& Rec4SecretKinds();
const std::vector<ExtraDevKind>& Rec4DevKinds();
// Credentials in code given to clients, in dumps, histories and chat
// (kinds_rec5.cpp), and the same places holding none.
const std::vector<ExtraSecretKind>& Rec5SecretKinds();
const std::vector<ExtraDevKind>& Rec5DevKinds();

// Developer content as the tools print it (kinds_dev.cpp): version
// control, containers, cloud command lines, lockfiles, build and test
// output, backtraces, system listings, ids of logs and traces, web assets,
// and public keys, signatures and checksums.
const std::vector<ExtraDevKind>& DevToolKinds();

// More developer content (kinds_dev4.cpp): ids that cloud command lines
// return, what databases and brokers print about themselves, more lockfiles
// and checksums, CI logs, profiler and crash output, web headers and assets,
// editor state, and prose that quotes code.
const std::vector<ExtraDevKind>& Dev4Kinds();

// Developer content dense in ids, digests and keys that are public by
// design (kinds_dev5.cpp): cloud resource ids and ARNs, CI runs and jobs,
// package integrity hashes, container digests, trace and span ids, error
// trackers' events, payment objects, project numbers and OAuth client ids,
// signed tokens' headers, public keys and fingerprints, commit and tree
// hashes, infrastructure state serials, Kubernetes uids and versions.
const std::vector<ExtraDevKind>& Dev5Kinds();

// Developer content as tools document their output (kinds_dev6.cpp):
// Kubernetes objects with their template hashes, container listings, git's
// histories, dependency trees, web builds' chunk hashes and build ids,
// Apple and Android builds, infrastructure plans, trace and request ids,
// system listings, timestamps and durations in many formats, versions,
// book and product numbers, measurements and colours.
const std::vector<ExtraDevKind>& Dev6Kinds();

// Developer content from the output of systems and debugging tools
// (kinds_dev7.cpp): brokers' and search clusters' node ids and shard
// tables, metrics exposition and queries, span dumps, dashboards and
// infrastructure state, build and package tools' digests and checksums,
// thread dumps, panics, backtraces, debugger, profiler and tracer output,
// disk, device and processor listings, certificates and key fingerprints,
// minified and encoded web assets, compiler output and text in many
// languages and scripts.
const std::vector<ExtraDevKind>& Dev7Kinds();

}  // namespace tolvin::scrubcorpus
