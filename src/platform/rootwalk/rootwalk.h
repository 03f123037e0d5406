// How root reaches a path that may pass through directories users control.
//
// Run as root on a user's behalf (a managed install, a support bundle of a
// user's home), a path named on the command line or in the user database
// may lead through a directory its user owns, where the user can put a
// link to anywhere: with ~/dir -> /root, "~/dir/secret" is root's file, and
// a plain open follows the link with root's rights. So the path is walked
// one element at a time, each opened from the directory above it without
// following links; a symbolic link is followed only when root (or the
// caller) owns it, as an administrator's /home -> /data/home is, its target
// reached the same way. What is then read, written or handed over goes
// through the descriptor held, whatever the path is made to point at
// meanwhile.
//
// Stateless; safe from any thread. Relative paths start at the working
// directory. Paths are cleaned lexically first ("a/../b" is "b").
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/osfs/osfs.h"

namespace tolvin::rootwalk {

using UniqueFd = osfs::UniqueFd;

// Most symbolic links one walk follows before it gives up with ELOOP.
inline constexpr int kMaxLinks = 40;

// Whether a link owned by `owner` may be followed: root's links and the
// caller's own.
bool Trusted(uid_t owner);

// The directory that holds a path's last element, held open (O_PATH), and
// that element's name (never empty, "." or "..").
struct Parent {
  UniqueFd dir;
  std::string name;
};

// Opens the directory `path`, every element (the last one included) reached
// as this header says; the descriptor is O_PATH (enough for openat, fstat
// and Through). Errors carry the errno of the failing step and name the
// element: "<element> is a symbolic link owned by uid <n>, not by root —
// refusing to follow it" (EPERM), "open <element>: <cause>" (ENOENT for a
// missing one, ENOTDIR, ELOOP past kMaxLinks).
Result<UniqueFd> OpenDir(const std::string& path);

// The directory holding `path`'s last element, reached as OpenDir reaches a
// directory; the last element itself is not looked at. "/" and a path
// naming no element ("", ".", "..") fail with EINVAL.
Result<Parent> OpenParent(const std::string& path);

// Opens `path` with `flags` (O_CLOEXEC and O_NOFOLLOW added; `mode` for
// O_CREAT): its directory through OpenParent, then the last element from
// there. A symbolic link as the last element is followed only when it is
// trusted (its target reached the same way), else refused as OpenDir
// refuses one; with O_CREAT | O_EXCL any link there is refused (EEXIST).
Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode = 0);

// The bytes of the regular file at `path`, opened as Open opens it,
// non-blocking so that a pipe or device is refused at once, never read.
// Errors as Open's, and "<path> (mode <type>): osfs: path is not a regular
// file" (osfs::ErrNotRegular), "<path> is larger than <max> bytes: osfs:
// file is too large" (osfs::ErrTooLarge), "read <path>: <cause>".
Result<std::string> ReadRegular(const std::string& path, std::size_t max);

// "/proc/self/fd/<fd>/<name>" ("/proc/self/fd/<fd>" for an empty name): a
// path that every path-taking call resolves through the directory `fd`
// holds, for code that only takes paths. Links below it are followed as the
// kernel follows them: hand it only to code that opens its own elements
// without following links, or to code running as the user.
std::string Through(int fd, std::string_view name = {});

}  // namespace tolvin::rootwalk
