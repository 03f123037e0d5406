// The git-snapshot side's ingest observer: what ingest learns of each hook
// entry (the session's worktrees, their HEAD, the session's end) handed to
// the registry, the episode tracker and the Capturer on a thread of its own,
// so that ingest never runs git nor waits on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "git/gitsnapshot/gate.h"
#include "git/gitsnapshot/refresolver.h"
#include "git/gitsnapshot/registry.h"
#include "git/gitsnapshot/tracker.h"
#include "pipeline/ingest/ingest.h"

namespace tolvin::gitrecorder {

// Observations waiting for the git side at most; more are dropped and
// counted: attribution degrades, capture never waits.
inline constexpr std::size_t kObservationQueueCap = 4096;

// What the git-snapshot side learns of each hook entry, while the
// organisation enables git snapshot capture: the session's worktrees and
// who works in it go to the registry at once; the HEAD of each worktree
// root (read through the ref resolver when the hook could not tell) goes
// to the episode tracker, and a session's end to the Capturer, in entry
// order on the recorder's own thread at the lowest priority. The ingest
// task only queues: it never runs git nor waits on it.
class IngestRecorder final : public ingest::EntryObserver {
 public:
  // Asks for a session's settling and eviction once it ended at the given
  // time (the Capturer's RequestEvict).
  using EvictFn = std::function<void(std::string_view session, std::int64_t end_unix_nano)>;
  // Told of each observation the full queue dropped, with the total so far.
  using DroppedFn = std::function<void(std::int64_t total)>;

  struct Options {
    std::size_t queue_cap = kObservationQueueCap;  // 0: kObservationQueueCap.
    DroppedFn dropped = {};
    // Which worktrees git may run in; null: one of the daemon's own user.
    std::shared_ptr<gitsnapshot::RepoGate> gate = nullptr;
  };

  // Each may be null or empty; its part is then skipped. Worktrees `gate`
  // refuses are left out of all of it; a null gate is one of the
  // recorder's own, on the process-wide git, that logs nothing.
  IngestRecorder(std::shared_ptr<gitsnapshot::Registry> registry,
                 std::shared_ptr<gitsnapshot::EpisodeTracker> tracker,
                 std::shared_ptr<gitsnapshot::RefResolver> resolver, EvictFn evict,
                 Options options);
  IngestRecorder(std::shared_ptr<gitsnapshot::Registry> registry,
                 std::shared_ptr<gitsnapshot::EpisodeTracker> tracker,
                 std::shared_ptr<gitsnapshot::RefResolver> resolver, EvictFn evict)
      : IngestRecorder(std::move(registry), std::move(tracker), std::move(resolver),
                       std::move(evict), Options{}) {}
  // Ends the git work under way and drops what is still queued.
  ~IngestRecorder() override;
  IngestRecorder(const IngestRecorder&) = delete;
  IngestRecorder& operator=(const IngestRecorder&) = delete;

  void Observe(const Context& ctx, const ingest::EntryView& view) override;
  void ObserveIdentity(const ingest::EntryView& view,
                       const ingest::SessionIdentity& identity) override;

  // The HEAD signal of one worktree root from the first stamp that names it
  // and the commit and branch the entry gives for the root.
  gitsnapshot::HeadSignal Signal(const Context& ctx, const gitmeta::GitStamp& ref,
                                 const std::string& commit, const std::string& branch,
                                 std::int64_t at_unix_nano) const;

  // Waits until every observation queued so far has been worked; false
  // when `ctx` ended first.
  bool WaitIdle(const Context& ctx) const;
  // Observations the full queue dropped.
  std::int64_t Dropped() const { return dropped_.load(); }

 private:
  // One entry's facts for the git side, copied out of the entry's view.
  struct Job {
    std::string session = {};
    std::vector<gitmeta::GitStamp> refs = {};
    std::map<std::string, std::string> commit_by_root = {};
    std::map<std::string, std::string> branch_by_root = {};
    std::int64_t at = 0;
    bool ended = false;
    // Some refs name a worktree this user does not own: the git side
    // decides whether to record it.
    bool strangers = false;
  };
  void Work(const Context& ctx, const Job& job);
  void Loop(std::stop_token stop);

  std::shared_ptr<gitsnapshot::Registry> registry_;
  std::shared_ptr<gitsnapshot::EpisodeTracker> tracker_;
  std::shared_ptr<gitsnapshot::RefResolver> resolver_;
  EvictFn evict_;
  Options options_;

  mutable std::mutex mu_;
  mutable std::condition_variable_any changed_;
  std::deque<Job> queue_;     // Guarded by mu_.
  std::uint64_t queued_ = 0;  // Guarded by mu_: jobs ever queued.
  std::uint64_t worked_ = 0;  // Guarded by mu_: jobs ever finished.
  std::atomic<std::int64_t> dropped_{0};
  std::jthread thread_;  // Guarded by mu_ until started. Last: joined first.
};

}  // namespace tolvin::gitrecorder
