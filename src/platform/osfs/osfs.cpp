#include "platform/osfs/osfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/format.h"
#include "platform/filepath/filepath.h"

namespace tolvin::osfs {
namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kManagedDirMode = 0755;
constexpr mode_t kManagedFileMode = 0644;

int RetryOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads `fd` to its end.
Result<std::string> ReadAllFd(int fd, const fs::path& path) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status NotRegular(const fs::path& path, mode_t mode) {
  return Errorf("{} (mode {}): {}", path.string(), TypeText(mode), ErrNotRegular);
}

// Creates `path` and its missing parents with `mode`, as mkdir -p does. An
// existing directory is success; an existing non-directory is ENOTDIR.
Status MkdirAll(const fs::path& dir, mode_t mode) {
  const fs::path path = Clean(dir);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return OkStatus();
    return PathError("mkdir", path, ENOTDIR);
  }
  const fs::path parent = Dir(path);
  if (parent != path) TOLVIN_RETURN_IF_ERROR(MkdirAll(parent, mode));
  if (::mkdir(path.c_str(), mode) != 0) {
    const int e = errno;
    // Lost a race with another creator.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return OkStatus();
    return PathError("mkdir", path, e);
  }
  return OkStatus();
}

// Checks one level of a managed directory tree.
Status CheckManagedLevel(const fs::path& level, bool leaf) {
  struct stat st {};
  if (::stat(level.c_str(), &st) != 0) {
    return Errorf("osfs: stat {}: {}", level.string(), PathError("stat", level, errno));
  }
  const mode_t perm = st.st_mode & 0777;
  if ((perm & 0001) == 0) {
    return Errorf(
        "osfs: managed policy ancestor {} has mode {}, not traversable by other users (needs "
        "o+x) — every user's tool must reach the machine-wide policy file; fix the directory's "
        "permissions",
        level.string(), FormatOctal(perm));
  }
  if (leaf && (perm & 0004) == 0) {
    return Errorf(
        "osfs: managed policy directory {} has mode {}, not readable by other users (needs "
        "o+r) — Copilot enumerates policy.d/*.json, which requires listing the directory; fix "
        "the directory's permissions",
        level.string(), FormatOctal(perm));
  }
  if ((perm & 0022) != 0) {
    return Errorf(
        "osfs: managed policy ancestor {} has mode {}, is group/other-writable — a "
        "machine-wide managed policy directory must be admin-owned and not "
        "end-user-modifiable; fix the directory's permissions",
        level.string(), FormatOctal(perm));
  }
  if (st.st_uid != kManagedOwnerUid) {
    return Errorf(
        "osfs: managed policy ancestor {} is owned by uid {}, not {} (root) — a machine-wide "
        "managed policy directory must be admin-owned so a non-root owner cannot replace the "
        "policy file; fix the directory's ownership",
        level.string(), st.st_uid, kManagedOwnerUid);
  }
  return OkStatus();
}

bool HasMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

// Checks the pattern syntax fnmatch(3) would silently accept: an unclosed
// bracket (fnmatch matches it as a literal '['), a reversed range, a trailing
// backslash.
bool ValidPattern(std::string_view p) {
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      if (++i >= p.size()) return false;
      continue;
    }
    if (c != '[') continue;
    size_t j = i + 1;
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) ++j;
    bool first = true;
    bool closed = false;
    while (j < p.size()) {
      if (p[j] == ']' && !first) {
        closed = true;
        break;
      }
      if (p[j] == '/') return false;  // A class never spans elements.
      first = false;
      // One character, possibly escaped, possibly a range lo-hi.
      unsigned char lo;
      if (p[j] == '\\') {
        if (++j >= p.size()) return false;
      } else if (p[j] == '[' && j + 1 < p.size() &&
                 (p[j + 1] == ':' || p[j + 1] == '=' || p[j + 1] == '.')) {
        // [:alpha:] and friends: skip to the matching ":]".
        char kind = p[j + 1];
        size_t end = p.find(std::string{kind, ']'}, j + 2);
        if (end == std::string_view::npos) return false;
        j = end + 2;
        continue;
      }
      lo = static_cast<unsigned char>(p[j]);
      ++j;
      if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
        ++j;
        if (p[j] == '\\' && ++j >= p.size()) return false;
        if (static_cast<unsigned char>(p[j]) < lo) return false;
        ++j;
      }
    }
    if (!closed) return false;
    i = j;
  }
  return true;
}

