// Claude Code's hook settings: the "hooks" member of a settings document,
// into which this program merges one capture group per event and from which
// it takes its handlers out again, leaving everything else in place.
#include <algorithm>
#include <map>

#include "base/format.h"
#include "json/json.h"
#include "tools/claude/adapter.h"
#include "tools/claude/settings.h"
#include "tools/hooks/document.h"
#include "tools/hooks/hooks.h"

namespace tolvin::claude::internal {
namespace {

using Raw = json::RawValue;
using hooks::Blank;
using hooks::Members;
using HooksByEvent = hooks::EventLists;

// A handler as the ownership test reads it.
struct HandlerView {
  std::string command;
  std::vector<std::string> args;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("command", &HandlerView::command),
                        json::Field("args", &HandlerView::args));
  }
};

struct GroupView {
  std::vector<HandlerView> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &GroupView::hooks));
  }
};

// A handler as it is taken out of a group.
struct HookCommand {
  std::string type;
  std::string command;
  std::vector<std::string> args;
  std::int64_t timeout = 0;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("type", &HookCommand::type), json::Field("command", &HookCommand::command),
        json::Field("args", &HookCommand::args), json::Field("timeout", &HookCommand::timeout));
  }
};

// Handlers of either tier, for any event, as one command line or in the
// exec form earlier wirings wrote.
bool OwnsEntry(std::string_view command, const std::vector<std::string>& args) {
  if (!args.empty()) return hooks::OwnsExecFor(command, args, kSlug);
  return hooks::OwnsFor(command, kSlug);
}

Result<Members> DecodeObject(const std::optional<std::string>& bytes) {
  Members doc;
  if (!bytes || Blank(*bytes)) return doc;
  TOLVIN_RETURN_IF_ERROR(
      hooks::DecodeMembers(*bytes, &doc).Wrap("claude: settings.json is not a JSON object"));
  return doc;
}

Result<HooksByEvent> DecodeHooks(const Members& doc) {
  HooksByEvent out;
  auto it = doc.find("hooks");
  if (it == doc.end() || Blank(it->second.text())) return out;
  Members events;
  Status s = hooks::DecodeMembers(it->second.text(), &events);
  if (!s.ok()) return Errorf("claude: settings \"hooks\" is not an object: {}", s);
  for (const auto& [name, raw] : events) {
    std::vector<Raw> groups;
    Status g = json::Decode(raw.text(), &groups);
    if (!g.ok()) return Errorf("claude: settings hooks[{}] is not an array: {}", Quote(name), g);
    out[name] = std::move(groups);
  }
  return out;
}

struct Partition {
  std::vector<Raw> kept;
  std::vector<Raw> own;
};

// The group with this program's handlers taken out; nullopt when none is
// left.
Result<std::optional<Raw>> WithoutOwnHandlers(const Raw& group) {
  Members members;
  Status s = hooks::DecodeMembers(group.text(), &members);
  if (!s.ok()) return Errorf("claude: hook group is not an object: {}", s);
  std::vector<Raw> handlers;
  s = json::Decode(members["hooks"].text(), &handlers);
  if (!s.ok()) return Errorf("claude: hook group's hooks is not an array: {}", s);
  std::vector<Raw> rest;
  for (Raw& h : handlers) {
    HookCommand c;
    TOLVIN_RETURN_IF_ERROR(json::Decode(h.text(), &c).Wrap("claude: hook entry is not an object"));
    if (!OwnsEntry(c.command, c.args)) rest.push_back(std::move(h));
  }
  if (rest.empty()) return std::optional<Raw>();
  Result<std::string> list = json::Encode(rest);
  if (!list.ok()) return Errorf("claude: encode hook group: {}", list.status());
  members["hooks"] = Raw(std::move(list).value());
  Result<std::string> text = hooks::EncodeMembers(members);
  if (!text.ok()) return Errorf("claude: encode hook group: {}", text.status());
  return std::optional<Raw>(Raw(std::move(text).value()));
}

Result<Partition> PartitionGroups(const std::vector<Raw>& groups) {
  Partition p;
  for (const Raw& g : groups) {
    GroupView view;
    TOLVIN_RETURN_IF_ERROR(
        json::Decode(g.text(), &view).Wrap("claude: hook group is not an object"));
    const bool own = std::any_of(view.hooks.begin(), view.hooks.end(),
                                 [](const HandlerView& h) { return OwnsEntry(h.command, h.args); });
    if (!own) {
      p.kept.push_back(g);
      continue;
    }
    p.own.push_back(g);
    TOLVIN_ASSIGN_OR_RETURN(std::optional<Raw> rest, WithoutOwnHandlers(g));
    if (rest) p.kept.push_back(std::move(*rest));
  }
  return p;
}

