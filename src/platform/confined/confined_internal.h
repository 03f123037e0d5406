// The two ways beneath a root, exposed so tests can hold the fallback walk to
// the same cases as the kernel's resolution. Not for other modules.
#pragma once

#include <string_view>

namespace tolvin::confined::internal {

// openat2(dirfd, rel, {flags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS}).
// Returns the descriptor, or -errno. ENOSYS/EPERM mean the call itself is
// unavailable here.
int OpenAt2Beneath(int dirfd, std::string_view rel, int flags);

// The element-by-element walk with O_NOFOLLOW, refusing ".." (EXDEV),
// absolute paths (EXDEV) and every symbolic link (ELOOP, or ENOTDIR for a
// link in a directory position). Returns the descriptor, or -errno.
int WalkBeneath(int dirfd, std::string_view rel, int flags);

// Makes every later open take the walk, as on a kernel without openat2
// (true), or try openat2 again (false). For tests of the callers.
void DisableOpenAt2ForTesting(bool disabled);

}  // namespace tolvin::confined::internal
