// File-system primitives through which the other components touch the disk:
// the advisory lock, existence and read-or-absent, the non-blocking open of
// regular files, private and machine-wide managed directories with their
// permission checks, symbolic-link resolution and transcript paths.
//
// Plain functions without state; all are safe to call from any thread.
// Errors begin with "osfs:" and wrap their cause, so errno (ENOENT, EACCES)
// stays testable with Status::Is(int). Where a function "returns the system
// error", that is a PathError ("open /x: no such file or directory").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tolvin::osfs {

namespace fs = std::filesystem;

// Another open file description holds the lock (Flock without waiting).
inline const Status ErrLocked = Status::Sentinel([] { return "osfs: file is already locked"; });
// The path is a directory, link, device, pipe or socket.
inline const Status ErrNotRegular =
    Status::Sentinel([] { return "osfs: path is not a regular file"; });
// ReadRegularCapped met a file larger than its cap.
inline const Status ErrTooLarge = Status::Sentinel([] { return "osfs: file is too large"; });
// GlobTranscripts was given a malformed pattern.
inline const Status ErrBadPattern = Status::Sentinel([] { return "syntax error in pattern"; });

// The owner every machine-wide managed file and directory must have (root).
inline constexpr uid_t kManagedOwnerUid = 0;

// The system error of `op` on `path`, "op path: <errno text>", carrying errnum.
Status PathError(std::string_view op, const fs::path& path, int errnum);

// Lexically cleaned path: "." and ".." resolved where possible, duplicate
// and trailing separators dropped; an empty path becomes ".".
fs::path Clean(const fs::path& path);
// The directory part of `path`, cleaned ("." for a bare name).
fs::path Dir(const fs::path& path);

// The file-type text of a mode: one letter per type bit (d, L, D, p, S, c,
// ?) and nine dashes, "d---------" for a directory.
std::string TypeText(mode_t mode);

// An owned file descriptor, closed when the UniqueFd dies. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership; the caller closes the returned descriptor.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor (if any) and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// ---- Locks ----

// An exclusive advisory lock on the whole open file (flock(2)). The lock
// belongs to the open file description: it excludes other processes and other
// descriptors of this process until Funlock or close. With `wait` it blocks
// until granted; without, it tries once and returns ErrLocked itself when
// another description holds the lock. Other failures are the system error.
Status Flock(int fd, bool wait);
// Releases the lock; failures are the system error.
Status Funlock(int fd);
// Whether some process holds a Flock on the file at `path`, asked of the
// kernel's lock table (/proc/locks) without taking the lock, so a holder
// about to take it is never turned away. False when the file or the table
// cannot be read.
bool FlockHeld(const fs::path& path);
// The processes holding a Flock on the file at `path`, as the kernel's lock
// table names them (the process that took each lock); empty when none does
// or the file or the table cannot be read.
std::vector<pid_t> FlockHolders(const fs::path& path);

// ---- Existence and reading ----

