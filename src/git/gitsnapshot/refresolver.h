// The RefResolver answers which commit HEAD (or a branch) held when a hook
// event fired, and which branch HEAD was on, for events whose hook could
// not tell. Events are ingested some time after they fired and HEAD may
// have moved since, so the answer comes from the ref's reflog, read through
// git and cached; whenever the reflog does not prove an answer the state is
// HeadState::kUnresolved.
//
// Thread-safe. The cache lock is never held while git runs, so callers may
// load the same ref at once; the later store wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/probes.h"
#include "git/gitsnapshot/runner.h"
#include "git/gitsnapshot/tracker.h"

namespace tolvin::gitsnapshot {

inline constexpr int kReflogEntries = 500;
inline constexpr std::size_t kRefCacheCap = 256;
inline constexpr Clock::Duration kRefCacheIdle = std::chrono::seconds(300);
inline constexpr Clock::Duration kRefFailedFresh = std::chrono::seconds(30);

// One move of a ref.
struct ReflogEntry {
  std::string sha = {};   // The commit the ref moved to.
  std::int64_t unix = 0;  // When, in Unix seconds.
  bool root = false;      // The commit has no parent.
  bool operator==(const ReflogEntry&) const = default;
};

// One read of one ref.
struct RefState {
  std::string current = {};               // Its commit now; empty when it does not resolve.
  std::vector<ReflogEntry> entries = {};  // Newest first.
  bool logged = false;                    // It has a reflog (read only when current is empty).
  std::string symref = {};  // For HEAD: the full ref it points to; empty when detached.
};

// Reads one ref of a repository.
using RefLoader =
    std::function<Result<RefState>(const Context&, const Repo&, const std::string& ref)>;

// The reflog entries of "reflog show --format=%H %P %gd --date=unix"
// output. Errors: "gitsnapshot: unparsable reflog time", "gitsnapshot:
// unparsable reflog line".
Result<std::vector<ReflogEntry>> ParseReflog(std::string_view output);

// The daemon's loader: git under one permit of the budget and one 15 s
// deadline for the whole read.
RefLoader GitRefLoader(GitReadOptions options);

// A commit and how sure it is.
struct HeadAnswer {
  std::string sha = {};
  HeadState state = HeadState::kUnresolved;
  bool operator==(const HeadAnswer&) const = default;
};

// The commit a ref held at `fire_sec`, from its reflog `entries` (newest
// first) read at `read_sec`, its commit now `current`, and whether "no
// commit yet" may be answered.
HeadAnswer SelectAtFireTime(const std::vector<ReflogEntry>& entries, std::int64_t fire_sec,
                            std::int64_t read_sec, std::string_view current, bool unborn_allowed);

class RefResolver {
 public:
  // `clock` (its wall time) must outlive the resolver.
  RefResolver(Clock& clock, RefLoader loader) : clock_(clock), load_(std::move(loader)) {}
  RefResolver(const RefResolver&) = delete;
  RefResolver& operator=(const RefResolver&) = delete;

  // The commit HEAD of `repo` held at the fire time, checked against
  // `branch` when given; through the common directory and the branch when
  // the worktree's git directory is gone.
  HeadAnswer Resolve(const Context& ctx, const Repo& repo, std::string_view branch,
                     std::int64_t fire_unix_nano);
  // The branch HEAD was on at the fire time when it then held `commit`;
  // empty when that is not proven.
  std::string ResolveBranch(const Context& ctx, const Repo& repo, std::int64_t fire_unix_nano,
                            std::string_view commit);
  // The branch HEAD is on; empty when detached or unknown. The fire time
  // only decides whether a cached read may serve.
  std::string CurrentBranch(const Context& ctx, const Repo& repo, std::int64_t fire_unix_nano);

 private:
  struct Read {
    RefState state;
    std::int64_t read_nanos = 0;
    std::int64_t done_nanos = 0;
    std::int64_t used_nanos = 0;
    bool failed = false;
  };
  Read ReadCached(const Context& ctx, const std::string& dir, const std::string& ref,
                  std::int64_t fire_unix_nano, const Repo& repo);
  HeadAnswer ResolveRef(const Context& ctx, const std::string& dir, const std::string& ref,
                        std::int64_t fire_unix_nano, const Repo& repo, bool unborn_allowed);
  void EvictLocked(std::int64_t newest_use);
  std::int64_t NowNanos() const;

  Clock& clock_;
  RefLoader load_;
  std::mutex mu_;
  std::unordered_map<std::string, Read> cache_;  // Guarded by mu_. Key: dir, NUL, ref.
};

}  // namespace tolvin::gitsnapshot
