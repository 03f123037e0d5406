#include "pipeline/ingest/inflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "base/format.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"

namespace tolvin::ingest {
namespace {

// Beyond this the count means nothing more; it keeps a damaged file from
// overflowing it.
constexpr int kMaxDeathsKept = 1000;
// Entries kept at most; the oldest keys go first. An entry that left the
// spool without being worked through (evicted over a cap) would otherwise
// stay for good.
constexpr std::size_t kMaxEntriesKept = 64;

// A key the file can hold on one line.
bool Recordable(std::string_view key) {
  return !key.empty() && key.find('\n') == std::string_view::npos;
}

}  // namespace

InFlightLog::InFlightLog(std::filesystem::path path, std::shared_ptr<log::Logger> logger)
    : path_(std::move(path)), logger_(std::move(logger)) {}

InFlightLog::~InFlightLog() {
  if (fd_ >= 0) ::close(fd_);
}

void InFlightLog::Load() {
  if (loaded_) return;
  loaded_ = true;
  if (path_.empty()) return;
  osfs::ReadResult r = osfs::ReadRegularOrAbsent(path_);
  if (!r.status.ok()) {
    logger_->Warn("ingest: cannot read the in-flight record; no entry counts a past death",
                  {{"error", r.status}});
    return;
  }
  written_ = r.data.substr(0, r.data.find_last_not_of('\n') + 1);
  if (!written_.empty()) written_.push_back('\n');
  std::string_view rest = r.data;
  bool damaged = false;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.empty()) continue;  // Padding of a shorter record.
    const std::size_t sp = line.find(' ');
    int n = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + std::min(sp, line.size()), n);
    if (sp == std::string_view::npos || ec != std::errc() || end != line.data() + sp || n < 0 ||
        !Recordable(line.substr(sp + 1))) {
      damaged = true;
      continue;
    }
    deaths_[std::string(line.substr(sp + 1))] = std::min(n, kMaxDeathsKept);
  }
  if (damaged) logger_->Warn("ingest: skipped damaged lines of the in-flight record", {});
}

int InFlightLog::Deaths(const std::string& key) {
  Load();
  auto it = deaths_.find(key);
  return it == deaths_.end() ? 0 : it->second;
}

void InFlightLog::Begin(const std::string& key) {
  Load();
  if (path_.empty()) return;
  if (!Recordable(key)) {
    Flush();
    return;
  }
  current_ = key;
  Write(/*keep_file=*/true);
}

void InFlightLog::End() {
  if (!current_) return;
  current_.reset();
  Write(/*keep_file=*/true);
}

void InFlightLog::Leave() {
  if (!current_) return;
  current_.reset();
  left_ = true;
}

void InFlightLog::Flush() {
  if (left_) Write(/*keep_file=*/true);
}

void InFlightLog::Finish(const std::string& key) {
  deaths_.erase(key);
  if (current_ == key) current_.reset();
}

void InFlightLog::Settle() {
  current_.reset();
  if (path_.empty() || !loaded_) return;
  Write(/*keep_file=*/true);
}

void InFlightLog::Idle() {
  current_.reset();
  if (path_.empty() || !loaded_) return;
  Write(/*keep_file=*/false);
}

void InFlightLog::Forget(const std::vector<std::string>& keys) {
  for (const std::string& k : keys) deaths_.erase(k);
}

void InFlightLog::Write(bool keep_file) {
  left_ = false;
  while (deaths_.size() > kMaxEntriesKept) deaths_.erase(deaths_.begin());
  // Written as each step of every entry begins, and often as it ends: the
  // record is built in a buffer kept between writes.
  std::string& data = next_;
  data.clear();
  for (const auto& [key, n] : deaths_) {
    if (key == current_) continue;
    AppendLine(data, n, key);
  }
  if (current_) {
    auto it = deaths_.find(*current_);
    const int n = it == deaths_.end() ? 0 : it->second;
    AppendLine(data, std::min(n + 1, kMaxDeathsKept), *current_);
  }
  // In place while there is something to write, or padding over the file
  // this log made and keeps open; else the file goes.
  const bool in_place = !data.empty() || (keep_file && fd_ >= 0);
  if (data == written_ && (in_place || fd_ < 0)) return;
  const Status s = in_place ? WriteInPlace(data) : Remove();
  if (!s.ok()) {
    logger_->Warn("ingest: cannot write the in-flight record", {{"error", s}});
    return;
  }
  written_.swap(data);
}

void InFlightLog::AppendLine(std::string& out, int deaths, std::string_view key) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, deaths);
  out.append(digits, ec == std::errc() ? end : digits);
  out.push_back(' ');
  out.append(key);
  out.push_back('\n');
}

Status InFlightLog::WriteInPlace(const std::string& data) {
  if (fd_ < 0) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Errorf("open {}: {}", path_.string(), ErrnoStatus(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int err = errno;
      ::close(fd);
      return Errorf("open {}: not a regular file ({})", path_.string(), ErrnoStatus(err));
    }
    fd_ = fd;
    size_ = static_cast<std::size_t>(st.st_size);
  }
  // One write of the whole file: whatever the process dies at, the file
  // holds either the record before or the one after.
  std::string_view out = data;
  if (data.size() < size_) {
    padded_.assign(data);
    padded_.append(size_ - data.size(), '\n');
    out = padded_;
  }
  const ssize_t n = ::pwrite(fd_, out.data(), out.size(), 0);
  if (n != static_cast<ssize_t>(out.size())) {
    const int err = n < 0 ? errno : EIO;
    return Errorf("write {}: {}", path_.string(), ErrnoStatus(err));
  }
  size_ = out.size();
  return OkStatus();
}

Status InFlightLog::Remove() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    size_ = 0;
  }
  return osfs::RemoveIfPresent(path_);
}

}  // namespace tolvin::ingest
