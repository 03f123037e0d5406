#include "intake/payloadkit/payloadkit.h"

#include "base/utf8.h"
#include "base/word_list.h"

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

ScopedParse::ScopedParse(std::string_view text) {
  parsed_ = json::LentParseOf(text);
  if (parsed_ != nullptr) return;
  own_.emplace(json::ParseBorrowed(text));
  lent_.emplace(text, *own_);
  parsed_ = &*own_;
}

namespace internal {

const Result<json::Document>& ParsedText(std::string_view text) { return json::ParseKept(text); }

bool& SharedParseBusy() {
  thread_local bool busy = false;
  return busy;
}

}  // namespace internal

namespace {

// The end of the JSON string token that opens at text[at] ('"'), one past
// its closing quote; npos when the text ends first.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  return at;
}

}  // namespace

std::string SalvageSession(std::string_view payload) {
  constexpr WordList kKeys = {"conversation_id", "session_id", "sessionId"};
  std::string found[std::size(kKeys)];
  const std::string_view text = StripByteOrderMark(payload);
  std::size_t at = SkipSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return "";
  ++at;
  for (;;) {
    at = SkipSpace(text, at);
    if (at >= text.size() || text[at] != '"') break;
    const std::size_t key_end = StringEnd(text, at);
    if (key_end == std::string_view::npos) break;
    std::string key;
    if (!json::Decode(text.substr(at, key_end - at), &key).ok()) break;
    at = SkipSpace(text, key_end);
    if (at >= text.size() || text[at] != ':') break;
    at = SkipSpace(text, at + 1);
    if (at >= text.size()) break;
    if (text[at] == '"') {
      const std::size_t value_end = StringEnd(text, at);
      if (value_end == std::string_view::npos) break;
      for (std::size_t k = 0; k < std::size(kKeys); ++k) {
        std::string value;
        if (key == kKeys[k] && found[k].empty() &&
            json::Decode(text.substr(at, value_end - at), &value).ok()) {
          found[k] = std::move(value);
        }
      }
      at = value_end;
    } else {
      // Any other value is stepped over, its brackets counted, not parsed.
      std::size_t depth = 0;
      while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
          at = StringEnd(text, at);
          if (at == std::string_view::npos) break;
          continue;
        }
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (depth == 0) break;
          --depth;
        } else if (c == ',' && depth == 0) {
          break;
        }
        ++at;
      }
      if (at == std::string_view::npos || at >= text.size()) break;
    }
    at = SkipSpace(text, at);
    if (at >= text.size() || text[at] != ',') break;
    ++at;
  }
  for (std::string& f : found) {
    if (!f.empty()) return std::move(f);
  }
  return "";
}

}  // namespace tolvin::payloadkit
