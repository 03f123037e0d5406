// The spool hands each hook firing from the short-lived hook process to the
// daemon: one firing is one Entry, stored as the file "<key>.ev" in the spool
// directory, made visible whole by an atomic rename. When the write fails the
// hook leaves a drop marker "<key>.drop" instead, so the daemon can count the
// lost firing.
//
// An entry file is a one-line compact JSON header, a line feed, the payload
// exactly as the tool delivered it (unscrubbed), then the content of each disk
// item back to back. The payload is not delimited: its length is the body's
// length minus the items' "len" values, so the disk sections are cut from the
// end. The file is written and read by the same program on the same machine;
// it is not an exchange format.
//
// This code runs in the hook process on every tool call: it starts no thread
// and links nothing heavy. Free functions are thread-safe; a Writer may be
// used from several threads at once (the hook's self-kill marks a timeout
// while the main task may still be appending).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "git/gitmeta/git_stamp.h"

namespace tolvin::spool {

namespace fs = std::filesystem;

// ---- Entry ----

// Endings of the files in the spool directory.
inline constexpr std::string_view kEntrySuffix = ".ev";
inline constexpr std::string_view kDropSuffix = ".drop";
// Left empty by a hook whose time ran out during its entry's flush, beside
// the entry it renamed into place unflushed ("<key>.unflushed" for
// "<key>.ev"): the firing was delivered, and the daemon counts it.
inline constexpr std::string_view kUnflushedSuffix = ".unflushed";

// The header's "v" as this program writes it.
inline constexpr std::string_view kFormatVersion = "0.3";

// A file the hook read for a firing.
struct DiskContent {
  std::string path = {};  // As the tool call names it.
  // Empty when the file was read; otherwise why it was skipped ("not_found",
  // "aggregate_budget_exceeded", "file_too_large:<size>", ...).
  std::string skip_reason = {};
  // Absent: the file was skipped. Empty: an empty file was read. All three
  // states survive a write and a read.
  std::optional<std::string> content = {};

  bool operator==(const DiskContent&) const = default;
};

// Repository facts of one path that the tool call edits.
struct EditRepo {
  std::string path = {};      // As the tool call names it.
  std::string resolved = {};  // The resolved path.
  // The repository that holds `resolved`. With `unresolved` only its
  // worktree root may be known.
  gitmeta::GitStamp git = {};
  bool unresolved = false;  // The producer could not stamp the repository.

  bool operator==(const EditRepo&) const = default;
};

// One hook firing.
struct Entry {
  // The file name without ".ev"; see NewKeyAt.
  std::string key = {};
  // Tool slug: one of the registered tools (tools/registry/tools.h).
  std::string tool = {};
  // The hook event name as the tool passed it.
  std::string event = {};
  // Nanoseconds the hook spent on this firing before the append.
  std::int64_t capture_ns = 0;
  // Git state of the hook's working directory; absent when none was found.
  std::optional<gitmeta::GitStamp> git = {};
  // The hook payload as read from standard input.
  std::string payload = {};
  // Files the hook read for this firing, in reading order.
  std::vector<DiskContent> disk = {};
  std::vector<EditRepo> edit_repos = {};
  // When the hook re-identified the firing as another tool's, the slug under
  // which it was invoked (`tool` then holds the identified tool); else empty.
  std::string via = {};
  // The tool's version as the tool told the hook (an environment variable
  // of its hook process), when it did; empty otherwise, as in entries
  // written before this field existed. Header key "tool_version", left out
  // when empty.
  std::string tool_version = {};

  bool operator==(const Entry&) const = default;
};

// The entry file's bytes. Paths that are not valid UTF-8 do not fail: their
// invalid bytes are written as U+FFFD. Error: "spool: encode header: ...".
Result<std::string> Encode(const Entry& entry);

// Reads an entry file's bytes. The header's "key" gives `key` even when it
// differs from the file name: callers that need a path use the name they
// listed, never the key. Errors: "spool: decode header: ..." (including
// "spool: version must be a semver string or legacy integer: ..." for a bad
// "v") and, unwrapped, "spool: disk[<i>].len <n> out of range (trailing
// sections exceed the <m>-byte body)".
Result<Entry> Decode(std::string_view bytes);

// Reads the open file `fd` to its end and decodes it. A read failure is
// "spool: read header: ..." before the first line feed and "spool: read
// payload: ..." after it. The descriptor stays open.
Result<Entry> DecodeFrom(int fd);

// ---- Keys ----

// "<unix ns, 19 digits zero-padded>-<pid in lower hex>-<8 hex digits>": keys
// sort by name in time order. A time before 1970 gives nineteen zeros. The
// random part is 4 bytes of the kernel's cryptographic source.
std::string NewKeyAt(Clock::WallTime t);
// NewKeyAt of the current wall time.
std::string NewKey();

// The Unix nanoseconds a key carries: the text before the first "-" as a
// base-10 signed 64-bit integer. A text without "-" or with another first
// part gives (0, false). What follows the first "-" is ignored, so a file
// name works as well as a key.
std::pair<std::int64_t, bool> FireNanos(std::string_view key);

// ---- Writer ----

class Writer;
struct DropMarker;

// The hook's sink for entries.
class EntryAppender {
 public:
  virtual ~EntryAppender() = default;
  // Hands one entry to the daemon; an error means it was not written.
  virtual Status Append(const Entry& entry) = 0;
  // The spool Writer behind this appender, or null when there is none (the
  // hook's time-out marker goes into that Writer's directory).
  virtual Writer* spool_writer() { return nullptr; }
};

// The error of a failed stage (attempts 0) or commit (attempts 1). Its text
// is "spool: stage entry: <cause>" or "spool: append entry (<n> attempts):
// <cause>"; the Status unwraps to the cause.
struct AppendError {
  int attempts = 0;
  Status err = {};

