#include "tools/hooks/document.h"

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "tools/hooks/hooks.h"

namespace tolvin::hooks {
namespace {

// Counts the command lines below `raw` into `*own`; false at the first one
// that is not this program's or at text that does not decode.
bool OwnCommandsIn(std::string_view raw, std::string_view slug, int depth, int* own) {
  if (depth > 16) return false;
  const std::string_view text = TrimSpace(raw);
  if (text.starts_with('{')) {
    Members members;
    if (!json::Decode(text, &members).ok()) return false;
    for (const auto& [name, value] : members) {
      if ((name == "command" || name == "bash") && TrimSpace(value.text()).starts_with('"')) {
        std::string line;
        if (!json::Decode(value.text(), &line).ok() || !OwnsFor(line, slug)) return false;
        ++*own;
        continue;
      }
      if (!OwnCommandsIn(value.text(), slug, depth + 1, own)) return false;
    }
    return true;
  }
  if (text.starts_with('[')) {
    std::vector<json::RawValue> items;
    if (!json::Decode(text, &items).ok()) return false;
    for (const json::RawValue& item : items) {
      if (!OwnCommandsIn(item.text(), slug, depth + 1, own)) return false;
    }
  }
  return true;
}

// The body of the string token that begins at `at` in `text` (between the
// quotes, escapes as written).
std::string_view TokenBody(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return text.substr(at + 1, std::min(i, text.size()) - at - 1);
}

unsigned HexAt(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return 0;
  unsigned v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    v = v * 16 + static_cast<unsigned>(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
  }
  return v;
}

// Whether decoding the token body loses bytes: invalid UTF-8, or an escaped
// surrogate that is not half of a pair.
bool Lossy(std::string_view body) {
  if (!ValidUTF8(body)) return true;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') continue;
    if (i + 1 < body.size() && body[i + 1] == 'u') {
      const unsigned cp = HexAt(body, i + 2);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        const bool paired = body.substr(i + 6, 2) == "\\u" && HexAt(body, i + 8) >= 0xDC00 &&
                            HexAt(body, i + 8) <= 0xDFFF;
        if (!paired) return true;
        i += 11;
        continue;
      }
      if (cp >= 0xDC00 && cp <= 0xDFFF) return true;
      i += 5;
      continue;
    }
    ++i;
  }
  return false;
}

}  // namespace

Status DecodeMembers(std::string_view text, Members* out) {
  Members members;
  TOLVIN_RETURN_IF_ERROR(json::Decode(text, &members));
  bool lossy = false;
  Result<json::Document> doc = json::Parse(text);
  if (!doc.ok()) return doc.status();
  for (const json::Member& m : doc->root().members()) {
    if (Lossy(TokenBody(text, m.key_offset))) lossy = true;
  }
  if (lossy) {
    members.clear();
    for (const json::Member& m : doc->root().members()) {
      const std::string_view body = TokenBody(text, m.key_offset);
      std::string name =
          Lossy(body) ? std::string(kRawName) + std::string(body) : std::string(m.key);
      members[std::move(name)] = json::RawValue(std::string(m.value.raw()));
    }
  }
  *out = std::move(members);
  return OkStatus();
}

Result<std::string> EncodeMembers(const Members& members) {
  std::string out = "{";
  for (const auto& [name, value] : members) {
    if (out.size() > 1) out += ',';
    if (std::string_view(name).starts_with(kRawName)) {
      out += '"';
      out += std::string_view(name).substr(kRawName.size());
      out += '"';
    } else {
      json::AppendQuoted(out, name);
    }
    out += ':';
    if (TrimSpace(value.text()).empty()) {
      out += "null";
      continue;
    }
    const std::string compact = json::CompactJSON(value.text());
    if (compact.empty()) return Status("json: raw value: not one JSON value");
    out += compact;
  }
  return out + "}";
}

bool OwnsDocument(std::string_view bytes, std::string_view slug) {
  if (!TrimSpace(bytes).starts_with('{')) return false;
  int own = 0;
  // A file that runs nothing of this program's is not one it wrote, even
  // when it runs nothing at all.
  return OwnCommandsIn(bytes, slug, 0, &own) && own > 0;
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool CanonEqual(std::string_view a, std::string_view b) {
  std::string ca = json::CompactJSON(a);
  return !ca.empty() && ca == json::CompactJSON(b);
}

Status StoreEventLists(Members& doc, const EventLists& lists, std::string_view tool) {
  Members events;
  for (const auto& [name, entries] : lists) {
    if (entries.empty()) continue;
    Result<std::string> list = json::Encode(entries);
    if (!list.ok()) return Errorf("{}: encode hooks[{}]: {}", tool, Quote(name), list.status());
    events[name] = json::RawValue(std::move(list).value());
  }
  if (events.empty()) {
    doc.erase("hooks");
    return OkStatus();
  }
  Result<std::string> text = EncodeMembers(events);
  if (!text.ok()) return Errorf("{}: encode hooks: {}", tool, text.status());
  doc["hooks"] = json::RawValue(std::move(text).value());
  return OkStatus();
}

Result<std::string> EncodeDocument(const Members& doc, std::string_view tool,
                                   std::string_view file) {
  Result<std::string> text = EncodeMembers(doc);
  if (!text.ok()) return Errorf("{}: encode {}: {}", tool, file, text.status());
  Result<std::string> indented = json::Indent(*text);
  if (!indented.ok()) return Errorf("{}: indent {}: {}", tool, file, indented.status());
  return std::move(indented).value() + "\n";
}

}  // namespace tolvin::hooks
