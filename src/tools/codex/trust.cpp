#include "tools/codex/trust.h"

#include <fmt/ranges.h>
#include <toml++/toml.h>

#include <algorithm>

#include "base/format.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "json/json.h"
#include "tools/codex/features.h"
#include "tools/codex/hooks_file.h"
#include "tools/codex/profile.h"

namespace tolvin::codex::internal {
namespace {

using RawJson = json::RawValue;
using JsonMembers = std::map<std::string, RawJson>;

constexpr std::string_view kTrustMarker = "  # managed by tolvin";

// A JSON string as Codex's serializer writes it: quotes, backslashes and
// control bytes escaped, everything else (slashes, UTF-8) as it is.
void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// A TOML basic string: quotes, backslashes and control bytes escaped.
std::string TomlString(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04X}", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Codex matches these events on nothing and leaves a group's matcher out.
bool TakesMatcher(std::string_view event) {
  return event != "UserPromptSubmit" && event != "Stop" && event != "Interrupt";
}

Status BadState(std::string_view why) {
  return Errorf("codex: config.toml is not valid TOML: hooks.state {}", why);
}

Result<toml::table> ParseToml(std::string_view text) {
  TOLVIN_RETURN_IF_ERROR(CheckTomlBytes(text));
  try {
    return toml::parse(text, std::string_view("config.toml"));
  } catch (const toml::parse_error& e) {
    return Errorf("codex: config.toml is not valid TOML: {} (line {}, column {})", e.description(),
                  e.source().begin.line, e.source().begin.column);
  }
}

// The one key a lone line defines under "hooks.state" when the line is a
// table header "[hooks.state.<key>]" in any TOML spelling; nullopt otherwise.
std::optional<std::string> StateHeaderKey(std::string_view line) {
  std::string_view c = LineContent(line);
  if (!c.starts_with('[') || c.starts_with("[[") || !c.ends_with(']')) return std::nullopt;
  if (!CheckTomlBytes(c).ok()) return std::nullopt;
  toml::table doc;
  try {
    doc = toml::parse(std::string(c) + "\n");
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  const toml::table* state = doc.at_path("hooks.state").as_table();
  if (state == nullptr || state->size() != 1 || doc.size() != 1) return std::nullopt;
  auto first = state->begin();
  const toml::table* entry = first->second.as_table();
  if (entry == nullptr || !entry->empty()) return std::nullopt;
  return std::string(first->first.str());
}

// Whether a lone line sets "trusted_hash".
bool IsHashLine(std::string_view line) {
  std::string_view c = LineContent(line);
  if (c.empty() || c.starts_with('[') || !CheckTomlBytes(c).ok()) return false;
  try {
    toml::table doc = toml::parse(std::string(c) + "\n");
    return doc.size() == 1 && doc.contains("trusted_hash");
  } catch (const toml::parse_error&) {
    return false;
  }
}

void EraseLine(ConfigLines& c, std::size_t at) {
  c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(at));
  c.in_string.erase(c.in_string.begin() + static_cast<std::ptrdiff_t>(at));
}

void PushLine(ConfigLines& c, std::string line) {
  c.lines.push_back(std::move(line));
  c.in_string.push_back(false);
}

void InsertLine(ConfigLines& c, std::size_t at, std::string line) {
  c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  c.in_string.insert(c.in_string.begin() + static_cast<std::ptrdiff_t>(at), false);
}

std::optional<std::size_t> FindHeader(const ConfigLines& c, std::string_view key) {
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    if (c.in_string[i]) continue;
    if (std::optional<std::string> k = StateHeaderKey(c.lines[i]); k && *k == key) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindHashLine(const ConfigLines& c, std::size_t header) {
  const std::size_t end = SectionEnd(c, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (!c.in_string[i] && IsHashLine(c.lines[i])) return i;
  }
  return std::nullopt;
}

std::string HashLine(std::string_view hash) {
  return fmt::format("trusted_hash = {}", TomlString(hash));
}

// `line`, a "trusted_hash" line, with `hash` in place of its value: its
// indentation, comment and line end stay.
std::string ReplaceHash(std::string_view line, std::string_view hash) {
  const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
  return fmt::format("{}{}{}", line.substr(0, indent), HashLine(hash), LineTail(line));
}

// Appends a marked table for `h` after a blank line. A text that ends its
// last line still does after it, one that does not still does not, so
// that taking the table out again leaves the text as it was.
void AppendTable(ConfigLines& c, const OwnHandler& h) {
  const std::string header =
      NewConfigLine(c, fmt::format("[hooks.state.{}]{}", TomlString(h.key), kTrustMarker));
  const std::string hash = NewConfigLine(c, HashLine(h.hash));
  if (c.lines.empty()) {
    PushLine(c, header);
    PushLine(c, hash);
    PushLine(c, "");
  } else if (c.lines.back().empty()) {
    c.lines.back() = NewConfigLine(c, "");
    PushLine(c, header);
    PushLine(c, hash);
    PushLine(c, "");
  } else {
    // The last line gains the line end it lacked; the table's last line
    // lacks one instead.
    if (c.eol == "\r\n" && !c.lines.back().ends_with('\r')) c.lines.back() += '\r';
    PushLine(c, NewConfigLine(c, ""));
    PushLine(c, header);
    PushLine(c, HashLine(h.hash));
  }
}

struct HandlerFields {
  std::string command;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("command", &HandlerFields::command));
  }
};

// The group's matcher when it is a string.
std::optional<std::string> GroupMatcher(const JsonMembers& group) {
  auto it = group.find("matcher");
  if (it == group.end()) return std::nullopt;
  std::string matcher;
  if (!json::Decode(it->second.text(), &matcher).ok()) return std::nullopt;
  return matcher;
}

}  // namespace

