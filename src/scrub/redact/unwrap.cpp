// Secrets inside the wrappings that real output puts around a line: the
// secret detectors search the text as it reads once the wrapping is taken
// off, and what they find is mapped back onto the bytes as written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.h"
#include "base/word_list.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/lines.h"
#include "scrub/redact/rule_checks.h"
#include "scrub/redact/structure_internal.h"

namespace tolvin::redact {
namespace {

constexpr bool UwHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr int UwHexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
constexpr bool UwDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool UwAlnum(unsigned char c) {
  return UwDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
constexpr bool UwNameByte(unsigned char c) {
  return UwAlnum(c) || c == '_' || c == '-' || c == '.';
}

// The bytes at which a wrapping can begin; a text holding none of them
// (most of them) is passed over in one scan.
constexpr std::array<bool, 256> kUwLead = [] {
  std::array<bool, 256> t{};
  constexpr std::string_view kLeads("\x1b\0&%*|[(\t\\<]\xC2\xE2\xE3\xEF\n`:", 19);
  for (char c : kLeads) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// The named character references that stand for an ASCII byte a value or
// its syntax uses.
struct UwEntity {
  InlineWord<15> name;
  char byte;
};
constexpr UwEntity kUwEntities[] = {
    {"quot", '"'},   {"amp", '&'},   {"lt", '<'},     {"gt", '>'},    {"apos", '\''},
    {"nbsp", ' '},   {"colon", ':'}, {"equals", '='}, {"sol", '/'},   {"num", '#'},
    {"percnt", '%'}, {"plus", '+'},  {"comma", ','},  {"semi", ';'},  {"excl", '!'},
    {"commat", '@'}, {"lpar", '('},  {"rpar", ')'},   {"grave", '`'},
};

// The character reference at text[i] ('&'): its byte and length, or 0.
char UwEntityAt(std::string_view text, std::size_t i, std::size_t& size) {
  const std::size_t n = text.size();
  std::size_t k = i + 1;
  if (k < n && text[k] == '#') {
    ++k;
    const bool hex = k < n && (text[k] == 'x' || text[k] == 'X');
    if (hex) ++k;
    unsigned v = 0;
    const std::size_t digits = k;
    while (k < n && k - digits < 6 &&
           (hex ? UwHex(static_cast<unsigned char>(text[k]))
                : UwDigit(static_cast<unsigned char>(text[k])))) {
      v = v * (hex ? 16 : 10) +
          static_cast<unsigned>(UwHexValue(static_cast<unsigned char>(text[k])));
      ++k;
    }
    if (k == digits || k >= n || text[k] != ';' || v < 0x20 || v > 0x7e) return 0;
    size = k + 1 - i;
    return static_cast<char>(v);
  }
  for (const UwEntity& e : kUwEntities) {
    if (text.compare(k, e.name.size(), e.name) == 0 && k + e.name.size() < n &&
        text[k + e.name.size()] == ';') {
      size = e.name.size() + 2;
      return e.byte;
    }
  }
  return 0;
}

// The length of the terminal control sequence at text[i] (ESC): CSI
// (colours, erasing), OSC (titles, hyperlinks) and the two-byte escapes.
std::size_t UwControlAt(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  if (i + 1 >= n) return 1;
  const char c = text[i + 1];
  if (c == '[') {
    std::size_t k = i + 2;
    while (k < n && k - i < 40 && text[k] >= 0x20 && text[k] <= 0x3f) ++k;
    if (k < n && text[k] >= 0x40 && text[k] <= 0x7e) return k + 1 - i;
    return 1;
  }
  if (c == ']') {
    for (std::size_t k = i + 2; k < n && k - i < 1024; ++k) {
      if (text[k] == '\a') return k + 1 - i;
      if (text[k] == '\x1b' && k + 1 < n && text[k + 1] == '\\') return k + 2 - i;
      if (text[k] == '\n') break;
    }
    return 1;
  }
  if (c == '(' || c == ')') return i + 2 < n ? 3 : 1;
  return c >= 0x40 && c <= 0x7e ? 2 : 1;
}

// The length of the invisible character at text[i] that a copy from a web
// page or a chat can carry inside a word (zero-width space, joiners, word
// joiner, byte order mark, soft hyphen); 0 when none.
std::size_t UwInvisibleAt(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  if (b(0) == 0xC2 && b(1) == 0xAD) return 2;
  if (b(0) == 0xE2 && b(1) == 0x80 && b(2) >= 0x8B && b(2) <= 0x8D) return 3;
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0xA0) return 3;
  if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return 3;
  return 0;
}

// The length of "<![CDATA[" or "]]>" at text[i] ('<' or ']'): XML's
// wrapping of an element's text; 0 when none.
std::size_t UwCdataAt(std::string_view text, std::size_t i) {
  if (text.compare(i, 9, "<![CDATA[") == 0) return 9;
  if (text.compare(i, 3, "]]>") == 0 && i >= 1) return 3;
  return 0;
}

// The punctuation that word processors and East Asian input write in the
// place of ASCII quotes, colons, equals signs and blanks; 0 when text[i]
// begins none.
char UwFoldedAt(std::string_view text, std::size_t i, std::size_t& size) {
  const auto b = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char b0 = b(0), b1 = b(1), b2 = b(2);
  size = 2;
  if (b0 == 0xC2 && (b1 == 0xAB || b1 == 0xBB)) return '"';  // « »
  if (b0 == 0xC2 && b1 == 0xA0) return ' ';                  // no-break space
  size = 3;
  if (b0 == 0xE2 && b1 == 0x80) {
    if (b2 == 0xAF || (b2 >= 0x80 && b2 <= 0x8A)) return ' ';  // narrow, thin and other spaces
    if (b2 == 0x9C || b2 == 0x9D || b2 == 0x9E) return '"';    // “ ” „
    // Not ‹ and ›, which stand around the scrubber's own markers.
    if (b2 == 0x98 || b2 == 0x99) return '\'';  // ‘ ’
  }
  if (b0 == 0xE3 && b1 == 0x80 && (b2 == 0x8C || b2 == 0x8D || b2 == 0x8E || b2 == 0x8F)) {
    return '"';  // 「 」 『 』
  }
  if (b0 == 0xEF && b1 == 0xBC) {
    if (b2 == 0x9A) return ':';
    if (b2 == 0x9D) return '=';
    if (b2 == 0x82) return '"';
    if (b2 == 0x87) return '\'';
  }
  return 0;
}

// The length of a line-number prefix at the start of a line: right-aligned
// digits and a tab (cat -n) or an arrow (an editor's read view); 0 when
// none.
std::size_t UwLineNumberAt(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t k = i;
  while (k < n && k - i < 8 && text[k] == ' ') ++k;
  const std::size_t digits = k;
  while (k < n && k - digits < 7 && UwDigit(static_cast<unsigned char>(text[k]))) ++k;
  if (k == digits || k >= n) return 0;
  if (text[k] == '\t') return k + 1 - i;
  if (text.compare(k, 3, "\xE2\x86\x92") == 0) return k + 3 - i;
  return 0;
}

// An argument list written as an array of string literals whose first
// names a tool, or a program before an option, or is a long option (a
// Dockerfile's exec form, strace's execve, a subprocess
// call), or as the literal arguments of a call that runs one (Go's
// exec.Command("sshpass", "-p", ...), Java's new ProcessBuilder("redis-cli",
// "-a", ...)): where each element's quotes and the commas between stand, so
// that the list reads as the command line it runs. False when text[i] ('['
// or '(') begins none.
bool UwArgumentList(std::string_view text, std::size_t i, std::size_t& end) {
  const std::size_t n = text.size();
  const char closer = text[i] == '(' ? ')' : ']';
  // Most parentheses open no literal: passed over at once.
  if (closer == ')' &&
      (i + 1 >= n || (text[i + 1] != '"' && text[i + 1] != '\'' && text[i + 1] != '\\')))
    return false;
  std::size_t k = i + 1;
  std::size_t elements = 0;
  std::string_view first;
  // An array whose first names a program the table does not know
  // (["jarsigner", "-keystore", ...]) is one when an option follows.
  bool program = false, option = false;
  // In a JSON string the literals' double quotes are escaped, each alike.
  std::size_t run = 0;
  while (i + 1 + run < n && run < 8 && text[i + 1 + run] == '\\') ++run;
  for (;;) {
    while (k < n && text[k] == ' ') ++k;
    if (run > 0 && text.compare(k, run, text.substr(i + 1, run)) == 0) k += run;
    if (k >= n || (text[k] != '"' && (run > 0 || text[k] != '\''))) return false;
    const char q = text[k];
    const std::size_t b = ++k;
    while (k < n && k - b < 4096 && text[k] != q && text[k] != '\\' && text[k] != '\n') ++k;
    if (run > 0 && text.compare(k, run, text.substr(i + 1, run)) == 0) k += run;
    if (k >= n || text[k] != q) return false;
    if (elements++ == 0) {
      first = text.substr(b, k - run - b);
      // Or the arguments alone, a container's args: after its command:
      // ["--username", "admin", "--password", ...].
      const bool flag = first.size() > 2 && first[0] == '-' && first[1] == '-';
      program = closer == ']' && !first.empty() && first.size() <= 64 &&
                ((first[0] >= 'a' && first[0] <= 'z') || first[0] == '/') &&
                std::all_of(first.begin(), first.end(), [](char c) {
                  return (c >= 'a' && c <= 'z') || UwDigit(static_cast<unsigned char>(c)) ||
                         c == '-' || c == '_' || c == '.' || c == '/';
                });
      if (!flag && !program && !structure::NamesCommandTool(first)) return false;
      program = program && !flag && !structure::NamesCommandTool(first);
    } else if (k - run - b >= 2 && text[b] == '-') {
      option = true;
    }
    ++k;
    while (k < n && text[k] == ' ') ++k;
    if (k < n && text[k] == closer) {
      end = k + 1;
      return elements >= 2 && (!program || option);
    }
    if (k >= n || text[k] != ',') return false;
    ++k;
  }
}

// The byte a percent escape at text[i] ('%') stands for, when it is
// punctuation a name or a value is read by, written with upper-case digits
// as encoders write them ("%2d" and "%3d" are formats); 0 otherwise.
char UwPercentAt(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size()) return 0;
  const auto h = static_cast<unsigned char>(text[i + 1]),
             l = static_cast<unsigned char>(text[i + 2]);
  if (!UwHex(h) || !UwHex(l) || (h >= 'a' && h <= 'f') || (l >= 'a' && l <= 'f')) return 0;
  const int d = UwHexValue(h) * 16 + UwHexValue(l);
  if (d < 0x20 || d > 0x7e || UwAlnum(static_cast<unsigned char>(d))) return 0;
  return static_cast<char>(d);
}

// Where the first cell of the table row that begins at text[i] ends, when
// the row is a name and its value ("| NAME | value |": one word in each of
// its first two cells); npos otherwise.
std::size_t UwTableBar(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t k = i;
  while (k < n && k - i < 8 && text[k] == ' ') ++k;
  if (k >= n || text[k] != '|') return std::string_view::npos;
  const std::size_t eol = std::min(n, text.find('\n', k));
  const std::size_t bar = text.find('|', k + 1);
  if (bar >= eol) return std::string_view::npos;
  const std::size_t next = text.find('|', bar + 1);
  if (next >= eol) return std::string_view::npos;
  // A cell holds one word with blanks around it, the first a name that
  // begins with a letter (or a backtick and a letter).
  const auto one_word = [&](std::size_t b, std::size_t e, bool name) {
    if (e - b < 3 || text[b] != ' ' || text[e - 1] != ' ') return false;
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    if (e == b || e - b > 256) return false;
    for (std::size_t j = b; j < e; ++j) {
      if (text[j] == ' ' || text[j] == '\t') return false;
    }
    const std::size_t first = text[b] == '`' ? b + 1 : b;
    return !name || (first < e && (text[first] | 0x20) >= 'a' && (text[first] | 0x20) <= 'z');
  };
  return one_word(k + 1, bar, true) && one_word(bar + 1, next, false) ? bar
                                                                      : std::string_view::npos;
}

// The length of the backslashes before a double quote at text[i] (JSON
// held in a JSON string, once or more: \", \\\"); 0 when none.
std::size_t UwEscapedQuoteAt(std::string_view text, std::size_t i) {
  std::size_t k = i;
  while (k < text.size() && k - i < 16 && text[k] == '\\') ++k;
  return k < text.size() && text[k] == '"' ? k - i : 0;
}

// The byte a JSON "\\u" escape of a printable ASCII character at text[i]
// (the first of a run of backslashes) stands for, or 0, and in `size` the
// bytes it takes. Encoders write punctuation so (Gson writes "=" and "'" as
// \u003d and \u0027, Go writes "<", ">" and "&" as \u003c, \u003e and
// \u0026), and JSON held in a JSON string doubles the backslash once for
// each string: a run of 1, 2, 4 or 8.
char UwUnicodeEscapeAt(std::string_view text, std::size_t i, std::size_t& size) {
  if (i > 0 && text[i - 1] == '\\') return 0;
  std::size_t k = i;
  while (k < text.size() && k - i < 8 && text[k] == '\\') ++k;
  const std::size_t run = k - i;
  if ((run & (run - 1)) != 0 || k + 5 > text.size() || text[k] != 'u') return 0;
  unsigned v = 0;
  for (std::size_t d = k + 1; d < k + 5; ++d) {
    const auto c = static_cast<unsigned char>(text[d]);
    if (!UwHex(c)) return 0;
    v = v * 16 + static_cast<unsigned>(UwHexValue(c));
  }
  if (v < 0x20 || v > 0x7e) return 0;
  size = run + 5;
  return static_cast<char>(v);
}

// The blank an octal escape at text[i] (a backslash) stands for, with the
// bytes it takes. The history files of libedit's line editor (mysql's,
// sqlite3's, psql's where built with it) write each blank of a line so
// ("CREATE\040USER"), as vis(3) does; held in a JSON string the backslash
// is doubled once for each string.
char UwOctalBlankAt(std::string_view text, std::size_t i, std::size_t& size) {
  if (i > 0 && text[i - 1] == '\\') return 0;
  std::size_t k = i;
  while (k < text.size() && k - i < 8 && text[k] == '\\') ++k;
  const std::size_t run = k - i;
  if ((run & (run - 1)) != 0 || k + 3 > text.size() || text[k] != '0') return 0;
  char c = 0;
  if (text.compare(k, 3, "040") == 0) c = ' ';
  if (text.compare(k, 3, "011") == 0) c = '\t';
  if (c == 0) return 0;
  size = run + 3;
  return c;
}

// The length of a shell's way of writing a quote inside a single-quoted
// word, at text[i] (a backslash): "'\\''" closes the word, writes a quote
// and opens it again, so that after the quote before text[i] the three
// bytes "\\''" stand for nothing more; 0 when none.
std::size_t UwShellQuoteAt(std::string_view text, std::size_t i) {
  if (i == 0 || text[i - 1] != '\'') return 0;
  // Held in a JSON string, the backslash is doubled once for each string.
  std::size_t k = i;
  while (k < text.size() && k - i < 8 && text[k] == '\\') ++k;
  const std::size_t run = k - i;
  return (run & (run - 1)) == 0 && text.compare(k, 2, "''") == 0 ? run + 2 : 0;
}

// Whether a PowerShell backtick escape of a quote or a dollar sign stands at
// text[i] (a backtick): the backtick stands for nothing. Not before another
// backtick, which a code fence writes.
bool UwBacktickEscapeAt(std::string_view text, std::size_t i) {
  // Held in a JSON string, the quote after it is escaped.
  std::size_t k = i + 1;
  while (k < text.size() && k - i <= 8 && text[k] == '\\') ++k;
  return k < text.size() && (text[k] == '"' || (k == i + 1 && text[k] == '$'));
}

// The line break, carriage return or tab an escape's letter stands for, or 0.
constexpr char UwBreakOf(char letter) {
  return letter == 'n' ? '\n' : letter == 'r' ? '\r' : letter == 't' ? '\t' : 0;
}

// The line break, carriage return or tab a PowerShell string writes as
// "`n", "`r" or "`t" at text[i] (a backtick), or 0. Only right after a
// line's last byte: markdown's code spans open after a blank ("the `npm`
// command").
char UwBacktickBreakAt(std::string_view text, std::size_t i) {
  if (i == 0 || i + 1 >= text.size()) return 0;
  const char before = text[i - 1];
  if (before == ' ' || before == '\t' || before == '\n' || before == '`') return 0;
  return UwBreakOf(text[i + 1]);
}

// The line break, carriage return or tab of a JSON string held in a text,
// or its "\\/", at text[i] (the first of a run of backslashes): the byte it
// stands for, or 0, and in `size` the bytes it takes. A text that quotes a
// command's output as JSON keeps its lines apart only so, and JSON held in
// such a string (a tool's arguments, a logged request) writes each escape's
// backslash doubled once more for every string it is held in: in a string
// whose quotes are written after `quote_run` backslashes (0, 1, 3, 7) the
// escape's run is one longer; a run twice that escapes a backslash, as
// "printf 'a\\n'" writes one. Outside a string known to hold lines
// (`quote_run` npos), one backslash; `any_depth` takes a run of 1, 2, 4 or
// 8, for the scan that asks whether a view is worth building.
char UwEscapedBreakAt(std::string_view text, std::size_t i, std::size_t& size,
                      std::size_t quote_run, bool any_depth = false) {
  if (i > 0 && text[i - 1] == '\\') return 0;
  std::size_t k = i;
  while (k < text.size() && k - i < 8 && text[k] == '\\') ++k;
  const std::size_t run = k - i;
  if (k >= text.size()) return 0;
  if (any_depth ? (run & (run - 1)) != 0
                : run != (quote_run == std::string_view::npos ? 1 : quote_run + 1))
    return 0;
  size = run + 1;
  return text[k] == '/' ? '/' : UwBreakOf(text[k]);
}

// The length of what a listing writes before each line at text[i] (a
// line's first byte): a line number (cat -n, an editor's read view) or a
// search tool's path and line number; 0 when none.
std::size_t UwLinePrefixAt(std::string_view text, std::size_t i) {
  if (const std::size_t number = UwLineNumberAt(text, i); number > 0) return number;
  // Most lines hold no colon, dash or backslash before their end (a block
  // of base64) or their first blank (prose): passed over by one scan of
  // those bytes. Neither a search's prefix nor the backslash of an escaped
  // one stands past a blank.
  const std::size_t n = text.size();
  if (i >= n) return 0;
  const std::size_t reach = std::min<std::size_t>(n, i + 256);
  if (const std::size_t first = FindStop<'\n', ':', '-', '\\', ' '>(text, i, reach);
      first >= reach || text[first] == '\n' || text[first] == ' ') {
    return 0;
  }
  if (const std::size_t listing = ListingPrefixAt(text, i); listing > 0) return listing;
  // In a JSON string the path's slashes may be written "\/" and its colons
  // "\u003a": the prefix is read as they stand for.
  // Read only where a backslash stands in the line's first word.
  const std::size_t slash = FindStop<' ', '\n', '\\'>(text, i, reach);
  if (slash >= reach || text[slash] != '\\') return 0;
  const std::size_t e = FindStop<' ', '\n'>(text, slash, reach);
  char plain[256];
  std::uint16_t ends[256];
  std::size_t m = 0;
  for (std::size_t k = i; k < e && m < 256;) {
    std::size_t size = 1;
    char c = UwUnicodeEscapeAt(text, k, size);
    if (c == 0 && UwEscapedBreakAt(text, k, size, std::string_view::npos, true) != '/') size = 1;
    if (c == 0) c = size > 1 ? '/' : text[k];
    k += size;
    plain[m] = c;
    ends[m++] = static_cast<std::uint16_t>(k - i);
  }
  const std::size_t prefix = ListingPrefixAt(std::string_view(plain, m), 0);
  return prefix == 0 ? 0 : ends[prefix - 1];
}

// The lines a diff's hunk whose header ("@@ -1,3 +1,4 @@") begins at
// text[i] removes and adds, each line it keeps counted in both; false when
// none begins there. A count left out is 1.
bool UwHunkAt(std::string_view text, std::size_t i, std::size_t& removes, std::size_t& adds) {
  const std::size_t n = text.size();
  // Its first byte first: every line start is asked.
  if (i >= n || text[i] != '@' || text.compare(i, 4, "@@ -") != 0) return false;
  std::size_t k = i + 4;
  // A range: its start, and a comma and its count.
  const auto range = [&](std::size_t& count) {
    const std::size_t b = k;
    while (k < n && k - b < 10 && UwDigit(static_cast<unsigned char>(text[k]))) ++k;
    if (k == b) return false;
    count = 1;
    if (k < n && text[k] == ',') {
      const std::size_t c = ++k;
      count = 0;
      while (k < n && k - c < 7 && UwDigit(static_cast<unsigned char>(text[k]))) {
        count = count * 10 + static_cast<std::size_t>(text[k] - '0');
        ++k;
      }
      if (k == c) return false;
    }
    return true;
  };
  if (!range(removes) || text.compare(k, 2, " +") != 0) return false;
  k += 2;
  return range(adds) && text.compare(k, 3, " @@") == 0;
}

// The commands whose quoted argument is a line they write: the line as it
// will stand in the file or on the screen.
constexpr WordList kUwLineWriters = {"echo",        "printf",      "Write-Output", "Write-Host",
                                     "Add-Content", "Set-Content", "Out-File",     "tee"};

// Where the quoted argument of a command that writes a line, on the line
// that begins at text[b], begins (after its opening quote) and ends (at
// its closing quote): echo 'host:5432:db:app:pw' >> ~/.pgpass, printf
// '%s\n' '...', printf $'...', Set-Content .env "...". Options, printf's
// format and a file's path may stand before it. False when the line runs
// no such command or its argument is not quoted.
bool UwWrittenLineAt(std::string_view text, std::size_t b, std::size_t& open, std::size_t& close) {
  const std::size_t n = text.size();
  if (b >= n) return false;
  std::size_t k = b;
  if (k + 1 < n && text[k] == '$' && text[k + 1] == ' ') k += 2;
  // A patch's added or removed line (a unified diff's, or a patch tool's
  // "*** Add File:" body, which has no counted hunk header).
  if (k + 1 < n && (text[k] == '+' || text[k] == '-') &&
      ((text[k + 1] >= 'a' && text[k + 1] <= 'z') || (text[k + 1] >= 'A' && text[k + 1] <= 'Z')))
    ++k;
  // The writer may follow other commands on its line (cd repo && echo ...;
  // mkdir -p ~/.x; echo ...): each command after "&&", "||" or ";" is
  // tried in turn. Every line start and JSON member value is asked, so the
  // search is short: a quote or a backslash before the writer (a JSON
  // string's end, an escaped line break) ends it.
  std::string_view tool;
  const std::size_t stop = std::min(n, k + 256);
  for (int commands = 0; commands < 8 && k < stop; ++commands) {
    const char first = text[k];
    if (first == 'e' || first == 'p' || first == 'W' || first == 'A' || first == 'S' ||
        first == 'O' || first == 't') {
      for (const std::string_view w : kUwLineWriters) {
        if (text.compare(k, w.size(), w) == 0 && k + w.size() < n && text[k + w.size()] == ' ') {
          tool = w;
          break;
        }
      }
      if (!tool.empty()) break;
    }
    std::size_t next = k;
    // The search for the next command ends at an operator that chains
    // ("&&", "||", ";"), a line break, or a quote or backslash (a JSON
    // string's end, an escaped line break).
    next = FindStop<'\n', '&', '|', ';', '"', '\\'>(text, next, stop);
    if (next >= stop || text[next] == '\n' || text[next] == '"' || text[next] == '\\') return false;
    if (text[next] != ';') {
      if (next + 1 >= n || text[next + 1] != text[next]) return false;
      ++next;
    }
    k = next + 1;
    while (k < n && text[k] == ' ') ++k;
  }
  if (tool.empty()) return false;
  k += tool.size();
  // Piped to another command, the argument is that command's input, which
  // its own readers see on the command's line; tee writes it.
  const auto written = [&](std::size_t after) {
    while (after < n && text[after] == ' ') ++after;
    if (after >= n || text[after] != '|') return true;
    ++after;
    while (after < n && text[after] == ' ') ++after;
    if (text.compare(after, 5, "sudo ") == 0) after += 5;
    return text.compare(after, 4, "tee ") == 0;
  };
  // Up to three words before the argument: options, a path, a format.
  for (int words = 0;; ++words) {
    while (k < n && text[k] == ' ') ++k;
    if (k >= n || words > 3) return false;
    // In a JSON string the argument's double quotes are escaped, each
    // alike: its closing quote is the next one escaped so.
    std::size_t run = 0;
    while (k + run < n && run < 8 && text[k + run] == '\\') ++run;
    if (run > 0 && k + run < n && text[k + run] == '"') {
      const std::size_t body = k + run + 1;
      // Not a quote PowerShell's backtick escapes.
      std::size_t e = StringCloseIn(text, body, std::min(n, body + 4096), run);
      while (e != std::string_view::npos && e > body && text[e - 1] == '`') {
        e = StringCloseIn(text, e + run + 1, std::min(n, body + 4096), run);
      }
      if (e == std::string_view::npos || e == body || !written(e + run + 1)) return false;
      open = body;
      close = e;
      return true;
    }
    const char c = text[k];
    const bool dollar = c == '$' && k + 1 < n && text[k + 1] == '\'';
    if (c == '\'' || c == '"' || dollar) {
      const char q = dollar ? '\'' : c;
      const std::size_t body = k + (dollar ? 2 : 1);
      std::size_t e = body;
      for (; e < n && e - body < 4096; ++e) {
        if (text[e] == '\\' && q == '"') {
          ++e;
        } else if (text[e] == '\\' && dollar) {
          ++e;
        } else if (text[e] == '`' && q == '"') {
          ++e;
        } else if (text[e] == q) {
          if (q == '\'' && !dollar && text.compare(e, 4, "'\\''") == 0) {
            e += 3;
            continue;
          }
          break;
        }
      }
      if (e >= n || e - body >= 4096 || text[e] != q) return false;
      // printf's format: the argument after it is the line.
      if (tool == "printf" && e - body <= 8 &&
          text.substr(body, e - body).find('%') != std::string_view::npos) {
        k = e + 1;
        continue;
      }
      if (e == body || !written(e + 1)) return false;
      open = body;
      close = e;
      return true;
    }
    // A word: an option or a path, no operator.
    while (k < n && text[k] != ' ' && text[k] != '\n') {
      if (text[k] == ';' || text[k] == '|' || text[k] == '&' || text[k] == '>' || text[k] == '<')
        return false;
      ++k;
    }
  }
}

// Where the JSON string whose opening quote stands at text[q], after `run`
// backslashes (the depth it is held at: 0, 1, 3, 7), closes, when it is a
// member's value or an array's element that holds lines (an escaped line
// break of its depth) or words: the first byte of its closing quote's
// backslashes.
// npos otherwise. Each of its lines begins a line of the view, the first
// too, which follows the quote rather than a line break.
std::size_t UwLinesStringClose(std::string_view text, std::size_t q, std::size_t run) {
  std::size_t b = q - run;
  while (b > 0 && text[b - 1] == ' ') --b;
  if (b == 0) return std::string_view::npos;
  // An array's later element follows a comma, as an object's key does: it
  // is taken for one only when it holds a line break.
  const bool after_comma = text[b - 1] == ',';
  if (text[b - 1] != '[' && !after_comma && !OpensMemberValue(text, q, run)) {
    return std::string_view::npos;
  }
  bool lines = false, breaks = false;
  const std::size_t n = text.size();
  for (std::size_t k = q + 1; k < n; ++k) {
    const char c = text[k];
    if (c == '\n') return std::string_view::npos;  // No JSON string.
    if (c == '"' && run == 0) return lines && (breaks || !after_comma) ? k : std::string_view::npos;
    // Words apart by blanks: a line of text, which a command or a setter
    // can begin, where a name's value is one word.
    lines = lines || c == ' ';
    if (c != '\\') continue;
    std::size_t e = k;
    while (e < n && text[e] == '\\') ++e;
    if (e >= n) return std::string_view::npos;
    const std::size_t r = e - k;
    if (text[e] == '"' && r == run) {
      return lines && (breaks || !after_comma) ? k : std::string_view::npos;
    }
    breaks = breaks || ((text[e] == 'n' || text[e] == 'r') && r == run + 1);
    lines = lines || breaks;
    k = e;
  }
  return std::string_view::npos;
}

// A query's result as psql and mysql print it: a row of column names apart
// by bars, a rule line under it, and rows of as many bars. The cells of a
// column whose name is a credential's are values of that name.
struct UwResultTable {
  std::size_t bars = 0;
  // By cell (the text before the first bar is cell 0): the column's name
  // when it names a credential, else empty.
  std::vector<std::string_view> names;
};

std::size_t UwLineEnd(std::string_view text, std::size_t b) {
  return std::min(text.size(), text.find('\n', b));
}

// Whether text[b, e) is a rule line: dashes with "+", "|", "=", ":" or
// blanks between, or a box-drawing table's horizontal lines and crossings
// ("├──┼──┤", "╞══╪══╡").
bool UwRuleLine(std::string_view text, std::size_t b, std::size_t e) {
  std::size_t dashes = 0;
  for (std::size_t k = b; k < e; ++k) {
    const char c = text[k];
    if (c == '-') {
      ++dashes;
    } else if (c == '\xE2' && k + 3 <= e && (text[k + 1] == '\x94' || text[k + 1] == '\x95')) {
      // U+2500 to U+257F: "─", "━" and "═" draw the line.
      const std::string_view box = text.substr(k, 3);
      if (box == "\xE2\x94\x80" || box == "\xE2\x94\x81" || box == "\xE2\x95\x90") ++dashes;
      k += 2;
    } else if (c != '+' && c != '|' && c != '=' && c != ':' && c != ' ' && c != '\r') {
      return false;
    }
  }
  return dashes >= 3;
}

std::size_t UwBars(std::string_view text, std::size_t b, std::size_t e) {
  std::size_t bars = 0;
  for (std::size_t k = b; k < e; ++k) {
    if (text[k] == '|') {
      ++bars;
    } else if (text[k] == '\xE2' && TableBarWidth(text, k, e) == 3) {
      ++bars;
      k += 2;
    }
  }
  return bars;
}

// The result table whose header row begins at text[b]; false when the row
// is none or names no credential.
bool UwResultHeader(std::string_view text, std::size_t b, UwResultTable& table) {
  const std::size_t e = UwLineEnd(text, b);
  if (e >= text.size() || e - b > 4096) return false;
  const std::size_t rule_end = UwLineEnd(text, e + 1);
  if (!UwRuleLine(text, e + 1, rule_end)) return false;
  table.names.clear();
  table.bars = 0;
  bool any = false;
  std::size_t cell = b;
  for (std::size_t k = b, bar = 0; k <= e; ++k) {
    if (k < e && (bar = TableBarWidth(text, k, e)) == 0) continue;
    std::size_t cb = cell, ce = k;
    while (cb < ce && (text[cb] == ' ' || text[cb] == '\t')) ++cb;
    while (ce > cb && (text[ce - 1] == ' ' || text[ce - 1] == '\t' || text[ce - 1] == '\r')) --ce;
    const std::string_view name = text.substr(cb, ce - cb);
    const bool credential = !name.empty() && name.size() <= 64 &&
                            name.find(' ') == std::string_view::npos &&
                            KindOfCredentialName(name) != CredentialName::kNone;
    table.names.push_back(credential ? name : std::string_view());
    any = any || credential;
    if (k < e) ++table.bars;
    cell = k + bar;
    if (k < e) k += bar - 1;
  }
  return any && table.bars > 0;
}

#if defined(__SSE2__)
// The bytes of the sixteen at p that may be leads, as bits: every lead, and
// a few bytes that are none, which the caller passes over by kUwLead. The
// control bytes (NUL, tab, newline, ESC) and every byte beyond ASCII by one
// signed compare; the leads that differ in one bit by one compare of the
// bytes with that bit set ("(" and "*", "<" and "|"); "[", "\\" and "]" as
// one range; "%", "&", "`" and ":" by one compare each.
inline unsigned UwLeadBits(const unsigned char* p) {
  const auto splat = [](int c) { return _mm_set1_epi8(static_cast<char>(c)); };
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i from_open = _mm_sub_epi8(v, splat('['));
  __m128i hit = _mm_or_si128(_mm_cmplt_epi8(v, splat(0x20)), _mm_cmpeq_epi8(v, splat('%')));
  hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, splat('&')),
                                       _mm_cmpeq_epi8(_mm_or_si128(v, splat(0x02)), splat('*'))));
  hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, splat(0x40)), splat('|')),
                                       _mm_cmpeq_epi8(v, splat('`'))));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(from_open, splat(']' - '[')), from_open));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, splat(':')));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Whether the colon at p[i] (of a text of n bytes) surely leads none of the
