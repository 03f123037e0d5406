// What the program knows of some secret rules' matches beyond their
// expression: a rule that finds a value by the name before it (password=,
// "token": ...) cannot tell by its expression alone whether the value is a
// literal or a reference, a generated token or a word, so a check reads each
// match before it counts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvin::redact {

// A check of one match: `match` is the whole match, [begin, end) the secret
// within it, `before` the few bytes of its line before it. Returns whether
// the secret is one; may narrow [begin, end).
using RuleCheck = bool (*)(std::string_view match, std::size_t& begin, std::size_t& end,
                           std::string_view before);

// The check of the rule `id`, or nullptr when its matches all count.
RuleCheck CheckForRule(std::string_view id);

// Whether `v` is a UUID in its 8-4-4-4-12 form of hexadecimal digits.
bool IsUuid(std::string_view v);

// Whether `value` looks generated (a key, a token, a digest) rather than
// written by a person or a program: words, names, paths, numbers, dates,
// versions and references are not.
bool LooksGenerated(std::string_view value);

// How many of the letters of `run` (letters and digits) belong to words, as
// a name of code is made of them: a capital or none, then small letters
// that hold a vowel and no cluster of consonants a word never has
// ("getUserByIdV3Async", "kCFStreamErrorDomainSSL" are mostly words). In a
// draw of letters the words that fall out by chance are short and few
// ("Kap" in "JauPVsxIKTCpKapLBkqQ"); a word of two small letters ("Key",
// "to") counts half, as chance gives many. Capitals just before a word
// count as its acronym when the word holds `acronym_word` small letters or
// more.
std::size_t LettersInWords(std::string_view run, std::size_t acronym_word = 3);

// Whether `c` is a vowel or "y", of either case: what LettersInWords takes
// to make a word speakable. A byte test, as it runs on every letter of the
// runs the detectors judge.
constexpr bool VowelOrY(char c) {
  const char f = static_cast<char>(c | 0x20);
  return f == 'a' || f == 'e' || f == 'i' || f == 'o' || f == 'u' || f == 'y';
}

// How often the case of `run` (letters alone) changes as no name in camel
// or Pascal case changes it: a name opens each word with one capital and
// runs on in small letters that hold a vowel ("isSafeToMoveBackwards"),
// with an acronym or two among them ("XMLHttpRequest", "LLVMBuildCall").
// Counted are the capitals a word does not open (an acronym, two capitals
// side by side, a capital at the end), a capital followed by a single
// small letter, and a capital followed by small letters with no vowel. A
// draw of both cases at random gives about one such mark in three letters
// ("DIfgMeqDYsEnfiNugdeg" gives four), a name one or none in twenty.
std::size_t CaseShapeMarks(std::string_view run);

// Whether `run` (letters alone, both cases) is shaped as a name of words is:
// no mark at all, or a single one among long runs of small letters. A draw
// of twenty letters is so one time in three hundred.
bool ShapedAsCamelName(std::string_view run);

// Whether `value` is digits alone drawn as a token (a bot's or an app's
// token, a key some services issue as a number): ten to sixty-four digits,
// four of them different, no six alike or counting ("000000", "123456"),
// and no time of these years. Only a name that says it holds a token or a
// key makes such a number one.
bool DrawnDigits(std::string_view value);

// Whether `value`, the value of a name that says it is a password, is a
// literal password rather than a reference to one (a variable, a template,
// code) or a placeholder. `quoted`: it stood in quotes.
bool LiteralPassword(std::string_view value, bool quoted);

// Whether the name that begins at text[at] is an ARN's resource type
// ("arn:aws:secretsmanager:us-west-2:123456789012:secret:prod/db"): what
// follows its colon is the resource's name, not a value.
bool ArnResourceTypeAt(std::string_view text, std::size_t at);

// Whether `value`, the value of a name that says it holds a token or a key,
// is a password a person chose and put there instead: letters of both
// cases, digits and a symbol, with a piece that runs letters into digits
// ("Maple2024.harbor"), and no reference, code or version.
bool ChosenPassword(std::string_view value, bool quoted);

// What a name says its value holds: a password (a literal, whatever it
// holds), a token (only when it looks generated) or nothing. The one
// lexicon of credential names, shared by every syntax a value is read in:
// "DB_PASSWORD", "clientSecret", "SessionToken", "ldap_default_authtok",
// "x-api-key". Words that merely end like one (bypass, monkey) and keys and
// tokens that are no credentials (a primary key, a page token) say nothing.
enum class CredentialName { kNone, kPassword, kToken };
CredentialName KindOfCredentialName(std::string_view name);

// Whether `name` is the shell's working directory's ("pwd", "OLDPWD",
// "env.pwd"), which names a credential only as a password's abbreviation.
bool IsWorkingDirectoryName(std::string_view name);

// Whether `name`, after the text `before` it, is a test runner's verdict
// ("--- PASS: TestStore_Put (0.03s)", as go test prints one, indented for
// a subtest): it names a test, not a password.
bool IsTestVerdict(std::string_view before, std::string_view name);

// Whether `v` is the name of a PowerShell cmdlet: an approved verb, "-"
// and a noun in Pascal case ("ConvertTo-SecureString", "Read-Host").
bool PowerShellCmdlet(std::string_view v);

// Whether `before`, the text before a name, ends in a PowerShell
// variable's sigil ("$" of "$pw", "$env:" of "$env:API_TOKEN").
bool PowerShellSigilBefore(std::string_view before);

// %XX escapes decoded; "+" stays, and so does an escape of a control byte.
std::string PercentDecoded(std::string_view value);

}  // namespace tolvin::redact
