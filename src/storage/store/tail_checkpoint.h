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
  std::int64_t Offset = 0;                                 // Bytes of the file consumed.
  std::map<std::string, std::string> RollingContext = {};  // The parser's carried context.
  std::int64_t LastSeen = 0;        // Unix nanoseconds the tailer last saw the file.
  std::string Identity = {};        // The file's fingerprint.
  std::int64_t IdentityAnchor = 0;  // Offset of the fingerprinted bytes.
  std::string Tool = {};
  std::string SessionID = {};
  bool PendingSkip = false;     // A skip to the end of the file is pending.
  bool DiscardingLine = false;  // The position lies inside a discarded line.
  std::string OriginWorktreeRoot = {};

  bool operator==(const TailCheckpoint&) const = default;
};

// The stored JSON: members in field order, "offset" and "last_seen" always,
// the others only when set. Error: "marshal tail checkpoint <id>: ...".
Result<std::string> MarshalTailCheckpoint(std::string_view file_id, const TailCheckpoint& cp);
// Reads what MarshalTailCheckpoint wrote; unknown members are ignored and
// integers come back exactly. Error: "unmarshal tail checkpoint <id>: ...".
Result<TailCheckpoint> UnmarshalTailCheckpoint(std::string_view file_id, std::string_view json);

}  // namespace tolvin::store
