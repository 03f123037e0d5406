// The scrubber's detectors and their assembly into the daemon's Scrubber.
//
//   unwrapped      "unwrapped"            1,050,000  the secret detectors, wrappings off
//   secret rules   "betterleaks-secrets"  1,000,000  the embedded corpus and overlay
//   structure      "structure"            900,000    commands, layouts, wallets (structure.h)
//   custom         "custom:<name>"        500,000 - i (the i-th custom pattern)
//   named values   "namedValue"           400,000    values judged by their name (named.h)
//   public guard   "publicMaterial"       150,000    keeps public material (named.h)
//   entropy        "entropy"              100,000    random-looking tokens
//   UUID guard     "uuidGuard"            1,150      keeps a value that is one UUID
//   named ids      "namedIdentity"        1,105      identity numbers after a naming word
//   folded         "foldedSeparators"     1,103      the two above over Unicode blanks and dashes
//   entities       e.g. "email"           1,020..1,100  personal and financial ids
//
// All detectors are immutable and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "scrub/redact/notice.h"
#include "scrub/redact/redact.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace tolvin::redact {

struct MatchReach;

inline constexpr std::int64_t kSecretsPriority = 1000000;
inline constexpr std::int64_t kCustomBasePriority = 500000;
inline constexpr std::int64_t kEntropyPriority = 100000;
inline constexpr std::int64_t kUuidGuardPriority = 1150;

// --- Secret rules -----------------------------------------------------------

// The embedded rule files: the betterleaks corpus (as published) and the
// program's overlay. The corpus's licence is in notice.h.
std::string_view BetterleaksCorpus();
std::string_view RuleOverlay();

// The secret-rule detector over the two embedded rule files. The rules are
// compiled once per process and shared by every detector built afterwards.
Result<std::shared_ptr<const Detector>> NewSecretsDetector();

// As NewSecretsDetector over the given files (labels for errors: "betterleaks
// corpus", "tolvin overlay"), compiled afresh. Errors: "redact: parse %s:
// ...", "redact: rule %q regex is not RE2-compilable: ...", "redact:
// duplicate rule id %q in corpus", "redact: the rule corpora produced no
// compilable rules".
Result<std::shared_ptr<const Detector>> NewSecretsDetectorFrom(std::string_view corpus,
                                                               std::string_view overlay);

// --- Entropy ----------------------------------------------------------------

std::shared_ptr<const Detector> NewEntropyDetector(std::int64_t priority = kEntropyPriority);

// Shannon entropy in bits per byte; 0 for "".
double ShannonEntropy(std::string_view s);

// The value of a digit of base64, standard or URL-safe, or -1.
constexpr int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The bytes that base64 `run` begins with, decoded into `out` up to its
// size; how many, stopping at the first byte of `run` that is no digit.
std::size_t DecodeBase64Head(std::string_view run, std::span<unsigned char> out);

// A token is letters, digits and these: base64's, URL-safe base64's and
// the usual separators of generated keys.
inline constexpr std::string_view kTokenSymbols = "+/=_-";

// Whether a byte may be part of a token, by its value.
inline constexpr std::array<bool, 256> kTokenByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        kTokenSymbols.find(static_cast<char>(c)) != std::string_view::npos;
  }
  return t;
}();

// --- Entities ---------------------------------------------------------------

using Validator = bool (*)(std::string_view);

