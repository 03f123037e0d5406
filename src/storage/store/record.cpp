#include "storage/store/record.h"

#include <google/protobuf/unknown_field_set.h>

namespace tolvin::store {
namespace {

constexpr std::uint64_t kFixed64WireType = 1;

void AppendVarint(std::uint64_t v, std::string* out) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

}  // namespace

Status EncodeRecord(const Event& event, std::int64_t accepted_unix_nano, std::string* out) {
  out->clear();
  out->push_back(kRecordFrame);
  if (!event.AppendToString(out)) return Status("encode event: serialisation failed");
  if (accepted_unix_nano <= 0) return OkStatus();
  AppendVarint((static_cast<std::uint64_t>(kAcceptedAtField) << 3) | kFixed64WireType, out);
  auto v = static_cast<std::uint64_t>(accepted_unix_nano);
  for (int i = 0; i < 8; ++i, v >>= 8) out->push_back(static_cast<char>(v & 0xff));
  return OkStatus();
}

bool DecodeRecord(std::string_view value, Event* event, std::int64_t* accepted_unix_nano) {
  if (accepted_unix_nano != nullptr) *accepted_unix_nano = 0;
  if (value.empty() || value[0] != kRecordFrame) return false;
  value.remove_prefix(1);
  if (value.size() > static_cast<size_t>(INT32_MAX)) return false;
  if (!event->ParseFromArray(value.data(), static_cast<int>(value.size()))) return false;
  const google::protobuf::Reflection* r = event->GetReflection();
  const google::protobuf::UnknownFieldSet& unknown = r->GetUnknownFields(*event);
  if (unknown.empty()) return true;
  for (int i = 0; i < unknown.field_count(); ++i) {
    const google::protobuf::UnknownField& f = unknown.field(i);
    if (f.number() == kAcceptedAtField &&
        f.type() == google::protobuf::UnknownField::TYPE_FIXED64 && accepted_unix_nano != nullptr) {
      *accepted_unix_nano = static_cast<std::int64_t>(f.fixed64());
    }
  }
  // The time is the store's, not the event's: readers get the event alone.
  r->MutableUnknownFields(event)->DeleteByNumber(kAcceptedAtField);
  return true;
}

}  // namespace tolvin::store
