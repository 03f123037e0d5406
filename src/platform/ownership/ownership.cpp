#include "platform/ownership/ownership.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "platform/osfs/osfs.h"
#include "platform/rootwalk/rootwalk.h"

namespace tolvin::ownership {
namespace {

using osfs::UniqueFd;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A handle on the entry itself: a link is not followed, a pipe or device is
// not opened for I/O (no blocking, no side effects of an open).
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

Status Fail(const std::string& rel, const Status& cause) {
  return Errorf("repair ownership of {}: {}", Quote(rel), cause);
}

Status Fail(const std::string& rel, std::string_view what) {
  return Status(fmt::format("repair ownership of {}: {}", Quote(rel), what));
}

Status Changed(const std::string& rel) {
  return Fail(rel, "entry changed identity between stat and repair (dev/ino mismatch) — refusing");
}

Status Shared(const std::string& rel, nlink_t links) {
  return Fail(rel, fmt::format("refusing to chown a shared inode (nlink={}) — possible hard-link "
                               "attack on a root-owned file",
                               links));
}

// What root can have left in a user's tree is root's; anything of a third
// account was put there by that account, and handing it over would give
// the user another user's file (or the other user a say in this tree).
Status Foreign(const std::string& rel, uid_t owner) {
  return Fail(rel, fmt::format("belongs to uid {}, neither root nor the user — refusing to hand "
                               "another account's file over",
                               owner));
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

std::string JoinRel(const std::string& rel, const std::string& name) {
  return rel == "." ? name : rel + "/" + name;
}

class Walk {
 public:
  Walk(uid_t uid, gid_t gid, dev_t dev) : uid_(uid), gid_(gid), dev_(dev) {}

  // Repairs the entry `fd` holds (already verified as `st`) and, for a
  // directory, everything below it.
  Status Entry(int fd, const struct stat& st, const std::string& rel, int depth) {
    if (st.st_uid != uid_ || st.st_gid != gid_) {
      if (S_ISREG(st.st_mode) && st.st_nlink >= 2) return Shared(rel, st.st_nlink);
      if (::fchownat(fd, "", uid_, gid_, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        return Fail(rel, ErrnoStatus(errno));
      }
    }
    if (!S_ISDIR(st.st_mode)) return OkStatus();
    if (depth >= kMaxDepth) {
      return Fail(rel, fmt::format("deeper than {} directory levels — refusing", kMaxDepth));
    }
    TOLVIN_ASSIGN_OR_RETURN(std::vector<std::string> names, Names(fd, rel));
    for (const std::string& name : names) {
      TOLVIN_RETURN_IF_ERROR(Child(fd, name, JoinRel(rel, name), depth + 1));
    }
    return OkStatus();
  }

 private:
  // The names in the directory `fd`, read through a descriptor of its own so
  // that `fd` keeps its position and stays open for the openat calls.
  static Result<std::vector<std::string>> Names(int fd, const std::string& rel) {
    const int own = ::openat(fd, ".", kDirFlags);
    if (own < 0) return Fail(rel, ErrnoStatus(errno));
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
      const int err = errno;
      ::close(own);
      return Fail(rel, ErrnoStatus(err));
    }
    std::vector<std::string> names;
    errno = 0;
    while (const struct dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return Fail(rel, ErrnoStatus(err));
    return names;
  }

  Status Child(int parent, const std::string& name, const std::string& rel, int depth) {
    struct stat before {};
    if (::fstatat(parent, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return OkStatus();  // Gone since the listing.
      return Fail(rel, ErrnoStatus(errno));
    }
    // A mount point: what lies there is another file system's, not the
    // user's tree.
    if (before.st_dev != dev_) return OkStatus();
    const bool dir = S_ISDIR(before.st_mode);
    if (!dir && before.st_uid == uid_ && before.st_gid == gid_) return OkStatus();
    if (before.st_uid != 0 && before.st_uid != uid_) return Foreign(rel, before.st_uid);
    if (S_ISREG(before.st_mode) && before.st_nlink >= 2) return Shared(rel, before.st_nlink);

    UniqueFd fd(::openat(parent, name.c_str(), dir ? kDirFlags : kPathFlags));
    if (!fd.valid()) {
      const int err = errno;
      if (err == ENOENT) return OkStatus();
      // The directory became a link or something else since the look.
      if (dir && (err == ELOOP || err == ENOTDIR)) return Changed(rel);
      return Fail(rel, Errorf("open for identity re-check: {}", ErrnoStatus(err)));
    }
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) {
      return Fail(rel, Errorf("fstat for identity re-check: {}", ErrnoStatus(errno)));
    }
    if (!SameEntry(before, now)) return Changed(rel);
    return Entry(fd.get(), now, rel, depth);
  }

  const uid_t uid_;
  const gid_t gid_;
  const dev_t dev_;
};

}  // namespace

Status Repair(const std::filesystem::path& root, uid_t uid, gid_t gid) {
  if (root.empty()) return OkStatus();
  const std::string where = root.string();
  if (!root.is_absolute()) return Fail(where, "not an absolute path — refusing");
  // Decided before anything changes owner: the directories above are
  // reached without following a link that root does not own, so a user's
  // link in the path cannot make the tree one of root's.
  Result<rootwalk::Parent> parent = rootwalk::OpenParent(where);
  if (!parent.ok()) {
    if (parent.status().Is(ENOENT)) return OkStatus();
    return Fail(where, parent.status());
  }
  UniqueFd fd(::openat(parent->dir.get(), parent->name.c_str(), kDirFlags));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ENOENT) return OkStatus();
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) &&
        ::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return Fail(where, "is a symbolic link — refusing to follow it");
      if (!S_ISDIR(st.st_mode)) return Fail(where, "not a directory — refusing");
    }
    return Fail(where, ErrnoStatus(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(where, ErrnoStatus(errno));
  if (st.st_uid != uid) {
    if (st.st_uid != 0) return Foreign(where, st.st_uid);
    // Root's tree is the user's to have only where it stands in a directory
    // of the user's: there root made it for the user.
    struct stat above {};
    if (::fstat(parent->dir.get(), &above) != 0) return Fail(where, ErrnoStatus(errno));
    if (above.st_uid != uid) {
      return Fail(where, fmt::format("is root's, in a directory of uid {}, not of the user — "
                                     "refusing to hand over a tree root did not make for the user",
                                     above.st_uid));
    }
  }
  Walk walk(uid, gid, st.st_dev);
  return walk.Entry(fd.get(), st, ".", 0);
}

}  // namespace tolvin::ownership
