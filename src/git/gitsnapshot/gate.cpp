/*
 * Decides whether git may run in a repository and whether it may be snapshotted. Admit compares
 * the owners of the repository's directories with the configured uid, and consults the user's
 * safe.directory list only when one differs. AdmitSnapshot runs Admit first, then looks for the
 * marks of a partial clone unless the resolved git can do without lazy fetching. One mutex guards
 * both the cached list and the set that keeps refusals from being logged again.
 */
#include "git/gitsnapshot/gate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "git/gitsnapshot/repofile.h"
#include "platform/osfs/osfs.h"

namespace tolvin::gitsnapshot {
namespace {

constexpr Clock::Duration kSafeDirectoryReadTimeout = std::chrono::seconds(5);
// Far above any real list of safe directories.
constexpr std::size_t kSafeDirectoryOutputCap = 1 << 20;

// An absolute path without "." and ".." parts, links resolved where they
// exist, and without a trailing "/"; empty for a relative one.
std::string NormalPath(std::string_view p) {
  if (p.empty() || p.front() != '/') return {};
  std::error_code ec;
  // Resolves the part that exists and tidies the rest as text, so a path with a missing tail still
  // compares; on an error the whole path is normalised as text alone.
  std::filesystem::path canon = std::filesystem::weakly_canonical(std::filesystem::path(p), ec);
  std::string out = ec ? std::filesystem::path(p).lexically_normal().string() : canon.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Linked worktrees share a common directory, so they share one key and one log line per kind.
std::string GateKey(const Repo& repo) {
  return !repo.common_dir.empty() ? repo.common_dir
         : !repo.git_dir.empty()  ? repo.git_dir
                                  : repo.worktree_root;
}

}  // namespace

bool SafeDirectoryAdmits(const std::vector<std::string>& safe, const std::string& path) {
  const std::string want = NormalPath(path);
  if (want.empty()) return false;
  // An empty value clears the values before it.
  auto from = std::find(safe.rbegin(), safe.rend(), std::string()).base();
  // For "/a", "", "/b" only "/b" is looked at. With no empty value the reverse search ends at
  // rend(), whose base is begin(), so the whole list counts.
  for (auto it = from; it != safe.end(); ++it) {
    const std::string& v = *it;
    if (v == "*") return true;
    if (v.size() > 2 && v.ends_with("/*")) {
      const std::string dir = NormalPath(std::string_view(v).substr(0, v.size() - 2));
      if (!dir.empty() && (want == dir || want.starts_with(dir == "/" ? dir : dir + "/"))) {
        return true;
      }
      continue;
    }
    const std::string exact = NormalPath(v);
    if (!exact.empty() && exact == want) return true;
  }
  return false;
}

std::optional<std::string> FirstNotOwned(const Repo& repo, uid_t uid) {
  for (const std::string* p : {&repo.worktree_root, &repo.git_dir, &repo.common_dir}) {
    if (p->empty()) continue;
    struct stat st {};
    // lstat judges a symbolic link by its own owner, not its target's.
    if (::lstat(p->c_str(), &st) != 0) {
      // What is not there runs nothing; git fails on it by itself.
      if (errno == ENOENT) continue;
      return *p;
    }
    if (st.st_uid != uid) return *p;
  }
  return std::nullopt;
}

bool IsPartialClone(const Repo& repo) {
  const std::string& dir = repo.common_dir.empty() ? repo.git_dir : repo.common_dir;
  if (dir.empty()) return false;
  if (Result<std::vector<osfs::DirEntry>> packs = osfs::ListDir(dir + "/objects/pack");
      packs.ok()) {
    for (const osfs::DirEntry& e : *packs) {
      if (std::string_view(e.name).ends_with(".promisor")) return true;
    }
  }
  // A promisor remote or a partial clone filter in the configuration; a
  // mention anywhere (a comment too) counts, erring on the side of not
  // snapshotting.
  Result<std::string> config = ReadRepoFile(dir + "/config", kMaxRepoConfigBytes);
  std::string text = config.ok() ? std::move(config).value() : std::string();
  // git takes section and key names in any case, so "partialCloneFilter" must match too.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("promisor") != std::string::npos ||
         text.find("partialclone") != std::string::npos;
}

RepoGate::RepoGate(Options options) : options_(std::move(options)) {}

std::vector<std::string> RepoGate::SafeDirectories() {
  {
    std::lock_guard lock(mu_);
    if (safe_read_at_ && options_.clock->Now() - *safe_read_at_ < kSafeDirectoriesTtl) {
      return safe_;
    }
  }
  // mu_ is free while git runs, so a slow read does not block other callers; several may read at
  // once, and the last to finish sets the cache.
  std::vector<std::string> safe;
  Context ctx = Context::Background().WithTimeout(kSafeDirectoryReadTimeout);
  Result<process::Exit> run = RunUserConfigRead(
      *options_.locator, options_.environ, ctx,
      {"config", "--global", "--includes", "--path", "--get-all", "safe.directory"},
      kSafeDirectoryOutputCap);
  if (run.ok() && run->success()) {
    std::string_view out = run->out;
    while (!out.empty()) {
      std::size_t nl = out.find('\n');
      std::string_view line = out.substr(0, nl);
      // Blank lines are kept because an empty value clears those before it. The closing newline
      // leaves `out` empty, which ends the loop without adding a false clearing value.
      safe.emplace_back(line);
      if (nl == std::string_view::npos) break;
      out.remove_prefix(nl + 1);
    }
  }
  std::lock_guard lock(mu_);
  // A failed read stores an empty list too, so until the TTL passes the list admits nothing.
  safe_ = safe;
  safe_read_at_ = options_.clock->Now();
  return safe;
}

void RepoGate::LogOnce(const std::string& kind, const Repo& repo, std::string_view what,
                       const Status& why) {
  if (!options_.logger) return;
  {
    std::lock_guard lock(mu_);
    // Dropping the whole set bounds memory at the price of logging some repositories again.
    if (logged_.size() >= kGateLoggedCap) logged_.clear();
    if (!logged_.insert(kind + "\n" + GateKey(repo)).second) return;
  }
  options_.logger->Warn(what, {{"worktree", repo.worktree_root},
                               {"git_dir", repo.git_dir},
                               {"common_dir", repo.common_dir},
                               {"reason", why}});
}

Status RepoGate::Admit(const Repo& repo) {
  std::optional<std::string> stranger = FirstNotOwned(repo, options_.uid);
  if (!stranger) return OkStatus();
  // Any of the three directories can fail the owner test, but the list is asked about the
  // worktree, or the git directory when there is none.
  const std::string& where = repo.worktree_root.empty() ? repo.git_dir : repo.worktree_root;
  if (SafeDirectoryAdmits(SafeDirectories(), where)) return OkStatus();
  Status why = Errorf("{}: {} is not owned by this user", ErrRepoSkipped, *stranger);
  LogOnce("owner", repo,
          "gitsnapshot: repository of another user skipped; list it in your global "
          "safe.directory to capture it",
          why);
  return why;
}

Status RepoGate::AdmitSnapshot(const Repo& repo) {
  TOLVIN_RETURN_IF_ERROR(Admit(repo));
  // With no resolved git the version is unknown, so a partial clone is refused; other repositories
  // pass either way.
  std::optional<gitbin::Binary> git = options_.locator->Resolved();
  if (git && git->NoLazyFetch()) return OkStatus();
  if (!IsPartialClone(repo)) return OkStatus();
  Status why = Errorf("{}: partial clone needs git {}.{} to be snapshotted (git {})",
                      ErrRepoSkipped, gitbin::kNoLazyFetchMajor, gitbin::kNoLazyFetchMinor,
                      git ? git->version.String() : std::string("unknown"));
  LogOnce("partial", repo,
          "gitsnapshot: partial clone not snapshotted; this git could fetch from its promisor "
          "remote while reading it",
          why);
  return why;
}

}  // namespace tolvin::gitsnapshot
