// Pieces of the stamp that tests exercise on their own. Not for other modules.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tolvin::gitmeta::internal {

// Limits of the reader.
inline constexpr int kMaxDotGitLevels = 256;
inline constexpr size_t kMaxFileBytes = 4096;
inline constexpr int kMaxRefDepth = 8;
inline constexpr int kMaxPackedProbes = 64;

// A ref name git itself would accept, as far as the stamp relies on it.
bool ValidRefName(std::string_view name);

// Exactly 40 or 64 characters, each 0-9 or a-f.
bool ValidSHA(std::string_view s);

// The `worktree` value of the [core] section of a git config text, or empty.
std::string ParseCoreWorktree(std::string_view config);

// The object name recorded for `name` in the packed-refs file open as `fd`
// with `size` bytes, or empty. Reads by position; the header must declare
// "sorted".
std::string SearchPacked(int fd, off_t size, std::string_view name);

}  // namespace tolvin::gitmeta::internal
