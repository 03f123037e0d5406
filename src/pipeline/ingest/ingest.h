// The ingest loop: the body of the daemon's supervised worker "ingest" and
// the only reader of the spool directory. Each cycle it drains the spool in
// key (firing-time) order, in batches, and commits every batch: per entry it
// drops phantom firings and firings that already came by another route,
// reads the entry's facts once (EntryView) and hands them to its observers
// (the tailer's transcript registration, the git side), turns the entry
// into events through its tool's adapter (with the facts the adapter cannot
// find alone: repositories, tool version, session summaries, git user,
// skill files), enriches and scrubs each event, and
// appends the whole batch to the event store in one transaction. Only a
// successful commit lets the spool delete the batch's files. When the store
// refuses a batch (a full disk), the loop keeps the batch's scrubbed events
// for the retry, which the spool offers first, and waits out a capped
// backoff before it tries again, whatever wakes it.
//
// The loop wakes on a change notice of the spool directory (inotify), on a
// rescan tick and on the retry time of an entry another process still holds.
// While the device waits for its first organisation policy it only enforces
// the spool caps; while privacy discarding is in force it drains batches
// unprocessed.
//
// Run and an Ingester run on one task; the roles they are given take their
// own locks. Every run starts from fresh state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "daemon/config/config.h"
#include "daemon/health/health.h"
#include "git/gitmeta/git_stamp.h"
#include "intake/transform/paths.h"
#include "intake/transform/records.h"
#include "log/log.h"
#include "pipeline/ingest/inflight.h"
#include "pipeline/ingest/state.h"
#include "platform/supervisor/liveness.h"
#include "scrub/policy/policy.h"
#include "scrub/redactapply/redactapply.h"
#include "storage/eventpb/eventpb.h"
#include "storage/spool/drainer.h"
#include "storage/spool/spool.h"

namespace tolvin::adapter {
class Tool;
}
namespace tolvin::catalog {
class Catalog;
}
namespace tolvin::store {
class Store;
}
namespace tolvin::toolversion {
class Cache;
}
namespace tolvin::transform {
class RepoCache;
}

namespace tolvin::ingest {

namespace v1 = ::tolvin::eventpb::v1;

// Who worked in a session.
struct SessionIdentity {
  std::string tool_name = {};
  std::string tool_version = {};
  std::string git_email = {};
  std::string git_author = {};
  bool operator==(const SessionIdentity&) const = default;
};

// ---- Roles the loop consumes ----

// The spool, as the loop drains it.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  virtual const std::filesystem::path& Dir() const = 0;
  // Up to `n` entries in key order to `commit`; their files go only when it
  // succeeds. Returns the number committed.
  virtual Result<int> DrainBatch(int n, const spool::CommitFn& commit) = 0;
  // As DrainBatch, with a commit that writes the batch's CommitRecord with
  // its events, so that no entry once committed is offered again. A source
  // that keeps no such record hands an empty one.
  virtual Result<int> DrainRecorded(int n, const spool::RecordedCommitFn& commit) {
    return DrainBatch(n, [&commit](std::vector<spool::Entry> batch) {
      return commit(std::move(batch), spool::CommitRecord{});
    });
  }
  // Drops the oldest entries over the caps; the number dropped.
  virtual Result<int> EnforceCap() = 0;
  // When the entry another process holds may be tried again.
  virtual std::optional<Clock::Time> NextRetry() const = 0;
  // Entries for which `apart` holds are offered in a batch of their own;
  // empty: none. A drainer that cannot keep an entry apart ignores it.
  virtual void KeepApart(std::function<bool(const std::string& key)> apart) { (void)apart; }
};

// The spool drainer in that role.
class SpoolEntrySource final : public EntrySource {
 public:
  explicit SpoolEntrySource(std::unique_ptr<spool::Drainer> drainer) : d_(std::move(drainer)) {}
  const std::filesystem::path& Dir() const override { return d_->Dir(); }
  Result<int> DrainBatch(int n, const spool::CommitFn& commit) override {
    return d_->DrainBatch(n, commit);
  }
  Result<int> DrainRecorded(int n, const spool::RecordedCommitFn& commit) override {
    return d_->DrainBatch(n, commit);
  }
  Result<int> EnforceCap() override { return d_->EnforceCap(); }
  std::optional<Clock::Time> NextRetry() const override { return d_->NextRetry(); }
  void KeepApart(std::function<bool(const std::string& key)> apart) override {
    d_->KeepApart(std::move(apart));
  }

