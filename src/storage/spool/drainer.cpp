#include "storage/spool/drainer.h"

#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/atomicfile/atomicfile.h"
#include "platform/backoff/backoff.h"
#include "storage/spool/spool_internal.h"

namespace tolvin::spool {

namespace {

// Sealed entries are retried on every pass for this many rounds, then on this
// schedule (1s, 2s, 4s ... 60s).
constexpr int kImmediateSealRetries = 3;
constexpr backoff::Schedule kSealRetrySchedule{.initial = std::chrono::seconds(1),
                                               .max = std::chrono::seconds(60),
                                               .multiplier = 2,
                                               .jitter = 0};

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  return EndsWith(s, suffix) ? s.substr(0, s.size() - suffix.size()) : s;
}

Clock::WallTime WallFromNanos(std::int64_t ns) {
  return Clock::WallTime(
      std::chrono::duration_cast<Clock::WallTime::duration>(std::chrono::nanoseconds(ns)));
}

// A name the store hands back is joined to the spool directory and later
// deleted, so only a plain file name may be used that way.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Status OsRemove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return osfs::PathError("remove", path, errno);
  return OkStatus();
}

Result<FileInfo> OsStat(const fs::path& path) {
  TOLVIN_ASSIGN_OR_RETURN(struct stat st, osfs::Lstat(path));
  return FileInfo{.size = static_cast<std::int64_t>(st.st_size),
                  .mtime = WallFromNanos(osfs::Nanos(st.st_mtim))};
}

// Reads at most kMarkerMaxBytes + 1 bytes: one byte more than a marker may
// hold tells an oversized one apart without reading it whole.
Result<std::string> ReadBounded(int fd, const fs::path& path) {
  std::string out(Drainer::kMarkerMaxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return osfs::PathError("read", path, errno);
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > Drainer::kMarkerMaxBytes) return Status("spool: drop marker exceeds size bound");
  out.resize(got);
  return out;
}

}  // namespace

// ---- Observers ----

Observers::Observers(std::vector<std::shared_ptr<Observer>> members) {
  for (auto& m : members) {
    if (m != nullptr) members_.push_back(std::move(m));
  }
}

void Observers::OnDrop(const fs::path& path, DropReason reason, const Status& err) {
  for (const auto& m : members_) m->OnDrop(path, reason, err);
}

Status Observers::RecordDrop(const fs::path& path, DropReason reason, const Status& err) {
  for (const auto& m : members_) {
    if (DropRecorder* r = m->drop_recorder()) {
      TOLVIN_RETURN_IF_ERROR(r->RecordDrop(path, reason, err));
    }
  }
  for (const auto& m : members_) {
    if (m->drop_recorder() == nullptr) m->OnDrop(path, reason, err);
  }
  return OkStatus();
}

Status Observers::ClearSeal(const std::string& name) {
  for (const auto& m : members_) {
    if (SealStore* s = m->seal_store()) TOLVIN_RETURN_IF_ERROR(s->ClearSeal(name));
  }
  return OkStatus();
}

Status Observers::ClearSeals(const std::vector<std::string>& names) {
  for (const auto& m : members_) {
    if (SealStore* s = m->seal_store()) TOLVIN_RETURN_IF_ERROR(s->ClearSeals(names));
  }
  return OkStatus();
}

Status Observers::Seal(const std::string& name) {
  for (const auto& m : members_) {
    if (SealStore* s = m->seal_store()) TOLVIN_RETURN_IF_ERROR(s->Seal(name));
  }
  return OkStatus();
}

Result<std::vector<std::string>> Observers::SealedEntries() {
  std::vector<std::string> all;
  for (const auto& m : members_) {
    SealStore* s = m->seal_store();
    if (s == nullptr) continue;
    TOLVIN_ASSIGN_OR_RETURN(std::vector<std::string> names, s->SealedEntries());
    all.insert(all.end(), std::make_move_iterator(names.begin()),
               std::make_move_iterator(names.end()));
  }
  return all;
}

Status Observers::CountUnflushed(const fs::path& marker) {
  for (const auto& m : members_) {
    if (UnflushedCounter* c = m->unflushed_counter()) {
      TOLVIN_RETURN_IF_ERROR(c->CountUnflushed(marker));
    }
  }
  return OkStatus();
}

Observers::~Observers() = default;

Result<std::string> Observers::CountedLossTally() {
  for (const auto& m : members_) {
    if (LossTallyStore* t = m->loss_tally_store()) return t->CountedLossTally();
  }
  return std::string();
}

Status Observers::CountLossTally(const std::vector<std::pair<DropReason, std::int64_t>>& losses,
                                 const std::string& tally) {
  for (const auto& m : members_) {
    if (LossTallyStore* t = m->loss_tally_store()) return t->CountLossTally(losses, tally);
  }
  return OkStatus();
}

LossTallyStore* Observers::loss_tally_store() {
  for (const auto& m : members_) {
    if (m->loss_tally_store() != nullptr) return this;
  }
  return nullptr;
}

// ---- Drainer ----

Drainer::Drainer(fs::path dir, std::shared_ptr<log::Logger> logger, Clock& clock)
    : dir_(std::move(dir)),
      logger_(logger != nullptr ? std::move(logger) : log::Discard()),
      clock_(clock),
      observer_(std::make_shared<NoopObserver>()),
      ops_{.list = osfs::ListDir,
           .remove = OsRemove,
           .open = [](const fs::path& p) { return osfs::OpenRegularNonBlocking(p); },
           .stat = OsStat} {}

