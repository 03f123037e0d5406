#include "tools/codex/hooks_file.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "json/json.h"
#include "tools/codex/profile.h"
#include "tools/hooks/document.h"

namespace tolvin::codex::internal {
namespace {

using Raw = json::RawValue;
using Members = std::map<std::string, Raw>;
using HooksByEvent = std::map<std::string, std::vector<Raw>>;

constexpr std::string_view kFile = "hooks.json";

bool IsNull(const Raw& v) { return TrimSpace(v.text()) == "null"; }
bool IsBlank(const Raw& v) { return TrimSpace(v.text()).empty(); }

Result<Members> DecodeObject(const std::optional<std::string>& bytes) {
  Members doc;
  if (!bytes || TrimSpace(*bytes).empty()) return doc;
  if (TrimSpace(*bytes) == "null")
    return Errorf("codex: {} is not a JSON object (got null)", kFile);
  Status s = hooks::DecodeMembers(*bytes, &doc);
  if (!s.ok()) return Errorf("codex: {} is not a JSON object: {}", kFile, s);
  return doc;
}

Result<HooksByEvent> DecodeHooks(const Members& doc) {
  HooksByEvent out;
  auto it = doc.find("hooks");
  if (it == doc.end() || IsBlank(it->second)) return out;
  if (IsNull(it->second)) return Errorf("codex: {} \"hooks\" is null, not an object", kFile);
  Members events;
  Status s = hooks::DecodeMembers(it->second.text(), &events);
  if (!s.ok()) return Errorf("codex: {} \"hooks\" is not an object: {}", kFile, s);
  for (const auto& [name, raw] : events) {
    if (IsNull(raw)) return Errorf("codex: {} hooks[{}] is null, not an array", kFile, Quote(name));
    std::vector<Raw> groups;
    Status g = json::Decode(raw.text(), &groups);
    if (!g.ok()) return Errorf("codex: {} hooks[{}] is not an array: {}", kFile, Quote(name), g);
    out[name] = std::move(groups);
  }
  return out;
}

struct Group {
  Members members;
  std::vector<Raw> handlers;
};

Result<Group> DecodeGroup(const Raw& group) {
  if (IsNull(group)) return Status("codex: hook group is null, not an object");
  Group g;
  Status s = hooks::DecodeMembers(group.text(), &g.members);
  if (!s.ok()) return Errorf("codex: hook group is not an object: {}", s);
  auto it = g.members.find("hooks");
  if (it == g.members.end() || IsBlank(it->second)) return g;
  if (IsNull(it->second)) return Status("codex: hook group \"hooks\" is null, not an array");
  s = json::Decode(it->second.text(), &g.handlers);
  if (!s.ok()) return Errorf("codex: hook group \"hooks\" is not an array: {}", s);
  return g;
}

struct HandlerCommand {
  std::string command;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("command", &HandlerCommand::command));
  }
};

// Ours: this program's capture command for Codex, whatever the executable's
// path and the event.
Result<bool> HandlerOwned(const Raw& handler) {
  if (IsNull(handler)) return Status("codex: hook handler is null, not an object");
  HandlerCommand h;
  Status s = json::Decode(handler.text(), &h);
  if (!s.ok()) return Errorf("codex: hook handler is not an object: {}", s);
  return hooks::OwnsFor(h.command, kSlug);
}

// The group with its handler list replaced; its members come out sorted.
Result<Raw> SetGroupHooks(Group g, const std::vector<Raw>& handlers) {
  Result<std::string> list = json::Encode(handlers);
  if (!list.ok()) return Errorf("codex: encode hook group handlers: {}", list.status());
  g.members["hooks"] = Raw(std::move(list).value());
  Result<std::string> text = hooks::EncodeMembers(g.members);
  if (!text.ok()) return Errorf("codex: encode hook group: {}", text.status());
  return Raw(std::move(text).value());
}

bool SameJson(std::string_view a, std::string_view b) {
  return json::CompactJSON(a) == json::CompactJSON(b);
}

struct Placed {
  Raw group;
  bool found = false;
};

// The group with its first handler of ours replaced by `own` and any later
// ones dropped; unchanged groups keep their bytes.
Result<Placed> ReplaceOwnHandler(const Raw& group, const Raw& own) {
  TOLVIN_ASSIGN_OR_RETURN(Group g, DecodeGroup(group));
  std::vector<Raw> out;
  bool found = false;
  bool changed = false;
  for (const Raw& h : g.handlers) {
    TOLVIN_ASSIGN_OR_RETURN(bool owned, HandlerOwned(h));
    if (!owned) {
      out.push_back(h);
    } else if (!found) {
      found = true;
      if (!SameJson(h.text(), own.text())) changed = true;
      out.push_back(own);
    } else {
      changed = true;
    }
  }
  if (!changed) return Placed{group, found};
  TOLVIN_ASSIGN_OR_RETURN(Raw text, SetGroupHooks(std::move(g), out));
  return Placed{std::move(text), found};
}

struct Stripped {
  std::vector<Raw> groups;
  bool removed = false;
};

// The groups without handlers of ours; groups left with none are dropped.
Result<Stripped> StripOwnHandlers(const std::vector<Raw>& groups) {
  Stripped out;
  for (const Raw& group : groups) {
    TOLVIN_ASSIGN_OR_RETURN(Group g, DecodeGroup(group));
    std::vector<Raw> rest;
    for (const Raw& h : g.handlers) {
      TOLVIN_ASSIGN_OR_RETURN(bool owned, HandlerOwned(h));
      if (!owned) rest.push_back(h);
    }
    if (rest.size() == g.handlers.size()) {
      out.groups.push_back(group);
      continue;
    }
    out.removed = true;
    if (rest.empty()) continue;
    TOLVIN_ASSIGN_OR_RETURN(Raw text, SetGroupHooks(std::move(g), rest));
    out.groups.push_back(std::move(text));
  }
  return out;
}

