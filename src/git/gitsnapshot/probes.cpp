/*
 * Answers questions about a repository's history by running short git commands and by reading its
 * shallow file directly. The public checks validate the revisions they are given, take a permit
 * from the budget, and only then start the timeout that covers their git commands. RemoteReachable
 * and LocalHistory both rest on ForeignRemoteReaches, which asks whether a remote-tracking ref
 * other than the branch's own contains a commit. LocalHistory adds the shallow test and the age of
 * the root commits. A git failure is mostly an error, not a "no"; a failed upstream lookup just
 * counts as no upstream.
 */
#include "git/gitsnapshot/probes.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "platform/confined/confined.h"

namespace tolvin::gitsnapshot {
namespace {

// The white-space separated fields of `text`.
std::vector<std::string_view> ProbeFields(std::string_view text) {
  // The fields are views into `text`, so the caller's buffer must outlive them; the same holds for
  // ProbeLines.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t b = text.find_first_not_of(kAsciiSpace, i);
    if (b == std::string_view::npos) break;
    std::size_t e = text.find_first_of(kAsciiSpace, b);
    if (e == std::string_view::npos) e = text.size();
    out.push_back(text.substr(b, e - b));
    i = e;
  }
  return out;
}

// The non-empty trimmed lines of `text`.
std::vector<std::string_view> ProbeLines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimSpace(text.substr(start, end - start));
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The directory holding the repository's shared files, opened confined.
Result<confined::Root> OpenGitDirRoot(const Repo& repo) {
  // A linked worktree has its own git directory, but the shallow file lives in the common one, so
  // that is preferred when known.
  const std::string& dir = repo.common_dir.empty() ? repo.git_dir : repo.common_dir;
  Result<confined::Root> root = confined::Root::Open(dir);
  if (!root.ok()) return root.status().Wrap("gitsnapshot: open git dir");
  return root;
}

}  // namespace

process::Command ReadOnlyGit(const GitReadOptions& options, const Context& ctx, const Repo& repo,
                             std::vector<std::string> args) {
  process::Command cmd = options.locator->Command(ctx, std::move(args));
  std::error_code ec;
  const bool root_exists =
      !repo.worktree_root.empty() && std::filesystem::exists(repo.worktree_root, ec);
  // The worktree may have been deleted since it was recorded; git can still start from the git
  // directory then.
  cmd.dir = root_exists ? repo.worktree_root : repo.git_dir;
  cmd.env = AncestryEnv(options.environ, repo);
  return cmd;
}

Result<bool> GitProbes::Ancestry(const Context& ctx, const Repo& repo, std::string_view ancestor,
                                 std::string_view descendant) const {
  if (ancestor.empty() || descendant.empty()) {
    return Status("gitsnapshot: ancestry check needs both shas");
  }
  TOLVIN_RETURN_IF_ERROR(CheckRevision(ancestor));
  TOLVIN_RETURN_IF_ERROR(CheckRevision(descendant));
  TOLVIN_ASSIGN_OR_RETURN(GitPermit permit, Hold(ctx, options_.budget));
  // The clock starts after the permit is granted, so time spent queueing under `ctx` does not eat
  // into the probe's own timeout.
  Context probe = ctx.WithTimeout(options_.timeout);
  TOLVIN_ASSIGN_OR_RETURN(
      process::Exit exit,
      StartWaitGit(ReadOnlyGit(
          options_, probe, repo,
          {"merge-base", "--is-ancestor", std::string(ancestor), std::string(descendant)})));
  // merge-base answers through its exit code: 0 is yes, also when both commits are the same, and 1
  // is no. Other codes, such as for an unknown commit, say nothing about ancestry and become
  // errors.
  if (exit.code == 0) return true;
  if (exit.code == 1) return false;
  return GitExitError("merge-base", exit);
}

std::string GitProbes::UpstreamFullRef(const Context& ctx, const Repo& repo,
                                       std::string_view branch) const {
  // A name git could not have created has no upstream, and must not reach
  // the command line where it could read as an option.
  if (!IsValidBranchName(branch)) return {};
  Result<process::Exit> exit = OutputGit(
      ReadOnlyGit(options_, ctx, repo,
                  {"rev-parse", "--symbolic-full-name", std::string(branch) + "@{upstream}"}));
  // A branch without an upstream makes git fail, which is ordinary here. With an empty result,
  // IsOwnRemoteRef can still recognise the branch by name.
  if (!exit.ok() || !exit->success()) return {};
  return std::string(TrimSpace(exit->out));
}

