// Codex's hooks feature switch, "hooks" in the table "[features]" of its
// config.toml: a small line editor that adds the switch when capture is
// wired and takes it out again, keeping every other byte of the user's file.
// A TOML library cannot write comments back, so the file is read with one
// only to learn what it says and edited as lines. Lines the editor writes
// carry a trailing "# managed by tolvin"; it removes only lines that carry
// it and never changes a value somebody else set. Internal to the adapter;
// pure functions except FlagEnabled, which reads the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "tools/hooks/hooks.h"

namespace tolvin::codex::internal {

// The one change name the editor reports.
inline constexpr std::string_view kFeatureChange = "features.hooks";

// What the file says about the switch.
struct FeatureState {
  bool features_present = false;  // A table "features", by any syntax.
  bool flag_present = false;      // "hooks", else its old name "codex_hooks".
  bool flag = false;
  std::string flag_key = {};  // "hooks" or "codex_hooks", when present.
  int flag_line = 0;          // Its 1-based line, when the reader knows it.
};

// Checked before any text reaches the TOML reader: outside strings and
// comments TOML allows ASCII alone, and the reader must never see anything
// else there. Error: "codex: config.toml is not valid TOML: a character
// outside the ASCII range stands outside a string or comment (line L,
// column C)".
Status CheckTomlBytes(std::string_view text);

// Error: "codex: config.toml is not valid TOML: ..." (also for a "features"
// that is not a table or a switch that is not a boolean).
Result<FeatureState> ParseFeatures(std::string_view text);

// The text with the switch on: after an existing "[features]" header, or in
// a block of its own appended to the file. No change when the switch is set
// (to anything) or "features" is defined without a header line.
// With `force`, a switch the user set to false is turned on: their line
// "hooks = false" is kept as a marked comment with the flag line after it
// (for "codex_hooks = false" the flag line alone, which wins), and
// RemoveFeatureFlag puts their line back. Error, when the switch has no
// line under a "[features]" header: "codex: cannot switch on <key> = false
// in config.toml: it is not under a [features] header line".
Result<hooks::Edit> AddFeatureFlag(const std::optional<std::string>& current, bool force = false);

// The text without the marked switch line (and without a marked header left
// empty, with the blank line before it). No change unless the switch is on
// and such a line exists.
Result<hooks::Edit> RemoveFeatureFlag(const std::optional<std::string>& current);

// Whether Codex runs hooks as the file at `path` says: on for a missing file
// or an unset switch. Error: "codex: read config.toml: ..." or the parse
// error.
Result<bool> FlagEnabled(const std::string& path);

// The line model, open for tests.
// Each line keeps its own ending (a CR before the LF stays in the line), so
// a file with mixed line endings keeps them; a new line takes the text's
// ending (`eol`).
struct ConfigLines {
  std::vector<std::string> lines;  // Split at LF, a CR before it kept.
  std::vector<bool> in_string;     // The line begins inside a """ or ''' string.
  std::string eol;                 // CRLF when the text holds one, else LF.
};
ConfigLines SplitConfig(std::string_view text);
// The line without its comment, trimmed.
std::string_view LineContent(std::string_view line);
// What follows the line's content: the blanks before its comment, the
// comment, and its CR.
std::string_view LineTail(std::string_view line);
// Whether the line's comment says "managed by tolvin".
bool MarkedLine(std::string_view line);
// The lines joined by LF (each keeps its CR); a CR left at the very end
// (a line that had one became the last) is dropped.
std::string JoinConfig(const std::vector<std::string>& lines);
// `text` as a new line of `c`: with a CR when the text's lines end in CR LF.
std::string NewConfigLine(const ConfigLines& c, std::string_view text);
// The line after the last line of the section the header at `header` opens:
// the next table header of any kind outside a multi-line string, or the end.
std::size_t SectionEnd(const ConfigLines& c, std::size_t header);

}  // namespace tolvin::codex::internal