// "dir" joined with "name", as the pattern spelled the directory.
fs::path JoinGlob(const fs::path& dir, const std::string& name) {
  if (dir == ".") return fs::path(name);
  return Clean(dir / name);
}

// Appends the entries of `dir` matching the single-element `pattern`.
Status GlobIn(const fs::path& dir, const std::string& pattern, std::vector<fs::path>& out) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return OkStatus();
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return OkStatus();
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    int r = ::fnmatch(pattern.c_str(), n.c_str(), 0);
    if (r == 0) {
      out.push_back(JoinGlob(dir, n));
    } else if (r != FNM_NOMATCH) {
      return ErrBadPattern;
    }
  }
  return OkStatus();
}

Status Glob(const std::string& pattern, std::vector<fs::path>& out) {
  if (!HasMeta(pattern)) {
    struct stat st {};
    if (::lstat(pattern.c_str(), &st) == 0) out.emplace_back(pattern);
    return OkStatus();
  }
  size_t slash = pattern.rfind('/');
  // The directory part without its trailing separator ("/" stays).
  std::string dir = slash == std::string::npos ? std::string(".")
                    : slash == 0               ? std::string("/")
                                               : pattern.substr(0, slash);
  std::string file = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!HasMeta(dir)) return GlobIn(dir, file, out);
  if (dir == pattern) return ErrBadPattern;  // Cannot recurse further.
  std::vector<fs::path> dirs;
  TOLVIN_RETURN_IF_ERROR(Glob(dir, dirs));
  for (const fs::path& d : dirs) TOLVIN_RETURN_IF_ERROR(GlobIn(d, file, out));
  return OkStatus();
}

}  // namespace

Status PathError(std::string_view op, const fs::path& path, int errnum) {
  return Errorf("{} {}: {}", op, path.string(), ErrnoStatus(errnum));
}

fs::path Clean(const fs::path& path) { return filepath::Clean(path.native()); }

fs::path Dir(const fs::path& path) { return filepath::Dir(path.native()); }

std::string TypeText(mode_t mode) { return ModeText(mode & S_IFMT); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  // close(2) releases the descriptor even when it reports an error, so the
  // error is of no use here; callers that care about it call close themselves.
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = fd;
}

Status Flock(int fd, bool wait) {
  const int op = LOCK_EX | (wait ? 0 : LOCK_NB);
  int r;
  do {
    r = ::flock(fd, op);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return OkStatus();
  if (errno == EWOULDBLOCK || errno == EAGAIN) return ErrLocked;
  return Errorf("flock: {}", ErrnoStatus(errno));
}

namespace {

// Calls `holder(line, at)` for each line of the kernel's lock table that
// names a Flock held (not waited for) on the file at `path`, `at` being where
// its device and inode stand, until it returns true; true when one did.
// False when the file or the table cannot be read.
template <typename Fn>
bool ScanFlockHolders(const fs::path& path, Fn holder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const UniqueFd fd(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // A holder's line: "1: FLOCK  ADVISORY  WRITE <pid> <maj>:<min>:<inode> 0 EOF";
  // a waiter's has "->" after the number.
  char needle[64];
  const int len = std::snprintf(needle, sizeof needle, " %02x:%02x:%lu ", ::major(st.st_dev),
                                ::minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
  if (len <= 0 || static_cast<std::size_t>(len) >= sizeof needle) return false;
  const std::string_view want(needle, static_cast<std::size_t>(len));
  std::string table;
  char buf[16 << 10];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    table.append(buf, static_cast<std::size_t>(n));
  }
  for (std::size_t at = 0; at < table.size();) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string_view line = std::string_view(table).substr(at, end - at);
    at = end + 1;
    const std::size_t match = line.find(want);
    if (line.find(" FLOCK ") == std::string_view::npos ||
        line.find("->") != std::string_view::npos || match == std::string_view::npos) {
      continue;
    }
    if (holder(line, match)) return true;
  }
  return false;
}

}  // namespace

// Any holder counts, one whose pid this namespace cannot name too.
bool FlockHeld(const fs::path& path) {
  return ScanFlockHolders(path, [](std::string_view, std::size_t) { return true; });
}

std::vector<pid_t> FlockHolders(const fs::path& path) {
  std::vector<pid_t> holders;
  ScanFlockHolders(path, [&holders](std::string_view line, std::size_t match) {
    // The pid is the word before the device and inode.
    std::size_t first = line.rfind(' ', match - 1);
    first = first == std::string_view::npos ? 0 : first + 1;
    pid_t pid = 0;
    for (const char c : line.substr(first, match - first)) {
      if (c < '0' || c > '9') {
        pid = 0;
        break;
      }
      pid = pid * 10 + (c - '0');
    }
    // A pid outside this process's namespace reads as 0 or -1.
    if (pid > 0) holders.push_back(pid);
    return false;
  });
  return holders;
}

Status Funlock(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_UN);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return OkStatus();
  return Errorf("flock: {}", ErrnoStatus(errno));
}

