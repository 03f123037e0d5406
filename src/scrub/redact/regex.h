// Successive non-overlapping matches of an RE2 expression, with the rules
// the detectors' patterns were written for: leftmost-first matches from left
// to right; after a match the search resumes at its end; an empty match
// right where the previous match ended is skipped; after an empty match the
// search moves on by one UTF-8 character (one byte when the bytes there are
// not well-formed UTF-8). Text before the search position stays visible as
// context for \b and ^.
#pragma once

#include <re2/re2.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvin::redact {

// One capture group of a match: [begin, end) byte offsets, or -1 when the
// group took no part in the match. Group 0 is the whole match.
struct Span {
  std::ptrdiff_t begin = -1;
  std::ptrdiff_t end = -1;
  bool participated() const { return begin >= 0; }
};

// What every match of an expression holds and how long it can be, so that a
// search need only read the stretches of a text around the byte a match
// needs: every match holds `required` (or, when `literals` are given, one
// of them, in either case with `ignore_case`, counted at its first byte) and
// spans at most `max_bytes`, so it lies within max_bytes - 1 bytes of each
// such byte it holds.
struct MatchReach {
  unsigned char required = 0;
  std::size_t max_bytes = 0;
  std::vector<std::string> literals;
  bool ignore_case = false;
  // The first bytes of the literals in either case, and how many differ;
  // the first kFirstListed of them also listed, for a scan that tests
  // several bytes at a time.
  static constexpr std::size_t kFirstListed = 8;
  std::array<bool, 256> first{};
  std::size_t first_bytes = 0;
  std::array<unsigned char, kFirstListed> first_list{};
  // Instead of `required`, when not 0: every match holds `run_length`
  // bytes in a row, each one of `run_bytes` (the digits of an account
  // number); it lies within max_bytes - 1 bytes of the last byte of each
  // such run it holds.
  std::size_t run_length = 0;
  std::array<bool, 256> run_bytes{};
  // Bytes of `run_bytes` every match holds in all (at least run_length):
  // a stretch with fewer holds no match and is not searched.
  std::size_t run_bytes_held = 0;
};

// The reach of `pattern` (from RequiredBytes and MaxMatchBytes), or none
// when either is unknown or when a match may hold any of several bytes
// instead of one: those are letters, digits or the punctuation of
// assignments, close together in most texts, and finding the stretches
// would cost more than the search they save.
std::optional<MatchReach> MatchReachOf(std::string_view pattern);

// The reach of `pattern` from the strings one of which every match holds
// (RequiredLiterals, each of two bytes or more, such as a token's prefix
// "BSA" or an access key's "AKIA", "ASIA"...) and MaxMatchBytes; none when
// either is unknown.
std::optional<MatchReach> LiteralReachOf(std::string_view pattern);

// The reach of `pattern` by the longest run its matches hold (RequiredRuns)
// of at least `shortest` bytes, each one of `within`, or none. For
// expressions such as "\b\d{8,17}\b", whose runs of digits are rare in
// most texts even though digits are not.
std::optional<MatchReach> RunReachOf(std::string_view pattern, std::size_t shortest,
                                     std::string_view within);

// The stretch of a text a search with a MatchReach is in: the union of the
// ranges within max_bytes - 1 bytes of each required byte, split where
// ranges neither overlap nor touch. Every match lies wholly in one
// stretch (in the range of any required byte it holds).
struct MatchStretch {
  std::size_t lo = 0, hi = 0;  // [lo, hi); empty before the first search.
};

// As re.Match(text, pos, text.size(), UNANCHORED, sub, n), searching only
// the stretches around the byte `reach` requires, with the whole text as
// context for \b, ^ and $. A stretch holds every match that begins in it,
// so the first stretch at or after `pos` that holds a match holds the one a
// search of the whole rest of the text finds first, and the search finds
// it there. `stretch` carries the stretch from one call to the next, with
// `pos` not decreasing: each byte is looked at once. Where required bytes
// lie close together for long, the stretch is the rest of the text, and the
// search the plain one.
bool NextMatchWithin(const RE2& re, std::string_view text, std::size_t pos, const MatchReach& reach,
                     MatchStretch& stretch, re2::StringPiece* sub, int n);

