// The records that pass between the ingest loop, the tools
// (intake/adapter/adapter.h) and event composition for one spool entry: the Input the ingest loop
// assembles (the entry plus every fact an adapter maps with), the Mapping an adapter returns, and
// the smaller records inside them. Plain values; an adapter gets the Input as a const reference and
// copies what it wants to change, and the messages of a Mapping are moved into the composed events.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "git/gitmeta/git_stamp.h"
#include "storage/eventpb/eventpb.h"
#include "storage/spool/spool.h"

namespace tolvin::transform {

namespace v1 = ::tolvin::eventpb::v1;

// The origin remote of a repository, without credentials; all empty when
// unknown.
struct RepoInfo {
  std::string url_full = {};  // The remote URL without user information secrets.
  std::string name = {};      // Last path segment without ".git".
  std::string slug = {};      // Host, "/", path without ".git"; the path alone without a host.

  bool empty() const { return url_full.empty() && name.empty() && slug.empty(); }
  bool operator==(const RepoInfo&) const = default;
};

// The git user of a worktree; empty when unknown.
struct GitIdentity {
  std::string email = {};   // user.email
  std::string author = {};  // user.name

  bool operator==(const GitIdentity&) const = default;
};

// The repository of one file a tool call edits, with the origin remote the
// daemon resolved for it.
struct EditRepo {
  std::string path = {};      // As the payload named it.
  std::string resolved = {};  // The absolute path the hook resolved.
  gitmeta::GitStamp git = {};
  bool unresolved = false;  // The file's worktree has no readable HEAD.
  RepoInfo repo = {};

  bool operator==(const EditRepo&) const = default;
};

// A skill file's text, or why it was not read.
struct SkillContent {
  std::string content = {};
  std::string skip_reason = {};  // Empty when read.

  bool operator==(const SkillContent&) const = default;
};

// Facts from a session transcript, for the hook events a tool summarises.
struct SessionSummary {
  std::string session_title = {};
  std::string turn_id = {};
  std::string agent_name = {};
  std::int32_t compact_count = 0;
  std::vector<std::string> compaction_triggers = {};
  std::vector<std::string> local_command_slugs = {};
  std::vector<std::string> away_summaries = {};
  std::vector<std::string> api_errors = {};
  std::int32_t total_messages = 0;
  std::int32_t user_messages = 0;
  std::int32_t assistant_messages = 0;
  std::int32_t thinking_instances = 0;
  std::int32_t tool_calls = 0;
  std::int32_t thread_depth = 0;
  std::int32_t avg_thinking_length = 0;
  double tool_success_rate = 0;

  // Every text and list empty, every count and the rate 0.
  bool Empty() const;
  bool operator==(const SessionSummary&) const = default;
};

// Facts of a finished subagent.
struct SubagentSummary {
  std::string final_message = {};
  std::int32_t message_count = 0;
  std::int32_t tool_calls = 0;
  std::string transcript_path = {};

  bool Empty() const;
  bool operator==(const SubagentSummary&) const = default;
};

// One spool entry and every fact an adapter maps with.
struct Input {
  spool::Entry entry = {};
  // Origin remote of the entry's repository; empty without a git stamp.
  RepoInfo repo = {};
  // One per spool edit record, in order, with its origin remote.
  std::vector<EditRepo> edit_repos = {};
  // Repository of each skill file the adapter's skill locator names.
  std::map<std::string, EditRepo> skill_repos = {};
  // Content or skip reason of each such skill file, by path.
  std::map<std::string, SkillContent> skill_contents = {};
  // Content or skip reason of each skill named by the skill-name locator.
  std::map<std::string, SkillContent> skill_contents_by_name = {};
  GitIdentity git_user = {};
  std::string tool_version = {};
  std::string service_version = {};
  std::string device_id = {};
  v1::RunMode run_mode = v1::RUN_MODE_UNSPECIFIED;
  v1::InstallTier install_tier = v1::INSTALL_TIER_UNSPECIFIED;
  // Reasons found while building the input.
  std::vector<v1::Degradation> degradations = {};
  SessionSummary session_summary = {};
  SubagentSummary subagent_summary = {};
  // Sequence numbers when already known; 0 from the ingest loop.
  std::uint64_t event_seq = 0;
  std::uint64_t trace_event_seq = 0;
  std::int64_t observed_unix_nano = 0;
};

// A further event from the same entry (skill invocations).
struct ExtraEvent {
  v1::EventName name = v1::EVENT_NAME_UNSPECIFIED;
  std::int32_t severity = 0;
  std::string skill_name = {};
  std::string skill_file_path = {};
  std::string skill_content = {};
};

// What an adapter's Map returns. Each message is attached only when set.
struct Mapping {
  std::optional<v1::GenAi> gen_ai = {};
  std::optional<v1::Context> context = {};
  std::optional<v1::User> user = {};
  std::optional<v1::ToolUse> tool_use = {};
  std::optional<v1::AgentTurn> agent_turn = {};
  std::optional<v1::Subagent> subagent = {};
  std::optional<v1::Compaction> compaction = {};
  std::optional<v1::SessionLifecycle> session_lifecycle = {};
  std::optional<v1::Body> body = {};
  std::vector<v1::Degradation> degradations = {};
  std::vector<ExtraEvent> extra = {};
};

// The event kind and OTLP severity (9, 13 or 17) of a hook event name.
struct Classification {
  v1::EventName name = v1::EVENT_NAME_UNSPECIFIED;
  std::int32_t severity = 0;
  bool ok = false;  // False for a name the tool does not support.
};

}  // namespace tolvin::transform