std::string SnakeEvent(std::string_view event) {
  std::string out;
  for (const char c : event) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string HandlerHash(std::string_view snake_event, std::string_view command, int timeout,
                        const std::optional<std::string>& matcher) {
  std::string text = "{\"event_name\":";
  AppendJsonString(text, snake_event);
  text += ",\"hooks\":[{\"async\":false,\"command\":";
  AppendJsonString(text, command);
  text += fmt::format(",\"timeout\":{},\"type\":\"command\"}}]", timeout);
  if (matcher) {
    text += ",\"matcher\":";
    AppendJsonString(text, *matcher);
  }
  text += "}";
  return "sha256:" + Sha256Hex(text);
}

Result<std::vector<OwnHandler>> OwnHandlers(const std::optional<std::string>& current,
                                            std::string_view hooks_path) {
  std::vector<OwnHandler> out;
  if (!current || TrimSpace(*current).empty()) return out;
  JsonMembers doc;
  Status s = json::Decode(*current, &doc);
  if (!s.ok()) return Errorf("codex: hooks.json is not a JSON object: {}", s);
  auto hooks_it = doc.find("hooks");
  if (hooks_it == doc.end()) return out;
  JsonMembers events;
  s = json::Decode(hooks_it->second.text(), &events);
  if (!s.ok()) return Errorf("codex: hooks.json \"hooks\" is not an object: {}", s);
  for (const auto& [event, list] : events) {
    std::vector<RawJson> groups;
    if (!json::Decode(list.text(), &groups).ok()) continue;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      JsonMembers group;
      if (!json::Decode(groups[g].text(), &group).ok()) continue;
      auto handlers_it = group.find("hooks");
      if (handlers_it == group.end()) continue;
      std::vector<RawJson> handlers;
      if (!json::Decode(handlers_it->second.text(), &handlers).ok()) continue;
      const std::optional<std::string> matcher =
          TakesMatcher(event) ? GroupMatcher(group) : std::nullopt;
      for (std::size_t h = 0; h < handlers.size(); ++h) {
        HandlerFields f;
        if (!json::Decode(handlers[h].text(), &f).ok()) continue;
        if (!hooks::OwnsFor(f.command, kSlug)) continue;
        const std::string snake = SnakeEvent(event);
        out.push_back(OwnHandler{
            .event = event,
            .key = fmt::format("{}:{}:{}:{}", hooks_path, snake, g, h),
            .hash = HandlerHash(snake, f.command, TimeoutFor(event), matcher),
        });
      }
    }
  }
  return out;
}