// forms a colon leads, which need a quote or a backslash at most three
// bytes on or a digit after it: most colons end a word of prose or a key
// before a blank and a plain value, or stand in a time. Told from the
// bytes after it alone, before the full test (UwWrapsAt).
inline bool UwColonLeadsNone(const unsigned char* p, std::size_t i, std::size_t n) {
  if (i + 1 >= n) return false;
  const unsigned char next = p[i + 1];
  if (next == ' ') {
    std::size_t q = i + 2;
    while (q < n && q - i <= 2 && p[q] == ' ') ++q;
    return q >= n || (p[q] != '"' && p[q] != '\\');
  }
  return next != '"' && next != '\\' && !UwDigit(next);
}

#if defined(__x86_64__)
// The leads by the four high and the four low bits of their bytes: a byte
// may be a lead when the bit of its high half's group is set in its low
// half's entry. Nine high halves hold leads, in eight groups: the control
// bytes' two (0x0 and 0x1) share one, which makes a lead of no byte but
// the rare 0x0B, 0x10, 0x19 and 0x1A beside them.
constexpr std::uint8_t UwLeadGroup(unsigned high) {
  switch (high) {
    case 0x0:
    case 0x1:
      return 0x01;
    case 0x2:
      return 0x02;
    case 0x3:
      return 0x04;
    case 0x5:
      return 0x08;
    case 0x6:
      return 0x10;
    case 0x7:
      return 0x20;
    case 0xC:
      return 0x40;
    case 0xE:
      return 0x80;
    default:
      return 0;
  }
}
struct UwLeadHalves {
  std::array<std::uint8_t, 16> low{}, high{};
};
constexpr UwLeadHalves kUwLeadHalves = [] {
  UwLeadHalves t;
  for (unsigned b = 0; b < 256; ++b) {
    if (!kUwLead[b]) continue;
    t.low[b & 0x0F] = static_cast<std::uint8_t>(t.low[b & 0x0F] | UwLeadGroup(b >> 4));
    t.high[b >> 4] = UwLeadGroup(b >> 4);
  }
  return t;
}();
static_assert([] {
  for (unsigned b = 0; b < 256; ++b) {
    if (kUwLead[b] && UwLeadGroup(b >> 4) == 0) return false;
  }
  return true;
}());

