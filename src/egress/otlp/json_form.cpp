// The JSON line of a LogsData in protobuf's canonical JSON mapping with its
// default choices (lowerCamelCase names, zero values left out, 64-bit
// integers as decimal strings, the severity as its enum value name, bytes
// as padded base64), which is what users read in events.jsonl. It is
// written by hand so that the line needs no JSON printer descriptors at
// run time and its bytes stay stable across protobuf versions.
#include <cmath>
#include <string>
#include <utility>

#include "egress/otlp/otlp.h"
#include "json/json.h"
#include "opentelemetry/proto/resource/v1/resource.pb.h"

namespace tolvin::otlp {
namespace {

namespace resourcepb = ::opentelemetry::proto::resource::v1;

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto at = [&in](size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// 64-bit integers are strings in protobuf's JSON mapping, so that readers
// whose numbers are doubles lose nothing.
void Int64(json::Writer& w, std::string_view key, std::int64_t v) {
  w.Key(key);
  w.String(std::to_string(v));
}
void Uint64(json::Writer& w, std::string_view key, std::uint64_t v) {
  w.Key(key);
  w.String(std::to_string(v));
}

void Double(json::Writer& w, double v) {
  if (std::isnan(v)) {
    w.String("NaN");
  } else if (std::isinf(v)) {
    w.String(v > 0 ? "Infinity" : "-Infinity");
  } else {
    w.Double(v);
  }
}

void WriteKeyValues(json::Writer& w, const google::protobuf::RepeatedPtrField<commonpb::KeyValue>&);

void WriteAnyValue(json::Writer& w, const commonpb::AnyValue& v) {
  w.BeginObject();
  switch (v.value_case()) {
    case commonpb::AnyValue::kStringValue:
      w.Key("stringValue");
      w.String(v.string_value());
      break;
    case commonpb::AnyValue::kBoolValue:
      w.Key("boolValue");
      w.Bool(v.bool_value());
      break;
    case commonpb::AnyValue::kIntValue:
      Int64(w, "intValue", v.int_value());
      break;
    case commonpb::AnyValue::kDoubleValue:
      w.Key("doubleValue");
      Double(w, v.double_value());
      break;
    case commonpb::AnyValue::kArrayValue:
      w.Key("arrayValue");
      w.BeginObject();
      if (!v.array_value().values().empty()) {
        w.Key("values");
        w.BeginArray();
        for (const commonpb::AnyValue& e : v.array_value().values()) WriteAnyValue(w, e);
        w.EndArray();
      }
      w.EndObject();
      break;
    case commonpb::AnyValue::kKvlistValue:
      w.Key("kvlistValue");
      w.BeginObject();
      WriteKeyValues(w, v.kvlist_value().values());
      w.EndObject();
      break;
    case commonpb::AnyValue::kBytesValue:
      w.Key("bytesValue");
      w.String(Base64(v.bytes_value()));
      break;
    case commonpb::AnyValue::VALUE_NOT_SET:
      break;
  }
  w.EndObject();
}

// The member "values" or "attributes" of a list; left out when empty.
void WriteKeyValueList(json::Writer& w, std::string_view name,
                       const google::protobuf::RepeatedPtrField<commonpb::KeyValue>& list) {
  if (list.empty()) return;
  w.Key(name);
  w.BeginArray();
  for (const commonpb::KeyValue& kv : list) {
    w.BeginObject();
    if (!kv.key().empty()) {
      w.Key("key");
      w.String(kv.key());
    }
    if (kv.has_value()) {
      w.Key("value");
      WriteAnyValue(w, kv.value());
    }
    w.EndObject();
  }
  w.EndArray();
}

void WriteKeyValues(json::Writer& w,
                    const google::protobuf::RepeatedPtrField<commonpb::KeyValue>& list) {
  WriteKeyValueList(w, "values", list);
}

void WriteUint32(json::Writer& w, std::string_view key, std::uint32_t v) {
  if (v == 0) return;
  w.Key(key);
  w.Uint(v);
}

void WriteString(json::Writer& w, std::string_view key, const std::string& v) {
  if (v.empty()) return;
  w.Key(key);
  w.String(v);
}

void WriteRecord(json::Writer& w, const logspb::LogRecord& r) {
  w.BeginObject();
  if (r.time_unix_nano() != 0) Uint64(w, "timeUnixNano", r.time_unix_nano());
  if (r.severity_number() != 0) {
    w.Key("severityNumber");
    // An unnamed value prints as its number, as protobuf's printer does.
    const std::string& name = logspb::SeverityNumber_Name(r.severity_number());
    if (name.empty()) {
      w.Int(r.severity_number());
    } else {
      w.String(name);
    }
  }
  WriteString(w, "severityText", r.severity_text());
  if (r.has_body()) {
    w.Key("body");
    WriteAnyValue(w, r.body());
  }
  WriteKeyValueList(w, "attributes", r.attributes());
  WriteUint32(w, "droppedAttributesCount", r.dropped_attributes_count());
  WriteUint32(w, "flags", r.flags());
  if (!r.trace_id().empty()) {
    w.Key("traceId");
    w.String(Base64(r.trace_id()));
  }
  if (!r.span_id().empty()) {
    w.Key("spanId");
    w.String(Base64(r.span_id()));
  }
  if (r.observed_time_unix_nano() != 0) {
    Uint64(w, "observedTimeUnixNano", r.observed_time_unix_nano());
  }
  WriteString(w, "eventName", r.event_name());
  w.EndObject();
}

void WriteResource(json::Writer& w, const resourcepb::Resource& r) {
  w.BeginObject();
  WriteKeyValueList(w, "attributes", r.attributes());
  WriteUint32(w, "droppedAttributesCount", r.dropped_attributes_count());
  w.EndObject();
}

void WriteScope(json::Writer& w, const commonpb::InstrumentationScope& s) {
  w.BeginObject();
  WriteString(w, "name", s.name());
  WriteString(w, "version", s.version());
  WriteKeyValueList(w, "attributes", s.attributes());
  WriteUint32(w, "droppedAttributesCount", s.dropped_attributes_count());
  w.EndObject();
}

// The members of one object written straight into the document's buffer:
// the comma before each but the first.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) { out_.push_back('{'); }
  void Key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    json::AppendQuoted(out_, name);
    out_.push_back(':');
  }
  void End() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

// One value written by `write` through a writer of its own, then appended:
// the document's large buffer is reused from batch to batch, which the
// writer's own string cannot be.
template <typename Write>
Status AppendValue(std::string& out, Write write) {
  json::Writer w;
  write(w);
  TOLVIN_ASSIGN_OR_RETURN(std::string value, w.Finish());
  out += value;
  return OkStatus();
}

}  // namespace

Result<std::string> ToJSON(const logspb::LogsData& doc, std::string buffer) {
  std::string& out = buffer;
  out.clear();
  Members top(out);
  if (!doc.resource_logs().empty()) {
    top.Key("resourceLogs");
    out.push_back('[');
    bool first_rl = true;
    for (const logspb::ResourceLogs& rl : doc.resource_logs()) {
      if (!std::exchange(first_rl, false)) out.push_back(',');
      Members rlm(out);
      if (rl.has_resource()) {
        rlm.Key("resource");
        TOLVIN_RETURN_IF_ERROR(
            AppendValue(out, [&](json::Writer& w) { WriteResource(w, rl.resource()); }));
      }
      if (!rl.scope_logs().empty()) {
        rlm.Key("scopeLogs");
        out.push_back('[');
        bool first_sl = true;
        for (const logspb::ScopeLogs& sl : rl.scope_logs()) {
          if (!std::exchange(first_sl, false)) out.push_back(',');
          Members slm(out);
          if (sl.has_scope()) {
            slm.Key("scope");
            TOLVIN_RETURN_IF_ERROR(
                AppendValue(out, [&](json::Writer& w) { WriteScope(w, sl.scope()); }));
          }
          if (!sl.log_records().empty()) {
            slm.Key("logRecords");
            out.push_back('[');
            bool first_r = true;
            for (const logspb::LogRecord& r : sl.log_records()) {
              if (!std::exchange(first_r, false)) out.push_back(',');
              TOLVIN_RETURN_IF_ERROR(AppendValue(out, [&](json::Writer& w) { WriteRecord(w, r); }));
            }
            out.push_back(']');
          }
          if (!sl.schema_url().empty()) {
            slm.Key("schemaUrl");
            json::AppendQuoted(out, sl.schema_url());
          }
          slm.End();
        }
        out.push_back(']');
      }
      if (!rl.schema_url().empty()) {
        rlm.Key("schemaUrl");
        json::AppendQuoted(out, rl.schema_url());
      }
      rlm.End();
    }
    out.push_back(']');
  }
  top.End();
  return std::move(out);
}

Result<std::string> OTLPLogsProtoEncoder::Encode(std::span<const v1::Event* const> events) const {
  logspb::LogsData doc = Project(events, Mode::kProto);
  std::string out;
  if (!doc.SerializeToString(&out)) {
    return Errorf("marshal otlp-logs protobuf: {}",
                  Status(fmt::format("serialize {} bytes failed", doc.ByteSizeLong())));
  }
  return out;
}

Result<std::string> OTLPLogsJSONEncoder::Encode(std::span<const v1::Event* const> events) const {
  return EncodeReusing(events, std::string());
}

Result<std::string> OTLPLogsJSONEncoder::EncodeReusing(std::span<const v1::Event* const> events,
                                                       std::string buffer) const {
  TOLVIN_ASSIGN_OR_RETURN(std::string out, ToJSON(Project(events, Mode::kJson), std::move(buffer)),
                          "marshal otlp-logs json");
  out.push_back('\n');
  return out;
}

}  // namespace tolvin::otlp
