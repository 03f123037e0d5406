// The git state of one directory as the hook records it in a spool entry:
// branch, commit, where the worktree and its git directories are, and two
// words for the states in which branch or commit cannot be named. Every field
// is text; an empty field is left out of the spool file. The spool header's
// member names are given beside each field.
#pragma once

#include <string>

namespace tolvin::gitmeta {

struct GitStamp {
  // "main" for refs/heads/main; the whole name for another ref under refs/
  // ("refs/remotes/origin/x"); empty when HEAD is detached or unknown.
  std::string branch = {};  // "branch"
  // 40 or 64 lower-case hex digits; empty when it cannot be resolved.
  std::string commit_sha = {};  // "commit_sha"
  // The absolute directory that holds the ".git" entry.
  std::string worktree_root = {};  // "worktree_root"
  // The ".git" directory, or the git directory a ".git" file names.
  std::string git_dir = {};  // "gitdir"
  // git_dir, or the main git directory of a linked worktree.
  std::string common_dir = {};  // "commondir"
  // "", "unborn" (no commit on the branch anywhere yet) or "unresolved" (the
  // ref exists somewhere but its commit cannot be read).
  std::string commit_state = {};  // "commit_state"
  // "", or "unknown" when HEAD holds the placeholder refs/heads/.invalid.
  std::string branch_state = {};  // "branch_state"

  bool operator==(const GitStamp&) const = default;
};

inline constexpr char kCommitUnborn[] = "unborn";
inline constexpr char kCommitUnresolved[] = "unresolved";
inline constexpr char kBranchUnknown[] = "unknown";

}  // namespace tolvin::gitmeta
