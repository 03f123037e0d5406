#include "git/difx/difx.h"

#include "base/utf8.h"

namespace tolvin::difx {

std::string DropInvalidUTF8(std::string_view text) {
  if (ValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Rune r = DecodeRune(text, i);
    if (r.len == 0) {
      ++i;
      continue;
    }
    out.append(text.substr(i, r.len));
    i += r.len;
  }
  return out;
}

std::string TruncateMiddle(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  const std::size_t marker = kTruncationMarker.size();
  if (max <= marker) return DropInvalidUTF8(text.substr(0, max));
  const std::size_t head = (max - marker) / 2;
  const std::size_t tail = max - head - marker;
  std::string out = DropInvalidUTF8(text.substr(0, head));
  out += kTruncationMarker;
  out += DropInvalidUTF8(text.substr(text.size() - tail));
  return out;
}

}  // namespace tolvin::difx
