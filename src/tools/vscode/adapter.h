// The VS Code agent chat adapter (slug "vscode"): classification of its hook
// event names into event kinds and the mapping of their payloads, file
// changes and file images of its edit tools, and the tool's version from the
// agent transcript a payload names. VS Code passes each event's JSON payload
// on standard input; the hook stores it unchanged.
//
// Holds only values fixed at construction and keeps no state between calls;
// one adapter serves every thread at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"
#include "intake/transform/records.h"
#include "tools/vscode/chat_parser.h"
#include "tools/vscode/hook_install.h"
#include "tools/vscode/locators.h"
#include "tools/vscode/profile.h"
#include "tools/vscode/skill_locators.h"

namespace tolvin::vscode {

namespace v1 = ::tolvin::eventpb::v1;

struct Options {
  // The program home; the user-tier capture executable is "<home>/bin/tolvin".
  std::string home = {};
  installmode::PlacementTier placement = installmode::PlacementTier::kUser;
  // Where the variables come from; read at each call, never cached.
  appinfo::EnvLookup env = appinfo::ProcessEnv;
  // The user's own "chat.useHooks": false is switched on (see
  // adapter::Setup::force).
  bool force = false;
  // Whether Wire reports the user's "chat.useHooks": false as an error (the
  // command line's wiring); the daemon's re-wiring leaves that to the
  // health report.
  bool report_switched_off = true;
};

class Adapter final : public adapter::Tool {
 public:
  Adapter() = default;
  explicit Adapter(Options options) : options_(std::move(options)) {}

  // Exact, case-sensitive names, all severity 9: SessionStart,
  // UserPromptSubmit, PreToolUse, PostToolUse, SubagentStart, SubagentStop,
  // Stop, PreCompact. VS Code has no session-end and no tool-failure event.
  transform::Classification Classify(std::string_view hook_event) const override;
  // Never fails: undecodable payloads and unmapped kinds give degraded
  // mappings.
  Result<transform::Mapping> Map(const transform::Input& input, v1::EventName name) const override;
  std::string_view slug() const override { return kSlug; }

  // The hook wiring's (tools/vscode/hook_install.h).
  Result<bool> Detect(const Context& ctx) const override;
  Status Wire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  Status Unwire(const Context& ctx, adapter::CaptureOutcome* result) const override;

  // The first non-empty "data.copilotVersion" of a "session.start" line in
  // the first 1 MiB of the transcript the payload names; nullopt without one.
  std::optional<std::string> ResolveToolVersion(const spool::Entry& entry) const override;

  const adapter::WiringProbe* wiring_probe() const override { return &wiring_; }
  const adapter::ManagedUserDelegating* managed_user_delegating() const override {
    return &wiring_;
  }
  // The chat-session and agent-transcript parser (chat_parser.h) and the
  // locators of locators.h and skill_locators.h.
  const tailer::Parser* tail_parser() const override { return &parser_; }
  const adapter::TranscriptLocator* transcript_locator() const override { return &locators_; }
  const adapter::RouteIdentifier* route_identifier() const override { return &locators_; }
  const adapter::SubagentEnricher* subagent_enricher() const override { return &locators_; }
  const adapter::SkillLocator* skill_locator() const override { return &skills_; }
  const adapter::SkillNameLocator* skill_name_locator() const override { return &skills_; }

 private:
  Options options_;
  HookWiring wiring_{options_.home, options_.placement, options_.env, options_.force,
                     options_.report_switched_off};
  ChatParser parser_;
  Locators locators_;
  SkillLocators skills_;
};

// The adapter the tool registry builds.
std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup);

// The tool type of a native tool name: "search", "file_read", "file_edit",
// "command" or "function".
std::string_view ToolType(std::string_view tool_name);

}  // namespace tolvin::vscode
