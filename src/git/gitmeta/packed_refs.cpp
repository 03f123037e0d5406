// Binary search of a sorted packed-refs file, read by position in small
// pieces: a repository with tens of thousands of refs costs the hook a few
// dozen reads of at most 4097 bytes, never the whole file.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "git/gitmeta/gitmeta_internal.h"

namespace tolvin::gitmeta::internal {
namespace {

constexpr size_t kShortRead = 256;
constexpr size_t kLongRead = kMaxFileBytes + 1;

// One open packed-refs file and the buffer its lines are read into. A line
// returned by Line() stays valid until the next call.
class PackedFile {
 public:
  PackedFile(int fd, off_t size) : fd_(fd), size_(size) {}

  // The line starting at `pos`, without its line feed. False when no line
  // feed is found within 4097 bytes (an overlong or unterminated line),
  // nothing is left to read, or the read fails.
  bool Line(off_t pos, std::string_view* line) {
    if (pos < 0 || pos >= size_) return false;
    size_t got = 0;
    if (!ReadAt(pos, std::min<off_t>(kShortRead, size_ - pos), &got)) return false;
    const char* nl = static_cast<const char*>(std::memchr(buf_, '\n', got));
    if (nl == nullptr && got == kShortRead) {
      if (!ReadAt(pos, std::min<off_t>(kLongRead, size_ - pos), &got)) return false;
      nl = static_cast<const char*>(std::memchr(buf_, '\n', got));
    }
    if (nl == nullptr) return false;
    *line = std::string_view(buf_, static_cast<size_t>(nl - buf_));
    return true;
  }

 private:
  // Reads up to `want` bytes at `pos`; a short read at end of file is fine,
  // nothing at all is not.
  bool ReadAt(off_t pos, off_t want, size_t* got) {
    size_t have = 0;
    while (have < static_cast<size_t>(want)) {
      ssize_t n = ::pread(fd_, buf_ + have, static_cast<size_t>(want) - have,
                          pos + static_cast<off_t>(have));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    *got = have;
    return have > 0;
  }

  int fd_;
  off_t size_;
  char buf_[kLongRead];
};

enum class Probe { kFound, kFailed, kNarrowed };

// One step of the search within [low, high): find the first record at or
// after the middle, compare, and narrow the range.
Probe ProbeOnce(PackedFile& file, std::string_view name, off_t* low, off_t* high,
                std::string* sha) {
  const off_t middle = *low + (*high - *low) / 2;
  // The start of the first line that begins at or after the middle.
  off_t start;
  if (*low >= middle) {
    start = *low;
  } else {
    std::string_view before;
    if (!file.Line(middle - 1, &before)) return Probe::kFailed;
    start = middle + static_cast<off_t>(before.size());
  }
  if (start >= *high) start = *low;

  // The next record from there, skipping one peeled ("^") line.
  off_t pos = start;
  bool after_peeled = false;
  std::string_view record;
  bool have_record = false;
  while (pos < *high) {
    std::string_view line;
    if (!file.Line(pos, &line)) return Probe::kFailed;
    if (line.empty() || line[0] != '^') {
      record = line;
      have_record = true;
      break;
    }
    if (after_peeled) return Probe::kFailed;
    after_peeled = true;
    pos += static_cast<off_t>(line.size()) + 1;
  }
  if (!have_record) {
    *high = start;
    return Probe::kNarrowed;
  }

  size_t blank = record.find(' ');
  if (blank == std::string_view::npos || !ValidSHA(record.substr(0, blank))) {
    return Probe::kFailed;
  }
  std::string_view ref = record.substr(blank + 1);
  int cmp = ref.compare(name);
  if (cmp < 0) {
    *low = pos + static_cast<off_t>(record.size()) + 1;
  } else if (cmp > 0) {
    *high = pos;
  } else {
    sha->assign(record.substr(0, blank));
    return Probe::kFound;
  }
  return Probe::kNarrowed;
}

bool HeaderSaysSorted(std::string_view header) {
  constexpr std::string_view kHeader = "# pack-refs with:";
  if (!header.starts_with(kHeader)) return false;
  std::string_view rest = header.substr(kHeader.size());
  while (!rest.empty()) {
    size_t begin = rest.find_first_not_of(" \t\r\v\f");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    size_t end = rest.find_first_of(" \t\r\v\f");
    if (rest.substr(0, end) == "sorted") return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return false;
}

}  // namespace

std::string SearchPacked(int fd, off_t size, std::string_view name) {
  PackedFile file(fd, size);
  std::string_view header;
  if (!file.Line(0, &header) || !HeaderSaysSorted(header)) return std::string();
  off_t low = static_cast<off_t>(header.size()) + 1;
  off_t high = size;
  std::string sha;
  for (int probes = 0; probes < kMaxPackedProbes && low < high; ++probes) {
    switch (ProbeOnce(file, name, &low, &high, &sha)) {
      case Probe::kFound:
        return sha;
      case Probe::kFailed:
        return std::string();
      case Probe::kNarrowed:
        break;
    }
  }
  return std::string();
}

}  // namespace tolvin::gitmeta::internal