Result<std::vector<DirEntry>> ListDir(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return PathError("open", dir, errno);
  std::vector<DirEntry> out;
  const int dfd = ::dirfd(d);
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(d);
    if (ent == nullptr) {
      const int e = errno;
      ::closedir(d);
      if (e != 0) return PathError("readdirent", dir, e);
      break;
    }
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = ent->d_type == DT_DIR;
    if (ent->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(DirEntry{.name = std::string(name), .is_dir = is_dir});
  }
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<struct stat> Stat(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  return st;
}

Result<struct stat> Lstat(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return PathError("lstat", path, errno);
  return st;
}

Status RemoveIfPresent(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return OkStatus();
  return PathError("remove", path, errno);
}

std::uint32_t RandomTempNumber() { return ::arc4random(); }

Result<bool> Exists(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return PathError("lstat", path, errno);
}

ReadResult ReadOrAbsent(const fs::path& path) {
  UniqueFd fd(RetryOpen(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    return {.status = PathError("open", path, errno)};
  }
  Result<std::string> data = ReadAllFd(fd.get(), path);
  if (!data.ok()) return {.present = false, .status = data.status()};
  return {.data = std::move(data).value(), .present = true};
}

ReadResult ReadRegularOrAbsent(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return {.status = PathError("lstat", path, errno)};
  }
  if (!S_ISREG(st.st_mode)) return {.present = true, .status = NotRegular(path, st.st_mode)};
  // The path may change between the lstat and the open: refuse a link and
  // never block on a pipe put there meanwhile, and check again what was opened.
  UniqueFd fd(RetryOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return {.present = true, .status = NotRegular(path, S_IFLNK)};
    return {.present = true, .status = PathError("open", path, errno)};
  }
  if (::fstat(fd.get(), &st) != 0)
    return {.present = true, .status = PathError("stat", path, errno)};
  if (!S_ISREG(st.st_mode)) return {.present = true, .status = NotRegular(path, st.st_mode)};
  Result<std::string> data = ReadAllFd(fd.get(), path);
  if (!data.ok()) return {.present = true, .status = data.status()};
  return {.data = std::move(data).value(), .present = true};
}

namespace {

// O_NONBLOCK: a pipe or device at the path must not hang the open. The
// opened file's stat goes to `st` when given.
Result<UniqueFd> OpenRegularWith(const fs::path& path, int flags, struct stat* st = nullptr) {
  UniqueFd fd(RetryOpen(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
  if (!fd.valid()) {
    const int e = errno;
    struct stat lst {};
    // ELOOP also stands for a loop among the directories; only a link at the
    // path itself is "not a regular file".
    if (e == ELOOP && (flags & O_NOFOLLOW) != 0 && ::lstat(path.c_str(), &lst) == 0 &&
        S_ISLNK(lst.st_mode)) {
      return NotRegular(path, lst.st_mode);
    }
    return PathError("open", path, e);
  }
  struct stat own {};
  if (st == nullptr) st = &own;
  if (::fstat(fd.get(), st) != 0) return PathError("stat", path, errno);
  if (!S_ISREG(st->st_mode)) return NotRegular(path, st->st_mode);
  return fd;
}

}  // namespace

ReadResult ReadRegularCapped(const fs::path& path, std::size_t max, bool follow_links) {
  struct stat st {};
  Result<UniqueFd> fd = OpenRegularWith(path, O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW), &st);
  if (!fd.ok()) {
    if (fd.status().Is(ENOENT)) return {};
    return {.present = true, .status = fd.status()};
  }
  const auto too_large = [&] {
    return ReadResult{
        .present = true,
        .status = Errorf("{} is larger than {} bytes: {}", path.string(), max, ErrTooLarge)};
  };
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max) return too_large();
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {.present = true, .status = PathError("read", path, errno)};
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > max) return too_large();
  }
  return {.data = std::move(data), .present = true};
}

