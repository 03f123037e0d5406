// Bounded reads of a tool's transcript on the spot, outside the tailer: a
// window of 1 MiB at the start or at the end of the file, line by line, or
// the whole lines of the head of the file within a read budget. Transcripts
// grow while they are read; the bounds keep version and summary lookups
// bounded however long a transcript gets. Stateless; each call opens and
// closes its own file.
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

// What ScanTranscriptHead reads at most, over all lines.
inline constexpr std::size_t kTranscriptHeadBudget = 16 << 20;

// Passes the whole lines of `path` from its start, in order (split at "\n",
// one "\r" before it removed, empty lines too; the last also without its
// "\n" when the file ends there), until the callback returns true, the file
// ends or kTranscriptHeadBudget bytes were read; a line the budget cuts is
// not passed. A line longer than the window (1 MiB before its "\n") is read
// over without being held and not passed: one image pasted inline into an
// early prompt must not hide the lines after it. Holds at most one window.
// `skipped`, when given, is called in the line's place for each line read
// over, so a caller that needs every line of a stretch knows one is missing.
// Returns whether the scan read the file to its end (neither the callback
// nor the budget stopped it); false and nothing passed when the file cannot
// be opened. Every tool's look into a transcript's head goes through here.
bool ScanTranscriptHead(std::string_view path, const LineCallback& line,
                        const std::function<void()>& skipped = nullptr);

// Passes the lines from the last 1 MiB of `path` to its end (also past the
// size it had when opened), trailing "\r" and "\n" removed, blank lines
// skipped. A window that starts inside a line skips that partial line.
void ScanTranscriptTail(std::string_view path, const LineCallback& line);

}  // namespace tolvin::transform
