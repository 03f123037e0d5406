#include "platform/confinedread/confinedread.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/confined/confined.h"
#include "platform/filepath/filepath.h"

namespace tolvin::confinedread {
namespace {

PathRead Skip(std::string_view named, std::string_view reason) {
  PathRead r;
  r.path = std::string(named);
  r.skip_reason = std::string(reason);
  return r;
}

std::string TooLarge(uint64_t size) { return fmt::format("{}{}", kFileTooLargePrefix, size); }

uint64_t CapBytes(int64_t cap) { return cap < 0 ? 0 : static_cast<uint64_t>(cap); }

bool IsText(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && ValidUTF8(bytes);
}

// Whether a missing `path` would lie inside `root`: its nearest existing
// ancestor, links resolved, is within the root's real path.
bool NotFoundWithinRoot(const std::string& path, const std::string& root) {
  std::string real_root = filepath::RealPath(root).value_or(root);
  std::string cur = path;
  while (true) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) == 0) break;
    if (errno != ENOENT) return false;
    std::string parent = filepath::Dir(cur);
    if (parent == cur) return false;
    cur = std::move(parent);
  }
  std::optional<std::string> real = filepath::RealPath(cur);
  return real && filepath::Within(real_root, *real);
}

// Reads the open file: a regular file of at most `cap` bytes of text.
PathRead ReadOpen(std::string_view named, int fd, int64_t cap) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Skip(named, kUnreadable);
  const uint64_t limit = CapBytes(cap);
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > limit) {
    return Skip(named, TooLarge(static_cast<uint64_t>(st.st_size)));
  }
  std::string content;
  // One more byte than the size says, so a file that grew shows it.
  content.reserve(static_cast<size_t>(st.st_size) + 1);
  if (!confined::ReadUpTo(fd, static_cast<size_t>(limit) + 1, &content).ok()) {
    return Skip(named, kUnreadable);
  }
  if (content.size() > limit) return Skip(named, TooLarge(content.size()));
  if (!IsText(content)) return Skip(named, kBinaryOrNonUTF8);
  PathRead r;
  r.path = std::string(named);
  r.content = std::move(content);
  return r;
}

}  // namespace

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::string();
  }
  return found->pw_dir;
}

std::string Resolve(std::string_view path, std::string_view base) {
  std::string p(path);
  if (path.starts_with("~/")) {
    std::string home = HomeDir();
    if (!home.empty()) p = filepath::Join(home, path.substr(2));
  }
  if (!filepath::IsAbs(p) && !base.empty()) p = filepath::Join(base, p);
  return filepath::Clean(p);
}

PathRead ReadBeneath(std::string_view named, const std::string& resolved, const std::string& root,
                     int64_t cap) {
  if (root.empty()) return Skip(named, kPathOutOfTree);
  int err = 0;
  std::optional<std::string> real = filepath::RealPath(resolved, &err);
  if (!real) {
    if (err != ENOENT) return Skip(named, kUnreadable);
    return Skip(named, NotFoundWithinRoot(resolved, root) ? kNotFound : kPathOutOfTree);
  }
  std::string real_root = filepath::RealPath(root).value_or(root);
  // The relative name decides containment and is what the open below uses.
  std::optional<std::string> rel = filepath::Rel(real_root, *real);
  if (!rel || *rel == ".." || rel->starts_with("../")) return Skip(named, kPathOutOfTree);
  // The check above was on names; the open below is what holds: resolved by
  // the kernel beneath the root, so a link swapped in since cannot escape.
  tolvin::Result<confined::Root> dir = confined::Root::Open(real_root);
  if (!dir.ok()) return Skip(named, kUnreadable);
  tolvin::Result<confined::UniqueFd> file = dir->OpenFile(*rel);
  if (!file.ok()) return Skip(named, kUnreadable);
  return ReadOpen(named, file->get(), cap);
}

PathRead Read(std::string_view path, std::string_view base, int64_t cap) {
  return ReadBeneath(path, Resolve(path, base), std::string(base), cap);
}

Classified ClassifyBytes(std::string bytes, int64_t cap) {
  Classified out;
  if (bytes.empty()) return out;
  if (bytes.size() > CapBytes(cap)) {
    out.skip_reason = TooLarge(bytes.size());
    return out;
  }
  if (!IsText(bytes)) {
    out.skip_reason = kBinaryOrNonUTF8;
    return out;
  }
  out.content = std::move(bytes);
  return out;
}

}  // namespace tolvin::confinedread
