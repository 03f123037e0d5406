// Successive non-overlapping matches of an RE2 expression, with the rules
// the detectors' patterns were written for: leftmost-first matches from left
// to right; after a match the search resumes at its end; an empty match
// right where the previous match ended is skipped; after an empty match the
// search moves on by one UTF-8 character (one byte when the bytes there are
// not well-formed UTF-8). Text before the search position stays visible as
// context for \b and ^.
#pragma once

#include <re2/re2.h>

#include <bitset>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvin::redact {

// One capture group of a match: [begin, end) byte offsets, or -1 when the
// group took no part in the match. Group 0 is the whole match.
struct Span {
  std::ptrdiff_t begin = -1;
  std::ptrdiff_t end = -1;
  bool participated() const { return begin >= 0; }
};

// Calls `fn(groups)` for each match (groups.size() == 1 + `captures`, at
// most the expression's capture count) until `fn` returns false or `limit`
// matches were delivered (limit < 0: no limit).
template <typename Fn>
void ForEachMatch(const RE2& re, std::string_view text, int captures, long limit, Fn&& fn);

// Byte length of the character at text[pos]; 1 for a byte that starts no
// well-formed UTF-8 sequence. REQUIRES: pos < text.size().
std::size_t CharWidth(std::string_view text, std::size_t pos);

// ---------------------------------------------------------------------------

template <typename Fn>
void ForEachMatch(const RE2& re, std::string_view text, int captures, long limit, Fn&& fn) {
  const int n = 1 + std::min(captures, re.NumberOfCapturingGroups());
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(n));
  std::vector<Span> spans(static_cast<std::size_t>(n));
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  std::ptrdiff_t prev_end = -1;
  long delivered = 0;
  while (pos <= text.size() && (limit < 0 || delivered < limit)) {
    if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, sub.data(), n)) break;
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

}  // namespace tolvin::redact
