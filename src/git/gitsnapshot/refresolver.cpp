/*
 * Works out which commit a ref held at a past moment by walking its reflog, and gives an
 * unresolved answer where the log leaves doubt. A lookup goes through ReadCached, which serves a
 * cached RefState or runs the loader; LoadRef fills that state from a few git commands and
 * ParseReflog, and SelectAtFireTime then picks the entry. Resolve and ResolveBranch combine
 * readings of HEAD and of a branch, so that one log checks the other. The cache is shared between
 * callers and touched under mu_, which is released while the loader runs.
 */
#include "git/gitsnapshot/refresolver.h"

#include <charconv>
#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/strings.h"

namespace tolvin::gitsnapshot {
namespace {

// Reflog times are whole seconds, so nanosecond times are divided down before comparing: a fire
// time of 95.9 s becomes 95 and ties with a move logged in second 95.
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

bool DirExists(const std::string& path) {
  // The error_code overload turns a failed lookup into false instead of an exception.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// A branch the resolver may name to git: one git could have created.
bool UsableBranch(std::string_view branch) {
  return !branch.empty() && branch != ".invalid" && IsValidBranchName(branch);
}

// Splits on runs of whitespace. A commit without parents leaves two adjacent spaces where %P was
// empty; they must not yield an empty field, because ParseReflog recognises a root by its field
// count. The views point into `line`.
std::vector<std::string_view> ReflogFields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t b = line.find_first_not_of(kAsciiSpace, i);
    if (b == std::string_view::npos) break;
    std::size_t e = line.find_first_of(kAsciiSpace, b);
    if (e == std::string_view::npos) e = line.size();
    out.push_back(line.substr(b, e - b));
    i = e;
  }
  return out;
}

// Runs one command of a ref read; exit status 1 is the answer "no" (nullopt
// output), any other failure an error.
Result<std::optional<std::string>> RefGit(const GitReadOptions& options, const Context& ctx,
                                          const Repo& repo, std::vector<std::string> args) {
  // Copied first, because `args` is moved into the command before an error message may need the
  // subcommand's name.
  const std::string sub = args.front();
  TOLVIN_ASSIGN_OR_RETURN(process::Exit exit,
                          OutputGit(ReadOnlyGit(options, ctx, repo, std::move(args))));
  if (exit.code == 1) return std::optional<std::string>();
  if (!exit.success()) return GitExitError(sub, exit);
  return std::optional<std::string>(std::move(exit.out));
}

Result<RefState> LoadRef(const GitReadOptions& options, const Context& ctx, const Repo& repo,
                         const std::string& ref) {
  // The permit is taken under the caller's context and the timeout starts afterwards, so waiting
  // for a permit does not use up the time left for git.
  TOLVIN_ASSIGN_OR_RETURN(GitPermit permit, Hold(ctx, options.budget));
  Context load = ctx.WithTimeout(options.timeout);
  RefState st;
  if (ref == "HEAD") {
    TOLVIN_ASSIGN_OR_RETURN(auto symref,
                            RefGit(options, load, repo, {"symbolic-ref", "-q", "HEAD"}));
    // No output means HEAD is detached, and symref stays empty.
    if (symref) st.symref = std::string(TrimSpace(*symref));
  }
  // The ^{commit} suffix makes git peel the name to a commit; with -q, a name that does not
  // resolve is a quiet exit status 1, which leaves `current` empty.
  TOLVIN_ASSIGN_OR_RETURN(auto current, RefGit(options, load, repo,
                                               {"rev-parse", "--verify", "-q", ref + "^{commit}"}));
  if (current) st.current = std::string(TrimSpace(*current));
  if (!st.current.empty()) {
    // --date=unix makes %gd print the time of the move instead of its index, which ParseReflog
    // relies on. --no-show-signature keeps a user's log settings from mixing signature text into
    // the lines, and the final -- stops the ref from being taken for a path.
    TOLVIN_ASSIGN_OR_RETURN(
        auto log, RefGit(options, load, repo,
                         {"reflog", "show", "--no-show-signature", "--format=%H %P %gd",
                          "--date=unix", "-n", std::to_string(kReflogEntries), ref, "--"}));
    if (log) {
      TOLVIN_ASSIGN_OR_RETURN(st.entries, ParseReflog(*log));
    }
    bool any_root = false;
    for (const ReflogEntry& e : st.entries) any_root = any_root || e.root;
    if (any_root) {
      // A shallow clone's grafted commits look parentless but are not roots.
      Result<std::set<std::string>> grafts = ShallowCommits(repo);
      // If the graft list cannot be read the root marks stay. That errs towards caution: a root
      // mark can only turn an answer of SelectAtFireTime into unresolved.
      if (grafts.ok() && !grafts->empty()) {
        for (ReflogEntry& e : st.entries) {
          if (grafts->contains(e.sha)) e.root = false;
        }
      }
    }
  } else {
    // Tells a ref that never had a commit from one that lost its commit: ResolveRef does not
    // answer "unborn" when a log exists.
    TOLVIN_ASSIGN_OR_RETURN(auto exists, RefGit(options, load, repo, {"reflog", "exists", ref}));
    st.logged = exists.has_value();
  }
  return st;
}

}  // namespace

