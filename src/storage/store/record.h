// The value of a record in "records": the frame byte 1, then the event in
// the protobuf binary encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "tolvin/egress/v1/event.pb.h"

namespace tolvin::store {

using Event = ::tolvin::egress::v1::Event;

inline constexpr char kRecordFrame = 0x01;

// Appends the record value of `event` to `out` (cleared first).
Status EncodeRecord(const Event& event, std::string* out);

// Fills `event` from a record value. False when the value is empty, does not
// start with the frame byte, or does not parse: an undecodable record, which
// readers pass over and the age cap evicts.
bool DecodeRecord(std::string_view value, Event* event);

}  // namespace tolvin::store
