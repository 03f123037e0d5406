// Running git for snapshots: each process isolated from the user's git
// configuration and repository state, at the lowest CPU and I/O priority,
// bounded in time and output, and counted against one daemon-wide budget
// of git processes.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitbin/gitbin.h"
#include "platform/process/process.h"

namespace tolvin::gitsnapshot {

// Output past a command's cap: git was killed and nothing it printed is used.
inline const Status ErrGitOutputExceeded =
    Status::Sentinel([] { return "gitsnapshot: git output exceeded cap"; });

// git's empty tree: the baseline of a branch with no commit yet, in a
// repository of SHA-1 objects, and of SHA-256 objects.
inline constexpr std::string_view kEmptyTreeId = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
inline constexpr std::string_view kEmptyTreeIdSha256 =
    "6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321";
// The empty tree of an object format as git names it ("sha1", "sha256");
// else "gitsnapshot: unknown object format \"<name>\"".
Result<std::string> EmptyTreeOf(std::string_view object_format);

inline constexpr std::size_t kStderrKeep = 8192;
inline constexpr std::int64_t kRunOutputCap = 65536;
inline constexpr Clock::Duration kRunnerTimeout = std::chrono::seconds(120);
inline constexpr Clock::Duration kUserConfigTimeout = std::chrono::seconds(5);
// The longest core.excludesFile value taken from the user's configuration.
inline constexpr std::size_t kMaxExcludesValue = 4096;

// A revision that may go on a git command line: a full commit id (40 or 64
// lower-case hexadecimal characters) or the empty tree id. Anything else,
// above all text that git would take for an option, is refused.
bool IsRevision(std::string_view rev);
// OK for IsRevision; else "gitsnapshot: invalid revision \"<rev>\"".
Status CheckRevision(std::string_view rev);

// The directories of one worktree.
struct Repo {
  std::string worktree_root = {};
  std::string git_dir = {};     // The worktree's own git directory.
  std::string common_dir = {};  // The repository's shared one (= git_dir for the main worktree).

  // The first missing directory: "gitsnapshot: repo has no worktree root",
  // "... no git dir", "... no common dir".
  Status Validate() const;
};

// A pool of permits for git processes. Thread-safe.
class GitBudget {
 public:
  explicit GitBudget(int permits = 2) : free_(permits) {}
  GitBudget(const GitBudget&) = delete;
  GitBudget& operator=(const GitBudget&) = delete;

  // Waits for a permit until `ctx` ends; then fails with the context's error.
  Status Acquire(const Context& ctx);
  void Release();

 private:
  std::mutex mu_;
  std::condition_variable_any freed_;
  int free_;  // Guarded by mu_.
};

// One permit of a GitBudget held across several git processes run one
// after another, as the probes and ref reads do. Returns it on
// destruction. Move-only.
class GitPermit {
 public:
  GitPermit() = default;  // Holds nothing.
  GitPermit(GitPermit&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)) {}
  GitPermit& operator=(GitPermit&& other) noexcept;
  ~GitPermit() { Reset(); }
  void Reset();

 private:
  friend Result<GitPermit> Hold(const Context& ctx, GitBudget* budget);
  explicit GitPermit(GitBudget* budget) : budget_(budget) {}
  GitBudget* budget_ = nullptr;
};

// Waits for a permit of `budget` until `ctx` ends (then its error). A null
// budget gives an empty permit at once.
Result<GitPermit> Hold(const Context& ctx, GitBudget* budget);

// The time-out of one probe or ref read, shared by all its processes.
inline constexpr Clock::Duration kProbeTimeout = std::chrono::seconds(15);
// What a probe or ref read accepts of one process's standard output. Far
// above any real answer; it bounds memory on repositories with a great
// many refs.
inline constexpr std::size_t kProbeOutputCap = 16 << 20;

// Runs `cmd` to its end at the lowest priority, keeping its standard
// output (up to cmd.stdout_limit, kProbeOutputCap when unset) and the head
// of standard error. Takes no permit: the caller holds one across its
// processes (Hold). Any exit status is returned, so that 1 can be read as
// git's "no"; errors, "gitsnapshot: git <sub>: " then "start: <cause>", the
// over-cap error, or the context's error when the context ended before git
// did (an exit then is never an answer).
Result<process::Exit> OutputGit(process::Command cmd);
// OutputGit for a command whose output is not wanted.
Result<process::Exit> StartWaitGit(process::Command cmd);
// "gitsnapshot: git <sub>: exit status N: <trimmed stderr>".
Status GitExitError(std::string_view sub, const process::Exit& exit);

// `env` without the entries whose name begins "GIT_".
std::vector<std::string> WithoutGitVars(const std::vector<std::string>& env);

// The environment of read-only probes of refs and objects: `environ`
// without "GIT_" entries, the repository's git directory and no
// configuration at all.
std::vector<std::string> AncestryEnv(const std::vector<std::string>& environ, const Repo& repo);

