#include "tools/codex/features.h"

#include <toml++/toml.h>

#include "base/format.h"
#include "base/strings.h"

namespace tolvin::codex::internal {
namespace {

constexpr std::string_view kMarker = "managed by tolvin";
constexpr std::string_view kFlagLine = "hooks = true  # managed by tolvin";
constexpr std::string_view kHeaderLine = "[features]  # managed by tolvin";
// Ends the user's "hooks = false" line, kept as a comment, while a forced
// install has the switch on.
constexpr std::string_view kForcedNote = "  # managed by tolvin: switched on by install --force";

// Where a multi-line string that a line leaves open continues.
enum class Open { kNone, kBasic, kLiteral };

// The length of the run of `q` at `i` in `line`.
std::size_t RunOf(std::string_view line, std::size_t i, char q) {
  std::size_t n = 0;
  while (i + n < line.size() && line[i + n] == q) ++n;
  return n;
}

// What scanning one line by TOML's string rules found.
struct LineScan {
  Open state = Open::kNone;                        // Where the next line begins.
  std::size_t comment = std::string_view::npos;    // The "#" of the comment.
  std::size_t non_ascii = std::string_view::npos;  // A byte >= 0x80 outside strings.
};

// Scans `line`, which begins in `state`: triple-quoted strings may span
// lines (""" with backslash escapes, ''' without), one-line strings may not
// (" with backslash escapes, ' without); a "#" outside strings starts the
// comment, which ends the line. A closing triple quote may be followed by
// up to two more quotes, which belong to the string.
LineScan ScanLine(std::string_view line, Open state) {
  LineScan out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (state != Open::kNone) {
      const char q = state == Open::kBasic ? '"' : '\'';
      if (state == Open::kBasic && c == '\\') {
        i += 2;
      } else if (c == q && RunOf(line, i, q) >= 3) {
        i += std::min<std::size_t>(RunOf(line, i, q), 5);
        state = Open::kNone;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '#') {
      out.comment = i;
      break;
    }
    if (c == '"' || c == '\'') {
      if (RunOf(line, i, c) >= 3) {
        state = c == '"' ? Open::kBasic : Open::kLiteral;
        i += 3;
        continue;
      }
      ++i;
      while (i < line.size() && line[i] != c) i += (c == '"' && line[i] == '\\') ? 2 : 1;
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80 && out.non_ascii == std::string_view::npos) {
      out.non_ascii = i;
    }
    ++i;
  }
  out.state = state;
  return out;
}

// Where the line's comment starts: the first "#" outside strings, the line
// read from outside any multi-line string.
std::size_t CommentAt(std::string_view line) { return ScanLine(line, Open::kNone).comment; }

std::string_view Content(std::string_view line) {
  return TrimSpace(line.substr(0, CommentAt(line)));
}

bool IsAnyTableHeader(std::string_view line) {
  std::string_view c = Content(line);
  return c.starts_with('[') && c.ends_with(']');
}

bool IsFeaturesHeader(std::string_view line) {
  std::string_view c = Content(line);
  if (!c.starts_with('[') || c.starts_with("[[") || !c.ends_with(']') || c.size() < 2) {
    return false;
  }
  return TrimSpace(c.substr(1, c.size() - 2)) == "features";
}

bool IsHooksTrueLine(std::string_view line) {
  std::string_view c = Content(line);
  if (c.size() <= 4 || !c.starts_with("hooks")) return false;
  std::string_view rest = TrimSpace(c.substr(5));
  return rest.starts_with('=') && TrimSpace(rest.substr(1)) == "true";
}

bool HasMarker(std::string_view line) {
  const std::size_t at = CommentAt(line);
  return at != std::string_view::npos && line.substr(at).find(kMarker) != std::string_view::npos;
}

std::optional<std::size_t> HeaderIndex(const ConfigLines& c) {
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    if (!c.in_string[i] && IsFeaturesHeader(c.lines[i])) return i;
  }
  return std::nullopt;
}

std::string Join(const std::vector<std::string>& lines, std::string_view eol) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += eol;
    out += lines[i];
  }
  return out;
}

Status InvalidToml(std::string_view why) {
  return Errorf("codex: config.toml is not valid TOML: {}", why);
}

