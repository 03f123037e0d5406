// The pure choices of a capture pass: which worktree of a repository is
// active, and in which order the live sessions are covered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvin::gitsnapshot {

// The pure choices of a pass, apart for their tests.
namespace capture_internal {

// One candidate of the choice of a repository's active worktree.
struct RootSel {
  std::string root = {};
  std::string tree = {};       // This pass's tree.
  std::string prev_tree = {};  // The previous pass's tree of this root.
  bool prev_seen = false;
  std::int64_t recency = 0;  // When the session was last seen in this root.
  bool Moved() const { return prev_seen && tree != prev_tree; }
};

// The first rule that gives a root: the previous active root while it
// moves; the most recent mover; the most recent of the roots new to the
// history together with the previous one; the previous one; the most
// recent of all. Ties go to the earlier in the list.
std::string SelectActiveRoot(const std::vector<RootSel>& sels, const std::string& prev);

// `live` sorted, starting after `last_covered` and wrapping around; fewer
// than two sessions come back unchanged.
std::vector<std::string> RotateForCoverage(std::vector<std::string> live,
                                           const std::string& last_covered);

}  // namespace capture_internal

}  // namespace tolvin::gitsnapshot
