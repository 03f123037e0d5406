#include "daemon/runspace/runspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/format.h"
#include "daemon/appinfo/appinfo.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/filepath/filepath.h"

namespace tolvin::runspace {
namespace {

Status PathErr(std::string_view op, const fs::path& path) {
  return osfs::PathError(op, path, errno);
}

}  // namespace

// ---- StateFile ----

Result<std::string> StateFile::Read() const {
  osfs::ReadResult r = osfs::ReadRegularCapped(path_, kMaxStateFileBytes, /*follow_links=*/false);
  if (r.status.ok()) return std::move(r.data);
  if (r.status.Is(osfs::ErrNotRegular)) {
    return Errorf("runspace: refusing to read state {}: {}", path_.string(), ErrStateNotRegular);
  }
  return Errorf("runspace: read state {}: {}", path_.string(), r.status);
}

Status StateFile::Write(std::string_view data) const {
  if (Status s = atomicfile::Write(path_, data, 0600); !s.ok()) {
    return Errorf("runspace: write state {}: {}", path_.string(), s);
  }
  return OkStatus();
}

Result<StateFile::Created> StateFile::CreateExclusive(std::string_view data) const {
  const fs::path dir = osfs::Dir(path_);
  fs::path temp;
  osfs::UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temp = dir / fmt::format(".device-{}.tmp", osfs::RandomTempNumber());
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) {
    return Errorf("runspace: create temp state: {}", PathErr("open", temp));
  }
  // Whatever happens from here, the temporary goes.
  struct Cleanup {
    const fs::path& p;
    ~Cleanup() { ::unlink(p.c_str()); }
  } cleanup{temp};

  if (::fchmod(fd.get(), 0600) != 0) {
    return Errorf("runspace: chmod temp state: {}", PathErr("chmod", temp));
  }
  std::string_view rest = data;
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return Errorf("runspace: write temp state: {}", PathErr("write", temp));
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Flushed before the link: a crash must not leave a blank or partial file
  // that every later reader would take as the first writer's content.
  if (::fsync(fd.get()) != 0) {
    return Errorf("runspace: write temp state: {}", PathErr("sync", temp));
  }
  if (::close(fd.release()) != 0) {
    return Errorf("runspace: close temp state: {}", PathErr("close", temp));
  }
  int rc;
  do {
    rc = ::link(temp.c_str(), path_.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Created{.created = true, .content = std::string(data)};
  if (errno == EEXIST) {
    TOLVIN_ASSIGN_OR_RETURN(auto existing, Read());
    return Created{.created = false, .content = std::move(existing)};
  }
  return Errorf("runspace: link state into place {}: {}", path_.string(),
                osfs::PathError("link", path_, errno));
}

// ---- Marker ----

Status Marker::Touch() const { return TouchAt(std::chrono::system_clock::now()); }

// ---- Beat ----

std::string BootId() {
  osfs::ReadResult r = osfs::ReadRegularOrAbsent("/proc/sys/kernel/random/boot_id");
  if (!r.status.ok()) return "";
  std::string id = r.data.substr(0, r.data.find_first_of(" \n"));
  return id.size() == 36 ? id : "";
}

std::int64_t BootNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return osfs::Nanos(ts);
}

std::string FormatBeat(const Beat& beat) {
  return fmt::format("{} {:020d}\n", beat.boot_id, beat.boot_nanos);
}

std::optional<Beat> ParseBeat(std::string_view text) {
  constexpr std::size_t kId = 36, kNanos = 20;
  if (text.size() != kId + 1 + kNanos + 1 || text[kId] != ' ' || text.back() != '\n') {
    return std::nullopt;
  }
  Beat beat{.boot_id = std::string(text.substr(0, kId))};
  const char* first = text.data() + kId + 1;
  const char* last = first + kNanos;
  const auto [end, ec] = std::from_chars(first, last, beat.boot_nanos);
  if (ec != std::errc() || end != last || beat.boot_nanos < 0 ||
      beat.boot_id.find_first_of(" \n") != std::string::npos) {
    return std::nullopt;
  }
  return beat;
}

std::string FormatCrashLoop(const CrashLoop& loop) {
  return fmt::format("{} {}\n", loop.failures, loop.last_exit_code);
}

std::optional<CrashLoop> ParseCrashLoop(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  CrashLoop loop;
  auto number = [](std::string_view digits, int* out) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *out);
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
  };
  if (!number(text.substr(0, space), &loop.failures) || loop.failures <= 0 ||
      !number(text.substr(space + 1), &loop.last_exit_code)) {
    return std::nullopt;
  }
  return loop;
}