Result<std::map<std::string, TrustState>> ParseTrust(std::string_view text) {
  std::map<std::string, TrustState> out;
  if (TrimSpace(text).empty()) return out;
  TOLVIN_ASSIGN_OR_RETURN(toml::table doc, ParseToml(text));
  const toml::node* hooks = doc.get("hooks");
  if (hooks == nullptr) return out;
  const toml::table* hooks_table = hooks->as_table();
  if (hooks_table == nullptr)
    return Status("codex: config.toml is not valid TOML: hooks is not a table");
  const toml::node* state = hooks_table->get("state");
  if (state == nullptr) return out;
  const toml::table* state_table = state->as_table();
  if (state_table == nullptr) return BadState("is not a table");
  for (const auto& [key, value] : *state_table) {
    const toml::table* entry = value.as_table();
    if (entry == nullptr) return BadState(fmt::format("{} is not a table", Quote(key.str())));
    TrustState t;
    if (const toml::node* h = entry->get("trusted_hash")) {
      if (!h->is_string())
        return BadState(fmt::format("{} trusted_hash is not a string", Quote(key.str())));
      t.trusted_hash = h->as_string()->get();
    }
    if (const toml::node* e = entry->get("enabled")) {
      if (!e->is_boolean())
        return BadState(fmt::format("{} enabled is not a boolean", Quote(key.str())));
      t.enabled = e->as_boolean()->get();
    }
    out.emplace(std::string(key.str()), std::move(t));
  }
  const ConfigLines c = SplitConfig(text);
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    if (c.in_string[i] || !MarkedLine(c.lines[i])) continue;
    if (std::optional<std::string> key = StateHeaderKey(c.lines[i])) {
      if (auto it = out.find(*key); it != out.end()) it->second.ours = true;
    }
  }
  return out;
}

Result<hooks::Edit> RecordTrust(const std::optional<std::string>& current,
                                const std::vector<OwnHandler>& own) {
  const std::string text = current.value_or("");
  TOLVIN_ASSIGN_OR_RETURN(auto state, ParseTrust(text));
  hooks::Edit edit{.bytes = text};
  ConfigLines c = SplitConfig(text);
  std::vector<std::string> theirs;  // Keys of tables that are not this program's.
  for (const OwnHandler& h : own) {
    auto it = state.find(h.key);
    if (it == state.end()) {
      AppendTable(c, h);
      edit.changes.added.push_back(h.key);
      continue;
    }
    std::optional<std::size_t> header = FindHeader(c, h.key);
    // A table this program did not write is the user's (or Codex's own
    // /hooks screen's): nothing goes into it.
    if (!header || !MarkedLine(c.lines[*header])) {
      const std::string where =
          header ? fmt::format("line {} of config.toml", *header + 1) : std::string("config.toml");
      if (!it->second.enabled) {
        edit.warnings.push_back(
            fmt::format("Codex's {} hook of tolvin is switched off by the user ({}: {}); left as "
                        "it is",
                        h.event, where, Quote(h.key)));
      } else if (it->second.trusted_hash != h.hash) {
        edit.warnings.push_back(fmt::format(
            "Codex's trust of tolvin's {} hook is the user's own ({}: {}) and does not match the "
            "hook; left as it is \u2014 trust it again in Codex's /hooks screen",
            h.event, where, Quote(h.key)));
      }
      theirs.push_back(h.key);
      continue;
    }
    if (it->second.trusted_hash == h.hash) continue;
    if (std::optional<std::size_t> line = FindHashLine(c, *header)) {
      c.lines[*line] = ReplaceHash(c.lines[*line], h.hash);
    } else {
      InsertLine(c, *header + 1, NewConfigLine(c, HashLine(h.hash)));
    }
    edit.changes.updated.push_back(h.key);
  }
  if (!edit.changes.Changed()) return edit;
  edit.bytes = JoinConfig(c.lines);
  Result<std::map<std::string, TrustState>> after = ParseTrust(edit.bytes);
  for (const OwnHandler& h : own) {
    if (std::find(theirs.begin(), theirs.end(), h.key) != theirs.end()) continue;
    if (!after.ok()) {
      return Errorf("codex: cannot record trust for {}: {}", Quote(h.key), after.status());
    }
    auto it = after->find(h.key);
    if (it == after->end() || it->second.trusted_hash != h.hash) {
      return Errorf("codex: cannot record trust for {}: the edited file does not say it",
                    Quote(h.key));
    }
  }
  return edit;
}