// Calls at(k) for each lead p[k] from p[i] on, in order, until one returns
// true (then true), thirty-two bytes at a time; `i` is left where the
// blocks end. Each block's bytes are looked up by their halves in the two
// tables (a shuffle each), a few instructions for thirty-two bytes.
template <typename F>
__attribute__((target("avx2"))) bool UwAnyLeadWide(const unsigned char* p, std::size_t n,
                                                   std::size_t& i, F& at) {
  const __m256i low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUwLeadHalves.low.data())));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUwLeadHalves.high.data())));
  const __m256i nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  // The blocks' bits are kept for a stretch of them and read after it: a
  // call in the loop would have it load its tables again each time.
  std::uint32_t stretch[32];
  while (i + 32 <= n) {
    const std::size_t from = i;
    std::size_t blocks = 0;
    std::uint32_t any = 0;
    for (; blocks < std::size(stretch) && i + 32 <= n; ++blocks, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
      const __m256i hi =
          _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      stretch[blocks] = ~static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), zero)));
      any |= stretch[blocks];
    }
    for (std::size_t b = 0; any != 0 && b < blocks; ++b) {
      for (std::uint32_t bits = stretch[b]; bits != 0; bits &= bits - 1) {
        const std::size_t k = from + 32 * b + static_cast<std::size_t>(__builtin_ctz(bits));
        // Most colons are refused here, not by a call.
        if (!(p[k] == ':' && UwColonLeadsNone(p, k, n)) && at(k)) return true;
      }
    }
  }
  return false;
}
#endif

