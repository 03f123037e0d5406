// The chat requests of a VS Code chat-session file: their token usage and
// the files attached to their prompts, folded into the parser's rolling
// context as the file's operations deliver them piecemeal. Per-request keys
// are a prefix and the request's index in the session's "requests" array,
// decimal, from 0. Pieces of the chat-session parser (chat_parser.h); not
// for use outside src/tools/vscode/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "intake/tailer/parser.h"
#include "json/json.h"

namespace tolvin::vscode::internal {

namespace v1 = ::tolvin::eventpb::v1;

// Session keys.
inline constexpr std::string_view kSessionIdKey = "vscode.session_id";
inline constexpr std::string_view kModelKey = "vscode.model";
inline constexpr std::string_view kEffortKey = "vscode.effort";
inline constexpr std::string_view kSelectionSeenKey = "vscode.sel.seen";
inline constexpr std::string_view kRequestCountKey = "vscode.req.count";
inline constexpr std::string_view kReseededKey = "vscode.reseeded";

// Per-request key prefixes.
inline constexpr std::string_view kParkedPrefix = "vscode.req.prompt.";  // Awaits a model.
inline constexpr std::string_view kCompletionPrefix = "vscode.req.comp.";
inline constexpr std::string_view kTimePrefix = "vscode.req.ts.";  // Milliseconds.
inline constexpr std::string_view kRequestEffortPrefix = "vscode.req.effort.";
inline constexpr std::string_view kLivePrefix = "vscode.req.live.";  // May still change.
inline constexpr std::string_view kStatePrefix = "vscode.req.state.";
inline constexpr std::string_view kChipPrefix = "vscode.chip_req:";  // Never dropped.

struct ModelConfiguration {
  std::string reasoning_effort;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("reasoningEffort", &ModelConfiguration::reasoning_effort));
  }
};

struct ChatVariable {
  std::string kind;
  json::RawValue value;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("kind", &ChatVariable::kind),
                        json::Field("value", &ChatVariable::value));
  }
};

struct VariableData {
  std::vector<ChatVariable> variables;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("variables", &VariableData::variables));
  }
};

// One element of the session's "requests" array; every member optional.
struct ChatRequest {
  std::optional<std::int64_t> prompt_tokens;
  std::optional<std::int64_t> completion_tokens;
  std::optional<std::int64_t> timestamp;  // Unix milliseconds.
  ModelConfiguration model_configuration;
  std::string request_id;
  VariableData variable_data;
  json::RawValue model_state;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("promptTokens", &ChatRequest::prompt_tokens),
                        json::Field("completionTokens", &ChatRequest::completion_tokens),
                        json::Field("timestamp", &ChatRequest::timestamp),
                        json::Field("modelConfiguration", &ChatRequest::model_configuration),
                        json::Field("requestId", &ChatRequest::request_id),
                        json::Field("variableData", &ChatRequest::variable_data),
                        json::Field("modelState", &ChatRequest::model_state));
  }
};

enum class RequestState { kUnknown, kPending, kSettled };

// Of a "modelState" value: settled with "completedAt" or a "value" of 1 to
// 3, pending with any other "value"; unknown when empty, undecodable or
// without either member.
RequestState StateOf(std::string_view model_state);

// Rolling-context access; absent reads as empty.
std::string Get(const tailer::RollingContext& ctx, std::string_view key);
void Put(tailer::RollingContext& ctx, std::string_view key, std::string value);
void Drop(tailer::RollingContext& ctx, std::string_view key);
std::string IndexKey(std::string_view prefix, std::int64_t index);
// A whole decimal integer; nullopt for anything else.
std::optional<std::int64_t> Decimal(std::string_view text);

// A request seen whole, in a snapshot or a push: its state, completion count,
// time and effort are latched; a prompt count is held live while the request
// is pending, else emitted at once with `emit_now` or parked until a model
// has been selected.
void FoldRequestElement(std::vector<tailer::Emission>& out, tailer::RollingContext& ctx,
                        std::int64_t index, bool emit_now, const ChatRequest& request);
// A set of one request field ("modelState", "promptTokens",
// "completionTokens", "modelConfiguration"; others do nothing). A settle
// releases the request's live prompt count at once: VS Code writes it after
// the last count. Error: "vscode: decode <field>: ..." for a value of the
// wrong shape; the context is then unchanged.
Status FoldRequestField(std::vector<tailer::Emission>& out, tailer::RollingContext& ctx,
                        std::int64_t index, std::string_view field, std::string_view value);

// Records the request id whose chips a snapshot already holds; no emission.
void SeedChips(tailer::RollingContext& ctx, std::int64_t index, const ChatRequest& request);
// Emits USER_PROMPT_ENRICHED for the attached files of a newly submitted
// (in-flight) request whose id is not yet recorded at its index.
void AppendChips(std::vector<tailer::Emission>& out, tailer::RollingContext& ctx,
                 std::int64_t index, const ChatRequest& request);

// Removes the usage keys of indices `n` and above; chip records stay.
void DropRequestsFrom(tailer::RollingContext& ctx, std::int64_t n);
// Emits the prompt counts under `prefix` in ascending index order and clears
// their requests' latches; `incomplete` marks them TAIL_INCOMPLETE.
void FlushParked(std::vector<tailer::Emission>& out, tailer::RollingContext& ctx,
                 std::string_view prefix, bool incomplete);

}  // namespace tolvin::vscode::internal
