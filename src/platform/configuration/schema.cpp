#include "platform/configuration/schema.h"

#include <cstdio>
#include <cstdlib>

#include "base/format.h"

namespace tolvin::configuration {

std::string_view TypeName(Type type) {
  switch (type) {
    case Type::kText:
      return "string";
    case Type::kBool:
      return "bool";
    case Type::kInt64:
      return "int64";
    case Type::kUint8:
      return "uint8";
    case Type::kUint16:
      return "uint16";
    case Type::kRecord:
      return "record";
  }
  return "unknown";
}

Rule Required() { return Rule{.tag = "required"}; }

Rule Gte(std::int64_t bound) { return Rule{.tag = fmt::format("gte={}", bound), .bound = bound}; }

Rule StringEnum(std::function<bool(std::string_view)> is_valid) {
  return Rule{.tag = "stringenum", .is_valid = std::move(is_valid)};
}

RecordType::RecordType(std::string name, std::vector<Field> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

const Field* RecordType::Find(std::string_view key) const {
  for (const Field& f : fields_) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

namespace schema_internal {

std::optional<Value> NormalizeDefault(Type type, std::optional<Value> def) {
  if (!def) return def;
  bool ok = false;
  switch (type) {
    case Type::kText:
      ok = std::holds_alternative<std::string>(*def);
      break;
    case Type::kBool:
      ok = std::holds_alternative<bool>(*def);
      break;
    case Type::kInt64:
      ok = std::holds_alternative<std::int64_t>(*def);
      break;
    case Type::kUint8:
    case Type::kUint16: {
      const std::uint64_t max = type == Type::kUint8 ? 0xFF : 0xFFFF;
      if (const auto* i = std::get_if<std::int64_t>(&*def); i && *i >= 0) {
        def = static_cast<std::uint64_t>(*i);
      }
      const auto* u = std::get_if<std::uint64_t>(&*def);
      ok = u != nullptr && *u <= max;
      break;
    }
    case Type::kRecord:
      break;
  }
  if (!ok) {
    // A key table that disagrees with its own record is a build mistake.
    std::fprintf(stderr, "configuration: default of a %s key has the wrong kind\n",
                 std::string(TypeName(type)).c_str());
    std::abort();
  }
  return def;
}

}  // namespace schema_internal

namespace {

bool IsZero(const Value& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return x.empty();
        } else if constexpr (std::is_same_v<T, bool>) {
          return !x;
        } else {
          return x == 0;
        }
      },
      v);
}

bool AtLeast(const Value& v, std::int64_t bound) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    return static_cast<std::int64_t>(s->size()) >= bound;
  }
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i >= bound;
  if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    return bound < 0 || *u >= static_cast<std::uint64_t>(bound);
  }
  return false;
}

}  // namespace

Status Validator::RegisterValidation(std::string tag, Func fn) {
  if (tag.empty() || tag == "required" || tag.rfind("gte=", 0) == 0 || !fn) {
    return Errorf("validator: cannot register rule {}", Quote(tag));
  }
  rules_[std::move(tag)] = std::move(fn);
  return OkStatus();
}

Status Validator::Struct(const RecordType& type, const void* record) const {
  return Check(type, record, type.name());
}

Status Validator::Check(const RecordType& type, const void* record,
                        const std::string& prefix) const {
  for (const Field& f : type.fields()) {
    if (f.type == Type::kRecord) {
      const void* sub = f.sub(record);
      if (sub == nullptr) continue;
      TOLVIN_RETURN_IF_ERROR(Check(*f.record, sub, prefix + "." + f.name));
      continue;
    }
    if (f.rules.empty()) continue;
    const Value v = f.get(record);
    for (const Rule& r : f.rules) {
      bool pass = false;
      if (r.tag == "required") {
        pass = !IsZero(v);
      } else if (r.tag.rfind("gte=", 0) == 0) {
        pass = AtLeast(v, r.bound);
      } else if (auto it = rules_.find(r.tag); it != rules_.end()) {
        pass = it->second(f, r, v);
      } else {
        return Errorf("{}.{} has an undefined rule {}", prefix, f.name, Quote(r.tag));
      }
      if (!pass) return Errorf("{}.{} failed the {} rule", prefix, f.name, Quote(r.tag));
    }
  }
  return OkStatus();
}

const Validator& DefaultValidator() {
  static const Validator* validator = [] {
    auto* v = new Validator();
    Status s =
        v->RegisterValidation("stringenum", [](const Field&, const Rule& rule, const Value& value) {
          const auto* text = std::get_if<std::string>(&value);
          return text != nullptr && rule.is_valid && rule.is_valid(*text);
        });
    if (!s.ok()) {
      std::fprintf(stderr, "configuration: register stringenum validator: %s\n",
                   s.message().c_str());
      std::exit(1);
    }
    return v;
  }();
  return *validator;
}

}  // namespace tolvin::configuration
