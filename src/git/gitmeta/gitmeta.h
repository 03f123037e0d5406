// Git state read straight from a repository's own files, without running git.
//
// The hook stamps every firing with the state of its working directory and
// has about a second in all, so this finds the ".git" entry, follows the link
// of a linked worktree or submodule to its git directory, reads HEAD and
// resolves the branch through loose refs and a binary search of a sorted
// packed-refs file. Every repository file is opened confined beneath the
// directory it belongs to, must be a regular file without NUL bytes, and is
// read to at most 4096 bytes, so a hostile or broken repository cannot make
// the hook read elsewhere, block or load much.
//
// Nothing here reports an error: a failure ends in no stamp (the worktree
// root is still returned when a ".git" entry was found) or in a stamp whose
// commit_state says why the commit is missing. Stateless and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/gitmeta/git_stamp.h"

namespace tolvin::gitmeta {

struct StampOutcome {
  std::optional<GitStamp> stamp;
  // The directory holding the ".git" entry; empty when none was found.
  std::string worktree_root;
};

// The stamp of the repository that holds `dir` (a directory or a file; a
// relative path is taken against the working directory). At most 256
// directories, `dir` itself first, are searched for ".git".
StampOutcome StampFor(std::string_view dir);

// StampFor(dir).stamp.
std::optional<GitStamp> Stamp(std::string_view dir);

// The first stamp over the non-empty entries of `dirs`, in order.
std::optional<GitStamp> StampFromRoots(const std::vector<std::string>& dirs);

// The directory holding the nearest ".git" entry of `path` or its ancestors
// (256 levels at most), or empty.
std::string WorktreeRoot(std::string_view path);

}  // namespace tolvin::gitmeta
