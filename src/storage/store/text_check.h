// A fast test that an encoded message would parse again as far as text goes:
// every string field, at any depth, is well-formed UTF-8. The protobuf
// parser refuses a string field that is not, while the serialiser only logs
// it. Walking the encoded bytes costs a fraction of a reflection walk over
// the message, so the store checks every record this way and repairs the
// event (eventpb::SanitizeUtf8) only when the check fails.
#pragma once

#include <google/protobuf/descriptor.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvin::store {

class TextCheck {
 public:
  // Prepares the field tables of `type` and every message type it holds.
  // `type` must outlive the TextCheck.
  explicit TextCheck(const google::protobuf::Descriptor* type);

  // True when every string field in `encoded` (a `type` message in the
  // binary encoding) is well-formed UTF-8. False also for bytes that do not
  // walk as a message; callers then take the slow, certain path.
  bool TextIsUtf8(std::string_view encoded) const;

 private:
  enum class Kind : unsigned char { kOther, kText, kMessage };
  struct Field {
    Kind kind = Kind::kOther;
    int message = -1;  // Index into tables_ for kMessage.
  };
  struct Table {
    std::vector<Field> by_number;           // Indexed by field number; short, numbers are small.
    std::unordered_map<int, Field> sparse;  // Numbers beyond by_number.
    const Field* Find(std::uint64_t number) const;
  };

  int Build(const google::protobuf::Descriptor* type);
  bool Walk(int table, const unsigned char* p, const unsigned char* end, int depth) const;

  std::vector<Table> tables_;
  std::unordered_map<const google::protobuf::Descriptor*, int> index_;
};

}  // namespace tolvin::store
