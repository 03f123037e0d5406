#include "pipeline/ingest/ingest.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "daemon/resourcebounds/resourcebounds.h"
#include "git/gitmeta/gitmeta.h"
#include "intake/adapter/adapter.h"
#include "intake/payloadkit/payloadkit.h"
#include "intake/toolversion/toolversion.h"
#include "intake/transform/compose.h"
#include "intake/transform/paths.h"
#include "intake/transform/repo.h"
#include "json/json.h"
#include "pipeline/ingest/watch.h"
#include "platform/backoff/backoff.h"
#include "platform/stuckframe/stuckframe.h"
#include "platform/supervisor/supervisor.h"
#include "scrub/redact/redact.h"
#include "storage/store/store.h"
#include "tools/catalog/catalog.h"

namespace tolvin::ingest {
namespace {

std::int64_t UnixNanos(Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string WorkingDir(const spool::Entry& entry) {
  return entry.git ? entry.git->worktree_root : std::string();
}

}  // namespace

std::string SpoolRefusal(const std::filesystem::path& dir) {
  // Room for a few ordinary entries; a hook's payload is rarely larger.
  constexpr std::uint64_t kNextToNothing = 64 * 1024;
  // A missing spool is made by the next hook, in its parent.
  const std::filesystem::path at = ::access(dir.c_str(), F_OK) == 0 ? dir : dir.parent_path();
  if (::access(at.c_str(), W_OK) != 0 && errno != ENOENT) {
    return "the spool directory is not writable";
  }
  struct statvfs vfs {};
  if (::statvfs(at.c_str(), &vfs) != 0) return "";
  if (static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < kNextToNothing ||
      (vfs.f_files > 0 && vfs.f_favail == 0)) {
    return "no space left on the device";
  }
  return "";
}

bool SpoolTallyRefused(const std::filesystem::path& dir) {
  const std::filesystem::path tally = spool::LossTallyPath(dir);
  if (::access(tally.c_str(), W_OK) == 0) return false;
  if (errno != ENOENT) return true;
  return ::access(tally.parent_path().c_str(), W_OK) != 0;
}

Status StoreEventAppender::AppendBatch(const Context& ctx, std::span<v1::Event* const> events) {
  return store_.AppendBatch(ctx, events);
}

Status StoreEventAppender::AppendRecorded(const Context& ctx, std::span<v1::Event* const> events,
                                          const spool::CommitRecord& record,
                                          std::span<const std::string_view> drops) {
  return store_.AppendBatchLending(
      ctx, events,
      store::Store::SpoolRecord{
          .committed = record.committed, .forget = record.forget, .drops = drops});
}

void StoreEventAppender::FreeOneDone() { (void)store_.FreeOneTakenBack(); }

Status StoreEventAppender::CountEntryDrop(std::string_view reason) {
  return store_.RecordSpoolDrop(reason);
}

Status StoreEventAppender::DeadLetterEntry(const spool::Entry& entry) {
  json::Writer w;
  w.BeginObject();
  w.Key("key");
  w.String(entry.key);
  w.Key("tool");
  w.String(entry.tool);
  w.Key("event");
  w.String(entry.event);
  w.Key("payload_bytes");
  w.Uint(entry.payload.size());
  w.EndObject();
  TOLVIN_ASSIGN_OR_RETURN(std::string summary, w.Finish());
  return store_.DeadLetterSpoolEntry(entry.key, store::kDeadLetterCrashLoop, summary);
}

Ingester::Ingester(const Context& ctx, Deps deps)
    : ctx_(ctx),
      d_(std::move(deps)),
      clock_(ctx.clock()),
      ring_(kRouteRingSlots),
      in_flight_(d_.in_flight_file, d_.logger ? d_.logger : log::Discard()) {
  if (!d_.logger) d_.logger = log::Discard();
  const config::ProcessConfig section = d_.config ? *d_.config : config::ProcessConfig{};
  batch_ = static_cast<int>(std::min<std::int64_t>(section.DrainBatchSize(), 1 << 30));
  rescan_ = section.RescanInterval();
  if (!d_.seams.git_identity) {
    d_.seams.git_identity = [](std::string_view dir) { return transform::ResolveGitIdentity(dir); };
  }
  if (!d_.seams.resolve_head) {
    d_.seams.resolve_head = [](std::string_view root) { return transform::ResolveHead(root); };
  }
  if (!d_.seams.resolve_repo) {
    // The ingest task is the only caller.
    repo_cache_ = std::make_shared<transform::RepoCache>();
    d_.seams.resolve_repo = [cache = repo_cache_](std::string_view dir) {
      return cache->Resolve(dir);
    };
  }
  if (d_.drainer) {
    d_.drainer->KeepApart([this](const std::string& key) {
      const bool apart = in_flight_.Deaths(key) > 0;
      kept_apart_ = kept_apart_ || apart;
      return apart;
    });
  }
}

Ingester::~Ingester() {
  if (d_.drainer) d_.drainer->KeepApart({});
}

// ---- The cycle ----

void Ingester::Report() {
  if (d_.liveness) d_.liveness->Report();
  if (!faulted_) d_.heartbeat.Beat();
}

bool Ingester::Discarding() const {
  return policy::PrivacyDiscarding(d_.policy ? d_.policy->Current().get() : nullptr);
}

bool Ingester::GitSnapshotsEnabled() const {
  return policy::FeatureEnabled(d_.policy ? d_.policy->Current().get() : nullptr,
                                policy::FeatureFlag::kGitSnapshotCapture);
}

// Privacy discarding overrides the hold: a device that must throw entries
// away does not keep them for a policy that may never come.
bool Ingester::Holding() const { return d_.held && d_.held() && !Discarding(); }

// Looked at every cycle; logged when it begins, changes or ends, so a
// spool that refuses the hooks' files is in the log as well as in status.
void Ingester::NoteSpoolRefusal() {
  const std::filesystem::path& dir = d_.drainer->Dir();
  std::string refusal = SpoolRefusal(dir);
  const bool uncounted = !refusal.empty() && SpoolTallyRefused(dir);
  if (refusal_logged_ != std::make_pair(refusal, uncounted)) {
    if (refusal.empty()) {
      d_.logger->Info("ingest: the spool takes the hooks' entries again", {{"dir", dir.string()}});
    } else if (uncounted) {
      d_.logger->Error(
          "ingest: the spool cannot take the hooks' entries, nor its loss tally their count: "
          "firings are lost uncounted (each hook notes its loss in logs/hook-errors.log)",
          {{"dir", dir.string()},
           {"reason", refusal},
           {"tally", spool::LossTallyPath(dir).string()}});
    } else {
      d_.logger->Error(
          "ingest: the spool cannot take the hooks' entries; firings are lost (counted as spool "
          "drops)",
          {{"dir", dir.string()}, {"reason", refusal}});
    }
    refusal_logged_ = {refusal, uncounted};
  }
  if (d_.state) d_.state->SetSpoolRefusal(std::move(refusal), uncounted);
}

std::optional<Clock::Time> Ingester::Cycle() {
  Report();
  NoteSpoolRefusal();
  const bool holding = Holding();
  NoteHolding(holding);
  if (holding) {
    HoldOnce();
    Report();
    return std::nullopt;
  }
  // A store that failed is given its backoff, however often the loop wakes.
  if (retry_at_ && clock_.Now() < *retry_at_) return retry_at_;
  DrainOnce();
  if (retry_at_ && *retry_at_ > clock_.Now()) return retry_at_;
  std::optional<Clock::Time> retry = d_.drainer->NextRetry();
  if (retry && *retry > clock_.Now()) return retry;
  return std::nullopt;
}

void Ingester::NoteHolding(bool holding) {
  if (holding_ == holding) return;
  const bool was_holding = holding_.value_or(false);
  holding_ = holding;
  if (d_.state) d_.state->SetHolding(holding, clock_.WallNow());
  if (holding == was_holding) return;  // The first cycle of a run, not holding.
  if (holding) {
    d_.logger->Warn(
        "ingest: holding the spool until the organisation's first policy arrives (the device is "
        "enrolled but has no organisation policy yet)");
  } else {
    d_.logger->Info("ingest: no longer holding the spool for the organisation's first policy");
  }
}

void Ingester::HoldOnce() {
  Result<int> shed = d_.drainer->EnforceCap();
  if (!shed.ok()) {
    faulted_ = true;
    d_.logger->Warn("ingest: cap enforcement failed while holding for first org-policy sync",
                    {{"error", shed.status()}});
    return;
  }
  faulted_ = false;
  if (*shed > 0) {
    d_.logger->Warn(
        "ingest: shed oldest spool entries over cap while holding for first "
        "org-policy sync",
        {{"dropped", *shed}});
  }
  d_.heartbeat.Beat();
}

void Ingester::DrainOnce() {
  // A batch the drainer ended at its bytes is as full as one of batch_
  // entries: more may wait.
  bool full_in_bytes = false;
  const auto weigh = [&full_in_bytes](const std::vector<spool::Entry>& batch) {
    std::size_t bytes = 0;
    for (const spool::Entry& e : batch) bytes += spool::EntryBytes(e);
    full_in_bytes = bytes >= spool::Drainer::kBatchMaxBytes;
  };
  const spool::RecordedCommitFn commit = [this, &weigh](std::vector<spool::Entry> batch,
                                                        const spool::CommitRecord& record) {
    weigh(batch);
    return Commit(std::move(batch), record);
  };
  // Deletes the batch unprocessed.
  const spool::CommitFn discard = [this, &weigh](std::vector<spool::Entry> batch) {
    weigh(batch);
    ForgetRefused();
    return OkStatus();
  };
  // A long text's scrub leaves its large lists to the next one for as long
  // as the drain lasts; the drain's end frees them.
  const redact::SpareScope spares;
  for (;;) {
    append_failed_ = false;
    kept_apart_ = false;
    full_in_bytes = false;
    Result<int> n = Discarding() ? d_.drainer->DrainBatch(batch_, discard)
                                 : d_.drainer->DrainRecorded(batch_, commit);
    faulted_ = !n.ok();
    Report();
    if (!n.ok()) {
      in_flight_.Idle();
      DrainFailed(n.status());
      return;
    }
    store_failures_ = 0;
    retry_at_.reset();
    if (d_.state) d_.state->Drained();
    d_.heartbeat.Beat();
    drained_ += static_cast<std::uint64_t>(*n);
    // A full batch says more entries wait, and so does one cut short to
    // keep an entry apart. The in-flight record stays, padded, between the
    // batches of one drain.
    if ((*n < batch_ && !kept_apart_ && !full_in_bytes) || ctx_.Done()) {
      in_flight_.Idle();
      return;
    }
  }
}

// A store that refuses a batch is backed off like delivery's retries, so a
// full disk costs one append attempt per backoff rather than a core; other
// failures (the spool directory) are cheap and retried at the next wake.
void Ingester::DrainFailed(const Status& error) {
  Clock::Duration wait{0};
  retry_at_.reset();
  if (append_failed_) {
    wait =
        backoff::kRetry.Delay(store_failures_++, d_.seams.rand ? d_.seams.rand() : backoff::Rand());
    retry_at_ = clock_.Now() + wait;
  }
  const Clock::WallTime now = clock_.WallNow();
  if (d_.state) d_.state->DrainFailed(error, now, retry_at_ ? now + wait : Clock::WallTime{});
  if (append_failed_) {
    d_.logger->Warn("ingest: drain batch failed",
                    {{"error", error}, {"retry_in", wait}, {"kept_entries", refused_.size()}});
  } else {
    d_.logger->Warn("ingest: drain batch failed", {{"error", error}});
  }
}

// ---- The commit ----

Status Ingester::Commit(std::vector<spool::Entry> entries, const spool::CommitRecord& record) {
  append_failed_ = false;
  // Checked again here: a privacy switch that landed after the commit was
  // chosen still discards the batch.
  if (Discarding()) {
    ForgetRefused();
    return OkStatus();
  }
  const std::shared_ptr<const redact::Scrubber> scrubber =
      d_.scrubber_for ? d_.scrubber_for() : nullptr;
  // Events scrubbed under another policy are made afresh.
  if (scrubber != refused_scrubber_) ForgetRefused();
  // A repository's config is looked at once a batch.
  if (repo_cache_) repo_cache_->NewRound();
  // Per entry, in batch order.
  std::vector<std::vector<v1::Event>> made(entries.size());
  // Why an entry became no event (a lost firing), by entry; counted once
  // the batch is stored, so a batch the store refuses (and is offered
  // again) counts nothing until then.
  std::vector<spool::DropReason> dropped(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const spool::Entry& entry = entries[i];
    std::vector<v1::Event>& events = made[i];
    if (ctx_.Done()) {
      in_flight_.Settle();
      return ctx_.Err();
    }
    // Already transformed, noticed and scrubbed before the store refused it.
    if (auto it = refused_.find(entry.key); it != refused_.end()) {
      events = std::move(it->second);
      if (auto d = refused_drops_.find(entry.key); d != refused_drops_.end()) {
        dropped[i] = d->second;
      }
      continue;
    }
    if (in_flight_.Deaths(entry.key) >= kDeathsBeforeDeadLetter) {
      in_flight_.Flush();  // The store's write is a wait.
      if (Status s = DeadLetterCrashLoop(entry); !s.ok()) {
        in_flight_.Settle();
        return s;
      }
      continue;
    }
    // The git user is asked of a child process, which cannot take the daemon
    // down with it; asked before the entry counts as in flight, its first-run
    // cost (git's version, each repository's first answer) is not a window a
    // death from outside is blamed on the entry.
    ResolveGitIdentity(GitIdentityDir(entry));
    const adapter::Tool* tool = ToolFor(entry.tool);
    // The payload is parsed once, here: the filters, the view, the tool
    // version, the adapter's mapping and the scrub of the raw payload each
    // read this parse instead of one of their own. It reads the payload's
    // bytes where they lie, which TransformOne lends the adapter's input and
    // takes back (a move: the bytes stay put).
    std::optional<payloadkit::ScopedParse> parse;
    std::optional<EntryView> view;
    {
      // Decoding: the payload is read for the filters and the view.
      InFlightLog::Scope decoding(in_flight_, entry.key);
      parse.emplace(payloadkit::PayloadText(entry.payload));
      if (Phantom(tool, entry)) {
        d_.logger->Debug("ingest: dropping phantom entry",
                         {{"tool", entry.tool}, {"event", entry.event}});
      } else if (CrossRouteDuplicate(tool, entry)) {
        d_.logger->Debug("ingest: dropping cross-route duplicate",
                         {{"tool", entry.tool}, {"event", entry.event}, {"via", entry.via}});
      } else {
        view = ViewOf(entry, tool);
      }
    }
    if (view) {
      Notify(*view);
      // Mapping and scrubbing; TransformOne pauses the record around its
      // own waits on git.
      InFlightLog::Scope mapping(in_flight_, entry.key);
      d_.appender->FreeOneDone();
      std::vector<v1::Event> transformed = TransformOne(*view, &entries[i]);
      dropped[i] = last_drop_;
      for (v1::Event& ev : transformed) {
        if (eventpb::HasDegradation(ev, v1::DEGRADATION_UNDECODABLE_PAYLOAD)) {
          // Told as the hook's own losses are; the store counts it with the
          // record.
          d_.logger->Warn("ingest: hook payload did not decode; delivered marked undecodable",
                          {{"tool", entry.tool},
                           {"event", entry.event},
                           {"key", entry.key},
                           {"session", ev.attributes().common().session().id()},
                           {"payload_bytes", static_cast<std::int64_t>(entry.payload.size())}});
        }
        if (d_.prompt_context) d_.prompt_context(ctx_, &ev, view->working_dir);
        // No scrubber fails the event closed: it is stored without its body.
        redactapply::ApplyWithBudget(&ev, scrubber.get(), redactapply::kDefaultScrubBudget, clock_);
        events.push_back(std::move(ev));
      }
    }
    // The events hold what they keep of the payload: a batch of long
    // outputs would otherwise hold each one's bytes beside its events until
    // the commit. Only the key is read after this.
    parse.reset();
    std::string().swap(entries[i].payload);
    in_flight_.Finish(entry.key);
    Report();
  }
  in_flight_.Settle();
  // Whatever was kept and not offered again (evicted meanwhile) is let go.
  ForgetRefused();
  std::vector<v1::Event*> ptrs;
  for (std::vector<v1::Event>& events : made) {
    for (v1::Event& ev : events) ptrs.push_back(&ev);
  }
  // The entries are recorded with their events: an entry whose events are
  // stored is never taken in again, whatever stops the daemon before its
  // file goes.
  // Counted with the batch where the store can: a death between the commit
  // and a later count would lose them, the entries being marked committed.
  const bool with_record = d_.appender->CountsDropsWithRecord();
  std::vector<std::string_view> drops;
  if (with_record) {
    for (const spool::DropReason reason : dropped) {
      if (!reason.empty()) drops.push_back(reason);
    }
  }
  if (!ptrs.empty() || !record.committed.empty() || !record.forget.empty() || !drops.empty()) {
    if (Status s = d_.appender->AppendRecorded(ctx_, ptrs, record, drops); !s.ok()) {
      // The store gave the events their numbers back; the spool keeps the
      // files and offers the same entries first next time.
      append_failed_ = true;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        refused_.insert_or_assign(entries[i].key, std::move(made[i]));
        if (!dropped[i].empty()) refused_drops_.insert_or_assign(entries[i].key, dropped[i]);
      }
      refused_scrubber_ = scrubber;
      return Errorf("append batch: {}", s);
    }
  }
  for (const spool::DropReason reason : dropped) {
    if (reason.empty() || with_record) continue;
    if (Status s = d_.appender->CountEntryDrop(reason); !s.ok()) {
      d_.logger->Warn("ingest: could not count a dropped entry",
                      {{"reason", reason}, {"error", s}});
    }
  }
  // The batch leaves the spool now, dead-lettered entries with it.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const spool::Entry& entry : entries) keys.push_back(entry.key);
  in_flight_.Forget(keys);
  in_flight_.Settle();
  return OkStatus();
}

void Ingester::ForgetRefused() {
  refused_.clear();
  refused_drops_.clear();
}

// The entry was in flight each time the daemon died: working on it again
// would most likely kill it again, and every entry behind it would wait.
Status Ingester::DeadLetterCrashLoop(const spool::Entry& entry) {
  EntryDeadLetterer* letters = d_.appender->dead_letterer();
  d_.logger->Error("ingest: dead-lettering an entry that was in flight when the daemon died",
                   {{"key", entry.key},
                    {"tool", entry.tool},
                    {"event", entry.event},
                    {"payload_bytes", static_cast<std::int64_t>(entry.payload.size())},
                    {"deaths", in_flight_.Deaths(entry.key)},
                    {"counted", letters != nullptr}});
  if (letters == nullptr) return OkStatus();
  if (Status s = letters->DeadLetterEntry(entry); !s.ok())
    return Errorf("dead-letter entry: {}", s);
  return OkStatus();
}

const adapter::Tool* Ingester::ToolFor(std::string_view slug) const {
  if (!d_.catalog) return nullptr;
  return d_.catalog->BySlug(slug).get();
}

bool Ingester::Phantom(const adapter::Tool* tool, const spool::Entry& entry) const {
  const adapter::PhantomFilter* filter = tool ? tool->phantom_filter() : nullptr;
  return filter && filter->IsPhantom(entry);
}

bool Ingester::CrossRouteDuplicate(const spool::Entry& entry) {
  return CrossRouteDuplicate(ToolFor(entry.tool), entry);
}

bool Ingester::CrossRouteDuplicate(const adapter::Tool* tool, const spool::Entry& entry) {
  const adapter::RouteIdentifier* ider = tool ? tool->route_identifier() : nullptr;
  if (!ider) return false;
  const std::string id = ider->RouteIdentity(entry);
  if (id.empty()) return false;
  std::string key = entry.tool;
  key.push_back('\0');
  key += id;
  if (auto it = via_.find(key); it != via_.end()) return it->second != entry.via;
  // A key always holds a NUL, so an empty slot is a free one.
  if (!ring_[next_].empty()) via_.erase(ring_[next_]);
  ring_[next_] = key;
  via_[key] = entry.via;
  next_ = (next_ + 1) % ring_.size();
  return false;
}

EntryRepos Ingester::ReposOf(const spool::Entry& entry) {
  EntryRepos out;
  auto add = [&out](const gitmeta::GitStamp& ref) {
    out.commit_by_root.try_emplace(ref.worktree_root, ref.commit_sha);
    out.branch_by_root.try_emplace(ref.worktree_root, ref.branch);
    out.refs.push_back(ref);
  };
  if (entry.git && !entry.git->worktree_root.empty()) add(*entry.git);
  for (const spool::EditRepo& r : entry.edit_repos) {
    if (r.git.worktree_root.empty() || r.unresolved) continue;
    add(r.git);
  }
  return out;
}

std::int64_t Ingester::NowNanos() const { return UnixNanos(clock_.WallNow()); }

std::int64_t Ingester::EntryTime(const spool::Entry& entry) const {
  auto [nanos, ok] = spool::FireNanos(entry.key);
  return ok ? nanos : NowNanos();
}

// ---- What observers are told ----

EntryView Ingester::ViewOf(const spool::Entry& entry) const {
  return ViewOf(entry, ToolFor(entry.tool));
}

EntryView Ingester::ViewOf(const spool::Entry& entry, const adapter::Tool* tool) const {
  EntryView v;
  v.entry = &entry;
  v.tool = tool;
  if (v.tool) v.kind = v.tool->Classify(entry.event);
  transform::PayloadPointers pointers = transform::LocatePointers(entry);
  v.session = std::move(pointers.session);
  v.transcript = pointers.transcript;
  if (pointers.transcript) v.transcripts.push_back(std::move(*pointers.transcript));
  if (pointers.subagent_transcript) {
    v.transcripts.push_back(std::move(*pointers.subagent_transcript));
  }
  if (const adapter::TranscriptLocator* locator = tool ? tool->transcript_locator() : nullptr) {
    for (adapter::Pointer& p : locator->LocateTranscripts(entry)) {
      v.transcripts.push_back({.session_id = std::move(p.session_id), .path = std::move(p.path)});
    }
  }
  v.working_dir = WorkingDir(entry);
  v.unix_nano = EntryTime(entry);
  v.git_snapshots = GitSnapshotsEnabled();
  if (v.git_snapshots) v.repos = ReposOf(entry);
  return v;
}

void Ingester::Notify(const EntryView& view) {
  if (d_.observers.empty()) return;
  InFlightLog::Pause observers(in_flight_);
  for (const std::shared_ptr<EntryObserver>& o : d_.observers) {
    if (o) o->Observe(ctx_, view);
  }
}

void Ingester::NotifyIdentity(const EntryView& view, const transform::Input& input) {
  if (d_.observers.empty() || !view.git_snapshots || !view.session) return;
  SessionIdentity id{.tool_name = view.entry->tool,
                     .tool_version = input.tool_version,
                     .git_email = input.git_user.email,
                     .git_author = input.git_user.author};
  if (id == SessionIdentity{}) return;
  InFlightLog::Pause observers(in_flight_);
  for (const std::shared_ptr<EntryObserver>& o : d_.observers) {
    if (o) o->ObserveIdentity(view, id);
  }
}

// ---- Adapter input ----

std::vector<v1::Event> Ingester::TransformOne(const EntryView& view, spool::Entry* lent) {
  const spool::Entry& entry = *view.entry;
  if (lent != view.entry) lent = nullptr;
  const adapter::Tool* tool = view.tool;
  last_drop_ = {};
  if (!tool) {
    last_drop_ = spool::kDropNoAdapter;
    d_.logger->Warn("ingest: dropping entry with no adapter",
                    {{"tool", entry.tool}, {"event", entry.event}, {"reason", last_drop_}});
    return {};
  }
  transform::Input input = InputFor(view, /*copy_entry=*/lent == nullptr);
  NotifyIdentity(view, input);
  if (const adapter::SkillLocator* skills = tool->skill_locator()) {
    const std::vector<std::string> paths = skills->SkillPaths(entry);
    {
      InFlightLog::Pause git(in_flight_);  // HEAD of each skill's worktree, from git.
      input.skill_repos = ResolveSkillRepos(paths);
    }
    input.skill_contents = ResolveSkillBodies(entry, paths, /*by_name=*/false);
  }
  if (const adapter::SkillNameLocator* names = tool->skill_name_locator()) {
    input.skill_contents_by_name = ResolveSkillBodies(entry, names->SkillNames(entry), true);
  }
  // A lent entry is the input's for the adapter's call alone, and given back
  // before anything else reads it: its payload is not copied per entry.
  if (lent) input.entry = std::move(*lent);
  Result<std::vector<v1::Event>> events = adapter::TransformAll(*tool, input);
  if (lent) *lent = std::move(input.entry);
  if (events.ok()) return std::move(*events);
  if (events.status().Is(adapter::ErrUnsupportedEvent)) {
    last_drop_ = spool::kDropUnknownEvent;
    d_.logger->Warn("ingest: dropping unsupported event",
                    {{"tool", entry.tool}, {"event", entry.event}, {"reason", last_drop_}});
  } else {
    last_drop_ = spool::kDropUntransformable;
    d_.logger->Warn("ingest: dropping untransformable entry", {{"tool", entry.tool},
                                                               {"event", entry.event},
                                                               {"error", events.status()},
                                                               {"reason", last_drop_}});
  }
  return {};
}

transform::RepoInfo Ingester::ResolveRepo(std::string_view common_dir) const {
  return d_.seams.resolve_repo(common_dir);
}

transform::Input Ingester::InputFor(const EntryView& view, bool copy_entry) {
  const spool::Entry& entry = *view.entry;
  const adapter::Tool* tool = view.tool;
  const adapter::VersionResolver* versions = tool;
  const adapter::SessionEnricher* sessions = tool ? tool->session_enricher() : nullptr;
  const adapter::SubagentEnricher* subagents = tool ? tool->subagent_enricher() : nullptr;

  transform::Input in;
  if (copy_entry) in.entry = entry;
  in.device_id = d_.device_id;
  in.service_version = d_.version;
  in.run_mode = d_.run_mode;
  in.install_tier = d_.install_tier;
  in.observed_unix_nano = NowNanos();
  if (entry.git) in.repo = ResolveRepo(entry.git->common_dir);

  std::map<std::string, transform::RepoInfo> remotes;  // One read per common directory.
  for (const spool::EditRepo& r : entry.edit_repos) {
    transform::EditRepo out{
        .path = r.path, .resolved = r.resolved, .git = r.git, .unresolved = r.unresolved};
    const std::string& common = r.git.common_dir;
    if (!common.empty()) {
      auto it = remotes.find(common);
      if (it == remotes.end()) it = remotes.emplace(common, ResolveRepo(common)).first;
      out.repo = it->second;
    }
    in.edit_repos.push_back(std::move(out));
  }

  if (versions) {
    std::optional<std::pair<std::string, std::string>> conversation;
    if (view.session && !view.session->empty()) conversation.emplace(entry.tool, *view.session);
    if (std::optional<std::string> v = versions->ResolveToolVersion(entry)) {
      in.tool_version = *v;
      if (conversation && !v->empty()) {
        if (conversation_versions_.size() >= kConversationVersionsMax &&
            !conversation_versions_.contains(*conversation)) {
          conversation_versions_.erase(conversation_versions_.begin());
        }
        conversation_versions_[*conversation] = *v;
      }
    } else if (auto it = conversation ? conversation_versions_.find(*conversation)
                                      : conversation_versions_.end();
               it != conversation_versions_.end()) {
      in.tool_version = it->second;
    } else {
      in.degradations.push_back(v1::DEGRADATION_UNRESOLVED_TOOL_VERSION);
    }
  }
  if (sessions && sessions->SummarizesEvent(entry.event)) {
    if (auto s = sessions->ResolveSessionSummary(entry)) {
      in.session_summary = std::move(*s);
    } else {
      in.degradations.push_back(v1::DEGRADATION_SESSION_SUMMARY_UNAVAILABLE);
    }
  }
  if (subagents && subagents->EnrichesSubagent(entry.event)) {
    if (auto s = subagents->ResolveSubagent(entry)) {
      in.subagent_summary = std::move(*s);
    } else {
      in.degradations.push_back(v1::DEGRADATION_SUBAGENT_TRANSCRIPT_UNAVAILABLE);
    }
  }
  if (d_.versions && versions) {
    const adapter::VersionResolvabilityReporter* reporter =
        view.tool ? view.tool->version_resolvability_reporter() : nullptr;
    const bool resolvable =
        reporter ? reporter->VersionResolvable(entry) : view.transcript.has_value();
    d_.versions->Record(entry.tool, in.tool_version, resolvable);
  }
  in.git_user = ResolveGitIdentity(GitIdentityDir(entry));
  return in;
}

// The directory whose git user stamps the entry's events; "" without a stamp.
std::string Ingester::GitIdentityDir(const spool::Entry& entry) {
  if (!entry.git) return "";
  const gitmeta::GitStamp& g = *entry.git;
  return !g.worktree_root.empty() ? g.worktree_root : !g.git_dir.empty() ? g.git_dir : g.common_dir;
}

transform::GitIdentity Ingester::ResolveGitIdentity(const std::string& dir) {
  if (dir.empty() || !d_.seams.git_identity) return {};
  const std::int64_t now = NowNanos();
  const std::int64_t fresh = std::chrono::nanoseconds(kGitIdentityFresh).count();
  if (auto it = git_ids_.find(dir); it != git_ids_.end() && now - it->second.at_unix_nano < fresh) {
    return it->second.identity;
  }
  // Empty answers are kept too, so a directory without a git user is not
  // probed on every entry. The child process is a wait that the entry just
  // worked on has no part in.
  in_flight_.Flush();
  transform::GitIdentity id = d_.seams.git_identity(dir);
  SweepGitIdentityCache(now);
  git_ids_[dir] = CachedIdentity{.identity = id, .at_unix_nano = now};
  return id;
}

void Ingester::SweepGitIdentityCache(std::int64_t now) {
  const std::int64_t max_age = std::chrono::nanoseconds(kGitIdentityMaxAge).count();
  std::erase_if(git_ids_, [&](const auto& kv) { return now - kv.second.at_unix_nano > max_age; });
  if (git_ids_.size() <= kGitIdentityCacheMax) return;
  std::vector<std::pair<std::int64_t, std::string>> by_age;
  by_age.reserve(git_ids_.size());
  for (const auto& [dir, c] : git_ids_) by_age.emplace_back(c.at_unix_nano, dir);
  std::sort(by_age.begin(), by_age.end());
  const std::size_t excess = git_ids_.size() - kGitIdentityCacheMax;
  for (std::size_t i = 0; i < excess; ++i) git_ids_.erase(by_age[i].second);
}

std::map<std::string, transform::EditRepo> Ingester::ResolveSkillRepos(
    const std::vector<std::string>& paths) {
  std::map<std::string, transform::EditRepo> out;
  for (const std::string& p : paths) {
    if (p.empty() || out.count(p)) continue;
    out.emplace(p, ResolveSkillRepo(p, d_.seams.resolve_head, d_.seams.resolve_repo));
  }
  return out;
}

transform::EditRepo ResolveSkillRepo(
    std::string_view path,
    const std::function<std::pair<std::string, std::string>(std::string_view root)>& resolve_head,
    const std::function<transform::RepoInfo(std::string_view common_dir)>& resolve_repo) {
  gitmeta::StampOutcome found = gitmeta::StampFor(path);
  transform::EditRepo rec{.path = std::string(path), .resolved = std::string(path)};
  rec.git.worktree_root = found.worktree_root;
  if (found.worktree_root.empty()) return rec;
  if (!found.stamp) {
    rec.unresolved = true;
    return rec;
  }
  rec.git = std::move(*found.stamp);
  gitmeta::GitStamp& s = rec.git;
  const bool branch_unknown = s.branch_state == gitmeta::kBranchUnknown;
  if (s.commit_state == gitmeta::kCommitUnresolved || branch_unknown) {
    // What git itself says replaces what the stamp could not read; the
    // states stay only while git could not tell either.
    auto [commit, branch] = resolve_head(s.worktree_root);
    s.commit_sha = commit;
    if (!commit.empty()) s.commit_state.clear();
    if (branch_unknown) {
      s.branch = branch;
      if (!branch.empty()) s.branch_state.clear();
    }
  }
  if (!s.common_dir.empty()) rec.repo = resolve_repo(s.common_dir);
  return rec;
}

std::map<std::string, transform::SkillContent> Ingester::ResolveSkillBodies(
    const spool::Entry& entry, const std::vector<std::string>& keys, bool by_name) {
  std::map<std::string, transform::SkillContent> out;
  if (!d_.skill_content) return out;
  const std::string project = WorkingDir(entry);
  for (const std::string& k : keys) {
    if (k.empty() || out.count(k)) continue;
    out.emplace(k, d_.skill_content(ctx_, entry.tool, by_name ? k : std::string_view(),
                                    by_name ? std::string_view() : k, project));
  }
  return out;
}

// ---- The loop ----

Status Run(const Context& ctx, Deps deps) {
  TOLVIN_STUCK_FRAME("tolvin::ingest::Run");
  Clock& clock = ctx.clock();
  supervisor::Liveness* liveness = deps.liveness;
  const bool watch = !deps.seams.no_watch;
  std::shared_ptr<log::Logger> logger = deps.logger ? deps.logger : log::Discard();
  const std::filesystem::path dir = deps.drainer->Dir();
  Ingester ingester(ctx, std::move(deps));

  Wakeup wake;
  std::unique_ptr<SpoolWatch> watcher;
  if (watch) watcher = SpoolWatch::Start(dir, wake, logger);

  const Clock::Duration interval = ingester.rescan_interval();
  Clock::Time next_tick = clock.Now() + interval;
  std::uint64_t drained = 0;
  std::optional<Clock::Time> drained_at;  // The last cycle that drained; none: trimmed since.
  // A batch's payloads, events and store pages come from this thread's heap.
  resourcebounds::ReserveHeap();
  while (!ctx.Done()) {
    std::optional<Clock::Time> retry = ingester.Cycle();
    // A burst of entries leaves the heap (and the scrubber's caches) large;
    // give the free pages back once the spool has stayed quiet for a while
    // after one, so an idle daemon stays small. Not at every pause: hooks
    // that fire a few at a time would have each pay for a trim (madvise of
    // every free run, then the faults that fill the pages again), which cost
    // more than the entries themselves.
    if (ingester.drained() != drained) {
      drained = ingester.drained();
      drained_at = clock.Now();
    } else if (drained_at && clock.Now() - *drained_at >= resourcebounds::kIdleTrimAfter) {
      drained_at.reset();
      // The scrubs' buffers on this thread are sized by the burst's longest
      // text; free first, they go back with the heap's other free pages.
      redact::ReleaseThreadBuffers();
      resourcebounds::ReleaseFreeMemory();
    }
    Clock::Time until = next_tick;
    if (retry && *retry < until) until = *retry;
    std::function<void()> stop_reporting = supervisor::WhileWaiting(liveness, clock, until);
    const bool alive = clock.SleepUntil(ctx.token(), until, watcher ? &wake : nullptr);
    stop_reporting();
    if (!alive) break;
    // A tick missed while draining fires once, as a ticker's would.
    const Clock::Time now = clock.Now();
    while (next_tick <= now) next_tick += interval;
  }
  return ctx.Err();
}

}  // namespace tolvin::ingest
