/*
 * Works on slash-separated paths as text, apart from Abs, which may ask for the working directory,
 * and RealPath, which has the file system resolve links. Clean gives the normal form that Rel
 * compares element by element, and Within reads containment from Rel's answer. Since neither sees
 * links, a caller that must confine a path resolves both sides first.
 */
#include "platform/filepath/filepath.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tolvin::filepath {

// Traced: "a/../../b" writes a, backs it out, then keeps the second ".." and moves dotdot to 2,
// giving "../b"; "/../a" has nothing to back out and gives "/a".
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // Where ".." may no longer back up.
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // Reading path[r + 1] in the test was in range because a final "." is taken by the branch
      // before.
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        // Drop the separator before the removed element, except the root's.
        if (out.size() > dotdot && out.back() == '/') out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(e);
  }
  if (joined.empty()) return joined;
  return Clean(joined);
}

std::string Dir(std::string_view path) {
  size_t i = path.rfind('/');
  // The slash is kept, so "/a" gives "/" and "/" gives itself; a walk up the parents can stop when
  // nothing changes.
  std::string_view dir = i == std::string_view::npos ? std::string_view() : path.substr(0, i + 1);
  return Clean(dir);
}

// The result is a view into path or a literal, so path's storage must outlive it; "/a/b/" gives
// "b".
std::string_view Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 0 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t i = path.rfind('/');
  if (i != std::string_view::npos) path.remove_prefix(i + 1);
  return path;
}

std::optional<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (targ == base) return std::string(".");
  if (base == ".") base.clear();
  if (targ == ".") targ.clear();
  const bool base_slashed = !base.empty() && base[0] == '/';
  const bool targ_slashed = !targ.empty() && targ[0] == '/';
  if (base_slashed != targ_slashed) return std::nullopt;
  // Position base[b0:bi] and targ[t0:ti] at the first differing elements.
  const size_t bl = base.size();
  const size_t tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    // Whole elements are compared, so "/a/bc" does not count as under "/a/b": the result is
    // "../bc".
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) {
      break;
    }
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
    if (b0 >= bl && t0 >= tl) break;  // Only reachable when both are exhausted.
  }
  // Text alone cannot tell which directory a ".." left in base would have to be climbed back into.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 != bl) {
    // Base elements left: go up before going down.
    std::string out = "..";
    // One ".." for the first element left and one per slash: from "/a/b/c" to "/a/d", "b/c" is
    // left, giving "../../d".
    for (size_t k = b0; k < bl; ++k) {
      if (base[k] == '/') out.append("/..");
    }
    if (t0 != tl) {
      out.push_back('/');
      out.append(targ, t0, std::string::npos);
    }
    return out;
  }
  return targ.substr(t0);
}

bool Within(std::string_view root, std::string_view path) {
  std::optional<std::string> rel = Rel(root, path);
  if (!rel) return false;
  if (*rel == ".") return true;
  // A name such as "..data" is inside; only ".." as a whole element leaves.
  if (*rel == ".." || rel->starts_with("../")) return false;
  return true;
}

std::optional<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return Join(buf, path);
}

std::optional<std::string> RealPath(std::string_view path, int* err) {
  std::string p(path);
  char buf[PATH_MAX];
  // c_str would end at the NUL, and a shorter path than the one given would be resolved.
  if (p.find('\0') != std::string::npos) {
    if (err) *err = EINVAL;
    return std::nullopt;
  }
  if (::realpath(p.c_str(), buf) == nullptr) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return std::string(buf);
}

}  // namespace tolvin::filepath