// Whether a wrapping begins at text[i], which kUwLead holds.
bool UwWrapsAt(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t size = 0, end = 0;
  switch (static_cast<unsigned char>(text[i])) {
    case 0x1b:
    case 0x00:
      return true;
    case '\t':
    case '|': {
      // A line-number prefix ends in a tab (or an arrow), and a table row
      // begins with a bar: either only after blanks and digits on its line.
      std::size_t b = i;
      while (b > 0 && i - b < 16 &&
             (text[b - 1] == ' ' || UwDigit(static_cast<unsigned char>(text[b - 1]))))
        --b;
      if (b > 0 && text[b - 1] != '\n') return false;
      return text[i] == '\t' ? UwLineNumberAt(text, b) > 0
                             : UwTableBar(text, b) != std::string_view::npos;
    }
    case '&':
      return UwEntityAt(text, i, size) != 0;
    case '%':
      return UwPercentAt(text, i) != 0;
    case '*':
      return (i + 1 < n && text[i + 1] == ':') || (i + 2 < n && text[i + 2] == ':') ||
             (i > 0 && text[i - 1] == ':');
    case '[':
    case '(':
      return UwArgumentList(text, i, end);
    case '\\':
      return UwEscapedQuoteAt(text, i) > 0 ||
             UwEscapedBreakAt(text, i, size, std::string_view::npos, true) != 0 ||
             UwUnicodeEscapeAt(text, i, size) != 0 || UwShellQuoteAt(text, i) > 0 ||
             UwOctalBlankAt(text, i, size) != 0;
    case '\n':
      return UwLinePrefixAt(text, i + 1) > 0 || UwHunkAt(text, i + 1, size, end) ||
             UwWrittenLineAt(text, i + 1, size, end);
    case '`':
      return UwBacktickEscapeAt(text, i) || UwBacktickBreakAt(text, i) != 0;
    case ':': {
      // A command that writes a line, first in a JSON member's value
      // ("output":"echo '...' >> ~/.pgpass"), at any escaping depth.
      if (std::size_t q = i + 1; q < n && (text[q] == '"' || text[q] == '\\' || text[q] == ' ')) {
        while (q < n && q - i <= 2 && text[q] == ' ') ++q;
        std::size_t run = 0;
        while (q + run < n && run < 8 && text[q + run] == '\\') ++run;
        if (q + run < n && text[q + run] == '"' && OpensMemberValue(text, q + run, run) &&
            UwWrittenLineAt(text, q + run + 1, size, end))
          return true;
      }
      // A search's prefix first in a JSON member's value ("output":"a.sh:3:"):
      // the colon after its path, a digit after it.
      if (i + 1 >= n || !UwDigit(static_cast<unsigned char>(text[i + 1]))) return false;
      std::size_t b = i;
      while (b > 0 && i - b < 256 &&
             (UwNameByte(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '/'))
        --b;
      return b > 0 && b < i && text[b - 1] == '"' &&
             OpensMemberValue(text, b - 1, BackslashesBefore(text, b - 1)) &&
             UwLinePrefixAt(text, b) > 0;
    }
    case '<':
    case ']':
      return UwCdataAt(text, i) > 0;
    default:
      if (UwFoldedAt(text, i, size) != 0 || UwInvisibleAt(text, i) > 0) return true;
      // An editor's arrow after a line number.
      if (text.compare(i, 3, "\xE2\x86\x92") == 0) {
        std::size_t b = i;
        while (b > 0 && i - b < 16 &&
               (text[b - 1] == ' ' || UwDigit(static_cast<unsigned char>(text[b - 1]))))
          --b;
        return (b == 0 || text[b - 1] == '\n') && UwLineNumberAt(text, b) > 0;
      }
      return false;
  }
}

}  // namespace