// A screen for an expression with no bound on its matches' length: the
// expression from a part of its top-level concatenation made of known
// strings on (with its leading flags), and the most bytes the parts before
// that can take (`lead`; SIZE_MAX: no bound). Every match of the expression
// holds a match of the screen, beginning at most `lead` bytes after its own
// start; where the screen, which starts with those strings, finds none, the
// expression finds none either.
struct MatchScreen {
  std::string pattern;
  std::size_t lead = static_cast<std::size_t>(-1);
};

// A compiled MatchScreen.
struct ScreenedSearch {
  const RE2* screen = nullptr;
  std::size_t lead = static_cast<std::size_t>(-1);
};

// The screen of `pattern` (a concatenation whose second or later part is a
// known string or a choice of them, such as "\b[a-z]+://..." at "://"), or
// none.
std::optional<MatchScreen> ScreenOf(std::string_view pattern);

// As re.Match(text, pos, text.size(), UNANCHORED, sub, n), with `s` from
// re's ScreenOf: the whole expression is searched only from the screen's
// first match at or after pos, less the lead.
bool NextMatchScreened(const RE2& re, const ScreenedSearch& s, std::string_view text,
                       std::size_t pos, re2::StringPiece* sub, int n);

// As re.Match(text, pos, text.size(), UNANCHORED, sub, n) when every match
// of `re` in `text` lies in one of `ranges` (by ascending start, neither
// overlapping nor touching), searching only those, with the whole text as
// context for \b, ^ and $. A match found in a range is a match of the
// whole text, and the first range at or after `pos` that holds one holds
// the one a search of the rest finds first. `at` carries the range from
// one call to the next, with `pos` not decreasing.
bool NextMatchInRanges(const RE2& re, std::string_view text, std::size_t pos,
                       const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                       std::size_t& at, re2::StringPiece* sub, int n);

// Calls `fn(groups)` for each match (groups.size() == 1 + `captures`, at
// most the expression's capture count) until `fn` returns false or `limit`
// matches were delivered (limit < 0: no limit). With `reach` (the
// expression's MatchReachOf), only the stretches of the text a match can lie
// in are searched; the matches are the same.
// Else with `screen` (from the expression's ScreenOf), the expression is searched only from where
// the screen matches. Else with `ranges` (that hold every match), only those are searched.
template <typename Fn>
void ForEachMatch(const RE2& re, std::string_view text, int captures, long limit, Fn&& fn,
                  const MatchReach* reach = nullptr, const ScreenedSearch* screen = nullptr,
                  const std::vector<std::pair<std::size_t, std::size_t>>* ranges = nullptr);

// For a pattern that begins (after flags such as "(?i)") with one
// character's matcher repeated lazily at most some times, as "[\w.-]{0,50}?"
// before a keyword: the pattern after that repetition, with the same flags;
// none for any other pattern. A match's groups are those of the rest's
// match that begins first in it and ends where it ends, so reading them
// need not carry the repetition through every byte.
std::optional<std::string> AfterLazyPrefix(std::string_view pattern);

// A pattern with its bounded repetitions of one class, such as
// "[\w.=-]{10,150}", left without an upper bound, each in a group of its
// own: a far smaller program, which reads a match's groups without carrying
// a state for every count. Its matches of a given span include the
// pattern's, in the same order of preference, so the one it prefers is the
// pattern's whenever each such group took at most the bound's count of
// bytes (a character takes at least a byte); else nothing is known.
// Bounds under a repeated group are kept (a group holds only its last
// pass).
struct UnboundedPattern {
  std::string pattern;
  std::vector<int> group_of;  // Indexed by the original's group: the same group here.
  std::vector<std::pair<int, std::size_t>> bounds;  // A group here, the most bytes it may take.
};
// None when the pattern has no such repetition, or one under a repeated group.
std::optional<UnboundedPattern> WithoutUpperBounds(std::string_view pattern);

