// The Cursor adapter (slug "cursor"): classification of Cursor hook event
// names into event kinds and the mapping of their payloads, the tool-call
// events included; the capture hooks in Cursor's hooks.json (the user's, or
// the machine-wide one); and whether Cursor is on the machine. Cursor passes
// each event's JSON payload on standard input; the hook stores it unchanged
// and, for an edit, reads the edited file (before the edit at preToolUse,
// after it at postToolUse).
//
// Holds only values fixed at construction and keeps no state between calls;
// one adapter serves every thread at once. The environment (HOME,
// CURSOR_CONFIG_DIR, PATH) is read at each call.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"
#include "intake/transform/records.h"
#include "tools/cursor/profile.h"
#include "tools/cursor/transcripts.h"
#include "tools/cursor/turn_parser.h"
#include "tools/cursor/version.h"

namespace tolvin::cursor {

namespace v1 = ::tolvin::eventpb::v1;

struct Options {
  // The program home; the user-tier capture executable is "<home>/bin/tolvin".
  std::string home = {};
  installmode::PlacementTier placement = installmode::PlacementTier::kUser;
  // Where the variables come from; read at each call, never cached.
  appinfo::EnvLookup env = appinfo::ProcessEnv;
  // The root machine-wide files hang from (adapter::Setup::system_root): the
  // hooks file edited on the system tier is "<system root>/etc/cursor/hooks.json".
  std::string system_root = "/";
};

class Adapter final : public adapter::Tool, public adapter::WiringProbe {
 public:
  Adapter() = default;
  explicit Adapter(Options options) : options_(std::move(options)) {}

  // Exact, case-sensitive names, the 16 events the wiring installs:
  // sessionStart, sessionEnd, beforeSubmitPrompt, beforeShellExecution,
  // afterShellExecution, beforeReadFile, preToolUse, postToolUse,
  // postToolUseFailure (severity 17), afterFileEdit, afterMCPExecution,
  // afterAgentResponse, afterAgentThought, preCompact, subagentStart,
  // subagentStop; the others severity 9.
  transform::Classification Classify(std::string_view hook_event) const override;
  // Never fails: undecodable payloads and unmapped kinds give degraded
  // mappings. A trimmed "user_email" becomes the user's tool e-mail.
  Result<transform::Mapping> Map(const transform::Input& input, v1::EventName name) const override;
  std::string_view slug() const override { return kSlug; }

  // Whether the configuration directory exists or "cursor-agent" is on PATH;
  // never an error.
  Result<bool> Detect(const Context& ctx) const override;
  // Merges one capture entry per event into the hooks file (a backup of the
  // prior file beside it): the user's on the user tier; on the system tier
  // the machine-wide one, with the machine-wide executable, refused when
  // the existing file (or the file a link reaches) is not root's or others
  // may write it. Errors name the file's fault, and the file is then left
  // as it was.
  Status Wire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // Takes this program's entries out of the hooks file.
  Status Unwire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // True when Wire would change nothing.
  Result<bool> Wired(const Context& ctx) const override;

  // The payload's "cursor_version" (ToolVersion); every entry carries it.
  std::optional<std::string> ResolveToolVersion(const spool::Entry& entry) const override;

  const adapter::WiringProbe* wiring_probe() const override { return this; }
  const tailer::Parser* tail_parser() const override { return &parser_; }
  const adapter::TranscriptLocator* transcript_locator() const override { return &transcripts_; }
  const adapter::SkillLocator* skill_locator() const override { return &skills_; }
  const adapter::SubagentEnricher* subagent_enricher() const override { return &subagents_; }
  const adapter::VersionResolvabilityReporter* version_resolvability_reporter() const override {
    return &resolvable_;
  }

  // $CURSOR_CONFIG_DIR, else "$HOME/.cursor". Error: "cursor: resolve home
  // dir: ..." without either.
  Result<std::string> ConfigDir() const;
  // The hooks file of the adapter's tier: "<config dir>/hooks.json", or the
  // machine-wide file.
  Result<std::string> HooksPath() const;

  // $HOME, the home a linked hook file must point into; nullopt when unset.
  std::optional<std::string> UserHome() const { return Env("HOME"); }

 private:
  std::optional<std::string> Env(const std::string& name) const;
  bool System() const;
  std::string Executable() const;

  Options options_;
  TurnParser parser_;
  // Asks this adapter for the directory; neither is copied or moved.
  TranscriptFinder transcripts_{[this] { return ConfigDir(); }};
  SkillFinder skills_;
  SubagentReader subagents_;
  EveryEntryResolvable resolvable_;
};

// The adapter the tool registry builds.
std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup);

// The tool type of a Cursor tool name: "mcp", "search", "file_read",
// "file_edit", "command" or "function".
std::string_view ToolType(std::string_view tool_name);

// Edit, Write, Create and MultiEdit: the tools whose edits carry file
// images.
bool IsEditTool(std::string_view tool_name);

}  // namespace tolvin::cursor