struct EntitySpec {
  std::string_view name;
  std::string_view entity_type;
  std::int64_t priority = 0;
  std::string_view source;
  std::string_view marker = {};  // Empty: the name.
  bool case_sensitive = false;
  Validator validate = nullptr;
  std::vector<std::string_view> context = {};
  std::int64_t context_window = 0;  // 0: 40 bytes.
  // Found only where it stands alone: a match that a longer identifier
  // holds (a UUID, a hex run, a version, a date or time, a word of a path
  // segment) is none. For numbers that such identifiers hold by chance.
  bool standalone = false;
  // A match glued by "-" to a word before it ("aeson-2.2.1.0",
  // "python-3.12.1.0") is that word's version, as packages and archives
  // are named. For dotted numbers that versions are written as too.
  bool versions_after_names = false;
  // Words of which one must stand near a match written as bare digits (no
  // separator), or in its field name: a check digit alone lets one number
  // in ten or eleven through, and order numbers, times and ids are bare
  // digits. None: bare digits need no word.
  std::vector<std::string_view> bare_context = {};
  // Bare matches of at least this many digits need no word (0: all need
  // one), for identifiers whose long form carries more checks.
  std::size_t bare_context_below = 0;
};

// Whether the digits text[begin, end) are part of an identifier that is no
// personal data: an ARN, a URL's path or query, a value named an id
// ("order_id=", "\"id\": ", "userId:"), an issue number after "#".
//
// `memo`, when given, keeps where the token before a match of one text
// begins (and its first "/") for the next match on in the same token, so
// many matches in one long token read it once.
struct TokenHeadMemo {
  bool set = false;
  std::size_t start = 0, to = 0;
  std::size_t slash = std::string_view::npos;
};
bool InsideKnownIdentifier(std::string_view text, std::size_t begin, std::size_t end,
                           TokenHeadMemo* memo = nullptr);

// Whether the value at text[begin, end) is one a tool generates, told by
// the name a tool's output gives it ("pod-template-hash: ...", codesign's
// "TeamIdentifier=...", "\"buildId\": ...") or by the directory a build
// tool names after it ("/_next/static/<build id>/"). No identity number is
// printed under such a name or in such a place.
bool NamedAsGeneratedValue(std::string_view text, std::size_t begin, std::size_t end);

// Whether text[begin] opens the arguments of a CSS colour function
// ("rgb(100 120 130 / 0.5)"): channels of a colour, not an identity number.
bool InColourFunction(std::string_view text, std::size_t begin);

// Whether text[begin, end) is part of a longer identifier: a letter or digit
// touches it, a "-", "_" or "." joins it to one, a ":" or "/" joins it to a
// digit (a time, a date), or, when it is digits and dots only, it follows
// "=", "@", "^", "~", "<" or ">" or is followed by "+" (a version). Otherwise
// a "/" or a blank ends an identifier, so a number that is a whole path
// segment stands alone.
//
// `memo`, when given, keeps the run of base64 bytes read around a match of
// one text for the next match of the same text inside that run, so that
// many matches in one long run read it once.
struct Base64RunMemo {
  bool set = false;
  std::size_t lo = 0, hi = 0;
  bool marked = false;  // The run ends in "=" or holds a "+".
};
bool InsideLongerIdentifier(std::string_view text, std::size_t begin, std::size_t end,
                            Base64RunMemo* memo = nullptr);

// The e-mail expression of the default specifications, as compiled.
inline constexpr std::string_view kEmailPattern =
    R"((?i)[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})";

// The successive matches ([begin, end) offsets) of `re`, which must be
// kEmailPattern, in `text`, as ForEachMatch(re, ...) gives them: each "@"
// read where it stands, with RE2 searching only where a byte outside ASCII
// could make a character the expression folds to a letter.
std::vector<std::pair<std::size_t, std::size_t>> FindEmails(const re2::RE2& re,
                                                            std::string_view text);

// The fewest ASCII digits every match of `pattern` holds (a number no
// larger than that), read over the syntax of entity expressions: groups,
// alternations, classes, escapes and counted repetitions; none for other
// syntax.
std::optional<std::size_t> FewestDigitsOf(std::string_view pattern);

// Where the matches of the entity expression `pattern` (as compiled) can
// lie, for a search of only those stretches of a text (ForEachMatch): around
// the one byte every match holds or around the runs of digits it holds
// where few texts hold as many; none when no part of a text can be passed
// over.
std::optional<MatchReach> EntityReachOf(std::string_view pattern);