// A file time as stat gives it (st_mtim and the like), in nanoseconds since
// the Unix epoch.
constexpr std::int64_t Nanos(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// One name in a directory listing.
struct DirEntry {
  std::string name = {};
  bool is_dir = false;  // A link to a directory is not one: links are not followed.
};

// The entries of `dir` sorted by name in byte order, "." and ".." left out.
// Errors: PathError "open" or "readdirent" (a missing directory carries
// ENOENT).
Result<std::vector<DirEntry>> ListDir(const fs::path& dir);

// stat(2) of `path` (links followed) and lstat(2) (not followed). Failures
// are the system error, PathError "stat" or "lstat" (a missing path carries
// ENOENT).
Result<struct stat> Stat(const fs::path& path);
Result<struct stat> Lstat(const fs::path& path);

// Whether `path` exists, by lstat (a dangling link exists). Missing: false
// and OK. Any other failure: the lstat error.
Result<bool> Exists(const fs::path& path);

// The outcome of a read-or-absent. `present` may be true with an error: the
// path exists but could not be read (or is not a regular file).
struct ReadResult {
  std::string data = {};
  bool present = false;
  Status status = {};
};

// Reads the whole file, following links. Missing: not present, OK.
ReadResult ReadOrAbsent(const fs::path& path);

// Reads the whole file only when `path` itself is a regular file (a link is
// not followed). Missing: not present, OK. Not regular: present and
// "<path> (mode <type text>): osfs: path is not a regular file" (ErrNotRegular).
// A pipe put at the path after the check never blocks the read.
ReadResult ReadRegularOrAbsent(const fs::path& path);

// Reads the whole file when it is a regular file of at most `max` bytes, for
// files that anyone may have put at a path (a configuration file): opened
// non-blocking, so a pipe or device is refused at once (the ErrNotRegular
// error above), never read; the size is checked on the open descriptor and
// the read stops past `max`, so a huge or growing file is refused without
// being read: "<path> is larger than <max> bytes: osfs: file is too large"
// (ErrTooLarge). Without `follow_links` a link at the path is refused as not
// regular. Missing: not present, OK.
ReadResult ReadRegularCapped(const fs::path& path, std::size_t max, bool follow_links);

// Opens a regular file read-only and non-blocking (links followed); a pipe or
// device at the path is refused at once with the ErrNotRegular error above
// and no descriptor is left open.
Result<UniqueFd> OpenRegularNonBlocking(const fs::path& path);

// Removes the file (or link) at `path`; an absent one is no error. Other
// failures are PathError "remove" (a directory at the path: EISDIR).
Status RemoveIfPresent(const fs::path& path);

// A random number for the name of a temporary file, which the caller creates
// with O_EXCL and retries on a clash. From the C library's arc4random: no
// state of ours (no per-thread generator) and it cannot fail.
std::uint32_t RandomTempNumber();

// ---- Directories ----

// Creates `path` and missing parents with mode 0700 (the umask applies). No
// check follows; failures are the system error.
Status MkdirPrivate(const fs::path& path);

// Creates as MkdirPrivate, then refuses the directory when any group or
// other bit is set: "osfs: <path> has mode 0755, must be 0700 (no group/other
// access)". An existing directory keeps its mode: refused, never repaired.
Status EnsurePrivateDir(const fs::path& path);

// Creates a machine-wide managed directory (mode 0755 whatever the umask)
// and checks that every user can reach it and only root can change it: the
// leaf, each level it created and the first pre-existing ancestor must be
// searchable by others, not group/other-writable and owned by root; the leaf
// must also be readable by others. Returns the first failing check.
Status MkdirManaged(const fs::path& path);

// Whether a machine-wide file already has its managed form: a regular file
// (not a link) with permission bits exactly 0644, owned by root. An lstat
// failure, a missing file included, is "osfs: lstat <path>: <cause>".
Result<bool> ManagedFileOK(const fs::path& path);

// ---- Links ----

// The real path when the whole path exists. Otherwise, when `path` is a
// symbolic link, its target read once (a relative target joined to the link's
// directory and cleaned). Otherwise `path` unchanged. Lets a caller write
// through a link, a dangling one included, instead of replacing it.
fs::path ResolveThrough(const fs::path& path);

// The target of a symbolic link; failures are the system error.
Result<std::string> Readlink(const fs::path& path);

// ---- Transcript paths ----

// OpenRegularNonBlocking without following a link at the path: a symbolic
// link is refused like any other non-regular file, "<path> (mode
// L---------): osfs: path is not a regular file" (ErrNotRegular). Links
// among the directories above it are followed.
Result<UniqueFd> OpenTranscript(const fs::path& path);
// Exactly Exists.
Result<bool> TranscriptExists(const fs::path& path);
// The paths matching a shell pattern (`*`, `?`, bracket classes, `\`
// escapes) within each path element, in lexical order. Leading dots are not
// special. No match: an empty list and OK. A malformed pattern (an unclosed
// bracket, a reversed range, a trailing backslash) is an error wrapping
// ErrBadPattern. Unreadable directories simply yield no matches.
Result<std::vector<fs::path>> GlobTranscripts(std::string_view pattern);
// An alternative location for a missing transcript path. Linux has none:
// `path` comes back unchanged with false.
std::pair<fs::path, bool> ResolveTranscriptPathPolling(const fs::path& path);

}  // namespace tolvin::osfs
