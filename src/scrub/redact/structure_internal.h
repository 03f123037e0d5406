// The parts the structure detector is built of, shared by its source files.
#pragma once

#include <cstddef>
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

// A cookie header line ("Set-Cookie: ...", "> Cookie: ..."), from the
// header's name at `pos`: the values of session cookies.
void FindCookieHeader(std::string_view text, std::size_t pos, std::vector<Match>& out);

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
