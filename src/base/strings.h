// Small text helpers on ASCII, shared so that every reader of files,
// headers and payloads trims and compares the same way. Header-only and
// free of static state: the hook's start-up path uses them.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvin {

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `s` without leading and trailing kAsciiSpace.
constexpr std::string_view TrimSpace(std::string_view s) {
  const std::size_t b = s.find_first_not_of(kAsciiSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kAsciiSpace) - b + 1);
}

// Equal when ASCII letters are compared without case; other bytes exactly.
constexpr bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace tolvin
