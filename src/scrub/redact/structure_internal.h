// The parts the structure detector is built of, shared by its source files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "scrub/redact/redact.h"

namespace tolvin::redact::structure {

// The words that call for the command reader: the tools' names (a name of
// two letters with the blank after it) and the variables set in front of
// them.
std::vector<std::string> CommandTriggers();

// Reads the logical line of `text` that holds `pos` (where a trigger of
// `size` bytes stands) as shell commands and
// appends the secrets their arguments carry. `done` is where the last line
// read ended; a position before it was read already and is skipped.
void FindCommandSecrets(std::string_view text, std::size_t pos, std::size_t size, std::size_t& done,
                        std::vector<Match>& out);

// The first of some bytes in a range of one text, remembering how far the
// last search read: a search that starts inside a range read before reads
// on from its end, so searches from each of many nearby places read each
// byte once. Each NextByte serves one text and one `search`.
class NextByte {
 public:
  // The first of the bytes in text[b, e), or e; search(f, t) is the first
  // of them in text[f, t), or t.
  template <typename Search>
  std::size_t Find(std::size_t b, std::size_t e, const Search& search) {
    std::size_t start = b;
    if (from_ <= b && b <= at_) {
      // text[b, at_) was read and holds none.
      if (at_ < limit_ || e <= at_) return std::min(at_, e);
      start = at_;
    } else {
      from_ = b;
    }
    at_ = start < e ? search(start, e) : e;
    limit_ = e;
    return at_;
  }

 private:
  // text[from_, at_) holds none of the bytes; text[at_] is one when at_ < limit_.
  std::size_t from_ = std::numeric_limits<std::size_t>::max(), at_ = 0, limit_ = 0;
};

// What the cookie header reader read of one text.
struct CookieMemo {
  NextByte stop, equals, semis;
  // Every pair that begins after a semicolon in [list_from, list_to) was
  // read, each to a semicolon before list_to.
  std::size_t list_from = 0, list_to = 0;
};

// A cookie header line ("Set-Cookie: ...", "> Cookie: ..."), from the
// header's name at `pos`: the values of session cookies. `memo` serves one
// text.
void FindCookieHeader(std::string_view text, std::size_t pos, CookieMemo& memo,
                      std::vector<Match>& out);

// Whether a cookie named `name` holding `value` is a credential: a session
// name, or a value that looks generated.
bool SessionCookie(std::string_view name, std::string_view value);

// Common words that stand where a command's value would in prose about the
// command ("-p is the flag"), never taken as a password.
bool ProseWord(std::string_view word);

// A YAML scalar's bytes text[vb, ve) without a trailing " #" comment and
// the quotes around it; whether any are left.
bool TrimYamlScalar(std::string_view text, std::size_t& vb, std::size_t& ve);

// Whether `word` (a path or a name) runs a tool of the command table.
bool NamesCommandTool(std::string_view word);

inline char AsciiLower(char c) { return LowerAscii(c); }

inline constexpr std::string_view kCommandType = "command-secret";
inline constexpr std::string_view kCookieType = "session-cookie";

}  // namespace tolvin::redact::structure
