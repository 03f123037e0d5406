#include "storage/store/text_check.h"

#include "storage/eventpb/eventpb.h"

namespace tolvin::store {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

constexpr int kMaxDepth = 64;
constexpr int kDenseNumbers = 64;

// Reads a varint; false when it runs past `end` or over ten bytes.
[[gnu::always_inline]] inline bool ReadVarint(const unsigned char*& p, const unsigned char* end,
                                              std::uint64_t& v) {
  // Most tags and lengths of a record take one byte.
  if (p < end && *p < 0x80) {
    v = *p++;
    return true;
  }
  v = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const unsigned char b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

const TextCheck::Field* TextCheck::Table::Find(std::uint64_t number) const {
  if (number < by_number.size()) return &by_number[number];
  auto it = sparse.find(static_cast<int>(number));
  return it == sparse.end() ? nullptr : &it->second;
}

TextCheck::TextCheck(const Descriptor* type) { Build(type); }

int TextCheck::Build(const Descriptor* type) {
  if (auto it = index_.find(type); it != index_.end()) return it->second;
  const int id = static_cast<int>(tables_.size());
  index_.emplace(type, id);
  tables_.emplace_back();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    Field field;
    if (f->type() == FieldDescriptor::TYPE_STRING) {
      field.kind = Kind::kText;
    } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
      field.kind = Kind::kMessage;
      field.message = Build(f->message_type());  // May grow tables_: index again below.
    } else {
      continue;
    }
    Table& t = tables_[id];
    if (f->number() < kDenseNumbers) {
      if (t.by_number.size() <= static_cast<size_t>(f->number()))
        t.by_number.resize(f->number() + 1);
      t.by_number[f->number()] = field;
    } else {
      t.sparse[f->number()] = field;
    }
  }
  return id;
}

bool TextCheck::TextIsUtf8(std::string_view encoded) const {
  const auto* p = reinterpret_cast<const unsigned char*>(encoded.data());
  return Walk(0, p, p + encoded.size(), 0);
}

bool TextCheck::Walk(int table, const unsigned char* p, const unsigned char* end, int depth) const {
  if (depth > kMaxDepth) return false;
  const Table& t = tables_[table];
  while (p < end) {
    std::uint64_t tag = 0;
    if (!ReadVarint(p, end, tag)) return false;
    std::uint64_t n = 0;
    switch (tag & 7) {
      case 0:  // varint
        if (!ReadVarint(p, end, n)) return false;
        break;
      case 1:  // fixed64
        if (end - p < 8) return false;
        p += 8;
        break;
      case 5:  // fixed32
        if (end - p < 4) return false;
        p += 4;
        break;
      case 2: {  // length-delimited
        if (!ReadVarint(p, end, n) || n > static_cast<std::uint64_t>(end - p)) return false;
        const Field* f = t.Find(tag >> 3);
        if (f != nullptr && f->kind == Kind::kText &&
            !eventpb::IsValidUtf8(
                std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)))) {
          return false;
        }
        if (f != nullptr && f->kind == Kind::kMessage && !Walk(f->message, p, p + n, depth + 1)) {
          return false;
        }
        p += n;
        break;
      }
      default:  // Groups: not in this schema; let the certain path decide.
        return false;
    }
  }
  return true;
}

}  // namespace tolvin::store
