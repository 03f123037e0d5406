// What a snapshot needs to know of a git index file without asking git:
// its entries' names, sizes and objects; whether it is split, and which
// shared index it then names. git reads a
// split index's shared part from the repository's git directory and
// refreshes its time there on every read, so a copy of the user's index is
// made whole in a private place before any snapshot command reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tolvin::gitsnapshot {

// The file name ("sharedindex.<hex>") of the shared index that the index
// `data` names in its link extension; empty for an index that is not
// split. Index versions 2 to 4, SHA-1 or SHA-256. Error: "gitsnapshot:
// index: malformed" when the entries and extensions do not add up to the
// file under either hash.
Result<std::string> SharedIndexOf(std::string_view data);

// One entry of an index file.
struct IndexEntry {
  std::string path = {};
  std::uint32_t size = 0;  // The file's size as git recorded it: modulo 2^32.
  std::string oid = {};    // Lower-case hexadecimal.
};

// The entries of the whole (not split) index `data` whose recorded size is
// at least `min_size`, in its order. Same versions, hashes and error as
// SharedIndexOf.
Result<std::vector<IndexEntry>> IndexEntries(std::string_view data, std::uint32_t min_size = 0);

}  // namespace tolvin::gitsnapshot