// The 34 specifications in their fixed order.
const std::vector<EntitySpec>& DefaultEntitySpecs();

// Errors: "redact: entity %q source not RE2-compilable: ...", "redact: entity
// %q context not RE2-compilable: ...".
Result<std::vector<std::shared_ptr<const Detector>>> CompileEntitySpecs(
    const std::vector<EntitySpec>& specs);

std::shared_ptr<const Detector> NewUuidGuardDetector();

// Personal data written with the blanks, dashes and full-width characters
// of word processors, web pages and East Asian input ("+44\u00a020\u00a07946
// 0958", "415\u2013555\u20130134", full-width digits): `inner` (entity and
// named detectors) search the text with those folded to ASCII, and only
// findings that hold one are reported, at their place in the text. None
// when `inner` is empty.
inline constexpr std::int64_t kFoldedPriority = 1103;
std::shared_ptr<const Detector> NewFoldedDetector(
    std::vector<std::shared_ptr<const Detector>> inner);

// "customer_ssnNumber" -> "customer ssn Number".
std::string SplitIdentifierWords(std::string_view text);

// --- Wrappings ---------------------------------------------------------------

// A text as it reads with the wrappings of real output taken off: terminal
// control sequences and line-number prefixes dropped, HTML and XML
// character references, percent escapes of punctuation and the quotes and
// colons of word processors and East Asian input read as their ASCII
// bytes, NUL separators (/proc/<pid>/cmdline) as blanks, emphasis around a
// name's colon dropped, a two-cell table row read as a name and its value,
// and an array of string literals that names a tool read as its command
// line.
struct UnwrappedView {
  std::string text;
  // Where each byte of `text` begins in the text as written (one more at
  // the end: the written text's size), and how many bytes it stands for.
  std::vector<std::uint32_t> begin;
  std::vector<std::uint8_t> width;
  // The bytes of `text`, ascending, that differ from what stands there or
  // follow what was dropped.
  std::vector<std::uint32_t> changes;
};

// Fills `view` and says whether anything was taken off; a text with no
// wrapping costs one scan and leaves `view` empty.
bool UnwrapView(std::string_view text, UnwrappedView& view);

// The secrets `inner` (the secret detectors) find in a text's unwrapped
// view near what was taken off, at their place in the text as written: a
// name and its value apart by colours, entities or escapes are found as
// though written plainly. What a guard of `inner` keeps no lower detector
// of it takes. None when `inner` is empty.
inline constexpr std::int64_t kUnwrappedPriority = 1050000;
std::shared_ptr<const Detector> NewUnwrappedDetector(
    std::vector<std::shared_ptr<const Detector>> inner);

// --- Custom patterns and assembly ------------------------------------------

struct CustomRule {
  std::string name;
  std::string pattern;
};

// Screening of an organisation's pattern before it is compiled: empty, longer
// than 512 bytes, more than 50 quantifier characters, or a nested unbounded
// quantifier.
bool ValidateCustomPattern(std::string_view pattern);
bool HasNestedUnboundedQuantifier(std::string_view pattern);

// The accepted custom detectors; the rule at index i gets priority
// 500,000 - i, and rejected indexes are not reused.
std::vector<std::shared_ptr<const Detector>> CompileCustomDetectors(
    const std::vector<CustomRule>& rules);

// The daemon's scrubber: secret rules, named values, entropy, the public
// material guard, UUID guard, structure, the entity
// detectors of the enabled types (names trimmed and upper-cased), the
// first six again over unwrapped text, then the custom detectors. Errors: "redact: pii detectors:
// ...", "redact: secrets detector: ...", and the duplicate-priority error.
Result<std::shared_ptr<const Scrubber>> NewScrubberFromRules(
    const std::vector<std::string>& enabled_entity_types, const std::vector<CustomRule>& custom);

}  // namespace tolvin::redact