// True when git could have created a branch of this (short) name: what
// "git check-ref-format --branch" accepts, and no leading "-". Names that
// fail it cannot exist, and must not reach a command line, where they
// might read as an option or a revision expression.
bool IsValidBranchName(std::string_view branch);

// `value` in double quotes, with each backslash and double quote escaped,
// as git's configuration syntax reads it back.
std::string QuoteConfigValue(std::string_view value);

// Runs "git <args>" on the user's own configuration (the "git config"
// reads of the global and system scopes) with `environ` less its "GIT_"
// entries, in its TMPDIR (else /tmp) rather than wherever the daemon runs,
// keeping at most `limit` bytes of output. Any exit status is returned.
Result<process::Exit> RunUserConfigRead(gitbin::Locator& locator,
                                        const std::vector<std::string>& environ, const Context& ctx,
                                        std::vector<std::string> args, std::size_t limit);

// Writes all of `body` to `fd` (the file `path`, named in errors) and
// closes it: "gitsnapshot: write <path>: ..." or "gitsnapshot: close
// <path>: ...".
Status WriteAndClose(int fd, const std::string& path, std::string_view body);

// Nice 19 and the idle I/O class for `pid`; failures are ignored (the
// process just runs at normal priority).
void DeprioritizeStartedGitProcess(pid_t pid);

// The environments that keep git away from the user's configuration and
// repository state, and the private configuration file that carries only
// the user's core.excludesFile. Its files live in `private_dir` (made 0700
// on demand), never in a shared temporary directory where another user
// could put a configuration of their own in their place. Thread-safe.
class Isolation {
 public:
  struct Options {
    std::string private_dir = {};
    // Runs "git config" to learn the user's excludes file; must outlive
    // the Isolation.
    gitbin::Locator* locator = &gitbin::Default();
    // The daemon's environment the git environments start from.
    std::vector<std::string> environ = process::Environ();
    // The budget the "git config" reads count against; null: none. Must
    // outlive the Isolation.
    GitBudget* budget = nullptr;
  };
  explicit Isolation(Options options);
  Isolation(const Isolation&) = delete;
  Isolation& operator=(const Isolation&) = delete;

  // The configuration file that stands for "nothing configured".
  static constexpr std::string_view kEmptyConfig = "/dev/null";

  // For snapshot commands: the repository's objects read through
  // alternates, written objects and the index in private places, the
  // user's excludes file and nothing else of the user's configuration,
  // and overrides that stop fsmonitor, gc, maintenance and LFS.
  std::vector<std::string> SnapshotEnv(const Repo& repo, std::string_view index_file,
                                       std::string_view object_dir);
  // For read-only probes of refs and objects: no configuration at all.
  std::vector<std::string> AncestryEnv(const Repo& repo) const;

  // The user's core.excludesFile (global, else system scope), learnt once.
  std::string UserExcludes();
  // A configuration file setting core.excludesFile to `value`; kEmptyConfig
  // for an empty value or when the file cannot be written.
  std::string ExcludesConfigPath(const std::string& value);

 private:
  // The value of core.excludesFile in `scope`; nullopt when not set there.
  std::optional<std::string> ReadConfigValue(const Context& ctx, std::string_view scope);
  Result<std::string> WriteExcludesConfig(const std::string& value);

  Options options_;
  std::once_flag excludes_once_;
  std::string user_excludes_;  // Set once under excludes_once_.
  std::mutex mu_;
  std::string cached_value_;  // Guarded by mu_.
  std::string cached_path_;   // Guarded by mu_.
};

// Runs git commands. Copyable; the budget and locator must outlive it.
class Runner {
 public:
  struct Options {
    Clock::Duration timeout = kRunnerTimeout;
    std::int64_t max_output = kRunOutputCap;
    GitBudget* budget = nullptr;  // Null: no limit.
    gitbin::Locator* locator = &gitbin::Default();
  };
  explicit Runner(Options options) : options_(options) {}

  // RunCapped with the runner's output cap.
  Result<std::string> Run(const Context& ctx, const std::string& dir,
                          const std::vector<std::string>& env, std::vector<std::string> args) const;
  // Runs git `args` (never empty: args[0], the subcommand, names it in
  // errors) in `dir` with exactly `env`, under a permit and the time-out,
  // and returns its standard output. Errors, "gitsnapshot: git <sub>: "
  // then: "budget: <ctx error>"; "start: <cause>"; ErrGitOutputExceeded
  // and " (<cap> bytes)"; the context's error (time-out or cancellation);
  // the exit status and ": " the trimmed head of standard error.
  Result<std::string> RunCapped(const Context& ctx, const std::string& dir,
                                const std::vector<std::string>& env, std::int64_t cap,
                                std::vector<std::string> args) const;

 private:
  Options options_;
};

}  // namespace tolvin::gitsnapshot