Result<bool> GitProbes::ForeignRemoteReaches(const Context& ctx, const Repo& repo,
                                             const std::vector<std::string>& commits,
                                             std::string_view branch) const {
  std::string upstream = branch.empty() ? std::string() : UpstreamFullRef(ctx, repo, branch);
  std::vector<std::string> args = {"for-each-ref", "--format=%(refname)"};
  // git lists a ref that contains at least one of the commits given, so one command covers them
  // all. `commits` must not be empty: without --contains every remote ref would be listed.
  for (const std::string& c : commits) {
    args.emplace_back("--contains");
    args.push_back(c);
  }
  args.emplace_back("refs/remotes");
  TOLVIN_ASSIGN_OR_RETURN(process::Exit exit,
                          OutputGit(ReadOnlyGit(options_, ctx, repo, std::move(args))));
  if (!exit.success()) return GitExitError("for-each-ref", exit);
  for (std::string_view ref : ProbeLines(exit.out)) {
    if (!IsOwnRemoteRef(ref, branch, upstream)) return true;
  }
  return false;
}

Result<bool> GitProbes::RemoteReachable(const Context& ctx, const Repo& repo,
                                        std::string_view commit, std::string_view branch) const {
  if (commit.empty()) return Status("gitsnapshot: remote-reachable check needs a head sha");
  TOLVIN_RETURN_IF_ERROR(CheckRevision(commit));
  TOLVIN_ASSIGN_OR_RETURN(GitPermit permit, Hold(ctx, options_.budget));
  Context probe = ctx.WithTimeout(options_.timeout);
  return ForeignRemoteReaches(probe, repo, {std::string(commit)}, branch);
}

// True when no foreign remote ref reaches a root commit behind `commit` and every root was
// committed no earlier than the start less the slack. One shared or older root is enough for
// false, as when an old project is merged into a new one.
Result<bool> GitProbes::LocalHistory(const Context& ctx, const Repo& repo, std::string_view commit,
                                     std::string_view branch, std::int64_t start_unix_nano) const {
  if (commit.empty()) return Status("gitsnapshot: local-history check needs a head sha");
  TOLVIN_RETURN_IF_ERROR(CheckRevision(commit));
  TOLVIN_ASSIGN_OR_RETURN(bool shallow, IsShallowRepo(repo));
  // A shallow clone's history came from elsewhere by definition.
  if (shallow) return false;

  // Taken once for the three or four git runs below, which share a single timeout;
  // ForeignRemoteReaches takes no permit of its own.
  TOLVIN_ASSIGN_OR_RETURN(GitPermit permit, Hold(ctx, options_.budget));
  Context probe = ctx.WithTimeout(options_.timeout);

  TOLVIN_ASSIGN_OR_RETURN(
      process::Exit listed,
      OutputGit(ReadOnlyGit(options_, probe, repo,
                            {"rev-list", "--max-parents=0", std::string(commit), "--"})));
  if (!listed.success()) return GitExitError("rev-list", listed);
  std::vector<std::string> roots;
  for (std::string_view f : ProbeFields(listed.out)) {
    TOLVIN_RETURN_IF_ERROR(CheckRevision(f));
    roots.emplace_back(f);
  }
  // An empty list would drop the --contains filter below and let the time loop pass without
  // checking anything.
  if (roots.empty()) return Status("gitsnapshot: local-history check: no root commit");

  TOLVIN_ASSIGN_OR_RETURN(bool foreign, ForeignRemoteReaches(probe, repo, roots, branch));
  if (foreign) return false;

  // Without --no-walk, rev-list would follow parents; here it shows just the roots. It prints a
  // "commit <sha>" line before each formatted time, which the loop below skips.
  std::vector<std::string> args = {"rev-list", "--no-walk=unsorted", "--format=%ct"};
  args.insert(args.end(), roots.begin(), roots.end());
  TOLVIN_ASSIGN_OR_RETURN(process::Exit dated,
                          OutputGit(ReadOnlyGit(options_, probe, repo, std::move(args))));
  if (!dated.success()) return GitExitError("rev-list", dated);
  std::vector<std::string_view> times;
  for (std::string_view line : ProbeLines(dated.out)) {
    if (!line.starts_with("commit ")) times.push_back(line);
  }
  // A missing time would otherwise leave a root unchecked and the answer wrongly true.
  if (times.size() != roots.size()) {
    return Errorf("gitsnapshot: local-history check: {} commit times for {} roots", times.size(),
                  roots.size());
  }
  // The earliest whole second at or after start - slack: commit times
  // count in seconds.
  const std::int64_t since_nanos = start_unix_nano - kLocalHistorySlackNanos;
  std::int64_t since_secs = since_nanos / 1'000'000'000;
  // Division drops the fraction, so a limit of 10.3 s gives 10 and is raised to 11, while exactly
  // 10 s stays 10. A negative limit is already rounded up by truncation toward zero.
  if (since_nanos % 1'000'000'000 > 0) ++since_secs;
  for (std::string_view t : times) {
    std::int64_t secs = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), secs);
    // The whole line must be a number: from_chars alone would accept "12x" as 12.
    if (ec != std::errc() || end != t.data() + t.size()) {
      return Errorf("gitsnapshot: local-history check: commit time {}: invalid syntax", Quote(t));
    }
    if (secs < since_secs) return false;
  }
  return true;
}

