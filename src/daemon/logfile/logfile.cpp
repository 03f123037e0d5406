#include "daemon/logfile/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "base/saturate.h"
#include "daemon/logloc/logloc.h"
#include "platform/osfs/osfs.h"

namespace tolvin::logfile {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGzSuffix = ".gz";
// "2026-03-01T14-05-09.123"
constexpr size_t kStampLen = 23;

Status Errno(std::string_view what, const std::string& path) {
  return Errorf("logfile: {} {}: {}", what, path, ErrnoStatus(errno));
}

bool WriteAll(int fd, std::string_view bytes, std::int64_t& written) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    written += n;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ParseDigits(std::string_view s, size_t pos, size_t n, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Parses "YYYY-MM-DDTHH-MM-SS.mmm" as UTC.
bool ParseStamp(std::string_view s, std::chrono::system_clock::time_point& out) {
  if (s.size() != kStampLen) return false;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != '-' || s[16] != '-' || s[19] != '.') {
    return false;
  }
  int y, mo, d, h, mi, se, ms;
  if (!ParseDigits(s, 0, 4, y) || !ParseDigits(s, 5, 2, mo) || !ParseDigits(s, 8, 2, d) ||
      !ParseDigits(s, 11, 2, h) || !ParseDigits(s, 14, 2, mi) || !ParseDigits(s, 17, 2, se) ||
      !ParseDigits(s, 20, 3, ms)) {
    return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  std::time_t t = timegm(&tm);
  out = std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms);
  return true;
}

// Whether anything stands at `path` (links not followed); false on any error.
bool Exists(const std::string& path) {
  Result<bool> exists = osfs::Exists(path);
  return exists.ok() && *exists;
}

// Compresses `src` into `src.gz`, keeping its mode, then removes `src`. The
// compressed file is written under a temporary name and flushed before the
// rename, so a crash leaves either the plain or the whole compressed file.
Status CompressFile(const std::string& src) {
  const std::string dst = src + std::string(kGzSuffix);
  const std::string tmp = dst + ".tmp";
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Errno("open", src);
  struct stat st;
  if (::fstat(in, &st) != 0) {
    Status s = Errno("stat", src);
    ::close(in);
    return s;
  }
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    Status s = Errno("create", tmp);
    ::close(in);
    return s;
  }
  auto fail = [&](Status s) {
    ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(tmp.c_str());
    return s;
  };
  if (::fchmod(out, st.st_mode & 07777) != 0) return fail(Errno("chmod", tmp));
  int gzfd = ::dup(out);
  if (gzfd < 0) return fail(Errno("dup", tmp));
  gzFile gz = ::gzdopen(gzfd, "wb");
  if (gz == nullptr) {
    ::close(gzfd);
    return fail(Errorf("logfile: compress {}: gzip stream unavailable", src));
  }
  std::vector<char> buf(256 * 1024);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Status s = Errno("read", src);
      ::gzclose(gz);
      return fail(s);
    }
    if (n == 0) break;
    if (::gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
      int zerr = 0;
      std::string msg = ::gzerror(gz, &zerr);
      ::gzclose(gz);
      return fail(Errorf("logfile: compress {}: {}", src, msg));
    }
  }
  if (int rc = ::gzclose(gz); rc != Z_OK) {
    return fail(Errorf("logfile: compress {}: gzip close failed ({})", src, rc));
  }
  if (::fsync(out) != 0) return fail(Errno("sync", tmp));
  if (::close(out) != 0) {
    out = -1;
    return fail(Errno("close", tmp));
  }
  out = -1;
  if (::rename(tmp.c_str(), dst.c_str()) != 0) return fail(Errno("rename", tmp));
  ::close(in);
  if (::unlink(src.c_str()) != 0 && errno != ENOENT) return Errno("remove", src);
  return OkStatus();
}

}  // namespace

struct RotatingWriter::Backup {
  std::string name;  // File name in the directory.
  std::string base;  // Name without ".gz".
  std::chrono::system_clock::time_point time;
  bool compressed = false;
};

RotatingWriter::RotatingWriter(Options options, Clock& clock)
    : options_(std::move(options)),
      max_bytes_(options_.max_bytes > 0 ? options_.max_bytes : kDefaultMaxBytes),
      stem_(options_.path.stem().string()),
      ext_(options_.path.extension().string()),
      clock_(clock) {}

RotatingWriter::~RotatingWriter() {
  (void)Close();  // Nothing to report to at destruction.
  if (mill_.joinable()) {
    mill_.request_stop();
    mill_.join();
  }
}

std::string RotatingWriter::BackupName(std::string_view stem, std::string_view ext,
                                       std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ms / 1000;
  std::int64_t milli = ms % 1000;
  if (milli < 0) milli += 1000, secs -= 1;
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{}-{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}{}", stem, tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli, ext);
}

