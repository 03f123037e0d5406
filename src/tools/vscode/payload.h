// The VS Code hook payload as the mappers read it. Internal to the adapter.
#pragma once

#include <string>

#include "intake/transform/records.h"
#include "json/json.h"

namespace tolvin::vscode::internal {

// Members are empty (or false) when absent. The event-specific members are
// snake_case; VS Code's own documentation and its early 2026 builds spell
// the common members "sessionId" and "hookEventName", other routes
// "session_id" and "hook_event_name", so both are read. "tool_response" is
// a JSON string: any other JSON type makes the payload undecodable.
struct Payload {
  std::string hook_event_name;
  std::string hook_event_name_camel;
  std::string session_id;
  std::string session_id_camel;
  std::string cwd;
  std::string transcript_path;
  std::string model;
  std::string source;
  std::string prompt;
  std::string tool_name;
  std::string tool_use_id;
  json::RawValue tool_input;
  std::string tool_response;
  std::string trigger;
  std::string agent_id;
  std::string agent_type;
  bool stop_hook_active = false;

  // "session_id", else "sessionId".
  const std::string& conversation_id() const {
    return session_id.empty() ? session_id_camel : session_id;
  }

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("hook_event_name", &Payload::hook_event_name),
        json::Field("hookEventName", &Payload::hook_event_name_camel),
        json::Field("session_id", &Payload::session_id),
        json::Field("sessionId", &Payload::session_id_camel), json::Field("cwd", &Payload::cwd),
        json::Field("transcript_path", &Payload::transcript_path),
        json::Field("model", &Payload::model), json::Field("source", &Payload::source),
        json::Field("prompt", &Payload::prompt), json::Field("tool_name", &Payload::tool_name),
        json::Field("tool_use_id", &Payload::tool_use_id),
        json::Field("tool_input", &Payload::tool_input),
        json::Field("tool_response", &Payload::tool_response),
        json::Field("trigger", &Payload::trigger), json::Field("agent_id", &Payload::agent_id),
        json::Field("agent_type", &Payload::agent_type),
        json::Field("stop_hook_active", &Payload::stop_hook_active));
  }
};

// The tool-call mapper (PreToolUse and PostToolUse).
transform::Mapping MapToolUse(const transform::Input& input, const Payload& p,
                              eventpb::v1::EventName name);

}  // namespace tolvin::vscode::internal
