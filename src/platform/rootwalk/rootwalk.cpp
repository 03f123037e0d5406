#include "platform/rootwalk/rootwalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/filepath/filepath.h"

namespace tolvin::rootwalk {
namespace {

// A handle that reaches beneath a directory without reading it: no read
// permission is needed, nothing is opened for I/O.
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int RetryOpenAt(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string JoinShown(const std::string& where, std::string_view name) {
  if (where.empty()) return std::string(name);
  if (where.back() == '/') return where + std::string(name);
  return where + "/" + std::string(name);
}

Status Untrusted(const std::string& where, uid_t owner) {
  if (::geteuid() == 0) {
    return Errorf("{} is a symbolic link owned by uid {}, not by root — refusing to follow it",
                  where, owner);
  }
  return Errorf(
      "{} is a symbolic link owned by uid {}, not by root or the caller (uid {}) — refusing to "
      "follow it",
      where, owner, ::geteuid());
}

// The elements of `path` in walking order, "." and empty ones left out.
std::vector<std::string> Elements(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = slash + 1;
  }
  return out;
}

// One walk: the links it has followed so far count against kMaxLinks.
class Walker {
 public:
  // The directory reached from `start` (shown as `where`) through
  // `elements`, every one a directory.
  Result<UniqueFd> Dirs(UniqueFd start, std::string where, std::vector<std::string> elements) {
    // Pending elements, the next one last.
    std::vector<std::string> todo(elements.rbegin(), elements.rend());
    UniqueFd cur = std::move(start);
    while (!todo.empty()) {
      const std::string name = std::move(todo.back());
      todo.pop_back();
      const std::string next = name == ".." ? osfs::Dir(where).string() : JoinShown(where, name);
      UniqueFd fd(RetryOpenAt(cur.get(), name.c_str(), kStepFlags));
      if (fd.valid()) {
        cur = std::move(fd);
        where = next;
        continue;
      }
      const int err = errno;
      TOLVIN_ASSIGN_OR_RETURN(std::string target, TrustedLink(cur.get(), name, next, err));
      // The target stands in for the link: its elements come next.
      std::vector<std::string> parts = Elements(target);
      todo.insert(todo.end(), parts.rbegin(), parts.rend());
      if (!target.empty() && target.front() == '/') {
        TOLVIN_ASSIGN_OR_RETURN(cur, OpenStart("/"));
        where = "/";
      }
    }
    return cur;
  }

