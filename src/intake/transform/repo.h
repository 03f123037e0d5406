// Repository facts of events: the origin remote (full URL, name and
// host-and-path slug), read straight from the repository's config file, and
// the commit, branch and git user, from short git commands ("probes").
// Credentials in a remote URL are removed before the URL goes anywhere.
//
// No operation reports an error: whatever fails leaves the facts empty.
// Thread-safe; each probe runs its own child process, at most 3 s plus the
// git command's wait delay.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intake/transform/records.h"

namespace tolvin::gitbin {
class Locator;
}

namespace tolvin::transform {

// The origin remote of the repository whose git directory is `git_dir`
// (callers pass a stamp's common directory, where the shared config lives).
RepoInfo ResolveRepo(std::string_view git_dir);

// The commit HEAD names and the branch it is on ("" when detached), by
// running git in `worktree`. No commit: both empty, and the branch is not
// probed.
std::pair<std::string, std::string> ResolveHead(std::string_view worktree, gitbin::Locator& git);
std::pair<std::string, std::string> ResolveHead(std::string_view worktree);

// git's user.email and user.name in `worktree`.
GitIdentity ResolveGitIdentity(std::string_view worktree, gitbin::Locator& git);
GitIdentity ResolveGitIdentity(std::string_view worktree);

}  // namespace tolvin::transform