namespace {

bool UwUnwrap(std::string_view text, UnwrappedView& view, const UnwrappedView* broken);

// Whether text[i] of a view begins a line the view broke out of a JSON
// string: after an escaped break or a zero-width one, not a line break as
// written (one byte for one).
bool UwBrokenLineAt(const UnwrappedView& view, std::size_t i) {
  return i > 0 && view.text[i - 1] == '\n' && view.width[i - 1] != 1;
}

// Whether a line the view broke out of a JSON string (after an escaped or
// a zero-width break) begins a table the first reading could not see: its
// rows were one line of the text as written.
bool UwTableOnBrokenLine(const UnwrappedView& view) {
  UwResultTable table;
  for (const std::uint32_t c : view.changes) {
    if (c + 1 >= view.text.size() || !UwBrokenLineAt(view, c + 1)) continue;
    if (UwTableBar(view.text, c + 1) != std::string_view::npos ||
        UwResultHeader(view.text, c + 1, table)) {
      return true;
    }
  }
  return false;
}

// Reads the tables on the lines `view` broke out of JSON strings, and puts
// what that finds in `view`, each byte still mapped to the text as written.
// Nothing changes when a byte would stand for more than a width holds.
void UwReadTablesAgain(UnwrappedView& view) {
  UnwrappedView inner;
  if (!UwUnwrap(view.text, inner, &view)) return;
  const std::size_t n = view.text.size();
  std::vector<bool> changed(n + 1, false);
  for (const std::uint32_t c : view.changes) changed[c] = true;
  UnwrappedView out;
  out.text = std::move(inner.text);
  out.begin.reserve(out.text.size() + 1);
  out.width.reserve(out.text.size());
  std::size_t next_change = 0;
  for (std::size_t k = 0; k < out.text.size(); ++k) {
    const std::size_t s = inner.begin[k], w = inner.width[k];
    const std::size_t ob = s < n ? view.begin[s] : view.begin[n];
    std::size_t ow = 0;
    bool was_changed = false;
    if (w > 0) {
      const std::size_t last = std::min(n, s + w) - 1;
      ow = view.begin[last] + view.width[last] - ob;
      for (std::size_t j = s; j <= last; ++j) was_changed = was_changed || changed[j];
    }
    if (ow > UINT8_MAX) return;
    while (next_change < inner.changes.size() && inner.changes[next_change] < k) ++next_change;
    const bool inner_changed =
        next_change < inner.changes.size() && inner.changes[next_change] == k;
    if (inner_changed || was_changed || (s < n && changed[s])) {
      out.changes.push_back(static_cast<std::uint32_t>(k));
    }
    out.begin.push_back(static_cast<std::uint32_t>(ob));
    out.width.push_back(static_cast<std::uint8_t>(ow));
  }
  out.begin.push_back(view.begin[n]);
  view = std::move(out);
}

}  // namespace

