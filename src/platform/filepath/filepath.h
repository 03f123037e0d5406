// Lexical operations on slash-separated paths. Nothing here touches the disk
// except Abs, which asks for the working directory, and RealPath. Every other module that
// compares, joins or relativises paths goes through these, so that the same
// path is spelled the same way everywhere.
//
// Semantics match the classic Unix rules most path code in the wild assumes:
//   Clean("a//b/./../c") == "a/c", Clean("") == ".", Clean("/..") == "/"
//   Join("a", "", "b") == "a/b", Join() == ""
//   Rel("/a", "/a/b/c") == "b/c", Rel("/a/b", "/a/c") == "../c",
//   Rel("/a", "b") fails (one absolute, one not).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin::filepath {

// The shortest equivalent path: repeated slashes, "." elements and ".."
// elements after a real element are removed; ".." at the root of an absolute
// path is dropped. An empty path gives ".".
std::string Clean(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when all are empty.
std::string Join(std::initializer_list<std::string_view> elems);
inline std::string Join(std::string_view a, std::string_view b) { return Join({a, b}); }

inline bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

// All but the last element, cleaned: Dir("/a/b") == "/a", Dir("a") == ".",
// Dir("/") == "/".
std::string Dir(std::string_view path);

// The last element, trailing slashes ignored: Base("/a/b/") == "b",
// Base("") == ".", Base("///") == "/".
std::string_view Base(std::string_view path);

// A relative path that, joined to `base`, is lexically `target`. Fails
// (nullopt) when exactly one of the two is absolute, or when `base` holds a
// ".." element that `target` does not share.
std::optional<std::string> Rel(std::string_view base, std::string_view target);

// True when `path` lies at or beneath `root` lexically: their relative path
// forms, and is neither ".." nor begins "../". A child named "..x" is inside.
bool Within(std::string_view root, std::string_view path);

// The absolute, cleaned form of `path`, relative paths taken against the
// working directory; nullopt when the working directory is unknown.
std::optional<std::string> Abs(std::string_view path);

// `path` with every symbolic link resolved (realpath(3)); nullopt on failure,
// with the errno in `*err` when given (ENOENT: something does not exist).
std::optional<std::string> RealPath(std::string_view path, int* err = nullptr);

}  // namespace tolvin::filepath