// One malformed line fails the whole parse, since a dropped entry could make an older commit look
// like the answer. Empty output gives an empty list.
Result<std::vector<ReflogEntry>> ParseReflog(std::string_view output) {
  std::vector<ReflogEntry> out;
  output = TrimSpace(output);
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    std::vector<std::string_view> fields = ReflogFields(line);
    if (fields.empty()) continue;
    std::string_view selector = fields.back();
    // The last brace is the one that opens the time, as a branch name may contain a brace itself.
    std::size_t open = selector.rfind('{');
    if (fields.size() < 2 || !selector.ends_with('}') || open == std::string_view::npos) {
      return Status("gitsnapshot: unparsable reflog line");
    }
    // For "HEAD@{1700000000}" the size is 17 and `open` is 5, so 17 - 5 - 2 = 10 digits are taken.
    std::string_view digits = selector.substr(open + 1, selector.size() - open - 2);
    std::int64_t unix = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), unix);
    // from_chars stops quietly at the first character it cannot use, so the end pointer is checked
    // as well to refuse "17x".
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) {
      return Status("gitsnapshot: unparsable reflog time");
    }
    // Two fields are the commit and the selector, hence no parent; an ordinary commit has three
    // and a two-parent merge four.
    out.push_back(
        ReflogEntry{.sha = std::string(fields.front()), .unix = unix, .root = fields.size() == 2});
  }
  return out;
}

// The closure owns its copy of the options, but the budget and locator inside are plain pointers
// and must outlive the loader.
RefLoader GitRefLoader(GitReadOptions options) {
  return
      [options = std::move(options)](const Context& ctx, const Repo& repo, const std::string& ref) {
        return LoadRef(options, ctx, repo, ref);
      };
}

