// Bounded reads of a tool's transcript on the spot, outside the tailer: a
// window of 1 MiB at the start or at the end of the file, line by line.
// Transcripts grow while they are read; the windows keep version and
// summary lookups bounded however long a transcript gets. Stateless; each
// call opens and closes its own file.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tolvin::transform {

inline constexpr std::size_t kTranscriptWindow = 1 << 20;

// Gets one line (valid during the call); returns true to stop the scan.
using LineCallback = std::function<bool(std::string_view line)>;

// Passes the lines of the first 1 MiB of the regular file `path` in order
// (split at "\n", one "\r" before it removed, empty lines too; the last may
// be cut by the window). Returns whether the file is larger than the window;
// false when it cannot be opened.
bool ScanTranscriptComplete(std::string_view path, const LineCallback& line);

// Passes the lines from the last 1 MiB of `path` to its end (also past the
// size it had when opened), trailing "\r" and "\n" removed, blank lines
// skipped. A window that starts inside a line skips that partial line.
void ScanTranscriptTail(std::string_view path, const LineCallback& line);

}  // namespace tolvin::transform
