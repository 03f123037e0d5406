#include "tools/hooks/document.h"

#include "base/format.h"
#include "base/strings.h"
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

}  // namespace

bool OwnsDocument(std::string_view bytes, std::string_view slug) {
  if (!TrimSpace(bytes).starts_with('{')) return false;
  int own = 0;
  return OwnCommandsIn(bytes, slug, 0, &own);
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
  Result<std::string> text = json::Encode(events);
  if (!text.ok()) return Errorf("{}: encode hooks: {}", tool, text.status());
  doc["hooks"] = json::RawValue(std::move(text).value());
  return OkStatus();
}

Result<std::string> EncodeDocument(const Members& doc, std::string_view tool,
                                   std::string_view file) {
  Result<std::string> text = json::Encode(doc);
  if (!text.ok()) return Errorf("{}: encode {}: {}", tool, file, text.status());
  Result<std::string> indented = json::Indent(*text);
  if (!indented.ok()) return Errorf("{}: indent {}: {}", tool, file, indented.status());
  return std::move(indented).value() + "\n";
}

}  // namespace tolvin::hooks