bool UnwrapView(std::string_view text, UnwrappedView& view) {
  return UwUnwrap(text, view, nullptr);
}

namespace {

// With `broken`, the view `text` is the text of: only the tables on the
// lines it broke out of JSON strings are read, everything else was.
bool UwUnwrap(std::string_view text, UnwrappedView& view, const UnwrappedView* broken) {
  view.text.clear();
  view.begin.clear();
  view.width.clear();
  view.changes.clear();
  const std::size_t n = text.size();
  // Most texts hold no byte a wrapping begins with, and are passed over
  // after one scan.
  bool any = broken != nullptr;
  std::size_t checked_line = std::string_view::npos;
  UwResultTable table;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (n > 0 && !any) {
    std::size_t open = 0, close = 0;
    any = UwLinePrefixAt(text, 0) > 0 || UwHunkAt(text, 0, open, close) ||
          UwWrittenLineAt(text, 0, open, close);
  }
  // Whether a wrapping begins at the lead text[i].
  const auto wraps_at = [&](std::size_t i) {
    if (p[i] == '|' || (p[i] == 0xE2 && TableBarWidth(text, i, n) == 3)) {
      // A row of a table (ruled with bars or drawn with boxes): read once
      // from its line's start.
      std::size_t b = i;
      while (b > 0 && i - b < 4096 && text[b - 1] != '\n') --b;
      if (b == checked_line || (b > 0 && text[b - 1] != '\n')) return false;
      checked_line = b;
      return UwTableBar(text, b) != std::string_view::npos || UwResultHeader(text, b, table);
    }
    return !(p[i] == ':' && UwColonLeadsNone(p, i, n)) && UwWrapsAt(text, i);
  };
  std::size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2() && !any) {
    const auto lead_wraps = [&](std::size_t k) { return kUwLead[p[k]] && wraps_at(k); };
    any = UwAnyLeadWide(p, n, i, lead_wraps);
  }
#endif
#if defined(__SSE2__)
  // Each block of sixteen bytes is read once, its leads taken in order.
  for (; !any && i + 16 <= n; i += 16) {
    for (unsigned bits = UwLeadBits(p + i); bits != 0 && !any; bits &= bits - 1) {
      const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(bits));
      any = kUwLead[p[k]] && wraps_at(k);
    }
  }
