// Reading a transcript in complete lines from a byte offset, and the
// fingerprint that tells whether the file at a path is still the same file.
// Stateless: everything a later read needs (offset, discarding flag) comes
// back in the result and is kept in the follower's checkpoint. Every file is
// opened through the transcript opener: read-only, non-blocking and only when
// it is a regular file and not a link, so a pipe put at a transcript path
// never blocks the reader and a link never leads it to another file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace tolvin::tailer {

// One line as read.
struct CompleteLine {
  std::string bytes = {};     // Without the line feed (a CR before it stays); empty when oversized.
  std::int64_t consumed = 0;  // Bytes taken for the line, its line feed included.
  bool oversized = false;     // Over the per-line cap, or the rest of a line skipped earlier.
  bool terminated = false;    // Its line feed was reached.
};

struct LineRead {
  std::vector<CompleteLine> lines = {};
  std::int64_t consumed = 0;  // Sum over the lines (and any bytes skipped).
  bool discarding = false;    // Stopped inside an oversized line: skip its rest next time.
  Status status = {};         // Open, seek or read error; what came before it stands.
};

// A source of bytes: Read gives up to `n` bytes, 0 at the end of the data.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// Lines from `source`: a discarding start first skips through the next line
// feed; a line longer than `line_cap` is consumed as oversized without its
// content; a partial last line is left unconsumed; the budget is checked only
// before a line begins and while an oversized line is skipped.
LineRead ReadCompleteLines(ByteSource& source, std::int64_t line_cap, std::int64_t budget,
                           bool discarding);

// ReadCompleteLines over the file at `path` from `offset`.
LineRead ReadFrom(const std::filesystem::path& path, std::int64_t offset, std::int64_t line_cap,
                  std::int64_t budget, bool discarding);

inline constexpr std::int64_t kFingerprintLength = 512;

// The first 16 lower-case hex digits of SHA-256 over the bytes from `anchor`
// through the first line feed, or over `length` bytes; nullopt while the data
// after the anchor is shorter and has no line feed.
Result<std::optional<std::string>> FingerprintAt(const std::filesystem::path& path,
                                                 std::int64_t anchor,
                                                 std::int64_t length = kFingerprintLength);

// Whether the byte before `size` is a line feed; a size of 0 or less counts
// as ending with one.
Result<bool> EndsWithNewline(const std::filesystem::path& path, std::int64_t size);

}  // namespace tolvin::tailer
