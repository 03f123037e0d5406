#include "git/gitsnapshot/snapshotter.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "git/gitsnapshot/indexfile.h"
#include "platform/osfs/osfs.h"

namespace tolvin::gitsnapshot {
namespace {

namespace fs = std::filesystem;

// Directories of one pass; anything else in the state directory is not
// the reaper's.
constexpr std::string_view kSnapPrefix = "snap-";
constexpr std::string_view kFlushPrefix = "flush-";

bool HasReapPrefix(std::string_view name) {
  return name.starts_with(kSnapPrefix) || name.starts_with(kFlushPrefix);
}

void RemoveAllQuietly(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::remove_all(dir, ec);  // A leftover is removed by the next reap.
}

// A blank baseline stands for a branch with no commit: the empty tree.
std::string ResolveBaseTree(std::string_view baseline) {
  std::string_view t = TrimSpace(baseline);
  return t.empty() ? std::string(kEmptyTreeId) : std::string(t);
}

// Copies the user's index to `to`, created 0600; the source is only read.
Status CopyFileReadonly(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Errorf("gitsnapshot: open {}: {}", from, ErrnoStatus(errno));
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    Status err = Errorf("gitsnapshot: create {}: {}", to, ErrnoStatus(errno));
    ::close(in);
    return err;
  }
  Status err;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = Errorf("gitsnapshot: read {}: {}", from, ErrnoStatus(errno));
      break;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = Errorf("gitsnapshot: write {}: {}", to, ErrnoStatus(w < 0 ? errno : EIO));
        break;
      }
      off += w;
    }
    if (!err.ok()) break;
  }
  // git tells a file edited within the same clock tick as the index was
  // written (same size, same stat) from an unchanged one by comparing with
  // the index file's own time: the copy keeps the original's, or such an
  // edit would read as unchanged.
  struct stat st;
  if (err.ok() && ::fstat(in, &st) == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0)
      err = Errorf("gitsnapshot: keep the time of {}: {}", from, ErrnoStatus(errno));
  }
  ::close(in);
  if (::close(out) != 0 && err.ok())
    err = Errorf("gitsnapshot: close {}: {}", to, ErrnoStatus(errno));
  return err;
}

// Writes `body` to a new file `path`, created 0600.
Status WritePrivateFile(const std::string& path, std::string_view body) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Errorf("gitsnapshot: create {}: {}", path, ErrnoStatus(errno));
  return WriteAndClose(fd, path, body);
}

struct IndexBits {
  std::set<std::string> all;
  std::set<std::string> skip_worktree;
  std::set<std::string> assume_unchanged;
};