struct Event {
  std::vector<Raw> groups;
  bool found = false;
};

Result<Event> PlaceOwnGroup(const std::vector<Raw>& groups, const Raw& own_group,
                            const Raw& own_handler) {
  Event out;
  for (const Raw& group : groups) {
    if (out.found) {
      TOLVIN_ASSIGN_OR_RETURN(Stripped s, StripOwnHandlers({group}));
      for (Raw& g : s.groups) out.groups.push_back(std::move(g));
      continue;
    }
    TOLVIN_ASSIGN_OR_RETURN(Placed p, ReplaceOwnHandler(group, own_handler));
    out.found = p.found;
    out.groups.push_back(std::move(p.group));
  }
  if (!out.found) out.groups.push_back(own_group);
  return out;
}

bool SameGroups(const std::vector<Raw>& a, const std::vector<Raw>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameJson(a[i].text(), b[i].text())) return false;
  }
  return true;
}

struct OwnEntry {
  Raw handler;
  Raw group;
};

Result<OwnEntry> BuildOwn(std::string_view executable, std::string_view event) {
  Result<std::string> command = hooks::CommandAt(executable, kSlug, event);
  if (!command.ok()) return Errorf("codex: {}: {}", event, command.status());
  json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String("command");
  w.Key("command");
  w.String(*command);
  w.Key("timeout");
  w.Int(TimeoutFor(event));
  w.EndObject();
  Result<std::string> handler = w.Finish();
  if (!handler.ok()) return Errorf("codex: encode hook handler: {}", handler.status());
  OwnEntry own{.handler = Raw(std::move(handler).value()), .group = {}};
  TOLVIN_ASSIGN_OR_RETURN(own.group, SetGroupHooks(Group{}, {own.handler}));
  return own;
}

bool Registered(std::string_view name) {
  return std::find(std::begin(kHookEvents), std::end(kHookEvents), name) != std::end(kHookEvents);
}

// Takes handlers of ours out of every event `select` accepts, in name
// order; the events that held any go to `*removed`.
template <typename Select>
Status StripEvents(HooksByEvent& hooks, Select select, std::vector<std::string>* removed) {
  for (auto& [name, groups] : hooks) {
    if (!select(name)) continue;
    Result<Stripped> s = StripOwnHandlers(groups);
    if (!s.ok()) return Errorf("codex: {}: {}", name, s.status());
    if (!s->removed) continue;
    groups = std::move(s->groups);
    removed->push_back(name);
  }
  return OkStatus();
}

}  // namespace

int TimeoutFor(std::string_view event) {
  return event == "SessionEnd" || event == "Interrupt" ? 3 : 5;
}

Result<hooks::Edit> MergeHooks(const std::optional<std::string>& current,
                               std::string_view executable) {
  TOLVIN_ASSIGN_OR_RETURN(Members doc, DecodeObject(current));
  TOLVIN_ASSIGN_OR_RETURN(HooksByEvent hooks, DecodeHooks(doc));
  hooks::Edit edit;
  TOLVIN_RETURN_IF_ERROR(StripEvents(
      hooks, [](std::string_view name) { return !Registered(name); }, &edit.changes.removed));
  for (std::string_view event : kHookEvents) {
    TOLVIN_ASSIGN_OR_RETURN(OwnEntry own, BuildOwn(executable, event));
    std::vector<Raw>& groups = hooks[std::string(event)];
    Result<Event> placed = PlaceOwnGroup(groups, own.group, own.handler);
    if (!placed.ok()) return Errorf("codex: {}: {}", event, placed.status());
    if (!placed->found) {
      edit.changes.added.emplace_back(event);
    } else if (!SameGroups(groups, placed->groups)) {
      edit.changes.updated.emplace_back(event);
    } else {
      continue;
    }
    groups = std::move(placed->groups);
  }
  TOLVIN_RETURN_IF_ERROR(hooks::StoreEventLists(doc, hooks, "codex"));
  TOLVIN_ASSIGN_OR_RETURN(edit.bytes, hooks::EncodeDocument(doc, "codex", kFile));
  return edit;
}

Result<hooks::Edit> UnmergeHooks(const std::optional<std::string>& current) {
  TOLVIN_ASSIGN_OR_RETURN(Members doc, DecodeObject(current));
  TOLVIN_ASSIGN_OR_RETURN(HooksByEvent hooks, DecodeHooks(doc));
  hooks::Edit edit;
  TOLVIN_RETURN_IF_ERROR(StripEvents(
      hooks, [](std::string_view) { return true; }, &edit.changes.removed));
  TOLVIN_RETURN_IF_ERROR(hooks::StoreEventLists(doc, hooks, "codex"));
  TOLVIN_ASSIGN_OR_RETURN(edit.bytes, hooks::EncodeDocument(doc, "codex", kFile));
  return edit;
}

Result<bool> HooksRemain(const std::optional<std::string>& current) {
  if (!current) return false;
  TOLVIN_ASSIGN_OR_RETURN(Members doc, DecodeObject(current));
  TOLVIN_ASSIGN_OR_RETURN(HooksByEvent hooks, DecodeHooks(doc));
  return std::any_of(hooks.begin(), hooks.end(), [](const auto& e) { return !e.second.empty(); });
}

}  // namespace tolvin::codex::internal
