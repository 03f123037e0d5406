// The path every tool adapter maps a hook payload by: strip, decode into the
// adapter's own payload record, dispatch on the event kind, and fall back to
// a minimal mapping when the payload is unusable or the kind has no mapping.
// Also the only values adapters put into `operation_name` and `tool_type`.
//
// Pure functions; any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/status.h"
#include "base/word_list.h"
#include "intake/payloadkit/payloadkit.h"
#include "intake/transform/records.h"
#include "json/json.h"

namespace tolvin::adapterkit {

namespace v1 = ::tolvin::eventpb::v1;

// One hook event name a tool classifies: the event kind it becomes and its
// severity number (9, INFO, unless given).
struct HookKind {
  InlineWord<31> hook_event;
  v1::EventName name;
  std::int32_t severity = 9;
};

// The classification of `hook_event` in `kinds`: exact, case-sensitive
// names; not ok for a name the table lacks.
transform::Classification Classify(std::span<const HookKind> kinds, std::string_view hook_event);

// `operation_name` of GenAi.
inline constexpr std::string_view kOperationExecuteTool =
    "execute_tool";                                         // Tool calls, permissions.
inline constexpr std::string_view kOperationChat = "chat";  // Prompts, agent turns.
inline constexpr std::string_view kOperationInvokeAgent = "invoke_agent";  // Subagents.

// `tool_type` of GenAi; which native tools fall into which is each adapter's
// table.
inline constexpr std::string_view kToolTypeMcp = "mcp";
inline constexpr std::string_view kToolTypeSearch = "search";
inline constexpr std::string_view kToolTypeFileRead = "file_read";
inline constexpr std::string_view kToolTypeFileEdit = "file_edit";
inline constexpr std::string_view kToolTypeCommand = "command";
inline constexpr std::string_view kToolTypeFunction = "function";

// The payload decode and the skip-reason table are shared with event
// composition, so they live below both (intake/payloadkit); adapters reach
// them here.
using payloadkit::Decode;
using payloadkit::DecodeUntrimmed;
using payloadkit::PayloadText;
using payloadkit::SkipReasonDegradation;
using payloadkit::StripByteOrderMark;

namespace internal {

// The mapping an adapter's Map gives when there is nothing to map: the
// payload did not decode (with the session it still names), or `families`
// had no mapping for it (with `conversation_id`).
inline void UndecodableMapping(std::string_view payload, transform::Mapping& m) {
  m.body.emplace();
  m.degradations = {v1::DEGRADATION_UNDECODABLE_PAYLOAD};
  if (std::string session = payloadkit::SalvageSession(payload); !session.empty()) {
    m.gen_ai.emplace().set_conversation_id(std::move(session));
  }
}

inline void MissingFieldMapping(std::string conversation_id, transform::Mapping& m) {
  m.gen_ai.emplace().set_conversation_id(std::move(conversation_id));
  m.body.emplace();
  m.degradations = {v1::DEGRADATION_MISSING_EXPECTED_FIELD};
}

}  // namespace internal

// An adapter's Map: decodes the entry's payload into P and hands it to
// `families`, either (Input, P, EventName) → Result<std::optional<Mapping>>
// or (Input, P, EventName, Mapping& out) → Result<bool>, which fills `out`
// where it is returned (true when it mapped the event; what it left in `out`
// otherwise is dropped). A Mapping holds up to nine messages and each move of
// one swaps every message it holds, so the second form is the cheaper.
//   - an undecodable payload gives an empty body and UNDECODABLE_PAYLOAD,
//     with the session the payload still names (a payload cut short, or
//     nested too deep) as the conversation id;
//   - nothing from `families` gives a GenAi holding only the conversation id
//     `conversation_id(P)` (even ""), an empty body and
//     MISSING_EXPECTED_FIELD;
//   - an error from `families` is returned as it is.
//   - members P binds as json::RawNode stay valid through `families`: the
//     payload's parse (the one lent for it, or one of its own) lives as long.
template <typename P, typename Families, typename ConversationId>
Result<transform::Mapping> Map(const transform::Input& input, v1::EventName name,
                               Families&& families, ConversationId&& conversation_id) {
  const payloadkit::ScopedParse parse(PayloadText(input.entry.payload));
  std::optional<P> payload = Decode<P>(input.entry.payload);
  if constexpr (std::is_invocable_v<Families&, const transform::Input&, P&, v1::EventName,
                                    transform::Mapping&>) {
    // One object returned from every path, so that it is built in place.
    Result<transform::Mapping> out = transform::Mapping{};
    if (!payload) {
      internal::UndecodableMapping(input.entry.payload, *out);
    } else if (Result<bool> mapped = families(input, *payload, name, *out); !mapped.ok()) {
      out = mapped.status();
    } else if (!*mapped) {
      *out = transform::Mapping{};
      internal::MissingFieldMapping(std::string(conversation_id(*payload)), *out);
    }
    return out;
  } else {
    if (!payload) {
      transform::Mapping m;
      internal::UndecodableMapping(input.entry.payload, m);
      return m;
    }
    // Moved out of once: each move of a Mapping swaps every message it holds.
    Result<std::optional<transform::Mapping>> mapped = families(input, *payload, name);
    if (!mapped.ok()) return mapped.status();
    if (*mapped) return std::move(**mapped);
    transform::Mapping m;
    internal::MissingFieldMapping(std::string(conversation_id(*payload)), m);
    return m;
  }
}

}  // namespace tolvin::adapterkit
