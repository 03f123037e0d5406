// The ordered key-value list that every attribute and body projection
// appends to, with the value conventions they all share: strings only when
// not empty, integers only when not 0 (an unsigned 64-bit number keeps its
// bit pattern), booleans only when true, doubles only when not 0 (NaN is
// written, -0 is not), enums by their value names only when not 0, lists
// only when not empty, nested lists only when they got a member. Keys are
// appended in the order called, never sorted or de-duplicated.
#pragma once

#include <google/protobuf/map.h>
#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "egress/otlp/otlp.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::otlp::internal {

using KeyValues = google::protobuf::RepeatedPtrField<commonpb::KeyValue>;

// A member's key. A literal is checked as it is compiled to hold only
// printable ASCII that json::AppendQuoted leaves as it is (no quote,
// backslash, '<', '>' or '&'), so the JSON form writes it
// between quotes as it stands; any other text is quoted when written. Nearly
// every key is a literal, and quoting each of them again was most of what a
// record's short members cost.
class Key {
 public:
  template <std::size_t N>
  consteval Key(const char (&literal)[N])  // NOLINT: literals convert.
      : text_(literal, N - 1), plain_(true) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const char c = literal[i];
      // Not a constant expression, so a literal that needs escaping does
      // not compile.
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
        throw "key needs escaping";
      }
    }
  }
  Key(std::string_view text) : text_(text) {}    // NOLINT: texts convert.
  Key(const std::string& text) : text_(text) {}  // NOLINT
  std::string_view text() const { return text_; }
  bool empty() const { return text_.empty(); }
  // A literal, written as it stands.
  bool plain() const { return plain_; }
  // Appends the key as a JSON string.
  void AppendQuoted(std::string& out) const;

 private:
  std::string_view text_;
  bool plain_ = false;
};

// Sets `value` to `text`, repairing ill-formed UTF-8.
void SetText(commonpb::AnyValue& value, std::string_view text);

// Appends to a protobuf key-value list, or streams the same list as the
// protobuf JSON mapping of its KeyValue messages straight into a text: the
// local file's line then needs no protobuf copy of the event's strings. The
// two forms give the same document member for member.
class Attrs {
 public:
  explicit Attrs(KeyValues* out) : out_(out) {}
  // The JSON form: the list is opened by `opener` (its member name and "[",
  // with the comma before it when it follows another member) at its first
  // member; Close() ends it. A list that got no member writes nothing. With
  // Texts::kWellFormed the texts are quoted as they are, unchecked.
  Attrs(std::string* json, std::string_view opener, Texts texts = Texts::kUnchecked)
      : json_(json), opener_(opener), texts_(texts) {}

  // A new member `key`; the caller fills its value. The protobuf form only.
  commonpb::AnyValue& Add(Key key);

  void Str(Key key, std::string_view v) {
    if (!v.empty()) StrAlways(key, v);
  }
  // A string written even when empty.
  void StrAlways(Key key, std::string_view v);
  // A string known to be valid UTF-8, written as it is.
  void ValidText(Key key, std::string_view v);
  void Bytes(Key key, std::string_view v);
  void Int(Key key, std::int64_t v) {
    if (v != 0) IntAlways(key, v);
  }
  void IntAlways(Key key, std::int64_t v);
  void Uint(Key key, std::uint64_t v) { Int(key, static_cast<std::int64_t>(v)); }
  void Bool(Key key, bool v) {
    if (v) BoolTrue(key);
  }
  void Double(Key key, double v) {
    if (v != 0) DoubleAlways(key, v);  // NaN != 0 holds; -0 == 0.
  }
  template <typename E>
  void Enum(Key key, E v) {
    if (static_cast<int>(v) == 0) return;
    std::string spare;
    StrAlways(key, eventpb::NameView(v, spare));
  }
  void Strings(Key key, const google::protobuf::RepeatedPtrField<std::string>& v);
  // Every value under its declared name, 0 included.
  template <typename E>
  void Enums(Key key, const google::protobuf::RepeatedField<int>& v) {
    if (v.empty()) return;
    std::string spare;  // Each text is written before the next is asked for.
    TextArray(key, v.size(),
              [&v, &spare](int i) { return eventpb::NameView(static_cast<E>(v.Get(i)), spare); });
  }
  // A key-value list of the members `fill` appends; nothing when it
  // appended none.
  void Kvlist(Key key, const std::function<void(Attrs&)>& fill);
  // An array of n key-value lists, the i-th holding what fill(i) appends
  // (possibly nothing); nothing for n = 0.
  void KvlistArray(Key key, int n, const std::function<void(int, Attrs&)>& fill);
  // A key-value list with one integer member per entry, 0 included, in
  // ascending byte order of the keys; nothing for an empty map.
  void MapI64(Key key, const google::protobuf::Map<std::string, std::int64_t>& m);

  int size() const { return json_ != nullptr ? count_ : out_->size(); }
  // Ends the JSON form's list, when it was opened.
  void Close();

 private:
  void BoolTrue(Key key);
  void DoubleAlways(Key key, double v);
  // An array of n strings, the i-th text(i) (repaired where ill-formed).
  template <typename Text>
  void TextArray(Key key, int n, Text text);
  // The JSON form: a member's start up to the inside of its value object
  // and then `value` (the value's name and what opens it), and its end.
  void Begin(Key key, std::string_view value);
  void End() { json_->append("}}"); }
  // A text quoted into the JSON form as texts_ allows.
  void QuoteText(std::string_view text);

  KeyValues* out_ = nullptr;
  std::string* json_ = nullptr;
  std::string_view opener_;
  Texts texts_ = Texts::kUnchecked;
  int count_ = 0;
};

// `in` as padded base64.
void AppendBase64(std::string& out, std::string_view in);

// How the JSON mapping spells a double that is not finite ("NaN", "Infinity",
// "-Infinity", as a string); nullptr for a finite one, which is a number.
const char* NonFiniteName(double v);

// `text` quoted as a JSON string, repaired first where it is not UTF-8, as
// SetText and the JSON line would give it. With Texts::kWellFormed `text`
// must be well-formed, and is quoted without the check.
void AppendText(std::string& out, std::string_view text, Texts texts = Texts::kUnchecked);

template <typename Text>
void Attrs::TextArray(Key key, int n, Text text) {
  if (json_ == nullptr) {
    auto* values = Add(key).mutable_array_value()->mutable_values();
    for (int i = 0; i < n; ++i) SetText(*values->Add(), text(i));
    return;
  }
  Begin(key, "\"arrayValue\":{\"values\":[");
  for (int i = 0; i < n; ++i) {
    if (i > 0) json_->push_back(',');
    json_->append("{\"stringValue\":");
    QuoteText(text(i));
    json_->push_back('}');
  }
  json_->append("]}");
  End();
}

}  // namespace tolvin::otlp::internal
