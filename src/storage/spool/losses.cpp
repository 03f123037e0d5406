// The tally of firings the hook could not put into the spool.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/word_list.h"
#include "platform/osfs/osfs.h"
#include "storage/spool/spool.h"

namespace tolvin::spool {
namespace {

constexpr std::string_view kTallyHeader = "tolvin spool losses v1 ";
constexpr std::size_t kIdDigits = 16;
// The cause of each line, in the file's order.
constexpr WordList kCauseNames = {"no_space", "not_writable", "other", "daemon_down"};
// The lines every tally has; those after them came later and may be missing.
constexpr std::size_t kFirstCauses = 3;
constexpr std::size_t kDigits = 20;

}  // namespace

fs::path LossTallyPath(const fs::path& spool_dir) {
  fs::path p = spool_dir;
  if (!p.has_filename()) p = p.parent_path();
  p += ".lost";
  return p;
}

LossCause LossCauseOf(const Status& err) {
  if (err.Is(ENOSPC) || err.Is(EDQUOT)) return LossCause::kNoSpace;
  if (err.Is(EACCES) || err.Is(EPERM) || err.Is(EROFS)) return LossCause::kNotWritable;
  return LossCause::kOther;
}

std::string NewLossTallyId() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const std::uint64_t mixed = (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^
                              static_cast<std::uint64_t>(ts.tv_nsec) ^
                              (static_cast<std::uint64_t>(::getpid()) << 40);
  return fmt::format("{:016x}", mixed);
}

std::string EncodeLossTally(const LossTally& tally) {
  std::string out(kTallyHeader);
  std::string id = tally.id.substr(0, kIdDigits);
  id.resize(kIdDigits, '0');
  out += id;
  out += '\n';
  const std::int64_t counts[] = {tally.no_space, tally.not_writable, tally.other,
                                 tally.daemon_down};
  for (std::size_t i = 0; i < std::size(kCauseNames); ++i) {
    out += fmt::format("{} {:020d}\n", kCauseNames[i], counts[i] < 0 ? 0 : counts[i]);
  }
  return out;
}

Result<LossTally> DecodeLossTally(std::string_view text) {
  const Status bad("spool: decode loss tally: malformed");
  if (!text.starts_with(kTallyHeader) || text.size() < kTallyHeader.size() + kIdDigits + 1 ||
      text[kTallyHeader.size() + kIdDigits] != '\n') {
    return bad;
  }
  LossTally tally{.id = std::string(text.substr(kTallyHeader.size(), kIdDigits))};
  if (tally.id.find_first_of(" \n") != std::string::npos) return bad;
  text.remove_prefix(kTallyHeader.size() + kIdDigits + 1);
  std::int64_t* counts[] = {&tally.no_space, &tally.not_writable, &tally.other, &tally.daemon_down};
  for (std::size_t i = 0; i < std::size(kCauseNames); ++i) {
    const std::string_view name = kCauseNames[i];
    if (i >= kFirstCauses && !text.starts_with(name)) break;
    if (text.size() < name.size() + 1 + kDigits + 1 || !text.starts_with(name) ||
        text[name.size()] != ' ' || text[name.size() + 1 + kDigits] != '\n') {
      return bad;
    }
    const char* first = text.data() + name.size() + 1;
    const auto [end, ec] = std::from_chars(first, first + kDigits, *counts[i]);
    if (ec != std::errc() || end != first + kDigits || *counts[i] < 0) return bad;
    text.remove_prefix(name.size() + 1 + kDigits + 1);
  }
  return tally;
}

// Every count is one line of one width, so the file never changes length:
// the hook rewrites it in place, which needs no new block on a full disk.
bool CountLoss(const fs::path& spool_dir, LossCause cause) {
  const fs::path path = LossTallyPath(spool_dir);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  // The daemon makes the file; without one, making it is worth a try. Before
  // any daemon has run the home has no run directory either: make that one
  // (never the home itself), so that the first daemon still counts what was
  // lost while none ever ran.
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == ENOENT && ::mkdir(path.parent_path().c_str(), 0700) == 0) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
  }
  if (fd < 0) return false;
  bool counted = false;
  if (::flock(fd, LOCK_EX) == 0) {
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    LossTally tally{.id = NewLossTallyId()};
    if (n > 0) {
      // A damaged tally starts again from nothing rather than stop counting.
      Result<LossTally> read = DecodeLossTally(std::string_view(buf, static_cast<std::size_t>(n)));
      if (read.ok()) tally = *read;
    }
    (cause == LossCause::kNoSpace       ? tally.no_space
     : cause == LossCause::kNotWritable ? tally.not_writable
     : cause == LossCause::kDaemonDown  ? tally.daemon_down
                                        : tally.other) += 1;
    const std::string text = EncodeLossTally(tally);
    counted = ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return counted;
}