  Status ToStatus() const;
  // The AppendError in `s`'s chain, when there is one.
  static std::optional<AppendError> Find(const Status& s);
};

// The file operations a Writer uses; each one left empty is the atomic-file
// layer's (atomicfile::Stage, Commit, Discard, Write). Tests replace them to
// make a step fail.
struct FileOps {
  // Writes `data` into a sealed temporary beside `target`; its path.
  std::function<Result<fs::path>(const fs::path& target, std::string_view data, mode_t mode)>
      stage = {};
  // Renames `temp` onto `target`.
  std::function<Status(const fs::path& temp, const fs::path& target)> commit = {};
  // Removes a temporary; errors ignored.
  std::function<void(const fs::path& temp)> discard = {};
  // Stage and commit in one step.
  std::function<Status(const fs::path& target, std::string_view data, mode_t mode)> write = {};
};

// Writes entries into one spool directory, each whole or not at all. Holds no
// mutable state after construction; safe to use from several threads.
class Writer final : public EntryAppender {
 public:
  // `uncounted_note`, when not empty, is where a firing that can be neither
  // spooled, marked nor counted in the loss tally is noted (NoteUncounted).
  explicit Writer(fs::path dir, FileOps ops = {}, fs::path uncounted_note = {});

  const fs::path& dir() const { return dir_; }
  const fs::path& uncounted_note() const { return uncounted_note_; }

  // Keys a keyless entry with NewKey, encodes it, stages "<key>.ev" (mode
  // 0600), creating a missing spool directory with osfs::EnsurePrivateDir,
  // and commits it by one rename, tried once. On any error it leaves the drop
  // marker "<key>.drop", or counts the loss in the tally when the marker
  // cannot be written either (and notes it in `uncounted_note` when the
  // tally cannot be written either), and returns the error: an AppendError,
  // "spool: encode header: ..." or "spool: ensure dir <dir>: ...".
  Status Append(const Entry& entry) override;
  Writer* spool_writer() override { return this; }
  // Leaves `marker` as "<key>.drop" (a keyless marker gets NewKey), mode
  // 0600, for a firing lost before any append; creates a missing spool
  // directory as Append does. A marker that cannot be written is counted in
  // the loss tally.
  void Mark(DropMarker marker) const;

 private:
  Status AppendKeyed(const Entry& entry, const std::string& key) const;
  Status WriteMarker(const std::string& key, std::string_view json) const;

  fs::path dir_;
  FileOps ops_;
  fs::path uncounted_note_;
};

// Accepts every entry and writes nothing; no spool writer. The hook uses
// it when the home cannot be resolved.
class Noop final : public EntryAppender {
 public:
  Status Append(const Entry&) override { return OkStatus(); }
};

// ---- Drop markers ----

// The error text and reason of a timeout marker.
inline constexpr std::string_view kTimeoutError = "hook self-kill: capture budget elapsed";
inline constexpr std::string_view kReasonHookTimeout = "hook_timeout";
// The reason of a marker for a payload over its tool's cap, dropped unread.
inline constexpr std::string_view kReasonPayloadOverCap = "hook_payload_over_cap";
// The reasons of a marker for an entry that could not be written for want
// of space, or because the spool refused the file: the causes the loss
// tally counts apart, so each cause is counted under one reason wherever
// the hook could count it.
inline constexpr std::string_view kReasonHookNoSpace = "hook_no_space";
inline constexpr std::string_view kReasonSpoolUnwritable = "hook_spool_unwritable";

// Byte limits of the marker's texts.
inline constexpr std::size_t kMarkerToolMax = 64;
inline constexpr std::size_t kMarkerEventMax = 64;
inline constexpr std::size_t kMarkerErrorMax = 512;
inline constexpr std::size_t kMarkerStuckAtMax = 160;
inline constexpr std::size_t kMarkerWaitMax = 64;

// The content of a "<key>.drop" file.
struct DropMarker {
  std::string key = {};
  std::string tool = {};
  std::string event = {};
  // 1 after a failed commit or another write failure; 0 when staging failed
  // and for a timeout.
  std::int64_t attempts = 0;
  std::string error = {};
  // "hook_timeout" for a timeout marker, "hook_payload_over_cap" for a
  // payload over its cap, "hook_no_space" or "hook_spool_unwritable" for a
  // write that failed for that cause (LossCauseOf), else empty.
  std::string reason = {};
  std::string stuck_at = {};
  std::string wait = {};

