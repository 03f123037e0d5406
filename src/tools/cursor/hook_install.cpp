// Cursor's hooks.json: "version" and a "hooks" object from event name to a
// flat list of entries. This program's entry goes last in each wired event's
// list; everything else in the file keeps its place.
#include <algorithm>

#include "base/format.h"
#include "base/word_list.h"
#include "platform/filepath/filepath.h"
#include "tools/cursor/adapter.h"
#include "tools/hooks/document.h"
#include "tools/hooks/hooks.h"

namespace tolvin::cursor {
namespace {

using Raw = json::RawValue;
using hooks::EventLists;
using hooks::Members;

// In wiring order: the events the classifier accepts.
constexpr WordList kWiredEvents = {
    "sessionStart",        "sessionEnd",     "beforeSubmitPrompt", "beforeShellExecution",
    "afterShellExecution", "beforeReadFile", "preToolUse",         "postToolUse",
    "postToolUseFailure",  "afterFileEdit",  "afterMCPExecution",  "afterAgentResponse",
    "afterAgentThought",   "preCompact",     "subagentStart",      "subagentStop",
};

bool IsWired(std::string_view event) {
  return std::find(std::begin(kWiredEvents), std::end(kWiredEvents), event) !=
         std::end(kWiredEvents);
}

// An entry as the ownership test reads it.
struct EntryView {
  std::string command;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("command", &EntryView::command));
  }
};

Result<Members> DecodeObject(const std::optional<std::string>& bytes) {
  Members doc;
  if (!bytes || hooks::Blank(*bytes)) return doc;
  if (TrimSpace(*bytes) == "null") {
    return Status("cursor: hooks.json is not a JSON object (got null)");
  }
  TOLVIN_RETURN_IF_ERROR(
      hooks::DecodeMembers(*bytes, &doc).Wrap("cursor: hooks.json is not a JSON object"));
  return doc;
}

Result<EventLists> DecodeHooks(const Members& doc) {
  EventLists out;
  auto it = doc.find("hooks");
  if (it == doc.end() || it->second.text() == "null") return out;
  Members events;
  TOLVIN_RETURN_IF_ERROR(hooks::DecodeMembers(it->second.text(), &events)
                             .Wrap("cursor: hooks.json \"hooks\" is not an object"));
  for (const auto& [name, raw] : events) {
    std::vector<Raw> entries;
    if (raw.text() != "null") {
      Status s = json::Decode(raw.text(), &entries);
      if (!s.ok()) return Errorf("cursor: hooks[{}] is not an array: {}", Quote(name), s);
    }
    out[name] = std::move(entries);
  }
  return out;
}

struct Partition {
  std::vector<Raw> kept;
  std::vector<Raw> own;
};

// Entries of either tier, for any event.
Result<Partition> PartitionEntries(const std::vector<Raw>& entries) {
  Partition p;
  for (const Raw& e : entries) {
    EntryView view;
    TOLVIN_RETURN_IF_ERROR(
        json::Decode(e.text(), &view).Wrap("cursor: hook entry is not an object"));
    (hooks::OwnsFor(view.command, kSlug) ? p.own : p.kept).push_back(e);
  }
  return p;
}

// Takes own entries out of every event `select` accepts; the events that had
// any are appended to `*removed`, in name order.
template <typename Select>
Status StripOwn(EventLists& lists, Select select, std::vector<std::string>* removed) {
  for (auto& [name, entries] : lists) {
    if (!select(name)) continue;
    Result<Partition> p = PartitionEntries(entries);
    if (!p.ok()) return Errorf("cursor: {}: {}", name, p.status());
    if (p->own.empty()) continue;
    entries = std::move(p->kept);
    removed->push_back(name);
  }
  return OkStatus();
}

Result<std::string> OwnEntry(std::string_view event, const std::string& executable) {
  Result<std::string> command = hooks::CommandAt(executable, kSlug, event);
  if (!command.ok()) {
    return Errorf("cursor: encode hook entry for {}: {}", event, command.status());
  }
  json::Writer w;
  w.BeginObject();
  w.Key("command");
  w.String(*command);
  w.Key("timeout");
  w.Int(5);
  w.EndObject();
  Result<std::string> text = w.Finish();
  if (!text.ok()) return Errorf("cursor: encode hook entry for {}: {}", event, text.status());
  return text;
}

