#include "git/gitsnapshot/runner.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stop_token>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "base/word_list.h"
#include "platform/osfs/osfs.h"

namespace tolvin::gitsnapshot {
namespace {

bool IsLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct ConfigOverride {
  InlineWord<31> key;
  InlineWord<15> value;
};
// The repository is only read. Hooks are the repository's programs, not
// git's: none runs (a hooks directory that cannot hold any). A split index
// puts its shared part beside GIT_DIR, not beside the private index, and an
// fsmonitor daemon keeps its socket and cookies there: both are off, as are
// the automatic gc and maintenance that would repack the user's objects.
// Filters other than LFS's still run, as they do under "git status".
constexpr ConfigOverride kSnapshotConfigOverrides[] = {
    {"core.fsmonitor", "false"},      {"gc.auto", "0"},
    {"maintenance.auto", "false"},    {"filter.lfs.process", ""},
    {"filter.lfs.clean", "cat"},      {"filter.lfs.smudge", "cat"},
    {"filter.lfs.required", "false"}, {"core.hooksPath", "/dev/null"},
    {"core.splitIndex", "false"},
};

// Every git started here, and every git those start (a submodule's status
// that "add -A" asks for inherits it), leaves the user's files as they
// are: without it, a status refreshes the index it reads in place, and
// the submodule's index is the user's own.
constexpr std::string_view kNoOptionalLocks = "GIT_OPTIONAL_LOCKS=0";

constexpr std::string_view kExcludesConfigPrefix = "tolvin-snapshot-gitconfig-";

// A file this process wrote for itself and nobody else may have changed.
bool IsOwnPrivateFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool IsRevision(std::string_view rev) {
  return (rev.size() == 40 || rev.size() == 64) && IsLowerHex(rev);
}

Status CheckRevision(std::string_view rev) {
  if (IsRevision(rev)) return OkStatus();
  return Errorf("gitsnapshot: invalid revision {}", Quote(rev));
}

Result<std::string> EmptyTreeOf(std::string_view object_format) {
  if (object_format == "sha1") return std::string(kEmptyTreeId);
  if (object_format == "sha256") return std::string(kEmptyTreeIdSha256);
  return Errorf("gitsnapshot: unknown object format {}", Quote(object_format));
}

Status Repo::Validate() const {
  if (worktree_root.empty()) return Status("gitsnapshot: repo has no worktree root");
  if (git_dir.empty()) return Status("gitsnapshot: repo has no git dir");
  if (common_dir.empty()) return Status("gitsnapshot: repo has no common dir");
  return OkStatus();
}

Status GitBudget::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
  std::stop_token stop = ctx.token();
  while (free_ == 0) {
    if (ctx.Done()) return ctx.Err();
    // A deadline on the context's own clock (perhaps a fake one) is looked
    // at again after a short wait; a cancellation wakes the wait at once.
    freed_.wait_for(lock, stop, std::chrono::milliseconds(50), [&] { return free_ > 0; });
  }
  if (ctx.Done()) return ctx.Err();
  --free_;
  return OkStatus();
}

void GitBudget::Release() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  freed_.notify_one();
}

std::vector<std::string> WithoutGitVars(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  out.reserve(env.size() + 24);
  for (const std::string& e : env) {
    if (!std::string_view(e).starts_with("GIT_")) out.push_back(e);
  }
  return out;
}

