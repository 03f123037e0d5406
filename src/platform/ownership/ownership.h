// Hands a user's tree back to the user. The managed install runs as root over
// directories that their users control: any entry there may be swapped for a
// link, a hard link to a root-owned file, or a mount point between one look
// and the next. So the walk never resolves a path string: it holds each
// directory open (O_DIRECTORY | O_NOFOLLOW), reaches every entry by name
// relative to that descriptor without following links, re-checks type,
// device and inode on the descriptor it changes the owner through, stays on
// the root's file system, and refuses a root that is itself a link.
//
// Changes the owner only; modes and contents are left alone. Not
// thread-safe with respect to the caller's own use of the tree.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "base/status.h"

namespace tolvin::ownership {

// Deepest directory level the walk descends to; deeper trees are refused
// (each level holds one descriptor).
inline constexpr int kMaxDepth = 256;

// Gives `uid`:`gid` every entry of the tree at `root` (the root included)
// that root owns or that has the user's uid with another group: directories,
// links themselves (never what they point to), devices, pipes and sockets
// directly; regular files only while they have a single link. Entries on
// another file system than the root are neither changed nor entered.
//
// Only what root can have made for the user is handed over. The directories
// above the root are reached as root reaches a user's path (rootwalk: no
// link followed that root does not own), and the root itself must be a
// directory, no link, owned by the user, or owned by root in a directory
// the user owns. An entry of a third account is never changed. Both are
// decided before anything changes owner:
//   "repair ownership of "<root>": <link refusal of rootwalk>"
//   "repair ownership of "<root>": is root's, in a directory of uid <n>, not
//    of the user — refusing to hand over a tree root did not make for the
//    user"
//   "repair ownership of "<rel>": belongs to uid <n>, neither root nor the
//    user — refusing to hand another account's file over"
// An entry that vanishes during the walk is skipped; the first other
// problem stops the walk and is returned, naming the entry by its path
// relative to the root ("." for the root, the root's own path for a problem
// of the root itself):
//   "repair ownership of "<rel>": refusing to chown a shared inode
//    (nlink=<n>) — possible hard-link attack on a root-owned file"
//   "repair ownership of "<rel>": entry changed identity between stat and
//    repair (dev/ino mismatch) — refusing"
//   "repair ownership of "<rel>": <cause>"
// An empty or absent root is no error. A root that is a symbolic link or no
// directory is refused, as is a relative root.
Status Repair(const std::filesystem::path& root, uid_t uid, gid_t gid);

}  // namespace tolvin::ownership
