// The JSON line of a LogsData in protobuf's canonical JSON mapping with its
// default choices (lowerCamelCase names, zero values left out, 64-bit
// integers as decimal strings, the severity as its enum value name, bytes
// as padded base64), which is what users read in events.jsonl. It is
// written by hand so that the line needs no JSON printer descriptors at
// run time and its bytes stay stable across protobuf versions.
#include <charconv>
#include <string>
#include <utility>

#include "egress/otlp/otlp.h"
#include "egress/otlp/projection_internal.h"
#include "json/json.h"
#include "opentelemetry/proto/resource/v1/resource.pb.h"

namespace tolvin::otlp {

// Literals appended with their lengths (a bare one is measured at run time).
using namespace std::string_view_literals;

namespace {

namespace resourcepb = ::opentelemetry::proto::resource::v1;

std::string Base64(std::string_view in) {
  std::string out;
  internal::AppendBase64(out, in);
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
  if (const char* name = internal::NonFiniteName(v)) {
    w.String(name);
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
  void Key(internal::Key name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    name.AppendQuoted(out_);
    out_.push_back(':');
  }
  void End() { out_.push_back('}'); }

  // Where the object stood, to take back a member that came out empty.
  struct Mark {
    size_t size;
    bool first;
  };
  Mark Save() const { return Mark{.size = out_.size(), .first = first_}; }
  void Restore(Mark mark) {
    out_.resize(mark.size);
    first_ = mark.first;
  }
  bool empty() const { return first_; }
  // A member was written without Key (it named itself).
  void Touch() { first_ = false; }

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

// The decimal text of `v` as a JSON string member value.
void AppendU64String(std::string& out, std::uint64_t v) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out.push_back('"');
  out.append(buf, r.ptr);
  out.push_back('"');
}

// One log record of the JSON mode written straight from its event: the
// same members, in the same order and spelling, as WriteRecord gives for
// the projected record, without the projected copy of every string.
void AppendRecord(std::string& out, const v1::Event& event, Texts texts) {
  const v1::Envelope& env = event.envelope();
  const internal::RawDisposition disposition = internal::DispositionOf(Mode::kJson, event);
  Members m(out);
  // Negative times keep their bit pattern in the unsigned field.
  if (const auto t = static_cast<std::uint64_t>(env.timestamp_unix_nano()); t != 0) {
    m.Key("timeUnixNano");
    AppendU64String(out, t);
  }
  if (const auto severity = static_cast<logspb::SeverityNumber>(env.severity_number());
      severity != 0) {
    m.Key("severityNumber");
    // An unnamed value prints as its number, as protobuf's printer does.
    const std::string& name = logspb::SeverityNumber_Name(severity);
    if (name.empty()) {
      char buf[16];
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, env.severity_number());
      out.append(buf, r.ptr);
    } else {
      json::AppendQuoted(out, name);
    }
  }
  if (!env.severity_text().empty()) {
    m.Key("severityText");
    internal::AppendText(out, env.severity_text(), texts);
  }
  if (event.has_body()) {
    const Members::Mark mark = m.Save();
    m.Key("body");
    out.append("{\"kvlistValue\":{"sv);
    internal::Attrs body(&out, "\"values\":[", texts);
    internal::ProjectBodyMembers(event, disposition, body);
    if (body.size() == 0) {
      m.Restore(mark);
    } else {
      body.Close();
      out.append("}}"sv);
    }
  }
  {
    // The list is named only once it has a member, so its comma too.
    const bool first = m.empty();
    internal::Attrs attrs(&out, first ? "\"attributes\":[" : ",\"attributes\":[", texts);
    internal::ProjectAttributes(event, {}, attrs);
    attrs.Close();
    if (attrs.size() > 0) m.Touch();
  }
  if (!env.trace_id().empty()) {
    m.Key("traceId");
    out.push_back('"');
    internal::AppendBase64(out, env.trace_id());
    out.push_back('"');
  }
  if (!env.span_id().empty()) {
    m.Key("spanId");
    out.push_back('"');
    internal::AppendBase64(out, env.span_id());
    out.push_back('"');
  }
  if (const auto t = static_cast<std::uint64_t>(env.observed_timestamp_unix_nano()); t != 0) {
    m.Key("observedTimeUnixNano");
    AppendU64String(out, t);
  }
  if (const std::string_view name = EventName(event.event_name()); !name.empty()) {
    m.Key("eventName");
    json::AppendQuoted(out, name);
  }
  m.End();
}

// The JSON mode's line for `events`, line feed included: ToJSON of their
// projection, byte for byte.
void AppendJSONLine(std::string& out, std::span<const v1::Event* const> events, Texts texts) {
  Members top(out);
  if (!events.empty()) {
    top.Key("resourceLogs");
    out.push_back('[');
    Members rl(out);
    rl.Key("resource");
    {
      Members resource(out);
      internal::Attrs attrs(&out, "\"attributes\":[", texts);
      internal::ProjectResource(events.front(), attrs);
      attrs.Close();
      resource.End();
    }
    rl.Key("scopeLogs");
    out.push_back('[');
    Members sl(out);
    sl.Key("scope");
    {
      Members scope(out);
      scope.Key("name");
      json::AppendQuoted(out, kScopeName);
      scope.Key("version");
      json::AppendQuoted(out, kSchemaVersion);
      scope.End();
    }
    sl.Key("logRecords");
    out.push_back('[');
    bool first = true;
    for (const v1::Event* e : events) {
      if (!std::exchange(first, false)) out.push_back(',');
      AppendRecord(out, e != nullptr ? *e : v1::Event::default_instance(), texts);
    }
    out.push_back(']');
    sl.End();
    out.push_back(']');
    rl.End();
    out.push_back(']');
  }
  top.End();
  out.push_back('\n');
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
                                                       std::string buffer, Texts texts) const {
  std::string& out = buffer;
  out.clear();
  AppendJSONLine(out, events, texts);
  return std::move(out);
}

}  // namespace tolvin::otlp
