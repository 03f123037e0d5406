// Reading files of a user's repository. Any name there may hold anything:
// a link to a device that never ends, a named pipe whose open never
// returns, a sparse file of terabytes. Every file a snapshot reads from a
// repository goes through here: it must be a regular file at the name
// itself (a link is refused), the open never blocks, and no more is read
// than the file held when it was opened, up to a ceiling.
//
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/status.h"

namespace tolvin::gitsnapshot {

// The largest index file copied (a repository of some millions of files).
inline constexpr std::int64_t kMaxIndexBytes = std::int64_t{512} << 20;
// The largest configuration file looked at.
inline constexpr std::int64_t kMaxRepoConfigBytes = std::int64_t{1} << 20;
// A copy looks at its context between pieces of this many bytes.
inline constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// Copies the regular file `from` to the new file `to` (created 0600, never
// through a link), keeping its access and change times: git tells an edit
// made in the tick the index was written from no edit by the index file's
// own time. Errors: "gitsnapshot: open <from>: ...", "gitsnapshot: <from>
// is not a regular file", "gitsnapshot: <from> holds more than <ceiling>
// bytes", the context's error once it ends between pieces ("gitsnapshot:
// copy <from>: ..."), and the read, write and create errors. A failed copy
// leaves no `to` behind.
Status CopyRepoFile(const Context& ctx, const std::string& from, const std::string& to,
                    std::int64_t ceiling);

// The bytes of the regular file `path`, under the same rules. A missing
// file is the open error (carrying ENOENT).
Result<std::string> ReadRepoFile(const std::string& path, std::int64_t ceiling);

}  // namespace tolvin::gitsnapshot
