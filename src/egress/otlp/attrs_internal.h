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

// Sets `value` to `text`, repairing ill-formed UTF-8.
void SetText(commonpb::AnyValue& value, std::string_view text);

class Attrs {
 public:
  explicit Attrs(KeyValues* out) : out_(out) {}

  // A new member `key`; the caller fills its value.
  commonpb::AnyValue& Add(std::string_view key);

  void Str(std::string_view key, std::string_view v) {
    if (!v.empty()) SetText(Add(key), v);
  }
  // A string written even when empty.
  void StrAlways(std::string_view key, std::string_view v) { SetText(Add(key), v); }
  void Int(std::string_view key, std::int64_t v) {
    if (v != 0) IntAlways(key, v);
  }
  void IntAlways(std::string_view key, std::int64_t v) { Add(key).set_int_value(v); }
  void Uint(std::string_view key, std::uint64_t v) { Int(key, static_cast<std::int64_t>(v)); }
  void Bool(std::string_view key, bool v) {
    if (v) Add(key).set_bool_value(true);
  }
  void Double(std::string_view key, double v) {
    if (v != 0) Add(key).set_double_value(v);  // NaN != 0 holds; -0 == 0.
  }
  template <typename E>
  void Enum(std::string_view key, E v) {
    if (static_cast<int>(v) != 0) SetText(Add(key), eventpb::Name(v));
  }
  void Strings(std::string_view key, const google::protobuf::RepeatedPtrField<std::string>& v);
  // Every value under its declared name, 0 included.
  template <typename E>
  void Enums(std::string_view key, const google::protobuf::RepeatedField<int>& v) {
    if (v.empty()) return;
    auto* values = Add(key).mutable_array_value()->mutable_values();
    for (int e : v) SetText(*values->Add(), eventpb::Name(static_cast<E>(e)));
  }
  // A key-value list of the members `fill` appends; nothing when it
  // appended none.
  void Kvlist(std::string_view key, const std::function<void(Attrs&)>& fill);
  // An array of n key-value lists, the i-th holding what fill(i) appends
  // (possibly nothing); nothing for n = 0.
  void KvlistArray(std::string_view key, int n, const std::function<void(int, Attrs&)>& fill);
  // A key-value list with one integer member per entry, 0 included, in
  // ascending byte order of the keys; nothing for an empty map.
  void MapI64(std::string_view key, const google::protobuf::Map<std::string, std::int64_t>& m);

  int size() const { return out_->size(); }

 private:
  KeyValues* out_;
};

}  // namespace tolvin::otlp::internal
