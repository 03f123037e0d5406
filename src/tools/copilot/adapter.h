// The GitHub Copilot CLI adapter (slug "copilot"): classification of the
// CLI's camelCase hook event names and the mapping of their payloads, the
// file edits of its "edit", "create" and "apply_patch" tools included; the
// capture hooks in a hook file of this program's own (in the user's Copilot
// hooks directory, or as a machine-wide policy file); the CLI's
// session-events file (its line parser, the final answers of subagents, the
// CLI version); and whether the CLI is on the machine.
//
// The CLI sends the camelCase payload (envelope "sessionId", "timestamp",
// "cwd") for events configured by their camelCase names, which are the only
// names wired; the VS Code-compatible payload it sends for PascalCase names
// is not read here.
//
// Holds only values fixed at construction and keeps no state between calls;
// one adapter serves every thread at once. The environment (HOME,
// COPILOT_HOME, PATH) is read at each call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/word_list.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"
#include "intake/transform/records.h"
#include "tools/copilot/profile.h"
#include "tools/copilot/session_events.h"

namespace tolvin::copilot {

namespace v1 = ::tolvin::eventpb::v1;

struct Options {
  // The program home; the user-tier capture executable is "<home>/bin/tolvin".
  std::string home = {};
  installmode::PlacementTier placement = installmode::PlacementTier::kUser;
  // Where the variables come from; read at each call, never cached.
  appinfo::EnvLookup env = appinfo::ProcessEnv;
  // The root machine-wide files hang from (adapter::Setup::system_root): the
  // CLI's policy directory is "<system root>/etc/github-copilot/policy.d".
  std::string system_root = "/";
};

// The hook events wired, in wiring order; exactly the names Classify
// accepts.
inline constexpr WordList kHookEvents = {
    "sessionStart", "userPromptSubmitted", "preToolUse",   "postToolUse", "postToolUseFailure",
    "agentStop",    "subagentStart",       "subagentStop", "sessionEnd",  "preCompact",
};

class Adapter final : public adapter::Tool,
                      public adapter::WiringProbe,
                      public adapter::SubagentEnricher {
 public:
  Adapter() = default;
  explicit Adapter(Options options) : options_(std::move(options)) {}

  // Exact, case-sensitive names: kHookEvents, postToolUseFailure at severity
  // 17 and the others at 9.
  transform::Classification Classify(std::string_view hook_event) const override;
  // Never fails: undecodable payloads and unmapped kinds give degraded
  // mappings.
  Result<transform::Mapping> Map(const transform::Input& input, v1::EventName name) const override;
  std::string_view slug() const override { return kSlug; }

  // The configuration directory's error, else whether it exists or
  // "copilot" is on PATH.
  Result<bool> Detect(const Context& ctx) const override;
  // Writes the hook file whole (user tier: HookFilePath(); system tier:
  // PolicyPath(), root-owned 0644) when it differs from HookFileContent();
  // a second call changes nothing.
  Status Wire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // Deletes the hook file; the user's own hook files beside it stay.
  Status Unwire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // True when the hook file holds exactly HookFileContent().
  Result<bool> Wired(const Context& ctx) const override;

  // "copilotVersion" of the first "session.start" line among the head lines
  // (transform::ScanTranscriptHead) of the session-events file the payload
  // names ("transcriptPath", else "transcript_path"), or, when it names none,
  // of "<ConfigDir()>/session-state/<sessionId>/events.jsonl" (a session id
  // of letters, digits, ".", "-" and "_" only); nullopt without one.
  std::optional<std::string> ResolveToolVersion(const spool::Entry& entry) const override;

  // True only for subagentStop.
  bool EnrichesSubagent(std::string_view hook_event) const override;
  // The subagent's final answer (the only member set): the last final
  // answer the session-events file holds for the payload's "agentId", or,
  // without one, for the run of the payload's "agentName" (the run that
  // completed nearest the payload's "timestamp" when it ran more than once);
  // a file over 1 MiB identifies nothing. Failing that, the payload's
  // "response" when non-empty. nullopt when nothing identifies the
  // subagent and there is no response.
  std::optional<transform::SubagentSummary> ResolveSubagent(
      const spool::Entry& entry) const override;

  const tailer::Parser* tail_parser() const override { return &parser_; }
  const adapter::WiringProbe* wiring_probe() const override { return this; }
  const adapter::SubagentEnricher* subagent_enricher() const override { return this; }

  // $COPILOT_HOME, else "$HOME/.copilot". Error: "copilot: resolve home dir:
  // ..." without either.
  Result<std::string> ConfigDir() const;
  // The file the placement wires: "<config dir>/hooks/tolvin.json" for the
  // user tier, "<policy dir>/zz-tolvin.json" for the system tier.
  Result<std::string> HookFilePath() const;
  // The hook file's complete content for the placement: one handler per
  // event, each running the capture command line of the event, as indented
  // JSON with a final line feed.
  Result<std::string> HookFileContent() const;

  // $HOME, the home a linked hook file must point into; nullopt when unset.
  std::optional<std::string> UserHome() const { return Env("HOME"); }

 private:
  std::optional<std::string> Env(const std::string& name) const;

  Options options_;
  EventsParser parser_;
};

// The adapter the tool registry builds.
std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup);

// The tool type of a native tool name: "mcp", "search", "file_read",
// "file_edit", "command" or "function".
std::string_view ToolType(std::string_view tool_name);

}  // namespace tolvin::copilot