std::string QuoteConfigValue(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

void DeprioritizeStartedGitProcess(pid_t pid) {
  if (pid <= 0) return;
  // Best effort: git at normal priority is slower for the user, not wrong.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
  constexpr int kWhoProcess = 1;
  constexpr int kIdleClass = 3 << 13;
  (void)::syscall(SYS_ioprio_set, kWhoProcess, pid, kIdleClass);
}

Isolation::Isolation(Options options) : options_(std::move(options)) {}

std::vector<std::string> Isolation::SnapshotEnv(const Repo& repo, std::string_view index_file,
                                                std::string_view object_dir) {
  std::vector<std::string> env = WithoutGitVars(options_.environ);
  env.push_back(fmt::format("GIT_DIR={}", repo.git_dir));
  env.push_back(fmt::format("GIT_WORK_TREE={}", repo.worktree_root));
  env.push_back(fmt::format("GIT_INDEX_FILE={}", index_file));
  env.push_back(fmt::format("GIT_OBJECT_DIRECTORY={}", object_dir));
  env.push_back(fmt::format("GIT_ALTERNATE_OBJECT_DIRECTORIES={}/objects", repo.common_dir));
  env.push_back(fmt::format("GIT_CONFIG_GLOBAL={}", ExcludesConfigPath(UserExcludes())));
  env.push_back(fmt::format("GIT_CONFIG_SYSTEM={}", kEmptyConfig));
  env.emplace_back("GIT_TERMINAL_PROMPT=0");
  env.emplace_back("GIT_NO_LAZY_FETCH=1");
  env.emplace_back(kNoOptionalLocks);
  env.push_back(fmt::format("GIT_CONFIG_COUNT={}", std::size(kSnapshotConfigOverrides)));
  int n = 0;
  for (const ConfigOverride& o : kSnapshotConfigOverrides) {
    env.push_back(fmt::format("GIT_CONFIG_KEY_{}={}", n, o.key));
    env.push_back(fmt::format("GIT_CONFIG_VALUE_{}={}", n, o.value));
    ++n;
  }
  return env;
}

std::vector<std::string> AncestryEnv(const std::vector<std::string>& environ, const Repo& repo) {
  std::vector<std::string> env = WithoutGitVars(environ);
  env.push_back(fmt::format("GIT_DIR={}", repo.git_dir));
  env.push_back(fmt::format("GIT_CONFIG_GLOBAL={}", Isolation::kEmptyConfig));
  env.push_back(fmt::format("GIT_CONFIG_SYSTEM={}", Isolation::kEmptyConfig));
  env.emplace_back("GIT_TERMINAL_PROMPT=0");
  env.emplace_back("GIT_NO_LAZY_FETCH=1");
  env.emplace_back(kNoOptionalLocks);
  return env;
}

std::vector<std::string> Isolation::AncestryEnv(const Repo& repo) const {
  return gitsnapshot::AncestryEnv(options_.environ, repo);
}

bool IsValidBranchName(std::string_view branch) {
  if (branch.empty() || branch.front() == '-' || branch == "@" || branch == "HEAD") return false;
  if (branch.front() == '/' || branch.back() == '/' || branch.back() == '.') return false;
  if (branch.find("..") != std::string_view::npos || branch.find("@{") != std::string_view::npos ||
      branch.find("//") != std::string_view::npos) {
    return false;
  }
  for (char c : branch) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    switch (c) {
      case ' ':
      case '~':
      case '^':
      case ':':
      case '?':
      case '*':
      case '[':
      case '\\':
        return false;
      default:
        break;
    }
  }
  std::size_t start = 0;
  while (start <= branch.size()) {
    std::size_t end = branch.find('/', start);
    if (end == std::string_view::npos) end = branch.size();
    std::string_view part = branch.substr(start, end - start);
    if (part.empty() || part.front() == '.' || part.ends_with(".lock")) return false;
    start = end + 1;
  }
  return true;
}

GitPermit& GitPermit::operator=(GitPermit&& other) noexcept {
  if (this != &other) {
    Reset();
    budget_ = std::exchange(other.budget_, nullptr);
  }
  return *this;
}

void GitPermit::Reset() {
  if (budget_ != nullptr) std::exchange(budget_, nullptr)->Release();
}

Result<GitPermit> Hold(const Context& ctx, GitBudget* budget) {
  if (budget == nullptr) return GitPermit();
  TOLVIN_RETURN_IF_ERROR(budget->Acquire(ctx));
  return GitPermit(budget);
}

