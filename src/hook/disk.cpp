// The files a tool call names: their content and the repositories of the
// files it edits, taken at the moment of the hook, which the daemon can no
// longer learn later.
#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>

#include "git/anchoredread/anchoredread.h"
#include "git/gitmeta/gitmeta.h"
#include "hook/hook.h"
#include "hook/selfkill.h"
#include "platform/confinedread/confinedread.h"
#include "platform/filepath/filepath.h"
#include "tools/hookprofile/profile.h"
#include "tools/registry/profiles.h"

namespace tolvin::hook {
namespace {

// Whether `path` has a ".git" entry of any kind, as the repository search
// looks for one.
bool HoldsDotGit(const std::string& path) {
  struct stat st;
  return ::lstat((path + "/.git").c_str(), &st) == 0;
}

}  // namespace

spool::EditRepo StampEditRepo(std::string_view resolved) {
  spool::EditRepo r;
  gitmeta::StampOutcome out = gitmeta::StampFor(resolved);
  if (out.stamp) {
    r.git = std::move(*out.stamp);
  } else if (!out.worktree_root.empty()) {
    // A ".git" entry without a readable HEAD: the repository is known, its
    // state is not.
    r.git.worktree_root = std::move(out.worktree_root);
    r.unresolved = true;
  }
  return r;
}

std::vector<spool::EditRepo> EditReposFor(const std::vector<std::string>& paths,
                                          std::string_view base,
                                          std::chrono::steady_clock::time_point deadline) {
  std::vector<spool::EditRepo> out;
  // A path's repository is its directory's, unless the path is itself a
  // repository's directory (it holds a ".git"): then it is stamped on its
  // own. Stamps are kept by the directory stamped, so each serves exactly the
  // paths whose stamp it is.
  std::map<std::string, spool::EditRepo, std::less<>> by_dir;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::string resolved = confinedread::Resolve(path, base);
    if (std::chrono::steady_clock::now() >= deadline) {
      out.push_back(
          spool::EditRepo{.path = path, .resolved = std::move(resolved), .unresolved = true});
      continue;
    }
    std::string dir = HoldsDotGit(resolved) ? resolved : filepath::Dir(resolved);
    auto it = by_dir.find(dir);
    if (it == by_dir.end()) {
      spool::EditRepo stamp = StampEditRepo(dir);
      it = by_dir.emplace(std::move(dir), std::move(stamp)).first;
    }
    spool::EditRepo r = it->second;
    r.path = path;
    r.resolved = std::move(resolved);
    out.push_back(std::move(r));
  }
  return out;
}

DiskReads ReadDisk(std::string_view tool, std::string_view event, hookprofile::Payload& payload,
                   std::string_view working_dir, std::chrono::steady_clock::time_point deadline) {
  TOLVIN_HOOK_AT("hook.readDisk", "");
  const hookprofile::HookProfile* profile = registry::FindHookProfile(tool);
  std::vector<std::string> attribution = hookprofile::AttributionPaths(profile, event, payload);
  std::vector<std::string> reads;
  if (hookprofile::ReadPathsFunc read = hookprofile::ReadPaths(profile, event)) {
    reads = read(payload);
  }
  DiskReads out;
  if (attribution.empty() && reads.empty()) return out;

  const std::string base = hookprofile::ResolveDir(profile, payload, working_dir);
  out.edit_repos = EditReposFor(attribution, base, deadline);

  const std::vector<std::string> roots = hookprofile::WorkspaceRoots(payload);
  std::int64_t total = 0;
  for (const std::string& path : reads) {
    if (path.empty()) continue;
    spool::DiskContent d;
    d.path = path;
    // The budget is checked before each read, so one file may take the total
    // past it; a skipped read costs nothing.
    if (std::chrono::steady_clock::now() >= deadline) {
      d.skip_reason = std::string(confinedread::kDeadline);
    } else if (total < kDiskEventBudget) {
      TOLVIN_HOOK_AT("hook.readDisk", "IO wait");
      confinedread::PathRead r = anchoredread::ReadAnchored(path, base, roots, kDiskFileCap);
      d.skip_reason = std::move(r.skip_reason);
      if (r.content) total += static_cast<std::int64_t>(r.content->size());
      d.content = std::move(r.content);
    } else {
      d.skip_reason = std::string(confinedread::kAggregateBudgetExceeded);
    }
    out.disk.push_back(std::move(d));
  }
  return out;
}

}  // namespace tolvin::hook