// A switch value that is present must be a boolean.
Status ReadSwitch(const toml::table& features, std::string_view key, std::optional<bool>* out,
                  int* line) {
  const toml::node* n = features.get(key);
  if (n == nullptr) return OkStatus();
  if (!n->is_boolean()) return InvalidToml(fmt::format("features.{} is not a boolean", key));
  *out = n->as_boolean()->get();
  *line = static_cast<int>(n->source().begin.line);
  return OkStatus();
}

// Whether the line's content sets `key`: "<key> =".
bool SetsKey(std::string_view line, std::string_view key) {
  std::string_view c = Content(line);
  if (!c.starts_with(key)) return false;
  return TrimSpace(c.substr(key.size())).starts_with('=');
}

std::string_view WithoutCr(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

ConfigLines SplitConfig(std::string_view text) {
  ConfigLines c;
  c.eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  if (text.empty()) return c;
  Open state = Open::kNone;
  while (true) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    c.lines.emplace_back(line);
    c.in_string.push_back(state != Open::kNone);
    state = ScanLine(line, state).state;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return c;
}

std::string_view LineContent(std::string_view line) { return Content(line); }
std::string_view LineTail(std::string_view line) {
  const std::string_view head = line.substr(0, std::min(CommentAt(line), line.size()));
  const std::size_t end = head.find_last_not_of(kAsciiSpace);
  return line.substr(end == std::string_view::npos ? 0 : end + 1);
}
bool MarkedLine(std::string_view line) { return HasMarker(line); }
std::string JoinConfig(const std::vector<std::string>& lines) {
  std::string out = Join(lines, "\n");
  // The last line of a text that does not end its last line has no CR.
  if (out.ends_with('\r')) out.pop_back();
  return out;
}
std::string NewConfigLine(const ConfigLines& c, std::string_view text) {
  return c.eol == "\r\n" ? std::string(text) + "\r" : std::string(text);
}

std::size_t SectionEnd(const ConfigLines& c, std::size_t header) {
  for (std::size_t i = header + 1; i < c.lines.size(); ++i) {
    if (!c.in_string[i] && IsAnyTableHeader(c.lines[i])) return i;
  }
  return c.lines.size();
}

Status CheckTomlBytes(std::string_view text) {
  Open state = Open::kNone;
  std::size_t line_no = 1;
  while (true) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    const LineScan scan = ScanLine(line, state);
    if (scan.non_ascii != std::string_view::npos) {
      return InvalidToml(fmt::format(
          "a character outside the ASCII range stands outside a string or comment (line {}, "
          "column {})",
          line_no, scan.non_ascii + 1));
    }
    state = scan.state;
    if (nl == std::string_view::npos) return OkStatus();
    text.remove_prefix(nl + 1);
    ++line_no;
  }
}

Result<FeatureState> ParseFeatures(std::string_view text) {
  FeatureState s;
  if (TrimSpace(text).empty()) return s;
  TOLVIN_RETURN_IF_ERROR(CheckTomlBytes(text));
  toml::table doc;
  try {
    doc = toml::parse(text, std::string_view("config.toml"));
  } catch (const toml::parse_error& e) {
    return InvalidToml(fmt::format("{} (line {}, column {})", e.description(),
                                   e.source().begin.line, e.source().begin.column));
  }
  const toml::node* features = doc.get("features");
  if (features == nullptr) return s;
  s.features_present = true;
  const toml::table* table = features->as_table();
  if (table == nullptr) return InvalidToml("features is not a table");
  std::optional<bool> hooks, codex_hooks;
  int hooks_line = 0, codex_hooks_line = 0;
  TOLVIN_RETURN_IF_ERROR(ReadSwitch(*table, "hooks", &hooks, &hooks_line));
  TOLVIN_RETURN_IF_ERROR(ReadSwitch(*table, "codex_hooks", &codex_hooks, &codex_hooks_line));
  if (std::optional<bool> flag = hooks ? hooks : codex_hooks) {
    s.flag_present = true;
    s.flag = *flag;
    s.flag_key = hooks ? "hooks" : "codex_hooks";
    s.flag_line = hooks ? hooks_line : codex_hooks_line;
  }
  return s;
}

