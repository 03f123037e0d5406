#include "pipeline/ingest/inflight.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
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

// Longer keys are not recorded (the spool's keys are a few dozen bytes): the
// longest record, every kept entry and the one in flight, then fits a slot.
constexpr std::size_t kMaxKeyBytes = 200;
static_assert((kMaxEntriesKept + 1) * (kMaxKeyBytes + 6) <= InFlightLog::kSlotBytes);

// The mapped file's first bytes, and where the word naming the slot in use
// and its record's length (length << 1 | slot) lies.
constexpr std::string_view kMagic = "tolvin-inflight 2\n";
constexpr std::size_t kWordAt = 64;

// A key the file can hold on one line.
bool Recordable(std::string_view key) {
  return !key.empty() && key.size() <= kMaxKeyBytes && key.find('\n') == std::string_view::npos;
}

std::atomic_ref<std::uint64_t> Word(char* map) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(map + kWordAt));
}

}  // namespace

Result<std::string> InFlightLog::ReadRecord(const std::filesystem::path& path) {
  osfs::ReadResult r = osfs::ReadRegularOrAbsent(path);
  if (!r.status.ok()) return Errorf("read {}: {}", path.string(), r.status);
  if (!r.present) return std::string();
  const std::string_view data = r.data;
  if (data.starts_with(kMagic)) {
    std::uint64_t word = 0;
    if (data.size() == kFileBytes) std::memcpy(&word, data.data() + kWordAt, sizeof word);
    const std::uint64_t len = word >> 1;
    if (data.size() != kFileBytes || len > kSlotBytes) {
      return Errorf("{}: damaged in-flight record", path.string());
    }
    return std::string(data.substr(kHeaderBytes + (word & 1) * kSlotBytes, len));
  }
  // The earlier form: the lines alone, padded with empty ones.
  std::string out;
  for (std::string_view rest = data; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.empty()) continue;
    out.append(line).push_back('\n');
  }
  return out;
}

namespace {}  // namespace

InFlightLog::InFlightLog(std::filesystem::path path, std::shared_ptr<log::Logger> logger)
    : path_(std::move(path)), logger_(std::move(logger)) {}

InFlightLog::~InFlightLog() {
  // The record stays as it is: a run that ends with an entry in flight
  // (dying with it) leaves that entry counted.
  if (map_ != nullptr) ::munmap(map_, kFileBytes);
}

void InFlightLog::Load() {
  if (loaded_) return;
  loaded_ = true;
  if (path_.empty()) return;
  Result<std::string> r = ReadRecord(path_);
  if (!r.ok()) {
    logger_->Warn("ingest: cannot read the in-flight record; no entry counts a past death",
                  {{"error", r.status()}});
    return;
  }
  written_ = std::move(*r);
  std::string_view rest = written_;
  bool damaged = false;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.empty()) continue;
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
  // Into the file while there is something to write, or an empty record
  // in the file this log made and keeps mapped; else the file goes.
  const bool in_place = !data.empty() || (keep_file && map_ != nullptr);
  if (data == written_ && (in_place || map_ == nullptr)) return;
  Status s;
  if (!in_place) {
    s = Remove();
  } else if (map_ == nullptr) {
    s = Create(data);
  } else {
    WriteMapped(data);
  }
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

Status InFlightLog::Create(const std::string& data) {
  // Made whole under another name, holding the record, and renamed over
  // whatever was there (a file of the earlier form too).
  const std::filesystem::path tmp = path_.string() + ".new";
  const osfs::UniqueFd fd(
      ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return Errorf("open {}: {}", tmp.string(), ErrnoStatus(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Errorf("open {}: not a regular file", tmp.string());
  }
  if (::ftruncate(fd.get(), static_cast<off_t>(kFileBytes)) != 0) {
    return Errorf("size {}: {}", tmp.string(), ErrnoStatus(errno));
  }
  std::string image(kHeaderBytes, '\0');
  image.replace(0, kMagic.size(), kMagic);
  const std::uint64_t word = static_cast<std::uint64_t>(data.size()) << 1;
  std::memcpy(image.data() + kWordAt, &word, sizeof word);
  image.append(data);
  const ssize_t n = ::pwrite(fd.get(), image.data(), image.size(), 0);
  if (n != static_cast<ssize_t>(image.size())) {
    const int err = n < 0 ? errno : EIO;
    return Errorf("write {}: {}", tmp.string(), ErrnoStatus(err));
  }
  void* map = ::mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (map == MAP_FAILED) return Errorf("map {}: {}", tmp.string(), ErrnoStatus(errno));
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::munmap(map, kFileBytes);
    return Errorf("rename {}: {}", tmp.string(), ErrnoStatus(err));
  }
  map_ = static_cast<char*>(map);
  slot_ = 0;
  return OkStatus();
}

void InFlightLog::WriteMapped(const std::string& data) {
  // The slot not in use is filled before the word names it; the word is
  // stored in one instruction, after the copy (release: not reordered
  // before it).
  const unsigned next = slot_ ^ 1u;
  std::memcpy(map_ + kHeaderBytes + next * kSlotBytes, data.data(), data.size());
  Word(map_).store(static_cast<std::uint64_t>(data.size()) << 1 | next, std::memory_order_release);
  slot_ = next;
}

Status InFlightLog::Remove() {
  if (map_ != nullptr) {
    ::munmap(map_, kFileBytes);
    map_ = nullptr;
    slot_ = 0;
  }
  return osfs::RemoveIfPresent(path_);
}

}  // namespace tolvin::ingest
