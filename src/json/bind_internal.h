// Template machinery behind json::Decode, json::Encode and Writer::Write.
// Included by json/json.h only; nothing here is for direct use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tolvin::json::internal {

// Declared member names from the root down, for error texts. A record's
// decode nests a few levels, held in place; a vector grown from nothing was
// an allocation at each doubling of the depth, several per payload.
class NamePath {
 public:
  void push_back(std::string_view name) {
    if (size_ < kInline) {
      inline_[size_] = name;
    } else {
      deeper_.push_back(name);
    }
    ++size_;
  }
  void pop_back() {
    --size_;
    if (size_ >= kInline) deeper_.pop_back();
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::string_view operator[](std::size_t i) const {
    return i < kInline ? inline_[i] : deeper_[i - kInline];
  }

 private:
  static constexpr std::size_t kInline = 16;
  std::array<std::string_view, kInline> inline_;
  std::size_t size_ = 0;
  std::vector<std::string_view> deeper_;
};

struct DecodeContext {
  DecodeOptions options;
  NamePath path;
};

// Error texts; they name the member path, the kinds and the offset only.
Status TypeMismatch(const DecodeContext& ctx, const Node& node, std::string_view type);
Status UnknownMember(const Member& member);
Status DecodeSigned(const DecodeContext& ctx, const Node& node, std::string_view type,
                    std::int64_t min, std::int64_t max, std::int64_t* out);
Status DecodeUnsigned(const DecodeContext& ctx, const Node& node, std::string_view type,
                      std::uint64_t max, std::uint64_t* out);
Status DecodeFloating(const DecodeContext& ctx, const Node& node, bool single, double* out);

// The declared member names of a record, packed into one array of characters
// with the end of each: a table of string_views would hold a pointer per name,
// which a position-independent program must relocate, and so write, at every
// start, hook runs included.
struct NameTable {
  const char* chars;
  const std::uint16_t* ends;  // ends[i] is one past name i; name i starts at ends[i - 1] or 0.
  std::size_t count;
};

// Index of the declared name that `key` selects: an exact match, else the
// first that matches without regard to case; -1 when none does.
int MatchField(const NameTable& names, std::string_view key);

template <typename T>
inline constexpr bool kAlwaysFalse = false;

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <typename T>
concept Record = requires {
  T::JsonFields();
};

template <typename T>
concept HasCodec = requires(Writer& w, const T& v) {
  Codec<T>::Encode(w, v);
};

template <typename T>
constexpr std::string_view TypeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
      case 1:
        return s ? "int8" : "uint8";
      case 2:
        return s ? "int16" : "uint16";
      case 4:
        return s ? "int32" : "uint32";
      default:
        return s ? "int64" : "uint64";
    }
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (IsVector<T>::value) {
    return "array";
  } else {
    return "object";
  }
}

template <typename T>
constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(T::JsonFields())>;

template <typename T>
constexpr std::size_t NamesLength() {
  return std::apply([](const auto&... spec) { return (std::size_t{0} + ... + spec.name.size()); },
                    T::JsonFields());
}

// The field table is only ever read through T::JsonFields() in constant
// expressions, so no copy of it, with its pointers, lands in the program.
template <typename T>
struct PackedNames {
  static constexpr auto kChars = [] {
    std::array<char, NamesLength<T>() + 1> out{};
    std::size_t n = 0;
    std::apply(
        [&](const auto&... spec) {
          ((n = spec.name.copy(out.data() + n, spec.name.size(), 0) + n), ...);
        },
        T::JsonFields());
    return out;
  }();
  static constexpr auto kEnds = [] {
    static_assert(NamesLength<T>() <= std::numeric_limits<std::uint16_t>::max());
    std::array<std::uint16_t, kFieldCount<T>> out{};
    std::size_t n = 0;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... spec) {
          ((out[i++] = static_cast<std::uint16_t>(n += spec.name.size())), ...);
        },
        T::JsonFields());
    return out;
  }();
};

template <typename T>
Status DecodeValue(const Node& node, T* out, DecodeContext& ctx);

template <std::size_t I, typename T>
Status DecodeMember(const Node& value, T* out, DecodeContext& ctx) {
  constexpr auto kSpec = std::get<I>(T::JsonFields());
  ctx.path.push_back(std::string_view(kSpec.name));
  Status s = DecodeValue(value, &(out->*kSpec.member), ctx);
  ctx.path.pop_back();
  return s;
}

template <typename T, std::size_t... I>
Status DecodeField(std::size_t i, const Node& value, T* out, DecodeContext& ctx,
                   std::index_sequence<I...>) {
  Status s;
  (void)((I == i ? (s = DecodeMember<I>(value, out, ctx), true) : false) || ...);
  return s;
}

template <typename T>
Status DecodeRecord(const Node& node, T* out, DecodeContext& ctx) {
  if (!node.is_object()) return TypeMismatch(ctx, node, "object");
  using Names = PackedNames<T>;
  const NameTable names{Names::kChars.data(), Names::kEnds.data(), Names::kEnds.size()};
  for (const Member& m : node.members()) {
    int i = MatchField(names, m.key);
    if (i < 0) {
      if (ctx.options.reject_unknown_members) return UnknownMember(m);
      continue;
    }
    TOLVIN_RETURN_IF_ERROR(DecodeField(static_cast<std::size_t>(i), m.value, out, ctx,
                                       std::make_index_sequence<kFieldCount<T>>()));
  }
  return OkStatus();
}