// UnboundedPattern compiled.
struct UnboundedMatcher {
  std::unique_ptr<RE2> re;
  std::vector<int> group_of;
  std::vector<std::pair<int, std::size_t>> bounds;
};
// None when the pattern has no unbounded form or it does not compile with `options`.
std::unique_ptr<const UnboundedMatcher> NewUnboundedMatcher(std::string_view pattern,
                                                            const RE2::Options& options);

// The groups of `whole`'s match text[b, e) (found by a search, so the
// leftmost and first), as re.Match(text, b, e, ANCHOR_BOTH, sub, n) gives
// them: with `rest` (compiled from AfterLazyPrefix of whole's pattern, with
// the same groups) from the first offset at which the rest matches up to e,
// where the bytes before it are ASCII, else from `whole`. With `unbounded`
// (of rest's pattern), the rest's groups are read with it where its bounds
// hold.
bool GroupsOfMatch(const RE2& whole, const RE2* rest, std::string_view text, std::size_t b,
                   std::size_t e, re2::StringPiece* sub, int n,
                   const UnboundedMatcher* unbounded = nullptr);

// A pattern that begins (after flags) with one character's matcher repeated
// lazily from zero times, read apart: its flags, the repeated matcher, the
// most times it may repeat (SIZE_MAX: no bound) and the pattern after it
// (AfterLazyPrefix).
struct LazyPrefix {
  std::string flags;
  std::string matcher;
  std::size_t most = static_cast<std::size_t>(-1);
  std::string rest;
};
std::optional<LazyPrefix> LazyPrefixOf(std::string_view pattern);

// Strings, ASCII letters in lower case, one of which begins every match of
// `pattern` in a text that holds neither the Kelvin sign nor the long s
// (the only characters outside ASCII that fold to ASCII letters), compared
// without the case of ASCII letters; none when not known, or when one would
// be shorter than two bytes. Read from the pattern's literal characters,
// small classes ("[Aa]"), groups of alternatives and optional parts, up to
// the first part that is none of those.
std::optional<std::vector<std::string>> LeadingStrings(std::string_view pattern);

// Whether `text` holds the Kelvin sign (U+212A) or the long s (U+017F).
bool HoldsAsciiFoldingChar(std::string_view text);

// Finds where any of a few strings (LeadingStrings) begins in a text, ASCII
// letters without their case: the first three bytes of each position (two
// where a string has only two) are tested against the strings' sixteen
// positions at a time, then the strings that begin with the first two.
class LeadFinder {
 public:
  explicit LeadFinder(std::vector<std::string> strings);
  // The first position at or after `from` where one of the strings begins,
  // or text.size().
  std::size_t Next(std::string_view text, std::size_t from) const;

 private:
  bool At(const unsigned char* bytes, std::size_t i, std::size_t n) const;
  std::size_t NextListed(const unsigned char* bytes, std::size_t i, std::size_t n) const;

  struct Entry {
    std::uint16_t pair;  // Its first two bytes, the first in the high byte.
    std::string word;
  };
  std::vector<Entry> entries_;  // By pair.
  // The bytes each of the first three positions of a string holds, each
  // listed once; none listed (and each position read) when a list would
  // hold more than eight or a byte that is no letter. Without `thirds_`
  // the third byte is not tested.
  std::vector<unsigned char> firsts_, seconds_, thirds_;
  // For each of those positions, a bit per listed byte at its low and at
  // its high four bits: a byte is listed where both give a bit in common.
  std::array<std::array<unsigned char, 16>, 3> low_{}, high_{};
  std::size_t listed_ = 0;                   // How many positions are tested so: 0, 2 or 3.
  std::array<std::uint64_t, 1024> pairs_{};  // A bit per folded two-byte prefix.
};

