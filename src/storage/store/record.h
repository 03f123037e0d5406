// The value of a record in "records": the frame byte 1, then the event in
// the protobuf binary encoding, then the time the store accepted the event
// (Unix ns) as one more field of that encoding: number kAcceptedAtField,
// fixed64, which the event's schema never declares. A parser of the event
// keeps that field as an unknown one, so every build reads every record as
// an event; records written before the field existed carry no acceptance
// time. The event's body may hold the scrubber's note on its raw payload
// (eventpb::kStrictJsonRawField), undeclared too: that one belongs to the
// event and is read back with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::store {

using Event = ::tolvin::eventpb::v1::Event;

inline constexpr char kRecordFrame = 0x01;
// The largest field number protobuf allows: out of the schema's way for good.
inline constexpr int kAcceptedAtField = 536870911;

// Appends the record value of `event`, accepted at `accepted_unix_nano`, to
// `out` (cleared first). A time of 0 or less writes no acceptance time.
Status EncodeRecord(const Event& event, std::int64_t accepted_unix_nano, std::string* out);

// The same in two steps, for a value written in place: the size of the
// record (sizing the event's parts for WriteRecord), or an error when the
// event is too large to encode; then the record itself into `size` bytes at
// `out`. REQUIRES: the event is not changed between the two.
Result<std::size_t> SizeRecord(const Event& event, std::int64_t accepted_unix_nano);
void WriteRecord(const Event& event, std::int64_t accepted_unix_nano, char* out, std::size_t size);

// Fills `event` from a record value, without the acceptance time, which goes
// to `accepted_unix_nano` when given (0 when the record carries none). False
// when the value is empty, does not start with the frame byte, or does not
// parse: an undecodable record, which readers pass over and the age cap
// evicts.
bool DecodeRecord(std::string_view value, Event* event, std::int64_t* accepted_unix_nano = nullptr);

// Whether `value` is the record EncodeRecord writes for `event` with the
// acceptance time `value` carries (none when it carries none), compared
// byte for byte. For an event without unknown fields of its own, DecodeRecord
// of such a value gives an event equal to `event`. False for a value over
// kMostComparedRecord bytes.
inline constexpr std::size_t kMostComparedRecord = 256 << 10;
bool IsRecordOf(std::string_view value, const Event& event);

// Whether `value` has the frame and the length of a record of an event whose
// encoding is `event_size` bytes, with or without the acceptance time.
bool FramedAsRecordOf(std::string_view value, std::size_t event_size);

}  // namespace tolvin::store
