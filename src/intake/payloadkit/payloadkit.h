// What every tool adapter and event composition share: the decode of a hook
// payload into a record with the shared JSON rules (one parse kept per
// thread for the decodes of one entry), and the table from file-read skip
// reasons to degradations. Below both the adapter kit and composition, so
// neither includes the other for it.
//
// Pure functions; any number of threads may call them at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "json/json.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::payloadkit {

namespace v1 = ::tolvin::egress::v1;

// The degradation a file read's skip reason stands for (compared exactly):
// "file_too_large" and anything it begins, and "aggregate_budget_exceeded"
// 13; "binary_or_non_utf8" 14; "unreadable" and "deadline" 15;
// "path_out_of_tree" 16; any other non-empty reason 4; "" (read) 0.
v1::Degradation SkipReasonDegradation(std::string_view reason);

// `payload` without one leading UTF-8 byte-order mark.
constexpr std::string_view StripByteOrderMark(std::string_view payload) {
  constexpr std::string_view kBOM = "\xEF\xBB\xBF";
  if (payload.substr(0, kBOM.size()) == kBOM) payload.remove_prefix(kBOM.size());
  return payload;
}

// The text a payload decode reads: one leading byte-order mark removed, then
// Unicode white space trimmed at both ends.
std::string_view PayloadText(std::string_view payload);

namespace internal {
// The payload texts whose parse is kept (see DecodeShared); a larger one
// would stay in memory after its entry, and is parsed by each decode.
inline constexpr std::size_t kMaxSharedText = 64 << 10;

// The parse of `text`, kept for the next request of the same bytes on this
// thread; it holds its own copy of the text, and a request is served from
// it only when the bytes are equal, so a payload freed or changed in place
// is never read through it. Valid until the next call on the same thread.
const Result<json::Document>& ParsedText(std::string_view text);

// Set while a decode binds the kept parse on this thread.
bool& SharedParseBusy();

// json::Decode(text, out), the status included, binding the kept parse of
// `text`: one entry's payload is decoded by its pointers, the tool version,
// each capability and the mapping, each into its own record, and all of
// them bind one parse. A decode nested in another's binding parses on its
// own, so the parse being bound is never replaced under it.
template <typename R>
Status DecodeShared(std::string_view text, R* out) {
  // A lent parse is never replaced under a decode: any length, any nesting.
  if (const Result<json::Document>* lent = json::LentParseOf(text)) {
    if (!lent->ok()) return lent->status();
    return json::Decode((*lent)->root(), out);
  }
  bool& busy = SharedParseBusy();
  if (busy || text.size() > kMaxSharedText) return json::Decode(text, out);
  busy = true;
  struct Release {
    bool& busy;
    ~Release() { busy = false; }
  } release{busy};
  const Result<json::Document>& parsed = ParsedText(text);
  if (!parsed.ok()) return parsed.status();
  return json::Decode(parsed->root(), out);
}
}  // namespace internal

// The parse of a payload's text for the length of a scope: the one lent on
// this thread for those bytes when there is one, else a parse of its own,
// lent to every decode of the same bytes inside the scope (json::LentParse).
// One entry's stages (its pointers, the tool version, each capability, the
// mapping, the scrub of the raw payload) then read one parse, of any length,
// and what a mapping binds as json::RawNode stays valid for the scope.
// `text` must outlive it, unchanged.
class ScopedParse {
 public:
  explicit ScopedParse(std::string_view text);
  ScopedParse(const ScopedParse&) = delete;
  ScopedParse& operator=(const ScopedParse&) = delete;
  const Result<json::Document>& parsed() const { return *parsed_; }

 private:
  std::optional<Result<json::Document>> own_;
  std::optional<json::LentParse> lent_;
  const Result<json::Document>* parsed_ = nullptr;
};

// The session a payload that does not decode still names: the first of
// "conversation_id", "session_id" and "sessionId" (in that order of
// preference) that the payload's top-level object holds as a whole string
// before it breaks off (a payload cut short) or before nesting past the
// parser's depth. Read without a parse tree and without recursion, so any
// depth costs one pass. Empty when none can be read.
std::string SalvageSession(std::string_view payload);

// Decodes a payload into a new record P with the shared JSON rules. Fails
// (nullopt) on a decode error, an empty payload and the text "null".
template <typename P>
std::optional<P> Decode(std::string_view payload) {
  std::string_view text = PayloadText(payload);
  // Decoded where it is returned: a record holds a payload's texts (a
  // prompt among them), and moving it out would move each of them.
  std::optional<P> record;
  if (text.empty() || text == "null") return record;
  record.emplace();
  if (!internal::DecodeShared(text, &*record).ok()) record.reset();
  return record;
}

// json::Decode of `text` onto `*out` where `text` is the payload with only
// its byte-order mark removed: the same outcome, through the shared parse
// when the payload's ends hold JSON white space only.
template <typename R>
Status DecodeUntrimmed(std::string_view payload, R* out) {
  payload = StripByteOrderMark(payload);
  const std::string_view text = PayloadText(payload);
  const auto json_blanks = [](std::string_view s) {
    return s.find_first_not_of(" \t\n\r") == std::string_view::npos;
  };
  if (text.empty()) return json::Decode(payload, out);
  const auto begin = static_cast<std::size_t>(text.data() - payload.data());
  if (!json_blanks(payload.substr(0, begin)) || !json_blanks(payload.substr(begin + text.size()))) {
    return json::Decode(payload, out);
  }
  if (Status s = internal::DecodeShared(text, out); s.ok()) return s;
  // Error texts count offsets from the start of what was parsed.
  return json::Decode(payload, out);
}

}  // namespace tolvin::payloadkit
