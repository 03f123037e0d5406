// The Claude Code hook payload as the mappers read it. Internal to the
// adapter.
#pragma once

#include <optional>
#include <string>

#include "intake/transform/records.h"
#include "json/json.h"

namespace tolvin::claude::internal {

struct Effort {
  std::string level;
  static constexpr auto JsonFields() { return json::Fields(json::Field("level", &Effort::level)); }
};

// Members are empty (or false) when absent; "hook_event_name" is never
// consulted (the capture command line names the event).
struct Payload {
  std::string hook_event_name;
  std::string session_id;
  std::string transcript_path;
  std::string cwd;
  std::string permission_mode;
  std::string tool_name;
  std::string tool_use_id;
  // Read where they lie in the payload's parse, which adapterkit::Map keeps
  // for the mapping: a tool's output of megabytes is not copied to be read.
  json::RawNode tool_input;
  json::RawNode tool_response;
  std::string prompt;
  std::string source;
  std::string reason;
  std::string error;
  bool is_interrupt = false;
  std::string agent_id;
  std::string agent_type;
  std::string agent_transcript_path;
  std::string last_assistant_message;
  bool stop_hook_active = false;
  std::string trigger;
  Effort effort;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("hook_event_name", &Payload::hook_event_name),
        json::Field("session_id", &Payload::session_id),
        json::Field("transcript_path", &Payload::transcript_path),
        json::Field("cwd", &Payload::cwd),
        json::Field("permission_mode", &Payload::permission_mode),
        json::Field("tool_name", &Payload::tool_name),
        json::Field("tool_use_id", &Payload::tool_use_id),
        json::Field("tool_input", &Payload::tool_input),
        json::Field("tool_response", &Payload::tool_response),
        json::Field("prompt", &Payload::prompt), json::Field("source", &Payload::source),
        json::Field("reason", &Payload::reason), json::Field("error", &Payload::error),
        json::Field("is_interrupt", &Payload::is_interrupt),
        json::Field("agent_id", &Payload::agent_id),
        json::Field("agent_type", &Payload::agent_type),
        json::Field("agent_transcript_path", &Payload::agent_transcript_path),
        json::Field("last_assistant_message", &Payload::last_assistant_message),
        json::Field("stop_hook_active", &Payload::stop_hook_active),
        json::Field("trigger", &Payload::trigger), json::Field("effort", &Payload::effort));
  }
};

// The tool-call mappers (PreToolUse and PostToolUse; PostToolUseFailure).
transform::Mapping MapToolUse(const transform::Input& input, const Payload& p, v1::EventName name);
transform::Mapping MapToolFailure(const Payload& p);

}  // namespace tolvin::claude::internal
