#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <string_view>

namespace tolvin::redact {

// The expression of the phone-number entity detector (compiled as is or
// after "(?i)", which changes nothing in it).
inline constexpr std::string_view kPhonePattern =
    R"((?:\B\+|\b00)[1-9]\d{0,2}(?:[ .\-]?\(0\))?(?:[ .\-/]?(?:\(\d{1,5}\)|\d{1,5}\)?)){1,6}|(?:\b[18][ .\-]?)?\(\d{2,5}\)[ .\-]?\d{2,8}(?:[ .\-]\d{2,8}){0,3}|\b\d{1,6}(?:[ .\-]\d{2,8}){1,4}|\b0\d{1,5}/\d{3,8}(?:[ .\-]\d{2,8}){0,2}|\b0\d{1,4}\(\d{1,4}\)\d{4}\b)";

// Whether `pattern` (a compiled expression's text) is kPhonePattern, bare
// or after "(?i)".
bool IsPhonePattern(std::string_view pattern);

// As re.Match(text, pos, endpos, UNANCHORED) for `re` compiled from
// kPhonePattern: the first match [begin, end) at or after pos, ending by
// endpos, with the whole text as context for \b and \B. Only the bytes that
// can begin a match and have what its first few bytes need are tried, each
// with an anchored match: a number needs its "+", its "(" or its first digit
// at a word boundary, and a separator or a second digit close behind.
bool NextPhoneMatch(const RE2& re, std::string_view text, std::size_t pos, std::size_t endpos,
                    std::size_t& begin, std::size_t& end);

}  // namespace tolvin::redact
