// The payload record that the decode tests here and the adapter kit's map
// tests decode into: strings, a number and a member kept raw.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"

namespace tolvin::payloadkit::test_records {

struct Payload {
  std::string session_id;
  std::string tool_name;
  std::int64_t count = 0;
  json::RawValue tool_input;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("session_id", &Payload::session_id),
                        json::Field("tool_name", &Payload::tool_name),
                        json::Field("count", &Payload::count),
                        json::Field("tool_input", &Payload::tool_input));
  }
};

}  // namespace tolvin::payloadkit::test_records
