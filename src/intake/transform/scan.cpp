#include "intake/transform/scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "platform/confined/confined.h"
#include "platform/osfs/osfs.h"

namespace tolvin::transform {
namespace {

bool Blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// Bounds of one ReadLines pass; the defaults bound nothing.
struct LineBounds {
  std::size_t max_line = std::numeric_limits<std::size_t>::max();
  std::size_t budget = std::numeric_limits<std::size_t>::max();
};

// Reads `fd` from its offset in 4 KiB steps, handing each line (without its
// "\n") to `on_line` until it returns true, the file ends or `bounds.budget`
// bytes were read; the last line is handed on without "\n" when the file
// ends. A line longer than `bounds.max_line` is read to its end without
// being held and is not handed on (`on_skip`, when given, is called in its
// place), nor is a line the budget cuts. Returns whether the file ended
// (rather than `on_line` or the budget stopping it).
bool ReadLines(int fd, LineBounds bounds, const std::function<bool(std::string_view)>& on_line,
               const std::function<void()>& on_skip = nullptr) {
  std::string pending;
  bool overlong = false;  // Reading over a line longer than max_line.
  std::size_t left = bounds.budget;
  char buf[4096];
  while (left > 0) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (overlong && n == 0 && on_skip) on_skip();
      if (!overlong && !pending.empty() && on_line(pending)) return false;
      return n == 0;
    }
    left -= static_cast<std::size_t>(n);
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    for (;;) {
      std::size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (!overlong && part.size() > bounds.max_line - pending.size()) {
        overlong = true;
        std::string().swap(pending);
      }
      if (!overlong) pending.append(part);
      if (nl == std::string_view::npos) break;
      if (!overlong && on_line(pending)) return false;
      if (overlong && on_skip) on_skip();
      overlong = false;
      pending.clear();
      chunk.remove_prefix(nl + 1);
    }
  }
  // The budget ran out: the file ended there only if nothing follows.
  char probe;
  ssize_t n;
  do {
    n = ::read(fd, &probe, 1);
  } while (n < 0 && errno == EINTR);
  return n == 0 && pending.empty() && !overlong;
}

}  // namespace

bool ScanTranscriptComplete(std::string_view path, const LineCallback& line) {
  if (path.empty()) return false;
  Result<osfs::UniqueFd> fd = osfs::OpenTranscript(std::string(path));
  if (!fd.ok()) return false;
  struct stat st;
  const bool larger = ::fstat(fd->get(), &st) == 0 && st.st_size > off_t{kTranscriptWindow};
  std::string window;
  window.reserve(64 << 10);
  if (!confined::ReadUpTo(fd->get(), kTranscriptWindow, &window).ok()) return larger;
  std::string_view rest = window;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (line(l)) break;
  }
  return larger;
}

bool ScanTranscriptHead(std::string_view path, const LineCallback& line,
                        const std::function<void()>& skipped) {
  if (path.empty()) return false;
  Result<osfs::UniqueFd> fd = osfs::OpenTranscript(std::string(path));
  if (!fd.ok()) return false;
  return ReadLines(
      fd->get(), LineBounds{.max_line = kTranscriptWindow, .budget = kTranscriptHeadBudget},
      [&](std::string_view l) {
        if (l.ends_with('\r')) l.remove_suffix(1);
        return line(l);
      },
      skipped);
}

void ScanTranscriptTail(std::string_view path, const LineCallback& line) {
  if (path.empty()) return;
  Result<osfs::UniqueFd> fd = osfs::OpenTranscript(std::string(path));
  if (!fd.ok()) return;
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return;
  const off_t start =
      st.st_size > off_t{kTranscriptWindow} ? st.st_size - off_t{kTranscriptWindow} : 0;
  if (::lseek(fd->get(), start, SEEK_SET) != start) return;
  bool skipping = false;
  if (start > 0) {
    char before = 0;
    // A failing read counts as a window that starts on a line.
    skipping = ::pread(fd->get(), &before, 1, start - 1) == 1 && before != '\n';
  }
  (void)ReadLines(fd->get(), LineBounds{}, [&](std::string_view l) {
    if (skipping) {  // The rest of the line the window began in.
      skipping = false;
      return false;
    }
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
    if (Blank(l)) return false;
    return line(l);
  });
}

}  // namespace tolvin::transform