Result<process::Exit> OutputGit(process::Command cmd) {
  const std::string sub = cmd.args.empty() ? std::string() : cmd.args[0];
  if (cmd.stdout_limit == std::numeric_limits<std::size_t>::max())
    cmd.stdout_limit = kProbeOutputCap;
  const std::size_t cap = cmd.stdout_limit;
  cmd.over_cap_error = ErrGitOutputExceeded;
  cmd.stderr_keep = kStderrKeep;
  cmd.on_start = DeprioritizeStartedGitProcess;
  // A git left running by a killed daemon would go on writing into a pass
  // directory that nobody removes until the next start. What git starts (a
  // filter the repository configured) shares its process group, which a
  // time-out, a cancellation or the daemon's stop kills whole.
  cmd.die_with_parent = true;
  cmd.own_process_group = true;
  Result<process::Exit> run = process::Run(cmd);
  if (!run.ok() && run.status().Is(ErrGitOutputExceeded)) {
    return Errorf("gitsnapshot: git {}: {} ({} bytes)", sub, ErrGitOutputExceeded, cap);
  }
  if (cmd.ctx.Done()) return Errorf("gitsnapshot: git {}: {}", sub, cmd.ctx.Err());
  if (!run.ok()) return Errorf("gitsnapshot: git {}: start: {}", sub, run.status());
  return run;
}

Result<process::Exit> StartWaitGit(process::Command cmd) {
  // These commands print next to nothing; what they print is not kept.
  cmd.stdout_limit = kProbeOutputCap;
  Result<process::Exit> run = OutputGit(std::move(cmd));
  if (run.ok()) run->out.clear();
  return run;
}

Status GitExitError(std::string_view sub, const process::Exit& exit) {
  return Errorf("gitsnapshot: git {}: {}: {}", sub, exit.status(), TrimSpace(exit.err));
}

Result<process::Exit> RunUserConfigRead(gitbin::Locator& locator,
                                        const std::vector<std::string>& environ, const Context& ctx,
                                        std::vector<std::string> args, std::size_t limit) {
  process::Command cmd = locator.Command(ctx, std::move(args));
  std::vector<std::string> env = WithoutGitVars(environ);
  env.emplace_back("GIT_TERMINAL_PROMPT=0");
  env.emplace_back(kNoOptionalLocks);
  std::string tmpdir;
  for (const std::string& e : environ) {
    if (std::string_view(e).starts_with("TMPDIR=")) tmpdir = e.substr(7);
  }
  cmd.dir = tmpdir.empty() ? "/tmp" : tmpdir;
  cmd.env = std::move(env);
  cmd.stdout_limit = limit;
  cmd.die_with_parent = true;
  return process::Run(cmd);
}

std::optional<std::string> Isolation::ReadConfigValue(const Context& ctx, std::string_view scope) {
  Result<process::Exit> run = RunUserConfigRead(
      *options_.locator, options_.environ, ctx,
      {"config", std::string(scope), "--includes", "--path", "--get", "core.excludesFile"},
      kMaxExcludesValue + 2);
  if (!run.ok()) return std::string();
  if (run->code == 1) return std::nullopt;
  if (!run->success()) return std::string();
  std::string_view v = run->out;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
  if (v.size() > kMaxExcludesValue || v.find('\n') != std::string_view::npos ||
      v.find('\0') != std::string_view::npos) {
    return std::string();
  }
  return std::string(v);
}

std::string Isolation::UserExcludes() {
  std::call_once(excludes_once_, [this] {
    // These are git processes like any other: they wait for a permit (as
    // long as it takes, so the value is never lost to a busy budget), then
    // have their own time-out.
    GitBudget* budget = options_.budget;
    if (budget != nullptr) (void)budget->Acquire(Context::Background());
    struct Permit {
      GitBudget* budget;
      ~Permit() {
        if (budget != nullptr) budget->Release();
      }
    } permit{budget};
    Context ctx = Context::Background().WithTimeout(kUserConfigTimeout);
    for (std::string_view scope : {"--global", "--system"}) {
      if (std::optional<std::string> v = ReadConfigValue(ctx, scope)) {
        user_excludes_ = std::move(*v);
        return;
      }
    }
  });
  return user_excludes_;
}