  // The target of the link `name` in `dir` (shown as `where`), which an
  // open failed on with `err`, when it is a link that may be followed. The
  // owner is checked and the target read on one handle of the link itself,
  // so a link swapped in between cannot lend its target to the check.
  Result<std::string> TrustedLink(int dir, const std::string& name, const std::string& where,
                                  int err) {
    if (err != ELOOP && err != ENOTDIR) return osfs::PathError("open", where, err);
    UniqueFd link(RetryOpenAt(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!link.valid() || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return osfs::PathError("open", where, err);
    }
    if (!Trusted(st.st_uid)) return Untrusted(where, st.st_uid);
    if (++links_ > kMaxLinks) return osfs::PathError("open", where, ELOOP);
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(link.get(), "", target.data(), target.size());
    if (n < 0) return osfs::PathError("readlink", where, errno);
    if (n == 0 || static_cast<std::size_t>(n) >= target.size()) {
      return osfs::PathError("readlink", where, EINVAL);
    }
    target.resize(static_cast<std::size_t>(n));
    return target;
  }

  static Result<UniqueFd> OpenStart(const char* dir) {
    UniqueFd fd(RetryOpenAt(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return osfs::PathError("open", dir, errno);
    return fd;
  }

 private:
  int links_ = 0;
};

// A path as a walk takes it: where it starts and its elements.
struct Steps {
  UniqueFd start;
  std::string where;  // How the start is shown.
  std::vector<std::string> elements;
};

Result<Steps> StepsOf(const std::string& path) {
  const std::string clean = filepath::Clean(path);
  const bool absolute = !clean.empty() && clean.front() == '/';
  TOLVIN_ASSIGN_OR_RETURN(UniqueFd start, Walker::OpenStart(absolute ? "/" : "."));
  return Steps{
      .start = std::move(start), .where = absolute ? "/" : "", .elements = Elements(clean)};
}

// The directory holding the last of `steps`' elements, and that element.
Result<Parent> ParentIn(Walker& walker, Steps steps, const std::string& path) {
  if (steps.elements.empty() || steps.elements.back() == "..") {
    return Errorf("{} names no file: {}", path, ErrnoStatus(EINVAL));
  }
  std::string name = std::move(steps.elements.back());
  steps.elements.pop_back();
  TOLVIN_ASSIGN_OR_RETURN(UniqueFd dir, walker.Dirs(std::move(steps.start), std::move(steps.where),
                                                    std::move(steps.elements)));
  return Parent{.dir = std::move(dir), .name = std::move(name)};
}

Result<UniqueFd> OpenIn(Walker& walker, Steps steps, const std::string& path, int flags,
                        mode_t mode) {
  TOLVIN_ASSIGN_OR_RETURN(Parent parent, ParentIn(walker, std::move(steps), path));
  const int open_flags = flags | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(RetryOpenAt(parent.dir.get(), parent.name.c_str(), open_flags, mode));
  if (fd.valid()) return fd;
  const int err = errno;
  // With O_CREAT | O_EXCL nothing at the path is ever used, a link included.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    return osfs::PathError("open", path, err);
  }
  // O_PATH | O_NOFOLLOW opens a link itself; every other open fails on it.
  TOLVIN_ASSIGN_OR_RETURN(std::string target,
                          walker.TrustedLink(parent.dir.get(), parent.name, path, err));
  Steps next{.start = {}, .where = {}, .elements = Elements(target)};
  if (target.front() == '/') {
    TOLVIN_ASSIGN_OR_RETURN(next.start, Walker::OpenStart("/"));
    next.where = "/";
  } else {
    // A relative target is read from the link's own directory, as held.
    next.start = std::move(parent.dir);
    next.where = osfs::Dir(path).string();
  }
  return OpenIn(walker, std::move(next), path, flags, mode);
}

}  // namespace

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

Result<UniqueFd> OpenDir(const std::string& path) {
  TOLVIN_ASSIGN_OR_RETURN(Steps steps, StepsOf(path));
  Walker walker;
  return walker.Dirs(std::move(steps.start), std::move(steps.where), std::move(steps.elements));
}

Result<Parent> OpenParent(const std::string& path) {
  TOLVIN_ASSIGN_OR_RETURN(Steps steps, StepsOf(path));
  Walker walker;
  return ParentIn(walker, std::move(steps), path);
}

Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode) {
  TOLVIN_ASSIGN_OR_RETURN(Steps steps, StepsOf(path));
  Walker walker;
  return OpenIn(walker, std::move(steps), path, flags, mode);
}

Result<std::string> ReadRegular(const std::string& path, std::size_t max) {
  TOLVIN_ASSIGN_OR_RETURN(UniqueFd fd, Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return osfs::PathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) {
    return Errorf("{} (mode {}): {}", path, osfs::TypeText(st.st_mode), osfs::ErrNotRegular);
  }
  const auto too_large = [&] {
    return Errorf("{} is larger than {} bytes: {}", path, max, osfs::ErrTooLarge);
  };
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max) return too_large();
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osfs::PathError("read", path, errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > max) return too_large();
  }
  return data;
}

std::string Through(int fd, std::string_view name) {
  if (name.empty()) return fmt::format("/proc/self/fd/{}", fd);
  return fmt::format("/proc/self/fd/{}/{}", fd, name);
}

}  // namespace tolvin::rootwalk
