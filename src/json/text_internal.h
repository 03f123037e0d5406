// Text helpers shared by the reader and the writer of the json module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/utf8.h"

namespace tolvin::json::internal {

using ::tolvin::Utf8SequenceLength;

// Checks that `text` is one JSON value with only white space around it.
// Errors are those of Parse.
Status Validate(std::string_view text);

// Appends the JSON value `json` (REQUIRES: Validate(json).ok()) with its
// tokens unchanged and the blanks between them replaced: none, or the
// two-space layout starting at nesting `depth`.
void AppendReformatted(std::string* out, std::string_view json, bool indent, std::size_t depth);

// Appends `s` as a JSON string with the module's escapes. False when `s` is
// not well-formed UTF-8 (some of its bytes became \ufffd).
bool AppendQuoted(std::string* out, std::string_view s);

// AppendQuoted without the check (REQUIRES: ValidUTF8(s)).
void AppendQuotedValid(std::string* out, std::string_view s);

// Length of the well-formed JSON number that starts at s[i], or 0.
std::size_t NumberLength(std::string_view s, std::size_t i);

// Whether `s` is a JSON number literal.
bool IsNumberLiteral(std::string_view s);

}  // namespace tolvin::json::internal
