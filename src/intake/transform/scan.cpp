#include "intake/transform/scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/confined/confined.h"
#include "platform/osfs/osfs.h"

namespace tolvin::transform {
namespace {

bool Blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// Reads `fd` from its offset to the end of file in 4 KiB steps, handing each
// line (without its "\n") to `on_line` until it returns true.
void ReadLines(int fd, const std::function<bool(std::string_view)>& on_line) {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    for (;;) {
      std::size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        pending.append(chunk);
        break;
      }
      pending.append(chunk.substr(0, nl));
      if (on_line(pending)) return;
      pending.clear();
      chunk.remove_prefix(nl + 1);
    }
  }
  if (!pending.empty()) (void)on_line(pending);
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
  ReadLines(fd->get(), [&](std::string_view l) {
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