Status WriteAndClose(int fd, const std::string& path, std::string_view body) {
  Status err;
  while (!body.empty()) {
    ssize_t n = ::write(fd, body.data(), body.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = Errorf("gitsnapshot: write {}: {}", path, ErrnoStatus(n < 0 ? errno : EIO));
      break;
    }
    body.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && err.ok()) {
    err = Errorf("gitsnapshot: close {}: {}", path, ErrnoStatus(errno));
  }
  return err;
}

Result<std::string> Isolation::WriteExcludesConfig(const std::string& value) {
  if (Status s = osfs::EnsurePrivateDir(options_.private_dir); !s.ok()) return s;
  // One file at a time: those of earlier starts, or one replaced because
  // the value changed or the file did, go first. A git about to read the
  // old one misses the excludes for that one run, nothing more.
  if (Result<std::vector<osfs::DirEntry>> old = osfs::ListDir(options_.private_dir); old.ok()) {
    for (const osfs::DirEntry& e : *old) {
      if (!e.is_dir && std::string_view(e.name).starts_with(kExcludesConfigPrefix)) {
        ::unlink((options_.private_dir + "/" + e.name).c_str());
      }
    }
  }
  std::string path = options_.private_dir + "/" + std::string(kExcludesConfigPrefix) + "XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) return Errorf("gitsnapshot: create {}: {}", path, ErrnoStatus(errno));
  const std::string body = "[core]\n\texcludesFile = " + QuoteConfigValue(value) + "\n";
  if (Status err = WriteAndClose(fd, path, body); !err.ok()) {
    ::unlink(path.c_str());
    return err;
  }
  return path;
}

std::string Isolation::ExcludesConfigPath(const std::string& value) {
  if (value.empty()) return std::string(kEmptyConfig);
  std::lock_guard lock(mu_);
  if (!cached_path_.empty() && cached_value_ == value && IsOwnPrivateFile(cached_path_)) {
    return cached_path_;
  }
  Result<std::string> written = WriteExcludesConfig(value);
  if (!written.ok()) return std::string(kEmptyConfig);
  cached_value_ = value;
  cached_path_ = *written;
  return cached_path_;
}

Result<std::string> Runner::Run(const Context& ctx, const std::string& dir,
                                const std::vector<std::string>& env,
                                std::vector<std::string> args) const {
  return RunCapped(ctx, dir, env, options_.max_output, std::move(args));
}

Result<std::string> Runner::RunCapped(const Context& ctx, const std::string& dir,
                                      const std::vector<std::string>& env, std::int64_t cap,
                                      std::vector<std::string> args) const {
  const std::string sub = args.empty() ? std::string() : args[0];
  if (options_.budget != nullptr) {
    if (Status s = options_.budget->Acquire(ctx); !s.ok()) {
      return Errorf("gitsnapshot: git {}: budget: {}", sub, s);
    }
  }
  struct Permit {
    GitBudget* budget;
    ~Permit() {
      if (budget != nullptr) budget->Release();
    }
  } permit{options_.budget};

  Context run_ctx = ctx.WithTimeout(options_.timeout);
  process::Command cmd = options_.locator->Command(run_ctx, std::move(args));
  cmd.dir = dir;
  cmd.env = env;
  cmd.stdout_limit = cap < 0 ? 0 : static_cast<std::size_t>(cap);
  // The time-out or the caller's cancellation, even when git got to exit,
  // is an error: output of a run that was cut off is never used.
  TOLVIN_ASSIGN_OR_RETURN(process::Exit exit, OutputGit(std::move(cmd)));
  if (!exit.success()) return GitExitError(sub, exit);
  return std::move(exit.out);
}

}  // namespace tolvin::gitsnapshot