#endif
  for (; !any && i < n; ++i) any = kUwLead[p[i]] && wraps_at(i);
  if (!any) return false;

  view.text.reserve(n);
  view.begin.reserve(n + 1);
  view.width.reserve(n);
  bool pending = false;  // A dropped wrapping stood just before the next byte.
  // Whether the view, as far as it is built, ends a line it broke out of a
  // JSON string (an escaped break, or a string's opening quote): told by
  // each byte put, not read back from the view at each byte of the text.
  bool ends_broken_line = false;
  const auto put = [&](char c, std::size_t at, std::size_t size, bool changed) {
    if (changed || pending) view.changes.push_back(static_cast<std::uint32_t>(view.text.size()));
    pending = false;
    ends_broken_line = c == '\n' && static_cast<std::uint8_t>(size) != 1;
    view.text.push_back(c);
    view.begin.push_back(static_cast<std::uint32_t>(at));
    view.width.push_back(static_cast<std::uint8_t>(size));
  };
  // Where the first cell of a table row ends, when the row is a name and
  // its value.
  std::size_t cell_bar = std::string_view::npos;
  bool in_table = false;
  std::vector<std::pair<std::size_t, std::string_view>> inserts;
  std::size_t next_insert = 0;
  // Where the JSON strings that hold lines and are open here close, the
  // innermost last.
  std::vector<std::size_t> closes, close_runs;
  // Whether a line was broken out of a JSON string: a table there is read
  // on a second reading of the view.
  bool broke_lines = false;
  // The lines of a diff's hunk still to come that it removes and adds: a
  // line it keeps counts in both.
  std::size_t hunk_removes = 0, hunk_adds = 0;
  // The quoted argument of a command that writes a line: it begins a line
  // of the view and ends one.
  std::size_t written_open = std::string_view::npos, written_close = std::string_view::npos;
  // The length of the view when a line broken out of a JSON string was
  // last read for its prefixes: each such line once.
  std::size_t checked_broken = std::string_view::npos;
  for (std::size_t i = 0; i < n;) {
    if (!closes.empty() && closes.back() <= i) {
      broke_lines = true;
      put('\n', i, 0, true);
      closes.pop_back();
      close_runs.pop_back();
    }
    if (i == written_open || i == written_close) put('\n', i, 0, true);
    const auto c = static_cast<unsigned char>(text[i]);
    const bool line_start = i == 0 || text[i - 1] == '\n';
    if (line_start && broken != nullptr && !UwBrokenLineAt(*broken, i)) {
      cell_bar = std::string_view::npos;
      in_table = false;
      inserts.clear();
      next_insert = 0;
    } else {
      // (Not the line a command's quoted argument writes: a file's line
      // such as .pgpass's "host:5432:" begins like a search's path.)
      if (line_start || (broken == nullptr && i != written_open && ends_broken_line &&
                         view.text.size() != checked_broken)) {
        // A listing's line number or a search tool's path first, then a
        // diff's mark when the line stands in a hunk: the line reads as
        // the file holds it. So too on a line broken out of a JSON string.
        checked_broken = view.text.size();
        std::size_t k = i + UwLinePrefixAt(text, i);
        // (A line of dashes is a key block's boundary or a rule, which a
        // hunk cut short before it leaves as written.)
        if (UwHunkAt(text, k, hunk_removes, hunk_adds)) {
        } else if (k < n &&
                   ((text[k] == '-' && hunk_removes > 0 && text.compare(k, 5, "-----") != 0) ||
                    (text[k] == '+' && hunk_adds > 0) ||
                    (text[k] == ' ' && hunk_removes > 0 && hunk_adds > 0))) {
          hunk_removes -= text[k] != '+';
          hunk_adds -= text[k] != '-';
          ++k;
        } else if (k < n && (text[k] == '\n' || text[k] == '\r') && hunk_removes > 0 &&
                   hunk_adds > 0) {
          // A kept line whose blank an editor trimmed.
          --hunk_removes;
          --hunk_adds;
        } else if (k < n && text[k] != '\\') {
          // Not "\ No newline at end of file": the hunk has ended.
          hunk_removes = hunk_adds = 0;
        }
        if (std::size_t open = 0, close = 0; UwWrittenLineAt(text, k, open, close)) {
          written_open = open;
          written_close = close;
        }
        if (k > i) {
          i = k;
          pending = true;
          continue;
        }
      }
    }
    if (line_start && !(broken != nullptr && !UwBrokenLineAt(*broken, i))) {
      cell_bar = UwTableBar(text, i);
      // A result table's row: each credential column's cell is read as
      // its name's value, the name standing for nothing.
      inserts.clear();
      next_insert = 0;
      const std::size_t e = UwLineEnd(text, i);
      if (in_table && UwRuleLine(text, i, e)) {
        // Rule lines stand between the header and the rows, and after them.
      } else if (in_table && UwBars(text, i, e) == table.bars) {
        std::size_t cell = 0, at = i;
        for (std::size_t k = i, bar = 0; k <= e && cell < table.names.size(); ++k) {
          if (k < e && (bar = TableBarWidth(text, k, e)) == 0) continue;
          std::size_t cb = at;
          while (cb < k && text[cb] == ' ') ++cb;
          if (!table.names[cell].empty() && cb < k) inserts.emplace_back(cb, table.names[cell]);
          ++cell;
          at = k + bar;
          if (k < e) k += bar - 1;
        }
      } else {
        in_table = UwResultHeader(text, i, table);
      }
    }
    if (next_insert < inserts.size() && inserts[next_insert].first == i) {
      for (char b : inserts[next_insert].second) put(b, i, 0, true);
      put('=', i, 0, true);
      ++next_insert;
    }
    if (broken != nullptr && i != cell_bar) {
      put(text[i], i, 1, false);
      ++i;
      continue;
    }
    if (c < 0x80 && !kUwLead[c] && c != '"') {
      put(static_cast<char>(c), i, 1, false);
      ++i;
      continue;
    }
    std::size_t size = 1;
    switch (c) {
      case 0x1b:
        i += UwControlAt(text, i);
        pending = true;
        continue;
      case 0x00:
        put(' ', i, 1, true);
        ++i;
        continue;
      case '&':
        if (const char e = UwEntityAt(text, i, size); e != 0) {
          put(e, i, size, true);
          i += size;
          continue;
        }
        break;
      case '%':
        if (const char d = UwPercentAt(text, i); d != 0) {
          put(d, i, 3, true);
          i += 3;
          continue;
        }
        break;
      case '*': {
        // Emphasis around a name or a colon: "**password**:", "password:**".
        std::size_t k = i;
        while (k < n && k - i < 2 && text[k] == '*') ++k;
        const bool before_colon =
            k < n && text[k] == ':' && i > 0 && UwNameByte(static_cast<unsigned char>(text[i - 1]));
        const bool after_colon = i > 0 && text[i - 1] == ':';
        if (before_colon || after_colon) {
          i = k;
          pending = true;
          continue;
        }
        break;
      }
      case '|':
        if (i == cell_bar) {
          put(':', i, 1, true);
          ++i;
          continue;
        }
        break;
      case '[':
      case '(': {
        std::size_t end = 0;
        if (UwArgumentList(text, i, end)) {
          // The list as a line of words: brackets end lines, quotes and
          // commas are blanks.
          put('\n', i, 1, true);
          for (std::size_t k = i + 1; k + 1 < end; ++k) {
            const char b = text[k];
            const bool syntax = b == ',' || b == '"' || b == '\'' || b == '\\';
            put(syntax ? ' ' : b, k, 1, syntax);
          }
          put('\n', end - 1, 1, true);
          i = end;
          continue;
        }
        break;
      }
      case '"': {
        const std::size_t run = BackslashesBefore(text, i);
        put('"', i, 1, false);
        ++i;
        if (const std::size_t close = UwLinesStringClose(text, i - 1, run);
            close != std::string_view::npos) {
          closes.push_back(close);
          close_runs.push_back(run);
          broke_lines = true;
          put('\n', i, 0, true);
        }
        continue;
      }
      case '\\':
        if (const std::size_t run = UwEscapedQuoteAt(text, i); run > 0) {
          i += run;
          pending = true;
          continue;
        }
        if (const char u = UwUnicodeEscapeAt(text, i, size); u != 0) {
          put(u, i, size, true);
          i += size;
          continue;
        }
        if (const char b = UwOctalBlankAt(text, i, size); b != 0) {
          put(b, i, size, true);
          i += size;
          continue;
        }
        if (const std::size_t quote = UwShellQuoteAt(text, i); quote > 0) {
          i += quote;
          pending = true;
          continue;
        }
        if (const char b = UwEscapedBreakAt(
                text, i, size, closes.empty() ? std::string_view::npos : close_runs.back());
            b != 0) {
          broke_lines = broke_lines || b == '\n';
          put(b, i, size, true);
          i += size;
          continue;
        }
        if (!closes.empty() && (i == 0 || text[i - 1] != '\\')) {
          // A backslash of the string's own text, written doubled once more
          // for each string it is held in: a run of exactly that many.
          const std::size_t own = 2 * (close_runs.back() + 1);
          std::size_t doubled = 0;
          while (i + doubled < n && doubled <= own && text[i + doubled] == '\\') ++doubled;
          if (doubled == own) {
            put('\\', i, own, true);
            i += own;
            continue;
          }
        }
        break;
      case '`':
        if (UwBacktickEscapeAt(text, i)) {
          ++i;
          pending = true;
          continue;
        }
        if (const char b = UwBacktickBreakAt(text, i); b != 0) {
          put(b, i, 2, true);
          i += 2;
          continue;
        }
        break;
      case '<':
      case ']':
        if (const std::size_t cdata = UwCdataAt(text, i); cdata > 0) {
          i += cdata;
          pending = true;
          continue;
        }
        break;
      case 0xC2:
      case 0xE2:
      case 0xE3:
      case 0xEF:
        if (const std::size_t invisible = UwInvisibleAt(text, i); invisible > 0) {
          i += invisible;
          pending = true;
          continue;
        }
        if (const char f = UwFoldedAt(text, i, size); f != 0) {
          put(f, i, size, true);
          i += size;
          // East Asian text puts no blank after its colon, where a name's
          // bare value wants one: the view holds one that stands for
          // nothing.
          if (f == ':' && i < n && text[i] != ' ') put(' ', i, 0, true);
          continue;
        }
        break;
      default:
        break;
    }
    put(static_cast<char>(c), i, 1, false);
    ++i;
  }
  view.begin.push_back(static_cast<std::uint32_t>(n));
  if (view.changes.empty()) return false;
  if (broken == nullptr && broke_lines && UwTableOnBrokenLine(view)) UwReadTablesAgain(view);
  return true;
}

}  // namespace

