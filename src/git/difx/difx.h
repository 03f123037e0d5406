// Cutting long texts for events. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvin::difx {

// What stands for the cut-out middle of a text.
inline constexpr std::string_view kTruncationMarker = "\n...[truncated]...\n";

// The maximum tool output adapters keep, in bytes.
inline constexpr std::size_t kMaxToolOutput = 51200;

// `text` cut to at most `max` bytes: unchanged when it fits; otherwise, for
// `max` of 20 or more, its head ((max - 19) / 2 bytes), the marker and its
// tail (the rest of `max`); for a smaller `max` its first `max` bytes. Each
// kept piece drops its invalid UTF-8 bytes, so a character cut at an edge
// goes whole.
std::string TruncateMiddle(std::string_view text, std::size_t max);

// `text` without its invalid UTF-8 bytes.
std::string DropInvalidUTF8(std::string_view text);

}  // namespace tolvin::difx
