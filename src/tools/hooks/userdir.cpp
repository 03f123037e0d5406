#include "tools/hooks/userdir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

namespace tolvin::hooks {
namespace {

namespace fs = std::filesystem;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int OpenAt(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The directory `name` in `dir`: created when missing; a link followed only
// when root owns it.
Result<osfs::UniqueFd> Descend(int dir, const std::string& name, const fs::path& where,
                               const std::string& file) {
  osfs::UniqueFd fd(OpenAt(dir, name.c_str(), kDirFlags | O_NOFOLLOW));
  if (!fd.valid() && errno == ENOENT) {
    if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) {
      return Errorf("hooks: ensure {}: {}", where.string(), osfs::PathError("mkdir", where, errno));
    }
    fd.reset(OpenAt(dir, name.c_str(), kDirFlags | O_NOFOLLOW));
  }
  if (fd.valid()) return fd;
  int err = errno;
  struct stat st {};
  if ((err == ELOOP || err == ENOTDIR) &&
      ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    if (st.st_uid != 0) {
      return Errorf("hooks: refusing to write {}: {} is a symbolic link owned by uid {}, not root",
                    file, where.string(), st.st_uid);
    }
    fd.reset(OpenAt(dir, name.c_str(), kDirFlags));
    if (fd.valid()) return fd;
    err = errno;
  }
  return Errorf("hooks: ensure {}: {}", where.string(), osfs::PathError("open", where, err));
}

}  // namespace

std::string HeldDir::Through(std::string_view name) const {
  return fmt::format("/proc/self/fd/{}/{}", fd_.get(), name);
}

bool ActsAsRoot() { return ::geteuid() == 0; }

Result<std::optional<HeldDir>> HoldDirBelowHome(const std::string& file,
                                                const std::optional<std::string>& home) {
  if (!ActsAsRoot() || !home || home->empty()) return std::optional<HeldDir>();
  fs::path base = osfs::Clean(*home);
  const fs::path dir = osfs::Dir(file);
  if (!base.is_absolute() || !dir.is_absolute()) return std::optional<HeldDir>();
  auto below = [&dir](const fs::path& top) {
    const fs::path rel = dir.lexically_relative(top);
    return rel.empty() || *rel.begin() == ".." ? std::optional<fs::path>() : rel;
  };
  std::optional<fs::path> rel = below(base);
  // A link's target comes as a real path; the home may be reached through
  // links of the administrator's (/home -> /data/home).
  if (!rel) {
    std::error_code ec;
    const fs::path real = fs::canonical(base, ec);
    if (!ec && (rel = below(real))) base = real;
  }
  if (!rel) return std::optional<HeldDir>();
  // The home itself is where the user database (or HOME) says it is.
  osfs::UniqueFd fd(OpenAt(AT_FDCWD, base.c_str(), kDirFlags));
  if (!fd.valid() && errno == ENOENT) {
    // Made as every missing directory of a user file is.
    if (Status s = osfs::MkdirPrivate(base); !s.ok()) {
      return Errorf("hooks: ensure {}: {}", base.string(), s);
    }
    fd.reset(OpenAt(AT_FDCWD, base.c_str(), kDirFlags));
  }
  if (!fd.valid()) {
    return Errorf("hooks: ensure {}: {}", base.string(), osfs::PathError("open", base, errno));
  }
  fs::path where = base;
  for (const fs::path& part : *rel) {
    if (part == ".") continue;
    where /= part;
    TOLVIN_ASSIGN_OR_RETURN(fd, Descend(fd.get(), part.string(), where, file));
  }
  return std::optional<HeldDir>(HeldDir(std::move(fd)));
}

Status CheckReplaceable(const std::string& path, const struct stat& st) {
  if ((st.st_mode & S_IWUSR) != 0 && st.st_uid == ::geteuid()) return OkStatus();
  std::string owner = fmt::format("uid {}", st.st_uid);
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr) {
    owner = fmt::format("{} (uid {})", found->pw_name, st.st_uid);
  }
  return Errorf(
      "hooks: refusing to replace {}: mode {:04o}, owner {} \u2014 it is read-only or not this "
      "user's; make it writable by its user, or remove it, and run the install again",
      path, st.st_mode & 07777, owner);
}

}  // namespace tolvin::hooks
