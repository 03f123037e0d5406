// Scrubbing of one event under a wall-clock budget.
//
// ApplyWithBudget walks every text and bytes leaf of an event's Body through
// protobuf reflection, in the order the schema declares the fields, then the
// texts of its Attributes that came from a payload or a repository (paths,
// names, URLs; not the identifiers and facts the program stamps, kKeptFacts),
// replaces each with its scrubbed form and records the replacement counts.
// It fails closed: when the scrubber is missing, the budget runs out, a
// custom pattern overflows, or anything else goes wrong, the whole Body and
// every attribute text the walk would have scrubbed are removed and the
// event is marked degraded, so nothing unscrubbed is ever kept.
//
// The budget is enforced inside the scrub: it is charged per leaf before the
// leaf runs, and every leaf, small ones included, is interrupted between
// detectors once the time left is spent. No task outlives the call.
//
// A raw payload that is JSON is walked value by value, each string and name
// scrubbed with its key path as context. The walk keeps its open containers
// on the heap and one path buffer, and shows the detectors only the path's
// innermost kKeyPathContextBytes, so a deeply nested payload costs time and
// memory linear in its size.
//
// Every text, a field's or a JSON string's, is scrubbed as the tool saw it:
// a text that is itself one JSON object or array (a tool's input kept as
// JSON, arguments handed over as a JSON string) has each of its strings and
// names scrubbed on the decoded value and quoted again in place, so escapes
// cannot hide a secret and the rest of the text keeps its bytes.
//
// Thread-safe for distinct events; the scrubber is shared read-only.
#pragma once

#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>

#include <google/protobuf/message.h>

#include "base/clock.h"
#include "base/status.h"
#include "base/word_list.h"
#include "scrub/redact/redact.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::redactapply {

// The allowance of one event's scrub: `base` at the start plus `per_mib` for
// every 1,048,576 bytes of each leaf. Both zero or negative: unbounded.
struct ScrubBudget {
  Clock::Duration base{0};
  Clock::Duration per_mib{0};
  bool Unbounded() const {
    return base <= Clock::Duration::zero() && per_mib <= Clock::Duration::zero();
  }
};

// The one budget every capture road passes: 2 s plus 40 s per MiB.
inline constexpr ScrubBudget kDefaultScrubBudget{std::chrono::seconds(2), std::chrono::seconds(40)};

// Gives the current scrubber, or nullptr when there is none.
using ScrubberSource = std::function<std::shared_ptr<const redact::Scrubber>()>;

inline const Status ErrBudgetExceeded =
    Status::Sentinel([] { return "redact: scrub exceeded wall-clock budget"; });

// The most of a JSON value's key path (names joined by spaces) that the
// detectors see beside the value: its end, from the first name that begins
// within this many bytes (or from a character boundary when one name is
// longer). Context rules look at the nearest names only.
inline constexpr std::size_t kKeyPathContextBytes = 256;

// The fields of Attributes (full names) that ApplyWithBudget leaves as they
// are: what the program stamps and the identifiers that join records. Every
// other text of the attributes is scrubbed.
inline constexpr WordList kKeptFacts = {
    "tolvin.egress.v1.Common.tool",
    "tolvin.egress.v1.Common.session",
    "tolvin.egress.v1.Common.user",
    "tolvin.egress.v1.Common.processing",
    "tolvin.egress.v1.GenAi.conversation_id",
    "tolvin.egress.v1.GenAi.operation_name",
    "tolvin.egress.v1.GenAi.tool_call_id",
    "tolvin.egress.v1.GenAi.tool_type",
    "tolvin.egress.v1.GenAi.agent_id",
    "tolvin.egress.v1.Vcs.ref_head_revision",
    "tolvin.egress.v1.AgentTurn.turn_id",
    "tolvin.egress.v1.AgentTurn.message_ids",
    "tolvin.egress.v1.AgentTurn.request_ids",
    "tolvin.egress.v1.Subagent.generation_id",
    "tolvin.egress.v1.Attributes.device_health",
    "tolvin.egress.v1.FileRepo.ref_head_revision",
    "tolvin.egress.v1.ChangeDeltaSnapshot.tree_oid",
    "tolvin.egress.v1.ChangeDeltaSnapshot.episode_id",
    "tolvin.egress.v1.ChangeDeltaSnapshot.base_sha",
    "tolvin.egress.v1.ChangeDeltaSnapshot.head_sha",
    "tolvin.egress.v1.ChangeDeltaShard.part_id",
    "tolvin.egress.v1.PromptContext.request_id",
    "tolvin.egress.v1.PromptFile.skip_reason",
    "tolvin.egress.v1.PromptFile.content_type",
};

// Scrubs `event` in place (see above). Afterwards either the event had
// neither a body nor an attribute text to scrub and is unchanged, or every
// leaf is scrubbed and, when anything was replaced, redaction_hits holds the
// counts per type, or the body and those attribute texts are gone and
// DEGRADATION_REDACTION_TIMEOUT (budget) or DEGRADATION_REDACTION_FAILED
// (anything else, a null `scrubber` included) is recorded once. `clock` must
// outlive the call.
void ApplyWithBudget(eventpb::v1::Event* event, const redact::Scrubber* scrubber,
                     const ScrubBudget& budget, const Clock& clock = Clock::Real());

// The walk behind ApplyWithBudget over any message, with its errors:
// ErrBudgetExceeded, "redact: scrubbed map key collides with an existing key",
// "redact: raw_payload re-marshal: ...". On error `message` is partly
// scrubbed and must be discarded. A degraded `ev` is not an error here.
Status ScrubMessage(google::protobuf::Message& message, redact::Event& ev,
                    const ScrubBudget& budget, const Clock& clock = Clock::Real());

}  // namespace tolvin::redactapply
