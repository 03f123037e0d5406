// Codex's trust in the user's hooks. Codex runs a handler of the user's
// hooks file only once the user trusted it: config.toml then holds, per
// handler, a table
//   [hooks.state."<hooks.json path>:<event in snake_case>:<group>:<handler>"]
//   trusted_hash = "sha256:<hex>"
// whose hash is that of the handler as Codex sees it; a handler changed since
// no longer matches, and "enabled = false" in the same table turns it off.
// Installing capture is the user's consent to this program's handlers, so the
// install records the trust of those handlers, and of nobody else's, the way
// Codex's own /hooks screen does; uninstall takes out what it recorded.
//
// config.toml is edited as lines, as the feature switch is: a table this
// program writes carries "# managed by tolvin" on its header line, and only
// such tables are taken out again. Internal to the adapter; pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "tools/hooks/hooks.h"

namespace tolvin::codex::internal {

// "SessionStart" -> "session_start": the event as it stands in a trust key.
std::string SnakeEvent(std::string_view event);

// "sha256:<hex>" of the compact, key-sorted JSON of
// {"event_name": <snake event>, "hooks": [{"async": false, "command": ...,
// "timeout": ..., "type": "command"}], "matcher": ...}, the matcher only when
// given: the hash Codex records for a handler it may run.
std::string HandlerHash(std::string_view snake_event, std::string_view command, int timeout,
                        const std::optional<std::string>& matcher);

// One handler of ours in the hooks file, as Codex keys and hashes it.
struct OwnHandler {
  std::string event;  // As in the file: "SessionStart".
  std::string key;    // "<hooks path>:session_start:<group>:<handler>".
  std::string hash;   // "sha256:<hex>".
};

// Our handlers in the hooks file `current` (nullopt: none) that lies at
// `hooks_path`, in the file's event order. A group's matcher counts for
// every event but UserPromptSubmit, Stop and Interrupt, which Codex matches
// on nothing.
Result<std::vector<OwnHandler>> OwnHandlers(const std::optional<std::string>& current,
                                            std::string_view hooks_path);

// What config.toml says of one handler.
struct TrustState {
  std::optional<std::string> trusted_hash = {};
  bool enabled = true;
  // The table is one this program wrote (its header carries the marker);
  // any other is the user's or Codex's own, which it never writes into.
  bool ours = false;
};

// The tables under "hooks.state" by key. Errors as ParseFeatures, or
// "codex: config.toml is not valid TOML: hooks.state ..." for a state that
// is not a table of tables.
Result<std::map<std::string, TrustState>> ParseTrust(std::string_view text);

// The text with every handler of `own` trusted under its hash: a missing
// table is appended (marked), a hash that differs in a marked table is
// replaced in its line (its comment kept). A table that is not marked is
// the user's or Codex's own and never written into: a handler it switches
// off ("enabled = false"), or trusts under another hash, gets a warning.
// "enabled" is left as the user set it. Added: the keys appended; Updated:
// the keys whose hash changed. The result is parsed again and must say what
// was meant; otherwise: "codex: cannot record trust for <key>: ...".
Result<hooks::Edit> RecordTrust(const std::optional<std::string>& current,
                                const std::vector<OwnHandler>& own);

// The text without the trust this program recorded for handlers of the
// hooks file at `hooks_path`: in each marked table of such a key the
// "trusted_hash" line goes, and the header too (with the blank line before
// it) when nothing else is left in the table. Removed: the keys.
Result<hooks::Edit> ForgetTrust(const std::optional<std::string>& current,
                                std::string_view hooks_path);

// Why Codex will not run the handlers in `own` as `trust` says: empty when
// it runs them all; otherwise the reason with the step that fixes it (an
// install for tables of this program's or none, Codex's /hooks screen for
// the user's own).
std::string TrustProblem(const std::vector<OwnHandler>& own,
                         const std::map<std::string, TrustState>& trust);

}  // namespace tolvin::codex::internal