 private:
  std::unique_ptr<spool::Drainer> d_;
};

// Optional capability of an EventAppender: sets aside, counted as a dead letter,
// a spool entry that is never to be processed (its payload is not kept).
class EntryDeadLetterer {
 public:
  virtual ~EntryDeadLetterer() = default;
  virtual Status DeadLetterEntry(const spool::Entry& entry) = 0;
};

// Where committed events go: all of a batch in one transaction, or none.
class EventAppender {
 public:
  virtual ~EventAppender() = default;
  virtual Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) = 0;
  // As AppendBatch, and writes `record` in the same transaction (its
  // events may be none). One that keeps no record appends the events only.
  // One that counts drops with its record (CountsDropsWithRecord) also
  // counts `drops`, one spool drop reason per entry that became no event,
  // in that transaction; any other ignores them. The events are the
  // caller's to drop once it succeeds: an appender may leave them empty.
  virtual Status AppendRecorded(const Context& ctx, std::span<v1::Event* const> events,
                                const spool::CommitRecord& record,
                                std::span<const std::string_view> drops) {
    (void)record;
    (void)drops;
    if (events.empty()) return OkStatus();
    return AppendBatch(ctx, events);
  }
  virtual bool CountsDropsWithRecord() const { return false; }
  // Frees one event that a reader of earlier appends has done with, if any
  // waits, on the calling thread (Store::FreeOneTakenBack). Called before
  // each entry's events are made.
  virtual void FreeOneDone() {}
  virtual EntryDeadLetterer* dead_letterer() { return nullptr; }
  // Counts one entry that became no event for `reason` (spool::kDropNoAdapter,
  // kDropUnknownEvent, kDropUntransformable) as a spool drop. Counts nothing
  // by default.
  virtual Status CountEntryDrop(std::string_view reason) {
    (void)reason;
    return OkStatus();
  }
};

// The event store in that role. `store` must outlive it.
class StoreEventAppender final : public EventAppender, public EntryDeadLetterer {
 public:
  explicit StoreEventAppender(store::Store& store) : store_(store) {}
  Status AppendBatch(const Context& ctx, std::span<v1::Event* const> events) override;
  // Lends the events to the store's reads (Store::AppendBatchLending): the
  // reader that delivers them takes them instead of decoding them again.
  Status AppendRecorded(const Context& ctx, std::span<v1::Event* const> events,
                        const spool::CommitRecord& record,
                        std::span<const std::string_view> drops) override;
  bool CountsDropsWithRecord() const override { return true; }
  void FreeOneDone() override;
  // A letter of the entry's key, tool, event and payload size.
  Status DeadLetterEntry(const spool::Entry& entry) override;
  EntryDeadLetterer* dead_letterer() override { return this; }
  Status CountEntryDrop(std::string_view reason) override;

 private:
  store::Store& store_;
};

// The repositories of one entry: its git stamp's, then each resolved edit
// record's, in order, and the commit and branch per worktree root (the
// first record of a root names them).
struct EntryRepos {
  std::vector<gitmeta::GitStamp> refs = {};
  std::map<std::string, std::string> commit_by_root = {};
  std::map<std::string, std::string> branch_by_root = {};
};

// What the loop reads of one entry, once, for every observer: the payload
// is decoded and the tool looked up a single time per entry. Valid only
// during the call it is handed to.
struct EntryView {
  const spool::Entry* entry = nullptr;
  // The entry's adapter; null when the catalog knows no tool by its slug.
  const adapter::Tool* tool = nullptr;
  // The hook event as that adapter classifies it; not ok without one.
  transform::Classification kind = {};
  // The payload's session key, when it names one.
  std::optional<std::string> session = {};
  // The payload's own transcript pointer, when it has one.
  std::optional<transform::TranscriptPointer> transcript = {};
  // Every transcript the entry names, to follow: the payload's own, its
  // subagent's, then those the tool's locator finds.
  std::vector<transform::TranscriptPointer> transcripts = {};
  // The worktree root of the hook's working directory, or empty.
  std::string working_dir = {};
  // The firing's time in Unix nanoseconds: the key's, else when it was read.
  std::int64_t unix_nano = 0;
  // Whether the policy lets git snapshots be captured. While it does not,
  // `repos` stays empty: no git fact of the entry reaches an observer.
  bool git_snapshots = false;
  EntryRepos repos = {};

