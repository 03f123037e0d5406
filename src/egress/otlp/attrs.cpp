#include "egress/otlp/attrs_internal.h"

#include <algorithm>
#include <vector>

namespace tolvin::otlp::internal {

void SetText(commonpb::AnyValue& value, std::string_view text) {
  if (eventpb::IsValidUtf8(text)) {
    value.set_string_value(std::string(text));
  } else {
    value.set_string_value(eventpb::ToValidUtf8(text));
  }
}

commonpb::AnyValue& Attrs::Add(std::string_view key) {
  commonpb::KeyValue* kv = out_->Add();
  kv->set_key(std::string(key));
  return *kv->mutable_value();
}

void Attrs::Strings(std::string_view key,
                    const google::protobuf::RepeatedPtrField<std::string>& v) {
  if (v.empty()) return;
  auto* values = Add(key).mutable_array_value()->mutable_values();
  for (const std::string& s : v) SetText(*values->Add(), s);
}

void Attrs::Kvlist(std::string_view key, const std::function<void(Attrs&)>& fill) {
  commonpb::AnyValue& value = Add(key);
  Attrs members(value.mutable_kvlist_value()->mutable_values());
  fill(members);
  if (members.size() == 0) out_->RemoveLast();
}

void Attrs::KvlistArray(std::string_view key, int n, const std::function<void(int, Attrs&)>& fill) {
  if (n <= 0) return;
  auto* values = Add(key).mutable_array_value()->mutable_values();
  for (int i = 0; i < n; ++i) {
    Attrs members(values->Add()->mutable_kvlist_value()->mutable_values());
    fill(i, members);
  }
}

void Attrs::MapI64(std::string_view key,
                   const google::protobuf::Map<std::string, std::int64_t>& m) {
  if (m.empty()) return;
  // The map's own order is unspecified; sorting makes equal maps encode to
  // equal bytes.
  std::vector<std::pair<std::string_view, std::int64_t>> entries(m.begin(), m.end());
  std::sort(entries.begin(), entries.end());
  Attrs members(Add(key).mutable_kvlist_value()->mutable_values());
  for (const auto& [k, v] : entries) members.IntAlways(k, v);
}

}  // namespace tolvin::otlp::internal
