// Text helpers shared by the reader and the writer of the json module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::json::internal {

// Length of the well-formed UTF-8 sequence at p[0..n) (n > 0), or 0 when the
// byte at p starts none: overlong forms, surrogates and code points past
// U+10FFFF are ill-formed, as is a sequence cut short.
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return (n >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  if (c < 0xF0) {
    if (n < 3 || (p[2] & 0xC0) != 0x80) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    return (p[1] >= lo && p[1] <= hi) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (n < 4 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    return (p[1] >= lo && p[1] <= hi) ? 4 : 0;
  }
  return 0;
}

// Checks that `text` is one JSON value with only white space around it.
// Errors are those of Parse.
Status Validate(std::string_view text);

// Appends the JSON value `json` (REQUIRES: Validate(json).ok()) with its
// tokens unchanged and the blanks between them replaced: none, or the
// two-space layout starting at nesting `depth`.
void AppendReformatted(std::string* out, std::string_view json, bool indent, std::size_t depth);

// Appends `s` as a JSON string with the module's escapes.
void AppendQuoted(std::string* out, std::string_view s);

// Length of the well-formed JSON number that starts at s[i], or 0.
std::size_t NumberLength(std::string_view s, std::size_t i);

// Whether `s` is a JSON number literal.
bool IsNumberLiteral(std::string_view s);

}  // namespace tolvin::json::internal
