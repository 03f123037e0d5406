// Helpers shared by the spool's sources; not part of its interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"
#include "storage/spool/spool.h"

namespace tolvin::spool::internal {

// Encode with `key` in place of the entry's own key, so a keyless entry
// needs no copy of its (up to ~10 MiB) payload.
Result<std::string> EncodeWithKey(const Entry& entry, std::string_view key);

// `s` cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view CutUTF8(std::string_view s, std::size_t max);

}  // namespace tolvin::spool::internal
