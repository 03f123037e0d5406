// Where a line of a text begins and ends, as the detectors' line readers
// see it, and where a table's row parts its cells.
//
// Tools' texts reach the scrubber as JSON as often as not: a service logs
// a command's output as a member of a JSON line, a tool prints the request
// it sent. The first line of such a string begins right after its opening
// quote ("output":"mysql -p... on a line of its own), and when the string
// holds one line it ends at the closing quote. The lines after an escaped
// line break ("\n", or "\\n" in JSON held in a string) are the unwrapped
// view's to read (unwrap.cpp), which writes them as lines, so the readers
// of both the text and the view read lines by the helpers here. Pure
// functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin::redact {

// The first position in [from, to) of one of the bytes kStops, or `to`:
// sixteen bytes at a time by a compare for each, which costs a few
// instructions where a byte-by-byte look cost a few per byte. A search's
// last few bytes are one more block when the text runs on past them, its
// bits past the search's end dropped.
template <char... kStops>
std::size_t FindStop(std::string_view text, std::size_t from, std::size_t to) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
#if defined(__SSE2__)
  const auto stops = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(kStops)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  for (; from + 16 <= to; from += 16) {
    if (const unsigned bits = stops(from); bits != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(bits));
    }
  }
  if (from < to && from + 16 <= text.size()) {
    const unsigned bits = stops(from) & ((1u << (to - from)) - 1);
    return bits != 0 ? from + static_cast<std::size_t>(__builtin_ctz(bits)) : to;
  }
#endif
  while (from < to && !((p[from] == static_cast<unsigned char>(kStops)) || ...)) ++from;
  return from;
}

// FindStop for bytes known only when it runs (a quote that varies), up to
// four of them: one given twice counts once.
inline std::size_t FindFirstOfFour(std::string_view text, std::size_t from, std::size_t to, char c0,
                                   char c1, char c2, char c3) {
  const char* p = text.data();
#if defined(__SSE2__)
  const __m128i v0 = _mm_set1_epi8(c0), v1 = _mm_set1_epi8(c1), v2 = _mm_set1_epi8(c2),
                v3 = _mm_set1_epi8(c3);
  for (; from + 16 <= to; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const auto hit = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, v0), _mm_cmpeq_epi8(v, v1)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, v2), _mm_cmpeq_epi8(v, v3)))));
    if (hit != 0) return from + static_cast<std::size_t>(__builtin_ctz(hit));
  }
#endif
  while (from < to && p[from] != c0 && p[from] != c1 && p[from] != c2 && p[from] != c3) ++from;
  return from;
}

// The backslashes just before text[q].
inline std::size_t BackslashesBefore(std::string_view text, std::size_t q) {
  std::size_t run = 0;
  while (run < q && run < 16 && text[q - 1 - run] == '\\') ++run;
  return run;
}

// Whether the quote at text[q] opens a JSON member's value: a name's
// closing quote, a colon and blanks stand before it, the name's quote
// escaped as this one is when the object is held in a string ("key":" or
// \"key\": \"). `run` is the backslashes before text[q].
inline bool OpensMemberValue(std::string_view text, std::size_t q, std::size_t run) {
  std::size_t k = q - run;
  while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  if (k == 0 || text[k - 1] != ':') return false;
  --k;
  while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  return k > run && text[k - 1] == '"' && BackslashesBefore(text, k - 1) == run;
}

// The closing quote, sought in text[from, end), of a JSON string whose
// quotes are written after `run` backslashes (the string's own quotes have
// more): the first of its backslashes; npos when none stands there.
inline std::size_t StringCloseIn(std::string_view text, std::size_t from, std::size_t end,
                                 std::size_t run) {
  for (std::size_t at = from; at < end;) {
    const void* p = std::memchr(text.data() + at, '"', end - at);
    if (p == nullptr) break;
    const auto q = static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
    if (BackslashesBefore(text, q) == run) return q - run;
    at = q + 1;
  }
  return std::string_view::npos;
}

// A line of a text: [begin, end), and when its first byte follows the
// opening quote of a JSON member's value, the backslashes its quotes are
// written with (npos when it follows a line break or begins the reach).
struct TextLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t quote_run = std::string_view::npos;
};