Status Marker::BeatAt(Clock::WallTime now, const Beat& beat) const {
  if (!beat.boot_id.empty()) {
    const osfs::UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      return Errorf("runspace: open marker {}: {}", path_.string(), PathErr("open", path_));
    }
    // One write of one length: a reader sees the previous beat or this one.
    const std::string text = FormatBeat(beat);
    if (::pwrite(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      return Errorf("runspace: write marker {}: {}", path_.string(), PathErr("write", path_));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > static_cast<off_t>(text.size())) {
      (void)::ftruncate(fd.get(), static_cast<off_t>(text.size()));
    }
  }
  return TouchAt(now);
}

Status Marker::TouchAt(Clock::WallTime now) const {
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Errorf("runspace: open marker {}: {}", path_.string(), PathErr("open", path_));
  if (::close(fd) != 0) {
    return Errorf("runspace: close marker {}: {}", path_.string(), PathErr("close", path_));
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts[0].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (ts[0].tv_nsec < 0) ts[0].tv_nsec += 1'000'000'000, ts[0].tv_sec -= 1;
  ts[1] = ts[0];
  if (::utimensat(AT_FDCWD, path_.c_str(), ts, 0) != 0) {
    return Errorf("runspace: chtimes marker {}: {}", path_.string(), PathErr("chtimes", path_));
  }
  return OkStatus();
}

Result<bool> Marker::Present() const {
  Result<struct stat> st = osfs::Stat(path_);
  if (st.ok()) return true;
  if (st.status().Is(ENOENT)) return false;
  return Errorf("runspace: stat marker {}: {}", path_.string(), st.status());
}

Status Marker::Remove() const {
  Status removed = osfs::RemoveIfPresent(path_);
  if (removed.ok()) return OkStatus();
  // A directory standing at the marker's path is present too; remove it when
  // it is empty.
  if ((removed.Is(EISDIR) || removed.Is(EPERM)) && ::rmdir(path_.c_str()) == 0) {
    return OkStatus();
  }
  return Errorf("runspace: remove marker {}: {}", path_.string(), removed);
}

// ---- Layout ----

Status InstanceLock::Close() {
  if (!fd_.valid()) return OkStatus();
  if (::close(fd_.release()) != 0) return osfs::PathError("close", path_, errno);
  return OkStatus();
}

Status Layout::Ensure() const {
  for (const fs::path& dir : {SpoolDir().Path(), StoreDir().Path(), run()}) {
    if (Status s = osfs::EnsurePrivateDir(dir); !s.ok()) {
      return Errorf("runspace: {} (refusing to serve)", s);
    }
  }
  return OkStatus();
}

Result<InstanceLock> Layout::Lock() const {
  const fs::path path = LockFile();
  osfs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    return Errorf("runspace: open lockfile {}: {}", path.string(), PathErr("open", path));
  }
  if (Status s = osfs::Flock(fd.get(), /*wait=*/false); !s.ok()) {
    const std::vector<pid_t> holders = osfs::FlockHolders(path);
    return Errorf("runspace: another instance holds the lock ({}{}): {}", path.string(),
                  holders.empty() ? "" : fmt::format(", held by pid {}", holders.front()), s);
  }
  return InstanceLock(std::move(fd), path);
}

Result<std::shared_ptr<Layout>> New(std::string_view home) {
  if (home.empty()) return Status("runspace: empty tolvin home");
  TOLVIN_RETURN_IF_ERROR(appinfo::ValidateHome(home));
  return std::make_shared<Layout>(osfs::Clean(fs::path(home) / "run"));
}

