// Renders projected attributes as short texts so that tests can compare a
// record's keys, value kinds and order with one table:
//   string "x"  ->  "x"        int 5 -> 5        bool -> true
//   double 0.5  ->  0.5d       bytes -> b"..."   arrays -> [a, b]
//   key-value lists -> {k: v, k2: v2}
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "egress/otlp/otlp.h"

namespace tolvin::otlp::test {

inline std::string Render(const commonpb::AnyValue& v);

inline std::string RenderList(const google::protobuf::RepeatedPtrField<commonpb::KeyValue>& l) {
  std::string out = "{";
  for (int i = 0; i < l.size(); ++i) {
    if (i > 0) out += ", ";
    out += l[i].key() + ": " + Render(l[i].value());
  }
  return out + "}";
}

inline std::string Render(const commonpb::AnyValue& v) {
  switch (v.value_case()) {
    case commonpb::AnyValue::kStringValue:
      return "\"" + v.string_value() + "\"";
    case commonpb::AnyValue::kBoolValue:
      return v.bool_value() ? "true" : "false";
    case commonpb::AnyValue::kIntValue:
      return std::to_string(v.int_value());
    case commonpb::AnyValue::kDoubleValue:
      return std::isnan(v.double_value()) ? "NaNd" : fmt::format("{}d", v.double_value());
    case commonpb::AnyValue::kBytesValue:
      return "b\"" + v.bytes_value() + "\"";
    case commonpb::AnyValue::kArrayValue: {
      std::string out = "[";
      const auto& vals = v.array_value().values();
      for (int i = 0; i < vals.size(); ++i) {
        if (i > 0) out += ", ";
        out += Render(vals[i]);
      }
      return out + "]";
    }
    case commonpb::AnyValue::kKvlistValue:
      return RenderList(v.kvlist_value().values());
    case commonpb::AnyValue::VALUE_NOT_SET:
      return "<unset>";
  }
  return "<?>";
}

// "key=value" per attribute, in order.
inline std::vector<std::string> Rendered(
    const google::protobuf::RepeatedPtrField<commonpb::KeyValue>& attrs) {
  std::vector<std::string> out;
  for (const commonpb::KeyValue& kv : attrs) out.push_back(kv.key() + "=" + Render(kv.value()));
  return out;
}

// The one record of a projected single-event document.
inline logspb::LogRecord OnlyRecord(const v1::Event& e, Mode mode = Mode::kProto) {
  const v1::Event* events[] = {&e};
  logspb::LogsData doc = Project(events, mode);
  return doc.resource_logs(0).scope_logs(0).log_records(0);
}

inline std::vector<std::string> AttrsOf(const v1::Event& e, Mode mode = Mode::kProto) {
  return Rendered(OnlyRecord(e, mode).attributes());
}

inline std::string BodyOf(const v1::Event& e, Mode mode = Mode::kProto) {
  logspb::LogRecord r = OnlyRecord(e, mode);
  return r.has_body() ? Render(r.body()) : "<none>";
}

}  // namespace tolvin::otlp::test
