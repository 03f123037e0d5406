// A configurable tool for the ingest tests: it classifies "Prompt" and "End",
// maps every entry to an event whose body is the raw payload (composition
// adds it), and offers each optional capability only when asked to.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intake/adapter/adapter.h"

namespace tolvin::ingest::test_support {

struct FakeToolOptions {
  std::string slug = "fake";
  bool phantoms = false;     // PhantomFilter: payloads holding "phantom".
  bool route_ids = false;    // RouteIdentifier: the payload is the route identity.
  bool skill_paths = false;  // SkillLocator: payload lines "skill:<path>".
  bool skill_names = false;  // SkillNameLocator: payload lines "name:<name>".
  bool summaries = false;    // SessionEnricher for "Prompt", never resolving.
  std::optional<std::string> version = "1.0";  // nullopt: the resolver fails.
  // The resolver succeeds only for payloads holding "versioned".
  bool version_needs_mark = false;
  std::function<void()> on_map = {};  // Runs inside every Map.
  // Runs inside every Map, after on_map, with the entry's payload.
  std::function<void(const std::string& payload)> on_map_payload = {};
};

class FakeTool final : public adapter::Tool,
                       public adapter::PhantomFilter,
                       public adapter::RouteIdentifier,
                       public adapter::SkillLocator,
                       public adapter::SkillNameLocator,
                       public adapter::SessionEnricher {
 public:
  explicit FakeTool(FakeToolOptions o) : o_(std::move(o)) {}

  transform::Classification Classify(std::string_view ev) const override {
    if (ev == "Prompt")
      return {.name = v1::EVENT_NAME_USER_PROMPT_SUBMITTED, .severity = 9, .ok = true};
    if (ev == "End") return {.name = v1::EVENT_NAME_SESSION_ENDED, .severity = 9, .ok = true};
    return {};
  }
  Result<transform::Mapping> Map(const transform::Input& in, v1::EventName) const override {
    ++maps;
    if (o_.on_map) o_.on_map();
    if (o_.on_map_payload) o_.on_map_payload(in.entry.payload);
    if (in.entry.payload == "map-error") return Status("fake: cannot map");
    last_input = in;
    return transform::Mapping{};
  }
  std::string_view slug() const override { return o_.slug; }
  std::optional<std::string> ResolveToolVersion(const spool::Entry& e) const override {
    if (o_.version_needs_mark && e.payload.find("versioned") == std::string::npos) {
      return std::nullopt;
    }
    return o_.version;
  }
  Result<bool> Detect(const Context&) const override { return true; }
  Status Wire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }
  Status Unwire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }

  const adapter::PhantomFilter* phantom_filter() const override {
    return o_.phantoms ? this : nullptr;
  }
  const adapter::RouteIdentifier* route_identifier() const override {
    return o_.route_ids ? this : nullptr;
  }
  const adapter::SkillLocator* skill_locator() const override {
    return o_.skill_paths ? this : nullptr;
  }
  const adapter::SkillNameLocator* skill_name_locator() const override {
    return o_.skill_names ? this : nullptr;
  }
  const adapter::SessionEnricher* session_enricher() const override {
    return o_.summaries ? this : nullptr;
  }

  bool IsPhantom(const spool::Entry& e) const override {
    return e.payload.find("phantom") != std::string::npos;
  }
  std::string RouteIdentity(const spool::Entry& e) const override { return e.payload; }
  std::vector<std::string> SkillPaths(const spool::Entry& e) const override {
    return Lines(e.payload, "skill:");
  }
  std::vector<std::string> SkillNames(const spool::Entry& e) const override {
    return Lines(e.payload, "name:");
  }
  std::optional<transform::SessionSummary> ResolveSessionSummary(
      const spool::Entry&) const override {
    return std::nullopt;
  }
  bool SummarizesEvent(std::string_view ev) const override { return ev == "Prompt"; }

  mutable std::atomic<int> maps{0};
  mutable transform::Input last_input;

 private:
  static std::vector<std::string> Lines(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + at, end - at);
      if (line.substr(0, prefix.size()) == prefix) out.emplace_back(line.substr(prefix.size()));
      at = end + 1;
    }
    return out;
  }
  FakeToolOptions o_;
};

}  // namespace tolvin::ingest::test_support
