// Text forms shared by messages and logs, written exactly as the program's
// outward texts need them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

// Double-quoted with Go-style escapes: \" \\ \n \t and friends, control bytes
// as \x1b, invalid UTF-8 bytes as \xff, other non-printable runes as \u2028.
std::string Quote(std::string_view s);

// Durations as "1h0m0s", "1m0s", "31s", "1.5s", "250ms", "1.5µs", "7ns", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// "%#o": an octal number with a leading 0 ("0755", "0").
std::string FormatOctal(std::uint64_t v);

// A file mode as text: one letter per type bit in the order d, L, D, p, S, u,
// g, c, t, ? followed by the nine permission letters, dashes where unset
// ("drwxr-xr-x", "L---------" for a link's type bits alone).
std::string ModeText(mode_t mode);

// RFC 3339 with up to nine fractional digits, trailing zeros dropped:
// "2026-03-01T14:05:09.5Z" in UTC, or with the local offset ("+01:00").
std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t, bool local = false);
// The inverse: "2026-03-01T14:05:09.5Z" or with an offset ("+01:00"); up to
// nine fractional digits. nullopt for any other text.
std::optional<std::chrono::system_clock::time_point> ParseRFC3339Nano(std::string_view text);

// Nanoseconds since the Unix epoch.
std::int64_t UnixNanos(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point FromUnixNanos(std::int64_t ns);

}  // namespace tolvin
