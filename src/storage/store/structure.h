// The store file's structure, checked before LMDB maps it. LMDB trusts its
// pages: a flipped bit in a page header or a node offset sends it reading
// or writing outside the page (a crash), into an assertion (an abort), or
// into a cycle of pages; none of these is a return code the store could act
// on. So the file is read here with plain reads, never through a map, and
// every tree the newest meta page names is walked: the free list, the main
// tree and each bucket it holds. Each page must carry its own number and a
// type that fits its place, hold its node table and nodes within itself,
// keep its keys in order and point only to pages inside the file that no
// other page points to; the counts the tree records (entries, pages by
// kind, depth) must match what the walk found, and no page may be both in a
// tree and free.
//
// The walk reads each page in use once, up to a bound; past it the rest is
// not checked (a store of that size is far beyond the caps).
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/status.h"

namespace tolvin::store {

// Pages walked at most: 4 GiB of 4 KiB pages.
inline constexpr std::uint64_t kMaxCheckedPages = std::uint64_t{1} << 20;

// OK for a missing or empty file and for one whose trees hold together;
// "<what is wrong>" wrapping ErrStoreDamaged otherwise; an error carrying
// the errno when the file cannot be read.
Status CheckStructure(const std::filesystem::path& file,
                      std::uint64_t max_pages = kMaxCheckedPages);

}  // namespace tolvin::store