Result<UniqueFd> OpenRegularNonBlocking(const fs::path& path) { return OpenRegularWith(path, 0); }

Status MkdirPrivate(const fs::path& path) { return MkdirAll(path, kPrivateDirMode); }

Status EnsurePrivateDir(const fs::path& path) {
  if (Status s = MkdirPrivate(path); !s.ok()) {
    return Errorf("osfs: create {}: {}", path.string(), s);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Errorf("osfs: stat {}: {}", path.string(), PathError("stat", path, errno));
  }
  const mode_t perm = st.st_mode & 0777;
  if ((perm & 0077) != 0) {
    return Errorf("osfs: {} has mode {}, must be {} (no group/other access)", path.string(),
                  FormatOctal(perm), FormatOctal(kPrivateDirMode));
  }
  return OkStatus();
}

Status MkdirManaged(const fs::path& path) {
  const fs::path leaf = Clean(path);
  std::vector<fs::path> created;  // Leaf first.
  for (fs::path level = leaf;;) {
    Result<bool> exists = Exists(level);
    if (!exists.ok()) return Errorf("osfs: stat {}: {}", level.string(), exists.status());
    if (*exists) break;
    created.push_back(level);
    fs::path parent = Dir(level);
    if (parent == level) break;
    level = parent;
  }
  if (Status s = MkdirAll(path, kManagedDirMode); !s.ok()) {
    return Errorf("osfs: create {}: {}", path.string(), s);
  }
  for (const fs::path& level : created) {
    if (::chmod(level.c_str(), kManagedDirMode) != 0) {
      return Errorf("osfs: chmod {}: {}", level.string(), PathError("chmod", level, errno));
    }
  }
  // The leaf; then, while the level just tested was created here, its parent.
  // That covers every created level and the first pre-existing ancestor.
  fs::path level = leaf;
  for (size_t i = 0;; ++i) {
    TOLVIN_RETURN_IF_ERROR(CheckManagedLevel(level, i == 0));
    const bool was_created = i < created.size();
    fs::path parent = Dir(level);
    if (!was_created || parent == level) break;
    level = parent;
  }
  return OkStatus();
}

Result<bool> ManagedFileOK(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return Errorf("osfs: lstat {}: {}", path.string(), PathError("lstat", path, errno));
  }
  // A directory or pipe is not the managed form of a file, whatever its mode.
  return S_ISREG(st.st_mode) && (st.st_mode & 0777) == kManagedFileMode &&
         st.st_uid == kManagedOwnerUid;
}

fs::path ResolveThrough(const fs::path& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    fs::path out = Clean(real);
    std::free(real);
    return out;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  Result<std::string> target = Readlink(path);
  if (!target.ok()) return path;
  if (!target->empty() && (*target)[0] == '/') return fs::path(*target);
  return Clean(Dir(path) / *target);
}

Result<std::string> Readlink(const fs::path& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return PathError("readlink", path, errno);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

Result<UniqueFd> OpenTranscript(const fs::path& path) {
  // A transcript path arrives in a hook payload. Followed through a link it
  // would let the daemon read, and ship, any file it can open.
  return OpenRegularWith(path, O_NOFOLLOW);
}

Result<bool> TranscriptExists(const fs::path& path) { return Exists(path); }

Result<std::vector<fs::path>> GlobTranscripts(std::string_view pattern) {
  const std::string p(pattern);
  if (!ValidPattern(p)) return Errorf("osfs: glob {}: {}", Quote(p), ErrBadPattern);
  std::vector<fs::path> out;
  if (Status s = Glob(p, out); !s.ok()) {
    return Errorf("osfs: glob {}: {}", Quote(p), ErrBadPattern);
  }
  std::sort(out.begin(), out.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

std::pair<fs::path, bool> ResolveTranscriptPathPolling(const fs::path& path) {
  return {path, false};
}

}  // namespace tolvin::osfs