IndexBits ParseIndexBits(std::string_view out) {
  IndexBits bits;
  while (!out.empty() && out.back() == '\0') out.remove_suffix(1);
  std::size_t start = 0;
  while (start <= out.size() && !out.empty()) {
    std::size_t end = out.find('\0', start);
    std::string_view rec =
        out.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (rec.size() > 2) {
      char tag = rec[0];
      std::string path(rec.substr(2));
      bits.all.insert(path);
      if (tag == 'S' || tag == 's') bits.skip_worktree.insert(path);
      if (tag >= 'a' && tag <= 'z') bits.assume_unchanged.insert(path);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return bits;
}

// git takes zlib's state (some hundreds of KiB) afresh for every object it
// writes and frees it after; glibc then hands the top of the heap back to
// the kernel, and the next object faults the same pages in again. With a
// tree per changed directory and a blob per changed file, that churn of
// page tables came to half of write-tree's time on a virtual machine. A
// snapshot's git processes live for one command, so keeping what they
// freed costs little and changes nothing git computes. A GLIBC_TUNABLES of
// the daemon's own environment is someone's deliberate choice and stays.
constexpr std::string_view kAllocatorTunables =
    "GLIBC_TUNABLES=glibc.malloc.trim_threshold=16777216:glibc.malloc.top_pad=1048576";

std::vector<std::string> WithAllocatorTunables(std::vector<std::string> env) {
  for (const std::string& e : env) {
    if (std::string_view(e).starts_with("GLIBC_TUNABLES=")) return env;
  }
  env.emplace_back(kAllocatorTunables);
  return env;
}

std::vector<std::string> WithIndexFile(std::vector<std::string> env, const std::string& index) {
  for (std::string& e : env) {
    if (std::string_view(e).starts_with("GIT_INDEX_FILE=")) e = "GIT_INDEX_FILE=" + index;
  }
  return env;
}

std::vector<std::string> WithGitDir(std::vector<std::string> env, const std::string& git_dir) {
  for (std::string& e : env) {
    if (std::string_view(e).starts_with("GIT_DIR=")) e = "GIT_DIR=" + git_dir;
  }
  return env;
}

// Whether `git_dir` holds any shared index: only then may its index be split.
bool HoldsSharedIndexes(const std::string& git_dir) {
  Result<std::vector<osfs::DirEntry>> entries = osfs::ListDir(git_dir);
  if (!entries.ok()) return true;  // Unknown: the index itself is looked at.
  return std::any_of(entries->begin(), entries->end(), [](const osfs::DirEntry& e) {
    return std::string_view(e.name).starts_with("sharedindex.");
  });
}

std::vector<std::string> DiffArgs(const std::string& base, const std::string& target) {
  return {"diff-tree",
          "-r",
          "-p",
          "-U3",
          "-M",
          "-l0",
          "--no-color",
          "--no-ext-diff",
          "--no-textconv",
          "--diff-algorithm=histogram",
          "--end-of-options",
          base,
          target};
}

std::vector<std::string> NameStatusArgs(const std::string& base, const std::string& target) {
  return {"diff-tree",        "-r", "--name-status", "-M", "-l0", "--no-color",
          "--end-of-options", base, target};
}

std::optional<long long> ParseCount(std::string_view s) {
  s = TrimSpace(s);
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

Snapshotter::Snapshotter(Options options)
    : options_(std::move(options)),
      state_dir_(options_.run_dir + "/gitsnapshot"),
      gate_(options_.gate ? options_.gate
                          : std::make_shared<RepoGate>(RepoGate::Options{
                                .locator = options_.locator, .environ = options_.environ})),
      isolation_({.private_dir = state_dir_ + "/config",
                  .locator = options_.locator,
                  .environ = options_.environ,
                  .budget = options_.git_budget}),
      runner_({.timeout = options_.budget.timeout > Clock::Duration::zero()
                              ? std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout)
                              : kRunnerTimeout,
               .max_output = kRunOutputCap,
               .budget = options_.git_budget,
               .locator = options_.locator}) {}

Snapshotter::Reaped Snapshotter::ReapOrphans(const std::function<void()>& progress) const {
  std::error_code ec;
  fs::directory_iterator it(state_dir_, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return {.err = Errorf("gitsnapshot: scan state dir: {}", ErrnoStatus(ec.value()))};
  std::vector<fs::path> victims;
  for (const fs::directory_entry& e : it) {
    std::error_code sec;
    if (HasReapPrefix(e.path().filename().string()) && e.is_directory(sec) && !e.is_symlink(sec)) {
      victims.push_back(e.path());
    }
  }
  Reaped out;
  std::vector<std::string> failures;
  for (const fs::path& p : victims) {
    std::error_code rec;
    fs::remove_all(p, rec);
    if (rec) {
      failures.push_back(fmt::format("gitsnapshot: remove {}: {}", p.string(),
                                     ErrnoStatus(rec.value()).message()));
    } else {
      ++out.removed;
    }
    if (progress) progress();
  }
  if (!failures.empty()) {
    std::string text;
    for (const std::string& f : failures) text += (text.empty() ? "" : "\n") + f;
    out.err = Status(text);
  }
  return out;
}

Result<Snapshotter::Pass> Snapshotter::MakePass(const Repo& repo, std::string_view prefix) const {
  if (Status s = osfs::EnsurePrivateDir(state_dir_); !s.ok()) {
    return Errorf("gitsnapshot: create state dir: {}", s);
  }
  std::string templ = fmt::format("{}/{}XXXXXX", state_dir_, prefix);
  if (::mkdtemp(templ.data()) == nullptr) {
    return Errorf("gitsnapshot: create pass dir: {}", ErrnoStatus(errno));
  }
  Pass pass{.dir = templ, .index = templ + "/index", .objects = templ + "/objects", .env = {}};
  if (Status s = osfs::EnsurePrivateDir(pass.objects); !s.ok()) {
    RemoveAllQuietly(pass.dir);
    return Errorf("gitsnapshot: create shadow object dir: {}", s);
  }
  pass.env = WithAllocatorTunables(isolation_.SnapshotEnv(repo, pass.index, pass.objects));
  return pass;
}

Status Snapshotter::ReconcileIndexFlags(const Context& ctx, const Repo& repo,
                                        const Pass& pass) const {
  // Read from a copy: the user's index in place could be a split one,
  // whose shared part git would refresh.
  const std::string user_index = pass.dir + "/user-index";
  ::unlink(user_index.c_str());
  if (!CopyUserIndex(ctx, repo, pass, user_index).ok()) return OkStatus();
  Result<std::string> user_out =
      runner_.RunCapped(ctx, repo.worktree_root, WithIndexFile(pass.env, user_index),
                        options_.max_diff_bytes, {"ls-files", "-v", "-z"});
  if (!user_out.ok()) return OkStatus();  // Nothing to carry over that can be read.
  IndexBits user = ParseIndexBits(*user_out);
  if (user.skip_worktree.empty() && user.assume_unchanged.empty()) return OkStatus();
  Result<std::string> own_out = runner_.RunCapped(
      ctx, repo.worktree_root, pass.env, options_.max_diff_bytes, {"ls-files", "-v", "-z"});
  if (!own_out.ok()) return OkStatus();
  IndexBits own = ParseIndexBits(*own_out);
  struct Flag {
    const std::set<std::string>& want;
    const std::set<std::string>& have;
    const char* option;
  };
  for (const Flag& f : {Flag{user.skip_worktree, own.skip_worktree, "--skip-worktree"},
                        Flag{user.assume_unchanged, own.assume_unchanged, "--assume-unchanged"}}) {
    std::vector<std::string> missing;
    for (const std::string& p : f.want) {
      if (own.all.count(p) != 0 && f.have.count(p) == 0) missing.push_back(p);
    }
    for (std::size_t i = 0; i < missing.size(); i += kIndexFlagBatch) {
      std::vector<std::string> args = {"update-index", f.option, "--"};
      for (std::size_t j = i; j < std::min(missing.size(), i + kIndexFlagBatch); ++j) {
        args.push_back(missing[j]);
      }
      TOLVIN_RETURN_IF_ERROR(
          runner_.Run(ctx, repo.worktree_root, pass.env, std::move(args)).status());
    }
  }
  return OkStatus();
}

Status Snapshotter::CopyUserIndex(const Context& ctx, const Repo& repo, const Pass& pass,
                                  const std::string& to) const {
  TOLVIN_RETURN_IF_ERROR(CopyFileReadonly(repo.git_dir + "/index", to));
  if (!HoldsSharedIndexes(repo.git_dir)) return OkStatus();
  osfs::ReadResult copy = osfs::ReadRegularOrAbsent(to);
  TOLVIN_RETURN_IF_ERROR(copy.status);
  TOLVIN_ASSIGN_OR_RETURN(std::string shared, SharedIndexOf(copy.data));
  if (shared.empty()) return OkStatus();
  // A git directory of the pass's own that holds a copy of the shared
  // index: git reads and refreshes that one while it writes the copy whole.
  const std::string own_dir = to + ".git";
  for (const char* sub : {"", "/objects", "/refs"}) {
    if (Status s = osfs::EnsurePrivateDir(own_dir + sub); !s.ok()) {
      return Errorf("gitsnapshot: create split index dir: {}", s);
    }
  }
  TOLVIN_RETURN_IF_ERROR(WritePrivateFile(own_dir + "/HEAD", "ref: refs/heads/main\n"));
  TOLVIN_RETURN_IF_ERROR(CopyFileReadonly(repo.git_dir + "/" + shared, own_dir + "/" + shared));
  return runner_
      .Run(ctx, repo.worktree_root, WithIndexFile(WithGitDir(pass.env, own_dir), to),
           {"update-index", "--no-split-index"})
      .status();
}

Status Snapshotter::ColdSeed(const Context& ctx, const Repo& repo, const std::string& baseline,
                             const Pass& pass) const {
  TOLVIN_RETURN_IF_ERROR(
      runner_.Run(ctx, repo.worktree_root, pass.env, {"read-tree", "--end-of-options", baseline})
          .status());
  return ReconcileIndexFlags(ctx, repo, pass);
}

Status Snapshotter::StageWorkingTree(const Context& ctx, const Repo& repo,
                                     const std::string& baseline, const Pass& pass) const {
  bool warm = !options_.force_cold_seed && CopyUserIndex(ctx, repo, pass, pass.index).ok();
  if (!warm) {
    ::unlink(pass.index.c_str());  // A half-written copy must not seed anything.
    TOLVIN_RETURN_IF_ERROR(ColdSeed(ctx, repo, baseline, pass));
  }
  Status added = runner_.Run(ctx, repo.worktree_root, pass.env, {"add", "-A"}).status();
  if (added.ok() || !warm) return added;
  if (::unlink(pass.index.c_str()) != 0 && errno != ENOENT) {
    return Errorf("gitsnapshot: reset throwaway index: {}", ErrnoStatus(errno));
  }
  TOLVIN_RETURN_IF_ERROR(ColdSeed(ctx, repo, baseline, pass));
  return runner_.Run(ctx, repo.worktree_root, pass.env, {"add", "-A"}).status();
}

Result<std::string> Snapshotter::WriteTree(const Context& ctx, const Repo& repo,
                                           const std::string& baseline, Pass& pass) const {
  TOLVIN_RETURN_IF_ERROR(repo.Validate());
  if (TrimSpace(baseline).empty()) return Status("gitsnapshot: empty baseline sha");
  TOLVIN_RETURN_IF_ERROR(CheckRevision(baseline));
  TOLVIN_RETURN_IF_ERROR(gate_->AdmitSnapshot(repo));
  TOLVIN_ASSIGN_OR_RETURN(pass, MakePass(repo, kSnapPrefix));
  if (Status s = StageWorkingTree(ctx, repo, baseline, pass); !s.ok()) {
    RemoveAllQuietly(pass.dir);
    return s;
  }
  Result<std::string> out = runner_.Run(ctx, repo.worktree_root, pass.env, {"write-tree"});
  if (!out.ok()) {
    RemoveAllQuietly(pass.dir);
    return out.status();
  }
  std::string tree(TrimSpace(*out));
  if (tree.empty()) {
    RemoveAllQuietly(pass.dir);
    return Status("gitsnapshot: write-tree returned an empty tree oid");
  }
  return tree;
}

Result<SnapshotResult> Snapshotter::DiffTrees(const Context& ctx, const Context& diff_ctx,
                                              const std::function<bool()>& budget_spent,
                                              const std::vector<std::string>& env, const Repo& repo,
                                              const std::string& base, const std::string& target,
                                              const std::string& tree_oid) const {
  Result<std::string> out = runner_.RunCapped(diff_ctx, repo.worktree_root, env,
                                              options_.max_diff_bytes, DiffArgs(base, target));
  if (out.ok()) {
    SnapshotResult r{.tree_oid = tree_oid, .base_sha = base, .files = ParseUnifiedDiff(*out)};
    options_.budget.ApplyContentBudget(r);
    return r;
  }
  const Status& err = out.status();
  if (ctx.Done()) return err;
  if (!err.Is(ErrDeadlineExceeded) && !budget_spent() && !err.Is(ErrGitOutputExceeded)) {
    return err;
  }
  Result<std::string> names =
      runner_.RunCapped(ctx.WithTimeout(options_.names_only_timeout), repo.worktree_root, env,
                        options_.max_diff_bytes, NameStatusArgs(base, target));
  SnapshotResult r{.tree_oid = tree_oid,
                   .base_sha = base,
                   .files = names.ok() ? ParseNameStatus(*names) : std::vector<FileChange>{},
                   .degradations = {std::string(kDegradedBudgetExceeded)},
                   .partial = true};
  options_.budget.SummarizeNamesOnly(r);
  return r;
}

Result<std::unique_ptr<CaptureHandle>> Snapshotter::Capture(const Context& ctx, const Repo& repo,
                                                            std::string_view baseline) const {
  Context budget_ctx = ctx;
  std::optional<Clock::Time> deadline;
  if (options_.budget.timeout > Clock::Duration::zero()) {
    budget_ctx =
        ctx.WithTimeout(std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout));
    deadline = budget_ctx.Deadline();
  }
  std::string base = ResolveBaseTree(baseline);
  Pass pass;
  TOLVIN_ASSIGN_OR_RETURN(std::string tree, WriteTree(budget_ctx, repo, base, pass));
  std::unique_ptr<CaptureHandle> h(new CaptureHandle());
  h->s_ = this;
  h->repo_ = repo;
  h->tree_ = std::move(tree);
  h->pass_dir_ = pass.dir;
  h->baseline_ = std::move(base);
  h->budget_deadline_ = deadline;
  return h;
}

Result<SnapshotResult> CaptureHandle::Diff(const Context& ctx) {
  if (pass_dir_.empty()) return Status("gitsnapshot: diff of a closed snapshot");
  Context diff_ctx = budget_deadline_ ? ctx.WithDeadline(*budget_deadline_) : ctx;
  std::vector<std::string> env = WithAllocatorTunables(
      s_->isolation_.SnapshotEnv(repo_, pass_dir_ + "/index", pass_dir_ + "/objects"));
  auto spent = [&] { return budget_deadline_ && ctx.clock().Now() >= *budget_deadline_; };
  return s_->DiffTrees(ctx, diff_ctx, spent, env, repo_, baseline_, tree_, tree_);
}

void CaptureHandle::Close() {
  RemoveAllQuietly(pass_dir_);
  pass_dir_.clear();
}

Result<SnapshotResult> Snapshotter::Snapshot(const Context& ctx, const Repo& repo,
                                             std::string_view baseline) const {
  Context budget_ctx = ctx;
  if (options_.budget.timeout > Clock::Duration::zero()) {
    budget_ctx =
        ctx.WithTimeout(std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout));
  }
  std::string base = ResolveBaseTree(baseline);
  Pass pass;
  TOLVIN_ASSIGN_OR_RETURN(std::string tree, WriteTree(budget_ctx, repo, base, pass));
  Result<SnapshotResult> r = DiffTrees(
      ctx, budget_ctx, [&] { return budget_ctx.Done(); }, pass.env, repo, base, tree, tree);
  RemoveAllQuietly(pass.dir);
  return r;
}

Result<RangeDiff> Snapshotter::DiffCommits(const Context& ctx, const Repo& repo,
                                           std::string_view base, std::string_view head,
                                           std::string_view branch) const {
  TOLVIN_RETURN_IF_ERROR(repo.Validate());
  const std::string raw_base(TrimSpace(base));
  const std::string resolved_base = ResolveBaseTree(base);
  const std::string head_sha(TrimSpace(head));
  if (head_sha.empty()) return Status("gitsnapshot: empty head sha");
  TOLVIN_RETURN_IF_ERROR(CheckRevision(resolved_base));
  TOLVIN_RETURN_IF_ERROR(CheckRevision(head_sha));
  TOLVIN_RETURN_IF_ERROR(gate_->AdmitSnapshot(repo));

  Context budget_ctx = ctx;
  if (options_.budget.timeout > Clock::Duration::zero()) {
    budget_ctx =
        ctx.WithTimeout(std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout));
  }
  TOLVIN_ASSIGN_OR_RETURN(Pass pass, MakePass(repo, kFlushPrefix));
  struct Cleanup {
    std::string dir;
    ~Cleanup() { RemoveAllQuietly(dir); }
  } cleanup{pass.dir};

  std::string tree = head_sha;
  Result<std::string> rp =
      runner_.Run(ctx, repo.worktree_root, pass.env,
                  {"rev-parse", "--verify", "--quiet", "--end-of-options", head_sha + "^{tree}"});
  if (rp.ok() && !TrimSpace(*rp).empty()) tree = std::string(TrimSpace(*rp));

  bool reachable = false;
  if (!raw_base.empty()) {
    const std::string range = raw_base + ".." + head_sha;
    std::vector<std::string> outside = {"rev-list", "--count", range, "--not"};
    if (!branch.empty()) {
      outside.push_back(fmt::format("--exclude=*/{}", branch));
      outside.emplace_back("--exclude=*/HEAD");
    }
    outside.emplace_back("--remotes");
    Result<std::string> a = runner_.Run(ctx, repo.worktree_root, pass.env, std::move(outside));
    Result<std::string> b =
        a.ok() ? runner_.Run(ctx, repo.worktree_root, pass.env, {"rev-list", "--count", range})
               : Result<std::string>(a.status());
    if (a.ok() && b.ok()) {
      std::optional<long long> off_remotes = ParseCount(*a);
      std::optional<long long> total = ParseCount(*b);
      reachable = off_remotes && total && *total > 0 && *off_remotes < *total;
    }
  }

  TOLVIN_ASSIGN_OR_RETURN(SnapshotResult r, DiffTrees(
                                                ctx, budget_ctx, [&] { return budget_ctx.Done(); },
                                                pass.env, repo, resolved_base, head_sha, tree));
  return RangeDiff{.result = std::move(r), .remote_reachable = reachable};
}

}  // namespace tolvin::gitsnapshot
