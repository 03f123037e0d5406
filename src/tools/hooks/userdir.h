// The directory of a user's hook file, reached the way root must reach it.
//
// Run as root, the kit writes into a home where others may have put links:
// a directory link planted in the middle of a path (".config/Code" pointing
// at a tree of root's) would have root write there. So, as root, every
// directory below the home is opened from the one above it without
// following links, a link followed only when root owns it, and the write
// goes through the directory held open, whatever the path is made to point
// at meanwhile. Not as root, nothing changes: the kernel keeps a user to
// what the user may write.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/osfs/osfs.h"

namespace tolvin::hooks {

// A directory held open.
class HeldDir {
 public:
  explicit HeldDir(osfs::UniqueFd fd) : fd_(std::move(fd)) {}
  // A path of `name` in the held directory that every path-taking call
  // resolves to that very directory ("/proc/self/fd/<n>/<name>").
  std::string Through(std::string_view name) const;

 private:
  osfs::UniqueFd fd_;
};

// Whether the process runs as root (effective uid 0).
bool ActsAsRoot();

// For a process running as root: the directory of `file`, which lies below
// `home`, opened from the home one directory at a time without following
// links (a link that root owns is followed), missing directories created
// 0700. Nothing (and no error) when not running as root, with no home, or
// for a file that does not lie below the home: the caller writes by path.
// Errors: "hooks: refusing to write <file>: <dir> is a symbolic link owned
// by uid <n>, not root", "hooks: ensure <dir>: <cause>".
Result<std::optional<HeldDir>> HoldDirBelowHome(const std::string& file,
                                                const std::optional<std::string>& home);

// Whether the user file at `path`, found as `st`, may be replaced: not when
// it has no owner write permission (the user made it read-only) or belongs
// to another uid than the process's (root's file in the user's home, or
// the user's while root acts): "hooks: refusing to replace <path>: mode
// 0444, owner root (uid 0) — it is read-only or not this user's; make it
// writable by its user, or remove it, and run the install again".
Status CheckReplaceable(const std::string& path, const struct stat& st);

}  // namespace tolvin::hooks