Status RotatingWriter::Append(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (static_cast<std::int64_t>(bytes.size()) > max_bytes_) {
    return Errorf("logfile: write length {} exceeds maximum file size {}", bytes.size(),
                  max_bytes_);
  }
  if (fd_ < 0) {
    TOLVIN_RETURN_IF_ERROR(OpenExistingOrNew(bytes.size()));
  } else if (size_ + static_cast<std::int64_t>(bytes.size()) > max_bytes_) {
    TOLVIN_RETURN_IF_ERROR(RotateLocked());
  }
  // A torn record that could not be cut off is ended first, so this one
  // starts a line of its own.
  std::string joined;
  if (torn_) {
    joined.reserve(bytes.size() + 1);
    joined.push_back('\n');
    joined.append(bytes);
    bytes = joined;
  }
  std::int64_t written = 0;
  if (!WriteAll(fd_, bytes, written)) {
    const int e = errno;
    if (written > 0) CutTail(written);
    errno = e;
    return Errno("write", options_.path.string());
  }
  size_ += written;
  torn_ = false;
  return OkStatus();
}

void RotatingWriter::CutTail(std::int64_t written) {
  // A full disk takes part of a record and refuses the rest. The part is cut
  // off again, measured from the file's real end (another process may have
  // truncated it), so the file holds whole records only.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && st.st_size >= written &&
      ::ftruncate(fd_, st.st_size - written) == 0) {
    size_ = st.st_size - written;
    return;
  }
  size_ += written;
  torn_ = true;
}

Status RotatingWriter::Rotate() {
  std::lock_guard lock(mu_);
  return RotateLocked();
}

Status RotatingWriter::Close() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return OkStatus();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Errno("close", options_.path.string());
  return OkStatus();
}

Status RotatingWriter::OpenExistingOrNew(size_t incoming) {
  RequestMill();  // Applies the count and age limits left from earlier runs.
  const std::string path = options_.path.string();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return OpenNew();
    return Errno("stat", path);
  }
  if (!S_ISREG(st.st_mode)) {
    return Errorf("logfile: {} is not a regular file", path);
  }
  if (st.st_size + static_cast<std::int64_t>(incoming) > max_bytes_) return RotateLocked();
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return OpenNew();  // Unusable as it is: move it aside and start afresh.
  fd_ = fd;
  size_ = st.st_size;
  return OkStatus();
}

std::string RotatingWriter::FreeBackupPath() const {
  const fs::path dir = options_.path.parent_path();
  auto t = clock_.WallNow();
  // Two rotations within one millisecond would otherwise share a name and the
  // second rename would replace the first file.
  for (;;) {
    std::string p = (dir / BackupName(stem_, ext_, t)).string();
    if (!Exists(p) && !Exists(p + std::string(kGzSuffix))) return p;
    t += std::chrono::milliseconds(1);
  }
}

Status RotatingWriter::OpenNew() {
  const std::string path = options_.path.string();
  const std::string dir = options_.path.parent_path().string();
  if (!dir.empty() && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Errno("create", dir);
  }
  mode_t mode = 0600;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    const std::string backup = FreeBackupPath();
    if (::rename(path.c_str(), backup.c_str()) != 0) {
      return Errorf("logfile: rename {} to {}: {}", path, backup, ErrnoStatus(errno));
    }
  }
  // Appending rather than truncating: should another writer have created the
  // file since the rename, its records stay.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return Errno("open", path);
  struct stat now;
  if (::fchmod(fd, mode) != 0 || ::fstat(fd, &now) != 0) {
    Status s = Errno("chmod", path);
    ::close(fd);
    return s;
  }
  fd_ = fd;
  size_ = now.st_size;
  torn_ = false;
  return OkStatus();
}

Status RotatingWriter::RotateLocked() {
  if (fd_ >= 0) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Errno("close", options_.path.string());
  }
  TOLVIN_RETURN_IF_ERROR(OpenNew());
  RequestMill();
  return OkStatus();
}

// Called with mu_ held, which also guards the lazy start of the mill task.
void RotatingWriter::RequestMill() {
  {
    std::lock_guard lock(mill_mu_);
    mill_pending_ = true;
  }
  if (!mill_.joinable()) {
    mill_ = std::jthread([this](std::stop_token stop) { MillLoop(stop); });
  }
  mill_cv_.notify_all();
}

void RotatingWriter::WaitIdle() {
  std::unique_lock lock(mill_mu_);
  mill_cv_.wait(lock, [&] { return !mill_pending_ && !mill_running_; });
}

void RotatingWriter::MillLoop(std::stop_token stop) {
  std::unique_lock lock(mill_mu_);
  for (;;) {
    // A stop still lets pending work run, so the last rotation is compressed.
    mill_cv_.wait(lock, stop, [&] { return mill_pending_; });
    if (!mill_pending_) return;
    mill_pending_ = false;
    mill_running_ = true;
    lock.unlock();
    MillOnce();
    lock.lock();
    mill_running_ = false;
    mill_cv_.notify_all();
  }
}

