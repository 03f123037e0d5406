#include "intake/payloadkit/payloadkit.h"

#include "base/utf8.h"

namespace tolvin::payloadkit {

v1::Degradation SkipReasonDegradation(std::string_view reason) {
  if (reason.empty()) return v1::DEGRADATION_UNSPECIFIED;
  if (reason.starts_with("file_too_large") || reason == "aggregate_budget_exceeded") {
    return v1::DEGRADATION_DISK_READ_TOO_LARGE;
  }
  if (reason == "binary_or_non_utf8") return v1::DEGRADATION_DISK_READ_BINARY;
  if (reason == "path_out_of_tree") return v1::DEGRADATION_DISK_READ_OUT_OF_TREE;
  if (reason == "unreadable" || reason == "deadline") return v1::DEGRADATION_DISK_READ_UNREADABLE;
  return v1::DEGRADATION_MISSING_EXPECTED_FIELD;
}

std::string_view PayloadText(std::string_view payload) {
  payload = StripByteOrderMark(payload);
  // An ASCII byte is a rune of its own wherever it stands, so an end of
  // ASCII white space is trimmed without decoding the text before it; the
  // start is found by decoding forward, as below, stopping at the first
  // rune kept.
  std::size_t ascii_end = payload.size();
  while (ascii_end > 0 && static_cast<unsigned char>(payload[ascii_end - 1]) < 0x80 &&
         IsUnicodeSpace(static_cast<char32_t>(payload[ascii_end - 1]))) {
    --ascii_end;
  }
  if (ascii_end > 0 && static_cast<unsigned char>(payload[ascii_end - 1]) < 0x80) {
    std::size_t i = 0;
    while (i < ascii_end) {
      Rune r = DecodeRune(payload, i);
      if (r.len == 0 || !IsUnicodeSpace(r.value)) break;
      i += r.len;
    }
    return payload.substr(i, ascii_end - i);
  }
  std::size_t begin = payload.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < payload.size();) {
    Rune r = DecodeRune(payload, i);
    std::size_t len = r.len == 0 ? 1 : r.len;
    if (r.len == 0 || !IsUnicodeSpace(r.value)) {
      if (begin == payload.size()) begin = i;
      end = i + len;
    }
    i += len;
  }
  if (begin >= end) return {};
  return payload.substr(begin, end - begin);
}

namespace internal {

const Result<json::Document>& ParsedText(std::string_view text) { return json::ParseKept(text); }

bool& SharedParseBusy() {
  thread_local bool busy = false;
  return busy;
}

}  // namespace internal

}  // namespace tolvin::payloadkit
