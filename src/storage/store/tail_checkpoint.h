// TailCheckpoint is one transcript's follow position as the store keeps it:
// a JSON object under the file's identifier in "tail_cursors". The store
// reads only LastSeen (its cap drops the least recently seen); every other
// member is kept for the tailer and given back as it was written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::store {

struct TailCheckpoint {
  std::int64_t offset = 0;                                  // Bytes consumed from the file's start.
  std::map<std::string, std::string> rolling_context = {};  // The parser's carried context.
  std::int64_t last_seen = 0;                               // Unix nanoseconds of the commit.
  std::string identity = {};         // Fingerprint at identity_anchor; "" until taken.
  std::int64_t identity_anchor = 0;  // Where the fingerprint is taken.
  std::string tool = {};             // Tool slug.
  std::string session_id = {};
  bool pending_skip = false;     // Privacy began; resume at the end once it ends.
  bool discarding_line = false;  // The last read stopped inside a skipped line.
  std::string origin_worktree_root = {};

  bool operator==(const TailCheckpoint&) const = default;
};

// The stored JSON: members in field order, "offset" and "last_seen" always,
// the others only when set. Error: "marshal tail checkpoint <id>: ...".
Result<std::string> MarshalTailCheckpoint(std::string_view file_id, const TailCheckpoint& cp);
// Reads what MarshalTailCheckpoint wrote; unknown members are ignored and
// integers come back exactly. Error: "unmarshal tail checkpoint <id>: ...".
Result<TailCheckpoint> UnmarshalTailCheckpoint(std::string_view file_id, std::string_view json);

}  // namespace tolvin::store
