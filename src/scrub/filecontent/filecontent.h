// Bounded reads of small local text files on the daemon's behalf: the files
// a prompt names and skill bodies. A path is read only when it lies inside an
// allowed tree once its links are resolved (the open itself is confined by
// the kernel, see confined/), only documentation-like text is read, and a
// request keeps to byte, count and time budgets. Every blocking file-system
// call runs on a worker drawn from one process-wide allowance, so a hung
// file system costs the caller no more than its deadline. A path that is not
// read gets a short skip reason instead of content.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "platform/confinedread/confinedread.h"

namespace tolvin::filecontent {

// Skip reasons given here; the confined read adds its own.
inline constexpr std::string_view kDeadline = "deadline";
inline constexpr std::string_view kPathOutOfTree = confinedread::kPathOutOfTree;
inline constexpr std::string_view kDirectory = "directory";
inline constexpr std::string_view kNotTextExt = "not_text_ext";
inline constexpr std::string_view kCountExceeded = "count_exceeded";
inline constexpr std::string_view kAggregateBudgetExceeded = confinedread::kAggregateBudgetExceeded;
inline constexpr std::string_view kUnreadable = confinedread::kUnreadable;
inline constexpr std::string_view kNotFound = confinedread::kNotFound;

// Blocking calls that may be stuck at once in the whole process.
inline constexpr int kMaxInFlight = 8;

// Zero or negative means no limit, except max_file_bytes, always applied.
struct Budget {
  int64_t max_file_bytes = 0;
  int64_t max_total_bytes = 0;
  int64_t max_files = 0;
  Clock::Duration file_timeout{0};
  Clock::Duration request_timeout{0};
};

// Where paths are taken from and which trees they may be read in.
class Policy {
 public:
  virtual ~Policy() = default;
  // Whether `abs` (links resolved: `real`, empty when that failed) lies in
  // an allowed tree.
  virtual bool Anchors(const std::string& abs, const std::string& real) const = 0;
  // The confined disk read of `abs`, at most `cap` bytes.
  virtual confinedread::PathRead Read(const std::string& abs, int64_t cap) const = 0;
  // The path made absolute and clean; empty when it cannot be.
  virtual std::string Resolve(std::string_view path) const = 0;
};

// Relative paths against `cwd`; each path confined to its own enclosing git
// worktree, else to the first absolute workspace root holding it.
class Anchored final : public Policy {
 public:
  Anchored(std::string cwd, std::vector<std::string> workspace_roots)
      : cwd_(std::move(cwd)), roots_(std::move(workspace_roots)) {}
  bool Anchors(const std::string& abs, const std::string& real) const override;
  confinedread::PathRead Read(const std::string& abs, int64_t cap) const override;
  std::string Resolve(std::string_view path) const override;

 private:
  std::string cwd_;
  std::vector<std::string> roots_;
};

// Relative paths against `base`; confined to any of the fixed roots.
class Rooted final : public Policy {
 public:
  Rooted(std::vector<std::string> roots, std::string base)
      : roots_(std::move(roots)), base_(std::move(base)) {}
  bool Anchors(const std::string& abs, const std::string& real) const override;
  confinedread::PathRead Read(const std::string& abs, int64_t cap) const override;
  std::string Resolve(std::string_view path) const override;

 private:
  std::vector<std::string> roots_;
  std::string base_;
};

struct FileRead {
  std::string path;       // As the caller gave it.
  std::string real_path;  // Links resolved; set once the path passed the gate.
  std::string content;
  std::string content_type;
  std::string skip_reason;  // Empty when read.
  int64_t size = 0;         // From the file's status; the content length once read.
};

// Stateless between requests; usable from several threads at once.
class Reader {
 public:
  Reader(std::shared_ptr<const Policy> policy, Budget budget)
      : policy_(std::move(policy)), budget_(budget) {}

  // One result per path in order; a path naming a file already handled in
  // this request (by its real path) yields none.
  std::vector<FileRead> ReadAll(const Context& ctx, const std::vector<std::string>& paths) const;

 private:
  std::shared_ptr<const Policy> policy_;
  Budget budget_;
};

// The content type of a documentation-like file name, judged on the base
// name; nullopt for any other name.
std::optional<std::string_view> TextType(std::string_view path);

// Whether `path` lies at or beneath `root`, lexically.
bool Within(std::string_view path, std::string_view root);

// True for a context that can never be cancelled and has no deadline.
bool NeverEnds(const Context& ctx);

namespace internal {
// Takes a slot of the process-wide allowance; false when all are taken.
bool AcquireSlot();
void ReleaseSlot();
int InFlight();

template <typename T>
struct Posted {
  std::mutex mu;
  bool done = false;
  std::optional<T> value;  // Guarded by mu.
  Wakeup wake;
};
}  // namespace internal

// Runs `fn` (returning T) on a background worker and waits for it or for the
// end of `ctx`, whichever comes first; nullopt when it did not finish, threw,
// or no slot of the allowance was free. A context that can never end runs
// `fn` on the caller's thread. An abandoned worker finishes in the
// background and keeps its slot until then, so `fn` must own what it uses.
template <typename T, typename Fn>
std::optional<T> Bounded(const Context& ctx, Fn fn) {
  if (ctx.Done()) return std::nullopt;
  if (NeverEnds(ctx)) {
    try {
      return std::optional<T>(fn());
    } catch (...) {
      return std::nullopt;
    }
  }
  if (!internal::AcquireSlot()) return std::nullopt;
  auto posted = std::make_shared<internal::Posted<T>>();
  try {
    std::thread([posted, fn = std::move(fn)]() mutable {
      std::optional<T> value;
      try {
        value.emplace(fn());
      } catch (...) {
      }
      {
        std::lock_guard lock(posted->mu);
        posted->value = std::move(value);
        posted->done = true;
      }
      posted->wake.Notify();
      internal::ReleaseSlot();
    }).detach();
  } catch (...) {
    internal::ReleaseSlot();
    return std::nullopt;
  }
  while (true) {
    {
      std::lock_guard lock(posted->mu);
      if (posted->done) return std::move(posted->value);
    }
    if (!ctx.SleepUntil(ctx.clock().Now() + std::chrono::hours(1), &posted->wake)) {
      return std::nullopt;
    }
  }
}

}  // namespace tolvin::filecontent
