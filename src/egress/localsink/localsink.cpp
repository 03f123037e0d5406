#include "egress/localsink/localsink.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/osfs/osfs.h"

namespace tolvin::localsink {
namespace {

std::int64_t UnixNanos(Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The decimal signed 64-bit number that is the whole of `text`.
std::optional<std::int64_t> ParseInt64(std::string_view text) {
  std::int64_t v = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (!text.empty() && text.front() == '+') ++begin;
  auto [p, ec] = std::from_chars(begin, end, v);
  if (ec != std::errc() || p != end || begin == end) return std::nullopt;
  return v;
}

}  // namespace

Options OptionsFor(fs::path path, const Configuration& config,
                   std::shared_ptr<log::Logger> logger) {
  return Options{.path = std::move(path),
                 .logger = std::move(logger),
                 .max_bytes = config.max_bytes,
                 .max_backups = config.max_backups,
                 .max_age = std::chrono::duration_cast<Clock::Duration>(config.MaxAge())};
}

LocalSink::LocalSink(Options options) : options_(std::move(options)) {
  if (!options_.logger) options_.logger = log::Discard();
}

Clock::WallTime LocalSink::Now() const { return options_.clock.WallNow(); }

delivery::DeliverOutcome LocalSink::Deliver(const Context&, const delivery::DeliverInput& in) {
  if (Status s = Append(in.payload); !s.ok()) {
    options_.logger->Warn("egress: local sink write failed",
                          {{"path", options_.path.string()}, {"error", s}});
    return delivery::DeliverOutcome{.result = delivery::Verdict::kRetry, .error = s.message()};
  }
  return delivery::DeliverOutcome{};
}

Status LocalSink::Validate(const Context&) {
  const fs::path& path = options_.path;
  if (path.empty()) return Status("egress: local sink path is empty");
  if (path.has_parent_path()) {
    if (Status s = osfs::EnsurePrivateDir(path.parent_path()); !s.ok()) {
      return Errorf("egress: local sink dir {}: {}", path.parent_path().string(), s);
    }
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Errorf("egress: local sink {} not writable: {}", path.string(), ErrnoStatus(errno));
  }
  if (::close(fd) != 0) return ErrnoStatus(errno);
  return OkStatus();
}

Status LocalSink::Append(std::string_view payload) {
  const fs::path& path = options_.path;
  if (path.has_parent_path()) {
    if (Status s = osfs::EnsurePrivateDir(path.parent_path()); !s.ok()) {
      return Errorf("create local sink dir {}: {}", path.parent_path().string(), s);
    }
  }
  if (tail_unchecked_) {
    TOLVIN_RETURN_IF_ERROR(CutTornTail());
    tail_unchecked_ = false;
  }
  TOLVIN_ASSIGN_OR_RETURN(const bool rotated, RotateIfFull(payload.size()));

  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Errorf("open local sink {}: {}", path.string(), ErrnoStatus(errno));
  struct stat st {};
  off_t start = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  // Nothing else writes the file, so a size other than the one this sink
  // left means someone cut or changed it meanwhile, maybe in the middle of
  // a line: a batch appended to that part would be glued to it and lost
  // with it. The line is ended instead, so it stays visibly torn and the
  // batch starts a line of its own; cutting it would take a delivered
  // record's remains away.
  if (start > 0 && start != written_size_ && EndTornLine(fd, start)) ++start;
  // write(2) may take only part of a large payload; a failure part-way
  // takes the part back, so a retried batch never follows half a line.
  size_t done = 0;
  while (done < payload.size()) {
    const ssize_t n = ::write(fd, payload.data() + done, payload.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const Status err = n < 0 ? ErrnoStatus(errno) : Status("wrote nothing");
      if (done > 0 && start >= 0) (void)::ftruncate(fd, start);  // Best effort; reported below.
      tail_unchecked_ = true;
      ::close(fd);
      return Errorf("append to local sink {}: {}", path.string(), err);
    }
    done += static_cast<size_t>(n);
  }
  written_size_ = start >= 0 ? start + static_cast<off_t>(done) : -1;
  if (::fsync(fd) != 0) {
    const Status err = ErrnoStatus(errno);
    tail_unchecked_ = true;
    ::close(fd);
    return Errorf("fsync local sink {}: {}", path.string(), err);
  }
  if (::close(fd) != 0) {
    options_.logger->Warn("egress: local sink close after fsync failed (batch already durable)",
                          {{"path", path.string()}, {"error", ErrnoStatus(errno)}});
  }
  if (rotated) PruneBackups();
  return OkStatus();
}

bool LocalSink::EndTornLine(int fd, off_t size) {
  char last = '\n';
  ssize_t n = 0;
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1 || last == '\n') return false;
  const char lf = '\n';
  ssize_t w = 0;
  do {
    w = ::write(fd, &lf, 1);
  } while (w < 0 && errno == EINTR);
  if (w != 1) return false;  // The batch's own write reports the fault.
  ++torn_lines_ended_;
  options_.logger->Warn(
      "egress: local sink found its last line torn while running; ended it so the next batch "
      "starts a line of its own",
      {{"path", options_.path.string()}, {"size", static_cast<std::int64_t>(size)}});
  return true;
}

Status LocalSink::CutTornTail() {
  const fs::path& path = options_.path;
  const osfs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    if (errno == ENOENT) return OkStatus();
    return Errorf("cut torn line of local sink {}: {}", path.string(), ErrnoStatus(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return Errorf("cut torn line of local sink {}: {}", path.string(), ErrnoStatus(errno));
  }
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return OkStatus();
  // Backwards from the end, a block at a time: a sound file ends in a line
  // feed and costs one read of one block.
  constexpr off_t kBlock = 64 << 10;
  std::vector<char> buf(static_cast<std::size_t>(std::min<off_t>(kBlock, st.st_size)));
  off_t keep = 0;
  for (off_t end = st.st_size; end > 0;) {
    const off_t begin = std::max<off_t>(0, end - kBlock);
    const std::size_t len = static_cast<std::size_t>(end - begin);
    std::size_t got = 0;
    while (got < len) {
      const ssize_t n =
          ::pread(fd.get(), buf.data() + got, len - got, begin + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        return Errorf("cut torn line of local sink {}: {}", path.string(),
                      n < 0 ? ErrnoStatus(errno) : Status("file shrank while read"));
      }
      got += static_cast<std::size_t>(n);
    }
    const auto at =
        std::find(std::make_reverse_iterator(buf.begin() + static_cast<std::ptrdiff_t>(len)),
                  buf.rend(), '\n');
    if (at != buf.rend()) {
      keep = begin + static_cast<off_t>(buf.rend() - at);
      break;
    }
    end = begin;
  }
  if (keep == st.st_size) return OkStatus();
  if (::ftruncate(fd.get(), keep) != 0 || ::fsync(fd.get()) != 0) {
    return Errorf("cut torn line of local sink {}: {}", path.string(), ErrnoStatus(errno));
  }
  const std::int64_t cut = static_cast<std::int64_t>(st.st_size - keep);
  torn_bytes_cut_ += cut;
  options_.logger->Warn("egress: local sink cut a torn line",
                        {{"path", path.string()}, {"bytes", cut}});
  return OkStatus();
}

Result<bool> LocalSink::RotateIfFull(size_t n) {
  const fs::path& path = options_.path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return Errorf("stat local sink {}: {}", path.string(), ErrnoStatus(errno));
  }
  if (st.st_size == 0) return false;  // A payload larger than the threshold still goes whole.
  const std::int64_t threshold = options_.max_bytes > 0 ? options_.max_bytes : kDefaultMaxBytes;
  if (static_cast<std::int64_t>(st.st_size) + static_cast<std::int64_t>(n) <= threshold) {
    return false;
  }
  // Numbered past every backup there is, so that a wall clock set back
  // cannot give the new backup a number below older ones (pruning keeps
  // the highest); never renamed over an existing file.
  std::int64_t number = UnixNanos(Now());
  for (const Backup& b : ListBackups()) {
    if (b.ns >= number && b.ns < std::numeric_limits<std::int64_t>::max()) number = b.ns + 1;
  }
  for (int attempt = 0;; ++attempt) {
    const fs::path backup = path.string() + "." + std::to_string(number);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    // A file system without the flag: the number is past every backup
    // listed a moment ago.
    if (errno == EINVAL && ::rename(path.c_str(), backup.c_str()) == 0) return true;
    if (errno == EEXIST && attempt < 16 && number < std::numeric_limits<std::int64_t>::max()) {
      ++number;
      continue;
    }
    options_.logger->Warn("egress: local sink rotation failed (appending to active file)",
                          {{"path", path.string()}, {"error", ErrnoStatus(errno)}});
    return false;
  }
}

std::vector<LocalSink::Backup> LocalSink::ListBackups() const {
  const fs::path& path = options_.path;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string prefix = path.filename().string() + ".";
  // The directory is listed and names compared, never globbed, so a path
  // holding glob characters matches only itself.
  std::vector<Backup> backups;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return backups;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::optional<std::int64_t> ns = ParseInt64(std::string_view(name).substr(prefix.size()));
    if (ns) backups.push_back(Backup{.path = dir / name, .ns = *ns});
  }
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.ns < b.ns; });
  return backups;
}

void LocalSink::PruneBackups() {
  const std::vector<Backup> backups = ListBackups();
  auto remove = [this](const Backup& b) {
    if (::unlink(b.path.c_str()) != 0 && errno != ENOENT) {
      options_.logger->Warn("egress: local sink backup prune failed",
                            {{"path", b.path.string()}, {"error", ErrnoStatus(errno)}});
    }
  };
  std::vector<Backup> kept;
  const std::int64_t now = UnixNanos(Now());
  const std::int64_t max_age = options_.max_age.count();
  for (const Backup& b : backups) {
    // Compared as a difference so that no sum can overflow.
    if (max_age > 0 && b.ns < now && now - b.ns > max_age) {
      remove(b);
    } else {
      kept.push_back(b);
    }
  }
  const size_t keep = static_cast<size_t>(std::max<std::int64_t>(options_.max_backups, 1));
  for (size_t i = 0; i + keep < kept.size(); ++i) remove(kept[i]);
}

}  // namespace tolvin::localsink