Result<HookPaths> HookPathsOf(std::string_view home) {
  if (home.empty()) return Status("runspace: empty tolvin home");
  TOLVIN_RETURN_IF_ERROR(appinfo::ValidateHome(home));
  HookPaths p;
  std::string run(home);
  run += "/run";
  // Clean, it ends in "/run": never in a separator, and its parent is what
  // remains without those four bytes ("/" when nothing does).
  p.run = filepath::Clean(run);
  std::string_view parent(p.run);
  parent.remove_suffix(std::string_view("/run").size());
  p.home = parent.empty() ? std::string_view("/") : parent;
  const auto in_run = [&p](std::string_view name) {
    std::string out;
    out.reserve(p.run.size() + 1 + name.size());
    out += p.run;
    out += '/';
    out += name;
    return out;
  };
  p.heartbeat = in_run(kHeartbeatName);
  p.privacy_marker = in_run(kPrivacyMarkerName);
  p.run_mode_marker = in_run(kRunModeMarkerName);
  p.spool_dir = in_run(kSpoolDirName);
  p.lock_file = in_run(kLockFileName);
  return p;
}

// ---- BeatLoop ----

BeatLoop::BeatLoop(Marker marker, Clock::Duration interval, std::shared_ptr<log::Logger> logger,
                   Clock& clock)
    : marker_(std::move(marker)),
      interval_(interval > Clock::Duration::zero() ? interval : kDefaultHeartbeatInterval),
      logger_(logger ? std::move(logger) : log::Discard()),
      clock_(clock) {}

void BeatLoop::Start() {
  if (task_.joinable()) return;
  task_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void BeatLoop::Stop() {
  if (!task_.joinable()) return;
  task_.request_stop();
  task_.join();
  task_ = std::jthread();
}

void BeatLoop::Run(std::stop_token stop) {
  Clock::Time next = clock_.Now() + interval_;
  while (clock_.SleepUntil(stop, next)) {
    if (Status s =
            marker_.BeatAt(clock_.WallNow(), {.boot_id = boot_id_, .boot_nanos = BootNanos()});
        !s.ok()) {
      logger_->Warn("heartbeat beat failed", {{"error", s}});
    }
    // As a ticker does: a late beat moves the schedule on rather than
    // bunching the missed beats up.
    next += interval_;
    Clock::Time now = clock_.Now();
    if (next <= now) next = now + interval_;
  }
}

// ---- Holder ----

Holder::Holder(std::shared_ptr<Layout> layout, Clock::Duration interval, SweepFunc sweep,
               std::shared_ptr<log::Logger> logger, Clock& clock)
    : layout_(std::move(layout)),
      sweep_(std::move(sweep)),
      logger_(logger ? std::move(logger) : log::Discard()),
      clock_(clock),
      beat_(layout_->Heartbeat(), interval, logger_, clock) {}

Result<InstanceLock> Holder::AwaitLock() {
  const Clock::Time give_up = clock_.Now() + kLockWait;
  bool told = false;
  for (;;) {
    Result<InstanceLock> lock = layout_->Lock();
    if (lock.ok() || !lock.status().Is(osfs::ErrLocked)) return lock;
    const Clock::Time now = clock_.Now();
    if (now >= give_up) return lock;
    if (!told) {
      told = true;
      logger_->Info("waiting for another instance to release the run-space lock",
                    {{"path", layout_->LockFile().string()}, {"wait", FormatDuration(kLockWait)}});
    }
    clock_.SleepUntil(std::stop_token(), std::min(now + kLockRetry, give_up));
  }
}

Status Holder::Start() {
  TOLVIN_RETURN_IF_ERROR(layout_->Ensure());
  TOLVIN_ASSIGN_OR_RETURN(auto lock, AwaitLock());
  lock_ = std::move(lock);
  if (sweep_) {
    auto swept = sweep_(layout_->SpoolDir().Path(), kSpoolTempAge);
    if (!swept.ok()) {
      (void)lock_.Close();  // The start's own error is the one to report.
      return swept.status();
    }
  }
  if (Status s = layout_->Heartbeat().BeatAt(clock_.WallNow(),
                                             {.boot_id = BootId(), .boot_nanos = BootNanos()});
      !s.ok()) {
    (void)lock_.Close();
    return s;
  }
  beat_.Start();
  return OkStatus();
}

Status Holder::Stop() {
  beat_.Stop();
  return lock_.Close();
}

}  // namespace tolvin::runspace