// A search for an expression that begins with one character's matcher
// repeated lazily (LazyPrefixOf) before a rest whose matches begin with
// known strings (LeadingStrings), where the repeated character matches only
// ASCII: a match holds a match of the rest, which begins where one of the
// strings stands, so the rest is matched anchored there and nowhere else.
struct LeadSearch {
  const RE2* rest = nullptr;         // The rest, compiled; not owned.
  std::array<bool, 256> repeated{};  // The bytes the repeated character matches.
  std::size_t most = 0;              // How many times it may repeat.
  LeadFinder finder;
};
// None when `pattern` has no such form. `rest`: AfterLazyPrefix(pattern)
// compiled with `options`, outliving the search.
std::unique_ptr<const LeadSearch> NewLeadSearch(std::string_view pattern, const RE2* rest,
                                                const RE2::Options& options);

// As the whole expression's search from `pos` (re.Match(text, pos,
// text.size(), UNANCHORED)): its first match, [b, e), with q where its rest
// begins (the first offset from which the rest matches up to e). The match
// that begins first holds the first match of the rest at or after pos, and
// begins as far back from it as the repetition takes bytes, but not before
// pos. REQUIRES: !HoldsAsciiFoldingChar(text).
bool NextLeadMatch(const LeadSearch& s, std::string_view text, std::size_t pos, std::size_t& b,
                   std::size_t& q, std::size_t& e);
// As NextLeadMatch, with the rest tried only at `candidates` (ascending,
// holding every position where one of the strings begins) from index `at`
// on; `at` is carried from one call to the next, with `pos` not decreasing.
bool NextLeadMatchAmong(const LeadSearch& s, std::string_view text, std::size_t pos,
                        const std::vector<std::size_t>& candidates, std::size_t& at, std::size_t& b,
                        std::size_t& q, std::size_t& e);

// GroupsOfMatch's answer where the rest is known to match text[k, e) from
// k, the first offset from which it does: the rest's groups there, with the
// whole match [b, e).
bool GroupsOfRest(const RE2& rest, std::string_view text, std::size_t b, std::size_t k,
                  std::size_t e, re2::StringPiece* sub, int n,
                  const UnboundedMatcher* unbounded = nullptr);

// Byte length of the character at text[pos]; 1 for a byte that starts no
// well-formed UTF-8 sequence. REQUIRES: pos < text.size().
std::size_t CharWidth(std::string_view text, std::size_t pos);

// ---------------------------------------------------------------------------

template <typename Fn>
void ForEachMatch(const RE2& re, std::string_view text, int captures, long limit, Fn&& fn,
                  const MatchReach* reach, const ScreenedSearch* screen,
                  const std::vector<std::pair<std::size_t, std::size_t>>* ranges) {
  const int n = 1 + std::min(captures, re.NumberOfCapturingGroups());
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(n));
  std::vector<Span> spans(static_cast<std::size_t>(n));
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  std::ptrdiff_t prev_end = -1;
  long delivered = 0;
  MatchStretch stretch;
  std::size_t range = 0;
  while (pos <= text.size() && (limit < 0 || delivered < limit)) {
    const bool found =
        reach != nullptr    ? NextMatchWithin(re, text, pos, *reach, stretch, sub.data(), n)
        : screen != nullptr ? NextMatchScreened(re, *screen, text, pos, sub.data(), n)
        : ranges != nullptr ? NextMatchInRanges(re, text, pos, *ranges, range, sub.data(), n)
                            : re.Match(whole, pos, text.size(), RE2::UNANCHORED, sub.data(), n);
    if (!found) break;
    const std::ptrdiff_t mbegin = sub[0].data() - text.data();
    const std::ptrdiff_t mend = mbegin + static_cast<std::ptrdiff_t>(sub[0].size());
    bool accept = true;
    if (mend == static_cast<std::ptrdiff_t>(pos)) {
      // Empty match: never right after the previous match; step one character.
      if (mbegin == prev_end) accept = false;
      pos = pos < text.size() ? pos + CharWidth(text, pos) : text.size() + 1;
    } else {
      pos = static_cast<std::size_t>(mend);
    }
    prev_end = mend;
    if (!accept) continue;
    for (int g = 0; g < n; ++g) {
      if (sub[g].data() == nullptr) {
        spans[g] = {};
      } else {
        const std::ptrdiff_t b = sub[g].data() - text.data();
        spans[g] = {b, b + static_cast<std::ptrdiff_t>(sub[g].size())};
      }
    }
    ++delivered;
    if (!fn(static_cast<const std::vector<Span>&>(spans))) return;
  }
}

}  // namespace tolvin::redact