bool NoteUncounted(const fs::path& path, std::string_view tool, std::string_view event,
                   std::string_view error) {
  const osfs::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= kUncountedNoteMaxBytes) {
    return false;
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::string line =
      fmt::format("{} {} (tool {}, event {}): {}", FormatRFC3339Nano(now), kUncountedNoteText,
                  tool.substr(0, 64), event.substr(0, 64), error.substr(0, 512));
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  line += '\n';
  return ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

bool CountLossSignalSafe(const char* path, LossCause cause) {
  const std::size_t index = cause == LossCause::kNoSpace       ? 0
                            : cause == LossCause::kNotWritable ? 1
                            : cause == LossCause::kDaemonDown  ? 3
                                                               : 2;
  const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool counted = false;
  if (::flock(fd, LOCK_EX) == 0) {
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    std::size_t at = kTallyHeader.size() + kIdDigits + 1;
    for (std::size_t i = 0; i < index; ++i) at += kCauseNames[i].size() + 1 + kDigits + 1;
    const std::string_view name = kCauseNames[index];
    const std::size_t digits_at = at + name.size() + 1;
    bool fits = n > 0 && static_cast<std::size_t>(n) >= digits_at + kDigits + 1 &&
                std::string_view(buf, kTallyHeader.size()) == kTallyHeader &&
                std::string_view(buf + at, name.size()) == name && buf[at + name.size()] == ' ' &&
                buf[digits_at + kDigits] == '\n';
    for (std::size_t i = 0; fits && i < kDigits; ++i) {
      fits = buf[digits_at + i] >= '0' && buf[digits_at + i] <= '9';
    }
    if (fits) {
      char* d = buf + digits_at;
      std::size_t i = kDigits;
      while (i > 0 && d[i - 1] == '9') d[--i] = '0';
      if (i > 0) {
        ++d[i - 1];
        counted = ::pwrite(fd, d, kDigits, static_cast<off_t>(digits_at)) ==
                  static_cast<ssize_t>(kDigits);
      }
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return counted;
}

Result<LossTally> ReadLossTally(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return ErrnoStatus(errno).Wrap(fmt::format("spool: read loss tally {}", path.string()));
  // Shared against the hooks' in-place writes, so no count is read half.
  ::flock(fd, LOCK_SH);
  char buf[256];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  const int err = errno;
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (n < 0) return ErrnoStatus(err).Wrap(fmt::format("spool: read loss tally {}", path.string()));
  return DecodeLossTally(std::string_view(buf, static_cast<std::size_t>(n)));
}

Status PrepareLossTally(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return ErrnoStatus(errno).Wrap(fmt::format("spool: make loss tally {}", path.string()));
  Status out;
  if (::flock(fd, LOCK_EX) == 0) {
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    // A tally that reads is kept, written out at full length when it is of
    // an older, shorter form; anything else (new, empty, damaged) is
    // written whole now, while there is room.
    Result<LossTally> read =
        n < 0 ? Result<LossTally>(Status("unread"))
              : DecodeLossTally(std::string_view(buf, static_cast<std::size_t>(n)));
    const std::string text = EncodeLossTally(read.ok() ? *read : LossTally{.id = NewLossTallyId()});
    if (!read.ok() || static_cast<std::size_t>(n) < text.size()) {
      const ssize_t w = ::pwrite(fd, text.data(), text.size(), 0);
      if (w != static_cast<ssize_t>(text.size())) {
        out = ErrnoStatus(w < 0 ? errno : ENOSPC)
                  .Wrap(fmt::format("spool: make loss tally {}", path.string()));
      } else {
        (void)::ftruncate(fd, static_cast<off_t>(text.size()));
      }
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return out;
}

Status SettleLossTally(const fs::path& path, const std::function<Status(const LossTally&)>& count) {
  TOLVIN_ASSIGN_OR_RETURN(const LossTally tally, ReadLossTally(path));
  // Counted without the lock: hooks count in the tally meanwhile, and a
  // hook must never wait on the store.
  TOLVIN_RETURN_IF_ERROR(count(tally));
  if (tally.Total() <= 0) return OkStatus();
  const osfs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX) != 0) return OkStatus();
  char buf[256];
  const ssize_t n = ::pread(fd.get(), buf, sizeof buf, 0);
  if (n <= 0) return OkStatus();
  Result<LossTally> now = DecodeLossTally(std::string_view(buf, static_cast<std::size_t>(n)));
  // Another tally (made anew meanwhile) holds nothing counted.
  if (!now.ok() || now->id != tally.id) return OkStatus();
  // What was counted leaves the tally; what hooks added since stays, under
  // a new id, so the store's record of what it counted (the old id) is
  // never taken for this one. The same length as before: no new block is
  // needed. Should the write fail, the store's record keeps the counts
  // from being counted twice.
  auto left = [](std::int64_t now, std::int64_t counted) {
    return now > counted ? now - counted : 0;
  };
  const std::string text =
      EncodeLossTally({.id = NewLossTallyId(),
                       .no_space = left(now->no_space, tally.no_space),
                       .not_writable = left(now->not_writable, tally.not_writable),
                       .other = left(now->other, tally.other),
                       .daemon_down = left(now->daemon_down, tally.daemon_down)});
  (void)::pwrite(fd.get(), text.data(), text.size(), 0);
  return OkStatus();  // The lock goes with the descriptor.
}

}  // namespace tolvin::spool