  bool SessionEnded() const { return kind.ok && kind.name == v1::EVENT_NAME_SESSION_ENDED; }
};

// Told of every entry the loop keeps (phantoms and cross-route duplicates
// are not), in key order, on the loop's task, before the entry's events are
// composed; an entry whose events the store refused and the loop kept is not
// told again. The tailer's transcript registration is one observer, the git
// side another.
class EntryObserver {
 public:
  virtual ~EntryObserver() = default;
  virtual void Observe(const Context& ctx, const EntryView& view) = 0;
  // Who worked in the entry's session, once the adapter's input is built:
  // only while git snapshots are captured, for an entry with a session, and
  // when any of it is known.
  virtual void ObserveIdentity(const EntryView& view, const SessionIdentity& identity) {
    (void)view;
    (void)identity;
  }
};

// The names under which the daemon's container provides the observers, in
// the order they are told. A new observer adds its name here.
inline constexpr std::string_view kTranscriptObserver = "transcripts";
inline constexpr std::string_view kGitSnapshotObserver = "git-snapshot";
inline constexpr std::string_view kEntryObservers[] = {kTranscriptObserver, kGitSnapshotObserver};

// Reads one skill file, by path or by name; the content or a skip reason.
using SkillReader = std::function<transform::SkillContent(
    const Context& ctx, std::string_view tool, std::string_view name, std::string_view path,
    std::string_view project_dir)>;

// Enriches a prompt event with the files it references.
using PromptEnricher =
    std::function<void(const Context& ctx, v1::Event* event, std::string_view working_dir)>;

// The repository of a skill file, from its path: the worktree that holds
// it, its branch and commit (read from HEAD through `resolve_head` when the
// stamp left them unknown) and the repository behind its common directory.
transform::EditRepo ResolveSkillRepo(
    std::string_view path,
    const std::function<std::pair<std::string, std::string>(std::string_view root)>& resolve_head,
    const std::function<transform::RepoInfo(std::string_view common_dir)>& resolve_repo);

// Seams for tests; the daemon leaves them empty. Time is the context's clock.
struct Seams {
  // The git probes and the origin-remote read; transform's when empty.
  std::function<transform::GitIdentity(std::string_view dir)> git_identity = {};
  std::function<std::pair<std::string, std::string>(std::string_view root)> resolve_head = {};
  std::function<transform::RepoInfo(std::string_view common_dir)> resolve_repo = {};
  bool no_watch = false;              // Poll only, as when the directory cannot be watched.
  std::function<double()> rand = {};  // The backoff's jitter in [0, 1); backoff::Rand when empty.
};

// Everything Run is given. Roles marked optional may be null.
struct Deps {
  std::shared_ptr<EntrySource> drainer = {};                   // Required.
  std::shared_ptr<EventAppender> appender = {};                // Required.
  std::shared_ptr<const catalog::Catalog> catalog = {};        // Adapters and their capabilities.
  std::shared_ptr<toolversion::Cache> versions = {};           // Optional.
  std::vector<std::shared_ptr<EntryObserver>> observers = {};  // Told in this order.
  std::shared_ptr<const policy::Provider> policy = {};         // Required.
  std::function<bool()> held = {};                             // Empty: never held.
  redactapply::ScrubberSource scrubber_for = {};               // Empty: every event fails closed.
  SkillReader skill_content = {};                              // Optional.
  PromptEnricher prompt_context = {};                          // Optional.
  std::string device_id = {};
  std::string version = {};
  v1::RunMode run_mode = v1::RUN_MODE_UNSPECIFIED;
  v1::InstallTier install_tier = v1::INSTALL_TIER_UNSPECIFIED;
  std::shared_ptr<const config::ProcessConfig> config = {};  // Null: the defaults.
  // The in-flight record (see inflight.h); empty: none, and an entry that
  // kills the daemon is retried for ever.
  std::filesystem::path in_flight_file = {};
  health::Heartbeat heartbeat = {};
  supervisor::Liveness* liveness = nullptr;  // Optional; must outlive the run.
  std::shared_ptr<log::Logger> logger = {};  // Null: discards.
  std::shared_ptr<State> state = {};         // Optional: what the health report shows.
  Seams seams = {};
};