std::string_view RemoteRefBranch(std::string_view ref) {
  constexpr std::string_view kPrefix = "refs/remotes/";
  if (!ref.starts_with(kPrefix)) return {};
  std::string_view rest = ref.substr(kPrefix.size());
  // The first slash ends the remote's name, so "refs/remotes/origin/feature/x" gives "feature/x".
  // A ref with nothing after the remote gives an empty name.
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  return rest.substr(slash + 1);
}

bool IsOwnRemoteRef(std::string_view ref, std::string_view branch, std::string_view upstream) {
  if (!upstream.empty() && ref == upstream) return true;
  std::string_view part = RemoteRefBranch(ref);
  if (part.empty()) return false;
  // A remote's HEAD normally points at another of its branches, which is listed and judged under
  // its own name.
  if (part == "HEAD") return true;
  return !branch.empty() && part == branch;
}

Result<bool> IsShallowRepo(const Repo& repo) {
  TOLVIN_ASSIGN_OR_RETURN(confined::Root root, OpenGitDirRoot(repo));
  struct stat st {};
  Status s = root.Lstat("shallow", &st);
  if (s.Is(ENOENT)) return false;
  if (!s.ok()) return s.Wrap("gitsnapshot: stat shallow file");
  // An empty shallow file marks no boundary commits, so it counts as a full clone.
  return st.st_size > 0;
}

Result<std::set<std::string>> ShallowCommits(const Repo& repo) {
  TOLVIN_ASSIGN_OR_RETURN(confined::Root root, OpenGitDirRoot(repo));
  // Non-blocking, so a FIFO put in its place cannot hang the reader.
  Result<confined::UniqueFd> fd = root.OpenFile("shallow", confined::kReadFlags | O_NOFOLLOW);
  if (!fd.ok()) {
    if (fd.status().Is(ENOENT)) return std::set<std::string>();
    return fd.status().Wrap("gitsnapshot: open shallow file");
  }
  struct stat st {};
  // Checks the open descriptor, not the name, so the file tested is the one read.
  if (::fstat(fd->get(), &st) != 0) {
    return Errorf("gitsnapshot: open shallow file: {}", ErrnoStatus(errno));
  }
  if (!S_ISREG(st.st_mode)) return Status("gitsnapshot: shallow file is not a regular file");
  std::string data;
  // The extra byte tells a file of exactly the limit, which is accepted, from a longer one, which
  // is refused rather than cut short.
  if (Status s = confined::ReadUpTo(fd->get(), kMaxShallowFile + 1, &data); !s.ok()) {
    return s.Wrap("gitsnapshot: read shallow file");
  }
  if (static_cast<std::int64_t>(data.size()) > kMaxShallowFile) {
    return Errorf("gitsnapshot: shallow file over {} bytes", kMaxShallowFile);
  }
  std::set<std::string> out;
  for (std::string_view f : ProbeFields(data)) out.emplace(f);
  return out;
}

}  // namespace tolvin::gitsnapshot
