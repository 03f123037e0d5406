// The hook process: every supported tool runs `tolvin hooks capture <tool>
// <event>` for each hook event with the event's JSON payload on standard
// input, and waits for it. Run turns one such firing into at most one spool
// entry: it asks the capture gate whether to capture at all, stamps the git
// state of the working directory, reads the payload within its cap,
// re-identifies payloads that arrive through another tool's route,
// reads the files the tool call names and stamps the repository of each file
// it edits, then hands the entry to the spool.
//
// Nothing here scrubs or interprets the payload beyond finding file names:
// the bytes go to the spool as they came, and the daemon does the rest.
// Everything runs on the calling thread; no function keeps state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "storage/spool/spool.h"
#include "tools/hookprofile/payload.h"

namespace tolvin::hook {

// Payload caps: the events a tool's hook profile names as carrying tool
// output get twice the room of every other event.
inline constexpr std::int64_t kMaxEvent = 1 << 20;
inline constexpr std::int64_t kMaxToolCompletionEvent = 2 << 20;

// The heartbeat age up to which a daemon counts as alive.
inline constexpr std::chrono::seconds kHeartbeatMaxAge{60};

// Budgets of the files a tool call names: per file, and the event total below
// which another read still starts.
inline constexpr std::int64_t kDiskFileCap = 1 << 20;
inline constexpr std::int64_t kDiskEventBudget = 8 << 20;
// The time an event may spend examining the paths it names (stamps and
// reads), well inside the self-kill's second: a call naming thousands of
// files must not lose the whole event.
inline constexpr std::chrono::milliseconds kDiskTimeBudget{300};

// Whether this invocation captures at all: on or off, asked once per event.
class CaptureSwitch {
 public:
  virtual ~CaptureSwitch() = default;
  virtual bool Live() const = 0;
};

// A CaptureSwitch that asks a function.
class CaptureSwitchFunc final : public CaptureSwitch {
 public:
  explicit CaptureSwitchFunc(std::function<bool()> live) : live_(std::move(live)) {}
  bool Live() const override { return live_(); }

 private:
  std::function<bool()> live_;
};

// Closed while the privacy marker exists; else open while the run-mode marker
// exists; else `inner` decides. An empty path counts as a missing file.
std::shared_ptr<const CaptureSwitch> CaptureGate(std::string privacy_marker,
                                                 std::string run_mode_marker,
                                                 std::shared_ptr<const CaptureSwitch> inner);

// Open while the heartbeat file was modified at most `max_age` ago (a time in
// the future counts as fresh), and while a process holds the instance lock
// at `lock` (empty: none): a daemon stopped or too busy to beat is still
// there and drains what waits for it. When it closes for want of a daemon
// it calls `on_down` (may be empty), so the skipped firing can be counted.
std::shared_ptr<const CaptureSwitch> HeartbeatSwitch(std::string heartbeat,
                                                     std::chrono::nanoseconds max_age,
                                                     std::string lock = {},
                                                     std::function<void()> on_down = {});

// The payload cap of a firing: kMaxToolCompletionEvent for an event the
// tool's profile names as carrying tool output (compared exactly), else
// kMaxEvent.
std::int64_t MaxEventFor(std::string_view tool, std::string_view event);

using hookprofile::HasObjectKey;

// A payload carrying the key only another tool's payloads carry: that tool's
// payload, reached the hook under the wrong slug.
bool ForeignPayload(std::string_view tool, std::string_view payload);

struct ToolEvent {
  std::string tool;
  std::string event;
  bool reidentified = false;
};

// A payload that came through the route of `tool` and that another tool's
// profile claims becomes (that tool, the event it names); anything else
// stays as it is.
ToolEvent Reidentify(std::string_view tool, std::string_view event, hookprofile::Payload& payload);
ToolEvent Reidentify(std::string_view tool, std::string_view event, std::string_view payload);

struct DiskReads {
  std::vector<spool::DiskContent> disk;
  std::vector<spool::EditRepo> edit_repos;
};

// The files the tool call names: the content of each read path (confined to
// its repository or workspace root, kDiskFileCap each, while less than
// kDiskEventBudget has been read) and the repository of each edited file.
// Relative paths are taken against the payload's base directory.
// No path is examined from `deadline` on: each read left is skipped as
// "deadline", each edited path left is marked unresolved.
DiskReads ReadDisk(std::string_view tool, std::string_view event, hookprofile::Payload& payload,
                   std::string_view working_dir, std::chrono::steady_clock::time_point deadline);

// One EditRepo per non-empty path, resolved against `base`; files in one
// directory share one stamp, a repository's own directory has its own. From
// `deadline` on, paths are resolved but not stamped (marked unresolved).
std::vector<spool::EditRepo> EditReposFor(
    const std::vector<std::string>& paths, std::string_view base,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The repository fields of the file at `resolved`: its stamp; only the
// worktree root, marked unresolved, when the worktree has no readable HEAD;
// nothing outside a repository.
spool::EditRepo StampEditRepo(std::string_view resolved);

// Captures one firing read from `input_fd` into `appender`. Returns an error
// only when the payload cannot be read ("hook: read event payload: ...") or
// the append fails; every other way out writes nothing and returns OK. A
// closed `gate` (null: open) returns before anything is read. A payload over
// `cap` bytes is read to its end and dropped.
Status Run(std::string_view tool, std::string_view event, int input_fd,
           spool::EntryAppender& appender, std::int64_t cap, const CaptureSwitch* gate,
           std::string_view working_dir);

}  // namespace tolvin::hook