// An entry that was in flight at this many deaths of the daemon (or of the
// ingest worker) is dead-lettered when it is next offered, not worked on
// again. After its first death an entry is offered alone, apart from the
// batch it died in, so that a later death is its own doing, not its
// neighbours' or the batch's length's. Three, not two: an entry offered
// alone is worked on right after the start, and two kills from outside
// (a restart loop, a user's kill, the machine's own) landing on a sound
// entry's steps, once in its batch and once alone, are rare but were seen;
// three in a row on the same entry are not. An entry that crashes the
// daemon costs one crash more before it is set aside.
inline constexpr int kDeathsBeforeDeadLetter = 3;

// Slots of the cross-route ring.
inline constexpr std::size_t kRouteRingSlots = 1024;
// The git-identity cache: fresh for 300 s, swept of entries older than
// 600 s, then down to 1024 entries.
inline constexpr Clock::Duration kGitIdentityFresh = std::chrono::seconds(300);
inline constexpr Clock::Duration kGitIdentityMaxAge = std::chrono::seconds(600);
inline constexpr std::size_t kGitIdentityCacheMax = 1024;
// Conversations whose resolved tool version the loop remembers.
inline constexpr std::size_t kConversationVersionsMax = 1024;

// Why the hooks cannot put entries into the spool directory `dir` now: "no
// space left on the device" (next to no room or no inode left on its file
// system), "the spool directory is not writable"; empty when they can.
std::string SpoolRefusal(const std::filesystem::path& dir);
// Whether the hooks' loss tally beside the spool directory `dir`
// (spool::LossTallyPath) can take no count now: it cannot be written, or is
// missing and cannot be made.
bool SpoolTallyRefused(const std::filesystem::path& dir);

// Runs the loop until `ctx` is cancelled and returns the context's error;
// nothing else ends it.
Status Run(const Context& ctx, Deps deps);

// What every run of the worker "ingest" starts from.
struct WorkerDeps {
  // Everything Run is given but the drainer, the device id and the
  // liveness; its config's spool caps bound the drainer.
  Deps deps = {};
  std::filesystem::path spool_dir = {};
  // Told of the spool's drops and seals (the drop counter among them).
  std::shared_ptr<spool::Observer> spool_observer = {};
  std::function<std::string()> device_id = {};  // Resolved anew at each run.
};

// One run of the worker "ingest" under its supervisor: a fresh drainer over
// the spool with the configured caps, the device id as resolved now, then
// Run with `liveness`.
Status RunWorker(const Context& ctx, const WorkerDeps& worker, supervisor::Liveness& liveness);

// The state of one run of the loop. Run builds one; tests drive its steps.
class Ingester {
 public:
  Ingester(const Context& ctx, Deps deps);
  ~Ingester();
  Ingester(const Ingester&) = delete;
  Ingester& operator=(const Ingester&) = delete;

  // The cycle's work: holds (caps only), waits out the backoff after a store
  // failure, or drains batch after batch while they come full. Returns the
  // time of the retry wake, if any.
  std::optional<Clock::Time> Cycle();

  // The commit handed to the drainer for one batch when not discarding.
  // Errors: the context's when it ended mid-batch; "append batch: ..." (the
  // batch's scrubbed events are then kept, and a later Commit with the same
  // entries appends them as they are, unless the scrubber has changed);
  // "dead-letter entry: ...".
  Status Commit(std::vector<spool::Entry> entries) {
    return Commit(std::move(entries), spool::CommitRecord{});
  }
  // As Commit, and writes `record` with the batch's events (also when the
  // batch made none).
  Status Commit(std::vector<spool::Entry> entries, const spool::CommitRecord& record);

  // What the observers are told of `entry`.
  EntryView ViewOf(const spool::Entry& entry) const;

  // One entry's events, not yet enriched or scrubbed; none when it cannot be
  // transformed (logged). `lent`, when it is the viewed entry, is moved into
  // the adapter's input instead of copied, and moved back before this returns.
  std::vector<v1::Event> TransformOne(const EntryView& view, spool::Entry* lent = nullptr);
  std::vector<v1::Event> TransformOne(const spool::Entry& entry) {
    return TransformOne(ViewOf(entry));
  }
  // The adapter's input for the entry (skills not yet resolved); without
  // `copy_entry`, its `entry` is left for the caller to fill.
  transform::Input InputFor(const EntryView& view, bool copy_entry = true);
  transform::Input InputFor(const spool::Entry& entry) { return InputFor(ViewOf(entry)); }
  // The git user of `dir`, through the cache.
  transform::GitIdentity ResolveGitIdentity(const std::string& dir);
  static std::string GitIdentityDir(const spool::Entry& entry);
  std::size_t git_identity_cache_size() const { return git_ids_.size(); }