Drainer& Drainer::WithCaps(std::int64_t max_bytes, int max_entries, Clock::Duration max_age) {
  caps_ = retention::Caps{.max_bytes = max_bytes, .max_records = max_entries, .max_age = max_age};
  return *this;
}

Drainer& Drainer::WithObserver(std::shared_ptr<Observer> observer) {
  observer_ = observer != nullptr ? std::move(observer) : std::make_shared<NoopObserver>();
  return *this;
}

Drainer& Drainer::WithOps(DrainerOps ops) {
  if (ops.list) {
    ops_.list = std::move(ops.list);
    os_list_ = false;
    watch_fd_.reset();
    listing_current_ = false;
  }
  if (ops.remove) {
    ops_.remove = std::move(ops.remove);
    os_remove_ = false;
  }
  if (ops.open) {
    ops_.open = std::move(ops.open);
    os_open_ = false;
  }
  if (ops.stat) {
    ops_.stat = std::move(ops.stat);
    os_stat_ = false;
  }
  return *this;
}

Result<int> Drainer::DrainBatch(int n, const CommitFn& commit) {
  return Drain(
      n,
      [&commit](std::vector<Entry> batch, const CommitRecord&) { return commit(std::move(batch)); },
      /*recorded=*/false);
}

Result<int> Drainer::DrainBatch(int n, const RecordedCommitFn& commit) {
  return Drain(n, commit, /*recorded=*/true);
}

Result<int> Drainer::Drain(int n, const RecordedCommitFn& commit, bool recorded) {
  TOLVIN_RETURN_IF_ERROR(SeedSeals());
  CountHookLosses();
  SweepTempFiles();
  // One listing serves the cap pass and the batch: with a backlog of
  // thousands, listing and sorting the directory is most of a pass's own
  // cost. Entries the cap pass evicts are marked removed (or sealed), so
  // the batch passes over them.
  bool missing = false;
  Result<std::span<const DirEntry>> listed = List(&missing);
  if (!listed.ok()) {
    if (caps_.Enabled()) {
      logger_->Warn("spool: cap enforcement failed", {{"error", listed.status()}});
    }
    return listed.status();
  }
  if (missing) return 0;
  const std::span<const DirEntry> listing = *listed;
  // The entries are read, sized and removed relative to the directory: the
  // kernel then resolves one name per file, not the whole path. When the
  // directory cannot be opened here, the path-based operations do the work
  // and report what fails.
  const osfs::UniqueFd dir_fd(os_open_ || os_remove_ || os_stat_
                                  ? ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : -1);
  if (caps_.Enabled()) (void)EvictOverCaps(listing, dir_fd.get());  // Logs what it drops.
  SweepDropMarkers(listing);
  SweepUnflushedMarkers(listing);
  SweepNonFiles(listing);
  const std::string hold = EarliestPending(listing);
  std::vector<Entry> batch;
  std::vector<std::string> names = CollectBatch(listing, n, dir_fd.get(), hold, &batch);
  if (names.empty()) return 0;
  const int size = static_cast<int>(names.size());
  CommitRecord record;
  if (recorded) {
    record.committed = names;
    record.forget = forget_;
  }
  if (Status s = commit(std::move(batch), record); !s.ok()) {
    return Errorf("spool: commit batch of {}: {}", size, s);
  }
  if (recorded) {
    forget_.clear();
    recorded_.insert(names.begin(), names.end());
  }
  const std::vector<Status> removed = RemoveEach(names, dir_fd.get());
  for (std::size_t i = 0; i < names.size(); ++i) {
    RemoveOrSeal(names[i], /*committed=*/true, &removed[i]);
  }
  return size;
}

Result<int> Drainer::EnforceCap() {
  TOLVIN_RETURN_IF_ERROR(SeedSeals());
  CountHookLosses();
  return EnforceCapPass();
}

void Drainer::CountHookLosses() {
  LossTallyStore* store = observer_->loss_tally_store();
  if (store == nullptr) return;
  const fs::path path = LossTallyPath(dir_);
  if (!tally_prepared_) {
    // A tally of an older, shorter form is written out at full length while
    // there is room; a missing or damaged one is made below.
    (void)PrepareLossTally(path);
    tally_prepared_ = true;
  }
  bool read = false;
  bool counted_now = false;
  std::vector<std::pair<DropReason, std::int64_t>> losses;
  const Status settled = SettleLossTally(path, [&](const LossTally& now) -> Status {
    read = true;
    if (!losses_counted_) {
      Result<std::string> text = store->CountedLossTally();
      if (!text.ok()) return text.status();  // The store is not ready; the next pass asks again.
      Result<LossTally> counted = DecodeLossTally(*text);
      losses_counted_ = counted.ok() ? *counted : LossTally{};
    }
    // A tally made anew (emptied after a count, or removed meanwhile)
    // counts from nothing again.
    if (now.id != losses_counted_->id) losses_counted_ = LossTally{.id = now.id};
    auto grew = [](std::int64_t now, std::int64_t counted) {
      return now >= counted ? now - counted : now;
    };
    losses = {
        {kDropHookNoSpace, grew(now.no_space, losses_counted_->no_space)},
        {kDropHookSpoolUnwritable, grew(now.not_writable, losses_counted_->not_writable)},
        {kDropHookWrite, grew(now.other, losses_counted_->other)},
        {kDropHookDaemonDown, grew(now.daemon_down, losses_counted_->daemon_down)},
    };
    if (std::all_of(losses.begin(), losses.end(), [](const auto& l) { return l.second == 0; })) {
      return OkStatus();
    }
    if (Status s = store->CountLossTally(losses, EncodeLossTally(now)); !s.ok()) {
      if (!losses_failing_) {
        logger_->Warn("spool: cannot count the firings the hook could not spool yet",
                      {{"error", s}});
      }
      losses_failing_ = true;
      return s;
    }
    losses_failing_ = false;
    losses_counted_ = now;
    counted_now = true;
    return OkStatus();
  });
  if (!settled.ok() && !read) {
    // Made while there is room, so that the hook can count in it when there
    // is none. Counts a damaged tally held are lost with it.
    const Status s = PrepareLossTally(path);
    if (!s.ok() && !tally_unmade_) {
      logger_->Warn("spool: cannot make the loss tally; firings the hook cannot spool go uncounted",
                    {{"error", s}});
    }
    tally_unmade_ = !s.ok();
    return;
  }
  if (!counted_now) return;
  logger_->Error("spool: the hook could not spool firings; counted as drops",
                 {{"no_space", losses[0].second},
                  {"not_writable", losses[1].second},
                  {"other", losses[2].second},
                  {"daemon_down", losses[3].second}});
}