  bool operator==(const DropMarker&) const = default;
};

// The marker as one compact JSON object, keys in the order above, empty
// optional texts left out. Texts are cut to their byte limits, at a
// character boundary, so the marker always stays valid JSON.
Result<std::string> EncodeDropMarker(const DropMarker& marker);
// Reads a marker; unknown keys are ignored. Error: "spool: decode drop
// marker: ...".
Result<DropMarker> DecodeDropMarker(std::string_view bytes);

// ---- Losses the hook counts ----
//
// A firing the hook cannot put into the spool leaves a drop marker there;
// when the marker cannot be written either (a full disk, a spool that
// refuses files), it is counted in the loss tally, a small file beside the
// spool ("<spool>.lost") that the daemon makes in advance and the hook
// rewrites in place under an exclusive lock: one length for every count, so
// counting needs no new disk space. The counts of one tally (one id) only
// grow; the daemon counts what they grew by as spool drops, then replaces
// the tally with an empty one, so a tally holds what is not yet counted.

// What the hook could not spool: no space, a spool that refuses files,
// another failure; and firings it skipped because no daemon was there to
// drain them (its heartbeat stale and its instance lock free).
enum class LossCause { kNoSpace, kNotWritable, kOther, kDaemonDown };

struct LossTally {
  // Made afresh with each new tally file, so that a tally removed and made
  // again is not read as one whose counts went back.
  std::string id = {};
  std::int64_t no_space = 0;
  std::int64_t not_writable = 0;
  std::int64_t other = 0;
  // A tally written before this count existed reads it as 0.
  std::int64_t daemon_down = 0;
  bool operator==(const LossTally&) const = default;

  std::int64_t Total() const { return no_space + not_writable + other + daemon_down; }
};

// "<spool_dir>.lost".
fs::path LossTallyPath(const fs::path& spool_dir);
// ENOSPC and EDQUOT: no space; EACCES, EPERM and EROFS: not writable.
LossCause LossCauseOf(const Status& err);
// A new tally's id: 16 hexadecimal digits.
std::string NewLossTallyId();
std::string EncodeLossTally(const LossTally& tally);
// Error: "spool: decode loss tally: malformed".
Result<LossTally> DecodeLossTally(std::string_view text);
// Adds one loss of `cause` to the tally of `spool_dir`. Best effort: false
// when the tally could not be opened or written (the count is lost).
bool CountLoss(const fs::path& spool_dir, LossCause cause);
// CountLoss for a signal handler: only system calls, no allocation. The
// tally at `path` (NUL-terminated) gets one loss of `cause` in place; a
// missing one, or one of another layout, loses the count (false).
bool CountLossSignalSafe(const char* path, LossCause cause);

// The last resort of a firing that reached neither the spool nor the loss
// tally: one line appended to the file at `path` (the hooks' error log),
// made 0600 when missing but never through a link, and left alone once it
// holds kUncountedNoteMaxBytes. Best effort; false when nothing was
// written. `tool` and `event` are cut to 64 bytes and every control
// character of the line becomes "?", so outside input cannot forge lines.
inline constexpr std::int64_t kUncountedNoteMaxBytes = 1 << 20;
inline constexpr std::string_view kUncountedNoteText =
    "tolvin hooks capture: firing lost uncounted: neither the spool nor its loss tally could "
    "be written";
bool NoteUncounted(const fs::path& path, std::string_view tool, std::string_view event,
                   std::string_view error);
// Errors: "spool: read loss tally <path>: ..." (ENOENT when there is none),
// the decode error.
Result<LossTally> ReadLossTally(const fs::path& path);
// Makes the tally at `path`, or rewrites one that does not read, at its full
// length (one of an older, shorter form keeps its counts). Error: "spool:
// make loss tally <path>: ...".
Status PrepareLossTally(const fs::path& path);
// Reads the tally at `path` and hands it to `count`; when that succeeds
// and the tally held any count, takes what was counted out of the tally
// (under its lock, as a tally with a new id), so a tally holds what is not
// yet counted. Hooks never wait on `count`. Errors: those of ReadLossTally,
// then `count`'s.
Status SettleLossTally(const fs::path& path, const std::function<Status(const LossTally&)>& count);

// ---- Temporary files ----

// Removes the files (not directories) in `dir` whose names end ".tmp" and
// whose modification time is no later than now - `age`: what interrupted
// hooks left between stage and commit. A failed removal is skipped. Returns
// the number removed; a missing directory gives 0. Error: "spool: read dir
// <dir>: ...".
Result<int> SweepTemp(const fs::path& dir, Clock::Duration age);
// SweepTemp with `now` as the current wall time.
Result<int> SweepTempAt(const fs::path& dir, Clock::Duration age, Clock::WallTime now);
// The names, in byte order, of the files SweepTempAt would remove, leaving
// them in place. Errors as SweepTemp's.
Result<std::vector<std::string>> StaleTempsAt(const fs::path& dir, Clock::Duration age,
                                              Clock::WallTime now);

}  // namespace tolvin::spool
