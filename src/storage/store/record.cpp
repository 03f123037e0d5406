#include "storage/store/record.h"

#include <google/protobuf/unknown_field_set.h>

#include <cassert>
#include <cstring>

namespace tolvin::store {
namespace {

constexpr std::uint64_t kFixed64WireType = 1;

constexpr std::uint64_t kAcceptedAtKey =
    (static_cast<std::uint64_t>(kAcceptedAtField) << 3) | kFixed64WireType;

// The acceptance time's key as it is encoded.
std::string_view AcceptedAtTag() {
  static constexpr char kTag[] = {'\xF9', '\xFF', '\xFF', '\xFF', '\x0F'};
  static_assert(kAcceptedAtKey == 0xFFFFFFF9, "the key's encoding above");
  return std::string_view(kTag, sizeof(kTag));
}

// After a parse: takes the acceptance time out of the unknown fields (the
// last copy to `accepted_unix_nano` when given).
bool DropAcceptedAt(Event* event, std::int64_t* accepted_unix_nano);

}  // namespace

Result<std::size_t> SizeRecord(const Event& event, std::int64_t accepted_unix_nano) {
  const std::size_t body = event.ByteSizeLong();
  // The parser reads no more than this, and the sizes cached for the write
  // are ints.
  if (body > static_cast<std::size_t>(INT32_MAX)) {
    return Status("encode event: serialisation failed");
  }
  return 1 + body + (accepted_unix_nano > 0 ? AcceptedAtTag().size() + 8 : 0);
}

void WriteRecord(const Event& event, std::int64_t accepted_unix_nano, char* out, std::size_t size) {
  auto* p = reinterpret_cast<std::uint8_t*>(out);
  *p++ = kRecordFrame;
  p = event.SerializeWithCachedSizesToArray(p);
  if (accepted_unix_nano > 0) {
    const std::string_view tag = AcceptedAtTag();
    std::memcpy(p, tag.data(), tag.size());
    p += tag.size();
    auto v = static_cast<std::uint64_t>(accepted_unix_nano);
    for (int i = 0; i < 8; ++i, v >>= 8) *p++ = static_cast<std::uint8_t>(v & 0xff);
  }
  // A size from SizeRecord over the same event is exact.
  assert(p == reinterpret_cast<std::uint8_t*>(out) + size);
  (void)size;
}

Status EncodeRecord(const Event& event, std::int64_t accepted_unix_nano, std::string* out) {
  TOLVIN_ASSIGN_OR_RETURN(const std::size_t size, SizeRecord(event, accepted_unix_nano));
  out->resize(size);
  WriteRecord(event, accepted_unix_nano, out->data(), size);
  return OkStatus();
}

bool DecodeRecord(std::string_view value, Event* event, std::int64_t* accepted_unix_nano) {
  if (accepted_unix_nano != nullptr) *accepted_unix_nano = 0;
  if (value.empty() || value[0] != kRecordFrame) return false;
  value.remove_prefix(1);
  if (value.size() > static_cast<size_t>(INT32_MAX)) return false;
  // The time as EncodeRecord writes it, last, is read here rather than by the
  // parser, which would keep it in an unknown-field set made for it alone. A
  // parse that stops before those bytes stops at a field's end, so parsing
  // on would read them as exactly that field: nothing else changes. Anything
  // that does not parse so is parsed whole below.
  const std::string_view tag = AcceptedAtTag();
  if (value.size() >= tag.size() + 8 &&
      value.substr(value.size() - tag.size() - 8, tag.size()) == tag) {
    const std::string_view body = value.substr(0, value.size() - tag.size() - 8);
    if (event->ParseFromArray(body.data(), static_cast<int>(body.size()))) {
      // Earlier copies of the field are dropped as below; the last one counts.
      (void)DropAcceptedAt(event, accepted_unix_nano);
      if (accepted_unix_nano != nullptr) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
          v = (v << 8) | static_cast<unsigned char>(value[value.size() - 8 + i]);
        *accepted_unix_nano = static_cast<std::int64_t>(v);
      }
      return true;
    }
  }
  if (!event->ParseFromArray(value.data(), static_cast<int>(value.size()))) return false;
  return DropAcceptedAt(event, accepted_unix_nano);
}

bool IsRecordOf(std::string_view value, const Event& event) {
  // The records compared are a delivery's, a few KiB each; one much larger
  // is decoded instead, so the buffer kept per thread stays small.
  if (value.empty() || value.size() > kMostComparedRecord) return false;
  std::int64_t accepted = 0;
  const std::string_view tag = AcceptedAtTag();
  if (value.size() >= 1 + tag.size() + 8 &&
      value.substr(value.size() - tag.size() - 8, tag.size()) == tag) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
      v = (v << 8) | static_cast<unsigned char>(value[value.size() - 8 + i]);
    accepted = static_cast<std::int64_t>(v);
  }
  const Result<std::size_t> size = SizeRecord(event, accepted);
  if (!size.ok() || *size != value.size()) return false;
  thread_local std::string buf;
  if (buf.size() < *size) buf.resize(*size);
  WriteRecord(event, accepted, buf.data(), *size);
  return std::memcmp(buf.data(), value.data(), *size) == 0;
}

bool FramedAsRecordOf(std::string_view value, std::size_t event_size) {
  if (value.empty() || value[0] != kRecordFrame) return false;
  const std::size_t size = value.size() - 1;
  return size == event_size || size == event_size + AcceptedAtTag().size() + 8;
}

namespace {

bool DropAcceptedAt(Event* event, std::int64_t* accepted_unix_nano) {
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

}  // namespace
}  // namespace tolvin::store
