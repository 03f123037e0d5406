// The Tailer is the daemon's worker "tailer": one loop that owns a follower
// per registered transcript. It takes registrations in, restores the
// followers of stored checkpoints once at start, polls every follower on a
// fixed tick, whenever a followed directory changes and when a registration
// arrives, and ends followers that have been idle too long. Parsers come from
// a ParserResolver; commits and stored checkpoints go through the Sink and
// Checkpoints roles, so the tailer knows nothing of events or the store.
//
// Register and ReportProgress may be called from any thread; everything else
// runs on the loop's own thread (Run), one Run at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "daemon/config/config.h"
#include "daemon/health/health.h"
#include "intake/tailer/follower.h"
#include "intake/tailer/types.h"
#include "log/log.h"
#include "platform/supervisor/liveness.h"

namespace tolvin::tailer {

// Tells the loop when something was created or written in a watched
// directory. Add and Remove are called from the loop's thread.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status Add(const std::string& dir) = 0;
  virtual void Remove(const std::string& dir) = 0;
  // Whether it names the entries that changed (on_entries); a notifier that
  // does not only wakes the loop, which then reads every transcript.
  virtual bool NamesEntries() const { return false; }
};

// What a notifier calls, from a thread of its own, until it is destroyed.
struct NotifierCallbacks {
  // Something was created or written in a watched directory.
  std::function<void()> on_change;
  // Before on_change, from a notifier that NamesEntries: the paths (the
  // directory as added, "/", the entry's name) that changed; `lost`: changes
  // may have gone unreported, in any watched directory.
  std::function<void(const std::vector<std::string>& paths, bool lost)> on_entries;
  // The event stream failed: nothing is reported from now on.
  std::function<void(const Status&)> on_error;
};

using NotifierFactory =
    std::function<Result<std::unique_ptr<Notifier>>(NotifierCallbacks callbacks)>;

// The inotify-backed notifier.
Result<std::unique_ptr<Notifier>> NewDirNotifier(NotifierCallbacks callbacks);

// A transcript whose directory is watched and whose last read left nothing
// to do is read again only when the notifier names it, and at least this
// often: a write the directory's watch cannot see (through a hard link in
// another directory, into a directory replaced under its path) is still
// read, a little later.
inline constexpr Clock::Duration kQuietRescan = std::chrono::seconds(30);

// Registrations waiting for the loop are bounded: while capture is held they
// pile up, one per hook event that names a transcript. A registration equal
// to the last one pending for its path is folded into it (taking both in
// gives the same follower as taking one); past this many distinct ones, new
// registrations are dropped and counted.
inline constexpr std::size_t kPendingCap = 16384;

// Followers kept at most. A transcript is followed until it has been idle for
// the teardown time (half an hour), so with sessions coming and going quickly
// the followers, their checkpoints and their polls would grow with the
// number of sessions of the last half hour. Past this many, the least
// recently active are finalized as if idle; a hook event of its session
// brings one back from its checkpoint.
inline constexpr std::size_t kFollowerCap = 256;

struct TailerDeps {
  config::TailerConfig config = {};
  const ParserResolver* parsers = nullptr;  // Required; outlives the tailer.
  Sink* sink = nullptr;                     // Required; outlives the tailer.
  Checkpoints* checkpoints = nullptr;       // Required; outlives the tailer.
  std::function<bool()> discarding = {};    // Privacy mode in force; empty: never.
  std::function<bool()> held = {};          // Capture held back; empty: never.
  Clock& clock = Clock::Real();             // Must outlive the tailer.
  health::Heartbeat heartbeat = {};
  std::shared_ptr<log::Logger> logger = log::Discard();
  NotifierFactory notifier = NewDirNotifier;  // Empty: poll only.
  std::size_t pending_cap = kPendingCap;
  std::size_t follower_cap = kFollowerCap;
  // Told the running total of dropped registrations after each drop; may be
  // empty. Runs on the registering thread.
  std::function<void(std::uint64_t total)> on_dropped = {};
  // Called on the loop's thread at the first pass `idle_after` or more
  // after the last one that committed, once per quiet spell: what the
  // commits left on the thread (the scrubs' buffers sized by the longest
  // line, the heap's free pages) can go back then. May be empty.
  std::function<void()> on_idle = {};
  Clock::Duration idle_after = std::chrono::seconds(10);
};

class Tailer {
 public:
  explicit Tailer(TailerDeps deps);
  Tailer(const Tailer&) = delete;
  Tailer& operator=(const Tailer&) = delete;

  // Queues `r` and wakes the loop without waiting. Any thread.
  void Register(Registration r);
  // The loop: returns the context's error once `ctx` ends. `live` (may be
  // null) hears from the loop while it works and while it waits.
  Status Run(const Context& ctx, supervisor::Liveness* live);
  // Reports liveness once, when a loop is running. Any thread.
  void ReportProgress();

  // One turn of the loop without the wait: a pass, or only a heartbeat while
  // capture is held. Loop thread only (tests drive it directly).
  void Pass(const Context& ctx);

  std::uint64_t dropped_registrations() const { return dropped_.load(); }
  // Loop thread only.
  const Follower* follower(const std::string& path) const;
  std::size_t follower_count() const { return followers_.size(); }
  int watched_dirs() const;

 private:
  bool Holding() const;
  void DrainWake(const Context& ctx);
  bool Recover(const Context& ctx);
  void Intake(const Context& ctx);
  void PollAll(const Context& ctx);
  void Reap(const Context& ctx);
  Status CommitStep(const Context& ctx, const std::string& path, std::vector<Emission> emissions,
                    const Checkpoint& cp);
  Follower& AddFollower(const std::string& path, const std::string& tool, const Parser& parser);
  void StartWatch(const Context& ctx);
  void RetainWatch(const std::string& path);
  void ReleaseWatch(const std::string& path);
  // Whether `path`'s follower needs no read until the notifier names it.
  bool NotifiedOnly(const std::string& path) const;
  void NoteChanged(const std::vector<std::string>& paths, bool lost);
  std::int64_t NowNanos() const;

  TailerDeps deps_;
  FollowerEnv env_;
  Wakeup wake_;
  std::atomic<supervisor::Liveness*> live_{nullptr};

  std::mutex mu_;
  std::vector<Registration> pending_;           // Guarded by mu_.
  std::map<std::string, std::size_t> last_of_;  // Guarded by mu_: path → index in pending_.
  std::atomic<std::uint64_t> dropped_{0};
  std::uint64_t dropped_reported_ = 0;

  std::map<std::string, std::unique_ptr<Follower>> followers_;
  bool recovered_ = false;
  // Named by the notifier since the last pass; `changes_lost_`: anything may
  // have changed; `notifier_down_`: its event stream failed. Before the
  // notifier, whose thread reports into them until it is destroyed.
  std::mutex changed_mu_;
  std::set<std::string> changed_;  // Guarded by changed_mu_.
  bool changes_lost_ = false;      // Guarded by changed_mu_.
  std::atomic<bool> notifier_down_{false};
  std::unique_ptr<Notifier> notifier_;
  std::map<std::string, int> dir_refs_;
  std::set<std::string> watched_;  // Directories the notifier watches.
  // Followers read only when named: by their path as the notifier names it.
  std::map<std::string, std::string> quiet_keys_;
  Clock::Time next_rescan_{};
  int commit_attempts_ = 0;
  std::optional<Clock::Time> committed_at_;  // The last pass that committed; none: idle since.
  int commit_failures_ = 0;
};

}  // namespace tolvin::tailer