Status Drainer::SeedSeals() {
  if (seeded_) return OkStatus();
  SealStore* store = seal_store();
  if (store == nullptr) {
    seeded_ = true;
    return OkStatus();
  }
  TOLVIN_ASSIGN_OR_RETURN(std::vector<std::string> names, store->SealedEntries(),
                          "spool: load drop tombstones");
  std::vector<std::string> gone;
  for (std::string& name : names) {
    if (!IsPlainName(name)) {
      gone.push_back(std::move(name));
      continue;
    }
    Result<FileInfo> info = ops_.stat(PathOf(name));
    if (!info.ok() && info.status().Is(ENOENT)) {
      gone.push_back(std::move(name));
      continue;
    }
    // Present, or unknown: keep it out of every batch until it is deleted.
    sealed_.insert(name);
    tombstoned_.insert(std::move(name));
  }
  if (!gone.empty()) {
    if (Status s = store->ClearSeals(gone); !s.ok()) {
      logger_->Warn("spool: could not clear tombstones of entries already gone",
                    {{"count", gone.size()}, {"error", s}});
    }
  }
  seeded_ = true;
  return OkStatus();
}

Result<std::span<const DirEntry>> Drainer::List(bool* missing) {
  *missing = false;
  if (listing_current_ && ListingStillCurrent()) return Listed();
  listing_current_ = false;
  listing_.clear();
  listing_start_ = 0;
  live_tally_.reset();
  drop_markers_listed_.reset();
  unflushed_markers_listed_.reset();
  // The watch is in place (its queue emptied) before the listing is taken,
  // so whatever changes after the listing shows in the queue.
  const bool watched = os_list_ && Watch();
  Result<std::vector<DirEntry>> listing = ops_.list(dir_);
  if (!listing.ok()) {
    if (listing.status().Is(ENOENT)) {
      *missing = true;
      return Listed();
    }
    return Errorf("spool: read spool dir {}: {}", dir_.string(), listing.status());
  }
  auto by_name = [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; };
  if (!std::is_sorted(listing->begin(), listing->end(), by_name)) {
    std::sort(listing->begin(), listing->end(), by_name);
  }
  listing_ = std::move(listing).value();
  listing_current_ = watched && CatchUp(&listing_);
  return Listed();
}

bool Drainer::CatchUp(std::vector<DirEntry>* listing) {
  auto by_name = [](const DirEntry& e, std::string_view name) { return e.name < name; };
  return ReadWatch([&](std::uint32_t mask, std::string_view name) {
    if (name.empty()) return true;
    auto at = std::lower_bound(listing->begin(), listing->end(), name, by_name);
    const bool listed = at != listing->end() && at->name == name;
    if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0 && !listed) {
      listing->insert(at, DirEntry{.name = std::string(name), .is_dir = (mask & IN_ISDIR) != 0});
    } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && listed) {
      listing->erase(at);
    }
    return true;
  });
}

std::string Drainer::EarliestPending(std::span<const DirEntry> listing) {
  hold_until_.reset();
  std::string earliest;
  const std::int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.WallNow().time_since_epoch())
          .count();
  const std::int64_t hold_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kPendingEntryHold).count();
  // Temporaries sort together, ahead of every entry.
  auto it =
      std::lower_bound(listing.begin(), listing.end(), atomicfile::kTempPrefix,
                       [](const DirEntry& e, std::string_view prefix) { return e.name < prefix; });
  for (; it != listing.end() && it->name.starts_with(atomicfile::kTempPrefix); ++it) {
    if (it->is_dir) continue;
    // "<key>.ev", or "<key>.ev.<n>" when that name was taken.
    const std::string_view target = atomicfile::NamedTempTarget(it->name);
    const std::string_view key = target.substr(0, target.find('.'));
    const std::string_view rest = target.substr(key.size());
    if (!rest.starts_with(kEntrySuffix) ||
        (rest.size() > kEntrySuffix.size() && rest[kEntrySuffix.size()] != '.')) {
      continue;
    }
    const auto [ns, ok] = FireNanos(key);
    // A key further ahead than the hold is from before a backward step of
    // the wall clock: waiting for it would hold every entry behind it for
    // as long as the step.
    if (!ok || now_ns - ns >= hold_ns || ns - now_ns > hold_ns) continue;
    const Clock::Time ends = clock_.Now() + std::chrono::nanoseconds(hold_ns - (now_ns - ns));
    if (!hold_until_ || ends < *hold_until_) hold_until_ = ends;
    if (earliest.empty() || key < earliest) earliest = key;
  }
  return earliest;
}