namespace tolvin::redact {

// The most bytes a match of the RE2 expression `pattern` can span, or none
// when a repetition without upper bound can make it as long as the text
// (and for a pattern this reading does not understand). Counted with room
// to spare: a character class or "." as four bytes unless it holds only
// ASCII, and an ASCII letter under case folding as three (the Kelvin sign
// folds with "k").
std::optional<std::size_t> MaxMatchBytes(std::string_view pattern);

// A set of bytes at least one of which every match of the RE2 expression
// `pattern` holds, or none when a match can be empty (or hold any byte at
// all, or the pattern is not understood). Where a concatenation offers
// several such sets the rarest in ordinary text is taken: punctuation before
// letters, digits and spaces. The set may hold more bytes than needed, never
// fewer: a text without any of them has no match, so a search of it can be
// skipped. Case folding counts the non-ASCII forms of "k" and "s" (the
// Kelvin sign, the long s) by their first byte.
std::optional<std::bitset<256>> RequiredBytes(std::string_view pattern);

// Sets of bytes each of which every match of `pattern` holds a byte of, as
// RequiredBytes gives one: each part of the pattern's top-level
// concatenation that requires something gives its set (an assignment rule:
// its keyword's letters, one of "=:,>?|", the secret's first character),
// and a top-level alternation the unions of one set of each branch. Empty
// when nothing is known. A text that lacks every byte of any one set holds
// no match.
std::vector<std::bitset<256>> RequiredByteSets(std::string_view pattern);

// A run every match of an expression holds: `length` bytes in a row, each
// one of `bytes` (the run of a repeated class, such as a secret's
// "[A-Za-z0-9/+=]{40}"; a character outside ASCII counts as bytes of 0x80
// and up).
struct RequiredRun {
  std::array<bool, 256> bytes{};
  std::size_t length = 0;
};

// The runs of at least `shortest` bytes that the parts of `pattern`'s top
// level require (for a top-level alternation, the union of one run of each
// branch at the shorter length). Empty when none is known. A text without
// any one of them holds no match.
std::vector<RequiredRun> RequiredRuns(std::string_view pattern, std::size_t shortest);

// Strings one of which every match of `pattern` holds, each of one byte or
// more, as written, or with `ignore_case` ignoring the case of ASCII letters
// (then given in lower case); none when not known. Under case folding a
// letter stands for both cases, and "k" and "s", whose folds reach outside
// ASCII, end a string. At most 16, from the part of the pattern whose
// strings are rarest (the longest).
std::optional<std::vector<std::string>> RequiredLiterals(std::string_view pattern,
                                                         bool ignore_case = false);

// Whether `text` holds `run`.
bool HasRun(std::string_view text, const RequiredRun& run);

// Whether a match of the RE2 expression `pattern` may depend on where the
// text begins: a "^" outside a character class (multi-line or not) or "\A".
// Read with room to spare: a class is taken to end at its first "]" after
// the opening one.
bool MayAnchorAtStart(std::string_view pattern);

// Whether the RE2 expression `pattern` is one capturing group between
// assertions that take no bytes, as \b(AKIA[A-Z2-7]{16})\b (after flags
// such as "(?i)"): that group, when no other is within it, spans every
// match whole, and a search need not read it apart. False when not known.
bool GroupIsWholeMatch(std::string_view pattern);

}  // namespace tolvin::redact