  // Whether `entry` is a firing that already arrived by another route.
  bool CrossRouteDuplicate(const spool::Entry& entry);
  // The entry's repositories, whatever the policy.
  static EntryRepos ReposOf(const spool::Entry& entry);

  bool faulted() const { return faulted_; }
  // No drain before this time, after a store failure; none: at the next wake.
  std::optional<Clock::Time> retry_at() const { return retry_at_; }
  // Entries of a refused batch whose scrubbed events wait for the store.
  std::size_t refused_entries() const { return refused_.size(); }
  // Entries drained (committed or discarded) by this run so far.
  std::uint64_t drained() const { return drained_; }
  int batch_size() const { return batch_; }
  Clock::Duration rescan_interval() const { return rescan_; }

 private:
  void ForgetRefused();
  // Tells the health state (and, when it changed, the log) whether the spool
  // takes the hooks' entries.
  void NoteSpoolRefusal();
  struct CachedIdentity {
    transform::GitIdentity identity;
    std::int64_t at_unix_nano = 0;
  };

  void Report();
  bool Discarding() const;
  Status DeadLetterCrashLoop(const spool::Entry& entry);
  bool GitSnapshotsEnabled() const;
  bool Holding() const;
  void NoteHolding(bool holding);
  void HoldOnce();
  void DrainFailed(const Status& error);
  void DrainOnce();
  std::int64_t NowNanos() const;
  std::int64_t EntryTime(const spool::Entry& entry) const;
  const adapter::Tool* ToolFor(std::string_view slug) const;
  EntryView ViewOf(const spool::Entry& entry, const adapter::Tool* tool) const;
  bool Phantom(const adapter::Tool* tool, const spool::Entry& entry) const;
  bool CrossRouteDuplicate(const adapter::Tool* tool, const spool::Entry& entry);
  void Notify(const EntryView& view);
  void NotifyIdentity(const EntryView& view, const transform::Input& input);
  std::map<std::string, transform::EditRepo> ResolveSkillRepos(
      const std::vector<std::string>& paths);
  std::map<std::string, transform::SkillContent> ResolveSkillBodies(
      const spool::Entry& entry, const std::vector<std::string>& keys, bool by_name);
  void SweepGitIdentityCache(std::int64_t now);
  transform::RepoInfo ResolveRepo(std::string_view common_dir) const;

  Context ctx_;
  Deps d_;
  Clock& clock_;
  int batch_ = 256;
  Clock::Duration rescan_{std::chrono::seconds(1)};
  bool faulted_ = false;
  std::uint64_t drained_ = 0;
  std::optional<bool> holding_;  // As of the last cycle; none before the first.

  // A batch the store refused: its entries' scrubbed events by key (none for
  // an entry that gave none) and the scrubber they went through.
  std::map<std::string, std::vector<v1::Event>> refused_;
  std::shared_ptr<const redact::Scrubber> refused_scrubber_;
  // Why each of the refused batch's entries that became no event did.
  std::map<std::string, spool::DropReason> refused_drops_;
  bool append_failed_ = false;  // The last Commit's append failed.
  // The spool's refusal (and whether its tally refused too) as last logged.
  std::pair<std::string, bool> refusal_logged_;
  // Why the last TransformOne made no event of its entry; empty when it
  // made some, or left it out on purpose.
  spool::DropReason last_drop_;
  bool kept_apart_ = false;              // The last batch was cut to keep an entry apart.
  int store_failures_ = 0;               // Appends failed in a row.
  std::optional<Clock::Time> retry_at_;  // Set while backing off.

  // The cross-route ring: the first route's Via per key, the keys in ring
  // order, and the slot to overwrite next. `via_` never holds more keys than
  // the ring.
  std::map<std::string, std::string> via_;
  std::vector<std::string> ring_;
  std::size_t next_ = 0;

  std::map<std::string, CachedIdentity> git_ids_;
  // Behind seams.resolve_repo unless a test gave its own.
  std::shared_ptr<transform::RepoCache> repo_cache_;
  // The tool version last resolved per tool and session key: a client that
  // names its version's source in some events only (the Copilot CLI names
  // its session-events file in agentStop alone) gives it to the others.
  std::map<std::pair<std::string, std::string>, std::string> conversation_versions_;
  InFlightLog in_flight_;
};

}  // namespace tolvin::ingest