Result<hooks::Edit> AddFeatureFlag(const std::optional<std::string>& current, bool force) {
  const std::string text = current.value_or("");
  TOLVIN_ASSIGN_OR_RETURN(FeatureState state, ParseFeatures(text));
  hooks::Edit edit{.bytes = text};
  if (state.flag_present && (state.flag || !force)) return edit;
  ConfigLines c = SplitConfig(text);
  if (state.flag_present) {
    // Forced over the user's false.
    const auto no_line = [&] {
      return Errorf(
          "codex: cannot switch on {} = false in config.toml: it is not under a [features] "
          "header line",
          state.flag_key);
    };
    std::optional<std::size_t> header = HeaderIndex(c);
    if (!header) return no_line();
    std::size_t at = *header;
    if (state.flag_key == "hooks") {
      const std::size_t end = SectionEnd(c, *header);
      std::size_t i = *header + 1;
      while (i < end && (c.in_string[i] || !SetsKey(c.lines[i], "hooks"))) ++i;
      if (i == end) return no_line();
      std::string& line = c.lines[i];
      const bool cr = line.ends_with('\r');
      line = fmt::format("# {}{}{}", WithoutCr(line), kForcedNote, cr ? "\r" : "");
      at = i;
    }
    c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(at + 1),
                   NewConfigLine(c, kFlagLine));
    edit.bytes = JoinConfig(c.lines);
    edit.changes.added.emplace_back(kFeatureChange);
    return edit;
  }
  if (std::optional<std::size_t> header = HeaderIndex(c)) {
    c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(*header + 1),
                   NewConfigLine(c, kFlagLine));
    edit.bytes = JoinConfig(c.lines);
  } else if (!state.features_present) {
    const std::string block = fmt::format("{}{}{}", kHeaderLine, c.eol, kFlagLine);
    if (TrimSpace(text).empty()) {
      // Before the blanks, which stay: taking the block out leaves them.
      edit.bytes = block + c.eol + text;
    } else if (text.ends_with('\n')) {
      edit.bytes = text + c.eol + block + c.eol;
    } else {
      // A file that does not end its last line keeps it that way: the
      // block is set apart before it, so that taking it out again leaves
      // the file as it was.
      edit.bytes = text + c.eol + c.eol + block;
    }
  } else {
    // Dotted keys or an inline table: no line to put the switch under.
    return edit;
  }
  edit.changes.added.emplace_back(kFeatureChange);
  return edit;
}

Result<hooks::Edit> RemoveFeatureFlag(const std::optional<std::string>& current) {
  const std::string text = current.value_or("");
  TOLVIN_ASSIGN_OR_RETURN(FeatureState state, ParseFeatures(text));
  hooks::Edit edit{.bytes = text};
  if (!state.flag_present || !state.flag) return edit;
  ConfigLines c = SplitConfig(text);
  std::optional<std::size_t> header = HeaderIndex(c);
  if (!header) return edit;
  const std::size_t end = SectionEnd(c, *header);
  std::optional<std::size_t> flag;
  for (std::size_t i = *header + 1; i < end; ++i) {
    if (!c.in_string[i] && IsHooksTrueLine(c.lines[i]) && HasMarker(c.lines[i])) {
      flag = i;
      break;
    }
  }
  if (!flag) return edit;
  std::vector<std::string>& lines = c.lines;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*flag));
  // The user's own line that a forced install kept as a comment.
  for (std::size_t i = *header + 1; i + 1 < end; ++i) {
    const std::string_view body = WithoutCr(lines[i]);
    if (!body.starts_with("# ") || !body.ends_with(kForcedNote)) continue;
    const bool cr = lines[i].ends_with('\r');
    lines[i] =
        fmt::format("{}{}", body.substr(2, body.size() - 2 - kForcedNote.size()), cr ? "\r" : "");
  }
  bool content = false;
  for (std::size_t i = *header + 1; i + 1 < end; ++i) {
    if (!TrimSpace(lines[i]).empty()) content = true;
  }
  if (HasMarker(lines[*header]) && !content) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*header));
    if (*header > 0 && TrimSpace(lines[*header - 1]).empty()) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*header - 1));
    }
  }
  edit.bytes = JoinConfig(lines);
  edit.changes.removed.emplace_back(kFeatureChange);
  return edit;
}

Result<bool> FlagEnabled(const std::string& path) {
  Result<std::optional<std::string>> bytes = hooks::ReadHookFile(path);
  if (!bytes.ok()) return Errorf("codex: read config.toml: {}", bytes.status());
  if (!bytes->has_value()) return true;
  TOLVIN_ASSIGN_OR_RETURN(FeatureState state, ParseFeatures(**bytes));
  return !state.flag_present || state.flag;
}

}  // namespace tolvin::codex::internal