// Takes own handlers out of every event `select` accepts; the events that
// had any are appended to `*removed`, in name order.
template <typename Select>
Status StripOwn(HooksByEvent& hooks, Select select, std::vector<std::string>* removed) {
  for (auto& [name, groups] : hooks) {
    if (!select(name)) continue;
    Result<Partition> p = PartitionGroups(groups);
    if (!p.ok()) return Errorf("claude: {}: {}", name, p.status());
    if (p->own.empty()) continue;
    groups = std::move(p->kept);
    removed->push_back(name);
  }
  return OkStatus();
}

// The handler is one shell command line rather than an executable with
// "args": Claude Code runs "args" only from 2.1.139 on, and an earlier
// version drops the member and runs the bare executable, which captures
// nothing and fails silently. A command line runs in every version.
Result<std::string> HookGroup(const HookEvent& ev, std::string_view executable) {
  Result<std::string> command = hooks::CommandAt(executable, kSlug, ev.name);
  if (!command.ok()) {
    return Errorf("claude: encode hook group for {}: {}", ev.name, command.status());
  }
  json::Writer w;
  w.BeginObject();
  if (ev.matcher) {
    w.Key("matcher");
    w.String("*");
  }
  w.Key("hooks");
  w.BeginArray();
  w.BeginObject();
  w.Key("type");
  w.String("command");
  w.Key("command");
  w.String(*command);
  w.Key("timeout");
  w.Int(5);
  w.EndObject();
  w.EndArray();
  w.EndObject();
  Result<std::string> text = w.Finish();
  if (!text.ok()) return Errorf("claude: encode hook group for {}: {}", ev.name, text.status());
  return text;
}

bool Listed(std::string_view name) {
  return std::any_of(std::begin(kHookEvents), std::end(kHookEvents),
                     [&](const HookEvent& e) { return e.name == name; });
}

}  // namespace

Result<hooks::Edit> Merge(const std::optional<std::string>& current, std::string_view executable) {
  TOLVIN_ASSIGN_OR_RETURN(Members doc, DecodeObject(current));
  TOLVIN_ASSIGN_OR_RETURN(HooksByEvent lists, DecodeHooks(doc));
  hooks::Edit edit;
  TOLVIN_RETURN_IF_ERROR(StripOwn(
      lists, [](std::string_view name) { return !Listed(name); }, &edit.changes.removed));
  for (const HookEvent& ev : kHookEvents) {
    std::vector<Raw>& groups = lists[std::string(ev.name)];
    Result<Partition> p = PartitionGroups(groups);
    if (!p.ok()) return Errorf("claude: {}: {}", ev.name, p.status());
    TOLVIN_ASSIGN_OR_RETURN(std::string group, HookGroup(ev, executable));
    if (p->own.empty()) {
      edit.changes.added.emplace_back(ev.name);
    } else if (p->own.size() != 1 || !hooks::CanonEqual(p->own[0].text(), group)) {
      edit.changes.updated.emplace_back(ev.name);
    }
    groups = std::move(p->kept);
    groups.emplace_back(std::move(group));
  }
  TOLVIN_RETURN_IF_ERROR(hooks::StoreEventLists(doc, lists, "claude"));
  TOLVIN_ASSIGN_OR_RETURN(edit.bytes, hooks::EncodeDocument(doc, "claude", "settings"));
  return edit;
}

Result<hooks::Edit> Unmerge(const std::optional<std::string>& current) {
  TOLVIN_ASSIGN_OR_RETURN(Members doc, DecodeObject(current));
  TOLVIN_ASSIGN_OR_RETURN(HooksByEvent lists, DecodeHooks(doc));
  hooks::Edit edit;
  TOLVIN_RETURN_IF_ERROR(StripOwn(
      lists, [](std::string_view) { return true; }, &edit.changes.removed));
  TOLVIN_RETURN_IF_ERROR(hooks::StoreEventLists(doc, lists, "claude"));
  TOLVIN_ASSIGN_OR_RETURN(edit.bytes, hooks::EncodeDocument(doc, "claude", "settings"));
  return edit;
}

}  // namespace tolvin::claude::internal
