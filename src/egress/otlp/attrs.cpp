#include "egress/otlp/attrs_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "json/json.h"

namespace tolvin::otlp::internal {

// Literals appended with their lengths (a bare one is measured at run time).
using namespace std::string_view_literals;

namespace {

// The JSON mapping's double: NaN and the infinities as strings, other values
// as the JSON writer spells them.
void AppendDouble(std::string& out, double v) {
  if (const char* name = NonFiniteName(v)) {
    out.push_back('"');
    out.append(name);
    out.push_back('"');
  } else {
    json::Writer w;
    w.Double(v);
    Result<std::string> text = w.Finish();
    if (text.ok()) out.append(*text);  // A finite double always writes.
  }
}

}  // namespace

const char* NonFiniteName(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return nullptr;
}

void AppendBase64(std::string& out, std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (in.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto at = [&in](size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    const char quad[4] = {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63],
                          kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    out.append(quad, 4);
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
}

void SetText(commonpb::AnyValue& value, std::string_view text) {
  if (eventpb::IsValidUtf8(text)) {
    value.set_string_value(std::string(text));
  } else {
    value.set_string_value(eventpb::ToValidUtf8(text));
  }
}

void AppendText(std::string& out, std::string_view text, Texts texts) {
  if (texts == Texts::kWellFormed) {
    json::AppendQuotedValid(out, text);
    return;
  }
  // Quoting finds ill-formed text on its way; only then is it written again,
  // repaired.
  const std::size_t mark = out.size();
  if (json::AppendQuoted(out, text)) return;
  out.resize(mark);
  json::AppendQuoted(out, eventpb::ToValidUtf8(text));
}

void Key::AppendQuoted(std::string& out) const {
  if (!plain_) {
    json::AppendQuoted(out, text_);
    return;
  }
  out.push_back('"');
  out.append(text_);
  out.push_back('"');
}

commonpb::AnyValue& Attrs::Add(Key key) {
  commonpb::KeyValue* kv = out_->Add();
  kv->set_key(std::string(key.text()));
  return *kv->mutable_value();
}

void Attrs::Begin(Key key, std::string_view value) {
  std::string& out = *json_;
  const bool first = count_++ == 0;
  // A literal key of the usual length: the comma, the key, the value's
  // opening and `value` go in as one piece.
  static constexpr std::string_view kOpen = "{\"key\":\"", kClose = "\",\"value\":{";
  constexpr std::size_t kMostJoined = 96;
  constexpr std::size_t kMostValue = 32;
  if (key.plain() && !key.empty() && key.text().size() <= kMostJoined &&
      value.size() <= kMostValue) {
    if (first) out.append(opener_);
    char piece[1 + kOpen.size() + kMostJoined + kClose.size() + kMostValue];
    char* p = piece;
    if (!first) *p++ = ',';
    p = std::copy(kOpen.begin(), kOpen.end(), p);
    std::memcpy(p, key.text().data(), key.text().size());
    p += key.text().size();
    p = std::copy(kClose.begin(), kClose.end(), p);
    std::memcpy(p, value.data(), value.size());
    p += value.size();
    out.append(piece, static_cast<std::size_t>(p - piece));
    return;
  }
  if (first) {
    out.append(opener_);
  } else {
    out.push_back(',');
  }
  // An empty key is a zero value, which the mapping leaves out.
  if (key.empty()) {
    out.append("{\"value\":{"sv);
  } else {
    out.append("{\"key\":"sv);
    key.AppendQuoted(out);
    out.append(",\"value\":{"sv);
  }
  out.append(value);
}

void Attrs::QuoteText(std::string_view text) { AppendText(*json_, text, texts_); }

void Attrs::Close() {
  if (json_ != nullptr && count_ > 0) json_->push_back(']');
}

void Attrs::StrAlways(Key key, std::string_view v) {
  if (json_ == nullptr) {
    SetText(Add(key), v);
    return;
  }
  Begin(key, "\"stringValue\":"sv);
  QuoteText(v);
  End();
}

void Attrs::ValidText(Key key, std::string_view v) {
  if (json_ == nullptr) {
    Add(key).set_string_value(std::string(v));
    return;
  }
  Begin(key, "\"stringValue\":"sv);
  json::AppendQuotedValid(*json_, v);
  End();
}

void Attrs::Bytes(Key key, std::string_view v) {
  if (json_ == nullptr) {
    Add(key).set_bytes_value(std::string(v));
    return;
  }
  Begin(key, "\"bytesValue\":\""sv);
  AppendBase64(*json_, v);
  json_->push_back('"');
  End();
}

void Attrs::IntAlways(Key key, std::int64_t v) {
  if (json_ == nullptr) {
    Add(key).set_int_value(v);
    return;
  }
  // 64-bit integers are strings in the mapping.
  Begin(key, "\"intValue\":\""sv);
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  json_->append(buf, r.ptr);
  json_->push_back('"');
  End();
}

void Attrs::BoolTrue(Key key) {
  if (json_ == nullptr) {
    Add(key).set_bool_value(true);
    return;
  }
  Begin(key, "\"boolValue\":true"sv);
  End();
}

void Attrs::DoubleAlways(Key key, double v) {
  if (json_ == nullptr) {
    Add(key).set_double_value(v);
    return;
  }
  Begin(key, "\"doubleValue\":"sv);
  AppendDouble(*json_, v);
  End();
}

void Attrs::Strings(Key key, const google::protobuf::RepeatedPtrField<std::string>& v) {
  if (v.empty()) return;
  TextArray(key, v.size(), [&v](int i) -> std::string_view { return v.Get(i); });
}

void Attrs::Kvlist(Key key, const std::function<void(Attrs&)>& fill) {
  if (json_ == nullptr) {
    commonpb::AnyValue& value = Add(key);
    Attrs members(value.mutable_kvlist_value()->mutable_values());
    fill(members);
    if (members.size() == 0) out_->RemoveLast();
    return;
  }
  const size_t mark = json_->size();
  const int count = count_;
  Begin(key, "\"kvlistValue\":{"sv);
  Attrs members(json_, "\"values\":[", texts_);
  fill(members);
  if (members.size() == 0) {
    json_->resize(mark);
    count_ = count;
    return;
  }
  members.Close();
  json_->push_back('}');
  End();
}

void Attrs::KvlistArray(Key key, int n, const std::function<void(int, Attrs&)>& fill) {
  if (n <= 0) return;
  if (json_ == nullptr) {
    auto* values = Add(key).mutable_array_value()->mutable_values();
    for (int i = 0; i < n; ++i) {
      Attrs members(values->Add()->mutable_kvlist_value()->mutable_values());
      fill(i, members);
    }
    return;
  }
  Begin(key, "\"arrayValue\":{\"values\":["sv);
  for (int i = 0; i < n; ++i) {
    if (i > 0) json_->push_back(',');
    json_->append("{\"kvlistValue\":{"sv);
    Attrs members(json_, "\"values\":[", texts_);
    fill(i, members);
    members.Close();
    json_->append("}}"sv);
  }
  json_->append("]}"sv);
  End();
}

void Attrs::MapI64(Key key, const google::protobuf::Map<std::string, std::int64_t>& m) {
  if (m.empty()) return;
  // The map's own order is unspecified; sorting makes equal maps encode to
  // equal bytes.
  std::vector<std::pair<std::string_view, std::int64_t>> entries(m.begin(), m.end());
  std::sort(entries.begin(), entries.end());
  Kvlist(key, [&entries](Attrs& members) {
    for (const auto& [k, v] : entries) members.IntAlways(k, v);
  });
}

}  // namespace tolvin::otlp::internal