// Finds the newest entry older than the fire time, then looks for signs that the log's order
// cannot be relied on. With moves at 100, 90 and 80 and a fire time of 95, the entry at 90 is the
// candidate.
HeadAnswer SelectAtFireTime(const std::vector<ReflogEntry>& entries, std::int64_t fire_sec,
                            std::int64_t read_sec, std::string_view current, bool unborn_allowed) {
  const HeadAnswer unresolved{.sha = {}, .state = HeadState::kUnresolved};
  if (current.empty()) {
    return unborn_allowed ? HeadAnswer{.sha = {}, .state = HeadState::kUnborn} : unresolved;
  }
  // Without a log there is only the present commit, so the state says that it was read late.
  if (entries.empty())
    return HeadAnswer{.sha = std::string(current), .state = HeadState::kResolvedLate};
  // The reflog missed the last move: it says nothing about the present.
  if (entries.front().sha != current) return unresolved;
  std::size_t i = 0;
  for (; i < entries.size(); ++i) {
    // Moved in the event's own second: before or after it, nobody knows.
    if (entries[i].unix == fire_sec) return unresolved;
    if (entries[i].unix < fire_sec) break;
  }
  // All logged moves came after the event; what the ref held before the oldest one is not known.
  if (i == entries.size()) return unresolved;
  const ReflogEntry& candidate = entries[i];
  // The ref was created anew (a new root) right after: the candidate may
  // belong to an earlier life of the ref.
  if (i > 0 && entries[i - 1].root && entries[i - 1].sha != candidate.sha) return unresolved;
  // A clock that stepped back makes the order of moves unreliable.
  for (std::size_t j = 1; j <= i + 1 && j < entries.size(); ++j) {
    if (entries[j].unix > entries[j - 1].unix) return unresolved;
  }
  // Further back, an entry later than the candidate also betrays a clock change. One dated after
  // the read itself is ignored here: with a candidate at 100 and a read at 200, an older entry at
  // 105 refuses the answer and one at 300 does not.
  for (std::size_t j = i + 1; j < entries.size(); ++j) {
    if (entries[j].unix > candidate.unix && entries[j].unix <= read_sec) return unresolved;
  }
  return HeadAnswer{.sha = candidate.sha, .state = HeadState::kKnown};
}

// Wall time, because the result is compared with the fire times of events.
std::int64_t RefResolver::NowNanos() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.WallNow().time_since_epoch())
      .count();
}

RefResolver::Read RefResolver::ReadCached(const Context& ctx, const std::string& dir,
                                          const std::string& ref, std::int64_t fire_unix_nano,
                                          const Repo& repo) {
  // A path cannot contain NUL, so two different pairs of directory and ref cannot form the same
  // key.
  std::string key = dir;
  key += '\0';
  key += ref;
  {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) {
      Read& r = it->second;
      const std::int64_t now = NowNanos();
      // A successful read covers the events that fired before it began; a
      // failure holds git off for a while.
      const bool reusable =
          r.failed ? now - r.done_nanos < kRefFailedFresh.count() : r.read_nanos >= fire_unix_nano;
      if (reusable) {
        r.used_nanos = now;
        return r;
      }
    }
  }
  Read r;
  r.read_nanos = NowNanos();
  Result<RefState> loaded =
      load_ ? load_(ctx, repo, ref) : Result<RefState>(Status("gitsnapshot: no ref loader"));
  // The hold-off after a failure counts from the end of the read, so a slow failure does not eat
  // into it.
  r.done_nanos = NowNanos();
  if (loaded.ok()) {
    r.state = std::move(loaded).value();
  } else {
    r.failed = true;
  }
  // A read cut short by the caller says nothing about the ref.
  if (ctx.Done()) return r;
  // The lock is taken again only now, so another caller may have stored the same key meanwhile;
  // that entry is replaced.
  std::lock_guard lock(mu_);
  r.used_nanos = NowNanos();
  cache_.insert_or_assign(std::move(key), r);
  EvictLocked(r.used_nanos);
  return r;
}

// Needs mu_ held. Idle entries go first, then the least recently used ones until the cap is met,
// each found by a scan of the whole map.
void RefResolver::EvictLocked(std::int64_t newest_use) {
  std::erase_if(cache_, [&](const auto& kv) {
    return newest_use - kv.second.used_nanos >= kRefCacheIdle.count();
  });
  while (cache_.size() > kRefCacheCap) {
    auto victim = cache_.begin();
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it->second.used_nanos < victim->second.used_nanos) victim = it;
    }
    cache_.erase(victim);
  }
}

