// Atomic replacement of a file's content: the data goes into a temporary file
// ".atomicfile-<random>.tmp" (created 0600) in the target's own directory,
// which gets its final mode on the open descriptor (so the umask never narrows
// it), is flushed to disk, closed and renamed over the target. A reader sees
// the old or the new content in full, never a part. The directory itself is
// not flushed: after a power loss the target holds the old or the new content.
//
// Plain functions without state, safe to call from any thread. After any
// failed call no temporary file is left behind, except after Commit, whose
// caller discards. Errors begin with "atomicfile:" and keep errno testable.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/status.h"

namespace tolvin::atomicfile {

namespace fs = std::filesystem;

// Name prefix and suffix of the temporary files; a sweep of stale ones
// recognises the suffix.
inline constexpr std::string_view kTempPrefix = ".atomicfile-";
inline constexpr std::string_view kTempSuffix = ".tmp";

// Replaces `path` with `data`, mode `mode`: Stage, then Commit; a failed
// commit removes the staged file and returns the commit's error.
Status Write(const fs::path& path, std::string_view data, mode_t mode);

// Write without the flush to disk: for a record rewritten often that must be
// whole after a crash of the process but may be lost with a power loss.
Status WriteUnsynced(const fs::path& path, std::string_view data, mode_t mode);

// Writes `data` into a new temporary file beside `path` and seals it (mode
// `mode`, fsync, close). Returns the temporary path; `path` is not touched.
// Errors: "atomicfile: create temp in <dir>: ..." (wrapping ENOENT when the
// directory is missing), "atomicfile: write temp for <path>: ...",
// "atomicfile: chmod temp: ...", "sync temp", "close temp".
Result<fs::path> Stage(const fs::path& path, std::string_view data, mode_t mode);
// Stage, calling `written` with the temporary's path and open descriptor once
// every byte is written and its mode set, before the flush: a caller whose
// time may run out during the flush learns that the file is whole and where
// it is. `written` runs on the calling thread. The temporary is named after
// the target, NamedTemp's form, so that a reader of the directory can tell
// which file is on its way.
Result<fs::path> StageWatched(const fs::path& path, std::string_view data, mode_t mode,
                              void (*written)(const fs::path& temp, int fd));

// The name of StageWatched's temporary for the file named `name`: the prefix,
// `name`, then the suffix; when that name is taken, "." and a random number
// before the suffix.
std::string NamedTemp(std::string_view name);
// The name of the file that a temporary named by NamedTemp is on its way to,
// with whatever follows it up to the suffix ("<name>" or "<name>.<n>"); empty
// for a name not of that form.
std::string_view NamedTempTarget(std::string_view temp_name);

// Renames `temp` over `path`, replacing any file there atomically. On
// failure ("atomicfile: rename into place <path>: ...") `temp` is left for
// the caller to Discard.
Status Commit(const fs::path& temp, const fs::path& path);

// Removes a temporary file; errors are ignored (it may already be gone).
void Discard(const fs::path& temp);

// Atomically replaces `dst` with a copy of the file `src`, mode `mode`.
// Errors: "atomicfile: open <src>: ...", "atomicfile: copy into temp for
// <dst>: ...", and those of Stage and Commit.
Status Copy(const fs::path& dst, const fs::path& src, mode_t mode);

// Saves the current content of `path` as "<path>.bak", mode 0600, replacing
// an older backup. A missing `path` is no error and writes nothing; another
// read failure is "atomicfile: read for backup <path>: ...".
Status BackupOnce(const fs::path& path);

}  // namespace tolvin::atomicfile