std::vector<RotatingWriter::Backup> RotatingWriter::ListBackups() const {
  std::vector<Backup> out;
  const fs::path dir = options_.path.parent_path();
  // Unlisted backups are pruned at a later rotation.
  Result<std::vector<osfs::DirEntry>> entries = osfs::ListDir(dir.empty() ? fs::path(".") : dir);
  if (!entries.ok()) return out;
  const std::string prefix = stem_ + "-";
  for (const osfs::DirEntry& e : *entries) {
    std::string_view name = e.name;
    Backup b;
    b.name = std::string(name);
    std::string_view rest = name;
    if (rest.size() > kGzSuffix.size() &&
        rest.substr(rest.size() - kGzSuffix.size()) == kGzSuffix) {
      b.compressed = true;
      rest.remove_suffix(kGzSuffix.size());
    }
    if (rest.size() != prefix.size() + kStampLen + ext_.size()) continue;
    if (rest.substr(0, prefix.size()) != prefix) continue;
    if (rest.substr(rest.size() - ext_.size()) != ext_) continue;
    if (!ParseStamp(rest.substr(prefix.size(), kStampLen), b.time)) continue;
    b.base = std::string(rest);
    out.push_back(std::move(b));
  }
  std::sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) {
    if (a.time != b.time) return a.time > b.time;  // Newest first.
    return a.name < b.name;
  });
  return out;
}

void RotatingWriter::MillOnce() {
  const fs::path dir = options_.path.parent_path();
  std::vector<Backup> files = ListBackups();
  std::vector<Backup> keep;
  std::vector<Backup> remove;
  if (options_.max_backups > 0) {
    // A file and its compressed copy (while compression runs) count once.
    std::vector<std::string> seen;
    for (Backup& b : files) {
      if (std::find(seen.begin(), seen.end(), b.base) == seen.end()) seen.push_back(b.base);
      if (static_cast<int>(seen.size()) > options_.max_backups) {
        remove.push_back(std::move(b));
      } else {
        keep.push_back(std::move(b));
      }
    }
  } else {
    keep = std::move(files);
  }
  if (options_.max_age > Clock::Duration::zero()) {
    auto cutoff = clock_.WallNow() - options_.max_age;
    std::vector<Backup> young;
    for (Backup& b : keep) {
      if (b.time < cutoff) {
        remove.push_back(std::move(b));
      } else {
        young.push_back(std::move(b));
      }
    }
    keep = std::move(young);
  }
  for (const Backup& b : remove) {
    // Housekeeping only: a file that cannot be removed now is tried again at
    // the next rotation.
    (void)osfs::RemoveIfPresent(dir / b.name);
  }
  if (!options_.compress) return;
  for (const Backup& b : keep) {
    if (b.compressed) continue;
    const std::string gz = (dir / (b.name + std::string(kGzSuffix))).string();
    if (Exists(gz)) {
      // Compressed before, but the plain file was not removed.
      (void)osfs::RemoveIfPresent(dir / b.name);
      continue;
    }
    // A failure leaves the plain file in place for the next pass.
    (void)CompressFile((dir / b.name).string());
  }
}

Tee::Tee(std::shared_ptr<RotatingWriter> file, std::shared_ptr<log::Writer> out,
         std::shared_ptr<log::Writer> report)
    : file_(std::move(file)), out_(std::move(out)), report_(std::move(report)) {}

void Tee::Write(std::string_view bytes) {
  Status s = file_->Append(bytes);
  bool report = false;
  {
    std::lock_guard lock(mu_);
    if (!s.ok() && !failing_) report = true;
    failing_ = !s.ok();
  }
  if (report) {
    report_->Write(fmt::format(
        "tolvin: cannot write {}, logging to standard output only until it recovers: {}\n",
        file_->path().string(), s));
  }
  if (out_) out_->Write(bytes);
}

Options DaemonLogOptions(const fs::path& logs_dir, const Settings& settings) {
  Options o{.path = logs_dir / std::string(logloc::kDaemonLog), .compress = settings.compress};
  if (settings.max_size_mb > 0) o.max_bytes = SaturatingMul(settings.max_size_mb, kMiB);
  if (settings.max_backups > 0) {
    o.max_backups = static_cast<int>(std::min<std::int64_t>(settings.max_backups, 1 << 30));
  }
  if (settings.max_age_days > 0) {
    o.max_age = SaturatingDuration<std::chrono::days>(settings.max_age_days);
  }
  return o;
}

Result<std::shared_ptr<log::Writer>> OpenDaemonLog(std::string_view home, const Settings& settings,
                                                   Clock& clock, bool copy_to_stdout) {
  TOLVIN_ASSIGN_OR_RETURN(auto dir, logloc::Ensure(home));
  auto file = std::make_shared<RotatingWriter>(DaemonLogOptions(dir, settings), clock);
  std::shared_ptr<log::Writer> out;
  if (copy_to_stdout) out = std::make_shared<log::FdWriter>(STDOUT_FILENO);
  return std::shared_ptr<log::Writer>(std::make_shared<Tee>(
      std::move(file), std::move(out), std::make_shared<log::FdWriter>(STDERR_FILENO)));
}

}  // namespace tolvin::logfile
