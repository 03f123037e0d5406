// The confined read of a file a payload names, anchored where the file
// lies: the git worktree that holds it, else the first absolute workspace
// root that contains it. The read itself, its bounds and its skip reasons
// are platform/confinedread's.
//
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/confinedread/confinedread.h"

namespace tolvin::anchoredread {

// Reads `path` (resolved against `base`) confined to its anchor: the git
// worktree that holds it, else the first absolute workspace root that
// contains it, else none ("path_out_of_tree").
confinedread::PathRead ReadAnchored(std::string_view path, std::string_view base,
                                    const std::vector<std::string>& workspace_roots, int64_t cap);

}  // namespace tolvin::anchoredread
