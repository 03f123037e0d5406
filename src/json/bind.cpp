// Member matching, number conversion and the error texts of binding.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "json/json.h"

namespace tolvin::json::internal {
namespace {

std::string Path(const DecodeContext& ctx) {
  if (ctx.path.empty()) return "value";
  std::string p = "member \"";
  for (std::size_t i = 0; i < ctx.path.size(); ++i) {
    if (i > 0) p.push_back('.');
    p.append(ctx.path[i]);
  }
  p.push_back('"');
  return p;
}

Status OutOfRange(const DecodeContext& ctx, const Node& node, std::string_view type) {
  return Errorf("json: number out of range for {} of type {} at offset {}", Path(ctx), type,
                node.offset());
}

bool IsIntegerLiteral(std::string_view s) {
  return s.find_first_of(".eE") == std::string_view::npos;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The ASCII letter that the rune at key[i] folds to, with its length; the
// four non-ASCII runes that fold onto ASCII letters (long s, Kelvin sign,
// dotted and dotless i) count as theirs. Any other rune folds to itself.
std::pair<char, std::size_t> FoldedAt(std::string_view key, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(key[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return {Upper(static_cast<char>(c)), 1};
  if (i + 1 < key.size()) {
    if (c == 0xC5 && byte(i + 1) == 0xBF) return {'S', 2};
    if (c == 0xC4 && (byte(i + 1) == 0xB0 || byte(i + 1) == 0xB1)) return {'I', 2};
  }
  if (c == 0xE2 && i + 2 < key.size() && byte(i + 1) == 0x84 && byte(i + 2) == 0xAA) {
    return {'K', 3};
  }
  return {0, 0};
}

// Whether `key` equals `name` when letter case is ignored; declared names are
// ASCII, so a rune that folds to no ASCII letter only matches itself.
bool FoldEqual(std::string_view name, std::string_view key) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < name.size() && j < key.size()) {
    auto [folded, len] = FoldedAt(key, j);
    if (len == 0) {
      if (name[i] != key[j]) return false;
      ++i;
      ++j;
      continue;
    }
    if (Upper(name[i]) != folded) return false;
    ++i;
    j += len;
  }
  return i == name.size() && j == key.size();
}

}  // namespace

int MatchField(const NameTable& names, std::string_view key) {
  auto name = [&](std::size_t i) {
    std::size_t begin = i == 0 ? 0 : names.ends[i - 1];
    return std::string_view(names.chars + begin, names.ends[i] - begin);
  };
  for (std::size_t i = 0; i < names.count; ++i) {
    if (name(i) == key) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < names.count; ++i) {
    if (FoldEqual(name(i), key)) return static_cast<int>(i);
  }
  return -1;
}

Status TypeMismatch(const DecodeContext& ctx, const Node& node, std::string_view type) {
  return Errorf("json: cannot decode {} into {} of type {} at offset {}", KindName(node.kind()),
                Path(ctx), type, node.offset());
}

Status UnknownMember(const Member& member) {
  return Errorf("json: unknown member at offset {}", member.key_offset);
}

Status DecodeSigned(const DecodeContext& ctx, const Node& node, std::string_view type,
                    std::int64_t min, std::int64_t max, std::int64_t* out) {
  if (!node.is_number()) return TypeMismatch(ctx, node, type);
  std::string_view s = node.AsNumber();
  if (!IsIntegerLiteral(s)) {
    return Errorf("json: cannot decode non-integer number into {} of type {} at offset {}",
                  Path(ctx), type, node.offset());
  }
  std::int64_t v = 0;
  std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < min || v > max) {
    return OutOfRange(ctx, node, type);
  }
  *out = v;
  return OkStatus();
}

Status DecodeUnsigned(const DecodeContext& ctx, const Node& node, std::string_view type,
                      std::uint64_t max, std::uint64_t* out) {
  if (!node.is_number()) return TypeMismatch(ctx, node, type);
  std::string_view s = node.AsNumber();
  if (!IsIntegerLiteral(s)) {
    return Errorf("json: cannot decode non-integer number into {} of type {} at offset {}",
                  Path(ctx), type, node.offset());
  }
  std::uint64_t v = 0;
  std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) {
    return OutOfRange(ctx, node, type);
  }
  *out = v;
  return OkStatus();
}

namespace {

// Whether a literal that did not fit lies above the range (rather than so
// close to zero that it reads as zero): the power of ten of its first
// non-zero digit is positive.
bool Overflows(std::string_view s) {
  std::size_t i = s[0] == '-' ? 1 : 0;
  std::int64_t scale = 0;
  bool seen = false;
  std::int64_t int_digits = 0;
  std::int64_t leading_frac_zeros = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (seen || s[i] != '0') {
      seen = true;
      ++int_digits;
    }
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (!seen && s[i] == '0') ++leading_frac_zeros;
      if (s[i] != '0') seen = true;
    }
  }
  scale = int_digits > 0 ? int_digits - 1 : -(leading_frac_zeros + 1);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::int64_t e = 0;
    for (; i < s.size(); ++i) e = std::min<std::int64_t>(e * 10 + (s[i] - '0'), 1'000'000'000);
    scale += negative ? -e : e;
  }
  return scale > 0;
}

}  // namespace

Status DecodeFloating(const DecodeContext& ctx, const Node& node, bool single, double* out) {
  std::string_view type = single ? "float32" : "float64";
  if (!node.is_number()) return TypeMismatch(ctx, node, type);
  std::string_view s = node.AsNumber();
  const char* end = s.data() + s.size();
  std::from_chars_result r{};
  if (single) {
    float f = 0;
    r = std::from_chars(s.data(), end, f);
    *out = f;
  } else {
    r = std::from_chars(s.data(), end, *out);
  }
  if (r.ec == std::errc::result_out_of_range && !Overflows(s)) {
    *out = s[0] == '-' ? -0.0 : 0.0;
    return OkStatus();
  }
  if (r.ec != std::errc() || r.ptr != end) return OutOfRange(ctx, node, type);
  return OkStatus();
}

}  // namespace tolvin::json::internal