namespace {

// What can change the names in the spool directory, or the directory the
// watch is on.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kWatchLost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF;

// The device and inode of `path`, followed through links; nullopt when it
// cannot be read.
std::optional<std::pair<dev_t, ino_t>> DirIdentity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

bool Drainer::Watch() {
  // Whatever the queue holds predates the listing about to be taken.
  if (watch_fd_.valid() && ReadWatch([](std::uint32_t, std::string_view) { return true; })) {
    return true;
  }
  // A path that comes to name another directory (a link retargeted, a
  // parent swapped) sends no event to the watch, so each reuse compares the
  // directory at the path with this one. Taken before the watch: a swap in
  // between then shows as a difference, never hides one.
  const std::optional<std::pair<dev_t, ino_t>> id = DirIdentity(dir_);
  if (!id.has_value()) return false;
  osfs::UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return false;
  if (::inotify_add_watch(fd.get(), dir_.c_str(), kWatchMask) < 0) return false;
  watch_fd_ = std::move(fd);
  watched_dir_ = *id;
  return true;
}

bool Drainer::ReadWatch(const std::function<bool(std::uint32_t, std::string_view)>& each) {
  alignas(struct inotify_event) char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(watch_fd_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;  // The queue is empty.
    if (n <= 0) {
      watch_fd_.reset();
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if ((ev->mask & kWatchLost) != 0) {
        // Events were lost, or the watch is gone with its directory.
        watch_fd_.reset();
        return false;
      }
      if (!each(ev->mask, ev->len > 0 ? std::string_view(ev->name) : std::string_view())) {
        return false;
      }
    }
  }
}

bool Drainer::ListingStillCurrent() {
  // The directory's own removals of files the drainer deleted are the only
  // changes a listing is kept over; they are taken out of it.
  std::vector<std::string_view> gone;
  const bool current = ReadWatch([&](std::uint32_t mask, std::string_view name) {
    if ((mask & IN_DELETE) == 0 || (mask & IN_ISDIR) != 0) return false;
    auto it = removed_.find(name);
    if (it == removed_.end()) return false;
    gone.push_back(*it);
    return true;
  });
  // A refused event stays for Watch to empty; a lost watch is set up anew
  // there.
  if (!current) return false;
  if (DirIdentity(dir_) != std::optional(watched_dir_)) {
    watch_fd_.reset();
    return false;
  }
  if (gone.empty()) return true;
  std::sort(gone.begin(), gone.end());
  // Removals that are the listing's next entries, as a drain's are, are
  // stepped over; any others are taken out where they stand.
  auto next = gone.begin();
  while (next != gone.end() && listing_start_ < listing_.size() &&
         listing_[listing_start_].name == *next) {
    ++listing_start_;
    ++next;
  }
  if (next != gone.end()) {
    auto rest = listing_.begin() + static_cast<std::ptrdiff_t>(listing_start_);
    listing_.erase(std::remove_if(rest, listing_.end(),
                                  [&](const DirEntry& e) {
                                    while (next != gone.end() && *next < e.name) ++next;
                                    return next != gone.end() && *next == e.name;
                                  }),
                   listing_.end());
  }
  // The entries stepped over go once they are half of the listing, so the
  // moves stay a constant share of the removals.
  if (listing_start_ > 0 && 2 * listing_start_ >= listing_.size()) {
    listing_.erase(listing_.begin(),
                   listing_.begin() + static_cast<std::ptrdiff_t>(listing_start_));
    listing_start_ = 0;
  }
  // A drained backlog gives its listing's room back, halving at a time.
  if (listing_.capacity() > 2 * listing_.size() + 256) listing_.shrink_to_fit();
  return true;
}

void Drainer::SweepTempFiles() {
  const Clock::Time now = clock_.Now();
  if (last_temp_sweep_.has_value() && now - *last_temp_sweep_ < kTempSweepInterval) return;
  last_temp_sweep_ = now;
  Result<std::vector<std::string>> stale = StaleTempsAt(dir_, kTempSweepAge, clock_.WallNow());
  if (!stale.ok()) {
    logger_->Warn("spool: temp sweep failed", {{"error", stale.status()}});
    return;
  }
  // Every temporary in the spool is a hook's entry or marker that never
  // landed: each is one firing lost, counted before it goes. A hook that
  // timed out removes its own before it leaves its time-out marker, so no
  // firing is counted twice.
  int removed = 0;
  for (const std::string& name : *stale) {
    if (sealed_.contains(name) || removed_.contains(name)) continue;
    if (!DropEntry(name, kDropStaleTemp, Status("hook's temporary file never renamed"), nullptr)) {
      break;
    }
    ++removed;
  }
  if (removed > 0) {
    logger_->Error("spool: removed stale temp files; each is a hook firing lost",
                   {{"removed", removed}, {"reason", kDropStaleTemp}});
  }
}

void Drainer::SweepNonFiles(std::span<const DirEntry> listing) {
  for (const DirEntry& e : listing) {
    if (!e.is_dir || !EndsWith(e.name, kEntrySuffix)) continue;
    if (sealed_.contains(e.name) || removed_.contains(e.name) || tombstoned_.contains(e.name)) {
      continue;
    }
    // Counted once and left alone: what a directory holds is not ours to
    // remove. Its tombstone keeps it from being counted again, across
    // restarts too, for as long as it stands.
    const fs::path path = PathOf(e.name);
    const Status why("a directory stands under an entry's name");
    if (DropRecorder* r = recorder()) {
      if (Status s = r->RecordDrop(path, kDropNotAFile, why); !s.ok()) {
        logger_->Warn("spool: could not record drop; trying again next pass",
                      {{"path", path.string()}, {"reason", kDropNotAFile}, {"error", s}});
        continue;
      }
      tombstoned_.insert(e.name);
    } else {
      observer_->OnDrop(path, kDropNotAFile, why);
    }
    sealed_.insert(e.name);
    logger_->Error("spool: a directory stands under an entry's name; counted as lost and left",
                   {{"path", path.string()}, {"reason", kDropNotAFile}});
  }
}

Result<int> Drainer::EnforceCapPass() {
  SweepTempFiles();
  if (!caps_.Enabled()) return 0;
  bool missing = false;
  TOLVIN_ASSIGN_OR_RETURN(const std::span<const DirEntry> listing, List(&missing));
  if (missing) return 0;
  return EvictOverCaps(listing);
}

Drainer::LiveTally Drainer::TallyLive(std::span<const DirEntry> listing, int dir_fd) {
  LiveTally tally;
  // An entry is written whole by a rename and never changes, so its size is
  // read once and kept while the listings show it: a backlog of thousands
  // costs one lstat per entry, not one per entry per pass. Both lists are in
  // name order; a kept name moves over to the new list.
  std::vector<Known> sizes;
  sizes.reserve(std::min(listing.size(), std::max(sizes_.size(), listing.size() / 2)));
  std::size_t known = 0;
  const Clock::Time now = clock_.Now();
  for (const DirEntry& e : listing) {
    if (!IsLive(e)) continue;
    while (known < sizes_.size() && sizes_[known].name < e.name) ++known;
    std::int64_t size = 0;
    if (known < sizes_.size() && sizes_[known].name == e.name) {
      size = sizes_[known].size;
      sizes.push_back(std::move(sizes_[known]));
      ++known;
    } else {
      // What the operating system's stat gives, without the path; a failure
      // is reported by the path-based one.
      struct stat st {};
      if (os_stat_ && dir_fd >= 0 &&
          ::fstatat(dir_fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        size = static_cast<std::int64_t>(st.st_size);
      } else {
        Result<FileInfo> info = ops_.stat(PathOf(e.name));
        if (!info.ok()) {
          tally.complete = false;
          continue;
        }
        size = info->size;
      }
      sizes.push_back(Known{.name = e.name, .size = size, .arrived = now});
    }
    tally.bytes += size;
    ++tally.count;
  }
  sizes_ = std::move(sizes);
  return tally;
}

const Drainer::Known* Drainer::Find(std::string_view name) const {
  auto it = std::lower_bound(sizes_.begin(), sizes_.end(), name,
                             [](const Known& k, std::string_view n) { return k.name < n; });
  if (it == sizes_.end() || it->name != name) return nullptr;
  return &*it;
}

std::optional<std::int64_t> Drainer::KnownSize(std::string_view name) const {
  const Known* k = Find(name);
  if (k == nullptr) return std::nullopt;
  return k->size;
}

int Drainer::EvictOverCaps(std::span<const DirEntry> listing, int dir_fd) {
  Prune(listing);

  // A drained backlog's sizes are let go, halving at a time, by totalling
  // afresh (the sizes of the entries left are known, so nothing is read).
  if (live_tally_.has_value() &&
      sizes_.size() > 2 * static_cast<std::size_t>(live_tally_->count) + 256) {
    live_tally_.reset();
  }
  // The live entries are those sizes_ holds a size for (an entry whose size
  // could not be read is left out of this pass). A listing reused since the
  // pass that totalled them has only lost entries, which RemoveOrSeal took
  // out of the tally as they went.
  LiveTally tally;
  if (live_tally_.has_value()) {
    tally = *live_tally_;
  } else {
    tally = TallyLive(listing, dir_fd);
    if (tally.complete && listing_current_) live_tally_ = tally;
  }

  // Ages are measured from arrival on the monotonic clock: a step of the
  // wall clock moves no entry's age. An entry whose name carries no time
  // is never judged by age.
  const Clock::Time now = clock_.Now();
  std::int64_t bytes = tally.bytes;
  std::int64_t count = tally.count;
  int dropped = 0;
  for (const DirEntry& e : listing) {
    if (!IsLive(e)) continue;
    const Known* known = Find(e.name);
    if (known == nullptr) continue;
    const std::int64_t size = known->size;
    const std::string& name = e.name;
    const auto [ns, timed] = FireNanos(TrimSuffix(name, kEntrySuffix));
    const bool over_age =
        caps_.max_age.count() > 0 && timed && ns > 0 && now - known->arrived > caps_.max_age;
    if (!caps_.OverBytes(bytes) && !caps_.OverRecords(count) && !over_age) break;
    if (sealed_.contains(name)) {
      // Already counted or committed: only its deletion is retried.
      RemoveOrSeal(name, /*committed=*/true);
    } else {
      if (!DropEntry(name, kDropCapEvicted, OkStatus(), nullptr)) break;
      ++dropped;
    }
    if (sealed_.contains(name)) {
      // Newer entries must not go while the oldest stays: eviction would
      // then lose fresh events and keep a stale one.
      logger_->Warn("spool: cap eviction stuck on oldest entry; leaving newer entries",
                    {{"path", PathOf(name).string()}});
      break;
    }
    bytes -= size;
    --count;
  }
  if (dropped > 0) {
    logger_->Error("spool: dropped oldest entries over cap",
                   {{"dropped", dropped}, {"reason", kDropCapEvicted}});
  }
  return dropped;
}

bool Drainer::IsLive(const DirEntry& e) const {
  return !e.is_dir && EndsWith(e.name, kEntrySuffix) && !removed_.contains(e.name);
}

void Drainer::Prune(std::span<const DirEntry> listing) {
  if (removed_.empty() && sealed_.empty() && tombstoned_.empty() && recorded_.empty()) return;
  auto listed = [&listing](const std::string& name) {
    auto it = std::lower_bound(listing.begin(), listing.end(), name,
                               [](const DirEntry& e, const std::string& n) { return e.name < n; });
    return it != listing.end() && it->name == name;
  };
  std::erase_if(removed_, [&](const std::string& n) { return !listed(n); });
  for (auto it = sealed_.begin(); it != sealed_.end();) {
    if (listed(*it)) {
      ++it;
    } else {
      seal_warned_.erase(*it);
      it = sealed_.erase(it);
    }
  }
  std::vector<std::string> gone;
  for (const std::string& n : tombstoned_) {
    if (!listed(n)) gone.push_back(n);
  }
  for (const std::string& n : gone) ClearTombstone(n);
  for (auto it = recorded_.begin(); it != recorded_.end();) {
    if (listed(*it)) {
      ++it;
    } else {
      forget_.push_back(*it);
      it = recorded_.erase(it);
    }
  }
}

void Drainer::RetrySealed() {
  auto reset = [this] {
    seal_retry_rounds_ = 0;
    seal_retry_at_.reset();
    seal_warn_at_ = kSealWarnThreshold;
  };
  if (sealed_.empty()) {
    reset();
    return;
  }
  const Clock::Time now = clock_.Now();
  if (!seal_retry_at_.has_value() || now >= *seal_retry_at_) {
    const std::vector<std::string> names(sealed_.begin(), sealed_.end());
    // After a restart these are the batch a kill caught between its commit
    // and its removal: their marks are cleared in one write, not one each.
    std::vector<std::string> cleared;
    clear_later_ = &cleared;
    for (const std::string& name : names) RemoveOrSeal(name, /*committed=*/true);
    clear_later_ = nullptr;
    if (SealStore* store = seal_store(); store != nullptr && !cleared.empty()) {
      if (Status s = store->ClearSeals(cleared); !s.ok()) {
        logger_->Warn("spool: could not clear tombstones of removed entries",
                      {{"count", cleared.size()}, {"error", s}});
      }
    }
    if (sealed_.empty()) {
      reset();
      return;
    }
    ++seal_retry_rounds_;
    if (seal_retry_rounds_ > kImmediateSealRetries) {
      seal_retry_at_ =
          now + kSealRetrySchedule.Delay(seal_retry_rounds_ - kImmediateSealRetries - 1, 0);
    }
  }
  if (static_cast<std::int64_t>(sealed_.size()) >= seal_warn_at_) {
    logger_->Warn(
        "spool: entries awaiting deletion keep piling up; another program may be blocking "
        "deletes in the spool directory",
        {{"sealed", sealed_.size()}, {"dir", dir_.string()}});
    seal_warn_at_ *= 2;
  }
}

std::vector<const DirEntry*> Drainer::MarkersDue(std::span<const DirEntry> listing,
                                                 std::string_view suffix) {
  std::optional<bool>& listed =
      suffix == kDropSuffix ? drop_markers_listed_ : unflushed_markers_listed_;
  std::vector<const DirEntry*> due;
  if (listed.has_value() && !*listed) return due;
  bool any = false;
  for (const DirEntry& e : listing) {
    if (e.is_dir || !EndsWith(e.name, suffix)) continue;
    any = true;
    if (sealed_.contains(e.name) || removed_.contains(e.name)) continue;
    if (due.size() == kMarkersPerPass) break;
    due.push_back(&e);
  }
  // Only a listing the watch keeps current can be trusted to gain none.
  if (listing.data() == Listed().data() && listing.size() == Listed().size() && listing_current_) {
    listed = any;
  }
  return due;
}

void Drainer::SweepDropMarkers(std::span<const DirEntry> listing) {
  for (const DirEntry* marker_entry : MarkersDue(listing, kDropSuffix)) {
    const DirEntry& e = *marker_entry;
    const fs::path path = PathOf(e.name);
    Status read_err;
    DropMarker marker;
    if (Result<osfs::UniqueFd> fd = ops_.open(path); !fd.ok()) {
      read_err = fd.status();
    } else if (Result<std::string> bytes = ReadBounded(fd->get(), path); !bytes.ok()) {
      read_err = bytes.status();
    } else if (Result<DropMarker> m = DecodeDropMarker(*bytes); !m.ok()) {
      read_err = m.status();
    } else {
      marker = std::move(m).value();
    }
    const bool timeout = read_err.ok() && marker.reason == kReasonHookTimeout;
    const bool over_cap = read_err.ok() && marker.reason == kReasonPayloadOverCap;
    // A write failure of a cause the loss tally counts apart is counted
    // under the tally's reason for it, so one cause has one reason.
    const bool no_space = read_err.ok() && marker.reason == kReasonHookNoSpace;
    const bool unwritable = read_err.ok() && marker.reason == kReasonSpoolUnwritable;
    const DropReason reason = timeout      ? kDropHookTimeout
                              : over_cap   ? kDropHookPayloadOverCap
                              : no_space   ? kDropHookNoSpace
                              : unwritable ? kDropHookSpoolUnwritable
                                           : kDropHookWrite;

    log::Attrs attrs = {{"path", path.string()}, {"reason", reason}};
    if (!read_err.ok()) {
      attrs.emplace_back("key", TrimSuffix(e.name, kDropSuffix));
      attrs.emplace_back("marker_error", read_err);
    } else {
      attrs.emplace_back("key", marker.key);
      attrs.emplace_back("tool", marker.tool);
      attrs.emplace_back("event", marker.event);
      if (timeout) {
        attrs.emplace_back("stuck_at", marker.stuck_at);
        attrs.emplace_back("wait", marker.wait);
      } else {
        attrs.emplace_back("attempts", marker.attempts);
      }
      attrs.emplace_back("error", marker.error);
    }
    const Clock::WallTime now = clock_.WallNow();
    std::optional<Clock::WallTime> born;
    if (const auto [ns, ok] = FireNanos(TrimSuffix(e.name, kDropSuffix)); ok && ns > 0) {
      born = WallFromNanos(ns);
    } else if (Result<FileInfo> info = ops_.stat(path); info.ok()) {
      born = info->mtime;
    }
    if (born.has_value()) {
      attrs.emplace_back(
          "file_age_ms",
          std::chrono::duration_cast<std::chrono::milliseconds>(now - *born).count());
    }

    const Status cause = read_err.ok() ? Status(marker.error) : read_err;
    if (DropRecorder* r = recorder()) {
      if (Status s = r->RecordDrop(path, reason, cause); !s.ok()) {
        logger_->Warn("spool: could not count hook drop marker; keeping it for the next pass",
                      {{"path", path.string()}, {"error", s}});
        continue;
      }
    } else {
      observer_->OnDrop(path, reason, cause);
    }

    if (timeout) {
      const Clock::Time mono = clock_.Now();
      if (timeout_log_at_.has_value() && mono - *timeout_log_at_ < kTimeoutLogInterval) {
        ++timeout_log_suppressed_;
      } else {
        attrs.emplace_back("suppressed_since_last", timeout_log_suppressed_);
        logger_->Error("spool: hook timed out before spooling", attrs);
        timeout_log_at_ = mono;
        timeout_log_suppressed_ = 0;
      }
    } else {
      logger_->Error("spool: hook dropped event before spooling", attrs);
    }
    RemoveOrSeal(e.name, /*committed=*/false);
  }
}

void Drainer::SweepUnflushedMarkers(std::span<const DirEntry> listing) {
  for (const DirEntry* marker_entry : MarkersDue(listing, kUnflushedSuffix)) {
    const DirEntry& e = *marker_entry;
    const fs::path path = PathOf(e.name);
    if (UnflushedCounter* c = observer_->unflushed_counter()) {
      if (Status s = c->CountUnflushed(path); !s.ok()) {
        logger_->Warn("spool: could not count unflushed entry marker; keeping it for the next pass",
                      {{"path", path.string()}, {"error", s}});
        continue;
      }
    }
    // Rare, and worth knowing: the disk kept a hook waiting past its time.
    logger_->Warn("spool: hook spooled an entry unflushed",
                  {{"path", path.string()}, {"key", TrimSuffix(e.name, kUnflushedSuffix)}});
    RemoveOrSeal(e.name, /*committed=*/false);
  }
}

std::size_t EntryBytes(const Entry& entry) {
  std::size_t bytes = entry.payload.size();
  for (const DiskContent& d : entry.disk) bytes += d.content ? d.content->size() : 0;
  return bytes;
}

std::vector<std::string> Drainer::CollectBatch(std::span<const DirEntry> listing, int n, int dir_fd,
                                               std::string_view hold, std::vector<Entry>* batch) {
  Prune(listing);
  RetrySealed();
  // Sized once: an entry moved on every growth of the batch is a dozen
  // strings moved.
  const std::size_t room = std::min(static_cast<std::size_t>(std::max(n, 0)), listing.size());
  std::vector<std::string> names;
  names.reserve(room);
  batch->reserve(batch->size() + room);
  std::size_t bytes = 0;
  for (const DirEntry& e : listing) {
    if (!IsLive(e) || sealed_.contains(e.name)) continue;
    if (static_cast<int>(names.size()) >= n || bytes >= kBatchMaxBytes) break;
    // Entries are in key order: the rest wait for the earlier one on its way.
    if (!hold.empty() && TrimSuffix(e.name, kEntrySuffix) > hold) break;
    Result<Entry> entry = ReadEntry(e.name, dir_fd);
    if (entry.ok()) {
      const bool apart = apart_ && apart_(entry->key);
      if (apart && !names.empty()) break;  // It starts the next batch.
      bytes += EntryBytes(*entry);
      batch->push_back(std::move(entry).value());
      names.push_back(e.name);
      if (apart) break;
      continue;
    }
    const Status err = entry.status();
    const fs::path path = PathOf(e.name);
    const bool dropped = DropEntry(e.name, kDropUndecodable, err, [&] {
      logger_->Error("spool: dropping undecodable entry",
                     {{"path", path.string()}, {"reason", kDropUndecodable}, {"error", err}});
    });
    if (!dropped) break;
  }
  return names;
}

Result<Entry> Drainer::ReadEntry(const std::string& name, int dir_fd) {
  if (os_open_ && dir_fd >= 0) {
    // What the operating system's open below accepts, opened without the
    // path; the one fstat also gives the size to read. The read would
    // otherwise stamp the access time of an entry about to be removed (an
    // inode write per entry); only the file's owner may ask not to, so
    // anyone else's entry is opened plainly.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // The cap pass read the size of the file under this name (lstat, no
    // link followed) and an entry never changes once renamed into place, so
    // a file opened without following a link is read with no fstat, by one
    // read that asks a byte more than that size. Anything that does not
    // read and decode so (a link, a name made something else since, a file
    // longer than the listing said) takes the road below, which tells it as
    // it always did.
    if (const std::optional<std::int64_t> known = KnownSize(name); known && *known > 0) {
      int raw = ::openat(dir_fd, name.c_str(), kFlags | O_NOFOLLOW | O_NOATIME);
      if (raw < 0 && errno == EPERM) raw = ::openat(dir_fd, name.c_str(), kFlags | O_NOFOLLOW);
      if (raw >= 0) {
        const osfs::UniqueFd fd(raw);
        std::optional<Result<Entry>> entry =
            internal::DecodeFromListed(fd.get(), static_cast<std::size_t>(*known));
        if (entry && entry->ok()) return std::move(*entry);
      }
    }
    int raw = ::openat(dir_fd, name.c_str(), kFlags | O_NOATIME);
    if (raw < 0 && errno == EPERM) raw = ::openat(dir_fd, name.c_str(), kFlags);
    const osfs::UniqueFd fd(raw);
    struct stat st {};
    if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
      return internal::DecodeFromSized(fd.get(), static_cast<std::size_t>(st.st_size));
    }
    // Anything else is reported by the path-based open, as it always was.
  }
  TOLVIN_ASSIGN_OR_RETURN(osfs::UniqueFd fd, ops_.open(PathOf(name)));
  return DecodeFrom(fd.get());
}

bool Drainer::DropEntry(const std::string& name, DropReason reason, const Status& err,
                        const std::function<void()>& log_drop) {
  const fs::path path = PathOf(name);
  if (DropRecorder* r = recorder()) {
    if (Status s = r->RecordDrop(path, reason, err); !s.ok()) {
      logger_->Warn("spool: could not record drop; keeping entry for the next pass",
                    {{"path", path.string()}, {"reason", reason}, {"error", s}});
      return false;
    }
    // The store-backed recorder writes the count and a tombstone together.
    tombstoned_.insert(name);
  } else {
    observer_->OnDrop(path, reason, err);
  }
  if (log_drop) log_drop();
  RemoveOrSeal(name, /*committed=*/false);
  return true;
}

std::vector<Status> Drainer::RemoveEach(const std::vector<std::string>& names, int dir_fd) {
  // One after another: unlinks in one directory serialise on its lock in
  // the kernel, so removing them from several tasks only adds the tasks'
  // cost and the lock's spinning.
  std::vector<Status> result;
  result.reserve(names.size());
  for (const std::string& name : names) {
    if (os_remove_ && dir_fd >= 0) {
      if (::unlinkat(dir_fd, name.c_str(), 0) == 0) {
        result.push_back(OkStatus());
      } else {
        const int err = errno;
        result.push_back(osfs::PathError("remove", PathOf(name), err));
      }
    } else {
      result.push_back(ops_.remove(PathOf(name)));
    }
  }
  return result;
}

void Drainer::RemoveOrSeal(const std::string& name, bool committed, const Status* removed) {
  // A batch's entries were removed already: their path is built only for
  // the message of one that could not be (a path costs several allocations).
  const Status s = removed ? *removed : ops_.remove(PathOf(name));
  if (s.ok() || s.Is(ENOENT)) {
    sealed_.erase(name);
    seal_warned_.erase(name);
    if (recorded_.erase(name) != 0) forget_.push_back(name);
    if (removed_.insert(name).second && live_tally_.has_value()) {
      if (const std::optional<std::int64_t> size = KnownSize(name)) {
        live_tally_->bytes -= *size;
        --live_tally_->count;
      }
    }
    ClearTombstone(name);
    return;
  }
  if (!sealed_.contains(name)) {
    logger_->Error(committed ? "spool: entry committed but removal failed; sealing to avoid "
                               "reprocessing"
                             : "spool: dropped entry could not be removed; sealing to avoid "
                               "reprocessing",
                   {{"path", PathOf(name).string()}, {"error", s}});
  }
  sealed_.insert(name);
  if (committed) PersistSeal(name);
}

void Drainer::PersistSeal(const std::string& name) {
  if (tombstoned_.contains(name) || EndsWith(name, kDropSuffix)) return;
  SealStore* store = seal_store();
  if (store == nullptr) return;
  if (Status s = store->Seal(name); !s.ok()) {
    if (seal_warned_.insert(name).second) {
      logger_->Warn("spool: could not persist seal of committed entry; retrying next pass",
                    {{"entry", name}, {"error", s}});
    }
    return;
  }
  seal_warned_.erase(name);
  tombstoned_.insert(name);
}

void Drainer::ClearTombstone(const std::string& name) {
  if (tombstoned_.erase(name) == 0) return;
  if (clear_later_ != nullptr) {
    clear_later_->push_back(name);
    return;
  }
  SealStore* store = seal_store();
  if (store == nullptr) return;
  if (Status s = store->ClearSeal(name); !s.ok()) {
    logger_->Warn("spool: could not clear drop tombstone", {{"entry", name}, {"error", s}});
  }
}

}  // namespace tolvin::spool