namespace {

// How far from a finding a change of the view may stand for the finding to
// be the view's own: a name wrapped in colours or entities stands just
// before its value.
constexpr std::size_t kUwReachBefore = 96;
constexpr std::size_t kUwReachAfter = 16;

class UnwrappedDetector final : public Detector, public FieldCheckedDetector {
 public:
  explicit UnwrappedDetector(std::vector<std::shared_ptr<const Detector>> inner)
      : inner_(std::move(inner)) {
    std::stable_sort(inner_.begin(), inner_.end(),
                     [](const auto& a, const auto& b) { return a->Priority() > b->Priority(); });
  }

  std::vector<Match> Find(std::string_view text) const override {
    bool changed = false;
    return FindChanged(text, changed);
  }
  // Find's findings; `changed` says whether the text had a wrapping.
  std::vector<Match> FindChanged(std::string_view text, bool& changed) const {
    std::vector<Match> out;
    changed = false;
    if (text.size() >= UINT32_MAX) return out;
    UnwrappedView view;
    changed = UnwrapView(text, view);
    if (!changed) return out;
    // Findings of the view settled as the scrubber settles them: a
    // higher detector's finding, or what a guard keeps, no lower detector
    // takes.
    // `higher` by start, with the furthest end of each prefix: a range
    // meets one of them when the furthest end of those that start before
    // its end passes its start.
    std::vector<std::pair<std::size_t, std::size_t>> higher, taken;
    std::vector<std::size_t> furthest;
    std::vector<Match> found;
    for (const auto& d : inner_) {
      if (!taken.empty()) {
        higher.insert(higher.end(), taken.begin(), taken.end());
        taken.clear();
        std::sort(higher.begin(), higher.end());
        furthest.resize(higher.size());
        for (std::size_t k = 0; k < higher.size(); ++k) {
          furthest[k] = std::max(k > 0 ? furthest[k - 1] : 0, higher[k].second);
        }
      }
      for (const Match& m : d->Find(view.text)) {
        const auto b = static_cast<std::size_t>(m.start), e = static_cast<std::size_t>(m.end);
        if (e <= b || e > view.text.size()) continue;
        const auto before = std::lower_bound(higher.begin(), higher.end(),
                                             std::pair<std::size_t, std::size_t>(e, 0));
        if (before != higher.begin() &&
            furthest[static_cast<std::size_t>(before - higher.begin()) - 1] > b) {
          continue;
        }
        taken.emplace_back(b, e);
        if (m.type == kKeepType || !NearChange(view, b, e)) continue;
        const std::size_t ob = view.begin[b];
        const std::size_t oe = view.begin[e - 1] + view.width[e - 1];
        // A finding of bytes the view put in alone (a column's name) is
        // nothing written.
        if (oe <= ob) continue;
        found.push_back({static_cast<std::int64_t>(ob), static_cast<std::int64_t>(oe), m.type});
      }
    }
    std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    bool changed = false;
    std::vector<Match> out = FindChanged(text, changed);
    same = value_start > 0 && value_start <= static_cast<std::int64_t>(text.size());
    // A text with no wrapping holds none in its value either: nothing is
    // found in either.
    if (!same || !changed) return out;
    same = SameInValue(out, value_start,
                       [&] { return Find(text.substr(static_cast<std::size_t>(value_start))); });
    return out;
  }
  const FieldCheckedDetector* field_checked() const override { return this; }
  std::string_view Name() const override { return "unwrapped"; }
  std::int64_t Priority() const override { return kUnwrappedPriority; }
  bool Repeatable() const override { return true; }

 private:
  static bool NearChange(const UnwrappedView& view, std::size_t b, std::size_t e) {
    const std::size_t lo = b > kUwReachBefore ? b - kUwReachBefore : 0;
    const std::size_t hi = e + kUwReachAfter;
    auto it =
        std::lower_bound(view.changes.begin(), view.changes.end(), static_cast<std::uint32_t>(lo));
    return it != view.changes.end() && *it < hi;
  }

  std::vector<std::shared_ptr<const Detector>> inner_;
};

}  // namespace

std::shared_ptr<const Detector> NewUnwrappedDetector(
    std::vector<std::shared_ptr<const Detector>> inner) {
  if (inner.empty()) return nullptr;
  return std::make_shared<UnwrappedDetector>(std::move(inner));
}

}  // namespace tolvin::redact
