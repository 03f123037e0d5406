#include "scrub/redact/regex.h"

#include "base/utf8.h"

namespace tolvin::redact {

std::size_t CharWidth(std::string_view text, std::size_t pos) {
  const Rune r = DecodeRune(text, pos);
  return r.len == 0 ? 1 : r.len;
}

}  // namespace tolvin::redact
