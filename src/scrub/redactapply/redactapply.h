// Scrubbing of one event's body under a wall-clock budget.
//
// ApplyWithBudget walks every text and bytes leaf of an event's Body through
// protobuf reflection, in the order the schema declares the fields, replaces
// each with its scrubbed form and records the replacement counts. It fails
// closed: when the scrubber is missing, the budget runs out, a custom pattern
// overflows, or anything else goes wrong, the whole Body is removed and the
// event is marked degraded, so an unscrubbed body is never kept.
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
// Thread-safe for distinct events; the scrubber is shared read-only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <google/protobuf/message.h>

#include "base/clock.h"
#include "base/status.h"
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
    Status::Sentinel("redact: scrub exceeded wall-clock budget");

// The most of a JSON value's key path (names joined by spaces) that the
// detectors see beside the value: its end, from the first name that begins
// within this many bytes (or from a character boundary when one name is
// longer). Context rules look at the nearest names only.
inline constexpr std::size_t kKeyPathContextBytes = 256;

// Scrubs `event`'s body in place (see above). Afterwards either the event had
// no body and is unchanged, or every leaf is scrubbed and, when anything was
// replaced, redaction_hits holds the counts per type, or the body is gone and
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
