#include "tools/codex/features.h"

#include <toml++/toml.h>

#include "base/format.h"
#include "base/strings.h"

namespace tolvin::codex::internal {
namespace {

constexpr std::string_view kMarker = "managed by tolvin";
constexpr std::string_view kFlagLine = "hooks = true  # managed by tolvin";
constexpr std::string_view kHeaderLine = "[features]  # managed by tolvin";

// Where a multi-line string that a line leaves open continues.
enum class Open { kNone, kBasic, kLiteral };

// The state after scanning `line` from `state`: triple quotes open and close
// multi-line strings ("""…""" with backslash escapes, '''…''' without),
// one-line strings are skipped, a "#" outside strings ends the line.
Open ScanLine(std::string_view line, Open state) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (state == Open::kBasic) {
      if (line[i] == '\\') {
        i += 2;
      } else if (line.substr(i, 3) == R"(""")") {
        state = Open::kNone;
        i += 3;
      } else {
        ++i;
      }
      continue;
    }
    if (state == Open::kLiteral) {
      if (line.substr(i, 3) == "'''") {
        state = Open::kNone;
        i += 3;
      } else {
        ++i;
      }
      continue;
    }
    const char c = line[i];
    if (line.substr(i, 3) == R"(""")") {
      state = Open::kBasic;
      i += 3;
    } else if (line.substr(i, 3) == "'''") {
      state = Open::kLiteral;
      i += 3;
    } else if (c == '#') {
      break;
    } else if (c == '"' || c == '\'') {
      ++i;
      while (i < line.size() && line[i] != c) i += (c == '"' && line[i] == '\\') ? 2 : 1;
      ++i;
    } else {
      ++i;
    }
  }
  return state;
}

// Where the line's comment starts: the first "#" outside quotes (a quote
// opens and the same quote closes; escapes are not considered).
std::size_t CommentAt(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      return i;
    }
  }
  return std::string_view::npos;
}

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
Status ReadSwitch(const toml::table& features, std::string_view key, std::optional<bool>* out) {
  const toml::node* n = features.get(key);
  if (n == nullptr) return OkStatus();
  if (!n->is_boolean()) return InvalidToml(fmt::format("features.{} is not a boolean", key));
  *out = n->as_boolean()->get();
  return OkStatus();
}

}  // namespace

ConfigLines SplitConfig(std::string_view text) {
  ConfigLines c;
  c.eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  if (text.empty()) return c;
  Open state = Open::kNone;
  while (true) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    c.lines.emplace_back(line);
    c.in_string.push_back(state != Open::kNone);
    state = ScanLine(line, state);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return c;
}

std::string_view LineContent(std::string_view line) { return Content(line); }
bool MarkedLine(std::string_view line) { return HasMarker(line); }
std::string JoinConfig(const std::vector<std::string>& lines, std::string_view eol) {
  return Join(lines, eol);
}

std::size_t SectionEnd(const ConfigLines& c, std::size_t header) {
  for (std::size_t i = header + 1; i < c.lines.size(); ++i) {
    if (!c.in_string[i] && IsAnyTableHeader(c.lines[i])) return i;
  }
  return c.lines.size();
}

Result<FeatureState> ParseFeatures(std::string_view text) {
  FeatureState s;
  if (TrimSpace(text).empty()) return s;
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
  TOLVIN_RETURN_IF_ERROR(ReadSwitch(*table, "hooks", &hooks));
  TOLVIN_RETURN_IF_ERROR(ReadSwitch(*table, "codex_hooks", &codex_hooks));
  if (std::optional<bool> flag = hooks ? hooks : codex_hooks) {
    s.flag_present = true;
    s.flag = *flag;
  }
  return s;
}

Result<hooks::Edit> AddFeatureFlag(const std::optional<std::string>& current) {
  const std::string text = current.value_or("");
  TOLVIN_ASSIGN_OR_RETURN(FeatureState state, ParseFeatures(text));
  hooks::Edit edit{.bytes = text};
  if (state.flag_present) return edit;
  ConfigLines c = SplitConfig(text);
  if (std::optional<std::size_t> header = HeaderIndex(c)) {
    c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(*header + 1),
                   std::string(kFlagLine));
    edit.bytes = Join(c.lines, c.eol);
  } else if (!state.features_present) {
    std::string block = fmt::format("{}{}{}{}", kHeaderLine, c.eol, kFlagLine, c.eol);
    if (TrimSpace(text).empty()) {
      edit.bytes = std::move(block);
    } else {
      edit.bytes = text;
      if (!text.ends_with('\n')) edit.bytes += c.eol;
      edit.bytes += c.eol;
      edit.bytes += block;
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
  edit.bytes = Join(lines, c.eol);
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