// The line that holds text[pos], read no further than `reach` bytes either
// side: from the last line break or JSON value's opening quote before pos,
// to the next line break or, when it began at a quote, that string's
// closing quote.
inline TextLine LineAround(std::string_view text, std::size_t pos, std::size_t reach) {
  TextLine line;
  pos = pos < text.size() ? pos : text.size();
  const std::size_t lo = pos > reach ? pos - reach : 0;
  const std::size_t nl = text.substr(lo, pos - lo).rfind('\n');
  line.begin = nl == std::string_view::npos ? lo : lo + nl + 1;
  // Quotes are few on a line: each before pos is tried, the nearest first.
  // A string is still open at pos when no quote written with as many
  // backslashes as its own stands between (strings of one depth never
  // nest): `closed` holds the backslash counts of the quotes passed.
  unsigned closed = 0;
  for (std::size_t at = pos; at > line.begin;) {
    const std::size_t q = text.substr(line.begin, at - line.begin).rfind('"');
    if (q == std::string_view::npos) break;
    const std::size_t abs = line.begin + q;
    const std::size_t run = BackslashesBefore(text, abs);
    if (run < 16 && !((closed >> run) & 1) && OpensMemberValue(text, abs, run)) {
      line.begin = abs + 1;
      line.quote_run = run;
      break;
    }
    if (run < 16) closed |= 1u << run;
    at = abs;
  }
  const std::size_t hi = text.size() - pos > reach ? pos + reach : text.size();
  const std::size_t next = text.substr(pos, hi - pos).find('\n');
  line.end = next == std::string_view::npos ? hi : pos + next;
  if (line.quote_run == std::string_view::npos) return line;
  // The closing quote: one written with as many backslashes as the
  // opening one.
  if (const std::size_t close = StringCloseIn(text, pos, line.end, line.quote_run);
      close != std::string_view::npos) {
    line.end = close > pos ? close : pos;
  }
  return line;
}

// The length of the prefix a search tool writes before each line it shows,
// at text[i] (a line's first byte): grep -n's and git grep's "path:12:",
// ripgrep's "path:12:7:", the "path-12-" of a context line (a file's path,
// with a folder or an extension: "node-18-alpine" is a name), and the bare
// "12:" of a search in one file (a diff's mark may stand before it); 0 when
// none. The number is followed by text, not by more digits (a time, a
// date).
inline std::size_t ListingPrefixAt(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  const auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  // The number and the separator after it, from text[k]: its end or npos.
  const auto number = [&](std::size_t k, char sep) {
    const std::size_t b = k;
    while (digit(k) && k - b < 7) ++k;
    if (k == b || k >= n || text[k] != sep) return std::string_view::npos;
    ++k;
    if (!digit(k)) return k;
    // ripgrep's column after the line.
    const std::size_t c = k;
    while (sep == ':' && digit(k) && k - c < 5) ++k;
    return k > c && k < n && text[k] == ':' && !digit(k + 1) ? k + 1 : std::string_view::npos;
  };
  if (digit(i)) {
    const std::size_t e = number(i, ':');
    return e == std::string_view::npos ? 0 : e - i;
  }
  // A diff's mark before the bare number, as a patch adds or removes a
  // line that a search in one file printed ("+12:...").
  if ((text[i] == '+' || text[i] == '-') && digit(i + 1)) {
    const std::size_t e = number(i + 1, ':');
    return e == std::string_view::npos ? 0 : e - i;
  }
  // A name alone before the number may be a host before its port: a
  // .pgpass or a sasl_passwd line ("db1.internal:5432:app:u:pw"), whose
  // fields after it are colons apart with no blank.
  const auto host_and_port = [&](std::size_t e) {
    std::size_t colons = 0;
    for (std::size_t k = e; k < n && k - e < 512; ++k) {
      const char c = text[k];
      if (c == ' ' || c == '\t') return false;
      if (c == '\n' || c == '"' || c == '\\') break;
      colons += c == ':';
    }
    return colons >= 2;
  };
  bool slash = false, dot = false;
  for (std::size_t k = i; k < n && k - i < 256; ++k) {
    const char c = text[k];
    if (c == ':' || c == '-') {
      // A path begins with no digit: "10:30:45" is a time.
      if (k > i && !digit(i) && digit(k + 1)) {
        if (const std::size_t e = number(k + 1, c);
            e != std::string_view::npos && (c == '-' ? dot : slash || !host_and_port(e))) {
          return e - i;
        }
      }
      if (c == ':') return 0;
      continue;
    }
    if (c == '/' || c == '.') {
      slash = slash || c == '/';
      dot = c == '.';
    } else if (!((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && !(c >= '0' && c <= '9') && c != '_' &&
               c != '@' && c != '+' && c != '~' && c != '.') {
      return 0;
    }
  }
  return 0;
}

// The width of a bar between a table's cells at text[k] (before `e`): "|",
// or the vertical lines box-drawing tables are ruled with ("│", "┃", "║");
// 0 for none.
inline std::size_t TableBarWidth(std::string_view text, std::size_t k, std::size_t e) {
  if (text[k] == '|') return 1;
  if (text[k] != '\xE2' || k + 3 > e) return 0;
  const std::string_view c = text.substr(k, 3);
  return c == "\xE2\x94\x82" || c == "\xE2\x94\x83" || c == "\xE2\x95\x91" ? 3 : 0;
}

}  // namespace tolvin::redact