HeadAnswer RefResolver::ResolveRef(const Context& ctx, const std::string& dir,
                                   const std::string& ref, std::int64_t fire_unix_nano,
                                   const Repo& repo, bool unborn_allowed) {
  Read r = ReadCached(ctx, dir, ref, fire_unix_nano, repo);
  if (r.failed) return HeadAnswer{};
  return SelectAtFireTime(r.state.entries, fire_unix_nano / kNanosPerSecond,
                          r.read_nanos / kNanosPerSecond, r.state.current,
                          unborn_allowed && !r.state.logged);
}

HeadAnswer RefResolver::Resolve(const Context& ctx, const Repo& repo, std::string_view branch,
                                std::int64_t fire_unix_nano) {
  const bool usable_branch = UsableBranch(branch);
  if (DirExists(repo.git_dir)) {
    HeadAnswer head = ResolveRef(ctx, repo.git_dir, "HEAD", fire_unix_nano, repo, true);
    // Without a usable branch there is nothing to check against, and an unborn or unresolved HEAD
    // has no commit to compare.
    if (!usable_branch ||
        (head.state != HeadState::kKnown && head.state != HeadState::kResolvedLate)) {
      return head;
    }
    // HEAD's reflog and the branch's must tell the same story.
    HeadAnswer on_branch = ResolveRef(ctx, repo.git_dir, "refs/heads/" + std::string(branch),
                                      fire_unix_nano, repo, false);
    // Equality covers the state too: the same commit known from one log but only read late from
    // the other counts as a disagreement.
    return on_branch == head ? head : HeadAnswer{};
  }
  // The common directory's HEAD belongs to the main worktree, so this path asks about the branch
  // alone and needs its name.
  if (!repo.common_dir.empty() && usable_branch && DirExists(repo.common_dir)) {
    // The worktree's own git directory is gone; its branch lives on in the
    // repository's shared refs.
    Repo shared{.worktree_root = repo.common_dir,
                .git_dir = repo.common_dir,
                .common_dir = repo.common_dir};
    return ResolveRef(ctx, repo.common_dir, "refs/heads/" + std::string(branch), fire_unix_nano,
                      shared, false);
  }
  return HeadAnswer{};
}

std::string RefResolver::ResolveBranch(const Context& ctx, const Repo& repo,
                                       std::int64_t fire_unix_nano, std::string_view commit) {
  if (commit.empty() || !DirExists(repo.git_dir)) return {};
  Read head = ReadCached(ctx, repo.git_dir, "HEAD", fire_unix_nano, repo);
  constexpr std::string_view kHeads = "refs/heads/";
  const std::string& symref = head.state.symref;
  // HEAD must have stayed on its branch since before the event.
  const bool unmoved = !head.failed && symref.starts_with(kHeads) &&
                       symref.size() > kHeads.size() && !head.state.entries.empty() &&
                       head.state.entries.front().unix < fire_unix_nano / kNanosPerSecond;
  // The comparison is strict: for an event in second 95, a last HEAD move at 94 passes and one at
  // 95 does not.
  if (!unmoved) return {};
  HeadAnswer on_branch = ResolveRef(ctx, repo.git_dir, symref, fire_unix_nano, repo, false);
  if (on_branch.sha != commit ||
      (on_branch.state != HeadState::kKnown && on_branch.state != HeadState::kResolvedLate)) {
    return {};
  }
  return symref.substr(kHeads.size());
}

std::string RefResolver::CurrentBranch(const Context& ctx, const Repo& repo,
                                       std::int64_t fire_unix_nano) {
  if (!DirExists(repo.git_dir)) return {};
  Read head = ReadCached(ctx, repo.git_dir, "HEAD", fire_unix_nano, repo);
  if (head.failed) return {};
  // Views the local copy `head`, so the result is copied out before returning. A symref outside
  // refs/heads/ is returned in full.
  std::string_view symref = head.state.symref;
  if (symref.starts_with("refs/heads/"))
    symref.remove_prefix(std::string_view("refs/heads/").size());
  return std::string(symref);
}

}  // namespace tolvin::gitsnapshot
