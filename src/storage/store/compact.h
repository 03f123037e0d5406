// When a compacting copy of the store's file is worth its cost.
#pragma once

#include <cstdint>

namespace tolvin::store {

// Files below this size are never compacted.
inline constexpr std::uint64_t kCompactMinSize = std::uint64_t{16} << 20;  // 16 MiB

// Whether a file of `size` bytes, `free_bytes` of them in free pages, holding
// `live_bytes` of records and dead letters, should be rewritten: at least
// kCompactMinSize, at least half free, and at least three times its live
// contents.
bool Reclaimable(std::uint64_t size, std::uint64_t free_bytes, std::int64_t live_bytes);

}  // namespace tolvin::store