Result<hooks::Edit> ForgetTrust(const std::optional<std::string>& current,
                                std::string_view hooks_path) {
  const std::string text = current.value_or("");
  TOLVIN_RETURN_IF_ERROR(ParseTrust(text).status());
  hooks::Edit edit{.bytes = text};
  ConfigLines c = SplitConfig(text);
  const std::string prefix = std::string(hooks_path) + ":";
  for (std::size_t i = c.lines.size(); i-- > 0;) {
    if (c.in_string[i] || !MarkedLine(c.lines[i])) continue;
    std::optional<std::string> key = StateHeaderKey(c.lines[i]);
    if (!key || !key->starts_with(prefix)) continue;
    if (std::optional<std::size_t> line = FindHashLine(c, i)) EraseLine(c, *line);
    const std::size_t end = SectionEnd(c, i);
    bool rest = false;
    for (std::size_t j = i + 1; j < end; ++j) {
      if (!TrimSpace(c.lines[j]).empty()) rest = true;
    }
    if (!rest) {
      EraseLine(c, i);
      if (i > 0 && TrimSpace(c.lines[i - 1]).empty()) EraseLine(c, i - 1);
    }
    edit.changes.removed.push_back(*key);
  }
  if (!edit.changes.Changed()) return edit;
  std::reverse(edit.changes.removed.begin(), edit.changes.removed.end());
  edit.bytes = JoinConfig(c.lines);
  return edit;
}

std::string TrustProblem(const std::vector<OwnHandler>& own,
                         const std::map<std::string, TrustState>& trust) {
  int untrusted = 0, changed = 0, off = 0, theirs = 0;
  for (const OwnHandler& h : own) {
    auto it = trust.find(h.key);
    const bool users = it != trust.end() && !it->second.ours;
    if (it == trust.end() || !it->second.trusted_hash) {
      ++(users ? theirs : untrusted);
    } else if (*it->second.trusted_hash != h.hash) {
      ++(users ? theirs : changed);
    } else if (!it->second.enabled) {
      ++off;
    }
  }
  if (untrusted + changed + off + theirs == 0) return "";
  std::vector<std::string> why;
  std::vector<std::string> fix;
  if (untrusted > 0) why.push_back(fmt::format("{} not trusted", untrusted));
  if (changed > 0) {
    why.push_back(
        fmt::format("{} trusted under another hash (tolvin's handler changed since)", changed));
  }
  if (untrusted + changed > 0) fix.emplace_back("run `tolvin hooks install` to trust them");
  if (theirs > 0) {
    why.push_back(
        fmt::format("{} not trusted under their current hash in tables of the user's", theirs));
    fix.emplace_back("trust them in Codex's /hooks screen");
  }
  if (off > 0) {
    why.push_back(fmt::format("{} turned off in Codex", off));
    fix.emplace_back("turn them on in Codex's /hooks");
  }
  return fmt::format("Codex will not run {} of {} hooks: {} \u2014 {}",
                     untrusted + changed + off + theirs, own.size(), fmt::join(why, ", "),
                     fmt::join(fix, "; "));
}

}  // namespace tolvin::codex::internal