template <typename T>
Status DecodeValue(const Node& node, T* out, DecodeContext& ctx) {
  if constexpr (std::is_same_v<T, RawValue>) {
    *out = RawValue(std::string(node.raw()));
    return OkStatus();
  } else if constexpr (std::is_same_v<T, RawNode>) {
    *out = RawNode(node);
    return OkStatus();
  } else {
    if (node.is_null()) return OkStatus();
    if constexpr (HasCodec<T>) {
      return Codec<T>::Decode(node, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!node.is_string()) return TypeMismatch(ctx, node, TypeName<T>());
      out->assign(node.AsString());
      return OkStatus();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!node.is_bool()) return TypeMismatch(ctx, node, TypeName<T>());
      *out = node.AsBool();
      return OkStatus();
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      std::int64_t v = 0;
      TOLVIN_RETURN_IF_ERROR(DecodeSigned(ctx, node, TypeName<T>(), std::numeric_limits<T>::min(),
                                          std::numeric_limits<T>::max(), &v));
      *out = static_cast<T>(v);
      return OkStatus();
    } else if constexpr (std::is_integral_v<T>) {
      std::uint64_t v = 0;
      TOLVIN_RETURN_IF_ERROR(
          DecodeUnsigned(ctx, node, TypeName<T>(), std::numeric_limits<T>::max(), &v));
      *out = static_cast<T>(v);
      return OkStatus();
    } else if constexpr (std::is_floating_point_v<T>) {
      double v = 0;
      TOLVIN_RETURN_IF_ERROR(DecodeFloating(ctx, node, std::is_same_v<T, float>, &v));
      *out = static_cast<T>(v);
      return OkStatus();
    } else if constexpr (IsOptional<T>::value) {
      if (!out->has_value()) out->emplace();
      return DecodeValue(node, &**out, ctx);
    } else if constexpr (IsVector<T>::value) {
      if (!node.is_array()) return TypeMismatch(ctx, node, TypeName<T>());
      out->clear();
      out->reserve(node.size());
      for (Node e : node.elements()) {
        typename T::value_type v{};
        TOLVIN_RETURN_IF_ERROR(DecodeValue(e, &v, ctx));
        out->push_back(std::move(v));
      }
      return OkStatus();
    } else if constexpr (IsStringMap<T>::value) {
      if (!node.is_object()) return TypeMismatch(ctx, node, TypeName<T>());
      for (const Member& m : node.members()) {
        typename T::mapped_type v{};
        TOLVIN_RETURN_IF_ERROR(DecodeValue(m.value, &v, ctx));
        (*out)[std::string(m.key)] = std::move(v);
      }
      return OkStatus();
    } else if constexpr (Record<T>) {
      return DecodeRecord(node, out, ctx);
    } else {
      static_assert(kAlwaysFalse<T>, "no JSON form: give the type JsonFields() or a json::Codec");
    }
  }
}

template <typename T>
bool IsEmptyValue(const T& v) {
  if constexpr (HasCodec<T>) {
    if constexpr (requires { Codec<T>::Empty(v); }) {
      return Codec<T>::Empty(v);
    } else {
      return false;
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <typename T>
void WriteValue(Writer& w, const T& v);

template <std::size_t I, typename T>
void WriteMember(Writer& w, const T& record) {
  constexpr auto kSpec = std::get<I>(T::JsonFields());
  const auto& v = record.*kSpec.member;
  if constexpr ((kSpec.flags & kOmitEmpty) != 0) {
    if (IsEmptyValue(v)) return;
  }
  w.Key(std::string_view(kSpec.name));
  WriteValue(w, v);
}

template <typename T, std::size_t... I>
void WriteMembers(Writer& w, const T& record, std::index_sequence<I...>) {
  (WriteMember<I>(w, record), ...);
}

template <typename T>
void WriteValue(Writer& w, const T& v) {
  if constexpr (HasCodec<T>) {
    Codec<T>::Encode(w, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.Float(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, RawValue> || std::is_same_v<T, RawNode>) {
    if (v.empty()) {
      w.Null();
    } else {
      w.Raw(v.text());
    }
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      WriteValue(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& e : v) WriteValue(w, static_cast<const typename T::value_type&>(e));
    w.EndArray();
  } else if constexpr (IsStringMap<T>::value) {
    // Byte order of the names, which std::less<std::string> already gives.
    w.BeginObject(Writer::Order::kSorted);
    for (const auto& [k, e] : v) {
      w.Key(k);
      WriteValue(w, e);
    }
    w.EndObject();
  } else if constexpr (Record<T>) {
    w.BeginObject();
    WriteMembers(w, v, std::make_index_sequence<kFieldCount<T>>());
    w.EndObject();
  } else {
    static_assert(kAlwaysFalse<T>, "no JSON form: give the type JsonFields() or a json::Codec");
  }
}

}  // namespace tolvin::json::internal

namespace tolvin::json {

template <typename T>
void Writer::Write(const T& value) {
  if constexpr (std::is_same_v<T, Node>) {
    // The text it came from is a good guess of the size it will take.
    if (out_.empty()) out_.reserve(value.raw().size() + value.raw().size() / 16 + 16);
    WriteNode(*value.tape_, value.index_);
  } else if constexpr (std::is_same_v<T, Document>) {
    Write(value.root());
  } else {
    internal::WriteValue(*this, value);
  }
}

template <typename T>
Status Decode(const Node& node, T* out, DecodeOptions options) {
  internal::DecodeContext ctx{.options = options, .path = {}};
  return internal::DecodeValue(node, out, ctx);
}

template <typename T>
Status Decode(std::string_view text, T* out, DecodeOptions options) {
  TOLVIN_ASSIGN_OR_RETURN(Document doc, ParseBorrowed(text, options));
  return Decode(doc.root(), out, options);
}

template <typename T>
Result<std::string> Encode(const T& value, EncodeOptions options) {
  Writer w(options);
  w.Write(value);
  return w.Finish();
}

}  // namespace tolvin::json
