#include "storage/store/record.h"

namespace tolvin::store {

Status EncodeRecord(const Event& event, std::string* out) {
  out->clear();
  out->push_back(kRecordFrame);
  if (!event.AppendToString(out)) return Status("encode event: serialisation failed");
  return OkStatus();
}

bool DecodeRecord(std::string_view value, Event* event) {
  if (value.empty() || value[0] != kRecordFrame) return false;
  value.remove_prefix(1);
  if (value.size() > static_cast<size_t>(INT32_MAX)) return false;
  return event->ParseFromArray(value.data(), static_cast<int>(value.size()));
}

}  // namespace tolvin::store
