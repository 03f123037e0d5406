// The Claude Code adapter (slug "claude-code"): classification of Claude
// Code hook event names into event kinds and the mapping of their payloads,
// the tool-call events included; the capture hooks in Claude Code's settings
// (the user's settings.json, or a drop-in of this program's own in the
// machine-wide managed-settings directory); and whether Claude Code is on the
// machine. Claude Code passes each event's JSON payload on standard input;
// the hook stores it unchanged, so everything a completed tool call says
// about file contents comes from its "tool_response".
//
// Holds only values fixed at construction and keeps no state between calls;
// one adapter serves every thread at once. The environment (HOME,
// CLAUDE_CONFIG_DIR, CLAUDE_MANAGED_DIR, PATH) is read at each call.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"
#include "intake/transform/records.h"
#include "tools/claude/profile.h"
#include "tools/claude/turn_parser.h"

namespace tolvin::claude {

namespace v1 = ::tolvin::eventpb::v1;

struct Options {
  // The program home; the user-tier capture executable is "<home>/bin/tolvin".
  std::string home = {};
  installmode::PlacementTier placement = installmode::PlacementTier::kUser;
  // Where the variables come from; read at each call, never cached.
  appinfo::EnvLookup env = appinfo::ProcessEnv;
  // The root machine-wide files hang from (adapter::Setup::system_root).
  std::string system_root = "/";
};

class Adapter final : public adapter::Tool,
                      public adapter::WiringProbe,
                      public adapter::SessionEnricher,
                      public adapter::PhantomFilter {
 public:
  Adapter() = default;
  explicit Adapter(Options options) : options_(std::move(options)) {}

  // Exact, case-sensitive names: SessionStart, SessionEnd, UserPromptSubmit,
  // PreToolUse, PostToolUse, Stop, SubagentStart, SubagentStop, PreCompact
  // (severity 9) and PostToolUseFailure (17).
  transform::Classification Classify(std::string_view hook_event) const override;
  // Never fails: undecodable payloads and unmapped kinds give degraded
  // mappings.
  Result<transform::Mapping> Map(const transform::Input& input, v1::EventName name) const override;
  std::string_view slug() const override { return kSlug; }

  // Whether the configuration directory exists or "claude" is on PATH; never
  // an error.
  Result<bool> Detect(const Context& ctx) const override;
  // User tier: merges one capture group per hook event into the settings
  // file (a backup of the prior file beside it). System tier: writes the
  // drop-in whole, root-owned 0644. Errors name the file's fault, and the
  // file is then left as it was.
  Status Wire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // Takes this program's handlers out of the settings file, or deletes the
  // drop-in.
  Status Unwire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // True when Wire would change nothing.
  Result<bool> Wired(const Context& ctx) const override;

  // The first non-empty "version" among the head lines of the transcript the
  // payload names (transform::ScanTranscriptHead: lines over 1 MiB skipped,
  // 16 MiB read at most); nullopt without one.
  std::optional<std::string> ResolveToolVersion(const spool::Entry& entry) const override;

  // True for Stop, PreCompact and SessionEnd.
  bool SummarizesEvent(std::string_view hook_event) const override;
  // From the transcript the payload names: for Stop the turn id (the last
  // promptId in the last 1 MiB at or before the firing time of the spool
  // key); for PreCompact conversation statistics and for SessionEnd the
  // session's title, agent name, compactions, local commands, away summaries
  // (the last ten within 50,000 bytes) and API errors, both from the head
  // lines as for the version. nullopt when the transcript cannot be read or
  // the scanned part holds no line, and for other events.
  std::optional<transform::SessionSummary> ResolveSessionSummary(
      const spool::Entry& entry) const override;
  // A SubagentStop whose "agent_type" is present and empty and whose
  // "agent_transcript_path" names nothing that exists: no subagent ran.
  bool IsPhantom(const spool::Entry& entry) const override;

  const tailer::Parser* tail_parser() const override { return &parser_; }
  const adapter::WiringProbe* wiring_probe() const override { return this; }
  const adapter::SessionEnricher* session_enricher() const override { return this; }
  const adapter::PhantomFilter* phantom_filter() const override { return this; }

  // $CLAUDE_CONFIG_DIR, else "$HOME/.claude". Error: "claude: resolve home
  // dir: ..." without either.
  Result<std::string> ConfigDir() const;
  // "<config dir>/settings.json".
  Result<std::string> SettingsPath() const;
  // "$CLAUDE_MANAGED_DIR/tolvin.json", else
  // "<system root>/etc/claude-code/managed-settings.d/tolvin.json".
  std::string ManagedPath() const;
  // The drop-in's complete content.
  Result<std::string> ManagedContent() const;

  // $HOME, the home a linked hook file must point into; nullopt when unset.
  std::optional<std::string> UserHome() const { return Env("HOME"); }

 private:
  std::optional<std::string> Env(const std::string& name) const;
  std::string UserExecutable() const;

  Options options_;
  TurnParser parser_;
};

// The adapter the tool registry builds.
std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup);

// The tool type of a native tool name: "mcp", "search", "file_read",
// "file_edit", "command" or "function".
std::string_view ToolType(std::string_view tool_name);

}  // namespace tolvin::claude
