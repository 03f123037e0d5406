// Opens confined beneath a directory. Paths that payloads and repositories
// name are not ours: a ".." or a symbolic link swapped in at the wrong moment
// must not lead a read outside the directory it was checked against. A Root
// holds the directory open, and every open beneath it is resolved by the
// kernel with RESOLVE_BENEATH (openat2), so the check and the open cannot
// drift apart. Where openat2 is unavailable (old kernels, seccomp filters)
// the path is walked one element at a time with O_NOFOLLOW, refusing ".."
// and every symbolic link; a plain open is never used.
//
// Used on the hook's hot path: no threads, no heap beyond the error text of a
// failure. Root is movable, not copyable; a Root may be used
// from several threads at once.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"
#include "platform/osfs/osfs.h"

namespace tolvin::confined {

using UniqueFd = osfs::UniqueFd;

// Flags of a read-only open that cannot block on a FIFO or device, leak into
// children or acquire a controlling terminal.
inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// A directory beneath which paths are opened.
class Root {
 public:
  // Opens `dir` (which may itself be reached through links: it is the
  // trusted anchor) as a root. Errors: "confined: open root <dir>: <cause>",
  // the cause carrying the errno.
  static tolvin::Result<Root> Open(const std::string& dir);

  // Opens `rel` beneath the root with `flags` (kReadFlags unless told).
  // Fails with EXDEV for an absolute path or one that leaves the root, with
  // ELOOP or EXDEV for a symbolic link that leads out (the fallback walk
  // refuses every link and every ".."), and with the open's own errno
  // otherwise (ENOENT, ENXIO for a socket, ...). "." opens the root itself.
  // Errors: "confined: open <rel>: <cause>".
  tolvin::Result<UniqueFd> OpenFile(std::string_view rel, int flags = kReadFlags) const;

  // The status of `rel` beneath the root without following a final symbolic
  // link (an lstat that cannot leave the root). ENOENT when it is absent.
  // Errors: "confined: lstat <rel>: <cause>".
  Status Lstat(std::string_view rel, struct stat* st) const;

  int fd() const { return fd_.get(); }

 private:
  explicit Root(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Reads `fd` from its current offset until end of file or until `limit`
// bytes are held, appending to `out`; reads into the capacity `out` already
// has before growing it. Retries interrupted reads. Errors:
// "confined: read: <cause>".
Status ReadUpTo(int fd, size_t limit, std::string* out);

}  // namespace tolvin::confined
