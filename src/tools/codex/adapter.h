// The Codex CLI adapter (slug "codex"): classification of Codex hook event
// names into event kinds and the mapping of their payloads, apply_patch
// calls included; the capture hooks in Codex's hooks file (the user's
// "<codex dir>/hooks.json", or the machine-wide "/etc/codex/hooks.json")
// together with the hooks feature switch in the user's config.toml; the
// Codex version from the session's rollout; and whether Codex is on the
// machine. Codex passes each event's JSON payload on standard input; the
// hook stores it unchanged, and for apply_patch calls also the files the
// patch names, read before and after the call.
//
// Holds only values fixed at construction and keeps no state between calls;
// one adapter serves every thread at once. The environment (HOME,
// CODEX_HOME, TOLVIN_CODEX_SYSTEM_DIR, PATH) is read at each call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"
#include "intake/transform/records.h"
#include "tools/codex/profile.h"
#include "tools/codex/rollout_parser.h"

namespace tolvin::codex {

namespace v1 = ::tolvin::eventpb::v1;

struct Options {
  // The program home; the user-tier capture executable is "<home>/bin/tolvin".
  std::string home = {};
  installmode::PlacementTier placement = installmode::PlacementTier::kUser;
  // Where the variables come from; read at each call, never cached.
  appinfo::EnvLookup env = appinfo::ProcessEnv;
  // Whether Wire, in the user tier, records Codex's trust in this program's
  // handlers (see adapter::Setup::on_user_request).
  bool record_trust = false;
  // Whether Wire switches on the user's own "hooks = false" (and Unwire
  // back off) instead of reporting it (adapter::Setup::force).
  bool force = false;
  // Whether Wire reports a switch the user set to false as an error once the
  // hooks are in place; the daemon's own re-wiring leaves that to the
  // health report.
  bool report_switched_off = true;
  // The root machine-wide files hang from (adapter::Setup::system_root).
  std::string system_root = "/";
};

class Adapter final : public adapter::Tool, public adapter::WiringProbe {
 public:
  Adapter() = default;
  explicit Adapter(Options options) : options_(std::move(options)) {}

  // Exact, case-sensitive names, all severity 9: SessionStart, SessionEnd,
  // UserPromptSubmit, PreToolUse, PostToolUse, PermissionRequest, Stop and
  // Interrupt (both a completed turn), PreCompact, PostCompact,
  // SubagentStart, SubagentStop.
  transform::Classification Classify(std::string_view hook_event) const override;
  // Never fails: undecodable payloads and unmapped kinds give degraded
  // mappings. A completed turn is an interrupted one when the entry's event
  // (not the payload's "hook_event_name") is "Interrupt".
  Result<transform::Mapping> Map(const transform::Input& input, v1::EventName name) const override;
  std::string_view slug() const override { return kSlug; }

  // Whether the Codex directory exists or "codex" is on PATH; never an error.
  Result<bool> Detect(const Context& ctx) const override;
  // Merges one capture handler per event into the hooks file (a backup of
  // the prior file beside it) and, in the user tier, turns the hooks feature
  // on in config.toml unless the user set it. With record_trust it then
  // records Codex's trust in each handler of ours (trust.h) and notes it; a
  // trust it cannot record fails the wiring with the step the user must
  // take. Without, the note asks the user to trust the hooks in Codex. System tier: the
  // machine-wide file is written root-owned 0644 in a root-owned directory, and an existing one
  // that is not root-owned or that others may write is refused.
  Status Wire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // Takes this program's handlers out of the hooks file and, in the user
  // tier, the trust this program recorded for them and, when no other
  // handler remains, the switch line this program added.
  Status Unwire(const Context& ctx, adapter::CaptureOutcome* result) const override;
  // True when Wire would change nothing in the hooks file and the user's
  // config.toml leaves the hooks feature on.
  Result<bool> Wired(const Context& ctx) const override;
  // In place when Wire would change nothing in the hooks file; in the user
  // tier a problem when the hooks feature is off or Codex does not trust
  // every handler of ours under its present hash, or one is turned off.
  Result<adapter::WiringState> Inspect(const Context& ctx) const override;

  // "cli_version" of the rollout's first line when that line is the
  // session_meta record; nullopt otherwise.
  std::optional<std::string> ResolveToolVersion(const spool::Entry& entry) const override;

  const adapter::WiringProbe* wiring_probe() const override { return this; }

  // $CODEX_HOME, else "$HOME/.codex". Error: "codex: resolve home dir: ..."
  // without either.
  Result<std::string> ConfigDir() const;
  // The hooks file of the adapter's tier: "<config dir>/hooks.json", or
  // "$TOLVIN_CODEX_SYSTEM_DIR/hooks.json", else
  // "<system root>/etc/codex/hooks.json".
  Result<std::string> HooksPath() const;
  // "<config dir>/config.toml", for both tiers.
  Result<std::string> ConfigPath() const;
  // What the user must still do for the hooks to run; empty in the system
  // tier.
  std::string TrustNote() const;

  const tailer::Parser* tail_parser() const override { return &rollout_parser_; }

  // $HOME, the home a linked hook file must point into; nullopt when unset.
  std::optional<std::string> UserHome() const { return Env("HOME"); }

 private:
  std::optional<std::string> Env(const std::string& name) const;
  std::string Executable() const;
  // The user's hooks file as Codex names it in its trust keys: Codex
  // resolves the links of a CODEX_HOME it is given and takes "$HOME/.codex"
  // as it stands.
  Result<std::string> TrustKeyPath() const;
  bool SystemTier() const { return options_.placement == installmode::PlacementTier::kSystem; }

  Options options_;
  RolloutParser rollout_parser_;
};

// The adapter the tool registry builds.
std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup& setup);

// The tool type of a native tool name: "mcp", "command", "search",
// "file_read", "file_edit" or "function".
std::string_view ToolType(std::string_view tool_name);

}  // namespace tolvin::codex