Result<hooks::Edit> Merge(const std::optional<std::string>& current,
                          const std::string& executable) {
  TOLVIN_ASSIGN_OR_RETURN(Members doc, DecodeObject(current));
  TOLVIN_ASSIGN_OR_RETURN(EventLists lists, DecodeHooks(doc));
  hooks::Edit edit;
  TOLVIN_RETURN_IF_ERROR(StripOwn(
      lists, [](std::string_view name) { return !IsWired(name); }, &edit.changes.removed));
  for (std::string_view ev : kWiredEvents) {
    std::vector<Raw>& entries = lists[std::string(ev)];
    Result<Partition> p = PartitionEntries(entries);
    if (!p.ok()) return Errorf("cursor: {}: {}", ev, p.status());
    TOLVIN_ASSIGN_OR_RETURN(std::string entry, OwnEntry(ev, executable));
    if (p->own.empty()) {
      edit.changes.added.emplace_back(ev);
    } else if (p->own.size() != 1 || !hooks::CanonEqual(p->own[0].text(), entry)) {
      edit.changes.updated.emplace_back(ev);
    }
    entries = std::move(p->kept);
    entries.emplace_back(std::move(entry));
  }
  TOLVIN_RETURN_IF_ERROR(hooks::StoreEventLists(doc, lists, "cursor"));
  doc.try_emplace("version", Raw("1"));
  TOLVIN_ASSIGN_OR_RETURN(edit.bytes, hooks::EncodeDocument(doc, "cursor", "hooks.json"));
  return edit;
}

Result<hooks::Edit> Unmerge(const std::optional<std::string>& current) {
  TOLVIN_ASSIGN_OR_RETURN(Members doc, DecodeObject(current));
  TOLVIN_ASSIGN_OR_RETURN(EventLists lists, DecodeHooks(doc));
  hooks::Edit edit;
  TOLVIN_RETURN_IF_ERROR(StripOwn(
      lists, [](std::string_view) { return true; }, &edit.changes.removed));
  TOLVIN_RETURN_IF_ERROR(hooks::StoreEventLists(doc, lists, "cursor"));
  // The version this program would have added goes with the last entry.
  if (doc.size() == 1 && doc.contains("version") &&
      json::CompactJSON(doc.at("version").text()) == "1") {
    doc.clear();
  }
  TOLVIN_ASSIGN_OR_RETURN(edit.bytes, hooks::EncodeDocument(doc, "cursor", "hooks.json"));
  return edit;
}

class HooksRegistrar final : public hooks::Registrar {
 public:
  HooksRegistrar(const Adapter& adapter, std::string executable)
      : adapter_(adapter), executable_(std::move(executable)) {}

  Result<hooks::Edit> Add(const std::optional<std::string>& current) const override {
    return Merge(current, executable_);
  }
  Result<std::string> Path() const override { return adapter_.HooksPath(); }
  Result<hooks::Edit> Remove(const std::optional<std::string>& current) const override {
    return Unmerge(current);
  }
  std::optional<std::string> UserHome() const override { return adapter_.UserHome(); }

 private:
  const Adapter& adapter_;
  std::string executable_;
};

// Fills `*result` only from a finished step; a failed one leaves it empty.
Status Report(Result<adapter::CaptureOutcome> step, adapter::CaptureOutcome* result) {
  *result = adapter::CaptureOutcome{};
  if (!step.ok()) return step.status();
  *result = std::move(step).value();
  return OkStatus();
}

}  // namespace

std::optional<std::string> Adapter::Env(const std::string& name) const {
  return hooks::NonEmptyEnv(options_.env, name);
}

Result<std::string> Adapter::ConfigDir() const {
  return hooks::ToolConfigDir(options_.env, "cursor", "CURSOR_CONFIG_DIR", ".cursor");
}

Result<std::string> Adapter::HooksPath() const {
  if (System()) return filepath::Join(options_.system_root, "/etc/cursor/hooks.json");
  TOLVIN_ASSIGN_OR_RETURN(std::string dir, ConfigDir());
  return filepath::Join(dir, "hooks.json");
}

bool Adapter::System() const { return options_.placement == installmode::PlacementTier::kSystem; }

// The machine-wide file is wired with the machine-wide executable.
std::string Adapter::Executable() const {
  return System() ? std::string(hooks::kManagedExecutable) : options_.home + "/bin/tolvin";
}

Result<bool> Adapter::Detect(const Context&) const {
  Result<std::string> dir = ConfigDir();
  return hooks::Present(dir.ok() ? *dir : std::string(), "cursor-agent", Env("PATH").value_or(""));
}

Status Adapter::Wire(const Context&, adapter::CaptureOutcome* result) const {
  return Report(hooks::Apply(HooksRegistrar(*this, Executable()), hooks::Op::kAdd,
                             hooks::TierFor(options_.placement)),
                result);
}

Status Adapter::Unwire(const Context&, adapter::CaptureOutcome* result) const {
  return Report(hooks::Apply(HooksRegistrar(*this, Executable()), hooks::Op::kRemove,
                             hooks::TierFor(options_.placement)),
                result);
}

Result<bool> Adapter::Wired(const Context&) const {
  return hooks::Wired(HooksRegistrar(*this, Executable()));
}

}  // namespace tolvin::cursor
